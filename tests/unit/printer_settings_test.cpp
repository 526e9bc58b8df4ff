/*
 * Tests the printer settings file: a strict JSON reader and a fixed-order writer for PrintCfg,
 * plus the load and save layer that keeps printer.json in the app's config folder. The reader
 * accepts the settings as an object or as a positional array of up to four elements and skips
 * unknown members. Any bad member, repeated known key, stray byte, NUL or excessive nesting
 * rejects the whole text. The writer's output must read back to the same value. The file tests
 * check that loading creates nothing and that a bad file is left as it was. They also check that a
 * failed save keeps the old file with no temporary beside it, using an injected writer and a
 * file-size limit in a forked child.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "printing/printer_settings.hpp"
#include "gui/support/temp_folder.hpp"

// g++ 12 warns about designated initializers that leave members to their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The temporary stream flushes and closes at the end of the statement, so the file is complete
// before the next line runs.
void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Sorted names let a test assert that the folder holds printer.json alone, with no leftover
// temporary.
std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

const PrintCfg DEFAULTS{};

}  // namespace

TEST(PrinterSettingsReader, ReadsEveryMemberByItsRules) {
  struct Case {
    const char* text;
    std::optional<PrintCfg> expected;
  };
  // Positional order is receipt, shop, stations, raw. The stations map orders keys as strings, so
  // "10" comes before "9".
  const PrintCfg full{"Receipt", 7, {{"10", "Kitchen"}, {"9", "Bar"}}, {"a", "b"}};
  // Duplicate raw entries collapse into the set. Repeated unknown keys are allowed, but a repeated
  // known key fails, except inside stations, where the last value wins. shop must be a plain
  // integer within 0..2^64-1: -0, 1.0, 1e2 and 2^64 all fail. A byte order mark and invalid UTF-8
  // fail too.
  const Case cases[] = {
      {R"({"receipt":"Receipt","shop":7,"stations":{"9":"Bar","10":"Kitchen"},"raw":["b","a","b"]})", full},
      {R"( {"raw":["a","b"],"stations":{"10":"Kitchen","9":"Bar"},"shop":7,"receipt":"Receipt"} )", full},
      {R"(["Receipt",7,{"9":"Bar","10":"Kitchen"},["a","b"]])", full},
      {"\n\t{\"extra\":{\"deep\":[1,2.5,null]},\"receipt\":\"Receipt\",\"extra\":1}\r\n", PrintCfg{.receipt = "Receipt"}},
      {R"({})", DEFAULTS},
      {R"([])", DEFAULTS},
      {R"([null,3])", PrintCfg{.shop = 3}},
      {R"({"receipt":""})", PrintCfg{.receipt = ""}},
      {R"({"stations":{"1":"A","1":"B"}})", PrintCfg{.stations = {{"1", "B"}}}},
      {R"({"shop":18446744073709551615})", PrintCfg{.shop = 18446744073709551615ull}},
      {R"({"receipt":"রসিদ \"প্রিন্টার\""})", PrintCfg{.receipt = "রসিদ \"প্রিন্টার\""}},
      // Failures: one bad member discards the whole file.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {R"({"receipt":"R","shop":null})", std::nullopt},
      {R"({"receipt":"R","stations":{"1":null}})", std::nullopt},
      {R"({"receipt":"R","raw":[],"raw":[]})", std::nullopt},
      {R"({"receipt":"R","receipt":"R"})", std::nullopt},
      {R"({"shop":-1})", std::nullopt},
      {R"({"shop":-0})", std::nullopt},
      {R"({"shop":1.0})", std::nullopt},
      {R"({"shop":1e2})", std::nullopt},
      {R"({"shop":18446744073709551616})", std::nullopt},
      {R"({"shop":"7"})", std::nullopt},
      {R"({"receipt":5})", std::nullopt},
      {R"({"stations":[]})", std::nullopt},
      {R"({"stations":null})", std::nullopt},
      {R"({"raw":null})", std::nullopt},
      {R"({"raw":["a",1]})", std::nullopt},
      {R"({"raw":"a"})", std::nullopt},
      {R"(["R",1,{},[],null])", std::nullopt},
      {R"({} x)", std::nullopt},
      {R"({}{})", std::nullopt},
      {"null", std::nullopt},
      {"7", std::nullopt},
      {R"("receipt")", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {"{\"receipt\":\"\xFF\"}", std::nullopt},
      {"{\"receipt\":\"R\"", std::nullopt},
      {R"({"receipt":"R",})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_print_cfg(c.text), c.expected) << c.text;
}

// A NUL anywhere fails the read: after a complete value, before it, or inside a string.
TEST(PrinterSettingsReader, NulByteAnywhereIsRefused) {
  using namespace std::string_literals;
  for (const std::string& text : {"{}\0"s, "{\"receipt\":\"R\"}\0{\"shop\":1}"s, " {} \0 "s, "\0{}"s,
                                 "{\"receipt\":\"R\0\"}"s, "[\"R\",1]\0]"s}) {
    EXPECT_EQ(read_print_cfg(text), std::nullopt) << testing::PrintToString(text);
  }
  // The text before the NUL alone is a good file.
  EXPECT_EQ(read_print_cfg("{\"receipt\":\"R\"}"), PrintCfg{.receipt = "R"});
}

// The unknown member x holds 100000 nested arrays. The reader must refuse it rather than skip
// through it.
TEST(PrinterSettingsReader, DeepNestingIsRefusedNotWalked) {
  std::string deep = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(read_print_cfg(deep), std::nullopt);
}

// Members always come out in the order receipt, shop, stations, raw. An unset receipt is null, and
// keys and raw are sorted. Quote, backslash, newline and control bytes are escaped, while
// non-ASCII text stays as UTF-8 bytes.
TEST(PrinterSettingsWriter, WritesCompactJsonInFixedOrder) {
  struct Case {
    PrintCfg cfg;
    const char* expected;
  };
  const Case cases[] = {
      {DEFAULTS, R"({"receipt":null,"shop":0,"stations":{},"raw":[]})"},
      {PrintCfg{"P", 12, {{"9", "B"}, {"10", "A"}}, {"b", "a"}},
       R"({"receipt":"P","shop":12,"stations":{"10":"A","9":"B"},"raw":["a","b"]})"},
      {PrintCfg{.receipt = "রসিদ \"এক\" \\ \n\x01"}, "{\"receipt\":\"রসিদ \\\"এক\\\" \\\\ \\n\\u0001\",\"shop\":0,\"stations\":{},\"raw\":[]}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_print_cfg(c.cfg), c.expected);
    // Reading the writer's output must give back the same value.
    EXPECT_EQ(read_print_cfg(write_print_cfg(c.cfg)), c.cfg);
  }
}

// The config folder sits two levels below the temporary home and does not exist until a save
// creates it.
struct PrinterFile : ::testing::Test {
  gui::TempFolder home{"belvora-printer-test"};
  FakeApp app;
  std::filesystem::path folder;
  std::filesystem::path file;
  void SetUp() override {
    folder = home.path() / "config" / "app";
    file = folder / "printer.json";
    app.config_folder = folder;
  }
};

TEST_F(PrinterFile, MissingFileGivesDefaultsAndCreatesNothing) {
  EXPECT_EQ(load_cfg(app), DEFAULTS);
  // Loading must not create the config folders.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "config"));
}

TEST_F(PrinterFile, FirstSaveCreatesFolderAndFile) {
  PrintCfg cfg{.receipt = "P", .raw = {"P"}};
  ASSERT_TRUE(save_cfg(app, cfg));
  EXPECT_EQ(read_file(file), R"({"receipt":"P","shop":0,"stations":{},"raw":["P"]})");
  EXPECT_EQ(load_cfg(app), cfg);
  // Only printer.json remains, so the save leaves no temporary file behind.
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"printer.json"});
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_write,
            std::filesystem::perms::owner_write);
}

// A file the reader refuses loads as defaults and is neither rewritten nor removed.
TEST_F(PrinterFile, BadFileReadsAsDefaultsAndStaysAsItWas) {
  std::filesystem::create_directories(folder);
  const std::string bad = R"({"receipt":"R","shop":null})";
  write_file(file, bad);
  EXPECT_EQ(load_cfg(app), DEFAULTS);
  EXPECT_EQ(read_file(file), bad);
}

// With no config folder there is no path: load falls back to defaults and save fails with the text
// shown.
TEST_F(PrinterFile, NoConfigFolder) {
  app.config_folder.reset();
  EXPECT_EQ(cfg_path(app), std::nullopt);
  EXPECT_EQ(load_cfg(app), DEFAULTS);
  EXPECT_EQ(save_cfg(app, DEFAULTS), Result<>(fail("no config folder")));
}

// A regular file in the folder's place makes directory creation fail. The text comes from the
// system, so only that it is non-empty is checked.
TEST_F(PrinterFile, FolderThatCannotBeMadeGivesTheSystemText) {
  std::filesystem::create_directories(home.path() / "config");
  write_file(folder, "a file where the folder should be");
  auto saved = save_cfg(app, DEFAULTS);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
}

TEST_F(PrinterFile, WriteFailingMidwayLeavesTheOldFileAndNoTemporary) {
  ASSERT_TRUE(save_cfg(app, PrintCfg{.receipt = "Old"}));
  const std::string before = read_file(file);
  int calls = 0;
  // Replaces the low-level write: the first call writes half the bytes, every later call reports a
  // full disk.
  CfgWriter half_then_full_disk{[&](int fd, const char* data, std::size_t size) -> long {
    if (++calls == 1) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
  }};
  auto saved = save_cfg_at(file, PrintCfg{.receipt = "New", .shop = 5}, half_then_full_disk);
  // The failed write's errno becomes the error text.
  EXPECT_EQ(saved, Result<>(fail(std::strerror(ENOSPC))));
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"printer.json"});
}

TEST_F(PrinterFile, FileSizeLimitLeavesTheOldFileAndNoTemporary) {
  ASSERT_TRUE(save_cfg(app, PrintCfg{.receipt = "Old"}));
  const std::string before = read_file(file);
  // In a child: the limit and its signal would otherwise reach the test runner.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    // A 10-byte file-size limit is smaller than the JSON for a 100-character receipt. With SIGXFSZ
    // ignored, the write fails with EFBIG instead of killing the process.
    rlimit limit{10, 10};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = save_cfg(app, PrintCfg{.receipt = std::string(100, 'x')});
    // _exit skips the exit handlers of the child's copy of the test runner. Status 0 means the
    // save failed with the EFBIG text.
    _exit(!saved && saved.error() == std::strerror(EFBIG) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_file(file), before);
  EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"printer.json"});
}

// On the next save the unknown member note is dropped and the duplicate raw entries collapse; shop
// 3 is kept.
TEST_F(PrinterFile, UnknownMembersGoOnTheNextSave) {
  std::filesystem::create_directories(folder);
  write_file(file, R"({"raw":["b","a","b"],"note":"hi","shop":3})");
  auto cfg = load_cfg(app);
  ASSERT_TRUE(save_cfg(app, cfg));
  EXPECT_EQ(read_file(file), R"({"receipt":null,"shop":3,"stations":{},"raw":["a","b"]})");
}
