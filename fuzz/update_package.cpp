// An update package unpacked into a fresh folder: whatever it holds, nothing may land outside.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz_input.hpp"
#include "platform/updater/package_install.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace fs = std::filesystem;
  // One scratch folder for the run, removed when the fuzzer exits.
  static const struct Scratch {
    fs::path path;
    Scratch() {
      std::string pattern = (fs::temp_directory_path() / "belvora-fuzz-package-XXXXXX").string();
      FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
      path = pattern;
    }
    ~Scratch() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } scratch;
  const fs::path& root = scratch.path;
  const fs::path folder = root / "unpacked";
  (void)platform::updater::unpack_package(as_text(data, size), folder);
  // Only the unpack folder may exist in the root afterwards.
  for (const auto& entry : fs::directory_iterator(root)) FUZZ_CHECK(entry.path() == folder);
  if (!fs::exists(folder)) return 0;  // refused before anything was made
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    auto status = it->symlink_status();
    FUZZ_CHECK(fs::is_regular_file(status) || fs::is_directory(status) || fs::is_symlink(status));
  }
  fs::remove_all(folder);
  return 0;
}
