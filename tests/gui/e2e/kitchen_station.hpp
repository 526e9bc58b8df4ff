#pragma once
// The real program with a kitchen station set up as a restaurant does it: the printers window
// opened from the tray, the kitchen station given a thermal printer of the test's own print
// server with direct thermal printing switched on, and saved, all with X input. The demo thermal
// printer behind the queue reads what arrives as a printer would.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "private_cups.hpp"
#include "signed_in_program.hpp"
#include "thermal_printer.hpp"

namespace e2e {

inline constexpr const char* PRINTERS_MENU = "প্রিন্টার… / Printers…";
inline constexpr const char* PRINTERS_TITLE = "Belvora — প্রিন্টার / Printers";
inline constexpr const char* QUEUE = "Thermal";
// The demo service's kitchen station: id 1, 80 mm paper, the first row of the window.
inline constexpr const char* STATION = "Kitchen";
// Focus stops from the top of the printers page: the two language buttons, then the kitchen row's
// printer, Test and direct-thermal switch, the bar row's printer (its Test and switch are off
// without a printer), the receipt printer (its Test is off too), Search again and Save.
inline constexpr int TABS_TO_PRINTER = 3;
inline constexpr int TABS_TO_TEST = 4;
inline constexpr int TABS_TO_SAVE = 9;
// The station rows may take many seconds to come on a loaded machine.
inline constexpr auto SETUP_DEADLINE = 120s;
// One keyboard step of the page: a command answered from the local print server.
inline constexpr auto STEP_DEADLINE = 10s;
// Laying out, drawing and spooling a ticket takes a few seconds on a loaded machine.
inline constexpr auto PRINT_DEADLINE = 90s;

class KitchenStationProgram : public SignedInProgram {
 protected:
  void SetUp() override {
    cups_.add_queue(QUEUE, printer_.port());
    ::setenv("CUPS_SERVER", cups_.socket_path().c_str(), 1);
    // The program's window is signed in when it resumes, so that its client holds a token.
    service_.sign_in_on_resume("/admin");
    SignedInProgram::SetUp();
  }
  void TearDown() override { ::unsetenv("CUPS_SERVER"); }

  std::string printer_json() { return read_file(program_.home() / ".config" / E2E_APP_ID / "printer.json"); }
  std::string print_log() { return read_file(program_.home() / ".local/state" / E2E_APP_ID / "logs/print.log"); }
  bool switched_raw() { return printer_json().find(std::string("\"raw\":[\"") + QUEUE + "\"]") != std::string::npos; }
  bool station_saved() {
    return printer_json().find(std::string("\"stations\":{\"1\":\"") + QUEUE + "\"}") != std::string::npos;
  }

  // As a tray host does: the menu opens, then the click (the window takes the page made ahead).
  void open_printers_window(const std::string& item) {
    const auto printers = gui::row_labelled(tray_menu(item), PRINTERS_MENU);
    ASSERT_TRUE(printers);
    ASSERT_TRUE(gui::open_menu(client_, item, tray_menu_path(item), gui::MenuOpening::AboutToShow));
    ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), printers->id));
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

}  // namespace e2e
