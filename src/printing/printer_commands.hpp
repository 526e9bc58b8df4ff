#pragma once
// The printers window's commands: list the printers and stations, choose the receipt printer,
// switch direct thermal printing, save the station printers, print a test receipt.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "printing/kot.hpp"
#include "printing/printer_settings.hpp"
#include "printing/printing_context.hpp"

inline constexpr std::uint32_t PAPER_NARROW_MM = 58;
inline constexpr std::uint32_t PAPER_WIDE_MM = 80;
inline constexpr std::uint32_t STATION_COPIES_MAX = 3;
// How long a test print waits for the printer's answer.
inline constexpr std::chrono::seconds PRINT_ANSWER_TIMEOUT_SECS{60};

// The platform flag (`windows` in the printer list): this build prints silently and raw through
// the system's print server (CUPS), whether or not the server answers this time. Whether it did
// is the list's `print_server`.
inline constexpr bool PRINTS_DIRECTLY = true;

inline constexpr std::string_view UNKNOWN_PRINTER = "unknown printer";
inline constexpr std::string_view NOT_SIGNED_IN = "not signed in";

// One row of the printers window's station list. `last` is the station's entry in Kot::last.
// The id goes as its decimal text: a page reads a JSON number as a double, which cannot hold
// every 64-bit id.
nlohmann::ordered_json station_row(const Station& station, const PrintCfg& cfg, std::uint64_t fetched_shop,
                                   const std::optional<LastTicket>& last);

// `Err("…")` with the text escaped as a debug string: the form print.log shows a failure in.
std::string failed_debug_form(std::string_view error);

// "station printers set: …" for the accepted assignments.
std::string station_log_line(const std::map<std::string, std::string>& accepted);

// Each runs on a worker thread, never the UI thread: a printer check asks the print server.
nlohmann::ordered_json list_printers(const PrintingContext& context);
Result<> set_printer(const PrintingContext& context, const std::optional<std::string>& name);
Result<> set_raw(const PrintingContext& context, const std::string& name, bool on);
// Answers how many station printers it saved.
Result<std::size_t> set_stations(const PrintingContext& context,
                                 const std::map<std::string, std::optional<std::string>>& map);
// Prints the page of `window` (the printers window shows its test slip in print).
Result<> test_print(const PrintingContext& context, std::string_view window, const std::string& name,
                    std::chrono::milliseconds deadline = PRINT_ANSWER_TIMEOUT_SECS);
