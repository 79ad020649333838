// The levels of a region read from one diagram: exact shapes checked by
// radius and side, loops that split and merge, the orientation of every loop,
// the refused arguments, cancelling, the direct engine standing in for the
// diagram, and Clipper's round offset of the flattened region as the judge on
// random stars with islands and gears, for both this and the single trace's
// levels.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/progressMonitor.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/trace/traceOffset_test_util.h"
#include "trace/VRONI/VRONIOffset.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/VRONI/traceOffsetLevels.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceTransform.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "voronoi/VroniKit.h"

namespace {

constexpr double kTol = 0.01;
// Both sides are flattened this finely before they are compared (a tenth of
// the tolerance: the error it adds stays a twentieth of the bound).
constexpr double kFineChord = 1e-3;

// A region made by hand: the boundary's node and a ring of island nodes as
// its children, whatever lies where (islands may cross the boundary).
struct Region {
  TraceListHandle traces;
  TraceNestNode_t* node = nullptr;
  TraceNestNode_t* islands = nullptr;
  Region(Trace_t* boundary, const std::vector<Trace_t*>& holes) {
    TraceListHandle first;
    Append(first, boundary);
    EXPECT_EQ(TraceNestFromList(first.l, &node), ERR_OK);
    TraceListHandle rest;
    for (Trace_t* h : holes) Append(rest, h);
    if (rest.l != nullptr) {
      EXPECT_EQ(TraceNestFromList(rest.l, &islands), ERR_OK);
    }
    node->children = islands;
    // The region's traces are owned here, the nodes only borrow them.
    BsListAppendListTyped(first.l, &traces.l);
    first.l = nullptr;
    if (rest.l != nullptr) BsListAppendListTyped(rest.l, &traces.l);
    rest.l = nullptr;
  }
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region() {
    if (node != nullptr) node->children = nullptr;
    TraceNestFree(&islands);
    TraceNestFree(&node);
  }
  Trace_t* Boundary() const { return node->boundary; }
  std::vector<Trace_t*> Islands() const {
    std::vector<Trace_t*> out;
    if (islands == nullptr) return out;
    const TraceNestNode_t* n = islands;
    do {
      out.push_back(n->boundary);
      n = TraceNestNext(n);
    } while (n != islands);
    return out;
  }
};

struct Distances {
  Array_t* a = nullptr;
  explicit Distances(const std::vector<double>& d) {
    EXPECT_EQ(ArrayCreate(sizeof(double), std::max<int>(1, static_cast<int>(d.size())), 16, &a), ERR_OK);
    for (double x : d) EXPECT_EQ(ArrayAdd(&x, a), ERR_OK);
  }
  Distances(const Distances&) = delete;
  Distances& operator=(const Distances&) = delete;
  ~Distances() { ArrayFree(a); }
};

// Moves every vertex by the offset.
void TraceShift(Trace_t* t, const Vec3_t& by) {
  RingNode_t* n = t->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->x += by.x;
    v->y += by.y;
    n = RingNodeNext(n);
  } while (n != t->nodes);
}

std::vector<double> Steps(double step, int count) {
  std::vector<double> d;
  for (int i = 1; i <= count; ++i) d.push_back(step * i);
  return d;
}

ErrorKind NestLevels(const Region& r, const std::vector<double>& d, LevelLists* out,
                     CProgressMonitor* monitor = nullptr, const double* maxDeviation = nullptr) {
  Distances dist(d);
  return TraceOffsetNestLevels(monitor, r.node, dist.a, kTol, maxDeviation, &out->a);
}

// A circle about (cx, cy) of radius r, counter-clockwise or clockwise.
Trace_t* Circle(double cx, double cy, double r, bool ccw) {
  if (ccw) return MakeCircle(cx, cy, r);
  return MakeTrace({{cx + r, cy, 0}, {cx, cy - r, 0, TRACE_VF_ARC}, {cx - r, cy, 0, TRACE_VF_ARC}, {cx + r, cy, 0}});
}

double Perimeter(const Trace_t* t) {
  double l = 0;
  EXPECT_EQ(TraceLength(t, &l), ERR_OK);
  return l;
}

// A closed path oriented for Clipper's outer (true) or hole (false) sense.
ClipperLib::Path Oriented(ClipperLib::Path p, bool outer) {
  if (ClipperLib::Orientation(p) != outer) std::reverse(p.begin(), p.end());
  return p;
}

// The region the loops bound, read by the even-odd rule: a loop around an
// island may run either way (like its island).
ClipperLib::Paths PathsOf(const std::vector<Trace_t*>& traces) {
  ClipperLib::Paths loops;
  for (const Trace_t* t : traces) loops.push_back(ClipperPathOf(kFineChord, t));
  ClipperLib::Clipper c;
  c.AddPaths(loops, ClipperLib::ptSubject, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
  return out;
}

// Clipper's round offset of the flattened region by -distance: boundary
// inwards, islands outwards.
ClipperLib::Paths ClipperRegionOffset(const Trace_t* boundary, const std::vector<Trace_t*>& islands, double distance) {
  ClipperLib::ClipperOffset offset;
  offset.ArcTolerance = kTol * kClipperScale;
  ClipperLib::Paths region{Oriented(ClipperPathOf(kFineChord, boundary), true)};
  for (const Trace_t* i : islands) region.push_back(Oriented(ClipperPathOf(kFineChord, i), false));
  offset.AddPaths(region, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  offset.Execute(out, -distance * kClipperScale);
  return out;
}

// The region the entry point gives at the distance: the boundary's inward
// offsets less the islands' outward ones.
ClipperLib::Paths EntryPointRegion(const Trace_t* boundary, const std::vector<Trace_t*>& islands, double distance) {
  TraceListHandle inner;
  EXPECT_EQ(TraceOffsetTrace(OrientationOf(boundary) == 1 ? 1 : 0, distance, kTol, nullptr, boundary, inner.addr()),
            ERR_OK);
  ClipperLib::Paths subject;
  for (Trace_t* t : ListTraces(inner.l)) subject.push_back(ClipperPathOf(kFineChord, t));
  // Each island's grown loops read by the even-odd rule (a loop that runs
  // either way around a bay left in it), then all grown islands together.
  ClipperLib::Clipper grown;
  for (const Trace_t* i : islands) {
    TraceListHandle loops;
    EXPECT_EQ(TraceOffsetTrace(OrientationOf(i) == 1 ? 0 : 1, distance, kTol, nullptr, i, loops.addr()), ERR_OK);
    grown.AddPaths(PathsOf(ListTraces(loops.l)), ClipperLib::ptSubject, true);
  }
  ClipperLib::Paths grownRegion;
  grown.Execute(ClipperLib::ctUnion, grownRegion, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  ClipperLib::Clipper c;
  c.AddPaths(subject, ClipperLib::ptSubject, true);
  c.AddPaths(grownRegion, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctDifference, out, ClipperLib::pftEvenOdd, ClipperLib::pftNonZero);
  return out;
}

// Clipper's loops of more than the offsets' smallest area (the tolerance
// squared); slivers below it are dropped from the offsets.
size_t LoopsAboveFloor(const ClipperLib::Paths& paths) {
  size_t n = 0;
  for (const ClipperLib::Path& p : paths) {
    n += std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) > kTol * kTol ? 1 : 0;
  }
  return n;
}

// Where Clipper's loop count may differ from ours. Clipper's round joins
// are chords with their ends on the arc: around a corner of the region its
// loop at distance d lies up to its arc tolerance (the tolerance) nearer the
// corner than the true offset, between the true offsets at d - tolerance and
// d; ours lies within the tolerance of the true offset at d. So where two
// loops come within that band of meeting (or a loop of splitting or
// vanishing), the counts may differ with both sides right, as two grown
// islands whose rings overlap by less than the tolerance and which Clipper
// still keeps apart. Such a count is accepted when Clipper gives it at a
// distance in [d - tolerance, d + 2 x tolerance]; a loop too many or too
// few beyond that band is a fault.
bool ClipperGivesCountNearby(const Trace_t* boundary, const std::vector<Trace_t*>& islands, double distance,
                             size_t count) {
  for (double shift : {-1.0, -0.5, 0.5, 1.0, 1.5, 2.0}) {
    const double d = distance + shift * kTol;
    if (d > 0 && LoopsAboveFloor(ClipperRegionOffset(boundary, islands, d)) == count) return true;
  }
  return false;
}

// The loops of one level against Clipper's: the same count of loops (or
// one Clipper gives within the tolerance of the distance, see above), the
// area within 2 x tolerance x perimeter, every sampled point at the
// distance from the region (no nearer than the distance to any of its
// loops).
void JudgeLevel(const Trace_t* boundary, const std::vector<Trace_t*>& islands, double distance,
                const std::vector<Trace_t*>& ours) {
  const ClipperLib::Paths theirs = ClipperRegionOffset(boundary, islands, distance);
  double perimeter = Perimeter(boundary);
  for (const Trace_t* i : islands) perimeter += Perimeter(i);
  const size_t theirCount = LoopsAboveFloor(theirs);
  if (ours.size() != theirCount) {
    EXPECT_TRUE(ClipperGivesCountNearby(boundary, islands, distance, ours.size()))
        << ours.size() << " loops where Clipper has " << theirCount;
  }
  EXPECT_LE(ClipperXorArea(PathsOf(ours), theirs), 2 * kTol * perimeter);
  std::vector<const Trace_t*> sources{boundary};
  for (const Trace_t* i : islands) sources.push_back(i);
  double worst = 0;
  for (const Trace_t* t : ours) {
    ASSERT_TRUE(TraceIsClosedXY(t));
    Array_t* pts = nullptr;
    ASSERT_EQ(testsupport::FlatPolylinePoints(kTol, t, &pts), ERR_OK);
    for (int k = 0; k < ArrayCount(pts); ++k) {
      const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, k));
      double nearest = std::numeric_limits<double>::max();
      for (const Trace_t* s : sources) {
        double d = 0;
        TraceNearestPointXY(&p, s, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
        nearest = std::min(nearest, d);
      }
      worst = std::max(worst, std::fabs(nearest - distance));
    }
    ArrayFree(pts);
  }
  EXPECT_LE(worst, kTol);
}

// ---- Exact shapes -------------------------------------------------------------

// A square of side 20 with a round island of radius 2 in its middle: until
// the island's ring meets the sides, level d is the square shrunk by d and
// the circle grown by d; then four corner pieces; then nothing.
TEST(TraceOffsetNestLevels, SquareWithRoundIslandComposes) {
  Region r(MakeRect(0, 0, 20, 20), {Circle(10, 10, 2, false)});
  const std::vector<double> d = Steps(0.45, 12);
  LevelLists levels;
  ASSERT_EQ(NestLevels(r, d, &levels), ERR_OK);
  ASSERT_EQ(levels.Count(), 12);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(d[k]);
    const std::vector<Trace_t*> loops = levels.At(k);
    if (d[k] < 4.0) {
      ASSERT_EQ(loops.size(), 2u);
      for (Trace_t* t : loops) {
        for (const TraceVertex_t& v : Vertices(t)) {
          if (OrientationOf(t) == 1) {
            EXPECT_NEAR(std::max(std::fabs(v.x - 10), std::fabs(v.y - 10)), 10 - d[k], kTol);
          } else {
            EXPECT_NEAR(std::hypot(v.x - 10, v.y - 10), 2 + d[k], kTol);
          }
        }
      }
      // The loops lie within twice the diagram's chord error of the exact
      // ones (the island's ring flattens a little at the joints of its
      // chords), so the area within that times their length.
      const double length = 4 * (20 - 2 * d[k]) + 2 * kPi * (2 + d[k]);
      EXPECT_NEAR(AreaOf(loops[0]) + AreaOf(loops[1]),
                  (20 - 2 * d[k]) * (20 - 2 * d[k]) + kPi * (2 + d[k]) * (2 + d[k]),
                  2 * kVroniOffsetChordShare * kTol * length);
    } else if (d[k] < 5.0) {
      // The grown island cuts the square into its four corners.
      EXPECT_EQ(loops.size(), 4u);
      for (Trace_t* t : loops) EXPECT_EQ(OrientationOf(t), 1);
    } else {
      // Past the corners' reach (at 5.03): nothing, from the first empty
      // level on (5.4 and beyond).
      EXPECT_TRUE(loops.empty());
    }
    // The same level asked alone.
    LevelLists single;
    ASSERT_EQ(NestLevels(r, {d[k]}, &single), ERR_OK);
    ASSERT_EQ(single.Count(), 1);
    EXPECT_LE(ClipperXorArea(PathsOf(single.At(0)), PathsOf(loops)), 2 * kTol * 100);
    JudgeLevel(r.Boundary(), r.Islands(), d[k], loops);
  }
}

// Two squares joined by a neck 2 wide, an island in the left one: the neck
// closes between 1 and 1.2, splitting the material into two parts.
TEST(TraceOffsetNestLevels, NarrowNeckSplitsALevel) {
  Trace_t* dumbbell = MakeClosedPolygon({{0, 0, 0},
                                         {10, 0, 0},
                                         {10, 4, 0},
                                         {14, 4, 0},
                                         {14, 0, 0},
                                         {24, 0, 0},
                                         {24, 10, 0},
                                         {14, 10, 0},
                                         {14, 6, 0},
                                         {10, 6, 0},
                                         {10, 10, 0},
                                         {0, 10, 0}});
  Region r(dumbbell, {Circle(5, 5, 1, false)});
  LevelLists levels;
  ASSERT_EQ(NestLevels(r, {0.5, 0.9, 1.2, 2.0}, &levels), ERR_OK);
  ASSERT_EQ(levels.Count(), 4);
  const size_t counts[] = {2, 2, 3, 3};
  const int outer[] = {1, 1, 2, 2};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const std::vector<Trace_t*> loops = levels.At(k);
    EXPECT_EQ(loops.size(), counts[k]);
    int o = 0;
    for (Trace_t* t : loops) o += OrientationOf(t) == 1 ? 1 : 0;
    EXPECT_EQ(o, outer[k]);
    JudgeLevel(r.Boundary(), r.Islands(), std::vector<double>{0.5, 0.9, 1.2, 2.0}[k], loops);
  }
}

// An island near the wall merges with the boundary's loop at the level where
// their offsets meet (the gap is 2 wide: at 1).
TEST(TraceOffsetNestLevels, IslandMergesWithTheBoundaryLoop) {
  Region r(MakeRect(0, 0, 20, 20), {MakeRect(2, 8, 6, 12, false)});
  LevelLists levels;
  ASSERT_EQ(NestLevels(r, {0.5, 0.9, 1.1, 1.5}, &levels), ERR_OK);
  const size_t counts[] = {2, 2, 1, 1};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(levels.At(k).size(), counts[k]);
    JudgeLevel(r.Boundary(), r.Islands(), std::vector<double>{0.5, 0.9, 1.1, 1.5}[k], levels.At(k));
  }
}

// Two square islands whose nearest corners are 2 sqrt 2 apart: their grown
// rings meet at sqrt 2. Just past it they overlap by less than the
// tolerance, where Clipper's chords across the corners' round joins still
// keep them apart (a random region met this with two islands 4.5856 apart
// at the level 2.2955); one loop around both is right, and so is the
// judge's acceptance of it. Well inside and well past the meeting, the
// count is exact.
TEST(TraceOffsetNestLevels, IslandsMeetingCornerToCorner) {
  Region r(MakeRect(-20, -20, 20, 20), {MakeRect(-4, -4, -1, -1, false), MakeRect(1, 1, 4, 4, false)});
  const double meet = std::sqrt(2.0);
  const std::vector<double> d = {meet - 2 * kTol, meet + 0.004, meet + 2 * kTol};
  LevelLists levels;
  ASSERT_EQ(NestLevels(r, d, &levels), ERR_OK);
  ASSERT_EQ(levels.Count(), 3);
  EXPECT_EQ(levels.At(0).size(), 3u);
  EXPECT_EQ(levels.At(2).size(), 2u);
  const size_t justPast = levels.At(1).size();
  EXPECT_TRUE(justPast == 2u || justPast == 3u) << justPast;
  // The level where Clipper alone would count the rings apart.
  EXPECT_EQ(LoopsAboveFloor(ClipperRegionOffset(r.Boundary(), r.Islands(), d[1])), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(d[k]);
    JudgeLevel(r.Boundary(), r.Islands(), d[k], levels.At(k));
  }
}

// Outer loops run like the boundary, loops around islands like their
// island, whichever way each runs; the caller's traces stay as they were.
TEST(TraceOffsetNestLevels, LoopsRunLikeTheirSources) {
  struct Case {
    bool boundaryCcw;
    bool islandCcw;
    bool roundIsland;
  };
  const Case cases[] = {
      {true, false, true}, {true, true, true}, {false, false, true}, {false, true, true},
      {true, false, false}, {true, true, false}, {false, false, false}, {false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boundaryCcw << c.islandCcw << c.roundIsland);
    Trace_t* island = c.roundIsland ? Circle(10, 10, 3, c.islandCcw) : MakeRect(7, 7, 13, 13, c.islandCcw);
    Region r(MakeRect(0, 0, 20, 20, c.boundaryCcw), {island});
    const std::vector<TraceVertex_t> boundaryBefore = Vertices(r.Boundary());
    const std::vector<TraceVertex_t> islandBefore = Vertices(island);
    LevelLists levels;
    ASSERT_EQ(NestLevels(r, {1.0, 2.0}, &levels), ERR_OK);
    for (int k = 0; k < 2; ++k) {
      const std::vector<Trace_t*> loops = levels.At(k);
      ASSERT_EQ(loops.size(), 2u);
      for (Trace_t* t : loops) {
        const bool aroundIsland = AreaOf(t) < 100;
        EXPECT_EQ(OrientationOf(t), aroundIsland ? (c.islandCcw ? 1 : -1) : (c.boundaryCcw ? 1 : -1));
      }
    }
    const std::vector<TraceVertex_t> boundaryAfter = Vertices(r.Boundary());
    const std::vector<TraceVertex_t> islandAfter = Vertices(island);
    ASSERT_EQ(boundaryAfter.size(), boundaryBefore.size());
    ASSERT_EQ(islandAfter.size(), islandBefore.size());
    for (size_t i = 0; i < boundaryBefore.size(); ++i) {
      EXPECT_EQ(boundaryAfter[i].x, boundaryBefore[i].x);
      EXPECT_EQ(boundaryAfter[i].y, boundaryBefore[i].y);
      EXPECT_EQ(boundaryAfter[i].flags, boundaryBefore[i].flags);
    }
    for (size_t i = 0; i < islandBefore.size(); ++i) {
      EXPECT_EQ(islandAfter[i].x, islandBefore[i].x);
      EXPECT_EQ(islandAfter[i].y, islandBefore[i].y);
      EXPECT_EQ(islandAfter[i].flags, islandBefore[i].flags);
    }
  }
}

// A region without islands gives the single trace's levels, running like
// the boundary.
TEST(TraceOffsetNestLevels, BoundaryAloneGivesTheTracesLevels) {
  for (bool ccw : {true, false}) {
    Region r(MakeRect(0, 0, 10, 6, ccw), {});
    LevelLists levels;
    ASSERT_EQ(NestLevels(r, {1, 2, 3, 4}, &levels), ERR_OK);
    ASSERT_EQ(levels.Count(), 4);
    ASSERT_EQ(levels.At(0).size(), 1u);
    EXPECT_NEAR(AreaOf(levels.At(0)[0]), 8 * 4, 1e-6);
    EXPECT_EQ(OrientationOf(levels.At(0)[0]), ccw ? 1 : -1);
    ASSERT_EQ(levels.At(1).size(), 1u);
    EXPECT_NEAR(AreaOf(levels.At(1)[0]), 6 * 2, 1e-6);
    EXPECT_TRUE(levels.At(2).empty());
    EXPECT_TRUE(levels.At(3).empty());
  }
}

// ---- Refused arguments and cancelling -----------------------------------------------

TEST(TraceOffsetNestLevels, BadArgumentsHandNothingOut) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> tooMany(100001);
  for (size_t i = 0; i < tooMany.size(); ++i) tooMany[i] = 0.001 * (i + 1);
  const std::vector<std::vector<double>> bad = {
      {}, {nan}, {1, nan}, {-1}, {0}, {1e-7}, {1, 1}, {2, 1}, {1, inf}, tooMany,
  };
  Region r(MakeRect(0, 0, 20, 20), {Circle(10, 10, 2, false)});
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    LevelLists levels;
    levels.a = reinterpret_cast<ArrayPtr_t*>(&levels);  // must be cleared
    EXPECT_EQ(NestLevels(r, bad[i], &levels), ERR_BAD_ARG);
    EXPECT_EQ(levels.a, nullptr);
  }
  // Distances in an array of other elements.
  {
    Array_t* floats = nullptr;
    ASSERT_EQ(ArrayCreate(sizeof(float), 4, 4, &floats), ERR_OK);
    const float f = 1.0f;
    ASSERT_EQ(ArrayAdd(&f, floats), ERR_OK);
    ArrayPtr_t* out = nullptr;
    EXPECT_EQ(TraceOffsetNestLevels(nullptr, r.node, floats, kTol, nullptr, &out), ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    ArrayFree(floats);
  }
  Distances good({1, 2});
  ArrayPtr_t* out = nullptr;
  EXPECT_EQ(TraceOffsetNestLevels(nullptr, nullptr, good.a, kTol, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetNestLevels(nullptr, r.node, nullptr, kTol, nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetNestLevels(nullptr, r.node, good.a, kTol, nullptr, nullptr), ERR_BAD_ARG);
  EXPECT_EQ(out, nullptr);
  // An open boundary, a boundary with a coordinate that is no number.
  {
    Region open(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}), {});
    EXPECT_EQ(TraceOffsetNestLevels(nullptr, open.node, good.a, kTol, nullptr, &out), ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    Region broken(MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {10, nan, 0}, {0, 10, 0}}), {});
    EXPECT_EQ(TraceOffsetNestLevels(nullptr, broken.node, good.a, kTol, nullptr, &out), ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
    Region brokenIsland(MakeRect(0, 0, 20, 20), {MakeClosedPolygon({{5, 5, 0}, {6, 5, 0}, {6, inf, 0}})});
    EXPECT_EQ(TraceOffsetNestLevels(nullptr, brokenIsland.node, good.a, kTol, nullptr, &out), ERR_BAD_ARG);
    EXPECT_EQ(out, nullptr);
  }
}

// Cancels at the n-th query.
class CancelAt : public CProgressMonitor {
 public:
  explicit CancelAt(int n) : n_(n) {}
  int IsCancelled() override { return ++asked_ >= n_ ? 1 : 0; }
  int asked() const { return asked_; }

 private:
  int n_;
  int asked_ = 0;
};

TEST(TraceOffsetNestLevels, CancelAtTheFirstAndTheLastLevel) {
  const std::vector<double> d = Steps(0.5, 6);
  for (bool withIsland : {true, false}) {
    SCOPED_TRACE(withIsland);
    std::vector<Trace_t*> islands;
    if (withIsland) islands.push_back(Circle(10, 10, 2, false));
    Region r(MakeRect(0, 0, 20, 20), islands);
    // The monitor is asked once per level.
    CancelAt never(1000);
    LevelLists all;
    ASSERT_EQ(NestLevels(r, d, &all, &never), ERR_OK);
    EXPECT_EQ(never.asked(), 6);
    for (int at : {1, 6}) {
      SCOPED_TRACE(at);
      CancelAt cancel(at);
      LevelLists levels;
      EXPECT_EQ(NestLevels(r, d, &levels, &cancel), ERR_CANCELLED);
      EXPECT_EQ(levels.a, nullptr);
    }
  }
}

// ---- The direct engine standing in ----------------------------------------------------

int g_emptied = 0;
// Empties every run of the Voronoi engine, as a diagram that cannot be
// built leaves it.
void EmptyVoronoiRuns(void*, int32_t engine, TraceListNode_t** out) {
  if (engine != TRACE_OFFSET_ENGINE_VORONOI || *out == nullptr) return;
  TraceFreeList(out);
  ++g_emptied;
}

struct HookGuard {
  HookGuard() { TraceOffsetSetAttemptHook(EmptyVoronoiRuns, nullptr); }
  ~HookGuard() { TraceOffsetSetAttemptHook(nullptr, nullptr); }
};

TEST(TraceOffsetNestLevels, DirectEngineGivesTheSameLoopsWithoutTheDiagram) {
  std::vector<std::pair<Trace_t*, std::vector<Trace_t*>>> shapes;
  shapes.push_back({MakeRect(0, 0, 20, 20), {Circle(10, 10, 2, false)}});
  shapes.push_back({MakeRect(0, 0, 20, 20), {MakeRect(2, 8, 6, 12, false), Circle(14, 14, 2, true)}});
  shapes.push_back({MakeRect(0, 0, 20, 12), {}});
  const std::vector<double> d = Steps(0.7, 8);
  for (auto& [boundary, islands] : shapes) {
    Region r(boundary, islands);
    SCOPED_TRACE(islands.size());
    LevelLists viaDiagram;
    ASSERT_EQ(NestLevels(r, d, &viaDiagram), ERR_OK);
    LevelLists direct;
    {
      HookGuard guard;
      g_emptied = 0;
      ASSERT_EQ(NestLevels(r, d, &direct), ERR_OK);
      EXPECT_GT(g_emptied, 0);
    }
    ASSERT_EQ(direct.Count(), viaDiagram.Count());
    double perimeter = Perimeter(r.Boundary());
    for (Trace_t* i : r.Islands()) perimeter += Perimeter(i);
    for (int k = 0; k < direct.Count(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(direct.At(k).size(), viaDiagram.At(k).size());
      EXPECT_LE(ClipperXorArea(PathsOf(direct.At(k)), PathsOf(viaDiagram.At(k))), 2 * kTol * perimeter);
      int outerDirect = 0, outerDiagram = 0;
      for (Trace_t* t : direct.At(k)) outerDirect += OrientationOf(t) == 1 ? 1 : 0;
      for (Trace_t* t : viaDiagram.At(k)) outerDiagram += OrientationOf(t) == 1 ? 1 : 0;
      EXPECT_EQ(outerDirect, outerDiagram);
    }
  }
}

// ---- Bad regions ----------------------------------------------------------------------

// Islands across the boundary or each other, outside it, open, of no area,
// and distances wider than the region: results or empty levels, never a
// failure; what comes out is judged against Clipper where the region is a
// region.
TEST(TraceOffsetNestLevels, BadRegionsGiveResultsOrEmptyLevels) {
  struct Case {
    const char* name;
    std::vector<Trace_t*> (*islands)();
  };
  const Case cases[] = {
      {"across the boundary", [] { return std::vector<Trace_t*>{MakeRect(-2, 8, 4, 12, false)}; }},
      {"crossing each other",
       [] { return std::vector<Trace_t*>{MakeRect(5, 5, 9, 9, false), MakeRect(7, 7, 11, 11, false)}; }},
      {"outside", [] { return std::vector<Trace_t*>{MakeRect(30, 30, 34, 34, false)}; }},
      {"open", [] { return std::vector<Trace_t*>{MakeTrace({{5, 5, 0}, {8, 5, 0}, {8, 9, 0}})}; }},
      {"no area", [] { return std::vector<Trace_t*>{MakeClosedPolygon({{5, 5, 0}, {8, 5, 0}, {11, 5, 0}})}; }},
      {"same twice", [] { return std::vector<Trace_t*>{Circle(10, 10, 2, false), Circle(10, 10, 2, false)}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Region r(MakeRect(0, 0, 20, 20), c.islands());
    LevelLists levels;
    ASSERT_EQ(NestLevels(r, Steps(1.5, 10), &levels), ERR_OK);
    ASSERT_EQ(levels.Count(), 10);
    bool ended = false;
    for (int k = 0; k < 10; ++k) {
      if (ended) {
        EXPECT_TRUE(levels.At(k).empty());
      }
      ended = ended || levels.At(k).empty();
      for (Trace_t* t : levels.At(k)) EXPECT_TRUE(TraceIsClosedXY(t));
    }
    // The square is 20 wide: nothing is left at 10.5 and beyond.
    EXPECT_TRUE(levels.At(6).empty());
  }
  // A boundary of no area has no levels.
  Region flat(MakeClosedPolygon({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}), {Circle(5, 0, 1, false)});
  LevelLists levels;
  ASSERT_EQ(NestLevels(flat, {1, 2}, &levels), ERR_OK);
  ASSERT_EQ(levels.Count(), 2);
  EXPECT_TRUE(levels.At(0).empty());
  EXPECT_TRUE(levels.At(1).empty());
}

// ---- Clipper as the judge ----------------------------------------------------------------

// A star boundary (radii 10 to 20, some edges bulging arcs) with 1 to 4
// islands: circles and small stars, some counter-clockwise, none touching.
void RandomRegion(std::mt19937& rng, Trace_t** boundary, std::vector<Trace_t*>* islands) {
  RandomStarShape shape;
  shape.minCorners = 5;
  shape.maxCorners = 16;
  Trace_t* star = RandomStarTrace(rng, shape);
  TraceScale(star, 2.0);
  *boundary = star;
  std::uniform_int_distribution<int> count(1, 4);
  std::uniform_real_distribution<double> pos(-5, 5), coin(0, 1), radius(0.8, 2.0);
  std::vector<std::pair<Vec3_t, double>> placed;
  const int n = count(rng);
  for (int tries = 0; static_cast<int>(placed.size()) < n && tries < 100; ++tries) {
    const Vec3_t c{pos(rng), pos(rng), 0};
    const double r = radius(rng);
    bool clear = true;
    for (const auto& [pc, pr] : placed) clear = clear && std::hypot(c.x - pc.x, c.y - pc.y) > r + pr + 0.5;
    if (!clear) continue;
    placed.push_back({c, r});
    const bool ccw = coin(rng) < 0.5;
    Trace_t* island = nullptr;
    if (coin(rng) < 0.5) {
      island = Circle(c.x, c.y, r, ccw);
    } else {
      RandomStarShape small;
      small.minCorners = 4;
      small.maxCorners = 9;
      island = RandomStarTrace(rng, small);
      TraceScale(island, r / 10.0);
      TraceShift(island, c);
      if (!ccw) RingReverse(island);
    }
    islands->push_back(island);
  }
}

// Ten random regions (under the sanitizers the first few: JudgeCases), each
// with levels of a random step and count, judged by Clipper and against the
// entry point's offsets. The step is drawn before or after the count: from
// one seed, two sets of distances.
void RandomRegionsAgreeWithClipper(bool stepFirst) {
  std::mt19937 rng(6701);
  std::uniform_int_distribution<int> count(1, 60);
  std::uniform_real_distribution<double> step(0.05, 0.5);
  for (int round = 0, rounds = testsupport::JudgeCases(10, 3); round < rounds; ++round) {
    SCOPED_TRACE(round);
    Trace_t* boundary = nullptr;
    std::vector<Trace_t*> islands;
    RandomRegion(rng, &boundary, &islands);
    Region r(boundary, islands);
    double s = 0;
    int n = 0;
    if (stepFirst) {
      s = step(rng);
      n = count(rng);
    } else {
      n = count(rng);
      s = step(rng);
    }
    const std::vector<double> d = Steps(s, n);
    LevelLists levels;
    ASSERT_EQ(NestLevels(r, d, &levels), ERR_OK);
    ASSERT_EQ(levels.Count(), static_cast<int>(d.size()));
    for (int k = 0; k < levels.Count(); ++k) {
      SCOPED_TRACE(d[k]);
      JudgeLevel(r.Boundary(), r.Islands(), d[k], levels.At(k));
      // The entry point's offsets of the region's loops, at some levels.
      if (k % 9 == 0 || k + 1 == levels.Count()) {
        double perimeter = Perimeter(r.Boundary());
        for (Trace_t* i : r.Islands()) perimeter += Perimeter(i);
        EXPECT_LE(ClipperXorArea(PathsOf(levels.At(k)), EntryPointRegion(r.Boundary(), r.Islands(), d[k])),
                  2 * kTol * perimeter);
      }
    }
  }
}

TEST(TraceOffsetNestLevelsOracle, RandomRegionsAgreeWithClipper) { RandomRegionsAgreeWithClipper(true); }

TEST(TraceOffsetNestLevelsOracle, RandomRegionsAtOtherDistancesAgreeWithClipper) {
  RandomRegionsAgreeWithClipper(false);
}

// A gear of 8 to 20 teeth (root radius 6 to 8, tips rounded by arcs) around
// a round bore.
Trace_t* GearAroundBore(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(8, 20);
  std::uniform_real_distribution<double> root(6, 8), depth(1, 2);
  const int teeth = count(rng);
  const double r1 = root(rng), r2 = r1 + depth(rng);
  std::vector<TestVertex> vs;
  for (int i = 0; i < teeth; ++i) {
    const double a = kTwoPi * i / teeth, w = kTwoPi / teeth;
    vs.push_back({r1 * std::cos(a), r1 * std::sin(a), 0});
    vs.push_back({r2 * std::cos(a + 0.15 * w), r2 * std::sin(a + 0.15 * w), 0});
    vs.push_back({(r2 + 0.2) * std::cos(a + 0.3 * w), (r2 + 0.2) * std::sin(a + 0.3 * w), 0, TRACE_VF_ARC});
    vs.push_back({r2 * std::cos(a + 0.45 * w), r2 * std::sin(a + 0.45 * w), 0});
    vs.push_back({r1 * std::cos(a + 0.6 * w), r1 * std::sin(a + 0.6 * w), 0});
  }
  vs.push_back(vs.front());
  return MakeTrace(vs);
}

TEST(TraceOffsetNestLevelsOracle, GearsAroundABoreAgreeWithClipper) {
  std::mt19937 rng(6702);
  std::uniform_int_distribution<int> count(1, 60);
  for (int round = 0, rounds = testsupport::JudgeCases(6, 2); round < rounds; ++round) {
    SCOPED_TRACE(round);
    Region r(GearAroundBore(rng), {Circle(0, 0, 2.5, round % 2 == 0)});
    const int n = count(rng);
    const std::vector<double> d = Steps(5.0 / n, n);
    LevelLists levels;
    ASSERT_EQ(NestLevels(r, d, &levels), ERR_OK);
    for (int k = 0; k < levels.Count(); ++k) {
      SCOPED_TRACE(d[k]);
      JudgeLevel(r.Boundary(), r.Islands(), d[k], levels.At(k));
    }
  }
}

// The single trace's levels, read from one diagram, on both sides: level k
// agrees with Clipper's offset at k x step and with the entry point's.
TEST(TraceOffsetLevelsOracle, LevelsAgreeWithClipperAndTheEntryPoint) {
  std::mt19937 rng(6703);
  std::uniform_int_distribution<int> count(1, 60);
  std::uniform_real_distribution<double> step(0.05, 0.4);
  for (int round = 0, rounds = testsupport::JudgeCases(10, 4); round < rounds; ++round) {
    SCOPED_TRACE(round);
    TraceHandle source(round % 2 == 0 ? RandomStarTrace(rng, RandomStarShape{}) : GearAroundBore(rng));
    const int n = count(rng);
    const double s = step(rng);
    ArrayPtr_t* left = nullptr;
    ArrayPtr_t* right = nullptr;
    ASSERT_EQ(TraceOffsetLevels(1, 1, s * n, s, kTol, nullptr, source.get(), &left, &right), ERR_OK);
    LevelLists inner, outer;
    inner.a = left;
    outer.a = right;
    EXPECT_EQ(outer.Count(), n);
    for (auto [levels, side] : {std::pair<const LevelLists*, int>{&inner, 1}, {&outer, 0}}) {
      SCOPED_TRACE(side);
      for (int k = 0; k < levels->Count(); ++k) {
        const double d = s * (k + 1);
        SCOPED_TRACE(d);
        ClipperLib::ClipperOffset offset;
        offset.ArcTolerance = kTol * kClipperScale;
        offset.AddPath(ClipperPathOf(kFineChord, source.get()), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths theirs;
        offset.Execute(theirs, (side == 1 ? -1 : 1) * d * kClipperScale);
        const std::vector<Trace_t*> ours = levels->At(k);
        EXPECT_EQ(ours.size(), LoopsAboveFloor(theirs));
        const double bound = 2 * kTol * Perimeter(source.get());
        EXPECT_LE(ClipperXorArea(PathsOf(ours), theirs), bound);
        if (side == 1) {
          for (Trace_t* t : ours) EXPECT_EQ(OrientationOf(t), 1);
        }
        if (k % 7 == 0 || k + 1 == levels->Count()) {
          TraceListHandle single;
          EXPECT_EQ(TraceOffsetTrace(side, d, kTol, nullptr, source.get(), single.addr()), ERR_OK);
          EXPECT_EQ(ListTraces(single.l).size(), ours.size());
          EXPECT_LE(ClipperXorArea(PathsOf(ours), PathsOf(ListTraces(single.l))), bound);
        }
      }
      // Inwards the levels end where Clipper's offset does.
      if (side == 1 && levels->Count() < n) {
        ClipperLib::ClipperOffset offset;
        offset.ArcTolerance = kTol * kClipperScale;
        offset.AddPath(ClipperPathOf(kFineChord, source.get()), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
        ClipperLib::Paths theirs;
        offset.Execute(theirs, -s * (levels->Count() + 1) * kClipperScale);
        double area = 0;
        for (const ClipperLib::Path& p : theirs) area += std::fabs(ClipperLib::Area(p));
        EXPECT_LE(area / (kClipperScale * kClipperScale), 2 * kTol * Perimeter(source.get()));
      }
    }
  }
}

}  // namespace
