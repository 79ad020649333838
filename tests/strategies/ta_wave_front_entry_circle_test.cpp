// The entry circle that a wave-front spiral carries for the entry ramp: on
// which spirals it hangs (the root opening, circular regions, the spiral
// entry of a guide, a lead-in's own spiral; never on the start-point road
// of a circle), its centre, radius, start and turn, and that the entry
// moves take it off the spiral as the ramp's path. Every case frees its
// passes with the circles on: the sanitized run reports what leaks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "strategies/PathEntryExit.h"
#include "strategies/TAHHolePocket.h"
#include "strategies/TAWaveFront.h"
#include "tests/support/pattern_passes.h"
#include "tests/support/pocket_shapes.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"

namespace {

constexpr double kEcTol = 0.01;

struct EcGroups {
  TraceListListNode_t* g = nullptr;
  EcGroups() = default;
  EcGroups(const EcGroups&) = delete;
  EcGroups& operator=(const EcGroups&) = delete;
  ~EcGroups() { TraceListListFree(&g); }
};

// A square pocket 40 x 40 whose root lies at (20, 20) with clearance 20.
struct EcSquare {
  TraceNestNode_t* top = nullptr;
  OwnedTraceList walls;
  TaWaveFrontWalls_t* index = nullptr;
  TraceGraphNode_t root{};
  TaWaveFrontStep_t step{};
  EcSquare() {
    EXPECT_EQ(TracePocketingNodeCreate(pocketshapes::Rectangle(0, 0, 40, 40), &top), ERR_OK);
    EXPECT_EQ(TraceListAppend(top->boundary, &walls.l), ERR_OK);
    EXPECT_EQ(TaWaveFrontWallsFromNest(top, &index), ERR_OK);
    root.x = 20;
    root.y = 20;
    root.mark = -1;
    step.from = &root;
    step.fromClearance = 20;
  }
  EcSquare(const EcSquare&) = delete;
  EcSquare& operator=(const EcSquare&) = delete;
  ~EcSquare() {
    TaWaveFrontWallsFree(&index);
    walls.l->trace = nullptr;  // the nest's
    TraceNestFreeAll(&top);
  }
  ErrorKind Open(int32_t flag, double z, double stepover, const double* entryRadius, const Vec3_t* start,
                 TraceListListNode_t** groups) {
    OwnedTraceList starts;
    if (start != nullptr) {
      EXPECT_EQ(TraceListAppend(PolylineTrace({*start}), &starts.l), ERR_OK);
    }
    return TaWaveFrontOpening(kEcTol, flag, z, stepover, entryRadius, top, walls.l, index, &step, starts.l, groups);
  }
};

Trace_t* EcCircle(double x, double y, double r) {
  const Vec3_t c{x, y, 0}, axis{1, 0, 0}, up{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &axis, &up, &t), ERR_OK);
  return t;
}

// The straight channel of half-width 5 about the guide (0, 0)-(30, 0).
ErrorKind EcAlongGuide(const double* entryRadius, TraceListListNode_t** groups) {
  Trace_t* guide = PolylineTrace({{0, 0, 0}, {30, 0, 0}});
  OwnedTraceList region;
  ErrorKind rc = TraceOffsetOpenClosedLoop(5, kEcTol, nullptr, guide, &region.l);
  if (rc == ERR_OK) rc = TaWaveFrontAlongCurve(kEcTol, -3, 1, 0, 0, 5, 2, entryRadius, guide, region.l, groups);
  RingDestroy(&guide);
  return rc;
}

std::vector<const TraceListNode_t*> EcSpirals(const TraceListListNode_t* groups) {
  std::vector<const TraceListNode_t*> out;
  for (const TraceListNode_t* p : patternpasses::PassNodes(groups)) {
    if (p->segmentCode == PATH_SEG_SPIRAL) out.push_back(p);
  }
  return out;
}

// What a spiral should carry: no item (radius < 0), an item without a
// circle (radius 0), or the circle of that radius about the centre.
struct EcWant {
  Vec3_t centre;
  double radius;
};

void EcExpectEntryCircle(const TraceListNode_t* spiral, int32_t flag, double z, const EcWant& want,
                         double eps = 1e-9) {
  const Trace_t* t = spiral->trace;
  if (want.radius < 0) {
    EXPECT_EQ(t->items, nullptr);
    return;
  }
  ASSERT_NE(t->items, nullptr);
  ASSERT_EQ(BsListCount(t->items), 1);
  EXPECT_EQ(t->items->kind, kWaveFrontEntryCircleItem);
  const auto* circle = static_cast<const Trace_t*>(t->items->object);
  if (want.radius == 0) {
    EXPECT_EQ(circle, nullptr);
    return;
  }
  ASSERT_NE(circle, nullptr);
  double r = 0;
  Vec3_t c{};
  ASSERT_NE(TraceAsCircle(circle, &r, &c), 0);
  EXPECT_NEAR(r, want.radius, eps);
  EXPECT_NEAR(geo::DistXY(c, want.centre), 0, eps);
  // It starts on the ray from the centre through the spiral's start, at
  // the passes' height.
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(t));
  const Vec3_t u = geo::Scale(geo::Sub(s, want.centre), 1.0 / geo::DistXY(s, want.centre));
  const Vec3_t start = TraceVertexPos(TraceFirstVertex(circle));
  EXPECT_NEAR(start.x, want.centre.x + want.radius * u.x, eps);
  EXPECT_NEAR(start.y, want.centre.y + want.radius * u.y, eps);
  EXPECT_NEAR(start.z, z, 1e-12);
  // Turning the fronts' way: counter-clockwise for flag 0.
  const Vec3_t a = TraceVertexPos(TraceNodeVertex(RingNodeNext(circle->nodes)));
  const double turn = (start.x - c.x) * (a.y - c.y) - (start.y - c.y) * (a.x - c.x);
  EXPECT_EQ(turn > 0, flag == 0);
}

struct EcCase {
  const char* name;
  int32_t flag;
  double z;
  // Makes the passes.
  std::function<ErrorKind(TraceListListNode_t** groups)> make;
  // The circles the spirals carry, in pass order.
  std::vector<EcWant> want;
};

void PrintTo(const EcCase& c, std::ostream* os) { *os << c.name; }

class WaveFrontEntryCircle : public ::testing::TestWithParam<EcCase> {};

TEST_P(WaveFrontEntryCircle, HangsOnTheSpiralAsSpecified) {
  const EcCase& c = GetParam();
  EcGroups out;
  ASSERT_EQ(c.make(&out.g), ERR_OK);
  const std::vector<const TraceListNode_t*> spirals = EcSpirals(out.g);
  ASSERT_EQ(spirals.size(), c.want.size());
  for (size_t i = 0; i < spirals.size(); ++i) {
    SCOPED_TRACE(i);
    EcExpectEntryCircle(spirals[i], c.flag, c.z, c.want[i]);
  }
}

const double kEcEntry35 = 3.5;
const double kEcEntry15 = 1.5;
const double kEcEntry12 = 1.2;
const double kEcEntryTiny = 0.005;

INSTANTIATE_TEST_SUITE_P(
    Table, WaveFrontEntryCircle,
    ::testing::Values(
        // The root opening: through the spiral's start, one stepover out.
        EcCase{"RootThroughTheSpiralStart", 0, -2,
               [](TraceListListNode_t** g) { return EcSquare().Open(0, -2, 2, nullptr, nullptr, g); },
               {{{20, 20, 0}, 2}}},
        EcCase{"RootOfTheGivenRadiusClockwise", 1, 0,
               [](TraceListListNode_t** g) { return EcSquare().Open(1, 0, 2, &kEcEntry35, nullptr, g); },
               {{{20, 20, 0}, 3.5}}},
        // A stepover above the clearance less five tolerances starts the
        // spiral at half the clearance.
        EcCase{"RootAtHalfTheClearance", 0, 0,
               [](TraceListListNode_t** g) { return EcSquare().Open(0, 0, 19.96, nullptr, nullptr, g); },
               {{{20, 20, 0}, 10}}},
        // A start point within a stepover: the spiral starts one stepover
        // aside of the root, the circle with it.
        EcCase{"RootAfterANearStart", 0, 0,
               [](TraceListListNode_t** g) {
                 const Vec3_t start{21, 20, 0};
                 return EcSquare().Open(0, 0, 2, nullptr, &start, g);
               },
               {{{20, 20, 0}, 2}}},
        EcCase{"CircleRegion", 0, -1,
               [](TraceListListNode_t** g) {
                 Trace_t* circle = EcCircle(3, 4, 20);
                 const ErrorKind rc = TaWaveFrontCircleRegion(kEcTol, 0, -1, 2, nullptr, nullptr, circle, g);
                 RingDestroy(&circle);
                 return rc;
               },
               {{{3, 4, 0}, 2}}},
        EcCase{"CircleRegionOfTheGivenRadius", 1, 0,
               [](TraceListListNode_t** g) {
                 Trace_t* circle = EcCircle(3, 4, 20);
                 const ErrorKind rc = TaWaveFrontCircleRegion(kEcTol, 1, 0, 2, &kEcEntry15, nullptr, circle, g);
                 RingDestroy(&circle);
                 return rc;
               },
               {{{3, 4, 0}, 1.5}}},
        // Entered from a start point: the tool arrives on the circle's own
        // moves, the spiral carries nothing.
        EcCase{"CircleRegionFromAStartPoint", 0, 0,
               [](TraceListListNode_t** g) {
                 Trace_t* circle = EcCircle(0, 0, 20);
                 OwnedTraceList starts;
                 EXPECT_EQ(TraceListAppend(PolylineTrace({{1, 0, 0}}), &starts.l), ERR_OK);
                 const ErrorKind rc = TaWaveFrontCircleRegion(kEcTol, 0, 0, 2, nullptr, starts.l, circle, g);
                 RingDestroy(&circle);
                 return rc;
               },
               {{{0, 0, 0}, -1}}},
        // The spiral entry of a guide: half the half-width, a given radius,
        // and a given radius below the tolerance (no circle).
        EcCase{"GuideSpiralEntry", 0, -3, [](TraceListListNode_t** g) { return EcAlongGuide(nullptr, g); },
               {{{0, 0, 0}, 2.5}}},
        EcCase{"GuideSpiralEntryOfTheGivenRadius", 0, -3,
               [](TraceListListNode_t** g) { return EcAlongGuide(&kEcEntry12, g); }, {{{0, 0, 0}, 1.2}}},
        EcCase{"GuideSpiralEntryBelowTheTolerance", 0, -3,
               [](TraceListListNode_t** g) { return EcAlongGuide(&kEcEntryTiny, g); }, {{{0, 0, 0}, -1}}}),
    [](const ::testing::TestParamInfo<EcCase>& info) { return std::string(info.param.name); });

// A far start: the lead-in opens the group with its own spiral, whose
// circle lies about the start point with half the lead-in's half-width (one
// stepover); the root's spiral, from where the lead-in ends, carries the
// circle about the root through its start.
TEST(WaveFrontEntryCircleRoot, AfterALeadInBothSpiralsCarryTheirCircles) {
  EcSquare square;
  EcGroups out;
  const Vec3_t start{5, 20, 0};
  ASSERT_EQ(square.Open(0, 0, 2, nullptr, &start, &out.g), ERR_OK);
  const std::vector<const TraceListNode_t*> spirals = EcSpirals(out.g);
  ASSERT_EQ(spirals.size(), 2u);
  EXPECT_EQ(spirals[0], out.g->traces);
  EcExpectEntryCircle(spirals[0], 0, 0, EcWant{start, 1});
  const Vec3_t s = TraceVertexPos(TraceFirstVertex(spirals[1]->trace));
  EXPECT_GT(geo::DistXY(s, Vec3_t{20, 20, 0}), kEcTol);
  EcExpectEntryCircle(spirals[1], 0, 0, EcWant{{20, 20, 0}, geo::DistXY(s, Vec3_t{20, 20, 0})});
}

// A whole pocket: the spiral that opens the first group carries the circle,
// and the entry moves ramp along it, taking it off the spiral; the helix
// ramp turns into a ramp along the circle as well.
TEST(WaveFrontEntryCircleRamp, EntryMovesRampAlongTheCircle) {
  for (const int32_t kind : {2, 4}) {
    SCOPED_TRACE(kind);
    TraceNestNode_t* top = nullptr;
    ASSERT_EQ(TracePocketingNodeCreate(pocketshapes::Rectangle(0, 0, 40, 40), &top), ERR_OK);
    ASSERT_EQ(WaveFrontPocket(kEcTol, -4, 1, 0, 2, nullptr, nullptr, top), ERR_OK);
    ASSERT_NE(top->traceLists, nullptr);
    const TraceListNode_t* spiral = top->traceLists->traces;
    ASSERT_EQ(spiral->segmentCode, PATH_SEG_SPIRAL);
    // The root comes from the Voronoi kit: within a micrometre of the centre.
    EcExpectEntryCircle(spiral, 0, -4, EcWant{{20, 20, 0}, 2}, 1e-6);
    EntryExit_t r{};
    r.entryKind = kind;
    r.rampAngle = 5.0;
    r.rampHeight = 1.0;
    r.helixRadius = 3.0;
    OwnedTraceList boundaries;
    Trace_t* wall = nullptr;
    ASSERT_EQ(TraceCopy(top->boundary, &wall), ERR_OK);
    ASSERT_EQ(TraceListAppend(wall, &boundaries.l), ERR_OK);
    int32_t first = 0;
    ASSERT_EQ(PathEntryExitAddEntryMoves(kEcTol, &first, kEntryExitWaveFront, 0, 0, 0, 1, 0.0, 0.0, &r,
                                         boundaries.l, 0.0, top),
              ERR_OK);
    const TraceListNode_t* ramp = top->traceLists->traces;
    EXPECT_EQ(ramp->segmentCode, PATH_SEG_RAMP_CONTOUR);
    // Every point of the ramp on the entry circle, descending onto the
    // spiral's start.
    const std::vector<Vec3_t> points = TraceChordPoints(1e-3, ramp->trace);
    ASSERT_GE(points.size(), 2u);
    for (const Vec3_t& p : points) EXPECT_NEAR(geo::DistXY(p, Vec3_t{20, 20, 0}), 2, 1e-3);
    EXPECT_GT(points.front().z, points.back().z);
    EXPECT_NEAR(geo::DistXY(points.back(), TraceVertexPos(TraceFirstVertex(spiral->trace))), 0, 1e-6);
    // Taken off: the spiral carries nothing more.
    EXPECT_EQ(TraceListNext(ramp), spiral);
    EXPECT_EQ(spiral->trace->items, nullptr);
    TraceNestFreeAll(&top);
  }
}

}  // namespace
