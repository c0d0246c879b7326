// Launch at login over an in-memory store: the answer of is_enabled, where enable and
// disable write, the validation messages, the first-run default, and the Exec command line.
#include "core/autostart.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/temp_dir.hpp"

namespace velmora::autostart {
namespace {

using namespace std::string_literals;

// Each scope holds an entry or not, an approval, and may fail any operation.
class FakeStore final : public EntryStore {
 public:
  // Per-scope fake state; the defaults (no entry, approved, no failures) make a bare `.has = true`
  // read as switched on.
  struct ScopeState {
    bool has = false;
    bool approved = true;
    std::string command_line{};
    // When one of these is set, the matching operation returns an Error of that kind before
    // touching any field, so a failed write or delete leaves the scope exactly as it was.
    std::optional<ErrorKind> fail_has{}, fail_approved{}, fail_write{}, fail_delete{}, fail_switch_off{};
    bool switch_off_ignored = false;  // answers success and changes nothing
  };

  // The call is logged before the failure check, so `calls` records attempted operations as well
  // as successful ones.
  Result<bool> has_entry(Scope scope) override {
    log("has", scope);
    if (auto error = failure(at(scope).fail_has)) return std::unexpected(*error);
    return at(scope).has;
  }
  Result<bool> is_approved(Scope scope) override {
    log("approved", scope);
    if (auto error = failure(at(scope).fail_approved)) return std::unexpected(*error);
    return at(scope).approved;
  }
  // A write also restores the approval, so enabling again undoes an earlier switch-off in the same
  // scope.
  Result<void> write_entry(Scope scope, std::string_view command_line) override {
    log("write", scope);
    if (auto error = failure(at(scope).fail_write)) return std::unexpected(*error);
    at(scope).has = true;
    at(scope).approved = true;
    at(scope).command_line = command_line;
    return {};
  }
  // Deleting leaves `approved` untouched, so an approval can outlive its entry; the
  // ApprovalWithoutEntry row relies on that.
  Result<void> delete_entry(Scope scope) override {
    log("delete", scope);
    if (auto error = failure(at(scope).fail_delete)) return std::unexpected(*error);
    at(scope).has = false;
    at(scope).command_line.clear();
    return {};
  }
  // Only the approval changes; the entry and its command line stay, as when a scope may not be
  // removed but may be switched off.
  Result<void> switch_off(Scope scope) override {
    log("switch off", scope);
    if (auto error = failure(at(scope).fail_switch_off)) return std::unexpected(*error);
    if (!at(scope).switch_off_ignored) at(scope).approved = false;
    return {};
  }

  // Public so each test can seed the two scopes and inspect them afterwards.
  ScopeState machine, user;
  // Entries read "<operation> <scope>" in call order; tests compare whole sequences, so the order
  // in which the code under test reads the store is part of what is checked.
  std::vector<std::string> calls;

 private:
  // Any scope other than machine maps to the user state.
  ScopeState& at(Scope scope) { return scope == Scope::machine ? machine : user; }
  void log(const char* what, Scope scope) {
    calls.push_back(std::string(what) + (scope == Scope::machine ? " machine" : " user"));
  }
  // Only the kind matters to the code under test; the message merely tells denied from other
  // failures in test output.
  static std::optional<Error> failure(std::optional<ErrorKind> kind) {
    if (!kind) return std::nullopt;
    return Error{.message = *kind == ErrorKind::access_denied ? "denied" : "broken", .kind = *kind};
  }
};

// access_denied is the one kind that lets enable fall back to the user scope and lets disable
// switch off instead of removing.
constexpr auto kDenied = ErrorKind::access_denied;
constexpr auto kBroken = ErrorKind::other;

struct EnabledCase {
  const char* name;
  FakeStore::ScopeState machine, user;
  // A row with nullopt passes only when is_enabled returns an error, whatever the value would have
  // been.
  std::optional<bool> expected;  // nullopt: an error
  std::vector<std::string> calls;
};

class IsEnabled : public ::testing::TestWithParam<EnabledCase> {};

// Trace for MachineEntry: `has machine` answers true, so the user entry is never checked, and both
// approvals are read before the answer comes back true.
TEST_P(IsEnabled, AnswersFromEntriesAndApprovals) {
  FakeStore store;
  store.machine = GetParam().machine;
  store.user = GetParam().user;
  auto answer = is_enabled(store);
  if (GetParam().expected) {
    // The streamed message is evaluated only when the assertion fails, that is when `answer` holds
    // an error, so `error()` is never called on a value.
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(*answer, *GetParam().expected);
  } else {
    EXPECT_FALSE(answer.has_value());
  }
  EXPECT_EQ(store.calls, GetParam().calls);
}

// The final lambda names each instance after its row, so failures report
// "Rows/IsEnabled.AnswersFromEntriesAndApprovals/MachineSwitchedOff" and similar.
INSTANTIATE_TEST_SUITE_P(
    Rows, IsEnabled,
    ::testing::ValuesIn(std::vector<EnabledCase>{
        {"NoEntry", {}, {}, false, {"has machine", "has user"}},
        {"MachineEntry", {.has = true}, {}, true,
         {"has machine", "approved machine", "approved user"}},
        {"UserEntry", {}, {.has = true}, true,
         {"has machine", "has user", "approved machine", "approved user"}},
        {"UserEntrySwitchedOff", {}, {.has = true, .approved = false}, false,
         {"has machine", "has user", "approved machine", "approved user"}},
        // The user's switch also silences a machine-wide entry.
        {"MachineEntryUserSwitchedOff", {.has = true}, {.approved = false}, false,
         {"has machine", "approved machine", "approved user"}},
        // A switched-off machine record answers alone: the user record is not read.
        {"MachineSwitchedOff", {.has = true, .approved = false}, {.fail_approved = kBroken},
         false, {"has machine", "approved machine"}},
        // An unused approval record does not make a missing entry count.
        {"ApprovalWithoutEntry", {.approved = true}, {.approved = true}, false,
         {"has machine", "has user"}},
        {"MachineReadError", {.fail_has = kBroken}, {.has = true}, std::nullopt,
         {"has machine"}},
        {"MachineReadDenied", {.fail_has = kDenied}, {.has = true}, std::nullopt,
         {"has machine"}},
        {"UserApprovalError", {.has = true}, {.fail_approved = kBroken}, std::nullopt,
         {"has machine", "approved machine", "approved user"}},
    }),
    [](const auto& info) { return std::string(info.param.name); });

// Only the path is set; every expected command line below still ends in `--hidden`.
const LaunchSettings kSettings{.app_path = "/opt/velmora/velmora"};

// The machine scope is written first, and only an access_denied failure there sends the write to
// the user scope.
TEST(Enable, WritesTheMachineScopeOrTheUserScopeWhenTheMachineScopeIsDenied) {
  FakeStore elevated;
  ASSERT_TRUE(enable(elevated, kSettings).has_value());
  EXPECT_EQ(elevated.machine.command_line, "\"/opt/velmora/velmora\" --hidden");
  EXPECT_FALSE(elevated.user.has);

  FakeStore ordinary;
  ordinary.machine.fail_write = kDenied;
  ASSERT_TRUE(enable(ordinary, kSettings).has_value());
  // The denied machine write left the machine scope untouched; the entry lives in the user scope
  // alone.
  EXPECT_FALSE(ordinary.machine.has);
  EXPECT_EQ(ordinary.user.command_line, "\"/opt/velmora/velmora\" --hidden");

  // Any other failure of the machine scope is the answer; the user scope is not tried.
  FakeStore broken;
  broken.machine.fail_write = kBroken;
  EXPECT_FALSE(enable(broken, kSettings).has_value());
  // The single logged call shows enable writes without reading first and stops at the first
  // non-denied error.
  EXPECT_EQ(broken.calls, (std::vector<std::string>{"write machine"}));

  FakeStore nowhere;
  nowhere.machine.fail_write = kDenied;
  nowhere.user.fail_write = kDenied;
  // Both scopes denied: nothing remains to fall back to, so enable reports an error.
  EXPECT_FALSE(enable(nowhere, kSettings).has_value());
}

TEST(Enable, ValidatesThePathAndArguments) {
  // Copied to strings so the exact messages can be compared with `result.error().message`.
  const std::string bad_path(kInvalidPathMessage);
  const std::string bad_argument(kInvalidArgumentMessage);
  struct Row {
    const char* name;
    LaunchSettings settings;
    std::optional<std::string> error;  // nullopt: accepted
    std::string command_line;
  };
  // The `s` literals keep the embedded NUL inside the std::string; a plain literal would end at
  // it.
  const std::vector<Row> rows{
      {"Empty", {.app_path = ""}, bad_path, ""},
      {"OnlyQuotes", {.app_path = "\"\""}, bad_path, ""},
      {"EmbeddedQuote", {.app_path = "/opt/a\"b/velmora"}, bad_path, ""},
      {"OneLeadingQuote", {.app_path = "\"/opt/velmora"}, bad_path, ""},
      {"EmbeddedNul", {.app_path = "/opt/a\0b"s}, bad_path, ""},
      {"NulInArgument", {.app_path = "/opt/v", .args = {"--hidden", "a\0b"s}}, bad_argument, ""},
      // Quotes around the whole path are taken off, not doubled.
      {"WrappedInQuotes", {.app_path = "\"/opt/My App/v\""}, std::nullopt,
       "\"/opt/My App/v\" --hidden"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeStore store;
    // Each row uses a fresh store, so an empty call log proves validation ran before any store
    // operation.
    auto result = enable(store, row.settings);
    if (row.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().message, *row.error);
      EXPECT_TRUE(store.calls.empty()) << "nothing may be written for invalid settings";
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      // The machine write succeeds by default in the fake, so an accepted path lands in the
      // machine scope.
      EXPECT_EQ(store.machine.command_line, row.command_line);
    }
  }
}

TEST(Disable, RemovesWhatItMaySwitchesOffWhatItMayNotAndFailsWhenItStaysOn) {
  struct Row {
    const char* name;
    FakeStore::ScopeState machine, user;
    bool succeeds;
    bool enabled_after;
    std::vector<std::string> calls;
  };
  // These are the three reads is_enabled makes when a machine entry exists and is approved.
  const std::vector<std::string> reads{"has machine", "approved machine", "approved user"};
  // Returns `a` followed by `b`, building expected logs from pieces.
  const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // disable always tries both deletions first, machine before user, unless the machine deletion
  // fails with something other than access_denied.
  const std::vector<std::string> removals{"delete machine", "delete user"};
  // Trace for MachineEntryItMayNotRemove: both deletes are attempted (the machine one denied), a
  // read shows the setting still on, the user scope is switched off, and a second read confirms it
  // is off. When the first read already answers off, as in MachineEntryAlreadySwitchedOff, no
  // switch-off follows. In UserEntry and MachineEntryItMayRemove the read after the deletes sees
  // no entry in either scope.
  const std::vector<Row> rows{
      {"UserEntry", {}, {.has = true}, true, false, then(removals, {"has machine", "has user"})},
      {"MachineEntryItMayRemove", {.has = true}, {}, true, false, then(removals, {"has machine", "has user"})},
      // The machine entry stays; the user's approval switches it off for this user.
      {"MachineEntryItMayNotRemove", {.has = true, .fail_delete = kDenied}, {.has = true}, true, false,
       then(then(then(removals, reads), {"switch off user"}), reads)},
      {"MachineEntryAlreadySwitchedOff", {.has = true, .approved = false, .fail_delete = kDenied}, {}, true, false,
       then(removals, {"has machine", "approved machine"})},
      {"MachineBroken", {.has = true, .fail_delete = kBroken}, {.has = true}, false, true, {"delete machine"}},
      {"UserDenied", {}, {.has = true, .fail_delete = kDenied}, false, true, removals},
      {"SwitchOffRefused", {.has = true, .fail_delete = kDenied}, {.fail_switch_off = kDenied}, false, true,
       then(then(removals, reads), {"switch off user"})},
      // The store says yes, the setting still reads on: that is no success.
      {"StillOnAfterwards", {.has = true, .fail_delete = kDenied}, {.switch_off_ignored = true}, false, true,
       then(then(then(removals, reads), {"switch off user"}), reads)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeStore store;
    store.machine = row.machine;
    store.user = row.user;
    EXPECT_EQ(disable(store).has_value(), row.succeeds);
    EXPECT_EQ(store.calls, row.calls);
    // Comparing the Result with a bool passes only when it holds that value, so an error here
    // fails the row.
    EXPECT_EQ(is_enabled(store), row.enabled_after);
  }
}

// In-memory first-run marker, absent until written.
class FakeMarker final : public FirstRunMarker {
 public:
  bool exists() override { return present; }
  void write() override { present = true; }
  bool present = false;
};

TEST(FirstRunDefault, EnablesOnceAndLeavesAMarker) {
  FakeMarker marker;
  FakeStore failing;
  failing.machine.fail_write = kBroken;
  // Machine write broken, so there is no fallback and the default reports enable_failed.
  EXPECT_EQ(apply_first_run_default(failing, kSettings, &marker), FirstRun::enable_failed);
  EXPECT_FALSE(marker.present) << "a failed enable must leave no marker";

  FakeStore store;
  store.machine.fail_write = kDenied;
  EXPECT_EQ(apply_first_run_default(store, kSettings, &marker), FirstRun::enabled);
  EXPECT_TRUE(store.user.has);
  EXPECT_TRUE(marker.present);

  // The user switched it off since: the marker keeps it off.
  ASSERT_TRUE(disable(store).has_value());
  // Cleared so that only calls made by the following applications are checked.
  store.calls.clear();
  EXPECT_EQ(apply_first_run_default(store, kSettings, &marker), FirstRun::marker_present);
  EXPECT_TRUE(store.calls.empty());
  // With no marker at all the default touches nothing and reports no_data_dir.
  EXPECT_EQ(apply_first_run_default(store, kSettings, nullptr), FirstRun::no_data_dir);
  EXPECT_TRUE(store.calls.empty());
}

// Only an argument spelled exactly `--hidden` counts; case changes, single dashes, a trailing `=`,
// a trailing space or a value all fail, and the flag may sit among other arguments.
TEST(HiddenStart, OnlyTheExactFlagCounts) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(started_hidden(Args{"/usr/bin/velmora", "--hidden"}));
  EXPECT_TRUE(started_hidden(Args{"/usr/bin/velmora", "x", "--hidden", "y"}));
  for (const Args& args : {Args{"/usr/bin/velmora"}, Args{"/usr/bin/velmora", "--Hidden"},
                           Args{"/usr/bin/velmora", "-hidden"}, Args{"/usr/bin/velmora", "hidden"},
                           Args{"/usr/bin/velmora", "--hidden="}, Args{"/usr/bin/velmora", "--hidden "},
                           Args{"/usr/bin/velmora", "--hidden=1"}}) {
    EXPECT_FALSE(started_hidden(args)) << args.back();
  }
}

TEST(ExecCommandLine, QuotesByTheDesktopEntryRulesAndSplitsBack) {
  struct Row {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::string expected;
  };
  // The program path is always quoted, while an argument is quoted only when it needs it: "a b"
  // (space), "" (empty) and "it's" are quoted, x%y and plain stay bare. A % is doubled whether
  // quoted or not.
  const std::vector<Row> rows{
      {"Plain", "/usr/bin/velmora", {"--hidden"}, R"("/usr/bin/velmora" --hidden)"},
      {"Spaces", "/opt/My Apps/velmora", {"--hidden"}, R"("/opt/My Apps/velmora" --hidden)"},
      {"SingleQuote", "/home/o'neil/velmora", {"--hidden"}, R"("/home/o'neil/velmora" --hidden)"},
      // Inside quotes only " ` $ and \ take a backslash.
      {"ShellCharacters", "/a/$HOME/`x`/b\\c/velmora", {"--hidden"},
       R"("/a/\$HOME/\`x\`/b\\c/velmora" --hidden)"},
      // A percent sign would start a field code.
      {"Percent", "/opt/100%/velmora", {"--hidden"}, R"("/opt/100%%/velmora" --hidden)"},
      {"ArgumentsNeedingQuotes", "/v", {"a b", "", "it's", "x%y", "plain"},
       R"("/v" "a b" "" "it's" x%%y plain)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line = exec_command_line(row.path, row.args);
    EXPECT_EQ(line, row.expected);
    // Splitting must give back the path followed by the arguments unchanged, so the quoting is
    // checked as a round trip.
    std::vector<std::string> expected_args{row.path};
    expected_args.insert(expected_args.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(split_exec_command_line(line), expected_args);
  }
  // An unterminated quote makes the split fail rather than return a partial list.
  EXPECT_FALSE(split_exec_command_line(R"("/v --hidden)").has_value());
}

}  // namespace
}  // namespace velmora::autostart
