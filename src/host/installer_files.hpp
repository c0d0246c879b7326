#pragma once
// Putting a downloaded update's installer on disk. What is written and where is decided in
// core/installer.hpp; the platform writes it.

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "core/installer.hpp"

namespace velmora::host {

class InstallerFiles {
 public:
  virtual ~InstallerFiles() = default;

  // Writes `bytes`, an installer of `kind`, into a fresh directory only this user can enter
  // (installer::temp_directory_name): an nsis, msi or run installer as one file named by
  // installer::installer_file_name, a zip archive unpacked whole (installer::UpdateArchive).
  // Never replaces or follows anything already there. Returns the installer to start.
  virtual Result<installer::ExtractedInstaller> write(const installer::InstallSettings& settings,
                                                      installer::Kind kind,
                                                      std::span<const std::uint8_t> bytes,
                                                      installer::Target target) = 0;
};

}  // namespace velmora::host
