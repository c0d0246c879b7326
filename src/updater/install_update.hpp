#pragma once
// Installing a downloaded update: verify it, write or unpack it into a fresh temporary
// directory, run the host's pre-exit clean-up, start the installer through the shell
// launch, and end the process at once with status 0.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/error.hpp"
#include "core/installer.hpp"
#include "core/update_signature.hpp"
#include "host/installer_files.hpp"
#include "host/shell_execute.hpp"

namespace velmora::updater {

struct InstallRequest {
  installer::InstallSettings settings = {};  // product, announced version, mode, arguments
  std::string signature_text = {};           // the manifest's signature
  std::string public_key_text = {};          // the build's update public key
  RequireSignedVersion require_signed_version = RequireSignedVersion::no;
};

struct InstallEnvironment {
  host::ShellExecute& shell;
  // Writes the installer, or unpacks the archive, into a fresh temporary directory.
  host::InstallerFiles& files;
  // The host's clean-up before the process ends; runs before the installer starts.
  std::function<void()> before_exit = {};
  // Ends the process; std::_Exit(0) in the program, observable in tests.
  std::function<void(int)> exit = default_exit;
  // %SYSTEMROOT% for the MSI command; null = not set (Linux).
  const char* systemroot = nullptr;
  // Which installers can be started here.
  installer::Target target = installer::kThisTarget;

  static void default_exit(int status);
};

// Verifies `bytes` against the request's signature; on failure returns that error and
// writes nothing. Otherwise launch_installer.
Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> bytes,
                            const InstallEnvironment& env);

// Recognises, writes or unpacks, cleans up, launches. On success calls env.exit(0) and
// does not return unless that function does (then it returns success).
Result<void> launch_installer(const installer::InstallSettings& settings,
                              std::span<const std::uint8_t> bytes,
                              const InstallEnvironment& env);

}  // namespace velmora::updater
