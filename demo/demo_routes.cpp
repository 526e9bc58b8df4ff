// The demo service's endpoints.
#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "demo_pages.hpp"
#include "demo_service.hpp"

namespace demo {
namespace {

// Name of the cookie that carries the window's session; session_of matches it exactly.
constexpr std::string_view SESSION_COOKIE = "bv_session";
constexpr std::size_t RECENT_ORDERS_SHOWN = 10;
constexpr const char* JSON_TYPE = "application/json";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";

// The running version: the demo offers no newer one.
constexpr const char* DEFAULT_UPDATE_MANIFEST =
    R"({"version":"0.8.0","notes":"The demo service offers no newer version.",)"
    R"("pub_date":"2025-01-01T00:00:00Z","platforms":{}})";

const nlohmann::ordered_json STATIONS_REPLY = {
    {"shop", 42},
    {"stations",
     nlohmann::ordered_json::array({
         {{"id", 1}, {"name", "Kitchen"}, {"kind", "kitchen"}, {"paper", 80}, {"copies", 1}},
         {{"id", 2}, {"name", "Bar"}, {"kind", "bar"}, {"paper", 58}, {"copies", 2}},
     })},
};

// A missing value, text with anything after the digits ("12x") or a number beyond 64 bits all give
// 0, the cursor from the start.
std::uint64_t cursor_value(const httplib::Request& req, const char* key) {
  const std::string text = req.get_param_value(key);
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

void send_html(httplib::Response& res, const std::string& html) { res.set_content(html, HTML_TYPE); }

void send_json(httplib::Response& res, const nlohmann::ordered_json& json) { res.set_content(json.dump(), JSON_TYPE); }

// Pages in the window are moved on by a page rather than a redirect, so that every step is a
// navigation the desktop program sees and judges.
void forward(httplib::Response& res, std::string_view title, const std::string& target) {
  // The reply is a page that moves on to `target`, not an HTTP redirect.
  send_html(res, forward_page(title, target));
}

// NoSite breaks out to the shared reply after the switch, which also answers any outcome not
// listed.
nlohmann::ordered_json login_answer(LoginOutcome outcome, const std::string& enter_url, const std::string& base_url) {
  switch (outcome) {
    case LoginOutcome::Accepted:
      return {{"ok", true}, {"enter_url", enter_url}};
    case LoginOutcome::WrongPassword:
      return {{"ok", false},
              {"code", "wrong"},
              {"msg_bn", "ই-মেইল বা পাসওয়ার্ড ঠিক নেই।"},
              {"msg_en", "The e-mail address or the password is wrong."}};
    case LoginOutcome::NoSite:
      break;
  }
  return {{"ok", false},
          {"code", "no_site"},
          {"msg_bn", "এই ই-মেইলে কোনো রেস্টুরেন্টের সাইট নেই।"},
          {"msg_en", "No restaurant site uses this e-mail address."},
          {"url", base_url + "/get-started"}};
}

}  // namespace

// Splits the Cookie header on ';' and strips leading spaces: "a=1; bv_session=xyz" yields "a=1"
// then "bv_session=xyz". The first bv_session value that state_ accepts is returned; one it
// rejects does not end the scan, so a later duplicate is still tried.
std::optional<std::string> DemoService::session_of(const httplib::Request& req) const {
  const std::string cookies = req.get_header_value("Cookie");
  std::string_view rest = cookies;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(';'), rest.size());
    std::string_view pair = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    while (pair.starts_with(' ')) pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == SESSION_COOKIE) {
      std::string session(pair.substr(eq + 1));
      if (state_.session_valid(session)) return session;
    }
  }
  return std::nullopt;
}

// Only "Bearer " with that case and one space passes. On failure this writes the whole 401 reply
// itself, so handlers just return.
bool DemoService::authorised(const httplib::Request& req, httplib::Response& res) const {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view prefix = "Bearer ";
  if (header.starts_with(prefix) && state_.token_valid(header.substr(prefix.size()))) return true;
  res.status = 401;
  res.set_header("WWW-Authenticate", "Bearer");
  send_json(res, {{"error", "unauthorized"}});
  return false;
}

void DemoService::install_desktop_routes() {
  server_->Post("/desktop/api/login", [this](const httplib::Request& req, httplib::Response& res) {
    // Parsing without exceptions yields a discarded value for bad JSON, which is not an object, so
    // it gets the same 400 reply as a missing or non-string field.
    const auto body = nlohmann::ordered_json::parse(req.body, nullptr, false);
    if (!body.is_object() || !body.value("email", nlohmann::ordered_json()).is_string() ||
        !body.value("password", nlohmann::ordered_json()).is_string()) {
      res.status = 400;
      send_json(res, {{"ok", false}, {"code", "bad_request"}});
      return;
    }
    const auto outcome = check_login(body["email"].get<std::string>(), body["password"].get<std::string>());
    // A ticket is opened only for an accepted sign-in and travels in the enter URL as `k`; other
    // outcomes send an empty URL.
    const std::string enter_url =
        outcome == LoginOutcome::Accepted ? base_url() + "/desktop/enter?k=" + state_.open_ticket() : "";
    send_json(res, login_answer(outcome, enter_url, base_url()));
  });

  // The ticket of an accepted sign-in becomes the window's session (a cookie) and a bearer
  // token, which the link page hands to the desktop program.
  server_->Get("/desktop/enter", [this](const httplib::Request& req, httplib::Response& res) {
    // A ticket that state_ will not redeem forwards to the sign-in-needed page with no cookie set.
    const auto session = state_.redeem_ticket(req.get_param_value("k"));
    if (!session) return forward(res, "Sign in needed", "/desktop/login-needed");
    res.set_header("Set-Cookie",
                   std::string(SESSION_COOKIE) + "=" + *session + "; Path=/; Secure; HttpOnly; SameSite=Lax");
    // The token is bound to the new session and reaches the desktop program in the linked page's
    // URL.
    forward(res, "Signing in", "/desktop/linked?t=" + state_.issue_token(*session));
  });

  server_->Get("/desktop/linked", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, linked_page());
  });

  // A window that still holds its session is linked again with a fresh token.
  server_->Get("/desktop/resume", [this](const httplib::Request& req, httplib::Response& res) {
    auto session = session_of(req);
    bool sign_in = false;
    // The flag is read and cleared together under mutex_, so it signs in only one resume without a
    // session; a resume that has a session leaves it set.
    if (!session) {
      std::lock_guard lock(mutex_);
      sign_in = std::exchange(sign_in_on_resume_, false);
    }
    if (sign_in) {
      // Opening and redeeming a ticket at once makes a session without any password check.
      session = state_.redeem_ticket(state_.open_ticket());
      res.set_header("Set-Cookie",
                     std::string(SESSION_COOKIE) + "=" + *session + "; Path=/; Secure; HttpOnly; SameSite=Lax");
    }
    if (!session) return forward(res, "Sign in needed", "/desktop/login-needed");
    forward(res, "Welcome back", "/desktop/linked?t=" + state_.issue_token(*session));
  });

  server_->Get("/desktop/login-needed", [](const httplib::Request&, httplib::Response& res) {
    send_html(res, login_needed_page());
  });

  server_->Get("/desktop/api/pulse", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    // The client sends back the three cursors from the last reply; with none given all three are 0
    // and it gets everything.
    const auto news = state_.news_since({cursor_value(req, "o"), cursor_value(req, "r"), cursor_value(req, "c")});
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : news.items) items.push_back({{"bn", item.bn}, {"en", item.en}});
    send_json(res, {{"items", items}, {"o", news.next.o}, {"r", news.next.r}, {"c", news.next.c}});
  });

  server_->Get("/desktop/api/stations", [this](const httplib::Request& req, httplib::Response& res) {
    if (!authorised(req, res)) return;
    send_json(res, STATIONS_REPLY);
  });
}

void DemoService::install_admin_routes() {
  server_->Get("/admin", [this](const httplib::Request& req, httplib::Response& res) {
    // The landing path is taken and cleared under mutex_, so only the next signed-in visit is
    // forwarded there; later visits show the orders.
    if (!session_of(req)) return forward(res, "Sign in", "/login");
    std::optional<std::string> landing;
    {
      std::lock_guard lock(mutex_);
      landing = std::exchange(admin_landing_, std::nullopt);
    }
    if (landing) return forward(res, "Admin", *landing);
    send_html(res, admin_page(state_.recent_orders(RECENT_ORDERS_SHOWN)));
  });

  server_->Post("/admin/orders/new", [this](const httplib::Request& req, httplib::Response& res) {
    if (!session_of(req)) return forward(res, "Sign in", "/login");
    state_.raise_order();
    // 303 makes the browser follow with a GET, so reloading the admin page does not raise another
    // order.
    res.set_redirect("/admin", 303);
  });

  // The pattern allows one to nine digits; a `print` parameter with any value, even empty, asks
  // for printing at load.
  server_->Get(R"(/admin/bill/(\d{1,9}))", [this](const httplib::Request& req, httplib::Response& res) {
    if (!session_of(req)) return forward(res, "Sign in", "/login");
    send_html(res, bill_page(req.matches[1].str(), req.has_param("print")));
  });

  server_->Get("/admin/logout", [this](const httplib::Request& req, httplib::Response& res) {
    if (const auto session = session_of(req)) state_.end_session(*session);
    // The cookie is cleared with Max-Age=0 even when the request held no valid session.
    res.set_header("Set-Cookie", std::string(SESSION_COOKIE) + "=; Path=/; Max-Age=0; Secure; HttpOnly");
    forward(res, "Signed out", "/desktop/login-needed");
  });

  server_->Get("/dashboard", [this](const httplib::Request& req, httplib::Response& res) {
    if (!session_of(req)) return forward(res, "Sign in", "/login");
    // Zero cursors ask for all news, and its count is shown.
    send_html(res, dashboard_page(state_.news_since({}).items.size()));
  });

  // The public site: pages the desktop program opens in the default browser.
  const std::pair<const char*, const char*> public_pages[] = {
      {"/", "Belvora demo service"},
      {"/login", "Sign in"},
      {"/get-started", "Get started"},
      {"/contact", "Contact"},
      {"/password/reset", "Reset your password"},
      {"/forgot-password", "Forgot your password"},
  };
  for (const auto& [path, title] : public_pages) {
    // Each handler keeps its own copy of the title as a string.
    server_->Get(path, [title = std::string(title)](const httplib::Request&, httplib::Response& res) {
      send_html(res, plain_page(title, "This page belongs to the Belvora demo service."));
    });
  }
}

void DemoService::install_download_routes() {
  server_->Get("/downloads/desktop/update.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // update_manifest_ is read under mutex_; while empty, the fixed reply naming the running
    // version is sent.
    res.set_content(update_manifest_.empty() ? DEFAULT_UPDATE_MANIFEST : update_manifest_, JSON_TYPE);
  });

  server_->Get(R"(/downloads/desktop/([A-Za-z0-9._-]+))", [this](const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const std::string> bytes;
    bool chunked = false;
    {
      std::lock_guard lock(mutex_);
      const auto found = downloads_.find(req.matches[1].str());
      if (found == downloads_.end()) {
        res.status = 404;
        return;
      }
      // The file is copied while the lock is held; the shared_ptr keeps the copy alive for every
      // later call of the chunk provider after the lock is gone.
      bytes = std::make_shared<const std::string>(found->second);
      chunked = misbehaviour_.chunked_downloads;
    }
    if (!chunked) return res.set_content(*bytes, "application/octet-stream");
    // The provider is called with a growing offset and writes at most 64 KiB each time: a 150 KiB
    // file goes out as 64, 64 and 22 KiB, then an offset at the end ends the reply.
    res.set_chunked_content_provider("application/octet-stream",
                                     [bytes](std::size_t offset, httplib::DataSink& sink) {
                                       constexpr std::size_t CHUNK = 64 * 1024;
                                       if (offset >= bytes->size()) {
                                         sink.done();
                                         return true;
                                       }
                                       const std::size_t length = std::min(CHUNK, bytes->size() - offset);
                                       return sink.write(bytes->data() + offset, length);
                                     });
  });
}

}  // namespace demo
