/*
 * Checks read_update_manifest, which turns a manifest body into one of three outcomes: an error
 * string, an empty result meaning no update, or an offer. The version is compared with the running
 * 0.8.0 before the platform entry is looked at. The entry's URL is resolved against the manifest's
 * own address and must be https. The JSON is read strictly, refusing duplicate keys, trailing
 * bytes, deep nesting, number overflow and oversized bodies.
 */
#include <gtest/gtest.h>

#include "platform/updater/update_manifest.hpp"

using namespace platform::updater;

namespace {

constexpr const char* ENDPOINT = "https://service.test/downloads/desktop/update.json";
// The running version every case is compared against. Only a strictly newer version gives an
// offer.
const Semver RUNNING = *parse_semver("0.8.0");

struct Case {
  const char* name;
  std::string body;
  const char* expected;  // the package URL, or the error
};

// The version is inserted as raw JSON, so callers pass their own quotes, or none to test a bare
// number. The darwin entry is a decoy next to the linux-x86_64 entry under test.
std::string manifest(const std::string& version, const std::string& entry) {
  return R"({"version": )" + version + R"(, "notes": "n", "platforms": {"darwin-x86_64": {"url": "https://x/y"}, "linux-x86_64": )" + entry + "}}";
}
const std::string GOOD_ENTRY = R"({"url": "https://cdn.test/p.tar.gz", "signature": "sig"})";

}  // namespace

TEST(UpdateManifest, ReadsTheEntryForThisPlatformStrictly) {
  const Case cases[] = {
      {"good", manifest(R"("0.9.0")", GOOD_ENTRY), "https://cdn.test/p.tar.gz"},
      {"file name relative to the manifest", manifest(R"("0.9.0")", R"({"url": "p.tar.gz", "signature": "s"})"),
       "https://service.test/downloads/desktop/p.tar.gz"},
      {"path from the root", manifest(R"("0.9.0")", R"({"url": "/pkg/p.tar.gz", "signature": "s"})"),
       "https://service.test/pkg/p.tar.gz"},
      {"plain http package", manifest(R"("0.9.0")", R"({"url": "http://cdn.test/p", "signature": "s"})"),
       "the update package's URL is not an https URL"},
      {"relative escape to another scheme", manifest(R"("0.9.0")", R"({"url": "//evil.test/p", "signature": "s"})"),
       "the update package's URL is not an https URL"},
      {"no entry for this platform", R"({"version": "0.9.0", "platforms": {"darwin-x86_64": {}}})",
       "the update manifest has no entry for linux-x86_64"},
      {"no platforms", R"({"version": "0.9.0"})", "the update manifest lists no platforms"},
      {"running version, no entry", R"({"version": "0.8.0", "platforms": {}})", "no update"},
      {"older version", manifest(R"("0.7.0")", GOOD_ENTRY), "no update"},
      {"entry not an object", manifest(R"("0.9.0")", "[]"),
       "the update manifest's entry for this platform is not an object"},
      {"no signature", manifest(R"("0.9.0")", R"({"url": "https://cdn.test/p"})"),
       "the update manifest's entry lacks the package URL or its signature"},
      {"url of the wrong type", manifest(R"("0.9.0")", R"({"url": 7, "signature": "s"})"),
       "the update manifest's entry lacks the package URL or its signature"},
      {"version a number", manifest("0.9", GOOD_ENTRY), "the update manifest names no version"},
      {"huge number", manifest("1e999999", GOOD_ENTRY), "the update manifest is not valid JSON"},
      {"version not semver", manifest(R"("v0.9")", GOOD_ENTRY),
       "the update manifest's version is not a semantic version"},
      {"malformed JSON", R"({"version": "0.9.0",)", "the update manifest is not valid JSON"},
      {"trailing data", manifest(R"("0.9.0")", GOOD_ENTRY) + "{}", "the update manifest is not valid JSON"},
      {"NUL then trailing data", manifest(R"("0.9.0")", GOOD_ENTRY) + std::string(1, '\0') + "{}",
       "the update manifest is not valid JSON"},
      {"a lone NUL at the end", manifest(R"("0.9.0")", GOOD_ENTRY) + std::string(1, '\0'),
       "the update manifest is not valid JSON"},
      {"nested duplicate key", manifest(R"("0.9.0")", R"({"url": "https://a/p", "url": "https://b/p", "signature": "s"})"),
       "the update manifest is not valid JSON"},
      {"same key in two objects", manifest(R"("0.9.0")", R"({"url": "https://cdn.test/p.tar.gz", "signature": "s", "x": {"url": 1}})"),
       "https://cdn.test/p.tar.gz"},
      {"duplicate key", R"({"version": "0.1.0", "version": "0.9.0", "platforms": {}})",
       "the update manifest is not valid JSON"},
      {"deep nesting", R"({"version": "0.9.0", "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}",
       "the update manifest is not valid JSON"},
      {"not an object", R"(["0.9.0"])", "the update manifest is not a JSON object"},
      {"endless data", std::string(70 * 1024, ' ') + "{}", "the update manifest is too large"},
  };
  for (const auto& c : cases) {
    auto read = read_update_manifest(c.body, ENDPOINT, RUNNING);
    // A read error yields its message, an empty result yields "no update", and an offer yields its
    // resolved package URL.
    EXPECT_EQ(read ? (*read ? (*read)->url : "no update") : read.error(), c.expected) << c.name;
  }
}

TEST(UpdateManifest, KeepsVersionAndSignature) {
  auto read = read_update_manifest(manifest(R"("1.2.3-rc.1")", GOOD_ENTRY), ENDPOINT, RUNNING);
  ASSERT_TRUE(read && *read);
  // The prerelease part is kept both in the parsed version and in the raw text.
  EXPECT_EQ((*read)->version.text(), "1.2.3-rc.1");
  EXPECT_EQ((*read)->version_text, "1.2.3-rc.1");
  EXPECT_EQ((*read)->signature, "sig");
}
