/*
 * Tests classify_navigation, which maps a URL and a mutable NavState to one verdict: Allow,
 * OpenExternal, LoginNeeded, Linked, Print or Block. Most tables classify each URL on a fresh
 * state and also check that the state stays untouched. The ordered tests feed a sequence to one
 * state to show two effects: a logout path turns the next public service page into a sign-in view,
 * and an admin hop adds a host to trusted_hosts. The service host is passed as SERVICE everywhere
 * except the last test, which relies on the built-in default.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "shell/navigation_policy.hpp"

// Lets gtest print a verdict by alternative and contents in failure messages.
void PrintTo(const NavVerdict& verdict, std::ostream* out) {
  struct {
    std::ostream* out;
    void operator()(const NavVerdict::Allow&) { *out << "Allow"; }
    void operator()(const NavVerdict::OpenExternal& v) { *out << "OpenExternal(" << v.url << ")"; }
    void operator()(const NavVerdict::LoginNeeded& v) { *out << "LoginNeeded(" << v.logout_seen << ")"; }
    void operator()(const NavVerdict::Linked& v) { *out << "Linked(" << v.token.value_or("<none>") << ")"; }
    void operator()(const NavVerdict::Print&) { *out << "Print"; }
    void operator()(const NavVerdict::Block&) { *out << "Block"; }
  } printer{out};
  std::visit(printer, verdict);
}

namespace {

constexpr std::string_view SERVICE = "service.example";
const std::string TOKEN48 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU0";  // 48 letters and digits

// Fixes the service host, so every case below is read against service.example.
NavVerdict classify(std::string_view url, NavState& state) { return classify_navigation(url, state, SERVICE); }

// OpenExternal carrying the URL exactly as the browser should receive it, which may be normalised
// from the input.
NavVerdict external(std::string_view url) { return NavVerdict::OpenExternal{std::string(url)}; }

struct Case {
  std::string url;
  NavVerdict expected;
};

// Each URL gets a new NavState, so one case cannot arm another. The two extra checks assert that
// none of these URLs adds a trusted host or sets the logout flag.
void expect_each_from_fresh_state(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    NavState state;
    EXPECT_EQ(classify(c.url, state), c.expected) << c.url;
    EXPECT_TRUE(state.trusted_hosts.empty()) << c.url;
    EXPECT_FALSE(state.logout_seen) << c.url;
  }
}

// Runs the navigations in order on one state, as the main window would see them.
void expect_in_order(NavState& state, const std::vector<Case>& steps) {
  for (const auto& step : steps) EXPECT_EQ(classify(step.url, state), step.expected) << step.url;
}

}  // namespace

TEST(NavigationPolicy, LocalPagesAndBlankPagesLoad) {
  // The local scheme, the asset scheme, http on the local subdomain of localhost, and about:blank
  // and about:srcdoc all load in the window.
  expect_each_from_fresh_state({
      {"belvora://localhost/index.html", NavVerdict::Allow{}},
      {"belvora://localhost/printer.html#x", NavVerdict::Allow{}},
      {"asset://localhost/logo.png", NavVerdict::Allow{}},
      {"http://belvora.localhost/index.html", NavVerdict::Allow{}},
      {"about:blank", NavVerdict::Allow{}},
      {"about:srcdoc", NavVerdict::Allow{}},
  });
}

TEST(NavigationPolicy, SentinelHostsBecomeActions) {
  expect_each_from_fresh_state({
      {"https://print.belvora.invalid/?k=receipt", NavVerdict::Print{}},
      {"http://print.belvora.invalid/anything?at=all", NavVerdict::Print{}},
      {"https://open.belvora.invalid/?u=https%3A%2F%2FExample.com", external("https://example.com/")},
      {"https://open.belvora.invalid/?u=https%3A%2F%2Fexample.com%2Fa+b%3Fq%3D1", external("https://example.com/a%20b?q=1")},
      {"https://open.belvora.invalid/?u=http%3A%2F%2Fservice.example%2Fmenu", external("http://service.example/menu")},
      {"https://open.belvora.invalid/?u=mailto%3Aorders%40example.com", external("mailto:orders@example.com")},
      {"https://open.belvora.invalid/?u=tel%3A%2B8801700000000", external("tel:+8801700000000")},
      {"https://open.belvora.invalid/?k=x&u=https%3A%2F%2Fa.example&u=javascript%3Ax", external("https://a.example/")},
      // Without a usable "u" nothing happens.
      {"https://open.belvora.invalid/", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?k=receipt", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=%2Fadmin", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=javascript%3Aalert(1)", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=java%0Ascript%3Aalert(1)", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=file%3A%2F%2F%2Fetc%2Fpasswd", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=belvora%3A%2F%2Flocalhost%2Findex.html", NavVerdict::Block{}},
      {"https://open.belvora.invalid/?u=javascript%3Ax&u=https%3A%2F%2Fa.example", NavVerdict::Block{}},
  });
}

// Mail and phone links go out unchanged, query included.
TEST(NavigationPolicy, MailAndPhoneLinksOpenOutsideAsGiven) {
  expect_each_from_fresh_state({
      {"mailto:orders@example.com?subject=Hi", external("mailto:orders@example.com?subject=Hi")},
      {"tel:+8801700000000", external("tel:+8801700000000")},
  });
}

TEST(NavigationPolicy, ServicePagesLoadOnlyOnTheirPaths) {
  // Paths are matched case-sensitively and by whole segment: /admin and anything under it,
  // /dashboard exactly, and the /desktop entry points. /administrator, /Admin, /dashboard/ and
  // bare /desktop go to the browser. The host must be the service or a subdomain of it. A longer
  // name ending in the service host, the service as a prefix of another domain, and the service as
  // user info before '@' all count as foreign.
  expect_each_from_fresh_state({
      {"https://service.example/desktop/enter?n=1", NavVerdict::Allow{}},
      {"https://service.example/desktop/resume", NavVerdict::Allow{}},
      {"https://service.example/desktop/linked/", NavVerdict::Allow{}},
      {"https://service.example/admin", NavVerdict::Allow{}},
      {"https://service.example/admin/orders/5", NavVerdict::Allow{}},
      {"https://service.example/dashboard", NavVerdict::Allow{}},
      {"https://shop.service.example/admin", NavVerdict::Allow{}},
      {"https://service.example/dashboard/", external("https://service.example/dashboard/")},
      {"https://service.example/administrator", external("https://service.example/administrator")},
      {"https://service.example/Admin", external("https://service.example/Admin")},
      {"https://service.example/desktop", external("https://service.example/desktop")},
      {"https://service.example/", external("https://service.example/")},
      {"https://service.example/pricing?plan=1", external("https://service.example/pricing?plan=1")},
      {"https://service.example/loginx", external("https://service.example/loginx")},
      {"https://foreign.example/admin", external("https://foreign.example/admin")},
      {"https://xservice.example/admin", external("https://xservice.example/admin")},
      {"https://service.example.evil.example/admin", external("https://service.example.evil.example/admin")},
      {"https://service.example@evil.example/admin", external("https://service.example@evil.example/admin")},
  });
}

TEST(NavigationPolicy, PlainHttpGoesOutsideAndOtherSchemesAreRefused) {
  // Plain http never loads in the window, even for the service or localhost; it goes to the
  // browser. Any other scheme, an https URL without a host, and text that is no URL are refused.
  expect_each_from_fresh_state({
      {"http://service.example/admin", external("http://service.example/admin")},
      {"http://localhost/index.html", external("http://localhost/index.html")},
      {"ftp://service.example/admin", NavVerdict::Block{}},
      {"file:///etc/passwd", NavVerdict::Block{}},
      {"javascript:alert(1)", NavVerdict::Block{}},
      {"data:text/html,hi", NavVerdict::Block{}},
      {"blob:https://service.example/1234", NavVerdict::Block{}},
      {"https://", NavVerdict::Block{}},
      {"not a url", NavVerdict::Block{}},
  });
}

TEST(NavigationPolicy, SignInPathsReturnToTheSignInView) {
  // /login, anything under /login/ and /desktop/login-needed mean a sign-in, on the service or a
  // subdomain. Without a logout before it, logout_seen is false.
  expect_each_from_fresh_state({
      {"https://service.example/login", NavVerdict::LoginNeeded{false}},
      {"https://service.example/login/", NavVerdict::LoginNeeded{false}},
      {"https://service.example/login/reset?x=1", NavVerdict::LoginNeeded{false}},
      {"https://service.example/desktop/login-needed", NavVerdict::LoginNeeded{false}},
      {"https://shop.service.example/login", NavVerdict::LoginNeeded{false}},
  });
}

TEST(NavigationPolicy, LinkPageCarriesTheTokenOnlyWhenWellFormed) {
  auto link = [](std::string_view query) { return "https://service.example/desktop/linked?" + std::string(query); };
  // The token is the first "t" parameter, percent-decoded, and must be exactly 48 ASCII letters or
  // digits: "%41" decodes to 'A' and is accepted. Too short, too long, a dash, a blank from '+',
  // and a non-ASCII letter all give Linked with no token. A bad first "t" is not rescued by a
  // later good one, and "T" is a different name. The page without a query is still Linked, unlike
  // "/desktop/linked/", which only loads.
  expect_each_from_fresh_state({
      {link("t=" + TOKEN48), NavVerdict::Linked{TOKEN48}},
      {link("x=1&t=" + TOKEN48 + "&t=bad"), NavVerdict::Linked{TOKEN48}},
      {link("t=%41" + TOKEN48.substr(1)), NavVerdict::Linked{"A" + TOKEN48.substr(1)}},
      {link("t=" + TOKEN48.substr(1)), NavVerdict::Linked{}},
      {link("t=" + TOKEN48 + "x"), NavVerdict::Linked{}},
      {link("t=" + TOKEN48.substr(1) + "-"), NavVerdict::Linked{}},
      {link("t=" + TOKEN48.substr(1) + "+"), NavVerdict::Linked{}},  // a blank, not a letter
      {link("t=" + TOKEN48.substr(1) + "%C3%A9"), NavVerdict::Linked{}},
      {link("t=bad&t=" + TOKEN48), NavVerdict::Linked{}},
      {link("T=" + TOKEN48), NavVerdict::Linked{}},
      {"https://service.example/desktop/linked", NavVerdict::Linked{}},
      // Only the service's own host may link the window.
      {"https://shop.service.example/desktop/linked?t=" + TOKEN48, NavVerdict::Block{}},
  });
}

TEST(NavigationPolicy, LogoutPathMakesTheNextPublicPageASignInView) {
  NavState state;
  // /admin/logout loads and arms the flag. Allowed service pages and foreign links leave it armed.
  // The first public service page becomes LoginNeeded{true} and disarms it, so the same page goes
  // to the browser again right after.
  expect_in_order(state, {
                             {"https://service.example/admin/logout", NavVerdict::Allow{}},
                             {"https://service.example/admin", NavVerdict::Allow{}},
                             {"https://service.example/desktop/resume", NavVerdict::Allow{}},
                             {"https://foreign.example/", external("https://foreign.example/")},
                             {"https://service.example/", NavVerdict::LoginNeeded{true}},
                             {"https://service.example/", external("https://service.example/")},
                         });
  EXPECT_FALSE(state.logout_seen);
}

TEST(NavigationPolicy, EverySignInVerdictClearsTheLogoutFlag) {
  // "/pricing", a public page, also becomes a sign-in once armed. "/logout?next=/" at the root
  // arms the flag as well.
  for (auto path : {"/login", "/login/", "/desktop/login-needed", "/pricing"}) {
    NavState state;
    expect_in_order(state, {
                               {"https://service.example/logout?next=/", NavVerdict::Allow{}},
                               {"https://service.example" + std::string(path), NavVerdict::LoginNeeded{true}},
                           });
    EXPECT_FALSE(state.logout_seen) << path;
  }
}

TEST(NavigationPolicy, LogoutUnderDesktopDoesNotCount) {
  NavState state;
  // A logout path under /desktop does not arm the flag, so the public page afterwards still goes
  // out.
  expect_in_order(state, {
                             {"https://service.example/desktop/logout", NavVerdict::Allow{}},
                             {"https://service.example/", external("https://service.example/")},
                         });
  EXPECT_FALSE(state.logout_seen);
}

TEST(NavigationPolicy, AdminHopAdmitsAForeignHostForGood) {
  NavState state;
  // The hop must be https and its path must start with "/bv-admin-hop": "/bv-admin-ho" is too
  // short, while "/bv-admin-hopper/x" counts. Once trusted, the host loads admin and desktop paths
  // and its /login means a sign-in. Its public pages still go out, its link page is refused, and
  // its subdomains are not trusted.
  expect_in_order(state, {
                             {"https://pos.example/admin", external("https://pos.example/admin")},
                             {"http://pos.example/bv-admin-hop", external("http://pos.example/bv-admin-hop")},
                             {"https://pos.example/bv-admin-ho", external("https://pos.example/bv-admin-ho")},
                             {"https://pos.example/bv-admin-hopper/x?y=1", NavVerdict::Allow{}},
                             {"https://pos.example/admin/orders", NavVerdict::Allow{}},
                             {"https://pos.example/desktop/enter", NavVerdict::Allow{}},
                             {"https://pos.example/login", NavVerdict::LoginNeeded{false}},
                             {"https://pos.example/pricing", external("https://pos.example/pricing")},
                             {"https://pos.example/desktop/linked?t=" + TOKEN48, NavVerdict::Block{}},
                             {"https://shop.pos.example/admin", external("https://shop.pos.example/admin")},
                         });
  EXPECT_EQ(state.trusted_hosts, (std::set<std::string>{"pos.example"}));
}

TEST(NavigationPolicy, AdminHopOnTheServiceTrustsNothingNew) {
  NavState state;
  // A hop on the service or its subdomain loads but adds nothing, since those hosts are already
  // the service's own.
  expect_in_order(state, {
                             {"https://service.example/bv-admin-hop", NavVerdict::Allow{}},
                             {"https://shop.service.example/bv-admin-hop?to=/admin", NavVerdict::Allow{}},
                         });
  EXPECT_TRUE(state.trusted_hosts.empty());
}

TEST(NavigationPolicy, BuiltInServiceHostIsUsedByDefault) {
  NavState state;
  // The overload without a host still treats other hosts as foreign and local pages as allowed.
  EXPECT_EQ(classify_navigation("https://foreign.example/admin", state), external("https://foreign.example/admin"));
  EXPECT_EQ(classify_navigation("belvora://localhost/index.html", state), NavVerdict{NavVerdict::Allow{}});
}
