// Traces on the part for the 3D offsets: steps of a given 3D length over
// the part, offsets made of such steps, traces projected onto the part and
// resampled on a filled buffer, and the drawing of line points. Judged on
// inclined planes against the analytic tool-tip plane of a ball (its centre
// r from the plane: tip z = s x + r (sqrt(1 + s^2) - 1)).
#include "strategies/TA3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "position/ProjContext.h"
#include "tests/support/offset3d_scene.h"
#include "tests/support/position_parts.h"
#include "tests/support/recording_display_hooks.h"
#include "trace/displayHooks.h"

using namespace offset3dtest;
using sbufftest::MakeBox;

namespace {

constexpr double kR = 1.0;
constexpr double kTol = 0.005;

double TipZ(double slope, double x) { return slope * x + kR * (std::sqrt(1 + slope * slope) - 1); }

// A projection context over the part's set-up, its positions appended to an
// array it shares with the caller.
struct Projector {
  meshtest::GeomPtr part;
  sbufftest::SetupPtr setup;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  explicit Projector(meshtest::GeomPtr p) : part(std::move(p)) {
    setup = sbufftest::MakeSetup(part.get(), kR, kTol);
    EXPECT_EQ(ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 500, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~Projector() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

TEST(Ta3dSurfaceStep, WalksTheAskedLengthIn3DOverTheToolTipSurface) {
  struct Case {
    double slope;
    Vec3_t direction;
    double length;
  };
  for (const Case& c : {Case{0.0, {1, 0, 0}, 3.0}, Case{0.5, {1, 0, 0}, 3.0}, Case{1.0, {1, 0, 0}, 4.0},
                        Case{2.0, {-1, 0, 0}, 5.0}, Case{1.0, {0, 2, 0}, 3.0}, Case{1.0, {1, 1, 0}, 4.0}}) {
    SCOPED_TRACE(testing::Message() << "slope " << c.slope << " direction " << c.direction.x << "," << c.direction.y);
    Projector proj(parts::Slope(c.slope));
    const Vec3_t start{0.5, -1.0, 0.0};
    Vec3_t reached{};
    ASSERT_EQ(Ta3dSurfaceStep(&start, &c.direction, c.length, proj.context, proj.positions, &reached), 1);
    // A tool tip on the analytic tip plane...
    EXPECT_NEAR(reached.z, TipZ(c.slope, reached.x), 0.02);
    // ... reached along the direction, after the 3D length along that plane.
    const double len = std::hypot(c.direction.x, c.direction.y);
    const double ux = c.direction.x / len, uy = c.direction.y / len;
    const double run = std::hypot(reached.x - start.x, reached.y - start.y);
    EXPECT_NEAR((reached.x - start.x) * uy - (reached.y - start.y) * ux, 0.0, 1e-6);
    const double rise = std::fabs(TipZ(c.slope, reached.x) - TipZ(c.slope, start.x));
    EXPECT_NEAR(std::hypot(run, rise), c.length, 0.02);
    EXPECT_LT(run, c.length + 1e-9);
  }
}

TEST(Ta3dSurfaceStep, StopsAtTheLastContactAndRefusesNothingToWalk) {
  Projector proj(parts::Plate(-20, -20, 20, 20, 0.0));
  const Vec3_t start{18, 0, 0};
  const Vec3_t east{1, 0, 0};
  Vec3_t reached{};
  ASSERT_EQ(Ta3dSurfaceStep(&start, &east, 10.0, proj.context, proj.positions, &reached), 1);
  // The path off the plate is shorter than asked: the last tool tip that
  // still touches it, the ball rolling over its edge.
  EXPECT_GE(reached.x, 20.0 - 1e-9);
  EXPECT_LE(reached.x, 21.0 + 1e-6);
  const Vec3_t none{0, 0, 1};
  EXPECT_EQ(Ta3dSurfaceStep(&start, &none, 1.0, proj.context, proj.positions, &reached), 0);
  EXPECT_EQ(Ta3dSurfaceStep(&start, &east, 0.0, proj.context, proj.positions, &reached), 0);
  EXPECT_EQ(Ta3dSurfaceStep(&start, &east, NAN, proj.context, proj.positions, &reached), 0);
  const Vec3_t far{500, 500, 0};
  EXPECT_EQ(Ta3dSurfaceStep(&far, &east, 1.0, proj.context, proj.positions, &reached), 0) << "no contact at all";
}

TEST(Ta3dOffsetBySurfaceSteps, TwoPointsPerSegmentOnItsLeftAtTheDistanceIn3D) {
  {
    SCOPED_TRACE("closed square on a plate");
    Projector proj(parts::Plate(-20, -20, 20, 20, 0.0));
    const std::vector<Vec3_t> square = {{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}, {-5, -5, 0}};
    Trace_t* t = Polyline(square);
    Trace_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetBySurfaceSteps(1.5, 0.1, t, proj.context, proj.positions, &out), ERR_OK);
    const std::vector<Vec3_t> pts = Points(out);
    ASSERT_EQ(pts.size(), 9u) << "two a side and the first again";
    EXPECT_NE(TraceIsClosed(out), 0);
    // Each side's ends moved 1.5 along its left normal (inwards for a
    // counter-clockwise square).
    for (size_t k = 0; k + 1 < square.size(); ++k) {
      const Vec3_t& a = square[k];
      const Vec3_t& b = square[k + 1];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
      EXPECT_NEAR(pts[2 * k].x, a.x + 1.5 * nx, 0.01);
      EXPECT_NEAR(pts[2 * k].y, a.y + 1.5 * ny, 0.01);
      EXPECT_NEAR(pts[2 * k + 1].x, b.x + 1.5 * nx, 0.01);
      EXPECT_NEAR(pts[2 * k + 1].y, b.y + 1.5 * ny, 0.01);
    }
    for (const Vec3_t& p : pts) EXPECT_NEAR(p.z, 0.0, 1e-9);
    const RingNode_t* n = out->nodes;
    do {
      EXPECT_NE(TraceNodeVertex(n)->flags & kTa3dSurfaceStepFlag, 0);
      n = RingNodeNext(n);
    } while (n != out->nodes);
    RingDestroy(&out);
    RingDestroy(&t);
  }
  {
    SCOPED_TRACE("open line up a slope, a degenerate leg skipped");
    const double slope = 1.0;
    Projector proj(parts::Slope(slope));
    // Along +Y: the left is -X, down the slope.
    Trace_t* t = Polyline({{2, -4, 0}, {2, 0, 0}, {2, 0, 3}, {2, 4, 0}});
    Trace_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetBySurfaceSteps(2.0, 0.5, t, proj.context, proj.positions, &out), ERR_OK);
    const std::vector<Vec3_t> pts = Points(out);
    ASSERT_EQ(pts.size(), 4u);
    for (const Vec3_t& p : pts) {
      EXPECT_NEAR(p.x, 2.0 - 2.0 / std::sqrt(2.0), 0.02);
      EXPECT_NEAR(p.z, TipZ(slope, p.x), 0.02);
    }
    RingDestroy(&out);
    RingDestroy(&t);
  }
}

TEST(Ta3dProjectTrace, EveryPositionALinePointOnTheTipPlaneWithItsContact) {
  const double slope = 0.75;
  Projector proj(parts::Slope(slope));
  Trace_t* t = Polyline({{-5, 0, 0}, {5, 3, 0}, {5, 6, 0}});
  TraceVertexCursor_t cursor{};
  cursor.trace = t;
  cursor.current = t->nodes;
  Ring_t* out = nullptr;
  ASSERT_EQ(Ta3dProjectTrace(proj.setup.get(), &cursor, &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->payloadSize, static_cast<int32_t>(sizeof(SbuffPoint_t)));
  const double k = std::sqrt(1 + slope * slope);
  const Vec3_t normal{-slope / k, 0, 1 / k};
  int count = 0;
  const RingNode_t* n = out->nodes;
  do {
    SbuffPoint_t* p = SbuffNodePoint(n);
    EXPECT_NEAR(p->v.z, TipZ(slope, p->v.x), 1e-6);
    const Vec3_t nv = SbuffNormal(p);
    EXPECT_NEAR(nv.x, normal.x, 1e-6);
    EXPECT_NEAR(nv.z, normal.z, 1e-6);
    // The contact lies r from the ball's centre along the normal.
    const Vec3_t c = SbuffContact(p);
    EXPECT_NEAR(c.x, p->v.x - kR * normal.x, 1e-6);
    EXPECT_NEAR(c.z, p->v.z + kR - kR * normal.z, 1e-6);
    ++count;
    n = RingNodeNext(n);
  } while (n != out->nodes);
  EXPECT_GE(count, 4);
  RingDestroy(&out);
  RingDestroy(&t);
  EXPECT_EQ(Ta3dProjectTrace(nullptr, &cursor, &out), ERR_BAD_ARG);
}

TEST(Ta3dResampleOnBuffer, PointsEverySpacingOnTheBuffersSurface) {
  const double slope = 0.5;
  Scene scene(parts::Slope(slope), kR, kTol, MakeBox(-15, -15, 15, 15), 0.2, 1.0);
  const double g = scene.buf->spacingX;
  // Off the grid lines on purpose, at a height the buffer replaces.
  Trace_t* t = Polyline({{-7.03, -6.11, 9}, {6.07, 4.93, 9}});
  Trace_t* out = nullptr;
  ASSERT_EQ(Ta3dResampleOnBuffer(scene.buf.get(), t, &out), ERR_OK);
  const std::vector<Vec3_t> pts = Points(out);
  const double length = std::hypot(6.07 + 7.03, 4.93 + 6.11);
  ASSERT_EQ(pts.size(), static_cast<size_t>(std::ceil(length / g)) + 1);
  for (size_t k = 0; k < pts.size(); ++k) {
    EXPECT_NEAR(pts[k].z, TipZ(slope, pts[k].x), 0.01) << k;
    if (k + 1 < pts.size() - 1) {
      EXPECT_NEAR(std::hypot(pts[k + 1].x - pts[k].x, pts[k + 1].y - pts[k].y), g, 1e-9);
    }
  }
  EXPECT_NEAR(pts.back().x, 6.07, 1e-12);
  RingDestroy(&out);
  RingDestroy(&t);
}

TEST(Ta3dDrawLinePoints, ColumnAndRowPointsInTheColourOthersInTheNext) {
  // A tenth of a unit between lines (a hundredth of the box's side).
  Scene scene(parts::Plate(-5, -5, 5, 5, 0.0), kR, kTol, MakeBox(-5, -5, 5, 5), 0.5, 1.0);
  ASSERT_NEAR(scene.buf->spacingX, 0.1, 1e-12);
  std::vector<std::string> log;
  RecordingHooks hooks(&log);
  DisplayHooksSet(&hooks);
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int>(sizeof(SbuffPoint_t)), &ring), ERR_OK);
  for (const Vec3_t& p : {Vec3_t{-4, 1.33, 0}, Vec3_t{1.33, -4, 0}, Vec3_t{1.33, 1.33, 0}, Vec3_t{-4 + 1e-7, 2.77, 0}}) {
    SbuffPoint_t rec{};
    TraceVertexSetPos(&rec.v, p);
    ASSERT_EQ(SbuffLineAdd(ring, &rec), ERR_OK);
  }
  Ta3dDrawLinePoints(2, scene.buf.get(), ring);
  DisplayHooksResetForTests();
  EXPECT_EQ(log, (std::vector<std::string>{"point 2 -4,1,0", "point 2 1,-4,0", "point 3 1,1,0", "point 2 -3,2,0"}));
  log.clear();
  DisplayHooksSet(&hooks);
  Ta3dDrawLines(5, scene.buf.get(), scene.buf->colLines);
  DisplayHooksResetForTests();
  // Every stored point of the column lines lies on its column.
  ASSERT_FALSE(log.empty());
  for (const std::string& line : log) EXPECT_EQ(line.rfind("point 5 ", 0), 0u) << line;
  RingDestroy(&ring);
}

}  // namespace
