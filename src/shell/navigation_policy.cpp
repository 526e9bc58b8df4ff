/*
 * Sorts a main-window URL into one verdict. Local schemes and about pages load, and the two
 * sentinel hosts become print or external-open requests. Mail and phone links and plain http go to
 * the browser, while https pages pass a host and path check. That check keeps per-process state in
 * NavState under its mutex: hosts admitted through the admin hop, and whether a logout was let
 * through, which later sends public pages back to sign-in. Anything unreadable, and any other
 * scheme, is blocked.
 */
#include "shell/navigation_policy.hpp"

#include <algorithm>
#include <utility>

#include "platform/url.hpp"
#include "service/service_host.hpp"

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A sentinel URL asks for its "u" value to open in the default browser.
NavVerdict open_sentinel(const platform::Url& url) {
  // Only the first "u" value counts; a sentinel URL with no query or no "u" is blocked, as is one
  // whose target does not parse.
  auto target = url.query ? platform::first_query_value(*url.query, "u") : std::nullopt;
  if (!target) return NavVerdict::Block{};
  auto parsed = platform::parse_url(*target);
  if (!parsed) return NavVerdict::Block{};
  // The target must itself be a tel, http, https or mailto URL; any other scheme is blocked, and
  // the re-serialised text, not the raw value, is what opens.
  constexpr std::string_view OPENABLE[] = {"tel", "http", "https", "mailto"};
  if (std::ranges::find(OPENABLE, parsed->scheme) == std::end(OPENABLE)) return NavVerdict::Block{};
  return NavVerdict::OpenExternal{parsed->text()};
}

NavVerdict login_needed(NavState& state) {
  // Reads the logout flag into the verdict and clears it in one step, so the logged-out note shows
  // once per logout.
  return NavVerdict::LoginNeeded{std::exchange(state.logout_seen, false)};
}

// The service's own pages, and those of hosts the admin hop admitted.
NavVerdict https_page(std::string_view text, const platform::Url& url, NavState& state,
                      std::string_view service_host) {
  if (!url.host || url.host->empty()) return NavVerdict::Block{};
  const std::string& host = *url.host;
  std::string_view path = url.path;

  // Held for the rest of the check, since the trusted set and the logout flag are both read and
  // written below.
  std::lock_guard lock(state.mutex);
  // An admin-hop page on an outside host admits that host for the rest of the process, so its
  // later pages load in the window instead of going to the browser.
  if (path.starts_with(ADMIN_HOP_PATH)) {
    if (!is_service_host(host, service_host)) state.trusted_hosts.insert(host);
    return NavVerdict::Allow{};
  }
  // Hosts that are neither the service's, as judged by is_service_host, nor admitted go to the
  // default browser before any path rule is looked at.
  if (!is_service_host(host, service_host) && !state.trusted_hosts.contains(host))
    return NavVerdict::OpenExternal{std::string(text)};
  if (path == LINK_PATH) {
    // The service links the window only from its own host, never a subdomain or a trusted host.
    if (host != service_host) return NavVerdict::Block{};
    return NavVerdict::Linked{link_token(url.query.value_or(""))};
  }
  if (path == LOGIN_NEEDED_PATH) return login_needed(state);
  if (path.starts_with("/desktop/")) return NavVerdict::Allow{};
  // Any path containing "logout", such as "/account/logout", loads and arms the flag that turns
  // the next public page into a return to sign-in.
  if (path.find("logout") != std::string_view::npos) {
    state.logout_seen = true;
    return NavVerdict::Allow{};
  }
  if (path == "/admin" || path.starts_with("/admin/") || path == "/dashboard") return NavVerdict::Allow{};
  if (path == "/login" || path.starts_with("/login/")) return login_needed(state);
  // After a logout the service shows its public pages; the window goes back to sign-in instead.
  if (state.logout_seen) return login_needed(state);
  return NavVerdict::OpenExternal{std::string(text)};
}

}  // namespace

std::optional<std::string> link_token(std::string_view query) {
  auto token = platform::first_query_value(query, "t");
  // For example, "t=abc" fails on length, and a 48-character value with a hyphen fails the
  // character test; either gives no token.
  if (!token || token->size() != LINK_TOKEN_LEN || !std::ranges::all_of(*token, is_ascii_alnum))
    return std::nullopt;
  return token;
}

NavVerdict classify_navigation(std::string_view text, NavState& state, std::string_view service_host) {
  auto url = platform::parse_url(text);
  if (!url) return NavVerdict::Block{};
  const auto& scheme = url->scheme;

  // Local pages load without further checks, and these rules run before the host tests, so a local
  // URL never reaches the sentinel or https branches.
  if (scheme == LOCAL_SCHEME || scheme == "asset") return NavVerdict::Allow{};
  if (scheme == "http" && url->host == LOCAL_HTTP_HOST) return NavVerdict::Allow{};
  if (scheme == "about") return NavVerdict::Allow{};
  // The sentinel hosts are matched whatever the scheme, so their http and https forms reach the
  // same handlers.
  if (url->host == PRINT_SENTINEL_HOST) return NavVerdict::Print{};
  if (url->host == OPEN_SENTINEL_HOST) return open_sentinel(*url);
  if (scheme == "mailto" || scheme == "tel") return NavVerdict::OpenExternal{std::string(text)};
  if (scheme == "https") return https_page(text, *url, state, service_host);
  if (scheme == "http") return NavVerdict::OpenExternal{std::string(text)};
  return NavVerdict::Block{};
}

NavVerdict classify_navigation(std::string_view text, NavState& state) {
  return classify_navigation(text, state, service_host());
}
