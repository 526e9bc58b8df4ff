#pragma once
// One window of the program: a GTK window holding one web view, addressed by its label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/crash_reloads.hpp"
#include "platform/gtk/command_bridge.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/launch.hpp"
#include "platform/window_state.hpp"

namespace platform::gtk {

class WebEngine;

// Receives the window's events; the application implements it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual CloseAction on_window_event(const std::string& label, WindowEvent event) = 0;
  // The window is being destroyed; it answers no calls from now on.
  virtual void on_window_destroyed(const std::string& label) = 0;
};

class WebWindow final : public BridgePage {
 public:
  // Builds the window and starts loading its page. `stored` is the window's remembered state;
  // `spare`, when given, is a view made ahead for this window, used in place of a new one.
  static std::shared_ptr<WebWindow> create(GtkApplication* app, WebEngine& engine, const BridgeSettings& bridge,
                                           WindowHost& host, const WindowSpec& spec,
                                           const std::optional<StoredWindow>& stored, const PageBackground& background,
                                           GObjectPtr<WebKitWebView> spare = {});

  const std::string& label() const override { return label_; }
  std::string document_uri() const override { return document_uri_; }
  bool closed() const override { return closed_; }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show();
  void hide();
  void unminimize();
  void minimize();
  // `activation_token`: the desktop's leave to take the focus (X11 startup id or Wayland
  // activation token), when the request comes from a click elsewhere; empty: none.
  void focus(const std::string& activation_token = {});
  void set_title(const std::string& title);
  void request_attention();
  WindowState query_state() const;
  // Nothing when the window was never on screen: it has no geometry worth keeping.
  std::optional<StoredWindow> capture_state() const;

  // Posted to the UI thread: the print box runs a loop of its own and must not run inside
  // the caller.
  void open_print_dialog();

 private:
  WebWindow(std::string label, WindowHost& host, NavigationHandler on_navigation)
      : label_(std::move(label)), host_(host), on_navigation_(std::move(on_navigation)) {}
  void connect_signals();
  void apply_state(const StoredWindow& stored, bool created_hidden);
  // After the web process has ended: loads `url` on the next turn of the loop, through the
  // view's ordinary load, so the navigation handler judges it like any other.
  void load_after_crash(std::string url);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  std::string label_;
  WindowHost& host_;
  NavigationHandler on_navigation_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of top-level windows
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::string document_uri_;
  std::string page_url_;        // the window's own page, for a crash before any page committed
  std::string crash_page_url_;  // empty: none
  CrashReloads crashes_;
  guint crash_load_ = 0;  // the pending load after a crash
  bool closed_ = false;
  bool mapped_once_ = false;
  GdkWindowState state_ = GdkWindowState{};
  // Size and position while neither maximized, fullscreen nor minimized.
  StoredWindow normal_;
};

}  // namespace platform::gtk
