// The remembered window states: whatever is read is written back and reads the same.
#include "fuzz_input.hpp"
#include "platform/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto windows = platform::parse_window_states(as_text(data, size));
  FUZZ_CHECK(platform::parse_window_states(platform::format_window_states(windows)) == windows);
  for (const auto& [label, window] : windows) (void)platform::position_is_reachable(window, {{0, 0, 1920, 1080}});
  return 0;
}
