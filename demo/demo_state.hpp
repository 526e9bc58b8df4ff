#pragma once
// What the demo service remembers: sign-in tickets, browser sessions, bearer tokens and orders.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace demo {

inline constexpr std::string_view DEMO_EMAIL = "demo@belvora.test";
inline constexpr std::string_view DEMO_PASSWORD = "demo1234";
inline constexpr std::size_t TOKEN_LEN = 48;

enum class LoginOutcome { Accepted, WrongPassword, NoSite };

// The demo knows one restaurant; every other address belongs to no site.
LoginOutcome check_login(std::string_view email, std::string_view password);

// `length` random ASCII letters and digits.
std::string random_alnum(std::size_t length);

struct PulseItem {
  std::uint64_t seq = 0;
  std::string bn;
  std::string en;
};

// The pulse cursor: the last order, reservation and waiter call the caller has seen. The demo
// raises only orders, so `r` and `c` stay 0.
struct PulseCursor {
  std::uint64_t o = 0;
  std::uint64_t r = 0;
  std::uint64_t c = 0;
};

struct PulseNews {
  std::vector<PulseItem> items;
  PulseCursor next;
};

// Every member may be called from any server thread.
class DemoState {
 public:
  // Keeps the sessions and their tokens in `file` from now on, beginning with those it holds,
  // so that a window signed in before a restart of the service is still signed in after it.
  // A file that cannot be read counts as none.
  void keep_sessions_in(std::filesystem::path file);

  // A single-use ticket that /desktop/enter exchanges for a session.
  std::string open_ticket();
  // The new session's id, or nullopt for an unknown or used ticket.
  std::optional<std::string> redeem_ticket(const std::string& ticket);

  bool session_valid(const std::string& session) const;
  // A new bearer token for the session (which is created when unknown).
  std::string issue_token(const std::string& session);
  // Forgets the session and every token issued for it.
  void end_session(const std::string& session);
  bool token_valid(const std::string& token) const;

  PulseItem raise_order();
  PulseItem raise_order(std::string bn, std::string en);
  // Orders newer than `since.o`, oldest first, and the cursor to send next time.
  PulseNews news_since(PulseCursor since) const;
  std::vector<PulseItem> recent_orders(std::size_t count) const;

 private:
  void save_sessions() const;  // with mutex_ held

  mutable std::mutex mutex_;
  std::filesystem::path sessions_file_;
  std::set<std::string> tickets_;
  std::map<std::string, std::set<std::string>> sessions_;  // session id → its tokens
  std::map<std::string, std::string> tokens_;              // token → session id
  std::vector<PulseItem> orders_;
};

}  // namespace demo
