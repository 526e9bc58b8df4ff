#pragma once
// The program's identity and its service, as built in.
#include <string>
#include <string_view>

inline constexpr std::string_view PRODUCT_NAME = "Belvora";
inline constexpr std::string_view VERSION = "0.8.0";
inline constexpr std::string_view USER_AGENT = "BelvoraDesktop/0.8.0";

// The service's https origin (no path, no trailing slash); every service address is it
// followed directly by a path beginning with "/".
std::string_view service_base_url();
std::string service_url(std::string_view path);
std::string_view app_identifier();
