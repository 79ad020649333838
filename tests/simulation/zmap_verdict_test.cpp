// The verdict fixture on stocks simulated through the session: a flat
// raster down to a flat part leaves neither gouge nor excess; a pass or a
// plunge 0.1 too deep gouges by 0.1 where it went; stock left standing is
// excess only where the mask asks for a finish.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/box.h"
#include "buffers/GBUFF.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "tests/support/cutsim_job.h"
#include "tests/support/zmap_verdict.h"
#include "tools/mtool.h"

namespace {

const Box_t kZvBlock{{0, 0, 0}, {40, 30, 10}};
constexpr double kZvCell = 0.5;
constexpr double kZvFloat = 1e-5;  // heights are stored in single precision

struct ZvGeomDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using ZvGeomPtr = std::unique_ptr<Geom_t, ZvGeomDeleter>;

// The designed part: the block's footprint up to z = 5.
ZvGeomPtr ZvFlatPart() {
  const Box_t box{{0, 0, 0}, {40, 30, 5}};
  const Vec3_t none{0, 0, 0};
  Geom_t* g = nullptr;
  EXPECT_EQ(GeomCreateStockBox(&box, &none, &g), ERR_OK);
  return ZvGeomPtr(g);
}

// A flat-tool raster at z over the block, rows `step` apart from y = 0.25
// up to yEnd, each row from x = -4 to 44; up to 20 at both ends.
std::string ZvRaster(double z, double step, double yEnd = 34) {
  std::string cl = "GOTO/-4,0.25,20\n";
  bool right = true;
  for (double y = 0.25; y <= yEnd; y += step) {
    const double x0 = right ? -4 : 44, x1 = right ? 44 : -4;
    cl += "GOTO/" + std::to_string(x0) + "," + std::to_string(y) + "," + std::to_string(z) + "\n";
    cl += "GOTO/" + std::to_string(x1) + "," + std::to_string(y) + "," + std::to_string(z) + "\n";
    right = !right;
  }
  return cl + "GOTO/" + std::string(right ? "-4" : "44") + ",34,20\n";
}

// The block cut by the flat tool's raster at z = 5 (stepover 4 below its
// diameter 6); null, with a test failure, when it cannot be made.
cutsimjob::StockPtr ZvRastered(Tool_t* flat, double yEnd = 34) {
  auto stock = cutsimjob::BoxStock(kZvBlock, kZvCell);
  if (stock == nullptr) return stock;
  cutsimjob::Job job;
  job.AddText(ZvRaster(5, 4, yEnd), flat);
  EXPECT_EQ(cutsimjob::Simulate(stock.get(), job.ring()), ERR_OK);
  return stock;
}

TEST(ZmapVerdict, FlatRasterOnAFlatPartNeitherGougesNorLeaves) {
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto part = ZvFlatPart();
  auto stock = ZvRastered(flat.get());
  ASSERT_NE(stock, nullptr);
  const zmapverdict::Verdict v = zmapverdict::Judge(stock->session->zmap, part.get(), {}, 0);
  EXPECT_NEAR(v.gouge, 0, kZvFloat);
  EXPECT_NEAR(v.excess, 0, kZvFloat);
  // With an allowance, the same stock stands that much inside it.
  EXPECT_NEAR(zmapverdict::Judge(stock->session->zmap, part.get(), {}, 0.25).excess, -0.25, kZvFloat);
}

TEST(ZmapVerdict, APassTooDeepGougesWhereItWent) {
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto part = ZvFlatPart();
  auto stock = ZvRastered(flat.get());
  ASSERT_NE(stock, nullptr);
  const Gbuff_t* z = stock->session->zmap;
  // One pass along y = 12 at 4.9 from x = 10.25 to x = 30.25: the first
  // cell in the verdict's order it lowers is the one 3 to the left of its
  // start (x = 7.5 lies nearer than the radius, x = 7 not).
  cutsimjob::Job pass;
  pass.AddText("GOTO/10.25,12,20\nGOTO/10.25,12,4.9\nGOTO/30.25,12,4.9\nGOTO/30.25,12,20\n", flat.get());
  ASSERT_EQ(cutsimjob::Simulate(stock.get(), pass.ring()), ERR_OK);
  zmapverdict::Verdict v = zmapverdict::Judge(z, part.get(), {}, 0);
  EXPECT_NEAR(v.gouge, 0.1, kZvFloat);
  EXPECT_EQ(v.gougeCell.ix, 15);  // x = 7.5
  EXPECT_EQ(v.gougeCell.iy, 22);  // y = 11: 12 - sqrt(9 - 2.75^2) = 10.8 lies nearer
  EXPECT_NEAR(v.excess, 0, kZvFloat);

  // A ball plunged 0.1 too deep with its tip over node (40, 24): the
  // deepest gouge is there, 0.1.
  auto ball = cutsimjob::Mill(TOOL_BALL, 2, 2);
  auto fresh = ZvRastered(flat.get());
  ASSERT_NE(fresh, nullptr);
  cutsimjob::Job plunge;
  plunge.AddText("GOTO/20,12,20\nGOTO/20,12,4.9\nGOTO/20,12,20\n", ball.get());
  ASSERT_EQ(cutsimjob::Simulate(fresh.get(), plunge.ring()), ERR_OK);
  v = zmapverdict::Judge(fresh->session->zmap, part.get(), {}, 0);
  EXPECT_NEAR(v.gouge, 0.1, kZvFloat);
  EXPECT_EQ(v.gougeCell.ix, 40);
  EXPECT_EQ(v.gougeCell.iy, 24);
}

TEST(ZmapVerdict, StockLeftIsExcessOnlyWhereTheMaskAsks) {
  auto flat = cutsimjob::Mill(TOOL_FLAT, 3);
  auto part = ZvFlatPart();
  auto stock = ZvRastered(flat.get(), 17);  // rows up to y = 16.25: cut up to y = 19.25
  ASSERT_NE(stock, nullptr);
  const Gbuff_t* z = stock->session->zmap;
  // Everywhere: the block's top 5 above the part, first at y = 19.5.
  zmapverdict::Verdict v = zmapverdict::Judge(z, part.get(), {}, 0);
  EXPECT_NEAR(v.excess, 5, kZvFloat);
  EXPECT_EQ(v.excessCell.ix, 1);
  EXPECT_EQ(v.excessCell.iy, 39);
  EXPECT_NEAR(v.gouge, 0, kZvFloat);
  // Masked to the cut half: nothing left.
  std::vector<uint8_t> mask(static_cast<size_t>(z->nx) * z->ny, 0);
  for (int32_t ix = 0; ix < z->nx; ++ix) {
    for (int32_t iy = 0; iy < z->ny; ++iy) mask[static_cast<size_t>(ix) * z->ny + iy] = iy * kZvCell < 18 ? 1 : 0;
  }
  v = zmapverdict::Judge(z, part.get(), mask, 0);
  EXPECT_NEAR(v.excess, 0, kZvFloat);
}

}  // namespace
