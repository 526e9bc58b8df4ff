#pragma once
// The pulse loop: polls the service for new orders while signed in.
#include <memory>

#include "platform/app.hpp"
#include "session/alerts.hpp"

// Runs for the life of the program on a worker thread.
void pulse_loop(platform::App& app, std::shared_ptr<Alerts> alerts);
