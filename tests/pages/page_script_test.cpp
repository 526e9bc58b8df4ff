// The main window's page script in the real engine: what a service page's requests for new
// windows, links aimed at other windows and bill prints turn into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_script_view.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_script.hpp"

namespace pages_test {
namespace {

using Navigations = std::vector<std::string>;

constexpr const char* SERVICE_PAGE = "https://shop.test/till/bill.html";

std::string page(const std::string& head, const std::string& body) {
  return "<!doctype html><html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body + "</body></html>";
}

// Where the script sends the main window to have `encoded` (an encodeURIComponent text) opened.
std::string open_sentinel(const std::string& encoded) {
  return "https://" + std::string(OPEN_SENTINEL_HOST) + "/?u=" + encoded;
}

const std::string PRINT_SENTINEL = "https://" + std::string(PRINT_SENTINEL_HOST) + "/?k=receipt";

class PageScript : public ::testing::Test {
 protected:
  ScriptedView view;
};

TEST_F(PageScript, MarksTheDocumentBeforeItsOwnScriptsAndRunsOnlyOnce) {
  view.show(page("<script>window.seen = [window.__bvDesk, window.__bvDeskQ];</script>", ""), SERVICE_PAGE);
  EXPECT_EQ(view.eval("window.seen"), nlohmann::json::parse("[1, 1]"));

  // A second run finds the guard and replaces nothing: the open and print it would install
  // would wrap the first ones.
  const std::string again =
      "(() => { const open = window.open, print = window.print; " + main_page_script() +
      "; return [window.open === open, window.print === print, window.__bvDesk, window.__bvDeskQ]; })()";
  EXPECT_EQ(view.eval(again), nlohmann::json::parse("[true, true, 1, 1]"));
  // Without the guard the same run does replace them, so the guard is what stops it.
  const std::string unguarded =
      "(() => { const open = window.open; delete window.__bvDesk; " + main_page_script() +
      "; return window.open === open; })()";
  EXPECT_EQ(view.eval(unguarded), false);
}

TEST_F(PageScript, WindowOpenSendsTheAbsoluteAddressToTheOpenSentinelAndReturnsNull) {
  struct Case {
    const char* arguments;
    Navigations navigations;
  };
  const Case cases[] = {
      {"'rel/path?x=1'", {open_sentinel("https%3A%2F%2Fshop.test%2Ftill%2Frel%2Fpath%3Fx%3D1")}},
      {"'/menu#top', '_self', 'width=10'", {open_sentinel("https%3A%2F%2Fshop.test%2Fmenu%23top")}},
      {"'https://other.test/a b?q=1&r=2'", {open_sentinel("https%3A%2F%2Fother.test%2Fa%2520b%3Fq%3D1%26r%3D2")}},
      {"'mailto:desk@shop.test'", {open_sentinel("mailto%3Adesk%40shop.test")}},
      {"''", {}},
      {"null", {}},
      {"undefined", {}},
      {"0", {}},
      {"", {}},
      {"'http://[::1'", {}},  // cannot be resolved: swallowed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    view.show(page("", "<p>bill</p>"), SERVICE_PAGE);
    EXPECT_EQ(view.eval(std::string("window.open(") + c.arguments + ") === null"), true);
    view.settle(c.navigations.size());
    EXPECT_EQ(view.navigations(), c.navigations);
  }
}

TEST_F(PageScript, LinksAimedAtAnotherWindowOpenOutsideAndTheRestNavigateNormally) {
  const std::string links =
      R"html(<a id="blank" href="a.html" target="_blank">a</a>
<a id="upper" href="b.html" target="_BLANK">b</a>
<a id="named" href="c.html?q=1" target="foo">c</a>
<a href="/d.html" target="_blank"><span><b id="nested">d</b></span></a>
<a id="self" href="e.html" target="_self">e</a>
<a id="self-upper" href="e.html" target="_Self">e</a>
<a id="top" href="f.html" target="_top">f</a>
<a id="parent" href="g.html" target="_parent">g</a>
<a id="none" href="h.html">h</a>
<a id="empty" href="h.html" target="">h</a>
<a id="stopped" href="j.html" target="_blank" onclick="event.stopPropagation()">j</a>
<a id="no-href" target="_blank"><span id="in-no-href">i</span></a>
<p id="plain">text</p>)html";
  struct Case {
    const char* clicked;
    Navigations navigations;
  };
  const Case cases[] = {
      {"blank", {open_sentinel("https%3A%2F%2Fshop.test%2Ftill%2Fa.html")}},
      {"upper", {open_sentinel("https%3A%2F%2Fshop.test%2Ftill%2Fb.html")}},
      {"named", {open_sentinel("https%3A%2F%2Fshop.test%2Ftill%2Fc.html%3Fq%3D1")}},
      {"nested", {open_sentinel("https%3A%2F%2Fshop.test%2Fd.html")}},
      // The page's own handler keeps the click from the document; the script listens before it.
      {"stopped", {open_sentinel("https%3A%2F%2Fshop.test%2Ftill%2Fj.html")}},
      {"self", {"https://shop.test/till/e.html"}},
      {"self-upper", {"https://shop.test/till/e.html"}},
      {"top", {"https://shop.test/till/f.html"}},
      {"parent", {"https://shop.test/till/g.html"}},
      {"none", {"https://shop.test/till/h.html"}},
      {"empty", {"https://shop.test/till/h.html"}},
      {"in-no-href", {}},
      {"plain", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clicked);
    view.show(page("", links), SERVICE_PAGE);
    view.eval("document.getElementById('" + std::string(c.clicked) + "').click()");
    view.settle(c.navigations.size());
    EXPECT_EQ(view.navigations(), c.navigations);
  }
}

TEST_F(PageScript, OnlyAReceiptPageOnHttpsPrintsThroughTheSentinel) {
  const std::string receipt = R"(<meta name="bv-print" content="receipt">)";
  struct Case {
    const char* what;
    std::string head;
    const char* address;
    bool sentinel;  // otherwise the page's own print box
  };
  const Case cases[] = {
      {"receipt over https", receipt, SERVICE_PAGE, true},
      {"other content", R"(<meta name="bv-print" content="kitchen">)", SERVICE_PAGE, false},
      {"content in capitals", R"(<meta name="bv-print" content="Receipt">)", SERVICE_PAGE, false},
      {"no meta", "", SERVICE_PAGE, false},
      {"only the first meta counts", R"(<meta name="bv-print" content="menu">)" + receipt, SERVICE_PAGE, false},
      {"receipt over http", receipt, "http://shop.test/till/bill.html", false},
      {"receipt on a local page", receipt, "belvora://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    view.show(page(c.head, "<p>bill</p>"), c.address);
    EXPECT_EQ(view.eval("window.print()"), nullptr);
    view.settle(1);
    EXPECT_EQ(view.navigations(), c.sentinel ? Navigations{PRINT_SENTINEL} : Navigations{});
    EXPECT_EQ(view.print_requests(), c.sentinel ? 0 : 1);
  }

  // The meta is looked up when printing, so a bill page that adds it later prints as a receipt.
  view.show(page("", "<p>bill</p>"), SERVICE_PAGE);
  view.eval("document.head.insertAdjacentHTML('beforeend', '" + receipt + "'); window.print()");
  view.settle(1);
  EXPECT_EQ(view.navigations(), Navigations{PRINT_SENTINEL});
  EXPECT_EQ(view.print_requests(), 0);
}

}  // namespace
}  // namespace pages_test
