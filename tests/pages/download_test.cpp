// The download script as the shell sends it, in WebKitGTK: the application's document
// clicks a download link to the file itself, whatever characters its address holds.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "pages/page_harness.hpp"
#include "shell/page_scripts.hpp"

namespace velmora::test {
namespace {

TEST(DownloadScript, ClicksADownloadLinkToTheAddressItIsGiven) {
  PageServer server;
  // Records each link click instead of leaving the page.
  PageView view(400, 300, {R"JS(
    window.__clicks = [];
    HTMLAnchorElement.prototype.click = function () {
      window.__clicks.push({ href: this.getAttribute('href'), download: this.getAttribute('download') });
    };)JS"});
  ASSERT_TRUE(view.load(server.origin() + "/index.html"));
  const std::string script = read_source_file("static/download.js");
  for (const std::string url : {"https://chat.example.com/files/report.pdf",
                                "https://chat.example.com/download?a=1&b=%3C/script%3E",
                                // Quotes, a backslash, a script end and a line separator stay text.
                                "https://chat.example.com/files/it's \"x\"\\.pdf</script>\u2028');alert(1);//"}) {
    SCOPED_TRACE(url);
    view.run_script("window.__clicks = [];");
    view.run_script(download_script(script, url));
    const json::Value expected = json::Value::array({{{"href", url}, {"download", ""}}});
    EXPECT_EQ(json::parse_strict(view.eval("window.__clicks")), expected);
  }
}

}  // namespace
}  // namespace velmora::test
