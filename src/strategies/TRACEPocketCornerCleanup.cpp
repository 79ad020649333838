// Corner moves spliced into pocket loops, and island pieces spliced into
// the island passes.
#include "strategies/TRACEPocketCornerCleanup.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/bslist.h"
#include "base/cv.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "regions/TRACEPocketing.h"
#include "strategies/internal/RegionWalk.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceResample.h"
#include "trace/traceSegmentNav.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/TRACEPocketCornerCleanup";

// Segments shorter than this are no corner's legs.
constexpr double kCornerMinSegment = 1e-6;
// A fillet whose legs meet straight (the corner's height) has no circle.
constexpr double kCornerFlat = 1e-12;
constexpr double kDegreesPerRadian = 57.29577951308232;
// A corner move that leaves the region is tried again with legs of half
// the length, this many times in all.
constexpr int kCornerShrinks = 3;

bool CornerSkipped(TraceNestNode_t* loop) { return (TracePassFlags(loop) & TRACE_NEST_ISLAND_PASS) != 0; }

Vec3_t CornerUnit(const Vec3_t& v) {
  const double l = geo::Len(v);
  return l > 0.0 ? geo::Scale(v, 1.0 / l) : Vec3_t{0, 0, 0};
}

// The moves (a list, taken over) attached to the loop trace and spliced in;
// *loop replaced on success.
ErrorKind CornerSplice(TraceListNode_t** moves, Trace_t** loop) {
  if (*moves == nullptr) return ERR_OK;
  ErrorKind rc = TraceAttachItem(*loop, 1, *moves);
  if (rc != ERR_OK) {
    TraceFreeList(moves);
    return ErrorFail(rc, kSrc);
  }
  *moves = nullptr;
  Trace_t* spliced = nullptr;
  rc = TracePocketingCleanCorners(nullptr, 1, *loop, &spliced);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(loop);
  *loop = spliced;
  return ERR_OK;
}

// The walk over the loop and the loops nested in it (not below a skipped
// one), each cleaned by `clean`.
template <typename Clean>
ErrorKind CornerWalkLoops(TraceNestNode_t* loop, Clean&& clean) {
  std::vector<TraceNestNode_t*> stack;
  if (loop != nullptr) stack.push_back(loop);
  while (!stack.empty()) {
    TraceNestNode_t* n = stack.back();
    stack.pop_back();
    if (CornerSkipped(n)) continue;
    if (n->boundary != nullptr) {
      const ErrorKind rc = clean(n);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const std::vector<TraceNestNode_t*> kids = RegionCircleNodes(n->children);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return ERR_OK;
}

// Every region of the ring, then the regions inside its islands.
template <typename Each>
ErrorKind CornerWalkRegions(TraceNestNode_t* ring, Each&& each) {
  const ErrorKind rc = RegionWalkDepthFirst(kSrc, RegionCircleNodes(ring), each);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The arc through a and b from the circle's point nearest to the corner c
// of the legs: a fillet tangent to both legs, whose centre lies on the line
// from c through the chord's middle, k2 / h beyond it.
ErrorKind CornerFillet(const Vec3_t& c, const Vec3_t& a, const Vec3_t& b, double k2, Trace_t** out) {
  Vec3_t foot{};
  double t = 0.0, h = 0.0;
  ErrorKind rc = CvProjectOnSegment2D(&c, &a, &b, &foot, &t, &h);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(h > kCornerFlat)) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Vec3_t away = CornerUnit(Vec3_t{foot.x - c.x, foot.y - c.y, 0});
  const Vec3_t u = geo::AddScaled(foot, away, k2 / h);
  const double q = geo::DistXY(u, a);
  Vec3_t mid = geo::AddScaled(u, away, -q);
  mid.z = (a.z + b.z) / 2.0;
  rc = TraceArcCreate(&a, &mid, &b, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// How far the point lies from the nearest trace of the node's region (its
// boundary and its islands), measured to the nearest points found: an
// arc's distance below the square root of the length tolerance reads 0
// (0.001 in, 0.003 mm), far more than the tolerance a move may leave the
// region by.
double DistanceToRegion(const Vec3_t& point, TraceNestNode_t* node) {
  double best = kTraceFarDistance;
  const auto measure = [&](const Trace_t* trace) {
    if (trace == nullptr || trace->nodes == nullptr) return;
    Vec3_t near{};
    double d = kTraceFarDistance;
    TraceNearestPointXY(&point, trace, &near, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (d < kTraceFarDistance) best = std::fmin(best, geo::DistXY(point, near));
  };
  measure(node->boundary);
  for (TraceNestNode_t* island : RegionCircleNodes(node->children)) measure(island->boundary);
  return best;
}

// Whether the move stays in the tool-centre region of the node (inside its
// boundary, outside its islands), a tolerance off it allowed: the move is
// cut where it crosses the region's traces and the middle of every piece
// must lie in the region. A move that leaves it takes the tool nearer a
// wall or an island than the loops keep it.
ErrorKind CornerMoveInRegion(double tolerance, Trace_t* move, TraceNestNode_t* node, bool* in) {
  *in = true;
  if (node == nullptr || node->boundary == nullptr || move == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  ErrorKind rc = TraceCrossingArrayCreate(kTraceCrossingGrowList, kTraceCrossingGrowList, &crossings);
  if (rc == ERR_OK) rc = TraceIntersect(move, node->boundary, crossings);
  for (TraceNestNode_t* island : RegionCircleNodes(node->children)) {
    if (rc != ERR_OK) break;
    if (island->boundary != nullptr) rc = TraceIntersect(move, island->boundary, crossings);
  }
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK && ArrayCount(crossings) > 0) rc = TraceSplitAtCrossings(crossings, move, &pieces);
  ArrayFree(crossings);
  std::vector<const Trace_t*> judged;
  for (TraceListNode_t* n : RegionCircleNodes(pieces)) judged.push_back(n->trace);
  if (pieces == nullptr) judged.push_back(move);
  for (const Trace_t* piece : judged) {
    if (rc != ERR_OK || !*in) break;
    Vec3_t mid{}, tangent{};
    if (piece == nullptr || piece->nodes == nullptr || TraceEndTangent(2, piece, &mid, &tangent) != ERR_OK) continue;
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceNestPointInNode(&mid, node, node->children, &state);
    if (rc != ERR_OK || state != TRACE_NEST_OUTSIDE) continue;
    if (!(DistanceToRegion(mid, node) <= tolerance)) *in = false;
  }
  TraceFreeList(&pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

int TracePocketCornerArcFit(const Trace_t* piece, double tolerance, int32_t intervals, Vec3_t* centre,
                            double* radius) {
  if (piece == nullptr || piece->nodes == nullptr || centre == nullptr || radius == nullptr || intervals < 1) return 0;
  Vec3_t s{}, m{}, e{}, tangent{};
  if (TraceEndTangent(0, piece, &s, &tangent) != ERR_OK || TraceEndTangent(2, piece, &m, &tangent) != ERR_OK ||
      TraceEndTangent(1, piece, &e, &tangent) != ERR_OK)
    return 0;
  if (tolerance >= geo::DistXY(e, m) + geo::DistXY(m, s)) return 0;
  CvArc_t arc{};
  if (CvArcFrom3Points2D(&s, &m, &e, &arc) != ERR_OK) return 0;
  Trace_t* samples = nullptr;
  int32_t n = intervals;
  if (TraceResample(piece, nullptr, &n, &samples) != ERR_OK || samples == nullptr) {
    RingDestroy(&samples);
    return 0;
  }
  int fits = 1;
  RingNode_t* node = samples->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(node));
    if (std::fabs(geo::DistXY(p, arc.centre) - arc.radius) > tolerance) fits = 0;
    node = RingNodeNext(node);
  } while (fits != 0 && node != samples->nodes);
  RingDestroy(&samples);
  if (fits == 0) return 0;
  *centre = Vec3_t{arc.centre.x, arc.centre.y, (s.z + m.z + e.z) / 3.0};
  *radius = arc.radius;
  return 1;
}

ErrorKind TracePocketCornerTeardrop(const Trace_t* piece, const Vec3_t* centre, double radius, Trace_t** out) {
  if (piece == nullptr || centre == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t s{}, m{}, e{}, tangent{};
  ErrorKind rc = TraceEndTangent(0, piece, &s, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(2, piece, &m, &tangent);
  if (rc == ERR_OK) rc = TraceEndTangent(1, piece, &e, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double x = radius / 4.0;
  const Vec3_t& c = *centre;
  const Vec3_t d1 = CornerUnit(geo::Sub(c, m)), d2 = CornerUnit(geo::Sub(c, e)), d3 = CornerUnit(geo::Sub(c, s));
  const Vec3_t h = geo::AddScaled(e, d2, x);
  const Vec3_t p1 = geo::AddScaled(h, d1, x);
  const Vec3_t am = geo::Scale(geo::Add(e, p1), 0.5);
  const Vec3_t a2mid = geo::AddScaled(h, CornerUnit(geo::Sub(am, h)), x);
  const Vec3_t j = geo::AddScaled(s, d3, x);
  const Vec3_t q1 = geo::AddScaled(j, d1, x);
  const Vec3_t bm = geo::Scale(geo::Add(s, q1), 0.5);
  const Vec3_t a3mid = geo::AddScaled(j, CornerUnit(geo::Sub(bm, j)), x);
  Trace_t* move = nullptr;
  Trace_t* a2 = nullptr;
  Trace_t* a3 = nullptr;
  rc = TraceArcCreate(&s, &m, &e, &move);
  if (rc == ERR_OK) rc = TraceArcCreate(&e, &a2mid, &p1, &a2);
  if (rc == ERR_OK) rc = TraceArcCreate(&q1, &a3mid, &s, &a3);
  // The gap from P1 to Q1 becomes the straight stretch across.
  if (rc == ERR_OK) rc = TraceAppend(&a2, &move);
  if (rc == ERR_OK) rc = TraceAppend(&a3, &move);
  RingDestroy(&a2);
  RingDestroy(&a3);
  if (rc != ERR_OK) {
    RingDestroy(&move);
    return ErrorFail(rc, kSrc);
  }
  *out = move;
  return ERR_OK;
}

ErrorKind TracePocketCornerTriangleMove(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Trace_t** out) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double g = geo::Dist(*p1, *p0), o = geo::Dist(*p2, *p1);
  if (!(g >= kCornerMinSegment) || !(o >= kCornerMinSegment)) return ErrorFail(ERR_DEGENERATE, kSrc);
  const double a = std::min(g, o) * 0.5;
  const Vec3_t q1 = geo::AddScaled(*p1, CornerUnit(geo::Sub(*p1, *p0)), -a);
  const Vec3_t q2 = geo::AddScaled(*p1, CornerUnit(geo::Sub(*p2, *p1)), a);
  const Vec3_t r1 = geo::AddScaled(*p2, CornerUnit(geo::Sub(*p2, *p1)), -a);
  const Vec3_t r2 = geo::AddScaled(*p2, CornerUnit(geo::Sub(*p2, *p0)), -a);
  const double k = geo::DistXY(q1, q2) / 2.0;
  TraceListNode_t* pieces = nullptr;
  Trace_t* piece = nullptr;
  ErrorKind rc = TraceLineCreate(p0, &q1, &piece);
  if (rc == ERR_OK && piece != nullptr) rc = TraceListAppend(piece, &pieces);
  piece = nullptr;
  if (rc == ERR_OK) rc = CornerFillet(*p1, q1, q2, k * k, &piece);
  if (rc == ERR_OK) rc = TraceListAppend(piece, &pieces);
  piece = nullptr;
  if (rc == ERR_OK) rc = CornerFillet(*p2, r1, r2, k * k, &piece);
  if (rc == ERR_OK) rc = TraceListAppend(piece, &pieces);
  piece = nullptr;
  if (rc == ERR_OK) rc = TraceLineCreate(&r2, p0, &piece);
  if (rc == ERR_OK && piece != nullptr) rc = TraceListAppend(piece, &pieces);
  if (rc == ERR_OK) rc = TraceListJoinAll(&pieces);
  if (rc != ERR_OK || pieces == nullptr) {
    TraceFreeList(&pieces);
    return ErrorFail(rc != ERR_OK ? rc : ERR_DEGENERATE, kSrc);
  }
  *out = pieces->trace;
  pieces->trace = nullptr;
  TraceFreeList(&pieces);
  return ERR_OK;
}

ErrorKind TracePocketCornerSplitSegments(const Trace_t* trace, TraceListNode_t** out) {
  if (trace == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  RingNode_t* cursor = nullptr;
  TraceSegment_t seg{};
  int made = 0;
  while (rc == ERR_OK && TraceNextSegment(trace, &cursor, &seg)) {
    if (seg.kind == TRACE_SEG_POINT) continue;
    const int count = seg.kind == TRACE_SEG_LINE ? 2 : seg.kind == TRACE_SEG_ARC ? 3 : 4;
    Trace_t* piece = nullptr;
    rc = TraceCreateLike(trace, &piece);
    for (int k = 0; rc == ERR_OK && k < count; ++k) rc = TraceAddVertex(piece, seg.vertex[k]);
    if (rc == ERR_OK) rc = TraceListAppend(piece, out);
    if (rc != ERR_OK) RingDestroy(&piece);
    ++made;
  }
  if (rc == ERR_OK && made == 0) {
    Trace_t* copy = nullptr;
    rc = TraceCopy(trace, &copy);
    if (rc == ERR_OK) rc = TraceListAppend(copy, out);
    if (rc != ERR_OK) RingDestroy(&copy);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// Kind 1 for one loop; with a region node, a move that leaves the region
// is dropped.
ErrorKind CornerArcs(double tolerance, double stepover, TraceNestNode_t* region, Trace_t** loop) {
  if (loop == nullptr || *loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || !(tolerance > 0.0) || !std::isfinite(stepover) || !(stepover > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // The next loops, grown back out by s + t: rounded where the loop has a
  // convex corner, running inside it there.
  TraceListNode_t* inner = nullptr;
  ErrorKind rc = TraceOffsetAsCcw(stepover, tolerance, nullptr, *loop, &inner);
  TraceListNode_t* grown = nullptr;
  for (TraceListNode_t* n : RegionCircleNodes(inner)) {
    if (rc != ERR_OK) break;
    Trace_t* back = nullptr;
    rc = TraceOffsetAsCwFirst(stepover + tolerance, tolerance, nullptr, n->trace, &back);
    if (rc == ERR_OK && back != nullptr) rc = TraceListAppend(back, &grown);
  }
  TraceFreeList(&inner);
  TraceListNode_t* loopList = nullptr;
  if (rc == ERR_OK && grown != nullptr) rc = TraceListNodeCreate(*loop, &loopList);
  if (rc == ERR_OK && grown != nullptr) rc = TraceListSplitByListTagged(loopList, &grown);
  if (loopList != nullptr) {
    loopList->trace = nullptr;
    TraceFreeList(&loopList);
  }
  // The loop prepared for the many containment questions of its pieces.
  TraceContainment_t* inside = nullptr;
  if (rc == ERR_OK && grown != nullptr) rc = TraceContainmentCreate(*loop, &inside);
  TraceListNode_t* moves = nullptr;
  for (TraceListNode_t* piece : RegionCircleNodes(grown)) {
    if (rc != ERR_OK) break;
    const Trace_t* p = piece->trace;
    if (p == nullptr || p->nodes == nullptr) continue;
    Vec3_t mid{}, tangent{};
    double length = 0.0;
    int32_t state = TRACE_NEST_OUTSIDE;
    if (TraceEndTangent(2, p, &mid, &tangent) != ERR_OK || TraceLength(p, &length) != ERR_OK) continue;
    rc = TraceContainmentTest(&mid, inside, &state);
    if (rc != ERR_OK || state != TRACE_NEST_INSIDE || length < kCornerMinPieceTols * tolerance) continue;
    Vec3_t centre{};
    double radius = 0.0;
    if (TracePocketCornerArcFit(p, kCornerArcTols * tolerance, kCornerArcIntervals, &centre, &radius) == 0) continue;
    Trace_t* move = nullptr;
    rc = TracePocketCornerTeardrop(p, &centre, radius, &move);
    bool kept = true;
    if (rc == ERR_OK) rc = CornerMoveInRegion(tolerance, move, region, &kept);
    if (rc == ERR_OK && !kept) {
      RingDestroy(&move);
      continue;
    }
    if (rc == ERR_OK) rc = TraceListAppend(move, &moves);
    if (rc != ERR_OK) RingDestroy(&move);
  }
  TraceContainmentFree(&inside);
  TraceFreeList(&grown);
  if (rc == ERR_OK) rc = CornerSplice(&moves, loop);
  TraceFreeList(&moves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TracePocketCornerCleanupArcs(double tolerance, double toolRadius, double stepover, Trace_t** loop) {
  (void)toolRadius;
  const ErrorKind rc = CornerArcs(tolerance, stepover, nullptr, loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupCorners(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node,
                                          Trace_t** loop) {
  (void)toolRadius;
  if (node == nullptr || loop == nullptr || *loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(tolerance) || !(tolerance >= 0.0) || !std::isfinite(stepover) || !(stepover > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* segments = nullptr;
  ErrorKind rc = TracePocketCornerSplitSegments(*loop, &segments);
  std::vector<TraceListNode_t*> kept;
  for (TraceListNode_t* n : RegionCircleNodes(segments)) {
    double length = 0.0;
    if (n->trace != nullptr && RingCount(n->trace) >= 2 && TraceLength(n->trace, &length) == ERR_OK &&
        length >= kCornerMinSegment)
      kept.push_back(n);
  }
  if (rc != ERR_OK || kept.empty()) {
    TraceFreeList(&segments);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  TraceListNode_t* moves = nullptr;
  for (size_t i = 0; rc == ERR_OK && i < kept.size(); ++i) {
    Vec3_t e{}, u{}, w{}, v{};
    rc = TraceEndTangent(1, kept[i]->trace, &e, &u);
    if (rc == ERR_OK) rc = TraceEndTangent(0, kept[(i + 1) % kept.size()]->trace, &w, &v);
    if (rc != ERR_OK) break;
    const Vec3_t back = geo::Scale(u, -1.0);
    double angle = 0.0;
    if (VecAngleBetween(&v, &back, nullptr, &angle) != ERR_OK) continue;
    if (angle * kDegreesPerRadian > kCornerMaxAngle) continue;
    // The legs one stepover long; where the move so made would leave the
    // region (an island's corner reaching in between its legs), legs of a
    // half and a quarter stepover, else no move.
    Trace_t* move = nullptr;
    for (int shrink = 0; rc == ERR_OK && move == nullptr && shrink < kCornerShrinks; ++shrink) {
      const double leg = std::ldexp(stepover, -shrink);
      const Vec3_t p0 = e, p1 = geo::AddScaled(e, u, leg), p2 = geo::AddScaled(w, v, -leg);
      // A turn back on the way the loop came (the tip of a detour spliced
      // into the loop, out to a point and back) has its legs' ends on one
      // another at any length: the tool reaches the tip itself, and no
      // triangle fits.
      if (!(geo::Dist(p2, p1) >= kCornerMinSegment)) break;
      bool inside = true;
      for (const Vec3_t* p : {&p0, &p1, &p2}) {
        int32_t state = TRACE_NEST_OUTSIDE;
        rc = TraceNestPointInNode(p, node, node->children, &state);
        if (rc != ERR_OK) break;
        // A point on a boundary counts as in; one a rounding off it, where
        // the stepover reaches a wall exactly, too.
        if (state == TRACE_NEST_OUTSIDE && !(DistanceToRegion(*p, node) <= tolerance)) inside = false;
      }
      if (rc != ERR_OK || !inside) continue;
      rc = TracePocketCornerTriangleMove(&p0, &p1, &p2, &move);
      bool kept = true;
      if (rc == ERR_OK) rc = CornerMoveInRegion(tolerance, move, node, &kept);
      if (rc == ERR_OK && !kept) RingDestroy(&move);
    }
    if (rc != ERR_OK) {
      RingDestroy(&move);
      break;
    }
    if (move == nullptr) continue;
    double length = 0.0;
    if (TraceIsClosed(move) == 0 || TraceLength(move, &length) != ERR_OK || length < tolerance) {
      RingDestroy(&move);
      continue;
    }
    rc = TraceListAppend(move, &moves);
    if (rc != ERR_OK) RingDestroy(&move);
  }
  // The kept segments joined back into the loop, the moves spliced in.
  TraceListNode_t* joined = nullptr;
  for (TraceListNode_t* n : kept) {
    if (rc != ERR_OK) break;
    Trace_t* copy = nullptr;
    rc = TraceCopy(n->trace, &copy);
    if (rc == ERR_OK) rc = TraceListAppend(copy, &joined);
    if (rc != ERR_OK) RingDestroy(&copy);
  }
  TraceFreeList(&segments);
  if (rc == ERR_OK) rc = TraceListJoinAll(&joined);
  Trace_t* rebuilt = nullptr;
  if (rc == ERR_OK && joined != nullptr) {
    rebuilt = joined->trace;
    joined->trace = nullptr;
    rebuilt->tag = (*loop)->tag;
  }
  TraceFreeList(&joined);
  if (rc == ERR_OK && rebuilt != nullptr) rc = CornerSplice(&moves, &rebuilt);
  TraceFreeList(&moves);
  if (rc != ERR_OK) {
    RingDestroy(&rebuilt);
    return ErrorFail(rc, kSrc);
  }
  if (rebuilt != nullptr) {
    RingDestroy(loop);
    *loop = rebuilt;
  }
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupLoop(double tolerance, double toolRadius, double stepover, TraceNestNode_t* loop) {
  const ErrorKind rc = CornerWalkLoops(loop, [&](TraceNestNode_t* n) {
    return TracePocketCornerCleanupArcs(tolerance, toolRadius, stepover, &n->boundary);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupPassesLoop(double tolerance, double toolRadius, double stepover,
                                             TraceNestNode_t* node, TraceNestNode_t* loop) {
  const ErrorKind rc = CornerWalkLoops(loop, [&](TraceNestNode_t* n) {
    return TracePocketCornerCleanupCorners(tolerance, toolRadius, stepover, node, &n->boundary);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupRegion(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node) {
  (void)toolRadius;
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* loop : RegionCircleNodes(node->innerNest)) {
    const ErrorKind rc = CornerWalkLoops(loop, [&](TraceNestNode_t* n) {
      return CornerArcs(tolerance, stepover, node, &n->boundary);
    });
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupPasses(double tolerance, double toolRadius, double stepover, TraceNestNode_t* node) {
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* top : RegionCircleNodes(node->innerNest))
    for (TraceNestNode_t* loop : RegionCircleNodes(top->children)) {
      const ErrorKind rc = TracePocketCornerCleanupPassesLoop(tolerance, toolRadius, stepover, node, loop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupTree(double tolerance, double toolRadius, double stepover, TraceNestNode_t* ring) {
  const ErrorKind rc = CornerWalkRegions(ring, [&](TraceNestNode_t* region) {
    return TracePocketCornerCleanupRegion(tolerance, toolRadius, stepover, region);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupPassesTree(double tolerance, double toolRadius, double stepover,
                                             TraceNestNode_t* ring) {
  const ErrorKind rc = CornerWalkRegions(ring, [&](TraceNestNode_t* region) {
    return TracePocketCornerCleanupPasses(tolerance, toolRadius, stepover, region);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The segment of the trace starting at the node: a line, an arc (one arc
// point) or a full circle (two).
TraceSegment_t CornerSegmentAt(RingNode_t* start) {
  TraceSegment_t seg{};
  seg.startNode = start;
  seg.vertex[0] = TraceNodeVertex(start);
  RingNode_t* n = RingNodeNext(start);
  int k = 1;
  while (k < 3 && (TraceNodeVertex(n)->flags & TRACE_VF_ARC) != 0) {
    seg.vertex[k++] = TraceNodeVertex(n);
    n = RingNodeNext(n);
  }
  seg.vertex[k] = TraceNodeVertex(n);
  seg.endNode = n;
  seg.kind = k == 1 ? TRACE_SEG_LINE : k == 2 ? TRACE_SEG_ARC : TRACE_SEG_ARC2;
  return seg;
}

// The island segment holding the nearest place split there in place (an
// arc into two arcs, a circle into two); the node of the new vertex in *at.
ErrorKind CornerSplitAt(Trace_t* island, RingNode_t* start, double param, RingNode_t** at) {
  const TraceSegment_t seg = CornerSegmentAt(start);
  Vec3_t p{}, m1{}, m2{};
  ErrorKind rc = TraceSegmentPointAt(&seg, param, &p, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceVertex_t v{};
  TraceVertexLoad(island, start, &v);
  v.flags &= ~TRACE_VF_ARC;
  TraceVertexSetPos(&v, p);
  if (seg.kind == TRACE_SEG_LINE) {
    rc = TraceInsertVertexAfter(start, island, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *at = RingNodeNext(start);
    return ERR_OK;
  }
  rc = TraceSegmentPointAt(&seg, param / 2.0, &m1, nullptr);
  if (rc == ERR_OK) rc = TraceSegmentPointAt(&seg, (1.0 + param) / 2.0, &m2, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Arc: start, m1 (arc point), p, m2 (arc point), end. Circle: start, m1,
  // p, m2, start; its second arc point becomes p.
  RingNode_t* a1 = RingNodeNext(start);
  TraceVertexSetPos(TraceNodeVertex(a1), m1);
  RingNode_t* pNode = nullptr;
  if (seg.kind == TRACE_SEG_ARC2) {
    pNode = RingNodeNext(a1);
    TraceVertex_t* pv = TraceNodeVertex(pNode);
    TraceVertexSetPos(pv, p);
    pv->flags &= ~TRACE_VF_ARC;
  } else {
    rc = TraceInsertVertexAfter(a1, island, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    pNode = RingNodeNext(a1);
  }
  TraceVertex_t mv = v;
  mv.flags |= TRACE_VF_ARC;
  TraceVertexSetPos(&mv, m2);
  rc = TraceInsertVertexAfter(pNode, island, &mv);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *at = pNode;
  return ERR_OK;
}

}  // namespace

ErrorKind TracePocketCornerSpliceSpurs(TraceListNode_t** spurs, TraceNestNode_t* islands) {
  if (spurs == nullptr || *spurs == nullptr || islands == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  while (*spurs != nullptr) {
    TraceListNode_t* s = nullptr;
    BsListPopFirstTyped(spurs, &s);
    Trace_t* spur = s->trace;
    if (rc != ERR_OK || spur == nullptr || spur->nodes == nullptr) {
      TraceFreeList(&s);
      continue;
    }
    const Vec3_t f = TraceVertexPos(TraceFirstVertex(spur));
    Trace_t* best = nullptr;
    double bestD = DBL_MAX, bestParam = 0.0;
    RingNode_t* bestStart = nullptr;
    for (TraceNestNode_t* island : RegionCircleNodes(islands)) {
      if (island->boundary == nullptr) continue;
      double d = kTraceFarDistance, param = 0.0;
      RingNode_t* sn = nullptr;
      TraceNearestPointXY(&f, island->boundary, nullptr, &d, &param, nullptr, nullptr, &sn, nullptr);
      if (sn != nullptr && d < bestD) {
        bestD = d;
        best = island->boundary;
        bestParam = param;
        bestStart = sn;
      }
    }
    if (best == nullptr || bestD > kCornerSpurReach) {
      TraceFreeList(&s);
      continue;
    }
    // Out and back: the piece and its reverse.
    Trace_t* back = nullptr;
    rc = TraceCopy(spur, &back);
    if (rc == ERR_OK) {
      RingReverse(back);
      rc = TraceAppend(&back, &s->trace);
    }
    RingDestroy(&back);
    RingNode_t* at = nullptr;
    if (rc == ERR_OK) {
      if (std::fabs(bestParam) <= kCornerSpurReach) {
        at = bestStart;
      } else if (std::fabs(bestParam - 1.0) <= kCornerSpurReach) {
        at = CornerSegmentAt(bestStart).endNode;
      } else {
        rc = CornerSplitAt(best, bestStart, bestParam, &at);
      }
    }
    // Inserted after the place, less its first vertex (the place itself).
    if (rc == ERR_OK && at != nullptr) {
      Trace_t* doubled = s->trace;
      RingNode_t* after = at;
      RingNode_t* n = RingNodeNext(doubled->nodes);
      while (rc == ERR_OK && n != doubled->nodes) {
        TraceVertex_t v{};
        TraceVertexLoad(doubled, n, &v);
        rc = TraceInsertVertexAfter(after, best, &v);
        after = RingNodeNext(after);
        n = RingNodeNext(n);
      }
    }
    TraceFreeList(&s);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketCornerCleanupNested(double tolerance, TraceNestNode_t* ring) {
  (void)tolerance;
  const ErrorKind rc = CornerWalkRegions(ring, [](TraceNestNode_t* region) {
    return TracePocketCornerSpliceSpurs(&region->traceList, region->children);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
