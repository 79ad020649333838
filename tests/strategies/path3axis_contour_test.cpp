// The contour finishing drivers: Contour Finish inside machining regions
// (square with a round hole) and clear of a clamp marked as check surface,
// its hand-over to the parallel-pass engine; Contour Finish Flat and
// Contour Hill on a part with a 20-degree roof, a 60-degree roof and a
// block with vertical walls, every cut point judged at the brute-force
// drop's contact: flat where Flat cuts, steep where Hill cuts and cut
// across its own slope; the clamped slope limits, the hill area choices,
// the pattern kinds; bad input, cancels, the caller's set-up and the part
// as they must be left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "strategies/Path3Axis.h"
#include "strategies/Path3AxisContour.h"
#include "strategies/TAHScanLevels.h"
#include "strategies/internal/ContourAreas.h"
#include "strategies/internal/Path3AxisFrame.h"
#include "surface/Geom.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/parallel_scene.h"
#include "tests/support/position_parts.h"
#include "tests/support/sbuff_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/trace_region_fixture.h"
#include "trace/trace.h"

namespace {

using namespace parallelscene;

// Radians per degree: angles are multiplied by it before tan and divided by it after acos.
constexpr double kDeg = 3.141592653589793 / 180.0;
// The ball's radius. ContactNormal adds it to the tip to find the centre, so it must match the
// tool given to each scene.
constexpr double kBall = 3.0;

// The cut points of the document in order, passes split where a non-cut
// record stands between them.
std::vector<std::vector<Vec3_t>> ContourCutPasses(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> passes;
  int32_t marker = 0;
  bool open = false;
  for (const CLSToolOp_t* r : ParallelRecords(doc)) {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      // Any marker ends the pass, even one that repeats the cut marker, so two cut stretches with
      // a marker between them count as two passes.
      open = false;
    }
    // Records that are no linear moves, such as commands, are passed over without closing the
    // pass. Linear moves that are not GOTOs, or stand under another marker, do close it.
    if (ClsIsLinearType(r->type) == 0) continue;
    if (marker != CLS_MK_CUT || r->type != CLS_REC_GOTO) {
      open = false;
      continue;
    }
    if (!open) passes.emplace_back();
    passes.back().push_back(*ClsMovePoint(r));
    open = true;
  }
  return passes;
}

size_t ContourCutCount(const ClsDocument_t* doc) {
  size_t n = 0;
  for (const auto& p : ContourCutPasses(doc)) n += p.size();
  return n;
}

// Every linear move at or above the brute-force tip less the inside
// tolerance (no gouge).
void ExpectNoGouge(const ParallelScene& sc, const std::string& name) {
  // All moves are judged and not just cuts, since an approach can gouge as well. The brute-force
  // drop is slow, so moves are sampled, but at least one in four whatever the stride setting says.
  // The test is one-sided: a move that is too high passes.
  const std::vector<ParallelScene::Move> moves = sc.Moves();
  const size_t stride = static_cast<size_t>(std::min(testsupport::JudgeStride(), 4));
  for (size_t i = 0; i < moves.size(); i += stride) {
    const Vec3_t& p = moves[i].p;
    EXPECT_GE(p.z, sc.Tip(p.x, p.y) - kParTol - 1e-6) << name << " at " << p.x << "," << p.y << "," << p.z;
  }
}

struct SbuffHolder {
  sbufftest::SbuffPtr buffer = sbufftest::NewSbuff();
};

// ---- Contour Finish: regions and check surfaces ----------------------------

ErrorKind RunFinish(ParallelScene* sc, const TraceListNode_t* regions, const Ring_t* checks,
                    CProgressMonitor* monitor = nullptr) {
  // Clearing and starting the document anew lets the same scene be run more than once, each time
  // from the lone START command the driver expects.
  ClsClear(sc->cl.get());
  EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", sc->cl.get()), ERR_OK);
  const ErrorKind rc = Path3AxisContourFinish(monitor, nullptr, nullptr, sc->setup.get(), &sc->globals, &sc->engage,
                                              &sc->clearance, regions, checks, nullptr, nullptr, sc->cl.get());
  // Checked here for all callers: a failed run leaves no record behind, not even the START command
  // added above.
  if (rc != ERR_OK) {
    EXPECT_EQ(ParallelRecords(sc->cl.get()).size(), 0u);
  }
  return rc;
}

TEST(Path3AxisContourFinish, RegionWithAHoleKeepsEveryCutInsideInZigzagAndOneWayAndUnderLevels) {
  SquareHoleRegion shape;
  struct Case {
    int32_t passMode;
    int32_t levels;
  } cases[] = {{2, 0}, {0, 0}, {2, 1}};
  // A zigzag, a one-way and a levelled run, each on a fresh scene. With levels the cut heights
  // must also lie within the limits that SetThreeLevelsWithLimits gives, -2 to 4.
  for (const Case& c : cases) {
    ParallelScene sc(PlateBossPocket(), BallOf(kBall));
    sc.globals.passMode = c.passMode;
    if (c.levels != 0) SetThreeLevelsWithLimits(&sc.globals);
    const std::string name = "passMode " + std::to_string(c.passMode) + " levels " + std::to_string(c.levels);
    ASSERT_EQ(RunFinish(&sc, shape.region->traces.l, nullptr), ERR_OK) << name;
    size_t cuts = 0;
    for (const auto& pass : ContourCutPasses(sc.cl.get()))
      for (const Vec3_t& p : pass) {
        // The passes are clipped to the region at the refinement length.
        EXPECT_TRUE(shape.InsideOrNear(p, kParTol + 1e-6)) << name << " " << p.x << "," << p.y;
        if (c.levels != 0) {
          EXPECT_GE(p.z, -2.0 - 1e-6) << name;
          EXPECT_LE(p.z, 4.0 + 1e-6) << name;
        }
        ++cuts;
      }
    // Keeps the checks in the loop from passing on an empty document.
    EXPECT_GT(cuts, 50u) << name;
    ExpectNoGouge(sc, name);
  }
}

TEST(Path3AxisContourFinish, WithoutRegionsItIsTheParallelPassEngine) {
  // Two equal scenes, one run through the contour driver and one straight through the engine. The
  // coordinates are compared exactly and not within a tolerance, so a driver that only came close
  // by another path would fail.
  ParallelScene a(PlateBossPocket(), BallOf(kBall)), b(PlateBossPocket(), BallOf(kBall));
  ASSERT_EQ(RunFinish(&a, nullptr, nullptr), ERR_OK);
  ASSERT_EQ(b.Run(), ERR_OK);
  const auto ma = a.Moves(), mb = b.Moves();
  ASSERT_EQ(ma.size(), mb.size());
  for (size_t i = 0; i < ma.size(); ++i) {
    EXPECT_EQ(ma[i].p.x, mb[i].p.x);
    EXPECT_EQ(ma[i].p.y, mb[i].p.y);
    EXPECT_EQ(ma[i].p.z, mb[i].p.z);
  }
}

// A plate with a clamp block standing on it, the clamp its own mesh of the
// part.
struct ClampScene {
  static constexpr double kX0 = -5, kY0 = -8, kX1 = 5, kY1 = 2, kTop = 8;
  // Borrowed: the mesh is released to the part, which sc holds, so the pointer is good only as
  // long as sc lives. The ring in checks belongs to this struct.
  Mesh_t* clamp = nullptr;
  Ring_t* checks = nullptr;
  std::unique_ptr<ParallelScene> sc;
  explicit ClampScene(bool coverAll = false) {
    meshtest::GeomPtr g = parts::Plate(-25, -25, 25, 25, 0);
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    if (coverAll) {
      // The box overhangs the 50 by 50 plate by 5 on each side, so as a check surface it leaves no
      // area to cut.
      meshtest::AddBox(m.get(), {-30, -30, -1}, {30, 30, 2});
    } else {
      meshtest::AddBox(m.get(), {kX0, kY0, 0}, {kX1, kY1, kTop});
    }
    // The topology is built while the mesh is still owned here, and the clamp joins the part
    // before the scene is made, so the scene is built on plate and clamp together.
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    clamp = m.release();
    EXPECT_EQ(GeomAddMesh(clamp, g.get()), ERR_OK);
    sc = std::make_unique<ParallelScene>(std::move(g), BallOf(kBall));
    sc->globals.stepDist = 1.5;
    EXPECT_EQ(RingCreate(sizeof(Mesh_t*), &checks), ERR_OK);
    // The ring's elements are mesh pointers, so it is given the address of the pointer, not the
    // mesh.
    EXPECT_EQ(RingAdd(checks, &clamp), ERR_OK);
  }
  ~ClampScene() { RingDestroy(&checks); }
  // The XY distance from the clamp's footprint.
  static double Away(const Vec3_t& p) {
    // On each axis the gap is how far the point lies outside the footprint, or 0 within it. For
    // (8, 6) the gaps are 8 - 5 = 3 and 6 - 2 = 4, so the distance is 5; a point over the clamp
    // gives 0.
    const double dx = std::max({kX0 - p.x, 0.0, p.x - kX1}), dy = std::max({kY0 - p.y, 0.0, p.y - kY1});
    return std::hypot(dx, dy);
  }
  // The mesh belongs to the caller and outlives the run, so no triangle may keep its check flag
  // after success or a cancel.
  bool AnyCheckMark() const {
    for (int i = 0; i < clamp->triangleCount; ++i)
      if ((clamp->triangles[i].flags & MESH_F_CHECK) != 0) return true;
    return false;
  }
};

TEST(Path3AxisContourFinish, AClampMarkedAsCheckSurfaceIsAHoleGrownByTheToolRadius) {
  ClampScene cs;
  ASSERT_EQ(RunFinish(cs.sc.get(), nullptr, cs.checks), ERR_OK);
  EXPECT_FALSE(cs.AnyCheckMark());
  Box_t box{};
  ASSERT_EQ(GeomGetBox(cs.sc->geom.get(), &box), ERR_OK);
  const double cell = Path3AxisContourAreaCell(cs.sc->setup.get(), &box, 0.0);
  double least = DBL_MAX;
  size_t cuts = 0;
  for (const auto& m : cs.sc->Moves()) {
    // Moves at or above the clamp's top may cross it. Those below must keep their distance whether
    // they cut or not, which is why the marker is looked at only for the count.
    if (m.p.z >= ClampScene::kTop) continue;
    least = std::min(least, ClampScene::Away(m.p));
    if (m.marker == CLS_MK_CUT) ++cuts;
  }
  // The tool centre should stay a radius away. The hole's outline comes from a grid of areas, so
  // one cell less is allowed.
  EXPECT_GE(least, kBall - cell - 1e-6) << "cell " << cell;
  EXPECT_GT(cuts, 100u);
  ExpectNoGouge(*cs.sc, "clamp");
}

TEST(Path3AxisContourFinish, ACancelLeavesNoCheckMarkOnTheClamp) {
  // Each of the first six polls must yield ERR_CANCELLED, so the run has to poll at least six
  // times on this part.
  for (int at = 0; at < 6; ++at) {
    ClampScene cs;
    CountingMonitor monitor;
    monitor.cancelAt = at;
    EXPECT_EQ(RunFinish(cs.sc.get(), nullptr, cs.checks, &monitor), ERR_CANCELLED) << at;
    EXPECT_FALSE(cs.AnyCheckMark()) << at;
  }
}

TEST(Path3AxisContourFinish, ClampAndRegionTogetherKeepBoth) {
  ClampScene cs;
  OwnedTraceList regions;
  // The region ends at x 0, in the middle of the clamp, which spans x -5 to 5. The two borders
  // cross, so obeying only one of them would show in the checks below.
  AppendPolyline({{-20, -20, 0}, {0, -20, 0}, {0, 20, 0}, {-20, 20, 0}, {-20, -20, 0}}, &regions.l);
  ASSERT_EQ(RunFinish(cs.sc.get(), regions.l, cs.checks), ERR_OK);
  Box_t box{};
  ASSERT_EQ(GeomGetBox(cs.sc->geom.get(), &box), ERR_OK);
  const double cell = Path3AxisContourAreaCell(cs.sc->setup.get(), &box, 0.0);
  size_t cuts = 0;
  for (const auto& pass : ContourCutPasses(cs.sc->cl.get()))
    for (const Vec3_t& p : pass) {
      EXPECT_LE(p.x, 0.0 + kParTol + 1e-6);
      EXPECT_GE(ClampScene::Away(p), kBall - cell - 1e-6);
      ++cuts;
    }
  EXPECT_GT(cuts, 50u);
}

TEST(Path3AxisContourFinish, CheckSurfacesThatLeaveNoRegionFallBackToTheWholePart) {
  ClampScene cs(true);
  // No area left is not an error here: the driver drops the check surfaces and cuts the whole
  // part, so success and a real number of cut points are expected.
  ASSERT_EQ(RunFinish(cs.sc.get(), nullptr, cs.checks), ERR_OK);
  EXPECT_FALSE(cs.AnyCheckMark());
  EXPECT_GT(ContourCutCount(cs.sc->cl.get()), 50u);
}

// ---- Flat and Hill on slopes --------------------------------------------

// A plate at z 0 over [-30, 30]^2 with a roof of 20 degrees whose ridge runs
// along Y, two roofs of 60 degrees, one with its ridge along X (its sides
// face along Y) and one with its ridge along Y (its sides face along X),
// and a block with vertical walls.
struct SlopeFeature {
  // The footprint, standing on z 0. The slope and ridge direction are read for the roofs only; the
  // block is not in kRoofs, so its last two values have no effect.
  double x0, y0, x1, y1;
  double degrees;
  bool ridgeAlongY;
};
// The slopes bracket the limit of 45 degrees used by SlopeRun: 20 is flat, 60 is steep. The two
// steep roofs face along different axes so that Hill's choice by direction can be told apart.
constexpr SlopeFeature kRoof20{-28, -28, -8, -6, 20, true};
constexpr SlopeFeature kRoof60X{-28, 4, -4, 28, 60, false};
constexpr SlopeFeature kRoof60Y{4, 4, 28, 28, 60, true};
constexpr SlopeFeature kBlock{8, -24, 22, -10, 90, false};
constexpr double kBlockTop = 5.0;
constexpr SlopeFeature kRoofs[] = {kRoof20, kRoof60X, kRoof60Y};

void AddRoof(Mesh_t* m, const SlopeFeature& f) {
  if (f.ridgeAlongY) {
    // The ridge height is half the width times the tangent: the 20-degree roof rises 10 * tan 20,
    // about 3.6, and the 60-degree ones 12 * tan 60, about 20.8.
    const double xm = (f.x0 + f.x1) / 2, h = (xm - f.x0) * std::tan(f.degrees * kDeg), dy = f.y1 - f.y0;
    // Each quad is a corner and two edge vectors, in an order that turns the normal up and
    // outward. The gable triangles wind so that their normals point out of the roof; swapping
    // edges or corners would flip a face.
    meshtest::AddQuad(m, {f.x0, f.y0, 0}, {xm - f.x0, 0, h}, {0, dy, 0});
    meshtest::AddQuad(m, {xm, f.y0, h}, {f.x1 - xm, 0, -h}, {0, dy, 0});
    meshtest::AddTri(m, {f.x0, f.y0, 0}, {f.x1, f.y0, 0}, {xm, f.y0, h});
    meshtest::AddTri(m, {f.x1, f.y1, 0}, {f.x0, f.y1, 0}, {xm, f.y1, h});
  } else {
    const double ym = (f.y0 + f.y1) / 2, h = (ym - f.y0) * std::tan(f.degrees * kDeg), dx = f.x1 - f.x0;
    meshtest::AddQuad(m, {f.x0, f.y0, 0}, {dx, 0, 0}, {0, ym - f.y0, h});
    meshtest::AddQuad(m, {f.x0, ym, h}, {dx, 0, 0}, {0, f.y1 - ym, -h});
    meshtest::AddTri(m, {f.x0, f.y1, 0}, {f.x0, f.y0, 0}, {f.x0, ym, h});
    meshtest::AddTri(m, {f.x1, f.y0, 0}, {f.x1, f.y1, 0}, {f.x1, ym, h});
  }
}

meshtest::GeomPtr SlopesPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(512);
  // The plate runs on under the features, and the roofs have no floor of their own. A drop rests
  // on the highest surface, so the covered part of the plate does not matter.
  meshtest::AddQuad(m.get(), {-30, -30, 0}, {60, 0, 0}, {0, 60, 0});
  for (const SlopeFeature& f : kRoofs) AddRoof(m.get(), f);
  meshtest::AddBox(m.get(), {kBlock.x0, kBlock.y0, 0}, {kBlock.x1, kBlock.y1, kBlockTop});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The XY distance to the nearest line where the part's slope changes:
// the features' outlines and the roofs' ridges.
double SlopeChangeDistance(double x, double y) {
  double d = DBL_MAX;
  auto seg = [&](double ax, double ay, double bx, double by) {
    // Projects the point onto the segment and holds the foot between its ends with t from 0 to 1.
    // The segment must have length, otherwise l2 is 0 and the division fails.
    const double ux = bx - ax, uy = by - ay, l2 = ux * ux + uy * uy;
    const double t = std::clamp(((x - ax) * ux + (y - ay) * uy) / l2, 0.0, 1.0);
    d = std::min(d, std::hypot(x - ax - t * ux, y - ay - t * uy));
  };
  // At (-13, -17) on the 20-degree roof the ridge at x -18 and the outline at x -8 are both 5
  // away, so the answer there is 5.
  for (const SlopeFeature& f : {kRoof20, kRoof60X, kRoof60Y, kBlock}) {
    seg(f.x0, f.y0, f.x1, f.y0);
    seg(f.x1, f.y0, f.x1, f.y1);
    seg(f.x1, f.y1, f.x0, f.y1);
    seg(f.x0, f.y1, f.x0, f.y0);
  }
  for (const SlopeFeature& f : kRoofs) {
    if (f.ridgeAlongY) {
      seg((f.x0 + f.x1) / 2, f.y0, (f.x0 + f.x1) / 2, f.y1);
    } else {
      seg(f.x0, (f.y0 + f.y1) / 2, f.x1, (f.y0 + f.y1) / 2);
    }
  }
  // The plate's own edges.
  seg(-30, -30, 30, -30);
  seg(30, -30, 30, 30);
  seg(30, 30, -30, 30);
  seg(-30, 30, -30, -30);
  return d;
}

// The part's normal under the ball at a tool point, from the brute-force
// drop's contact (the ball's centre less the contact).
bool ContactNormal(const ParallelScene& sc, const Vec3_t& p, Vec3_t* n) {
  const ref::Drop d = ref::BruteDrop(sc.profile, sc.geom.get(), p.x, p.y);
  if (!d.found) return false;
  // The line from the contact to the ball's centre is the surface normal. The centre is the
  // dropped tip plus the radius, so the height of p plays no part: on the plate the contact is
  // straight below, c is (0, 0, 3) and the normal points up.
  const Vec3_t c{p.x - d.contact.x, p.y - d.contact.y, d.tip + kBall - d.contact.z};
  const double l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  // Written as a negation so that a NaN length is refused as well. Callers leave out points
  // without a normal and do not count them as failures.
  if (!(l > 1e-9)) return false;
  *n = Vec3_t{c.x / l, c.y / l, c.z / l};
  return true;
}

struct SlopeRun {
  ParallelScene sc{SlopesPart(), BallOf(kBall)};
  SbuffHolder scan;
  double cell = 0.0;
  SlopeRun() {
    sc.globals.stepDist = 1.0;
    sc.globals.cutAngle = 0.0;
    // 45 lies between the roofs' 20 and 60 degrees, so each face falls clearly on one side for
    // both drivers.
    sc.globals.flatSlopeLimit = 45.0;
    sc.globals.hillSlopeLimit = 45.0;
    sc.globals.hillAreaChoice = 2;
    Box_t box{};
    EXPECT_EQ(GeomGetBox(sc.geom.get(), &box), ERR_OK);
    // The 0.5 is the same value Run hands to the drivers. Change them together, or the margins in
    // the checks no longer fit the areas of the run.
    cell = Path3AxisContourAreaCell(sc.setup.get(), &box, 0.5);
  }
  ErrorKind Flat(const MTool_t* tool = nullptr, const TraceListNode_t* regions = nullptr,
                 CProgressMonitor* monitor = nullptr) {
    return Run(true, tool, regions, monitor);
  }
  ErrorKind Hill(const MTool_t* tool = nullptr, const TraceListNode_t* regions = nullptr,
                 CProgressMonitor* monitor = nullptr) {
    return Run(false, tool, regions, monitor);
  }
  ErrorKind Run(bool flat, const MTool_t* tool, const TraceListNode_t* regions, CProgressMonitor* monitor) {
    ClsClear(sc.cl.get());
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", sc.cl.get()), ERR_OK);
    const int meshes = GeomMeshCount(sc.geom.get());
    const int32_t stamp = sc.geom->changeStamp;
    // The driver may put another set-up in place of this one, so ownership is given up before the
    // call and whatever comes back is taken over after it. Leaving it with the unique_ptr would
    // risk freeing the old one twice.
    ProjSetup_t* s = sc.setup.release();
    ProjSetup_t* before = s;
    const ErrorKind rc = flat ? Path3AxisContourFinishFlat(monitor, nullptr, 0.5, scan.buffer.get(), tool, &sc.globals,
                                                           &sc.engage, &sc.clearance, regions, &s, sc.cl.get())
                              : Path3AxisContourHill(monitor, nullptr, 0.5, scan.buffer.get(), tool, &sc.globals,
                                                     &sc.engage, &sc.clearance, regions, &s, sc.cl.get());
    sc.setup.reset(s);
    EXPECT_NE(s, nullptr);
    // Without a tool the set-up stays the caller's own.
    if (tool == nullptr) {
      EXPECT_EQ(s, before);
    }
    // Hill adds a floor to the part while it runs. It must be gone afterwards, so the mesh count
    // here and the box below have to be as they were.
    EXPECT_EQ(GeomMeshCount(sc.geom.get()), meshes);
    // The floor under the part renews its stamp once it was added.
    if (!flat && rc == ERR_OK) {
      EXPECT_NE(sc.geom->changeStamp, stamp);
    }
    for (int d = 0; d < 3; ++d) {
      EXPECT_EQ(sc.geom->box.min[d], sc.box0.min[d]);
      EXPECT_EQ(sc.geom->box.max[d], sc.box0.max[d]);
    }
    if (rc != ERR_OK) {
      EXPECT_EQ(ParallelRecords(sc.cl.get()).size(), 0u);
    }
    return rc;
  }
  // Points along the cut moves (a straight stretch is written as its two
  // ends), judged away from slope changes (one area cell and the ball's
  // radius), with the contact normals of the brute-force drop there.
  struct Judged {
    Vec3_t p;
    Vec3_t n;
  };
  std::vector<Judged> JudgedCuts() const {
    std::vector<Judged> out;
    // The spacing of the judged points: 0.5 at stride 1 and at most 2, however large the stride
    // setting.
    const double step = 0.5 * std::min(testsupport::JudgeStride(), 4);
    for (const auto& pass : ContourCutPasses(sc.cl.get()))
      for (size_t k = 0; k < pass.size(); ++k) {
        const Vec3_t& b = pass[k];
        const Vec3_t& a = k > 0 ? pass[k - 1] : b;
        const double l = std::hypot(b.x - a.x, b.y - a.y);
        const int n = std::max(1, static_cast<int>(l / step));
        // The start of a stretch was already judged as the end of the one before, so it is taken
        // only at the head of a pass. A stretch of 3.2 at spacing 0.5 is cut into 6 parts.
        for (int i = k > 0 ? 1 : 0; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const Vec3_t p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
          // Within this margin the ball can touch two faces at once, or the area border can be a
          // cell off, so the contact says nothing about a wrong cut.
          if (SlopeChangeDistance(p.x, p.y) <= cell + kBall + 0.05) continue;
          Vec3_t normal{};
          if (ContactNormal(sc, p, &normal)) out.push_back({p, normal});
        }
      }
    return out;
  }
};

// The normal has unit length, so its z is the cosine of the slope. Rounding can push it just past
// 1, where acos gives NaN; hence the clamp.
double SlopeDegrees(const Vec3_t& n) { return std::acos(std::clamp(n.z, -1.0, 1.0)) / kDeg; }

TEST(Path3AxisContourFinishFlat, CutsOnlyWhereTheSlopeIsBelowTheLimit) {
  SlopeRun run;
  ASSERT_EQ(run.Flat(), ERR_OK);
  const auto cuts = run.JudgedCuts();
  int onRoof20 = 0;
  for (const auto& c : cuts) {
    EXPECT_LE(SlopeDegrees(c.n), 45.0 + 0.5) << c.p.x << "," << c.p.y << "," << c.p.z;
    // Only the 20-degree roof stands in this corner of the plate, so a point higher than 0.5 there
    // lies on it.
    if (c.p.z > 0.5 && c.p.x < kRoof20.x1 && c.p.y < kRoof20.y1) ++onRoof20;
  }
  EXPECT_GT(cuts.size(), 200u);
  // The 20-degree roof is flat for a limit of 45 degrees.
  EXPECT_GT(onRoof20, 10);
  ExpectNoGouge(run.sc, "flat");
}

TEST(Path3AxisContourHill, CutsOnlySteepAreasEachAcrossItsOwnSlope) {
  // The expected faces for each choice: 0 gives the slopes that face across the cut angle, 1 those
  // along it, 2 both, and 7 behaves like 2.
  struct Case {
    int32_t choice;
    bool along, across;
  } cases[] = {{2, true, true}, {0, false, true}, {1, true, false}, {7, true, true}};
  for (const Case& c : cases) {
    SlopeRun run;
    run.sc.globals.hillAreaChoice = c.choice;
    ASSERT_EQ(run.Hill(), ERR_OK) << c.choice;
    int along = 0, across = 0;
    for (const auto& j : run.JudgedCuts()) {
      EXPECT_GE(SlopeDegrees(j.n), 45.0 - 0.5) << c.choice << " " << j.p.x << "," << j.p.y << "," << j.p.z;
      const double h = std::hypot(j.n.x, j.n.y);
      if (h < 1e-6) continue;
      // The cut angle is 0: the slope faces along it when its horizontal
      // normal lies within 45 degrees of X.
      if (std::fabs(j.n.x) / h > 0.75) ++along;
      if (std::fabs(j.n.x) / h < 0.65) ++across;
    }
    EXPECT_EQ(along > 0, c.along) << c.choice << " along " << along;
    EXPECT_EQ(across > 0, c.across) << c.choice << " across " << across;
    // Each pass runs up and down its slope: a straight stretch of a pass on
    // a slope facing along X runs along X, one facing along Y along Y.
    for (const auto& pass : ContourCutPasses(run.sc.cl.get()))
      for (size_t k = 1; k < pass.size(); ++k) {
        const Vec3_t &a = pass[k - 1], &b = pass[k];
        const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
        if (l < 0.2) continue;
        const Vec3_t mid{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
        // The middle of the stretch stands for the whole, so it must itself lie clear of slope
        // changes, by the same margin as in JudgedCuts.
        if (SlopeChangeDistance(mid.x, mid.y) <= run.cell + kBall + 0.05) continue;
        Vec3_t n{};
        if (!ContactNormal(run.sc, Vec3_t{mid.x, mid.y, (a.z + b.z) / 2}, &n)) continue;
        const double h = std::hypot(n.x, n.y);
        // A horizontal part below 0.5 means a slope of less than 30 degrees, too level to give a
        // firm uphill direction.
        if (h < 0.5) continue;
        // The cosine between the move and the slope's horizontal direction. Above 0.9 they differ
        // by less than about 26 degrees; the absolute value accepts moves up and down the slope
        // alike.
        EXPECT_GT(std::fabs(dx * n.x + dy * n.y) / (l * h), 0.9)
            << c.choice << " stretch " << a.x << "," << a.y << " to " << b.x << "," << b.y;
      }
    ExpectNoGouge(run.sc, "hill " + std::to_string(c.choice));
  }
}

TEST(Path3AxisContourDrivers, SlopeLimitsAreHeldToOneToEightyNineDegrees) {
  struct Case {
    bool flat;
    double given, held;
  } cases[] = {{true, 0.0, 1.0}, {true, 95.0, 89.0}, {false, 0.0, 1.0}, {false, 95.0, 89.0}};
  for (const Case& c : cases) {
    // The held limit cannot be read from outside, so a run with the limit out of range is compared
    // with one given the end value: 0 must act as 1, and 95 as 89.
    SlopeRun a, b;
    (c.flat ? a.sc.globals.flatSlopeLimit : a.sc.globals.hillSlopeLimit) = c.given;
    (c.flat ? b.sc.globals.flatSlopeLimit : b.sc.globals.hillSlopeLimit) = c.held;
    // At 89 degrees Hill finds no steep area and ends with the output
    // stage's answer for a document without motion, both ways.
    const ErrorKind ra = c.flat ? a.Flat() : a.Hill();
    const ErrorKind rb = c.flat ? b.Flat() : b.Hill();
    EXPECT_EQ(ra, rb) << c.flat << " " << c.given;
    const auto ma = a.sc.Moves(), mb = b.sc.Moves();
    // The counts must agree before the loop indexes both lists by the same i. After that heights
    // alone are compared.
    ASSERT_EQ(ma.size(), mb.size()) << c.flat << " " << c.given;
    for (size_t i = 0; i < ma.size(); ++i) EXPECT_EQ(ma[i].p.z, mb[i].p.z);
  }
}

TEST(Path3AxisContourFinishFlat, PatternKindsLinesPocketAndNone) {
  SlopeRun lines, pocket, none;
  // For Flat, machineControl chooses the pattern: 0 lines, 1 pocket passes, 2 none.
  pocket.sc.globals.machineControl = 1;
  none.sc.globals.machineControl = 2;
  ASSERT_EQ(lines.Flat(), ERR_OK);
  ASSERT_EQ(pocket.Flat(), ERR_OK);
  // No passes: the output stage's answer for a document without motion.
  ClsDocPtr empty = NewDoc();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", empty.get()), ERR_OK);
  // The expected code is taken from the output stage itself, run on a document with only START, so
  // the test does not tie itself to a particular code. This must come before the run, as it uses
  // the same scene's set-up.
  const ErrorKind emptyAnswer =
      Path3AxisFinishDocument(nullptr, none.sc.setup.get(), &none.sc.engage, &none.sc.clearance, 25.0, empty.get());
  EXPECT_EQ(none.Flat(), emptyAnswer);
  EXPECT_EQ(ContourCutCount(none.sc.cl.get()), 0u);
  EXPECT_GT(ContourCutCount(lines.sc.cl.get()), 200u);
  EXPECT_GT(ContourCutCount(pocket.sc.cl.get()), 200u);
  for (const auto& j : pocket.JudgedCuts()) EXPECT_LE(SlopeDegrees(j.n), 45.0 + 0.5);
  ExpectNoGouge(pocket.sc, "pocket");
}

TEST(Path3AxisContourDrivers, FlatAndHillInARegionStayInIt) {
  OwnedTraceList regions;
  AppendPolyline({{-30, -30, 0}, {0, -30, 0}, {0, 30, 0}, {-30, 30, 0}, {-30, -30, 0}}, &regions.l);
  for (bool flat : {true, false}) {
    SlopeRun run;
    ASSERT_EQ(flat ? run.Flat(nullptr, regions.l) : run.Hill(nullptr, regions.l), ERR_OK) << flat;
    const size_t cuts = ContourCutCount(run.sc.cl.get());
    EXPECT_GT(cuts, 20u) << flat;
    for (const auto& pass : ContourCutPasses(run.sc.cl.get()))
      for (const Vec3_t& p : pass) EXPECT_LE(p.x, 0.0 + run.cell + 1e-6) << flat << " " << p.x << "," << p.y;
  }
}

TEST(Path3AxisContourDrivers, AToolRebuildsTheSetupThroughTheCallersPointer) {
  for (bool flat : {true, false}) {
    SlopeRun run;
    // The tool is passed by a plain pointer and stays owned here, although the rebuilt set-up must
    // carry a tool too.
    MToolPtr tool = BallOf(kBall);
    ProjSetup_t* before = run.sc.setup.get();
    ASSERT_EQ(flat ? run.Flat(tool.get()) : run.Hill(tool.get()), ERR_OK) << flat;
    // The old address is only compared and must not be followed, as the driver may have freed that
    // set-up.
    EXPECT_NE(run.sc.setup.get(), before) << flat;
    EXPECT_NE(run.sc.setup->tool, nullptr);
    EXPECT_GT(ContourCutCount(run.sc.cl.get()), 20u) << flat;
  }
}

// ---- Bad input ------------------------------------------------------------

TEST(Path3AxisContourDrivers, BadInputGivesItsCodeAndLeavesNothing) {
  enum Driver { kFinish, kFlat, kHill };
  struct Case {
    const char* name;
    Driver driver;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    // Each one spoils a scene that is otherwise good, which ties the code to that one change.
    void (*edit)(MopGlobalParams_t*);
    ErrorKind want;
  } cases[] = {
      {"finish tolerances 0", kFinish, [](MopGlobalParams_t* g) { g->intol = g->outol = 0; }, ERR_TOL_TOO_SMALL},
      {"finish tolerances NaN", kFinish,
       [](MopGlobalParams_t* g) { g->intol = g->outol = std::numeric_limits<double>::quiet_NaN(); },
       ERR_TOL_TOO_SMALL},
      {"flat tolerances 0", kFlat, [](MopGlobalParams_t* g) { g->intol = g->outol = 0; }, ERR_TOL_TOO_SMALL},
      {"hill tolerances 0", kHill, [](MopGlobalParams_t* g) { g->intol = g->outol = 0; }, ERR_TOL_TOO_SMALL},
      {"flat limit NaN", kFlat,
       [](MopGlobalParams_t* g) { g->flatSlopeLimit = std::numeric_limits<double>::quiet_NaN(); }, ERR_BAD_ARG},
      {"hill limit NaN", kHill,
       [](MopGlobalParams_t* g) { g->hillSlopeLimit = std::numeric_limits<double>::quiet_NaN(); }, ERR_BAD_ARG},
      {"hill bottom above top", kHill,
       [](MopGlobalParams_t* g) {
         // Both switches go on with the heights, so that top 1 and bottom 2 are limits in force
         // and contradict each other.
         g->useTop = g->useBottom = 1;
         g->top = 1;
         g->bottom = 2;
       },
       ERR_BOTTOM_ABOVE_TOP},
      {"finish spacing 0", kFinish, [](MopGlobalParams_t* g) { g->stepDist = 0; }, ERR_STEPOVER},
      {"flat spacing NaN", kFlat,
       [](MopGlobalParams_t* g) { g->stepDist = std::numeric_limits<double>::quiet_NaN(); }, ERR_STEPOVER},
      {"hill spacing 0", kHill, [](MopGlobalParams_t* g) { g->stepDist = 0; }, ERR_STEPOVER},
  };
  for (const Case& c : cases) {
    SlopeRun run;
    c.edit(&run.sc.globals);
    ErrorKind rc = ERR_OK;
    if (c.driver == kFinish) {
      rc = RunFinish(&run.sc, nullptr, nullptr);
    } else {
      rc = c.driver == kFlat ? run.Flat() : run.Hill();
    }
    EXPECT_EQ(rc, c.want) << c.name;
    EXPECT_EQ(ParallelRecords(run.sc.cl.get()).size(), 0u) << c.name;
  }
}

TEST(Path3AxisContourDrivers, MissingBlocksAndSetupsAreRefused) {
  SlopeRun run;
  ClsDocument_t* cl = run.sc.cl.get();
  const MopGlobalParams_t* g = &run.sc.globals;
  EXPECT_EQ(Path3AxisContourFinish(nullptr, nullptr, nullptr, nullptr, g, &run.sc.engage, &run.sc.clearance, nullptr,
                                   nullptr, nullptr, nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisContourFinish(nullptr, nullptr, nullptr, run.sc.setup.get(), nullptr, &run.sc.engage,
                                   &run.sc.clearance, nullptr, nullptr, nullptr, nullptr, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisContourFinish(nullptr, nullptr, nullptr, run.sc.setup.get(), g, nullptr, &run.sc.clearance,
                                   nullptr, nullptr, nullptr, nullptr, cl),
            ERR_BAD_ARG);
  // Here the address of the set-up pointer is null; in the next call the address is good but the
  // pointer behind it is null. Both must be refused.
  EXPECT_EQ(Path3AxisContourFinishFlat(nullptr, nullptr, 0.5, run.scan.buffer.get(), nullptr, g, &run.sc.engage,
                                       &run.sc.clearance, nullptr, nullptr, cl),
            ERR_BAD_ARG);
  ProjSetup_t* none = nullptr;
  EXPECT_EQ(Path3AxisContourHill(nullptr, nullptr, 0.5, run.scan.buffer.get(), nullptr, g, &run.sc.engage,
                                 &run.sc.clearance, nullptr, &none, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisContourHill(nullptr, nullptr, 0.5, run.scan.buffer.get(), nullptr, g, &run.sc.engage, nullptr,
                                 nullptr, &none, cl),
            ERR_BAD_ARG);
  // A set-up without its tool.
  MTool_t* tool = run.sc.setup->tool;
  // The tool is taken out by hand and put back after the two calls, so that the set-up is whole
  // again when it is freed. Keep EXPECT between these lines: an ASSERT that returned early would
  // leave the set-up without its tool.
  run.sc.setup->tool = nullptr;
  ProjSetup_t* s = run.sc.setup.get();
  EXPECT_EQ(Path3AxisContourFinishFlat(nullptr, nullptr, 0.5, run.scan.buffer.get(), nullptr, g, &run.sc.engage,
                                       &run.sc.clearance, nullptr, &s, cl),
            ERR_BAD_ARG);
  EXPECT_EQ(Path3AxisContourFinish(nullptr, nullptr, nullptr, s, g, &run.sc.engage, &run.sc.clearance, nullptr,
                                   nullptr, nullptr, nullptr, cl),
            ERR_BAD_ARG);
  run.sc.setup->tool = tool;
  // No scan buffer for the area search.
  EXPECT_EQ(Path3AxisContourFinishFlat(nullptr, nullptr, 0.5, nullptr, nullptr, g, &run.sc.engage, &run.sc.clearance,
                                       nullptr, &s, cl),
            ERR_EMPTY);
  EXPECT_EQ(ParallelRecords(cl).size(), 0u);
}

TEST(Path3AxisContourDrivers, RegionsThatAreOnlyAvoidRegionsLeaveNothingToCut) {
  OwnedTraceList regions;
  AppendPolyline({{-10, -10, 0}, {10, -10, 0}, {10, 10, 0}, {-10, 10, 0}, {-10, -10, 0}}, &regions.l);
  // One list serves all three drivers, so a driver that changed the flag in the caller's list
  // would spoil the next round as well; the flag is checked after each.
  regions.l->regionFlags = REGION_AVOID;
  for (int driver = 0; driver < 3; ++driver) {
    SlopeRun run;
    ErrorKind rc = ERR_OK;
    if (driver == 0) {
      rc = RunFinish(&run.sc, regions.l, nullptr);
    } else {
      rc = driver == 1 ? run.Flat(nullptr, regions.l) : run.Hill(nullptr, regions.l);
    }
    EXPECT_EQ(rc, ERR_NOTHING_TO_CUT) << driver;
    // The caller's list keeps its region.
    EXPECT_EQ(regions.l->regionFlags, REGION_AVOID);
  }
}

TEST(Path3AxisContourDrivers, ACancelAtEveryPollLeavesNothing) {
  SquareHoleRegion shape;
  for (int driver = 0; driver < 3; ++driver) {
    // The poll to cancel at moves on until a run gets through, which means it lies past the last
    // poll. Scene and monitor are made anew each time, so no round starts from a cancelled one.
    for (int at = 0;; ++at) {
      SlopeRun run;
      CountingMonitor monitor;
      monitor.cancelAt = at;
      ErrorKind rc = ERR_OK;
      if (driver == 0) {
        rc = RunFinish(&run.sc, shape.region->traces.l, nullptr, &monitor);
      } else {
        rc = driver == 1 ? run.Flat(nullptr, nullptr, &monitor) : run.Hill(nullptr, nullptr, &monitor);
      }
      if (rc == ERR_OK) break;
      EXPECT_EQ(rc, ERR_CANCELLED) << driver << " poll " << at;
      EXPECT_EQ(ParallelRecords(run.sc.cl.get()).size(), 0u);
      // A cancel at every poll, not every one of many thousand: the polls of
      // the area search go by rows.
      if (at > 400) break;
      // Together with the loop's own step this gives 0 to 8 one by one, then 11, 14, 18, 23 and so
      // on, by about a quarter each time: dense at the start, where the stages are set up, and
      // sparse later.
      at += at < 8 ? 0 : at / 4;
    }
  }
}

}  // namespace
