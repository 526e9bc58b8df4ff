#pragma once
// The self-update task: looks for a newer signed package shortly after start and then every
// two hours, downloads it at once and asks the user; while one is pending it only asks again.
#include <chrono>
#include <string>
#include <string_view>

#include "update/update_runtime.hpp"

inline constexpr auto UPDATE_FIRST_DELAY_SECS = std::chrono::seconds{20};
inline constexpr auto UPDATE_PERIOD_SECS = std::chrono::seconds{7200};

// Both languages at once; they do not follow the language of the local pages.
std::string update_notification_body(std::string_view version);
inline constexpr std::string_view UPDATE_DIALOG_TITLE = "Belvora — আপডেট / Update";
std::string update_dialog_message(std::string_view version);

// What the task carries from one pass to the next.
struct UpdateTaskMemory {
  bool told_not_replaceable = false;  // said once per run, not at every pass
};

// One pass: a check and download when nothing is pending, then the question. An installation
// that this user cannot replace is neither checked nor asked about.
void update_pass(const UpdateRuntime& runtime, UpdateTaskMemory& memory);

// Runs on a worker thread until the program ends.
void update_task(const UpdateRuntime& runtime);
