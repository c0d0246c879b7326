#pragma once
// Failures are values. A module returns std::expected<T, Error> where its caller needs a
// reason and std::optional<T> where it does not; nothing throws across a module boundary.
// Error is the one failure type of every layer: what kind of failure it was, the errno of
// the system call that failed (when one did), and the message shown to a person.

#include <expected>
#include <filesystem>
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

// What an errno value means to a caller: ENOENT and ENOTDIR are not_found, EACCES, EPERM
// and EROFS access_denied, everything else other.
ErrorKind error_kind_of_errno(int error_number);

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

// std::expected<T, Error> that cannot be dropped unnoticed: every call whose Result is
// ignored warns (an error with -Werror). A drop that is right says so with a cast to void and
// a comment; a failure that is only worth a message is logged by the caller.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result() = default;
  Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// A failed system call: pass errno as it was right after the call.
std::unexpected<Error> fail_errno(std::string_view what, int error_number);
// The same for a call on `path`: "<what> <path>: <strerror(error_number)>".
std::unexpected<Error> fail_errno(std::string_view what, const std::filesystem::path& path, int error_number);

}  // namespace velmora

namespace velmora::detail {
// Writes "<file>:<line>: <expression> failed: <message>" to standard error and aborts.
[[noreturn]] void must_failed(const char* expression, const Error& error, const char* file, int line);
}  // namespace velmora::detail

// Evaluates `expression`, a Result that cannot fail where it is written, and yields its value.
// A failure there is a fault of the program: in every build it ends the process with the
// error's text on standard error.  const auto png = MUST(encode_png(known_good_image));
#define MUST(expression)                                                                        \
  __extension__({                                                                               \
    auto velmora_must_result_ = (expression);                                                   \
    if (!velmora_must_result_)                                                                  \
      ::velmora::detail::must_failed(#expression, velmora_must_result_.error(), __FILE__, __LINE__); \
    std::move(velmora_must_result_).value();                                                    \
  })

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
