/*
 * Runs the periodic update cycle. After a first delay, each pass either finds a release already
 * pending or checks, downloads and stores one, then asks the user with a notification and a yes/no
 * dialog. The answer goes to on_update_answer. A refused release stays pending, so the next pass
 * asks again without downloading. UpdateTaskMemory carries state across passes, so an installation
 * that cannot be replaced is logged only once.
 */
#include "update/update_task.hpp"

#include <utility>

#include "update/update_install.hpp"

std::string update_notification_body(std::string_view version) {
  const std::string v(version);
  return "নতুন সংস্করণ " + v + " প্রস্তুত — আপডেট করুন। / Update ready: Belvora " + v + ".";
}

std::string update_dialog_message(std::string_view version) {
  const std::string v(version);
  return "Belvora-এর নতুন সংস্করণ " + v + " প্রস্তুত। এখনই আপডেট করবেন? (১ মিনিটও লাগে না)\n"
         "(Yes = এখনই; No = পরে — ২ ঘণ্টা পরে আবার মনে করিয়ে দেব, অ্যাপ বন্ধ করলেও নিজেই বসে যাবে)\n\n"
         "A new version of Belvora (" + v + ") is ready. Update now? (takes less than a minute)\n"
         "(No = later: we remind you again in 2 hours; it also installs when you close the app)";
}

namespace {

bool is_pending(PendingUpdate& pending) {
  std::lock_guard lock(pending.mutex);
  return pending.release.has_value();
}

// Check, download and keep. False when nothing new is pending after it.
bool check_and_download(const UpdateRuntime& runtime, UpdateTaskMemory& memory) {
  auto updater = runtime.app.build_updater();
  // A Yes could never install it: nothing is fetched and nobody is asked.
  if (auto replaceable = updater ? (*updater)->check_replaceable() : Result<>{}; !replaceable) {
    // exchange returns the old flag, so the first failure logs and later passes stay quiet.
    if (!std::exchange(memory.told_not_replaceable, true)) runtime.log("error: " + replaceable.error());
    return false;
  }
  runtime.log("check");
  if (!updater) {
    runtime.log("error: " + updater.error());
    return false;
  }
  auto found = (*updater)->check_for_update();
  if (!found) {
    runtime.log("error: " + found.error());
    return false;
  }
  // An empty result means the server offers nothing newer.
  if (!*found) {
    runtime.log("up to date");
    return false;
  }
  runtime.log("found " + (*found)->version);
  auto bytes = (*updater)->download_update(**found);
  if (!bytes) {
    runtime.log("error: " + bytes.error());
    return false;
  }
  runtime.log("downloaded " + std::to_string(bytes->size()) + " bytes");
  // Stored under the mutex, so ask and install_pending see either no release or a complete one.
  std::lock_guard lock(runtime.pending->mutex);
  runtime.pending->release = PendingRelease{std::move(**found), std::move(*bytes)};
  return true;
}

void ask(const UpdateRuntime& runtime) {
  std::string version;
  {
    std::lock_guard lock(runtime.pending->mutex);
    if (!runtime.pending->release) return;  // installed or dropped meanwhile
    version = runtime.pending->release->update.version;
  }
  // exchange sets the flag and returns its previous value, so only a caller that saw false opens a
  // dialog; on_update_answer clears it again.
  if (UPDATE_PROMPT_OPEN.exchange(true)) return;  // the last dialog is still on screen
  runtime.log("asking for " + version);
  (void)runtime.app.show_notification("Belvora", update_notification_body(version));
  // Without an event loop no answer comes: the flag stays set and the exit installs.
  (void)runtime.app.show_yes_no_dialog(UPDATE_DIALOG_TITLE, update_dialog_message(version),
                                       [runtime](platform::DialogAnswer answer) { on_update_answer(runtime, answer); });
}

}  // namespace

void update_pass(const UpdateRuntime& runtime, UpdateTaskMemory& memory) {
  // A pending release skips the check; otherwise a failed or empty check ends the pass without
  // asking.
  if (!is_pending(*runtime.pending) && !check_and_download(runtime, memory)) return;
  ask(runtime);
}

void update_task(const UpdateRuntime& runtime) {
  // A false sleep means the program is ending, so the task stops without a pass; the loop ends the
  // same way when the period's sleep returns false.
  if (!runtime.sleep(UPDATE_FIRST_DELAY_SECS)) return;
  UpdateTaskMemory memory;
  do {
    update_pass(runtime, memory);
  } while (runtime.sleep(UPDATE_PERIOD_SECS));
}
