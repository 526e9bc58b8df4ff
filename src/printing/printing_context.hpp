#pragma once
// What printing needs from the rest of the program. The shell fills it in at start-up; tests
// fill it with a fake platform, a scripted service and a clock of their own.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.hpp"
#include "printing/kot.hpp"
#include "service/transport.hpp"

struct PrintingContext {
  platform::App& app;
  Kot& kot;
  // A copy of the session token, taken under its lock; none when signed out.
  std::function<std::optional<std::string>()> session_token;
  // Appends one line to print.log; never fails.
  std::function<void(std::string_view)> log;
  ServiceTransport send = service_transport();
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};
