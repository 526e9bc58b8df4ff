/*
 * Checks how serve_local_page maps a request path onto a page store and falls back to the index
 * page. It also checks typing by file extension and, for HTML, the Content-Security-Policy header:
 * the base policy is extended with the store's script digests, any page-specific style digests,
 * and fresh nonces written into placeholders. Most tests share one fixture store whose bodies name
 * their own file, and compose_policy and percent_decode are also tested on their own. The nonce
 * source is passed in: counter gives predictable numbers, and random_device is used in the
 * freshness test.
 */
#include "pages/local_pages.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>

#include "page_store_fixture.hpp"

namespace {

using pages::Digest;
using pages::DigestKind;

// Base policy passed to every serve call. Only its script-src and style-src directives are
// expected to grow.
constexpr std::string_view POLICY =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
    "script-src 'self'; connect-src bv-ipc: http://ipc.localhost";

// SCRIPT_A and SCRIPT_B are given to the store for all pages; STYLE_C is given to "/printer.html"
// alone.
const Digest SCRIPT_A{DigestKind::Script, "'sha256-AAAA'"};
const Digest SCRIPT_B{DigestKind::Script, "'sha256-BBBB'"};
const Digest STYLE_C{DigestKind::Style, "'sha256-CCCC'"};

// Two style tags, each with the placeholder, so a response must fill each one separately.
std::string ticket_page() {
  return "<style nonce=\"" + std::string(pages::STYLE_NONCE_PLACEHOLDER) + "\">a{}</style>" +
         "<style nonce=\"" + std::string(pages::STYLE_NONCE_PLACEHOLDER) + "\">b{}</style>";
}

// Each body names its file, so a response shows which file was served.
const test::FixtureStore& fixture() {
  // Built once and shared by the tests. The second argument lists the digests for all pages, the
  // third maps a page to its own style digests, and "/broken.html" carries a third field that the
  // resolve cases expect to make the file not found.
  static const test::FixtureStore store(
      {
          {"/index.html", "index", {}},
          {"/printer.html", "printer", {}},
          {"/ticket.html", ticket_page(), {}},
          {"/docs/index.html", "docs", {}},
          {"/a b.css", "spaced", {}},
          {"/app.js", "script", {}},
          {"/logo.png", "png", {}},
          {"/icon.svg", "svg", {}},
          {"/data.json", "json", {}},
          {"/blob.bin", "blob", {}},
          {"/broken.html", "broken", std::string("\x1b garbage", 9)},
      },
      {SCRIPT_A, SCRIPT_B}, {{"/printer.html", {STYLE_C}}});
  return store;
}

// Each copy keeps its own `next` in a mutable lambda, so counter(41) yields 41, 42, and so on.
std::function<std::uint64_t()> counter(std::uint64_t start) {
  return [next = start]() mutable { return next++; };
}

// Returns the first header of that name, or an empty string when there is none.
std::string csp_of(const platform::LocalResponse& response) {
  for (const auto& [name, value] : response.headers)
    if (name == "Content-Security-Policy") return value;
  return {};
}

}  // namespace

// The cases show one trailing "/" dropped, percent-decoding, and tries of the path as is, with
// ".html" added and with "/index.html" added. Anything still unmatched is served as the index page
// with status 200. "/printer//" loses only one slash, and "/printer/" then matches no form.
TEST(LocalPages, ResolvesRequestPathsWithFallbacks) {
  struct Case {
    const char* url_path;
    const char* body;
  };
  const Case cases[] = {
      {"/", "index"},
      {"", "index"},
      {"/index.html", "index"},
      {"/index.html/", "index"},
      {"/index", "index"},
      {"/printer", "printer"},         // ".html" added
      {"/printer/", "printer"},        // one trailing "/" dropped first
      {"/printer.html", "printer"},
      {"/docs", "docs"},               // "/index.html" added
      {"/docs/", "docs"},
      {"/a%20b.css", "spaced"},        // percent-decoded
      {"/%70rinter", "printer"},
      {"/app.js", "script"},
      {"/nowhere", "index"},           // in no form in the store
      {"/PRINTER.html", "index"},      // exact bytes only
      {"/printer//", "index"},         // only one trailing "/" is dropped
      {"/broken.html", "index"},       // a damaged stream is not found
      {"/broken", "index"},
      {"/bad%zz", "index"},
      {"/%", "index"},
  };
  // The store view is taken once and reused for every case.
  const auto store = fixture().store();
  for (const auto& c : cases) {
    const auto response = pages::serve_local_page(store, POLICY, c.url_path, counter(1));
    EXPECT_EQ(response.status, 200) << c.url_path;
    EXPECT_EQ(response.body, c.body) << c.url_path;
  }
}

// Hex digits of either case decode to raw bytes, which are not checked as UTF-8. An escape with
// missing or non-hex digits stays literal, so "%%41" keeps the first "%" and turns "%41" into "A".
TEST(LocalPages, PercentDecodesBytesAndKeepsBrokenEscapes) {
  EXPECT_EQ(pages::percent_decode("a%20b%2Fc%2fd"), "a b/c/d");
  EXPECT_EQ(pages::percent_decode("%E0%A6%95"), "\xE0\xA6\x95");
  EXPECT_EQ(pages::percent_decode("100%"), "100%");
  EXPECT_EQ(pages::percent_decode("%4"), "%4");
  EXPECT_EQ(pages::percent_decode("%g1%%41"), "%g1%A");
}

// The store has no "/index.html", so the fallback has nothing to serve and the answer is 404,
// while an existing file is still served.
TEST(LocalPages, AnswersNotFoundOnlyWhenEvenTheIndexIsMissing) {
  const test::FixtureStore empty(std::vector<test::FixtureFile>{{"/app.css", "css", {}}});
  const auto response = pages::serve_local_page(empty.store(), POLICY, "/nowhere", counter(1));
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(pages::serve_local_page(empty.store(), POLICY, "/app.css", counter(1)).body, "css");
}

// The policy header is expected only on text/html, and as the sole header there.
TEST(LocalPages, TypesByExtensionAndSendsThePolicyWithHtmlOnly) {
  struct Case {
    const char* url_path;
    const char* mime;
  };
  const Case cases[] = {
      {"/index.html", "text/html"}, {"/a%20b.css", "text/css"},     {"/app.js", "text/javascript"},
      {"/logo.png", "image/png"},   {"/icon.svg", "image/svg+xml"}, {"/data.json", "application/json"},
      {"/blob.bin", "application/octet-stream"},
  };
  const auto store = fixture().store();
  for (const auto& c : cases) {
    const auto response = pages::serve_local_page(store, POLICY, c.url_path, counter(1));
    EXPECT_EQ(response.mime, c.mime) << c.url_path;
    if (response.mime == "text/html") {
      ASSERT_EQ(response.headers.size(), 1u);
      EXPECT_EQ(response.headers[0].first, "Content-Security-Policy");
    } else {
      EXPECT_TRUE(response.headers.empty()) << c.url_path;
    }
  }
}

// The digests for all pages follow 'self' in script-src. For "/printer", STYLE_C follows
// 'unsafe-inline' in style-src, and the other directives are unchanged.
TEST(LocalPages, ExtendsThePolicyOfAnHtmlPage) {
  const auto store = fixture().store();
  EXPECT_EQ(csp_of(pages::serve_local_page(store, POLICY, "/", counter(1))),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; connect-src bv-ipc: http://ipc.localhost");
  // A page's own style digest goes to style-src, after the global script digests went to script-src.
  EXPECT_EQ(csp_of(pages::serve_local_page(store, POLICY, "/printer", counter(1))),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'sha256-CCCC'; "
            "font-src 'self' data:; script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
            "connect-src bv-ipc: http://ipc.localhost");
}

// Combines two 32-bit draws into one 64-bit nonce, so repeated values across the three requests
// would mean the nonces are not fresh.
TEST(LocalPages, GivesEveryStylePlaceholderAFreshNonceThatThePolicyNames) {
  const auto store = fixture().store();
  std::random_device device;
  auto random64 = [&] { return (std::uint64_t{device()} << 32) | device(); };

  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const auto response = pages::serve_local_page(store, POLICY, "/ticket.html", random64);
    EXPECT_EQ(response.body.find(pages::STYLE_NONCE_PLACEHOLDER), std::string::npos);
    const std::string policy = csp_of(response);
    // The style-src directive alone: from "style-src" up to the next ';'.
    const std::string style_src = policy.substr(policy.find("style-src"), policy.find(';', policy.find("style-src")) -
                                                                              policy.find("style-src"));
    // Both placeholders, each with its own number, in the page and in style-src alike.
    for (std::size_t at = 0, count = 0; count < 2; ++count) {
      at = response.body.find("nonce=\"", at);
      ASSERT_NE(at, std::string::npos);
      at += 7;
      const std::string nonce = response.body.substr(at, response.body.find('"', at) - at);
      EXPECT_NE(style_src.find("'nonce-" + nonce + "'"), std::string::npos) << style_src;
      // `seen` spans all three responses, so a nonce reused in a later request also fails.
      EXPECT_TRUE(seen.insert(nonce).second) << "nonce repeated: " << nonce;
    }
    // Style placeholders must add no nonce to script-src.
    EXPECT_EQ(policy.find("'nonce-", policy.find("script-src")), std::string::npos);
  }
}

// Nonces are printed in decimal before the digests, and 'self' is inserted where it is missing,
// matched in any case. Only directives already present are extended, and only the first of a
// repeated name. Spaces at the ends and empty directives are dropped, directives are joined with
// "; ", and inner spacing is kept.
TEST(LocalPages, ComposesThePolicy) {
  struct Case {
    const char* name;
    std::string_view csp;
    std::vector<std::uint64_t> script_nonces;
    std::vector<std::uint64_t> style_nonces;
    std::vector<Digest> digests;
    std::string_view expected;
  };
  // Shows that a full 64-bit nonce prints as all twenty decimal digits.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"nothing to add", POLICY, {}, {}, {}, POLICY},
      {"nonces before digests", "script-src 'self'; style-src 'self'", {5}, {7, max}, {SCRIPT_A, STYLE_C},
       "script-src 'self' 'nonce-5' 'sha256-AAAA'; "
       "style-src 'self' 'nonce-7' 'nonce-18446744073709551615' 'sha256-CCCC'"},
      {"'self' added where missing", "script-src https://x; style-src", {}, {}, {SCRIPT_A},
       "script-src https://x 'self' 'sha256-AAAA'; style-src 'self'"},
      {"'self' recognised in any case", "SCRIPT-SRC 'SELF'", {}, {}, {SCRIPT_A}, "SCRIPT-SRC 'SELF' 'sha256-AAAA'"},
      {"no directive invented", "default-src 'self'", {1}, {2}, {SCRIPT_A, STYLE_C}, "default-src 'self'"},
      {"only the first of a name", "script-src a; script-src b", {}, {}, {SCRIPT_A},
       "script-src a 'self' 'sha256-AAAA'; script-src b"},
      {"spacing tidied", "  img-src data: ;;script-src  'self' ", {}, {}, {SCRIPT_B},
       "img-src data:; script-src  'self' 'sha256-BBBB'"},
      {"a source that merely contains the name", "default-src script-src", {}, {}, {SCRIPT_A},
       "default-src script-src"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pages::compose_policy(c.csp, c.script_nonces, c.style_nonces, c.digests), c.expected) << c.name;
}

// A script placeholder is replaced by the counter's first value, 41, and 'nonce-41' goes into
// script-src ahead of the digest.
TEST(LocalPages, FillsScriptPlaceholdersIntoScriptSrc) {
  const std::string page = "<script nonce=\"" + std::string(pages::SCRIPT_NONCE_PLACEHOLDER) + "\"></script>";
  const test::FixtureStore store(std::vector<test::FixtureFile>{{"/index.html", page, {}}}, {SCRIPT_A});
  const auto response = pages::serve_local_page(store.store(), POLICY, "/", counter(41));
  EXPECT_EQ(response.body, "<script nonce=\"41\"></script>");
  EXPECT_NE(csp_of(response).find("script-src 'self' 'nonce-41' 'sha256-AAAA';"), std::string::npos);
}

// Runs over the real embedded PageStore and requests each HTML page by its path without ".html".
// Bodies are compared only for pages with no style placeholder, since those are rewritten. Every
// digest listed for "/index.html" must appear in each page's policy.
TEST(LocalPages, ServesEveryEmbeddedHtmlPageByItsShortName) {
  const pages::PageStore store;
  const auto digests = store.page_digests("/index.html");
  for (const auto& entry : store.list_pages()) {
    if (!entry.path.ends_with(".html")) continue;
    SCOPED_TRACE(entry.path);
    const std::string path(entry.path);
    const std::string short_name = path.substr(0, path.size() - 5);  // "/printer.html" → "/printer"
    const auto response = pages::serve_local_page(store, POLICY, short_name, counter(1));
    const auto page = store.get_page(path);
    ASSERT_TRUE(page);
    if (page->find(pages::STYLE_NONCE_PLACEHOLDER) == std::string::npos) {
      EXPECT_EQ(response.body, *page);
    }
    EXPECT_EQ(response.mime, "text/html");
    for (const auto& digest : digests) EXPECT_NE(csp_of(response).find(digest.text), std::string::npos);
  }
}
