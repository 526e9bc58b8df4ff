#pragma once
// The command bridge's key: a fresh random secret per run that only the page API knows.
#include <string>

namespace platform::gtk {

// 16 random bytes from the operating system, as 32 lower-case hex digits. Without random
// bytes the bridge cannot be secured, so a failure ends the process with a message.
std::string make_bridge_key();

}  // namespace platform::gtk
