/*
 * Installs a downloaded update, either right after the user agrees in the dialog, with a relaunch,
 * or at program exit. Both paths take the release out of PendingUpdate under its mutex, so one
 * release is installed at most once.
 */
#include "update/update_install.hpp"

namespace {

// Yes, Ok, or a custom button named "Ok" counts as agreement; anything else means later.
bool is_consent(const platform::DialogAnswer& answer) {
  using platform::DialogButton;
  return answer.button == DialogButton::Yes || answer.button == DialogButton::Ok ||
         (answer.button == DialogButton::Custom && answer.custom == "Ok");
}

}  // namespace

void on_update_answer(const UpdateRuntime& runtime, const platform::DialogAnswer& answer) {
  // Cleared first, so a later pass may ask again even after a "later" answer.
  UPDATE_PROMPT_OPEN.exchange(false);
  if (!is_consent(answer)) {
    runtime.log("answer: later");
    return;
  }
  runtime.log("answer: now");
  install_pending(runtime, true);
}

void install_pending(const UpdateRuntime& runtime, bool restart) {
  std::optional<PendingRelease> release;
  {
    std::lock_guard lock(runtime.pending->mutex);
    release = std::exchange(runtime.pending->release, std::nullopt);
  }
  // Nothing is pending when the other path already took it, or when nothing was downloaded.
  if (!release) return;

  Result<> installed;
  if (auto updater = runtime.app.build_updater(); !updater) {
    installed = fail(updater.error());
  } else if (installed = (*updater)->verify_update_signature(release->bytes, release->update); installed) {
    installed = (*updater)->install_update(release->update, release->bytes);
  }
  if (!installed) {
    runtime.log("install error: " + installed.error());
    return;
  }
  runtime.log("installed");
  if (restart) runtime.app.restart_app();
}

void on_run_event(const UpdateRuntime& runtime, platform::RunEvent event) {
  if (event == platform::RunEvent::Exit) install_pending(runtime, false);
}
