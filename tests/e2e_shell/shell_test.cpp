// The running program end to end: its window and views, what the application's server sees,
// the hidden start, the content view's context menu, the bridge script in the application
// page, and refused built-in configurations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/settings_portal_double.hpp"

namespace velmora::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr Rgb kPageColour{0x20, 0x80, 0xff};
constexpr Rgb kBarLight{0xf0, 0xf1, 0xf3};
constexpr Rgb kBarDark{0x09, 0x09, 0x0b};
constexpr int kWidth = 1280;
constexpr int kHeight = 832;
constexpr int kBarHeight = 32;
// Deadlines, not delays: generous because a loaded two-core machine renders slowly.
constexpr auto kStartTimeout = 60s;  // window shown, application requested or loaded
constexpr auto kPaintTimeout = 40s;

// The application page: a link, a text field and a same-origin frame on a plain colour.
// Its load event reports what the injected script left in the page.
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Application</title>
<style>
  html, body { margin: 0; height: 100%; background: #2080ff; }
  a { position: absolute; left: 40px; top: 40px; font: 24px sans-serif; color: #fff; }
  input { position: absolute; left: 40px; top: 120px; width: 300px; font: 20px sans-serif; }
  iframe { position: absolute; left: 40px; top: 200px; width: 200px; height: 60px; border: 0; }
</style></head>
<body>
<a href="/elsewhere">a link</a>
<input type="text">
<iframe src="/frame"></iframe>
<script>
addEventListener('load', () => navigator.sendBeacon('/loaded?' + new URLSearchParams({
  desktop: typeof window.velmoraDesktop,
  showWindow: typeof window.velmoraShowWindow,
})));
</script>
</body></html>
)";

constexpr const char* kFramePage = R"(<!doctype html>
<html><body style="background: #2080ff">
<script>
addEventListener('load', () => navigator.sendBeacon('/frame-loaded?' + new URLSearchParams({
  desktop: typeof window.velmoraDesktop,
})));
</script>
</body></html>
)";

// The caption icons, dark on light and light on dark.
bool dark_ink(Rgb p) { return p.r + p.g + p.b < 150; }
bool light_ink(Rgb p) { return p.r + p.g + p.b > 3 * 200; }

bool any_pixel(const Image& image, int x, int y, int width, int height,
               const std::function<bool(Rgb)>& test) {
  for (int row = y; row < y + height; ++row)
    for (int column = x; column < x + width; ++column)
      if (test(image.at(column, row))) return true;
  return false;
}

// Lines of text in a pop-up menu: runs of rows holding dark (or greyed) glyph pixels.
// Separators are single light rows and do not count.
int text_lines(const Image& image) {
  int lines = 0;
  int run = 0;
  for (int row = 0; row <= image.height; ++row) {
    const bool ink = row < image.height && any_pixel(image, 0, row, image.width, 1, [](Rgb p) {
      return p.r + p.g + p.b < 3 * 160;
    });
    if (ink) {
      ++run;
    } else {
      if (run >= 4) ++lines;
      run = 0;
    }
  }
  return lines;
}

class RunningShell : public ::testing::Test {
 protected:
  RunningShell() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT) {
    server.page("/", kAppPage);
    server.page("/frame", kFramePage);
  }

  Process& start(std::vector<std::string> args = {}, const std::vector<std::string>& env = {}) {
    return session.launch(VELMORA_E2E_PROGRAM, std::move(args), env);
  }

  std::optional<RecordedRequest> wait_for_beacon(const std::string& path) {
    return server.wait_for(
        [&](const RecordedRequest& r) { return r.method == "POST" && r.path == path; },
        kStartTimeout);
  }

  // The program's main window once it is mapped.
  std::optional<WindowInfo> shown_window(Process& app) {
    auto window = session.wait_for_window(app, "Velmora", Mapped::yes, kStartTimeout);
    if (!window) ADD_FAILURE() << "no window shown; the program said: " << app.stderr_text();
    return window;
  }

  // The window's area once the application page is painted below the bar and the bar's
  // own page (built after the application's first page) shows its mark.
  std::optional<Image> painted_window(const WindowInfo& window) {
    Image shot;
    const bool painted = wait_until(kPaintTimeout, [&] {
      shot = session.display().capture(window.x, window.y, window.width, window.height);
      return near(shot.at(window.width / 2, window.height - 1), kPageColour) &&
             any_pixel(shot, 0, 0, 48, kBarHeight, Session::is_mark_green);
    });
    if (!painted) {
      ADD_FAILURE() << "application page or title bar never painted; see "
                    << session.keep(shot, "unpainted").string();
      return std::nullopt;
    }
    return shot;
  }

  PortLock m_port_lock;  // the program's application address is on a fixed port
  HttpServer server;
  Session session;
};

TEST_F(RunningShell, FirstStartShowsTheBarAboveTheApplication) {
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->width, kWidth);
  EXPECT_EQ(window->height, kHeight);
  const auto shot = painted_window(*window);
  ASSERT_TRUE(shot);
  session.keep(*shot, "first-start-light");

  const int middle = kWidth / 2;  // between the title and the caption buttons
  for (int row : {0, kBarHeight / 2, kBarHeight - 1})
    EXPECT_TRUE(near(shot->at(middle, row), kBarLight))
        << "bar row " << row << " is " << to_string(shot->at(middle, row));
  for (int row : {kBarHeight, kBarHeight + 1, kHeight / 2, kHeight - 1})
    EXPECT_TRUE(near(shot->at(middle, row), kPageColour))
        << "content row " << row << " is " << to_string(shot->at(middle, row));
  EXPECT_TRUE(near(shot->at(kWidth - 1, kHeight / 2), kPageColour)) << "content not full width";

  // The bar's own page, not a plain strip: the green mark at the left, the caption
  // buttons' dark icons at the right.
  EXPECT_TRUE(any_pixel(*shot, 0, 0, 48, kBarHeight, Session::is_mark_green))
      << "no application mark";
  EXPECT_TRUE(any_pixel(*shot, kWidth - 3 * 48, 0, 3 * 48, kBarHeight, dark_ink))
      << "no caption button icons";
}

// Until the application page reports its own theme, the bar follows the system's scheme;
// the page is held back so that nothing reports one. The window paints the dark bar colour
// at once, and the bar itself comes once the application has been waited for long enough.
TEST_F(RunningShell, BarFollowsTheDarkSystemScheme) {
  server.hold("/");
  auto& app = start({}, {"GTK_THEME=Adwaita:dark"});
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  ASSERT_TRUE(server.wait_for_path("/", kStartTimeout)) << "the application was never requested";
  Image shot;
  const bool dark = wait_until(kPaintTimeout, [&] {
    shot = session.display().capture(window->x, window->y, window->width, window->height);
    return near(shot.at(kWidth / 2, 0), kBarDark);
  });
  ASSERT_TRUE(dark) << "bar is " << to_string(shot.at(kWidth / 2, 0));
  const bool bar = wait_until(kPaintTimeout, [&] {
    shot = session.display().capture(window->x, window->y, window->width, window->height);
    return any_pixel(shot, kWidth - 3 * 48, 0, 3 * 48, kBarHeight, light_ink) &&
           any_pixel(shot, 0, 0, 48, kBarHeight, Session::is_mark_green);
  });
  session.keep(shot, "first-start-dark");
  EXPECT_TRUE(bar) << "no application mark, or caption icons that are not light on the dark bar";
  EXPECT_TRUE(near(shot.at(kWidth / 2, 0), kBarDark)) << "bar is " << to_string(shot.at(kWidth / 2, 0));
  EXPECT_TRUE(near(shot.at(kWidth / 2, kBarHeight - 1), kBarDark))
      << "last bar row is " << to_string(shot.at(kWidth / 2, kBarHeight - 1));
  server.release("/");
}

// The desktop's dark style reaches both views, however the desktop sets it: GTK's theme,
// GTK's prefer-dark setting, or the Settings portal (GNOME 42 and later, KDE), at start and
// when it changes. A page that never chose a theme of its own leaves the bar to follow.
// High contrast (GTK's HighContrast theme, or the portal's contrast) reaches the page as
// prefers-contrast: more.
constexpr const char* kSchemePage = R"(<!doctype html>
<html><head><style>html, body { margin: 0; height: 100%; background: #2080ff; }</style></head>
<body><script>
const query = matchMedia('(prefers-color-scheme: dark)');
const contrast = matchMedia('(prefers-contrast: more)');
const report = () => navigator.sendBeacon('/scheme?dark=' + query.matches + '&contrast=' + contrast.matches);
query.addEventListener('change', report);
contrast.addEventListener('change', report);
addEventListener('load', report);
</script></body></html>
)";

struct SchemeRow {
  const char* name;
  std::vector<std::string> env = {};
  bool prefer_dark_setting = false;  // gtk-application-prefer-dark-theme in settings.ini
  int portal = -1;                   // the portal's color-scheme, or no portal
  int portal_later = -1;             // a change the portal announces once the page is in
  bool dark = false;                 // what both views end with
  int portal_contrast = 0;
  int portal_contrast_later = -1;
  bool contrast = false;  // the page's prefers-contrast: more at the end
};

class DesktopScheme : public RunningShell, public ::testing::WithParamInterface<SchemeRow> {};

TEST_P(DesktopScheme, ReachesTheApplicationAndTheBar) {
  const SchemeRow& row = GetParam();
  server.page("/", kSchemePage);
  if (row.prefer_dark_setting) {
    std::filesystem::create_directories(session.config_home() / "gtk-3.0");
    std::ofstream(session.config_home() / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
  }
  std::optional<SettingsPortalDouble> portal;
  if (row.portal >= 0) portal.emplace(session.bus_address(), row.portal, row.portal_contrast);
  auto& app = start({}, row.env);
  const auto scheme_reported = [&](bool dark, std::optional<bool> contrast = std::nullopt) {
    return server.wait_for(
        [&](const RecordedRequest& r) {
          return r.path == "/scheme" && r.param("dark") == (dark ? "true" : "false") &&
                 (!contrast || r.param("contrast") == (*contrast ? "true" : "false"));
        },
        kStartTimeout);
  };
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  ASSERT_TRUE(session.wait_for_title_bar(*window, kStartTimeout));
  if (portal && row.portal_later >= 0) {
    ASSERT_TRUE(scheme_reported(!row.dark)) << "the page's scheme before the change";
    portal->set_color_scheme(row.portal_later);
  }
  if (portal && row.portal_contrast_later >= 0) {
    ASSERT_TRUE(scheme_reported(row.dark, !row.contrast)) << "the page's contrast before the change";
    portal->set_contrast(row.portal_contrast_later);
  }
  EXPECT_TRUE(scheme_reported(row.dark, row.contrast)) << "the application page's prefers-color-scheme";
  const Rgb expected = row.dark ? kBarDark : kBarLight;
  const auto bar = [&] {
    return session.display().capture(window->x + window->width / 2, window->y + 16, 1, 1).at(0, 0);
  };
  EXPECT_TRUE(wait_until(kPaintTimeout, [&] { return near(bar(), expected); })) << to_string(bar());
  // The bar page's own load pushes the stored theme once more: it must not turn the bar.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(near(bar(), expected)) << to_string(bar());
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, DesktopScheme,
    ::testing::Values(SchemeRow{.name = "GtkThemeDark", .env = {"GTK_THEME=Adwaita:dark"}, .dark = true},
                      SchemeRow{.name = "PreferDarkSetting", .prefer_dark_setting = true, .dark = true},
                      SchemeRow{.name = "PortalDark", .portal = 1, .dark = true},
                      SchemeRow{.name = "PortalLightOverPreferDark", .prefer_dark_setting = true, .portal = 2},
                      SchemeRow{.name = "PortalTurnsDark", .portal = 0, .portal_later = 1, .dark = true},
                      SchemeRow{.name = "PortalTurnsLight", .portal = 1, .portal_later = 2},
                      SchemeRow{.name = "GtkHighContrast", .env = {"GTK_THEME=HighContrast"}, .contrast = true},
                      SchemeRow{.name = "PortalHighContrast", .portal = 0, .portal_contrast = 1, .contrast = true},
                      SchemeRow{.name = "PortalTurnsHighContrast", .portal = 0, .portal_contrast_later = 1,
                                .contrast = true}),
    [](const auto& info) { return std::string(info.param.name); });

// The views follow every size of the window: the bar stays 32 px high and the content
// view reaches the window's bottom right corner.
TEST_F(RunningShell, ViewsFollowResizeAndMaximise) {
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  ASSERT_TRUE(painted_window(*window));
  auto& display = session.display();
  const auto laid_out = [&](const std::string& name) {
    const auto now = display.info(window->id);
    ASSERT_TRUE(now);
    Image shot;
    const bool ok = wait_until(10s, [&] {
      shot = display.capture(now->x, now->y, now->width, now->height);
      const int last_row = now->height - 1;
      return near(shot.at(now->width / 2, kBarHeight - 1), kBarLight) &&
             near(shot.at(now->width / 2, kBarHeight), kPageColour) &&
             near(shot.at(now->width - 1, last_row), kPageColour) &&
             near(shot.at(0, last_row), kPageColour);
    });
    EXPECT_TRUE(ok) << name << ": views not laid out for " << now->width << "x" << now->height
                    << "; see " << session.keep(shot, "layout-" + name).string();
  };

  display.xdotool({"windowsize", "--sync", std::to_string(window->id), "700", "600"});
  ASSERT_TRUE(wait_until(5s, [&] { return display.info(window->id)->width == 700; }));
  laid_out("700x600");

  // Below the minimum size the window refuses.
  display.xdotool({"windowsize", std::to_string(window->id), "200", "200"});
  wait_until(2s, [&] { return display.info(window->id)->width < 700; });
  const auto small = display.info(window->id);
  EXPECT_EQ(small->width, 360);
  EXPECT_EQ(small->height, 512);
  laid_out("smallest");

  display.request_maximize(window->id, true);
  ASSERT_TRUE(wait_until(5s, [&] { return display.info(window->id)->maximized; }));
  const auto maximised = display.info(window->id);
  EXPECT_EQ(maximised->width, 1920);
  EXPECT_EQ(maximised->height, 1080);
  laid_out("maximised");
}

TEST_F(RunningShell, ApplicationRequestsCarryTheUserAgentToken) {
  start();
  ASSERT_TRUE(wait_for_beacon("/frame-loaded"));
  ASSERT_TRUE(wait_for_beacon("/loaded"));
  const std::string token = " VelmoraDesktop/2.0.2";
  int requests = 0;
  for (const auto& request : server.requests()) {
    SCOPED_TRACE(request.method + " " + request.path);
    const std::string agent = request.header("User-Agent");
    ++requests;
    // The engine's own user agent stays in front, joined by exactly one space.
    EXPECT_TRUE(agent.ends_with(token)) << agent;
    EXPECT_THAT(agent, StartsWith("Mozilla/5.0 "));
    EXPECT_THAT(agent, HasSubstr("AppleWebKit/"));
    EXPECT_FALSE(agent.ends_with(" " + token)) << agent;
    EXPECT_EQ(agent.find("VelmoraDesktop"), agent.rfind("VelmoraDesktop")) << agent;
  }
  EXPECT_GE(requests, 4);  // page, frame and both beacons
}

TEST_F(RunningShell, BridgeScriptRunsInTheApplicationsMainFrameOnly) {
  start();
  // The script compares the page's origin with the origin built into it: the page API
  // exists only when the origin was filled in correctly.
  const auto page = wait_for_beacon("/loaded");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->param("desktop"), "object");
  EXPECT_EQ(page->param("showWindow"), "function");
  const auto frame = wait_for_beacon("/frame-loaded");
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->param("desktop"), "undefined") << "injected into a sub-frame";
}

TEST_F(RunningShell, HiddenStartLoadsTheApplicationWithoutShowingTheWindow) {
  auto& app = start({"--hidden"});
  ASSERT_TRUE(wait_for_beacon("/loaded")) << app.stderr_text();
  // Nothing to poll for: allow the time a show would take, then look.
  EXPECT_FALSE(session.wait_for_window(app, "Velmora", Mapped::yes, 2s));
  EXPECT_TRUE(app.running()) << app.stderr_text();
}

class NearMissHiddenFlag : public RunningShell,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(NearMissHiddenFlag, ShowsTheWindow) {
  auto& app = start({GetParam()});
  EXPECT_TRUE(shown_window(app));
}

// The application's requests name the user's languages as language tags; without one (no
// LANG, or the C locale) they name English rather than "C", which is no language.
struct LanguageRow {
  const char* name;
  const char* lang;  // LANG's value, or nullptr for none
  const char* accept_language_starts_with;
};

class UsersLanguage : public RunningShell, public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(UsersLanguage, NamedInTheApplicationsRequests) {
  std::vector<std::string> env{"LANGUAGE", "LC_ALL", "LC_MESSAGES"};
  env.push_back(GetParam().lang ? std::string("LANG=") + GetParam().lang : std::string("LANG"));
  auto& app = start({}, env);
  const auto page = server.wait_for_path("/", kStartTimeout);
  ASSERT_TRUE(page) << app.stderr_text();
  const std::string languages = page->header("Accept-Language");
  EXPECT_THAT(languages, StartsWith(GetParam().accept_language_starts_with));
  EXPECT_THAT(languages, ::testing::Not(HasSubstr("C"))) << languages;
}

INSTANTIATE_TEST_SUITE_P(AcceptLanguage, UsersLanguage,
                         ::testing::Values(LanguageRow{"Unset", nullptr, "en"},
                                           LanguageRow{"CLocale", "C.UTF-8", "en"},
                                           LanguageRow{"German", "de_DE.UTF-8", "de-DE"}),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(OnlyTheExactFlagHides, NearMissHiddenFlag,
                         ::testing::Values("-hidden", "--Hidden"),
                         [](const auto& info) {
                           return std::string(info.param[1] == 'h' ? "SingleDash" : "CapitalH");
                         });

TEST_F(RunningShell, ContextMenuOffersOnlyKeptItems) {
  auto& app = start();
  const auto window = shown_window(app);
  ASSERT_TRUE(window);
  ASSERT_TRUE(painted_window(*window));
  auto& display = session.display();

  // The engine offers 4 items on a link, 7 on an empty text field and 4 on the page
  // (back, forward, stop, reload); the kept ones are "Copy Link Location"; cut, copy,
  // paste, select all and emoji; and none.
  struct Target {
    const char* name;
    int x, y;  // in the window
    int lines;
  };
  const Target targets[] = {
      {"link", 60, kBarHeight + 55, 1},
      {"editable text", 100, kBarHeight + 135, 5},
      {"page background", 900, kBarHeight + 500, 0},
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    display.xdotool({"mousemove", "--sync", std::to_string(window->x + target.x),
                     std::to_string(window->y + target.y), "click", "3"});
    const auto menu_lines = [&] {
      int lines = 0;
      for (const auto& popup : display.popups())
        lines += text_lines(display.capture(popup.x, popup.y, popup.width, popup.height));
      return lines;
    };
    int lines = 0;
    if (target.lines > 0) {
      // A menu is painted once its line count holds still.
      int previous = -1;
      wait_until(10s, [&] {
        previous = std::exchange(lines, menu_lines());
        return lines > 0 && lines == previous;
      }, 150ms);
    } else {
      // An empty menu is never shown: give it the time a menu takes, then look.
      wait_until(1500ms, [&] { return (lines = menu_lines()) > 0; });
    }
    EXPECT_EQ(lines, target.lines);
    for (const auto& popup : display.popups())
      session.keep(display.capture(popup.x, popup.y, popup.width, popup.height),
                   std::string("context-menu-") + target.name);
    display.xdotool({"key", "Escape"});
    ASSERT_TRUE(wait_until(10s, [&] { return menu_lines() == 0; })) << "menu did not close";
  }
}

// Each is a program variant built with tests/fixtures/e2e_shell/<name>.app.config.json.
struct RefusedConfig {
  const char* name;
  const char* message;
};

void PrintTo(const RefusedConfig& config, std::ostream* out) { *out << config.name; }

class RefusedConfiguration : public ::testing::TestWithParam<RefusedConfig> {};

TEST_P(RefusedConfiguration, EndsWithItsMessageBeforeAnyWindow) {
  Session session;
  const int windows_before = session.display().root_windows_created();
  auto& app = session.launch(std::string(VELMORA_BINARY_DIR) + "/tests/velmora-e2e-" +
                             GetParam().name);
  const auto status = app.wait_exit(kStartTimeout);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 1);
  const std::string error = app.stderr_text();
  EXPECT_THAT(error, StartsWith(std::string(GetParam().message) + ": "));
  EXPECT_GT(error.size(), std::string(GetParam().message).size() + 3) << "no error description";
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_EQ(app.stdout_text(), "");
  EXPECT_EQ(session.display().root_windows_created(), windows_before) << "a window was created";
  EXPECT_TRUE(std::filesystem::is_empty(session.data_home())) << "website data was created";
}

constexpr const char* kInvalid = "app.config.json is not valid";

INSTANTIATE_TEST_SUITE_P(
    BuiltIn, RefusedConfiguration,
    ::testing::Values(RefusedConfig{"unclosed-object", kInvalid},
                      RefusedConfig{"array", kInvalid},
                      RefusedConfig{"missing-client-secret", kInvalid},
                      RefusedConfig{"duplicate-member", kInvalid},
                      RefusedConfig{"number-url", kInvalid},
                      RefusedConfig{"trailing-comma", kInvalid},
                      RefusedConfig{"relative-url", "the app URL is not valid"}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::erase(name, '-');
      return name;
    });

}  // namespace
}  // namespace velmora::test
