/*
 * Maps a page command's name to its handler and runs the handler either on the calling thread or
 * in a spawned task. Each handler decodes its arguments through CommandArgs and rejects with the
 * first decode or operation error. Otherwise it resolves with null or a value, so every path
 * answers the page once. Printing handlers receive a PrintingContext that reads the session token
 * under the Alerts lock only when asked, and that logs to print.log.
 */
#include "shell/dispatch.hpp"

#include <algorithm>
#include <functional>

#include "pages/identity.hpp"
#include "platform/tasks.hpp"
#include "printing/printer_commands.hpp"
#include "printing/ticket.hpp"
#include "session/login.hpp"
#include "session/session_tasks.hpp"
#include "shell/command_args.hpp"
#include "shell/log_files.hpp"

namespace {

// Owns the invocation once it is moved in, so a task can still answer the reply after
// invoke_handler returns. app is a reference and must outlive every task.
struct CommandCall {
  platform::App& app;
  // Held by value, so each call keeps its own copy of the shared handles.
  ManagedState managed;
  platform::Invocation call;
  CommandArgs args() const { return CommandArgs(call.command, call.args); }
};

void run_open_web(CommandCall& c) {
  auto path = c.args().text("path");
  // `return reply.reject(...)` compiles because reject returns void. Each early return leaves the
  // reply answered once.
  if (!path) return c.call.reply.reject(path.error());
  auto url = open_web_url(*path);
  if (!url) return c.call.reply.reject(url.error());
  if (auto opened = c.app.open_url(*url); !opened) return c.call.reply.reject(opened.error());
  c.call.reply.resolve(nullptr);
}

void run_login(CommandCall& c) {
  auto args = c.args();
  auto email = args.text("email");
  if (!email) return c.call.reply.reject(email.error());
  auto password = args.text("password");
  if (!password) return c.call.reply.reject(password.error());
  auto answer = login(c.app, *email, *password, service_transport());
  if (!answer) return c.call.reply.reject(answer.error());
  c.call.reply.resolve(*answer);
}

void run_start(CommandCall& c) {
  auto answer = start_session(c.app, service_transport());
  if (!answer) return c.call.reply.reject(answer.error());
  c.call.reply.resolve(*answer);
}

void run_set_lang(CommandCall& c) {
  auto lang = c.args().text("lang");
  if (!lang) return c.call.reply.reject(lang.error());
  // Any value other than "en", an unknown code included, sets english to false.
  bool english = is_english(*lang);
  {
    std::lock_guard lock(c.managed.alerts->mutex);
    c.managed.alerts->english = english;
  }
  c.call.reply.resolve(nullptr);
}

PrintingContext printing_context(CommandCall& c) {
  return PrintingContext{
      .app = c.app,
      .kot = *c.managed.kot,
      .session_token =
          [alerts = c.managed.alerts] {
            std::lock_guard lock(alerts->mutex);
            return alerts->token;
          },
      .log = [&app = c.app](std::string_view line) { log_line(app, PRINT_LOG, line); },
  };
}

void answer_null(platform::Reply& reply, const Result<>& result) {
  if (result) {
    reply.resolve(nullptr);
  } else {
    reply.reject(result.error());
  }
}

void run_list_printers(CommandCall& c) { c.call.reply.resolve(list_printers(printing_context(c))); }

void run_set_printer(CommandCall& c) {
  auto name = c.args().optional_c_text("name");
  if (!name) return c.call.reply.reject(name.error());
  answer_null(c.call.reply, set_printer(printing_context(c), *name));
}

void run_set_raw(CommandCall& c) {
  auto args = c.args();
  auto name = args.c_text("name");
  if (!name) return c.call.reply.reject(name.error());
  auto on = args.boolean("on");
  if (!on) return c.call.reply.reject(on.error());
  answer_null(c.call.reply, set_raw(printing_context(c), *name, *on));
}

void run_set_stations(CommandCall& c) {
  auto map = c.args().text_map("map");
  if (!map) return c.call.reply.reject(map.error());
  auto saved = set_stations(printing_context(c), *map);
  if (!saved) return c.call.reply.reject(saved.error());
  c.call.reply.resolve(*saved);  // how many stations got a printer: the page's saved message
}

void run_test_print(CommandCall& c) {
  auto name = c.args().c_text("name");
  if (!name) return c.call.reply.reject(name.error());
  answer_null(c.call.reply, test_print(printing_context(c), c.call.window, *name));
}

void run_test_station(CommandCall& c) {
  auto args = c.args();
  auto name = args.c_text("name");
  if (!name) return c.call.reply.reject(name.error());
  auto station = args.text("station");
  if (!station) return c.call.reply.reject(station.error());
  auto paper = args.u32("paper");
  if (!paper) return c.call.reply.reject(paper.error());
  answer_null(c.call.reply, test_station(printing_context(c), *name, *station, *paper));
}

void run_ticket_ready(CommandCall& c) {
  auto nonce = c.args().text("nonce");
  if (!nonce) return c.call.reply.reject(nonce.error());
  // The decoded nonce is moved on because this handler does not read it again.
  ticket_ready(*c.managed.kot, c.call.window, std::move(*nonce));
  c.call.reply.resolve(nullptr);
}

void run_ticket_raster(CommandCall& c) {
  auto args = c.args();
  auto nonce = args.text("nonce");
  if (!nonce) return c.call.reply.reject(nonce.error());
  auto data = args.bytes("data");
  if (!data) return c.call.reply.reject(data.error());
  ticket_raster(*c.managed.kot, c.call.window, std::move(*nonce), std::move(*data));
  c.call.reply.resolve(nullptr);
}

// Inline runs the handler on the thread that received the command. Task runs it through
// platform::spawn_task.
enum class Runs { Inline, Task };

struct Command {
  std::string_view name;
  Runs runs;
  std::function<void(CommandCall&)> run;
};

const std::vector<Command>& commands() {
  // Built on first use. The function-local static is initialised once, even under concurrent first
  // calls, as the language guarantees.
  static const std::vector<Command> table = {
      {"login", Runs::Task, run_login},
      {"start", Runs::Task, run_start},
      {"set_raw", Runs::Task, run_set_raw},
      {"open_web", Runs::Inline, run_open_web},
      {"set_lang", Runs::Inline, run_set_lang},
      {"test_print", Runs::Task, run_test_print},
      // A task: checking a named printer asks the print server, which may take seconds to answer.
      {"set_printer", Runs::Task, run_set_printer},
      {"set_stations", Runs::Task, run_set_stations},
      {"test_station", Runs::Task, run_test_station},
      {"ticket_ready", Runs::Inline, run_ticket_ready},
      {"list_printers", Runs::Task, run_list_printers},
      {"ticket_raster", Runs::Inline, run_ticket_raster},
  };
  return table;
}

}  // namespace

Result<std::string> open_web_url(std::string_view path) {
  // Only exact matches pass: "/contact/" or "/contact?x" is refused.
  if (std::ranges::find(OPEN_WEB_PATHS, path) == std::end(OPEN_WEB_PATHS)) return fail("not allowed");
  return service_url(path);
}

bool is_english(std::string_view lang) { return lang == "en"; }

bool invoke_handler(platform::App& app, const ManagedState& managed, platform::Invocation& call) {
  // Linear search by name. An unknown name leaves call untouched, so the bridge can still answer
  // it.
  auto command = std::ranges::find(commands(), call.command, &Command::name);
  if (command == commands().end()) return false;
  // Copied out of the table so the task holds its own function object.
  auto run = command->run;
  if (command->runs == Runs::Inline) {
    CommandCall c{app, managed, std::move(call)};
    run(c);
    return true;
  }
  // The shared_ptr keeps the lambda copyable while it owns the moved invocation. After either
  // branch, the caller's call is moved-from.
  platform::spawn_task([run, c = std::make_shared<CommandCall>(CommandCall{app, managed, std::move(call)})] { run(*c); });
  return true;
}
