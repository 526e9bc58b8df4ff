// A kitchen station's test ticket from the real program, as a restaurant sets it up: the printers
// window opened from the tray, the kitchen station given a thermal printer of the test's own print
// server with direct thermal printing switched on, saved, and its Test button pressed, all with X
// input. The demo thermal printer behind the queue reads what arrives as a printer would.
#include <gtest/gtest.h>

#include "kitchen_station.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

constexpr int DOTS_80MM = 576;

using KitchenTicket = KitchenStationProgram;

TEST_F(KitchenTicket, TestButtonOfAStationOnARawQueuePrintsTheTicketAsEscPos) {
  main_window();
  const auto item = tray_item();
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(open_printers_window(item));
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
