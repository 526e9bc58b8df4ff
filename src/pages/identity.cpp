/*
 * Reads the service origin and app identifier from build settings; service_url("/x") is the origin
 * followed directly by "/x", with no slash added.
 */
#include "pages/identity.hpp"

#include "build_settings.hpp"

std::string_view service_base_url() { return build_settings::SERVICE_BASE_URL; }

std::string service_url(std::string_view path) { return std::string(service_base_url()).append(path); }

std::string_view app_identifier() { return build_settings::APP_ID; }
