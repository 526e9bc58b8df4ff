// A request path to the app scheme, answered from the pages built into the program.
#include "fuzz_input.hpp"
#include "pages/local_pages.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pages::PageStore store;
  auto path = as_text(data, size);
  auto candidates = pages::candidate_paths(path);
  FUZZ_CHECK(!candidates.empty() && candidates.back() == "/index.html");
  std::uint64_t next = 0;
  auto response = pages::serve_local_page(store, "default-src 'self'; script-src 'self'; style-src 'self'", path,
                                          [&next] { return ++next; });
  FUZZ_CHECK(response.status == 200 || response.status == 404);
  (void)store.get_page(path);
  return 0;
}
