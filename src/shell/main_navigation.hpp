#pragma once
// The main window's navigation handler: acts on the navigation policy's verdict.
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "session/alerts.hpp"
#include "shell/navigation_policy.hpp"

// True lets the navigation happen. Runs on the UI thread and never waits for what it starts.
bool on_main_navigation(platform::App& app, NavState& nav, const std::shared_ptr<Alerts>& alerts,
                        const std::string& url);
