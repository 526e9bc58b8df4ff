/*
 * Checks the tray icon's spec and its handlers against the fake app, comparing the app calls each
 * handler makes. The menu has five rows in both languages. Clicks are matched by exact id. The
 * printers and ticket windows are created once and then reused. Only a released left click on the
 * icon brings the main window back.
 */
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "shell/tray_menu.hpp"

using platform::MenuItemKind;

TEST(TrayMenu, ItemsInOrderWithBothLanguages) {
  FakeApp app;
  auto spec = tray_spec(std::make_shared<Alerts>(), app);
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Belvora");
  struct Row {
    const char* id;
    const char* text;
    MenuItemKind kind;
  };
  // The separator row has an empty id and text, and no row starts checked, the mute check
  // included.
  const Row expected[] = {{"open", "Belvora খুলুন / Open", MenuItemKind::Item},
                          {"mute", "বার্তা বন্ধ রাখুন / Mute alerts", MenuItemKind::Check},
                          {"printer", "প্রিন্টার… / Printers…", MenuItemKind::Item},
                          {"", "", MenuItemKind::Separator},
                          {"quit", "বের হন / Quit", MenuItemKind::Item}};
  ASSERT_EQ(spec.menu.size(), std::size(expected));
  for (std::size_t i = 0; i < spec.menu.size(); ++i) {
    EXPECT_EQ(spec.menu[i].id, expected[i].id);
    EXPECT_EQ(spec.menu[i].text, expected[i].text);
    EXPECT_EQ(spec.menu[i].kind, expected[i].kind);
    EXPECT_FALSE(spec.menu[i].checked);
  }
}

TEST(TrayMenu, MuteFlipsOnEveryClick) {
  FakeApp app;
  Alerts alerts;
  // Each click flips the flag, and muting makes no window calls.
  on_tray_menu(alerts, app, "mute");
  EXPECT_TRUE(alerts.muted);
  on_tray_menu(alerts, app, "mute");
  EXPECT_FALSE(alerts.muted);
  EXPECT_TRUE(app.take_calls().empty());
}

TEST(TrayMenu, OpenShowsUnminimizesAndFocusesMain) {
  FakeApp app;
  Alerts alerts;
  on_tray_menu(alerts, app, "open");
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"show main", "unminimize main", "focus main"}));
}

TEST(TrayMenu, PrinterCreatesTheWindowOnceThenBringsItForward) {
  FakeApp app;
  Alerts alerts;
  on_tray_menu(alerts, app, "printer");
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"create printer"}));
  ASSERT_EQ(app.created.size(), 1u);
  const auto& spec = app.created[0];
  EXPECT_EQ(spec.page, "printer.html");
  EXPECT_EQ(spec.title, "Belvora — প্রিন্টার / Printers");
  EXPECT_EQ(spec.size.width, 600);
  EXPECT_EQ(spec.size.height, 760);
  EXPECT_EQ(spec.min_size.width, 420);
  EXPECT_EQ(spec.min_size.height, 480);
  EXPECT_TRUE(spec.centered);
  EXPECT_TRUE(spec.page_script.empty());
  EXPECT_FALSE(spec.on_navigation);

  // Now that the fake holds the window, the same click brings it forward instead of creating
  // another.
  on_tray_menu(alerts, app, "printer");
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"show printer", "focus printer"}));
}

TEST(TrayMenu, OpeningTheMenuPreparesThePrintersWindowUnlessItIsOpen) {
  FakeApp app;
  auto spec = tray_spec(std::make_shared<Alerts>(), app);
  ASSERT_TRUE(spec.on_menu_opening);
  // The first opening prepares the printers page with a 30000 ms figure and creates the hidden
  // ticket window.
  spec.on_menu_opening();
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"prepare printer printer.html 30000 ms", "create ticket"}));
  app.windows.insert("printer");
  // Once a printers window exists, nothing is prepared. The ticket window made by the first
  // opening is not created again either.
  spec.on_menu_opening();
  EXPECT_TRUE(app.take_calls().empty());
}

TEST(TrayMenu, FailedPrinterWindowIsIgnored) {
  FakeApp app;
  app.create_fails = true;
  Alerts alerts;
  // The failed create is not followed by show or focus, and nothing is reported.
  on_tray_menu(alerts, app, "printer");
  EXPECT_EQ(app.take_calls(), (std::vector<std::string>{"create printer"}));
}

TEST(TrayMenu, QuitExitsWithZeroAndUnknownIdsDoNothing) {
  FakeApp app;
  Alerts alerts;
  // Ids are compared exactly, so case, trailing spaces and near misses, such as the separator's
  // own name, are ignored.
  for (auto id : {"Quit", "quit ", "", "opens", "separator"}) on_tray_menu(alerts, app, id);
  EXPECT_TRUE(app.take_calls().empty());
  on_tray_menu(alerts, app, "quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST(TrayIcon, OnlyALeftReleaseBringsTheMainWindowBack) {
  using namespace platform;
  struct Case {
    TrayEvent event;
    bool shows;
  };
  const Case cases[] = {
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Released}, true},
      {{TrayEventKind::Click, MouseButton::Left, ButtonState::Pressed}, false},
      {{TrayEventKind::Click, MouseButton::Right, ButtonState::Released}, false},
      {{TrayEventKind::Click, MouseButton::Middle, ButtonState::Released}, false},
      {{TrayEventKind::DoubleClick, MouseButton::Left, ButtonState::Released}, false},
      {{TrayEventKind::Enter, MouseButton::Left, ButtonState::Released}, false},
      {{TrayEventKind::Move, MouseButton::Left, ButtonState::Released}, false},
  };
  // Each case gets a fresh app, so any call at all means the main window was shown.
  for (const auto& c : cases) {
    FakeApp app;
    on_tray_icon(app, c.event);
    EXPECT_EQ(!app.take_calls().empty(), c.shows);
  }
}
