// The title bar page in WebKitGTK: theme and maximised state, caption buttons, drag
// markers and its look in both system schemes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pages/page_harness.hpp"
#include "shell/title_bar.hpp"

namespace velmora::test {
namespace {

const std::vector<int> kLightBackground{0xf0, 0xf1, 0xf3};
const std::vector<int> kDarkBackground{0x09, 0x09, 0x0b};

class TitleBarPage : public testing::Test {
 protected:
  void TearDown() override { set_system_dark(false); }

  void open(const std::vector<std::string>& scripts = {kFakeHost}, int width = 640) {
    m_view = std::make_unique<PageView>(width, 32, scripts);
    ASSERT_TRUE(m_view->load(m_server.origin() + "/titlebar.html"));
  }
  std::string eval(const std::string& expression) { return m_view->eval(expression); }
  std::string shot_path(const std::string& name) const {
    return std::string(VELMORA_BINARY_DIR) + "/tests/pages/" + name + ".png";
  }

  PageServer m_server;
  std::unique_ptr<PageView> m_view;
};

TEST_F(TitleBarPage, FollowsTheSystemSchemeUntilTheShellPushesATheme) {
  open();
  struct Step {
    bool system_dark;
    const char* call;  // run on window.velmoraBar, or nothing
    bool dark;
  };
  const Step steps[] = {
      {false, "", false},
      {true, "", true},  // a live change of the system scheme repaints
      {true, "setTheme('light')", false},
      {false, "setTheme('dark')", true},  // dark even under a light system
      {false, "setTheme('Dark')", false},  // any other text follows the system again
      {true, "", true},
      {true, "setTheme(null)", true},
      {true, "setTheme('light')", false},
      {true, "setTheme(undefined)", true},
      {false, "setTheme(42)", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.system_dark ? "system dark, " : "system light, ") + step.call);
    set_system_dark(step.system_dark);
    if (*step.call) m_view->run_script(std::string("window.velmoraBar.") + step.call + ";");
    const std::string dark = step.dark ? "true" : "false";
    EXPECT_TRUE(m_view->wait_for("document.documentElement.classList.contains('dark') === " + dark));
    EXPECT_EQ(eval("getComputedStyle(document.body).backgroundColor"),
              step.dark ? "\"rgb(9, 9, 11)\"" : "\"rgb(240, 241, 243)\"");
  }
}

TEST_F(TitleBarPage, MaximizedOnlyForTheBooleanTrueAndTheIconsSwap) {
  open();
  const std::string icons =
      "[getComputedStyle(document.querySelector('.icon-maximize')).display,"
      " getComputedStyle(document.querySelector('.icon-restore')).display]";
  EXPECT_EQ(eval(icons), R"(["block","none"])");
  struct Row {
    const char* value;
    bool maximized;
  };
  for (const Row& row : {Row{"true", true}, Row{"'true'", false}, Row{"true", true}, Row{"1", false},
                         Row{"true", true}, Row{"false", false}, Row{"undefined", false}}) {
    SCOPED_TRACE(row.value);
    m_view->run_script(std::string("window.velmoraBar.setMaximized(") + row.value + ");");
    EXPECT_EQ(eval("document.documentElement.classList.contains('maximized')"),
              row.maximized ? "true" : "false");
    EXPECT_EQ(eval(icons), row.maximized ? R"(["none","block"])" : R"(["block","none"])");
    // Named after what it does now, for the pointer's tooltip and for screen readers.
    const std::string name = row.maximized ? R"("Restore")" : R"("Maximize")";
    EXPECT_EQ(eval("document.querySelector('[data-action=toggle_maximize]').title"), name);
    EXPECT_EQ(eval("document.querySelector('[data-action=toggle_maximize]').getAttribute('aria-label')"), name);
  }
}

// A maximised state pushed before the buttons are parsed names the button once they are.
TEST_F(TitleBarPage, MaximizedBeforeTheButtonsExistNamesRestore) {
  open({kFakeHost, "document.addEventListener('readystatechange', () => window.velmoraBar.setMaximized(true),"
                   " {once: true});"});
  EXPECT_EQ(eval("document.querySelector('[data-action=toggle_maximize]').getAttribute('aria-label')"),
            R"("Restore")");
}

// A button focused from the keyboard wears a ring in the focus colour, inside its edges, in
// both schemes; the bar without focus has none of that colour.
TEST_F(TitleBarPage, KeyboardFocusShowsARingInBothSchemes) {
  struct Scheme {
    bool dark;
    std::vector<int> ring;
  };
  for (const Scheme& scheme : {Scheme{false, {0x0b, 0x57, 0xd0}}, Scheme{true, {0x8a, 0xb4, 0xf8}}}) {
    SCOPED_TRACE(scheme.dark ? "dark" : "light");
    set_system_dark(scheme.dark);
    open();
    const auto ring_pixels = [&](const Rgba& shot) {
      int count = 0;
      for (int x = 544; x < 592; ++x)  // the maximise button
        for (int y = 0; y < 32; ++y)
          if (shot.rgb(x, y) == scheme.ring) ++count;
      return count;
    };
    const std::string name = scheme.dark ? "titlebar-focus-dark" : "titlebar-focus-light";
    EXPECT_EQ(ring_pixels(m_view->snapshot(shot_path(name + "-none"))), 0);
    m_view->press_keys({"Tab", "Tab"});  // past Minimize to Maximize
    ASSERT_EQ(eval("document.querySelector('[data-action=toggle_maximize]').matches(':focus-visible')"), "true");
    // A 2 px ring around a 40 x 24 area: well over a hundred pixels of the solid colour.
    EXPECT_GT(ring_pixels(m_view->snapshot(shot_path(name))), 100);
  }
}

// The script the shell sends on every sync, run on the real page: the two sides agree on
// the page object's name and its methods' arguments.
TEST_F(TitleBarPage, TheShellsSyncScriptDrivesThePage) {
  open();
  struct Row {
    std::optional<std::string> theme;
    bool maximized;
    bool system_dark;
    bool dark;
  };
  const Row rows[] = {
      {"dark", true, false, true},
      {"light", false, true, false},
      {std::nullopt, true, true, true},  // no theme: the bar follows the system
      {std::nullopt, false, false, false},
      {"dark", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.theme.value_or("no theme") + (row.maximized ? ", maximised" : "") +
                 (row.system_dark ? ", system dark" : ""));
    set_system_dark(row.system_dark);
    m_view->run_script(title_bar_script(row.theme, row.maximized));
    const std::string dark = row.dark ? "true" : "false";
    EXPECT_TRUE(m_view->wait_for("document.documentElement.classList.contains('dark') === " + dark));
    EXPECT_EQ(eval("document.documentElement.classList.contains('maximized')"), row.maximized ? "true" : "false");
  }
  EXPECT_EQ(eval("window.__errors"), "[]");
}

// Sent before the page has published its object (a sync while the bar loads), it does nothing.
TEST_F(TitleBarPage, TheSyncScriptIsHarmlessBeforeThePageIsUp) {
  m_view = std::make_unique<PageView>(640, 32, std::vector<std::string>{kFakeHost});
  ASSERT_TRUE(m_view->load(m_server.origin() + "/index.html"));
  m_view->run_script("window.__result = (() => { try { " + title_bar_script("dark", true) +
                     "; return 'ran'; } catch (e) { return String(e); } })();");
  EXPECT_EQ(eval("window.__result"), R"("ran")");
  EXPECT_EQ(eval("window.__errors"), "[]");
}

TEST_F(TitleBarPage, CaptionButtonsSendWindowCommandsAndKeepNoFocus) {
  open();
  for (const char* action : {"minimize", "toggle_maximize", "close"}) {
    SCOPED_TRACE(action);
    m_view->run_script(std::string("window.__calls = []; { const b = document.querySelector('[data-action=") +
                       action + "]'); b.focus(); b.click(); }");
    EXPECT_EQ(eval("window.__calls"), std::string(R"([[")") + action + R"(",{"label":"main"}]])");
    EXPECT_EQ(eval("document.activeElement === document.body"), "true");
  }
  // A refused or failing command is swallowed.
  for (const char* mode : {"reject", "throw"}) {
    m_view->run_script(std::string("window.__hostMode = '") + mode +
                       "'; document.querySelector('.close').click();");
  }
  run_for(std::chrono::milliseconds(200));  // unhandled rejections are reported late
  EXPECT_EQ(eval("window.__errors"), "[]");
  EXPECT_EQ(eval("window.__calls.length"), "3");
}

TEST_F(TitleBarPage, ButtonsDoNothingWithoutAHost) {
  open({kFakeHost, "delete window.velmoraHost;"});
  m_view->run_script("for (const b of document.querySelectorAll('[data-action]')) b.click();");
  EXPECT_EQ(eval("window.__errors"), "[]");
  EXPECT_EQ(eval("window.__calls"), "[]");
}

TEST_F(TitleBarPage, DragMarkersOnBarAndTitleOnly) {
  open();
  const std::string marked =
      "Array.from(document.querySelectorAll('[data-velmora-drag-region]'),"
      " (e) => e.className + ':' + e.getAttribute('data-velmora-drag-region'))";
  EXPECT_EQ(eval(marked), R"(["bar:","title:"])");
  // Presses on the mark and the title fall through to the bar.
  EXPECT_EQ(eval("document.elementFromPoint(20, 16).className"), R"("bar")");
  EXPECT_EQ(eval("document.elementFromPoint(60, 16).className"), R"("bar")");
  EXPECT_EQ(eval("document.elementFromPoint(600, 16).closest('button').dataset.action"), R"("close")");
}

TEST_F(TitleBarPage, LongTitleIsClippedAndButtonsStayInView) {
  open({kFakeHost}, 360);
  m_view->run_script("document.querySelector('.title').textContent = 'Velmora '.repeat(40);");
  const std::string title = "document.querySelector('.title')";
  EXPECT_EQ(eval(title + ".scrollWidth > " + title + ".clientWidth"), "true");
  EXPECT_EQ(eval("getComputedStyle(" + title + ").textOverflow"), R"("ellipsis")");
  EXPECT_EQ(eval("Array.from(document.querySelectorAll('button'), (b) => { const r = b.getBoundingClientRect();"
                 " return [r.width, r.height, r.right <= innerWidth]; })"),
            "[[48,32,true],[48,32,true],[48,32,true]]");
}

TEST_F(TitleBarPage, LooksRightInBothSystemSchemes) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_system_dark(dark);
    open();
    const Rgba shot = m_view->snapshot(shot_path(dark ? "titlebar-dark" : "titlebar-light"));
    ASSERT_EQ(shot.width, 640);
    ASSERT_EQ(shot.height, 32);
    for (const int x : {2, 300, 500}) {
      SCOPED_TRACE(x);
      EXPECT_EQ(shot.rgb(x, 16), dark ? kDarkBackground : kLightBackground);
    }
    // The mark is drawn in its green at 12..28 px; the close icon in the text colour.
    const std::uint8_t* mark = shot.at(20, 16);
    EXPECT_GT(mark[1], mark[0] + 60);
    int ink = 0;
    for (int x = 592 + 16; x < 592 + 32; ++x)
      for (int y = 8; y < 24; ++y) {
        const std::uint8_t* p = shot.at(x, y);
        if (dark ? p[0] > 128 : p[0] < 128) ++ink;
      }
    EXPECT_GT(ink, 10) << "close icon";
  }
}

// The content view's blank start page shows the same background as the bar above it.
TEST_F(TitleBarPage, StartPageMatchesTheBarBackground) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    set_system_dark(dark);
    m_view = std::make_unique<PageView>(400, 300, std::vector<std::string>{});
    ASSERT_TRUE(m_view->load(m_server.origin() + "/index.html"));
    EXPECT_EQ(m_view->eval("document.title"), R"("Velmora")");
    const Rgba shot = m_view->snapshot(shot_path(dark ? "index-dark" : "index-light"));
    ASSERT_EQ(shot.width, 400);
    EXPECT_EQ(shot.rgb(200, 150), dark ? kDarkBackground : kLightBackground);
  }
}

}  // namespace
}  // namespace velmora::test
