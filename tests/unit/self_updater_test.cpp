/*
 * Exercises the self-updater built from UpdaterSettings. check_for_update reads the manifest and
 * offers only a greater version. download_update and verify_update_signature accept a package only
 * when its signature matches and its signed comment names the offered version and this platform.
 * install_update needs a real installation. The fixture's fetch function serves bodies from a map
 * and records each URL, size cap and fetch kind. update_fetch is also checked on its own, and a
 * final test runs a whole update pass.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "platform/updater/package_install.hpp"
#include "platform/updater/self_updater.hpp"
#include "platform/updater/update_manifest.hpp"
#include "support/update_kit.hpp"
#include "update/update_fetch.hpp"
#include "update/update_install.hpp"
#include "update/update_task.hpp"

using namespace platform;
using namespace update_kit;

namespace {

constexpr const char* ENDPOINT = "https://service.test/downloads/desktop/update.json";

struct SelfUpdaterTest : ::testing::Test {
  // One signing key is made for the whole suite and shared by every test; its setting() is the
  // public key each updater is built with.
  static inline SigningKey* key = nullptr;
  static void SetUpTestSuite() { key = new SigningKey; }
  static void TearDownTestSuite() { delete key; }

  std::map<std::string, std::string> served;  // URL -> body
  std::vector<std::pair<std::string, std::size_t>> fetched;
  std::vector<FetchKind> kinds;
  TempFolder temp;

  // By default the updater has no installation, so only the install tests pass one. A URL missing
  // from served fails with the same text update_fetch gives for a 404.
  std::shared_ptr<Updater> updater(Result<fs::path> installed = fail("no installation")) {
    UpdaterSettings settings{ENDPOINT, key->setting(), "0.8.0",
                             [this](const std::string& url, std::size_t cap, FetchKind kind) -> Result<std::string> {
                               fetched.emplace_back(url, cap);
                               kinds.push_back(kind);
                               auto it = served.find(url);
                               if (it == served.end()) return fail("the update server answered 404");
                               return it->second;
                             }};
    // The result is dereferenced, so the settings here must always build.
    return *updater::make_self_updater(settings, std::move(installed));
  }
  void publish(const std::string& version, const std::string& package, const std::string& signature) {
    // The manifest offers one linux-x86_64 entry with a relative URL and the given signature.
    served[ENDPOINT] = nlohmann::json{{"version", version},
                                      {"platforms", {{"linux-x86_64", {{"url", "p.tar.gz"}, {"signature", signature}}}}}}
                           .dump();
    served["https://service.test/downloads/desktop/p.tar.gz"] = package;
  }
  // Signed as scripts/sign-update signs a release.
  static std::string sign_release(const std::string& package, const std::string& version) {
    // The comment is the program name, the version and the platform, joined by single spaces.
    return key->sign(package, false, "belvora-desktop " + version + " linux-x86_64");
  }
};

}  // namespace

// Equal, lower, a pre-release of 0.8.0 and 0.8.0 with build metadata are not updates; a
// pre-release of 0.8.1 is.
TEST_F(SelfUpdaterTest, OnlyAGreaterVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    bool update;
  } cases[] = {{"0.8.0", false}, {"0.7.9", false}, {"0.8.0-rc.1", false}, {"0.8.0+build.2", false},
               {"0.8.1-beta", true}, {"0.9.0", true}, {"1.0.0", true}};
  for (const auto& c : cases) {
    // Checking only reads the manifest, so a signature over "pkg" with the default comment is
    // enough here.
    publish(c.offered, "pkg", key->sign("pkg"));
    auto found = updater()->check_for_update();
    ASSERT_TRUE(found) << c.offered << ": " << found.error();
    EXPECT_EQ(found->has_value(), c.update) << c.offered;
  }
  // The manifest is fetched with its own cap, MANIFEST_MAX_BYTES.
  EXPECT_EQ(fetched.back(), std::make_pair(std::string(ENDPOINT), updater::MANIFEST_MAX_BYTES));
}

TEST_F(SelfUpdaterTest, DownloadGivesTheBytesOnlyWithAValidSignature) {
  const std::string package = make_archive(installation_entries("0.9.0"));
  publish("0.9.0", package, sign_release(package, "0.9.0"));
  auto u = updater();
  auto found = u->check_for_update();
  ASSERT_TRUE(found && *found);
  auto bytes = u->download_update(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, package);
  // The package gets the PACKAGE_MAX_BYTES cap, and the recorded kinds show the manifest was
  // fetched first.
  EXPECT_EQ(fetched.back().second, updater::PACKAGE_MAX_BYTES);
  EXPECT_EQ(kinds, (std::vector<FetchKind>{FetchKind::Manifest, FetchKind::Package}));

  // Altered bytes fail the download, while the original bytes still verify against the same
  // record.
  served["https://service.test/downloads/desktop/p.tar.gz"] = package + "tampered";
  EXPECT_EQ(u->download_update(**found).error(), "the update signature does not match the package");
  EXPECT_TRUE(u->verify_update_signature(package, **found));
}

TEST_F(SelfUpdaterTest, InstallsOnlyIntoAnInstallation) {
  const std::string package = make_archive(installation_entries("0.9.0"));
  publish("0.9.0", package, sign_release(package, "0.9.0"));
  auto record = **updater()->check_for_update();
  // install_update passes the installation lookup's error through unchanged.
  EXPECT_EQ(updater(fail("this program runs from its build folder"))->install_update(record, package).error(),
            "this program runs from its build folder");

  make_installation(temp.path() / "belvora", "0.8.0");
  auto installed = updater(temp.path() / "belvora")->install_update(record, package);
  ASSERT_TRUE(installed) << installed.error();
  // A successful install rewrites the installation's version file with the offered version.
  EXPECT_EQ(read_file(temp.path() / "belvora/share/belvora/version"), "0.9.0\n");
}

TEST_F(SelfUpdaterTest, BuildingFailsOnABadKeySetting) {
  UpdaterSettings settings{ENDPOINT, "not a key", "0.8.0", [](const std::string&, std::size_t, FetchKind) -> Result<std::string> { return ""; }};
  // A key setting that does not parse fails when the updater is built.
  EXPECT_EQ(updater::make_self_updater(settings, fail("none")).error(), "the update key is not a minisign public key");
}

// update_fetch sends a GET with the cap as max_body_bytes. A 404 becomes the server-answer text,
// and a reply whose fourth field, body_over_cap, is set becomes a size error naming the cap.
TEST(UpdateFetch, StatusAndCapBecomeErrors) {
  FakeService service;
  auto fetch = update_fetch(service.transport());
  service.reply(200, "body");
  EXPECT_EQ(*fetch("https://service.test/a", 10, FetchKind::Manifest), "body");
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].method, "GET");
  EXPECT_EQ(service.requests[0].max_body_bytes, 10u);
  service.reply(404, "missing");
  EXPECT_EQ(fetch("https://service.test/a", 10, FetchKind::Manifest).error(), "the update server answered 404");
  service.replies.push_back(HttpResponse{200, "", {}, true});
  EXPECT_EQ(fetch("https://service.test/a", 10, FetchKind::Package).error(), "the download is larger than 10 bytes");
}

TEST(UpdateFetch, OnlyThePackageOutlastsTheTotalDeadline) {
  FakeService service;
  auto fetch = update_fetch(service.transport());
  service.reply(200, "{}");
  service.reply(200, "package");
  (void)fetch("https://service.test/update.json", 10, FetchKind::Manifest);
  (void)fetch("https://service.test/p.tar.gz", 10, FetchKind::Package);
  ASSERT_EQ(service.requests.size(), 2u);
  // Only the package fetch gets the WhileMoving deadline; the manifest must finish within the
  // total deadline.
  EXPECT_EQ(service.requests[0].deadline, HttpDeadline::Total);
  EXPECT_EQ(service.requests[1].deadline, HttpDeadline::WhileMoving);
}

TEST_F(SelfUpdaterTest, OnlyAPackageSignedForTheOfferedVersionAndThisPlatformIsTaken) {
  const std::string package = make_archive(installation_entries("0.9.0"));
  struct Case {
    const char* offered;
    std::string comment;
    bool taken;
  } cases[] = {
      {"0.9.0", "belvora-desktop 0.9.0 linux-x86_64", true},
      {"0.9.0-rc.1+b7", "belvora-desktop 0.9.0-rc.1+b7 linux-x86_64", true},  // the manifest's text as written
      {"0.9.0", "belvora-desktop 0.1.0 linux-x86_64", false},  // an old release offered as new
      {"0.9.0-rc.1+b7", "belvora-desktop 0.9.0-rc.1 linux-x86_64", false},
      {"0.9.0", "belvora-desktop 0.9.0 darwin-x86_64", false},
      {"0.9.0", "belvora-desktop 0.9.0 linux-x86_64 ", false},
      {"0.9.0", "belvora-desktop  0.9.0 linux-x86_64", false},
      {"0.9.0", "other-program 0.9.0 linux-x86_64", false},
      {"0.9.0", "belvora test", false},
  };
  for (const auto& c : cases) {
    // The signed comment must equal the program name, the offered version text as written
    // (pre-release and build metadata included) and linux-x86_64, joined by single spaces. Any
    // other version, platform, program, spacing or shape is refused.
    SCOPED_TRACE(c.comment);
    publish(c.offered, package, key->sign(package, false, c.comment));
    auto u = updater();
    auto found = u->check_for_update();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, c.offered);
    auto bytes = u->download_update(**found);
    // Download and standalone verification must agree, down to the same error text.
    auto verified = u->verify_update_signature(package, **found);
    EXPECT_EQ(bytes.has_value(), c.taken);
    EXPECT_EQ(verified.has_value(), c.taken);
    if (!c.taken) {
      const std::string expected = "the update package is signed for \"" + c.comment + "\", not for \"belvora-desktop " +
                                   c.offered + " linux-x86_64\"";
      EXPECT_EQ(bytes.error(), expected);
      EXPECT_EQ(verified.error(), expected);
    }
  }
}

// The downgrade through the unsigned manifest, end to end: a release 0.1.0, correctly signed,
// offered as 0.9.0.
TEST_F(SelfUpdaterTest, AnOldReleaseOfferedAsNewIsRefusedBeforeTheQuestionAndChangesNothing) {
  // The installation is snapshotted so the last check can show that no file changed.
  const fs::path installed = temp.path() / "belvora";
  make_installation(installed, "0.8.0");
  const std::string before = snapshot(installed);
  const std::string old_release = make_archive(installation_entries("0.1.0"));
  publish("0.9.0", old_release, sign_release(old_release, "0.1.0"));

  FakeApp app;
  app.updater = updater(installed);
  std::vector<std::string> log;
  // Log lines go into log, and the wait function returns false at once.
  UpdateRuntime runtime{app, std::make_shared<PendingUpdate>(), [&log](std::string_view line) { log.emplace_back(line); },
                        [](std::chrono::seconds) { return false; }};
  // UPDATE_PROMPT_OPEN is global state, so it is reset before the pass and checked after it.
  UPDATE_PROMPT_OPEN = false;
  UpdateTaskMemory memory;
  update_pass(runtime, memory);
  // The exit event after the refused pass must not install anything either.
  on_run_event(runtime, platform::RunEvent::Exit);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "check", "found 0.9.0",
                     "error: the update package is signed for \"belvora-desktop 0.1.0 linux-x86_64\", not for "
                     "\"belvora-desktop 0.9.0 linux-x86_64\""}));
  EXPECT_TRUE(app.dialogs.empty());
  EXPECT_TRUE(app.notifications.empty());
  EXPECT_FALSE(UPDATE_PROMPT_OPEN);
  EXPECT_EQ(snapshot(installed), before);
}
