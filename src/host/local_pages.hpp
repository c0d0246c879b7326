#pragma once
// The origin the host serves the embedded pages of static/ under. Its host is in the
// reserved .invalid domain, so it can never name a network server: rules that match the
// host in any scheme (https://app.invalid/) can then never mistake a real site for ours.

#include <string_view>

namespace velmora::host {

inline constexpr std::string_view kLocalPageScheme = "velmora";
inline constexpr std::string_view kLocalPageHost = "app.invalid";
// Scheme, "://" and host, without a trailing slash.
inline constexpr std::string_view kLocalPageOrigin = "velmora://app.invalid";

}  // namespace velmora::host
