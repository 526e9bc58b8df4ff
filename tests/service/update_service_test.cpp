// The self-updater over real TLS to the demo service, through the program's own client.
#include <gtest/gtest.h>

#include <random>

#include <nlohmann/json.hpp>

#include "byte_relay.hpp"
#include "demo_fixture.hpp"
#include "platform/updater/self_updater.hpp"
#include "support/update_kit.hpp"
#include "update/update_fetch.hpp"

namespace {

// Fixture that builds self-updaters aimed at the demo service's manifest. One signing key serves
// the whole suite, and its public half becomes each updater's key setting.
class UpdateService : public DemoFixture {
 protected:
  // Shared by every test in the suite and made once in SetUpTestSuite, because making a SigningKey
  // runs minisign to generate a key pair.
  static inline update_kit::SigningKey* key = nullptr;
  static void SetUpTestSuite() { key = new update_kit::SigningKey; }
  static void TearDownTestSuite() { delete key; }

  // Through `base` (another way to the service, such as a slow relay) when given.
  std::shared_ptr<platform::Updater> updater(Result<std::filesystem::path> installed = fail("no installation"),
                                             const std::string& base = {}) {
    // The current version is 0.8.0, so the 0.9.0 that publish announces is the release each test
    // expects to be offered. The fetch lambda captures `this` and reads `options` at every
    // request, so a test may change options before or after calling updater().
    platform::UpdaterSettings settings{(base.empty() ? service.base_url() : base) + "/downloads/desktop/update.json",
                                       key->setting(), "0.8.0",
                                       update_fetch([this](const HttpRequest& r) { return send_http(r, options); })};
    return *platform::updater::make_self_updater(settings, std::move(installed));
  }
  void publish(const std::string& package, const std::string& signature) {
    // The manifest's url is relative, and the first test expects it resolved against the
    // manifest's folder, /downloads/desktop/.
    service.set_update_manifest(
        nlohmann::json{{"version", "0.9.0"},
                       {"platforms", {{"linux-x86_64", {{"url", "p.tar.gz"}, {"signature", signature}}}}}}
            .dump());
    // Served under the same relative name the manifest gives, so the resolved URL finds these
    // bytes.
    service.set_download("p.tar.gz", package);
  }
  static std::string sign_release(const std::string& package) {
    // Signs the package's hash (legacy off) with a comment naming version 0.9.0 and the platform.
    return key->sign(package, false, "belvora-desktop 0.9.0 linux-x86_64");
  }
  // The service's address through a relay of its own port.
  std::string via(int relay_port) const { return "https://localhost:" + std::to_string(relay_port); }
};

// An installation folder's package padded with `size` bytes that do not compress.
std::string package_of_size(std::size_t size) {
  // A fixed seed of 7 gives the same package on every run. Random bytes barely compress, so the
  // gzip archive stays over `size` bytes, which the slow-line test asserts.
  std::mt19937_64 random(7);
  std::string padding(size, '\0');
  // Each 64-bit draw is cut to its low byte.
  for (auto& byte : padding) byte = static_cast<char>(random());
  auto entries = update_kit::installation_entries("0.9.0");
  entries.push_back({update_kit::Entry::File, "share/belvora/padding", padding});
  return update_kit::make_archive(entries);
}

int service_port(const std::string& base_url) { return std::stoi(base_url.substr(base_url.rfind(':') + 1)); }

}  // namespace

// Runs twice, once with plain and once with chunked downloads, using a fresh updater each round.
TEST_F(UpdateService, FindsAndDownloadsASignedPackage) {
  const std::string package = update_kit::make_archive(update_kit::installation_entries("0.9.0"));
  publish(package, sign_release(package));
  for (bool chunked : {false, true}) {
    demo::Misbehaviour misbehaviour;
    misbehaviour.chunked_downloads = chunked;
    service.set_misbehaviour(misbehaviour);
    auto u = updater();
    auto found = u->check_for_update();
    // `found` holds a result that wraps an optional: the first check is that the request
    // succeeded, the second that an update is offered, and the message names whichever failed.
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->version, "0.9.0");
    EXPECT_EQ((*found)->url, url("/downloads/desktop/p.tar.gz"));
    auto bytes = u->download_update(**found);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, package);
  }
  // The last request is the chunked round's download; it must carry the current version in the
  // User-Agent and send no cookie.
  const auto request = service.last_request();
  EXPECT_EQ(request.header("User-Agent"), "BelvoraDesktop/0.8.0");
  EXPECT_FALSE(request.header("Cookie"));
}

TEST_F(UpdateService, HostileAnswersEndInOneErrorAndNothingKept) {
  const std::string package = "not an archive";
  // The signature is valid, but for different bytes. Checking for an update still succeeds because
  // only the download is checked against the signature.
  publish(package, key->sign(package + "x"));
  auto found = updater()->check_for_update();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(updater()->download_update(**found).error(), "the update signature does not match the package");

  // The number lies outside double's range, so parsing fails and is reported as invalid JSON
  // rather than as a bad version.
  service.set_update_manifest(R"({"version": 9e99999999, "platforms": []})");
  EXPECT_EQ(updater()->check_for_update().error(), "the update manifest is not valid JSON");
  // Valid JSON whose version is an array counts as naming no version.
  service.set_update_manifest(R"({"version": ["0.9.0"], "platforms": {}})");
  EXPECT_EQ(updater()->check_for_update().error(), "the update manifest names no version");
  // 70 KiB of spaces is more than the manifest's 65536-byte cap, so the text is refused before it
  // is parsed.
  service.set_update_manifest(std::string(70 * 1024, ' '));
  EXPECT_EQ(updater()->check_for_update().error(), "the download is larger than 65536 bytes");

  demo::Misbehaviour misbehaviour;
  // Every answer becomes HTTP 500, and the status number appears in the error.
  misbehaviour.status = 500;
  service.set_misbehaviour(misbehaviour);
  EXPECT_EQ(updater()->check_for_update().error(), "the update server answered 500");
}

// A line under about 30 KB/s could never bring a package within a total deadline of 20 s: at
// 40 KB/s a 2 MB package takes some 50 s, arrives whole and installs.
TEST_F(UpdateService, APackageOnASlowLineArrivesAndInstalls) {
  // 2,000,000 incompressible padding bytes plus the installation files and archive overhead.
  const std::string package = package_of_size(2 * 1000 * 1000);
  ASSERT_GT(package.size(), 2'000'000u);
  publish(package, sign_release(package));
  bench::ByteRelay relay;
  // The relay forwards to the service's own port at 40,000 bytes/s and never stalls, so the
  // download takes about 50 s.
  auto port = relay.start(service_port(service.base_url()), {.bytes_per_second = 40 * 1000, .stall_after = {}});
  ASSERT_TRUE(port) << port.error();

  // The installation is built at version 0.8.0 inside a temporary folder that is removed when the
  // test ends.
  update_kit::TempFolder temp;
  const auto installed = temp.path() / "belvora";
  update_kit::make_installation(installed, "0.8.0");
  auto u = updater(installed, via(*port));
  auto found = u->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  const auto started = std::chrono::steady_clock::now();
  auto bytes = u->download_update(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  // The download outlasting HTTP_TIMEOUT_SECS shows that the updater applies no total deadline of
  // that length to package downloads.
  EXPECT_GT(std::chrono::steady_clock::now() - started, HTTP_TIMEOUT_SECS);  // the line was that slow
  EXPECT_EQ(*bytes, package);
  // Installing replaces the 0.8.0 installation; its version file then reads 0.9.0.
  auto done = u->install_update(**found, *bytes);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(update_kit::read_file(installed / "share/belvora/version"), "0.9.0\n");
}

// A download that stops moving is given up once it has been under the speed floor for the
// low-speed time (shortened here), and nothing is kept.
TEST_F(UpdateService, AStalledPackageIsGivenUp) {
  const std::string package = package_of_size(300 * 1000);
  publish(package, sign_release(package));
  bench::ByteRelay relay;
  // The relay stops forwarding after 100,000 bytes of the roughly 300 KB package, so the download
  // can never finish.
  auto port = relay.start(service_port(service.base_url()), {.stall_after = 100 * 1000});
  ASSERT_TRUE(port) << port.error();
  // Shortened from its default so the stall is detected in about 2 s.
  options.low_speed_time = std::chrono::seconds(2);
  auto u = updater(fail("no installation"), via(*port));
  auto found = u->check_for_update();
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  auto bytes = u->download_update(**found);
  ASSERT_FALSE(bytes);
  // The transfer layer's timeout message is passed through unchanged as the download's error.
  EXPECT_EQ(bytes.error(), "Timeout was reached");
}
