// Valley meshes: matched rows and strips between neighbouring traces, the
// clean-up of a group's traces, and passes along the band judged against
// an independent resampling of the traces the mesh was spun through (the
// mesh's cut in each trace's own plane is that trace).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/array.h"
#include "trace/tracePositions.h"
#include "base/geomath.h"
#include "strategies/TA2Curves.h"
#include "strategies/TA2CurvesValley.h"
#include "tests/support/cancel_monitor.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/path_output_fixture.h"
#include "tests/support/projection_scene.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

using path_output_test::OwnedHolders;
using testsupport::JudgeCases;

// A trace whose first vertex carries `first` as auxDir0 and whose last
// carries `last` as auxDir1: the plane normal is their cross product.
Trace_t* ValleyTrace(const PointRun& points, Vec3_t first = {0, 0, 1}, Vec3_t last = {0, 1, 0}) {
  Trace_t* t = PolylineTrace(points);
  TraceFirstVertex(t)->auxDir0 = first;
  TraceLastVertex(t)->auxDir1 = last;
  return t;
}

// The valley floor z(x, y) of the judged groups.
double ValleyFloor(double x, double y) { return 0.02 * (y - 50) * (y - 50) + 0.05 * x; }

// A trace in the plane x = const from y 20 to 80 on the floor, n intervals.
PointRun ValleyTraceAcross(double x, int n) {
  PointRun p;
  for (int i = 0; i <= n; ++i) {
    const double y = 20 + 60.0 * i / n;
    p.push_back({x, y, ValleyFloor(x, y)});
  }
  return p;
}

// The point at fraction f of the polyline's 3D length.
Vec3_t ValleyAtFraction(const PointRun& p, double f) {
  double total = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) total += geo::Dist(p[i], p[i + 1]);
  double want = f * total;
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const double l = geo::Dist(p[i], p[i + 1]);
    if (want <= l || i + 2 == p.size()) return geo::AddScaled(p[i], geo::Sub(p[i + 1], p[i]), l > 0 ? want / l : 0);
    want -= l;
  }
  return p.back();
}

double ValleyLength(const PointRun& p) {
  double total = 0;
  for (size_t i = 0; i + 1 < p.size(); ++i) total += geo::Dist(p[i], p[i + 1]);
  return total;
}

TEST(ValleyMeshMatchRows, TracesOfThreeAndFiveVerticesGiveRowsOfEightAndAtMostFourteenTriangles) {
  const PointRun p{{0, 0, 0}, {0, 10, 1}, {0, 20, 0}};
  const PointRun q{{10, 0, 0}, {10, 4, 2}, {10, 9, 3}, {10, 15, 2}, {10, 20, 0}};
  Trace_t* tp = PolylineTrace(p);
  Trace_t* tq = PolylineTrace(q);
  Array_t* a = nullptr;
  Array_t* b = nullptr;
  ASSERT_EQ(ValleyMeshMatchRows(tp, tq, &a, &b), ERR_OK);
  ASSERT_EQ(ArrayCount(a), 8);
  ASSERT_EQ(ArrayCount(b), 8);
  // Brute force: every vertex of the other trace brings its nearest vertex
  // of this one; with this one's own vertices the row holds each index as
  // often as it was nearest plus one, in index order.
  const auto check = [](const Array_t* row, const PointRun& own, const PointRun& other) {
    std::vector<int> want;
    for (const Vec3_t& o : other) {
      size_t best = 0;
      for (size_t j = 1; j < own.size(); ++j) {
        if (geo::Dist(own[j], o) < geo::Dist(own[best], o)) best = j;
      }
      want.push_back(static_cast<int>(best));
    }
    for (size_t j = 0; j < own.size(); ++j) want.push_back(static_cast<int>(j));
    std::sort(want.begin(), want.end());
    for (int i = 0; i < ArrayCount(row); ++i) {
      const auto* v = static_cast<const TraceVertex_t*>(ArrayAt(row, i));
      EXPECT_EQ(v->flags, want[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(geo::Dist(TraceVertexPos(v), own[static_cast<size_t>(v->flags)]), 0.0) << i;
    }
  };
  check(a, p, q);
  check(b, q, p);
  meshtest::MeshPtr mesh = meshtest::NewMesh(4);
  ASSERT_EQ(ValleyMeshStrip(a, b, mesh.get()), ERR_OK);
  EXPECT_GT(mesh->triangleCount, 0);
  EXPECT_LE(mesh->triangleCount, 14);
  ASSERT_EQ(ArrayTruncate(b, 7), ERR_OK);
  EXPECT_EQ(ValleyMeshStrip(a, b, mesh.get()), ERR_BAD_ARG);
  ArrayFree(a);
  ArrayFree(b);
  RingDestroy(&tp);
  RingDestroy(&tq);
}

// The corners of a mesh triangle.
void ValleyCorners(const MeshTriangle_t& t, Vec3_t out[3]) {
  const MeshVertex_t* v[3] = {t.e0->end0, t.e0->end1, t.e1->end0 == t.e0->end0 || t.e1->end0 == t.e0->end1
                                                           ? t.e1->end1
                                                           : t.e1->end0};
  for (int i = 0; i < 3; ++i) out[i] = {v[i]->x, v[i]->y, v[i]->z};
}

TEST(ValleyMeshBuild, StripsHoldEveryTraceSegmentAsAnEdgeAndSpanOnlyNeighbouringTraces) {
  std::mt19937 rng(8);
  std::uniform_int_distribution<int> vertices(2, 20);
  const int cases = JudgeCases(40, 8);
  for (int n = 0; n < cases; ++n) {
    const int count = 2 + n % 5;
    std::vector<PointRun> traces;
    OwnedTraceList list;
    for (int i = 0; i < count; ++i) {
      traces.push_back(ValleyTraceAcross(10.0 * i + (n % 3), vertices(rng)));
      AppendPolyline(traces.back(), &list.l);
    }
    meshtest::MeshPtr mesh = meshtest::NewMesh(8);
    ASSERT_EQ(ValleyMeshBuild(nullptr, list.l, mesh.get()), ERR_OK);
    // Brute force over all triangles: the trace each corner lies on (the
    // traces lie in the planes x = 10 i + const), and the triangles' edges.
    const double eps = 1e-4;
    std::vector<std::pair<Vec3_t, Vec3_t>> edges;
    for (int t = 0; t < mesh->triangleCount; ++t) {
      Vec3_t c[3];
      ValleyCorners(mesh->triangles[t], c);
      int lo = 1 << 30, hi = -1;
      for (const Vec3_t& p : c) {
        const int i = static_cast<int>(std::lround((p.x - (n % 3)) / 10.0));
        lo = std::min(lo, i);
        hi = std::max(hi, i);
      }
      EXPECT_LE(hi - lo, 1) << "case " << n << " triangle " << t;
      for (int e = 0; e < 3; ++e) edges.emplace_back(c[e], c[(e + 1) % 3]);
    }
    // Rows of |P| + |Q| entries: at most 2 (|P| + |Q| - 1) triangles a pair.
    size_t most = 0;
    for (size_t i = 0; i + 1 < traces.size(); ++i) most += 2 * (traces[i].size() + traces[i + 1].size() - 1);
    EXPECT_LE(static_cast<size_t>(mesh->triangleCount), most) << n;
    for (size_t i = 0; i < traces.size(); ++i) {
      for (size_t j = 0; j + 1 < traces[i].size(); ++j) {
        const Vec3_t a = traces[i][j], b = traces[i][j + 1];
        const bool found = std::any_of(edges.begin(), edges.end(), [&](const std::pair<Vec3_t, Vec3_t>& e) {
          return (geo::Dist(e.first, a) < eps && geo::Dist(e.second, b) < eps) ||
                 (geo::Dist(e.first, b) < eps && geo::Dist(e.second, a) < eps);
        });
        EXPECT_TRUE(found) << "case " << n << " trace " << i << " segment " << j;
      }
    }
  }
}

TEST(ValleyMeshPrepare, DropsSingleVerticesAndTracesWhoseChordMeetsThePreviousKeptChord) {
  struct Case {
    const char* name;
    PointRun second;
    bool kept;
  };
  const PointRun first{{0, 0, 0}, {0, 10, 0}};
  const std::vector<Case> cases{
      {"parallel", {{5, 0, 0}, {5, 10, 0}}, true},
      {"one vertex", {{5, 0, 0}}, false},
      {"chord touching at an end", {{0, 10, 0}, {5, 20, 0}}, false},
      {"chord crossing", {{-5, 5, 0}, {5, 5, 0}}, false},
      {"collinear overlap", {{0, 5, 0}, {0, 15, 0}}, false},
  };
  for (const Case& k : cases) {
    OwnedHolders groups;
    TraceListNode_t* traces = nullptr;
    AppendPolyline(first, &traces);
    AppendPolyline(k.second, &traces);
    // A third trace beyond is tested against the last kept one.
    AppendPolyline({{10, 0, 0}, {10, 10, 0}}, &traces);
    path_output_test::AddHolder(&groups.holders, traces);
    ASSERT_EQ(ValleyMeshPrepare(nullptr, 0.01, groups.holders), ERR_OK) << k.name;
    EXPECT_EQ(ListPoints(groups.holders->traces).size(), k.kept ? 3u : 2u) << k.name;
  }
}

TEST(ValleyMeshPrepare, FoldsSteepTinyEndsAndSplitsEndSegmentsWhereNeighboursMeet) {
  const double m = 0.1;
  OwnedHolders groups;
  TraceListNode_t* traces = nullptr;
  // A 0.0005 vertical drop at the start (at most 0.01 m, steep): folded.
  AppendPolyline({{0, 0, 1.0005}, {0, 0, 1}, {0, 10, 1}, {0, 20, 1}}, &traces);
  // Its first vertex 0.1 from the first trace's (under 2 m): both first
  // segments longer than 2.01 m get a vertex 2 m along.
  AppendPolyline({{0.1, 0, 1}, {5, 10, 1}, {10, 20, 1}}, &traces);
  path_output_test::AddHolder(&groups.holders, traces);
  ASSERT_EQ(ValleyMeshPrepare(nullptr, m, groups.holders), ERR_OK);
  const auto got = ListPoints(groups.holders->traces);
  ASSERT_EQ(got.size(), 2u);
  ASSERT_EQ(got[0].size(), 4u);
  EXPECT_NEAR(geo::Dist(got[0][0], {0, 0, 1}), 0.0, 1e-12);
  EXPECT_NEAR(geo::Dist(got[0][1], {0, 2 * m, 1}), 0.0, 1e-12);
  ASSERT_EQ(got[1].size(), 4u);
  EXPECT_NEAR(geo::Dist(got[1][0], got[1][1]), 2 * m, 1e-12);
}

struct ValleyGroups {
  OwnedHolders groups;
  std::vector<PointRun> traces;
};

void ValleyAddGroup(ValleyGroups* g, const std::vector<PointRun>& traces, const std::vector<bool>& planes) {
  TraceListNode_t* list = nullptr;
  for (size_t i = 0; i < traces.size(); ++i) {
    Trace_t* t = planes[i] ? ValleyTrace(traces[i]) : ValleyTrace(traces[i], {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
  }
  path_output_test::AddHolder(&g->groups.holders, list);
}

// Passes along the band equal the blend of the traces themselves: c =
// trunc(Lmax / s + 1) intervals, point k of every trace (with a plane) into
// pass k, in either direction.
void ValleyJudgeAlong(const std::vector<PointRun>& traces, const std::vector<bool>& planes, double s,
                const std::vector<PointRun>& got, const std::string& what) {
  double longest = 0;
  std::vector<PointRun> used;
  for (size_t i = 0; i < traces.size(); ++i) {
    if (!planes[i]) continue;
    used.push_back(traces[i]);
    longest = std::max(longest, ValleyLength(traces[i]));
  }
  const int c = static_cast<int>(std::trunc(longest / s + 1));
  ASSERT_EQ(got.size(), static_cast<size_t>(c + 1)) << what;
  const double tol = 1e-3;
  for (int k = 0; k <= c; ++k) {
    PointRun want;
    for (const PointRun& t : used) want.push_back(ValleyAtFraction(t, static_cast<double>(k) / c));
    const PointRun& pass = got[static_cast<size_t>(k)];
    ASSERT_EQ(pass.size(), want.size()) << what << " pass " << k;
    const bool reversed = geo::Dist(pass.front(), want.front()) > geo::Dist(pass.front(), want.back());
    for (size_t i = 0; i < want.size(); ++i) {
      const Vec3_t& w = want[reversed ? want.size() - 1 - i : i];
      ASSERT_LE(geo::Dist(pass[i], w), tol) << what << " pass " << k << " point " << i;
    }
  }
}

TEST(ValleyMeshAlong, PassesBlendTheCutsOfGeneratedValleysLikeTheTracesThemselves) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  std::mt19937 rng(204);
  std::uniform_int_distribution<int> vertices(3, 24);
  std::uniform_real_distribution<double> u(0, 1);
  const int cases = JudgeCases(24, 4);
  for (int n = 0; n < cases; ++n) {
    const int count = 3 + static_cast<int>(u(rng) * 5);
    std::vector<PointRun> traces;
    std::vector<bool> planes;
    for (int i = 0; i < count; ++i) {
      traces.push_back(ValleyTraceAcross(100 + 10.0 * i, vertices(rng)));
      // A trace without a plane (zero direction fields) cuts nothing.
      planes.push_back(!(i > 0 && i + 1 < count && u(rng) < 0.2));
    }
    double s = 4 + u(rng) * 10;
    // The mesh holds single-precision corners: keep the pass count away
    // from the edge of a truncation.
    double longest = 0;
    for (size_t i = 0; i < traces.size(); ++i) {
      if (planes[i]) longest = std::max(longest, ValleyLength(traces[i]));
    }
    while (std::fabs(longest / s - std::round(longest / s)) < 1e-3) s += 0.01;
    ValleyGroups g;
    ValleyAddGroup(&g, traces, planes);
    ASSERT_EQ(ValleyMeshAlong(nullptr, TWO_CURVES_LINK_AS_IS, s, scene.setup.get(), &g.groups.holders), ERR_OK) << n;
    ASSERT_NE(g.groups.holders, nullptr) << n;
    ASSERT_EQ(g.groups.holders->next, g.groups.holders) << n;
    ValleyJudgeAlong(traces, planes, s, ListPoints(g.groups.holders->traces), "case " + std::to_string(n));
  }
}

TEST(ValleyMeshAlong, GroupWithoutCutsIsDroppedAndCancelKeepsTheGroups) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  {
    ValleyGroups g;
    ValleyAddGroup(&g, {ValleyTraceAcross(100, 6), ValleyTraceAcross(110, 6)}, {false, false});
    ASSERT_EQ(ValleyMeshAlong(nullptr, TWO_CURVES_LINK_AS_IS, 5.0, scene.setup.get(), &g.groups.holders), ERR_OK);
    EXPECT_EQ(g.groups.holders, nullptr);
  }
  {
    ValleyGroups g;
    ValleyAddGroup(&g, {ValleyTraceAcross(100, 6), ValleyTraceAcross(110, 6)}, {true, true});
    ValleyAddGroup(&g, {ValleyTraceAcross(200, 6), ValleyTraceAcross(210, 6)}, {true, true});
    testsupport::CancelAfter cancel(0);
    EXPECT_EQ(ValleyMeshAlong(&cancel, TWO_CURVES_LINK_AS_IS, 5.0, scene.setup.get(), &g.groups.holders),
              ERR_CANCELLED);
    EXPECT_EQ(GroupPassPoints(g.groups.holders).size(), 4u);
  }
  {
    // Cancelled at the second group: the first group's passes are freed,
    // the second group stays as it was.
    ValleyGroups g;
    ValleyAddGroup(&g, {ValleyTraceAcross(100, 6), ValleyTraceAcross(110, 6)}, {true, true});
    ValleyAddGroup(&g, {ValleyTraceAcross(200, 6), ValleyTraceAcross(210, 6), ValleyTraceAcross(220, 6)}, {true, true, true});
    testsupport::CancelAfter cancel(2);
    EXPECT_EQ(ValleyMeshAlong(&cancel, TWO_CURVES_LINK_AS_IS, 5.0, scene.setup.get(), &g.groups.holders),
              ERR_CANCELLED);
    EXPECT_EQ(GroupPassPoints(g.groups.holders).size(), 3u);
  }
}

TEST(ValleyMeshAlong, ZigzagReversesEverySecondPass) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  ValleyGroups g;
  const std::vector<PointRun> traces{ValleyTraceAcross(100, 8), ValleyTraceAcross(110, 5), ValleyTraceAcross(120, 7)};
  ValleyAddGroup(&g, traces, {true, true, true});
  // Stepover 30: passes 10 to 20 apart in y, farther than 1.25 stepovers
  // from nothing: the ends of neighbours lie one pass spacing apart, under
  // 1.25 x 30, and are linked over the part (the box far below: no valid
  // positions, so a straight join).
  ASSERT_EQ(ValleyMeshAlong(nullptr, TWO_CURVES_LINK_ZIGZAG, 30.0, scene.setup.get(), &g.groups.holders), ERR_OK);
  const auto got = ListPoints(g.groups.holders->traces);
  ASSERT_EQ(got.size(), 1u);
  // Three traces (about 60 long): c = 3, four passes of three points.
  ASSERT_EQ(got[0].size(), 12u);
  EXPECT_NEAR(got[0][2].x, got[0][3].x, 1e-3);
  EXPECT_NEAR(got[0][5].x, got[0][6].x, 1e-3);
}

TEST(ValleyMeshAlong, ReversedLinkingRunsEveryPassTheOtherWay) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  const std::vector<PointRun> traces{ValleyTraceAcross(100, 9), ValleyTraceAcross(120, 4), ValleyTraceAcross(140, 6)};
  std::vector<std::vector<PointRun>> got;
  for (const int32_t linking : {TWO_CURVES_LINK_AS_IS, TWO_CURVES_LINK_REVERSED}) {
    ValleyGroups g;
    ValleyAddGroup(&g, traces, {true, true, true});
    ASSERT_EQ(ValleyMeshAlong(nullptr, linking, 7.0, scene.setup.get(), &g.groups.holders), ERR_OK);
    got.push_back(ListPoints(g.groups.holders->traces));
  }
  ASSERT_EQ(got[0].size(), got[1].size());
  ASSERT_GT(got[0].size(), 2u);
  for (size_t k = 0; k < got[0].size(); ++k) {
    PointRun back = got[1][k];
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back.size(), got[0][k].size());
    for (size_t i = 0; i < back.size(); ++i) EXPECT_LE(geo::Dist(back[i], got[0][k][i]), 1e-12);
  }
}

// A V valley: traces along y from 20 to 80 at x = 100 + 10 i, z = 0.1 |y - 50|.
std::vector<PointRun> ValleyVee(int count, int intervals) {
  std::vector<PointRun> traces;
  for (int i = 0; i < count; ++i) {
    PointRun p;
    for (int k = 0; k <= intervals; ++k) {
      const double y = 20 + 60.0 * k / intervals;
      p.push_back({100 + 10.0 * i, y, 0.1 * std::fabs(y - 50)});
    }
    traces.push_back(p);
  }
  return traces;
}

// The length of the output's segments lying at height z (both ends within
// 1e-6), and the heights of all output vertices.
double ValleyLengthAtHeight(const std::vector<PointRun>& passes, double z) {
  double total = 0;
  for (const PointRun& p : passes) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (std::fabs(p[i].z - z) < 1e-6 && std::fabs(p[i + 1].z - z) < 1e-6) total += geo::Dist(p[i], p[i + 1]);
    }
  }
  return total;
}

TEST(ValleyMeshHorizontal, HeightRangeOfThreeAndAHalfStepsAndATolerancePlusGivesFiveLevels) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  const double m = passproj::kSceneTol;
  // Height range 3: stepover (3 - m) / 3.5 gives n = 4, levels 0.875
  // stepovers apart from 3 - m / 2 down to m / 2.
  const double s = (3.0 - m) / 3.5;
  for (const int32_t linking : {TWO_CURVES_LINK_AS_IS, TWO_CURVES_LINK_ZIGZAG}) {
    ValleyGroups g;
    ValleyAddGroup(&g, ValleyVee(5, 12), {true, true, true, true, true});
    ASSERT_EQ(ValleyMeshHorizontal(nullptr, linking, 0, s, scene.setup.get(), &g.groups.holders), ERR_OK);
    const auto passes = GroupPassPoints(g.groups.holders);
    ASSERT_FALSE(passes.empty());
    for (int i = 0; i <= 4; ++i) {
      const double z = 3.0 - m / 2 - i * 0.875 * s;
      // Two level lines, one on each flank, 40 long.
      EXPECT_NEAR(ValleyLengthAtHeight(passes, z), 80.0, 1e-3) << "level " << i << " linking " << linking;
    }
    EXPECT_EQ(ValleyLengthAtHeight(passes, 3.0 - m / 2 - 5 * 0.875 * s), 0.0);
  }
}

TEST(ValleyMeshParallel, PlanesRunAcrossTheBandWithEqualMarginsFromTheRight) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  const double m = passproj::kSceneTol;
  const double s = 7.0;
  ValleyGroups g;
  ValleyAddGroup(&g, ValleyVee(5, 12), {true, true, true, true, true});
  // Angle 0, side 0: d along +X, planes y = const, g = y from 20 to 80.
  ASSERT_EQ(ValleyMeshParallel(nullptr, TWO_CURVES_LINK_AS_IS, s, 0.0, 0, scene.setup.get(), &g.groups.holders),
            ERR_OK);
  const auto passes = GroupPassPoints(g.groups.holders);
  const int n = static_cast<int>(std::trunc((60 - m) / s));
  const double o = std::fabs(60 - n * s) / 2;
  for (int i = 0; i <= n; ++i) {
    const double y = 20 + o + i * s;
    // The cut in the plane y runs across all five traces, x 100 to 140.
    double lo = 1e9, hi = -1e9;
    for (const PointRun& p : passes) {
      for (const Vec3_t& v : p) {
        if (std::fabs(v.y - y) < 1e-4) {
          lo = std::min(lo, v.x);
          hi = std::max(hi, v.x);
        }
      }
    }
    EXPECT_NEAR(lo, 100.0, 1e-3) << "plane " << i;
    EXPECT_NEAR(hi, 140.0, 1e-3) << "plane " << i;
  }
  EXPECT_NEAR(o, 80 - (20 + o + n * s), 1e-12);
}

TEST(ValleyMeshSides, CutEndsFarFromTheSidesInHeightGetNoCrossing) {
  const double m = 0.01;
  OwnedTraceList traces;
  AppendPolyline({{0, 0, 0}, {0, 10, 0}}, &traces.l);
  AppendPolyline({{10, 0, 0}, {10, 10, 0}}, &traces.l);
  struct Case {
    const char* name;
    double z;
    int crossings;
  };
  for (const Case& k : std::vector<Case>{{"level with the side", 0.0, 2}, {"within m", 0.8 * m, 2},
                                         {"more than m higher", 2 * m, 0}, {"more than m lower", -2 * m, 0}}) {
    TraceListNode_t* cut = nullptr;
    AppendPolyline({{0, 5, k.z}, {10, 5, k.z}}, &cut);
    ArrayPtr_t* cuts = nullptr;
    ASSERT_EQ(ArrayPtrCreate(1, 1, &cuts), ERR_OK);
    ASSERT_EQ(ArrayPtrAdd(cut, cuts), ERR_OK);
    Array_t* crossings = nullptr;
    ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), 4, 4, &crossings), ERR_OK);
    OwnedTraceList sides;
    ASSERT_EQ(ValleyMeshSides(m, traces.l, cuts, &sides.l, crossings), ERR_OK) << k.name;
    // An open band: one side trace round it.
    EXPECT_EQ(ListPoints(sides.l).size(), 1u) << k.name;
    ASSERT_EQ(ArrayCount(crossings), k.crossings) << k.name;
    for (int i = 0; i < ArrayCount(crossings); ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
      EXPECT_EQ(c->second.z, k.z) << k.name;
      EXPECT_NEAR(c->second.y, 5.0, 1e-12) << k.name;
    }
    ArrayFree(crossings);
    TraceFreeList(&cut);
    ArrayPtrFree(cuts);
  }
  // A closed band (first and last traces meet at both ends): two sides.
  OwnedTraceList ring;
  AppendPolyline({{0, 0, 0}, {0, 10, 0}}, &ring.l);
  AppendPolyline({{10, 0, 0}, {10, 10, 0}}, &ring.l);
  AppendPolyline({{0, 0, 0}, {0, 10, 0.001}}, &ring.l);
  Array_t* crossings = nullptr;
  ASSERT_EQ(ArrayCreate(static_cast<int>(sizeof(TraceCrossing_t)), 4, 4, &crossings), ERR_OK);
  OwnedTraceList sides;
  ASSERT_EQ(ValleyMeshSides(m, ring.l, nullptr, &sides.l, crossings), ERR_OK);
  EXPECT_EQ(ListPoints(sides.l).size(), 2u);
  ArrayFree(crossings);
}

TEST(ValleyMeshVariants, GroupsWithoutTrianglesGiveNothingAndBadStepoversAreRefused) {
  passproj::BallScene scene(meshtest::GeomOf(meshtest::BuiltBox({0, 0, -10}, {1, 1, -9})));
  using Variant = ErrorKind (*)(ProjSetup_t*, double, TraceListListNode_t**);
  const std::vector<std::pair<const char*, Variant>> variants{
      {"along", [](ProjSetup_t* st, double s, TraceListListNode_t** g) {
         return ValleyMeshAlong(nullptr, TWO_CURVES_LINK_AS_IS, s, st, g);
       }},
      {"levels", [](ProjSetup_t* st, double s, TraceListListNode_t** g) {
         return ValleyMeshHorizontal(nullptr, TWO_CURVES_LINK_ZIGZAG, 0, s, st, g);
       }},
      {"planes", [](ProjSetup_t* st, double s, TraceListListNode_t** g) {
         return ValleyMeshParallel(nullptr, TWO_CURVES_LINK_AS_IS, s, 30.0, 1, st, g);
       }},
  };
  for (const auto& [name, run] : variants) {
    {
      // One trace, and a trace of one vertex: no strip, no cut.
      ValleyGroups g;
      ValleyAddGroup(&g, {ValleyTraceAcross(100, 5)}, {true});
      ValleyAddGroup(&g, {ValleyTraceAcross(100, 5), {{110, 20, 0}}}, {true, true});
      ASSERT_EQ(run(scene.setup.get(), 5.0, &g.groups.holders), ERR_OK) << name;
      EXPECT_EQ(g.groups.holders, nullptr) << name;
    }
    for (const double s : {std::nan(""), 0.0, 1e-10}) {
      ValleyGroups g;
      ValleyAddGroup(&g, {ValleyTraceAcross(100, 5), ValleyTraceAcross(110, 5)}, {true, true});
      EXPECT_EQ(run(scene.setup.get(), s, &g.groups.holders), ERR_TWO_CURVES_STEPOVER) << name;
      EXPECT_EQ(GroupPassPoints(g.groups.holders).size(), 2u) << name;
    }
  }
}

}  // namespace
