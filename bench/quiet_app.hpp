/*
 * Every window, tray, navigation, dialog and badge call here succeeds without effect. Printing,
 * folder lookup and the updater fail with fixed messages, and posted work runs inline. The
 * notification counter is the only state, and a benchmark reads it after driving the client.
 */
#pragma once
// An application handle without a display for the pulse benchmark: the main window exists and
// is hidden in the tray, so new orders are counted and announced; every call answers at once
// and only notifications are counted.
#include <atomic>
#include <cstddef>

#include "platform/app.hpp"

namespace bench {

class QuietApp : public platform::App {
 public:
  // Atomic so a measuring thread can read it while client code increments it; show_notification is
  // its only writer.
  std::atomic<std::size_t> notifications = 0;

  Result<> create_window(const platform::WindowSpec&) override { return {}; }
  // Only the label "main" is reported as existing, so code that checks for the main window before
  // acting finds it, and any other label counts as absent.
  bool has_window(std::string_view label) override { return label == "main"; }
  Result<> show_window(std::string_view) override { return {}; }
  Result<> hide_window(std::string_view) override { return {}; }
  Result<> unminimize_window(std::string_view) override { return {}; }
  Result<> minimize_window(std::string_view) override { return {}; }
  Result<> focus_window(std::string_view) override { return {}; }
  Result<> set_window_title(std::string_view, std::string_view) override { return {}; }
  Result<platform::WindowState> query_window_state(std::string_view) override {
    return platform::WindowState{false, false, false};
  }
  Result<> request_user_attention(std::string_view) override { return {}; }
  void prepare_window(const platform::WindowSpec&, std::chrono::milliseconds) override {}
  Result<> navigate(std::string_view, std::string_view) override { return {}; }
  Result<std::string> current_url(std::string_view) override { return std::string(); }
  Result<> evaluate_script(std::string_view, std::string_view, std::function<void(Result<std::string>)>) override {
    return {};
  }
  Result<> print_dialog(std::string_view) override { return {}; }
  void clear_browsing_data(std::function<void(Result<>)> done) override {
    // The callback, when set, runs before this returns, on the calling thread.
    if (done) done({});
  }
  platform::SystemPrinters system_printers() override { return {}; }
  void print_silent(std::string_view, std::string, platform::PrintCallback done) override {
    // Failure is reported through the callback synchronously, using the platform's own message
    // constant.
    done(fail(std::string(platform::NO_SILENT_PRINTING)));
  }
  Result<> send_raw(std::string, std::vector<std::uint8_t>) override {
    return fail(std::string(platform::NO_RAW_PRINTING));
  }
  Result<> create_tray(const platform::TraySpec&) override { return {}; }
  bool tray_host_present() override { return true; }
  Result<> set_badge_count(std::optional<std::uint32_t>) override { return {}; }
  Result<> show_notification(std::string_view, std::string_view) override {
    ++notifications;
    return {};
  }
  Result<> open_url(std::string_view) override { return {}; }
  Result<std::filesystem::path> folder(platform::Folder) override { return fail("no folders here"); }
  void exit_app(int) override {}
  // This succeeds but never calls the answer callback, so code waiting on a dialog answer is not
  // resumed.
  Result<> show_yes_no_dialog(std::string_view, std::string_view, std::function<void(platform::DialogAnswer)>) override {
    return {};
  }
  Result<std::shared_ptr<platform::Updater>> build_updater() override { return fail("no updater"); }
  void restart_app() override {}
  // The work runs at once on the caller's thread instead of being queued, so it finishes before
  // post returns and may re-enter the caller.
  void post(std::function<void()> work) override { work(); }
};

}  // namespace bench
