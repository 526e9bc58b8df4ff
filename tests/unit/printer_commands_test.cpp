/*
 * Drives the printer commands through a fixture that wires a PrintingContext to a fake app, a fake
 * remote service, a temporary config folder and an in-memory log. Each test first adjusts the
 * fakes: signed-in token, known printers, canned service reply. It then checks the JSON answer or
 * Result, the exact bytes of printer.json and the exact log lines. Together the tests show that
 * commands read, change and write the whole settings file. They also show that a failure leaves
 * both the file and the log unchanged, and that the station list fetched by one call serves later
 * station saves without a second request.
 */
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "gui/support/temp_folder.hpp"
#include "printing/printer_commands.hpp"

using nlohmann::ordered_json;

// g++ 12 warns about designated initializers that leave members to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// A 48-character token, returned by the context's session_token while signed in.
const std::string TOKEN(48, 'a');

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each test gets a fresh temporary home, fresh fakes and an empty log. context() builds a new
// PrintingContext on every call, and its callbacks read the fixture's current token and clock.
// Changing token between calls therefore changes what the next command sees.
struct PrinterCommands : ::testing::Test {
  gui::TempFolder home{"belvora-commands-test"};
  FakeApp app;
  Kot kot;
  FakeService service;
  // Signed in by default. Resetting it makes the context report a signed-out session.
  std::optional<std::string> token = TOKEN;
  std::vector<std::string> log;
  // The lambda in context() locks this mutex before appending, so concurrent commands cannot
  // interleave writes to the vector.
  std::mutex log_mutex;  // the commands may log from several threads at once
  // A fixed instant one hour after the steady clock's epoch, returned unchanged through the
  // context's now callback.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

  // Points the fake app's config folder at the temporary home, so printer.json is written there.
  void SetUp() override { app.config_folder = home.path(); }
  PrintingContext context() {
    return PrintingContext{.app = app,
                           .kot = kot,
                           .session_token = [this] { return token; },
                           .log =
                               [this](std::string_view line) {
                                 std::lock_guard lock(log_mutex);
                                 log.emplace_back(line);
                               },
                           .send = service.transport(),
                           .now = [this] { return now; }};
  }
  // The settings file the commands read and write, under the folder set in SetUp.
  std::filesystem::path file() const { return home.path() / "printer.json"; }
  // Seeds printer.json with the same save_cfg the commands use. A fatal assertion here only
  // returns from this helper; it does not end the calling test.
  void saved(const PrintCfg& cfg) { ASSERT_TRUE(save_cfg(app, cfg)); }
  // The second member true marks the printer query as answered. The print-server test sets it to
  // false.
  void with_printers(std::vector<std::string> names) { app.printers = {std::move(names), true}; }
};

}  // namespace

// Signed out, the answer still carries the saved receipt and raw settings, with raw sorted by the
// set. No station fetch is made, and signed_in is false.
TEST_F(PrinterCommands, ListWhileSignedOut) {
  token.reset();
  saved(PrintCfg{.receipt = "Front", .raw = {"b", "a"}});
  auto answer = list_printers(context());
  EXPECT_EQ(answer.dump(),
            R"({"printers":[],"chosen":"Front","raw":["a","b"],"windows":true,"print_server":false,"signed_in":false,)"
            R"("stations":[],)"
            R"("stations_error":null})");
  // Not one request reaches the fake service while signed out.
  EXPECT_TRUE(service.requests.empty());
}

// An unreachable service becomes the stations_error text, while the local printer list and flags
// still come back.
TEST_F(PrinterCommands, ListWithServiceUnreachable) {
  with_printers({"Front", "Kitchen"});
  service.unreachable();
  auto answer = list_printers(context());
  EXPECT_EQ(answer.dump(),
            R"({"printers":["Front","Kitchen"],"chosen":null,"raw":[],"windows":true,"print_server":true,"signed_in":true,)"
            R"("stations":[],)"
            R"("stations_error":"could not connect"})");
}

// Rows follow the service's station list. Ids become strings, a missing kind becomes "", and the
// saved printer is attached by id. Paper 57 turns into 80 while 58 and 80 pass unchanged. Copies
// are clamped into 1..3: 0 becomes 1, 7 becomes 3, 2 stays 2.
TEST_F(PrinterCommands, StationRowsLimitPaperAndCopiesAndShowOnlyThisShopsPrinters) {
  saved(PrintCfg{.shop = 4, .stations = {{"1", "Kitchen"}, {"2", "Gone"}}});
  kot.cache_token = TOKEN;  // `last` belongs to this session
  // Only station 1 has a last result: "#12", marked failed. Stations without an entry get a null
  // last and last_ok true.
  kot.last[1] = {"#12", false};
  service.reply(200, R"({"shop":4,"stations":[{"id":1,"name":"Grill","kind":"hot","paper":57,"copies":0},)"
                     R"({"id":2,"name":"Bar","paper":58,"copies":7},{"id":3,"name":"Cold","paper":80,"copies":2}]})");
  // The saved "Gone" printer is still attached to station 2 although the app knows no printers;
  // listing does not check names against the printer list.
  auto rows = list_printers(context())["stations"];
  EXPECT_EQ(rows.dump(),
            R"([{"id":"1","name":"Grill","kind":"hot","paper":80,"copies":1,"printer":"Kitchen","last":"#12","last_ok":false},)"
            R"({"id":"2","name":"Bar","kind":"","paper":58,"copies":3,"printer":"Gone","last":null,"last_ok":true},)"
            R"({"id":"3","name":"Cold","kind":"","paper":80,"copies":2,"printer":null,"last":null,"last_ok":true}])");

  // Signed in to another restaurant: the saved printers belong to shop 4, not 9.
  service.reply(200, R"({"shop":9,"stations":[{"id":1,"name":"Grill"}]})");
  // list_printers fetches again on this call, so the shop 9 reply is the one compared with the
  // saved shop 4.
  EXPECT_EQ(list_printers(context())["stations"][0]["printer"], nullptr);
}

// With the printer query unanswered, printers is empty and print_server is false. Saved station
// assignments are still returned as saved.
TEST_F(PrinterCommands, PrintServerDownStillListsTheStationsOnThisPrintingPlatform) {
  app.printers = {{}, false};  // no print server answered
  saved(PrintCfg{.shop = 4, .stations = {{"1", "Kitchen"}}});
  service.reply(200, R"({"shop":4,"stations":[{"id":1,"name":"Grill"}]})");
  auto answer = list_printers(context());
  EXPECT_EQ(answer["printers"], ordered_json::array());
  EXPECT_EQ(answer["windows"], true);
  EXPECT_EQ(answer["print_server"], false);
  EXPECT_EQ(answer["signed_in"], true);
  ASSERT_EQ(answer["stations"].size(), 1u);
  EXPECT_EQ(answer["stations"][0]["printer"], "Kitchen");
}

TEST_F(PrinterCommands, IdsBeyondDoublePrecisionGoAsExactText) {
  // 2^53 + 1 and 2^53 are one number to a page that reads JSON numbers as doubles.
  with_printers({"Kitchen"});
  // Each id must come back as its exact decimal text: 2^53 + 1, 2^53 itself, and the largest
  // 64-bit value.
  service.reply(200, R"({"shop":4,"stations":[{"id":9007199254740993,"name":"A"},{"id":9007199254740992,"name":"B"},)"
                     R"({"id":18446744073709551615,"name":"C"}]})");
  auto rows = list_printers(context())["stations"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["id"], "9007199254740993");
  EXPECT_EQ(rows[1]["id"], "9007199254740992");
  EXPECT_EQ(rows[2]["id"], "18446744073709551615");

  // Ids are matched to the listed stations. 9007199254740994 is not among them and is dropped,
  // leaving a count of 2.
  auto saved_count = set_stations(context(), {{"9007199254740993", "Kitchen"}, {"18446744073709551615", "Kitchen"},
                                              {"9007199254740994", "Kitchen"}});
  ASSERT_TRUE(saved_count);
  EXPECT_EQ(*saved_count, 2u);
  // The map orders keys as strings, so the 20-digit id starting with "1" sorts before the one
  // starting with "9".
  EXPECT_EQ(load_cfg(app).stations,
            (std::map<std::string, std::string>{{"18446744073709551615", "Kitchen"}, {"9007199254740993", "Kitchen"}}));
}

TEST_F(PrinterCommands, SetPrinterClearsOrChoosesAKnownPrinter) {
  saved(PrintCfg{.receipt = "Old", .raw = {"R"}});
  // An absent name and an empty name both clear the receipt printer and log the same line.
  for (const auto& name : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
    ASSERT_TRUE(set_printer(context(), name));
    // Clearing writes a null receipt and keeps raw: the command rewrites the whole file from the
    // loaded settings.
    EXPECT_EQ(read_file(file()), R"({"receipt":null,"shop":0,"stations":{},"raw":["R"]})");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"receipt printer set: (always ask)", "receipt printer set: (always ask)"}));

  log.clear();
  const std::string before = read_file(file());
  // "Front" is not yet among the app's printers, so the name is refused before any save; file and
  // log stay as they were.
  EXPECT_EQ(set_printer(context(), "Front"), Result<>(fail("unknown printer")));
  EXPECT_EQ(read_file(file()), before);
  EXPECT_TRUE(log.empty());

  with_printers({"Front"});
  ASSERT_TRUE(set_printer(context(), "Front"));
  EXPECT_EQ(load_cfg(app).receipt, "Front");
  EXPECT_EQ(log, std::vector<std::string>{"receipt printer set: Front"});
}

// Without a config folder, the save error becomes the command's answer and no success line is
// logged.
TEST_F(PrinterCommands, SaveFailureIsTheAnswerAndNothingIsLogged) {
  app.config_folder.reset();
  EXPECT_EQ(set_printer(context(), std::nullopt), Result<>(fail("no config folder")));
  EXPECT_EQ(set_raw(context(), "P", false), Result<>(fail("no config folder")));
  EXPECT_TRUE(log.empty());
}

// Turning direct mode on needs a known printer; turning it off does not.
TEST_F(PrinterCommands, SetRaw) {
  EXPECT_EQ(set_raw(context(), "Kitchen", true), Result<>(fail("unknown printer")));
  // The refused call creates no file.
  EXPECT_FALSE(std::filesystem::exists(file()));

  ASSERT_TRUE(set_raw(context(), "Kitchen", false));  // not there: written and logged all the same
  EXPECT_EQ(read_file(file()), R"({"receipt":null,"shop":0,"stations":{},"raw":[]})");

  with_printers({"Kitchen"});
  ASSERT_TRUE(set_raw(context(), "Kitchen", true));
  EXPECT_EQ(load_cfg(app).raw, std::set<std::string>{"Kitchen"});
  ASSERT_TRUE(set_raw(context(), "Kitchen", false));
  EXPECT_TRUE(load_cfg(app).raw.empty());
  EXPECT_EQ(log, (std::vector<std::string>{"direct thermal (ESC/POS) off for Kitchen",
                                           "direct thermal (ESC/POS) on for Kitchen",
                                           "direct thermal (ESC/POS) off for Kitchen"}));
}

// Signed out, set_stations fails with "not signed in". With the service unreachable, it fails with
// "could not connect". Either way the file and the log stay unchanged.
TEST_F(PrinterCommands, SetStationsSignedOutOrUnreachableChangesNothing) {
  saved(PrintCfg{.shop = 4, .stations = {{"1", "Kitchen"}}});
  const std::string before = read_file(file());
  token.reset();
  EXPECT_EQ(set_stations(context(), {{"1", "Kitchen"}}), Result<std::size_t>(fail("not signed in")));
  token = TOKEN;
  service.unreachable();
  EXPECT_EQ(set_stations(context(), {{"1", "Kitchen"}}), Result<std::size_t>(fail("could not connect")));
  EXPECT_EQ(read_file(file()), before);
  EXPECT_TRUE(log.empty());
}

// The service's shop replaces the saved one, and station ids match by exact text: "007" and " 7"
// do not match 7. Entries with no printer and unlisted ids such as 5 are dropped, which leaves 7
// and 10.
TEST_F(PrinterCommands, SetStationsKeepsOnlyKnownStationsWithKnownPrinters) {
  saved(PrintCfg{.receipt = "Front", .shop = 4, .stations = {{"3", "Old"}}, .raw = {"R"}});
  with_printers({"Kitchen", "Bar"});
  service.reply(200, R"({"shop":9,"stations":[{"id":7,"name":"A"},{"id":10,"name":"B"},{"id":2,"name":"C"}]})");
  EXPECT_EQ(set_stations(context(), {{"007", "Kitchen"}, {"7", "Kitchen"}, {"10", "Bar"}, {"2", std::nullopt},
                                     {"5", "Kitchen"}, {" 7", "Bar"}}),
            Result<std::size_t>(2u));
  // The old station 3 entry is gone, so the station map is replaced, not merged. Receipt and raw
  // are kept.
  EXPECT_EQ(read_file(file()), R"({"receipt":"Front","shop":9,"stations":{"10":"Bar","7":"Kitchen"},"raw":["R"]})");
  // The log lists assignments in the map's string order, with "10" before "7".
  EXPECT_EQ(log, std::vector<std::string>{"station printers set: 10→Bar, 7→Kitchen"});

  // The cached list serves the next save; one unknown printer refuses the whole map.
  log.clear();
  EXPECT_EQ(set_stations(context(), {{"10", "Bar"}, {"7", "Nowhere"}}), Result<std::size_t>(fail("unknown printer")));
  // Still one request in total, because this call used the list fetched by the previous
  // set_stations.
  EXPECT_EQ(service.requests.size(), 1u);
  EXPECT_TRUE(log.empty());

  // No printer at all: an empty assignment for the fetched shop.
  EXPECT_EQ(set_stations(context(), {{"10", ""}, {"7", std::nullopt}}), Result<std::size_t>(0u));
  // Shop 9 from the cached list is still written, now with an empty station map.
  EXPECT_EQ(read_file(file()), R"({"receipt":"Front","shop":9,"stations":{},"raw":["R"]})");
  EXPECT_EQ(log, std::vector<std::string>{"station printers set: (none)"});
}

TEST_F(PrinterCommands, OverlappingChangesAllReachTheFile) {
  // Every command reads, changes and writes the whole file; run many at once, in rounds.
  std::vector<std::string> names;
  for (int i = 0; i < 8; ++i) names.push_back("P" + std::to_string(i));
  std::vector<std::string> known = names;
  known.push_back("Front");
  with_printers(known);
  service.reply(200, R"({"shop":4,"stations":[{"id":1,"name":"Grill"},{"id":2,"name":"Bar"}]})");
  ASSERT_TRUE(list_printers(context())["stations_error"].is_null());  // fills the station cache

  for (int round = 0; round < 20; ++round) {
    // Each round starts from default settings, so every change must be visible at the end of that
    // same round.
    saved(PrintCfg{});
    std::atomic<int> failures{0};
    {
      // The jthreads join when the vector leaves this block, so every command has finished before
      // the checks below.
      std::vector<std::jthread> threads;
      for (const auto& name : names)
        threads.emplace_back([&, name] { failures += !set_raw(context(), name, true); });
      threads.emplace_back([&] { failures += !set_printer(context(), "Front"); });
      threads.emplace_back([&] { failures += !set_stations(context(), {{"1", "P0"}, {"2", "P1"}}); });
      // Turning off an absent printer succeeds, and its write must not undo the other threads'
      // changes.
      threads.emplace_back([&] { failures += !set_raw(context(), "absent", false); });
    }
    ASSERT_EQ(failures, 0);
    const PrintCfg expected{.receipt = "Front",
                            .shop = 4,
                            .stations = {{"1", "P0"}, {"2", "P1"}},
                            .raw = std::set<std::string>(names.begin(), names.end())};
    // The file must hold every change. A missing raw entry, receipt or station map would mean one
    // read-change-write cycle overwrote another.
    ASSERT_EQ(load_cfg(app), expected) << "round " << round;
  }
  // Only the list_printers call before the rounds reached the service; all 20 set_stations calls
  // used its cached list.
  EXPECT_EQ(service.requests.size(), 1u);
}

TEST_F(PrinterCommands, TestPrintUnknownPrinter) {
  // Both the empty name and a name unknown to the app are refused before printing, and nothing is
  // logged.
  for (const char* name : {"", "Front"}) EXPECT_EQ(test_print(context(), "printer", name), Result<>(fail("unknown printer")));
  EXPECT_TRUE(log.empty());
}

// Success shows up as a print_silent call on the fake app and an "ok" log line. A failure returns
// the app's error unchanged and logs it with quotes, backslash, newline, tab and ESC escaped.
TEST_F(PrinterCommands, TestPrintOutcomes) {
  with_printers({"Front"});
  app.print_result = Result<>{};
  ASSERT_TRUE(test_print(context(), "printer", "Front"));
  EXPECT_EQ(app.take_calls().back(), "print_silent printer Front");

  app.print_result = Result<>(fail("the \"paper\" ran out\n\ttray\\2\x1b"));
  EXPECT_EQ(test_print(context(), "printer", "Front"), app.print_result);
  EXPECT_EQ(log, (std::vector<std::string>{"test → Front ok",
                                           R"(test → Front FAILED Err("the \"paper\" ran out\n\ttray\\2\u{1b}"))"}));
}

TEST_F(PrinterCommands, TestPrintDroppedOrUnansweredCompletion) {
  with_printers({"Front"});
  // With no preset result, the fake app leaves the print pending for the drop thread to handle.
  app.print_result.reset();
  // Busy-waits under the app's test mutex until the print is queued, then clears the pending list.
  // test_print reports this as cancelled.
  std::jthread drop([&] {
    while (true) {
      std::lock_guard lock(app.mutex_for_tests());
      if (!app.pending_prints.empty()) {
        app.pending_prints.clear();
        return;
      }
    }
  });
  EXPECT_EQ(test_print(context(), "printer", "Front"), Result<>(fail("cancelled")));
  drop.join();
  // With nobody answering, the 50 ms limit ends the wait with "no answer from the printer".
  EXPECT_EQ(test_print(context(), "printer", "Front", std::chrono::milliseconds(50)),
            Result<>(fail("no answer from the printer")));
  // Neither cancellation nor timeout writes a log line.
  EXPECT_TRUE(log.empty());
}
