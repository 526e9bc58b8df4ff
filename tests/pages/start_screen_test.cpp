// The start screen's load, language and start/retry behaviour in the real engine.
#include "start_screen_fixture.hpp"

namespace pages_test {
namespace {

using nlohmann::json;

// The fragment is matched by prefix: 'loginxyz&bye=1' still opens sign-in with the note,
// 'offlinexyz' matches neither view and gets the splash, and bye=1 shows the note only together
// with login.
TEST_F(StartScreen, FragmentChoosesTheFirstView) {
  struct Case {
    const char* fragment;
    const char* view;
    bool note;
    int starts_after_delay;
  };
  const Case cases[] = {
      {"login?bye=1", "login", true, 0},
      {"login", "login", false, 0},
      {"loginxyz&bye=1", "login", true, 0},
      {"", "splash", false, 1},
      {"bye=1", "splash", false, 1},
      {"offline", "offline", false, 0},
      {"offlinexyz", "splash", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("fragment: ") + c.fragment);
    ASSERT_NO_FATAL_FAILURE(open(c.fragment));
    EXPECT_EQ(screen(), c.view);
    EXPECT_EQ(hidden("bye"), !c.note);
    if (c.note) {
      EXPECT_EQ(text("bye"), BN_BYE);
    }
    // Only the splash sends start, and only once the start delay's timer is fired.
    EXPECT_EQ(count("start"), 0) << "start waits for its delay";
    fire(START_DELAY_MS);
    EXPECT_EQ(count("start"), c.starts_after_delay);
    if (c.starts_after_delay > 0) {
      EXPECT_EQ(last_args("start"), json::object());
    }
  }
}

TEST_F(StartScreen, SignInViewFocusesEmailOrPasswordShortlyAfterShowing) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // Exactly one focus timer is pending after the sign-in view shows.
  EXPECT_EQ(fire(FOCUS_DELAY_MS), 1);
  EXPECT_EQ(focused(), "em");

  ASSERT_NO_FATAL_FAILURE(open(""));
  // With the e-mail already filled, focus should go to the password instead.
  eval(el("em") + ".value = 'shop@example.com'");
  fire(START_DELAY_MS);
  // A rejected start falls back to the sign-in view.
  reject("start", "no window");
  ASSERT_TRUE(wait_screen("login"));
  fire(FOCUS_DELAY_MS);
  EXPECT_EQ(focused(), "pw");
}

TEST_F(StartScreen, OnlyTheNamedViewIsVisibleAndTakesInput) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  const std::string faded =
      "['splash', 'login', 'offline'].map(id => getComputedStyle(document.getElementById(id)))"
      ".map(s => s.opacity + ' ' + s.pointerEvents)";
  // Waited on so that the views' computed styles can settle before the check.
  ASSERT_TRUE(wait(faded + ".join() === '0 none,1 auto,0 none'"));
  // The stacked views above the form must let a click through to it.
  EXPECT_TRUE(eval("(() => { const r = " + el("go") + ".getBoundingClientRect();"
                   " return " + el("go") + ".contains(document.elementFromPoint("
                   "r.x + r.width / 2, r.y + r.height / 2)); })()"));
}

// An endless animation left running under a hidden view costs the till processor time all day.
TEST_F(StartScreen, OnlyTheShownViewRunsAnEndlessAnimation) {
  const std::string endless =
      "document.getAnimations().filter(a => a.playState === 'running'"
      " && a.effect.getComputedTiming().iterations === Infinity).length";
  ASSERT_NO_FATAL_FAILURE(open(""));
  // Under reduced motion the splash runs no endless animation, so none is expected.
  const bool motion = eval("!matchMedia('(prefers-reduced-motion: reduce)').matches");
  EXPECT_EQ(eval(endless), motion ? 1 : 0) << "the splash's progress bar";
  fire(START_DELAY_MS);
  resolve("start", "false");
  ASSERT_TRUE(wait_screen("offline"));
  // Leaving the splash stops its progress bar, both for the offline view and for sign-in.
  EXPECT_EQ(eval(endless), 0);
  ASSERT_NO_FATAL_FAILURE(open(""));
  fire(START_DELAY_MS);
  reject("start", "no window");
  ASSERT_TRUE(wait_screen("login"));
  EXPECT_EQ(eval(endless), 0);
}

// The page runs under the local pages' policy: inline script and inline handlers are refused,
// so the clean-page check after every test means the page needs neither.
TEST_F(StartScreen, PageRunsUnderTheLocalPagesPolicy) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // One inline script and one inline handler, each of which the policy has to refuse.
  eval("const s = document.createElement('script'); s.textContent = 'window.inlineRan = 1';"
       "document.body.appendChild(s);"
       "const d = document.createElement('div'); d.setAttribute('onclick', 'window.inlineRan = 2');"
       "document.body.appendChild(d); d.click(); d.remove(); s.remove()");
  // The value stayed undefined, which comes back as null.
  EXPECT_EQ(eval("window.inlineRan"), nullptr);
  ASSERT_TRUE(wait("__stub.violations.length === 2"));
  // Clears the two expected reports so the clean-page check in TearDown passes.
  eval("__stub.violations.length = 0");
}

TEST_F(StartScreen, LoadFillsBanglaTextsAndReportsTheLanguage) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // With nothing stored the page starts in Bangla and reports that once through set_lang.
  EXPECT_EQ(eval("document.documentElement.lang"), "bn");
  EXPECT_EQ(eval("document.title"), "Belvora");
  EXPECT_TRUE(eval("[...document.querySelectorAll('[data-bn]')]"
                   ".every(e => e.textContent === e.dataset.bn && e.dataset.en)"));
  EXPECT_EQ(text("lh"), BN_WELCOME);
  EXPECT_EQ(eval("document.querySelector('.lang .on').dataset.lang"), "bn");
  EXPECT_EQ(eval(el("eye") + ".getAttribute('aria-label')"), BN_EYE);
  EXPECT_EQ(eval("__stub.calls('set_lang').map(c => c.args)"), json::parse(R"([{"lang":"bn"}])"));
  EXPECT_EQ(eval("localStorage.getItem('bv_lang')"), "bn");
  // The version arrives after load, so it is waited for.
  EXPECT_TRUE(wait(el("ver") + ".textContent === 'v0.8.0'"));
}

TEST_F(StartScreen, StoredLanguageIsReadAndWrittenBack) {
  struct Case {
    const char* stored;
    const char* lang;
    const char* heading;
  };
  // Only exactly 'en' is kept; other values, 'EN' and the empty string included, fall back to
  // 'bn', and that choice is written back.
  const Case cases[] = {
      {"en", "en", "Welcome back"},
      {"fr", "bn", BN_WELCOME},
      {"EN", "bn", BN_WELCOME},
      {"", "bn", BN_WELCOME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("stored: ") + c.stored);
    ASSERT_NO_FATAL_FAILURE(open("login", stored(c.stored)));
    EXPECT_EQ(eval("document.documentElement.lang"), c.lang);
    EXPECT_EQ(text("lh"), c.heading);
    EXPECT_EQ(eval("localStorage.getItem('bv_lang')"), c.lang);
    EXPECT_EQ(last_args("set_lang"), json({{"lang", c.lang}}));
  }
}

TEST_F(StartScreen, LanguageButtonSwitchesEveryFixedText) {
  ASSERT_NO_FATAL_FAILURE(open("login?bye=1"));
  click_lang("en");
  EXPECT_EQ(eval("document.documentElement.lang"), "en");
  EXPECT_TRUE(eval("[...document.querySelectorAll('[data-bn]')]"
                   ".every(e => e.textContent === e.dataset.en)"));
  EXPECT_EQ(text("bye"), "You have logged out.");
  EXPECT_EQ(eval(el("eye") + ".getAttribute('aria-label')"), "Show password");
  EXPECT_EQ(eval("[...document.querySelectorAll('.lang .on')].map(b => b.dataset.lang)"),
            json::parse(R"(["en"])"));
  EXPECT_EQ(eval("localStorage.getItem('bv_lang')"), "en");
  // One set_lang from load and one from the click, in that order.
  EXPECT_EQ(eval("__stub.calls('set_lang').map(c => c.args.lang)"),
            json::parse(R"(["bn","en"])"));

  click_lang("bn");
  EXPECT_EQ(text("bye"), BN_BYE);
  EXPECT_EQ(last_args("set_lang"), json({{"lang", "bn"}}));
}

TEST_F(StartScreen, WithoutThePageApiTheSignInViewShowsAndSignInFails) {
  ASSERT_NO_FATAL_FAILURE(open("", without_page_api()));
  EXPECT_EQ(text("lh"), BN_WELCOME);
  fire(START_DELAY_MS);
  ASSERT_TRUE(wait_screen("login"));
  EXPECT_TRUE(hidden("err"));
  EXPECT_EQ(text("ver"), "");

  fill("shop@example.com", "secret");
  submit();
  ASSERT_TRUE(wait(el("err") + ".hidden === false"));
  EXPECT_EQ(text("err"), BN_FAILED);
  EXPECT_FALSE(busy("go"));
}

TEST_F(StartScreen, StartAnswerChoosesTheView) {
  struct Case {
    const char* answer;  // a JavaScript expression, or nullptr for a failed call
    const char* view;
    int retry_timers;
  };
  // Only the boolean true keeps the splash for the coming navigation; false, null and the string
  // 'true' all mean offline with a retry timer, and a rejected call means sign-in with none.
  const Case cases[] = {
      {"true", "splash", 0},
      {"false", "offline", 1},
      {"null", "offline", 1},
      {"'true'", "offline", 1},
      {nullptr, "login", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "failure");
    ASSERT_NO_FATAL_FAILURE(open(""));
    fire(START_DELAY_MS);
    if (c.answer) {
      resolve("start", c.answer);
    } else {
      reject("start", "the toolkit refused");
    }
    EXPECT_EQ(screen(), c.view);
    EXPECT_EQ(timers(RETRY_DELAY_MS), c.retry_timers);
    EXPECT_TRUE(hidden("err")) << "a failed start shows no message";
  }
}

TEST_F(StartScreen, StartAnsweringFalseThreeTimesLeavesOneRetryTimer) {
  ASSERT_NO_FATAL_FAILURE(open(""));
  fire(START_DELAY_MS);
  // Each false answer arms the retry timer; firing it sends the next start, and no timer is armed
  // until that answer comes.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(count("start"), round);
    EXPECT_EQ(timers(RETRY_DELAY_MS), 0);
    EXPECT_FALSE(busy("retry")) << "timer-driven retries show no spinner";
    resolve("start", "false");
    ASSERT_TRUE(wait_screen("offline"));
    EXPECT_EQ(timers(RETRY_DELAY_MS), 1);
    if (round < 3) {
      EXPECT_EQ(fire(RETRY_DELAY_MS), 1);
    }
  }
  // The third timer is left unfired, so no fourth start is sent.
  EXPECT_EQ(count("start"), 3);
  EXPECT_EQ(timers(RETRY_DELAY_MS), 1);
}

TEST_F(StartScreen, TryAgainIsBusyUntilStartAnswers) {
  ASSERT_NO_FATAL_FAILURE(open(""));
  fire(START_DELAY_MS);
  resolve("start", "false");
  ASSERT_TRUE(wait_screen("offline"));

  click("retry");
  // Pressing retry sends start at once, without waiting for the timer.
  EXPECT_EQ(pending("start"), 1);
  EXPECT_TRUE(busy("retry"));
  resolve("start", "false");
  EXPECT_FALSE(busy("retry"));
  EXPECT_EQ(timers(RETRY_DELAY_MS), 1) << "the earlier timer is replaced, not added to";

  click("retry");
  // A rejection after the retry button also leads to sign-in and clears the busy mark.
  reject("start", "boom");
  ASSERT_TRUE(wait_screen("login"));
  EXPECT_FALSE(busy("retry"));
}

TEST_F(StartScreen, OverlappingStartsStillLeaveOneRetryTimer) {
  ASSERT_NO_FATAL_FAILURE(open(""));
  fire(START_DELAY_MS);
  resolve("start", "false");
  ASSERT_TRUE(wait_screen("offline"));

  // The button, the online event and the timer all ask at once; every answer re-arms the one timer.
  click("retry");
  eval("window.dispatchEvent(new Event('online'))");
  fire(RETRY_DELAY_MS);
  EXPECT_EQ(pending("start"), 3);
  for (int i = 0; i < 3; ++i) resolve("start", "false");
  EXPECT_EQ(timers(RETRY_DELAY_MS), 1);
  EXPECT_EQ(screen(), "offline");
}

TEST_F(StartScreen, OnlineEventRetriesOnlyFromTheOfflineView) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // From the sign-in view the online event sends no start.
  eval("window.dispatchEvent(new Event('online'))");
  EXPECT_EQ(count("start"), 0);

  ASSERT_NO_FATAL_FAILURE(open(""));
  fire(START_DELAY_MS);
  resolve("start", "false");
  ASSERT_TRUE(wait_screen("offline"));
  eval("window.dispatchEvent(new Event('online'))");
  // Two calls: the first start and the one the online event sent.
  EXPECT_EQ(count("start"), 2);
  // Like timer-driven retries, the one from the online event shows no spinner.
  EXPECT_FALSE(busy("retry"));
  resolve("start", "true");
  EXPECT_EQ(screen(), "offline") << "a true answer leaves the view to the coming navigation";
}

}  // namespace
}  // namespace pages_test
