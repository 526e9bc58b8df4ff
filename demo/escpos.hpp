#pragma once
// Reads ESC/POS as a thermal printer does, for the commands the kitchen tickets use: ESC @
// (initialise), GS v 0 (raster bit image), ESC d (print and feed), GS V (cut). The demo's thermal
// printer draws what it reads; the tests read the ticket page's bytes through it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/result.hpp"

namespace escpos {

// One ticket: everything up to and including a cut.
struct Picture {
  int width_dots = 0;              // bytes per row × 8
  int rows = 0;
  std::vector<std::uint8_t> bits;  // rows × width_dots / 8; the high bit is the leftmost dot
  std::vector<int> bands;          // rows of each GS v 0 band, top first
  bool initialised = false;        // ESC @ came before the picture
  int fed_lines = 0;               // ESC d, summed
  bool cut = false;                // the ticket ended with GS V

  bool dot(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * (width_dots / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  std::size_t black_dots() const;
  bool row_blank(int y) const;
};

// Every ticket of one print job, in order. Bytes after the last cut make one more ticket, without
// cut. A command the printer does not know, a truncated command or bands of different widths fail
// the whole job with a text that names the offset.
Result<std::vector<Picture>> decode(std::span<const std::uint8_t> bytes);

// Black dots on white, one pixel per dot.
Result<> write_png(const Picture& picture, const std::filesystem::path& file);

}  // namespace escpos
