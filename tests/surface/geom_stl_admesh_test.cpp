// The STL files of part geometries judged by an independent reader: admesh
// reads what GeomWriteStlBinaryFile and GeomWriteStlAsciiFile write of stock
// blocks, capped cylinders, revolved profiles and merged extrusions, and must
// count our facets, find the analytic volume within the chord error and, for
// a closed merged solid, no backwards edge and nothing to fix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/tol.h"
#include "surface/GeomBuild.h"
#include "surface/GeomOutput.h"
#include "tests/support/admesh_report.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/trace_region_fixture.h"

namespace {

using admeshtest::AdmeshInstalled;
using admeshtest::AdmeshReport;
using admeshtest::RunAdmesh;

struct GeomHandleDeleter {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using GeomHandle = std::unique_ptr<Geom_t, GeomHandleDeleter>;

struct Solid {
  std::string what;
  GeomHandle geom;
  double volumeLow, volumeHigh;
};

// Both files of a closed solid: admesh counts our facets, finds a volume in
// the analytic bounds and nothing to mend.
void Judge(const Solid& s, const testsupport::ScratchDir& dir) {
  int32_t total = 0, hidden = 0;
  GeomTriangleCounts(s.geom.get(), &total, nullptr, &hidden);
  ASSERT_EQ(hidden, 0) << s.what;
  for (int binary = 0; binary < 2; ++binary) {
    const std::string path = dir.file(s.what + (binary ? ".bin.stl" : ".txt.stl"));
    const std::u16string wide = UStrFromUtf8(path.c_str());
    ASSERT_EQ(binary ? GeomWriteStlBinaryFile(wide.c_str(), s.geom.get())
                     : GeomWriteStlAsciiFile(wide.c_str(), s.geom.get()),
              ERR_OK)
        << s.what;
    const AdmeshReport r = RunAdmesh(path);
    ASSERT_TRUE(r.read) << s.what << " " << path;
    EXPECT_EQ(r.facets, total) << s.what;
    EXPECT_EQ(r.parts, 1) << s.what;
    EXPECT_EQ(r.backwardsEdges, 0) << s.what;
    EXPECT_EQ(r.edgesFixed, 0) << s.what;
    EXPECT_EQ(r.facetsReversed, 0) << s.what;
    EXPECT_EQ(r.facetsRemoved, 0) << s.what;
    EXPECT_EQ(r.facetsAdded, 0) << s.what;
    EXPECT_EQ(r.degenerate, 0) << s.what;
    // admesh sums in single precision and prints six decimals.
    const double slack = 1e-5 + 1e-5 * s.volumeHigh;
    EXPECT_GE(r.volume, s.volumeLow - slack) << s.what << (binary ? " binary" : " ascii");
    EXPECT_LE(r.volume, s.volumeHigh + slack) << s.what << (binary ? " binary" : " ascii");
  }
}

Box_t MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  return Box_t{{x0, y0, z0}, {x1, y1, z1}};
}

Trace_t* Circle(double cx, double cy, double r) {
  const Vec3_t c{cx, cy, 0}, x{1, 0, 0}, n{0, 0, 1};
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCircleCreate(&c, r, &x, &n, &t), ERR_OK);
  return t;
}

TEST(GeomStlAdmesh, StockShapesCylindersRevolvedAndExtrudedSolids) {
  if (!AdmeshInstalled()) GTEST_SKIP() << "admesh is not installed";
  testsupport::ScratchDir dir;
  std::vector<Solid> solids;
  Geom_t* raw = nullptr;

  const Box_t box = MakeBox(-1, 2, 0.5, 3, 4, 1.5);
  const Vec3_t margins{0.5, 0.25, 1};
  ASSERT_EQ(GeomCreateStockBox(&box, &margins, &raw), ERR_OK);
  solids.push_back({"block", GeomHandle(raw), 5 * 2.5 * 2, 5 * 2.5 * 2});

  double keep = 0;
  TolGet(TOL_SLOT_CHORD, &keep);
  for (double tol : {0.1, 0.01, 0.002}) {
    TolSet(TOL_SLOT_CHORD, tol);
    const Vec3_t c{1, -2, 0}, x{1, 0, 0}, axis{0, 0, 1};
    const double r = 3, h = 5;
    ASSERT_EQ(GeomCreateCylinder(&c, &x, &axis, h, r, &raw, 1), ERR_OK);
    solids.push_back({"cylinder-" + std::to_string(tol), GeomHandle(raw), M_PI * (r - tol) * (r - tol) * h,
                      M_PI * r * r * h});
  }
  TolSet(TOL_SLOT_CHORD, keep);

  {
    // A rectangle x in [1, 3], z in [0, 2] turned about Z: a thick tube.
    OwnedTraceList profile;
    TraceListAppend(PolylineTrace({{1, 0, 0}, {3, 0, 0}, {3, 0, 2}, {1, 0, 2}, {1, 0, 0}}), &profile.l);
    const Vec3_t o{0, 0, 0}, z{0, 0, 1};
    const double tol = 0.005;
    ASSERT_EQ(GeomCreateRevolved(tol, profile.l, &o, &z, &raw), ERR_OK);
    solids.push_back({"revolved", GeomHandle(raw), M_PI * ((3 - tol) * (3 - tol) - 1) * 2,
                      M_PI * (9 - (1 - tol) * (1 - tol)) * 2});
  }
  {
    NestRegion region({SquareTrace(0, 0, 10, 10), SquareTrace(3, 3, 7, 7)});
    const Box_t rbox = MakeBox(0, 0, 0, 10, 10, 0);
    ASSERT_EQ(GeomCreateExtrudedRegion(-4, 0.01, &region.nest, &rbox, &raw, 1), ERR_OK);
    solids.push_back({"square-with-hole", GeomHandle(raw), 84 * 4, 84 * 4});
  }
  for (double tol : {0.05, 0.01, 0.001}) {
    const double r = 5, h = 3;
    NestRegion region({Circle(2, 1, r)});
    const Box_t rbox = MakeBox(2 - r, 1 - r, 1, 2 + r, 1 + r, 1);
    ASSERT_EQ(GeomCreateExtrudedRegion(1 + h, tol, &region.nest, &rbox, &raw, 1), ERR_OK);
    solids.push_back({"disc-" + std::to_string(tol), GeomHandle(raw), M_PI * (r - tol) * (r - tol) * h,
                      M_PI * r * r * h});
  }
  for (const Solid& s : solids) Judge(s, dir);
}

}  // namespace
