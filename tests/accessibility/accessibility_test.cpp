// The program as a screen reader meets it, over the accessibility bus (AT-SPI) of a session
// of its own: the title bar's buttons by role, name and state before and after a maximise,
// the offline page's live region and its one Tab stop, and where typed keys go after the
// title bar was used with the pointer or the keyboard (the application's page reports what
// its text box receives).

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "glib/gobject_ptr.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/wait.hpp"

namespace velmora::test {
namespace {

constexpr const char* kTitle = "Velmora";
constexpr auto kStartTimeout = 60s;
constexpr auto kTimeout = 20s;

// The application: a heading and a text box (the page's only element the keyboard reaches),
// which reports its text on every change.
constexpr const char* kAppPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Team chat</title></head>
<body style="margin: 0; padding: 40px">
<h1>Team chat</h1>
<input id="box" aria-label="Message" style="width: 400px">
<script>
box.addEventListener('input', () => navigator.sendBeacon('/typed?value=' + encodeURIComponent(box.value)));
</script></body></html>
)";

using Accessible = glib::GObjectPtr<AtspiAccessible>;

// What a screen reader says of an object.
struct Node {
  std::string role;  // as AT-SPI names it: "push button", "document web", ...
  std::string name;
  std::set<AtspiStateType> states;
  std::map<std::string, std::string> attributes;  // object attributes: "live", "atomic", ...

  std::string attribute(const char* key) const {
    const auto found = attributes.find(key);
    return found == attributes.end() ? std::string() : found->second;
  }
};

std::string text_of(char* owned) {
  std::string text = owned ? owned : "";
  g_free(owned);
  return text;
}

std::string state_name(AtspiStateType state) {
  auto* states = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
  const GEnumValue* value = g_enum_get_value(states, state);
  std::string name = value ? value->value_nick : std::to_string(state);
  g_type_class_unref(states);
  return name;
}

Node read(AtspiAccessible* object) {
  Node node;
  node.role = text_of(atspi_accessible_get_role_name(object, nullptr));
  node.name = text_of(atspi_accessible_get_name(object, nullptr));
  if (AtspiStateSet* states = atspi_accessible_get_state_set(object)) {
    GArray* list = atspi_state_set_get_states(states);
    for (guint i = 0; i < list->len; ++i) node.states.insert(g_array_index(list, AtspiStateType, i));
    g_array_free(list, TRUE);
    g_object_unref(states);
  }
  if (GHashTable* attributes = atspi_accessible_get_attributes(object, nullptr)) {
    GHashTableIter it;
    gpointer key = nullptr;
    gpointer value = nullptr;
    g_hash_table_iter_init(&it, attributes);
    while (g_hash_table_iter_next(&it, &key, &value))
      node.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
    g_hash_table_unref(attributes);
  }
  return node;
}

std::vector<Accessible> children(AtspiAccessible* object) {
  std::vector<Accessible> list;
  const int count = atspi_accessible_get_child_count(object, nullptr);
  for (int i = 0; i < count; ++i)
    if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr)) list.emplace_back(child);
  return list;
}

// The first object at or under `root`, depth first, that `match` takes.
Accessible find(AtspiAccessible* root, const std::function<bool(const Node&)>& match, int depth = 0) {
  if (match(read(root))) return Accessible(static_cast<AtspiAccessible*>(g_object_ref(root)));
  if (depth > 16) return nullptr;
  for (auto& child : children(root))
    if (auto found = find(child.get(), match, depth + 1)) return found;
  return nullptr;
}

// The tree under `root` as text, for failure messages.
std::string dump(AtspiAccessible* root, int depth = 0) {
  const Node node = read(root);
  std::string text = std::string(depth * 2, ' ') + node.role + " '" + node.name + "'";
  for (AtspiStateType state : node.states) text += " " + state_name(state);
  text += "\n";
  if (depth < 16)
    for (auto& child : children(root)) text += dump(child.get(), depth + 1);
  return text;
}

// One session with an accessibility bus for every test here; this process reads the bus as
// a screen reader would.
class Accessibility : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_session = new Session({.accessibility = true});
    for (const std::string& entry : s_session->environment()) {
      const auto equals = entry.find('=');
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    ASSERT_EQ(atspi_init(), 0);
  }
  static void TearDownTestSuite() {
    atspi_exit();
    delete s_session;
    s_session = nullptr;
  }
  void TearDown() override {
    session().stop_launched();
    session().fresh_profile();
  }

  static Session& session() { return *s_session; }

  // Starts the program and waits for its window with the title bar up.
  void start(const std::vector<std::string>& env = {}) {
    m_app = &session().launch(VELMORA_E2E_PROGRAM, {}, env);
    m_window = session().wait_for_window(*m_app, kTitle, Mapped::yes, kStartTimeout);
    ASSERT_TRUE(m_window) << m_app->stderr_text();
    ASSERT_TRUE(session().wait_for_title_bar(*m_window, kStartTimeout));
  }

  // The program's accessible application, read afresh.
  Accessible application() {
    Accessible desktop(atspi_get_desktop(0));
    for (auto& child : children(desktop.get())) {
      if (atspi_accessible_get_process_id(child.get(), nullptr) != static_cast<guint>(m_app->pid())) continue;
      atspi_accessible_clear_cache(child.get());
      return std::move(child);
    }
    return nullptr;
  }

  // Waits for an object of the program that `match` takes.
  Accessible wait_for(const std::function<bool(const Node&)>& match) {
    Accessible found;
    wait_until(kTimeout, [&] {
      Accessible app = application();
      found = app ? find(app.get(), match) : nullptr;
      return found != nullptr;
    });
    return found;
  }

  std::string tree() {
    Accessible app = application();
    return app ? dump(app.get()) : "no application";
  }

  // The title bar: the web document of the caption buttons.
  Accessible title_bar() {
    Accessible minimize = button("Minimize");
    return Accessible(minimize ? atspi_accessible_get_parent(minimize.get(), nullptr) : nullptr);
  }

  // Clicks the middle of `object` as it is on the screen.
  void click(AtspiAccessible* object) {
    AtspiComponent* component = atspi_accessible_get_component_iface(object);
    ASSERT_NE(component, nullptr);
    AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
    g_object_unref(component);
    ASSERT_NE(box, nullptr);
    const int x = box->x + box->width / 2;
    const int y = box->y + box->height / 2;
    g_free(box);
    session().display().xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
  }

  Accessible button(const std::string& name) {
    return wait_for([&](const Node& node) { return node.role == "push button" && node.name == name; });
  }

  bool maximized() {
    const auto info = session().display().info(m_window->id);
    return info && info->maximized;
  }

  static inline Session* s_session = nullptr;
  Process* m_app = nullptr;
  std::optional<WindowInfo> m_window;
};

TEST_F(Accessibility, TitleBarButtonsAndWhereKeysGoAfterUsingThem) {
  PortLock port_lock(VELMORA_E2E_PORT);
  HttpServer server(VELMORA_E2E_PORT);
  server.page("/", kAppPage);
  start();

  // The tree's title bar, before and after a maximise done through the tree itself (the
  // press action a screen reader offers).
  struct TreeRow {
    const char* window;
    std::vector<std::string> buttons;  // the title bar's push buttons, in order
  };
  for (const TreeRow& row : {TreeRow{"restored", {"Minimize", "Maximize", "Close"}},
                             TreeRow{"maximised", {"Minimize", "Restore", "Close"}}}) {
    SCOPED_TRACE(row.window);
    if (row.buttons[1] == "Restore") {
      Accessible maximize = button("Maximize");
      ASSERT_TRUE(maximize) << tree();
      AtspiAction* action = atspi_accessible_get_action_iface(maximize.get());
      ASSERT_NE(action, nullptr);
      EXPECT_TRUE(atspi_action_do_action(action, 0, nullptr));
      g_object_unref(action);
      ASSERT_TRUE(wait_until(kTimeout, [&] { return maximized(); })) << "the press did not maximise the window";
    }
    // Named by what it does now: the name follows the window's state.
    ASSERT_TRUE(button(row.buttons[1])) << tree();
    Accessible app = application();
    ASSERT_TRUE(app);
    const Node application_node = read(app.get());
    EXPECT_EQ(application_node.role, "application");
    EXPECT_EQ(application_node.name, kTitle);
    Accessible frame = find(app.get(), [](const Node& node) { return node.role == "frame"; });
    ASSERT_TRUE(frame) << tree();
    EXPECT_EQ(read(frame.get()).name, kTitle);
    EXPECT_TRUE(read(frame.get()).states.contains(ATSPI_STATE_ACTIVE));
    Accessible bar = title_bar();
    ASSERT_TRUE(bar) << tree();
    std::vector<std::string> names;
    for (auto& child : children(bar.get())) {
      const Node node = read(child.get());
      names.push_back(node.name);
      SCOPED_TRACE(node.name);
      EXPECT_EQ(node.role, "push button");
      for (AtspiStateType state : {ATSPI_STATE_ENABLED, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE})
        EXPECT_TRUE(node.states.contains(state)) << state_name(state);
      EXPECT_FALSE(node.states.contains(ATSPI_STATE_FOCUSED)) << "a button took the focus from the page";
    }
    EXPECT_EQ(names, row.buttons);
  }
  session().display().request_maximize(m_window->id, false);
  ASSERT_TRUE(wait_until(kTimeout, [&] { return !maximized(); }));

  // Where the keys go: each row starts in the page's text box, uses the title bar, and then
  // types; the box must receive the text.
  Accessible box = wait_for([](const Node& node) { return node.role == "entry" && node.name == "Message"; });
  ASSERT_TRUE(box) << tree();
  struct FocusRow {
    const char* name;
    const char* click;               // a caption button clicked, or
    std::vector<std::string> keys;   // the keys pressed
    const char* focused_on_the_way;  // the button the keys reach before the last one
    bool maximized_after;
  };
  const FocusRow rows[] = {
      {"click on Maximize", "Maximize", {}, nullptr, true},
      {"click on Restore", "Restore", {}, nullptr, false},
      {"Tab to Maximize, Enter", nullptr, {"Tab", "Tab", "Return"}, "Maximize", true},
      {"Tab to Restore, Space", nullptr, {"Tab", "Tab", "space"}, "Restore", false},
      {"Tab to Minimize, Escape", nullptr, {"Tab", "Escape"}, "Minimize", false},
      {"Tab past Close into the page", nullptr, {"Tab", "Tab", "Tab", "Tab"}, "Close", false},
      {"Shift+Tab to Close, Tab into the page", nullptr, {"shift+Tab", "Tab"}, "Close", false},
      {"Shift+Tab past Minimize into the page", nullptr, {"shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab"},
       "Minimize", false},
  };
  int typed = 0;
  for (const FocusRow& row : rows) {
    SCOPED_TRACE(row.name);
    click(box.get());
    ASSERT_TRUE(wait_until(kTimeout, [&] {
      atspi_accessible_clear_cache(box.get());
      return read(box.get()).states.contains(ATSPI_STATE_FOCUSED);
    })) << "the click did not focus the text box";
    if (row.click) {
      Accessible target = button(row.click);
      ASSERT_TRUE(target) << tree();
      click(target.get());
    }
    for (std::size_t i = 0; i < row.keys.size(); ++i) {
      if (i + 1 == row.keys.size() && row.focused_on_the_way) {
        // One Tab stop per button: the last key but one has reached this button.
        Accessible reached = button(row.focused_on_the_way);
        ASSERT_TRUE(reached) << tree();
        EXPECT_TRUE(wait_until(kTimeout, [&] {
          atspi_accessible_clear_cache(reached.get());
          return read(reached.get()).states.contains(ATSPI_STATE_FOCUSED);
        })) << row.focused_on_the_way << " does not have the focus\n" << tree();
      }
      session().display().xdotool({"key", row.keys[i]});
    }
    EXPECT_TRUE(wait_until(kTimeout, [&] { return maximized() == row.maximized_after; }));
    const std::string text = "k" + std::to_string(++typed);
    session().display().xdotool({"type", "--delay", "60", text});
    const auto arrived = server.wait_for(
        [&](const RecordedRequest& r) { return r.path == "/typed" && r.param("value").ends_with(text); }, kTimeout);
    EXPECT_TRUE(arrived) << "'" << text << "' did not reach the text box\n" << tree();
  }
}

TEST_F(Accessibility, OfflinePageAnnouncesItsStateAndOffersItsButtonAtTheFirstTab) {
  // Nothing answers on the application's port: the content view shows the offline page.
  PortLock port_lock(VELMORA_E2E_PORT);
  start();
  Accessible status = wait_for([](const Node& node) { return node.role == "status bar"; });
  ASSERT_TRUE(status) << tree();
  const Node live = read(status.get());
  // Polite: told when the reader is idle; the whole region is read out on each change.
  EXPECT_EQ(live.attribute("live"), "polite");
  EXPECT_EQ(live.attribute("atomic"), "true");
  AtspiText* text = atspi_accessible_get_text_iface(status.get());
  ASSERT_NE(text, nullptr);
  const std::string announced = text_of(atspi_text_get_text(text, 0, -1, nullptr));
  g_object_unref(text);
  EXPECT_TRUE(announced.starts_with("Can't reach Velmora.")) << announced;

  Accessible retry = button("Try again now");
  ASSERT_TRUE(retry) << tree();
  EXPECT_FALSE(read(retry.get()).states.contains(ATSPI_STATE_FOCUSED));
  session().display().xdotool({"key", "Tab"});
  EXPECT_TRUE(wait_until(kTimeout, [&] {
    atspi_accessible_clear_cache(retry.get());
    return read(retry.get()).states.contains(ATSPI_STATE_FOCUSED);
  })) << tree();
}

// Under a German locale a screen reader hears the shell's own texts in German: the caption
// buttons, the offline page's announcement and its button.
TEST_F(Accessibility, ShellTextsReachTheReaderInTheUsersLanguage) {
  PortLock port_lock(VELMORA_E2E_PORT);
  start({"LANG=de_DE.UTF-8", "LANGUAGE", "LC_ALL", "LC_MESSAGES"});
  for (const char* name : {"Minimieren", "Maximieren", "Schließen"}) EXPECT_TRUE(button(name)) << name << tree();
  Accessible status = wait_for([](const Node& node) { return node.role == "status bar"; });
  ASSERT_TRUE(status) << tree();
  AtspiText* text = atspi_accessible_get_text_iface(status.get());
  ASSERT_NE(text, nullptr);
  const std::string announced = text_of(atspi_text_get_text(text, 0, -1, nullptr));
  g_object_unref(text);
  EXPECT_TRUE(announced.starts_with("Velmora ist nicht erreichbar.")) << announced;
  EXPECT_TRUE(button("Jetzt erneut versuchen")) << tree();
}

}  // namespace
}  // namespace velmora::test
