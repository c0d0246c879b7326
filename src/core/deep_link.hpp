#pragma once
// Links of the program's own scheme, "velmora:", as other programs hand them to it (a
// click in a mail or a browser, or `velmora velmora://room/42`): each names a page of the
// application, never any other site.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/url.hpp"

namespace velmora::deep_link {

inline constexpr std::string_view kScheme = "velmora";

// Whether `arg` is a link of the scheme (its name in any case, then ":"); such an argument
// is a link to follow, never an option.
bool is_link(std::string_view arg);

// The first argument that is a link, if any.
std::optional<std::string_view> find_link(std::span<const std::string> args);

// The application page `link` names: the application's origin (from `app_url`) with the
// link's path, query and fragment ("velmora://room/42?x=1" → "<origin>/room/42?x=1";
// "velmora:room/42" is the same). nullopt, so that nothing is followed, for a link that is
// not of the scheme or that could mean anything but a page of the origin: a backslash, a
// space or control character anywhere; in the path an "@", an encoded slash, backslash or
// dot, or a "." or ".." segment; a leading slash after the "//"; more than kMaxLength
// bytes; or any result that is not on the application's origin.
inline constexpr std::size_t kMaxLength = 4096;
std::optional<std::string> target(std::string_view link, const url::Url& app_url);

}  // namespace velmora::deep_link
