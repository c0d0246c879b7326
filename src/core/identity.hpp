#pragma once
// The program's identity: one place for every name and number that says who we are.

#include <string_view>

namespace velmora::identity {

inline constexpr std::string_view kProductName = "Velmora";
inline constexpr std::string_view kWindowTitle = "Velmora";
// The project's version, or the one given with -DVELMORA_VERSION at configure time.
extern const std::string_view kVersion;
// Names the per-user configuration/data directory and the single-instance objects.
inline constexpr std::string_view kIdentifier = "com.velmora.desktop";
// "VelmoraDesktop/" followed by the version.
extern const std::string_view kUserAgentToken;
inline constexpr std::string_view kLaunchAtLoginName = "Velmora";

// Labels. Window labels and view labels are separate name spaces.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kTitleBarViewLabel = "titlebar";
inline constexpr std::string_view kContentViewLabel = "main";
inline constexpr std::string_view kTrayIconId = "main";

// Height of the title bar view in logical pixels.
inline constexpr double kTitleBarHeight = 32.0;

}  // namespace velmora::identity
