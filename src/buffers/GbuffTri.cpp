// The height buffer's triangle module: grid routines, block triangulation,
// ASCII STL export and the texture record.
#include "buffers/GbuffTri.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "base/cvX.h"
#include "base/Ray.h"
#include "mesh/Tri.h"

namespace {

// Turns the height grid into triangles in several independent forms: facets written to an STL
// stream, a table of slots kept on the buffer, index and vertex arrays, and texture coordinates.
// Node (i, j) steps i along x and j along y, and its height sits at i * ny + j. The STL writer and
// the adaptive mesh share GbuffTriBlock, while the slot table has its own block builder, which can
// also redo part of the grid after heights change. Several entry points record their buffer as the
// one in hand, and GbuffTriRebuildAtNode and GbuffTriSlotsAtNode take their buffer from there.
// Slots and texture record are owned by the buffer and freed separately.
const char kSrc[] = "src/GbuffTri";

// Coordinate pairs of the texture record per node.
constexpr int64_t kTexPairsPerNode = 6;

// Neither the pointer nor the range is checked here; callers do that first. The index is formed in
// 64 bits so that large grids do not overflow.
double Height(const Gbuff_t* gb, GbuffNode_t n) {
  return static_cast<double>(gb->heights[static_cast<int64_t>(n.i) * gb->ny + n.j]);
}

// The bend of three nodes in a line, compared with the limit.
bool Flat(const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t m, GbuffNode_t b, double f) {
  // This is |2 hm - ha - hb|, twice the distance of the middle node from the chord: heights 0, 1,
  // 0 give 2. The comparison is strict, so a limit of 0 never passes, and a NaN height counts as
  // bent.
  const double hm = Height(gb, m);
  return std::fabs((hm - Height(gb, a)) - (Height(gb, b) - hm)) < f;
}

bool InGrid(const Gbuff_t* gb, GbuffNode_t n) { return n.i >= 0 && n.i < gb->nx && n.j >= 0 && n.j < gb->ny; }

// The C locale for the numbers of the export, made once.
locale_t CLocale() {
  // A failed newlocale leaves null here for good, and CLocaleScope then changes nothing.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The calling thread in the C locale for the life of the object.
class CLocaleScope {
 public:
  // A locale with a decimal comma would spoil the numbers in the file. uselocale affects the
  // calling thread only, and its return value is what the destructor puts back.
  CLocaleScope() : previous_(CLocale() != static_cast<locale_t>(nullptr) ? uselocale(CLocale()) : nullptr) {}
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// Writes one facet. A triangle with no corner above the base height, or one without a normal, is
// left out and still counts as success, so callers need not filter.
ErrorKind WriteFacet(FILE* out, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  const Vec3_t p[3] = {GbuffTriPoint(gb, a), GbuffTriPoint(gb, b), GbuffTriPoint(gb, c)};
  if (!(p[0].z > gb->baseHeight || p[1].z > gb->baseHeight || p[2].z > gb->baseHeight)) return ERR_OK;
  Vec3_t n{};
  if (TriNormal(&p[0], &p[1], &p[2], &n) != 1) return ERR_OK;
  bool ok = fprintf(out, "  FACET NORMAL %e %e %e\n", n.x, n.y, n.z) > 0 && fputs("    OUTER LOOP\n", out) >= 0;
  for (int k = 0; ok && k < 3; ++k) ok = fprintf(out, "      VERTEX   %e %e %e\n", p[k].x, p[k].y, p[k].z) > 0;
  ok = ok && fputs("    ENDLOOP\n", out) >= 0 && fputs("  ENDFACET\n", out) >= 0;
  // Output is buffered, so the stream's error flag is tested as well as the return values.
  return ok && ferror(out) == 0 ? ERR_OK : ERR_WRITE;
}

ErrorKind WriteStl(FILE* out, const Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (fputs("SOLID\n", out) < 0) return ERR_WRITE;
  const double f = gb->tolerance / kGbuffTriFlatDivisor;
  GbuffNode_t tris[8][3];
  // Each block is centred on (i, j) and spans one node either way, so centres advance by 2. For
  // rows 0 to 5 the centres are 1 and 3, covering rows 0 to 4; the strip from 4 to 5 is left for
  // the code below.
  for (int32_t i = r0 + 1; i < r1; i += 2) {
    for (int32_t j = c0 + 1; j < c1; j += 2) {
      const int32_t count = GbuffTriBlock(gb, i, j, f, tris);
      for (int32_t k = 0; k < count; ++k) {
        const ErrorKind e = WriteFacet(out, gb, tris[k][0], tris[k][1], tris[k][2]);
        if (e != ERR_OK) return ErrorFail(e, kSrc);
      }
    }
  }
  // The cells the blocks leave: the last row of cells when r1 - r0 is odd,
  // the last column when c1 - c0 is odd, the corner cell with the row.
  const bool oddRows = (r1 - r0) % 2 == 1, oddCols = (c1 - c0) % 2 == 1;
  if (oddRows) {
    for (int32_t j = c0; j < c1; ++j) {
      // Corners a, b, c and then c, d, a go counterclockwise seen from above, as the triangles of
      // GbuffTriBlock do, so the normals of strips and blocks agree.
      const GbuffNode_t a{r1 - 1, j}, b{r1, j}, c{r1, j + 1}, d{r1 - 1, j + 1};
      ErrorKind e = WriteFacet(out, gb, a, b, c);
      if (e == ERR_OK) e = WriteFacet(out, gb, c, d, a);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
  }
  if (oddCols) {
    // With both counts odd, the row strip has already written the corner cell; stopping one row
    // earlier avoids writing it twice.
    const int32_t last = oddRows ? r1 - 1 : r1;
    for (int32_t i = r0; i < last; ++i) {
      const GbuffNode_t a{i, c1 - 1}, b{i + 1, c1 - 1}, c{i + 1, c1}, d{i, c1};
      ErrorKind e = WriteFacet(out, gb, a, b, c);
      if (e == ERR_OK) e = WriteFacet(out, gb, c, d, a);
      if (e != ERR_OK) return ErrorFail(e, kSrc);
    }
  }
  return fputs("ENDSOLID\n", out) >= 0 && ferror(out) == 0 ? ERR_OK : ERR_WRITE;
}

}  // namespace

// Cuts the line p-q with the triangle's three edges in XY and keeps the smallest and largest
// parameter along the line, each with its point. When no edge is hit, tMin stays above tMax and
// the two points are left untouched, so test the parameters before using the points.
ErrorKind GbuffTriCrossSpan(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* p, const Vec3_t* q,
                            double* tMin, double* tMax, Vec3_t* atMin, Vec3_t* atMax) {
  if (a == nullptr || b == nullptr || c == nullptr || p == nullptr || q == nullptr || tMin == nullptr ||
      tMax == nullptr || atMin == nullptr || atMax == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *tMin = DBL_MAX;
  *tMax = -DBL_MAX;
  const Vec3_t* corners[3] = {a, b, c};
  ErrorKind last = ERR_OK;
  for (int k = 0; k < 3; ++k) {
    const Vec3_t* s = corners[k];
    const Vec3_t* e = corners[(k + 1) % 3];
    const double dx = e->x - s->x, dy = e->y - s->y;
    // An edge that is vertical or nearly so has no usable direction in XY; its neighbours supply
    // the crossing at that corner.
    if (dx * dx + dy * dy <= kGbuffShortEdge2) continue;
    Vec3_t x{}, x2{};
    double onEdge = 0, onLine = 0, t2 = 0, u2 = 0;
    int32_t state = CVX_NONE;
    last = CvXLineLine(s, e, p, q, &x, &onEdge, &onLine, &x2, &t2, &u2, &state);
    // Crossings beyond the ends of a segment are let through here; the next test limits them along
    // the triangle's edge only, since the line itself may be cut anywhere.
    if (last != ERR_OK || (state != CVX_MEET && state != CVX_OUTSIDE)) continue;
    // The small margin keeps a crossing right at a corner from being lost by both edges that meet
    // there.
    if (onEdge < -kGbuffEdgeParamTol || onEdge > 1 + kGbuffEdgeParamTol) continue;
    // The height is interpolated along the triangle's edge: half way from z = 2 to z = 6 gives 4.
    const Vec3_t point{x.x, x.y, s->z + (e->z - s->z) * onEdge};
    if (onLine < *tMin) {
      *tMin = onLine;
      *atMin = point;
    }
    if (onLine > *tMax) {
      *tMax = onLine;
      *atMax = point;
    }
  }
  return last == ERR_OK ? ERR_OK : ErrorFail(last, kSrc);
}

// Gives the node indices between a and b on one axis: the lower end is rounded up and the upper
// end down. With origin 0 and step 1, the values 1.2 and 4.7 give 2 to 4. The two points may come
// in either order.
ErrorKind GbuffCellRange(int32_t axis, const Gbuff_t* gb, const double a[2], const double b[2], int32_t* first,
                         int32_t* last) {
  if (gb == nullptr || a == nullptr || b == nullptr || first == nullptr || last == nullptr || axis < 0 || axis > 1 ||
      !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double origin = axis == 0 ? gb->x0 : gb->y0;
  const int32_t count = axis == 0 ? gb->nx : gb->ny;
  const double lo = std::fmin(a[axis], b[axis]), hi = std::fmax(a[axis], b[axis]);
  const double f = GbuffCeilIndex((lo - origin) / gb->step);
  // The tolerance lets an upper end that rounding put just below a node still count that node.
  const double l = std::trunc((hi - origin) / gb->step + kGbuffIndexTol);
  // Clamped while still doubles; a range wholly outside gives first > last.
  *first = f > static_cast<double>(count) ? count : (f > 0 ? static_cast<int32_t>(f) : 0);
  *last = l < 0 ? -1 : GbuffClampIndex(l, count);
  return ERR_OK;
}

// ---- Adaptive block triangulation ----------------------------------------------

int32_t GbuffTriBlock(const Gbuff_t* gb, int32_t i, int32_t j, double f, GbuffNode_t out[8][3]) {
  const GbuffNode_t tl{i - 1, j - 1}, tc{i - 1, j}, tr{i - 1, j + 1};
  const GbuffNode_t ml{i, j - 1}, mc{i, j}, mr{i, j + 1};
  const GbuffNode_t bl{i + 1, j - 1}, bc{i + 1, j}, br{i + 1, j + 1};
  int32_t n = 0;
  auto put = [&](GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
    out[n][0] = a, out[n][1] = b, out[n][2] = c;
    ++n;
  };
  // These are the two sides along x, at j + 1 and j - 1. The two sides along y are tested only if
  // both of these are flat.
  const bool colR = Flat(gb, tr, mr, br, f), colL = Flat(gb, bl, ml, tl, f);
  if (colR && colL && Flat(gb, br, bc, bl, f) && Flat(gb, tl, tc, tr, f)) {
    // With all four sides flat, two triangles are enough if the centre also lies on one of the
    // diagonals. The cut follows that diagonal, so the surface still passes the centre within the
    // limit.
    if (Flat(gb, tr, mc, bl, f)) {
      put(tr, bl, br), put(tr, tl, bl);
      return n;
    }
    if (Flat(gb, tl, mc, br, f)) {
      put(tl, br, tr), put(tl, bl, br);
      return n;
    }
  } else if (Flat(gb, tc, mc, bc, f)) {
    // The centre line along x is flat, so each half is settled by its own outer side: 2 triangles
    // if that is flat, otherwise 4. A flat right side and a bent left one give 2 + 4 = 6. Nodes tc
    // and bc stay corners in every case, which keeps bends in the sides along y.
    if (colR) {
      put(tr, bc, br), put(tr, tc, bc);
    } else {
      put(tr, mc, mr), put(tr, tc, mc), put(mr, bc, br), put(mr, mc, bc);
    }
    if (colL) {
      put(tc, bl, bc), put(tc, tl, bl);
    } else {
      put(tc, ml, mc), put(tc, tl, ml), put(mc, bl, bc), put(mc, ml, bl);
    }
    return n;
  }
  // Full split into eight. It is also reached when the four sides are flat but the centre stands
  // off both diagonals, as on a peak.
  put(tr, mc, mr), put(tr, tc, mc), put(mr, bc, br), put(mr, mc, bc);
  put(tc, ml, mc), put(tc, tl, ml), put(mc, bl, bc), put(mc, ml, bl);
  return n;
}

// Both ends are inclusive, and an empty extent such as r0 == r1 is accepted; it simply holds no
// cells.
int32_t GbuffTriRegionValid(const Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (gb == nullptr || gb->heights == nullptr) return 0;
  return r0 >= 0 && r0 <= r1 && r1 < gb->nx && c0 >= 0 && c0 <= c1 && c1 < gb->ny ? 1 : 0;
}

// ---- ASCII STL export -----------------------------------------------------------

ErrorKind GbuffTriWriteStlAscii(FILE* out, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (out == nullptr || !GbuffTriRegionValid(gb, r0, r1, c0, c1)) return ErrorFail(ERR_BAD_ARG, kSrc);
  GbuffSetInHand(gb);
  // Must live until WriteStl returns, since every number of the file is formatted in there.
  const CLocaleScope c;
  const ErrorKind e = WriteStl(out, gb, r0, r1, c0, c1);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind GbuffTriStlFacet(FILE* out, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  if (out == nullptr || gb == nullptr || gb->heights == nullptr || !InGrid(gb, a) || !InGrid(gb, b) ||
      !InGrid(gb, c)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const CLocaleScope scope;
  const ErrorKind e = WriteFacet(out, gb, a, b, c);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

// ---- Texture record ----------------------------------------------------------------

ErrorKind GbuffTriAllocTexture(Gbuff_t* gb) {
  if (gb == nullptr) return ERR_OK;
  GbuffTriFree(gb);
  const int64_t nodes = static_cast<int64_t>(gb->nx > 0 ? gb->nx : 0) * (gb->ny > 0 ? gb->ny : 0);
  // Two triangles of three corners per node, each with a u and a v: a grid of 100 by 100 needs
  // 120000 floats per array. With no nodes the arrays stay null and the capacity is 0.
  const size_t floats = static_cast<size_t>(nodes) * kTexPairsPerNode * 2;
  auto* t = static_cast<GbuffTriTexture_t*>(calloc(1, sizeof(GbuffTriTexture_t)));
  if (t != nullptr && floats > 0) {
    t->topCoords = static_cast<float*>(calloc(floats, sizeof(float)));
    t->floorCoords = static_cast<float*>(calloc(floats, sizeof(float)));
  }
  if (t == nullptr || (floats > 0 && (t->topCoords == nullptr || t->floorCoords == nullptr))) {
    if (t != nullptr) {
      free(t->topCoords);
      free(t->floorCoords);
      free(t);
    }
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  t->capacity = nodes;
  gb->triangulation = t;
  return ERR_OK;
}

ErrorKind GbuffTriFree(Gbuff_t* gb) {
  if (gb == nullptr) return ERR_OK;
  // Done before the record is looked at, so the buffer is dropped from hand even when it has no
  // texture.
  if (GbuffInHand() == gb) GbuffSetInHand(nullptr);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  if (t == nullptr) return ERR_OK;
  free(t->topCoords);
  free(t->floorCoords);
  free(t);
  gb->triangulation = nullptr;
  return ERR_OK;
}

int32_t GbuffTriNodesValid(const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  if (gb == nullptr || gb->heights == nullptr || !InGrid(gb, a) || !InGrid(gb, b) || !InGrid(gb, c)) return 0;
  for (GbuffNode_t n : {a, b, c}) {
    // The node must stand at least the tolerance above the floor value. This is stricter than
    // Valid below, which accepts a height equal to the floor.
    if (!(gb->floorValue <= Height(gb, n) - kGbuffTriValidTol)) return 0;  // NaN is no height
  }
  return 1;
}

// ---- Block slot triangulation -------------------------------------------------------

namespace {

// A NaN height fails this comparison and counts as not valid.
bool Valid(const Gbuff_t* gb, GbuffNode_t n) { return Height(gb, n) >= gb->floorValue; }

GbuffTriSlot_t Slot(GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) { return GbuffTriSlot_t{{a.i, a.j, b.i, b.j, c.i, c.j}}; }

// Readers recognise an empty slot by -1 in its first entry, so a filled slot must never start with
// a negative row.
constexpr GbuffTriSlot_t kEmptySlot{{-1, -1, -1, -1, -1, -1}};

// A block spans 2 * triBlock cells and only whole blocks count. Ten rows with triBlock 1 give 9 /
// 2 = 4 blocks on rows 0 to 8. triBlock must be at least 1 or this divides by zero.
int64_t BlockRows(const Gbuff_t* gb) { return gb->nx > 0 ? (gb->nx - 1) / (2 * static_cast<int64_t>(gb->triBlock)) : 0; }
int64_t BlockCols(const Gbuff_t* gb) { return gb->ny > 0 ? (gb->ny - 1) / (2 * static_cast<int64_t>(gb->triBlock)) : 0; }

// The slot table and records for triCount slots, made when missing or too
// small.
ErrorKind EnsureSlots(Gbuff_t* gb) {
  // Existing slots are kept with their contents when they suffice. Growing throws the old
  // triangles away, and each slot starts empty.
  if (gb->triCount <= gb->triSlotCapacity && gb->spare1 != nullptr && gb->spare2 != nullptr) return ERR_OK;
  const size_t count = static_cast<size_t>(gb->triCount > 0 ? gb->triCount : 1);
  auto* table = static_cast<GbuffTriSlot_t**>(malloc(count * sizeof(GbuffTriSlot_t*)));
  auto* slots = static_cast<GbuffTriSlot_t*>(malloc(count * sizeof(GbuffTriSlot_t)));
  // The old arrays are freed only after both new ones exist, so running out of memory leaves the
  // buffer's slots as they were.
  if (table == nullptr || slots == nullptr) {
    free(table);
    free(slots);
    return ERR_NO_MEMORY;
  }
  for (size_t k = 0; k < count; ++k) {
    slots[k] = kEmptySlot;
    table[k] = &slots[k];
  }
  free(gb->spare1);
  free(gb->spare2);
  // spare1 holds the table of pointers and spare2 the records they point to; they must be replaced
  // and freed together.
  gb->spare1 = table;
  gb->spare2 = slots;
  gb->triSlotCapacity = static_cast<int32_t>(count);
  return ERR_OK;
}

// Builds block (R, C), which lies inside the grid and the slots.
void BuildBlock(Gbuff_t* gb, int64_t R, int64_t C) {
  const int32_t s = gb->triBlock;
  const int32_t r0 = static_cast<int32_t>(R * 2 * s), r1 = r0 + s, r2 = r0 + 2 * s;
  const int32_t c0 = static_cast<int32_t>(C * 2 * s), c1 = c0 + s, c2 = c0 + 2 * s;
  GbuffTriSlot_t* const* table = static_cast<GbuffTriSlot_t**>(gb->spare1);
  GbuffTriSlot_t* slot[kGbuffSlotsPerBlock];
  // Blocks are numbered row by row with 8 slots each. With 4 blocks per row, block (1, 2) is
  // number 6 and owns slots 48 to 55.
  const int64_t base = kGbuffSlotsPerBlock * (R * BlockCols(gb) + C);
  // Emptied first, so that a rebuild yielding fewer triangles leaves no stale ones behind.
  for (int k = 0; k < kGbuffSlotsPerBlock; ++k) {
    slot[k] = table[base + k];
    *slot[k] = kEmptySlot;
  }
  const GbuffNode_t o{r1, c1};
  // Nearly every triangle below leans on the centre node, so a block with its centre under the
  // floor stays empty.
  if (!Valid(gb, o)) return;
  const double e = gb->tolerance / kGbuffTriFlatDivisor;
  // The sides run round the block, each starting where the one before ends. That gives a side's
  // triangles with the centre the same turning sense on all four.
  const GbuffNode_t side[4][3] = {{{r2, c0}, {r2, c1}, {r2, c2}},
                                  {{r2, c2}, {r1, c2}, {r0, c2}},
                                  {{r0, c2}, {r0, c1}, {r0, c0}},
                                  {{r0, c0}, {r1, c0}, {r2, c0}}};
  bool flat[4], allFlat = true, allValid = true;
  for (int k = 0; k < 4; ++k) {
    flat[k] = Flat(gb, side[k][0], side[k][1], side[k][2], e);
    allFlat = allFlat && flat[k];
    for (const GbuffNode_t& n : side[k]) allValid = allValid && Valid(gb, n);
  }
  // Whole sides are used when none is bent, or at modes up to 1 whenever all border nodes are
  // valid, however bent they are.
  if (allFlat || (gb->triMode <= 1 && allValid)) {
    const GbuffNode_t tl{r0, c0}, tr{r0, c2}, bl{r2, c0}, br{r2, c2};
    if (Flat(gb, bl, o, tr, e)) {
      *slot[0] = Slot(tr, bl, br), *slot[1] = Slot(bl, tr, tl);
    } else if (Flat(gb, tl, o, br, e)) {
      *slot[0] = Slot(tl, br, tr), *slot[1] = Slot(br, tl, bl);
    } else {
      // Neither diagonal is flat: four triangles join each whole side to the centre and fill slots
      // 0 to 3.
      const int order[4] = {1, 0, 3, 2};
      for (int k = 0; k < 4; ++k) *slot[k] = Slot(side[order[k]][0], side[order[k]][2], o);
    }
    return;
  }
  // Side k owns slots 2k and 2k + 1, the first half in the even one. A bent side is split at its
  // middle only from mode 3 on. If one end is not valid, the half with the valid end remains;
  // without a valid middle node the side gets nothing.
  for (int k = 0; k < 4; ++k) {
    const GbuffNode_t a = side[k][0], m = side[k][1], b = side[k][2];
    const bool va = Valid(gb, a), vm = Valid(gb, m), vb = Valid(gb, b);
    if (va && vm && vb) {
      if (gb->triMode >= 3 && !flat[k]) {
        *slot[2 * k] = Slot(o, a, m), *slot[2 * k + 1] = Slot(b, o, m);
      } else {
        *slot[2 * k] = Slot(a, b, o);
      }
    } else if (va && vm) {
      *slot[2 * k] = Slot(o, a, m);
    } else if (vm && vb) {
      *slot[2 * k + 1] = Slot(b, o, m);
    }
  }
}

// Builds the blocks R0..R1, C0..C1 clamped to the grid's blocks.
ErrorKind BuildBlocks(Gbuff_t* gb, int64_t R0, int64_t R1, int64_t C0, int64_t C1) {
  const int64_t rows = BlockRows(gb), cols = BlockCols(gb);
  if (8 * rows * cols > gb->triCount) return ERR_BAD_ARG;  // parameters of another grid
  const ErrorKind e = EnsureSlots(gb);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  // The range is clipped to the existing blocks, and a reversed range builds nothing.
  for (int64_t R = std::max<int64_t>(R0, 0); R <= R1 && R < rows; ++R) {
    for (int64_t C = std::max<int64_t>(C0, 0); C <= C1 && C < cols; ++C) BuildBlock(gb, R, C);
  }
  return ERR_OK;
}

bool SlotReady(const Gbuff_t* gb) { return gb != nullptr && gb->heights != nullptr && gb->triBlock >= 1; }

// The block range covering rows r0..r1 and columns c0..c1 (validated), rounded
// out: R1 the block ending at or after r1 inside the grid, else the last one.
ErrorKind RebuildChecked(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (!SlotReady(gb) || r1 < r0 || c1 < c0 || r0 < 0 || r1 >= gb->nx || c0 < 0 || c1 >= gb->ny) return ERR_BAD_ARG;
  // A single node encloses no cell, so there is nothing to redo.
  if (r0 == r1 && c0 == c1) return ERR_OK;
  const int64_t b = 2 * static_cast<int64_t>(gb->triBlock);
  // Rounded up to whole blocks: with b = 2, rows 3 to 5 give blocks 1 to 2, that is rows 2 to 6.
  const int64_t R1 = std::min((r1 + b - 1) / b - 1, BlockRows(gb) - 1);
  const int64_t C1 = std::min((c1 + b - 1) / b - 1, BlockCols(gb) - 1);
  // The max keeps the block of the first row when the end rounds to one before it. For the single
  // row 4 with b = 2 the end is block 1, but r0 / b is 2.
  return BuildBlocks(gb, r0 / b, std::max(R1, r0 / b), c0 / b, std::max(C1, c0 / b));
}

}  // namespace

// Sets block size 1 and mode 3 whatever was set before, counts the slots and builds every block.
// The count is worked out in 64 bits and refused if it does not fit the buffer's 32-bit field.
ErrorKind GbuffTriBuildSlots(Gbuff_t* gb) {
  if (gb == nullptr || gb->heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  gb->triBlock = 1;
  gb->triMode = 3;
  const int64_t count = kGbuffSlotsPerBlock * BlockRows(gb) * BlockCols(gb);
  if (count > INT32_MAX) return ErrorFail(ERR_BAD_ARG, kSrc);
  gb->triCount = static_cast<int32_t>(count);
  GbuffSetInHand(gb);
  const ErrorKind e = BuildBlocks(gb, 0, BlockRows(gb) - 1, 0, BlockCols(gb) - 1);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind GbuffTriBuildSlotsRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (!SlotReady(gb)) return ErrorFail(ERR_BAD_ARG, kSrc);
  GbuffSetInHand(gb);
  const int64_t b = 2 * static_cast<int64_t>(gb->triBlock);
  // Tested before dividing, because integer division would turn a slightly negative start into
  // block 0.
  if (r0 < 0 || c0 < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Here the end is rounded down to whole blocks, unlike in GbuffTriRebuildRegion: with b = 2, an
  // end row of 5 stops at block 1, whose last row is 4. Ends beyond the grid are clipped in
  // BuildBlocks.
  const ErrorKind e = BuildBlocks(gb, r0 / b, r1 / b - 1, c0 / b, c1 / b - 1);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind GbuffTriRebuildRegion(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  const ErrorKind e = RebuildChecked(gb, r0, r1, c0, c1);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

// Rebuilds the s by s square starting at the node, in the buffer in hand, so one must have been
// set. Nodes under the floor or off the s raster are passed over as success, but a square reaching
// past the grid is an error.
ErrorKind GbuffTriRebuildAtNode(int32_t row, int32_t col, int32_t s) {
  Gbuff_t* gb = GbuffInHand();
  if (!SlotReady(gb) || s < 1 || !InGrid(gb, GbuffNode_t{row, col})) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(Height(gb, GbuffNode_t{row, col}) >= gb->floorValue) || row % s != 0 || col % s != 0) return ERR_OK;
  const ErrorKind e = RebuildChecked(gb, row, row + s, col, col + s);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind GbuffTriFreeSlots(Gbuff_t* gb) {
  if (gb == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  free(gb->spare2);
  free(gb->spare1);
  gb->spare1 = gb->spare2 = nullptr;
  gb->triSlotCapacity = 0;
  // The parameters return to block size 1 and mode 3 with a count of 0. On a grid with at least
  // one whole block, the region builders then fail until a new count is set, for instance by
  // GbuffTriBuildSlots.
  gb->triBlock = 1;
  gb->triMode = 3;
  gb->triCount = 0;
  return ERR_OK;
}

// Returns 1 and the three corner points for a filled slot, otherwise 0. On a 0 result points may
// already be partly written, because the corners are checked one at a time.
int32_t GbuffTriGetSlot(const Gbuff_t* gb, int32_t index, double points[9], int32_t* allMarked) {
  // The count can be larger than the table until the slots are built, so the index is held against
  // both.
  if (gb == nullptr || gb->spare1 == nullptr || gb->heights == nullptr || index < 0 || index >= gb->triCount ||
      index >= gb->triSlotCapacity || points == nullptr) {
    return 0;
  }
  const GbuffTriSlot_t* slot = static_cast<GbuffTriSlot_t* const*>(gb->spare1)[index];
  if (slot == nullptr || slot->v[0] == -1) return 0;
  int32_t marked = 1;
  for (int k = 0; k < 3; ++k) {
    const GbuffNode_t n{slot->v[2 * k], slot->v[2 * k + 1]};
    if (!InGrid(gb, n)) return 0;
    const Vec3_t p = GbuffTriPoint(gb, n);
    points[3 * k] = p.x, points[3 * k + 1] = p.y, points[3 * k + 2] = p.z;
    const int32_t flags = gb->cellFlags != nullptr ? gb->cellFlags[static_cast<int64_t>(n.i) * gb->ny + n.j] : 0;
    // One corner whose visit bits differ from kGbuffMarkFirst is enough to clear the result.
    if ((flags & GBUFF_CELL_VISITS) != kGbuffMarkFirst) marked = 0;
  }
  if (allMarked != nullptr) *allMarked = marked;
  return 1;
}

void GbuffTriSlotsAtNode(int32_t row, int32_t col, int32_t n, int32_t b, GbuffTriSlot_t* const* table,
                         int32_t out[48]) {
  const Gbuff_t* gb = GbuffInHand();
  if (gb == nullptr || gb->heights == nullptr || table == nullptr || out == nullptr || b <= 0 || row < 0 ||
      col < 0 || !InGrid(gb, GbuffNode_t{row, col})) {
    return;
  }
  if (!(Height(gb, GbuffNode_t{row, col}) >= gb->floorValue)) return;
  const int64_t R = row / b, C = col / b, perRow = n / b;
  const int64_t k = kGbuffSlotsPerBlock * (C + R * perRow), k2 = kGbuffSlotsPerBlock * (C + (R + 1) * perRow);
  int64_t take[8];
  int count = 0;
  if (row % b == 0 && col % b == 0) {
    for (int p = 0; p < 8; ++p) take[count++] = k + p;
  } else if (row % b == 0) {
    for (int64_t v : {k, k + 1, k + 12, k + 13}) take[count++] = v;
  } else if (col % b == 0) {
    for (int64_t v : {k + 2, k + 3, k2 + 6, k2 + 7}) take[count++] = v;
  } else {
    for (int64_t v : {k + 1, k + 2, k + 11, k + 12, k2 + 13, k2 + 14, k2 + 7, k2}) take[count++] = v;
  }
  // The table is read only below both the count and the capacity, which are those of the buffer in
  // hand.
  const int64_t limit = std::min(gb->triCount, gb->triSlotCapacity);
  for (int p = 0; p < count; ++p) {
    if (take[p] < 0 || take[p] >= limit) continue;
    const GbuffTriSlot_t* src = table[take[p]];
    // A skipped slot leaves its six numbers in out as they were; the caller must fill out
    // beforehand to tell the gaps apart.
    if (src == nullptr || src->v[0] == -1) continue;
    for (int q = 0; q < 6; ++q) out[6 * p + q] = src->v[q];
  }
}

void GbuffTriSlotCopy(GbuffTriSlot_t* dst, const GbuffTriSlot_t* src) {
  if (dst != nullptr && src != nullptr) *dst = *src;
}

// Keeps the slot's first corner and replaces the other two.
void GbuffTriSlotFromFirst(const GbuffTriSlot_t* slot, GbuffNode_t a, GbuffNode_t b, GbuffTriSlot_t* out) {
  if (slot == nullptr || out == nullptr) return;
  *out = GbuffTriSlot_t{{slot->v[0], slot->v[1], a.i, a.j, b.i, b.j}};
}

// Builds the neighbour across the edge between corners 0 and 1. The edge is run in the opposite
// direction, so both triangles turn the same way.
void GbuffTriSlotMirror(const GbuffTriSlot_t* slot, GbuffNode_t c, GbuffTriSlot_t* out) {
  if (slot == nullptr || out == nullptr) return;
  *out = GbuffTriSlot_t{{slot->v[2], slot->v[3], slot->v[0], slot->v[1], c.i, c.j}};
}

void GbuffTriSlotSplit(GbuffTriSlot_t* slot, GbuffNode_t p, GbuffTriSlot_t* out) {
  if (slot == nullptr || out == nullptr) return;
  // Both results are formed from this copy. For corners 0, 1, 2 they are (1, 2, p) and (2, 0, p),
  // which together cover the old triangle when p lies on the edge from 0 to 1.
  const GbuffTriSlot_t s = *slot;
  *out = GbuffTriSlot_t{{s.v[2], s.v[3], s.v[4], s.v[5], p.i, p.j}};
  *slot = GbuffTriSlot_t{{s.v[4], s.v[5], s.v[0], s.v[1], p.i, p.j}};
}

// ---- Texture coordinates and mesh arrays -------------------------------------------

namespace {

// Growth of the mesh arrays.
constexpr int kMeshGrowth = 10;
// The adaptive mesh's flatness limit is the tolerance over this.
constexpr double kMeshFlatDivisor = 1000;

// The face last found by GbuffTriBoxTexCoord, 0 for none. It is shared by all callers, so the
// corners of one triangle must be handled without another triangle in between.
int32_t gLastFace = 0;

// (u, v) of a point by the face table; (0, 0) for no face.
void FaceCoord(int32_t face, const Vec3_t& p, double x1, double y1, double zMax, double f, double* u, double* v) {
  // Distances from the box's upper corner, all divided by the same f so that the proportions hold
  // on every face. With x1 = 10, f = 20 and x = 5, du is 0.25, and a face using 1 - du gets 0.75.
  // f must not be zero.
  const double du = (x1 - p.x) / f, dv = (y1 - p.y) / f, dz = 1 - (zMax - p.z) / f;
  switch (face) {
    case 1: *u = dv, *v = dz; break;
    case 2: *u = 1 - dv, *v = dz; break;
    case 3: *u = 1 - du, *v = dz; break;
    case 4: *u = du, *v = dz; break;
    case 5: *u = 1 - du, *v = 1 - dv; break;
    case 6: *u = du, *v = 1 - dv; break;
    default: *u = 0, *v = 0; break;
  }
}

struct TexBox {
  Vec3_t centre;
  double half, f, x1, y1, zMax;
};

// Appends the coordinates of one triangle (normal reversed for a floor).
void AppendTriangle(const TexBox& box, const Vec3_t (&p)[3], bool floor, float* coords, int64_t* count,
                    int64_t limit) {
  Vec3_t n{0, 0, 0};
  TriNormal(&p[0], &p[1], &p[2], &n);
  // Floor triangles arrive with their corners in reverse order; negating the normal sends their
  // ray to the same side as that of the top triangle.
  if (floor) n = Vec3_t{-n.x, -n.y, -n.z};
  double t = 0;
  Vec3_t hit{};
  int32_t face = 0;
  // One ray from the first corner along the normal chooses the face for the whole triangle, so its
  // three corners are mapped by the same formula and no seam runs through it.
  RayHitBoxFaces(&p[0], &n, nullptr, &box.centre, box.half, &t, &hit, &face);
  for (const Vec3_t& v : p) {
    if (*count >= limit) return;
    double u = 0, w = 0;
    FaceCoord(face, v, box.x1, box.y1, box.zMax, box.f, &u, &w);
    coords[2 * *count] = static_cast<float>(u);
    coords[2 * *count + 1] = static_cast<float>(w);
    ++*count;
  }
}

bool AnyAbove(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, double h) { return a.z > h || b.z > h || c.z > h; }

void FreeBoth(Array_t** a, Array_t** b) {
  ArrayFree(*a);
  ArrayFree(*b);
  *a = *b = nullptr;
}

ErrorKind MeshVertices(const Gbuff_t* gb, int64_t indexCapacity, Array_t** vertices, Array_t** indices) {
  const int64_t nodes = static_cast<int64_t>(gb->nx) * gb->ny;
  // Indices are 32-bit, so a grid with more nodes or index entries than that is refused. On a
  // later failure the arrays may already exist, and the caller frees them.
  if (nodes <= 0 || nodes > INT32_MAX || indexCapacity > INT32_MAX) return ERR_BAD_ARG;
  ErrorKind e = ArrayCreate(sizeof(Vec3_t), static_cast<int>(nodes), kMeshGrowth, vertices);
  if (e == ERR_OK) e = ArrayCreate(sizeof(int32_t), static_cast<int>(std::max<int64_t>(indexCapacity, 1)), kMeshGrowth, indices);
  // Vertices are added in the order of the heights, so vertex k belongs to heights[k]. AddIndex
  // and GbuffTriMeshUpdateHeights rely on this.
  for (int32_t i = 0; e == ERR_OK && i < gb->nx; ++i) {
    for (int32_t j = 0; e == ERR_OK && j < gb->ny; ++j) {
      const Vec3_t p = GbuffTriPoint(gb, GbuffNode_t{i, j});
      e = ArrayAdd(&p, *vertices);
    }
  }
  return e;
}

ErrorKind AddIndex(const Gbuff_t* gb, GbuffNode_t n, Array_t* indices) {
  const int32_t k = n.i * gb->ny + n.j;
  return ArrayAdd(&k, indices);
}

}  // namespace

ErrorKind GbuffTriTexCoords(Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (!GbuffTriRegionValid(gb, r0, r1, c0, c1)) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  if (t == nullptr || t->capacity < static_cast<int64_t>(gb->nx) * gb->ny) {
    const ErrorKind e = GbuffTriAllocTexture(gb);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  }
  // Counting starts again at 0, so a kept record is overwritten from its beginning.
  t->topCount = t->floorCount = 0;
  // The heights of every node the cells draw, the last row and column
  // included, so that all coordinates fall inside the mapping box.
  double zMin = HUGE_VAL, zMax = -HUGE_VAL;
  for (int32_t i = r0; i <= r1; ++i) {
    for (int32_t j = c0; j <= c1; ++j) {
      const double h = Height(gb, GbuffNode_t{i, j});
      // In this argument order a NaN height loses the comparison and leaves the limits unchanged.
      zMin = std::min(zMin, h);
      zMax = std::max(zMax, h);
    }
  }
  if (!(zMin <= zMax)) zMin = zMax = gb->baseHeight;  // NaN heights only
  t->zMin = zMin;
  t->zMax = zMax;
  const Vec3_t lo{gb->x0 + r0 * gb->dx, gb->y0 + c0 * gb->dy, zMin};
  const Vec3_t hi{gb->x0 + r1 * gb->dx, gb->y0 + c1 * gb->dy, zMax};
  const double ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
  const double d = std::sqrt(ex * ex + ey * ey + ez * ez);
  // The longest side of the region serves as the scale in all three directions.
  double f = std::max(ex, std::max(ey, ez));
  if (!(f > 0)) f = 1;  // a region of no extent: coordinates stay finite
  const TexBox box{{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2}, d / 2, f, hi.x, hi.y, zMax};
  const int64_t limit = t->capacity * kTexPairsPerNode;
  const double base = gb->baseHeight;
  for (int32_t i = r0; i < r1; ++i) {
    for (int32_t j = c0; j < c1; ++j) {
      const Vec3_t a = GbuffTriPoint(gb, {i, j}), b = GbuffTriPoint(gb, {i + 1, j});
      const Vec3_t c = GbuffTriPoint(gb, {i, j + 1}), dd = GbuffTriPoint(gb, {i + 1, j + 1});
      // A cell's triangle is drawn only if some corner rises above the base, the same rule as for
      // STL facets.
      const bool s1 = AnyAbove(a, b, c, base), s2 = AnyAbove(dd, c, b, base);
      if (s1) AppendTriangle(box, {a, b, c}, false, t->topCoords, &t->topCount, limit);
      if (s2) AppendTriangle(box, {dd, c, b}, false, t->topCoords, &t->topCount, limit);
      auto atBase = [base](Vec3_t p) { return Vec3_t{p.x, p.y, base}; };
      // Each drawn top triangle gets a twin at base height with its corners reversed. Both are
      // appended under the same condition and limit, so the two counts stay equal.
      if (s1) AppendTriangle(box, {atBase(a), atBase(c), atBase(b)}, true, t->floorCoords, &t->floorCount, limit);
      if (s2) AppendTriangle(box, {atBase(dd), atBase(b), atBase(c)}, true, t->floorCoords, &t->floorCount, limit);
    }
  }
  return ERR_OK;
}

int32_t GbuffTriBoxTexCoord(const Vec3_t* vertex, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre,
                            double half, double f, double* u, double* v, int32_t findFace) {
  if (vertex == nullptr || box == nullptr || u == nullptr || v == nullptr) return 0;
  // Call with findFace set for a triangle's first corner and with 0 for the others, which then
  // reuse the remembered face. Without a remembered face the result is 0.
  if (findFace != 0) {
    if (dir == nullptr || centre == nullptr) return 0;
    double t = 0;
    Vec3_t hit{};
    RayHitBoxFaces(vertex, dir, box, centre, half, &t, &hit, &gLastFace);
  }
  if (gLastFace == 0) return 0;
  FaceCoord(gLastFace, *vertex, box->max[0], box->max[1], box->max[2], f, u, v);
  return 1;
}

int32_t GbuffTriSphereTexCoord(const Vec3_t* origin, const Vec3_t* dir, const Box_t* box, const Vec3_t* centre,
                               double radius, double* u, double* v) {
  if (origin == nullptr || dir == nullptr || box == nullptr || centre == nullptr || u == nullptr || v == nullptr) {
    return 0;
  }
  double t1 = 0, t2 = 0;
  Vec3_t x1{}, x2{};
  if (!RaySphereHit(origin, dir, centre, radius, &t1, &t2, &x1, &x2)) return 1;
  if (t1 < 0 && t2 < 0) return 0;
  // Takes the nearest hit that is not behind the origin: parameters -1 and 3 select the second, 2
  // and 5 the first.
  const Vec3_t hit = t1 >= 0 && (t2 < 0 || t1 <= t2) ? x1 : x2;
  const Vec3_t w{hit.x - centre->x, hit.y - centre->y, hit.z - centre->z};
  double a = std::atan2(w.y, w.x);
  // atan2 gives negative angles for half of the circle; shifting them puts u between 0 and scale
  // without a sign change.
  if (a < 0) a += kTwoPi;
  // v runs from 0 at the top of the sphere to scale at the bottom. The clamp there keeps rounding
  // just past 1 from making acos return NaN.
  const double scale = std::max(box->max[0] - box->min[0], std::max(box->max[1] - box->min[1], box->max[2] - box->min[2]));
  *u = a / kTwoPi * scale;
  *v = std::acos(std::clamp(w.z / radius, -1.0, 1.0)) / kPi * scale;
  return 1;
}

// The sphere passes through the box's corners: a box of 3 by 4 by 12 has a diagonal of 13 and a
// radius of 6.5. Either output pointer may be null.
double GbuffTriBoxSphere(const Box_t* box, Vec3_t* centre, double* radius) {
  if (box == nullptr) return 0;
  const Vec3_t c{(box->min[0] + box->max[0]) / 2, (box->min[1] + box->max[1]) / 2, (box->min[2] + box->max[2]) / 2};
  const double ex = box->max[0] - box->min[0], ey = box->max[1] - box->min[1], ez = box->max[2] - box->min[2];
  const double r = std::sqrt(ex * ex + ey * ey + ez * ez) / 2;
  if (centre != nullptr) *centre = c;
  if (radius != nullptr) *radius = r;
  return r;
}

void GbuffTriTexResetForTests() { gLastFace = 0; }

ErrorKind GbuffTriMesh(Gbuff_t* gb, Array_t** vertices, Array_t** indices) {
  if (gb == nullptr || gb->heights == nullptr || vertices == nullptr || indices == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  GbuffSetInHand(gb);
  Array_t *v = nullptr, *x = nullptr;
  // Six indices per node is slightly more than the cells need, so the index array does not have to
  // grow. Both arrays reach the caller only after everything has succeeded.
  ErrorKind e = MeshVertices(gb, static_cast<int64_t>(gb->nx) * gb->ny * 6, &v, &x);
  for (int32_t i = 0; e == ERR_OK && i + 1 < gb->nx; ++i) {
    for (int32_t j = 0; e == ERR_OK && j + 1 < gb->ny; ++j) {
      for (GbuffNode_t n : {GbuffNode_t{i, j}, GbuffNode_t{i, j + 1}, GbuffNode_t{i + 1, j}, GbuffNode_t{i + 1, j},
                            GbuffNode_t{i, j + 1}, GbuffNode_t{i + 1, j + 1}}) {
        if (e == ERR_OK) e = AddIndex(gb, n, x);
      }
    }
  }
  if (e != ERR_OK) {
    FreeBoth(&v, &x);
    return ErrorFail(e, kSrc);
  }
  *vertices = v;
  *indices = x;
  return ERR_OK;
}

// The vertex array still holds every node, including those that no triangle uses, so only the
// indices get shorter on flat ground. The caller's pointers are cleared first and stay null on
// failure.
ErrorKind GbuffTriMeshAdaptive(Gbuff_t* gb, Array_t** vertices, Array_t** indices) {
  if (vertices != nullptr) *vertices = nullptr;
  if (indices != nullptr) *indices = nullptr;
  if (gb == nullptr || gb->heights == nullptr || vertices == nullptr || indices == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  GbuffSetInHand(gb);
  Array_t *v = nullptr, *x = nullptr;
  ErrorKind e = MeshVertices(gb, static_cast<int64_t>(gb->nx) * gb->ny * 6, &v, &x);
  const double f = gb->tolerance / kMeshFlatDivisor;
  GbuffNode_t tris[8][3];
  // Centres are the odd nodes whose whole block fits the grid: six rows give centres 1 and 3.
  for (int32_t i = 1; e == ERR_OK && i < gb->nx - 1; i += 2) {
    for (int32_t j = 1; e == ERR_OK && j < gb->ny - 1; j += 2) {
      const int32_t count = GbuffTriBlock(gb, i, j, f, tris);
      for (int32_t k = 0; e == ERR_OK && k < count; ++k) {
        for (const GbuffNode_t& n : tris[k]) {
          if (e == ERR_OK) e = AddIndex(gb, n, x);
        }
      }
    }
  }
  if (e != ERR_OK) {
    FreeBoth(&v, &x);
    return ErrorFail(e, kSrc);
  }
  *vertices = v;
  *indices = x;
  return ERR_OK;
}

ErrorKind GbuffTriMeshUpdateHeights(const Gbuff_t* gb, Array_t* vertices) {
  if (gb == nullptr || vertices == nullptr) return ERR_BAD_ARG;
  // The array must hold one Vec3_t per node of this grid, as both mesh builders make it; the size
  // test keeps an index array from being overwritten.
  if (gb->heights == nullptr || vertices->elemSize != static_cast<int32_t>(sizeof(Vec3_t)) ||
      static_cast<int64_t>(vertices->count) != static_cast<int64_t>(gb->nx) * gb->ny) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  auto* p = reinterpret_cast<Vec3_t*>(vertices->data);
  // Only z changes, so existing indices stay usable. An adaptive mesh keeps the triangles chosen
  // for the old heights until it is built again.
  for (int64_t k = 0; k < vertices->count; ++k) p[k].z = static_cast<double>(gb->heights[k]);
  return ERR_OK;
}
