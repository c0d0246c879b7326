#pragma once
// A real WebKitWebView on a private X display, with the real web-process extension and
// the UI-side script bridge attached, for tests and benchmarks of the page bridge.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gtk/script_bridge.hpp"

namespace velmora::test {

// Starts Xvfb and initialises GTK on it, once per process. Throws when it cannot.
void ensure_display();

struct ObservedCall {
  access::CallerIdentity caller;
  std::string command;
  json::Value args;
};

class BridgeView {
 public:
  // Called for every call after it is recorded in calls(); answers through `reply`.
  using Responder = std::function<void(const ObservedCall& call, host::BridgeReply reply)>;

  // The view is labelled window `main`, view `main`, in a fresh ephemeral web context
  // with the web-process sandbox on.
  BridgeView(const gtk::ExtensionSettings& settings, Responder responder);
  ~BridgeView();
  BridgeView(const BridgeView&) = delete;
  BridgeView& operator=(const BridgeView&) = delete;

  void load(const std::string& url);
  // Runs the main loop until `condition` holds or `timeout` passes; returns its last answer.
  bool run_until(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(30));

  const std::vector<ObservedCall>& calls() const { return m_calls; }
  const gtk::ScriptBridge& bridge() const { return *m_bridge; }
  // The recorded calls named `command`.
  std::vector<ObservedCall> calls_of(const std::string& command) const;

 private:
  WebKitWebContext* m_context = nullptr;
  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  std::unique_ptr<gtk::ScriptBridge> m_bridge;
  std::vector<ObservedCall> m_calls;
  Responder m_responder;
};

}  // namespace velmora::test
