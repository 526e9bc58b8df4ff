#pragma once
// Kitchen tickets: the print routine through the hidden ticket window, the station row's test
// button, and the two commands with which the ticket page answers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/clock.hpp"
#include "printing/kot.hpp"
#include "printing/printing_context.hpp"

inline constexpr std::string_view TICKET_WINDOW = "ticket";
inline constexpr platform::Size TICKET_WINDOW_SIZE{340, 640};
inline constexpr int TICKET_READY_TRIES = 30;
inline constexpr auto TICKET_READY_INTERVAL = std::chrono::milliseconds{200};
inline constexpr int RASTER_POLLS = 100;
inline constexpr auto RASTER_POLL_INTERVAL = std::chrono::milliseconds{100};
inline constexpr auto PRINT_ANSWER_TIMEOUT = std::chrono::seconds{60};

// What a ticket needs besides its printer and job. Tests give their own clock and randomness.
struct TicketDeps {
  platform::App& app;
  Kot& kot;
  platform::Clock& clock = platform::real_clock();
  std::function<std::uint64_t()> random64 = {};  // empty: the system's randomness
};

// The hidden window that shows the ticket page, made when missing and then kept for the whole
// run. Also made ahead of the first ticket, so that the first test prints as quickly as the next.
Result<> ensure_ticket_window(platform::App& app);
platform::WindowSpec ticket_window_spec();

// Prints one ticket, one at a time in the whole process; success or the error text.
Result<> print_ticket(const TicketDeps& deps, const std::string& printer, const nlohmann::json& job);

// The test button of a station row: a test ticket on `name`, written to print.log.
Result<> test_station(const PrintingContext& context, std::string_view name, std::string_view station,
                      std::uint32_t paper, platform::Clock& clock = platform::real_clock());

// The ticket page confirms that the ticket with `nonce` is on show. Only the ticket window counts.
void ticket_ready(Kot& kot, std::string_view window, std::string nonce);
// The ticket page delivers the picture of the ticket with `nonce`. Only the ticket window counts.
void ticket_raster(Kot& kot, std::string_view window, std::string nonce, std::vector<std::uint8_t> data);
