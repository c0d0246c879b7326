#pragma once
// Owners of the numeric handles GLib gives out and wants back: a main-loop source, a bus
// name owned or watched, a signal handler, an object exported on a connection. Each owner
// gives its handle back exactly once: when it goes, or earlier on reset().

#include <gio/gio.h>

#include <utility>

#include "host/gtk/gobject_ptr.hpp"

namespace velmora::gtk {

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
  // Lets go without giving the handle back: for a source that ends itself by returning
  // G_SOURCE_REMOVE, whose id GLib has already taken back.
  void forget() { m_id = 0; }

 private:
  guint m_id = 0;
};

namespace detail {
inline void remove_source(guint id) { g_source_remove(id); }
}  // namespace detail

using SourceId = GLibId<detail::remove_source>;
using BusNameOwnership = GLibId<g_bus_unown_name>;
using BusNameWatch = GLibId<g_bus_unwatch_name>;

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

 private:
  GObjectPtr<Object> m_object;
  Id m_id = 0;
};

namespace detail {
inline void disconnect_signal(GObject* instance, gulong id) { g_signal_handler_disconnect(instance, id); }
inline void unregister_object(GDBusConnection* bus, guint id) { g_dbus_connection_unregister_object(bus, id); }
inline void unsubscribe_signal(GDBusConnection* bus, guint id) { g_dbus_connection_signal_unsubscribe(bus, id); }
}  // namespace detail

// A signal handler, disconnected when it goes: SignalHandler(G_OBJECT(x), g_signal_connect(x, ...)).
using SignalHandler = ObjectHandle<GObject, gulong, detail::disconnect_signal>;
// An object exported on a D-Bus connection, unexported when it goes.
using ObjectRegistration = ObjectHandle<GDBusConnection, guint, detail::unregister_object>;
// A subscription to a D-Bus signal, unsubscribed when it goes.
using SignalSubscription = ObjectHandle<GDBusConnection, guint, detail::unsubscribe_signal>;

}  // namespace velmora::gtk
