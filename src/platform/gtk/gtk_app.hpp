#pragma once
// The application handle on GTK 3 and WebKitGTK: windows by label, their web views, the
// desktop parts, and the way every call from any thread reaches the UI thread.
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "platform/app.hpp"
#include "platform/gtk/badge.hpp"
#include "platform/gtk/command_bridge.hpp"
#include "platform/gtk/notifier.hpp"
#include "platform/gtk/tray.hpp"
#include "platform/gtk/web_engine.hpp"
#include "platform/gtk/web_window.hpp"
#include "platform/launch.hpp"
#include "platform/window_state.hpp"

namespace platform::gtk {

class GtkApp final : public App, private WindowHost {
 public:
  GtkApp(AppSpec spec, std::string bridge_key);
  ~GtkApp() override;
  GtkApp(const GtkApp&) = delete;
  GtkApp& operator=(const GtkApp&) = delete;

  // Registers the application on the session bus; a second launch ends the process here.
  Result<> start();
  int run();

  Result<> create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) override;
  Result<> show_window(std::string_view label) override;
  Result<> hide_window(std::string_view label) override;
  Result<> unminimize_window(std::string_view label) override;
  Result<> minimize_window(std::string_view label) override;
  Result<> focus_window(std::string_view label) override;
  Result<> set_window_title(std::string_view label, std::string_view title) override;
  Result<WindowState> query_window_state(std::string_view label) override;
  Result<> request_user_attention(std::string_view label) override;
  void prepare_window(const WindowSpec& spec, std::chrono::milliseconds keep_for) override;

  Result<> navigate(std::string_view label, std::string_view url) override;
  Result<std::string> current_url(std::string_view label) override;
  Result<> evaluate_script(std::string_view label, std::string_view script,
                           std::function<void(Result<std::string>)> done) override;
  Result<> print_dialog(std::string_view label) override;
  void clear_browsing_data(std::function<void(Result<>)> done) override;

  SystemPrinters system_printers() override;
  void print_silent(std::string_view label, std::string printer, PrintCallback done) override;
  Result<> send_raw(std::string printer, std::vector<std::uint8_t> bytes) override;

  Result<> create_tray(const TraySpec& spec) override;
  bool tray_host_present() override;
  Result<> set_badge_count(std::optional<std::uint32_t> count) override;
  Result<> show_notification(std::string_view title, std::string_view body) override;
  Result<> open_url(std::string_view url) override;
  Result<std::filesystem::path> folder(Folder which) override;
  void exit_app(int code) override;
  Result<> show_yes_no_dialog(std::string_view title, std::string_view message,
                              std::function<void(DialogAnswer)> done) override;
  Result<std::shared_ptr<Updater>> build_updater() override;
  void restart_app() override;

  void post(std::function<void()> work) override;

 private:
  CloseAction on_window_event(const std::string& label, WindowEvent event) override;
  void on_window_destroyed(const std::string& label) override;

  void on_startup();
  void on_activate();
  void add_launch_actions();
  void run_launch_action(std::string_view name);
  void quit(int code);

  // UI thread only.
  WebWindow* find(std::string_view label);
  Result<> create_window_here(const WindowSpec& spec);
  // The view prepared for this window, when its page is the one asked for; the timer stops.
  GObjectPtr<WebKitWebView> take_spare(const WindowSpec& spec);
  // Runs `action` on the window now when on the UI thread (reporting a missing window), or
  // queues it and returns at once.
  Result<> with_window(std::string_view label, std::function<void(WebWindow&)> action);
  WebEngine& engine();
  std::filesystem::path state_file();
  StoredWindows& stored_windows();
  void save_window_states();

  AppSpec spec_;
  BridgeSettings bridge_;
  GtkApplication* app_ = nullptr;
  std::unique_ptr<WebEngine> engine_;
  // Views made ahead of their windows, by label: their page has loaded once out of sight,
  // without the command bridge (the window attaches it and loads the page again).
  struct Spare {
    std::string page;
    std::string page_script;
    GObjectPtr<WebKitWebView> view;
    guint expiry = 0;
  };
  std::map<std::string, Spare, std::less<>> spares_;
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::optional<StoredWindows> stored_;  // read when the first window opens
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<Badge> badge_;
  std::unique_ptr<Notifier> notifier_;
  std::string activation_token_;  // while a notification's click is handled
  // Found once at start, before an update can move the folder the program runs from.
  Result<std::filesystem::path> installation_;
  int activations_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform::gtk
