#include "platform/updater/update_manifest.hpp"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url.hpp"

namespace platform::updater {
namespace {

// A manifest is three levels deep; deeper nesting is junk that is not worth building.
constexpr int MAX_DEPTH = 8;

// Parses `body` as JSON, refusing duplicate keys and deep nesting.
std::optional<nlohmann::json> parse_strict(std::string_view body) {
  std::vector<std::set<std::string>> keys;
  bool bad = false;
  auto check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      keys.emplace_back();
      bad = bad || depth >= MAX_DEPTH;
    } else if (event == Event::array_start) {
      keys.emplace_back();
      bad = bad || depth >= MAX_DEPTH;
    } else if (event == Event::object_end || event == Event::array_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == Event::key && !keys.empty()) {
      bad = bad || !keys.back().insert(parsed.get<std::string>()).second;
    }
    return !bad;
  };
  auto parsed = nlohmann::json::parse(body, check, false);
  if (bad || parsed.is_discarded()) return std::nullopt;
  return parsed;
}

const std::string* text_at(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// The package may be named relative to the manifest: a bare file name, or a path from the root.
std::optional<std::string> resolve_package_url(const std::string& url, std::string_view endpoint) {
  if (auto absolute = parse_url(url)) return absolute->text();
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
  auto manifest = parse_strict(body);
  if (!manifest) return fail("the update manifest is not valid JSON");
  if (!manifest->is_object()) return fail("the update manifest is not a JSON object");

  const auto* version_text = text_at(*manifest, "version");
  if (!version_text) return fail("the update manifest names no version");
  auto version = parse_semver(*version_text);
  if (!version) return fail("the update manifest's version is not a semantic version");
  if (*version <= running) return std::optional<UpdateManifest>{};

  auto platforms = manifest->find("platforms");
  if (platforms == manifest->end() || !platforms->is_object())
    return fail("the update manifest lists no platforms");
  auto entry = platforms->find(PLATFORM_KEY);
  if (entry == platforms->end()) return fail("the update manifest has no entry for " + std::string(PLATFORM_KEY));
  if (!entry->is_object()) return fail("the update manifest's entry for this platform is not an object");

  const auto* url = text_at(*entry, "url");
  const auto* signature = text_at(*entry, "signature");
  if (!url || !signature) return fail("the update manifest's entry lacks the package URL or its signature");
  auto resolved = resolve_package_url(*url, endpoint);
  if (!resolved || !resolved->starts_with("https://")) return fail("the update package's URL is not an https URL");
  return std::optional<UpdateManifest>{UpdateManifest{*version, *resolved, *signature}};
}

}  // namespace platform::updater
