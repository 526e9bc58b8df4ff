#pragma once
// The printer service on CUPS: the print server's queues and raw jobs. The server is the one
// CUPS is configured for (CUPS_SERVER, client.conf, else the local scheduler); nothing here
// browses the network. A listing or a queue's paper blocks for at most PRINT_SERVER_TIMEOUT, a
// raw job for that and RAW_JOB_EXTRA_TIME; all may run on any thread but the UI thread.
#include <chrono>
#include <cstdint>
#include <optional>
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

// A paper size in hundredths of a millimetre, as CUPS gives it.
struct Media {
  std::string name;  // the PWG name, e.g. "om_80x200mm_80x200mm"
  int width = 0;
  int length = 0;
  int left = 0, right = 0, top = 0, bottom = 0;  // unprintable edges; zero when CUPS knows none
};

// The paper a media name stands for (a PWG, legacy or driver name); none when it names no paper
// or one that no printer holds.
std::optional<Media> paper_named(const std::string& name);

// The queue's default paper; none when the queue names none or one no printer holds (see
// paper_named), or when no server answers.
std::optional<Media> default_media(const std::string& printer);

}  // namespace platform::cups
