// The Desktop Entry reader of the autostart store and the Exec command-line splitter.
// Any text is read without a fault. And, taking the input as NUL-separated arguments
// (the program path first), the entry written for them reads back to the same arguments.
#include "core/autostart.hpp"
#include "fuzz_check.hpp"
#include "host/posix/xdg_autostart_store.hpp"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text = fuzz::as_text(data, size);
  (void)posix::desktop_entry_switched_on(text);
  if (const auto exec = posix::desktop_entry_value(text, "Exec")) {
    (void)autostart::split_exec_command_line(*exec);
  }
  (void)autostart::split_exec_command_line(text);

  std::vector<std::string> args;
  for (std::string_view rest = text;;) {
    const auto zero = rest.find('\0');
    args.emplace_back(rest.substr(0, zero));
    if (zero == std::string_view::npos) break;
    rest.remove_prefix(zero + 1);
  }
  const std::string path = args.front();
  const std::vector<std::string> program_args(args.begin() + 1, args.end());
  const std::string entry =
      posix::autostart_entry_text(autostart::exec_command_line(path, program_args));
  const auto exec = posix::desktop_entry_value(entry, "Exec");
  fuzz::check(exec.has_value(), "a written entry has no Exec key");
  const auto split = autostart::split_exec_command_line(*exec);
  fuzz::check(split.has_value() && *split == args,
              "arguments change when written to an entry and read back");
  return 0;
}
