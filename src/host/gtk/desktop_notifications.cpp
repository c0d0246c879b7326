#include "host/gtk/desktop_notifications.hpp"

#include <algorithm>
#include <utility>

#include "core/identity.hpp"
#include "core/log.hpp"
#include "glib/sources.hpp"
#include "host/gtk/session_bus.hpp"

namespace velmora::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// The reply to one Notify call: which notification it names.
struct Pending {
  DesktopNotifications* owner;
  std::shared_ptr<bool> alive;
  DesktopNotifications::Key key;
};

// The reply to GetCapabilities: whose answer it is.
struct Asked {
  DesktopNotifications* owner;
  std::shared_ptr<bool> alive;
  std::uint64_t owner_generation;
};

}  // namespace

void DesktopNotifications::drop_bus() {
  m_subscription.reset();
  m_owner_changes.reset();
  m_bus_closed.reset();
  m_bus.reset();
}

GDBusConnection* DesktopNotifications::bus() {
  if (m_bus_tried) return m_bus.get();
  m_bus_tried = true;
  m_bus = session_bus();
  if (!m_bus) return nullptr;
  m_subscription = glib::SignalSubscription(
      m_bus.get(), g_dbus_connection_signal_subscribe(m_bus.get(), kService, kInterface, nullptr, kPath, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr));
  m_owner_changes = on_name_owner_changed(m_bus.get(), kService, [this](std::string_view, std::string_view,
                                                                         std::string_view new_owner) {
    // Another program serves notifications now, or none does: what the last one said
    // about markup no longer holds. A new one is asked at once; without one, the next
    // notification asks (and so starts the service where the bus can).
    ++m_owner_generation;
    m_body_markup = BodyMarkup::unknown;
    if (!new_owner.empty() || !m_waiting.empty()) send_waiting();
  });
  // A session bus that restarts: the next notification connects to the new one. Shown
  // notifications are gone with the old bus, and so are their actions.
  m_bus_closed = on_session_bus_closed(m_bus.get(), [this] {
    drop_bus();
    m_bus_tried = false;
    m_waiting.clear();
    m_body_markup = BodyMarkup::unknown;
    ++m_owner_generation;
    // The new service numbers its notifications afresh: an old id must not pick up a new
    // notification's actions. Their owners hear that they are closed.
    for (auto& [key, shown] : std::exchange(m_shown, {})) {
      if (shown.on_closed) shown.on_closed();
    }
  });
  return m_bus.get();
}

DesktopNotifications::Key DesktopNotifications::show(const std::string& summary, const std::string& body,
                                                     std::vector<std::pair<std::string, std::string>> actions,
                                                     ActionHandler on_action, ClosedHandler on_closed,
                                                     const std::string& tag) {
  const Key key = ++m_last_key;
  if (!m_rate.admit(notification_text::RateLimit::Clock::now())) {
    // Its owner hears that it is over, as if the user had dismissed it at once.
    if (on_closed) {
      glib::timeout(std::chrono::milliseconds(0), [alive = m_alive, on_closed = std::move(on_closed)] {
        if (*alive) on_closed();
      }).forget();
    }
    return key;
  }
  if (!bus()) return key;
  Key replaces = 0;
  if (!tag.empty()) {
    // The latest one with the tag: keys grow with each notification.
    auto latest = m_shown.end();
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
      if (it->second.tag == tag) latest = it;
    }
    if (latest != m_shown.end()) {
      replaces = latest->first;
      if (auto waiting = std::ranges::find(m_waiting, replaces, &Outgoing::key); waiting != m_waiting.end()) {
        // Not sent yet: this one goes instead, in its place.
        replaces = waiting->replaces;
        m_waiting.erase(waiting);
        m_shown.erase(latest);
      } else {
        latest->second = Shown{.id = latest->second.id, .close_requested = false, .closing = false,
                               .superseded = true, .tag = {}, .on_action = {}, .on_closed = {}};
      }
    }
  }
  m_shown.emplace(key, Shown{.id = 0, .close_requested = false, .closing = false, .superseded = false, .tag = tag,
                             .on_action = std::move(on_action), .on_closed = std::move(on_closed)});
  m_waiting.push_back(Outgoing{.key = key,
                               .summary = notification_text::bounded(summary, notification_text::kTitleBound),
                               .body = notification_text::bounded(body, notification_text::kBodyBound),
                               .actions = std::move(actions),
                               .replaces = replaces});
  send_waiting();
  return key;
}

void DesktopNotifications::send_waiting() {
  if (m_body_markup == BodyMarkup::unknown) ask_capabilities();
  if (m_body_markup == BodyMarkup::asking || !m_bus) return;
  while (!m_waiting.empty()) {
    const Outgoing& next = m_waiting.front();
    if (!m_shown.contains(next.key)) {
      // Closed before it went.
      m_waiting.pop_front();
      continue;
    }
    std::uint32_t replaces_id = 0;
    if (auto replaced = m_shown.find(next.replaces); next.replaces != 0 && replaced != m_shown.end()) {
      // Sent before this one (the queue keeps their order), so its id is on its way.
      if (replaced->second.id == 0) return;
      replaces_id = replaced->second.id;
      m_shown.erase(replaced);
    }
    notify(next, replaces_id);
    m_waiting.pop_front();
  }
}

void DesktopNotifications::ask_capabilities() {
  m_body_markup = BodyMarkup::asking;
  g_dbus_connection_call(
      m_bus.get(), kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (!*asked->alive) return;
        DesktopNotifications* self = asked->owner;
        // The service changed hands meanwhile: the new owner is asked in turn.
        if (asked->owner_generation != self->m_owner_generation) return;
        // A service that does not say is taken to render markup: escaped text shows its
        // entities there, unescaped text could show anything.
        bool rendered = reply == nullptr;
        if (reply) {
          g_autofree const char** capabilities = nullptr;
          g_variant_get(reply, "(^a&s)", &capabilities);
          for (const char** capability = capabilities; capability && *capability; ++capability) {
            if (g_strcmp0(*capability, "body-markup") == 0) rendered = true;
          }
        }
        self->m_body_markup = rendered ? BodyMarkup::rendered : BodyMarkup::plain;
        self->send_waiting();
      },
      new Asked{this, m_alive, m_owner_generation});
}

void DesktopNotifications::notify(const Outgoing& outgoing, std::uint32_t replaces_id) {
  GVariantBuilder action_list;
  g_variant_builder_init(&action_list, G_VARIANT_TYPE("as"));
  for (const auto& [name, label] : outgoing.actions) {
    g_variant_builder_add(&action_list, "s", name.c_str());
    g_variant_builder_add(&action_list, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  const std::string identifier(identity::kIdentifier);
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
  const std::string app_name(identity::kProductName);
  // The summary is never markup; the body is wherever the service renders it.
  g_autofree char* body = m_body_markup == BodyMarkup::rendered
                              ? g_markup_escape_text(outgoing.body.c_str(), static_cast<gssize>(outgoing.body.size()))
                              : g_strdup(outgoing.body.c_str());
  // The program's icon, named as its desktop entry names it.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces_id, identifier.c_str(),
                                       outgoing.summary.c_str(), body, &action_list, &hints, -1);
  g_dbus_connection_call(
      m_bus.get(), kService, kPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) log::handled_failure("showing a notification on the desktop", Error{error->message});
        if (!*pending->alive) return;
        guint32 id = 0;
        if (reply) g_variant_get(reply, "(u)", &id);
        pending->owner->shown(pending->key, id);
      },
      new Pending{this, m_alive, outgoing.key});
}

void DesktopNotifications::shown(Key key, std::uint32_t id) {
  auto it = m_shown.find(key);
  if (it == m_shown.end()) return;
  if (id == 0 || it->second.close_requested) {
    // Not shown at all, or no longer wanted.
    if (id != 0) close_on_service(id);
    m_shown.erase(it);
  } else {
    it->second.id = id;
  }
  // A notification that replaces this one may go now.
  send_waiting();
}

void DesktopNotifications::close(Key key) {
  auto it = m_shown.find(key);
  if (it == m_shown.end() || it->second.superseded) return;
  Shown& shown = it->second;
  shown.on_action = {};
  shown.on_closed = {};
  if (!shown.tag.empty() && !shown.closing) {
    // The engine closes a page's notification just before it shows the one with the same
    // tag that replaces it, in the same turn of the event loop: the replacement takes its
    // place on the desktop, rather than one pop-up going and another coming.
    shown.closing = true;
    glib::timeout(std::chrono::milliseconds(0), [this, alive = m_alive, key] {
      if (*alive) close_now(key);
    }).forget();
    return;
  }
  close_now(key);
}

void DesktopNotifications::close_now(Key key) {
  auto it = m_shown.find(key);
  if (it == m_shown.end() || it->second.superseded) return;
  if (auto waiting = std::ranges::find(m_waiting, key, &Outgoing::key); waiting != m_waiting.end()) {
    // Not sent yet: it never will be, and the one it was to replace goes as well.
    const Key replaces = waiting->replaces;
    m_waiting.erase(waiting);
    m_shown.erase(it);
    if (auto replaced = m_shown.find(replaces); replaces != 0 && replaced != m_shown.end()) {
      replaced->second.superseded = false;
      close_now(replaces);
    }
    return;
  }
  if (it->second.id == 0) {
    // Closed once the service has said which notification it is.
    it->second = Shown{.id = 0, .close_requested = true, .closing = false, .superseded = false, .tag = {},
                       .on_action = {}, .on_closed = {}};
    return;
  }
  close_on_service(it->second.id);
  m_shown.erase(it);
}

void DesktopNotifications::close_on_service(std::uint32_t id) {
  if (!m_bus) return;
  g_dbus_connection_call(m_bus.get(), kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::map<DesktopNotifications::Key, DesktopNotifications::Shown>::iterator DesktopNotifications::find_id(
    std::uint32_t id) {
  if (id == 0) return m_shown.end();
  return std::ranges::find_if(m_shown, [id](const auto& entry) { return entry.second.id == id; });
}

void DesktopNotifications::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                     GVariant* parameters, gpointer data) {
  auto* self = static_cast<DesktopNotifications*>(data);
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = self->find_id(id);
    if (it == self->m_shown.end()) return;
    // A copy: the handler may close the notification, which forgets it.
    const ActionHandler handler = it->second.on_action;
    std::string token = std::exchange(it->second.activation_token, {});
    if (!handler) return;
    const std::string chosen(action);
    if (self->m_activation_scope) {
      self->m_activation_scope(std::move(token), [&] { handler(chosen); });
    } else {
      handler(chosen);
    }
  } else if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const char* token = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &token);
    auto it = self->find_id(id);
    if (it != self->m_shown.end()) it->second.activation_token = token;
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = self->find_id(id);
    if (it == self->m_shown.end()) return;
    ClosedHandler handler = std::move(it->second.on_closed);
    self->m_shown.erase(it);
    if (handler) handler();
  }
}

}  // namespace velmora::gtk
