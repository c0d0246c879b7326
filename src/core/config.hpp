#pragma once
// The start-up configuration: the app.config.json text built into the program, checked once
// at start and turned into ShellConfig, which never changes afterwards.

#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/url.hpp"

namespace velmora {

struct ShellConfig {
  url::Url app_url;          // the application's address, loaded into the content view
  std::string app_origin;    // ASCII serialisation of app_url's origin ("null" when opaque)
  std::string update_base;   // updateUrl without trailing "/"; empty = no updater
  std::string client_secret; // value of X-Velmora-Client; empty = no header, no request hook
  bool content_protected = true;
  bool insecure_origin_as_secure = false;
};

// Values fixed at build time that take part in ShellConfig.
struct BuildSwitches {
  std::string_view client_secret;
  bool content_protected = true;
  bool insecure_origin_as_secure = false;
};

// Reads `config_text` strictly: a JSON object with the string members `url`, `updateUrl`
// and `clientSecret` (other members ignored, duplicates and trailing text refused) and an
// absolute `url`. The file's `clientSecret` is required but discarded: the build's secret
// always takes its place. On failure the error message is the whole fatal start-up text:
// "app.config.json is not valid: <why>" or "the app URL is not valid: <why>".
Result<ShellConfig> load_shell_config(std::string_view config_text, const BuildSwitches& build);

// The same over the configuration and switches built into this program (defined in the
// velmora_build_settings library).
Result<std::shared_ptr<const ShellConfig>> load_shell_config();

}  // namespace velmora
