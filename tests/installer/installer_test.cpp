// The installer hand-off's pure rules: recognising the file, names, the two quoting rules,
// the parameter strings, and splitting a parameter string as Windows programs do.
#include "core/installer.hpp"
#include "core/windows_installer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "support/test_zip.hpp"

namespace velmora::installer {
namespace {

namespace fs = std::filesystem;

// Checks the pure rules of the installer hand-off. detect_kind recognises an installer from its
// first bytes and the target platform. installer_file_name and temp_directory_name build names
// from product and version. Two quoting rules turn program arguments into NSIS command-line text
// and into msiexec property values. installer_command assembles either one parameter string (NSIS,
// MSI) or a separate argument vector (run), and split_windows_command_line serves as the reference
// for how a Windows program reads the quoted text back.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Each row pairs a target with a byte prefix; detect_kind must return the expected Kind, or else
// fail with the one message used for every unrecognised format. Cut-short and near-miss prefixes
// sit next to each accepted one.
TEST(InstallerKind, RecognisedFromTheFirstBytesForEachTarget) {
  using namespace std::string_view_literals;
  constexpr auto W = Target::windows;
  constexpr auto L = Target::linux;
  const struct {
    const char* name;
    Target target;
    // The sv literals keep embedded NUL bytes such as "MZ\x90\0\3", which a plain C string would
    // cut at the first zero.
    std::string_view data;
    std::optional<Kind> kind;
  } rows[] = {
      {"MZ", W, "MZ"sv, Kind::nsis},
      {"MZ with more", W, "MZ\x90\0\3"sv, Kind::nsis},
      {"compound file", W, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0"sv, Kind::msi},
      {"compound file header only (8 bytes)", W, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, Kind::msi},
      {"compound file cut short", W, "\xD0\xCF\x11\xE0\xA1\xB1\x1A"sv, std::nullopt},
      {"ZIP local header", W, "PK\x03\x04rest"sv, Kind::zip},
      {"ZIP empty archive", W, "PK\x05\x06"sv, Kind::zip},
      {"ZIP spanned marker", W, "PK\x07\x08"sv, Kind::zip},
      {"ZIP PK00 marker", W, "PK00PK\x03\x04"sv, Kind::zip},
      {"PK00 without a local header after it", W, "PK00PK\x05\x06"sv, std::nullopt},
      {"PK alone", W, "PK"sv, std::nullopt},
      {"PK and another pair", W, "PK\x01\x02"sv, std::nullopt},
      {"lower-case mz", W, "mz"sv, std::nullopt},
      {"ELF executable is no Windows installer", W, "\x7f" "ELF\x02\x01"sv, std::nullopt},
      {"script is no Windows installer", W, "#!/bin/sh\n"sv, std::nullopt},
      {"one byte", W, "M"sv, std::nullopt},
      {"empty", W, ""sv, std::nullopt},
      // Linux starts a self-contained executable and never a Windows installer.
      {"ELF executable", L, "\x7f" "ELF\x02\x01\x01"sv, Kind::run},
      {"ELF magic alone", L, "\x7f" "ELF"sv, Kind::run},
      {"self-extracting script", L, "#!/bin/sh\n"sv, Kind::run},
      {"#! alone", L, "#!"sv, Kind::run},
      {"ZIP on Linux", L, "PK\x03\x04rest"sv, Kind::zip},
      {"NSIS installer on Linux", L, "MZ\x90\0\3"sv, std::nullopt},
      {"MSI package on Linux", L, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0"sv, std::nullopt},
      {"ELF cut short", L, "\x7f" "EL"sv, std::nullopt},
      {"# without !", L, "# script\n"sv, std::nullopt},
      {"one byte on Linux", L, "#"sv, std::nullopt},
      {"empty on Linux", L, ""sv, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto data = bytes(row.data);
    const auto kind = detect_kind(data, row.target);
    if (row.kind) {
      // ASSERT ends this row before an empty result is dereferenced.
      ASSERT_TRUE(kind.has_value());
      EXPECT_EQ(*kind, *row.kind);
    } else {
      ASSERT_FALSE(kind.has_value());
      EXPECT_EQ(kind.error().message, "invalid updater binary format");
    }
  }
}

// Defaults are passive mode, relaunch and no extra installer arguments, so each row below
// overrides only what it tests.
InstallSettings settings_with(std::vector<std::string> program_args,
                              InstallMode mode = InstallMode::passive,
                              Relaunch relaunch = Relaunch::yes,
                              std::vector<std::string> installer_args = {}) {
  return {.product_name = "Velmora",
          .version = "2.0.3",
          .install_mode = mode,
          .installer_args = std::move(installer_args),
          .program_args = std::move(program_args),
          .relaunch = relaunch};
}

TEST(InstallerNames, FileAndDirectoryNames) {
  const auto s = settings_with({});
  EXPECT_EQ(installer_file_name(s, Kind::nsis), "Velmora-2.0.3-installer.exe");
  EXPECT_EQ(installer_file_name(s, Kind::msi), "Velmora-2.0.3-installer.msi");
  EXPECT_EQ(installer_file_name(s, Kind::run), "Velmora-2.0.3-installer.run");
  // The directory name is "<product>-<version>-updater-" followed by six drawn characters, and the
  // assertions check that length and that alphabet.
  const std::string name = temp_directory_name(s, system_random_char());
  ASSERT_EQ(name.size(), std::string("Velmora-2.0.3-updater-").size() + 6);
  EXPECT_TRUE(name.starts_with("Velmora-2.0.3-updater-"));
  EXPECT_TRUE(std::ranges::all_of(name.substr(name.size() - 6),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  // The system source draws from all 62 characters.
  std::set<char> seen;
  const auto random = system_random_char();
  // With 5000 draws from 62 equally likely characters, the chance that any one of them never
  // appears is vanishingly small, so a count short of 62 points to a smaller alphabet.
  for (int i = 0; i < 5000; ++i) seen.insert(random());
  EXPECT_EQ(seen.size(), 62u);
}

// The rows show that an empty argument, or one holding a blank, tab or slash, is enclosed in
// quotes. Backslashes are doubled only when they come before a quote, whether that is a literal
// quote or the closing one. For example, a\"b becomes a\\\"b: the one backslash is doubled and the
// quote gets its own escaping backslash.
TEST(InstallerQuoting, NsisArguments) {
  const struct {
    std::string_view arg;
    std::string_view quoted;
  } rows[] = {
      {"--hidden", "--hidden"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"a\tb", "\"a\tb\""},
      {"/x", R"("/x")"},
      {"C:/dir/", R"("C:/dir/")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\b)", R"(a\b)"},                 // backslashes not before a quote stay single
      {R"(a\"b)", R"(a\\\"b)"},             // one backslash before a quote: doubled, plus escape
      {R"(a\\"b)", R"(a\\\\\"b)"},
      {R"(dir\)", R"(dir\)"},               // not enclosed: trailing backslash stays
      {R"(a dir\)", R"("a dir\\")"},        // enclosed: doubled before the closing quote
      {R"(a dir\\)", R"("a dir\\\\")"},
      {"\"", R"(\")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arg);
    EXPECT_EQ(quote_nsis_argument(row.arg), row.quoted);
    // A Windows program reading the quoted text gets the argument back exactly.
    EXPECT_EQ(split_windows_command_line(quote_nsis_argument(row.arg)),
              std::vector<std::string>{std::string(row.arg)});
  }
}

// In msiexec property values only blanks and quotes cause enclosing, and each quote is written
// doubled twice over. For example, a"b becomes ""a""""b"": the enclosing quotes become "", and the
// inner quote becomes """". An argument starting with "-" and holding "=" keeps its name and first
// "=" bare and encloses only the value.
TEST(InstallerQuoting, MsiPropertyArguments) {
  const struct {
    std::string_view arg;
    std::string_view quoted;
  } rows[] = {
      {"--hidden", "--hidden"},
      {"", R"("""")"},
      {"a\tb", "a\tb"},                              // only space and quote matter here
      {"/x", "/x"},
      {"a b", R"(""a b"")"},
      {R"(a"b)", R"(""a""""b"")"},
      {R"(")", R"("""""""")"},
      {"-name=a value", R"(-name=""a value"")"},
      {"-name=x=y z", R"(-name=""x=y z"")"},       // split at the first "="
      {R"(-n=say "hi")", R"(-n=""say """"hi"""""")"},
      {"--flag=", "--flag="},                       // no blank, no quote: unchanged
      {"name=a b", R"(""name=a b"")"},              // no leading "-": all enclosed
      {"- a", R"(""- a"")"},                        // "-" but no "="
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arg);
    EXPECT_EQ(quote_msi_argument(row.arg), row.quoted);
  }
}

// The NSIS string starts with a mode flag (/P passive, /S quiet, none for basic UI) followed by
// /UPDATE. When relaunching it continues with /ARGS and the quoted program arguments, with /R
// before them except in basic UI mode. Extra installer arguments follow last, unquoted.
TEST(InstallerCommand, NsisParameterStrings) {
  const struct {
    const char* name;
    InstallSettings settings;
    std::string_view parameters;
  } rows[] = {
      {"no arguments", settings_with({}), "/P /UPDATE /R /ARGS"},
      {"started at login", settings_with({"--hidden"}), "/P /UPDATE /R /ARGS --hidden"},
      {"argument with a blank", settings_with({"--x", "a b"}), R"(/P /UPDATE /R /ARGS --x "a b")"},
      {"quiet", settings_with({}, InstallMode::quiet), "/S /UPDATE /R /ARGS"},
      {"basic UI: no mode, no /R", settings_with({"a"}, InstallMode::basic_ui), "/UPDATE /ARGS a"},
      {"no relaunch", settings_with({"a"}, InstallMode::passive, Relaunch::no), "/P /UPDATE"},
      {"extra installer arguments, unquoted, last",
       settings_with({"a"}, InstallMode::passive, Relaunch::yes, {"/D=C:\\x y"}),
       "/P /UPDATE /R /ARGS a /D=C:\\x y"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // nullptr is passed as the Windows directory; for NSIS the file is the installer path itself
    // either way.
    const auto command = installer_command(row.settings, Kind::nsis, "/tmp/d/V-installer.exe", nullptr);
    EXPECT_EQ(command.file, "/tmp/d/V-installer.exe");
    EXPECT_EQ(command.parameters, row.parameters);
  }
}

// The MSI string is /i with the quoted package path, then a mode switch, /promptrestart and the
// extra installer arguments. AUTOLAUNCHAPP and LAUNCHAPPARGS follow only when relaunching. The
// file run is msiexec.exe, not the package.
TEST(InstallerCommand, MsiParameterStrings) {
  const auto command = installer_command(settings_with({}), Kind::msi, "/tmp/d/V.msi", nullptr);
  EXPECT_EQ(command.file, "msiexec.exe");
  EXPECT_EQ(command.parameters,
            R"(/i "/tmp/d/V.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  // Split as msiexec would see it: the property keeps an empty value.
  EXPECT_EQ(split_windows_command_line(command.parameters),
            (std::vector<std::string>{"/i", "/tmp/d/V.msi", "/passive", "/promptrestart",
                                      "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS="}));

  // When a Windows directory is given, msiexec is named by its full path under System32.
  EXPECT_EQ(installer_command(settings_with({}), Kind::msi, "x.msi", "C:\\Windows").file,
            "C:\\Windows\\System32\\msiexec.exe");
  // Worked case: --hidden stays as it is, a b becomes ""a b"", and -k=v w becomes -k=""v w"". They
  // are joined by blanks inside LAUNCHAPPARGS="...", and the extra TARGETDIR=x comes before the
  // launch properties.
  EXPECT_EQ(msi_parameters(settings_with({"--hidden", "a b", "-k=v w"}, InstallMode::quiet,
                                         Relaunch::yes, {"TARGETDIR=x"}),
                           "x.msi"),
            R"(/i "x.msi" /quiet /promptrestart TARGETDIR=x AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="--hidden ""a b"" -k=""v w""")");
  // Basic UI maps to /qb+, and without relaunch both launch properties are dropped.
  EXPECT_EQ(msi_parameters(settings_with({"a"}, InstallMode::basic_ui, Relaunch::no), "x.msi"),
            R"(/i "x.msi" /qb+ /promptrestart)");
}

// A run installer gets long options as separate argv entries in the same order as the NSIS flags:
// mode, --update, --relaunch and --args only when relaunching (no --relaunch in basic UI), then
// program arguments, then extra installer arguments.
TEST(InstallerCommand, RunInstallerGetsOneArgvEntryPerArgument) {
  using Args = std::vector<std::string>;
  const struct {
    const char* name;
    InstallSettings settings;
    Args arguments;
  } rows[] = {
      {"no arguments", settings_with({}), {"--passive", "--update", "--relaunch", "--args"}},
      {"started at login", settings_with({"--hidden"}),
       {"--passive", "--update", "--relaunch", "--args", "--hidden"}},
      // Nothing is quoted or split: blanks, quotes, backslashes and empty arguments pass as
      // they are, and an argument that looks like an option stays after --args.
      {"arguments as they are", settings_with({"a b", "q\"u\\", "", "--update"}),
       {"--passive", "--update", "--relaunch", "--args", "a b", "q\"u\\", "", "--update"}},
      {"quiet", settings_with({}, InstallMode::quiet), {"--quiet", "--update", "--relaunch", "--args"}},
      {"basic UI: no mode, no --relaunch", settings_with({"a"}, InstallMode::basic_ui),
       {"--update", "--args", "a"}},
      {"no relaunch", settings_with({"a"}, InstallMode::passive, Relaunch::no), {"--passive", "--update"}},
      {"extra installer arguments last", settings_with({"a"}, InstallMode::passive, Relaunch::yes, {"--x y"}),
       {"--passive", "--update", "--relaunch", "--args", "a", "--x y"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto command = installer_command(row.settings, Kind::run, "/tmp/d/Velmora-2.0.3-installer.run", nullptr);
    EXPECT_EQ(command.file, "/tmp/d/Velmora-2.0.3-installer.run");
    // ASSERT before dereferencing, because only the run kind fills arguments.
    ASSERT_TRUE(command.arguments.has_value());
    EXPECT_EQ(*command.arguments, row.arguments);
  }
  // The Windows installers keep their parameter string.
  EXPECT_FALSE(installer_command(settings_with({}), Kind::nsis, "x.exe", nullptr).arguments.has_value());
}

// Outside quotes, blanks and tabs separate words, and quotes group text anywhere in a word.
// Backslashes are literal unless they come before a quote: each pair gives one backslash, and an
// odd one left over makes the quote literal. Inside a group, a doubled quote gives one literal
// quote and ends the group, so in "a"" b" the blank then separates a" from b.
TEST(WindowsCommandLine, SplitsAsWindowsProgramsDo) {
  using Args = std::vector<std::string>;
  const struct {
    std::string_view line;
    Args args;
  } rows[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},                   // quotes group inside a word
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a\b\\c)", {R"(a\b\\c)"}},                // backslashes alone are literal
      {R"(a\"b)", {R"(a"b)"}},                     // 1 backslash + quote: literal quote
      {R"(a\\"b c")", {R"(a\b c)"}},               // 2 backslashes + quote: one, and a group
      {R"(a\\\"b)", {R"(a\"b)"}},                  // 3: one backslash and a literal quote
      {R"("dir\\")", {R"(dir\)"}},
      {R"("a""b")", {R"(a"b)"}},                   // doubled quote inside a group
      {R"("a"" b")", {R"(a")", "b"}},              // ... which also ends the group
      {R"(""")", {R"(")"}},
      {R"("unterminated)", {"unterminated"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(split_windows_command_line(row.line), row.args);
  }
}

}  // namespace
}  // namespace velmora::installer
