// A message a local page posts to the command bridge.
#include "fuzz_input.hpp"
#include "platform/gtk/bridge_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::string_view KEY = "00112233445566778899aabbccddeeff";
  auto verdict = platform::gtk::judge_bridge_message("belvora://localhost/index.html", as_text(data, size), KEY);
  if (auto* command = std::get_if<platform::gtk::BridgeCommand>(&verdict)) {
    FUZZ_CHECK(command->args.is_object());
    // What the bridge hands on can be copied and written out, as the dispatcher does.
    auto copy = command->args;
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return 0;
}
