#include "platform/updater/package_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform::updater {
namespace fs = std::filesystem;
namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Top-level names a package may bring; an installation folder that holds anything else is
// not the program's own folder (a prefix such as /usr/local), and is never replaced.
const std::set<std::string, std::less<>> OWN_TOP_LEVEL{"bin", "share", "lib", "libexec",
                                                       std::string(INSTALL_MARKER)};

std::string error_of(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "unknown error";
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A path inside the package: relative, no "..", no empty or "." parts after a leading "./".
// Returns the cleaned path, or nothing.
std::optional<std::string> confined(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.ends_with('/')) path.remove_suffix(1);
  if (path.empty() || path.starts_with('/')) return std::nullopt;
  for (std::size_t start = 0; start <= path.size();) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(path);
}

// A symbolic link's target, read from the link's own folder, must stay inside the package.
// ".." may only lead the target: after a name, which may itself be a link, ".." would be
// resolved on the disk, not in the text.
bool link_stays_inside(const std::string& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  auto depth = std::count(link.begin(), link.end(), '/');
  bool named = false;
  for (std::size_t start = 0; start <= target.size();) {
    auto end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    auto part = target.substr(start, end - start);
    if (part == "..") {
      if (named || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    start = end + 1;
  }
  return true;
}

Result<> copy_data(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(reader, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) return fail("the update package is damaged: " + error_of(reader));
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
      return fail("could not write the update: " + error_of(writer));
  }
}

Result<> unpack_entries(archive* reader, archive* writer, const fs::path& folder) {
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(reader, &entry);
    if (rc == ARCHIVE_EOF) return {};
    if (rc != ARCHIVE_OK) return fail("the update package is not a readable archive: " + error_of(reader));
    const char* raw_path = archive_entry_pathname(entry);
    const std::string_view raw = raw_path ? raw_path : "";
    if ((raw == "." || raw == "./") && archive_entry_filetype(entry) == AE_IFDIR) continue;  // the folder itself
    auto path = confined(raw);
    if (!path) return fail("the update package holds a path outside its folder: " + std::string(raw_path ? raw_path : ""));

    const char* hardlink = archive_entry_hardlink(entry);
    auto type = archive_entry_filetype(entry);
    if (hardlink) {
      auto target = confined(hardlink);
      if (!target) return fail("the update package holds a link pointing outside its folder: " + *path);
      archive_entry_set_hardlink(entry, (folder / *target).c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*path, target))
        return fail("the update package holds a link pointing outside its folder: " + *path);
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return fail("the update package holds a special file: " + *path);
    }
    archive_entry_set_pathname(entry, (folder / *path).c_str());
    // Plain permissions only: no set-id bits, no owner from the package.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    if (archive_write_header(writer, entry) != ARCHIVE_OK)
      return fail("could not write the update: " + error_of(writer));
    if (archive_entry_size(entry) > 0 && !hardlink) {
      if (auto copied = copy_data(reader, writer); !copied) return copied;
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK)
      return fail("could not write the update: " + error_of(writer));
  }
}

Result<> check_unpacked(const fs::path& folder) {
  std::error_code error;
  auto program = fs::status(folder / PROGRAM_IN_FOLDER, error);
  if (error || !fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
    return fail("the update package holds no program");
  if (!fs::is_regular_file(folder / INSTALL_MARKER, error)) return fail("the update package is not an installation folder");
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (!OWN_TOP_LEVEL.contains(entry.path().filename().string()))
      return fail("the update package holds unexpected files: " + entry.path().filename().string());
  if (error) return fail("could not read the unpacked update: " + error.message());
  return {};
}

// A free name beside `installed` that starts with `kind`; made as an empty folder.
Result<fs::path> make_sibling(const fs::path& installed, std::string_view kind) {
  std::string pattern = (installed.parent_path() / ("." + installed.filename().string() + "." + std::string(kind) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return fail(errno_text("could not make a folder beside the installation"));
  return fs::path(pattern);
}

// mkdtemp makes the stage 0700; once swapped in, that would lock every other account out of
// a shared installation. Only the permission bits are carried over.
Result<> keep_mode(const fs::path& installed, const fs::path& stage) {
  struct stat old_folder{};
  if (::stat(installed.c_str(), &old_folder) != 0) return fail(errno_text("could not read the installation folder"));
  if (::chmod(stage.c_str(), old_folder.st_mode & 0777) != 0)
    return fail(errno_text("could not set the new folder's permissions"));
  return {};
}

// The name this process was started under, as the new version's first argument. The rest of
// the command line is left behind: a launch action such as --printers was for that launch.
std::string own_name() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string name;
  std::getline(file, name, '\0');
  return name;
}

}  // namespace

Result<fs::path> locate_installation(const fs::path& executable) {
  std::error_code error;
  auto program = fs::weakly_canonical(executable, error);
  if (error) return fail("the program's own path cannot be read");
  auto folder = program.parent_path().parent_path();
  if (program.parent_path().filename() != "bin" || program.filename() != fs::path(PROGRAM_IN_FOLDER).filename() ||
      !fs::is_regular_file(folder / INSTALL_MARKER, error))
    return fail("this program runs from its build folder, not from an installation; it cannot install updates");
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (!OWN_TOP_LEVEL.contains(entry.path().filename().string()))
      return fail("the installation folder " + folder.string() + " holds more than the program; it is not replaced");
  if (error) return fail("could not read the installation folder: " + error.message());
  return folder;
}

Result<> check_replaceable(const fs::path& installed) {
  // The swap writes in the parent folder (two new folders, two renames); removing the old
  // version writes in the folder itself.
  for (const auto& folder : {installed.parent_path(), installed}) {
    if (::access(folder.c_str(), W_OK | X_OK) == 0) continue;
    const std::string why = std::strerror(errno);
    return fail("this user may not replace the installation folder " + installed.string() + " (" + folder.string() +
                ": " + why + "); an installation made as root is updated by installing the new version again as root");
  }
  return {};
}

Result<> unpack_package(std::string_view package, const fs::path& folder) {
  ArchiveReader reader(archive_read_new(), &archive_read_free);
  ArchiveWriter writer(archive_write_disk_new(), &archive_write_free);
  if (!reader || !writer) return fail("out of memory");
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  // Built-in decompressors only: no external program is ever started for a package.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
    return fail("the update package is not a readable archive");
  std::error_code error;
  fs::create_directory(folder, error);
  if (error || !fs::is_empty(folder, error) || error) return fail("could not make an empty unpack folder");
  return unpack_entries(reader.get(), writer.get(), folder);
}

Result<> install_package(std::string_view package, const fs::path& installed, const InstallFault& fault) {
  auto step = [&](InstallStep s) -> Result<> { return fault ? fault(s) : Result<>{}; };
  std::error_code ignored;

  auto stage = make_sibling(installed, "new");
  if (!stage) return fail(stage.error());
  Result<> unpacked = step(InstallStep::Stage);
  if (unpacked) unpacked = step(InstallStep::Unpack);
  if (unpacked) unpacked = unpack_package(package, *stage);
  if (unpacked) unpacked = step(InstallStep::Check);
  if (unpacked) unpacked = check_unpacked(*stage);
  if (unpacked) unpacked = keep_mode(installed, *stage);
  if (!unpacked) {
    fs::remove_all(*stage, ignored);
    return unpacked;
  }

  auto old = make_sibling(installed, "old");
  if (!old) {
    fs::remove_all(*stage, ignored);
    return fail(old.error());
  }
  // rename(2) moves a folder onto an empty one, so the free name stays reserved until now.
  Result<> set_aside = step(InstallStep::SetAside);
  if (set_aside && ::rename(installed.c_str(), old->c_str()) != 0)
    set_aside = fail(errno_text("could not move the old version aside"));
  if (!set_aside) {
    fs::remove(*old, ignored);
    fs::remove_all(*stage, ignored);
    return set_aside;
  }
  Result<> swapped = step(InstallStep::SwapIn);
  if (swapped && ::rename(stage->c_str(), installed.c_str()) != 0)
    swapped = fail(errno_text("could not move the new version in"));
  if (!swapped) {
    if (::rename(old->c_str(), installed.c_str()) != 0)
      return fail(swapped.error() + "; the old version stays at " + old->string());
    fs::remove_all(*stage, ignored);
    return swapped;
  }
  // The new version is in place; a leftover old folder is only untidy.
  if (step(InstallStep::RemoveOld)) fs::remove_all(*old, ignored);
  return {};
}

Result<> exec_installed(const fs::path& installed) {
  const std::string program = (installed / PROGRAM_IN_FOLDER).string();
  std::string name = own_name();
  if (name.empty()) name = program;
  char* argv[] = {name.data(), nullptr};
  std::fflush(nullptr);
  ::execv(program.c_str(), argv);
  return fail(errno_text("could not start the new version"));
}

}  // namespace platform::updater
