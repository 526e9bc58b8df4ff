/*
 * Stands in for platform::App in unit tests. Most overridden calls append a short text line to
 * `calls` under `mutex_`, then answer from public fields that a test sets beforehand: failure
 * flags, folders, window states and printer results. Window actions go through act, which fails
 * for any label not in `windows`; create_window adds labels there, and "main" exists from the
 * start. Callbacks for print_silent and dialogs are either answered at once or parked in
 * `pending_prints` and `dialogs` for the test to invoke later. post runs work on the calling
 * thread, and take_calls hands back the log and empties it, so a test can check one step at a
 * time.
 */
#pragma once
// A platform that records every call in order, for testing rules without a display.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/app.hpp"

class FakeApp : public platform::App {
 public:
  // Entries read like "show main" or "notify <body>". They are appended only through record, and
  // take_calls is the locked way to read them.
  std::vector<std::string> calls;
  // std::less<> lets contains and find take a string_view without first building a std::string.
  std::set<std::string, std::less<>> windows{"main"};
  // A label with no entry here is answered with WindowState{true, false, false}.
  std::map<std::string, platform::WindowState, std::less<>> states;
  // When set, the query is still recorded before the call fails with "no answer".
  bool state_query_fails = false;
  bool create_fails = false;
  // folder() returns this for every Folder other than Config, and fails with "no home folder"
  // while it is unset.
  std::optional<std::filesystem::path> log_folder;
  std::optional<std::filesystem::path> config_folder;
  std::vector<platform::WindowSpec> created;
  std::vector<std::pair<std::string, std::string>> notifications;
  // Set by exit_app instead of ending the process, so the test can go on and read it.
  std::optional<int> exit_code;
  std::vector<std::string> opened_urls;

  // Lets a test lock the same mutex the fake uses when it reads fields written from another
  // thread.
  std::mutex& mutex_for_tests() { return mutex_; }

  // std::exchange moves the log out and leaves an empty vector, so a second call returns only
  // calls made after the first.
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls, {});
  }

  // The call is recorded before create_fails is checked, so a failed attempt still shows as
  // "create <label>" but adds nothing to `created` or `windows`.
  Result<> create_window(const platform::WindowSpec& spec) override {
    record("create " + spec.label);
    if (create_fails) return fail("no display");
    created.push_back(spec);
    windows.insert(spec.label);
    return {};
  }
  // Answers from `windows` only and records nothing.
  bool has_window(std::string_view label) override { return windows.contains(label); }
  Result<> show_window(std::string_view label) override { return act("show", label); }
  Result<> hide_window(std::string_view label) override { return act("hide", label); }
  Result<> unminimize_window(std::string_view label) override { return act("unminimize", label); }
  Result<> minimize_window(std::string_view label) override { return act("minimize", label); }
  Result<> focus_window(std::string_view label) override { return act("focus", label); }
  Result<> set_window_title(std::string_view label, std::string_view title) override {
    return act("title", label, title);
  }
  Result<platform::WindowState> query_window_state(std::string_view label) override {
    record("query " + std::string(label));
    if (state_query_fails) return fail("no answer");
    auto it = states.find(label);
    return it == states.end() ? platform::WindowState{true, false, false} : it->second;
  }
  Result<> request_user_attention(std::string_view label) override { return act("attention", label); }
  // Only records. For example, a spec with label "w", page "p" and 500 ms gives "prepare w p 500
  // ms".
  void prepare_window(const platform::WindowSpec& spec, std::chrono::milliseconds keep_for) override {
    record("prepare " + spec.label + " " + spec.page + " " + std::to_string(keep_for.count()) + " ms");
  }
  Result<> navigate(std::string_view label, std::string_view url) override { return act("navigate", label, url); }
  // Returns the `url` field for any label, without checking `windows` and without failing.
  Result<std::string> current_url(std::string_view label) override {
    record("url " + std::string(label));
    return url;
  }
  // The script text and the callback are dropped, so the callback is never invoked.
  Result<> evaluate_script(std::string_view label, std::string_view, std::function<void(Result<std::string>)>) override {
    return act("eval", label);
  }
  Result<> print_dialog(std::string_view label) override { return act("print", label); }
  // Invokes the callback at once with success, on the caller's thread.
  void clear_browsing_data(std::function<void(Result<>)> done) override {
    record("clear data");
    if (done) done({});
  }
  // Keeps only the most recent spec in `tray`.
  Result<> create_tray(const platform::TraySpec& spec) override {
    record("tray " + spec.id);
    tray = spec;
    return {};
  }
  bool tray_host_present() override { return tray_host; }
  Result<> set_badge_count(std::optional<std::uint32_t> count) override {
    record(count ? "badge " + std::to_string(*count) : "badge none");
    return {};
  }
  // The log line carries only the body; the title and body pair goes to `notifications`.
  Result<> show_notification(std::string_view title, std::string_view body) override {
    record("notify " + std::string(body));
    std::lock_guard lock(mutex_);
    notifications.emplace_back(title, body);
    return {};
  }
  // The address is recorded and kept even when open_fails makes the call fail.
  Result<> open_url(std::string_view u) override {
    record("open " + std::string(u));
    std::lock_guard lock(mutex_);
    opened_urls.emplace_back(u);
    return open_fails ? Result<>(fail("no browser")) : Result<>{};
  }
  // Not recorded in `calls`.
  Result<std::filesystem::path> folder(platform::Folder which) override {
    const auto& chosen = which == platform::Folder::Config ? config_folder : log_folder;
    if (!chosen) return fail("no home folder");
    return *chosen;
  }

  // Printer service: by default a system that offers no printing.
  platform::SystemPrinters printers;
  // What print_silent answers at once; nullopt keeps the callback in `pending_prints`.
  std::optional<Result<>> print_result = Result<>(fail(std::string(platform::NO_SILENT_PRINTING)));
  // Callbacks parked while print_result is nullopt, for a test to invoke later with any result.
  std::vector<platform::PrintCallback> pending_prints;
  // Returned from every send_raw, whose bytes are kept in `raw_jobs` either way.
  Result<> raw_result = fail(std::string(platform::NO_RAW_PRINTING));
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> raw_jobs;

  // The threads that asked for the list: the real call waits on the print server.
  std::vector<std::thread::id> printer_threads;

  // Records the calling thread, so a test can check which thread asked for the list.
  platform::SystemPrinters system_printers() override {
    record("printers");
    std::lock_guard lock(mutex_);
    printer_threads.push_back(std::this_thread::get_id());
    return printers;
  }
  // The answer is copied under the lock, and the callback is invoked only after the lock is
  // released. A callback that calls back into the fake locks `mutex_` again in record, and the
  // non-recursive std::mutex would deadlock if it were still held.
  void print_silent(std::string_view label, std::string printer, platform::PrintCallback done) override {
    record("print_silent " + std::string(label) + " " + printer);
    std::optional<Result<>> answer;
    {
      std::lock_guard lock(mutex_);
      answer = print_result;
      if (!answer) pending_prints.push_back(std::move(done));
    }
    if (answer) done(*answer);
  }
  Result<> send_raw(std::string printer, std::vector<std::uint8_t> bytes) override {
    record("send_raw " + printer);
    std::lock_guard lock(mutex_);
    raw_jobs.emplace_back(std::move(printer), std::move(bytes));
    return raw_result;
  }
  void exit_app(int code) override {
    record("exit " + std::to_string(code));
    exit_code = code;
  }
  // Runs the work immediately on the caller's thread, so posted work is finished before post
  // returns.
  void post(std::function<void()> work) override { work(); }

  // Dialogs are kept unanswered; a test answers them through `dialogs`.
  Result<> show_yes_no_dialog(std::string_view title, std::string_view message,
                              std::function<void(platform::DialogAnswer)> done) override {
    record("dialog " + std::string(title));
    std::lock_guard lock(mutex_);
    dialogs.push_back({std::string(title), std::string(message), std::move(done)});
    return {};
  }
  // Fails with "no updater" while `updater` is null; otherwise returns the shared updater.
  Result<std::shared_ptr<platform::Updater>> build_updater() override {
    record("build updater");
    if (!updater) return fail("no updater");
    return updater;
  }
  void restart_app() override { record("restart"); }

  // One open dialog. A test answers it by calling `done` with a DialogAnswer.
  struct Dialog {
    std::string title;
    std::string message;
    std::function<void(platform::DialogAnswer)> done;
  };
  std::vector<Dialog> dialogs;
  std::shared_ptr<platform::Updater> updater;

  std::string url = "belvora://localhost/index.html";
  bool open_fails = false;
  platform::TraySpec tray;
  bool tray_host = true;

 private:
  // Every logging path funnels through here, so `calls` is only ever appended to under `mutex_`.
  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls.push_back(std::move(call));
  }
  // act("title", "main", "Hi") records "title main Hi" and succeeds. act("show", "x") records
  // "show x" and, with no "x" in `windows`, fails with "no window x". An empty detail leaves no
  // trailing space.
  Result<> act(const char* what, std::string_view label, std::string_view detail = {}) {
    std::string call = std::string(what) + " " + std::string(label);
    if (!detail.empty()) call += " " + std::string(detail);
    record(call);
    if (!windows.contains(label)) return fail("no window " + std::string(label));
    return {};
  }
  std::mutex mutex_;
};
