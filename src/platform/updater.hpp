#pragma once
// The self-updater: finds a newer signed package at the service's one endpoint, fetches and
// verifies it, and installs it over the program's own installation folder.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

// What a check found; handed back unchanged to download, verify and install it.
struct UpdateRecord {
  std::string version;    // the offered version's text
  std::string url;        // the package
  std::string signature;  // the package's minisign signature file
};

// The manifest is small and answered at once; a package may take minutes on a slow line.
enum class FetchKind { Manifest, Package };

// One GET of `url`, whose body may be at most `max_bytes` long: the body of a success answer,
// or an error text. Given by the program, which sends every request through its own client.
using UpdateFetch =
    std::function<Result<std::string>(const std::string& url, std::size_t max_bytes, FetchKind kind)>;

struct UpdaterSettings {
  std::string endpoint;        // the manifest
  std::string pubkey;          // the build setting: base64 of a minisign public-key file
  std::string current_version;
  UpdateFetch fetch;
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Whether this user may replace the installation folder; asked before anything is fetched.
  // A program without an installation folder is not refused here: its installation fails
  // with that reason.
  virtual Result<> check_replaceable() = 0;
  // An update only for a version greater than the running one.
  virtual Result<std::optional<UpdateRecord>> check_for_update() = 0;
  // The whole package, only when its signature holds and names the offered version.
  virtual Result<std::string> download_update(const UpdateRecord& update) = 0;
  virtual Result<> verify_update_signature(std::string_view bytes, const UpdateRecord& update) = 0;
  // Replaces the installation folder with the package's content.
  virtual Result<> install_update(const UpdateRecord& update, std::string_view bytes) = 0;
};

}  // namespace platform
