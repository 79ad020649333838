// TraceRemoveVertices and TraceMarkRemovableVertices on long traces of lines
// against a plain scan written here: the scan measures every vertex between
// the kept vertex and the next one against each new chord, the rule in its
// simplest (quadratic) form. Generated inputs of the kinds users have: long
// collinear runs (exact and with noise about the tolerance), runs that turn
// back on themselves, gear teeth with subdivided flanks, fans of lines through
// one point, repeated points, and traces far from the origin.
#include "trace/traceResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "tests/trace/trace_test_util.h"

namespace {

constexpr double kPi = 3.141592653589793;

bool WithinOfChord(double tolerance, const TestVertex& p, const TestVertex& a, const TestVertex& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double vx = p.x - a.x, vy = p.y - a.y, vz = p.z - a.z;
  const double len2 = dx * dx + dy * dy + dz * dz;
  double t = len2 > 0.0 ? (vx * dx + vy * dy + vz * dz) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  const double ex = vx - t * dx, ey = vy - t * dy, ez = vz - t * dz;
  return ex * ex + ey * ey + ez * ez <= tolerance * tolerance;
}

// How far p stands above or below the chord a-b over p's place along it in
// XY; 0 over a chord no longer in XY than the tolerance.
double HeightOffChord(double tolerance, const TestVertex& p, const TestVertex& a, const TestVertex& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  if (!(len2 > tolerance * tolerance)) return 0.0;
  double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  return std::fabs(p.z - (a.z + t * (b.z - a.z)));
}

// The marks of the plain scan over a trace of lines (no arc points); with
// height, a vertex must also lie within the tolerance of the chord in height.
std::vector<uint8_t> PlainScan(double tolerance, TraceRemoveVertexTest test, const std::vector<TestVertex>& vs,
                               const std::vector<TraceVertex_t>& full, bool height = false) {
  const int32_t n = static_cast<int32_t>(vs.size());
  const int32_t last = n - 1;
  std::vector<uint8_t> marked(vs.size(), 0);
  std::vector<int32_t> next(vs.size()), prev(vs.size());
  for (int32_t i = 0; i < n; ++i) {
    next[i] = i == last ? 0 : i + 1;
    prev[i] = i == 0 ? last : i - 1;
  }
  if (n <= 2) return marked;
  int32_t r = 0;
  int32_t c = next[r];
  while (c != 0) {
    const int32_t p = next[c];
    if (p == 0) break;
    bool remove = true;
    for (int32_t i = r + 1; i < p && remove; ++i)
      remove = WithinOfChord(tolerance, vs[i], vs[r], vs[p]) &&
               (!height || HeightOffChord(tolerance, vs[i], vs[r], vs[p]) <= tolerance);
    if (remove && test != nullptr) remove = test(nullptr, &full[c], &full[r], &full[p]) != 0;
    if (remove) {
      marked[c] = 1;
      next[prev[c]] = next[c];
      prev[next[c]] = prev[c];
      r = prev[c];
      if (r == last) break;
    } else {
      r = next[r];
      if (r == 0) break;
    }
    c = next[r];
  }
  return marked;
}

// Allows a removal only between vertices of equal flags.
int SameFlags(void*, const TraceVertex_t* candidate, const TraceVertex_t* previous, const TraceVertex_t* next) {
  return candidate->flags == previous->flags && candidate->flags == next->flags;
}

// Checks the marks and the removal against the plain scan.
void ExpectAsPlainScan(const std::vector<TestVertex>& vs, double tolerance, TraceRemoveVertexTest test,
                       const char* what) {
  SCOPED_TRACE(what);
  TraceHandle t(MakeTrace(vs));
  const std::vector<TraceVertex_t> full = Vertices(t.get());
  std::vector<TestVertex> held;
  for (const TraceVertex_t& v : full) held.push_back({v.x, v.y, v.z, v.flags});
  const std::vector<uint8_t> want = PlainScan(tolerance, test, held, full);
  TraceVertexMarks_t marks;
  ASSERT_EQ(TraceMarkRemovableVertices(tolerance, nullptr, test, t.get(), &marks), ERR_OK);
  ASSERT_EQ(marks.marked.size(), want.size());
  size_t kept = 0, differ = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    differ += marks.marked[i] != want[i];
    kept += want[i] == 0;
  }
  EXPECT_EQ(differ, 0u) << "of " << want.size() << " vertices at tolerance " << tolerance;
  ASSERT_EQ(TraceRemoveVertices(tolerance, nullptr, test, t.get()), ERR_OK);
  const std::vector<TraceVertex_t> out = Vertices(t.get());
  ASSERT_EQ(out.size(), kept);
  size_t k = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    if (want[i] != 0) continue;
    EXPECT_EQ(out[k].x, full[i].x);
    EXPECT_EQ(out[k].y, full[i].y);
    EXPECT_EQ(out[k].z, full[i].z);
    ++k;
  }
}

// Points k / n of the way from a to b, k = 0 .. n, each moved across the line
// by up to `noise` (uniform), as generated outlines place them.
void AddRun(std::vector<TestVertex>* vs, TestVertex a, TestVertex b, int n, double noise, std::mt19937* rng,
            int32_t flags = 0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = std::hypot(dx, dy);
  const double nx = len > 0 ? -dy / len : 0, ny = len > 0 ? dx / len : 0;
  for (int k = 0; k <= n; ++k) {
    const double f = static_cast<double>(k) / n, e = noise * u(*rng);
    vs->push_back({a.x + dx * f + e * nx, a.y + dy * f + e * ny, a.z + (b.z - a.z) * f, flags});
  }
}

const double kTolerances[] = {1e-9, 1e-6, 0.01};

TEST(TraceRemoveVerticesRuns, LongCollinearRunsAsPlainScan) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-150.0, 150.0);
  for (int trial = 0; trial < 24; ++trial) {
    const double offset = trial % 4 == 3 ? 5000.0 : 0.0;
    std::vector<TestVertex> vs;
    TestVertex a{coord(rng) + offset, coord(rng), trial % 3 == 2 ? coord(rng) : 0.0};
    for (int run = 0; run < 4; ++run) {
      const TestVertex b{coord(rng) + offset, coord(rng), trial % 3 == 2 ? coord(rng) : 0.0};
      AddRun(&vs, a, b, 50 + 150 * run, 0.0, &rng);
      vs.pop_back();
      a = b;
    }
    vs.push_back(a);
    for (double tol : kTolerances) ExpectAsPlainScan(vs, tol, nullptr, "collinear runs");
  }
}

TEST(TraceRemoveVerticesRuns, AxisRunsOfAnOutlineAsPlainScan) {
  // A rectangle's sides cut into equal steps, as a generated outline of
  // 2,000 segments has them.
  std::mt19937 rng(1);
  std::vector<TestVertex> vs;
  const TestVertex c[5] = {{-100, -50, 0}, {100, -50, 0}, {100, 50, 0}, {-100, 50, 0}, {-100, -50, 0}};
  for (int s = 0; s < 4; ++s) {
    AddRun(&vs, c[s], c[s + 1], 499, 0.0, &rng);
    vs.pop_back();
  }
  vs.push_back(c[0]);
  for (double tol : kTolerances) ExpectAsPlainScan(vs, tol, nullptr, "rectangle");
}

TEST(TraceRemoveVerticesRuns, NoisyRunsAboutTheToleranceAsPlainScan) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  for (double tol : kTolerances) {
    for (double share : {0.05, 0.2, 0.25, 0.3, 0.5, 0.9, 1.0, 1.1, 2.0}) {
      std::vector<TestVertex> vs;
      TestVertex a{coord(rng), coord(rng), 0};
      for (int run = 0; run < 3; ++run) {
        const TestVertex b{coord(rng), coord(rng), 0};
        AddRun(&vs, a, b, 300, share * tol, &rng);
        vs.pop_back();
        a = b;
      }
      vs.push_back(a);
      ExpectAsPlainScan(vs, tol, nullptr, "noisy runs");
    }
  }
}

TEST(TraceRemoveVerticesRuns, RunsTurningBackAsPlainScan) {
  // Along a line and back over it, past the start and short of it: the
  // vertices stay on the line but leave the chord's span.
  std::mt19937 rng(3);
  for (double tol : kTolerances) {
    std::vector<TestVertex> vs;
    AddRun(&vs, {0, 0, 0}, {10, 5, 0}, 100, 0.0, &rng);
    AddRun(&vs, {10, 5, 0}, {-4, -2, 0}, 140, 0.0, &rng);
    AddRun(&vs, {-4, -2, 0}, {6, 3, 0}, 100, 0.0, &rng);
    AddRun(&vs, {6, 3, 0}, {6, 3, 0}, 5, 0.0, &rng);  // a repeated point
    AddRun(&vs, {6, 3, 0}, {8, 4, 0}, 20, 0.0, &rng);
    ExpectAsPlainScan(vs, tol, nullptr, "back and forth");
  }
}

TEST(TraceRemoveVerticesRuns, GearTeethAsPlainScan) {
  // Teeth whose flanks and lands are cut into many short collinear pieces.
  std::mt19937 rng(5);
  for (int teeth : {12, 60}) {
    std::vector<TestVertex> vs;
    const double r0 = 20, r1 = 22;
    for (int k = 0; k < teeth; ++k) {
      const double a0 = 2 * kPi * k / teeth, a1 = a0 + kPi / teeth * 0.8, a2 = a0 + kPi / teeth,
                   a3 = a0 + 2 * kPi / teeth * 0.9;
      const TestVertex p0{r0 * std::cos(a0), r0 * std::sin(a0), 0}, p1{r1 * std::cos(a1), r1 * std::sin(a1), 0},
          p2{r1 * std::cos(a2), r1 * std::sin(a2), 0}, p3{r0 * std::cos(a3), r0 * std::sin(a3), 0};
      AddRun(&vs, p0, p1, 17, 0.0, &rng);
      vs.pop_back();
      AddRun(&vs, p1, p2, 9, 0.0, &rng);
      vs.pop_back();
      AddRun(&vs, p2, p3, 17, 0.0, &rng);
      vs.pop_back();
    }
    vs.push_back(vs.front());
    for (double tol : kTolerances) ExpectAsPlainScan(vs, tol, nullptr, "gear");
  }
}

TEST(TraceRemoveVerticesRuns, FanThroughOnePointAsPlainScan) {
  // Spokes out from a centre and back, each cut into steps.
  std::mt19937 rng(9);
  std::vector<TestVertex> vs;
  const TestVertex centre{3, -2, 0};
  for (int k = 0; k < 16; ++k) {
    const double a = 2 * kPi * k / 16;
    const TestVertex tip{centre.x + 40 * std::cos(a), centre.y + 40 * std::sin(a), 0};
    AddRun(&vs, centre, tip, 60, 0.0, &rng);
    vs.pop_back();
    AddRun(&vs, tip, centre, 60, 0.0, &rng);
    vs.pop_back();
  }
  vs.push_back(centre);
  for (double tol : kTolerances) ExpectAsPlainScan(vs, tol, nullptr, "fan");
}

TEST(TraceRemoveVerticesRuns, CallbackRunsAsPlainScan) {
  // Runs whose vertices change flags part way: the callback stops the
  // removal there.
  std::mt19937 rng(13);
  std::vector<TestVertex> vs;
  AddRun(&vs, {0, 0, 0}, {100, 0, 0}, 400, 0.0, &rng, 1);
  vs.pop_back();
  AddRun(&vs, {100, 0, 0}, {200, 0, 0}, 300, 0.0, &rng, 2);
  vs.pop_back();
  AddRun(&vs, {200, 0, 0}, {200, 80, 0}, 300, 0.0, &rng, 2);
  for (double tol : kTolerances) ExpectAsPlainScan(vs, tol, SameFlags, "flags");
}

// ---- Thinning in height: the passes of a tool dropped from above ----------------

// The thinning in height of one trace, checked against the plain scan in
// height, and every dropped vertex within the tolerance of the kept chord
// over it, in space and in height (a chord no longer in XY than the
// tolerance in space alone). Returns the kept vertices.
std::vector<TestVertex> ExpectThinnedInHeight(const std::vector<TestVertex>& vs, double tolerance, const char* what) {
  SCOPED_TRACE(what);
  TraceListHandle list;
  EXPECT_EQ(TraceListAppend(MakeTrace(vs), list.addr()), ERR_OK);
  const std::vector<TraceVertex_t> full = Vertices(list.l->trace);
  std::vector<TestVertex> held;
  for (const TraceVertex_t& v : full) held.push_back({v.x, v.y, v.z, v.flags});
  const std::vector<uint8_t> want = PlainScan(tolerance, nullptr, held, full, true);
  EXPECT_EQ(TraceListRemoveVerticesInHeight(tolerance, list.addr()), ERR_OK);
  std::vector<TestVertex> kept;
  if (list.l == nullptr) return kept;
  for (const TraceVertex_t& v : Vertices(list.l->trace)) kept.push_back({v.x, v.y, v.z, v.flags});
  std::vector<size_t> wantKept;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] == 0) wantKept.push_back(i);
  EXPECT_EQ(kept.size(), wantKept.size()) << "of " << vs.size() << " at tolerance " << tolerance;
  for (size_t k = 0; k < std::min(kept.size(), wantKept.size()); ++k) {
    const TestVertex& w = held[wantKept[k]];
    EXPECT_TRUE(kept[k].x == w.x && kept[k].y == w.y && kept[k].z == w.z) << k;
  }
  // Each input vertex against the kept chord that spans it: the kept
  // vertices are input vertices in order.
  std::vector<size_t> at;
  for (size_t i = 0, k = 0; i < held.size() && k < kept.size(); ++i) {
    if (held[i].x == kept[k].x && held[i].y == kept[k].y && held[i].z == kept[k].z) {
      at.push_back(i);
      ++k;
    }
  }
  EXPECT_EQ(at.size(), kept.size());
  for (size_t k = 0; k + 1 < at.size(); ++k) {
    for (size_t i = at[k] + 1; i < at[k + 1]; ++i) {
      EXPECT_TRUE(WithinOfChord(tolerance * (1 + 1e-9), held[i], held[at[k]], held[at[k + 1]])) << i;
      EXPECT_LE(HeightOffChord(tolerance, held[i], held[at[k]], held[at[k + 1]]), tolerance * (1 + 1e-9)) << i;
    }
  }
  return kept;
}

TEST(TraceListRemoveVerticesInHeight, SmallCasesByTable) {
  // Positions of a bull-nose projected up a torus's belly (inches), where
  // its corner meets the belly's near-vertical facets at the tool's radius:
  // a slope of 16 with a kink. In space the three inner positions lie within
  // the thinning's tolerance of the chord; in height the chord passes
  // 0.0004 under the second, and a level cut through the chord put the
  // tool into the belly by more than the tolerance.
  const double thin = 0.1 * 0.000393700787;
  const std::vector<TestVertex> belly = {{1.555766066, 1.094133140, 0.064360745},
                                         {1.554891751, 1.094229909, 0.078341910},
                                         {1.554454594, 1.094278293, 0.085318945},
                                         {1.554236016, 1.094302486, 0.088739679},
                                         {1.554126726, 1.094314582, 0.089862319}};
  const struct {
    const char* name;
    std::vector<TestVertex> in;
    double tolerance;
    size_t kept;  // what the thinning in space alone keeps is at most this
    size_t keptInHeight;
  } cases[] = {
      {"the belly's kink stays", belly, thin, 2, 4},
      {"a level run goes", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0.01, 2, 2},
      {"a steep plane goes", {{0, 0, 0}, {0.1, 0, 2}, {0.2, 0, 4}, {0.3, 0, 6}}, 0.001, 2, 2},
      {"a plunge goes", {{1, 0, 5}, {1, 0, 3}, {1, 0, 1}, {1, 0, 0}}, 0.01, 2, 2},
      {"a step bracketed closer than the tolerance stays",
       {{0, 0, 0}, {1, 0, 0}, {1.005, 0, 5}, {2, 0, 5}}, 0.01, 4, 4},
      {"a plunge over a chord shorter than the tolerance in XY goes",
       {{1, 0, 5}, {1.004, 0, 3}, {1.008, 0, 0}}, 0.01, 2, 2},
  };
  for (const auto& c : cases) {
    TraceHandle t(MakeTrace(c.in));
    ASSERT_EQ(TraceRemoveVertices(c.tolerance, nullptr, nullptr, t.get()), ERR_OK);
    EXPECT_LE(static_cast<size_t>(RingCount(t.get())), c.kept) << c.name;
    EXPECT_EQ(ExpectThinnedInHeight(c.in, c.tolerance, c.name).size(), c.keptInHeight) << c.name;
  }
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(TraceListRemoveVerticesInHeight(0.01, &none), ERR_OK);
  EXPECT_EQ(TraceListRemoveVerticesInHeight(0.01, nullptr), ERR_OK);
}

// A projected pass over generated relief: level runs, flanks of slope up to
// 60 curving over their length (a torus's belly, a steep bump), cliffs
// bracketed closer than the tolerance and long straight steep runs, with
// noise about the tolerance; the sample spacing of a projection walk.
std::vector<TestVertex> DropProfile(std::mt19937* rng, double tolerance, double heading) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double c = std::cos(heading), s = std::sin(heading);
  std::vector<TestVertex> vs;
  double x = 0, z = 0;
  auto put = [&](double dx, double dz) {
    x += dx;
    z += dz;
    vs.push_back({10 + c * x, -4 + s * x, z});
  };
  put(0, 0);
  for (int piece = 0; piece < 12; ++piece) {
    const int kind = static_cast<int>(u(*rng) * 4);
    const int n = 20 + static_cast<int>(u(*rng) * 60);
    const double step = tolerance * (0.5 + 20 * u(*rng));
    const double noise = tolerance * 2 * u(*rng);
    if (kind == 0) {  // level, with noise
      for (int k = 0; k < n; ++k) put(step, noise * (u(*rng) - 0.5));
    } else if (kind == 1) {  // a curving flank: the slope turns from s0 to s1
      const double s0 = 60 * (u(*rng) - 0.5), s1 = 60 * (u(*rng) - 0.5);
      for (int k = 0; k < n; ++k) put(step, step * (s0 + (s1 - s0) * k / n) + noise * (u(*rng) - 0.5) * 0.1);
    } else if (kind == 2) {  // a cliff, bracketed closer than the tolerance
      put(step, 0);
      put(tolerance * u(*rng), (u(*rng) - 0.5) * 200 * tolerance);
    } else {  // a straight steep run
      const double slope = 40 * (u(*rng) - 0.5);
      for (int k = 0; k < n; ++k) put(step, step * slope);
    }
  }
  return vs;
}

TEST(TraceListRemoveVerticesInHeight, ProjectedProfilesAsPlainScanAndWithinInHeight) {
  std::mt19937 rng(2027);
  for (const double tol : {1e-6, 4e-5, 0.001}) {
    for (int k = 0; k < 12; ++k) {
      const std::vector<TestVertex> vs = DropProfile(&rng, tol, 0.37 + 0.71 * k);
      const std::vector<TestVertex> kept = ExpectThinnedInHeight(vs, tol, "profile");
      EXPECT_LT(kept.size(), vs.size()) << k;
    }
  }
}

TEST(TraceListRemoveVerticesInHeight, LongStraightRunsStayLinear) {
  // 200,000 positions on one steep line and on one level line: the runs are
  // vouched for by the summary (a quadratic scan would take minutes), and
  // only the ends stay.
  for (const double slope : {0.0, 3.0}) {
    std::vector<TestVertex> vs;
    for (int i = 0; i < 200000; ++i) vs.push_back({1e-3 * i, 5e-4 * i, slope * 1e-3 * i});
    TraceListHandle list;
    ASSERT_EQ(TraceListAppend(MakeTrace(vs), list.addr()), ERR_OK);
    ASSERT_EQ(TraceListRemoveVerticesInHeight(1e-4, list.addr()), ERR_OK);
    EXPECT_EQ(RingCount(list.l->trace), 2) << slope;
  }
}

}  // namespace
