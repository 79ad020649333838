// Lead-ins in front of passes that start on an open piece of the region
// boundary, the direction chosen by which links the tool can travel without
// meeting the part, and open starts moved back along their passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "buffers/LevelRecord.h"
#include "position/PathOutputClearance.h"
#include "regions/TAHCutPattern.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"

namespace {

struct SetupDeleter {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupDeleter>;

struct P {
  double x, y, z;
  int32_t flags;
};

Trace_t* Path(std::vector<P> pts) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const P& q : pts) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Vec3_t{q.x, q.y, q.z});
    v.flags = q.flags;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return t;
}

// The rectangle [x0, x1] x [y0, y1] at z 0, every vertex with the flags.
Trace_t* Rect(double x0, double y0, double x1, double y1, int32_t flags, bool clockwise = false) {
  std::vector<P> p{{x0, y0, 0, flags}, {x1, y0, 0, flags}, {x1, y1, 0, flags}, {x0, y1, 0, flags},
                   {x0, y0, 0, flags}};
  if (clockwise) std::reverse(p.begin(), p.end());
  return Path(p);
}

// A plate at z 0 with a post 3 high over [-6, -4] x [-1, 1]; a ball of
// radius 1.
struct Scene {
  meshtest::GeomPtr geom;
  SetupPtr setup;
  Array_t* positions = nullptr;
  Array_t* polyline = nullptr;
  ProjContext_t* context = nullptr;
  Scene() {
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
    meshtest::AddBox(m.get(), {-6, -1, 0}, {-4, 1, 3});
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    ProjSetup_t* raw = nullptr;
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, 0.01, 0.01, 0.0, toolpart::Ball(2).release(), geom.get(), &raw),
              ERR_OK);
    setup.reset(raw);
    EXPECT_EQ(ArrayCreate(sizeof(TposResult_t), 100, 100, &positions), ERR_OK);
    EXPECT_EQ(ArrayCreate(sizeof(Vec3_t), 4, 4, &polyline), ERR_OK);
    EXPECT_EQ(ProjContextCreate(setup.get(), nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);
  }
  ~Scene() {
    ProjContextFree(&context);
    ArrayFree(positions);
    ArrayFree(polyline);
  }
};

// A region node over the outer trace with optional islands, its one group
// holding the passes (code 101).
struct Region {
  TraceListNode_t* traces = nullptr;
  TraceNestNode_t* node = nullptr;
  Region(Trace_t* outer, std::vector<Trace_t*> islands, std::vector<Trace_t*> passes) {
    EXPECT_EQ(TraceListAppend(outer, &traces), ERR_OK);
    for (Trace_t* i : islands) EXPECT_EQ(TraceListAppend(i, &traces), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces, &node), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&node), ERR_OK);
    TraceListNode_t* list = nullptr;
    for (Trace_t* p : passes) {
      EXPECT_EQ(TraceListAppend(p, &list), ERR_OK);
      TraceListPrev(list)->segmentCode = PATH_SEG_CUT;
    }
    auto* group = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
    group->next = group->prev = group;
    group->traces = list;
    node->traceLists = group;
  }
  ~Region() {
    TraceListListFree(&node->traceLists);
    TraceNestFree(&node);
    TraceFreeList(&traces);
  }
  std::vector<TraceListNode_t*> Passes() const {
    std::vector<TraceListNode_t*> out;
    TraceListNode_t* head = node->traceLists->traces;
    for (TraceListNode_t* p = head; p != nullptr;) {
      out.push_back(p);
      p = TraceListNext(p);
      if (p == head) break;
    }
    return out;
  }
};

std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  RingNode_t* first = RingFirstNode(t);
  for (RingNode_t* n = first; n != nullptr;) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    out.push_back(Vec3_t{v->x, v->y, v->z});
    n = RingNodeNext(n) == first ? nullptr : RingNodeNext(n);
  }
  return out;
}

TEST(TahCutPatternLeadIns, FirstClearDirectionBeforeEachPassOnAnOpenBoundary) {
  Scene sc;
  const double L = 5, h = std::sqrt(0.5);
  const struct {
    const char* what;
    int32_t boundaryFlags;
    double startZ;    // the pass's height
    bool context;
    bool wantLead;
    Vec3_t wantFrom;  // E of the lead-in
  } cases[] = {
      // Straight back (-x) runs into the post; back-right (the pass runs
      // +x, so right is -y) is clear.
      {"back blocked: back-right", TRACE_VF_KIND2, 0, true, true, {-L * h, -L * h, 0}},
      {"no context: straight back", TRACE_VF_KIND2, 0, false, true, {-L, 0, 0}},
      {"cut boundary counts as open", TRACE_VF_KIND1 | TRACE_VF_BREAK, 0, false, true, {-L, 0, 0}},
      {"wall boundary: none", TRACE_VF_KIND1, 0, false, false, {}},
      // Below the plate every link is blocked.
      {"all five blocked: none", TRACE_VF_KIND2, -2, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Region r(Rect(0, -10, 20, 10, c.boundaryFlags), {},
             {Path({{0, 0, c.startZ, 1}, {10, 0, c.startZ, 1}})});
    ASSERT_EQ(TahCutPatternLeadIns(c.context ? sc.context : nullptr, sc.positions, L, sc.polyline, r.node), ERR_OK);
    const std::vector<TraceListNode_t*> passes = r.Passes();
    ASSERT_EQ(passes.size(), c.wantLead ? 2u : 1u);
    if (!c.wantLead) continue;
    EXPECT_EQ(passes[0]->segmentCode, PATH_SEG_LEADIN);
    EXPECT_EQ(passes[1]->segmentCode, PATH_SEG_CUT);
    const std::vector<Vec3_t> lead = Points(passes[0]->trace);
    ASSERT_EQ(lead.size(), 2u);
    EXPECT_NEAR(lead[0].x, c.wantFrom.x, 1e-9);
    EXPECT_NEAR(lead[0].y, c.wantFrom.y, 1e-9);
    EXPECT_EQ(lead[0].z, c.startZ);
    EXPECT_EQ(lead[1].x, 0);
    EXPECT_EQ(lead[1].y, 0);
    // The chosen link is clear by the clearance test itself.
    if (c.context) {
      Array_t* pts = nullptr;
      ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 2, 2, &pts), ERR_OK);
      Vec3_t a = lead[1], b = lead[0];
      ASSERT_EQ(ArrayAdd(&a, pts), ERR_OK);
      ASSERT_EQ(ArrayAdd(&b, pts), ERR_OK);
      int32_t blocked = -1;
      ASSERT_EQ(PathOutputLinkBlocked(1, pts, sc.context, sc.positions, &blocked), ERR_OK);
      EXPECT_EQ(blocked, 0);
      ArrayFree(pts);
    }
  }
}

TEST(TahCutPatternLeadIns, ContinuingPassesAndIslands) {
  // Three passes: the first starts inside (no lead-in), the second
  // continues it from the open boundary point (none), the third starts on
  // the open island's boundary (a lead-in right before it), the fourth on a
  // walled island (none).
  Region r(Rect(0, -10, 20, 10, TRACE_VF_KIND2),
           {Rect(12, -2, 16, 2, TRACE_VF_KIND2, true), Rect(4, 5, 8, 8, TRACE_VF_KIND1, true)},
           {Path({{5, 0, 0, 1}, {0, 0, 0, 1}}), Path({{0, 0, 0, 1}, {0, -5, 0, 1}}),
            Path({{12, 0, 0, 1}, {10, 0, 0, 1}}), Path({{6, 5, 0, 1}, {6, 3, 0, 1}})});
  ASSERT_EQ(BsListCount(r.node->children), 2);
  Array_t* polyline = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(Vec3_t), 4, 4, &polyline), ERR_OK);
  ASSERT_EQ(TahCutPatternLeadIns(nullptr, nullptr, 1.5, polyline, r.node), ERR_OK);
  const std::vector<TraceListNode_t*> passes = r.Passes();
  ASSERT_EQ(passes.size(), 5u);
  const int32_t codes[] = {PATH_SEG_CUT, PATH_SEG_CUT, PATH_SEG_LEADIN, PATH_SEG_CUT, PATH_SEG_CUT};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(passes[i]->segmentCode, codes[i]) << i;
  // The lead-in comes straight back along the third pass (which runs -x).
  const std::vector<Vec3_t> lead = Points(passes[2]->trace);
  EXPECT_NEAR(lead[0].x, 13.5, 1e-12);
  EXPECT_EQ(lead[1].x, 12);
  EXPECT_EQ(TahCutPatternLeadIns(nullptr, nullptr, 1.5, nullptr, r.node), ERR_BAD_ARG);
  EXPECT_EQ(TahCutPatternLeadIns(nullptr, nullptr, 1.5, polyline, nullptr), ERR_OK);
  ArrayFree(polyline);
}

TEST(TahCutPatternExtendOpenStarts, StartsOnOpenCrossingsMoveBack) {
  Scene sc;
  const struct {
    const char* what;
    int32_t firstFlags;
    double x0;  // the pass from (x0, 0) towards +x
    bool context;
    double wantX;
  } cases[] = {
      {"open start, clear", kTahOpenStartFlags, 0, true, -2},
      {"open start, no context", kTahOpenStartFlags, 0, false, -2},
      {"open start behind the post: stays", kTahOpenStartFlags, -3, true, -3},
      {"other flags: stays", kTahOpenStartFlags | TRACE_VF_KIND1, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Region r(Rect(-20, -10, 20, 10, TRACE_VF_KIND2), {}, {Path({{c.x0, 0, 0, c.firstFlags}, {c.x0 + 10, 0, 0, 1}})});
    ASSERT_EQ(TahCutPatternExtendOpenStarts(c.context ? sc.context : nullptr, sc.positions, 2, r.node), ERR_OK);
    const std::vector<Vec3_t> p = Points(r.Passes()[0]->trace);
    EXPECT_NEAR(p[0].x, c.wantX, 1e-12);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, c.x0 + 10);
  }
}

}  // namespace
