#include "printing/ticket_rules.hpp"

#include <cstdio>

namespace {

std::string json_text(const nlohmann::json& value) {
  // Invalid UTF-8 cannot reach a script; it is shown as U+FFFD instead.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string ticket_nonce(std::uint64_t counter, std::uint64_t random) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(random));
  return "kot-" + std::to_string(counter) + "-" + hex;
}

std::string show_script(const nlohmann::json& job, std::string_view nonce) {
  return "(function(){if(typeof window.bvTicket==='function'&&window.bvApp&&typeof window.bvApp.invoke==='function'"
         "&&window.bvTicket(" + json_text(job) + ")===true){window.bvApp.invoke('ticket_ready',{nonce:" +
         json_text(std::string(nonce)) + "}).catch(function(){});}})();";
}

std::string raster_script(int dots, std::string_view nonce) {
  return "(function(){if(typeof window.bvRaster==='function'){window.bvRaster(" + std::to_string(dots) +
         ").then(function(data){return window.bvApp.invoke('ticket_raster',{nonce:" + json_text(std::string(nonce)) +
         ",data:data});}).catch(function(){});}})();";
}

int raster_dots(const nlohmann::json& job) {
  if (!job.is_object()) return RASTER_DOTS_WIDE;
  auto paper = job.find("paper");
  if (paper == job.end()) return RASTER_DOTS_WIDE;
  // A whole number however the JSON value holds it; 58.0 and "58" are no whole number.
  const bool narrow = paper->is_number_unsigned() ? paper->get<std::uint64_t>() == PAPER_NARROW_MM
                      : paper->is_number_integer() ? paper->get<std::int64_t>() == PAPER_NARROW_MM
                                                   : false;
  return narrow ? RASTER_DOTS_NARROW : RASTER_DOTS_WIDE;
}

nlohmann::json test_ticket_job(std::string_view station, std::uint32_t paper) {
  return {
      {"paper", paper},
      {"station", std::string(station)},
      {"test", true},
      {"kind", "table"},
      {"table", "1"},
      {"no", "0"},
      {"lines",
       {{{"qty", 1}, {"name", "প্রিন্টার পরীক্ষা / Printer test"}, {"opts", {std::to_string(paper) + " mm"}}}}},
  };
}

std::string log_outcome(const Result<>& outcome) {
  if (outcome) return "ok";
  return "FAILED " + failed_debug_form(outcome.error());
}
