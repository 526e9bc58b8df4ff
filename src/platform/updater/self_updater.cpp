/*
 * Builds the Updater used on this platform from the manifest reader, minisign verification and
 * package installation. make_self_updater checks the settings once and hands a SelfUpdater the
 * parsed running version, the decoded key and the installation lookup. The record from
 * check_for_update feeds download_update, whose verified bytes feed install_update.
 */
#include "platform/updater/self_updater.hpp"

#include "platform/updater/minisign.hpp"
#include "platform/updater/package_install.hpp"
#include "platform/updater/semver.hpp"
#include "platform/updater/update_manifest.hpp"

namespace platform::updater {
namespace {

// What scripts/sign-update puts in the signature's trusted comment. The manifest is not
// signed; the comment is, so it alone says which release the package is: a package signed
// for another version or platform (an old one offered as new, say) is refused.
std::string release_comment(std::string_view version) {
  // For example version "1.4.0" gives "belvora-desktop 1.4.0 " followed by the platform key; the
  // version is the manifest's text as written, so "1.4.0+b7" must appear in the comment with its
  // build part.
  return "belvora-desktop " + std::string(version) + " " + std::string(PLATFORM_KEY);
}

class SelfUpdater final : public Updater {
 public:
  SelfUpdater(const UpdaterSettings& settings, Semver current, MinisignKey key, Result<std::filesystem::path> installed)
      : settings_(settings), current_(std::move(current)), key_(key), installed_(std::move(installed)) {}

  Result<> check_replaceable() override {
    // Without an installation there is nothing to test here; install_update reports that reason
    // instead.
    if (!installed_) return {};
    return updater::check_replaceable(*installed_);
  }

  Result<std::optional<UpdateRecord>> check_for_update() override {
    auto body = settings_.fetch(settings_.endpoint, MANIFEST_MAX_BYTES, FetchKind::Manifest);
    if (!body) return fail(body.error());
    auto manifest = read_update_manifest(*body, settings_.endpoint, current_);
    if (!manifest) return fail(manifest.error());
    // An empty optional means the manifest's version is not newer than the running one.
    if (!*manifest) return std::optional<UpdateRecord>{};
    const auto& offer = **manifest;
    return std::optional<UpdateRecord>{UpdateRecord{offer.version_text, offer.url, offer.signature}};
  }

  Result<std::string> download_update(const UpdateRecord& update) override {
    auto package = settings_.fetch(update.url, PACKAGE_MAX_BYTES, FetchKind::Package);
    if (!package) return fail(package.error());
    // The bytes are returned only after the signature and its trusted comment match, so this path
    // never hands install_update an unverified download.
    if (auto verified = verify_update_signature(*package, update); !verified) return fail(verified.error());
    return package;
  }

  Result<> verify_update_signature(std::string_view bytes, const UpdateRecord& update) override {
    auto comment = verify_minisign(key_, update.signature, bytes);
    if (!comment) return fail(comment.error());
    if (auto expected = release_comment(update.version); *comment != expected)
      return fail("the update package is signed for \"" + *comment + "\", not for \"" + expected + "\"");
    return {};
  }

  Result<> install_update(const UpdateRecord&, std::string_view bytes) override {
    if (!installed_) return fail(installed_.error());
    return install_package(bytes, *installed_);
  }

 private:
  UpdaterSettings settings_;
  Semver current_;
  MinisignKey key_;
  Result<std::filesystem::path> installed_;
};

}  // namespace

Result<std::shared_ptr<Updater>> make_self_updater(const UpdaterSettings& settings,
                                                   Result<std::filesystem::path> installed) {
  // Each setting is checked before an Updater exists, so a bad key or version fails here rather
  // than at the first update check.
  if (!settings.fetch) return fail("the updater has no way to fetch");
  auto current = parse_semver(settings.current_version);
  if (!current) return fail("the running version is not a semantic version");
  auto key = read_public_key_setting(settings.pubkey);
  if (!key) return fail(key.error());
  return std::shared_ptr<Updater>(std::make_shared<SelfUpdater>(settings, *current, *key, std::move(installed)));
}

}  // namespace platform::updater
