#pragma once
// The user's settings file on disk: `settings.json` in the settings folder
// ($XDG_CONFIG_HOME/velmora), replaced atomically like the window-state file.

#include <filesystem>

#include "host/system.hpp"

namespace velmora::posix {

class SettingsFile final : public host::SettingsFile {
 public:
  // The settings folder's file; an unresolvable folder reads as no file and fails writes.
  SettingsFile();
  explicit SettingsFile(std::filesystem::path file) : m_file(std::move(file)) {}

  Result<std::string> read() override;
  Result<void> write(std::string_view text) override;
  std::string place() const override { return m_file.string(); }

 private:
  std::filesystem::path m_file;
};

}  // namespace velmora::posix
