#pragma once
// The program's identity and its service, as built in.
#include <string>
#include <string_view>

#include "build_settings.hpp"

inline constexpr std::string_view PRODUCT_NAME = "Belvora";
// "0.8.0"; only test builds of an update set another.
inline constexpr std::string_view VERSION = build_settings::VERSION;
inline constexpr std::string_view USER_AGENT = build_settings::USER_AGENT;

// The service's https origin (no path, no trailing slash); every service address is it
// followed directly by a path beginning with "/".
std::string_view service_base_url();
std::string service_url(std::string_view path);
std::string_view app_identifier();
