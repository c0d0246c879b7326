// The crash handlers on a fake host and a fake clock: what each view is asked to load after
// its web process died, and when.
#include <gtest/gtest.h>

#include "shell/view_recovery.hpp"
#include "support/fake_host.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::FakeApplication;
using test::FakeWebView;

FakeWebView& add_view(FakeApplication& app, const std::string& label, std::string page) {
  auto& slot = app.views[label];
  slot = std::make_unique<FakeWebView>(host::ViewOptions{.label = label, .page = std::move(page)}, host::LogicalRect{});
  return *slot;
}

struct FakeClock {
  crash_recovery::Clock::time_point now{std::chrono::hours(1)};
  CrashClock read() {
    return [this] { return now; };
  }
};

TEST(ViewRecovery, ContentReloadsWhereItWasThenShowsTheStoppedPageOnce) {
  FakeApplication app;
  FakeWebView& view = add_view(app, "main", "index.html");
  const auto app_url = url::parse("https://chat.example.com/");
  FakeClock clock;
  const auto on_crash = content_crash_handler(make_navigation_context(*app_url, "https://chat.example.com"), clock.read());

  view.navigations = {"https://chat.example.com/rooms/7"};
  for (int i = 0; i < 3; ++i) {
    on_crash(view);
    clock.now += 5s;
  }
  const std::string stopped =
      "velmora://app.invalid/offline.html?reason=stopped&url=https%3A%2F%2Fchat.example.com%2Frooms%2F7";
  on_crash(view);
  // Crashing again on the stopped page loads nothing more.
  on_crash(view);
  EXPECT_EQ(view.navigations, (std::vector<std::string>{"https://chat.example.com/rooms/7", "https://chat.example.com/rooms/7",
                                                        "https://chat.example.com/rooms/7", "https://chat.example.com/rooms/7",
                                                        stopped}));
  // A minute later the budget is back: a crash reloads the application from the stopped page.
  clock.now += 60s;
  on_crash(view);
  EXPECT_EQ(view.navigations.back(), "https://chat.example.com/");
}

TEST(ViewRecovery, TitleBarReloadsAtOnceThenAsSoonAsTheBudgetAllows) {
  FakeApplication app;
  FakeWebView& bar = add_view(app, "titlebar", "titlebar.html");
  FakeClock clock;
  const auto on_crash = title_bar_crash_handler(app, clock.read());
  const std::string page = "velmora://app.invalid/titlebar.html";

  for (int i = 0; i < 3; ++i) on_crash(bar);
  EXPECT_EQ(bar.navigations, std::vector<std::string>(3, page));
  clock.now += 20s;
  on_crash(bar);
  on_crash(bar);  // already planned: no second timer
  ASSERT_EQ(app.watched.size(), 1u);
  EXPECT_EQ(app.watched[0]->delay, 40s);
  EXPECT_EQ(bar.navigations.size(), 3u);

  clock.now += 40s;
  app.watched[0]->callback();
  EXPECT_EQ(bar.navigations, std::vector<std::string>(4, page));
  EXPECT_FALSE(app.watched[0]->alive) << "the timer outlived its reload";
  // Planned reloads count against the budget like any other.
  on_crash(bar);
  on_crash(bar);
  EXPECT_EQ(bar.navigations.size(), 6u);
  on_crash(bar);
  EXPECT_EQ(app.watched.size(), 2u);
}

}  // namespace
}  // namespace velmora
