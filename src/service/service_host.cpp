#include "service/service_host.hpp"

#include <string>

#include "pages/identity.hpp"
#include "platform/url.hpp"

std::string_view service_host() {
  static const std::string host = [] {
    auto base = platform::parse_url(service_base_url());
    return base && base->host ? *base->host : std::string{};
  }();
  return host;
}

bool is_service_host(std::string_view host, std::string_view service_host) {
  if (service_host.empty()) return false;
  if (host == service_host) return true;
  return host.size() > service_host.size() && host.ends_with(service_host) &&
         host[host.size() - service_host.size() - 1] == '.';
}

bool is_service_host(std::string_view host) { return is_service_host(host, service_host()); }
