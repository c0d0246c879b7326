// The whole hand-off: verify, write or unpack, clean up, launch, exit. A recording shell
// launch shows the order and the command; the POSIX shell launch is exercised for real,
// ending with a small installer script that runs detached from a signed archive.
#include "updater/install_update.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "core/base64.hpp"
#include "host/posix/installer_files.hpp"
#include "host/posix/shell_execute.hpp"
#include "host/posix/system.hpp"
#include "support/test_zip.hpp"
#include "support/minisign.hpp"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using installer::InstallSettings;
using testing::SignMode;

// Views the string's bytes as unsigned bytes without copying; the string must outlive the span.
std::span<const std::uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Waits for a file another process writes; the process runs on its own.
std::optional<std::string> wait_for_file(const fs::path& path) {
  // 200 polls of 50 ms give the other process about ten seconds.
  for (int i = 0; i < 200; ++i) {
    if (fs::exists(path)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it finish writing
      return testing::read_text(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // nullopt means the file never appeared in that time.
  return std::nullopt;
}

// Records every step of the hand-off in one log, so the order is visible.
class RecordingShell final : public host::ShellExecute {
 public:
  // Keeps a reference to the log, so the log must outlive the shell; the fixture declares log_
  // before shell_ for that reason.
  explicit RecordingShell(std::vector<std::string>& log) : m_log(log) {}
  Result<void> open(const std::string& file, const std::string& parameters) override {
    m_log.push_back("open " + file + " | " + parameters);
    if (failure) return fail(*failure);
    return {};
  }
  // Each argument is bracketed, so an argument with a space stays distinguishable in the log.
  Result<void> start(const std::string& file, const std::vector<std::string>& arguments) override {
    std::string line = "start " + file + " |";
    for (const auto& arg : arguments) line += " [" + arg + "]";
    m_log.push_back(line);
    if (failure) return fail(*failure);
    return {};
  }
  // When set, both open and start log the call first and then return this text as their error.
  std::optional<std::string> failure;

 private:
  std::vector<std::string>& m_log;
};

class InstallUpdateTest : public ::testing::Test {
 protected:
  // Builds the hand-off's dependencies: the recording shell, files rooted in the fixture's
  // temporary directory unless others are passed, and clean-up and exit callbacks that only log.
  // As a result log_ records clean-up, launch and exit in the order they happen. The default
  // target is windows.
  InstallEnvironment environment(installer::Target target = installer::Target::windows,
                                 host::InstallerFiles* files = nullptr) {
    return {.shell = shell_,
            .files = files ? *files : files_,
            .before_exit = [this] { log_.push_back("clean-up"); },
            .exit = [this](int status) { log_.push_back("exit " + std::to_string(status)); },
            .target = target};
  }

  // The version 2.0.3 must match the version in the trusted comment, or install_update refuses the
  // signature.
  InstallSettings settings(std::vector<std::string> program_args = {}) {
    return {.product_name = "Velmora", .version = "2.0.3", .program_args = std::move(program_args)};
  }

  // A request for `bytes` signed by key "a" with `trusted_comment`.
  InstallRequest signed_request(const std::string& bytes, const std::string& trusted_comment,
                                InstallSettings s) {
    // Signed in prehashed mode with the suite's one key, and its public key text goes in the
    // request, so unaltered bytes verify.
    return {.settings = std::move(s),
            .signature_text = base64::encode(key_.sign(bytes, SignMode::prehashed, trusted_comment)),
            .public_key_text = key_.public_key_text()};
  }

  // The only directory made under the temporary parent.
  fs::path made_directory() const {
    // Returning the parent itself when nothing was made keeps the return usable after the
    // expectation above has already failed.
    const auto tree = testing::list_tree(tmp_.path());
    EXPECT_FALSE(tree.empty());
    return tmp_.path() / (tree.empty() ? "" : tree.front());
  }

  // One key for the whole suite, shared by every test.
  static inline const testing::MinisignKey key_;
  // Each test gets a fresh directory; files_ writes under it, so a test can check that nothing was
  // written.
  testing::TempDir tmp_;
  std::vector<std::string> log_;
  RecordingShell shell_{log_};
  // Declared after tmp_, so tmp_ is constructed first and its path is ready here.
  posix::InstallerFiles files_{tmp_.path()};
};

TEST_F(InstallUpdateTest, NsisInstallerIsWrittenThenCleanUpLaunchAndExitInThatOrder) {
  const std::string exe = "MZ" + std::string(5000, '\x01');
  // The trusted comment holds tab-separated fields, and its version must equal the version in
  // settings.
  const auto result = install_update(signed_request(exe, "timestamp:1\tversion:2.0.3", settings({"--hidden"})),
                                     span_of(exe), environment());
  ASSERT_TRUE(result.has_value()) << result.error().message;

  const fs::path dir = made_directory();
  const std::string dir_name = dir.filename().string();
  EXPECT_TRUE(dir_name.starts_with("Velmora-2.0.3-updater-")) << dir_name;
  // The directory name is the prefix plus exactly six more characters.
  EXPECT_EQ(dir_name.size(), std::string("Velmora-2.0.3-updater-").size() + 6);
  const fs::path installer = dir / "Velmora-2.0.3-installer.exe";
  EXPECT_EQ(testing::list_tree(dir), std::vector<std::string>{"Velmora-2.0.3-installer.exe"});
  EXPECT_EQ(testing::read_text(installer), exe);
  // Clean-up runs before the installer is opened and exit 0 comes last; program_args follow /ARGS.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "clean-up", "open " + installer.string() + " | /P /UPDATE /R /ARGS --hidden",
                      "exit 0"}));
}

TEST_F(InstallUpdateTest, LinuxInstallerIsWrittenOwnerOnlyAndStartedWithItsArgumentVector) {
  using installer::Target;
  // Both a binary with an ELF header and a shell script are accepted as Linux installers.
  for (const std::string& bytes : {"\x7f" "ELF" + std::string(300, '\x02'), std::string("#!/bin/sh\nexit 0\n")}) {
    SCOPED_TRACE(bytes.substr(0, 4));
    // Each row gets a fresh directory, since every run leaves a directory and its installer
    // behind.
    testing::TempDir tmp;
    log_.clear();
    posix::InstallerFiles files(tmp.path());
    auto env = environment(Target::linux, &files);
    const auto result = install_update(
        signed_request(bytes, "version:2.0.3", settings({"--hidden", "two words"})), span_of(bytes), env);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    const auto tree = testing::list_tree(tmp.path());
    ASSERT_EQ(tree.size(), 2u) << ::testing::PrintToString(tree);
    // tree[1] is taken as the installer's path relative to tmp, inside the one made directory.
    const fs::path installer = tmp.path() / tree[1];
    EXPECT_EQ(installer.filename(), "Velmora-2.0.3-installer.run");
    // Once masked to the mode bits, the permissions must be exactly rwx for the owner and nothing
    // for group or others.
    EXPECT_EQ(fs::status(installer).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(testing::read_text(installer), bytes);
    // On Linux the arguments go out as a vector, so "two words" stays one argument without
    // quoting.
    EXPECT_EQ(log_, (std::vector<std::string>{
                        "clean-up",
                        "start " + installer.string() + " | [--passive] [--update] [--relaunch] [--args] [--hidden] [two words]",
                        "exit 0"}));
  }
  // A Windows installer, bare or in an archive, is no installer here; nothing is started.
  log_.clear();
  const std::string exe = "MZ" + std::string(100, 'x');
  const auto bare = install_update(signed_request(exe, "version:2.0.3", settings()), span_of(exe),
                                   environment(Target::linux));
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().message, "invalid updater binary format");
  // The format is checked before anything is written, so tmp_ stays empty.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  const auto zip = testing::make_zip({{"setup.exe", exe}, {"product.msi", "msi"}});
  // launch_installer takes no signature and goes straight to format detection; an archive holding
  // only .exe and .msi files has no binary for Linux.
  const auto archived = launch_installer(settings(), zip, environment(Target::linux));
  ASSERT_FALSE(archived.has_value());
  EXPECT_EQ(archived.error().message, "binary for the current target not found in the archive");
  EXPECT_TRUE(log_.empty());
}

TEST_F(InstallUpdateTest, MsiPackageGoesThroughMsiexec) {
  // These leading bytes are what this test relies on for the package to be detected as an MSI.
  const std::string msi = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "package";
  ASSERT_TRUE(launch_installer(settings(), span_of(msi), environment()).has_value());
  const fs::path package = made_directory() / "Velmora-2.0.3-installer.msi";
  EXPECT_EQ(testing::read_text(package), msi);
  // The package is not opened directly: msiexec.exe gets its quoted path, and LAUNCHAPPARGS is
  // empty because settings() has no program args.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "clean-up",
                      "open msiexec.exe | /i \"" + package.string() +
                          "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"",
                      "exit 0"}));
}

TEST_F(InstallUpdateTest, RefusedUpdatesWriteNothingAndLaunchNothing) {
  const std::string exe = "MZ" + std::string(100, 'x');
  // Both requests sign exe. The first is spoiled by changing the bytes in the row below, the
  // second by the version in its trusted comment.
  const auto request = signed_request(exe, "version:2.0.3", settings());
  InstallRequest other_version = signed_request(exe, "version:2.0.4", settings());
  const struct {
    const char* name;
    InstallRequest request;
    std::string bytes;
    std::string error;
  } rows[] = {
      {"tampered installer", request, exe + "!", "The signature verification failed"},
      {"signed for another version", other_version, exe,
       "The update was signed for version 2.0.4 but the update endpoint announced version 2.0.3. "
       "The endpoint response may have been tampered with to force installing a different release."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = install_update(row.request, span_of(row.bytes), environment());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, row.error);
  }
  // A single character, a shebang line alone and empty input are all rejected on the default
  // windows target.
  for (const std::string& bytes : {std::string("M"), std::string("#!/bin/sh\n"), std::string()}) {
    SCOPED_TRACE(bytes);
    const auto result = launch_installer(settings(), span_of(bytes), environment());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "invalid updater binary format");
  }
  // No refusal wrote a file or reached clean-up, launch or exit.
  EXPECT_TRUE(fs::is_empty(tmp_.path()));
  EXPECT_TRUE(log_.empty());
}

TEST_F(InstallUpdateTest, ArchiveWithoutInstallerStopsBeforeCleanUp) {
  const auto zip = testing::make_zip({{"readme.txt", "no installer here"}});
  const auto result = launch_installer(settings(), zip, environment());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "binary for the current target not found in the archive");
  // Neither clean-up nor exit is called, so the program keeps running when no installer is found.
  EXPECT_TRUE(log_.empty());
}

TEST_F(InstallUpdateTest, FailedLaunchIsReturnedAfterCleanUpAndTheProgramGoesOn) {
  shell_.failure = "a sharing violation occurred";
  // The two characters are enough for the windows target to accept the bytes as an installer; the
  // temporary string lives until the call returns.
  const auto result = launch_installer(settings(), span_of("MZ"), environment());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "a sharing violation occurred");
  // Clean-up has already run when the launch fails, but exit has not; the error goes back to the
  // caller.
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0], "clean-up");
  EXPECT_TRUE(log_[1].starts_with("open "));
}

// --- the POSIX shell launch, for real ------------------------------------------------------

fs::path write_script(const fs::path& path, const std::string& body, fs::perms perms) {
  std::ofstream(path, std::ios::binary) << body;
  // Permissions are set after writing, so a mode without write permission can still be given.
  fs::permissions(path, perms);
  return path;
}

TEST(SpawnShellExecute, SpawnFailuresCarryTheirMessages) {
  testing::TempDir tmp;
  const auto owner_rwx = fs::perms::owner_all;
  // Readable and writable by the owner, but not executable.
  const fs::path not_executable = write_script(tmp.path() / "plain", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::owner_write);
  // Executable, but its few bytes make neither a script nor a program this system can run.
  const fs::path garbage = write_script(tmp.path() / "garbage.exe", "MZ\x90\0not a program", owner_rwx);
  const fs::path busy = write_script(tmp.path() / "busy", "#!/bin/sh\nexit 0\n", owner_rwx);
  const struct {
    const char* name;
    std::string file;
    std::string message;
  } rows[] = {
      {"missing file", (tmp.path() / "missing.exe").string(), std::strerror(ENOENT)},
      {"missing folder on the way", (tmp.path() / "nodir/x.exe").string(), std::strerror(ENOENT)},
      {"missing program looked up in PATH", "velmora-no-such-program.exe", std::strerror(ENOENT)},
      {"not executable", not_executable.string(), std::strerror(EACCES)},
      {"a directory", tmp.path().string(), std::strerror(EACCES)},
      {"not a program for this system", garbage.string(), std::strerror(ENOEXEC)},
  };
  posix::SpawnShellExecute shell;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The parameters play no part here: every row fails before any program runs.
    const auto result = shell.open(row.file, "/P /UPDATE");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, row.message);
  }
  // A file still open for writing cannot be started: the sharing violation of the table.
  const int writer = ::open(busy.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The writer is still open during the call, so exec fails with ETXTBSY, which maps to the
  // sharing violation message.
  const auto result = shell.open(busy.string(), "");
  ::close(writer);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "a sharing violation occurred");

  // Some errno values map to fixed messages of their own instead of strerror text.
  EXPECT_EQ(posix::spawn_failure_message(EAGAIN), "the system is out of memory or resources");
  EXPECT_EQ(posix::spawn_failure_message(ELIBBAD), "the specified DLL was not found");
}

// An installer script that records what it was given and how it was started.
constexpr std::string_view kRecordingInstaller =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/ran.txt\"\n"
    "{\n"
    "  for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n"
    "  printf 'session-leader=%s\\n' \"$(awk '{print ($6 == $1) ? \"yes\" : \"no\"}' /proc/$$/stat)\"\n"
    "  printf 'stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
    "  if [ -e \"$CLEANUP_MARK\" ]; then echo clean-up-before=yes; else echo clean-up-before=no; fi\n"
    "} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

TEST(SpawnShellExecute, StartsADetachedProgramWithArgumentsSplitTheWindowsWay) {
  testing::TempDir tmp;
  const fs::path script = write_script(tmp.path() / "setup.exe", std::string(kRecordingInstaller),
                                       fs::perms::owner_all);
  posix::SpawnShellExecute shell;
  // The parameters are split like a Windows command line. Quotes group "a b", a backslash before a
  // quote keeps the quote in c"d, a doubled backslash before a closing quote leaves one in e\, and
  // "" gives an empty argument.
  ASSERT_TRUE(shell.open(script.string(), R"(/P "a b" c\"d "e\\" "")").has_value());
  const auto ran = wait_for_file(tmp.path() / "ran.txt");
  ASSERT_TRUE(ran.has_value()) << "the program did not run";
  // Session leader and a /dev/null stdin show that the child is detached from the test's session
  // and input; CLEANUP_MARK is unset here, so clean-up-before is no.
  EXPECT_EQ(*ran, "[/P]\n[a b]\n[c\"d]\n[e\\]\n[]\nsession-leader=yes\nstdin=/dev/null\n"
                  "clean-up-before=no\n");
}

// The mark an installer leaves for the version it starts again after a failed update: taken
// once, and gone from what the program starts afterwards (the next installer, say).
TEST(SpawnShellExecute, ATakenEnvironmentVariableIsNotPassedOn) {
  testing::TempDir tmp;
  // The variable is set only for the test's scope.
  testing::ScopedEnv mark{"VELMORA_UPDATE_FAILED", "2.0.3"};
  EXPECT_EQ(posix::take_environment_variable("VELMORA_UPDATE_FAILED"), "2.0.3");
  // Taking the variable removes it from this process's environment, so a second take finds
  // nothing.
  EXPECT_EQ(posix::take_environment_variable("VELMORA_UPDATE_FAILED"), std::nullopt);
  const fs::path script =
      write_script(tmp.path() / "show.run",
                   "#!/bin/sh\necho \"${VELMORA_UPDATE_FAILED-unset}\" > \"$(dirname \"$0\")/out.tmp\" && "
                   "mv \"$(dirname \"$0\")/out.tmp\" \"$(dirname \"$0\")/seen.txt\"\n",
                   fs::perms::owner_all);
  posix::SpawnShellExecute shell;
  // The started script writes "unset" only when the variable is absent from its environment.
  ASSERT_TRUE(shell.start(script.string(), {}).has_value());
  EXPECT_EQ(wait_for_file(tmp.path() / "seen.txt"), "unset\n");
}

TEST(InstallUpdateEndToEnd, SignedArchiveRunsItsInstallerWithOurArguments) {
  testing::TempDir tmp;
  const testing::MinisignKey key;

  // The archive holds a Windows executable and a .run script; the .run, unpacked into bin/, is the
  // one that runs.
  const auto archive = testing::make_zip({
      {"README.txt", "Velmora 2.0.3"},
      {"bin/", ""},
      {"bin/setup.exe", "MZ not for this system"},
      {"bin/Velmora.run", std::string(kRecordingInstaller)},
  });

  // Arguments with a space, a quote and a trailing slash must all come through unchanged.
  const InstallRequest request = {
      .settings = {.product_name = "Velmora",
                   .version = "2.0.3",
                   .program_args = {"--hidden", "two words", "q\"uote", "C:/dir/"}},
      .signature_text = base64::encode(key.sign(std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()),
                                                SignMode::prehashed, "timestamp:1\tversion:2.0.3")),
      .public_key_text = key.public_key_text()};

  // The host's clean-up leaves a mark that the installer looks for.
  const fs::path mark = tmp.path() / "cleaned-up";
  ::setenv("CLEANUP_MARK", mark.c_str(), 1);
  posix::SpawnShellExecute shell;
  posix::InstallerFiles files(tmp.path());
  std::optional<int> exit_status;
  const auto result = install_update(request, archive,
                                     {.shell = shell,
                                      .files = files,
                                      .before_exit = [&] { std::ofstream(mark) << "done"; },
                                      .exit = [&](int status) { exit_status = status; }});
  ::unsetenv("CLEANUP_MARK");
  ASSERT_TRUE(result.has_value()) << result.error().message;
  // exit is handed 0 but only records it, so the test process goes on.
  EXPECT_EQ(exit_status, 0);

  fs::path dir;
  // The made directory is found by scanning, since its suffix cannot be predicted.
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    if (entry.is_directory()) dir = entry.path();
  }
  ASSERT_TRUE(dir.filename().string().starts_with("Velmora-2.0.3-updater-"));
  const auto ran = wait_for_file(dir / "bin/ran.txt");
  ASSERT_TRUE(ran.has_value()) << "the installer did not run";
  EXPECT_EQ(*ran, "[--passive]\n[--update]\n[--relaunch]\n[--args]\n[--hidden]\n[two words]\n[q\"uote]\n"
                  "[C:/dir/]\nsession-leader=yes\nstdin=/dev/null\nclean-up-before=yes\n");
  // The whole archive is unpacked, not just the installer.
  EXPECT_EQ(testing::read_text(dir / "README.txt"), "Velmora 2.0.3");
}

// Mounts a small file system of its own over `dir` in a mount namespace of this process
// only (a user namespace too when not root). False when the system allows neither.
bool mount_small_file_system(const fs::path& dir, std::string* why) {
  // The ids are read before unshare, because inside a fresh user namespace they read as unmapped.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // Root can make a mount namespace alone; anyone else needs a user namespace with it.
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      *why = std::string("unshare: ") + std::strerror(errno);
      return false;
    }
    // setgroups must be denied before an unprivileged process may write its gid_map; the maps make
    // the current user root inside the namespace, one id each.
    testing::write_bytes("/proc/self/setgroups", "deny");
    testing::write_bytes("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    testing::write_bytes("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Propagation is made private first, so the tmpfs stays out of other namespaces; the 256 KiB
  // tmpfs then hides the directory's content for this process only.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("velmora-test", dir.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) {
    *why = std::string("mount: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The temporary directory fills up while the installer is written: nothing starts, and
// nothing of it is left, least of all a part that could be taken for a whole installer.
TEST_F(InstallUpdateTest, FullTemporaryDirectoryStartsNothingAndLeavesNothing) {
  std::string why;
  if (!mount_small_file_system(tmp_.path(), &why)) GTEST_SKIP() << "no private mount here: " << why;
  // A script of over 1 MiB cannot fit in 256 KiB, so writing it fails partway.
  const std::string script = "#!/bin/sh\n" + std::string(1 << 20, '#') + "\nexit 0\n";
  struct Row {
    const char* name;
    std::string bytes;
  };
  // The repeated characters compress into a small archive, but unpacking the executable script
  // fills the tmpfs just the same.
  const auto zip = testing::make_zip({{.name = "Velmora.run", .content = script, .unix_mode = 0100755}});
  const Row rows[] = {
      {"installer", script},
      {"archive", std::string(zip.begin(), zip.end())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    const auto result = launch_installer(settings(), span_of(row.bytes), environment(installer::Target::linux));
    ASSERT_FALSE(result.has_value());
    // The failure comes before clean-up, so the log stays empty; log_.front() is only read when
    // that check fails and the log holds something.
    EXPECT_TRUE(log_.empty()) << log_.front();
    // Not even a partial file or an empty directory remains.
    EXPECT_EQ(testing::list_tree(tmp_.path()), std::vector<std::string>{});
  }
  // Room again: the next update is written and started.
  const std::string small = "#!/bin/sh\nexit 0\n";
  // A small script fits once the failed writes have been removed, which shows that their space was
  // freed.
  ASSERT_TRUE(launch_installer(settings(), span_of(small), environment(installer::Target::linux)).has_value());
  // Clean-up, start and exit.
  EXPECT_EQ(log_.size(), 3u);
  ::umount2(tmp_.path().c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace velmora::updater
