/*
 * Turns errno values and std::error_code into Error values and builds the failure returns the
 * modules use. from_errno is the common path: from_error_code for system codes and both fail_errno
 * overloads end in it, so each such Error carries the raw number and the kind read from it.
 * with_context changes only the message, keeping kind and number.
 */
#include "core/error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora {

ErrorKind error_kind_of_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return ErrorKind::not_found;
    // A read-only mount refuses a write as surely as a permission does.
    case EACCES:
    case EPERM:
    case EROFS:
      return ErrorKind::access_denied;
    default:
      return ErrorKind::other;
  }
}

Error Error::from_errno(std::string_view what, int error_number) {
  return Error{.message = std::string(what) + ": " + std::strerror(error_number),
               .kind = error_kind_of_errno(error_number),
               .error_number = error_number};
}

Error Error::from_error_code(std::string_view what, const std::error_code& code) {
  // Only these two categories hold errno values; a code of any other category keeps kind other and
  // no number, with its category's own message.
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return from_errno(what, code.value());
  }
  return Error{.message = std::string(what) + ": " + code.message()};
}

// The lvalue overload copies and then reuses the rvalue one, so the Error it is called on is left
// unchanged.
Error Error::with_context(std::string_view context) const& {
  Error copy = *this;
  return std::move(copy).with_context(context);
}

Error Error::with_context(std::string_view context) && {
  message = std::string(context) + ": " + message;
  return std::move(*this);
}

std::unexpected<Error> fail_errno(std::string_view what, int error_number) {
  return std::unexpected<Error>(Error::from_errno(what, error_number));
}

std::unexpected<Error> fail_errno(std::string_view what, const std::filesystem::path& path, int error_number) {
  return fail_errno(std::string(what) + " " + path.string(), error_number);
}

}  // namespace velmora

namespace velmora::detail {

void must_failed(const char* expression, const Error& error, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: %s failed: %s\n", file, line, expression, error.message.c_str());
  // The flush comes first because abort does not flush stdio streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace velmora::detail
