// printer.json as it may be found on disk: whatever reads as settings writes back to the same
// settings.
#include "fuzz_input.hpp"
#include "printing/printer_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto cfg = read_print_cfg(as_text(data, size))) {
    auto again = read_print_cfg(write_print_cfg(*cfg));
    FUZZ_CHECK(again && *again == *cfg);
  }
  return 0;
}
