// The station row's test button, end to end: the program's dispatcher runs test_station, its
// hidden ticket window lays the ticket out and draws it, CUPS carries the ESC/POS bytes (or, for
// a queue without direct thermal printing, the window as a page) to the demo printer, and
// print.log gets the outcome.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "gui/support/temp_folder.hpp"
#include "ticket_road.hpp"
#include "webview/private_desktop.hpp"

namespace {

using namespace std::chrono_literals;

std::filesystem::path home;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TicketRoad, TestButtonPrintsThePictureOnARawQueueAndThePageOnAnother) {
  ticket_road::Road road(home);
  Result<> wide, narrow, page;
  auto ran = road.run([&](platform::App&, const ticket_road::Road::TestStation& test_station) {
    wide = test_station(ticket_road::QUEUE, "Grill", 80);
    narrow = test_station(ticket_road::QUEUE, "Bar", 58);
    page = test_station(ticket_road::PAGE_QUEUE, "Pass", 80);
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(wide) << wide.error();
  EXPECT_TRUE(narrow) << narrow.error();
  EXPECT_TRUE(page) << page.error();

  auto jobs = road.printer().wait_jobs(3, 60s);
  ASSERT_EQ(jobs.size(), 3u);
  // A queue without direct thermal printing gets the ticket window printed as a page. The two
  // queues work side by side, so the page is told apart by what it is, not by when it came.
  const auto is_page = [](const demo::PrintJob& job) {
    return job.bytes.size() > 4 && std::string(job.bytes.begin(), job.bytes.begin() + 4) == "%PDF";
  };
  EXPECT_EQ(std::count_if(jobs.begin(), jobs.end(), is_page), 1);
  std::erase_if(jobs, is_page);
  ASSERT_EQ(jobs.size(), 2u);
  const int expected_dots[] = {576, 384};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE("ticket " + std::to_string(i + 1));
    ASSERT_TRUE(jobs[i].tickets) << jobs[i].tickets.error();
    ASSERT_EQ(jobs[i].tickets->size(), 1u);
    const auto& ticket = jobs[i].tickets->front();
    EXPECT_TRUE(ticket.initialised);
    EXPECT_EQ(ticket.width_dots, expected_dots[i]);
    EXPECT_GT(ticket.rows, 200);
    EXPECT_GT(ticket.black_dots(), 1000u);
    EXPECT_TRUE(ticket.cut);
    EXPECT_EQ(jobs[i].files.size(), 1u);
  }

  const std::string log = read_file(road.print_log());
  EXPECT_NE(log.find(" test KOT Grill → Kitchen ok\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" test KOT Bar → Kitchen ok\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" test KOT Pass → Pass ok\n"), std::string::npos) << log;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  gui::TempFolder scratch("belvora-ticket-road");
  home = scratch.path();
  if (auto ended = webview_test::run_tests_on_private_desktop(home)) return *ended;
  const int status = RUN_ALL_TESTS();
  std::fflush(nullptr);
  std::_Exit(status);  // the application is never torn down; its web processes end with this one
}
