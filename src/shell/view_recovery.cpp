#include "shell/view_recovery.hpp"

#include <string>

#include "core/identity.hpp"
#include "host/local_pages.hpp"
#include "shell/log.hpp"

namespace velmora {

host::ProcessCrashedHook content_crash_handler(std::shared_ptr<const NavigationContext> context, CrashClock now) {
  auto budget = std::make_shared<crash_recovery::ReloadBudget>();
  return [context, budget, now](host::WebView& view) {
    auto current = view.url();
    const std::optional<std::string> shown = current ? std::optional(std::move(*current)) : std::nullopt;
    const std::string target = crash_recovery::reload_target(shown, context->rules);
    if (budget->on_crash(now()).reload_now) {
      log_if_failed("cannot reload the content view", view.navigate(target));
      return;
    }
    // Loading the stopped page again after it crashed too would be the loop this avoids.
    if (shown && crash_recovery::is_stopped_page(*shown, host::kLocalPageOrigin)) return;
    log_if_failed("cannot show the stopped page",
                  view.navigate(crash_recovery::stopped_page_url(host::kLocalPageOrigin, target)));
  };
}

host::ProcessCrashedHook title_bar_crash_handler(host::Application& app, CrashClock now) {
  struct State {
    crash_recovery::ReloadBudget budget;
    std::unique_ptr<host::Watch> later;
  };
  auto state = std::make_shared<State>();
  return [&app, state, now](host::WebView&) {
    const auto reload = [&app] {
      // Looked up again: the view may have gone with its window in the meantime.
      if (auto* bar = app.view(identity::kTitleBarViewLabel)) {
        log_if_failed("cannot reload the title bar", bar->navigate(std::string(host::kLocalPageOrigin) + "/titlebar.html"));
      }
    };
    if (state->later) return;  // a reload is already planned
    const auto verdict = state->budget.on_crash(now());
    if (verdict.reload_now) {
      reload();
      return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(verdict.wait);
    state->later = app.run_after(wait, [weak = std::weak_ptr(state), reload, now] {
      const auto held = weak.lock();
      if (!held) return;
      auto self = std::move(held->later);  // this watch ends with this call
      (void)held->budget.on_crash(now());  // counts as one of the reloads
      reload();
    });
  };
}

}  // namespace velmora
