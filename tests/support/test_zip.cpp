/*
 * Builds ZIP archives in memory by having libzip write a file in a throwaway directory and then
 * reading that file back; also reads, writes and lists files so tests can check what an installer
 * produced.
 */
#include "support/test_zip.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace velmora::testing {
namespace fs = std::filesystem;

std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries) {
  TempDir dir;
  const fs::path file = dir.path() / "archive.zip";
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const ZipEntry& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index =
        entry.name.ends_with('/') && entry.content.empty()
            ? zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_RAW)
            : zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) throw std::runtime_error("zip add failed: " + std::string(zip_strerror(archive)));
    if (entry.name.ends_with('/') && entry.content.empty()) zip_source_free(source);
    if (entry.unix_mode) {
      // The Unix mode sits in the high 16 bits of the external attributes: 0100755 is stored as
      // 0100755 << 16.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                       ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return read_bytes(file);
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> list_tree(const fs::path& root) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // Sorting makes the result independent of iteration order; a folder "a" holding "b" gives {"a",
  // "a/b"}.
  std::ranges::sort(paths);
  return paths;
}

}  // namespace velmora::testing
