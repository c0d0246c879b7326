#pragma once
// The POSIX shell launch: posix_spawn in a new session, standard input from /dev/null,
// default signal dispositions and an empty signal mask. `file` is looked up in PATH when
// it holds no "/". Spawn errors map onto the same messages the Windows shell's result
// codes have (ENOENT → the system's message, ETXTBSY → "a sharing violation occurred", ...).

#include <string>

#include "host/shell_execute.hpp"

namespace velmora::posix {

class SpawnShellExecute final : public host::ShellExecute {
 public:
  Result<void> open(const std::string& file, const std::string& parameters) override;
  Result<void> start(const std::string& file, const std::vector<std::string>& arguments) override;
};

// The message for a spawn that failed with `error` (an errno value).
std::string spawn_failure_message(int error);

}  // namespace velmora::posix
