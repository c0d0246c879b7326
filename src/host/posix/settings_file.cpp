/*
 * Reads and writes the user's settings file at a path resolved once, at construction. With no
 * path, both calls fail; a missing file reads as empty text.
 */
#include "host/posix/settings_file.hpp"

#include "host/posix/state_file.hpp"
#include "host/posix/xdg_dirs.hpp"

namespace velmora::posix {

namespace {
constexpr const char* kFileName = "settings.json";
}

SettingsFile::SettingsFile() {
  // When settings_dir() fails, m_file stays empty, and read and write both check for that first.
  if (auto dir = settings_dir()) m_file = *dir / kFileName;
}

Result<std::string> SettingsFile::read() {
  if (m_file.empty()) return fail("no settings folder: the home directory is unknown");
  auto text = read_whole_file(m_file);
  // No file yet: the defaults, without a word.
  if (!text && text.error().kind == ErrorKind::not_found) return std::string();
  return text;
}

Result<void> SettingsFile::write(std::string_view text) {
  if (m_file.empty()) return fail("no settings folder: the home directory is unknown");
  return replace_file_atomically(m_file, text);
}

}  // namespace velmora::posix
