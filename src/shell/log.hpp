#pragma once
// Failures the shell handles by going on without what failed (a window that would not hide,
// a state file that could not be saved) are written through this one function, so that a
// person can see why something did not happen. Messages go to the program's log
// (core/log.hpp): standard error and the log file.

#include <string_view>

#include "core/error.hpp"

namespace velmora {

// Writes "<what>: <error's message>" on a line of its own.
void log_failure(std::string_view what, const Error& error);

// log_failure for a failed `result`; nothing for a success.
template <class T>
void log_if_failed(std::string_view what, const Result<T>& result) {
  if (!result) log_failure(what, result.error());
}

}  // namespace velmora
