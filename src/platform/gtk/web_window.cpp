/*
 * Builds and drives one application window holding a single WebKit view, and reports what happens
 * to it to a WindowHost under the window's label. create() makes the GTK window, stores a
 * shared_ptr to the C++ object on it, sets up the view, restores any stored geometry and then
 * loads the page. The static handlers receive that object as raw `data` and are the only code that
 * updates state_, normal_, mapped_once_, document_uri_ and closed_. capture_state() reads those
 * fields back for saving, and crash recovery reloads the view from an idle source that on_destroy
 * cancels.
 */
#include "platform/gtk/web_window.hpp"

#include <gdk/gdkx.h>

#include <exception>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/print_box.hpp"
#include "platform/gtk/web_engine.hpp"
#include "platform/local_origin.hpp"

namespace platform::gtk {

namespace {


// Every handler is connected with `this` as its data, and the object stays alive because the
// window's object data holds a shared_ptr to it.
WebWindow& self_of(gpointer data) { return *static_cast<WebWindow*>(data); }

// These are monitor rectangles in display coordinates, one per monitor; position_is_reachable
// checks a stored position against them.
std::vector<ScreenArea> screens_of(GtkWindow* window) {
  std::vector<ScreenArea> screens;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
    screens.push_back({area.x, area.y, area.width, area.height});
  }
  return screens;
}

// WebKit follows GTK's choice of a dark theme for the pages' colour scheme; so does the
// window's first colour.
bool dark_scheme(GtkWidget* widget) {
  // Either sign counts: the prefer-dark setting, or a theme name ending in "-dark" such as
  // "Adwaita-dark". The theme string is handed to GCharPtr so it is freed.
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  char* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  const GCharPtr owned(theme);
  return prefer_dark || (theme && g_str_has_suffix(theme, "-dark"));
}

// Until the web process sends its first frame the window shows its own background and the
// view its default white: both get the page's colour, so the first frame is never grey.
void paint_background(GtkWindow* window, WebKitWebView* view, const PageBackground& background) {
  const std::uint32_t rgb = dark_scheme(GTK_WIDGET(window)) ? background.dark : background.light;
  // Only the low 24 bits are read, as 0xRRGGBB. For example 0x1e2a3b gives red 30/255 ≈ 0.118,
  // green 42/255 ≈ 0.165 and blue 59/255 ≈ 0.231, all opaque.
  const GdkRGBA colour{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &colour);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  // The same 0x1e2a3b prints as "#1e2a3b". The background image is cleared so that a theme
  // gradient cannot cover the colour.
  GCharPtr rule(g_strdup_printf("* { background-color: #%06x; background-image: none; }", rgb & 0xffffff));
  gtk_css_provider_load_from_data(css.get(), rule.get(), -1, nullptr);
  // Application priority ranks above the theme's own rules, and the style context keeps its own
  // reference to the provider once `css` goes out of scope.
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// Window managers refuse to raise a window for a request without a real time stamp.
guint32 activation_time(GtkWindow* window) {
  // Time stamps are tried in order: the current event's, then the X server's (a round trip), and
  // otherwise GDK_CURRENT_TIME, which is what a non-X11 window or an unrealized one gets.
  guint32 time = gtk_get_current_event_time();
  if (time != GDK_CURRENT_TIME) return time;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface && GDK_IS_X11_WINDOW(surface)) return gdk_x11_get_server_time(surface);
  return GDK_CURRENT_TIME;
}

}  // namespace

std::shared_ptr<WebWindow> WebWindow::create(GtkApplication* app, WebEngine& engine, const BridgeSettings& bridge,
                                             WindowHost& host, const WindowSpec& spec,
                                             const std::optional<StoredWindow>& stored,
                                             const PageBackground& background,
                                             GObjectPtr<WebKitWebView> spare) {
  // The shared_ptr exists before the window does, so that the window can hold a copy of it.
  std::shared_ptr<WebWindow> self(new WebWindow(spec.label, host, spec.on_navigation));
  self->window_ = GTK_WINDOW(gtk_application_window_new(app));
  // The window owns its C++ side: signal handlers can never outlive it.
  g_object_set_data_full(G_OBJECT(self->window_), "belvora-window", new std::shared_ptr<WebWindow>(self),
                         [](gpointer p) { delete static_cast<std::shared_ptr<WebWindow>*>(p); });

  GtkWindow* window = self->window_;
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.size.width, spec.size.height);
  if (spec.min_size.width > 0 || spec.min_size.height > 0) {
    GdkGeometry limits{};
    limits.min_width = spec.min_size.width;
    limits.min_height = spec.min_size.height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  }
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // normal_ starts from the spec's size, which gives capture_state a base before any configure
  // event arrives.
  self->normal_ = StoredWindow{spec.size.width, spec.size.height, 0, 0, false, !spec.hidden, true, false};

  // A spare view is used as it comes: spec.page_script is only put into a view made here.
  self->view_ = spare ? spare.get() : engine.new_web_view(spec.page_script);
  paint_background(window, self->view_, background);
  attach_command_bridge(webkit_web_view_get_user_content_manager(self->view_), bridge, self);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(self->view_));  // the window's reference
  // This line comes only after gtk_container_add has taken its reference, so releasing the spare's
  // reference leaves the view alive.
  spare.reset();
  gtk_widget_show(GTK_WIDGET(self->view_));
  // The handlers are in place before the first load starts, so load-changed sees the first commit.
  self->connect_signals();

  // When a stored state exists, it overrides the spec's default size and placement that were set
  // above.
  if (stored) self->apply_state(*stored, spec.hidden);
  self->page_url_ = local_page_url(spec.page);
  if (!spec.crash_page.empty()) self->crash_page_url_ = local_page_url(spec.crash_page);
  // The load starts while the window may still be hidden, so the page can begin rendering before
  // the window is mapped.
  webkit_web_view_load_uri(self->view_, self->page_url_.c_str());
  if (!spec.hidden) gtk_widget_show(GTK_WIDGET(window));
  return self;
}

void WebWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_map), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

void WebWindow::apply_state(const StoredWindow& stored, bool created_hidden) {
  normal_ = stored;
  gtk_window_set_default_size(window_, stored.width, stored.height);
  // The window is moved only when its stored position lies on a current monitor; otherwise it
  // keeps the spec's placement, whether centered or left to the window manager.
  if (position_is_reachable(stored, screens_of(window_))) {
    gtk_window_set_position(window_, GTK_WIN_POS_NONE);
    gtk_window_move(window_, stored.x, stored.y);
  }
  gtk_window_set_decorated(window_, stored.decorated);
  // Maximize and fullscreen requested before mapping take effect when the window is shown.
  if (stored.maximized) gtk_window_maximize(window_);
  if (stored.fullscreen) gtk_window_fullscreen(window_);
  // A window remembered as visible comes back shown; one remembered as hidden still opens
  // when its owner asks for it shown, so the program never starts without a window.
  if (created_hidden && stored.visible) gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

void WebWindow::minimize() { gtk_window_iconify(window_); }

void WebWindow::focus(const std::string& activation_token) {
  // The startup id ties this presentation to the launcher's activation token.
  if (!activation_token.empty()) gtk_window_set_startup_id(window_, activation_token.c_str());
  gtk_window_present_with_time(window_, activation_time(window_));
}

void WebWindow::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void WebWindow::request_attention() { gtk_window_set_urgency_hint(window_, TRUE); }

WindowState WebWindow::query_state() const {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  // A window that has not been realized has no surface and counts as not minimized.
  bool iconified = surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED);
  return WindowState{static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_))),
                     static_cast<bool>(gtk_window_is_active(window_)), iconified};
}

std::optional<StoredWindow> WebWindow::capture_state() const {
  // Before the first map the size and position are only defaults, so nothing is returned.
  if (!mapped_once_) return std::nullopt;
  StoredWindow state = normal_;
  const bool maximized = gtk_window_is_maximized(window_);
  // Fullscreen and minimized come from the state cached by on_window_state, while maximized is
  // asked of GTK directly.
  const bool fullscreen = state_ & GDK_WINDOW_STATE_FULLSCREEN;
  const bool minimized = state_ & GDK_WINDOW_STATE_ICONIFIED;
  const bool visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  // Geometry is read fresh only from a plain visible window. Otherwise normal_ is kept: a
  // maximized window, for example, saves the size it had before maximizing, not the screen's size.
  if (visible && !maximized && !fullscreen && !minimized) {
    gtk_window_get_size(window_, &state.width, &state.height);
    gtk_window_get_position(window_, &state.x, &state.y);
  }
  state.maximized = maximized;
  state.fullscreen = fullscreen;
  state.visible = visible;
  state.decorated = gtk_window_get_decorated(window_);
  return state;
}

void WebWindow::open_print_dialog() { run_print_box(view_, window_); }

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = self_of(data);
  // Returning TRUE stops GTK from destroying the window, so Prevent keeps it open.
  return self.host_.on_window_event(self.label_, WindowEvent::CloseRequested) == CloseAction::Prevent;
}

void WebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto& self = self_of(data);
  // The host hears of each window's destruction only once, even if destroy fires again.
  if (std::exchange(self.closed_, true)) return;
  // A pending crash reload holds a raw pointer to this object, so it is removed before the object
  // can go away.
  if (self.crash_load_ != 0) g_source_remove(std::exchange(self.crash_load_, 0));
  self.host_.on_window_destroyed(self.label_);
  self.host_.on_window_event(self.label_, WindowEvent::Destroyed);
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = self_of(data);
  gtk_window_set_urgency_hint(self.window_, FALSE);  // the request was for this moment
  self.host_.on_window_event(self.label_, WindowEvent::FocusGained);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = self_of(data);
  self.host_.on_window_event(self.label_, WindowEvent::FocusLost);
  return FALSE;
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = self_of(data);
  // Tiled counts as well, so a window snapped to half the screen does not replace the remembered
  // normal size.
  constexpr auto NOT_NORMAL = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED |
                              GDK_WINDOW_STATE_TILED;
  // This test uses state_ as of the last window-state-event.
  if (!(self.state_ & NOT_NORMAL)) {
    gtk_window_get_size(self.window_, &self.normal_.width, &self.normal_.height);
    gtk_window_get_position(self.window_, &self.normal_.x, &self.normal_.y);
  }
  return FALSE;
}

gboolean WebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  // The whole state is replaced, not merged, so flags that have been cleared drop out.
  self_of(data).state_ = event->new_window_state;
  return FALSE;
}

void WebWindow::on_map(GtkWidget*, gpointer data) { self_of(data).mapped_once_ = true; }

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
  // WebKitGTK does not say which frame a navigation is for, so sub-frame loads are asked
  // about too; the navigation rules take every address they are given alike.
  auto& self = self_of(data);
  // With no navigation handler, or for policy types other than navigation and new-window (response
  // decisions, for example), FALSE leaves the decision to WebKit's default.
  if (!self.on_navigation_) return FALSE;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool allowed = true;
  try {
    // A null URI reaches the handler as an empty string.
    allowed = self.on_navigation_(uri ? uri : "");
  } catch (const std::exception&) {
    allowed = false;  // a handler that fails lets nothing through
  }
  if (allowed) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  // TRUE tells WebKit that use() or ignore() has already been called.
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  // The committed address is the document's own; a provisional one may still be refused or
  // replaced, so the bridge never trusts it.
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    // document_uri_ changes only on commit, so a refused or replaced provisional load never shows
    // in it.
    self_of(data).document_uri_ = uri ? uri : "";
  }
  // For the start-up benchmark: it watches stderr for each window's first finished load.
  if (event == WEBKIT_LOAD_FINISHED && g_getenv("BELVORA_BENCH_TRACE") &&
      !g_object_get_data(G_OBJECT(view), "bench-traced")) {
    // The marker sits on the view itself, so each view prints only its first finished load.
    g_object_set_data(G_OBJECT(view), "bench-traced", view);
    g_printerr("page-loaded %s\n", self_of(data).label_.c_str());
  }
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& self = self_of(data);
  // Ended on purpose by the program itself: nothing to recover.
  if (self.closed_ || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* cause = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory" : "crashed";
  // crashes_ chooses the answer from the time of this crash together with the earlier ones.
  switch (self.crashes_.on_crash(CrashReloads::Clock::now())) {
    case CrashAnswer::Reload:
      g_message("the web process of window \"%s\" %s; loading its page again", self.label_.c_str(), cause);
      // Back where it was; a window whose first page never committed starts on its own page.
      self.load_after_crash(self.document_uri_.empty() ? self.page_url_ : self.document_uri_);
      return;
    case CrashAnswer::Fallback:
      if (!self.crash_page_url_.empty()) {
        g_message("the web process of window \"%s\" %s again; showing its fallback page", self.label_.c_str(), cause);
        self.load_after_crash(self.crash_page_url_);
        return;
      }
      // With no fallback page set, a Fallback answer ends at the same message as Stay.
      break;
    case CrashAnswer::Stay:
      break;
  }
  g_message("the web process of window \"%s\" %s too often; leaving the window empty", self.label_.c_str(), cause);
}

void WebWindow::load_after_crash(std::string url) {
  struct Load {
    WebWindow* window;
    std::string url;
  };
  // Any earlier pending reload is dropped, so only the latest URL is loaded.
  if (crash_load_ != 0) g_source_remove(crash_load_);
  // Not inside WebKit's own handling of the ended process. The window cancels the load when it
  // is destroyed first.
  crash_load_ = g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* load = static_cast<Load*>(data);
        // The id is cleared before loading, so that on_destroy cannot remove a source that is
        // already finishing.
        load->window->crash_load_ = 0;
        webkit_web_view_load_uri(load->window->view_, load->url.c_str());
        return G_SOURCE_REMOVE;
      },
      new Load{this, std::move(url)}, +[](gpointer data) { delete static_cast<Load*>(data); });
}

}  // namespace platform::gtk
