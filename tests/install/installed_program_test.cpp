// The .deb of the release build, unpacked into a throw-away root with dpkg: its files, its
// computed dependencies, and its program loading the application from there.
#include <gtest/gtest.h>

#include "harness/session.hpp"
#include "install/installed_program.hpp"

using namespace velmora::test::installed;
using velmora::test::HttpServer;
using velmora::test::PortLock;
using velmora::test::Session;
using velmora::test::wait_until;

TEST(DebPackage, HoldsTheFilesAndItsProgramRunsFromAThrowAwayRoot) {
  const fs::path deb = kReleases / "velmora.deb";
  ASSERT_TRUE(fs::exists(deb));
  // The file list and the Depends field are read from the .deb itself before anything is
  // installed.
  const std::string contents = velmora::testing::run_command("dpkg-deb --contents " + deb.string());
  // Entries starting with ./ are checked as full package paths; the others are matched only by
  // their ending, so any directory in front of them is accepted.
  for (const std::string file : {"./usr/bin/velmora", "/velmora/program/libvelmora-program.so",
                                 "/velmora/web-extension/libvelmora-web-extension.so",
                                 "./usr/share/applications/com.velmora.desktop.desktop",
                                 "./usr/share/icons/hicolor/512x512/apps/com.velmora.desktop.png",
                                 "./usr/share/icons/hicolor/scalable/apps/com.velmora.desktop.svg",
                                 "./usr/share/metainfo/com.velmora.desktop.metainfo.xml",
                                 "./usr/share/doc/velmora/copyright"}) {
    EXPECT_NE(contents.find(file), std::string::npos) << file << " missing from\n" << contents;
  }
  const std::string depends = velmora::testing::run_command("dpkg-deb --field " + deb.string() + " Depends");
  // Both the web engine library and GTK must be among the package's dependencies.
  EXPECT_NE(depends.find("libwebkit2gtk-4.1-0"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libgtk-3-0"), std::string::npos) << depends;

  PortLock port_lock(VELMORA_E2E_PORT);
  HttpServer app(VELMORA_E2E_PORT);
  app.page("/", kAppPage);
  Session session;
  // dpkg's own database in the throw-away root; the libraries come from this machine.
  const fs::path root = session.root() / "root";
  // dpkg --root looks for its database under the root; these directories and an empty status file
  // make a database with nothing installed.
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  std::ofstream(root / "var/lib/dpkg/status").close();
  // --force-depends installs even though the dependencies are not in the throw-away root, and
  // --force-not-root lets a normal user run dpkg. Output is captured rather than checked, so dpkg
  // -l below is what tells whether the install worked.
  velmora::testing::run_command("dpkg --root=" + root.string() + " --force-depends --force-not-root --log=/dev/null -i " +
                                deb.string() + " 2>&1");
  EXPECT_NE(velmora::testing::run_command("dpkg --root=" + root.string() + " -l velmora"), "");

  auto& program = session.launch(root / "usr/bin/velmora");
  // The beacon's User-Agent carries the version, so only a page load by 2.0.2 counts.
  auto beacon = app.wait_for([](const auto& r) { return from_version(r, "2.0.2"); }, kStartDeadline);
  ASSERT_TRUE(beacon) << program.stderr_text();
  EXPECT_EQ(beacon->param("host"), "object") << "the web-process module was not found from the installed program";
  EXPECT_TRUE(program.running());
  // fs::canonical resolves symlinks in the session root, so the prefix can match the resolved path
  // shown in /proc maps.
  EXPECT_TRUE(program_library_of(program.pid()).string().starts_with((fs::canonical(root) / "usr/lib/").string()))
      << "the program's library was not found from the installed program: " << program_library_of(program.pid());
}

