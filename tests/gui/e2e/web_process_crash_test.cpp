// The real program's web processes killed from outside, one at a time, once every window has one:
// the signed-in main window, the printers window and the hidden kitchen-ticket window. Each
// window comes back with a new process of its own, the others keep theirs, the main window loads
// its admin page again, and a kitchen station's test ticket still reaches its thermal printer.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <set>
#include <sstream>

#include "private_cups.hpp"
#include "signed_in_program.hpp"
#include "support/web_processes.hpp"
#include "thermal_printer.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr const char* APP_ID = E2E_APP_ID;
constexpr const char* PRINTERS_MENU = "প্রিন্টার… / Printers…";
constexpr const char* PRINTERS_TITLE = "Belvora — প্রিন্টার / Printers";
constexpr const char* QUEUE = "Thermal";
constexpr const char* STATION = "Kitchen";  // the demo service's first station, 80 mm
// Focus stops from the top of the printers page (see the kitchen-ticket test): the kitchen row's
// printer, its Test button, and Save.
constexpr int TABS_TO_PRINTER = 3;
constexpr int TABS_TO_TEST = 4;
constexpr int TABS_TO_SAVE = 9;
constexpr auto SETUP_DEADLINE = 120s;
constexpr auto STEP_DEADLINE = 10s;
constexpr auto PRINT_DEADLINE = 90s;

std::string listed(const std::set<pid_t>& processes) {
  std::ostringstream text;
  for (const pid_t p : processes) text << " " << p;
  return text.str();
}

class KilledWebProcesses : public SignedInProgram {
 protected:
  void SetUp() override {
    cups_.add_queue(QUEUE, printer_.port());
    ::setenv("CUPS_SERVER", cups_.socket_path().c_str(), 1);
    service_.sign_in_on_resume("/admin");
    SignedInProgram::SetUp();
  }
  void TearDown() override { ::unsetenv("CUPS_SERVER"); }

  std::string printer_json() { return read_file(program_.home() / ".config" / APP_ID / "printer.json"); }
  std::string print_log() { return read_file(program_.home() / ".local/state" / APP_ID / "logs/print.log"); }
  bool station_set_up() {
    const auto json = printer_json();
    return json.find(std::string("\"raw\":[\"") + QUEUE + "\"]") != std::string::npos &&
           json.find(std::string("\"stations\":{\"1\":\"") + QUEUE + "\"}") != std::string::npos;
  }
  std::size_t printed_tickets() {
    const std::string line = std::string(" test KOT ") + STATION + " → " + QUEUE + " ok\n";
    const auto log = print_log();
    std::size_t count = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
    return count;
  }
  std::size_t admin_page_loads() {
    return requests([](const auto& r) { return path_of(r) == "/admin" && !from_program_client(r); }).size();
  }

  void focus_stop(unsigned long window, int tabs) {
    ASSERT_TRUE(click_into(window, BLANK_X, BLANK_Y));
    ASSERT_TRUE(press(std::vector<std::string>(tabs, "Tab")));
  }

  // The kitchen station on the queue, printing direct thermal: each step again until printer.json
  // shows it, since the rows come late and every switch redraws them.
  void set_up_kitchen_station(unsigned long window) {
    const auto end = std::chrono::steady_clock::now() + SETUP_DEADLINE;
    while (!station_set_up()) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "printer.json: " << printer_json();
      ASSERT_NO_FATAL_FAILURE(focus_stop(window, TABS_TO_PRINTER));
      ASSERT_TRUE(type_text(QUEUE));
      if (printer_json().find(std::string("\"raw\":[\"") + QUEUE + "\"]") == std::string::npos) {
        ASSERT_TRUE(press({"Tab", "Tab", "space"}));
        gui::wait_until([&] { return printer_json().find("\"raw\":[\"") != std::string::npos; }, STEP_DEADLINE);
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(focus_stop(window, TABS_TO_SAVE));
      ASSERT_TRUE(press({"Return"}));
      gui::wait_until([&] { return station_set_up(); }, STEP_DEADLINE);
    }
  }

  // Presses the station's Test button until one more ticket is in print.log. A press that came
  // while the page was still loading may have opened a printer list instead: Escape closes it.
  void print_test_ticket(unsigned long window) {
    const std::size_t before = printed_tickets();
    const auto end = std::chrono::steady_clock::now() + PRINT_DEADLINE;
    while (printed_tickets() == before && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(press({"Escape"}));
      ASSERT_NO_FATAL_FAILURE(focus_stop(window, TABS_TO_TEST));
      ASSERT_TRUE(press({"Return"}));
      gui::wait_until([&] { return printed_tickets() > before; }, PRINT_DEADLINE / 3);
    }
    ASSERT_GT(printed_tickets(), before) << "print.log:\n" << print_log();
  }

  // Kills one web process and waits until a new one has taken its place; the others live on.
  void kill_and_see_it_replaced(pid_t process) {
    const auto before = gui::web_processes_of(program_.pid());
    ASSERT_EQ(::kill(process, SIGKILL), 0);
    auto others = before;
    others.erase(process);
    std::set<pid_t> now;
    const bool replaced = gui::wait_until([&] {
      now = gui::web_processes_of(program_.pid());
      return !now.contains(process) && now.size() == before.size();
    });
    ASSERT_TRUE(replaced) << "killed " << process << "; before:" << listed(before) << "; now:" << listed(now);
    for (const pid_t other : others) EXPECT_TRUE(now.contains(other)) << other << " ended with " << process;
  }

  printing_test::PrivateCups cups_;
  gui::TempFolder tickets_{"belvora-e2e-tickets"};
  demo::ThermalPrinter printer_{tickets_.path()};
};

TEST_F(KilledWebProcesses, EachWindowComesBackWithANewProcessAndTheKitchenTicketStillPrints) {
  main_window();
  expect_admin_page();
  const auto item = tray_item();
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  const auto printers = gui::row_labelled(tray_menu(item), PRINTERS_MENU);
  ASSERT_TRUE(printers);
  ASSERT_TRUE(gui::open_menu(client_, item, tray_menu_path(item), gui::MenuOpening::AboutToShow));
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), printers->id));
  const auto window = shown_window(PRINTERS_TITLE);
  ASSERT_NO_FATAL_FAILURE(set_up_kitchen_station(window.id));
  ASSERT_NO_FATAL_FAILURE(print_test_ticket(window.id));
  const std::size_t printed = printer_.wait_jobs(1, PRINT_DEADLINE).size();
  ASSERT_GE(printed, 1u) << "the printer received nothing; print.log:\n" << print_log();

  // Main, printers and ticket window: one process each, killed in turn.
  const auto processes = gui::web_processes_of(program_.pid());
  ASSERT_EQ(processes.size(), 3u) << listed(processes);
  const std::size_t admin_loads = admin_page_loads();
  for (const pid_t process : processes) ASSERT_NO_FATAL_FAILURE(kill_and_see_it_replaced(process));
  // The main window is back on its page, asked of the service again once.
  EXPECT_TRUE(gui::wait_until([&] { return admin_page_loads() == admin_loads + 1; }))
      << "admin page loads: " << admin_page_loads() - admin_loads << "\n" << request_log();

  // Pressed in the reloaded printers window, laid out in the reloaded ticket window.
  ASSERT_NO_FATAL_FAILURE(print_test_ticket(window.id));
  const auto jobs = printer_.wait_jobs(printed + 1, PRINT_DEADLINE);
  ASSERT_GT(jobs.size(), printed) << "print.log:\n" << print_log();
  const auto& job = jobs.back();
  ASSERT_TRUE(job.tickets) << job.tickets.error();
  ASSERT_EQ(job.tickets->size(), 1u);
  EXPECT_GT(job.tickets->front().black_dots(), 1000u);
  EXPECT_TRUE(job.tickets->front().cut);

  quit_from_tray(item);
}

}  // namespace
