/*
 * Restores each window's saved placement when the window is created, and records its moves and
 * close requests in a WindowStateTable. start builds that table from the loader, and save_all
 * writes it through the writer, at exit or when called directly. Windows are kept as raw pointers
 * from creation until their destroyed event, and save_all snapshots only those. Until start has
 * run, window_created and window_event do nothing, and save_all fails.
 */
#include "shell/window_state_service.hpp"
#include "shell/log.hpp"

#include <algorithm>
#include <utility>


namespace velmora {

namespace {

// The window requests of a restore in their order, stopping at the first that fails.
Result<void> apply_plan(host::Window& window, const window_state::RestorePlan& plan) {
  // The steps run in a fixed order: decorations, position, size, maximise, fullscreen, then show
  // and focus. TRY stops at the first failure, leaving the later steps undone, and the restore
  // callback logs it.
  if (plan.decorated) {
    TRY(window.set_decorations(*plan.decorated));
  }
  if (plan.outer_position) {
    TRY(window.set_outer_position(plan.outer_position->x, plan.outer_position->y));
  }
  if (plan.inner_size) {
    TRY(window.set_inner_size({plan.inner_size->width, plan.inner_size->height}));
  }
  if (plan.maximize) {
    TRY(window.maximize());
  }
  if (plan.fullscreen) {
    TRY(window.set_fullscreen(*plan.fullscreen));
  }
  if (plan.show_and_focus) {
    TRY(window.show());
    TRY(window.set_focus());
  }
  return {};
}

}  // namespace

WindowStateService::WindowStateService(Loader load, Writer write, window_state::StateFlags selection)
    : m_selection(selection), m_load(std::move(load)), m_write(std::move(write)) {}

// Both lambdas share the file, so it lives as long as the service does.
WindowStateService::WindowStateService(std::shared_ptr<host::WindowStateFile> file)
    : WindowStateService([file] { return file->load(); },
                         [file](std::string_view text) { return file->write(text); }) {}

Result<host::ServiceStart> WindowStateService::start(host::Application& app) {
  // The Application is kept as a raw pointer; window_created reads monitors through it.
  m_app = &app;
  m_table = std::make_unique<window_state::WindowStateTable>(m_load());
  return host::ServiceStart::proceed();
}

void WindowStateService::window_created(host::Window& window) {
  // A window created before start is neither tracked nor restored, and save_all never sees it.
  if (!m_table || !m_app) return;
  m_windows.push_back(&window);
  // A window that cannot be read still gets its saved entry, or the default one.
  const auto snapshot = window.snapshot().value_or(window_state::WindowSnapshot{});
  // The monitors are read at each window's creation, so the placement fits the current screen
  // layout.
  const auto monitors = m_app->monitors();
  m_table->restore(window.label(), m_selection, snapshot, monitors,
                   [&window](const window_state::RestorePlan& plan) {
                     log_if_failed("cannot restore the window's placement", apply_plan(window, plan));
                   });
}

void WindowStateService::window_event(host::Window& window, const host::WindowEvent& event) {
  if (!m_table) return;
  using Kind = host::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::moved:
      // A failed read counts as "not minimised" but gives no position to record.
      if (auto snapshot = window.snapshot(); snapshot && snapshot->position_known) {
        m_table->on_moved(window.label(), m_selection, snapshot->outer_x, snapshot->outer_y, snapshot->minimized);
      }
      break;
    case Kind::close_requested:
      // A failed snapshot records nothing for this close.
      if (auto snapshot = window.snapshot()) m_table->on_close_requested(window.label(), m_selection, *snapshot);
      break;
    case Kind::destroyed:
      // Dropping the pointer here keeps save_all from reading a window that is gone.
      std::erase(m_windows, &window);
      break;
    default:
      break;
  }
}

// At exit a failed save only reaches the log.
void WindowStateService::application_exiting() { save_all_or_log(); }

void WindowStateService::save_all_or_log() { log_if_failed("cannot save the window state", save_all()); }

Result<void> WindowStateService::save_all() {
  if (!m_table) return fail("the window-state service has not started");
  std::vector<std::pair<std::string, window_state::WindowSnapshot>> open;
  for (host::Window* window : m_windows) {
    // A window whose snapshot fails is left out of this save.
    if (auto snapshot = window->snapshot()) open.emplace_back(std::string(window->label()), *snapshot);
  }
  return m_table->save(open, m_selection, m_write);
}

std::optional<window_state::WindowState> WindowStateService::entry(std::string_view label) const {
  if (!m_table) return std::nullopt;
  return m_table->entry(label);
}

}  // namespace velmora
