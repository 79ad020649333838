// Clean-up of raw level contours: self-crossings against a loop over every
// segment pair written here, thin regions at their area limit, stock less
// part, gaps closed between open pieces, and the wall and covered-trace
// probes judged by the brute-force drop.
#include "strategies/TAHScanClean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "strategies/internal/CleanSeams.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_contour_scene.h"
#include "trace/traceGraphChain.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

namespace {

using CleanPts = std::vector<std::pair<double, double>>;

Trace_t* CleanTrace(const CleanPts& pts, double z = 0.0) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& q : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{q.first, q.second, z});
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

CleanPts CleanSquare(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
}

struct CleanList {
  TraceListNode_t* l = nullptr;
  CleanList() = default;
  explicit CleanList(const std::vector<CleanPts>& traces) {
    for (const CleanPts& p : traces) EXPECT_EQ(TraceListAppend(CleanTrace(p), &l), ERR_OK);
  }
  ~CleanList() { TraceFreeList(&l); }
  CleanList(const CleanList&) = delete;
  CleanList& operator=(const CleanList&) = delete;
  int Count() const { return l == nullptr ? 0 : BsListCount(l); }
};

// Exact orientation of c against the line a-b.
int CleanOrient(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
  const double d = (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
  return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// Two segments meet (touching included) in general position.
bool CleanMeet(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c,
               std::pair<double, double> d) {
  const int o1 = CleanOrient(a, b, c), o2 = CleanOrient(a, b, d), o3 = CleanOrient(c, d, a), o4 = CleanOrient(c, d, b);
  return o1 * o2 <= 0 && o3 * o4 <= 0 && !(o1 == 0 && o2 == 0);
}

// Every pair of segments that are not neighbours.
bool CleanCrossesAllPairs(const CleanPts& p) {
  const int segs = static_cast<int>(p.size()) - 1;
  const bool closed = p.front() == p.back();
  for (int i = 0; i < segs; ++i)
    for (int j = i + 2; j < segs; ++j) {
      if (closed && i == 0 && j == segs - 1) continue;
      if (CleanMeet(p[i], p[i + 1], p[j], p[j + 1])) return true;
    }
  return false;
}

struct CrossCase {
  const char* what;
  CleanPts pts;
  int32_t want;
};

TEST(TahScanTraceSelfCrosses, TheWrittenCasesAndRandomStarsAgainstEveryPair) {
  const CrossCase cases[] = {
      {"figure-eight", {{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}}, 1},
      {"figure-eight through a shared vertex", {{0, 0}, {2, 2}, {4, 0}, {4, 4}, {2, 2}, {0, 4}, {0, 0}}, 1},
      {"three-vertex closed trace", {{0, 0}, {4, 0}, {0, 4}, {0, 0}}, 0},
      {"square", CleanSquare(0, 0, 1, 1), 0},
      {"open zigzag", {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, 0},
      {"open, crossing back", {{0, 0}, {4, 0}, {4, 2}, {2, -1}}, 1},
      {"one vertex", {{1, 1}}, 0},
      {"zero-length segments", {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {1, 1}}, 0},
  };
  for (const CrossCase& c : cases) {
    Trace_t* t = CleanTrace(c.pts);
    int32_t crosses = -1;
    EXPECT_EQ(TahScanTraceSelfCrosses(t, &crosses), ERR_OK) << c.what;
    EXPECT_EQ(crosses, c.want) << c.what;
    RingDestroy(&t);
  }
  // Jittered stars of many teeth, some of them folded over.
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> jitter(-0.4, 0.4);
  const int stars = testsupport::JudgeCases(120, 30);
  int crossing = 0;
  for (int s = 0; s < stars; ++s) {
    const int n = 6 + s % 40;
    CleanPts p;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * 3.14159265358979 * k / n, r = (k % 2 == 0 ? 10 : 6) + 4 * jitter(rng);
      p.push_back({r * std::cos(a) + jitter(rng), r * std::sin(a) + jitter(rng)});
    }
    if (s % 3 == 0) std::swap(p[1], p[n / 2]);  // a fold
    p.push_back(p.front());
    Trace_t* t = CleanTrace(p);
    int32_t crosses = -1;
    ASSERT_EQ(TahScanTraceSelfCrosses(t, &crosses), ERR_OK);
    EXPECT_EQ(crosses != 0, CleanCrossesAllPairs(p)) << "star " << s;
    crossing += crosses;
    RingDestroy(&t);
  }
  EXPECT_GT(crossing, 0);
  EXPECT_LT(crossing, stars);
}

// Waisted rings of hundreds of vertices, so that the parts meeting lie many
// segments apart: plain, the two sides of the waist sharing a vertex, one
// side's tip resting on the other's flat, the tips a hair apart, and a fold.
TEST(TahScanTraceSelfCrosses, WaistedRingsMeetingFarAlongAgainstEveryPair) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> quarter(50, 200);
  std::uniform_real_distribution<double> jitter(-0.02, 0.02);
  const int rings = testsupport::JudgeCases(60, 10);
  int crossing = 0;
  for (int s = 0; s < rings; ++s) {
    const int n = 4 * quarter(rng), top = n / 4, bottom = 3 * n / 4;
    CleanPts p;
    for (int k = 0; k < n; ++k) {
      const double a = 2 * 3.14159265358979 * k / n;
      p.push_back({50 * std::cos(a) + jitter(rng), 30 * std::sin(a) * (0.1 + std::fabs(std::cos(a))) + jitter(rng)});
    }
    const int kind = s % 5;
    if (kind == 1) p[top] = p[bottom] = {0.0, 0.0};
    if (kind == 2) {
      p[top] = {0.0, 0.0};
      p[bottom] = {1.0, 0.0};
      p[bottom + 1] = {-1.0, 0.0};
    }
    if (kind == 3) {
      p[top] = {0.0, 0.0};
      p[bottom] = {0.0, -1e-9};
    }
    if (kind == 4) std::swap(p[1], p[n / 2 + s % 7]);
    p.push_back(p.front());
    Trace_t* t = CleanTrace(p);
    int32_t crosses = -1;
    ASSERT_EQ(TahScanTraceSelfCrosses(t, &crosses), ERR_OK);
    const bool judged = CleanCrossesAllPairs(p);
    EXPECT_EQ(crosses != 0, judged) << "ring " << s << " of " << n << " vertices, kind " << kind;
    const bool meant = kind == 1 || kind == 2 || kind == 4;
    EXPECT_EQ(judged, meant) << "ring " << s << ", kind " << kind;
    crossing += crosses;
    RingDestroy(&t);
  }
  EXPECT_GT(crossing, 0);
}

TEST(TahScanSplitSelfCrossings, AFigureEightBecomesTwoLoops) {
  CleanList list({{{0, 0}, {4, 4}, {4, 0}, {0, 4}, {0, 0}}, CleanSquare(10, 0, 12, 2)});
  int32_t crossed = 0;
  ASSERT_EQ(TahScanSplitSelfCrossings(0.01, 0.01, &list.l, &crossed), ERR_OK);
  EXPECT_EQ(crossed, 1);
  ASSERT_EQ(list.Count(), 3);
  double total = 0.0;
  TraceListNode_t* n = list.l;
  do {
    EXPECT_NE(TraceIsClosedXY(n->trace), 0);
    double a = 0.0;
    EXPECT_EQ(TraceArea(n->trace, &a), ERR_OK);
    total += a;
    n = TraceListNext(n);
  } while (n != list.l);
  EXPECT_NEAR(total, 4 + 4 + 4, 1e-9);  // two triangles of 4 beside the square
  CleanList plain({CleanSquare(0, 0, 1, 1)});
  ASSERT_EQ(TahScanSplitSelfCrossings(0.01, 0.01, &plain.l, &crossed), ERR_OK);
  EXPECT_EQ(crossed, 0);
  EXPECT_EQ(plain.Count(), 1);
  EXPECT_EQ(TahScanSplitSelfCrossings(0.01, 0.01, nullptr, &crossed), ERR_BAD_ARG);
}

TEST(TahScanDropThinRegions, NetAreaAtTheLimitIsDropped) {
  // A ring of net area 19 (100 less a hole of 81) and a plain square of 25.
  for (const double limit : {19.0, 18.999}) {
    CleanList list({CleanSquare(0, 0, 10, 10), CleanSquare(0.5, 0.5, 9.5, 9.5), CleanSquare(20, 0, 25, 5)});
    ASSERT_EQ(TahScanDropThinRegions(limit, &list.l), ERR_OK);
    if (limit == 19.0) {
      ASSERT_EQ(list.Count(), 1);
      double a = 0.0;
      EXPECT_EQ(TraceArea(list.l->trace, &a), ERR_OK);
      EXPECT_NEAR(a, 25.0, 1e-12);
    } else {
      ASSERT_EQ(list.Count(), 3);
      // Outer first, then its hole.
      double a = 0.0, b = 0.0;
      EXPECT_EQ(TraceArea(list.l->trace, &a), ERR_OK);
      EXPECT_EQ(TraceArea(TraceListNext(list.l)->trace, &b), ERR_OK);
      EXPECT_NEAR(a, 100.0, 1e-12);
      EXPECT_NEAR(b, 81.0, 1e-12);
    }
  }
  CleanList empty;
  EXPECT_EQ(TahScanDropThinRegions(1.0, &empty.l), ERR_OK);
}

double CleanChainedArea(TraceListNode_t** pieces) {
  EXPECT_EQ(TraceGraphChain(1e-6, 1, pieces), ERR_OK);
  double net = 0.0;
  if (*pieces == nullptr) return net;
  TraceListNode_t* n = *pieces;
  do {
    double a = 0.0;
    EXPECT_NE(TraceIsClosedXY(n->trace), 0);
    EXPECT_EQ(TraceArea(n->trace, &a), ERR_OK);
    net += a;
    n = TraceListNext(n);
  } while (n != *pieces);
  return net;
}

TEST(TahScanStockMinusPart, TheRingAroundABossAndACutCorner) {
  {
    // A boss inside the stock: both stay, a ring between them.
    CleanList part({CleanSquare(3, 3, 7, 7)}), stock({CleanSquare(0, 0, 10, 10)});
    ASSERT_EQ(TahScanStockMinusPart(&part.l, &stock.l), ERR_OK);
    EXPECT_EQ(part.Count(), 1);
    EXPECT_EQ(stock.Count(), 1);
  }
  {
    // The part reaches over the stock's side: stock less part is 100 - 30.
    // The part runs clockwise, as the caller orients material to chain it
    // with the stock.
    CleanList part({{{5, 2}, {5, 8}, {15, 8}, {15, 2}, {5, 2}}}), stock({CleanSquare(0, 0, 10, 10)});
    ASSERT_EQ(TahScanStockMinusPart(&part.l, &stock.l), ERR_OK);
    BsListAppendListTyped(part.l, &stock.l);
    part.l = nullptr;
    const double area = CleanChainedArea(&stock.l);
    EXPECT_NEAR(area, 70.0, 1e-9);
  }
  {
    // A part beside the stock: nothing of it stays.
    CleanList part({CleanSquare(20, 0, 30, 10)}), stock({CleanSquare(0, 0, 10, 10)});
    ASSERT_EQ(TahScanStockMinusPart(&part.l, &stock.l), ERR_OK);
    EXPECT_EQ(part.Count(), 0);
    EXPECT_EQ(stock.Count(), 1);
  }
}

TEST(TahScanExtendOpenEnds, AnEndWithinTheGapGetsAVertex) {
  struct GapCase {
    double wallX;
    int wantVertices;
  };
  for (const GapCase c : {GapCase{5.9, 3}, GapCase{6.0, 2}, GapCase{5.0 + 1e-9, 3}}) {
    CleanList list({{{0, 0}, {5, 0}}, {{c.wallX, -5}, {c.wallX, 5}}});
    ASSERT_EQ(TahScanExtendOpenEnds(1.0, &list.l), ERR_OK);
    ASSERT_EQ(RingCount(list.l->trace), c.wantVertices) << c.wallX;
    if (c.wantVertices == 3) {
      const TraceVertex_t* last = TraceLastVertex(list.l->trace);
      EXPECT_NEAR(last->x, c.wallX, 1e-12);
      EXPECT_NEAR(last->y, 0.0, 1e-12);
    }
    EXPECT_EQ(RingCount(TraceListNext(list.l)->trace), 2);
  }
  // Ten thousand open pieces in a row, each 0.5 from the next: every piece
  // but the last reaches the next one.
  CleanList many;
  const int pieces = testsupport::FullJudges() ? 10000 : 2500;
  for (int i = 0; i < pieces; ++i)
    ASSERT_EQ(TraceListAppend(CleanTrace({{1.5 * i, 0}, {1.5 * i + 1, 0}}), &many.l), ERR_OK);
  ASSERT_EQ(TahScanExtendOpenEnds(0.6, &many.l), ERR_OK);
  int extended = 0;
  TraceListNode_t* n = many.l;
  do {
    extended += RingCount(n->trace) - 2;
    n = TraceListNext(n);
  } while (n != many.l);
  EXPECT_EQ(extended, 2 * (pieces - 1));
  EXPECT_EQ(TahScanExtendOpenEnds(1.0, nullptr), ERR_BAD_ARG);
}

// Each node, its trace and the trace's vertices, in list order.
struct CleanListShot {
  std::vector<const TraceListNode_t*> nodes;
  std::vector<const Trace_t*> traces;
  std::vector<std::vector<std::pair<double, double>>> points;
  bool operator==(const CleanListShot&) const = default;
};

CleanListShot CleanShot(const TraceListNode_t* list) {
  CleanListShot s;
  if (list == nullptr) return s;
  const TraceListNode_t* n = list;
  do {
    s.nodes.push_back(n);
    s.traces.push_back(n->trace);
    std::vector<std::pair<double, double>> pts;
    const RingNode_t* v = n->trace->nodes;
    do {
      pts.emplace_back(TraceNodeVertex(v)->x, TraceNodeVertex(v)->y);
      v = RingNodeNext(v);
    } while (v != n->trace->nodes);
    s.points.push_back(pts);
    n = TraceListNext(n);
  } while (n != list);
  return s;
}

// Builds the level nest as the drop does, whole or of the first trace only,
// and then fails.
ErrorKind CleanNestThenFail(void* context, TraceListNode_t* list, TraceNestNode_t** nest) {
  const bool whole = *static_cast<bool*>(context);
  if (!whole) {
    EXPECT_EQ(TraceNestFromList(list, nest), ERR_OK);
    // Only the first node is kept, as if the second could not be made.
    TraceNestNode_t* rest = TraceNestNext(*nest);
    if (rest != *nest) {
      BsListRemoveTyped(*nest, &rest);
      EXPECT_EQ(TraceNestFree(&rest), ERR_OK);
    }
    return ERR_NO_MEMORY;
  }
  EXPECT_EQ(TraceNestFromList(list, nest), ERR_OK);
  EXPECT_EQ(TraceNestBuild(nest), ERR_OK);
  EXPECT_EQ(TraceNestSplitLevels(nest), ERR_OK);
  return ERR_NO_MEMORY;
}

// Adds ends as the extension does, and none from the failAt-th on.
struct CleanFailingAdder {
  int added;
  int failAt;
};

ErrorKind CleanAddOrFail(void* context, Trace_t* trace, int32_t atEnd, const TraceVertex_t* vertex) {
  auto* a = static_cast<CleanFailingAdder*>(context);
  if (++a->added >= a->failAt) return ERR_NO_MEMORY;
  return atEnd == 0 ? RingAddFirst(trace, vertex) : TraceAddVertex(trace, vertex);
}

TEST(TahScanDropThinRegions, AFailedNestLeavesTheListAsItWas) {
  for (bool whole : {false, true}) {
    CleanList list({CleanSquare(0, 0, 10, 10), CleanSquare(0.5, 0.5, 9.5, 9.5), CleanSquare(20, 0, 25, 5)});
    const CleanListShot before = CleanShot(list.l);
    EXPECT_EQ(TahScanDropThinRegionsWith(CleanNestThenFail, &whole, 19.0, &list.l), ERR_NO_MEMORY) << whole;
    EXPECT_TRUE(CleanShot(list.l) == before) << whole;
  }
}

TEST(TahScanExtendOpenEnds, AFailedEndLeavesTheListAsItWas) {
  // Three pieces in a row, each 0.5 from the next: four ends to add.
  for (int failAt = 1;; ++failAt) {
    CleanList list({{{0, 0}, {1, 0}}, {{1.5, 0}, {2.5, 0}}, {{3, 0}, {4, 0}}});
    const CleanListShot before = CleanShot(list.l);
    CleanFailingAdder adder{0, failAt};
    const ErrorKind rc = TahScanExtendOpenEndsWith(CleanAddOrFail, &adder, 0.6, &list.l);
    if (rc == ERR_OK) {
      EXPECT_EQ(failAt, 5);  // every one of the four ends was added
      int vertices = 0;
      for (const auto& p : CleanShot(list.l).points) vertices += static_cast<int>(p.size());
      EXPECT_EQ(vertices, 6 + 4);
      break;
    }
    EXPECT_EQ(rc, ERR_NO_MEMORY) << failAt;
    EXPECT_TRUE(CleanShot(list.l) == before) << failAt;
    ASSERT_LT(failAt, 10);
  }
}

// ---- Wall marks and covered traces, against the brute-force drop ----------------------

TEST(TahScanMarkWallVertices, KindsFollowTheBruteForceDrop) {
  levelscene::Scene scene;
  const double tol = 0.01;  // the set-up's mean tolerance
  // The ball's waterline round the boss at tip height 1, four points a side,
  // and a contour on the open plate.
  CleanPts boss;
  const double xs[] = {-2, 12}, ys[] = {-12, 12};
  for (int side = 0; side < 4; ++side)
    for (int k = 0; k < 4; ++k) {
      const double f = k / 4.0;
      switch (side) {
        case 0: boss.push_back({xs[0] + f * (xs[1] - xs[0]), ys[0]}); break;
        case 1: boss.push_back({xs[1], ys[0] + f * (ys[1] - ys[0])}); break;
        case 2: boss.push_back({xs[1] - f * (xs[1] - xs[0]), ys[1]}); break;
        default: boss.push_back({xs[0], ys[1] - f * (ys[1] - ys[0])}); break;
      }
    }
  boss.push_back(boss.front());
  const std::vector<std::pair<CleanPts, double>> contours = {
      {boss, 1.0}, {{{-20, -20}, {-20, 20}, {-25, 20}}, 0.0}};
  int walls = 0, free = 0;
  for (const auto& [pts, z] : contours) {
    Trace_t* t = CleanTrace(pts, z);
    TraceNodeVertex(t->nodes)->flags = TRACE_VF_ARC;
    ASSERT_EQ(TahScanMarkWallVertices(scene.context, scene.positions, t), ERR_OK);
    const int n = static_cast<int>(pts.size());
    const bool closed = pts.front() == pts.back();
    const RingNode_t* node = t->nodes;
    for (int i = 0; i < n; ++i, node = RingNodeNext(node)) {
      double top = -3.4e38;
      for (int step : {1, -1}) {
        int j = i + step;
        if (closed) j = (j % (n - 1) + (n - 1)) % (n - 1);
        if (j < 0 || j >= n) continue;
        const double dx = pts[j].first - pts[i].first, dy = pts[j].second - pts[i].second;
        const double l = std::hypot(dx, dy);
        if (l < 1e-6) continue;
        const double nx = -dy / l, ny = dx / l;
        for (double s : {1.0, -1.0}) {
          const double h = scene.Drop(pts[i].first + s * tol * nx, pts[i].second + s * tol * ny);
          EXPECT_GT(std::fabs(h - (z + 2 * tol)), 0.1 * tol) << "probe end near the threshold";
          top = std::max(top, h);
        }
      }
      const int32_t want = top > z + 2 * tol ? TAH_SCAN_VERTEX_WALL : TAH_SCAN_VERTEX_FREE;
      const int32_t flags = TraceNodeVertex(node)->flags;
      EXPECT_EQ(flags & ~TRACE_VF_ARC, want) << "vertex " << i << " of the contour at " << z;
      (want == TAH_SCAN_VERTEX_WALL ? walls : free)++;
    }
    EXPECT_NE(TraceNodeVertex(t->nodes)->flags & TRACE_VF_ARC, 0);
    RingDestroy(&t);
  }
  EXPECT_GT(walls, 0);
  EXPECT_GT(free, 0);
  EXPECT_EQ(TahScanMarkWallVertices(nullptr, scene.positions, nullptr), ERR_BAD_ARG);
}

TEST(TahScanDropCoveredTraces, APieceStartingUnderMaterialGoes) {
  levelscene::Scene scene;
  CleanList list;
  // At tip height 1: a piece starting 0.1 inside the ball's waterline round
  // the boss lies under material there; one starting 0.05 outside it does
  // not; one whose first vertex is a wall vertex stays whatever the probe
  // finds.
  Trace_t* into = CleanTrace({{-1.9, 0}, {5, 0}}, 1.0);
  Trace_t* away = CleanTrace({{-2.05, 0}, {-9, 0}}, 1.0);
  Trace_t* wall = CleanTrace({{-1.9, 3}, {5, 3}}, 1.0);
  TraceNodeVertex(wall->nodes)->flags = TAH_SCAN_VERTEX_WALL;
  for (Trace_t* t : {into, away, wall}) ASSERT_EQ(TraceListAppend(t, &list.l), ERR_OK);
  // The judge agrees on the probe ends.
  EXPECT_GT(scene.Drop(-1.9, 0), 1.0 + 1e-6);
  EXPECT_LE(scene.Drop(-2.05, 0), 1.0);
  ASSERT_EQ(TahScanDropCoveredTraces(scene.setup, &list.l), ERR_OK);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.l->trace, away);
  EXPECT_EQ(TraceListNext(list.l)->trace, wall);
  EXPECT_EQ(TahScanDropCoveredTraces(scene.setup, nullptr), ERR_BAD_ARG);
}

}  // namespace
