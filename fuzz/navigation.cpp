// The main window's navigation rules over a sequence of addresses, one per line, sharing one
// state as a session would.
#include "fuzz_input.hpp"
#include "platform/url.hpp"
#include "service/service_host.hpp"
#include "shell/navigation_policy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NavState state;
  for (auto address : lines_of(as_text(data, size))) {
    auto verdict = classify_navigation(address, state, "service.example");
    if (std::holds_alternative<NavVerdict::Allow>(verdict)) {
      // Nothing is let through that the reader cannot read.
      FUZZ_CHECK(platform::parse_url(address));
    }
    if (auto* external = std::get_if<NavVerdict::OpenExternal>(&verdict)) FUZZ_CHECK(platform::parse_url(external->url));
  }
  return 0;
}
