// Drawing of a height buffer and of a value buffer in bands.
#include "display/GbuffDraw.h"

#include <algorithm>
#include <cmath>

#include "base/geomath.h"
#include "base/tol.h"
#include "base/xform.h"
#include "display/displayGl.h"
#include "mesh/Tri.h"

namespace {

// Percent of full opacity.
constexpr int32_t kOpaquePercent = 100;
// Value assumed for a band triangle none of whose corners was visited.
constexpr double kBandNoValue = -1e-6;
// A value this little above the floor value is no value.
constexpr double kBandValidTol = 1e-6;

// These colours and the opacity are shared by all the drawing functions below except the value
// bands, which bring their own colours.
Rgb_t gSurface{0, 0, 0};
Rgb_t gColour1{0, 0, 0};
Rgb_t gColour2{0, 0, 0};
// Cast to unsigned, -1 becomes 4294967295, which exceeds 100 and so selects the opaque path.
int32_t gOpacity = -1;

// Keeps the low eight bits, with no clamping: 256 becomes 0 and -1 becomes 255.
uint8_t Byte(int v) { return static_cast<uint8_t>(v); }

// Sends the colour to OpenGL at once, where it stays current until the next colour call. Callers
// therefore set it just before the facet it is meant for, and the last of several calls wins.
void SetUnderOpacity(const Rgb_t& c) {
  if (static_cast<uint32_t>(gOpacity) > static_cast<uint32_t>(kOpaquePercent)) {
    DisplayGlColourBytes(c.r, c.g, c.b);
  } else {
    DisplayGlColour4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, static_cast<float>(gOpacity) / kOpaquePercent);
  }
}

Vec3_t Mapped(const CvFrame_t* frame, const Vec3_t& p) { return frame != nullptr ? geo::FromFrame(*frame, p) : p; }

// Corners are mapped before the facet is sent, so DisplayGlBatchFacet computes the normal from the
// mapped positions and needs no separate rotation.
void SendFacet(const CvFrame_t* frame, const Vec3_t& p, const Vec3_t& q, const Vec3_t& r) {
  const Vec3_t a = Mapped(frame, p), b = Mapped(frame, q), c = Mapped(frame, r);
  const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
  DisplayGlBatchFacet(pa, pb, pc);
}

// Without a flag array every node reads as 0, that is, unmarked and unvisited. The index i * ny +
// j keeps nodes of equal i together and is formed in 64 bits so that large grids do not overflow.
int32_t Flags(const Gbuff_t* gb, GbuffNode_t n) {
  return gb->cellFlags != nullptr ? gb->cellFlags[static_cast<int64_t>(n.i) * gb->ny + n.j] : 0;
}

double Height(const Gbuff_t* gb, int32_t i, int32_t j) {
  return static_cast<double>(gb->heights[static_cast<int64_t>(i) * gb->ny + j]);
}

// The comparison is negated so that a NaN height counts as missing. With a floor of 0, a height of
// 5e-7 is missing and 2e-6 is present.
bool ValueMissing(const Gbuff_t* gb, int32_t i, int32_t j) {
  return !(gb->floorValue <= Height(gb, i, j) - kBandValidTol);
}

// Limits are tested from the highest down, so a value equal to a limit belongs to the band below
// it. With limits 1, 2 and 3, a value of 2 gives colour3 and 2.5 gives colour4.
const Rgb_t& BandColour(const GbuffValueBands_t& b, double q) {
  if (q > b.limit3) return b.colour5;
  if (q > b.limit2) return b.colour4;
  if (q > b.limit1) return b.colour3;
  if (q > 0) return b.colour2;
  return b.colour1;
}

// One corner without a value is enough to turn the whole triangle grey, and one such corner in the
// geometry as well is enough to skip it. When all three values are present, the geometry is not
// tested and the triangle is drawn in its band colour.
void BandTriangle(const GbuffValueBands_t& bands, const Gbuff_t* g, const Gbuff_t* v, const int32_t (&n)[3][2]) {
  bool missing = false, geometryMissing = false;
  double q = kBandNoValue;
  for (const auto& c : n) {
    missing = missing || ValueMissing(v, c[0], c[1]);
    geometryMissing = geometryMissing || ValueMissing(g, c[0], c[1]);
    const int32_t flags = v->cellFlags != nullptr ? v->cellFlags[static_cast<int64_t>(c[0]) * v->ny + c[1]] : 0;
    // Unvisited corners do not take part in the maximum: a visited 0.5 beside an unvisited 3 gives
    // 0.5. With no visited corner the starting value remains, which is not above 0 and so selects
    // colour1.
    if ((flags & GBUFF_CELL_VISITS) != 0) q = std::max(q, Height(v, c[0], c[1]));
  }
  if (missing) {
    if (geometryMissing) return;
    DisplayGlColour(kGbuffBandGrey, kGbuffBandGrey, kGbuffBandGrey);
  } else {
    const Rgb_t& c = BandColour(bands, q);
    DisplayGlColour(c.r, c.g, c.b);
  }
  Vec3_t p[3];
  // Positions come from g while the colour came from v; the same node indices serve both, which is
  // why the caller demands equal grid sizes.
  for (int k = 0; k < 3; ++k) p[k] = GbuffTriPoint(g, GbuffNode_t{n[k][0], n[k][1]});
  Vec3_t normal{0, 0, 0};
  TriNormal(&p[0], &p[1], &p[2], &normal);
  const double a[3] = {p[0].x, p[0].y, p[0].z}, b[3] = {p[1].x, p[1].y, p[1].z}, c[3] = {p[2].x, p[2].y, p[2].z};
  const double nv[3] = {normal.x, normal.y, normal.z};
  DisplayGlBatchFacetNormal(a, b, c, nv);
}

}  // namespace

void GbuffTriDraw(const CvFrame_t* frame, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (!GbuffTriRegionValid(gb, r0, r1, c0, c1)) return;
  GbuffSetInHand(gb);
  const double f = gb->tolerance / kGbuffTriFlatDivisor;
  GbuffNode_t tris[8][3];
  DisplayBegin(4);
  // Both loops step by two cells, so an odd range leaves one row or column of cells over. For r0 =
  // 0 and r1 = 5, i takes 1 and 3, and the strip below covers rows 4 to 5.
  for (int32_t i = r0 + 1; i < r1; i += 2) {
    for (int32_t j = c0 + 1; j < c1; j += 2) {
      const int32_t count = GbuffTriBlock(gb, i, j, f, tris);
      for (int32_t k = 0; k < count; ++k) GbuffTriDrawTriangle(frame, gb, tris[k][0], tris[k][1], tris[k][2]);
    }
  }
  if ((r1 - r0) % 2 == 1 && c0 < c1) {
    for (int32_t j = c0; j < c1; ++j) {
      // The corners run round the cell, and the two triangles share the diagonal from a to c.
      const GbuffNode_t a{r1 - 1, j}, b{r1, j}, c{r1, j + 1}, d{r1 - 1, j + 1};
      GbuffTriDrawTriangle(frame, gb, a, b, c);
      GbuffTriDrawTriangle(frame, gb, c, d, a);
    }
  }
  if ((c1 - c0) % 2 == 1 && r0 < r1) {
    for (int32_t i = r0; i < r1; ++i) {
      const GbuffNode_t a{i, c1 - 1}, b{i + 1, c1 - 1}, c{i + 1, c1}, d{i, c1};
      GbuffTriDrawTriangle(frame, gb, a, b, c);
      GbuffTriDrawTriangle(frame, gb, c, d, a);
    }
  }
  DisplayGlEnd();
}

// The triangle is sent without opening a batch, so the caller must be between DisplayBegin(4) and
// DisplayGlEnd. All nodes are checked against the grid before any height is read.
void GbuffTriDrawTriangle(const CvFrame_t* frame, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  if (gb == nullptr || gb->heights == nullptr) return;
  for (GbuffNode_t n : {a, b, c}) {
    if (n.i < 0 || n.i >= gb->nx || n.j < 0 || n.j >= gb->ny) return;
  }
  const double base = gb->baseHeight;
  const double t = base - kGbuffTriBaseTol - kTolZero;
  Vec3_t p[3] = {GbuffTriPoint(gb, a), GbuffTriPoint(gb, b), GbuffTriPoint(gb, c)};
  int32_t below = 0;
  for (const Vec3_t& v : p) {
    // This test must come before the heights are raised: std::max(base, NaN) returns base, so a
    // NaN corner would otherwise pass as a corner at the base.
    if (std::isnan(v.z)) return;
    if (v.z < t) ++below;
  }
  if (below == 3) return;
  // Corners under the base are pulled up to it, so a triangle that straddles the base never dips
  // below the floor.
  for (Vec3_t& v : p) v.z = std::max(base, v.z);
  GbuffTriColourFacet(frame, &p[0], &p[1], &p[2], GbuffTriMarkClass(Flags(gb, a)), GbuffTriMarkClass(Flags(gb, b)),
                      GbuffTriMarkClass(Flags(gb, c)));
  // The floor needs all three corners to have passed the tolerance. With one or two below, the
  // raised surface is drawn alone.
  if (below != 0) return;
  // GbuffTriColourFacet may have left a mark colour current, so the surface colour is sent again
  // for the floor.
  SetUnderOpacity(gSurface);
  for (Vec3_t& v : p) v.z = base;
  // Swapping the last two corners reverses the winding, so the floor faces the opposite way from
  // the surface.
  SendFacet(frame, p[0], p[2], p[1]);
}

void GbuffTriColourFacet(const CvFrame_t* frame, const Vec3_t* p, const Vec3_t* q, const Vec3_t* r, int32_t markP,
                         int32_t markQ, int32_t markR) {
  if (p == nullptr || q == nullptr || r == nullptr) return;
  // This is the default that stays in force when no mark applies or when the rise test below
  // fails.
  SetUnderOpacity(gSurface);
  const Vec3_t* pts[3] = {p, q, r};
  const int32_t marks[3] = {markP, markQ, markR};
  // Class 2 takes precedence over class 1 and needs no height test.
  if (markP == 2 || markQ == 2 || markR == 2) {
    SetUnderOpacity(gColour2);
  } else if (markP == 1 || markQ == 1 || markR == 1) {
    double lowest = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      if (marks[k] == 1) lowest = std::min(lowest, pts[k]->z);
    }
    // With a marked corner at z = 2, an unmarked one at 2.0005 fails the 0.001 rise and leaves the
    // surface colour, while 2.01 gives colour 1. With all three corners marked nothing is compared
    // and colour 1 applies. A NaN height on an unmarked corner also fails.
    bool raised = true;
    for (int k = 0; k < 3; ++k) {
      if (marks[k] != 1 && !(pts[k]->z > lowest + kGbuffMarkRise)) raised = false;
    }
    if (raised) SetUnderOpacity(gColour1);
  }
  SendFacet(frame, *p, *q, *r);
}

// The three setters store the colour without calling OpenGL; it takes effect when a later draw or
// GbuffTriSetColour sends it.
void GbuffTriSetSurfaceColour(int r, int g, int b) { gSurface = Rgb_t{Byte(r), Byte(g), Byte(b)}; }
void GbuffTriSetColour1(int r, int g, int b) { gColour1 = Rgb_t{Byte(r), Byte(g), Byte(b)}; }
void GbuffTriSetColour2(int r, int g, int b) { gColour2 = Rgb_t{Byte(r), Byte(g), Byte(b)}; }

int32_t GbuffTriSetOpacity(int32_t percent) {
  // The unsigned comparison rejects negative values and values above 100 in one test, so -1 cannot
  // be passed to return to opaque. A percent of 100 still takes the glColor4f path, with alpha 1.
  if (static_cast<uint32_t>(percent) <= static_cast<uint32_t>(kOpaquePercent)) gOpacity = percent;
  return gOpacity;
}

void GbuffTriSetColour(int32_t index) { SetUnderOpacity(index == 1 ? gColour1 : (index == 2 ? gColour2 : gSurface)); }

void GbuffDrawResetForTests() {
  gSurface = gColour1 = gColour2 = Rgb_t{0, 0, 0};
  gOpacity = -1;
}

void GbuffTriDrawValueBands(const GbuffValueBands_t* bands) {
  if (bands == nullptr || bands->values == nullptr) return;
  const Gbuff_t* v = bands->values;
  const Gbuff_t* g = bands->geometry != nullptr ? bands->geometry : v;
  if (v->heights == nullptr || g->heights == nullptr || v->nx != g->nx || v->ny != g->ny) return;
  DisplayBegin(4);
  // Testing i + 1 keeps the far corner inside the grid, so a grid one node wide or high has no
  // cells and draws nothing.
  for (int32_t i = 0; i + 1 < v->nx; ++i) {
    for (int32_t j = 0; j + 1 < v->ny; ++j) {
      // Both triangles share the diagonal from (i, j) to (i + 1, j + 1). Each gets its own colour
      // inside the one batch, which OpenGL permits between vertices.
      BandTriangle(*bands, g, v, {{i, j}, {i + 1, j}, {i + 1, j + 1}});
      BandTriangle(*bands, g, v, {{i, j}, {i + 1, j + 1}, {i, j + 1}});
    }
  }
  DisplayGlEnd();
}

// ---- Block slots ----------------------------------------------------------------------

namespace {

const char kSrc[] = "src/GbuffDraw";

// spare1 is read as an array of slot pointers. The index must lie below both the used count and
// the capacity; otherwise the result is null, which GbuffTriDrawSlot ignores.
GbuffTriSlot_t* SlotAt(const Gbuff_t* gb, int64_t index) {
  if (gb->spare1 == nullptr || index < 0 || index >= gb->triCount || index >= gb->triSlotCapacity) return nullptr;
  return static_cast<GbuffTriSlot_t* const*>(gb->spare1)[index];
}

}  // namespace

void GbuffTriDrawSlot(const Gbuff_t* gb, const GbuffTriSlot_t* slot) {
  // A first entry of -1 marks an empty slot. Otherwise v holds three (i, j) pairs, corner k being
  // at v[2k] and v[2k + 1].
  if (gb == nullptr || gb->heights == nullptr || slot == nullptr || slot->v[0] == -1) return;
  Vec3_t p[3];
  bool marked[3];
  bool above = false;
  for (int k = 0; k < 3; ++k) {
    const GbuffNode_t n{slot->v[2 * k], slot->v[2 * k + 1]};
    if (n.i < 0 || n.i >= gb->nx || n.j < 0 || n.j >= gb->ny) return;
    p[k] = GbuffTriPoint(gb, n);
    above = above || p[k].z > gb->baseHeight;
    // Equality matters here: the second mark's 0x60 contains the bit of the first mark's 0x40, so
    // a plain bit test would accept both.
    marked[k] = (Flags(gb, n) & GBUFF_CELL_VISITS) == kGbuffMarkFirst;
  }
  if (!above) return;
  SetUnderOpacity(gSurface);
  if (marked[0] || marked[1] || marked[2]) {
    double lowest = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
      if (marked[k]) lowest = std::min(lowest, p[k].z);
    }
    bool raised = true;
    for (int k = 0; k < 3; ++k) {
      if (!marked[k] && !(p[k].z > lowest + kGbuffMarkRise)) raised = false;
    }
    // The rise rule is that of GbuffTriColourFacet, but corners with the second mark count as
    // unmarked here and colour 2 is not used.
    if (raised) SetUnderOpacity(gColour1);
  }
  const double a[3] = {p[0].x, p[0].y, p[0].z}, b[3] = {p[1].x, p[1].y, p[1].z}, c[3] = {p[2].x, p[2].y, p[2].z};
  // DisplayGlFacet opens and closes its own batch, so slots must not be drawn between DisplayBegin
  // and DisplayGlEnd.
  DisplayGlFacet(a, b, c);
}

ErrorKind GbuffTriDrawSlots(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  GbuffSetInHand(gb);
  const int32_t count = std::min(gb->triCount, gb->triSlotCapacity);
  for (int32_t k = 0; k < count; ++k) GbuffTriDrawSlot(gb, SlotAt(gb, k));
  return ERR_OK;
}

ErrorKind GbuffTriDrawSlotsRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (gb == nullptr || gb->heights == nullptr || gb->triBlock < 1 || r1 < r0 || c1 < c0 || r0 < 0 ||
      r1 >= gb->nx || c0 < 0 || c1 >= gb->ny) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (r0 == r1 && c0 == c1) return ERR_OK;
  GbuffSetInHand(gb);
  // A block spans 2 x triBlock cells each way, and 64-bit arithmetic keeps the doubling from
  // overflowing.
  const int64_t b = 2 * static_cast<int64_t>(gb->triBlock);
  // These count whole blocks only. With triBlock = 2 and nx = 14, b is 4 and rows is 13 / 4 = 3,
  // so the last cell row belongs to no block.
  const int64_t rows = (gb->nx - 1) / b, cols = (gb->ny - 1) / b;
  const int64_t R1 = std::min((r1 + b - 1) / b - 1, rows - 1), C1 = std::min((c1 + b - 1) / b - 1, cols - 1);
  // The maximum keeps at least the starting block when the range has no extent in one direction.
  // With b = 4 and r0 = r1 = 4, R1 is 7 / 4 - 1 = 0 but r0 / b is 1, so block row 1 is still
  // visited.
  for (int64_t R = r0 / b; R <= std::max(R1, r0 / b) && R < rows; ++R) {
    for (int64_t C = c0 / b; C <= std::max(C1, c0 / b) && C < cols; ++C) {
      // Slots lie block after block along a block row, so the index depends on cols, the whole
      // blocks of the full grid and not those of the region.
      for (int64_t k = 0; k < kGbuffSlotsPerBlock; ++k) GbuffTriDrawSlot(gb, SlotAt(gb, kGbuffSlotsPerBlock * (R * cols + C) + k));
    }
  }
  return ERR_OK;
}

// ---- Textured drawing -----------------------------------------------------------------

namespace {

// The pairs of one texture array, handed out in drawing order.
struct CoordStream {
  // The array belongs to the buffer's texture record and is only borrowed. It holds two floats per
  // pair, while count and next are in pairs.
  const float* coords;
  int64_t count;
  int64_t next;
};

void TexturedTriangle(const Vec3_t (&p)[3], bool floor, CoordStream* tex) {
  Vec3_t n{0, 0, 0};
  TriNormal(&p[0], &p[1], &p[2], &n);
  if (floor) n = Vec3_t{-n.x, -n.y, -n.z};
  DisplayGlNormal3f(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  for (const Vec3_t& v : p) {
    // When the pairs run out, the remaining vertices are sent without one and keep OpenGL's
    // current texture coordinate.
    if (tex != nullptr && tex->next < tex->count) {
      DisplayGlTexCoord2f(tex->coords[2 * tex->next], tex->coords[2 * tex->next + 1]);
      ++tex->next;
    }
    DisplayGlVertex3f(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
  }
}

}  // namespace

void GbuffTriDrawTextured(const CvFrame_t* frame, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (!GbuffTriRegionValid(gb, r0, r1, c0, c1)) return;
  GbuffSetInHand(gb);
  float width = 0, height = 0;
  DisplayGlBoundTextureSize(&width, &height);
  GbuffTriTexture_t* t = nullptr;
  if (width > 0 && height > 0) {
    t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
    if (t == nullptr || t->stamp < gb->stamp || t->capacity < static_cast<int64_t>(gb->nx) * gb->ny) {
      // The stale record is dropped first, so a failed computation leaves t null and the cells are
      // drawn without coordinates. On success the pointer is read again from the buffer.
      t = nullptr;
      if (GbuffTriTexCoords(gb, r0, r1, c0, c1) == ERR_OK) {
        t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
        // Recording the buffer's stamp lets the next draw reuse these coordinates until the
        // buffer's stamp moves on.
        t->stamp = gb->stamp;
      }
    }
  }
  CoordStream top{}, bottom{};
  if (t != nullptr) {
    top = CoordStream{t->topCoords, t->topCount, 0};
    bottom = CoordStream{t->floorCoords, t->floorCount, 0};
  }
  Xform_t m{};
  // OpenGL allows no matrix calls inside a batch, so the push comes before DisplayBegin and the
  // matching pop after DisplayGlEnd.
  if (frame != nullptr) {
    XformFromFrame(frame->axes.m, &frame->origin, &m);
    DisplayGlPushModelView(m.m);
  }
  DisplayBegin(4);
  const bool opaque = static_cast<uint32_t>(gOpacity) > static_cast<uint32_t>(kOpaquePercent);
  DisplayGlColour4f(1, 1, 1, opaque ? 1.0f : static_cast<float>(gOpacity) / kOpaquePercent);
  const double base = gb->baseHeight;
  auto atBase = [base](Vec3_t p) { return Vec3_t{p.x, p.y, base}; };
  for (int32_t i = r0; i < r1; ++i) {
    for (int32_t j = c0; j < c1; ++j) {
      const Vec3_t a = GbuffTriPoint(gb, {i, j}), b = GbuffTriPoint(gb, {i + 1, j});
      const Vec3_t c = GbuffTriPoint(gb, {i, j + 1}), d = GbuffTriPoint(gb, {i + 1, j + 1});
      // The two triangles share the diagonal from b to c. Each is drawn when any of its corners is
      // above the base, and its floor follows the same test.
      const bool s1 = a.z > base || b.z > base || c.z > base, s2 = d.z > base || c.z > base || b.z > base;
      // A skipped triangle takes no pairs from its stream, so the cached pairs must follow this
      // cell order with the same triangles left out. Surface and floor read separate streams, so
      // their calls may interleave.
      if (s1) TexturedTriangle({a, b, c}, false, t != nullptr ? &top : nullptr);
      if (s2) TexturedTriangle({d, c, b}, false, t != nullptr ? &top : nullptr);
      if (s1) TexturedTriangle({atBase(a), atBase(c), atBase(b)}, true, t != nullptr ? &bottom : nullptr);
      if (s2) TexturedTriangle({atBase(d), atBase(b), atBase(c)}, true, t != nullptr ? &bottom : nullptr);
    }
  }
  DisplayGlEnd();
  if (frame != nullptr) DisplayGlPopModelView();
}
