// Colours: the byte colour Rgb_t (display codes, selection by colour, colour
// of geometry), the drawing colour Rgba_t of four doubles in 0..1, the packed
// 24-bit form (red in the low byte, as a COLORREF), and the fixed tables: the
// seven display codes and the palettes of 16 and 47 entries.
#pragma once

#include <cstdint>

struct Rgb_t {
  uint8_t r, g, b;
};

struct Rgba_t {
  double r, g, b, a;
};

// Stores the low 8 bits of each argument.
void RgbSet(int32_t r, int32_t g, int32_t b, Rgb_t* out);
int32_t RgbEqual(const Rgb_t* a, const Rgb_t* b);
Rgb_t* RgbFromCode(Rgb_t* out, int32_t code);
uint32_t RgbPack(const Rgb_t* c);
Rgb_t* RgbFromPacked(Rgb_t* out, uint32_t packed);
uint32_t ColourPacked16(int32_t index);
uint32_t ColourPacked47(int32_t index);
// Each value clamped to 0..1.
void RgbaSet(double r, double g, double b, double a, Rgba_t* out);
int32_t RgbaEqual(const Rgba_t* a, const Rgba_t* b);
void RgbToRgba(const Rgb_t* c, Rgba_t* out);
// Each component times 255, truncated, low 8 bits kept (no clamping).
void RgbaToRgb(const Rgba_t* c, Rgb_t* out);
