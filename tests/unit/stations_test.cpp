/*
 * Checks read_stations_reply, a strict reader that takes the stations reply as an object or as
 * positional arrays and refuses the whole reply on any bad field. Also checks fetch_stations,
 * which asks the service with the session token and keeps the answer in the Kot cache. The cache
 * is tied to the token and to the time of the last successful fetch, and the failures tested leave
 * it as it was.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "fake_service.hpp"
#include "pages/identity.hpp"
#include "printing/stations.hpp"

namespace {

const std::string TOKEN(48, 'a');
const std::string OTHER_TOKEN(48, 'b');
// ONE_REPLY is what ONE_STATION must read as, with Station fields in the order id, name, kind,
// paper, copies.
const std::string ONE_STATION = R"({"shop":4,"stations":[{"id":1,"name":"Grill","kind":"hot","paper":58,"copies":2}]})";
const StationsReply ONE_REPLY{4, {Station{1, "Grill", "hot", 58, 2}}};

}  // namespace

TEST(StationsReader, ReadsTheReplyOrRefusesItWhole) {
  struct Case {
    const char* body;
    std::optional<StationsReply> expected;
  };
  // Accepted: keys in any order with unknown keys ignored, the positional form, only id and name
  // present (kind, paper and copies then default to "" and 0), and the largest values, shop 2^64 -
  // 1 and paper 2^32 - 1.
  const Case cases[] = {
      {ONE_STATION.c_str(), ONE_REPLY},
      {R"( {"stations":[{"copies":2,"paper":58,"kind":"hot","name":"Grill","id":1,"x":[{}]}],"shop":4,"extra":null} )", ONE_REPLY},
      {R"([4,[[1,"Grill","hot",58,2]]])", ONE_REPLY},
      {R"({"shop":4,"stations":[{"id":1,"name":"Grill"}]})", StationsReply{4, {Station{1, "Grill", "", 0, 0}}}},
      {R"({"shop":4,"stations":[[2,"Bar"]]})", StationsReply{4, {Station{2, "Bar", "", 0, 0}}}},
      {R"({"shop":18446744073709551615,"stations":[{"id":1,"name":"","paper":4294967295,"copies":0}]})",
       StationsReply{18446744073709551615ull, {Station{1, "", "", 4294967295u, 0}}}},
      {R"({"shop":0,"stations":[]})", StationsReply{0, {}}},
      // Whole-reply failures.
      {R"({"shop":4,"stations":[{"name":"Grill"}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1}]})", std::nullopt},
      {R"({"shop":null,"stations":[]})", std::nullopt},
      {R"({"shop":4})", std::nullopt},
      {R"({"stations":[]})", std::nullopt},
      {R"({"shop":4,"stations":null})", std::nullopt},
      {R"({"shop":4,"shop":4,"stations":[]})", std::nullopt},
      {R"({"shop":4,"stations":[],"stations":[]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1,"name":"A","id":2}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1,"name":"A","kind":null}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1,"name":"A","paper":4294967296}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":-1,"name":"A"}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1.5,"name":"A"}]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":"1","name":"A"}]})", std::nullopt},
      {R"({"shop":4,"stations":[[1]]})", std::nullopt},
      {R"({"shop":4,"stations":[[1,"A","k",58,1,9]]})", std::nullopt},
      {R"({"shop":4,"stations":[{"id":1,"name":"A"},7]})", std::nullopt},
      {R"([4])", std::nullopt},
      {R"([4,[],1])", std::nullopt},
      {R"({"shop":4,"stations":[]} trailing)", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  // Refused: a missing id or name, null values, duplicate keys at either level, paper at 2^32,
  // negative, fractional or quoted ids, rows too short or too long, mixed rows, trailing text, and
  // empty or null bodies.
  for (const auto& c : cases) EXPECT_EQ(read_stations_reply(c.body), c.expected) << c.body;
}

// A NUL byte before, after or inside a string refuses the reply, even though the rest is valid
// JSON.
TEST(StationsReader, NulByteAnywhereIsRefused) {
  using namespace std::string_literals;
  for (const std::string& body : {ONE_STATION + "\0"s, ONE_STATION + "\0garbage"s, "\0"s + ONE_STATION,
                                 "{\"shop\":4,\"stations\":[{\"id\":1,\"name\":\"Gr\0ill\"}]}"s}) {
    EXPECT_EQ(read_stations_reply(body), std::nullopt) << testing::PrintToString(body);
  }
}

TEST(StationsReader, IdsKeepEvery64BitValue) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. Read through floating point it would
  // equal the next id, so both ids must come back exact.
  auto reply = read_stations_reply(R"({"shop":4,"stations":[[9007199254740993,"A"],[9007199254740992,"B"]]})");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->stations.size(), 2u);
  EXPECT_EQ(reply->stations[0].id, 9007199254740993ull);
  EXPECT_EQ(reply->stations[1].id, 9007199254740992ull);
}

TEST(StationsReader, StatusErrorsCarryTheReasonPhrase) {
  // The text is the code plus its standard reason phrase, with a fixed placeholder for codes that
  // have none.
  EXPECT_EQ(status_error(503), "status 503 Service Unavailable");
  EXPECT_EQ(status_error(404), "status 404 Not Found");
  EXPECT_EQ(status_error(599), "status 599 <unknown status code>");
}

// The lambdas read token and now through this, so a test can sign out, switch tokens or move time
// between fetches.
struct FetchStations : ::testing::Test {
  FakeApp app;
  Kot kot;
  FakeService service;
  std::optional<std::string> token = TOKEN;
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

  PrintingContext context() {
    return PrintingContext{.app = app,
                           .kot = kot,
                           .session_token = [this] { return token; },
                           .log = [](std::string_view) {},
                           .send = service.transport(),
                           .now = [this] { return now; }};
  }
  StationsOutcome fetch(StationFetch how = StationFetch::UseCache) { return fetch_stations(context(), how); }
};

TEST_F(FetchStations, SignedOutSendsNothing) {
  token.reset();
  EXPECT_EQ(fetch(), StationsOutcome(NoSession{}));
  EXPECT_TRUE(service.requests.empty());
}

TEST_F(FetchStations, RequestCarriesTheBearerTokenAndFillsTheCache) {
  service.reply(200, ONE_STATION);
  EXPECT_EQ(fetch(), StationsOutcome(ONE_REPLY));
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].url, service_url("/desktop/api/stations"));
  EXPECT_EQ(header(service.requests[0], "Authorization"), "Bearer " + TOKEN);
  EXPECT_EQ(header(service.requests[0], "Accept"), "application/json");
  // A successful fetch records the token, the shop and the time it was made.
  EXPECT_EQ(kot.cache_token, TOKEN);
  EXPECT_EQ(kot.shop, 4u);
  EXPECT_EQ(kot.fetched_at, now);
}

TEST_F(FetchStations, CacheServesUpTo299WholeSeconds) {
  service.reply(200, ONE_STATION);
  fetch();
  // At 299.9 s the cache still serves, since only whole seconds count; at exactly 300 s a new
  // request is made.
  now += std::chrono::milliseconds(299'900);
  EXPECT_EQ(fetch(), StationsOutcome(ONE_REPLY));
  EXPECT_EQ(service.requests.size(), 1u);

  now += std::chrono::milliseconds(100);  // 300 s after the fetch
  service.reply(200, R"({"shop":5,"stations":[]})");
  EXPECT_EQ(fetch(), StationsOutcome(StationsReply{5, {}}));
  EXPECT_EQ(service.requests.size(), 2u);
}

TEST_F(FetchStations, ForcedFetchAsksAndRestartsTheCache) {
  service.reply(200, ONE_STATION);
  fetch();
  // The forced fetch at 200 s restarts the clock, so 299 s later (499 s after the first fetch) the
  // cache still serves.
  now += std::chrono::seconds(200);
  service.reply(200, ONE_STATION);
  fetch(StationFetch::Force);
  EXPECT_EQ(service.requests.size(), 2u);
  now += std::chrono::seconds(299);
  fetch();
  EXPECT_EQ(service.requests.size(), 2u);
}

TEST_F(FetchStations, AnotherTokenAsksAgainAndEmptiesLast) {
  service.reply(200, ONE_STATION);
  fetch();
  kot.last[1] = {"#12 ok", true};
  // Switching tokens bypasses the cache and empties last.
  token = OTHER_TOKEN;
  service.reply(200, ONE_STATION);
  fetch();
  EXPECT_EQ(service.requests.size(), 2u);
  EXPECT_TRUE(kot.last.empty());
  EXPECT_EQ(kot.cache_token, OTHER_TOKEN);

  kot.last[1] = {"#13 ok", true};
  service.reply(200, ONE_STATION);
  fetch(StationFetch::Force);  // same token: `last` stays
  EXPECT_EQ(kot.last.size(), 1u);
}

TEST_F(FetchStations, FailuresChangeNothing) {
  service.reply(200, ONE_STATION);
  fetch();
  const auto cached_at = kot.fetched_at;
  struct Case {
    std::function<void()> script;
    StationsOutcome expected;
  };
  // A 401 gives NoSession, and other failures give their own texts. The cached stations, time and
  // token stay unchanged in each case.
  const Case cases[] = {
      {[&] { service.reply(401, "{}"); }, NoSession{}},
      {[&] { service.reply(503, "down"); }, std::string("status 503 Service Unavailable")},
      {[&] { service.reply(599, ""); }, std::string("status 599 <unknown status code>")},
      {[&] { service.reply(200, R"({"shop":null,"stations":[]})"); }, std::string("error decoding response body")},
      {[&] { service.unreachable(); }, std::string("could not connect")},
  };
  for (const auto& c : cases) {
    c.script();
    EXPECT_EQ(fetch(StationFetch::Force), c.expected);
    EXPECT_EQ(kot.fetched_at, cached_at);
    EXPECT_EQ(kot.stations, ONE_REPLY.stations);
    EXPECT_EQ(kot.cache_token, TOKEN);
  }
}
