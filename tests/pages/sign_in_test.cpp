// The sign-in form, its failures and its small controls in the real engine.
#include <filesystem>

#include "start_screen_fixture.hpp"

namespace pages_test {
namespace {

using nlohmann::json;

// Code 'wrong' is the answer after which the password is emptied and focused; the other refusal
// codes tested further down keep it.
const char* const WRONG_ANSWER =
    R"({ok: false, code: 'wrong', msg_bn: 'ভুল পাসওয়ার্ড।', msg_en: 'Wrong password.', url: null})";

TEST_F(StartScreen, EmptyFieldsAreRefusedWithoutSending) {
  ASSERT_NO_FATAL_FAILURE(open("login?bye=1"));
  struct Case {
    const char* email;
    const char* password;
  };
  // The third e-mail holds only no-break and ideographic spaces, which the page treats as blank.
  const Case cases[] = {
      {"", ""}, {"", "secret"}, {" \u00a0\u3000 ", "secret"}, {"shop@example.com", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("email '") + c.email + "' password '" + c.password + "'");
    // fill() assigns both values from script, so no input events fire.
    fill(c.email, c.password);
    submit();
    EXPECT_FALSE(hidden("err"));
    EXPECT_EQ(text("err"), BN_EMPTY);
    EXPECT_TRUE(hidden("bye")) << "a sign-in attempt hides the logged-out note";
    EXPECT_FALSE(busy("go"));
  }
  // None of the four cases reached the native side.
  EXPECT_EQ(count("login"), 0);
}

TEST_F(StartScreen, SendsTrimmedEmailAndPasswordAsTyped) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // The e-mail field itself drops ASCII blanks; the page must also drop the other white space.
  fill("\u00a0 shop@example.com\u3000\n", "  ");
  submit();
  // The password goes as typed, even when it is only blanks.
  EXPECT_EQ(last_args("login"), json({{"email", "shop@example.com"}, {"password", "  "}}));
  EXPECT_TRUE(busy("go"));
  EXPECT_TRUE(hidden("err"));

  resolve("login", "{ok: true, code: 'ok', msg_bn: '', msg_en: '', url: null}");
  // The password is emptied after the success answer, so the test waits for that.
  ASSERT_TRUE(wait(el("pw") + ".value === ''"));
  EXPECT_TRUE(busy("go")) << "the window is about to leave; the button stays busy";
  EXPECT_TRUE(hidden("err"));
}

TEST_F(StartScreen, WrongPasswordIsEmptiedAndFocusedWithTheAnswersText) {
  struct Case {
    const char* lang;
    const char* message;
  };
  const Case cases[] = {{"bn", "ভুল পাসওয়ার্ড।"}, {"en", "Wrong password."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    ASSERT_NO_FATAL_FAILURE(open("login", stored(c.lang)));
    fill("shop@example.com", "secret");
    // Focus starts on the e-mail field so the later check shows that the page moved it.
    eval(el("em") + ".focus()");
    submit();
    resolve("login", WRONG_ANSWER);
    ASSERT_TRUE(wait(el("err") + ".hidden === false"));
    EXPECT_EQ(text("err"), c.message);
    EXPECT_EQ(eval(el("pw") + ".value"), "");
    EXPECT_EQ(focused(), "pw");
    EXPECT_FALSE(busy("go"));
  }
}

TEST_F(StartScreen, RefusalShowsItsTextAndOffersSetupOnlyForNoSiteWithUrl) {
  struct Case {
    const char* answer;
    const char* message;
    bool setup_button;
  };
  // Only no_site with a non-empty url gets the set-up button; an answer without msg_bn on this
  // Bangla page, or a null answer, leaves no text.
  const Case cases[] = {
      {"{ok: false, code: 'no_site', msg_bn: 'সাইট নেই', msg_en: 'No site', "
       "url: 'https://service.belvora.invalid/get-started'}",
       "সাইট নেই", true},
      {"{ok: false, code: 'no_site', msg_bn: 'সাইট নেই', msg_en: 'No site', url: ''}",
       "সাইট নেই", false},
      {"{ok: false, code: 'no_site', msg_bn: 'সাইট নেই', msg_en: 'No site', url: null}",
       "সাইট নেই", false},
      {"{ok: false, code: 'error', msg_bn: 'অন্য সমস্যা', msg_en: 'Other', "
       "url: 'https://service.belvora.invalid/x'}",
       "অন্য সমস্যা", false},
      {"{ok: false, code: 'offline', msg_en: 'Cannot reach Belvora.'}", "", false},
      {"null", "", false},
  };
  // All cases share one page, so a button left over from the first case would show up in later
  // ones.
  ASSERT_NO_FATAL_FAILURE(open("login"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fill("shop@example.com", "secret");
    submit();
    resolve("login", c.answer);
    // The busy mark clearing shows that the answer has been handled.
    ASSERT_TRUE(wait("!" + el("go") + ".classList.contains('busy')"));
    EXPECT_FALSE(hidden("err"));
    // Reads only a leading text node, so the set-up button's label is left out; with no text node
    // first the result is ''.
    EXPECT_EQ(eval(el("err") + ".firstChild && " + el("err") + ".firstChild.nodeType === 3 ? " +
                   el("err") + ".firstChild.data : ''"),
              c.message);
    EXPECT_EQ(eval(el("err") + ".querySelectorAll('button.act').length"), c.setup_button ? 1 : 0)
        << "an earlier set-up button never lingers";
    EXPECT_EQ(eval(el("pw") + ".value"), "secret") << "only a wrong password is emptied";
  }
}

TEST_F(StartScreen, SetupButtonOpensGetStartedNeverTheAnswersUrl) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  fill("shop@example.com", "secret");
  submit();
  resolve("login",
          "{ok: false, code: 'no_site', msg_bn: 'সাইট নেই', msg_en: 'No site', "
          "url: 'https://service.belvora.invalid/setup?step=2'}");
  ASSERT_TRUE(wait(el("err") + ".querySelector('button.act')"));
  EXPECT_EQ(eval(el("err") + ".querySelector('button.act').textContent"), BN_SETUP);
  eval(el("err") + ".querySelector('button.act').click()");
  // The path is fixed; the url from the answer is never passed on.
  EXPECT_EQ(eval("__stub.calls('open_web').map(c => c.args)"),
            json::parse(R"([{"path":"/get-started"}])"));
}

TEST_F(StartScreen, FailedLoginCallShowsTheFixedText) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  fill("shop@example.com", "secret");
  submit();
  reject("login", "unexpected answer");
  ASSERT_TRUE(wait(el("err") + ".hidden === false"));
  EXPECT_EQ(text("err"), BN_FAILED);
  EXPECT_FALSE(busy("go"));
  EXPECT_EQ(eval(el("pw") + ".value"), "secret");
}

TEST_F(StartScreen, ErrorBoxShakesAgainOnEveryFailure) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  // Empty fields fail locally with no login call, which is enough to show the error box.
  submit();
  ASSERT_TRUE(wait(el("err") + ".getAnimations().length === 0")) << "the first shake ends";
  // A second identical failure must restart the animation rather than leave it finished.
  submit();
  EXPECT_EQ(eval(el("err") + ".getAnimations().map(a => a.animationName)"),
            json::parse(R"(["shake"])"));
}

TEST_F(StartScreen, LanguageSwitchLeavesTheShownErrorAsItWas) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  fill("shop@example.com", "secret");
  submit();
  resolve("login",
          "{ok: false, code: 'no_site', msg_bn: 'সাইট নেই', msg_en: 'No site', "
          "url: 'https://service.belvora.invalid/setup'}");
  ASSERT_TRUE(wait(el("err") + ".querySelector('button.act')"));
  const std::string before = text("err");

  click_lang("en");
  EXPECT_EQ(text("lh"), "Welcome back");
  // The shown error keeps its Bangla text and its Bangla button label.
  EXPECT_EQ(text("err"), before);
  EXPECT_EQ(eval(el("err") + ".querySelector('button.act').textContent"), BN_SETUP);

  // The next failure speaks the new language.
  fill("", "secret");
  submit();
  EXPECT_EQ(text("err"), "Enter both your email and password.");
}

TEST_F(StartScreen, EyeButtonShowsAndHidesThePassword) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  fill("shop@example.com", "secret");
  click("eye");
  EXPECT_EQ(eval(el("pw") + ".type"), "text");
  EXPECT_EQ(eval(el("eye") + ".getAttribute('aria-pressed')"), "true");
  EXPECT_EQ(focused(), "pw");
  click("eye");
  EXPECT_EQ(eval(el("pw") + ".type"), "password");
  EXPECT_EQ(eval(el("eye") + ".getAttribute('aria-pressed')"), "false");
  EXPECT_EQ(focused(), "pw");
  EXPECT_EQ(count("login"), 0) << "the eye button does not submit the form";
}

TEST_F(StartScreen, LinksOpenServicePagesAndShowNothingWhenThatFails) {
  ASSERT_NO_FATAL_FAILURE(open("login"));
  eval("__stub.always('open_web', false, 'no browser')");
  // Both links are clicked while every open_web call is set to fail.
  click("forgot");
  click("signup");
  EXPECT_EQ(eval("__stub.calls('open_web').map(c => c.args)"),
            json::parse(R"([{"path":"/password/reset"},{"path":"/get-started"}])"));
  // Waits until both open_web calls are answered, so any reaction to the failures has already
  // happened.
  ASSERT_TRUE(wait("__stub.pending('open_web') === 0"));
  EXPECT_TRUE(hidden("err"));
  EXPECT_EQ(count("login"), 0) << "link buttons do not submit the form";
}

// Writes the views for a person to look at: Bangla must render in a Bangla font, without
// empty boxes.
TEST_F(StartScreen, ViewScreenshots) {
  const std::filesystem::path dir = BV_SCREENSHOT_DIR;
  // A view counts as settled once fonts are loaded, the view is opaque and only endless
  // animations, which never end, may still be running.
  const auto settled = [](std::string_view view) {
    return "document.fonts.status === 'loaded' && "
           "getComputedStyle(" + el(view) + ").opacity === '1' && "
           "document.getAnimations().every(a => a.playState !== 'running' || "
           "a.effect.getComputedTiming().endTime === Infinity)";
  };
  ASSERT_NO_FATAL_FAILURE(open("login"));
  for (const char* lang : {"bn", "en"}) {
    SCOPED_TRACE(lang);
    click_lang(lang);
    ASSERT_TRUE(wait(settled("login")));
    EXPECT_TRUE(page_->snapshot_png(dir / (std::string("signin-") + lang + ".png")));
  }

  // The splash in Bangla, then the offline view reached through a false start answer.
  ASSERT_NO_FATAL_FAILURE(open("", stored("bn")));
  ASSERT_TRUE(wait(settled("splash")));
  EXPECT_TRUE(page_->snapshot_png(dir / "splash-bn.png"));
  fire(START_DELAY_MS);
  resolve("start", "false");
  ASSERT_TRUE(wait(settled("offline")));
  EXPECT_TRUE(page_->snapshot_png(dir / "offline-bn.png"));
}

}  // namespace
}  // namespace pages_test
