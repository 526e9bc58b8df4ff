#pragma once
// The program's installation folder and how a package replaces it. The folder is the install
// prefix of `cmake --install`; a package is a tar archive of such a folder. The new content is
// unpacked into a fresh folder beside the installed one and swapped in with two renames, so a
// failure at any step leaves the old version in place and runnable.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/result.hpp"

namespace platform::updater {

inline constexpr std::size_t PACKAGE_MAX_BYTES = 256 * 1024 * 1024;
// Written by the install rules at the top of the folder: only a folder that holds it is ours
// to replace.
inline constexpr std::string_view INSTALL_MARKER = ".belvora-installation";
inline constexpr std::string_view PROGRAM_IN_FOLDER = "bin/belvora-desktop";

// The installation folder of the program at `executable` (<folder>/bin/belvora-desktop), or
// the reason there is none: a program run from its build folder has no installation.
Result<std::filesystem::path> locate_installation(const std::filesystem::path& executable);

// Whether this process may replace `installed`: make and rename folders beside it, and empty
// it. An installation made by root (`sudo cmake --install`) is not replaceable by its users;
// the error says so and how such an installation is updated.
Result<> check_replaceable(const std::filesystem::path& installed);

// Unpacks `package` into `folder`, which must be empty or not exist yet. Every entry must stay inside it:
// no absolute path, no "..", no link pointing out, nothing but files, folders and links.
Result<> unpack_package(std::string_view package, const std::filesystem::path& folder);

// Steps of an installation, named for tests that make one of them fail.
enum class InstallStep { Stage, Unpack, Check, SetAside, SwapIn, RemoveOld };
using InstallFault = std::function<Result<>(InstallStep)>;

Result<> install_package(std::string_view package, const std::filesystem::path& installed,
                         const InstallFault& fault = {});

// Replaces the process with the program installed in `installed`, under the name this process
// was started with and without its other arguments. Returns only when that fails.
Result<> exec_installed(const std::filesystem::path& installed);

}  // namespace platform::updater
