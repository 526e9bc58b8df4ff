// The demo printer's ESC/POS reader, which the tests also use to read the ticket page's bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "escpos.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ESC @, one band per entry of `bands` (rows of `per_row` bytes filled with `fill`), ESC d 5, GS V 66 0.
Bytes job(int per_row, std::initializer_list<int> bands, std::uint8_t fill = 0xFF) {
  // ESC @, initialise.
  Bytes out{0x1B, 0x40};
  for (int rows : bands) {
    // GS v 0 in mode 0, then the width in bytes and the row count, each as 16-bit little-endian.
    // per_row 72 gives 72, 0 and rows 256 gives 0, 1.
    out.insert(out.end(), {0x1D, 0x76, 0x30, 0x00, static_cast<std::uint8_t>(per_row & 0xFF),
                           static_cast<std::uint8_t>(per_row >> 8), static_cast<std::uint8_t>(rows & 0xFF),
                           static_cast<std::uint8_t>(rows >> 8)});
    // The bitmap holds per_row × rows bytes, one bit per dot.
    out.insert(out.end(), static_cast<std::size_t>(per_row * rows), fill);
  }
  // ESC d 5 feeds five lines, and GS V 66 0 cuts.
  out.insert(out.end(), {0x1B, 0x64, 0x05, 0x1D, 0x56, 0x42, 0x00});
  return out;
}

TEST(Escpos, ReadsATicketOfSeveralBands) {
  // 72 bytes × 8 gives 576 dots across; 256 + 256 + 88 gives 600 rows, all black because the fill
  // is 0xFF.
  auto tickets = escpos::decode(job(72, {256, 256, 88}));
  ASSERT_TRUE(tickets) << tickets.error();
  ASSERT_EQ(tickets->size(), 1u);
  const auto& t = tickets->front();
  EXPECT_TRUE(t.initialised);
  EXPECT_EQ(t.width_dots, 576);
  EXPECT_EQ(t.rows, 600);
  EXPECT_EQ(t.bands, (std::vector<int>{256, 256, 88}));
  EXPECT_EQ(t.fed_lines, 5);
  EXPECT_TRUE(t.cut);
  EXPECT_EQ(t.black_dots(), 576u * 600u);
}

TEST(Escpos, DotsAreReadHighBitFirst) {
  // Two bytes per row, two rows. Row 0 is 0x80 0x01, which sets dots 0 and 15; row 1 is 0x00 0x40,
  // which sets dot 8 + 1 = 9. There is no ESC @, so the ticket is not initialised.
  Bytes bytes{0x1D, 0x76, 0x30, 0x00, 2, 0, 2, 0, 0x80, 0x01, 0x00, 0x40, 0x1D, 0x56, 0x00};
  auto tickets = escpos::decode(bytes);
  ASSERT_TRUE(tickets) << tickets.error();
  const auto& t = tickets->front();
  EXPECT_FALSE(t.initialised);
  EXPECT_TRUE(t.dot(0, 0));
  EXPECT_TRUE(t.dot(15, 0));
  EXPECT_TRUE(t.dot(9, 1));
  EXPECT_FALSE(t.dot(1, 0));
  EXPECT_EQ(t.black_dots(), 3u);
  EXPECT_FALSE(t.row_blank(1));
}

TEST(Escpos, EachCutEndsATicket) {
  Bytes bytes = job(48, {10});
  Bytes second = job(48, {20});
  bytes.insert(bytes.end(), second.begin(), second.end());
  // An initialise after the last cut starts a third ticket that has no rows and no cut.
  bytes.insert(bytes.end(), {0x1B, 0x40});  // an initialise after the last cut: a ticket without cut
  auto tickets = escpos::decode(bytes);
  ASSERT_TRUE(tickets) << tickets.error();
  ASSERT_EQ(tickets->size(), 3u);
  EXPECT_EQ((*tickets)[0].rows, 10);
  EXPECT_EQ((*tickets)[1].rows, 20);
  // 48 bytes × 8 gives 384 dots.
  EXPECT_EQ((*tickets)[1].width_dots, 384);
  EXPECT_FALSE((*tickets)[2].cut);
  EXPECT_EQ((*tickets)[2].rows, 0);
}

TEST(Escpos, RefusesWhatAPrinterWouldNotRead) {
  struct Case {
    Bytes bytes;
    const char* error;
  };
  Bytes truncated = job(72, {4});
  // Keeps ESC @, the 8-byte header and 100 of the 288 bitmap bytes.
  truncated.resize(2 + 8 + 100);
  Bytes mixed = job(72, {4});
  Bytes narrow = job(48, {4});
  // The narrow band goes just before the closing feed and cut, at 2 + 8 + 288 = 298, the offset
  // the error names.
  mixed.insert(mixed.end() - 7, narrow.begin() + 2, narrow.end() - 7);
  const Case cases[] = {
      {{0x1B, 0x40, 0x41}, "unexpected byte 0x41 at byte 2"},
      {{0x1B, 0x21, 0x00}, "unknown command ESC 0x21 at byte 0"},
      {{0x1D, 0x76, 0x30, 0x00, 72}, "truncated GS v 0 at byte 0"},
      {truncated, "truncated GS v 0 bitmap at byte 2"},
      {{0x1D, 0x76, 0x30, 0x01, 1, 0, 1, 0, 0xFF}, "GS v 0 scale mode 1 at byte 0"},
      {{0x1D, 0x76, 0x30, 0x00, 0, 0, 1, 0}, "empty GS v 0 band at byte 0"},
      {mixed, "band of another width at byte 298"},
      {{0x1D, 0x56, 0x42}, "truncated GS V at byte 0"},
      {{0x1B, 0x64}, "truncated ESC d at byte 0"},
  };
  for (const auto& c : cases) {
    auto tickets = escpos::decode(c.bytes);
    ASSERT_FALSE(tickets) << c.error;
    EXPECT_EQ(tickets.error(), c.error);
  }
}

TEST(Escpos, DrawsATicketAsPng) {
  auto tickets = escpos::decode(job(48, {30}, 0xAA));
  ASSERT_TRUE(tickets);
  // The seed and an address make the name unlikely to clash with a parallel run.
  const auto file = std::filesystem::temp_directory_path() /
                    ("escpos-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                     std::to_string(reinterpret_cast<std::uintptr_t>(&tickets)) + ".png");
  ASSERT_TRUE(escpos::write_png(tickets->front(), file));
  EXPECT_GT(std::filesystem::file_size(file), 8u);
  std::filesystem::remove(file);
  // An empty Picture has no dots, so no PNG is written.
  EXPECT_FALSE(escpos::write_png(escpos::Picture{}, file));
}

}  // namespace
