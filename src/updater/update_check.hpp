#pragma once
// One update cycle up to the installer: ask the update server for its release manifest,
// decide whether it offers a newer release, download that release's installer into memory
// and verify its signature. The updater thread runs this; so does velmora-update-check.
//
// Requests carry exactly two headers besides Host: Accept and a fixed User-Agent naming
// this component. Never the page requests' client header.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/update_manifest.hpp"
#include "core/url.hpp"
#include "net/http_client.hpp"
#include "updater/install_update.hpp"

namespace velmora::updater {

inline constexpr std::string_view kNoValidReleaseMessage =
    "Could not fetch a valid release JSON from the remote";

// "velmora-updater/<version>".
std::string user_agent();

// The transport; net::http_get in the program, replaceable in tests.
using HttpGet = std::function<Result<net::HttpResponse>(const net::HttpRequest&)>;

net::HttpRequest manifest_request(const url::Url& request_url);
net::HttpRequest download_request(std::string_view download_url);

// Substitutes the endpoint's placeholders and asks it (an endpoint that is not https fails
// before any request, and a redirect to anything but https fails the request). A transport error is returned as it is; a status outside 200-299
// fails with kNoValidReleaseMessage; 204 means no update, whatever follows it; any other
// 2xx body is read as a manifest and judged by the version rule.
Result<std::optional<update::AvailableUpdate>> check_for_update(const url::Url& endpoint,
                                                                const update::UpdateSettings& settings,
                                                                const HttpGet& get = net::http_get);

// The installer bytes, in one buffer. A status outside 200-299 fails with
// "Download request failed with status: <code> <reason phrase>".
Result<std::vector<std::uint8_t>> download_update(const update::AvailableUpdate& update,
                                                  const HttpGet& get = net::http_get);

struct VerifiedUpdate {
  update::AvailableUpdate update;
  std::vector<std::uint8_t> bytes;  // signature checked against settings.public_key
};

// check_for_update, download_update, then verify_update_signature on the bytes. nullopt
// when there is no newer release; bytes that fail verification are dropped with the error.
Result<std::optional<VerifiedUpdate>> check_download_verify(const url::Url& endpoint,
                                                            const update::UpdateSettings& settings,
                                                            const HttpGet& get = net::http_get);

// What install_update needs to know about an offered release.
InstallRequest install_request(const update::AvailableUpdate& update);

}  // namespace velmora::updater
