/*
 * Prints kitchen tickets through a hidden ticket window, one at a time in the whole process.
 * print_ticket makes sure the window exists, makes a fresh nonce and sends the job to the page
 * until ticket_ready records that same nonce in Kot. For a printer in printer.json's raw set it
 * then asks the page for a picture, polls Kot until ticket_raster delivers one for the nonce, and
 * sends the bytes raw; for any other printer it prints the window silently and waits for the
 * callback. Because every answer from the page carries the nonce, an answer that belongs to an
 * earlier ticket is ignored.
 */
#include "printing/ticket.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <random>

#include "platform/tasks.hpp"
#include "printing/printer_settings.hpp"
#include "printing/ticket_rules.hpp"

namespace {

// Held from a ticket's start to its outcome, across every wait: one ticket at a time.
std::mutex& ticket_lock() {
  static std::mutex TICKET_LOCK;
  return TICKET_LOCK;
}

// A new counter value for each ticket, combined with a random value by ticket_nonce, so no two
// tickets in a run share a nonce.
std::atomic<std::uint64_t> TICKET_COUNTER{0};

std::uint64_t system_random64() {
  std::random_device device;
  // random_device yields unsigned int, so two draws fill the 64 bits, the first one in the high
  // half.
  return (static_cast<std::uint64_t>(device()) << 32) | device();
}

bool ready_is(Kot& kot, const std::string& nonce) {
  std::lock_guard lock(kot.mutex);
  return kot.ready == nonce;
}

// Shows the job until the page confirms this very nonce; a freshly made window needs a few tries.
bool handshake(const TicketDeps& deps, const std::string& script, const std::string& nonce) {
  // 30 tries at 200 ms give the page about six seconds; the script is sent again on each try
  // because a page that is still loading may miss it.
  for (int attempt = 0; attempt < TICKET_READY_TRIES; ++attempt) {
    (void)deps.app.evaluate_script(TICKET_WINDOW, script, {});
    deps.clock.sleep_for(TICKET_READY_INTERVAL);
    if (ready_is(deps.kot, nonce)) return true;
  }
  return false;
}

Result<> print_silently(const TicketDeps& deps, const std::string& printer) {
  std::promise<Result<>> promise;
  auto answer = promise.get_future();
  // ticket_done: the routine reads a callback dropped uncalled as a closed channel.
  deps.app.print_silent(TICKET_WINDOW, printer, [promise = std::move(promise)](Result<> outcome) mutable {
    promise.set_value(std::move(outcome));
  });
  // The wait goes through deps.clock so tests control time; after 60 seconds the ticket fails, and
  // any later answer of the callback is dropped.
  const bool answered = deps.clock.wait_for(
      [&](std::chrono::milliseconds within) { return answer.wait_for(within) == std::future_status::ready; },
      PRINT_ANSWER_TIMEOUT);
  if (!answered) return fail("no answer from the printer");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail("cancelled");
  }
}

std::optional<std::vector<std::uint8_t>> take_picture(Kot& kot, const std::string& nonce) {
  std::lock_guard lock(kot.mutex);
  // A picture whose nonce is different is left in place; a matching one is moved out and the slot
  // is cleared so it cannot be taken twice.
  if (!kot.raster || kot.raster->nonce != nonce) return std::nullopt;
  auto picture = std::move(kot.raster->picture);
  kot.raster.reset();
  return picture;
}

Result<> print_raw(const TicketDeps& deps, const std::string& printer, const nlohmann::json& job,
                   const std::string& nonce) {
  {
    std::lock_guard lock(deps.kot.mutex);
    // Clears any picture left over from an earlier ticket before asking for a new one.
    deps.kot.raster.reset();
  }
  if (auto asked = deps.app.evaluate_script(TICKET_WINDOW, raster_script(raster_dots(job), nonce), {}); !asked) {
    return asked;
  }
  std::optional<std::vector<std::uint8_t>> picture;
  // 100 polls at 100 ms give the page about ten seconds to deliver the picture.
  for (int poll = 0; poll < RASTER_POLLS && !picture; ++poll) {
    deps.clock.sleep_for(RASTER_POLL_INTERVAL);
    picture = take_picture(deps.kot, nonce);
  }
  if (!picture) return fail("could not make the ticket picture");
  // The task captures the printer and the bytes by value so that it owns them while it runs in
  // run_blocking.
  auto sent = platform::run_blocking([&app = deps.app, printer, bytes = std::move(*picture)]() mutable {
    return app.send_raw(printer, std::move(bytes));
  });
  try {
    return sent.get();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

platform::WindowSpec ticket_window_spec() {
  platform::WindowSpec spec;
  spec.label = TICKET_WINDOW;
  spec.page = "ticket.html";
  spec.title = "Belvora KOT";
  spec.size = TICKET_WINDOW_SIZE;
  spec.centered = false;
  spec.hidden = true;
  return spec;
}

Result<> ensure_ticket_window(platform::App& app) {
  if (app.has_window(TICKET_WINDOW)) return {};
  auto created = app.create_window(ticket_window_spec());
  // Made meanwhile by the other caller (a ticket, or the tray menu making it ahead): as good.
  if (!created && app.has_window(TICKET_WINDOW)) return {};
  return created;
}

Result<> print_ticket(const TicketDeps& deps, const std::string& printer, const nlohmann::json& job) {
  std::lock_guard ticket(ticket_lock());
  if (auto window = ensure_ticket_window(deps.app); !window) return window;

  const std::uint64_t counter = TICKET_COUNTER.fetch_add(1);
  // The randomness from deps is used when a test supplies it, and the system's otherwise.
  const std::string nonce = ticket_nonce(counter, deps.random64 ? deps.random64() : system_random64());
  if (!handshake(deps, show_script(job, nonce), nonce)) return fail("ticket page did not load");

  // raw is read at print time, so switching direct printing in the printers window applies to the
  // very next ticket.
  const PrintCfg cfg = load_cfg(deps.app);
  if (cfg.raw.contains(printer)) return print_raw(deps, printer, job, nonce);
  return print_silently(deps, printer);
}

Result<> test_station(const PrintingContext& context, std::string_view name, std::string_view station,
                      std::uint32_t paper, platform::Clock& clock) {
  const auto printers = context.app.system_printers().names;
  // Only a name that the system currently lists as a printer gets a test ticket.
  if (std::ranges::find(printers, name) == printers.end()) return fail("unknown printer");
  const Result<> outcome =
      print_ticket({context.app, context.kot, clock}, std::string(name), test_ticket_job(station, paper));
  context.log("test KOT " + std::string(station) + " → " + std::string(name) + " " + log_outcome(outcome));
  return outcome;
}

void ticket_ready(Kot& kot, std::string_view window, std::string nonce) {
  // Other windows and oversize nonces are dropped before the lock is taken; any other nonce simply
  // replaces the last one, and handshake compares it.
  if (window != TICKET_WINDOW || nonce.size() > NONCE_MAX_LEN) return;
  std::lock_guard lock(kot.mutex);
  kot.ready = std::move(nonce);
}

void ticket_raster(Kot& kot, std::string_view window, std::string nonce, std::vector<std::uint8_t> data) {
  if (window != TICKET_WINDOW || nonce.size() > NONCE_MAX_LEN) return;
  // Empty pictures and pictures over RASTER_MAX_BYTES are dropped, so take_picture keeps waiting.
  if (data.empty() || data.size() > RASTER_MAX_BYTES) return;
  std::lock_guard lock(kot.mutex);
  kot.raster = TicketPicture{std::move(nonce), std::move(data)};
}
