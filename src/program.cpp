// The program as a first copy runs it, in the private library that the program file
// (main.cpp) loads when no running copy took its launch.
#include <string>
#include <vector>

#include "core/log.hpp"
#include "host/gtk/application.hpp"
#include "host/posix/log_file.hpp"
#include "host/posix/program_library.hpp"
#include "shell/run.hpp"

int velmora_program_main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Before anything can go wrong: from here on every message is in the log file too.
  if (auto attached = velmora::posix::attach_log_file(); !attached) {
    velmora::log::handled_failure("opening the log file", attached.error());
  }
  velmora::gtk::Platform platform;
  return velmora::run(platform, args);
}
