#pragma once
// Owning pointers to GLib objects: a GObject unreferenced when it goes, and a list of
// GObjects freed with its elements.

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

// Takes a reference of its own, sinking a floating one (a new widget, say).
template <class T>
GObjectPtr<T> ref_sink(T* object) {
  return GObjectPtr<T>(static_cast<T*>(g_object_ref_sink(object)));
}

struct GObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// A GList that owns its elements, each a GObject reference.
using GObjectList = std::unique_ptr<GList, GObjectListFree>;

}  // namespace velmora::gtk
