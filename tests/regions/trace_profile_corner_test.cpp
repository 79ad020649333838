// Corner treatment of the first profile passes: the sharp corner against
// Clipper's mitred offset of generated contours, and the extended, looped
// and inside-corner moves measured on a square.
#include "regions/TRACEProfile.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/error.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

// Used as the tolerance of both the first passes and the corner moves. The Clipper comparison
// flattens at a tenth of it, so that flattening adds little to the difference being judged.
constexpr double kCornerTol = 1e-3;

// A boundary ring owning its traces, with the first passes at the tool
// radius made on the given side.
struct CornerRing {
  // Owned by this struct and freed in the destructor.
  TraceNestNode_t* ring = nullptr;
  // The list only carries the boundary into the nest. The checks are EXPECT because gtest's ASSERT
  // macros cannot return from a constructor, so a failure is recorded and the test runs on;
  // callers test Pass() for null before using it.
  CornerRing(Trace_t* boundary, const MTool_t* tool, int32_t side) {
    TraceListNode_t* list = nullptr;
    EXPECT_EQ(TraceListAppend(boundary, &list), ERR_OK);
    EXPECT_EQ(TraceNestFromList(list, &ring), ERR_OK);
    // The nest node now holds the trace. Without clearing this pointer, freeing the list would
    // free the boundary under the ring.
    list->trace = nullptr;
    TraceFreeList(&list);
    EXPECT_EQ(TraceProfileFirstPasses(tool, 0, 0.0, side, kCornerTol, 1e-6, 0.0, 0.0, 0, nullptr, nullptr, nullptr,
                                      ring),
              ERR_OK);
  }
  // A copy would hold the same ring pointer, and both destructors would free it.
  CornerRing(const CornerRing&) = delete;
  CornerRing& operator=(const CornerRing&) = delete;
  // The nodes form a circle, so the walk stops on returning to its start. The group lists of each
  // node go first, while the nodes can still be walked; the nest itself goes last.
  ~CornerRing() {
    TraceNestNode_t* n = ring;
    do {
      TraceProfileFreeGroups(&n->traceLists);
      n = TraceNestNext(n);
    } while (n != ring);
    TraceNestFreeAll(&ring);
  }
  // Looks the pass up on each call, so a caller that asks again after the corner moves gets the
  // current trace. The ring keeps ownership, and null means no pass was made.
  Trace_t* Pass() const { return ring->innerNest != nullptr ? ring->innerNest->boundary : nullptr; }
};

MToolPtr CornerMill(double diameter) {
  MillSize s;
  s.diameter = diameter;
  return MakeMill(s);
}

// The values are matched to the struct's fields by position, so a change of field order there must
// be followed here. Tests overwrite by name the angle ranges and lengths they depend on.
TraceProfileCornerParams_t CornerParams(int32_t outside, int32_t inside) {
  return TraceProfileCornerParams_t{outside, inside, 45.0, 45.0, 0.0, 0.0, 0.0, 0.0, 0.0};
}

// A counter-clockwise square of side 10 with its lower left corner at 0.
Trace_t* CornerSquare() { return PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}); }

// Arcs are flattened at 1e-4 first, so a point lying exactly on an arc may still show a small gap.
double CornerGap(const Vec3_t& p, const Trace_t* t) { return PolylineDistanceXY(p, TraceChordPoints(1e-4, t)); }

// Only vertices count: a point in the middle of a segment is not found even though the pass runs
// through it. Z is ignored.
bool CornerHasVertexAt(const Trace_t* t, const Vec3_t& p) {
  for (const Vec3_t& v : TracePoints(t))
    if (std::hypot(v.x - p.x, v.y - p.y) < 1e-9) return true;
  return false;
}

// The sign is dropped so that the result does not depend on the direction of the pass.
double CornerArea(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return std::fabs(a);
}

TEST(TraceProfileCornerMoves, CornersOfASquare) {
  MToolPtr tool = CornerMill(2.0);
  const double r = 1.0;
  const double rootHalf = std::sqrt(0.5);
  struct Row {
    const char* name;
    int32_t side;
    TraceProfileCornerParams_t params;
    double area;                  // of the pass afterwards; < 0 not measured
    std::vector<Vec3_t> onPass;   // points the pass passes through
    std::vector<Vec3_t> vertices; // points that are pass vertices
    int32_t addedVertices;        // against the untreated pass; -1 not measured
  };
  // Outside corners are measured on the side of the tool, so a square's corner counts as 270
  // degrees, inside the range 260 to 280.
  TraceProfileCornerParams_t sharp = CornerParams(1, 0);
  sharp.outsideMin = 260;
  sharp.outsideMax = 280;
  TraceProfileCornerParams_t extended = sharp;
  extended.outsideKind = 2;
  extended.extension = 0.3;
  // The sharp point lies only 1.0 past each arc end, so an extension of 2.0 would overshoot it;
  // the plain sharp corner is expected instead.
  TraceProfileCornerParams_t tooLong = extended;
  tooLong.extension = 2.0;
  TraceProfileCornerParams_t loop = sharp;
  loop.outsideKind = 3;
  loop.loopRadius = 0.5;
  // Seen from inside, the same corners measure 90 degrees, hence the range 80 to 100.
  TraceProfileCornerParams_t bisector = CornerParams(0, 1);
  bisector.insideMin = 80;
  bisector.insideMax = 100;
  TraceProfileCornerParams_t foot = bisector;
  foot.insideKind = 2;
  // Extended corner at (10, 0): legs end 0.3 past the arc's ends, arc
  // centre (10.3, -0.3), radius 0.7.
  const Vec3_t extendMid{10.3 + 0.7 * rootHalf, -0.3 - 0.7 * rootHalf, 0};
  // Loop at (10, 0): sharp point X (11, -1), centre X + 0.5 sqrt 2 along
  // the outward bisector, far point one loop radius beyond it.
  const Vec3_t loopCentre{11.5, -1.5, 0};
  // The loop circle touches the lengthened legs at (11.5, -1) and (11, -1.5), which the loop row
  // checks along with this point and X.
  const Vec3_t loopFar{11.5 + 0.5 * rootHalf, -1.5 - 0.5 * rootHalf, 0};
  // Outside, the pass is a 12 by 12 square, area 144, and four rounded corners take off 4 - pi,
  // about 0.86. Inside it is 8 by 8, area 64. The inside moves go out one tool radius and come
  // back, so they enclose no area but add two vertices at each of four corners, 8 in all.
  const std::vector<Row> rows = {
      {"both kinds 0", 0, CornerParams(0, 0), 144 - (4 - M_PI) * r * r, {}, {}, 0},
      {"default outside range treats no square corner", 0, CornerParams(1, 0), 144 - (4 - M_PI), {}, {}, 0},
      {"sharp outside corners", 0, sharp, 144, {}, {{-1, -1, 0}, {11, -1, 0}, {11, 11, 0}, {-1, 11, 0}}, -1},
      {"extended outside corners", 0, extended, -1, {{10.3, -1, 0}, {11, -0.3, 0}, extendMid}, {}, -1},
      {"extension past the sharp point", 0, tooLong, 144, {}, {{-1, -1, 0}, {11, -1, 0}, {11, 11, 0}}, -1},
      {"loop", 0, loop, -1, {{11.5, -1, 0}, {11, -1.5, 0}, loopFar, {11, -1, 0}}, {}, -1},
      {"inside bisector move", 1, bisector, 64, {}, {{9 + rootHalf, 1 - rootHalf, 0}, {1 - rootHalf, 1 - rootHalf, 0}},
       8},
      {"inside extension move", 1, foot, 64, {}, {{10, 1, 0}, {0, 9, 0}}, 8},
  };
  (void)loopCentre;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CornerRing ring(CornerSquare(), tool.get(), row.side);
    ASSERT_NE(ring.Pass(), nullptr);
    // Counted before the call, because the corner moves change the pass held by the ring.
    const size_t before = TracePoints(ring.Pass()).size();
    ASSERT_EQ(TraceProfileCornerMoves(&row.params, tool.get(), 0.0, row.side, kCornerTol, ring.ring), ERR_OK);
    const Trace_t* pass = ring.Pass();
    ASSERT_NE(pass, nullptr);
    EXPECT_NE(TraceIsClosedXY(pass), 0);
    if (row.area >= 0) {
      // The limit of 0.02 is far below the 0.86 between rounded and sharp corners, so the two
      // cannot be confused.
      EXPECT_NEAR(CornerArea(pass), row.area, 2e-2);
    }
    for (const Vec3_t& p : row.onPass) EXPECT_LT(CornerGap(p, pass), 1e-4) << p.x << " " << p.y;
    for (const Vec3_t& p : row.vertices) EXPECT_TRUE(CornerHasVertexAt(pass, p)) << p.x << " " << p.y;
    // Tested before the cast, since -1 turned into size_t would become a huge number.
    if (row.addedVertices >= 0) {
      EXPECT_EQ(TracePoints(pass).size(), before + static_cast<size_t>(row.addedVertices));
    }
  }
}

TEST(TraceProfileCornerMoves, OpenBoundaryKeepsItsEnds) {
  MToolPtr tool = CornerMill(2.0);
  TraceProfileCornerParams_t sharp = CornerParams(1, 1);
  // Wide ranges let the corner at (5, 5) qualify, while the two ends are not corners and must stay
  // where they were.
  sharp.outsideMin = 180;
  sharp.outsideMax = 360;
  sharp.insideMax = 180;
  CornerRing ring(PolylineTrace({{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}), tool.get(), 0);
  ASSERT_NE(ring.Pass(), nullptr);
  const std::vector<Vec3_t> before = TracePoints(ring.Pass());
  ASSERT_EQ(TraceProfileCornerMoves(&sharp, tool.get(), 0.0, 0, kCornerTol, ring.ring), ERR_OK);
  const std::vector<Vec3_t> after = TracePoints(ring.Pass());
  // front() and back() are undefined on an empty vector.
  ASSERT_FALSE(after.empty());
  EXPECT_LT(std::hypot(after.front().x - before.front().x, after.front().y - before.front().y), 1e-9);
  EXPECT_LT(std::hypot(after.back().x - before.back().x, after.back().y - before.back().y), 1e-9);
}

TEST(TraceProfileCornerMoves, OfTwoCornersCloserThanTwiceTheToleranceOnlyTheFirstIsTreated) {
  // The square's corner at (10, 0) cut by a chamfer 0.0014 long: two
  // 225-degree corners within 2 x tolerance; the chamfer's end keeps its arc.
  MToolPtr tool = CornerMill(2.0);
  TraceProfileCornerParams_t sharp = CornerParams(1, 0);
  // The range has to include the 225-degree corners of the chamfer as well as the 270-degree ones.
  sharp.outsideMin = 180;
  sharp.outsideMax = 360;
  CornerRing ring(PolylineTrace({{0, 0, 0}, {10, 0, 0}, {10.001, 0.001, 0}, {10.001, 10, 0}, {0, 10, 0}, {0, 0, 0}}),
                  tool.get(), 0);
  ASSERT_NE(ring.Pass(), nullptr);
  const int arcsBefore = TraceArcSegmentCount(ring.Pass());
  ASSERT_EQ(TraceProfileCornerMoves(&sharp, tool.get(), 0.0, 0, kCornerTol, ring.ring), ERR_OK);
  EXPECT_GE(arcsBefore, 5);  // one per corner, the one over the pass start in two
  // The arc left over is the one at the chamfer's end, (10.001, 0.001).
  EXPECT_EQ(TraceArcSegmentCount(ring.Pass()), 1);
  EXPECT_TRUE(CornerHasVertexAt(ring.Pass(), {-1, -1, 0}));
  EXPECT_TRUE(CornerHasVertexAt(ring.Pass(), {11.001, 11, 0}));
}

TEST(TraceProfileCornerMoves, BadParametersFailAndChangeNothing) {
  MToolPtr tool = CornerMill(2.0);
  TraceProfileCornerParams_t negativeLoop = CornerParams(3, 0);
  negativeLoop.loopRadius = -1;
  TraceProfileCornerParams_t nanExtension = CornerParams(2, 0);
  nanExtension.extension = std::numeric_limits<double>::quiet_NaN();
  TraceProfileCornerParams_t infAngle = CornerParams(1, 0);
  infAngle.outsideMax = std::numeric_limits<double>::infinity();
  // Each set has one bad value, and each gets a fresh ring, so no case depends on the one before.
  for (const TraceProfileCornerParams_t& p : {negativeLoop, nanExtension, infAngle}) {
    CornerRing ring(CornerSquare(), tool.get(), 0);
    const std::vector<Vec3_t> before = TracePoints(ring.Pass());
    EXPECT_EQ(TraceProfileCornerMoves(&p, tool.get(), 0.0, 0, kCornerTol, ring.ring), ERR_BAD_ARG);
    // Compares the number of vertices, not their positions.
    EXPECT_EQ(TracePoints(ring.Pass()).size(), before.size());
  }
  const TraceProfileCornerParams_t ok = CornerParams(1, 0);
  // The parameters are valid here, so the null ring alone must cause the error.
  EXPECT_EQ(TraceProfileCornerMoves(&ok, tool.get(), 0.0, 0, kCornerTol, nullptr), ERR_BAD_ARG);
}

// Random polygons about the origin: vertices at increasing angles, radii
// varying enough to give both outside and inside corners.
Trace_t* CornerPolygon(std::mt19937& rng) {
  const int n = std::uniform_int_distribution<int>(4, 9)(rng);
  std::uniform_real_distribution<double> radius(8.0, 12.0);
  std::uniform_real_distribution<double> jitter(-0.25, 0.25);
  PointRun pts;
  for (int i = 0; i < n; ++i) {
    // Jitter moves a vertex at most a quarter of a sector, so neighbours stay between 0.5 and 1.5
    // sectors apart. With n = 4 that is 45 to 135 degrees: the angles keep rising, the polygon
    // cannot cross itself, and it runs counter-clockwise, which makes side 0 the outside.
    const double a = 2 * M_PI * (i + 0.5 + jitter(rng)) / n;
    const double rr = radius(rng);
    pts.push_back({rr * std::cos(a), rr * std::sin(a), 0});
  }
  // Repeating the first point closes the trace.
  pts.push_back(pts.front());
  return PolylineTrace(pts);
}

TEST(TraceProfileCornerMoves, SharpCornersEqualClipperMitredOffset) {
  // The fixed seed makes a failing case number repeatable.
  std::mt19937 rng(9127);
  MToolPtr tool = CornerMill(2.0);
  TraceProfileCornerParams_t sharp = CornerParams(1, 0);
  // From 180 to 360 degrees takes in every outside corner, as Clipper mitres them all.
  sharp.outsideMin = 180;
  sharp.outsideMax = 360;
  const int cases = testsupport::JudgeCases(40);
  for (int k = 0; k < cases; ++k) {
    Trace_t* polygon = CornerPolygon(rng);
    const ClipperLib::Path source = ClipperPathOf(kCornerTol / 10, polygon);
    CornerRing ring(polygon, tool.get(), 0);
    ASSERT_NE(ring.Pass(), nullptr);
    ASSERT_EQ(TraceProfileCornerMoves(&sharp, tool.get(), 0.0, 0, kCornerTol, ring.ring), ERR_OK);
    ClipperLib::Paths ours{ClipperPathOf(kCornerTol / 10, ring.Pass())};
    // The mitre limit. Clipper cuts off mitres longer than this multiple of the offset, and its
    // default of 2 would blunt acute corners that the pass keeps sharp.
    ClipperLib::ClipperOffset off(1000.0);
    off.AddPath(source, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
    ClipperLib::Paths judge;
    // The offset is the tool radius, 1.0, in Clipper's scaled integer units.
    off.Execute(judge, 1.0 * kClipperScale);
    double perimeter = 0;
    ASSERT_EQ(TraceLength(ring.Pass(), &perimeter), ERR_OK);
    // The area between the two outlines may be at most a band one tolerance wide along the pass: a
    // pass 70 long allows 0.07.
    EXPECT_LT(ClipperXorArea(ours, judge), kCornerTol * perimeter) << "case " << k << " arcs " << TraceArcSegmentCount(ring.Pass()) << " ours " << ClipperXorArea(ours, {}) << " judge " << ClipperXorArea(judge, {});
  }
}

}  // namespace
