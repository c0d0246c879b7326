/*
 * Reads and writes the settings file and moves the zoom between steps. parse keeps a member's
 * value only when its name is known and its type fits, and for zoom its range too; any other case
 * leaves the default from Settings and adds a line to problems. serialize writes all four members
 * in a fixed order, and zoom_in and zoom_out walk kZoomSteps with the margin parse also uses.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "core/json.hpp"

namespace velmora::settings {

namespace {

// Steps are compared with a margin: a level read back from the file as text may differ
// from the step in its last bits.
constexpr double kEpsilon = 1e-6;

constexpr std::string_view kZoom = "zoom";
constexpr std::string_view kMute = "muteNotifications";
constexpr std::string_view kAcceleration = "hardwareAcceleration";
constexpr std::string_view kSpellChecking = "spellChecking";

// Leaves `out` untouched on a wrong type, so the default already in Settings stays.
void read_bool(const json::Value& value, std::string_view name, bool& out, std::vector<std::string>& problems) {
  if (!value.is_boolean()) {
    problems.push_back("`" + std::string(name) + "` is not true or false: default used");
    return;
  }
  out = value.get<bool>();
}

}  // namespace

double zoom_in(double level) {
  // Takes the first step clearly above the level: 1.2 gives 1.25, and 1.25 itself gives 1.5
  // because the margin keeps it from matching itself.
  for (double step : kZoomSteps) {
    if (step > level + kEpsilon) return step;
  }
  return kMaxZoom;
}

double zoom_out(double level) {
  // Mirrors zoom_in from the top: 0.7 gives 0.67, while 0.5 or less finds no step below and falls
  // through to kMinZoom.
  for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
    if (*step < level - kEpsilon) return *step;
  }
  return kMinZoom;
}

Parsed parse(std::string_view text) {
  Parsed parsed;
  // Text of only blanks counts as no file: the defaults, with an empty problem list.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return parsed;
  auto document = json::parse_strict(text);
  if (!document) {
    parsed.problems.push_back("not JSON (" + document.error().message + "): defaults used");
    return parsed;
  }
  if (!document->is_object()) {
    parsed.problems.push_back("not a JSON object: defaults used");
    return parsed;
  }
  for (const auto& [name, value] : document->items()) {
    if (name == kZoom) {
      if (!value.is_number() || !std::isfinite(value.get<double>())) {
        parsed.problems.push_back("`zoom` is not a number: default used");
      } else if (const double zoom = value.get<double>(); zoom < kMinZoom - kEpsilon || zoom > kMaxZoom + kEpsilon) {
        parsed.problems.push_back("`zoom` is out of range (0.5 to 3): default used");
      } else {
        // The range check allows the margin and then clamps, so a read-back 3.0000001 is stored as
        // exactly 3 while 3.1 is refused.
        parsed.settings.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
      }
    } else if (name == kMute) {
      read_bool(value, name, parsed.settings.mute_notifications, parsed.problems);
    } else if (name == kAcceleration) {
      read_bool(value, name, parsed.settings.hardware_acceleration, parsed.problems);
    } else if (name == kSpellChecking) {
      read_bool(value, name, parsed.settings.spell_checking, parsed.problems);
    } else {
      parsed.problems.push_back("unknown setting `" + name + "` ignored");
    }
  }
  return parsed;
}

std::string serialize(const Settings& settings) {
  // Two decimals hold every step exactly as a person would write it; to_chars, unlike
  // printf, ignores the locale (a decimal comma is not JSON).
  char zoom[32];
  // One byte is held back for the terminator written next; with two fixed decimals, 0.67 stays
  // 0.67 and 1 becomes 1.00.
  const auto written = std::to_chars(zoom, zoom + sizeof zoom - 1, settings.zoom, std::chars_format::fixed, 2);
  *written.ptr = '\0';
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  return std::string("{\n") + "  \"zoom\": " + zoom + ",\n" + "  \"muteNotifications\": " +
         flag(settings.mute_notifications) + ",\n" + "  \"hardwareAcceleration\": " +
         flag(settings.hardware_acceleration) + ",\n" + "  \"spellChecking\": " + flag(settings.spell_checking) +
         "\n}\n";
}

}  // namespace velmora::settings
