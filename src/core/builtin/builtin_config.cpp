// The configuration built into this program. Compiled into velmora_build_settings, not
// velmora_core, so that only the program and its tools carry the build's values.
#include "core/build_settings.hpp"
#include "core/config.hpp"

namespace velmora {

Result<std::shared_ptr<const ShellConfig>> load_shell_config() {
  auto config = load_shell_config(build::kAppConfigText,
                                  BuildSwitches{
                                      .client_secret = build::kClientSecret,
                                      .content_protected = build::kContentProtected,
                                      .insecure_origin_as_secure = build::kInsecureOriginAsSecure,
                                  });
  if (!config) return fail(std::move(config.error()));
  // Without an update base no updater starts.
  if (!build::kSelfUpdate) config->update_base.clear();
  return std::make_shared<const ShellConfig>(std::move(*config));
}

}  // namespace velmora
