// Launch at login on XDG autostart entries, in private directories.
#include "host/posix/xdg_autostart_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace velmora::posix {
namespace {

namespace fs = std::filesystem;
using autostart::Scope;
using testing::ScopedEnv;
using testing::TempDir;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tests run as root, which may write anywhere: this gives the store an ordinary user's
// view, where the machine scope can be read but not changed.
class OrdinaryUser final : public autostart::EntryStore {
 public:
  explicit OrdinaryUser(XdgAutostartStore& store) : m_store(store) {}
  Result<bool> has_entry(Scope scope) override { return m_store.has_entry(scope); }
  Result<bool> is_approved(Scope scope) override { return m_store.is_approved(scope); }
  Result<void> write_entry(Scope scope, std::string_view command_line) override {
    if (scope == Scope::machine) return denied();
    return m_store.write_entry(scope, command_line);
  }
  Result<void> delete_entry(Scope scope) override {
    if (scope == Scope::machine) return denied();
    return m_store.delete_entry(scope);
  }

 private:
  static std::unexpected<Error> denied() {
    return fail(Error{.message = "permission denied", .kind = ErrorKind::access_denied});
  }
  XdgAutostartStore& m_store;
};

class XdgAutostart : public ::testing::Test {
 protected:
  TempDir m_root;
  AutostartDirs m_dirs{.machine = m_root / "etc/xdg/autostart", .user = m_root / "home/autostart"};
  fs::path m_data_dir = m_root / "home/com.velmora.desktop";
  MarkerFile m_marker{m_data_dir};
  XdgAutostartStore m_store{m_dirs};
  OrdinaryUser m_user{m_store};

  fs::path user_entry() const { return m_dirs.user / "com.velmora.desktop.desktop"; }
  fs::path machine_entry() const { return m_dirs.machine / "com.velmora.desktop.desktop"; }

  // The Exec line of a written entry, split back into arguments.
  std::vector<std::string> exec_of(const fs::path& entry) const {
    auto exec = desktop_entry_value(read_text(entry), "Exec");
    if (!exec) return {};
    return autostart::split_exec_command_line(*exec).value_or(std::vector<std::string>{});
  }
};

TEST_F(XdgAutostart, FreshProfileGetsTheUserEntryAndTheMarker) {
  const autostart::LaunchSettings settings{.app_path = "/opt/Velmora App/velmora"};
  EXPECT_EQ(autostart::apply_first_run_default(m_user, settings, &m_marker),
            autostart::FirstRun::enabled);

  const std::string text = read_text(user_entry());
  EXPECT_NE(text.find("\nExec=\"/opt/Velmora App/velmora\" --hidden\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Velmora\n")) << text;
  EXPECT_TRUE(desktop_entry_switched_on(text));
  struct stat info{};
  ASSERT_EQ(::stat(user_entry().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(m_dirs.machine));

  EXPECT_TRUE(fs::is_regular_file(m_data_dir / "autostart-default"));
  EXPECT_EQ(fs::file_size(m_data_dir / "autostart-default"), 0u);
  EXPECT_EQ(autostart::is_enabled(m_user), true);
}

TEST_F(XdgAutostart, MarkerPresentWritesNothing) {
  fs::create_directories(m_data_dir);
  std::ofstream(m_data_dir / "autostart-default");
  EXPECT_EQ(autostart::apply_first_run_default(m_user, {.app_path = "/usr/bin/velmora"}, &m_marker),
            autostart::FirstRun::marker_present);
  EXPECT_FALSE(fs::exists(m_dirs.user));
  EXPECT_FALSE(fs::exists(m_dirs.machine));
  EXPECT_EQ(autostart::is_enabled(m_user), false);
}

TEST_F(XdgAutostart, EntrySwitchedOffByTheDesktopReadsFalseUntilEnabledAgain) {
  struct Row {
    const char* fixture;
    bool switched_on;
  };
  for (const Row& row : {Row{"switched_off_enabled_key.desktop", false},
                         Row{"switched_off_hidden.desktop", false},
                         Row{"switched_on_other_group.desktop", true}}) {
    SCOPED_TRACE(row.fixture);
    fs::create_directories(m_dirs.user);
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "autostart" / row.fixture, user_entry(),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(autostart::is_enabled(m_user), row.switched_on);

    ASSERT_TRUE(autostart::enable(m_user, {.app_path = "/usr/lib/velmora/velmora"}).has_value());
    EXPECT_EQ(autostart::is_enabled(m_user), true);
    EXPECT_TRUE(desktop_entry_switched_on(read_text(user_entry())));
  }
}

// Makes `dir` read-only for this process alone, in a mount namespace of its own: root
// ignores permission bits, so only a read-only mount refuses it the way a system directory
// refuses an ordinary user. Undone on destruction.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const fs::path& dir) : m_dir(dir) {
    m_active = ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (m_active && ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                            nullptr) != 0) {
      ::umount2(dir.c_str(), MNT_DETACH);
      m_active = false;
    }
  }
  ~ReadOnlyMount() {
    if (m_active) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool active() const { return m_active; }

 private:
  fs::path m_dir;
  bool m_active = false;
};

TEST_F(XdgAutostart, MachineEntryThatCannotBeDeletedKeepsTheAnswerTrue) {
  // Written by an earlier run with the rights to do so.
  ASSERT_TRUE(m_store.write_entry(Scope::machine, "\"/usr/bin/velmora\" --hidden").has_value());
  ASSERT_TRUE(m_store.write_entry(Scope::user, "\"/usr/bin/velmora\" --hidden").has_value());
  ReadOnlyMount read_only(m_dirs.machine);
  if (!read_only.active()) GTEST_SKIP() << "no private mount namespace here";

  ASSERT_TRUE(autostart::disable(m_store).has_value());  // the refusal is tolerated
  EXPECT_FALSE(fs::exists(user_entry()));
  EXPECT_TRUE(fs::exists(machine_entry()));
  EXPECT_EQ(autostart::is_enabled(m_store), true);

  // Enabling against the read-only machine scope falls back to the user scope.
  ASSERT_TRUE(autostart::enable(m_store, {.app_path = "/opt/v"}).has_value());
  EXPECT_EQ(exec_of(user_entry()), (std::vector<std::string>{"/opt/v", "--hidden"}));
  EXPECT_EQ(exec_of(machine_entry()), (std::vector<std::string>{"/usr/bin/velmora", "--hidden"}));
}

// The whole first-run default as the program runs it, from the environment, for a user
// who cannot write the system autostart directory.
TEST_F(XdgAutostart, FirstRunDefaultFromTheEnvironment) {
  fs::create_directories(m_dirs.machine);
  ScopedEnv config_home("XDG_CONFIG_HOME", (m_root / "home").c_str());
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", (m_root / "etc/xdg").c_str());
  ReadOnlyMount read_only(m_dirs.machine);
  if (!read_only.active()) GTEST_SKIP() << "no private mount namespace here";

  XdgLaunchAtLoginStore system;
  auto apply_default = [&] {
    auto entries = system.entries();
    auto settings = system.launch_settings();
    auto marker = system.first_run_marker();
    EXPECT_TRUE(entries && settings && marker);
    return autostart::apply_first_run_default(**entries, *settings, marker.get());
  };
  EXPECT_EQ(apply_default(), autostart::FirstRun::enabled);
  EXPECT_EQ(exec_of(user_entry()),
            (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "--hidden"}));
  EXPECT_TRUE(fs::exists(m_data_dir / "autostart-default"));
  EXPECT_EQ(apply_default(), autostart::FirstRun::marker_present);
}

TEST_F(XdgAutostart, PathsWithSpacesQuotesAndEscapesReadBackExactly) {
  for (const std::string path : {"/opt/My Apps/velmora", "/home/o'neil/$HOME/100%/velmora",
                                 "/srv/back\\slash/`tick`/velmora", "/tmp/tab\there/new\nline"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(autostart::enable(m_user, {.app_path = path}).has_value());
    EXPECT_EQ(exec_of(user_entry()), (std::vector<std::string>{path, "--hidden"}));
    // The entry stays one line per key whatever the path holds.
    auto lines = std::ranges::count(read_text(user_entry()), '\n');
    EXPECT_EQ(lines, 6);
  }
  // A backslash is doubled by the Exec quoting and again by the key file's escapes.
  EXPECT_NE(read_text(user_entry()).find("/tmp/tab\\there/new\\nline"), std::string::npos);
  ASSERT_TRUE(autostart::enable(m_user, {.app_path = "/srv/back\\slash"}).has_value());
  EXPECT_NE(read_text(user_entry()).find(R"(Exec="/srv/back\\\\slash" --hidden)"),
            std::string::npos);

  ASSERT_TRUE(autostart::disable(m_user).has_value());
  auto quoted = autostart::enable(m_user, {.app_path = "/opt/say \"hi\"/velmora"});
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().message, autostart::kInvalidPathMessage);
  EXPECT_FALSE(fs::exists(user_entry()));
}

TEST_F(XdgAutostart, ReadErrorsOtherThanNotFoundAreErrors) {
  // Something that is not an entry file sits where the entry belongs.
  fs::create_directories(user_entry());
  EXPECT_FALSE(autostart::is_enabled(m_user).has_value());
  EXPECT_FALSE(autostart::disable(m_user).has_value());
  // A missing directory is "not there", not an error.
  fs::remove_all(m_dirs.user);
  EXPECT_EQ(autostart::is_enabled(m_user), false);
  EXPECT_TRUE(autostart::disable(m_user).has_value());
}

TEST(AutostartDirs, FollowTheXdgVariables) {
  ScopedEnv home("HOME", "/home/ann");
  {
    ScopedEnv config_home("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", "relative:/first/xdg:/second");
    auto dirs = autostart_dirs();
    ASSERT_TRUE(dirs.has_value());
    EXPECT_EQ(dirs->machine, "/first/xdg/autostart");
    EXPECT_EQ(dirs->user, "/cfg/autostart");
  }
  ScopedEnv config_home("XDG_CONFIG_HOME", nullptr);
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", "");
  auto dirs = autostart_dirs();
  ASSERT_TRUE(dirs.has_value());
  EXPECT_EQ(dirs->machine, "/etc/xdg/autostart");
  EXPECT_EQ(dirs->user, "/home/ann/.config/autostart");
}

// A login entry written by 2.0.2 of a per-user install must still start the program after
// updates have pruned 2.0.2.
TEST(LoginProgramPath, APerUserInstallIsNamedThroughCurrent) {
  TempDir root;
  const fs::path lib = root.path() / "lib/velmora";
  for (const char* version : {"2.0.2", "2.0.3"}) fs::create_directories(lib / version / "bin");
  fs::create_directory_symlink("2.0.2", lib / "current");
  fs::create_directories(root.path() / "usr/bin");
  const struct {
    const char* name;
    fs::path executable;
    fs::path expected;
  } rows[] = {
      {"the version in use", lib / "2.0.2/bin/velmora", lib / "current/bin/velmora"},
      {"another version", lib / "2.0.3/bin/velmora", lib / "2.0.3/bin/velmora"},
      {"a system-wide copy", root.path() / "usr/bin/velmora", root.path() / "usr/bin/velmora"},
      {"a build tree", root.path() / "build/velmora", root.path() / "build/velmora"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(login_program_path(row.executable), row.expected);
  }
}

}  // namespace
}  // namespace velmora::posix
