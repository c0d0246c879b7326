/*
 * Puts an update's installer into a fresh directory that only its owner can use.
 * InstallerFiles::write picks the parent, create_temp_directory makes the directory, and then
 * either write_installer_file writes the bytes as one file or extract_zip lets UpdateArchive check
 * the archive while unpack writes its entries. Every file is made by create_new_file and closed by
 * close_file, so late write errors count. When either path fails, write removes the directory it
 * made.
 */
#include "host/posix/installer_files.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace velmora::posix {

namespace fs = std::filesystem;

namespace {

// Closes the stream on any early return; close_file takes the stream out first when the result of
// fclose matters.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a new file for writing; never follows or replaces anything already there.
Result<File> create_new_file(const fs::path& path) {
  // "x": exclusive creation; "e": close-on-exec, so no child started meanwhile keeps the
  // file open for writing (which would make starting it fail as busy).
  File file(std::fopen(path.c_str(), "wbxe"));
  if (!file) return fail_errno("could not create", path, errno);
  return file;
}

Result<void> write_all(std::FILE* file, std::span<const std::uint8_t> bytes, const fs::path& path) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    return fail_errno("could not write", path, errno);
  }
  return {};
}

Result<void> close_file(File file, const fs::path& path) {
  // release() hands the stream over so FileCloser does not close it a second time. fclose flushes
  // the buffer, so a full disk can show up here rather than in write_all.
  if (std::fclose(file.release()) != 0) return fail_errno("could not write", path, errno);
  return {};
}

// perm_options::add keeps the mode the file was created with and only adds owner execute.
Result<void> make_owner_executable(const fs::path& path) {
  std::error_code ec;
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add, ec);
  if (ec) return fail("could not make " + path.string() + " executable: " + ec.message());
  return {};
}

Result<void> unpack(const installer::UpdateArchive& archive, const fs::path& dir) {
  const auto& entries = archive.entries();
  // Goes by index because archive.read takes the entry's position. A directory entry only gets its
  // folders made. A file entry gets its parent folders, is created new, streamed piece by piece,
  // closed and, when marked, made executable. The first failure stops the loop and leaves the
  // entries already written to the caller.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const installer::ArchiveEntry& entry = entries[i];
    const fs::path target = dir / entry.relative;
    const fs::path folder = entry.directory ? target : target.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail("could not create " + folder.string() + ": " + ec.message());
    if (entry.directory) continue;

    File out = TRY(create_new_file(target));
    TRY(archive.read(i, [&](std::span<const std::uint8_t> piece) { return write_all(out.get(), piece, target); }));
    TRY(close_file(std::move(out), target));
    if (entry.executable) TRY(make_owner_executable(target));
  }
  return {};
}

}  // namespace

Result<fs::path> create_temp_directory(const fs::path& parent, const installer::InstallSettings& settings,
                                       const installer::RandomChar& random) {
  if (!installer::is_plain_file_name(settings.product_name + "-" + settings.version)) {
    return fail("invalid product name or version for a file name");
  }
  std::error_code ec;
  const fs::path base = fs::absolute(parent, ec);
  if (ec) return fail("invalid temporary directory " + parent.string() + ": " + ec.message());
  // Each attempt draws a new name. A taken name sets ec to file_exists and the loop draws again;
  // any other error ends it.
  for (int attempt = 0; attempt < 65536; ++attempt) {
    const fs::path dir = base / installer::temp_directory_name(settings, random);
    // Creating the directory is the collision test: an existing name (directory, file or
    // link) is never reused.
    if (fs::create_directory(dir, ec)) {
      // replace sets the mode to exactly owner_all, whatever the umask left.
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      if (ec) return fail("could not set up " + dir.string() + ": " + ec.message());
      return dir;
    }
    if (ec && ec != std::errc::file_exists) return fail("could not create " + dir.string() + ": " + ec.message());
  }
  return fail("too many temporary files exist");
}

Result<fs::path> system_temp_directory() {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  // Made absolute so the returned path does not depend on the working directory.
  if (!ec) dir = fs::absolute(dir, ec);
  if (ec) return fail("no temporary directory: " + ec.message());
  return dir;
}

Result<fs::path> write_installer_file(const fs::path& dir, std::string_view name,
                                      std::span<const std::uint8_t> bytes) {
  if (!installer::is_plain_file_name(name)) return fail("invalid installer file name " + std::string(name));
  const fs::path path = dir / name;
  File file = TRY(create_new_file(path));
  TRY(write_all(file.get(), bytes, path));
  TRY(close_file(std::move(file), path));
  std::error_code ec;
  // replace leaves owner read, write and execute only, whatever mode the file was created with.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) return fail("could not make " + path.string() + " executable: " + ec.message());
  return path;
}

Result<installer::ExtractedInstaller> extract_zip(std::span<const std::uint8_t> bytes, const fs::path& dir,
                                                  installer::Target target) {
  // open refuses a bad archive before anything is written; installer(dir) then picks the installer
  // from what was unpacked.
  const auto archive = TRY(installer::UpdateArchive::open(bytes, target));
  TRY(unpack(archive, dir));
  return archive.installer(dir);
}

InstallerFiles::InstallerFiles(fs::path parent, installer::RandomChar random)
    : m_parent(std::move(parent)), m_random(std::move(random)) {}

Result<installer::ExtractedInstaller> InstallerFiles::write(const installer::InstallSettings& settings,
                                                            installer::Kind kind,
                                                            std::span<const std::uint8_t> bytes,
                                                            installer::Target target) {
  // An empty m_parent is resolved again on every call.
  const fs::path parent = m_parent.empty() ? TRY(system_temp_directory()) : m_parent;
  const fs::path dir = TRY(create_temp_directory(parent, settings, m_random));
  // Inside the lambda, TRY returns the failure from the lambda rather than from write, so the
  // cleanup below runs on every failed path.
  auto written = [&]() -> Result<installer::ExtractedInstaller> {
    if (kind == installer::Kind::zip) return extract_zip(bytes, dir, target);
    return installer::ExtractedInstaller{
        .path = TRY(write_installer_file(dir, installer::installer_file_name(settings, kind), bytes)), .kind = kind};
  }();
  // A write or an unpacking that fails (a full disk, say) takes the whole directory with
  // it: no part of an installer is left behind to be taken for a whole one.
  if (!written) {
    std::error_code ec;
    // Removal errors are dropped through ec; the write's own error is the one returned.
    fs::remove_all(dir, ec);
  }
  return written;
}

}  // namespace velmora::posix
