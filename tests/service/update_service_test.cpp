// The self-updater over real TLS to the demo service, through the program's own client.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "demo_fixture.hpp"
#include "platform/updater/self_updater.hpp"
#include "support/update_kit.hpp"
#include "update/update_fetch.hpp"

namespace {

class UpdateService : public DemoFixture {
 protected:
  static inline update_kit::SigningKey* key = nullptr;
  static void SetUpTestSuite() { key = new update_kit::SigningKey; }
  static void TearDownTestSuite() { delete key; }

  std::shared_ptr<platform::Updater> updater() {
    platform::UpdaterSettings settings{url("/downloads/desktop/update.json"), key->setting(), "0.8.0",
                                       update_fetch([this](const HttpRequest& r) { return send_http(r, options); })};
    return *platform::updater::make_self_updater(settings, fail("no installation"));
  }
  void publish(const std::string& package, const std::string& signature) {
    service.set_update_manifest(
        nlohmann::json{{"version", "0.9.0"},
                       {"platforms", {{"linux-x86_64", {{"url", "p.tar.gz"}, {"signature", signature}}}}}}
            .dump());
    service.set_download("p.tar.gz", package);
  }
};

}  // namespace

TEST_F(UpdateService, FindsAndDownloadsASignedPackage) {
  const std::string package = update_kit::make_archive(update_kit::installation_entries("0.9.0"));
  publish(package, key->sign(package));
  for (bool chunked : {false, true}) {
    demo::Misbehaviour misbehaviour;
    misbehaviour.chunked_downloads = chunked;
    service.set_misbehaviour(misbehaviour);
    auto u = updater();
    auto found = u->check_for_update();
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    EXPECT_EQ((*found)->version, "0.9.0");
    EXPECT_EQ((*found)->url, url("/downloads/desktop/p.tar.gz"));
    auto bytes = u->download_update(**found);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, package);
  }
  const auto request = service.last_request();
  EXPECT_EQ(request.header("User-Agent"), "BelvoraDesktop/0.8.0");
  EXPECT_FALSE(request.header("Cookie"));
}

TEST_F(UpdateService, HostileAnswersEndInOneErrorAndNothingKept) {
  const std::string package = "not an archive";
  publish(package, key->sign(package + "x"));
  auto found = updater()->check_for_update();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(updater()->download_update(**found).error(), "the update signature does not match the package");

  service.set_update_manifest(R"({"version": 9e99999999, "platforms": []})");
  EXPECT_EQ(updater()->check_for_update().error(), "the update manifest is not valid JSON");
  service.set_update_manifest(R"({"version": ["0.9.0"], "platforms": {}})");
  EXPECT_EQ(updater()->check_for_update().error(), "the update manifest names no version");
  service.set_update_manifest(std::string(70 * 1024, ' '));
  EXPECT_EQ(updater()->check_for_update().error(), "the download is larger than 65536 bytes");

  demo::Misbehaviour misbehaviour;
  misbehaviour.status = 500;
  service.set_misbehaviour(misbehaviour);
  EXPECT_EQ(updater()->check_for_update().error(), "the update server answered 500");
}
