// Horizontal finishing with its flats cleared: a pocketed block with two
// islands of different heights (fixed, and drawn at random with islands
// closer than the tool is wide), and a stepped boss, finished by both
// builders with a flat end mill, stacked, a level just above the pocket's
// floor or just under the boss's step, posted with
// the LinuxCNC example definition and run through LinuxCNC's interpreter.
// Judged knowing nothing of the kernel: the floor the tool can reach (the
// pocket less the islands, opened by the tool with Clipper; the step less
// what the taller boss keeps the tool from) swept by the interpreter's feed
// moves at it; the boxed part's exact clearance
// of the tool along every feed; rapids above the brute-force drop.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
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
// The builders' cell size and maximum spacing.
constexpr double kCell = 0.25;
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

// The step face of a stepped boss the tool can reach: its top, less where a
// tool centred beside the taller boss would meet it (the centres kept the
// radius from the taller boxes, grown back by the radius).
ClipperLib::Paths ReachableStep(const prismparts::PrismPart& part, double* stepTop) {
  const prismparts::Prism& step = part.prisms[3];
  *stepTop = step.z1;
  ClipperLib::Paths tall;
  for (const prismparts::Prism& b : part.prisms)
    if (b.z1 > step.z1 + 1e-9) tall.push_back(RectPath(b.x0, b.y0, b.x1, b.y1));
  ClipperLib::Paths plate{RectPath(-20, -20, 100, 100)};
  const ClipperLib::Paths centres = pocketjudge::Difference(plate, pocketjudge::Offset(tall, kRadius, kTol / 4));
  return pocketjudge::Clip(ClipperLib::ctIntersection, pocketjudge::Offset(centres, kRadius, kTol / 4),
                           {RectPath(step.x0, step.y0, step.x1, step.y1)});
}

enum class Kind { kPocketFixed, kPocketDrawn, kSteppedBoss };

struct Case {
  int index;
  Kind kind;
  int seed;
  bool scan;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const char* kinds[] = {"pocket_fixed", "pocket_drawn", "stepped_boss"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) + std::to_string(info.param.index) +
         (info.param.scan ? "_scan" : "_height_buffer");
}

class ZLevelFinishFlatsPost : public ::testing::TestWithParam<Case> {};

TEST_P(ZLevelFinishFlatsPost, PocketFloorClearedWithoutGougePostedAndRun) {
  if (GetParam().index >= testsupport::JudgeCases(6, 2)) GTEST_SKIP() << "beyond the sanitizer share";
  std::mt19937 rng(static_cast<uint32_t>(GetParam().seed));
  const Kind kind = GetParam().kind;
  const prismparts::PrismPart part = kind == Kind::kPocketFixed   ? prismparts::PocketIslandsFixed()
                                     : kind == Kind::kPocketDrawn ? prismparts::PocketIslands(&rng)
                                                                  : prismparts::SteppedBoss(&rng);
  // The flat judged and its height: the pocket's floor, or the boss's step.
  double flatZ = kFloor;
  const ClipperLib::Paths target =
      kind == Kind::kSteppedBoss ? ReachableStep(part, &flatZ) : ReachableFloor(part);
  ASSERT_GT(pocketjudge::Area(target), 10.0);
  double top = 0;
  for (const prismparts::Prism& b : part.prisms) top = std::max(top, b.z1);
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
  // From just under the part's top down to just above the pocket's floor,
  // or past the boss's step (a level just under it) to its foot.
  if (kind == Kind::kSteppedBoss) {
    for (double z = top - 0.5; z > flatZ; z -= 1.5) zs.push_back(z);
    for (double z = flatZ - kAboveFloor; z > 0.4; z -= 1.5) zs.push_back(z);
  } else {
    for (double z = top - 0.5; z > kFloor + 1.0; z -= 1.5) zs.push_back(z);
    zs.push_back(kFloor + kAboveFloor);
  }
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
      scan ? TahScanBuildFinishContours(nullptr, nullptr, &g, &er, kClearance, kStepover, setup, kCell, sbuff, nullptr,
                                        levels, doc)
           : TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, &g, &er, kClearance, kStepover, setup, kCell,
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

  // The flat: every cell the tool can reach swept by the feeds at it.
  const ClipperLib::Paths swept =
      toolpathjudge::SweptArea(toolpathjudge::FeedPathsBelow(moves, flatZ + kAboveFloor + kTol + kUnit), kRadius);
  // Slivers within twice the tolerance of the sweep's edge are left to it;
  // the height buffer's contours cut across the concave corners of the
  // tool-centre region by up to half a cell, and leave that much there.
  const double sliver = scan ? 2 * kTol : std::max(2 * kTol, 0.5 * kCell);
  const ClipperLib::Paths left = toolpathjudge::Uncovered(target, swept, sliver);
  EXPECT_LE(pocketjudge::Area(left), 1e-6) << left.size() << " pieces of the flat left";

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

INSTANTIATE_TEST_SUITE_P(PocketedBlocksAndSteppedBosses, ZLevelFinishFlatsPost,
                         ::testing::Values(Case{0, Kind::kPocketFixed, 0, false}, Case{1, Kind::kSteppedBoss, 3, true},
                                           Case{2, Kind::kPocketFixed, 0, true}, Case{3, Kind::kPocketDrawn, 7, false},
                                           Case{4, Kind::kPocketDrawn, 8, true}, Case{5, Kind::kSteppedBoss, 4, false}),
                         CaseName);

}  // namespace
