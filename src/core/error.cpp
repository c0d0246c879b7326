#include "core/error.hpp"

#include <cerrno>
#include <cstring>

namespace velmora {
namespace {

ErrorKind kind_of_errno(int error_number) {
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

}  // namespace

Error Error::from_errno(std::string_view what, int error_number) {
  return Error{.message = std::string(what) + ": " + std::strerror(error_number),
               .kind = kind_of_errno(error_number),
               .error_number = error_number};
}

Error Error::from_error_code(std::string_view what, const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    return from_errno(what, code.value());
  }
  return Error{.message = std::string(what) + ": " + code.message()};
}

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

}  // namespace velmora
