/*
 * Turns host navigation, new-window, download, permission and load-completion events into
 * decisions. Each handler copies the shared NavigationContext pointer, so the rules, offline
 * address and gesture ledger live as long as any hook. The gesture ledger is consulted first, and
 * a fresh gesture is spent only when something actually leaves the view: an external hand-off or
 * an allowed download. The offline fallback and retry_offline_now work as a pair: one sends a
 * failed content view to offline.html, the other brings it back to the application URL.
 */
#include "shell/navigation_handlers.hpp"

#include "core/crash_recovery.hpp"
#include "core/identity.hpp"
#include "core/log.hpp"
#include "host/local_pages.hpp"
#include "shell/log.hpp"
#include "shell/page_scripts.hpp"

namespace velmora {

namespace {

// Maps the core verdict onto the host's decision; sub_frame_only allows the load in a sub-frame.
host::NavigationDecision to_decision(navigation::Load load) {
  switch (load) {
    case navigation::Load::allow: return host::NavigationDecision::allow;
    case navigation::Load::sub_frame_only: return host::NavigationDecision::allow_in_sub_frame;
    case navigation::Load::refuse: return host::NavigationDecision::cancel;
  }
  // Reached only by a value outside the enum, which is treated as a refusal.
  return host::NavigationDecision::cancel;
}

// Every host kind not listed becomes Permission::other.
navigation::Permission to_permission(host::PermissionKind kind) {
  switch (kind) {
    case host::PermissionKind::microphone: return navigation::Permission::microphone;
    case host::PermissionKind::camera: return navigation::Permission::camera;
    case host::PermissionKind::notifications: return navigation::Permission::notifications;
    default: return navigation::Permission::other;
  }
}

// A failed address read becomes nullopt, so the permission rules see "no address" rather than an
// error.
std::optional<std::string> current_url(const host::WebView& view) {
  auto u = view.url();
  if (!u) return std::nullopt;
  return std::move(*u);
}

}  // namespace

// The offline URL is computed here once from the local page origin and the application URL.
std::shared_ptr<const NavigationContext> make_navigation_context(const url::Url& app_url, std::string app_origin) {
  return std::make_shared<const NavigationContext>(NavigationContext{
      .rules = {.app_url = app_url, .app_origin = std::move(app_origin), .local_host = std::string(host::kLocalPageHost)},
      .offline_url = navigation::offline_url(host::kLocalPageOrigin, app_url),
  });
}

void open_external(host::Application& app, std::string_view url_text) {
  const auto u = url::parse(url_text);
  // Unparsable text and URLs that external_target rejects are dropped silently.
  if (!u) return;
  if (auto target = navigation::external_target(*u)) app.open_with_default_handler(*target);
}

host::NavigationHook content_navigation_handler(host::Application& app,
                                                std::shared_ptr<const NavigationContext> context) {
  return [&app, context](host::WebView&, const host::Navigation& navigation) {
    // The gesture is judged before the verdict, because the rules may allow a hand-off only for a
    // fresh gesture.
    const navigation::Gesture gesture = context->gestures->judge(navigation.gesture);
    // Any frame other than the main one is reported as unknown.
    const auto verdict = navigation::content_navigation(
        {.url = navigation.url,
         .frame = navigation.frame == host::NavigationFrame::main ? navigation::Frame::main : navigation::Frame::unknown,
         .initiator = navigation.initiator == host::NavigationInitiator::shell ? navigation::Initiator::shell
                                                                               : navigation::Initiator::page,
         .gesture = gesture},
        context->rules);
    if (verdict.open_external) {
      // Spending the gesture means one user click yields at most one external hand-off. The load
      // decision below is still returned alongside it.
      if (gesture == navigation::Gesture::fresh) context->gestures->spend(*navigation.gesture);
      app.open_with_default_handler(*verdict.open_external);
    }
    return to_decision(verdict.load);
  };
}

// The title bar has no gesture or hand-off path: its navigations are only allowed or refused.
host::NavigationHook title_bar_navigation_handler(std::shared_ptr<const NavigationContext> context) {
  return [context](host::WebView&, const host::Navigation& navigation) {
    return to_decision(navigation::title_bar_navigation(navigation.url, context->rules));
  };
}

host::NewWindowHook new_window_handler(host::Application& app, std::shared_ptr<const NavigationContext> context) {
  return [&app, context](host::WebView&, const host::Navigation& navigation) {
    using Action = navigation::NewWindowVerdict::Action;
    const navigation::Gesture gesture = context->gestures->judge(navigation.gesture);
    const auto verdict = navigation::new_window(navigation.url, gesture, context->rules);
    switch (verdict.action) {
      case Action::nothing: return;
      // The gesture is spent before the hand-off, as in the content handler.
      case Action::open_external:
        context->gestures->spend(*navigation.gesture);
        app.open_with_default_handler(verdict.target);
        return;
      case Action::download:
      case Action::navigate: {
        // Both remaining actions act on the content view, not on a new window. Without that view
        // nothing happens.
        host::WebView* content = app.view(identity::kContentViewLabel);
        if (!content) return;
        if (verdict.action == Action::download) {
          // The content view downloads the file itself, so the request carries its cookies.
          auto script = app.local_page("download.js");
          // A download.js that cannot be read is logged under the same message as a failed script
          // evaluation.
          log_if_failed("cannot start the download",
                        script ? content->evaluate_script(download_script(*script, verdict.target))
                               : Result<void>(std::unexpected(script.error())));
        } else {
          log_if_failed("cannot open the page", content->navigate(verdict.target));
        }
        return;
      }
    }
  };
}

host::DownloadHook download_handler(std::shared_ptr<const NavigationContext> context) {
  return [context](host::WebView&, const host::Download& download) {
    const navigation::Gesture gesture = context->gestures->judge(download.gesture);
    // A refused download keeps its gesture, so the user's input stays available for a later
    // request.
    if (!navigation::download_allowed(download.referrer, gesture, context->rules)) {
      return host::DownloadDecision::refuse;
    }
    if (gesture == navigation::Gesture::fresh) context->gestures->spend(*download.gesture);
    return host::DownloadDecision::allow;
  };
}

host::PermissionHook permission_handler(std::shared_ptr<const NavigationContext> context) {
  // The decision rests on the view's current address. When that address cannot be read, nullopt
  // goes to the rules.
  return [context](host::WebView& view, host::PermissionKind kind) {
    return navigation::grant_permission(to_permission(kind), current_url(view), context->rules)
               ? host::PermissionDecision::allow
               : host::PermissionDecision::deny;
  };
}

host::NavigationCompletedHook offline_fallback_handler(std::shared_ptr<const NavigationContext> context) {
  return [context](host::WebView& view, const host::NavigationCompleted& report) {
    const navigation::Completion completion{
        .success = report.success,
        .http_status = report.http_status,
        .cancelled = report.failure == host::NavigationCompleted::Failure::cancelled,
        .failed_url = report.url,
    };
    // Only failures with no HTTP answer reach the fallback. For example, a 404 has http_status 404
    // and stays, and a user-cancelled load stays too.
    if (completion.success || completion.http_status != 0 || completion.cancelled) return;
    // Without the view's address there is no telling whether a local page failed: stay.
    const auto current = view.url();
    if (!current) return;
    if (navigation::falls_back_offline(completion, *current, host::kLocalPageOrigin)) {
      // The address stays out of the log: its query may hold what only the user should see.
      log::warning("the application could not be reached (no answer from its server): showing the offline page");
      log_if_failed("cannot show the offline page", view.navigate(context->offline_url));
    }
  };
}

void retry_offline_now(host::Application& app, const NavigationContext& context) {
  host::WebView* content = app.view(identity::kContentViewLabel);
  // A loading view is skipped, so no navigation in progress is cancelled.
  if (!content || content->is_loading()) return;
  const auto current = content->url();
  // Only a view whose address begins with the local origin followed by /offline.html (any query)
  // is sent back.
  if (!current || !current->starts_with(std::string(host::kLocalPageOrigin) + "/offline.html")) return;
  // The page that says the application stopped waits for the user, not for the network.
  if (crash_recovery::is_stopped_page(*current, host::kLocalPageOrigin)) return;
  // The view returns to the configured application URL, not to the address that failed.
  log_if_failed("cannot load the application again", content->navigate(url::serialize(context.rules.app_url)));
}

}  // namespace velmora
