// The real program's web processes killed from outside, one at a time, once every window has one:
// the signed-in main window, the printers window and the hidden kitchen-ticket window. Each
// window comes back with a new process of its own, the others keep theirs, the main window loads
// its admin page again, and a kitchen station's test ticket still reaches its thermal printer.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <sstream>

#include "kitchen_station.hpp"
#include "support/web_processes.hpp"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

std::string listed(const std::set<pid_t>& processes) {
  std::ostringstream text;
  for (const pid_t p : processes) text << " " << p;
  return text.str();
}

class KilledWebProcesses : public KitchenStationProgram {
 protected:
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
};

TEST_F(KilledWebProcesses, EachWindowComesBackWithANewProcessAndTheKitchenTicketStillPrints) {
  main_window();
  expect_admin_page();
  const auto item = tray_item();
  expect_request("a pulse with the linked token", [](const auto& r) {
    return path_of(r) == "/desktop/api/pulse" && from_program_client(r) && carries_link_token(r);
  }, gui::DEADLINE);
  ASSERT_FALSE(HasFailure());

  ASSERT_NO_FATAL_FAILURE(open_printers_window(item));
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
