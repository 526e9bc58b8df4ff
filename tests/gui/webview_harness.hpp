#pragma once
// One real application per test process: GTK windows with WebKit web views on a display of the
// process's own, a fake page server, and a dispatcher that records every call that reaches it.
#include <array>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app.hpp"
#include "platform/launch.hpp"

namespace webview_test {

inline constexpr const char* TEST_VERSION = "9.8.7-test";
// 2 x 2 RGBA, straight alpha: opaque red, half-transparent green, transparent blue, white.
extern const std::array<std::uint8_t, 16> TEST_ICON;
inline constexpr auto DEADLINE = std::chrono::seconds(30);

struct Recorded {
  std::string command;
  nlohmann::json args;
  std::string window;
};

struct Harness {
  platform::App* app = nullptr;
  std::string app_id;
  std::string config_home;
  // A demo authority the web views trust, and the folder a demo service finds it in.
  std::string demo_cert_dir;
  std::string extra_roots_pem;

  std::mutex mutex;
  std::vector<Recorded> calls;
  std::vector<std::string> navigations;
  std::vector<std::pair<std::string, platform::WindowEvent>> events;
  std::vector<std::string> served_paths;
  int second_launches = 0;
  std::atomic<bool> slow_answered = false;
  std::function<bool(const std::string&)> veto;  // navigation handler of test windows

  std::vector<Recorded> calls_copy();
  void forget();
};

Harness& harness();
// The application every test process builds: a fake page server and a recording dispatcher.
platform::AppSpec test_spec(const std::string& app_id);

// Runs the UI loop until `done` holds or the deadline passes; returns whether it held.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = DEADLINE);
// Runs the UI loop for a moment, so that queued work and page events have their turn.
void pump_briefly();

// Evaluates a script in a window and waits for its JSON result (or the error text).
Result<std::string> eval(const std::string& label, const std::string& script);
// Polls an expression until it yields the expected JSON text; returns the last value seen.
std::string wait_for_js(const std::string& label, const std::string& expression, const std::string& expected);

// A window on a local page, ready when its page has loaded.
platform::WindowSpec window_spec(const std::string& label, const std::string& page);
void open_window(const platform::WindowSpec& spec);
void close_window(const std::string& label);

}  // namespace webview_test
