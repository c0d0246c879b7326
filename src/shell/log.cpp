/*
 * Forwards to core/log's handled_failure, which writes the line.
 */
#include "shell/log.hpp"

#include "core/log.hpp"

namespace velmora {

void log_failure(std::string_view what, const Error& error) { log::handled_failure(what, error); }

}  // namespace velmora
