/*
 * Every helper builds a JavaScript expression and runs it in the page through eval, whose JSON
 * result converts to the helper's return type, so each read reflects the page at that moment.
 * Calls the page makes to its API stay pending in __stub until a test answers them with resolve or
 * reject. fire(delay) runs the page's pending timers of that delay and returns how many ran, so
 * tests step through the start, retry and focus delays themselves.
 */
#pragma once
// Shared fixture of the start screen tests: one fresh web view per test, small helpers to read
// and drive the page, and a final check that the page raised no script error and no content
// security policy report.
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "page_view.hpp"

namespace pages_test {

inline constexpr const char* BN_WELCOME = "স্বাগতম";
inline constexpr const char* BN_BYE = "আপনি লগআউট করেছেন।";
inline constexpr const char* BN_EYE = "পাসওয়ার্ড দেখুন";
inline constexpr const char* BN_EMPTY = "ইমেইল আর পাসওয়ার্ড দুটোই লিখুন।";
inline constexpr const char* BN_FAILED = "লগইন করা যায়নি, আবার চেষ্টা করুন।";
inline constexpr const char* BN_SETUP = "ওয়েবে সেটআপ শেষ করুন";

// These must equal the delays the page sets, because timers() and fire() pick timers by delay.
inline constexpr int START_DELAY_MS = 700;
inline constexpr int RETRY_DELAY_MS = 6000;
inline constexpr int FOCUS_DELAY_MS = 60;

class StartScreen : public testing::Test {
 protected:
  // Checks the page being replaced before the new one takes its place, since TearDown only sees
  // the last page.
  void open(std::string_view fragment, const StubOptions& options = {}) {
    expect_clean_page();
    page_ = std::make_unique<PageView>(options);
    ASSERT_NO_FATAL_FAILURE(page_->open(fragment));
  }

  static StubOptions stored(std::string lang) {
    StubOptions options;
    options.stored_lang = std::move(lang);
    return options;
  }
  static StubOptions without_page_api() {
    StubOptions options;
    options.page_api = false;
    return options;
  }

  void TearDown() override { expect_clean_page(); }

  // Without a page there is nothing to check; otherwise any script error or policy report the stub
  // collected fails the test.
  void expect_clean_page() {
    if (!page_) return;
    EXPECT_EQ(eval("__stub.errors"), nlohmann::json::array());
    EXPECT_EQ(eval("__stub.violations"), nlohmann::json::array());
  }

  // The json result converts implicitly to the callers' return types; a value of another type
  // throws json::type_error.
  nlohmann::json eval(std::string_view script) { return page_->eval(script); }
  bool wait(std::string_view condition) { return page_->wait_until(condition); }

  static std::string el(std::string_view id) {
    return "document.getElementById(" + js(id) + ")";
  }
  std::string screen() { return eval(el("app") + ".dataset.screen"); }
  bool wait_screen(std::string_view view) {
    return wait(el("app") + ".dataset.screen === " + js(view));
  }
  std::string text(std::string_view id) { return eval(el(id) + ".textContent"); }
  bool hidden(std::string_view id) { return eval(el(id) + ".hidden"); }
  bool busy(std::string_view id) { return eval(el(id) + ".classList.contains('busy')"); }
  std::string focused() { return eval("document.activeElement.id"); }
  void click(std::string_view id) { eval(el(id) + ".click()"); }
  void click_lang(std::string_view lang) {
    eval("document.querySelector('.lang [data-lang=" + std::string(lang) + "]').click()");
  }

  int count(std::string_view command) { return eval("__stub.count(" + js(command) + ")"); }
  int pending(std::string_view command) { return eval("__stub.pending(" + js(command) + ")"); }
  // Takes the newest recorded call; with none recorded the expression throws.
  nlohmann::json last_args(std::string_view command) {
    return eval("__stub.calls(" + js(command) + ").pop().args");
  }
  // Answers the oldest pending call and waits until the page has reacted; `answer` is a
  // JavaScript expression.
  void resolve(std::string_view command, std::string_view answer) {
    settle(command, "true, " + std::string(answer));
  }
  void reject(std::string_view command, std::string_view error) {
    settle(command, "false, " + js(error));
  }
  // Waiting for a pending call first fails clearly if the page never sent it; waiting for drained
  // afterwards lets the page finish handling the answer before the test reads anything.
  void settle(std::string_view command, const std::string& outcome) {
    ASSERT_TRUE(wait("__stub.pending(" + js(command) + ") > 0")) << command << " was not sent";
    eval("__stub.settle(" + js(command) + ", " + outcome + ")");
    ASSERT_TRUE(wait("__stub.drained()"));
  }
  int timers(int delay) { return eval("__stub.timers(" + std::to_string(delay) + ")"); }
  int fire(int delay) { return eval("__stub.fire(" + std::to_string(delay) + ")"); }

  void fill(std::string_view email, std::string_view password) {
    eval(el("em") + ".value = " + js(email) + "; " + el("pw") + ".value = " + js(password));
  }
  void submit() { click("go"); }

  std::unique_ptr<PageView> page_;
};

}  // namespace pages_test
