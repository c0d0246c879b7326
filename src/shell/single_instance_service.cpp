/*
 * Passes this launch's arguments to the single-instance claim when the service starts. A copy that
 * handed over ends the build with status 0. The first copy serves later launches and passes each
 * one to the handler given at construction. The lock is let go of only through
 * before_process_exit.
 */
#include "shell/single_instance_service.hpp"

#include <utility>

#include "core/identity.hpp"
#include "shell/log.hpp"

namespace velmora {

SingleInstanceService::SingleInstanceService(std::shared_ptr<host::SingleInstance> instance,
                                             std::vector<std::string> args, LaunchHandler on_launch)
    : m_instance(std::move(instance)), m_args(std::move(args)), m_on_launch(std::move(on_launch)) {}

void SingleInstanceService::before_process_exit() { m_instance->release(); }

Result<host::ServiceStart> SingleInstanceService::start(host::Application& app) {
  // Handed over, or the running copy could not be reached: either way this copy is done.
  if (TRY(m_instance->claim(m_args)) == host::SingleInstance::Role::handed_over) {
    return host::ServiceStart::end(0);
  }
  // The callback captures this and app by reference, so the service and the application must
  // outlive the serving; with an empty handler later launches are dropped.
  m_instance->serve(app, [this, &app](host::SecondLaunch launch) {
    if (m_on_launch) m_on_launch(app, std::move(launch));
  });
  return host::ServiceStart::proceed();
}

void on_second_instance(host::Application& app, std::string_view activation_token,
                        const std::function<void()>& show_main_window) {
  // An empty token is not passed on. Without a main window the hand-over is skipped but
  // show_main_window still runs, and a failed hand-over is only logged.
  if (!activation_token.empty()) {
    if (host::Window* window = app.window(identity::kMainWindowLabel)) {
      log_if_failed("cannot pass the activation token to the window", window->set_startup_id(activation_token));
    }
  }
  show_main_window();
}

}  // namespace velmora
