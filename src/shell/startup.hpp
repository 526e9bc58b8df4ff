#pragma once
// The program's spine: start-up, the setup step and bringing the main window forward.
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"
#include "platform/launch.hpp"
#include "platform/result.hpp"
#include "session/alerts.hpp"
#include "shell/navigation_policy.hpp"
#include "update/update_runtime.hpp"


inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
inline constexpr platform::Size MAIN_WINDOW_SIZE{1280, 820};
// The local pages' --bg in ui/app.css, light and dark.
inline constexpr platform::PageBackground PAGE_BACKGROUND{0xf8fafc, 0x0b1020};
inline constexpr platform::Size MAIN_WINDOW_MIN_SIZE{1024, 680};

[[noreturn]] void run(std::vector<std::string> arguments);

Result<> setup(platform::App& app, std::shared_ptr<NavState> nav, std::shared_ptr<Alerts> alerts,
               std::shared_ptr<PendingUpdate> pending);

// update.log and the runtime's sleep for the update task and the installation.
UpdateRuntime update_runtime(platform::App& app, std::shared_ptr<PendingUpdate> pending);

platform::WindowSpec main_window_spec(platform::App& app, std::shared_ptr<NavState> nav,
                                      std::shared_ptr<Alerts> alerts);
