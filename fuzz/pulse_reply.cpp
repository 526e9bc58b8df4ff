// The body of a pulse answer.
#include "fuzz_input.hpp"
#include "session/pulse_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto reply = read_pulse_reply(as_text(data, size))) {
    (void)item_texts(*reply, true);
    (void)item_texts(*reply, false);
  }
  return 0;
}
