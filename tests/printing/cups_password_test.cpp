// A print server that asks for a password: the CUPS layer offers none and answers with an error
// within its time-outs, also in a program started from a terminal, where libcups would otherwise
// ask on that terminal and wait there for good.
#include <cups/cups.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "platform/cups/cups_printers.hpp"
#include "printer_listener.hpp"
#include "private_cups.hpp"

using printing_test::PrinterListener;
using printing_test::PrivateCups;
namespace cups = platform::cups;

namespace {

using namespace std::chrono_literals;

// The longest the layer promises to block, for a raw job; every case must end well within it.
constexpr auto LAYER_BOUND = std::chrono::duration_cast<std::chrono::milliseconds>(cups::RAW_JOB_TIME_LIMIT);

struct Case {
  const char* call;
  std::function<std::string()> outcome;
  const char* expected;
};

std::vector<Case> cases() {
  return {
      {"send_raw", [] { return cups::send_raw("receipt", {0x1B, 0x40, 0x0A}) ? "sent" : "refused"; }, "refused"},
      {"default_media", [] { return cups::default_media("receipt") ? "paper" : "none"; }, "none"},
      {"list_printers", [] { return cups::list_printers().names.empty() ? "none" : "listed"; }, "none"},
  };
}

struct PasswordServer : ::testing::Test {
  static inline std::unique_ptr<PrivateCups> server;
  static inline std::unique_ptr<PrinterListener> printer;

  static void SetUpTestSuite() {
    server = std::make_unique<PrivateCups>(PrivateCups::Access::Password);
    printer = std::make_unique<PrinterListener>();
    server->add_queue("receipt", printer->port(), "om_80x200mm_80x200mm");
  }
  static void TearDownTestSuite() {
    server.reset();
    printer.reset();
  }
  void SetUp() override { cupsSetServer(server->socket_path().c_str()); }
  void TearDown() override { cupsSetServer(nullptr); }
};

}  // namespace

TEST_F(PasswordServer, EveryCallIsRefused) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.call);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(c.outcome(), c.expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, LAYER_BOUND);
  }
  EXPECT_EQ(printer->job_count(), 0u);
}

TEST_F(PasswordServer, UnderATerminalEveryCallIsRefusedWithoutAPrompt) {
  // The calls run in a child whose controlling terminal is a pseudo-terminal of the test's own;
  // whatever libcups would write to that terminal arrives here.
  int terminal = -1;
  pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0) << "no pseudo-terminal";
  if (child == 0) {
    std::string report;
    for (const Case& c : cases()) report += std::string(c.call) + "=" + c.outcome() + "\n";
    report += "end\n";
    (void)!::write(STDOUT_FILENO, report.data(), report.size());
    ::_exit(0);  // nothing of the parent's, such as its scheduler, is torn down here
  }

  std::string seen;
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + LAYER_BOUND * 2;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{.fd = terminal, .events = POLLIN, .revents = 0};
    if (::poll(&ready, 1, 100) > 0) {
      char buffer[512];
      ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got > 0) seen.append(buffer, static_cast<std::size_t>(got));
    }
    if (::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  // What the child wrote last may still wait in the terminal.
  for (pollfd ready{.fd = terminal, .events = POLLIN, .revents = 0}; ::poll(&ready, 1, 0) > 0;) {
    char buffer[512];
    ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);

  EXPECT_TRUE(ended) << "still blocked after " << (LAYER_BOUND * 2).count() << " ms; the terminal showed:\n" << seen;
  EXPECT_EQ(seen.find("assword"), std::string::npos) << seen;
  for (const Case& c : cases()) EXPECT_NE(seen.find(std::string(c.call) + "=" + c.expected), std::string::npos) << seen;
  EXPECT_NE(seen.find("end"), std::string::npos) << seen;
  EXPECT_EQ(printer->job_count(), 0u);
}
