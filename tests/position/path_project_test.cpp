// Passes projected onto the part: bridging of unreached stretches on rings
// built by hand, and whole traces over a part with a gap, beside the part
// and under a cancelled monitor.
#include "position/PathProject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/position_owners.h"
#include "tests/support/position_parts.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/simplify_reference.h"
#include "tests/support/surface_drop.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"
#include "trace/traceResample.h"

namespace {

using RingPtr = RingOwnerPtr;

RingPtr NewPositions() {
  Ring_t* r = nullptr;
  EXPECT_EQ(RingCreateReserved(sizeof(TposResult_t), kPathProjectReserve, &r), ERR_OK);
  return RingPtr(r);
}

std::vector<TposResult_t> Items(const Ring_t* ring) {
  std::vector<TposResult_t> out;
  RingNode_t* first = RingFirstNode(ring);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(*static_cast<TposResult_t*>(n->payload));
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

// Positions along x at the given path x, valid where the pattern says 'V',
// heights and normals' x from the lists; tool XY away from the path.
RingPtr Positions(const std::string& pattern, const std::vector<double>& x, const std::vector<double>& h) {
  RingPtr r = NewPositions();
  for (size_t i = 0; i < pattern.size(); ++i) {
    TposResult_t p;
    TposReset(&p);
    p.pathPoint = Vec3_t{x[i], 1, 0};
    p.toolPosition = Vec3_t{x[i] + 0.5, 7, h[i]};
    p.contactNormal = Vec3_t{h[i], 0, 1};
    if (pattern[i] == 'N') p.toolPosition.z = std::numeric_limits<double>::quiet_NaN();
    if (pattern[i] == 'V' || pattern[i] == 'N') p.flags |= TPOS_F_VALID;
    EXPECT_EQ(PathProjectAppendPoint(r.get(), &p), ERR_OK);
  }
  return r;
}

TEST(PathProjectFillGaps, BridgesRunsAndDropsUnreachedEnds) {
  const struct {
    std::string pattern;
    std::vector<double> x, h;
    std::vector<double> wantX, wantH;  // tool x and height after
  } cases[] = {
      // One run: heights by the share of path length.
      {"VIIV", {0, 1, 2, 4}, {0, 9, 9, 4}, {0.5, 1, 2, 4}, {0, 1, 2, 4}},
      // Unreached ends go; the valid ones keep their tool XY.
      {"IIVIVI", {0, 1, 2, 3, 4, 5}, {9, 9, 2, 9, 6, 9}, {2.5, 3, 4}, {2, 4, 6}},
      // Two runs sharing the valid position between them.
      {"VIVIIV", {0, 1, 2, 3, 4, 5}, {0, 9, 2, 9, 9, 5}, {0.5, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
      // No path length: the mean height.
      {"VIV", {3, 3, 3}, {1, 9, 5}, {3.5, 3, 3}, {1, 3, 5}},
      {"IIII", {0, 1, 2, 3}, {0, 0, 0, 0}, {}, {}},
      {"VVV", {0, 1, 2}, {1, 2, 3}, {0.5, 1.5, 2.5}, {1, 2, 3}},
      {"", {}, {}, {}, {}},
      // A valid flag over a tool point that is not a number: bridged inside
      // the pass, trimmed at its ends, never spread over a bridge.
      {"VNV", {0, 1, 2}, {0, 9, 2}, {0.5, 1, 2}, {0, 1, 2}},
      {"NVVN", {0, 1, 2, 3}, {9, 1, 2, 9}, {1.5, 2.5}, {1, 2}},
      {"NN", {0, 1}, {9, 9}, {}, {}},
  };
  for (const auto& c : cases) {
    RingPtr r = Positions(c.pattern, c.x, c.h);
    PathProjectFillGaps(r.get());
    const std::vector<TposResult_t> got = Items(r.get());
    ASSERT_EQ(got.size(), c.wantH.size()) << c.pattern;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(TposIsValid(&got[i])) << c.pattern << " " << i;
      EXPECT_DOUBLE_EQ(got[i].toolPosition.x, c.wantX[i]) << c.pattern << " " << i;
      EXPECT_DOUBLE_EQ(got[i].toolPosition.z, c.wantH[i]) << c.pattern << " " << i;
    }
  }
  // Normals are blended by the same share, not renormalised; a zero-length
  // bridge takes the normal before it.
  RingPtr r = Positions("VIIV", {0, 1, 2, 4}, {0, 9, 9, 4});
  PathProjectFillGaps(r.get());
  std::vector<TposResult_t> got = Items(r.get());
  EXPECT_DOUBLE_EQ(got[1].contactNormal.x, 1.0);
  EXPECT_DOUBLE_EQ(got[2].contactNormal.x, 2.0);
  EXPECT_DOUBLE_EQ(got[2].contactNormal.z, 1.0);
  r = Positions("VIV", {3, 3, 3}, {1, 9, 5});
  PathProjectFillGaps(r.get());
  got = Items(r.get());
  EXPECT_DOUBLE_EQ(got[1].contactNormal.x, 1.0);
  PathProjectFillGaps(nullptr);
}

// A ring of valid positions at the given tool points.
RingPtr ToolPoints(const std::vector<Vec3_t>& pts) {
  RingPtr r = NewPositions();
  for (const Vec3_t& q : pts) {
    TposResult_t p;
    TposReset(&p);
    p.pathPoint = q;
    p.toolPosition = q;
    p.flags |= TPOS_F_VALID;
    EXPECT_EQ(PathProjectAppendPoint(r.get(), &p), ERR_OK);
  }
  return r;
}

std::vector<Vec3_t> ToolPointsOf(const Ring_t* ring) {
  std::vector<Vec3_t> out;
  for (const TposResult_t& p : Items(ring)) out.push_back(p.toolPosition);
  return out;
}

bool Same(const Vec3_t& a, const Vec3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The farthest any of the points lies from the kept polyline, each point
// measured against the kept segment that spans it (the kept points are a
// subsequence of the points, which are distinct). -1 when the kept points
// are not such a subsequence or the ends are not kept.
double Stray(const std::vector<Vec3_t>& all, const std::vector<Vec3_t>& kept) {
  if (kept.size() < 2 || !Same(kept.front(), all.front()) || !Same(kept.back(), all.back())) return -1;
  double worst = 0;
  size_t k = 0;
  for (const Vec3_t& p : all) {
    if (k + 1 < kept.size() && Same(p, kept[k + 1])) {
      ++k;
      continue;
    }
    if (Same(p, kept[k])) continue;
    if (k + 1 >= kept.size()) return -1;
    worst = std::max(worst, ref::SimplifySegmentDistance(p, kept[k], kept[k + 1]));
  }
  return k + 1 == kept.size() ? worst : -1;
}

// The thinning as the rule reads without re-measuring: only the candidate
// is compared with the new chord. Kept here to show that the slowly turning
// arc below tells the two rules apart.
std::vector<Vec3_t> CandidateOnlySimplify(double e, const std::vector<Vec3_t>& pts) {
  std::vector<Vec3_t> kept;
  if (pts.size() < 3) return pts;
  std::vector<bool> dropped(pts.size(), false);
  size_t a = 0;
  for (size_t b = 1; b + 1 < pts.size(); ++b) {
    const Vec3_t &A = pts[a], &B = pts[b], &C = pts[b + 1];
    const bool drop = std::hypot(std::hypot(B.x - A.x, B.y - A.y), B.z - A.z) <= e ||
                      std::hypot(std::hypot(C.x - B.x, C.y - B.y), C.z - B.z) <= e ||
                      ref::SimplifySegmentDistance(B, A, C) <= e;
    if (drop) dropped[b] = true;
    else a = b;
  }
  for (size_t i = 0; i < pts.size(); ++i)
    if (!dropped[i]) kept.push_back(pts[i]);
  return kept;
}

TEST(PathProjectSimplify, SmallCasesByTable) {
  const struct {
    const char* name;
    std::vector<Vec3_t> in;
    double e;
    std::vector<Vec3_t> want;
  } cases[] = {
      {"collinear, the middle goes", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.01, {{0, 0, 0}, {2, 0, 0}}},
      {"a corner stays", {{0, 0, 0}, {1, 0, 0.5}, {2, 0, 0}}, 0.01, {{0, 0, 0}, {1, 0, 0.5}, {2, 0, 0}}},
      {"a near-duplicate of the anchor goes",
       {{0, 0, 0}, {0.005, 0, 0.005}, {1, 0, 0.5}, {2, 0, 0}}, 0.01, {{0, 0, 0}, {1, 0, 0.5}, {2, 0, 0}}},
      {"a near-duplicate of its successor goes",
       {{0, 0, 0}, {1, 0, 0.5}, {1.005, 0, 0.5}, {2, 0, 0}}, 0.01, {{0, 0, 0}, {1.005, 0, 0.5}, {2, 0, 0}}},
      // Up a slope of 5 the chord without the near-duplicate passes 0.02
      // above it, or 0.025 under it: both stay.
      {"a near-duplicate of the anchor under a steep chord stays",
       {{0, 0, 0}, {0.005, 0, 0.005}, {1, 0, 5}, {2, 0, 0}}, 0.01,
       {{0, 0, 0}, {0.005, 0, 0.005}, {1, 0, 5}, {2, 0, 0}}},
      {"a near-duplicate of its successor over a steep chord stays",
       {{0, 0, 0}, {1, 0, 5}, {1.005, 0, 5}, {2, 0, 0}}, 0.01, {{0, 0, 0}, {1, 0, 5}, {1.005, 0, 5}, {2, 0, 0}}},
      // A bull-nose's positions up a torus's belly (inches) at the
      // thinning's tolerance: within it in space, the chord from the first
      // to the last passes 0.0004 under the second.
      {"a steep belly's kink stays",
       {{1.555766066, 1.094133140, 0.064360745},
        {1.554891751, 1.094229909, 0.078341910},
        {1.554454594, 1.094278293, 0.085318945},
        {1.554236016, 1.094302486, 0.088739679},
        {1.554126726, 1.094314582, 0.089862319}},
       0.1 * 0.000393700787,
       {{1.555766066, 1.094133140, 0.064360745},
        {1.554454594, 1.094278293, 0.085318945},
        {1.554236016, 1.094302486, 0.088739679},
        {1.554126726, 1.094314582, 0.089862319}}},
      {"a corner in height, 3D", {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {1, 0, 2}}, 0.01,
       {{0, 0, 0}, {1, 0, 0}, {1, 0, 2}}},
      {"two positions stay", {{0, 0, 0}, {0, 0, 0}}, 0.01, {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    RingPtr r = ToolPoints(c.in);
    PathProjectSimplify(c.e, r.get());
    const std::vector<Vec3_t> got = ToolPointsOf(r.get());
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.want[i])) << c.name << " " << i;
  }
  PathProjectSimplify(0.01, nullptr);
}

TEST(PathProjectSimplify, ASlowlyTurningArcStaysWithinTheTolerance) {
  // 10,000 positions on an arc of radius 50 a step 0.02 apart: the sagitta
  // over one step is tiny, so every candidate lies on its own chord while the
  // positions dropped before it drift away from the longer chord.
  const double e = 0.001, R = 50.0;
  std::vector<Vec3_t> pts;
  for (int i = 0; i < 10000; ++i) {
    const double a = i * 0.02 / R;
    pts.push_back(Vec3_t{R * std::cos(a), R * std::sin(a), 0.1 * std::sin(3 * a)});
  }
  RingPtr r = ToolPoints(pts);
  PathProjectSimplify(e, r.get());
  const std::vector<Vec3_t> kept = ToolPointsOf(r.get());
  EXPECT_LT(kept.size(), pts.size() / 4);
  const double stray = Stray(pts, kept);
  EXPECT_GE(stray, 0.0);
  EXPECT_LE(stray, e * (1 + 1e-9));
  // The candidate-only rule strays beyond e on the same input: the case
  // separates the two.
  EXPECT_GT(Stray(pts, CandidateOnlySimplify(e, pts)), 2 * e);
  // Dropped positions go back to the ring's free nodes: a second pass reuses
  // them.
  EXPECT_EQ(RingCount(r.get()), static_cast<int>(kept.size()));
}

TEST(PathProjectSimplify, AnAnchorAbsorbsAtMost256PositionsOnAStraightLine) {
  std::vector<Vec3_t> pts;
  const int n = 1000;
  for (int i = 0; i < n; ++i) pts.push_back(Vec3_t{0.1 * i, 0.05 * i, -0.02 * i});
  RingPtr r = ToolPoints(pts);
  PathProjectSimplify(0.01, r.get());
  const std::vector<Vec3_t> kept = ToolPointsOf(r.get());
  // Kept: every 257th position (the anchor and the 256 it absorbs) and the
  // last one.
  std::vector<Vec3_t> want;
  for (int i = 0; i < n; i += kPathProjectAnchorReach + 1) want.push_back(pts[static_cast<size_t>(i)]);
  want.push_back(pts.back());
  ASSERT_EQ(kept.size(), want.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(Same(kept[i], want[i])) << i;
  EXPECT_GE(Stray(pts, kept), 0.0);
  EXPECT_LE(Stray(pts, kept), 1e-12);
}

TEST(PathProjectSimplify, NoisyPassesAgainstTheLiteralRule) {
  // Noisy waves of the kinds a projection gives over a rough part: ours
  // stays within e of every position and keeps not many more points than
  // the literal rule of the reference (every point between the anchor and
  // the far end re-measured, without an anchor's reach).
  uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / static_cast<double>(1u << 24);
  };
  for (int k = 0; k < 20; ++k) {
    std::vector<Vec3_t> pts;
    const double noise = 0.002 * (k % 5);
    for (int i = 0; i < 500; ++i) {
      const double t = 0.05 * i;
      pts.push_back(Vec3_t{t, std::sin(0.3 * t * (1 + k % 3)) + noise * rnd(), 0.2 * std::cos(t) + noise * rnd()});
    }
    const double e = 0.005;
    RingPtr r = ToolPoints(pts);
    PathProjectSimplify(e, r.get());
    const std::vector<Vec3_t> kept = ToolPointsOf(r.get());
    const double stray = Stray(pts, kept);
    EXPECT_GE(stray, 0.0) << k;
    EXPECT_LE(stray, e * (1 + 1e-9)) << k;
    EXPECT_LE(ref::LiteralSimplify(e, pts).size(), kept.size() + kept.size() / 2 + 2) << k;
  }
}


TEST(PathProjectPositionsToTrace, OneVertexPerPositionAtTheTool) {
  RingPtr r = Positions("VVV", {0, 1, 2}, {1, 2, 3});
  Trace_t* t = nullptr;
  ASSERT_EQ(PathProjectPositionsToTrace(r.get(), &t), ERR_OK);
  ASSERT_EQ(RingCount(t), 3);
  RingNode_t* n = RingFirstNode(t);
  for (int i = 0; i < 3; ++i, n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    EXPECT_EQ(v->x, i + 0.5);
    EXPECT_EQ(v->y, 7.0);
    EXPECT_EQ(v->z, i + 1.0);
    EXPECT_EQ(v->flags, 0);
    EXPECT_EQ(v->auxIndex0, 0);
  }
  RingDestroy(&t);
  EXPECT_EQ(PathProjectPositionsToTrace(nullptr, &t), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectPositionsToTrace(r.get(), nullptr), ERR_BAD_ARG);
}

// Two plates with a gap between them, a projection set-up and a projector
// writing into a positions ring.
struct GapScene {
  meshtest::GeomPtr geom;
  ProjSetupPtr setup;
  ProjPolylinePtr projector;
  RingPtr positions = NewPositions();
  GapScene() {
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    meshtest::AddQuad(m.get(), {-20, -10, 0}, {17, 0, 0}, {0, 20, 0});
    meshtest::AddQuad(m.get(), {3, -10, 2}, {17, 0, 0}, {0, 20, 0});
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MillSize s;
    s.diameter = 2;
    s.corner = 1;
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.005, 0.005, 0.0, MakeMill(s).release(), geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    ProjPolyline_t* p = nullptr;
    EXPECT_EQ(ProjPolylineCreate(raw, nullptr, nullptr, positions.get(), PathProjectAppendPoint, &p), ERR_OK);
    projector.reset(p);
  }
};

Trace_t* Pass(double x0, double x1, double y, int n) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (int i = 0; i <= n; ++i) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{x0 + (x1 - x0) * i / n, y, 0});
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

class Cancelled : public CProgressMonitor {
 public:
  int IsCancelled() override { return 1; }
};

TEST(PathProjectTrace, BridgesTheGapAlongThePath) {
  GapScene sc;
  const ref::Profile pr = ref::ProfileOf(*sc.setup->tool);
  Trace_t* pass = Pass(-10, 10, 0.3, 40);  // a vertex every 0.5
  Trace_t* out = nullptr;
  ASSERT_EQ(PathProjectTrace(nullptr, pass, sc.projector.get(), sc.positions.get(), &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  // Beyond the gap the heights are the part's; inside it (the ball of
  // radius 1 reaches neither plate for |x| < 2) a straight bridge from the
  // last reached height to the first.
  std::vector<Vec3_t> gap;
  Vec3_t before{-1e9, 0, 0}, after{1e9, 0, 0};  // the reached positions around the gap
  RingNode_t* first = RingFirstNode(out);
  ASSERT_NE(first, nullptr);
  double lastX = -1e9;
  for (RingNode_t* n = first; n != nullptr;) {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    EXPECT_GE(p.x, lastX - 1e-9);  // in the order of the pass
    lastX = p.x;
    EXPECT_NEAR(p.y, 0.3, 1e-9);
    const ref::Drop judge = ref::BruteDrop(pr, sc.geom.get(), p.x, p.y);
    if (std::fabs(p.x) < 2 - 1e-3) {
      EXPECT_FALSE(judge.found) << p.x;
      gap.push_back(p);
    } else if (judge.found) {
      if (p.x < 0 && p.x > before.x) before = p;
      if (p.x > 0 && p.x < after.x) after = p;
      EXPECT_LE(p.z, judge.tip + 1e-8) << p.x;
      EXPECT_GE(p.z, judge.tip - 0.01) << p.x;
    }
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  ASSERT_GE(gap.size(), 5u);
  // The bridge is the straight line between the reached positions on
  // either side (the pass runs straight along x).
  ASSERT_LT(before.x, -1.9);
  ASSERT_GT(after.x, 1.9);
  for (const Vec3_t& p : gap) {
    const double f = (p.x - before.x) / (after.x - before.x);
    EXPECT_NEAR(p.z, before.z + f * (after.z - before.z), 1e-9) << p.x;
  }
  RingDestroy(&out);
  RingDestroy(&pass);
}

TEST(PathProjectTrace, UnreachablePassGivesAnEmptyTrace) {
  GapScene sc;
  Trace_t* pass = Pass(40, 60, 40, 10);
  Trace_t* out = nullptr;
  ASSERT_EQ(PathProjectTrace(nullptr, pass, sc.projector.get(), sc.positions.get(), &out), ERR_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RingCount(out), 0);
  RingDestroy(&out);
  // A pass that is left at the part's side keeps only its reached part.
  Trace_t* half = Pass(10, 40, 0, 30);
  ASSERT_EQ(PathProjectTrace(nullptr, half, sc.projector.get(), sc.positions.get(), &out), ERR_OK);
  ASSERT_GT(RingCount(out), 0);
  EXPECT_LE(TraceVertexPos(TraceLastVertex(out)).x, 21.0 + 1e-6);
  EXPECT_NEAR(TraceVertexPos(TraceFirstVertex(out)).z, 2.0, 1e-9);
  RingDestroy(&out);
  RingDestroy(&half);
  RingDestroy(&pass);
}

TEST(PathProjectTrace, BadArgumentsAndCancel) {
  GapScene sc;
  Trace_t* pass = Pass(-10, -5, 0, 5);
  Trace_t* out = nullptr;
  EXPECT_EQ(PathProjectTrace(nullptr, nullptr, sc.projector.get(), sc.positions.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectTrace(nullptr, pass, nullptr, sc.positions.get(), &out), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectTrace(nullptr, pass, sc.projector.get(), nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(PathProjectTrace(nullptr, pass, sc.projector.get(), sc.positions.get(), nullptr), ERR_BAD_ARG);
  Cancelled stop;
  EXPECT_EQ(PathProjectTrace(&stop, pass, sc.projector.get(), sc.positions.get(), &out), ERR_CANCELLED);
  EXPECT_EQ(out, nullptr);
  // An empty pass projects to an empty trace.
  Trace_t* empty = nullptr;
  ASSERT_EQ(TraceCreate(&empty), ERR_OK);
  ASSERT_EQ(PathProjectTrace(nullptr, empty, sc.projector.get(), sc.positions.get(), &out), ERR_OK);
  EXPECT_EQ(RingCount(out), 0);
  RingDestroy(&out);
  RingDestroy(&empty);
  RingDestroy(&pass);
}

TEST(PathProjectSimplify, ProjectedPassesOverAHemisphereAgainstTheBruteForceDrop) {
  // A hemisphere of radius 10 on a plate under a ball of radius 1.5: every
  // projected position on the brute-force drop of the reference (no solver
  // of the kernel), never below it by more than the tolerance nor above it
  // by more than 1e-6; and the thinned pass within the thinning's tolerance
  // of every position it drops.
  const meshtest::GeomPtr part = parts::HemispherePlate(30, 15.0, 10.0);
  MillSize s;
  s.diameter = 3;
  s.corner = 1.5;
  MToolPtr mill = MakeMill(s);
  const ref::Profile profile = ref::ProfileOf(*mill);
  const double tol = 0.005;
  ProjSetup_t* raw = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, mill.release(), part.get(), &raw), ERR_OK);
  ProjSetupPtr setup(raw);
  RingPtr positions = NewPositions();
  ProjPolyline_t* p = nullptr;
  ASSERT_EQ(ProjPolylineCreate(raw, nullptr, nullptr, positions.get(), PathProjectAppendPoint, &p), ERR_OK);
  ProjPolylinePtr projector(p);
  const double e = PathProjectThinTolerance(raw);
  const int passes = testsupport::JudgeCases(12, 3);
  int64_t judged = 0;
  for (int k = 0; k < passes; ++k) {
    // Passes across the dome at several angles and offsets.
    const double a = 0.37 + 2.4 * k, off = -9.0 + 18.0 * k / std::max(1, passes - 1);
    const double c = std::cos(a), sn = std::sin(a);
    Trace_t* pass = Pass(-14, 14, 0, 14);
    for (RingNode_t* n = RingFirstNode(pass);;) {
      TraceVertex_t* v = TraceNodeVertex(n);
      const double x = v->x, y = off;
      v->x = c * x - sn * y;
      v->y = sn * x + c * y;
      n = RingNodeNext(n);
      if (n == RingFirstNode(pass)) break;
    }
    Trace_t* out = nullptr;
    ASSERT_EQ(PathProjectTrace(nullptr, pass, projector.get(), positions.get(), &out), ERR_OK);
    std::vector<Vec3_t> all;
    for (RingNode_t* n = RingFirstNode(out); n != nullptr;) {
      all.push_back(TraceVertexPos(TraceNodeVertex(n)));
      n = RingNodeNext(n) == RingFirstNode(out) ? nullptr : RingNodeNext(n);
    }
    RingDestroy(&out);
    RingDestroy(&pass);
    ASSERT_GT(all.size(), 50u);
    // About 40 positions a pass, evenly (a share under the sanitizers).
    const size_t every = std::max<size_t>(1, all.size() / 40) * static_cast<size_t>(testsupport::JudgeStride());
    for (size_t i = 0; i < all.size(); i += every) {
      const ref::Drop d = ref::BruteDrop(profile, part.get(), all[i].x, all[i].y);
      ASSERT_TRUE(d.found);
      EXPECT_LE(d.tip - all[i].z, 1e-6) << "gouge at " << all[i].x << "," << all[i].y;
      EXPECT_LE(all[i].z - d.tip, tol) << "above at " << all[i].x << "," << all[i].y;
      ++judged;
    }
    // The thinning of the writers, on the same positions with the junction
    // repeats of the projector gone (they are one point).
    std::vector<Vec3_t> distinct;
    for (const Vec3_t& q : all)
      if (distinct.empty() || !Same(distinct.back(), q)) distinct.push_back(q);
    RingPtr r = ToolPoints(distinct);
    PathProjectSimplify(e, r.get());
    const double stray = Stray(distinct, ToolPointsOf(r.get()));
    EXPECT_GE(stray, 0.0) << k;
    EXPECT_LE(stray, e * (1 + 1e-9)) << k;
  }
  EXPECT_GE(judged, passes * 30 / testsupport::JudgeStride());
}

// A torus lying on a plate (its outer belly an undercut whose facets turn
// vertical at the equator) beside a block with vertical walls, the part of
// the passes below: the tool's corner meets the belly and the walls at its
// own radius, where the drop climbs steeply or jumps.
meshtest::GeomPtr TorusBesideABlock(double Rm, double rm) {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  meshtest::AddQuad(m.get(), {-30, -30, 0}, {60, 0, 0}, {0, 60, 0});
  meshtest::AddBox(m.get(), {Rm + rm + 3, -8, 0}, {Rm + rm + 12, 8, 5});
  const double chord = 0.02, zc = rm / 2;
  const int steps = static_cast<int>(std::ceil(M_PI / std::sqrt(8 * chord / rm)));
  std::vector<levelparts::RZ> torus;
  for (int k = 0; k <= 2 * steps; ++k) {
    const double a = -M_PI + M_PI * k / steps;  // from the inside bottom round the top
    torus.push_back({Rm - rm * std::cos(a), zc - rm * std::sin(a)});
  }
  levelparts::AddRevolution(m.get(), torus, levelparts::SegmentsFor(Rm + rm, chord), 0, 0);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The least margin of a thinned pass over the brute-force drop: each kept
// chord longer in XY than the tolerance (a shorter one is a plunge or the
// step between two positions bracketing a jump) at its quarter points, the
// chord's height less the drop there.
double LeastMargin(const surfacejudge::SurfaceJudge& judge, const std::vector<Vec3_t>& kept, double tol, Vec3_t* at) {
  double least = HUGE_VAL;
  for (size_t i = 0; i + 1 < kept.size(); i += static_cast<size_t>(testsupport::JudgeStride())) {
    const Vec3_t& a = kept[i];
    const Vec3_t& b = kept[i + 1];
    if (!(std::hypot(b.x - a.x, b.y - a.y) > tol)) continue;
    for (const double f : {0.25, 0.5, 0.75}) {
      const Vec3_t q{a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), a.z + f * (b.z - a.z)};
      const ref::Drop d = judge.Drop(q.x, q.y);
      if (d.found && q.z - d.tip < least) least = q.z - d.tip, *at = q;
    }
  }
  return least;
}

TEST(PathProjectThinning, PassesUpSteepBelliesAndWallsAgainstTheBruteForceDrop) {
  // Radial passes across a torus's belly and a block's walls under flat,
  // ball and bull-nose mills, projected and thinned as the pass writers and
  // the region passes thin them: no kept chord comes under the brute-force
  // drop by more than the tolerance. Up the belly the drop rises by tens of
  // times its run: a chord within the thinning's tolerance in space alone
  // came under a dropped position by the slope times that tolerance.
  const double Rm = 12, rm = 4, tol = 0.01;
  const meshtest::GeomPtr part = TorusBesideABlock(Rm, rm);
  const struct {
    const char* name;
    double R, rc;
  } tools[] = {{"flat", 2.5, 0.0}, {"ball", 1.5, 1.5}, {"bull-nose", 2.13, 0.79}, {"bull-nose", 3.0, 0.6}};
  const int rays = testsupport::JudgeCases(24, 6);
  int judged = 0;
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    MillSize s;
    s.diameter = 2 * t.R;
    s.corner = t.rc;
    MToolPtr mill = MakeMill(s);
    const surfacejudge::SurfaceJudge judge(*mill, part.get());
    ProjSetup_t* raw = nullptr;
    ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, mill.release(), part.get(), &raw), ERR_OK);
    ProjSetupPtr setup(raw);
    RingPtr positions = NewPositions();
    ProjPolyline_t* pp = nullptr;
    ASSERT_EQ(ProjPolylineCreate(raw, nullptr, nullptr, positions.get(), PathProjectAppendPoint, &pp), ERR_OK);
    ProjPolylinePtr projector(pp);
    const double e = PathProjectThinTolerance(raw);
    for (int k = 0; k < rays; ++k) {
      // Rays out of the torus's middle at angles drawn over the circle,
      // across the belly and, near angle 0, the block's walls.
      const double a = 0.05 + 2 * M_PI * (k * 0.618034 - std::floor(k * 0.618034));
      Trace_t* pass = Pass(2, 28, 0, 52);
      for (RingNode_t* n = RingFirstNode(pass);;) {
        TraceVertex_t* v = TraceNodeVertex(n);
        const double x = v->x;
        v->x = std::cos(a) * x;
        v->y = std::sin(a) * x;
        n = RingNodeNext(n);
        if (n == RingFirstNode(pass)) break;
      }
      Trace_t* out = nullptr;
      ASSERT_EQ(PathProjectTrace(nullptr, pass, projector.get(), positions.get(), &out), ERR_OK);
      RingDestroy(&pass);
      std::vector<Vec3_t> all;
      for (RingNode_t* n = RingFirstNode(out); n != nullptr;) {
        const Vec3_t q = TraceVertexPos(TraceNodeVertex(n));
        if (all.empty() || !Same(all.back(), q)) all.push_back(q);
        n = RingNodeNext(n) == RingFirstNode(out) ? nullptr : RingNodeNext(n);
      }
      // The region passes' thinning, in the trace.
      TraceListNode_t* list = nullptr;
      ASSERT_EQ(TraceListAppend(out, &list), ERR_OK);
      ASSERT_EQ(TraceListRemoveVerticesInHeight(e, &list), ERR_OK);
      std::vector<Vec3_t> inTrace;
      for (RingNode_t* n = RingFirstNode(list->trace); n != nullptr;) {
        inTrace.push_back(TraceVertexPos(TraceNodeVertex(n)));
        n = RingNodeNext(n) == RingFirstNode(list->trace) ? nullptr : RingNodeNext(n);
      }
      TraceFreeList(&list);
      // The writers' thinning, in the positions.
      RingPtr r = ToolPoints(all);
      PathProjectSimplify(e, r.get());
      std::vector<Vec3_t> inRing = ToolPointsOf(r.get());
      ASSERT_GT(all.size(), 20u);
      for (const std::vector<Vec3_t>* kept : {&inTrace, &inRing}) {
        Vec3_t at{};
        const double least = LeastMargin(judge, *kept, tol, &at);
        EXPECT_GE(least, -tol) << "ray " << k << " at " << at.x << "," << at.y << "," << at.z
                               << (kept == &inTrace ? " (trace)" : " (ring)");
      }
      ++judged;
    }
  }
  EXPECT_EQ(judged, 4 * rays);
}

}  // namespace
