// The page store's Brotli reader over damaged streams.
#include "fuzz_input.hpp"
#include "pages/page_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)pages::decompress(as_text(data, size));
  return 0;
}
