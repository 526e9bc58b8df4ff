#pragma once
// A fixture with the real program running on the test's own desktop: a tray watcher and a
// notification server on the bus, the X display, and the program started in a fresh home.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/bus_client.hpp"
#include "support/fake_notifications.hpp"
#include "support/fake_watcher.hpp"
#include "support/menu_layout.hpp"
#include "support/program.hpp"
#include "support/wait.hpp"
#include "support/x11_windows.hpp"

namespace gui {

inline constexpr const char* MAIN_TITLE = "Belvora";

class RunningProgram : public ::testing::Test {
 protected:
  void SetUp() override { program_.start(); }

  // The main window once it is on screen.
  XWindowInfo main_window() { return shown_window(MAIN_TITLE); }
  XWindowInfo shown_window(const std::string& title);
  bool viewable(unsigned long window);
  // Unmaps the window (as a window manager minimizes) and waits until it is off screen.
  void minimize(unsigned long window);

  // The bus name the program's tray item registered with the watcher.
  std::string tray_item();
  std::string tray_menu_path(const std::string& item);
  std::vector<MenuRow> tray_menu(const std::string& item);

  PeerThread peers_;
  // Reset before SetUp for a desktop without a tray (no watcher on the bus).
  std::optional<FakeWatcher> watcher_{std::in_place, peers_};
  FakeNotifications notifications_{peers_};  // ready for the first notice the program shows
  BusClient client_;
  XDisplay x_;
  Program program_;  // last: it ends before the desktop around it goes away
};

}  // namespace gui
