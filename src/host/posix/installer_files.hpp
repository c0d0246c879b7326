#pragma once
// An update's installer on disk: a fresh private directory in the temporary directory, the
// installer written into it or an archive unpacked there, never over anything that exists.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/installer.hpp"
#include "host/installer_files.hpp"

namespace velmora::posix {

// Creates a fresh directory inside `parent` (made absolute), readable by its owner alone,
// named installer::temp_directory_name(settings, random), drawing new names on a collision
// up to 65536 times ("too many temporary files exist").
Result<std::filesystem::path> create_temp_directory(const std::filesystem::path& parent,
                                                    const installer::InstallSettings& settings,
                                                    const installer::RandomChar& random);
// The system temporary directory ($TMPDIR, else /tmp), absolute.
Result<std::filesystem::path> system_temp_directory();

// Writes `bytes` as a new file `dir/name`, executable by its owner. Refuses to replace
// anything that already exists.
Result<std::filesystem::path> write_installer_file(const std::filesystem::path& dir, std::string_view name,
                                                   std::span<const std::uint8_t> bytes);

// Unpacks the ZIP archive `bytes` into `dir` as installer::UpdateArchive decides: a refused
// archive writes nothing. Returns the archive's installer, or the archive's error when it
// holds none (after unpacking).
Result<installer::ExtractedInstaller> extract_zip(std::span<const std::uint8_t> bytes,
                                                  const std::filesystem::path& dir, installer::Target target);

class InstallerFiles final : public host::InstallerFiles {
 public:
  // `parent`: where the fresh directories go; empty: the system temporary directory.
  explicit InstallerFiles(std::filesystem::path parent = {},
                          installer::RandomChar random = installer::system_random_char());

  Result<installer::ExtractedInstaller> write(const installer::InstallSettings& settings, installer::Kind kind,
                                              std::span<const std::uint8_t> bytes,
                                              installer::Target target) override;

 private:
  std::filesystem::path m_parent;
  installer::RandomChar m_random;
};

}  // namespace velmora::posix
