// Check-surface regions: classes, the fill's callbacks, the segment search,
// the refinement of the traced boundaries and the entry.
#include "strategies/CheckSurface.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/bslist.h"
#include "buffers/GBUFFTrace.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffTrace.h"
#include "position/TposDrop.h"
#include "strategies/TAOScan.h"
#include "trace/traceFilters.h"
#include "trace/traceListUtil.h"
#include "trace/traceResample.h"

namespace {

// Finds the boundaries of the XY regions where the tool can stand without touching check surfaces,
// and returns them as closed traces. CheckSurfaceRegions fills a grid buffer, recording a crossing
// wherever neighbouring positions change class, then traces the crossings into contours.
// CheckSurfaceFinish filters and orients these and refines them by projecting short segments and
// searching them for the change of class. The settings object ties the callbacks together: its
// positions array is the sink of its projection context, so every search overwrites the positions
// of the one before.
const char kSrc[] = "src/CheckSurface";

struct CheckSurfaceBufferFree {
  void operator()(Sbuff_t* b) const { SbuffFree(&b); }
};

const TposResult_t* CheckSurfacePositionAt(const Array_t* positions, int i) {
  return static_cast<const TposResult_t*>(ArrayAt(positions, i));
}

int32_t CheckSurfaceClassOf(void* settings, const TposResult_t* pos) {
  return CheckSurfaceClassify(static_cast<const CheckSurfaceSettings_t*>(settings), pos);
}

// The nearest grid line index to v on an axis, and whether v lies on it.
bool CheckSurfaceOnGridLine(double v, double origin, double spacing, double within, double* line) {
  if (!(spacing > 0.0)) return false;
  *line = origin + std::round((v - origin) / spacing) * spacing;
  return std::fabs(v - *line) <= within;
}

// Step 6.5 and 6.6: the deciding pair of the positions, searched from the
// middle outward; 1 with the answer in *out.
int32_t CheckSurfaceSearch(int32_t mode, CheckSurfaceSettings_t* s, Vec3_t* a, Vec3_t* b, TraceVertex_t* out,
                           int32_t depth);

// Takes the change of class nearest the middle of the positions. If its two positions lie further
// apart than the tolerance, the stretch between them is searched more finely, and the coarse
// answer stands if that search finds nothing.
int32_t CheckSurfaceDecide(int32_t mode, CheckSurfaceSettings_t* s, TraceVertex_t* out, int32_t depth) {
  const Array_t* p = s->positions;
  const int count = ArrayCount(p);
  if (count < 2) return 0;
  // Index i stands for the pair i, i + 1. Five positions have pairs 0 to 3, visited in the order
  // 2, 1, 3, 0.
  const int k = (count - 1) / 2;
  for (int step = 0; step < 2 * count; ++step) {
    // k, k - 1, k + 1, k - 2, k + 2, ...
    const int off = (step + 1) / 2;
    const int i = step % 2 == 1 ? k - off : k + off;
    if (i < 0 || i > count - 2) {
      // One side may run out before the other, so the loop ends only when both are past the ends.
      if (k - off < 0 && k + off > count - 2) break;
      continue;
    }
    const TposResult_t* pa = CheckSurfacePositionAt(p, i);
    const TposResult_t* pb = CheckSurfacePositionAt(p, i + 1);
    const int32_t ca = CheckSurfaceClassify(s, pa), cb = CheckSurfaceClassify(s, pb);
    if (ca == cb) continue;
    // In entering mode the pair must go from class 1 to class 0 along the segment; a change out of
    // class 0 is passed over.
    if (mode == CHECK_SURFACE_PROBE_ENTERING && ca == 0) continue;
    const TposResult_t* region = ca == 0 ? pa : pb;
    // Copied by value because the nested search clears the array that region points into. After
    // that call pa, pb and region must not be read again, so both paths return without continuing
    // the loop.
    const Vec3_t regionPoint = region->toolPosition;
    const double dx = pb->toolPosition.x - pa->toolPosition.x, dy = pb->toolPosition.y - pa->toolPosition.y;
    if (std::hypot(dx, dy) > s->tolerance) {
      // The positions are overwritten by the narrower search: copy the pair.
      Vec3_t na = pa->toolPosition, nb = pb->toolPosition;
      if (CheckSurfaceSearch(mode, s, &na, &nb, out, depth + 1) != 0) return 1;
    }
    out->x = regionPoint.x;
    out->y = regionPoint.y;
    out->z = regionPoint.z;
    return 1;
  }
  return 0;
}

// Projects the segment in n equal steps into the shared positions and has CheckSurfaceDecide pick
// the crossing. The two call each other until the deciding pair is within tolerance. Any failed
// projection counts as nothing found.
int32_t CheckSurfaceSearch(int32_t mode, CheckSurfaceSettings_t* s, Vec3_t* a, Vec3_t* b, TraceVertex_t* out,
                           int32_t depth) {
  if (s->context == nullptr || s->positions == nullptr) return 0;
  const double t = s->tolerance;
  const double f = std::hypot(b->x - a->x, b->y - a->y);
  // Every level narrows the segment at least fourfold; the depth bound only
  // guards against a tolerance that is no number.
  if (!(f > 0.0) || !(t > 0.0) || depth > 64) return 0;
  // Adding 1 makes the step shorter than the tolerance unless the upper limit cuts n: f = 1 and t
  // = 0.25 give 5, then 6 after evening. Clamping happens in double, before the cast, since a huge
  // quotient would not fit int32_t.
  const double g = std::floor(f / t) + 1.0;
  int32_t n = static_cast<int32_t>(std::clamp(g, double{kCheckSurfaceMinSteps}, double{kCheckSurfaceMaxSteps}));
  // With an even n the middle of the segment falls on a whole step, where the outward search
  // begins.
  n += n % 2;
  // The context's sink appends, so the array has to be emptied before each projection.
  if (ArrayClear(s->positions) != ERR_OK) return 0;
  if (ProjContextSetSegment(a, b, s->context) != ERR_OK) return 0;
  if (ProjContextProjectStep(f / n, s->context) != ERR_OK) return 0;
  const int count = ArrayCount(s->positions);
  if (count == 0) return 0;
  const TposResult_t* first = CheckSurfacePositionAt(s->positions, 0);
  const TposResult_t* last = CheckSurfacePositionAt(s->positions, count - 1);
  // The ends take their projected heights even if no crossing follows; CheckSurfaceProbe averages
  // them for its fallback point.
  if (TposIsValid(first) != 0) a->z = first->toolPosition.z;
  if (TposIsValid(last) != 0) b->z = last->toolPosition.z;
  return CheckSurfaceDecide(mode, s, out, depth);
}

int32_t CheckSurfaceProbe(int32_t mode, void* settings, const Vec3_t* probeStart, const Vec3_t* probeEnd,
                          void* vertex) {
  // Works on copies because the search writes heights into the segment's ends. Without a crossing
  // it answers 0 but still stores the segment's midpoint in the vertex.
  Vec3_t a = *probeStart, b = *probeEnd;
  TraceVertex_t* v = static_cast<TraceVertex_t*>(vertex);
  if (CheckSurfaceFindCrossing(mode, static_cast<CheckSurfaceSettings_t*>(settings), &a, &b, v) != 0) return 1;
  v->x = (a.x + b.x) / 2;
  v->y = (a.y + b.y) / 2;
  v->z = (a.z + b.z) / 2;
  return 0;
}

// Step 7.1: every point searched for along its grid line over half a
// spacing on either side.
void CheckSurfaceSnap(CheckSurfaceSettings_t* s, Trace_t* trace) {
  const Sbuff_t* buf = s->buffer;
  // Half the mean spacing: spacings 0.4 and 0.6 give 0.25.
  const double A = (buf->spacingX + buf->spacingY) / 4.0;
  const double saved = s->tolerance;
  // The search runs at half the tolerance for this pass only. The caller's value is restored after
  // the loop, which has no early exit.
  s->tolerance = saved / 2.0;
  RingNode_t* node = trace->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    // A vertex at exactly (0, 0) is skipped here; CheckSurfaceInsertPoints later replaces it with
    // the middle of its neighbours.
    if (v->x != 0.0 || v->y != 0.0) {
      double lx = 0.0, ly = 0.0;
      const bool onColumn = CheckSurfaceOnGridLine(v->x, buf->box.min[0], buf->spacingX, kCheckSurfaceOnLine, &lx);
      const bool nearX = CheckSurfaceOnGridLine(v->x, buf->box.min[0], buf->spacingX, 2 * s->nudge, &lx);
      const bool nearY = CheckSurfaceOnGridLine(v->y, buf->box.min[1], buf->spacingY, 2 * s->nudge, &ly);
      // Being close to a column line and a row line at once marks a point that
      // CheckSurfaceAddCrossing moved off a grid node.
      const bool nudged = nearX && nearY;
      // The chord through the point whose cross segment runs along the grid
      // line: upwards on a column line, towards smaller X on a row line; a
      // nudged point is searched from the side it was nudged towards.
      // The probe reads its chord's ends as trace vertices.
      TraceVertex_t ca = *v, cb = *v;
      if (onColumn) {
        // A point nudged upwards has the other class above it, so the cross segment is turned to
        // run downwards, from class 1 into class 0. That is the direction the entering mode looks
        // for.
        const bool down = nudged && v->y > ly;
        ca.x -= down ? -A : A;
        cb.x += down ? -A : A;
      } else {
        const bool right = nudged && v->x < lx;
        ca.y -= right ? -A : A;
        cb.y += right ? -A : A;
      }
      // The probe may write a midpoint even when it finds nothing, so it gets a copy and the
      // vertex changes only on a hit.
      TraceVertex_t found = *v;
      const int32_t hit = GbuffProbeAcross(A, &ca, &cb, s, nudged ? CheckSurfaceProbeEntering : CheckSurfaceProbeBoth,
                                           &found);
      if (hit != 0) *v = found;
    }
    node = RingNodeNext(node);
  } while (node != trace->nodes);
  s->tolerance = saved;
}

double CheckSurfaceDistXY(const TraceVertex_t* a, const TraceVertex_t* b) { return std::hypot(b->x - a->x, b->y - a->y); }

// Step 7.2: points inserted where neighbours lie far apart and the boundary
// leaves their chord.
ErrorKind CheckSurfaceInsertPoints(CheckSurfaceSettings_t* s, Trace_t* trace) {
  // Walks the ring once from its start node. After an insertion the node stays put and the
  // shortened pair is examined again, until it needs no more points or the split limit for this
  // node is reached.
  const double tol = s->buffer->tolerance;
  const double d = kCheckSurfaceSkipShare * tol;
  const RingNode_t* start = trace->nodes;
  RingNode_t* node = trace->nodes;
  int32_t splits = 0;
  do {
    RingNode_t* next = RingNodeNext(node);
    TraceVertex_t* a = TraceNodeVertex(node);
    const TraceVertex_t* b = TraceNodeVertex(next);
    // A vertex at (0, 0) is taken as having no position and gets the midpoint of its neighbours. A
    // ring of one node has no neighbours and is left alone.
    if (a->x == 0.0 && a->y == 0.0 && next != node) {
      const TraceVertex_t* p = TraceNodeVertex(RingNodePrev(node));
      a->x = (p->x + b->x) / 2;
      a->y = (p->y + b->y) / 2;
      a->z = (p->z + b->z) / 2;
    }
    bool inserted = false;
    int32_t far = 0;
    double t = tol;
    ErrorKind rc = ERR_OK;
    // A cheap test on the two coordinate differences spares close neighbours the distance. It also
    // stops splitting a pair once the limit is reached.
    if ((std::fabs(b->x - a->x) >= d || std::fabs(b->y - a->y) >= d) && splits < kCheckSurfaceMaxSplits) {
      rc = CheckSurfaceFarApart(&t, a, b, &far);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (far != 0) {
      const double u = CheckSurfaceDistXY(a, b);
      TraceVertex_t found = *a;
      if (GbuffProbeAcross(2 * u, a, b, s, CheckSurfaceProbeEntering, &found) != 0) {
        const double ux = (b->x - a->x) / u, uy = (b->y - a->y) / u;
        const double fb = CheckSurfaceDistXY(&found, b);
        // Cosine of the angle between the chord and the line from the found point to b. For a =
        // (0,0), b = (4,0) and found = (2,1) it is 2 / 2.236 = 0.894.
        const double cosine = fb > 0.0 ? ((b->x - found.x) * ux + (b->y - found.y) * uy) / fb : 0.0;
        const TraceVertex_t mid{0, (a->x + b->x) / 2, (a->y + b->y) / 2, 0, 0, 0, {}, {}, {}, {}};
        // A point is inserted if neither part becomes too short, the line on to b does not turn
        // too far from the chord, and it is worth having: either it lies more than the tolerance
        // from the chord's middle, or the pair is very long.
        if (u >= kCheckSurfaceMinShare * tol && fb >= kCheckSurfaceMinShare * tol &&
            CheckSurfaceDistXY(&found, a) >= kCheckSurfaceMinShare * tol && std::fabs(cosine) >= kCheckSurfaceInsertCos &&
            (CheckSurfaceDistXY(&found, &mid) > tol || u > kCheckSurfaceLongPair * tol)) {
          rc = TaoScanRefineInsert(nullptr, &trace, &found, node);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          inserted = true;
          ++splits;
        }
      }
    }
    if (!inserted) {
      node = next;
      splits = 0;
    }
  } while (node != start);
  return ERR_OK;
}

// Steps 8 and 9 after the contours are traced: the list is the working list.
ErrorKind CheckSurfaceFinish(CProgressMonitor* progress, CheckSurfaceSettings_t* s, double minArea, double h,
                             TraceListNode_t** list) {
  // The filters may remove the last trace and leave *list null, hence the repeated checks before
  // the steps that follow.
  ErrorKind rc = TraceListFilterArea(minArea, nullptr, list);
  if (rc == ERR_OK && *list != nullptr)
    rc = TaoScanOrientTracesBy(h, CheckSurfaceClassOf, s, s->positions, s->context, list);
  if (rc == ERR_OK && ProgressMonitorCancelled(progress) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK && *list != nullptr) {
    // Orientation has to come before this loop, because the entering probes look across the chord
    // from a to b and depend on the trace's direction. The list is circular, so the loop ends on
    // returning to its head.
    TraceListNode_t* n = *list;
    do {
      if (n->trace != nullptr && n->trace->nodes != nullptr) rc = CheckSurfaceRefineTrace(s, n->trace);
      if (rc == ERR_OK && ProgressMonitorCancelled(progress) != 0) rc = ERR_CANCELLED;
      n = TraceListNext(n);
    } while (rc == ERR_OK && n != *list);
  }
  // Refinement has moved and added points, so orientation is settled again on the new shapes, then
  // vertices are thinned and the area filter is repeated.
  if (rc == ERR_OK && *list != nullptr)
    rc = TaoScanOrientTracesBy(h, CheckSurfaceClassOf, s, s->positions, s->context, list);
  if (rc == ERR_OK && *list != nullptr) rc = TraceListRemoveVertices(s->buffer->tolerance / 2.0, nullptr, nullptr, list);
  if (rc == ERR_OK && *list != nullptr) rc = TraceListFilterArea(minArea, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Answers 0 for a valid position clear of check surfaces and 1 otherwise. An invalid position
// counts as class 1, so places the tool cannot stand are kept out of the region too. Flagged-edge
// contacts count only when the mode is set; null settings mean it is not.
int32_t CheckSurfaceClassify(const CheckSurfaceSettings_t* s, const TposResult_t* pos) {
  if (TposIsValid(pos) == 0) return 1;
  if (TposContactOnCheck(pos) != 0) return 1;
  if (s != nullptr && s->flaggedEdgeMode != 0 && TposContactOnFlaggedEdge(pos) != 0) return 1;
  return 0;
}

// Gives the fill the same classification that CheckSurfaceAddCrossing applies. The two must agree,
// or the fill would narrow down changes that are then not recorded.
int32_t CheckSurfacePairDiffers(const TposResult_t* a, const TposResult_t* b, void* settings) {
  const CheckSurfaceSettings_t* s = static_cast<const CheckSurfaceSettings_t*>(settings);
  return CheckSurfaceClassify(s, a) != CheckSurfaceClassify(s, b) ? 1 : 0;
}

// Adds one record per change of class along the positions of a grid line, placed at the class 0
// position and not between the two. A null array adds nothing.
ErrorKind CheckSurfaceAddCrossing(int32_t column, int32_t row, const Array_t* positions, void* settings, Ring_t* line) {
  const CheckSurfaceSettings_t* s = static_cast<const CheckSurfaceSettings_t*>(settings);
  const int count = positions != nullptr ? ArrayCount(positions) : 0;
  const Sbuff_t* buf = s->buffer;
  for (int i = 1; i < count; ++i) {
    const TposResult_t* pa = CheckSurfacePositionAt(positions, i - 1);
    const TposResult_t* pb = CheckSurfacePositionAt(positions, i);
    const int32_t ca = CheckSurfaceClassify(s, pa), cb = CheckSurfaceClassify(s, pb);
    if (ca == cb) continue;
    const TposResult_t* region = ca == 0 ? pa : pb;
    const TposResult_t* other = ca == 0 ? pb : pa;
    SbuffPoint_t rec{};
    rec.v.x = region->toolPosition.x;
    rec.v.y = region->toolPosition.y;
    rec.v.z = region->toolPosition.z;
    double lx = 0.0, ly = 0.0;
    if (buf != nullptr && CheckSurfaceOnGridLine(rec.v.x, buf->box.min[0], buf->spacingX, kCheckSurfaceOnLine, &lx) &&
        CheckSurfaceOnGridLine(rec.v.y, buf->box.min[1], buf->spacingY, kCheckSurfaceOnLine, &ly)) {
      // A point on a node would belong to two lines' cells at once: move it
      // off the node towards the other class.
      const double ox = other->toolPosition.x, oy = other->toolPosition.y;
      // The move runs along the grid line that joins the two positions. With the region at (2, 3)
      // on a node and the other at (2, 3.1), y grows by the nudge. CheckSurfaceSnap recognises
      // such points by the same nudge.
      if (std::fabs(ox - rec.v.x) <= kCheckSurfaceOnLine)
        rec.v.y += oy > rec.v.y ? s->nudge : -s->nudge;
      else if (std::fabs(oy - rec.v.y) <= kCheckSurfaceOnLine)
        rec.v.x += ox > rec.v.x ? s->nudge : -s->nudge;
    }
    SbuffIx(&rec) = column;
    SbuffIy(&rec) = row;
    const ErrorKind rc = SbuffLineAdd(line, &rec);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Starts the recursive search at depth 0. On return a and b may carry projected heights, whether
// or not a crossing was found.
int32_t CheckSurfaceFindCrossing(int32_t mode, CheckSurfaceSettings_t* s, Vec3_t* a, Vec3_t* b, TraceVertex_t* out) {
  if (s == nullptr || a == nullptr || b == nullptr || out == nullptr) return 0;
  return CheckSurfaceSearch(mode, s, a, b, out, 0);
}

// This callback and the next differ only in mode. Both ignore the chord's ends and search the
// probe segment laid across it.
int32_t CheckSurfaceProbeBoth(void* settings, const Vec3_t*, const Vec3_t*, const Vec3_t* probeStart,
                              const Vec3_t* probeEnd, void* vertex) {
  return CheckSurfaceProbe(CHECK_SURFACE_PROBE_BOTH, settings, probeStart, probeEnd, vertex);
}

int32_t CheckSurfaceProbeEntering(void* settings, const Vec3_t*, const Vec3_t*, const Vec3_t* probeStart,
                                  const Vec3_t* probeEnd, void* vertex) {
  return CheckSurfaceProbe(CHECK_SURFACE_PROBE_ENTERING, settings, probeStart, probeEnd, vertex);
}

// Measures in XY only, so a difference in height never makes a pair far apart, and a distance
// equal to the tolerance is not far.
ErrorKind CheckSurfaceFarApart(void* tolerance, const void* a, const void* b, int32_t* out) {
  if (tolerance == nullptr || a == nullptr || b == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = CheckSurfaceDistXY(static_cast<const TraceVertex_t*>(a), static_cast<const TraceVertex_t*>(b)) >
                 *static_cast<const double*>(tolerance)
             ? 1
             : 0;
  return ERR_OK;
}

ErrorKind CheckSurfaceRefineTrace(CheckSurfaceSettings_t* s, Trace_t* trace) {
  if (s == nullptr || s->buffer == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  // Snapping goes first, so that the insertion measures chords between points already placed on
  // the boundary.
  CheckSurfaceSnap(s, trace);
  const ErrorKind rc = CheckSurfaceInsertPoints(s, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceSetVertexFlags(1, trace);
  return ERR_OK;
}

ErrorKind CheckSurfaceRegions(CProgressMonitor* progress, ProjSetup_t* setup, const Box_t* box,
                              int32_t flaggedEdgeMode, TraceListNode_t** out) {
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* tool = setup->tool;
  const double R = tool->taperAngle > 0 ? tool->topRadius : tool->radius;
  // The area is widened on all four sides in proportion to the tool's radius, whether it comes
  // from the caller or from the part.
  Box_t area = box != nullptr ? *box : setup->part->box;
  area.min[0] -= kCheckSurfaceBoxRadii * R;
  area.min[1] -= kCheckSurfaceBoxRadii * R;
  area.max[0] += kCheckSurfaceBoxRadii * R;
  area.max[1] += kCheckSurfaceBoxRadii * R;
  const double tol = (setup->insideTol + setup->outsideTol) / 2.0;

  // The owner frees the buffer on every return path; it starts zeroed.
  std::unique_ptr<Sbuff_t, CheckSurfaceBufferFree> buf(static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t))));
  if (buf == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = SbuffSetupForTool(0, setup, kCheckSurfaceSpacingTols * tol, &area, buf.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ProgressMonitorCancelled(progress) != 0) return ErrorFail(ERR_CANCELLED, kSrc);

  CheckSurfaceSettings_t s{};
  s.tolerance = buf->tolerance;
  s.nudge = kCheckSurfaceNudge;
  s.flaggedEdgeMode = flaggedEdgeMode;
  s.buffer = buf.get();
  TraceListNode_t* list = nullptr;
  // From here to the clean-up errors are carried in rc rather than returned, because the list, the
  // positions and the context are released by hand at the end.
  rc = SbuffFill(progress, setup, buf.get(), CheckSurfacePairDiffers, &s, CheckSurfaceAddCrossing, &s);
  if (rc == ERR_OK)
    rc = SbuffTraceContours(0, buf.get(), buf->colLines, buf->rowLines, &s, TaoScanMoveContourPoint, nullptr, &list);
  if (rc == ERR_OK && ProgressMonitorCancelled(progress) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), kTaoPositionsBlock, kTaoPositionsBlock, &s.positions);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, buf.get(), SbuffSameCellFilter, s.positions, ProjSinkAppend, nullptr, &s.context);
  if (rc == ERR_OK && list != nullptr) {
    const double sp = (buf->spacingX + buf->spacingY) / 2.0;
    const double r = tool->taperAngle > 0 ? tool->taperStartRadius : tool->radius;
    // The smallest area kept is the larger of two bounds: one from the tool's radius, one from the
    // grid spacing, below which a contour is too small for the grid to resolve.
    const double minArea = std::max(std::pow(kTaoAreaRadiusShare * r, 2), kTaoAreaSteps * sp * sp);
    rc = CheckSurfaceFinish(progress, &s, minArea, sp / 4.0, &list);
  }
  // The last cancel query comes before anything is handed over, so that a
  // cancelled call leaves the caller's list as it was.
  if (rc == ERR_OK && ProgressMonitorCancelled(progress) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK && list != nullptr) rc = BsListAppendListTyped(list, out);
  // The context goes before the array, since its sink appends to that array.
  ProjContextFree(&s.context);
  if (s.positions != nullptr) ArrayFree(s.positions);
  if (rc != ERR_OK) {
    // On failure the working list still belongs to this call and is freed here; on success its
    // nodes have passed to the caller's list.
    TraceFreeList(&list);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
