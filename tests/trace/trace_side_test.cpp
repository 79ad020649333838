#include "trace/traceSide.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

struct SideCase {
  Vec3_t point;
  int side;
};

TEST(TracePointSide, LeftRightAndOn) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  const SideCase cases[] = {{{5, 1, 0}, 1}, {{5, -1, 0}, -1}, {{5, 0, 0}, 0}, {{-3, 2, 0}, 1}};
  for (const SideCase& c : cases) EXPECT_EQ(TracePointSide(&c.point, t.get()), c.side) << c.point.x << "," << c.point.y;
  const Vec3_t p{5, 1, 0};
  EXPECT_EQ(TracePointSide(&p, nullptr), 0);
}

// Near the sharp corners of fine teeth the side must agree with the
// containment test: a point nearest to a corner is judged by both segments
// meeting there.
TEST(TracePointSide, AgreesWithContainmentNearFineTeeth) {
  struct Case {
    int n;
    double h;
  };
  for (const Case& c : {Case{200, 0.5}, Case{2000, 0.5}, Case{300, 2.0}}) {
    SCOPED_TRACE(c.n);
    TraceHandle star(ToothedStar(c.n, c.h));
    std::mt19937 rng(static_cast<unsigned>(c.n));
    std::uniform_real_distribution<double> angle(0.0, 2.0 * M_PI), radius(9.5, 10.0 + c.h + 0.5);
    int disagreements = 0;
    for (int i = 0; i < 2000; ++i) {
      const double a = angle(rng), r = radius(rng);
      const Vec3_t p{r * std::cos(a), r * std::sin(a), 0.0};
      Vec3_t q{};
      double d = 0.0, u = 0.0;
      TraceNearestPointXY(&p, star.get(), &q, &d, &u, nullptr, nullptr, nullptr, nullptr);
      if (d <= 1e-9) continue;
      int32_t state = 0;
      ASSERT_EQ(TraceContainsPoint(&p, star.get(), &state), ERR_OK);
      const int want = state == TRACE_NEST_INSIDE ? 1 : -1;
      const int side = TracePointSide(&p, star.get());
      int32_t inside = 0;
      ASSERT_EQ(TracePointInsideBySide(&p, star.get(), &inside), ERR_OK);
      if (side != want || inside != (want == 1 ? 1 : 0)) {
        ++disagreements;
        ADD_FAILURE() << "(" << p.x << ", " << p.y << "): side " << side << ", containment " << want;
        if (disagreements > 5) return;
      }
    }
  }
  // The two points seen wrong before, near star(2000, 0.5).
  TraceHandle star(ToothedStar(2000, 0.5));
  const Vec3_t in{9.70155, -0.0304784, 0}, out{10.6452, 0.589398, 0};
  EXPECT_EQ(TracePointSide(&in, star.get()), 1);
  EXPECT_EQ(TracePointSide(&out, star.get()), -1);
}

TEST(TracePointSideTol, ToleranceAndDistance) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  const Vec3_t p{5, 1, 0};
  double d = 0;
  Vec3_t q;
  EXPECT_EQ(TracePointSideTol(2, &p, t.get(), &q, &d), 0);
  EXPECT_NEAR(d, 1, 1e-12);
  EXPECT_EQ(TracePointSideTol(0.5, &p, t.get(), &q, &d), 1);
  ExpectVec(q, 5, 0, 0);
  EXPECT_EQ(TracePointSideTol(0.5, &p, nullptr, &q, &d), 0);
  EXPECT_EQ(d, DBL_MAX);
}

TEST(TracePointSideTol, CornersAndEnds) {
  TraceHandle l(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  const SideCase cases[] = {
      {{11, -1, 0}, -1},  // nearest to the corner: judged across it
      {{9, 1, 0}, 1},     // inside the corner
      {{-1, 1, 0}, 0},    // nearest to the first vertex of an open trace
      {{10, 5, 0}, 0},    // on the trace
      {{11, 5, 0}, -1},
  };
  for (const SideCase& c : cases) {
    EXPECT_EQ(TracePointSideTol(1e-9, &c.point, l.get(), nullptr, nullptr), c.side) << c.point.x << "," << c.point.y;
  }
  // On a closed square the first vertex is a corner like the others.
  TraceHandle sq(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  const Vec3_t out{-1, -1, 0}, in{1, 1, 0};
  EXPECT_EQ(TracePointSideTol(1e-9, &out, sq.get(), nullptr, nullptr), -1);
  EXPECT_EQ(TracePointSideTol(1e-9, &in, sq.get(), nullptr, nullptr), 1);
}

TEST(TracePointSide, ArcsTurnTheTangent) {
  // Counter-clockwise and clockwise half circles of radius 10 about the origin.
  TraceHandle ccw(MakeTrace({{10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {-10, 0, 0}}));
  TraceHandle cw(MakeTrace({{-10, 0, 0}, {0, 10, 0, TRACE_VF_ARC}, {10, 0, 0}}));
  const Vec3_t inside{3, 4, 0};
  EXPECT_EQ(TracePointSide(&inside, ccw.get()), 1);
  EXPECT_EQ(TracePointSide(&inside, cw.get()), -1);
  EXPECT_EQ(TracePointSideTol(1e-6, &inside, ccw.get(), nullptr, nullptr), 1);
  EXPECT_EQ(TracePointSideTol(1e-6, &inside, cw.get(), nullptr, nullptr), -1);
}

TEST(TracePointInsideBySide, InnerSideOfClosedTraces) {
  TraceHandle ccw(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle cw(MakeTrace({{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}}));
  TraceHandle open(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
  const Vec3_t centre{5, 5, 0}, outside{15, 5, 0};
  struct Case {
    const Trace_t* trace;
    Vec3_t point;
    int inside;
  };
  const Case cases[] = {{ccw.get(), centre, 1}, {ccw.get(), outside, 0}, {cw.get(), centre, 1},
                        {cw.get(), outside, 0}, {open.get(), centre, 0}};
  for (const Case& c : cases) {
    int32_t inside = -1;
    ASSERT_EQ(TracePointInsideBySide(&c.point, c.trace, &inside), ERR_OK);
    EXPECT_EQ(inside, c.inside);
  }
  int32_t inside = 0;
  EXPECT_EQ(TracePointInsideBySide(&centre, nullptr, &inside), ERR_BAD_ARG);
}

TEST(TraceInteriorPoint, SquareFindsAPointHalfwayAcross) {
  TraceHandle sq(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  Vec3_t p{};
  int32_t found = 0;
  ASSERT_EQ(TraceInteriorPoint(1, sq.get(), &p, &found), ERR_OK);
  ASSERT_EQ(found, 1);
  // Halfway between the anchor (5,0) and the far side along a ray.
  EXPECT_GT(p.x, 0);
  EXPECT_LT(p.x, 10);
  EXPECT_GT(p.y, 1);
  EXPECT_LT(p.y, 10);
  EXPECT_EQ(p.z, 0);
  ASSERT_EQ(TraceInteriorPoint(20, sq.get(), &p, &found), ERR_OK);
  EXPECT_EQ(found, 0);
}

TEST(TraceInteriorPoint, UShapeGivesAPointInside) {
  // The anchor lies on the bottom of the U's notch: rays that leave the
  // region there and meet an arm give a middle outside it.
  TraceHandle u(MakeTrace({{20, 2, 0}, {10, 2, 0}, {10, 30, 0}, {0, 30, 0}, {0, 0, 0}, {30, 0, 0}, {30, 30, 0},
                           {20, 30, 0}, {20, 2, 0}}));
  for (const double w : {0.1, 0.5, 2.0}) {
    Vec3_t p{};
    int32_t found = 0;
    ASSERT_EQ(TraceInteriorPoint(w, u.get(), &p, &found), ERR_OK);
    ASSERT_EQ(found, 1) << w;
    int32_t state = 0;
    ASSERT_EQ(TraceContainsPoint(&p, u.get(), &state), ERR_OK);
    EXPECT_EQ(state, 1) << w << " at " << p.x << "," << p.y;
  }
}

TEST(TraceInteriorPoint, DegenerateTraces) {
  Vec3_t p{};
  int32_t found = 7;
  EXPECT_EQ(TraceInteriorPoint(1, nullptr, &p, &found), ERR_EMPTY);
  TraceHandle two(MakeTrace({{0, 0, 0}, {1, 0, 0}}));
  ASSERT_EQ(TraceInteriorPoint(0.1, two.get(), &p, &found), ERR_OK);
  EXPECT_EQ(found, 0);
  TraceHandle same(MakeTrace({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0}}));
  ASSERT_EQ(TraceInteriorPoint(0.1, same.get(), &p, &found), ERR_OK);
  EXPECT_EQ(found, 0);
}

TEST(TraceAuxPointSide, BalanceOfAuxPoints) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  int i = 0;
  for (RingNode_t* n = t.get()->nodes; i < 3; n = RingNodeNext(n), ++i) {
    TraceVertex_t* v = TraceNodeVertex(n);
    v->auxPoint0 = Vec3_t{v->x, 1, 0};  // left of the legs
  }
  int32_t side = 5;
  ASSERT_EQ(TraceAuxPointSide(t.get(), &side), ERR_OK);
  EXPECT_EQ(side, -1);
  i = 0;
  for (RingNode_t* n = t.get()->nodes; i < 3; n = RingNodeNext(n), ++i) TraceNodeVertex(n)->auxPoint0.y = -1;
  ASSERT_EQ(TraceAuxPointSide(t.get(), &side), ERR_OK);
  EXPECT_EQ(side, 0);
  ASSERT_EQ(TraceAuxPointSide(nullptr, &side), ERR_OK);
  EXPECT_EQ(side, 0);
}

TEST(TraceInnerOfTwo, InnerSquare) {
  TraceHandle big(MakeTrace({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle small(MakeTrace({{2, 2, 0}, {2, 4, 0}, {4, 4, 0}, {4, 2, 0}, {2, 2, 0}}));
  TraceHandle apart(MakeTrace({{20, 2, 0}, {22, 2, 0}, {22, 4, 0}, {20, 2, 0}}));
  Trace_t* inner = nullptr;
  ASSERT_EQ(TraceInnerOf(small.get(), big.get(), &inner), ERR_OK);
  EXPECT_EQ(inner, small.get());
  ASSERT_EQ(TraceInnerOfTwo(big.get(), small.get(), &inner), ERR_OK);
  EXPECT_EQ(inner, small.get());
  ASSERT_EQ(TraceInnerOfTwo(big.get(), apart.get(), &inner), ERR_OK);
  EXPECT_EQ(inner, nullptr);
  EXPECT_EQ(TraceInnerOfTwo(nullptr, apart.get(), &inner), ERR_BAD_ARG);
}

TEST(TraceInnerOfTwoPlanar, TiltedPlane) {
  // The squares of the test above turned 30 degrees about the x axis.
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  auto tilt = [&](std::vector<TestVertex> vs) {
    for (TestVertex& v : vs) {
      const double y = v.y;
      v.y = c * y;
      v.z = s * y + 1;
    }
    return MakeTrace(vs);
  };
  TraceHandle big(tilt({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle small(tilt({{2, 2, 0}, {2, 4, 0}, {4, 4, 0}, {4, 2, 0}, {2, 2, 0}}));
  Trace_t* inner = nullptr;
  ASSERT_EQ(TraceContainment(big.get(), small.get(), &inner), ERR_OK);
  EXPECT_EQ(inner, small.get());
  // Not in one plane: none.
  TraceHandle flat(MakeTrace({{2, 2, 0}, {2, 4, 0}, {4, 4, 0}, {4, 2, 0}, {2, 2, 0}}));
  ASSERT_EQ(TraceInnerOfTwoPlanar(big.get(), flat.get(), &inner), ERR_OK);
  EXPECT_EQ(inner, nullptr);
}

}  // namespace

// A point whose nearest point on the trace is a vertex is judged across the
// corner there whenever the corner rule decides, on fine teeth, a fan of
// lines through one point, an arc between lines and an open zig-zag: the
// side must be what the corner rule alone gives, for points at every
// direction and at several distances around every vertex.
TEST(TracePointSide, PointsNearestToACornerTakeTheCornerRulesSide) {
  std::vector<std::unique_ptr<TraceHandle>> shapes;
  auto keep = [&](Trace_t* t) { shapes.push_back(std::make_unique<TraceHandle>(t)); };
  keep(ToothedStar(400, 0.5));
  keep(ToothedStar(60, 3.0));
  {
    std::vector<TestVertex> fan;
    for (int i = 0; i < 12; ++i) {
      const double a = 2.0 * M_PI * i / 12.0;
      fan.push_back({0, 0, 0});
      fan.push_back({10 * std::cos(a), 10 * std::sin(a), 0});
    }
    fan.push_back({0, 0, 0});
    keep(MakeTrace(fan));
  }
  keep(MakeTrace({{0, 0, 0}, {10, 0, 0}, {13, 3, 0, TRACE_VF_ARC}, {10, 6, 0}, {0, 6, 0}, {0, 0, 0}}));
  keep(MakeTrace({{0, 0, 0}, {1, 5, 0}, {2, 0, 0}, {3, 5, 0}, {3.01, 0, 0}, {8, 0.1, 0}}));
  int judged = 0;
  for (size_t s = 0; s < shapes.size(); ++s) {
    SCOPED_TRACE(s);
    const Trace_t* t = shapes[s]->get();
    for (const TraceVertex_t& v : Vertices(t)) {
      for (const double r : {1e-4, 1e-2, 0.3}) {
        for (int k = 0; k < 48; ++k) {
          const double a = 2.0 * M_PI * (k + 0.37) / 48.0;
          const Vec3_t p{v.x + r * std::cos(a), v.y + r * std::sin(a), 0.0};
          Vec3_t q{};
          double d = 0.0, u = 0.0;
          TraceNearestPointXY(&p, t, &q, &d, &u, nullptr, nullptr, nullptr, nullptr);
          if (d <= kTraceSamePoint) continue;
          if (std::fabs(u) > kTraceSamePoint && std::fabs(u - 1.0) > kTraceSamePoint) continue;
          const int corner = TracePointSideTol(kTraceSamePoint, &p, t, nullptr, nullptr);
          if (corner == 0) continue;
          ++judged;
          ASSERT_EQ(TracePointSide(&p, t), corner) << "(" << p.x << ", " << p.y << ")";
        }
      }
    }
  }
  // The points above must reach the corner rule, or nothing was judged.
  EXPECT_GT(judged, 1000);
}
