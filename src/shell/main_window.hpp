#pragma once
// Bringing the main window forward, for the tray and for a second launch.
#include "platform/app.hpp"

// Shows, unminimizes and focuses the main window; errors are ignored.
void show_main_window(platform::App& app);
