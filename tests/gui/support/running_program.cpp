/*
 * Fixture helpers that wait, through wait_until, for what the running program shows: its windows
 * on the X display, its tray item in the watcher's list and the menu that item exports. Most
 * record a gtest failure on a timeout and return an empty value instead of throwing.
 */
#include "support/running_program.hpp"

namespace gui {

XWindowInfo RunningProgram::shown_window(const std::string& title) {
  std::optional<XWindowInfo> window;
  const bool shown = wait_until([&] {
    // Looked up afresh on each poll, since the window may exist before it is mapped.
    window = x_.find(program_.pid(), title);
    return window && window->viewable;
  });
  EXPECT_TRUE(shown) << "no window \"" << title << "\" on screen";
  return window.value_or(XWindowInfo{});
}

bool RunningProgram::viewable(unsigned long window) {
  const auto seen = x_.info(window);
  return seen && seen->viewable;
}

void RunningProgram::minimize(unsigned long window) {
  x_.unmap(window);
  ASSERT_TRUE(wait_until([&] { return !viewable(window); }));
}

std::string RunningProgram::tray_item() {
  std::string name;
  // A prefix test on the program's pid: pid 4321 matches a name beginning
  // "org.kde.StatusNotifierItem-4321-"; with no watcher the wait runs to its deadline.
  EXPECT_TRUE(wait_until([&] {
    if (!watcher_) return false;
    for (const auto& item : watcher_->items())
      if (item.service.rfind("org.kde.StatusNotifierItem-" + std::to_string(program_.pid()) + "-", 0) == 0)
        name = item.service;
    return !name.empty();
  })) << "the program's tray item never registered";
  return name;
}

std::string RunningProgram::tray_menu_path(const std::string& item) {
  auto menu = client_.get_property(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  EXPECT_TRUE(menu) << (menu ? "" : menu.error());
  return menu ? g_variant_get_string(menu->get(), nullptr) : "";
}

std::vector<MenuRow> RunningProgram::tray_menu(const std::string& item) {
  const std::string path = tray_menu_path(item);
  std::vector<MenuRow> rows;
  EXPECT_TRUE(wait_until([&] {
    auto read = read_menu(client_, item, path);
    if (read) rows = *read;
    return read.has_value();
  })) << "no menu at " << path;
  return rows;
}

}  // namespace gui
