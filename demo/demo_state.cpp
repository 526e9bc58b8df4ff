/*
 * Holds what the demo service remembers: single-use sign-in tickets, sessions each owning a set of
 * bearer tokens with a reverse map from token to session, and an ordered list of orders for the
 * pulse. Every member takes the one mutex, and each change to sessions or tokens is written out by
 * save_sessions when keep_sessions_in has named a file. Order sequence numbers are positions in
 * the list, so they start at 1 and have no gaps.
 */
#include "demo_state.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace demo {
namespace {

// 62 characters, which random_alnum indexes with a random byte.
constexpr std::string_view ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::uint64_t FIRST_ORDER_NUMBER = 1000;
constexpr std::uint64_t TABLES = 12;

// Swaps each decimal digit of the number for the matching Bengali digit, so 1001 becomes "১০০১".
std::string bangla_digits(std::uint64_t number) {
  static const char* const digits[] = {"০", "১", "২", "৩", "৪", "৫", "৬", "৭", "৮", "৯"};
  std::string text;
  for (char c : std::to_string(number)) text += digits[c - '0'];
  return text;
}

}  // namespace

LoginOutcome check_login(std::string_view email, std::string_view password) {
  if (email != DEMO_EMAIL) return LoginOutcome::NoSite;
  return password == DEMO_PASSWORD ? LoginOutcome::Accepted : LoginOutcome::WrongPassword;
}

std::string random_alnum(std::size_t length) {
  std::string text;
  while (text.size() < length) {
    unsigned char byte = 0;
    // Throws rather than returning a shorter or predictable string when OpenSSL cannot give random
    // bytes.
    if (RAND_bytes(&byte, 1) != 1) throw std::runtime_error("no randomness");
    // 248 = 4 × 62: dropping the rest keeps every character equally likely.
    if (byte < 248) text += ALNUM[byte % ALNUM.size()];
  }
  return text;
}

void DemoState::keep_sessions_in(std::filesystem::path file) {
  std::ifstream in(file, std::ios::binary);
  // Parsing with exceptions off turns a missing or malformed file into a discarded value, which
  // fails the object check below, so only the file name is kept. Loaded sessions are added to any
  // already held.
  const auto saved = nlohmann::json::parse(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
                                           nullptr, false);
  std::lock_guard lock(mutex_);
  sessions_file_ = std::move(file);
  if (!saved.is_object() || !saved.contains("sessions") || !saved["sessions"].is_object()) return;
  for (const auto& [session, tokens] : saved["sessions"].items()) {
    if (!tokens.is_array()) continue;
    // operator[] creates the session even when its token list is empty.
    auto& kept = sessions_[session];
    for (const auto& token : tokens) {
      if (!token.is_string()) continue;
      kept.insert(token.get<std::string>());
      // A token listed under two sessions ends up pointing at the last one read.
      tokens_[token.get<std::string>()] = session;
    }
  }
}

void DemoState::save_sessions() const {
  // Without a file, sessions live only in memory.
  if (sessions_file_.empty()) return;
  nlohmann::json sessions = nlohmann::json::object();
  // Each std::set of tokens becomes a JSON array.
  for (const auto& [session, tokens] : sessions_) sessions[session] = tokens;
  // Written beside and renamed over, so a service stopped mid-write leaves the old file whole.
  auto temporary = sessions_file_;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"sessions", sessions}}.dump(1) << '\n';
    // On a failed write the old file stays and no rename happens.
    if (!out) return;
  }
  std::error_code ignored;
  std::filesystem::rename(temporary, sessions_file_, ignored);
}

std::string DemoState::open_ticket() {
  std::string ticket = random_alnum(32);
  std::lock_guard lock(mutex_);
  tickets_.insert(ticket);
  return ticket;
}

std::optional<std::string> DemoState::redeem_ticket(const std::string& ticket) {
  // The random id is drawn before taking the lock; it is discarded when the ticket is unknown.
  std::string session = random_alnum(32);
  std::lock_guard lock(mutex_);
  // Erasing the ticket makes it single-use: a second redeem of the same ticket finds nothing.
  if (tickets_.erase(ticket) == 0) return std::nullopt;
  sessions_[session];
  save_sessions();
  return session;
}

bool DemoState::session_valid(const std::string& session) const {
  std::lock_guard lock(mutex_);
  return sessions_.contains(session);
}

std::string DemoState::issue_token(const std::string& session) {
  std::string token = random_alnum(TOKEN_LEN);
  std::lock_guard lock(mutex_);
  // operator[] creates an unknown session, which is how DemoService::issue_token makes a session
  // for every token.
  sessions_[session].insert(token);
  tokens_[token] = session;
  save_sessions();
  return token;
}

void DemoState::end_session(const std::string& session) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(session);
  if (found == sessions_.end()) return;
  // Drops the reverse entries first, so token_valid fails for every token the session had.
  for (const auto& token : found->second) tokens_.erase(token);
  sessions_.erase(found);
  save_sessions();
}

bool DemoState::token_valid(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return tokens_.contains(token);
}

PulseItem DemoState::raise_order() {
  std::lock_guard lock(mutex_);
  // The first order gets seq 1, number 1001 and table 1 % 12 + 1 = 2; seq 11 gets table 12 and seq
  // 12 wraps to table 1.
  const std::uint64_t seq = orders_.size() + 1;
  const std::uint64_t number = FIRST_ORDER_NUMBER + seq;
  const std::uint64_t table = seq % TABLES + 1;
  orders_.push_back(PulseItem{seq, "নতুন অর্ডার #" + bangla_digits(number) + " — টেবিল " + bangla_digits(table),
                              "New order #" + std::to_string(number) + " — table " + std::to_string(table)});
  return orders_.back();
}

PulseItem DemoState::raise_order(std::string bn, std::string en) {
  std::lock_guard lock(mutex_);
  // Uses the same position rule as the other overload, so both share one numbering.
  orders_.push_back(PulseItem{orders_.size() + 1, std::move(bn), std::move(en)});
  return orders_.back();
}

PulseNews DemoState::news_since(PulseCursor since) const {
  std::lock_guard lock(mutex_);
  PulseNews news;
  // With 3 orders and since.o = 1, the items are seq 2 and 3 and next.o is 3.
  news.next.o = orders_.size();
  // A cursor from beyond the last order (the service started afresh) sees nothing old.
  if (since.o < orders_.size())
    news.items.assign(orders_.begin() + static_cast<std::ptrdiff_t>(since.o), orders_.end());
  return news;
}

std::vector<PulseItem> DemoState::recent_orders(std::size_t count) const {
  std::lock_guard lock(mutex_);
  const auto shown = static_cast<std::ptrdiff_t>(std::min(count, orders_.size()));
  // Newest first; a count of 0 or no orders gives an empty list.
  return {orders_.rbegin(), orders_.rbegin() + shown};
}

}  // namespace demo
