#pragma once
// The printer service on CUPS: the print server's queues and raw jobs. The server is the one
// CUPS is configured for (CUPS_SERVER, client.conf, else the local scheduler); nothing here
// browses the network. A listing blocks for at most PRINT_SERVER_TIMEOUT, a raw job for that
// and RAW_JOB_EXTRA_TIME; both may run on any thread but the UI thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace platform::cups {

inline constexpr std::chrono::milliseconds PRINT_SERVER_TIMEOUT{2000};
inline constexpr std::chrono::seconds RAW_JOB_EXTRA_TIME{30};

// The queues in the server's order; prints_directly is false when no server answered.
SystemPrinters list_printers();

// One raw job; CUPS's error text on failure, the fixed text when no server answers.
Result<> send_raw(const std::string& printer, const std::vector<std::uint8_t>& bytes);

}  // namespace platform::cups
