// `window.velmoraHost.invoke(command, args)` in the main world of every frame.
//
// Each call is checked against the caller rule in extension.hpp before it leaves this
// process.

#include <jsc/jsc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "glib/gobject_ptr.hpp"
#include "host/gtk/web_extension/extension.hpp"
#include "host/gtk/web_extension/protocol.hpp"

namespace velmora::web_extension {

// static/page_bridge.js, built into the module: every document needs it before its first
// script runs, with no load that could fail or be late.
extern const std::string_view kPageBridgeScript;

namespace {

using glib::adopt;
using glib::GObjectPtr;
using glib::WeakRef;

constexpr char kFrameStateKey[] = "velmora-page-bridge";

constexpr char kReplaced[] = "the calling document has been replaced";
constexpr char kFrameGone[] = "the calling document's frame is gone";
constexpr char kBadCommand[] = "the command name is empty, too long or holds a NUL byte";
constexpr char kTooLarge[] = "the arguments are too large";
constexpr char kTooMany[] = "too many calls of this document await an answer";

// A page that calls in a loop without ever yielding gets this many calls out; the rest
// are rejected at once instead of piling up in either process.
constexpr unsigned kMaxCallsInFlight = 256;

// Per frame: the current document's generation, its settle function and how many of its
// calls await an answer. A new document replaces all three.
struct FrameState {
  std::uint64_t generation = 0;
  GObjectPtr<JSCValue> settle;
  unsigned in_flight = 0;
};

void free_frame_state(gpointer data) { delete static_cast<FrameState*>(data); }

// Held by the document's `send` function.
struct DocumentBinding {
  WeakRef<WebKitFrame> frame;
  WeakRef<WebKitWebPage> page;
  std::uint64_t generation;
};

void free_document_binding(gpointer data) { delete static_cast<DocumentBinding*>(data); }

// Held by one call in flight, with the calling document's settle function: a document
// replaced while its call was out still has its promise rejected.
struct OutgoingCall {
  WeakRef<WebKitFrame> frame;
  std::uint64_t generation;
  unsigned id;
  GObjectPtr<JSCValue> settle;
};

FrameState* frame_state(WebKitFrame* frame) {
  return static_cast<FrameState*>(g_object_get_data(G_OBJECT(frame), kFrameStateKey));
}

// The world in which the caller's origin and URL are read: no page script runs there.
WebKitScriptWorld* identity_world() {
  static WebKitScriptWorld* const world = webkit_script_world_new();
  return world;
}

// True when `origin` is a tuple origin and `url` is an address at it.
bool url_names_origin(std::string_view url, std::string_view origin) {
  if (origin.empty() || origin == "null" || !url.starts_with(origin)) return false;
  return url.size() == origin.size() || url[origin.size()] == '/';
}

// The URL of the frame's current document when that document's origin is its URL's,
// otherwise "".
std::string caller_url(WebKitFrame* frame) {
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, identity_world());
  g_autoptr(JSCValue) origin = jsc_context_evaluate(context, "self.origin", -1);
  g_autoptr(JSCValue) url = jsc_context_evaluate(context, "document.URL", -1);
  if (jsc_context_get_exception(context) != nullptr || !jsc_value_is_string(origin) || !jsc_value_is_string(url)) {
    jsc_context_clear_exception(context);
    return {};
  }
  g_autofree char* origin_text = jsc_value_to_string(origin);
  g_autofree char* url_text = jsc_value_to_string(url);
  return url_names_origin(url_text, origin_text) ? std::string(url_text) : std::string();
}

// The bytes of a JS string, NUL bytes included.
std::string string_bytes(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  g_autoptr(GBytes) bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data != nullptr ? std::string(data, size) : std::string();
}

void settle(OutgoingCall& call, gboolean resolved, const char* text) {
  GObjectPtr<WebKitFrame> frame = call.frame.get();
  FrameState* state = frame ? frame_state(frame.get()) : nullptr;
  if (state == nullptr) {
    resolved = FALSE;
    text = kFrameGone;
  } else if (state->generation != call.generation) {
    resolved = FALSE;
    text = kReplaced;
  } else if (state->in_flight > 0) {
    --state->in_flight;
  }
  g_autoptr(JSCValue) result = jsc_value_function_call(call.settle.get(), G_TYPE_UINT, call.id, G_TYPE_BOOLEAN,
                                                       resolved, G_TYPE_STRING, text, G_TYPE_NONE);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<OutgoingCall> call(static_cast<OutgoingCall*>(data));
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
  settle(*call, resolved, text);
}

// Sends one call; answers null when it left, else the reason it was refused (the page's
// promise rejects with it).
char* on_send(unsigned id, JSCValue* command_value, JSCValue* args_value, gpointer data) {
  auto* binding = static_cast<DocumentBinding*>(data);
  GObjectPtr<WebKitFrame> frame = binding->frame.get();
  GObjectPtr<WebKitWebPage> page = binding->page.get();
  if (!frame || !page) return g_strdup(kFrameGone);
  FrameState* state = frame_state(frame.get());
  if (state == nullptr || state->generation != binding->generation || state->settle == nullptr) {
    return g_strdup(kReplaced);
  }

  const std::string command = string_bytes(command_value);
  if (command.empty() || command.size() > kMaxCommandBytes || command.find('\0') != std::string::npos) {
    return g_strdup(kBadCommand);
  }
  // JSON text never holds a raw NUL; a NUL here would cut the text short on its way.
  const std::string args = string_bytes(args_value);
  if (args.size() > kMaxArgumentsBytes || args.find('\0') != std::string::npos) return g_strdup(kTooLarge);
  if (state->in_flight >= kMaxCallsInFlight) return g_strdup(kTooMany);

  const std::string url = caller_url(frame.get());
  GVariant* parameters = g_variant_new(kInvokeType, command.c_str(), args.c_str(), url.c_str(),
                                       webkit_web_page_get_id(page.get()), webkit_frame_is_main_frame(frame.get()));
  // Floating: sending the message takes it over.
  WebKitUserMessage* message = webkit_user_message_new(kInvokeMessage, parameters);
  auto call = std::unique_ptr<OutgoingCall>(new OutgoingCall{.frame = WeakRef<WebKitFrame>(frame.get()),
                                                           .generation = binding->generation,
                                                           .id = id,
                                                           .settle = GObjectPtr<JSCValue>(JSC_VALUE(g_object_ref(state->settle.get())))});
  ++state->in_flight;
  // The call goes to on_reply, which owns it from then on.
  webkit_web_page_send_message_to_view(page.get(), message, nullptr, on_reply, call.release());
  return nullptr;
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  FrameState* state = frame_state(frame);
  if (state == nullptr) {
    state = new FrameState{};
    g_object_set_data_full(G_OBJECT(frame), kFrameStateKey, state, free_frame_state);
  }
  // From here on every binding made for an earlier document of this frame is dead.
  ++state->generation;
  state->in_flight = 0;
  state->settle.reset();

  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, world);
  // Owned by the `send` function, which frees it with free_document_binding.
  auto* binding = new DocumentBinding{
      .frame = WeakRef<WebKitFrame>(frame), .page = WeakRef<WebKitWebPage>(page), .generation = state->generation};
  g_autoptr(JSCValue) send = jsc_value_new_function(context, "send", G_CALLBACK(on_send), binding,
                                                    free_document_binding, G_TYPE_STRING, 3, G_TYPE_UINT,
                                                    JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  g_autoptr(JSCValue) factory =
      jsc_context_evaluate(context, kPageBridgeScript.data(), static_cast<gssize>(kPageBridgeScript.size()));
  auto settle_function = adopt(jsc_value_function_call(factory, JSC_TYPE_VALUE, send, G_TYPE_NONE));
  if (jsc_context_get_exception(context) != nullptr || !jsc_value_is_function(settle_function.get())) {
    jsc_context_clear_exception(context);
    return;
  }
  state->settle = std::move(settle_function);
}

}  // namespace

void install_page_bridge(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

}  // namespace velmora::web_extension
