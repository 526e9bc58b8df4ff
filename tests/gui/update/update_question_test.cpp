// The update question comes unasked, about 20 s after start, often while the restaurant is
// typing its password. On a desktop that gives new windows the keyboard, it must leave the
// keys with the window being typed in, and a stray Enter must not answer it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "connect_proxy.hpp"
#include "e2e/signed_in_program.hpp"
#include "support/temp_folder.hpp"
#include "window_manager.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* DIALOG_TITLE = "Belvora — আপডেট / Update";
constexpr const char* PACKAGE = "belvora-desktop-0.9.0-linux-x86_64.tar.gz";
// The first check waits 20 s after start; a slow machine adds the WebKit start to it.
constexpr auto CHECK_DEADLINE = 90s;

class UpdateQuestion : public e2e::SignedInProgram {
 protected:
  // The updating build instead of the build's own program, with a newer version on offer.
  void SetUp() override {
    // The program's compiled-in address is https://localhost:E2E_PORT; the proxy takes the
    // requests of its client and of its web view to this service, on a port of its own.
    for (const char* name : {"HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(name);
    const fs::path built = E2E_CA_DIR;
    for (const char* file : {"ca.pem", "ca-key.pem"}) fs::copy_file(built / file, certs_.path() / file);
    auto started = service_.start(0);
    ASSERT_TRUE(started) << started.error();
    proxy_ = std::make_unique<update_test::ConnectProxy>(*started);
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy_->port())).c_str(), 1);
    // Signed as a release is; never installed here (a program run from its build folder
    // cannot install), so any bytes do.
    const fs::path package = work_.path() / PACKAGE;
    std::ofstream(package) << "the package of 0.9.0\n";
    const fs::path updates = work_.path() / "updates";
    const std::string sign = std::string("'") + SIGN_UPDATE + "' --key '" + SIGNING_KEY + "' --version 0.9.0 --out '" +
                             updates.string() + "' --package '" + package.string() + "' >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0) << sign;
    service_.set_update_manifest(e2e::read_file(updates / "update.json"));
    service_.set_download(PACKAGE, e2e::read_file(updates / PACKAGE));
    program_.set_executable(OLD_PROGRAM);
    program_.start();
  }

  std::string update_log() {
    return e2e::read_file(program_.home() / ".local/state/app.belvora.desktop/logs/update.log");
  }
  bool logged(const std::string& message) { return update_log().find(" " + message + "\n") != std::string::npos; }
  std::optional<gui::XWindowInfo> question() {
    auto window = x_.find(program_.pid(), DIALOG_TITLE);
    if (window && window->viewable) return window;
    return std::nullopt;
  }

  // Both fields typed from a known focus: a click on a blank spot, Tab past the language
  // buttons to the e-mail field. Ends in the password field; sends nothing.
  void fill_sign_in(unsigned long window) {
    ASSERT_TRUE(e2e::click_into(window, e2e::BLANK_X, e2e::BLANK_Y));
    ASSERT_TRUE(e2e::press({"Tab", "Tab", "Tab", "ctrl+a"}));
    ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_EMAIL)));
    ASSERT_TRUE(e2e::press({"Tab", "ctrl+a"}));
    ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_PASSWORD)));
  }

  gui::TempFolder work_{"belvora-question-work"};
  std::unique_ptr<update_test::ConnectProxy> proxy_;
  update_test::WindowManager window_manager_;  // up before the program's first window
};

}  // namespace

TEST_F(UpdateQuestion, ComesUpWithoutTakingTheKeysOfTheSignInAndNoStrayKeyAnswersIt) {
  const auto window = main_window();
  ASSERT_FALSE(HasFailure());

  // Typing until the question is up: the form filled again and again, the way someone slow
  // at the keyboard is still at it when it comes.
  const auto end = std::chrono::steady_clock::now() + CHECK_DEADLINE;
  while (!question()) {
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "no update question; update.log:\n" << update_log();
    ASSERT_NO_FATAL_FAILURE(fill_sign_in(window.id));
  }
  ASSERT_TRUE(logged("asking for 0.9.0")) << update_log();

  // Typed on with nothing giving the form its focus back: every key must land there, and the
  // Enter meant for "Log in" must send the sign-in.
  ASSERT_TRUE(e2e::press({"shift+Tab", "ctrl+a"}));
  ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_EMAIL)));
  ASSERT_TRUE(e2e::press({"Tab", "ctrl+a"}));
  ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_PASSWORD)));
  ASSERT_TRUE(e2e::press({"Return"}));
  ASSERT_TRUE(gui::wait_until([&] { return count_path("/desktop/enter") > 0; }))
      << "the sign-in was never sent; the service saw:\n" << request_log() << "update.log:\n" << update_log();
  expect_admin_page();
  const auto still = question();
  ASSERT_TRUE(still) << "the question went away; update.log:\n" << update_log();
  EXPECT_FALSE(logged("answer: later") || logged("answer: now")) << update_log();
  EXPECT_NE(x_.input_focus(), still->id);

  // The user moves to the question, and Enter or Space answers nothing until a button is
  // chosen; Alt+Y then answers Yes (its installation fails here, from the build folder).
  ASSERT_TRUE(e2e::xdotool({"windowfocus", "--sync", std::to_string(still->id)}));
  ASSERT_TRUE(e2e::press({"Return", "space", "KP_Enter", "alt+y"}));
  ASSERT_TRUE(gui::wait_until([&] { return logged("answer: now"); })) << update_log();
  EXPECT_FALSE(logged("answer: later")) << update_log();
}
