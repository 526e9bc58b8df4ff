/*
 * Decodes a stream of ESC/POS printer bytes into one picture per ticket and writes a picture out
 * as a PNG. decode walks the bytes with a Reader, accepting only line feeds, ESC @, ESC d n, GS v
 * 0 raster bands and GS V cuts, and any other byte fails with the offset where its command began.
 * Bands add rows to the current Picture, a cut closes that ticket and starts a fresh one, and
 * bytes after the last cut make one more, uncut ticket.
 */
#include "escpos.hpp"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <memory>

#include <cairo.h>

namespace escpos {
namespace {

constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t GS = 0x1D;
constexpr std::uint8_t LF = 0x0A;

// A cursor over the bytes; next and take do not check bounds, so every caller checks has(n) first.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool done() const { return at_ == bytes_.size(); }
  std::size_t offset() const { return at_; }
  bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
  std::uint8_t next() { return bytes_[at_++]; }
  std::span<const std::uint8_t> take(std::size_t n) {
    auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Names the offset where the command began, e.g. "truncated ESC d at byte 12".
std::unexpected<std::string> bad(std::size_t offset, const std::string& what) {
  return fail(what + " at byte " + std::to_string(offset));
}

std::string hex(std::uint8_t byte) {
  constexpr char DIGITS[] = "0123456789abcdef";
  return std::string("0x") + DIGITS[byte >> 4] + DIGITS[byte & 15];
}

// Reads the five bytes after GS v 0: mode, then width in bytes and height in rows, each low byte
// first. For 48 bytes by 24 rows, the band is 384 dots wide and carries 1152 bitmap bytes. The
// first band sets the ticket's width, and every later band must match it.
Result<> read_band(Reader& in, std::size_t start, Picture& ticket) {
  if (!in.has(5)) return bad(start, "truncated GS v 0");
  const std::uint8_t mode = in.next();
  const int per_row = in.next() | in.next() << 8;
  const int rows = in.next() | in.next() << 8;
  // Only normal scale is accepted, whether sent as the value 0 or the character '0'.
  if (mode != 0 && mode != '0') return bad(start, "GS v 0 scale mode " + std::to_string(mode));
  if (per_row == 0 || rows == 0) return bad(start, "empty GS v 0 band");
  if (ticket.width_dots != 0 && ticket.width_dots != per_row * 8) return bad(start, "band of another width");
  // Multiplied in size_t, since both factors can reach 65535.
  const std::size_t size = static_cast<std::size_t>(per_row) * rows;
  if (!in.has(size)) return bad(start, "truncated GS v 0 bitmap");
  auto bitmap = in.take(size);
  ticket.width_dots = per_row * 8;
  ticket.rows += rows;
  ticket.bands.push_back(rows);
  ticket.bits.insert(ticket.bits.end(), bitmap.begin(), bitmap.end());
  return {};
}

// Modes 0 and 1, as values or characters, end at the mode byte; modes 65 and 66 carry one more
// byte, which is read and ignored.
Result<> read_cut(Reader& in, std::size_t start) {
  if (!in.has(1)) return bad(start, "truncated GS V");
  const std::uint8_t mode = in.next();
  if (mode == 0 || mode == 1 || mode == '0' || mode == '1') return {};
  if (mode == 65 || mode == 66) {
    if (!in.has(1)) return bad(start, "truncated GS V");
    in.next();
    return {};
  }
  return bad(start, "GS V mode " + std::to_string(mode));
}

}  // namespace

std::size_t Picture::black_dots() const {
  std::size_t count = 0;
  for (auto byte : bits) count += static_cast<std::size_t>(std::popcount(byte));
  return count;
}

// Row y is the per_row bytes starting at y × per_row, so y must lie in [0, rows).
bool Picture::row_blank(int y) const {
  const auto per_row = static_cast<std::size_t>(width_dots / 8);
  auto row = bits.begin() + static_cast<std::ptrdiff_t>(y * per_row);
  return std::all_of(row, row + static_cast<std::ptrdiff_t>(per_row), [](auto b) { return b == 0; });
}

Result<std::vector<Picture>> decode(std::span<const std::uint8_t> bytes) {
  std::vector<Picture> tickets;
  Picture ticket;
  bool open = false;
  Reader in(bytes);
  while (!in.done()) {
    const std::size_t start = in.offset();
    const std::uint8_t byte = in.next();
    // Marks that a byte came after the last cut, so input ending after a cut still yields a final
    // ticket, even if it held only line feeds; empty input yields no tickets.
    open = true;
    if (byte == LF) continue;
    // An ESC or GS as the very last byte falls through to "unexpected byte".
    if (byte == ESC && in.has(1)) {
      const std::uint8_t command = in.next();
      if (command == '@') {
        ticket.initialised = true;
        continue;
      }
      if (command == 'd') {
        if (!in.has(1)) return bad(start, "truncated ESC d");
        // Each ESC d n adds n to the lines fed.
        ticket.fed_lines += in.next();
        continue;
      }
      return bad(start, "unknown command ESC " + hex(command));
    }
    if (byte == GS && in.has(1)) {
      const std::uint8_t command = in.next();
      // A GS v followed by anything other than '0' consumes that byte and then fails as an unknown
      // GS command.
      if (command == 'v' && in.has(1) && in.next() == '0') {
        if (auto ok = read_band(in, start, ticket); !ok) return std::unexpected(ok.error());
        continue;
      }
      if (command == 'V') {
        if (auto ok = read_cut(in, start); !ok) return std::unexpected(ok.error());
        ticket.cut = true;
        // Hands the finished ticket to the list and resets the current one to a blank Picture.
        tickets.push_back(std::exchange(ticket, {}));
        open = false;
        continue;
      }
      return bad(start, "unknown command GS " + hex(command));
    }
    return bad(start, "unexpected byte " + hex(byte));
  }
  if (open) tickets.push_back(std::move(ticket));
  return tickets;
}

Result<> write_png(const Picture& picture, const std::filesystem::path& file) {
  if (picture.width_dots == 0 || picture.rows == 0) return fail("no picture");
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width_dots, picture.rows), &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("cannot make the image");
  // Cairo requires a flush before its pixel data is written directly and mark_dirty after.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < picture.rows; ++y) {
    // Rows are found through the stride, which can exceed width × 4.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    // Each dot becomes black and every other pixel white, in RGB24's 32-bit layout.
    for (int x = 0; x < picture.width_dots; ++x) row[x] = picture.dot(x, y) ? 0x000000 : 0xFFFFFF;
  }
  cairo_surface_mark_dirty(surface.get());
  if (cairo_surface_write_to_png(surface.get(), file.c_str()) != CAIRO_STATUS_SUCCESS) {
    return fail("cannot write " + file.string());
  }
  return {};
}

}  // namespace escpos
