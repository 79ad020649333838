/*
 * Follows drilling from its inputs to the records left in a tool-path document. Traces become an
 * array of holes, the array is ordered by nearest neighbour or in rows, and whole jobs then turn
 * curves or feature placements into moves and cycles whose depths and heights are compared with
 * values worked out by hand. A job is set up first, by adding curves and changing its default
 * parameters, and then run; its records are read back by type. The last tests check the clearance
 * plane and the stepover on their own. The small owner structs release what they hold at scope
 * end, so a failed ASSERT does not leak.
 */
#include "strategies/DPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/tol.h"
#include "cls/CLS.h"
#include "operations/MopMachFeatures.h"
#include "simulation/Stock.h"
#include "strategies/Path3Axis.h"
#include "surface/Geom.h"
#include "surface/GeomSet.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/DTool.h"
#include "tools/mtool.h"

namespace {

// A drill wrapper with the sizes a test gives.
struct Drill {
  DTool_t record{};
  Tool_t tool{};
  Drill(double radius, double tipAngle) {
    record.radius = radius;
    record.tipAngle = tipAngle;
    // Shows up again in the tapping test, which expects this value in the cycle's tpi field.
    record.threadPitch = 1.5;
    tool.family = TOOL_FAMILY_DRILL;
    // Points into this same object, so a copied Drill would still refer to the first one's record.
    // Tests may change the record after construction and the tool sees it.
    tool.record = &record;
  }
};

struct Doc {
  ClsDocument_t* d = nullptr;
  Doc() { ClsCreate(&d); }
  ~Doc() { ClsDestroy(&d); }
};

// Frees whatever the pointer holds at scope end. That matters for DPathOrderHoles, which takes the
// pointer's address and so may set it to another array.
struct Holes {
  Array_t* a = nullptr;
  ~Holes() { ArrayFree(a); }
};

// Turns each point into a one-point trace, in the order given, with the duplicate flag at 0 so
// that repeated points stay. The caller owns the array that comes back.
Array_t* HoleArray(const std::vector<Vec3_t>& points) {
  OwnedTraceList list;
  for (const Vec3_t& p : points) AppendPolyline({p}, &list.l);
  Array_t* holes = nullptr;
  EXPECT_EQ(DPathHolesFromTraces(0, list.l, &holes), ERR_OK);
  return holes;
}

// Neither cast looks at the record's type, so pass only records already selected as cycles here,
// and as gotos to the next one.
const ClsCycle_t* Cyc(const CLSToolOp_t* r) { return static_cast<const ClsCycle_t*>(r->payload); }
const ClsGoto_t* Go(const CLSToolOp_t* r) { return static_cast<const ClsGoto_t*>(r->payload); }

std::vector<Vec3_t> Points(const Array_t* holes) {
  std::vector<Vec3_t> out;
  for (int i = 0; i < ArrayCount(holes); ++i) out.push_back(static_cast<DPathHole_t*>(ArrayAt(holes, i))->point);
  return out;
}

TEST(DPathToolTip, DepthRules) {
  Drill drill(5, 118);
  double d = 20;
  DPathTipDepth(&d, &drill.tool);
  // Half of 118 degrees is 59, and 5 / tan 59 = 3.0043, the length of the cone that must go below
  // the full-diameter depth of 20.
  EXPECT_NEAR(d, 20 + 5 / std::tan(59 * 3.141592653589793 / 180), 1e-12);
  EXPECT_NEAR(d, 23.0043, 1e-4);
  MTool_t mill{};
  mill.radius = 5;
  Tool_t flat{};
  flat.family = TOOL_FAMILY_MILL;
  flat.record = &mill;
  EXPECT_EQ(DPathToolTipAngle(&flat), 180.0);
  d = 20;
  // At 180 degrees the half angle is 90, where radius / tan is practically zero but not exactly so
  // in floating point; hence a tolerance and not equality.
  DPathTipDepth(&d, &flat);
  EXPECT_NEAR(d, 20, 1e-9);
  EXPECT_EQ(DPathToolTipAngle(nullptr), 180.0);
}

TEST(DPathHoles, PointsCirclesAndContours) {
  OwnedTraceList list;
  AppendPolyline({{1, 2, 3}}, &list.l);
  Trace_t* circle = nullptr;
  const Vec3_t centre{10, 20, -1}, x{1, 0, 0}, n{0, 0, 1};
  ASSERT_EQ(TraceCircleCreate(&centre, 4, &x, &n, &circle), ERR_OK);
  ASSERT_EQ(TraceListAppend(circle, &list.l), ERR_OK);
  AppendPolyline({{0, 0, 5}, {4, 0, 5}, {4, 2, 5}, {0, 2, 5}, {0, 0, 5}}, &list.l);
  AppendPolyline({{7, 7, 0}, {8, 8, 0}, {9, 9, 0}}, &list.l);  // open: its start point
  Holes h;
  ASSERT_EQ(DPathHolesFromTraces(0, list.l, &h.a), ERR_OK);
  const std::vector<Vec3_t> p = Points(h.a);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].z, 3);
  // A circle is drilled at its centre, not at a point on its edge, which would lie 4 away.
  EXPECT_NEAR(p[1].x, 10, 1e-9);
  EXPECT_NEAR(p[1].y, 20, 1e-9);
  // The middle of the 4 by 2 outline. A plain mean of the five stored points, which count the
  // start twice, would give (1.6, 0.8).
  EXPECT_NEAR(p[2].x, 2, 1e-12);
  EXPECT_NEAR(p[2].y, 1, 1e-12);
  EXPECT_EQ(p[3].x, 7);
  const DPathHole_t* first = static_cast<DPathHole_t*>(ArrayAt(h.a, 0));
  // DBL_MAX and the null placement are the starting values for a hole that comes from a trace and
  // has not been put in rows.
  EXPECT_EQ(first->rowCoordinate, DBL_MAX);
  EXPECT_EQ(first->placement, nullptr);
}

TEST(DPathHoles, DuplicatesDroppedOnlyWhenAsked) {
  OwnedTraceList list;
  AppendPolyline({{1, 1, 0}}, &list.l);
  AppendPolyline({{1, 1, 0}}, &list.l);
  // Two owners, because each call makes its own array from the same list.
  Holes keep, drop;
  ASSERT_EQ(DPathHolesFromTraces(0, list.l, &keep.a), ERR_OK);
  ASSERT_EQ(DPathHolesFromTraces(1, list.l, &drop.a), ERR_OK);
  EXPECT_EQ(ArrayCount(keep.a), 2);
  EXPECT_EQ(ArrayCount(drop.a), 1);
}

TEST(DPathOrder, NearestNeighbourFromACorner) {
  Holes h;
  h.a = HoleArray({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}});
  DPathOrderOptions_t options{};
  // Corner 1 is the one at largest x and smallest y, here (10, 0), so the hole lying on it must
  // come first.
  options.startCorner = 1;
  ASSERT_EQ(DPathOrderHoles(&options, &h.a), ERR_OK);
  const std::vector<Vec3_t> p = Points(h.a);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].x, 10);
  EXPECT_EQ(p[0].y, 0);
  // Ties go to the earlier hole: from (10, 0) both (0, 0) and (10, 10) lie 10 away.
  EXPECT_EQ(p[1].x, 0);
  EXPECT_EQ(p[1].y, 0);
  // A corner outside 0 to 3: the origin.
  Holes o;
  // The farther hole is listed first, so the result shows real sorting: (2, 1) is about 2.2 from
  // the origin, (50, 50) about 70.7.
  o.a = HoleArray({{50, 50, 0}, {2, 1, 0}});
  options.startCorner = 9;
  ASSERT_EQ(DPathOrderHoles(&options, &o.a), ERR_OK);
  EXPECT_EQ(Points(o.a)[0].x, 2);
}

TEST(DPathOrder, RowsAlternateUnlessOneWay) {
  for (int32_t oneWay : {0, 1}) {
    Holes h;
    // Two rows of three, at y 0 and y 5, in mixed order so that neither the rows nor the holes
    // within them start out sorted.
    h.a = HoleArray({{20, 5, 0}, {0, 0, 0}, {10, 5, 0}, {20, 0, 0}, {10, 0, 0}, {0, 5, 0}});
    DPathOrderOptions_t options{};
    options.oneWay = oneWay;
    ASSERT_EQ(DPathOrderHolesInRows(&options, h.a), ERR_OK);
    const std::vector<Vec3_t> p = Points(h.a);
    // The second row runs back, 20, 10, 0, unless one way is asked for; then it runs 0, 10, 20
    // like the first.
    const double second[3] = {oneWay != 0 ? 0.0 : 20.0, 10.0, oneWay != 0 ? 20.0 : 0.0};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(p[i].y, 0) << oneWay;
      EXPECT_EQ(p[i].x, 10.0 * i) << oneWay;
      EXPECT_EQ(p[3 + i].y, 5) << oneWay;
      EXPECT_EQ(p[3 + i].x, second[i]) << oneWay;
    }
  }
}

TEST(DPathOrder, RowsOfManyHolesNearlyInLineKeepEveryHole) {
  // Heights within the row tolerance: the compare calls them equal, the sort
  // still keeps every hole once and the order of equal keys.
  std::vector<Vec3_t> pts;
  // Gives 50 rows of 40, with heights off by 0, 1e-9 or 2e-9: i = 41 lies at (1, 1 + 2e-9). A
  // compare on exact height would put x = 3 of the first row before x = 1.
  for (int i = 0; i < 2000; ++i) pts.push_back(Vec3_t{static_cast<double>(i % 40), (i / 40) + 1e-9 * (i % 3), 0});
  Holes h;
  h.a = HoleArray(pts);
  DPathOrderOptions_t options{};
  options.oneWay = 1;
  ASSERT_EQ(DPathOrderHolesInRows(&options, h.a), ERR_OK);
  const std::vector<Vec3_t> p = Points(h.a);
  ASSERT_EQ(p.size(), pts.size());
  // The points were made in their final order, so position i must still hold hole i; a lost,
  // doubled or swapped hole shows up here.
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].x, static_cast<double>(i % 40));
    EXPECT_NEAR(p[i].y, static_cast<double>(i / 40), 1e-6);
  }
}

// One drilling job over point curves, the document it gives.
struct Job {
  Drill drill{5, 118};
  ToolFeedsSpeeds_t feeds{};
  MopHoleParams_t params{};
  MopHoleCycle_t cycle{};
  MopClearance_t clearance{};
  OwnedTraceList curves;
  GeomSet_t* set = nullptr;
  Doc doc;
  // Defaults for a plain cycle 20 deep with the clearance plane at an absolute height of 50. The
  // geometry set stays empty, so heights come from the curves unless a test supplies more.
  Job() {
    feeds.cutFeed = 120;
    feeds.spindleSpeed = 1000;
    params.cycleType = 100;
    params.depth = 20;
    params.drillKind = 1;
    params.topMode = 0;
    cycle.clearanceDistance = 2;
    clearance.mode = 3;
    clearance.absoluteZ = 50;
    GeomSetCreate(1, 0, &set);
  }
  ~Job() { GeomSetFree(&set); }
  // Drills the curves and passes no features; the feature tests call DPathDrill directly, with
  // features and null curves. A job may be run again after its fields are changed.
  ErrorKind Run(CProgressMonitor* monitor = nullptr, Geom_t* part = nullptr) {
    return DPathDrill(monitor, nullptr, part, set, &drill.tool, &feeds, curves.l, nullptr, &params, &cycle, &clearance,
                      doc.d);
  }
  // Gives the records of one type in document order. Records nested inside a cycle are not
  // visited.
  std::vector<const CLSToolOp_t*> Records(int32_t type) const {
    std::vector<const CLSToolOp_t*> out;
    const CLSToolOp_t* r = doc.d->records;
    if (r == nullptr) return out;
    // The records form a ring: the last one's next is the first, so the walk ends on returning to
    // the start. An empty document has no first record and must have returned above.
    do {
      if (r->type == type) out.push_back(r);
      r = static_cast<const CLSToolOp_t*>(r->next);
    } while (r != doc.d->records);
    return out;
  }
};

TEST(DPathDrill, RecordsPerHoleAndTheTransfers) {
  Job job;
  AppendPolyline({{0, 0, 0}}, &job.curves.l);
  AppendPolyline({{30, 0, -5}}, &job.curves.l);
  // Adds the cone of the 118 degree tip to the depth: 20 + 5 / tan 59 = 23.0043.
  job.params.tipCorrection = 1;
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto cycles = job.Records(CLS_REC_CYCLE);
  ASSERT_EQ(cycles.size(), 2u);
  EXPECT_NEAR(Cyc(cycles[0])->depth, 23.0043, 1e-4);
  EXPECT_EQ(Cyc(cycles[0])->code, 100);
  EXPECT_EQ(Cyc(cycles[0])->feed, 120);
  EXPECT_EQ(Cyc(cycles[0])->clearance, 2);
  ASSERT_NE(Cyc(cycles[0])->nested, nullptr);
  EXPECT_NE(Cyc(cycles[0])->nested->records, nullptr);
  EXPECT_EQ(job.Records(CLS_REC_COMMAND).size(), 2u);
  EXPECT_FALSE(job.Records(CLS_REC_GOTO).empty());
}

TEST(DPathDrill, SingleHoleWithTheLinkCheck) {
  Job job;
  AppendPolyline({{5, 5, 2}}, &job.curves.l);
  job.clearance.relinkFlag = 1;
  job.clearance.retractMargin = 3;
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto gotos = job.Records(CLS_REC_GOTO);
  ASSERT_EQ(gotos.size(), 4u);
  // Down from the plane at 50 to 5, which is the hole's z of 2 plus the retract margin of 3, then
  // to the hole at 2, and back up to 50.
  const double z[4] = {50, 5, 2, 50};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Go(gotos[i])->point.x, 5) << i;
    EXPECT_EQ(Go(gotos[i])->point.z, z[i]) << i;
    EXPECT_EQ(Go(gotos[i])->moveFlags, i == 2 ? CLS_MOVEFLAG_CYCLE_POINT : 0) << i;
  }
  EXPECT_EQ(job.Records(CLS_REC_CYCLE).size(), 1u);
  EXPECT_EQ(job.Records(CLS_REC_MARKER).size(), 3u);  // the three transfers
}

TEST(DPathDrill, CountersinkDepthAndTappingKinds) {
  Job job;
  AppendPolyline({{0, 0, 0}}, &job.curves.l);
  job.drill.record.tipAngle = 90;
  job.params.drillKind = 3;
  job.params.countersinkDiameter = 10;
  job.params.tipCorrection = 1;  // replaced by the countersink depth
  ASSERT_EQ(job.Run(), ERR_OK);
  // Half the countersink diameter over the tangent of half the tip angle: 5 / tan 45 = 5. Had the
  // tip correction applied to the depth field, the result would be 20 + 5 = 25.
  EXPECT_NEAR(Cyc(job.Records(CLS_REC_CYCLE)[0])->depth, 5, 1e-12);
  EXPECT_EQ(Cyc(job.Records(CLS_REC_CYCLE)[0])->variant, 3);
  Job tap;
  AppendPolyline({{0, 0, 0}}, &tap.curves.l);
  tap.params.cycleType = 110;
  tap.params.tapKind = 13;
  tap.params.tapDirection = 9;
  ASSERT_EQ(tap.Run(), ERR_OK);
  const ClsCycle_t* c = Cyc(tap.Records(CLS_REC_CYCLE)[0]);
  EXPECT_EQ(c->code, 110);
  // The variant field depends on the cycle: the drilling job above put its drill kind there, the
  // tapping job its direction.
  EXPECT_EQ(c->variant, 9);
  EXPECT_EQ(c->tapKind, 13);
  EXPECT_EQ(c->tpi, 1.5);  // the drill's thread value
  EXPECT_EQ(c->depth, 20);
}

TEST(DPathDrill, Failures) {
  {
    Job job;  // nothing to drill
    EXPECT_EQ(job.Run(), ERR_BAD_ARG);
  }
  {
    Job job;
    AppendPolyline({{0, 0, 0}}, &job.curves.l);
    job.params.depth = 0;
    EXPECT_EQ(job.Run(), ERR_DRILL_DEPTH);
    // A NaN needs its own case because every ordered comparison with it is false, so a test such
    // as depth <= 0 does not catch it.
    job.params.depth = std::nan("");
    EXPECT_EQ(job.Run(), ERR_DRILL_DEPTH);
    EXPECT_EQ(job.doc.d->records, nullptr);
  }
  {
    Job job;
    AppendPolyline({{0, 0, 0}}, &job.curves.l);
    job.params.dwellType = 3;
    job.params.dwellRevolutions = 2;
    // A dwell given in revolutions is turned into time through the spindle speed, which is
    // impossible at speed 0.
    job.feeds.spindleSpeed = 0;
    EXPECT_EQ(job.Run(), ERR_BAD_ARG);
    job.feeds.spindleSpeed = 600;
    ASSERT_EQ(job.Run(), ERR_OK);
    // 600 turns a minute are 10 a second, so 2 revolutions take 0.2 seconds.
    EXPECT_NEAR(Cyc(job.Records(CLS_REC_CYCLE)[0])->dwell, 0.2, 1e-12);
  }
  {
    Job job;
    AppendPolyline({{0, 0, 0}}, &job.curves.l);
    job.clearance.mode = 7;
    EXPECT_EQ(job.Run(), ERR_CLEARANCE_MODE);
    EXPECT_EQ(job.doc.d->records, nullptr);
  }
}

// Reports a cancel from the n-th query onwards and keeps reporting it, as a real cancel would stay
// set. Counting starts at 1, so n = 1 cancels at the very first query.
struct CancelAt : CProgressMonitor {
  int n;
  int calls = 0;
  explicit CancelAt(int at) : n(at) {}
  int IsCancelled() override { return ++calls >= n ? 1 : 0; }
};

TEST(DPathDrill, CancelAtEveryPollClearsTheDocument) {
  // A fresh job for each value, since the count and the document must start clean. Three holes
  // have to cause at least five queries; with fewer, the last runs would finish with ERR_OK.
  for (int at = 1; at <= 5; ++at) {
    Job job;
    for (int i = 0; i < 3; ++i) AppendPolyline({{10.0 * i, 0, 0}}, &job.curves.l);
    CancelAt monitor(at);
    EXPECT_EQ(job.Run(&monitor), ERR_CANCELLED) << at;
    EXPECT_EQ(job.doc.d->records, nullptr) << at;
  }
}

TEST(DPathDrill, TopModesRaiseTheClearancePlane) {
  Job job;
  AppendPolyline({{0, 0, 60}}, &job.curves.l);
  job.params.topMode = 1;  // start height plus the depth: 80 above the plane of 50
  ASSERT_EQ(job.Run(), ERR_OK);
  const auto gotos = job.Records(CLS_REC_GOTO);
  ASSERT_FALSE(gotos.empty());
  Job value;
  AppendPolyline({{0, 0, 0}}, &value.curves.l);
  value.params.topMode = 3;
  value.params.topValue = 7;
  ASSERT_EQ(value.Run(), ERR_OK);
}

TEST(DPathDrill, TopsFromAPlateWithABoss) {
  // A 100 x 60 x 20 plate with a 40 x 30 x 10 boss on it.
  meshtest::MeshPtr mesh = meshtest::NewMesh(64);
  meshtest::AddBox(mesh.get(), {0, 0, 0}, {100, 60, 20});
  meshtest::AddBox(mesh.get(), {30, 15, 20}, {70, 45, 30});
  ASSERT_EQ(MeshBuildTopology(mesh.get()), ERR_OK);
  meshtest::GeomPtr geom = meshtest::GeomOf(std::move(mesh));
  Geom_t* part = geom.get();
  Job job;
  AppendPolyline({{10, 10, -99}}, &job.curves.l);   // on the plate
  AppendPolyline({{50, 30, -99}}, &job.curves.l);   // on the boss
  AppendPolyline({{150, 30, -99}}, &job.curves.l);  // beside the part
  // Takes each hole's top from the part below the point, so the -99 of the curves should survive
  // only where there is no part.
  job.params.topMode = 2;
  ASSERT_EQ(job.Run(nullptr, part), ERR_OK);
  const auto gotos = job.Records(CLS_REC_GOTO);
  std::vector<double> tops;
  for (const CLSToolOp_t* g : gotos) {
    // Only the moves flagged as cycle points lie at a hole's top; the other gotos are transfers at
    // other heights.
    if (Go(g)->moveFlags == CLS_MOVEFLAG_CYCLE_POINT) tops.push_back(Go(g)->point.z);
  }
  ASSERT_EQ(tops.size(), 3u);
  EXPECT_NEAR(tops[0], 20, 1e-6);
  EXPECT_NEAR(tops[1], 30, 1e-6);
  EXPECT_EQ(tops[2], -99);
}

// A hole feature of the given profile placed at the origins (identity axes).
std::unique_ptr<CMachHoleFeature> HoleFeature(std::initializer_list<std::pair<double, double>> profile,
                                              std::initializer_list<Vec3_t> origins) {
  auto hole = std::make_unique<CMachHoleFeature>();
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const auto& [r, z] : profile) {
    TraceVertex_t v{};
    // A profile point is a radius and a height, stored in x and z with y left at 0.
    v.x = r;
    v.z = z;
    TraceAddVertex(t, &v);
  }
  hole->profile = t;
  for (const Vec3_t& o : origins) hole->AddPlacement(nullptr, &o);
  return hole;
}

TEST(DPathDrill, FeatureHolesWithPlacementsFramesAndDepths) {
  auto deep = HoleFeature({{4, 0}, {4, -12}}, {{10, 0, 5}, {30, 0, 5}});
  auto shallow = HoleFeature({{4, 0}, {4, -6}}, {{50, 0, 5}});
  for (bool sameDepth : {true, false}) {
    Job job;
    job.params.featureHeightOffset = 1;
    CMopMachFeatures features;
    // The features are added as plain pointers and the same ones serve again on the next pass, so
    // the unique_ptrs above keep ownership and must outlive the job.
    features.AddFeature(deep.get(), 0);
    if (!sameDepth) features.AddFeature(shallow.get(), 0);
    ASSERT_EQ(DPathDrill(nullptr, nullptr, nullptr, job.set, &job.drill.tool, &job.feeds, nullptr, &features,
                         &job.params, &job.cycle, &job.clearance, job.doc.d),
              ERR_OK);
    const auto cycles = job.Records(CLS_REC_CYCLE);
    ASSERT_EQ(cycles.size(), sameDepth ? 2u : 3u);
    if (sameDepth) {
      EXPECT_EQ(Cyc(cycles[0])->depth, 20);  // all alike: the depth field
    } else {
      // With mixed depths each hole takes its own from its profile, 0 down to -12 and 0 down to
      // -6, and the depth field of 20 is not used.
      EXPECT_EQ(Cyc(cycles[0])->depth, 12);
      EXPECT_EQ(Cyc(cycles[2])->depth, 6);
    }
    std::vector<Vec3_t> points;
    for (const CLSToolOp_t* g : job.Records(CLS_REC_GOTO)) {
      if (Go(g)->moveFlags == CLS_MOVEFLAG_CYCLE_POINT) points.push_back(Go(g)->point);
    }
    ASSERT_EQ(points.size(), cycles.size());
    EXPECT_EQ(points[1].x, 30);
    EXPECT_EQ(points[1].z, 6);  // the placement's z plus the height offset
  }
  // The operation frame moves the holes into it.
  Job framed;
  CMopMachFeatures features;
  features.AddFeature(deep.get(), 0);
  CvFrame_t frame{};
  frame.origin = Vec3_t{10, 0, 0};
  // Sets the diagonal to 1 for identity axes; a frame left at its zero initial value would have no
  // axes at all.
  frame.axes.m[0] = frame.axes.m[4] = frame.axes.m[8] = 1;
  features.SetPlacement(frame);
  ASSERT_EQ(DPathDrill(nullptr, nullptr, nullptr, framed.set, &framed.drill.tool, &framed.feeds, nullptr, &features,
                       &framed.params, &framed.cycle, &framed.clearance, framed.doc.d),
            ERR_OK);
  const auto gotos = framed.Records(CLS_REC_GOTO);
  std::vector<double> xs;
  for (const CLSToolOp_t* g : gotos) {
    if (Go(g)->moveFlags == CLS_MOVEFLAG_CYCLE_POINT) xs.push_back(Go(g)->point.x);
  }
  ASSERT_EQ(xs.size(), 2u);
  // The frame's origin at x 10 is subtracted: 10 becomes 0 and 30 becomes 20.
  EXPECT_EQ(xs[0], 0);
  EXPECT_EQ(xs[1], 20);
  // A countersunk profile: the countersink depth takes the hole's top radius.
  auto sunk = HoleFeature({{5, 0}, {3, -2}, {3, -12}}, {{0, 0, 0}});
  Job csink;
  csink.drill.record.tipAngle = 90;
  csink.params.drillKind = 3;
  // Must not decide the depth: this diameter would give 15 / tan 45 = 15, while the profile's top
  // radius of 5 gives 5.
  csink.params.countersinkDiameter = 30;
  CMopMachFeatures one;
  one.AddFeature(sunk.get(), 0);
  ASSERT_EQ(DPathDrill(nullptr, nullptr, nullptr, csink.set, &csink.drill.tool, &csink.feeds, nullptr, &one,
                       &csink.params, &csink.cycle, &csink.clearance, csink.doc.d),
            ERR_OK);
  EXPECT_NEAR(Cyc(csink.Records(CLS_REC_CYCLE)[0])->depth, 5, 1e-9);
}

TEST(Path3Axis, ClearancePlaneByMode) {
  MopClearance_t c{};
  double z = 0;
  // Without part, stock or set there is no top to measure from, so the fixed default is used.
  ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, nullptr, &c, &z), ERR_OK);
  EXPECT_EQ(z, kPath3AxisDefaultClearance);
  GeomSet_t* set = nullptr;
  ASSERT_EQ(GeomSetCreate(1, 0, &set), ERR_OK);
  Trace_t* t = PolylineTrace({{0, 0, 4}, {5, 5, 12}});
  ASSERT_EQ(GeomSetAddTrace(t, set), ERR_OK);
  EXPECT_EQ(GeomSetCount(set), 1);
  c.partOffset = 3;
  c.stockOffset = 1;
  ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, set, &c, &z), ERR_OK);
  // The set's highest point is 12. Modes 0 and 1 add the part offset, 12 + 3 = 15; mode 2 adds the
  // stock offset, 12 + 1 = 13.
  EXPECT_EQ(z, 15);
  c.mode = 1;
  ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, set, &c, &z), ERR_OK);
  EXPECT_EQ(z, 15);
  c.mode = 2;
  ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, set, &c, &z), ERR_OK);
  EXPECT_EQ(z, 13);
  c.mode = 3;
  c.absoluteZ = -4;
  ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, set, &c, &z), ERR_OK);
  // An absolute height is taken as it is, even below the geometry's top at 12.
  EXPECT_EQ(z, -4);
  c.mode = 7;
  EXPECT_EQ(Path3AxisComputeClearanceZ(nullptr, nullptr, nullptr, nullptr, set, &c, &z), ERR_CLEARANCE_MODE);
  double plane = 20;
  c.mode = 0;
  // Mode 0 adds the part offset before comparing: 10 + 3 = 13 stays below 20, while 18 + 3 = 21
  // raises it.
  Path3AxisRaiseClearance(&c, 10, &plane);
  EXPECT_EQ(plane, 20);  // never lowered
  Path3AxisRaiseClearance(&c, 18, &plane);
  EXPECT_EQ(plane, 21);
  c.mode = 3;
  // The absolute mode adds no offset, so the plane becomes exactly 30.
  Path3AxisRaiseClearance(&c, 30, &plane);
  EXPECT_EQ(plane, 30);
  GeomSetFree(&set);
}

// A stock described by its box alone (no geometry, not the offset kind)
// gives the stock modes its box's top: links over a stock taller than the
// part run above the stock, not a clearance above the part inside it. Over
// a stock lower than the part the plane stays above the part.
TEST(Path3Axis, ClearancePlaneOverAStockDescribedByItsBox) {
  GeomSet_t* set = nullptr;
  ASSERT_EQ(GeomSetCreate(1, 0, &set), ERR_OK);
  ASSERT_EQ(GeomSetAddTrace(PolylineTrace({{0, 0, 4}, {5, 5, 12}}), set), ERR_OK);
  // Modes 0 and 2 start from the higher of stock and part, then add 3 or 1: stock at 20 gives 23
  // and 21, stock at 8 gives way to the part at 12, so 15 and 13. Mode 1 ignores the stock and
  // stays at 15.
  struct Row {
    int32_t mode;
    double stockTop;  // NAN: a stock without a box
    double plane;
  };
  const Row rows[] = {
      {0, 20, 23}, {1, 20, 15}, {2, 20, 21},  // taller than the part
      {0, 8, 15},  {2, 8, 13},                // lower than the part
      {0, NAN, 15}, {2, NAN, 13},             // no box: the part's top
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", stock top " << r.stockTop);
    Stock_t stock{};
    // A stock that is only zeroed would have a box with its top at 0; the empty box is what stands
    // for no box.
    BoxInitEmpty(&stock.box);
    if (!std::isnan(r.stockTop)) stock.box = Box_t{{-5, -5, -5}, {10, 10, r.stockTop}};
    MopClearance_t c{};
    c.mode = r.mode;
    c.partOffset = 3;
    c.stockOffset = 1;
    double z = 0;
    ASSERT_EQ(Path3AxisComputeClearanceZ(nullptr, &stock, nullptr, nullptr, set, &c, &z), ERR_OK);
    EXPECT_EQ(z, r.plane);
  }
  GeomSetFree(&set);
}

TEST(Path3Axis, StepoverByStepType) {
  MTool_t ball{};
  ball.kind = TOOL_BALL;
  ball.radius = 5;
  ball.fluteLength = 20;
  const Box_t box{{0, -10, 0}, {50, 30, 5}};
  MopGlobalParams_t g{};
  double s = 0;
  g.stepType = 0;
  g.stepCount = 1;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  // The width to cover is the box's 40 in y plus the tool's diameter of 10. One pass gives 50 / 2
  // = 25; six passes leave five gaps, 50 / 5 = 10.
  EXPECT_DOUBLE_EQ(s, (40 + 10) / 2.0);
  g.stepCount = 6;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  EXPECT_DOUBLE_EQ(s, 50 / 5.0);
  EXPECT_EQ(Path3AxisComputeStepover(&g, &ball, nullptr, 0, &s), ERR_STEPOVER);  // no box
  g.stepCount = 0;
  EXPECT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_STEPOVER);
  g.stepType = 1;
  g.stepDist = 0;
  EXPECT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_STEPOVER);
  // Positive but too small to be a usable step, so it is refused like 0.
  g.stepDist = 5e-7;
  EXPECT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_STEPOVER);
  g.stepDist = 2.5;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  EXPECT_EQ(s, 2.5);
  g.stepType = 2;
  g.stepPercentDia = 40;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  EXPECT_DOUBLE_EQ(s, 4.0);
  g.stepType = 3;
  g.scallopHeight = 0.5;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  // The chord of the ball at the scallop height: the centre is 5 - 0.5 = 4.5 above the cusps, so
  // the step is 2 * sqrt(25 - 20.25), about 4.36.
  EXPECT_NEAR(s, 2 * std::sqrt(25 - 4.5 * 4.5), 1e-9);
  g.scallopHeight = 6;
  ASSERT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_OK);
  // A scallop of 6 exceeds the radius of 5, where the chord formula no longer holds; the step
  // stops just under the diameter of 10.
  EXPECT_NEAR(s, 9.99, 1e-9);
  g.stepType = 9;
  EXPECT_EQ(Path3AxisComputeStepover(&g, &ball, &box, 0, &s), ERR_STEPOVER);
}

}  // namespace
