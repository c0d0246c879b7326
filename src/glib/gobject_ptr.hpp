#pragma once
// Owning pointers to GLib objects: a GObject unreferenced when it goes, a list of GObjects
// freed with its elements, a weak reference cleared when it goes, and a GLib value (an
// address) freed with its own function.

#include <memory>

#include <glib-object.h>

namespace velmora::glib {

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

// A weak reference to a GObject: get() is a reference of its own while the object lives,
// null once it has gone.
template <class T>
class WeakRef {
 public:
  explicit WeakRef(T* object) { g_weak_ref_init(&m_ref, object); }
  ~WeakRef() { g_weak_ref_clear(&m_ref); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;

  GObjectPtr<T> get() { return GObjectPtr<T>(static_cast<T*>(g_weak_ref_get(&m_ref))); }

 private:
  GWeakRef m_ref;
};

// A value that is not a GObject, freed with `Free` when it goes (for one that moves from
// owner to owner; g_autoptr serves one that stays in its scope).
template <class T, void (*Free)(T*)>
struct FreeWith {
  void operator()(T* value) const { Free(value); }
};

using UriPtr = std::unique_ptr<GUri, FreeWith<GUri, g_uri_unref>>;

}  // namespace velmora::glib
