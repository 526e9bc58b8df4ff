/*
 * Tests platform::parse_url, which splits absolute URL text into scheme, user info, host, port,
 * path, query and fragment, lowercases the scheme and host, and rebuilds a normalised string
 * through text(). Each test compares parsed fields or rebuilt text with literals, and one test
 * parses text() again to show the written form is stable. The last three tests cover the query
 * helpers, which take a raw query string, not a parsed URL.
 */
#include <gtest/gtest.h>

#include "platform/url.hpp"

using platform::parse_url;

// Only the scheme and host are lowercased; user, password, path, query and fragment keep their
// case, and 8443 is not the https default, so text() keeps it.
TEST(Url, SplitsAndNormalisesParts) {
  auto url = parse_url("HTTPS://User:Pw@Service.Example.COM:8443/a/b?x=1&Y=2#Top");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "User");
  EXPECT_EQ(url->password, "Pw");
  EXPECT_EQ(url->host, "service.example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/a/b");
  EXPECT_EQ(url->query, "x=1&Y=2");
  EXPECT_EQ(url->fragment, "Top");
  EXPECT_EQ(url->text(), "https://User:Pw@service.example.com:8443/a/b?x=1&Y=2#Top");
}

// Default and empty ports are dropped, an empty path becomes a slash, dot segments are resolved
// even when percent-encoded, unsafe bytes are escaped while existing escapes stay, backslashes
// count as slashes, and outer whitespace, tabs and newlines go; schemes such as mailto and about
// get no added slash.
TEST(Url, NormalisedTextMatchesBrowsers) {
  struct Case {
    const char* in;
    const char* text;
  } cases[] = {
      {"https://example.com", "https://example.com/"},
      {"http://example.com:80", "http://example.com/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"https://example.com:/x", "https://example.com/x"},
      {"https://example.com?q", "https://example.com/?q"},
      {"https://example.com/a/./b/../c", "https://example.com/a/c"},
      {"https://example.com/a/%2E%2e/b", "https://example.com/b"},
      {"https://example.com/a/..", "https://example.com/"},
      {"https://example.com/a b\"<>`{}?q r\"'#f g`", "https://example.com/a%20b%22%3C%3E%60%7B%7D?q%20r%22%27#f%20g%60"},
      {"https://example.com/%41%zz", "https://example.com/%41%zz"},
      {"https://example.com/\xC3\xA9", "https://example.com/%C3%A9"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https:example.com/x", "https://example.com/x"},
      {"  https://example.com/x \n", "https://example.com/x"},
      {"https://exa\tmple.com/\nx", "https://example.com/x"},
      {"https://@example.com/", "https://example.com/"},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"MAILTO:Orders@Example.com?subject=Hi", "mailto:Orders@Example.com?subject=Hi"},
      {"tel:+8801700000000", "tel:+8801700000000"},
      {"about:blank", "about:blank"},
      {"belvora://LocalHost/index.html", "belvora://localhost/index.html"},
      {"belvora://localhost", "belvora://localhost"},
      {"file:///etc/passwd", "file:///etc/passwd"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.in);
    ASSERT_TRUE(url) << c.in;
    EXPECT_EQ(url->text(), c.text) << c.in;
  }
}

// Everything up to the last @ is user info, so a host-like prefix becomes the username.
TEST(Url, HostIsAfterTheLastAtSign) {
  auto url = parse_url("https://service.example@evil.example/admin");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "evil.example");
  EXPECT_EQ(url->username, "service.example");
  EXPECT_EQ(parse_url("https://a@service.example@evil.example/")->host, "evil.example");
}

TEST(Url, SchemeIsReadAsBrowsersReadIt) {
  // Line breaks and tabs vanish before the scheme is read, as in browsers.
  EXPECT_EQ(parse_url("java\nscript:alert(1)")->scheme, "javascript");
  EXPECT_EQ(parse_url(" \x01javascript:alert(1)")->scheme, "javascript");
  // Without // there is no authority, so host stays unset and the whole rest after the colon, @
  // included, is the path.
  auto mail = parse_url("mailto:a@b.c");
  EXPECT_FALSE(mail->host);
  EXPECT_EQ(mail->path, "a@b.c");
}

// Rejected: relative text, a scheme starting with a digit, an empty or spaced host, ports above
// 65535 or with letters, broken IPv6 brackets, escapes or non-ASCII bytes in the host, user info
// or a port with no host, and a file URL with a port.
TEST(Url, RejectsRelativeAndMalformedText) {
  for (auto text : {"", "/admin", "example.com/x", "1http://x", "https://", "https:///", "https://exa mple.com/",
                    "https://host:99999/", "https://host:12a/", "https://[::1/", "https://[::g]/",
                    "https://ex%41mple.com/", "https://user@/", "https://exämple.com/", "file://host:21/x",
                    "t://x@:", "t://:80", "file://:/x"})
    EXPECT_FALSE(parse_url(text)) << text;
}

TEST(Url, WrittenFormReadsBackTheSame) {
  struct Case {
    const char* in;
    const char* text;
  };
  // A hostless path starting with an empty segment is written behind a leading /. so the reparse
  // gains no host; file URLs always get a leading slash, and an empty port is dropped.
  const Case cases[] = {
      {"t:/.//", "t:/.//"},  // not "t://", which has an empty host
      {"t:/a/..//b", "t:/.//b"},
      {"file:/.//x", "file:/.//x"},
      {"file:x", "file:/x"},
      {"file:\xC3\xA9", "file:/%C3%A9"},  // both bytes of the character kept
      {"file:", "file:/"},
      {"t://", "t://"},
      {"t://x@h:", "t://x@h"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.in);
    ASSERT_TRUE(url) << c.in;
    EXPECT_EQ(url->text(), c.text) << c.in;
    auto again = parse_url(url->text());
    ASSERT_TRUE(again) << c.in;
    EXPECT_EQ(again->text(), url->text()) << c.in;
    EXPECT_EQ(again->host, url->host) << c.in;
    EXPECT_EQ(again->path, url->path) << c.in;
  }
}

// Only a % followed by two hex digits in either case is decoded; in %%41 the first % stays and %41
// becomes A, and + is not turned into a space.
TEST(Url, PercentDecodeKeepsBrokenEscapes) {
  EXPECT_EQ(platform::percent_decode("%41%4a%4A%2B"), "AJJ+");
  EXPECT_EQ(platform::percent_decode("%"), "%");
  EXPECT_EQ(platform::percent_decode("%4"), "%4");
  EXPECT_EQ(platform::percent_decode("%g1%%41"), "%g1%A");
  EXPECT_EQ(platform::percent_decode("a+b"), "a+b");
}

// Pieces split on & with empty ones skipped, each cut at its first = only; + becomes a space but
// %2B a plus, a missing = gives an empty value, and empty keys and repeated keys are kept in
// order.
TEST(Url, QueryPairsReadLikeAForm) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(platform::url_query_pairs("a=1&b=2+3&&c&d=%2B%zz&=e&a=9&f=x=y"),
            (Pairs{{"a", "1"}, {"b", "2 3"}, {"c", ""}, {"d", "+%zz"}, {"", "e"}, {"a", "9"}, {"f", "x=y"}}));
  EXPECT_TRUE(platform::url_query_pairs("").empty());
}

// The key matches only after decoding and exactly, case included; the first match wins and no
// match gives nullopt.
TEST(Url, FirstQueryValueMatchesTheDecodedKey) {
  EXPECT_EQ(platform::first_query_value("a=1&u=first&u=second", "u"), "first");
  EXPECT_EQ(platform::first_query_value("%75=x", "u"), "x");
  EXPECT_EQ(platform::first_query_value("U=x&uu=y", "u"), std::nullopt);
  EXPECT_EQ(platform::first_query_value("u", "u"), "");
}
