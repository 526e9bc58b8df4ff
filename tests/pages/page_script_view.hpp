#pragma once
// A real WebKit view with the main window's page script installed at document start in the main
// frame, as the program installs it. It shows pages given as text under an address of the
// test's choosing (so an "https:" page needs no server), allows only its own loads, and refuses
// and records every other navigation, so the page stays where it is. The print box is replaced
// by a counter of print requests.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "page_view.hpp"

namespace pages_test {

class ScriptedView {
 public:
  ScriptedView();
  ~ScriptedView();
  ScriptedView(const ScriptedView&) = delete;
  ScriptedView& operator=(const ScriptedView&) = delete;

  // Shows `html` as the document at `address` and waits until it has loaded. Forgets the
  // navigations and print requests seen so far.
  void show(std::string_view html, std::string_view address);

  // Evaluates a script in the page; records a test failure when it throws.
  nlohmann::json eval(std::string_view script);

  // Navigations the page asked for since the last show() or forget(), in order; a request for a
  // new window is written "new window: <address>".
  std::vector<std::string> navigations() const;
  int print_requests() const;
  void forget();

  // Runs the main loop until `count` navigations or print requests were seen, then a moment
  // longer, so that one more that should not come has its chance to show.
  void settle(std::size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pages_test
