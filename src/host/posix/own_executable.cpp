/*
 * Resolves the running program's executable path by reading the /proc/self/exe link, and reports a
 * failed read as an error.
 */
#include "host/posix/own_executable.hpp"

#include <string>
#include <string_view>
#include <system_error>

namespace velmora::posix {

Result<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(Error::from_error_code("cannot find the running executable", ec));
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  // For example, "/opt/app/prog (deleted)" becomes "/opt/app/prog".
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return std::filesystem::path(std::move(text));
}

}  // namespace velmora::posix
