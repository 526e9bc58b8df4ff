/*
 * Reads the update manifest JSON and decides whether it offers a newer version for this platform.
 * read_update_manifest caps the size, parses with unique keys, compares the version with the
 * running one and only then looks up the platform entry, resolving its package URL against the
 * endpoint with resolve_package_url.
 */
#include "platform/updater/update_manifest.hpp"

#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"
#include "platform/url.hpp"

namespace platform::updater {
namespace {

const std::string* text_at(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  // Null when the key is absent or not a string; the pointer refers into object and is valid only
  // as long as it is.
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The package may be named relative to the manifest: a bare file name, or a path from the root.
std::optional<std::string> resolve_package_url(const std::string& url, std::string_view endpoint) {
  if (auto absolute = parse_url(url)) return absolute->text();
  // A non-absolute reference with a colon or a leading "//" is refused rather than resolved.
  if (url.empty() || url.starts_with("//") || url.find(':') != std::string::npos) return std::nullopt;
  auto base = parse_url(endpoint);
  if (!base || !base->host) return std::nullopt;
  Url joined = *base;
  joined.query.reset();
  joined.fragment.reset();
  std::string path = url.starts_with('/') ? url : base->path.substr(0, base->path.rfind('/') + 1) + url;
  if (path.find_first_of("?#") != std::string::npos) return std::nullopt;
  joined.path = path;
  auto resolved = parse_url(joined.text());
  if (!resolved) return std::nullopt;
  return resolved->text();
}

}  // namespace

Result<std::optional<UpdateManifest>> read_update_manifest(std::string_view body, std::string_view endpoint,
                                                           const Semver& running) {
  if (body.size() > MANIFEST_MAX_BYTES) return fail("the update manifest is too large");
  // The whole text is one value (a NUL byte is not its end), and no key is named twice.
  const auto manifest = read_json_unique_keys(body);
  if (manifest.is_discarded()) return fail("the update manifest is not valid JSON");
  if (!manifest.is_object()) return fail("the update manifest is not a JSON object");

  const auto* version_text = text_at(manifest, "version");
  if (!version_text) return fail("the update manifest names no version");
  auto version = parse_semver(*version_text);
  if (!version) return fail("the update manifest's version is not a semantic version");
  // A version not above the running one ends here with no offer, before the platforms are read, so
  // such a manifest needs no entry for this platform.
  if (*version <= running) return std::optional<UpdateManifest>{};

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return fail("the update manifest lists no platforms");
  auto entry = platforms->find(PLATFORM_KEY);
  if (entry == platforms->end()) return fail("the update manifest has no entry for " + std::string(PLATFORM_KEY));
  if (!entry->is_object()) return fail("the update manifest's entry for this platform is not an object");

  const auto* url = text_at(*entry, "url");
  const auto* signature = text_at(*entry, "signature");
  if (!url || !signature) return fail("the update manifest's entry lacks the package URL or its signature");
  auto resolved = resolve_package_url(*url, endpoint);
  // Absolute URLs are held to https as well, not only resolved ones.
  if (!resolved || !resolved->starts_with("https://")) return fail("the update package's URL is not an https URL");
  return std::optional<UpdateManifest>{UpdateManifest{*version, *version_text, *resolved, *signature}};
}

}  // namespace platform::updater
