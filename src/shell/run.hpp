#pragma once
// The shell's entry: builds the application from the built-in configuration, starts the
// platform services in their fixed order, and runs the event loop, which calls setup()
// once when it is ready.

#include <functional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "host/application.hpp"

namespace velmora {

// Returns the process's exit status. A rejected built-in configuration, an application
// that cannot be built or a failed set-up print their fatal message and give 1.
int run(host::Platform& platform, std::span<const std::string> args);

// The set-up steps, in the order setup() runs them. An empty step is skipped.
struct SetupSteps {
  std::function<Result<void>(host::Application&)> add_capabilities{};
  std::function<Result<void>(host::Application&)> create_tray{};
  std::function<Result<void>(host::Application&)> compose_main_window{};
  // These two never fail the set-up.
  std::function<void(host::Application&)> apply_launch_at_login_default{};
  std::function<void(host::Application&)> spawn_updater{};
};

// Runs the steps in order; the first failing one ends setup with its error.
Result<void> setup(host::Application& app, const SetupSteps& steps);

}  // namespace velmora
