#pragma once
// The demo service's HTML pages: small, plain, and enough for the desktop program to walk
// through sign-in, the admin pages, a bill and logout.
#include <string>
#include <string_view>
#include <vector>

#include "demo_state.hpp"

namespace demo {

std::string html_escape(std::string_view text);

// A page that sends the window on to `target` (a same-origin path) as soon as it loads.
std::string forward_page(std::string_view title, std::string_view target);

std::string plain_page(std::string_view title, std::string_view message);
std::string linked_page();
std::string login_needed_page();
std::string admin_page(const std::vector<PulseItem>& recent_orders);
std::string dashboard_page(std::size_t order_count);
// A bill that the desktop program prints as a receipt (the bv-print meta).
// With `print_at_load` the page asks to be printed as soon as it has loaded.
std::string bill_page(std::string_view bill_number, bool print_at_load = false);

}  // namespace demo
