// Bills of the demo service printed by the real program through a print server of the test's
// own: the print box with a tip while no receipt printer is saved, a silent print that reaches
// the printer once one is, and the print box again, within seconds, when the server stops
// answering mid-print; a bill reported as not printed never prints when the server goes on.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo_service.hpp"
#include "printer_listener.hpp"
#include "private_cups.hpp"
#include "signed_in_program.hpp"
#include "stalling_server.hpp"
#include "support/menu_layout.hpp"
#include "support/running_program.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* APP_ID = "app.belvora.desktop";
constexpr const char* BILL = "/admin/bill/1";
constexpr const char* TIP_BN =
    "পরামর্শ: রসিদ প্রিন্টার বেছে নিন (ট্রে আইকন → প্রিন্টার…), তাহলে বিল এই ঘর ছাড়াই প্রিন্ট হবে।";
constexpr const char* NO_ANSWER_BN =
    "রসিদ প্রিন্টার সাড়া দেয়নি, তাই প্রিন্টের ঘর খুলেছে। প্রিন্টার চালু আছে কিনা দেখুন।";
// Rendering a page to PDF and spooling it takes a few seconds on a loaded machine.
constexpr auto PRINT_DEADLINE = 90s;
// The program gives a silent print 60 s to be answered.
constexpr auto NO_ANSWER_DEADLINE = 120s;
// A server that stops answering is reported within seconds, well before that.
constexpr auto STOPPED_SERVER_DEADLINE = 30s;
constexpr const char* PRINTER_JSON = R"({"receipt":"receipt","shop":0,"stations":{},"raw":[]})";

using e2e::read_file;

// The width in points of the first page of a PDF or PostScript job; 0 when it names none.
double page_width(const std::string& job) {
  std::size_t at = job.find("/MediaBox");
  if (at != std::string::npos) {
    std::istringstream box(job.substr(job.find('[', at) + 1, 200));
    double x0 = 0, y0 = 0, x1 = 0;
    box >> x0 >> y0 >> x1;
    return x1 - x0;
  }
  at = job.find("%%BoundingBox:");
  if (at == std::string::npos) return 0;
  std::istringstream box(job.substr(at + 14, 200));
  double x0 = 0, y0 = 0, x1 = 0;
  box >> x0 >> y0 >> x1;
  return x1 - x0;
}

class PrintRoad : public gui::RunningProgram {
 protected:
  // The program is signed in by the service as a window that resumes its session, and its
  // first admin page takes it to a bill that asks to be printed as soon as it has loaded.
  // `server` is the print server the program is told of; the test's own scheduler by default.
  // `paper` is the receipt queue's default paper, if any.
  void start(const std::string& printer_json, const std::string& server = "", const std::string& paper = "") {
    ASSERT_NO_FATAL_FAILURE(e2e::start_built_service(service_, certs_.path()));
    service_.sign_in_on_resume(std::string(BILL) + "?print=1");

    cups_.add_queue("receipt", printer_.port(), paper);
    ::setenv("CUPS_SERVER", (server.empty() ? cups_.socket_path() : server).c_str(), 1);
    if (!printer_json.empty()) {
      std::filesystem::create_directories(config_folder());
      std::ofstream(config_folder() / "printer.json") << printer_json;
    }
    RunningProgram::SetUp();
  }
  void SetUp() override {}  // each test starts the program with its own settings
  void TearDown() override { ::unsetenv("CUPS_SERVER"); }

  std::filesystem::path config_folder() { return program_.home() / ".config" / APP_ID; }
  std::string print_log() { return read_file(program_.home() / ".local/state" / APP_ID / "logs/print.log"); }
  bool logged(const std::string& message) { return print_log().find(message) != std::string::npos; }
  std::size_t notices_with(const std::string& body) {
    const auto received = notifications_.received();
    return std::count_if(received.begin(), received.end(), [&](const auto& n) { return n.body == body; });
  }

  // The print server stops (SIGSTOP) just before the first request that holds `marker` reaches
  // it: the bill is reported as not printed within seconds, with the print box and the notice;
  // once the server goes on, it prints nothing.
  void stop_the_server_at(const std::string& marker) {
    printing_test::StallingServer relay(cups_.socket_path(), certs_.path() / "relay.sock", marker,
                                        [this] { cups_.pause(); });
    struct Resume {
      printing_test::PrivateCups& cups;
      ~Resume() { cups.resume(); }
    } resume{cups_};
    ASSERT_NO_FATAL_FAILURE(start(PRINTER_JSON, relay.socket_path()));
    main_window();
    ASSERT_TRUE(gui::wait_until([&] { return relay.stopped(); }, PRINT_DEADLINE)) << "print.log:\n" << print_log();
    const auto stopped = std::chrono::steady_clock::now();

    const std::string line = std::string("receipt → receipt FAILED the print server did not answer (localhost") +
                             BILL + "); print box shown";
    EXPECT_TRUE(gui::wait_until([&] { return logged(line); }, STOPPED_SERVER_DEADLINE)) << "print.log:\n"
                                                                                         << print_log();
    std::cout << "reported " << std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - stopped).count()
              << " ms after the server stopped\n";
    EXPECT_TRUE(gui::wait_until([&] { return notices_with(NO_ANSWER_BN) == 1; })) << "no did-not-answer notice";
    EXPECT_TRUE(gui::wait_until([&] { return x_.find(program_.pid(), "Print").has_value(); })) << "no print box";

    cups_.resume();
    // Whatever the server made of the requests it finds on going on is held or cancelled.
    EXPECT_TRUE(gui::wait_until([&] {
      auto states = cups_.job_states();
      return std::ranges::all_of(states, [](int state) { return state == 4 || state == 7; });
    })) << cups_.log();
    EXPECT_FALSE(printer_.job(0, 5s)) << "the bill reported as not printed printed after all";
  }

  printing_test::PrivateCups cups_;
  printing_test::PrinterListener printer_;
  gui::TempFolder certs_{"belvora-print-certs"};
  demo::DemoService service_{certs_.path()};
};

}  // namespace

TEST_F(PrintRoad, WithoutAReceiptPrinterTheBillGoesToThePrintBoxWithATip) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  main_window();
  const std::string line = std::string("receipt, no printer chosen: print box (localhost") + BILL + ")";
  EXPECT_TRUE(gui::wait_until([&] { return logged(line); }, PRINT_DEADLINE)) << "print.log:\n" << print_log();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(TIP_BN) == 1; })) << "no tip notification";
  EXPECT_TRUE(gui::wait_until([&] { return x_.find(program_.pid(), "Print").has_value(); })) << "no print box";
  EXPECT_EQ(printer_.job_count(), 0u);
}

TEST_F(PrintRoad, WithAReceiptPrinterTheBillPrintsSilently) {
  ASSERT_NO_FATAL_FAILURE(
      start(R"({"receipt":"receipt","shop":0,"stations":{},"raw":[]})", "", "om_80x200mm_80x200mm"));
  main_window();
  auto job = printer_.job(0, std::chrono::duration_cast<std::chrono::seconds>(PRINT_DEADLINE));
  ASSERT_TRUE(job) << "the printer received nothing; print.log:\n"
                   << print_log() << "the print server's log:\n"
                   << cups_.log();
  EXPECT_TRUE(job->starts_with("%PDF") || job->starts_with("%!")) << job->substr(0, 16);
  // The queue's 80 mm roll (226.8 pt), not the toolkit's A4 (595 pt).
  EXPECT_NEAR(page_width(*job), 226.8, 1.0);
  const std::string line = std::string("receipt → receipt ok (localhost") + BILL + ")";
  EXPECT_TRUE(gui::wait_until([&] { return logged(line); })) << "print.log:\n" << print_log();
  EXPECT_EQ(notices_with(TIP_BN), 0u);
}

TEST_F(PrintRoad, AServerThatStopsAnsweringMidPrintGivesThePrintBoxAndQuitStillEnds) {
  // The program's queue check is answered; its paper lookup and the job, which ask the server
  // again, are not, nor ever will be.
  printing_test::StallingServer stalling(cups_.socket_path(), certs_.path() / "stalling.sock");
  ASSERT_NO_FATAL_FAILURE(start(PRINTER_JSON, stalling.socket_path()));
  main_window();
  EXPECT_TRUE(gui::wait_until([&] { return stalling.stalled() > 0; }, PRINT_DEADLINE)) << "print.log:\n" << print_log();

  const std::string line = std::string("receipt → receipt FAILED the print server did not answer (localhost") + BILL +
                           "); print box shown";
  EXPECT_TRUE(gui::wait_until([&] { return logged(line); }, NO_ANSWER_DEADLINE)) << "print.log:\n" << print_log();
  EXPECT_TRUE(gui::wait_until([&] { return notices_with(NO_ANSWER_BN) == 1; })) << "no did-not-answer notice";
  EXPECT_TRUE(gui::wait_until([&] { return x_.find(program_.pid(), "Print").has_value(); })) << "no print box";
  EXPECT_EQ(printer_.job_count(), 0u);

  // Whatever still waits for the server, Quit ends the program.
  const auto item = tray_item();
  const auto quit = gui::row_labelled(tray_menu(item), "বের হন / Quit");
  ASSERT_TRUE(quit);
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), quit->id));
  EXPECT_EQ(program_.wait_exit(30s), 0);
}

TEST_F(PrintRoad, AServerStoppedAtTheQueueCheckPrintsNothingLater) { stop_the_server_at(""); }

TEST_F(PrintRoad, AServerStoppedAtTheJobsCreationPrintsNothingLater) { stop_the_server_at("job-hold-until"); }

TEST_F(PrintRoad, AServerStoppedAsTheBillArrivesPrintsNothingLater) { stop_the_server_at("last-document"); }

TEST_F(PrintRoad, AServerThatRefusesConnectionsGivesThePrintBoxAtOnce) {
  // A socket bound but not listening: connections are refused, as by a server that is not running.
  const auto path = certs_.path() / "refusing.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_NO_FATAL_FAILURE(start(PRINTER_JSON, path.string()));
  main_window();
  const std::string line = std::string("receipt → receipt FAILED the print server did not answer (localhost") + BILL +
                           "); print box shown";
  EXPECT_TRUE(gui::wait_until([&] { return logged(line); }, PRINT_DEADLINE)) << "print.log:\n" << print_log();
  EXPECT_TRUE(gui::wait_until([&] { return x_.find(program_.pid(), "Print").has_value(); })) << "no print box";
  ::close(fd);
}
