/*
 * Prepares a downloaded update for installation. detect_kind tells what the downloaded bytes are
 * from their first bytes, and installer_command with the argument builders turns the install
 * settings into the command that starts an installer. UpdateArchive handles a zip download: open
 * reads it from memory, refuses it unless each entry has a relative path inside the target,
 * appears once and is a file or directory, and picks the installer entry for the target; read then
 * streams one entry to a sink, and installer places the pick under an extraction directory.
 */
#include "core/installer.hpp"

#include <sodium.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "core/ascii.hpp"
#include "core/windows_installer.hpp"

namespace velmora::installer {
namespace fs = std::filesystem;

namespace {

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

// On Windows a miss in detect_windows_kind falls through to the zip checks; elsewhere bytes
// starting with an ELF header or "#!" (e.g. "#!/bin/sh") are run. Anything else, an empty buffer
// included, fails.
Result<Kind> detect_kind(std::span<const std::uint8_t> bytes, Target target) {
  using namespace std::string_view_literals;
  if (target == Target::windows) {
    if (const auto kind = detect_windows_kind(bytes)) return *kind;
  } else if (starts_with_bytes(bytes, "\x7f" "ELF"sv) || starts_with_bytes(bytes, "#!")) {
    return Kind::run;
  }
  for (std::string_view zip : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv}) {
    if (starts_with_bytes(bytes, zip)) return Kind::zip;
  }
  return fail("invalid updater binary format");
}

std::string installer_file_name(const InstallSettings& settings, Kind kind) {
  // Every kind other than msi and run, zip included, gets ".exe": product "App", version "1.2",
  // msi gives "App-1.2-installer.msi".
  const char* extension = kind == Kind::msi ? ".msi" : kind == Kind::run ? ".run" : ".exe";
  return settings.product_name + "-" + settings.version + "-installer" + extension;
}

// Built in this order: the mode flag (none for basic_ui), the update flag, then on relaunch the
// relaunch flag unless basic_ui, the args marker and each program argument as spelled, and the
// caller's installer_args last, unchanged. With run spelling, passive, relaunch and program args
// {"-x"}: --passive --update --relaunch --args -x.
std::vector<std::string> update_options(const InstallSettings& settings, const UpdateOptionSpelling& spelling) {
  std::vector<std::string> args;
  if (settings.install_mode == InstallMode::passive) args.push_back(spelling.passive);
  if (settings.install_mode == InstallMode::quiet) args.push_back(spelling.quiet);
  args.push_back(spelling.update);
  if (settings.relaunch == Relaunch::yes) {
    if (settings.install_mode != InstallMode::basic_ui) args.push_back(spelling.relaunch);
    args.push_back(spelling.args);
    for (const auto& arg : settings.program_args) args.push_back(spelling.program_arg(arg));
  }
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  return args;
}

std::vector<std::string> run_arguments(const InstallSettings& settings) {
  // One argument vector entry each: the program's arguments go as they are.
  return update_options(settings, {.passive = "--passive",
                                   .quiet = "--quiet",
                                   .update = "--update",
                                   .relaunch = "--relaunch",
                                   .args = "--args",
                                   .program_arg = [](std::string_view arg) { return std::string(arg); }});
}

Command installer_command(const InstallSettings& settings, Kind kind, const fs::path& path,
                          const char* systemroot) {
  // Only run installers are started directly with these arguments; every other kind goes to
  // windows_installer_command with systemroot.
  if (kind == Kind::run) return {.file = path.string(), .parameters = {}, .arguments = run_arguments(settings)};
  return windows_installer_command(settings, kind, path, systemroot);
}

RandomChar system_random_char() {
  return [] {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // randombytes_uniform gives each of the 62 letters and digits the same chance.
    return kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  };
}

std::string temp_directory_name(const InstallSettings& settings, const RandomChar& random) {
  std::string name = settings.product_name + "-" + settings.version + "-updater-";
  // Six characters from 62 give 62^6 names, e.g. "App-1.2-updater-a9Xk2Q".
  for (int i = 0; i < 6; ++i) name += random();
  return name;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

struct ZipCloser {
  // zip_discard, not zip_close: the archive is opened read-only and nothing is to be written back.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// An entry made on a Unix system keeps its Unix mode in the upper 16 bits of its external
// attributes, with the file type in the traditional bits (Info-ZIP's convention, which
// every archiver follows); they are the format's values, whatever the host's own are.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixRegularFile = 0100000;
constexpr std::uint32_t kUnixDirectory = 0040000;
constexpr std::uint32_t kUnixSymbolicLink = 0120000;
constexpr std::uint32_t kUnixExecuteBits = 0111;  // owner, group, others

// The entry's place inside the target directory, or an error saying why it has none.
// Backslash separates like "/", as on the system the archives are made for.
Result<fs::path> safe_relative_path(std::string name) {
  // Worked: "a\./b/" becomes "a/./b/", its segments a, ".", b and "" give a/b; "x/../y" is refused
  // though it stays inside, since any ".." segment is.
  std::ranges::replace(name, '\\', '/');
  if (name.empty()) return fail("an entry has an empty name");
  if (name.front() == '/') return fail("entry `" + name + "` has an absolute path");
  // Catches "C:x" too, which has no slash for the check above.
  if (name.size() >= 2 && name[1] == ':' && ascii::is_alpha(name[0])) {
    return fail("entry `" + name + "` names a drive");
  }
  fs::path relative;
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment == "..") return fail("entry `" + name + "` leaves the directory");
    if (!segment.empty() && segment != ".") relative /= segment;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Reached by names such as "." or "./" whose segments are all empty or ".".
  if (relative.empty()) return fail("entry `" + name + "` names the directory itself");
  return relative;
}

// Every entry, in the archive's order: entries[i] is the archive's entry i.
Result<std::vector<ArchiveEntry>> list_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ArchiveEntry> entries;
  // Holds the normalized paths, so "a/b", "a\b" and "./a/b" count as the same entry.
  std::set<fs::path> seen;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* raw = zip_get_name(archive, i, 0);
    if (raw == nullptr) return fail("the update archive is damaged: " + std::string(zip_strerror(archive)));
    const std::string name = raw;
    auto relative = safe_relative_path(name);
    if (!relative) return fail("refusing the update archive: " + relative.error().message);

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, i, 0, &opsys, &attributes);
    // An entry from another system has mode 0: type 0 passes as a plain file, or a directory when
    // its name ends in a separator, and is not executable.
    const std::uint32_t mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    const std::uint32_t type = mode & kUnixTypeMask;
    if (type != 0 && type != kUnixRegularFile && type != kUnixDirectory) {
      return fail("refusing the update archive: entry `" + name + "` is " +
                  (type == kUnixSymbolicLink ? "a symbolic link" : "not a regular file"));
    }
    if (!seen.insert(*relative).second) {
      return fail("refusing the update archive: entry `" + name + "` appears twice");
    }
    entries.push_back({.relative = std::move(*relative),
                       .directory = name.ends_with('/') || name.ends_with('\\') || type == kUnixDirectory,
                       .executable = (mode & kUnixExecuteBits) != 0});
  }
  return entries;
}

// The installer kind an archive entry with this extension is started as on `target`.
std::optional<Kind> entry_kind(const fs::path& extension, Target target) {
  if (target == Target::windows) return windows_entry_kind(extension);
  // Elsewhere only ".run" is an installer; the comparison is exact, so ".RUN" is not.
  return extension == ".run" ? std::optional(Kind::run) : std::nullopt;
}

}  // namespace

// Keeps zip_t out of the header; the ZipCloser deleter discards the archive when the UpdateArchive
// goes.
struct UpdateArchive::Archive {
  std::unique_ptr<zip_t, ZipCloser> zip;
};

UpdateArchive::UpdateArchive(std::unique_ptr<Archive> archive, std::vector<ArchiveEntry> entries,
                             std::optional<ExtractedInstaller> installer)
    : m_archive(std::move(archive)), m_entries(std::move(entries)), m_installer(std::move(installer)) {}
// Defaulted here, where Archive is complete, because unique_ptr<Archive> needs the complete type
// to move-assign and destroy.
UpdateArchive::UpdateArchive(UpdateArchive&&) noexcept = default;
UpdateArchive& UpdateArchive::operator=(UpdateArchive&&) noexcept = default;
UpdateArchive::~UpdateArchive() = default;

Result<UpdateArchive> UpdateArchive::open(std::span<const std::uint8_t> bytes, Target target) {
  zip_error_t error;
  zip_error_init(&error);
  // With freep 0 libzip uses the buffer in place and never frees it, so `bytes` must outlive the
  // UpdateArchive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail("the update archive could not be read: " + message);
  }
  auto archive = std::make_unique<Archive>();
  archive->zip.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
  if (!archive->zip) {
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    // A failed open leaves the source with the caller, so it is freed here; after a successful one
    // the archive owns it.
    zip_source_free(source);
    return fail("the update archive is damaged: " + message);
  }
  zip_error_fini(&error);

  std::vector<ArchiveEntry> entries = TRY(list_entries(archive->zip.get()));
  std::optional<ExtractedInstaller> installer;
  // The first non-directory entry in archive order with an installer extension wins and later ones
  // are ignored; it is marked executable whatever its stored mode was.
  for (ArchiveEntry& entry : entries) {
    if (entry.directory) continue;
    if (const auto kind = entry_kind(entry.relative.extension(), target)) {
      entry.executable = true;
      installer = ExtractedInstaller{.path = entry.relative, .kind = *kind};
      break;
    }
  }
  return UpdateArchive(std::move(archive), std::move(entries), std::move(installer));
}

Result<void> UpdateArchive::read(std::size_t index, const Sink& sink) const {
  zip_t* const zip = m_archive->zip.get();
  // index is libzip's own entry index, which list_entries kept equal to the position in m_entries;
  // directories have no content to read.
  if (index >= m_entries.size() || m_entries[index].directory) return fail("no such file in the update archive");
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip, index, 0));
  if (!in) return fail("the update archive is damaged: " + std::string(zip_strerror(zip)));
  std::array<std::uint8_t, 1 << 16> buffer;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return fail("the update archive is damaged: " + std::string(zip_file_strerror(in.get())));
    if (n == 0) return {};
    // A sink failure stops reading and is returned as it is; zip_fread returning 0 marks the end
    // of the entry.
    TRY(sink(std::span(buffer.data(), static_cast<std::size_t>(n))));
  }
}

// Builds the path only: the relative path found at open joined under `dir`, with its kind; no file
// is checked or written.
Result<ExtractedInstaller> UpdateArchive::installer(const fs::path& dir) const {
  if (!m_installer) return fail("binary for the current target not found in the archive");
  return ExtractedInstaller{.path = dir / m_installer->path, .kind = m_installer->kind};
}

}  // namespace velmora::installer
