#pragma once
// Failures are values. A module returns std::expected<T, Error> where its caller needs a
// reason and std::optional<T> where it does not; nothing throws across a module boundary.
// Error is the one failure type of every layer: what kind of failure it was, the errno of
// the system call that failed (when one did), and the message shown to a person.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace velmora {

enum class ErrorKind {
  other,
  not_found,      // ENOENT, ENOTDIR: nothing there
  access_denied,  // EACCES, EPERM, EROFS: there, but not ours to change
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;
  std::optional<int> error_number = std::nullopt;  // errno of the failed system call

  // "<what>: <strerror(error_number)>", its kind read from the errno value.
  static Error from_errno(std::string_view what, int error_number);
  // The same from a std::error_code of the system category.
  static Error from_error_code(std::string_view what, const std::error_code& code);

  // The same failure with "<context>: " before the message.
  Error with_context(std::string_view context) const&;
  Error with_context(std::string_view context) &&;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A failed system call: pass errno as it was right after the call.
std::unexpected<Error> fail_errno(std::string_view what, int error_number);

}  // namespace velmora

// Evaluates `expression`, a std::expected; on failure returns its error from the enclosing
// function (which must return a std::expected with the same error type), otherwise yields
// its value:  auto text = TRY(read_whole_file(path));  TRY(write(text));
// A GNU statement expression (g++ and clang): `__extension__` keeps -Wpedantic quiet.
#define TRY(expression)                                                                  \
  __extension__({                                                                        \
    auto velmora_try_result_ = (expression);                                             \
    if (!velmora_try_result_) return std::unexpected(std::move(velmora_try_result_).error()); \
    std::move(velmora_try_result_).value();                                              \
  })
