// The tray icon, the unread badge and closing to the tray on the real program. A watcher of
// the test's own stands in for the panel on the session's private bus, an XEmbed tray of its
// own for an older panel on the display; the page is driven through commands it fetches from
// the test's server.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/badge.hpp"
#include "harness/http_server.hpp"
#include "harness/page_commands.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"
#include "support/watcher_double.hpp"
#include "xembed_tray_double.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
constexpr const char* kTitle = "Velmora";
constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 30s;

// Reports each load, and runs the test's commands (harness/page_commands.hpp); their count
// goes on across reloads.
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin: 0; background: #2080ff">
<script>
const loads = Number(sessionStorage.getItem('loads') || '0') + 1;
sessionStorage.setItem('loads', String(loads));
navigator.sendBeacon('/loaded?count=' + loads);
function square(colour) {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 16;
  const context = canvas.getContext('2d');
  context.fillStyle = colour;
  context.fillRect(0, 0, 16, 16);
  return canvas.toDataURL('image/png');
}
</script><script src="/page-commands.js"></script></body></html>
)";

// ARGB32 in network byte order, as the item sends its pixmap.
std::vector<std::uint8_t> argb(const RgbaImage& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    out.insert(out.end(), {image.pixels[i + 3], image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]});
  }
  return out;
}

// One IconPixmap entry.
struct Pixmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> argb;
  bool operator==(const Pixmap&) const = default;
};

// What the item must offer: the icon at every size, smallest first.
std::vector<Pixmap> offered(bool dot) {
  std::vector<RgbaImage> images = badge::tray_icon_other_sizes(dot).value();
  images.push_back(badge::tray_icon_image(dot).value());
  std::vector<Pixmap> out;
  for (const RgbaImage& image : images)
    out.push_back({static_cast<int>(image.width), static_cast<int>(image.height), argb(image)});
  std::ranges::sort(out, {}, &Pixmap::width);
  return out;
}

class Tray : public ::testing::Test {
 protected:
  Tray() : m_port_lock(VELMORA_E2E_PORT), server(VELMORA_E2E_PORT), watcher(session.bus_address()) {
    server.page("/", kAppPage);
  }

  Process& start(std::vector<std::string> args = {}, const std::vector<std::string>& env = {}) {
    return session.launch(VELMORA_E2E_PROGRAM, std::move(args), env);
  }

  int loads() {
    int count = 0;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path == "/loaded") ++count;
    return count;
  }

  std::string item_name() {
    EXPECT_TRUE(watcher.wait(kStartTimeout, [&] { return !watcher.registrations().empty(); }))
        << "the item never registered";
    auto names = watcher.registrations();
    return names.empty() ? "" : names.back();
  }

  GVariant* item_property(const std::string& name) {
    return watcher.property(item_name(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", name);
  }

  std::string tooltip() {
    g_autoptr(GVariant) value = item_property("ToolTip");
    if (!value) return "<none>";
    const char* title = nullptr;
    g_variant_get_child(value, 2, "&s", &title);
    return title;
  }

  std::vector<Pixmap> icon_pixmaps() {
    g_autoptr(GVariant) value = item_property("IconPixmap");
    std::vector<Pixmap> out;
    if (!value) return out;
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
      g_autoptr(GVariant) entry = g_variant_get_child_value(value, i);
      g_autoptr(GVariant) bytes = nullptr;
      Pixmap pixmap;
      g_variant_get(entry, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
      gsize size = 0;
      const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
      pixmap.argb.assign(data, data + size);
      out.push_back(std::move(pixmap));
    }
    return out;
  }

  // IconPixmap in every size panels ask for, with the dot drawn at each (its centre's pixel
  // is the dot's opaque red) or without it.
  void expect_icon(bool dot) {
    const std::vector<Pixmap> got = icon_pixmaps();
    std::vector<int> sizes;
    for (const Pixmap& p : got) {
      EXPECT_EQ(p.width, p.height);
      sizes.push_back(p.width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 22, 24, 32, 48, 64}));
    EXPECT_EQ(got, offered(dot));
    for (const Pixmap& p : got) {
      SCOPED_TRACE(p.width);
      const int x = p.width * 24 / 32, y = p.width * 8 / 32;
      const auto* at = &p.argb[static_cast<std::size_t>(y * p.width + x) * 4];
      const bool red = at[0] == 255 && at[1] > 200 && at[2] < 80 && at[3] < 80;
      EXPECT_EQ(red, dot) << int(at[0]) << " " << int(at[1]) << " " << int(at[2]) << " " << int(at[3]);
    }
  }

  // The window's _NET_WM_ICON: each entry's side and its pixels as ARGB words, in order.
  std::map<unsigned long, std::vector<unsigned long>> window_icons(unsigned long window) {
    // An explicit format, or xprop draws the icons as text pictures; a length that holds
    // the 256-pixel icon, or xprop cuts the list off at 250 000 bytes.
    const auto result = run_tool({"xprop", "-len", "4000000", "-id", std::to_string(window), "-f", "_NET_WM_ICON",
                                  "32c", " = $0+", "_NET_WM_ICON"},
                                 session.environment());
    std::vector<unsigned long> words;
    const auto eq = result.output.find('=');
    if (eq == std::string::npos) return {};
    std::stringstream in(result.output.substr(eq + 1));
    std::string token;
    while (std::getline(in, token, ',')) {
      if (token.find_first_of("0123456789") == std::string::npos) return {};
      words.push_back(std::stoul(token));
    }
    std::map<unsigned long, std::vector<unsigned long>> icons;
    for (std::size_t i = 0; i + 2 <= words.size();) {
      const std::size_t w = words[i], h = words[i + 1];
      if (w != h || i + 2 + w * h > words.size()) return {};
      icons[w].assign(words.begin() + i + 2, words.begin() + i + 2 + w * h);
      i += 2 + w * h;
    }
    return icons;
  }

  std::vector<unsigned long> window_icon_32(unsigned long window) { return window_icons(window)[32]; }

  void alt_f4(unsigned long window) {
    auto& display = session.display();
    display.xdotool({"windowactivate", "--sync", std::to_string(window)});
    display.xdotool({"key", "alt+F4"});
  }

  fs::path state_file() const { return session.config_home() / "com.velmora.desktop" / ".window-state.json"; }

  // Closes the shown window to the tray; `lose_tray` then takes the tray away. The window
  // comes back into the taskbar, minimised, with the page it had.
  void closed_to_the_tray_then(Process& app, const std::function<void()>& lose_tray) {
    const auto window = session.wait_for_window(app, kTitle, Mapped::yes, kStartTimeout);
    ASSERT_TRUE(window) << app.stderr_text();
    ASSERT_TRUE(server.wait_for_path("/loaded", kStartTimeout));
    auto& display = session.display();
    alt_f4(window->id);
    ASSERT_TRUE(wait_until(kTimeout, [&] {
      auto now = display.info(window->id);
      return now && !now->viewable && !now->iconic;
    })) << "not hidden to the tray";

    // Minimised: the window manager keeps it iconic (its frame unmapped), in the taskbar.
    lose_tray();
    EXPECT_TRUE(wait_until(kTimeout, [&] {
      auto now = display.info(window->id);
      return now && now->iconic;
    })) << "the hidden window did not come into the taskbar; the program said: " << app.stderr_text();
    EXPECT_TRUE(app.running());
    EXPECT_EQ(loads(), 1);
  }

  PortLock m_port_lock;
  HttpServer server;
  Session session;
  WatcherDouble watcher;
  PageCommands page{server, kTimeout};
};

// Under a German locale the menu and the tooltip speak German, access keys included.
TEST_F(Tray, MenuAndTooltipSpeakTheUsersLanguage) {
  watcher.start();
  start({"--hidden"}, {"LANG=de_DE.UTF-8", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
  const std::string item = item_name();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(server.wait_for_path("/loaded", kStartTimeout));
  std::vector<std::string> labels;
  for (const auto& entry : watcher.menu_items(item)) labels.push_back(entry.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Velmora ö_ffnen", "_Neu laden", "Benachrichtigungen _stummschalten",
                                              "Bei _Anmeldung starten", "_Über Velmora", "_Beenden"}));
  const int tooltips = watcher.signal_count("NewToolTip");
  page.run("window.velmoraDesktop.setBadge(3)");
  EXPECT_TRUE(watcher.wait(kTimeout, [&] { return watcher.signal_count("NewToolTip") > tooltips; }));
  EXPECT_EQ(tooltip(), "Velmora \u00B7 3 ungelesen");
}

TEST_F(Tray, ItemRegistersCarriesTheBadgeShowsTheWindowAndQuits) {
  watcher.start();
  auto& app = start({"--hidden"});
  const std::string item = item_name();
  ASSERT_FALSE(item.empty());
  ASSERT_TRUE(server.wait_for_path("/loaded", kStartTimeout));

  const auto text = [&](const char* name) {
    g_autoptr(GVariant) value = item_property(name);
    const bool text = value && (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH));
    return text ? std::string(g_variant_get_string(value, nullptr)) : std::string("<none>");
  };
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Title"), "Velmora");
  EXPECT_EQ(text("Menu"), "/MenuBar");
  EXPECT_EQ(tooltip(), "Velmora");
  {
    g_autoptr(GVariant) is_menu = item_property("ItemIsMenu");
    ASSERT_TRUE(is_menu);
    EXPECT_FALSE(g_variant_get_boolean(is_menu));
  }
  expect_icon(false);
  EXPECT_EQ(text("IconName"), "") << "the icon is not installed: panels must use the pixmaps";

  // The menu: every item in order, each with its access key (no update check: this build
  // has no update address).
  const auto menu = watcher.menu_items(item);
  std::vector<std::string> labels;
  for (const auto& entry : menu) labels.push_back(entry.label);
  ASSERT_EQ(labels, (std::vector<std::string>{"_Open Velmora", "_Reload", "_Mute notifications", "_Start at login",
                                              "_About Velmora", "_Quit"}));

  // The badge from the page: the dot and the count, each change announced.
  const struct {
    const char* script;
    std::string tooltip;
    bool dot;
  } badges[] = {
      {"window.velmoraDesktop.setBadge(3)", "Velmora \u00B7 3 unread", true},
      {"window.velmoraDesktop.setBadge(0)", "Velmora", false},
      {"window.velmoraHost.invoke('set_badge', {count: 12, image: ''})", "Velmora \u00B7 12 unread", true},
      {"window.velmoraHost.invoke('set_badge', {count: 4294967295, image: ''})", "Velmora \u00B7 4294967295 unread", true},
  };
  for (const auto& badge : badges) {
    SCOPED_TRACE(badge.script);
    const int icons = watcher.signal_count("NewIcon");
    const int tooltips = watcher.signal_count("NewToolTip");
    page.run(badge.script);
    EXPECT_TRUE(watcher.wait(kTimeout, [&] {
      return watcher.signal_count("NewIcon") > icons && watcher.signal_count("NewToolTip") > tooltips;
    }));
    EXPECT_EQ(tooltip(), badge.tooltip);
    expect_icon(badge.dot);
  }

  // A panel restarting: the item registers with the new watcher.
  watcher.stop();
  watcher.start();
  EXPECT_TRUE(watcher.wait(kTimeout, [&] { return watcher.registrations().size() == 2; }))
      << watcher.registrations().size() << " registrations";

  // A primary click shows the hidden window.
  EXPECT_FALSE(session.wait_for_window(app, kTitle, Mapped::yes, 1s)) << "started hidden";
  g_autoptr(GVariant) activated =
      watcher.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(activated);
  const auto window = session.wait_for_window(app, kTitle, Mapped::yes, kTimeout);
  ASSERT_TRUE(window) << "Activate did not show the window";

  // Quit from the menu: the program ends with status 0 and its window state on disk.
  ASSERT_TRUE(watcher.click_menu_item(item, menu.back().id));
  EXPECT_EQ(app.wait_exit(kTimeout), 0) << app.stderr_text();
  EXPECT_TRUE(fs::exists(state_file()));
}

// With the program's icon installed in the icon theme the item names it, so a panel draws
// the theme's icon at its own size.
TEST_F(Tray, ItemNamesTheIconWhenItIsInstalled) {
  const fs::path icons = session.data_home() / "icons" / "hicolor" / "64x64" / "apps";
  fs::create_directories(icons);
  fs::copy_file(fs::path(VELMORA_SOURCE_DIR) / "static" / "icons" / "velmora-64.png",
                icons / "com.velmora.desktop.png");
  // Also loose in the icons directory, which needs no theme index.
  fs::copy_file(icons / "com.velmora.desktop.png", session.data_home() / "icons" / "com.velmora.desktop.png");
  watcher.start();
  auto& app = start({"--hidden"});
  ASSERT_FALSE(item_name().empty()) << app.stderr_text();
  g_autoptr(GVariant) name = item_property("IconName");
  ASSERT_TRUE(name);
  EXPECT_STREQ(g_variant_get_string(name, nullptr), "com.velmora.desktop");
  expect_icon(false);
  fs::remove_all(session.data_home() / "icons");
}

TEST_F(Tray, WithoutAWatcherCloseMinimisesUntilOneAppears) {
  auto& app = start();
  auto window = session.wait_for_window(app, kTitle, Mapped::yes, kStartTimeout);
  ASSERT_TRUE(window) << app.stderr_text();
  ASSERT_TRUE(server.wait_for_path("/loaded", kStartTimeout));
  auto& display = session.display();

  // Nothing shows a tray icon: the window manager's close minimises, so the window stays
  // reachable from the taskbar.
  alt_f4(window->id);
  EXPECT_TRUE(wait_until(kTimeout, [&] { return display.info(window->id)->iconic; })) << "not minimised";
  EXPECT_TRUE(app.running());

  // A panel appears: the item registers, a click brings the window back, and the next
  // close hides it.
  watcher.start();
  const std::string item = item_name();
  ASSERT_FALSE(item.empty());
  g_autoptr(GVariant) activated =
      watcher.call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));
  ASSERT_TRUE(activated);
  ASSERT_TRUE(wait_until(kTimeout, [&] {
    auto now = display.info(window->id);
    return now->viewable && !now->iconic;
  })) << "Activate did not bring the window back";
  window = display.info(window->id);
  alt_f4(window->id);
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    auto now = display.info(window->id);
    return !now->viewable && !now->iconic;
  })) << "not hidden";
  EXPECT_TRUE(app.running());
  // The page lived on in the hidden window: it loaded once.
  EXPECT_EQ(loads(), 1);
  EXPECT_TRUE(fs::exists(state_file()));
}

// The page's own badge (a 16-pixel image) on every size of the window's icon list, drawn
// at that size: at 256 pixels the disc is 128 pixels across, with an anti-aliased edge
// rather than the page's pixels enlarged eight times, and the page's white label in it.
// A new load of the page takes it away; an image that does not decode shows none.
TEST_F(Tray, WindowIconListCarriesThePagesBadgeAtEachSizeUntilThePageLoadsAgain) {
  watcher.start();
  auto& app = start();
  auto window = session.wait_for_window(app, kTitle, Mapped::yes, kStartTimeout);
  ASSERT_TRUE(window) << app.stderr_text();
  ASSERT_TRUE(server.wait_for_path("/loaded", kStartTimeout));
  const auto plain = window_icons(window->id);
  std::vector<unsigned long> sides;
  for (const auto& [side, pixels] : plain) sides.push_back(side);
  ASSERT_EQ(sides, (std::vector<unsigned long>{16, 24, 32, 48, 64, 128, 256}));

  constexpr unsigned long kPageRed = 0xffff3b30;
  constexpr unsigned long kWhite = 0xffffffff;
  // Inside the disc, above the label: an eighth of the badge's height below its top.
  const auto disc_top = [](unsigned long side) { return (side / 2 + side / 16) * side + side * 3 / 4; };
  page.run("window.velmoraDesktop.setBadge(3)");
  std::map<unsigned long, std::vector<unsigned long>> badged;
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    badged = window_icons(window->id);
    return badged.contains(256) && badged[256].size() == 256 * 256 && badged[256][disc_top(256)] == kPageRed;
  })) << app.stderr_text();
  ASSERT_EQ(badged.size(), plain.size());
  for (const auto& [side, pixels] : badged) {
    SCOPED_TRACE("icon " + std::to_string(side));
    ASSERT_EQ(pixels.size(), side * side);
    EXPECT_EQ(pixels[disc_top(side)], kPageRed) << std::hex << pixels[disc_top(side)];
    // The disc's corners and the rest of the icon are the icon's own.
    for (const auto& [x, y] : {std::pair{side - 1, side - 1}, {side / 2, side / 2}, {side / 2 - 1, side - 1}}) {
      EXPECT_EQ(pixels[y * side + x], plain.at(side)[y * side + x]) << x << "," << y;
    }
  }
  const auto& large = badged[256];
  // Across the disc's middle row, left of the label, the edge passes through colours
  // between the icon's and the disc's on either side.
  const std::size_t row = (128 + 64) * 256;
  int edge = 0;
  for (std::size_t x = 128; x < 128 + 24; ++x) {
    const unsigned long p = large[row + x];
    edge += p != plain.at(256)[row + x] && p != kPageRed;
  }
  EXPECT_GE(edge, 1) << "no anti-aliased edge";
  EXPECT_LE(edge, 2);
  // The label "3": white, inside the disc.
  int white = 0;
  for (std::size_t y = 128; y < 256; ++y)
    for (std::size_t x = 128; x < 256; ++x) white += large[y * 256 + x] == kWhite;
  EXPECT_GT(white, 200) << "no label";

  // A new load clears the badge; the page has reported nothing since.
  const auto badge_middle = [&] {
    const auto icon = window_icon_32(window->id);
    return icon.size() == 32 * 32 ? icon[24 * 32 + 24] : 0ul;
  };
  const unsigned long none = plain.at(32)[24 * 32 + 24];
  page.run("setTimeout(() => location.reload(), 0)");
  ASSERT_TRUE(wait_until(kTimeout, [&] { return loads() == 2; }));
  EXPECT_TRUE(wait_until(kTimeout, [&] { return badge_middle() == none; })) << std::hex << badge_middle();

  // A badge of another colour is drawn in that colour; then an image that does not decode
  // takes the badge away.
  const unsigned long green = 0xff00ff00;
  page.run("window.velmoraHost.invoke('set_badge', {count: 4, image: square('#00ff00')})");
  EXPECT_TRUE(wait_until(kTimeout, [&] { return badge_middle() == green; })) << std::hex << badge_middle();
  page.run("window.velmoraHost.invoke('set_badge', {count: 4, image: 'data:image/png;base64,AAAA'})");
  EXPECT_TRUE(wait_until(kTimeout, [&] { return badge_middle() == none; })) << std::hex << badge_middle();
  EXPECT_EQ(tooltip(), "Velmora \u00B7 4 unread") << "the tray still counts";
}

// The panel goes away (a restart, a crash) while the window is hidden in the tray.
TEST_F(Tray, HiddenWindowComesIntoTheTaskbarWhenTheWatcherGoesAndTheItemRegistersAgainWithTheNext) {
  watcher.start();
  auto& app = start();
  ASSERT_FALSE(item_name().empty());
  closed_to_the_tray_then(app, [&] { watcher.stop(); });
  watcher.start();
  EXPECT_TRUE(watcher.wait(kTimeout, [&] { return watcher.registrations().size() == 2; }))
      << watcher.registrations().size() << " registrations";
}

TEST_F(Tray, HiddenWindowComesIntoTheTaskbarWhenTheXembedTrayExits) {
  XembedTrayDouble tray(session.display().name());
  ASSERT_TRUE(tray.start()) << "cannot own the tray selection";
  auto& app = start();
  closed_to_the_tray_then(app, [&] { tray.stop(); });
}

}  // namespace
}  // namespace velmora::test
