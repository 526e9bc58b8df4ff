/*
 * Tests the rules behind the session pulse, all on strings and values with no network. They cover
 * the request path and authorization header, how an HTTP status is classified, and reading a JSON
 * reply into items and a cursor. They also cover applying a reply to the previous cursor and
 * unread count, and shaping the notification texts. reply_of parses a body and records a test
 * failure whenever parsing fails.
 */
#include <gtest/gtest.h>

#include <limits>

#include "session/pulse_rules.hpp"

using Texts = std::vector<std::string>;
constexpr auto MAX64 = std::numeric_limits<std::uint64_t>::max();
constexpr auto MAX32 = std::numeric_limits<std::uint32_t>::max();

namespace {

// Returns a default PulseReply on failure, so the caller keeps checking after the recorded
// failure.
PulseReply reply_of(std::string_view body) {
  auto reply = read_pulse_reply(body);
  EXPECT_TRUE(reply) << body;
  return reply.value_or(PulseReply{});
}

}  // namespace

// Without a cursor the path is bare. With one, its three numbers follow as o, r and c in full
// decimal, up to the 64-bit maximum.
TEST(PulseRules, RequestPathCarriesTheCursorOnceThereIsOne) {
  EXPECT_EQ(pulse_path(std::nullopt), "/desktop/api/pulse");
  EXPECT_EQ(pulse_path(PulseCursor{0, 0, 0}), "/desktop/api/pulse?o=0&r=0&c=0");
  EXPECT_EQ(pulse_path(PulseCursor{12, 3, MAX64}), "/desktop/api/pulse?o=12&r=3&c=18446744073709551615");
  EXPECT_EQ(pulse_authorization("abc"), "Bearer abc");
}

// Any 2xx status is a reply and 401 alone means the token was refused. Every other status fails,
// with its code in the text.
TEST(PulseRules, StatusDecidesWhatHappensNext) {
  for (long status : {200L, 204L, 299L}) EXPECT_EQ(pulse_status(status), PulseStatus::Reply) << status;
  EXPECT_EQ(pulse_status(401), PulseStatus::TokenRefused);
  for (long status : {100L, 199L, 300L, 302L, 403L, 500L}) EXPECT_EQ(pulse_status(status), PulseStatus::Failed) << status;
  EXPECT_EQ(pulse_status_error(500), "status 500");
}

// A cursor field that is not a plain integer within 0..2^64-1 reads as 0 rather than failing the
// reply. A missing field also reads as 0.
TEST(PulseRules, CursorNumbersMustBePlainUnsigned64BitIntegers) {
  struct Case {
    const char* value;
    std::uint64_t expected;
  } cases[] = {
      {"7", 7},
      {"0", 0},
      {"18446744073709551615", MAX64},
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
      {"-1", 0},
      {"-0", 0},
      {"1.5", 0},
      {"1.0", 0},
      {"1e3", 0},
      {"1E0", 0},
      {"\"5\"", 0},
      {"true", 0},
      {"null", 0},
      {"[5]", 0},
  };
  for (const auto& c : cases) {
    auto body = std::string(R"({"o":)") + c.value + R"(,"r":2,"c":3})";
    EXPECT_EQ(reply_of(body).next, (PulseCursor{c.expected, 2, 3})) << c.value;
  }
  EXPECT_EQ(reply_of(R"({"r":2,"c":3})").next, (PulseCursor{0, 2, 3}));
}

TEST(PulseRules, BodyThatIsNotJsonFails) {
  for (auto body : {"", "<html></html>", R"({"o":1,)", R"({"o":1} x)"}) EXPECT_FALSE(read_pulse_reply(body)) << body;
}

// A valid JSON body that is not an object still parses, but it has no items and a zero cursor.
TEST(PulseRules, NonObjectReplyHasNoItemsAndAZeroCursor) {
  for (auto body : {"[]", "null", "5", R"("items")"}) {
    auto reply = reply_of(body);
    EXPECT_FALSE(reply.items) << body;
    EXPECT_EQ(reply.next, (PulseCursor{0, 0, 0})) << body;
  }
}

// The Bengali list takes each object whose bn is a string, even the empty one, and the English
// list does the same with en. Non-object items are skipped, so item 4 appears only in English.
TEST(PulseRules, ItemsCountOnlyWithATextInTheLanguage) {
  auto reply = reply_of(R"({"items":[{"bn":"অর্ডার ১","en":"Order 1"},{"en":"Order 2"},{"bn":"অর্ডার ৩"},
    {"bn":5,"en":"Order 4"},"Order 5",null,["bn"],{"bn":"","en":"Order 6"}],"o":1})");
  EXPECT_EQ(item_texts(reply, false), (Texts{"অর্ডার ১", "অর্ডার ৩", ""}));
  EXPECT_EQ(item_texts(reply, true), (Texts{"Order 1", "Order 2", "Order 4", "Order 6"}));
}

// An items value that is not an array gives no texts, yet the new cursor is still taken and unread
// stays 0.
TEST(PulseRules, ItemsThatAreNoArrayCountNothingButTheCursorMoves) {
  auto reply = reply_of(R"({"items":{"0":{"bn":"x"}},"o":4,"r":5,"c":6})");
  EXPECT_FALSE(reply.items);
  auto outcome = apply_pulse_reply(reply, PulseCursor{1, 2, 3}, 0, false, false);
  EXPECT_TRUE(outcome.texts.empty());
  EXPECT_EQ(outcome.cursor, (PulseCursor{4, 5, 6}));
  EXPECT_EQ(outcome.unread, 0u);
}

// With no previous cursor nothing is shown and unread keeps its prior 4, though five items
// arrived; only the cursor is stored.
TEST(PulseRules, FirstPulseOnlyStoresTheCursor) {
  auto reply = reply_of(R"({"items":[{"bn":"1"},{"bn":"2"},{"bn":"3"},{"bn":"4"},{"bn":"5"}],"o":9,"r":8,"c":7})");
  auto outcome = apply_pulse_reply(reply, std::nullopt, 4, false, false);
  EXPECT_TRUE(outcome.texts.empty());
  EXPECT_EQ(outcome.cursor, (PulseCursor{9, 8, 7}));
  EXPECT_EQ(outcome.unread, 4u);
}

// In the first call the three bn texts are shown and added to unread, so 2 + 3 = 5. In the second
// call the two en texts are shown and unread stays 2.
TEST(PulseRules, LaterPulseCountsNewItemsWhileTheWindowIsNotInFront) {
  auto reply = reply_of(R"({"items":[{"bn":"1"},{"en":"2"},{"bn":"3"},{"en":"4"},{"bn":"5"}],"o":1,"r":1,"c":1})");
  auto hidden = apply_pulse_reply(reply, PulseCursor{}, 2, false, false);
  EXPECT_EQ(hidden.texts, (Texts{"1", "3", "5"}));
  EXPECT_EQ(hidden.unread, 5u);
  EXPECT_EQ(hidden.cursor, (PulseCursor{1, 1, 1}));

  auto in_front = apply_pulse_reply(reply, PulseCursor{}, 2, true, true);
  EXPECT_EQ(in_front.texts, (Texts{"2", "4"}));
  EXPECT_EQ(in_front.unread, 2u);
}

// Adding clamps at 4294967295. 4294967290 + 4 gives 4294967294, +5 or more stops at the maximum,
// and a 2^40 count clamps rather than wrapping.
TEST(PulseRules, UnreadSaturates) {
  EXPECT_EQ(add_unread(4'294'967'290u, 10), MAX32);
  EXPECT_EQ(add_unread(4'294'967'290u, 5), MAX32);
  EXPECT_EQ(add_unread(4'294'967'290u, 4), MAX32 - 1);
  EXPECT_EQ(add_unread(MAX32, 1), MAX32);
  EXPECT_EQ(add_unread(0, std::size_t{1} << 40), MAX32);
  EXPECT_EQ(add_unread(3, 0), 3u);
}

// Up to three texts pass unchanged. Beyond that, the first three are kept and one summary line
// counts the rest: 5 items give a, b, c, then 2 more.
TEST(PulseRules, AtMostThreeItemNotificationsThenASummary) {
  Texts five{"a", "b", "c", "d", "e"};
  struct Case {
    std::size_t items;
    bool english;
    Texts expected;
  } cases[] = {
      {0, false, {}},
      {1, true, {"a"}},
      {3, false, {"a", "b", "c"}},
      {4, false, {"a", "b", "c", "…আরও 1টি"}},
      {5, false, {"a", "b", "c", "…আরও 2টি"}},
      {5, true, {"a", "b", "c", "…and 2 more"}},
  };
  for (const auto& c : cases) {
    Texts texts(five.begin(), five.begin() + static_cast<std::ptrdiff_t>(c.items));
    EXPECT_EQ(order_notifications(texts, c.english), c.expected) << c.items << " english=" << c.english;
  }
}

// A NUL after the object, before further text, or inside the object fails the parse, just as
// trailing text does.
TEST(PulseRules, BodyWithANulByteFailsLikeTrailingText) {
  const std::string body = R"({"o":1,"items":[{"en":"x"}]})";
  ASSERT_TRUE(read_pulse_reply(body));
  EXPECT_FALSE(read_pulse_reply(body + std::string("\0", 1)));
  EXPECT_FALSE(read_pulse_reply(body + std::string("\0{}", 3)));
  EXPECT_FALSE(read_pulse_reply(std::string("{\"o\":1\0}", 8)));
}

// Nesting fails only past a limit: 100000 levels fail, while eight levels inside an extra member
// still parse.
TEST(PulseRules, BodyNestedDeeperThanAnyReplyFails) {
  EXPECT_FALSE(read_pulse_reply(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_TRUE(read_pulse_reply(R"({"items":[{"en":"x"}],"extra":[[[[[[[[1]]]]]]]]})"));
}
