/*
 * Checks the built-in 32×32 icon, stored as a flat RGBA byte array with rows of N pixels of four
 * bytes each. pixel_at maps (x, y) to its four channels, and is_opaque_blue and is_opaque_white
 * classify a pixel with margins loose enough for antialiased edges. The tests check the size, full
 * transparency outside a disc centred on the image, white rectangles for the bell's dome and plate
 * surrounded by blue, that row 0 is the top, and that rim pixels use straight alpha.
 */
#include "pages/default_icon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

struct Pixel {
  int r, g, b, a;
};

Pixel pixel_at(int x, int y) {
  // Row-major offset: (3, 1) gives (1·32 + 3)·4 = 140, and the four channels are bytes 140 to 143.
  const auto i = static_cast<std::size_t>((y * pages::DEFAULT_ICON_SIZE + x) * 4);
  const auto& d = pages::DEFAULT_ICON_RGBA;
  return {d[i], d[i + 1], d[i + 2], d[i + 3]};
}

bool is_opaque_blue(Pixel p) {
  // Blue must be strong and clearly ahead of red and green, so antialiased grey or white edges
  // fail.
  return p.a == 255 && p.b >= 200 && p.b > p.r + 100 && p.b > p.g + 60;
}

bool is_opaque_white(Pixel p) {
  return p.a == 255 && p.r >= 250 && p.g >= 250 && p.b >= 250;
}

struct Region {
  const char* what;
  // Both corners are included, so {13, 3, 18, 6} covers 6×4 pixels.
  int x0, y0, x1, y1;  // inclusive
};

constexpr int N = pages::DEFAULT_ICON_SIZE;

TEST(DefaultIcon, IsThirtyTwoSquareRgba) {
  EXPECT_EQ(N, 32);
  EXPECT_EQ(pages::DEFAULT_ICON_RGBA.size(), static_cast<std::size_t>(N * N * 4));
}

TEST(DefaultIcon, IsTransparentOutsideTheDisc) {
  for (auto [x, y] : {std::pair{0, 0}, {N - 1, 0}, {0, N - 1}, {N - 1, N - 1}}) {
    EXPECT_EQ(pixel_at(x, y).a, 0) << "corner " << x << "," << y;
  }
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      // Measures from the pixel's centre to the image centre with half a pixel of slack. For (0,
      // 0) that is hypot(−15.5, −15.5) ≈ 21.9, which exceeds 16.5.
      if (std::hypot(x + 0.5 - N / 2.0, y + 0.5 - N / 2.0) > N / 2.0 + 0.5) {
        EXPECT_EQ(pixel_at(x, y).a, 0) << x << "," << y;
      }
    }
  }
}

TEST(DefaultIcon, ShowsAWhiteBellOnABlueDisc) {
  const Region blue[] = {
      {"above the bell", 13, 3, 18, 6},
      {"left of the dome", 3, 14, 6, 17},
      {"right of the dome", 25, 14, 28, 17},
      {"below the plate", 10, 24, 21, 26},
  };
  const Region white[] = {
      {"dome", 12, 14, 19, 18},
      {"plate", 6, 21, 25, 22},
  };
  for (const auto& r : blue) {
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) {
        EXPECT_TRUE(is_opaque_blue(pixel_at(x, y))) << r.what << " " << x << "," << y;
      }
    }
  }
  for (const auto& r : white) {
    for (int y = r.y0; y <= r.y1; ++y) {
      for (int x = r.x0; x <= r.x1; ++x) {
        EXPECT_TRUE(is_opaque_white(pixel_at(x, y))) << r.what << " " << x << "," << y;
      }
    }
  }
}

TEST(DefaultIcon, RowsRunTopToBottom) {
  // The wide plate is at the bottom; the rows mirrored about the middle are disc.
  EXPECT_TRUE(is_opaque_white(pixel_at(6, 21)));
  // N − 1 − 21 = 10 is the row mirrored about the middle. If the array ran bottom to top, this
  // would land on the plate instead of the disc.
  EXPECT_TRUE(is_opaque_blue(pixel_at(6, N - 1 - 21)));
}

TEST(DefaultIcon, EdgeAlphaIsStraightNotPremultiplied) {
  // Premultiplied colour could never exceed its alpha; straight colour keeps the
  // disc's full blue on the antialiased rim.
  int faint_rim_pixels = 0;
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      const Pixel p = pixel_at(x, y);
      // Only partly transparent pixels are checked, since they form the antialiased rim.
      if (p.a == 0 || p.a == 255) continue;
      EXPECT_GE(p.b, 200) << x << "," << y;
      if (p.a < 128) {
        ++faint_rim_pixels;
        // Premultiplied colour is scaled by alpha, so blue could never exceed alpha there; blue
        // above alpha proves straight alpha.
        EXPECT_GT(p.b, p.a) << x << "," << y;
      }
    }
  }
  // Requiring more than 20 faint pixels keeps the check above from passing on an icon with a hard
  // edge.
  EXPECT_GT(faint_rim_pixels, 20);
}

}  // namespace
