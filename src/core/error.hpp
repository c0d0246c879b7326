#pragma once
// Failures are values. A module returns std::expected<T, Error> where its caller needs a
// reason and std::optional<T> where it does not; nothing throws across a module boundary.

#include <expected>
#include <string>
#include <utility>

namespace velmora {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace velmora
