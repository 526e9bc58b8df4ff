/*
 * Drives the update task and its single passes against a scripted updater and the fake app. Log
 * lines, waits, dialogs and notifications are recorded for comparison. The runtime shares a
 * PendingUpdate holding a downloaded release that is awaiting consent. UPDATE_PROMPT_OPEN, a
 * global, is reset around each test so an open prompt from one test cannot silence the next.
 * Dialogs are answered by calling the callback the fake stored.
 */
#include <gtest/gtest.h>

#include <deque>

#include "fake_app.hpp"
#include "update/update_install.hpp"
#include "update/update_task.hpp"

using platform::DialogAnswer;
using platform::DialogButton;
using platform::UpdateRecord;

namespace {

// A self-updater whose every answer the test scripts.
struct ScriptedUpdater : platform::Updater {
  Result<> replaceable;
  // Answers are handed out in order. Once the queue is empty, each check reports no update.
  std::deque<Result<std::optional<UpdateRecord>>> checks;
  Result<std::string> download = std::string(1234, 'p');
  Result<> verify;
  Result<> install;
  int downloads = 0;
  std::vector<std::string> installed_bytes;

  Result<> check_replaceable() override { return replaceable; }
  Result<std::optional<UpdateRecord>> check_for_update() override {
    if (checks.empty()) return std::optional<UpdateRecord>{};
    auto next = checks.front();
    checks.pop_front();
    return next;
  }
  Result<std::string> download_update(const UpdateRecord&) override {
    ++downloads;
    return download;
  }
  Result<> verify_update_signature(std::string_view, const UpdateRecord&) override { return verify; }
  Result<> install_update(const UpdateRecord&, std::string_view bytes) override {
    // Bytes are recorded only when the install succeeds, so a failed install leaves nothing
    // behind.
    if (install) installed_bytes.emplace_back(bytes);
    return install;
  }
};

// Version, package URL and signature, in that order.
const UpdateRecord OFFER{"0.9.0", "https://service.test/p.tar.gz", "sig"};

struct UpdateFlow : ::testing::Test {
  FakeApp app;
  std::shared_ptr<ScriptedUpdater> updater = std::make_shared<ScriptedUpdater>();
  std::vector<std::string> log;
  std::vector<std::chrono::seconds> waits;
  UpdateTaskMemory memory;
  int passes_left = 0;
  // The wait records each pause and returns true while passes remain. The task stops when it gets
  // false.
  UpdateRuntime runtime{app, std::make_shared<PendingUpdate>(),
                        [this](std::string_view line) { log.emplace_back(line); },
                        [this](std::chrono::seconds wait) {
                          waits.push_back(wait);
                          // With passes_left = 2 the results are true, true, false: two passes,
                          // then a third wait ends the task.
                          return passes_left-- > 0;
                        }};

  void SetUp() override {
    UPDATE_PROMPT_OPEN = false;
    app.updater = updater;
  }
  // A test that leaves a dialog open would otherwise leave the global set for the next test.
  void TearDown() override { UPDATE_PROMPT_OPEN = false; }

  // Runs the task for `passes` passes; the clock never waits.
  void run_task(int passes) {
    passes_left = passes;
    update_task(runtime);
  }
  std::vector<std::string> take_log() { return std::exchange(log, {}); }
  // The newest dialog is removed before its callback runs. A handler that opens another dialog
  // therefore cannot be removed by mistake.
  void answer(DialogAnswer given) {
    ASSERT_FALSE(app.dialogs.empty());
    auto dialog = std::move(app.dialogs.back());
    app.dialogs.pop_back();
    dialog.done(given);
  }
  bool pending() {
    // The release is read under the PendingUpdate's own mutex, as the task's other users would.
    std::lock_guard lock(runtime.pending->mutex);
    return runtime.pending->release.has_value();
  }
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(UpdateFlow, UpToDateChecksAfterTwentySecondsThenEveryTwoHours) {
  run_task(2);
  EXPECT_EQ(take_log(), (Lines{"check", "up to date", "check", "up to date"}));
  using std::chrono::seconds;
  // The first check comes after 20 s and later ones every 7200 s. The last recorded wait is the
  // one that ended the run.
  EXPECT_EQ(waits, (std::vector<seconds>{seconds(20), seconds(7200), seconds(7200)}));
  EXPECT_TRUE(app.dialogs.empty());
  EXPECT_TRUE(app.notifications.empty());
}

TEST_F(UpdateFlow, AFoundUpdateIsDownloadedAndAskedForInTheSamePass) {
  updater->checks.push_back(std::optional{OFFER});
  run_task(1);
  EXPECT_EQ(take_log(), (Lines{"check", "found 0.9.0", "downloaded 1234 bytes", "asking for 0.9.0"}));
  ASSERT_EQ(app.notifications.size(), 1u);
  EXPECT_EQ(app.notifications[0].first, "Belvora");
  EXPECT_EQ(app.notifications[0].second, "নতুন সংস্করণ 0.9.0 প্রস্তুত — আপডেট করুন। / Update ready: Belvora 0.9.0.");
  ASSERT_EQ(app.dialogs.size(), 1u);
  EXPECT_EQ(app.dialogs[0].title, "Belvora — আপডেট / Update");
  EXPECT_EQ(app.dialogs[0].message,
            "Belvora-এর নতুন সংস্করণ 0.9.0 প্রস্তুত। এখনই আপডেট করবেন? (১ মিনিটও লাগে না)\n"
            "(Yes = এখনই; No = পরে — ২ ঘণ্টা পরে আবার মনে করিয়ে দেব, অ্যাপ বন্ধ করলেও নিজেই বসে যাবে)\n\n"
            "A new version of Belvora (0.9.0) is ready. Update now? (takes less than a minute)\n"
            "(No = later: we remind you again in 2 hours; it also installs when you close the app)");
  // The open prompt is marked in the global flag, and the downloaded release stays pending until
  // it is answered.
  EXPECT_TRUE(UPDATE_PROMPT_OPEN);
  EXPECT_TRUE(pending());
}

TEST_F(UpdateFlow, NoKeepsTheUpdateAndTheNextPassOnlyAsksAgain) {
  updater->checks.push_back(std::optional{OFFER});
  update_pass(runtime, memory);
  take_log();
  // Answering No keeps the release and clears the open-prompt flag.
  answer({DialogButton::No, {}});
  EXPECT_EQ(take_log(), (Lines{"answer: later"}));
  EXPECT_FALSE(UPDATE_PROMPT_OPEN);

  update_pass(runtime, memory);
  // The kept release skips the check and the download. The pass goes straight to notifying and
  // asking again.
  EXPECT_EQ(take_log(), (Lines{"asking for 0.9.0"}));
  EXPECT_EQ(updater->downloads, 1);
  EXPECT_EQ(app.notifications.size(), 2u);
  // The first dialog was removed when it was answered, so one dialog here means exactly one new
  // prompt.
  EXPECT_EQ(app.dialogs.size(), 1u);
}

TEST_F(UpdateFlow, AnOpenDialogMakesTheNextPassSilent) {
  updater->checks.push_back(std::optional{OFFER});
  update_pass(runtime, memory);
  take_log();
  // While the first prompt is still open, the second pass neither checks nor asks.
  update_pass(runtime, memory);
  EXPECT_EQ(take_log(), Lines{});
  EXPECT_EQ(app.notifications.size(), 1u);
  EXPECT_EQ(app.dialogs.size(), 1u);
}

TEST_F(UpdateFlow, FailuresKeepNothingAndTheNextPassChecksAfresh) {
  updater->checks.push_back(std::optional{OFFER});
  // A download failure logs its message and keeps nothing pending.
  updater->download = fail("the update signature does not match the package");
  update_pass(runtime, memory);
  EXPECT_EQ(take_log(), (Lines{"check", "found 0.9.0", "error: the update signature does not match the package"}));
  EXPECT_FALSE(pending());
  EXPECT_TRUE(app.dialogs.empty());

  updater->checks.push_back(fail("the update manifest is not valid JSON"));
  update_pass(runtime, memory);
  EXPECT_EQ(take_log(), (Lines{"check", "error: the update manifest is not valid JSON"}));

  app.updater.reset();
  update_pass(runtime, memory);
  // With no updater on the app, the pass still logs "check" before reporting the error.
  EXPECT_EQ(take_log(), (Lines{"check", "error: no updater"}));
}

TEST_F(UpdateFlow, ConsentInstallsAndRestarts) {
  // Yes, Ok and a custom button labelled exactly "Ok" all count as consent.
  for (auto consent : {DialogAnswer{DialogButton::Yes, {}}, DialogAnswer{DialogButton::Ok, {}},
                       DialogAnswer{DialogButton::Custom, "Ok"}}) {
    updater->checks.push_back(std::optional{OFFER});
    update_pass(runtime, memory);
    take_log();
    app.take_calls();
    answer(consent);
    EXPECT_EQ(take_log(), (Lines{"answer: now", "installed"}));
    // After installing, the app is restarted.
    EXPECT_EQ(app.take_calls().back(), "restart");
    EXPECT_FALSE(pending());
  }
  // Cancel, and a custom button whose label differs only in case, count as "later" and keep the
  // release.
  for (auto later : {DialogAnswer{DialogButton::Cancel, {}}, DialogAnswer{DialogButton::Custom, "OK"}}) {
    updater->checks.push_back(std::optional{OFFER});
    update_pass(runtime, memory);
    take_log();
    answer(later);
    EXPECT_EQ(take_log(), (Lines{"answer: later"}));
    EXPECT_TRUE(pending());
    // The kept release is handed to install_pending before the next round pushes a fresh offer.
    install_pending(runtime, false);
    take_log();
  }
}

TEST_F(UpdateFlow, AFailedInstallationDropsTheUpdateAndTheNextPassChecks) {
  updater->checks.push_back(std::optional{OFFER});
  update_pass(runtime, memory);
  take_log();
  updater->install = fail("could not move the new version in");
  answer({DialogButton::Yes, {}});
  EXPECT_EQ(take_log(), (Lines{"answer: now", "install error: could not move the new version in"}));
  EXPECT_FALSE(pending());
  // After a failed install, the last call the app records is "build updater".
  EXPECT_EQ(app.take_calls().back(), "build updater");

  // A signature that fails verification stops the install before any bytes are installed.
  updater->verify = fail("the update signature does not match the package");
  updater->checks.push_back(std::optional{OFFER});
  update_pass(runtime, memory);
  take_log();
  answer({DialogButton::Yes, {}});
  EXPECT_EQ(take_log(), (Lines{"answer: now", "install error: the update signature does not match the package"}));
  EXPECT_TRUE(updater->installed_bytes.empty());
}

TEST_F(UpdateFlow, ExitInstallsAPendingUpdateWithoutRestartOrAnswer) {
  on_run_event(runtime, platform::RunEvent::Exit);
  EXPECT_EQ(take_log(), Lines{});  // nothing pending: nothing written

  updater->checks.push_back(std::optional{OFFER});
  update_pass(runtime, memory);  // the dialog stays open
  take_log();
  app.take_calls();
  // A request to exit neither installs nor drops the pending release.
  on_run_event(runtime, platform::RunEvent::ExitRequested);
  EXPECT_TRUE(pending());
  // The real exit installs the kept 1234-byte download without asking and without restarting.
  on_run_event(runtime, platform::RunEvent::Exit);
  EXPECT_EQ(take_log(), (Lines{"installed"}));
  EXPECT_EQ(updater->installed_bytes, (Lines{std::string(1234, 'p')}));
  for (const auto& call : app.take_calls()) EXPECT_NE(call, "restart");

  // A late answer finds nothing left to install.
  answer({DialogButton::Yes, {}});
  // The answer is logged, but with nothing pending no install follows.
  EXPECT_EQ(take_log(), (Lines{"answer: now"}));
}

TEST_F(UpdateFlow, AnInstallationThisUserCannotReplaceIsNeitherCheckedNorAskedAbout) {
  const std::string why = "this user may not replace the installation folder /opt/belvora (/opt: Permission denied); "
                          "an installation made as root is updated by installing the new version again as root";
  updater->replaceable = fail(why);
  updater->checks.push_back(std::optional{OFFER});
  // Three passes, yet the error appears once. The queued offer is never taken, nothing is
  // downloaded and no one is asked.
  run_task(3);
  EXPECT_EQ(take_log(), (Lines{"error: " + why}));  // once in the run, not at every pass
  EXPECT_EQ(updater->checks.size(), 1u);
  EXPECT_EQ(updater->downloads, 0);
  EXPECT_TRUE(app.dialogs.empty());
  EXPECT_TRUE(app.notifications.empty());
  // With nothing ever downloaded, exiting has nothing to install.
  on_run_event(runtime, platform::RunEvent::Exit);
  EXPECT_EQ(take_log(), Lines{});

  // Made replaceable meanwhile (installed again for this user): the next pass checks.
  updater->replaceable = {};
  update_pass(runtime, memory);
  EXPECT_EQ(take_log(), (Lines{"check", "found 0.9.0", "downloaded 1234 bytes", "asking for 0.9.0"}));
}
