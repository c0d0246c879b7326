// The update flow of the real program against a signed HTTPS feed on 127.0.0.1: an update
// found at start is installed silently (the installer started with our arguments, after the
// single-instance lock and socket are let go), one that arrives during a call waits for the
// call to end and then asks, "Later"/Escape keeps the program running, "Restart now"
// installs, every tampered or misleading release is refused with nothing run and nothing
// left behind, and so is a release whose installer does not fit in the temporary folder.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.hpp"
#include "core/update_endpoint.hpp"
#include "harness/http_server.hpp"
#include "harness/session.hpp"
#include "harness/threads.hpp"
#include "harness/wait.hpp"
#include "support/tls_fixture.hpp"
#include "support/test_zip.hpp"
#include "support/watcher_double.hpp"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TestServer;
using velmora::test::WatcherDouble;

constexpr const char* kPromptTitle = "A new version of Velmora is ready.";
constexpr const char* kInstallerPath = "/files/Velmora.run";

// Records its arguments, whether the program that started it still holds the
// single-instance lock, and whether the hand-over socket is still there.
constexpr const char* kRecordingInstaller = R"(#!/bin/sh
log="$VELMORA_TEST_INSTALLER_LOG"
{
  for a in "$@"; do printf '[%s]\n' "$a"; done
  if flock -n "$XDG_RUNTIME_DIR/com.velmora.desktop-sim" true; then echo lock=free; else echo lock=held; fi
  if [ -e "$XDG_RUNTIME_DIR/com.velmora.desktop-sic" ]; then echo socket=present; else echo socket=gone; fi
} > "$log.tmp" && mv "$log.tmp" "$log"
)";

// Reports a call as soon as the bridge answers, and ends it once the test publishes
// /end-call.
constexpr const char* kCallPage = R"(<!doctype html>
<html><body style="margin: 0; background: #2080ff">
<script>
const beacon = (name) => navigator.sendBeacon('/' + name);
addEventListener('load', async () => {
  await window.velmoraDesktop.setInCall(true);
  beacon('in-call');
  while (!(await fetch('/end-call')).ok) await new Promise((r) => setTimeout(r, 100));
  await window.velmoraDesktop.setInCall(false);
  beacon('call-ended');
});
</script>
</body></html>
)";


// The updater thread sits in a futex wait with a time-out: where its loop waits for the
// next pass. (The other futex waits of a pass have no time-out or last milliseconds.)
bool updater_in_timed_wait(pid_t pid) {
  auto thread = find_thread(pid, "velmora-update");
  return thread && in_timed_futex_wait(*thread);
}

// The updater has finished its first pass and waits for the next one: the timed wait,
// holding for a while so that a short wait inside the pass does not count.
bool updater_settled(pid_t pid) {
  return wait_until(90s, [&] {
    for (int i = 0; i < 15; ++i) {
      if (!updater_in_timed_wait(pid)) return false;
      std::this_thread::sleep_for(100ms);
    }
    return true;
  });
}

class UpdateEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before any thread exists: the mount namespace must be the whole process's.
    s_dir = velmora::testing::make_temp_dir("velmora-e2e-update");
    s_pki = velmora::testing::make_test_pki(s_dir);
    s_sandbox_error = velmora::testing::trust_test_ca(s_pki.ca_cert);
    velmora::testing::run_command("minisign -G -W -f -p '" + (s_dir / "other.pub").string() + "' -s '" +
                                  (s_dir / "other.sec").string() + "' 2>&1");
  }
  static void TearDownTestSuite() { fs::remove_all(s_dir); }

  void SetUp() override {
    ASSERT_EQ(s_sandbox_error, "");
    m_root = s_dir / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(m_root / "feed");
    fs::create_directories(m_root / "files");
    m_feed = std::make_unique<TestServer>(m_root, s_pki.server_cert, s_pki.server_key, VELMORA_E2E_UPDATE_PORT);
    app.page("/", "<!doctype html><title>app</title>");
  }

  fs::path put(const std::string& relative, std::string_view bytes) {
    const fs::path path = m_root / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The signature text a manifest carries for `file`, signed with `key` (the program's own
  // by default) under `trusted_comment`.
  std::string sign(const fs::path& file, const std::string& trusted_comment,
                   const fs::path& key = VELMORA_E2E_UPDATE_KEY) {
    const fs::path signature = file.string() + ".minisig";
    velmora::testing::run_command("minisign -S -s '" + key.string() + "' -m '" + file.string() + "' -x '" +
                                  signature.string() + "' -t '" + trusted_comment + "' 2>&1");
    return base64::encode(read_file(signature));
  }

  static std::string manifest(const std::string& version, const std::string& signature,
                              const std::string& path = kInstallerPath) {
    const std::string key = "linux-" + update::this_build_platform("run").arch + "-run";
    return R"({"version": ")" + version + R"(", "notes": "fixes", "platforms": {")" + key +
           R"(": {"url": "https://127.0.0.1:)" + std::to_string(VELMORA_E2E_UPDATE_PORT) + path +
           R"(", "signature": ")" + signature + R"("}}})";
  }

  // Publishes the recording installer as version 2.0.3, signed for that version.
  void publish_release() {
    const fs::path installer = put(std::string("files/Velmora.run"), kRecordingInstaller);
    put("feed/latest.json", manifest("2.0.3", sign(installer, "timestamp:1\tversion:2.0.3")));
  }

  fs::path installer_log() const { return session.root() / "installer-ran.txt"; }

  Process& start(std::vector<std::string> args = {}) {
    return session.launch(VELMORA_E2E_UPDATE_PROGRAM, std::move(args),
                          {"VELMORA_TEST_INSTALLER_LOG=" + installer_log().string()});
  }

  std::optional<std::string> installer_ran() {
    if (!wait_until(60s, [&] { return fs::exists(installer_log()); })) return std::nullopt;
    return read_file(installer_log());
  }

  // Whether the feed was asked for `path`, counting from its request number `since`.
  bool feed_asked_for(const std::string& path, std::size_t since = 0) {
    return wait_until(60s, [&] {
      const auto requests = m_feed->requests();
      for (std::size_t i = since; i < requests.size(); ++i) {
        if (requests[i].value("path", "") == path) return true;
      }
      return false;
    });
  }

  std::vector<WindowInfo> prompts(Process& program) {
    return session.display().client_windows(program.pid(), kPromptTitle);
  }

  // The names in `dir`, recursively, relative to it.
  static std::vector<std::string> entries_of(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      names.push_back(entry.path().lexically_relative(dir));
    }
    return names;
  }

  // Files that could be run, left in a session's temporary directory.
  static std::vector<std::string> executables_left(const Session& in) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(in.root() / "tmp", ec)) {
      if (entry.is_regular_file() && (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
        found.push_back(entry.path().string());
      }
    }
    return found;
  }

  static inline fs::path s_dir;
  static inline velmora::testing::TestPki s_pki;
  static inline std::string s_sandbox_error;

  PortLock app_port{VELMORA_E2E_PORT};  // held around the feed's port too
  HttpServer app{VELMORA_E2E_PORT};
  Session session;
  fs::path m_root;
  std::unique_ptr<TestServer> m_feed;
};

TEST_F(UpdateEndToEnd, AnUpdateFoundAtStartIsInstalledSilentlyWithTheProgramsArguments) {
  publish_release();
  for (const auto& [args, expected_args] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{}, "[--passive]\n[--update]\n[--relaunch]\n[--args]\n"},
           {{"--hidden"}, "[--passive]\n[--update]\n[--relaunch]\n[--args]\n[--hidden]\n"},
       }) {
    SCOPED_TRACE(args.empty() ? "no arguments" : args.front());
    fs::remove(installer_log());
    Process& program = start(args);
    EXPECT_EQ(program.wait_exit(90s), 0) << program.stderr_text();
    const auto ran = installer_ran();
    ASSERT_TRUE(ran) << "the installer did not run; the program said: " << program.stderr_text();
    // Lock and socket were let go before the installer started, so the copy it starts
    // again is the first copy at once.
    EXPECT_EQ(*ran, expected_args + "lock=free\nsocket=gone\n");
    // prepare_for_exit saved the window state first.
    EXPECT_TRUE(fs::exists(session.config_home() / "com.velmora.desktop" / ".window-state.json"));
  }
}

class PromptEndToEnd : public UpdateEndToEnd {
 protected:
  // The page reports a call; the installer is downloaded during it; the page ends the call:
  // the prompt comes up, and nothing was installed meanwhile.
  Process& start_with_a_call() {
    app.page("/", kCallPage);
    publish_release();
    put("files/Velmora.run.hold", "");  // the download waits until the call has begun
    return start();
  }

  // The update downloaded during the call waits: no prompt, nothing installed.
  bool pending_during_a_call(Process& program) {
    if (!app.wait_for_path("/in-call", 60s)) {
      ADD_FAILURE() << "the page never reported its call: " << program.stderr_text();
      return false;
    }
    EXPECT_TRUE(feed_asked_for(kInstallerPath));
    fs::remove(m_root / "files/Velmora.run.hold");
    EXPECT_TRUE(wait_until(60s, [&] { return fs::exists(m_root / "files/Velmora.run.sent"); }));
    EXPECT_TRUE(updater_settled(program.pid())) << "the updater never went back to its wait";
    EXPECT_TRUE(prompts(program).empty()) << "no prompt during a call";
    EXPECT_FALSE(fs::exists(installer_log())) << "nothing installed during a call";
    return true;
  }

  std::optional<WindowInfo> prompt_after_a_call(Process& program) {
    if (!pending_during_a_call(program)) return std::nullopt;
    app.page("/end-call", "ended");
    std::optional<WindowInfo> shown;
    wait_until(60s, [&] {
      auto found = prompts(program);
      if (!found.empty() && found.front().viewable) shown = found.front();
      return shown.has_value();
    });
    if (!shown) ADD_FAILURE() << "no prompt after the call ended: " << program.stderr_text();
    return shown;
  }

  void press(const WindowInfo& prompt, const std::string& key) {
    const std::string id = std::to_string(prompt.id);
    EXPECT_EQ(session.display().xdotool({"windowactivate", "--sync", id}), 0);
    EXPECT_EQ(session.display().xdotool({"key", "--clearmodifiers", key}), 0);
  }
};

TEST_F(PromptEndToEnd, AnUpdateDuringACallAsksWhenTheCallEndsAndEscapeKeepsTheProgramRunning) {
  Process& program = start_with_a_call();
  auto prompt = prompt_after_a_call(program);
  ASSERT_TRUE(prompt);
  press(*prompt, "Escape");
  EXPECT_TRUE(wait_until(30s, [&] { return prompts(program).empty(); })) << "the prompt did not close";
  // "Later": the program goes on, nothing is installed, and the prompt stays away.
  EXPECT_TRUE(updater_settled(program.pid()));
  EXPECT_TRUE(program.running());
  EXPECT_FALSE(fs::exists(installer_log()));
  EXPECT_TRUE(prompts(program).empty());
}

TEST_F(PromptEndToEnd, RestartNowInstalls) {
  Process& program = start_with_a_call();
  auto prompt = prompt_after_a_call(program);
  ASSERT_TRUE(prompt);
  press(*prompt, "Return");  // "Restart now" is the default button
  EXPECT_EQ(program.wait_exit(60s), 0) << program.stderr_text();
  const auto ran = installer_ran();
  ASSERT_TRUE(ran) << "the installer did not run";
  EXPECT_EQ(*ran, "[--passive]\n[--update]\n[--relaunch]\n[--args]\nlock=free\nsocket=gone\n");
}

// Each refused release: nothing is run, nothing executable is left, the program goes on.
// Quit from the tray's menu installs the update that waits, even during a call: the prompt
// is held back then, but the user has chosen to leave.
TEST_F(PromptEndToEnd, TrayQuitInstallsTheWaitingUpdate) {
  WatcherDouble watcher(session.bus_address());
  watcher.start();
  Process& program = start_with_a_call();
  ASSERT_TRUE(pending_during_a_call(program));
  ASSERT_TRUE(watcher.wait(60s, [&] { return !watcher.registrations().empty(); })) << "no tray item";
  const std::string item = watcher.registrations().back();
  const auto menu = watcher.menu_items(item);
  ASSERT_FALSE(menu.empty());
  ASSERT_EQ(menu.back().label, "_Quit");
  ASSERT_TRUE(watcher.click_menu_item(item, menu.back().id));
  EXPECT_EQ(program.wait_exit(60s), 0) << program.stderr_text();
  const auto ran = installer_ran();
  ASSERT_TRUE(ran) << "the installer did not run";
  EXPECT_EQ(*ran, "[--passive]\n[--update]\n[--relaunch]\n[--args]\nlock=free\nsocket=gone\n");
  EXPECT_TRUE(fs::exists(session.config_home() / "com.velmora.desktop" / ".window-state.json"));
}

TEST_F(UpdateEndToEnd, RefusesEveryTamperedOrMisleadingRelease) {
  const fs::path other_key = s_dir / "other.sec";
  TestServer plain(m_root);  // plain HTTP, for the redirect
  const std::string good_comment = "timestamp:1\tversion:2.0.3";
  struct Row {
    const char* name;
    std::function<void()> publish;
    const char* last_request;  // the feed's last request of the cycle
  };
  const std::vector<Row> rows = {
      {"tampered installer",
       [&] {
         const fs::path installer = put("files/Velmora.run", kRecordingInstaller);
         const std::string signature = sign(installer, good_comment);
         put("files/Velmora.run", std::string(kRecordingInstaller) + "# changed after signing\n");
         put("feed/latest.json", manifest("2.0.3", signature));
       },
       kInstallerPath},
      {"signature by another key",
       [&] {
         const fs::path installer = put("files/Velmora.run", kRecordingInstaller);
         put("feed/latest.json", manifest("2.0.3", sign(installer, good_comment, other_key)));
       },
       kInstallerPath},
      {"trusted comment naming another version",
       [&] {
         const fs::path installer = put("files/Velmora.run", kRecordingInstaller);
         put("feed/latest.json", manifest("2.0.3", sign(installer, "timestamp:1\tversion:2.0.1")));
       },
       kInstallerPath},
      {"an older version in the manifest",
       [&] {
         const fs::path installer = put("files/Velmora.run", kRecordingInstaller);
         put("feed/latest.json", manifest("2.0.1", sign(installer, "timestamp:1\tversion:2.0.1")));
       },
       "/feed/latest.json"},
      {"a redirect to http",
       [&] {
         publish_release();
         put("feed/latest.json.redirect", plain.url("/feed/latest.json"));
       },
       "/feed/latest.json"},
      {"a ZIP with a ../ entry",
       [&] {
         const auto zip = velmora::testing::make_zip({{"../escaped.run", kRecordingInstaller, 0100755},
                                                      {"Velmora.run", kRecordingInstaller, 0100755}});
         const fs::path archive = put("files/Velmora.zip", std::string(zip.begin(), zip.end()));
         put("feed/latest.json", manifest("2.0.3", sign(archive, good_comment), "/files/Velmora.zip"));
       },
       "/files/Velmora.zip"},
      {"a manifest with duplicate members",
       [&] {
         publish_release();
         std::string text = read_file(m_root / "feed/latest.json");
         text.insert(1, R"("version": "2.0.4", )");
         put("feed/latest.json", text);
       },
       "/feed/latest.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(m_root / "feed");
    fs::remove_all(m_root / "files");
    row.publish();
    const std::size_t asked_before = m_feed->requests().size();
    Session attacked;
    Process& program = attacked.launch(VELMORA_E2E_UPDATE_PROGRAM, {},
                                       {"VELMORA_TEST_INSTALLER_LOG=" + (attacked.root() / "ran.txt").string()});
    EXPECT_TRUE(feed_asked_for(row.last_request, asked_before));
    EXPECT_TRUE(updater_settled(program.pid())) << program.stderr_text();
    EXPECT_TRUE(program.running()) << program.stderr_text();
    EXPECT_FALSE(fs::exists(attacked.root() / "ran.txt")) << "an installer ran";
    EXPECT_EQ(executables_left(attacked), std::vector<std::string>{}) << "executable files left behind";
    // Only a verified release gets as far as a directory of its own, and the refused
    // archive takes that directory with it.
    EXPECT_EQ(entries_of(attacked.root() / "tmp"), std::vector<std::string>{});
  }
  EXPECT_TRUE(plain.requests().empty()) << "the manifest was asked for in the clear";
}

// The temporary folder fills up while the installer is written: the program runs on,
// nothing starts, nothing of the installer is left; started again with room, the program
// installs the update as usual. The program runs in a mount namespace of its own, where its
// temporary folder is a file system too small for the installer.
TEST_F(UpdateEndToEnd, AFullTemporaryFolderStartsNothingLeavesNothingAndTheNextStartInstalls) {
  const fs::path installer = put("files/Velmora.run", kRecordingInstaller + std::string(1 << 20, '#') + "\n");
  put("feed/latest.json", manifest("2.0.3", sign(installer, "timestamp:1\tversion:2.0.3")));
  const fs::path tmp = session.root() / "tmp";
  Process& full = session.launch(
      "/usr/bin/unshare",
      {"-m", "--propagation", "private", "/bin/sh", "-c",
       R"(mount -t tmpfs -o size=256k,mode=0700 velmora-test "$1" && exec "$2")", "sh", tmp.string(),
       VELMORA_E2E_UPDATE_PROGRAM},
      {"VELMORA_TEST_INSTALLER_LOG=" + installer_log().string()});
  EXPECT_TRUE(feed_asked_for(kInstallerPath));
  EXPECT_TRUE(updater_settled(full.pid())) << full.stderr_text();
  ASSERT_TRUE(full.running()) << full.stderr_text();
  EXPECT_FALSE(fs::exists(installer_log())) << "an installer ran";
  // The temporary folder as the program sees it, from outside its namespace.
  const fs::path inside = "/proc/" + std::to_string(full.pid()) + "/root" + tmp.string();
  EXPECT_EQ(entries_of(inside), std::vector<std::string>{});
  full.stop();

  Process& roomy = start();
  EXPECT_EQ(roomy.wait_exit(90s), 0) << roomy.stderr_text();
  const auto ran = installer_ran();
  ASSERT_TRUE(ran) << "the installer did not run; the program said: " << roomy.stderr_text();
  EXPECT_TRUE(ran->starts_with("[--passive]\n[--update]\n")) << *ran;
}

}  // namespace
}  // namespace velmora::test
