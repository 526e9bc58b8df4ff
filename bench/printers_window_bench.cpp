// The printers window from opening to its list drawn: a new window with a web view loads
// printer.html (the page store's bytes under the local pages' policy), the page asks for
// list_printers, the real command body answers on a worker thread (the printers of the print
// server, printer.json, the stations while signed out), and the page renders and paints.
// Measured against a print server with 20 queues, with no print server at all, and with one
// that accepts connections and never answers.
//   printers_window_bench [rounds] [new|related|spare|warm] [lead ms]   (under a display, e.g. xvfb-run)
// `warm` is the program's road: the window takes a view that has shown printer.html once out
// of sight, started `lead` ms before the window opens (when the tray menu began to open).
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <webkit2/webkit2.h>

#include "bench_stats.hpp"
#include "fake_app.hpp"
#include "pages/builtin_config.hpp"
#include "pages/local_pages.hpp"
#include "pages/page_store.hpp"
#include "platform/cups/cups_printers.hpp"
#include "printing/printer_commands.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* SCHEME = "bench";
constexpr int QUEUES = 20;

// The program's printer service on CUPS; the rest of the platform is not needed here.
struct CupsApp : FakeApp {
  platform::SystemPrinters system_printers() override { return platform::cups::list_printers(); }
};

struct Bench {
  const pages::PageStore store;
  CupsApp app;
  Kot kot;
  PrintingContext printing{.app = app,
                           .kot = kot,
                           .session_token = [] { return std::optional<std::string>{}; },
                           .log = [](std::string_view) {}};
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  Clock::time_point opened;
  std::optional<double> drawn_ms;
  double asked_ms = 0;   // the page's list_printers call reached native code
  double listed_ms = 0;  // the command's answer was ready
  std::size_t listed = 0;
};

std::uint64_t random64() {
  static std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = pages::serve_local_page(bench.store, CONTENT_SECURITY_POLICY, path ? path : "/", random64);
  auto* body = new std::string(std::move(page.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer b) { delete static_cast<std::string*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(page.status), nullptr);
  if (!page.mime.empty()) webkit_uri_scheme_response_set_content_type(response, page.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : page.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The page API as far as this page needs it: list_printers goes to native code, every other
// command answers null. "drawn" is posted after the first paint that follows the answer.
constexpr const char* PAGE_API = R"JS(
(function () {
  var pending = null;
  window.__benchAnswer = function (value) {
    var resolve = pending; pending = null;
    resolve(value);
    requestAnimationFrame(function () {
      setTimeout(function () { window.webkit.messageHandlers.bench.postMessage('drawn'); }, 0);
    });
  };
  window.bvApp = { invoke: function (command) {
    if (command !== 'list_printers') return Promise.resolve(null);
    return new Promise(function (resolve) {
      pending = resolve;
      window.webkit.messageHandlers.bench.postMessage('list_printers');
    });
  } };
})();
)JS";

struct Round {
  Bench* bench;
  WebKitWebView* view;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto& round = *static_cast<Round*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string message = text ? text : "";
  g_free(text);
  if (message == "drawn") {
    round.bench->drawn_ms = std::chrono::duration<double, std::milli>(Clock::now() - round.bench->opened).count();
    g_main_loop_quit(round.bench->loop);
    return;
  }
  // Off the UI thread, as the program runs the command; the answer comes back to it.
  round.bench->asked_ms = std::chrono::duration<double, std::milli>(Clock::now() - round.bench->opened).count();
  std::thread([&round] {
    auto answer = list_printers(round.bench->printing);
    round.bench->listed_ms = std::chrono::duration<double, std::milli>(Clock::now() - round.bench->opened).count();
    round.bench->listed = answer["printers"].size();
    auto* script = new std::string("window.__benchAnswer(" + answer.dump() + ")");
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer data) -> gboolean {
      auto* pair = static_cast<std::pair<Round*, std::string*>*>(data);
      webkit_web_view_evaluate_javascript(pair->first->view, pair->second->c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
      delete pair->second;
      delete pair;
      return G_SOURCE_REMOVE;
    }, new std::pair<Round*, std::string*>(&round, script), nullptr);
  }).detach();
}

// How the window's web view gets its web process: a new one (as the program does), the one of
// a view that stays (WebKit's "related-view"), or one started ahead by a spare view.
enum class Process { New, Related, Spare };
bool warm_spare = false;  // the spare shows the printers page once, hidden, before it is taken
guint lead_ms = 1500;      // from the spare's start to the window's opening
Process process_mode = Process::New;
WebKitWebView* elder = nullptr;  // Related: the view whose web process the window shares
WebKitWebView* spare = nullptr;  // Spare: a view made ahead, its web process already running

WebKitUserContentManager* new_content() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(PAGE_API, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  return content;
}

WebKitWebView* new_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      nullptr));
}

void settle(GMainLoop* loop, guint ms) {
  g_timeout_add(ms, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
}

// A view made well before it is needed. A view starts no web process until its first load,
// so the spare loads a blank page; a process that has committed nothing but that is kept for
// the next navigation.
void make_spare(WebKitWebContext* context, GMainLoop* loop) {
  WebKitUserContentManager* content = new_content();
  spare = WEBKIT_WEB_VIEW(g_object_ref_sink(new_view(context, content)));
  g_object_unref(content);
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(spare),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_load_uri(spare, warm_spare ? (std::string(SCHEME) + "://localhost/printer.html").c_str() : "about:blank");
  settle(loop, lead_ms);
}

// One opening of the window; the time until the list is drawn, or nothing after 30 s.
std::optional<double> open_once(Bench& bench, WebKitWebContext* context) {
  WebKitUserContentManager* content =
      spare ? WEBKIT_USER_CONTENT_MANAGER(g_object_ref(webkit_web_view_get_user_content_manager(spare)))
            : new_content();

  bench.drawn_ms.reset();
  bench.opened = Clock::now();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 720);
  WebKitWebView* view = nullptr;
  bool took_spare = false;
  if (process_mode == Process::Related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", elder, "user-content-manager", content,
                                        nullptr));
  } else if (spare) {
    view = spare;
    spare = nullptr;
    took_spare = true;
  } else {
    view = new_view(context, content);
  }
  // A related view shares its elder's settings; setting them on it again keeps its load from
  // ever starting (WebKitGTK 2.50).
  if (process_mode != Process::Related)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  Round round{&bench, view};
  gulong handler = g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), &round);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (took_spare) g_object_unref(view);  // the window holds it now
  webkit_web_view_load_uri(view, (std::string(SCHEME) + "://localhost/printer.html").c_str());
  gtk_widget_show_all(window);

  guint timeout = g_timeout_add_seconds(30, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, bench.loop);
  g_main_loop_run(bench.loop);
  if (bench.drawn_ms) g_source_remove(timeout);
  g_signal_handler_disconnect(content, handler);
  gtk_widget_destroy(window);
  g_object_unref(content);
  if (process_mode == Process::Spare) make_spare(context, bench.loop);
  return bench.drawn_ms;
}

bool run(const char* command) { return std::system(command) == 0; }

void measure(Bench& bench, WebKitWebContext* context, const std::string& label, int rounds) {
  open_once(bench, context);  // the first window pays for starting the web process
  std::vector<double> times, asked, command;
  for (int i = 0; i < rounds; ++i) {
    if (auto ms = open_once(bench, context)) {
      times.push_back(*ms);
      asked.push_back(bench.asked_ms);
      command.push_back(bench.listed_ms - bench.asked_ms);
    }
  }
  if (times.empty()) {
    std::printf("%-28s no round finished\n", label.c_str());
    return;
  }
  std::printf("%-28s %2zu printers  drawn: median %7.1f ms, max %7.1f ms; of which page asks at %6.1f ms, "
              "command takes %6.1f ms  (%zu rounds)\n",
              label.c_str(), bench.listed, bench::median(times), *std::ranges::max_element(times),
              bench::median(asked), bench::median(command), times.size());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string mode = argc > 2 ? argv[2] : "new";
  if (argc > 3) lead_ms = static_cast<guint>(std::max(0, std::atoi(argv[3])));
  Bench bench;
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, SCHEME, serve, &bench, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_local(security, SCHEME);

  if (mode == "related") {
    process_mode = Process::Related;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    elder = WEBKIT_WEB_VIEW(g_object_ref_sink(new_view(context, content)));
    g_object_unref(content);
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(elder),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_web_view_load_uri(elder, "about:blank");
    settle(bench.loop, 1500);
  } else if (mode == "spare" || mode == "warm") {
    process_mode = Process::Spare;
    warm_spare = mode == "warm";
    make_spare(context, bench.loop);
  }

  char pattern[] = "/tmp/belvora-bench-print-XXXXXX";
  std::filesystem::path dir = mkdtemp(pattern);
  std::string socket = (dir / "cups.sock").string();

  // A print server with 20 queues (their printer is never asked: only the list is).
  std::string start = "scripts/private-cups '" + (dir / "cups").string() + "' > /dev/null";
  if (run(start.c_str())) {
    std::string server = (dir / "cups" / "cups.sock").string();
    for (int i = 1; i <= QUEUES; ++i)
      run(("CUPS_SERVER='" + server + "' lpadmin -p queue-" + std::to_string(i) + " -E -v socket://127.0.0.1:9").c_str());
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    measure(bench, context, "print server, 20 queues", rounds);
    run(("kill $(cat '" + (dir / "cups" / "cupsd.pid").string() + "')").c_str());
  } else {
    std::printf("print server, 20 queues     could not start scripts/private-cups\n");
  }

  ::setenv("CUPS_SERVER", (dir / "nothing.sock").c_str(), 1);
  measure(bench, context, "no print server", rounds);

  // Accepts connections into its backlog and never answers.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 64);
  ::setenv("CUPS_SERVER", socket.c_str(), 1);
  measure(bench, context, "print server never answers", std::min(rounds, 3));
  std::printf("(the print server time-out is %lld ms)\n",
              static_cast<long long>(platform::cups::PRINT_SERVER_TIMEOUT.count()));
  ::close(fd);
  std::filesystem::remove_all(dir);
  return 0;
}
