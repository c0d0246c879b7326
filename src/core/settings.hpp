#pragma once
// The user's settings file: what the user chose in the program and expects to find again
// at the next start. A JSON object, each member optional:
//
//   {"zoom": 1.25, "muteNotifications": false, "hardwareAcceleration": true, "spellChecking": true}
//
// Reading never fails: text that is not a JSON object, an unknown member or a value of the
// wrong type or out of range falls back to the default for what it affects, and each such
// fallback is reported as a problem for the log.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::settings {

// Zoom levels of the content view, as factors: the steps Ctrl+= and Ctrl+- go through.
inline constexpr std::array<double, 13> kZoomSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                   1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
inline constexpr double kDefaultZoom = 1.0;
inline constexpr double kMinZoom = kZoomSteps.front();
inline constexpr double kMaxZoom = kZoomSteps.back();

// The next step above `level` (the largest step stays); a level between two steps goes to
// the upper one.
double zoom_in(double level);
// The next step below `level` (the smallest step stays).
double zoom_out(double level);

struct Settings {
  double zoom = kDefaultZoom;
  bool mute_notifications = false;
  bool hardware_acceleration = true;
  bool spell_checking = true;
  friend bool operator==(const Settings&, const Settings&) = default;
};

struct Parsed {
  Settings settings;
  // One line per fallback ("`zoom` is out of range (0.5 to 3): default used"); empty when
  // the text was read as it is.
  std::vector<std::string> problems;
};

// Reads the file's text. Empty text (no file yet) gives the defaults without a problem.
Parsed parse(std::string_view text);

// The file's text for `settings`: every member, one per line, ending in a line break.
std::string serialize(const Settings& settings);

}  // namespace velmora::settings
