// The URL reader: whatever it accepts, its written form reads back to the same URL.
#include "fuzz_input.hpp"
#include "platform/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = platform::parse_url(as_text(data, size));
  if (!url) return 0;
  auto text = url->text();
  auto again = platform::parse_url(text);
  FUZZ_CHECK(again);
  FUZZ_CHECK(again->text() == text);
  FUZZ_CHECK(again->scheme == url->scheme && again->host == url->host && again->port == url->port);
  FUZZ_CHECK(again->path == url->path && again->query == url->query && again->fragment == url->fragment);
  FUZZ_CHECK(again->username == url->username && again->password == url->password);
  return 0;
}
