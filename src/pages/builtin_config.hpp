#pragma once
// Everything that fixes the program's identity, its service, the security of its local
// pages and the self-update: compiled in, assembled once at start-up, never read from a file.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "pages/identity.hpp"
#include "pages/page_store.hpp"
#include "platform/launch.hpp"
#include "platform/updater/semver.hpp"

inline constexpr std::string_view CAPABILITY = "main-local";
inline constexpr std::string_view UPDATE_PATH = "/downloads/desktop/update.json";

// The local pages reach native code only through the WebKit script-message channel, which is
// no network request, so connect-src names no source at all.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; script-src 'self'; connect-src 'none'";

struct PackageInfo {
  std::string name;
  Semver version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct BuiltinConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string csp;
  std::vector<std::string> capabilities;
  std::string page_folder;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins;  // {"updater": {"endpoints": [...], "pubkey": ..., "windows": {...}}}
};

struct AppContext {
  BuiltinConfig config;
  PackageInfo package;
  platform::Icon icon;
  pages::PageStore store;
  std::vector<std::string> page_api_scripts;
};

AppContext build_context(pages::PageStore store);
