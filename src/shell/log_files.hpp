#pragma once
// The two plain-text logs, print.log and update.log, in the application's log folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/app.hpp"

inline constexpr std::string_view PRINT_LOG = "print.log";
inline constexpr std::string_view UPDATE_LOG = "update.log";
inline constexpr std::uintmax_t LOG_MAX_BYTES = 65'536;

// "{seconds} v{version} {message}\n"; seconds before the epoch read as 0.
std::string format_log_line(std::chrono::system_clock::time_point now, std::string_view version,
                            std::string_view message);

// Appends one line to `file` in `folder`, starting the file afresh once it has grown past
// LOG_MAX_BYTES. Every failure is swallowed: logging never changes what the caller does.
void append_log_line(const std::filesystem::path& folder, std::string_view file, std::string_view line);

void log_line(platform::App& app, std::string_view file, std::string_view message);
