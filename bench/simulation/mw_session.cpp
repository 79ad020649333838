// The cut-simulation session on the MachineWorks back end, each figure
// beside a peer timed in the same benchmark:
//  - the Z-map session's job of 100,000 moves (a ball raster over a wavy
//    surface, a flat-tool zigzag of diagonal passes) stepped by the motion
//    state and cut through a kind-1 session (a grid session of 750 cells
//    along x), beside the Z-map session over the same moves and grid
//    (x_zmap: the kernel session's time over the Z-map's);
//  - the export of the cut stock as STL at the two extraction tolerances the
//    session picks (0.06 and 0.01 mm), its time and size;
//  - a temp-file save and restore per operation through the session, beside
//    the kernel's own environment write and read of the same stock into a
//    file (x_engine; goal at most 1.2).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/UStr.h"
#include "base/ring.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/MWInterface.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

using MssClock = std::chrono::steady_clock;

constexpr double kMssTop = 50;
constexpr int kMssMoves = 100000;

double MssSeconds(MssClock::time_point since) { return std::chrono::duration<double>(MssClock::now() - since).count(); }

// A 200 x 150 x 50 block with a session of the kind over 750 cells along x.
Stock_t* MssStock(int32_t kind) {
  const Box_t box{{0, 0, 0}, {200, 150, kMssTop}};
  const Vec3_t none{0, 0, 0};
  Stock_t* stock = nullptr;
  StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &stock);
  CutSimCreate(nullptr, kind, 0, nullptr, true, 3, 200.0 / 749, 0.01, nullptr, nullptr, stock);
  return stock;
}

Tool_t* MssMill(int kind, double r) {
  MTool_t* m = nullptr;
  MToolCreate(u"mill", 1, 2 * r, kind == TOOL_BALL ? r : 0, 30, 90, 0, 0, 0, 0, kind, 0, 0, 0, 0, nullptr, &m);
  Tool_t* t = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t);
  return t;
}

// The Z-map session benchmark's shapes: 0 a ball raster along x, 0.5
// apart, points every 0.5 over a wavy surface; 1 diagonal zigzag passes 1
// apart with points every 0.7, descending 0.02 per pass.
std::vector<Vec3_t> MssPoints(int shape, size_t count) {
  std::vector<Vec3_t> pts;
  pts.reserve(count + 1);
  for (int pass = 0; pts.size() <= count; ++pass) {
    if (shape == 0) {
      const double y = 5 + 0.5 * (pass % 280);
      const double z = kMssTop - 2 - 0.01 * (pass / 280);
      for (int i = 0; i <= 380 && pts.size() <= count; ++i) {
        const double x = pass % 2 == 0 ? 5 + 0.5 * i : 195 - 0.5 * i;
        pts.push_back({x, y, z + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.04)});
      }
    } else {
      const double z = kMssTop - 1 - 0.02 * pass;
      const double off = (pass % 130) * 1.0;
      for (int i = 0; i <= 140 && pts.size() <= count; ++i) {
        const double s = (pass % 2 == 0 ? i : 140 - i) * 0.7 / std::sqrt(2.0);
        pts.push_back({5 + s + off * 0.5, 5 + s, z});
      }
    }
  }
  return pts;
}

// One operation over GOTOs to the points, in a ring of its own.
struct MssJob {
  ClsDocument_t* doc = nullptr;
  Mop_t op{};
  Ring_t* ring = nullptr;
  MssJob(const std::vector<Vec3_t>& pts, size_t first, size_t last, Tool_t* tool) {
    ClsCreate(&doc);
    for (size_t i = first; i <= last && i < pts.size(); ++i) ClsAddGoto(&pts[i], nullptr, doc);
    op.cl = doc;
    op.tool = tool;
    op.type = 1;
    RingCreate(sizeof(Mop_t*), &ring);
    Mop_t* p = &op;
    RingAdd(ring, &p);
  }
  ~MssJob() {
    RingDestroy(&ring);
    ClsDestroy(&doc);
  }
  MssJob(const MssJob&) = delete;
  MssJob& operator=(const MssJob&) = delete;
};

// Steps the operation through the motion state and cuts every step; the
// tool change once the walk has started the operation.
void MssRun(Stock_t* stock, Ring_t* ring) {
  SimMotion_t* motion = nullptr;
  SimMotionCreate(ring, stock, nullptr, 1, &motion);
  motion->node = RingFirstNode(ring);
  motion->started = 0;
  int32_t end = 0;
  bool changed = false;
  while (ClSimStep(motion, &end) == ERR_OK && end == 0) {
    if (!changed) CutSimToolChange(3, 0.01, stock, stock->session);
    changed = true;
    CutSimCutStep(stock->session);
  }
  stock->session->motion = nullptr;
  SimMotionFree(&motion);
}

void BM_MwSessionJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  SimKernelStart(0, 1);
  Tool_t* tool = MssMill(shape == 0 ? TOOL_BALL : TOOL_FLAT, shape == 0 ? 5 : 4);
  const std::vector<Vec3_t> pts = MssPoints(shape, kMssMoves);
  MssJob job(pts, 0, pts.size() - 1, tool);
  double kernel = 0, zmap = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stock_t* mw = MssStock(CUTSIM_MACHINEWORKS);
    Stock_t* zm = MssStock(CUTSIM_ZMAP);
    state.ResumeTiming();
    MssClock::time_point t0 = MssClock::now();
    MssRun(mw, job.ring);
    kernel += MssSeconds(t0);
    state.PauseTiming();
    t0 = MssClock::now();
    MssRun(zm, job.ring);
    zmap += MssSeconds(t0);
    StockFree(&mw);
    StockFree(&zm);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["moves/s"] = pts.size() * n / kernel;
  state.counters["zmap_moves/s"] = pts.size() * n / zmap;
  state.counters["x_zmap"] = kernel / zmap;
  ToolFree(&tool);
  SimKernelTerminate();
}
BENCHMARK(BM_MwSessionJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// A kernel session stock cut by 5,000 moves of a shape.
Stock_t* MssCutStock(int shape, Tool_t* tool) {
  Stock_t* stock = MssStock(CUTSIM_MACHINEWORKS);
  const std::vector<Vec3_t> pts = MssPoints(shape, 5000);
  MssJob job(pts, 0, pts.size() - 1, tool);
  MssRun(stock, job.ring);
  return stock;
}

std::string MssFile(const char* name) {
  char folder[] = "/tmp/qlw-bench-XXXXXX";
  const char* made = mkdtemp(folder);
  return std::string(made != nullptr ? made : "/tmp") + "/" + name;
}

// Export at value 0.05 (tolerance 0.06) and 0.2 (tolerance 0.01).
void BM_MwSessionExportStl(benchmark::State& state) {
  SimKernelStart(0, 1);
  Tool_t* tool = MssMill(TOOL_BALL, 5);
  Stock_t* stock = MssCutStock(0, tool);
  const std::string path = MssFile("cut.stl");
  const std::u16string wide = UStrFromSystemPath(path.c_str());
  const double value = state.range(0) == 0 ? 0.05 : 0.2;
  for (auto _ : state) benchmark::DoNotOptimize(CutSimExport(value, stock, wide.c_str()));
  struct stat info {};
  state.counters["tolerance"] = CutSimExportTolerance(1, value);
  state.counters["bytes"] = stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_size) : -1;
  std::remove(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
  StockFree(&stock);
  ToolFree(&tool);
  SimKernelTerminate();
}
BENCHMARK(BM_MwSessionExportStl)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Save into an operation's temp file and restore it, through the session,
// beside the kernel's environment write and read of the same session.
void BM_MwSessionTempFiles(benchmark::State& state) {
  SimKernelStart(0, 1);
  Tool_t* tool = MssMill(TOOL_BALL, 5);
  Stock_t* stock = MssCutStock(static_cast<int>(state.range(0)), tool);
  StockTempFile_t* other = nullptr;
  StockTempFile_t* file = nullptr;
  StockTempFileCreate(&file);
  StockTempFileCreate(&other);
  const std::string path = MssFile("op.tmp");
  const std::string otherPath = path + ".other";
  const std::string enginePath = path + ".engine";
  const std::u16string wide = UStrFromSystemPath(path.c_str()), otherWide = UStrFromSystemPath(otherPath.c_str());
  CutSimSaveTempFile(stock, otherWide.c_str(), other);
  const MwSession_t session = stock->session->mwState->session;
  double through = 0, engine = 0;
  for (auto _ : state) {
    MssClock::time_point t0 = MssClock::now();
    CutSimSaveTempFile(stock, wide.c_str(), file);
    stock->currentTempFile = other;  // so that the restore is not skipped
    CutSimRestoreTempFile(file, stock);
    through += MssSeconds(t0);
    t0 = MssClock::now();
    MwFile_t w = MwFileOpen(enginePath.c_str(), 2);
    LiMWEnvironmentSaveToFile(session, w);
    MwFileClose(w);
    MwFile_t r = MwFileOpen(enginePath.c_str(), 1);
    LiMWEnvironmentRestoreFromFile(session, r);
    MwFileClose(r);
    engine += MssSeconds(t0);
  }
  state.counters["x_engine"] = through / engine;
  std::remove(enginePath.c_str());
  std::remove(otherPath.c_str());
  std::remove(path.c_str());
  rmdir(path.substr(0, path.rfind('/')).c_str());
  StockTempFileFree(&file);
  StockTempFileFree(&other);
  StockFree(&stock);
  ToolFree(&tool);
  SimKernelTerminate();
}
BENCHMARK(BM_MwSessionTempFiles)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
