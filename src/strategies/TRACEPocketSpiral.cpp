// Spiral pocketing laps between nested offset loops, and the pass collector
// of the spiral and wave-front generators.
#include "strategies/TRACEPocketSpiral.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/box.h"
#include "base/bslist.h"
#include "base/cv.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "strategies/internal/RegionWalk.h"
#include "surface/NurbsSmooth.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceRegionIndex.h"
#include "trace/traceResample.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TRACEPocketSpiral";

// The inner loop's arcs are followed within this share of the tolerance
// when its nearest points are sought.
constexpr double kSpiralNearShare = 0.1;

bool SpiralTaken(TraceNestNode_t* loop) { return (TracePassFlags(loop) & TRACE_NEST_LINKED) != 0; }
void SpiralTake(TraceNestNode_t* loop) { TracePassFlags(loop) |= TRACE_NEST_LINKED; }

// The place of the trace nearest (XY) to the point.
ErrorKind SpiralNearestPosition(const Vec3_t& p, Trace_t* trace, TracePosition_t* pos) {
  double d = kTraceFarDistance, param = 0.0;
  Vec3_t near{};
  RingNode_t* startNode = nullptr;
  TraceNearestPointXY(&p, trace, &near, &d, &param, nullptr, nullptr, &startNode, nullptr);
  if (startNode == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  *pos = TracePosition_t{};
  pos->trace = trace;
  pos->node = startNode;
  pos->x = near.x;
  pos->y = near.y;
  pos->z = near.z;
  pos->param = param;
  pos->index = RingIndexOfNode(startNode, trace);
  return ERR_OK;
}

// A join of a spiral run (a lap or a straight return) may stray outside the
// region, or into an island, by this share of the tolerance: the loops it
// joins are offsets made within the tolerance. Along a segment that crosses
// an outline, points this share of the tolerance apart are tested.
constexpr double kSpiralFenceShare = 0.5;
// The outlines are followed within this share of the tolerance when the
// distances of stray points are measured.
constexpr double kSpiralFenceChordShare = 0.1;

// The region a spiral run keeps to: inside its boundary and out of its
// islands (the region node's boundary and children). Built once per
// region: the outlines' containment index, and their chord polylines with
// the segments indexed. Without a boundary nothing is refused.
struct SpiralFence {
  TraceNestNode_t* region = nullptr;
  TraceRegionIndexOwner inside;
  std::vector<Trace_t*> flats;
  std::unique_ptr<TraceSegmentIndex> outlines;
  double slack = 0.0;
  SpiralFence() = default;
  SpiralFence(const SpiralFence&) = delete;
  SpiralFence& operator=(const SpiralFence&) = delete;
  ~SpiralFence() {
    outlines.reset();
    for (Trace_t*& t : flats) RingDestroy(&t);
  }
};

ErrorKind SpiralFenceBuild(double tolerance, TraceNestNode_t* region, SpiralFence* fence) {
  fence->region = region;
  fence->slack = kSpiralFenceShare * tolerance;
  if (region == nullptr || region->boundary == nullptr || region->boundary->nodes == nullptr) return ERR_OK;
  ErrorKind rc = TraceRegionIndexCreate(region, region->children, &fence->inside.index);
  std::vector<const Trace_t*> traces{region->boundary};
  for (TraceNestNode_t* island : RegionCircleNodes(region->children))
    if (island->boundary != nullptr && island->boundary->nodes != nullptr) traces.push_back(island->boundary);
  std::vector<TraceBoxedSegment> segments;
  for (size_t k = 0; rc == ERR_OK && k < traces.size(); ++k) {
    Trace_t* flat = nullptr;
    rc = TraceToPolyline(kSpiralFenceChordShare * tolerance, traces[k], &flat);
    if (rc == ERR_OK && flat != nullptr) {
      fence->flats.push_back(flat);
      const std::vector<TraceBoxedSegment> more = TraceCrossingSegments(flat);
      segments.insert(segments.end(), more.begin(), more.end());
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  fence->outlines =
      std::make_unique<TraceSegmentIndex>(TraceCrossingIndex(std::move(segments), TraceSegmentIndex::kXY));
  return ERR_OK;
}

// 1 when an outline passes within the slack of the point (XY).
bool SpiralFenceNear(const SpiralFence& f, const Vec3_t& p, std::vector<int>* near) {
  Box_t box{};
  box.min[0] = p.x - f.slack;
  box.min[1] = p.y - f.slack;
  box.min[2] = p.z;
  box.max[0] = p.x + f.slack;
  box.max[1] = p.y + f.slack;
  box.max[2] = p.z;
  f.outlines->Near(box, near);
  for (int k : *near) {
    const TraceSegment_t& s = f.outlines->At(k).s;
    const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
    Vec3_t foot{};
    double t = 0.0, d = kTraceFarDistance;
    if (CvProjectOnSegment2D(&p, &a, &b, &foot, &t, &d) == ERR_OK && d <= f.slack) return true;
  }
  return false;
}

// The share of the way from a to b (XY) of the point's foot on the line.
double SpiralShareAlong(const Vec3_t& a, const Vec3_t& b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  if (!(l2 > 0.0)) return 0.0;
  return std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0);
}

// The shares of the way from a to b (XY) where the segment from c to d
// meets it, appended; for segments parallel within 1e-12 of their lengths,
// the shares of c's and d's feet (a piece cut more finely is judged all
// the same).
void SpiralMeetShares(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c, const Vec3_t& d,
                      std::vector<double>* shares) {
  const double rx = b.x - a.x, ry = b.y - a.y, qx = d.x - c.x, qy = d.y - c.y;
  const double denom = rx * qy - ry * qx;
  if (std::fabs(denom) <= 1e-12 * std::hypot(rx, ry) * std::hypot(qx, qy)) {
    shares->push_back(SpiralShareAlong(a, b, c.x, c.y));
    shares->push_back(SpiralShareAlong(a, b, d.x, d.y));
    return;
  }
  const double ex = c.x - a.x, ey = c.y - a.y;
  const double t = (ex * qy - ey * qx) / denom, u = (ex * ry - ey * rx) / denom;
  if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0) shares->push_back(t);
}

// Whether the piece of the segment from share t0 to t1 strays: a piece
// between two crossings lies on one side, judged by its middle; outside,
// points at most the slack apart must each lie within the slack of an
// outline (the piece then strays by at most 1.5 x the slack).
ErrorKind SpiralPieceStrays(const SpiralFence& f, const Vec3_t& a, const Vec3_t& b, double t0, double t1,
                            std::vector<int>* near, bool* strays) {
  *strays = false;
  const double length = geo::DistXY(a, b) * (t1 - t0);
  if (!(length > kTraceMinSegment)) return ERR_OK;
  const auto at = [&](double t) {
    return Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
  };
  const Vec3_t middle = at(0.5 * (t0 + t1));
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = TraceRegionIndexPointIn(f.inside.index, &middle, &state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (state != TRACE_NEST_OUTSIDE) return ERR_OK;
  if (!SpiralFenceNear(f, middle, near)) {
    *strays = true;
    return ERR_OK;
  }
  const double steps = std::ceil(length / f.slack);
  if (!(steps <= kSpiralMaxLapPoints)) {
    *strays = true;
    return ERR_OK;
  }
  const int32_t n = static_cast<int32_t>(steps);
  for (int32_t k = 0; k <= n && !*strays; ++k)
    *strays = !SpiralFenceNear(f, at(t0 + (t1 - t0) * k / n), near);
  return ERR_OK;
}

// 1 in *holds when no piece of the path strays beyond the slack: each
// segment with an outline near it cut where the outlines meet it and its
// pieces judged. A segment with no outline near lies wholly on the side of
// its neighbours and of the path's end, which ends on a loop. A lap is met
// with the boundary too: the inner loop grown by the stepover follows the
// outer loop only within the offsets' tolerances, and its samples are
// chords that cut across the outer loop where it bends away from the
// region (round a tip of the part the region wraps, by up to 1.5 x the
// tolerance there).
ErrorKind SpiralFenceHolds(const SpiralFence& f, Trace_t* path, bool* holds) {
  *holds = true;
  if (f.inside.index == nullptr || path == nullptr || path->nodes == nullptr) return ERR_OK;
  Trace_t* flat = nullptr;
  Trace_t* lines = path;
  ErrorKind rc = ERR_OK;
  if (TraceArcSegmentCount(path) > 0) {
    rc = TraceToPolyline(kSpiralFenceChordShare * f.slack, path, &flat);
    lines = flat;
  }
  std::vector<int> close, near;
  std::vector<double> shares;
  const RingNode_t* n = rc == ERR_OK && lines != nullptr ? lines->nodes : nullptr;
  while (rc == ERR_OK && *holds && n != nullptr && RingNodeNext(n) != lines->nodes) {
    const Vec3_t a = TraceVertexPos(TraceNodeVertex(n)), b = TraceVertexPos(TraceNodeVertex(RingNodeNext(n)));
    n = RingNodeNext(n);
    Box_t box{};
    box.min[0] = std::min(a.x, b.x) - f.slack;
    box.min[1] = std::min(a.y, b.y) - f.slack;
    box.min[2] = std::min(a.z, b.z);
    box.max[0] = std::max(a.x, b.x) + f.slack;
    box.max[1] = std::max(a.y, b.y) + f.slack;
    box.max[2] = std::max(a.z, b.z);
    f.outlines->Near(box, &close);
    shares.assign({0.0, 1.0});
    bool met = false;
    for (int k : close) {
      const TraceSegment_t& s = f.outlines->At(k).s;
      SpiralMeetShares(a, b, TraceVertexPos(s.vertex[0]), TraceVertexPos(s.vertex[1]), &shares);
      met = true;
    }
    if (!met) continue;
    std::sort(shares.begin(), shares.end());
    for (size_t k = 1; rc == ERR_OK && *holds && k < shares.size(); ++k) {
      bool strays = false;
      rc = SpiralPieceStrays(f, a, b, shares[k - 1], shares[k], &near, &strays);
      *holds = !strays;
    }
  }
  RingDestroy(&flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Traces made on the way of one lap, freed on every way out.
struct SpiralLapTraces {
  Trace_t* offset = nullptr;
  Trace_t* samples = nullptr;
  Trace_t* blended = nullptr;
  Trace_t* resampled = nullptr;
  Trace_t* smooth = nullptr;
  ~SpiralLapTraces() {
    RingDestroy(&offset);
    RingDestroy(&samples);
    RingDestroy(&blended);
    RingDestroy(&resampled);
    RingDestroy(&smooth);
  }
};

// The lap's points: the offset resampled, each point moved towards its
// nearest point on the inner loop by the growing weight.
// The inner loop prepared for the nearest points of a lap's samples: its
// chord polyline (arcs within a tenth of the tolerance) with its segments
// indexed. A sample lies about a stepover from the loop: the segments near
// a box of that reach answer it, the whole loop only when none does.
struct SpiralNearLoop {
  Trace_t* flat = nullptr;
  std::vector<TraceBoxedSegment> segments;
  std::vector<int> near;
  ~SpiralNearLoop() { RingDestroy(&flat); }
};

Vec3_t SpiralNearest(const Vec3_t& p, double reach, const SpiralNearLoop& loop, const TraceSegmentIndex& index,
                     std::vector<int>* near) {
  Box_t box{};
  box.min[0] = p.x - reach;
  box.min[1] = p.y - reach;
  box.min[2] = p.z;
  box.max[0] = p.x + reach;
  box.max[1] = p.y + reach;
  box.max[2] = p.z;
  index.Near(box, near);
  double best = kTraceFarDistance;
  Vec3_t q = p;
  for (int k : *near) {
    const TraceSegment_t& s = index.At(k).s;
    const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
    Vec3_t foot{};
    double t = 0.0, d = kTraceFarDistance;
    if (CvProjectOnSegment2D(&p, &a, &b, &foot, &t, &d) != ERR_OK) continue;
    if (d < best) {
      best = d;
      q = Vec3_t{foot.x, foot.y, a.z + t * (b.z - a.z)};
    }
  }
  if (best > reach) {
    double dist = kTraceFarDistance;
    TraceNearestPointXY(&p, loop.flat, &q, &dist, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  return q;
}

// The lap's points: the offset resampled, each point moved towards its
// nearest point on the inner loop by the growing weight.
ErrorKind SpiralBlend(double tolerance, double stepover, double chordHalf, double length, int32_t n,
                      const Trace_t* inner, SpiralLapTraces* t) {
  SpiralNearLoop loop;
  ErrorKind rc = TraceToPolyline(kSpiralNearShare * tolerance, inner, &loop.flat);
  if (rc == ERR_OK) rc = TraceResample(t->offset, nullptr, &n, &t->samples);
  if (rc == ERR_OK) rc = TraceCreate(&t->blended);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceSegmentIndex index = TraceCrossingIndex(TraceCrossingSegments(loop.flat), TraceSegmentIndex::kXY);
  const double reach = stepover + 2.0 * tolerance;
  const double gain = 2.0 * chordHalf / length;
  double d = 0.0;
  RingNode_t* node = t->samples->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(node));
    const Vec3_t q = SpiralNearest(p, reach, loop, index, &loop.near);
    TraceVertex_t v{};
    v.x = (1.0 - d) * p.x + d * q.x;
    v.y = (1.0 - d) * p.y + d * q.y;
    v.z = (1.0 - d) * p.z + d * q.z;
    rc = TraceAddVertex(t->blended, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    d += gain;
    node = RingNodeNext(node);
  } while (node != t->samples->nodes);
  return ERR_OK;
}

// One spiral run over a region: its values, the fence its joins keep to
// and the group list it appends to.
struct SpiralRun {
  double tolerance;
  double stepover;
  int32_t walkParent;
  const SpiralFence* fence;
  TraceNestNode_t* region;
};

// The lap from the outer loop onto the inner one (TracePocketSpiralTransition),
// added only when it keeps to the fence: *joined says whether it was.
ErrorKind SpiralLap(const SpiralRun& run, TraceNestNode_t* outerLoop, TraceNestNode_t* innerLoop, bool* joined) {
  *joined = false;
  const double tolerance = run.tolerance, stepover = run.stepover;
  if (outerLoop == nullptr || innerLoop == nullptr || outerLoop->boundary == nullptr ||
      innerLoop->boundary == nullptr || outerLoop->boundary->nodes == nullptr ||
      innerLoop->boundary->nodes == nullptr)
    return ERR_OK;
  if (run.region == nullptr || !(tolerance > 0.0) || !(stepover > 0.0) || !std::isfinite(tolerance) ||
      !std::isfinite(stepover))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Half the chord of a circle of radius s whose sagitta is t.
  const double sagitta = std::min(tolerance, stepover);
  const double chordHalf = std::sqrt(stepover * stepover - (stepover - sagitta) * (stepover - sagitta));
  if (!(chordHalf > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  SpiralLapTraces t;
  double deviation = tolerance;
  ErrorKind rc = TraceOffsetAsCwFirst(stepover, tolerance, &deviation, innerLoop->boundary, &t.offset);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (t.offset == nullptr || t.offset->nodes == nullptr) return ERR_OK;
  if (TraceArcSegmentCount(t.offset) > 0) {
    Trace_t* poly = nullptr;
    rc = TraceToPolyline(tolerance, t.offset, &poly);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    RingDestroy(&t.offset);
    t.offset = poly;
  }
  // Restarted near the end of the loop that lies nearer.
  const Vec3_t e1 = TraceVertexPos(TraceLastVertex(outerLoop->boundary));
  const Vec3_t e2 = TraceVertexPos(TraceLastVertex(innerLoop->boundary));
  Vec3_t n1 = e1, n2 = e2;
  double d1 = kTraceFarDistance, d2 = kTraceFarDistance;
  TraceNearestPointXY(&e1, t.offset, &n1, &d1, nullptr, nullptr, nullptr, nullptr, nullptr);
  TraceNearestPointXY(&e2, t.offset, &n2, &d2, nullptr, nullptr, nullptr, nullptr, nullptr);
  rc = TraceSetStartNearest(0, d2 > d1 ? &n1 : &n2, t.offset);
  double length = 0.0;
  if (rc == ERR_OK) rc = TraceLength(t.offset, &length);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(length > kTraceMinSegment)) return ERR_OK;
  const double count = std::ceil(length / (2.0 * chordHalf));
  if (!(count <= kSpiralMaxLapPoints)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t n = std::max(1, static_cast<int32_t>(count));
  rc = SpiralBlend(tolerance, stepover, chordHalf, length, n, innerLoop->boundary, &t);
  if (rc == ERR_OK) rc = TraceResample(t.blended, nullptr, &n, &t.resampled);
  if (rc == ERR_OK) rc = NlibSmoothTrace(kSpiralSmoothShare * tolerance, t.resampled, &t.smooth);
  bool holds = true;
  if (rc == ERR_OK) rc = SpiralFenceHolds(*run.fence, t.smooth, &holds);
  if (rc == ERR_OK && holds) rc = TracePocketSpiralAddPass(tolerance, t.smooth, &run.region->traceLists);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *joined = holds;
  return ERR_OK;
}

// Whether the loop runs farther than twice the stepover from its single
// inner loop somewhere: a stretch the inner loop does not follow (a strip
// narrower than two stepovers that the next offset dropped). The lap onto
// the inner loop starts a stepover out from it, so a loop point within two
// stepovers of the inner loop lies within a stepover of that lap; farther
// points would lie between laps that part by more than the stepover. The
// loop is sampled at its vertices and at most a stepover apart along its
// segments.
ErrorKind SpiralLoopOutrunsInner(double tolerance, double stepover, const TraceNestNode_t* loop,
                                 const TraceNestNode_t* inner, bool* outruns) {
  *outruns = false;
  if (loop->boundary == nullptr || loop->boundary->nodes == nullptr || inner->boundary == nullptr ||
      inner->boundary->nodes == nullptr)
    return ERR_OK;
  Trace_t* flat = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, loop->boundary, &flat);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double limit = 2.0 * stepover;
  auto far = [&](const Vec3_t& p) {
    Vec3_t q{};
    double d = kTraceFarDistance;
    TraceNearestPointXY(&p, inner->boundary, &q, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    return d > limit;
  };
  const RingNode_t* node = flat->nodes;
  do {
    const RingNode_t* next = RingNodeNext(node);
    const Vec3_t a = TraceVertexPos(TraceNodeVertex(node));
    const Vec3_t b = TraceVertexPos(TraceNodeVertex(next));
    const int32_t steps = std::max(1, static_cast<int32_t>(std::ceil(geo::DistXY(a, b) / stepover)));
    for (int32_t k = 0; k < steps && !*outruns; ++k) {
      const double t = static_cast<double>(k) / steps;
      *outruns = far(Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)});
    }
    node = next;
  } while (!*outruns && node != flat->nodes);
  RingDestroy(&flat);
  return ERR_OK;
}

// The loop cut whole, started where it comes nearest (XY) to the end of the
// run so far, and marked taken.
ErrorKind SpiralCutWhole(const SpiralRun& run, TraceNestNode_t* loop) {
  if (loop->boundary == nullptr || loop->boundary->nodes == nullptr) return ERR_OK;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(loop->boundary, &copy);
  Vec3_t end{};
  if (rc == ERR_OK && run.region->traceLists != nullptr &&
      TracePocketingLastEnd(run.region->traceLists, &end) == ERR_OK)
    rc = TraceSetStartNearest(0, &end, copy);
  if (rc == ERR_OK) rc = TracePocketSpiralAddPass(run.tolerance, copy, &run.region->traceLists);
  RingDestroy(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  SpiralTake(loop);
  return ERR_OK;
}

// The lap from the outer loop onto the inner one, or where the fence
// refuses it, both loops cut whole (the outer one unless it was already):
// the loops stay a stepover apart and the output links them as any two
// groups. *innerWhole says how the inner loop was reached.
ErrorKind SpiralJoin(const SpiralRun& run, TraceNestNode_t* outer, bool* outerWhole, TraceNestNode_t* inner,
                     bool* innerWhole) {
  bool joined = false;
  ErrorKind rc = SpiralLap(run, outer, inner, &joined);
  if (rc == ERR_OK && !joined && !*outerWhole) {
    rc = SpiralCutWhole(run, outer);
    *outerWhole = true;
  }
  if (rc == ERR_OK && !joined) rc = SpiralCutWhole(run, inner);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *innerWhole = !joined;
  return ERR_OK;
}

struct SpiralFrame {
  TraceNestNode_t* loop;
  std::vector<TraceNestNode_t*> kids;
  size_t next;
  TracePosition_t back;  // where the last return reached the loop
  bool onLoop;           // a return reached the loop at back
  bool loopWhole;        // the loop has been cut whole
};

// Down from the loop (cut whole already when loopWhole is set): single
// inner loops followed by laps until a loop without inner loops (cut whole
// unless taken) or with several (a frame pushed for them).
ErrorKind SpiralDescend(const SpiralRun& run, TraceNestNode_t* loop, bool loopWhole, std::vector<SpiralFrame>* stack) {
  while (loop != nullptr) {
    std::vector<TraceNestNode_t*> kids = RegionCircleNodes(loop->children);
    if (kids.empty()) {
      if (!SpiralTaken(loop)) {
        const ErrorKind rc = SpiralCutWhole(run, loop);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      return ERR_OK;
    }
    if (kids.size() == 1) {
      // The lap onto the inner loop does not follow the loop's stretches
      // the inner loop dropped: the loop itself cuts them.
      bool outruns = false;
      ErrorKind rc = loopWhole ? ERR_OK : SpiralLoopOutrunsInner(run.tolerance, run.stepover, loop, kids[0], &outruns);
      if (rc == ERR_OK && outruns) {
        // Started (and so ended) where the run reached it, so that the lap
        // after it starts there too.
        Vec3_t end{};
        if (run.region->traceLists != nullptr && TracePocketingLastEnd(run.region->traceLists, &end) == ERR_OK)
          rc = TraceSetStartNearest(0, &end, loop->boundary);
        if (rc == ERR_OK) rc = SpiralCutWhole(run, loop);
        loopWhole = true;
      }
      bool kidWhole = false;
      if (rc == ERR_OK) rc = SpiralJoin(run, loop, &loopWhole, kids[0], &kidWhole);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      loop = kids[0];
      loopWhole = kidWhole;
      continue;
    }
    // A lap reaches the loop only at its end: the loop's band along the
    // stretches no inner loop follows (beside an island the offsets reached,
    // between the inner loops) is cut by the loop itself.
    if (!loopWhole) {
      const ErrorKind rc = SpiralCutWhole(run, loop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    SpiralTake(loop);
    stack->push_back(SpiralFrame{loop, std::move(kids), 0, TracePosition_t{}, false, true});
    return ERR_OK;
  }
  return ERR_OK;
}

// One step of a frame with several inner loops: the return from the inner
// loop before (all but after the last) where the fence allows it, the walk
// along the loop from where the return reached it, the lap into the next
// inner loop and the descent below it.
ErrorKind SpiralFrameStep(const SpiralRun& run, std::vector<SpiralFrame>* stack) {
  SpiralFrame& f = stack->back();
  TraceNestNode_t* loop = f.loop;
  TraceListListNode_t** groups = &run.region->traceLists;
  ErrorKind rc = ERR_OK;
  if (f.next > 0) {
    // Straight back onto the loop from where the inner loop's passes ended.
    Vec3_t end{};
    rc = TracePocketSpiralLastPoint(*groups, &end);
    if (rc == ERR_OK) rc = SpiralNearestPosition(end, loop->boundary, &f.back);
    TraceListNode_t* line = nullptr;
    const Vec3_t onLoop{f.back.x, f.back.y, f.back.z};
    f.onLoop = rc == ERR_OK && geo::Dist(end, onLoop) < kTraceMinSegment;
    if (rc == ERR_OK && !f.onLoop) rc = TraceListLineCreate(&end, &onLoop, &line, nullptr);
    if (rc == ERR_OK && line != nullptr) rc = SpiralFenceHolds(*run.fence, line->trace, &f.onLoop);
    if (rc == ERR_OK && line != nullptr && f.onLoop) rc = TracePocketSpiralAddPass(run.tolerance, line->trace, groups);
    TraceFreeList(&line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceNestNode_t* inner = f.kids[f.next];
  if (run.walkParent != 0 && f.next > 0 && f.onLoop && inner->boundary != nullptr &&
      inner->boundary->nodes != nullptr) {
    TracePosition_t to{};
    rc = SpiralNearestPosition(TraceVertexPos(TraceFirstVertex(inner->boundary)), loop->boundary, &to);
    Trace_t* piece = nullptr;
    if (rc == ERR_OK) rc = TraceExtractBetween(1, loop->boundary, &f.back, &to, &piece);
    if (rc == ERR_OK && piece != nullptr) rc = TracePocketSpiralAddPass(run.tolerance, piece, groups);
    RingDestroy(&piece);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ++f.next;
  bool innerWhole = false;
  rc = SpiralJoin(run, loop, &f.loopWhole, inner, &innerWhole);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // f may move when the stack grows: nothing of it is read after this.
  rc = SpiralDescend(run, inner, innerWhole, stack);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The walk below one loop with the run's fence.
ErrorKind SpiralWalk(const SpiralRun& run, TraceNestNode_t* loop, bool loopWhole) {
  std::vector<SpiralFrame> stack;
  ErrorKind rc = SpiralDescend(run, loop, loopWhole, &stack);
  while (rc == ERR_OK && !stack.empty()) {
    if (stack.back().next == stack.back().kids.size()) {
      stack.pop_back();
      continue;
    }
    rc = SpiralFrameStep(run, &stack);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every trace of every group reversed, the passes of each group and the
// groups in reverse order.
void SpiralReverseGroups(TraceListListNode_t** groups) {
  if (*groups == nullptr) return;
  TraceListListNode_t* g = *groups;
  do {
    if (g->traces != nullptr) {
      TraceListReverse(g->traces);
      BsListReverse(reinterpret_cast<BsListNode_t**>(&g->traces));
    }
    g = static_cast<TraceListListNode_t*>(g->next);
  } while (g != *groups);
  BsListReverse(reinterpret_cast<BsListNode_t**>(groups));
}

}  // namespace

ErrorKind TracePocketSpiralAddPass(double tolerance, const Trace_t* trace, TraceListListNode_t** groups) {
  if (trace == nullptr || groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(trace, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*groups != nullptr && copy->nodes != nullptr) {
    auto* last = static_cast<TraceListListNode_t*>((*groups)->prev);
    TraceListNode_t* pass = last->traces != nullptr ? TraceListPrev(last->traces) : nullptr;
    if (pass != nullptr && pass->trace != nullptr && pass->trace->nodes != nullptr) {
      const Vec3_t e = TraceVertexPos(TraceLastVertex(pass->trace));
      const Vec3_t s = TraceVertexPos(TraceFirstVertex(copy));
      if (geo::DistXY(e, s) <= kSpiralJoinFactor * tolerance) {
        // Passes joined end to end come from builders with vertex records
        // of different sizes (the laps and the offset loops).
        if (copy->payloadSize != pass->trace->payloadSize) {
          Trace_t* like = nullptr;
          rc = TraceCopyLike(pass->trace, copy, &like);
          RingDestroy(&copy);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          copy = like;
        }
        rc = TraceAppend(&copy, &pass->trace);
        RingDestroy(&copy);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        return ERR_OK;
      }
    }
  }
  rc = TracePocketingAddPass(1, PATH_SEG_CUT, copy, nullptr, groups);
  if (rc != ERR_OK) {
    RingDestroy(&copy);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TracePocketSpiralAddPassList(double tolerance, const TraceListNode_t* list, TraceListListNode_t** groups) {
  if (list == nullptr) return ERR_OK;
  const TraceListNode_t* n = list;
  do {
    if (n->trace != nullptr) {
      const ErrorKind rc = TracePocketSpiralAddPass(tolerance, n->trace, groups);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

ErrorKind TracePocketSpiralLastPoint(const TraceListListNode_t* groups, Vec3_t* point) {
  const ErrorKind rc = TracePocketingLastEnd(groups, point);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketSpiralTransition(double tolerance, double stepover, TraceNestNode_t* outerLoop,
                                      TraceNestNode_t* innerLoop, TraceNestNode_t* region) {
  SpiralFence fence;
  ErrorKind rc = SpiralFenceBuild(tolerance, region, &fence);
  bool joined = false;
  if (rc == ERR_OK) rc = SpiralLap(SpiralRun{tolerance, stepover, 0, &fence, region}, outerLoop, innerLoop, &joined);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketSpiralNested(double tolerance, int32_t walkParent, double stepover, TraceNestNode_t* loop,
                                  TraceNestNode_t* region) {
  if (loop == nullptr) return ERR_OK;
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SpiralFence fence;
  ErrorKind rc = SpiralFenceBuild(tolerance, region, &fence);
  if (rc == ERR_OK)
    rc = SpiralWalk(SpiralRun{tolerance, stepover, walkParent, &fence, region}, loop, SpiralTaken(loop));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// The leftover passes hung on the loops of the pass tree (the stock that a
// loop's tool and the tools of the loops inside it leave between them),
// each added after the run: the laps follow the loops' own offsets and never
// reach them. An outline is cut as it stands; a point (stock narrower than
// the tool) by a detour from the nearest point of its loop and back, the
// move the pass tree kept off the islands when it hung the point there (the
// way to the nearest point crosses no other part of the loop). They are
// copied; the tree keeps its passes.
ErrorKind SpiralLeftovers(double tolerance, TraceNestNode_t* region) {
  std::vector<TraceNestNode_t*> stack = RegionCircleNodes(region->innerNest);
  while (!stack.empty()) {
    TraceNestNode_t* loop = stack.back();
    stack.pop_back();
    for (TraceListNode_t* p : RegionCircleNodes(loop->traceList)) {
      if (p->segmentCode != PATH_SEG_LEFTOVER || p->trace == nullptr || p->trace->nodes == nullptr) continue;
      ErrorKind rc = ERR_OK;
      if (RingCount(p->trace) > 1) {
        rc = TracePocketSpiralAddPass(tolerance, p->trace, &region->traceLists);
      } else if (loop->boundary != nullptr && loop->boundary->nodes != nullptr) {
        const Vec3_t point = TraceVertexPos(TraceFirstVertex(p->trace));
        Vec3_t near{};
        double d = kTraceFarDistance;
        TraceNearestPointXY(&point, loop->boundary, &near, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
        near.z = point.z;
        Trace_t* detour = nullptr;
        if (d < kTraceFarDistance) {
          rc = TraceAddPoint(&near, &detour);
          if (rc == ERR_OK) rc = TraceAddPoint(&point, &detour);
          if (rc == ERR_OK) rc = TraceAddPoint(&near, &detour);
          if (rc == ERR_OK) rc = TracePocketSpiralAddPass(tolerance, detour, &region->traceLists);
        }
        RingDestroy(&detour);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (TraceNestNode_t* k : RegionCircleNodes(loop->children)) stack.push_back(k);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TracePocketSpiralTree(int32_t direction, int32_t walkParent, double tolerance, double stepover,
                                TraceNestNode_t* region) {
  if (region == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SpiralFence fence;
  ErrorKind rc = SpiralFenceBuild(tolerance, region, &fence);
  const SpiralRun run{tolerance, stepover, walkParent, &fence, region};
  for (TraceNestNode_t* loop : RegionCircleNodes(region->innerNest)) {
    if (rc != ERR_OK) break;
    if (loop->boundary != nullptr) rc = TracePocketSpiralAddPass(tolerance, loop->boundary, &region->traceLists);
    if (rc != ERR_OK) break;
    SpiralTake(loop);
    rc = SpiralWalk(run, loop, true);
  }
  // Once, after every top-level loop: the pocket cut from the inside out.
  if (rc == ERR_OK && direction == 0) SpiralReverseGroups(&region->traceLists);
  if (rc == ERR_OK) rc = SpiralLeftovers(tolerance, region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TracePocketSpiralLinkTree(int32_t direction, int32_t walkParent, double tolerance, double stepover,
                                    TraceNestNode_t* ring) {
  const ErrorKind rc = RegionWalkDepthFirst(kSrc, RegionCircleNodes(ring), [&](TraceNestNode_t* region) {
    return TracePocketSpiralTree(direction, walkParent, tolerance, stepover, region);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
