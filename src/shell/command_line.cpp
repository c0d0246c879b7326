#include "shell/command_line.hpp"

#include "core/identity.hpp"

namespace velmora {

std::optional<std::string> informational_output(std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == "--version") {
      return std::string(identity::kProductName) + " " + std::string(identity::kVersion) + "\n";
    }
    if (arg == "--help") {
      return "Usage: velmora [--hidden]\n"
             "The desktop client of the " + std::string(identity::kProductName) + " chat application.\n"
             "\n"
             "  --hidden    start with the window hidden; the tray icon brings it back\n"
             "  --version   print the version and exit\n"
             "  --help      print this help and exit\n"
             "\n"
             "A second start hands over to the copy already running and ends.\n";
    }
  }
  return std::nullopt;
}

}  // namespace velmora
