/*
 * Tests install_package, which unpacks an update archive and swaps it in for the installed folder,
 * and the checks that decide whether a folder is an installation this user may replace. The
 * Installation fixture makes a 0.8.0 installation in a temporary folder. Each test compares
 * snapshot() before and after, and uses siblings() to catch any staging or set-aside folder left
 * beside it. Failures are forced through a step callback and through a file-size limit. The
 * replaceability check runs as "nobody" in a forked child when the tests run as root.
 */
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <gtest/gtest.h>

#include "platform/updater/package_install.hpp"
#include "support/update_kit.hpp"

using namespace platform::updater;
using namespace update_kit;

namespace {

struct Installation : ::testing::Test {
  TempFolder temp;
  // Declared after temp, so temp exists when this path is built from it.
  fs::path installed = temp.path() / "belvora";
  void SetUp() override { make_installation(installed, "0.8.0"); }

  // Lists only the direct children of the temporary folder; after any install, good or failed, the
  // installation folder should be alone there.
  std::vector<std::string> siblings() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp.path())) names.push_back(e.path().filename().string());
    return names;
  }
};

// A complete 0.9.0 installation with the extra entries appended after it, so a bad entry follows
// valid ones.
std::string new_package(std::vector<Entry> extra = {}) {
  auto entries = installation_entries("0.9.0");
  entries.insert(entries.end(), extra.begin(), extra.end());
  return make_archive(entries);
}

}  // namespace

TEST_F(Installation, ReplacesTheFolderAndLeavesNothingBeside) {
  // Every link stays inside the package: a symlink beside its target, one that climbs two levels
  // and comes back down, and a hard link to a packaged file.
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
  // Both modes run on the same folder, so the second install replaces the result of the first.
  for (auto mode : {fs::perms(0755), fs::perms(0750)}) {
    fs::permissions(installed, mode);
    auto result = install_package(new_package(), installed);
    ASSERT_TRUE(result) << result.error();
    // On failure, prints the mode in octal.
    EXPECT_EQ(fs::status(installed).permissions(), mode) << std::oct << static_cast<int>(mode);
  }
}

TEST_F(Installation, EscapingOrForeignPackagesAreRefusedAndChangeNothing) {
  // Taken once; every refused case must leave the folder exactly like this.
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
    // A prefix match, because several messages end with detail such as the offending path.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    EXPECT_EQ(snapshot(installed), before) << c.name;
    EXPECT_EQ(siblings(), std::vector<std::string>{"belvora"}) << c.name;
  }
  // The absolute entry was not written at its absolute path either.
  EXPECT_FALSE(fs::exists("/tmp/belvora-escape"));
}

TEST_F(Installation, AFailureAtEachStepLeavesTheOldVersionRunnable) {
  const std::string before = snapshot(installed);
  // The callback sees each step in turn; returning a failure stops the install at that step. Every
  // step up to and including the swap must roll back fully.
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
    // Failing RemoveOld is not reported as a failed install.
    if (step == InstallStep::RemoveOld) return fail("injected");
    return {};
  });
  EXPECT_TRUE(result);
  EXPECT_EQ(read_file(installed / "share/belvora/version"), "0.9.0\n");
}

TEST_F(Installation, ADiskThatFillsWhileUnpackingChangesNothing) {
  const std::string before = snapshot(installed);
  // 256 KiB in one file, four times the 64 KiB limit set below.
  const std::string big(256 * 1024, 'x');
  auto package = new_package({{Entry::File, "share/belvora/big", big}});
  // A file-size limit makes every write past it fail as a full disk would.
  struct rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 64 * 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  auto result = install_package(package, installed);
  // Limit and handler are restored before any ASSERT can return early, so later tests write
  // normally.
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
  // Found from the program inside it; the result is the canonical folder path.
  auto found = locate_installation(temp.path() / "opt/bin/belvora-desktop");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, fs::canonical(temp.path() / "opt"));

  // A program file not inside an installation layout is taken for a build folder.
  write_file(temp.path() / "build/belvora-desktop", "x");
  EXPECT_EQ(locate_installation(temp.path() / "build/belvora-desktop").error(),
            "this program runs from its build folder, not from an installation; it cannot install updates");

  // One extra top-level folder makes the installation a shared prefix that is never replaced.
  fs::create_directories(temp.path() / "opt/include");  // a shared prefix such as /usr/local
  auto shared = locate_installation(temp.path() / "opt/bin/belvora-desktop");
  ASSERT_FALSE(shared);
  EXPECT_TRUE(shared.error().ends_with("holds more than the program; it is not replaced")) << shared.error();
}

namespace {

// The uid and gid used here for the "nobody" account.
constexpr uid_t NOBODY = 65534;

// check_replaceable as an ordinary user sees it. Tests and CI may run as root, to whom access(2)
// allows everything: then the check runs in a child that has become "nobody" first.
Result<> replaceable_as_user(const fs::path& installed) {
  // As an ordinary user the check can run in this process.
  if (geteuid() != 0) return check_replaceable(installed);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return fail("no pipe");
  pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    // Group ids are dropped before the user id, because once the uid is nobody the process may no
    // longer change its groups. Exit code 2 marks a failed drop.
    if (setresgid(NOBODY, NOBODY, NOBODY) != 0 || setgroups(0, nullptr) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0)
      _exit(2);
    auto result = check_replaceable(installed);
    const std::string text = result ? "" : result.error();
    (void)!write(pipe_fds[1], text.data(), text.size());
    _exit(result ? 0 : 1);
  }
  // The parent closes its write end so read sees end-of-file once the child has exited.
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // An abnormal exit or code 2 means the check never ran; 0 is success; any other code returns the
  // child's message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return fail("could not become nobody");
  if (WEXITSTATUS(status) == 0) return {};
  return fail(text);
}

// Gives `path` to the user the check runs as (as root: nobody), with `mode`.
void hand_over(const fs::path& path, fs::perms mode) {
  // Only root changes the owner; an ordinary user already owns what it created.
  if (geteuid() == 0 && chown(path.c_str(), NOBODY, NOBODY) != 0) throw std::runtime_error("chown failed");
  fs::permissions(path, mode);
}

// Keeps `path` from the user the check runs as: owned by root, or read-only for a normal user.
void keep_from_user(const fs::path& path) {
  if (geteuid() == 0 && chown(path.c_str(), 0, 0) != 0) throw std::runtime_error("chown failed");
  // 0555 removes write access for everyone; as root, ownership also goes back to root so nobody is
  // not the owner.
  fs::permissions(path, fs::perms(0555));
}

}  // namespace

TEST(InstallationFolder, OnlyAFolderThisUserMayReplaceIsReplaceable) {
  struct Case {
    const char* name;
    bool parent_ours;
    bool folder_ours;
  } cases[] = {
      {"a per-user installation", true, true},
      {"installed as root into a folder of root's (sudo cmake --install ... /opt/belvora)", false, false},
      {"a folder of ours in a parent we may not write", false, true},
      {"a folder of root's in a parent of ours", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // Lets nobody search the way down to the folders under test.
    fs::permissions(temp.path(), fs::perms(0755));  // the way down, for nobody too
    const fs::path parent = temp.path() / "opt";
    const fs::path installed = parent / "belvora";
    make_installation(installed, "0.8.0");
    c.folder_ours ? hand_over(installed, fs::perms(0755)) : keep_from_user(installed);
    c.parent_ours ? hand_over(parent, fs::perms(0755)) : keep_from_user(parent);

    auto replaceable = replaceable_as_user(installed);
    if (c.parent_ours && c.folder_ours) {
      EXPECT_TRUE(replaceable) << replaceable.error();
    } else {
      ASSERT_FALSE(replaceable);
      // The message names the first path refused: the parent when the parent is not ours,
      // otherwise the folder itself.
      const fs::path refused = c.parent_ours ? installed : parent;
      EXPECT_EQ(replaceable.error(), "this user may not replace the installation folder " + installed.string() + " (" +
                                         refused.string() +
                                         ": Permission denied); an installation made as root is updated by "
                                         "installing the new version again as root");
    }
    // Write access comes back so TempFolder can remove everything afterwards.
    fs::permissions(parent, fs::perms(0755));  // so the folder can be removed
    fs::permissions(installed, fs::perms(0755));
  }
}
