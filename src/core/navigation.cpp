/*
 * Decides, from parsed URLs and the Rules, what the web view may load and where: main and
 * sub-frame navigations, the title bar, new windows, downloads and permission requests, and when a
 * failed load falls back to the local offline page. Local pages are about: URLs or those on the
 * rules' local host; the application origin is the app URL's scheme and host, with ws and wss
 * counting as http and https. GestureLedger keeps the newest user input already spent, so that an
 * input used once is judged spent rather than fresh.
 */
#include "core/navigation.hpp"

#include <algorithm>
#include <array>

#include "core/form_urlencoded.hpp"

namespace velmora::navigation {

namespace {

std::string_view web_scheme(std::string_view scheme) {
  // Lets WebSocket URLs on the application's host match: wss matches an https application URL.
  if (scheme == "ws") return "http";
  if (scheme == "wss") return "https";
  return scheme;
}

bool is_allowed_in_main_frame(const url::Url& u, const Rules& rules) {
  return is_local_page(u, rules) || is_app_origin_url(u, rules);
}

// What an iframe of the application page may show besides the application and the local
// pages: any web site (video, maps, document embeds) and the documents a page makes itself
// (blob: and data: frames run in their own origin, never in ours). file:, view-source:,
// javascript: and custom schemes stay refused.
bool is_allowed_in_sub_frame(const url::Url& u, const Rules& rules) {
  constexpr std::array kSchemes{std::string_view("http"), std::string_view("https"), std::string_view("blob"),
                                std::string_view("data")};
  return is_allowed_in_main_frame(u, rules) || std::ranges::find(kSchemes, u.scheme) != kSchemes.end();
}

}  // namespace

bool is_local_page(const url::Url& u, const Rules& rules) {
  if (u.scheme == "about") return true;
  // Only the serialised host is compared; scheme and port play no part here.
  return u.host && url::serialize_host(*u.host) == rules.local_host;
}

bool is_app_origin_url(const url::Url& u, const Rules& rules) {
  if (!rules.app_url.host) return false;
  // An application URL without a host matches nothing.
  return is_app_origin_url(u, rules.app_url.scheme, url::serialize_host(*rules.app_url.host));
}

bool is_app_origin_url(const url::Url& u, std::string_view app_scheme, std::string_view app_host) {
  // Scheme (after the ws mapping) and host are compared; the port is not.
  if (app_host.empty() || !u.host || web_scheme(u.scheme) != app_scheme) return false;
  return url::serialize_host(*u.host) == app_host;
}

std::optional<std::string> external_target(const url::Url& u) {
  // Only http, https and mailto are ever opened outside the program.
  if (u.scheme != "http" && u.scheme != "https" && u.scheme != "mailto") return std::nullopt;
  return url::serialize(u);
}

Gesture GestureLedger::judge(std::optional<std::uint64_t> input) const {
  if (!input) return Gesture::none;
  // Example: with 7 spent, inputs 5 and 7 are spent and 8 is fresh; before any spend every input
  // is fresh.
  return m_spent && *input <= *m_spent ? Gesture::spent : Gesture::fresh;
}

void GestureLedger::spend(std::uint64_t input) {
  // The mark only moves forward; spending an older input leaves it where it is.
  if (!m_spent || input > *m_spent) m_spent = input;
}

NavigationVerdict content_navigation(const NavigationRequest& request, const Rules& rules) {
  const auto u = url::parse(request.url);
  // An address that does not parse gets the default verdict.
  if (!u) return {};
  if (is_local_page(*u, rules)) {
    // A page that could send the view to the shell's pages could make it say the
    // application stopped, or retry into an address of its choosing.
    if (u->scheme == "about" || request.initiator == Initiator::shell) return {.load = Load::allow};
    return {};
  }
  if (is_app_origin_url(*u, rules)) return {.load = Load::allow};
  auto target = external_target(*u);
  // A main frame never leaves the application: fresh or absent gestures hand an external scheme
  // out, a spent one does nothing, and a non-external scheme leaves target empty.
  if (request.frame == Frame::main) {
    if (request.gesture == Gesture::spent) return {};
    return {.load = Load::refuse, .open_external = std::move(target)};
  }
  // Non-application web sites and blob: or data: documents load inside their frame only.
  if (is_allowed_in_sub_frame(*u, rules)) return {.load = Load::sub_frame_only};
  if (!target) return {};
  // Only mailto reaches this switch, since http and https pass the sub-frame check above.
  switch (request.gesture) {
    case Gesture::fresh: return {.load = Load::refuse, .open_external = std::move(target)};
    case Gesture::spent: return {};
    case Gesture::none: return {.load = Load::sub_frame_only};
  }
  return {};
}

Load title_bar_navigation(std::string_view url_text, const Rules& rules) {
  const auto u = url::parse(url_text);
  // The title bar may show the local pages and nothing else.
  return u && is_local_page(*u, rules) ? Load::allow : Load::refuse;
}

bool is_download_path(std::string_view path) {
  return path == "/download" || path.starts_with("/files/") || path.starts_with("/backups/") ||
         path.starts_with("/desktop/");
}

NewWindowVerdict new_window(std::string_view url_text, Gesture gesture, const Rules& rules) {
  using Action = NewWindowVerdict::Action;
  const auto u = url::parse(url_text);
  if (!u) return {};
  if (!is_app_origin_url(*u, rules)) {
    auto target = external_target(*u);
    // Outside the application, a new window opens externally only for an external scheme with a
    // fresh gesture.
    if (!target || gesture != Gesture::fresh) return {};
    return {.action = Action::open_external, .target = std::move(*target)};
  }
  // Within the application a download path becomes a download; any other path is shown in the
  // view.
  if (is_download_path(url::serialize_path(*u))) {
    return {.action = Action::download, .target = url::serialize(*u)};
  }
  return {.action = Action::navigate, .target = url::serialize(*u)};
}

bool download_allowed(std::string_view referrer, Gesture gesture, const Rules& rules) {
  // A fresh gesture allows any download; otherwise the referrer must parse and be of the
  // application origin.
  if (gesture == Gesture::fresh) return true;
  const auto u = url::parse(referrer);
  return u && is_app_origin_url(*u, rules);
}

bool grant_permission(Permission permission, const std::optional<std::string>& current_url, const Rules& rules) {
  if (permission == Permission::other || !current_url) return false;
  const auto u = url::parse(*current_url);
  if (!u) return false;
  const url::Origin origin = url::origin(*u);
  // The full origin, port included, must equal rules.app_origin; opaque origins such as those of
  // data: URLs never match.
  return !origin.is_opaque() && origin.ascii_serialization() == rules.app_origin;
}

std::string offline_url(std::string_view local_origin, const url::Url& app_url) {
  // The application URL is carried form-encoded as the "url" query value of the offline page.
  return std::string(local_origin) + "/offline.html?" + url::serialize_form_urlencoded({{"url", url::serialize(app_url)}});
}

bool falls_back_offline(const Completion& completion, std::string_view current_url, std::string_view local_origin) {
  if (completion.success) return false;
  // A server answered, even with 404 or 503: the application's own error page stays.
  if (completion.http_status != 0) return false;
  if (completion.cancelled) return false;
  // An empty failed_url falls back to the current address; a failure under the local origin never
  // falls back, so a failing offline page does not redirect to itself.
  const std::string_view failed = completion.failed_url.empty() ? current_url : completion.failed_url;
  return !failed.starts_with(local_origin);
}

}  // namespace velmora::navigation
