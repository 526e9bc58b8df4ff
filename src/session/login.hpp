#pragma once
// The `login` command: asks the service to check the credentials and, when it accepts them,
// sends the main window to the service's entry page.
#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "service/transport.hpp"

Result<nlohmann::ordered_json> login(platform::App& app, const std::string& email, const std::string& password,
                                     const ServiceTransport& send);
