#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
#include "platform/updater/package_install.hpp"
#include "platform/updater/self_updater.hpp"
#include "platform/updater/update_manifest.hpp"
#include "support/update_kit.hpp"
#include "update/update_fetch.hpp"

using namespace platform;
using namespace update_kit;

namespace {

constexpr const char* ENDPOINT = "https://service.test/downloads/desktop/update.json";

struct SelfUpdaterTest : ::testing::Test {
  static inline SigningKey* key = nullptr;
  static void SetUpTestSuite() { key = new SigningKey; }
  static void TearDownTestSuite() { delete key; }

  std::map<std::string, std::string> served;  // URL -> body
  std::vector<std::pair<std::string, std::size_t>> fetched;
  TempFolder temp;

  std::shared_ptr<Updater> updater(Result<fs::path> installed = fail("no installation")) {
    UpdaterSettings settings{ENDPOINT, key->setting(), "0.8.0",
                             [this](const std::string& url, std::size_t cap) -> Result<std::string> {
                               fetched.emplace_back(url, cap);
                               auto it = served.find(url);
                               if (it == served.end()) return fail("the update server answered 404");
                               return it->second;
                             }};
    return *updater::make_self_updater(settings, std::move(installed));
  }
  void publish(const std::string& version, const std::string& package, const std::string& signature) {
    served[ENDPOINT] = nlohmann::json{{"version", version},
                                      {"platforms", {{"linux-x86_64", {{"url", "p.tar.gz"}, {"signature", signature}}}}}}
                           .dump();
    served["https://service.test/downloads/desktop/p.tar.gz"] = package;
  }
};

}  // namespace

TEST_F(SelfUpdaterTest, OnlyAGreaterVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    bool update;
  } cases[] = {{"0.8.0", false}, {"0.7.9", false}, {"0.8.0-rc.1", false}, {"0.8.0+build.2", false},
               {"0.8.1-beta", true}, {"0.9.0", true}, {"1.0.0", true}};
  for (const auto& c : cases) {
    publish(c.offered, "pkg", key->sign("pkg"));
    auto found = updater()->check_for_update();
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.update) << c.offered;
  }
  EXPECT_EQ(fetched.back(), std::make_pair(std::string(ENDPOINT), updater::MANIFEST_MAX_BYTES));
}

TEST_F(SelfUpdaterTest, DownloadGivesTheBytesOnlyWithAValidSignature) {
  const std::string package = make_archive(installation_entries("0.9.0"));
  publish("0.9.0", package, key->sign(package));
  auto u = updater();
  auto found = u->check_for_update();
  ASSERT_TRUE(found && *found);
  auto bytes = u->download_update(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, package);
  EXPECT_EQ(fetched.back().second, updater::PACKAGE_MAX_BYTES);

  served["https://service.test/downloads/desktop/p.tar.gz"] = package + "tampered";
  EXPECT_EQ(u->download_update(**found).error(), "the update signature does not match the package");
  EXPECT_TRUE(u->verify_update_signature(package, **found));
}

TEST_F(SelfUpdaterTest, InstallsOnlyIntoAnInstallation) {
  const std::string package = make_archive(installation_entries("0.9.0"));
  publish("0.9.0", package, key->sign(package));
  auto record = **updater()->check_for_update();
  EXPECT_EQ(updater(fail("this program runs from its build folder"))->install_update(record, package).error(),
            "this program runs from its build folder");

  make_installation(temp.path() / "belvora", "0.8.0");
  auto installed = updater(temp.path() / "belvora")->install_update(record, package);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_file(temp.path() / "belvora/share/belvora/version"), "0.9.0\n");
}

TEST_F(SelfUpdaterTest, BuildingFailsOnABadKeySetting) {
  UpdaterSettings settings{ENDPOINT, "not a key", "0.8.0", [](const std::string&, std::size_t) -> Result<std::string> { return ""; }};
  EXPECT_EQ(updater::make_self_updater(settings, fail("none")).error(), "the update key is not a minisign public key");
}

TEST(UpdateFetch, StatusAndCapBecomeErrors) {
  FakeService service;
  auto fetch = update_fetch(service.transport());
  service.reply(200, "body");
  EXPECT_EQ(*fetch("https://service.test/a", 10), "body");
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].method, "GET");
  EXPECT_EQ(service.requests[0].max_body_bytes, 10u);
  service.reply(404, "missing");
  EXPECT_EQ(fetch("https://service.test/a", 10).error(), "the update server answered 404");
  service.replies.push_back(HttpResponse{200, "", {}, true});
  EXPECT_EQ(fetch("https://service.test/a", 10).error(), "the download is larger than 10 bytes");
}
