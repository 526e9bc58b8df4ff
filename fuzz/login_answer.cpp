// The service's answer to a sign-in, and the address trimming of the request.
#include "fuzz_input.hpp"
#include "session/login_answer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = as_text(data, size);
  if (auto step = read_login_reply(text, "service.example"); step && step->navigate_to)
    FUZZ_CHECK(step->navigate_to->starts_with("https://service.example"));
  auto trimmed = trim_white_space(text);
  FUZZ_CHECK(trim_white_space(trimmed) == trimmed);
  return 0;
}
