// The self-update of the real program, installed into a temporary prefix, against the demo
// service: about 20 s after start it finds the newer signed package, notifies and asks; Yes
// installs it over the prefix and the program restarts in the new version from the same place.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "connect_proxy.hpp"
#include "demo_service.hpp"
#include "e2e/x_input.hpp"
#include "support/fake_notifications.hpp"
#include "support/fake_watcher.hpp"
#include "support/program.hpp"
#include "support/temp_folder.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* DIALOG_TITLE = "Belvora — আপডেট / Update";
constexpr const char* NOTICE = "নতুন সংস্করণ 0.9.0 প্রস্তুত — আপডেট করুন। / Update ready: Belvora 0.9.0.";
// The first check waits 20 s after start; a slow machine adds the WebKit start to it.
constexpr auto CHECK_DEADLINE = 90s;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Children of `pid` that have ended and were never waited for.
int zombie_children(pid_t pid) {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    if (stat[close + 2] == 'Z' && std::stol(stat.substr(close + 4)) == pid) ++zombies;
  }
  return zombies;
}

void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// The layout `cmake --install` makes: the program, the marker, nothing else.
void make_installation(const fs::path& folder, const fs::path& program, const std::string& version) {
  fs::create_directories(folder / "bin");
  fs::copy_file(program, folder / "bin/belvora-desktop");
  fs::permissions(folder / "bin/belvora-desktop", fs::perms(0755));
  std::ofstream(folder / ".belvora-installation") << "app.belvora.desktop " << version << "\n";
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    const fs::path built = E2E_CA_DIR;
    for (const char* file : {"ca.pem", "ca-key.pem"}) fs::copy_file(built / file, certs_.path() / file);

    // The newer version, packed and signed as a release is.
    const fs::path stage = work_.path() / "stage";
    make_installation(stage, NEW_PROGRAM, "0.9.0");
    run("strip --strip-debug '" + (stage / "bin/belvora-desktop").string() + "'");
    const fs::path package = work_.path() / "belvora-desktop-0.9.0-linux-x86_64.tar.gz";
    run("tar -C '" + stage.string() + "' -czf '" + package.string() + "' .belvora-installation bin");
    const fs::path updates = work_.path() / "updates";
    run(std::string("'") + SIGN_UPDATE + "' --key '" + SIGNING_KEY + "' --version 0.9.0 --out '" + updates.string() +
        "' --package '" + package.string() + "' >/dev/null");
    service_.set_update_manifest(read_file(updates / "update.json"));
    service_.set_download(package.filename().string(), read_file(updates / package.filename()));
    // The program's compiled-in address is https://localhost:E2E_PORT; the proxy takes its
    // requests to this service on a port of its own.
    auto started = service_.start(0);
    ASSERT_TRUE(started) << started.error();
    proxy_ = std::make_unique<update_test::ConnectProxy>(*started);
    ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy_->port())).c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");

    make_installation(prefix_, OLD_PROGRAM, "0.8.0");
    program_.set_executable(prefix_ / "bin/belvora-desktop");
  }

  std::string update_log() {
    return read_file(program_.home() / ".local/state/app.belvora.desktop/logs/update.log");
  }
  bool logged(const std::string& version_and_message) {
    return update_log().find(" v" + version_and_message + "\n") != std::string::npos;
  }
  bool noticed() {
    for (const auto& n : notifications_.received())
      if (n.summary == "Belvora" && n.body == NOTICE) return true;
    return false;
  }

  gui::TempFolder certs_{"belvora-update-certs"};
  gui::TempFolder work_{"belvora-update-work"};
  fs::path prefix_ = work_.path() / "opt/belvora";
  demo::DemoService service_{certs_.path()};
  std::unique_ptr<update_test::ConnectProxy> proxy_;
  gui::PeerThread peers_;
  gui::FakeWatcher watcher_{peers_};
  gui::FakeNotifications notifications_{peers_};
  gui::XDisplay x_;
  gui::Program program_;  // last: it ends before the desktop around it goes away
};

}  // namespace

TEST_F(SelfUpdate, YesInstallsTheSignedPackageAndRestartsInTheNewVersion) {
  // Started from the desktop entry's action: the restart must not run that action again.
  program_.start({"--printers"});

  std::optional<gui::XWindowInfo> dialog;
  ASSERT_TRUE(gui::wait_until(
      [&] {
        dialog = x_.find(program_.pid(), DIALOG_TITLE);
        return dialog && dialog->viewable;
      },
      CHECK_DEADLINE))
      << "no update dialog; update.log:\n"
      << update_log();
  EXPECT_TRUE(gui::wait_until([&] { return noticed(); }, 10s)) << "no update notification";
  EXPECT_TRUE(logged("0.8.0 check") && logged("0.8.0 found 0.9.0") && logged("0.8.0 asking for 0.9.0"))
      << update_log();

  // Yes, as a user answers with the keyboard.
  ASSERT_TRUE(e2e::xdotool({"windowfocus", "--sync", std::to_string(dialog->id)}));
  ASSERT_TRUE(e2e::press({"alt+y"}));
  ASSERT_TRUE(gui::wait_until([&] { return logged("0.8.0 installed"); }, 30s)) << update_log();
  EXPECT_NE(update_log().find("v0.8.0 answer: now\n"), std::string::npos);
  EXPECT_EQ(read_file(prefix_ / ".belvora-installation"), "app.belvora.desktop 0.9.0\n");

  // The same process, now the new program from the same prefix: its first check finds itself
  // up to date, and the service sees the new version's client.
  ASSERT_TRUE(gui::wait_until([&] { return logged("0.9.0 up to date"); }, CHECK_DEADLINE)) << update_log();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program_.pid()) + "/exe"), fs::canonical(prefix_ / "bin/belvora-desktop"));
  const std::string command_line = read_file("/proc/" + std::to_string(program_.pid()) + "/cmdline");
  EXPECT_EQ(command_line.find("--printers"), std::string::npos) << command_line;
  bool new_client = false;
  for (const auto& request : service_.requests())
    new_client = new_client || request.header("User-Agent") == "BelvoraDesktop/0.9.0";
  EXPECT_TRUE(new_client);
  EXPECT_GE(proxy_->tunnels(), 2);
  // The old version's web helpers ended with it and are collected: no zombie is left behind.
  EXPECT_TRUE(gui::wait_until([&] { return zombie_children(program_.pid()) == 0; }, 10s))
      << zombie_children(program_.pid()) << " zombies";
  // Nothing is left beside the installation.
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(prefix_.parent_path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, std::vector<std::string>{"belvora"});
}
