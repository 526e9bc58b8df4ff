// The kitchen-ticket page in the real engine: bvTicket's layout, and bvRaster's bytes read back
// through the demo printer's ESC/POS reader.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "escpos.hpp"
#include "page_view.hpp"
#include "printing/ticket_rules.hpp"

namespace pages_test {
namespace {

using nlohmann::json;

// Expected text of the banner row (class t-re) that follows the station row when the job has
// "test" set.
constexpr const char* TEST_BANNER = "টেস্ট টিকিট / TEST";
// Expected large label when "kind" is anything but exactly "table", including a missing kind.
constexpr const char* TAKEAWAY = "টেকঅ্যাওয়ে / Takeaway";

// Each child of #t as "class:text", a child with spans as "class:span|span" ("v=..." for a span
// with a class), "-" for no class.
constexpr const char* LAYOUT = R"((ok) => {
  const t = document.getElementById('t');
  const part = (e) => (e.className ? e.className + '=' : '') + e.textContent;
  return {ok, cls: t.className, rows: [...t.children].map((d) => (d.className || '-') + ':' +
    (d.children.length ? [...d.children].map(part).join('|') : d.textContent))};
})";

// Replaces #t by stacked blocks of given heights and colours at a given CSS width, no padding.
constexpr const char* PAINT = R"((width, blocks) => {
  bvTicket(null);
  const t = document.getElementById('t');
  t.style.width = width + 'px';
  t.style.padding = '0';
  for (const [height, colour] of blocks) {
    const d = t.appendChild(document.createElement('div'));
    d.style.height = height + 'px';
    if (colour) d.style.background = colour;
  }
})";

// Outcome of one bvRaster call. It holds the bytes when ok, or the promise's rejection message. A
// default Raster (ok false, empty error) means __out never became an object.
struct Raster {
  bool ok = false;
  std::vector<std::uint8_t> bytes;
  std::string error;
};

// Each test opens a fresh ticket.html in its own PageView. All calls into the page go through
// eval, so the page's globals and #t carry over between steps of one test.
class TicketPage : public testing::Test {
 protected:
  // SetUp waits for the page to report bvTicketReady before any test step. ASSERT_NO_FATAL_FAILURE
  // ends SetUp if the page never opens.
  void SetUp() override {
    StubOptions options;
    options.fake_timers = false;
    page_ = std::make_unique<PageView>(options);
    ASSERT_NO_FATAL_FAILURE(page_->open_page("ticket.html", "window.bvTicketReady === true"));
  }
  // Any error or violation the stub recorded anywhere in the test fails that test, even when every
  // EXPECT passed.
  void TearDown() override {
    EXPECT_EQ(eval("__stub.errors"), json::array());
    EXPECT_EQ(eval("__stub.violations"), json::array());
  }

  json eval(std::string_view script) { return page_->eval(script); }

  // Calls bvTicket(job) and hands its return value to LAYOUT as `ok`. One eval thus gives both
  // whether the job was accepted and the rows it left in #t.
  json layout(const json& job) { return eval("(" + std::string(LAYOUT) + ")(bvTicket(" + job.dump() + "))"); }

  // Returns the text of the first .t-big element after laying out the job, which is the table or
  // takeaway label.
  std::string big(const json& job) {
    layout(job);
    return eval("document.querySelector('.t-big').textContent");
  }

  // Draws plain blocks straight into #t after clearing it with bvTicket(null). This lets the
  // raster tests control every pixel row.
  void paint(int width, const json& blocks) {
    eval("(" + std::string(PAINT) + ")(" + std::to_string(width) + ", " + blocks.dump() + ")");
  }

  // __out is reset first so the wait sees only this call's result. The trailing "0" makes the
  // eval's value a number, not the promise. If bvRaster never settles, the failed expectation is
  // recorded and the default Raster comes back.
  Raster raster(std::string_view dots) {
    eval("window.__out = null; bvRaster(" + std::string(dots) +
         ").then((b) => { __out = {ok: true, bytes: b}; }, (e) => { __out = {ok: false, error: e.message}; }); 0");
    EXPECT_TRUE(page_->wait_until("window.__out !== null")) << "bvRaster never settled";
    json out = eval("__out");
    if (!out.is_object()) return {};
    if (!out["ok"].get<bool>()) return {false, {}, out["error"].get<std::string>()};
    return {true, out["bytes"].get<std::vector<std::uint8_t>>(), ""};
  }

  // Decodes the bytes with the demo printer's ESC/POS reader and expects exactly one ticket.
  // Otherwise it records a failure and returns an empty Picture, so later checks fail instead of
  // crashing.
  escpos::Picture picture(const Raster& r) {
    EXPECT_TRUE(r.ok) << r.error;
    auto tickets = escpos::decode(r.bytes);
    EXPECT_TRUE(tickets) << tickets.error();
    if (!tickets || tickets->size() != 1) {
      ADD_FAILURE() << "not one ticket";
      return {};
    }
    return tickets->front();
  }

  // Saves the decoded picture as a PNG named after the case, so the printed look can be inspected
  // after the run.
  void keep(const escpos::Picture& p, const std::string& name) {
    std::filesystem::create_directories(BV_SCREENSHOT_DIR);
    escpos::write_png(p, std::filesystem::path(BV_SCREENSHOT_DIR) / (name + ".png"));
  }

  std::unique_ptr<PageView> page_;
};

// This job mixes awkward values on purpose. qty 0 is shown as 1×, qty "3" (a string) as 3×, and
// opts given as "" or as an empty array add no sub-row.
const json FULL_TICKET = {
    {"shop", "Belvora Café"}, {"station", "Grill"}, {"test", true}, {"reprint", true},
    {"kind", "table"}, {"table", 7}, {"no", 42}, {"time", "12:30"}, {"customer", "Rina"},
    {"lines", json::array({{{"qty", 2}, {"name", "কাচ্চি"}, {"opts", {"Large", "Extra egg"}}, {"note", "No onion"}},
                           {{"name", "Borhani"}, {"qty", 0}, {"opts", ""}},
                           {{"name", "Tea"}, {"opts", json::array()}, {"qty", "3"}}})},
    {"note", "Rush"}};

// Rows follow a fixed order: header, station with KOT, banner, label, number and time, customer,
// rule, items with their sub-rows, rule, note, rule, footer. Opts are joined with " · ", and notes
// are prefixed with ✎.
TEST_F(TicketPage, LaysOutAKitchenTicketInOrder) {
  EXPECT_EQ(layout(FULL_TICKET),
            (json{{"ok", true},
                  {"cls", "t"},
                  {"rows",
                   {"t-h:Belvora Café", "t-st:Grill|KOT", std::string("t-re:") + TEST_BANNER,
                    "t-big:টেবিল / Table 7", "-:#42   12:30", "-:Rina", "t-rule:", "t-row:t-q=2×|কাচ্চি",
                    "t-sub:Large · Extra egg", "t-sub:✎ No onion", "t-row:t-q=1×|Borhani", "t-row:t-q=3×|Tea",
                    "t-rule:", "t-note:✎ Rush", "t-rule:", "t-foot:Belvora"}}}));
  // An empty job still gives the station row, the takeaway label, a "#   " row with empty number
  // and time, two rules and the footer.
  EXPECT_EQ(layout(json::object()),
            (json{{"ok", true},
                  {"cls", "t"},
                  {"rows", {"t-st:|KOT", std::string("t-big:") + TAKEAWAY, "-:#   ", "t-rule:", "t-rule:",
                            "t-foot:Belvora"}}}));
  // With no shop, the reprint banner is row 1. A "lines" value that is not a list is ignored.
  EXPECT_EQ(layout({{"reprint", true}, {"lines", "not a list"}})["rows"][1], "t-re:আবার প্রিন্ট / REPRINT");
  // A null line becomes one row with qty 1 and an empty name. The number 5 gives a row as well;
  // row 4 is the first item after station, label, number and rule.
  EXPECT_EQ(layout({{"lines", {nullptr, 5}}})["rows"][4], "t-row:t-q=1×|");
}

TEST_F(TicketPage, NoJobLeavesAnEmptyWideTicket) {
  layout(FULL_TICKET);
  // After a full ticket, a null job empties #t and returns false. calling bvTicket() with no
  // argument also returns false.
  EXPECT_EQ(layout(nullptr), (json{{"ok", false}, {"cls", "t"}, {"rows", json::array()}}));
  EXPECT_EQ(eval("bvTicket()"), false);
}

TEST_F(TicketPage, PaperWidthChoosesTheLayout) {
  struct Case {
    json paper;
    const char* cls;
  };
  // Only 58, as a number or as the string "58", selects the p58 class. "58mm", null and 80 keep
  // the default width.
  const Case cases[] = {{58, "t p58"}, {"58", "t p58"}, {80, "t"}, {nullptr, "t"}, {"58mm", "t"}};
  for (const auto& c : cases) {
    json job = {{"paper", c.paper}};
    EXPECT_EQ(layout(job)["cls"], c.cls) << c.paper;
  }
  EXPECT_EQ(layout({{"station", "Bar"}})["cls"], "t");
}

TEST_F(TicketPage, TableLabel) {
  struct Case {
    json table;
    const char* shown;
  };
  // Labels are trimmed first. The "টেবিল / Table" prefix appears for 7, "12A", "১২" and "5b", but
  // not for "1234", "12AB", "A1" or "Patio". Empty, blank, null and 0 show a dash.
  const Case cases[] = {
      {7, "টেবিল / Table 7"},     {"12A", "টেবিল / Table 12A"}, {"১২", "টেবিল / Table ১২"},
      {" 5b ", "টেবিল / Table 5b"}, {"  Patio ", "Patio"},       {1234, "1234"},
      {"12AB", "12AB"},           {"", "—"},                   {nullptr, "—"},
      {0, "—"},                   {"   ", "—"},                 {"A1", "A1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(big({{"kind", "table"}, {"table", c.table}}), c.shown) << c.table;
  }
  // The kind match is case-sensitive, and a table number without kind "table" is ignored.
  EXPECT_EQ(big({{"kind", "Table"}, {"table", 7}}), TAKEAWAY);
  EXPECT_EQ(big({{"table", 7}}), TAKEAWAY);
}

TEST_F(TicketPage, LaysOutABillOfStyledRows) {
  // Styles are taken only from the upper-case names shown. "bold" becomes NORMAL, RULE drops its
  // text, i:true adds class i while i:0 does not, alignment "c" is kept but "C" is not, a null row
  // becomes an empty NORMAL row, and a numeric "r" is shown as text.
  const json bill = {{"type", "bill"},
                     {"paper", 58},
                     {"rows",
                      {{{"s", "TITLE"}, {"a", "c"}, {"t", "Belvora"}},
                       {{"s", "bold"}, {"t", "Tea"}, {"r", "৳ 30"}},
                       {{"s", "RULE"}, {"t", "hidden"}},
                       {{"t", "Item"}, {"r", 10}, {"i", true}},
                       nullptr,
                       {{"s", "INVERT"}, {"t", "Paid"}, {"a", "C"}, {"i", 0}}}}};
  EXPECT_EQ(layout(bill), (json{{"ok", true},
                                {"cls", "t p58 b"},
                                {"rows",
                                 {"r TITLE c:l=Belvora", "r NORMAL:l=Tea|v=৳ 30", "r RULE:", "r NORMAL i:l=Item|v=10",
                                  "r NORMAL:l=", "r INVERT:l=Paid"}}}));

  json long_bill = {{"type", "bill"}, {"rows", json::array()}};
  // Of 500 rows only the first 400 are laid out; the last one kept is row 399.
  for (int i = 0; i < 500; ++i) long_bill["rows"].push_back({{"t", "row " + std::to_string(i)}});
  const json laid = layout(long_bill);
  EXPECT_EQ(laid["ok"], true);
  EXPECT_EQ(laid["rows"].size(), 400u);
  EXPECT_EQ(laid["rows"][399], "r NORMAL:l=row 399");

  // A bill with no rows is refused, yet #t still carries the bill classes.
  EXPECT_EQ(layout({{"type", "bill"}, {"rows", json::array()}}),
            (json{{"ok", false}, {"cls", "t b"}, {"rows", json::array()}}));
  EXPECT_EQ(layout({{"type", "bill"}, {"paper", 58}, {"rows", json::array()}})["cls"], "t p58 b");
  // When a bill's rows are not a list, the job is laid out as a kitchen ticket, so the station row
  // comes first.
  EXPECT_EQ(layout({{"type", "bill"}, {"rows", "x"}, {"station", "Bar"}})["rows"][0], "t-st:Bar|KOT");
}

// Markup in every field must end up as literal text. Rasterising the ticket must not run it
// either, so window.__ran stays undefined.
TEST_F(TicketPage, HostileTextIsShownAsText) {
  const json job = {{"shop", "<script>window.__ran = 1</script>"},
                    {"station", "<b>Grill</b>"},
                    {"customer", "<img src=x onerror=\"window.__ran = 2\">"},
                    {"lines", {{{"name", "&amp; <i>x</i>"}, {"opts", {"<svg onload=\"window.__ran=3\">"}}}}}};
  const json laid = layout(job);
  EXPECT_EQ(laid["rows"][0], "t-h:<script>window.__ran = 1</script>");
  EXPECT_EQ(laid["rows"][1], "t-st:<b>Grill</b>|KOT");
  EXPECT_EQ(laid["rows"][4], "-:<img src=x onerror=\"window.__ran = 2\">");
  EXPECT_EQ(laid["rows"][6], "t-row:t-q=1×|&amp; <i>x</i>");
  EXPECT_EQ(eval("document.getElementById('t').querySelectorAll('script, b, i, img, svg').length"), 0);
  const Raster r = raster("576");
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(eval("window.__ran === undefined"), true);
}

TEST_F(TicketPage, RasterBandsAndFrame) {
  struct Case {
    int rows;
    int dots;
    std::vector<int> bands;
    std::size_t length;
  };
  // Length = 2 for ESC @, plus 8 per band header (GS v 0, mode, width bytes, height), plus rows ×
  // dots/8, plus 7 for the feed and cut. For 600 rows: 2 + 3×8 + 600×72 + 7 = 43,233.
  const Case cases[] = {
      {256, 576, {256}, 2 + 8 + 256 * 72 + 7},
      {257, 576, {256, 1}, 2 + 16 + 257 * 72 + 7},
      {600, 576, {256, 256, 88}, 43'233},
      {256, 384, {256}, 2 + 8 + 256 * 48 + 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.dots));
    // The black line ends the picture; the white below it is dropped.
    paint(c.dots, {{c.rows - 1, nullptr}, {1, "#000"}, {40, nullptr}});
    const Raster r = raster(std::to_string(c.dots));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes.size(), c.length);
    const std::uint8_t per_row = static_cast<std::uint8_t>(c.dots / 8);
    // Bytes 6–7 are the row width in bytes (72 or 48), low byte first. Bytes 8–9 are the first
    // band's height, so 256 reads 0x00, 0x01.
    const std::vector<std::uint8_t> head(r.bytes.begin(), r.bytes.begin() + 10);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x1B, 0x40, 0x1D, 0x76, 0x30, 0x00, per_row, 0x00,
                                                static_cast<std::uint8_t>(c.bands[0] & 0xFF),
                                                static_cast<std::uint8_t>(c.bands[0] >> 8)}));
    // ESC d 5 feeds five lines, then GS V 'B' 0 cuts. The decoder reports these as fed_lines and
    // cut.
    const std::vector<std::uint8_t> tail(r.bytes.end() - 7, r.bytes.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x00}));
    const escpos::Picture p = picture(r);
    EXPECT_EQ(p.width_dots, c.dots);
    EXPECT_EQ(p.rows, c.rows);
    EXPECT_EQ(p.bands, c.bands);
    EXPECT_EQ(p.black_dots(), static_cast<std::size_t>(c.dots));
    EXPECT_FALSE(p.row_blank(c.rows - 1));
  }
}

TEST_F(TicketPage, LumaBelow190IsBlack) {
  // The two white blocks on top are kept because black follows them. The yellow block at the end
  // is trailing white and is cut off.
  paint(576, {{10, "rgb(190,190,190)"}, {10, "rgb(255,255,255)"}, {10, "rgb(189,189,189)"},
              {10, "rgb(0,0,255)"}, {10, "rgb(255,255,0)"}});
  const escpos::Picture p = picture(raster("576"));
  EXPECT_EQ(p.rows, 40);  // pure blue (luma 29) is black, yellow (226) is white and dropped
  for (int y = 0; y < 20; ++y) EXPECT_TRUE(p.row_blank(y)) << "row " << y;
  EXPECT_EQ(p.black_dots(), 20u * 576u);
}

TEST_F(TicketPage, RasterOfAKitchenTicket) {
  struct Case {
    json paper;
    int dots;
    const char* name;
  };
  // The third case lays out the narrow 58 mm ticket but rasterises it at 576 dots.
  const Case cases[] = {{80, 576, "ticket-576"}, {58, 384, "ticket-384"}, {"58", 576, "ticket-58mm-at-576"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json job = FULL_TICKET;
    job["paper"] = c.paper;
    ASSERT_EQ(eval("bvTicket(" + job.dump() + ")"), true);
    const Raster r = raster(std::to_string(c.dots));
    const escpos::Picture p = picture(r);
    keep(p, c.name);
    EXPECT_EQ(p.width_dots, c.dots);
    EXPECT_GT(p.rows, 300);
    EXPECT_GT(p.black_dots(), 2000u);
    EXPECT_TRUE(p.row_blank(0) && p.row_blank(5));  // the top padding stays
    EXPECT_TRUE(p.initialised && p.cut);
    EXPECT_EQ(p.fed_lines, 5);
    // Bands hold at most 256 rows each, so the band count is rows/256 rounded up. The byte length
    // follows the same formula as in RasterBandsAndFrame.
    const std::size_t bands = (static_cast<std::size_t>(p.rows) + 255) / 256;
    EXPECT_EQ(r.bytes.size(), 2 + 8 * bands + static_cast<std::size_t>(p.rows) * (c.dots / 8) + 7);
  }
}

// The job has a 3000-character station, control characters, emoji, mixed scripts and a
// right-to-left override. The test checks only that it still rasterises to a 576-dot picture with
// ink.
TEST_F(TicketPage, RasterOfAnAwkwardJob) {
  const json job = {{"station", std::string(3000, 'W')},
                    {"customer", "ctl \x01\x07\x1b end"},
                    {"lines", {{{"name", "🍛 বিরিয়ানি biryani بریانی"}, {"note", "\u202Eevil\u202C"}}}}};
  ASSERT_EQ(eval("bvTicket(" + job.dump() + ")"), true);
  const escpos::Picture p = picture(raster("576"));
  EXPECT_EQ(p.width_dots, 576);
  EXPECT_GT(p.black_dots(), 1000u);
}

// Among the widths tried, only 576 and 384 are accepted. A string, a fraction, 0, undefined and
// 500 are all refused, and so is a hidden #t.
TEST_F(TicketPage, RasterRefusals) {
  ASSERT_EQ(eval("bvTicket(null)"), false);
  EXPECT_EQ(raster("576").error, "blank ticket");  // the padding alone: all white

  eval("bvTicket({station: 'Grill'})");
  for (const char* dots : {"500", "'576'", "0", "undefined", "576.5"}) {
    EXPECT_EQ(raster(dots).error, "nothing to print") << dots;
  }
  eval("document.getElementById('t').style.display = 'none'");
  EXPECT_EQ(raster("576").error, "nothing to print");
}

// The page draws one picture by itself when it loads, so that the first ticket is as quick as the
// next; a ticket shown meanwhile keeps #t, and nothing of that picture stays in the page.
TEST_F(TicketPage, ThePictureDrawnAtLoadLeavesNothingBehind) {
  // After the load-time picture finishes, the body is back to #t and the script. Running LAYOUT
  // again gives the same rows, so the ticket shown meanwhile was untouched, and no ticket_ready or
  // ticket_raster call was made.
  const json shown = layout(FULL_TICKET);
  ASSERT_TRUE(page_->wait_until("document.body.children.length === 2"));
  EXPECT_EQ(eval("[...document.body.children].map((e) => e.tagName + '#' + e.id)"),
            json::array({"DIV#t", "SCRIPT#"}));
  EXPECT_EQ(eval("(" + std::string(LAYOUT) + ")(true)"), shown);
  EXPECT_EQ(eval("__stub.count('ticket_raster') + __stub.count('ticket_ready')"), 0);
}

// The routine's two scripts, as the ticket window runs them.
TEST_F(TicketPage, RoutineScriptsAnswerThroughThePageApi) {
  // The show script lays out the job and confirms it through ticket_ready with the nonce. The
  // raster script later posts the bytes through ticket_raster with the same nonce.
  eval(show_script(FULL_TICKET, "kot-3-ab"));
  EXPECT_EQ(eval("__stub.calls('ticket_ready').map((c) => c.args)"), json::array({{{"nonce", "kot-3-ab"}}}));
  EXPECT_EQ(eval("document.querySelector('.t-h').textContent"), "Belvora Café");

  eval(raster_script(384, "kot-3-ab"));
  ASSERT_TRUE(page_->wait_until("__stub.count('ticket_raster') === 1"));
  const json args = eval("__stub.calls('ticket_raster')[0].args");
  EXPECT_EQ(args["nonce"], "kot-3-ab");
  Raster r{true, args["data"].get<std::vector<std::uint8_t>>(), ""};
  EXPECT_EQ(picture(r).width_dots, 384);

  // Nothing laid out, nothing confirmed; a rejected picture is dropped without a trace.
  eval(show_script(nullptr, "kot-4-cd"));
  // A null job sends no second ticket_ready.
  EXPECT_EQ(eval("__stub.count('ticket_ready')"), 1);
  // Nothing is laid out here, and 500 dots is refused. Neither call posts, so only kot-3-ab and
  // kot-5-ef reach ticket_raster.
  eval(raster_script(384, "kot-4-cd"));
  eval(raster_script(500, "kot-4-cd"));
  eval("bvTicket({station: 'Bar'})");
  eval(raster_script(576, "kot-5-ef"));
  ASSERT_TRUE(page_->wait_until("__stub.count('ticket_raster') === 2"));
  EXPECT_EQ(eval("__stub.calls('ticket_raster').map((c) => c.args.nonce)"), json::array({"kot-3-ab", "kot-5-ef"}));
}

}  // namespace
}  // namespace pages_test
