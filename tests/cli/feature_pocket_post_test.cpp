// A prismatic pocket with arcs in its outline, a full-height island and a
// partial island, beside a two-step stepped pocket, machined from the
// features through the feature-to-path functions as the pocket driver does
// (boundaries carrying their reference, cut levels, regions per level,
// tool-centre regions, offset pocketing, linking, output), written as CL
// text, posted with the LinuxCNC example definition and run through
// LinuxCNC's interpreter. The machine's moves are judged as a machinist
// would: every cut at a level of the feature, no tool centre nearer a wall
// or an island present at that level than the tool allows, the partial
// island cut away above its top, and the ledge of the stepped pocket left
// standing below the upper step's floor.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers/LevelRecord.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "features/FeatureBasedPathHelper.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MopMachFeature.h"
#include "position/PathOutput.h"
#include "position/PathOutputLink.h"
#include "regions/TAH.h"
#include "regions/TAHCutPattern.h"
#include "regions/TAHNest.h"
#include "regions/TRACEPocketing.h"
#include "tests/support/arc_point_trace.h"
#include "tests/support/clipper_util.h"
#include "tests/support/cls_writer.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/rs274_canon.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/toolpath_judge.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

// The example definition writes four decimals: half a unit of the last.
constexpr double kFeatHalfUnit = 0.5e-4;
constexpr double kFeatTol = 1e-3;
constexpr double kFeatClearance = 20.0;
constexpr double kFeatRadius = 5.0;
constexpr double kFeatChord = 1e-3;
constexpr double kFeatStepover = 4.0;
constexpr int32_t kFeatMarker = 201;

// 120 x 80, its short sides bulging out as arcs, counter-clockwise at z 0.
Trace_t* FeatOutline() {
  return ArcPointTrace({{0, 0, 0}, {120, 0, 0}, {130, 40, 1}, {120, 80, 0}, {0, 80, 0}, {-10, 40, 1}, {0, 0, 0}});
}
// The full-height island and the partial one (height 5), on the floor.
Trace_t* FeatFullIsland() { return ArcPointTrace({{20, 30, 0}, {35, 30, 0}, {35, 50, 0}, {20, 50, 0}, {20, 30, 0}}, -12); }
Trace_t* FeatPartialIsland() {
  return ArcPointTrace({{70, 25, 0}, {90, 25, 0}, {90, 50, 0}, {70, 50, 0}, {70, 25, 0}}, -12);
}
// The stepped pocket: 60 x 50 from 0 down 4, then 30 x 30 from -4 down 5.
Trace_t* FeatUpperStep() {
  return ArcPointTrace({{200, 0, 0}, {260, 0, 0}, {260, 50, 0}, {200, 50, 0}, {200, 0, 0}}, 0);
}
Trace_t* FeatLowerStep() {
  return ArcPointTrace({{215, 10, 0}, {245, 10, 0}, {245, 40, 0}, {215, 40, 0}, {215, 10, 0}}, -4);
}

ClipperLib::Paths FeatFlat(Trace_t* t) {
  ClipperLib::Paths p{ClipperPathOf(kFeatChord, t)};
  RingDestroy(&t);
  return p;
}

bool Inside(const ClipperLib::Paths& region, const ClipperLib::IntPoint& p) {
  int winding = 0;
  for (const ClipperLib::Path& path : region) {
    const int in = ClipperLib::PointInPolygon(p, path);
    if (in != 0) winding += ClipperLib::Orientation(path) ? 1 : -1;
  }
  return winding > 0;
}

struct FeatLevelsOwner {
  TahLevel_t* ring = nullptr;
  ~FeatLevelsOwner() { TahFreeLevels(&ring); }
};

// One level of one region node cut as the pocket driver's level passes do,
// written into the document.
void CutLevel(const TraceNestNode_t* node, double z, const MTool_t* tool, ClsDocument_t* doc) {
  TahLevel_t* level = TahLevelCreate(z);
  ASSERT_NE(level, nullptr);
  ASSERT_EQ(FeaturePathPocketLevelRegions(node, level), ERR_OK);
  ASSERT_EQ(TahNestWrapLevel(level), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&level->regions), ERR_OK);
  TraceListNode_t* loops = nullptr;
  ASSERT_EQ(TahCutPatternOffsetTree(0, z, kFeatTol, 0.0, kFeatTol, 0.0, 0.0, tool, level->regions, nullptr, &loops),
            ERR_OK);
  TraceNestNode_t* centres = nullptr;
  if (loops != nullptr) {
    ASSERT_EQ(TraceNestFromList(loops, &centres), ERR_OK);
    ASSERT_EQ(TraceNestBuild(&centres), ERR_OK);
    ASSERT_EQ(TahCutPatternPocketTree(0, 0, tool->radius, 1, 0, kFeatStepover, kFeatTol, nullptr, nullptr, centres),
              ERR_OK);
    ASSERT_EQ(TracePocketingOrientTree(0, 1, centres), ERR_OK);
    ASSERT_EQ(TracePocketingLinkTree(1, 0, kFeatStepover, 0, centres), ERR_OK);
    ASSERT_EQ(PathOutputTraceTree(kFeatMarker, centres, kFeatClearance, 0, 0, 0, doc), ERR_OK);
  }
  TraceNestFree(&centres);
  TraceFreeList(&loops);
  TahFreeLevels(&level);
}

TEST(FeaturePocketPost, PocketWithIslandsAndSteppedPocketCutFromTheirFeatures) {
  // The features and their references (identity frames).
  const Vec3_t up{0, 0, 1};
  auto* pocket = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, FeatOutline(), 1), 12.0, up);
  ASSERT_EQ(pocket->AddIsland(new CPocketFeatureBoundary(1e-6, -1, FeatFullIsland(), 1)), ERR_OK);
  ASSERT_EQ(pocket->AddIsland(new CPocketFeatureBoundary(1e-6, 5.0, FeatPartialIsland(), 1)), ERR_OK);
  std::unique_ptr<CMachFeature> pocketOwner(pocket);
  auto* upper = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, FeatUpperStep(), 1), 4.0, up);
  auto* lower = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, FeatLowerStep(), 1), 5.0, up);
  ASSERT_TRUE(upper->AddSubFeature(lower));
  std::unique_ptr<CMachFeature> stepped(new CMachSteppedPocketFeature(upper));
  std::unique_ptr<CMopMachFeature> pocketRef(CMopMachFeature::CreateForFeature(pocket));
  std::unique_ptr<CMopMachFeature> steppedRef(CMopMachFeature::CreateForFeature(stepped.get()));
  const std::vector<CMopMachFeature*> firstList{pocketRef.get(), steppedRef.get()};

  MopGlobalParams_t global{};
  global.intol = kFeatTol;
  global.outol = kFeatTol;
  global.stepDownDist = 3.0;
  global.finishDepth = 0.5;
  MopSetFinishStepDown(&global, 0.5);
  global.flatLevels = 1;

  // 1. The boundaries, each carrying its reference, and their nest.
  TraceListNode_t* boundaries = nullptr;
  FeaturePathAttachments attachments;
  ASSERT_EQ(FeaturePathBuildPocketBoundaries(&firstList, kFeatTol, &global, &boundaries, &attachments), ERR_OK);
  ASSERT_EQ(attachments.size(), 2u);
  TraceNestNode_t* nest = nullptr;
  ASSERT_EQ(TraceNestFromList(boundaries, &nest), ERR_OK);
  ASSERT_EQ(TraceNestBuild(&nest), ERR_OK);
  std::vector<TraceNestNode_t*> roots;
  for (TraceNestNode_t* n = nest;;) {
    roots.push_back(n);
    n = TraceNestNext(n);
    if (n == nest) break;
  }
  ASSERT_EQ(roots.size(), 2u);
  std::vector<CMopMachFeature*> found;
  for (TraceNestNode_t* n : roots) {
    ASSERT_TRUE(FeaturePathNodeHasFeature(n));
    found.push_back(FeaturePathNodeFeature(n));
  }
  EXPECT_TRUE((found[0] == pocketRef.get() && found[1] == steppedRef.get()) ||
              (found[1] == pocketRef.get() && found[0] == steppedRef.get()));

  // 2. The levels, against the rules: equal rough steps over the depth less
  // the finish depth, one finish step, island and inner step tops 1e-6 up.
  const std::vector<double> pocketLevels{-11.5 / 4, -11.5 / 2, -7 + 1e-6, -11.5 * 3 / 4, -11.5, -12};
  const std::vector<double> steppedLevels{-8.5 / 3, -4 + 1e-6, -8.5 * 2 / 3, -8.5, -9};
  std::vector<std::pair<TraceNestNode_t*, std::vector<double>>> jobs;
  for (TraceNestNode_t* n : roots) {
    FeatLevelsOwner levels;
    ASSERT_EQ(FeaturePathBuildLevels(n, &global, &levels.ring), ERR_OK);
    std::vector<double> z;
    for (TahLevel_t* l = levels.ring;;) {
      z.push_back(l->z);
      l = TahLevelNext(l);
      if (l == levels.ring) break;
    }
    const std::vector<double>& expected = FeaturePathNodeFeature(n) == pocketRef.get() ? pocketLevels : steppedLevels;
    ASSERT_EQ(z.size(), expected.size());
    for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], expected[i], 1e-9) << i;
    jobs.emplace_back(n, z);
  }

  // 3. Each level cut and written.
  testsupport::ScratchDir dir;
  ClsOperationFixture op;
  SetPostedJob("FEATURES", "POCKET", &op);
  op.mop.type = kFeaturePathPocketOperation;
  ClsDocument_t* doc = op.doc.get();
  MillSize dims;
  dims.diameter = 2 * kFeatRadius;
  const ToolPtr tool = LoadMillNumberOne(dims, &op, doc);
  ASSERT_NE(tool, nullptr);
  MToolPtr mill = MakeMill(dims);
  ASSERT_EQ(ClsAddCommand(u"MOTION", u"START", doc), ERR_OK);
  for (const auto& [node, levels] : jobs) {
    for (double z : levels) {
      CutLevel(node, z, mill.get(), doc);
      if (HasFatalFailure()) break;
    }
  }
  MopEngageRetract_t engage{};
  ASSERT_EQ(PathOutputAddEntryMoves(kFeatTol, nullptr, nullptr, &engage, kFeatClearance, doc), ERR_OK);
  ASSERT_EQ(PathOutputAddExitMoves(kFeatTol, nullptr, nullptr, &engage, kFeatClearance, doc), ERR_OK);
  TraceNestFree(&nest);
  TraceFreeList(&boundaries);
  for (FeaturePathAttachment* a : attachments) delete a;

  // 4. Posted and interpreted.
  std::string canon;
  ASSERT_TRUE(toolpathjudge::PostAndInterpret(op, dir.path(), &canon));
  if (!posting_test::Rs274Installed()) GTEST_SKIP() << "rs274 (Debian package linuxcnc-uspace) is not installed";
  ASSERT_NE(canon.find("PROGRAM_END()"), std::string::npos) << canon;
  const std::vector<posting_test::CanonMove> moves = posting_test::CanonMoves(canon);

  // The walls the tool centre must keep off: the outline shrunk, the
  // islands grown, by the radius less the tolerance.
  const double keep = kFeatRadius - kFeatTol;
  const ClipperLib::Paths outline = FeatFlat(FeatOutline());
  const ClipperLib::Paths full = FeatFlat(FeatFullIsland());
  const ClipperLib::Paths partial = FeatFlat(FeatPartialIsland());
  const ClipperLib::Paths upperStep = FeatFlat(FeatUpperStep());
  const ClipperLib::Paths lowerStep = FeatFlat(FeatLowerStep());
  const ClipperLib::Paths outlineIn = pocketjudge::Offset(outline, -keep, kFeatChord);
  const ClipperLib::Paths fullOut = pocketjudge::Offset(full, keep, kFeatChord);
  const ClipperLib::Paths partialOut = pocketjudge::Offset(partial, keep, kFeatChord);
  const ClipperLib::Paths upperIn = pocketjudge::Offset(upperStep, -keep, kFeatChord);
  const ClipperLib::Paths lowerIn = pocketjudge::Offset(lowerStep, -keep, kFeatChord);

  auto atLevel = [&](double z, const std::vector<double>& levels) {
    for (double l : levels) {
      if (std::fabs(z - l) <= kFeatHalfUnit) return true;
    }
    return false;
  };
  int cuts = 0;
  for (const posting_test::CanonMove& m : moves) {
    if (!m.feed) continue;
    const bool movesXY = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y) > kFeatHalfUnit;
    if (!movesXY) continue;
    ++cuts;
    const bool inPocket = m.start.x < 150;
    const std::vector<double>& levels = inPocket ? pocketLevels : steppedLevels;
    ASSERT_TRUE(atLevel(m.start.z, levels) && atLevel(m.end.z, levels))
        << "feed from " << m.start.x << " " << m.start.y << " " << m.start.z << " to " << m.end.x << " " << m.end.y
        << " " << m.end.z;
    std::vector<posting_test::CanonPoint> points{m.start};
    for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, toolpathjudge::kArcSampling)) {
      points.push_back(p);
    }
    // Sampled every millimetre along each chord.
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const posting_test::CanonPoint& a = points[i];
      const posting_test::CanonPoint& b = points[i + 1];
      const int n = 1 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const ClipperLib::IntPoint p = ClipperPoint(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
        const double z = a.z;
        if (inPocket) {
          ASSERT_TRUE(Inside(outlineIn, p)) << "outside the outline at " << p.X << " " << p.Y << " z " << z;
          ASSERT_FALSE(Inside(fullOut, p)) << "in the full island at " << p.X << " " << p.Y;
          if (z < -7 - kFeatHalfUnit) {
            ASSERT_FALSE(Inside(partialOut, p)) << "in the partial island at " << p.X << " " << p.Y << " z " << z;
          }
        } else {
          ASSERT_TRUE(Inside(upperIn, p)) << "outside the upper step at " << p.X << " " << p.Y;
          if (z < -4 - kFeatHalfUnit) {
            ASSERT_TRUE(Inside(lowerIn, p)) << "into the ledge at " << p.X << " " << p.Y << " z " << z;
          }
        }
      }
    }
  }
  EXPECT_GT(cuts, 100);

  // Above the partial island's top, every level sweeps the island's place.
  const ClipperLib::Paths target = pocketjudge::Offset(partial, -kFeatTol, kFeatChord);
  for (double z : pocketLevels) {
    if (z <= -7) continue;
    SCOPED_TRACE(z);
    ClipperLib::Paths paths;
    for (const posting_test::CanonMove& m : moves) {
      if (!m.feed || std::fabs(m.start.z - z) > kFeatHalfUnit || std::fabs(m.end.z - z) > kFeatHalfUnit) continue;
      ClipperLib::Path path{toolpathjudge::At(m.start)};
      for (const posting_test::CanonPoint& p : posting_test::CanonChordPoints(m, toolpathjudge::kArcSampling)) {
        path.push_back(toolpathjudge::At(p));
      }
      paths.push_back(path);
    }
    const ClipperLib::Paths swept = toolpathjudge::SweptArea(paths, kFeatRadius);
    const ClipperLib::Paths left = toolpathjudge::Uncovered(target, swept, kFeatTol);
    EXPECT_LT(pocketjudge::Area(left), 1e-9) << "uncovered paths: " << left.size();
  }
}

}  // namespace
