// Kitchen tickets: the print routine against a fake platform and a scripted ticket page, on a
// clock in which every wait passes at once; the two page commands; the pure rules.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <regex>
#include <thread>

#include "fake_app.hpp"
#include "printing/printer_settings.hpp"
#include "printing/ticket.hpp"
#include "printing/ticket_rules.hpp"
#include "shell/dispatch.hpp"
#include "shell/tray_menu.hpp"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Records each sleep and wait without passing any real time. wait_for calls `ready` exactly once
// with zero left, so a wait succeeds only if the answer is already there. The mutex lets threads
// that share one clock record safely.
class FakeClock : public platform::Clock {
 public:
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> sleeps;
  std::vector<std::chrono::milliseconds> waits;
  // The hook lets a test change state just before the deadline is treated as passed, such as
  // dropping a pending print callback.
  std::function<void()> on_wait;  // runs before the answer is looked at

  bool sleep_for(std::chrono::milliseconds duration) override {
    std::lock_guard lock(mutex);
    sleeps.push_back(duration);
    return true;
  }
  bool wait_for(const std::function<bool(std::chrono::milliseconds)>& ready,
                std::chrono::milliseconds deadline) override {
    {
      std::lock_guard lock(mutex);
      waits.push_back(deadline);
    }
    if (on_wait) on_wait();
    return ready(0ms);
  }
};

// The ticket page as the routine sees it: it answers the show and raster scripts through the
// two page commands, as a loaded page would.
class TicketPageApp : public FakeApp {
 public:
  // The record that ticket_ready and ticket_raster write into. It is the same Kot the routine
  // under test reads.
  Kot& kot;
  int confirm_on_try = 1;                  // 0: never confirms
  std::optional<std::string> stale_nonce;  // confirms with this nonce instead of the script's
  int picture_after_polls = 0;             // -1: never delivers a picture
  std::vector<std::uint8_t> picture = {0x1B, 0x40, 0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x00};
  std::vector<std::string> shown_nonces;   // the nonce of every show script, in order
  std::vector<int> raster_dots;
  std::string pending_raster_nonce;

  explicit TicketPageApp(Kot& k) : kot(k) {}

  // The base call runs first and records "eval <label>". If it fails, nothing is scripted.
  // Otherwise the nonce is pulled from the script text, and the page answers at once by calling
  // the page commands, as a loaded page would.
  Result<> evaluate_script(std::string_view label, std::string_view script,
                           std::function<void(Result<std::string>)> done) override {
    if (auto posted = FakeApp::evaluate_script(label, script, std::move(done)); !posted) return posted;
    static const std::regex NONCE(R"(nonce:"([^"]*)\")");
    static const std::regex DOTS(R"(bvRaster\((\d+)\))");
    std::smatch found;
    const std::string text(script);
    std::regex_search(text, found, NONCE);
    // When the script carries no nonce, the match group is empty and so is the nonce.
    const std::string nonce = found[1];
    if (text.find("bvTicket(") != std::string::npos) {
      shown_nonces.push_back(nonce);
      // Shows are counted per nonce, so a ticket shown again keeps counting towards
      // confirm_on_try. With confirm_on_try = 4, the fourth show of the same nonce confirms. A new
      // ticket starts again from one.
      const int tries = static_cast<int>(std::count(shown_nonces.begin(), shown_nonces.end(), nonce));
      // The confirmation goes straight into kot, inside the evaluate call, before the routine
      // sleeps and looks for it.
      if (confirm_on_try > 0 && tries >= confirm_on_try) ticket_ready(kot, "ticket", stale_nonce.value_or(nonce));
    } else if (std::regex_search(text, found, DOTS)) {
      // The dot width asked for is recorded, and the nonce is kept so that RasterPage can answer
      // that very request later.
      raster_dots.push_back(std::stoi(found[1]));
      pending_raster_nonce = nonce;
    }
    return {};
  }
};

// Delivers the picture from the clock's sleeps, as the page would while the routine polls.
struct RasterPage {
  TicketPageApp& app;
  int polls = 0;
  // Counting starts only once a raster script has been seen. With picture_after_polls = 3, the
  // third sleep after that delivers the picture. A value of 0 or -1 never matches, so no picture
  // comes.
  void on_poll() {
    if (app.pending_raster_nonce.empty() || app.picture_after_polls < 0) return;
    if (++polls == app.picture_after_polls) ticket_raster(app.kot, "ticket", app.pending_raster_nonce, app.picture);
  }
};

// Adds a per-sleep hook so each poll of the routine can let the scripted page react.
class PollingClock : public FakeClock {
 public:
  std::function<void()> on_sleep;
  bool sleep_for(std::chrono::milliseconds duration) override {
    FakeClock::sleep_for(duration);
    if (on_sleep) on_sleep();
    return true;
  }
};

class TicketRoutine : public testing::Test {
 protected:
  // Both printers exist and every silent print and raw send succeeds unless a test says otherwise.
  // Each test gets its own config folder, named from the process id and a running serial, so saved
  // printer settings never leak between tests.
  TicketRoutine() {
    app.printers.names = {"Bar", "Kitchen"};
    app.printers.prints_directly = true;
    app.print_result = Result<>{};
    app.raw_result = Result<>{};
    folder = std::filesystem::temp_directory_path() /
             ("ticket-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(folder);
    app.config_folder = folder;
    // Every clock sleep is a poll chance for the raster page.
    clock.on_sleep = [this] { raster_page.on_poll(); };
  }
  ~TicketRoutine() override { std::filesystem::remove_all(folder); }

  // There is no session token, and log lines are kept so tests can compare them in order.
  PrintingContext context() {
    return PrintingContext{.app = app, .kot = kot, .session_token = [] { return std::nullopt; },
                           .log = [this](std::string_view line) { log.emplace_back(line); }};
  }
  // Always the station "Grill", with 80 mm paper unless a test passes another width. Each call is
  // one full test-ticket run.
  Result<> test(std::string_view name = "Kitchen", std::uint32_t paper = 80) {
    return test_station(context(), name, "Grill", paper, clock);
  }
  // Saves settings that list this printer as raw. The routine then asks the page for a picture and
  // sends its bytes, instead of printing silently.
  void switch_raw(const std::string& printer) {
    PrintCfg cfg;
    cfg.raw = {printer};
    ASSERT_TRUE(save_cfg(app, cfg));
  }
  // take_calls empties the recorded call list, so each count covers only the calls made since the
  // previous take.
  std::size_t count_calls(const std::string& call) {
    auto calls = app.take_calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }

  // Shared across all fixture instances and only ever incremented, so two tests in one process
  // never share a folder name.
  static inline int serial = 0;
  Kot kot;
  TicketPageApp app{kot};
  PollingClock clock;
  RasterPage raster_page{app};
  std::filesystem::path folder;
  std::vector<std::string> log;
};

TEST_F(TicketRoutine, ConfirmedTicketPrintsSilently) {
  EXPECT_TRUE(test());
  ASSERT_EQ(app.created.size(), 1u);
  const auto& spec = app.created[0];
  EXPECT_EQ(spec.label, "ticket");
  EXPECT_EQ(spec.page, "ticket.html");
  EXPECT_EQ(spec.title, "Belvora KOT");
  EXPECT_EQ(spec.size.width, 340);
  EXPECT_EQ(spec.size.height, 640);
  EXPECT_TRUE(spec.hidden);
  EXPECT_FALSE(spec.centered);
  const auto calls = app.take_calls();
  // The expected order: list the printers, create the window, show the ticket script, then print
  // it silently to the chosen printer.
  EXPECT_EQ(calls, (std::vector<std::string>{"printers", "create ticket", "eval ticket", "print_silent ticket Kitchen"}));
  // One 200 ms sleep after the single show lets the page confirm. The one wait is the 60 s
  // deadline for the print's answer.
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>{200ms});
  EXPECT_EQ(clock.waits, std::vector<std::chrono::milliseconds>{60s});
  EXPECT_EQ(log, std::vector<std::string>{"test KOT Grill → Kitchen ok"});

  // The window is made once and reused; each ticket has its own nonce.
  EXPECT_TRUE(test("Bar"));
  EXPECT_EQ(app.created.size(), 1u);
  ASSERT_EQ(app.shown_nonces.size(), 2u);
  EXPECT_NE(app.shown_nonces[0], app.shown_nonces[1]);
}

TEST_F(TicketRoutine, UnknownPrinterDoesNothing) {
  // Printer names must match exactly. Case, trailing spaces and the empty name are all refused
  // before any window is made or anything is logged.
  for (const char* name : {"", "kitchen", "Kitchen ", "Printer"}) {
    EXPECT_EQ(test(name), Result<>(fail("unknown printer"))) << name;
  }
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(log.empty());
}

TEST_F(TicketRoutine, PageThatNeverConfirms) {
  app.confirm_on_try = 0;
  EXPECT_EQ(test(), Result<>(fail("ticket page did not load")));
  // The routine gives up after 30 shows, each followed by a 200 ms sleep: about six seconds on a
  // real clock.
  EXPECT_EQ(count_calls("eval ticket"), 30u);
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(30, 200ms));
  EXPECT_EQ(log, std::vector<std::string>{"test KOT Grill → Kitchen FAILED Err(\"ticket page did not load\")"});

  // The lock is free for the next ticket, which a page that has loaded by now confirms.
  app.confirm_on_try = 1;
  EXPECT_TRUE(test());
}

TEST_F(TicketRoutine, SlowPageIsShownAgainUntilItConfirms) {
  app.confirm_on_try = 4;
  EXPECT_TRUE(test());
  EXPECT_EQ(count_calls("eval ticket"), 4u);
}

TEST_F(TicketRoutine, ConfirmationOfAnotherTicketDoesNotCount) {
  EXPECT_TRUE(test());
  // A late answer of the first ticket's page arrives while the second is shown.
  app.stale_nonce = app.shown_nonces.back();
  EXPECT_EQ(test(), Result<>(fail("ticket page did not load")));
  // Takes the decimal counter between "kot-" and the last dash. For "kot-7-0", rfind gives 5, so
  // substr(4, 1) is "7".
  auto counter = [](const std::string& nonce) { return std::stoull(nonce.substr(4, nonce.rfind('-') - 4)); };
  // The two nonces differ only in that counter, so the stale confirmation names the previous
  // ticket and is not accepted.
  EXPECT_EQ(counter(app.shown_nonces.back()), counter(*app.stale_nonce) + 1);
}

TEST_F(TicketRoutine, SilentPrintOutcomes) {
  app.print_result = fail("the printer is out of paper");
  EXPECT_EQ(test(), Result<>(fail("the printer is out of paper")));

  // Never answered: the deadline passes (at once, on this clock) and a late answer is dropped.
  app.print_result = std::nullopt;
  EXPECT_EQ(test(), Result<>(fail("no answer from the printer")));
  EXPECT_EQ(clock.waits.back(), 60s);
  // With no print result set, the fake keeps the callback. Calling it after the routine has
  // already given up must not disturb anything.
  ASSERT_EQ(app.pending_prints.size(), 1u);
  app.pending_prints[0](Result<>{});

  // The printer service lets go of the callback without calling it.
  clock.on_wait = [this] { app.pending_prints.clear(); };
  EXPECT_EQ(test(), Result<>(fail("cancelled")));

  EXPECT_EQ(log, (std::vector<std::string>{
                     "test KOT Grill → Kitchen FAILED Err(\"the printer is out of paper\")",
                     "test KOT Grill → Kitchen FAILED Err(\"no answer from the printer\")",
                     "test KOT Grill → Kitchen FAILED Err(\"cancelled\")"}));
}

TEST_F(TicketRoutine, OpeningTheTrayMenuMakesTheHiddenTicketWindowThatTheFirstTicketUses) {
  on_tray_menu_opening(app);
  ASSERT_EQ(app.created.size(), 1u);
  EXPECT_EQ(app.created[0].label, "ticket");
  EXPECT_EQ(app.created[0].page, "ticket.html");
  EXPECT_TRUE(app.created[0].hidden);
  EXPECT_TRUE(app.has_window("ticket"));
  // A second opening finds the window and makes no new one.
  on_tray_menu_opening(app);
  EXPECT_EQ(app.created.size(), 1u);
  (void)app.take_calls();

  EXPECT_TRUE(test());
  EXPECT_EQ(app.created.size(), 1u);
  // With the window already made, "create ticket" drops out of the call list.
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"printers", "eval ticket", "print_silent ticket Kitchen"}));
}

TEST(TicketWindow, MadeMeanwhileByAnotherCallerIsAsGood) {
  // The tray menu and a ticket may both find no window and both ask for one.
  struct RacedApp : FakeApp {
    // Registers the window while still reporting a failure, as when another caller's window
    // appears between the check and the create. ensure_ticket_window is expected to count the
    // existing window as success.
    Result<> create_window(const platform::WindowSpec& spec) override {
      windows.insert(spec.label);
      return fail("a window labelled \"ticket\" already exists");
    }
  } app;
  EXPECT_TRUE(ensure_ticket_window(app));
}

TEST_F(TicketRoutine, WindowThatCannotBeMade) {
  // The fake's create failure surfaces as "no display", and that error is both returned and
  // logged.
  app.create_fails = true;
  EXPECT_EQ(test(), Result<>(fail("no display")));
  EXPECT_EQ(log, std::vector<std::string>{"test KOT Grill → Kitchen FAILED Err(\"no display\")"});
}

TEST_F(TicketRoutine, RawPrinterGetsThePictureOfThisTicket) {
  switch_raw("Kitchen");
  app.picture_after_polls = 3;
  // A picture of an earlier ticket is still lying in the record: it is cleared, never sent.
  ticket_raster(kot, "ticket", "kot-old", {1, 2, 3});
  EXPECT_TRUE(test("Kitchen", 58));
  // A 58 mm paper width asks the page for 384 dots.
  EXPECT_EQ(app.raster_dots, std::vector<int>{384});
  ASSERT_EQ(app.raw_jobs.size(), 1u);
  EXPECT_EQ(app.raw_jobs[0].first, "Kitchen");
  EXPECT_EQ(app.raw_jobs[0].second, app.picture);
  EXPECT_FALSE(kot.raster.has_value());
  // One 200 ms sleep for the show, then a 100 ms poll each until the picture arrives on the third.
  EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::milliseconds>{200ms, 100ms, 100ms, 100ms}));
  EXPECT_EQ(log, std::vector<std::string>{"test KOT Grill → Kitchen ok"});

  // A picture that arrives with another nonce is left where it is, and this ticket gets none.
  raster_page.polls = 0;
  app.picture_after_polls = 1;
  app.picture = {9};
  ticket_raster(kot, "ticket", "kot-someone-else", {7});
  // Clears the first ticket's nonce, so the replacement hook stays quiet during the 200 ms show
  // sleep. It only answers once this ticket's raster script has been seen.
  app.pending_raster_nonce.clear();
  // On every poll, the page now answers with a picture under a foreign nonce. That picture never
  // matches this ticket.
  clock.on_sleep = [this] {
    if (!app.pending_raster_nonce.empty()) ticket_raster(kot, "ticket", "kot-someone-else", {7});
  };
  EXPECT_EQ(test("Kitchen", 80), Result<>(fail("could not make the ticket picture")));
  // An 80 mm paper width asks for 576 dots.
  EXPECT_EQ(app.raster_dots.back(), 576);
  ASSERT_TRUE(kot.raster.has_value());
  EXPECT_EQ(kot.raster->nonce, "kot-someone-else");
  EXPECT_EQ(count_calls("send_raw Kitchen"), 1u);  // the first ticket's only
}

TEST_F(TicketRoutine, RawSendOutcome) {
  switch_raw("Kitchen");
  app.picture_after_polls = 1;
  app.raw_result = fail("printer vanished");
  EXPECT_EQ(test(), Result<>(fail("printer vanished")));
  EXPECT_EQ(log, std::vector<std::string>{"test KOT Grill → Kitchen FAILED Err(\"printer vanished\")"});
  // Another printer on the same computer still prints silently.
  EXPECT_TRUE(test("Bar"));
  // The single raw job is the failed Kitchen attempt. Bar is not in the raw list, so it goes
  // through the silent path and adds none.
  EXPECT_EQ(app.raw_jobs.size(), 1u);
}

TEST_F(TicketRoutine, NoPictureAfterAllPolls) {
  switch_raw("Kitchen");
  app.picture_after_polls = -1;
  EXPECT_EQ(test(), Result<>(fail("could not make the ticket picture")));
  // One 200 ms show sleep plus 100 polls of 100 ms each, about ten seconds before giving up.
  EXPECT_EQ(clock.sleeps.size(), 1u + 100u);
  EXPECT_EQ(clock.sleeps.back(), 100ms);
  EXPECT_TRUE(app.raw_jobs.empty());
}

// Two tests started together run one after the other: all of one ticket's scripts come before
// the other's.
TEST(TicketLock, TwoTicketsPrintOneAfterTheOther) {
  Kot kot;
  TicketPageApp app{kot};
  app.printers.names = {"Kitchen"};
  app.print_result = Result<>{};
  // Three shows per ticket, each followed by a sleep, give the other thread several chances to
  // slip in its own script.
  app.confirm_on_try = 3;

  class SlowClock : public FakeClock {
    bool sleep_for(std::chrono::milliseconds duration) override {
      FakeClock::sleep_for(duration);
      // This one really sleeps, unlike FakeClock, so the two threads genuinely overlap in time.
      std::this_thread::sleep_for(2ms);  // room for the other ticket to cut in, were it allowed
      return true;
    }
  } clock;
  std::vector<std::string> log;
  std::mutex log_mutex;
  PrintingContext context{.app = app, .kot = kot, .session_token = [] { return std::nullopt; },
                          .log = [&](std::string_view line) {
                            std::lock_guard lock(log_mutex);
                            log.emplace_back(line);
                          }};
  std::atomic<bool> go{false};
  // Both threads spin until `go` is set, so they enter test_station as close together as possible.
  auto run = [&](const char* station) {
    while (!go) std::this_thread::yield();
    return test_station(context, "Kitchen", station, 80, clock);
  };
  auto first = std::async(std::launch::async, run, "Grill");
  auto second = std::async(std::launch::async, run, "Bar");
  go = true;
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());

  ASSERT_EQ(app.shown_nonces.size(), 6u);
  // Entries 0 to 2 share one nonce and 3 to 5 another. Any interleaving would break that grouping.
  EXPECT_EQ(app.shown_nonces[0], app.shown_nonces[2]);
  EXPECT_EQ(app.shown_nonces[3], app.shown_nonces[5]);
  EXPECT_NE(app.shown_nonces[0], app.shown_nonces[3]);
  // Unlike the counter lambda above, this keeps everything up to the last dash, e.g. "kot-3" from
  // "kot-3-1f".
  auto counter = [](const std::string& nonce) { return nonce.substr(0, nonce.rfind('-')); };
  EXPECT_NE(counter(app.shown_nonces[0]), counter(app.shown_nonces[3]));
  EXPECT_EQ(log.size(), 2u);
}

TEST(TicketCommands, OnlyTheTicketWindowIsHeard) {
  struct Case {
    const char* window;
    std::string nonce;
    bool taken;
  };
  const Case cases[] = {
      {"ticket", std::string(64, 'n'), true},
      {"ticket", std::string(65, 'n'), false},
      {"ticket", "", true},
      {"ticket", [] {
         std::string s;
         // Length is measured in bytes, not characters: 22 three-byte characters make 66 bytes and
         // are refused.
         for (int i = 0; i < 22; ++i) s += "ক";  // three bytes each: 66 bytes
         return s;
       }(), false},
      {"ticket", [] {
         std::string s;
         for (int i = 0; i < 22; ++i) s += "é";  // two bytes each: 44 bytes
         return s;
       }(), true},
      {"main", "n", false},
      {"printer", "n", false},
      {"Ticket", "n", false},
  };
  // A fresh Kot per case, and ready is preset, so a refused call is seen to leave the old value in
  // place.
  for (const auto& c : cases) {
    Kot kot;
    kot.ready = "before";
    ticket_ready(kot, c.window, c.nonce);
    EXPECT_EQ(kot.ready, c.taken ? c.nonce : "before") << c.window << " " << c.nonce.size();
    ticket_raster(kot, c.window, c.nonce, {1});
    EXPECT_EQ(kot.raster.has_value(), c.taken) << c.window << " " << c.nonce.size();
  }
}

TEST(TicketCommands, PictureSizeLimits) {
  // Empty pictures are refused. Anything from one byte up to 8,388,608 bytes is kept, and one byte
  // more is refused.
  const std::pair<std::size_t, bool> cases[] = {{0, false}, {1, true}, {8'388'608, true}, {8'388'609, false}};
  for (const auto& [size, taken] : cases) {
    Kot kot;
    ticket_raster(kot, "ticket", "n", std::vector<std::uint8_t>(size, 0xAA));
    EXPECT_EQ(kot.raster.has_value(), taken) << size;
  }
  Kot kot;
  ticket_raster(kot, "ticket", "first", {1});
  // A newer picture replaces the stored one, whatever its nonce.
  ticket_raster(kot, "ticket", "second", {2});
  EXPECT_EQ(kot.raster->nonce, "second");
  EXPECT_EQ(kot.raster->picture, std::vector<std::uint8_t>{2});
}

// Through the dispatcher: both answer null whatever they do with the call.
TEST(TicketCommands, AnswerNullThroughTheDispatcher) {
  FakeApp app;
  ManagedState managed;
  // Builds a full invocation with a reply that records the answer. The answer is re-parsed from
  // ordered_json into json so it compares with plain json values.
  auto call = [&](const char* command, json args, const char* window) {
    std::optional<std::pair<bool, json>> answer;
    platform::Invocation inv{command, std::move(args), window,
                             platform::Reply([&](bool ok, const nlohmann::ordered_json& value) {
                               answer.emplace(ok, json::parse(value.dump()));
                             })};
    EXPECT_TRUE(invoke_handler(app, managed, inv));
    return answer;
  };
  // The call from the wrong window is still answered (true, null) even though kot is left
  // untouched.
  EXPECT_EQ(call("ticket_ready", {{"nonce", "kot-1-a"}}, "printer"), std::make_pair(true, json(nullptr)));
  EXPECT_EQ(managed.kot->ready, "");
  EXPECT_EQ(call("ticket_ready", {{"nonce", "kot-1-a"}}, "ticket"), std::make_pair(true, json(nullptr)));
  EXPECT_EQ(managed.kot->ready, "kot-1-a");
  EXPECT_EQ(call("ticket_raster", {{"nonce", "kot-1-a"}, {"data", {0, 255}}}, "ticket"),
            std::make_pair(true, json(nullptr)));
  ASSERT_TRUE(managed.kot->raster);
  EXPECT_EQ(managed.kot->raster->picture, (std::vector<std::uint8_t>{0, 255}));
}

TEST(TicketRules, Nonce) {
  EXPECT_EQ(ticket_nonce(0, 0xabc), "kot-0-abc");
  EXPECT_EQ(ticket_nonce(7, 0), "kot-7-0");
  const std::string longest = ticket_nonce(UINT64_MAX, UINT64_MAX);
  EXPECT_EQ(longest, "kot-18446744073709551615-ffffffffffffffff");
  // The longest possible nonce is 4 + 20 + 1 + 16 = 41 bytes, which must fit the limit the page
  // commands enforce.
  EXPECT_LE(longest.size(), NONCE_MAX_LEN);
}

TEST(TicketRules, DotWidth) {
  const std::pair<json, int> cases[] = {
      {{{"paper", 58}}, 384},   {{{"paper", 80}}, 576},  {json::object(), 576}, {{{"paper", "58"}}, 576},
      {{{"paper", 58.0}}, 576}, {{{"paper", -58}}, 576}, {nullptr, 576},
  };
  for (const auto& [job, dots] : cases) EXPECT_EQ(raster_dots(job), dots) << job;
}

TEST(TicketRules, LogOutcome) {
  EXPECT_EQ(log_outcome({}), "ok");
  EXPECT_EQ(log_outcome(fail("say \"hi\" \\ there\n\t\x01")), R"(FAILED Err("say \"hi\" \\ there\n\t\u{1}"))");
}

TEST(TicketRules, TestTicket) {
  // The station text is stored as given, markup included. The paper width is stored as an unsigned
  // number, which is why raster_dots reads it as 58.
  const json job = test_ticket_job("Grill <b>", 58);
  EXPECT_EQ(job["paper"], 58);
  EXPECT_TRUE(job["paper"].is_number_unsigned());
  EXPECT_EQ(job["station"], "Grill <b>");
  EXPECT_EQ(job["test"], true);
  EXPECT_EQ(raster_dots(job), 384);
}

}  // namespace
