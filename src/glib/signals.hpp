#pragma once
// Connecting a C++ function object to a GObject signal or to a D-Bus signal. The function
// is given the signal's arguments as a C handler would be (the instance first, without the
// user data) and belongs to the connection: it goes when the handler is disconnected or the
// object is finalized, or when the subscription ends.

#include <gio/gio.h>

#include <utility>

#include "glib/glib_id.hpp"

namespace velmora::glib {

namespace detail {

template <class Member>
struct CallSignature;
template <class Class, class Return, class... Args>
struct CallSignature<Return (Class::*)(Args...) const> {
  using type = Return(Args...);
};
template <class Class, class Return, class... Args>
struct CallSignature<Return (Class::*)(Args...)> {
  using type = Return(Args...);
};

template <class Function, class Signature>
struct Trampoline;
template <class Function, class Return, class... Args>
struct Trampoline<Function, Return(Args...)> {
  static Return call(Args... args, gpointer data) { return (*static_cast<Function*>(data))(args...); }
};

}  // namespace detail

// Connects `function` (a lambda or other object with one call operator whose parameters
// are the signal's) to `signal` of `object`. The handler is disconnected when the returned
// owner goes; forget() leaves it connected for the object's life.
template <class Function>
[[nodiscard]] SignalHandler connect(gpointer object, const char* signal, Function function) {
  using Signature = typename detail::CallSignature<decltype(&Function::operator())>::type;
  using Call = detail::Trampoline<Function, Signature>;
  auto* owned = new Function(std::move(function));
  const gulong id = g_signal_connect_data(
      object, signal, G_CALLBACK(&Call::call), owned,
      [](gpointer data, GClosure*) { delete static_cast<Function*>(data); }, G_CONNECT_DEFAULT);
  // No such signal: GLib made no closure that would free the function.
  if (id == 0) delete owned;
  return SignalHandler(G_OBJECT(object), id);
}

// The signals of a D-Bus subscription: each field null for any.
struct BusSignal {
  const char* sender = nullptr;
  const char* interface = nullptr;
  const char* member = nullptr;
  const char* path = nullptr;
  const char* arg0 = nullptr;
};

// Subscribes `function`, called with each matching signal's parameters (a GVariant tuple),
// to `signal` on `bus`. The subscription ends when the returned owner goes, and the
// function goes with it.
template <class Function>
[[nodiscard]] SignalSubscription subscribe(GDBusConnection* bus, const BusSignal& signal, Function function) {
  const guint id = g_dbus_connection_signal_subscribe(
      bus, signal.sender, signal.interface, signal.member, signal.path, signal.arg0, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters, gpointer data) {
        (*static_cast<Function*>(data))(parameters);
      },
      new Function(std::move(function)), [](gpointer data) { delete static_cast<Function*>(data); });
  return SignalSubscription(bus, id);
}

}  // namespace velmora::glib
