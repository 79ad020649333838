// Links of pocketing passes dropped onto the part: a link over a block
// follows its top and becomes a cut, a short one stays a transition, and
// every raised point stands where the tool itself stands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "buffers/LevelRecord.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/position_parts.h"
#include "tests/support/tool_height_part.h"

namespace {

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

Trace_t* Line(std::vector<Vec3_t> p) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const Vec3_t& q : p) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, q);
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* n = first; n != nullptr;) {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

// A plate at z 0 carrying a block 3 high over [0, 10] x [-10, 10]; a ball of
// radius 2 with tolerances 0.01: mean tolerance a = 0.01.
struct Scene {
  meshtest::GeomPtr geom = parts::SteppedBlock();
  SetupPtr setup;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  Scene() {
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Ball(4).release(), geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~Scene() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

// One group of passes: each trace with its code.
TraceListListNode_t* Group(std::vector<std::pair<Trace_t*, int32_t>> passes) {
  TraceListNode_t* list = nullptr;
  for (auto& [t, code] : passes) {
    EXPECT_EQ(TraceListAppend(t, &list), ERR_OK);
    TraceListPrev(list)->segmentCode = code;
  }
  auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  EXPECT_NE(group, nullptr);
  group->next = group->prev = group;
  group->traces = list;
  return group;
}

std::vector<TraceListNode_t*> Passes(TraceListListNode_t* g) {
  std::vector<TraceListNode_t*> out;
  for (TraceListNode_t* p = g->traces; p != nullptr;) {
    out.push_back(p);
    p = TraceListNext(p);
    if (p == g->traces) break;
  }
  return out;
}

TEST(TracePocketingProjectLinks, LinksFollowThePartWhereTheToolStandsAbove) {
  Scene sc;
  const double a = 0.01;
  const struct {
    const char* what;
    Vec3_t from, to;
    int32_t wantCode;
    double wantTop;  // the highest vertex
  } cases[] = {
      {"across the block", {-15, 0, 0}, {15, 0, 0}, PATH_SEG_CUT, 3},
      {"across the block, slanting", {-15, -5, 0}, {15, 5, 1}, PATH_SEG_CUT, 3},
      {"above the block", {-15, 0, 5}, {15, 0, 5}, PATH_SEG_CUT, 5},
      {"on the plate", {-15, 0, 0}, {-10, 3, 0}, PATH_SEG_CUT, 0},
      {"just long enough", {-15, 0, 0}, {-15 + 3.01 * a, 0, 0}, PATH_SEG_CUT, 0},
      {"too short", {-15, 0, 0}, {-15 + 2.9 * a, 0, 0}, PATH_SEG_TRANSITION, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceListListNode_t* groups =
        Group({{Line({{-20, 0, 0}, c.from}), PATH_SEG_CUT}, {Line({c.from, c.to}), PATH_SEG_TRANSITION}});
    ASSERT_EQ(TracePocketingProjectLinks(0, sc.setup.get(), sc.context, &groups), ERR_OK);
    const std::vector<TraceListNode_t*> passes = Passes(groups);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_CUT);
    EXPECT_EQ(RingCount(passes[0]->trace), 2);
    EXPECT_EQ(passes[1]->segmentCode, c.wantCode);
    const std::vector<TraceVertex_t> v = Vertices(passes[1]->trace);
    ASSERT_GE(v.size(), 2u);
    // The two end points stay.
    EXPECT_EQ(v.front().x, c.from.x);
    EXPECT_EQ(v.front().z, c.from.z);
    EXPECT_EQ(v.back().x, c.to.x);
    EXPECT_EQ(v.back().y, c.to.y);
    EXPECT_EQ(v.back().z, c.to.z);
    const double length = std::hypot(c.to.x - c.from.x, c.to.y - c.from.y);
    double top = -1e9, along = -1;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      // In order along the link, away from its ends, on the straight line
      // in XY.
      const double s = std::hypot(v[i].x - c.from.x, v[i].y - c.from.y);
      EXPECT_GT(s, along);
      along = s;
      EXPECT_GT(s, 3 * a);
      EXPECT_GT(length - s, 3 * a);
      const double cross = (v[i].x - c.from.x) * (c.to.y - c.from.y) - (v[i].y - c.from.y) * (c.to.x - c.from.x);
      EXPECT_NEAR(cross / length, 0, 1e-6);
      // Either on the line between the ends or where the tool stands there
      // (judged by positioning the tool at the point on its own).
      const double line = c.from.z + s / length * (c.to.z - c.from.z);
      if (std::fabs(v[i].z - line) > 1e-9) {
        TposResult_t r;
        TposReset(&r);
        const Vec3_t at{v[i].x, v[i].y, 0}, dir{1, 0, 0};
        ASSERT_EQ(ProjPositionAtPoint(sc.setup.get(), &at, &dir, &r), ERR_OK);
        ASSERT_EQ(TposIsValid(&r), 1);
        EXPECT_NEAR(v[i].z, r.toolPosition.z, 1e-6);
        EXPECT_GT(v[i].z, line);
      }
      top = std::max(top, v[i].z);
    }
    top = std::max({top, v.front().z, v.back().z});
    EXPECT_NEAR(top, c.wantTop, 1e-6);
    TraceListListFree(&groups);
  }
}

TEST(TracePocketingProjectLinks, ASetUpWithoutToolTakesTheFixedLimit) {
  // Without a tool the steepness limit is 0.08 instead of one from the tool.
  Scene sc;
  ProjSetup_t noTool = *sc.setup;
  noTool.tool = nullptr;
  TraceListListNode_t* groups = Group({{Line({{-15, 0, 0}, {15, 0, 0}}), PATH_SEG_TRANSITION}});
  // The projection itself runs on the context's own set-up.
  ASSERT_EQ(TracePocketingProjectLinks(0, &noTool, sc.context, &groups), ERR_OK);
  EXPECT_EQ(groups->traces->segmentCode, PATH_SEG_CUT);
  double top = 0;
  for (const TraceVertex_t& v : Vertices(groups->traces->trace)) top = std::max(top, v.z);
  EXPECT_NEAR(top, 3, 1e-6);
  TraceListListFree(&groups);
  EXPECT_EQ(TracePocketingProjectLinks(0, nullptr, sc.context, &groups), ERR_BAD_ARG);
}

TEST(TracePocketingProjectRegion, RegionsInsideIslandsToo) {
  Scene sc;
  // outer region > island > inner region; the outer and the inner have pass
  // trees, a sibling without one keeps its links.
  auto square = [](double h) {
    return Line({{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}, {-h, -h, 0}});
  };
  TraceListNode_t* traces = nullptr;
  for (double h : {18.0, 12.0, 6.0}) ASSERT_EQ(TraceListAppend(square(h), &traces), ERR_OK);
  TraceNestNode_t* ring = nullptr;
  ASSERT_EQ(TraceNestFromList(traces, &ring), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&ring), ERR_OK);
  TraceNestNode_t* outer = ring;
  ASSERT_NE(outer->children, nullptr);
  TraceNestNode_t* island = outer->children;
  ASSERT_NE(island->children, nullptr);
  TraceNestNode_t* inner = island->children;
  TraceNestNode_t marker{};
  auto link = [] { return Group({{Line({{-15, 1, 0}, {15, 1, 0}}), PATH_SEG_TRANSITION}}); };
  outer->traceLists = link();
  outer->innerNest = &marker;
  inner->traceLists = link();
  inner->innerNest = &marker;
  island->traceLists = link();  // an island has no pass tree
  ASSERT_EQ(TracePocketingProjectTree(0, sc.setup.get(), sc.context, ring), ERR_OK);
  EXPECT_EQ(outer->traceLists->traces->segmentCode, PATH_SEG_CUT);
  EXPECT_EQ(inner->traceLists->traces->segmentCode, PATH_SEG_CUT);
  EXPECT_EQ(island->traceLists->traces->segmentCode, PATH_SEG_TRANSITION);
  EXPECT_EQ(RingCount(island->traceLists->traces->trace), 2);
  for (TraceNestNode_t* n : {outer, island, inner}) {
    TraceListListFree(&n->traceLists);
    n->innerNest = nullptr;
  }
  EXPECT_EQ(TracePocketingProjectRegion(0, sc.setup.get(), sc.context, nullptr), ERR_BAD_ARG);
  TraceNestFree(&ring);
  TraceFreeList(&traces);
}

}  // namespace
