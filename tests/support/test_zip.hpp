#pragma once
// Small helpers shared by the installer tests: archives written with libzip, files read
// and written whole, and a private temporary directory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velmora::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  // Unix mode with its type bits (0100755, 0120777 for a link); nullopt: no Unix attributes.
  std::optional<std::uint32_t> unix_mode = std::nullopt;
};

// The bytes of a ZIP archive holding `entries` in this order (names stored as given).
std::vector<std::uint8_t> make_zip(const std::vector<ZipEntry>& entries);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Every path below `root`, relative to it, sorted.
std::vector<std::string> list_tree(const std::filesystem::path& root);

}  // namespace velmora::testing
