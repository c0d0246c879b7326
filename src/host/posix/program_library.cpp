#include "host/posix/program_library.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#include "host/posix/file_descriptor.hpp"

namespace velmora::posix {

static_assert(std::is_same_v<decltype(&velmora_program_main), ProgramEntry>);

std::filesystem::path program_library_path(const std::filesystem::path& executable, std::string_view from_bindir,
                                           std::string_view file_name) {
  const std::filesystem::path bindir = executable.parent_path();
  const std::filesystem::path beside = bindir / file_name;
  if (from_bindir.empty()) return beside;
  const std::filesystem::path installed = (bindir / from_bindir / file_name).lexically_normal();
  // Where neither exists, the installed place is the one to name.
  std::error_code error;
  return std::filesystem::exists(installed, error) || !std::filesystem::exists(beside, error) ? installed : beside;
}

namespace {

// The loader maps a library's segments as its program headers describe them; touching a
// part that lies beyond the end of a file cut short (a copy or an update interrupted)
// kills the process with SIGBUS instead of failing. Checked first, so that such a file
// fails with a reason. Anything that is not a 64-bit ELF file is left to the loader's own
// checks.
Result<void> check_not_cut_short(const std::filesystem::path& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info{};
  Elf64_Ehdr header{};
  if (!fd || ::fstat(fd.get(), &info) != 0 ||
      ::pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr)) {
    return {};
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    const auto at = static_cast<off_t>(header.e_phoff + std::uint64_t{i} * sizeof segment);
    if (::pread(fd.get(), &segment, sizeof segment, at) != static_cast<ssize_t>(sizeof segment)) {
      return fail(path.string() + " is cut short: its program headers are incomplete");
    }
    if (segment.p_type == PT_LOAD && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)) {
      return fail(path.string() + " is cut short: " + std::to_string(size) + " bytes, a segment ends at byte " +
                  std::to_string(segment.p_offset + segment.p_filesz));
    }
  }
  return {};
}

}  // namespace

Result<ProgramEntry> load_program_library(const std::filesystem::path& path) {
  TRY(check_not_cut_short(path));
  // Global, as if the program linked it: the toolkit looks up its own types by symbol name
  // in the program's scope, and modules it loads later expect its libraries there.
  void* library = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (library == nullptr) {
    // The loader's reason names the file.
    const char* reason = ::dlerror();
    return fail(std::string("cannot load the program's library: ") + (reason ? reason : path.c_str()));
  }
  // Never closed: the program runs from it until the process ends.
  void* entry = ::dlsym(library, kProgramEntryName);
  if (entry == nullptr) return fail(path.string() + " has no entry point " + kProgramEntryName);
  return reinterpret_cast<ProgramEntry>(entry);
}

}  // namespace velmora::posix
