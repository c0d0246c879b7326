#pragma once
// The installer hand-off's portable half: recognising the downloaded file, naming the
// temporary directory and the installer file, deciding what of an archive is unpacked
// where, and building the command that starts the installer. Writing the files is the
// platform's (host/installer_files.hpp).
//
// On Linux the installer is a self-contained executable: an ELF program ("\x7fELF") or a
// self-extracting shell archive ("#!"), written as "<product>-<version>-installer.run" with
// mode 0700 and started directly, no shell and no quoting, with one argv entry per argument:
//   --passive --update --relaunch --args <our own arguments...>
// The release manifest offers it under "linux-<arch>-run", then "linux-<arch>". A ZIP
// archive is unpacked and its first ".run" entry is started the same way.
//
// The Windows kinds (an NSIS installer, an MSI package) are in core/windows_installer.hpp.
// A kind of another target is refused like any unknown file: a Linux build cannot start a
// Windows installer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace velmora::installer {

enum class Kind { nsis, msi, zip, run };

// The system the installer has to run on.
enum class Target { windows, linux };
#if defined(_WIN32)
inline constexpr Target kThisTarget = Target::windows;
#else
inline constexpr Target kThisTarget = Target::linux;
#endif

// Linux: "\x7fELF" or "#!" → run; Windows: see detect_windows_kind. Both: "PK\3\4",
// "PK\5\6", "PK\7\8" or "PK00PK\3\4" → zip. Anything else, a kind of the other target, or
// fewer than 2 bytes: "invalid updater binary format".
Result<Kind> detect_kind(std::span<const std::uint8_t> bytes, Target target);

enum class InstallMode { passive, basic_ui, quiet };
enum class Relaunch { no, yes };

// What the installer is told, besides its own path.
struct InstallSettings {
  std::string product_name = {};                 // "Velmora"
  std::string version = {};                      // the announced version, normalised
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args = {};  // extra installer arguments (none here)
  std::vector<std::string> program_args = {};    // our own arguments, without the program path
  Relaunch relaunch = Relaunch::yes;
};

// "<product>-<version>-installer.exe" / ".msi" / ".run". Zip has no file of its own.
std::string installer_file_name(const InstallSettings& settings, Kind kind);

// The options of an update by an installer of ours, in one family's spelling: NSIS's on
// Windows, a Unix program's for the .run installer.
struct UpdateOptionSpelling {
  const char* passive;
  const char* quiet;
  const char* update;
  const char* relaunch;
  const char* args;
  std::string (*program_arg)(std::string_view);  // how each of the program's arguments is passed
};
// The install mode's option (none for basicUi), the update option, and with relaunch the
// relaunch option (not for basicUi), the arguments option and our own arguments; then the
// extra installer arguments.
std::vector<std::string> update_options(const InstallSettings& settings, const UpdateOptionSpelling& spelling);

// The arguments of a `run` installer, one entry each and never quoted: the install mode
// ("--passive", "--quiet", none for basicUi), "--update", and with relaunch "--relaunch"
// (not for basicUi), "--args" and our own arguments; then the extra installer arguments.
std::vector<std::string> run_arguments(const InstallSettings& settings);

struct Command {
  std::string file;
  // nsis and msi: one parameter string, split into arguments by the Windows rules.
  std::string parameters;
  // run: the argument vector itself, handed over entry for entry.
  std::optional<std::vector<std::string>> arguments;
};
// The command for an installer of `kind` (nsis, msi or run) written at `path`.
Command installer_command(const InstallSettings& settings, Kind kind,
                          const std::filesystem::path& path, const char* systemroot);

// One random character of [A-Za-z0-9] per call.
using RandomChar = std::function<char()>;
RandomChar system_random_char();

// "<product>-<version>-updater-" followed by 6 random characters.
std::string temp_directory_name(const InstallSettings& settings, const RandomChar& random);

// Whether `name` can stand as one file name inside a directory: not empty, "." or "..",
// and without "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

// Where an installer went and what it is started as.
struct ExtractedInstaller {
  std::filesystem::path path;  // the installer file, inside the directory
  Kind kind;                   // Nsis ("exe"), Msi ("msi") or Run ("run")
};

// One entry of an update archive as it is to be written.
struct ArchiveEntry {
  std::filesystem::path relative;  // inside the directory, "." and empty segments dropped
  bool directory;
  // Made executable by its owner: the archive marks it so (Unix mode), or it is the installer.
  bool executable;
};

// A ZIP update archive read from memory. It decides what is unpacked and where; writing
// the entries is the platform's. Opening checks every entry name, so that a refused
// archive is refused before anything is written: absolute names ("/x", "\x",
// "//server"), drive letters ("C:"), ".." segments (backslash counts as a separator),
// symbolic links or anything else that is neither file nor folder, or a name given twice
// ("refusing the update archive: ..."). Archives libzip finds inconsistent are refused
// too ("the update archive is damaged: ...").
//
// The installer is the first entry (in the archive's directory order) whose extension is
// exactly one of the target's: "exe" or "msi" for Windows, "run" for Linux.
class UpdateArchive {
 public:
  // `bytes` must outlive the archive.
  static Result<UpdateArchive> open(std::span<const std::uint8_t> bytes, Target target);
  UpdateArchive(UpdateArchive&&) noexcept;
  UpdateArchive& operator=(UpdateArchive&&) noexcept;
  ~UpdateArchive();

  const std::vector<ArchiveEntry>& entries() const { return m_entries; }

  // Hands the contents of entries()[index] to `sink` in pieces, in order. A damaged entry
  // or an error from the sink ends the reading with that error.
  using Sink = std::function<Result<void>(std::span<const std::uint8_t>)>;
  Result<void> read(std::size_t index, const Sink& sink) const;

  // The installer once the archive is unpacked into `dir`; without one: "binary for the
  // current target not found in the archive".
  Result<ExtractedInstaller> installer(const std::filesystem::path& dir) const;

 private:
  struct Archive;
  UpdateArchive(std::unique_ptr<Archive> archive, std::vector<ArchiveEntry> entries,
                std::optional<ExtractedInstaller> installer);

  std::unique_ptr<Archive> m_archive;
  std::vector<ArchiveEntry> m_entries;
  std::optional<ExtractedInstaller> m_installer;  // relative to the directory
};

}  // namespace velmora::installer
