// Region scan conversion onto the scan-line grid and capsule intersections.
#include "buffers/SbuffScan2d.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/cv.h"
#include "base/tol.h"

namespace {

// Turns closed polygons into spans of grid columns per row, or of rows per column, and separately
// finds where a line meets a capsule. A build call stores the polygon edges, their ends rounded to
// grid lines, in the state's edge table; a begin call gathers and sorts the edges active on one
// scan line, and the span calls read them off in pairs. Edges carry their position from one begin
// call to the next, so the build comes first and scan lines follow one by one. The capsule
// functions keep no state: half-sphere and cylinder crossings are merged into one parameter range
// that two functions interpret.
const char kSrc[] = "src/SBUFFScan2D";

constexpr int32_t kEdgeCapacity = 100;
constexpr int32_t kActiveCapacity = 25;

// axis 1: row scan (rows from y, columns from x); axis 0: column scan.
struct ScanAxes {
  int32_t along;   // coordinate whose grid index is the scan line (1: y for rows)
  int32_t across;  // coordinate advanced per scan line
};

// Walks the ring once, pairing each vertex with its successor and the last with the first. A trace
// that repeats its first vertex at the end only adds a segment without extent, which is dropped.
// lo and hi are widened, not reset, so one pair can gather several traces.
ErrorKind AddTraceEdges(const Trace_t* trace, const Sbuff_t* buf, ScanAxes axes, SbuffScan2D_t* state, int32_t* lo,
                        int32_t* hi) {
  if (trace == nullptr || trace->nodes == nullptr || trace->payloadSize < kTraceVertexMinPayload) return ERR_OK;
  const RingNode_t* node = trace->nodes;
  do {
    const TraceVertex_t* va = TraceNodeVertex(node);
    const TraceVertex_t* vb = TraceNodeVertex(RingNodeNext(node));
    const Vec3_t a{va->x, va->y, va->z};
    const Vec3_t b{vb->x, vb->y, vb->z};
    const double ca[2] = {a.x, a.y};
    const double cb[2] = {b.x, b.y};
    int32_t ra = 0;
    int32_t rb = 0;
    // Indices are clamped to the grid, so an edge wholly beyond one border gets the same index at
    // both ends and drops out below.
    SbuffGridIndex(axes.along, buf, ca[axes.along], &ra);
    SbuffGridIndex(axes.along, buf, cb[axes.along], &rb);
    if (ra != rb) {
      // The ends are ordered by scan line so that step is the change per increasing line,
      // whichever way round the polygon runs.
      const int32_t aLower = ra < rb ? 1 : 0;
      const Vec3_t& l = aLower != 0 ? a : b;
      const Vec3_t& u = aLower != 0 ? b : a;
      SbuffScanEdge_t e{};
      e.first = std::min(ra, rb);
      e.last = std::max(ra, rb);
      const double cl[2] = {l.x, l.y};
      SbuffGridIndex(axes.across, buf, cl[axes.across], &e.startCol);
      // The slope comes from the true vertices, while the start comes from the rounded index, so
      // an edge begins exactly on a grid line and drifts from there.
      e.step = axes.along == 1 ? SbuffScanRowStep(buf, &l, &u) : SbuffScanColumnStep(buf, &l, &u);
      const ErrorKind rc = ArrayAdd(&e, state->edges);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      *lo = std::min(*lo, e.first);
      *hi = std::max(*hi, e.last);
    }
    node = RingNodeNext(node);
  } while (node != trace->nodes);
  return ERR_OK;
}

// Edges on the same column may end up in either order; the spans use only the column values, so
// the result is the same.
int CompareActive(const void* a, const void* b) {
  const SbuffScanEdge_t* ea = *static_cast<SbuffScanEdge_t* const*>(a);
  const SbuffScanEdge_t* eb = *static_cast<SbuffScanEdge_t* const*>(b);
  return ea->col < eb->col ? -1 : (ea->col > eb->col ? 1 : 0);
}

// The active edges of scan line r, advanced from their start by whole steps.
ErrorKind BeginLine(const Sbuff_t* buf, int32_t r, ScanAxes axes, SbuffScan2D_t* state) {
  ErrorKind rc = ArrayPtrClear(state->active);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  state->spanCursor = 0;
  const double origin = buf->box.min[axes.across];
  const double spacing = axes.across == 0 ? buf->spacingX : buf->spacingY;
  for (int32_t k = 0; k < state->edges->count; ++k) {
    SbuffScanEdge_t* e = static_cast<SbuffScanEdge_t*>(ArrayAt(state->edges, k));
    // The range is half-open so that a vertex shared by two edges counts once. With edges over
    // rows 2 to 5 and 5 to 9, row 5 sees only the second. At a peak neither edge is active, at a
    // valley both are. It follows that the last line of a build yields no spans.
    if (!(e->first <= r && r < e->last)) continue;
    if (r == e->first) {
      e->col = e->startCol;
      e->x = origin + e->startCol * spacing;
    } else {
      // The stored position moves by one step per call, not by r - first steps. Beginning the same
      // line twice or leaving one out would shift the edge for the rest of the scan.
      e->x += e->step;
      // Only the index is clamped; x itself may run outside the grid, so an edge that leaves it
      // can come back at the right place.
      SbuffGridIndex(axes.across, buf, e->x, &e->col);
    }
    // The active list points into the edge table, so a rebuild of the table makes it stale until
    // the next begin call.
    rc = ArrayPtrAdd(e, state->active);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ArrayPtrSort(state->active, CompareActive);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Pairs neighbours in sorted order, which gives the even-odd rule: an outer contour at columns 2
// and 10 with an island at 5 and 7 yields the spans 2 to 5 and 7 to 10. Both ends belong to the
// span, so the island's border columns are covered.
int32_t NextSpan(SbuffScan2D_t* state, int32_t* lo, int32_t* hi) {
  const int32_t count = state->active->count;
  // An edge without a partner is ignored: with 5 active edges the limit is 3, so the cursor passes
  // at 0 and 2 and stops at 4. With none the limit is -1.
  if (state->spanCursor <= count - (count % 2) - 1) {
    *lo = static_cast<SbuffScanEdge_t*>(state->active->items[state->spanCursor])->col;
    *hi = static_cast<SbuffScanEdge_t*>(state->active->items[state->spanCursor + 1])->col;
    state->spanCursor += 2;
    return 1;
  }
  state->spanCursor = 0;
  return 0;
}

int32_t HasVertices(const Trace_t* trace) { return trace != nullptr && trace->nodes != nullptr ? 1 : 0; }

ErrorKind BuildRegion(const TraceNestNode_t* region, const Sbuff_t* buf, ScanAxes axes, SbuffScan2D_t* state,
                      int32_t* first, int32_t* last) {
  if (region == nullptr || state == nullptr || buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // This return comes before the table is cleared, so the edges and range of an earlier build stay
  // in the state and first and last are not written. Callers that need to notice this must preset
  // them.
  if (HasVertices(region->boundary) == 0) return ERR_OK;
  ErrorKind rc = ArrayClear(state->edges);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Starting from the highest index and 0 lets the first edge set both bounds. If no edge is
  // stored on a grid of several lines, lo stays above hi and a loop from lo to hi does nothing.
  int32_t lo = (axes.along == 1 ? buf->nodesY : buf->nodesX) - 1;
  int32_t hi = 0;
  rc = AddTraceEdges(region->boundary, buf, axes, state, &lo, &hi);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Islands go into the same table as the boundary and are cut out by the pairing alone; their
  // orientation does not matter.
  if (region->children != nullptr) {
    const TraceNestNode_t* child = region->children;
    do {
      rc = AddTraceEdges(child->boundary, buf, axes, state, &lo, &hi);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      child = TraceNestNext(child);
    } while (child != region->children);
  }
  if (axes.along == 1) {
    state->firstRow = lo;
    state->lastRow = hi;
  } else {
    state->firstCol = lo;
    state->lastCol = hi;
  }
  if (first != nullptr) *first = lo;
  if (last != nullptr) *last = hi;
  return ERR_OK;
}

double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Scale(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Norm(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }

// t0 = min and t1 = max of the crossings of the three capsule pieces; 0
// when no piece reports one.
int32_t CapsulePieces(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r, double* t0,
                      double* t1) {
  *t0 = DBL_MAX;
  *t1 = -DBL_MAX;
  int32_t any = 0;
  const Vec3_t back = Scale(*d, -1.0);
  const Vec3_t b = Add(*a, *d);
  double s0 = 0.0;
  double s1 = 0.0;
  // A piece with a single crossing reports it in both s0 and s1, so minimum and maximum can be
  // taken without looking at the count.
  auto take = [&](int32_t n) {
    if (n <= 0) return;
    any = 1;
    *t0 = std::min(*t0, s0);
    *t1 = std::max(*t1, s1);
  };
  // The cap at A faces against D and the cap at A + D along it. Full spheres would add crossings
  // that lie inside the cylinder.
  take(SbuffSegmentSphere(p, q, a, &back, r, &s0, &s1));
  take(SbuffSegmentCylinder(p, q, a, d, r, &s0, &s1));
  take(SbuffSegmentSphere(p, q, &b, d, r, &s0, &s1));
  if (any == 0) return 0;
  for (double* t : {t0, t1}) {
    // Snapping to exactly 0 and 1 lets a segment that starts or ends on the surface pass the range
    // test in SbuffCapsuleCrossing: -3e-12 becomes 0 and counts.
    if (std::fabs(*t) <= kSbuffCapsuleSnap) *t = 0.0;
    if (std::fabs(*t - 1.0) <= kSbuffCapsuleSnap) *t = 1.0;
  }
  return 1;
}

}  // namespace

void SbuffGridIndex(int32_t axis, const Sbuff_t* buf, double value, int32_t* index) {
  const double origin = buf->box.min[axis == 0 ? 0 : 1];
  const double spacing = axis == 0 ? buf->spacingX : buf->spacingY;
  const int32_t n = axis == 0 ? buf->nodesX : buf->nodesY;
  double k = MathRoundNearest((value - origin) / spacing);
  // Written as a negated comparison so that NaN is caught as well as negative values. Both clamps
  // must precede the cast, since converting an out-of-range double to an integer is undefined.
  // With origin 10 and spacing 0.5, the value 11.3 gives 2.6 and so index 3.
  if (!(k >= 0.0)) k = 0.0;
  if (k > n - 1) k = std::max(0, n - 1);
  *index = static_cast<int32_t>(k);
}

ErrorKind SbuffScan2DCreate(SbuffScan2D_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zeroed memory leaves both array pointers null, so the clean-up below can run whichever
  // creation failed. The caller's pointer is written only on success.
  SbuffScan2D_t* s = static_cast<SbuffScan2D_t*>(std::calloc(1, sizeof(SbuffScan2D_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(SbuffScanEdge_t)), kEdgeCapacity, kEdgeCapacity, &s->edges);
  if (rc == ERR_OK) rc = ArrayPtrCreate(kActiveCapacity, kActiveCapacity, &s->active);
  if (rc != ERR_OK) {
    SbuffScan2DFree(&s);
    return ErrorFail(rc, kSrc);
  }
  *out = s;
  return ERR_OK;
}

void SbuffScan2DFree(SbuffScan2D_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  ArrayFree((*handle)->edges);
  ArrayPtrFree((*handle)->active);
  std::free(*handle);
  *handle = nullptr;
}

ErrorKind SbuffScan2DBuildRegion(const TraceNestNode_t* region, const Sbuff_t* buf, SbuffScan2D_t* state,
                                 int32_t* firstRow, int32_t* lastRow) {
  const ErrorKind rc = BuildRegion(region, buf, ScanAxes{1, 0}, state, firstRow, lastRow);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffScan2DBuildRegionColumns(const TraceNestNode_t* region, const Sbuff_t* buf, SbuffScan2D_t* state,
                                        int32_t* firstCol, int32_t* lastCol) {
  const ErrorKind rc = BuildRegion(region, buf, ScanAxes{0, 1}, state, firstCol, lastCol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The traces share one edge table and so one even-odd count: a trace nested in another cuts a
// hole, and where two overlap the common part falls outside the spans.
ErrorKind SbuffScan2DBuildTraces(const TraceListNode_t* list, const Sbuff_t* buf, SbuffScan2D_t* state,
                                 int32_t* firstRow, int32_t* lastRow) {
  if (list == nullptr || state == nullptr || buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t any = 0;
  const TraceListNode_t* node = list;
  do {
    any |= HasVertices(node->trace);
    node = TraceListNext(node);
  } while (node != list);
  if (any == 0) return ERR_OK;
  ErrorKind rc = ArrayClear(state->edges);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t lo = buf->nodesY - 1;
  int32_t hi = 0;
  node = list;
  do {
    rc = AddTraceEdges(node->trace, buf, ScanAxes{1, 0}, state, &lo, &hi);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    node = TraceListNext(node);
  } while (node != list);
  state->firstRow = lo;
  state->lastRow = hi;
  if (firstRow != nullptr) *firstRow = lo;
  if (lastRow != nullptr) *lastRow = hi;
  return ERR_OK;
}

// Call it for each row in turn from the build's firstRow, then read the spans until
// SbuffScan2DNextSpan returns 0.
ErrorKind SbuffScan2DBeginRow(const Sbuff_t* buf, int32_t row, SbuffScan2D_t* state) {
  if (buf == nullptr || state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = BeginLine(buf, row, ScanAxes{1, 0}, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffScan2DBeginColumn(const Sbuff_t* buf, int32_t column, SbuffScan2D_t* state) {
  if (buf == nullptr || state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = BeginLine(buf, column, ScanAxes{0, 1}, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int32_t SbuffScan2DNextSpan(SbuffScan2D_t* state, int32_t* firstCol, int32_t* lastCol) {
  if (state == nullptr || firstCol == nullptr || lastCol == nullptr) return 0;
  return NextSpan(state, firstCol, lastCol);
}

int32_t SbuffScan2DNextRowSpan(SbuffScan2D_t* state, int32_t* firstRow, int32_t* lastRow) {
  if (state == nullptr || firstRow == nullptr || lastRow == nullptr) return 0;
  return NextSpan(state, firstRow, lastRow);
}

// The absolute height makes the sign follow x alone, so the lower vertex must come first. With
// both spacings 0.5, an edge from (0, 0) to (2, 1) advances 0.5 * 2 / 1 = 1.0 per row, which is
// two columns.
double SbuffScanRowStep(const Sbuff_t* buf, const Vec3_t* lower, const Vec3_t* upper) {
  const double dy = std::fabs(upper->y - lower->y);
  if (dy <= kTolZero) return 0.0;
  return ((buf->spacingX + buf->spacingY) / 2.0) * (upper->x - lower->x) / dy;
}

double SbuffScanColumnStep(const Sbuff_t* buf, const Vec3_t* left, const Vec3_t* right) {
  const double dx = std::fabs(right->x - left->x);
  if (dx <= kTolZero) return 0.0;
  return ((buf->spacingX + buf->spacingY) / 2.0) * (right->y - left->y) / dx;
}

// ---- Capsules ---------------------------------------------------------------

void SbuffPointInCapsule(const Vec3_t* p, const Vec3_t* a, const Vec3_t* b, double r, double* distance,
                         int32_t* state) {
  *distance = -DBL_MAX;
  *state = 0;
  Vec3_t foot{0, 0, 0};
  double t = -1.0;
  double d = 0.0;
  if (CvProjectOnSegment3D(p, a, b, &foot, &t, &d) != ERR_OK || !std::isfinite(d)) return;
  // The surface band is tested first and reaches to both sides of r, so a point just inside it is
  // state 1, not 2.
  if (std::fabs(d - r) <= kSbuffCapsuleSnap) {
    *state = 1;
  } else if (d < r) {
    *state = 2;
  } else {
    return;
  }
  *distance = d;
}

int32_t SbuffSegmentSphere(const Vec3_t* p, const Vec3_t* q, const Vec3_t* c, const Vec3_t* n, double r, double* t0,
                           double* t1) {
  const Vec3_t d = Sub(*q, *p);
  const Vec3_t pc = Sub(*p, *c);
  const double f = Dot(pc, d);
  const double g = Dot(d, d);
  if (!(g > 0.0)) return 0;
  const double disc = f * f - (Dot(pc, pc) - r * r) * g;
  auto side = [&](double t) { return Dot(Sub(Add(*p, Scale(d, t)), *c), *n) >= 0.0 ? 1 : 0; };
  if (std::fabs(disc) <= kTolZero) {
    *t0 = *t1 = -f / g;
    return side(*t0);
  }
  if (!(disc > 0.0)) return 0;
  const double s = std::sqrt(disc);
  *t0 = (-f - s) / g;
  *t1 = (-f + s) / g;
  int32_t result = 2;
  // A rejected crossing takes over the value of the other one, so with one left both outputs
  // agree. If both fail the result drops to 0 and the outputs mean nothing.
  if (side(*t0) == 0) {
    *t0 = *t1;
    result = 1;
  }
  if (side(*t1) == 0) {
    *t1 = *t0;
    result -= 1;
  }
  return result;
}

int32_t SbuffSegmentCylinder(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r, double* t0,
                             double* t1) {
  const Vec3_t pq = Sub(*q, *p);
  const double h = Norm(pq);
  const double len = Norm(*d);
  if (h <= kTolZero || len <= kTolZero) return 0;
  const Vec3_t u = Scale(pq, 1.0 / h);
  const Vec3_t axis = Scale(*d, 1.0 / len);
  const Vec3_t ap = Sub(*p, *a);
  const Vec3_t ud = Cross(u, axis);
  const double sine = Norm(ud);
  // A line parallel to the axis meets the side only when it runs along the surface; then t0
  // belongs to the end A and t1 to A + D. Otherwise the caps alone deliver the crossings.
  if (sine <= kTolZero) {
    const Vec3_t off = Sub(ap, Scale(axis, Dot(ap, axis)));
    if (std::fabs(Norm(off) - r) > kTolZero) return 0;
    *t0 = Dot(Sub(*a, *p), u) / h;
    *t1 = Dot(Sub(Add(*a, *d), *p), u) / h;
    return 2;
  }
  const Vec3_t n = Scale(ud, 1.0 / sine);
  // n is perpendicular to both lines, so c is the shortest distance between them.
  const double c = std::fabs(Dot(n, ap));
  if (c > r) return 0;
  // Closest approach of the two lines, along u from P.
  const double b = Dot(u, axis);
  const double dd = Dot(u, ap);
  const double e = Dot(axis, ap);
  // The divisor is the squared sine of the angle between the lines, which the parallel case above
  // keeps away from zero.
  const double u0 = (b * e - dd) / (1.0 - b * b);
  Vec3_t m = Cross(n, axis);
  const double mLen = Norm(m);
  if (mLen <= kTolZero) return 0;
  m = Scale(m, 1.0 / mLen);
  // mu is the share of a step along u that moves across the axis. The half chord sqrt(r * r - c *
  // c) is divided by it to get the distance along the line: with r = 5, c = 3 and perpendicular
  // lines, w is 4.
  const double mu = std::fabs(Dot(m, u));
  if (mu <= kTolZero) return 0;
  const double w = std::sqrt(std::max(0.0, r * r - c * c)) / mu;
  *t0 = (u0 - w) / h;
  *t1 = (u0 + w) / h;
  // Crossings beyond either end of the axis are dropped here because the caps cover those regions.
  auto onAxis = [&](double t) {
    const Vec3_t x = Add(*p, Scale(pq, t));
    const double s = Dot(Sub(x, *a), axis);
    const double back = Dot(Sub(Add(*a, *d), x), axis);
    return s >= 0.0 && s <= len && back >= 0.0 && back <= len ? 1 : 0;
  };
  int32_t result = 2;
  if (onAxis(*t0) == 0) {
    *t0 = *t1;
    result = 1;
  }
  if (onAxis(*t1) == 0) {
    *t1 = *t0;
    result -= 1;
  }
  return result;
}

int32_t SbuffCapsuleCrossing(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r,
                             double* t0, double* t1) {
  // Without a crossing of the line, t0 and t1 keep the reversed extremes set by CapsulePieces, so
  // callers should go by the count.
  if (CapsulePieces(p, q, a, d, r, t0, t1) == 0) return 0;
  // A segment wholly inside has both parameters out of range and returns 0, just as one that
  // misses; SbuffCapsuleInterval tells them apart.
  const int32_t in0 = *t0 >= 0.0 && *t0 <= 1.0 ? 1 : 0;
  const int32_t in1 = *t1 >= 0.0 && *t1 <= 1.0 ? 1 : 0;
  if (in0 == 0 && in1 == 0) {
    *t0 = -DBL_MAX;
    *t1 = DBL_MAX;
    return 0;
  }
  // The remaining crossing is always handed back in t0: for -0.4 and 0.6 the segment starts
  // inside, t0 becomes 0.6 and t1 DBL_MAX.
  if (in0 == 0) {
    *t0 = *t1;
    *t1 = DBL_MAX;
    return 1;
  }
  if (in1 == 0) {
    *t1 = DBL_MAX;
    return 1;
  }
  if (std::fabs(*t1 - *t0) > kSbuffCrossingTol) {
    if (*t1 < *t0) std::swap(*t0, *t1);
    return 2;
  }
  *t1 = DBL_MAX;
  return 1;
}

int32_t SbuffCapsuleInterval(const Vec3_t* p, const Vec3_t* q, const Vec3_t* a, const Vec3_t* d, double r,
                             double* t0, double* t1) {
  if (CapsulePieces(p, q, a, d, r, t0, t1) == 0) return 0;
  // The range is not cut to the segment, so -0.5 and 1.5 is a valid result of 2. A result of 1
  // means the line merely touches.
  return std::fabs(*t0 - *t1) <= kSbuffCrossingTol ? 1 : 2;
}
