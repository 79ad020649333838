// Horizontal finishing from the part alone: the two builders of finishing
// contours (tool-position height buffer, scan-line buffers) run over a
// hemisphere and a torus lying on a plate with a ball at 20 levels, stacked,
// linked and written with arc leads, then posted with the LinuxCNC example
// definition and run through LinuxCNC's interpreter. Judged knowing nothing
// of the kernel's positioning: the ball's analytic waterlines, the
// brute-force drop of the positioning tests, and the distance from the
// ball's centre to the part's triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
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
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/waterline_post_judge.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kBall = 1.5;
constexpr double kLeadRadius = 1.0;
constexpr double kClearance = 30.0;
// The example definition writes four decimals.
constexpr double kUnit = 1e-4;
constexpr int kLevels = 20;

struct AnalyticPart {
  const char* name;
  std::function<void(Mesh_t*)> build;
  double top, bottom;  // the levels run from top down to bottom
  std::function<std::vector<levelparts::Curve>(double)> waterlines;
};

std::vector<AnalyticPart> Parts() {
  const double rs = 10.0;
  AnalyticPart hemi{"hemisphere",
                    [rs](Mesh_t* m) {
                      levelparts::AddRevolution(m, levelparts::HemisphereProfile(rs, 64), 256, 0, 0);
                      levelparts::AddPlate(m, -14, 14);
                    },
                    9.5, 0.3, [rs](double z) {
                      const double r = std::sqrt((rs + kBall) * (rs + kBall) - (z + kBall) * (z + kBall));
                      return std::vector<levelparts::Curve>{levelparts::Circle(0, 0, r)};
                    }};
  // The hole (6 - 1.5 across the tube's centre circle) admits the ball; the
  // levels stay at or above the tube's equator, where a dropped ball meets
  // the offset tube's section.
  const double a = 6.0, tube = 1.5;
  AnalyticPart torus{"torus",
                     [a, tube](Mesh_t* m) {
                       levelparts::AddRevolution(m, levelparts::TorusProfile(a, tube, 64), 256, 0, 0);
                       levelparts::AddPlate(m, -14, 14);
                     },
                     2.8, 0.5, [a, tube](double z) {
                       const double d = z + kBall - tube, s = std::sqrt((tube + kBall) * (tube + kBall) - d * d);
                       return std::vector<levelparts::Curve>{levelparts::Circle(0, 0, a + s),
                                                             levelparts::Circle(0, 0, a - s)};
                     }};
  return {hemi, torus};
}

struct Case {
  int index;  // in the list of cases, for the sanitizer share
  int part;
  bool scan;
};
constexpr int kCases = 4;

class ZLevelFinishContoursPost : public ::testing::TestWithParam<Case> {};

TEST_P(ZLevelFinishContoursPost, WaterlinesOfEveryLevelPostedAndJudged) {
  // Under the sanitizers the first cases only (an interpreter run and a
  // judge at a tenth of the tolerance each).
  if (GetParam().index >= testsupport::JudgeCases(kCases, 1)) GTEST_SKIP() << "beyond the sanitizer share";
  const AnalyticPart part = Parts()[static_cast<size_t>(GetParam().part)];
  const bool scan = GetParam().scan;
  const std::string what = std::string(part.name) + (scan ? " from scan lines" : " from the height buffer");
  SCOPED_TRACE(what);
  meshtest::MeshPtr m = meshtest::NewMesh(8192);
  part.build(m.get());
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  const meshtest::GeomPtr geom = meshtest::GeomOf(std::move(m));
  MillSize ball;
  ball.diameter = 2 * kBall;
  ball.corner = kBall;
  ball.total = 80;
  MToolPtr mill = MakeMill(ball);
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, geom.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, mill.release(), geom.get(), &setup), ERR_OK);

  std::vector<double> zs;
  for (int i = 0; i < kLevels; ++i) zs.push_back(part.top - (part.top - part.bottom) * i / (kLevels - 1));
  TahLevel_t* levels = nullptr;
  for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &levels);

  ClsOperationFixture op;
  SetPostedJob("PART", "HFINISH", &op);
  ClsDocument_t* doc = op.doc.get();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  const Vec3_t home{0, 0, kClearance};
  ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_TRANSFER, doc), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&home, nullptr, doc), ERR_OK);
  MopGlobalParams_t g{};
  g.stacking = 1;
  MopEngageRetract_t er{};
  er.engageType = 5;
  er.engageRadius = kLeadRadius;
  er.retractType = 5;
  er.retractRadius = kLeadRadius;
  const int32_t meshes = RingCount(geom->meshes);
  Sbuff_t* sbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  const ErrorKind rc =
      scan ? TahScanBuildFinishContours(nullptr, nullptr, &g, &er, kClearance, 1.0, setup, 0.25, sbuff, nullptr,
                                        levels, doc)
           : TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, &g, &er, kClearance, 1.0, setup, 0.25, nullptr,
                                                 levels, doc);
  SbuffFree(&sbuff);
  TahFreeLevels(&levels);
  ProjSetupFree(&setup);
  ASSERT_EQ(rc, ERR_OK);
  EXPECT_EQ(RingCount(geom->meshes), meshes);

  // The document: every level's waterlines cut and nothing else cut; step
  // links on the wall.
  const waterlinepost::DocumentVerdict d =
      waterlinepost::JudgeDocument(doc, zs, part.waterlines, judge, kTol, kBall, what, true);
  EXPECT_GE(d.zlevels, kLevels);

  // Posted and run.
  bool ran = false;
  const waterlinepost::Verdict v =
      waterlinepost::PostAndJudge(ball, &op, geom.get(), judge, kBall, kTol, kUnit, kLeadRadius, &ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_GE(v.arcs, 2);
}

INSTANTIATE_TEST_SUITE_P(HemisphereAndTorus, ZLevelFinishContoursPost,
                         ::testing::Values(Case{0, 0, true}, Case{1, 1, false}, Case{2, 0, false}, Case{3, 1, true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.part == 0 ? "hemisphere" : "torus") +
                                  (info.param.scan ? "_scan" : "_height_buffer");
                         });

}  // namespace
