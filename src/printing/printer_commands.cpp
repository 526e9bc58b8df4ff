/*
 * Implements the printer commands: listing system printers and kitchen stations, saving the
 * receipt printer, the raw-printing set and the station-to-printer map, and running a test print.
 * Each saving command checks printer names against the system list, changes the saved
 * configuration through change_cfg, and logs a line only after the save succeeds. Station data
 * comes from fetch_stations, and the per-station last ticket is read from context.kot under its
 * mutex only after the fetch has returned.
 */
#include "printing/printer_commands.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>

#include "platform/tasks.hpp"
#include "printing/stations.hpp"

namespace {

// The printer list is fetched again on every call, so a printer removed since it was last listed
// is refused.
bool is_known_printer(platform::App& app, std::string_view name) {
  auto names = app.system_printers().names;
  return std::ranges::find(names, name) != names.end();
}

// The decimal form of an id exactly: no sign, no leading zeros, no blanks.
std::optional<std::uint64_t> station_key(const std::string& key, const std::vector<Station>& stations) {
  for (const auto& station : stations)
    if (std::to_string(station.id) == key) return station.id;
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json station_row(const Station& station, const PrintCfg& cfg, std::uint64_t fetched_shop,
                                   const std::optional<LastTicket>& last) {
  nlohmann::ordered_json row;
  row["id"] = std::to_string(station.id);
  row["name"] = station.name;
  row["kind"] = station.kind;
  // Any paper width other than the narrow one is shown as wide, and copies are clamped to the
  // range from 1 to STATION_COPIES_MAX.
  row["paper"] = station.paper == PAPER_NARROW_MM ? PAPER_NARROW_MM : PAPER_WIDE_MM;
  row["copies"] = std::clamp<std::uint32_t>(station.copies, 1, STATION_COPIES_MAX);
  auto saved = cfg.stations.find(std::to_string(station.id));
  // A saved printer is shown only when the configuration was saved for the shop just fetched, so a
  // mapping saved for another shop never appears against these station ids.
  row["printer"] = cfg.shop == fetched_shop && saved != cfg.stations.end() ? nlohmann::ordered_json(saved->second)
                                                                            : nlohmann::ordered_json(nullptr);
  row["last"] = last ? nlohmann::ordered_json(last->text) : nlohmann::ordered_json(nullptr);
  row["last_ok"] = last ? last->ok : true;
  return row;
}

std::string failed_debug_form(std::string_view error) {
  std::string out = "Err(\"";
  for (unsigned char c : error) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += "\")";
  return out;
}

std::string station_log_line(const std::map<std::string, std::string>& accepted) {
  std::string list;
  for (const auto& [id, printer] : accepted) {
    if (!list.empty()) list += ", ";
    list += id + "→" + printer;
  }
  return "station printers set: " + (list.empty() ? std::string("(none)") : list);
}

nlohmann::ordered_json list_printers(const PrintingContext& context) {
  PrintCfg cfg = load_cfg(context.app);
  platform::SystemPrinters printers = context.app.system_printers();
  StationsOutcome stations = fetch_stations(context, StationFetch::Force);

  nlohmann::ordered_json answer;
  answer["printers"] = printers.names;
  answer["chosen"] = cfg.receipt ? nlohmann::ordered_json(*cfg.receipt) : nlohmann::ordered_json(nullptr);
  answer["raw"] = cfg.raw;
  answer["windows"] = PRINTS_DIRECTLY;
  answer["print_server"] = printers.prints_directly;  // the server answered
  answer["signed_in"] = !std::holds_alternative<NoSession>(stations);
  answer["stations"] = nlohmann::ordered_json::array();
  answer["stations_error"] = nullptr;
  if (const auto* fetched = std::get_if<StationsReply>(&stations)) {
    // The lock is taken only after fetch_stations has returned, so it is never held across the
    // request.
    std::lock_guard lock(context.kot.mutex);
    for (const auto& station : fetched->stations) {
      std::optional<LastTicket> last;
      if (auto it = context.kot.last.find(station.id); it != context.kot.last.end()) last = it->second;
      answer["stations"].push_back(station_row(station, cfg, fetched->shop, last));
    }
  } else if (const auto* error = std::get_if<std::string>(&stations)) {
    answer["stations_error"] = *error;
  }
  return answer;
}

Result<> set_printer(const PrintingContext& context, const std::optional<std::string>& name) {
  // A missing or empty name clears the choice, which is logged as "(always ask)".
  bool chosen = name && !name->empty();
  if (chosen && !is_known_printer(context.app, *name)) return fail(std::string(UNKNOWN_PRINTER));
  auto saved = change_cfg(context.app, [&](PrintCfg& cfg) { cfg.receipt = chosen ? name : std::nullopt; });
  if (!saved) return saved;
  context.log("receipt printer set: " + (chosen ? *name : std::string("(always ask)")));
  return {};
}

Result<> set_raw(const PrintingContext& context, const std::string& name, bool on) {
  // Only turning raw printing on checks the name, so a printer that has since disappeared can
  // still be turned off.
  if (on && !is_known_printer(context.app, name)) return fail(std::string(UNKNOWN_PRINTER));
  auto saved = change_cfg(context.app, [&](PrintCfg& cfg) {
    if (on) {
      cfg.raw.insert(name);
    } else {
      cfg.raw.erase(name);
    }
  });
  if (!saved) return saved;
  context.log("direct thermal (ESC/POS) " + std::string(on ? "on" : "off") + " for " + name);
  return {};
}

Result<std::size_t> set_stations(const PrintingContext& context,
                                 const std::map<std::string, std::optional<std::string>>& map) {
  // Accepts the cached station list; a fetch error or no session fails before any printer is
  // checked.
  StationsOutcome outcome = fetch_stations(context, StationFetch::UseCache);
  if (const auto* error = std::get_if<std::string>(&outcome)) return fail(*error);
  if (std::holds_alternative<NoSession>(outcome)) return fail(std::string(NOT_SIGNED_IN));
  const auto& fetched = std::get<StationsReply>(outcome);

  // The map is ordered by key bytes already; the printer list is asked for at most once.
  std::map<std::string, std::string> accepted;
  std::optional<std::vector<std::string>> known;
  for (const auto& [key, printer] : map) {
    // An entry with no printer, an empty printer, or a key that is not a current station id is
    // dropped without an error. Because the whole map is replaced below, any station left out
    // loses its saved printer.
    if (!printer || printer->empty() || !station_key(key, fetched.stations)) continue;
    if (!known) known = context.app.system_printers().names;
    // A single unknown printer fails the whole call before anything is saved.
    if (std::ranges::find(*known, *printer) == known->end()) return fail(std::string(UNKNOWN_PRINTER));
    accepted.emplace(key, *printer);
  }

  auto saved = change_cfg(context.app, [&](PrintCfg& cfg) {
    cfg.stations = accepted;
    cfg.shop = fetched.shop;
  });
  if (!saved) return fail(saved.error());
  context.log(station_log_line(accepted));
  return accepted.size();
}

Result<> test_print(const PrintingContext& context, std::string_view window, const std::string& name,
                    std::chrono::milliseconds deadline) {
  if (!is_known_printer(context.app, name)) return fail(std::string(UNKNOWN_PRINTER));

  std::promise<Result<>> promise;
  std::future<Result<>> answer = promise.get_future();
  // The promise moves into the completion, so if that completion is destroyed without being
  // called, the future throws future_error rather than waiting forever.
  context.app.print_silent(window, name, [promise = std::move(promise)](Result<> outcome) mutable {
    promise.set_value(std::move(outcome));
  });

  std::optional<Result<>> outcome;
  try {
    outcome = platform::wait_for(answer, deadline);
  } catch (const std::future_error&) {
    return fail("cancelled");  // the completion went away without an answer
  }
  // An empty outcome from wait_for is reported as no answer, and nothing is logged in that case.
  if (!outcome) return fail("no answer from the printer");
  if (!*outcome) {
    context.log("test → " + name + " FAILED " + failed_debug_form(outcome->error()));
    return fail(outcome->error());
  }
  context.log("test → " + name + " ok");
  return {};
}
