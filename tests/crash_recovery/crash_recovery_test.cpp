// When a crashed view reloads and when it stops, on a fake clock; where it reloads to.
#include <gtest/gtest.h>

#include <vector>

#include "core/crash_recovery.hpp"

namespace velmora::crash_recovery {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a crash at `at` (fake clock, from an arbitrary start) must get: a reload now, or a
// wait of `wait` before the next one.
struct Crash {
  // Offset from the fake start; equal offsets in a row stand for crashes at the same instant.
  milliseconds at;
  bool reload_now;
  // Left at zero on rows that reload, so a reload must report no wait.
  milliseconds wait{0};
};

struct Sequence {
  const char* name;
  Limits limits;
  std::vector<Crash> crashes;
};

// Limits{} allows three reloads per 60 s: crashes at 0, 1 and 2 s reload, and the one at 3 s waits
// 57 s, until the reload at 0 s is a full period old. A reload exactly one period old no longer
// counts, and a refused crash is not recorded. Reloads before a backward clock step are dropped,
// so at 53 s the wait is 50 + 60 - 53 = 57 s. With no reloads allowed, the wait is the whole
// period.
TEST(ReloadBudget, AllowsAFewReloadsAMinuteThenSaysHowLongToWait) {
  const Limits standard{};
  const Sequence sequences[] = {
      {"three quick crashes reload, the fourth waits for the first to age out",
       standard,
       {{0s, true}, {1s, true}, {2s, true}, {3s, false, 57s}, {4s, false, 56s}}},
      {"a crash exactly one period after a reload no longer counts it",
       standard,
       {{0s, true}, {10s, true}, {20s, true}, {59'999ms, false, 1ms}, {60s, true}, {69s, false, 1s}, {70s, true}}},
      {"crashes spread over the day always reload",
       standard,
       {{0s, true}, {30s, true}, {61s, true}, {91s, true}, {122s, true}, {3600s, true}}},
      {"a refused crash is not counted: the wait is from the recorded reloads",
       standard,
       {{0s, true}, {0s, true}, {0s, true}, {0s, false, 60s}, {30s, false, 30s}, {60s, true}, {60s, true},
        {60s, true}, {60s, false, 60s}}},
      {"a clock stepping back forgets the reloads it cannot place",
       standard,
       {{100s, true}, {101s, true}, {102s, true}, {50s, true}, {51s, true}, {52s, true}, {53s, false, 57s}}},
      {"a budget of one",
       {.reloads = 1, .period = seconds(10)},
       {{0s, true}, {5s, false, 5s}, {10s, true}}},
      {"a budget of none never reloads",
       {.reloads = 0, .period = seconds(10)},
       {{0s, false, 10s}, {100s, false, 10s}}},
  };
  // Each offset is added to a start far from the clock's epoch, so even the backward step to start
  // + 50 s is an ordinary time point.
  const Clock::time_point start{seconds(1'000'000)};
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    // A fresh budget per sequence, so no recorded reload carries over from one sequence to the
    // next.
    ReloadBudget budget(sequence.limits);
    int n = 0;
    for (const Crash& crash : sequence.crashes) {
      SCOPED_TRACE("crash " + std::to_string(n++));
      const Verdict verdict = budget.on_crash(start + crash.at);
      EXPECT_EQ(verdict.reload_now, crash.reload_now);
      // Compared in milliseconds, the precision the 59'999 ms row needs to see its 1 ms wait.
      EXPECT_EQ(std::chrono::duration_cast<milliseconds>(verdict.wait), crash.wait);
    }
  }
}

// reload_target keeps the shown address only when its origin (scheme, host and port) is the
// application's, lowercasing the host on the way. Anything else reloads home, the application URL:
// the shell's own offline page, opaque origins, unparsable text and no address.
TEST(CrashRecovery, ReloadsWhereTheViewWasOnlyOnTheApplicationsOrigin) {
  const auto app_url = url::parse("https://chat.example.com:8443/app/");
  ASSERT_TRUE(app_url);
  const navigation::Rules rules{.app_url = *app_url,
                                .app_origin = url::origin(*app_url).ascii_serialization(),
                                .local_host = "app.invalid"};
  const std::string home = "https://chat.example.com:8443/app/";
  struct Row {
    std::optional<std::string> shown;
    std::string expected;
  };
  const Row rows[] = {
      {"https://chat.example.com:8443/rooms/7?thread=2#msg-9", "https://chat.example.com:8443/rooms/7?thread=2#msg-9"},
      {"https://CHAT.example.com:8443/x", "https://chat.example.com:8443/x"},
      // Same host, another port or scheme: another origin.
      {"https://chat.example.com/rooms/7", home},
      {"http://chat.example.com:8443/rooms/7", home},
      {"https://evil.example/", home},
      // The shell's own pages and pages without a tuple origin.
      {"velmora://app.invalid/offline.html?url=https%3A%2F%2Fchat.example.com%3A8443%2Fapp%2F", home},
      {"about:blank", home},
      {"data:text/html,x", home},
      {"not a url", home},
      {std::nullopt, home},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown.value_or("(no address)"));
    EXPECT_EQ(reload_target(row.shown, rules), row.expected);
  }
}

// retry_target follows the url parameter of a local page only to an address on the application's
// origin; a foreign or missing address falls back to the application URL.
TEST(CrashRecovery, TryingAgainFromALocalPageGoesWhereItsAddressSaysOnTheOriginOnly) {
  const auto app_url = url::parse("https://chat.example.com/app/");
  ASSERT_TRUE(app_url);
  const navigation::Rules rules{.app_url = *app_url,
                                .app_origin = url::origin(*app_url).ascii_serialization(),
                                .local_host = "app.invalid"};
  // The shell's local origin, not the application's: only pages under it have their url parameter
  // read.
  const std::string origin = "velmora://app.invalid";
  const struct {
    std::string current;
    std::string expected;
  } rows[] = {
      {stopped_page_url(origin, "https://chat.example.com/rooms/7?x=1"), "https://chat.example.com/rooms/7?x=1"},
      {navigation::offline_url(origin, *app_url), "https://chat.example.com/app/"},
      {origin + "/offline.html?url=https%3A%2F%2Fevil.example%2F", "https://chat.example.com/app/"},
      {origin + "/offline.html", "https://chat.example.com/app/"},
      // Not a local page: its parameters mean nothing here.
      {"https://chat.example.com/x?url=https%3A%2F%2Fchat.example.com%2Fy", "https://chat.example.com/app/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.current);
    EXPECT_EQ(retry_target(row.current, origin, rules), row.expected);
  }
}

// stopped_page_url percent-encodes the whole address as the url value, so the %20 that serialize
// made of the space becomes %2520. is_stopped_page needs both reason=stopped and the exact local
// origin. The plain offline page, the same path on the application's host and a host that merely
// starts with app.invalid are all refused.
TEST(CrashRecovery, StoppedPageIsTheOfflinePageWithAReasonAndIsRecognised) {
  const auto app_url = url::parse("https://chat.example.com/a b?x=1&y=2");
  ASSERT_TRUE(app_url);
  const std::string origin = "velmora://app.invalid";
  const std::string page = stopped_page_url(origin, url::serialize(*app_url));
  EXPECT_EQ(page, "velmora://app.invalid/offline.html?reason=stopped&url=https%3A%2F%2Fchat.example.com%2Fa%2520b%3Fx%3D1%26y%3D2");
  EXPECT_TRUE(is_stopped_page(page, origin));
  EXPECT_FALSE(is_stopped_page(navigation::offline_url(origin, *app_url), origin));
  EXPECT_FALSE(is_stopped_page("https://chat.example.com/offline.html?reason=stopped", origin));
  EXPECT_FALSE(is_stopped_page("velmora://app.invalid.evil/offline.html?reason=stopped", origin));
}

}  // namespace
}  // namespace velmora::crash_recovery
