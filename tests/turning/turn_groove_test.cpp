// Grooving plunges and pecks: the plunge rows of the three step modes, one
// sweep and centre-out, on each side; hits on the profile and the stock and
// the plunges that miss; peck levels by depth with their moves in cutting
// order; the refusals of steps, counts and pecks that cannot end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/error.h"
#include "base/tol.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tools/TTool.h"
#include "trace/trace.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/tracenest.h"
#include "turning/TurnCodes.h"
#include "turning/TurnGroove.h"

namespace turn_groove_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double Chord() {
  double t = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  return t;
}

// The levels of a ring, freed with it.
struct OwnedLevels {
  TahLevel_t* ring = nullptr;
  OwnedLevels() = default;
  OwnedLevels(const OwnedLevels&) = delete;
  OwnedLevels& operator=(const OwnedLevels&) = delete;
  ~OwnedLevels() { TahFreeLevels(&ring); }
};

// One peck move read back: its run kind, start and end.
struct PeckMove {
  int32_t code;
  Vec3_t a, b;
};

struct LevelMoves {
  double level;
  std::vector<PeckMove> moves;
};

std::vector<LevelMoves> ReadLevels(const TahLevel_t* ring) {
  std::vector<LevelMoves> out;
  if (ring == nullptr) return out;
  const TahLevel_t* level = ring;
  do {
    LevelMoves lm{level->z, {}};
    if (level->regions != nullptr) {
      EXPECT_EQ(TraceNestNext(level->regions), level->regions) << "one region node per level";
      const TraceListListNode_t* g = level->regions->traceLists;
      EXPECT_NE(g, nullptr);
      if (g != nullptr) {
        EXPECT_EQ(g->next, g) << "one pass group per level";
        const TraceListNode_t* n = g->traces;
        if (n != nullptr) {
          do {
            const PointRun pts = TracePoints(n->trace);
            EXPECT_EQ(pts.size(), 2u);
            if (pts.size() == 2) lm.moves.push_back({n->segmentCode, pts[0], pts[1]});
            n = TraceListNext(n);
          } while (n != g->traces);
        }
      }
    }
    out.push_back(lm);
    level = TahLevelNext(level);
  } while (level != ring);
  return out;
}

// The hits of the lists: per trace, per vertex, the point and whether it hit.
struct Hit {
  Vec3_t at;
  bool hit;
};

std::vector<std::vector<Hit>> ReadHits(const TraceListNode_t* list) {
  std::vector<std::vector<Hit>> out;
  const std::vector<PointRun> points = ListPoints(list);
  const TraceListNode_t* n = list;
  for (const PointRun& run : points) {
    const std::vector<int32_t> flags = TraceVertexFlagRun(n->trace);
    std::vector<Hit>& sweep = out.emplace_back();
    for (size_t i = 0; i < run.size(); ++i) {
      EXPECT_TRUE(flags[i] == 0 || flags[i] == kTurnGrooveMiss) << flags[i];
      sweep.push_back({run[i], flags[i] == 0});
    }
    n = TraceListNext(n);
  }
  return out;
}

// An outside groove 6 wide and 3 deep in a bar of radius 20 (the profile
// runs from its -x wall to its +x wall, or back), and the bar from the
// axis from x = 0 to 30.
struct OutsideGroove {
  TraceOwner profile, stock;
  explicit OutsideGroove(bool reversed = false, double stockEnd = 30) {
    PointRun p = {{10, 20, 0}, {10, 17, 0}, {16, 17, 0}, {16, 20, 0}};
    if (reversed) p = {p[3], p[2], p[1], p[0]};
    profile.trace = PolylineTrace(p);
    stock.trace = SquareTrace(0, 0, stockEnd, 20);
  }
};

// The plunge positions of each sweep (x on sides 0 and 1, y on side 2).
std::vector<std::vector<double>> Positions(const std::vector<std::vector<Hit>>& hits, int32_t side) {
  std::vector<std::vector<double>> out;
  for (const std::vector<Hit>& sweep : hits) {
    std::vector<double>& s = out.emplace_back();
    for (const Hit& h : sweep) s.push_back(side == TURN_SIDE_FACE ? h.at.y : h.at.x);
  }
  return out;
}

void ExpectPositions(const std::vector<std::vector<double>>& got, const std::vector<std::vector<double>>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < got.size(); ++s) {
    ASSERT_EQ(got[s].size(), want[s].size()) << "sweep " << s;
    for (size_t i = 0; i < got[s].size(); ++i) EXPECT_NEAR(got[s][i], want[s][i], 1e-9) << "sweep " << s << " plunge " << i;
  }
}

// Plunge positions by step mode, count and step on the outside groove: the
// walls lie 2 x chord tolerance inside the profile's box (10 and 16).
TEST(TurnGroovePlunges, RowsOfTheStepModes) {
  const double d = 2 * Chord();
  const double l = 10 + d, m = 16 - d, h = m - l, c = (l + m) / 2;
  auto even = [&](int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(l + i * h / (n - 1));
    return v;
  };
  struct Row {
    const char* name;
    int32_t mode, count;
    double percent, distance;
    int32_t cutDirection;
    bool reversed;
    std::vector<std::vector<double>> want;
  };
  const double close = (h - 0.0008) / 4;  // divides the width within the chord tolerance
  const std::vector<Row> rows = {
      {"count 1 gives both walls", 2, 1, 0, 0, 1, false, {{l, m}}},
      {"count 2 gives both walls", 2, 2, 0, 0, 1, false, {{l, m}}},
      {"count 5 evenly", 2, 5, 0, 0, 1, false, {even(5)}},
      {"count 5 from the +x wall on a reversed profile", 2, 5, 0, 0, 1, true, {{m, m - h / 4, c, l + h / 4, l}}},
      {"a step dividing the width keeps it", 1, 0, 0, close, 1, false,
       {{l, l + close, l + 2 * close, l + 3 * close, l + 4 * close}}},
      {"a step not dividing it: k + 2 evenly", 1, 0, 0, 1.3, 1, false, {even(6)}},
      {"percent of the insert width", 0, 0, 50, 0, 1, false, {even(6)}},
      {"other modes take the distance", 7, 0, 50, 1.3, 1, false, {even(6)}},
      {"narrower than one step, one sweep: the walls", 1, 0, 0, 6.5, 1, false, {{l, m}}},
      {"within a step, one sweep: the walls", 1, 0, 0, h - 0.0008, 1, false, {{l, m}}},
      {"between one and two steps, one sweep: walls and middle", 1, 0, 0, 4, 1, false, {{l, c, m}}},
      {"narrower than one step, centre out: centre and walls", 1, 0, 0, 6.5, 0, false, {{c, m}, {c, l}}},
      {"narrower than two steps, centre out: centre and walls", 1, 0, 0, 4, 0, false, {{c, m}, {c, l}}},
      {"centre out to each wall, the centre in both", 2, 5, 0, 0, 0, false,
       {{c, c + h / 4, m}, {c, c - h / 4, l}}},
      {"centre out on a reversed profile: the -x wall first", 2, 5, 0, 0, 0, true,
       {{c, c - h / 4, l}, {c, c + h / 4, m}}},
      {"centre out with an uneven half: the last step to the wall", 1, 0, 0, 1.3, 0, false,
       {{c, c + h / 5, c + 2 * h / 5, m}, {c, c - h / 5, c - 2 * h / 5, l}}},
  };
  TurnSize size;
  size.kind = TOOL_GROOVE;
  size.noseRadius = 0.2;
  size.insertWidth = 2.6;
  size.cuttingDepth = 5.0;
  size.shankWidth = 4.0;
  size.insertLength = 20.0;
  size.includedAngle = 0.0;
  const TToolPtr insert = MakeTurn(size);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OutsideGroove g(r.reversed);
    MopTurnParams_t p{};
    p.side = TURN_SIDE_OUTSIDE;
    p.cutDirection = r.cutDirection;
    p.grooveStepMode = r.mode;
    p.grooveCount = r.count;
    p.grooveStepPercent = r.percent;
    p.grooveStepDistance = r.distance;
    OwnedTraceList onProfile, onStock;
    ASSERT_EQ(TurnGroovePlunges(&p, insert.get(), g.profile.trace, g.stock.trace, &onProfile.l, &onStock.l), ERR_OK);
    const std::vector<std::vector<Hit>> ph = ReadHits(onProfile.l), sh = ReadHits(onStock.l);
    ExpectPositions(Positions(ph, TURN_SIDE_OUTSIDE), r.want);
    ExpectPositions(Positions(sh, TURN_SIDE_OUTSIDE), r.want);
    // Every ray meets the groove's bottom and the bar's top, not the axis.
    for (const auto& sweep : ph) {
      for (const Hit& hit : sweep) {
        EXPECT_TRUE(hit.hit);
        EXPECT_NEAR(hit.at.y, 17, 1e-12);
      }
    }
    for (const auto& sweep : sh) {
      for (const Hit& hit : sweep) {
        EXPECT_TRUE(hit.hit);
        EXPECT_NEAR(hit.at.y, 20, 1e-12);
      }
    }
  }
}

// Inside, the rays go up from below both boxes, every ray meeting the
// groove's bottom (a wall margin within the crossing slack would let a ray
// meet the wall at the groove's mouth); on the face they go towards -x and
// the positions vary in y.
TEST(TurnGroovePlunges, InsideAndOnTheFace) {
  struct Row {
    const char* name;
    int32_t side;
    PointRun profile, stock;
    double low, high;   // the row's walls
    Vec3_t profileHit;  // of the first plunge, its varying coordinate replaced
    Vec3_t stockHit;
  };
  const double d = 2 * Chord();
  const std::vector<Row> rows = {
      {"a groove in a bore of radius 8",
       TURN_SIDE_INSIDE,
       {{4, 8, 0}, {4, 11, 0}, {9, 11, 0}, {9, 8, 0}},
       {{0, 8, 0}, {20, 8, 0}, {20, 25, 0}, {0, 25, 0}, {0, 8, 0}},
       4 + d,
       9 - d,
       {0, 11, 0},
       {0, 8, 0}},
      {"a groove in the face at x = 30",
       TURN_SIDE_FACE,
       {{30, 5, 0}, {27, 5, 0}, {27, 12, 0}, {30, 12, 0}},
       {{0, 0, 0}, {30, 0, 0}, {30, 20, 0}, {0, 20, 0}, {0, 0, 0}},
       5 + d,
       12 - d,
       {27, 0, 0},
       {30, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TraceOwner profile(PolylineTrace(r.profile)), stock(PolylineTrace(r.stock));
    MopTurnParams_t p{};
    p.side = r.side;
    p.cutDirection = 1;
    p.grooveStepMode = 2;
    p.grooveCount = 3;
    OwnedTraceList onProfile, onStock;
    ASSERT_EQ(TurnGroovePlunges(&p, nullptr, profile.trace, stock.trace, &onProfile.l, &onStock.l), ERR_OK);
    const std::vector<std::vector<Hit>> ph = ReadHits(onProfile.l), sh = ReadHits(onStock.l);
    ExpectPositions(Positions(ph, r.side), {{r.low, (r.low + r.high) / 2, r.high}});
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_TRUE(ph[0][i].hit && sh[0][i].hit);
      if (r.side == TURN_SIDE_FACE) {
        EXPECT_NEAR(ph[0][i].at.x, r.profileHit.x, 1e-12);
        EXPECT_NEAR(sh[0][i].at.x, r.stockHit.x, 1e-12);
      } else {
        EXPECT_NEAR(ph[0][i].at.y, r.profileHit.y, 1e-12);
        EXPECT_NEAR(sh[0][i].at.y, r.stockHit.y, 1e-12);
      }
    }
  }
}

// A bar that ends inside the groove: the plunges beyond its end meet no
// stock, are flagged, and make no pecks; the others peck down to the bottom.
TEST(TurnGroovePlunges, PlungesPastTheStockMissAndMakeNoPecks) {
  OutsideGroove g(false, 13.5);
  MopTurnParams_t p{};
  p.side = TURN_SIDE_OUTSIDE;
  p.cutDirection = 1;
  p.grooveStepMode = 2;
  p.grooveCount = 7;
  p.firstPeck = 1;
  p.nextPeck = 1;
  OwnedTraceList onProfile, onStock;
  ASSERT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, g.stock.trace, &onProfile.l, &onStock.l), ERR_OK);
  const std::vector<std::vector<Hit>> sh = ReadHits(onStock.l);
  ASSERT_EQ(sh.size(), 1u);
  ASSERT_EQ(sh[0].size(), 7u);
  std::vector<double> hitting;
  for (const Hit& h : sh[0]) {
    EXPECT_EQ(h.hit, h.at.x <= 13.5) << h.at.x;
    if (h.hit) hitting.push_back(h.at.x);
  }
  ASSERT_EQ(hitting.size(), 4u);
  OwnedLevels levels;
  ASSERT_EQ(TurnGroovePecks(&p, nullptr, g.profile.trace, g.stock.trace, onProfile.l, onStock.l, &levels.ring), ERR_OK);
  const std::vector<LevelMoves> read = ReadLevels(levels.ring);
  ASSERT_EQ(read.size(), 3u);
  for (const LevelMoves& lm : read) {
    ASSERT_EQ(lm.moves.size(), 2 * hitting.size()) << "level " << lm.level;
    for (size_t j = 0; j < hitting.size(); ++j) EXPECT_NEAR(lm.moves[2 * j].a.x, hitting[j], 1e-12);
  }
}

// Hit lists made by hand: one trace per sweep, the stock hit of each plunge
// at `top`, the profile hit at `bottom`, at the given positions.
struct HandHits {
  OwnedTraceList profile, stock;
  void Sweep(int32_t side, const std::vector<double>& at, const std::vector<double>& top,
             const std::vector<double>& bottom) {
    PointRun p, s;
    for (size_t i = 0; i < at.size(); ++i) {
      if (side == TURN_SIDE_FACE) {
        p.push_back({bottom[i], at[i], 0});
        s.push_back({top[i], at[i], 0});
      } else {
        p.push_back({at[i], bottom[i], 0});
        s.push_back({at[i], top[i], 0});
      }
    }
    AppendPolyline(p, &profile.l);
    AppendPolyline(s, &stock.l);
  }
};

// The levels run from the start of the hits' box to its far side, the
// first peck deep, then every further peck, the last shortened; the
// moves of each level go from the level before down to it and back, per
// plunge in order.
TEST(TurnGroovePecks, LevelsByDepthOnEachSide) {
  struct Row {
    const char* name;
    int32_t side;
    double top, bottom;  // the stock and profile hits' level coordinates
    std::vector<double> levels;
  };
  const std::vector<Row> rows = {
      {"outside: down from the top", TURN_SIDE_OUTSIDE, 20, 10, {18, 15, 12, 10}},
      {"inside: up from the bottom", TURN_SIDE_INSIDE, 10, 20, {12, 15, 18, 20}},
      {"face: towards -x", TURN_SIDE_FACE, 30, 20, {28, 25, 22, 20}},
  };
  TraceOwner anyTrace(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HandHits hits;
    hits.Sweep(r.side, {3, 4}, {r.top, r.top}, {r.bottom, r.bottom});
    MopTurnParams_t p{};
    p.side = r.side;
    p.firstPeck = 2;
    p.nextPeck = 3;
    OwnedLevels levels;
    ASSERT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, hits.stock.l,
                              &levels.ring),
              ERR_OK);
    const std::vector<LevelMoves> read = ReadLevels(levels.ring);
    ASSERT_EQ(read.size(), r.levels.size());
    double before = r.top;
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_NEAR(read[i].level, r.levels[i], 1e-12);
      ASSERT_EQ(read[i].moves.size(), 4u);
      for (size_t j = 0; j < 2; ++j) {
        const PeckMove& down = read[i].moves[2 * j];
        const PeckMove& back = read[i].moves[2 * j + 1];
        EXPECT_EQ(down.code, kTurnPeckPlunge);
        EXPECT_EQ(back.code, kTurnPeckRetract);
        const double at = 3.0 + j;
        const Vec3_t from = r.side == TURN_SIDE_FACE ? Vec3_t{before, at, 0} : Vec3_t{at, before, 0};
        const Vec3_t to =
            r.side == TURN_SIDE_FACE ? Vec3_t{r.levels[i], at, 0} : Vec3_t{at, r.levels[i], 0};
        ExpectPoints({down.a, down.b}, {from, to}, 1e-12);
        ExpectPoints({back.a, back.b}, {to, from}, 1e-12);
      }
      before = r.levels[i];
    }
  }
}

// Plunges of unequal depth: each takes part in the levels between its hits
// and in the first past its bottom, which takes it to the bottom; a plunge
// whose whole range lies between two levels is cut by the deeper one (a
// peck passing its range) rather than left out.
TEST(TurnGroovePecks, UnequalPlungesEndAtTheirOwnBottom) {
  HandHits hits;
  // Plunge 0 from 20 to 16.5, plunge 1 from 20 to 19, plunge 2 from 19.6
  // to 19.3 (a step in the stock), plunge 3 missing its stock.
  hits.Sweep(TURN_SIDE_OUTSIDE, {1, 2, 3, 4}, {20, 20, 19.6, 20}, {16.5, 19, 19.3, 15});
  {
    // The fourth plunge's stock hit flagged as a miss.
    Trace_t* s = TraceListPrev(hits.stock.l)->trace;
    TraceNodeVertex(RingLastNode(s))->flags = kTurnGrooveMiss;
  }
  MopTurnParams_t p{};
  p.side = TURN_SIDE_OUTSIDE;
  p.firstPeck = 1.5;
  p.nextPeck = 1.5;
  TraceOwner anyTrace(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  OwnedLevels levels;
  ASSERT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, hits.stock.l, &levels.ring),
            ERR_OK);
  const std::vector<LevelMoves> read = ReadLevels(levels.ring);
  // The box of the valid hits: the miss's profile hit (15) counts, its
  // stock hit does not.
  ASSERT_EQ(read.size(), 4u);
  const double want[] = {18.5, 17, 15.5, 15};
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(read[i].level, want[i], 1e-12);
  // Level 18.5: plunge 0 to 18.5, plunge 1 to its bottom 19, plunge 2 (19.6
  // to 19.3, passed) from 20 to 19.3. Level 17: plunge 0. Level 15.5:
  // plunge 0 to its bottom 16.5. Level 15: nothing.
  struct Want {
    double x, from, to;
  };
  const std::vector<std::vector<Want>> moves = {
      {{1, 20, 18.5}, {2, 20, 19}, {3, 20, 19.3}}, {{1, 18.5, 17}}, {{1, 17, 16.5}}, {}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(read[i].moves.size(), 2 * moves[i].size());
    for (size_t j = 0; j < moves[i].size(); ++j) {
      const Want& w = moves[i][j];
      ExpectPoints({read[i].moves[2 * j].a, read[i].moves[2 * j].b}, {{w.x, w.from, 0}, {w.x, w.to, 0}}, 1e-12);
    }
  }
}

// Pairs of traces and of vertices are taken as far as the shorter list and
// the shorter trace reach; the levels of two sweeps hold the first sweep's
// moves before the second's.
TEST(TurnGroovePecks, ListsOfDifferentLengths) {
  HandHits hits;
  hits.Sweep(TURN_SIDE_OUTSIDE, {5, 6, 7}, {20, 20, 20}, {18, 18, 18});
  hits.Sweep(TURN_SIDE_OUTSIDE, {5, 4}, {20, 20}, {18, 18});
  // A third profile trace without a stock trace, and a shorter second stock
  // trace.
  AppendPolyline({{9, 10, 0}}, &hits.profile.l);
  {
    Trace_t* s = TraceListNext(hits.stock.l)->trace;
    ASSERT_EQ(TraceRemoveNextVertex(s->nodes, &s), ERR_OK);
  }
  MopTurnParams_t p{};
  p.side = TURN_SIDE_OUTSIDE;
  p.firstPeck = 5;
  p.nextPeck = 5;
  TraceOwner anyTrace(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  OwnedLevels levels;
  ASSERT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, hits.stock.l, &levels.ring),
            ERR_OK);
  const std::vector<LevelMoves> read = ReadLevels(levels.ring);
  // The unpaired profile trace's point at y = 10 still widens the box.
  ASSERT_EQ(read.size(), 2u);
  EXPECT_NEAR(read[0].level, 15, 1e-12);
  EXPECT_NEAR(read[1].level, 10, 1e-12);
  ASSERT_EQ(read[0].moves.size(), 8u);
  const double xs[] = {5, 6, 7, 5};
  for (size_t j = 0; j < 4; ++j) EXPECT_NEAR(read[0].moves[2 * j].a.x, xs[j], 1e-12);
  EXPECT_TRUE(read[1].moves.empty());
}

TEST(TurnGroovePecks, NoValidHitGivesNoLevel) {
  HandHits hits;
  hits.Sweep(TURN_SIDE_OUTSIDE, {1, 2}, {20, 20}, {17, 17});
  for (TraceListNode_t* l : {hits.profile.l, hits.stock.l}) {
    const RingNode_t* n = l->trace->nodes;
    do {
      TraceNodeVertex(n)->flags = kTurnGrooveMiss;
      n = RingNodeNext(n);
    } while (n != l->trace->nodes);
  }
  MopTurnParams_t p{};
  p.firstPeck = 1;
  p.nextPeck = 1;
  TraceOwner anyTrace(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  OwnedLevels levels;
  levels.ring = nullptr;
  EXPECT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, hits.stock.l, &levels.ring),
            ERR_OK);
  EXPECT_EQ(levels.ring, nullptr);
}

// Pecks that cannot end, a level count or a peck count past the limits, and
// missing arguments.
TEST(TurnGroovePecks, Refusals) {
  // Twelve plunges 10 deep.
  HandHits hits;
  hits.Sweep(TURN_SIDE_OUTSIDE, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, std::vector<double>(12, 20),
             std::vector<double>(12, 10));
  TraceOwner anyTrace(PolylineTrace({{0, 0, 0}, {1, 0, 0}}));
  struct Row {
    const char* name;
    int32_t side;
    double first, next;
    ErrorKind want;
  };
  const Row rows[] = {
      {"first peck 0", 0, 0, 1, TURN_ERR_STEP},         {"first peck -1", 0, -1, 1, TURN_ERR_STEP},
      {"first peck NaN", 0, kNaN, 1, TURN_ERR_STEP},    {"first peck 1e-12", 0, 1e-12, 1, TURN_ERR_STEP},
      {"first peck infinite", 0, kInf, 1, TURN_ERR_STEP}, {"next peck 0", 0, 1, 0, TURN_ERR_STEP},
      {"next peck NaN", 0, 1, kNaN, TURN_ERR_STEP},     {"next peck 1e-12", 0, 1, 1e-12, TURN_ERR_STEP},
      {"more than 100,000 levels", 0, 1, 1e-5, TURN_ERR_STEP},
      {"more than a million pecks", 0, 1, 1.0001e-4, TURN_ERR_MANY},
      {"an unknown side", 3, 1, 1, ERR_BAD_ARG},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MopTurnParams_t p{};
    p.side = r.side;
    p.firstPeck = r.first;
    p.nextPeck = r.next;
    TahLevel_t* sentinel = reinterpret_cast<TahLevel_t*>(&p);
    TahLevel_t* out = sentinel;
    EXPECT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, hits.stock.l, &out),
              r.want);
    EXPECT_EQ(out, sentinel) << "written on failure";
  }
  MopTurnParams_t p{};
  p.firstPeck = 1;
  p.nextPeck = 1;
  TahLevel_t* out = nullptr;
  EXPECT_EQ(TurnGroovePecks(&p, nullptr, nullptr, anyTrace.trace, hits.profile.l, hits.stock.l, &out), ERR_BAD_ARG);
  EXPECT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, nullptr, hits.profile.l, hits.stock.l, &out), ERR_BAD_ARG);
  // A missing hit list: nothing to do, nothing written.
  TahLevel_t* sentinel = reinterpret_cast<TahLevel_t*>(&p);
  out = sentinel;
  EXPECT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, nullptr, hits.stock.l, &out), ERR_OK);
  EXPECT_EQ(TurnGroovePecks(&p, nullptr, anyTrace.trace, anyTrace.trace, hits.profile.l, nullptr, &out), ERR_OK);
  EXPECT_EQ(out, sentinel);
}

// Steps and counts that would not end or would lay an absurd row, grooves
// too narrow for a step, and missing or unusable traces.
TEST(TurnGroovePlunges, Refusals) {
  struct Row {
    const char* name;
    int32_t mode, count;
    double distance;
    ErrorKind want;
  };
  const Row rows[] = {
      {"count 0", 2, 0, 0, TURN_ERR_STEP},
      {"count -1", 2, -1, 0, TURN_ERR_STEP},
      {"count 10^9", 2, 1000000000, 0, TURN_ERR_STEP},
      {"count 100,001", 2, 100001, 0, TURN_ERR_STEP},
      {"step 0", 1, 0, 0, TURN_ERR_STEP},
      {"step -1", 1, 0, -1, TURN_ERR_STEP},
      {"step NaN", 1, 0, kNaN, TURN_ERR_STEP},
      {"step infinite", 1, 0, kInf, TURN_ERR_STEP},
      {"step 1e-12", 1, 0, 1e-12, TURN_ERR_STEP},
      {"a step laying a million plunges", 1, 0, 6e-6, TURN_ERR_STEP},
      {"count 3 is taken", 2, 3, 0, ERR_OK},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    OutsideGroove g;
    MopTurnParams_t p{};
    p.cutDirection = 1;
    p.grooveStepMode = r.mode;
    p.grooveCount = r.count;
    p.grooveStepDistance = r.distance;
    TraceListNode_t* sentinel = reinterpret_cast<TraceListNode_t*>(&p);
    TraceListNode_t *onProfile = sentinel, *onStock = sentinel;
    EXPECT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, g.stock.trace, &onProfile, &onStock), r.want);
    if (r.want == ERR_OK) {
      EXPECT_EQ(TraceSegmentCount(onProfile->trace) + 1, r.count);
      TraceFreeList(&onProfile);
      TraceFreeList(&onStock);
    } else {
      EXPECT_EQ(onProfile, sentinel);
      EXPECT_EQ(onStock, sentinel);
    }
  }
  MopTurnParams_t p{};
  p.grooveStepMode = 2;
  p.grooveCount = 3;
  OutsideGroove g;
  OwnedTraceList a, b;
  EXPECT_EQ(TurnGroovePlunges(&p, nullptr, nullptr, g.stock.trace, &a.l, &b.l), TURN_ERR_NOTHING);
  EXPECT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, nullptr, &a.l, &b.l), TURN_ERR_NOTHING);
  EXPECT_EQ(TurnGroovePlunges(nullptr, nullptr, g.profile.trace, g.stock.trace, &a.l, &b.l), ERR_BAD_ARG);
  EXPECT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, g.stock.trace, nullptr, &b.l), ERR_BAD_ARG);
  p.side = 5;
  EXPECT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, g.stock.trace, &a.l, &b.l), ERR_BAD_ARG);
  p.side = 0;
  // A groove no wider than its two margins has no row, in every mode.
  const double d = 2 * Chord();
  for (const double width : {0.0, d, 2 * d, 2 * d + 5e-7}) {
    SCOPED_TRACE(width);
    TraceOwner narrow(PolylineTrace({{10, 20, 0}, {10, 17, 0}, {10 + width, 17, 0}, {10 + width, 20, 0}}));
    for (const int32_t mode : {0, 1, 2}) {
      p.grooveStepMode = mode;
      p.grooveStepPercent = 50;
      p.grooveStepDistance = 1;
      EXPECT_EQ(TurnGroovePlunges(&p, nullptr, narrow.trace, g.stock.trace, &a.l, &b.l), TURN_ERR_STEP);
    }
  }
  EXPECT_EQ(a.l, nullptr);
  // A coordinate that is not finite.
  TraceOwner bad(PolylineTrace({{10, 20, 0}, {10, kNaN, 0}, {16, 17, 0}}));
  EXPECT_EQ(TurnGroovePlunges(&p, nullptr, bad.trace, g.stock.trace, &a.l, &b.l), ERR_BAD_ARG);
  // A stock that does not overlap the groove: every stock ray misses.
  TraceOwner away(SquareTrace(40, 0, 60, 20));
  p.grooveStepMode = 2;
  ASSERT_EQ(TurnGroovePlunges(&p, nullptr, g.profile.trace, away.trace, &a.l, &b.l), ERR_OK);
  for (const auto& sweep : ReadHits(b.l)) {
    for (const Hit& h : sweep) EXPECT_FALSE(h.hit);
  }
  p.firstPeck = 1;
  p.nextPeck = 1;
  OwnedLevels levels;
  ASSERT_EQ(TurnGroovePecks(&p, nullptr, g.profile.trace, away.trace, a.l, b.l, &levels.ring), ERR_OK);
  for (const LevelMoves& lm : ReadLevels(levels.ring)) EXPECT_TRUE(lm.moves.empty());
}

}  // namespace
}  // namespace turn_groove_test
