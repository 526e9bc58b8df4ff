/*
 * Checks the log files. format_log_line writes "seconds vVERSION message\n", and log_line finds
 * its folder through App::folder and creates it. append_log_line starts a file over only when it
 * is already past 65,536 bytes, and a failure to write is swallowed. TempFolder gives each test a
 * folder named after the process id and the test, and restores write permission before removing
 * it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "fake_app.hpp"
#include "shell/log_files.hpp"

namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path = fs::temp_directory_path() / ("belvora-log-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Removes anything a previous run left under the same name.
  TempFolder() { fs::remove_all(path); }
  // Puts owner permissions back first, so remove_all can enter a folder a test made read-only;
  // errors are ignored.
  ~TempFolder() {
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
  }
};

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void fill(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

}  // namespace

// A time before the epoch prints as 0. The message is written as given, including inner line
// feeds, and one "\n" is appended.
TEST(LogLine, FormatIsSecondsVersionMessageAndLineFeed) {
  using namespace std::chrono;
  EXPECT_EQ(format_log_line(system_clock::time_point(seconds(1700000000)), "0.8.0", "check"),
            "1700000000 v0.8.0 check\n");
  EXPECT_EQ(format_log_line(system_clock::time_point(seconds(-5)), "0.8.0", "x"), "0 v0.8.0 x\n");
  EXPECT_EQ(format_log_line(system_clock::time_point(seconds(1)), "0.8.0", "a \nb "), "1 v0.8.0 a \nb \n");
}

TEST(LogLine, FirstLineCreatesFolderAndFile) {
  TempFolder temp;
  FakeApp app;
  app.log_folder = temp.path / "deep" / "logs";
  log_line(app, PRINT_LOG, "test → A ok");
  auto text = read(*app.log_folder / "print.log");
  EXPECT_NE(text.find(" v0.8.0 test → A ok\n"), std::string::npos);
}

// The size is checked before writing. A file of exactly 65,536 bytes is appended to (65,541 bytes
// after), while 65,537 bytes is replaced by the new line alone.
TEST(LogLine, FileIsStartedAfreshOnlyOncePastTheLimit) {
  TempFolder temp;
  auto file = temp.path / "print.log";

  fill(file, 65'536);
  append_log_line(temp.path, "print.log", "next\n");
  EXPECT_EQ(fs::file_size(file), 65'536u + 5);

  fill(file, 65'537);
  append_log_line(temp.path, "print.log", "next\n");
  EXPECT_EQ(read(file), "next\n");
}

// Each file's size is judged on its own: 10 + 2 = 12 bytes, and the oversized update.log is left
// alone.
TEST(LogLine, FilesHaveSeparateSizes) {
  TempFolder temp;
  fill(temp.path / "update.log", 70'000);
  fill(temp.path / "print.log", 10);
  append_log_line(temp.path, "print.log", "p\n");
  EXPECT_EQ(fs::file_size(temp.path / "print.log"), 12u);
  EXPECT_EQ(fs::file_size(temp.path / "update.log"), 70'000u);
}

TEST(LogLine, UnwritableOrMissingFolderIsSilentlyIgnored) {
  TempFolder temp;
  fs::create_directories(temp.path);
  fs::permissions(temp.path, fs::perms::owner_read | fs::perms::owner_exec);
  FakeApp app;
  app.log_folder = temp.path;
  log_line(app, PRINT_LOG, "lost");
  // Root writes anywhere; the point is that the call returns either way.
  if (::geteuid() != 0) {
    EXPECT_FALSE(fs::exists(temp.path / "print.log"));
  }

  FakeApp homeless;
  log_line(homeless, UPDATE_LOG, "lost");

  // A folder under /proc that can never be created.
  app.log_folder = "/proc/belvora-cannot-exist/logs";
  log_line(app, UPDATE_LOG, "lost");
}
