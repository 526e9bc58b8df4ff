// The floor the program is measured against: one GTK window with one WebKit view, as a plain
// user of WebKitGTK would write it, showing the program's start page with the same bytes and
// the same content security policy. It prints "page-loaded bare" to stdout when the page has
// finished loading, the line the start-up benchmark waits for.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "pages/builtin_config.hpp"
#include "pages/local_pages.hpp"
#include "pages/page_store.hpp"

namespace {

constexpr const char* SCHEME = "bare";
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 820;

std::uint64_t random64() {
  static std::mt19937_64 engine{std::random_device{}()};
  return engine();
}

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto& store = *static_cast<const pages::PageStore*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto page = pages::serve_local_page(store, CONTENT_SECURITY_POLICY, path ? path : "/", random64);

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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  static bool reported = false;
  if (event != WEBKIT_LOAD_FINISHED || reported) return;
  reported = true;
  std::fputs("page-loaded bare\n", stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const pages::PageStore store;

  // The default context, as a plain user has it; the scheme is secure and local like the
  // program's, so the page runs in the same kind of context.
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, SCHEME, answer, const_cast<pages::PageStore*>(&store), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
  webkit_security_manager_register_uri_scheme_as_local(security, SCHEME);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare window");
  gtk_window_set_default_size(GTK_WINDOW(window), WIDTH, HEIGHT);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // The one setting both sides share on purpose: without a GPU, composited rendering through
  // software GL costs start-up time and memory that are no part of either program.
  // BENCH_BARE_ACCELERATION=default keeps WebKit's own policy, to measure what that costs.
  if (g_strcmp0(g_getenv("BENCH_BARE_ACCELERATION"), "default") != 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  webkit_web_view_load_uri(view, (std::string(SCHEME) + "://localhost/index.html").c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
