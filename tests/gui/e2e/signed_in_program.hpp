#pragma once
// The real program against the demo service on the port it was built for, with the helpers
// the end-to-end tests share: the service's request log, the typed sign-in, the tray.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "demo_service.hpp"
#include "support/running_program.hpp"
#include "support/temp_folder.hpp"
#include "x_input.hpp"

namespace e2e {

using namespace std::chrono_literals;

inline constexpr const char* SUMMARY = "Belvora";
inline constexpr const char* UNREAD_TITLE = "(1) Belvora";
inline constexpr const char* TRAY_NOTICE_BN =
    "Belvora ট্রে-তে চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ট্রে আইকনে ডান-ক্লিক → বের হন।";
// The notice when no tray host took the icon and the window was minimised to the dock.
inline constexpr const char* DOCK_NOTICE_BN =
    "Belvora চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ডকে এর আইকনে ডান-ক্লিক → বের হন।";
inline constexpr const char* ITEM_PATH = "/StatusNotifierItem";
inline constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

// The pulse pauses 15 s after each poll; a step that waits for a pulse may wait for two.
inline constexpr auto PULSE_DEADLINE = 60s;
// One typed sign-in: the page answers a refusal at once and an acceptance within a second.
inline constexpr auto ATTEMPT_DEADLINE = 3s;
inline constexpr auto ACCEPT_DEADLINE = 10s;
// A point of the start screen where nothing takes the focus (the brand panel's corner).
inline constexpr int BLANK_X = 8;
inline constexpr int BLANK_Y = 8;

inline std::string path_of(const demo::RecordedRequest& request) {
  return request.target.substr(0, request.target.find('?'));
}

inline bool from_program_client(const demo::RecordedRequest& request) {
  return request.header("User-Agent").value_or("").starts_with("BelvoraDesktop/");
}

// A bearer token as the service's link hands it over: 48 ASCII letters and digits.
inline bool carries_link_token(const demo::RecordedRequest& request) {
  const std::string value = request.header("Authorization").value_or("");
  if (!value.starts_with("Bearer ")) return false;
  const std::string token = value.substr(7);
  return token.size() == 48 &&
         std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the demo service where the program was built to find it, under the authority the
// program was built to trust; the service makes its own server certificate from it in `certs`.
inline void start_built_service(demo::DemoService& service, const std::filesystem::path& certs) {
  // Both the program's client and its web view talk to localhost directly.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  const std::filesystem::path built = E2E_CA_DIR;
  for (const char* file : {"ca.pem", "ca-key.pem"}) std::filesystem::copy_file(built / file, certs / file);
  auto started = service.start(E2E_PORT);
  ASSERT_TRUE(started) << "demo service on port " << E2E_PORT << ": " << started.error();
  ASSERT_EQ(service.ca_pem(), read_file(built / "ca.pem")) << "the service runs another authority";
}

class SignedInProgram : public gui::RunningProgram {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_built_service(service_, certs_.path()));
    RunningProgram::SetUp();
  }

  std::vector<demo::RecordedRequest> requests(const std::function<bool(const demo::RecordedRequest&)>& match) {
    std::vector<demo::RecordedRequest> found;
    const auto all = service_.requests();
    for (std::size_t i = forgotten_; i < all.size(); ++i)
      if (match(all[i])) found.push_back(all[i]);
    return found;
  }
  // From now on the requests seen so far are left out, e.g. those of an earlier run.
  void forget_requests() { forgotten_ = service_.requests().size(); }
  std::size_t count_path(const std::string& path) {
    return requests([&](const auto& r) { return path_of(r) == path; }).size();
  }
  // Waits for a request that `match` accepts; says which requests came instead when none does.
  void expect_request(const std::string& what, const std::function<bool(const demo::RecordedRequest&)>& match,
                      std::chrono::milliseconds deadline) {
    EXPECT_TRUE(gui::wait_until([&] { return !requests(match).empty(); }, deadline))
        << "the service never saw " << what << "; it saw:\n"
        << request_log();
  }
  void expect_admin_page() {
    expect_request("the admin page", [](const auto& r) { return path_of(r) == "/admin" && !from_program_client(r); },
                   gui::DEADLINE);
  }
  std::string request_log() {
    std::string log;
    for (const auto& request : requests([](const auto&) { return true; }))
      log += "  " + request.method + " " + path_of(request) + (from_program_client(request) ? " (client)\n" : "\n");
    return log;
  }

  std::size_t notices_with(const std::string& body) {
    const auto received = notifications_.received();
    return std::count_if(received.begin(), received.end(),
                         [&](const auto& n) { return n.summary == SUMMARY && n.body == body; });
  }
  // The first notification with `body`, once it has come.
  std::optional<gui::ReceivedNotification> notice(const std::string& body) {
    std::optional<gui::ReceivedNotification> found;
    gui::wait_until([&] {
      for (const auto& n : notifications_.received())
        if (n.body == body && !found) found = n;
      return found.has_value();
    });
    return found;
  }
  std::string title_of(unsigned long window) {
    const auto seen = x_.info(window);
    return seen ? seen->title : "";
  }

  // Types the demo account into the sign-in view and submits it. Typed blind: the view may
  // still be on its way, so an attempt that brings no sign-in is made again, from a known
  // focus (a click on a blank spot, then Tab past the two language buttons to the e-mail field).
  void sign_in(unsigned long window) {
    const auto end = std::chrono::steady_clock::now() + gui::DEADLINE;
    while (std::chrono::steady_clock::now() < end) {
      const std::size_t logins = count_path("/desktop/api/login");
      ASSERT_TRUE(e2e::click_into(window, BLANK_X, BLANK_Y));
      ASSERT_TRUE(e2e::press({"Tab", "Tab", "Tab", "ctrl+a"}));
      ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_EMAIL)));
      ASSERT_TRUE(e2e::press({"Tab", "ctrl+a"}));
      ASSERT_TRUE(e2e::type_text(std::string(demo::DEMO_PASSWORD)));
      ASSERT_TRUE(e2e::press({"Return"}));
      const auto entered = [&] { return count_path("/desktop/enter") > 0; };
      if (gui::wait_until(entered, ATTEMPT_DEADLINE)) return;
      if (count_path("/desktop/api/login") > logins && gui::wait_until(entered, ACCEPT_DEADLINE)) return;
    }
    FAIL() << "the typed sign-in never reached /desktop/enter; the service saw:\n" << request_log();
  }

  // Clicks the tray icon as a tray host does; the program shows its main window.
  void activate_tray_item(const std::string& item) {
    ASSERT_TRUE(client_.call(item, ITEM_PATH, ITEM_INTERFACE, "Activate", g_variant_new("(ii)", 0, 0)));
  }

  void quit_from_tray(const std::string& item) {
    const auto quit = gui::row_labelled(tray_menu(item), "বের হন / Quit");
    ASSERT_TRUE(quit);
    ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), quit->id));
    ASSERT_EQ(program_.wait_exit(), 0);
  }
  // Quits, and waits until the web processes of this run have ended too: a new run in the
  // same home then finds the web data as this one left it.
  void quit_and_wait_for_the_end(const std::string& item) {
    quit_from_tray(item);
    ASSERT_TRUE(program_.wait_group_gone()) << "processes of the run are left";
  }

  gui::TempFolder certs_{"belvora-e2e-certs"};
  demo::DemoService service_{certs_.path()};
  std::size_t forgotten_ = 0;
};


}  // namespace e2e
