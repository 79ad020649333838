// The cut-simulation session on the Z-map, each figure a ratio to a peer
// timed in the same benchmark:
//  - a job of 100,000 moves stepped by the motion state and cut through the
//    session into a 750-node-wide Z-map, beside the bare cutter over the
//    same moves into the same grid (x_cutter; goal at most 1.3), on two
//    shapes: a ball raster over a wavy surface and a flat-tool zigzag of
//    diagonal passes;
//  - StockGridWriteFile and StockGridReadFile of that Z-map, beside a plain
//    fopen + fwrite / fread + fclose of the same bytes (x_plain; goal at
//    most 1.5), without and with the display triangulation;
//  - a save-cut-restore cycle per operation (save into the operation's temp
//    file, cut an operation of 1,000 moves, restore the file before it),
//    beside the cut alone (x_cut).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffTri.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/Sim.h"
#include "simulation/Stock.h"
#include "simulation/StockGrid.h"
#include "simulation/ZmapCut.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

using SessionClock = std::chrono::steady_clock;

constexpr double kSessionTop = 50;
constexpr int kSessionMoves = 100000;

double SessionSeconds(SessionClock::time_point since) {
  return std::chrono::duration<double>(SessionClock::now() - since).count();
}

// A 200 x 150 x 50 block with a Z-map of 750 nodes along x.
Stock_t* SessionStock() {
  const Box_t box{{0, 0, 0}, {200, 150, kSessionTop}};
  const Vec3_t none{0, 0, 0};
  Stock_t* stock = nullptr;
  StockCreate(1, 1, &box, &none, nullptr, nullptr, nullptr, nullptr, u"Block", &stock);
  CutSimCreate(nullptr, CUTSIM_ZMAP, 0, nullptr, true, 3, 200.0 / 749, 0.01, nullptr, nullptr, stock);
  return stock;
}

Tool_t* SessionMill(int kind, double r) {
  MTool_t* m = nullptr;
  MToolCreate(u"mill", 1, 2 * r, kind == TOOL_BALL ? r : 0, 30, 90, 0, 0, 0, 0, kind, 0, 0, 0, 0, nullptr, &m);
  Tool_t* t = nullptr;
  ToolCreate(TOOL_FAMILY_MILL, m, 0, 0, &t);
  return t;
}

// The moves' points by shape: 0 a ball raster along x, 0.5 apart, points
// every 0.5 over a wavy surface; 1 diagonal zigzag passes 1 apart with
// points every 0.7, descending 0.02 per pass.
std::vector<Vec3_t> SessionPoints(int shape, size_t count) {
  std::vector<Vec3_t> pts;
  pts.reserve(count + 1);
  for (int pass = 0; pts.size() <= count; ++pass) {
    if (shape == 0) {
      const double y = 5 + 0.5 * (pass % 280);
      const double z = kSessionTop - 2 - 0.01 * (pass / 280);
      for (int i = 0; i <= 380 && pts.size() <= count; ++i) {
        const double x = pass % 2 == 0 ? 5 + 0.5 * i : 195 - 0.5 * i;
        pts.push_back({x, y, z + 0.3 * std::sin(x * 0.05) * std::cos(y * 0.04)});
      }
    } else {
      const double z = kSessionTop - 1 - 0.02 * pass;
      const double off = (pass % 130) * 1.0;
      for (int i = 0; i <= 140 && pts.size() <= count; ++i) {
        const double s = (pass % 2 == 0 ? i : 140 - i) * 0.7 / std::sqrt(2.0);
        pts.push_back({5 + s + off * 0.5, 5 + s, z});
      }
    }
  }
  return pts;
}

struct SessionDocDeleter {
  void operator()(ClsDocument_t* d) const { ClsDestroy(&d); }
};

// One operation over GOTOs to the points, in a ring of its own.
struct SessionJob {
  ClsDocument_t* doc = nullptr;
  Mop_t op{};
  Ring_t* ring = nullptr;
  SessionJob(const std::vector<Vec3_t>& pts, size_t first, size_t last, Tool_t* tool) {
    ClsCreate(&doc);
    for (size_t i = first; i <= last && i < pts.size(); ++i) ClsAddGoto(&pts[i], nullptr, doc);
    op.cl = doc;
    op.tool = tool;
    op.type = 1;
    RingCreate(sizeof(Mop_t*), &ring);
    Mop_t* p = &op;
    RingAdd(ring, &p);
  }
  ~SessionJob() {
    RingDestroy(&ring);
    ClsDestroy(&doc);
  }
  SessionJob(const SessionJob&) = delete;
  SessionJob& operator=(const SessionJob&) = delete;
};

// Steps the operation through the motion state and cuts every step.
void SessionRun(Stock_t* stock, SimMotion_t* motion, Ring_t* ring) {
  motion->node = RingFirstNode(ring);
  motion->started = 0;
  CutSimToolChange(3, 0.01, stock, stock->session);
  int32_t end = 0;
  while (ClSimStep(motion, &end) == ERR_OK && end == 0) CutSimCutStep(stock->session);
}

void BM_SessionJob(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  Stock_t* stock = SessionStock();
  Gbuff_t* z = stock->session->zmap;
  const size_t n = static_cast<size_t>(z->nx) * z->ny;
  const std::vector<float> fresh(z->heights, z->heights + n);
  Tool_t* tool = SessionMill(shape == 0 ? TOOL_BALL : TOOL_FLAT, shape == 0 ? 5 : 4);
  const std::vector<Vec3_t> pts = SessionPoints(shape, kSessionMoves);
  SessionJob job(pts, 0, pts.size() - 1, tool);
  SimMotion_t* motion = nullptr;
  SimMotionCreate(job.ring, stock, nullptr, 1, &motion);
  ZmapCutter_t* bare = nullptr;
  ZmapCutterCreate(&bare);
  ZmapCutterSetTool(bare, tool, 1);
  double session = 0, cutter = 0;
  for (auto _ : state) {
    std::copy(fresh.begin(), fresh.end(), z->heights);
    auto start = SessionClock::now();
    SessionRun(stock, motion, job.ring);
    const double s = SessionSeconds(start);
    std::copy(fresh.begin(), fresh.end(), z->heights);
    start = SessionClock::now();
    for (size_t i = 1; i < pts.size(); ++i) ZmapCutterMove(bare, z, &pts[i - 1], &pts[i]);
    const double c = SessionSeconds(start);
    state.SetIterationTime(s);
    session += s;
    cutter += c;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pts.size() - 1));
  state.counters["x_cutter"] = session / cutter;
  state.SetLabel(shape == 0 ? "moves, ball raster" : "moves, flat zigzag");
  ZmapCutterFree(&bare);
  stock->session->motion = nullptr;
  SimMotionFree(&motion);
  StockFree(&stock);
  ToolFree(&tool);
}

std::string SessionScratch(const char* name) {
  return "/tmp/qlw-bench-session-" + std::to_string(getpid()) + "-" + name;
}

// Writes or reads `bytes` of the buffer with plain stdio calls.
void SessionPlainWrite(const std::string& path, const std::vector<char>& buffer) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(buffer.data(), 1, buffer.size(), f);
  std::fclose(f);
}
void SessionPlainRead(const std::string& path, std::vector<char>* buffer) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (std::fread(buffer->data(), 1, buffer->size(), f) != buffer->size()) std::abort();
  std::fclose(f);
}

// Args: 0 write, 1 read; 0 without, 1 with the display triangulation.
void BM_SessionGridFile(benchmark::State& state) {
  const bool read = state.range(0) != 0, tri = state.range(1) != 0;
  Stock_t* stock = SessionStock();
  Gbuff_t* z = stock->session->zmap;
  if (tri) {
    // A drawn Z-map's texture coordinates, as the drawing leaves them.
    GbuffTriAllocTexture(z);
    auto* t = static_cast<GbuffTriTexture_t*>(z->triangulation);
    for (int64_t i = 0; i < t->capacity * 12; ++i) t->topCoords[i] = t->floorCoords[i] = 0.5f;
  }
  const std::string grid = SessionScratch("grid"), plain = SessionScratch("plain");
  const std::u16string wide = UStrFromSystemPath(grid.c_str());
  const int64_t cells = int64_t{z->nx} * z->ny;
  std::vector<char> buffer(static_cast<size_t>(StockGridFileBytes(cells, tri)), 'q');
  StockGridWriteFile(stock, wide.c_str());
  SessionPlainWrite(plain, buffer);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = SessionClock::now();
    if (read) {
      if (StockGridReadFile(stock, wide.c_str()) != ERR_OK) std::abort();
    } else {
      StockGridWriteFile(stock, wide.c_str());
    }
    const double o = SessionSeconds(start);
    start = SessionClock::now();
    if (read) {
      SessionPlainRead(plain, &buffer);
    } else {
      SessionPlainWrite(plain, buffer);
    }
    const double p = SessionSeconds(start);
    state.SetIterationTime(o);
    ours += o;
    peer += p;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
  state.counters["x_plain"] = ours / peer;
  state.SetLabel(std::string(read ? "StockGridReadFile" : "StockGridWriteFile") +
                 (tri ? ", with triangulation" : ", heights and flags"));
  std::remove(grid.c_str());
  std::remove(plain.c_str());
  StockFree(&stock);
}

// Operations of 1,000 moves each, cut one after the other; before each the
// state is saved into the operation's own temp file, after it the file
// before it is restored.
void BM_SessionSaveCutRestore(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  Stock_t* stock = SessionStock();
  Tool_t* tool = SessionMill(shape == 0 ? TOOL_BALL : TOOL_FLAT, shape == 0 ? 5 : 4);
  const std::vector<Vec3_t> pts = SessionPoints(shape, 20000);
  constexpr size_t kOps = 20, kMovesPerOp = 1000;
  std::vector<StockTempFile_t*> files(kOps, nullptr);
  std::vector<std::u16string> paths;
  for (size_t i = 0; i < kOps; ++i) {
    StockTempFileCreate(&files[i]);
    paths.push_back(UStrFromSystemPath(SessionScratch(("op" + std::to_string(i)).c_str()).c_str()));
  }
  SimMotion_t* motion = nullptr;
  SimMotionAlloc(&motion);
  double cycle = 0, cut = 0;
  size_t op = 0;
  for (auto _ : state) {
    const size_t k = op % kOps;
    SessionJob job(pts, k * kMovesPerOp, (k + 1) * kMovesPerOp, tool);
    SimMotionCreate(job.ring, stock, nullptr, 1, &motion);
    auto start = SessionClock::now();
    CutSimSaveTempFile(stock, paths[k].c_str(), files[k]);
    const auto cutStart = SessionClock::now();
    SessionRun(stock, motion, job.ring);
    const double c = SessionSeconds(cutStart);
    CutSimRestoreTempFile(files[k], stock);
    const double s = SessionSeconds(start);
    state.SetIterationTime(s);
    cycle += s;
    cut += c;
    ++op;
  }
  state.counters["x_cut"] = cycle / cut;
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(shape == 0 ? "operations, ball raster" : "operations, flat zigzag");
  stock->session->motion = nullptr;
  SimMotionFree(&motion);
  for (StockTempFile_t*& f : files) StockTempFileFree(&f);
  StockFree(&stock);
  ToolFree(&tool);
}

void SessionRegister() {
  for (int shape : {0, 1}) {
    benchmark::RegisterBenchmark("BM_SessionJob", BM_SessionJob)
        ->Arg(shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  for (int read : {0, 1}) {
    for (int tri : {0, 1}) {
      benchmark::RegisterBenchmark("BM_SessionGridFile", BM_SessionGridFile)
          ->Args({read, tri})
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (int shape : {0, 1}) {
    benchmark::RegisterBenchmark("BM_SessionSaveCutRestore", BM_SessionSaveCutRestore)
        ->Arg(shape)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

const int kSessionRegistered = (SessionRegister(), 0);

}  // namespace
