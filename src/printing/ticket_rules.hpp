#pragma once
// The pure parts of kitchen-ticket printing: the nonce that ties the page's answers to one ticket,
// the scripts evaluated in the ticket window, the dot width, the test ticket and the log outcome.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "printing/printer_commands.hpp"

inline constexpr std::size_t NONCE_MAX_LEN = 64;
inline constexpr std::size_t RASTER_MAX_BYTES = 8'388'608;
inline constexpr int RASTER_DOTS_NARROW = 384;
inline constexpr int RASTER_DOTS_WIDE = 576;

// "kot-{counter}-{random in lower-case hex}".
std::string ticket_nonce(std::uint64_t counter, std::uint64_t random);

// Lays the job out and, once the page reports it on show, confirms the nonce with ticket_ready.
std::string show_script(const nlohmann::json& job, std::string_view nonce);
// Asks the page for the picture at `dots` and hands it over with ticket_raster.
std::string raster_script(int dots, std::string_view nonce);

// 384 only for `paper` given as the unsigned whole number 58.
int raster_dots(const nlohmann::json& job);

// What the station row's test button prints.
nlohmann::json test_ticket_job(std::string_view station, std::uint32_t paper);

// "ok", or "FAILED Err(\"...\")" with the error quoted and escaped.
std::string log_outcome(const Result<>& outcome);
