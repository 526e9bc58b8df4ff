#pragma once
// The update manifest at the service's one endpoint:
//   {"version": "0.9.0",
//    "platforms": {"linux-x86_64": {"url": "https://.../package.tar.gz",
//                                   "signature": "<the package's .minisig file>"}}}
// Other keys (release notes, dates, other platforms) are allowed and not read.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/updater/semver.hpp"

namespace platform::updater {

inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";
inline constexpr std::size_t MANIFEST_MAX_BYTES = 64 * 1024;

struct UpdateManifest {
  Semver version;
  std::string version_text;  // as the manifest writes it: what the package's signature must name
  std::string url;        // absolute https
  std::string signature;  // the whole .minisig file
};

// An update only for a version greater than `running`; the entry for this platform is read
// only then, so a manifest offering the running version needs none. `endpoint` resolves a
// package URL given relative to the manifest. Strict: wrong types, duplicate keys, a missing
// entry for this platform or a package URL that is not https are errors, and nothing of a
// faulty manifest is returned.
Result<std::optional<UpdateManifest>> read_update_manifest(std::string_view body, std::string_view endpoint,
                                                           const Semver& running);

}  // namespace platform::updater
