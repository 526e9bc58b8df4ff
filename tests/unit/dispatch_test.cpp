/*
 * Tests invoke_handler, the command dispatcher, through Dispatch. Dispatch pairs a FakeApp with a
 * fresh ManagedState, sends one invocation and blocks until its reply arrives. The reply callback
 * counts every call and fulfils the promise only on the first, so a repeated answer fails a check
 * rather than throwing from set_value. The tests cover exact name matching and argument checks
 * that name both key and command before any body runs. They also cover which commands answer on
 * the calling thread and what set_printer, open_web, set_lang and set_stations do with fake
 * printers, folders and session state.
 */
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "fake_app.hpp"
#include "gui/support/temp_folder.hpp"
#include "pages/identity.hpp"
#include "shell/dispatch.hpp"

using nlohmann::json;

namespace {

struct Answer {
  bool ok;
  json value;
  // Lets tests tell an inline answer from one given by a worker task.
  std::thread::id thread;  // the thread that answered
};

// Dispatches one call and waits for its single answer (task commands answer on a worker).
struct Dispatch {
  FakeApp app;
  ManagedState managed;

  // Returns nullopt when the name is not handled or no answer comes within 10 s. `handled`, when
  // given, receives whether the dispatcher accepted the command name.
  std::optional<Answer> call(const std::string& command, json args, bool* handled = nullptr) {
    // Shared so the callback can outlive this call when a worker answers late.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto count = std::make_shared<std::atomic<int>>(0);
    platform::Invocation inv{command, std::move(args), "main",
                             platform::Reply([promise, count](bool ok, const nlohmann::ordered_json& value) {
                               // fetch_add returns the previous count, so only the first reply
                               // reaches the promise.
                               if (count->fetch_add(1) == 0)
                                 promise->set_value({ok, value, std::this_thread::get_id()});
                             })};
    // The future is taken before dispatching, so an answer given inline during invoke_handler is
    // not lost.
    auto answer = promise->get_future();
    bool was_handled = invoke_handler(app, managed, inv);
    if (handled) *handled = was_handled;
    if (!was_handled) return std::nullopt;
    // The 10 s bound keeps a command that never answers from hanging the test.
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    auto result = answer.get();
    // Counts only the replies that have arrived by this point.
    EXPECT_EQ(count->load(), 1) << command << " answered more than once";
    return result;
  }
};

}  // namespace

TEST(Dispatch, NamesMatchExactly) {
  Dispatch d;
  // Each name differs from a real command only by case, spacing, a prefix, or being empty.
  for (auto name : {"LOGIN", "login ", "set_printers", "", "Set_lang", " start", "__app_version"}) {
    bool handled = true;
    d.call(name, json::object(), &handled);
    EXPECT_FALSE(handled) << '"' << name << '"';
  }
}

TEST(Dispatch, ArgumentErrorsNameKeyAndCommandAndNothingRuns) {
  struct Case {
    const char* command;
    json args;
    const char* key;
  };
  // Each row gives the command, its bad arguments, and the key whose name the error must quote.
  const Case cases[] = {
      {"login", {{"password", "x"}}, "email"},
      {"login", {{"email", "a@b"}}, "password"},
      {"login", {{"email", 5}, {"password", "x"}}, "email"},
      {"set_raw", {{"name", "P"}, {"on", "true"}}, "on"},
      {"open_web", json::object(), "path"},
      {"open_web", {{"path", nullptr}}, "path"},
      {"set_lang", {{"lang", 1}}, "lang"},
      {"set_printer", {{"name", 3}}, "name"},
      {"set_printer", {{"name", std::string("P\0x", 3)}}, "name"},
      {"set_raw", {{"name", std::string("P\0", 2)}, {"on", false}}, "name"},
      {"test_print", {{"name", std::string("\0", 1)}}, "name"},
      {"set_stations", {{"map", {{"1", std::string("P\0", 2)}}}}, "map"},
      {"set_stations", {{"map", json::array()}}, "map"},
      {"set_stations", {{"map", {{"1", 2}}}}, "map"},
      {"test_station", {{"name", "P"}, {"station", "s"}, {"paper", 58.5}}, "paper"},
      {"test_station", {{"name", "P"}, {"station", "s"}, {"paper", -1}}, "paper"},
      {"test_station", {{"name", "P"}, {"station", "s"}, {"paper", 4294967296ull}}, "paper"},
      {"test_station", {{"name", "P"}, {"paper", 58}}, "station"},
      {"ticket_raster", {{"nonce", "n"}, {"data", {1, 256}}}, "data"},
      {"ticket_raster", {{"nonce", "n"}, {"data", {-1}}}, "data"},
      {"ticket_raster", {{"nonce", "n"}, {"data", {1.5}}}, "data"},
      {"ticket_raster", {{"nonce", "n"}, {"data", "AAE="}}, "data"},
      {"ticket_ready", json::object(), "nonce"},
      // Printer names go to the print system as C strings, where a NUL would cut them short.
      {"set_raw", {{"name", std::string("P\0; rm", 6)}, {"on", true}}, "name"},
      {"test_print", {{"name", std::string("P\0", 2)}}, "name"},
      {"set_printer", {{"name", std::string("\0P", 2)}}, "name"},
      {"set_stations", {{"map", {{"1", "P"}, {"2", std::string("Q\0R", 3)}}}}, "map"},
      {"test_station", {{"name", std::string("P\0", 2)}, {"station", "s"}, {"paper", 58}}, "name"},
  };
  for (const auto& c : cases) {
    Dispatch d;
    auto answer = d.call(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_FALSE(answer->ok) << c.command << " " << c.args;
    auto text = answer->value.get<std::string>();
    // The error must quote both the key and the command in backticks.
    EXPECT_NE(text.find(std::string("`") + c.key + "`"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("`") + c.command + "`"), std::string::npos) << text;
    // Nothing was opened, so no body ran; this matters for the open_web rows.
    EXPECT_TRUE(d.app.opened_urls.empty());
  }
}

TEST(Dispatch, ValidArgumentsReachTheBody) {
  // The bodies answer with their own errors (no config folder, signed out, no printer on the fake).
  struct Case {
    const char* command;
    json args;
    const char* answer;
  };
  const Case cases[] = {
      {"test_station", {{"name", "P"}, {"station", "s"}, {"paper", 4294967295ull}}, "unknown printer"},
      {"set_printer", json::object(), "no config folder"},
      {"set_printer", {{"name", nullptr}}, "no config folder"},
      {"set_printer", {{"name", "P"}}, "unknown printer"},
      {"set_raw", {{"name", "P"}, {"on", true}}, "unknown printer"},
      {"test_print", {{"name", ""}}, "unknown printer"},
      {"set_stations", {{"map", {{"1", "P"}, {"2", nullptr}}}}, "not signed in"},
  };
  for (const auto& c : cases) {
    Dispatch d;
    auto answer = d.call(c.command, c.args);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value, c.answer) << c.command;
  }
}

TEST(Dispatch, OnlyShortCommandsRunOnTheCallingThread) {
  // The calling thread is the UI thread: whatever may wait on the print server or the service
  // answers from a task. Arguments that fail or find nothing keep every body short; `start`
  // is left out because its body asks the service.
  const std::pair<const char*, bool> cases[] = {
      {"login", false},        {"set_raw", false},      {"open_web", true},      {"set_lang", true},
      {"test_print", false},   {"set_printer", false},  {"set_stations", false}, {"test_station", false},
      {"ticket_ready", true},  {"list_printers", false}, {"ticket_raster", true},
  };
  for (const auto& [command, inline_] : cases) {
    Dispatch d;
    // With empty arguments most commands fail the argument check, yet task commands still answer
    // from a worker. The thread is chosen by command, not by outcome.
    auto answer = d.call(command, json::object());
    ASSERT_TRUE(answer) << command;
    EXPECT_EQ(answer->thread == std::this_thread::get_id(), inline_) << command;
  }
}

TEST(SetPrinter, ANamedPrinterIsCheckedAndSavedOffTheCallingThread) {
  // A print server that stops answering must not hold the windows while a receipt printer is saved.
  gui::TempFolder home{"belvora-dispatch-test"};
  Dispatch d;
  d.app.config_folder = home.path() / "config";
  d.app.log_folder = home.path() / "logs";
  // The fake knows one printer, named "Front".
  d.app.printers = {{"Front"}, true};

  auto answer = d.call("set_printer", {{"name", "Front"}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->value, nullptr);
  EXPECT_NE(answer->thread, std::this_thread::get_id());
  {
    // Worker threads append to printer_threads, so reading it needs the fake's lock.
    std::lock_guard lock(d.app.mutex_for_tests());
    ASSERT_EQ(d.app.printer_threads.size(), 1u);
    EXPECT_NE(d.app.printer_threads[0], std::this_thread::get_id());
  }
  std::ifstream cfg(home.path() / "config" / "printer.json");
  // The saved file holds the receipt printer with an empty shop, stations and raw list.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(cfg), {}),
            R"({"receipt":"Front","shop":0,"stations":{},"raw":[]})");
  std::ifstream log(home.path() / "logs" / "print.log");
  std::string text(std::istreambuf_iterator<char>(log), {});
  EXPECT_NE(text.find("receipt printer set: Front\n"), std::string::npos) << text;
}

TEST(OpenWeb, OnlyTheListedPathsOpenOnTheService) {
  struct Case {
    const char* path;
    bool allowed;
  };
  // Only exact matches pass: a trailing slash, a query, a case change, an empty path and a leading
  // double slash are all refused.
  const Case cases[] = {{"/", true},           {"/get-started", true},   {"/password/reset", true},
                        {"/forgot-password", true}, {"/contact", true},  {"/contact/", false},
                        {"/contact?x=1", false}, {"/Contact", false},    {"", false},
                        {"/admin", false},       {"//evil.example", false}};
  for (const auto& c : cases) {
    Dispatch d;
    auto answer = d.call("open_web", {{"path", c.path}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, c.allowed) << c.path;
    if (c.allowed) {
      EXPECT_EQ(answer->value, nullptr);
      // The opened URL is the service's base URL with the path appended exactly as given.
      EXPECT_EQ(d.app.opened_urls, std::vector<std::string>{std::string(service_base_url()) + c.path});
    } else {
      EXPECT_EQ(answer->value, "not allowed");
      EXPECT_TRUE(d.app.opened_urls.empty());
    }
  }
}

TEST(OpenWeb, OpenerFailureIsTheAnswer) {
  Dispatch d;
  // The opener's failure comes back as the answer "no browser".
  d.app.open_fails = true;
  auto answer = d.call("open_web", {{"path", "/"}});
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "no browser");
}

TEST(SetLang, OnlyEnSelectsEnglish) {
  const std::pair<const char*, bool> cases[] = {{"en", true}, {"bn", false}, {"EN", false},
                                                {"en-GB", false}, {"", false}, {"en ", false}};
  for (const auto& [lang, english] : cases) {
    Dispatch d;
    // Starts from the opposite setting, so each case shows that the flag changed.
    d.managed.alerts->english = !english;
    auto answer = d.call("set_lang", {{"lang", lang}});
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->value, nullptr);
    EXPECT_EQ(d.managed.alerts->english, english) << lang;
  }
}

TEST(SetLang, MissingLangKeepsTheLanguage) {
  Dispatch d;
  d.managed.alerts->english = true;
  EXPECT_FALSE(d.call("set_lang", json::object())->ok);
  EXPECT_TRUE(d.managed.alerts->english);
}

TEST(Dispatch, SetStationsAnswersHowManyStationsItSaved) {
  gui::TempFolder home{"belvora-dispatch-stations"};
  Dispatch d;
  d.app.config_folder = home.path();
  d.app.printers = {{"Kitchen"}, true};
  const std::string token(48, 'a');
  d.managed.alerts->token = token;
  // A fresh station list under this session: set_stations asks the service nothing.
  d.managed.kot->cache_token = token;
  d.managed.kot->fetched_at = std::chrono::steady_clock::now();
  d.managed.kot->shop = 4;
  d.managed.kot->stations = {Station{1, "Grill", "", 80, 1}, Station{2, "Bar", "", 80, 1}, Station{3, "Cold", "", 80, 1}};
  // Station 2 is cleared with null and station 9 is not among the cached stations; the answer 2
  // matches the known stations given a printer, 1 and 3.
  auto answer = d.call("set_stations", {{"map", {{"1", "Kitchen"}, {"2", nullptr}, {"3", "Kitchen"}, {"9", "Kitchen"}}}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->value;
  EXPECT_EQ(answer->value, 2);
}
