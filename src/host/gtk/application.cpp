#include "host/gtk/application.hpp"

#include <malloc.h>

#include "core/identity.hpp"
#include "glib/sources.hpp"
#include "host/gtk/downloads.hpp"
#include "host/gtk/event_sources.hpp"
#include "host/gtk/glib_log.hpp"
#include "host/gtk/local_scheme.hpp"
#include "host/gtk/main_thread.hpp"
#include "host/gtk/script_bridge.hpp"
#include "host/gtk/session_bus.hpp"
#include "host/gtk/translations.hpp"
#include "host/gtk/wayland.hpp"
#include "host/gtk/web_context.hpp"

namespace velmora::gtk {

Application::Application(host::AppDefinition definition)
    : m_definition(std::move(definition)) {
  m_notifications.set_activation_scope(
      [this](std::string token, const std::function<void()>& run) { with_activation_token(std::move(token), run); });
}

void Application::with_activation_token(std::string token, const std::function<void()>& run) {
  const std::string outer = std::exchange(m_activation_token, std::move(token));
  run();
  m_activation_token = outer;
}

Application::~Application() {
  if (m_network_monitor) g_signal_handlers_disconnect_by_data(m_network_monitor.get(), this);
  // Windows stay with GTK until the process ends; only our handlers go.
  m_windows.clear();
}

Result<int> Application::run(const std::function<Result<void>()>& before_loop) {
  if (m_definition.on_network_available) {
    m_network_monitor.reset(G_NETWORK_MONITOR(g_object_ref(g_network_monitor_get_default())));
    m_network_available = g_network_monitor_get_network_available(m_network_monitor.get());
    g_signal_connect(m_network_monitor.get(), "network-changed",
                     G_CALLBACK(+[](GNetworkMonitor*, gboolean available, gpointer data) {
                       auto* self = static_cast<Application*>(data);
                       const bool returned = available && !self->m_network_available;
                       self->m_network_available = available;
                       if (returned) self->m_definition.on_network_available(*self);
                     }),
                     this);
  }
  for (const auto& service : m_definition.services) {
    auto started = service->start(*this);
    if (!started) return fail(std::string(service->name()) + ": " + started.error().message);
    if (started->end_process) return started->exit_status;
  }
  if (before_loop) {
    TRY(before_loop());
  }
  // Before the first window, so that it opens in the desktop's style.
  if (gdk_display_get_default()) m_appearance = std::make_unique<DesktopAppearance>(session_bus().get());
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<Application*>(data);
        if (self->m_definition.setup) self->m_definition.setup(*self);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  {
    // A session ending or a terminal's Ctrl+C ends the application the normal way, so
    // that the services' exit work (the window-state save) runs.
    auto signals = on_termination_signals([this] { exit(0); });
    g_main_loop_run(m_loop.get());
  }
  if (m_exit_status == 0) {
    for (const auto& service : m_definition.services) service->application_exiting();
  }
  return m_exit_status;
}

Result<host::Window*> Application::create_window(const host::WindowOptions& options) {
  if (m_windows.contains(options.label)) return fail("a window labelled " + options.label + " exists already");
  auto window = std::make_unique<Window>(*this, options);
  Window& created = *window;
  m_windows.emplace(options.label, std::move(window));
  for (const auto& service : m_definition.services) service->window_created(created);
  return &created;
}

host::Window* Application::window(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

Result<host::Tray*> Application::create_tray(host::TrayOptions options) {
  if (m_trays.contains(options.id)) return fail("a tray icon " + options.id + " exists already");
  std::unique_ptr<Tray> tray = TRY(Tray::create(
      std::move(options),
      [this](std::string token, const std::function<void()>& run) { with_activation_token(std::move(token), run); }));
  host::Tray* created = tray.get();
  m_trays.emplace(std::string(created->id()), std::move(tray));
  return created;
}

host::Tray* Application::tray(std::string_view id) {
  auto it = m_trays.find(id);
  return it == m_trays.end() ? nullptr : it->second.get();
}

Result<void> Application::set_launcher_count(std::uint32_t count) {
  if (!m_launcher_entry || !m_launcher_entry->connected()) {
    m_launcher_entry = TRY(LauncherEntry::create());
  }
  m_launcher_entry->set_count(count);
  return {};
}

host::WebView* Application::view(std::string_view label) {
  auto it = m_views.find(label);
  return it == m_views.end() ? nullptr : it->second;
}

Result<std::string> Application::local_page(std::string_view path) const { return read_local_page(path); }

void Application::open_with_default_handler(std::string_view uri) {
  // GIO looks up the default handler of the scheme (x-scheme-handler/...); inside a sandbox
  // it goes through the OpenURI portal by itself. Asynchronous, so a slow handler never
  // holds up the event loop; the outcome is of no interest.
  g_app_info_launch_default_for_uri_async(std::string(uri).c_str(), nullptr, nullptr, nullptr, nullptr);
}

void Application::post(std::function<void()> task) { run_on_main_thread(std::move(task)); }

void Application::exit(int status) {
  run_on_main_thread([this, status] {
    m_exit_status = status;
    g_main_loop_quit(m_loop.get());
  });
}

void Application::release_before_exit() {
  // Registration order: the single-instance lock and socket go first, so that the program
  // the installer starts again becomes the first copy at once.
  for (const auto& service : m_definition.services) service->before_process_exit();
}

Result<WebKitWebContext*> Application::web_context() {
  // Made with the first view, so that nothing of the engine starts before it is needed.
  if (!m_context) {
    m_context = create_web_context();
    if (!m_context) return fail("the web engine could not be started");
    handle_downloads(m_context.get(), m_notifications);
    if (!m_definition.spell_checking) disable_spell_checking(m_context.get());
    // Asked each time a web process starts, so every one of them knows the grants.
    g_signal_connect(m_context.get(), "initialize-notification-permissions",
                     G_CALLBACK(+[](WebKitWebContext* context, gpointer data) {
                       GList* allowed = nullptr;
                       for (const std::string& origin : static_cast<Application*>(data)->m_definition.notification_origins) {
                         allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
                       }
                       webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
                       g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
                     }),
                     this);
    const host::ClientHeader& header = m_definition.client_header;
    configure_web_extensions(m_context.get(), {.app_scheme = header.app_scheme,
                                               .app_host = header.app_host,
                                               .client_secret = header.secret,
                                               .directory = {}});
  }
  return m_context.get();
}

void Application::release_memory() {
  if (!m_context) return;
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(m_context.get());
  webkit_website_data_manager_clear(
      manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<std::size_t>> releases(static_cast<std::shared_ptr<std::size_t>*>(data));
        (void)webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        // What this process freed since it started (start-up work, the icon lists made for
        // the overlay) goes back to the system instead of waiting in the heap.
        malloc_trim(0);
        ++**releases;
      },
      new std::shared_ptr<std::size_t>(m_memory_releases));
}

void Application::add_view(WebView& view) {
  m_views.emplace(std::string(view.label()), &view);
  view.show_notifications_with(m_notifications);
}

std::vector<window_state::Monitor> Application::monitors() { return display_monitors(); }

std::optional<host::LogicalSize> Application::work_area() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // Where a new window opens: the primary monitor, or the first where none is primary
  // (Wayland names none).
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  return host::LogicalSize{static_cast<double>(area.width), static_cast<double>(area.height)};
}

std::unique_ptr<host::Watch> Application::watch_readable(int fd, std::function<void()> on_ready) {
  return gtk::watch_readable(fd, std::move(on_ready));
}

std::unique_ptr<host::Watch> Application::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  return gtk::run_after(delay, std::move(task));
}

void Application::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  // Owned by the event loop: the task goes once it has run, or with the loop.
  glib::timeout(delay, std::move(task)).forget();
}

void Application::dispatch_window_event(Window& window, host::WindowEvent& event) {
  for (const auto& service : m_definition.services) service->window_event(window, event);
  if (m_definition.on_window_event) m_definition.on_window_event(*this, window, event);
}

namespace {

// Screen readers name a program by its accessible root, whose name GTK always takes from the
// program name: the identifier, which the desktop entry needs. People know it by its product
// name, so the root's class (which has no other instance) answers that instead.
void name_accessible_application() {
  AtkObject* root = atk_get_root();
  if (!root) return;
  ATK_OBJECT_GET_CLASS(root)->get_name = [](AtkObject*) -> const gchar* { return identity::kProductName.data(); };
}

}  // namespace

Result<int> Platform::run(host::AppDefinition definition) {
  // The identifier names the desktop file, so it is the application id (Wayland) and both
  // halves of WM_CLASS (X11): docks and the launcher count find the entry by it.
  g_set_prgname(std::string(identity::kIdentifier).c_str());
  route_glib_messages_to_log();
  gdk_set_program_class(std::string(identity::kIdentifier).c_str());
  g_set_application_name(std::string(identity::kProductName).c_str());
  install_translations();
  // The services start before the display is opened: a second copy hands its launch over
  // and ends without ever needing the window system (a launch from a terminal without
  // one, say). The single-instance service reads the launch's activation token then, too,
  // before GTK takes it out of the environment.
  Application app(std::move(definition));
  return app.run([]() -> Result<void> {
    if (gtk_init_check(nullptr, nullptr)) {
      name_accessible_application();
      return {};
    }
    return fail(display_open_failure(g_getenv("GDK_BACKEND"), g_getenv("WAYLAND_DISPLAY"), g_getenv("DISPLAY")));
  });
}

}  // namespace velmora::gtk
