// The passes of a region tree projected onto the part through a pass list
// and written by the step-down record's pass writer or into a CL document.
#include "strategies/Path3AxisRegionTree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/geomath.h"
#include "position/PathProject.h"
#include "position/ProjContext.h"
#include "position/TposDrop.h"
#include "regions/TAHContainment.h"
#include "strategies/PathProjectCl.h"
#include "surface/Geom.h"
#include "tools/Tool.h"
#include "tools/mtoolShape.h"

namespace {

const char kSrc[] = "src/Path3AxisRegionTree";

int32_t WrittenCode(int32_t sourceCode) {
  return sourceCode == kPath3AxisRegionLinkCode || sourceCode == kPath3AxisRegionLinkCodeAlt
             ? kPath3AxisRegionLinkCode
             : kPath3AxisRegionCutCode;
}

struct TreeWalk {
  ProjPolyline_t* projector;
  CProgressMonitor* monitor;
  double clearanceZ;
  int32_t* outputDone;
  Path3AxisPassList_t* passList;
  Path3AxisStepDown_t* stepDown;
  const Path3AxisGapProbe_t* probe;
};

// ---- Gap filling --------------------------------------------------------------------

// Stations along a pass lie this share of the tool's radius apart; between
// passes of an ordered list (whose gaps a wall may cross at any angle, not
// only along the passes) closer.
constexpr double kGapStationShare = 0.25;
constexpr double kGapStationShareOrdered = 0.1;
// The samples across a gap lie at least this share of the tool's radius (and
// two tolerances) apart, the gap in at most kGapMaxSamples pieces.
constexpr double kGapSampleShare = 0.05;
constexpr int kGapMaxSamples = 40;
// Gaps narrower than this many tolerances are not examined.
constexpr double kGapMinTolerances = 4.0;
// A pass must cross the direction to its neighbour at least this steeply
// (the cosine between its normal and that direction).
constexpr double kGapMinCrossing = 0.5;
// Consecutive fill positions farther apart than this many station spacings
// start a new fill pass.
constexpr double kGapJoinStations = 3.0;
// The stock left in a gap may stand this many times the scallop of its
// width above what a position in it reaches, besides two tolerances.
constexpr double kGapScallopFactor = 2.0;
// The tool's height breaks between two samples of a gap where it changes
// faster than this slope (80 degrees).
constexpr double kGapBreakSlope = 5.67;

constexpr double kGapNoReach = std::numeric_limits<double>::infinity();

struct GapFill {
  ProjSetup_t* setup;
  const TraceNestNode_t* node;  // the node whose passes are examined
  ProjContext_t* context;  // over the gap examined
  Box_t part;              // the part's box: no stock lies beyond it in XY
  const Path3AxisGapProbe_t* probe;
  double tol;
  double station;
  TraceListNode_t* fill;  // the fill passes made so far
  std::vector<double> profile;
  std::vector<double> tips;
  std::vector<double> left;
  // The neighbour of the pass examined when the passes are an ordered list
  // (null: the probe tells), its XY length at each vertex, and the pass's
  // own XY length.
  const Trace_t* next = nullptr;
  std::vector<Vec3_t> nextPoints{};
  std::vector<double> nextAt{};
  double passLength = 0;
  // A position found at one station alone becomes a pass a station long.
  bool lone = false;
};

// The XY length of the trace.
double GapLengthXY(const Trace_t* trace) {
  double length = 0;
  RingNode_t* first = RingFirstNode(trace);
  const RingNode_t* last = RingLastNode(trace);
  for (RingNode_t* a = first; a != nullptr && a != last; a = RingNodeNext(a))
    length += geo::DistXY(TraceVertexPos(TraceNodeVertex(a)), TraceVertexPos(TraceNodeVertex(RingNodeNext(a))));
  return length;
}

// The neighbour's vertices and their XY lengths along it.
void GapSetNext(GapFill& f, const Trace_t* next) {
  f.next = next;
  f.nextPoints.clear();
  f.nextAt.clear();
  RingNode_t* first = RingFirstNode(next);
  const RingNode_t* last = RingLastNode(next);
  for (RingNode_t* a = first; a != nullptr; a = a == last ? nullptr : RingNodeNext(a)) {
    const Vec3_t v = TraceVertexPos(TraceNodeVertex(a));
    f.nextAt.push_back(f.nextPoints.empty() ? 0.0 : f.nextAt.back() + geo::DistXY(f.nextPoints.back(), v));
    f.nextPoints.push_back(v);
  }
}

// The neighbour's point at the share `along / passLength` of its length.
Vec3_t GapNextPoint(const GapFill& f, double along) {
  const double total = f.nextAt.back();
  const double u = f.passLength > 0 ? std::clamp(along / f.passLength, 0.0, 1.0) : 0.0;
  const double s = u * total;
  const size_t k = static_cast<size_t>(std::upper_bound(f.nextAt.begin(), f.nextAt.end(), s) - f.nextAt.begin());
  if (k == 0) return f.nextPoints.front();
  if (k >= f.nextAt.size()) return f.nextPoints.back();
  const double piece = f.nextAt[k] - f.nextAt[k - 1];
  const double w = piece > 0 ? (s - f.nextAt[k - 1]) / piece : 0.0;
  const Vec3_t &a = f.nextPoints[k - 1], &b = f.nextPoints[k];
  return Vec3_t{a.x + w * (b.x - a.x), a.y + w * (b.y - a.y), a.z};
}

// The tip height of the tool dropped at (x, y) of the context's segment;
// *tip stays kGapNoReach where it meets nothing or rests on a check
// surface (a floor laid under the part to carry the tool past its edges is
// no cut, and holds no stock).
ErrorKind GapDrop(const GapFill& f, double x, double y, double* tip) {
  *tip = kGapNoReach;
  TposResult_t r{};
  TposReset(&r);
  r.pathPoint = Vec3_t{x, y, 0};
  const ErrorKind rc = ProjContextPositionPoint(f.context, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TposIsValid(&r) != 0 && std::isfinite(r.toolPosition.z) && TposContactOnCheck(&r) == 0)
    *tip = r.toolPosition.z;
  return ERR_OK;
}

// Whether the point `along` from p towards n lies over the part's box.
bool GapOverPart(const GapFill& f, const Vec3_t& p, const Vec3_t& n, double along) {
  const double x = p.x + along * n.x, y = p.y + along * n.y;
  return x >= f.part.min[0] && x <= f.part.max[0] && y >= f.part.min[1] && y <= f.part.max[1];
}

// The XY distance from p to the trace's segments (its closing one too).
double GapTraceDistance(const Trace_t* trace, const Vec3_t& p) {
  double best = kGapNoReach;
  RingNode_t* first = RingFirstNode(trace);
  if (first == nullptr) return best;
  RingNode_t* a = first;
  do {
    const Vec3_t pa = TraceVertexPos(TraceNodeVertex(a));
    const Vec3_t pb = TraceVertexPos(TraceNodeVertex(RingNodeNext(a)));
    const double vx = pb.x - pa.x, vy = pb.y - pa.y, l2 = vx * vx + vy * vy;
    const double u = l2 > 0 ? std::clamp(((p.x - pa.x) * vx + (p.y - pa.y) * vy) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(p.x - (pa.x + u * vx), p.y - (pa.y + u * vy)));
    a = RingNodeNext(a);
  } while (a != first);
  return best;
}

// The XY distance from p to the node's boundary and its holes.
double GapOutlineDistance(const TraceNestNode_t* node, const Vec3_t& p) {
  double best = GapTraceDistance(node->boundary, p);
  if (const TraceNestNode_t* c = node->children; c != nullptr) {
    do {
      best = std::min(best, GapTraceDistance(c->boundary, p));
      c = TraceNestNext(c);
    } while (c != node->children);
  }
  return best;
}

// The side of an offset loop's neighbour: the normal of the pass at p
// (running along t) along which the distance to the node's outline grows,
// half a spacing out on either side; false where the two sides differ by
// less than half of what a straight stretch gives (a spacing).
bool GapInward(const GapFill& f, const Vec3_t& p, const Vec3_t& t, Vec3_t* n) {
  if (f.node == nullptr) return false;
  const double h = 0.5 * f.probe->spacing;
  const Vec3_t left{-t.y, t.x, 0};
  const double dl = GapOutlineDistance(f.node, Vec3_t{p.x + h * left.x, p.y + h * left.y, 0});
  const double dr = GapOutlineDistance(f.node, Vec3_t{p.x - h * left.x, p.y - h * left.y, 0});
  if (!std::isfinite(dl) || !std::isfinite(dr) || !(std::fabs(dl - dr) >= h)) return false;
  *n = dl > dr ? left : Vec3_t{t.y, -t.x, 0};
  return true;
}

// The unit direction from the pass at p, running along t, to its
// neighbour, and the distance to it; false where the probe does not tell.
bool GapAcross(const GapFill& f, const Vec3_t& p, const Vec3_t& t, Vec3_t* n, double* width) {
  const Path3AxisGapProbe_t& probe = *f.probe;
  Vec3_t ref{0, 0, 0};
  *width = probe.spacing;
  switch (probe.kind) {
    case kPath3AxisGapInward: return std::isfinite(*width) && GapInward(f, p, t, n);
    case kPath3AxisGapAcross: ref = probe.across; break;
    case kPath3AxisGapOutward: ref = Vec3_t{p.x - probe.centre.x, p.y - probe.centre.y, 0}; break;
    case kPath3AxisGapAround: {
      ref = Vec3_t{probe.centre.y - p.y, p.x - probe.centre.x, 0};
      *width = geo::LenXY(ref) * probe.angle;
      break;
    }
    default: return false;
  }
  const double len = geo::LenXY(ref);
  if (!(len > 0)) return false;
  const Vec3_t normal{-t.y, t.x, 0};
  const double c = (normal.x * ref.x + normal.y * ref.y) / len;
  if (std::fabs(c) < kGapMinCrossing) return false;
  *n = c > 0 ? normal : Vec3_t{t.y, -t.x, 0};
  return std::isfinite(*width);
}

// The unit direction from the pass at p, `along` its length and running
// along t, to the neighbour of an ordered list (its point at the same share
// of its length), and the distance to it; false where the two do not lie
// across each other.
bool GapAcrossToNext(const GapFill& f, const Vec3_t& p, const Vec3_t& t, double along, Vec3_t* n, double* width) {
  const Vec3_t q = GapNextPoint(f, along);
  const Vec3_t d{q.x - p.x, q.y - p.y, 0};
  *width = geo::LenXY(d);
  if (!(*width > 0) || !std::isfinite(*width)) return false;
  *n = Vec3_t{d.x / *width, d.y / *width, 0};
  return std::fabs(-t.y * n->x + t.x * n->y) >= kGapMinCrossing;
}

// The offset across the gap from p (towards n, `width` wide) of the
// position that lowers the stock left in the gap the most, when it lowers
// some of it by more than the gap allows; *offset stays 0 otherwise.
ErrorKind GapBest(GapFill& f, const Vec3_t& p, const Vec3_t& n, double width, double* offset) {
  *offset = 0;
  const MTool_t* tool = f.setup->tool;
  const double radius = tool->radius;
  const double h = std::max(width / kGapMaxSamples, std::max(2.0 * f.tol, kGapSampleShare * radius));
  const int m = static_cast<int>(std::ceil(width / h));
  if (m < 2) return ERR_OK;
  const double step = width / m;
  // Nodes from the farthest behind p its tool reaches to the farthest the
  // neighbour's reaches; the tool's profile at every multiple of the
  // sample step.
  const int r0 = static_cast<int>(std::ceil(radius / step));
  f.profile.assign(static_cast<size_t>(m + r0) + 1, kGapNoReach);
  for (int i = 0; i <= m + r0; ++i) {
    double z = 0;
    if (i * step < radius && MToolHeightAtRadius(tool, i * step, &z) == ERR_OK) f.profile[i] = z;
  }
  Vec3_t a{p.x, p.y, 0}, b{p.x + width * n.x, p.y + width * n.y, 0};
  ErrorKind rc = ProjContextSetSegment(&a, &b, f.context);
  if (rc == ERR_OK) rc = ProjContextPrepare(f.context);
  f.tips.assign(static_cast<size_t>(m) + 1, kGapNoReach);
  // The two passes' own positions first: a gap one of them finds no cut
  // beside is not examined.
  if (rc == ERR_OK) rc = GapDrop(f, p.x, p.y, &f.tips[0]);
  if (rc == ERR_OK && f.tips[0] != kGapNoReach) rc = GapDrop(f, p.x + m * step * n.x, p.y + m * step * n.y, &f.tips[m]);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (f.tips[0] == kGapNoReach || f.tips[m] == kGapNoReach) return ERR_OK;
  for (int j = 1; rc == ERR_OK && j < m; ++j) rc = GapDrop(f, p.x + j * step * n.x, p.y + j * step * n.y, &f.tips[j]);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A gap the tool's height breaks across (a wall's edge holding it up on
  // one side) or dips in is examined against the scallop of the step.
  double allowed = kGapScallopFactor * f.profile[m / 2] + 2.0 * f.tol;
  bool broken = false;
  for (int j = 0; j < m && !broken; ++j)
    broken = f.tips[j] != kGapNoReach && f.tips[j + 1] != kGapNoReach &&
             std::fabs(f.tips[j + 1] - f.tips[j]) > kGapBreakSlope * step;
  for (int j = 1; j < m && !broken; ++j) broken = f.tips[j] < std::min(f.tips[0], f.tips[m]) - allowed;
  // The stock the two passes leave over each node (node i at f.left[i + r0]).
  f.left.assign(static_cast<size_t>(m + 2 * r0) + 1, kGapNoReach);
  for (int i = -r0; i <= m + r0; ++i)
    f.left[i + r0] = std::min(f.tips[0] + f.profile[std::abs(i)], f.tips[m] + f.profile[std::abs(i - m)]);
  // Elsewhere the surface under the gap is smooth to the tool, but the tool
  // may ride up a steep flank from a fold (a floor meeting a slope or a
  // bulge's side): beside the fold it reaches the floor only from the fold,
  // and two passes either side leave the floor standing far above the
  // scallop of the step. The gap is examined against what a position in it
  // takes over a plane through the two passes' positions (the scallop of
  // the step on the slope between them), twice over.
  if (!broken) {
    double plane = 0;
    for (int j = 1; j < m; ++j) {
      const double tip = f.tips[0] + (f.tips[m] - f.tips[0]) * j / m;
      for (int i = -r0; i <= m + r0; ++i)
        if (f.left[i + r0] != kGapNoReach && GapOverPart(f, p, n, i * step))
          plane = std::max(plane, f.left[i + r0] - (tip + f.profile[std::abs(i - j)]));
    }
    allowed = kGapScallopFactor * std::max(f.profile[m / 2], plane) + 2.0 * f.tol;
  }
  double bestArea = 0;
  int best = 0;
  for (int j = 1; j < m; ++j) {
    if (f.tips[j] == kGapNoReach) continue;
    double area = 0, most = 0;
    if (!GapOverPart(f, p, n, j * step)) continue;
    for (int i = -r0; i <= m + r0; ++i) {
      if (f.left[i + r0] == kGapNoReach || !GapOverPart(f, p, n, i * step)) continue;
      const double gain = f.left[i + r0] - (f.tips[j] + f.profile[std::abs(i - j)]);
      if (gain > 0) area += gain, most = std::max(most, gain);
    }
    if (most > allowed && area > bestArea) bestArea = area, best = j;
  }
  if (best == 0) return ERR_OK;
  // A position on the brink of a break (the tool just clear of a wall's
  // edge, or just on it) is moved a tolerance to the side whose height it
  // has: projected again along the fill pass it could fall either way.
  double low = 0, high = 0;
  const double at = best * step, nudge = std::min(f.tol, 0.5 * step);
  rc = GapDrop(f, p.x + (at - nudge) * n.x, p.y + (at - nudge) * n.y, &low);
  if (rc == ERR_OK) rc = GapDrop(f, p.x + (at + nudge) * n.x, p.y + (at + nudge) * n.y, &high);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double tip = f.tips[best];
  const bool lowAgrees = std::fabs(low - tip) <= kGapBreakSlope * nudge + f.tol;
  const bool highAgrees = std::fabs(high - tip) <= kGapBreakSlope * nudge + f.tol;
  *offset = at;
  if (lowAgrees && !highAgrees) *offset = at - nudge;
  if (highAgrees && !lowAgrees) *offset = at + nudge;
  return ERR_OK;
}

// Hands the run of fill positions over as a pass (two or more positions,
// or one when lone positions are kept: a station long along t), and empties
// it.
ErrorKind GapFlush(GapFill& f, const Vec3_t& t, std::vector<Vec3_t>* run) {
  ErrorKind rc = ERR_OK;
  if (run->size() == 1 && f.lone) {
    const Vec3_t q = run->front();
    const double h = 0.5 * f.station;
    run->assign({Vec3_t{q.x - h * t.x, q.y - h * t.y, q.z}, Vec3_t{q.x + h * t.x, q.y + h * t.y, q.z}});
  }
  if (run->size() >= 2) {
    Trace_t* trace = nullptr;
    rc = TraceCreate(&trace);
    for (size_t i = 0; rc == ERR_OK && i < run->size(); ++i) {
      TraceVertex_t v{};
      TraceVertexSetPos(&v, (*run)[i]);
      rc = TraceAddVertex(trace, &v);
    }
    if (rc == ERR_OK) rc = TraceListAppend(trace, &f.fill);
    if (rc != ERR_OK) RingDestroy(&trace);
  }
  run->clear();
  return rc;
}

// The fill positions of one pass, at stations along it.
ErrorKind GapFillAlong(GapFill& f, const Trace_t* trace) {
  std::vector<Vec3_t> run;
  Vec3_t runAlong{1, 0, 0};  // the pass's direction at the run's last position
  ErrorKind rc = ERR_OK;
  RingNode_t* first = RingFirstNode(trace);
  const RingNode_t* last = RingLastNode(trace);
  double at = 0, next = 0;  // the length along the pass of the segment's start and of the next station
  for (RingNode_t* a = first; rc == ERR_OK && a != last; a = RingNodeNext(a)) {
    const Vec3_t pa = TraceVertexPos(TraceNodeVertex(a));
    const Vec3_t pb = TraceVertexPos(TraceNodeVertex(RingNodeNext(a)));
    const double len = geo::DistXY(pa, pb);
    if (!(len > kTraceMinSegment)) continue;
    const Vec3_t t{(pb.x - pa.x) / len, (pb.y - pa.y) / len, 0};
    for (; rc == ERR_OK && next <= at + len; next += f.station) {
      const double s = next - at;
      const Vec3_t p{pa.x + s * t.x, pa.y + s * t.y, pa.z};
      Vec3_t n{};
      double width = 0, offset = 0;
      const bool across = f.next != nullptr ? GapAcrossToNext(f, p, t, next, &n, &width)
                                            : GapAcross(f, p, t, &n, &width);
      if (across && width > kGapMinTolerances * f.tol) rc = GapBest(f, p, n, width, &offset);
      if (rc != ERR_OK) break;
      if (!(offset > 0)) {
        rc = GapFlush(f, runAlong, &run);
        continue;
      }
      const Vec3_t q{p.x + offset * n.x, p.y + offset * n.y, pa.z};
      if (!run.empty() && geo::DistXY(run.back(), q) > kGapJoinStations * f.station) rc = GapFlush(f, runAlong, &run);
      run.push_back(q);
      runAlong = t;
    }
    at += len;
  }
  if (rc == ERR_OK) rc = GapFlush(f, runAlong, &run);
  return rc;
}

// The fill positions of one pass of the node.
ErrorKind GapFillPass(void* data, const TraceListNode_t* pass, Trace_t* trace) {
  GapFill& f = *static_cast<GapFill*>(data);
  if (WrittenCode(pass->segmentCode) != kPath3AxisRegionCutCode || RingCount(trace) < 2) return ERR_OK;
  return GapFillAlong(f, trace);
}

// Whether the tool is one the gaps are examined for.
bool GapToolFills(const MTool_t* tool) {
  return tool != nullptr && (tool->kind == TOOL_FLAT || tool->kind == TOOL_BALL || tool->kind == TOOL_CRAD) &&
         tool->radius > 0;
}

// A node's passes collected under their written codes and handed to the
// step-down record's pass writer.
ErrorKind ProjectNode(void* data, TraceNestNode_t* node) {
  TreeWalk* w = static_cast<TreeWalk*>(data);
  const ProjSetup_t* setup = w->projector->context->setup;
  ErrorKind rc = ERR_OK;
  if (w->probe != nullptr && w->probe->kind != kPath3AxisGapNone) {
    TraceListNode_t* fill = nullptr;
    rc = Path3AxisGapFillPasses(w->projector->context->setup, w->probe, node, &fill);
    if (rc == ERR_OK && fill != nullptr) rc = TraceListGroupAppend(&fill, &node->traceLists);
    TraceFreeList(&fill);
  }
  // The code goes on the pass nodes the list makes: it is the marker the
  // writer puts before each pass.
  if (rc == ERR_OK) rc = PathProjectCollectNode(w->monitor, node, w->projector, w->passList, WrittenCode);
  TraceListNode_t** passes = &w->passList->passes;
  if (rc == ERR_OK && *passes != nullptr) {
    const double tol = 0.5 * (setup->insideTol + setup->outsideTol);
    rc = Path3AxisOutputTracePass(w->passList->segmentCode, tol, w->clearanceZ, w->passList, passes, w->stepDown);
    if (rc == ERR_OK && w->outputDone != nullptr && w->stepDown != nullptr) *w->outputDone = 1;
  }
  Path3AxisClearPassList(w->passList);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Owns the projector over a set-up feeding a pass list of its own.
struct PassListProjection {
  Path3AxisPassList_t passList{};
  ProjPolyline_t* projector = nullptr;
  ~PassListProjection() {
    Path3AxisClearPassList(&passList);
    ProjPolylineFree(&projector);
  }
  ErrorKind Create(ProjSetup_t* setup) {
    return ProjPolylineCreate(setup, nullptr, nullptr, &passList, PathProjectPassListSink, &projector);
  }
};

}  // namespace

ErrorKind Path3AxisProjectRegionTree(CProgressMonitor* monitor, TraceNestNode_t* node, ProjPolyline_t* projector,
                                     double clearanceZ, const void* /*reserved1*/, int32_t* outputDone,
                                     const void* /*reserved2*/, Path3AxisPassList_t* passList,
                                     Path3AxisStepDown_t* stepDown) {
  if (projector == nullptr || projector->context == nullptr || projector->context->setup == nullptr ||
      passList == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TreeWalk walk{projector, monitor, clearanceZ, outputDone, passList, stepDown, nullptr};
  const ErrorKind rc = PathProjectWalkTree(node, ProjectNode, &walk);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisProjectRegionPasses(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                       const void* reserved1, TraceNestNode_t* tree, const void* reserved2,
                                       int32_t* outputDone, Path3AxisStepDown_t* stepDown) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassListProjection work;
  ErrorKind rc = work.Create(setup);
  if (rc == ERR_OK) {
    rc = Path3AxisProjectRegionTree(monitor, tree, work.projector, clearanceZ, reserved1, outputDone, reserved2,
                                    &work.passList, stepDown);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisOutputRegionTree(CProgressMonitor* monitor, int32_t lift, double floorZ, ProjSetup_t* setup,
                                    double clearanceZ, const void* reserved1, TraceNestNode_t* tree,
                                    const void* reserved2, int32_t* outputDone, ClsDocument_t* cl) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassListProjection work;
  ErrorKind rc = work.Create(setup);
  if (rc == ERR_OK) {
    rc = PathProjectOutputRegionTree(monitor, lift, floorZ, tree, work.projector, clearanceZ, reserved1, outputDone,
                                     reserved2, &work.passList, cl);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisGapFillPasses(ProjSetup_t* setup, const Path3AxisGapProbe_t* probe, TraceNestNode_t* node,
                                 TraceListNode_t** fill) {
  if (setup == nullptr || node == nullptr || fill == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* tool = setup->tool;
  if (probe == nullptr || probe->kind == kPath3AxisGapNone || !GapToolFills(tool)) return ERR_OK;
  GapFill f{setup, node, nullptr, {}, probe, 0.5 * (setup->insideTol + setup->outsideTol),
            kGapStationShare * tool->radius, nullptr, {}, {}, {}};
  Array_t* positions = nullptr;
  ErrorKind rc = GeomGetBox(setup->part, &f.part);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), 1, 1, &positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &f.context);
  if (rc == ERR_OK) rc = PathProjectNodePasses(node, GapFillPass, &f);
  ProjContextFree(&f.context);
  ArrayFree(positions);
  if (rc == ERR_OK && f.fill != nullptr) rc = TahContainmentKeepInsideNode(TraceVertexPos(TraceFirstVertex(f.fill->trace)).z, node, &f.fill);
  if (rc != ERR_OK) {
    TraceFreeList(&f.fill);
    return ErrorFail(rc, kSrc);
  }
  if (f.fill != nullptr) BsListAppendListTyped(f.fill, fill);
  return ERR_OK;
}

ErrorKind Path3AxisProjectRegionPassesFilled(CProgressMonitor* monitor, ProjSetup_t* setup, double clearanceZ,
                                             const void* /*reserved1*/, TraceNestNode_t* tree,
                                             const Path3AxisGapProbe_t* probe, int32_t* outputDone,
                                             Path3AxisStepDown_t* stepDown) {
  if (setup == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  PassListProjection work;
  ErrorKind rc = work.Create(setup);
  if (rc == ERR_OK) {
    TreeWalk walk{work.projector, monitor, clearanceZ, outputDone, &work.passList, stepDown, probe};
    rc = PathProjectWalkTree(tree, ProjectNode, &walk);
  }
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind Path3AxisGapFillOrderedPasses(ProjSetup_t* setup, const TraceListNode_t* passes, TraceListNode_t** fill) {
  if (setup == nullptr || fill == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* tool = setup->tool;
  if (passes == nullptr || TraceListNext(passes) == passes || !GapToolFills(tool)) return ERR_OK;
  const Path3AxisGapProbe_t none{};
  GapFill f{setup, nullptr, nullptr, {}, &none, 0.5 * (setup->insideTol + setup->outsideTol),
            kGapStationShareOrdered * tool->radius, nullptr, {}, {}, {}};
  f.lone = true;
  Array_t* positions = nullptr;
  ErrorKind rc = GeomGetBox(setup->part, &f.part);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), 1, 1, &positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, positions, nullptr, nullptr, &f.context);
  for (const TraceListNode_t* n = passes; rc == ERR_OK && TraceListNext(n) != passes; n = TraceListNext(n)) {
    const Trace_t* pass = n->trace;
    const Trace_t* next = TraceListNext(n)->trace;
    if (pass == nullptr || next == nullptr || RingCount(pass) < 2 || RingCount(next) < 2) continue;
    GapSetNext(f, next);
    f.passLength = GapLengthXY(pass);
    if (!(f.passLength > kTraceMinSegment) || !(f.nextAt.back() > kTraceMinSegment)) continue;
    rc = GapFillAlong(f, pass);
  }
  ProjContextFree(&f.context);
  ArrayFree(positions);
  if (rc != ERR_OK) {
    TraceFreeList(&f.fill);
    return ErrorFail(rc, kSrc);
  }
  if (f.fill != nullptr) BsListAppendListTyped(f.fill, fill);
  return ERR_OK;
}
