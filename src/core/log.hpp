#pragma once
// The program's log: every message the program writes for a person to read later (a fatal
// start-up error, a failure it handled and went on from) goes through here. Messages go to
// standard error and, once the platform has attached one, to a log file as well.
//
// Registered secrets are replaced by "[redacted]" in every message before it reaches any
// destination, so that a failure message quoting a request or a configuration can never
// put the client secret on disk. Safe to call from any thread.

#include <functional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace velmora::log {

enum class Level { info, warning, error };

// Writes one message at `level`.
void write(Level level, std::string_view message);
inline void info(std::string_view message) { write(Level::info, message); }
inline void warning(std::string_view message) { write(Level::warning, message); }
inline void error(std::string_view message) { write(Level::error, message); }

// A failure the program handled and carried on from: "<what>: <error message>" as a warning.
void handled_failure(std::string_view what, const Error& failure);

// Every later message has each occurrence of `secret` replaced. Empty text is ignored.
void add_secret(std::string_view secret);

// `message` with every registered secret replaced and every line break turned into a
// space, so that a message is always one line of the log.
std::string sanitize(std::string_view message);

// One line as destinations write it: "<level>: <message>".
std::string_view level_name(Level level);

// A destination besides standard error: receives each message after sanitize(), with its
// level. Replaces the previous one; an empty function detaches it. Standard error keeps
// every message either way.
using Sink = std::function<void(Level level, std::string_view message)>;
void set_file_sink(Sink sink);

}  // namespace velmora::log
