#include "host/gtk/translations.hpp"

#include <glib.h>
#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

#include "core/text.hpp"
#include "host/posix/own_executable.hpp"

namespace velmora::gtk {

std::string locale_directory() {
  const auto executable = posix::own_executable_path();
  if (!executable) return VELMORA_LOCALE_FROM_BINDIR;
  const std::filesystem::path bindir = executable->parent_path();
  // An installed program; else a program in its build tree, or a test program in a folder
  // below it, finds <build>/locale.
  std::error_code error;
  if (std::filesystem::is_directory(bindir / VELMORA_LOCALE_FROM_BINDIR, error)) {
    return (bindir / VELMORA_LOCALE_FROM_BINDIR).lexically_normal().string();
  }
  std::filesystem::path folder = bindir;
  for (int up = 0; up < 3; ++up, folder = folder.parent_path()) {
    if (std::filesystem::is_directory(folder / "locale", error)) return (folder / "locale").string();
  }
  return (bindir / VELMORA_LOCALE_FROM_BINDIR).lexically_normal().string();
}

void install_translations() {
  // GTK sets the locale too, when the display opens; texts may be needed before that.
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, locale_directory().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  text::set_translator({
      .translate = [](const char* english) { return std::string(g_dgettext(kTextDomain, english)); },
      .translate_plural = [](const char* singular, const char* plural, std::uint64_t n) {
        return std::string(g_dngettext(kTextDomain, singular, plural, n));
      },
  });
}

}  // namespace velmora::gtk
