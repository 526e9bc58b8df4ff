#pragma once
// The page-command dispatcher: recognises the twelve commands, runs each inline or as a task,
// decodes its arguments and answers the page exactly once.
#include <string_view>

#include "platform/app.hpp"
#include "platform/invocation.hpp"
#include "shell/managed_state.hpp"

// False when the name is no command; the bridge then answers with its not-found error.
bool invoke_handler(platform::App& app, const ManagedState& managed, platform::Invocation& call);

inline constexpr std::string_view OPEN_WEB_PATHS[] = {"/get-started", "/password/reset", "/forgot-password",
                                                      "/contact", "/"};

// The URL that `open_web` opens for `path`, or "not allowed".
Result<std::string> open_web_url(std::string_view path);

// `english` is set exactly for "en".
bool is_english(std::string_view lang);
