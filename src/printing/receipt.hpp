#pragma once
// Bills printed from the service's receipt pages: silently on the receipt printer when one is
// chosen, else (or when that print fails) through the system print box.
#include <functional>
#include <string>
#include <string_view>

#include "platform/app.hpp"

inline constexpr std::string_view RECEIPT_WINDOW = "main";

// Appends one line to print.log.
using PrintLog = std::function<void(std::string_view)>;

// One bill on its way to the receipt printer.
struct ReceiptJob {
  std::string printer;  // never empty
  std::string page;     // host followed by path
  bool english = false; // the notices' language when the bill was asked for
};

// The notices, by language.
std::string_view receipt_tip(bool english);
std::string_view receipt_no_answer(bool english);

// The main window's page, already found printable, goes to the receipt printer of printer.json
// or to the print box. Runs on the UI thread and returns before the print ends.
void print_receipt(platform::App& app, const PrintLog& log, std::string page, bool english);

// The completion of a silent receipt print; any thread.
void on_receipt_printed(platform::App& app, const PrintLog& log, const ReceiptJob& job, const Result<>& outcome);
