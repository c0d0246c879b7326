/*
 * Builds a throwaway certificate authority and leaf certificates with the openssl command, makes
 * this process trust that authority by bind-mounting an extended copy of the system CA bundle
 * inside private namespaces, and runs https_server.py as a child process that tests connect to.
 * run_command and read_file are the shell and file helpers the rest leans on. make_test_pki
 * produces the CA file that trust_test_ca reads, and TestServer takes a certificate and key from
 * it to speak HTTPS.
 */
#include "support/tls_fixture.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace velmora::testing {
namespace {

// The system trust store: GnuTLS, GIO's TLS backend here, reads this bundle.
constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A key and a certificate signed by `ca` (self-signed when `ca` is empty).
void make_cert(const fs::path& dir, const std::string& name, const std::string& subject,
               const std::string& extensions, const std::string& ca, const std::string& key) {
  // A key name shared across calls reuses the key already on disk: the untrusted certificate
  // creates other.key, and wrong-host is then signed over that same key.
  fs::path key_path = dir / (key + ".key");
  if (!fs::exists(key_path)) {
    run_command("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " +
                quoted(key_path) + " 2>&1");
  }
  write_file(dir / (name + ".ext"), extensions);
  fs::path csr = dir / (name + ".csr");
  run_command("openssl req -new -key " + quoted(key_path) + " -subj '" + subject + "' -out " +
              quoted(csr) + " 2>&1");
  // An empty `ca` gives a self-signed certificate from its own key; otherwise ca.pem and ca.key in
  // `dir` sign it, and -CAcreateserial lets openssl create the serial file on first use.
  std::string signer = ca.empty() ? "-signkey " + quoted(key_path)
                                  : "-CA " + quoted(dir / (ca + ".pem")) + " -CAkey " +
                                        quoted(dir / (ca + ".key")) + " -CAcreateserial";
  run_command("openssl x509 -req -days 2 -in " + quoted(csr) + " " + signer + " -extfile " +
              quoted(dir / (name + ".ext")) + " -out " + quoted(dir / (name + ".pem")) + " 2>&1");
}

bool write_proc(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string run_command(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  std::string output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  // pclose reports a nonzero status when the command fails; the callers add 2>&1 so that openssl's
  // messages end up in the thrown text.
  if (status != 0) throw std::runtime_error("command failed: " + command + "\n" + output);
  return output;
}

fs::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in place and creates the directory, so the returned path already
  // exists.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

TestPki make_test_pki(const fs::path& dir) {
  const std::string ca_ext =
      "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
  auto leaf_ext = [](const std::string& names) {
    return "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + names + "\n";
  };
  make_cert(dir, "ca", "/CN=Velmora Test CA", ca_ext, "", "ca");
  make_cert(dir, "server", "/CN=127.0.0.1", leaf_ext("IP:127.0.0.1,DNS:localhost"), "ca", "server");
  make_cert(dir, "other-ca", "/CN=Untrusted Test CA", ca_ext, "", "other-ca");
  make_cert(dir, "untrusted", "/CN=127.0.0.1", leaf_ext("IP:127.0.0.1,DNS:localhost"), "other-ca", "other");
  make_cert(dir, "wrong-host", "/CN=wrong.example", leaf_ext("DNS:wrong.example"), "ca", "other");
  return TestPki{.dir = dir,
                 .ca_cert = dir / "ca.pem",
                 .server_cert = dir / "server.pem",
                 .server_key = dir / "server.key",
                 .wrong_host_cert = dir / "wrong-host.pem",
                 .untrusted_cert = dir / "untrusted.pem",
                 .other_key = dir / "other.key"};
}

std::string trust_test_ca(const fs::path& ca_cert) {
  // A second suite in the same process replaces the first suite's bundle.
  static bool in_private_namespace = false;
  // On a later call the process is already inside its namespaces; detaching the earlier bind mount
  // makes kSystemBundle the real system file again, so the new bundle is not built on top of the
  // previous test CA.
  if (in_private_namespace) {
    umount2(kSystemBundle, MNT_DETACH);
  } else {
    const bool root = geteuid() == 0;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    // Without root, only a new user namespace grants the right to mount; root needs just the mount
    // namespace.
    if (unshare(CLONE_NEWNS | (root ? 0 : CLONE_NEWUSER)) != 0) {
      return std::string("unshare: ") + std::strerror(errno);
    }
    // The kernel refuses an unprivileged gid_map until setgroups is denied; the maps make the
    // caller root inside, so uid 1000 writes "0 1000 1".
    if (!root && !(write_proc("/proc/self/setgroups", "deny") &&
                   write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                   write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))) {
      return "cannot map the user namespace";
    }
    // Making every mount private keeps the bind mount below from propagating back to the parent
    // namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("making / private: ") + std::strerror(errno);
    }
    in_private_namespace = true;
  }
  fs::path bundle = ca_cert.parent_path() / "bundle.pem";
  write_file(bundle, read_file(kSystemBundle) + "\n" + read_file(ca_cert));
  if (mount(bundle.c_str(), kSystemBundle, nullptr, MS_BIND, nullptr) != 0) {
    return std::string("bind-mounting the CA bundle: ") + std::strerror(errno);
  }
  // Reads back through the mounted path to confirm that the process now sees the new bundle.
  if (read_file(kSystemBundle).find(read_file(ca_cert)) == std::string::npos) {
    return "the CA bundle does not show the test CA";
  }
  // Servers are on 127.0.0.1; a proxy from the environment must not stand in between.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    unsetenv(name);
  }
  return {};
}

TestServer::TestServer(const fs::path& root, const fs::path& cert, const fs::path& key, int port,
                       ServerRole role)
    : m_tls(!cert.empty()) {
  // The object's address in the name keeps two servers that share one root from writing to the
  // same log.
  m_log = root / ("requests-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".jsonl");
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::string script = std::string(VELMORA_SOURCE_DIR) + "/tests/support/https_server.py";
  // Debian's interpreter when there is one: a version manager's shim on PATH costs seconds.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  std::vector<std::string> args{python,         script, "--root", root.string(), "--log", m_log.string(),
                                "--port",       std::to_string(port)};
  if (m_tls) args.insert(args.end(), {"--cert", cert.string(), "--key", key.string()});
  if (role == ServerRole::proxy) args.push_back("--proxy");
  m_pid = fork();
  if (m_pid == 0) {
    // The child's stdout goes into the pipe; the parent reads the first line from it and parses
    // that line as the port.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // If execvp fails, the child exits at once and the pipe closes; the parent then reads an empty
    // line, atoi yields 0, and the constructor throws.
    _exit(127);
  }
  // The parent must close its copy of the write end, or read would never see end of file if the
  // child died.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  m_port = std::atoi(line.c_str());
  if (m_port <= 0) throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
  if (m_pid > 0) {
    // Waiting reaps the stopped child so that it does not linger as a zombie.
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
}

std::string TestServer::url(const std::string& path) const {
  return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<nlohmann::json> TestServer::requests() const {
  std::vector<nlohmann::json> result;
  std::ifstream in(m_log);
  for (std::string line; std::getline(in, line);) result.push_back(nlohmann::json::parse(line));
  return result;
}

}  // namespace velmora::testing
