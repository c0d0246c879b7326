#pragma once
// Window placement remembered between runs: the table of window states, the file that
// carries it (`.window-state.json` in the configuration directory), and the decisions of
// restoring a window from an entry and of capturing an entry from a window.
//
// Everything here works on plain values. The host describes a window with a
// WindowSnapshot and the screens with a list of Monitors, and applies a RestorePlan with
// its own window requests; WindowStateTable adds the locking the service needs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"

namespace velmora::window_state {

// Which properties a restore, a tracked move or a save looks at. The bits are part of the
// file's meaning and never change.
using StateFlags = std::uint32_t;
inline constexpr StateFlags kSize = 0x01;
inline constexpr StateFlags kPosition = 0x02;
inline constexpr StateFlags kMaximized = 0x04;
inline constexpr StateFlags kVisible = 0x08;
inline constexpr StateFlags kDecorations = 0x10;
inline constexpr StateFlags kFullscreen = 0x20;

// Size, position, maximised and full screen: what the program restores, tracks and saves.
// Visibility is the start-up's decision and decorations are fixed by the window.
inline constexpr StateFlags kProgramSelection = kSize | kPosition | kMaximized | kFullscreen;
static_assert(kProgramSelection == 0x27);

inline constexpr std::string_view kFileName = ".window-state.json";

// One window's entry. Sizes are inner (client-area) physical pixels, positions the outer
// frame's top-left corner in physical screen pixels.
struct WindowState {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // `x` before the last recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// An entry equal to the default entry counts as no saved state at all.
inline constexpr WindowState kDefaultEntry{};

// Window label → entry.
using StateTable = std::map<std::string, WindowState, std::less<>>;

// The file text: one object keyed by label, each entry with its ten fields in the fixed
// order, indented by two spaces per level.
std::string to_file_text(const StateTable& table);

// Reads a file text strictly: a missing, repeated, mistyped or out-of-range field in any
// entry makes the whole text unreadable (the error names the first fault). Members other
// than the ten fields are skipped.
Result<StateTable> parse_file_text(std::string_view text);

// A screen's bounds in physical pixels, in the order the system lists the screens.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// What the host reads from a live window.
struct WindowSnapshot {
  std::uint32_t inner_width = 0;
  std::uint32_t inner_height = 0;
  std::int32_t outer_x = 0;
  std::int32_t outer_y = 0;
  // False where the platform tells no window its place on the screen (Wayland): outer_x
  // and outer_y then mean nothing, and a saved position is kept as it is.
  bool position_known = true;
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

// The window requests a restore makes, in the order the host must make them, stopping at
// the first one that fails. An empty field means "leave it alone".
struct RestorePlan {
  std::optional<bool> decorated{};
  std::optional<Point> outer_position{};  // physical pixels
  std::optional<Size> inner_size{};       // physical pixels
  bool maximize = false;
  std::optional<bool> fullscreen{};
  bool show_and_focus = false;

  bool operator==(const RestorePlan&) const = default;
};

// The requests that put a window back as `entry` describes, for the properties in
// `selection`. The position is applied only when a corner of the saved rectangle lies on
// one of `monitors`; a maximised window goes back to where it was before it was
// maximised, so that un-maximising returns it there.
RestorePlan plan_restore(const WindowState& entry, StateFlags selection,
                         std::span<const Monitor> monitors);

// The inner size a window opens with when no state is saved for it: `wanted`, scaled down
// with its proportions kept until it fits `work_area` and covers at most kFirstStartShare of
// it, and never below `minimum` (logical pixels throughout). Compositors maximise a new
// window that covers most of the work area (mutter: more than 80 % of it), which would be
// saved as the user's choice. A work area of zero size (unknown) changes nothing.
inline constexpr double kFirstStartShare = 0.75;
Size first_start_size(Size wanted, Size work_area, Size minimum);

// A new entry from a window, starting from the default entry.
WindowState capture(const WindowSnapshot& window, StateFlags selection);

// Refreshes `entry` from a window. Size and position are kept while the window is
// maximised or minimised (they would describe the maximised or iconic frame), and a zero
// size is never stored. The position is kept too where the platform does not know it, so a
// profile shared with a desktop that has positions keeps its place. `prev_x`/`prev_y` are
// not touched.
void update_from_window(WindowState& entry, const WindowSnapshot& window, StateFlags selection);

// Records a move to (x, y): the old position becomes `prev_*`. A report of the position
// the entry already holds is no move and changes nothing (so a maximised window keeps the
// place it had before). Returns whether the entry changed.
bool record_move(WindowState& entry, std::int32_t x, std::int32_t y);

// The service's table with its locks: the table lock, and the restoring lock held while an
// entry is applied so that moves caused by the restore itself are not tracked (the move
// tracker only looks at a flag set under it, so a move reported from inside `apply` on the
// same thread is skipped rather than deadlocked). Every member is safe to call from any
// thread. The host gathers snapshots before calling
// in, so no window request is made under the table lock except inside `apply` of restore.
class WindowStateTable {
 public:
  explicit WindowStateTable(StateTable initial = {});

  // A window was created: applies its saved entry through `apply` (called with both locks
  // held) when there is one that differs from the default entry; otherwise stores an entry
  // captured from `window`. Returns whether `apply` was called.
  bool restore(std::string_view label, StateFlags selection, const WindowSnapshot& window,
               std::span<const Monitor> monitors,
               const std::function<void(const RestorePlan&)>& apply);

  // A tracked window reported a new outer position. Ignored without the position bit,
  // while a restore is running, while the window is minimised, and for unknown labels.
  void on_moved(std::string_view label, StateFlags selection, std::int32_t x, std::int32_t y,
                bool minimized);

  // A tracked window is asked to close: refresh its entry (the file is not written).
  void on_close_requested(std::string_view label, StateFlags selection,
                          const WindowSnapshot& window);

  // Refreshes the entries of the open windows that have one, then hands the whole table
  // (closed windows' entries included) as file text to `write`, under the table lock so
  // that saves from two threads cannot interleave. Returns what `write` returns.
  Result<void> save(std::span<const std::pair<std::string, WindowSnapshot>> open_windows,
                    StateFlags selection,
                    const std::function<Result<void>(std::string_view text)>& write);

  std::optional<WindowState> entry(std::string_view label) const;
  StateTable table() const;

 private:
  mutable std::mutex m_table_lock;
  std::mutex m_restoring_lock;
  std::atomic<bool> m_restoring{false};
  StateTable m_table;
};

}  // namespace velmora::window_state
