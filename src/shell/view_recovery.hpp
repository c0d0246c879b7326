#pragma once
// Bringing the two views back after their web process crashed: core/crash_recovery decides
// when to reload and when to stop, these carry it out on the host.

#include <functional>
#include <memory>

#include "core/crash_recovery.hpp"
#include "host/application.hpp"
#include "shell/navigation_handlers.hpp"

namespace velmora {

using CrashClock = std::function<crash_recovery::Clock::time_point()>;

// The content view reloads where it was (see crash_recovery::reload_target) while its
// reload budget allows; then it shows the stopped page once, and stays there (or blank)
// however often its process dies again, until the user reloads.
host::ProcessCrashedHook content_crash_handler(std::shared_ptr<const NavigationContext> context,
                                               CrashClock now = crash_recovery::Clock::now);

// The title bar reloads its page at once while its budget allows, and otherwise as soon as
// the budget allows again: the window never stays without its caption buttons. Its page
// load syncs it (theme, maximise icon) as on any load.
host::ProcessCrashedHook title_bar_crash_handler(host::Application& app, CrashClock now = crash_recovery::Clock::now);

}  // namespace velmora
