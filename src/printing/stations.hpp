#pragma once
// The kitchen stations of the signed-in restaurant, fetched from the service and kept for a
// short while in `Kot`.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "printing/kot.hpp"
#include "printing/printing_context.hpp"

inline constexpr std::string_view STATIONS_API_PATH = "/desktop/api/stations";
// A cached list serves calls that do not force a fetch while at most this many whole seconds old.
inline constexpr std::chrono::seconds STATIONS_CACHE_MAX_AGE_SECS{299};
inline constexpr std::string_view DECODING_ERROR = "error decoding response body";

struct StationsReply {
  std::uint64_t shop = 0;
  std::vector<Station> stations;  // in the service's order
  bool operator==(const StationsReply&) const = default;
};

// The strict reader of the service's reply: nullopt for anything but a whole, valid reply.
std::optional<StationsReply> read_stations_reply(std::string_view body);

struct NoSession {
  bool operator==(const NoSession&) const = default;
};
// The stations, no session (signed out or refused), or an error text.
using StationsOutcome = std::variant<StationsReply, NoSession, std::string>;

enum class StationFetch { UseCache, Force };

// Runs on a worker thread: may send one request.
StationsOutcome fetch_stations(const PrintingContext& context, StationFetch fetch);

// "status 503 Service Unavailable"; "<unknown status code>" for a code without a phrase.
std::string status_error(long status);
