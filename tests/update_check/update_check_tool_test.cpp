// velmora-update-check end to end: the real binary against the HTTPS feed.

#include <cstdio>
#include <sys/wait.h>

#include "update_check/feed_fixture.hpp"

namespace velmora::testing {
namespace {

// status stays -1 when the tool did not exit normally.
struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs the built binary through the shell, with the key and the endpoint in single quotes. Only
// the tool's standard output is captured, because stderr is not redirected into the pipe.
ToolRun run_tool(const std::string& public_key, const std::string& endpoint) {
  std::string command = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-update-check --pubkey '" +
                        public_key + "' '" + endpoint + "'";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0, so output of any length is kept whole.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  int status = pclose(pipe);
  // WEXITSTATUS gives the tool's exit code. A tool killed by a signal is recorded as -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class UpdateCheckTool : public FeedTest {};

TEST_F(UpdateCheckTool, AnswersOneJsonLinePerOutcome) {
  // 123457 bytes. The verified row expects exactly this count in its "bytes" field.
  const std::string installer(123'457, '\x5a');
  auto good = put("tool/good/app.bin", installer);
  const std::string good_signature = sign(good, s_key);
  // Signed, then altered by one byte on the server.
  auto tampered = put("tool/tampered/app.bin", installer);
  const std::string tampered_signature = sign(tampered, s_key);
  // Replaces the byte at index 1000 with 'Y' and keeps the length. The signature was made over the
  // original bytes, so verification must fail.
  put("tool/tampered/app.bin", installer.substr(0, 1000) + "Y" + installer.substr(1001));
  auto foreign = put("tool/foreign/app.bin", installer);
  // Signed with a freshly made key, while the tool is handed s_key's public key, so the key
  // mismatch is reported.
  const std::string foreign_signature = sign(foreign, make_key("someone-else"));

  // A feed of its own per row, offering the installer in `dir`.
  auto feed = [&](const std::string& name, const std::string& dir, const std::string& version,
                  const std::string& signature) {
    // Each feed has its own latest.json under tool/<name>, pointing at the app.bin in tool/<dir>.
    // This lets a row pair any version with any installer and signature.
    put("tool/" + name + "/latest.json", R"({"version": ")" + version + R"(", "url": ")" +
                                             s_https->url("/tool/" + dir + "/app.bin") +
                                             R"(", "signature": ")" + signature + R"("})");
    return s_https->url("/tool/" + name + "/latest.json");
  };
  struct Row {
    const char* name;
    std::string endpoint;
    std::string line;
    int status;
  };
  for (const Row& row : {
           // The same version exits 0 with no-update, whereas every error row exits 1.
           Row{"same version", feed("same", "good", "2.0.2", good_signature), R"({"result":"no-update"})", 0},
           Row{"verified", feed("newer", "good", "v2.0.3", good_signature),
               R"({"result":"update","version":"2.0.3","url":")" + s_https->url("/tool/good/app.bin") +
                   R"(","bytes":123457,"verified":true})",
               0},
           Row{"tampered installer", feed("tampered", "tampered", "2.0.3", tampered_signature),
               R"({"result":"error","message":"The signature verification failed"})", 1},
           Row{"signed by another key", feed("foreign", "foreign", "2.0.3", foreign_signature),
               R"({"result":"error","message":"The signature was created with a different key than the one provided"})",
               1},
           Row{"missing feed", s_https->url("/tool/none/latest.json"),
               R"({"result":"error","message":"Could not fetch a valid release JSON from the remote"})", 1},
       }) {
    SCOPED_TRACE(row.name);
    auto run = run_tool(s_key.public_key_text, row.endpoint);
    // The output must be exactly one JSON line ending in a newline, with nothing else on stdout.
    EXPECT_EQ(run.output, row.line + "\n");
    EXPECT_EQ(run.status, row.status);
  }
}

}  // namespace
}  // namespace velmora::testing
