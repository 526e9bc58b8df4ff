// The printers window's page in the real engine, driven through a stub page API.
#include "start_screen_fixture.hpp"

using nlohmann::json;

namespace pages_test {
namespace {

class PrinterPage : public StartScreen {
 protected:
  // Checks the page being replaced for script errors and policy reports first, since TearDown only
  // checks the last page; the open then waits until 'prh' is no longer empty before any step runs.
  void open_printers(const StubOptions& options = stored("en")) {
    expect_clean_page();
    page_ = std::make_unique<PageView>(options);
    ASSERT_NO_FATAL_FAILURE(page_->open_page("printer.html", "document.getElementById('prh').textContent !== ''"));
  }
  // Opens the page and answers its first list_printers with `list` (a JavaScript expression).
  void open_with(std::string_view list, const StubOptions& options = stored("en")) {
    // A fatal failure while opening returns from this helper before list_printers is answered;
    // callers that do not wrap open_with carry on with their own checks.
    ASSERT_NO_FATAL_FAILURE(open_printers(options));
    ASSERT_NO_FATAL_FAILURE(resolve("list_printers", list));
  }

  std::string msg() { return text("msg"); }
  bool msg_bad() { return eval(el("msg") + ".classList.contains('bad')"); }
  // Counts rows under 'stations' only, so 0 means no station row was built, whatever the list
  // answer held.
  int rows() { return eval(el("stations") + ".querySelectorAll('.pr-row').length"); }
  // textContent joins the texts of every child with no separator, which is why expected names read
  // like 'Grill80 mm' with no space.
  std::string row_text(int i) { return eval(el("stations") + ".querySelectorAll('.pr-row')[" + std::to_string(i) + "].querySelector('.pr-name').textContent"); }
  // Returns an expression, not a value, so callers can append a property read or hand it to
  // choose() and options(); i counts rows from 0, and an index past the last row makes the
  // expression throw in the page.
  std::string row_part(int i, std::string_view selector) {
    return "document.querySelectorAll('#stations .pr-row')[" + std::to_string(i) + "].querySelector(" + js(selector) + ")";
  }
  // Setting value from script fires no event, so the explicit 'change' is what makes the page's
  // handlers run; a value matching no option leaves the select with nothing selected.
  void choose(const std::string& select, std::string_view value) {
    eval(select + ".value = " + js(value) + "; " + select + ".dispatchEvent(new Event('change'))");
  }
  // Gives [value, text] pairs in option order, so a test can compare the whole list, the
  // empty-valued first option included.
  json options(const std::string& select) {
    return eval("Array.from(" + select + ".options).map(o => [o.value, o.textContent])");
  }
};

// A reload answer with one printer, nothing chosen, signed in and no stations, for tests that only
// need list_printers answered after a save or refresh.
constexpr const char* ONE_PRINTER_NO_STATIONS =
    "{printers: ['Front'], chosen: null, raw: [], windows: true, signed_in: true, stations: [], stations_error: null}";

// The stations text is pasted in unchanged, so callers pass a JavaScript array expression; 'Front'
// is the chosen receipt printer and 'Kitchen' is listed in raw.
std::string list_with_stations(std::string_view stations) {
  return "{printers: ['Front', 'Kitchen'], chosen: 'Front', raw: ['Kitchen'], windows: true, signed_in: true, "
         "stations: " + std::string(stations) + ", stations_error: null}";
}

// Grill uses 'Kitchen', which is in raw, so its direct-thermal box starts ticked; copies 1 and a
// null last leave only the paper width in its row.
constexpr const char* GRILL = "{id: 1, name: 'Grill', kind: '', paper: 80, copies: 1, printer: 'Kitchen', last: null, last_ok: true}";
// Bar has no printer, so its direct-thermal box and test button start disabled; 3 copies and a set
// last with last_ok true add '· 3 copies' and a ✓ chip.
constexpr const char* BAR = "{id: 2, name: 'Bar', kind: '', paper: 58, copies: 3, printer: null, last: '#41 ok', last_ok: true}";
// Cold's printer 'Gone' is not among the printers, so its select gains a 'Gone — not found'
// option; last_ok false gives its chip the 'bad' class.
constexpr const char* COLD = "{id: 3, name: 'Cold', kind: '', paper: 80, copies: 2, printer: 'Gone', last: '#7', last_ok: false}";

}  // namespace

// With windows false the platform note wins: the station passed in yields no row, and
// stations_error does not reach stEmpty.
TEST_F(PrinterPage, WithoutDirectPrintingShowsThePlatformNoteWhateverElseTheListSays) {
  open_with("{printers: [], chosen: 'Front', raw: [], windows: false, signed_in: true, "
            "stations: [" + std::string(GRILL) + "], stations_error: 'status 503'}");
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(hidden("stEmpty"));
  EXPECT_EQ(text("stEmpty"), "Kitchen tickets print by themselves from a Windows computer. On this Mac bills show the print box.");
  EXPECT_FALSE(hidden("empty"));
  // The saved printer that no longer exists stays chosen and can be tested.
  EXPECT_EQ(options(el("receipt")), json::parse(R"([["","Always show the print box"],["Front","Front — not found"]])"));
  EXPECT_EQ(eval(el("receipt") + ".value"), "Front");
  EXPECT_FALSE(eval(el("test") + ".disabled").get<bool>());
}

TEST_F(PrinterPage, StationNotesWithDirectPrinting) {
  // Signed out, the note asks to sign in whatever the station list says, and with chosen null the
  // test button stays disabled.
  open_with("{printers: ['Front'], chosen: null, raw: [], windows: true, signed_in: false, stations: [], stations_error: null}");
  EXPECT_EQ(text("stEmpty"), "Sign in to Belvora first to see your stations.");
  EXPECT_TRUE(hidden("empty"));
  EXPECT_TRUE(eval(el("test") + ".disabled").get<bool>());

  click("refresh");
  resolve("list_printers", ONE_PRINTER_NO_STATIONS);
  EXPECT_EQ(text("stEmpty"), "No print stations yet. On the website open Menilo → Printers and turn printing on, then search again here.");

  click("refresh");
  // This answer leaves out chosen and raw, so the page has to render without them.
  resolve("list_printers", "{printers: ['Front'], windows: true, signed_in: true, stations: [], stations_error: 'could not connect'}");
  // The 'Try again' link sits inside stEmpty, so its text follows the note with no separator.
  EXPECT_EQ(text("stEmpty"), "Could not load your stations (check the internet).Try again");
  eval("document.querySelector('#stEmpty .pr-link').click()");
  // Four calls: the one on opening, two refreshes and the click on the link.
  EXPECT_EQ(count("list_printers"), 4);
}

TEST_F(PrinterPage, StationRowsShowPaperCopiesLastTicketAndTheirPrinters) {
  open_with(list_with_stations("[" + std::string(GRILL) + ", " + BAR + ", " + COLD + "]"));
  ASSERT_EQ(rows(), 3);
  EXPECT_EQ(row_text(0), "Grill80 mm");
  // Copies show only above 1 (Bar's '3 copies', nothing for Grill), and the last ticket shows only
  // when last is set, marked ✓ or ✗ by last_ok.
  EXPECT_EQ(row_text(1), "Bar58 mm · 3 copies✓ Last ticket #41 ok");
  EXPECT_EQ(row_text(2), "Cold80 mm · 2 copies✗ Last ticket #7");
  EXPECT_EQ(eval(row_part(2, ".pr-chip") + ".className"), "pr-chip bad");
  EXPECT_EQ(eval(row_part(0, "select") + ".value"), "Kitchen");
  EXPECT_EQ(eval(row_part(0, "select") + ".getAttribute('aria-label')"), "Grill");
  EXPECT_EQ(options(row_part(2, "select")).back(), json::parse(R"(["Gone","Gone — not found"])"));
  // The direct-thermal box follows the row's printer.
  EXPECT_TRUE(eval(row_part(0, "input") + ".checked").get<bool>());
  EXPECT_FALSE(eval(row_part(0, "input") + ".disabled").get<bool>());
  EXPECT_TRUE(eval(row_part(1, "input") + ".disabled").get<bool>());
  EXPECT_TRUE(eval(row_part(1, "button") + ".disabled").get<bool>());
  // Giving Bar a printer enables both controls it started with disabled.
  choose(row_part(1, "select"), "Front");
  EXPECT_FALSE(eval(row_part(1, "button") + ".disabled").get<bool>());
  EXPECT_FALSE(eval(row_part(1, "input") + ".disabled").get<bool>());
}

TEST_F(PrinterPage, FailedDirectThermalChangePutsTheTickBack) {
  open_with(list_with_stations("[" + std::string(GRILL) + "]"));
  eval("__stub.always('set_raw', null)");
  // The click unticks the box first, so set_raw is asked to turn direct thermal off (on: false)
  // for the row's printer 'Kitchen'.
  eval(row_part(0, "input") + ".click()");
  EXPECT_EQ(last_args("set_raw"), json::parse(R"({"name":"Kitchen","on":false})"));
  reject("set_raw", "unknown printer");
  EXPECT_EQ(msg(), "Could not change it: unknown printer");
  EXPECT_TRUE(msg_bad());
  // On rejection the page puts the tick back, so the box again matches the printer's unchanged
  // setting.
  EXPECT_TRUE(eval(row_part(0, "input") + ".checked").get<bool>());

  // The box is ticked again, so this click asks for off once more, and this time the answer
  // succeeds.
  eval(row_part(0, "input") + ".click()");
  resolve("set_raw", "null");
  EXPECT_EQ(msg(), "\"Kitchen\" prints through the system driver again.");
  EXPECT_FALSE(eval(row_part(0, "input") + ".checked").get<bool>());
}

TEST_F(PrinterPage, SaveWhileSignedOutSendsOnlyTheReceiptPrinter) {
  open_with("{printers: ['Front'], chosen: null, raw: [], windows: true, signed_in: false, stations: [], stations_error: null}");
  choose(el("receipt"), "Front");
  eval("__stub.always('set_printer', true, null)");
  click("save");
  // A successful save reloads the list, so the message is read only after that reload is answered.
  ASSERT_NO_FATAL_FAILURE(resolve("list_printers", ONE_PRINTER_NO_STATIONS));
  EXPECT_EQ(last_args("set_printer"), json::parse(R"({"name":"Front"})"));
  EXPECT_EQ(count("set_stations"), 0);
  EXPECT_EQ(msg(), "Saved.");
  EXPECT_FALSE(busy("save"));
}

TEST_F(PrinterPage, FailedSaveShowsTheErrorAndSendsNothingMore) {
  open_with(list_with_stations("[" + std::string(GRILL) + "]"));
  eval("__stub.always('set_printer', false, 'unknown printer')");
  click("save");
  // A failed save starts no reload to resolve, so the test waits for the message to show instead.
  ASSERT_TRUE(wait("!" + el("msg") + ".hidden"));
  EXPECT_EQ(msg(), "Could not save: unknown printer");
  EXPECT_TRUE(msg_bad());
  EXPECT_EQ(count("set_stations"), 0);
  // Only the call made on opening: a failed set_printer stops the save before set_stations and the
  // reload.
  EXPECT_EQ(count("list_printers"), 1);
  EXPECT_FALSE(busy("save"));
}

TEST_F(PrinterPage, SavedMessageCountsWhatSetStationsSaved) {
  struct Case {
    const char* stations;
    const char* saved;  // the answer of set_stations
    const char* message;
  };
  // 'one' maps just Grill to a printer (Bar has none) and 'two' maps both rows; the message
  // follows set_stations' answer, not these rows, as the third case shows.
  const std::string one = "[" + std::string(GRILL) + ", " + BAR + "]";
  const std::string two = "[" + std::string(GRILL) + ", " + COLD + "]";
  // '1' gives the singular 'station', '2' the plural, and '0' drops the second sentence
  // altogether.
  const Case cases[] = {
      {one.c_str(), "1", "Saved. This PC prints tickets for 1 station."},
      {two.c_str(), "2", "Saved. This PC prints tickets for 2 stations."},
      // The page asked for two; the native side kept one, and that is what was saved.
      {two.c_str(), "1", "Saved. This PC prints tickets for 1 station."},
      {two.c_str(), "0", "Saved."},
  };
  for (const auto& c : cases) {
    // Each round opens a fresh page, which first checks the previous round's page for errors.
    open_with(list_with_stations(c.stations));
    eval("__stub.always('set_printer', true, null); __stub.always('set_stations', true, " + std::string(c.saved) + ")");
    click("save");
    ASSERT_NO_FATAL_FAILURE(resolve("list_printers", list_with_stations(c.stations)));
    EXPECT_EQ(msg(), c.message) << c.stations << " saved " << c.saved;
    EXPECT_FALSE(msg_bad());
    EXPECT_EQ(last_args("set_printer"), json::parse(R"({"name":"Front"})"));
  }
  // Checks the last round ('two'): the map is keyed by station id as a string and sends 'Gone' as
  // it stands, though that printer was not found.
  EXPECT_EQ(last_args("set_stations"), json::parse(R"({"map":{"1":"Kitchen","3":"Gone"}})"));
}

TEST_F(PrinterPage, StationIdsGoBackExactlyAsTheListGaveThem) {
  // Above 2^53 a JavaScript number would turn the first id into the second.
  open_with(list_with_stations(
      "[{id: '9007199254740993', name: 'Grill', kind: '', paper: 80, copies: 1, printer: 'Kitchen', last: null, last_ok: true},"
      " {id: '9007199254740992', name: 'Bar', kind: '', paper: 80, copies: 1, printer: null, last: null, last_ok: true},"
      " {id: '18446744073709551615', name: 'Cold', kind: '', paper: 80, copies: 1, printer: null, last: null, last_ok: true}]"));
  ASSERT_EQ(rows(), 3);
  // Only Cold changes; Grill keeps 'Kitchen', and Bar, with no printer, is sent as null instead of
  // being left out.
  choose(row_part(2, "select"), "Front");
  eval("__stub.always('set_printer', true, null); __stub.always('set_stations', true, 2)");
  click("save");
  ASSERT_NO_FATAL_FAILURE(resolve("list_printers", ONE_PRINTER_NO_STATIONS));
  EXPECT_EQ(last_args("set_stations"),
            json::parse(R"({"map":{"9007199254740993":"Kitchen","9007199254740992":null,"18446744073709551615":"Front"}})"));
  EXPECT_EQ(msg(), "Saved. This PC prints tickets for 2 stations.");
}

// With print_server false the stations stay listed and the server note takes stEmpty, while the
// empty printer list brings up the no-printer note, in each language.
TEST_F(PrinterPage, PrintServerNotAnsweringKeepsTheStationsListedUnderItsNote) {
  struct Case {
    const char* lang;
    const char* server_note;
    const char* no_printer_note;
  };
  const Case cases[] = {
      {"en", "The print server on this PC is not answering. Start the printing service, then search again.",
       "No printer found on this PC. Connect your printer, set it up in the system's printer settings, then search again."},
      {"bn", "এই পিসিতে প্রিন্ট সার্ভার সাড়া দিচ্ছে না। প্রিন্টিং সার্ভিস চালু করে আবার খুঁজুন।",
       "এই পিসিতে কোনো প্রিন্টার পাওয়া যায়নি। প্রিন্টার লাগিয়ে সিস্টেমের প্রিন্টার সেটিংসে চালু করুন, তারপর আবার খুঁজুন।"},
  };
  const std::string down = "{printers: [], chosen: 'Front', raw: [], windows: true, print_server: false, signed_in: true, "
                           "stations: [" + std::string(GRILL) + "], stations_error: null}";
  for (const auto& c : cases) {
    open_with(down, stored(c.lang));
    EXPECT_EQ(rows(), 1) << c.lang;
    EXPECT_FALSE(hidden("stEmpty"));
    EXPECT_EQ(text("stEmpty"), c.server_note);
    EXPECT_FALSE(hidden("empty"));
    EXPECT_EQ(text("empty"), c.no_printer_note);
    EXPECT_EQ(eval(row_part(0, "select") + ".value"), "Kitchen");
  }

  // Signed out with the server down: both notes, each on its own line.
  click("refresh");
  resolve("list_printers", "{printers: [], windows: true, print_server: false, signed_in: false, stations: [], stations_error: null}");
  // Each note is its own child of stEmpty, read child by child.
  EXPECT_EQ(eval("Array.from(" + el("stEmpty") + ".children).map(e => e.textContent)"),
            json({cases[1].server_note, "স্টেশন দেখতে আগে Belvora-এ লগইন করুন।"}));

  // Once the server answers the note goes.
  click("refresh");
  resolve("list_printers", "{printers: ['Kitchen'], windows: true, print_server: true, signed_in: true, stations: [" +
                               std::string(GRILL) + "], stations_error: null}");
  EXPECT_TRUE(hidden("stEmpty"));
  EXPECT_EQ(rows(), 1);
}

TEST_F(PrinterPage, SaveMessageIsInViewAtThePrintersWindowSize) {
  StubOptions options = stored("en");
  options.width = 600;
  // At 600 by 760 the three rows leave the message out of view unless the page scrolls.
  options.height = 760;
  const std::string three = list_with_stations("[" + std::string(GRILL) + ", " + BAR + ", " + COLD + "]");
  open_with(three, options);
  // Confirms the requested size took effect, since the in-view check only means something at that
  // height.
  ASSERT_EQ(eval("window.innerHeight"), 760);
  eval("__stub.always('set_printer', true, null); __stub.always('set_stations', true, 2)");
  click("save");
  ASSERT_NO_FATAL_FAILURE(resolve("list_printers", three));
  EXPECT_EQ(msg(), "Saved. This PC prints tickets for 2 stations.");
  const std::string in_view = "(() => { const r = " + el("msg") +
                              ".getBoundingClientRect(); return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight; })()";
  // Waited on, not read once, so a scroll that completes after the answer still passes.
  EXPECT_TRUE(wait(in_view));
  // The body is what scrolled, so the user can scroll back up to the stations.
  EXPECT_TRUE(eval("document.body.scrollTop > 0 && getComputedStyle(document.body).overflowY === 'auto'").get<bool>());
}

TEST_F(PrinterPage, BanglaSaveMessageAndErrorPrefix) {
  open_with(list_with_stations("[" + std::string(GRILL) + "]"), stored("bn"));
  // The queued failure answers this save; the always set further down answers the next one.
  eval("__stub.always('set_printer', true, null); __stub.queue('set_stations', false, 'not signed in')");
  click("save");
  ASSERT_TRUE(wait("!" + el("msg") + ".hidden"));
  // Only the prefix follows the language; the error text after it comes through as received.
  EXPECT_EQ(msg(), "সংরক্ষণ করা যায়নি: not signed in");
  eval("__stub.always('set_stations', true, 1)");
  click("save");
  ASSERT_NO_FATAL_FAILURE(resolve("list_printers", list_with_stations("[" + std::string(GRILL) + "]")));
  EXPECT_EQ(msg(), "সংরক্ষণ হয়েছে। এই পিসি 1টি স্টেশনের টিকিট প্রিন্ট করবে।");
}

TEST_F(PrinterPage, LanguageSwitchKeepsUnsavedChoicesAndSearchAgainDropsThem) {
  open_with(list_with_stations("[" + std::string(GRILL) + "]"));
  // The empty value is the 'Always show the print box' option, so this unselects the saved
  // 'Front'.
  choose(el("receipt"), "");
  choose(row_part(0, "select"), "Front");
  click_lang("bn");
  EXPECT_EQ(eval(el("receipt") + ".value"), "");
  EXPECT_EQ(eval(el("receipt") + ".options[0].textContent"), "সবসময় প্রিন্টের ঘর দেখান");
  EXPECT_EQ(eval(row_part(0, "select") + ".value"), "Front");
  EXPECT_EQ(last_args("set_lang"), json::parse(R"({"lang":"bn"})"));

  click("refresh");
  // A new list answer resets both selects to what it says: 'Front' chosen and Grill on 'Kitchen'.
  resolve("list_printers", list_with_stations("[" + std::string(GRILL) + "]"));
  EXPECT_EQ(eval(el("receipt") + ".value"), "Front");
  EXPECT_EQ(eval(row_part(0, "select") + ".value"), "Kitchen");
}

TEST_F(PrinterPage, ReceiptTestFillsTheSlipFirst) {
  open_with(list_with_stations("[]"));
  eval("__stub.always('test_print', null)");
  click("test");
  EXPECT_EQ(last_args("test_print"), json::parse(R"({"name":"Front"})"));
  // The slip's printer and time are filled by the click itself, before test_print is answered.
  EXPECT_EQ(text("slipPrinter"), "Front");
  EXPECT_NE(text("slipTime"), "");
  EXPECT_TRUE(eval(el("test") + ".disabled").get<bool>());
  EXPECT_EQ(eval("getComputedStyle(document.querySelector('.pr-slip')).display"), "none");
  reject("test_print", "unknown printer");
  EXPECT_EQ(msg(), "Did not print: unknown printer");
  EXPECT_FALSE(eval(el("test") + ".disabled").get<bool>());
}

TEST_F(PrinterPage, WithoutThePageApiTheListFails) {
  StubOptions options = without_page_api();
  options.stored_lang = "en";
  // No list_printers answer is given here, so this uses open_printers and waits for the message.
  open_printers(options);
  ASSERT_TRUE(wait("!" + el("msg") + ".hidden"));
  EXPECT_EQ(msg(), "Could not read the printer list.");
  EXPECT_TRUE(msg_bad());
}

}  // namespace pages_test
