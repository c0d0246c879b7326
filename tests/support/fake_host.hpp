/*
 * Stands in for the host application, its windows, web views, tray icons and system services,
 * keeping each request in public fields that a test reads and sets. FakeApplication owns windows,
 * views and trays in maps keyed by label or id. FakeWindow::add_view writes into the application's
 * view map, so a view label is unique across all windows. Watches and timers never run on their
 * own: each is appended to `watched` for the test to fire, and dropping its handle only marks it
 * dead. FakeSystem hands the system fakes out through shared pointers, so a test keeps its own
 * handle to each one the shell uses.
 */
#pragma once
// An in-memory host for testing the shell: records every request the shell makes and can
// be told to fail any of them. Like the real application it refuses a second window with a
// label already taken and tells its services about every new window.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/autostart.hpp"
#include "host/application.hpp"
#include "host/system.hpp"

namespace velmora::test {

// Every field is public. A test reads what the shell asked for and sets what the view reports,
// such as `loading`, `agent` and the two failure texts.
class FakeWebView final : public host::WebView {
 public:
  explicit FakeWebView(host::ViewOptions options, host::LogicalRect bounds)
      : options(std::move(options)), bounds(bounds) {}

  std::string_view label() const override { return options.label; }
  Result<void> set_bounds(host::LogicalRect b) override {
    bounds = b;
    // bounds_set counts calls rather than changes, so setting the same bounds twice still counts
    // as 2.
    ++bounds_set;
    return {};
  }
  Result<void> evaluate_script(std::string script) override {
    scripts.push_back(std::move(script));
    return {};
  }
  Result<void> navigate(std::string_view url) override {
    navigations.emplace_back(url);
    return {};
  }
  // fail_url is checked first. Otherwise the last navigation wins, and the page from the options
  // is used only when navigate was never called. For example, after navigate("a") and
  // navigate("b"), url() gives "b".
  Result<std::string> url() const override {
    if (!fail_url.empty()) return fail(fail_url);
    return navigations.empty() ? options.page : navigations.back();
  }
  bool is_loading() const override { return loading; }
  Result<std::string> user_agent() const override { return agent; }
  Result<void> set_user_agent(std::string_view a) override {
    // When it fails, `agent` keeps its old value.
    if (!fail_user_agent.empty()) return fail(fail_user_agent);
    agent = a;
    return {};
  }
  Result<void> set_engine_shortcuts(bool enabled) override {
    engine_shortcuts = enabled;
    return {};
  }
  // The hooks are only stored. A test calls context_menu_hook or navigation_completed_hook itself
  // to act as the engine.
  Result<void> set_context_menu_hook(host::ContextMenuHook hook) override {
    context_menu_hook = std::move(hook);
    return {};
  }
  Result<void> set_navigation_completed_hook(host::NavigationCompletedHook hook) override {
    navigation_completed_hook = std::move(hook);
    return {};
  }

  host::ViewOptions options;
  host::LogicalRect bounds;
  int bounds_set = 0;
  std::vector<std::string> scripts;
  std::vector<std::string> navigations;
  std::string agent = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15";
  std::string fail_user_agent;  // non-empty: set_user_agent fails with this text
  std::string fail_url;         // non-empty: url() fails with this text
  bool loading = false;
  bool engine_shortcuts = true;
  // Each mode is appended in call order.
  Result<void> reload(host::ReloadMode mode) override {
    reloads.push_back(mode);
    return {};
  }
  Result<void> set_zoom(double factor) override {
    zoom = factor;
    return {};
  }
  Result<void> set_notifications_muted(bool muted) override {
    notifications_muted = muted;
    return {};
  }

  host::ContextMenuHook context_menu_hook;
  host::NavigationCompletedHook navigation_completed_hook;
  std::vector<host::ReloadMode> reloads;
  double zoom = 1.0;
  bool notifications_muted = false;
};

// A tray icon that records what it is given; `shown` says whether a notification area
// shows it.
class FakeTray final : public host::Tray {
 public:
  explicit FakeTray(host::TrayOptions options) : options(std::move(options)) {}
  std::string_view id() const override { return options.id; }
  // images and other_sizes_given grow together, so index i of both is the i-th call.
  Result<void> set_image(const RgbaImage& image, const std::vector<RgbaImage>& other_sizes) override {
    images.push_back(image);
    other_sizes_given.push_back(other_sizes);
    return {};
  }
  Result<void> set_tooltip(std::string_view tooltip) override {
    tooltips.emplace_back(tooltip);
    return {};
  }
  bool shown() const override { return is_shown; }
  // Only check items whose id matches change, and every such entry changes. An unknown id or
  // another kind of item changes nothing and still succeeds.
  Result<void> set_item_checked(std::string_view item, bool checked) override {
    for (auto& entry : options.menu) {
      if (entry.id == item && entry.kind == host::TrayMenuItem::Kind::check) entry.checked = checked;
    }
    return {};
  }

  host::TrayOptions options;
  std::vector<RgbaImage> images;
  std::vector<std::vector<RgbaImage>> other_sizes_given;
  std::vector<std::string> tooltips;
  bool is_shown = true;
};

// FakeWindow holds a reference to the application so that add_view can store views there.
class FakeApplication;

class FakeWindow final : public host::Window {
 public:
  FakeWindow(FakeApplication& app, host::WindowOptions options) : options(std::move(options)), m_app(app) {
    // The member is named as `this->options` because plain `options` here is the constructor's
    // parameter, which has already been moved from.
    visible = this->options.visible;
  }

  std::string_view label() const override { return options.label; }
  Result<host::PhysicalSize> inner_size() const override {
    if (fail_size) return fail("no size");
    return size;
  }
  Result<double> scale_factor() const override { return scale; }
  Result<bool> is_maximized() const override { return maximized; }
  // show and hide also set `visible`, so snapshot() follows them. The other requests are only
  // recorded.
  Result<void> show() override {
    visible = true;
    requests.push_back("show");
    return {};
  }
  Result<void> hide() override {
    visible = false;
    requests.push_back("hide");
    return {};
  }
  Result<void> minimize() override { return record("minimize"); }
  Result<void> unminimize() override { return record("unminimize"); }
  Result<void> set_focus() override { return record("focus"); }
  Result<void> maximize() override { return record("maximize"); }
  Result<void> toggle_maximize() override { return record("toggle_maximize"); }
  Result<void> request_close() override { return record("close"); }
  Result<void> start_dragging() override { return record("start_dragging"); }
  // Defined at the end of the file, because it needs FakeApplication complete.
  Result<host::WebView*> add_view(const host::ViewOptions& view_options, host::LogicalRect bounds) override;
  Result<window_state::WindowSnapshot> snapshot() const override {
    // fail_snapshot is checked before anything is read.
    if (fail_snapshot) return fail("no snapshot");
    window_state::WindowSnapshot s = placement;
    s.inner_width = size.width;
    s.inner_height = size.height;
    s.maximized = maximized;
    s.visible = visible;
    return s;
  }
  // The move goes into `placement`, so a later snapshot reports it. It is recorded as, for
  // example, "move 10,20".
  Result<void> set_outer_position(std::int32_t x, std::int32_t y) override {
    placement.outer_x = x;
    placement.outer_y = y;
    return record("move " + std::to_string(x) + "," + std::to_string(y));
  }
  // The size goes into `size` and is recorded as, for example, "resize 800x600".
  Result<void> set_inner_size(host::PhysicalSize s) override {
    size = s;
    return record("resize " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  Result<void> set_fullscreen(bool on) override {
    placement.fullscreen = on;
    return record(on ? "fullscreen" : "unfullscreen");
  }
  Result<void> set_decorations(bool on) override { return record(on ? "decorate" : "undecorate"); }
  Result<void> set_startup_id(std::string_view token) override { return record("startup_id " + std::string(token)); }
  Result<void> set_overlay_icon(const std::optional<RgbaImage>& image) override {
    overlays.push_back(image);
    return {};
  }

  host::WindowOptions options;
  host::PhysicalSize size{1280, 832};
  double scale = 1.0;
  int views_added = 0;  // every add_view that succeeded
  bool maximized = false;
  bool fail_size = false;
  bool fail_snapshot = false;
  bool visible = false;
  // Position and the minimised and full-screen flags as snapshot() reports them; size,
  // maximised and visible come from the fields above.
  window_state::WindowSnapshot placement{};
  std::vector<std::string> requests;
  std::vector<std::optional<RgbaImage>> overlays;  // each set_overlay_icon, in order

 private:
  // Every recorded request succeeds.
  Result<void> record(std::string request) {
    requests.push_back(std::move(request));
    return {};
  }
  // The application owns each window through `windows`, so the reference stays valid for the
  // window's whole life.
  FakeApplication& m_app;
};

class FakeApplication final : public host::Application, public host::Dialogs {
 public:
  // A taken label fails and leaves the existing window in place. Services are told only after the
  // window is stored, so window(label) finds it from inside window_created.
  Result<host::Window*> create_window(const host::WindowOptions& options) override {
    if (windows.contains(options.label)) return fail("a window labelled " + options.label + " exists already");
    auto& slot = windows[options.label];
    slot = std::make_unique<FakeWindow>(*this, options);
    for (host::Service* service : services) service->window_created(*slot);
    return slot.get();
  }
  // Gives nullptr for an unknown label. It never creates a window.
  host::Window* window(std::string_view label) override {
    auto it = windows.find(std::string(label));
    return it == windows.end() ? nullptr : it->second.get();
  }
  host::WebView* view(std::string_view label) override {
    auto it = views.find(std::string(label));
    return it == views.end() ? nullptr : it->second.get();
  }
  Result<std::string> local_page(std::string_view path) const override {
    auto it = pages.find(std::string(path));
    if (it == pages.end()) return fail("no page " + std::string(path));
    return it->second;
  }
  host::Dialogs& dialogs() override { return *this; }
  // Unlike create_window, a repeated id replaces and destroys the earlier tray. is_shown is copied
  // from trays_shown at creation, so changing trays_shown later leaves existing trays as they are.
  Result<host::Tray*> create_tray(host::TrayOptions options) override {
    if (fail_tray) return fail("no notification area");
    auto& slot = trays[options.id];
    slot = std::make_unique<FakeTray>(std::move(options));
    slot->is_shown = trays_shown;
    return slot.get();
  }
  host::Tray* tray(std::string_view id) override {
    auto it = trays.find(std::string(id));
    return it == trays.end() ? nullptr : it->second.get();
  }
  Result<void> set_launcher_count(std::uint32_t count) override {
    launcher_counts.push_back(count);
    return {};
  }
  void open_with_default_handler(std::string_view uri) override { opened.emplace_back(uri); }
  // Every dialog is answered "false" at once, before show returns.
  void show(host::DialogRequest, std::function<void(bool)> answer) override { answer(false); }
  // The task runs on the caller's stack before post returns, not on a later turn of a loop.
  void post(std::function<void()> task) override { task(); }
  // Only records the status. Nothing stops running.
  void exit(int status) override { exit_status = status; }
  void release_before_exit() override { ++released_before_exit; }
  std::vector<window_state::Monitor> monitors() override { return screens; }
  // Watches and timers are recorded; a test fires them by hand.
  struct Watched {
    int fd = -1;  // -1: a timer
    std::chrono::milliseconds delay{};
    std::function<void()> callback;
    bool alive = true;
  };
  class FakeWatch final : public host::Watch {
   public:
    explicit FakeWatch(std::shared_ptr<Watched> watched) : m_watched(std::move(watched)) {}
    // Dropping the handle is the only way, other than post_after's own callback, that an entry
    // becomes dead.
    ~FakeWatch() override { m_watched->alive = false; }

   private:
    std::shared_ptr<Watched> m_watched;
  };
  // The fd is kept so a test's pump can tell watches (fd >= 0) from timers (fd -1).
  std::unique_ptr<host::Watch> watch_readable(int fd, std::function<void()> on_ready) override {
    watched.push_back(std::make_shared<Watched>(Watched{.fd = fd, .delay = {}, .callback = std::move(on_ready)}));
    return std::make_unique<FakeWatch>(watched.back());
  }
  // The delay is only recorded. The test decides when the timer fires.
  std::unique_ptr<host::Watch> run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    watched.push_back(std::make_shared<Watched>(Watched{.fd = -1, .delay = delay, .callback = std::move(task)}));
    return std::make_unique<FakeWatch>(watched.back());
  }
  // As the loop does, the timer is let go once it has run.
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    auto timer = std::make_shared<Watched>(Watched{.fd = -1, .delay = delay, .callback = {}});
    // The callback holds its own entry weakly; a strong pointer would form a cycle that keeps the
    // entry alive for ever.
    timer->callback = [self = std::weak_ptr(timer), task = std::move(task)] {
      task();
      if (auto running = self.lock()) running->alive = false;
    };
    watched.push_back(std::move(timer));
  }

  // std::map::at throws std::out_of_range when no window is labelled "main". main_tray and
  // fake_view behave the same way.
  FakeWindow& main_window() { return *windows.at("main"); }
  // The content view's first page has finished loading: a composed main window builds its
  // title bar then.
  void finish_first_page() {
    FakeWebView& content = fake_view("main");
    // Calls the page-load callback from the view's options directly, with the finished phase. The
    // "main" view must exist.
    content.options.on_page_load(content, host::PageLoadPhase::finished);
  }
  FakeTray& main_tray() { return *trays.at("main"); }
  FakeWebView& fake_view(const std::string& label) { return *views.at(label); }

  std::map<std::string, std::unique_ptr<FakeWindow>> windows;
  std::map<std::string, std::unique_ptr<FakeWebView>> views;
  std::map<std::string, std::unique_ptr<FakeTray>> trays;
  bool fail_tray = false;
  bool trays_shown = true;  // whether new tray icons find a notification area
  std::vector<std::uint32_t> launcher_counts;
  // Only these two paths resolve. local_page fails for any other path.
  std::map<std::string, std::string> pages{{"bridge.js", "const origin = __APP_ORIGIN__;"},
                                           {"drag_region.js", "// drag region"}};
  std::optional<int> exit_status;
  std::atomic<int> released_before_exit{0};
  // One monitor by default. Tests that need other screens replace the vector.
  std::vector<window_state::Monitor> screens{{0, 0, 1920, 1080}};
  // Only ever grows. Dead entries stay with alive set to false.
  std::vector<std::shared_ptr<Watched>> watched;
  std::vector<std::string> opened;  // what went to the system's default handler
  // Told about each new window, in order, as the real application tells its services.
  std::vector<host::Service*> services;
};

// The system services in memory: a lock that is free or taken, a window-state file held as
// text, and launch-at-login entries in a map.
class FakeSingleInstance final : public host::SingleInstance {
 public:
  // The arguments are recorded before the failure check, so a failed claim still shows what it was
  // given. When it succeeds, `taken` decides the role.
  Result<Role> claim(std::span<const std::string> args) override {
    claimed_with.assign(args.begin(), args.end());
    if (!fail_claim.empty()) return fail(fail_claim);
    return taken ? Role::handed_over : Role::first;
  }
  // The application is ignored. The handler is only stored.
  void serve(host::Application&, host::SecondLaunchHandler on_launch) override { served = std::move(on_launch); }
  void release() override { released = true; }

  bool taken = false;
  std::string fail_claim;  // non-empty: claim fails with this text
  std::vector<std::string> claimed_with;
  host::SecondLaunchHandler served;  // set once the first copy serves; a test calls it
  bool released = false;
};

class FakeWindowStateFile final : public host::WindowStateFile {
 public:
  // Each call copies `saved`. write never changes `saved`, so a load after a write still gives the
  // old table.
  window_state::StateTable load() override { return saved; }
  Result<void> write(std::string_view text) override {
    writes.emplace_back(text);
    return {};
  }
  window_state::StateTable saved;
  std::vector<std::string> writes;
};

// Works on a map owned by FakeLaunchAtLoginStore, so entries written through one store are seen by
// the next store that entries() returns.
class FakeEntryStore final : public autostart::EntryStore {
 public:
  explicit FakeEntryStore(std::map<autostart::Scope, std::string>& entries) : m_entries(entries) {}
  Result<bool> has_entry(autostart::Scope scope) override { return m_entries.contains(scope); }
  // Every scope counts as approved.
  Result<bool> is_approved(autostart::Scope) override { return true; }
  Result<void> write_entry(autostart::Scope scope, std::string_view command_line) override {
    // Writing over an existing scope replaces its command line.
    m_entries[scope] = command_line;
    return {};
  }
  Result<void> delete_entry(autostart::Scope scope) override {
    m_entries.erase(scope);
    return {};
  }
  // Always fails, whatever the scope.
  Result<void> switch_off(autostart::Scope) override { return fail("this fake keeps no approvals"); }

 private:
  std::map<autostart::Scope, std::string>& m_entries;
};

class FakeLaunchAtLoginStore final : public host::LaunchAtLoginStore {
 public:
  // Refers to marker_present, so a write is visible to the test through that field.
  class Marker final : public autostart::FirstRunMarker {
   public:
    explicit Marker(bool& present) : m_present(present) {}
    bool exists() override { return m_present; }
    void write() override { m_present = true; }

   private:
    bool& m_present;
  };
  // Each call makes a new store over the same entries_by_scope. A store must not outlive this
  // object.
  Result<std::unique_ptr<autostart::EntryStore>> entries() override {
    return std::make_unique<FakeEntryStore>(entries_by_scope);
  }
  Result<autostart::LaunchSettings> launch_settings() override {
    return autostart::LaunchSettings{.app_path = "/opt/velmora/velmora"};
  }
  std::unique_ptr<autostart::FirstRunMarker> first_run_marker() override {
    return std::make_unique<Marker>(marker_present);
  }

  std::map<autostart::Scope, std::string> entries_by_scope;
  bool marker_present = false;
};

class FakeSettingsFile final : public host::SettingsFile {
 public:
  Result<std::string> read() override {
    if (!fail_read.empty()) return fail(fail_read);
    return text;
  }
  // A failed write leaves both `text` and `writes` unchanged.
  Result<void> write(std::string_view t) override {
    if (!fail_write.empty()) return fail(fail_write);
    text = t;
    ++writes;
    return {};
  }
  std::string place() const override { return "/fake/velmora/settings.json"; }

  std::string text;
  std::string fail_read;   // non-empty: read() fails with this text
  std::string fail_write;  // non-empty: write() fails with this text
  int writes = 0;
};

// Each fake is held by shared pointer, and system() copies those pointers, so the test and the
// shell use the same objects. shell_execute and installer_files are left null.
struct FakeSystem {
  std::shared_ptr<FakeSingleInstance> single_instance = std::make_shared<FakeSingleInstance>();
  std::shared_ptr<FakeWindowStateFile> window_state_file = std::make_shared<FakeWindowStateFile>();
  std::shared_ptr<FakeLaunchAtLoginStore> launch_at_login = std::make_shared<FakeLaunchAtLoginStore>();
  std::shared_ptr<FakeSettingsFile> settings_file = std::make_shared<FakeSettingsFile>();

  host::System system() const {
    return {.single_instance = single_instance,
            .window_state_file = window_state_file,
            .launch_at_login = launch_at_login,
            .shell_execute = nullptr,
            .installer_files = nullptr,
            .settings_file = settings_file,
            .log_file = "/fake/velmora/velmora.log"};
  }
};

inline Result<host::WebView*> FakeWindow::add_view(const host::ViewOptions& view_options, host::LogicalRect bounds) {
  // The check runs over the application's views, so a label taken in another window also fails.
  // Only successful calls count in views_added.
  if (m_app.views.contains(view_options.label)) {
    return fail("a view labelled " + view_options.label + " exists already");
  }
  ++views_added;
  auto& slot = m_app.views[view_options.label];
  slot = std::make_unique<FakeWebView>(view_options, bounds);
  return slot.get();
}

}  // namespace velmora::test
