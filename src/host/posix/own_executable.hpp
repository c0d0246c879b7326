#pragma once
// Where the running program's executable is.

#include <filesystem>

#include "core/error.hpp"

namespace velmora::posix {

// The running executable's absolute path, from /proc/self/exe. After an update replaced the
// file the program runs from, the kernel names the old one "<path> (deleted)"; the suffix is
// dropped, since the path is where the new version now is.
Result<std::filesystem::path> own_executable_path();

}  // namespace velmora::posix
