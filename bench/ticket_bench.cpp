// Kitchen tickets: the ticket page's rasteriser in the engine, and the whole test-button road
// (dispatcher, hidden ticket window, raster, CUPS raw job) to a printer on 127.0.0.1.
//   ticket_bench [--rasters N] [--tickets N] [--menu-ms N]
// The first ticket is pressed as a quick user would after start: the tray menu opens, "Printers"
// is chosen `--menu-ms` later (default 500), and Test as soon as the printers window shows its list.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/support/temp_folder.hpp"
#include "platform/tasks.hpp"
#include "shell/tray_menu.hpp"
#include "ticket_road.hpp"
#include "webview/private_desktop.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// A ticket whose picture at 576 dots is exactly 600 rows: blocks of text, the last black dot on
// row 599. Then `count` rasters one after another, each timed inside the page.
std::string raster_script(int count) {
  return R"((async () => {
  bvTicket(null);
  const t = document.getElementById('t');
  t.style.width = '576px';
  t.style.padding = '0';
  for (let i = 0; i < 20; i++) {
    const d = t.appendChild(document.createElement('div'));
    d.style.height = '29px';
    d.style.font = 'bold 22px monospace';
    d.textContent = 'Line ' + i + ' কাচ্চি বিরিয়ানি × 2  Large · Extra egg';
  }
  const last = t.appendChild(document.createElement('div'));
  last.style.cssText = 'height:19px';
  const foot = t.appendChild(document.createElement('div'));
  foot.style.cssText = 'height:1px;background:#000';
  const times = [];
  let bytes = 0;
  for (let i = 0; i < )" + std::to_string(count) + R"(; i++) {
    const start = performance.now();
    const out = await bvRaster(576);
    times.push(performance.now() - start);
    bytes = out.length;
  }
  window.__bench = {times, bytes};
})(); 0)";
}

// Until the page drawn in the printers window holds its station rows or the note in their place.
constexpr const char* PRINTERS_LISTED =
    "(document.getElementById('stations')?.children.length > 0 || "
    "document.getElementById('stEmpty')?.hidden === false) || null";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Result<nlohmann::json> poll_page(platform::App& app, const std::string& label, const std::string& expression,
                                 std::chrono::seconds deadline) {
  const auto end = Clock::now() + deadline;
  while (Clock::now() < end) {
    std::promise<Result<std::string>> answer;
    auto got = answer.get_future();
    if (auto posted = app.evaluate_script(label, expression, [&answer](Result<std::string> r) {
          answer.set_value(std::move(r));
        });
        !posted)
      return fail(posted.error());
    auto value = got.get();
    if (value && *value != "null") return nlohmann::json::parse(*value);
    std::this_thread::sleep_for(50ms);
  }
  return fail("the page never finished");
}

}  // namespace

int main(int argc, char** argv) {
  int rasters = 20;
  int tickets = 10;
  int menu_ms = 500;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--rasters") rasters = std::atoi(argv[i + 1]);
    if (option == "--tickets") tickets = std::atoi(argv[i + 1]);
    if (option == "--menu-ms") menu_ms = std::atoi(argv[i + 1]);
  }
  gui::TempFolder scratch("belvora-ticket-bench");
  if (auto ended = webview_test::run_tests_on_private_desktop(scratch.path())) return *ended;

  int status = 0;
  try {
    ticket_road::Road road(scratch.path());
    auto ran = road.run([&](platform::App& app, const ticket_road::Road::TestStation& test_station) {
      on_tray_menu_opening(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(menu_ms));
      const auto opened = Clock::now();
      open_printer_window(app);
      if (auto listed = poll_page(app, "printer", PRINTERS_LISTED, 60s); !listed) {
        std::fprintf(stderr, "printers window: %s\n", listed.error().c_str());
        status = 1;
        return;
      }
      const double listed_ms = ms_since(opened);
      const auto first_start = Clock::now();
      if (auto first = test_station(ticket_road::QUEUE, "Grill", 80); !first) {
        std::fprintf(stderr, "first ticket failed: %s\n", first.error().c_str());
        status = 1;
        return;
      }
      const double first_answered = ms_since(first_start);
      road.printer().wait_jobs(1, 60s);
      const double first_printed = ms_since(first_start);

      std::vector<double> answered, printed;
      for (int i = 0; i < tickets; ++i) {
        const auto start = Clock::now();
        if (auto done = test_station(ticket_road::QUEUE, "Grill", 80); !done) {
          std::fprintf(stderr, "ticket failed: %s\n", done.error().c_str());
          status = 1;
          return;
        }
        answered.push_back(ms_since(start));
        road.printer().wait_jobs(static_cast<std::size_t>(i) + 2, 60s);
        printed.push_back(ms_since(start));
      }
      const auto jobs = road.printer().wait_jobs(0, 0s);
      const auto& last = jobs.back();
      std::printf("first ticket, pressed as the printers window showed its list (%.0f ms after it opened, "
                  "%d ms after the tray menu):\n",
                  listed_ms, menu_ms);
      std::printf("  answered:        %.0f ms\n", first_answered);
      std::printf("  at the printer:  %.0f ms\n", first_printed);
      std::printf("later tickets, %d at 576 dots (%zu bytes, %d rows each):\n", tickets,
                  last.bytes.size(), last.tickets && !last.tickets->empty() ? last.tickets->front().rows : 0);
      std::printf("  answered:        median %.0f ms, 90th percentile %.0f ms\n", median(answered),
                  percentile(answered, 0.9));
      std::printf("  at the printer:  median %.0f ms, 90th percentile %.0f ms\n", median(printed),
                  percentile(printed, 0.9));

      (void)app.evaluate_script("ticket", raster_script(rasters), {});
      auto result = poll_page(app, "ticket", "window.__bench || null", 120s);
      if (!result) {
        std::fprintf(stderr, "raster benchmark: %s\n", result.error().c_str());
        status = 1;
        return;
      }
      const auto times = (*result)["times"].get<std::vector<double>>();
      std::printf("bvRaster of a 600-row ticket at 576 dots, %d runs (%d bytes):\n", rasters,
                  (*result)["bytes"].get<int>());
      std::printf("  median %.1f ms, fastest %.1f ms, 90th percentile %.1f ms\n", median(times),
                  *std::min_element(times.begin(), times.end()), percentile(times, 0.9));
    });
    if (!ran) {
      std::fprintf(stderr, "%s\n", ran.error().c_str());
      status = 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  std::fflush(nullptr);
  std::_Exit(status);
}
