#include "core/access_policy.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/url.hpp"

namespace velmora::access {
namespace {

std::string kebab(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

Permission single_command(std::string identifier, std::string_view verb, std::string_view command) {
  Permission permission{.identifier = std::move(identifier), .allows = {}, .denies = {}};
  (verb == "allow" ? permission.allows : permission.denies).emplace_back(command);
  return permission;
}

}  // namespace

std::string shell_permission(std::string_view verb, std::string_view command) {
  return std::string(verb) + "-" + kebab(command);
}

std::string window_permission(std::string_view verb, std::string_view command) {
  return "window:" + shell_permission(verb, command);
}

std::vector<Permission> builtin_permissions() {
  std::vector<Permission> permissions;
  for (std::string_view verb : {"allow", "deny"}) {
    for (std::string_view command : kBridgeCommands) {
      permissions.push_back(single_command(shell_permission(verb, command), verb, command));
    }
    for (std::string_view command : kWindowCommands) {
      permissions.push_back(single_command(window_permission(verb, command), verb, command));
    }
  }
  return permissions;
}

Capability app_origin_capability(std::string_view app_origin) {
  Capability capability{.identifier = "app-origin",
                        .windows = {"main"},
                        .views = {},
                        .local_pages = true,
                        .remote_patterns = {std::string(app_origin) + "/*"},
                        .permissions = {}};
  for (std::string_view command : {"show_window", "set_badge", "set_in_call", "set_theme",
                                   "get_autostart", "set_autostart"}) {
    capability.permissions.push_back(shell_permission("allow", command));
  }
  return capability;
}

Capability titlebar_capability() {
  Capability capability{.identifier = "titlebar",
                        .windows = {},
                        .views = {"titlebar"},
                        .local_pages = true,
                        .remote_patterns = {},
                        .permissions = {}};
  for (std::string_view command : kWindowCommands) {
    capability.permissions.push_back(window_permission("allow", command));
  }
  return capability;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last star: linear in practice, and never
  // exponential however many stars the pattern has.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

AccessPolicy::AccessPolicy(std::string local_origin, std::vector<Permission> permissions)
    : m_local_origin(std::move(local_origin)), m_permissions(std::move(permissions)) {}

const Permission* AccessPolicy::find_permission(std::string_view identifier) const {
  auto it = std::ranges::find(m_permissions, identifier, &Permission::identifier);
  return it == m_permissions.end() ? nullptr : &*it;
}

Result<void> AccessPolicy::add_capability(Capability capability) {
  if (std::ranges::find(m_capabilities, capability.identifier, &Capability::identifier) !=
      m_capabilities.end()) {
    return fail("capability `" + capability.identifier + "` is already added");
  }
  for (const std::string& identifier : capability.permissions) {
    if (find_permission(identifier) == nullptr) {
      return fail("capability `" + capability.identifier + "` names unknown permission `" +
                  identifier + "`");
    }
  }
  m_capabilities.push_back(std::move(capability));
  return {};
}

bool AccessPolicy::is_local_page(std::string_view url) const {
  if (m_local_origin.empty() || !url.starts_with(m_local_origin)) return false;
  // "velmora://app" must not also cover "velmora://app.example.com/...".
  std::string_view rest = url.substr(m_local_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool AccessPolicy::covers(const Capability& capability, const CallerIdentity& caller, std::string_view href) const {
  bool view_matches =
      contains(capability.windows, caller.window_label) || contains(capability.views, caller.view_label);
  if (!view_matches) return false;
  // Our pages are only ever top-level documents of our views. A local page in a sub-frame
  // was embedded by some other page, which must not borrow its rights.
  if (capability.local_pages && caller.is_main_frame && is_local_page(href)) return true;
  return std::ranges::any_of(capability.remote_patterns,
                             [&](const std::string& pattern) { return glob_match(pattern, href); });
}

Result<void> AccessPolicy::check(const CallerIdentity& caller, std::string_view command) const {
  // Patterns are written against serialised URLs; a caller URL that does not parse
  // matches nothing.
  std::optional<url::Url> parsed = url::parse(caller.url);
  const std::string href = parsed ? url::serialize(*parsed) : std::string();
  bool allowed = false;
  bool denied = false;
  for (const Capability& capability : m_capabilities) {
    if (!parsed || !covers(capability, caller, href)) continue;
    for (const std::string& identifier : capability.permissions) {
      const Permission* permission = find_permission(identifier);
      denied = denied || contains(permission->denies, command);
      allowed = allowed || contains(permission->allows, command);
    }
  }
  if (!allowed || denied) return fail("command `" + std::string(command) + "` is not allowed");
  return {};
}

}  // namespace velmora::access
