/*
 * Fetches the kitchen stations of the signed-in shop from the service and keeps them in Kot.
 * fetch_stations takes the session token, answers from Kot's cache when the caller allows it and
 * the cache is fresh for that token, and otherwise sends one GET, turns the status into an
 * outcome, parses the body strictly with read_stations_reply and stores the result under Kot's
 * mutex. Both the reply and each station may come as an object with named keys or as an array in
 * fixed order, and any wrong kind rejects the whole reply.
 */
#include "printing/stations.hpp"

#include <array>
#include <utility>

#include "pages/identity.hpp"
#include "printing/json_tree.hpp"

namespace {

using Kind = JsonNode::Kind;

bool read_u64(const JsonNode& value, std::uint64_t& out) {
  if (value.kind != Kind::Unsigned) return false;
  out = value.number;
  return true;
}

bool read_u32(const JsonNode& value, std::uint32_t& out) {
  // A value above UINT32_MAX is rejected rather than cut short, so paper 4294967296 makes the
  // station invalid.
  if (value.kind != Kind::Unsigned || value.number > UINT32_MAX) return false;
  out = static_cast<std::uint32_t>(value.number);
  return true;
}

bool read_text(const JsonNode& value, std::string& out) {
  if (value.kind != Kind::String) return false;
  out = value.text;
  return true;
}

// The station's fields in their order; the first two are required.
bool read_station_field(std::size_t index, const JsonNode& value, Station& station) {
  // index is the position in STATION_KEYS; an index outside it reads nothing and fails.
  switch (index) {
    case 0: return read_u64(value, station.id);
    case 1: return read_text(value, station.name);
    case 2: return read_text(value, station.kind);
    case 3: return read_u32(value, station.paper);
    case 4: return read_u32(value, station.copies);
  }
  return false;
}
constexpr std::array<std::string_view, 5> STATION_KEYS{"id", "name", "kind", "paper", "copies"};
constexpr std::size_t STATION_REQUIRED = 2;

std::optional<Station> read_station(const JsonNode& node) {
  Station station;
  if (node.kind == Kind::Array) {
    // The array form needs at least id and name, in order: [5, "Grill"] is valid, while [5] and a
    // six-item array are rejected, and any further items must be kind, paper and copies.
    if (node.items.size() < STATION_REQUIRED || node.items.size() > STATION_KEYS.size()) return std::nullopt;
    for (std::size_t i = 0; i < node.items.size(); ++i)
      if (!read_station_field(i, node.items[i], station)) return std::nullopt;
    return station;
  }
  if (node.kind != Kind::Object) return std::nullopt;
  // In the object form, keys outside STATION_KEYS are ignored and a known key given twice rejects
  // the station.
  std::array<bool, STATION_KEYS.size()> seen{};
  for (const auto& [key, value] : node.members) {
    for (std::size_t i = 0; i < STATION_KEYS.size(); ++i) {
      if (key != STATION_KEYS[i]) continue;
      if (seen[i] || !read_station_field(i, value, station)) return std::nullopt;
      seen[i] = true;
    }
  }
  // Without id and name the station is rejected; kind, paper and copies may be left out.
  if (!seen[0] || !seen[1]) return std::nullopt;
  return station;
}

// A single bad station fails the list; the stations already appended are left in out, but
// read_stations_reply then discards the reply.
bool read_station_list(const JsonNode& node, std::vector<Station>& out) {
  if (node.kind != Kind::Array) return false;
  for (const auto& item : node.items) {
    auto station = read_station(item);
    if (!station) return false;
    out.push_back(std::move(*station));
  }
  return true;
}

// HTTP reason phrases by status code, used only by status_error.
constexpr std::pair<long, std::string_view> REASON_PHRASES[] = {
    {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
    {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
    {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
    {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
    {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
    {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
    {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
    {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
    {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
    {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
    {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
    {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
    {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
    {510, "Not Extended"}, {511, "Network Authentication Required"},
};

}  // namespace

std::optional<StationsReply> read_stations_reply(std::string_view body) {
  auto root = parse_json_tree(body);
  if (!root) return std::nullopt;
  StationsReply reply;
  if (root->kind == Kind::Array) {
    // The array form must be exactly [shop, stations].
    if (root->items.size() != 2) return std::nullopt;
    if (!read_u64(root->items[0], reply.shop) || !read_station_list(root->items[1], reply.stations))
      return std::nullopt;
    return reply;
  }
  if (root->kind != Kind::Object) return std::nullopt;
  bool seen_shop = false;
  bool seen_stations = false;
  for (const auto& [key, value] : root->members) {
    if (key == "shop") {
      if (seen_shop || !read_u64(value, reply.shop)) return std::nullopt;
      seen_shop = true;
    } else if (key == "stations") {
      if (seen_stations || !read_station_list(value, reply.stations)) return std::nullopt;
      seen_stations = true;
    }
  }
  // Unknown keys are ignored, but shop and stations are both required.
  if (!seen_shop || !seen_stations) return std::nullopt;
  return reply;
}

// A code not in the table keeps the default phrase: 599 gives "status 599 <unknown status code>".
std::string status_error(long status) {
  std::string_view phrase = "<unknown status code>";
  for (const auto& [code, text] : REASON_PHRASES)
    if (code == status) phrase = text;
  return "status " + std::to_string(status) + " " + std::string(phrase);
}

StationsOutcome fetch_stations(const PrintingContext& context, StationFetch fetch) {
  auto token = context.session_token();
  if (!token) return NoSession{};

  {
    std::lock_guard lock(context.kot.mutex);
    const Kot& kot = context.kot;
    // The cache answers only when the caller allows it, the token matches the one the cache was
    // fetched with, and the age in whole seconds is at most 299; duration_cast truncates, so an
    // age of 299.9 seconds still counts as 299.
    if (fetch == StationFetch::UseCache && kot.cache_token == token && kot.fetched_at &&
        std::chrono::duration_cast<std::chrono::seconds>(context.now() - *kot.fetched_at) <=
            STATIONS_CACHE_MAX_AGE_SECS)
      return StationsReply{kot.shop, kot.stations};
  }

  // The mutex is not held while the request runs, so other threads can still read the cache
  // meanwhile.
  HttpRequest request{"GET", service_url(STATIONS_API_PATH),
                      {{"Authorization", "Bearer " + *token}, {"Accept", "application/json"}}, std::nullopt};
  auto response = context.send(request);
  // A transport failure returns its error text as the outcome.
  if (!response) return response.error();
  // A 401 means the service refused the token, and it is reported the same way as being signed
  // out.
  if (response->status == 401) return NoSession{};
  if (response->status < 200 || response->status > 299) return status_error(response->status);
  // A body cut off at the size cap is treated as undecodable rather than parsed in part.
  if (response->body_over_cap) return std::string(DECODING_ERROR);
  auto reply = read_stations_reply(response->body);
  if (!reply) return std::string(DECODING_ERROR);

  {
    std::lock_guard lock(context.kot.mutex);
    Kot& kot = context.kot;
    // The last tickets in kot.last belong to the token they were made under, so they are cleared
    // when a different session fills the cache.
    if (kot.cache_token != token) kot.last.clear();
    kot.cache_token = token;
    kot.shop = reply->shop;
    kot.stations = reply->stations;
    // The age is counted from the moment the answer was stored, not from when the request was
    // sent.
    kot.fetched_at = context.now();
  }
  return std::move(*reply);
}
