/*
 * Pins exact results of the colour conversions between bytes, packed integers, codes, palette
 * indices and doubles. Packing puts red in the lowest byte, then green, then blue, so hex
 * constants read blue first. Out-of-range values wrap modulo 256 on the way to bytes, whereas
 * RgbaSet clamps doubles to 0..1.
 */
#include "base/colour.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Colour, BytesPackingAndCodes) {
  Rgb_t c;
  RgbSet(256, -1, 7, &c);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.g, 255);
  EXPECT_EQ(c.b, 7);
  RgbSet(1, 2, 3, &c);
  EXPECT_EQ(RgbPack(&c), 3u * 65536u + 2u * 256u + 1u);
  Rgb_t back;
  EXPECT_EQ(RgbFromPacked(&back, RgbPack(&c)), &back);
  EXPECT_EQ(RgbEqual(&back, &c), 1);
  RgbFromPacked(&back, 0xFF030201u);  // bits 24-31 ignored
  EXPECT_EQ(RgbEqual(&back, &c), 1);

  // Codes 0 and 4 both give red; -1 gives white, as 7 does.
  const struct {
    int32_t code;
    uint8_t r, g, b;
  } codes[] = {{0, 255, 0, 0},   {1, 0, 0, 255},     {2, 0, 255, 0},     {3, 0, 255, 255},   {4, 255, 0, 0},
               {5, 255, 0, 255}, {6, 255, 255, 0},   {7, 255, 255, 255}, {-1, 255, 255, 255}};
  for (const auto& k : codes) {
    RgbFromCode(&c, k.code);
    EXPECT_EQ(c.r, k.r) << k.code;
    EXPECT_EQ(c.g, k.g) << k.code;
    EXPECT_EQ(c.b, k.b) << k.code;
  }
}

TEST(Colour, Palettes) {
  const struct {
    int32_t index;
    uint32_t packed16, packed47;
  } cases[] = {
      {0, 0x00FFFFu, 0x8080FFu},    // (255,255,0) and (255,128,128)
      {4, 0x808080u, 0xFFFF80u},    // grey and (128,255,255)
      {15, 0xFFFF00u, 0xFF00FFu},   // (0,255,255) and (255,0,255)
      {16, 0xFFFFFFu, 0x404080u},   // outside 16: white; (128,64,64)
      {29, 0xFFFFFFu, 0xA00000u},   // (0,0,160)
      {46, 0xFFFFFFu, 0x400040u},   // repeats index 38
      {47, 0xFFFFFFu, 0xFFFFFFu},
      {-1, 0xFFFFFFu, 0xFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColourPacked16(c.index), c.packed16) << c.index;
    EXPECT_EQ(ColourPacked47(c.index), c.packed47) << c.index;
  }
  EXPECT_EQ(ColourPacked47(46), ColourPacked47(38));
}

TEST(Colour, DoubleColours) {
  Rgba_t a;
  RgbaSet(1.2, -0.1, 0.5, 1.0, &a);
  EXPECT_EQ(a.r, 1.0);
  EXPECT_EQ(a.g, 0.0);
  EXPECT_EQ(a.b, 0.5);
  EXPECT_EQ(a.a, 1.0);
  // NaN compares false with everything, so a clamp of two plain comparisons would let it through;
  // it must become 0.
  RgbaSet(std::nan(""), 0.25, 0.5, 0.75, &a);
  EXPECT_EQ(a.r, 0.0);

  Rgb_t c;
  const Rgba_t half{1, 0.5, 0, 1};
  RgbaToRgb(&half, &c);
  EXPECT_EQ(c.r, 255);
  // 0.5 * 255 = 127.5 is truncated, not rounded to 128.
  EXPECT_EQ(c.g, 127);
  EXPECT_EQ(c.b, 0);
  const Rgba_t over{1.5, -0.5, 1e30, 1};
  RgbaToRgb(&over, &c);
  EXPECT_EQ(c.r, 126);  // 382 modulo 256, no clamping
  EXPECT_EQ(c.g, 129);  // -127 modulo 256

  // Truncation makes the round trip strict: a product a hair below v would come back as v - 1.
  for (int v = 0; v < 256; ++v) {
    Rgb_t in, out;
    RgbSet(v, 255 - v, v / 2, &in);
    Rgba_t mid;
    RgbToRgba(&in, &mid);
    EXPECT_EQ(mid.a, 1.0);
    RgbaToRgb(&mid, &out);
    EXPECT_EQ(RgbEqual(&in, &out), 1) << v;
  }
  // Equality has a tolerance and covers alpha: a difference of 1e-15 passes, 0.01 does not.
  const Rgba_t x{0.1, 0.2, 0.3, 0.4}, y{0.1, 0.2, 0.3, 0.4 + 1e-15}, z{0.1, 0.2, 0.3, 0.41};
  EXPECT_EQ(RgbaEqual(&x, &y), 1);
  EXPECT_EQ(RgbaEqual(&x, &z), 0);
}

}  // namespace
