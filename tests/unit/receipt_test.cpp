/*
 * Checks how on_main_navigation handles a receipt request from the main window's page. The
 * navigation is always refused. The main window is then either printed silently to the saved
 * receipt printer, or shown the print box with a tip, and each outcome is written to print.log.
 * Pages outside the service's https admin area, or a missing main window, give no effect and no
 * log line.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "gui/support/temp_folder.hpp"
#include "pages/identity.hpp"
#include "printing/printer_settings.hpp"
#include "printing/receipt.hpp"
#include "shell/main_navigation.hpp"

namespace {

const std::string PRINT_REQUEST = "https://print.belvora.invalid/?k=receipt";

struct Receipts : ::testing::Test {
  gui::TempFolder home{"belvora-receipt-test"};
  FakeApp app;
  NavState nav;
  std::shared_ptr<Alerts> alerts = std::make_shared<Alerts>();
  FakeService service;
  // Scheduled tasks run inline, so whatever the handler schedules is done before print_at returns.
  SessionRuntime runtime{service.transport(), [](std::function<void()> task) { task(); }};

  void SetUp() override {
    app.config_folder = home.path() / "config";
    app.log_folder = home.path() / "logs";
  }
  // Asks for a bill while the main window shows `url`; the navigation itself never happens.
  void print_at(const std::string& url) {
    app.url = url;
    EXPECT_FALSE(on_main_navigation(app, nav, alerts, PRINT_REQUEST, runtime));
  }
  std::vector<std::string> log_messages() {
    std::ifstream file(home.path() / "logs" / "print.log");
    std::vector<std::string> messages;
    // Drops everything up to the second space, so the first two fields of each log line are not
    // compared: "x y receipt…" becomes "receipt…".
    for (std::string line; std::getline(file, line);) messages.push_back(line.substr(line.find(' ', line.find(' ') + 1) + 1));
    return messages;
  }
  std::vector<std::string> effects() {
    std::vector<std::string> out;
    // take_calls empties the record, so each call here sees only what happened since the previous
    // one.
    for (auto& call : app.take_calls())
      if (call.starts_with("print") || call.starts_with("notify")) out.push_back(call);
    return out;
  }
  void receipt_printer(std::string name) { ASSERT_TRUE(save_cfg(app, PrintCfg{std::move(name), 0, {}, {}})); }
};

}  // namespace

TEST_F(Receipts, NoPrinterChosenOpensThePrintBoxWithTheTipInTheLastLanguage) {
  for (bool english : {false, true}) {
    alerts->english = english;
    // The query and fragment are left out of the logged address, which becomes the host plus
    // "/admin/bill".
    print_at(service_url("/admin/bill?id=5#top"));
    EXPECT_EQ(effects(), (std::vector<std::string>{"print main", "notify " + std::string(receipt_tip(english))}));
  }
  const std::string host = std::string(service_base_url()).substr(std::string("https://").size());
  EXPECT_EQ(log_messages(), std::vector<std::string>(2, "receipt, no printer chosen: print box (" + host + "/admin/bill)"));
}

TEST_F(Receipts, EmptyReceiptPrinterCountsAsNone) {
  receipt_printer("");
  print_at(service_url("/admin/bill"));
  EXPECT_EQ(effects().front(), "print main");
}

TEST_F(Receipts, PagesThatMayNotBePrintedAreDroppedWithoutATrace) {
  for (const std::string& url : {std::string("belvora://localhost/index.html"), std::string("http://") +
                                    std::string(service_base_url()).substr(8) + "/admin/bill",
                                service_url("/blog/post"), std::string("https://elsewhere.example/admin")}) {
    print_at(url);
    EXPECT_TRUE(effects().empty()) << url;
  }
  // With no windows there is nothing to print; the empty log shows the refused pages above were
  // not logged either.
  app.windows.clear();
  print_at(service_url("/admin/bill"));
  EXPECT_TRUE(effects().empty());
  EXPECT_TRUE(log_messages().empty());
}

TEST_F(Receipts, ChosenPrinterPrintsSilently) {
  receipt_printer("Front");
  // A ready print_result makes the silent print complete at once with success.
  app.print_result = Result<>{};
  print_at(service_url("/admin/bill?id=5"));
  EXPECT_EQ(effects(), std::vector<std::string>{"print_silent main Front"});
  ASSERT_EQ(log_messages().size(), 1u);
  EXPECT_TRUE(log_messages()[0].starts_with("receipt → Front ok (")) << log_messages()[0];
}

TEST_F(Receipts, FailedPrintFallsBackToThePrintBoxInTheRequestsLanguage) {
  receipt_printer("Front");
  app.print_result.reset();  // the completion comes later, after a change of language
  alerts->english = true;
  print_at(service_url("/admin/bill"));
  // The fallback's language is the one captured with the request, so switching back here must not
  // change the notice.
  alerts->english = false;
  ASSERT_EQ(app.pending_prints.size(), 1u);
  // Completing with the no-silent-printing error makes the handler fall back to the print box and
  // log the failure.
  app.pending_prints[0](fail(std::string(platform::NO_SILENT_PRINTING)));
  EXPECT_EQ(effects(), (std::vector<std::string>{"print_silent main Front", "print main",
                                                 "notify " + std::string(receipt_no_answer(true))}));
  ASSERT_EQ(log_messages().size(), 1u);
  EXPECT_TRUE(log_messages()[0].starts_with("receipt → Front FAILED silent printing is not available on this system ("));
  EXPECT_TRUE(log_messages()[0].ends_with("/admin/bill); print box shown"));
}
