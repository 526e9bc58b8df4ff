/*
 * Sends a bill that is already printable either to the system print box or silently to the receipt
 * printer, reading printer.json afresh on each call. With no receipt printer, or an empty name, it
 * opens the box and shows the tip. Otherwise it starts a silent print and returns at once;
 * on_receipt_printed later logs the outcome and, on failure, opens the box and shows the no-answer
 * notice in the language the bill was asked for.
 */
#include "printing/receipt.hpp"

#include "pages/identity.hpp"
#include "printing/printer_settings.hpp"

namespace {

struct Notice {
  std::string_view bn;
  std::string_view en;
  // The English text is chosen only when english is true; every other call gets the bn text.
  std::string_view in(bool english) const { return english ? en : bn; }
};

constexpr Notice TIP{"পরামর্শ: রসিদ প্রিন্টার বেছে নিন (ট্রে আইকন → প্রিন্টার…), তাহলে বিল এই ঘর ছাড়াই প্রিন্ট হবে।",
                     "Tip: choose a receipt printer (tray icon → Printers…) and bills will print without this box."};
constexpr Notice NO_ANSWER{"রসিদ প্রিন্টার সাড়া দেয়নি, তাই প্রিন্টের ঘর খুলেছে। প্রিন্টার চালু আছে কিনা দেখুন।",
                           "The receipt printer did not answer, so the print box opened. Check that the printer is on."};

void notify(platform::App& app, std::string_view body) { (void)app.show_notification(PRODUCT_NAME, body); }

}  // namespace

std::string_view receipt_tip(bool english) { return TIP.in(english); }
std::string_view receipt_no_answer(bool english) { return NO_ANSWER.in(english); }

void print_receipt(platform::App& app, const PrintLog& log, std::string page, bool english) {
  PrintCfg cfg = load_cfg(app);
  // An empty printer name counts as no choice, which keeps the ReceiptJob rule that its printer is
  // never empty.
  if (!cfg.receipt || cfg.receipt->empty()) {
    log("receipt, no printer chosen: print box (" + page + ")");
    (void)app.print_dialog(RECEIPT_WINDOW);
    notify(app, receipt_tip(english));
    return;
  }
  ReceiptJob job{*cfg.receipt, std::move(page), english};
  // The printer name is copied out before job is moved into the callback, because the moved-from
  // job can no longer supply it.
  std::string printer = job.printer;
  app.print_silent(RECEIPT_WINDOW, std::move(printer), [&app, log, job = std::move(job)](Result<> outcome) {
    on_receipt_printed(app, log, job, outcome);
  });
}

void on_receipt_printed(platform::App& app, const PrintLog& log, const ReceiptJob& job, const Result<>& outcome) {
  if (outcome) {
    log("receipt → " + job.printer + " ok (" + job.page + ")");
    return;
  }
  log("receipt → " + job.printer + " FAILED " + outcome.error() + " (" + job.page + "); print box shown");
  (void)app.print_dialog(RECEIPT_WINDOW);
  notify(app, receipt_no_answer(job.english));
}
