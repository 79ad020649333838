// The judge of 3-axis toolpaths (tests/support/surface_judge.h) judged
// itself: its grid drop equals the plain brute-force drop on random meshes
// for every tool shape (also asked again at the same point or line), and it meets analytic answers over a plane, a spike,
// a ridge and a sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mesh/mesh.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_parts.h"
#include "tests/support/surface_judge.h"

namespace {

// A jittered height field with random triangles floating over it, as a soup.
meshtest::GeomPtr JudgeRandomMesh(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  meshtest::MeshPtr m = meshtest::NewMesh(1024);
  const int n = 10;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 2.0 * u(rng);
  auto P = [&](int i, int j) { return Vec3_t{-10.0 + 2.0 * i, -10.0 + 2.0 * j, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  for (int k = 0; k < 12; ++k) {
    Vec3_t c{8 * u(rng), 8 * u(rng), 3 + 2 * u(rng)};
    Vec3_t a{c.x + 2 * u(rng), c.y + 2 * u(rng), c.z + u(rng)};
    Vec3_t b{c.x + 2 * u(rng), c.y + 2 * u(rng), c.z + u(rng)};
    meshtest::AddTri(m.get(), c, a, b);
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

TEST(SurfaceJudge, GridDropEqualsThePlainBruteForceOnRandomMeshes) {
  std::mt19937_64 rng(20261215);
  const int meshes = testsupport::JudgeCases(8, 2);
  for (int c = 0; c < meshes; ++c) {
    meshtest::GeomPtr geom = JudgeRandomMesh(rng);
    for (const ContactTool& t : AllContactTools()) {
      const surfacejudge::SurfaceJudge judge(*t.tool, geom.get());
      std::uniform_real_distribution<double> q(-14.0, 14.0);
      // Fresh points, points sharing the last one's x or y, and the last
      // point again (a path judge asks for a move's start where the last
      // move ended, and the judge keeps its last answer).
      double x = 0, y = 0;
      for (int k = 0; k < 40; ++k) {
        if (k % 4 != 1 && k % 4 != 3) x = q(rng);
        if (k % 4 != 2 && k % 4 != 3) y = q(rng);
        const ref::Drop plain = ref::BruteDrop(judge.Profile(), geom.get(), x, y);
        const ref::Drop grid = judge.Drop(x, y);
        ASSERT_EQ(grid.found, plain.found) << t.name << " at " << x << "," << y;
        if (plain.found) {
          EXPECT_EQ(grid.tip, plain.tip) << t.name << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(SurfaceJudge, AnalyticPlaneSpikeRidgeAndSphere) {
  // A level plane at 2: every tool rests on it with its tip.
  meshtest::GeomPtr plane = parts::Plate(-20, -20, 20, 20, 2.0);
  for (const ContactTool& t : AllContactTools()) {
    const surfacejudge::SurfaceJudge judge(*t.tool, plane.get());
    for (double x : {-3.0, 0.0, 7.5}) {
      const ref::Drop d = judge.Drop(x, 0.25 * x);
      ASSERT_TRUE(d.found) << t.name;
      EXPECT_NEAR(d.tip, 2.0, 1e-12) << t.name;
    }
  }
  // A spike: a needle of three thin triangles with its point at (0, 0, 5).
  meshtest::MeshPtr needle = meshtest::NewMesh(16);
  meshtest::AddTri(needle.get(), {-0.001, -0.001, 0}, {0.001, -0.001, 0}, {0, 0, 5});
  meshtest::AddTri(needle.get(), {0.001, -0.001, 0}, {0, 0.001, 0}, {0, 0, 5});
  meshtest::AddTri(needle.get(), {0, 0.001, 0}, {-0.001, -0.001, 0}, {0, 0, 5});
  ASSERT_EQ(MeshBuildTopology(needle.get()), ERR_OK);
  meshtest::GeomPtr spike = meshtest::GeomOf(std::move(needle));
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);   // radius 5
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);   // radius 5
  const surfacejudge::SurfaceJudge flatJudge(*flat, spike.get()), ballJudge(*ball, spike.get());
  for (double d : {0.0, 1.0, 3.0, 4.9}) {
    EXPECT_NEAR(flatJudge.Drop(d, 0).tip, 5.0, 1e-9) << d;
    EXPECT_NEAR(ballJudge.Drop(0, d).tip, 5.0 - (5.0 - std::sqrt(25.0 - d * d)), 1e-9) << d;
  }
  EXPECT_FALSE(flatJudge.Drop(5.1, 0).found);
  // A ridge z = -|x|: the ball rests on both slopes beyond R / sqrt 2 from
  // it, on the ridge line within.
  meshtest::GeomPtr ridge = parts::Roof(false);
  const surfacejudge::SurfaceJudge ridgeJudge(*ball, ridge.get());
  for (double x : {0.0, 1.0, 3.0, 3.6, 6.0, -8.0}) {
    const double ax = std::fabs(x);
    const double expected = ax >= 5.0 / std::sqrt(2.0) ? -ax + 5.0 * (std::sqrt(2.0) - 1.0)
                                                       : -(5.0 - std::sqrt(25.0 - ax * ax));
    EXPECT_NEAR(ridgeJudge.Drop(x, 1.0).tip, expected, 1e-9) << x;
  }
  // A sphere of radius 10 finely faceted: the ball rests on it at the centre
  // distance 15 within the facets' depth.
  meshtest::MeshPtr ballMesh = meshtest::NewMesh(40000);
  meshtest::AddSphereSoup(ballMesh.get(), 10.0, 90, 180);
  ASSERT_EQ(MeshBuildTopology(ballMesh.get()), ERR_OK);
  meshtest::GeomPtr sphere = meshtest::GeomOf(std::move(ballMesh));
  const surfacejudge::SurfaceJudge sphereJudge(*ball, sphere.get());
  for (double d : {0.0, 2.0, 6.0, 9.0}) {
    const double expected = std::sqrt(225.0 - d * d) - 5.0;
    const ref::Drop got = sphereJudge.Drop(d, 0.0);
    ASSERT_TRUE(got.found);
    EXPECT_LE(got.tip, expected + 1e-9) << d;
    EXPECT_GE(got.tip, expected - 0.01) << d;  // facets of 2 degrees: depth 10 (1 - cos 1°)
  }
}

// A move that chords across the ball's cap over a ridge (tip -(5 - sqrt(25 -
// x^2)) within R / sqrt 2 of it) from x = -0.2 to 0.3, its ends on the
// reference drop: shorter than the spacing, so the plain walk drops only at
// its end and sees no gouge; sampled at a tenth of the tolerance where the
// tool runs near the surface, it finds the widest gap under the cap.
// The same move a millimetre higher is far from the surface everywhere and
// gets no fine samples.
TEST(SurfaceJudge, FineSamplingNearTheSurfaceFindsAGougeBetweenSamples) {
  meshtest::GeomPtr ridge = parts::Roof(false);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);  // radius 5
  const surfacejudge::SurfaceJudge judge(*ball, ridge.get());
  auto cap = [](double x) { return -(5.0 - std::sqrt(25.0 - x * x)); };
  // The move falls by m per unit of x; the gap to the cap is widest where
  // the cap falls as fast, at x = -5 m / sqrt(1 + m^2).
  const double m = (cap(0.3) - cap(-0.2)) / 0.5;
  const double xw = -5.0 * m / std::sqrt(1.0 + m * m);
  const double deepest = cap(xw) - (cap(-0.2) + m * (xw + 0.2));
  struct Case {
    const char* what;
    double lift;         // of the move above the reference drop at its ends
    double nearBand;     // 0: the plain walk
    double gouge;        // the deepest gouge expected
    bool fine;           // fine samples taken
  } cases[] = {
      {"plain walk", 0.0, 0.0, 0.0, false},
      {"near the surface", 0.0, 0.03, deepest, true},
      {"a millimetre above", 1.0, 0.03, -1.0, false},
  };
  for (const Case& c : cases) {
    posting_test::CanonMove m;
    m.feed = true;
    m.start = posting_test::CanonPoint{-0.2, 1.0, cap(-0.2) + c.lift};
    m.end = posting_test::CanonPoint{0.3, 1.0, cap(0.3) + c.lift};
    surfacejudge::Verdict v;
    surfacejudge::JudgeMove(judge, m, 0.01, 0.0, surfacejudge::MoveSampling{0.5, c.nearBand}, &v);
    // Found within the fine step's reach: a step of 0.001 misses the
    // widest gap by at most its curvature over half a step.
    EXPECT_NEAR(v.deepestGouge, c.gouge, 1e-7) << c.what;
    EXPECT_EQ(v.fineSamples > 0, c.fine) << c.what;
    EXPECT_EQ(v.cutPoints, 1) << c.what;
  }
}

}  // namespace
