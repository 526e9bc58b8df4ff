// The service's stations reply.
#include "fuzz_input.hpp"
#include "printing/printer_commands.hpp"
#include "printing/stations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto reply = read_stations_reply(as_text(data, size))) {
    for (const auto& station : reply->stations) {
      // Each station row is built from default settings.
      auto row = station_row(station, PrintCfg{}, reply->shop, std::nullopt);
      // The id must be the exact decimal text of station.id.
      FUZZ_CHECK(row["id"] == std::to_string(station.id));  // exact text for the page
      // Paper and copies must fall in their allowed values, whatever the reply held.
      FUZZ_CHECK(row["paper"] == 58 || row["paper"] == 80);
      FUZZ_CHECK(row["copies"] >= 1 && row["copies"] <= 3);
      (void)row.dump();
    }
  }
  return 0;
}
