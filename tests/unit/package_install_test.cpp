#include <sys/resource.h>

#include <csignal>
#include <gtest/gtest.h>

#include "platform/updater/package_install.hpp"
#include "support/update_kit.hpp"

using namespace platform::updater;
using namespace update_kit;

namespace {

struct Installation : ::testing::Test {
  TempFolder temp;
  fs::path installed = temp.path() / "belvora";
  void SetUp() override { make_installation(installed, "0.8.0"); }

  std::vector<std::string> siblings() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path())) names.push_back(e.path().filename().string());
    return names;
  }
};

std::string new_package(std::vector<Entry> extra = {}) {
  auto entries = installation_entries("0.9.0");
  entries.insert(entries.end(), extra.begin(), extra.end());
  return make_archive(entries);
}

}  // namespace

TEST_F(Installation, ReplacesTheFolderAndLeavesNothingBeside) {
  auto installed_ok = install_package(new_package({{Entry::Symlink, "bin/belvora", "belvora-desktop"},
                                                   {Entry::Symlink, "share/belvora/program", "../../bin/belvora-desktop"},
                                                   {Entry::Hardlink, "share/belvora/copy", "share/belvora/version"}}),
                                      installed);
  ASSERT_TRUE(installed_ok) << installed_ok.error();
  EXPECT_EQ(read_file(installed / "share/belvora/version"), "0.9.0\n");
  EXPECT_EQ(read_file(installed / "share/belvora/copy"), "0.9.0\n");
  EXPECT_EQ(fs::read_symlink(installed / "share/belvora/program"), "../../bin/belvora-desktop");
  EXPECT_NE(fs::status(installed / PROGRAM_IN_FOLDER).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(siblings(), std::vector<std::string>{"belvora"});
}

// The new folder is staged at 0700; a shared installation must stay open to the other accounts.
TEST_F(Installation, TheInstalledFolderKeepsItsMode) {
  for (auto mode : {fs::perms(0755), fs::perms(0750)}) {
    fs::permissions(installed, mode);
    auto result = install_package(new_package(), installed);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(fs::status(installed).permissions(), mode) << std::oct << static_cast<int>(mode);
  }
}

TEST_F(Installation, EscapingOrForeignPackagesAreRefusedAndChangeNothing) {
  const std::string before = snapshot(installed);
  struct Case {
    const char* name;
    std::string package;
    const char* error;
  } cases[] = {
      {"absolute path", new_package({{Entry::File, "/tmp/belvora-escape", "x"}}),
       "the update package holds a path outside its folder: /tmp/belvora-escape"},
      {"dot dot", new_package({{Entry::File, "share/../../escape", "x"}}),
       "the update package holds a path outside its folder: share/../../escape"},
      {"symlink out", new_package({{Entry::Symlink, "share/out", "../../.."}}),
       "the update package holds a link pointing outside its folder: share/out"},
      {"symlink absolute", new_package({{Entry::Symlink, "share/etc", "/etc"}}),
       "the update package holds a link pointing outside its folder: share/etc"},
      {"symlink through a link", new_package({{Entry::Symlink, "d", "."}, {Entry::Symlink, "share/x", "../d/../.."}}),
       "the update package holds a link pointing outside its folder: share/x"},
      {"write through a symlink", new_package({{Entry::Symlink, "share/up", ".."}, {Entry::File, "share/up/bin/evil", "x"}}),
       "could not write the update"},
      {"hard link out", new_package({{Entry::Hardlink, "share/passwd", "../etc/passwd"}}),
       "the update package holds a link pointing outside its folder: share/passwd"},
      {"device file", new_package({{Entry::Device, "share/null", ""}}),
       "the update package holds a special file: share/null"},
      {"not an archive", "this is not an archive", "the update package is not a readable archive"},
      {"truncated archive", new_package().substr(0, 100), "the update package"},
      {"no program", make_archive({{Entry::File, ".belvora-installation", "x"}}), "the update package holds no program"},
      {"foreign top level", new_package({{Entry::File, "etc/passwd", "x"}}),
       "the update package holds unexpected files: etc"},
  };
  for (const auto& c : cases) {
    auto result = install_package(c.package, installed);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    EXPECT_EQ(snapshot(installed), before) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"belvora"}) << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/belvora-escape"));
}

TEST_F(Installation, AFailureAtEachStepLeavesTheOldVersionRunnable) {
  const std::string before = snapshot(installed);
  for (auto failing : {InstallStep::Stage, InstallStep::Unpack, InstallStep::Check, InstallStep::SetAside,
                       InstallStep::SwapIn}) {
    auto result = install_package(new_package(), installed, [failing](InstallStep step) -> Result<> {
      if (step == failing) return fail("injected");
      return {};
    });
    ASSERT_FALSE(result) << static_cast<int>(failing);
    EXPECT_EQ(snapshot(installed), before) << static_cast<int>(failing);
    EXPECT_EQ(siblings(), std::vector<std::string>{"belvora"}) << static_cast<int>(failing);
  }
  // Only tidying up failed: the new version is in, the old one stays beside it.
  auto result = install_package(new_package(), installed, [](InstallStep step) -> Result<> {
    if (step == InstallStep::RemoveOld) return fail("injected");
    return {};
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(read_file(installed / "share/belvora/version"), "0.9.0\n");
}

TEST_F(Installation, ADiskThatFillsWhileUnpackingChangesNothing) {
  const std::string before = snapshot(installed);
  const std::string big(256 * 1024, 'x');
  auto package = new_package({{Entry::File, "share/belvora/big", big}});
  // A file-size limit makes every write past it fail as a full disk would.
  struct rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  auto result = install_package(package, installed);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("could not write the update")) << result.error();
  EXPECT_EQ(snapshot(installed), before);
  EXPECT_EQ(siblings(), std::vector<std::string>{"belvora"});
}

TEST(InstallationFolder, OnlyAFolderOfOurOwnIsAnInstallation) {
  TempFolder temp;
  make_installation(temp.path() / "opt", "0.8.0");
  auto found = locate_installation(temp.path() / "opt/bin/belvora-desktop");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(temp.path() / "opt"));

  write_file(temp.path() / "build/belvora-desktop", "x");
  EXPECT_EQ(locate_installation(temp.path() / "build/belvora-desktop").error(),
            "this program runs from its build folder, not from an installation; it cannot install updates");

  fs::create_directories(temp.path() / "opt/include");  // a shared prefix such as /usr/local
  auto shared = locate_installation(temp.path() / "opt/bin/belvora-desktop");
  ASSERT_FALSE(shared);
  EXPECT_TRUE(shared.error().ends_with("holds more than the program; it is not replaced")) << shared.error();
}
