// The height-field class CGBuffer: set-up, node queries, whole-grid
// utilities, triangle rasterisation, mesh export, the per-corner cache, the
// marching-squares level contours with their refinement, and the scan-line
// region marking.
#include "buffers/GBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/cv.h"
#include "base/cvX.h"
#include "base/mopid.h"
#include "base/pln.h"
#include "base/tol.h"
#include "mesh/Tri.h"
#include "mesh/mesh.h"
#include "trace/displayHooks.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceRegions.h"
#include "trace/traceResample.h"

namespace {

const char kSrc[] = "src/GBuffer";

// Cell sizes at or below this are refused.
constexpr double kMinCell = 1e-14;
// Containment slack of ContainsXY and the flat test of IsFlat.
constexpr double kEdgeSlack = 1e-14;
// A node value on the level, and the level crossing's own tolerance.
constexpr double kOnLevel = 1e-14;
constexpr double kCrossTol = 1e-6;
// Contour ends joined within this.
constexpr double kChainGap = 1e-6;
// Near-cell radius of the profile: a little more than half a cell diagonal.
constexpr double kNearCellFactor = 2.1;
// The bisections halve their interval at most this many times: a tolerance of
// 0 (or not a number) would otherwise never end them.
constexpr int32_t kMaxBisections = 64;
// Heights within this of 0 count as zero for the corner cache.
constexpr double kCornerZero = 1e-6;
// Within this of the empty value a height counts as empty.
constexpr double kEmptySlack = 1e-6;
// Segments shorter (squared, 3D) than this decide nothing in RisingSide.
constexpr double kRisingMinLen2 = 1e-6;
// Growth steps of the mesh arrays.
constexpr int32_t kMeshArrayGrowth = 10;

inline double Dist2D(double ax, double ay, double bx, double by) { return std::hypot(bx - ax, by - ay); }

// Rounded index of a coordinate; far outside (or not a number) maps to -1.
int64_t RoundIndex(double v) {
  // The negated test also catches NaN, and the limit keeps the cast to int64 defined. Callers
  // treat a negative index as outside the grid, so -1 needs no special handling there.
  if (!(std::fabs(v) < 1e15)) return -1;
  return static_cast<int64_t>(MathRoundNearest(v));
}

// The order of a and b does not matter, and a value equal to either end counts as not between.
// PlaceContourPoints relies on that to stop when it hits the level exactly.
bool StrictlyBetween(double v, double a, double b) { return (a < v && v < b) || (b < v && v < a); }

// ContourAtLevel passes the same variables on to EmitCrossing, which creates a ring only for a
// null pointer, so the pointer has to be null after the destroy.
void FreeRing(Trace_t** t) { RingDestroy(t); }

}  // namespace

// ---- Life cycle -------------------------------------------------------------------

CGBuffer::CGBuffer() { Init(); }

CGBuffer::~CGBuffer() { Release(); }

// Overwrites every pointer without freeing it, so it may run only on a new object or after the
// arrays have been freed, as Release does.
void CGBuffer::Init() {
  stamp = -1;
  heights = nullptr;
  visitMarks = nullptr;
  flags = nullptr;
  cornerCache = nullptr;
  monitor = nullptr;
  BoxInitEmpty(&box);
  dx = dy = 0;
  nx = ny = 0;
  count = 0;
  tolerance = 0;
  emptyValue = kGbufEmptyValue;
  minHeight = maxHeight = 0;
}

// The slots go before the cache that holds their pointer. Because Init follows, a second call
// finds only null pointers. The monitor is dropped too, not freed, so it has to be set again after
// GbufSetup or CopyFrom.
void CGBuffer::Release() {
  free(heights);
  free(visitMarks);
  free(flags);
  if (cornerCache != nullptr) free(cornerCache->slots);
  free(cornerCache);
  Init();
}

// Grows the box by the margin and fits the grid to it from the lower corner. All arguments are
// checked before Release, so a refused call leaves the old contents as they were; a failed
// allocation leaves an empty buffer that keeps only its empty value.
ErrorKind CGBuffer::GbufSetup(const Box_t* inBox, const Vec3_t* margin, double inTolerance, double cellDx,
                              double cellDy) {
  if (!(cellDx > kMinCell) || !(cellDy > kMinCell) || !std::isfinite(cellDx) || !std::isfinite(cellDy) ||
      inBox == nullptr || margin == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double lo[3], hi[3];
  const double m[3] = {margin->x, margin->y, margin->z};
  for (int k = 0; k < 3; ++k) {
    if (inBox->min[k] > inBox->max[k]) return ErrorFail(ERR_BAD_ARG, kSrc);
    lo[k] = inBox->min[k] - m[k];
    hi[k] = inBox->max[k] + m[k];
    if (!std::isfinite(lo[k]) || !std::isfinite(hi[k]) || lo[k] > hi[k]) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Counted in double, where a huge extent cannot overflow. Since the product is held to the int32
  // range as well, nx * ny below is exact in 32 bits.
  const double fx = std::trunc((hi[0] - lo[0]) / cellDx) + 1;
  const double fy = std::trunc((hi[1] - lo[1]) / cellDy) + 1;
  constexpr double kMaxCount = std::numeric_limits<int32_t>::max();
  if (!(fx <= kMaxCount) || !(fy <= kMaxCount) || !(fx * fy <= kMaxCount)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Release ends in Init, which would put back the default empty value, so the current one is
  // carried across.
  const float keepEmpty = emptyValue;
  Release();
  emptyValue = keepEmpty;
  box.min[0] = lo[0];
  box.min[1] = lo[1];
  box.min[2] = lo[2];
  box.max[2] = hi[2];
  tolerance = inTolerance;
  dx = cellDx;
  dy = cellDy;
  nx = static_cast<int32_t>(fx);
  ny = static_cast<int32_t>(fy);
  // The upper corner moves back to the last node. With x from 0 to 10 and a spacing of 3,
  // trunc(3.33) + 1 gives 4 nodes at 0, 3, 6 and 9, and the box ends at 9.
  box.max[0] = lo[0] + (nx - 1) * dx;
  box.max[1] = lo[1] + (ny - 1) * dy;
  count = nx * ny;
  heights = static_cast<float*>(malloc(static_cast<size_t>(count) * sizeof(float)));
  if (heights == nullptr) {
    Release();
    emptyValue = keepEmpty;
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  FillHeights(emptyValue);
  stamp = MopNextId();
  return ERR_OK;
}

// Copies the geometry, the empty value and the heights. Flags, visit marks, corner cache and
// monitor stay null, and minHeight and maxHeight stay 0 until ComputeHeightRange runs.
ErrorKind CGBuffer::CopyFrom(const CGBuffer* source) {
  if (source == nullptr || !(source->dx > kMinCell) || !(source->dy > kMinCell)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The product is formed in 64 bits so that a source with inconsistent sizes cannot match count
  // by wrapping round. The memcpy below depends on count describing the array.
  if (source->count < 0 || static_cast<int64_t>(source->nx) * source->ny != source->count ||
      (source->count > 0 && source->heights == nullptr)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Must come before Release, which would free the heights that are about to be copied.
  if (source == this) return ERR_OK;
  Release();
  BoxCopy(&source->box, &box);
  tolerance = source->tolerance;
  dx = source->dx;
  dy = source->dy;
  nx = source->nx;
  ny = source->ny;
  emptyValue = source->emptyValue;
  count = source->count;
  if (count > 0) {
    heights = static_cast<float*>(malloc(static_cast<size_t>(count) * sizeof(float)));
    if (heights == nullptr) {
      Release();
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    memcpy(heights, source->heights, static_cast<size_t>(count) * sizeof(float));
  }
  stamp = MopNextId();
  return ERR_OK;
}

// ---- Virtual base behaviours ------------------------------------------------------

double CGBuffer::EvaluateAt(void*, const Vec3_t*) { return 0.0; }

// Region filling calls this with the nest node as the context. Without a context the node gets the
// empty value; otherwise the point passed on carries the node's present height as z.
double CGBuffer::EvaluateNode(void* context, int32_t i, int32_t j) {
  if (context == nullptr) return emptyValue;
  const Vec3_t p = NodePoint(i, j);
  return EvaluateAt(context, &p);
}

ErrorKind CGBuffer::PositionTrace(double, Trace_t*) { return ERR_OK; }

// Hook for derived classes, called by MarkRegionsFromCurves after each filled region. At that
// moment bit 0 of the flags is clear on the region's nodes and set on the others.
void CGBuffer::OnRegionMarked(TraceNestNode_t*, TraceListNode_t*) {}

// ---- Nodes ---------------------------------------------------------------------------

float CGBuffer::Height(int32_t i, int32_t j) const {
  // Nodes are stored column by column, j running fastest. A node outside the grid reads as 0,
  // which cannot be told from a real height of 0, so callers that interpolate keep their indices
  // inside.
  if (heights == nullptr || i < 0 || j < 0 || i >= nx || j >= ny) return 0.0f;
  return heights[static_cast<int64_t>(i) * ny + j];
}

void CGBuffer::SetHeight(int32_t i, int32_t j, float value) {
  if (heights == nullptr || i < 0 || j < 0 || i >= nx || j >= ny) return;
  heights[static_cast<int64_t>(i) * ny + j] = value;
}

Vec3_t CGBuffer::NodePoint(int32_t i, int32_t j) const {
  return Vec3_t{box.min[0] + i * dx, box.min[1] + j * dy, static_cast<double>(Height(i, j))};
}

// Gives the nearest node and clamps to the grid, so the result does not reveal whether the value
// lay outside. Code that has to know uses RoundIndex instead. The end tests run before the cast
// and so also handle infinite values.
int32_t CGBuffer::NodeIndex(int32_t axis, double value) const {
  const double origin = axis == 0 ? box.min[0] : box.min[1];
  const double spacing = axis == 0 ? dx : dy;
  const int32_t n = axis == 0 ? nx : ny;
  if (n <= 0 || !(spacing > 0)) return 0;
  const double r = (value - origin) / spacing;
  if (std::isnan(r)) return 0;
  if (r <= 0) return 0;
  if (r >= n - 1) return n - 1;
  // MathRoundNearest's rule (halves go down, within kTolZero of the upper
  // integer goes up) without its general decimal scaling: this runs for
  // every column of every rasterised triangle.
  const double f = std::floor(r), c = std::ceil(r);
  // For r = 2.5 both distances are 0.5, the strict comparison fails and the result is 2; r = 2.6
  // gives 3.
  const double rounded = c - r <= kTolZero ? c : (r - f <= kTolZero || !(c - r < r - f)) ? f : c;
  return std::clamp(static_cast<int32_t>(rounded), 0, n - 1);
}

void CGBuffer::NodeIndexRange(int32_t axis, double a, double b, int32_t* first, int32_t* last) const {
  *first = NodeIndex(axis, std::min(a, b));
  *last = NodeIndex(axis, std::max(a, b));
}

bool CGBuffer::ContainsXY(const Vec3_t* p) const {
  return p->x >= box.min[0] - kEdgeSlack && p->x <= box.max[0] + kEdgeSlack && p->y >= box.min[1] - kEdgeSlack &&
         p->y <= box.max[1] + kEdgeSlack;
}

// Looks at the z range of the box, not at the heights. After the heights change, FitZRange has to
// run before this reflects them.
bool CGBuffer::IsFlat() const { return std::fabs(box.min[2] - box.max[2]) <= kEdgeSlack; }

// On success *out takes the x and y of the point and the z of a triangle's plane. On 0 it is left
// untouched. A grid with fewer than two nodes in either direction has no cell and gives 0.
int32_t CGBuffer::HeightAtPoint(const Vec3_t* point, Vec3_t* out) const {
  if (heights == nullptr || nx < 2 || ny < 2) return 0;
  const int64_t i = RoundIndex((point->x - box.min[0]) / dx);
  const int64_t j = RoundIndex((point->y - box.min[1]) / dy);
  if (i < 0 || j < 0 || i >= nx || j >= ny) return 0;
  // The cell whose first corner is the nearest node; on the last node column
  // or row the cell before it, so that no corner lies past the grid.
  const int32_t ci = static_cast<int32_t>(std::min<int64_t>(i, nx - 2));
  const int32_t cj = static_cast<int32_t>(std::min<int64_t>(j, ny - 2));
  const Vec3_t p00 = NodePoint(ci, cj), p10 = NodePoint(ci + 1, cj), p11 = NodePoint(ci + 1, cj + 1),
               p01 = NodePoint(ci, cj + 1);
  // The cell is split along the diagonal from (ci, cj) to (ci+1, cj+1), and the first triangle
  // that yields a height wins. ToMeshArrays splits along the other diagonal, so the two surfaces
  // differ inside a cell whose corners are not coplanar.
  const Vec3_t* tris[2][3] = {{&p00, &p10, &p11}, {&p00, &p01, &p11}};
  for (auto& t : tris) {
    Vec3_t n{0, 0, 0};
    TriNormal(t[0], t[1], t[2], &n);
    Vec3_t hit{0, 0, 0};
    int32_t found = 0;
    if (TriPlaneZAtXY(point->x, point->y, t[0], &n, &hit, &found) == ERR_OK && found != 0) {
      *out = Vec3_t{point->x, point->y, hit.z};
      return 1;
    }
  }
  return 0;
}

// Collects the height at both ends, with parameters 0 and 1, and every crossing of the segment
// with a cell side, then sorts them. A side shared by two examined cells is tested from both, so a
// crossing can occur twice. After an error out may hold part of the profile.
ErrorKind CGBuffer::ProfileAlongSegment(const Vec3_t* a, const Vec3_t* b, Array_t* out) const {
  if (a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto add = [&](double x, double y, double z, double t) -> ErrorKind {
    TracePosition_t p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.param = t;
    return ArrayAdd(&p, out);
  };
  Vec3_t h{0, 0, 0};
  if (HeightAtPoint(a, &h) != 0) {
    rc = add(h.x, h.y, h.z, 0.0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (Dist2D(a->x, a->y, b->x, b->y) < kMinCell) return ERR_OK;
  if (heights != nullptr && nx >= 2 && ny >= 2) {
    // Only cells of the grid: a cell past the last node column or row would
    // interpolate towards the height 0 that such nodes read.
    auto cellRange = [&](double lo, double hi, double origin, double spacing, int32_t n, int32_t* f, int32_t* l) {
      // Clamping comes before the cast, so a distant coordinate cannot overflow the index. NaN
      // gives the range 0 to -1, which leaves the loops empty.
      const double cf = (lo - origin) / spacing, cl = (hi - origin) / spacing;
      *f = std::isnan(cf) ? 0 : static_cast<int32_t>(std::clamp(std::trunc(cf), 0.0, static_cast<double>(n - 2)));
      *l = std::isnan(cl) ? -1 : static_cast<int32_t>(std::clamp(std::trunc(cl), 0.0, static_cast<double>(n - 2)));
    };
    int32_t i0, i1, j0, j1;
    cellRange(std::min(a->x, b->x), std::max(a->x, b->x), box.min[0], dx, nx, &i0, &i1);
    cellRange(std::min(a->y, b->y), std::max(a->y, b->y), box.min[1], dy, ny, &j0, &j1);
    // A line through a cell passes its centre within half the diagonal. For a square cell of side
    // 1 that is 0.7071, and sqrt(2.1) / 2 is 0.7246, so no crossed cell is lost. Taking the larger
    // spacing covers oblong cells.
    const double nearDist = std::sqrt(kNearCellFactor) * std::max(dx, dy) / 2 + kTolPoint;
    for (int32_t i = i0; i <= i1; ++i) {
      for (int32_t j = j0; j <= j1; ++j) {
        const Vec3_t c{box.min[0] + i * dx + dx / 2, box.min[1] + j * dy + dy / 2, 0};
        Vec3_t foot{0, 0, 0};
        double t = -1, dist = 0;
        rc = CvProjectOnSegment2D(&c, a, b, &foot, &t, &dist);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (Dist2D(c.x, c.y, foot.x, foot.y) > nearDist) continue;
        for (int32_t e = 1; e <= 4; ++e) {
          int32_t ia, ja, ib, jb;
          EdgeCorners(i, j, e, &ia, &ja, &ib, &jb);
          const Vec3_t A = NodePoint(ia, ja), B = NodePoint(ib, jb);
          Vec3_t X{0, 0, 0}, X2{0, 0, 0};
          double s = 0, u = 0, s2 = 0, u2 = 0;
          int32_t state = CVX_NONE;
          rc = CvXLineLine(&A, &B, a, b, &X, &s, &u, &X2, &s2, &u2, &state);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (state != CVX_MEET) continue;
          // Two parameters are in play: s runs along the cell side and interpolates the height,
          // while u runs along the profile segment and becomes the sort key.
          rc = add(X.x, X.y, A.z + s * (B.z - A.z), u);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
      }
    }
  }
  if (HeightAtPoint(b, &h) != 0) {
    rc = add(h.x, h.y, h.z, 1.0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Crossings were gathered in the order of the cells, not along the segment; only this sort makes
  // the result a profile.
  rc = ArraySort(out, TracePositionCompare);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Compares the heights left and right of each piece until one pair differs by more than the point
// tolerance: 1 when the right side is higher, -1 when the left is, 0 when nothing decides. The
// closing piece from the last vertex to the first is not examined.
int32_t CGBuffer::RisingSide(const Trace_t* trace) const {
  if (trace == nullptr || trace->nodes == nullptr) return 0;
  double zL = 0, zR = 0;
  const RingNode_t* first = trace->nodes;
  for (const RingNode_t* n = RingNodeNext(first); n != first; n = RingNodeNext(n)) {
    const TraceVertex_t* p = TraceNodeVertex(RingNodePrev(n));
    const TraceVertex_t* q = TraceNodeVertex(n);
    Vec3_t d{q->x - p->x, q->y - p->y, q->z - p->z};
    const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    if (len2 < kRisingMinLen2) continue;
    const double len = std::sqrt(len2);
    d = Vec3_t{d.x / len, d.y / len, d.z / len};
    // The direction turned a quarter counter-clockwise: a piece running along (1, 0) has its left
    // side at (0, 1).
    Vec3_t nrm{-d.y, d.x, 0};
    const double nl = std::hypot(nrm.x, nrm.y);
    if (nl > kMinCell) nrm = Vec3_t{nrm.x / nl, nrm.y / nl, 0};
    const Vec3_t m{(p->x + q->x) / 2, (p->y + q->y) / 2, (p->z + q->z) / 2};
    // The sum of the spacings is longer than a cell diagonal, so the samples are taken beyond the
    // cell the piece passes through.
    const double e = dx + dy;
    const Vec3_t left{m.x + e * nrm.x, m.y + e * nrm.y, m.z};
    const Vec3_t right{m.x - e * nrm.x, m.y - e * nrm.y, m.z};
    Vec3_t h{0, 0, 0};
    // A sample without a height leaves the value from an earlier piece in place, or the initial 0.
    if (HeightAtPoint(&left, &h) != 0) zL = h.z;
    if (HeightAtPoint(&right, &h) != 0) zR = h.z;
    if (zR > zL + kTolPoint) return 1;
    if (zR + kTolPoint < zL) return -1;
  }
  return 0;
}

// ---- Whole grid ------------------------------------------------------------------------

void CGBuffer::ResetHeights(float value, float borderValue) {
  FillHeights(value);
  SetBorder(borderValue);
  // The floor of the box follows the border value, while its top keeps its old value.
  box.min[2] = borderValue;
}

void CGBuffer::SetBorder(float value) {
  if (heights == nullptr || count <= 0) return;
  for (int32_t j = 0; j < ny; ++j) {
    SetHeight(0, j, value);
    SetHeight(nx - 1, j, value);
  }
  for (int32_t i = 0; i < nx; ++i) {
    SetHeight(i, 0, value);
    SetHeight(i, ny - 1, value);
  }
}

void CGBuffer::FillHeights(float value) {
  if (heights == nullptr) return;
  std::fill(heights, heights + count, value);
}

void CGBuffer::ReplaceEmpty(float value) {
  if (heights == nullptr) return;
  for (int32_t k = 0; k < count; ++k) {
    // Heights below the empty value are replaced too. The empty value itself stays as it is, so
    // nodes emptied later can be replaced by another call.
    if (heights[k] <= emptyValue + kEmptySlack || std::fabs(heights[k] - emptyValue) <= kEmptySlack) heights[k] = value;
  }
}

// The maximum is taken over all nodes, the minimum only over those above the empty value, so
// uncovered nodes do not pull it down. If every node is empty, minHeight stays at its starting
// 3.4e38; a buffer without heights sets both to the empty value.
void CGBuffer::ComputeHeightRange() {
  double hi = -3.4e38, lo = 3.4e38;
  bool any = false;
  for (int32_t k = 0; heights != nullptr && k < count; ++k) {
    any = true;
    const double h = heights[k];
    if (h > hi) hi = h;
    if (h > emptyValue && h < lo) lo = h;
  }
  maxHeight = hi;
  minHeight = lo;
  if (!any) maxHeight = minHeight = emptyValue;
}

void CGBuffer::FitZRange() {
  ComputeHeightRange();
  box.min[2] = minHeight;
  box.max[2] = maxHeight;
}

// The caller's array must hold count floats in the storage order of the nodes, i * ny + j. The
// stamp is not renewed.
void CGBuffer::SetHeights(const float* values) {
  if (heights == nullptr || values == nullptr || count <= 0) return;
  memcpy(heights, values, static_cast<size_t>(count) * sizeof(float));
}

// The copy belongs to the caller and is released with free. When out is given, *out is null after
// any failure.
ErrorKind CGBuffer::GetHeightsCopy(float** out) const {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (count <= 0 || heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  float* copy = static_cast<float*>(malloc(static_cast<size_t>(count) * sizeof(float)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  memcpy(copy, heights, static_cast<size_t>(count) * sizeof(float));
  *out = copy;
  return ERR_OK;
}

// Flags that exist are kept with their contents, and new ones are not initialised, so callers
// clear them before reading. Their mere presence also switches FillRegionRows from writing heights
// to clearing bits.
ErrorKind CGBuffer::AllocFlags() {
  if (flags != nullptr) return ERR_OK;
  if (count <= 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  flags = static_cast<int32_t*>(malloc(static_cast<size_t>(count) * sizeof(int32_t)));
  if (flags == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  return ERR_OK;
}

// The null pointer matters beyond the memory: it makes FillRegionRows write heights again.
void CGBuffer::FreeFlags() {
  free(flags);
  flags = nullptr;
}

void CGBuffer::ClearFlags() {
  if (flags != nullptr) std::fill(flags, flags + count, 0);
}

// Only bit 0 is replaced, the other bits survive. MarkRegionsFromCurves sets it everywhere before
// a region is filled, so a set bit means outside the region.
void CGBuffer::SetFlagBit(int32_t value) {
  if (flags == nullptr) return;
  for (int32_t k = 0; k < count; ++k) flags[k] = (flags[k] & ~1) | (value & 1);
}

// Marks exist only while ContourAtLevel runs. At any other time, and for nodes outside the grid,
// this reads 0, that is, unvisited.
int16_t CGBuffer::VisitMark(int32_t i, int32_t j) const {
  if (visitMarks == nullptr || i < 0 || j < 0 || i >= nx || j >= ny) return 0;
  return visitMarks[static_cast<int64_t>(i) * ny + j];
}

bool CGBuffer::IsVisited(int32_t i, int32_t j) const { return VisitMark(i, j) != 0; }

void CGBuffer::SetVisitMark(int32_t i, int32_t j, int16_t mark) {
  if (visitMarks == nullptr || i < 0 || j < 0 || i >= nx || j >= ny) return;
  visitMarks[static_cast<int64_t>(i) * ny + j] = mark;
}

ErrorKind CGBuffer::CheckCancel() const {
  if (ProgressMonitorCancelled(monitor) != 0) return ERR_CANCELLED;
  return ERR_OK;
}

// ---- Meshes and export ---------------------------------------------------------------------

ErrorKind CGBuffer::TriangleSpan(const Vec3_t corners[3], const Vec3_t* s, const Vec3_t* e, Vec3_t* entry,
                                 double* tmin, Vec3_t* exit, double* tmax) {
  *tmin = DBL_MAX;
  *tmax = -DBL_MAX;
  // The grid's scan lines run along an axis: the crossing with an edge is
  // one division, with the general intersection's rules (parallel edges,
  // and edges within the point tolerance of the line, meet nothing).
  const int axis = e->x == s->x && std::fabs(e->y - s->y) > kTolZero   ? 0
                   : e->y == s->y && std::fabs(e->x - s->x) > kTolZero ? 1
                                                                       : -1;
  ErrorKind last = ERR_OK;
  for (int k = 0; k < 3; ++k) {
    const Vec3_t& p = corners[k];
    const Vec3_t& q = corners[(k + 1) % 3];
    const double ex = q.x - p.x, ey = q.y - p.y;
    // The squared length is compared with 1e-14, so an edge up to 1e-7 long in XY is passed over.
    // A vertical edge has no XY direction to intersect.
    if (ex * ex + ey * ey <= kMinCell) continue;
    double sp = 0, t = 0;
    Vec3_t X{0, 0, 0};
    if (axis >= 0) {
      const double at = axis == 0 ? s->x : s->y;
      const double pa = axis == 0 ? p.x : p.y, qa = axis == 0 ? q.x : q.y;
      const double ea = axis == 0 ? ex : ey;
      if (ea * ea <= kTolZero * kTolZero * (ex * ex + ey * ey)) continue;
      // An edge lying on the scan line has no single crossing. The other edges meet the line at
      // its ends and supply the span.
      if (std::fabs(pa - at) <= kTolPoint && std::fabs(qa - at) <= kTolPoint) continue;
      // For the column x = 1 and an edge from (0, 0, 0) to (2, 4, 10), sp is 1 / 2, the crossing
      // is (1, 2) and its height below becomes 5. Here t is the position along the scan line.
      sp = (at - pa) / ea;
      X = axis == 0 ? Vec3_t{at, p.y + sp * ey, 0} : Vec3_t{p.x + sp * ex, at, 0};
      t = axis == 0 ? (X.y - s->y) / (e->y - s->y) : (X.x - s->x) / (e->x - s->x);
    } else {
      Vec3_t X2{0, 0, 0};
      double s2 = 0, t2 = 0;
      int32_t state = CVX_NONE;
      last = CvXLineLine(&p, &q, s, e, &X, &sp, &t, &X2, &s2, &t2, &state);
      if (last != ERR_OK || state < 0 || state >= CVX_PARALLEL) continue;
    }
    // Crossings at the very ends of an edge count, so a line through a corner is found on both
    // edges there. That does no harm, since only the smallest and largest t are kept.
    if (sp < -kTolZero || sp > kTolAboveOne) continue;
    const Vec3_t m{X.x, X.y, p.z + sp * (q.z - p.z)};
    if (t < *tmin) {
      *tmin = t;
      *entry = m;
    }
    if (t > *tmax) {
      *tmax = t;
      *exit = m;
    }
  }
  return last;
}

void CGBuffer::SpanNodes(double origin, double spacing, int32_t n, double a, double b, int32_t* first,
                         int32_t* last) {
  // Unlike NodeIndexRange, which takes the nearest nodes, this keeps to nodes within the span.
  // With origin 0, spacing 1 and more than four nodes, a span from 1.3 to 3.8 gives nodes 2 to 3
  // here and 1 to 4 there. An empty result has first above last.
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double c = (lo - origin) / spacing, d = (hi - origin) / spacing + kTolProduct;
  if (!(c < n) || !(d >= 0)) {  // outside, or not a number
    *first = 0;
    *last = -1;
    return;
  }
  const double ic = std::trunc(std::max(c, -1.0));
  *first = static_cast<int32_t>(c - ic > kTolProduct ? ic + 1 : ic);
  *first = std::max(*first, 0);
  *last = static_cast<int32_t>(std::min(std::trunc(d), n - 1.0));
}

// Cuts the triangle with each grid line in its range and interpolates between entry and exit,
// raising a node only when the triangle is higher there. Overlapping triangles therefore leave
// their upper surface. spanOnly restricts the nodes to those within the span; lowest and highest
// change only for nodes written.
ErrorKind CGBuffer::ScanTriangle(const Vec3_t c[3], bool spanOnly, double* lowest, double* highest) {
  const double xmin = std::min({c[0].x, c[1].x, c[2].x}), xmax = std::max({c[0].x, c[1].x, c[2].x});
  const double ymin = std::min({c[0].y, c[1].y, c[2].y}), ymax = std::max({c[0].y, c[1].y, c[2].y});
  // Scan along the longer XY extent: columns when the x extent is larger.
  const bool columns = xmax - xmin > ymax - ymin;
  const int axis = columns ? 0 : 1, oa = 1 - axis;
  const double origin = box.min[axis], spacing = columns ? dx : dy;
  const int32_t n = columns ? nx : ny, other = columns ? ny : nx;
  const double lo = columns ? xmin : ymin, hi = columns ? xmax : ymax;
  const double cf = std::trunc((lo - origin) / spacing - kTolPoint);
  const double cl = std::trunc((hi - origin) / spacing + kTolPoint);
  // Written so that NaN also leaves here. Past this point the line range can be clamped to the
  // grid, which the unchecked array access below depends on.
  if (!(cl >= 0) || !(cf <= n - 1)) return ERR_OK;
  const int32_t c0 = static_cast<int32_t>(std::max(cf, 0.0)), c1 = static_cast<int32_t>(std::min(cl, n - 1.0));
  const double span = (other - 1) * (columns ? dy : dx);
  for (int32_t k = c0; k <= c1; ++k) {
    const double at = origin + k * spacing;
    const Vec3_t s = columns ? Vec3_t{at, box.min[1], 0} : Vec3_t{box.min[0], at, 0};
    const Vec3_t e = columns ? Vec3_t{at, box.min[1] + span, 0} : Vec3_t{box.min[0] + span, at, 0};
    Vec3_t entry{0, 0, 0}, exit{0, 0, 0};
    double tmin = 0, tmax = 0;
    const ErrorKind rc = TriangleSpan(c, &s, &e, &entry, &tmin, &exit, &tmax);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Also drops lines that miss the triangle: TriangleSpan then leaves tmin at DBL_MAX.
    if (tmin > kTolAboveOne || tmax < -kTolZero) continue;
    const double ea = oa == 0 ? entry.x : entry.y, xa = oa == 0 ? exit.x : exit.y;
    int32_t r0, r1;
    if (spanOnly) {
      SpanNodes(box.min[oa], oa == 0 ? dx : dy, other, ea, xa, &r0, &r1);
    } else {
      NodeIndexRange(oa, ea, xa, &r0, &r1);
    }
    const double dAlong = xa - ea, dz = exit.z - entry.z;
    for (int32_t r = r0; r <= r1; ++r) {
      const double pos = box.min[oa] + r * (oa == 0 ? dx : dy);
      // The mean height serves a span of no length, and also a node whose step exceeds the whole
      // rise. With entry 1.3 and exit 3.8, the rounded node 4 lies at 2.7 / 2.5 = 1.08 of the span
      // and keeps the mean.
      double z = (entry.z + exit.z) / 2;
      if (std::fabs(dAlong) > kMinCell) {
        const double inc = ((pos - ea) / dAlong) * dz;
        if (!(std::fabs(inc) > std::fabs(dz))) z = entry.z + inc;
      }
      // No bounds test is made here: k and r were both limited to the grid above. The heights must
      // exist, which RasteriseMeshes checks before its loop.
      float& h = columns ? heights[static_cast<int64_t>(k) * ny + r] : heights[static_cast<int64_t>(r) * ny + k];
      if (columns ? z >= h : z > h) {
        h = static_cast<float>(z);
        *lowest = std::min(*lowest, z);
        *highest = std::max(*highest, z);
      }
    }
  }
  return ERR_OK;
}

ErrorKind CGBuffer::RasteriseMeshes(const Ring_t* meshes) {
  // Nodes no triangle covers stay empty, and parts below z = 0 keep their
  // heights.
  FillHeights(emptyValue);
  if (meshes == nullptr || meshes->nodes == nullptr || heights == nullptr) return ERR_OK;
  double lowest = DBL_MAX, highest = -DBL_MAX;
  const RingNode_t* firstMesh = meshes->nodes;
  const RingNode_t* mn = firstMesh;
  do {
    const Mesh_t* mesh = *static_cast<Mesh_t* const*>(mn->payload);
    // Advancing comes before the null test, as the continue would otherwise evaluate the loop
    // condition on the same node.
    mn = RingNodeNext(mn);
    if (mesh == nullptr) continue;
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
      const MeshTriangle_t* tri = &mesh->triangles[t];
      if (MeshIsHidden(tri->flags) != 0) continue;
      MeshVertex_t* v[3];
      ErrorKind rc = MeshTriangleVertices(tri, v);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
      rc = ScanTriangle(c, false, &lowest, &highest);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } while (mn != firstMesh);
  return ERR_OK;
}

// Every node becomes a vertex, empty ones included, and every cell two triangles. The arrays pass
// to the caller only on success; on failure both are freed and the caller's pointers are not
// changed.
ErrorKind CGBuffer::ToMeshArrays(Array_t** vertices, Array_t** indices) const {
  if (vertices == nullptr || indices == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Array_t* va = nullptr;
  Array_t* ia = nullptr;
  const int32_t cells = nx > 1 && ny > 1 ? (nx - 1) * (ny - 1) : 0;
  // Six indices per cell can exceed int32 although the node count fits, so the size is checked in
  // 64 bits before cells * 6 is formed.
  if (static_cast<int64_t>(cells) * 6 > std::numeric_limits<int32_t>::max()) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayCreate(sizeof(Vec3_t), std::max(count, 1), kMeshArrayGrowth, &va);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(int32_t), std::max(cells * 6, 1), kMeshArrayGrowth, &ia);
  for (int32_t i = 0; rc == ERR_OK && i < nx; ++i) {
    for (int32_t j = 0; rc == ERR_OK && j < ny; ++j) {
      const Vec3_t p = NodePoint(i, j);
      rc = ArrayAdd(&p, va);
    }
  }
  for (int32_t i = 0; rc == ERR_OK && i + 1 < nx; ++i) {
    for (int32_t j = 0; rc == ERR_OK && j + 1 < ny; ++j) {
      // The indices rely on the vertices having been added with j fastest. With ny = 3, cell (1,
      // 0) has a = 3, b = 4, c = 6, d = 7 and gives the triangles 3, 4, 6 and 6, 4, 7.
      const int32_t a = i * ny + j, b = i * ny + j + 1, c = (i + 1) * ny + j, d = (i + 1) * ny + j + 1;
      const int32_t idx[6] = {a, b, c, c, b, d};
      for (int k = 0; rc == ERR_OK && k < 6; ++k) rc = ArrayAdd(&idx[k], ia);
    }
  }
  if (rc != ERR_OK) {
    ArrayFree(va);
    ArrayFree(ia);
    return ErrorFail(rc, kSrc);
  }
  *vertices = va;
  *indices = ia;
  return ERR_OK;
}

// Stores a pair of values from the callback for each corner of each triangle kept. The slots are
// packed: a skipped triangle takes none, so a reader has to walk the cells in the same order with
// the same skip tests. The cache is reused by later calls until Release frees it.
ErrorKind CGBuffer::ComputeCornerValues(int32_t skipZero, GbufCornerFn callback) {
  if (callback == nullptr || heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (cornerCache == nullptr) {
    auto* cache = static_cast<GbufCornerCache_t*>(calloc(1, sizeof(GbufCornerCache_t)));
    if (cache == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    cache->slots = static_cast<float(*)[2]>(calloc(static_cast<size_t>(count) * 6, sizeof(float[2])));
    if (cache->slots == nullptr) {
      free(cache);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    cornerCache = cache;
  }
  ComputeHeightRange();
  // The callback gets a box with the z range of the heights, just recomputed, rather than that of
  // the buffer's own box.
  const Box_t B{{box.min[0], box.min[1], minHeight}, {box.max[0], box.max[1], maxHeight}};
  const Vec3_t centre{(B.min[0] + B.max[0]) / 2, (B.min[1] + B.max[1]) / 2, (B.min[2] + B.max[2]) / 2};
  const double r = std::sqrt((B.max[0] - B.min[0]) * (B.max[0] - B.min[0]) + (B.max[1] - B.min[1]) * (B.max[1] - B.min[1]) +
                             (B.max[2] - B.min[2]) * (B.max[2] - B.min[2])) /
                   2;
  const double L = std::max({B.max[0] - B.min[0], B.max[1] - B.min[1], B.max[2] - B.min[2]});
  const bool flat = IsFlat();
  int64_t slot = 0;
  for (int32_t i = 0; i + 1 < nx; ++i) {
    for (int32_t j = 0; j + 1 < ny; ++j) {
      const Vec3_t P0 = NodePoint(i, j), P1 = NodePoint(i + 1, j), P2 = NodePoint(i + 1, j + 1), P3 = NodePoint(i, j + 1);
      const Vec3_t* tris[2][3] = {{&P0, &P1, &P3}, {&P2, &P3, &P1}};
      for (auto& t : tris) {
        bool skip = false;
        if (skipZero != 0) {
          // With skipZero, triangles lying at height 0 are left out; otherwise those lying at the
          // lowest height are. The second rule is suspended for a flat box, where it could remove
          // the whole surface.
          skip = std::fabs(t[0]->z) <= kCornerZero && std::fabs(t[1]->z) <= kCornerZero && std::fabs(t[2]->z) <= kCornerZero;
        } else if (!flat) {
          skip = std::fabs(t[0]->z - minHeight) <= kTolZero && std::fabs(t[1]->z - minHeight) <= kTolZero &&
                 std::fabs(t[2]->z - minHeight) <= kTolZero;
        }
        if (skip) continue;
        Vec3_t n{0, 0, 0};
        TriNormal(t[0], t[1], t[2], &n);
        for (int k = 0; k < 3; ++k) {
          double u = 0, v = 0;
          // The slot is taken before the callback answers. A refused corner therefore still holds
          // its place, with zeros, and the corners after it stay aligned.
          float* s = cornerCache->slots[slot++];
          if (callback(t[k], &n, &B, &centre, r, L, k == 0 ? 1 : 0, &u, &v) != 0) {
            s[0] = static_cast<float>(u);
            s[1] = static_cast<float>(v);
          } else {
            s[0] = s[1] = 0.0f;
          }
        }
      }
    }
  }
  // Ties the cache to this set-up of the grid, because GbufSetup and CopyFrom take a new stamp.
  // Changing heights alone does not alter it.
  cornerCache->stamp = stamp;
  return ERR_OK;
}

void CGBuffer::DrawGrid() const {
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j + 1 < ny; ++j) {
      const Vec3_t a = NodePoint(i, j), b = NodePoint(i, j + 1);
      const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
      DisplayLine(pa, pb);
    }
  }
  for (int32_t j = 0; j < ny; ++j) {
    for (int32_t i = 0; i + 1 < nx; ++i) {
      const Vec3_t a = NodePoint(i, j), b = NodePoint(i + 1, j);
      const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
      DisplayLine(pa, pb);
    }
  }
  DisplayFlush();
}

// ---- Level contours ----------------------------------------------------------------------

bool CGBuffer::EdgeCorners(int32_t i, int32_t j, int32_t edge, int32_t* ia, int32_t* ja, int32_t* ib, int32_t* jb) {
  // Corners run counter-clockwise round the cell. Side 1 of (i, j) is side 3 of (i, j-1) with its
  // corners swapped, so a ratio along a side means something only together with the cell it was
  // taken from.
  switch (edge) {
    case 1: *ia = i, *ja = j, *ib = i + 1, *jb = j; return true;
    case 2: *ia = i + 1, *ja = j, *ib = i + 1, *jb = j + 1; return true;
    case 3: *ia = i + 1, *ja = j + 1, *ib = i, *jb = j + 1; return true;
    case 4: *ia = i, *ja = j + 1, *ib = i, *jb = j; return true;
    default: return false;
  }
}

// Returns 0 for no crossing, 2 when both nodes lie on the level and 1 otherwise. At level 5,
// heights 3 and 7 give 1, 5 and 5 give 2, and 5 and 7 also give 1, as touching counts. A node
// outside the grid is below any ordinary level.
int32_t CGBuffer::EdgeCrossing(double level, int32_t ia, int32_t ja, int32_t ib, int32_t jb) const {
  auto value = [&](int32_t i, int32_t j) {
    if (heights == nullptr || i < 0 || j < 0 || i >= nx || j >= ny) return -DBL_MAX;
    return static_cast<double>(heights[static_cast<int64_t>(i) * ny + j]);
  };
  const double ha = value(ia, ja), hb = value(ib, jb);
  if ((ha > level + kOnLevel && hb > level + kOnLevel) || (ha < level - kOnLevel && hb < level - kOnLevel)) return 0;
  if (std::fabs(ha - level) <= kOnLevel && std::fabs(hb - level) <= kOnLevel) return 2;
  return 1;
}

namespace {

// Sides are numbered from 1, so element 0 is unused. n counts the crossed sides and includes those
// on the level, which m counts alone.
struct EdgeTests {
  int32_t crossed[5];  // by edge number, 1 crossed or on the level
  int32_t on[5];       // 1 on the level
  int32_t n = 0, m = 0;
};

EdgeTests TestEdges(const CGBuffer* g, double level, int32_t i, int32_t j) {
  EdgeTests t{};
  for (int32_t e = 1; e <= 4; ++e) {
    int32_t ia, ja, ib, jb;
    CGBuffer::EdgeCorners(i, j, e, &ia, &ja, &ib, &jb);
    const int32_t r = g->EdgeCrossing(level, ia, ja, ib, jb);
    t.crossed[e] = r != 0 ? 1 : 0;
    t.on[e] = r == 2 ? 1 : 0;
    t.n += t.crossed[e];
    t.m += t.on[e];
  }
  return t;
}

}  // namespace

// Accepts only an unvisited cell with exactly two crossed sides and picks the one with the higher
// number; *side is written only then. The cell is not marked here: the first StepCell of the walk
// does that and would refuse a marked one.
bool CGBuffer::StartCell(double level, int32_t i, int32_t j, int32_t* side) const {
  if (IsVisited(i, j)) return false;
  const EdgeTests t = TestEdges(this, level, i, j);
  if (t.n != 2) return false;
  for (int32_t e = 4; e >= 1; --e) {
    if (t.crossed[e] != 0) {
      *side = e;
      return true;
    }
  }
  return false;
}

// Returns the side by which the contour leaves the cell, or 0 where the walk ends. Marking a cell
// as it is passed is what ends a closed contour, since the walk comes back to a visited cell.
int32_t CGBuffer::StepCell(double level, int32_t i, int32_t j, int32_t entry) {
  if (IsVisited(i, j)) return 0;
  const EdgeTests t = TestEdges(this, level, i, j);
  if (t.m >= 3) {
    SetVisitMark(i, j, GBUF_VISIT_FLAT);
    return 0;
  }
  // Three corners are on the level. The contour leaves by a side that is not wholly on it: with
  // sides 1 and 2 on the level and entry 3, the result is 4.
  if (t.m == 2) {
    SetVisitMark(i, j, GBUF_VISIT_PASSED);
    for (int32_t e = 1; e <= 4; ++e) {
      if (t.on[e] == 0 && e != entry) return e;
    }
    return 0;
  }
  // One side lies on the level, and the contour is carried across the cell alongside it. With side
  // 1 on the level, entry 4 leaves by 2 and entry 2 by 4; entering by side 1 or 3 ends the walk.
  if (t.m == 1) {
    SetVisitMark(i, j, GBUF_VISIT_PASSED);
    int32_t onEdge = 0;
    for (int32_t e = 1; e <= 4 && onEdge == 0; ++e) {
      if (t.on[e] != 0) onEdge = e;
    }
    if (onEdge == 1 || onEdge == 3) return entry == 4 ? 2 : entry == 2 ? 4 : 0;
    return entry == 3 ? 1 : entry == 1 ? 3 : 0;
  }
  if (t.n <= 1) {
    SetVisitMark(i, j, GBUF_VISIT_FEW);
    return 0;
  }
  if (t.n == 2) {
    SetVisitMark(i, j, GBUF_VISIT_PASSED);
    // Each row, chosen by the entry side, lists the other three sides with the opposite one first.
    // With sides 1 and 4 crossed and entry 4, side 2 is tried and rejected, then 1 is returned. No
    // row contains its own entry side.
    static const int32_t kPreference[5][3] = {{0, 0, 0}, {3, 2, 4}, {4, 3, 1}, {1, 2, 4}, {2, 1, 3}};
    if (entry < 1 || entry > 4) return 0;
    for (int32_t e : kPreference[entry]) {
      if (t.crossed[e] != 0) return e;
    }
    return 0;
  }
  if (t.n == 3) {
    SetVisitMark(i, j, GBUF_VISIT_THREE);
    return 0;
  }
  return 0;  // saddle: left unmarked
}

// Leaving by side 2 means entering the right-hand cell by its side 4. The indices have already
// moved when the result is false for a cell beyond the grid. With nx = 5 the cells are 0 to 3, so
// side 2 from cell 3 ends the walk.
bool CGBuffer::MoveToNeighbour(int32_t* i, int32_t* j, int32_t side, int32_t* entry) const {
  if (*i < 0 || *j < 0 || *i >= nx - 1 || *j >= ny - 1) return false;
  switch (side) {
    case 1: *j -= 1, *entry = 3; break;
    case 2: *i += 1, *entry = 4; break;
    case 3: *j += 1, *entry = 1; break;
    case 4: *i -= 1, *entry = 2; break;
    default: return false;
  }
  return *i >= 0 && *j >= 0 && *i < nx - 1 && *j < ny - 1;
}

// Appends the crossing and records where it came from: the cell in auxIndex0 and auxIndex1, the
// side in auxDir0.x. PlaceContourPoints and InterpolateContourHeights need these to find the two
// nodes again.
bool CGBuffer::EmitCrossing(double level, int32_t i, int32_t j, int32_t edge, Trace_t** trace) {
  int32_t ia, ja, ib, jb;
  if (!EdgeCorners(i, j, edge, &ia, &ja, &ib, &jb)) return false;
  const Vec3_t A = NodePoint(ia, ja), B = NodePoint(ib, jb);
  Vec3_t P{0, 0, 0};
  if (LevelCrossing(level, &A, &B, &P) == 0) return false;
  TraceVertex_t v{};
  v.x = P.x;
  v.y = P.y;
  v.z = P.z;
  v.auxIndex0 = i;
  v.auxIndex1 = j;
  const double lxy = Dist2D(A.x, A.y, B.x, B.y);
  const double l3 = std::sqrt(lxy * lxy + (B.z - A.z) * (B.z - A.z));
  const double pxy = Dist2D(A.x, A.y, P.x, P.y);
  const double p3 = std::sqrt(pxy * pxy + (P.z - A.z) * (P.z - A.z));
  // y is the fraction of the side's XY length from its first corner, z the same in 3D. A side
  // rising from 0 to 10 that is crossed at level 4 has 0.4 in both.
  v.auxDir0 = Vec3_t{static_cast<double>(edge), lxy > 0 ? pxy / lxy : 0.0, l3 > 0 ? p3 / l3 : 0.0};
  if (*trace == nullptr && RingCreate(sizeof(TraceVertex_t), trace) != ERR_OK) return false;
  return RingAdd(*trace, &v) == ERR_OK;
}

// A node within the tolerance of the level is taken as the crossing itself, height included, and a
// is tried before b. If neither a node nor the plane intersection gives a point, the middle of the
// side at the level is used, so there is a result in every case.
int32_t CGBuffer::LevelCrossing(double level, const Vec3_t* a, const Vec3_t* b, Vec3_t* out) {
  if (std::fabs(a->z - level) <= kCrossTol) {
    *out = *a;
    return 1;
  }
  if (std::fabs(b->z - level) <= kCrossTol) {
    *out = *b;
    return 1;
  }
  const Vec3_t mid{(a->x + b->x) / 2, (a->y + b->y) / 2, level};
  const bool straddle = (a->z < level + kCrossTol && b->z > level - kCrossTol) ||
                        (b->z < level + kCrossTol && a->z > level - kCrossTol);
  if (straddle) {
    const Vec3_t P{0, 0, level}, n{0, 0, 1};
    Vec3_t X{0, 0, 0};
    double t = 0;
    int32_t found = 0;
    if (PlnIntersectLine(a, b, &P, &n, &X, &t, &found) == ERR_OK && found != 0) {
      // The crossing lies on the level. Beside an empty node (a float's
      // lowest value) the intersection's own z is what is left of that
      // value less itself, anything near 0: two contours ending on the
      // same node would then differ in height and never be joined.
      *out = Vec3_t{X.x, X.y, level};
      return 1;
    }
  }
  *out = mid;
  return 1;
}

// Searches the cells column by column for a start, follows the contour both ways from there, joins
// the halves and finally chains the pieces. The caller owns the list; it is null when nothing was
// found and after any failure, including a cancel.
ErrorKind CGBuffer::ContourAtLevel(double level, const Box_t* window, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // No comparison with NaN holds, so EdgeCrossing would report every side as crossed.
  if (std::isnan(level)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (heights == nullptr || nx < 2 || ny < 2) return ERR_OK;
  if (visitMarks == nullptr) {
    visitMarks = static_cast<int16_t*>(malloc(static_cast<size_t>(count) * sizeof(int16_t)));
    if (visitMarks == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  memset(visitMarks, 0, static_cast<size_t>(count) * sizeof(int16_t));
  int32_t i0 = 0, j0 = 0, i1 = nx - 1, j1 = ny - 1;
  if (window != nullptr) {
    auto r = [](double v, double origin, double spacing) {
      const double q = (v - origin) / spacing;
      // Far or undefined window limits are held to a range that still fits int32 after the two
      // extra nodes. The negated tests send NaN to the lower bound.
      if (!(q > -1e9)) return static_cast<int64_t>(-1e9);
      if (!(q < 1e9)) return static_cast<int64_t>(1e9);
      return static_cast<int64_t>(MathRoundNearest(q));
    };
    // The upper limits are exclusive cell indices. With origin 0, spacing 1 and a large enough
    // grid, a window from 4 to 6 gives i0 = 2 and i1 = 8, so cells 2 to 7 are searched. A window
    // beside the grid leaves the range empty.
    i0 = static_cast<int32_t>(std::max<int64_t>(0, r(window->min[0], box.min[0], dx) - 2));
    i1 = static_cast<int32_t>(std::min<int64_t>(nx - 1, r(window->max[0], box.min[0], dx) + 2));
    j0 = static_cast<int32_t>(std::max<int64_t>(0, r(window->min[1], box.min[1], dy) - 2));
    j1 = static_cast<int32_t>(std::min<int64_t>(ny - 1, r(window->max[1], box.min[1], dy) + 2));
  }
  auto outside = [&](int32_t i, int32_t j) { return i < i0 || j < j0 || i >= i1 || j >= j1; };
  TraceListNode_t* local = nullptr;
  Trace_t* F = nullptr;
  Trace_t* Bk = nullptr;
  ErrorKind rc = ERR_OK;
  // Steps from cell (ci, cj) entered through `entry` until the contour ends.
  auto walk = [&](int32_t ci, int32_t cj, int32_t entry, Trace_t** half) {
    for (;;) {
      // Only the exit point is emitted per cell; the entry point is already in the ring as the
      // exit of the cell before or as the start point.
      const int32_t exitSide = StepCell(level, ci, cj, entry);
      if (exitSide == 0) return;
      if (!EmitCrossing(level, ci, cj, exitSide, half)) return;
      if (!MoveToNeighbour(&ci, &cj, exitSide, &entry)) return;
      if (outside(ci, cj)) return;
    }
  };
  for (int32_t i = i0; rc == ERR_OK && i < i1; ++i) {
    rc = CheckCancel();
    if (rc != ERR_OK) break;
    const float* col0 = heights + static_cast<int64_t>(i) * ny;
    const float* col1 = col0 + ny;
    for (int32_t j = j0; j < j1; ++j) {
      // Most cells lie wholly above or below the level.
      const float lo = std::min({col0[j], col0[j + 1], col1[j], col1[j + 1]});
      const float hi = std::max({col0[j], col0[j + 1], col1[j], col1[j + 1]});
      // Uses the same slack as EdgeCrossing, so it rejects just those cells in which all four
      // sides would return 0.
      if (lo > level + kOnLevel || hi < level - kOnLevel) continue;
      int32_t s = 0;
      if (!StartCell(level, i, j, &s)) continue;
      if (!EmitCrossing(level, i, j, s, &F)) {
        FreeRing(&F);
        continue;
      }
      // The forward half passes through the start cell and marks it. The backward half must
      // therefore first move across the start side into the neighbour, where it can go on.
      walk(i, j, s, &F);
      if (EmitCrossing(level, i, j, s, &Bk)) {
        int32_t ci = i, cj = j, entry = 0;
        if (MoveToNeighbour(&ci, &cj, s, &entry) && !outside(ci, cj)) walk(ci, cj, entry, &Bk);
      }
      Trace_t* joined = nullptr;
      if (!RingIsEmpty(F) && !RingIsEmpty(Bk)) {
        // Both halves begin with the start point. Once reversed, Bk ends with it, and the points
        // of F continue from there, so the joined contour keeps one direction.
        RingReverse(Bk);
        rc = RingMoveAll(&F, &Bk);
        if (rc != ERR_OK) break;
        joined = Bk;
        Bk = nullptr;
      } else if (!RingIsEmpty(F)) {
        joined = F;
        F = nullptr;
      } else if (!RingIsEmpty(Bk)) {
        joined = Bk;
        Bk = nullptr;
      }
      FreeRing(&F);
      FreeRing(&Bk);
      if (joined == nullptr) continue;
      rc = TraceListAppend(joined, &local);
      if (rc != ERR_OK) {
        // The list did not take the ring, so it has to be freed here.
        RingDestroy(&joined);
        rc = ERR_NO_MEMORY;
        break;
      }
    }
  }
  // Walks end at saddles and other cells that StepCell cannot pass, so one contour may have come
  // out in several pieces with common ends. Chaining joins those.
  if (rc == ERR_OK && local != nullptr) rc = TraceListChain(kChainGap, &local);
  FreeRing(&F);
  FreeRing(&Bk);
  free(visitMarks);
  visitMarks = nullptr;
  if (rc != ERR_OK) {
    TraceFreeList(&local);
    return ErrorFail(rc, kSrc);
  }
  *out = local;
  return ERR_OK;
}

// Thins the contours with a tenth of the buffer's tolerance. A null argument is an error, while an
// empty list is simply left alone.
ErrorKind CGBuffer::ApproximatePaths(TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  const ErrorKind rc = TraceListRemoveVertices(tolerance / 10, nullptr, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CGBuffer::PlaceContourPoints(void* context, double level, Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  RingNode_t* n = trace->nodes;
  do {
    auto* v = static_cast<TraceVertex_t*>(n->payload);
    n = RingNodeNext(n);
    int32_t ia, ja, ib, jb;
    if (!EdgeCorners(v->auxIndex0, v->auxIndex1, GbufVertexEdge(v), &ia, &ja, &ib, &jb)) continue;
    const Vec3_t A0 = NodePoint(ia, ja), B0 = NodePoint(ib, jb);
    const double hA = A0.z, hB = B0.z;
    // If a node lies on the level there is no bracket to halve, and the point stays where it is.
    if (!StrictlyBetween(level, hA, hB)) continue;
    Vec3_t A{A0.x, A0.y, 0}, B{B0.x, B0.y, 0};
    double vA = hA, vB = hB;
    for (int32_t k = 0; k < kMaxBisections && Dist2D(A.x, A.y, B.x, B.y) > tolerance / 2; ++k) {
      const Vec3_t M{(A.x + B.x) / 2, (A.y + B.y) / 2, 0};
      const double val = EvaluateAt(context, &M);
      // Written before the tests, so that the point is kept when the loop breaks. If the value
      // equals the level exactly, neither test holds and this midpoint is the result.
      v->x = M.x;
      v->y = M.y;
      v->z = level;
      // The half whose ends still enclose the level is kept. With values 0 at A and 10 at B, level
      // 4 and 6 in the middle, B moves to the middle.
      if (StrictlyBetween(level, val, vA)) {
        B = M;
        vB = val;
      } else if (StrictlyBetween(level, val, vB)) {
        A = M;
        vA = val;
      } else {
        break;
      }
    }
    // The ratios are renewed from the original corners, as A and B have moved.
    // InterpolateContourHeights would otherwise use the old position.
    const double lxy = Dist2D(A0.x, A0.y, B0.x, B0.y);
    const double pxy = Dist2D(A0.x, A0.y, v->x, v->y);
    const double l3 = std::sqrt((hB - hA) * (hB - hA) + lxy * lxy);
    v->auxDir0.y = lxy > 0 ? pxy / lxy : 0.0;
    v->auxDir0.z = l3 > 0 ? std::sqrt((v->z - hA) * (v->z - hA) + pxy * pxy) / l3 : 0.0;
  } while (n != trace->nodes);
  return ERR_OK;
}

ErrorKind CGBuffer::PlaceContourPointsList(void* context, double level, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    const ErrorKind rc = PlaceContourPoints(context, level, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Stops at the first failure; traces positioned before it keep their changes.
ErrorKind CGBuffer::PositionTraceList(double level, TraceListNode_t* list) {
  if (list == nullptr) return ERR_OK;
  TraceListNode_t* n = list;
  do {
    const ErrorKind rc = PositionTrace(level, n->trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

// Takes the present grid heights at the ends of each vertex's side and the stored XY ratio:
// heights 2 and 6 with ratio 0.25 give 3. Vertices without a valid side keep their z.
void CGBuffer::InterpolateContourHeights(Trace_t* trace) const {
  if (trace == nullptr || trace->nodes == nullptr) return;
  RingNode_t* n = trace->nodes;
  do {
    auto* v = static_cast<TraceVertex_t*>(n->payload);
    n = RingNodeNext(n);
    int32_t ia, ja, ib, jb;
    if (!EdgeCorners(v->auxIndex0, v->auxIndex1, GbufVertexEdge(v), &ia, &ja, &ib, &jb)) continue;
    const double hA = Height(ia, ja), hB = Height(ib, jb);
    v->z = hA + (hB - hA) * v->auxDir0.y;
  } while (n != trace->nodes);
}

void CGBuffer::InterpolateContourHeightsList(TraceListNode_t* list) const {
  if (list == nullptr) return;
  TraceListNode_t* n = list;
  do {
    InterpolateContourHeights(n->trace);
    n = TraceListNext(n);
  } while (n != list);
}

// ---- Region marking --------------------------------------------------------------------------

double CGBuffer::RowSlope(const Vec3_t* lower, const Vec3_t* upper) const {
  // The change in x from one row to the next. From (0, 0) to (3, 6) with dy = 2 the edge covers
  // three rows and moves 1 per row.
  const double d = std::fabs(upper->y - lower->y);
  if (d <= kTolZero) return 0.0;
  return (upper->x - lower->x) * dy / d;
}

// Adds one record for each edge of the closed ring, the closing edge included, and widens the row
// range. Callers start that range at ny - 1 and 0 and pass it through the boundary and its
// children, so one fill covers them together.
ErrorKind CGBuffer::CollectRowCrossings(const Trace_t* trace, Array_t* crossings, int32_t* lowest,
                                        int32_t* highest) const {
  if (trace == nullptr || trace->nodes == nullptr) return ERR_OK;
  const RingNode_t* first = trace->nodes;
  const RingNode_t* n = first;
  do {
    const TraceVertex_t* V = TraceNodeVertex(n);
    const TraceVertex_t* W = TraceNodeVertex(RingNodeNext(n));
    n = RingNodeNext(n);
    const int32_t rV = NodeIndex(1, V->y), rW = NodeIndex(1, W->y);
    // Such an edge spans no row step; its neighbours bound the row instead.
    if (rV == rW) continue;
    const TraceVertex_t* L = rV < rW ? V : W;
    const TraceVertex_t* U = rV < rW ? W : V;
    GbufEdgeCrossing_t c{};
    c.lowRow = std::min(rV, rW);
    c.highRow = std::max(rV, rW);
    c.startColumn = NodeIndex(0, L->x);
    const Vec3_t lp = TraceVertexPos(L), up = TraceVertexPos(U);
    c.slope = RowSlope(&lp, &up);
    *lowest = std::min(*lowest, c.lowRow);
    *highest = std::max(*highest, c.highRow);
    const ErrorKind rc = ArrayAdd(&c, crossings);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } while (n != first);
  return ERR_OK;
}

// An edge takes part from its low row up to but not including its high row. Edges over rows 2 to 5
// and 5 to 8 thus give one crossing in row 5, which keeps the pairing right.
bool CGBuffer::AdvanceCrossing(int32_t row, GbufEdgeCrossing_t* c) const {
  if (row < c->lowRow || row >= c->highRow) return false;
  if (row == c->lowRow) {
    c->currentColumn = c->startColumn;
    c->currentX = box.min[0] + c->startColumn * dx;
    return true;
  }
  // The position is accumulated, so the rows must be visited one by one, upwards, from the edge's
  // low row. Skipping a row would shift all later columns.
  c->currentX += c->slope;
  c->currentColumn = NodeIndex(0, c->currentX);
  return true;
}

// The array being sorted holds pointers to crossings, hence the double indirection.
int CGBuffer::CompareCrossings(const void* a, const void* b) {
  const auto* ca = *static_cast<GbufEdgeCrossing_t* const*>(a);
  const auto* cb = *static_cast<GbufEdgeCrossing_t* const*>(b);
  if (ca->currentColumn > cb->currentColumn) return 1;
  if (ca->currentColumn < cb->currentColumn) return -1;
  return 0;
}

// Even-odd fill: the crossings of a row are sorted by column and the nodes between each pair are
// treated. Boundary and children share one array, so children become holes. Crossings at 2, 5, 7
// and 10 fill 2 to 5 and 7 to 10, leaving out only column 6.
ErrorKind CGBuffer::FillRegionRows(TraceNestNode_t* node, Array_t* crossings, int32_t lowest, int32_t highest) {
  const int32_t nc = ArrayCount(crossings);
  ArrayPtr_t* active = nullptr;
  ErrorKind rc = ArrayPtrCreate(std::max(nc, 1), kArrayDefaultGrowStep, &active);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t r = std::max(lowest, 0); rc == ERR_OK && r <= highest && r < ny; ++r) {
    rc = ArrayPtrClear(active);
    for (int32_t k = 0; rc == ERR_OK && k < nc; ++k) {
      auto* c = static_cast<GbufEdgeCrossing_t*>(ArrayAt(crossings, k));
      // The active array points into crossings, which must not grow while a row is being
      // processed.
      if (c->lowRow <= r && r <= c->highRow && AdvanceCrossing(r, c)) rc = ArrayPtrAdd(c, active);
    }
    if (rc == ERR_OK) rc = ArrayPtrSort(active, CompareCrossings);
    const int32_t na = ArrayPtrCount(active);
    for (int32_t k = 0; rc == ERR_OK && k + 1 < na; k += 2) {
      const auto* left = static_cast<GbufEdgeCrossing_t*>(ArrayPtrAt(active, k));
      const auto* right = static_cast<GbufEdgeCrossing_t*>(ArrayPtrAt(active, k + 1));
      for (int32_t c = left->currentColumn; c <= right->currentColumn; ++c) {
        // With flags allocated the region is only marked, by clearing bit 0, and the heights stay.
        // Without them each node gets its value from EvaluateNode.
        if (flags != nullptr) {
          if (c >= 0 && c < nx) flags[static_cast<int64_t>(c) * ny + r] &= ~1;
        } else {
          SetHeight(c, r, static_cast<float>(EvaluateNode(node, c, r)));
        }
      }
    }
  }
  ArrayPtrFree(active);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fills one region with its children as holes, then evaluates the nodes nearest to all their
// vertices. A node without a boundary is accepted and changes nothing.
ErrorKind CGBuffer::MarkRegion(TraceNestNode_t* node) {
  if (heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr || node->boundary == nullptr || node->boundary->nodes == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(GbufEdgeCrossing_t), std::max(RingCount(node->boundary), 1), kArrayDefaultGrowStep,
                             &crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t lowest = ny - 1, highest = 0;
  rc = CollectRowCrossings(node->boundary, crossings, &lowest, &highest);
  if (rc == ERR_OK && node->children != nullptr) {
    TraceNestNode_t* c = node->children;
    do {
      rc = CollectRowCrossings(c->boundary, crossings, &lowest, &highest);
      c = TraceNestNext(c);
    } while (rc == ERR_OK && c != node->children);
  }
  if (rc == ERR_OK) rc = FillRegionRows(node, crossings, lowest, highest);
  // The nodes nearest to the vertices: the rows the filler leaves out (an
  // edge never takes part in its top row).
  auto boundaryNodes = [&](const Trace_t* t) {
    if (t == nullptr || t->nodes == nullptr) return;
    const RingNode_t* n = t->nodes;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      n = RingNodeNext(n);
      // NodeIndex would clamp a vertex outside the grid onto a border node and write there; this
      // rounding lets such vertices be skipped.
      const int64_t i = RoundIndex((v->x - box.min[0]) / dx), j = RoundIndex((v->y - box.min[1]) / dy);
      if (i < 0 || j < 0 || i >= nx || j >= ny) continue;
      const int32_t ii = static_cast<int32_t>(i), jj = static_cast<int32_t>(j);
      SetHeight(ii, jj, static_cast<float>(EvaluateNode(node, ii, jj)));
    } while (n != t->nodes);
  };
  if (rc == ERR_OK) {
    boundaryNodes(node->boundary);
    if (node->children != nullptr) {
      TraceNestNode_t* c = node->children;
      do {
        boundaryNodes(c->boundary);
        c = TraceNestNext(c);
      } while (c != node->children);
    }
  }
  ArrayFree(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CGBuffer::MarkRegions(TraceNestNode_t* ring) {
  if (heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Earlier marks are wiped first. Where regions of the ring share nodes, the later one in the
  // ring decides the height.
  ResetHeights(0.0f, 0.0f);
  if (ring == nullptr) return ERR_OK;
  TraceNestNode_t* n = ring;
  do {
    const ErrorKind rc = MarkRegion(n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Turns the curves into closed polylines, nests them and fills each region into the flags, handing
// it to OnRegionMarked with the island regions. islands may be null, curves may not. The base
// class writes no heights beyond the reset to 0.
ErrorKind CGBuffer::MarkRegionsFromCurves(const TraceListNode_t* curves, const TraceListNode_t* islands) {
  if (heights == nullptr || curves == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double t7 = 0;
  ErrorKind rc = TolGet(7, &t7);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* regions = nullptr;
  TraceListNode_t* islandRegions = nullptr;
  TraceNestNode_t* nest = nullptr;
  Array_t* crossings = nullptr;
  rc = TraceListMakeRegions(TRACE_REGIONS_KEEP_HEIGHTS, t7 / 2, curves, &regions);
  if (rc == ERR_OK) rc = TraceListToPolylineInPlace(t7, &regions);
  if (rc == ERR_OK && islands != nullptr) {
    rc = TraceListMakeRegions(TRACE_REGIONS_ACCEPT_OPEN, t7, islands, &islandRegions);
    if (rc == ERR_OK) rc = TraceListToPolylineInPlace(t7 / 2, &islandRegions);
  }
  if (rc == ERR_OK) rc = CheckCancel();
  if (rc == ERR_OK && regions != nullptr) rc = TraceNestFromList(regions, &nest);
  if (rc == ERR_OK) rc = CheckCancel();
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestSplitLevels(&nest);
  // Without flags, FillRegionRows would write heights instead of a mask. They stay allocated after
  // the call.
  if (rc == ERR_OK) rc = AllocFlags();
  if (rc == ERR_OK) ResetHeights(0.0f, 0.0f);
  if (rc == ERR_OK && nest != nullptr) {
    TraceNestNode_t* n = nest;
    do {
      // New flags hold arbitrary bits, so all are cleared before bit 0 is set. This is repeated
      // for each region, so the mask describes one region at a time and OnRegionMarked has to use
      // it during its call.
      ClearFlags();
      SetFlagBit(1);
      if (n->boundary == nullptr || n->boundary->nodes == nullptr) break;
      Box_t tb;
      TraceBox(n->boundary, &tb);
      const Vec3_t lo{tb.min[0], tb.min[1], 0}, hi{tb.max[0], tb.max[1], 0};
      if (ContainsXY(&lo) || ContainsXY(&hi)) {
        rc = ArrayCreate(sizeof(GbufEdgeCrossing_t), std::max(RingCount(n->boundary), 1), kArrayDefaultGrowStep,
                         &crossings);
        int32_t lowest = ny - 1, highest = 0;
        if (rc == ERR_OK) rc = CollectRowCrossings(n->boundary, crossings, &lowest, &highest);
        if (rc == ERR_OK && n->children != nullptr) {
          TraceNestNode_t* c = n->children;
          do {
            rc = CollectRowCrossings(c->boundary, crossings, &lowest, &highest);
            c = TraceNestNext(c);
          } while (rc == ERR_OK && c != n->children);
        }
        if (rc == ERR_OK) rc = FillRegionRows(n, crossings, lowest, highest);
        if (rc == ERR_OK) OnRegionMarked(n, islandRegions);
        ArrayFree(crossings);
        crossings = nullptr;
      }
      n = TraceNestNext(n);
    } while (rc == ERR_OK && n != nest);
  }
  // Success, failure and cancel all arrive here once the lists exist. The pointers started as
  // null, so it does not matter how far the steps above got.
  ArrayFree(crossings);
  TraceNestFree(&nest);
  TraceFreeList(&regions);
  TraceFreeList(&islandRegions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
