#pragma once
// The window-state file: where each window was and how it looked when the program last ended.
// Plain text in, plain records out; the toolkit side applies and captures them.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One window's remembered geometry. Size and position are those of the window when it was
// last neither maximized nor fullscreen, so that leaving either state restores them.
struct StoredWindow {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const StoredWindow&, const StoredWindow&) = default;
};

// By window label.
using StoredWindows = std::map<std::string, StoredWindow, std::less<>>;

// A text that is not a JSON object gives nothing; an entry with a missing or wrongly typed
// field, or a size that is not positive, is skipped and the others are kept.
StoredWindows parse_window_states(std::string_view text);
std::string format_window_states(const StoredWindows& windows);

// A missing or unreadable file gives nothing.
StoredWindows read_window_state_file(const std::filesystem::path& file);
// Creates the folder when needed and replaces the file whole, never leaving half a file.
bool write_window_state_file(const std::filesystem::path& file, const StoredWindows& windows);

struct ScreenArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A stored position is used only when the window's title strip would land on one of the
// screens now attached; a monitor unplugged since the last run must not hide the window.
bool position_is_reachable(const StoredWindow& window, const std::vector<ScreenArea>& screens);

}  // namespace platform
