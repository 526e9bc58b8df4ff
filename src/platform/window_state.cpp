/*
 * Reads and writes the remembered window geometry as a JSON object keyed by window label, and
 * decides whether a stored position can still be reached on the screens attached now.
 * parse_window_states keeps each valid entry and drops the rest; format_window_states writes
 * entries in label order because StoredWindows is a sorted map. The file functions wrap these two,
 * and writing goes through a temporary file that is renamed over the target.
 */
#include "platform/window_state.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/json_text.hpp"

namespace platform {

namespace {

using nlohmann::json;

// Accepts only JSON integers, not floats or numeric strings, and only those that fit in an int.
// Unsigned values are range-checked separately so that a large uint64 is not misread as negative
// when converted.
std::optional<int> int_field(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<int>(v);
  }
  auto v = it->get<std::int64_t>();
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<bool> bool_field(const json& entry, const char* key) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<StoredWindow> parse_entry(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto width = int_field(entry, "width");
  auto height = int_field(entry, "height");
  auto x = int_field(entry, "x");
  auto y = int_field(entry, "y");
  auto maximized = bool_field(entry, "maximized");
  auto visible = bool_field(entry, "visible");
  auto decorated = bool_field(entry, "decorated");
  auto fullscreen = bool_field(entry, "fullscreen");
  // Every one of the eight fields is required, with no fallback to the struct's defaults.
  if (!width || !height || !x || !y || !maximized || !visible || !decorated || !fullscreen) return std::nullopt;
  if (*width <= 0 || *height <= 0) return std::nullopt;
  return StoredWindow{*width, *height, *x, *y, *maximized, *visible, *decorated, *fullscreen};
}

// Length of the overlap of [a, a + a_len) and [b, b + b_len), computed without overflow.
long long overlap(long long a, long long a_len, long long b, long long b_len) {
  // For example, a=1900 with a_len=800 against b=0 with b_len=1920 gives min(2700,1920)-1900 = 20.
  // Disjoint ranges give a negative number, which is clamped to 0.
  return std::max(0LL, std::min(a + a_len, b + b_len) - std::max(a, b));
}

}  // namespace

StoredWindows parse_window_states(std::string_view text) {
  StoredWindows windows;
  json doc = read_json(text);
  if (!doc.is_object()) return windows;
  for (const auto& [label, entry] : doc.items()) {
    if (auto window = parse_entry(entry)) windows.emplace(label, *window);
  }
  return windows;
}

std::string format_window_states(const StoredWindows& windows) {
  json doc = json::object();
  for (const auto& [label, w] : windows) {
    doc[label] = {{"width", w.width},         {"height", w.height},       {"x", w.x},
                  {"y", w.y},                 {"maximized", w.maximized}, {"visible", w.visible},
                  {"decorated", w.decorated}, {"fullscreen", w.fullscreen}};
  }
  return doc.dump(2) + "\n";
}

StoredWindows read_window_state_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_window_states(text.str());
}

bool write_window_state_file(const std::filesystem::path& file, const StoredWindows& windows) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return false;
  auto temp = file;
  // Adding the process id keeps two running processes from writing to the same temporary file.
  temp += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << format_window_states(windows);
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  // The rename replaces the target only once the full text has been written and flushed, so a
  // reader sees either the old file or the new one.
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool position_is_reachable(const StoredWindow& window, const std::vector<ScreenArea>& screens) {
  // The strip along the window's top edge, where the user grabs it to move it.
  constexpr long long STRIP_HEIGHT = 30;
  constexpr long long MIN_VISIBLE_WIDTH = 50;
  // A window smaller than 50 by 30 only needs to be visible in full. Horizontally, at least
  // need_width of the window's width must overlap a screen; vertically, the whole top strip must
  // lie on that same screen. A 800-wide window at x=1900 on a screen 1920 wide overlaps by 20 and
  // is not reachable.
  const long long need_width = std::min<long long>(window.width, MIN_VISIBLE_WIDTH);
  const long long need_height = std::min<long long>(window.height, STRIP_HEIGHT);
  return std::ranges::any_of(screens, [&](const ScreenArea& s) {
    return overlap(window.x, window.width, s.x, s.width) >= need_width &&
           overlap(window.y, need_height, s.y, s.height) >= need_height;
  });
}

}  // namespace platform
