/*
 * Keeps one process-wide state of a mutex, the registered secrets and an optional file sink, and
 * every public function takes the mutex before touching it. write() sanitises the message, prints
 * it to standard error and hands the same line to the sink, all under that one lock.
 */
#include "core/log.hpp"

#include <cstdio>
#include <mutex>
#include <vector>

namespace velmora::log {

namespace {

struct State {
  std::mutex lock;
  std::vector<std::string> secrets;
  Sink sink;
};

State& state() {
  // Never destroyed: threads may still log while the process ends.
  static State* s = new State;
  return *s;
}

std::string sanitize_locked(const std::vector<std::string>& secrets, std::string_view message) {
  std::string out(message);
  for (const std::string& secret : secrets) {
    // Secrets are applied in the order they were added, so a later one can also match text already
    // rewritten.
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
      out.replace(at, secret.size(), "[redacted]");
      // Skips the 10 characters of "[redacted]", so a secret that occurs in the replacement is not
      // matched again and the loop cannot run forever.
      at += 10;
    }
  }
  // Line breaks are replaced only after redaction, so secrets containing them are still found.
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::info: return "info";
    case Level::warning: return "warning";
    case Level::error: return "error";
  }
  // Reached only for a value outside the three enumerators.
  return "info";
}

void add_secret(std::string_view secret) {
  if (secret.empty()) return;
  std::lock_guard guard(state().lock);
  state().secrets.emplace_back(secret);
}

std::string sanitize(std::string_view message) {
  std::lock_guard guard(state().lock);
  return sanitize_locked(state().secrets, message);
}

void set_file_sink(Sink sink) {
  std::lock_guard guard(state().lock);
  state().sink = std::move(sink);
}

void write(Level level, std::string_view message) {
  // One lock around both writes: lines of two threads never interleave.
  std::lock_guard guard(state().lock);
  const std::string line = sanitize_locked(state().secrets, message);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // The sink runs under the lock, so it must not call back into this log.
  if (state().sink) state().sink(level, line);
}

void handled_failure(std::string_view what, const Error& failure) {
  std::string message(what);
  message += ": ";
  message += failure.message;
  write(Level::warning, message);
}

}  // namespace velmora::log
