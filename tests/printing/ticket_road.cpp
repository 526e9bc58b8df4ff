/*
 * Sets up an isolated environment for one end-to-end run of the kitchen-ticket path, then drives
 * the real application while test code runs beside it. The constructor points HOME, the XDG
 * folders and CUPS_SERVER under `home`, starts a private scheduler with two queues on the thermal
 * printer's port, and saves a printer config naming the raw queue. `run` builds the app context on
 * a thread with its own stack size and assembles the application spec. The spec's setup stores the
 * App pointer and spawns a task that runs `work` and then exits the app. Test-station calls go
 * through the program's own invoke handler and wait for its reply up to a deadline.
 */
#include "ticket_road.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <future>
#include <optional>

#include "pages/builtin_config.hpp"
#include "pages/local_pages.hpp"
#include "platform/tasks.hpp"
#include "platform/toolkit.hpp"
#include "printing/printer_settings.hpp"
#include "shell/dispatch.hpp"
#include "shell/startup.hpp"

namespace ticket_road {
namespace {

// After this long the call is reported as never answered, so the task does not block forever.
constexpr auto ANSWER_DEADLINE = std::chrono::seconds(120);

// Fills all 64 bits from arc4random_buf; serve_local_page is handed this as its random source.
std::uint64_t random64() {
  std::uint64_t value = 0;
  arc4random_buf(&value, sizeof value);
  return value;
}

Result<> call_test_station(platform::App& app, const ManagedState& managed, const std::string& printer,
                           const std::string& station, std::uint32_t paper) {
  // The promise is shared with the Reply lambda, so a reply that comes after the deadline has
  // passed still has a live promise to set.
  auto answer = std::make_shared<std::promise<Result<>>>();
  auto answered = answer->get_future();
  platform::Invocation call{"test_station",
                            {{"name", printer}, {"station", station}, {"paper", paper}},
                            "printer",
                            platform::Reply([answer](bool ok, const nlohmann::ordered_json& value) {
                              // Only a successful null reply counts as success. A reply that is ok
                              // but carries data also becomes a failure: ok with {"x":1} yields
                              // fail("{\"x\":1}").
                              if (ok && value.is_null()) return answer->set_value({});
                              answer->set_value(fail(value.is_string() ? value.get<std::string>() : value.dump()));
                            })};
  // When nothing was dispatched, no reply will come, so the call returns at once instead of
  // waiting out the deadline.
  if (!invoke_handler(app, managed, call)) return fail("test_station is no command");
  if (answered.wait_for(ANSWER_DEADLINE) != std::future_status::ready) return fail("test_station never answered");
  return answered.get();
}

}  // namespace

// The pid in the app id gives each process its own config and state folders under the shared XDG
// roots.
Road::Road(const std::filesystem::path& home)
    : home_(home), app_id_("app.belvora.ticketroad.p" + std::to_string(::getpid())) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  // The printer must exist before the queues are added, because both queues take its port.
  cups_ = std::make_unique<printing_test::PrivateCups>();
  printer_ = std::make_unique<demo::ThermalPrinter>(home / "tickets");
  cups_->add_queue(QUEUE, printer_->port());
  cups_->add_queue(PAGE_QUEUE, printer_->port());
  ::setenv("CUPS_SERVER", cups_->socket_path().c_str(), 1);

  PrintCfg cfg;
  cfg.raw = {QUEUE};
  const auto folder = home / "config" / app_id_;
  std::filesystem::create_directories(folder);
  // A constructor cannot return a Result, so a failed save is thrown.
  if (auto saved = save_cfg_at(folder / PRINTER_FILE, cfg); !saved) throw std::runtime_error(saved.error());
}

// Mirrors the XDG_STATE_HOME set in the constructor.
std::filesystem::path Road::print_log() const { return home_ / "state" / app_id_ / "logs" / "print.log"; }

Result<> Road::run(const std::function<void(platform::App&, const TestStation&)>& work) {
  // `context` is emplaced inside the lambda that runs on the sized thread; a failed build returns
  // before `context` is read.
  std::optional<AppContext> context;
  if (auto built = platform::run_on_sized_thread(CONTEXT_THREAD_STACK,
                                                 [&] { context.emplace(build_context(pages::PageStore{})); });
      !built) {
    return built;
  }
  ManagedState managed;
  platform::AppSpec spec;
  spec.app_id = app_id_;
  spec.name = context->config.product_name;
  spec.version = context->config.version;
  spec.icon = context->icon;
  spec.serve_local = [&context](std::string_view path) {
    return pages::serve_local_page(context->store, context->config.csp, path, random64);
  };
  spec.page_api_scripts = context->page_api_scripts;
  spec.window_state_file = ".window-state.json";
  // The invoke lambda is created before the App exists, so it reads the pointer through this
  // handle, which setup fills in.
  auto handle = std::make_shared<platform::App*>(nullptr);
  spec.invoke = [managed, handle](platform::Invocation& call) { return invoke_handler(**handle, managed, call); };
  // Captures `context`, `managed` and `work` by reference; they live on this frame while run()
  // loops below.
  spec.setup = [&, handle](platform::App& app) -> Result<> {
    *handle = &app;
    platform::spawn_task([&app, &managed, &work] {
      work(app, [&](const std::string& printer, const std::string& station, std::uint32_t paper) {
        return call_test_station(app, managed, printer, station, paper);
      });
      // Ending the loop here is what lets run() return once `work` is done.
      app.exit_app(0);
    });
    return {};
  };
  auto app = platform::gtk::build_application(std::move(spec));
  if (!app) return fail(app.error());
  (*app)->run();
  return {};
}

}  // namespace ticket_road
