#pragma once
// Names of downloaded files: the server's or the link's suggestion made safe to create in
// the download directory, and numbered alternatives so that no download overwrites a file.

#include <string>
#include <string_view>

namespace velmora::downloads {

// A single file name made from `suggested`: path separators become "_", control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are dropped, leading dots and spaces and
// trailing spaces are removed, and the result is cut to at most 200 bytes (keeping a
// short extension, never splitting a character). Empty afterwards: "download".
std::string safe_file_name(std::string_view suggested);

// The n-th name to try: `name` itself for 0, else " (n)" before the extension:
// "report.pdf" → "report (1).pdf", "notes" → "notes (2)".
std::string numbered_name(std::string_view name, int n);

// The name a download is written under until it is complete.
std::string partial_name(std::string_view name);

}  // namespace velmora::downloads
