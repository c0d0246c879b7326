#include "shell/log.hpp"

#include <iostream>

namespace velmora {

void log_failure(std::string_view what, const Error& error) {
  std::cerr << what << ": " << error.message << '\n';
}

}  // namespace velmora
