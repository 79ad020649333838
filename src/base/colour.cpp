// Colour records, conversions and the fixed colour tables.
#include "base/colour.h"

#include <cmath>

#include "base/tol.h"

namespace {

// Red sits in the low byte: Pack(255, 128, 0) is 0x0080FF. Nothing is masked, so a component above
// 255 would spill into the next one.
constexpr uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

const uint32_t kWhite = Pack(255, 255, 255);

const uint8_t kCodes[7][3] = {{255, 0, 0},   {0, 0, 255},   {0, 255, 0},  {0, 255, 255},
                              {255, 0, 0},   {255, 0, 255}, {255, 255, 0}};

const uint32_t kPalette16[16] = {
    Pack(255, 255, 0), Pack(0, 0, 0),     Pack(255, 0, 0),   Pack(255, 0, 255),
    Pack(128, 128, 128), Pack(0, 128, 0), Pack(0, 255, 0),   Pack(0, 0, 128),
    Pack(128, 0, 0),   Pack(0, 128, 128), Pack(128, 0, 128), Pack(0, 0, 255),
    Pack(192, 192, 192), Pack(128, 128, 0), Pack(255, 255, 255), Pack(0, 255, 255),
};

// Looked up by position through ColourPacked47, so changing the order changes the colour behind an
// index.
const uint32_t kPalette47[47] = {
    Pack(255, 128, 128), Pack(255, 255, 128), Pack(128, 255, 128), Pack(0, 255, 128),   Pack(128, 255, 255),
    Pack(0, 128, 255),   Pack(255, 128, 192), Pack(255, 128, 255), Pack(255, 0, 0),     Pack(255, 255, 0),
    Pack(128, 255, 0),   Pack(0, 255, 64),    Pack(0, 255, 255),   Pack(0, 128, 192),   Pack(128, 128, 192),
    Pack(255, 0, 255),   Pack(128, 64, 64),   Pack(255, 128, 64),  Pack(0, 255, 0),     Pack(0, 128, 128),
    Pack(0, 64, 128),    Pack(128, 128, 255), Pack(128, 0, 64),    Pack(255, 0, 128),   Pack(128, 0, 0),
    Pack(255, 128, 0),   Pack(0, 128, 0),     Pack(0, 128, 64),    Pack(0, 0, 255),     Pack(0, 0, 160),
    Pack(128, 0, 128),   Pack(128, 0, 255),   Pack(64, 0, 0),      Pack(128, 64, 0),    Pack(0, 64, 0),
    Pack(0, 64, 64),     Pack(0, 0, 128),     Pack(0, 0, 64),      Pack(64, 0, 64),     Pack(64, 0, 128),
    Pack(0, 0, 0),       Pack(128, 128, 0),   Pack(128, 128, 64),  Pack(128, 128, 128), Pack(64, 128, 128),
    Pack(192, 192, 192), Pack(64, 0, 64),
};

// Low 8 bits of the truncated product with 255; values beyond the integer
// range keep the same modular meaning instead of overflowing a conversion.
uint8_t ByteOf(double v) {
  // 0.5 gives 127.5 and is cut to 127; 2.0 gives 510 and wraps to 254.
  double t = std::trunc(v * 255.0);
  // Infinity and NaN have no remainder to take and must not reach the integer conversion.
  if (!std::isfinite(t)) return 0;
  t = std::fmod(t, 256.0);
  // fmod keeps the sign of its input, so -0.5 arrives here as -127 and becomes 129, the low byte
  // of -127.
  if (t < 0.0) t += 256.0;
  return static_cast<uint8_t>(t);
}

double Clamp01(double v) {
  if (!(v < 1.0)) return v != v ? 0.0 : 1.0;  // not below 1 (NaN counts as 0)
  if (!(v > 0.0)) return 0.0;
  return v;
}

}  // namespace

// Components wrap instead of being clamped: 256 is stored as 0 and -1 as 255. Going through
// uint32_t makes this well defined for negative input.
void RgbSet(int32_t r, int32_t g, int32_t b, Rgb_t* out) {
  out->r = static_cast<uint8_t>(static_cast<uint32_t>(r) & 0xFFu);
  out->g = static_cast<uint8_t>(static_cast<uint32_t>(g) & 0xFFu);
  out->b = static_cast<uint8_t>(static_cast<uint32_t>(b) & 0xFFu);
}

int32_t RgbEqual(const Rgb_t* a, const Rgb_t* b) { return (a->r == b->r && a->g == b->g && a->b == b->b) ? 1 : 0; }

Rgb_t* RgbFromCode(Rgb_t* out, int32_t code) {
  *out = Rgb_t{0, 0, 0};
  // Codes 0 to 6 index the table, so code 1 is blue; a negative or larger code gives white.
  if (code >= 0 && code < 7) {
    *out = Rgb_t{kCodes[code][0], kCodes[code][1], kCodes[code][2]};
  } else {
    *out = Rgb_t{255, 255, 255};
  }
  return out;
}

uint32_t RgbPack(const Rgb_t* c) { return Pack(c->r, c->g, c->b); }

// Reverses RgbPack. The top byte of packed is ignored, so values differing only there give the
// same colour.
Rgb_t* RgbFromPacked(Rgb_t* out, uint32_t packed) {
  out->r = static_cast<uint8_t>(packed & 0xFFu);
  out->g = static_cast<uint8_t>((packed >> 8) & 0xFFu);
  out->b = static_cast<uint8_t>((packed >> 16) & 0xFFu);
  return out;
}

// An index outside the table, negative ones included, gives white and no error, so the caller
// cannot tell it from a real white entry.
uint32_t ColourPacked16(int32_t index) { return (index >= 0 && index < 16) ? kPalette16[index] : kWhite; }
uint32_t ColourPacked47(int32_t index) { return (index >= 0 && index < 47) ? kPalette47[index] : kWhite; }

// Stored channels are held within 0..1, with NaN stored as 0, so a colour built here does not wrap
// when RgbaToRgb converts it.
void RgbaSet(double r, double g, double b, double a, Rgba_t* out) {
  *out = Rgba_t{Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a)};
}

// Each channel, alpha included, must differ by less than kTolZero; a difference equal to it
// already counts as unequal. A NaN channel makes the result 0, even against itself.
int32_t RgbaEqual(const Rgba_t* a, const Rgba_t* b) {
  return (std::fabs(a->r - b->r) < kTolZero && std::fabs(a->g - b->g) < kTolZero &&
          std::fabs(a->b - b->b) < kTolZero && std::fabs(a->a - b->a) < kTolZero)
             ? 1
             : 0;
}

// The byte form has no alpha, so the result is given 1.0. Dividing by 255 maps 255 to exactly 1.0.
void RgbToRgba(const Rgb_t* c, Rgba_t* out) { *out = Rgba_t{c->r / 255.0, c->g / 255.0, c->b / 255.0, 1.0}; }

// Alpha is dropped, and channels are truncated, not rounded. A channel outside 0..1 wraps through
// ByteOf: 1.5 gives 382 and ends as 126.
void RgbaToRgb(const Rgba_t* c, Rgb_t* out) { *out = Rgb_t{ByteOf(c->r), ByteOf(c->g), ByteOf(c->b)}; }
