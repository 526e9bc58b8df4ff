// What the command bridge makes of a message, decided without a display.
#include "platform/gtk/bridge_message.hpp"

#include <gtest/gtest.h>

#include "platform/json_text.hpp"
#include "printing/ticket_rules.hpp"

namespace {

using platform::gtk::BridgeCommand;
using platform::gtk::BridgeRefusal;
using platform::gtk::BridgeVersionQuery;
using platform::gtk::judge_bridge_message;

constexpr const char* KEY = "00112233445566778899aabbccddeeff";
constexpr const char* LOCAL = "belvora://localhost/index.html";

std::string refusal(const platform::gtk::BridgeVerdict& verdict) {
  auto* r = std::get_if<BridgeRefusal>(&verdict);
  return r ? r->error : "(not refused)";
}

TEST(BridgeMessage, OnlyPagesOfTheAppSchemeMayCall) {
  const std::string message = std::string(R"({"key":")") + KEY + R"(","cmd":"login","args":{}})";
  struct Case {
    const char* uri;
    bool admitted;
  };
  const Case cases[] = {
      {"belvora://localhost/index.html", true},
      {"BELVORA://localhost/", true},
      {"https://service.example/desktop/home", false},
      {"http://127.0.0.1:8080/", false},
      {"belvora-x://localhost/", false},
      {"xbelvora://localhost/", false},
      {"file:///belvora://localhost/", false},
      {"about:blank", false},
      {"", false},  // nothing committed yet, or the window is gone
  };
  for (const auto& c : cases) {
    auto verdict = judge_bridge_message(c.uri, message, KEY);
    if (c.admitted) {
      EXPECT_TRUE(std::holds_alternative<BridgeCommand>(verdict)) << c.uri;
    } else {
      EXPECT_EQ(refusal(verdict), "command login not allowed") << c.uri;
    }
  }
}

TEST(BridgeMessage, RefusalsOfBadMessagesFromLocalPages) {
  const std::string key = KEY;
  struct Case {
    std::string message;
    const char* error;
  };
  const Case cases[] = {
      {"{not json", "malformed command message"},
      {"[1,2]", "malformed command message"},
      {"", "malformed command message"},
      {R"({"cmd":"login","args":{}})", "command login not allowed: the call did not come through the page API"},
      {R"({"key":"wrong","cmd":"login"})", "command login not allowed: the call did not come through the page API"},
      {R"({"key":")" + key + R"(x","cmd":"login"})", "command login not allowed: the call did not come through the page API"},
      {R"({"key":42,"cmd":"login"})", "command login not allowed: the call did not come through the page API"},
      {R"({"key":")" + key + R"("})", "malformed command message: no command name"},
      {R"({"key":")" + key + R"(","cmd":7})", "malformed command message: no command name"},
      {R"({"key":")" + key + R"(","cmd":"login","args":[]})", "invalid arguments for command login: not an object"},
      {R"({"key":")" + key + R"(","cmd":"login","args":"x"})", "invalid arguments for command login: not an object"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(judge_bridge_message(LOCAL, c.message, KEY)), c.error) << c.message;
}

TEST(BridgeMessage, AnEmptyKeyNeverMatches) {
  EXPECT_EQ(refusal(judge_bridge_message(LOCAL, R"({"key":"","cmd":"login"})", "")),
            "command login not allowed: the call did not come through the page API");
}

TEST(BridgeMessage, AdmittedCommandsCarryNameAndArguments) {
  const std::string key = KEY;
  auto verdict = judge_bridge_message(LOCAL, R"({"key":")" + key + R"(","cmd":"set_lang","args":{"lang":"en"}})", KEY);
  auto* command = std::get_if<BridgeCommand>(&verdict);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->name, "set_lang");
  EXPECT_EQ(command->args, nlohmann::json({{"lang", "en"}}));

  verdict = judge_bridge_message(LOCAL, R"({"key":")" + key + R"(","cmd":"start"})", KEY);
  ASSERT_TRUE(std::holds_alternative<BridgeCommand>(verdict));
  EXPECT_EQ(std::get<BridgeCommand>(verdict).args, nlohmann::json::object());

  verdict = judge_bridge_message(LOCAL, R"({"key":")" + key + R"(","cmd":"__app_version","args":{}})", KEY);
  EXPECT_TRUE(std::holds_alternative<BridgeVersionQuery>(verdict));
}

TEST(BridgeMessage, DeepArgumentsAreRefusedWithoutACrash) {
  const std::string head = std::string(R"({"key":")") + KEY + R"(","cmd":"login","args":{"a":)";
  struct Case {
    std::size_t depth;
    bool admitted;
  };
  // The message and its arguments are two levels; a command's own values nest far less.
  for (auto [depth, admitted] : {Case{platform::JSON_MAX_DEPTH - 2, true}, Case{platform::JSON_MAX_DEPTH - 1, false},
                                 Case{200000, false}}) {
    const std::string message = head + std::string(depth, '[') + std::string(depth, ']') + "}}";
    auto verdict = judge_bridge_message(LOCAL, message, KEY);
    if (admitted) {
      EXPECT_TRUE(std::holds_alternative<BridgeCommand>(verdict)) << depth;
    } else {
      EXPECT_EQ(refusal(verdict), "invalid arguments for command login: nested too deeply") << depth;
    }
  }
}

TEST(BridgeMessage, ANulByteIsTrailingTextLikeAnyOther) {
  const std::string message = std::string(R"({"key":")") + KEY + R"(","cmd":"start"})";
  ASSERT_TRUE(std::holds_alternative<BridgeCommand>(judge_bridge_message(LOCAL, message, KEY)));
  for (const auto& tail : {std::string("\0", 1), std::string("\0 x", 3), std::string(" \0{}", 4)})
    EXPECT_EQ(refusal(judge_bridge_message(LOCAL, message + tail, KEY)), "malformed command message");
}

// A ticket picture as the page layer posts it: JSON.stringify of the message, no blanks.
std::string picture_message(std::string_view escaped_nonce, std::size_t bytes, std::string_view each) {
  std::string message = std::string(R"({"key":")") + KEY + R"(","cmd":"ticket_raster","args":{"nonce":")";
  message += escaped_nonce;
  message += R"(","data":[)";
  message.reserve(message.size() + bytes * (each.size() + 1) + 3);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (i > 0) message += ',';
    message += each;
  }
  message += "]}}";
  return message;
}

TEST(BridgeMessage, AMessageIsRefusedByItsLengthBeforeItIsRead) {
  const std::size_t max = platform::gtk::BridgeLimits{}.message_bytes;
  const std::string small = picture_message("kot-0-1", 1, "255");
  struct Case {
    const char* what;
    std::string message;
    bool admitted;
  };
  // Blanks after the value are JSON like any other, so each message is exactly its length.
  const Case cases[] = {
      {"just under", small + std::string(max - 1 - small.size(), ' '), true},
      {"at", small + std::string(max - small.size(), ' '), true},
      {"over", small + std::string(max + 1 - small.size(), ' '), false},
      // Read, this would be refused for its nesting; the length refuses it first.
      {"over, not even JSON", std::string(max + 1, '['), false},
  };
  for (const auto& c : cases) {
    auto verdict = judge_bridge_message(LOCAL, c.message, KEY);
    if (c.admitted) {
      EXPECT_TRUE(std::holds_alternative<BridgeCommand>(verdict)) << c.what << ": " << refusal(verdict);
    } else {
      EXPECT_EQ(refusal(verdict), "command message too long") << c.what;
    }
  }
}

TEST(BridgeMessage, AMessageWithALongerArrayIsRefusedBeforeItIsRead) {
  const platform::gtk::BridgeLimits four{.array_elements = 4};
  const std::string key = KEY;
  auto args = [&key](const std::string& json_args) {
    return R"({"key":")" + key + R"(","cmd":"ticket_raster","args":)" + json_args + "}";
  };
  struct Case {
    std::string message;
    bool admitted;
  };
  const Case cases[] = {
      {picture_message("n", 3, "0"), true},
      {picture_message("n", 4, "0"), true},
      {picture_message("n", 5, "0"), false},
      // Each array counts on its own; commas in texts and members of objects are no elements.
      {args(R"({"data":[[1,2,3,4],[1,2,3,4],[1,2,3,4]]})"), true},
      {args(R"({"data":[[1,2,3,4],[1,2,3,4,5]]})"), false},
      {args(R"({"nonce":"a,b,c,d,e,f","data":[1]})"), true},
      {args(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"data":[{"x":[1,2]},"y"]})"), true},
      {args(R"({"data":[{"x":[1,2,3,4,5]}]})"), false},
  };
  for (const auto& c : cases) {
    auto verdict = judge_bridge_message(LOCAL, c.message, KEY, four);
    if (c.admitted) {
      EXPECT_TRUE(std::holds_alternative<BridgeCommand>(verdict)) << c.message << ": " << refusal(verdict);
    } else {
      EXPECT_EQ(refusal(verdict), "command message too long") << c.message;
    }
  }
  // A picture of one byte too many, written as short as it goes: half the length bound.
  EXPECT_EQ(refusal(judge_bridge_message(LOCAL, picture_message("n", RASTER_MAX_BYTES + 1, "0"), KEY)),
            "command message too long");
}

TEST(BridgeMessage, TheLargestTicketPictureFitsUnderBothBounds) {
  // 8 MiB of bytes, each the longest number, and a 64-byte nonce of control characters, which
  // JSON.stringify writes as six characters each. A message of the bound's length and an
  // array of the bound's count are admitted (above), so this one is too.
  std::string nonce;
  for (std::size_t i = 0; i < NONCE_MAX_LEN; ++i) nonce += "\\u0001";
  const platform::gtk::BridgeLimits limits;
  EXPECT_LE(picture_message(nonce, RASTER_MAX_BYTES, "255").size(), limits.message_bytes);
  EXPECT_EQ(limits.array_elements, RASTER_MAX_BYTES);
}

TEST(BridgeMessage, AnswersAreJsonTheLayerCanUnpack) {
  using platform::gtk::bridge_answer;
  EXPECT_EQ(bridge_answer(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(bridge_answer(true, {{"a", 1}}), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(bridge_answer(false, "unknown printer"), R"({"ok":false,"error":"unknown printer"})");
  // An error that is not text still reaches the page as text.
  EXPECT_EQ(bridge_answer(false, {{"code", 3}}), R"({"ok":false,"error":"{\"code\":3}"})");
  // Answers keep their keys in the order the command wrote them.
  nlohmann::ordered_json answer = {{"ok", false}, {"code", "wrong"}, {"url", nullptr}};
  EXPECT_EQ(bridge_answer(true, answer), R"({"ok":true,"value":{"ok":false,"code":"wrong","url":null}})");
  // Invalid UTF-8 in an answer is replaced, never thrown on the UI thread.
  EXPECT_EQ(bridge_answer(true, std::string("a\xff")), "{\"ok\":true,\"value\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
