// The feature profile driver on curve regions: the chamfer and rounding
// depth rules and the taper they refuse, avoid regions taken out of a copy
// of the caller's list, the side pass count written back into the caller's
// block (and nothing else of it), and bridges left on the lowest levels
// only.
#include "strategies/Path2Axis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "features/MachBossFeature.h"
#include "operations/MopMachFeatures.h"
#include "position/Proj.h"
#include "regions/TAvoid.h"
#include "strategies/Path2AxisProfileBridges.h"
#include "tests/support/cls_records.h"
#include "tests/support/profile_job.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toothed_star.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"

namespace {

constexpr double kPfTol = 0.01;
// Levels are cut within the level tolerance of their height.
constexpr double kPfLevelTol = 2e-5;

template <typename T>
void PfWrite(void* block, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof(T));
}

Trace_t* PfRect(double x0, double y0, double x1, double y1, double z) {
  return PolylineTrace({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, {x0, y0, z}});
}

// A feature profile job on curve regions (the job's contours), without an
// allowance.
struct PfJob : ProfileJobBlocks {
  explicit PfJob(const MillSize& size = MillSize{}) : ProfileJobBlocks(size) {}
  ErrorKind Run(int32_t type) {
    return Path2AxisProfileFeatures(nullptr, type, nullptr, nullptr, nullptr, nullptr, tool.get(), &global, &engage,
                                    &clearance, &setup, &contours, nullptr, doc);
  }
};

// The heights of the cut levels (the first cut point after each ZLEVEL).
std::vector<double> PfLevelHeights(const ClsDocument_t* doc) {
  std::vector<double> out;
  for (const auto& level : ClsCutPointsByLevel(doc)) {
    EXPECT_FALSE(level.empty());
    if (!level.empty()) out.push_back(level.front().z);
  }
  return out;
}

// Every linear move's point, grouped by the ZLEVEL marker it follows.
std::vector<std::vector<Vec3_t>> PfMovesByLevel(const ClsDocument_t* doc) {
  std::vector<std::vector<Vec3_t>> out;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER && r->marker == CLS_MK_ZLEVEL) out.emplace_back();
    if (!out.empty() && ClsIsLinearType(r->type) != 0) out.back().push_back(*ClsMovePoint(r));
  }
  return out;
}

TEST(Path2AxisProfileFeatures, ChamferAndRoundingDepthRules) {
  // A contour at z 0 left where it is (no top mode), chamfer width 2: the
  // levels reach the width plus the drop below it. Step-down 0 cuts that
  // depth at once; a step-down of 1.5 divides it evenly.
  const struct {
    const char* what;
    int32_t type;
    int32_t rule;
    double taper;
    double corner;
    double offset;
    double stepDown;
    double drop;
    int levels;
  } cases[] = {
      {"taper 45, offset 1: drop 1", 52, 0, 45.0, 0.0, 1.0, 0.0, 1.0, 1},
      {"taper 30, offset 1: drop tan 60", 52, 0, 30.0, 0.0, 1.0, 0.0, std::sqrt(3.0), 1},
      {"taper 45 in steps of 1.5", 52, 0, 45.0, 0.0, 1.0, 1.5, 1.0, 2},
      {"offset rule: the offset", 52, 1, 0.0, 0.0, 0.7, 0.0, 0.7, 1},
      {"another rule: no drop", 52, 2, 0.0, 0.0, 0.7, 0.0, 0.0, 1},
      {"rounding: the corner radius", 56, 0, 0.0, 1.5, 0.2, 0.0, 1.5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MillSize size;
    size.diameter = 10.0;
    size.taper = c.taper;
    size.corner = c.corner;
    size.flute = 20.0;
    PfJob job(size);
    job.global.stepDownDist = c.stepDown;
    MopSetChamferWidth(&job.global, 2.0);
    MopSetChamferOffset(&job.global, c.offset);
    PfWrite(&job.global, kMopChamferRuleAt, c.rule);
    job.Add(PfRect(0, 0, 100, 50, 0.0));
    const MopGlobalParams_t before = job.global;
    ASSERT_EQ(job.Run(c.type), ERR_OK);
    const std::vector<double> heights = PfLevelHeights(job.doc);
    ASSERT_EQ(heights.size(), static_cast<size_t>(c.levels));
    const double depth = 2.0 + c.drop;
    for (int l = 0; l < c.levels; ++l) EXPECT_NEAR(heights[l], -depth * (l + 1) / c.levels, kPfLevelTol) << l;
    // The rounding profile's chamfer offset is the driver's own.
    EXPECT_EQ(std::memcmp(&before, &job.global, sizeof before), 0);
  }
}

TEST(Path2AxisProfileFeatures, TopModeRaisesTheContourByTheDrop) {
  // Top mode 1: the contour goes to its own height plus the drop, so the
  // level lands the chamfer width below the contour's height.
  MillSize size;
  size.taper = 45.0;
  PfJob job(size);
  job.global.useTop = 1;
  job.global.depth = 5.0;  // replaced by the drop
  job.global.stepDownDist = 0.0;
  MopSetChamferWidth(&job.global, 2.0);
  MopSetChamferOffset(&job.global, 1.0);
  job.Add(PfRect(0, 0, 100, 50, 3.0));
  ASSERT_EQ(job.Run(52), ERR_OK);
  const std::vector<double> heights = PfLevelHeights(job.doc);
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_NEAR(heights[0], 3.0 + 1.0 - 3.0, kPfLevelTol);
}

TEST(Path2AxisProfileFeatures, RefusedInputLeavesAnEmptyDocumentAndTheCallersRegions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    int32_t type;
    double taper;
    double offset;
    bool allAvoid;
    ErrorKind expected;
  } cases[] = {
      {"taper 0 under the taper rule", 52, 0.0, 1.0, false, ERR_CHAMFER_TAPER},
      {"taper 90 under the taper rule", 52, 90.0, 1.0, false, ERR_CHAMFER_TAPER},
      {"taper 1e-6 under the taper rule", 52, 1e-6, 1.0, false, ERR_CHAMFER_TAPER},
      {"taper not a number", 52, nan, 1.0, false, ERR_CHAMFER_TAPER},
      {"chamfer offset not a number", 52, 45.0, nan, false, ERR_BAD_ARG},
      {"rounding, chamfer offset not a number", 56, 0.0, nan, false, ERR_BAD_ARG},
      {"every region an avoid region", 35, 0.0, 0.0, true, ERR_NOTHING_TO_CUT},
      {"chamfer, every region an avoid region", 52, 45.0, 1.0, true, ERR_NOTHING_TO_CUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PfJob job;
    // The taper as the rule reads it; the tool is refused before its shape
    // is used.
    job.tool->taperAngle = c.taper;
    MopSetChamferWidth(&job.global, 1.0);
    MopSetChamferOffset(&job.global, c.offset);
    job.Add(PfRect(0, 0, 100, 50, 0.0));
    job.Add(PfRect(20, 20, 30, 30, 0.0));
    if (c.allAvoid) TAvoidMarkAll(job.contours);
    EXPECT_EQ(job.Run(c.type), c.expected);
    EXPECT_EQ(job.doc->records, nullptr);
    EXPECT_EQ(job.engage.engageType, 4);
    EXPECT_EQ(job.engage.retractType, 4);
    // The operation keeps its curves and their roles.
    ASSERT_NE(job.contours, nullptr);
    EXPECT_EQ(TraceListNext(TraceListNext(job.contours)), job.contours);
    EXPECT_EQ(job.contours->regionFlags, c.allAvoid ? REGION_AVOID : 0);
  }
  // Neither regions nor features; missing blocks.
  PfJob job;
  TraceListNode_t* none = nullptr;
  EXPECT_EQ(Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global,
                                     &job.engage, &job.clearance, &job.setup, &none, nullptr, job.doc),
            ERR_BAD_ARG);
  job.Add(PfRect(0, 0, 100, 50, 0.0));
  EXPECT_EQ(Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global,
                                     &job.engage, &job.clearance, nullptr, &job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
  EXPECT_EQ(Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, nullptr, &job.global,
                                     &job.engage, &job.clearance, &job.setup, &job.contours, nullptr, job.doc),
            ERR_BAD_ARG);
  job.global.intol = 1e-7;
  EXPECT_EQ(job.Run(35), ERR_TOL_TOO_SMALL);
  EXPECT_EQ(job.doc->records, nullptr);
}

TEST(Path2AxisProfileFeatures, AvoidRegionsAreNotCutAndStayWithTheOperation) {
  // The outline 100 x 50 with an avoid square over the middle of its lower
  // side: no pass runs beside the part of the side inside the square, the
  // rest of the outline is cut, and the caller's list still holds the
  // square as an avoid region.
  PfJob job;
  job.Add(PfRect(0, 0, 100, 50, 0.0));
  TraceListNode_t* avoid = job.Add(PfRect(40, -10, 60, 10, 0.0));
  avoid->regionFlags = REGION_AVOID;
  ASSERT_EQ(job.Run(35), ERR_OK);
  ASSERT_EQ(TraceListNext(TraceListNext(job.contours)), job.contours);
  EXPECT_EQ(TraceListNext(job.contours)->regionFlags, REGION_AVOID);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  for (const auto& level : levels) {
    bool left = false, right = false, top = false;
    for (const Vec3_t& p : level) {
      // Below the lower side, the pass's place on the side lies outside
      // the square (the tool radius 5 beyond its trimmed end at most).
      if (p.y < 0 && p.x > 0 && p.x < 100) {
        EXPECT_TRUE(p.x <= 40 + 5 + kPfTol || p.x >= 60 - 5 - kPfTol) << p.x;
      }
      left = left || p.x < 0;
      right = right || p.x > 100;
      top = top || p.y > 50;
    }
    EXPECT_TRUE(left && right && top);
  }
}

TEST(Path2AxisProfileFeatures, SidePassCountIsWrittenBackAndNothingElse) {
  // Side width 10 at step 3: four steps of 2.5, five passes 5 to 15 off the
  // wall; the count goes into the caller's block, the rest of it stays.
  PfJob job;
  job.global.profileWidth = 10.0;
  job.global.profilePassSpacing = 3.0;
  job.global.stepCount = 99;
  job.Add(PfRect(0, 0, 100, 50, 0.0));
  MopGlobalParams_t expected = job.global;
  expected.stepCount = 5;
  ASSERT_EQ(job.Run(35), ERR_OK);
  EXPECT_EQ(std::memcmp(&expected, &job.global, sizeof expected), 0);
  EXPECT_EQ(job.global.stepCount, 5);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  std::set<long> distances;
  for (const Vec3_t& p : levels[0]) {
    const double dx = std::max({-p.x, 0.0, p.x - 100}), dy = std::max({-p.y, 0.0, p.y - 50});
    const double d = std::hypot(dx, dy);
    const long tenth = std::lround(d * 10);
    if (std::fabs(d - tenth / 10.0) <= kPfTol) distances.insert(tenth);
  }
  EXPECT_EQ(distances, (std::set<long>{50, 75, 100, 125, 150}));
  // Without a side step no count.
  PfJob single;
  single.global.stepCount = 7;
  single.Add(PfRect(0, 0, 100, 50, 0.0));
  ASSERT_EQ(single.Run(35), ERR_OK);
  EXPECT_EQ(single.global.stepCount, 0);
}

TEST(Path2AxisProfileFeatures, BridgesStandOnTheLowestLevelOnly) {
  // Three levels 2 apart, flat bridges 2 high: only the lowest level rises
  // over them, to the bridge top; four spans on the outline.
  const struct {
    const char* what;
    int32_t options;
    double height;
    int tabbedLevels;
  } cases[] = {
      {"flat, 2 high", kBridgeShapeFlat, 2.0, 1},
      {"flat, separate pieces", kBridgeShapeFlat | kBridgeSeparate, 2.0, 1},
      {"ramped", kBridgeShapeRamp, 2.0, 1},
      {"flat, 3 high: two levels", kBridgeShapeFlat, 3.0, 2},
      {"no bridges asked", 0, 2.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PfJob job;
    job.global.type35Option = c.options;
    PfWrite(&job.global, kMopBridgeHeightAt, c.height);
    PfWrite(&job.global, kMopBridgeLengthAt, 6.0);
    PfWrite(&job.global, kMopBridgeCountAt, int32_t{4});
    job.Add(PfRect(0, 0, 100, 60, 0.0));
    ASSERT_EQ(job.Run(35), ERR_OK);
    const auto levels = PfMovesByLevel(job.doc);
    ASSERT_EQ(levels.size(), 3u);
    const double top = -6.0 + c.height;
    for (size_t l = 0; l < levels.size(); ++l) {
      const double z = -2.0 * static_cast<double>(l + 1);
      // Points above the level and below the clearance plane: tab tops
      // (flat) or climbs (ramped), none above the bridge top.
      int raised = 0;
      for (const Vec3_t& p : levels[l]) {
        if (p.z > z + kPfLevelTol && p.z < 19.0) {
          ++raised;
          EXPECT_LE(p.z, top + kPfLevelTol);
        }
      }
      const bool tabbed = static_cast<int>(levels.size() - l) <= c.tabbedLevels;
      if (tabbed) {
        EXPECT_GE(raised, 4) << l;
      } else {
        EXPECT_EQ(raised, 0) << l;
      }
    }
  }
}

TEST(Path2AxisProfileFeatures, FineTeethGetTheirBridges) {
  // A serration of 240 teeth 0.3 deep profiled by a tool of radius 0.5:
  // the passes carry arcs of no turn at the teeth, which the bridges take as
  // lines. Every level is cut; the lowest rises over four bridges, to the
  // bridge top and no higher.
  MillSize size;
  size.diameter = 1.0;
  PfJob job(size);
  job.global.type35Option = kBridgeShapeFlat;
  PfWrite(&job.global, kMopBridgeHeightAt, 1.0);
  PfWrite(&job.global, kMopBridgeLengthAt, 1.0);
  PfWrite(&job.global, kMopBridgeCountAt, int32_t{4});
  job.Add(ToothedStarTrace(240, 0.3));
  ASSERT_EQ(job.Run(35), ERR_OK);
  const auto levels = PfMovesByLevel(job.doc);
  ASSERT_EQ(levels.size(), 3u);
  int tops = 0;
  for (const Vec3_t& p : levels[2]) {
    EXPECT_FALSE(p.z > -6.0 + kPfLevelTol && p.z < -5.0 - kPfLevelTol) << p.z;
    if (std::fabs(p.z + 5.0) <= kPfLevelTol) ++tops;
  }
  EXPECT_GE(tops, 4);
  for (size_t l = 0; l < 2; ++l) {
    for (const Vec3_t& p : levels[l]) {
      const double z = -2.0 * static_cast<double>(l + 1);
      EXPECT_TRUE(std::fabs(p.z - z) <= kPfLevelTol || p.z > 19.0) << p.z;
    }
  }
}

TEST(Path2AxisProfileFeatures, ABossIsCutAroundAtTheLevelsOfItsFeature) {
  // A boss 8 x 8 standing 7 high on a floor at -10: its top boundary is
  // profiled from the top (-3) down to the floor in steps of at most 2, on
  // the boss's outside (offset side 0), every cut point the tool radius
  // plus the allowance off the boss or further.
  PfJob job;
  job.global.stock = 0.5;
  const Vec3_t up{0, 0, 1};
  auto* boss = new CMachBossFeature(PfRect(0, 0, 8, 8, -10), 7.0, &up);
  CMopMachFeatures features;
  features.AddFeature(boss, 0);
  TraceListNode_t* none = nullptr;
  ASSERT_EQ(Path2AxisProfileFeatures(nullptr, 35, nullptr, nullptr, nullptr, nullptr, job.tool.get(), &job.global,
                                     &job.engage, &job.clearance, &job.setup, &none, &features, job.doc),
            ERR_OK);
  const auto levels = ClsCutPointsByLevel(job.doc);
  ASSERT_GE(levels.size(), 4u);
  double lowest = 0.0;
  for (const auto& level : levels) {
    ASSERT_FALSE(level.empty());
    int onPass = 0;
    for (const Vec3_t& p : level) {
      const double dx = std::max({-p.x, 0.0, p.x - 8}), dy = std::max({-p.y, 0.0, p.y - 8});
      const double d = std::hypot(dx, dy);
      EXPECT_GE(d, 5.5 - kPfTol) << p.x << " " << p.y << " " << p.z;
      onPass += std::fabs(d - 5.5) <= kPfTol ? 1 : 0;
      EXPECT_LE(p.z, -3.0 + kPfLevelTol);
      EXPECT_GE(p.z, -10.0 - kPfLevelTol);
      lowest = std::min(lowest, p.z);
    }
    EXPECT_GT(onPass, 4);
  }
  EXPECT_NEAR(lowest, -10.0, kPfLevelTol);
  features.ClearFirst();
  delete boss;
}

TEST(Path2AxisProfileFeatures, LinksCheckedAgainstTheContoursCutTheSame) {
  // With the link check on and no set-up, the links are checked against
  // the contours extruded: the cuts stay where they were, every level is
  // still reached, and no move of the document dips below the lowest level.
  PfJob plain, checked;
  for (PfJob* job : {&plain, &checked}) {
    job->Add(PfRect(0, 0, 40, 30, 0.0));
    job->Add(PfRect(60, 0, 100, 30, 0.0));
  }
  checked.clearance.relinkFlag = 1;
  ASSERT_EQ(plain.Run(35), ERR_OK);
  ASSERT_EQ(checked.Run(35), ERR_OK);
  const auto a = ClsCutPointsByLevel(plain.doc), b = ClsCutPointsByLevel(checked.doc);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), 6u);
  for (size_t l = 0; l < a.size(); ++l) {
    ASSERT_EQ(a[l].size(), b[l].size()) << l;
    for (size_t k = 0; k < a[l].size(); ++k) {
      EXPECT_NEAR(a[l][k].x, b[l][k].x, 1e-9);
      EXPECT_NEAR(a[l][k].y, b[l][k].y, 1e-9);
      EXPECT_NEAR(a[l][k].z, b[l][k].z, 1e-9);
    }
  }
  for (const CLSToolOp_t* r : Records(checked.doc)) {
    if (ClsIsLinearType(r->type) != 0) {
      EXPECT_GE(ClsMovePoint(r)->z, -6.0 - kPfLevelTol);
    }
  }
}

}  // namespace
