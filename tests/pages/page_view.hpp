#pragma once
// A real WebKit view that shows one local page from ui/, served through the harness's own app
// scheme under the local pages' content security policy, with a stub page API placed into the
// page at document start. Everything runs on the test's thread; waits spin the GLib main loop.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pages_test {

struct StubOptions {
  bool page_api = true;      // false: no window.bvApp at all
  bool fake_timers = true;   // setTimeout/clearTimeout recorded and fired on demand
  std::string stored_lang;   // written under bv_lang before the page runs; empty: nothing stored
  int width = 1280;          // the view's size in pixels
  int height = 820;
};

// What the web view reported about the page's script evaluation.
struct EvalResult {
  bool ok = false;
  nlohmann::json value;  // the expression's value as JSON (null for undefined)
  std::string error;
};

class PageView {
 public:
  explicit PageView(const StubOptions& options = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  // Loads index.html with the given fragment ("" for none) and waits until the page script ran.
  void open(std::string_view fragment);
  // Loads another local page and waits until `ready` (a JavaScript condition) holds.
  void open_page(std::string_view page, std::string_view ready);

  // Evaluates a script in the page and returns its last expression's value.
  EvalResult run(std::string_view script);
  // Like run, but records a test failure when the script throws.
  nlohmann::json eval(std::string_view script);

  // Polls a JavaScript condition until it is true or the deadline passes.
  bool wait_until(std::string_view condition,
                  std::chrono::milliseconds deadline = std::chrono::seconds{15});

  // Writes the visible part of the view as a PNG file.
  bool snapshot_png(const std::filesystem::path& file);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Serialises a text as a JavaScript string literal.
std::string js(std::string_view text);

}  // namespace pages_test
