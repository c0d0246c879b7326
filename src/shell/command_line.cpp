/*
 * Scans the arguments in order and returns the text for the first exact "--version" or "--help",
 * building both from the product identity constants.
 */
#include "shell/command_line.hpp"

#include "core/identity.hpp"

namespace velmora {

std::optional<std::string> informational_output(std::span<const std::string> args) {
  // Order decides: with "--help --version" the help text is returned, because it comes first.
  for (const std::string& arg : args) {
    if (arg == "--version") {
      return std::string(identity::kProductName) + " " + std::string(identity::kVersion) + "\n";
    }
    if (arg == "--help") {
      return "Usage: velmora [--hidden] [--disable-gpu] [velmora://PATH]\n"
             "The desktop client of the " + std::string(identity::kProductName) + " chat application.\n"
             "\n"
             "  --hidden        start with the window hidden; the tray icon brings it back\n"
             "  --disable-gpu   render the application without the GPU (for a blank window)\n"
             "  velmora://PATH  open that page of the application\n"
             "  --version       print the version and exit\n"
             "  --help          print this help and exit\n"
             "\n"
             "A second start hands over to the copy already running and ends; a link given\n"
             "to it opens in the running copy.\n";
    }
  }
  // A near miss such as "-v" or "--version=1" matches nothing and ends up here.
  return std::nullopt;
}

}  // namespace velmora
