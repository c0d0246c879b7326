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

// The file is read in binary so newline counts and escapes are compared byte for byte.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class XdgAutostart : public ::testing::Test {
 protected:
  TempDir m_root;
  // Declared after m_root, so it is initialised from it; the store below is declared after these
  // dirs for the same reason. Every path lives under a fresh temporary root.
  AutostartDirs m_dirs{.machine = m_root / "etc/xdg/autostart", .user = m_root / "home/autostart"};
  fs::path m_data_dir = m_root / "home/com.velmora.desktop";
  // The tests expect the marker to be the file "autostart-default" inside this data directory.
  MarkerFile m_marker{m_data_dir};
  XdgAutostartStore m_store{m_dirs};

  // Both scopes use the same file name, so a user entry stands in for the system entry of that
  // name.
  fs::path user_entry() const { return m_dirs.user / "com.velmora.desktop.desktop"; }
  fs::path machine_entry() const { return m_dirs.machine / "com.velmora.desktop.desktop"; }

  // The Exec line of a written entry, split back into arguments.
  std::vector<std::string> exec_of(const fs::path& entry) const {
    // A missing Exec key or an unsplittable line yields an empty list, so comparisons fail rather
    // than dereference nothing.
    auto exec = desktop_entry_value(read_text(entry), "Exec");
    if (!exec) return {};
    return autostart::split_exec_command_line(*exec).value_or(std::vector<std::string>{});
  }
};

// With no marker and no entries the default writes only the user entry, never the system folder,
// then leaves an empty marker.
TEST_F(XdgAutostart, FreshProfileGetsTheUserEntryAndTheMarker) {
  const autostart::LaunchSettings settings{.app_path = "/opt/Velmora App/velmora"};
  EXPECT_EQ(autostart::apply_first_run_default(m_store, settings, &m_marker),
            autostart::FirstRun::enabled);

  const std::string text = read_text(user_entry());
  EXPECT_NE(text.find("\nExec=\"/opt/Velmora App/velmora\" --hidden\n"), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Velmora\n")) << text;
  EXPECT_TRUE(desktop_entry_switched_on(text));
  struct stat info{};
  ASSERT_EQ(::stat(user_entry().c_str(), &info), 0);
  // Only the permission bits are compared: owner read/write, everyone else read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  EXPECT_FALSE(fs::exists(m_dirs.machine));

  EXPECT_TRUE(fs::is_regular_file(m_data_dir / "autostart-default"));
  EXPECT_EQ(fs::file_size(m_data_dir / "autostart-default"), 0u);
  EXPECT_EQ(autostart::is_enabled(m_store), true);
}

// A marker left by an earlier run stops the default before any directory is created.
TEST_F(XdgAutostart, MarkerPresentWritesNothing) {
  fs::create_directories(m_data_dir);
  std::ofstream(m_data_dir / "autostart-default");
  EXPECT_EQ(autostart::apply_first_run_default(m_store, {.app_path = "/usr/bin/velmora"}, &m_marker),
            autostart::FirstRun::marker_present);
  EXPECT_FALSE(fs::exists(m_dirs.user));
  EXPECT_FALSE(fs::exists(m_dirs.machine));
  EXPECT_EQ(autostart::is_enabled(m_store), false);
}

TEST_F(XdgAutostart, EntrySwitchedOffByTheDesktopReadsFalseUntilEnabledAgain) {
  struct Row {
    const char* fixture;
    bool switched_on;
  };
  // Each fixture is copied over the user entry with its expected reading; enable must then rewrite
  // it so it reads on.
  for (const Row& row : {Row{"switched_off_enabled_key.desktop", false},
                         Row{"switched_off_hidden.desktop", false},
                         Row{"switched_on_other_group.desktop", true}}) {
    SCOPED_TRACE(row.fixture);
    fs::create_directories(m_dirs.user);
    fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "autostart" / row.fixture, user_entry(),
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(autostart::is_enabled(m_store), row.switched_on);

    ASSERT_TRUE(autostart::enable(m_store, {.app_path = "/usr/lib/velmora/velmora"}).has_value());
    EXPECT_EQ(autostart::is_enabled(m_store), true);
    EXPECT_TRUE(desktop_entry_switched_on(read_text(user_entry())));
  }
}

// The program changes the user's entry alone. A system entry (a package's) is read, never
// written or removed, although these tests run as root and could: the user's entry of the
// same name switches it off for this user, and takes its place when switched on.
enum class Entry { none, on, off };
enum class Change { enable, disable };

// For "system on, disable" a user entry must be written as off, while for "system off, disable"
// the user entry is simply removed, since the system entry no longer starts the program.
TEST_F(XdgAutostart, OnlyTheUsersEntryIsWrittenWhateverTheSystemEntrySays) {
  struct Row {
    const char* name;
    Entry system, user;
    Change change;
    bool succeeds;
    Entry user_after;
    bool enabled_after;
  };
  const Row rows[] = {
      {"no entries, enable", Entry::none, Entry::none, Change::enable, true, Entry::on, true},
      {"user off, enable", Entry::none, Entry::off, Change::enable, true, Entry::on, true},
      {"system on, enable", Entry::on, Entry::none, Change::enable, true, Entry::on, true},
      {"system on, user off, enable", Entry::on, Entry::off, Change::enable, true, Entry::on, true},
      // The user's entry stands in for the system's at sign-in, switch and all.
      {"system off, enable", Entry::off, Entry::none, Change::enable, true, Entry::on, true},
      {"system off, user on, enable", Entry::off, Entry::on, Change::enable, true, Entry::on, true},
      {"no entries, disable", Entry::none, Entry::none, Change::disable, true, Entry::none, false},
      {"user on, disable", Entry::none, Entry::on, Change::disable, true, Entry::none, false},
      {"user off, disable", Entry::none, Entry::off, Change::disable, true, Entry::none, false},
      // Removing the user's entry would leave the system's on: it is switched off instead.
      {"system on, disable", Entry::on, Entry::none, Change::disable, true, Entry::off, false},
      {"system on, user on, disable", Entry::on, Entry::on, Change::disable, true, Entry::off, false},
      {"system on, user off, disable", Entry::on, Entry::off, Change::disable, true, Entry::off, false},
      {"system off, disable", Entry::off, Entry::none, Change::disable, true, Entry::none, false},
      {"system off, user on, disable", Entry::off, Entry::on, Change::disable, true, Entry::none, false},
  };
  const fs::path fixtures = fs::path(VELMORA_FIXTURES_DIR) / "autostart";
  // Any earlier file at `path` is removed first; Entry::none leaves it absent, otherwise the
  // matching fixture is copied in.
  const auto place = [&](Entry entry, const fs::path& path) {
    fs::remove(path);
    if (entry == Entry::none) return;
    fs::create_directories(path.parent_path());
    fs::copy_file(fixtures / (entry == Entry::on ? "switched_on_other_group.desktop" : "switched_off_hidden.desktop"),
                  path);
  };
  // Maps an entry file back to none, on or off for comparison with the row.
  const auto state = [&](const fs::path& path) {
    if (!fs::exists(path)) return Entry::none;
    return desktop_entry_switched_on(read_text(path)) ? Entry::on : Entry::off;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The whole system config root is removed per row, so a left-over folder cannot hide a write
    // by the row under test.
    fs::remove_all(m_dirs.machine.parent_path());
    place(row.system, machine_entry());
    place(row.user, user_entry());
    // Snapshot taken so any change to the system entry, not just its removal, is caught.
    const std::string system_before = row.system == Entry::none ? "" : read_text(machine_entry());

    const auto result = row.change == Change::enable ? autostart::enable(m_store, {.app_path = "/opt/v"})
                                                     : autostart::disable(m_store);
    EXPECT_EQ(result.has_value(), row.succeeds) << (result ? "" : result.error().message);
    EXPECT_EQ(state(user_entry()), row.user_after);
    EXPECT_EQ(autostart::is_enabled(m_store), row.enabled_after);
    // Without a system entry even the system folder must not appear.
    if (row.system == Entry::none) {
      EXPECT_FALSE(fs::exists(m_dirs.machine.parent_path())) << "the system folder was written";
    } else {
      EXPECT_EQ(read_text(machine_entry()), system_before) << "the system entry was changed";
    }
    if (row.user_after == Entry::on) {
      EXPECT_EQ(exec_of(user_entry()), (std::vector<std::string>{"/opt/v", "--hidden"}));
    }
  }
}

// Makes `dir` read-only for this process alone, in a mount namespace of its own: root
// ignores permission bits, so only a read-only mount refuses it. Undone on destruction.
class ReadOnlyMount {
 public:
  // unshare gives this process its own mount table; making "/" private keeps the mounts below from
  // reaching the host; the directory is bound onto itself and the bind is then remounted
  // read-only. Any step that fails leaves m_active false, and a bind that could not be made
  // read-only is detached first.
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
    // MNT_DETACH unmounts lazily, even while something still uses the directory.
    if (m_active) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool active() const { return m_active; }

 private:
  fs::path m_dir;
  bool m_active = false;
};

// A system entry the user cannot switch off (the user's configuration folder refuses the
// override): the setting stays on, and disable says so.
TEST_F(XdgAutostart, DisableThatLeavesASystemEntryOnFails) {
  // The system entry is on and the user's config folder will be read-only, so the user autostart
  // folder cannot be created to hold an override.
  fs::create_directories(m_dirs.machine);
  fs::copy_file(fs::path(VELMORA_FIXTURES_DIR) / "autostart/switched_on_other_group.desktop", machine_entry());
  fs::create_directories(m_dirs.user.parent_path());
  ReadOnlyMount read_only(m_dirs.user.parent_path());
  // Mount namespaces need privilege; where unavailable the test is skipped rather than failed.
  if (!read_only.active()) GTEST_SKIP() << "no private mount namespace here";

  const auto result = autostart::disable(m_store);
  ASSERT_FALSE(result.has_value());
  // The failure must say access_denied, and the setting must still read on with the system entry
  // in place.
  EXPECT_EQ(result.error().kind, ErrorKind::access_denied) << result.error().message;
  EXPECT_EQ(autostart::is_enabled(m_store), true);
  EXPECT_TRUE(fs::exists(machine_entry()));
}

// The whole first-run default as the program runs it, from the environment, with a system
// autostart folder it could write.
TEST_F(XdgAutostart, FirstRunDefaultFromTheEnvironment) {
  // The system folder exists and is writable here, yet the test requires it to stay empty.
  fs::create_directories(m_dirs.machine);
  // These make the store's own directory lookup land on the fixture's user and system folders, and
  // the test expects the data directory (and so the marker) under this same config home.
  ScopedEnv config_home("XDG_CONFIG_HOME", (m_root / "home").c_str());
  ScopedEnv config_dirs("XDG_CONFIG_DIRS", (m_root / "etc/xdg").c_str());

  XdgLaunchAtLoginStore system;
  // Each call builds entries, settings and marker anew from the environment, as the program does
  // at start-up.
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
  EXPECT_TRUE(fs::is_empty(m_dirs.machine));
  EXPECT_TRUE(fs::exists(m_data_dir / "autostart-default"));
  // The second run finds the marker from the first and changes nothing.
  EXPECT_EQ(apply_default(), autostart::FirstRun::marker_present);
}

TEST_F(XdgAutostart, PathsWithSpacesQuotesAndEscapesReadBackExactly) {
  // The last path holds a tab and a newline; the two checks after the loop read the entry it left.
  for (const std::string path : {"/opt/My Apps/velmora", "/home/o'neil/$HOME/100%/velmora",
                                 "/srv/back\\slash/`tick`/velmora", "/tmp/tab\there/new\nline"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(autostart::enable(m_store, {.app_path = path}).has_value());
    EXPECT_EQ(exec_of(user_entry()), (std::vector<std::string>{path, "--hidden"}));
    // The entry stays one line per key whatever the path holds.
    auto lines = std::ranges::count(read_text(user_entry()), '\n');
    // Six newline-terminated lines in all; a tab or newline in the path must therefore be escaped
    // rather than written raw.
    EXPECT_EQ(lines, 6);
  }
  // A backslash is doubled by the Exec quoting and again by the key file's escapes.
  EXPECT_NE(read_text(user_entry()).find("/tmp/tab\\there/new\\nline"), std::string::npos);
  // Worked case: one backslash in the path becomes two after Exec quoting and four after key-file
  // escaping.
  ASSERT_TRUE(autostart::enable(m_store, {.app_path = "/srv/back\\slash"}).has_value());
  EXPECT_NE(read_text(user_entry()).find(R"(Exec="/srv/back\\\\slash" --hidden)"),
            std::string::npos);

  // Removing the entry first lets the check below prove that the rejected path wrote nothing.
  ASSERT_TRUE(autostart::disable(m_store).has_value());
  auto quoted = autostart::enable(m_store, {.app_path = "/opt/say \"hi\"/velmora"});
  ASSERT_FALSE(quoted.has_value());
  EXPECT_EQ(quoted.error().message, autostart::kInvalidPathMessage);
  EXPECT_FALSE(fs::exists(user_entry()));
}

TEST_F(XdgAutostart, ReadErrorsOtherThanNotFoundAreErrors) {
  // Something that is not an entry file sits where the entry belongs.
  fs::create_directories(user_entry());
  EXPECT_FALSE(autostart::is_enabled(m_store).has_value());
  EXPECT_FALSE(autostart::disable(m_store).has_value());
  // A missing directory is "not there", not an error.
  fs::remove_all(m_dirs.user);
  EXPECT_EQ(autostart::is_enabled(m_store), false);
  EXPECT_TRUE(autostart::disable(m_store).has_value());
}

// A relative entry in XDG_CONFIG_DIRS is skipped and the first absolute one is used; when
// XDG_CONFIG_HOME has no value and XDG_CONFIG_DIRS is empty, the lookup falls back to
// $HOME/.config and /etc/xdg.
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
  // Layout: lib/velmora/<version>/bin, with "current" a relative symlink to 2.0.2.
  for (const char* version : {"2.0.2", "2.0.3"}) fs::create_directories(lib / version / "bin");
  fs::create_directory_symlink("2.0.2", lib / "current");
  fs::create_directories(root.path() / "usr/bin");
  // Only the executable inside the version that "current" points to is renamed through "current";
  // any other path, in another version or outside lib, is returned as given.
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
