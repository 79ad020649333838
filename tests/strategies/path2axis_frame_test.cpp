// The shared frame of the 2-axis drivers: the wrap node over a level's
// contours, the step-count rule of the profile passes, and the extrusion
// part made from contours for link checks.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "mesh/MeshMeasure.h"
#include "mesh/mesh.h"
#include "surface/Geom.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

// Repeats the first corner as a fifth vertex to close the square, which is why the wrap test
// counts 5 vertices in each trace. The corners run counter-clockwise. The caller owns the returned
// trace until it is appended to a list that is freed with its traces.
Trace_t* FrameSquare(double x, double y, double side, double z) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  const double pts[5][2] = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}, {x, y}};
  for (const auto& p : pts) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.z = z;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// Runs the wrapper in both grouping modes and checks who owns what afterwards: the wrap node and
// its groups go with Path2AxisFreeWrap, while the contours must outlive it.
TEST(Path2AxisWrapTraceList, OneGroupPerContourOrOneForAllAndTheTracesSurvive) {
  for (int32_t perTrace : {1, 0}) {
    std::vector<Trace_t*> traces{FrameSquare(0, 0, 1, 0), FrameSquare(5, 0, 2, 0), FrameSquare(10, 0, 3, 0)};
    TraceListNode_t* list = nullptr;
    for (Trace_t* t : traces) ASSERT_EQ(TraceListAppend(t, &list), ERR_OK);
    TraceNestNode_t* node = nullptr;
    ASSERT_EQ(Path2AxisWrapTraceList(perTrace, list, &node), ERR_OK);
    ASSERT_NE(node, nullptr);
    // Nest nodes form circular rings, so a lone node is its own neighbour.
    EXPECT_EQ(node->next, node);
    EXPECT_EQ(node->boundary, nullptr);
    ASSERT_NE(node->traceLists, nullptr);
    if (perTrace != 0) {
      EXPECT_EQ(BsListCount(node->traceLists), 3);
      TraceListListNode_t* g = node->traceLists;
      // The groups must come in the order of the contours, and each must point at the caller's
      // trace itself, not at a copy.
      for (Trace_t* t : traces) {
        ASSERT_NE(g->traces, nullptr);
        EXPECT_EQ(g->traces->trace, t);
        EXPECT_EQ(BsListCount(g->traces), 1);
        g = static_cast<TraceListListNode_t*>(g->next);
      }
    } else {
      EXPECT_EQ(BsListCount(node->traceLists), 1);
      // With a single group the wrapper holds the caller's list nodes themselves, which decides
      // the clean-up further down.
      EXPECT_EQ(node->traceLists->traces, list);
    }
    Path2AxisFreeWrap(&node);
    EXPECT_EQ(node, nullptr);
    // The traces are still the caller's: readable and freed here.
    for (Trace_t* t : traces) EXPECT_EQ(RingCount(t), 5);
    // With one group per contour the caller's list is still intact and frees its traces too. In
    // the other mode the list nodes belonged to the freed wrapper, so the traces are destroyed one
    // by one and the list pointer must not be used again.
    if (perTrace != 0) {
      TraceFreeList(&list);
    } else {
      for (Trace_t*& t : traces) RingDestroy(&t);
    }
  }
  TraceNestNode_t* node = nullptr;
  EXPECT_EQ(Path2AxisWrapTraceList(1, nullptr, &node), ERR_EMPTY);
}

// A span is divided by its step, rounded up to whole steps and shared out evenly, and the passes
// number one more than the steps. In the third row 4 over 2 gives 2 steps and 3 rough passes, and
// 1 over 0.5 gives 3 finish passes. In the second row the two spans add up to 5, which over 2
// rounds up to 3 steps of 5/3, so 4 passes and no separate finish set.
TEST(Path2AxisProfileStepCounts, SeparateAndCombinedRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int32_t combine, last;
    double w, s, v, t;
    int32_t roughCount;
    double roughStep;
    int32_t finishCount;
    double finishStep;
  } cases[] = {
      {0, 0, 10, 3, 0, 0, 5, 2.5, 0, 0.0},          // 4 steps of 2.5: 5 passes
      {1, 0, 4, 2, 1, 0.5, 4, 5.0 / 3, 0, 0.0},     // combined: 3 steps of 5/3
      {1, 1, 4, 2, 1, 0.5, 3, 2.0, 3, 0.5},         // last level: separate rule
      {0, 0, 0, 3, 0, 0, 0, 0.0, 0, 0.0},           // nothing to step
      {1, 0, 4, 0, 1, 0.5, 0, 0.0, 0, 0.0},         // combined without a rough step
      {0, 0, 0, 3, 1, 0.25, 0, 0.0, 5, 0.25},       // finish set alone
  };
  for (const auto& c : cases) {
    // Starting from -1 shows that the zeros expected in several rows are really written by the
    // call.
    int32_t rc = -1, fc = -1;
    double rs = -1, fs = -1;
    ASSERT_EQ(Path2AxisProfileStepCounts(c.combine, c.last, c.w, c.s, c.v, c.t, &rc, &rs, &fc, &fs), ERR_OK);
    EXPECT_EQ(rc, c.roughCount) << c.w << " " << c.s << " " << c.combine;
    EXPECT_NEAR(rs, c.roughStep, 1e-12);
    EXPECT_EQ(fc, c.finishCount);
    EXPECT_NEAR(fs, c.finishStep, 1e-12);
  }
  int32_t rc = 0, fc = 0;
  double rs = 0, fs = 0;
  EXPECT_EQ(Path2AxisProfileStepCounts(0, 0, nan, 3, 0, 0, &rc, &rs, &fc, &fs), ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfileStepCounts(0, 0, 10, 3, 0, 0, nullptr, &rs, &fc, &fs), ERR_BAD_ARG);
}

// Each contour's height is the top of its mesh, and the extrusion goes down from there by
// kPath2AxisExtrusionDepth. The meshes follow the order of the list.
TEST(Path2AxisGeomFromCurves, OneExtrusionMeshPerContourOneDeep) {
  TraceListNode_t* list = nullptr;
  ASSERT_EQ(TraceListAppend(FrameSquare(0, 0, 10, 5), &list), ERR_OK);
  ASSERT_EQ(TraceListAppend(FrameSquare(20, 0, 4, -2), &list), ERR_OK);
  Geom_t* geom = nullptr;
  ASSERT_EQ(Path2AxisGeomFromCurves(list, &geom), ERR_OK);
  ASSERT_NE(geom, nullptr);
  EXPECT_EQ(geom->sourceKind, kPath2AxisGeomSource);
  ASSERT_EQ(RingCount(geom->meshes), 2);
  const double tops[2] = {5, -2};
  int k = 0;
  RingNode_t* n = geom->meshes->nodes;
  // The ring is circular, so the walk ends on returning to its first node. The count asserted
  // above guarantees that there is a node to start from and that k stays inside tops.
  do {
    const Mesh_t* mesh = *static_cast<Mesh_t* const*>(n->payload);
    Box_t box{};
    ASSERT_EQ(MeshGetBox(mesh, &box), ERR_OK);
    EXPECT_NEAR(box.max[2], tops[k], 1e-12);
    EXPECT_NEAR(box.max[2] - box.min[2], kPath2AxisExtrusionDepth, 1e-12);
    ++k;
    n = RingNodeNext(n);
  } while (n != geom->meshes->nodes);
  // A second call extends the same geometry.
  ASSERT_EQ(Path2AxisGeomFromCurves(list, &geom), ERR_OK);
  // The two meshes of the first call stay and two more are added, so a caller can collect several
  // lists in one geometry.
  EXPECT_EQ(RingCount(geom->meshes), 4);
  GeomFree(&geom);
  TraceFreeList(&list);
  EXPECT_EQ(Path2AxisGeomFromCurves(nullptr, &geom), ERR_BAD_ARG);
}

// The sink receives only a pointer to the item, so the item size fixed when the ring is created
// has to match the type passed in.
TEST(Path2AxisRingSink, AddsTheItem) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(static_cast<int32_t>(sizeof(double)), &ring), ERR_OK);
  const double v = 2.5;
  ASSERT_EQ(Path2AxisRingSink(ring, &v), ERR_OK);
  ASSERT_EQ(RingCount(ring), 1);
  EXPECT_EQ(*static_cast<const double*>(ring->nodes->payload), 2.5);
  EXPECT_EQ(Path2AxisRingSink(nullptr, &v), ERR_BAD_ARG);
  RingDestroy(&ring);
}

}  // namespace

#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "regions/TAH.h"
#include "strategies/PathEntryExit.h"
#include "tests/support/cls_records.h"
#include "tests/support/tool_fixtures.h"

namespace {

// A level at z whose first pass tree holds one node with one pass group:
// a square of the given side round the region's wall, tagged by its x.
TahLevel_t* FrameLevel(double z, double x) {
  TahLevel_t* level = TahLevelCreate(z);
  EXPECT_NE(level, nullptr);
  EXPECT_EQ(TraceListAppend(FrameSquare(x, 0, 10, z), &level->traces), ERR_OK);
  EXPECT_EQ(TraceNestFromList(level->traces, &level->regions), ERR_OK);
  // Built by hand as a circular list of one. The zeroed memory leaves the traces pointer null,
  // which is the empty list that TraceListAppend starts from.
  auto* g = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  g->next = g;
  g->prev = g;
  // The pass runs 2 outside the region on every side, hence the side of 10 + 2 * 2 = 14. That is
  // the radius of the Ø4 tool in FrameOutput, and FrameLevelsWritten relies on the same 2.
  EXPECT_EQ(TraceListAppend(FrameSquare(x - 2, -2, 14, z), &g->traces), ERR_OK);
  g->traces->segmentCode = PATH_SEG_CUT;
  level->regions->traceLists = g;
  return level;
}

// Keeps the order of zs as the ring order. The callers list their heights from the top down, and
// an empty list would give a null ring.
TahLevel_t* FrameRing(const std::vector<double>& zs, double x) {
  TahLevel_t* ring = nullptr;
  for (double z : zs) BsListAppendTyped(FrameLevel(z, x), &ring);
  return ring;
}

// (x of the region, z) of each cut pass written, in document order: the
// first point below the clearance plane (50) after each ZLEVEL marker.
std::vector<std::pair<double, double>> FrameLevelsWritten(const ClsDocument_t* doc) {
  std::vector<std::pair<double, double>> out;
  // Set by a level marker and cleared by the first low point after it, so each marker yields at
  // most one entry however many moves its pass has.
  bool fresh = false;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == kPath2AxisLevelMarker) fresh = true;
    if (fresh && r->type == CLS_REC_GOTO && ClsMovePoint(r)->z < 49.0) {
      const Vec3_t* p = ClsMovePoint(r);
      // Undoes the outward offset of the pass: the region at x = 100 has its pass starting at 98,
      // which is reported as 100 again.
      out.push_back({p->x + 2, p->z});
      fresh = false;
    }
  }
  return out;
}

// Holds one run's tool, settings and output document. The tests build a new one for each case, so
// records of an earlier case can't be counted in a later one.
struct FrameOutput {
  MToolPtr tool;
  MopGlobalParams_t global{};
  EntryExit_t record{};
  ClsDocument_t* doc = nullptr;
  FrameOutput() {
    MillSize s;
    s.diameter = 4.0;
    tool = MakeMill(s);
    global.intol = 1e-3;
    global.outol = 1e-3;
    EXPECT_EQ(ClsCreate(&doc), ERR_OK);
  }
  ~FrameOutput() { ClsDestroy(&doc); }
  // Hands the level rings over to the call, which takes the array and resets the pointer whether
  // it succeeds or fails. The rings must not be used or freed by the test afterwards.
  ErrorKind Run(int32_t byRegion, std::vector<TahLevel_t*> rings) {
    ArrayPtr_t* sets = nullptr;
    EXPECT_EQ(ArrayPtrCreate(4, 4, &sets), ERR_OK);
    for (TahLevel_t* r : rings) EXPECT_EQ(ArrayPtrAdd(r, sets), ERR_OK);
    const ErrorKind rc = Path2AxisOutputPassLists(kEntryExitProfile, byRegion, tool.get(), &global, &record, 0, 0,
                                                  50.0, &sets, doc);
    EXPECT_EQ(sets, nullptr);
    return rc;
  }
};

// At each turn the region whose next level is highest is cut, and on a tie the earlier region goes
// first. In the first row both tops are at 10, so region 0 leads; then its 5 comes before the 0 of
// region 100. A difference of 5e-15 still counts as a tie, although the two heights are distinct
// doubles, while 1e-9 puts the second region first.
TEST(Path2AxisOutputPassLists, ByLevelTakesTheHighestNextLevelFirst) {
  const struct {
    int32_t passMode;
    double tie;  // added to the second region's top
    std::vector<std::pair<double, double>> order;
  } cases[] = {
      {0, 0.0, {{0, 10}, {100, 10}, {0, 5}, {100, 0}}},
      {2, 0.0, {{0, 10}, {100, 10}, {0, 5}, {100, 0}}},
      {0, 5e-15, {{0, 10}, {100, 10 + 5e-15}, {0, 5}, {100, 0}}},
      {0, 1e-9, {{100, 10 + 1e-9}, {0, 10}, {0, 5}, {100, 0}}},
  };
  for (const auto& c : cases) {
    FrameOutput f;
    f.global.passMode = c.passMode;
    ASSERT_EQ(f.Run(0, {FrameRing({10, 5}, 0), FrameRing({10 + c.tie, 0}, 100)}), ERR_OK);
    const auto written = FrameLevelsWritten(f.doc);
    ASSERT_EQ(written.size(), c.order.size()) << c.passMode << " " << c.tie;
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_NEAR(written[i].first, c.order[i].first, 1e-9) << i;
      // Too coarse to tell a 5e-15 difference, so in that row it is the x check that proves which
      // region came first.
      EXPECT_NEAR(written[i].second, c.order[i].second, 1e-12) << i;
    }
  }
}

// Without everyLevel a region is entered once, on its first level, and left once, on its last,
// however many levels lie between. With it, three levels give three approaches and three
// departures.
TEST(Path2AxisOutputPassLists, ByRegionLeadsOnTheFirstAndLastLevel) {
  const struct {
    std::vector<double> levels;
    int32_t everyLevel;
    int approaches, departures;
  } cases[] = {
      {{5}, 0, 1, 1},
      {{10, 5, 0}, 0, 1, 1},
      {{10, 5, 0}, 1, 3, 3},
  };
  for (const auto& c : cases) {
    FrameOutput f;
    f.record.approachKind = 1;
    f.record.approachHeight = 2.0;
    f.record.departKind = 1;
    f.record.departHeight = 2.0;
    f.record.everyLevel = c.everyLevel;
    ASSERT_EQ(f.Run(1, {FrameRing(c.levels, 0)}), ERR_OK);
    // Vertical lead lines: a move straight down onto a level, one straight up.
    int down = 0, up = 0;
    const Vec3_t* prev = nullptr;
    for (const CLSToolOp_t* r : Records(f.doc)) {
      if (r->type != CLS_REC_GOTO) continue;
      const Vec3_t* p = ClsMovePoint(r);
      // Only a vertical move of exactly the lead height 2 is counted. The levels lie 5 apart and
      // the clearance plane is far above, so a plunge or a step between levels has another length.
      if (prev != nullptr && std::fabs(p->x - prev->x) < 1e-12 && std::fabs(p->y - prev->y) < 1e-12) {
        if (std::fabs(prev->z - p->z - 2.0) < 1e-9) ++down;
        if (std::fabs(p->z - prev->z - 2.0) < 1e-9) ++up;
      }
      prev = p;
    }
    EXPECT_EQ(down, c.approaches) << c.levels.size() << " " << c.everyLevel;
    EXPECT_EQ(up, c.departures) << c.levels.size() << " " << c.everyLevel;
    EXPECT_EQ(FrameLevelsWritten(f.doc).size(), c.levels.size());
  }
}

// An empty array and a null array pointer both report ERR_EMPTY, whereas a missing tool with
// levels present reports ERR_BAD_ARG. In each case the document stays without records.
TEST(Path2AxisOutputPassLists, EmptyArrayFailsAndAppendsNothing) {
  FrameOutput f;
  ArrayPtr_t* sets = nullptr;
  ASSERT_EQ(ArrayPtrCreate(4, 4, &sets), ERR_OK);
  EXPECT_EQ(Path2AxisOutputPassLists(kEntryExitProfile, 0, f.tool.get(), &f.global, &f.record, 0, 0, 50.0, &sets,
                                     f.doc),
            ERR_EMPTY);
  EXPECT_EQ(sets, nullptr);
  EXPECT_TRUE(Records(f.doc).empty());
  EXPECT_EQ(Path2AxisOutputPassLists(kEntryExitProfile, 0, f.tool.get(), &f.global, &f.record, 0, 0, 50.0, nullptr,
                                     f.doc),
            ERR_EMPTY);
  // Missing inputs free the level sets all the same.
  ArrayPtr_t* more = nullptr;
  ASSERT_EQ(ArrayPtrCreate(4, 4, &more), ERR_OK);
  ASSERT_EQ(ArrayPtrAdd(FrameRing({3, 1}, 0), more), ERR_OK);
  EXPECT_EQ(Path2AxisOutputPassLists(kEntryExitProfile, 0, nullptr, &f.global, &f.record, 0, 0, 50.0, &more, f.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(more, nullptr);
  EXPECT_TRUE(Records(f.doc).empty());
}

}  // namespace

namespace {

// Lists the heights in ring order, and gives an empty vector for a null ring so that the size
// checks fail instead of the walk.
std::vector<double> FrameZs(TahLevel_t* ring) {
  std::vector<double> out;
  if (ring == nullptr) return out;
  TahLevel_t* l = ring;
  do {
    out.push_back(l->z);
    l = TahLevelNext(l);
  } while (l != ring);
  return out;
}

// The first level puts the cutter's top at the top of the T: 0 - 3 - 2 (flute) = -5. The last one
// is the slot bottom, 0 - 3 - 10 = -13. The allowances move these inwards, to -5 - 0.5 = -5.5 and
// -13 + 0.25 = -12.75.
TEST(Path2AxisFluteLevels, FromTheCutterTopToTheSlotBottomInSteps) {
  MillSize s;
  s.diameter = 20.0;
  s.flute = 2.0;
  MToolPtr tool = MakeMill(s);
  // The levels lie the level tolerance above their heights (the extra offset
  // of the cut levels).
  const struct {
    bool margins;
    double top, bottom;  // expected first and last level
  } cases[] = {{false, -5.0 + kPath2AxisFluteLevelTol, -13.0 + kPath2AxisFluteLevelTol},
               {true, -5.5 + kPath2AxisLevelTol, -12.75 + kPath2AxisLevelTol}};
  for (const auto& c : cases) {
    TahLevel_t* ring = nullptr;
    // Wall top 0, neck depth 3, T height 10, step 1.5; allowances 0.5, 0.25.
    if (c.margins) {
      ASSERT_EQ(Path2AxisFluteLevelsMargins(0.0, 3.0, 10.0, 0.5, 0.25, tool.get(), 1.5, &ring), ERR_OK);
    } else {
      ASSERT_EQ(Path2AxisFluteLevels(0.0, 3.0, 10.0, tool.get(), 1.5, &ring), ERR_OK);
    }
    const std::vector<double> zs = FrameZs(ring);
    // Has to stop the test here, because front() and back() are undefined on an empty vector.
    ASSERT_GE(zs.size(), 2u);
    EXPECT_NEAR(zs.front(), c.top, 1e-9) << c.margins;
    EXPECT_NEAR(zs.back(), c.bottom, 1e-9) << c.margins;
    // The heights must fall strictly, so none is cut twice, and no gap may exceed the step; the
    // last gap is covered too.
    for (size_t i = 1; i < zs.size(); ++i) {
      EXPECT_LT(zs[i], zs[i - 1]);
      EXPECT_LE(zs[i - 1] - zs[i], 1.5 + 1e-9);
    }
    TahFreeLevels(&ring);
  }
  // A disc as thick as the T is high: one level each, not the same height
  // twice.
  for (bool margins : {false, true}) {
    TahLevel_t* ring = nullptr;
    if (margins) {
      // Here the T is 2.5 high and the allowances take 0.25 at each end, which leaves exactly the
      // flute length of 2. Top and bottom level both come to -5.25.
      ASSERT_EQ(Path2AxisFluteLevelsMargins(0.0, 3.0, 2.5, 0.25, 0.25, tool.get(), 1.5, &ring), ERR_OK);
    } else {
      ASSERT_EQ(Path2AxisFluteLevels(0.0, 3.0, 2.0, tool.get(), 1.5, &ring), ERR_OK);
    }
    const std::vector<double> zs = FrameZs(ring);
    ASSERT_EQ(zs.size(), 1u) << margins;
    // The expected heights leave out the small upward offset of the levels, so the window is wider
    // than the 1e-9 used above.
    EXPECT_NEAR(zs[0], margins ? -5.25 : -5.0, 2 * kPath2AxisLevelTol) << margins;
    TahFreeLevels(&ring);
  }
  TahLevel_t* ring = nullptr;
  // A depth that is not a number and a missing tool are both refused as bad arguments.
  EXPECT_EQ(Path2AxisFluteLevels(0.0, std::numeric_limits<double>::quiet_NaN(), 10.0, tool.get(), 1.5, &ring),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisFluteLevels(0.0, 3.0, 10.0, nullptr, 1.5, &ring), ERR_BAD_ARG);
}

}  // namespace
