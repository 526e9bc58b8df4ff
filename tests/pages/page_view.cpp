/*
 * Runs one of the program's local pages in a real WebKit view for tests. The constructor registers
 * the bv scheme, whose serve() reads files from BV_UI_DIR and attaches a content security policy
 * to HTML, and injects the stub script configured from StubOptions at document start. open() and
 * open_page() load a page, then wait for load completion and a readiness condition; run(), eval()
 * and wait_until() evaluate script asynchronously and spin the main loop until the answer arrives.
 * snapshot_png() captures the visible view the same way.
 */
#include "page_view.hpp"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include "main_loop.hpp"
#include "pages/local_pages.hpp"

#include <fstream>
#include <sstream>

namespace pages_test {
namespace {

// Pages are requested as ORIGIN plus a relative page name; the constructor registers this scheme
// as secure.
constexpr const char* SCHEME = "bv";
constexpr const char* ORIGIN = "bv://app";
// Base policy for every response; an HTML response gets a policy composed from it plus the nonces
// filled into that page.
constexpr const char* CSP =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; script-src 'self'; connect-src bv-ipc: http://ipc.localhost";

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<char, GFree>;

// Binary mode keeps bytes such as PNG data unchanged.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The comparison is case-sensitive: "logo.PNG" is served as application/octet-stream.
const char* mime_of(const std::filesystem::path& file) {
  const auto ext = file.extension().string();
  if (ext == ".html") return "text/html";
  if (ext == ".css") return "text/css";
  if (ext == ".js") return "text/javascript";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

struct PendingEval {
  bool done = false;
  EvalResult result;
};

}  // namespace

struct PageView::Impl {
  GPtr<WebKitWebContext> context;
  GPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // owned by the window
  bool load_finished = false;
  std::string load_error;

  // Every request is finished exactly once, either with an error or with a response.
  static void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const std::filesystem::path file = std::filesystem::path(BV_UI_DIR) / path;
    // A path containing "..", or one naming anything but a regular file, is answered with a
    // not-found error instead of a body.
    if (path.find("..") != std::string::npos || !std::filesystem::is_regular_file(file)) {
      ErrorPtr error{g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str())};
      webkit_uri_scheme_request_finish_error(request, error.get());
      return;
    }
    std::string body = read_file(file);
    std::string policy = CSP;
    if (file.extension() == ".html") {
      // As the app scheme does: a fresh style nonce per placeholder, named in the policy.
      std::uint64_t next = 7001;
      const auto nonces = pages::fill_nonces(body, pages::STYLE_NONCE_PLACEHOLDER, [&] { return next++; });
      policy = pages::compose_policy(CSP, {}, nonces, {});
    }
    // The memory stream takes its own reference to the bytes, so this one is dropped at once; the
    // body is copied into the GBytes.
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GPtr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes)};
    g_bytes_unref(bytes);
    GPtr<WebKitURISchemeResponse> response{
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size()))};
    webkit_uri_scheme_response_set_content_type(response.get(), mime_of(file));
    if (file.extension() == ".html") {
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
      webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(self)->load_finished = true;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                 gpointer self) {
    static_cast<Impl*>(self)->load_error = std::string(uri) + ": " + error->message;
    return FALSE;
  }

  // The user data is a heap copy of run()'s shared pointer, reclaimed here; shared ownership keeps
  // the PendingEval alive if run() timed out first. Undefined results succeed with a null value,
  // and text that fails to parse becomes a discarded JSON value, not an exception.
  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<PendingEval>> pending{
        static_cast<std::shared_ptr<PendingEval>*>(data)};
    EvalResult& out = (*pending)->result;
    GError* raw_error = nullptr;
    GPtr<JSCValue> value{
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw_error)};
    ErrorPtr error{raw_error};
    if (error) {
      out.error = error->message;
    } else if (!value || jsc_value_is_undefined(value.get())) {
      out.ok = true;
    } else {
      CharPtr json{jsc_value_to_json(value.get(), 0)};
      out.ok = true;
      out.value = json ? nlohmann::json::parse(json.get(), nullptr, false) : nlohmann::json();
    }
    (*pending)->done = true;
  }
};

PageView::PageView(const StubOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->context.reset(webkit_web_context_new_ephemeral());
  // Registered on this view's own context, so only this view serves bv: pages.
  webkit_web_context_register_uri_scheme(impl_->context.get(), SCHEME, &Impl::serve, nullptr,
                                         nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(impl_->context.get()), SCHEME);

  // Example: default options give {"fakeTimers":true,"pageApi":true,"storedLang":""}, keys sorted
  // by nlohmann's default object. This line precedes the stub file's text, so the stub can read
  // window.__stubConfig as it starts.
  const nlohmann::json config = {{"pageApi", options.page_api},
                                 {"fakeTimers", options.fake_timers},
                                 {"storedLang", options.stored_lang}};
  const std::string stub =
      "window.__stubConfig = " + config.dump() + ";\n" + read_file(BV_STUB_SCRIPT);
  impl_->content.reset(webkit_user_content_manager_new());
  WebKitUserScript* script = webkit_user_script_new(
      stub.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl_->content.get(), script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                             "web-context", impl_->context.get(),
                                             "user-content-manager", impl_->content.get(),
                                             "settings", settings, nullptr));
  g_object_unref(settings);
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), impl_.get());
  g_signal_connect(impl_->view, "load-failed", G_CALLBACK(&Impl::on_load_failed), impl_.get());

  impl_->window = gtk_offscreen_window_new();
  // The window size sets the viewport the page lays out in and that snapshot_png captures.
  gtk_window_set_default_size(GTK_WINDOW(impl_->window), options.width, options.height);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  gtk_widget_show_all(impl_->window);
}

// Destroying the window also destroys the view it holds; the context and content manager are
// released afterwards with impl_.
PageView::~PageView() {
  gtk_widget_destroy(impl_->window);
}

void PageView::open(std::string_view fragment) {
  std::string page = "index.html";
  if (!fragment.empty()) page += "#" + std::string(fragment);
  // app.js marks nothing itself; its first visible effect is the filled language texts.
  open_page(page, "document.getElementById('lh').textContent !== ''");
}

void PageView::open_page(std::string_view page, std::string_view ready) {
  std::string uri = std::string(ORIGIN) + "/" + std::string(page);
  // Reset first, so the wait below only sees this load finishing.
  impl_->load_finished = false;
  webkit_web_view_load_uri(impl_->view, uri.c_str());
  const bool loaded = spin_until([this] { return impl_->load_finished; }, std::chrono::seconds{30});
  ASSERT_TRUE(loaded) << "the page did not finish loading";
  ASSERT_EQ(impl_->load_error, "");
  // A finished load is not taken as ready; readiness is the caller's condition, polled with the
  // default 15-second deadline.
  ASSERT_TRUE(wait_until(ready)) << "the page script did not run";
}

EvalResult PageView::run(std::string_view script) {
  auto pending = std::make_shared<PendingEval>();
  webkit_web_view_evaluate_javascript(impl_->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, &Impl::on_evaluated,
                                      new std::shared_ptr<PendingEval>(pending));
  // A timeout returns a failed result with its own message; the late callback then only releases
  // its share.
  if (!spin_until([&] { return pending->done; }, std::chrono::seconds{30})) {
    return {false, nullptr, "evaluation timed out"};
  }
  return pending->result;
}

nlohmann::json PageView::eval(std::string_view script) {
  EvalResult result = run(script);
  // The failure is recorded but the test continues, and the value is null.
  if (!result.ok) ADD_FAILURE() << "script failed: " << script << "\n  " << result.error;
  return result.value;
}

bool PageView::wait_until(std::string_view condition, std::chrono::milliseconds deadline) {
  // Example: "x > 0" becomes "!!(x > 0)", so any truthy value counts; a script that throws counts
  // as not yet true and polling continues. Each poll is a full run(), so one slow evaluation can
  // keep the wait going up to 30 seconds beyond the deadline.
  const std::string script = "!!(" + std::string(condition) + ")";
  return spin_until(
      [&] {
        const EvalResult result = run(script);
        return result.ok && result.value == true;
      },
      deadline);
}

bool PageView::snapshot_png(const std::filesystem::path& file) {
  // The destructor frees the surface once the last owner lets go, whether that is this function or
  // a callback arriving after a timeout.
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    ~Shot() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> owner{static_cast<std::shared_ptr<Shot>*>(data)};
        (*owner)->surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*owner)->done = true;
      },
      new std::shared_ptr<Shot>(shot));
  if (!spin_until([&] { return shot->done; }, std::chrono::seconds{30}) || !shot->surface) {
    return false;
  }
  // Parent folders are created first, so writing into a new output directory does not fail.
  std::filesystem::create_directories(file.parent_path());
  return cairo_surface_write_to_png(shot->surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Example: a"b becomes "a\"b", quotes included, ready to splice into a script.
std::string js(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();
}

}  // namespace pages_test
