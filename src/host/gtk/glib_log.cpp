#include "host/gtk/glib_log.hpp"

#include <glib.h>

#include <string>

#include "core/log.hpp"

namespace velmora::gtk {

namespace {

GLogWriterOutput write_to_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields, gpointer) {
  if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) return g_log_writer_default(level, fields, n_fields, nullptr);
  std::string domain;
  std::string text;
  for (gsize i = 0; i < n_fields; ++i) {
    const std::string_view key = fields[i].key;
    const auto value = [&] {
      const auto* chars = static_cast<const char*>(fields[i].value);
      return fields[i].length < 0 ? std::string(chars) : std::string(chars, static_cast<std::size_t>(fields[i].length));
    };
    if (key == "GLIB_DOMAIN") domain = value();
    if (key == "MESSAGE") text = value();
  }
  const log::Level ours = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? log::Level::error
                          : (level & G_LOG_LEVEL_WARNING)                      ? log::Level::warning
                                                                               : log::Level::info;
  log::write(ours, (domain.empty() ? std::string("(program)") : domain) + ": " + text);
  // Fatal levels still end the process, as GLib's own writer would.
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_messages_to_log() {
  static const bool installed = [] {
    g_log_set_writer_func(write_to_log, nullptr, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace velmora::gtk
