#pragma once
// Starting a file as a program of its own, the way the Windows shell's "open" verb does:
// the program runs detached from us and outlives us.

#include <string>
#include <vector>

#include "core/error.hpp"

namespace velmora::host {

class ShellExecute {
 public:
  virtual ~ShellExecute() = default;

  // Starts `file` with `parameters` (one string, split into arguments by the Windows
  // command-line rules). Returns once the program has been started, or an error saying
  // why it could not be.
  virtual Result<void> open(const std::string& file, const std::string& parameters) = 0;
  // Starts `file` with exactly `arguments`, one argv entry each: no shell, no splitting, no
  // quoting. Same errors as open().
  virtual Result<void> start(const std::string& file, const std::vector<std::string>& arguments) = 0;
};

}  // namespace velmora::host
