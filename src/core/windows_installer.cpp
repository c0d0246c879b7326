#include "core/windows_installer.hpp"

#include <algorithm>
#include <array>

namespace velmora::installer {
namespace fs = std::filesystem;

namespace {

std::string join(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& arg : args) {
    if (!text.empty()) text += ' ';
    text += arg;
  }
  return text;
}

}  // namespace

std::optional<Kind> detect_windows_kind(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::uint8_t, 2> kExecutable = {'M', 'Z'};
  static constexpr std::array<std::uint8_t, 8> kCompoundFile = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() >= kExecutable.size() && std::equal(kExecutable.begin(), kExecutable.end(), bytes.begin())) {
    return Kind::nsis;
  }
  if (bytes.size() >= kCompoundFile.size() && std::equal(kCompoundFile.begin(), kCompoundFile.end(), bytes.begin())) {
    return Kind::msi;
  }
  return std::nullopt;
}

std::optional<Kind> windows_entry_kind(const fs::path& extension) {
  if (extension == ".exe") return Kind::nsis;
  if (extension == ".msi") return Kind::msi;
  return std::nullopt;
}

std::string quote_nsis_argument(std::string_view arg) {
  const bool enclose = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out = enclose ? "\"" : "";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // The backslashes before a quote are doubled, then the quote itself is escaped.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Before the closing quote the trailing backslashes are doubled so they stay literal.
  out.append(enclose ? backslashes * 2 : backslashes, '\\');
  if (enclose) out += '"';
  return out;
}

std::string quote_msi_argument(std::string_view arg) {
  if (arg.empty()) return "\"\"\"\"";
  if (arg.find_first_of(" \"") == std::string_view::npos) return std::string(arg);
  std::string escaped;
  for (char c : arg) {
    if (c == '"') {
      escaped += "\"\"\"\"";
    } else {
      escaped += c;
    }
  }
  // "-name=value": the name stays bare, only the value is enclosed.
  const std::size_t equals = escaped.find('=');
  if (escaped.starts_with('-') && equals != std::string::npos) {
    return escaped.substr(0, equals + 1) + "\"\"" + escaped.substr(equals + 1) + "\"\"";
  }
  return "\"\"" + escaped + "\"\"";
}

std::string nsis_parameters(const InstallSettings& settings) {
  return join(update_options(settings, {.passive = "/P",
                                        .quiet = "/S",
                                        .update = "/UPDATE",
                                        .relaunch = "/R",
                                        .args = "/ARGS",
                                        .program_arg = quote_nsis_argument}));
}

std::string msi_parameters(const InstallSettings& settings, const fs::path& msi) {
  std::vector<std::string> args = {"/i", "\"" + msi.string() + "\""};
  switch (settings.install_mode) {
    case InstallMode::passive: args.push_back("/passive"); break;
    case InstallMode::quiet: args.push_back("/quiet"); break;
    case InstallMode::basic_ui: args.push_back("/qb+"); break;
  }
  args.push_back("/promptrestart");
  args.insert(args.end(), settings.installer_args.begin(), settings.installer_args.end());
  if (settings.relaunch == Relaunch::yes) {
    args.push_back("AUTOLAUNCHAPP=True");
    std::vector<std::string> quoted;
    for (const auto& arg : settings.program_args) quoted.push_back(quote_msi_argument(arg));
    args.push_back("LAUNCHAPPARGS=\"" + join(quoted) + "\"");
  }
  return join(args);
}

std::string msiexec_file(const char* systemroot) {
  if (systemroot == nullptr) return "msiexec.exe";
  return std::string(systemroot) + "\\System32\\msiexec.exe";
}

Command windows_installer_command(const InstallSettings& settings, Kind kind, const fs::path& path,
                                  const char* systemroot) {
  if (kind == Kind::msi) {
    return {.file = msiexec_file(systemroot), .parameters = msi_parameters(settings, path), .arguments = std::nullopt};
  }
  return {.file = path.string(), .parameters = nsis_parameters(settings), .arguments = std::nullopt};
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;     // an argument has started (even an empty quoted one)
  int quotes = 0;          // 1 inside a quoted part, 0 outside
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if ((c == ' ' || c == '\t') && quotes == 0) {
      current.append(backslashes, '\\');
      backslashes = 0;
      if (in_arg) args.push_back(std::move(current));
      current.clear();
      in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c != '"') {
      current.append(backslashes, '\\');
      backslashes = 0;
      current += c;
      continue;
    }
    // A quote: 2n backslashes before it become n and the quote opens or closes a quoted
    // part; 2n+1 become n and a literal quote.
    current.append(backslashes / 2, '\\');
    if (backslashes % 2 == 1) {
      current += '"';
    } else {
      ++quotes;
    }
    backslashes = 0;
    // A run of further quotes: every third quote counted from the opening one is a literal
    // quote, and a run that ends on the second one closes the quoted part. So inside
    // quotes, "" gives one literal quote and ends the quoted part.
    while (i + 1 < line.size() && line[i + 1] == '"') {
      ++i;
      if (++quotes == 3) {
        current += '"';
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  current.append(backslashes, '\\');
  if (in_arg) args.push_back(std::move(current));
  return args;
}

}  // namespace velmora::installer
