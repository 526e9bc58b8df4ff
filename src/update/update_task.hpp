#pragma once
// The self-update task: checks the service for a newer signed package.
#include "platform/app.hpp"

// Runs for the life of the program on a worker thread.
void update_task(platform::App& app);
