#pragma once
// The self-updater of this platform: the manifest at the one endpoint, minisign signatures,
// tar packages unpacked beside the installation folder.
#include <filesystem>
#include <memory>

#include "platform/updater.hpp"

namespace platform::updater {

// `installed` is the installation folder found at start-up, or the reason there is none;
// without one, checks and downloads work and every installation fails with that reason.
Result<std::shared_ptr<Updater>> make_self_updater(const UpdaterSettings& settings,
                                                   Result<std::filesystem::path> installed);

}  // namespace platform::updater
