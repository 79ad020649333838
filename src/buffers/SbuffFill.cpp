// The fills of the scan-line buffer.
#include "buffers/SbuffFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <initializer_list>
#include <utility>

#include "base/tol.h"
#include "buffers/SbuffScan2d.h"
#include "mesh/MeshGridFiling.h"
#include "position/TposDrop.h"
#include "position/TposShape.h"
#include "position/TposStrip.h"

namespace {

// Fills the buffer's row and column lines with records and can drop records again. The node fills
// place the tool at grid nodes row by row, keep two rows of positions, and pass the edges picked
// by the caller's test to the caller's handler. With a height grid, both edge directions are
// handled as the rows advance; with a projection context, column edges are only noted and then
// walked in a second pass. The projection fill instead projects whole lines. The buffer's
// positions array and pool are shared working storage, so one buffer serves one fill at a time.
const char kSrc[] = "src/SBUFFFill";

constexpr int32_t kRowGrowth = 10;
// The offset kinds a strip is built from: vertex, edge and triangle offsets.
constexpr int32_t kOffsetKinds = 0x111000;


// The two row arrays, used alternately: prev holds the previous row.
struct Rows {
  Array_t* prev = nullptr;
  Array_t* cur = nullptr;
  ~Rows() {
    ArrayFree(prev);
    ArrayFree(cur);
  }
  ErrorKind Create(int32_t n) {
    ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), std::max(1, n), kRowGrowth, &prev);
    if (rc == ERR_OK) rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), std::max(1, n), kRowGrowth, &cur);
    return rc;
  }
  // Exchanges the pointers only. Afterwards cur still holds the row before last, so the caller has
  // to clear it before adding the new row.
  void Swap() { std::swap(prev, cur); }
  TposResult_t* At(Array_t* a, int32_t k) const { return static_cast<TposResult_t*>(ArrayAt(a, k)); }
};

// The starting state of a node: nothing touched yet, hence z = -DBL_MAX and no valid flag. Code
// that finds no contact can leave it as it is.
TposResult_t NodePosition(double x, double y) {
  TposResult_t r;
  TposReset(&r);
  r.pathPoint = Vec3_t{x, y, 0.0};
  r.direction = Vec3_t{0.0, 0.0, 1.0};
  r.toolPosition = Vec3_t{x, y, -DBL_MAX};
  r.status = TPOS_STATUS_POINT;
  return r;
}

// Hands the two end positions of an edge to the handler.
ErrorKind HandleEnds(Sbuff_t* buf, const TposResult_t* a, const TposResult_t* b, int32_t ix, int32_t iy,
                     SbuffEdgeHandler handler, void* data, Ring_t* line) {
  // The positions array is reused for every edge, so a handler has to take what it needs before it
  // returns. It finds exactly two entries here, a first and b second.
  ErrorKind rc = ArrayClear(buf->positions);
  if (rc == ERR_OK) rc = ArrayAdd(a, buf->positions);
  if (rc == ERR_OK) rc = ArrayAdd(b, buf->positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = handler(ix, iy, buf->positions, data, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The cell step of the height grid, with dx standing in when no positive step is set. The kernel
// is sampled at this step so that one kernel entry matches one grid cell.
double KernelStep(const Gbuff_t* gb) { return gb->step > 0.0 ? gb->step : gb->dx; }

// A square table of k by k floats. SbuffBuildToolKernel allocates it with malloc, so it is
// released with free on every way out of a fill.
struct Kernel {
  float* values = nullptr;
  int32_t k = 0;
  ~Kernel() { std::free(values); }
};

// The vertical edges between the previous and the current row, by their
// two end positions.
ErrorKind VerticalEdgesFromEnds(Sbuff_t* buf, const Rows& rows, int32_t j, SbuffEdgeTest test, void* testData,
                                SbuffEdgeHandler handler, void* handlerData) {
  // Entry k of either row is the node on column line k, so pairing by index gives the two ends of
  // a vertical edge. This holds only while rows are filled from column 0 without gaps.
  const int32_t n = std::min(rows.prev->count, rows.cur->count);
  for (int32_t k = 0; k < n; ++k) {
    const TposResult_t* lower = rows.At(rows.prev, k);
    const TposResult_t* upper = rows.At(rows.cur, k);
    Ring_t* line = SbuffColLine(buf, k);
    if (line == nullptr || test(lower, upper, testData) == 0) continue;
    // The edge between rows j - 1 and j belongs to the cell of its lower row: for j = 4 on column
    // 2 the handler gets cell (2, 3).
    const ErrorKind rc = HandleEnds(buf, lower, upper, k, j - 1, handler, handlerData, line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind HeightsChecks(const ProjSetup_t* setup, const Gbuff_t* gb, const Sbuff_t* buf, SbuffEdgeTest test,
                        SbuffEdgeHandler handler) {
  if (gb == nullptr || setup == nullptr || setup->tool == nullptr || buf == nullptr || test == nullptr ||
      handler == nullptr || buf->positions == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The negated comparison also turns away a step that is not a number, which a plain "<= 0" test
  // would let through.
  if (gb->heights == nullptr || gb->nx < 1 || gb->ny < 1 || !(KernelStep(gb) > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

}  // namespace

// ---- Fills from heights ------------------------------------------------------

ErrorKind SbuffBuildToolKernel(const MTool_t* tool, double step, float** kernel, int32_t* k) {
  if (tool == nullptr || kernel == nullptr || k == nullptr || !(step > 0.0) || !std::isfinite(step))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *kernel = nullptr;
  *k = 0;
  // The reach of the tool in XY. A tapered tool is measured by its top radius, since its other
  // radius does not cover the whole cone.
  const double R = tool->taperAngle != 0.0 ? tool->topRadius : tool->radius;
  if (!(R >= 0.0) || !std::isfinite(R)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The size is worked out and checked in double, before any cast, so a tiny step cannot overflow
  // the integers. With R = 5 and step = 2, nd is 2 and the table is 5 by 5, covering offsets from
  // -4 to 4.
  const double nd = std::trunc(R / step);
  const double kd = 2.0 * nd + 1.0;
  if (!(kd * kd * sizeof(float) <= static_cast<double>(kSbuffMaxKernelBytes))) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const int32_t n = static_cast<int32_t>(nd);
  const int32_t size = 2 * n + 1;
  float* values = static_cast<float*>(std::malloc(static_cast<size_t>(size) * size * sizeof(float)));
  if (values == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Not-a-number marks offsets outside the tool's circle or without contact. Zero could not serve,
  // as it is a valid entry.
  const float none = std::nanf("");
  const Vec3_t origin{0.0, 0.0, 0.0};
  // One quadrant is computed and mirrored into the other three, which relies on the tool being
  // round about its axis.
  for (int32_t kx = 0; kx <= n; ++kx) {
    for (int32_t ky = 0; ky <= n; ++ky) {
      const double dx = kx * step;
      const double dy = ky * step;
      float value = none;
      if (dx * dx + dy * dy <= R * R) {
        const double query[2] = {dx, dy};
        Vec3_t pos{0, 0, 0};
        int32_t found = 0;
        int32_t shank = 0;
        const ErrorKind rc = TposVertexContact(query, tool, &origin, &pos, &found, &shank);
        if (rc != ERR_OK) {
          std::free(values);
          return ErrorFail(rc, kSrc);
        }
        // The sign is turned so that a drop is "height - entry". With a contact at pos.z = -1 and
        // an allowance of 0.5 the entry is 0.5, and a cell of height 10 then puts the tool at 9.5.
        if (found != 0) value = static_cast<float>(-(pos.z + tool->allowance));
      }
      for (int32_t sx : {-1, 1}) {
        for (int32_t sy : {-1, 1}) {
          // The centre of the table is offset (0, 0). With n = 2 and size 5, kx = 1 and ky = 0
          // land at indices 17 and 7. For a zero offset both signs write the same cell, which does
          // no harm.
          const int64_t at = static_cast<int64_t>(n + sx * kx) * size + (n + sy * ky);
          values[at] = value;
        }
      }
    }
  }
  *kernel = values;
  *k = size;
  // The caller now owns the table. On each failure after the argument check *kernel stays null and
  // *k stays 0, so there is nothing to free.
  return ERR_OK;
}

// Rests the tool on the height cells under the kernel window and keeps the highest resulting z. A
// point whose window meets no usable cell is no error: the call succeeds and leaves a position
// without the valid flag, at z = -DBL_MAX.
ErrorKind SbuffDropToolOnHeights(const Vec3_t* point, const float* kernel, int32_t k, const Gbuff_t* gb,
                                 TposResult_t* out) {
  if (point == nullptr || kernel == nullptr || k < 1 || gb == nullptr || gb->heights == nullptr || out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = NodePosition(point->x, point->y);
  if (!(gb->dx > 0.0) || !(gb->dy > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The kernel is centred on the nearest grid node, while the result keeps the exact x and y of
  // the point. With x0 = 0, dx = 0.5 and x = 1.3 the quotient 2.6 gives column 3.
  const double fi = MathRoundNearest((point->x - gb->x0) / gb->dx);
  const double fj = MathRoundNearest((point->y - gb->y0) / gb->dy);
  if (!std::isfinite(fi) || !std::isfinite(fj)) return ERR_OK;
  // The window is clipped to the grid while still in double. With k = 5 the half width h is 2, so
  // a tool centred on column 1 reaches from column 0, not -1, to column 3.
  const int32_t h = (k - 1) / 2;
  const double c0 = std::max(0.0, fi - h);
  const double c1 = std::min(static_cast<double>(gb->nx - 1), fi + h);
  const double r0 = std::max(0.0, fj - h);
  const double r1 = std::min(static_cast<double>(gb->ny - 1), fj + h);
  if (c0 > c1 || r0 > r1) return ERR_OK;
  // These casts come after the empty-window test on purpose: a window that meets the grid has its
  // centre within h cells of it, so the value fits an int32. A point far away has already
  // returned.
  const int32_t i = static_cast<int32_t>(fi);
  const int32_t j = static_cast<int32_t>(fj);
  double z = -DBL_MAX;
  int32_t any = 0;
  for (int32_t c = static_cast<int32_t>(c0); c <= static_cast<int32_t>(c1); c += 2) {
    for (int32_t r = static_cast<int32_t>(r0); r <= static_cast<int32_t>(r1); r += 2) {
      const double height = gb->heights[GbuffIndex(gb, c, r)];
      // Cells at or below the floor value carry no part and must not hold the tool up. Written as
      // a negation, the test also skips heights that are not numbers.
      if (!(height > gb->floorValue)) continue;
      // The offset from the tool centre, shifted by h, runs from 0 to k - 1 because c and r stay
      // within h of i and j. The column offset is the major index, as in the table's construction.
      const float entry = kernel[static_cast<int64_t>(c - i + h) * k + (r - j + h)];
      if (std::isnan(entry)) continue;
      z = std::max(z, height - entry);
      any = 1;
    }
  }
  out->toolPosition.z = z;
  if (any != 0) out->flags |= TPOS_F_VALID;
  return ERR_OK;
}

// Drops the tool on the heights at every node and gives flagged edges to the handler by their end
// positions alone, with no positions in between. A row edge is handled as soon as its right node
// is known, a vertical edge once the upper row is complete. The test also sees invalid positions
// and has to cope with them.
ErrorKind SbuffFillFromHeights(CProgressMonitor* monitor, const ProjSetup_t* setup, const Gbuff_t* gb, Sbuff_t* buf,
                               SbuffEdgeTest test, void* testData, SbuffEdgeHandler handler, void* handlerData) {
  ErrorKind rc = HeightsChecks(setup, gb, buf, test, handler);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Rows rows;
  rc = rows.Create(buf->nodesX);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Kernel kernel;
  rc = SbuffBuildToolKernel(setup->tool, KernelStep(gb), &kernel.values, &kernel.k);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t j = 0; j < buf->nodesY; ++j) {
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    // The finished row becomes the previous one before the new row overwrites the older array.
    // Without the swap the vertical edges would compare a row with itself.
    rows.Swap();
    rc = ArrayClear(rows.cur);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double y = SbuffNodeY(buf, j);
    for (int32_t i = 0; i < buf->nodesX; ++i) {
      const Vec3_t p{SbuffNodeX(buf, i), y, 0.0};
      TposResult_t pos{};
      rc = SbuffDropToolOnHeights(&p, kernel.values, kernel.k, gb, &pos);
      if (rc == ERR_OK) rc = ArrayAdd(&pos, rows.cur);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Ring_t* line = SbuffRowLine(buf, j);
      if (i == 0 || line == nullptr) continue;
      const TposResult_t* a = rows.At(rows.cur, i - 1);
      const TposResult_t* b = rows.At(rows.cur, i);
      if (test(a, b, testData) == 0) continue;
      // The row edge that ends at node i belongs to the cell on its left, i - 1.
      rc = HandleEnds(buf, a, b, i - 1, j, handler, handlerData, line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (j > 0) {
      rc = VerticalEdgesFromEnds(buf, rows, j, test, testData, handler, handlerData);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

namespace {

// Frees the region scan on every return path of the region fills.
struct ScanState {
  SbuffScan2D_t* state = nullptr;
  ~ScanState() { SbuffScan2DFree(&state); }
};

// The positions of row j: every column gets exactly one entry, invalid
// outside the region's spans, positioned by place(i, &pos) inside them.
// Row edges from the second column of each span on go to the handler.
template <typename Place>
ErrorKind RegionRow(Sbuff_t* buf, SbuffScan2D_t* scan, Rows& rows, int32_t j, SbuffEdgeTest test, void* testData,
                    SbuffEdgeHandler handler, void* handlerData, Place place,
                    ErrorKind (*walkEdge)(Sbuff_t*, const TposResult_t*, const TposResult_t*, int32_t, int32_t,
                                          SbuffEdgeHandler, void*, Ring_t*, void*),
                    void* walkData) {
  ErrorKind rc = ArrayClear(rows.cur);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double y = SbuffNodeY(buf, j);
  // The row is first filled with invalid entries for all columns, so that index and column agree
  // even where no span passes. The vertical edges pair two rows by index and depend on that.
  for (int32_t i = 0; i < buf->nodesX; ++i) {
    TposResult_t invalid = NodePosition(SbuffNodeX(buf, i), y);
    rc = ArrayAdd(&invalid, rows.cur);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = SbuffScan2DBeginRow(buf, j, scan);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t next = 0;  // the first column not yet positioned
  int32_t a = 0;
  int32_t b = 0;
  while (SbuffScan2DNextSpan(scan, &a, &b) != 0) {
    // A span sharing its first column with the previous span's last starts
    // after it: one entry per column.
    for (int32_t i = std::max(a, next); i <= b; ++i) {
      TposResult_t* pos = rows.At(rows.cur, i);
      rc = place(i, pos);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    Ring_t* line = SbuffRowLine(buf, j);
    // Edges start at a + 1 so that both ends lie inside the span; no edge bridges the gap between
    // two spans. For spans 2 to 5 and 5 to 8 the edge from 5 to 6 is still tested, since this loop
    // uses a and not next.
    for (int32_t i = a + 1; i <= b && line != nullptr; ++i) {
      const TposResult_t* p = rows.At(rows.cur, i - 1);
      const TposResult_t* q = rows.At(rows.cur, i);
      if (test(p, q, testData) == 0) continue;
      rc = walkEdge(buf, p, q, i - 1, j, handler, handlerData, line, walkData);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    next = std::max(next, b + 1);
  }
  return ERR_OK;
}

// Adapts HandleEnds to the edge callback of RegionRow; the last argument, the walk's data, is not
// needed for heights.
ErrorKind EndsEdge(Sbuff_t* buf, const TposResult_t* a, const TposResult_t* b, int32_t ix, int32_t iy,
                   SbuffEdgeHandler handler, void* data, Ring_t* line, void*) {
  const ErrorKind rc = HandleEnds(buf, a, b, ix, iy, handler, data, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// The height fill limited to the nodes inside a region. Vertical edges between an inside and an
// outside node still go to the test, which sees the outside one as invalid.
ErrorKind SbuffFillInRegionFromHeights(CProgressMonitor* monitor, const ProjSetup_t* setup, const Gbuff_t* gb,
                                       Sbuff_t* buf, const TraceNestNode_t* region, SbuffEdgeTest test,
                                       void* testData, SbuffEdgeHandler handler, void* handlerData) {
  ErrorKind rc = HeightsChecks(setup, gb, buf, test, handler);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Rows rows;
  rc = rows.Create(buf->nodesX);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Kernel kernel;
  rc = SbuffBuildToolKernel(setup->tool, KernelStep(gb), &kernel.values, &kernel.k);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ScanState scan;
  rc = SbuffScan2DCreate(&scan.state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t first = 0;
  // Starting with last below first keeps the row loop empty unless the region scan reports rows.
  int32_t last = -1;
  rc = SbuffScan2DBuildRegion(region, buf, scan.state, &first, &last);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  auto place = [&](int32_t i, TposResult_t* pos) -> ErrorKind {
    // The query point is copied out first, because the drop resets the very record it is read
    // from.
    const Vec3_t p{pos->pathPoint.x, pos->pathPoint.y, 0.0};
    (void)i;
    const ErrorKind r = SbuffDropToolOnHeights(&p, kernel.values, kernel.k, gb, pos);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    return ERR_OK;
  };
  for (int32_t j = first; j <= last; ++j) {
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    rows.Swap();
    rc = RegionRow(buf, scan.state, rows, j, test, testData, handler, handlerData, place, EndsEdge, nullptr);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The first region row has no row below it: the other array is still empty at that point.
    if (j > first) {
      rc = VerticalEdgesFromEnds(buf, rows, j, test, testData, handler, handlerData);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// ---- Fills through a projection context ----------------------------------------

namespace {

struct ContextDeleter {
  void operator()(ProjContext_t* c) const { ProjContextFree(&c); }
};
using ContextPtr = std::unique_ptr<ProjContext_t, ContextDeleter>;

enum FillKind : int32_t { FILL_FILTERED = 0, FILL_UNFILTERED = 1, FILL_REGION = 2 };

// The state of one fill through a projection context. The context is borrowed, its owner being the
// ContextPtr in the calling function; testData and handlerData are passed on untouched.
struct ProjFill {
  int32_t kind;
  CProgressMonitor* monitor;
  ProjSetup_t* setup;
  Sbuff_t* buf;
  SbuffEdgeTest test;
  void* testData;
  SbuffEdgeHandler handler;
  void* handlerData;
  ProjContext_t* context;
  double tolerance;
};

// A cell index from a grid coordinate: truncated, -1 for what no int32 holds.
int32_t TruncIndex(double v) {
  // Truncation goes towards zero, so 3.7 gives 3 and -0.4 gives 0: a point just before the first
  // grid line still counts to cell 0. The negated range test also catches values that are not
  // numbers.
  const double k = std::trunc(v);
  if (!(k > -2147483648.0 && k < 2147483647.0)) return -1;
  return static_cast<int32_t>(k);
}

ErrorKind Cancelled(CProgressMonitor* monitor) {
  return ProgressMonitorCancelled(monitor) != 0 ? ErrorFail(ERR_CANCELLED, kSrc) : ERR_OK;
}

// The tool at the node; a node without part keeps its query point with z 0
// as its tool point.
ErrorKind PositionNode(ProjFill* f, double x, double y, TposResult_t* pos) {
  *pos = NodePosition(x, y);
  const ErrorKind rc = ProjContextPositionPoint(f->context, pos);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Unlike the height fills, an invalid node here gets z 0 instead of -DBL_MAX, so z cannot tell
  // whether the tool found the part; the valid flag does.
  if (TposIsValid(pos) == 0) pos->toolPosition = Vec3_t{x, y, 0.0};
  return ERR_OK;
}

// The adaptive walk from a to b into the buffer's positions array through
// the context's callbacks; placed: a is the node's own drop through the
// context as it stands (a row's node), not dropped again when valid.
ErrorKind Walk(ProjFill* f, const TposResult_t* a, const TposResult_t* b, bool placed) {
  // The context's sink appends to this same array, so without clearing it the handler would also
  // get the positions of the edge walked before.
  ErrorKind rc = ArrayClear(f->buf->positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjContext_t* c = f->context;
  auto walk = placed ? ProjWalkSegmentFromPlaced : ProjWalkSegment;
  rc = walk(f->tolerance, a, b, c->maximumStep, f->setup->tool, f->buf->stack, c, ProjContextPositionPoint,
            c->filterData, c->filter, ProjNeedsSubdivision, ProjContactChanged, c->sinkData, c->sink);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind WalkEdge(Sbuff_t*, const TposResult_t* a, const TposResult_t* b, int32_t ix, int32_t iy,
                   SbuffEdgeHandler handler, void* data, Ring_t* line, void* fill) {
  ProjFill* f = static_cast<ProjFill*>(fill);
  // Node a was dropped while the context was aimed at this row, so the walk may start from it as
  // it stands.
  ErrorKind rc = Walk(f, a, b, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = handler(ix, iy, f->buf->positions, data, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Pending records of the flagged vertical edges between the previous and
// the current row (cell row j - 1), one per column line.
ErrorKind PendingEdges(ProjFill* f, const Rows& rows, int32_t j) {
  const int32_t n = std::min(rows.prev->count, rows.cur->count);
  for (int32_t k = 0; k < n; ++k) {
    const TposResult_t* lower = rows.At(rows.prev, k);
    const TposResult_t* upper = rows.At(rows.cur, k);
    Ring_t* line = SbuffColLine(f->buf, k);
    if (line == nullptr || f->test(lower, upper, f->testData) == 0) continue;
    SbuffPoint_t p{};
    // The cell is what the column pass needs to rebuild both end nodes. For j = 4 on column 2 it
    // is (2, 3), the edge from row 3 up to row 4.
    SbuffIx(&p) = k;
    SbuffIy(&p) = j - 1;
    if (f->kind == FILL_FILTERED) {
      TraceVertexSetPos(&p.v, lower->toolPosition);
      SbuffContact(&p) = upper->toolPosition;
    }
    const ErrorKind rc = SbuffLineAdd(line, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The column pass: every pending record of a column line is replaced by the
// handler's records of its edge, walked along the column.
ErrorKind ColumnPass(ProjFill* f) {
  Sbuff_t* buf = f->buf;
  Ring_t* scratch = nullptr;
  // The handler writes to a scratch ring so that its new records do not mix with the pending ones
  // still waiting in the line. The ring uses the lines' own pool, as its records end up in a
  // column line.
  ErrorKind rc = RingCreateInArena(static_cast<int>(sizeof(SbuffPoint_t)), buf->pool, &scratch);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Every record found in a column line is taken as pending and replaced, so the column lines have
  // to be empty when a fill starts.
  for (int32_t i = 0; i < buf->nodesX; ++i) {
    rc = Cancelled(f->monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double x = SbuffNodeX(buf, i);
    // The row pass placed no nodes beyond the box's upper x, so there are no pending edges there.
    // A region fill places nodes by its spans instead and therefore visits all columns.
    if (f->kind != FILL_REGION && x > buf->box.max[0] + kSbuffNodeTol) break;
    Ring_t* line = SbuffColLine(buf, i);
    if (line == nullptr || line->nodes == nullptr) continue;
    Vec3_t s{x, buf->box.min[1], 0.0};
    Vec3_t e{x, buf->box.max[1], 0.0};
    // The context has to be aimed at the column and started before its edges are walked. Doing it
    // once per column is the reason the vertical edges are postponed: during the row pass the
    // context is aimed at a row.
    rc = ProjContextSetSegment(&s, &e, f->context);
    if (rc == ERR_OK) rc = ProjContextPositionStart(f->context);
    if (rc == ERR_OK) rc = Cancelled(f->monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The loop takes the head of the line each time and recycles it. Pending records were added
    // row by row, so the edges are walked with iy rising and the handler's records come out in
    // that order.
    int32_t left = RingCount(line);
    while (left-- > 0 && line->nodes != nullptr) {
      RingNode_t* node = line->nodes;
      SbuffPoint_t* pending = SbuffNodePoint(node);
      const int32_t ix = SbuffIx(pending);
      const int32_t iy = SbuffIy(pending);
      const TposResult_t a = NodePosition(SbuffNodeX(buf, ix), SbuffNodeY(buf, iy));
      const TposResult_t b = NodePosition(SbuffNodeX(buf, ix), SbuffNodeY(buf, iy) + buf->spacingY);
      // Both ends are bare nodes without a drop, so the walk places them itself with the context
      // as aimed at this column; the row pass's results are not reused.
      rc = Walk(f, &a, &b, false);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const Array_t* positions = buf->positions;
      if (f->kind == FILL_FILTERED && positions->count > 0) {
        const TposResult_t* first = static_cast<const TposResult_t*>(ArrayAt(positions, 0));
        const TposResult_t* last = static_cast<const TposResult_t*>(ArrayAt(positions, positions->count - 1));
        if (std::hypot(first->toolPosition.x - pending->v.x, first->toolPosition.y - pending->v.y) <=
            kSbuffSamePointTol)
          pending->v.z = first->toolPosition.z;
        if (std::hypot(last->toolPosition.x - SbuffContact(pending).x,
                       last->toolPosition.y - SbuffContact(pending).y) <= kSbuffSamePointTol)
          SbuffContact(pending).z = last->toolPosition.z;
      }
      rc = f->handler(ix, iy, positions, f->handlerData, scratch);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      rc = RingRecycleNodeUnchecked(node, line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    rc = RingAppendRing(scratch, line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind ProjFillChecks(const ProjSetup_t* setup, const Sbuff_t* buf, SbuffEdgeTest test, SbuffEdgeHandler handler) {
  if (setup == nullptr || buf == nullptr || test == nullptr || handler == nullptr || buf->positions == nullptr ||
      buf->stack == nullptr || buf->pool == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Runs the fills over the whole box: a row pass that places nodes, walks flagged row edges and
// notes flagged vertical edges, then the column pass. The latter comes last because it re-aims the
// context and needs the pending records of all rows.
ErrorKind RunFill(ProjFill* f) {
  Sbuff_t* buf = f->buf;
  ProjContext_t* raw = nullptr;
  ErrorKind rc = ProjContextCreate(f->setup, buf, f->kind == FILL_UNFILTERED ? nullptr : SbuffSameCellFilter,
                                   buf->positions, ProjSinkAppend, nullptr, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ContextPtr context(raw);
  f->context = raw;
  const double sum = f->setup->insideTol + f->setup->outsideTol;
  // The filtered fill walks at half the tolerance of the others. With 0.02 inside and 0.02 outside
  // it uses 0.01, the unfiltered fill 0.02.
  f->tolerance = f->kind == FILL_FILTERED ? sum / 4.0 : sum / 2.0;
  Rows rows;
  rc = rows.Create(buf->nodesX);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t j = 0; j < buf->nodesY; ++j) {
    rc = Cancelled(f->monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double y = SbuffNodeY(buf, j);
    // The line count is rounded, so the last line can lie outside the box. A side of 11 at spacing
    // 3 gives round(3.67) + 1 = 5 lines, the last at 12, and that one is skipped.
    if (y > buf->box.max[1] + kSbuffNodeTol) break;
    rows.Swap();
    Vec3_t s{buf->box.min[0], y, 0.0};
    // The segment ends one spacing beyond the last node, so the row's last node lies within it.
    Vec3_t e{buf->box.min[0] + buf->nodesX * buf->spacingX, y, 0.0};
    rc = ProjContextSetSegment(&s, &e, raw);
    // The search structures of the row; positions of a walk along the whole
    // row would reach no handler.
    if (rc == ERR_OK) rc = f->kind == FILL_UNFILTERED ? ProjContextPositionStart(raw) : ProjContextPrepare(raw);
    if (rc == ERR_OK && f->kind == FILL_UNFILTERED) rc = Cancelled(f->monitor);
    if (rc == ERR_OK) rc = ArrayClear(rows.cur);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Ring_t* line = SbuffRowLine(buf, j);
    for (int32_t i = 0; i < buf->nodesX; ++i) {
      const double x = SbuffNodeX(buf, i);
      // Leaving early shortens the row, but every row stops at the same column, so the indices of
      // two rows still match.
      if (x > buf->box.max[0] + kSbuffNodeTol) break;
      TposResult_t pos{};
      rc = PositionNode(f, x, y, &pos);
      if (rc == ERR_OK) rc = ArrayAdd(&pos, rows.cur);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (i == 0 || line == nullptr) continue;
      const TposResult_t* a = rows.At(rows.cur, i - 1);
      const TposResult_t* b = rows.At(rows.cur, i);
      if (f->test(a, b, f->testData) == 0) continue;
      rc = WalkEdge(buf, a, b, i - 1, j, f->handler, f->handlerData, line, f);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (j > 0) {
      rc = PendingEdges(f, rows, j);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  rc = ColumnPass(f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Places nodes over the whole box with the same-cell filter and the finer tolerance.
ErrorKind SbuffFill(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf, SbuffEdgeTest test, void* testData,
                    SbuffEdgeHandler handler, void* handlerData) {
  ErrorKind rc = ProjFillChecks(setup, buf, test, handler);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjFill f{FILL_FILTERED, monitor, setup, buf, test, testData, handler, handlerData, nullptr, 0.0};
  rc = RunFill(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// As SbuffFill, but the context gets no filter and the walks use the full mean tolerance; each row
// also starts the context with a positioning run.
ErrorKind SbuffFillUnfiltered(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf, SbuffEdgeTest test,
                              void* testData, SbuffEdgeHandler handler, void* handlerData) {
  ErrorKind rc = ProjFillChecks(setup, buf, test, handler);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjFill f{FILL_UNFILTERED, monitor, setup, buf, test, testData, handler, handlerData, nullptr, 0.0};
  rc = RunFill(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Runs its own row loop, since the rows come from the region scan and their nodes from its spans,
// then shares the column pass with the other fills. The context is re-aimed and started for each
// row before any node of that row is placed.
ErrorKind SbuffFillInRegion(CProgressMonitor* monitor, ProjSetup_t* setup, Sbuff_t* buf,
                            const TraceNestNode_t* region, SbuffEdgeTest test, void* testData,
                            SbuffEdgeHandler handler, void* handlerData) {
  ErrorKind rc = ProjFillChecks(setup, buf, test, handler);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjContext_t* raw = nullptr;
  rc = ProjContextCreate(setup, buf, SbuffSameCellFilter, buf->positions, ProjSinkAppend, nullptr, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ContextPtr context(raw);
  ProjFill f{FILL_REGION, monitor, setup, buf, test, testData, handler, handlerData, raw,
             (setup->insideTol + setup->outsideTol) / 2.0};
  Rows rows;
  rc = rows.Create(buf->nodesX);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ScanState scan;
  rc = SbuffScan2DCreate(&scan.state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t first = 0;
  int32_t last = -1;
  rc = SbuffScan2DBuildRegion(region, buf, scan.state, &first, &last);
  if (rc == ERR_OK) rc = Cancelled(monitor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto place = [&](int32_t, TposResult_t* pos) -> ErrorKind {
    const ErrorKind r = PositionNode(&f, pos->pathPoint.x, pos->pathPoint.y, pos);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    return ERR_OK;
  };
  for (int32_t j = first; j <= last; ++j) {
    rc = Cancelled(monitor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rows.Swap();
    const double y = SbuffNodeY(buf, j);
    Vec3_t s{buf->box.min[0], y, 0.0};
    Vec3_t e{buf->box.min[0] + buf->nodesX * buf->spacingX, y, 0.0};
    rc = ProjContextSetSegment(&s, &e, raw);
    if (rc == ERR_OK) rc = ProjContextPositionStart(raw);
    if (rc == ERR_OK) rc = RegionRow(buf, scan.state, rows, j, test, testData, handler, handlerData, place, WalkEdge, &f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (j > first) {
      rc = PendingEdges(&f, rows, j);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  rc = ColumnPass(&f);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Projects every row line and then every column line as a whole, without nodes or edge tests.
// convert receives only data and the emptied records array, so data has to lead it to what the
// projection produced; it leaves finished records whose cell is set here.
ErrorKind SbuffFillByProjection(CProgressMonitor* monitor, ProjContext_t* context, Array_t* records, Sbuff_t* buf,
                                SbuffConvertPositions convert, void* data) {
  if (context == nullptr || context->setup == nullptr || records == nullptr || buf == nullptr || convert == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The array's entries are read as SbuffPoint_t below, so another element size would misread
  // them.
  if (records->elemSize != static_cast<int32_t>(sizeof(SbuffPoint_t))) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double x0 = buf->box.min[0];
  const double y0 = buf->box.min[1];
  for (int32_t onColumn = 0; onColumn < 2; ++onColumn) {
    const int32_t n = onColumn != 0 ? buf->nodesX : buf->nodesY;
    for (int32_t k = 0; k < n; ++k) {
      ErrorKind rc = k % kSbuffProjectionPoll == 0 ? Cancelled(monitor) : ERR_OK;
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Vec3_t s{};
      Vec3_t e{};
      if (onColumn != 0) {
        const double x = SbuffNodeX(buf, k);
        if (x > buf->box.max[0] + kSbuffNodeTol) break;
        s = Vec3_t{x, y0, 0.0};
        e = Vec3_t{x, y0 + buf->nodesY * buf->spacingY, 0.0};
      } else {
        const double y = SbuffNodeY(buf, k);
        if (y > buf->box.max[1] + kSbuffNodeTol) break;
        s = Vec3_t{x0, y, 0.0};
        e = Vec3_t{x0 + buf->nodesX * buf->spacingX, y, 0.0};
      }
      rc = ProjContextSetSegment(&s, &e, context);
      if (rc == ERR_OK) rc = Cancelled(monitor);
      if (rc == ERR_OK) rc = ProjContextProject(context);
      if (rc == ERR_OK) rc = Cancelled(monitor);
      if (rc == ERR_OK) rc = ArrayClear(records);
      if (rc == ERR_OK) rc = convert(data, records);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      Ring_t* line = onColumn != 0 ? SbuffColLine(buf, k) : SbuffRowLine(buf, k);
      for (int32_t r = 0; r < records->count && line != nullptr; ++r) {
        SbuffPoint_t* p = static_cast<SbuffPoint_t*>(ArrayAt(records, r));
        if (onColumn != 0) {
          SbuffIx(p) = k;
          // The line fixes one cell index and the record's own point gives the other. With y0 = 0
          // and spacing 2, a record at y = 7 on column k gets cell (k, 3).
          SbuffIy(p) = TruncIndex((p->v.y - y0) / buf->spacingY);
        } else {
          SbuffIx(p) = TruncIndex((p->v.x - x0) / buf->spacingX);
          SbuffIy(p) = k;
        }
        rc = SbuffLineAdd(line, p);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
  }
  return ERR_OK;
}

// ---- Re-checking records -----------------------------------------------------

namespace {

struct StripDeleter {
  void operator()(TposStrip_t* s) const { TposStripFree(&s); }
};

// Drops at both ends of the edge s-e through a strip re-aimed at it.
ErrorKind DropEnds(const ProjSetup_t* setup, Sbuff_t* buf, TposStrip_t* strip, const Vec3_t& s, const Vec3_t& e,
                   const Vec3_t& na, const Vec3_t& nb, TposResult_t* a, TposResult_t* b) {
  // One strip is reused for all records, so the elements of the last edge are cleared first. The
  // order matters: elements are collected along s-e, cut into tip segments and assigned to the
  // strip before either drop can use it.
  ErrorKind rc = TposStripClear(strip);
  if (rc == ERR_OK) rc = ArrayClear(buf->segmentWork);
  if (rc == ERR_OK) rc = GridCollectAlongSegment(kOffsetKinds, &s, &e, setup->grid, buf->segmentWork);
  if (rc == ERR_OK) rc = TposStripSliceEdges(&s, &e, setup->tool, buf->segmentWork, buf->sliceWork);
  if (rc == ERR_OK) rc = TposStripAssign(&s, &e, buf->sliceWork, strip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *a = NodePosition(na.x, na.y);
  *b = NodePosition(nb.x, nb.y);
  const double qa[2] = {na.x, na.y};
  const double qb[2] = {nb.x, nb.y};
  rc = TposDropAtXY(setup->tool, qa, setup->part, nullptr, strip, a);
  if (rc == ERR_OK) rc = TposDropAtXY(setup->tool, qb, setup->part, nullptr, strip, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Drops the tool afresh at both nodes of each record's edge and removes the record when the test
// returns 0. The nodes come from the record's cell indices, so these have to be right before the
// call.
ErrorKind SbuffFilterRecords(const ProjSetup_t* setup, SbuffRecordTest test, void* data, Sbuff_t* buf) {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (setup->grid == nullptr || buf == nullptr || test == nullptr || buf->segmentWork == nullptr ||
      buf->sliceWork == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double x0 = buf->box.min[0];
  const double y0 = buf->box.min[1];
  // This first segment only brings the strip into being; DropEnds aims it at each record's edge
  // before it is used.
  const Vec3_t s0{x0, y0 - buf->spacingY, 0.0};
  const Vec3_t e0{x0, y0 + buf->spacingY, 0.0};
  TposStrip_t* raw = nullptr;
  ErrorKind rc = TposStripCreate(&s0, &e0, setup->grid->cellSize, &raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::unique_ptr<TposStrip_t, StripDeleter> strip(raw);
  for (int32_t onColumn = 1; onColumn >= 0; --onColumn) {
    const ArrayPtr_t* lines = onColumn != 0 ? buf->colLines : buf->rowLines;
    const int32_t n = onColumn != 0 ? buf->nodesX : buf->nodesY;
    for (int32_t k = 0; k < n; ++k) {
      Ring_t* line = SbuffLine(lines, k);
      if (line == nullptr || line->nodes == nullptr) continue;
      RingNode_t* node = line->nodes;
      // The count is taken before anything is removed, so each record is visited once. Coming back
      // to the line's first node could not end the loop, as that node may itself be removed.
      int32_t left = RingCount(line);
      while (left-- > 0) {
        // The successor is read before the test, because a rejected node is recycled and its link
        // can no longer be relied on.
        RingNode_t* next = RingNodeNext(node);
        const SbuffPoint_t* p = SbuffNodePoint(node);
        const int32_t ix = SbuffIx(p);
        const int32_t iy = SbuffIy(p);
        Vec3_t s{};
        Vec3_t e{};
        Vec3_t na{SbuffNodeX(buf, ix), SbuffNodeY(buf, iy), 0.0};
        Vec3_t nb{};
        if (onColumn != 0) {
          // One spacing to either side of the record covers both nodes of its cell. With spacing 2
          // and a record at y = 7 in the cell from 6 to 8, the strip runs from 5 to 9.
          s = Vec3_t{SbuffNodeX(buf, k), p->v.y - buf->spacingY, 0.0};
          e = Vec3_t{SbuffNodeX(buf, k), p->v.y + buf->spacingY, 0.0};
          nb = Vec3_t{na.x, SbuffNodeY(buf, iy + 1), 0.0};
        } else {
          s = Vec3_t{p->v.x - buf->spacingX, SbuffNodeY(buf, k), 0.0};
          e = Vec3_t{p->v.x + buf->spacingX, SbuffNodeY(buf, k), 0.0};
          nb = Vec3_t{SbuffNodeX(buf, ix + 1), na.y, 0.0};
        }
        TposResult_t a{};
        TposResult_t b{};
        rc = DropEnds(setup, buf, strip.get(), s, e, na, nb, &a, &b);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (test(data, &a, &b, p) == 0) {
          rc = RingRecycleNodeUnchecked(node, line);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        node = next;
      }
    }
  }
  return ERR_OK;
}

// Returns 1 when two positions lie in the same grid cell and 0 otherwise, also for a missing
// argument. Only the path points count, not the tool positions.
int32_t SbuffSameCellFilter(void* data, const TposResult_t* a, const TposResult_t* b) {
  const Sbuff_t* buf = static_cast<const Sbuff_t*>(data);
  if (buf == nullptr || a == nullptr || b == nullptr) return 0;
  auto sameBand = [](double u, double v, double origin, double spacing) {
    // The interval is widened by the tolerance, so touching a grid line counts as leaving the
    // band. With origin 0 and spacing 2, the values 2.5 and 3 both give band 1, while 2 and 3 give
    // bands 0 and 1 and are told apart.
    const double lo = std::min(u, v) - kSbuffNodeTol;
    const double hi = std::max(u, v) + kSbuffNodeTol;
    return std::trunc((lo - origin) / spacing) == std::trunc((hi - origin) / spacing) ? 1 : 0;
  };
  const double ax = a->pathPoint.x, bx = b->pathPoint.x;
  const double ay = a->pathPoint.y, by = b->pathPoint.y;
  // A coordinate that does not change is not tested. An edge along a grid line has that coordinate
  // exactly on the line, where the widened interval would always straddle two bands.
  if (ax != bx && sameBand(ax, bx, buf->box.min[0], buf->spacingX) == 0) return 0;
  if (ay == by) return 1;
  return sameBand(ay, by, buf->box.min[1], buf->spacingY);
}
