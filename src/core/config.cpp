#include "core/config.hpp"

#include "core/json.hpp"

namespace velmora {
namespace {

constexpr std::string_view kConfigInvalid = "app.config.json is not valid: ";
constexpr std::string_view kUrlInvalid = "the app URL is not valid: ";

std::unexpected<Error> config_invalid(std::string_view why) {
  return fail(std::string(kConfigInvalid) + std::string(why));
}

}  // namespace

Result<ShellConfig> load_shell_config(std::string_view config_text, const BuildSwitches& build) {
  // The text as JSON: one object, the three string members.
  auto document = json::parse_strict(config_text);
  if (!document) return config_invalid(document.error().message);
  if (!document->is_object()) return config_invalid("expected a JSON object at the top level");
  auto url_text = json::require_string(*document, "url");
  if (!url_text) return config_invalid(url_text.error().message);
  auto update_url = json::require_string(*document, "updateUrl");
  if (!update_url) return config_invalid(update_url.error().message);
  // Required for the file to be valid, although the build's secret replaces it (below).
  if (auto ignored = json::require_string(*document, "clientSecret"); !ignored) {
    return config_invalid(ignored.error().message);
  }

  // `url` must be an absolute URL: parsed without a base.
  auto app_url = url::parse(*url_text);
  if (!app_url) {
    return fail(std::string(kUrlInvalid) + "cannot parse \"" + *url_text + "\" as an absolute URL");
  }

  ShellConfig config;
  // The origin, without a trailing "/" and without the scheme's default port.
  config.app_origin = url::origin(*app_url).ascii_serialization();
  config.app_url = std::move(*app_url);
  // Every trailing "/" goes: "/desktop//" -> "/desktop", "/" -> "".
  std::string_view base = *update_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  config.update_base = std::string(base);
  // The build-time values.
  config.client_secret = std::string(build.client_secret);
  config.content_protected = build.content_protected;
  config.insecure_origin_as_secure = build.insecure_origin_as_secure;
  return config;
}

}  // namespace velmora
