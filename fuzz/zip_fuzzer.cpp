// ZIP listing and extraction of a downloaded installer archive, into a private temporary
// directory. Whatever the archive holds, nothing lands beside the target directory, and no
// symbolic link is ever made inside it.
#include "fuzz_check.hpp"
#include "host/posix/installer_files.hpp"

#include <filesystem>
#include <string>

#include <stdlib.h>

namespace {

namespace fs = std::filesystem;

const fs::path& private_root() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "velmora-zip-fuzz-XXXXXX").string();
    velmora::fuzz::check(mkdtemp(pattern.data()) != nullptr, "cannot make a temporary directory");
    return fs::path(pattern);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const fs::path root = private_root();
  const fs::path target = root / "target";
  for (const auto platform : {installer::Target::linux, installer::Target::windows}) {
    fs::create_directory(target);
    (void)posix::extract_zip(std::span(data, size), target, platform);
    for (const auto& entry : fs::directory_iterator(root)) {
      fuzz::check(entry.path() == target, "an entry landed outside the target directory");
    }
    for (const auto& entry : fs::recursive_directory_iterator(target)) {
      fuzz::check(!entry.is_symlink(), "extraction made a symbolic link");
    }
    fs::remove_all(target);
  }
  return 0;
}
