#pragma once
// Keys, signatures and packages made at test time: Debian's minisign for keys and signatures,
// libarchive for packages (including hostile ones no honest tool would write).
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace update_kit {

namespace fs = std::filesystem;

class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "belvora-update") {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Runs a program without a shell; throws unless it exits with 0.
inline void run(std::vector<std::string> argv) {
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("failed: " + argv[0] + " " + argv[1]);
}

inline std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += table[(v >> k) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A minisign key pair without a password, in a folder of its own.
class SigningKey {
 public:
  SigningKey() : folder_("belvora-key") {
    run({"minisign", "-G", "-W", "-p", pub().string(), "-s", sec().string()});
  }
  fs::path pub() const { return folder_.path() / "key.pub"; }
  fs::path sec() const { return folder_.path() / "key.sec"; }
  // The build setting: the base64 of the public-key file.
  std::string setting() const { return base64(read_file(pub())); }

  // The .minisig file of `bytes`; `legacy` signs the file itself instead of its hash.
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& comment = "belvora test") const {
    auto file = folder_.path() / "signed";
    write_file(file, bytes);
    std::vector<std::string> argv{"minisign", "-S", "-s", sec().string(), "-m", file.string(), "-t", comment};
    if (legacy) argv.push_back("-l");
    run(argv);
    return read_file(file.string() + ".minisig");
  }

 private:
  TempFolder folder_;
};

// An entry of a package as it will stand in the archive.
struct Entry {
  enum Kind { File, Folder, Symlink, Hardlink, Device } kind = File;
  std::string path;
  std::string content;  // a file's bytes, or a link's target
  int mode = 0644;
};

// A gzip-compressed tar archive of `entries`, written exactly as given.
inline std::string make_archive(const std::vector<Entry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_set_format_pax_restricted(writer.get());
  archive_write_add_filter_gzip(writer.get());
  std::vector<char> buffer(16 * 1024 * 1024);
  size_t used = 0;
  archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used);
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    switch (e.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case Entry::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case Entry::Hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        break;
      case Entry::Device:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
    }
    archive_write_header(writer.get(), entry.get());
    if (e.kind == Entry::File) archive_write_data(writer.get(), e.content.data(), e.content.size());
  }
  archive_write_close(writer.get());
  return std::string(buffer.data(), used);
}

// The entries of an installation folder whose program prints `version`.
inline std::vector<Entry> installation_entries(const std::string& version) {
  return {{Entry::Folder, "bin", "", 0755},
          {Entry::File, "bin/belvora-desktop", "#!/bin/sh\necho " + version + "\n", 0755},
          {Entry::File, ".belvora-installation", "app.belvora.desktop\n"},
          {Entry::File, "share/belvora/version", version + "\n"}};
}

// Makes an installation folder at `folder` as the install rules would.
inline void make_installation(const fs::path& folder, const std::string& version) {
  for (const auto& e : installation_entries(version)) {
    if (e.kind == Entry::Folder) {
      fs::create_directories(folder / e.path);
    } else {
      write_file(folder / e.path, e.content);
      fs::permissions(folder / e.path, static_cast<fs::perms>(e.mode));
    }
  }
}

// Every file below `folder` with its bytes, for comparing a folder before and after.
inline std::string snapshot(const fs::path& folder) {
  std::ostringstream out;
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    out << fs::relative(path, folder).string();
    if (fs::is_symlink(fs::symlink_status(path))) out << " -> " << fs::read_symlink(path).string();
    else if (fs::is_regular_file(path)) out << " = " << read_file(path);
    out << "\n";
  }
  return out.str();
}

}  // namespace update_kit
