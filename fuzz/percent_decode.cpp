// Percent-decoding and the query pairs read from it, as the link token uses them.
#include "fuzz_input.hpp"
#include "platform/url.hpp"
#include "shell/navigation_policy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = as_text(data, size);
  FUZZ_CHECK(platform::percent_decode(text).size() <= text.size());
  for (const auto& [key, value] : platform::url_query_pairs(text)) FUZZ_CHECK(key.size() + value.size() <= size);
  (void)platform::first_query_value(text, "u");
  if (auto token = link_token(text)) FUZZ_CHECK(token->size() == LINK_TOKEN_LEN);
  return 0;
}
