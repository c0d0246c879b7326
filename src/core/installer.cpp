#include "core/installer.hpp"

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "core/ascii.hpp"

namespace velmora::installer {
namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

bool starts_with_bytes(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

}  // namespace

Result<Kind> detect_kind(std::span<const std::uint8_t> bytes, Target target) {
  static constexpr std::array<std::uint8_t, 8> kCompoundFile = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};
  using namespace std::string_view_literals;
  if (target == Target::windows) {
    if (starts_with_bytes(bytes, "MZ")) return Kind::nsis;
    if (bytes.size() > 7 && std::equal(kCompoundFile.begin(), kCompoundFile.end(), bytes.begin())) {
      return Kind::msi;
    }
  } else if (starts_with_bytes(bytes, "\x7f" "ELF"sv) || starts_with_bytes(bytes, "#!")) {
    return Kind::run;
  }
  for (std::string_view zip : {"PK\x03\x04"sv, "PK\x05\x06"sv, "PK\x07\x08"sv, "PK00PK\x03\x04"sv}) {
    if (starts_with_bytes(bytes, zip)) return Kind::zip;
  }
  return fail("invalid updater binary format");
}

std::string installer_file_name(const InstallSettings& settings, Kind kind) {
  const char* extension = kind == Kind::msi ? ".msi" : kind == Kind::run ? ".run" : ".exe";
  return settings.product_name + "-" + settings.version + "-installer" + extension;
}

std::string quote_nsis_argument(std::string_view arg) {
  const bool enclose = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out = enclose ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The backslashes before a quote are doubled, then the quote itself is escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote the trailing backslashes are doubled so they stay literal.
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::string quote_msi_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  // "-name=value": the name stays bare, only the value is enclosed.
  const std::size_t equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals + 1) + "\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

namespace {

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

}  // namespace

std::string nsis_parameters(const InstallSettings& settings) {
  return join(update_options(settings, {.passive = "/P",
                                        .quiet = "/S",
                                        .update = "/UPDATE",
                                        .relaunch = "/R",
                                        .args = "/ARGS",
                                        .program_arg = quote_nsis_argument}));
}

std::string msi_parameters(const InstallSettings& settings, const fs::path& msi) {
  std::vector<std::string> args = {"/i", "\"" + msi.string() + "\""};
  switch (settings.install_mode) {
    case InstallMode::passive: args.push_back("/passive"); break;
    case InstallMode::quiet: args.push_back("/quiet"); break;
    case InstallMode::basic_ui: args.push_back("/qb+"); break;
  }
  args.push_back("/promptrestart");
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  if (settings.relaunch == Relaunch::yes) {
    args.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> quoted;
    for (const auto& arg : settings.program_args) quoted.push_back(quote_msi_argument(arg));
    args.push_back("LAUNCHAPPARGS=\"" + join(quoted) + "\"");
  }
  return join(args);
}

std::string msiexec_file(const char* systemroot) {
  if (systemroot == nullptr) return "msiexec.exe";
  return std::string(systemroot) + "\\System32\\msiexec.exe";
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
  if (kind == Kind::msi) {
    return {.file = msiexec_file(systemroot), .parameters = msi_parameters(settings, path), .arguments = std::nullopt};
  }
  if (kind == Kind::run) return {.file = path.string(), .parameters = {}, .arguments = run_arguments(settings)};
  return {.file = path.string(), .parameters = nsis_parameters(settings), .arguments = std::nullopt};
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;     // an argument has started (even an empty quoted one)
  int quotes = 0;          // 1 inside a quoted part, 0 outside
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == ' ' || c == '\t') && quotes == 0) {
      current.append(backslashes, '\\');
      backslashes = 0;
      if (in_arg) args.push_back(std::move(current));
      current.clear();
      in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c != '"') {
      current.append(backslashes, '\\');
      backslashes = 0;
      current += c;
      continue;
    }
    // A quote: 2n backslashes before it become n and the quote opens or closes a quoted
    // part; 2n+1 become n and a literal quote.
    current.append(backslashes / 2, '\\');
    if (backslashes % 2 == 1) {
      current += '"';
    } else {
      ++quotes;
    }
    backslashes = 0;
    // A run of further quotes: every third quote counted from the opening one is a literal
    // quote, and a run that ends on the second one closes the quoted part. So inside
    // quotes, "" gives one literal quote and ends the quoted part.
    while (i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
      if (++quotes == 3) {
        current += '"';
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  current.append(backslashes, '\\');
  if (in_arg) args.push_back(std::move(current));
  return args;
}

RandomChar system_random_char() {
  return [] {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    return kAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kAlphabet.size()))];
  };
}

std::string temp_directory_name(const InstallSettings& settings, const RandomChar& random) {
  std::string name = settings.product_name + "-" + settings.version + "-updater-";
  for (int i = 0; i < 6; ++i) name += random();
  return name;
}

bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// The entry's place inside the target directory, or an error saying why it has none.
// Backslash separates like "/", as on the system the archives are made for.
Result<fs::path> safe_relative_path(std::string name) {
  std::ranges::replace(name, '\\', '/');
  if (name.empty()) return fail("an entry has an empty name");
  if (name.front() == '/') return fail("entry `" + name + "` has an absolute path");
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
  if (relative.empty()) return fail("entry `" + name + "` names the directory itself");
  return relative;
}

// Every entry, in the archive's order: entries[i] is the archive's entry i.
Result<std::vector<ArchiveEntry>> list_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ArchiveEntry> entries;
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
    const mode_t mode = opsys == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
    const mode_t type = mode & S_IFMT;
    if (type != 0 && type != S_IFREG && type != S_IFDIR) {
      return fail("refusing the update archive: entry `" + name + "` is " +
                  (type == S_IFLNK ? "a symbolic link" : "not a regular file"));
    }
    if (!seen.insert(*relative).second) {
      return fail("refusing the update archive: entry `" + name + "` appears twice");
    }
    entries.push_back({.relative = std::move(*relative),
                       .directory = name.ends_with('/') || name.ends_with('\\') || type == S_IFDIR,
                       .executable = (mode & 0111) != 0});
  }
  return entries;
}

// The installer kind an archive entry with this extension is started as on `target`.
std::optional<Kind> entry_kind(const fs::path& extension, Target target) {
  if (target == Target::linux) return extension == ".run" ? std::optional(Kind::run) : std::nullopt;
  if (extension == ".exe") return Kind::nsis;
  if (extension == ".msi") return Kind::msi;
  return std::nullopt;
}

}  // namespace

struct UpdateArchive::Archive {
  std::unique_ptr<zip_t, ZipCloser> zip;
};

UpdateArchive::UpdateArchive(std::unique_ptr<Archive> archive, std::vector<ArchiveEntry> entries,
                             std::optional<ExtractedInstaller> installer)
    : m_archive(std::move(archive)), m_entries(std::move(entries)), m_installer(std::move(installer)) {}
UpdateArchive::UpdateArchive(UpdateArchive&&) noexcept = default;
UpdateArchive& UpdateArchive::operator=(UpdateArchive&&) noexcept = default;
UpdateArchive::~UpdateArchive() = default;

Result<UpdateArchive> UpdateArchive::open(std::span<const std::uint8_t> bytes, Target target) {
  zip_error_t error;
  zip_error_init(&error);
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
    zip_source_free(source);
    return fail("the update archive is damaged: " + message);
  }
  zip_error_fini(&error);

  std::vector<ArchiveEntry> entries = TRY(list_entries(archive->zip.get()));
  std::optional<ExtractedInstaller> installer;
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
  if (index >= m_entries.size() || m_entries[index].directory) return fail("no such file in the update archive");
  std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(zip, index, 0));
  if (!in) return fail("the update archive is damaged: " + std::string(zip_strerror(zip)));
  std::array<std::uint8_t, 1 << 16> buffer;
  for (;;) {
    const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
    if (n < 0) return fail("the update archive is damaged: " + std::string(zip_file_strerror(in.get())));
    if (n == 0) return {};
    TRY(sink(std::span(buffer.data(), static_cast<std::size_t>(n))));
  }
}

Result<ExtractedInstaller> UpdateArchive::installer(const fs::path& dir) const {
  if (!m_installer) return fail("binary for the current target not found in the archive");
  return ExtractedInstaller{.path = dir / m_installer->path, .kind = m_installer->kind};
}

}  // namespace velmora::installer
