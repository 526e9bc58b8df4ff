#pragma once
// The program's logo at tray size, built into the binary: the tray icon and the
// windows show it, so it must exist before any file or page is readable.
#include <array>
#include <cstdint>

namespace pages {

inline constexpr int DEFAULT_ICON_SIZE = 32;

// 32 x 32 pixels of 8-bit RGBA, straight (not premultiplied) alpha, rows top to
// bottom; transparent outside the disc.
extern const std::array<std::uint8_t, 4096> DEFAULT_ICON_RGBA;

static_assert(DEFAULT_ICON_SIZE * DEFAULT_ICON_SIZE * 4 == 4096);

}  // namespace pages
