// `window.velmoraHost.invoke(command, args)` in the main world of every frame.
//
// Each call goes to the UI process together with what this process knows for certain
// about the caller: the URL of the frame the function belongs to, whether that frame is
// the main frame, and the page. A page cannot speak for another frame: each document gets
// its own function, bound to its own frame, and other origins cannot reach it.

#include <jsc/jsc.h>

#include <cstdint>
#include <string>

#include "host/gtk/web_extension/extension.hpp"
#include "host/gtk/web_extension/protocol.hpp"

namespace velmora::web_extension {
namespace {

// Evaluated once per document, before any page script runs, so the built-ins it keeps
// are the original ones. Returns `settle(id, resolved, text)`, which the native side calls
// with each answer.
constexpr char kBridgeScript[] = R"JS((function (send) {
  'use strict';
  const stringify = JSON.stringify, parse = JSON.parse;
  const PromiseCtor = Promise, ErrorCtor = Error, StringCtor = String;
  const pending = Object.create(null);
  let next = 0;
  const host = Object.freeze({
    invoke(command, args) {
      return new PromiseCtor((resolve, reject) => {
        const name = StringCtor(command);
        let text = args === undefined ? 'null' : stringify(args);
        if (text === undefined) text = 'null';
        const id = ++next;
        pending[id] = [resolve, reject];
        send(id, name, text);
      });
    },
  });
  Object.defineProperty(window, 'velmoraHost',
                        { value: host, enumerable: false, configurable: false, writable: false });
  return function settle(id, resolved, text) {
    const entry = pending[id];
    if (entry === undefined) return;
    delete pending[id];
    if (!resolved) { entry[1](new ErrorCtor(text)); return; }
    let value;
    try { value = parse(text); } catch (e) { entry[1](e); return; }
    entry[0](value);
  };
}))JS";

constexpr char kFrameStateKey[] = "velmora-page-bridge";

// Per frame: the current document's generation and its settle function. A new document
// replaces both, so answers meant for an earlier document are dropped.
struct FrameState {
  std::uint64_t generation = 0;
  JSCValue* settle = nullptr;
};

void free_frame_state(gpointer data) {
  auto* state = static_cast<FrameState*>(data);
  g_clear_object(&state->settle);
  delete state;
}

// Held by the document's `send` function.
struct DocumentBinding {
  GWeakRef frame;
  GWeakRef page;
  std::uint64_t generation;
};

void free_document_binding(gpointer data) {
  auto* binding = static_cast<DocumentBinding*>(data);
  g_weak_ref_clear(&binding->frame);
  g_weak_ref_clear(&binding->page);
  delete binding;
}

// Held by one call in flight.
struct PendingCall {
  GWeakRef frame;
  std::uint64_t generation;
  unsigned id;
};

FrameState* frame_state(WebKitFrame* frame) {
  return static_cast<FrameState*>(g_object_get_data(G_OBJECT(frame), kFrameStateKey));
}

void settle(PendingCall* call, gboolean resolved, const char* text) {
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&call->frame));
  if (frame == nullptr) return;
  FrameState* state = frame_state(frame);
  if (state == nullptr || state->generation != call->generation || state->settle == nullptr) return;
  g_autoptr(JSCValue) result = jsc_value_function_call(state->settle, G_TYPE_UINT, call->id, G_TYPE_BOOLEAN,
                                                       resolved, G_TYPE_STRING, text, G_TYPE_NONE);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<PendingCall*>(data);
  g_autoptr(GError) error = nullptr;
  g_autoptr(WebKitUserMessage) reply =
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  gboolean resolved = FALSE;
  const char* text = nullptr;
  if (reply == nullptr) {
    text = error != nullptr ? error->message : "no answer from the host";
  } else if (GVariant* parameters = webkit_user_message_get_parameters(reply);
             parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kReplyType))) {
    g_variant_get(parameters, "(b&s)", &resolved, &text);
  } else {
    text = "malformed answer from the host";
  }
  settle(call, resolved, text);
  g_weak_ref_clear(&call->frame);
  delete call;
}

void on_send(unsigned id, const char* command, const char* args, gpointer data) {
  auto* binding = static_cast<DocumentBinding*>(data);
  g_autoptr(WebKitFrame) frame = static_cast<WebKitFrame*>(g_weak_ref_get(&binding->frame));
  g_autoptr(WebKitWebPage) page = static_cast<WebKitWebPage*>(g_weak_ref_get(&binding->page));
  if (frame == nullptr || page == nullptr) return;
  const char* uri = webkit_frame_get_uri(frame);
  GVariant* parameters =
      g_variant_new(kInvokeType, command != nullptr ? command : "", args != nullptr ? args : "null",
                    uri != nullptr ? uri : "", webkit_web_page_get_id(page), webkit_frame_is_main_frame(frame));
  WebKitUserMessage* message = webkit_user_message_new(kInvokeMessage, parameters);
  auto* call = new PendingCall{.frame = {}, .generation = binding->generation, .id = id};
  g_weak_ref_init(&call->frame, frame);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  FrameState* state = frame_state(frame);
  if (state == nullptr) {
    state = new FrameState{};
    g_object_set_data_full(G_OBJECT(frame), kFrameStateKey, state, free_frame_state);
  }
  ++state->generation;
  g_clear_object(&state->settle);

  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* binding = new DocumentBinding{.frame = {}, .page = {}, .generation = state->generation};
  g_weak_ref_init(&binding->frame, frame);
  g_weak_ref_init(&binding->page, page);
  g_autoptr(JSCValue) send = jsc_value_new_function(context, "send", G_CALLBACK(on_send), binding,
                                                    free_document_binding, G_TYPE_NONE, 3, G_TYPE_UINT,
                                                    G_TYPE_STRING, G_TYPE_STRING);
  g_autoptr(JSCValue) factory = jsc_context_evaluate(context, kBridgeScript, -1);
  JSCValue* settle_function = jsc_value_function_call(factory, JSC_TYPE_VALUE, send, G_TYPE_NONE);
  if (jsc_context_get_exception(context) != nullptr || !jsc_value_is_function(settle_function)) {
    jsc_context_clear_exception(context);
    g_clear_object(&settle_function);
    return;
  }
  state->settle = settle_function;
}

}  // namespace

void install_page_bridge(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace velmora::web_extension
