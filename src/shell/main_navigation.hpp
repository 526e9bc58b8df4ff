#pragma once
// The main window's navigation handler: acts on the navigation policy's verdict.
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/tasks.hpp"
#include "session/alerts.hpp"
#include "service/transport.hpp"
#include "shell/navigation_policy.hpp"

// How the verdicts' tasks reach the service and where they run; tests replace both.
struct SessionRuntime {
  ServiceTransport send = service_transport();
  std::function<void(std::function<void()>)> spawn = platform::spawn_task;
};

// True lets the navigation happen. Runs on the UI thread and never waits for what it starts.
bool on_main_navigation(platform::App& app, NavState& nav, const std::shared_ptr<Alerts>& alerts,
                        const std::string& url, const SessionRuntime& runtime = {});
