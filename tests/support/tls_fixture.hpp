#pragma once
// Real HTTPS servers on 127.0.0.1 for the network tests, and a test certificate authority
// that the system certificate store trusts only inside this test process.
//
// trust_test_ca() moves the process into a private mount namespace (a user namespace too
// when not root) and bind-mounts, over the system CA bundle, a copy that also holds the
// test CA. Nothing outside the process (and its children) sees the change. Call it before
// any thread is started: a mount namespace is per thread until the process has one.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace velmora::testing {

std::string run_command(const std::string& command);  // its stdout; throws on failure
std::string read_file(const std::filesystem::path& path);

struct TestPki {
  std::filesystem::path dir;
  std::filesystem::path ca_cert;         // the trusted test CA
  std::filesystem::path server_cert;     // 127.0.0.1 and localhost, by the trusted CA
  std::filesystem::path server_key;
  std::filesystem::path wrong_host_cert; // wrong.example only, by the trusted CA
  std::filesystem::path untrusted_cert;  // 127.0.0.1, by a CA nobody trusts
  std::filesystem::path other_key;       // key of the last two
};

// Makes every certificate with the openssl tool under `dir`.
TestPki make_test_pki(const std::filesystem::path& dir);

// Returns an empty string on success, else why the sandbox could not be set up.
std::string trust_test_ca(const std::filesystem::path& ca_cert);

// What a TestServer answers besides its files: proxy also tunnels CONNECT requests.
enum class ServerRole { origin, proxy };

// One https_server.py process. Stopped by the destructor.
class TestServer {
 public:
  // With an empty `cert` the server speaks plain HTTP. Port 0 picks a free one.
  TestServer(const std::filesystem::path& root, const std::filesystem::path& cert = {},
             const std::filesystem::path& key = {}, int port = 0, ServerRole role = ServerRole::origin);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return m_port; }
  std::string url(const std::string& path) const;  // "https://127.0.0.1:<port>" + path
  // The requests received so far, oldest first: {"path": ..., "headers": [[name, value]...]}.
  std::vector<nlohmann::json> requests() const;

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  bool m_tls = false;
  std::filesystem::path m_log;
};

std::filesystem::path make_temp_dir(const std::string& prefix);

}  // namespace velmora::testing
