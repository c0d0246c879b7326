/*
 * Recovers the content view after a crash: ReloadBudget allows a fixed number of reloads in a
 * sliding period, reload_target chooses the URL to reload, and the stopped page carries that URL
 * in its query so that retry_target can read it back.
 */
#include "core/crash_recovery.hpp"

#include <algorithm>

#include "core/form_urlencoded.hpp"
#include "core/url.hpp"

namespace velmora::crash_recovery {

namespace {
constexpr std::string_view kStoppedPagePath = "/offline.html?reason=stopped";
}  // namespace

Verdict ReloadBudget::on_crash(Clock::time_point now) {
  // A reload older than the period no longer counts; one "in the future" (the clock
  // stepped back) is dropped too, so a wrong clock can only allow a reload early.
  std::erase_if(m_reloads, [&](Clock::time_point at) { return at > now || now - at >= m_limits.period; });
  // A negative limit counts as zero. With 3 reloads per 60 s already made at 0, 10 and 20 s, a
  // crash at 30 s gets no reload and waits 0 + 60 − 30 = 30 s.
  if (std::cmp_less(m_reloads.size(), std::max(m_limits.reloads, 0))) {
    m_reloads.push_back(now);
    return {.reload_now = true, .wait = {}};
  }
  // With no reloads allowed, nothing is ever recorded, so the wait is a whole period.
  if (m_reloads.empty()) return {.reload_now = false, .wait = m_limits.period};
  return {.reload_now = false, .wait = m_reloads.front() + m_limits.period - now};
}

std::string reload_target(const std::optional<std::string>& current_url, const navigation::Rules& rules) {
  if (current_url) {
    if (const auto u = url::parse(*current_url)) {
      const url::Origin origin = url::origin(*u);
      // Only a URL with the application's origin is reloaded as it is; an opaque origin, another
      // site, an unparsable URL or no URL falls back to app_url.
      if (!origin.is_opaque() && origin.ascii_serialization() == rules.app_origin) return url::serialize(*u);
    }
  }
  return url::serialize(rules.app_url);
}

std::string stopped_page_url(std::string_view local_origin, std::string_view target) {
  // The target is form-encoded as the url parameter, after the fixed reason.
  return std::string(local_origin) + std::string(kStoppedPagePath) + "&" +
         url::serialize_form_urlencoded({{"url", std::string(target)}});
}

bool is_stopped_page(std::string_view current_url, std::string_view local_origin) {
  // A prefix comparison on the raw text, without parsing.
  return current_url.starts_with(local_origin) &&
         current_url.substr(local_origin.size()).starts_with(kStoppedPagePath);
}

std::string retry_target(std::string_view current_url, std::string_view local_origin, const navigation::Rules& rules) {
  std::optional<std::string> target;
  if (current_url.starts_with(local_origin)) {
    if (const auto u = url::parse(current_url); u && u->query) {
      // The first "url" parameter wins; reload_target still checks it, so a target from another
      // origin falls back to app_url.
      for (auto& [name, value] : url::parse_form_urlencoded(*u->query)) {
        if (name == "url") {
          target = std::move(value);
          break;
        }
      }
    }
  }
  return reload_target(target, rules);
}

}  // namespace velmora::crash_recovery
