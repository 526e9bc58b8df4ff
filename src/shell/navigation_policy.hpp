#pragma once
// Where the main window may go. Every navigation of the main window, and the main window's
// current address when a bill is printed, is classified here; the caller acts on the verdict.
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "platform/local_origin.hpp"

// The scheme that serves the program's own pages.
inline constexpr std::string_view LOCAL_SCHEME = platform::APP_SCHEME;
// The local pages' host over plain http. WebKit serves the local pages through the app scheme
// only, so no page has this address; the rule stays so that such a host could never be
// mistaken for an outside address.
inline constexpr std::string_view LOCAL_HTTP_HOST = "belvora.localhost";
// Hosts that can never reach a server: the page script sends the main window there to ask for
// a bill print ("/?k=receipt") or for a link to open in the default browser ("/?u=<url>").
inline constexpr std::string_view PRINT_SENTINEL_HOST = "print.belvora.invalid";
inline constexpr std::string_view OPEN_SENTINEL_HOST = "open.belvora.invalid";

inline constexpr std::size_t LINK_TOKEN_LEN = 48;

inline constexpr std::string_view ADMIN_HOP_PATH = "/bv-admin-hop";
inline constexpr std::string_view LINK_PATH = "/desktop/linked";
inline constexpr std::string_view LOGIN_NEEDED_PATH = "/desktop/login-needed";

// One per process. `classify_navigation` takes `mutex` itself; do not hold it when calling.
struct NavState {
  std::mutex mutex;
  std::set<std::string> trusted_hosts;  // admitted through the admin hop; never removed
  bool logout_seen = false;             // a logout path was let through since the last sign-in view
};

namespace nav_verdict {
struct Allow {
  bool operator==(const Allow&) const = default;
};
// Refuse, and open `url` in the default browser.
struct OpenExternal {
  std::string url;
  bool operator==(const OpenExternal&) const = default;
};
// Refuse, sign out locally and return to the sign-in view; `logout_seen` picks the
// logged-out note.
struct LoginNeeded {
  bool logout_seen = false;
  bool operator==(const LoginNeeded&) const = default;
};
// Refuse, take `token` over (absent signs the pulse out) and open the admin pages.
struct Linked {
  std::optional<std::string> token;
  bool operator==(const Linked&) const = default;
};
// Refuse, and print the main window's current page as a bill.
struct Print {
  bool operator==(const Print&) const = default;
};
// Refuse; nothing else happens.
struct Block {
  bool operator==(const Block&) const = default;
};
}  // namespace nav_verdict

struct NavVerdict : std::variant<nav_verdict::Allow, nav_verdict::OpenExternal, nav_verdict::LoginNeeded,
                                 nav_verdict::Linked, nav_verdict::Print, nav_verdict::Block> {
  using variant::variant;
  using Allow = nav_verdict::Allow;
  using OpenExternal = nav_verdict::OpenExternal;
  using LoginNeeded = nav_verdict::LoginNeeded;
  using Linked = nav_verdict::Linked;
  using Print = nav_verdict::Print;
  using Block = nav_verdict::Block;
};

// Classifies `url` for the main window. May admit a host into `state.trusted_hosts` and set or
// clear `state.logout_seen`. A URL that cannot be read is blocked. Runs on the UI thread.
NavVerdict classify_navigation(std::string_view url, NavState& state, std::string_view service_host);

// The same against the built-in service host.
NavVerdict classify_navigation(std::string_view url, NavState& state);

// The session token carried by the link page's query: the first "t" value when it is exactly
// LINK_TOKEN_LEN ASCII letters or digits.
std::optional<std::string> link_token(std::string_view query);
