#pragma once
// The two informational options. Every other argument is left to the shell (only
// "--hidden" means anything to it).

#include <optional>
#include <span>
#include <string>

namespace velmora {

// When some argument equals "--version" or "--help" exactly, the text to print for the
// first of them (the program then exits with status 0 before anything else happens: no
// configuration is read and no running copy is contacted). Otherwise nothing.
std::optional<std::string> informational_output(std::span<const std::string> args);

}  // namespace velmora
