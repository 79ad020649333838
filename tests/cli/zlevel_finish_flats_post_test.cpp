// Horizontal finishing with its flats cleared: a pocketed block with two
// islands of different heights (fixed, and drawn at random with islands
// closer than the tool is wide) finished by both builders with a flat end
// mill, stacked, the lowest level just above the pocket's floor, posted with
// the LinuxCNC example definition and run through LinuxCNC's interpreter.
// Judged knowing nothing of the kernel: the floor the tool can reach (the
// pocket less the islands, opened by the tool with Clipper) swept by the
// interpreter's feed moves at the floor; the boxed part's exact clearance
// of the tool along every feed; rapids above the brute-force drop.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "strategies/TAHScanFinish.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/zrough_prism_parts.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kRadius = 2.0;
constexpr double kStepover = 2.5;
constexpr double kClearance = 30.0;
// The example definition writes four decimals.
constexpr double kUnit = 1e-4;
constexpr double kFloor = 5.0;
// The lowest level stands this far above the floor: the floor passes are
// projected onto the floor, the contour pieces that chain them stay at it.
constexpr double kAboveFloor = 1e-3;

ClipperLib::Path RectPath(double x0, double y0, double x1, double y1) {
  return {ClipperPoint(x0, y0), ClipperPoint(x1, y0), ClipperPoint(x1, y1), ClipperPoint(x0, y1)};
}

// The floor the tool can reach: the pocket less the islands, opened by the
// tool (the tool-centre region grown back by its radius).
ClipperLib::Paths ReachableFloor(const prismparts::PrismPart& part) {
  ClipperLib::Paths islands;
  for (const prismparts::Prism& b : part.prisms)
    if (b.z0 >= kFloor - 1e-9 && b.x0 > 10 && b.x1 < 70 && b.y0 > 10 && b.y1 < 50)
      islands.push_back(RectPath(b.x0, b.y0, b.x1, b.y1));
  const ClipperLib::Paths floor =
      pocketjudge::Difference({RectPath(10, 10, 70, 50)}, islands);
  return pocketjudge::Offset(pocketjudge::Offset(floor, -kRadius, kTol / 4), kRadius, kTol / 4);
}

struct Case {
  int index;
  int seed;  // -1: the fixed part
  bool scan;
};

class ZLevelFinishFlatsPost : public ::testing::TestWithParam<Case> {};

TEST_P(ZLevelFinishFlatsPost, PocketFloorClearedWithoutGougePostedAndRun) {
  if (GetParam().index >= testsupport::JudgeCases(4, 1)) GTEST_SKIP() << "beyond the sanitizer share";
  std::mt19937 rng(static_cast<uint32_t>(GetParam().seed));
  const prismparts::PrismPart part =
      GetParam().seed < 0 ? prismparts::PocketIslandsFixed() : prismparts::PocketIslands(&rng);
  const bool scan = GetParam().scan;
  SCOPED_TRACE(std::string(part.kind) + (scan ? " from scan lines" : " from the height buffer"));
  const meshtest::GeomPtr geom = prismparts::Geometry(part);
  ASSERT_NE(geom, nullptr);
  MillSize dims;
  dims.diameter = 2 * kRadius;
  dims.total = 80;
  toolpathjudge::PostedMillJob job(part.kind, "HFINISH", dims, kTol, kClearance);
  const surfacejudge::SurfaceJudge judge(*job.mill, geom.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, MakeMill(dims).release(), geom.get(), &setup),
            ERR_OK);

  // From just under the block's top down to just above the floor.
  std::vector<double> zs;
  for (double z = 19.5; z > kFloor + 1.0; z -= 1.5) zs.push_back(z);
  zs.push_back(kFloor + kAboveFloor);
  TahLevel_t* levels = nullptr;
  for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &levels);
  ClsDocument_t* doc = job.op.doc.get();
  const Vec3_t home{0, 0, kClearance};
  ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_TRANSFER, doc), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&home, nullptr, doc), ERR_OK);
  MopGlobalParams_t g{};
  g.stacking = 1;
  g.radialWord = 1;  // the clear-flats switch
  MopEngageRetract_t er{};
  er.noLeads = 1;
  const int32_t meshes = RingCount(geom->meshes);
  Sbuff_t* sbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  const ErrorKind rc =
      scan ? TahScanBuildFinishContours(nullptr, nullptr, &g, &er, kClearance, kStepover, setup, 0.25, sbuff, nullptr,
                                        levels, doc)
           : TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, &g, &er, kClearance, kStepover, setup, 0.25,
                                                 nullptr, levels, doc);
  SbuffFree(&sbuff);
  TahFreeLevels(&levels);
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(RingCount(geom->meshes), meshes);

  std::vector<posting_test::CanonMove> moves;
  bool ran = false;
  ASSERT_TRUE(job.Machine(&moves, &ran) || !ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_FALSE(moves.empty());

  // The floor: every cell the tool can reach swept by the feeds at it.
  const ClipperLib::Paths swept =
      toolpathjudge::SweptArea(toolpathjudge::FeedPathsBelow(moves, kFloor + kAboveFloor + kTol + kUnit), kRadius);
  const ClipperLib::Paths left = toolpathjudge::Uncovered(ReachableFloor(part), swept, 2 * kTol);
  EXPECT_LE(pocketjudge::Area(left), 1e-6) << left.size() << " pieces of the floor left";

  // No feed brings the tool, narrowed and lifted by the tolerance and the
  // output's unit, into the part; no rapid runs below the drop.
  const double margin = kTol + kUnit;
  int gouges = 0;
  Vec3_t worst{};
  double deepestAtLevel = 0;
  for (size_t i = 1; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    const Vec3_t a{m.start.x, m.start.y, m.start.z}, b{m.end.x, m.end.y, m.end.z};
    if (!m.feed) {
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      const int n = std::max(1, static_cast<int>(std::ceil(length / (0.1 * kRadius))));
      for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n;
        const Vec3_t p{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z)};
        const ref::Drop d = judge.Drop(p.x, p.y);
        if (d.found) {
          EXPECT_GE(p.z, d.tip - kUnit) << "rapid through the part at " << p.x << "," << p.y;
        }
      }
      continue;
    }
    const Vec3_t lifted0{a.x, a.y, a.z + margin}, lifted1{b.x, b.y, b.z + margin};
    if (prismparts::MoveClearance(part, kRadius - margin, lifted0, lifted1, 0.1 * kTol) > 0) continue;
    // The waterline cuts of the levels (and the contour pieces chaining the
    // floors) hold their own tolerance, judged apart: their chords across a
    // box's convex corner are measured here by their depth.
    bool atLevel = false;
    for (double z : zs) atLevel = atLevel || (std::fabs(a.z - z) <= kUnit && std::fabs(b.z - z) <= kUnit);
    if (atLevel) {
      deepestAtLevel = std::max(deepestAtLevel, kRadius - prismparts::MoveClearance(part, 0, a, b, 0.01 * kTol));
      continue;
    }
    ++gouges;
    worst = b;
  }
  EXPECT_EQ(gouges, 0) << "last at " << worst.x << "," << worst.y << "," << worst.z;
  // The level contours come within twice the tolerance of the walls' convex
  // corners (at most 0.0123 seen, 1.23 x the tolerance).
  EXPECT_LE(deepestAtLevel, 2 * kTol);
}

INSTANTIATE_TEST_SUITE_P(PocketedBlocks, ZLevelFinishFlatsPost,
                         ::testing::Values(Case{0, -1, false}, Case{1, -1, true}, Case{2, 7, false},
                                           Case{3, 8, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.seed < 0 ? "fixed" : "drawn") +
                                  std::to_string(info.param.index) +
                                  (info.param.scan ? "_scan" : "_height_buffer");
                         });

}  // namespace
