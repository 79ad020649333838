// The MachineWorks back end's set-ups, rebuilds, tool changes, moves and
// clash check, judged against the engine driven directly: the same poses cut
// through the kernel calls by the test remove the same volume, and the
// settings, sessions and CL marks the set-ups and moves leave are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mw_back_end_fixture.h"
#include "tests/support/tool_fixtures.h"
#include "tools/TTool.h"
#include "tools/Tool.h"

namespace {

using mwback::BackEndTest;
using mwback::ExpectBoxNear;
using mwback::SolidBox;
using mwback::SolidVolume;

struct MovesStockDeleter {
  void operator()(Stock_t* s) const { StockFree(&s); }
};
using MovesStockPtr = std::unique_ptr<Stock_t, MovesStockDeleter>;

struct MovesToolDeleter {
  void operator()(Tool_t* t) const { ToolFree(&t); }
};
using MovesToolPtr = std::unique_ptr<Tool_t, MovesToolDeleter>;

MovesStockPtr BoxStock(const Box_t& box) {
  const Vec3_t margins{0, 0, 0};
  Stock_t* raw = nullptr;
  EXPECT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  return MovesStockPtr(raw);
}

// A mill of the kind and diameter in a wrapper, with a holder when its sizes
// are given.
MovesToolPtr Mill(int32_t kind, double diameter, double holderDiameter = 0, double holderLength = 0) {
  MillSize size;
  size.kind = kind;
  size.diameter = diameter;
  size.corner = kind == TOOL_BALL ? diameter / 2 : 0;
  MTool_t* m = nullptr;
  EXPECT_EQ(CreateMill(size, &m), ERR_OK);
  Tool_t* t = nullptr;
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_MILL, m, holderDiameter, holderLength, &t), ERR_OK);
  return MovesToolPtr(t);
}

Mat3_t Identity() { return Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

// The frame turned about its Z row by degrees (X and Y rows spun).
Mat3_t Spun(double degrees) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  return Mat3_t{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

// A frame whose Z row is the unit axis.
Mat3_t AlongAxis(const Vec3_t& z) {
  const Vec3_t helper = std::fabs(z.x) < 0.9 ? Vec3_t{1, 0, 0} : Vec3_t{0, 1, 0};
  Vec3_t y{z.y * helper.z - z.z * helper.y, z.z * helper.x - z.x * helper.z, z.x * helper.y - z.y * helper.x};
  const double ly = std::sqrt(y.x * y.x + y.y * y.y + y.z * y.z);
  y = Vec3_t{y.x / ly, y.y / ly, y.z / ly};
  const Vec3_t x{y.y * z.z - y.z * z.y, y.z * z.x - y.x * z.z, y.x * z.y - y.y * z.x};
  return Mat3_t{{x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z}};
}

struct Pose {
  Vec3_t point;
  Mat3_t frame;
};

class MwMovesTest : public BackEndTest {
 protected:
  void SetUp() override {
    BackEndTest::SetUp();
    ASSERT_EQ(ClsCreate(&doc), ERR_OK);
    doc->axes = Identity();
    const Vec3_t p{0, 0, 0};
    ASSERT_EQ(ClsAddGoto(&p, nullptr, doc), ERR_OK);
    record = ClsPrev(doc->records);
    ASSERT_EQ(RingCreate(static_cast<int>(sizeof(Mop_t*)), &operations), ERR_OK);
    Mop_t* raw = &op;
    ASSERT_EQ(RingAdd(operations, &raw), ERR_OK);
    op.type = 1;  // a milling code
  }
  void TearDown() override {
    if (cs != nullptr) SimStockZmapFree(&cs->zmap);
    BackEndTest::TearDown();
    RingDestroy(&operations);
    ClsDestroy(&doc);
  }

  // A session record without back-end state, as CutSimCreate hands it to a
  // set-up.
  void NewSession(int32_t axisMode) {
    cs = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
    ASSERT_NE(cs, nullptr);
    cs->frame.axes = Identity();
    cs->kind = CUTSIM_MACHINEWORKS;
    cs->axisMode = axisMode;
  }

  // A state over a box solid of the box in a session for the axis mode (a
  // grid of 1 mm cells for mode 0, a coarse exact session otherwise), the
  // way the set-ups leave it but without their dummy tool: the moves' tests
  // stay small.
  void BoxState(int32_t axisMode, const Box_t& box) {
    ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
    const double longer = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
    ASSERT_EQ(mwback::SetInt(MW_SET_GRID_CELLS, static_cast<int32_t>(longer)), 0);
    Open(axisMode == 0 ? MW_SESSION_GRID : MW_SESSION_EXACT);
    cs->axisMode = cs->builtAxisMode = axisMode;
    boxStock = BoxStock(box);
    ASSERT_EQ(SimBoxStockSolid(nullptr, boxStock.get(), state), ERR_OK);
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    ASSERT_NE(state->stockSessionPrim, nullptr);
  }

  ErrorKind MillSetup(Stock_t* stock, int32_t quality, double resolution, Geom_t* part = nullptr) {
    const ErrorKind rc = SimMillSetup(nullptr, 1, 1, quality, resolution, 0.05, part, stock, cs);
    state = cs->mwState;
    return rc;
  }

  // The motion state over the operation of the tool, at the pose.
  SimMotion_t* Motion(Tool_t* tool, const Pose& at) {
    op.tool = tool;
    motion = SimMotion_t{};
    motion.operations = operations;
    motion.node = RingFirstNode(operations);
    motion.session = cs;
    motion.document = doc;
    motion.record = record;
    motion.moveKind = SIM_MOVE_NORMAL;
    motion.previousPoint = motion.currentPoint = at.point;
    motion.previousFrame = motion.currentFrame = at.frame;
    return &motion;
  }

  // The tool change at the first pose, then a move to each next one.
  void Run(Tool_t* tool, const std::vector<Pose>& poses, int32_t quality = 5, double tolerance = 0.01) {
    SimMotion_t* m = Motion(tool, poses[0]);
    ASSERT_EQ(SimMillToolChange(quality, tolerance, m), ERR_OK);
    for (size_t k = 1; k < poses.size(); ++k) {
      m->previousPoint = m->currentPoint;
      m->previousFrame = m->currentFrame;
      m->currentPoint = poses[k].point;
      m->currentFrame = poses[k].frame;
      ASSERT_EQ(SimCutMove(m), ERR_OK) << "move " << k;
    }
  }

  Mop_t op{};
  MovesStockPtr boxStock;
  Ring_t* operations = nullptr;
  ClsDocument_t* doc = nullptr;
  CLSToolOp_t* record = nullptr;
  SimMotion_t motion{};
};

int32_t SessionType(const MwState_t* s) {
  int32_t type = 0;
  return LiSessionGetType(s->session, &type) == 0 ? type : -1;
}

int32_t PrimsInSession(const MwState_t* s) {
  const MwPrimRefList_t refs = LiSessionGetPrims(s->session);
  int32_t count = -1;
  if (refs != nullptr) {
    MwPrimitiveReferenceCount(refs, &count);
    MwPrimitiveReferenceDestroy(refs);
  }
  return count;
}

int32_t GlobalInt(int32_t id) {
  MwValue_t v;
  return MwControlGet(id, &v) == 0 ? v.i : -1;
}

// The poses cut by the engine directly: a copy of the stock in a session of
// the type, the same kind of tool (ball of the radius, 50 long) placed at
// the first pose, then each move along the pose's axis (grid sessions:
// vertical). The removed volume.
double DirectRemoved(MwPrimitive_t stockCopy, int32_t type, double radius, const std::vector<Pose>& poses,
                     bool fiveAxis) {
  const MwSession_t session = LiSessionCreate(type);
  const MwSessionPrim_t stock = LiSessionAddPrim(session, stockCopy);
  const MwPrimitive_t toolPrim = LiPrimitiveCreateBallEndTool(50, radius);
  const MwSessionPrim_t tool = LiSessionAddPrim(session, toolPrim);
  EXPECT_NE(tool, nullptr);
  const double before = SolidVolume(stock);
  const Vec3_t& p0 = poses[0].point;
  const double at[3] = {p0.x, p0.y, p0.z};
  if (type == MW_SESSION_GRID) {
    EXPECT_FALSE(MwFailed(LiRvToolSelect(tool, 1)));
    EXPECT_FALSE(MwFailed(LiRvToolSetPosition(tool, at)));
  } else {
    const double axis[3] = {poses[0].frame.m[6], poses[0].frame.m[7], poses[0].frame.m[8]};
    EXPECT_FALSE(MwFailed(LiViToolSelect(tool, 1)));
    EXPECT_FALSE(MwFailed(LiViToolSetPosition(tool, at)));
    EXPECT_FALSE(MwFailed(LiViToolSetAxis(tool, axis)));
  }
  for (size_t k = 1; k < poses.size(); ++k) {
    const double to[3] = {poses[k].point.x, poses[k].point.y, poses[k].point.z};
    const double axis[3] = {poses[k].frame.m[6], poses[k].frame.m[7], poses[k].frame.m[8]};
    int32_t rc = 0;
    if (type == MW_SESSION_GRID) {
      rc = LiRvToolDoLinearCut(tool, to);
    } else if (fiveAxis) {
      rc = LiViToolDo5AxisLinearCut(tool, to, axis);
    } else {
      rc = LiViToolDoLinearCut(tool, to);
    }
    EXPECT_FALSE(MwFailed(rc)) << "move " << k;
  }
  const double removed = before - SolidVolume(stock);
  LiSessionDestroy(session);
  MwPrimitiveDestroy(toolPrim);
  MwPrimitiveDestroy(stockCopy);
  return removed;
}

// ---- Set-ups ------------------------------------------------------------------------

TEST_F(MwMovesTest, MillSetupBuildsTheSessionTheAxisModeAsks) {
  struct Case {
    const char* name;
    int32_t axisMode;
    bool offset;
    int32_t quality;
    int32_t type;      // the session type built
    int32_t setting;   // id read back, or 0
    int32_t expected;  // its value
  };
  const Case cases[] = {
      {"3-axis box: cells of the box at the resolution", 0, false, 5, MW_SESSION_GRID, MW_SET_GRID_CELLS, 200},
      {"5-axis box at quality 1", 2, false, 1, MW_SESSION_EXACT, MW_SET_QUALITY, 10},
      {"4-axis offset stock: grid, then exact", 1, true, 5, MW_SESSION_EXACT, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The kernel's quality is process-wide: the offset stock's exact session
    // voxelises at what was set last, kept coarse here.
    ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
    NewSession(c.axisMode);
    MovesStockPtr stock;
    meshtest::GeomPtr part;
    if (c.offset) {
      part = meshtest::GeomOf(meshtest::BuiltBox({0, 0, 0}, {20, 10, 6}));
      const double offset = 2;
      Stock_t* raw = nullptr;
      ASSERT_EQ(StockCreate(1, kStockTypeOffset, &part->box, nullptr, &offset, nullptr, nullptr, nullptr, u"Offset",
                            &raw),
                ERR_OK);
      stock.reset(raw);
    } else {
      // The exact case voxelises at the set-up's own quality (500 cells along
      // the longer side): a thin bar keeps that cheap.
      stock = c.axisMode == 0 ? BoxStock(Box_t{{0, 0, 0}, {100, 50, 1}}) : BoxStock(Box_t{{0, 0, 0}, {10, 0.12, 0.12}});
    }
    ASSERT_EQ(MillSetup(stock.get(), c.quality, c.offset ? 1.0 : 0.5, part.get()), ERR_OK);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(SessionType(state), c.type);
    EXPECT_EQ(cs->builtAxisMode, c.axisMode);
    if (c.setting != 0) {
      EXPECT_EQ(GlobalInt(c.setting), c.expected);
    }
    // The Z-map of an offset stock stays with the session; no other does.
    EXPECT_EQ(cs->zmap != nullptr, c.offset);
    // The dummy tool is current and kept by the tool list's one entry.
    ASSERT_NE(cs->toolEntries, nullptr);
    EXPECT_EQ(RingCount(cs->toolEntries), 1);
    EXPECT_NE(state->toolSessionPrim, nullptr);
    EXPECT_GT(SolidVolume(state->stockSessionPrim), 0);
    if (c.offset) {
      // Switched to exact: the holder waits for the next tool change.
      EXPECT_EQ(state->holderSessionPrim, nullptr);
      const Box_t box = SolidBox(state->stockSessionPrim);
      EXPECT_NEAR(box.max[2], 8, 0.6);
    } else {
      EXPECT_NE(state->holderSessionPrim, nullptr);
      EXPECT_EQ(PrimsInSession(state), 3);
    }
    SimStockZmapFree(&cs->zmap);
    FreeAll();
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_PRIMITIVE), 0);
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_SESSION), 0);
  }
}

TEST_F(MwMovesTest, SetUpsRefuseWhatTheyCannotBuildAndLeaveNothing) {
  NewSession(0);
  EXPECT_EQ(SimMillSetup(nullptr, 1, 1, 5, 0.5, 0.05, nullptr, nullptr, cs), ERR_EMPTY);
  EXPECT_EQ(SimLatheSetup(nullptr, 1, 1, 5, 0.5, nullptr, nullptr, cs), ERR_EMPTY);
  MovesStockPtr stock = BoxStock(Box_t{{0, 0, 0}, {10, 10, 10}});
  EXPECT_EQ(SimMillSetup(nullptr, 1, 1, 5, 0.5, 0.05, nullptr, stock.get(), nullptr), ERR_EMPTY);
  // A lathe set-up of a 3-axis session.
  EXPECT_EQ(SimLatheSetup(nullptr, 1, 1, 5, 0.5, nullptr, stock.get(), cs), ERR_SIM_KERNEL);
  EXPECT_EQ(cs->mwState, nullptr);
  EXPECT_EQ(cs->toolEntries, nullptr);
  // A resolution that is no size.
  EXPECT_EQ(SimMillSetup(nullptr, 1, 1, 5, 0.0, 0.05, nullptr, stock.get(), cs), ERR_BAD_ARG);
  EXPECT_EQ(SimMillSetup(nullptr, 1, 1, 5, NAN, 0.05, nullptr, stock.get(), cs), ERR_BAD_ARG);
  EXPECT_EQ(cs->mwState, nullptr);
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
  // A second set-up of a session that holds a state.
  ASSERT_EQ(MillSetup(stock.get(), 5, 0.5), ERR_OK);
  EXPECT_EQ(SimMillSetup(nullptr, 1, 1, 5, 0.5, 0.05, nullptr, stock.get(), cs), ERR_BAD_ARG);
  EXPECT_EQ(cs->mwState, state);
  EXPECT_EQ(SimResetSession(1, nullptr), ERR_EMPTY);
  EXPECT_EQ(SimSwitchToExactSession(nullptr, 0.05), ERR_EMPTY);
}

TEST_F(MwMovesTest, LatheSetupBuildsAnExactSessionWithALatheAndTheDummyInsert) {
  NewSession(2);
  MovesStockPtr stock = BoxStock(Box_t{{0, 0, 0}, {10, 0.12, 0.12}});
  ASSERT_EQ(SimLatheSetup(nullptr, 1, 1, 1, 0.5, nullptr, stock.get(), cs), ERR_OK);
  state = cs->mwState;
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(SessionType(state), MW_SESSION_EXACT);
  EXPECT_EQ(cs->builtAxisMode, 2);
  EXPECT_EQ(GlobalInt(MW_SET_QUALITY), 10);
  EXPECT_EQ(GlobalInt(kSimSetLatheA), 36);
  MwValue_t v;
  ASSERT_EQ(MwControlGet(kSimSetLatheB, &v), 0);
  EXPECT_EQ(v.r, DBL_MAX);
  ASSERT_EQ(MwControlGet(MW_SET_DISPLAY_MODE, &v), 0);
  EXPECT_EQ(v.i, 0);
  // The lathe holds the stock; the session's lathe material is red.
  ASSERT_NE(state->lathe, nullptr);
  ASSERT_EQ(LiSessionGetProperty(state->session, kSimPropLatheMaterial, &v), 0);
  ASSERT_EQ(v.handle, state->latheMaterial);
  float rgb[3] = {0, 0, 0};
  ASSERT_EQ(MwMaterialGetColour(state->latheMaterial, rgb), 0);
  EXPECT_EQ(rgb[0], 1.0f);
  EXPECT_EQ(rgb[1], 0.0f);
  EXPECT_EQ(rgb[2], 0.0f);
  // The dummy insert and its holder are placed and kept by the one entry.
  ASSERT_NE(cs->toolEntries, nullptr);
  EXPECT_EQ(RingCount(cs->toolEntries), 1);
  EXPECT_NE(state->toolSessionPrim, nullptr);
  EXPECT_NE(state->holderSessionPrim, nullptr);
  EXPECT_EQ(PrimsInSession(state), 3);
  EXPECT_GT(SolidVolume(state->stockSessionPrim), 0);
  EXPECT_EQ(cs->zmap, nullptr);
  FreeAll();
  EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
}

TEST_F(MwMovesTest, QualitySettingFollowsTheQuality) {
  const int32_t expected[11] = {0, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15};
  for (int32_t q = 1; q <= 10; ++q) EXPECT_EQ(SimQualitySetting(q), expected[q]) << q;
}

// ---- Rebuilds -------------------------------------------------------------------------

TEST_F(MwMovesTest, ThreeAxisSessionMeetingAFourAxisOperationKeepsTheCutStock) {
  BoxState(0, Box_t{{0, 0, 0}, {40, 30, 10}});
  const double uncut = SolidVolume(state->stockSessionPrim);
  MovesToolPtr ball = Mill(TOOL_BALL, 6);
  Run(ball.get(), {{{5, 15, 8}, Identity()}, {{35, 15, 8}, Identity()}, {{35, 25, 6}, Identity()}});
  const double cut = SolidVolume(state->stockSessionPrim);
  const Box_t box = SolidBox(state->stockSessionPrim);
  ASSERT_LT(cut, uncut - 50);
  // The next operation is a 4-axis one.
  cs->axisMode = 1;
  SimMotion_t* m = Motion(ball.get(), Pose{{5, 5, 8}, Identity()});
  ASSERT_EQ(SimMillToolChange(5, 0.05, m), ERR_OK);
  EXPECT_EQ(SessionType(state), MW_SESSION_EXACT);
  EXPECT_EQ(cs->builtAxisMode, 1);
  const double voxel = 1;
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), cut, 40 * 30 * 2 * voxel * 0.25);
  ExpectBoxNear(SolidBox(state->stockSessionPrim), box, voxel);
  // The rebuilt session cuts.
  m->currentPoint = Vec3_t{35, 5, 8};
  ASSERT_EQ(SimCutMove(m), ERR_OK);
  EXPECT_LT(SolidVolume(state->stockSessionPrim), cut - 50);
}

TEST_F(MwMovesTest, RebuiltSessionHoldsNoHolderUntilTheNextToolChange) {
  for (int32_t exact : {0, 1}) {
    SCOPED_TRACE(exact);
    BoxState(exact != 0 ? 1 : 0, Box_t{{0, 0, 0}, {30, 30, 10}});
    MovesToolPtr tool = Mill(TOOL_FLAT, 8, 20, 10);
    Run(tool.get(), {{{0, 15, 9}, Identity()}, {{30, 15, 9}, Identity()}});
    ASSERT_NE(state->holderSessionPrim, nullptr);
    const double cut = SolidVolume(state->stockSessionPrim);
    ASSERT_EQ(SimResetSession(exact, cs), ERR_OK);
    EXPECT_EQ(SessionType(state), exact != 0 ? MW_SESSION_EXACT : MW_SESSION_GRID);
    EXPECT_EQ(PrimsInSession(state), 2);  // stock and tool
    EXPECT_EQ(state->holderSessionPrim, nullptr);
    EXPECT_NE(state->toolSessionPrim, nullptr);
    EXPECT_NEAR(SolidVolume(state->stockSessionPrim), cut, 30 * 30 * 0.5 * 0.25);
    SimMotion_t* m = Motion(tool.get(), Pose{{0, 5, 9}, Identity()});
    ASSERT_EQ(SimMillToolChange(5, 0.05, m), ERR_OK);
    EXPECT_NE(state->holderSessionPrim, nullptr);
    EXPECT_EQ(PrimsInSession(state), 3);
    FreeAll();
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_PRIMITIVE), 0);
  }
}

// ---- Moves against the engine ------------------------------------------------------------

TEST_F(MwMovesTest, MovesRemoveWhatTheEngineRemovesForTheSamePoses) {
  struct Case {
    const char* name;
    int32_t axisMode;
    double radius;
    std::vector<Pose> poses;
  };
  // 3-axis: a ball raster of three rows joined by steps.
  std::vector<Pose> raster;
  for (int32_t row = 0; row < 3; ++row) {
    const double y = 8 + row * 7, x0 = row % 2 == 0 ? 2 : 38, x1 = row % 2 == 0 ? 38 : 2;
    raster.push_back({{x0, y, 7}, Identity()});
    raster.push_back({{x1, y, 7}, Identity()});
  }
  // 4-axis: the tool's spin changes from move to move; its axis stays.
  std::vector<Pose> spins;
  for (int32_t k = 0; k < 6; ++k) spins.push_back({{2.0 + 7 * k, 12.0 + (k % 2) * 5, 8}, Spun(40.0 * k)});
  // 5-axis: a straight pass along X with the axis tilting about Y.
  std::vector<Pose> tilting;
  for (int32_t k = 0; k <= 6; ++k) {
    const double a = (-30 + 10 * k) * kPi / 180;
    tilting.push_back({{4.0 + 5.5 * k, 15, 8}, AlongAxis(Vec3_t{std::sin(a), 0, std::cos(a)})});
  }
  const Case cases[] = {
      {"3-axis ball raster", 0, 3, raster},
      {"4-axis with spins", 1, 3, spins},
      {"5-axis tilting pass", 2, 3, tilting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxState(c.axisMode, Box_t{{0, 0, 0}, {40, 30, 10}});
    const MwPrimitive_t copy = LiPrimitiveSolidExtract(state->stockSessionPrim);
    ASSERT_NE(copy, nullptr);
    const double before = SolidVolume(state->stockSessionPrim);
    MovesToolPtr ball = Mill(TOOL_BALL, 2 * c.radius);
    Run(ball.get(), c.poses);
    const double removed = before - SolidVolume(state->stockSessionPrim);
    const double direct = DirectRemoved(copy, SessionType(state), c.radius, c.poses, c.axisMode == 2);
    EXPECT_GT(direct, 100);
    EXPECT_NEAR(removed, direct, 0.01 * direct);
    if (c.axisMode == 1) {
      // The tool solid carries the last pose's spin.
      double u[3], w[3];
      ASSERT_EQ(LiViSolidGetAxes(state->toolSessionPrim, u, w), 0);
      const Mat3_t& last = c.poses.back().frame;
      EXPECT_NEAR(u[0], last.m[0], 1e-6);
      EXPECT_NEAR(u[1], last.m[1], 1e-6);
    }
    FreeAll();
  }
}

TEST_F(MwMovesTest, ToolChangePlacesTheToolAtThePreviousPoseInTheSessionFrame) {
  BoxState(1, Box_t{{0, 0, 0}, {30, 30, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 10);
  // Equal frames: the point as it is; a spin of 90 turns the tool's X to Y.
  SimMotion_t* m = Motion(tool.get(), Pose{{3, 4, 25}, Spun(90)});
  ASSERT_EQ(SimMillToolChange(1, 0.01, m), ERR_OK);
  double at[3], u[3], w[3];
  ASSERT_EQ(LiViToolGetPosition(state->toolSessionPrim, at), 0);
  EXPECT_NEAR(at[0], 3, 1e-9);
  EXPECT_NEAR(at[1], 4, 1e-9);
  EXPECT_NEAR(at[2], 25, 1e-9);
  ASSERT_EQ(LiViSolidGetAxes(state->toolSessionPrim, u, w), 0);
  EXPECT_NEAR(u[0], 0, 1e-9);
  EXPECT_NEAR(u[1], 1, 1e-9);
  EXPECT_NEAR(w[2], 1, 1e-9);
  // Quality 1 and tolerance 0.01: min(0.1, radius / 10) = 0.1.
  double facet = 0;
  ASSERT_EQ(LiViSolidGetFacetTolerance(state->toolSessionPrim, &facet), 0);
  EXPECT_NEAR(facet, 0.1, 1e-7);
  // A document frame moved by (10, 0, 0) and turned a quarter about Z: the
  // point comes into the session frame, and the tool axis with it.
  doc->origin = Vec3_t{10, 0, 0};
  doc->axes = Mat3_t{{0, 1, 0, -1, 0, 0, 0, 0, 1}};
  m = Motion(tool.get(), Pose{{3, 4, 25}, Identity()});
  ASSERT_EQ(SimMillToolChange(5, 0.01, m), ERR_OK);
  ASSERT_EQ(LiViToolGetPosition(state->toolSessionPrim, at), 0);
  EXPECT_NEAR(at[0], 10 - 4, 1e-9);
  EXPECT_NEAR(at[1], 3, 1e-9);
  EXPECT_NEAR(at[2], 25, 1e-9);
}

// ---- Transfers and clashes ---------------------------------------------------------------

TEST_F(MwMovesTest, HolderInTheStockMarksTheRecordAndAClearMoveMarksNothing) {
  BoxState(1, Box_t{{0, 0, 0}, {30, 30, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 6, 20, 10);  // 50 long: the holder from z + 50
  // Clear moves above the stock.
  Run(tool.get(), {{{5, 5, 30}, Identity()}, {{25, 5, 30}, Identity()}, {{25, 25, 20}, Identity()}});
  EXPECT_EQ(ClsRecordStatus(record) & CLS_STATUS_COLLISION, 0);
  const int32_t id = doc->id;
  // Plunged 45 deep: the holder's bottom is 5 into the stock.
  motion.previousPoint = motion.currentPoint;
  motion.currentPoint = Vec3_t{25, 25, -45};
  ASSERT_EQ(SimCutMove(&motion), ERR_OK);
  EXPECT_NE(ClsRecordStatus(record) & CLS_STATUS_COLLISION, 0);
  EXPECT_NE(doc->id, id);
}

TEST_F(MwMovesTest, TransferMovesCarryTheNonCuttingTypeAndCutNothing) {
  BoxState(1, Box_t{{0, 0, 0}, {30, 30, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 6);
  Run(tool.get(), {{{-10, 15, 5}, Identity()}});
  const double before = SolidVolume(state->stockSessionPrim);
  const int32_t id = doc->id;
  motion.moveKind = SIM_MOVE_TRANSFER;
  motion.currentPoint = Vec3_t{40, 15, 5};
  ASSERT_EQ(SimCutMove(&motion), ERR_OK);
  MwValue_t v;
  ASSERT_EQ(LiSessionPrimGetProperty(state->toolSessionPrim, MW_PROP_INTERACTION, &v), 0);
  EXPECT_EQ(v.i, kSimClashReportable);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), before, 1e-6 * before);
  // The tool through the stock on a transfer is a clash.
  EXPECT_NE(ClsRecordStatus(record) & CLS_STATUS_COLLISION, 0);
  EXPECT_NE(doc->id, id);
  // A normal move cuts again.
  motion.moveKind = SIM_MOVE_NORMAL;
  motion.previousPoint = motion.currentPoint;
  motion.currentPoint = Vec3_t{-10, 15, 5};
  ASSERT_EQ(SimCutMove(&motion), ERR_OK);
  ASSERT_EQ(LiSessionPrimGetProperty(state->toolSessionPrim, MW_PROP_INTERACTION, &v), 0);
  EXPECT_EQ(v.i, 0);
  EXPECT_LT(SolidVolume(state->stockSessionPrim), before - 100);
}

// ---- Bad input ---------------------------------------------------------------------------

TEST_F(MwMovesTest, MissingPartsOfTheMotionStateDoNothing) {
  BoxState(1, Box_t{{0, 0, 0}, {20, 20, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 6);
  const double before = SolidVolume(state->stockSessionPrim);
  for (int32_t missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(missing);
    SimMotion_t* m = Motion(tool.get(), Pose{{10, 10, 5}, Identity()});
    m->currentPoint = Vec3_t{10, 30, 5};
    MwState_t* keep = cs->mwState;
    if (missing == 0) m->node = nullptr;
    if (missing == 1) op.tool = nullptr;
    if (missing == 2) m->session = nullptr;
    if (missing == 3) m->document = nullptr;
    if (missing == 4) cs->mwState = nullptr;
    EXPECT_EQ(SimMillToolChange(5, 0.01, m), ERR_OK);
    EXPECT_EQ(SimLatheToolChange(nullptr, m), ERR_OK);
    EXPECT_EQ(SimCutMove(m), ERR_OK);
    EXPECT_EQ(SimLatheMove(m), ERR_OK);
    SimClashCheck(m, nullptr);
    cs->mwState = keep;
  }
  SimClashCheck(nullptr, state);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), before, 1e-9 * before);
  EXPECT_EQ(RingCount(state->toolColours), 0);
}

TEST_F(MwMovesTest, BadPosesToolsAndTolerancesGetCodesAndCutNothing) {
  BoxState(2, Box_t{{0, 0, 0}, {20, 20, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 6);
  const double before = SolidVolume(state->stockSessionPrim);
  // Qualities outside 1..10 are clamped; a zero tolerance is the kernel's floor.
  for (int32_t quality : {0, 50}) {
    SimMotion_t* m = Motion(tool.get(), Pose{{10, 10, 30}, Identity()});
    EXPECT_EQ(SimMillToolChange(quality, 0.01, m), ERR_OK) << quality;
  }
  SimMotion_t* m = Motion(tool.get(), Pose{{10, 10, 30}, Identity()});
  EXPECT_EQ(SimMillToolChange(5, 0.0, m), ERR_OK);
  EXPECT_EQ(SimMillToolChange(5, NAN, m), ERR_SIM_KERNEL);
  m->previousPoint = Vec3_t{NAN, 0, 0};
  EXPECT_EQ(SimMillToolChange(5, 0.01, m), ERR_BAD_ARG);
  m = Motion(tool.get(), Pose{{10, 10, 30}, Identity()});
  ASSERT_EQ(SimMillToolChange(5, 0.01, m), ERR_OK);
  m->currentPoint = Vec3_t{10, NAN, 5};
  EXPECT_EQ(SimCutMove(m), ERR_BAD_ARG);
  // A zero tool axis: the kernel refuses the cut, which is reported.
  m->currentPoint = Vec3_t{10, 30, 5};
  std::memset(&m->currentFrame, 0, sizeof m->currentFrame);
  EXPECT_EQ(SimCutMove(m), ERR_SIM_KERNEL);
  EXPECT_EQ(ClsRecordStatus(record) & CLS_STATUS_COLLISION, 0);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), before, 1e-9 * before);
}

// ---- Tool colours ------------------------------------------------------------------------

TEST_F(MwMovesTest, EachToolChangeAddsAColourOwnedByItsOperation) {
  BoxState(1, Box_t{{0, 0, 0}, {20, 20, 10}});
  MovesToolPtr tool = Mill(TOOL_FLAT, 6);
  for (int32_t k = 1; k <= 3; ++k) {
    SimMotion_t* m = Motion(tool.get(), Pose{{10, 10, 30}, Identity()});
    ASSERT_EQ(SimMillToolChange(5, 0.01, m), ERR_OK);
    ASSERT_EQ(RingCount(state->toolColours), k);
  }
  SimToolColour_t* c = nullptr;
  std::memcpy(&c, RingLastNode(state->toolColours)->payload, sizeof c);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(SimToolColourOwner(c), &op);
  EXPECT_EQ(SimToolColourPrim(c), state->toolSessionPrim);
  EXPECT_EQ(c->red, 0.5f);
  SimToolColourSetRgb(c, 0.1f, 0.2f, 0.3f);
  SimToolColourSetOwner(c, nullptr);
  SimToolColourSetPrim(c, nullptr);
  EXPECT_EQ(c->green, 0.2f);
  EXPECT_EQ(SimToolColourOwner(c), nullptr);
  EXPECT_EQ(SimToolColourPrim(c), nullptr);
  SimToolColour_t own{};
  ASSERT_EQ(SimToolColourInit(&own, 1, 0), ERR_OK);
  EXPECT_NE(own.material, nullptr);
  SimToolColourFree(&own);
  EXPECT_EQ(own.material, nullptr);
  EXPECT_EQ(SimToolColourInit(nullptr, 1, 0), ERR_EMPTY);
}

// ---- Turning ------------------------------------------------------------------------------

// A diamond insert (the lathe set-up's dummy values) in a tool wrapper.
MovesToolPtr Diamond() {
  TToolValues_t v{};
  v.name = u"Diamond";
  v.noseRadius = 0.4;
  v.inscribedDiameter = 12;
  v.thickness = 3;
  v.cuttingDepth = 6;
  v.insertWidth = 6;
  v.insertLength = 12;
  v.shankWidth = 12;
  v.pointDepth = 4;
  v.chamferAngle = 30;
  v.includedAngle = 55;
  v.orientationAngle = 20;
  v.holderAngle = 15;
  v.kind = TOOL_DIAMOND;
  TTool_t* t = nullptr;
  EXPECT_EQ(TToolCreate(&v, &t), ERR_OK);
  Tool_t* w = nullptr;
  EXPECT_EQ(ToolCreate(TOOL_FAMILY_TURN, t, 0, 0, &w), ERR_OK);
  return MovesToolPtr(w);
}

class MwTurningTest : public MwMovesTest {
 protected:
  // A lathe state over a bar of radius 3 along X from 0 to 6, as the lathe
  // set-up leaves it (coarse cells).
  void LatheState() {
    ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);
    Open(MW_SESSION_EXACT);
    cs->axisMode = cs->builtAxisMode = 2;
    const MwProfile_t outline = LiProfileCreate(0, 0);
    LiProfileAddLine(outline, 3, 0);
    LiProfileAddLine(outline, 3, 6);
    LiProfileAddLine(outline, 0, 6);
    const double origin[3] = {0, 0, 0}, xAxis[3] = {1, 0, 0};
    state->stockPrim = LiPrimitiveCreateRotatedSolid(outline, origin, xAxis, 0.01, SIM_SOLID_STOCK);
    LiProfileDestroy(outline);
    ASSERT_NE(state->stockPrim, nullptr);
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
    state->lathe = LiViLatheCreate(state->session);
    ASSERT_NE(state->lathe, nullptr);
    ASSERT_EQ(LiViLatheAddSolid(state->lathe, state->stockSessionPrim), 0);
    turn.side = 0;
    op.turnParams = &turn;
    op.turnOption = 1;  // positions are the nose centre's
    feeds.feedPerRevolution = 1;
    feeds.cutFeed = 2.5;  // four turns over a pass
    op.feeds = &feeds;
  }
  // A pass along the bar at the radius (nose centre), from beyond its end
  // to beyond its start.
  void Pass(Tool_t* tool, int32_t type, double radius) {
    op.type = type;
    SimMotion_t* m = Motion(tool, Pose{{8, 0, radius}, Identity()});
    ASSERT_EQ(SimLatheToolChange(nullptr, m), ERR_OK);
    m->currentPoint = Vec3_t{-2, 0, radius};
    ASSERT_EQ(SimLatheMove(m), ERR_OK);
  }
  MopTurnParams_t turn{};
  ToolFeedsSpeeds_t feeds{};
};

// The largest radius left: the box's reach from the axis in Y and Z.
double TurnedRadius(MwSessionPrim_t stock) {
  const Box_t b = SolidBox(stock);
  return std::max({b.max[1], -b.min[1], b.max[2], -b.min[2]});
}

TEST_F(MwTurningTest, TurnedRadiiEqualThePassRadii) {
  LatheState();
  MovesToolPtr insert = Diamond();
  const double nose = 0.4, voxel = 6.0 / 50;
  Pass(insert.get(), 404, 2.4);  // a turning pass, smooth
  EXPECT_NEAR(TurnedRadius(state->stockSessionPrim), 2.4 - nose, voxel);
  Pass(insert.get(), 405, 1.9);
  EXPECT_NEAR(TurnedRadius(state->stockSessionPrim), 1.9 - nose, voxel);
  // Each tool change made the turning entry current on the started lathe.
  int32_t started = 0;
  ASSERT_EQ(LiViLatheGetStarted(state->lathe, &started), 0);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(RingCount(state->toolColours), 2);
}

// Positions at the insert's tip reference (turnOption 0) are shifted to the
// nose centre: the pass leaves the bar at the pass radius itself.
TEST_F(MwTurningTest, TipReferencedPassTurnsToThePassRadius) {
  LatheState();
  MovesToolPtr insert = Diamond();
  op.turnOption = 0;
  Pass(insert.get(), 404, 2.4);
  EXPECT_NEAR(TurnedRadius(state->stockSessionPrim), 2.4, 6.0 / 50);
}

// A facing pass (side code 2) down the bar's end at x = 5 (nose centre):
// the end face is left at 5 less the nose radius.
TEST_F(MwTurningTest, FacingPassLeavesTheEndFaceAtThePass) {
  LatheState();
  MovesToolPtr insert = Diamond();
  turn.side = 2;
  op.type = 404;
  SimMotion_t* m = Motion(insert.get(), Pose{{5, 0, 4}, Identity()});
  ASSERT_EQ(SimLatheToolChange(nullptr, m), ERR_OK);
  m->currentPoint = Vec3_t{5, 0, -0.5};
  ASSERT_EQ(SimLatheMove(m), ERR_OK);
  EXPECT_NEAR(SolidBox(state->stockSessionPrim).max[0], 5 - 0.4, 6.0 / 50);
  EXPECT_NEAR(TurnedRadius(state->stockSessionPrim), 3, 6.0 / 50);
}

TEST_F(MwTurningTest, SpindlePassWithoutAnAdvancePerRevolutionIsRefused) {
  LatheState();
  MovesToolPtr insert = Diamond();
  op.type = kSimTurnSpindlePass;
  SimMotion_t* m = Motion(insert.get(), Pose{{8, 0, 2.4}, Identity()});
  ASSERT_EQ(SimLatheToolChange(nullptr, m), ERR_OK);
  const double before = SolidVolume(state->stockSessionPrim);
  m->currentPoint = Vec3_t{-2, 0, 2.4};
  struct Case {
    const char* name;
    int32_t perRevolution, surfaceSpeed;
    double feed, spindle;
  };
  const Case cases[] = {
      {"zero advance", 1, 0, 0, 1000},     {"NaN advance", 1, 0, NAN, 1000},
      {"infinite advance", 1, 0, INFINITY, 1000}, {"per minute over a stopped spindle", 0, 0, 100, 0},
      {"per minute at surface speed", 0, 1, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    feeds.feedPerRevolution = c.perRevolution;
    feeds.constantSurfaceSpeed = c.surfaceSpeed;
    feeds.cutFeed = c.feed;
    feeds.spindleSpeed = c.spindle;
    EXPECT_EQ(SimLatheMove(m), ERR_BAD_ARG);
  }
  op.feeds = nullptr;
  EXPECT_EQ(SimLatheMove(m), ERR_BAD_ARG);
  op.feeds = &feeds;
  op.turnParams = nullptr;
  EXPECT_EQ(SimLatheMove(m), ERR_BAD_ARG);
  EXPECT_EQ(SimLatheToolChange(nullptr, m), ERR_BAD_ARG);
  EXPECT_NEAR(SolidVolume(state->stockSessionPrim), before, 1e-9 * before);
}

TEST_F(MwTurningTest, LatheToolChangeOutsideALatheSessionDoesNothing) {
  LatheState();
  MovesToolPtr insert = Diamond();
  cs->builtAxisMode = 1;
  op.type = 404;
  SimMotion_t* m = Motion(insert.get(), Pose{{8, 0, 2.4}, Identity()});
  EXPECT_EQ(SimLatheToolChange(nullptr, m), ERR_OK);
  EXPECT_EQ(RingCount(state->toolColours), 0);
  // A turning tool without its insert outline.
  cs->builtAxisMode = 2;
  TTool_t* t = ToolTurnRecord(insert.get());
  Trace_t* outline = t->insertProfile;
  t->insertProfile = nullptr;
  EXPECT_EQ(SimLatheToolChange(nullptr, m), ERR_SIM_KERNEL);
  t->insertProfile = outline;
}

}  // namespace

