// Debug drawing of height buffers.
#include "display/GbuffDisplay.h"

#include <cmath>

#include "trace/displayHooks.h"

namespace {

// A height this share of max(1, |floor|) above the floor is above it.
constexpr double kAboveFloorShare = 1e-6;

// The helpers below index heights and cellFlags without checks, so each public function calls this
// before it touches a node.
bool Drawable(const Gbuff_t* gb) {
  return gb != nullptr && gb->heights != nullptr && gb->cellFlags != nullptr && gb->nx > 0 && gb->ny > 0;
}

bool Valid(const Gbuff_t* gb, int32_t ix, int32_t iy) {
  return (gb->cellFlags[GbuffIndex(gb, ix, iy)] & GBUFF_CELL_VALID) != 0;
}

void NodePoint(const Gbuff_t* gb, int32_t ix, int32_t iy, double* p) {
  p[0] = GbuffNodeX(gb, ix);
  p[1] = GbuffNodeY(gb, iy);
  p[2] = gb->heights[GbuffIndex(gb, ix, iy)];
}

// Lines between consecutive valid nodes from (ix, iy) stepping (sx, sy).
void DrawLine(int colour, const Gbuff_t* gb, int32_t ix, int32_t iy, int32_t sx, int32_t sy, int32_t count) {
  // A line of count nodes has count - 1 segments, so a count of 1 draws nothing. An invalid node
  // drops both segments that touch it and leaves a gap: with four nodes and node 2 invalid, only
  // 0-1 is drawn.
  for (int32_t k = 0; k + 1 < count; ++k) {
    const int32_t ax = ix + k * sx, ay = iy + k * sy, bx = ax + sx, by = ay + sy;
    if (!Valid(gb, ax, ay) || !Valid(gb, bx, by)) continue;
    double a[3], b[3];
    NodePoint(gb, ax, ay, a);
    NodePoint(gb, bx, by, b);
    DisplayHookLineColored(colour, a, b);
  }
}

}  // namespace

void GbuffDrawRows(int colour, const Gbuff_t* gb) {
  if (!Drawable(gb)) return;
  for (int32_t iy = 0; iy < gb->ny; ++iy) DrawLine(colour, gb, 0, iy, 1, 0, gb->nx);
}

void GbuffDrawRow(int colour, int32_t iy, const Gbuff_t* gb) {
  if (!Drawable(gb) || iy < 0 || iy >= gb->ny) return;
  DrawLine(colour, gb, 0, iy, 1, 0, gb->nx);
}

void GbuffDrawColumns(int colour, const Gbuff_t* gb) {
  if (!Drawable(gb)) return;
  for (int32_t ix = 0; ix < gb->nx; ++ix) DrawLine(colour, gb, ix, 0, 0, 1, gb->ny);
}

// Valid flags are not consulted here, so invalid nodes appear too, at their stored height. A NaN
// height fails the comparison and takes the at-floor colour.
void GbuffDrawNodes(const Gbuff_t* gb) {
  if (!Drawable(gb)) return;
  // The inner maximum keeps the margin at 1e-6 or more for a floor near zero. A floor of -50 gives
  // a margin of 5e-5, hence a limit of -49.99995.
  const double above = gb->floorValue + std::fmax(1.0, std::fabs(gb->floorValue)) * kAboveFloorShare;
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      double p[3];
      NodePoint(gb, ix, iy, p);
      DisplayHookPointColored(p[2] > above ? kGbuffDrawAboveFloor : kGbuffDrawAtFloor, p);
    }
  }
}
