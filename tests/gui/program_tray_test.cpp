// The real program's tray icon and menu, used over D-Bus as a desktop's tray host would.
#include <gtest/gtest.h>

#include <chrono>

#include "support/running_program.hpp"
#include "support/web_processes.hpp"

namespace {

using gui::RunningProgram;

// Every property read and method call on the tray item below goes to this object path and
// interface.
constexpr const char* ITEM_PATH = "/StatusNotifierItem";
constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";
// The mute row is looked up by this exact label each time the menu is read again, so its toggle
// state can be checked after each click.
constexpr const char* MUTE = "বার্তা বন্ধ রাখুন / Mute alerts";
constexpr const char* PRINTERS_TITLE = "Belvora — প্রিন্টার / Printers";

// Besides owning the bus name it gave the watcher, the item says ItemIsMenu is false, so a host
// sends a left click to Activate rather than opening the menu.
TEST_F(RunningProgram, TrayItemRegistersWithTheWatcherUnderItsOwnName) {
  const auto item = tray_item();
  EXPECT_TRUE(client_.name_has_owner(item));
  auto title = client_.get_property(item, ITEM_PATH, ITEM_INTERFACE, "Title");
  ASSERT_TRUE(title) << title.error();
  EXPECT_STREQ(g_variant_get_string(title->get(), nullptr), "Belvora");
  auto is_menu = client_.get_property(item, ITEM_PATH, ITEM_INTERFACE, "ItemIsMenu");
  ASSERT_TRUE(is_menu) << is_menu.error();
  EXPECT_FALSE(g_variant_get_boolean(is_menu->get()));
}

TEST_F(RunningProgram, TrayMenuListsOpenMutePrintersSeparatorQuit) {
  const auto rows = tray_menu(tray_item());
  // Exactly five rows in this order; a toggle_state of 0 means Mute starts unchecked.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].label, "Belvora খুলুন / Open");
  EXPECT_EQ(rows[1].label, MUTE);
  EXPECT_EQ(rows[1].toggle_type, "checkmark");
  EXPECT_EQ(rows[1].toggle_state, 0);
  EXPECT_EQ(rows[2].label, "প্রিন্টার… / Printers…");
  EXPECT_EQ(rows[3].type, "separator");
  EXPECT_EQ(rows[4].label, "বের হন / Quit");
  for (const auto& row : rows) EXPECT_TRUE(row.enabled && row.visible) << row.label;
}

TEST_F(RunningProgram, LeftClickOnTheTrayIconBringsTheMainWindowBack) {
  const auto item = tray_item();
  const auto window = main_window();
  minimize(window.id);
  // A host's left click arrives as Activate with the pointer's screen position; (0, 0) is enough
  // here.
  ASSERT_TRUE(client_.call(item, ITEM_PATH, ITEM_INTERFACE, "Activate", g_variant_new("(ii)", 0, 0)));
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
}

TEST_F(RunningProgram, OpenInTheTrayMenuBringsTheMainWindowBack) {
  const auto item = tray_item();
  // Rows are found by label and then clicked by their id over the menu's own object path.
  const auto open = gui::row_labelled(tray_menu(item), "Belvora খুলুন / Open");
  ASSERT_TRUE(open);
  const auto window = main_window();
  minimize(window.id);
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), open->id));
  EXPECT_TRUE(gui::wait_until([&] { return viewable(window.id); }));
}

TEST_F(RunningProgram, EachMuteClickFlipsTheMark) {
  const auto item = tray_item();
  const auto path = tray_menu_path(item);
  const auto mute = gui::row_labelled(tray_menu(item), MUTE);
  ASSERT_TRUE(mute);
  // The first click checks the mark (1) and the second clears it (0); each time the menu is read
  // again until the new state shows or the wait runs out.
  for (int expected : {1, 0}) {
    ASSERT_TRUE(gui::click(client_, item, path, mute->id));
    EXPECT_TRUE(gui::wait_until([&] {
      const auto row = gui::row_labelled(tray_menu(item), MUTE);
      return row && row->toggle_state == expected;
    })) << "mark never became " << expected;
  }
}

TEST_F(RunningProgram, PrintersOpensOnePrintersWindowHoweverOftenItIsClicked) {
  const auto item = tray_item();
  const auto path = tray_menu_path(item);
  const auto rows = tray_menu(item);
  const auto printers = gui::row_labelled(rows, "প্রিন্টার… / Printers…");
  const auto mute = gui::row_labelled(rows, MUTE);
  ASSERT_TRUE(printers && mute);
  // The main window must be up before the printers window is asked for.
  main_window();

  ASSERT_TRUE(gui::click(client_, item, path, printers->id));
  const auto window = shown_window(PRINTERS_TITLE);
  // The printers window has its own size of 600 by 760.
  EXPECT_EQ(window.width, 600);
  EXPECT_EQ(window.height, 760);

  ASSERT_TRUE(gui::click(client_, item, path, printers->id));
  // Menu events are handled in order: once a later mute click shows, the second click is done.
  ASSERT_TRUE(gui::click(client_, item, path, mute->id));
  // Mute started at 0, so a state of 1 shows this later click, and with it the second Printers
  // click, was handled.
  ASSERT_TRUE(gui::wait_until([&] {
    const auto row = gui::row_labelled(tray_menu(item), MUTE);
    return row && row->toggle_state == 1;
  }));
  std::size_t count = 0;
  // Every window of the program with this title is counted, shown or not, so a hidden second copy
  // would also fail.
  for (const auto& w : x_.windows_of(program_.pid())) count += w.title == PRINTERS_TITLE ? 1 : 0;
  EXPECT_EQ(count, 1u);
}

TEST_F(RunningProgram, OpeningTheMenuStartsThePrintersPageAndTheWindowOpensInIt) {
  const auto item = tray_item();
  const auto path = tray_menu_path(item);
  const auto printers = gui::row_labelled(tray_menu(item), "প্রিন্টার… / Printers…");
  ASSERT_TRUE(printers);
  main_window();
  // The web processes running with only the main window up, to compare against once the menu is
  // opened.
  const auto before = gui::web_processes_of(program_.pid());
  ASSERT_FALSE(before.empty());

  // Only the host's notice that the menu is about to show is sent; no row is clicked yet.
  ASSERT_TRUE(gui::open_menu(client_, item, path, gui::MenuOpening::AboutToShow));
  // The printers page, and the hidden ticket window that its test buttons print through.
  std::set<pid_t> prepared;
  ASSERT_TRUE(gui::wait_until([&] {
    prepared = gui::web_processes_of(program_.pid());
    // Exactly two processes more: one for the printers page and one for the hidden ticket window.
    return prepared.size() == before.size() + 2;
  }));
  ASSERT_TRUE(gui::click(client_, item, path, printers->id));
  shown_window(PRINTERS_TITLE);
  // A window with a view of its own would start its web process now.
  EXPECT_FALSE(gui::wait_until([&] { return gui::web_processes_of(program_.pid()) != prepared; },
                               std::chrono::seconds(3)));
}

TEST_F(RunningProgram, QuitInTheTrayMenuEndsTheProgramWithZero) {
  const auto item = tray_item();
  const auto quit = gui::row_labelled(tray_menu(item), "বের হন / Quit");
  ASSERT_TRUE(quit);
  main_window();
  ASSERT_TRUE(gui::click(client_, item, tray_menu_path(item), quit->id));
  // wait_exit without a limit returns the program's exit code once it has ended.
  EXPECT_EQ(program_.wait_exit(), 0);
}

}  // namespace
