/*
 * Builds the built-in permissions and the two set-up grants from the bridge's command table, and
 * decides each bridge call. AccessPolicy keeps the permission list it was constructed with and the
 * capabilities added later. add_capability refuses duplicate identifiers and unknown permission
 * names, and check relies on that. check serialises the caller URL once and asks covers about each
 * capability: a view label must match, then either the local page rule or a glob. It then merges
 * the allows and denies of every covering capability's permissions, and any deny outweighs every
 * allow.
 */
#include "core/access_policy.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/url.hpp"

namespace velmora::access {
namespace {

// Only underscores change and case is kept, so "set_in_call" becomes "set-in-call".
std::string kebab(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::ranges::find(list, item) != list.end();
}

// The allowing permissions of every command meant for `caller`, in the table's order.
std::vector<std::string> allowing(bridge::Caller caller) {
  std::vector<std::string> identifiers;
  for (const bridge::CommandRow& command : bridge::command_table()) {
    if (command.caller == caller) identifiers.push_back(permission_identifier(Verb::allow, command));
  }
  return identifiers;
}

}  // namespace

std::string permission_identifier(Verb verb, const bridge::CommandRow& command) {
  // A title-bar command named "minimize" gives "window:allow-minimize"; an application command
  // named "set_badge" gives "allow-set-badge".
  std::string identifier = command.caller == bridge::Caller::title_bar ? "window:" : "";
  identifier += verb == Verb::allow ? "allow-" : "deny-";
  identifier += kebab(command.name);
  return identifier;
}

std::vector<Permission> builtin_permissions() {
  std::vector<Permission> permissions;
  // All allow permissions come first, then all deny permissions, each group in the table's order.
  for (Verb verb : {Verb::allow, Verb::deny}) {
    for (const bridge::CommandRow& command : bridge::command_table()) {
      Permission permission{.identifier = permission_identifier(verb, command), .allows = {}, .denies = {}};
      (verb == Verb::allow ? permission.allows : permission.denies).emplace_back(command.name);
      permissions.push_back(std::move(permission));
    }
  }
  return permissions;
}

Capability app_origin_capability(std::string_view app_origin) {
  return {.identifier = "app-origin",
          .windows = {"main"},
          .views = {},
          .local_pages = true,
          .remote_patterns = {std::string(app_origin) + "/*"},
          .permissions = allowing(bridge::Caller::application)};
}

Capability titlebar_capability() {
  return {.identifier = "titlebar",
          .windows = {},
          .views = {"titlebar"},
          .local_pages = true,
          .remote_patterns = {},
          .permissions = allowing(bridge::Caller::title_bar)};
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last star: linear in practice, and never
  // exponential however many stars the pattern has.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // A star is recorded and skipped at once, so at first it matches the empty run.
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
  // A linear search; the first permission with that identifier wins.
  auto it = std::ranges::find(m_permissions, identifier, &Permission::identifier);
  return it == m_permissions.end() ? nullptr : &*it;
}

Result<void> AccessPolicy::add_capability(Capability capability) {
  if (std::ranges::find(m_capabilities, capability.identifier, &Capability::identifier) !=
      m_capabilities.end()) {
    return fail("capability `" + capability.identifier + "` is already added");
  }
  // Checking names here lets check dereference find_permission's result without a null test.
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
  // An empty local origin turns the local page rule off instead of letting every URL match it as a
  // prefix.
  if (m_local_origin.empty() || !url.starts_with(m_local_origin)) return false;
  // "velmora://app" must not also cover "velmora://app.example.com/...".
  std::string_view rest = url.substr(m_local_origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool AccessPolicy::covers(const Capability& capability, const CallerIdentity& caller, std::string_view href) const {
  // Either label matching is enough; a capability may list windows, views or both.
  bool view_matches =
      contains(capability.windows, caller.window_label) || contains(capability.views, caller.view_label);
  if (!view_matches) return false;
  // Our pages are only ever top-level documents of our views. A local page in a sub-frame
  // was embedded by some other page, which must not borrow its rights.
  if (capability.local_pages && caller.is_main_frame && is_local_page(href)) return true;
  // A caller that fails the local page rule can still be covered by a remote pattern.
  return std::ranges::any_of(capability.remote_patterns,
                             [&](const std::string& pattern) { return glob_match(pattern, href); });
}

Result<void> AccessPolicy::check(const CallerIdentity& caller, std::string_view command) const {
  // Patterns are written against serialised URLs; a caller URL that does not parse
  // matches nothing.
  std::optional<url::Url> parsed = url::parse(caller.url);
  // The empty href is never matched, because the loop skips every capability when parsing failed.
  const std::string href = parsed ? url::serialize(*parsed) : std::string();
  bool allowed = false;
  bool denied = false;
  // The loop does not stop at the first allow, because a deny from any later covering capability
  // must still win.
  for (const Capability& capability : m_capabilities) {
    if (!parsed || !covers(capability, caller, href)) continue;
    for (const std::string& identifier : capability.permissions) {
      const Permission* permission = find_permission(identifier);
      // This is never null, because add_capability refused unknown names and the permission list
      // does not change after construction.
      denied = denied || contains(permission->denies, command);
      allowed = allowed || contains(permission->allows, command);
    }
  }
  // No covering capability, no allowing permission and an explicit deny all give the same error.
  if (!allowed || denied) return fail("command `" + std::string(command) + "` is not allowed");
  return {};
}

}  // namespace velmora::access
