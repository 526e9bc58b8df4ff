// The signed-in road of the real program against the demo service, as a restaurant walks it:
// the start screen's sign-in typed in with X input, the service's link taken over, the admin
// pages and the pulse, a new order announced while the window is away, closing to the tray with
// its one-time notice, and quitting from the tray menu.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "demo_service.hpp"
#include "support/running_program.hpp"
#include "support/temp_folder.hpp"
#include "x_input.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* SUMMARY = "Belvora";
constexpr const char* UNREAD_TITLE = "(1) Belvora";
constexpr const char* TRAY_NOTICE_BN =
    "Belvora ট্রে-তে চলছে, নতুন অর্ডার এলে জানাবে। পুরো বন্ধ করতে ট্রে আইকনে ডান-ক্লিক → বের হন।";
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

// The pulse pauses 15 s after each poll; a step that waits for a pulse may wait for two.
constexpr auto PULSE_DEADLINE = 60s;
// One typed sign-in: the page answers a refusal at once and an acceptance within a second.
constexpr auto ATTEMPT_DEADLINE = 3s;
constexpr auto ACCEPT_DEADLINE = 10s;
// A point of the start screen where nothing takes the focus (the brand panel's corner).
constexpr int BLANK_X = 8;
constexpr int BLANK_Y = 8;

std::string path_of(const demo::RecordedRequest& request) {
  return request.target.substr(0, request.target.find('?'));
}

bool from_program_client(const demo::RecordedRequest& request) {
  return request.header("User-Agent").value_or("").starts_with("BelvoraDesktop/");
}

// A bearer token as the service's link hands it over: 48 ASCII letters and digits.
bool carries_link_token(const demo::RecordedRequest& request) {
  const std::string value = request.header("Authorization").value_or("");
  if (!value.starts_with("Bearer ")) return false;
  const std::string token = value.substr(7);
  return token.size() == 48 &&
         std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SignedInRoad : public gui::RunningProgram {
 protected:
  void SetUp() override {
    // Both the program's client and its web view talk to localhost directly.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(name);
    // The authority the program was built to trust; the service makes its own server
    // certificate from it in a folder of this test.
    const std::filesystem::path built = E2E_CA_DIR;
    for (const char* file : {"ca.pem", "ca-key.pem"})
      std::filesystem::copy_file(built / file, certs_.path() / file);
    auto started = service_.start(E2E_PORT);
    ASSERT_TRUE(started) << "demo service on port " << E2E_PORT << ": " << started.error();
    ASSERT_EQ(service_.ca_pem(), read_file(built / "ca.pem")) << "the service runs another authority";
    RunningProgram::SetUp();
  }

  std::vector<demo::RecordedRequest> requests(const std::function<bool(const demo::RecordedRequest&)>& match) {
    std::vector<demo::RecordedRequest> found;
    for (const auto& request : service_.requests())
      if (match(request)) found.push_back(request);
    return found;
  }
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
  std::string request_log() {
    std::string log;
    for (const auto& request : service_.requests())
      log += "  " + request.method + " " + path_of(request) + (from_program_client(request) ? " (client)\n" : "\n");
    return log;
  }

  std::size_t notices_with(const std::string& body) {
    const auto received = notifications_.received();
    return std::count_if(received.begin(), received.end(),
                         [&](const auto& n) { return n.summary == SUMMARY && n.body == body; });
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

  gui::TempFolder certs_{"belvora-e2e-certs"};
  demo::DemoService service_{certs_.path()};
};

TEST_F(SignedInRoad, SignInAnnounceOrdersCloseToTrayOnceAndQuit) {
  const auto window = main_window();
  const auto item = tray_item();

  // The splash asks the service whether it answers, then sends the window to the resume page,
  // which finds no session and leads to the sign-in view.
  expect_request("the start probe",
                 [](const auto& r) { return path_of(r) == "/desktop/login-needed" && from_program_client(r); },
                 gui::DEADLINE);
  expect_request("the resume page", [](const auto& r) { return path_of(r) == "/desktop/resume"; }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  sign_in(window.id);
  ASSERT_FALSE(HasFailure());

  // The link page is never loaded: the program takes the token from its address, opens the
  // admin pages and pulses at once with the token.
  expect_request("the admin page", [](const auto& r) { return path_of(r) == "/admin" && !from_program_client(r); },
                 gui::DEADLINE);
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  EXPECT_EQ(count_path("/desktop/linked"), 0u);
  // Nor was the login-needed page: the window went back to the local sign-in view instead.
  EXPECT_TRUE(requests([](const auto& r) {
                return path_of(r) == "/desktop/login-needed" && !from_program_client(r);
              }).empty());
  // A pulse that sends a cursor back comes after the first reply was applied: an order raised
  // from now on is news to the program.
  expect_request("a pulse with a cursor", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && r.target.find("?o=") != std::string::npos && carries_link_token(r);
  }, PULSE_DEADLINE);
  ASSERT_FALSE(HasFailure());

  // Away from the window (minimized, no focus), a new order is announced and counted.
  minimize(window.id);
  const auto first_order = service_.raise_order();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(first_order.bn) == 1; }, PULSE_DEADLINE))
      << "no notification \"" << first_order.bn << "\"";
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == UNREAD_TITLE; }))
      << "title: " << title_of(window.id);

  // Back in front through the tray, the count is cleared.
  activate_tray_item(item);
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == gui::MAIN_TITLE; }))
      << "title: " << title_of(window.id);

  // Closing while signed in hides the window to the tray, with the notice the first time only.
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return !viewable(window.id); })) << "the close did not hide the window";
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(TRAY_NOTICE_BN) == 1; })) << "no close-to-tray notice";
  EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended on close while signed in";

  activate_tray_item(item);
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
  x_.request_close(window.id);
  EXPECT_TRUE(gui::wait_until([&] { return !viewable(window.id); })) << "the second close did not hide the window";
  // The next order's notification comes after anything the second close could have shown.
  const auto second_order = service_.raise_order();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(second_order.bn) == 1; }, PULSE_DEADLINE))
      << "no notification \"" << second_order.bn << "\" while hidden in the tray";
  EXPECT_TRUE(gui::wait_until([&] { return title_of(window.id) == UNREAD_TITLE; }))
      << "title: " << title_of(window.id);
  EXPECT_EQ(notices_with(TRAY_NOTICE_BN), 1u);
  EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended on the second close";

  const auto quit = gui::row_labelled(tray_menu(item), "বের হন / Quit");
  ASSERT_TRUE(quit);
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), quit->id));
  EXPECT_EQ(program_.wait_exit(), 0);
}

}  // namespace
