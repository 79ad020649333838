// Height-buffer builders and queries.
#include "buffers/GbuffBuild.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/darray.h"
#include "base/mopid.h"
#include "base/tol.h"
#include "buffers/GbuffScan2d.h"
#include "buffers/GbuffTri.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Tri.h"

namespace {

// Builds height buffers from boxes, parts, regions and traces, and answers queries on finished
// ones. The builders check their input, let an Owned hold the new buffer, set its extents and node
// counts, fill the heights and release the buffer to the caller only on success. The two mask
// builders first work in the mark bits of the cell flags and then turn marks into heights. The
// queries leave the buffer unchanged: one compares marks around a point, one finds the highest
// node along a segment, and one measures node distances to a part.
const char kSrc[] = "src/GBUFF";

// Margins of the stock Z-map without a box, in 64ths of the step beyond
// twice the step: uneven, so that no node falls on a face of the part's box.
constexpr double kStockMarginXLow = 31.0 / 64, kStockMarginXHigh = 33.0 / 64;
constexpr double kStockMarginYLow = 29.0 / 64, kStockMarginYHigh = 35.0 / 64;
constexpr double kStockMarginZLow = 27.0 / 64, kStockMarginZHigh = 37.0 / 64;
constexpr double kStockTolerance = 1e-6;
// Region and trace masks keep a tenth of the step as their tolerance.
constexpr double kMaskTolerance = 0.1;

bool Finite(double v) { return std::isfinite(v); }
bool FiniteBox(const Box_t* b) {
  for (int k = 0; k < 3; ++k) {
    if (!Finite(b->min[k]) || !Finite(b->max[k])) return false;
  }
  return true;
}

// Frees the buffer on every early return. Create stores the pointer before GbuffInit runs, so a
// failed initialisation is cleaned up too, and Release empties the holder so that the destructor
// does not free what the caller now owns.
struct Owned {
  Gbuff_t* gb = nullptr;
  ~Owned() { GbuffFree(&gb); }
  ErrorKind Create() {
    gb = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
    if (gb == nullptr) return ERR_NO_MEMORY;
    return GbuffInit(gb);
  }
  Gbuff_t* Release() {
    Gbuff_t* g = gb;
    gb = nullptr;
    return g;
  }
};

// The rounded node count of the direct builders, or -1 when it does not fit.
int64_t RoundedCount(double span, double step, int32_t triBlock) {
  // At least two nodes are added to the whole steps, so the last node lies beyond the span: span
  // 15 at step 1 gives 17 nodes or more, and index 16 is already past the end.
  const double k = std::trunc(span / step);
  // The negated comparison also catches NaN. Half the int32 range leaves room for the added nodes,
  // and the -1 makes Allocate answer ERR_BAD_ARG.
  if (!(k >= 0) || k > std::numeric_limits<int32_t>::max() / 2) return -1;
  const int64_t ki = static_cast<int64_t>(k);
  return ki + 2 + (ki + 1) % (2 * static_cast<int64_t>(triBlock));
}

// Heights (and flag words when asked) for nx by ny nodes.
ErrorKind Allocate(Gbuff_t* gb, int64_t nx, int64_t ny, bool flags) {
  // Each count is bounded before the product is formed, so the 64-bit multiplication cannot
  // overflow, and a product that passes also fits the 32-bit capacity.
  if (nx <= 0 || ny <= 0 || nx > std::numeric_limits<int32_t>::max() || ny > std::numeric_limits<int32_t>::max() ||
      nx * ny > std::numeric_limits<int32_t>::max()) {
    return ERR_BAD_ARG;
  }
  gb->nx = static_cast<int32_t>(nx);
  gb->ny = static_cast<int32_t>(ny);
  gb->capacity = static_cast<int32_t>(nx * ny);
  // The heights start at zero. On failure the counts stay set in a buffer without heights, so the
  // caller has to discard it.
  gb->heights = static_cast<float*>(calloc(static_cast<size_t>(gb->capacity), sizeof(float)));
  if (gb->heights == nullptr) return ERR_NO_MEMORY;
  gb->layers = GBUFF_LAYER_HEIGHTS;
  return flags ? GbuffAllocFlags(gb) : ERR_OK;
}

// The marks of the mask builders made heights: base where marked, zMax
// elsewhere.
void HeightsFromMarks(Gbuff_t* gb) {
  // The product is taken in 64 bits, as in the other loops over all nodes.
  const int64_t n = static_cast<int64_t>(gb->nx) * gb->ny;
  for (int64_t i = 0; i < n; ++i) {
    gb->heights[i] = GbuffToFloat((gb->cellFlags[i] & GBUFF_CELL_MARK) ? gb->baseHeight : gb->zMax);
  }
}

template <typename F>
ErrorKind ForEachRegion(const TraceNestNode_t* ring, F f) {
  // The walk ends at a null link or back at the first node, so both open lists and rings work. A
  // null list calls nothing and succeeds, and the first failing region stops the walk.
  const TraceNestNode_t* node = ring;
  while (node != nullptr) {
    const ErrorKind rc = f(node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceNestNext(node);
    if (node == ring) break;
  }
  return ERR_OK;
}

// The mask builders' common set-up over the box with the given rectangle.
ErrorKind SetUpMask(double step, double x0, double x1, double y0, double y1, const Box_t* box, Gbuff_t* gb) {
  // The extents must be final before the counts are derived from them. The box gives the two
  // heights of the mask: its bottom becomes the base and its top becomes zMax.
  gb->tolerance = kMaskTolerance * step;
  gb->source = GBUFF_SRC_DIRECT;
  gb->step = gb->dx = gb->dy = step;
  gb->x0 = x0, gb->x1 = x1, gb->y0 = y0, gb->y1 = y1;
  gb->zMin = gb->baseHeight = gb->floorValue = box->min[2];
  gb->zMax = box->max[2];
  const int64_t nx = RoundedCount(x1 - x0, step, gb->triBlock), ny = RoundedCount(y1 - y0, step, gb->triBlock);
  return Allocate(gb, nx, ny, true);
}

}  // namespace

// The node counts come from spanX and spanY alone, while the edges come from the box and its
// margins, so the caller has to pass spans that match those edges. The z margin raises only the
// top, and the heights are left at zero for the caller to fill.
ErrorKind GbuffCreateForBox(const Box_t* box, const Vec3_t* margins, double tolerance, double step, double spanX,
                            double spanY, Gbuff_t** out) {
  if (box == nullptr || margins == nullptr || out == nullptr || !(step > kGbuffMinStep) || !Finite(step) ||
      !FiniteBox(box) || !Finite(margins->x) || !Finite(margins->y) || !Finite(margins->z)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The counts are settled before anything is allocated, so spans that do not fit cost nothing.
  int32_t nx = 0, ny = 0;
  ErrorKind rc = GbuffNodeCounts(0, spanX, 0, spanY, step, &nx, &ny);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Owned o;
  rc = o.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = o.gb;
  gb->tolerance = tolerance;
  gb->source = GBUFF_SRC_DIRECT;
  gb->x0 = box->min[0] - margins->x, gb->x1 = box->max[0] + margins->x;
  gb->y0 = box->min[1] - margins->y, gb->y1 = box->max[1] + margins->y;
  gb->zMin = gb->baseHeight = gb->floorValue = box->min[2];
  gb->zMax = box->max[2] + margins->z;
  gb->step = gb->dx = gb->dy = step;
  rc = Allocate(gb, nx, ny, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The stamp is drawn after the last step that can fail, so a failed build uses up no id.
  gb->stamp = MopNextId();
  *out = o.Release();
  return ERR_OK;
}

// A given box sets only the x and y extents; the heights always run from the part's own box, two
// steps beyond its bottom and top. The part's box must be set and finite either way.
ErrorKind GbuffCreateForStockBox(uint32_t layers, const Geom_t* part, double step, const Box_t* box, Gbuff_t** out) {
  if (part == nullptr || out == nullptr || !(step > kGbuffMinStep) || !Finite(step) || !BoxIsSet(&part->box) ||
      !FiniteBox(&part->box) || (box != nullptr && !FiniteBox(box))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double a = 2 * step, s = step;
  const Box_t& p = part->box;
  GbuffRange_t r{};
  if (box != nullptr) {
    // Sorting the two corners accepts a box whose min and max are swapped.
    r.x0 = std::min(box->min[0], box->max[0]), r.x1 = std::max(box->min[0], box->max[0]);
    r.y0 = std::min(box->min[1], box->max[1]), r.y1 = std::max(box->min[1], box->max[1]);
    r.z0 = p.min[2] - a, r.z1 = p.max[2] + a;
  } else {
    // With a part from 0 to 10 and step 1, x runs from -2.484375 to 12.515625.
    r.x0 = p.min[0] - a - s * kStockMarginXLow, r.x1 = p.max[0] + a + s * kStockMarginXHigh;
    r.y0 = p.min[1] - a - s * kStockMarginYLow, r.y1 = p.max[1] + a + s * kStockMarginYHigh;
    r.z0 = p.min[2] - a - s * kStockMarginZLow, r.z1 = p.max[2] + a + s * kStockMarginZHigh;
  }
  Owned o;
  ErrorKind rc = o.Create();
  if (rc == ERR_OK) rc = GbuffSetup(layers, part, &r, p.min[2] - a, s, kStockTolerance, o.gb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = o.gb;
  // Without a box this lies below the floor value passed to GbuffSetup: a part bottom at 0 with
  // step 1 gives -2 there and -2.421875 here.
  gb->baseHeight = r.z0;
  // The layers asked for decide whether there are heights at all. Where there are, the outermost
  // rows and columns drop to the base, whatever the set-up wrote, so the buffer is closed by a low
  // border.
  if (gb->heights != nullptr) {
    const float base = GbuffToFloat(gb->baseHeight);
    for (int32_t ix = 0; ix < gb->nx; ++ix) {
      gb->heights[GbuffIndex(gb, ix, 0)] = base;
      gb->heights[GbuffIndex(gb, ix, gb->ny - 1)] = base;
    }
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      gb->heights[GbuffIndex(gb, 0, iy)] = base;
      gb->heights[GbuffIndex(gb, gb->nx - 1, iy)] = base;
    }
  }
  // The border now sits at the base height, so the lower bound has to reach down to it.
  gb->zMin = gb->baseHeight;
  gb->stamp = MopNextId();
  *out = o.Release();
  return ERR_OK;
}

// Makes a solid block: the box widened by p stands at the top height and the nodes around it at
// the base. The buffer gets no flag words, so a caller that needs them adds them, as
// GbuffCreateBlockTri does.
ErrorKind GbuffCreateBlock(const Box_t* box, const Vec3_t* p, double tolerance, double step, Gbuff_t** out) {
  if (box == nullptr || p == nullptr || out == nullptr || !(step > kGbuffMinStep) || !Finite(step) ||
      !FiniteBox(box) || !Finite(p->x) || !Finite(p->y) || !Finite(p->z)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Owned o;
  ErrorKind rc = o.Create();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = o.gb;
  const double s = step;
  gb->tolerance = tolerance;
  gb->source = GBUFF_SRC_DIRECT;
  // The grid starts one step before the block, which leaves a low row and column on the near
  // sides.
  gb->x0 = box->min[0] - p->x - s, gb->x1 = box->max[0] + p->x;
  gb->y0 = box->min[1] - p->y - s, gb->y1 = box->max[1] + p->y;
  gb->zMin = gb->baseHeight = gb->floorValue = box->min[2];
  gb->zMax = box->max[2] + p->z;
  gb->step = gb->dx = gb->dy = s;
  // Negative margins can turn the extents round; that is refused before the counts are taken.
  if (!(gb->x1 >= gb->x0) || !(gb->y1 >= gb->y0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  rc = Allocate(gb, RoundedCount(gb->x1 - gb->x0, s, gb->triBlock), RoundedCount(gb->y1 - gb->y0, s, gb->triBlock),
                false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const float top = GbuffToFloat(gb->zMax), base = GbuffToFloat(gb->baseHeight);
  // The block's own limits, without the extra step. With a box from 0 to 10, margin 2 and step 1
  // the grid starts at -3, the block runs from -2 to 12, and the node at 13 is low again. Nodes
  // exactly on a limit belong to the block.
  const double xl = box->min[0] - p->x, xh = box->max[0] + p->x, yl = box->min[1] - p->y, yh = box->max[1] + p->y;
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    const double x = GbuffNodeX(gb, ix);
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const double y = GbuffNodeY(gb, iy);
      gb->heights[GbuffIndex(gb, ix, iy)] = (x < xl || x > xh || y < yl || y > yh) ? base : top;
    }
  }
  gb->stamp = MopNextId();
  *out = o.Release();
  return ERR_OK;
}

// The block builder leaves gb null when it fails, so the single failure branch serves all three
// steps. The caller's pointer is written only after the last of them.
ErrorKind GbuffCreateBlockTri(const Box_t* box, const Vec3_t* margins, double tolerance, double step, Gbuff_t** out) {
  Gbuff_t* gb = nullptr;
  ErrorKind rc = GbuffCreateBlock(box, margins, tolerance, step, &gb);
  if (rc == ERR_OK) rc = GbuffAllocFlags(gb);
  if (rc == ERR_OK) rc = GbuffTriSetParams(gb, 0, 0);
  if (rc != ERR_OK) {
    GbuffFree(&gb);
    return ErrorFail(rc, kSrc);
  }
  *out = gb;
  return ERR_OK;
}

// Nodes inside the regions get the top height and the others the base; with a second list only
// nodes inside both lists get the top. A null first list leaves every node at the base unless the
// second scan changes nothing either, since a mark from either scan is enough.
ErrorKind GbuffCreateFromRegions(double step, const TraceNestNode_t* regions, const TraceNestNode_t* second,
                                 const Box_t* box, Gbuff_t** out) {
  if (box == nullptr || out == nullptr || !(step > kGbuffMinStep) || !Finite(step) || !FiniteBox(box) ||
      box->max[0] < box->min[0] || box->max[1] < box->min[1]) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double s = step;
  // The remainder of the extent over whole steps is split evenly.
  const double wx = box->max[0] - box->min[0], wy = box->max[1] - box->min[1];
  // A box 10.5 wide at step 1 leaves 0.5, so rx is 0.25; the grid then spans 10.5 + 4 - 0.5 = 14,
  // a whole number of steps centred on the box.
  const double rx = (wx - std::trunc(wx / s) * s) / 2, ry = (wy - std::trunc(wy / s) * s) / 2;
  Owned o;
  ErrorKind rc = o.Create();
  if (rc == ERR_OK) {
    rc = SetUpMask(s, box->min[0] - 2 * s + rx, box->max[0] + 2 * s - rx, box->min[1] - 2 * s + ry,
                   box->max[1] + 2 * s - ry, box, o.gb);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = o.gb;
  // The node count can reach past the planned extent, so the far edges are moved onto the last
  // node.
  gb->x1 = gb->x0 + (gb->nx - 1) * s;
  gb->y1 = gb->y0 + (gb->ny - 1) * s;
  // Every node starts marked, and the scan takes the mark off inside the regions.
  GbuffSetMark(1, gb);
  rc = ForEachRegion(regions, [&](const TraceNestNode_t* r) { return GbuffScanRegionTree(r, gb); });
  if (rc == ERR_OK && second != nullptr) {
    const int64_t n = static_cast<int64_t>(gb->nx) * gb->ny;
    for (int64_t i = 0; i < n; ++i) {
      int32_t& w = gb->cellFlags[i];
      // The first scan's result moves to the class bits, because the second scan needs the mark
      // bit for itself. Old class bits are cleared first.
      w = (w & ~GBUFF_CELL_CLASS) | ((w & GBUFF_CELL_MARK) ? GBUFF_CELL_CLASS : 0);
    }
    GbuffSetMark(1, gb);
    rc = ForEachRegion(second, [&](const TraceNestNode_t* r) { return GbuffScanRegionTree(r, gb); });
    // Unmarked only inside both lists.
    for (int64_t i = 0; rc == ERR_OK && i < n; ++i) {
      int32_t& w = gb->cellFlags[i];
      // A node inside the first list only has its class clear but is marked by the second pass, so
      // it ends with both set. A node inside both has neither and later gets zMax.
      if (w & (GBUFF_CELL_MARK | GBUFF_CELL_CLASS)) w |= GBUFF_CELL_MARK | GBUFF_CELL_CLASS;
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HeightsFromMarks(gb);
  gb->stamp = MopNextId();
  *out = o.Release();
  return ERR_OK;
}

// Works like the region mask with a single trace list. The margin is two steps on each side, and
// the remainder of the extent is not centred here.
ErrorKind GbuffCreateFromTraceMask(double step, const TraceListNode_t* traces, const Box_t* box, Gbuff_t** out) {
  if (box == nullptr || out == nullptr || !(step > kGbuffMinStep) || !Finite(step) || !FiniteBox(box) ||
      box->max[0] < box->min[0] || box->max[1] < box->min[1]) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double s = step;
  Owned o;
  ErrorKind rc = o.Create();
  if (rc == ERR_OK) {
    rc = SetUpMask(s, box->min[0] - 2 * s, box->max[0] + 2 * s, box->min[1] - 2 * s, box->max[1] + 2 * s, box, o.gb);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Gbuff_t* gb = o.gb;
  // The marks must be set before the scan, since the heights are read from what it leaves marked.
  GbuffSetMark(1, gb);
  rc = GbuffScanTraceList(traces, gb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HeightsFromMarks(gb);
  gb->stamp = MopNextId();
  *out = o.Release();
  return ERR_OK;
}

// Answers 1 when all nodes around the point agree, with out 1 for unmarked and 0 for marked. Mixed
// nodes or missing input answer 0 and leave out untouched, so the caller must test the result
// before reading out.
int32_t GbuffWindowUniformFlag(const Gbuff_t* gb, const double point[2], int32_t* out) {
  if (gb == nullptr || out == nullptr || point == nullptr || gb->cellFlags == nullptr) return 0;
  const double h = gb->step / 2;
  // The window is one step wide. With x0 0 and step 1, a point at 5.2 covers 4.7 to 5.7, which
  // rounds to nodes 5 and 6; the extra node on each side below makes it 4 to 7.
  const double i0 = MathRoundNearest((point[0] - h - gb->x0) / gb->dx);
  const double i1 = MathRoundNearest((point[0] + h - gb->x0) / gb->dx);
  const double j0 = MathRoundNearest((point[1] - h - gb->y0) / gb->dy);
  const double j1 = MathRoundNearest((point[1] + h - gb->y0) / gb->dy);
  // The negated tests also send NaN indices this way, before anything is converted to an integer.
  if (!(i0 <= gb->nx - 1.0) || !(i1 >= 0) || !(j0 <= gb->ny - 1.0) || !(j1 >= 0)) {
    *out = 0;
    ErrorTrace(1, kSrc, __LINE__);  // a note, not a failure: the point lies off the grid
    return 1;
  }
  const int32_t r0 = GbuffClampIndex(i0 - 1, gb->nx), r1 = GbuffClampIndex(i1 + 1, gb->nx);
  const int32_t c0 = GbuffClampIndex(j0 - 1, gb->ny), c1 = GbuffClampIndex(j1 + 1, gb->ny);
  if (r0 > r1 || c0 > c1) return 0;
  int32_t state = -1;
  for (int32_t ix = r0; ix <= r1; ++ix) {
    for (int32_t iy = c0; iy <= c1; ++iy) {
      const int32_t s = (gb->cellFlags[GbuffIndex(gb, ix, iy)] & GBUFF_CELL_MARK) ? 0 : 1;
      if (state < 0) {
        state = s;
      } else if (s != state) {
        return 0;
      }
    }
  }
  *out = state;
  return 1;
}

// Samples the segment once per step along its longer axis and keeps the highest node met. When no
// sample reaches the grid the call still succeeds and out stays -DBL_MAX, so callers have to
// expect that value.
ErrorKind GbuffMaxAlongSegment(const Vec3_t* a, const Vec3_t* b, const Gbuff_t* gb, double* out) {
  if (out != nullptr) *out = -DBL_MAX;
  if (a == nullptr || b == nullptr || gb == nullptr || out == nullptr || gb->heights == nullptr ||
      !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double dx = b->x - a->x, dy = b->y - a->y;
  // A segment with no length in the plane has no direction to step along; its z plays no part.
  if (!(std::fabs(dx) >= kTolPoint) && !(std::fabs(dy) >= kTolPoint)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double s = gb->step;
  const bool xMajor = std::fabs(dx) > std::fabs(dy);
  // Start at the end with the smaller coordinate on the dominant axis.
  const bool fromA = xMajor ? a->x <= b->x : a->y <= b->y;
  const Vec3_t& start = fromA ? *a : *b;
  const double dDom = std::fabs(xMajor ? dx : dy);
  // Dividing by the longer component keeps the slope between -1 and 1, and the ratio is the same
  // from either end, so starting at b needs no change of sign.
  const double slope = (xMajor ? dy : dx) / (xMajor ? dx : dy);
  const double samples = std::ceil(dDom / s);
  const double domOrigin = xMajor ? gb->x0 : gb->y0, minOrigin = xMajor ? gb->y0 : gb->x0;
  const double domStep = xMajor ? gb->dx : gb->dy, minStep = xMajor ? gb->dy : gb->dx;
  const int32_t domCount = xMajor ? gb->nx : gb->ny, minCount = xMajor ? gb->ny : gb->nx;
  const double startDom = xMajor ? start.x : start.y, startMin = xMajor ? start.y : start.x;
  // Only the samples whose nearest node can lie on the grid are visited.
  const double iFirst = std::max(0.0, std::floor((domOrigin - domStep - startDom) / s));
  // A segment starting at -1000 before a grid at 0 with step 1 begins at sample 999 instead of 0.
  // The counter is a double, so very long segments do not overflow it.
  const double iLast = std::min(samples - 1, std::ceil((domOrigin + domCount * domStep - startDom) / s));
  for (double i = iFirst; i <= iLast; i += 1) {
    const double dom = startDom + i * s;
    const double mn = startMin + i * s * slope;
    const double fd = MathRoundNearest((dom - domOrigin) / domStep);
    const double fm = MathRoundNearest((mn - minOrigin) / minStep);
    if (!(fd >= 0 && fd <= domCount - 1.0)) continue;
    const int32_t id = static_cast<int32_t>(fd);
    const double beyond = mn - (minOrigin + fm * minStep);
    for (double m : {fm, beyond > s / 2 ? fm - 1 : fm + 1}) {
      // Each candidate is tested by itself, so a line running along the grid's edge still reads
      // the node that lies inside.
      if (!(m >= 0 && m <= minCount - 1.0)) continue;
      const int32_t im = static_cast<int32_t>(m);
      // The dominant index is the column only when x dominates, so the arguments change places.
      const int64_t index = xMajor ? GbuffIndex(gb, id, im) : GbuffIndex(gb, im, id);
      *out = std::max(*out, static_cast<double>(gb->heights[index]));
    }
  }
  return ERR_OK;
}

// Writes one distance per node into out, which must hold nx times ny floats in the buffer's own
// index order. Only triangles filed in the node's own grid cell are measured, so the cell size
// sets how far the search reaches.
ErrorKind GbuffDistanceToPart(double cell, const Geom_t* part, const Gbuff_t* gb, float* out) {
  if (part == nullptr || gb == nullptr || out == nullptr || gb->heights == nullptr || !(cell > 0) ||
      !BoxIsSet(&part->box)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  MeshGrid_t* grid = nullptr;
  ErrorKind rc = GridUpdate(MESH_GRID_TRIANGLES, part, &part->box, cell, &grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int64_t n = static_cast<int64_t>(gb->nx) * gb->ny;
  std::fill(out, out + n, 0.0f);
  for (int32_t ix = 0; ix < gb->nx; ++ix) {
    for (int32_t iy = 0; iy < gb->ny; ++iy) {
      const int64_t index = GbuffIndex(gb, ix, iy);
      const Vec3_t p{GbuffNodeX(gb, ix), GbuffNodeY(gb, iy), gb->heights[index]};
      // This value stays when the node lies outside the part's grid or its cell has no triangles.
      float best = kGbuffNoDistance;
      int32_t i = 0, j = 0;
      if (GridCellOfPoint(grid, &p, &i, &j) == ERR_OK && i >= 0 && i < grid->nx && j >= 0 && j < grid->ny) {
        const DArrayPtr_t* list = grid->cells[static_cast<int64_t>(i) * grid->ny + j].triangles;
        for (int k = 0; list != nullptr && k < list->count; ++k) {
          const MeshTriangle_t* t = static_cast<const MeshTriangle_t*>(DArrayPtrGet(list, k));
          double d = 0;
          Vec3_t q{};
          if (TriMeshClosestPoint(t, &p, &d, &q) == ERR_OK && d < best) best = static_cast<float>(d);
        }
      }
      out[index] = best;
    }
  }
  GridFree(&grid);
  return ERR_OK;
}

// Null arguments are refused before ArrayAdd is reached, and its failures are reported under this
// module's name.
ErrorKind GbuffArrayAppend(Array_t* array, const void* element) {
  const ErrorKind rc = array == nullptr || element == nullptr ? ERR_BAD_ARG : ArrayAdd(element, array);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
