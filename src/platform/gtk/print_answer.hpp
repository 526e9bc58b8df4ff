#pragma once
// The answer of one silent print, given in time. The CUPS layer answers within its own limits,
// but rendering the page is WebKit's and has none; a bill must not vanish without a word, so
// the print is answered as failed once its time is up.
#include <chrono>

#include "platform/app.hpp"

namespace platform::gtk {

inline constexpr const char* NO_PRINT_ANSWER = "no answer from the printer";

// Matches the longest wait of the callers that have one.
inline constexpr std::chrono::seconds PRINT_ANSWER_DEADLINE{60};

// Wraps `done` so that it is called exactly once: with the first outcome given to the returned
// callback, or with NO_PRINT_ANSWER when none has come within `deadline`. Later outcomes are
// dropped. The returned callback and the deadline belong to the UI thread.
PrintCallback answer_within(PrintCallback done, std::chrono::milliseconds deadline);

}  // namespace platform::gtk
