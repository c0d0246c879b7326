#pragma once
// Owners of the handles GLib gives out and wants back: a main-loop source, a bus name owned
// or watched, a signal handler, an object exported on a connection. Each owner gives its
// handle back exactly once: when it goes, or earlier on reset().

#include <gio/gio.h>

#include <utility>

#include "glib/gobject_ptr.hpp"

namespace velmora::glib {

// A handle given back by a call that needs only the handle.
template <void (*Release)(guint)>
class GLibId {
 public:
  GLibId() = default;
  explicit GLibId(guint id) : m_id(id) {}
  GLibId(GLibId&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
  GLibId& operator=(GLibId&& other) noexcept {
    if (this != &other) {
      reset();
      m_id = std::exchange(other.m_id, 0);
    }
    return *this;
  }
  ~GLibId() { reset(); }

  explicit operator bool() const { return m_id != 0; }
  guint get() const { return m_id; }
  void reset() {
    if (m_id != 0) Release(std::exchange(m_id, 0));
  }

 private:
  guint m_id = 0;
};

using BusNameOwnership = GLibId<g_bus_unown_name>;
using BusNameWatch = GLibId<g_bus_unwatch_name>;

// A source of the default main context, taken off the loop when its owner goes. It holds a
// reference to the source rather than its id, so letting go of one that has already ended
// (a one-shot that ran) is harmless: GLib allows destroying a destroyed source.
class SourceId {
 public:
  SourceId() = default;
  // Takes over a source the caller made and attached (the reference of its creation).
  explicit SourceId(GSource* source) : m_source(source) {}
  // The source of the default main context with this id (from g_idle_add, say), or none.
  explicit SourceId(guint id);
  SourceId(SourceId&& other) noexcept : m_source(std::exchange(other.m_source, nullptr)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    if (this != &other) {
      reset();
      m_source = std::exchange(other.m_source, nullptr);
    }
    return *this;
  }
  ~SourceId() { reset(); }

  // True while the source is on the loop.
  explicit operator bool() const { return m_source != nullptr && !g_source_is_destroyed(m_source); }
  void reset();
  // Lets go without taking the source off the loop: for a source that ends itself by
  // returning G_SOURCE_REMOVE, or one the loop is to own from now on.
  void forget();

 private:
  GSource* m_source = nullptr;
};

// A handle given back to the object that gave it out. Holds a reference to that object,
// so the handle always goes back to a live one.
template <class Object, class Id, void (*Release)(Object*, Id)>
class ObjectHandle {
 public:
  ObjectHandle() = default;
  ObjectHandle(Object* object, Id id) : m_object(id != 0 ? static_cast<Object*>(g_object_ref(object)) : nullptr), m_id(id) {}
  ObjectHandle(ObjectHandle&& other) noexcept
      : m_object(std::move(other.m_object)), m_id(std::exchange(other.m_id, 0)) {}
  ObjectHandle& operator=(ObjectHandle&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::move(other.m_object);
      m_id = std::exchange(other.m_id, 0);
    }
    return *this;
  }
  ~ObjectHandle() { reset(); }

  explicit operator bool() const { return m_id != 0; }
  void reset() {
    if (m_id != 0) Release(m_object.get(), std::exchange(m_id, 0));
    m_object.reset();
  }
  // Lets go of the object without giving the handle back: it then lasts as long as the
  // object does (a dialog's answer, say, which goes with the dialog).
  void forget() {
    m_id = 0;
    m_object.reset();
  }

 private:
  GObjectPtr<Object> m_object;
  Id m_id = 0;
};

namespace detail {
inline void disconnect_signal(GObject* instance, gulong id) { g_signal_handler_disconnect(instance, id); }
inline void unregister_object(GDBusConnection* bus, guint id) { g_dbus_connection_unregister_object(bus, id); }
inline void unsubscribe_signal(GDBusConnection* bus, guint id) { g_dbus_connection_signal_unsubscribe(bus, id); }
}  // namespace detail

// A signal handler, disconnected when it goes: glib::connect(...) makes one, or
// SignalHandler(G_OBJECT(x), g_signal_connect(x, ...)).
using SignalHandler = ObjectHandle<GObject, gulong, detail::disconnect_signal>;
// An object exported on a D-Bus connection, unexported when it goes.
using ObjectRegistration = ObjectHandle<GDBusConnection, guint, detail::unregister_object>;
// A subscription to a D-Bus signal, unsubscribed when it goes.
using SignalSubscription = ObjectHandle<GDBusConnection, guint, detail::unsubscribe_signal>;

}  // namespace velmora::glib
