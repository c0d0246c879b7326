// velmora-update-check [--pubkey TEXT] ENDPOINT
//
// Does what one update cycle of the program does up to the installer: placeholder
// substitution, the manifest request and the version rule, the download and the signature
// check, against the build's update public key or the one given. Prints one JSON line:
//   {"result":"no-update"}
//   {"result":"update","version":"2.0.3","url":"https://...","bytes":N,"verified":true}
//   {"result":"error","message":"..."}
// Exit status: 0 for the first two, 1 for an error, 2 for a usage error.

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/build_settings.hpp"
#include "core/update_endpoint.hpp"
#include "core/url.hpp"
#include "updater/update_check.hpp"

namespace {

using Line = nlohmann::ordered_json;

int print(const Line& line, int status) {
  // Messages may quote outside input, which need not be UTF-8.
  std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  return status;
}

int error(std::string message) { return print(Line{{"result", "error"}, {"message", std::move(message)}}, 1); }

int usage() {
  std::cerr << "usage: velmora-update-check [--pubkey TEXT] ENDPOINT\n"
               "  ENDPOINT  the release manifest address, e.g. https://updates.example/desktop/latest.json\n"
               "  --pubkey  the minisign public-key file as base64 text (default: the build's key)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  std::string public_key(build::kUpdatePublicKey);
  std::string endpoint_text;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--pubkey" && i + 1 < argc) {
      public_key = argv[++i];
    } else if (arg.starts_with("-") || !endpoint_text.empty()) {
      return usage();
    } else {
      endpoint_text = arg;
    }
  }
  if (endpoint_text.empty()) return usage();
  if (public_key.empty()) {
    return error("no update public key: this build has none (VELMORA_UPDATE_PUBKEY); pass --pubkey");
  }

  auto endpoint = url::parse(endpoint_text);
  if (!endpoint) return error("the endpoint is not a valid absolute URL: " + endpoint_text);

  update::UpdateSettings settings;
  settings.platform = update::this_build_platform(build::kInstallerKind);
  settings.public_key = std::move(public_key);

  auto outcome = updater::check_download_verify(*endpoint, settings);
  if (!outcome) return error(outcome.error().message);
  if (!*outcome) return print(Line{{"result", "no-update"}}, 0);
  const auto& [update, bytes] = **outcome;
  return print(Line{{"result", "update"},
                    {"version", update.version},
                    {"url", update.download_url},
                    {"bytes", bytes.size()},
                    {"verified", true}},
               0);
}
