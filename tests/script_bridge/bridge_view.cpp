/*
 * Brings up a private X display and GTK once per process, then puts a WebKit view, in its own
 * ephemeral sandboxed context with the web-process extension configured, into a shown toplevel
 * window. A script bridge labelled window main, view main records each call in arrival order and
 * then hands it to the test's responder. run_until spins the default main context so loads, bridge
 * messages and replies make progress, and calls_of filters the record.
 */
#include "script_bridge/bridge_view.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "harness/x_display.hpp"

namespace velmora::test {

void ensure_display() {
  // Kept for the whole process, so later calls return at once and reuse the same display.
  static std::unique_ptr<XDisplay> display;
  if (display) return;
  auto logs = std::filesystem::temp_directory_path() / ("velmora-bridge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(logs);
  const char* path = std::getenv("PATH");
  // The display's processes get only PATH, falling back to /usr/bin:/bin when it is unset.
  display = std::make_unique<XDisplay>(logs, std::vector<std::string>{std::string("PATH=") + (path ? path : "/usr/bin:/bin")},
                                       /*window_manager=*/false);
  ::setenv("DISPLAY", display->name().c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("gtk_init failed on " + display->name());
}

BridgeView::BridgeView(const gtk::ExtensionSettings& settings, Responder responder)
    : m_responder(std::move(responder)) {
  ensure_display();
  m_context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_sandbox_enabled(m_context, TRUE);
  gtk::configure_web_extensions(m_context, settings);
  m_view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(m_context));
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(m_window), 400, 300);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  gtk_widget_show_all(m_window);
  m_bridge = std::make_unique<gtk::ScriptBridge>(
      m_view, "main", "main",
      [this](const access::CallerIdentity& caller, std::string command, json::Value args, host::BridgeReply reply) {
        // Recorded before the responder runs, so the responder already finds this call in calls().
        m_calls.push_back({caller, std::move(command), std::move(args)});
        m_responder(m_calls.back(), std::move(reply));
      });
}

BridgeView::~BridgeView() {
  // The bridge goes first, while the view and window it was attached to still exist.
  m_bridge.reset();
  gtk_widget_destroy(m_window);
  g_object_unref(m_context);
}

void BridgeView::load(const std::string& url) { webkit_web_view_load_uri(m_view, url.c_str()); }

bool BridgeView::run_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the loop now and then for conditions that other threads change (the servers).
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked once before any iteration, so a condition already true returns without touching the
  // loop.
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source fires; the 10 ms tick bounds each wait so the deadline is
    // rechecked.
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(tick);
  return met;
}

std::vector<ObservedCall> BridgeView::calls_of(const std::string& command) const {
  std::vector<ObservedCall> found;
  for (const auto& call : m_calls) {
    if (call.command == command) found.push_back(call);
  }
  return found;
}

}  // namespace velmora::test
