/*
 * Drives a WebKit view loaded with the main page script and turns what the page asks for into
 * plain records a test can compare. Impl owns the web objects and the state that four signal
 * handlers write: the policy handler lets through only the address show() set and logs every other
 * navigation, the print handler counts, and the load handlers note completion or failure. Each
 * public call starts WebKit work, then spins the default main context with spin_until until a
 * handler sets a flag, so handlers only run inside those waits.
 */
#include "page_script_view.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include "main_loop.hpp"

#include "shell/page_script.hpp"

namespace pages_test {
namespace {

// Upper bound for a page load, a script evaluation and the first wait in settle(); a wait that
// runs out fails or gives up instead of hanging the test.
constexpr auto LOAD_DEADLINE = std::chrono::seconds{30};
// How long a navigation or print request that should not come is given to show itself.
constexpr auto QUIET_TIME = std::chrono::milliseconds{400};

// Deleter that lets GPtr hold GObjects that may still be null.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Shared between eval() and on_evaluated; done is set only after result is filled, and it is the
// flag eval() spins on.
struct PendingEval {
  bool done = false;
  EvalResult result;
};

}  // namespace

struct ScriptedView::Impl {
  GPtr<WebKitWebContext> context;
  GPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // owned by the window
  std::string own_load;           // the address show() is loading; allowed once
  bool load_finished = false;
  std::string load_error;
  std::vector<std::string> navigations;
  int print_requests = 0;

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto& self = *static_cast<Impl*>(data);
    // Response and other decisions fall through to WebKit's default handling by returning FALSE.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !self.own_load.empty() && uri == self.own_load) {
      self.own_load.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // Everything else is ignored after recording, so the document stays loaded and the test can
    // keep evaluating in it.
    self.navigations.push_back(type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? "new window: " + uri : uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    // Counted together with navigations by settle(); reset by forget().
    ++static_cast<Impl*>(data)->print_requests;
    return TRUE;  // no print box
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Impl*>(data)->load_finished = true;
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
    // Kept for show() to assert it is empty; returning FALSE leaves WebKit's own failure handling
    // in place.
    static_cast<Impl*>(data)->load_error = std::string(uri) + ": " + error->message;
    return FALSE;
  }

  static void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    // Takes back the heap copy of the shared pointer eval() passed as user data; because ownership
    // is shared, the PendingEval survives even when eval() stopped waiting and returned before
    // this callback ran.
    std::unique_ptr<std::shared_ptr<PendingEval>> pending{static_cast<std::shared_ptr<PendingEval>*>(data)};
    EvalResult& out = (*pending)->result;
    GError* error = nullptr;
    GPtr<JSCValue> value{webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)};
    if (error) {
      out.error = error->message;
      g_error_free(error);
    } else if (!value || jsc_value_is_undefined(value.get())) {
      out.ok = true;
    } else {
      char* json = jsc_value_to_json(value.get(), 0);
      out.ok = true;
      // Parsing without exceptions: text that is not JSON gives a discarded value instead of
      // throwing inside a GLib callback.
      out.value = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
      g_free(json);
    }
    (*pending)->done = true;
  }
};

ScriptedView::ScriptedView() : impl_(std::make_unique<Impl>()) {
  // An ephemeral context keeps no persistent data between test runs.
  impl_->context.reset(webkit_web_context_new_ephemeral());
  impl_->content.reset(webkit_user_content_manager_new());
  // As the main window has it: every document, local or remote, main frame only.
  WebKitUserScript* script = webkit_user_script_new(main_page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(impl_->content.get(), script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Page console output goes to stdout, so script logs show up in the test's output.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context.get(),
                                             "user-content-manager", impl_->content.get(), "settings", settings,
                                             nullptr));
  g_object_unref(settings);
  // The handlers receive impl_.get(); the Impl outlives the view because the window that owns the
  // view is destroyed in the destructor body, before impl_ is released.
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), impl_.get());
  g_signal_connect(impl_->view, "print", G_CALLBACK(&Impl::on_print), impl_.get());
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), impl_.get());
  g_signal_connect(impl_->view, "load-failed", G_CALLBACK(&Impl::on_load_failed), impl_.get());

  // An offscreen window lets the view be realized and render without appearing on screen.
  impl_->window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(impl_->window), 800, 600);
  gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
  gtk_widget_show_all(impl_->window);
}

// Destroying the window disposes of the view; the context and content manager are unreferenced
// afterwards, when impl_'s members are destroyed.
ScriptedView::~ScriptedView() { gtk_widget_destroy(impl_->window); }

void ScriptedView::show(std::string_view html, std::string_view address) {
  // Set before loading so on_decide_policy lets exactly this navigation through.
  impl_->own_load = address;
  impl_->load_finished = false;
  impl_->load_error.clear();
  webkit_web_view_load_html(impl_->view, std::string(html).c_str(), std::string(address).c_str());
  ASSERT_TRUE(spin_until([this] { return impl_->load_finished; }, LOAD_DEADLINE)) << "the page did not load";
  ASSERT_EQ(impl_->load_error, "");
  // Confirms the document sits at the chosen address, which relative links and the page script's
  // scheme checks depend on; forget() then drops anything recorded while loading.
  ASSERT_EQ(eval("location.href"), std::string(address));
  forget();
}

nlohmann::json ScriptedView::eval(std::string_view script) {
  auto pending = std::make_shared<PendingEval>();
  webkit_web_view_evaluate_javascript(impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, &Impl::on_evaluated,
                                      new std::shared_ptr<PendingEval>(pending));
  // On timeout the callback may still arrive later; it only touches its own share of PendingEval.
  if (!spin_until([&] { return pending->done; }, LOAD_DEADLINE)) {
    ADD_FAILURE() << "no answer from: " << script;
    return nullptr;
  }
  if (!pending->result.ok) ADD_FAILURE() << "script failed: " << script << "\n  " << pending->result.error;
  return pending->result.value;
}

std::vector<std::string> ScriptedView::navigations() const { return impl_->navigations; }

int ScriptedView::print_requests() const { return impl_->print_requests; }

void ScriptedView::forget() {
  impl_->navigations.clear();
  impl_->print_requests = 0;
}

void ScriptedView::settle(std::size_t count) {
  // Example: settle(1) after a click returns from this wait once one navigation or print is
  // recorded, and settle(0) passes it at once. The second wait's condition never holds, so it
  // always spins the full QUIET_TIME, giving an unexpected extra request time to be recorded.
  spin_until([&] { return impl_->navigations.size() + static_cast<std::size_t>(impl_->print_requests) >= count; },
             LOAD_DEADLINE);
  spin_until([] { return false; }, QUIET_TIME);
}

}  // namespace pages_test
