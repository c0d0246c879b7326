// The program file. It answers --version and --help, hands a launch over to the copy that
// runs already, and only otherwise loads the rest of the program (program.cpp) from its
// private library. It links neither the toolkit nor the web engine, so a second launch
// pays for neither.
#include <iostream>
#include <string>
#include <vector>

#include "host/posix/own_executable.hpp"
#include "host/posix/program_library.hpp"
#include "host/posix/single_instance.hpp"
#include "shell/command_line.hpp"

int main(int argc, char** argv) {
  namespace posix = velmora::posix;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto text = velmora::informational_output(args)) {
    std::cout << *text;
    return 0;
  }
  // A quick attempt only: when no copy runs (or anything goes wrong here), the full program
  // makes the single-instance decision again itself, so two first launches at the same
  // moment still end with one running copy.
  const auto handed = posix::hand_over_to_running_copy({}, posix::launch_arguments(args), posix::current_working_dir(),
                                                       posix::activation_token_from_environment());
  if (handed && *handed != posix::HandOver::no_running_copy) return 0;

  const auto entry = [&]() -> velmora::Result<posix::ProgramEntry> {
    const auto executable = TRY(posix::own_executable_path());
    return posix::load_program_library(
        posix::program_library_path(executable, VELMORA_PROGRAM_LIBRARY_FROM_BINDIR, VELMORA_PROGRAM_LIBRARY));
  }();
  if (!entry) {
    std::cerr << "failed to run Velmora: " << entry.error().message << '\n';
    return 1;
  }
  return (*entry)(argc, argv);
}
