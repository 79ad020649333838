// The MachineWorks back end's moves beside the engine cutting the same poses
// through the kernel calls directly: a 3-axis ball raster in a grid session,
// a 4-axis raster whose tool spins from move to move and a 5-axis raster
// whose tool axis tilts, each in an exact session, over a 60 x 40 x 20
// block. Each job is cut in long rows (moves of 56 mm) and in short steps
// (moves of 2 mm along the same rows), so that the cost per call shows
// beside the cost per volume cut. The back end's moves carry the tool
// change's pose, the frame check and the clash check; the figure to read is
// the ratio of the two moves/s counters of one job. Tool changes through the
// back end with the tool cache hit close the file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/MWInterface.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

constexpr double kMvbRadius = 3;
const Box_t kMvbBlock{{0, 0, 0}, {60, 40, 20}};

struct MvbPose {
  Vec3_t point;
  Mat3_t frame;
};

Mat3_t MvbIdentity() { return Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

// The frame turned about its Z row by degrees.
Mat3_t MvbSpun(double degrees) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  return Mat3_t{{c, s, 0, -s, c, 0, 0, 0, 1}};
}

// A frame whose Z row leans from Z towards X by degrees.
Mat3_t MvbTilted(double degrees) {
  const double a = degrees * kPi / 180, c = std::cos(a), s = std::sin(a);
  return Mat3_t{{c, 0, -s, 0, 1, 0, s, 0, c}};
}

// Rows along X at depth 4 below the top, 4 mm apart; each row split into
// moves of the step length. Mode 1 spins the tool 15 degrees a move, mode 2
// tilts it between -20 and 20 degrees.
std::vector<MvbPose> MvbJob(int32_t mode, double step) {
  std::vector<MvbPose> poses;
  int32_t k = 0;
  auto frame = [&]() {
    ++k;
    if (mode == 1) return MvbSpun(15.0 * k);
    if (mode == 2) return MvbTilted(-20.0 + 40.0 * ((k % 9) / 8.0));
    return MvbIdentity();
  };
  for (int32_t row = 0; row < 8; ++row) {
    const double y = 5 + 4 * row;
    const double x0 = row % 2 == 0 ? 2 : 58, x1 = row % 2 == 0 ? 58 : 2;
    const int32_t n = static_cast<int32_t>(std::lround(std::fabs(x1 - x0) / step));
    for (int32_t i = 0; i <= n; ++i) poses.push_back({{x0 + (x1 - x0) * i / n, y, 16}, frame()});
  }
  return poses;
}

// A kernel and a state over a box solid of the block in the session the
// axis mode takes (grid cells of 0.5 mm; exact at quality 2), as a set-up
// leaves it without its dummy tool.
struct MvbSession {
  CutSim_t* cs = nullptr;
  MwState_t* state = nullptr;
  Stock_t* stock = nullptr;
  explicit MvbSession(int32_t mode) {
    SimKernelStart(0, 1);
    MwValue_t v = MwValueInt(2);
    MwControlSet(MW_SET_QUALITY, &v);
    v = MwValueInt(120);
    MwControlSet(MW_SET_GRID_CELLS, &v);
    cs = static_cast<CutSim_t*>(std::calloc(1, sizeof(CutSim_t)));
    cs->frame.axes = MvbIdentity();
    cs->kind = CUTSIM_MACHINEWORKS;
    cs->axisMode = cs->builtAxisMode = mode;
    state = static_cast<MwState_t*>(std::calloc(1, sizeof(MwState_t)));
    SimStateInit(state);
    SimCreateStyles(state);
    state->session = LiSessionCreate(mode == 0 ? MW_SESSION_GRID : MW_SESSION_EXACT);
    cs->mwState = state;
    const Vec3_t margins{0, 0, 0};
    StockCreate(1, kStockTypeBox, &kMvbBlock, &margins, nullptr, nullptr, nullptr, nullptr, u"bench", &stock);
    SimBoxStockSolid(nullptr, stock, state);
    state->stockSessionPrim = LiSessionAddPrim(state->session, state->stockPrim);
  }
  ~MvbSession() {
    SimStateFree(&state);
    SimToolListFree(&cs->toolEntries);
    SimToolListFree(&cs->spareToolEntries);
    std::free(cs);
    StockFree(&stock);
    SimKernelTerminate();
  }
  MvbSession(const MvbSession&) = delete;
  MvbSession& operator=(const MvbSession&) = delete;
};

// An operation over a one-record CL document cutting with a ball mill.
struct MvbOperation {
  Mop_t op{};
  Ring_t* ring = nullptr;
  ClsDocument_t* doc = nullptr;
  Tool_t* tool = nullptr;
  SimMotion_t motion{};
  MvbOperation(CutSim_t* cs, int32_t type) {
    ClsCreate(&doc);
    doc->axes = MvbIdentity();
    const Vec3_t p{0, 0, 0};
    ClsAddGoto(&p, nullptr, doc);
    RingCreate(static_cast<int>(sizeof(Mop_t*)), &ring);
    Mop_t* raw = &op;
    RingAdd(ring, &raw);
    MTool_t* m = nullptr;
    MToolCreate(u"ball", 1, 2 * kMvbRadius, kMvbRadius, 20, 50, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &m);
    ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &tool);
    op.type = type;
    op.tool = tool;
    motion.operations = ring;
    motion.node = RingFirstNode(ring);
    motion.session = cs;
    motion.document = doc;
    motion.record = ClsPrev(doc->records);
    motion.moveKind = SIM_MOVE_NORMAL;
  }
  ~MvbOperation() {
    ToolFree(&tool);
    RingDestroy(&ring);
    ClsDestroy(&doc);
  }
  MvbOperation(const MvbOperation&) = delete;
  MvbOperation& operator=(const MvbOperation&) = delete;
};

// A milling code of the axis mode.
int32_t MvbType(int32_t mode) { return mode == 0 ? 1 : (mode == 1 ? 101 : 102); }

void MvbCounters(benchmark::State& st, size_t moves) {
  st.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(st.iterations()) * static_cast<double>(moves), benchmark::Counter::kIsRate);
  st.counters["moves"] = static_cast<double>(moves);
}

// Through the back end: the tool change at the first pose (untimed), then
// SimCutMove for each next pose.
void BM_MwMovesBackEnd(benchmark::State& st) {
  const int32_t mode = static_cast<int32_t>(st.range(0));
  const std::vector<MvbPose> poses = MvbJob(mode, static_cast<double>(st.range(1)));
  for (auto _ : st) {
    st.PauseTiming();
    {
      MvbSession s(mode);
      MvbOperation o(s.cs, MvbType(mode));
      SimMotion_t* m = &o.motion;
      m->previousPoint = m->currentPoint = poses[0].point;
      m->previousFrame = m->currentFrame = poses[0].frame;
      SimMillToolChange(5, 0.01, m);
      st.ResumeTiming();
      for (size_t k = 1; k < poses.size(); ++k) {
        m->previousPoint = m->currentPoint;
        m->previousFrame = m->currentFrame;
        m->currentPoint = poses[k].point;
        m->currentFrame = poses[k].frame;
        benchmark::DoNotOptimize(SimCutMove(m));
      }
      st.PauseTiming();
    }
    st.ResumeTiming();
  }
  MvbCounters(st, poses.size() - 1);
}

// The engine: a ball tool of the same radius placed at the first pose
// (untimed), then each move cut through the kernel's cut calls.
void BM_MwMovesEngine(benchmark::State& st) {
  const int32_t mode = static_cast<int32_t>(st.range(0));
  const std::vector<MvbPose> poses = MvbJob(mode, static_cast<double>(st.range(1)));
  for (auto _ : st) {
    st.PauseTiming();
    {
      MvbSession s(mode);
      const MwPrimitive_t toolPrim = LiPrimitiveCreateBallEndTool(50, kMvbRadius);
      const MwSessionPrim_t tool = LiSessionAddPrim(s.state->session, toolPrim);
      const double at[3] = {poses[0].point.x, poses[0].point.y, poses[0].point.z};
      if (mode == 0) {
        LiRvToolSelect(tool, 1);
        LiRvToolSetPosition(tool, at);
      } else {
        const double axis[3] = {poses[0].frame.m[6], poses[0].frame.m[7], poses[0].frame.m[8]};
        LiViToolSelect(tool, 1);
        LiViToolSetPosition(tool, at);
        LiViToolSetAxis(tool, axis);
      }
      st.ResumeTiming();
      for (size_t k = 1; k < poses.size(); ++k) {
        const double to[3] = {poses[k].point.x, poses[k].point.y, poses[k].point.z};
        const double axis[3] = {poses[k].frame.m[6], poses[k].frame.m[7], poses[k].frame.m[8]};
        if (mode == 0) {
          benchmark::DoNotOptimize(LiRvToolDoLinearCut(tool, to));
        } else if (mode == 2) {
          benchmark::DoNotOptimize(LiViToolDo5AxisLinearCut(tool, to, axis));
        } else {
          benchmark::DoNotOptimize(LiViToolDoLinearCut(tool, to));
        }
      }
      st.PauseTiming();
      LiSessionRemovePrim(s.state->session, tool);
      MwPrimitiveDestroy(toolPrim);
    }
    st.ResumeTiming();
  }
  MvbCounters(st, poses.size() - 1);
}

// Job shapes: axis mode (0, 1, 2) by move length (56 mm rows, 2 mm steps).
void MvbArgs(benchmark::internal::Benchmark* b) {
  for (int64_t mode = 0; mode <= 2; ++mode) {
    b->Args({mode, 56});
    b->Args({mode, 2});
  }
}
BENCHMARK(BM_MwMovesBackEnd)->Apply(MvbArgs)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MwMovesEngine)->Apply(MvbArgs)->Iterations(3)->Unit(benchmark::kMillisecond);

// Milling tool changes through the back end with every tool met before at
// its stamp: the cache hands back the tool and holder built then.
void BM_MwMillToolChangeCached(benchmark::State& st) {
  const int32_t mode = static_cast<int32_t>(st.range(0));
  MvbSession s(mode);
  std::vector<Tool_t*> tools;
  for (int32_t k = 0; k < 10; ++k) {
    MTool_t* m = nullptr;
    Tool_t* t = nullptr;
    const double d = 2 + k;
    if (MToolCreate(u"bench", 1, d, k % 2 == 0 ? 0 : d / 2, 3 * d, 6 * d, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &m) ==
            ERR_OK &&
        ToolCreate(TOOL_FAMILY_MILL, m, 3 * d, 40, &t) == ERR_OK) {
      tools.push_back(t);
    } else {
      MToolFree(&m);
    }
  }
  MvbOperation o(s.cs, MvbType(mode));
  SimMotion_t* m = &o.motion;
  m->previousPoint = m->currentPoint = Vec3_t{30, 20, 40};
  m->previousFrame = m->currentFrame = MvbIdentity();
  for (Tool_t* t : tools) {
    o.op.tool = t;
    SimMillToolChange(5, 0.01, m);
  }
  for (auto _ : st) {
    for (Tool_t* t : tools) {
      o.op.tool = t;
      benchmark::DoNotOptimize(SimMillToolChange(5, 0.01, m));
    }
  }
  st.counters["changes/s"] = benchmark::Counter(static_cast<double>(st.iterations()) * static_cast<double>(tools.size()),
                                                benchmark::Counter::kIsRate);
  o.op.tool = nullptr;
  for (Tool_t*& t : tools) ToolFree(&t);
}
BENCHMARK(BM_MwMillToolChangeCached)->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
