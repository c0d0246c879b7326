#pragma once
// The UI-process end of the page bridge. The web-process extension reports each
// `window.velmoraHost.invoke(command, args)` call with the calling frame's real URL and
// whether it is the main frame; this side adds the view's labels, hands the call to the
// shell and sends the shell's answer back, which resolves or rejects the page's promise.

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/access_policy.hpp"
#include "core/json.hpp"
#include "glib/glib_id.hpp"
#include "glib/gobject_ptr.hpp"
#include "host/bridge.hpp"

namespace velmora::gtk {

// What the web-process extension needs to know.
struct ExtensionSettings {
  std::string app_scheme;     // the application URL's scheme, "https"
  std::string app_host;       // its host as serialised, "[::1]" for IPv6
  std::string client_secret;  // empty: requests are left alone
  // Directory holding the extension module. Empty: found from the executable's location
  // (default_web_extensions_directory).
  std::string directory;
};

// Points the web context at the extension, opens the module's directory to the web-process
// sandbox and hands `settings` to each web process as it starts. Call once, before the
// context starts its first web process (before any of its views loads anything).
// The secret is never logged.
void configure_web_extensions(WebKitWebContext* context, const ExtensionSettings& settings);

// The directory used when ExtensionSettings::directory is empty: the installed private
// library folder reached from the executable's folder, else `web-extension` beside the
// executable (a build tree).
std::string default_web_extensions_directory();

namespace detail {
struct ReplyQueue;
}  // namespace detail

// Receives the bridge calls of one view, on the main thread. Each reply may be answered from
// any thread (the answer is carried over to the main loop); calls from the view are answered
// to the page in the order they were made, whatever order their answers arrive in.
// Destroying it disconnects from the view; calls still unanswered are then rejected.
class ScriptBridge {
 public:
  // `args` is the parsed argument object, or null when the page passed none.
  using CallHandler =
      std::function<void(const access::CallerIdentity& caller, std::string command, json::Value args,
                         host::BridgeReply reply)>;

  ScriptBridge(WebKitWebView* view, std::string window_label, std::string view_label, CallHandler handler);
  ~ScriptBridge();
  ScriptBridge(const ScriptBridge&) = delete;
  ScriptBridge& operator=(const ScriptBridge&) = delete;

  // Calls received whose answer has not yet left for the page.
  std::size_t unanswered() const;

 private:
  static gboolean on_user_message_received(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  void receive(WebKitUserMessage* message);

  glib::GObjectPtr<WebKitWebView> m_view;
  glib::SignalHandler m_message_received;
  std::string m_window_label;
  std::string m_view_label;
  CallHandler m_handler;
  std::shared_ptr<detail::ReplyQueue> m_queue;
};

}  // namespace velmora::gtk
