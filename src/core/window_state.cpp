/*
 * Converts the window-state table to and from its JSON file text and makes the restore, capture
 * and refresh decisions on plain values, which WindowStateTable then runs under its locks. The
 * kFields list drives both field_text and read_field, so the file order is defined once. restore
 * either applies a plan built by plan_restore or stores an entry from capture. on_moved feeds
 * record_move, which shifts the old x/y into prev_*. on_close_requested and save refresh entries
 * through update_from_window, and save writes the whole table while still holding the table lock.
 */
#include "core/window_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace velmora::window_state {
namespace {

// An entry's fields in the file's order; the writer and the reader both walk this list.
using FieldMember = std::variant<std::uint32_t WindowState::*, std::int32_t WindowState::*,
                                 bool WindowState::*>;
// The variant alternative held in `member` picks both the JSON reader used for the field and its
// text form.
struct Field {
  std::string_view name;
  FieldMember member;
};
// A field added to WindowState needs an entry here and a larger array count. A new member type
// also needs a FieldMember alternative and a branch in read_field.
const std::array<Field, 10> kFields{{
    {"width", &WindowState::width},
    {"height", &WindowState::height},
    {"x", &WindowState::x},
    {"y", &WindowState::y},
    {"prev_x", &WindowState::prev_x},
    {"prev_y", &WindowState::prev_y},
    {"maximized", &WindowState::maximized},
    {"visible", &WindowState::visible},
    {"decorated", &WindowState::decorated},
    {"fullscreen", &WindowState::fullscreen},
}};

// Any member type other than bool or uint32 falls through to the int32 reader. A failing require_*
// result is passed back through TRY, so the first missing or mistyped field ends the read.
Result<void> read_field(const json::Value& object, const Field& field, WindowState& entry) {
  return std::visit(
      [&](auto member) -> Result<void> {
        using Value = std::remove_reference_t<decltype(entry.*member)>;
        if constexpr (std::is_same_v<Value, bool>) {
          entry.*member = TRY(json::require_bool(object, field.name));
        } else if constexpr (std::is_same_v<Value, std::uint32_t>) {
          entry.*member = TRY(json::require_u32(object, field.name));
        } else {
          entry.*member = TRY(json::require_i32(object, field.name));
        }
        return {};
      },
      field.member);
}

std::string field_text(const WindowState& entry, const Field& field) {
  return std::visit(
      [&](auto member) -> std::string {
        const auto value = entry.*member;
        // `value` is declared `const auto`, so the bool test must name `const bool`. Without the
        // const, bools would reach std::to_string and be written as "1" or "0", which the strict
        // bool reader does not accept.
        if constexpr (std::is_same_v<decltype(value), const bool>) return value ? "true" : "false";
        else return std::to_string(value);
      },
      field.member);
}

Result<WindowState> parse_entry(const json::Value& object, std::string_view label) {
  // `label` is used only in this message.
  if (!object.is_object()) return fail("the entry `" + std::string(label) + "` is not an object");
  WindowState entry;
  // Read in the written order so that the first fault named is the first in the file.
  for (const Field& field : kFields) TRY(read_field(object, field, entry));
  return entry;
}

// mx ≤ cx < mx + mw and my ≤ cy < my + mh, in 64 bits so that no edge overflows.
bool contains(const Monitor& monitor, std::int64_t cx, std::int64_t cy) {
  // The intervals are half-open. On a monitor at x 0 with width 1920, cx 1919 is on it and cx 1920
  // is not.
  return monitor.x <= cx && cx < std::int64_t{monitor.x} + monitor.width && monitor.y <= cy &&
         cy < std::int64_t{monitor.y} + monitor.height;
}

bool any_corner_on(const Monitor& monitor, Point origin, Size size) {
  const std::int64_t left = origin.x;
  const std::int64_t top = origin.y;
  // right and bottom lie one past the rectangle. A window at (1900, 0) sized 100×50 gives right =
  // 2000; its left-top corner still lies on a 1920-wide monitor at x 0.
  const std::int64_t right = left + size.width;
  const std::int64_t bottom = top + size.height;
  return contains(monitor, left, top) || contains(monitor, right, top) ||
         contains(monitor, left, bottom) || contains(monitor, right, bottom);
}

}  // namespace

std::string to_file_text(const StateTable& table) {
  // The empty table is written as "{}" rather than as an object with empty lines inside.
  if (table.empty()) return "{}";
  std::string text = "{\n";
  bool first = true;
  for (const auto& [label, entry] : table) {
    if (!first) text += ",\n";
    first = false;
    // Labels are ours, but a stray invalid byte must not make the file unwritable.
    text += "  " + *json::string_literal(utf8::decode_with_replacement(label)) + ": {\n";
    for (const Field& field : kFields) {
      text += "    \"" + std::string(field.name) + "\": " + field_text(entry, field);
      // Comparing addresses finds the last field, which is the only one written without a trailing
      // comma.
      text += &field == &kFields.back() ? "\n" : ",\n";
    }
    text += "  }";
  }
  text += "\n}";
  return text;
}

Result<StateTable> parse_file_text(std::string_view text) {
  auto document = TRY(json::parse_strict(text));
  if (!document.is_object()) return fail("the window-state file is not a JSON object");
  StateTable table;
  for (const auto& [label, value] : document.items()) {
    auto entry = parse_entry(value, label);
    // The first bad entry fails the whole text, and no partial table is returned. The error gains
    // the window's label as context.
    if (!entry) return fail(std::move(entry.error()).with_context("window `" + label + "`"));
    table.emplace(label, *entry);
  }
  return table;
}

// Restore one window with a selection. The steps run in this order, and the host makes
// the requests in the same order, stopping at the first that fails.
RestorePlan plan_restore(const WindowState& entry, StateFlags selection,
                         std::span<const Monitor> monitors) {
  RestorePlan plan;
  // Decorations.
  if (selection & kDecorations) plan.decorated = entry.decorated;
  // Position. A maximised window's own position is the maximised frame's; where it
  //    goes back to on un-maximising is the position before the maximise.
  if (selection & kPosition) {
    // Example: a window maximised after sitting at (100, 80) has prev = (100, 80). The plan uses
    // (100, 80) rather than the maximised frame's origin.
    const Point candidate = entry.maximized ? Point{entry.prev_x, entry.prev_y}
                                            : Point{entry.x, entry.y};
    const Size size{entry.width, entry.height};
    // The first monitor holding any corner decides; a rectangle on no monitor (a screen
    // since disconnected) is left to the system to place.
    for (const Monitor& monitor : monitors) {
      // With an empty monitor list, or a rectangle on none of the monitors, outer_position stays
      // empty and the position is not requested.
      if (any_corner_on(monitor, candidate, size)) {
        plan.outer_position = candidate;
        break;
      }
    }
  }
  // Then size, maximised, full screen (either way), and visible: show and focus.
  if (selection & kSize) plan.inner_size = Size{entry.width, entry.height};
  // `maximize` is a plain bool, so "not selected" and "saved as not maximised" both give false.
  if (selection & kMaximized) plan.maximize = entry.maximized;
  if (selection & kFullscreen) plan.fullscreen = entry.fullscreen;
  if (selection & kVisible) plan.show_and_focus = entry.visible;
  return plan;
}

Size first_start_size(Size wanted, Size work_area, Size minimum) {
  // A zero dimension returns `wanted` as given, without applying `minimum`.
  if (wanted.width == 0 || wanted.height == 0 || work_area.width == 0 || work_area.height == 0) return wanted;
  const double width = wanted.width;
  const double height = wanted.height;
  // Example: wanted 1600×1200, work area 1920×1080. The candidates are 1, 1.2, 0.9 and
  // sqrt(0.75·1920·1080 / (1600·1200)) = sqrt(0.81) = 0.9. The scale is 0.9, giving 1440×1080.
  const double scale =
      std::min({1.0, work_area.width / width, work_area.height / height,
                std::sqrt(kFirstStartShare * work_area.width * work_area.height / (width * height))});
  // The minimum is applied after scaling, so the result can exceed the work area or the share.
  return {std::max(static_cast<std::uint32_t>(std::floor(width * scale)), minimum.width),
          std::max(static_cast<std::uint32_t>(std::floor(height * scale)), minimum.height)};
}

WindowState capture(const WindowSnapshot& window, StateFlags selection) {
  // Unselected properties, and prev_x/prev_y, keep the default entry's values.
  WindowState entry = kDefaultEntry;
  if (selection & kSize) {
    entry.width = window.inner_width;
    entry.height = window.inner_height;
  }
  if ((selection & kPosition) && window.position_known) {
    entry.x = window.outer_x;
    entry.y = window.outer_y;
  }
  if (selection & kMaximized) entry.maximized = window.maximized;
  if (selection & kVisible) entry.visible = window.visible;
  if (selection & kDecorations) entry.decorated = window.decorated;
  if (selection & kFullscreen) entry.fullscreen = window.fullscreen;
  return entry;
}

void update_from_window(WindowState& entry, const WindowSnapshot& window, StateFlags selection) {
  if (selection & kMaximized) entry.maximized = window.maximized;
  if (selection & kFullscreen) entry.fullscreen = window.fullscreen;
  if (selection & kDecorations) entry.decorated = window.decorated;
  if (selection & kVisible) entry.visible = window.visible;
  // Both size and position are refreshed only from a window that is neither maximised nor
  // minimised.
  const bool normal = !window.maximized && !window.minimized;
  if ((selection & kSize) && normal && window.inner_width != 0 && window.inner_height != 0) {
    entry.width = window.inner_width;
    entry.height = window.inner_height;
  }
  if ((selection & kPosition) && normal && window.position_known) {
    entry.x = window.outer_x;
    entry.y = window.outer_y;
  }
}

bool record_move(WindowState& entry, std::int32_t x, std::int32_t y) {
  // A report of the position already held leaves prev_* alone, so a repeated report cannot
  // overwrite the pre-maximise position.
  if (entry.x == x && entry.y == y) return false;
  entry.prev_x = entry.x;
  entry.prev_y = entry.y;
  entry.x = x;
  entry.y = y;
  return true;
}

WindowStateTable::WindowStateTable(StateTable initial) : m_table(std::move(initial)) {}

bool WindowStateTable::restore(std::string_view label, StateFlags selection,
                               const WindowSnapshot& window, std::span<const Monitor> monitors,
                               const std::function<void(const RestorePlan&)>& apply) {
  // Restoring lock first, then the table lock: the same order everywhere.
  std::scoped_lock restoring(m_restoring_lock);
  // Holding both locks during `apply` keeps a second restore and any table access waiting until
  // the plan is applied.
  std::scoped_lock table(m_table_lock);
  auto found = m_table.find(label);
  // An entry equal to kDefaultEntry counts as no entry, and the capture below replaces it.
  if (found != m_table.end() && found->second != kDefaultEntry) {
    // on_moved reads this flag without taking the restoring lock, so moves reported while `apply`
    // runs are dropped instead of blocking.
    m_restoring = true;
    apply(plan_restore(found->second, selection, monitors));
    m_restoring = false;
    return true;
  }
  // insert_or_assign also overwrites an existing default entry under the same label.
  m_table.insert_or_assign(std::string(label), capture(window, selection));
  return false;
}

void WindowStateTable::on_moved(std::string_view label, StateFlags selection, std::int32_t x,
                                std::int32_t y, bool minimized) {
  // Never wait for a restore: a move that arrives during one was caused by it.
  if (!(selection & kPosition) || minimized || m_restoring) return;
  // Only the table lock is taken here, and only after the early return, so a skipped move never
  // waits on a lock.
  std::scoped_lock table(m_table_lock);
  auto found = m_table.find(label);
  if (found != m_table.end()) record_move(found->second, x, y);
}

void WindowStateTable::on_close_requested(std::string_view label, StateFlags selection,
                                          const WindowSnapshot& window) {
  std::scoped_lock table(m_table_lock);
  auto found = m_table.find(label);
  if (found != m_table.end()) update_from_window(found->second, window, selection);
}

Result<void> WindowStateTable::save(
    std::span<const std::pair<std::string, WindowSnapshot>> open_windows, StateFlags selection,
    const std::function<Result<void>(std::string_view text)>& write) {
  // The lock is held through `write`, so the text written matches the table as refreshed, and a
  // second save waits.
  std::scoped_lock table(m_table_lock);
  for (const auto& [label, window] : open_windows) {
    auto found = m_table.find(label);
    if (found != m_table.end()) update_from_window(found->second, window, selection);
  }
  return write(to_file_text(m_table));
}

std::optional<WindowState> WindowStateTable::entry(std::string_view label) const {
  std::scoped_lock table(m_table_lock);
  auto found = m_table.find(label);
  if (found == m_table.end()) return std::nullopt;
  // The entry is returned by value, so the caller's copy does not change when the table does.
  return found->second;
}

StateTable WindowStateTable::table() const {
  std::scoped_lock table(m_table_lock);
  // The whole map is copied under the lock.
  return m_table;
}

}  // namespace velmora::window_state
