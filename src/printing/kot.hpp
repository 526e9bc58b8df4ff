#pragma once
// The kitchen-ticket record: the station cache, the ticket page's handshake and the last
// ticket result per station. One instance for the life of the program; hold `mutex` only for
// short reads and updates, never across a request or a wait.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One kitchen print station as the service reports it.
struct Station {
  std::uint64_t id = 0;
  std::string name;
  std::string kind;
  std::uint32_t paper = 0;  // millimetres, as the service has it
  std::uint32_t copies = 0;
  bool operator==(const Station&) const = default;
};

// The last ticket picture that the ticket page delivered.
struct TicketPicture {
  std::string nonce;
  std::vector<std::uint8_t> picture;
};

// What the last ticket of a station did.
struct LastTicket {
  std::string text;
  bool ok = true;
};

struct Kot {
  std::mutex mutex;
  // The station cache: written together, after a successful fetch only.
  std::optional<std::string> cache_token;
  std::optional<std::chrono::steady_clock::time_point> fetched_at;
  std::uint64_t shop = 0;
  std::vector<Station> stations;
  // The ticket page's handshake.
  std::string ready;
  std::optional<TicketPicture> raster;
  // By station id; emptied when the stations are fetched under another token.
  std::map<std::uint64_t, LastTicket> last;
};
