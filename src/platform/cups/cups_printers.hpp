#pragma once
// The printer service on CUPS: the print server's queues and raw jobs. The server is the one
// CUPS is configured for (CUPS_SERVER, client.conf, else the local scheduler); nothing here
// browses the network. A listing or a queue's paper blocks for at most PRINT_SERVER_TIMEOUT, a
// job for that much per exchange with the server and never past its own time limit; all may run
// on any thread but the UI thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace platform::cups {

inline constexpr std::chrono::milliseconds PRINT_SERVER_TIMEOUT{2000};
// The time limit of a raw job, whose caller has none of its own.
inline constexpr std::chrono::seconds RAW_JOB_TIME_LIMIT{30};

// What a job gives when the print server cannot be reached or stops answering.
inline constexpr std::string_view NO_PRINT_SERVER = "the print server did not answer";

// The queues in the server's order; prints_directly is false when no server answered.
SystemPrinters list_printers();

// One job of `document` in `format` (CUPS_FORMAT_RAW, CUPS_FORMAT_PDF) on `printer`: success
// once the server holds the whole document and the job is free to print; the server's error
// text when it refuses; NO_PRINT_SERVER when it does not answer an exchange within
// PRINT_SERVER_TIMEOUT or the job is not through by `answer_by`. The job is created held and
// released only after the server has answered for the document, so a job that fails never
// prints: it stays held, and is cancelled as soon as the server answers again.
Result<> submit(const std::string& printer, const char* format, std::string_view document,
                std::chrono::steady_clock::time_point answer_by);

// One raw job (submit, within RAW_JOB_TIME_LIMIT).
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
