#pragma once
// The Windows kinds of installer, kept for the Windows build of the shell:
//   nsis  an NSIS installer ("MZ"), written as "<product>-<version>-installer.exe" and
//         started with one parameter string "/P /UPDATE /R /ARGS <our own arguments...>";
//   msi   an MSI package (a compound file), written as "...-installer.msi" and started
//         through msiexec with "/i <package> /passive /promptrestart ...".
// In a ZIP archive they are the first entry ending in ".exe" or ".msi".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/installer.hpp"

namespace velmora::installer {

// "MZ" → nsis; D0 CF 11 E0 A1 B1 1A E1 → msi; anything else nullopt.
std::optional<Kind> detect_windows_kind(std::span<const std::uint8_t> bytes);
// ".exe" → nsis, ".msi" → msi: what an archive entry with this extension is started as.
std::optional<Kind> windows_entry_kind(const std::filesystem::path& extension);

// Quoting of one of our own arguments for the NSIS "/ARGS" list (Windows command-line
// rules): quoted when empty or containing a space, TAB or "/"; quotes escaped with a
// backslash, and the backslashes before an escaped or closing quote doubled.
std::string quote_nsis_argument(std::string_view arg);
// Quoting of one of our own arguments inside the MSI LAUNCHAPPARGS property.
std::string quote_msi_argument(std::string_view arg);

// The parameter strings (arguments joined by single spaces, no further quoting).
std::string nsis_parameters(const InstallSettings& settings);
std::string msi_parameters(const InstallSettings& settings, const std::filesystem::path& msi);
// %SYSTEMROOT%\System32\msiexec.exe, or "msiexec.exe" when `systemroot` is null.
std::string msiexec_file(const char* systemroot);

// The command for an installer of `kind` (nsis or msi) written at `path`.
Command windows_installer_command(const InstallSettings& settings, Kind kind, const std::filesystem::path& path,
                                  const char* systemroot);

// Splits a parameter string into arguments the way the Windows C runtime does
// (CommandLineToArgvW): blanks separate; double quotes group; 2n backslashes before a
// quote become n and the quote toggles grouping; 2n+1 become n and a literal quote; a
// doubled quote inside a group is a literal quote; other backslashes are literal.
std::vector<std::string> split_windows_command_line(std::string_view parameters);

}  // namespace velmora::installer
