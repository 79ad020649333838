// The ModuleWorks back end run end to end on the engine-backed simulator,
// judged on the stock it exports (binary STL read back with the STL reader,
// heights by vertical rays, volume by the divergence theorem):
// - the simulated 3-axis job (ball raster, helix-entered contour, drilled
//   holes) against the brute-force sweep of the same CL text's moves; the
//   kit has no drill, so the holes stay uncut and the reference sweeps the
//   two milling operations;
// - a 5-axis job of two passes across a block, one with a tilted fixed axis,
//   one whose axis swings 30 degrees along the move, against the lower of
//   the uncut top and the lowest point of the posed tools over each node,
//   and the removed volume against the exact section of the tilted pass and
//   the integral of that floor for the swinging one (the passes are shallow
//   enough to leave no overhang, so the floor bounds all that is cut);
// - temp-file save and restore, and state files that are short, altered or
//   from another program, which leave the stock as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsCycleExpand.h"
#include "cutsim/CsStock.h"
#include "simulation/CutSimSession.h"
#include "simulation/EngineSimulator.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/judge_depth.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/shell_mesh.h"
#include "tests/support/simulated_job.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/zmap_raycast.h"
#include "tests/support/zmap_reference.h"
#include "tools/mtool.h"

namespace {

struct MeGeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using MeGeomPtr = std::unique_ptr<Geom_t, MeGeomDeleter>;

// The engine's parallel loops held to two threads while a test runs: the
// results do not depend on it, and on a loaded machine more threads only
// wait for cores.
struct MeTwoThreads {
  MeTwoThreads() { EXPECT_EQ(CsSetThreadCount(2), ERR_OK); }
  ~MeTwoThreads() { CsSetThreadCount(0); }
  MeTwoThreads(const MeTwoThreads&) = delete;
  MeTwoThreads& operator=(const MeTwoThreads&) = delete;
};

// A box stock of the unit with a kind-2 session over the simulator.
cutsimjob::StockPtr MeStock(const Box_t& box, CEngineSimulator* sim, int32_t axisMode) {
  const Vec3_t margins{0, 0, 0};
  Stock_t* raw = nullptr;
  EXPECT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  cutsimjob::StockPtr stock(raw);
  if (raw == nullptr) return stock;
  EXPECT_EQ(CutSimCreate(nullptr, CUTSIM_MODULEWORKS, axisMode, sim, true, 1, 0.5, 0.01, nullptr, nullptr, raw),
            ERR_OK);
  if (raw->session == nullptr) stock.reset();
  return stock;
}

// The cut stock as the session exports it, read back; null with a failure.
MeGeomPtr MeExport(Stock_t* stock, const testsupport::ScratchDir& dir, const std::string& name) {
  const std::u16string path = UStrFromSystemPath(dir.file(name).c_str());
  // 0.2 asks for the fine export tolerance; the engine writes at its own.
  EXPECT_EQ(CutSimExport(0.2, stock, path.c_str()), ERR_OK);
  Geom_t* g = nullptr;
  EXPECT_EQ(StlImportBinary(path.c_str(), &g), ERR_OK);
  return MeGeomPtr(g);
}

double MeVolume(const Geom_t* g) {
  std::vector<const Mesh_t*> meshes;
  const RingNode_t* first = RingFirstNode(g->meshes);
  const RingNode_t* node = first;
  while (node != nullptr) {
    const Mesh_t* m = nullptr;
    std::memcpy(&m, node->payload, sizeof m);
    meshes.push_back(m);
    node = RingNodeNext(node);
    if (node == first) break;
  }
  return shellmesh::SignedVolume(meshes);
}

// ---- The 3-axis job ----------------------------------------------------------------

const Box_t kMeBlock{{0, 0, 0}, {60, 40, 20}};
constexpr double kMeCell = 0.5;
constexpr double kMeChord = kMeCell / 10;
// The simulator's tolerance: the facet tolerance of its export (flat
// stretches merge within it, so the judges allow it beside the voxel).
constexpr float kMeFacets = 0.02f;

int32_t MeJobCells() { return testsupport::FullJudges() ? 240 : 120; }

TEST(ModWorksEngineJob, TheThreeAxisJobAgreesWithTheSweptClAndItsVolume) {
  MeTwoThreads threads;
  testsupport::ScratchDir dir;
  simjob::Tools tools;
  ASSERT_NE(tools.ball, nullptr);
  const std::string texts[] = {simjob::BallRaster(), simjob::kContour, simjob::kDrill};
  CEngineSimulator sim(MeJobCells());
  sim.SetTolerance(kMeFacets);
  cutsimjob::StockPtr stock = MeStock(kMeBlock, &sim, 0);
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(sim.EngineStock(), nullptr);
  const double voxel = CsStockVoxel(sim.EngineStock());
  cutsimjob::Job job;
  for (int n = 1; n <= 3; ++n) {
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadString(texts[n - 1], &rc);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_EQ(ClsCycleExpandHoles(doc), ERR_OK);
    job.Add(doc, const_cast<Tool_t*>(tools.ByNumber(n)));
  }
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  // The drill left the simulator without a tool.
  EXPECT_EQ(sim.EngineTool(), nullptr);
  MeGeomPtr cut = MeExport(stock.get(), dir, "job.stl");
  ASSERT_NE(cut, nullptr);

  // The reference: the milling operations' moves swept by the brute-force
  // tool over a grid of the cell, and over one of half the cell for the
  // volume.
  std::vector<simjob::Move> moves;
  Vec3_t at{};
  bool started = false;
  for (int n = 1; n <= 3; ++n) simjob::ReadCl(texts[n - 1], n, kMeChord, &at, &started, &moves);
  std::map<int, zmapref::RefTool> ref{{1, zmapref::RefToolOf(tools.ball.get())},
                                      {2, zmapref::RefToolOf(tools.flat.get())}};
  auto sweep = [&](double cell) {
    const int nx = static_cast<int>(std::lround(60 / cell)) + 1, ny = static_cast<int>(std::lround(40 / cell)) + 1;
    std::vector<double> h(static_cast<size_t>(nx) * ny, kMeBlock.max[2]);
    for (const simjob::Move& m : moves) {
      if (m.tool == 3 || std::min(m.a.z, m.b.z) >= kMeBlock.max[2]) continue;
      zmapref::Sweep(ref.at(m.tool), m.a, m.b, 0, 0, cell, nx, ny, &h);
    }
    return h;
  };

  const int nx = 121, ny = 81;
  const std::vector<double> expected = sweep(kMeCell);
  const std::vector<zmaptest::Triangle> tris = zmaptest::TrianglesOf(cut.get());
  const std::vector<double> got = zmaptest::RayCastHeights(tris, zmaptest::Grid{0, 0, kMeCell, nx, ny}, -1);
  const std::vector<uint8_t> wallRef = zmapref::BesideWall(expected, nx, ny, kMeCell);
  const std::vector<uint8_t> wallSim = zmapref::BesideWall(got, nx, ny, kMeCell);
  double worst = 0;
  int compared = 0, wi = -1, wj = -1;
  for (int i = 2; i < nx - 2; ++i) {
    for (int j = 2; j < ny - 2; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      if (wallRef[k] != 0 || wallSim[k] != 0) continue;
      ++compared;
      const double d = std::fabs(got[k] - expected[k]);
      if (d > worst) worst = d, wi = i, wj = j;
    }
  }
  EXPECT_GT(compared, nx * ny / 2);
  EXPECT_LE(worst, voxel + kMeFacets) << "at node " << wi << ", " << wj;
  // Each milling operation cut, the holes did not.
  auto height = [&](double x, double y) {
    return got[static_cast<size_t>(std::lround(x / kMeCell)) * ny + static_cast<size_t>(std::lround(y / kMeCell))];
  };
  EXPECT_NEAR(height(30, 6), 16, voxel);
  EXPECT_NEAR(height(25, 31), 12, voxel);
  EXPECT_NEAR(height(8, 31), 20, voxel);
  EXPECT_NEAR(height(30, 31), 20, voxel);

  // The volume: the exported solid against the reference height field
  // (trapezoid rule over nodes half a cell apart).
  const double fine = kMeCell / 2;
  const std::vector<double> h = sweep(fine);
  const int fx = static_cast<int>(std::lround(60 / fine)) + 1, fy = static_cast<int>(std::lround(40 / fine)) + 1;
  double volume = 0;
  for (int i = 0; i < fx; ++i) {
    for (int j = 0; j < fy; ++j) {
      const double w = (i == 0 || i == fx - 1 ? 0.5 : 1) * (j == 0 || j == fy - 1 ? 0.5 : 1);
      volume += w * h[static_cast<size_t>(i) * fy + j] * fine * fine;
    }
  }
  EXPECT_NEAR(MeVolume(cut.get()), volume, 0.01 * volume);
  EXPECT_LT(volume, 60 * 40 * 20 - 4000);  // the reference itself cut
}

// ---- The 5-axis job -----------------------------------------------------------------

constexpr double kMeTop = 2.5;
const Box_t kMeSlab{{0, 0, 0}, {15, 10, kMeTop}};

struct MeV {
  double x, y, z;
};
MeV operator+(MeV a, MeV b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MeV operator-(MeV a, MeV b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MeV operator*(MeV a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double MeDot(MeV a, MeV b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MeV MeUnit(MeV a) { return a * (1 / std::sqrt(MeDot(a, a))); }

// A flat end mill of radius r and cutting length h posed at a tip with a
// unit axis: the lowest z of the posed cylinder over (x, y), +inf where it
// is not over it (the line's entry into the slab of the two end planes and
// into the infinite cylinder).
struct MePose {
  MeV tip, axis;
};
double MeLowest(const MePose& p, double r, double h, double x, double y) {
  const double inf = std::numeric_limits<double>::infinity();
  const MeV w = p.axis, q0 = MeV{x, y, 0} - p.tip, e{0, 0, 1};
  double lo = -inf, hi = inf;
  const double h0 = MeDot(q0, w);
  if (std::fabs(w.z) < 1e-12) {
    if (h0 < 0 || h0 > h) return inf;
  } else {
    const double z0 = -h0 / w.z, z1 = (h - h0) / w.z;
    lo = std::min(z0, z1), hi = std::max(z0, z1);
  }
  const MeV a = q0 - w * h0, b = e - w * w.z;
  const double qa = MeDot(b, b), qb = 2 * MeDot(a, b), qc = MeDot(a, a) - r * r;
  if (qa < 1e-12) {
    if (qc > 0) return inf;
  } else {
    const double disc = qb * qb - 4 * qa * qc;
    if (disc < 0) return inf;
    const double s = std::sqrt(disc);
    lo = std::max(lo, (-qb - s) / (2 * qa)), hi = std::min(hi, (-qb + s) / (2 * qa));
  }
  return lo <= hi ? lo : inf;
}

// The poses of a move as the engine takes them: the tip linear, the axis
// linear then normalised.
std::vector<MePose> MePoses(MeV tip0, MeV tip1, MeV axis0, MeV axis1, int count) {
  std::vector<MePose> out;
  for (int k = 0; k < count; ++k) {
    const double t = static_cast<double>(k) / (count - 1);
    out.push_back({tip0 * (1 - t) + tip1 * t, MeUnit(axis0 * (1 - t) + axis1 * t)});
  }
  return out;
}

TEST(ModWorksEngineJob, TheFiveAxisJobLeavesTheFloorOfItsPosedToolsAndRemovesTheirVolume) {
  MeTwoThreads threads;
  testsupport::ScratchDir dir;
  const double r = 1.5, h = 6;
  MillSize size;
  size.diameter = 2 * r;
  size.flute = h;
  size.total = 30;
  cutsimjob::ToolPtr tool(WrapMill(size));
  ASSERT_NE(tool, nullptr);
  const int32_t cells = testsupport::FullJudges() ? 400 : 200;
  CEngineSimulator sim(cells);
  sim.SetTolerance(kMeFacets);
  cutsimjob::StockPtr stock = MeStock(kMeSlab, &sim, 1);
  ASSERT_NE(stock, nullptr);
  const double voxel = CsStockVoxel(sim.EngineStock());
  MeGeomPtr uncut = MeExport(stock.get(), dir, "uncut.stl");
  ASSERT_NE(uncut, nullptr);

  // The tilted pass at x 4 (20 degrees towards +X, 0.3 deep), the swinging
  // one at x 11 (15 degrees one side to 15 the other, 0.35 deep); each
  // tip's higher edge stays over the top, so neither leaves an overhang.
  const double tilt = 20 * M_PI / 180, swing = 15 * M_PI / 180;
  const MeV up{0, 0, 1}, tilted{std::sin(tilt), 0, std::cos(tilt)};
  const MeV left{-std::sin(swing), 0, std::cos(swing)}, right{std::sin(swing), 0, std::cos(swing)};
  const MeV a0{4, -2, kMeTop - 0.3}, a1{4, 12, kMeTop - 0.3};
  const MeV b0{11, -2, kMeTop - 0.35}, b1{11, 12, kMeTop - 0.35};
  ASSERT_GT(a0.z + r * std::sin(tilt), kMeTop);
  ASSERT_GT(b0.z + r * std::sin(swing), kMeTop);
  struct Goto {
    MeV p, axis;
  };
  const Goto path[] = {{{4, -2, 12}, up},       {{4, -2, a0.z}, tilted}, {a1, tilted},        {{4, 12, 12}, up},
                       {{11, -2, 12}, left},    {b0, left},              {b1, right},          {{11, 12, 12}, up}};
  ClsDocument_t* doc = nullptr;
  ASSERT_EQ(ClsCreate(&doc), ERR_OK);
  for (const Goto& g : path) {
    const Vec3_t p{g.p.x, g.p.y, g.p.z}, axis{g.axis.x, g.axis.y, g.axis.z};
    ASSERT_EQ(ClsAddGotoAxis(&p, &axis, doc), ERR_OK);
  }
  cutsimjob::Job job;
  job.Add(doc, tool.get(), 102);
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  MeGeomPtr cut = MeExport(stock.get(), dir, "cut.stl");
  ASSERT_NE(cut, nullptr);

  // The judge's poses, finer than the engine's samples.
  const std::vector<MePose> passB = MePoses(b0, b1, left, right, 4001);
  auto floorA = [&](double x, double y) {
    // A fixed axis along a straight move: the lowest over the pose whose
    // section holds (x, y), found along the move by its Y.
    double z = kMeTop;
    for (int k = 0; k <= 200; ++k) {
      const double t = k / 200.0;
      const MePose p{a0 * (1 - t) + a1 * t, tilted};
      z = std::min(z, MeLowest(p, r, h, x, y));
    }
    return z;
  };
  // Only the poses whose tip lies within the radius of y in Y can hold it.
  const double dy = (b1.y - b0.y) / (static_cast<double>(passB.size()) - 1);
  auto floorB = [&](double x, double y) {
    double z = kMeTop;
    const int last = static_cast<int>(passB.size()) - 1;
    const int k0 = std::max(0, static_cast<int>(std::floor((y - r - b0.y) / dy)));
    const int k1 = std::min(last, static_cast<int>(std::ceil((y + r - b0.y) / dy)));
    for (int k = k0; k <= k1; ++k) z = std::min(z, MeLowest(passB[k], r, h, x, y));
    return z;
  };
  auto floorAt = [&](double x, double y) { return std::min(floorA(x, y), floorB(x, y)); };

  // Heights at the nodes of a 0.25 grid, within a voxel of the floor at the
  // node and at the eight points a voxel round it.
  const zmaptest::Grid grid{0, 0, 0.25, 61, 41};
  const std::vector<double> got = zmaptest::RayCastHeights(zmaptest::TrianglesOf(cut.get()), grid, -1);
  const int stride = testsupport::JudgeStride();
  int judged = 0;
  for (int i = 2; i < grid.nx - 2; i += stride) {
    for (int j = 2; j < grid.ny - 2; j += 1) {
      const double x = i * grid.step, y = j * grid.step;
      if (!((x > 1 && x < 7) || (x > 8 && x < 14))) continue;
      double lo = floorAt(x, y), hi = lo;
      for (int k = 0; k < 8; ++k) {
        const double a = k * M_PI / 4, z = floorAt(x + voxel * std::cos(a), y + voxel * std::sin(a));
        lo = std::min(lo, z), hi = std::max(hi, z);
      }
      const double z = got[static_cast<size_t>(i) * grid.ny + j];
      EXPECT_GE(z, lo - voxel - kMeFacets) << x << ", " << y;
      EXPECT_LE(z, hi + voxel + kMeFacets) << x << ", " << y;
      ++judged;
    }
  }
  EXPECT_GT(judged, 200);

  // The removed volume. The tilted pass: its section clipped by the top,
  // exactly, times the slab's depth. The swinging pass: the integral of the
  // top less the floor (midpoint rule, 0.01 across the pass, 0.1 along).
  const MeV u{std::cos(tilt), 0, -std::sin(tilt)};
  const MeV corners[4] = {a0 + u * r, a0 + u * r + tilted * h, a0 - u * r + tilted * h, a0 - u * r};
  std::vector<MeV> clipped;
  for (int k = 0; k < 4; ++k) {
    const MeV p = corners[k], q = corners[(k + 1) % 4];
    if (p.z <= kMeTop) clipped.push_back(p);
    if ((p.z <= kMeTop) != (q.z <= kMeTop)) clipped.push_back(p + (q - p) * ((kMeTop - p.z) / (q.z - p.z)));
  }
  double area = 0;
  for (size_t k = 0; k < clipped.size(); ++k) {
    const MeV p = clipped[k], q = clipped[(k + 1) % clipped.size()];
    area += p.x * q.z - q.x * p.z;
  }
  const double removedA = std::fabs(area) / 2 * 10;
  const double hx = 0.01, hy = testsupport::FullJudges() ? 0.1 : 0.2;
  double removedB = 0;
  for (double x = 9 + hx / 2; x < 13; x += hx) {
    for (double y = hy / 2; y < 10; y += hy) removedB += (kMeTop - floorB(x, y)) * hx * hy;
  }
  const double removed = MeVolume(uncut.get()) - MeVolume(cut.get());
  EXPECT_NEAR(removed, removedA + removedB, 0.01 * (removedA + removedB))
      << "tilted " << removedA << ", swinging " << removedB;
  EXPECT_GT(removedB, 5);
}

// ---- Temp files and state files --------------------------------------------------------

TEST(ModWorksEngineStates, RestoreGivesTheSavedStockAndBadStateFilesChangeNothing) {
  MeTwoThreads threads;
  testsupport::ScratchDir dir;
  CEngineSimulator sim(100);
  const std::u16string initial = UStrFromSystemPath(dir.file("initial.state").c_str());
  const Vec3_t margins{0, 0, 0};
  const Box_t box{{0, 0, 0}, {20, 10, 5}};
  Stock_t* raw = nullptr;
  ASSERT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw), ERR_OK);
  cutsimjob::StockPtr stock(raw);
  ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MODULEWORKS, 0, &sim, true, 1, 0.5, 0.01, initial.c_str(), nullptr, raw),
            ERR_OK);
  double full = -1;
  ASSERT_EQ(CsStockVolume(sim.EngineStock(), &full), ERR_OK);

  // Cut a slot, save it into an operation's temp file.
  cutsimjob::ToolPtr flat = cutsimjob::Mill(TOOL_FLAT, 2);
  cutsimjob::Job job;
  job.AddText("GOTO/-5,5,10\nGOTO/-5,5,3\nGOTO/25,5,3\nGOTO/25,5,10\n", flat.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  double slotted = -1;
  ASSERT_EQ(CsStockVolume(sim.EngineStock(), &slotted), ERR_OK);
  EXPECT_NEAR(full - slotted, 20 * 4 * 2, 0.02 * 160);  // a slot across the stock's 20
  StockTempFile_t* op = nullptr;
  ASSERT_EQ(StockTempFileCreate(&op), ERR_OK);
  const std::u16string opPath = UStrFromSystemPath(dir.file("op.state").c_str());
  ASSERT_EQ(CutSimSaveTempFile(stock.get(), opPath.c_str(), op), ERR_OK);

  // Back to the initial stock and forward to the slotted one.
  ASSERT_EQ(CutSimRestoreStockTempFile(stock.get()), ERR_OK);
  double v = -1;
  ASSERT_EQ(CsStockVolume(sim.EngineStock(), &v), ERR_OK);
  EXPECT_DOUBLE_EQ(v, full);
  ASSERT_EQ(CutSimRestoreTempFile(op, stock.get()), ERR_OK);
  ASSERT_EQ(CsStockVolume(sim.EngineStock(), &v), ERR_OK);
  EXPECT_DOUBLE_EQ(v, slotted);
  Box_t cutBox{};
  ASSERT_EQ(CutSimGetBox(stock->session, &cutBox), ERR_OK);
  EXPECT_NEAR(cutBox.max[0], 20, CsStockVoxel(sim.EngineStock()));

  // State files that are short, altered or not ours: refused, the stock and
  // the session's current file as they were.
  std::string good;
  {
    std::ifstream in(dir.file("initial.state"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(good.size(), 100u);
  std::string altered = good;
  altered[good.size() / 2] = static_cast<char>(altered[good.size() / 2] ^ 0x5a);
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  const std::string bad[] = {good.substr(0, good.size() / 2), good.substr(0, 10), wrongMagic,
                             std::string("solid other program\n"), std::string()};
  std::vector<std::string> cases(std::begin(bad), std::end(bad));
  // A flipped byte inside the level set's values may still read as a
  // valid (different) stock; it is tried too, and must not crash.
  int n = 0;
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(n);
    std::ofstream(dir.file("bad.state"), std::ios::binary) << bytes;
    StockTempFile_t* rec = nullptr;
    ASSERT_EQ(StockTempFileCreate(&rec), ERR_OK);
    const std::u16string badPath = UStrFromSystemPath(dir.file("bad.state").c_str());
    UStrCopyBounded(rec->path, kStockTempPathCapacity, badPath.c_str());
    rec->owner = stock.get();
    const int32_t stamp = stock->session->stamp;
    EXPECT_EQ(CutSimRestoreTempFile(rec, stock.get()), ERR_READ);
    ASSERT_EQ(CsStockVolume(sim.EngineStock(), &v), ERR_OK);
    EXPECT_DOUBLE_EQ(v, slotted);
    EXPECT_EQ(stock->currentTempFile, op);
    EXPECT_EQ(stock->session->stamp, stamp);
    rec->path[0] = u'\0';
    StockTempFileFree(&rec);
    ++n;
  }
  {
    std::ofstream(dir.file("bad.state"), std::ios::binary) << altered;
    StockTempFile_t* rec = nullptr;
    ASSERT_EQ(StockTempFileCreate(&rec), ERR_OK);
    const std::u16string badPath = UStrFromSystemPath(dir.file("bad.state").c_str());
    UStrCopyBounded(rec->path, kStockTempPathCapacity, badPath.c_str());
    rec->owner = stock.get();
    const ErrorKind rc = CutSimRestoreTempFile(rec, stock.get());
    EXPECT_TRUE(rc == ERR_OK || rc == ERR_READ) << rc;
    if (rc == ERR_READ) {
      ASSERT_EQ(CsStockVolume(sim.EngineStock(), &v), ERR_OK);
      EXPECT_DOUBLE_EQ(v, slotted);
    }
    rec->path[0] = u'\0';
    StockTempFileFree(&rec);
  }
  StockTempFileFree(&op);
}

}  // namespace
