// The GTK host on a real display with a window manager: the views follow every size change
// of the window in the same pass, the window refuses sizes below its minimum and resizes
// from its edges, and the local scheme serves the embedded pages.

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "host/gtk/application.hpp"
#include "host/gtk/translations.hpp"
#include "host/gtk/web_context.hpp"
#include "host/gtk/web_view.hpp"
#include "host/gtk/window.hpp"
#include "host/local_pages.hpp"
#include "shell/bridge_calls.hpp"
#include "shell/main_window.hpp"
#include "shell/navigation_handlers.hpp"
#include "shell/update_service.hpp"
#include "shell/window_events.hpp"

namespace velmora {
namespace {

using namespace std::chrono_literals;

// One private display, bus and set of XDG directories for the whole process; GTK can be
// initialised only once.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    session = std::make_unique<test::Session>();
    for (const std::string& entry : session->environment()) {
      const auto equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void TearDown() override { session.reset(); }
  static inline std::unique_ptr<test::Session> session;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

GdkRectangle allocation(host::WebView* view) {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(static_cast<gtk::WebView*>(view)->widget()), &a);
  // Relative to the window: the view stack fills it from (0, 0).
  return {a.x, a.y, a.width, a.height};
}

std::string describe(GdkRectangle r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The shell's main window on the GTK host, with the shell's own window-event handling.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    host::AppDefinition definition;
    definition.on_window_event = [this](host::Application& app, host::Window& window, host::WindowEvent& event) {
      on_window_event(app, *m_state, {}, window, event);
    };
    ASSERT_TRUE(m_policy.add_capability(access::app_origin_capability("http://127.0.0.1:9")));
    ASSERT_TRUE(m_policy.add_capability(access::titlebar_capability()));
    definition.on_bridge_call = [this](host::Application& app, const access::CallerIdentity& caller,
                                       std::string command, json::Value args, host::BridgeReply reply) {
      m_commands.push_back(command);
      // The tests' own channel out of a page, beside the policy.
      if (command == "test_report") {
        m_reports.push_back(std::move(args));
        return reply.resolve(nullptr);
      }
      handle_bridge_call(app, m_bridge, caller, command, args, std::move(reply));
    };
    m_app = std::make_unique<gtk::Application>(std::move(definition));
    const MainWindowSettings settings{.app_url = "about:blank",
                                      .app_origin = "null",
                                      .content_protected = false,
                                      .start_hidden = false};
    MainWindowHooks hooks;
    hooks.title_bar_page_load = [this](host::WebView&, host::PageLoadPhase phase) {
      if (phase == host::PageLoadPhase::finished) m_bar_loaded = true;
    };
    ASSERT_TRUE(compose_main_window(*m_app, settings, hooks, *m_state));
    m_window = static_cast<gtk::Window*>(m_app->window("main"));
    m_content = m_app->view("main");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(m_window->widget())); }));
    // The title bar follows the content view's first page (about:blank).
    ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
    m_bar = m_app->view("titlebar");
    ASSERT_NE(m_bar, nullptr);
  }

  void TearDown() override {
    // The host leaves windows to GTK for the life of the process; each test's must go.
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window->widget()));
    pump_for(100ms);
  }

  // Waits until both views are laid out for a window of `width` × `height`.
  void expect_layout(int width, int height) {
    const GdkRectangle bar{0, 0, width, 32};
    const GdkRectangle content{0, 32, width, std::max(height - 32, 0)};
    const bool laid_out = pump_until([&] {
      const GdkRectangle now_bar = allocation(m_bar);
      const GdkRectangle now_content = allocation(m_content);
      return gdk_rectangle_equal(&bar, &now_bar) && gdk_rectangle_equal(&content, &now_content);
    });
    EXPECT_TRUE(laid_out) << "bar " << describe(allocation(m_bar)) << ", content " << describe(allocation(m_content))
                          << ", wanted " << width << "x" << height;
  }

  std::string window_id() const {
    return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(m_window->widget()))));
  }

  // Where the window is on the screen, once the window manager has placed it.
  std::pair<int, int> origin() {
    pump_for(500ms);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(m_window->widget())), &x, &y);
    return {x, y};
  }

  // A window "probe" of 300 × 200 that releases memory once hidden for 300 ms.
  gtk::Window* quickly_releasing_window() {
    auto created = m_app->create_window({.label = "probe",
                                         .title = "probe",
                                         .inner_size = {300, 200},
                                         .visible = true,
                                         .release_memory_when_hidden = 300ms});
    return created ? static_cast<gtk::Window*>(*created) : nullptr;
  }

  // Runs xdotool beside the event loop, so that the window sees its presses as they come.
  void pointer(std::vector<std::string> args, std::chrono::milliseconds pump = 1500ms) {
    std::thread xdotool([&] { DisplayEnvironment::session->display().xdotool(args); });
    pump_for(pump);
    xdotool.join();
  }

  std::shared_ptr<AppState> m_state = std::make_shared<AppState>();
  access::AccessPolicy m_policy{"velmora://app.invalid", access::builtin_permissions()};
  BridgeContext m_bridge{.policy = &m_policy, .state = m_state, .updates = std::make_shared<Updates>()};
  std::vector<json::Value> m_reports;
  std::vector<std::string> m_commands;  // every page call, in the order it arrived
  bool m_bar_loaded = false;
  std::unique_ptr<gtk::Application> m_app;
  gtk::Window* m_window = nullptr;
  host::WebView* m_bar = nullptr;
  host::WebView* m_content = nullptr;
};

TEST_F(MainWindow, ViewsFollowMaximiseAndRestore) {
  expect_layout(1280, 832);
  ASSERT_TRUE(m_window->maximize());
  ASSERT_TRUE(pump_until([&] { return m_window->is_maximized().value_or(false); }));
  expect_layout(1920, 1080);  // the whole Xvfb screen; openbox keeps no panel
  ASSERT_TRUE(m_window->toggle_maximize());
  ASSERT_TRUE(pump_until([&] { return !m_window->is_maximized().value_or(true); }));
  expect_layout(1280, 832);
}

TEST_F(MainWindow, RefusesSizesBelowTheMinimum) {
  ASSERT_EQ(DisplayEnvironment::session->display().xdotool({"windowsize", window_id(), "200", "200"}), 0);
  pump_for(500ms);
  expect_layout(360, 512);
  const auto inner = m_window->inner_size();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->width, 360u);
  EXPECT_EQ(inner->height, 512u);
}

TEST_F(MainWindow, ResizesFromItsRightEdgeAndBottomRightCorner) {
  expect_layout(1280, 832);
  const auto [x, y] = origin();
  const auto drag = [&](int from_x, int from_y, int to_x, int to_y) {
    pointer({"mousemove", std::to_string(from_x), std::to_string(from_y), "sleep", "0.3", "mousedown", "1", "sleep",
             "0.3", "mousemove", std::to_string((from_x + to_x) / 2), std::to_string((from_y + to_y) / 2), "sleep",
             "0.2", "mousemove", std::to_string(to_x), std::to_string(to_y), "sleep", "0.3", "mouseup", "1"},
            2000ms);
  };
  drag(x + 1278, y + 400, x + 1078, y + 400);
  expect_layout(1080, 832);
  drag(x + 1078, y + 830, x + 978, y + 730);
  expect_layout(980, 732);
}

// The title bar page through the page bridge: its caption buttons and its drag region.
TEST_F(MainWindow, TitleBarDrivesTheWindow) {
  ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
  auto [x, y] = origin();
  const auto at = [](int px, int py) { return std::vector<std::string>{"mousemove", std::to_string(px), std::to_string(py)}; };
  const auto then = [](std::vector<std::string> a, std::initializer_list<std::string> b) {
    a.insert(a.end(), b);
    return a;
  };

  pointer(then(at(x + 1280 - 72, y + 16), {"sleep", "0.2", "click", "1"}));  // the middle caption button
  ASSERT_TRUE(pump_until([&] { return m_window->is_maximized().value_or(false); }));
  expect_layout(1920, 1080);

  pointer(then(at(300, 16), {"sleep", "0.2", "click", "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(pump_until([&] { return !m_window->is_maximized().value_or(true); }));
  expect_layout(1280, 832);

  std::tie(x, y) = origin();
  pointer(then(at(x + 300, y + 16), {"sleep", "0.2", "mousedown", "1", "mousemove", std::to_string(x + 302),
                                     std::to_string(y + 18), "sleep", "0.3", "mousemove", std::to_string(x + 400),
                                     std::to_string(y + 116), "sleep", "0.3", "mouseup", "1"}),
          2000ms);
  const auto [moved_x, moved_y] = origin();
  EXPECT_NEAR(moved_x, x + 98, 4);
  EXPECT_NEAR(moved_y, y + 98, 4);

  pointer(then(at(moved_x + 1280 - 24, moved_y + 16), {"sleep", "0.2", "click", "1"}));  // close
  EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(m_window->widget())); }));
  EXPECT_NE(m_app->window("main"), nullptr);
}

// The title bar, built after the content view's first page, lands at the top of the window;
// spell checking comes on once a page has committed. Until a view covers it, a window
// paints its background colour of the light scheme (the test display's).
TEST_F(MainWindow, TheTitleBarFollowsTheFirstPageOnTheWindowsBackground) {
  EXPECT_EQ(m_bar->url().value_or(""), "velmora://app.invalid/titlebar.html");
  auto context = m_app->web_context();
  ASSERT_TRUE(context);
  EXPECT_TRUE(pump_until([&] { return webkit_web_context_get_spell_checking_enabled(*context); }));

  const host::Rgb light{0x12, 0x9a, 0x56};
  auto created = m_app->create_window({.label = "painted",
                                       .title = "painted",
                                       .inner_size = {200, 120},
                                       .visible = true,
                                       .background = host::SchemeColors{.light = light, .dark = {0, 0, 0}}});
  ASSERT_TRUE(created);
  auto* painted = static_cast<gtk::Window*>(*created);
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(painted->widget())); }));
  pump_for(500ms);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(painted->widget())), &x, &y);
  const test::Image image = DisplayEnvironment::session->display().capture(x + 100, y + 60, 1, 1);
  EXPECT_TRUE(test::near(image.at(0, 0), {light.red, light.green, light.blue})) << test::to_string(image.at(0, 0));
  gtk_widget_destroy(GTK_WIDGET(painted->widget()));
}

// A window hidden for its delay has the engine's memory caches dropped and the program's
// free heap returned, while its page goes on calling the host; showing it before the delay
// cancels the release, and each hiding arms it again.
TEST_F(MainWindow, AWindowHiddenForAWhileReleasesMemoryWhileItsPageRunsOn) {
  gtk::Window* const probe = quickly_releasing_window();
  ASSERT_TRUE(probe);
  auto view = probe->add_view({.label = "probe", .page = "titlebar.html"}, {0, 0, 300, 200});
  ASSERT_TRUE(view);
  ASSERT_TRUE(pump_until([&] { return (*view)->url() && !(*view)->is_loading(); }, 20s));
  ASSERT_TRUE((*view)->evaluate_script(
      "let n = 0; setInterval(() => velmoraHost.invoke('test_report', {n: ++n}), 50);"));
  ASSERT_TRUE(pump_until([&] { return !m_reports.empty(); }, 20s));
  pump_for(600ms);
  EXPECT_EQ(m_app->memory_releases(), 0u) << "released while shown";

  ASSERT_TRUE(probe->hide());
  ASSERT_TRUE(pump_until([&] { return m_app->memory_releases() == 1; }, 20s));
  const std::size_t before = m_reports.size();
  EXPECT_TRUE(pump_until([&] { return m_reports.size() >= before + 3; }, 20s)) << "the hidden page stopped calling";

  // Shown again within the delay: nothing more is released.
  ASSERT_TRUE(probe->show());
  ASSERT_TRUE(probe->hide());
  ASSERT_TRUE(probe->show());
  pump_for(1s);
  EXPECT_EQ(m_app->memory_releases(), 1u);
  ASSERT_TRUE(probe->hide());
  EXPECT_TRUE(pump_until([&] { return m_app->memory_releases() == 2; }, 20s));
  gtk_widget_destroy(GTK_WIDGET(probe->widget()));
}

// The engine's web processes of this test process (their command names are cut short).
std::set<pid_t> web_processes() {
  std::set<pid_t> found;
  for (pid_t pid : test::descendants(getpid())) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "WebKitWebProces") found.insert(pid);
  }
  return found;
}

// A view that gives up its process while hidden: the process goes with the release, on
// purpose (no crash reported), while the other view's page runs on; nothing loads while
// hidden, not even a navigation asked for meanwhile; showing loads the view again, and a
// real crash after that is still reported.
TEST_F(MainWindow, AViewThatEndsItsProcessWhileHiddenLoadsAgainWhenShown) {
  constexpr host::Rgb kLoading{0x20, 0x40, 0x60};
  gtk::Window* const probe = quickly_releasing_window();
  ASSERT_TRUE(probe);
  int loads = 0;
  int crashes = 0;
  auto ending = probe->add_view({.label = "ending",
                                 .page = "titlebar.html",
                                 .while_hidden = host::WhileHidden::end_process,
                                 .on_page_load =
                                     [&](host::WebView&, host::PageLoadPhase phase) {
                                       if (phase == host::PageLoadPhase::finished) ++loads;
                                     },
                                 .on_process_crashed = [&](host::WebView&) { ++crashes; },
                                 .loading_background = host::SchemeColors{.light = kLoading, .dark = kLoading}},
                                {0, 0, 300, 100});
  auto running = probe->add_view({.label = "running", .page = "titlebar.html"}, {0, 100, 300, 100});
  ASSERT_TRUE(ending && running);
  ASSERT_TRUE(pump_until([&] { return loads == 1 && !(*running)->is_loading() && (*running)->url(); }, 20s));
  ASSERT_TRUE((*running)->evaluate_script(
      "let n = 0; setInterval(() => velmoraHost.invoke('test_report', {n: ++n}), 50);"));
  ASSERT_TRUE(pump_until([&] { return !m_reports.empty(); }, 20s));
  const std::set<pid_t> shown = web_processes();

  // Hidden past the delay: exactly one process goes, and no crash is reported.
  const auto hide_until_ended = [&](const std::set<pid_t>& before, std::size_t releases) -> std::optional<pid_t> {
    if (!probe->hide()) return std::nullopt;
    if (!pump_until([&] { return m_app->memory_releases() == releases; }, 20s)) return std::nullopt;
    std::set<pid_t> ended;
    if (!pump_until([&] {
          ended.clear();
          const std::set<pid_t> now = web_processes();
          std::ranges::set_difference(before, now, std::inserter(ended, ended.end()));
          return ended.size() == 1;
        }, 20s)) {
      return std::nullopt;
    }
    return *ended.begin();
  };
  const auto ended = hide_until_ended(shown, 1);
  ASSERT_TRUE(ended) << "the view's process did not end";
  const std::size_t reports = m_reports.size();
  EXPECT_TRUE(pump_until([&] { return m_reports.size() >= reports + 3; }, 20s)) << "the other page stopped";

  // Asked meanwhile: a script starts nothing, a navigation waits for the show.
  EXPECT_TRUE((*ending)->evaluate_script("document.title = 'late'"));
  const std::string later = std::string(host::kLocalPageOrigin) + "/titlebar.html?later";
  ASSERT_TRUE((*ending)->navigate(later));
  EXPECT_EQ((*ending)->url().value_or(""), later);
  pump_for(1500ms);
  EXPECT_EQ(loads, 1) << "loaded while hidden";
  EXPECT_EQ(web_processes().size(), shown.size() - 1) << "a process started while hidden";
  EXPECT_EQ(crashes, 0);

  // Shown: the navigation asked for loads, in a process of its own again, on the loading
  // colour rather than white until it is in.
  const auto background = [&] {
    GdkRGBA rgba;
    webkit_web_view_get_background_color(static_cast<gtk::WebView*>(*ending)->widget(), &rgba);
    return std::array{std::lround(rgba.red * 255), std::lround(rgba.green * 255), std::lround(rgba.blue * 255)};
  };
  ASSERT_EQ(background(), (std::array{255L, 255L, 255L})) << "the engine's own colour once the page was in";
  ASSERT_TRUE(probe->show());
  EXPECT_EQ(background(), (std::array{long{kLoading.red}, long{kLoading.green}, long{kLoading.blue}}));
  ASSERT_TRUE(pump_until([&] { return loads == 2; }, 20s));
  EXPECT_EQ(background(), (std::array{255L, 255L, 255L}));
  EXPECT_EQ((*ending)->url().value_or(""), later);
  EXPECT_EQ(web_processes().size(), shown.size());

  // Shown again within the delay: nothing ends; hidden past it again: it ends again.
  ASSERT_TRUE(probe->hide());
  ASSERT_TRUE(probe->show());
  pump_for(1s);
  EXPECT_EQ(m_app->memory_releases(), 1u);
  EXPECT_EQ(web_processes().size(), shown.size());
  const std::set<pid_t> before_second = web_processes();
  EXPECT_TRUE(hide_until_ended(before_second, 2)) << "the view's process did not end the second time";
  ASSERT_TRUE(probe->show());
  ASSERT_TRUE(pump_until([&] { return loads == 3; }, 20s));
  EXPECT_EQ(crashes, 0);

  // A real crash while shown is reported as before.
  std::set<pid_t> newest;
  std::ranges::set_difference(web_processes(), before_second, std::inserter(newest, newest.end()));
  ASSERT_EQ(newest.size(), 1u);
  ASSERT_EQ(::kill(*newest.begin(), SIGKILL), 0);
  EXPECT_TRUE(pump_until([&] { return crashes == 1; }, 20s));
  gtk_widget_destroy(GTK_WIDGET(probe->widget()));
}

// A click sequence on the drag region toggles maximise once, at its second press: a triple
// click maximises and stays maximised, a quadruple click on the maximised window restores it.
TEST_F(MainWindow, OnlyTheSecondPressOfAClickSequenceTogglesMaximise) {
  ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
  // In the top-left corner the bar stays under the pointer when the window maximises.
  gtk_window_move(m_window->widget(), 0, 0);
  ASSERT_TRUE(pump_until([&] { return origin() == std::pair(0, 0); }));
  // Every press the bar's page sees, reported after the page's own handling of it, so that
  // once all are reported every command they caused has arrived.
  ASSERT_TRUE(m_bar->evaluate_script(
      "document.addEventListener('mousedown', (e) => velmoraHost.invoke('test_report', {detail: e.detail}))"));
  const auto toggles = [&] { return std::ranges::count(m_commands, "internal_toggle_maximize"); };
  const auto click = [&](int presses) {
    const std::size_t seen = m_reports.size();
    pointer({"mousemove", "300", "16", "sleep", "0.2", "click", "--repeat", std::to_string(presses), "--delay", "80",
             "1"});
    return pump_until([&] { return m_reports.size() == seen + static_cast<std::size_t>(presses); });
  };

  ASSERT_TRUE(click(3)) << m_reports.size() << " presses reported";
  EXPECT_EQ(toggles(), 1);
  EXPECT_TRUE(pump_until([&] { return m_window->is_maximized().value_or(false); }));

  ASSERT_TRUE(click(4)) << m_reports.size() << " presses reported";
  EXPECT_EQ(toggles(), 2);
  EXPECT_TRUE(pump_until([&] { return !m_window->is_maximized().value_or(true); }));
  expect_layout(1280, 832);
}

// The keyboard stays with the application's page: a click on a caption button leaves the
// focus in the page's text box, as a window manager's own buttons do.
TEST_F(MainWindow, TheKeyboardFocusStaysWithThePage) {
  ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
  ASSERT_TRUE(m_content->evaluate_script(
      "document.body.innerHTML = '<input id=box style=\"position: absolute; left: 20px; top: 20px; width: 300px\">';"
      "box.addEventListener('input', () => velmoraHost.invoke('test_report', {value: box.value}));"));
  auto [x, y] = origin();
  // Typed keys reach the box: its text ends with them.
  const auto typed = [&](const std::string& keys) {
    m_reports.clear();
    pointer({"type", "--delay", "60", keys}, 300ms);
    const bool arrived = pump_until([&] {
      return !m_reports.empty() && m_reports.back()["value"].get<std::string>().ends_with(keys);
    });
    EXPECT_TRUE(arrived) << "typing " << keys << " left " << (m_reports.empty() ? "nothing" : m_reports.back().dump());
  };
  const auto click = [&](int px, int py) {
    pointer({"mousemove", std::to_string(px), std::to_string(py), "sleep", "0.2", "click", "1"});
  };
  click(x + 100, y + 32 + 30);
  typed("ab");
  click(x + 1280 - 72, y + 16);  // Maximize
  ASSERT_TRUE(pump_until([&] { return m_window->is_maximized().value_or(false); }));
  typed("cd");
  EXPECT_EQ(m_reports.back(), (json::Value{{"value", "abcd"}})) << "the click moved the caret";
  click(1920 - 72, 16);  // Restore
  ASSERT_TRUE(pump_until([&] { return !m_window->is_maximized().value_or(true); }));
  typed("ef");

}

// A page with nothing to focus (the content view's about:blank here) is no Tab stop: Tab
// goes from Close through it and round to Minimize, and from the start into the bar.
TEST_F(MainWindow, TabPassesOverAPageWithNothingToFocus) {
  ASSERT_TRUE(m_bar->evaluate_script(
      "document.addEventListener('focusin', (e) => velmoraHost.invoke('test_report', {focused: e.target.dataset.action}));"));
  auto [x, y] = origin();
  // The window gets the keyboard; the click on the empty page focuses nothing in it.
  pointer({"mousemove", std::to_string(x + 400), std::to_string(y + 300), "sleep", "0.2", "click", "1"});
  const auto tab_reaches = [&](const std::string& action) {
    m_reports.clear();
    pointer({"key", "Tab"}, 300ms);
    const bool reached = pump_until([&] { return !m_reports.empty() && m_reports.back()["focused"] == action; });
    EXPECT_TRUE(reached) << "Tab did not reach " << action << ": "
                         << (m_reports.empty() ? "nothing was focused" : m_reports.back().dump());
  };
  for (const char* action : {"minimize", "toggle_maximize", "close", "minimize"}) tab_reaches(action);
}

// Local pages through the engine and the shell's grants: the offline page in the content
// view may bring the hidden window back but not drive it; the title bar may not maximise
// or resize the window, though it may call the shell's commands.
TEST_F(MainWindow, LocalPagesCallWhatTheirGrantsAllow) {
  ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
  // Each command's outcome, "ok" or the rejection, reported with the page's path.
  const auto probe = [](std::initializer_list<const char*> commands) {
    std::string list;
    for (const char* command : commands) list += std::string(list.empty() ? "" : ", ") + "'" + command + "'";
    return "Promise.all([" + list +
           "].map(c => velmoraHost.invoke(c, {label: 'main'}).then(() => 'ok', e => e.message)))"
           ".then(outcomes => velmoraHost.invoke('test_report', {page: location.pathname, outcomes}))";
  };

  ASSERT_TRUE(m_bar->evaluate_script(probe({"maximize", "set_size", "get_autostart"})));
  ASSERT_TRUE(pump_until([&] { return m_reports.size() == 1; }));
  EXPECT_EQ(m_reports[0], (json::Value{{"page", "/titlebar.html"},
                                       {"outcomes",
                                        {"command `maximize` is not allowed", "command `set_size` is not allowed",
                                         "ok"}}}));

  ASSERT_TRUE(m_window->hide());
  ASSERT_TRUE(m_content->navigate(std::string(host::kLocalPageOrigin) + "/offline.html"));
  WebKitWebView* content = static_cast<gtk::WebView*>(m_content)->widget();
  ASSERT_TRUE(pump_until([&] {
    const char* uri = webkit_web_view_get_uri(content);
    return uri && std::string(uri).ends_with("/offline.html") && !webkit_web_view_is_loading(content);
  }, 20s));
  ASSERT_TRUE(m_content->evaluate_script(probe({"minimize", "show_window"})));
  ASSERT_TRUE(pump_until([&] { return m_reports.size() == 2; }));
  EXPECT_EQ(m_reports[1], (json::Value{{"page", "/offline.html"},
                                       {"outcomes", {"command `minimize` is not allowed", "ok"}}}));
  EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(GTK_WIDGET(m_window->widget())); }));
}

// The shell's own pages speak the user's language: their texts are translated as the pages
// are served, and English stands where the locale has no translation.
TEST_F(MainWindow, LocalPagesSpeakTheUsersLanguage) {
  struct Locale {
    const char* lc_all;
    json::Value names;
    json::Value offline;
  };
  const Locale locales[] = {
      {"de_DE.UTF-8",
       {"Minimieren", "Maximieren", "Schließen"},
       {"Velmora ist nicht erreichbar", "Jetzt erneut versuchen"}},
      {"C.UTF-8", {"Minimize", "Maximize", "Close"}, {"Can't reach Velmora", "Try again now"}},
  };
  for (const Locale& locale : locales) {
    SCOPED_TRACE(locale.lc_all);
    g_setenv("LC_ALL", locale.lc_all, TRUE);
    gtk::install_translations();
    m_bar_loaded = false;
    ASSERT_TRUE(m_bar->navigate(std::string(host::kLocalPageOrigin) + "/titlebar.html?" + locale.lc_all));
    ASSERT_TRUE(pump_until([&] { return m_bar_loaded; }, 20s));
    m_reports.clear();
    ASSERT_TRUE(m_bar->evaluate_script(
        "velmoraHost.invoke('test_report', {names: Array.from(document.querySelectorAll('[data-action]'),"
        " (b) => b.getAttribute('aria-label'))})"));
    ASSERT_TRUE(pump_until([&] { return m_reports.size() == 1; }));
    EXPECT_EQ(m_reports[0], (json::Value{{"names", locale.names}}));

    // The offline page, in the content view.
    WebKitWebView* content = static_cast<gtk::WebView*>(m_content)->widget();
    const std::string offline = std::string(host::kLocalPageOrigin) + "/offline.html?" + locale.lc_all;
    ASSERT_TRUE(m_content->navigate(offline));
    ASSERT_TRUE(pump_until([&] {
      const char* uri = webkit_web_view_get_uri(content);
      return uri && uri == offline && !webkit_web_view_is_loading(content);
    }, 20s));
    ASSERT_TRUE(m_content->evaluate_script(
        "velmoraHost.invoke('test_report', {texts: [document.querySelector('h1').textContent,"
        " document.getElementById('retry-label').textContent]})"));
    ASSERT_TRUE(pump_until([&] { return m_reports.size() == 2; }));
    EXPECT_EQ(m_reports[1], (json::Value{{"texts", locale.offline}}));
  }
  g_unsetenv("LC_ALL");
  gtk::install_translations();
}

// The overlay is applied at once and twice more from the event loop, whose timers let
// themselves go from their own callbacks.
TEST_F(MainWindow, ShowingTheWindowAppliesTheOverlayNowAndTwiceLater) {
  struct CountingOverlay final : OverlayIcon {
    void apply(host::Application&, const Badge&) override { applied.push_back(std::chrono::steady_clock::now()); }
    std::vector<std::chrono::steady_clock::time_point> applied;
  };
  auto overlay = std::make_shared<CountingOverlay>();
  BridgeContext context = m_bridge;
  context.badge.overlay = overlay;
  ASSERT_TRUE(m_window->hide());
  const auto start = std::chrono::steady_clock::now();
  show_main_window(*m_app, context);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(m_window->widget())));
  ASSERT_EQ(overlay->applied.size(), 1u);
  ASSERT_TRUE(pump_until([&] { return overlay->applied.size() == 3; }, 10s));
  EXPECT_GE(overlay->applied[1] - start, 300ms);
  EXPECT_GE(overlay->applied[2] - start, 1500ms);
  pump_for(300ms);
  EXPECT_EQ(overlay->applied.size(), 3u);
}

struct Load {
  bool finished = false;
  bool failed = false;
  std::string mime;
};

Load load(WebKitWebView* view, const std::string& uri) {
  Load result;
  const gulong finished = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    auto* r = static_cast<Load*>(data);
    r->finished = true;
    if (WebKitWebResource* resource = webkit_web_view_get_main_resource(v)) {
      if (WebKitURIResponse* response = webkit_web_resource_get_response(resource)) {
        if (const char* mime = webkit_uri_response_get_mime_type(response)) r->mime = mime;
      }
    }
  }), &result);
  const gulong failed = g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer data) -> gboolean {
    static_cast<Load*>(data)->failed = true;
    return TRUE;
  }), &result);
  webkit_web_view_load_uri(view, uri.c_str());
  pump_until([&] { return result.finished; }, 20s);
  g_signal_handler_disconnect(view, finished);
  g_signal_handler_disconnect(view, failed);
  return result;
}

TEST(LocalScheme, ServesTheEmbeddedPagesWithTheirTypesAndNothingElse) {
  auto context = gtk::create_web_context();
  GtkWidget* window = gtk_offscreen_window_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);

  struct Row {
    const char* uri;
    bool served;
    const char* mime;
  };
  const Row rows[] = {
      {"velmora://app.invalid/titlebar.html", true, "text/html"},
      {"velmora://app.invalid/offline.html?url=https%3A%2F%2Fx.example%2F", true, "text/html"},
      {"velmora://app.invalid/bridge.js", true, "text/javascript"},
      {"velmora://app.invalid/icons/velmora-32.png", true, "image/png"},
      {"velmora://app.invalid/missing.html", false, ""},
      {"velmora://app.invalid/icons/", false, ""},
      // Only our own host: another host of the scheme is not our origin.
      {"velmora://other.invalid/titlebar.html", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uri);
    const Load result = load(view, row.uri);
    EXPECT_TRUE(result.finished);
    EXPECT_EQ(!result.failed, row.served);
    if (row.served) {
      EXPECT_EQ(result.mime, row.mime);
    }
  }
  gtk_widget_destroy(window);
}

class RecordingService final : public host::Service {
 public:
  RecordingService(std::string name, Result<host::ServiceStart> outcome, std::vector<std::string>& log)
      : m_name(std::move(name)), m_outcome(std::move(outcome)), m_log(log) {}
  std::string_view name() const override { return m_name; }
  Result<host::ServiceStart> start(host::Application&) override {
    m_log.push_back("start " + m_name);
    return m_outcome;
  }
  void window_created(host::Window& window) override { m_log.push_back(m_name + " saw " + std::string(window.label())); }

 private:
  std::string m_name;
  Result<host::ServiceStart> m_outcome;
  std::vector<std::string>& m_log;
};

TEST(Services, StartInOrderAndOneThatEndsTheProcessStopsTheBuild) {
  std::vector<std::string> log;
  host::AppDefinition definition;
  definition.services = {
      std::make_shared<RecordingService>("first", host::ServiceStart::proceed(), log),
      std::make_shared<RecordingService>("second", host::ServiceStart::end(0), log),
      std::make_shared<RecordingService>("third", host::ServiceStart::proceed(), log),
  };
  definition.setup = [&](host::Application&) { log.push_back("setup"); };
  gtk::Application app(std::move(definition));
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"start first", "start second"}));
}

TEST(Services, FailingServiceFailsTheBuildAndServicesSeeNewWindows) {
  std::vector<std::string> log;
  host::AppDefinition definition;
  definition.services = {std::make_shared<RecordingService>("watcher", host::ServiceStart::proceed(), log),
                         std::make_shared<RecordingService>("broken", fail("no lock"), log)};
  gtk::Application app(std::move(definition));
  const auto built = app.run();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "broken: no lock");

  auto window = app.create_window({.label = "main", .title = "t", .inner_size = {400, 600},
                                   .min_inner_size = {}, .decorations = true, .visible = false,
                                   .content_protected = false});
  ASSERT_TRUE(window);
  EXPECT_FALSE(app.create_window({.label = "main", .title = "again", .inner_size = {400, 600},
                                  .min_inner_size = {}, .decorations = true, .visible = false,
                                  .content_protected = false}));
  EXPECT_EQ(log, (std::vector<std::string>{"start watcher", "start broken", "watcher saw main", "broken saw main"}));
  gtk_widget_destroy(GTK_WIDGET(static_cast<gtk::Window*>(*window)->widget()));
}

// Asks for each permission a call needs and one it does not, then what the Permissions
// API says; reports every outcome, in order, in one request: /outcomes?all=<a,b,...>.
// (The engine lets a page request notifications only during a click; the grant is given
// beforehand instead, see notification_origins.)
constexpr const char* kPermissionProbe = R"(<!doctype html><script>
const outcomes = ['permission-' + Notification.permission];
const attempt = async (name, request) => {
  try { await request(); outcomes.push(name + '-granted'); } catch (e) { outcomes.push(name + '-' + e.name); }
};
const media = async (constraints, tracks) => {
  const stream = await navigator.mediaDevices.getUserMedia(constraints);
  if (stream[tracks]().length !== 1) throw { name: 'NoTrack' };
  stream.getTracks().forEach((track) => track.stop());
};
(async () => {
  await attempt('camera', () => media({ video: true }, 'getVideoTracks'));
  await attempt('microphone', () => media({ audio: true }, 'getAudioTracks'));
  await attempt('geolocation', () => new Promise((granted, denied) =>
      navigator.geolocation.getCurrentPosition(granted, (e) => denied({ name: 'code' + e.code }))));
  for (const name of ['camera', 'microphone', 'geolocation', 'notifications'])
    outcomes.push('query-' + name + '-' + (await navigator.permissions.query({ name })).state);
  navigator.sendBeacon('/outcomes?all=' + encodeURIComponent(outcomes.join(',')));
})();
</script>)";

// The shell's permission rules through the engine, with the engine's mock camera and
// microphone: what a call needs is granted to the application's origin alone, and the
// Permissions API says what a request would get.
TEST(Permissions, CaptureDevicesAndNotificationsForTheApplicationOriginOnly) {
  test::HttpServer server;
  server.page("/", kPermissionProbe);
  const auto app_url = url::parse(server.origin() + "/");
  ASSERT_TRUE(app_url);
  const auto rules = make_navigation_context(*app_url, server.origin());
  host::AppDefinition definition;
  definition.notification_origins = {server.origin()};
  gtk::Application app(std::move(definition));
  auto window = app.create_window({.label = "permissions", .title = "permissions", .inner_size = {400, 300},
                                   .min_inner_size = {}, .decorations = true, .visible = true,
                                   .content_protected = false});
  ASSERT_TRUE(window);
  std::set<host::PermissionKind> asked;
  const host::PermissionHook decide = permission_handler(rules);
  host::ViewOptions options{.label = "permissions", .page = "index.html"};
  options.on_permission = [&](host::WebView& view, host::PermissionKind kind) {
    asked.insert(kind);
    return decide(view, kind);
  };
  auto view = (*window)->add_view(options, {0, 0, 400, 300});
  ASSERT_TRUE(view);
  WebKitSettings* settings = webkit_web_view_get_settings(static_cast<gtk::WebView*>(*view)->widget());
  webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  const auto probe = [&](const std::string& origin) {
    const std::size_t before = server.requests().size();
    (void)(*view)->navigate(origin + "/");
    std::string outcomes;
    EXPECT_TRUE(pump_until(
        [&] {
          const auto requests = server.requests();
          for (std::size_t i = before; i < requests.size(); ++i) {
            if (requests[i].path == "/outcomes") outcomes = requests[i].param("all");
          }
          return !outcomes.empty();
        },
        60s));
    return outcomes;
  };

  using Kind = host::PermissionKind;
  EXPECT_EQ(probe(server.origin()),
            "permission-granted,camera-granted,microphone-granted,geolocation-code1,query-camera-granted,"
            "query-microphone-granted,query-geolocation-denied,query-notifications-granted");
  // Each request reached the rules as what it is.
  for (const Kind kind : {Kind::camera, Kind::microphone, Kind::geolocation}) {
    EXPECT_TRUE(asked.contains(kind)) << static_cast<int>(kind);
  }

  // The same page from another origin (the application's host by another name) gets nothing.
  const std::string other = "http://localhost:" + std::to_string(server.port());
  // (The engine answers notification queries from its own grants: not granted is "prompt".)
  EXPECT_EQ(probe(other),
            "permission-default,camera-NotAllowedError,microphone-NotAllowedError,geolocation-code1,"
            "query-camera-denied,query-microphone-denied,query-geolocation-denied,query-notifications-prompt");
  gtk_widget_destroy(GTK_WIDGET(static_cast<gtk::Window*>(*window)->widget()));
  pump_for(100ms);
}

TEST(Post, WorkFromAnotherThreadRunsOnTheMainThread) {
  gtk::Application app({});
  std::thread::id ran_on;
  bool done = false;
  std::thread worker([&] { app.post([&] {
    ran_on = std::this_thread::get_id();
    done = true;
  }); });
  worker.join();
  EXPECT_FALSE(done) << "ran on the posting thread";
  ASSERT_TRUE(pump_until([&] { return done; }));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Watches, ReadableWatchStopsWhenDestroyedInItsOwnCallbackTimersFireOnceUnlessDestroyed) {
  gtk::Application app({});
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int woken = 0;
  std::unique_ptr<host::Watch> readable;
  readable = app.watch_readable(fds[0], [&] {
    char byte;
    (void)::read(fds[0], &byte, 1);
    ++woken;
    readable.reset();
  });
  ASSERT_EQ(::write(fds[1], "a", 1), 1);
  ASSERT_TRUE(pump_until([&] { return woken == 1; }));
  ASSERT_EQ(::write(fds[1], "b", 1), 1);

  int fired = 0;
  bool cancelled_fired = false;
  auto timer = app.run_after(30ms, [&] { ++fired; });
  auto cancelled = app.run_after(30ms, [&] { cancelled_fired = true; });
  cancelled.reset();
  pump_for(300ms);
  EXPECT_EQ(woken, 1) << "a destroyed watch still woke";
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(cancelled_fired);
  timer.reset();  // after it fired: nothing left to remove, and no complaint
  ::close(fds[0]);
  ::close(fds[1]);
}

// What the window-state service relies on: it sees window events before the shell's
// handler, and the exit after the loop ends, which a termination signal reaches.
class EventService final : public host::Service {
 public:
  explicit EventService(std::vector<std::string>& log) : m_log(log) {}
  std::string_view name() const override { return "events"; }
  Result<host::ServiceStart> start(host::Application&) override { return host::ServiceStart::proceed(); }
  void window_event(host::Window&, const host::WindowEvent& event) override {
    if (event.kind == host::WindowEvent::Kind::close_requested) m_log.push_back("service saw close");
  }
  void application_exiting() override { m_log.push_back("exiting"); }

 private:
  std::vector<std::string>& m_log;
};

TEST(Services, SeeWindowEventsFirstAndTheExitThatATerminationSignalCauses) {
  std::vector<std::string> log;
  host::AppDefinition definition;
  definition.services = {std::make_shared<EventService>(log)};
  definition.on_window_event = [&](host::Application&, host::Window&, host::WindowEvent& event) {
    if (event.kind != host::WindowEvent::Kind::close_requested) return;
    log.push_back("handler saw close");
    event.prevent_close = true;
  };
  definition.setup = [&](host::Application& app) {
    auto window = app.create_window({.label = "main", .title = "t", .inner_size = {400, 600},
                                     .min_inner_size = {}, .decorations = true, .visible = true,
                                     .content_protected = false});
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->request_close());
    ::raise(SIGTERM);
  };
  gtk::Application app(std::move(definition));
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"service saw close", "handler saw close", "exiting"}));
  gtk_widget_destroy(GTK_WIDGET(static_cast<gtk::Window*>(app.window("main"))->widget()));
}

TEST(Services, AFailedStartEndsWithoutTheExitWork) {
  std::vector<std::string> log;
  host::AppDefinition definition;
  definition.services = {std::make_shared<EventService>(log)};
  definition.setup = [](host::Application& app) { app.exit(1); };
  gtk::Application app(std::move(definition));
  EXPECT_EQ(app.run(), 1);
  EXPECT_TRUE(log.empty());
}

TEST(SpellChecking, UsersLanguagesThatHaveADictionary) {
  const auto dir = std::filesystem::path(::testing::TempDir()) / "dictionaries";
  std::filesystem::create_directories(dir);
  for (const char* name : {"en_US.dic", "de_DE.dic", "pt_BR.aff"}) std::ofstream(dir / name) << "";
  struct Row {
    std::vector<std::string> names;
    std::vector<std::string> languages;
  };
  const Row rows[] = {
      {{"de_DE.UTF-8@euro", "de_DE.UTF-8", "de_DE@euro", "de_DE", "de.UTF-8", "de", "C"}, {"de_DE"}},
      {{"en_US.UTF-8", "en_US", "en", "de_DE", "C"}, {"en_US", "de_DE"}},
      {{"pt_BR.UTF-8", "pt_BR", "pt", "C"}, {}},  // an affix file alone is no dictionary
      {{"C.UTF-8", "C", "POSIX"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.names.front());
    EXPECT_EQ(gtk::spell_checking_languages(row.names, dir), row.languages);
  }
}

// The restart prompt as the host builds it: information icon, "Restart now" then "Later",
// each with its access key (in every language, two different ones), "Restart now" the
// default; its answer comes once, and a dismissed prompt answers false.
TEST(RestartPrompt, ButtonsInOrderWithRestartNowAsTheDefaultAndDismissalAsLater) {
  gtk::Application app{host::AppDefinition{}};
  const auto find_prompt = [] {
    GtkWindow* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      auto* window = GTK_WINDOW(item->data);
      const char* title = gtk_window_get_title(window);
      if (title && std::string_view(title) == text::tr(kRestartPromptTitle) && gtk_widget_get_mapped(GTK_WIDGET(window))) {
        found = window;
      }
    }
    g_list_free(toplevels);
    return found;
  };
  const auto access_key = [](GtkWidget* button) {
    return gtk_label_get_mnemonic_keyval(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button))));
  };
  struct Row {
    const char* lc_all;
    GtkResponseType response;
    bool expected;
    const char* restart_label;
    guint restart_key;
    const char* later_label;
    guint later_key;
  };
  const Row rows[] = {
      {"C.UTF-8", GTK_RESPONSE_ACCEPT, true, "_Restart now", GDK_KEY_r, "_Later", GDK_KEY_l},
      {"C.UTF-8", GTK_RESPONSE_DELETE_EVENT, false, "_Restart now", GDK_KEY_r, "_Later", GDK_KEY_l},
      {"C.UTF-8", GTK_RESPONSE_REJECT, false, "_Restart now", GDK_KEY_r, "_Later", GDK_KEY_l},
      {"de_DE.UTF-8", GTK_RESPONSE_REJECT, false, "Jetzt _neu starten", GDK_KEY_n, "_Später", GDK_KEY_s},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.lc_all) + " " + std::to_string(row.response));
    g_setenv("LC_ALL", row.lc_all, TRUE);
    gtk::install_translations();
    std::vector<bool> answers;
    app.dialogs().show(restart_prompt_request(), [&](bool restart) { answers.push_back(restart); });
    GtkWindow* prompt = nullptr;
    ASSERT_TRUE(pump_until([&] { return (prompt = find_prompt()) != nullptr; })) << "no prompt shown";
    ASSERT_TRUE(GTK_IS_MESSAGE_DIALOG(prompt));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(prompt, "message-type", &type, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    EXPECT_EQ(gtk_window_get_transient_for(prompt), nullptr) << "no owner";
    EXPECT_FALSE(gtk_window_get_modal(prompt));

    GtkWidget* restart = gtk_dialog_get_widget_for_response(GTK_DIALOG(prompt), GTK_RESPONSE_ACCEPT);
    GtkWidget* later = gtk_dialog_get_widget_for_response(GTK_DIALOG(prompt), GTK_RESPONSE_REJECT);
    ASSERT_TRUE(restart && later);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(restart)), row.restart_label);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(later)), row.later_label);
    EXPECT_EQ(access_key(restart), row.restart_key);
    EXPECT_EQ(access_key(later), row.later_key);
    GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(restart)));
    EXPECT_EQ(g_list_index(buttons, restart), 0);
    EXPECT_EQ(g_list_index(buttons, later), 1);
    g_list_free(buttons);
    EXPECT_TRUE(gtk_widget_has_default(restart));

    gtk_dialog_response(GTK_DIALOG(prompt), row.response);
    pump_until([&] { return find_prompt() == nullptr; });
    EXPECT_EQ(find_prompt(), nullptr) << "the prompt closes with its answer";
    EXPECT_EQ(answers, std::vector<bool>{row.expected});
  }
  g_unsetenv("LC_ALL");
  gtk::install_translations();
}

}  // namespace
}  // namespace velmora
