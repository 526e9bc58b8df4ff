#pragma once
// The application handle: everything the program asks of the window toolkit and the desktop.
// Every member may be called from any thread. Setters called off the UI thread are posted to it
// and return at once; getters wait for the UI thread's answer. On the UI thread both run directly.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "platform/updater.hpp"

namespace platform {

struct Size {
  int width = 0;
  int height = 0;
};

// Navigation veto: true lets the navigation of the main frame happen.
using NavigationHandler = std::function<bool(const std::string& url)>;

struct WindowSpec {
  std::string label;
  std::string page;  // local page path served by the app scheme, e.g. "index.html"
  std::string title;
  Size size;
  Size min_size;
  bool centered = true;
  bool hidden = false;
  std::string page_script;  // run at document start in the main frame only; empty: none
  NavigationHandler on_navigation;  // empty: every navigation is allowed
  // Local page (with its fragment) loaded when the window's pages keep taking their web process
  // down; empty: the window then stays empty until it is opened anew.
  std::string crash_page;
};

struct WindowState {
  bool visible = false;
  bool focused = false;
  bool minimized = false;
};

enum class WindowEvent { CloseRequested, Destroyed, FocusGained, FocusLost, Other };
enum class CloseAction { Proceed, Prevent };

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Pressed, Released };
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Click;
  MouseButton button = MouseButton::Left;
  ButtonState state = ButtonState::Released;
};

enum class MenuItemKind { Item, Check, Separator };
struct MenuItem {
  std::string id;
  std::string text;
  MenuItemKind kind = MenuItemKind::Item;
  bool checked = false;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::vector<MenuItem> menu;
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(const TrayEvent&)> on_event;
  // The host is about to show the menu (it may say so more than once per opening).
  std::function<void()> on_menu_opening;
};

enum class Folder { Config, Log };

// The outcome of one silent print, given exactly once: success or an error text. It may be
// called before print_silent returns or later on another thread. Dropped uncalled, it only
// releases what it holds (a waiter then sees its channel closed).
using PrintCallback = std::move_only_function<void(Result<>)>;

// The printers of the system's print server, in the server's order. `prints_directly` is true
// when a print server answered this time, so that silent and raw printing can work; the page's
// platform flag is the build's own and does not follow it.
struct SystemPrinters {
  std::vector<std::string> names;
  bool prints_directly = false;
};

// Texts of a system that offers no printing.
inline constexpr std::string_view NO_SILENT_PRINTING = "silent printing is not available on this system";
inline constexpr std::string_view NO_RAW_PRINTING = "direct thermal printing works on Windows only";

// What a message dialog reports: one of its standard buttons, or the text of a custom one.
enum class DialogButton { Ok, Cancel, Yes, No, Custom };
struct DialogAnswer {
  DialogButton button = DialogButton::Cancel;
  std::string custom;  // the custom button's text
};

class App {
 public:
  virtual ~App() = default;

  // Windows, addressed by label.
  virtual Result<> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Result<> show_window(std::string_view label) = 0;
  virtual Result<> hide_window(std::string_view label) = 0;
  virtual Result<> unminimize_window(std::string_view label) = 0;
  virtual Result<> minimize_window(std::string_view label) = 0;
  virtual Result<> focus_window(std::string_view label) = 0;
  virtual Result<> set_window_title(std::string_view label, std::string_view title) = 0;
  virtual Result<WindowState> query_window_state(std::string_view label) = 0;
  // Informational: asks once, never repeats by itself.
  virtual Result<> request_user_attention(std::string_view label) = 0;
  // Starts, out of sight, the web view and page of a window that may be created soon, so that
  // create_window with the same label and page opens it warm. Kept for `keep_for`, then
  // dropped; a window of that label that exists already, or a view already made, is enough.
  virtual void prepare_window(const WindowSpec& spec, std::chrono::milliseconds keep_for) = 0;

  // Web views of the windows.
  virtual Result<> navigate(std::string_view label, std::string_view url) = 0;
  virtual Result<std::string> current_url(std::string_view label) = 0;
  // The callback gets the script's JSON-serialised result or an error; it runs on the UI thread.
  virtual Result<> evaluate_script(std::string_view label, std::string_view script,
                                   std::function<void(Result<std::string>)> done) = 0;
  virtual Result<> print_dialog(std::string_view label) = 0;
  // Clears cookies, storage and caches of every web view; `done` runs on the UI thread.
  virtual void clear_browsing_data(std::function<void(Result<>)> done) = 0;

  // Printer service. Never called on the UI thread except print_silent, which may be called
  // from any thread; system_printers and send_raw block for at most the print server's timeout.
  virtual SystemPrinters system_printers() = 0;
  // Prints the page shown in the window's web view on `printer`, with no dialog.
  virtual void print_silent(std::string_view label, std::string printer, PrintCallback done) = 0;
  // One raw job of `bytes` on `printer` (ESC/POS for a thermal printer); the server's error text.
  virtual Result<> send_raw(std::string printer, std::vector<std::uint8_t> bytes) = 0;

  // Desktop.
  virtual Result<> create_tray(const TraySpec& spec) = 0;
  // Whether a tray host draws the icon now (desktops without one, such as plain GNOME, don't).
  virtual bool tray_host_present() = 0;
  virtual Result<> set_badge_count(std::optional<std::uint32_t> count) = 0;  // nullopt removes it
  virtual Result<> show_notification(std::string_view title, std::string_view body) = 0;
  virtual Result<> open_url(std::string_view url) = 0;
  virtual Result<std::filesystem::path> folder(Folder which) = 0;
  virtual void exit_app(int code) = 0;
  // Informational, with the system's Yes and No, no parent window. Returns once the dialog is
  // posted; `done` runs once, later, off the UI thread.
  virtual Result<> show_yes_no_dialog(std::string_view title, std::string_view message,
                                      std::function<void(DialogAnswer)> done) = 0;

  // Self-update: the updater made from the built-in settings, and the relaunch of the
  // installed program, which ends this process (it returns only when that fails).
  virtual Result<std::shared_ptr<Updater>> build_updater() = 0;
  virtual void restart_app() = 0;

  // Runs `work` on the UI thread and returns at once.
  virtual void post(std::function<void()> work) = 0;
};

}  // namespace platform
