/*
 * Builds the program's real hooks for the update flow and the restart dialog request.
 * program_update_hooks wires check to the updater's check-download-verify over net::http_get,
 * install to updater::install_update with the platform's shell and file writer, exit preparation
 * to prepare_for_exit, and the prompt to the application's dialogs. check and cancel_check share
 * one atomic flag: every HTTP request a check makes carries a pointer to it, so storing true makes
 * requests under way give up.
 */
#include "shell/update_service.hpp"

#include <atomic>

#include "core/update_endpoint.hpp"
#include "shell/exit.hpp"
#include "updater/install_update.hpp"
#include "updater/update_check.hpp"

namespace velmora {

// The labels go through text::tr on every call, so the prompt shows the language in effect when it
// is built.
host::DialogRequest restart_prompt_request() {
  return {.title = text::tr(kRestartPromptTitle),
          .text = text::tr(kRestartPromptText),
          .kind = host::DialogKind::info,
          .buttons = host::DialogButtons::accept_decline,
          .accept_label = text::tr(kRestartPromptAccept),
          .decline_label = text::tr(kRestartPromptDecline)};
}

UpdateFlowHooks program_update_hooks(ProgramUpdateSettings settings, std::shared_ptr<AppState> state,
                                     std::shared_ptr<WindowStateService> window_state) {
  update::UpdateSettings update_settings;
  update_settings.platform = update::this_build_platform(settings.installer_kind);
  update_settings.public_key = std::move(settings.public_key);
  update_settings.program_args = std::move(settings.program_args);

  UpdateFlowHooks hooks;
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  hooks.check = [update_settings, cancelled](const url::Url& endpoint) -> Result<std::optional<PendingUpdate>> {
    const auto get = [&cancelled](const net::HttpRequest& request) {
      // The caller's request stays untouched; the raw pointer stays valid because the check hook
      // holds the shared flag for as long as it runs.
      net::HttpRequest cancellable = request;
      cancellable.cancelled = cancelled.get();
      return net::http_get(cancellable);
    };
    // TRY hands back the failure of whichever step failed; an empty result means no newer verified
    // release, which becomes nullopt.
    auto verified = TRY(updater::check_download_verify(endpoint, update_settings, get));
    if (!verified) return std::nullopt;
    return PendingUpdate{.update = std::move(verified->update), .installer = std::move(verified->bytes)};
  };
  hooks.cancel_check = [cancelled] { cancelled->store(true); };
  // shell and files are dereferenced at install time, so both must be non-null.
  hooks.install = [shell = std::move(settings.shell), files = std::move(settings.files)](
                      const PendingUpdate& pending, const std::function<void()>& release_before_exit) {
    return updater::install_update(updater::install_request(pending.update), pending.installer,
                                   {.shell = *shell, .files = *files, .before_exit = release_before_exit});
  };
  // The Application argument is unused; only the captured state and window state are needed.
  hooks.prepare_for_exit = [state = std::move(state), window_state = std::move(window_state)](host::Application&) {
    prepare_for_exit(*state, *window_state);
  };
  hooks.show_prompt = [](host::Application& app, std::function<void(bool)> answer) {
    app.dialogs().show(restart_prompt_request(), std::move(answer));
  };
  return hooks;
}

}  // namespace velmora
