// Bridges of the profile passes: where the spans lie on a boundary (evenly
// spaced by count or spacing, at picked points), and passes rebuilt with
// tabs: raised runs of the bridge length plus the tool on both sides,
// centred where the spans are, whichever way the pass runs and wherever it
// starts; separate tab pieces carry the tab codes; only the levels within
// the bridge height of the lowest get tabs. A plate's last pass is judged
// with Clipper as a machinist would: the tool swept along the moves at the
// bottom leaves exactly one web per bridge in the kerf, of the bridge's
// length, and takes the rest of the kerf.
#include "strategies/Path2AxisProfileBridges.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "regions/TRACEProfile.h"
#include "tests/support/clipper_util.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kBridgeTestTol = 1e-6;

// A closed square, counter-clockwise from (x0, y0) unless turned.
Trace_t* BridgeSquare(double x0, double y0, double side, double z, bool clockwise = false) {
  const double x1 = x0 + side, y1 = y0 + side;
  if (clockwise) return PolylineTrace({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}});
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

std::vector<Vec3_t> SpanMiddles(const Array_t* spans) {
  std::vector<Vec3_t> out;
  for (int i = 0; i < ArrayCount(spans); ++i)
    out.push_back(static_cast<const TraceProfileBridgeSpan_t*>(ArrayAt(spans, i))->middle);
  return out;
}

struct BridgeSpans {
  Array_t* spans = nullptr;
  ~BridgeSpans() { ArrayFree(spans); }
};

struct TraceHolder {
  Trace_t* t;
  explicit TraceHolder(Trace_t* trace) : t(trace) {}
  ~TraceHolder() { RingDestroy(&t); }
};

TEST(Path2AxisBridgeSpans, EvenlySpacedByCountAndBySpacing) {
  const struct {
    const char* name;
    bool closed;
    int32_t mode, count;
    double spacing, width;
    std::vector<Vec3_t> middles;
  } cases[] = {
      // Square of length 400 from its corner: centres at 50, 150, 250, 350.
      {"square by count", true, 0, 4, 0.0, 20.0, {{50, 0, 0}, {100, 50, 0}, {50, 100, 0}, {0, 50, 0}}},
      // A spacing above half the contour: two spans, at a quarter and three
      // quarters of a closed one, at a third and two thirds of an open one.
      {"square by wide spacing", true, 1, 0, 300.0, 20.0, {{100, 0, 0}, {0, 100, 0}}},
      {"open line by wide spacing", false, 1, 0, 200.0, 20.0, {{100, 0, 0}, {200, 0, 0}}},
      // Spacing 100 on 300: two spans at 100 and 200 of the open line.
      {"open line by spacing", false, 1, 0, 100.0, 20.0, {{100, 0, 0}, {200, 0, 0}}},
      {"open line by count", false, 0, 2, 0.0, 10.0, {{100, 0, 0}, {200, 0, 0}}},
      {"count of none", true, 0, 0, 0.0, 20.0, {}},
      {"negative count", true, 0, -3, 0.0, 20.0, {}},
      {"wider than the contour", true, 0, 4, 0.0, 401.0, {}},
      {"width not a number", true, 0, 4, 0.0, std::numeric_limits<double>::quiet_NaN(), {}},
      // Spans wider than their spacing on an open line: those past its end go.
      {"open line, spans past the end", false, 0, 2, 0.0, 250.0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHolder contour(c.closed ? BridgeSquare(0, 0, 100, 0) : PolylineTrace({{0, 0, 0}, {300, 0, 0}}));
    BridgeSpans out;
    ASSERT_EQ(TraceProfileBridgeSpansEven(contour.t, c.mode, c.count, c.spacing, c.width, &out.spans), ERR_OK);
    const std::vector<Vec3_t> got = SpanMiddles(out.spans);
    ASSERT_EQ(got.size(), c.middles.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.middles[i].x, kBridgeTestTol) << i;
      EXPECT_NEAR(got[i].y, c.middles[i].y, kBridgeTestTol) << i;
      const auto* s = static_cast<const TraceProfileBridgeSpan_t*>(ArrayAt(out.spans, static_cast<int>(i)));
      // Start and end lie half the width either side along the contour.
      EXPECT_NEAR(std::hypot(s->start.x - s->middle.x, s->start.y - s->middle.y), c.width / 2, kBridgeTestTol);
      EXPECT_NEAR(std::hypot(s->end.x - s->middle.x, s->end.y - s->middle.y), c.width / 2, kBridgeTestTol);
      EXPECT_EQ(s->trace, contour.t);
    }
  }
}

TEST(Path2AxisBridgeSpans, AtPickedPoints) {
  const struct {
    const char* name;
    std::vector<Vec3_t> picks;
    std::vector<Vec3_t> middles;
  } cases[] = {
      {"on two sides", {{30, 0, 0}, {100, 70, 0}}, {{30, 0, 0}, {100, 70, 0}}},
      {"too far from the contour", {{30, 5, 0}}, {}},
      // Two more points within one span width of the first: only the first.
      {"too close to the first", {{30, 0, 0}, {40, 0, 0}, {45, 0, 0}}, {{30, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHolder contour(BridgeSquare(0, 0, 100, 0));
    TraceListNode_t* picks = nullptr;
    for (const Vec3_t& p : c.picks) AppendPolyline({p}, &picks);
    BridgeSpans out;
    ASSERT_EQ(TraceProfileBridgeSpansAtPoints(contour.t, picks, 20.0, &out.spans), ERR_OK);
    TraceFreeList(&picks);
    const std::vector<Vec3_t> got = SpanMiddles(out.spans);
    ASSERT_EQ(got.size(), c.middles.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.middles[i].x, kBridgeTestTol);
      EXPECT_NEAR(got[i].y, c.middles[i].y, kBridgeTestTol);
    }
  }
}

// A raised run of a rebuilt pass: its XY length and the middle of it.
struct RaisedRun {
  double length;
  Vec3_t middle;
};

// The runs of the pieces, followed in order (consecutive pieces meet end to
// start), lying above the pass height.
std::vector<RaisedRun> RaisedRuns(const TraceListNode_t* list, double passZ) {
  std::vector<std::vector<Vec3_t>> runs;
  if (list == nullptr) return {};
  std::vector<Vec3_t> points;
  for (const PointRun& run : ListPoints(list)) points.insert(points.end(), run.begin(), run.end());
  // A run reaches from the last point at the pass height before it to
  // the first one after it (a ramp touches the top at its apex only).
  bool open = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const bool up = points[i].z > passZ + kBridgeTestTol;
    if (up && !open) {
      runs.emplace_back();
      if (i > 0) runs.back().push_back(points[i - 1]);
    }
    if (up || open) runs.back().push_back(points[i]);
    open = up;
  }
  std::vector<RaisedRun> out;
  for (const auto& r : runs) {
    double length = 0;
    for (size_t i = 1; i < r.size(); ++i) length += std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
    double walked = 0;
    Vec3_t middle = r.front();
    for (size_t i = 1; i < r.size(); ++i) {
      const double seg = std::hypot(r[i].x - r[i - 1].x, r[i].y - r[i - 1].y);
      if (walked + seg >= length / 2 && seg > 0) {
        const double t = (length / 2 - walked) / seg;
        middle = Vec3_t{r[i - 1].x + t * (r[i].x - r[i - 1].x), r[i - 1].y + t * (r[i].y - r[i - 1].y), r[i].z};
        break;
      }
      walked += seg;
    }
    // A descent line of a separate tab touches the top at one point only.
    if (length > kBridgeTestTol) out.push_back(RaisedRun{length, middle});
  }
  return out;
}

int CountCode(const TraceListNode_t* list, int32_t code) {
  int count = 0;
  if (list == nullptr) return 0;
  const TraceListNode_t* n = list;
  do {
    count += n->segmentCode == code ? 1 : 0;
    n = TraceListNext(n);
  } while (n != list);
  return count;
}

int ListCount(const TraceListNode_t* list) { return BsListCount(list); }

// A region node over a square boundary with one group holding one pass.
struct BridgeNode {
  TraceListNode_t* boundary = nullptr;
  TraceNestNode_t* ring = nullptr;
  BridgeNode(Trace_t* boundaryTrace, Trace_t* pass) : BridgeNode(boundaryTrace, std::vector<Trace_t*>{pass}) {}
  // One group holding the pieces of a pass, in order.
  BridgeNode(Trace_t* boundaryTrace, const std::vector<Trace_t*>& pieces)
      : BridgeNode(boundaryTrace, std::vector<std::vector<Trace_t*>>{pieces}) {}
  // Groups of pieces, in order.
  BridgeNode(Trace_t* boundaryTrace, const std::vector<std::vector<Trace_t*>>& groups) {
    EXPECT_EQ(TraceListAppend(boundaryTrace, &boundary), ERR_OK);
    EXPECT_EQ(TraceNestFromList(boundary, &ring), ERR_OK);
    for (const std::vector<Trace_t*>& pieces : groups) {
      TraceListNode_t* passes = nullptr;
      for (Trace_t* piece : pieces) EXPECT_EQ(TraceListAppend(piece, &passes), ERR_OK);
      EXPECT_EQ(TraceListGroupAppend(&passes, &ring->traceLists), ERR_OK);
    }
  }
  ~BridgeNode() {
    TraceProfileFreeGroups(&ring->traceLists);
    TraceNestFree(&ring);
    TraceFreeList(&boundary);
  }
  BridgeNode(const BridgeNode&) = delete;
  BridgeNode& operator=(const BridgeNode&) = delete;
  const TraceListNode_t* Pieces() const { return ring->traceLists->traces; }
  // The pieces of every group, a list each.
  std::vector<const TraceListNode_t*> Groups() const {
    std::vector<const TraceListNode_t*> out;
    const TraceListListNode_t* g = ring->traceLists;
    do {
      out.push_back(g->traces);
      g = static_cast<const TraceListListNode_t*>(g->next);
    } while (g != ring->traceLists);
    return out;
  }
};

// The length along a polyline of its point nearest p, and that point's
// distance from p through *distance.
double AlongRun(const PointRun& run, const Vec3_t& p, double* distance) {
  double best = std::numeric_limits<double>::max(), at = 0, walked = 0;
  for (size_t i = 1; i < run.size(); ++i) {
    const Vec3_t &a = run[i - 1], &b = run[i];
    const double seg = std::hypot(b.x - a.x, b.y - a.y);
    const double t =
        seg > 0 ? std::clamp(((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / (seg * seg), 0.0, 1.0) : 0.0;
    const double d = std::hypot(a.x + t * (b.x - a.x) - p.x, a.y + t * (b.y - a.y) - p.y);
    if (d < best) best = d, at = walked + t * seg;
    walked += seg;
  }
  *distance = best;
  return at;
}

TEST(Path2AxisBridges, PassesRiseOverEverySpanAlike) {
  // A square of 100 and its pass 5 outside at z -10; four flat bridges of
  // length 6 and height 2: raised runs of 6 + 2 x 5 at the side middles
  // (on the pass, 5 out), however the pass runs and wherever it starts.
  const Vec3_t wanted[] = {{50, -5, 0}, {105, 50, 0}, {50, 105, 0}, {-5, 50, 0}};
  const struct {
    const char* name;
    bool clockwise;
    bool startAtSpan;  // the pass starts inside the first span
    int32_t shape, separate;
  } cases[] = {
      {"with the boundary", false, false, kBridgeShapeFlat, 0},
      {"against the boundary", true, false, kBridgeShapeFlat, 0},
      {"across the start", false, true, kBridgeShapeFlat, 0},
      {"against and across the start", true, true, kBridgeShapeFlat, 0},
      {"separate pieces", false, false, kBridgeShapeFlat, 1},
      {"ramped", false, false, kBridgeShapeRamp, 0},
      {"ramped, separate", false, false, kBridgeShapeRamp, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trace_t* pass = nullptr;
    if (c.startAtSpan) {
      pass = c.clockwise ? PolylineTrace({{50, -5, -10}, {-5, -5, -10}, {-5, 105, -10}, {105, 105, -10},
                                          {105, -5, -10}, {50, -5, -10}})
                         : PolylineTrace({{50, -5, -10}, {105, -5, -10}, {105, 105, -10}, {-5, 105, -10},
                                          {-5, -5, -10}, {50, -5, -10}});
    } else {
      pass = BridgeSquare(-5, -5, 110, -10, c.clockwise);
    }
    BridgeNode node(BridgeSquare(0, 0, 100, 0), pass);
    ASSERT_EQ(Path2AxisBridgesAddToNode(c.shape, c.separate, -10.0, 5.0, 0, 4, 0.0, 6.0, 2.0, nullptr, node.ring),
              ERR_OK);
    const TraceListNode_t* pieces = node.Pieces();
    if (c.separate == 0) {
      EXPECT_EQ(ListCount(pieces), 1);
      EXPECT_EQ(CountCode(pieces, PATH_SEG_TAB_CUT), 1);
    } else {
      EXPECT_EQ(CountCode(pieces, PATH_SEG_TAB), 4);
    }
    const std::vector<RaisedRun> runs = RaisedRuns(pieces, -10.0);
    if (c.shape == kBridgeShapeRamp) {
      // A ramp peaks once per tab, at the bridge top.
      double top = -1e9;
      int peaks = 0;
      for (const PointRun& run : ListPoints(pieces)) {
        for (const Vec3_t& p : run) {
          top = std::max(top, p.z);
          peaks += std::fabs(p.z + 8.0) < kBridgeTestTol ? 1 : 0;
        }
      }
      EXPECT_NEAR(top, -8.0, kBridgeTestTol);
      EXPECT_GE(peaks, 4);
    }
    ASSERT_EQ(runs.size(), 4u);
    for (const RaisedRun& r : runs) {
      if (c.shape == kBridgeShapeFlat) {
        EXPECT_NEAR(r.length, 16.0, 1e-4);
      }
      double nearest = 1e9;
      for (const Vec3_t& w : wanted) nearest = std::min(nearest, std::hypot(r.middle.x - w.x, r.middle.y - w.y));
      EXPECT_LT(nearest, 1e-4) << r.middle.x << " " << r.middle.y;
    }
  }
}

TEST(Path2AxisBridges, PickedPointsElseEvenlySpaced) {
  const struct {
    const char* name;
    PointRun picks;
    std::vector<Vec3_t> middles;  // of the raised runs, on the pass
  } cases[] = {
      {"two picks", {{30, 0, 0}, {100, 70, 0}}, {{30, -5, 0}, {105, 70, 0}}},
      // No pick near the boundary: the count places them.
      {"picks too far", {{30, 40, 0}}, {{50, -5, 0}, {105, 50, 0}, {50, 105, 0}, {-5, 50, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeNode node(BridgeSquare(0, 0, 100, 0), BridgeSquare(-5, -5, 110, -10));
    TraceListNode_t* picks = nullptr;
    AppendPolyline(c.picks, &picks);
    const ErrorKind rc =
        Path2AxisBridgesAddToNode(kBridgeShapeFlat, 0, -10.0, 5.0, 0, 4, 0.0, 6.0, 2.0, picks, node.ring);
    TraceFreeList(&picks);
    ASSERT_EQ(rc, ERR_OK);
    const std::vector<RaisedRun> runs = RaisedRuns(node.Pieces(), -10.0);
    ASSERT_EQ(runs.size(), c.middles.size());
    for (const Vec3_t& m : c.middles) {
      double nearest = 1e9;
      for (const RaisedRun& r : runs) nearest = std::min(nearest, std::hypot(r.middle.x - m.x, r.middle.y - m.y));
      EXPECT_LT(nearest, 1e-4) << m.x << " " << m.y;
    }
  }
}

TEST(Path2AxisBridges, NoSpanLeavesThePassAsOnePiece) {
  BridgeNode node(BridgeSquare(0, 0, 100, 0), BridgeSquare(-5, -5, 110, -10));
  // A bridge longer than the boundary: no span fits.
  ASSERT_EQ(Path2AxisBridgesAddToNode(kBridgeShapeFlat, 0, -10.0, 5.0, 0, 4, 0.0, 500.0, 2.0, nullptr, node.ring),
            ERR_OK);
  EXPECT_EQ(ListCount(node.Pieces()), 1);
  EXPECT_EQ(CountCode(node.Pieces(), PATH_SEG_TAB_CUT), 1);
  EXPECT_TRUE(RaisedRuns(node.Pieces(), -10.0).empty());
  EXPECT_EQ(TracePoints(node.Pieces()->trace).size(), 5u);
  // Missing node or groups: nothing to do.
  EXPECT_EQ(Path2AxisBridgesAddToNode(kBridgeShapeFlat, 0, -10.0, 5.0, 0, 4, 0.0, 6.0, 2.0, nullptr, nullptr),
            ERR_OK);
}

TEST(Path2AxisBridges, APassCutBesideANeighbourCarriesEveryTabAskedFor) {
  // The square's pass 5 outside at z -10 stops where a neighbour stands
  // nearer than the tool, and its pieces come in one group or a group each
  // (a link past the neighbour splits the group). Spaced along the
  // boundary, the spans over the missing stretch carried no tab (3 of 4
  // where one side is cut away); spaced along the first group's pieces
  // alone, a short piece there left the rest none; kept half a run from a
  // piece's ends, a piece of 70 held 3 runs of 16. Every tab asked is a
  // raised run of 6 + 2 x 5 on a piece, and on each piece the runs leave
  // equal stretches at the pass's level between them and at its ends: the
  // tool comes down between two tabs and between a tab and the uncut stock
  // past a piece's end.
  const PointRun oneSide{{95, 105, -10}, {-5, 105, -10}, {-5, -5, -10}, {95, -5, -10}};
  const PointRun bottom{{5, -5, -10}, {95, -5, -10}}, top{{95, 105, -10}, {5, 105, -10}};
  const PointRun shortPiece{{105, 80, -10}, {105, 95, -10}};
  const PointRun longPiece{{105, 40, -10}, {105, -5, -10}, {-5, -5, -10}, {-5, 105, -10}, {60, 105, -10}};
  const struct {
    const char* name;
    std::vector<std::vector<PointRun>> groups;
  } cases[] = {
      {"one side cut away", {{oneSide}}},
      {"two sides cut away", {{bottom, top}}},
      {"two sides cut away, a group each", {{bottom}, {top}}},
      {"a short piece and a long one, a group each", {{shortPiece}, {longPiece}}},
      {"a piece with just room for four", {{{{17, -5, -10}, {87, -5, -10}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Trace_t*>> groups;
    for (const std::vector<PointRun>& g : c.groups) {
      groups.emplace_back();
      for (const PointRun& run : g) groups.back().push_back(PolylineTrace(run));
    }
    BridgeNode node(BridgeSquare(0, 0, 100, 0), groups);
    ASSERT_EQ(Path2AxisBridgesAddToNode(kBridgeShapeFlat, 1, -10.0, 5.0, 0, 4, 0.0, 6.0, 2.0, nullptr, node.ring),
              ERR_OK);
    int tabs = 0;
    std::vector<RaisedRun> runs;
    for (const TraceListNode_t* pieces : node.Groups()) {
      tabs += CountCode(pieces, PATH_SEG_TAB);
      for (const RaisedRun& r : RaisedRuns(pieces, -10.0)) runs.push_back(r);
    }
    EXPECT_EQ(tabs, 4);
    ASSERT_EQ(runs.size(), 4u);
    size_t placed = 0;
    for (const std::vector<PointRun>& g : c.groups) {
      for (const PointRun& piece : g) {
        double length = 0;
        for (size_t i = 1; i < piece.size(); ++i)
          length += std::hypot(piece[i].x - piece[i - 1].x, piece[i].y - piece[i - 1].y);
        std::vector<double> middles;
        for (const RaisedRun& r : runs) {
          EXPECT_NEAR(r.length, 16.0, 1e-4);
          double d = 0;
          const double at = AlongRun(piece, r.middle, &d);
          if (d < 1e-6) middles.push_back(at);
        }
        if (middles.empty()) continue;
        placed += middles.size();
        std::sort(middles.begin(), middles.end());
        // The stretches at the level: before the first run, between the
        // runs, after the last.
        std::vector<double> stretches{middles.front() - 8.0};
        for (size_t i = 1; i < middles.size(); ++i) stretches.push_back(middles[i] - middles[i - 1] - 16.0);
        stretches.push_back(length - middles.back() - 8.0);
        for (const double s : stretches) {
          EXPECT_GT(s, 0.0);
          EXPECT_NEAR(s, stretches.front(), 1e-4);
        }
      }
    }
    EXPECT_EQ(placed, 4u);
  }
}

TEST(Path2AxisBridges, OnlyLevelsWithinTheBridgeHeightOfTheLowest) {
  MToolPtr tool = MakeMill(MillSize{});
  const double radius = tool->radius;
  const struct {
    double height;
    std::vector<bool> tabbed;
  } cases[] = {
      {2.0, {false, false, true}},
      {3.0 + 1e-3, {false, true, true}},
      {50.0, {true, true, true}},  // above the top: every level
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    MopGlobalParams_t global{};
    global.type35Option = kBridgeShapeFlat;
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeHeightAt, &c.height, sizeof(double));
    const double length = 6.0;
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeLengthAt, &length, sizeof(double));
    const int32_t count = 2;
    std::memcpy(reinterpret_cast<uint8_t*>(&global) + kMopBridgeCountAt, &count, sizeof(int32_t));
    TahLevel_t* ring = nullptr;
    for (const double z : {-4.0, -7.0, -10.0}) {
      TahLevel_t* level = TahLevelCreate(z);
      ASSERT_NE(level, nullptr);
      ASSERT_EQ(TraceListAppend(BridgeSquare(0, 0, 100, 0), &level->traces), ERR_OK);
      ASSERT_EQ(TraceNestFromList(level->traces, &level->regions), ERR_OK);
      TraceListNode_t* passes = nullptr;
      ASSERT_EQ(TraceListAppend(BridgeSquare(-radius, -radius, 100 + 2 * radius, z), &passes), ERR_OK);
      ASSERT_EQ(TraceListGroupAppend(&passes, &level->regions->traceLists), ERR_OK);
      BsListAppendTyped(level, &ring);
    }
    ASSERT_EQ(Path2AxisBridgesAdd(&global, tool.get(), nullptr, ring), ERR_OK);
    TahLevel_t* level = ring;
    for (const bool tabbed : c.tabbed) {
      const std::vector<RaisedRun> runs = RaisedRuns(level->regions->traceLists->traces, level->z);
      EXPECT_EQ(runs.size(), tabbed ? 2u : 0u) << level->z;
      // The tab top is the bridge top over the lowest level; a level
      // without tabs keeps its height.
      for (const Vec3_t& p : TracePoints(level->regions->traceLists->traces->trace)) {
        EXPECT_LE(p.z, tabbed ? -10.0 + c.height + kBridgeTestTol : level->z + kBridgeTestTol);
        EXPECT_GE(p.z, level->z - kBridgeTestTol);
      }
      level = TahLevelNext(level);
    }
    level = ring;
    do {
      TraceProfileFreeGroups(&level->regions->traceLists);
      level = TahLevelNext(level);
    } while (level != ring);
    TahFreeLevels(&ring);
  }
  MopGlobalParams_t global{};
  EXPECT_EQ(Path2AxisBridgesAdd(&global, tool.get(), nullptr, nullptr), ERR_EMPTY);
}

// The outline of the rectangle grown by r with round corners, as a pass at
// z, counter-clockwise from the bottom edge's start.
Trace_t* BridgeRoundedPass(double w, double h, double r, double z) {
  PointRun points;
  const struct {
    double cx, cy, a0;
  } corners[] = {{w, 0, -M_PI / 2}, {w, h, 0}, {0, h, M_PI / 2}, {0, 0, M_PI}};
  points.push_back({0, -r, z});
  constexpr int kSteps = 64;
  for (const auto& c : corners) {
    for (int i = 0; i <= kSteps; ++i) {
      const double a = c.a0 + (M_PI / 2) * i / kSteps;
      points.push_back({c.cx + r * std::cos(a), c.cy + r * std::sin(a), z});
    }
  }
  points.push_back({0, -r, z});
  return PolylineTrace(points);
}

TEST(Path2AxisBridges, PlateKerfKeepsOneWebPerBridge) {
  const double w = 100, h = 60, length = 6, tol = 0.01;
  for (const double r : {3.0, 5.0}) {
    SCOPED_TRACE(r);
    BridgeNode node(BridgeSquare(0, 0, 1, 0), BridgeRoundedPass(w, h, r, -10));
    // The boundary: the plate, started at its corner so that every span
    // (centred at 40, 120, 200 and 280 along it) lies on a straight edge.
    RingDestroy(&node.boundary->trace);
    node.boundary->trace = PolylineTrace({{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}, {0, 0, 0}});
    node.ring->boundary = node.boundary->trace;
    ASSERT_EQ(Path2AxisBridgesAddToNode(kBridgeShapeFlat, 0, -10.0, r, 0, 4, 0.0, length, 2.0, nullptr, node.ring),
              ERR_OK);
    // The moves at the bottom, swept by the tool.
    std::vector<Vec3_t> points;
    for (const PointRun& run : ListPoints(node.Pieces())) points.insert(points.end(), run.begin(), run.end());
    ClipperLib::Paths low;
    for (size_t i = 1; i < points.size(); ++i) {
      if (points[i - 1].z > -10 + 1e-6 || points[i].z > -10 + 1e-6) continue;
      low.push_back({ClipperPoint(points[i - 1].x, points[i - 1].y), ClipperPoint(points[i].x, points[i].y)});
    }
    ClipperLib::ClipperOffset sweepMaker;
    sweepMaker.ArcTolerance = 1e-3 * kClipperScale;
    sweepMaker.AddPaths(low, ClipperLib::jtRound, ClipperLib::etOpenRound);
    ClipperLib::Paths swept;
    sweepMaker.Execute(swept, r * kClipperScale);
    const ClipperLib::Paths plate{{ClipperPoint(0, 0), ClipperPoint(w, 0), ClipperPoint(w, h), ClipperPoint(0, h)}};
    const ClipperLib::Paths kerf =
        pocketjudge::Difference(pocketjudge::Offset(plate, 2 * r - tol, 1e-3), pocketjudge::Offset(plate, tol, 1e-3));
    const ClipperLib::Paths left = pocketjudge::Offset(pocketjudge::Difference(kerf, swept), -tol, 1e-3);
    // One web per span, centred at its middle, (length + 2r) x 2r less the
    // round ends the tool bites into it.
    const Vec3_t middles[] = {{40, -r, 0}, {w + r, 20, 0}, {60, h + r, 0}, {-r, 40, 0}};
    ASSERT_EQ(left.size(), 4u);
    const double web = (length + 2 * r) * 2 * r - M_PI * r * r;
    for (const ClipperLib::Path& piece : left) {
      const double area = pocketjudge::Area({piece});
      double cx = 0, cy = 0;
      pocketjudge::MeanPoint(piece, &cx, &cy);
      double nearest = 1e9;
      for (const Vec3_t& m : middles) nearest = std::min(nearest, std::hypot(cx - m.x, cy - m.y));
      EXPECT_LT(nearest, 0.5) << cx << " " << cy;
      // The kerf was trimmed by tol on both sides and the piece shrunk by tol.
      EXPECT_NEAR(area, web, 4 * tol * pocketjudge::Perimeter({piece}) + 1e-3) << cx << " " << cy;
    }
  }
}

}  // namespace
