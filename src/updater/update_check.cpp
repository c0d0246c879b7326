#include "updater/update_check.hpp"

#include "core/identity.hpp"
#include "core/update_endpoint.hpp"
#include "core/update_signature.hpp"

namespace velmora::updater {
namespace {

bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace

std::string user_agent() { return "velmora-updater/" + std::string(identity::kVersion); }

net::HttpRequest manifest_request(const url::Url& request_url) {
  // The endpoint has to be https, and a redirect may not take that back: a manifest read in
  // the clear could announce any version for an old, validly signed installer.
  return {.url = url::serialize(request_url),
          .headers = {{"Accept", "application/json"}, {"User-Agent", user_agent()}},
          .redirects = net::RedirectSchemes::https_only};
}

net::HttpRequest download_request(std::string_view download_url) {
  return {.url = std::string(download_url),
          .headers = {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent()}}};
}

Result<std::optional<update::AvailableUpdate>> check_for_update(const url::Url& endpoint,
                                                                const update::UpdateSettings& settings,
                                                                const HttpGet& get) {
  const url::Url request_url =
      TRY(update::manifest_request_url(endpoint, settings.current_version, settings.platform));
  const auto response = TRY(get(manifest_request(request_url)));
  // There is a single endpoint, so a failed status leaves nothing else to ask.
  if (!is_success(response.status)) return fail(std::string(kNoValidReleaseMessage));
  if (response.status == 204) return std::nullopt;
  const auto& body = response.body;
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  return update::evaluate_manifest(text, settings);
}

Result<std::vector<std::uint8_t>> download_update(const update::AvailableUpdate& update,
                                                  const HttpGet& get) {
  auto response = TRY(get(download_request(update.download_url)));
  if (!is_success(response.status)) {
    auto phrase = net::standard_reason_phrase(response.status).value_or("<unknown status code>");
    return fail("Download request failed with status: " + std::to_string(response.status) + " " +
                std::string(phrase));
  }
  // The client reserved the buffer from Content-Length; nothing else uses the expected
  // size, since no progress is shown.
  return std::move(response.body);
}

Result<std::optional<VerifiedUpdate>> check_download_verify(const url::Url& endpoint,
                                                            const update::UpdateSettings& settings,
                                                            const HttpGet& get) {
  auto offered = TRY(check_for_update(endpoint, settings, get));
  if (!offered) return std::nullopt;
  auto bytes = TRY(download_update(*offered, get));
  TRY(verify_update_signature(offered->signature_input(), bytes));
  return VerifiedUpdate{.update = std::move(*offered), .bytes = std::move(bytes)};
}

InstallRequest install_request(const update::AvailableUpdate& update) {
  return InstallRequest{.settings = update.install_settings(),
                        .signature_text = update.signature,
                        .public_key_text = update.settings.public_key,
                        .require_signed_version = update.settings.require_signed_version};
}

}  // namespace velmora::updater
