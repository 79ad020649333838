// The MachineWorks back end's tool and holder primitives and its tool cache,
// judged by what they cut from a block in the engine beside the analytic
// volume or the engine's own tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/mopid.h"
#include "cls/MopRecord.h"
#include "cutsim/MwKernel.h"
#include "mesh/mesh.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "tests/support/mw_back_end_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tools/KnifeTool.h"
#include "tools/Tool.h"

namespace {

using mwback::BackEndTest;
using mwback::SolidVolume;

struct MwToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using MwToolPtr = std::unique_ptr<Tool_t, MwToolDeleter>;

struct MwToolsTraceDeleter {
  void operator()(Trace_t* t) const { RingDestroy(&t); }
};
using MwToolsTracePtr = std::unique_ptr<Trace_t, MwToolsTraceDeleter>;

MwToolPtr MillWithHolder(const MillSize& size, double holderDiameter, double holderLength) {
  MTool_t* m = nullptr;
  EXPECT_EQ(CreateMill(size, &m), ERR_OK);
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_MILL, m, holderDiameter, holderLength, &t), ERR_OK);
  return MwToolPtr(t);
}

// An outline (x <= 0, z) from the top on the axis down to the tip.
MwToolsTracePtr Outline(const std::vector<std::vector<double>>& rows) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const auto& r : rows) {
    TraceVertex_t v{};
    v.x = r[0];
    v.z = r[1];
    v.flags = r.size() > 2 ? static_cast<int32_t>(r[2]) : 0;
    EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
  }
  return MwToolsTracePtr(t);
}

int32_t Count(const Ring_t* ring) { return ring == nullptr ? 0 : RingCount(ring); }

// The volume a tool primitive removes from a fresh block in an exact
// session, moved from a to b.
double Removed(MwPrimitive_t tool, const Box_t& block, const Vec3_t& a, const Vec3_t& b) {
  const MwSession_t s = LiSessionCreate(MW_SESSION_EXACT);
  const double kb[6] = {block.min[0], block.max[0], block.min[1], block.max[1], block.min[2], block.max[2]};
  const MwPrimitive_t stock = LiPrimitiveCreateBoxSolid(kb, 1);
  const MwSessionPrim_t ssp = LiSessionAddPrim(s, stock), tsp = LiSessionAddPrim(s, tool);
  double removed = -1;
  if (ssp != nullptr && tsp != nullptr) {
    const double before = SolidVolume(ssp);
    const double p0[3] = {a.x, a.y, a.z}, p1[3] = {b.x, b.y, b.z};
    EXPECT_EQ(LiViToolSelect(tsp, 1), 0);
    EXPECT_EQ(LiViToolSetPosition(tsp, p0), 0);
    EXPECT_EQ(LiSessionPrimSetInteractType(tsp, 1, MW_INTERACT_CUT), 0);
    EXPECT_EQ(LiViToolDoLinearCut(tsp, p1), 0);
    removed = before - SolidVolume(ssp);
  }
  LiSessionDestroy(s);
  MwPrimitiveDestroy(stock);
  return removed;
}

// The cache: an unchanged tool reuses its primitives, tools that alternate
// are reused, a changed stamp retires the old entry and builds anew, and a
// tool without holder values keeps the holder before it.
TEST_F(BackEndTest, ToolCacheReusesUnchangedToolsAndRetiresChangedOnes) {
  Open(MW_SESSION_GRID);
  MillSize flat;
  flat.diameter = 6;
  flat.flute = 12;
  flat.total = 30;
  MillSize ball = flat;
  ball.corner = 3;
  MwToolPtr a = MillWithHolder(flat, 20, 15), b = MillWithHolder(ball, 16, 10), bare = MillWithHolder(flat, 0, 0);

  ASSERT_EQ(SimToolSolid(cs, a.get(), state), ERR_OK);
  const MwPrimitive_t toolA = state->toolPrim, holderA = state->holderPrim;
  ASSERT_NE(toolA, nullptr);
  ASSERT_NE(holderA, nullptr);
  EXPECT_EQ(LiPrimitiveGetSessionPrim(toolA, state->session), state->toolSessionPrim);
  EXPECT_EQ(Count(cs->toolEntries), 1);
  const int32_t prims = MwKernelLiveHandles(MW_KIND_PRIMITIVE);

  ASSERT_EQ(SimToolSolid(cs, a.get(), state), ERR_OK);
  EXPECT_EQ(state->toolPrim, toolA);
  EXPECT_EQ(state->holderPrim, holderA);
  EXPECT_EQ(Count(cs->toolEntries), 1);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_PRIMITIVE), prims);

  ASSERT_EQ(SimToolSolid(cs, b.get(), state), ERR_OK);
  const MwPrimitive_t toolB = state->toolPrim;
  EXPECT_NE(toolB, toolA);
  EXPECT_NE(state->holderPrim, holderA);
  ASSERT_EQ(SimToolSolid(cs, a.get(), state), ERR_OK);
  EXPECT_EQ(state->toolPrim, toolA);
  EXPECT_EQ(state->holderPrim, holderA);
  EXPECT_EQ(Count(cs->toolEntries), 2);

  // No holder values: the holder of the tool before stays attached.
  ASSERT_EQ(SimToolSolid(cs, bare.get(), state), ERR_OK);
  EXPECT_NE(state->toolPrim, toolA);
  EXPECT_EQ(state->holderPrim, holderA);
  EXPECT_EQ(Count(cs->toolEntries), 3);

  ToolMillRecord(a.get())->changeStamp = MopNextId();
  ASSERT_EQ(SimToolSolid(cs, a.get(), state), ERR_OK);
  EXPECT_NE(state->toolPrim, toolA);
  EXPECT_NE(state->holderPrim, holderA);
  EXPECT_EQ(Count(cs->spareToolEntries), 1);
  EXPECT_EQ(Count(cs->toolEntries), 3);
  ASSERT_EQ(SimToolSolid(cs, b.get(), state), ERR_OK);
  EXPECT_EQ(state->toolPrim, toolB);

  FreeAll();
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

// In a grid session the holder is never narrower than the shank: a holder
// of diameter 1 over a shank of 3 sweeps into an overhang that the holder
// as given would pass under.
TEST_F(BackEndTest, GridHolderIsNeverNarrowerThanTheShank) {
  Open(MW_SESSION_GRID);
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 80), 0);
  MillSize size;
  size.diameter = 2;
  size.flute = 5;
  size.total = 10;
  size.shankDiameter = 3;
  size.shoulderHeight = 6;
  MwToolPtr tool = MillWithHolder(size, 1, 5);
  // An overhang from z 12 up, beside the tool's axis at x = -1.2.
  const double kb[6] = {0, 10, 0, 10, 12, 20};
  state->stockPrim = LiPrimitiveCreateBoxSolid(kb, 1);
  state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
  for (int32_t given : {0, 1}) {
    SCOPED_TRACE(given);
    MwSessionPrim_t tsp = nullptr, hsp = nullptr;
    MwPrimitive_t direct = nullptr;
    if (given == 0) {
      ASSERT_EQ(SimToolSolid(cs, tool.get(), state), ERR_OK);
      tsp = state->toolSessionPrim;
      hsp = state->holderSessionPrim;
    } else {
      direct = SimShankHolderPrim(1, 10, 5, 3, 6);
      ASSERT_NE(direct, nullptr);
      tsp = state->toolSessionPrim;
      hsp = LiSessionAddPrim(state->session, direct);
    }
    ASSERT_EQ(LiRvToolSelect(tsp, 1), 0);
    ASSERT_EQ(LiRvToolAttachHolder(tsp, hsp, 0, 1), 0);
    const double p0[3] = {-1.2, -2, 0}, p1[3] = {-1.2, 12, 0};
    ASSERT_EQ(LiRvToolSetPosition(tsp, p0), 0);
    ASSERT_EQ(LiRvToolDoLinearCut(tsp, p1), 0);
    const MwClashList_t list = LiClashListGet(state->session);
    EXPECT_EQ(LiClashListGetFirstClash(list) != nullptr, given == 0);
    LiClashListDestroy(list, 1);
    if (direct != nullptr) {
      LiSessionRemovePrim(state->session, hsp);
      MwPrimitiveDestroy(direct);
    }
  }
}

// Flat, ball and bull-nose primitives and the outline tools of the same
// records remove the same volume in one cut within the flute length, to a
// voxel layer of the cut's surface.
TEST_F(BackEndTest, KernelToolsAndOutlineToolsCutAlike) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
  const Box_t block{{0, 0, 0}, {12, 12, 10}};
  const double cell = 12.0 / 50;
  struct Case {
    const char* name;
    double corner;
  };
  for (const Case& c : {Case{"flat", 0}, Case{"ball", 3}, Case{"bull", 1}}) {
    SCOPED_TRACE(c.name);
    MillSize size;
    size.diameter = 6;
    size.corner = c.corner;
    size.flute = 12;
    size.total = 30;
    MToolPtr m = MakeMill(size);
    ASSERT_NE(m, nullptr);
    MwPrimitive_t kernel = nullptr;
    if (c.corner == 0) kernel = LiPrimitiveCreateFlatEndTool(size.total, m->radius);
    if (c.corner == 3) kernel = LiPrimitiveCreateBallEndTool(size.total, m->radius);
    if (c.corner == 1) kernel = LiPrimitiveCreateBullNoseTool(size.total, m->radius, m->cornerRadius);
    const MwPrimitive_t outline = SimProfileToolPrim(MW_SESSION_EXACT, m->profile, size.total);
    ASSERT_NE(kernel, nullptr);
    ASSERT_NE(outline, nullptr);
    const Vec3_t a{-5, 6, 7}, b{17, 6, 7};
    const double byKernel = Removed(kernel, block, a, b), byOutline = Removed(outline, block, a, b);
    EXPECT_GT(byKernel, 12 * 4);
    const double surface = 12 * (6 + 2 * 3) + 2 * 6 * 3;
    EXPECT_NEAR(byOutline, byKernel, cell * surface);
    MwPrimitiveDestroy(kernel);
    MwPrimitiveDestroy(outline);
  }
}

// A drill's outline tool cuts its point cone: a plunge removes the cylinder
// and the cone, not a flat-bottomed hole.
TEST_F(BackEndTest, DrillOutlineCutsItsPointCone) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 2), 0);
  DrillSize size;
  size.diameter = 6;
  size.flute = 20;
  size.total = 40;
  DToolPtr d = MakeDrill(size);
  ASSERT_NE(d, nullptr);
  const MwPrimitive_t tool = SimProfileToolPrim(MW_SESSION_EXACT, d->profile, size.total);
  ASSERT_NE(tool, nullptr);
  const double r = 3, depth = 8, tip = r / std::tan(59 * M_PI / 180);
  const double cone = M_PI * r * r * (depth - tip) + M_PI * r * r * tip / 3;
  const double flat = M_PI * r * r * depth;
  const double removed = Removed(tool, Box_t{{0, 0, 0}, {10, 10, 10}}, {5, 5, 12}, {5, 5, 10 - depth});
  EXPECT_NEAR(removed, cone, (flat - cone) / 3);
  MwPrimitiveDestroy(tool);
}

// An outline tool in a grid session is as wide as its widest flagged vertex
// from that vertex up: a necked tool cutting past its neck takes the full
// width over the whole depth in a grid session and the neck in an exact one.
TEST_F(BackEndTest, GridOutlineToolIsWidenedAboveTheFluteTop) {
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 2), 0);
  MwToolsTracePtr neck = Outline({{0, 20}, {-1, 20}, {-1, 4}, {-2, 4, kSimOutlineWiden}, {-2, 0}, {0, 0}});
  const MwPrimitive_t exact = SimProfileToolPrim(MW_SESSION_EXACT, neck.get(), 20);
  const MwPrimitive_t grid = SimProfileToolPrim(MW_SESSION_GRID, neck.get(), 20);
  ASSERT_NE(exact, nullptr);
  ASSERT_NE(grid, nullptr);
  // A cut 8 deep across a block 20 long: 4 wide up to the neck, 2 wide above.
  const Box_t block{{0, 0, 0}, {20, 20, 10}};
  const Vec3_t a{-5, 10, 2}, b{25, 10, 2};
  const double cell = 20.0 / 100, surface = 20 * (4 + 2 * 8);
  EXPECT_NEAR(Removed(exact, block, a, b), 20 * (4 * 4 + 2 * 4), cell * surface);
  EXPECT_NEAR(Removed(grid, block, a, b), 20 * 4 * 8, cell * surface);
  MwPrimitiveDestroy(exact);
  MwPrimitiveDestroy(grid);
}

// The knife of bevel heights 0.5 and angles 30 degrees: bevel widths
// 0.288675 and a blade 2 x 0.0288675 thick, fourteen triangles from the tip,
// shifted by the offset; its polygon tool is made (the engine voxelises a
// polygon tool at 1/64 of its longest side, so the blade is kept short
// enough for its thickness to hold voxels).
TEST_F(BackEndTest, KnifeBladeHasItsBevelWidths) {
  ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, 32), 0);
  CKnifeTool knife;
  knife.SetBevelHeight1(0.5);
  knife.SetBevelHeight2(0.5);
  knife.SetBevelAngle1(30);
  knife.SetBevelAngle2(30);
  knife.SetBladeLength(1.5);
  knife.SetOffset(0.1);
  Mesh_t* mesh = nullptr;
  ASSERT_EQ(SimKnifeMesh(&knife, &mesh), ERR_OK);
  ASSERT_EQ(mesh->triangleCount, kSimKnifeTriangles);
  EXPECT_NEAR(mesh->box.min[0], -0.288675 - 0.1, 1e-6);
  EXPECT_NEAR(mesh->box.max[0], 0.288675 - 0.1, 1e-6);
  EXPECT_NEAR(mesh->box.max[1], 0.0288675, 1e-6);
  EXPECT_NEAR(mesh->box.min[1], -0.0288675, 1e-6);
  EXPECT_NEAR(mesh->box.max[2], 1.5, 1e-6);
  MeshVertex_t* first[3];
  ASSERT_EQ(MeshTriangleVertices(&mesh->triangles[0], first), ERR_OK);
  EXPECT_NEAR(first[0]->x, -0.1, 1e-6);  // the tip O
  EXPECT_NEAR(first[1]->z, 0.5, 1e-6);   // P1
  EXPECT_NEAR(first[2]->y, 0.0288675, 1e-6);  // M+
  MeshFree(&mesh);
  const MwPrimitive_t tool = SimKnifeToolPrim(&knife);
  EXPECT_NE(tool, nullptr);
  MwPrimitiveDestroy(tool);

  for (double angle : {90.0, std::nan("")}) {
    SCOPED_TRACE(angle);
    knife.SetBevelAngle1(angle);
    EXPECT_EQ(SimKnifeToolPrim(&knife), nullptr);
  }
  EXPECT_EQ(SimKnifeToolPrim(nullptr), nullptr);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

// Turning tools: the insert and its holder are made, the entry goes into an
// exact session only, and the tool cache refuses a turning tool.
TEST_F(BackEndTest, TurningToolEntryInAnExactSession) {
  TTool_t* raw = nullptr;
  ASSERT_EQ(CreateTurn(TurnSize{}, &raw), ERR_OK);
  Tool_t* wrapped = nullptr;
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_TURN, raw, 0, 0, &wrapped), ERR_OK);
  MwToolPtr tool(wrapped);
  MopTurnParams_t turn{};
  turn.side = 0;
  auto op = std::make_unique<Mop_t>();
  op->turnParams = &turn;
  for (int32_t type : {MW_SESSION_GRID, MW_SESSION_EXACT}) {
    SCOPED_TRACE(type);
    Open(type);
    EXPECT_EQ(SimToolSolid(cs, tool.get(), state), ERR_SIM_KERNEL);
    const ErrorKind rc = SimTurningToolEntry(cs, op.get(), tool.get(), state);
    if (type == MW_SESSION_GRID) {
      EXPECT_EQ(rc, ERR_SIM_KERNEL);
      EXPECT_EQ(Count(cs->toolEntries), 0);
    } else {
      ASSERT_EQ(rc, ERR_OK);
      ASSERT_EQ(Count(cs->toolEntries), 1);
      const auto* e = *static_cast<SimToolEntry_t* const*>(RingFirstNode(cs->toolEntries)->payload);
      EXPECT_EQ(e->owner, nullptr);
      EXPECT_EQ(e->toolPrim, state->toolPrim);
      EXPECT_EQ(e->holderPrim, state->holderPrim);
      EXPECT_NE(state->holderPrim, nullptr);
      EXPECT_EQ(LiPrimitiveGetSessionPrim(state->toolPrim, state->session), state->toolSessionPrim);
    }
    FreeAll();
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
  }
  EXPECT_EQ(SimTurningToolEntry(nullptr, op.get(), tool.get(), nullptr), ERR_EMPTY);
}

// Bad tool input builds nothing and leaves nothing behind.
TEST_F(BackEndTest, BadToolInputBuildsNothing) {
  const double nan = std::nan("");
  MwToolsTracePtr one = Outline({{-2, 0}});
  MwToolsTracePtr bad = Outline({{0, 10}, {-2, 10}, {-2, nan}, {0, 0}});
  MwToolsTracePtr short_ = Outline({{0, 5}, {-2, 5}, {-2, 0}, {0, 0}});
  EXPECT_EQ(SimProfileToolPrim(MW_SESSION_GRID, nullptr, 10), nullptr);
  EXPECT_EQ(SimProfileToolPrim(MW_SESSION_GRID, one.get(), 10), nullptr);
  EXPECT_EQ(SimProfileToolPrim(MW_SESSION_EXACT, bad.get(), 10), nullptr);
  const MwPrimitive_t whole = SimProfileToolPrim(MW_SESSION_EXACT, short_.get(), 10);  // no vertex at 10
  if (whole != nullptr) MwPrimitiveDestroy(whole);
  EXPECT_EQ(SimHolderPrim(0, 10, 5), nullptr);
  EXPECT_EQ(SimHolderPrim(4, 10, 1e-15), nullptr);
  EXPECT_EQ(SimShankHolderPrim(4, 10, 5, nan, 6), nullptr);
  EXPECT_EQ(SimShankHolderPrim(4, 10, 5, 3, 0), nullptr);
  EXPECT_EQ(SimTurningToolPrim(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(SimTurningHolderPrim(0, nullptr, nullptr), nullptr);

  // A turning insert whose arc is far below the chord tolerance.
  TTool_t* raw = nullptr;
  ASSERT_EQ(CreateTurn(TurnSize{}, &raw), ERR_OK);
  TToolPtr turn(raw);
  Trace_t* tiny = nullptr;
  ASSERT_EQ(TraceCreate(&tiny), ERR_OK);
  MwToolsTracePtr owned(tiny);
  for (const auto& p : std::vector<std::vector<double>>{{0, 0, 0}, {5, 0, 0}, {5 + 1e-7, 1e-7, 1}, {5, 2e-7, 0},
                                                        {0, 3, 0}, {0, 0, 0}}) {
    TraceVertex_t v{};
    v.x = p[0];
    v.y = p[1];
    v.flags = p[2] != 0 ? TRACE_VF_ARC : 0;
    ASSERT_EQ(TraceAddVertex(tiny, &v), ERR_OK);
  }
  const MwPrimitive_t insert = SimTurningToolPrim(nullptr, turn.get(), tiny);
  if (insert != nullptr) MwPrimitiveDestroy(insert);

  Open(MW_SESSION_GRID);
  EXPECT_EQ(SimToolSolid(cs, nullptr, state), ERR_EMPTY);
  EXPECT_EQ(SimToolSolid(nullptr, nullptr, nullptr), ERR_EMPTY);
  MillSize size;
  MwToolPtr broken = MillWithHolder(size, 10, 10);
  ToolMillRecord(broken.get())->kind = TOOL_USER_DEFINED;
  RingDestroy(&ToolMillRecord(broken.get())->profile);
  EXPECT_EQ(SimToolSolid(cs, broken.get(), state), ERR_SIM_KERNEL);
  EXPECT_EQ(state->toolPrim, nullptr);
  FreeAll();
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

}  // namespace
