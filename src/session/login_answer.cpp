#include "session/login_answer.hpp"

#include "platform/json_text.hpp"
#include "platform/url.hpp"
#include "service/service_host.hpp"

namespace {

struct AnswerTexts {
  std::string_view msg_bn;
  std::string_view msg_en;
};
constexpr AnswerTexts REFUSED_TEXTS{"লগইন করা যায়নি, আবার চেষ্টা করুন।", "Could not log in, please try again."};
constexpr AnswerTexts OFFLINE_TEXTS{"ইন্টারনেট সংযোগ পাওয়া যাচ্ছে না। সংযোগ দেখে আবার চেষ্টা করুন।",
                                    "Cannot reach Belvora. Check your internet connection and try again."};

// The code point that starts at `text[i]` and its length in bytes; nullopt for bytes that do
// not begin a well-formed UTF-8 sequence.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
std::optional<CodePoint> decode_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) return std::nullopt;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i + k) & 0x3F);
  }
  constexpr char32_t SHORTEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < SHORTEST[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return CodePoint{value, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

const nlohmann::json* text_field(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  return it != reply.end() && it->is_string() ? &*it : nullptr;
}

std::string non_empty_or(const nlohmann::json& reply, const char* key, std::string_view fallback) {
  const auto* value = text_field(reply, key);
  return value && !value->get_ref<const std::string&>().empty() ? value->get<std::string>() : std::string(fallback);
}

nlohmann::ordered_json make_answer(bool ok, std::string code, std::string msg_bn, std::string msg_en,
                                   nlohmann::ordered_json url) {
  nlohmann::ordered_json answer;
  answer["ok"] = ok;
  answer["code"] = std::move(code);
  answer["msg_bn"] = std::move(msg_bn);
  answer["msg_en"] = std::move(msg_en);
  answer["url"] = std::move(url);
  return answer;
}

// The link of a refusal is passed on as the service wrote it, but only to the service's pages.
nlohmann::ordered_json refusal_link(const nlohmann::json& reply, std::string_view service_host) {
  const auto* value = text_field(reply, "url");
  if (!value) return nullptr;
  auto parsed = platform::parse_url(value->get_ref<const std::string&>());
  if (!parsed || parsed->scheme != "https" || !parsed->host || !is_service_host(*parsed->host, service_host))
    return nullptr;
  return value->get<std::string>();
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto cp = decode_at(text, begin);
    if (!cp || !is_white_space(cp->value)) break;
    begin += cp->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    auto cp = decode_at(text, start);
    if (!cp || start + cp->length != end || !is_white_space(cp->value)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string login_request_body(std::string_view email, std::string_view password) {
  nlohmann::ordered_json body;
  body["email"] = trim_white_space(email);
  body["password"] = std::string(password);
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<LoginStep> read_login_reply(std::string_view body, std::string_view service_host) {
  auto reply = platform::read_json(body);
  if (!reply.is_object()) reply = nlohmann::json::object();

  // Only the JSON value true accepts; "true" or 1 are refusals.
  auto ok = reply.find("ok");
  if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
    const auto* enter = text_field(reply, "enter_url");
    auto url = platform::parse_url(enter ? enter->get_ref<const std::string&>() : "");
    if (!url || url->scheme != "https" || url->host != service_host || url->path != ENTER_PATH)
      return fail("unexpected answer");
    return LoginStep{url->text(), make_answer(true, "ok", "", "", nullptr)};
  }

  return LoginStep{std::nullopt, make_answer(false, non_empty_or(reply, "code", "error"),
                                             non_empty_or(reply, "msg_bn", REFUSED_TEXTS.msg_bn),
                                             non_empty_or(reply, "msg_en", REFUSED_TEXTS.msg_en),
                                             refusal_link(reply, service_host))};
}

nlohmann::ordered_json offline_login_answer() {
  return make_answer(false, "offline", std::string(OFFLINE_TEXTS.msg_bn), std::string(OFFLINE_TEXTS.msg_en), nullptr);
}
