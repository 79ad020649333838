// TraceRemoveVertices and TraceMarkRemovableVertices on long traces of lines
// against a plain scan written here: the scan measures every vertex between
// the kept vertex and the next one against each new chord, the rule in its
// simplest (quadratic) form. Generated inputs of the kinds users have: long
// collinear runs (exact and with noise about the tolerance), runs that turn
// back on themselves, gear teeth with subdivided flanks, fans of lines through
// one point, repeated points, and traces far from the origin.
#include "trace/traceResample.h"

#include <gtest/gtest.h>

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

// The marks of the plain scan over a trace of lines (no arc points).
std::vector<uint8_t> PlainScan(double tolerance, TraceRemoveVertexTest test, const std::vector<TestVertex>& vs,
                               const std::vector<TraceVertex_t>& full) {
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
    for (int32_t i = r + 1; i < p && remove; ++i) remove = WithinOfChord(tolerance, vs[i], vs[r], vs[p]);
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

}  // namespace
