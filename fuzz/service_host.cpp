// The service-host check: the host, a line feed, then the service's host.
#include "fuzz_input.hpp"
#include "service/service_host.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto text = as_text(data, size);
  auto cut = text.find('\n');
  auto host = text.substr(0, cut);
  auto service = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  if (is_service_host(host, service)) {
    FUZZ_CHECK(!service.empty() && host.ends_with(service));
    FUZZ_CHECK(host.size() == service.size() || host[host.size() - service.size() - 1] == '.');
  }
  return 0;
}
