#pragma once
// The rules of the `login` command without its I/O: the sign-in request's body, and what the
// service's reply means for the page and the main window.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

inline constexpr std::string_view LOGIN_API_PATH = "/desktop/api/login";
inline constexpr std::string_view ENTER_PATH = "/desktop/enter";

// `text` without the characters of Unicode's White_Space property at either end. Text that is
// not valid UTF-8 is trimmed up to the first byte that does not begin a white-space character.
std::string trim_white_space(std::string_view text);

// Compact JSON {"email":…,"password":…}: the e-mail address trimmed, the password as it is.
std::string login_request_body(std::string_view email, std::string_view password);

// What the login task does with a reply that arrived.
struct LoginStep {
  // Present for an accepted sign-in: navigate the main window here (the normalised entry URL),
  // then answer. A navigation refused by the toolkit fails the command with its error instead.
  std::optional<std::string> navigate_to;
  // The LoginAnswer for the page: keys ok, code, msg_bn, msg_en, url, in this order.
  nlohmann::ordered_json answer;
};

// Reads the reply body, whatever the HTTP status was (the service answers refusals with error
// statuses and may accept with any status). A body that is not a JSON object counts as a
// refusal without details. Fails with "unexpected answer" when the service accepted but its
// `enter_url` is not https on exactly `service_host` with the path ENTER_PATH.
Result<LoginStep> read_login_reply(std::string_view body, std::string_view service_host);

// The answer when no reply arrived at all (no network, TLS, time limit).
nlohmann::ordered_json offline_login_answer();
