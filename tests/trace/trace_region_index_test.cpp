// The prepared region answers exactly as the plain operations do: the same
// crossing records in the same order, the same point states, and raster and
// list clipping through it give the pieces the plain steps give. Checked on a
// table of regions with lines through vertices, along edges and in holes,
// and points on, near and away from the boundaries.
#include "trace/traceRegionIndex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "base/tol.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/traceChain.h"
#include "trace/traceClipRegion.h"
#include "trace/traceCrossings.h"
#include "trace/traceGraphClip.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"
#include "trace/traceSegmentIndex.h"
#include "trace/traceSplit.h"
#include "tests/support/judge_depth.h"
#include "trace_test_util.h"

namespace {

// The containment test's first ray runs at 11 degrees from +X.
const double kRayAngle = 11.0 * kTwoPi / 360.0;

// The last point reuses angle zero through i % n, so it equals the first bit for bit and the loop
// closes without a gap: n = 4 gives five points, at 0, 90, 180, 270 and 0 degrees. Computing the
// last angle as a full turn instead would leave a rounding error in the sine.
PointRun Circle(double cx, double cy, double r, int n, bool clockwise) {
  PointRun pts;
  for (int i = 0; i <= n; ++i) {
    const double a = kTwoPi * (i % n) / n * (clockwise ? -1.0 : 1.0);
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0});
  }
  return pts;
}

// Takes the run by value, so the caller's points stay open. The run must hold at least one point,
// since its front is read.
PointRun Closed(PointRun pts) {
  pts.push_back(pts.front());
  return pts;
}

// The outer boundary first, then the holes.
struct RegionCase {
  std::string name;
  // A maker rather than ready traces: the raster test builds the same region three times, and each
  // build needs boundaries of its own.
  std::function<std::vector<Trace_t*>()> make;
};

// GoogleTest finds this function by its name and signature and uses it to print the parameter;
// without it a failure would show the raw bytes of the case.
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.name; }

std::vector<RegionCase> Regions() {
  return {
      {"SquareWithSquareHole", [] { return std::vector<Trace_t*>{SquareTrace(0, 0, 10, 10), SquareTrace(4, 4, 6, 6)}; }},
      {"SquareWithoutHoles", [] { return std::vector<Trace_t*>{SquareTrace(-3, -2, 7, 5)}; }},
      {"CircleWithTenHoles",
       [] {
         // The holes are wound against the outer boundary. Their centres lie 55 from the middle
         // and their radius is 8, so they reach from 47 to 63, well inside 100; neighbouring
         // centres are about 34 apart, so the holes do not touch.
         std::vector<Trace_t*> out{PolylineTrace(Circle(0, 0, 100, 400, false))};
         for (int h = 0; h < 10; ++h) {
           const double a = kTwoPi * h / 10;
           out.push_back(PolylineTrace(Circle(55 * std::cos(a), 55 * std::sin(a), 8, 20, true)));
         }
         return out;
       }},
      {"ConcaveStarWithHole",
       [] {
         PointRun star;
         for (int i = 0; i < 24; ++i) {
           // Alternating radii of 10 and 4 make every second vertex a notch. The hole added below
           // reaches at most 1.5 from the middle, so it stays clear of the notches.
           const double a = kTwoPi * i / 24, r = i % 2 == 0 ? 10.0 : 4.0;
           star.push_back({r * std::cos(a), r * std::sin(a), 0});
         }
         return std::vector<Trace_t*>{PolylineTrace(Closed(star)),
                                      PolylineTrace({{-1, -1, 0}, {-1, 1, 0}, {1.5, 0, 0}, {-1, -1, 0}})};
       }},
      {"RepeatedVerticesAndShortEdges",
       [] {
         // (5, 0) comes twice, which makes an edge of no length, and the edge from (10, 5) is only
         // 1e-9 long. (5, 10) and (3, 4) lie in the middle of straight sides, so a line along such
         // a side meets two collinear edges.
         return std::vector<Trace_t*>{
             PolylineTrace({{0, 0, 0}, {5, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 5 + 1e-9, 0}, {10, 10, 0},
                            {5, 10, 0}, {0, 10, 0}, {0, 0, 0}}),
             PolylineTrace({{2, 2, 0}, {2, 4, 0}, {3, 4, 0}, {4, 4, 0}, {4, 2, 0}, {2, 2, 0}})};
       }},
      {"BoundaryWithArcs",
       [] {
         // The arcs send every containment test to the full walk.
         return std::vector<Trace_t*>{
             MakeTrace({{0, 0, 0}, {10, 0, 0}, {12, 5, 0, TRACE_VF_ARC}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}),
             MakeTrace({{4, 5, 0}, {5, 4, 0, TRACE_VF_ARC}, {6, 5, 0}, {5, 6, 0, TRACE_VF_ARC}, {4, 5, 0}})};
       }},
      {"SawtoothAlongTheFirstRay",
       [] {
         // Two hundred teeth straddle the line of the first ray through the
         // middle: far more candidates than the first walk keeps.
         const Vec3_t d{std::cos(kRayAngle), std::sin(kRayAngle), 0}, n{-d.y, d.x, 0};
         PointRun pts;
         for (int i = 0; i <= 200; ++i) {
           // s runs along the ray's direction from 0 to 50 and w swaps sides at each vertex, so
           // each of the 200 edges crosses the ray's line.
           const double s = 0.25 * i, w = i % 2 == 0 ? -0.5 : 0.5;
           pts.push_back({s * d.x + w * n.x, s * d.y + w * n.y, 0});
         }
         // Two corners 5 units to the n side turn the open sawtooth into a band. The last tooth
         // vertex (i = 200) and the first both have w = -0.5, so the two end edges run straight up
         // from the teeth.
         pts.push_back({50 * d.x + 5 * n.x, 50 * d.y + 5 * n.y, 0});
         pts.push_back({5 * n.x, 5 * n.y, 0});
         return std::vector<Trace_t*>{PolylineTrace(Closed(pts))};
       }},
  };
}

// Owns an array of crossing records for the length of a scope, so a failed ASSERT that leaves a
// test early still frees it. The constructor uses EXPECT because ASSERT returns from its function,
// which a constructor does not allow. Helpers take this type by reference, as the destructor frees
// the array.
struct Crossings {
  Array_t* a = nullptr;
  Crossings() { EXPECT_EQ(TraceCrossingArrayCreate(10, 10, &a), ERR_OK); }
  ~Crossings() { ArrayFree(a); }
  const TraceCrossing_t& At(int i) const { return *static_cast<const TraceCrossing_t*>(ArrayAt(a, i)); }
};

// Exact comparison, with no tolerance for the doubles. Trace and node are compared as well, so
// both records must come from the same trace objects; an equal copy of a trace would not match.
void ExpectSamePosition(const TracePosition_t& got, const TracePosition_t& want) {
  EXPECT_EQ(got.trace, want.trace);
  EXPECT_EQ(got.node, want.node);
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.z, want.z);
  EXPECT_EQ(got.param, want.param);
  EXPECT_EQ(got.index, want.index);
}

// The counts are asserted first, so the loop never reads past the shorter array. That ASSERT
// leaves only this helper, and the calling test goes on with its next line.
void ExpectSameRecords(const Crossings& got, const Crossings& want) {
  ASSERT_EQ(ArrayCount(got.a), ArrayCount(want.a));
  for (int i = 0; i < ArrayCount(got.a); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got.At(i).kind, want.At(i).kind);
    ExpectSamePosition(got.At(i).first, want.At(i).first);
    ExpectSamePosition(got.At(i).second, want.At(i).second);
  }
}

std::vector<Vec3_t> VerticesOf(const std::vector<Trace_t*>& traces) {
  std::vector<Vec3_t> out;
  for (const Trace_t* t : traces) {
    for (const Vec3_t& p : TracePoints(t)) out.push_back(p);
  }
  return out;
}

Box_t BoxOf(const std::vector<Trace_t*>& traces) {
  Box_t box;
  // The union needs a neutral start: a zeroed box would pull the origin into the result for
  // regions that lie away from it.
  BoxInitEmpty(&box);
  for (const Trace_t* t : traces) {
    Box_t b;
    TraceBox(t, &b);
    BoxUnion(&box, &b, &box);
  }
  return box;
}

// Points on the boundaries, just off them, on the first ray's line through
// the vertices (the ray then passes a vertex), and on a grid over the box.
std::vector<Vec3_t> ProbePoints(const std::vector<Trace_t*>& traces) {
  std::vector<Vec3_t> out;
  // The offsets span nine powers of ten, so the probes approach each vertex at several scales,
  // where a prepared test and a full one could most easily part.
  const double d[] = {1e-12, 1e-9, 1e-7, 1e-3};
  for (const Trace_t* t : traces) {
    const PointRun pts = TracePoints(t);
    for (size_t i = 0; i < pts.size(); ++i) {
      const Vec3_t& p = pts[i];
      out.push_back(p);
      for (double e : d) {
        out.push_back({p.x + e, p.y, 0});
        out.push_back({p.x, p.y - e, 0});
        out.push_back({p.x - e, p.y + e, 0});
      }
      for (double back : {0.5, 3.0}) {
        out.push_back({p.x - back * std::cos(kRayAngle), p.y - back * std::sin(kRayAngle), 0});
      }
      if (i + 1 < pts.size()) {
        const Vec3_t& q = pts[i + 1];
        out.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2, 0});
        out.push_back({p.x + 0.25 * (q.x - p.x), p.y + 0.25 * (q.y - p.y), 0});
      }
    }
  }
  const Box_t box = BoxOf(traces);
  // The grid starts a tenth of the box outside it and ends a tenth beyond: over a box from 0 to 10
  // it runs from -1 to 11 in steps of 0.3, 41 by 41 points. The outer rows and columns guarantee
  // probes outside the region.
  const double wx = box.max[0] - box.min[0], wy = box.max[1] - box.min[1];
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      out.push_back({box.min[0] - 0.1 * wx + 1.2 * wx * i / 40, box.min[1] - 0.1 * wy + 1.2 * wy * j / 40, 0});
    }
  }
  return out;
}

// Lines through and along the boundaries: level and upright lines through
// every vertex, each edge extended past both ends, a short line inside each
// hole, and a zigzag polyline over the whole region. With a step above one,
// the lines through every step-th vertex and along every step-th edge of
// each boundary only.
std::vector<PointRun> ProbeLines(const std::vector<Trace_t*>& traces, size_t step = 1) {
  std::vector<PointRun> out;
  const Box_t box = BoxOf(traces);
  // A margin of one unit makes the level and upright lines begin and end outside the region, so
  // they cross it fully.
  const double x0 = box.min[0] - 1, x1 = box.max[0] + 1, y0 = box.min[1] - 1, y1 = box.max[1] + 1;
  const std::vector<Vec3_t> vertices = VerticesOf(traces);
  // The step must be at least one, or the loop would not advance. Here it counts through the
  // vertices of all boundaries in one sequence, while the edge loop below starts afresh at each
  // boundary.
  for (size_t i = 0; i < vertices.size(); i += step) {
    const Vec3_t& p = vertices[i];
    out.push_back({{x0, p.y, 0}, {x1, p.y, 0}});
    out.push_back({{p.x, y1, 0}, {p.x, y0, 0}});
  }
  for (const Trace_t* t : traces) {
    const PointRun pts = TracePoints(t);
    for (size_t i = 0; i + 1 < pts.size(); i += step) {
      const Vec3_t& p = pts[i];
      const Vec3_t& q = pts[i + 1];
      // Half the edge's length is added at each end: the edge (0, 0) to (10, 0) gives a line from
      // (-5, 0) to (15, 0), which overlaps the edge and also leaves it both ways. A repeated
      // vertex gives a line of no length.
      out.push_back({{p.x - 0.5 * (q.x - p.x), p.y - 0.5 * (q.y - p.y), 0},
                     {q.x + 0.5 * (q.x - p.x), q.y + 0.5 * (q.y - p.y), 0}});
    }
  }
  // Index 0 is the outer boundary, so the holes start at 1. For a hole from 4 to 6 the line runs
  // from (4.8, 4.933) to (5.2, 5.067) and touches no boundary.
  for (size_t h = 1; h < traces.size(); ++h) {
    Box_t b;
    TraceBox(traces[h], &b);
    const double cx = (b.min[0] + b.max[0]) / 2, cy = (b.min[1] + b.max[1]) / 2;
    const double r = 0.1 * (b.max[0] - b.min[0]);
    out.push_back({{cx - r, cy - r / 3, 0}, {cx + r, cy + r / 3, 0}});
  }
  PointRun zigzag;
  // Thirteen vertices alternate between below and above the box, so each of the twelve strokes
  // passes over its full height.
  for (int i = 0; i <= 12; ++i) zigzag.push_back({x0 + (x1 - x0) * i / 12, i % 2 == 0 ? y0 : y1, 0});
  out.push_back(zigzag);
  return out;
}

// Holds no state: each test builds its own region from GetParam().make(), so what one test does to
// the boundaries cannot reach another.
class TraceRegionIndexTable : public ::testing::TestWithParam<RegionCase> {};

TEST_P(TraceRegionIndexTable, PointStatesAreThoseOfTheNestTest) {
  NestRegion region(GetParam().make());
  TraceRegionIndexOwner index;
  ASSERT_EQ(TraceRegionIndexCreate(region.nest, region.nest->children, &index.index), ERR_OK);
  int seen[3] = {0, 0, 0};
  for (const Vec3_t& p : ProbePoints(region.Boundaries())) {
    SCOPED_TRACE(testing::Message() << p.x << " " << p.y);
    // Both start at a value that is no state, so an answer left unwritten on one side only shows
    // up as a difference.
    int32_t want = -5, got = -5;
    const ErrorKind wantRc = TraceNestPointInNode(&p, region.nest, region.nest->children, &want);
    ASSERT_EQ(TraceRegionIndexPointIn(index.index, &p, &got), wantRc);
    EXPECT_EQ(got, want);
    // The states run from -1 to 1; adding one turns them into indices of the three counters.
    ++seen[want + 1];
  }
  // The probes reach every answer, or the comparison would prove little.
  EXPECT_GT(seen[TRACE_NEST_ON_BOUNDARY + 1], 0);
  EXPECT_GT(seen[TRACE_NEST_OUTSIDE + 1], 0);
  EXPECT_GT(seen[TRACE_NEST_INSIDE + 1], 0);
}

TEST_P(TraceRegionIndexTable, CrossingRecordsAreThoseOfTheCrossingFinder) {
  NestRegion region(GetParam().make());
  const std::vector<Trace_t*> boundaries = region.Boundaries();
  TraceRegionIndexOwner index;
  ASSERT_EQ(TraceRegionIndexCreate(region.nest, region.nest->children, &index.index), ERR_OK);
  int crossed = 0;
  for (const PointRun& line : ProbeLines(boundaries)) {
    TraceHandle t(PolylineTrace(line));
    Crossings want, got;
    // TraceIntersect appends, so the records stand boundary by boundary in the order of
    // Boundaries(). The single call on the index must reproduce that order as well as the records.
    for (Trace_t* b : boundaries) ASSERT_EQ(TraceIntersect(t.get(), b, want.a), ERR_OK);
    ASSERT_EQ(TraceRegionIndexIntersect(index.index, t.get(), got.a), ERR_OK);
    SCOPED_TRACE(testing::Message() << line.front().x << " " << line.front().y << " to " << line.back().x << " "
                                    << line.back().y);
    ExpectSameRecords(got, want);
    // Counts the lines that cross something, not the records. Were it to stay at zero, the test
    // would only have compared empty arrays.
    crossed += ArrayCount(want.a) > 0;
  }
  EXPECT_GT(crossed, 0);
}

// The clipping steps with the plain operations: each line met with each
// boundary by TraceIntersect, its pieces tested by TraceGraphPieceInRegion.
void ClipPlainly(const NestRegion& region, const std::vector<PointRun>& lines, std::vector<std::vector<PointRun>>* kept,
                 std::vector<std::vector<PointRun>>* boundaryPieces) {
  double minLength = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &minLength), ERR_OK);
  // all gathers the records of every line, because the boundaries are split at the end by all of
  // them together; own holds those of the current line only, for splitting that line.
  Crossings all, own;
  for (const PointRun& points : lines) {
    Trace_t* line = PolylineTrace(points);
    // Marks where this line's records begin. If the earlier lines left four records, the copy
    // below starts at index 4.
    const int before = ArrayCount(all.a);
    for (Trace_t* b : region.Boundaries()) ASSERT_EQ(TraceIntersect(line, b, all.a), ERR_OK);
    ArrayClear(own.a);
    for (int i = before; i < ArrayCount(all.a); ++i) ASSERT_EQ(ArrayAdd(ArrayAt(all.a, i), own.a), ERR_OK);
    OwnedTraceList pieces, keep;
    ASSERT_EQ(TraceSplitAtCrossings(own.a, line, &pieces.l), ERR_OK);
    RingDestroy(&line);
    // Each piece is taken off the list and then either moved to keep or freed, so it has one owner
    // at any time and the order of the pieces survives.
    while (pieces.l != nullptr) {
      TraceListNode_t* p = nullptr;
      BsListPopFirstTyped(&pieces.l, &p);
      int32_t inside = 0;
      double length = 0;
      ASSERT_EQ(TraceGraphPieceInRegion(p->trace, region.nest, region.nest->children, &inside), ERR_OK);
      ASSERT_EQ(TraceLength(p->trace, &length), ERR_OK);
      // A piece must be inside and longer than the chord tolerance. One exactly as long as the
      // tolerance is dropped.
      if (inside != 0 && length > minLength) {
        BsListAppendTyped(p, &keep.l);
      } else {
        TraceFreeList(&p);
      }
    }
    // A line with no surviving piece adds no entry, so the index of an entry in kept is not the
    // index of its line.
    if (keep.l == nullptr) continue;
    ASSERT_EQ(TraceListJoin(1e-6, &keep.l), ERR_OK);
    kept->push_back(ListPoints(keep.l));
  }
  // Without a crossing the boundaries are not reported at all, rather than reported as whole
  // pieces. Otherwise every boundary gets an entry.
  if (ArrayCount(all.a) == 0) return;
  for (Trace_t* b : region.Boundaries()) {
    OwnedTraceList pieces;
    ASSERT_EQ(TraceSplitAtCrossings(all.a, b, &pieces.l), ERR_OK);
    boundaryPieces->push_back(ListPoints(pieces.l));
  }
}

// Compares list by list, piece by piece and point by point, with exact coordinates. The sizes are
// asserted at each level before indexing, and a mismatch ends the comparison at that point.
void ExpectSameRuns(const std::vector<std::vector<PointRun>>& got, const std::vector<std::vector<PointRun>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), want[i].size()) << "list " << i;
    for (size_t j = 0; j < got[i].size(); ++j) {
      ASSERT_EQ(got[i][j].size(), want[i][j].size()) << "list " << i << " piece " << j;
      for (size_t k = 0; k < got[i][j].size(); ++k) {
        EXPECT_EQ(got[i][j][k].x, want[i][j][k].x);
        EXPECT_EQ(got[i][j][k].y, want[i][j][k].y);
        EXPECT_EQ(got[i][j][k].z, want[i][j][k].z);
      }
    }
  }
}

// Copies the points out and leaves the lists with the array, so FreeSets must still be called
// afterwards.
std::vector<std::vector<PointRun>> Runs(const ArrayPtr_t* a) {
  std::vector<std::vector<PointRun>> out;
  for (int i = 0; i < a->count; ++i) out.push_back(ListPoints(static_cast<TraceListNode_t*>(a->items[i])));
  return out;
}

// The array holds only pointers, so each list must be freed before the array that leads to it. A
// null array is accepted, as the clipping may leave its output pointer unset.
void FreeSets(ArrayPtr_t* a) {
  if (a == nullptr) return;
  for (int i = 0; i < a->count; ++i) {
    auto* l = static_cast<TraceListNode_t*>(a->items[i]);
    TraceFreeList(&l);
  }
  ArrayPtrFree(a);
}

TEST_P(TraceRegionIndexTable, RasterClippingGivesThePiecesOfThePlainSteps) {
  // The region built in this lambda serves only to derive the lines and is gone when it returns;
  // what remains is plain point data that both sides can use.
  const std::vector<PointRun> lines = [] {
    NestRegion probe(GetParam().make());
    // The plain steps cost most on the regions of many vertices: under the
    // sanitizers those are crossed through a share of their vertices and
    // edges, each boundary still, and the smaller regions through every one.
    const size_t vertices = VerticesOf(probe.Boundaries()).size();
    // Of the table, the circle with its ten holes (401 + 10 * 21 = 611 points) and the sawtooth
    // (204) pass the limit of 100; the others stay far below it.
    const size_t step = vertices > 100 ? static_cast<size_t>(testsupport::JudgeStride()) : 1;
    return ProbeLines(probe.Boundaries(), step);
  }();
  std::vector<std::vector<PointRun>> wantLines, wantBoundary;
  {
    // The plain steps get a region of their own, destroyed before the clipping under test builds
    // another, so neither run sees boundaries the other has worked on.
    NestRegion region(GetParam().make());
    ClipPlainly(region, lines, &wantLines, &wantBoundary);
  }
  NestRegion region(GetParam().make());
  OwnedTraceList input;
  for (const PointRun& l : lines) AppendPolyline(l, &input.l);
  Crossings crossings;
  ArrayPtr_t* boundary = nullptr;
  ArrayPtr_t* kept = nullptr;
  ASSERT_EQ(TraceGraphClipToRegion(region.nest, crossings.a, &input.l, &boundary, &kept), ERR_OK);
  // The helper's ASSERTs return only from the helper. This check also catches a run that stopped
  // before keeping anything, which would leave little to compare.
  EXPECT_FALSE(wantLines.empty());
  ExpectSameRuns(Runs(kept), wantLines);
  ExpectSameRuns(Runs(boundary), wantBoundary);
  FreeSets(boundary);
  FreeSets(kept);
}

TEST_P(TraceRegionIndexTable, ListClippingGivesThePiecesOfClippingEachTraceAlone) {
  NestRegion region(GetParam().make());
  std::vector<PointRun> traces = ProbeLines(region.Boundaries());
  // A closed loop over the region and a line climbing in z, whose crossings
  // take interpolated heights.
  Box_t box;
  TraceBox(region.nest->boundary, &box);
  const double cx = (box.min[0] + box.max[0]) / 2, cy = (box.min[1] + box.max[1]) / 2;
  // The circle is shifted to the right so that it leaves the region: for a box from 0 to 10 its
  // centre is (6.5, 5) and its radius 4.5, so it reaches x = 11.
  const double r = 0.45 * (box.max[0] - box.min[0]);
  traces.push_back(Circle(cx + r / 3, cy, r, 37, false));
  traces.push_back({{box.min[0] - 1, cy + 0.1, 0}, {cx, cy + 0.2, 3}, {box.max[0] + 1, cy + 0.3, 7}});
  std::vector<std::vector<PointRun>> want;
  Crossings crossings;
  for (const PointRun& points : traces) {
    OwnedTraceList one, pieces;
    AppendPolyline(points, &one.l);
    // The same crossing array serves every call, so the results must not depend on records left by
    // an earlier trace. A trace with no piece inside gives a null list and adds nothing to want.
    ASSERT_EQ(TraceClipToRegion(one.l, region.nest, crossings.a, &pieces.l), ERR_OK);
    if (pieces.l != nullptr) want.push_back(ListPoints(pieces.l));
  }
  OwnedTraceList list;
  for (const PointRun& points : traces) AppendPolyline(points, &list.l);
  // The list is replaced in place: the input goes in through the same pointer from which the
  // pieces are read below.
  ASSERT_EQ(TraceListClipToRegion(crossings.a, region.nest, &list.l), ERR_OK);
  // The list holds each trace's pieces in turn, as the lone calls gave them.
  std::vector<PointRun> flat;
  for (const std::vector<PointRun>& w : want) flat.insert(flat.end(), w.begin(), w.end());
  ASSERT_FALSE(flat.empty());
  // Both sides are wrapped as a single list, because the clipped list no longer shows where one
  // trace's pieces end and the next begin.
  ExpectSameRuns({ListPoints(list.l)}, {flat});
}

// The last argument names each instance after its case instead of a number. GoogleTest requires
// these names to be unique and made of letters, digits and underscores, which a new entry in the
// table must respect.
INSTANTIATE_TEST_SUITE_P(Regions, TraceRegionIndexTable, ::testing::ValuesIn(Regions()),
                         [](const testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

TEST(TraceRegionIndex, ContainmentOfEveryBoundaryIsThatOfTheFullTest) {
  for (const RegionCase& c : Regions()) {
    SCOPED_TRACE(c.name);
    NestRegion region(c.make());
    for (Trace_t* t : region.Boundaries()) {
      TraceContainment_t* prepared = nullptr;
      ASSERT_EQ(TraceContainmentCreate(t, &prepared), ERR_OK);
      // The probes are made for this boundary alone, so holes are tested as outlines in their own
      // right, with a grid fitted to their own box.
      for (const Vec3_t& p : ProbePoints({t})) {
        int32_t want = -5, got = -5;
        ASSERT_EQ(TraceContainsPoint(&p, t, &want), ERR_OK);
        ASSERT_EQ(TraceContainmentTest(&p, prepared, &got), ERR_OK);
        EXPECT_EQ(got, want) << p.x << " " << p.y;
      }
      TraceContainmentFree(&prepared);
      EXPECT_EQ(prepared, nullptr);
    }
  }
}

TEST(TraceRegionIndex, DegenerateTracesAnswerAsTheFullTest) {
  TraceHandle empty;
  ASSERT_EQ(TraceCreate(empty.addr()), ERR_OK);
  TraceHandle single(PolylineTrace({{1, 1, 0}}));
  TraceHandle segment(PolylineTrace({{0, 0, 0}, {4, 0, 0}}));
  TraceHandle tiny(PolylineTrace({{0, 0, 0}, {1e-8, 0, 0}, {0, 1e-8, 0}, {0, 0, 0}}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN points matter because every ordered comparison with NaN is false: a shortcut written
  // as "reject if outside" and one written as "accept if inside" would treat them differently.
  const std::vector<Vec3_t> points{{1, 1, 0}, {2, 0, 0}, {0, 0, 0}, {-1, 5, 0}, {nan, 0, 0}, {0, nan, 0}};
  // The cast gives the null entry the same type as the others; a bare nullptr would keep the
  // compiler from deducing the element type of the list.
  for (const Trace_t* t : {empty.get(), single.get(), segment.get(), tiny.get(), static_cast<Trace_t*>(nullptr)}) {
    TraceContainment_t* prepared = nullptr;
    ASSERT_EQ(TraceContainmentCreate(t, &prepared), ERR_OK);
    for (const Vec3_t& p : points) {
      int32_t want = -5, got = -5;
      const ErrorKind rc = TraceContainsPoint(&p, t, &want);
      // The return code of the full test is not assumed to be ERR_OK here: whatever it is, the
      // prepared test must return the same and leave the same answer.
      EXPECT_EQ(TraceContainmentTest(&p, prepared, &got), rc);
      EXPECT_EQ(got, want);
    }
    TraceContainmentFree(&prepared);
  }
}

TEST(TraceRegionIndex, MissingArgumentsFail) {
  NestRegion region({SquareTrace(0, 0, 10, 10)});
  TraceRegionIndexOwner index;
  EXPECT_EQ(TraceRegionIndexCreate(nullptr, nullptr, &index.index), ERR_BAD_ARG);
  EXPECT_EQ(TraceRegionIndexCreate(region.nest, nullptr, nullptr), ERR_BAD_ARG);
  // A null child list is valid and means a region without holes, whereas the nest and the output
  // pointer are required.
  ASSERT_EQ(TraceRegionIndexCreate(region.nest, nullptr, &index.index), ERR_OK);
  const Vec3_t p{5, 5, 0};
  int32_t state = -5;
  EXPECT_EQ(TraceRegionIndexPointIn(index.index, nullptr, &state), ERR_EMPTY);
  EXPECT_EQ(TraceRegionIndexPointIn(nullptr, &p, &state), ERR_EMPTY);
  ASSERT_EQ(TraceRegionIndexPointIn(index.index, &p, &state), ERR_OK);
  EXPECT_EQ(state, TRACE_NEST_INSIDE);
  Crossings crossings;
  EXPECT_EQ(TraceRegionIndexIntersect(nullptr, region.nest->boundary, crossings.a), ERR_BAD_ARG);
  // A missing trace counts as one without crossings and succeeds, while a missing index is an
  // error.
  EXPECT_EQ(TraceRegionIndexIntersect(index.index, nullptr, crossings.a), ERR_OK);
  EXPECT_EQ(ArrayCount(crossings.a), 0);
  TraceContainment_t* c = nullptr;
  EXPECT_EQ(TraceContainmentCreate(region.nest->boundary, nullptr), ERR_BAD_ARG);
  // c is still null, since the creation above was given no place to write to. This checks the test
  // on a missing object.
  EXPECT_EQ(TraceContainmentTest(&p, c, &state), ERR_EMPTY);
}

// Searching along y as well as x finds the same segments, in the same order.
TEST(TraceSegmentIndex, BothAxesFindWhatTheXOrderFinds) {
  NestRegion region({PolylineTrace(Circle(0, 0, 50, 300, false)), PolylineTrace(Circle(10, 5, 4, 40, true))});
  for (Trace_t* t : region.Boundaries()) {
    const TraceSegmentIndex byX = TraceCrossingIndex(TraceCrossingSegments(t), TraceSegmentIndex::kX);
    const TraceSegmentIndex both = TraceCrossingIndex(TraceCrossingSegments(t), TraceSegmentIndex::kXY);
    for (const PointRun& line : ProbeLines(region.Boundaries())) {
      TraceHandle probe(PolylineTrace(line));
      for (const TraceBoxedSegment& g : TraceCrossingSegments(probe.get())) {
        // Fresh vectors for each probe segment, so the comparison covers one search at a time.
        // Comparing whole vectors checks the order of the indices too.
        std::vector<int> a, b;
        byX.Near(g.box, &a);
        both.Near(g.box, &b);
        EXPECT_EQ(b, a);
      }
    }
  }
}

}  // namespace
