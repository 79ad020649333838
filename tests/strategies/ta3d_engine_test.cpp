// The 3D offset engine. On a level plate a 3D offset is the plan-view offset,
// so Clipper's round-joined offset of the same polygon judges it; on a
// sphere every offset point is a tool tip on the analytic tip surface at 3D
// distance d from the source front's tips (brute force over finely sampled
// tips). Side codes, covered ground, open curves trimmed at their end
// planes, the fill's line limit and its refusals, covered states marked,
// the box test of two nodes.
#include "strategies/TA3D.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "buffers/SbuffTrace.h"
#include "buffers/SbuffTube.h"
#include "tests/support/clipper_util.h"
#include "tests/support/gbuffer_fixture.h"
#include "tests/support/judge_depth.h"
#include "tests/support/offset3d_scene.h"
#include "trace/traceSide.h"

using namespace offset3dtest;
using sbufftest::MakeBox;
using sbufftest::Plate;
using sbufftest::TraceListPtr;

namespace {

constexpr double kToolRadius = kPlateToolRadius;
constexpr double kTol = kPlateTol;
constexpr double kSpacing = kPlateSpacing;

std::vector<const Trace_t*> Traces(const TraceListNode_t* list) { return sbufftest::Traces(list); }

// A random star polygon of straight edges, radii 5 to 10 about the origin.
std::vector<Vec3_t> StarPolygon(std::mt19937& rng) {
  RandomStarShape shape;
  shape.arcChance = 0.0;
  Trace_t* t = RandomStarTrace(rng, shape);
  std::vector<Vec3_t> pts = Points(t);
  RingDestroy(&t);
  for (Vec3_t& p : pts) p.z = 0.0;
  if (pts.size() > 1) {
    const Vec3_t& a = pts.front();
    const Vec3_t& b = pts.back();
    if (std::hypot(a.x - b.x, a.y - b.y) > 1e-12) pts.push_back(a);
  }
  return pts;
}

TEST(Ta3dOffsetTraceStep, OnAPlateEqualsClipperRoundOffsetOfRandomStars) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  std::mt19937 rng(2026);
  const int cases = testsupport::JudgeCases(12, 4);
  for (int c = 0; c < cases; ++c) {
    const std::vector<Vec3_t> star = StarPolygon(rng);
    for (int32_t side : {TA3D_SIDE_LEFT, TA3D_SIDE_RIGHT}) {
      SCOPED_TRACE(testing::Message() << "case " << c << " side " << side);
      ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
      Trace_t* source = Polyline(star);
      TraceListNode_t* out = nullptr;
      ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, 1, side, scene.buf.get(), d, source, &out), ERR_OK);
      TraceListPtr owned(out);
      // Counter-clockwise star: left is inside (Clipper's negative delta).
      ClipperLib::ClipperOffset off(2.0, 1e-4 * kClipperScale);
      off.AddPath(ClipperPathOfPoints(star), ClipperLib::jtRound, ClipperLib::etClosedPolygon);
      ClipperLib::Paths expected;
      off.Execute(expected, (side == TA3D_SIDE_LEFT ? -d : d) * kClipperScale);
      ClipperLib::Paths large;
      for (const ClipperLib::Path& p : expected)
        if (std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) > d * d / 4) large.push_back(p);
      const std::vector<const Trace_t*> traces = Traces(out);
      ASSERT_EQ(traces.size(), large.size());
      std::vector<Vec3_t> all;
      for (const Trace_t* t : traces) {
        EXPECT_NE(TraceIsClosed(t), 0);
        for (const Vec3_t& p : Points(t)) {
          all.push_back(p);
          EXPECT_LE(ClipperDistanceToPaths(p.x, p.y, large), kSpacing) << p.x << " " << p.y;
          EXPECT_NEAR(DistanceToPolyline(p, star), d, kSpacing);
          const int sideOf = TracePointSide(&p, source);
          EXPECT_EQ(sideOf, side == TA3D_SIDE_LEFT ? 1 : -1);
        }
      }
      // Nothing of Clipper's offset is missing: each of its vertices lies
      // near an offset point.
      for (const ClipperLib::Path& p : large) {
        for (const ClipperLib::IntPoint& q : p) {
          double best = DBL_MAX;
          for (const Vec3_t& a : all) best = std::min(best, std::hypot(a.x - q.X / kClipperScale, a.y - q.Y / kClipperScale));
          EXPECT_LE(best, 2 * kSpacing);
        }
      }
      RingDestroy(&source);
    }
  }
}

// Tool tips of a ball of radius r on a sphere of radius rs about the
// origin: the centre lies on the sphere of radius rs + r.
Vec3_t TipAt(double rs, double r, double polar, double azimuth) {
  const double R = rs + r;
  return {R * std::sin(polar) * std::cos(azimuth), R * std::sin(polar) * std::sin(azimuth),
          R * std::cos(polar) - r};
}

TEST(Ta3dOffsetTraceStep, OnASphereKeepsTheStepoverIn3DBetweenToolTips) {
  const double rs = 10.0, r = 1.0, d = 1.5;
  meshtest::MeshPtr m = meshtest::NewMesh(40000);
  meshtest::AddSphereSoup(m.get(), rs, 96, 192);
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  Scene scene(meshtest::GeomOf(std::move(m)), r, kTol, MakeBox(-12, -12, 12, 12), 0.2, d);
  struct Case {
    double polar;  // of the source circle of tips
    int32_t side;
  };
  for (const Case& c : {Case{0.5, TA3D_SIDE_ANY}, Case{0.8, TA3D_SIDE_LEFT}, Case{0.8, TA3D_SIDE_RIGHT}}) {
    SCOPED_TRACE(testing::Message() << "polar " << c.polar << " side " << c.side);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    std::vector<Vec3_t> ring;
    for (int k = 0; k <= 360; ++k) ring.push_back(TipAt(rs, r, c.polar, 2 * M_PI * (k % 360) / 360.0));
    Trace_t* source = Polyline(ring);
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, 1, c.side, scene.buf.get(), d, source, &out), ERR_OK);
    TraceListPtr owned(out);
    // The source's tips sampled finely on the analytic surface.
    std::vector<Vec3_t> fine;
    for (int k = 0; k <= 7200; ++k) fine.push_back(TipAt(rs, r, c.polar, 2 * M_PI * k / 7200.0));
    const std::vector<const Trace_t*> traces = Traces(out);
    ASSERT_EQ(traces.size(), c.side == TA3D_SIDE_ANY ? 2u : 1u);
    const int stride = testsupport::JudgeStride();
    for (const Trace_t* t : traces) {
      const std::vector<Vec3_t> pts = Points(t);
      EXPECT_GT(pts.size(), 40u);
      for (size_t k = 0; k < pts.size(); k += static_cast<size_t>(stride)) {
        const Vec3_t& p = pts[k];
        const double centre = std::hypot(std::hypot(p.x, p.y), p.z + r);
        EXPECT_NEAR(centre, rs + r, 0.05) << "not a tool tip on the sphere";
        double best = DBL_MAX;
        for (const Vec3_t& q : fine) best = std::min(best, std::hypot(std::hypot(p.x - q.x, p.y - q.y), p.z - q.z));
        EXPECT_NEAR(best, d, 0.2);
      }
      // Left of a counter-clockwise circle seen from above is towards the
      // pole: higher tips.
      if (c.side == TA3D_SIDE_LEFT) {
        EXPECT_GT(pts[0].z, ring[0].z);
      } else if (c.side == TA3D_SIDE_RIGHT) {
        EXPECT_LT(pts[0].z, ring[0].z);
      }
    }
    RingDestroy(&source);
  }
}

TEST(Ta3dOffsetTraceStep, SideCodesSelectInsideOutsideOrBoth) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  struct Case {
    int32_t sideTest, side;
    size_t inside, outside;
  };
  for (const Case& c : {Case{1, TA3D_SIDE_LEFT, 1, 0}, Case{1, TA3D_SIDE_RIGHT, 0, 1}, Case{1, TA3D_SIDE_ANY, 1, 1},
                        Case{0, TA3D_SIDE_LEFT, 1, 1}}) {
    SCOPED_TRACE(testing::Message() << "side " << c.side << " test " << c.sideTest);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    Trace_t* source = Polyline(Square(-5, -5, 5, 5));
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, c.sideTest, c.side, scene.buf.get(), d, source, &out), ERR_OK);
    TraceListPtr owned(out);
    size_t inside = 0, outside = 0;
    for (const Trace_t* t : Traces(out)) {
      const Vec3_t p = Points(t)[0];
      (std::max(std::fabs(p.x), std::fabs(p.y)) < 5 ? inside : outside) += 1;
      // Oriented like the source: counter-clockwise.
      int32_t o = 0;
      ASSERT_EQ(TraceOrientation(t, &o), ERR_OK);
      EXPECT_EQ(o, 1);
    }
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(outside, c.outside);
    RingDestroy(&source);
  }
}

TEST(Ta3dOffsetTraceStep, CoveredGroundNeverYieldsAgainAndFrontsMoveAway) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
  const std::vector<Vec3_t> square = Square(-5, -5, 5, 5);
  Trace_t* source = Polyline(square);
  TraceListNode_t* first = nullptr;
  ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, 0, TA3D_SIDE_ANY, scene.buf.get(), d, source, &first), ERR_OK);
  TraceListPtr firstOwned(first);
  ASSERT_EQ(Traces(first).size(), 2u);
  // A band inside covered ground borders no uncovered point: nothing comes
  // back.
  TraceListNode_t* again = nullptr;
  ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, 0, TA3D_SIDE_ANY, scene.buf.get(), d / 2, source, &again), ERR_OK);
  EXPECT_EQ(again, nullptr);
  // The next level lies at 2d from the source, on both sides, never back
  // at the source.
  for (int level = 2; level <= 3; ++level) {
    TraceListNode_t* next = nullptr;
    ASSERT_EQ(Ta3dOffsetListStep(nullptr, TA3D_SIDE_ANY, scene.buf.get(), d, first, &next), ERR_OK);
    ASSERT_NE(next, nullptr);
    for (const Trace_t* t : Traces(next))
      for (const Vec3_t& p : Points(t)) EXPECT_NEAR(DistanceToPolyline(p, square), level * d, kSpacing);
    firstOwned.reset(next);
    first = next;
  }
  RingDestroy(&source);
}

TEST(Ta3dOffsetTraceStep, EmptyBandsGiveAnEmptyResultAndSuccess) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  struct Case {
    const char* name;
    std::vector<Vec3_t> points;
    double distance;
  };
  const std::vector<Case> cases = {
      {"front outside the box", Square(50, 50, 60, 60), d},
      {"front below the buffer's z range", {{-5, -5, -30}, {5, -5, -30}, {5, 5, -30}}, d},
      {"distance larger than the box", Square(-5, -5, 5, 5), 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    Trace_t* source = Polyline(c.points);
    TraceListNode_t* out = reinterpret_cast<TraceListNode_t*>(&scene);
    EXPECT_EQ(Ta3dOffsetTraceStep(nullptr, 0, TA3D_SIDE_ANY, scene.buf.get(), c.distance, source, &out), ERR_OK);
    EXPECT_EQ(out, nullptr);
    RingDestroy(&source);
  }
}

TEST(Ta3dOffsetTraceStep, OpenCurvesEndAtTheirEndPlanes) {
  const double d = 1.0;
  Scene scene = PlateScene(d);
  struct Case {
    int32_t side;
    std::vector<double> ys;  // of the pieces, in any order
  };
  for (const Case& c : {Case{TA3D_SIDE_LEFT, {2.0 + d}}, Case{TA3D_SIDE_RIGHT, {2.0 - d}},
                        Case{TA3D_SIDE_ANY, {2.0 - d, 2.0 + d}}}) {
    SCOPED_TRACE(testing::Message() << "side " << c.side);
    ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
    Trace_t* source = Polyline({{-8, 2, 0}, {0, 2, 0}, {8, 2, 0}});
    TraceListNode_t* out = nullptr;
    ASSERT_EQ(Ta3dOffsetTraceStep(nullptr, 1, c.side, scene.buf.get(), d, source, &out), ERR_OK);
    TraceListPtr owned(out);
    const std::vector<const Trace_t*> traces = Traces(out);
    ASSERT_EQ(traces.size(), c.ys.size());
    for (const Trace_t* t : traces) {
      const std::vector<Vec3_t> pts = Points(t);
      EXPECT_EQ(TraceIsClosed(t), 0);
      // Runs like the source, from the start plane to the end plane. With
      // the side test the band's caps give no crossings, so the pieces stop
      // within a spacing of the planes; without it the caps are cut off at
      // the planes themselves.
      const double reach = c.side == TA3D_SIDE_ANY ? 1e-6 : kSpacing + 1e-6;
      EXPECT_NEAR(pts.front().x, -8.0, reach);
      EXPECT_NEAR(pts.back().x, 8.0, reach);
      bool known = false;
      for (double y : c.ys) known = known || std::fabs(pts.front().y - y) < 1e-6;
      EXPECT_TRUE(known) << pts.front().y;
      for (const Vec3_t& p : pts) {
        EXPECT_NEAR(std::fabs(p.y - 2.0), d, 1e-6);
        EXPECT_GE(p.x, -8.0 - 1e-6);
        EXPECT_LE(p.x, 8.0 + 1e-6);
      }
    }
    RingDestroy(&source);
  }
}

TEST(Ta3dKeepAheadOfPlane, KeepsPiecesLeavingOrReachingThePlaneFromAhead) {
  const Vec3_t o{0, 0, 0}, n{1, 0, 0};
  struct Case {
    const char* name;
    std::vector<std::vector<Vec3_t>> pieces;
    std::vector<size_t> kept;  // indices of the pieces that stay
  };
  const std::vector<Case> cases = {
      {"single piece stays", {{{-3, 0, 0}, {-1, 0, 0}}}, {0}},
      {"leaves forward, arrives from ahead, behind",
       {{{0, 0, 0}, {2, 0, 0}}, {{3, 1, 0}, {0, 1, 0}}, {{0, 2, 0}, {-2, 2, 0}}},
       {0, 1}},
      {"touches the plane at neither end", {{{1, 0, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceListNode_t* list = nullptr;
    std::vector<Trace_t*> made;
    for (const std::vector<Vec3_t>& p : c.pieces) {
      made.push_back(Polyline(p));
      ASSERT_EQ(TraceListAppend(made.back(), &list), ERR_OK);
    }
    ASSERT_EQ(Ta3dKeepAheadOfPlane(&o, &n, &list), ERR_OK);
    TraceListPtr owned(list);
    const std::vector<const Trace_t*> left = Traces(list);
    ASSERT_EQ(left.size(), c.kept.size());
    for (size_t k = 0; k < left.size(); ++k) EXPECT_EQ(left[k], made[c.kept[k]]);
  }
}

TEST(Ta3dFillScanBuffer, RefusesBadInputAndKeepsTheLineLimit) {
  meshtest::GeomPtr part = Plate(0, 0, 10, 10, 0);
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(part.get(), kToolRadius, kTol);
  const Box_t box = MakeBox(0, 0, 10, 10);
  const Box_t flat = MakeBox(3, 3, 3, 3);
  sbufftest::SbuffPtr buf = sbufftest::NewSbuff();
  EXPECT_EQ(Ta3dFillScanBuffer(nullptr, 0.1, 1.0, &box, nullptr, buf.get()), ERR_EMPTY);
  EXPECT_EQ(Ta3dFillScanBuffer(nullptr, 0.1, 1.0, &box, setup.get(), nullptr), ERR_EMPTY);
  EXPECT_EQ(Ta3dFillScanBuffer(nullptr, NAN, 1.0, &box, setup.get(), buf.get()), ERR_BAD_ARG);
  EXPECT_EQ(Ta3dFillScanBuffer(nullptr, 0.1, NAN, &box, setup.get(), buf.get()), ERR_BAD_ARG);
  EXPECT_EQ(Ta3dFillScanBuffer(nullptr, 0.1, 1.0, &flat, setup.get(), buf.get()), ERR_BAD_ARG);
  // A tolerance that would ask for 10,000 lines: one buffer of at most
  // 1,000 a side; cancelled at its first scan line, it stays set up.
  sbufftest::SetupPtr fine = sbufftest::MakeSetup(part.get(), kToolRadius, 1e-3);
  gbuffertest::CancelAfter cancel(1);
  EXPECT_EQ(Ta3dFillScanBuffer(&cancel, 1e-3, 1e-3, &box, fine.get(), buf.get()), ERR_CANCELLED);
  EXPECT_LE(buf->nodesX, kTa3dMaxLines);
  EXPECT_LE(buf->nodesY, kTa3dMaxLines);
  EXPECT_GE(buf->nodesX, kTa3dMaxLines - 1);
  EXPECT_NE(buf->colLines2, nullptr);
}

TEST(Ta3dFillScanBuffer, StoresEveryPositionAlongEveryLine) {
  // Degenerate and doubled triangles on a plate at z 2 do not disturb the
  // fill: every line holds its nodes, all at the plate's height.
  meshtest::MeshPtr m = meshtest::NewMesh();
  meshtest::AddTri(m.get(), {0, 0, 2}, {10, 0, 2}, {10, 10, 2});
  meshtest::AddTri(m.get(), {0, 0, 2}, {10, 10, 2}, {0, 10, 2});
  meshtest::AddTri(m.get(), {0, 0, 2}, {10, 10, 2}, {0, 10, 2});
  meshtest::AddTri(m.get(), {5, 5, 2}, {5, 5, 2}, {6, 6, 2});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  meshtest::GeomPtr part = meshtest::GeomOf(std::move(m));
  sbufftest::SetupPtr setup = sbufftest::MakeSetup(part.get(), kToolRadius, kTol);
  const Box_t box = MakeBox(0, 0, 10, 10);
  sbufftest::SbuffPtr buf = sbufftest::NewSbuff();
  ASSERT_EQ(Ta3dFillScanBuffer(nullptr, 0.25, 1.0, &box, setup.get(), buf.get()), ERR_OK);
  // At least a hundred lines across the longer side.
  EXPECT_EQ(buf->nodesX, 101);
  ASSERT_EQ(SbuffDropBadNormals(buf.get()), ERR_OK);
  for (int32_t i = 0; i < buf->nodesX; ++i) {
    const std::vector<SbuffPoint_t> line = sbufftest::Records(SbuffColLine(buf.get(), i));
    ASSERT_GE(line.size(), static_cast<size_t>(buf->nodesY));
    for (const SbuffPoint_t& p : line) {
      EXPECT_NEAR(p.v.z, 2.0, 1e-9);
      EXPECT_NEAR(p.v.x, SbuffNodeX(buf.get(), i), 1e-9);
      EXPECT_NEAR(p.v.auxDir0.z, 1.0, 1e-9);
    }
  }
}

}  // namespace

namespace {

TEST(Ta3dMarkCoveredStates, CoversEveryPointTheBandsReached) {
  Scene scene = PlateScene(1.0);
  ASSERT_EQ(Ta3dResetLineStates(scene.buf.get()), ERR_OK);
  Trace_t* source = Polyline(Square(-5, -5, 5, 5));
  TraceListNode_t front{};
  front.next = front.prev = &front;
  front.trace = source;
  ASSERT_EQ(SbuffAddTraces(nullptr, scene.buf.get(), &front, 1.0), ERR_OK);
  ASSERT_EQ(Ta3dMarkCoveredStates(scene.buf.get()), ERR_OK);
  const std::vector<Vec3_t> square = Square(-5, -5, 5, 5);
  int covered = 0;
  for (int32_t i = 0; i < scene.buf->nodesX; ++i) {
    for (const SbuffPoint_t& p : sbufftest::Records(SbuffColLine(scene.buf.get(), i))) {
      const double dist = DistanceToPolyline(SbuffPos(&p), square);
      if (dist < 1.0 - 1e-9) {
        EXPECT_EQ(p.v.flags, kTa3dCovered);
      } else if (dist > 1.0 + 1e-9) {
        EXPECT_EQ(p.v.flags, kTa3dUncovered);
      }
      covered += p.v.flags == kTa3dCovered;
    }
  }
  EXPECT_GT(covered, 100);
  EXPECT_EQ(Ta3dMarkCoveredStates(nullptr), ERR_BAD_ARG);
  RingDestroy(&source);
}

TEST(Ta3dNodeBoxInside, BothCornersInTheGrownBox) {
  struct Case {
    std::vector<Vec3_t> a, b;
    double distance;
    int32_t inside;
    double value;
  };
  const std::vector<Case> cases = {
      {Square(1, 1, 2, 2), Square(0, 0, 4, 3), 0.0, 1, -1.0},
      {Square(-1, 1, 2, 2), Square(0, 0, 4, 3), 0.0, 0, DBL_MAX},
      {Square(-1, 1, 2, 2), Square(0, 0, 4, 3), 1.5, 1, -1.0},
      {Square(1, 1, 2, 5), Square(0, 0, 4, 3), 1.0, 0, DBL_MAX},
  };
  for (const Case& c : cases) {
    TraceListNode_t* a = nullptr;
    TraceListNode_t* b = nullptr;
    ASSERT_EQ(TraceListAppend(Polyline(c.a), &a), ERR_OK);
    ASSERT_EQ(TraceListAppend(Polyline(c.b), &b), ERR_OK);
    TraceListPtr ownA(a), ownB(b);
    double value = 0;
    int32_t inside = -1;
    ASSERT_EQ(Ta3dNodeBoxInside(c.distance, a, b, &value, &inside), ERR_OK);
    EXPECT_EQ(inside, c.inside);
    EXPECT_EQ(value, c.value);
  }
}

}  // namespace
