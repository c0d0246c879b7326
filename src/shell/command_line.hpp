#pragma once
// The two informational options. Every other argument is left to the shell ("--hidden",
// "--disable-gpu" and a link of the velmora: scheme mean something to it).

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// Renders the content view without the GPU: a way out of a blank window on a graphics
// driver the engine does not get on with.
inline constexpr std::string_view kDisableGpuFlag = "--disable-gpu";

// When some argument equals "--version" or "--help" exactly, the text to print for the
// first of them (the program then exits with status 0 before anything else happens: no
// configuration is read and no running copy is contacted). Otherwise nothing.
std::optional<std::string> informational_output(std::span<const std::string> args);

}  // namespace velmora
