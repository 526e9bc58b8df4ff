// A kitchen station's test ticket from the real program, as a restaurant sets it up: the printers
// window opened from the tray, the kitchen station given a thermal printer of the test's own print
// server with direct thermal printing switched on, saved, and its Test button pressed, all with X
// input. The demo thermal printer behind the queue reads what arrives as a printer would.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "private_cups.hpp"
#include "signed_in_program.hpp"
#include "thermal_printer.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr const char* APP_ID = E2E_APP_ID;
constexpr const char* PRINTERS_MENU = "প্রিন্টার… / Printers…";
constexpr const char* PRINTERS_TITLE = "Belvora — প্রিন্টার / Printers";
constexpr const char* QUEUE = "Thermal";
// The demo service's kitchen station: id 1, 80 mm paper, the first row of the window.
constexpr const char* STATION = "Kitchen";
constexpr int DOTS_80MM = 576;
// Focus stops from the top of the printers page: the two language buttons, then the kitchen row's
// printer, Test and direct-thermal switch, the bar row's printer (its Test and switch are off
// without a printer), the receipt printer (its Test is off too), Search again and Save.
constexpr int TABS_TO_PRINTER = 3;
constexpr int TABS_TO_TEST = 4;
constexpr int TABS_TO_SAVE = 9;
// The station rows may take many seconds to come on a loaded machine.
constexpr auto SETUP_DEADLINE = 120s;
// One keyboard step of the page: a command answered from the local print server.
constexpr auto STEP_DEADLINE = 10s;
// Laying out, drawing and spooling a ticket takes a few seconds on a loaded machine.
constexpr auto PRINT_DEADLINE = 90s;

class KitchenTicket : public SignedInProgram {
 protected:
  void SetUp() override {
    cups_.add_queue(QUEUE, printer_.port());
    ::setenv("CUPS_SERVER", cups_.socket_path().c_str(), 1);
    // The program's window is signed in when it resumes, so that its client holds a token.
    service_.sign_in_on_resume("/admin");
    SignedInProgram::SetUp();
  }
  void TearDown() override { ::unsetenv("CUPS_SERVER"); }

  std::filesystem::path state_folder() { return program_.home() / ".local/state" / APP_ID; }
  std::string printer_json() { return read_file(program_.home() / ".config" / APP_ID / "printer.json"); }
  std::string print_log() { return read_file(state_folder() / "logs/print.log"); }
  bool switched_raw() { return printer_json().find(std::string("\"raw\":[\"") + QUEUE + "\"]") != std::string::npos; }
  bool station_saved() {
    return printer_json().find(std::string("\"stations\":{\"1\":\"") + QUEUE + "\"}") != std::string::npos;
  }

  // From a known focus: a click on the page's margin, then Tab `tabs` times.
  void focus_stop(unsigned long window, int tabs) {
    ASSERT_TRUE(click_into(window, BLANK_X, BLANK_Y));
    ASSERT_TRUE(press(std::vector<std::string>(tabs, "Tab")));
  }

  // Chooses the queue for the kitchen station, switches it to direct thermal printing and saves,
  // each step again until printer.json shows it: the station rows come some seconds after the
  // window (once the service and the print server have answered), and every switch redraws them.
  void set_up_kitchen_station(unsigned long window) {
    const auto end = std::chrono::steady_clock::now() + SETUP_DEADLINE;
    while (!(switched_raw() && station_saved())) {
      ASSERT_LT(std::chrono::steady_clock::now(), end) << "printer.json: " << printer_json();
      // Typed into the closed list, as a user picks a printer by its name.
      ASSERT_NO_FATAL_FAILURE(focus_stop(window, TABS_TO_PRINTER));
      ASSERT_TRUE(type_text(QUEUE));
      if (!switched_raw()) {
        ASSERT_TRUE(press({"Tab", "Tab", "space"}));  // past Test to the switch
        gui::wait_until([&] { return switched_raw(); }, STEP_DEADLINE);
        continue;
      }
      ASSERT_NO_FATAL_FAILURE(focus_stop(window, TABS_TO_SAVE));
      ASSERT_TRUE(press({"Return"}));
      gui::wait_until([&] { return station_saved(); }, STEP_DEADLINE);
    }
  }

  printing_test::PrivateCups cups_;
  gui::TempFolder tickets_{"belvora-e2e-tickets"};
  demo::ThermalPrinter printer_{tickets_.path()};
};

TEST_F(KitchenTicket, TestButtonOfAStationOnARawQueuePrintsTheTicketAsEscPos) {
  main_window();
  const auto item = tray_item();
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  const auto printers = gui::row_labelled(tray_menu(item), PRINTERS_MENU);
  ASSERT_TRUE(printers);
  // As a tray host does: the menu opens, then the click (the window takes the page made ahead).
  ASSERT_TRUE(gui::open_menu(client_, item, tray_menu_path(item), gui::MenuOpening::AboutToShow));
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), printers->id));
  const auto window = shown_window(PRINTERS_TITLE);
  expect_request("the stations", [](const auto& r) {
    return path_of(r) == "/desktop/api/stations" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(set_up_kitchen_station(window.id));
  // The page reads the saved settings again after Save: the kitchen row keeps its printer.
  ASSERT_TRUE(gui::wait_until([&] { return count_path("/desktop/api/stations") >= 2; }))
      << "the window never read the stations again after Save";

  // Test, pressed again only if the first press never reached the print log.
  const std::string line = std::string(" test KOT ") + STATION + " → " + QUEUE + " ";
  const auto end = std::chrono::steady_clock::now() + PRINT_DEADLINE;
  while (print_log().find(line) == std::string::npos && std::chrono::steady_clock::now() < end) {
    ASSERT_NO_FATAL_FAILURE(focus_stop(window.id, TABS_TO_TEST));
    ASSERT_TRUE(press({"Return"}));
    gui::wait_until([&] { return print_log().find(line) != std::string::npos; }, PRINT_DEADLINE / 3);
  }
  EXPECT_NE(print_log().find(line + "ok\n"), std::string::npos) << "print.log:\n" << print_log();

  // The last job: a press repeated above prints the same ticket again.
  const auto jobs = printer_.wait_jobs(1, PRINT_DEADLINE);
  ASSERT_FALSE(jobs.empty()) << "the printer received nothing; print.log:\n" << print_log();
  const auto& job = jobs.back();
  ASSERT_TRUE(job.tickets) << job.tickets.error();
  // One ticket, ending with the cut: bytes after a cut would read as a second ticket.
  ASSERT_EQ(job.tickets->size(), 1u);
  const auto& ticket = job.tickets->front();
  EXPECT_TRUE(ticket.initialised);
  EXPECT_EQ(ticket.width_dots, DOTS_80MM);
  EXPECT_GT(ticket.rows, 200);
  EXPECT_GT(ticket.black_dots(), 1000u);
  EXPECT_TRUE(ticket.cut);

  quit_from_tray(item);
}

}  // namespace
