/*
 * Tests the stored window-state map: format_window_states writes windows keyed by name as a JSON
 * object, and parse_window_states reads it back, giving an empty map for any text that is not one
 * whole object and dropping only the entries that fail validation. A fixture runs
 * read_window_state_file and write_window_state_file in a per-process temporary folder, and
 * position_is_reachable checks a saved position against screen areas.
 */
#include "platform/window_state.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

namespace {

using platform::ScreenArea;
using platform::StoredWindow;
using platform::StoredWindows;

// Field order is width, height, x, y, maximized, visible, decorated, fullscreen, as the
// NegativePositionsAreKept case shows.
const StoredWindow MAIN{1280, 820, 40, 60, false, true, true, false};
const StoredWindow PRINTER{600, 760, -1200, 0, true, false, false, true};

TEST(WindowStateFile, WrittenTextReadsBackTheSameWindows) {
  StoredWindows windows{{"main", MAIN}, {"printer", PRINTER}, {"ticket", {340, 640, 0, 0, false, false, true, false}}};
  EXPECT_EQ(platform::parse_window_states(platform::format_window_states(windows)), windows);
  EXPECT_TRUE(platform::parse_window_states(platform::format_window_states({})).empty());
}

TEST(WindowStateFile, TextThatIsNoObjectGivesNothing) {
  for (const char* text : {"", "   ", "not json", "[]", "null", "42", "\"main\"", "{\"main\": {", "{\"a\":1} x"}) {
    EXPECT_TRUE(platform::parse_window_states(text).empty()) << text;
  }
}

// Bytes after an embedded NUL still count as trailing text, so the whole text is rejected, not cut
// at the NUL.
TEST(WindowStateFile, ANulByteIsTrailingText) {
  const std::string text = platform::format_window_states({{"main", MAIN}});
  ASSERT_FALSE(platform::parse_window_states(text).empty());
  // The explicit length 8 keeps the NUL byte, which a plain literal conversion would stop at.
  EXPECT_TRUE(platform::parse_window_states(text + std::string("\0garbage", 8)).empty());
}

// Each bad printer entry is dropped while main survives: an entry must be an object with all eight
// fields, integer sizes above zero, positions that fit in int and boolean flags.
TEST(WindowStateFile, BadEntriesAreSkippedAndTheOthersKept) {
  const std::string good =
      R"({"width":1280,"height":820,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
  struct Case {
    const char* why;
    std::string entry;
  };
  const Case cases[] = {
      {"not an object", "[1,2]"},
      {"missing field", R"({"width":1280,"height":820,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true})"},
      {"size as text", R"({"width":"1280","height":820,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"},
      {"fractional size", R"({"width":12.5,"height":820,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"},
      {"zero width", R"({"width":0,"height":820,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"},
      {"negative height", R"({"width":10,"height":-5,"x":40,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"},
      {"position beyond int", R"({"width":10,"height":10,"x":4294967296,"y":60,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})"},
      {"flag as number", R"({"width":10,"height":10,"x":0,"y":0,"maximized":1,"visible":true,"decorated":true,"fullscreen":false})"},
  };
  for (const auto& c : cases) {
    auto windows = platform::parse_window_states(R"({"main":)" + good + R"(,"printer":)" + c.entry + "}");
    EXPECT_EQ(windows, (StoredWindows{{"main", MAIN}})) << c.why;
  }
}

// Unlike sizes, positions may be negative down to INT_MIN.
TEST(WindowStateFile, NegativePositionsAreKept) {
  auto windows = platform::parse_window_states(
      R"({"w":{"width":5,"height":6,"x":-2147483648,"y":-1,"maximized":true,"visible":false,"decorated":false,"fullscreen":true}})");
  EXPECT_EQ(windows, (StoredWindows{{"w", {5, 6, INT_MIN, -1, true, false, false, true}}}));
}

class WindowStateFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent test processes apart, and removing the
    // folder first clears leftovers from an earlier run.
    dir_ = std::filesystem::temp_directory_path() / ("window-state-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(WindowStateFileOnDisk, MissingFileGivesNothingAndWritingCreatesTheFolder) {
  // Neither the folder nor the nested config folder exists yet, so the first write must create
  // both.
  auto file = dir_ / "config" / ".window-state.json";
  EXPECT_TRUE(platform::read_window_state_file(file).empty());
  ASSERT_TRUE(platform::write_window_state_file(file, {{"main", MAIN}}));
  EXPECT_EQ(platform::read_window_state_file(file), (StoredWindows{{"main", MAIN}}));
  // Rewriting replaces the whole file and leaves no temporary file beside it.
  ASSERT_TRUE(platform::write_window_state_file(file, {{"printer", PRINTER}}));
  EXPECT_EQ(platform::read_window_state_file(file), (StoredWindows{{"printer", PRINTER}}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

// A plain file sits where the parent folder must go, so the folder cannot be created and the write
// returns false.
TEST_F(WindowStateFileOnDisk, WriteFailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(dir_);
  std::ofstream(dir_ / "blocker") << "a file where the folder should be";
  EXPECT_FALSE(platform::write_window_state_file(dir_ / "blocker" / ".window-state.json", {{"main", MAIN}}));
}

// Reachable means the window's top strip lies on one screen: the cases need its top edge inside
// the screen and 50 pixels of width there, or the whole width for a window narrower than that, as
// the 40 px corner window shows.
TEST(WindowPosition, ReachableOnlyWhenTheTopStripIsOnAScreen) {
  const std::vector<ScreenArea> two_screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    int x, y, width, height;
    bool reachable;
  };
  const Case cases[] = {
      {100, 100, 800, 600, true},     // well inside the first screen
      {2000, 100, 800, 600, true},    // on the second screen
      {-700, 100, 800, 600, true},    // 100 px still on the left edge
      {-780, 100, 800, 600, false},   // 20 px left: too little to grab
      {3170, 10, 800, 600, false},    // only 30 of the 50 px needed on the second screen's right edge
      {100, -10, 800, 600, false},    // title strip above the screen
      {100, 1060, 800, 600, false},   // title strip runs off the bottom
      {5000, 5000, 800, 600, false},  // a screen that is gone
      {1870, 1050, 40, 20, true},     // a tiny window in a corner counts when fully on a screen
  };
  for (const auto& c : cases) {
    StoredWindow w{c.width, c.height, c.x, c.y, false, true, true, false};
    EXPECT_EQ(platform::position_is_reachable(w, two_screens), c.reachable) << c.x << "," << c.y;
  }
  // With no screens any position is unreachable.
  EXPECT_FALSE(platform::position_is_reachable(MAIN, {}));
}

}  // namespace
