#include "updater/install_update.hpp"

#include <cstdlib>

namespace velmora::updater {

void InstallEnvironment::default_exit(int status) { std::_Exit(status); }

Result<void> install_update(const InstallRequest& request, std::span<const std::uint8_t> bytes,
                            const InstallEnvironment& env) {
  const auto verified = verify_update_signature(
      {.announced_version = request.settings.version,
       .signature_text = request.signature_text,
       .public_key_text = request.public_key_text,
       .require_signed_version = request.require_signed_version},
      bytes);
  TRY(verified);
  return launch_installer(request.settings, bytes, env);
}

Result<void> launch_installer(const installer::InstallSettings& settings,
                              std::span<const std::uint8_t> bytes, const InstallEnvironment& env) {
  // Recognise the file before anything is written.
  const installer::Kind kind = TRY(installer::detect_kind(bytes, env.target));

  // A fresh directory; the installer written into it, or the archive unpacked there.
  const installer::ExtractedInstaller written = TRY(env.files.write(settings, kind, bytes, env.target));

  // The host lets go of what it holds before the installer replaces the program.
  if (env.before_exit) env.before_exit();

  // The command, started through the shell launch: a `run` installer with its argument
  // vector as it is, the Windows installers with their parameter string.
  const auto command = installer::installer_command(settings, written.kind, written.path, env.systemroot);
  TRY(command.arguments ? env.shell.start(command.file, *command.arguments)
                        : env.shell.open(command.file, command.parameters));

  // Started: end at once. Nothing after this point runs in the program.
  env.exit(0);
  return {};
}

}  // namespace velmora::updater
