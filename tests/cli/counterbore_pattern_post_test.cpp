// Twelve counterbores of a 200 x 150 plate, found as twelve one-placement
// hole features at jittered grid positions beside a hole of another depth,
// one whose top lies 2e-6 lower and a countersink: analysed, merged into one
// hole standing at twelve places, put in drilling order, drilled by the
// drilling driver from the operation's feature container, written as CL
// text, read back, posted with the LinuxCNC example definition and run
// through LinuxCNC's interpreter. The machine's moves are judged as a
// machinist would: every counterbore drilled to its depth and no deeper, in
// the nearest-neighbour order worked out here over the positions, the
// hole's circles at its two radii centred on the drilled points, the tool
// crossing the plate only above it and going below its top only on a
// drilled axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/UStr.h"
#include "base/geomath.h"
#include "cli/ExampleDrilling.h"
#include "cls/CLS.h"
#include "cls/ClsCycles.h"
#include "cls/ClsHeader.h"
#include "cls/ClsTextRead.h"
#include "cls/MopRecord.h"
#include "features/MachHoleFeature.h"
#include "operations/Mop.h"
#include "operations/MopMachFeatures.h"
#include "strategies/DPath.h"
#include "strategies/DPathHoleFeature.h"
#include "surface/Geom.h"
#include "tests/support/cls_writer.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/toolpath_judge.h"
#include "tests/support/trace_list_fixtures.h"

namespace {

namespace fs = std::filesystem;
using holepattern::HoleAt;
using holepattern::kCounterbore;

// The LinuxCNC example definition writes four decimals.
constexpr double kCbDecimals = 1e-4;
constexpr double kCbPlate[6] = {0, 0, -20, 200, 150, 0};
constexpr double kCbTop = 0;
constexpr double kCbDepth = 10;
constexpr double kCbPartOffset = 10;
constexpr double kCbCycleClearance = 2;

// The recogniser's holes: twelve counterbores at a jittered 4 x 3 grid, and
// among them three holes none of which may merge with them.
struct FoundHoles {
  std::vector<std::unique_ptr<CMachHoleFeature>> holes;
  std::vector<size_t> counterbores;  // indices into holes, in grid order
  std::vector<Vec3_t> positions;     // of the counterbores, in grid order
};

FoundHoles FindHoles() {
  FoundHoles found;
  found.positions = holepattern::JitteredGrid(4, 3, 40, 35, 40, 3, kCbTop, 156);
  for (size_t i = 0; i < found.positions.size(); ++i) {
    if (i == 6) found.holes.push_back(HoleAt({{5, 0}, {5, -4}, {3, -4}, {3, -12}}, {{20, 130, kCbTop}}));
    if (i == 9) found.holes.push_back(HoleAt(kCounterbore, {{180, 130, kCbTop - 2e-6}}));
    found.counterbores.push_back(found.holes.size());
    found.holes.push_back(HoleAt(kCounterbore, {found.positions[i]}));
  }
  found.holes.push_back(HoleAt({{6, 0}, {3, -3}, {3, -10}}, {{100, 140, kCbTop}}));
  return found;
}

// The drilled points a CL document's cycles go to, in its order.
std::vector<Vec3_t> CyclePoints(const ClsDocument_t* doc) {
  std::vector<Vec3_t> out;
  bool inCycle = false;
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return out;
  do {
    if (r->type == CLS_REC_CYCLE) {
      inCycle = static_cast<const ClsCycle_t*>(r->payload)->code != CLS_CYCLE_OFF;
    } else if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      if (UStrCompare(c->major, u"CYCLE") == 0 && UStrCompare(c->minor, u"OFF") == 0) inCycle = false;
    } else if (r->type == CLS_REC_GOTO && inCycle) {
      out.push_back(static_cast<const ClsGoto_t*>(r->payload)->point);
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return out;
}

double DistXY(const posting_test::CanonPoint& p, const Vec3_t& q) { return std::hypot(p.x - q.x, p.y - q.y); }

TEST(CounterborePattern, AnalysedMergedOrderedAndDrilledFromFeatureToController) {
  FoundHoles found = FindHoles();
  for (const auto& hole : found.holes) ASSERT_NE(hole, nullptr);
  ASSERT_EQ(found.holes.size(), 15u);
  CMachHoleFeature* first = found.holes[found.counterbores[0]].get();

  // 1. The profile's analysis.
  const HoleStepList steps = CMachHoleFeature::GetSteps(first->profile);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_TRUE(steps[0]->IsEqual(std::make_unique<HoleStep>(HoleStep{{5, 0, 0}, {5, 0, -4}, 0}).get(), 0));
  EXPECT_TRUE(steps[1]->IsEqual(std::make_unique<HoleStep>(HoleStep{{3, 0, -4}, {3, 0, -10}, 1}).get(), 0));
  EXPECT_EQ(steps[0]->index, 0);
  EXPECT_EQ(steps[1]->index, 1);
  EXPECT_EQ(CMachHoleFeature::GetZLevels(first->profile), (std::vector<double>{0, -4, -10}));
  EXPECT_NEAR(first->GetMinRadiusBetween(-6, -2), 3, 1e-9);

  // 2. Every hole merged into the first it shares a shape and a top plane
  // with.
  std::vector<CMachHoleFeature*> groups;
  for (const auto& hole : found.holes) {
    bool merged = false;
    for (CMachHoleFeature* group : groups) {
      if ((merged = hole->MergeInto(group))) break;
    }
    if (!merged) groups.push_back(hole.get());
  }
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], first);
  ASSERT_EQ(first->placements.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const Vec3_t p = geo::MulTransposed(first->placements[i]->frame.axes, first->placements[i]->frame.origin);
    EXPECT_EQ(p.x, found.positions[i].x) << i;  // in the order merged
    EXPECT_EQ(p.y, found.positions[i].y) << i;
    EXPECT_EQ(first->placements[i]->owner, first);
  }
  for (size_t g = 1; g < groups.size(); ++g) EXPECT_EQ(groups[g]->placements.size(), 1u);
  for (size_t i = 1; i < 12; ++i) EXPECT_TRUE(found.holes[found.counterbores[i]]->placements.empty()) << i;

  // 3. The drilling order, against the order worked out over the positions.
  const std::vector<MachFeaturePlacement*> merged = first->placements;
  const std::vector<size_t> greedy = holepattern::GreedyFromCorner(found.positions);
  ASSERT_EQ(HoleFeatureOrderPlacements(first), ERR_OK);
  ASSERT_EQ(greedy.size(), 12u);
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(first->placements[i], merged[greedy[i]]) << i;
  std::vector<Vec3_t> drillOrder;
  for (const size_t k : greedy) drillOrder.push_back(found.positions[k]);

  // 4. A drilling operation over the merged hole, drilled on the plate.
  // The plate and a drill of diameter 6 as tool 1, as the drilled-plate
  // example makes them.
  Geom_t* geom = nullptr;
  ASSERT_EQ(GeomCreate(1, 0, &geom), ERR_OK);
  const quenlow_examples::GeomPtr part(geom);
  ASSERT_EQ(quenlow_examples::AddPartBlock(kCbPlate, geom), ERR_OK);
  ASSERT_EQ(GeomUpdateBox(geom), ERR_OK);
  quenlow_examples::ToolPtr drill;
  ASSERT_EQ(quenlow_examples::MakeDrillTool(u"DRILL 6", 6, 30, 80, 118, 0, 1, 2000, 150, &drill), ERR_OK);
  MopHoleParams_t params{};
  params.cycleType = 100;
  params.drillKind = 1;
  params.depth = kCbDepth;
  params.tipCorrection = 0;
  params.order.orderKind = kDPathOrderNearest;
  params.order.startCorner = 1;
  MopHoleCycle_t cycle{};
  cycle.clearanceDistance = kCbCycleClearance;
  MopClearance_t clearance{};
  clearance.mode = 1;  // above the part
  clearance.partOffset = kCbPartOffset;
  CMopMachFeatures features;
  features.AddFeature(first, 0);
  Mop_t* made = nullptr;
  ASSERT_EQ(MopCreateHole(100, u"COUNTERBORES", drill.get(), &params, &cycle, &clearance, &drill->feedsSpeeds,
                          nullptr, &features, nullptr, &made),
            ERR_OK);
  const quenlow_examples::MopPtr mop(made);
  SetWide(mop->partName, kMopNameCapacity, "PLATE");
  ASSERT_EQ(ClsCreateWithHeader(1, u"COUNTERBORES", u"T1", drill.get(), nullptr, nullptr, &mop->cl), ERR_OK);
  ASSERT_EQ(DPathDrill(nullptr, nullptr, part.get(), nullptr, drill.get(), mop->feeds, nullptr, mop->features,
                       mop->holeParams, mop->holeCycle, mop->clearance, mop->cl),
            ERR_OK);
  const std::vector<Vec3_t> driven = CyclePoints(mop->cl);
  ASSERT_EQ(driven.size(), 12u);

  // 5. Written as CL text and read back: the same holes.
  testsupport::ScratchDir dir;
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(*mop, dir.path(), &canon));
  ClsDocument_t* read = ClsOpenText(UStrFromUtf8((fs::path(dir.path()) / "job.cl").c_str()).c_str());
  ASSERT_NE(read, nullptr);
  const std::vector<Vec3_t> readBack = CyclePoints(read);
  ClsDestroy(&read);
  ASSERT_EQ(readBack.size(), driven.size());
  for (size_t i = 0; i < driven.size(); ++i) EXPECT_LE(geo::Dist(readBack[i], driven[i]), 1e-6) << i;

  // 6. What the controller makes of the posted program.
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END"), std::string::npos) << canon;
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);
  ASSERT_FALSE(moves.empty());
  const double e = kCbDecimals;
  const double bottom = kCbTop - kCbDepth;
  std::vector<posting_test::CanonPoint> bottoms;
  for (size_t i = 0; i < moves.size(); ++i) {
    const posting_test::CanonMove& m = moves[i];
    ASSERT_FALSE(m.arc);
    // No hole deeper than asked.
    EXPECT_GE(m.end.z, bottom - e) << "move " << i;
    if (m.feed && std::fabs(m.end.z - bottom) <= e) bottoms.push_back(m.end);
    // The interpreter's first move starts at its origin, no machine position.
    if (i == 0) continue;
    const bool acrossXY = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y) > e;
    if (acrossXY) {
      EXPECT_GE(std::min(m.start.z, m.end.z), kCbTop + e) << "move " << i << " crosses the plate";
    }
    if (std::min(m.start.z, m.end.z) < kCbTop - e) {
      bool onAxis = false;
      for (const Vec3_t& p : drillOrder) onAxis = onAxis || (DistXY(m.start, p) <= e && DistXY(m.end, p) <= e);
      EXPECT_TRUE(onAxis) << "move " << i << " goes into the plate off every hole's axis";
    }
  }
  ASSERT_EQ(bottoms.size(), 12u) << canon;
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_LE(DistXY(bottoms[i], drillOrder[i]), e) << "hole " << i << " drilled out of order or off its place";
  }

  // The hole's circles at its two radii stand on the drilled points.
  struct Circles {
    double d, radius;
  };
  for (const Circles c : {Circles{-2, 5}, Circles{-6, 3}}) {
    OwnedTraceList circles;
    circles.l = first->GetTracesAtDepth(nullptr, c.d);
    const std::vector<PointRun> rings = ListPoints(circles.l);
    ASSERT_EQ(rings.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
      ASSERT_FALSE(rings[i].empty());
      for (const Vec3_t& v : rings[i]) {
        EXPECT_NEAR(std::hypot(v.x - bottoms[i].x, v.y - bottoms[i].y), c.radius, e) << "circle " << i;
        EXPECT_NEAR(v.z, kCbTop + c.d, e);
      }
    }
  }
}

}  // namespace
