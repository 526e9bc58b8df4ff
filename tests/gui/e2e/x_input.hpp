#pragma once
// Keyboard and pointer input into the test's X display, as a user at the screen gives it
// (XTEST, through xdotool): the program cannot tell it from real input.
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace e2e {

// Runs xdotool with `args` against $DISPLAY and waits for its end.
Result<> xdotool(const std::vector<std::string>& args);

// Gives `window` the input focus (waiting until it has it), then clicks at (x, y) inside it.
Result<> click_into(unsigned long window, int x, int y);
// Presses and releases the keys, e.g. "Tab", "ctrl+a", "Return".
Result<> press(const std::vector<std::string>& keys);
// Types the text into whatever has the focus, character by character.
Result<> type_text(const std::string& text);

}  // namespace e2e
