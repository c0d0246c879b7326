#pragma once
// The rest of the program lives in a private library: the program file itself links only
// what a second launch needs to hand its launch over (no toolkit, no web engine, none of
// their libraries to load and relocate), and loads the library, with everything behind it,
// only when it starts in full.

#include <filesystem>
#include <string_view>

#include "core/error.hpp"

// The library's one entry point: the program's main, with the program's own arguments.
extern "C" __attribute__((visibility("default"))) int velmora_program_main(int argc, char** argv);

namespace velmora::posix {

using ProgramEntry = int (*)(int argc, char** argv);
inline constexpr const char* kProgramEntryName = "velmora_program_main";

// Where the library of the program at `executable` is: `<bindir>/<from_bindir>/<file_name>`
// in an installed tree (found from the program's own folder, so a moved tree keeps
// working), else `<bindir>/<file_name>` (a build tree). When neither exists, the first.
std::filesystem::path program_library_path(const std::filesystem::path& executable, std::string_view from_bindir,
                                           std::string_view file_name);

// Loads the library at `path` into the process and finds its entry point. Fails, with the
// loader's reason, when the file is missing, cut short, no library of this machine, lacks
// one of its own dependencies, or has no entry point.
Result<ProgramEntry> load_program_library(const std::filesystem::path& path);

}  // namespace velmora::posix
