#pragma once
// Owning pointer to a GObject: unreferenced when it goes.

#include <memory>

#include <glib-object.h>

namespace velmora::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller owns (a new object, say).
template <class T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace velmora::gtk
