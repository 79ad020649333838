// A whole job simulated on the Z-map and checked against two independent
// readings of the same program. The job, written here as CL text: a ball
// raster over one side of a block, a flat-tool contour on the other side
// entered by a helix and cut with arcs both ways, and two drilled holes,
// with transfers above the stock between them. Each operation is read back
// with the text CL reader and played through the session (tool change at
// each operation, a cut after each step of the motion state).
//
// The references sweep the brute-force tool of tests/support/zmap_reference.h
// (a) over the CL records as this test reads them itself (arcs and helix
// turns at a chord of a tenth of the cell, each drilled hole from its R
// plane to its bottom) and (b) over the moves LinuxCNC's interpreter makes of
// the program posted with the LinuxCNC example definition (the shared
// canonical reader, with every helix turn and the tool of each move). The
// simulated Z-map must agree with both within the larger of that chord and
// 1e-4 everywhere but beside a vertical wall, and leave no gouge in the
// designed part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "cls/CLS.h"
#include "cls/ClsCycleExpand.h"
#include "simulation/CutSimSession.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/file_text.h"
#include "tests/support/judge_depth.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/simulated_job.h"
#include "tests/support/zmap_reference.h"
#include "tests/support/zmap_verdict.h"
#include "tools/mtool.h"

namespace {

namespace fs = std::filesystem;

const Box_t kSjBlock{{0, 0, 0}, {60, 40, 20}};
constexpr double kSjCell = 0.5;
constexpr double kSjChord = kSjCell / 10;
constexpr double kSjAgree = std::max(kSjChord, 1e-4);
// Tip heights at or above this leave the block alone.
constexpr double kSjAboveStock = 20;

// ---- Sweeping --------------------------------------------------------------------

std::vector<double> SjSweep(const Gbuff_t* initial, const std::vector<simjob::Move>& moves, const simjob::Tools& tools) {
  std::vector<double> h(initial->heights, initial->heights + static_cast<size_t>(initial->nx) * initial->ny);
  std::map<int, zmapref::RefTool> ref;
  for (int n = 1; n <= 3; ++n) ref[n] = zmapref::RefToolOf(tools.ByNumber(n));
  for (const simjob::Move& m : moves) {
    if (std::min(m.a.z, m.b.z) >= kSjAboveStock) continue;
    zmapref::Sweep(ref.at(m.tool), m.a, m.b, initial->x0, initial->y0, kSjCell, initial->nx, initial->ny, &h);
  }
  return h;
}

// The largest difference between the simulation and a reference away from
// the walls of either, with its node; the count of nodes compared.
struct SjDiff {
  double worst = -1;
  int ix = -1, iy = -1;
  int compared = 0;
};

SjDiff SjCompare(const Gbuff_t* z, const std::vector<double>& ref) {
  const std::vector<double> sim(z->heights, z->heights + ref.size());
  const std::vector<uint8_t> wallRef = zmapref::BesideWall(ref, z->nx, z->ny, kSjCell);
  const std::vector<uint8_t> wallSim = zmapref::BesideWall(sim, z->nx, z->ny, kSjCell);
  SjDiff d;
  for (int i = 0; i < z->nx; ++i) {
    for (int j = 0; j < z->ny; ++j) {
      const size_t k = static_cast<size_t>(i) * z->ny + j;
      if (wallRef[k] != 0 || wallSim[k] != 0) continue;
      ++d.compared;
      const double diff = std::fabs(sim[k] - ref[k]);
      if (diff > d.worst) d.worst = diff, d.ix = i, d.iy = j;
    }
  }
  return d;
}

void SjExpectAgrees(const Gbuff_t* z, const std::vector<double>& ref, const char* which) {
  const SjDiff d = SjCompare(z, ref);
  ASSERT_GE(d.ix, 0) << "nothing compared with " << which;
  const size_t k = static_cast<size_t>(d.ix) * z->ny + d.iy;
  EXPECT_LE(d.worst, kSjAgree) << "at node " << d.ix << ", " << d.iy << ": simulated " << z->heights[k] << ", "
                               << which << " " << ref[k];
  EXPECT_GT(d.compared, z->nx * z->ny / 2) << which;
}

// ---- The designed part ---------------------------------------------------------

struct SjGeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};

// The floor 4 under everything, 16 under the raster, 12 under the contour;
// the holes go into the floor.
std::unique_ptr<Geom_t, SjGeomDeleter> SjDesignedPart() {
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
  return std::unique_ptr<Geom_t, SjGeomDeleter>(part);
}

// ---- The job -----------------------------------------------------------------------

TEST(SimulatedJob, TheZmapAgreesWithTheClAndWithTheInterpretedProgram) {
  testsupport::ScratchDir dir;
  simjob::Tools tools;
  ASSERT_NE(tools.ball, nullptr);
  ASSERT_NE(tools.flat, nullptr);
  ASSERT_NE(tools.drill, nullptr);
  const std::string texts[] = {simjob::BallRaster(), simjob::kContour, simjob::kDrill};

  // The simulation: each operation read with the text reader, its hole
  // cycles expanded for the walk, its tool borrowed.
  auto stock = cutsimjob::BoxStock(kSjBlock, kSjCell);
  ASSERT_NE(stock, nullptr);
  const Gbuff_t* z = stock->session->zmap;
  cutsimjob::StockPtr initialStock = cutsimjob::BoxStock(kSjBlock, kSjCell);
  ASSERT_NE(initialStock, nullptr);
  const Gbuff_t* initial = initialStock->session->zmap;
  cutsimjob::Job job;
  for (int n = 1; n <= 3; ++n) {
    ErrorKind rc = ERR_OK;
    ClsDocument_t* doc = ReadString(texts[n - 1], &rc);
    ASSERT_EQ(rc, ERR_OK);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ClsCycleExpandHoles(doc), ERR_OK);
    job.Add(doc, const_cast<Tool_t*>(tools.ByNumber(n)));
  }
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);

  // (a) The CL text read here.
  std::vector<simjob::Move> clMoves;
  Vec3_t at{};
  bool started = false;
  for (int n = 1; n <= 3; ++n) simjob::ReadCl(texts[n - 1], n, kSjChord, &at, &started, &clMoves);
  const std::vector<double> refCl = SjSweep(initial, clMoves, tools);
  SjExpectAgrees(z, refCl, "the CL reference");

  // Every operation cut: the raster's floor, the contour's floor, the holes.
  auto height = [&](double x, double y) {
    return z->heights[static_cast<size_t>(std::lround(x / kSjCell)) * z->ny + static_cast<size_t>(std::lround(y / kSjCell))];
  };
  EXPECT_NEAR(height(30, 6), 16, 1e-4);
  EXPECT_NEAR(height(25, 31), 12, 1e-4);
  EXPECT_NEAR(height(8, 31), 5, 1e-4);
  EXPECT_NEAR(height(52, 31), 5, 1e-4);
  EXPECT_NEAR(height(30, 31), 20, 1e-4);  // the contour's island

  // The designed part is not gouged anywhere.
  auto part = SjDesignedPart();
  const zmapverdict::Verdict v = zmapverdict::Judge(z, part.get(), {}, 0);
  EXPECT_LE(v.gouge, 1e-4) << "at node " << v.gougeCell.ix << ", " << v.gougeCell.iy;

  // (b) The program as LinuxCNC's interpreter runs it.
  std::ofstream(dir.file("in.cl")) << texts[0] << texts[1] << texts[2];
  fs::copy_file(fs::path(QUENLOW_SOURCE_DIR) / "examples" / "linuxcnc_mill.spm", dir.file("mill.spm"));
  const std::string post = "cd '" + dir.path() + "' && '" + QUENLOW_POST_PROGRAM +
                           "' mill.spm in.cl out.nc > post.out 2> post.err < /dev/null";
  ASSERT_EQ(std::system(post.c_str()), 0) << testfiles::ReadFile(dir.file("post.err"));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  const std::string canon =
      posting_test::Rs274Canon(dir.path(), fs::path(QUENLOW_TEST_DATA) / "post" / "linuxcnc.tbl");
  const std::vector<posting_test::CanonMove> canonMoves = posting_test::CanonMoves(canon);
  ASSERT_FALSE(canonMoves.empty()) << canon;
  std::vector<simjob::Move> ncMoves;
  int helixTurns = 0;
  for (size_t i = 0; i < canonMoves.size(); ++i) {
    const posting_test::CanonMove& m = canonMoves[i];
    ASSERT_GE(m.tool, 1) << "a move before the first tool change";
    ASSERT_LE(m.tool, 3);
    if (m.arc && m.turns > 1) helixTurns += m.turns;
    // The interpreter starts at its origin, which is no place of the job:
    // the first move only puts the tool where the program begins.
    if (i == 0) continue;
    Vec3_t from{m.start.x, m.start.y, m.start.z};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, kSjChord)) {
      const Vec3_t to{p.x, p.y, p.z};
      ncMoves.push_back({from, to, m.tool});
      from = to;
    }
  }
  EXPECT_EQ(helixTurns, 3) << canon;
  const std::vector<double> refNc = SjSweep(initial, ncMoves, tools);
  SjExpectAgrees(z, refNc, "the program reference");
}

}  // namespace
