/*
 * Builds the demo service's HTML pages as strings. Every page passes through page(), which adds
 * the doctype, the escaped title, the shared stylesheet, any head markup and the body. Head markup
 * and body are inserted as given, so each public function escapes every caller-supplied text with
 * html_escape before it reaches them, while fixed markup such as the admin links goes in as is.
 */
#include "demo_pages.hpp"

namespace demo {
namespace {

constexpr std::string_view STYLE =
    "body{font-family:'Noto Sans','Noto Sans Bengali',sans-serif;margin:2rem;color:#222}"
    "nav a{margin-right:1rem}button{font-size:1rem;padding:.4rem 1rem}"
    ".bill{width:72mm;font-family:monospace}.bill td{padding:0 .3rem}";

std::string page(std::string_view title, std::string_view head_extra, std::string_view body) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<title>" + html_escape(title) + "</title><style>" + std::string(STYLE) + "</style>";
  html += head_extra;
  html += "</head><body>\n";
  html += body;
  html += "\n</body></html>\n";
  return html;
}

const std::string ADMIN_NAV =
    "<nav><a href=\"/admin\">Orders</a><a href=\"/dashboard\">Dashboard</a>"
    "<a href=\"/admin/bill/1\">Bill 1</a><a href=\"/admin/logout\">Log out</a></nav>";

}  // namespace

// Replaces the five characters that are special in HTML text and attributes, one byte at a time:
// "a<b" becomes "a&lt;b". Bytes of UTF-8 letters are all above 0x7F and pass unchanged.
std::string html_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string forward_page(std::string_view title, std::string_view target) {
  // The escaped target is used in both the refresh and the link; the script reads it back through
  // getAttribute, which yields the decoded URL, so the target enters no script text.
  const std::string escaped = html_escape(target);
  // The meta refresh covers a page whose script does not run; the script avoids a history entry.
  const std::string head = "<meta http-equiv=\"refresh\" content=\"0;url=" + escaped + "\">";
  const std::string body = "<p>" + html_escape(title) + "… <a href=\"" + escaped + "\">continue</a></p>" +
                           "<script>location.replace(document.querySelector('a').getAttribute('href'));</script>";
  return page(title, head, body);
}

std::string plain_page(std::string_view title, std::string_view message) {
  return page(title, "", "<h1>" + html_escape(title) + "</h1><p>" + html_escape(message) + "</p>");
}

std::string linked_page() {
  return plain_page("Linked", "This window is now linked to Belvora Desktop.");
}

std::string login_needed_page() {
  return plain_page("Sign in needed", "Please sign in again from Belvora Desktop.");
}

std::string admin_page(const std::vector<PulseItem>& recent_orders) {
  std::string body = "<h1>Belvora demo restaurant</h1>" + ADMIN_NAV;
  body += "<form method=\"post\" action=\"/admin/orders/new\"><button id=\"new-order\" type=\"submit\">"
          "Raise a new order</button></form>";
  body += "<h2>Recent orders</h2><ul id=\"orders\">";
  // An empty list still gets one item, so the list is never empty in the page.
  if (recent_orders.empty()) body += "<li>No orders yet.</li>";
  for (const auto& order : recent_orders)
    body += "<li>" + html_escape(order.en) + " / " + html_escape(order.bn) + "</li>";
  body += "</ul>";
  return page("Admin — Belvora demo", "", body);
}

std::string dashboard_page(std::size_t order_count) {
  return page("Dashboard — Belvora demo", "",
              "<h1>Dashboard</h1>" + ADMIN_NAV + "<p>Orders today: " + std::to_string(order_count) + "</p>");
}

// The escaped number goes into the body, while page() does its own escaping of the title, so the
// raw number is passed there to avoid escaping it twice.
std::string bill_page(std::string_view bill_number, bool print_at_load) {
  const std::string number = html_escape(bill_number);
  std::string body = ADMIN_NAV + "<div class=\"bill\"><h2>Belvora demo restaurant</h2>";
  body += "<p>Bill #" + number + " — table 4</p><table>";
  body += "<tr><td>Chicken biryani</td><td>2</td><td>640.00</td></tr>";
  body += "<tr><td>Borhani</td><td>2</td><td>120.00</td></tr>";
  body += "<tr><td><b>Total</b></td><td></td><td><b>760.00</b></td></tr></table>";
  body += "<p>ধন্যবাদ! Thank you!</p></div>";
  body += "<button id=\"print\" onclick=\"window.print()\">Print</button>";
  // The print call waits for the load event, so the page has drawn before printing is asked for.
  if (print_at_load) body += "<script>addEventListener('load', function () { window.print(); });</script>";
  return page("Bill " + std::string(bill_number) + " — Belvora demo",
              "<meta name=\"bv-print\" content=\"receipt\">", body);
}

}  // namespace demo
