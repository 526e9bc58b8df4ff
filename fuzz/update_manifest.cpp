// The update manifest as the service's endpoint serves it.
#include "fuzz_input.hpp"
#include "platform/updater/update_manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::updater;
  static const Semver running = *parse_semver("0.8.0");
  const auto text = as_text(data, size);
  auto read = read_update_manifest(text, "https://service.test/downloads/desktop/update.json", running);
  if (read) FUZZ_CHECK(text.find('\0') == std::string_view::npos);  // a NUL is never the end of the text
  if (read && *read) {
    FUZZ_CHECK((*read)->version > running);
    FUZZ_CHECK((*read)->url.starts_with("https://"));
    FUZZ_CHECK(parse_semver((*read)->version.text()).has_value());
    FUZZ_CHECK(parse_semver((*read)->version_text) == (*read)->version);
  }
  return 0;
}
