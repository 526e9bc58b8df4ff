#pragma once
// Whether a host name belongs to the service: its own host or any subdomain of it.
#include <string_view>

// The host of the built-in service base URL, lower case as the URL reader gives it; empty when
// the base URL cannot be read, which makes no host a service host.
std::string_view service_host();

// True for `service_host` itself and for any host that ends with "." followed by it. Hosts come
// from the URL reader (lower case, no port), so there is no case folding and no trailing-dot
// handling. An empty `service_host` matches nothing.
bool is_service_host(std::string_view host, std::string_view service_host);

// The same against the built-in service host.
bool is_service_host(std::string_view host);
