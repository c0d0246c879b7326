#include "host/gtk/script_bridge.hpp"

#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>

#include "host/gtk/main_thread.hpp"
#include "host/gtk/web_extension/protocol.hpp"
#include "host/posix/own_executable.hpp"

namespace velmora::gtk {

namespace protocol = velmora::web_extension;

namespace detail {

struct IncomingCall {
  glib::GObjectPtr<WebKitUserMessage> message;  // the reply goes to it
  std::optional<std::pair<bool, std::string>> answer;
};

// The calls of one view in arrival order. An answer leaves for the page only when every
// earlier call has been answered too. Touched on the main thread only.
struct ReplyQueue {
  std::deque<std::shared_ptr<IncomingCall>> calls;

  void flush() {
    while (!calls.empty() && calls.front()->answer.has_value()) {
      std::shared_ptr<IncomingCall> call = std::move(calls.front());
      calls.pop_front();
      auto& [resolved, text] = *call->answer;
      WebKitUserMessage* reply =
          webkit_user_message_new(protocol::kReplyMessage, g_variant_new(protocol::kReplyType, resolved, text.c_str()));
      webkit_user_message_send_reply(call->message.get(), reply);
      call->message.reset();
    }
  }

  void answer(const std::shared_ptr<IncomingCall>& call, bool resolved, std::string text) {
    if (call->answer.has_value()) return;
    call->answer.emplace(resolved, std::move(text));
    flush();
  }
};

}  // namespace detail

namespace {

// A reply's way back to its call: the answer is carried over to the main loop, which alone
// touches the queue.
class QueuedAnswer final : public host::BridgeReply::Destination {
 public:
  QueuedAnswer(std::shared_ptr<detail::ReplyQueue> queue, std::shared_ptr<detail::IncomingCall> call)
      : m_queue(std::move(queue)), m_call(std::move(call)) {}

  void answer(bool resolved, std::string text) override {
    run_on_main_thread([queue = std::move(m_queue), call = std::move(m_call), resolved, text = std::move(text)]() mutable {
      queue->answer(call, resolved, std::move(text));
    });
  }

 private:
  std::shared_ptr<detail::ReplyQueue> m_queue;
  std::shared_ptr<detail::IncomingCall> m_call;
};

GVariant* startup_data(const ExtensionSettings& settings) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE(protocol::kStartupDataType));
  g_variant_builder_add(&builder, "{sv}", protocol::kAppSchemeKey, g_variant_new_string(settings.app_scheme.c_str()));
  g_variant_builder_add(&builder, "{sv}", protocol::kAppHostKey, g_variant_new_string(settings.app_host.c_str()));
  g_variant_builder_add(&builder, "{sv}", protocol::kClientSecretKey,
                        g_variant_new_string(settings.client_secret.c_str()));
  return g_variant_builder_end(&builder);
}

}  // namespace

std::string default_web_extensions_directory() {
  auto executable = posix::own_executable_path();
  if (!executable) return "web-extension";
  const std::filesystem::path bindir = executable->parent_path();
  // An installed program first, then a program in its build tree. The sandbox is given the
  // resolved folder, not a link to it.
  std::error_code error;
  for (const auto& candidate : {bindir / VELMORA_WEB_EXTENSION_FROM_BINDIR, bindir / "web-extension"}) {
    if (std::filesystem::is_directory(candidate, error)) {
      auto resolved = std::filesystem::canonical(candidate, error);
      return error ? candidate.string() : resolved.string();
    }
  }
  return (bindir / "web-extension").string();
}

void configure_web_extensions(WebKitWebContext* context, const ExtensionSettings& settings) {
  std::string directory = settings.directory.empty() ? default_web_extensions_directory() : settings.directory;
  webkit_web_context_set_web_extensions_directory(context, directory.c_str());
  // The web-process sandbox shows a process only the paths it is given (whether the
  // sandbox is turned on before or after this call).
  webkit_web_context_add_path_to_sandbox(context, directory.c_str(), TRUE);
  webkit_web_context_set_web_extensions_initialization_user_data(context, startup_data(settings));
}

// ---- ScriptBridge ----

ScriptBridge::ScriptBridge(WebKitWebView* view, std::string window_label, std::string view_label,
                           CallHandler handler)
    : m_view(WEBKIT_WEB_VIEW(g_object_ref(view))),
      m_window_label(std::move(window_label)),
      m_view_label(std::move(view_label)),
      m_handler(std::move(handler)),
      m_queue(std::make_shared<detail::ReplyQueue>()) {
  m_message_received = glib::SignalHandler(
      G_OBJECT(m_view.get()),
      g_signal_connect(m_view.get(), "user-message-received", G_CALLBACK(on_user_message_received), this));
}

ScriptBridge::~ScriptBridge() {
  m_message_received.reset();
  // Replies still held by the shell find their call answered already and do nothing.
  for (const auto& call : m_queue->calls) {
    if (!call->answer) call->answer.emplace(false, host::BridgeReply::kNoAnswer);
  }
  m_queue->flush();
}

std::size_t ScriptBridge::unanswered() const { return m_queue->calls.size(); }

gboolean ScriptBridge::on_user_message_received(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), protocol::kInvokeMessage) != 0) return FALSE;
  static_cast<ScriptBridge*>(self)->receive(message);
  return TRUE;
}

void ScriptBridge::receive(WebKitUserMessage* message) {
  auto call = std::make_shared<detail::IncomingCall>();
  call->message = glib::GObjectPtr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(g_object_ref(message)));
  m_queue->calls.push_back(call);
  host::BridgeReply reply(std::make_unique<QueuedAnswer>(m_queue, call));

  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::kInvokeType))) {
    reply.reject("malformed bridge call");
    return;
  }
  const char* command = nullptr;
  const char* args_text = nullptr;
  const char* uri = nullptr;
  guint64 page_id = 0;
  gboolean is_main_frame = FALSE;
  g_variant_get(parameters, "(&s&s&stb)", &command, &args_text, &uri, &page_id, &is_main_frame);
  if (page_id != webkit_web_view_get_page_id(m_view.get())) {
    reply.reject("bridge call from another page");
    return;
  }
  // The web process bounds these already; one that does not is refused here too.
  if (std::strlen(command) > protocol::kMaxCommandBytes || std::strlen(args_text) > protocol::kMaxArgumentsBytes) {
    reply.reject("bridge call too large");
    return;
  }
  auto args = json::parse_strict(args_text);
  if (!args) {
    reply.reject("invalid arguments: " + args.error().message);
    return;
  }
  access::CallerIdentity caller{
      .window_label = m_window_label, .view_label = m_view_label, .url = uri, .is_main_frame = is_main_frame != FALSE};
  // No exception may cross back into GLib.
  try {
    m_handler(caller, command, std::move(*args), std::move(reply));
  } catch (...) {
    // `reply` was moved into the handler, which rejects it when it unwinds.
  }
}

}  // namespace velmora::gtk
