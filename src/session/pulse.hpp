#pragma once
// The pulse: polls the service for new orders while signed in and announces them.
#include <memory>

#include "platform/app.hpp"
#include "session/alerts.hpp"
#include "service/transport.hpp"

// One poll. The error is for the caller to drop.
Result<> pulse(platform::App& app, Alerts& alerts, const ServiceTransport& send);

// Runs for the life of the program on a worker thread: a pause, then a pulse, until the end.
void pulse_loop(platform::App& app, std::shared_ptr<Alerts> alerts);
