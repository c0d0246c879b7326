#pragma once
// The access policy: which page, in which view and at which address, may call which
// bridge command. Nothing is granted by default; capabilities added at set-up grant
// permissions, and every call is checked against them before any command runs.
//
// Commands form one flat name space, the bridge's command table (core/bridge_commands.hpp):
// the application's commands (`set_badge`, ...) and the window service's (`minimize`, ...).

#include <string>
#include <string_view>
#include <vector>

#include "core/bridge_commands.hpp"
#include "core/error.hpp"

namespace velmora::access {

// Who is calling, as the host observed it (never as the page describes itself).
struct CallerIdentity {
  std::string window_label;  // the window that holds the calling view
  std::string view_label;    // the calling view
  std::string url;           // URL of the calling frame's document
  bool is_main_frame = false;
};

// A permission allows or denies a set of commands.
struct Permission {
  std::string identifier;
  std::vector<std::string> allows;
  std::vector<std::string> denies;
};

// A grant: which callers it covers and what it grants them.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;          // window labels (every view inside is covered)
  std::vector<std::string> views;            // view labels
  bool local_pages = false;                  // covers the shell's own local pages
  std::vector<std::string> remote_patterns;  // URL globs; `*` stands for any text
  std::vector<std::string> permissions;      // permission identifiers, in order
};

enum class Verb { allow, deny };

// The identifier of the permission that allows or denies one command of the bridge's table:
// "allow-"/"deny-" plus the name in kebab-case (`allow-set-in-call`), for the window
// service's commands in its own name space (`window:allow-minimize`).
std::string permission_identifier(Verb verb, const bridge::CommandRow& command);

// The built-in permission list: an allow and a deny permission for each command of the
// bridge's table, each naming exactly that one command.
std::vector<Permission> builtin_permissions();

// The two grants added at set-up, each allowing every command of the table meant for its
// caller. `app_origin` is the serialised application origin ("https://chat.example.com");
// its pattern is that origin followed by "/*".
Capability app_origin_capability(std::string_view app_origin);
Capability titlebar_capability();

// "*" matches any run of characters (also none); everything else matches itself. The
// whole text must match.
bool glob_match(std::string_view pattern, std::string_view text);

class AccessPolicy {
 public:
  // `local_origin` is the origin the shell serves its own pages under
  // ("velmora://app"): a document at that origin counts as a local page.
  AccessPolicy(std::string local_origin, std::vector<Permission> permissions);

  // Fails, changing nothing, when the capability names a permission that does not exist
  // or reuses the identifier of one already added.
  Result<void> add_capability(Capability capability);

  // Ok when at least one capability covers the caller and allows the command and none
  // that covers it denies it. Otherwise the error "command `<name>` is not allowed".
  Result<void> check(const CallerIdentity& caller, std::string_view command) const;

  // True for a serialised URL of a document served from the local page origin.
  bool is_local_page(std::string_view url) const;

 private:
  bool covers(const Capability& capability, const CallerIdentity& caller, std::string_view href) const;
  const Permission* find_permission(std::string_view identifier) const;

  std::string m_local_origin;
  std::vector<Permission> m_permissions;
  std::vector<Capability> m_capabilities;
};

}  // namespace velmora::access
