// A per-user install of 2.0.2 (release build) updates itself from a signed HTTPS feed on
// 127.0.0.1 to 2.0.3; with an installer that fails, 2.0.2 starts again and asks before trying
// again.
#include <optional>

#include <gtest/gtest.h>

#include "harness/session.hpp"
#include "install/installed_program.hpp"

using namespace velmora::test::installed;
using velmora::test::HttpServer;
using velmora::test::PortLock;
using velmora::test::Session;
using velmora::test::wait_until;
using velmora::test::WindowInfo;

constexpr const char* kPromptTitle = "A new version of Velmora is ready.";

class RealUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before any thread: the test CA is trusted in this process's private mount namespace.
    s_pki = velmora::testing::make_test_pki(velmora::testing::make_temp_dir("velmora-pki"));
    s_sandbox_error = velmora::testing::trust_test_ca(s_pki.ca_cert);
  }

  void SetUp() override {
    ASSERT_EQ(s_sandbox_error, "");
    ASSERT_TRUE(fs::exists(kReleases / "done")) << "the release builds are missing";
    m_feed_root = m_session.root() / "feed-root";
    fs::create_directories(m_feed_root / "feed");
    offer(std::nullopt);
    m_feed = std::make_unique<velmora::testing::TestServer>(m_feed_root, s_pki.server_cert, s_pki.server_key,
                                                            VELMORA_E2E_FEED_PORT);
    m_app.page("/", kAppPage);
    m_home = m_session.root() / "home";
    m_lib = m_home / ".local/lib/velmora";
  }

  void TearDown() override {
    end_programs_under(m_lib);
    // A read-only mount a test put there (lazily: a web process may still hold a file).
    (void)std::system(("umount -l " + m_lib.string() + " 2>/dev/null").c_str());
  }

  // The feed's manifest: the signed 2.0.3 installer, or the running version (no update).
  void offer(std::optional<std::string> version) {
    const std::string arch = machine();
    std::string manifest = R"({"version": "2.0.2"})";
    if (version) {
      const std::string name = "Velmora-" + *version + "-linux-" + arch + ".run";
      fs::copy_file(kReleases / name, m_feed_root / name, fs::copy_options::overwrite_existing);
      manifest = velmora::testing::run_command(
          std::string(VELMORA_SOURCE_DIR) + "/packaging/make-release-manifest " + (m_feed_root / name).string() + " " +
          *version + " https://127.0.0.1:" + std::to_string(VELMORA_E2E_FEED_PORT) + "/" + name + " " +
          (kReleases / "update.key").string());
    }
    write_atomically(m_feed_root / "feed/latest.json", manifest);
  }

  // Installs 2.0.2 with its .run, starts it with `args`, and waits for the application page.
  velmora::test::Process& install_and_start(const std::vector<std::string>& args) {
    auto& installer = m_session.launch(
        "/bin/sh", {"-c", "exec sh \"$0\" </dev/null", (kReleases / ("Velmora-2.0.2-linux-" + machine() + ".run")).string()});
    EXPECT_EQ(installer.wait_exit(60s), 0) << installer.stderr_text();
    auto& program = m_session.launch(m_home / ".local/bin/velmora", args);
    EXPECT_TRUE(m_app.wait_for([](const auto& r) { return from_version(r, "2.0.2"); }, kStartDeadline))
        << program.stderr_text();
    return program;
  }

  bool feed_served(const std::string& suffix) const {
    for (const auto& request : m_feed->requests()) {
      if (request["path"].get<std::string>().ends_with(suffix)) return true;
    }
    return false;
  }

  static inline velmora::testing::TestPki s_pki;
  static inline std::string s_sandbox_error;
  PortLock m_port_lock{VELMORA_E2E_PORT};
  HttpServer m_app{VELMORA_E2E_PORT};
  Session m_session;
  fs::path m_feed_root, m_home, m_lib;
  std::unique_ptr<velmora::testing::TestServer> m_feed;
};

TEST_F(RealUpdate, TheRunningCopyIsReplacedByTheNextVersionWithNothingLost) {
  // A first run logs in and leaves its window state, then ends normally.
  auto& first = install_and_start({"--from-test"});
  ASSERT_TRUE(wait_until(30s, [&] { return feed_served("/feed/latest.json"); })) << "2.0.2 never asked for updates";
  // Ended once both views run: a termination signal to every process of the program while
  // the engine starts a view's sandbox kills its helper, and the engine then aborts.
  const auto window = m_session.wait_for_window(first, "Velmora", velmora::test::Mapped::yes, 30s);
  ASSERT_TRUE(window);
  ASSERT_TRUE(m_session.wait_for_title_bar(*window, 30s)) << "the title bar never came";
  first.stop();
  const fs::path state = m_session.config_home() / "com.velmora.desktop/.window-state.json";
  ASSERT_TRUE(fs::exists(state)) << first.stderr_text();

  offer("2.0.3");
  auto& second = m_session.launch(m_home / ".local/bin/velmora", {"--from-test"});
  ASSERT_TRUE(second.wait_exit(kUpdateDeadline)) << "2.0.2 did not hand over to the installer\n" << second.stderr_text();
  auto beacon = m_app.wait_for([](const auto& r) { return from_version(r, "2.0.3"); }, kUpdateDeadline);
  ASSERT_TRUE(beacon) << "2.0.3 did not start";
  EXPECT_EQ(beacon->param("host"), "object");
  EXPECT_NE(beacon->param("cookie").find("login=yes"), std::string::npos) << "the login cookie was lost";
  EXPECT_TRUE(fs::exists(state));

  const auto running = programs_under(m_lib);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running[0]) + "/exe"), m_lib / "2.0.3/bin/velmora");
  // The rest of the program is the new version's too, found beside its program file.
  EXPECT_TRUE(program_library_of(running[0]).string().starts_with((m_lib / "2.0.3/").string()))
      << program_library_of(running[0]);
  const auto args = command_line(running[0]);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()), std::vector<std::string>{"--from-test"});
  EXPECT_EQ(fs::read_symlink(m_lib / "current"), "2.0.3");
  EXPECT_TRUE(fs::exists(m_lib / "2.0.2/bin/velmora")) << "the previous version was not kept";
}

TEST_F(RealUpdate, AnInstallerThatFailsStartsTheOldVersionAgain) {
  install_and_start({}).stop();
  // The versions folder read-only, even for root: a read-only bind mount in this test's
  // private mount namespace, which the program and its installer inherit.
  velmora::testing::run_command("mount --bind " + m_lib.string() + " " + m_lib.string() +
                                " && mount -o remount,bind,ro " + m_lib.string());
  offer("2.0.3");
  auto& program = m_session.launch(m_home / ".local/bin/velmora", {"--from-test"});
  ASSERT_TRUE(program.wait_exit(kUpdateDeadline)) << "2.0.2 did not hand over to the installer\n"
                                                  << program.stderr_text();
  const auto handed_over = std::chrono::steady_clock::now();
  auto beacon = m_app.wait_for(
      [&](const auto& r) { return r.received > handed_over && from_version(r, "2.0.2"); }, kUpdateDeadline);
  ASSERT_TRUE(beacon) << "2.0.2 was not started again";
  // The feed still offers 2.0.3. The copy started after the failure asks instead of
  // installing it at once (which would fail again and restart it, over and over).
  std::vector<WindowInfo> prompts;
  ASSERT_TRUE(wait_until(kUpdateDeadline, [&] {
    const auto running = programs_under(m_lib);
    if (running.size() == 1) prompts = m_session.display().client_windows(running[0], kPromptTitle);
    return !prompts.empty();
  })) << "the restarted copy did not offer the update in the prompt";
  EXPECT_EQ(beacon->param("host"), "object");
  EXPECT_EQ(fs::read_symlink(m_lib / "current"), "2.0.2");
  EXPECT_FALSE(fs::exists(m_lib / "2.0.3"));
  const auto running = programs_under(m_lib);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(command_line(running[0]).back(), "--from-test");
}
