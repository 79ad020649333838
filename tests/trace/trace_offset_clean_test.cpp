// Which offset results survive, the clearance checks, self-loop removal and
// the flattening of small arcs.
#include "trace/traceOffsetClean.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

#include "base/cv.h"
#include "base/cvArc.h"

#include "trace/internal/traceOffsetClean.h"
#include "trace/traceNearest.h"
#include "trace/traceOffsetDirect.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"
#include "tests/support/toothed_star.h"
#include "tests/support/judge_depth.h"
#include "traceOffset_test_util.h"

namespace {

constexpr double kTol = 0.01;

TEST(TraceOffsetCleanCcw, IdenticalLoopsCollapseToOne) {
  TraceHandle source(MakeRect(0, 0, 10, 10));
  TraceListHandle results;
  Append(results, MakeRect(1, 1, 9, 9));
  Append(results, MakeRect(1, 1, 9, 9));
  Trace_t* second = results.l->next == results.l ? nullptr : TraceListNext(results.l)->trace;
  ASSERT_EQ(TraceOffsetCleanCcw(nullptr, kTol, source.get(), results.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(results.l), 1);
  // The first is dropped because every vertex of the second lies on it.
  EXPECT_EQ(results.l->trace, second);
}

struct CcwCase {
  const char* name;
  std::vector<Trace_t*> results;
  bool withDistance;
  std::vector<int> kept;  // indices into results, in the expected order
};

TEST(TraceOffsetCleanCcw, KeepsLoopsInsideTheSource) {
  std::vector<CcwCase> cases;
  cases.push_back({"larger than the source", {MakeRect(-1, -1, 11, 11)}, false, {}});
  cases.push_back({"clockwise", {MakeRect(1, 1, 9, 9, false)}, false, {}});
  cases.push_back({"outside the source", {MakeRect(1, 1, 9, 9), MakeRect(12, 1, 14, 3)}, false, {0}});
  // Containment in the source is judged only among two or more results.
  cases.push_back({"single result outside the source", {MakeRect(12, 1, 14, 3)}, false, {0}});
  cases.push_back({"one inside another", {MakeRect(1, 1, 9, 9), MakeRect(3, 3, 5, 5)}, false, {1}});
  cases.push_back({"two islands", {MakeRect(1, 1, 4, 9), MakeRect(6, 1, 9, 9)}, false, {0, 1}});
  cases.push_back({"at the distance", {MakeRect(1, 1, 9, 9), MakeRect(2, 2, 8, 8)}, true, {0}});
  cases.push_back({"not at the distance", {MakeRect(2, 2, 8, 8)}, true, {}});
  for (CcwCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle source(MakeRect(0, 0, 10, 10));
    TraceListHandle results;
    for (Trace_t* t : c.results) Append(results, t);
    const double distance = 1.0;
    ASSERT_EQ(TraceOffsetCleanCcw(c.withDistance ? &distance : nullptr, kTol, source.get(), results.addr()), ERR_OK);
    const std::vector<Trace_t*> kept = ListTraces(results.l);
    ASSERT_EQ(kept.size(), c.kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], c.results[c.kept[i]]);
  }
}

TEST(TraceOffsetCleanCw, KeepsLoopsAroundTheSourceAndTheirHoles) {
  struct Case {
    const char* name;
    std::vector<Trace_t*> results;
    bool withDistance;
    std::vector<int> kept;
  };
  std::vector<Case> cases;
  cases.push_back({"outer loop", {MakeRect(-1, -1, 11, 11, false)}, false, {0}});
  cases.push_back({"outer loop not around the source", {MakeRect(20, 20, 22, 22, false)}, false, {}});
  cases.push_back({"hole at the distance", {MakeRect(-1, -1, 11, 11, false), MakeRect(1, 1, 9, 9)}, true, {0, 1}});
  cases.push_back({"hole off the distance", {MakeRect(-1, -1, 11, 11, false), MakeRect(3, 3, 7, 7)}, true, {0}});
  cases.push_back({"hole without a distance", {MakeRect(-1, -1, 11, 11, false), MakeRect(3, 3, 7, 7)}, false, {0, 1}});
  cases.push_back(
      {"loop inside no clockwise result", {MakeRect(-1, -1, 11, 11, false), MakeRect(20, 1, 22, 3)}, true, {0}});
  cases.push_back({"clockwise inside another",
                   {MakeRect(-1, -1, 11, 11, false), MakeRect(-2, -2, 12, 12, false)},
                   false,
                   {1}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle source(MakeRect(0, 0, 10, 10, false));
    TraceListHandle results;
    for (Trace_t* t : c.results) Append(results, t);
    const double distance = 1.0;
    ASSERT_EQ(TraceOffsetCleanCw(c.withDistance ? &distance : nullptr, kTol, source.get(), results.addr()), ERR_OK);
    const std::vector<Trace_t*> kept = ListTraces(results.l);
    ASSERT_EQ(kept.size(), c.kept.size());
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], c.results[c.kept[i]]);
  }
}

TEST(TraceOffsetCleanCw, EmptyListAndNullSource) {
  TraceHandle source(MakeRect(0, 0, 10, 10, false));
  TraceListHandle results;
  EXPECT_EQ(TraceOffsetCleanCw(nullptr, kTol, source.get(), results.addr()), ERR_OK);
  EXPECT_EQ(TraceOffsetCleanCcw(nullptr, kTol, source.get(), results.addr()), ERR_OK);
  EXPECT_EQ(results.l, nullptr);
  Append(results, MakeRect(1, 1, 9, 9));
  EXPECT_EQ(TraceOffsetCleanCw(nullptr, kTol, nullptr, results.addr()), ERR_BAD_ARG);
  EXPECT_EQ(BsListCount(results.l), 1);
}

TEST(TraceOffsetKeepAtDistance, DropsOpenResultsAndThoseOffTheDistance) {
  TraceHandle source(MakeRect(0, 0, 10, 10));
  TraceListHandle results;
  Append(results, MakeTrace({{1, 1, 0}, {9, 1, 0}}));
  Append(results, MakeRect(1, 1, 9, 9));
  Append(results, MakeRect(2, 2, 8, 8));
  Trace_t* atDistance = TraceListNext(results.l)->trace;
  ASSERT_EQ(TraceOffsetKeepAtDistance(1.0, kTol, source.get(), results.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(results.l), 1);
  EXPECT_EQ(results.l->trace, atDistance);
}

// Loops of the generated kinds about a source: copies of the source scaled
// about its centre (at or off an offset distance), rectangles and circles
// inside, across and outside it, either orientation.
std::vector<std::vector<TestVertex>> CandidateLoops(std::mt19937* rng, double radius) {
  std::uniform_real_distribution<double> u(-1.3, 1.3), share(0.05, 0.95), coin(0, 1);
  std::vector<std::vector<TestVertex>> out;
  const int n = 1 + static_cast<int>(coin(*rng) * 5);
  for (int i = 0; i < n; ++i) {
    const double r = share(*rng) * radius, cx = u(*rng) * radius * 0.5, cy = u(*rng) * radius * 0.5;
    std::vector<TestVertex> loop;
    if (coin(*rng) < 0.5) {
      loop = {{cx + r, cy, 0}, {cx, cy + r, 0, TRACE_VF_ARC}, {cx - r, cy, 0, TRACE_VF_ARC}, {cx + r, cy, 0}};
    } else {
      loop = {{cx - r, cy - r, 0}, {cx + r, cy - r, 0}, {cx + r, cy + r, 0}, {cx - r, cy + r, 0}, {cx - r, cy - r, 0}};
    }
    if (coin(*rng) < 0.3) std::reverse(loop.begin(), loop.end());
    out.push_back(loop);
  }
  return out;
}

// The prepared source is made once and used for every list and distance; the
// clean-up against the bare source is the judge: the same loops kept, in the
// same order.
TEST(TraceOffsetSource, PreparedCleanUpKeepsWhatTheBareOneKeeps) {
  std::mt19937 rng(6701);
  std::uniform_real_distribution<double> radius(4, 12), wobble(0.7, 1.0), share(0.05, 0.9);
  int kept = 0, dropped = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const double r = radius(rng);
    const bool ccw = round % 2 == 0;
    // A star of lines and arcs, or a circle.
    std::vector<TestVertex> src;
    if (round % 5 == 4) {
      src = {{r, 0, 0}, {0, r, 0, TRACE_VF_ARC}, {-r, 0, 0, TRACE_VF_ARC}, {r, 0, 0}};
    } else {
      const int corners = 5 + round % 7;
      for (int i = 0; i < corners; ++i) {
        const double a = 2 * kPi * i / corners, rr = r * wobble(rng);
        src.push_back({rr * std::cos(a), rr * std::sin(a), 0});
        if (i % 3 == 1) {
          const double m = a + kPi / corners;
          src.push_back({1.05 * rr * std::cos(m), 1.05 * rr * std::sin(m), 0, TRACE_VF_ARC});
        }
      }
      src.push_back(src.front());
    }
    if (!ccw) std::reverse(src.begin(), src.end());
    TraceHandle source(MakeTrace(src));
    TraceOffsetSource_t* prepared = nullptr;
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &prepared), ERR_OK);
    for (int list = 0; list < 6; ++list) {
      const auto loops = CandidateLoops(&rng, r);
      // Distances that make some circles exact offsets of a circle source.
      const double distance = list == 0 ? -1.0 : share(rng) * r;
      auto run = [&](bool usePrepared, std::vector<int>* order) {
        TraceListHandle results;
        std::vector<Trace_t*> made;
        for (const auto& l : loops) {
          made.push_back(MakeTrace(l));
          Append(results, made.back());
        }
        const double* d = distance > 0 ? &distance : nullptr;
        const ErrorKind rc = usePrepared ? (ccw ? TraceOffsetSourceCleanCcw(d, kTol, prepared, results.addr())
                                                : TraceOffsetSourceCleanCw(d, kTol, prepared, results.addr()))
                                         : (ccw ? TraceOffsetCleanCcw(d, kTol, source.get(), results.addr())
                                                : TraceOffsetCleanCw(d, kTol, source.get(), results.addr()));
        ASSERT_EQ(rc, ERR_OK);
        for (Trace_t* t : ListTraces(results.l)) {
          order->push_back(static_cast<int>(std::find(made.begin(), made.end(), t) - made.begin()));
        }
      };
      std::vector<int> bare, withPrepared;
      run(false, &bare);
      run(true, &withPrepared);
      EXPECT_EQ(bare, withPrepared) << "list " << list << " distance " << distance;
      kept += static_cast<int>(bare.size());
      dropped += static_cast<int>(loops.size() - bare.size());
    }
    TraceOffsetSourceFree(&prepared);
    EXPECT_EQ(prepared, nullptr);
  }
  // Both outcomes occur often enough to compare.
  EXPECT_GT(kept, 40);
  EXPECT_GT(dropped, 40);
}

TEST(TraceOffsetSource, BadArguments) {
  TraceOffsetSource_t* prepared = nullptr;
  EXPECT_EQ(TraceOffsetSourceCreate(nullptr, &prepared), ERR_BAD_ARG);
  EXPECT_EQ(prepared, nullptr);
  TraceHandle source(MakeRect(0, 0, 10, 10));
  EXPECT_EQ(TraceOffsetSourceCreate(source.get(), nullptr), ERR_BAD_ARG);
  TraceListHandle results;
  EXPECT_EQ(TraceOffsetSourceCleanCcw(nullptr, kTol, nullptr, results.addr()), ERR_BAD_ARG);
  ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &prepared), ERR_OK);
  EXPECT_EQ(TraceOffsetSourceCleanCw(nullptr, kTol, prepared, nullptr), ERR_BAD_ARG);
  // An empty list stays empty.
  EXPECT_EQ(TraceOffsetSourceCleanCcw(nullptr, kTol, prepared, results.addr()), ERR_OK);
  EXPECT_EQ(results.l, nullptr);
  TraceOffsetSourceFree(&prepared);
  TraceOffsetSourceFree(&prepared);
  TraceOffsetSourceFree(nullptr);
}

// One table for the clearance checks against the square (0, 0) - (10, 10)
// at distance 1 and tolerance 0.01 unless a case says otherwise.
enum Check { AT_DISTANCE, MIN_CLEARANCE, FAR, MID_CLEARANCE, PIECE_CLEARANCE, CLEARANCE, VERTEX_CLEARANCE };

struct ClearanceCase {
  const char* name;
  Check check;
  std::vector<TestVertex> piece;
  int expect;
  std::vector<TestVertex> source = {};  // empty: the square
  double distance = 1.0;
};

ErrorKind RunCheck(Check check, double d, const Trace_t* s, const Trace_t* p, int32_t* ok) {
  switch (check) {
    case AT_DISTANCE: return TraceOffsetAtDistanceOk(d, kTol, s, p, ok);
    case MIN_CLEARANCE: return TraceOffsetMinClearanceOk(d, kTol, s, p, ok);
    case FAR: return TraceOffsetFarOk(d, kTol, s, p, ok);
    case MID_CLEARANCE: return TraceOffsetMidClearanceOk(d, kTol, s, p, ok);
    case PIECE_CLEARANCE: return TraceOffsetPieceClearanceOk(d, kTol, s, p, ok);
    case CLEARANCE: return TraceOffsetClearanceOk(d, kTol, s, p, ok);
    case VERTEX_CLEARANCE: return TraceOffsetVertexClearanceOk(d, s, p, ok);
  }
  return ERR_BAD_ARG;
}

TEST(TraceOffsetClearanceChecks, Table) {
  const std::vector<TestVertex> inner = {{1, 1, 0}, {9, 1, 0}, {9, 9, 0}, {1, 9, 0}, {1, 1, 0}};
  const std::vector<TestVertex> nearer = {{0.5, 1, 0}, {9, 1, 0}, {9, 9, 0}, {0.5, 1, 0}};
  const std::vector<TestVertex> further = {{2, 2, 0}, {8, 2, 0}, {8, 8, 0}, {2, 2, 0}};
  // A circle of radius 3 about the middle: 2 from every side.
  const std::vector<TestVertex> circle = {{8, 5, 0}, {5, 8, 0, TRACE_VF_ARC}, {2, 5, 0, TRACE_VF_ARC}, {8, 5, 0}};
  const std::vector<TestVertex> shortSource = {{0, 0, 0}, {1, 0, 0}};
  // Two offsets of round islands touching at (48, -20), cut where they cross
  // a few rounding errors apart: two arcs of legs shorter than a micrometre,
  // at 2 from the circle of radius 14 about (32, -20).
  const std::vector<TestVertex> touching = {{47.999999999999957, -19.999998831992276, 0, TRACE_VF_BREAK},
                                            {47.999999999999986, -19.999999415996143, 0, TRACE_VF_ARC},
                                            {48, -20, 0},
                                            {47.999999999999986, -20.000000584003864, 0, TRACE_VF_ARC},
                                            {47.999999999999957, -20.000001168007731, 0, TRACE_VF_BREAK}};
  const std::vector<TestVertex> island = {{46, -20, 0}, {32, -6, 0, TRACE_VF_ARC}, {18, -20, 0, TRACE_VF_ARC},
                                          {46, -20, 0}};
  const ClearanceCase cases[] = {
      {"at distance: inner square", AT_DISTANCE, inner, 1},
      {"at distance: further square", AT_DISTANCE, further, 0},
      {"at distance: nearer vertex", AT_DISTANCE, nearer, 0},
      {"at distance: one vertex near the arc source", AT_DISTANCE, {{5, 1, 0}}, 1, circle},
      {"at distance: one vertex off the arc source", AT_DISTANCE, {{5, 4, 0}}, 0, circle},
      {"min clearance: further square", MIN_CLEARANCE, further, 1},
      {"min clearance: nearer vertex", MIN_CLEARANCE, nearer, 0},
      {"min clearance: within the tolerance", MIN_CLEARANCE, {{0.995, 5, 0}}, 1},
      {"min clearance: no vertex", MIN_CLEARANCE, {}, 0},
      // The largest distance over all pairs: some vertex is always far from
      // some edge of a large source.
      {"far: large source", FAR, {{0.5, 5, 0}}, 1},
      {"far: short source", FAR, {{0, 0.5, 0}}, 0, shortSource},
      {"far: short source, far vertex", FAR, {{0, 1.5, 0}}, 1, shortSource},
      {"far: no vertex", FAR, {}, 0},
      {"mid: clear", MID_CLEARANCE, {{1, 5, 0}, {3, 5, 0}}, 1},
      {"mid: too near", MID_CLEARANCE, {{0.2, 5, 0}, {0.4, 5, 0}}, 0},
      {"mid: one vertex", MID_CLEARANCE, {{5, 5, 0}}, 0},
      {"mid: source without edges", MID_CLEARANCE, {{1, 5, 0}, {3, 5, 0}}, 1, {{0, 0, 0}}},
      {"piece: one vertex", PIECE_CLEARANCE, {{5, 5, 0}}, 0},
      {"piece: source of one vertex", PIECE_CLEARANCE, {{0.1, 5, 0}, {0.2, 5, 0}, {0.3, 5, 0}}, 1, {{0, 0, 0}}},
      {"piece: two vertices judged at their middle", PIECE_CLEARANCE, {{0.1, 5, 0}, {3, 5, 0}}, 1},
      {"piece: vertex too near", PIECE_CLEARANCE, {{5, 5, 0}, {0.5, 5, 0}, {5, 6, 0}}, 0},
      {"piece: break vertex not judged", PIECE_CLEARANCE, {{5, 5, 0}, {0.5, 5, 0, TRACE_VF_BREAK}, {5, 6, 0}}, 1},
      {"piece: arcs flattened", PIECE_CLEARANCE, circle, 1, {}, 2.0},
      {"piece: arcs flattened, too near", PIECE_CLEARANCE, circle, 0, {}, 2.5},
      {"piece: arcs of legs too short for a direction", PIECE_CLEARANCE, touching, 1, island, 2.0},
      {"piece: arcs of legs too short for a direction, too near", PIECE_CLEARANCE, touching, 0, island, 2.5},
      {"clearance: inner square", CLEARANCE, inner, 1},
      {"clearance: nearer vertex", CLEARANCE, nearer, 0},
      {"clearance: circle at 2", CLEARANCE, circle, 1, {}, 2.0},
      {"clearance: circle at 2.5", CLEARANCE, circle, 0, {}, 2.5},
      {"clearance: no vertex", CLEARANCE, {}, 1},
      {"vertex: clear", VERTEX_CLEARANCE, inner, 1},
      {"vertex: too near", VERTEX_CLEARANCE, {{5, 5, 0}, {0.6, 5, 0}}, 0},
      {"vertex: break vertex needs half", VERTEX_CLEARANCE, {{5, 5, 0}, {0.6, 5, 0, TRACE_VF_BREAK}}, 1},
      {"vertex: break vertex too near", VERTEX_CLEARANCE, {{5, 5, 0}, {0.4, 5, 0, TRACE_VF_BREAK}}, 0},
      {"vertex: no vertex", VERTEX_CLEARANCE, {}, 1},
  };
  for (const ClearanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.source.empty() ? MakeRect(0, 0, 10, 10) : MakeTrace(c.source));
    TraceHandle piece(MakeTrace(c.piece));
    int32_t ok = -1;
    ASSERT_EQ(RunCheck(c.check, c.distance, source.get(), piece.get(), &ok), ERR_OK);
    EXPECT_EQ(ok, c.expect);
  }
}

TEST(TraceOffsetClearanceChecks, NullTracesAreBadArguments) {
  TraceHandle t(MakeRect(0, 0, 10, 10));
  for (Check check : {AT_DISTANCE, MIN_CLEARANCE, FAR, MID_CLEARANCE, PIECE_CLEARANCE, CLEARANCE, VERTEX_CLEARANCE}) {
    SCOPED_TRACE(static_cast<int>(check));
    int32_t ok = 0;
    EXPECT_EQ(RunCheck(check, 1.0, nullptr, t.get(), &ok), ERR_BAD_ARG);
    EXPECT_EQ(RunCheck(check, 1.0, t.get(), nullptr, &ok), ERR_BAD_ARG);
  }
}

TEST(TraceVertexMinDistance, FollowsArcsAndNamesTheFoot) {
  TraceHandle circle(MakeCircle(0, 0, 5));
  TraceHandle q(MakeTrace({{8, 0, 0}, {0, 1, 0}, {0, -9, 0}}));
  double d = 0;
  Vec3_t foot{}, vertex{};
  ASSERT_EQ(TraceVertexMinDistance(circle.get(), q.get(), &d, &foot, &vertex), ERR_OK);
  EXPECT_NEAR(d, 3.0, 1e-9);
  ExpectVec(foot, 5, 0, 0, 1e-9);
  ExpectVec(vertex, 8, 0, 0);
  TraceHandle single(MakeTrace({{1, 1, 0}}));
  ASSERT_EQ(TraceVertexMinDistance(single.get(), q.get(), &d, nullptr, nullptr), ERR_OK);
  EXPECT_EQ(d, DBL_MAX);
}

// The smallest distance by trying every pair, as the definition reads.
double BruteMinDistance(const Trace_t* p, const Trace_t* q) {
  double best = DBL_MAX;
  for (const TraceVertex_t& v : Vertices(q)) {
    const Vec3_t query{v.x, v.y, v.z};
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(p, &cursor, &s)) {
      Vec3_t nearest{};
      const Vec3_t a = TraceVertexPos(s.vertex[0]), b = TraceVertexPos(s.vertex[1]);
      if (s.kind == TRACE_SEG_LINE) {
        double t = 0, d = 0;
        CvProjectOnSegment2D(&query, &a, &b, &nearest, &t, &d);
      } else if (TraceSegmentIsArc(&s)) {
        const Vec3_t c = TraceVertexPos(s.vertex[2]);
        double f = 0, d = 0;
        if (CvArcNearestPoint3D(TraceSegmentArcFlag(&s), &query, &a, &b, &c, &nearest, &f, &d) != ERR_OK) continue;
      } else {
        continue;
      }
      best = std::min(best, std::hypot(query.x - nearest.x, query.y - nearest.y));
    }
  }
  return best;
}

TEST(TraceVertexMinDistance, AgreesWithEveryPairOnRandomTraces) {
  std::mt19937 rng(2137);
  std::uniform_int_distribution<int> count(1, 60);
  std::uniform_real_distribution<double> u(-20, 20), coin(0, 1);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // A source of lines and arcs wandering about, and points inside and far
    // outside its box.
    std::vector<TestVertex> src;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      src.push_back({u(rng), u(rng), 0});
      if (i + 1 < n && coin(rng) < 0.3) src.push_back({u(rng), u(rng), 0, TRACE_VF_ARC});
    }
    if (coin(rng) < 0.5) src.push_back(src.front());
    std::vector<TestVertex> pts;
    const int m = count(rng);
    for (int i = 0; i < m; ++i) pts.push_back({u(rng) * (coin(rng) < 0.2 ? 5 : 1), u(rng), 0});
    TraceHandle p(MakeTrace(src));
    TraceHandle q(MakeTrace(pts));
    double d = 0;
    Vec3_t foot{}, vertex{};
    ASSERT_EQ(TraceVertexMinDistance(p.get(), q.get(), &d, &foot, &vertex), ERR_OK);
    const double expect = BruteMinDistance(p.get(), q.get());
    if (expect == DBL_MAX) {
      EXPECT_EQ(d, DBL_MAX);
      continue;
    }
    EXPECT_NEAR(d, expect, 1e-9);
    EXPECT_NEAR(std::hypot(foot.x - vertex.x, foot.y - vertex.y), d, 1e-9);
  }
}

// Arcs in planes of constant height, one at a time: sweeps from a sliver to
// nearly a full turn both ways, half turns, full circles, lifted off z = 0;
// points everywhere around them, on their centres and on their circles.
TEST(TraceVertexMinDistance, AgreesWithEveryPairOnLevelArcsAndCircles) {
  struct Case {
    const char* name;
    double sweep;  // 0: a full circle
    bool ccw;
    double z;
  };
  const Case cases[] = {
      {"sliver ccw", 0.02, true, 0},    {"sliver cw", 0.02, false, 0},   {"quarter ccw", kPi / 2, true, 0},
      {"quarter cw lifted", kPi / 2, false, 3.5}, {"half ccw", kPi, true, 0},   {"half cw", kPi, false, -2},
      {"most ccw", 1.9 * kPi, true, 0}, {"most cw lifted", 1.9 * kPi, false, 7}, {"circle ccw", 0, true, 0},
      {"circle cw lifted", 0, false, 1.25},
  };
  std::mt19937 rng(2139);
  std::uniform_real_distribution<double> u(-1, 1), angle(0, kTwoPi), radius(0.5, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0, rounds = testsupport::JudgeCases(20, 5); round < rounds; ++round) {
      const double cx = 5 * u(rng), cy = 5 * u(rng), r = radius(rng), a0 = angle(rng);
      const double turn = c.ccw ? 1.0 : -1.0;
      auto at = [&](double a) { return TestVertex{cx + r * std::cos(a), cy + r * std::sin(a), c.z}; };
      std::vector<TestVertex> src;
      if (c.sweep == 0) {
        TestVertex m1 = at(a0 + turn * kPi / 2), m2 = at(a0 + turn * kPi);
        m1.flags = m2.flags = TRACE_VF_ARC;
        src = {at(a0), m1, m2, at(a0)};
      } else {
        TestVertex m = at(a0 + turn * c.sweep / 2);
        m.flags = TRACE_VF_ARC;
        src = {at(a0), m, at(a0 + turn * c.sweep)};
      }
      TraceHandle p(MakeTrace(src));
      std::vector<TestVertex> pts = {{cx, cy, 0}};
      for (int i = 0; i < 30; ++i) {
        const double a = angle(rng);
        const double k = i % 3 == 0 ? 1.0 : 3 * std::fabs(u(rng));
        pts.push_back({cx + k * r * std::cos(a), cy + k * r * std::sin(a), 0});
      }
      for (const TestVertex& v : pts) {
        TraceHandle q(MakeTrace({v}));
        double d = 0;
        Vec3_t foot{}, vertex{};
        ASSERT_EQ(TraceVertexMinDistance(p.get(), q.get(), &d, &foot, &vertex), ERR_OK);
        EXPECT_NEAR(d, BruteMinDistance(p.get(), q.get()), 1e-9) << v.x << " " << v.y;
        EXPECT_NEAR(std::hypot(foot.x - vertex.x, foot.y - vertex.y), d, 1e-9);
      }
    }
  }
}

// Point by point on dense sources, where most grid cells are empty: points
// deep inside fine teeth or 64 arcs (many empty rings of cells around
// them), in the band of the teeth, and far outside the grid.
TEST(TraceVertexMinDistance, AgreesWithEveryPairOnTeethAndFarPoints) {
  struct Case {
    const char* name;
    int teeth;  // 0: 64 arcs bulging by h instead of a toothed star
    double h;
  };
  const Case cases[] = {
      {"coarse teeth", 50, 3.0}, {"fine teeth", 400, 0.5}, {"very fine teeth", 2000, 0.5}, {"64 scallops", 0, 0.3}};
  std::mt19937 rng(2138);
  std::uniform_real_distribution<double> angle(0, kTwoPi), depth(0, 1), coin(0, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TestVertex> scallops;
    for (int k = 0; k <= 128 && c.teeth == 0; ++k) {
      const double a = kTwoPi * k / 128, r = k % 2 == 0 ? 10.0 : 10.3;
      scallops.push_back({r * std::cos(a), r * std::sin(a), 0, k % 2 == 0 ? 0 : TRACE_VF_ARC});
    }
    TraceHandle p(c.teeth > 0 ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(scallops));
    for (int i = 0, n = testsupport::JudgeCases(150); i < n; ++i) {
      const double a = angle(rng), u = coin(rng);
      // Deep inside, in the band of the teeth, or far outside.
      const double r = u < 0.4 ? 10 * depth(rng) : u < 0.7 ? 9.5 + (c.h + 1) * depth(rng) : 12 + 40 * depth(rng);
      TraceHandle q(MakeTrace({{r * std::cos(a), r * std::sin(a), 0}}));
      double d = 0;
      Vec3_t foot{}, vertex{};
      ASSERT_EQ(TraceVertexMinDistance(p.get(), q.get(), &d, &foot, &vertex), ERR_OK);
      EXPECT_NEAR(d, BruteMinDistance(p.get(), q.get()), 1e-9) << r << " " << a;
      EXPECT_NEAR(std::hypot(foot.x - vertex.x, foot.y - vertex.y), d, 1e-9);
    }
  }
}

// Sources of the kinds offsets are taken of, for the prepared measure.
struct MeasureSource {
  const char* name;
  std::vector<TestVertex> vertices;  // empty: a toothed star
  int teeth;
  double h;
};

std::vector<MeasureSource> MeasureSources() {
  std::vector<MeasureSource> out;
  out.push_back({"coarse teeth", {}, 100, 2.0});
  out.push_back({"fine teeth", {}, 1000, 0.5});
  out.push_back({"very fine teeth", {}, 4000, 0.2});
  // A star whose every other edge is a level arc, bulging out or in.
  {
    std::vector<TestVertex> v;
    const int corners = 60;
    for (int i = 0; i < corners; ++i) {
      const double a = kTwoPi * i / corners, r = i % 2 == 0 ? 10.0 : 6.0;
      v.push_back({r * std::cos(a), r * std::sin(a), 0});
      const double m = a + kPi / corners, rm = i % 4 == 0 ? 9.5 : 7.0;
      if (i % 2 == 0) v.push_back({rm * std::cos(m), rm * std::sin(m), 0, TRACE_VF_ARC});
    }
    v.push_back(v.front());
    out.push_back({"star with arcs", v, 0, 0});
  }
  // A fan: long spokes whose lines all but pass through the centre.
  {
    std::vector<TestVertex> v;
    const int spokes = 90;
    for (int i = 0; i < spokes; ++i) {
      const double a = kTwoPi * i / spokes;
      v.push_back({12 * std::cos(a), 12 * std::sin(a), 0});
      v.push_back({0.05 * std::cos(a + kPi / spokes), 0.05 * std::sin(a + kPi / spokes), 0});
    }
    v.push_back(v.front());
    out.push_back({"fan", v, 0, 0});
  }
  // Long collinear runs: a long thin rectangle, each side cut into many
  // pieces, with a notch of arcs.
  {
    std::vector<TestVertex> v;
    const int cuts = 400;
    for (int i = 0; i < cuts; ++i) v.push_back({-40 + 80.0 * i / cuts, -3, 0});
    for (int i = 0; i < cuts / 20; ++i) v.push_back({40, -3 + 6.0 * i / (cuts / 20), 0});
    for (int i = 0; i < cuts; ++i) {
      const double x = 40 - 80.0 * i / cuts;
      v.push_back({x, 3, 0});
      if (i == cuts / 2) v.push_back({x - 0.1, 2.9, 0, TRACE_VF_ARC});
    }
    for (int i = 0; i < cuts / 20; ++i) v.push_back({-40, 3 - 6.0 * i / (cuts / 20), 0});
    v.push_back(v.front());
    out.push_back({"collinear runs", v, 0, 0});
  }
  // Arcs out of the plane, measured in their own frames.
  {
    std::vector<TestVertex> v;
    const int corners = 24;
    for (int i = 0; i < corners; ++i) {
      const double a = kTwoPi * i / corners, m = a + kPi / corners;
      v.push_back({10 * std::cos(a), 10 * std::sin(a), i % 2 == 0 ? 0.0 : 0.5});
      v.push_back({10.4 * std::cos(m), 10.4 * std::sin(m), 0.25, TRACE_VF_ARC});
    }
    v.push_back(v.front());
    out.push_back({"lifted arcs", v, 0, 0});
  }
  return out;
}

// The closed source's vertices (the first repeated at the end) each moved
// by d along the bisector of its edges, right of the way for d > 0, as a
// closed trace; null when fewer than three vertices have a bisector.
Trace_t* MovedAlongBisectors(const std::vector<TraceVertex_t>& vs, double d) {
  std::vector<TestVertex> moved;
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    const TraceVertex_t& a = vs[i == 0 ? vs.size() - 2 : i - 1];
    const TraceVertex_t& b = vs[i];
    const TraceVertex_t& c = vs[i + 1];
    const double l0 = std::hypot(b.x - a.x, b.y - a.y), l1 = std::hypot(c.x - b.x, c.y - b.y);
    if (!(l0 > 0) || !(l1 > 0)) continue;
    double nx = (b.y - a.y) / l0 + (c.y - b.y) / l1, ny = -(b.x - a.x) / l0 - (c.x - b.x) / l1;
    const double ln = std::hypot(nx, ny);
    if (!(ln > 1e-9)) continue;
    nx /= ln;
    ny /= ln;
    moved.push_back({b.x + d * nx, b.y + d * ny, 0});
  }
  if (moved.size() <= 2) return nullptr;
  moved.push_back(moved.front());
  return MakeTrace(moved);
}

// Pieces to measure against a source: its offsets at several distances on
// both sides (loops at the distance, vertex after vertex close together;
// by the direct engine on the smaller sources, else every vertex moved
// along the bisector of its edges), random walks of small steps wandering in
// and out, and scattered points.
std::vector<Trace_t*> MeasurePieces(const Trace_t* source, double size, std::mt19937* rng) {
  std::vector<Trace_t*> out;
  const std::vector<TraceVertex_t> vs = Vertices(source);
  for (const double d : {0.05, 0.4, 1.5, 4.0}) {
    for (const double s : {-1.0, 1.0}) {
      if (Trace_t* moved = MovedAlongBisectors(vs, s * d)) out.push_back(moved);
    }
  }
  for (const double d : {0.05, 0.4, 1.5, 4.0}) {
    for (int32_t side = 0; side < 2 && vs.size() <= 200; ++side) {
      TraceListNode_t* loops = nullptr;
      if (TraceOffsetDirect(side, d, kTol, nullptr, source, &loops) != ERR_OK) continue;
      for (Trace_t* t : ListTraces(loops)) {
        Trace_t* copy = nullptr;
        if (TraceCopy(t, &copy) == ERR_OK) out.push_back(copy);
      }
      TraceFreeList(&loops);
    }
  }
  std::uniform_real_distribution<double> u(-1, 1);
  for (int walk = 0; walk < 6; ++walk) {
    std::vector<TestVertex> v;
    double x = u(*rng) * size, y = u(*rng) * size;
    const double step = size * (walk % 2 == 0 ? 0.002 : 0.05);
    for (int i = 0; i < 300; ++i) {
      v.push_back({x, y, 0});
      x += step * u(*rng);
      y += step * u(*rng);
    }
    out.push_back(MakeTrace(v));
  }
  std::vector<TestVertex> scattered;
  for (int i = 0; i < 200; ++i) scattered.push_back({1.5 * size * u(*rng), 1.5 * size * u(*rng), 0});
  out.push_back(MakeTrace(scattered));
  return out;
}

// The prepared source measures on a grid of its own density, the same
// sources and pieces measured afresh are the judge (the same distance to the
// bit: the least of the same measures, whatever order the cells are met
// in), and every pair where there are few enough to try. One prepared
// source answers every piece in turn.
TEST(TraceOffsetSourceMinDistance, AgreesWithTheGridSearchOnOffsetsAndWalks) {
  std::mt19937 rng(6702);
  for (const MeasureSource& c : MeasureSources()) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    const Box_t box = BoxOfVertices(source.get());
    const double size = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2;
    TraceOffsetSource_t* prepared = nullptr;
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &prepared), ERR_OK);
    const std::vector<Trace_t*> pieces = MeasurePieces(source.get(), size, &rng);
    EXPECT_GT(pieces.size(), 8u);
    int tried = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE(i);
      double judged = 0.0, measured = 0.0;
      ASSERT_EQ(TraceVertexMinDistance(source.get(), pieces[i], &judged, nullptr, nullptr), ERR_OK);
      ASSERT_EQ(TraceOffsetSourceMinDistance(prepared, pieces[i], &measured), ERR_OK);
      EXPECT_EQ(measured, judged);
      if (static_cast<long>(RingCount(source.get())) * RingCount(pieces[i]) <= 1500000) {
        EXPECT_NEAR(measured, BruteMinDistance(source.get(), pieces[i]), 1e-9);
        ++tried;
      }
    }
    EXPECT_GT(tried, 0);
    for (Trace_t* t : pieces) RingDestroy(&t);
    TraceOffsetSourceFree(&prepared);
  }
}

// Copies of the source with every vertex moved along the bisector of its
// edges by each distance in turn (inwards and outwards), as offset levels
// at a fixed step come, vertex after vertex at the distance.
std::vector<Trace_t*> LevelPieces(const Trace_t* source, double step, int levels) {
  std::vector<Trace_t*> out;
  const std::vector<TraceVertex_t> vs = Vertices(source);
  for (int k = 1; k <= levels; ++k) {
    for (const double s : {-1.0, 1.0}) {
      if (Trace_t* moved = MovedAlongBisectors(vs, s * step * k)) out.push_back(moved);
    }
  }
  return out;
}

// Many levels of one source measured by one prepared source, whose search
// structures serve every level: the same distance to the bit as the grid
// search made afresh for each piece. Twenty levels each way (the first five
// under the sanitizers: JudgeCases).
TEST(TraceOffsetSourceMinDistance, AgreesWithTheGridSearchLevelAfterLevel) {
  for (const MeasureSource& c : MeasureSources()) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    const Box_t box = BoxOfVertices(source.get());
    const double size = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2;
    TraceOffsetSource_t* prepared = nullptr;
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &prepared), ERR_OK);
    const int levels = testsupport::JudgeCases(20, 5);
    const std::vector<Trace_t*> pieces = LevelPieces(source.get(), size / 24, levels);
    EXPECT_GT(pieces.size(), static_cast<size_t>(levels));
    for (size_t i = 0; i < pieces.size(); ++i) {
      SCOPED_TRACE(i);
      double judged = 0.0, measured = 0.0;
      ASSERT_EQ(TraceVertexMinDistance(source.get(), pieces[i], &judged, nullptr, nullptr), ERR_OK);
      ASSERT_EQ(TraceOffsetSourceMinDistance(prepared, pieces[i], &measured), ERR_OK);
      EXPECT_EQ(measured, judged);
    }
    for (Trace_t* t : pieces) RingDestroy(&t);
    TraceOffsetSourceFree(&prepared);
  }
}

// Keeping a closed piece at a distance decides as the bare check does, with
// the distance right at the piece's smallest distance, at either edge of the
// tolerance band (and a rounding step inside and outside it), and well off
// it on either side.
TEST(TraceOffsetKeepAtDistance, DecidesAsTheBareCheckAtAndAroundTheBand) {
  int kept = 0, dropped = 0;
  for (const MeasureSource& c : MeasureSources()) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    const Box_t box = BoxOfVertices(source.get());
    const double size = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2;
    const std::vector<Trace_t*> pieces = LevelPieces(source.get(), size / 10, 4);
    // The first pieces of each source under the sanitizers (each check
    // builds the source's search grid anew), every piece in Release.
    const size_t judged = static_cast<size_t>(testsupport::JudgeCases(static_cast<int>(pieces.size())));
    for (size_t i = 0; i < judged; ++i) {
      SCOPED_TRACE(i);
      if (!TraceIsClosedXY(pieces[i])) continue;
      double m = 0.0;
      ASSERT_EQ(TraceVertexMinDistance(source.get(), pieces[i], &m, nullptr, nullptr), ERR_OK);
      if (m == DBL_MAX) continue;
      std::vector<double> distances = {m, m + kTol, m - kTol, m + 3 * kTol, m - 3 * kTol, 0.5 * m};
      for (const double edge : {m + kTol, m - kTol}) {
        for (const double toward : {-DBL_MAX, DBL_MAX}) distances.push_back(std::nextafter(edge, toward));
      }
      for (const double d : distances) {
        SCOPED_TRACE(d);
        int32_t ok = 0;
        ASSERT_EQ(TraceOffsetAtDistanceOk(d, kTol, source.get(), pieces[i], &ok), ERR_OK);
        Trace_t* copy = nullptr;
        ASSERT_EQ(TraceCopy(pieces[i], &copy), ERR_OK);
        TraceListHandle results;
        Append(results, copy);
        ASSERT_EQ(TraceOffsetKeepAtDistance(d, kTol, source.get(), results.addr()), ERR_OK);
        EXPECT_EQ(BsListCount(results.l), ok);
        (ok != 0 ? kept : dropped)++;
      }
    }
    for (Trace_t* t : pieces) RingDestroy(&t);
  }
  EXPECT_GT(kept, 50);
  EXPECT_GT(dropped, 50);
}

// A gear whose teeth rise on lines to a level arc at the tip and fall back
// to an arc at the root, `teeth` of them around a circle of the radius.
std::vector<TestVertex> GearWithArcTips(int teeth, double radius, double depth) {
  std::vector<TestVertex> v;
  for (int i = 0; i < teeth; ++i) {
    const double a = kTwoPi * i / teeth, w = kTwoPi / teeth;
    auto at = [&](double t, double r) { return TestVertex{r * std::cos(a + t * w), r * std::sin(a + t * w), 0}; };
    v.push_back(at(0.0, radius - depth));
    v.push_back(at(0.2, radius));
    TestVertex tip = at(0.35, radius + 0.1 * depth);
    tip.flags = TRACE_VF_ARC;
    v.push_back(tip);
    v.push_back(at(0.5, radius));
    v.push_back(at(0.7, radius - depth));
    TestVertex root = at(0.85, radius - 1.1 * depth);
    root.flags = TRACE_VF_ARC;
    v.push_back(root);
  }
  v.push_back(v.front());
  return v;
}

// Small loops inside the source that touch it: a triangle on a vertex of the
// source reaching inwards, and one whose edge crosses the source.
std::vector<Trace_t*> TouchingLoops(const Trace_t* source, std::mt19937* rng) {
  std::vector<Trace_t*> out;
  const std::vector<TraceVertex_t> vs = Vertices(source);
  if (vs.size() < 4) return out;
  const Box_t box = BoxOfVertices(source);
  const double cx = (box.min[0] + box.max[0]) / 2, cy = (box.min[1] + box.max[1]) / 2;
  std::uniform_int_distribution<size_t> pick(0, vs.size() - 2);
  for (int k = 0; k < 8; ++k) {
    const TraceVertex_t& p = vs[pick(*rng)];
    const double ix = cx - p.x, iy = cy - p.y, l = std::hypot(ix, iy);
    if (!(l > 0)) continue;
    const double ux = ix / l, uy = iy / l, s = 0.1 * l;
    const double back = k % 2 == 0 ? 0.0 : -0.5 * s;
    out.push_back(MakeTrace({{p.x + back * ux, p.y + back * uy, 0},
                             {p.x + s * ux - 0.5 * s * uy, p.y + s * uy + 0.5 * s * ux, 0},
                             {p.x + s * ux + 0.5 * s * uy, p.y + s * uy - 0.5 * s * ux, 0},
                             {p.x + back * ux, p.y + back * uy, 0}}));
  }
  return out;
}

// The prepared source reads each vertex's nearby segments from those
// gathered near an earlier vertex and, once a vertex lies at the distance,
// only asks the rest whether a segment lies too near; searching its tree of
// boxes for the nearest segment of every vertex is the judge. On offsets of
// many kinds of source (teeth, gears with arc tips, stars with arcs, fans of
// lines through one point, long collinear runs, lifted arcs), offsets of
// the direct engine up to where they vanish, loops touching the source,
// walks and scattered points: the same smallest distance to the bit, and
// the same decision at the piece's own distance, at either edge of the
// tolerance band and a rounding step either side, and well off it.
TEST(TraceOffsetSourceAtDistance, ReadingNearbySegmentsDecidesAsTheTreeSearch) {
  std::vector<MeasureSource> sources = MeasureSources();
  sources.push_back({"gear with arc tips", GearWithArcTips(30, 20.0, 1.0), 0, 0});
  sources.push_back({"fine gear with arc tips", GearWithArcTips(600, 40.0, 0.3), 0, 0});
  std::mt19937 rng(6708);
  int kept = 0, dropped = 0;
  for (const MeasureSource& c : sources) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    const Box_t box = BoxOfVertices(source.get());
    const double size = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2;
    TraceOffsetSource_t* fast = nullptr;
    TraceOffsetSource_t* judge = nullptr;
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &fast), ERR_OK);
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &judge), ERR_OK);
    TraceOffsetSourceReadNearby(judge, false);
    // The loops touching the source and those where the offsets vanish
    // first: under the sanitizers only the first share of the pieces is
    // judged.
    std::vector<Trace_t*> pieces = TouchingLoops(source.get(), &rng);
    if (RingCount(source.get()) <= 200) {
      // Inwards up to and past where the loops vanish.
      for (const double share : {1.0, 0.9, 0.8, 0.6, 0.3}) {
        TraceListNode_t* loops = nullptr;
        if (TraceOffsetDirect(1, size * share, kTol, nullptr, source.get(), &loops) != ERR_OK) continue;
        for (Trace_t* t : ListTraces(loops)) {
          Trace_t* copy = nullptr;
          if (TraceCopy(t, &copy) == ERR_OK) pieces.push_back(copy);
        }
        TraceFreeList(&loops);
      }
    }
    for (Trace_t* t : LevelPieces(source.get(), size / 12, 6)) pieces.push_back(t);
    for (Trace_t* t : MeasurePieces(source.get(), size, &rng)) pieces.push_back(t);
    const size_t count = static_cast<size_t>(testsupport::JudgeCases(static_cast<int>(pieces.size())));
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      double m = 0.0, judged = 0.0;
      ASSERT_EQ(TraceOffsetSourceMinDistance(fast, pieces[i], &m), ERR_OK);
      ASSERT_EQ(TraceOffsetSourceMinDistance(judge, pieces[i], &judged), ERR_OK);
      EXPECT_EQ(m, judged);
      if (m == DBL_MAX) continue;
      std::vector<double> distances = {m, m + kTol, m - kTol, m + 3 * kTol, m - 3 * kTol, 0.5 * m, m + 0.5 * kTol,
                                       m - 0.5 * kTol};
      for (const double edge : {m + kTol, m - kTol}) {
        for (const double toward : {-DBL_MAX, DBL_MAX}) distances.push_back(std::nextafter(edge, toward));
      }
      for (const double d : distances) {
        SCOPED_TRACE(d);
        int32_t ok = -1, want = -1;
        ASSERT_EQ(TraceOffsetSourceAtDistanceOk(fast, d, kTol, pieces[i], &ok), ERR_OK);
        ASSERT_EQ(TraceOffsetSourceAtDistanceOk(judge, d, kTol, pieces[i], &want), ERR_OK);
        EXPECT_EQ(ok, want);
        (want != 0 ? kept : dropped)++;
      }
    }
    for (Trace_t* t : pieces) RingDestroy(&t);
    TraceOffsetSourceFree(&fast);
    TraceOffsetSourceFree(&judge);
  }
  EXPECT_GT(kept, 500);
  EXPECT_GT(dropped, 500);
}

// The closed source's vertices (the first repeated at the end) moved by d
// along their edges' normals (right of the way for d > 0), each corner
// rounded by `steps` points on the circle of radius |d| about the vertex
// between the two edges' normals: an offset as the levels give it after
// their small arcs are flattened, runs of chord points close together.
Trace_t* RoundedOffset(const std::vector<TraceVertex_t>& vs, double d, int steps) {
  std::vector<TestVertex> out;
  const size_t n = vs.size() - 1;
  auto normal = [&](size_t i) {
    const TraceVertex_t& a = vs[i];
    const TraceVertex_t& b = vs[i + 1];
    const double l = std::hypot(b.x - a.x, b.y - a.y);
    return l > 0 ? std::atan2(-(b.x - a.x) / l, (b.y - a.y) / l) : 0.0;
  };
  for (size_t i = 0; i < n; ++i) {
    const TraceVertex_t& b = vs[i];
    const double from = normal(i == 0 ? n - 1 : i - 1), to = normal(i);
    double turn = std::remainder(to - from, kTwoPi);
    for (int k = 0; k <= steps; ++k) {
      const double a = from + turn * k / steps;
      out.push_back({b.x + d * std::cos(a), b.y + d * std::sin(a), 0});
    }
  }
  if (out.size() <= 2) return nullptr;
  out.push_back(out.front());
  return MakeTrace(out);
}

// The vertex of the closed piece that TraceVertexMinDistance finds nearest
// the source (its first place in the piece).
size_t NearestVertex(const Trace_t* source, const Trace_t* piece, const std::vector<TraceVertex_t>& vs) {
  double d = DBL_MAX;
  Vec3_t foot{}, vertex{};
  if (TraceVertexMinDistance(source, piece, &d, &foot, &vertex) != ERR_OK || d == DBL_MAX) return 0;
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    if (vs[i].x == vertex.x && vs[i].y == vertex.y) return i;
  }
  return 0;
}

// A copy of the closed piece with its vertex k (the one nearest the source
// for SIZE_MAX) moved by `by` towards its nearest point of the source: the
// nearest one then lies too near the piece's distance there alone when
// `by` exceeds the tolerance.
Trace_t* OnePointNearer(const Trace_t* source, const Trace_t* piece, size_t k, double by) {
  std::vector<TraceVertex_t> vs = Vertices(piece);
  if (vs.size() < 4) return nullptr;
  k = k == SIZE_MAX ? NearestVertex(source, piece, vs) : k % (vs.size() - 1);
  TraceHandle lone(MakeTrace({{vs[k].x, vs[k].y, 0}}));
  double d = 0.0;
  Vec3_t foot{}, vertex{};
  if (TraceVertexMinDistance(source, lone.get(), &d, &foot, &vertex) != ERR_OK || !(d > by)) return nullptr;
  std::vector<TestVertex> moved;
  for (size_t i = 0; i < vs.size(); ++i) moved.push_back({vs[i].x, vs[i].y, vs[i].z});
  const size_t last = vs.size() - 1;
  for (const size_t i : {k, k == 0 ? last : k}) {
    moved[i].x += by * (foot.x - vertex.x) / d;
    moved[i].y += by * (foot.y - vertex.y) / d;
  }
  return MakeTrace(moved);
}

// A closed copy of the piece's vertices visited out of order: each pair
// swapped and its second vertex repeated, and every fourth pair followed by
// a step back to a vertex a few places behind, so that a run of queries
// turns back, stands still and jumps (the flags dropped: only the vertices
// are measured).
Trace_t* OutOfOrderCopy(const Trace_t* piece) {
  const std::vector<TraceVertex_t> vs = Vertices(piece);
  if (vs.size() < 8) return nullptr;
  std::vector<TestVertex> out;
  auto put = [&](size_t i) { out.push_back({vs[i].x, vs[i].y, vs[i].z}); };
  for (size_t i = 0; i + 2 < vs.size(); i += 2) {
    put(i + 1);
    put(i);
    put(i);
    if (i % 8 == 6) put(i - 5);
  }
  out.push_back(out.front());
  return MakeTrace(out);
}

// The source moved by (dx, dy).
std::vector<TestVertex> Moved(const Trace_t* source, double dx, double dy) {
  std::vector<TestVertex> out;
  for (const TraceVertex_t& v : Vertices(source)) out.push_back({v.x + dx, v.y + dy, v.z, v.flags});
  return out;
}

// The prepared source passes over most segments gathered near a place
// ahead of an earlier vertex by lower bounds of their measures made there:
// a plane through the segment's support in the direction from its nearest
// point, and for level arcs a bound by plain roots. Its judges are the same
// source reading the gathered segments (near the vertex itself) in order of
// their boxes' distance alone, and searching its tree of boxes for every
// vertex. On offsets whose corners are runs of chord points (of teeth,
// gears with arc tips, stars with arcs, fans of lines through one point,
// long collinear runs, lifted arcs, and copies far from the origin), the
// same pieces with one chord point a few tolerances too near, the same
// pieces' vertices out of order (turning back, standing still, jumping),
// and the direct engine's offsets flattened: the same smallest distance to
// the bit, and the same decision at the piece's own distance, at either
// edge of the tolerance band and a rounding step either side, and well off
// it.
TEST(TraceOffsetSourceAtDistance, PlaneBoundsDecideAsTheBoxOrderAndTheTreeSearch) {
  std::vector<MeasureSource> sources = MeasureSources();
  sources.push_back({"gear with arc tips", GearWithArcTips(30, 20.0, 1.0), 0, 0});
  sources.push_back({"fine gear with arc tips", GearWithArcTips(600, 40.0, 0.3), 0, 0});
  {
    TraceHandle star(MakeTrace(sources[3].vertices));
    sources.push_back({"star with arcs far out", Moved(star.get(), 1.0e5, -2.5e5), 0, 0});
    TraceHandle fan(MakeTrace(sources[4].vertices));
    sources.push_back({"fan far out", Moved(fan.get(), -3.0e6, 1.0e6), 0, 0});
    TraceHandle gear(MakeTrace(GearWithArcTips(60, 30.0, 0.5)));
    sources.push_back({"gear far out", Moved(gear.get(), 7.0e5, 7.0e5), 0, 0});
  }
  int kept = 0, dropped = 0, nearer = 0, movedJudged = 0;
  for (const MeasureSource& c : sources) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    const Box_t box = BoxOfVertices(source.get());
    const double size = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]) / 2;
    TraceOffsetSource_t* fast = nullptr;
    TraceOffsetSource_t* boxes = nullptr;
    TraceOffsetSource_t* tree = nullptr;
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &fast), ERR_OK);
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &boxes), ERR_OK);
    ASSERT_EQ(TraceOffsetSourceCreate(source.get(), &tree), ERR_OK);
    TraceOffsetSourceOrderNearbyByBoxes(boxes, true);
    TraceOffsetSourceReadNearby(tree, false);
    const std::vector<TraceVertex_t> vs = Vertices(source.get());
    std::vector<Trace_t*> pieces;
    // Thirteen chord points a corner, fewer on the sources of thousands of
    // vertices.
    const int steps = std::clamp(static_cast<int>(8000 / vs.size()), 2, 13);
    for (const double share : {0.02, 0.3}) {
      for (const double s : {-1.0, 1.0}) {
        if (Trace_t* t = RoundedOffset(vs, s * share * size, steps)) pieces.push_back(t);
      }
    }
    if (vs.size() <= 200) {
      for (const double share : {0.1}) {
        for (int32_t side = 0; side < 2; ++side) {
          TraceListNode_t* loops = nullptr;
          if (TraceOffsetDirect(side, share * size, kTol, nullptr, source.get(), &loops) != ERR_OK) continue;
          for (Trace_t* t : ListTraces(loops)) {
            Trace_t* flat = nullptr;
            if (TraceToPolyline(kTol / 4, t, &flat) == ERR_OK) pieces.push_back(flat);
          }
          TraceFreeList(&loops);
        }
      }
    }
    // Each piece is followed by its copies with one point moved nearer,
    // which are judged at the distance of the piece they were made from too
    // (so that the share judged under the sanitizers holds both kinds).
    std::vector<Trace_t*> made;
    made.swap(pieces);
    std::vector<double> fromDistance;
    std::vector<bool> nearestMoved;
    for (Trace_t* piece : made) {
      pieces.push_back(piece);
      fromDistance.push_back(-1.0);
      nearestMoved.push_back(false);
      double from = 0.0;
      ASSERT_EQ(TraceOffsetSourceMinDistance(tree, piece, &from), ERR_OK);
      const long count = RingCount(piece);
      for (const size_t k : {SIZE_MAX, static_cast<size_t>(count / 2 + 1)}) {
        if (Trace_t* t = OnePointNearer(source.get(), piece, k, 3 * kTol)) {
          pieces.push_back(t);
          fromDistance.push_back(from);
          nearestMoved.push_back(k == SIZE_MAX);
        }
      }
      if (Trace_t* t = OutOfOrderCopy(piece)) {
        pieces.push_back(t);
        fromDistance.push_back(from);
        nearestMoved.push_back(false);
      }
    }
    const size_t count = static_cast<size_t>(testsupport::JudgeCases(static_cast<int>(pieces.size())));
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      double m = 0.0, byBoxes = 0.0, judged = 0.0;
      ASSERT_EQ(TraceOffsetSourceMinDistance(fast, pieces[i], &m), ERR_OK);
      ASSERT_EQ(TraceOffsetSourceMinDistance(boxes, pieces[i], &byBoxes), ERR_OK);
      ASSERT_EQ(TraceOffsetSourceMinDistance(tree, pieces[i], &judged), ERR_OK);
      EXPECT_EQ(m, judged);
      EXPECT_EQ(byBoxes, judged);
      if (judged == DBL_MAX) continue;
      std::vector<double> distances = {judged, judged + kTol, judged - kTol, judged + 3 * kTol, judged + 0.5 * kTol,
                                       judged - 0.5 * kTol, 0.5 * judged};
      const double from = fromDistance[i];
      if (from > 0.0) distances.push_back(from);
      if (nearestMoved[i]) ++movedJudged;
      for (const double edge : {judged + kTol, judged - kTol}) {
        for (const double toward : {-DBL_MAX, DBL_MAX}) distances.push_back(std::nextafter(edge, toward));
      }
      for (const double d : distances) {
        SCOPED_TRACE(d);
        int32_t ok = -1, okBoxes = -1, want = -1;
        ASSERT_EQ(TraceOffsetSourceAtDistanceOk(fast, d, kTol, pieces[i], &ok), ERR_OK);
        ASSERT_EQ(TraceOffsetSourceAtDistanceOk(boxes, d, kTol, pieces[i], &okBoxes), ERR_OK);
        ASSERT_EQ(TraceOffsetSourceAtDistanceOk(tree, d, kTol, pieces[i], &want), ERR_OK);
        EXPECT_EQ(ok, want);
        EXPECT_EQ(okBoxes, want);
        (want != 0 ? kept : dropped)++;
        if (nearestMoved[i] && d == from && want == 0) ++nearer;
      }
    }
    for (Trace_t* t : pieces) RingDestroy(&t);
    TraceOffsetSourceFree(&fast);
    TraceOffsetSourceFree(&boxes);
    TraceOffsetSourceFree(&tree);
  }
  EXPECT_GT(kept, 100);
  EXPECT_GT(dropped, 100);
  // A piece whose nearest point was moved is too near at the distance it
  // had before, by that point alone.
  EXPECT_EQ(nearer, movedJudged);
  EXPECT_GT(movedJudged, 10);
}

// A lone counter-clockwise result stays in the clean-up exactly when
// TraceArea gives it less area than the source: copies of sources with arcs
// (teeth, stars with level arcs bulging out and in, a fan through one point,
// long collinear runs, lifted arcs) scaled about the origin by factors a few
// rounding steps either side of one (ties and near ties included), and
// loops moved along the bisectors inwards and outwards.
TEST(TraceOffsetCleanCcw, LoneResultKeptExactlyWhenTraceAreaIsSmaller) {
  int kept = 0, dropped = 0;
  for (const MeasureSource& c : MeasureSources()) {
    SCOPED_TRACE(c.name);
    TraceHandle source(c.vertices.empty() ? ToothedStarTrace(c.teeth, c.h) : MakeTrace(c.vertices));
    double sourceArea = 0.0;
    ASSERT_EQ(TraceArea(source.get(), &sourceArea), ERR_OK);
    const std::vector<TraceVertex_t> vs = Vertices(source.get());
    std::vector<Trace_t*> candidates;
    for (const double f : {1.0, 1.0 - 1e-16, 1.0 + 2e-16, 1.0 - 4e-16, 1.0 + 4e-16, 1.0 - 1e-15, 1.0 + 1e-15,
                           1.0 - 1e-13, 1.0 + 1e-13, 1.0 - 1e-9, 1.0 + 1e-9, 0.9, 1.1}) {
      std::vector<TestVertex> scaled;
      for (const TraceVertex_t& v : vs) scaled.push_back({v.x * f, v.y * f, v.z, v.flags});
      candidates.push_back(MakeTrace(scaled));
    }
    for (const double d : {0.01, -0.01, 0.3, -0.3}) {
      if (Trace_t* moved = MovedAlongBisectors(vs, d)) candidates.push_back(moved);
    }
    for (size_t i = 0; i < candidates.size(); ++i) {
      SCOPED_TRACE(i);
      TraceHandle candidate(candidates[i]);
      if (OrientationOf(candidate.get()) != 1) RingReverse(candidate.get());
      double area = 0.0;
      ASSERT_EQ(TraceArea(candidate.get(), &area), ERR_OK);
      const int expected = area < sourceArea ? 1 : 0;
      Trace_t* copy = nullptr;
      ASSERT_EQ(TraceCopy(candidate.get(), &copy), ERR_OK);
      TraceListHandle results;
      Append(results, copy);
      ASSERT_EQ(TraceOffsetCleanCcw(nullptr, kTol, source.get(), results.addr()), ERR_OK);
      EXPECT_EQ(BsListCount(results.l), expected) << area << " vs " << sourceArea;
      (expected != 0 ? kept : dropped)++;
    }
  }
  EXPECT_GT(kept, 20);
  EXPECT_GT(dropped, 20);
}

TEST(TraceOffsetSourceMinDistance, BadArgumentsAndNoPair) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceOffsetSource_t* prepared = nullptr;
  ASSERT_EQ(TraceOffsetSourceCreate(square.get(), &prepared), ERR_OK);
  double d = 0.0;
  EXPECT_EQ(TraceOffsetSourceMinDistance(prepared, nullptr, &d), ERR_BAD_ARG);
  EXPECT_EQ(d, DBL_MAX);
  EXPECT_EQ(TraceOffsetSourceMinDistance(nullptr, square.get(), &d), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetSourceMinDistance(prepared, square.get(), nullptr), ERR_BAD_ARG);
  TraceHandle points(MakeTrace({{13, 5, 0}, {5, 5, 0}, {-1, 5, 0}}));
  ASSERT_EQ(TraceOffsetSourceMinDistance(prepared, points.get(), &d), ERR_OK);
  EXPECT_DOUBLE_EQ(d, 1.0);
  TraceOffsetSourceFree(&prepared);
  TraceHandle single(MakeTrace({{1, 1, 0}}));
  ASSERT_EQ(TraceOffsetSourceCreate(single.get(), &prepared), ERR_OK);
  ASSERT_EQ(TraceOffsetSourceMinDistance(prepared, points.get(), &d), ERR_OK);
  EXPECT_EQ(d, DBL_MAX);
  TraceOffsetSourceFree(&prepared);
}

TEST(TraceOffsetPieceSide, OnInsideOutside) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  struct Case {
    const char* name;
    std::vector<TestVertex> piece;
    int expect;
  };
  const Case cases[] = {
      {"on", {{2, 0, 0}, {8, 0, 0}}, -1},
      {"inside", {{2, 1, 0}, {8, 1, 0}}, 1},
      {"outside", {{2, -1, 0}, {8, -1, 0}}, 0},
      // The middle by length, not the middle of the ends: this piece runs out
      // of the square and back.
      {"middle by length", {{2, 1, 0}, {2, 20, 0}, {3, 20, 0}, {3, 1, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle piece(MakeTrace(c.piece));
    int32_t side = 5;
    ASSERT_EQ(TraceOffsetPieceSide(piece.get(), square.get(), &side), ERR_OK);
    EXPECT_EQ(side, c.expect);
  }
  int32_t side = 0;
  EXPECT_EQ(TraceOffsetPieceSide(nullptr, square.get(), &side), ERR_BAD_ARG);
  EXPECT_EQ(TraceOffsetPieceSide(square.get(), nullptr, &side), ERR_BAD_ARG);
}

TEST(TraceRemoveSelfLoops, FigureEightKeepsTheLongerLobe) {
  // A bow tie with one crossing at (5, 5) and two equal lobes.
  TraceHandle bowTie(MakeTrace({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}}));
  TraceHandle out;
  ASSERT_EQ(TraceRemoveSelfLoops(bowTie.get(), out.addr()), ERR_OK);
  ASSERT_NE(out.get(), nullptr);
  EXPECT_TRUE(TraceIsClosedXY(out.get()));
  // Either lobe is a triangle of area 25; the kept one is one of them.
  EXPECT_NEAR(AreaOf(out.get()), 25.0, 1e-9);

  TraceHandle uneven(MakeTrace({{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 20, 0}, {0, 0, 0}}));
  TraceHandle kept;
  ASSERT_EQ(TraceRemoveSelfLoops(uneven.get(), kept.addr()), ERR_OK);
  ASSERT_NE(kept.get(), nullptr);
  EXPECT_TRUE(TraceIsClosedXY(kept.get()));
  // The lobe against the y axis: (0, 0), (6.67, 6.67), (0, 20): the longer.
  const Box_t box = BoxOfVertices(kept.get());
  EXPECT_NEAR(box.max[1], 20.0, 1e-9);
  EXPECT_NEAR(box.min[0], 0.0, 1e-9);
}

TEST(TraceRemoveSelfLoops, KeptLobeHoldsEveryPlaceOnce) {
  TraceHandle t(MakeTrace({{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 0}}));
  TraceHandle out;
  ASSERT_EQ(TraceRemoveSelfLoops(t.get(), out.addr()), ERR_OK);
  ASSERT_NE(out.get(), nullptr);
  EXPECT_TRUE(TraceIsClosedXY(out.get()));
  // The lobe (0, 0), (4/3, 4/3), (0, 4): three corners and the closing vertex.
  const std::vector<TraceVertex_t> vs = Vertices(out.get());
  ASSERT_EQ(vs.size(), 4u);
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    const double d = std::hypot(vs[i + 1].x - vs[i].x, vs[i + 1].y - vs[i].y);
    EXPECT_GT(d, 1e-6) << i;
    for (size_t k = i + 1; k + 1 < vs.size(); ++k) {
      EXPECT_GT(std::hypot(vs[k].x - vs[i].x, vs[k].y - vs[i].y), 1e-6) << i << " " << k;
    }
  }
  EXPECT_NEAR(std::fabs(AreaOf(out.get())), 0.5 * 4.0 * (4.0 / 3.0), 1e-9);
}

TEST(TraceRemoveSelfLoops, SimpleTraceGivesACopy) {
  TraceHandle square(MakeRect(0, 0, 10, 10));
  TraceHandle out;
  ASSERT_EQ(TraceRemoveSelfLoops(square.get(), out.addr()), ERR_OK);
  ASSERT_NE(out.get(), nullptr);
  EXPECT_NE(out.get(), square.get());
  const std::vector<TraceVertex_t> a = Vertices(square.get()), b = Vertices(out.get());
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ExpectVertex(b[i], a[i].x, a[i].y, a[i].z, a[i].flags);
  Trace_t* none = nullptr;
  EXPECT_EQ(TraceRemoveSelfLoops(nullptr, &none), ERR_BAD_ARG);
  EXPECT_EQ(none, nullptr);
}

TEST(TraceOffsetFlattenSmallArcs, SmallArcsBecomePolylines) {
  TraceListHandle results;
  // A square whose top edge is a shallow arc (about 9 degrees) and whose
  // right edge bulges into a half circle.
  Append(results, MakeTrace({{0, 0, 0},
                             {10, 0, 0},
                             {15, 5, 0, TRACE_VF_ARC},
                             {10, 10, 0},
                             {5, 10.2, 0, TRACE_VF_ARC},
                             {0, 10, 0},
                             {0, 0, 0}}));
  TraceHandle original;
  ASSERT_EQ(TraceCopy(results.l->trace, original.addr()), ERR_OK);
  ASSERT_EQ(TraceOffsetFlattenSmallArcs(kTol, results.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(results.l), 1);
  Trace_t* t = results.l->trace;
  EXPECT_TRUE(TraceIsClosedXY(t));
  // Only the half circle is still an arc; the new points lie on the shallow
  // arc they replace, and the loop keeps its start.
  EXPECT_EQ(TraceArcSegmentCount(t), 1);
  EXPECT_GT(RingCount(t), 7);
  for (const TraceVertex_t& v : Vertices(t)) {
    const Vec3_t p{v.x, v.y, v.z};
    double d = 1;
    TraceNearestPointXY(&p, original.get(), nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_LT(d, 1e-9);
  }
  ExpectVertex(Vertices(t).front(), 0, 0, 0, 0);
  double before = 0, after = 0;
  ASSERT_EQ(TraceArea(original.get(), &before), ERR_OK);
  ASSERT_EQ(TraceArea(t, &after), ERR_OK);
  EXPECT_NEAR(after, before, 10 * kTol);
  EXPECT_EQ(TraceOffsetFlattenSmallArcs(kTol, nullptr), ERR_BAD_ARG);
}

// The flattening as a copy: a new trace of the first vertex, then per
// segment its vertices after the first, a small arc's chord points in their
// place (every one with the arc start's attributes, the arc's end included).
bool IsSmallArcSegment(const TraceSegment_t* s) {
  if (s->kind != TRACE_SEG_ARC) return false;
  Vec3_t mid{};
  TraceSegmentMidPoint(s, &mid);
  const Vec3_t p0 = TraceVertexPos(s->vertex[0]), p2 = TraceVertexPos(TraceSegmentEnd(s));
  CvArc_t arc{};
  if (CvArcFrom3Points2D(&p0, &mid, &p2, &arc) != ERR_OK) return false;
  const double sweep =
      arc.endAngle > arc.startAngle ? arc.endAngle - arc.startAngle : kTwoPi - arc.startAngle + arc.endAngle;
  return sweep < 15.0 * kPi / 180.0;
}

Trace_t* FlattenedCopy(double tolerance, const Trace_t* t) {
  Trace_t* flat = nullptr;
  EXPECT_EQ(TraceCopy(t, &flat), ERR_OK);
  if (TraceArcSegmentCount(t) == 0 || TraceSegmentCount(t) <= 1) return flat;
  RingClear(flat);
  EXPECT_EQ(RingAdd(flat, t->nodes->payload), ERR_OK);
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(t, &cursor, &s)) {
    if (IsSmallArcSegment(&s)) {
      Array_t* chords = nullptr;
      EXPECT_EQ(ArrayCreate(sizeof(Vec3_t), 64, 64, &chords), ERR_OK);
      EXPECT_EQ(TraceSegmentPolyline(tolerance, &s, chords), ERR_OK);
      TraceVertex_t v;
      TraceVertexLoad(t, s.startNode, &v);
      for (int i = 1; i < ArrayCount(chords); ++i) {
        TraceVertexSetPos(&v, *static_cast<const Vec3_t*>(ArrayAt(chords, i)));
        EXPECT_EQ(TraceAddVertex(flat, &v), ERR_OK);
      }
      ArrayFree(chords);
      continue;
    }
    const int last = s.kind == TRACE_SEG_LINE ? 1 : s.kind == TRACE_SEG_ARC ? 2 : s.kind == TRACE_SEG_ARC2 ? 3 : 0;
    for (int i = 1; i <= last; ++i) EXPECT_EQ(RingAdd(flat, s.vertex[i]), ERR_OK);
  }
  return flat;
}

// In place, the flattening gives the copy's vertices, attributes and all, on
// chains of lines and arcs from nearly straight to half circles, open and
// closed, with flags and heights that differ from vertex to vertex.
TEST(TraceOffsetFlattenSmallArcs, InPlaceGivesTheCopysVertices) {
  std::mt19937 rng(2139);
  std::uniform_int_distribution<int> count(1, 40), flagBits(0, 3);
  std::uniform_real_distribution<double> u(-10, 10), bulge(-0.6, 0.6), coin(0, 1), height(-1, 1);
  const int32_t kinds[] = {0, TRACE_VF_FILL0, TRACE_VF_FILL1, TRACE_VF_FILL0 | TRACE_VF_FILL1};
  int flattened = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<TestVertex> vs;
    const int n = count(rng);
    double x = u(rng), y = u(rng);
    for (int i = 0; i < n; ++i) {
      const double z = coin(rng) < 0.3 ? height(rng) : 0.0;
      vs.push_back({x, y, z, kinds[flagBits(rng)]});
      const double nx = u(rng), ny = u(rng);
      if (coin(rng) < 0.6) {
        // Bulges of a few hundredths of the chord make arcs of a few
        // degrees, the small ones; larger ones stay arcs.
        const double b = coin(rng) < 0.6 ? bulge(rng) * 0.1 : bulge(rng);
        const double mx = (x + nx) / 2, my = (y + ny) / 2;
        vs.push_back({mx - b * (ny - y), my + b * (nx - x), z, TRACE_VF_ARC | kinds[flagBits(rng)]});
      }
      x = nx;
      y = ny;
    }
    vs.push_back(coin(rng) < 0.5 ? vs.front() : TestVertex{x, y, 0, kinds[flagBits(rng)]});
    TraceListHandle results;
    Append(results, MakeTrace(vs));
    TraceHandle expect(FlattenedCopy(kTol, results.l->trace));
    ASSERT_EQ(TraceOffsetFlattenSmallArcs(kTol, results.addr()), ERR_OK);
    const std::vector<TraceVertex_t> ours = Vertices(results.l->trace), theirs = Vertices(expect.get());
    ASSERT_EQ(ours.size(), theirs.size());
    flattened += ours.size() != vs.size() ? 1 : 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(memcmp(&ours[i], &theirs[i], sizeof(TraceVertex_t)), 0) << "vertex " << i;
    }
  }
  // Most chains held a small arc.
  EXPECT_GT(flattened, 150);
}

// With payloads shorter than a vertex (its position and a part of the rest)
// and longer (zeros after it), the flattening in place writes every node's
// payload, byte for byte, as the copy does; the vertices carry attributes in
// their caller fields too, which the chord points take from the arc start.
TEST(TraceOffsetFlattenSmallArcs, InPlaceGivesTheCopysPayloadsOfAnySize) {
  std::mt19937 rng(4417);
  std::uniform_int_distribution<int> count(1, 30), index(-5, 5);
  std::uniform_real_distribution<double> u(-10, 10), bulge(-0.6, 0.6), coin(0, 1), height(-1, 1);
  const int sizes[] = {static_cast<int>(offsetof(TraceVertex_t, auxIndex0)),
                       static_cast<int>(offsetof(TraceVertex_t, auxPoint0) + sizeof(double)),
                       static_cast<int>(sizeof(TraceVertex_t)), static_cast<int>(sizeof(TraceVertex_t) + 24)};
  int flattened = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const int size = sizes[round % 4];
    Trace_t* made = nullptr;
    ASSERT_EQ(RingCreate(size, &made), ERR_OK);
    TraceHandle chain(made);
    auto add = [&](double x, double y, double z, int32_t flags) {
      TraceVertex_t v{};
      v.flags = flags;
      v.x = x;
      v.y = y;
      v.z = z;
      v.auxIndex0 = index(rng);
      v.auxIndex1 = index(rng);
      v.auxPoint0 = Vec3_t{u(rng), u(rng), u(rng)};
      v.auxDir1 = Vec3_t{u(rng), u(rng), u(rng)};
      ASSERT_EQ(TraceAddVertex(made, &v), ERR_OK);
    };
    const int n = count(rng);
    double x = u(rng), y = u(rng);
    const double x0 = x, y0 = y;
    for (int i = 0; i < n; ++i) {
      const double z = coin(rng) < 0.3 ? height(rng) : 0.0;
      add(x, y, z, 0);
      const double nx = u(rng), ny = u(rng);
      if (coin(rng) < 0.7) {
        const double b = coin(rng) < 0.7 ? bulge(rng) * 0.1 : bulge(rng);
        const double mx = (x + nx) / 2, my = (y + ny) / 2;
        add(mx - b * (ny - y), my + b * (nx - x), z, TRACE_VF_ARC);
      }
      x = nx;
      y = ny;
    }
    if (coin(rng) < 0.5) {
      add(x0, y0, 0, 0);
    } else {
      add(x, y, 0, 0);
    }
    TraceListHandle results;
    TraceHandle expect(FlattenedCopy(kTol, made));
    Append(results, chain.t);
    chain.t = nullptr;
    ASSERT_EQ(TraceOffsetFlattenSmallArcs(kTol, results.addr()), ERR_OK);
    const Trace_t* ours = results.l->trace;
    ASSERT_EQ(ours->payloadSize, size);
    ASSERT_EQ(expect.get()->payloadSize, size);
    ASSERT_EQ(RingCount(ours), RingCount(expect.get()));
    flattened += RingCount(ours) != 2 * n + 1 ? 1 : 0;
    const RingNode_t* a = ours->nodes;
    const RingNode_t* b = expect.get()->nodes;
    for (int i = 0; i < RingCount(ours); ++i) {
      EXPECT_EQ(memcmp(a->payload, b->payload, static_cast<size_t>(size)), 0) << "vertex " << i;
      a = RingNodeNext(a);
      b = RingNodeNext(b);
    }
  }
  EXPECT_GT(flattened, 100);
}

// The flattening decides every arc as the arc built through its mid point
// does, on level arcs of sweeps right at the limit (and within a few
// rounding steps, then within a millionth of a radian, either side), of
// almost no sweep, of nearly a full turn, of radii from a thousandth to ten
// thousand, about centres near and far from the origin, running either
// way, with the middle vertex anywhere along them; on fine gear teeth of
// arcs, on fans of arcs about one point, and on arcs rising out of the
// plane. Each arc sits between two lines, so that it has other pieces.
TEST(TraceOffsetFlattenSmallArcs, DecidesAsTheArcThroughItsMidPoint) {
  std::mt19937 rng(6706);
  std::uniform_real_distribution<double> coin(0, 1);
  const double limit = 15.0 * kPi / 180.0;
  int small = 0, large = 0;
  auto check = [&](const std::vector<TestVertex>& vs) {
    TraceListHandle results;
    Append(results, MakeTrace(vs));
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(results.l->trace, &cursor, &s)) {
      if (s.kind == TRACE_SEG_ARC) (IsSmallArcSegment(&s) ? small : large)++;
    }
    TraceHandle expect(FlattenedCopy(kTol, results.l->trace));
    ASSERT_EQ(TraceOffsetFlattenSmallArcs(kTol, results.addr()), ERR_OK);
    const std::vector<TraceVertex_t> ours = Vertices(results.l->trace), theirs = Vertices(expect.get());
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_EQ(memcmp(&ours[i], &theirs[i], sizeof(TraceVertex_t)), 0) << "vertex " << i;
    }
  };
  // An arc about (cx, cy) from angle a0 through a0 + f x sweep to a0 + sweep
  // (clockwise for a negative sweep), between two short lines.
  auto arc = [&](double cx, double cy, double r, double a0, double sweep, double f, double z0, double z1) {
    auto at = [&](double a, double z) { return TestVertex{cx + r * std::cos(a), cy + r * std::sin(a), z}; };
    const TestVertex p0 = at(a0, z0), p2 = at(a0 + sweep, z0);
    TestVertex pm = at(a0 + f * sweep, z1);
    pm.flags = TRACE_VF_ARC;
    check({{p0.x - r, p0.y, z0}, p0, pm, p2, {p2.x + r, p2.y - r, z0}});
  };
  std::vector<double> sweeps;
  for (const double off : {0.0, 1e-15, 4e-15, 1e-12, 1e-9, 9e-7, 1.1e-6, 1e-5, 1e-3, 0.1}) {
    sweeps.push_back(limit + off);
    sweeps.push_back(limit - off);
  }
  for (const double tiny : {1e-12, 1e-9, 1e-6, 1e-4, 0.005, 0.0099, 0.0101, 0.02}) sweeps.push_back(tiny);
  for (const double big : {0.5, 1.0, kPi, 6.0, kTwoPi - 0.02, kTwoPi - 1e-6}) sweeps.push_back(big);
  for (const double r : {1e-3, 0.05, 1.0, 30.0, 1e4}) {
    for (const Vec3_t c : {Vec3_t{0, 0, 0}, Vec3_t{-2.5, 7.0, 0}, Vec3_t{4e4, -9e4, 0}, Vec3_t{3e5, 1e5, 0}}) {
      for (const double sweep : sweeps) {
        for (const double dir : {1.0, -1.0}) {
          const double a0 = kTwoPi * coin(rng), f = 0.1 + 0.8 * coin(rng), z = coin(rng) < 0.5 ? 0.0 : 2.5;
          arc(c.x, c.y, r, a0, dir * sweep, f, z, z);
        }
      }
    }
  }
  // Fine gear teeth: each tooth's top an arc about the gear's centre.
  for (const int teeth : {50, 400, 2000}) {
    std::vector<TestVertex> vs;
    for (int i = 0; i < teeth; ++i) {
      const double a = kTwoPi * i / teeth, w = kTwoPi / teeth;
      vs.push_back({20 * std::cos(a), 20 * std::sin(a), 0});
      vs.push_back({20.5 * std::cos(a + 0.1 * w), 20.5 * std::sin(a + 0.1 * w), 0});
      vs.push_back({20.5 * std::cos(a + 0.3 * w), 20.5 * std::sin(a + 0.3 * w), 0, TRACE_VF_ARC});
      vs.push_back({20.5 * std::cos(a + 0.5 * w), 20.5 * std::sin(a + 0.5 * w), 0});
    }
    vs.push_back(vs.front());
    check(vs);
  }
  // A fan: arcs of every sweep about one point, each between two spokes.
  for (int i = 1; i < 90; ++i) {
    const double sweep = i * kPi / 45 * (i % 2 == 0 ? 1 : -1);
    arc(1.0, 1.0, 3.0, 0.3 * i, sweep, 0.5, 0.0, 0.0);
  }
  // Arcs rising out of the plane.
  for (const double sweep : {0.1, limit - 1e-9, limit + 1e-9, 1.0}) arc(0, 0, 5, 0.2, sweep, 0.5, 0.0, 0.3);
  EXPECT_GT(small, 400);
  EXPECT_GT(large, 400);
}

TEST(TraceOffsetFlattenSmallArcs, LoneArcStays) {
  TraceListHandle results;
  Append(results, MakeTrace({{0, 0, 0}, {5, 0.2, 0, TRACE_VF_ARC}, {10, 0, 0}}));
  ASSERT_EQ(TraceOffsetFlattenSmallArcs(kTol, results.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(results.l), 1);
  EXPECT_EQ(TraceArcSegmentCount(results.l->trace), 1);
}

}  // namespace
