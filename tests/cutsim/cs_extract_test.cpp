// The cut solid read back: the extracted mesh of each test stock is closed
// and consistently oriented and holds the grid's volume; admesh reads its
// binary STL as one part with nothing to mend and the same volume; the box
// of the material matches the analytic box; a turned stock keeps its volume
// and takes the turned box; an empty stock gives an empty mesh; bad
// tolerances, paths and turns are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/box.h"
#include "base/error.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsStock.h"
#include "cutsim/internal/CsCheck.h"
#include "mesh/MeshCheck.h"
#include "mesh/mesh.h"
#include "tests/support/admesh_report.h"
#include "tests/support/closed_mesh_judge.h"
#include "tests/support/cs_fixtures.h"
#include "tests/support/judge_depth.h"
#include "tests/support/scratch_dir.h"

namespace {

using csfix::Volume;

constexpr double kSide = 10, kTop = 2.5;

struct MeshHolder {
  Mesh_t* mesh = nullptr;
  ~MeshHolder() { MeshFree(&mesh); }
};

// Cells across the test stocks: the mesh build and admesh grow with the
// surface's voxels, so the sanitizer build meshes a coarser grid.
int32_t Cells() { return testsupport::FullJudges() ? 200 : 140; }

// STL files go to a folder of the test's own, removed with it.
const testsupport::ScratchDir& Scratch() {
  static const testsupport::ScratchDir dir;
  return dir;
}

std::string TempPath(const std::string& name) { return Scratch().file(name + ".stl"); }

// A block with a tilted flat pass across its top and a sampled swing
// beside it.
csfix::StockPtr CutBlock(int32_t cells) {
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, cells);
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(1.5, 4));
  if (!stock || !tool) return {};
  const double s = std::sin(0.35), c = std::cos(0.35);
  const CsPose_t a{{3, -2, kTop - 0.3}, {s, 0, c}, 0}, b{{3, kSide + 2, kTop - 0.3}, {s, 0, c}, 0};
  const CsPose_t p{{7, 1, kTop - 0.5}, {-s, 0, c}, 0}, q{{7, 9, kTop - 0.5}, {s, 0, c}, 0};
  if (CsCutLinearTilted(stock.get(), tool.get(), &a, &b) != ERR_OK) return {};
  if (CsCutSampled(stock.get(), tool.get(), &p, &q, nullptr) != ERR_OK) return {};
  return stock;
}

void ExpectBoxNear(const Box_t& got, const Box_t& want, double tol) {
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(got.min[a], want.min[a], tol) << "axis " << a;
    EXPECT_NEAR(got.max[a], want.max[a], tol) << "axis " << a;
  }
}

// Mesh, STL and admesh against the grid's volume.
void ExpectSoundExtraction(CsStock_t* stock, double tolerance, const std::string& name) {
  const double grid = Volume(stock);
  MeshHolder held;
  ASSERT_EQ(CsExtractMesh(stock, tolerance, &held.mesh), ERR_OK);
  ASSERT_NE(held.mesh, nullptr);
  EXPECT_EQ(MeshCheck(held.mesh), ERR_OK);
  int32_t closed = 0;
  ASSERT_EQ(MeshIsClosed(held.mesh, &closed), ERR_OK);
  EXPECT_EQ(closed, 1);
  const testsupport::ClosedMeshSolid solid = testsupport::JudgeClosedMesh(held.mesh);
  EXPECT_GT(solid.triangles, 0);
  EXPECT_EQ(solid.unpaired, 0);
  EXPECT_EQ(solid.repeated, 0);
  EXPECT_EQ(solid.degenerate, 0);
  EXPECT_NEAR(solid.volume, grid, 0.01 * grid);

  const std::string path = TempPath(name);
  const std::u16string wide = UStrFromUtf8(path.c_str());
  ASSERT_EQ(CsWriteStl(held.mesh, wide.c_str(), name.c_str()), ERR_OK);
  // The header holds the name, then the count; 50 bytes a facet follow.
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t header[84] = {};
  ASSERT_EQ(fread(header, 1, sizeof header, f), sizeof header);
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fclose(f);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header)), name);
  const uint32_t count = header[80] | header[81] << 8 | header[82] << 16 | static_cast<uint32_t>(header[83]) << 24;
  EXPECT_EQ(count, static_cast<uint32_t>(held.mesh->triangleCount));
  EXPECT_EQ(size, 84 + 50 * static_cast<long>(count));
  if (admeshtest::AdmeshInstalled()) {
    const admeshtest::AdmeshReport r = admeshtest::RunAdmesh(path);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(r.facets, static_cast<long>(count));
    EXPECT_EQ(r.parts, 1);
    EXPECT_EQ(r.edgesFixed, 0);
    EXPECT_EQ(r.facetsReversed, 0);
    EXPECT_EQ(r.backwardsEdges, 0);
    EXPECT_EQ(r.facetsAdded, 0);
    EXPECT_EQ(r.facetsRemoved, 0);
    EXPECT_EQ(r.degenerate, 0);
    EXPECT_NEAR(r.volume, grid, 0.01 * grid);
  }
  std::remove(path.c_str());
}

TEST(CsExtract, CutBlockGivesAClosedOrientedMeshAndStlOfItsVolume) {
  csfix::StockPtr stock = CutBlock(Cells());
  ASSERT_NE(stock, nullptr);
  const double voxel = CsStockVoxel(stock.get());
  for (double share : {0.1, 1.0}) {
    SCOPED_TRACE(share);
    ExpectSoundExtraction(stock.get(), share * voxel, "cut_block");
  }
  // The passes leave the block's extent: its box stays.
  Box_t box{};
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{0, 0, 0}, {kSide, kSide, kTop}}, voxel);
}

// A block turned 30 degrees about a line along Z through (2, 3): the same
// volume, and the box of the turned corners.
TEST(CsExtract, TurnedBlockKeepsItsVolumeAndTakesTheTurnedBox) {
  const Box_t block{{0, 0, 0}, {4, 2, 1}};
  csfix::StockPtr stock = csfix::BoxStock(block, Cells());
  ASSERT_NE(stock, nullptr);
  const double voxel = CsStockVoxel(stock.get());
  const Vec3_t point{2, 3, 0}, axis{0, 0, 2};
  ASSERT_EQ(CsStockRotate(stock.get(), &point, &axis, 30), ERR_OK);
  EXPECT_NEAR(Volume(stock.get()), 8, 0.01 * 8);
  Box_t want{{HUGE_VAL, HUGE_VAL, 0}, {-HUGE_VAL, -HUGE_VAL, 1}};
  const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
  for (double x : {0.0, 4.0}) {
    for (double y : {0.0, 2.0}) {
      // Counter-clockwise seen from +Z (the right-hand rule about +Z).
      const double tx = point.x + c * (x - point.x) - s * (y - point.y);
      const double ty = point.y + s * (x - point.x) + c * (y - point.y);
      want.min[0] = std::min(want.min[0], tx), want.max[0] = std::max(want.max[0], tx);
      want.min[1] = std::min(want.min[1], ty), want.max[1] = std::max(want.max[1], ty);
    }
  }
  Box_t box{};
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, want, voxel);
  ExpectSoundExtraction(stock.get(), 0.5 * voxel, "turned_block");
  // Turned about a tilted line, the floor follows the lowest point.
  const Vec3_t tilted{1, 1, 0};
  ASSERT_EQ(CsStockRotate(stock.get(), &point, &tilted, 45), ERR_OK);
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  EXPECT_LT(box.min[2], -0.5);
  EXPECT_NEAR(Volume(stock.get()), 8, 0.02 * 8);
}

// A stock cut to nothing: an empty mesh, volume 0, no box; its STL holds the
// header and a zero count.
TEST(CsExtract, EmptyStockGivesAnEmptyMesh) {
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {2, 2, 1}}, 50);
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(4, 6));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(tool, nullptr);
  const CsPose_t p = csfix::Vertical(1, 1, -1);
  ASSERT_EQ(CsCutLinear(stock.get(), tool.get(), &p, &p), ERR_OK);
  EXPECT_NEAR(Volume(stock.get()), 0, 1e-9);
  MeshHolder held;
  ASSERT_EQ(CsExtractMesh(stock.get(), 0.01, &held.mesh), ERR_OK);
  ASSERT_NE(held.mesh, nullptr);
  EXPECT_EQ(held.mesh->triangleCount, 0);
  Box_t box{};
  EXPECT_EQ(CsStockBox(stock.get(), &box), ERR_EMPTY);
  const std::string path = TempPath("empty");
  const std::u16string wide = UStrFromUtf8(path.c_str());
  ASSERT_EQ(CsWriteStl(held.mesh, wide.c_str(), "empty"), ERR_OK);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(ftell(f), 84);
  fclose(f);
  std::remove(path.c_str());
}

// The box is kept from one query to the next (a grid session asks for it
// once per column): every change of the stock gives the box of what is
// left, not the one kept. Each step asks before and after the change.
TEST(CsExtract, TheBoxFollowsEveryChangeOfTheStock) {
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {4, 2, 1}}, 80);
  csfix::ToolPtr tool = csfix::ProfileTool(csfix::FlatProfile(0.75, 6));
  ASSERT_NE(stock, nullptr);
  ASSERT_NE(tool, nullptr);
  const double voxel = CsStockVoxel(stock.get());
  Box_t box{};
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{0, 0, 0}, {4, 2, 1}}, voxel);
  // A flat end mill of radius 0.75 across the block's end, through its depth.
  ASSERT_EQ(csfix::Move(stock.get(), tool.get(), {3.5, -1, -1}, {3.5, 3, -1}), ERR_OK);
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{0, 0, 0}, {2.75, 2, 1}}, voxel);
  const Vec3_t offset{1, -2, 0.5};
  ASSERT_EQ(CsStockTranslate(stock.get(), &offset), ERR_OK);
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{1, -2, 0.5}, {3.75, 0, 1.5}}, voxel);
  // A copy is cut on its own: its box and the stock's each follow their own cuts.
  CsStock_t* copied = nullptr;
  ASSERT_EQ(CsStockCopy(stock.get(), &copied), ERR_OK);
  csfix::StockPtr copy(copied);
  ASSERT_EQ(csfix::Move(copy.get(), tool.get(), {1.25, -3, -1}, {1.25, 1, -1}), ERR_OK);
  ASSERT_EQ(CsStockBox(copy.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{2, -2, 0.5}, {3.75, 0, 1.5}}, voxel);
  ASSERT_EQ(CsStockBox(stock.get(), &box), ERR_OK);
  ExpectBoxNear(box, Box_t{{1, -2, 0.5}, {3.75, 0, 1.5}}, voxel);
  // Cut away to nothing, the stock has no box.
  for (double y = -2.5; y <= 0.5; y += 0.5)
    ASSERT_EQ(csfix::Move(stock.get(), tool.get(), {0.5, y, -1}, {4.5, y, -1}), ERR_OK);
  EXPECT_EQ(CsStockBox(stock.get(), &box), ERR_EMPTY);
}

TEST(CsExtract, RefusesBadTolerancesPathsAndTurns) {
  csfix::StockPtr stock = csfix::BoxStock(Box_t{{0, 0, 0}, {2, 2, 1}}, 40);
  ASSERT_NE(stock, nullptr);
  for (double tol : {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(tol);
    Mesh_t* mesh = reinterpret_cast<Mesh_t*>(&tol);
    EXPECT_EQ(CsExtractMesh(stock.get(), tol, &mesh), ERR_BAD_ARG);
    EXPECT_EQ(mesh, nullptr);
  }
  MeshHolder held;
  ASSERT_EQ(CsExtractMesh(stock.get(), 0.05, &held.mesh), ERR_OK);
  EXPECT_EQ(CsWriteStl(held.mesh, u"/nonexistent-folder/part.stl", "part"), ERR_WRITE);
  EXPECT_EQ(CsWriteStl(held.mesh, u"/nonexistent-folder/part.stl", "part"), -17);
  EXPECT_EQ(CsWriteStl(nullptr, u"x.stl", "part"), ERR_BAD_ARG);

  CsStock_t* copy = nullptr;
  ASSERT_EQ(CsStockCopy(stock.get(), &copy), ERR_OK);
  csfix::StockPtr kept(copy);
  const Vec3_t point{0, 0, 0}, zero{0, 0, 0}, up{0, 0, 1};
  EXPECT_EQ(CsStockRotate(stock.get(), &point, &zero, 30), ERR_BAD_ARG);
  EXPECT_EQ(CsStockRotate(stock.get(), &point, &up, std::numeric_limits<double>::quiet_NaN()), ERR_BAD_ARG);
  EXPECT_EQ(CsStockRotate(stock.get(), &point, &up, 1e9), ERR_BAD_ARG);
  EXPECT_TRUE(CsStockSameGrid(stock.get(), kept.get()));
}

}  // namespace
