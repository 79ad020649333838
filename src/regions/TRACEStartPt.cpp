// Start points of regions: the first start point inside, the path inside to
// the first pass, the clear approach from outside.
#include "regions/TRACEStartPt.h"

#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "regions/internal/RegionFlags.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePositions.h"
#include "trace/traceHandle.h"

namespace {

// Classifies points against a region and builds ways into it. The inside path cuts a straight line
// and copies of the region's traces against each other, keeps the line pieces whose middle is
// inside and lets JoinPieces bridge the gaps with boundary pieces. The approach first tries the
// nearest point of the outer trace and then a fan of far points, testing them against the holes
// with TraceStartPtLineCrosses. Nothing is kept between calls.
const char kSrc[] = "src/TRACEStartPt";

// A single crossing this close to the line's start leaves the line whole.
constexpr double kStartParam = 1e-6;
// A boundary piece continues the path when it starts this close (XY).
constexpr double kJoinGap = 1e-6;
// Crossing arrays of the path search.
constexpr int32_t kCrossingCapacity = 10;
// The fan of approach candidates: this many steps of this many degrees.
constexpr int kApproachSteps = 35;
constexpr double kApproachStepDegrees = 5.0;
// Multiplying by this turns degrees into radians, dividing turns radians into degrees; the
// approach search does both.
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// Frees the crossing array on whichever return is taken. Copying is deleted because two holders of
// one pointer would free it twice.
struct ArrayHolder {
  Array_t* a = nullptr;
  ArrayHolder() = default;
  ArrayHolder(const ArrayHolder&) = delete;
  ArrayHolder& operator=(const ArrayHolder&) = delete;
  ~ArrayHolder() { ArrayFree(a); }
};

// A test that fails counts as outside, so a piece whose position cannot be told is left out of the
// path.
int32_t PointState(const Vec3_t& p, const TraceNestNode_t* region) {
  int32_t state = TRACE_NEST_OUTSIDE;
  if (TraceNestPointInNode(&p, region, region->children, &state) != ERR_OK) return TRACE_NEST_OUTSIDE;
  return state;
}

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The path from the line's pieces inside the region and the boundary pieces
// that begin where a line piece ends.
ErrorKind JoinPieces(const std::vector<TraceListNode_t*>& inside, TraceListNode_t* boundary, Trace_t** path) {
  for (size_t i = 0; i < inside.size(); ++i) {
    ErrorKind rc = ERR_OK;
    // There is no gap to bridge before the first piece. After that the end is read anew from the
    // grown path, which already holds the pieces and bridges before.
    if (i > 0 && boundary != nullptr) {
      const Vec3_t end = TraceVertexPos(TraceLastVertex(*path));
      TraceListNode_t* b = boundary;
      do {
        // The first vertex of a boundary piece is compared, not its last, so the direction of the
        // boundary decides which way round the path goes.
        if (b->trace != nullptr && b->trace->nodes != nullptr &&
            DistXY(TraceVertexPos(TraceFirstVertex(b->trace)), end) <= kJoinGap) {
          // A copy is appended, so the boundary list keeps its piece whatever the append does with
          // its source.
          Trace_t* copy = nullptr;
          rc = TraceCopy(b->trace, &copy);
          if (rc == ERR_OK) rc = TraceAppend(&copy, path);
          RingDestroy(&copy);
          break;
        }
        b = TraceListNext(b);
      } while (b != boundary);
    }
    if (rc == ERR_OK) rc = TraceAppend(&inside[i]->trace, path);
    // On failure the half-built path stays in *path, and the caller destroys it.
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TraceStartPtSplitFlagged(TraceListNode_t** regions, TraceListNode_t** starts) {
  const ErrorKind rc = RegionListSplitByFlag(REGION_START, regions, starts);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

void TraceStartPtMarkAll(TraceListNode_t* list) { RegionListMarkAll(REGION_START, list); }

int TraceStartPtFirstInside(const TraceListNode_t* starts, const TraceNestNode_t* region, Vec3_t* point) {
  if (region == nullptr || starts == nullptr) return 0;
  const TraceListNode_t* n = starts;
  do {
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const Vec3_t p = TraceVertexPos(TraceFirstVertex(t));
      int32_t state = TRACE_NEST_OUTSIDE;
      // A failed test moves on to the next start trace instead of ending the search.
      if (TraceNestPointInNode(&p, region, region->children, &state) == ERR_OK && state != TRACE_NEST_OUTSIDE) {
        if (point != nullptr) *point = p;
        return 1;
      }
    }
    n = TraceListNext(n);
  } while (n != starts);
  return 0;
}

ErrorKind TraceStartPtPathInside(int32_t reverse, const Vec3_t* a, const Vec3_t* b, const TraceNestNode_t* region,
                                 TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (a == nullptr || b == nullptr || region == nullptr || region->boundary == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListOwner line, copies;
  ErrorKind rc = TraceListLineCreate(a, b, &line.list, nullptr);
  // Copies are needed because the traces are reversed and cut below; the region must keep its own.
  if (rc == ERR_OK) rc = TraceNestCopyRegionTraces(const_cast<TraceNestNode_t*>(region), &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Read before the reversal, which may put another vertex first.
  const double height = TraceFirstVertex(copies.list->trace)->z;
  // Reversal swaps the start and end of the boundary pieces, so at the same crossing JoinPieces
  // finds the piece that leaves the other way round.
  if (reverse != 0) {
    TraceListNode_t* c = copies.list;
    do {
      RingReverse(c->trace);
      c = TraceListNext(c);
    } while (c != copies.list);
  }
  ArrayHolder crossings;
  rc = TraceCrossingArrayCreate(kCrossingCapacity, kTraceCrossingGrowSmall, &crossings.a);
  if (rc == ERR_OK) rc = TraceIntersectList(line.list->trace, copies.list, crossings.a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(crossings.a);
  bool whole = count == 0;
  // A line that begins on a boundary has one crossing at its start and needs no cut: on the first
  // segment a parameter of 5e-7 leaves it whole, 0.5 does not.
  if (count == 1) {
    const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings.a, 0));
    whole = c->first.index == 0 && std::fabs(c->first.param) <= kStartParam;
  }
  if (whole) {
    TraceSetHeight(height, line.list->trace);
    *out = line.list;
    // The caller owns the line now; clearing the holder keeps it from being freed on return.
    line.list = nullptr;
    return ERR_OK;
  }
  // Both lists are cut at their common crossings. The boundary copies become pieces that begin at
  // crossings, which is what JoinPieces looks for.
  rc = TraceListSplitByList(&line.list, &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The line's pieces come in their order along it.
  std::vector<TraceListNode_t*> inside;
  TraceListNode_t* p = line.list;
  do {
    Vec3_t mid{};
    // The middle is tested because the ends of a cut piece lie on a boundary and cannot tell the
    // inside from the outside.
    if (p->trace != nullptr && p->trace->nodes != nullptr && TraceMiddlePoint(p->trace, &mid) == ERR_OK &&
        PointState(mid, region) != TRACE_NEST_OUTSIDE)
      inside.push_back(p);
    p = TraceListNext(p);
  } while (p != line.list);
  if (inside.empty()) return ERR_OK;
  Trace_t* path = nullptr;
  rc = JoinPieces(inside, copies.list, &path);
  if (rc == ERR_OK && path != nullptr) {
    TraceSetHeight(height, path);
    rc = TraceListAppend(path, out);
  }
  if (rc != ERR_OK) {
    RingDestroy(&path);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceStartPtClearApproach(const Vec3_t* p, const TraceNestNode_t* region, Vec3_t* approach,
                                    int32_t* found) {
  if (found != nullptr) *found = 0;
  // Missing arguments are no error here; *found stays 0 where there is an address for it.
  if (p == nullptr || region == nullptr || region->boundary == nullptr || approach == nullptr || found == nullptr)
    return ERR_OK;
  Vec3_t q{};
  double distance = kTraceFarDistance;
  TraceNearestPointXY(p, region->boundary, &q, &distance, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Just the holes are tested. In a region without holes the ring is null, nothing crosses, and
  // the nearest point is taken.
  if (TraceStartPtLineCrosses(p, &q, region->children) == 0) {
    *approach = q;
    *found = 1;
    return ERR_OK;
  }
  Box_t box{};
  TraceBox(region->boundary, &box);
  const double dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
  // No two points of the box are farther apart than this, so from a point in the box such a step
  // reaches its edge or goes beyond. A flat box of 30 by 40 gives 50.
  const double diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double theta = std::atan2(q.y - p->y, q.x - p->x) / kDegrees;
  for (int k = 1; k <= kApproachSteps; ++k) {
    const double angle = (kApproachStepDegrees * k - theta) * kDegrees;
    const Vec3_t c{p->x + diagonal * std::cos(angle), p->y + diagonal * std::sin(angle), p->z};
    if (TraceStartPtLineCrosses(p, &c, region->children) == 0) {
      *approach = c;
      *found = 1;
    }
  }
  return ERR_OK;
}

int TraceStartPtLineCrosses(const Vec3_t* p, const Vec3_t* q, const TraceNestNode_t* ring) {
  if (p == nullptr || q == nullptr || ring == nullptr) return 0;
  Trace_t* line = nullptr;
  // A line that cannot be built counts as crossing nothing, as does a failed intersection test
  // below.
  if (TraceLineCreate(p, q, &line) != ERR_OK) return 0;
  int crosses = 0;
  const TraceNestNode_t* n = ring;
  do {
    int32_t meet = 0;
    if (n->boundary != nullptr && TracesIntersect(kTraceSamePoint, line, n->boundary, &meet) == ERR_OK && meet != 0)
      crosses = 1;
    n = TraceNestNext(n);
  } while (crosses == 0 && n != ring);
  RingDestroy(&line);
  return crosses;
}
