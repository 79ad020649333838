// Jobs of CL text played through the session on the Z-map (each operation
// read by the text reader, a tool change at each, a cut after every step of
// the motion state, no other call from the host) and judged node by node
// against the exact reference of tests/support/zmap_reference.h, swept
// over the moves as this test reads the CL itself: a ball raster over a
// curved stock, a helical bore no later move cleans, and a plate drilled by
// three drills of 90, 118 and 140 degrees. Nodes beside a vertical wall of
// either are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/box.h"
#include "base/tol.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "simulation/CutSim.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/zmap_reference.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

// The reference's heights of a Z-map's nodes (double), from its heights.
std::vector<double> ZjHeights(const Gbuff_t* z) {
  return std::vector<double>(z->heights, z->heights + static_cast<size_t>(z->nx) * z->ny);
}

void ZjSweep(const Tool_t* tool, const std::vector<Vec3_t>& path, const Gbuff_t* z, std::vector<double>* h) {
  const zmapref::RefTool ref = zmapref::RefToolOf(tool);
  for (size_t i = 1; i < path.size(); ++i) {
    if (std::min(path[i - 1].z, path[i].z) >= z->zMax) continue;
    zmapref::Sweep(ref, path[i - 1], path[i], z->x0, z->y0, z->dx, z->nx, z->ny, h);
  }
}

// The worst difference of the simulated Z-map from the reference away from
// the walls of either, and how many nodes the reference lowered there.
struct ZjVerdict {
  double worst = 0;
  int ix = -1, iy = -1;
  int compared = 0, lowered = 0;
};

ZjVerdict ZjJudge(const Gbuff_t* z, const std::vector<double>& initial, const std::vector<double>& ref) {
  const std::vector<double> sim = ZjHeights(z);
  const std::vector<uint8_t> wallRef = zmapref::BesideWall(ref, z->nx, z->ny, z->dx);
  const std::vector<uint8_t> wallSim = zmapref::BesideWall(sim, z->nx, z->ny, z->dx);
  ZjVerdict v;
  for (size_t k = 0; k < sim.size(); ++k) {
    if (wallRef[k] != 0 || wallSim[k] != 0) continue;
    ++v.compared;
    if (ref[k] < initial[k] - 1e-6) ++v.lowered;
    const double d = std::fabs(sim[k] - ref[k]);
    if (d > v.worst) {
      v.worst = d;
      v.ix = static_cast<int>(k / static_cast<size_t>(z->ny));
      v.iy = static_cast<int>(k % static_cast<size_t>(z->ny));
    }
  }
  return v;
}

void ZjExpect(const Gbuff_t* z, const std::vector<double>& initial, const std::vector<double>& ref, double agree,
              int leastLowered) {
  const ZjVerdict v = ZjJudge(z, initial, ref);
  ASSERT_GE(v.ix, 0) << "nothing compared";
  const size_t k = static_cast<size_t>(v.ix) * z->ny + v.iy;
  EXPECT_LE(v.worst, agree) << "at node " << v.ix << ", " << v.iy << ": simulated " << z->heights[k]
                            << ", reference " << ref[k];
  EXPECT_GE(v.lowered, leastLowered);
  std::printf("[zmap job] %d nodes compared, %d of them cut; worst %.3g\n", v.compared, v.lowered, v.worst);
}

std::string ZjGoto(const Vec3_t& p) {
  char line[96];
  std::snprintf(line, sizeof line, "GOTO/%.9f,%.9f,%.9f\n", p.x, p.y, p.z);
  return line;
}

// A raster of a ball R3 finishing a dome of radius 12 on a floor at 4 (the
// stock 0.5 above it): rows 1 apart, points every 0.5, the tip on the
// ball's offset of the dome, on the floor beyond its foot. The moves down
// the dome's sides and off its foot are sloped every way.
TEST(ZmapClJob, BallRasterOverADome) {
  const double r = 3, dome = 12, cx = 15, cy = 15, floorZ = 4, allowance = 0.5, cell = 0.5;
  auto ball = cutsimjob::Mill(TOOL_BALL, r, r);
  ASSERT_NE(ball, nullptr);
  auto stock = cutsimjob::BoxStock(Box_t{{0, 0, 0}, {30, 30, 20}}, cell);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  // The roughed stock: the dome and the floor, 0.5 above them.
  for (int i = 0; i < z->nx; ++i) {
    for (int j = 0; j < z->ny; ++j) {
      const double d = std::hypot(z->x0 + i * cell - cx, z->y0 + j * cell - cy);
      const double top = floorZ + (d < dome ? std::sqrt(dome * dome - d * d) : 0) + allowance;
      z->heights[static_cast<size_t>(i) * z->ny + j] = static_cast<float>(top);
    }
  }
  const std::vector<double> initial = ZjHeights(z);
  std::vector<Vec3_t> path;
  std::string cl = "RAPID\nGOTO/-2,1,30\nFEDRAT/MMPM,2000\n";
  path.push_back({-2, 1, 30});
  for (int row = 0; row < 29; ++row) {
    const double y = 1 + row;
    for (int k = 0; k <= 64; ++k) {
      const double x = row % 2 == 0 ? -1 + 0.5 * k : 31 - 0.5 * k;
      const double d = std::hypot(x - cx, y - cy), reach = dome + r;
      const double tip = d < reach ? floorZ + std::sqrt(reach * reach - d * d) - r : floorZ;
      const Vec3_t p{x, y, std::max(floorZ, tip)};
      cl += ZjGoto(p);
      path.push_back(p);
    }
  }
  cutsimjob::Job job;
  job.AddText(cl, ball.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  std::vector<double> ref = initial;
  ZjSweep(ball.get(), path, z, &ref);
  ZjExpect(z, initial, ref, 1e-5, z->nx * z->ny / 2);
}

// A flat R4 tool down a helical bore of radius 3: HELIX/2,6 asks for three
// turns from 20.5 to 14.5. Nothing cleans the floor after it: the floor is
// the helix's last turn.
TEST(ZmapClJob, HelicalBoreMakesEveryTurn) {
  double chord = 0;
  ASSERT_EQ(TolGet(TOL_SLOT_CHORD, &chord), ERR_OK);
  ASSERT_EQ(TolSet(TOL_SLOT_CHORD, 1e-4), ERR_OK);
  auto flat = cutsimjob::Mill(TOOL_FLAT, 4);
  auto stock = cutsimjob::BoxStock(Box_t{{70, 15, 0}, {100, 45, 20}}, 0.5);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  const std::vector<double> initial = ZjHeights(z);
  cutsimjob::Job job;
  job.AddText("RAPID\nGOTO/88,30,30\nFEDRAT/MMPM,300\nGOTO/88,30,20.5\nHELIX/2,6\nCIRCLE/85,30,20.5,0,0,1,3\n"
              "GOTO/88,30,14.5\nRAPID\nGOTO/88,30,30\n",
              flat.get());
  const ErrorKind rc = cutsimjob::Simulate(stock.get(), job.ring());
  TolSet(TOL_SLOT_CHORD, chord);
  ASSERT_EQ(rc, ERR_OK);
  // The reference's own reading: three turns (6 / 2), z falling evenly.
  std::vector<Vec3_t> path{{88, 30, 30}, {88, 30, 20.5}};
  const std::vector<Vec3_t> helix = zmapref::HelixPoints(85, 30, true, {88, 30, 20.5}, {88, 30, 14.5}, 3, 1e-4);
  path.insert(path.end(), helix.begin() + 1, helix.end());
  path.push_back({88, 30, 30});
  std::vector<double> ref = initial;
  ZjSweep(flat.get(), path, z, &ref);
  // The chords of both lie within 1e-4 of the helix.
  ZjExpect(z, initial, ref, 1e-3, 300);
  // The bore's floor under the axis, where the tool passed lowest last.
  const size_t centre = static_cast<size_t>(std::lround((85 - z->x0) / z->dx)) * z->ny +
                        static_cast<size_t>(std::lround((30 - z->y0) / z->dx));
  EXPECT_NEAR(z->heights[centre], 14.5, 1e-4);
}

// A plate drilled from CL text by three drills, each its own operation, the
// hole cycle as a file gives it (CYCLE/DRILL, the hole points, CYCLE/OFF):
// every hole 12 deep from 2 above the top, with the point its drill's angle
// leaves.
TEST(ZmapClJob, DrilledPlateFromClText) {
  auto stock = cutsimjob::BoxStock(Box_t{{0, 0, 0}, {60, 30, 20}}, 0.25);
  ASSERT_NE(stock, nullptr);
  Gbuff_t* z = stock->session->zmap;
  const std::vector<double> initial = ZjHeights(z);
  const double angles[] = {90, 118, 140};
  std::vector<cutsimjob::ToolPtr> drills;
  cutsimjob::Job job;
  std::vector<double> ref = initial;
  for (int n = 0; n < 3; ++n) {
    drills.push_back(cutsimjob::Drill(4, angles[n]));
    ASSERT_NE(drills.back(), nullptr);
    const double y = 7 + 8 * n;
    char cl[512];
    std::snprintf(cl, sizeof cl,
                  "RAPID\nGOTO/10,%g,30\nCYCLE/DRILL,12,IPM,200,CLEAR,2\nGOTO/10,%g,20\nGOTO/30,%g,20\nGOTO/50,%g,20\n"
                  "CYCLE/OFF\nRAPID\nGOTO/50,%g,30\n",
                  y, y, y, y, y);
    job.AddText(cl, drills.back().get());
    for (double x : {10.0, 30.0, 50.0}) {
      ZjSweep(drills.back().get(), {{x, y, 22}, {x, y, 8}, {x, y, 22}}, z, &ref);
    }
  }
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  ZjExpect(z, initial, ref, 1e-5, 9 * 400);
  // Each hole's bottom at its point.
  for (int n = 0; n < 3; ++n) {
    const size_t at = static_cast<size_t>(std::lround(30 / z->dx)) * z->ny + static_cast<size_t>(std::lround((7 + 8 * n) / z->dx));
    EXPECT_NEAR(z->heights[at], 8, 1e-5) << angles[n];
  }
}

}  // namespace
