// printer.json as it may be found on disk: whatever reads as settings writes back to the same
// settings, and no text with a NUL byte reads.
#include "fuzz_input.hpp"
#include "printing/printer_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = as_text(data, size);
  if (auto cfg = read_print_cfg(text)) {
    FUZZ_CHECK(text.find('\0') == std::string_view::npos);  // a NUL is never where the text ends
    auto again = read_print_cfg(write_print_cfg(*cfg));
    FUZZ_CHECK(again && *again == *cfg);
  }
  return 0;
}
