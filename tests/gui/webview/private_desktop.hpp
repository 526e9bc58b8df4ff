#pragma once
// The web view tests get a session bus and an X display of their own, as every GUI test does
// (support/gui_main.cpp). The application under test is never torn down (the test process ends
// with _Exit, leaving its web processes to follow), so the tests run in a child process and
// this one cleans up after the child and everything it started are gone.
#include <filesystem>
#include <optional>

namespace webview_test {

// Starts the bus and the display and forks. In the child, which runs the tests on them, gives
// nothing. In this process, once the child and its leftover processes have ended, ends the bus
// and the display, removes `scratch` and gives the child's exit status; or 2 when the desktop
// could not be made.
std::optional<int> run_tests_on_private_desktop(const std::filesystem::path& scratch);

}  // namespace webview_test
