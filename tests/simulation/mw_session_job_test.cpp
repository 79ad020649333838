// Whole jobs simulated on the MachineWorks back end through the session, as
// a host plays them (CutSimCreate, a tool change at each operation, a cut
// after every step of the motion state), and judged on what the session
// hands out: the exported STL read back and ray-cast against the tool swept
// over the same CL by the brute-force reference (tests/support/
// zmap_reference.h), the volume against the reference's, the stock's height
// grid against the designed part, the temp files of the operations, the
// session record in a stock record of version 7, a holder driven into the
// stock, a 5-axis pass whose floor is computed here from its poses, and a
// turning job on a lathe session whose bar is judged by its volume and by
// its section through the axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/ClsCycleExpand.h"
#include "cls/ClsQuery.h"
#include "cls/MopRecord.h"
#include "cutsim/MwKernel.h"
#include "simulation/CutSim.h"
#include "simulation/CutSimSession.h"
#include "simulation/MWInterface.h"
#include "simulation/StockArchive.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "surface/GeomStlImport.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/trace.h"
#include "tools/mtool.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/judge_depth.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/mw_back_end_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/simulated_job.h"
#include "tests/support/zmap_raycast.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"

namespace {

const Box_t kMsBlock{{0, 0, 0}, {60, 40, 20}};
constexpr double kMsCell = 0.5;
constexpr double kMsChord = kMsCell / 10;
constexpr double kMsAboveStock = 20;

std::u16string MsPath(const std::string& utf8) { return UStrFromSystemPath(utf8.c_str()); }

struct MsGeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using MsGeomPtr = std::unique_ptr<Geom_t, MsGeomDeleter>;

struct MsTempDeleter {
  void operator()(StockTempFile_t* f) const { StockTempFileFree(&f); }
};
using MsTempPtr = std::unique_ptr<StockTempFile_t, MsTempDeleter>;

class MwSessionJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SimKernelStart(0, 1), ERR_OK);
  }
  void TearDown() override {
    stock.reset();
    EXPECT_EQ(MwKernelLiveHandles(MW_KIND_COUNT), 0);
    EXPECT_EQ(SimKernelTerminate(), 0);
  }

  // A box stock with a MachineWorks session of the axis mode (0: a grid of
  // cells of kMsCell; 1: exact at the quality's cells).
  void KernelStock(const Box_t& box, int32_t axisMode, int32_t quality, const char16_t* tempPath = nullptr) {
    const Vec3_t margins{0, 0, 0};
    Stock_t* raw = nullptr;
    ASSERT_EQ(StockCreate(1, kStockTypeBox, &box, &margins, nullptr, nullptr, nullptr, nullptr, u"Block", &raw),
              ERR_OK);
    stock.reset(raw);
    ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MACHINEWORKS, axisMode, nullptr, true, quality, kMsCell, 0.01, tempPath,
                           nullptr, raw),
              ERR_OK);
    ASSERT_NE(raw->session, nullptr);
    ASSERT_NE(raw->session->mwState, nullptr);
  }

  double Volume() const { return mwback::SolidVolume(stock->session->mwState->stockSessionPrim); }

  cutsimjob::StockPtr stock;
};

// The reference heights over the block's nodes: the tools of the job swept
// over the moves from the uncut top.
std::vector<double> MsSweep(const std::vector<simjob::Move>& moves, const simjob::Tools& tools, int nx, int ny) {
  std::vector<double> h(static_cast<size_t>(nx) * ny, kMsBlock.max[2]);
  std::map<int, zmapref::RefTool> ref;
  for (int n = 1; n <= 3; ++n) ref[n] = zmapref::RefToolOf(tools.ByNumber(n));
  for (const simjob::Move& m : moves) {
    if (std::min(m.a.z, m.b.z) >= kMsAboveStock) continue;
    zmapref::Sweep(ref.at(m.tool), m.a, m.b, 0, 0, kMsCell, nx, ny, &h);
  }
  return h;
}

// The designed part of the job (as the Z-map's end-to-end test has it):
// the floor 4, 16 under the raster, 12 under the contour.
MsGeomPtr MsDesignedPart() {
  const Vec3_t none{0, 0, 0};
  const Box_t boxes[] = {{{0, 0, 0}, {60, 40, 4}}, {{0, 0, 0}, {60, 22, 16}}, {{16, 22, 0}, {44, 40, 12}}};
  Geom_t* part = nullptr;
  for (const Box_t& b : boxes) {
    Geom_t* g = nullptr;
    EXPECT_EQ(GeomCreateStockBox(&b, &none, &g), ERR_OK);
    if (part == nullptr) {
      part = g;
    } else {
      EXPECT_EQ(GeomAbsorb(&g, &part), ERR_OK);
      GeomFree(&g);
    }
  }
  return MsGeomPtr(part);
}

TEST_F(MwSessionJob, TheKernelStockAgreesWithTheToolSweptOverTheClJob) {
  testsupport::ScratchDir dir;
  simjob::Tools tools;
  const std::string texts[] = {simjob::BallRaster(), simjob::kContour, simjob::kDrill};
  KernelStock(kMsBlock, 0, 3);
  cutsimjob::Job job;
  for (int n = 1; n <= 3; ++n) {
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadString(texts[n - 1], &rc);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_EQ(ClsCycleExpandHoles(doc), ERR_OK);
    job.Add(doc, const_cast<Tool_t*>(tools.ByNumber(n)));
  }
  // Each operation's state saved into its own temp file as it is done.
  std::vector<MsTempPtr> files;
  std::vector<double> volumes;
  int opIndex = 0;
  const double uncut = Volume();
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring(),
                                [&](Mop_t*) {
                                  StockTempFile_t* f = nullptr;
                                  ASSERT_EQ(StockTempFileCreate(&f), ERR_OK);
                                  files.emplace_back(f);
                                  const std::u16string path = MsPath(dir.file("op" + std::to_string(++opIndex)));
                                  ASSERT_EQ(CutSimSaveTempFile(stock.get(), path.c_str(), f), ERR_OK);
                                  volumes.push_back(Volume());
                                }),
            ERR_OK);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_LT(volumes[0], uncut - 1000);
  EXPECT_LT(volumes[2], volumes[1]);

  // The reference over the CL as this test reads it.
  const int nx = static_cast<int>(std::lround(60 / kMsCell)) + 1, ny = static_cast<int>(std::lround(40 / kMsCell)) + 1;
  std::vector<simjob::Move> moves;
  Vec3_t at{};
  bool started = false;
  for (int n = 1; n <= 3; ++n) simjob::ReadCl(texts[n - 1], n, kMsChord, &at, &started, &moves);
  const std::vector<double> ref = MsSweep(moves, tools, nx, ny);

  // The exported STL read back, ray-cast on the same nodes.
  const std::u16string stl = MsPath(dir.file("cut.stl"));
  ASSERT_EQ(CutSimExport(0.2, stock.get(), stl.c_str()), ERR_OK);
  Geom_t* raw = nullptr;
  ASSERT_EQ(StlImportBinary(stl.c_str(), &raw), ERR_OK);
  MsGeomPtr mesh(raw);
  const zmaptest::Grid grid{0, 0, kMsCell, nx, ny};
  const std::vector<double> sim = zmaptest::RayCastHeights(zmaptest::TrianglesOf(mesh.get()), grid, 0);
  const std::vector<uint8_t> wallRef = zmapref::BesideWall(ref, nx, ny, kMsCell);
  const std::vector<uint8_t> wallSim = zmapref::BesideWall(sim, nx, ny, kMsCell);
  double worst = 0;
  int wi = -1, wj = -1, compared = 0;
  for (int i = 1; i < nx - 1; ++i) {
    for (int j = 1; j < ny - 1; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      if (wallRef[k] != 0 || wallSim[k] != 0) continue;
      ++compared;
      const double d = std::fabs(sim[k] - ref[k]);
      if (d > worst) worst = d, wi = i, wj = j;
    }
  }
  EXPECT_GT(compared, nx * ny / 2);
  EXPECT_LE(worst, kMsCell) << "at node " << wi << ", " << wj << ": simulated "
                            << sim[static_cast<size_t>(wi) * ny + wj] << ", reference "
                            << ref[static_cast<size_t>(wi) * ny + wj];
  // The volume under the reference heights (cells by their corner mean).
  double refVolume = 0;
  for (int i = 0; i + 1 < nx; ++i) {
    for (int j = 0; j + 1 < ny; ++j) {
      const auto h = [&](int a, int b) { return ref[static_cast<size_t>(a) * ny + b]; };
      refVolume += (h(i, j) + h(i + 1, j) + h(i, j + 1) + h(i + 1, j + 1)) / 4 * kMsCell * kMsCell;
    }
  }
  // The exported solid's volume (the divergence theorem over its facets).
  double stlVolume = 0;
  for (const zmaptest::Triangle& t : zmaptest::TrianglesOf(mesh.get())) {
    const Vec3_t& a = t[0];
    const Vec3_t& b = t[1];
    const Vec3_t& c = t[2];
    stlVolume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x)) / 6;
  }
  // The sampled stock stands on the Z-map's floor, below the block's bottom
  // (no tool reaches it): the reference stands on the same floor.
  double floor = kMsBlock.min[2];
  for (const zmaptest::Triangle& t : zmaptest::TrianglesOf(mesh.get())) {
    for (const Vec3_t& p : t) floor = std::min(floor, p.z);
  }
  refVolume += 60 * 40 * (kMsBlock.min[2] - floor);
  EXPECT_NEAR(std::fabs(stlVolume), refVolume, 0.01 * refVolume);

  // Nothing below the designed part: the session's grid, less the border
  // the conversion lowers to its floor by design.
  Gbuff_t* gb = nullptr;
  ASSERT_EQ(SimGridToGbuff(stock.get(), &gb), ERR_OK);
  ASSERT_NE(gb, nullptr);
  std::vector<uint8_t> mask(static_cast<size_t>(gb->nx) * gb->ny, 1);
  for (int32_t i = 0; i < gb->nx; ++i) {
    for (int32_t j = 0; j < gb->ny; ++j) {
      if (i == 0 || j == 0 || i == gb->nx - 1 || j == gb->ny - 1 || gb->heights[GbuffIndex(gb, i, j)] <= gb->baseHeight) {
        mask[static_cast<size_t>(GbuffIndex(gb, i, j))] = 0;
      }
    }
  }
  MsGeomPtr part = MsDesignedPart();
  const zmapverdict::Verdict v = zmapverdict::Judge(gb, part.get(), mask, 0);
  EXPECT_LE(v.gouge, kMsCell / 2) << "at node " << v.gougeCell.ix << ", " << v.gougeCell.iy;
  GbuffFree(&gb);

  // The first operation's file gives the first operation's stock back.
  ASSERT_EQ(CutSimRestoreTempFile(files[0].get(), stock.get()), ERR_OK);
  EXPECT_NEAR(Volume(), volumes[0], 1e-9 * volumes[0]);
  EXPECT_EQ(stock->currentTempFile, files[0].get());
  ASSERT_EQ(CutSimRestoreTempFile(files[2].get(), stock.get()), ERR_OK);
  EXPECT_NEAR(Volume(), volumes[2], 1e-9 * volumes[2]);
}

// A flat tool whose holder starts 20 above its tip, plunged 25 into the
// block: the record of the plunge is marked, the transfer above is not.
TEST_F(MwSessionJob, AHolderDrivenIntoTheStockMarksThatRecord) {
  KernelStock(Box_t{{0, 0, 0}, {30, 30, 10}}, 0, 3);
  MillSize s;
  s.kind = TOOL_FLAT;
  s.diameter = 6;
  s.flute = 15;
  s.total = 20;
  MTool_t* m = nullptr;
  ASSERT_EQ(CreateMill(s, &m), ERR_OK);
  Tool_t* t = nullptr;
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_MILL, m, 20, 10, &t), ERR_OK);
  cutsimjob::ToolPtr tool(t);
  cutsimjob::Job job;
  Mop_t* op = job.AddText("GOTO/5,5,30\nGOTO/15,15,30\nGOTO/15,15,-15\n", tool.get());
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  int marked = 0, records = 0;
  const CLSToolOp_t* first = op->cl->records;
  for (const CLSToolOp_t* r = first; r != nullptr;) {
    ++records;
    if ((ClsRecordStatus(r) & CLS_STATUS_COLLISION) != 0) ++marked;
    r = ClsNext(r);
    if (r == first) break;
  }
  EXPECT_GE(records, 3);
  EXPECT_EQ(marked, 1);
}

// The session record a cut kind-1 session writes, in a stock record of
// version 7 (the stock archive's golden file, whose Z-map flag is 1, with
// this record in place of its Z-map session record): read back, the stock
// keeps the environment block, and the session built for it shows the cut.
TEST_F(MwSessionJob, AStockRecordOfVersion7RestoresTheCutStockWhenItsSessionIsBuilt) {
  testsupport::ScratchDir dir;
  KernelStock(Box_t{{-5, -4, -3}, {15, 24, 13}}, 0, 3);
  cutsimjob::ToolPtr flat = cutsimjob::Mill(TOOL_FLAT, 3);
  cutsimjob::Job job;
  job.AddText("GOTO/0,0,20\nGOTO/0,0,8\nGOTO/10,0,8\nGOTO/10,20,4\n", flat.get());
  const double uncut = Volume();
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  const double cut = Volume();
  ASSERT_LT(cut, uncut - 200);

  const std::string record = dir.file("session.bin");
  FILE* f = std::fopen(record.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(CutSimWrite(stock->session, f), ERR_OK);
  std::fclose(f);
  std::ifstream sessionIn(record, std::ios::binary);
  const std::string sessionBytes((std::istreambuf_iterator<char>(sessionIn)), std::istreambuf_iterator<char>());
  std::ifstream goldenIn(std::string(QUENLOW_TEST_DATA) + "/simulation/stock_v7_session.bin", std::ios::binary);
  const std::string golden((std::istreambuf_iterator<char>(goldenIn)), std::istreambuf_iterator<char>());
  constexpr size_t kZmapFlagEnd = 116;  // the body up to and with the Z-map flag
  ASSERT_GT(golden.size(), kZmapFlagEnd + 4);
  ASSERT_EQ(golden[kZmapFlagEnd - 4], 1);
  const std::string v7 = golden.substr(0, kZmapFlagEnd) + sessionBytes + golden.substr(golden.size() - 4);
  std::ofstream(dir.file("stock.bin"), std::ios::binary).write(v7.data(), static_cast<std::streamsize>(v7.size()));

  f = std::fopen(dir.file("stock.bin").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Stock_t* raw = nullptr;
  ASSERT_EQ(StockArchiveRead(7.0, f, &raw), ERR_OK);
  EXPECT_EQ(std::fgetc(f), EOF);
  std::fclose(f);
  cutsimjob::StockPtr back(raw);
  ASSERT_NE(back->session, nullptr);
  EXPECT_EQ(back->session->kind, CUTSIM_MACHINEWORKS);
  EXPECT_EQ(back->session->mwState, nullptr);
  ASSERT_NE(back->session->envBytes, nullptr);
  // The session of the reloaded stock, built over its part.
  meshtest::GeomPtr part = meshtest::GeomOf(meshtest::BuiltBox({-2, -1, -3}, {12, 21, 8}));
  ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MACHINEWORKS, 0, nullptr, true, 3, kMsCell, 0.01, nullptr, part.get(),
                         back.get()),
            ERR_OK);
  ASSERT_NE(back->session->mwState, nullptr);
  EXPECT_EQ(back->session->envBytes, nullptr);
  EXPECT_NEAR(mwback::SolidVolume(back->session->mwState->stockSessionPrim), cut, 1e-9 * cut);
  back.reset();
}

// A 5-axis ball pass whose axis tilts from -17 to +17 degrees about Y along
// a row, 2 deep into a block: the first tool change rebuilds the 3-axis
// session as an exact one (the session meets a 5-axis operation), and the
// floor of the exported stock lies within a voxel of the lower of the uncut
// top and the lowest point of the ball over each node, computed here from
// the same poses (interpolated as the kernel's 5-axis move does: the tip
// along the line, the axis turning with it). Shallow enough to leave no
// overhang the rays could not see.
TEST_F(MwSessionJob, AFiveAxisPassLeavesTheFloorItsPosesCut) {
  testsupport::ScratchDir dir;
  const Box_t block{{0, 0, 0}, {30, 20, 10}};
  KernelStock(block, 0, 3);
  stock->session->axisMode = 2;
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 2), 0);  // exact cells of 30 / 100
  const double voxel = 30.0 / 100, radius = 3;
  cutsimjob::ToolPtr ball = cutsimjob::Mill(TOOL_BALL, radius, radius);
  struct Pose {
    Vec3_t tip, axis;
  };
  std::vector<Pose> poses;
  std::string cl = "GOTO/2,10,20,0,0,1\n";
  for (int k = 0; k <= 6; ++k) {
    const double a = (-17 + 34.0 * k / 6) * kPi / 180;
    const Pose p{{4 + 22.0 * k / 6, 10, 8}, {std::sin(a), 0, std::cos(a)}};
    poses.push_back(p);
    char line[160];
    std::snprintf(line, sizeof line, "GOTO/%.6f,%.6f,%.6f,%.9f,%.9f,%.9f\n", p.tip.x, p.tip.y, p.tip.z, p.axis.x,
                  p.axis.y, p.axis.z);
    cl += line;
  }
  cutsimjob::Job job;
  job.AddText(cl, ball.get());
  job.ops()[0]->type = 102;
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  int32_t type = 0;
  ASSERT_EQ(LiSessionGetType(stock->session->mwState->session, &type), 0);
  EXPECT_EQ(type, MW_SESSION_EXACT);

  const int nx = 61, ny = 41;
  const double c = 0.5;
  std::vector<double> want(static_cast<size_t>(nx) * ny, block.max[2]);
  for (size_t k = 0; k + 1 < poses.size(); ++k) {
    for (int s = 0; s <= 40; ++s) {
      const double u = s / 40.0;
      const Vec3_t tip{poses[k].tip.x + u * (poses[k + 1].tip.x - poses[k].tip.x), poses[k].tip.y,
                       poses[k].tip.z + u * (poses[k + 1].tip.z - poses[k].tip.z)};
      Vec3_t ax{poses[k].axis.x + u * (poses[k + 1].axis.x - poses[k].axis.x), 0,
                poses[k].axis.z + u * (poses[k + 1].axis.z - poses[k].axis.z)};
      const double len = std::hypot(ax.x, ax.z);
      ax = Vec3_t{ax.x / len, 0, ax.z / len};
      const Vec3_t centre{tip.x + radius * ax.x, tip.y, tip.z + radius * ax.z};
      for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
          const double dx = i * c - centre.x, dy = j * c - centre.y, d2 = dx * dx + dy * dy;
          if (d2 >= radius * radius) continue;
          double& h = want[static_cast<size_t>(i) * ny + j];
          h = std::min(h, centre.z - std::sqrt(radius * radius - d2));
        }
      }
    }
  }
  const std::u16string stl = MsPath(dir.file("five.stl"));
  ASSERT_EQ(CutSimExport(0.2, stock.get(), stl.c_str()), ERR_OK);
  Geom_t* raw = nullptr;
  ASSERT_EQ(StlImportBinary(stl.c_str(), &raw), ERR_OK);
  MsGeomPtr mesh(raw);
  const std::vector<double> got =
      zmaptest::RayCastHeights(zmaptest::TrianglesOf(mesh.get()), zmaptest::Grid{0, 0, c, nx, ny}, 0);
  // Nodes beside a wall of either are not compared (the block's own edges
  // are walls of the cut stock).
  const std::vector<uint8_t> wall = zmapref::BesideWall(want, nx, ny, c);
  const std::vector<uint8_t> wallCut = zmapref::BesideWall(got, nx, ny, c);
  double worst = 0;
  int wi = -1, wj = -1, floorNodes = 0;
  for (int i = 1; i < nx - 1; ++i) {
    for (int j = 1; j < ny - 1; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      if (wall[k] != 0 || wallCut[k] != 0) continue;
      if (want[k] < block.max[2] - voxel) ++floorNodes;
      const double d = std::fabs(got[k] - want[k]);
      if (d > worst) worst = d, wi = i, wj = j;
    }
  }
  EXPECT_GT(floorNodes, 100);
  EXPECT_LE(worst, voxel) << "at node " << wi << ", " << wj << ": cut " << got[static_cast<size_t>(wi) * ny + wj]
                          << ", poses " << want[static_cast<size_t>(wi) * ny + wj];
}

// An offset stock's 4-axis session: the set-up's Z-map goes to the stock,
// which owns it from then on; a second session replaces the first without
// leaving either Z-map behind (the sanitizers see a leak or a double free).
TEST_F(MwSessionJob, AnOffsetStockKeepsTheZmapItsSetUpBuilt) {
  meshtest::GeomPtr part = meshtest::GeomOf(meshtest::BuiltBox({0, 0, 0}, {20, 10, 6}));
  const double offset = 2;
  Stock_t* raw = nullptr;
  ASSERT_EQ(StockCreate(1, kStockTypeOffset, &part->box, nullptr, &offset, nullptr, nullptr, nullptr, u"Offset", &raw),
            ERR_OK);
  stock.reset(raw);
  ASSERT_EQ(mwback::SetInt(MW_SET_QUALITY, 1), 0);  // the exact session's cells, process-wide
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(CutSimCreate(nullptr, CUTSIM_MACHINEWORKS, 1, nullptr, true, 3, 1.0, 0.05, nullptr, part.get(), raw),
              ERR_OK);
    ASSERT_NE(raw->session, nullptr);
    ASSERT_NE(raw->session->mwState, nullptr);
    EXPECT_EQ(raw->session->zmap, nullptr);
    ASSERT_NE(raw->zmap, nullptr);
    EXPECT_EQ(raw->ownsZmap, 1);
    Box_t box{};
    ASSERT_EQ(CutSimGetBox(raw->session, &box), ERR_OK);
    EXPECT_NEAR(box.max[2], 8, 0.6);
  }
}

// A turning job on the lathe session of a square bar along the lathe's axis
// (X through the origin): each operation is one smooth pass whose nose
// centre (turnOption 1) runs at its radius from beyond the bar's far end to
// beyond its near one, so that the whole bar is turned with no shoulder.
// After each operation the stock is the cylinder of the pass radius less
// the nose: its volume within a voxel layer of the analytic one, and its
// section through the axis (CutSimSlice) at the pass radius less the nose
// at stations along the bar. The session voxelises the bar at 500 cells
// along its length (the coarsest quality), so the bar is long and thin;
// under the sanitizers a longer, coarser bar and one pass (the cut's cost
// follows the voxel along the pass).
TEST_F(MwSessionJob, ATurningJobTurnsTheBarToThePassRadiiLessTheNose) {
  const bool full = testsupport::FullJudges();
  const double length = full ? 16 : 48, half = full ? 1.5 : 0.8, nose = 0.4;
  const std::vector<double> passes = full ? std::vector<double>{1.6, 1.2} : std::vector<double>{1.2};
  KernelStock(Box_t{{0, -half, -half}, {length, half, half}}, 2, 1);
  ASSERT_NE(stock->session->mwState->lathe, nullptr);
  const double voxel = length / 500;
  EXPECT_NEAR(Volume(), 4 * half * half * length, 4 * half * length * voxel);

  TToolValues_t v{};
  v.name = u"Diamond";
  v.noseRadius = nose;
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
  TTool_t* insert = nullptr;
  ASSERT_EQ(TToolCreate(&v, &insert), ERR_OK);
  Tool_t* wrapped = nullptr;
  ASSERT_EQ(ToolCreate(TOOL_FAMILY_TURN, insert, 0, 0, &wrapped), ERR_OK);
  cutsimjob::ToolPtr tool(wrapped);

  MopTurnParams_t turn{};
  turn.side = 0;
  ToolFeedsSpeeds_t feeds{};
  feeds.feedPerRevolution = 1;
  feeds.cutFeed = 0.25;
  cutsimjob::Job job;
  for (size_t k = 0; k < passes.size(); ++k) {
    const double r = passes[k];
    char cl[256];
    std::snprintf(cl, sizeof cl, "GOTO/%.3f,0,%.3f\nGOTO/%.3f,0,%.3f\nGOTO/%.3f,0,%.3f\nGOTO/%.3f,0,%.3f\n",
                  length + 2, r + 3, length + 2, r, -2.0, r, -2.0, r + 3);
    Mop_t* op = job.AddText(cl, tool.get());
    ASSERT_NE(op, nullptr);
    op->type = 404 + static_cast<int32_t>(k);
    op->turnParams = &turn;
    op->turnOption = 1;
    op->feeds = &feeds;
  }
  std::vector<double> volumes;
  std::vector<std::vector<double>> radii;
  const double stations[] = {0.2 * length, 0.45 * length, 0.7 * length, 0.9 * length};
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring(),
                                [&](Mop_t*) {
                                  volumes.push_back(Volume());
                                  // The section through the axis: at each
                                  // station the farthest crossing of its
                                  // loops from the axis.
                                  const Vec3_t point{0, 0, 0}, normal{0, 1, 0};
                                  TraceListNode_t* loops = nullptr;
                                  ASSERT_EQ(CutSimSlice(&point, &normal, stock->session, &loops), ERR_OK);
                                  ASSERT_NE(loops, nullptr);
                                  std::vector<double> reach(std::size(stations), -1);
                                  const TraceListNode_t* n = loops;
                                  do {
                                    const RingNode_t* v0 = RingFirstNode(n->trace);
                                    for (const RingNode_t* a = v0; a != nullptr;) {
                                      const RingNode_t* b = RingNodeNext(a);
                                      if (b == nullptr || b == v0) break;
                                      const TraceVertex_t* p = TraceNodeVertex(a);
                                      const TraceVertex_t* q = TraceNodeVertex(b);
                                      for (size_t s = 0; s < std::size(stations); ++s) {
                                        const double x = stations[s];
                                        if ((p->x - x) * (q->x - x) > 0 || p->x == q->x) continue;
                                        const double t = (x - p->x) / (q->x - p->x);
                                        const double z = p->z + t * (q->z - p->z);
                                        reach[s] = std::max(reach[s], std::fabs(z));
                                      }
                                      a = b;
                                    }
                                    n = TraceListNext(n);
                                  } while (n != loops);
                                  TraceFreeList(&loops);
                                  radii.push_back(reach);
                                }),
            ERR_OK);
  ASSERT_EQ(volumes.size(), passes.size());
  ASSERT_EQ(radii.size(), passes.size());
  for (size_t k = 0; k < passes.size(); ++k) {
    SCOPED_TRACE(k);
    const double r = passes[k] - nose;
    // A voxel layer over the cylinder's surface.
    const double layer = (2 * kPi * r * length + 2 * kPi * r * r) * voxel;
    EXPECT_NEAR(volumes[k], kPi * r * r * length, layer);
    for (size_t s = 0; s < std::size(stations); ++s) {
      EXPECT_NEAR(radii[k][s], r, voxel) << "at x = " << stations[s];
    }
  }
}

// The grid session's height grid (SimGridToGbuff) against the Z-map of the
// same job on the same block: a flat pocket pass, a flat pass on a higher
// level and a ball pass across both, played on a Z-map session and on a
// kind-1 grid session of the same cell. Away from walls and from the
// border the conversion lowers by design, the grid's heights lie within a
// cell of the Z-map's (read between its nodes where the two grids' nodes
// differ), and the cut floors are there at all.
TEST_F(MwSessionJob, TheGridSessionsHeightGridAgreesWithTheZmapOfTheSameJob) {
  const Box_t block{{0, 0, 0}, {30, 20, 10}};
  cutsimjob::ToolPtr flat = cutsimjob::Mill(TOOL_FLAT, 3);
  cutsimjob::ToolPtr ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  const std::string pocket = "GOTO/5,5,20\nGOTO/5,5,6\nGOTO/25,5,6\nGOTO/25,8,6\nGOTO/5,8,6\nGOTO/5,8,20\n";
  const std::string level = "GOTO/5,15,20\nGOTO/5,15,8\nGOTO/25,15,8\nGOTO/25,15,20\n";
  const std::string across = "GOTO/15,-3,20\nGOTO/15,-3,4\nGOTO/15,23,4\nGOTO/15,23,20\n";
  const auto play = [&](Stock_t* s) {
    cutsimjob::Job job;
    job.AddText(pocket + level, flat.get());
    job.AddText(across, ball.get());
    EXPECT_EQ(cutsimjob::Simulate(s, job.ring()), ERR_OK);
  };
  cutsimjob::StockPtr zstock = cutsimjob::BoxStock(block, kMsCell);
  ASSERT_NE(zstock, nullptr);
  play(zstock.get());
  const Gbuff_t* z = zstock->session->zmap;
  ASSERT_NE(z, nullptr);
  KernelStock(block, 0, 3);
  play(stock.get());
  Gbuff_t* gb = nullptr;
  ASSERT_EQ(SimGridToGbuff(stock.get(), &gb), ERR_OK);
  ASSERT_NE(gb, nullptr);
  EXPECT_NEAR(gb->dx, kMsCell, 0.1 * kMsCell);
  // The Z-map's height at a point: bilinear between its four nodes.
  const auto zmapAt = [&](double x, double y) {
    const double u = std::clamp((x - z->x0) / z->dx, 0.0, z->nx - 1.0);
    const double w = std::clamp((y - z->y0) / z->dy, 0.0, z->ny - 1.0);
    const int32_t i = std::min(static_cast<int32_t>(u), z->nx - 2), j = std::min(static_cast<int32_t>(w), z->ny - 2);
    const double fu = u - i, fw = w - j;
    const auto h = [&](int32_t a, int32_t b) { return static_cast<double>(z->heights[GbuffIndex(z, a, b)]); };
    return (1 - fu) * ((1 - fw) * h(i, j) + fw * h(i, j + 1)) + fu * ((1 - fw) * h(i + 1, j) + fw * h(i + 1, j + 1));
  };
  const int nx = gb->nx, ny = gb->ny;
  std::vector<double> grid(static_cast<size_t>(nx) * ny), zm(grid.size());
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      grid[k] = gb->heights[GbuffIndex(gb, i, j)];
      zm[k] = zmapAt(gb->x0 + i * gb->dx, gb->y0 + j * gb->dy);
    }
  }
  const std::vector<uint8_t> wallGrid = zmapref::BesideWall(grid, nx, ny, gb->dx);
  const std::vector<uint8_t> wallZmap = zmapref::BesideWall(zm, nx, ny, gb->dx);
  double worst = 0;
  int wi = -1, wj = -1, compared = 0, pocketFloor = 0, levelFloor = 0, ballFloor = 0;
  for (int i = 2; i < nx - 2; ++i) {
    for (int j = 2; j < ny - 2; ++j) {
      const size_t k = static_cast<size_t>(i) * ny + j;
      if (wallGrid[k] != 0 || wallZmap[k] != 0 || grid[k] <= gb->baseHeight) continue;
      ++compared;
      if (std::fabs(grid[k] - 6) < kMsCell) ++pocketFloor;
      if (std::fabs(grid[k] - 8) < kMsCell) ++levelFloor;
      if (std::fabs(grid[k] - 4) < kMsCell) ++ballFloor;
      const double d = std::fabs(grid[k] - zm[k]);
      if (d > worst) worst = d, wi = i, wj = j;
    }
  }
  EXPECT_GT(compared, nx * ny / 3);
  EXPECT_GT(pocketFloor, 100);
  EXPECT_GT(levelFloor, 50);
  EXPECT_GT(ballFloor, 5);
  EXPECT_LE(worst, kMsCell) << "at node " << wi << ", " << wj << ": grid " << grid[static_cast<size_t>(wi) * ny + wj]
                            << ", Z-map " << zm[static_cast<size_t>(wi) * ny + wj];
  GbuffFree(&gb);
}

}  // namespace
