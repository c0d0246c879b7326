#pragma once
// The single-instance service: the first service to start. A second copy hands its launch
// to the running copy and ends the build with status 0 before any window exists; the first
// copy keeps the lock and answers later launches from its event loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/application.hpp"
#include "host/system.hpp"

namespace velmora {

class SingleInstanceService final : public host::Service {
 public:
  using LaunchHandler = std::function<void(host::Application& app, host::SecondLaunch launch)>;

  // `args` are this launch's arguments, without the program path.
  SingleInstanceService(std::shared_ptr<host::SingleInstance> instance, std::vector<std::string> args,
                        LaunchHandler on_launch);

  std::string_view name() const override { return "single-instance"; }
  Result<host::ServiceStart> start(host::Application& app) override;
  // Removes the socket and releases the lock: an update's installer is about to start the
  // program again, and that copy must not hand its launch over to this one.
  void before_process_exit() override;

 private:
  std::shared_ptr<host::SingleInstance> m_instance;
  std::vector<std::string> m_args;
  LaunchHandler m_on_launch;
};

// The shell's reaction to a second launch: hands the launch's activation token (when it has
// one) to window `main`, then calls `show_main_window`. Arguments and working directory are
// not used.
void on_second_instance(host::Application& app, std::string_view activation_token,
                        const std::function<void()>& show_main_window);

}  // namespace velmora
