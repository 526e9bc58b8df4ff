/*
 * Builds the program's start-up context from compiled-in values: the app configuration, the
 * package description from the parsed version, the built-in icon, and the page store with its
 * page-layer scripts.
 */
#include "pages/builtin_config.hpp"

#include "build_settings.hpp"
#include "pages/default_icon.hpp"
#include "platform/tasks.hpp"

AppContext build_context(pages::PageStore store) {
  BuiltinConfig config;
  config.product_name = PRODUCT_NAME;
  config.version = VERSION;
  config.identifier = app_identifier();
  config.csp = CONTENT_SECURITY_POLICY;
  config.capabilities = {std::string(CAPABILITY)};
  config.page_folder = "../ui";
  config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
  nlohmann::json updater = nlohmann::json::object();
  // The single update endpoint is the service origin followed directly by UPDATE_PATH.
  updater["endpoints"] = nlohmann::json::array({service_url(UPDATE_PATH)});
  updater["pubkey"] = build_settings::UPDATER_PUBKEY;
  updater["windows"] = {{"installMode", "passive"}};
  config.plugins = {{"updater", std::move(updater)}};

  auto version = parse_semver(VERSION);
  // A version that does not parse goes to platform::stop, so no context is built without a Semver.
  if (!version) platform::stop("the built-in version is no semantic version");
  PackageInfo package{std::string(PRODUCT_NAME), *version, "Belvora", "Belvora — run your website from your PC",
                      "belvora-desktop"};

  platform::Icon icon{pages::DEFAULT_ICON_SIZE, pages::DEFAULT_ICON_SIZE, pages::DEFAULT_ICON_RGBA.data()};
  std::vector<std::string> scripts;
  // File-name order is the order they must run in: transport, invoke, version.
  for (auto script : store.page_layer_scripts()) scripts.emplace_back(script);
  return AppContext{std::move(config), std::move(package), icon, std::move(store), std::move(scripts)};
}
