// Z-level finishing contours of a hemisphere and of a stepped boss (the
// ball's analytic waterlines at ten levels) stacked across levels, linked
// down the wall and written with arc leads, then posted with the LinuxCNC
// example definition and run through LinuxCNC's interpreter. Judged knowing
// nothing of the kernel's positioning: the analytic waterlines, the
// brute-force drop of the positioning tests, and the distance from the
// ball's centre to the part's triangles measured here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "strategies/TAHScanNest.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/surface_judge.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/waterline_post_judge.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kBall = 3.0;
constexpr double kLeadRadius = 1.5;
constexpr double kClearance = 40.0;
// The example definition writes four decimals.
constexpr double kUnit = 1e-4;

struct FinishPart {
  const char* name;
  std::vector<levelparts::RZ> profile;  // revolved about the Z axis, on a plate
  std::vector<double> levels;
  std::function<double(double)> waterline;  // the ball's waterline radius at a tip height
};

std::vector<FinishPart> Parts() {
  const double rs = 20.0;
  FinishPart hemi{"hemisphere", levelparts::HemisphereProfile(rs, 48), {}, [rs](double z) {
                    return std::sqrt((rs + kBall) * (rs + kBall) - (z + kBall) * (z + kBall));
                  }};
  for (int i = 0; i < 10; ++i) hemi.levels.push_back(16.0 - 1.7 * i);
  // Drafted walls (0.02 a millimetre, as cast) of radius 15 up to 6 and 8
  // up to 12: a wall, a shoulder the ball rolls over, a second wall. The
  // ball's centre stands off a wall along its normal.
  const double k = 0.02, s = std::sqrt(1 + k * k);
  FinishPart boss{"stepped boss", {{15 + 6 * k, 0}, {15, 6}, {8 + 6 * k, 6}, {8, 12}, {0, 12}},
                  {8.6, 7.9, 7.2, 6.5, 5.0, 4.0, 2.6, 1.9, 1.2, 0.5}, [k, s](double z) {
                    const double zc = z + kBall, contact = zc - kBall * k / s;
                    if (z >= 6.0) return 8 + 12 * k - k * contact + kBall / s;
                    if (contact <= 6.0) return 15 + 6 * k - k * contact + kBall / s;
                    return 15.0 + std::sqrt(kBall * kBall - (zc - 6.0) * (zc - 6.0));
                  }};
  return {hemi, boss};
}

meshtest::GeomPtr PartMesh(const FinishPart& p) {
  meshtest::MeshPtr m = meshtest::NewMesh(8192);
  levelparts::AddRevolution(m.get(), p.profile, 180, 0, 0);
  levelparts::AddPlate(m.get(), -40, 40);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The ball's waterline at each level as a closed polygon of chords much
// finer than the tolerance, its start turned from level to level.
TahLevel_t* WaterlineLevels(const FinishPart& p) {
  TahLevel_t* levels = nullptr;
  for (size_t i = 0; i < p.levels.size(); ++i) {
    const double z = p.levels[i], r = p.waterline(z);
    TahLevel_t* level = TahLevelCreate(z);
    Trace_t* t = nullptr;
    EXPECT_EQ(TraceCreate(&t), ERR_OK);
    const int n = 1200;
    for (int k = 0; k <= n; ++k) {
      const double a = 0.7 * static_cast<double>(i) + 2 * M_PI * (k % n) / n;
      TraceVertex_t v{};
      v.flags = TRACE_VF_KIND1;
      TraceVertexSetPos(&v, Vec3_t{r * std::cos(a), r * std::sin(a), z});
      EXPECT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    EXPECT_EQ(TraceListAppend(t, &level->traces), ERR_OK);
    BsListAppendTyped(level, &levels);
  }
  return levels;
}

class ZLevelFinishStacksPost : public ::testing::TestWithParam<int> {};

TEST_P(ZLevelFinishStacksPost, LinkedLeadInContoursPostedAndJudged) {
  const FinishPart part = Parts()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(part.name);
  const meshtest::GeomPtr geom = PartMesh(part);
  MillSize ball;
  ball.diameter = 2 * kBall;
  ball.corner = kBall;
  ball.total = 80;
  MToolPtr mill = MakeMill(ball);
  ASSERT_NE(mill, nullptr);
  const surfacejudge::SurfaceJudge judge(*mill, geom.get());
  ProjSetup_t* setup = nullptr;
  ASSERT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, mill.release(), geom.get(), &setup), ERR_OK);
  Array_t* positions = nullptr;
  ASSERT_EQ(ArrayCreate(sizeof(TposResult_t), 500, 500, &positions), ERR_OK);
  ProjContext_t* context = nullptr;
  ASSERT_EQ(ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context), ERR_OK);

  // Stacked, merged, sorted, aligned, linked and written.
  TahLevel_t* levels = WaterlineLevels(part);
  TraceNestNode_t* stacks = nullptr;
  ASSERT_EQ(TahScanNestLevelsAll(levels, &stacks), ERR_OK);
  ASSERT_EQ(TahScanMergeStacks(&stacks), ERR_OK);
  BsListNode_t* head = stacks;
  ASSERT_EQ(BsListSort(TahScanCompareStacksByBox, &head), ERR_OK);
  stacks = static_cast<TraceNestNode_t*>(head);
  ASSERT_EQ(TahScanAlignStackStarts(stacks), ERR_OK);
  ASSERT_EQ(TahScanLinkStacks(0, kTol, positions, context, stacks), ERR_OK);
  ClsOperationFixture op;
  SetPostedJob("PART", "ZFINISH", &op);
  ClsDocument_t* doc = op.doc.get();
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  // The machine at the clearance height, as the drivers leave it before a
  // toolpath.
  const Vec3_t home{0, 0, kClearance};
  ASSERT_EQ(ClsAddMoveKindMarker(CLS_MOVE_TRANSFER, doc), ERR_OK);
  ASSERT_EQ(ClsAddGoto(&home, nullptr, doc), ERR_OK);
  MopEngageRetract_t er{};
  er.engageType = 5;
  er.engageRadius = kLeadRadius;
  er.retractType = 5;
  er.retractRadius = kLeadRadius;
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, stacks), ERR_OK);
  const TraceNestNode_t* previous = nullptr;
  int nodes = 0;
  for (TraceNestNode_t* root = stacks;;) {
    ASSERT_EQ(TahScanOutputStack(kTol, 0, &er, kClearance, context, positions, previous, root, doc), ERR_OK);
    for (TraceNestNode_t* n = root; n != nullptr; n = n->children) {
      previous = n;
      ++nodes;
    }
    root = TraceNestNext(root);
    if (root == stacks) break;
  }
  ASSERT_EQ(TahScanClearVisitMarks(nullptr, stacks), ERR_OK);
  TraceNestFree(&stacks);
  TahFreeLevels(&levels);
  ProjContextFree(&context);
  ArrayFree(positions);
  ProjSetupFree(&setup);
  ASSERT_EQ(nodes, static_cast<int>(part.levels.size()));

  // In the CL document: one ZLEVEL per node; every contour cut on its
  // level's waterline; every step link on the wall, at the larger of the
  // drop and its lower end, a feed move.
  const waterlinepost::DocumentVerdict d = waterlinepost::JudgeDocument(
      doc, part.levels, [&](double z) { return std::vector<levelparts::Curve>{levelparts::Circle(0, 0, part.waterline(z))}; },
      judge, kTol, kBall, part.name);
  EXPECT_EQ(d.zlevels, nodes);
  EXPECT_GT(d.links, 3);

  // Posted and run.
  bool ran = false;
  const waterlinepost::Verdict v =
      waterlinepost::PostAndJudge(ball, &op, geom.get(), judge, kBall, kTol, kUnit, kLeadRadius, &ran);
  if (!ran) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  EXPECT_GE(v.arcs, 2);
}

INSTANTIATE_TEST_SUITE_P(HemisphereAndSteppedBoss, ZLevelFinishStacksPost, ::testing::Range(0, 2));

}  // namespace
