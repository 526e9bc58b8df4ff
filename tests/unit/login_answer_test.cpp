/*
 * Checks the login pieces: trim_white_space on the address, the JSON body built by
 * login_request_body, and read_login_reply. read_login_reply turns a service reply into an answer
 * object plus an optional navigate_to, or an error. The answers checked here dump the five keys
 * ok, code, msg_bn, msg_en and url in that order, and refusals fall back to default texts where
 * the reply gives none usable.
 */
#include <gtest/gtest.h>

#include "session/login_answer.hpp"

namespace {

// The host that entry addresses and refusal links are checked against.
constexpr std::string_view SERVICE = "service.example";
// The entry address goes to navigate_to, never into the answer, so its url stays null.
constexpr const char* ACCEPTED = R"({"ok":true,"code":"ok","msg_bn":"","msg_en":"","url":null})";
constexpr const char* DEFAULT_REFUSAL =
    R"({"ok":false,"code":"error","msg_bn":"লগইন করা যায়নি, আবার চেষ্টা করুন।","msg_en":"Could not log in, please try again.","url":null})";

}  // namespace

// Unicode white space decoded from UTF-8 is stripped at both ends, and inner spaces stay. Format
// characters such as U+200B, U+180E and U+FEFF are kept, and malformed bytes such as an overlong
// form or a cut-off sequence are left as they are.
TEST(LoginAnswer, TrimsUnicodeWhiteSpaceFromTheAddressOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {" owner@shop.example\n", "owner@shop.example"},
      {"\t\v\f\r owner@shop.example", "owner@shop.example"},
      {"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000a b\u3000", "a b"},
      {"\u200Ba\u200B", "\u200Ba\u200B"},  // zero width space is not white space
      {"\u180Ea", "\u180Ea"},              // nor the Mongolian vowel separator
      {"\uFEFFa", "\uFEFFa"},
      {"   ", ""},
      {"", ""},
      {"\xC0\xA0" "a", "\xC0\xA0" "a"},    // an overlong blank is no blank
      {"a\xE3\x80", "a\xE3\x80"},          // a cut-off sequence at the end stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(LoginAnswer, RequestBodyIsCompactWithThePasswordUntouched) {
  EXPECT_EQ(login_request_body(" owner@shop.example\n", " pass word "),
            R"({"email":"owner@shop.example","password":" pass word "})");
  EXPECT_EQ(login_request_body("a@b.c", "q\"\\\n\x01ক"), "{\"email\":\"a@b.c\",\"password\":\"q\\\"\\\\\\n\\u0001ক\"}");
}

// The address must use https, with the host equal to SERVICE in any case and the path exactly
// "/desktop/enter". The scheme and host are lowercased and ":443" dropped, while another port, the
// query and the fragment are kept.
TEST(LoginAnswer, AcceptedSignInNavigatesToTheEntryPage) {
  struct Case {
    const char* body;
    const char* navigate_to;
  } cases[] = {
      {R"({"ok":true,"enter_url":"https://service.example/desktop/enter?n=1&s=2"})",
       "https://service.example/desktop/enter?n=1&s=2"},
      {R"({"ok":true,"enter_url":"https://service.example/desktop/enter","code":"ignored"})",
       "https://service.example/desktop/enter"},
      {R"({"ok":true,"enter_url":"HTTPS://Service.Example:443/desktop/enter#x"})",
       "https://service.example/desktop/enter#x"},
      {R"({"ok":true,"enter_url":"https://service.example:8443/desktop/enter"})",
       "https://service.example:8443/desktop/enter"},
  };
  for (const auto& c : cases) {
    auto step = read_login_reply(c.body, SERVICE);
    ASSERT_TRUE(step) << c.body;
    EXPECT_EQ(step->navigate_to, c.navigate_to);
    EXPECT_EQ(step->answer.dump(), ACCEPTED);
  }
}

// With ok true, any missing, non-string or other entry address is an error rather than a refusal.
// That covers a subdomain, plain http, an extra slash, a change of case in the path, and a host
// hidden behind a user part.
TEST(LoginAnswer, AcceptedWithAnyOtherEntryUrlIsAnUnexpectedAnswer) {
  for (auto body : {
           R"({"ok":true})",
           R"({"ok":true,"enter_url":5})",
           R"({"ok":true,"enter_url":""})",
           R"({"ok":true,"enter_url":"/desktop/enter"})",
           R"({"ok":true,"enter_url":"https://shop.service.example/desktop/enter"})",
           R"({"ok":true,"enter_url":"http://service.example/desktop/enter"})",
           R"({"ok":true,"enter_url":"https://service.example/desktop/enter/"})",
           R"({"ok":true,"enter_url":"https://service.example/desktop/Enter"})",
           R"({"ok":true,"enter_url":"https://service.example.evil.example/desktop/enter"})",
           R"({"ok":true,"enter_url":"https://service.example@evil.example/desktop/enter"})",
       }) {
    auto step = read_login_reply(body, SERVICE);
    ASSERT_FALSE(step) << body;
    EXPECT_EQ(step.error(), "unexpected answer");
  }
}

// Only a fully parsed object whose "ok" is the JSON value true counts as accepted. Broken JSON,
// trailing text, or a string or number in "ok" gives the default refusal, and so does ok false
// even with a valid entry address.
TEST(LoginAnswer, AnythingButTheValueTrueIsARefusal) {
  for (auto body : {"<html><body>Bad gateway</body></html>", "", "null", "[true]", R"({"ok":"true"})",
                    R"({"ok":1})", R"({"ok":false,"enter_url":"https://service.example/desktop/enter"})",
                    R"({"ok":true,)", R"({"code":"wrong"} trailing)"}) {
    auto step = read_login_reply(body, SERVICE);
    ASSERT_TRUE(step) << body;
    EXPECT_FALSE(step->navigate_to);
    EXPECT_EQ(step->answer.dump(), DEFAULT_REFUSAL) << body;
  }
}

// A text that is missing, empty or not a string is replaced by its default, and an empty code
// becomes "error". A reply without "ok" is a refusal, and its https link on the service is kept.
TEST(LoginAnswer, RefusalCarriesTheServiceTextsWhenTheyAreNonEmptyTexts) {
  auto step = read_login_reply(R"({"ok":false,"code":"","msg_bn":5,"msg_en":"Wrong password."})", SERVICE);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->answer.dump(),
            R"({"ok":false,"code":"error","msg_bn":"লগইন করা যায়নি, আবার চেষ্টা করুন।","msg_en":"Wrong password.","url":null})");

  step = read_login_reply(R"({"url":"https://service.example/start","msg_en":"","msg_bn":"সাইট নেই","code":"no_site"})", SERVICE);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->answer.dump(),
            R"({"ok":false,"code":"no_site","msg_bn":"সাইট নেই","msg_en":"Could not log in, please try again.","url":"https://service.example/start"})");
}

// The link must use https with a host equal to SERVICE or ending in "." plus SERVICE, in any case,
// and it is kept exactly as written. Anything else, including a non-string, becomes null.
TEST(LoginAnswer, RefusalLinkOnlyToTheServicesHttpsPagesAsWritten) {
  struct Case {
    const char* url_json;
    nlohmann::ordered_json expected;
  } cases[] = {
      {R"("https://Help.Service.example/a b")", "https://Help.Service.example/a b"},
      {R"("https://service.example")", "https://service.example"},
      {R"("http://service.example/start")", nullptr},
      {R"("https://evil.example/start")", nullptr},
      {R"("https://service.example.evil.example/")", nullptr},
      {R"("https://service.example@evil.example/")", nullptr},
      {R"("/start")", nullptr},
      {R"x("javascript:alert(1)")x", nullptr},
      {R"(["https://service.example/"])", nullptr},
      {"null", nullptr},
  };
  for (const auto& c : cases) {
    auto body = std::string(R"({"ok":false,"code":"wrong","url":)") + c.url_json + "}";
    auto step = read_login_reply(body, SERVICE);
    ASSERT_TRUE(step) << body;
    EXPECT_EQ(step->answer["url"], c.expected) << body;
  }
}

TEST(LoginAnswer, OfflineAnswer) {
  EXPECT_EQ(offline_login_answer().dump(),
            R"({"ok":false,"code":"offline","msg_bn":"ইন্টারনেট সংযোগ পাওয়া যাচ্ছে না। সংযোগ দেখে আবার চেষ্টা করুন।","msg_en":"Cannot reach Belvora. Check your internet connection and try again.","url":null})");
}

// A NUL after valid JSON counts as trailing text, so the reply is not cut there and becomes the
// default refusal.
TEST(LoginAnswer, ANulByteIsTrailingTextLikeAnyOther) {
  const std::string accepted = R"({"ok":true,"enter_url":"https://service.example/desktop/enter"})";
  ASSERT_TRUE(read_login_reply(accepted, SERVICE)->navigate_to);
  for (const auto& tail : {std::string("\0", 1), std::string("\0 x", 3), std::string(" \0", 2)}) {
    auto step = read_login_reply(accepted + tail, SERVICE);
    ASSERT_TRUE(step);
    EXPECT_FALSE(step->navigate_to);
    EXPECT_EQ(step->answer.dump(), DEFAULT_REFUSAL);
  }
}
