#include <cups/cups.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

#include "gui/support/temp_folder.hpp"
#include "platform/cups/cups_printers.hpp"
#include "printer_listener.hpp"
#include "private_cups.hpp"
#include "stalling_server.hpp"

using printing_test::PrinterListener;
using printing_test::PrivateCups;
using namespace std::chrono_literals;

// Polls `done` until it holds or `deadline` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

namespace {

// One scheduler for the whole suite: it takes about a second to start.
struct CupsBackend : ::testing::Test {
  static inline std::unique_ptr<PrivateCups> cups;
  static inline std::unique_ptr<PrinterListener> printer;

  static void SetUpTestSuite() {
    cups = std::make_unique<PrivateCups>();
    printer = std::make_unique<PrinterListener>();
    for (const char* name : {"receipt", "kitchen", "bar-2"}) cups->add_queue(name, printer->port());
  }
  static void TearDownTestSuite() {
    cups.reset();
    printer.reset();
  }
  // libcups reads the server once per thread; the test names it for its own thread.
  void SetUp() override { cupsSetServer(cups->socket_path().c_str()); }
  void TearDown() override { cupsSetServer(nullptr); }
};

// A Unix socket bound at `path`; -1 when it cannot be made.
int bound_socket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace

TEST_F(CupsBackend, ListsTheQueuesInTheServersOrder) {
  auto printers = platform::cups::list_printers();
  EXPECT_TRUE(printers.prints_directly);
  EXPECT_EQ(printers.names, (std::vector<std::string>{"bar-2", "kitchen", "receipt"}));
}

TEST_F(CupsBackend, RawJobArrivesUnchanged) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
  bytes.insert(bytes.begin(), {0x1B, 0x40, 0x00, 0x0A});
  std::size_t before = printer->job_count();
  ASSERT_TRUE(platform::cups::send_raw("kitchen", bytes));
  auto job = printer->job(before);
  ASSERT_TRUE(job);
  EXPECT_EQ(*job, std::string(bytes.begin(), bytes.end()));
}

TEST_F(CupsBackend, UnknownQueueGivesTheServersError) {
  auto sent = platform::cups::send_raw("nowhere", {0x1B, 0x40});
  ASSERT_FALSE(sent);
  EXPECT_FALSE(sent.error().empty());
  EXPECT_NE(sent.error(), "direct thermal printing works on Windows only");
}

TEST_F(CupsBackend, QueueRemovedBetweenListAndJob) {
  cups->add_queue("gone", printer->port());
  auto listed = platform::cups::list_printers().names;
  EXPECT_NE(std::ranges::find(listed, "gone"), listed.end());
  cups->remove_queue("gone");
  EXPECT_FALSE(platform::cups::send_raw("gone", {0x0A}));
}

TEST_F(CupsBackend, AJobIsHeldUntilTheServerHasItAllAndThenPrints) {
  const std::size_t before = printer->job_count();
  const std::string pdf = "%PDF-1.4\n% not really a page\n%%EOF\n";
  ASSERT_EQ(platform::cups::submit("receipt", CUPS_FORMAT_RAW, pdf, std::chrono::steady_clock::now() + 30s),
            Result<>());
  auto job = printer->job(before);
  ASSERT_TRUE(job) << cups->log();
  EXPECT_EQ(*job, pdf);
}

// A server stopped at one step of a job: the job is reported as failed within seconds, and once
// the server goes on, nothing reaches the printer. The marker is what the request of that step
// holds.
TEST_F(CupsBackend, AServerStoppedMidJobNeverPrintsAJobReportedAsFailed) {
  constexpr int HELD = 4, CANCELLED = 7;
  struct Case {
    const char* step;
    std::string marker;
    int last_job;  // the state the job of this test ends in
  };
  const std::vector<Case> cases = {
      // The server never said which job it made: it stays held for good.
      {"job creation", "job-hold-until", HELD},
      {"the document", "last-document", CANCELLED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    gui::TempFolder folder("belvora-stopped");
    printing_test::StallingServer relay(cups->socket_path(), folder.path() / "relay.sock", c.marker,
                                        [] { cups->pause(); });
    struct Resume {
      ~Resume() { cups->resume(); }
    } resume;
    cupsSetServer(relay.socket_path().c_str());
    const std::size_t before = printer->job_count();
    std::vector<std::uint8_t> ticket(20000, 0x0A);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::cups::send_raw("kitchen", ticket), Result<>(fail("the print server did not answer")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "not reported within seconds";
    EXPECT_TRUE(relay.stopped());

    cups->resume();
    EXPECT_TRUE(eventually([&] {
      auto states = cups->job_states();
      return !states.empty() && states.back() == c.last_job;
    }, 30s)) << cups->log();
    EXPECT_FALSE(printer->job(before, 3s)) << "a job reported as failed printed after all";
    cupsSetServer(cups->socket_path().c_str());
  }
}

TEST_F(CupsBackend, AReleaseSentToAStoppedServerPrintsOnceWhenItGoesOn) {
  // The server stops with the whole job and the release in hand: the server reads the release
  // when it goes on, so the job counts as printed, and prints once.
  gui::TempFolder folder("belvora-stopped");
  const std::string release_job("\x02\x00\x00\x0d", 4);  // IPP 2.0, Release-Job
  printing_test::StallingServer relay(cups->socket_path(), folder.path() / "relay.sock", release_job,
                                      [] { cups->pause(); });
  struct Resume {
    ~Resume() { cups->resume(); }
  } resume;
  cupsSetServer(relay.socket_path().c_str());
  const std::size_t before = printer->job_count();
  EXPECT_EQ(platform::cups::send_raw("kitchen", {0x1B, 0x40, 0x0A}), Result<>());
  EXPECT_TRUE(relay.stopped());
  cups->resume();
  auto job = printer->job(before);
  ASSERT_TRUE(job) << cups->log();
  EXPECT_EQ(*job, "\x1B\x40\x0A");
  EXPECT_FALSE(printer->job(before + 1, 3s)) << "printed twice";
  cupsSetServer(cups->socket_path().c_str());
}

TEST_F(CupsBackend, DefaultMediaIsTheQueuesOwnPaper) {
  // A raw queue has no driver to list its papers: the size comes from the name alone.
  struct Case {
    const char* media;
    int width, length;
  };
  for (const Case& c : {Case{"om_80x200mm_80x200mm", 8000, 20000}, Case{"iso_a6_105x148mm", 10500, 14800},
                        Case{"na_letter_8.5x11in", 21590, 27940}}) {
    SCOPED_TRACE(c.media);
    cups->add_queue("roll", printer->port(), c.media);
    auto media = platform::cups::default_media("roll");
    ASSERT_TRUE(media);
    EXPECT_EQ(media->name, c.media);
    EXPECT_EQ(media->width, c.width);
    EXPECT_EQ(media->length, c.length);
    EXPECT_EQ(media->left + media->right + media->top + media->bottom, 0);
    cups->remove_queue("roll");
  }
}

TEST_F(CupsBackend, ADriversMarginsComeWithItsPaper) {
  // The generic PostScript driver that comes with CUPS keeps 12 pt (4.23 mm) clear on each edge.
  printing_test::run_with_server(cups->socket_path(),
                                 "lpadmin -p driven -E -v socket://127.0.0.1:" + std::to_string(printer->port()) +
                                     " -m drv:///sample.drv/generic.ppd -o media-default=iso_a4_210x297mm");
  auto media = platform::cups::default_media("driven");
  cups->remove_queue("driven");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->name, "iso_a4_210x297mm");
  EXPECT_EQ(media->width, 21000);
  EXPECT_EQ(media->length, 29700);
  for (int margin : {media->left, media->right, media->top, media->bottom}) EXPECT_EQ(margin, 423);
}

TEST_F(CupsBackend, NoDefaultMediaKeepsTheToolkitsPage) {
  // A raw queue without a default names no paper at all; neither does a queue that is gone,
  // nor a default that is no paper's name.
  EXPECT_FALSE(platform::cups::default_media("receipt"));
  EXPECT_FALSE(platform::cups::default_media("nowhere"));
  cups->add_queue("odd", printer->port(), "oe_80x200mm");
  EXPECT_FALSE(platform::cups::default_media("odd"));
  cups->remove_queue("odd");
}

TEST(CupsWithoutServer, NoServerGivesTheFixedAnswers) {
  gui::TempFolder folder("belvora-nocups");
  cupsSetServer((folder.path() / "cups.sock").c_str());
  auto printers = platform::cups::list_printers();
  EXPECT_FALSE(printers.prints_directly);
  EXPECT_TRUE(printers.names.empty());
  EXPECT_EQ(platform::cups::send_raw("receipt", {0x0A}), Result<>(fail("the print server did not answer")));
  EXPECT_FALSE(platform::cups::default_media("receipt"));
  cupsSetServer(nullptr);
}

TEST(CupsWithoutServer, AServerThatRefusesConnectionsDidNotAnswer) {
  gui::TempFolder folder("belvora-refusing");
  std::string path = (folder.path() / "cups.sock").string();
  int fd = bound_socket(path);  // bound, never listening
  ASSERT_GE(fd, 0);
  cupsSetServer(path.c_str());
  EXPECT_FALSE(platform::cups::list_printers().prints_directly);
  EXPECT_EQ(platform::cups::send_raw("receipt", {0x0A}), Result<>(fail("the print server did not answer")));
  EXPECT_EQ(platform::cups::submit("receipt", CUPS_FORMAT_PDF, "%PDF", std::chrono::steady_clock::now() + 30s),
            Result<>(fail("the print server did not answer")));
  cupsSetServer(nullptr);
  ::close(fd);
}

TEST(CupsWithoutServer, ServerThatNeverAnswersIsGivenUpOn) {
  gui::TempFolder folder("belvora-hungcups");
  std::string path = (folder.path() / "cups.sock").string();
  int fd = bound_socket(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::listen(fd, 8), 0);  // connections wait in the backlog, never answered
  cupsSetServer(path.c_str());

  auto started = std::chrono::steady_clock::now();
  auto printers = platform::cups::list_printers();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_FALSE(printers.prints_directly);
  // Bounded by the server time-out, not by the server; generous for a loaded machine.
  EXPECT_LT(waited, platform::cups::PRINT_SERVER_TIMEOUT * 2);

  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::cups::default_media("receipt"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, platform::cups::PRINT_SERVER_TIMEOUT * 2);
  cupsSetServer(nullptr);
  ::close(fd);
}
