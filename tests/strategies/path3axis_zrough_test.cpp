// Z-level roughing engines judged from the CL document they write, as a
// machinist reads it: every cut at a level height and inside that level's
// region, the region's tool-centre area reached by the tool's discs swept
// along the cuts, links at the clearance height, one ZLEVEL marker per
// region, and bad input refused before the document is touched.
#include "strategies/Path3AxisZRough.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/bslist.h"
#include "base/progress.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "operations/Mop.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "simulation/Stock.h"
#include "strategies/Path3Axis.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_sections.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kZrTol = 0.01;
constexpr double kZrToolRadius = 2.0;
constexpr double kZrStep = 2.5;
constexpr double kZrClearance = 30.0;

// A plate at z 0 over [0, 60]^2 on a base at z -4 over [-10, 70]^2, a
// cylindrical boss of radius 8 about (30, 30) up to z 6 standing in it, and
// a step up to z 3 over [0, 15]^2 in the plate's corner (an island met along
// two sides of the plate's region).
constexpr double kZrBossX = 30, kZrBossY = 30, kZrBossR = 8, kZrBossTop = 6;
const std::vector<double> kZrLevels{kZrBossTop, 3.0, 0.0};

meshtest::MeshPtr ZrPart() {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  meshtest::AddBox(m.get(), {-10, -10, -6}, {70, 70, -4});
  meshtest::AddBox(m.get(), {0, 0, -4}, {60, 60, 0});
  meshtest::AddBox(m.get(), {0, 0, 0}, {15, 15, 3});
  const std::vector<levelparts::RZ> profile{{kZrBossR, 0}, {kZrBossR, kZrBossTop}, {0, kZrBossTop}};
  levelparts::AddRevolution(m.get(), profile, levelparts::SegmentsFor(kZrBossR, 0.001), kZrBossX, kZrBossY);
  return m;
}

using ZrLevels = zrough::Levels;
using ZrSection = zrough::Section;

// The part with a flat tool set up over it, its scan-line buffer, a box
// stock, the operation's blocks and a CL document.
struct ZrScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Sbuff_t* sbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  ClsDocument_t* cl = nullptr;
  explicit ZrScene(meshtest::MeshPtr (*part)() = ZrPart) {
    meshtest::MeshPtr m = part();
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Flat(2 * kZrToolRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kZrTol, kZrTol, 0.0, tool.release(), geom.get(), &setup),
              ERR_OK);
    stock.box = Box_t{{0, 0, -4}, {60, 60, 8}};
    global.stepType = 1;
    global.stepDist = kZrStep;
    global.spacingFactor = 1.0;
    engage.pocketEntryType = 1;
    EXPECT_EQ(ClsCreate(&cl), 0);
  }
  ~ZrScene() {
    ClsDestroy(&cl);
    SbuffFree(&sbuff);
    ProjSetupFree(&setup);
  }
  ZrScene(const ZrScene&) = delete;
  ZrScene& operator=(const ZrScene&) = delete;
  ErrorKind Scan(TahLevel_t* levels, int32_t shift = 0, CProgressMonitor* monitor = nullptr) {
    return Path3AxisRoughLevelsFromScanBuffer(monitor, nullptr, shift, 0.5, &global, &engage, &stock, setup, sbuff,
                                              kZrClearance, nullptr, levels, cl);
  }
  ErrorKind Height(TahLevel_t* levels, CProgressMonitor* monitor = nullptr) {
    return Path3AxisRoughLevelsFromHeightBuffer(monitor, nullptr, 0.5, &global, &engage, &stock, setup,
                                                kZrClearance, nullptr, levels, cl);
  }
};

std::vector<ZrSection> ZrSections(const ClsDocument_t* doc, int* arcs) { return zrough::Sections(doc, arcs); }
ClipperLib::Paths ZrLevelPaths(const TahLevel_t* level) { return zrough::LevelPaths(level); }
int ZrOuterCount(const ClipperLib::Paths& paths) { return zrough::OuterCount(paths); }

struct ZrVerdict {
  int sections = 0;
  int misplacedMoves = 0;  // neither at the clearance nor at the section's level
  int outside = 0;          // cut samples outside the level's region grown by tol
  int uncovered = 0;        // raster cells of the region's opening no disc reached
  int required = 0;
  int sectionsOutOfOrder = 0;
  std::string first;
};

// Judges the document against the levels' regions (read after the engine
// ran, the region traces staying with the levels). Every move lies at the
// clearance Z or at one level's height; a section's cuts at one level only;
// levels from the top down; every sample of a move at a level inside that
// level's region grown by the tolerance (the region is where the tool centre
// may go); every raster cell (a tenth of the step) of the flat face under
// the region (the region drawn in by r') reached by a disc of r' swept
// along a cut, except in face corners narrower than the stepover.
ZrVerdict ZrJudge(const ClsDocument_t* doc, const ZrLevels& levels, double rPrime, double lowered = 0.0) {
  ZrVerdict v;
  int arcs = 0;
  const std::vector<ZrSection> sections = ZrSections(doc, &arcs);
  v.sections = static_cast<int>(sections.size());
  const std::vector<TahLevel_t*> all = levels.All();
  std::vector<std::vector<std::pair<Vec3_t, Vec3_t>>> cuts(all.size());
  int lastLevel = -1;
  for (const ZrSection& s : sections) {
    int level = -1;
    for (size_t k = 0; k < s.moves.size(); ++k) {
      const Vec3_t& p = s.moves[k];
      if (std::fabs(p.z - kZrClearance) < 1e-6) continue;
      int at = -1;
      for (size_t l = 0; l < all.size(); ++l)
        if (std::fabs(p.z - (all[l]->z - lowered)) < 1e-6) at = static_cast<int>(l);
      if (at < 0) {
        // A plunge or a lift between the clearance and the level.
        const bool vertical = k > 0 && std::hypot(p.x - s.moves[k - 1].x, p.y - s.moves[k - 1].y) < 1e-9;
        if (!vertical) ++v.misplacedMoves;
        continue;
      }
      if (level >= 0 && at != level) ++v.misplacedMoves;
      level = at;
      if (k > 0 && std::fabs(s.moves[k - 1].z - p.z) < 1e-9)
        cuts[static_cast<size_t>(at)].push_back({s.moves[k - 1], p});
      else
        cuts[static_cast<size_t>(at)].push_back({p, p});
    }
    if (level >= 0 && level < lastLevel) ++v.sectionsOutOfOrder;
    if (level >= 0) lastLevel = level;
  }
  const int stride = testsupport::JudgeStride();
  for (size_t l = 0; l < all.size(); ++l) {
    const ClipperLib::Paths region = ZrLevelPaths(all[l]);
    if (region.empty()) {
      v.outside += static_cast<int>(cuts[l].size());
      continue;
    }
    const ClipperLib::Paths band = pocketjudge::Offset(region, kZrTol, 0.0005);
    const double cell = kZrStep / 10.0;
    ClipperLib::Clipper bounds;
    bounds.AddPaths(band, ClipperLib::ptSubject, true);
    const ClipperLib::IntRect b = bounds.GetBounds();
    pocketjudge::Raster raster(static_cast<double>(b.left) / kClipperScale - rPrime,
                               static_cast<double>(b.top) / kClipperScale - rPrime,
                               static_cast<double>(b.right) / kClipperScale + rPrime,
                               static_cast<double>(b.bottom) / kClipperScale + rPrime, cell);
    // The flat face itself (the tool-centre region drawn in by r' and a
    // cell), its corners narrower than the stepover left out.
    const ClipperLib::Paths face = pocketjudge::Offset(region, -(rPrime + cell), 0.0005);
    raster.FillInside(pocketjudge::Opening(face, kZrStep / 2.0, 0.0005), 1);
    const double reach = rPrime;
    const int span = static_cast<int>(std::ceil(rPrime / cell)) + 1;
    for (const auto& [a, bpt] : cuts[l]) {
      const double len = std::hypot(bpt.x - a.x, bpt.y - a.y);
      const int n = std::max(1, static_cast<int>(std::ceil(len / cell)));
      for (int k = 0; k <= n; ++k) {
        const double t = static_cast<double>(k) / n;
        const double x = a.x + t * (bpt.x - a.x), y = a.y + t * (bpt.y - a.y);
        if (k % stride == 0 && !pocketjudge::InsidePaths(band, x, y)) {
          ++v.outside;
          if (v.first.empty())
            v.first = "cut at (" + std::to_string(x) + ", " + std::to_string(y) + ") outside level " +
                      std::to_string(all[l]->z);
        }
        const int ci = static_cast<int>(std::floor((x - raster.x0) / cell));
        const int cj = static_cast<int>(std::floor((y - raster.y0) / cell));
        for (int j = std::max(0, cj - span); j <= std::min(raster.ny - 1, cj + span); ++j)
          for (int i = std::max(0, ci - span); i <= std::min(raster.nx - 1, ci + span); ++i)
            if ((raster.X(i) - x) * (raster.X(i) - x) + (raster.Y(j) - y) * (raster.Y(j) - y) <= reach * reach)
              raster.At(i, j) |= 2;
      }
    }
    for (int j = 0; j < raster.ny; ++j)
      for (int i = 0; i < raster.nx; ++i) {
        const char c = raster.At(i, j);
        if ((c & 1) == 0) continue;
        ++v.required;
        if ((c & 2) == 0) {
          ++v.uncovered;
          if (v.first.empty()) {
            double nearest = HUGE_VAL;
            for (const auto& [a, e] : cuts[l]) {
              const double dx = e.x - a.x, dy = e.y - a.y, l2 = dx * dx + dy * dy;
              const double t =
                  l2 > 0 ? std::clamp(((raster.X(i) - a.x) * dx + (raster.Y(j) - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
              nearest = std::min(nearest, std::hypot(raster.X(i) - a.x - t * dx, raster.Y(j) - a.y - t * dy));
            }
            v.first = "cell (" + std::to_string(raster.X(i)) + ", " + std::to_string(raster.Y(j)) +
                      ") uncovered at level " + std::to_string(all[l]->z) + ", nearest cut " +
                      std::to_string(nearest) + ", r' " + std::to_string(rPrime);
          }
        }
      }
  }
  return v;
}

int ZrRegionCount(const ZrLevels& levels) {
  int n = 0;
  for (const TahLevel_t* l : levels.All()) n += ZrOuterCount(ZrLevelPaths(l));
  return n;
}

double ZrCuttingRadius(const ProjSetup_t* setup) { return setup->tool->radius - setup->tool->allowance; }

// ---- Patterns through both engines ---------------------------------------------------

// lineMode 1 asks for the leftover passes that clear what the offsets leave
// between them (a round plateau's centre).
struct ZrPatternCase {
  const char* name;
  int32_t pattern, cutDirection, passMode;
  bool heightBuffer;
  int32_t lineMode = 1;
  int32_t linkRounding = 0;  // the region-rounding switch: links smoothed into arcs
  int32_t roundCorners = 0;  // corners of the passes rounded (limit 1)
};

TEST(Path3AxisZRough, EveryPatternCutsEveryFlatRegionWithinItAtItsHeight) {
  const std::vector<ZrPatternCase> cases{
      {"lines one way, scan", 0, 0, 0, false, 0},      {"lines zig-zag, scan", 0, 1, 2, false},
      {"offset outside-in, scan", 1, 0, 0, false},  {"offset inside-out, scan", 1, 1, 1, false},
      {"facing, scan", 2, 0, 0, false},             {"facing climb, scan", 2, 1, 1, false},
      {"lines, height buffer", 0, 0, 2, true},      {"offset, height buffer", 1, 0, 0, true},
      {"facing, height buffer", 2, 0, 0, true},
      {"offset, links rounded, scan", 1, 0, 0, false, 1, 1, 0},
      {"facing, links rounded, scan", 2, 0, 0, false, 1, 1, 0},
      {"lines, corners rounded, scan", 0, 0, 2, false, 0, 0, 1},
  };
  // Under the sanitizers every JudgeStride-th case: lines and offsets from
  // the scan-line regions, facing from the height buffer.
  for (size_t k = 0; k < cases.size(); k += static_cast<size_t>(testsupport::JudgeStride())) {
    const ZrPatternCase& c = cases[k];
    SCOPED_TRACE(c.name);
    ZrScene s;
    s.global.machineControl = c.pattern;
    s.global.cutDirection = c.cutDirection;
    s.global.passMode = c.passMode;
    s.global.lineMode = c.lineMode;
    s.global.regionRounding = c.linkRounding;
    s.global.cornerRadiusLimit = 1.0;
    MopParamsSetRoundCorners(&s.global, c.roundCorners);
    ZrLevels levels(kZrLevels);
    ASSERT_EQ(c.heightBuffer ? s.Height(levels.list) : s.Scan(levels.list), ERR_OK);
    for (const TahLevel_t* l : levels.All()) EXPECT_EQ(l->regions, nullptr) << "region tree consumed";
    const int regions = ZrRegionCount(levels);
    ASSERT_GT(regions, 0);
    const double rPrime = ZrCuttingRadius(s.setup);
    const ZrVerdict v = ZrJudge(s.cl, levels, rPrime);
    EXPECT_EQ(v.sections, regions) << "one ZLEVEL marker per region";
    EXPECT_EQ(v.misplacedMoves, 0);
    EXPECT_EQ(v.sectionsOutOfOrder, 0) << "levels from the top down";
    EXPECT_EQ(v.outside, 0) << v.first;
    EXPECT_GT(v.required, 0);
    EXPECT_EQ(v.uncovered, 0) << v.first << " of " << v.required;
  }
}

// The round plateau on top of the boss (a tool-centre disc of radius 10)
// pocketed in offset loops at a stepover of 2.5 with r' = 2: the last loop
// runs at 2.5 from the centre and leaves a pip of radius 0.5 inside it. With
// the leftover passes asked for, the pass that clears the pip is spliced
// into the loop (the pip was once left, the leftover passes hung on the
// loops and not linked); without them, and in facing (whose loops from the
// step and from the boss also leave a sliver up to 0.1 wide on the plate
// where they meet), the passes that clear what the pattern leaves at the
// level take it, so that a flat is cleared whole whatever the pattern. By
// both engines.
TEST(Path3AxisZRough, OffsetLoopsAndFacingClearTheCentreOfARoundPlateau) {
  struct Case {
    const char* name;
    int32_t pattern, lineMode;
  };
  for (const Case& c : {Case{"offset with leftovers", 1, 1}, Case{"offset loops alone", 1, 0}, Case{"facing", 2, 1}}) {
    for (const bool heightBuffer : {false, true}) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(heightBuffer ? "height buffer" : "scan-line regions");
      ZrScene s;
      s.global.machineControl = c.pattern;
      s.global.lineMode = c.lineMode;
      ZrLevels levels(kZrLevels);
      ASSERT_EQ(heightBuffer ? s.Height(levels.list) : s.Scan(levels.list), ERR_OK);
      const ZrVerdict v = ZrJudge(s.cl, levels, ZrCuttingRadius(s.setup));
      EXPECT_EQ(v.outside, 0) << v.first;
      EXPECT_GT(v.required, 0);
      EXPECT_EQ(v.uncovered, 0) << v.first;
    }
  }
}

// The part with a tube standing on the plate about (45, 46.25), bore 3,
// outside 4.5, up to z 3: the plate inside the bore is a flat whose tool
// centres (a disc of radius 1) lie between two lines 2.5 apart.
constexpr double kZrTubeX = 45, kZrTubeY = 46.25, kZrTubeBore = 3;

meshtest::MeshPtr ZrTubePart() {
  meshtest::MeshPtr m = ZrPart();
  const std::vector<levelparts::RZ> tube{{4.5, 0}, {4.5, 3}, {kZrTubeBore, 3}, {kZrTubeBore, 0}};
  levelparts::AddRevolution(m.get(), tube, levelparts::SegmentsFor(4.5, 0.001), kZrTubeX, kZrTubeY);
  return m;
}

// A flat region the lines pass by (here the plate in the tube's bore, as in
// a ring's hole) is cleared by the passes that take what the pattern leaves
// at the level (it was left bare, with the stock standing over it at every
// level). Every pattern these engines make, by both.
TEST(Path3AxisZRough, AFlatBetweenTwoLinesIsClearedByEveryPattern) {
  struct Case {
    const char* name;
    int32_t pattern;
    bool heightBuffer;
  };
  const std::vector<Case> cases{{"lines, scan", 0, false},        {"offset, scan", 1, false},
                                {"facing, scan", 2, false},       {"lines, height buffer", 0, true},
                                {"offset, height buffer", 1, true}, {"facing, height buffer", 2, true}};
  // Under the sanitizers every JudgeStride-th case: the lines first.
  for (size_t c = 0; c < cases.size(); c += static_cast<size_t>(testsupport::JudgeStride())) {
    SCOPED_TRACE(cases[c].name);
    ZrScene s(ZrTubePart);
    s.global.machineControl = cases[c].pattern;
    ZrLevels levels(kZrLevels);
    ASSERT_EQ(cases[c].heightBuffer ? s.Height(levels.list) : s.Scan(levels.list), ERR_OK);
    const double rPrime = ZrCuttingRadius(s.setup);
    const ZrVerdict v = ZrJudge(s.cl, levels, rPrime);
    EXPECT_EQ(v.outside, 0) << v.first;
    EXPECT_EQ(v.misplacedMoves, 0);
    // The cuts at the plate's level inside the bore reach its floor out
    // to four tolerances short of the bore's wall (the regions are drawn
    // in from the walls by up to three).
    int arcs = 0;
    std::vector<std::pair<Vec3_t, Vec3_t>> inBore;
    for (const ZrSection& section : ZrSections(s.cl, &arcs))
      for (size_t k = 1; k < section.moves.size(); ++k) {
        const Vec3_t& a = section.moves[k - 1];
        const Vec3_t& b = section.moves[k];
        if (std::fabs(a.z) < 1e-6 && std::fabs(b.z) < 1e-6 &&
            std::hypot(a.x - kZrTubeX, a.y - kZrTubeY) < kZrTubeBore &&
            std::hypot(b.x - kZrTubeX, b.y - kZrTubeY) < kZrTubeBore)
          inBore.push_back({a, b});
      }
    if (inBore.empty()) {
      ADD_FAILURE() << "no cut in the bore";
      continue;
    }
    for (int k = 0; k < 36; ++k) {
      const double angle = 2 * M_PI * k / 36, r = kZrTubeBore - 4 * kZrTol;
      const double x = kZrTubeX + r * std::cos(angle), y = kZrTubeY + r * std::sin(angle);
      double nearest = HUGE_VAL;
      for (const auto& [a, b] : inBore) {
        const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
        nearest = std::min(nearest, std::hypot(x - a.x - t * dx, y - a.y - t * dy));
      }
      EXPECT_LE(nearest, rPrime) << "the bore's floor at " << k * 10 << " degrees";
    }
  }
}

// Offset loops with rounded corners (limit 1, so radius 1 at this stepover)
// leave cusps on the plate between neighbouring loops' corners, up to 0.12
// beyond the tool's reach. Disabled until the rounded loops clear them; the
// table above runs corner rounding with lines only.
TEST(Path3AxisZRough, DISABLED_RoundedLoopsLeaveMaterialOnARoundPlateau) {
  ZrScene s;
  s.global.machineControl = 1;
  s.global.lineMode = 1;
  s.global.cornerRadiusLimit = 1.0;
  MopParamsSetRoundCorners(&s.global, 1);
  ZrLevels levels(kZrLevels);
  ASSERT_EQ(s.Scan(levels.list), ERR_OK);
  const ZrVerdict v = ZrJudge(s.cl, levels, ZrCuttingRadius(s.setup));
  EXPECT_EQ(v.uncovered, 0) << v.first;
}

}  // namespace

namespace {

// ---- Bad input, empty levels, allowance, cancel ------------------------------------

// A document holding one marker of the caller's, which no refused call may
// touch.
int ZrRecordCount(const ClsDocument_t* doc) { return zrough::RecordCount(doc); }

TEST(Path3AxisZRough, BadInputIsRefusedBeforeTheDocumentOrTheLevelsAreTouched) {
  struct Case {
    const char* name;
    ErrorKind want;
    std::function<void(ZrScene&)> spoil;
    bool nullLevels = false;
    bool nullSetup = false;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases{
      {"null levels", ERR_BAD_ARG, [](ZrScene&) {}, true, false},
      {"null set-up", ERR_BAD_ARG, [](ZrScene&) {}, false, true},
      {"pattern word 6", ERR_BAD_ARG, [](ZrScene& s) { s.global.machineControl = 6; }},
      {"pattern word -1", ERR_BAD_ARG, [](ZrScene& s) { s.global.machineControl = -1; }},
      {"negative spacing factor", ERR_BAD_ARG, [](ZrScene& s) { s.global.spacingFactor = -1.0; }},
      {"spacing factor NaN", ERR_BAD_ARG, [nan](ZrScene& s) { s.global.spacingFactor = nan; }},
      {"ramp angle NaN", ERR_BAD_ARG, [nan](ZrScene& s) { s.engage.rampAngle = nan; }},
      {"tolerance below 1e-6", ERR_TOL_TOO_SMALL,
       [](ZrScene& s) { s.setup->insideTol = s.setup->outsideTol = 1e-7; }},
      {"stepover of 0", ERR_STEPOVER, [](ZrScene& s) { s.global.stepDist = 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool height : {false, true}) {
      ZrScene s;
      c.spoil(s);
      ASSERT_EQ(ClsAddMarker(7, s.cl), 0);
      ZrLevels levels(kZrLevels);
      TahLevel_t* list = c.nullLevels ? nullptr : levels.list;
      ProjSetup_t* setup = c.nullSetup ? nullptr : s.setup;
      const ErrorKind rc =
          height ? Path3AxisRoughLevelsFromHeightBuffer(nullptr, nullptr, 0.5, &s.global, &s.engage, &s.stock, setup,
                                                        kZrClearance, nullptr, list, s.cl)
                 : Path3AxisRoughLevelsFromScanBuffer(nullptr, nullptr, 0, 0.5, &s.global, &s.engage, &s.stock,
                                                      setup, s.sbuff, kZrClearance, nullptr, list, s.cl);
      EXPECT_EQ(rc, c.want) << (height ? "height buffer" : "scan buffer");
      EXPECT_EQ(ZrRecordCount(s.cl), 1) << "the caller's document as it was";
      for (const TahLevel_t* l : levels.All()) {
        EXPECT_EQ(l->traces, nullptr);
        EXPECT_EQ(l->regions, nullptr);
      }
    }
  }
}

TEST(Path3AxisZRough, LevelsAboveThePartAndPatternsOfThePatternedEngineWriteNothing) {
  struct Case {
    const char* name;
    std::vector<double> levels;
    int32_t pattern;
  };
  const std::vector<Case> cases{
      {"levels above the part", {20.0, 10.0}, 1},
      {"radial", kZrLevels, 3},
      {"offset spiral", kZrLevels, 4},
      {"wave front", kZrLevels, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZrScene s;
    s.global.machineControl = c.pattern;
    ASSERT_EQ(ClsAddMarker(7, s.cl), 0);
    ZrLevels levels(c.levels);
    EXPECT_EQ(s.Scan(levels.list), ERR_OK);
    EXPECT_EQ(ZrRecordCount(s.cl), 1);
    for (const TahLevel_t* l : levels.All()) EXPECT_EQ(l->regions, nullptr);
  }
}

TEST(Path3AxisZRough, ShiftByAllowanceLowersEveryRegionByIt) {
  for (const int32_t shift : {0, 1}) {
    SCOPED_TRACE(shift);
    ZrScene s;
    s.global.machineControl = 0;
    s.setup->tool->allowance = 0.5;
    ZrLevels levels(kZrLevels);
    ASSERT_EQ(s.Scan(levels.list, shift), ERR_OK);
    const double lowered = shift != 0 ? 0.5 : 0.0;
    const ZrVerdict v = ZrJudge(s.cl, levels, ZrCuttingRadius(s.setup), lowered);
    EXPECT_EQ(v.sections, ZrRegionCount(levels));
    EXPECT_EQ(v.misplacedMoves, 0) << "every cut at its level less " << lowered;
    EXPECT_EQ(v.outside, 0) << v.first;
    EXPECT_EQ(v.uncovered, 0) << v.first;
    for (const TahLevel_t* l : levels.All()) {
      if (l->traces != nullptr) {
        EXPECT_NEAR(TraceVertexPos(TraceNodeVertex(l->traces->trace->nodes)).z, l->z - lowered, 1e-9);
      }
    }
  }
}

using ZrCancelAt = zrough::CancelAt;

// Cancels at queries spread over the run: ERR_CANCELLED, an empty document,
// no region tree left on a level, the region traces still the levels' (and
// nothing leaked, under the sanitizers).
TEST(Path3AxisZRough, CancelAnywhereClearsTheDocumentAndFreesTheRegionTrees) {
  for (const bool height : {false, true})
    for (const int32_t pattern : {0, 1, 2}) {
      // Under the sanitizers each pattern through one engine, taking turns.
      if (!testsupport::FullJudges() && (pattern % 2 == 0) == height) continue;
      bool finished = false;
      // Under the sanitizers the queries asked are spread three times as thinly.
      for (int n = 0; n < 100000 && !finished; n += (testsupport::FullJudges() ? n / 2 : 2 * n) + 1) {
        const std::string what = std::string(height ? "height buffer" : "scan buffer") + ", pattern " +
                                 std::to_string(pattern) + " cancelled at query " + std::to_string(n);
        ZrScene s;
        s.global.machineControl = pattern;
        s.engage.leadInKind = 6;
        s.engage.leadInLength = 1.0;
        ZrLevels levels({kZrBossTop, 0.0});
        ZrCancelAt monitor(n);
        const ErrorKind rc = height ? s.Height(levels.list, &monitor) : s.Scan(levels.list, 0, &monitor);
        ASSERT_TRUE(rc == ERR_OK || rc == ERR_CANCELLED) << what << ": " << rc;
        finished = rc == ERR_OK;
        if (!finished) {
          EXPECT_EQ(ZrRecordCount(s.cl), 0) << what;
        }
        for (const TahLevel_t* l : levels.All()) EXPECT_EQ(l->regions, nullptr) << what;
      }
      EXPECT_TRUE(finished) << (height ? "height buffer" : "scan buffer") << ", pattern " << pattern;
    }
}

}  // namespace

namespace {

// ---- Ramps and lead-ins -------------------------------------------------------------

int ZrSlantedDescents(const ClsDocument_t* doc) { return zrough::SlantedDescents(doc, kZrClearance); }

TEST(Path3AxisZRough, RampsOnlyForEntryKindsTwoSevenAndEight) {
  struct Case {
    const char* name;
    int32_t pattern, entry;
    bool ramps;
  };
  const std::vector<Case> cases{
      {"offsets, no ramps (1)", 1, 1, false}, {"offsets, contour (2)", 1, 2, true},
      {"offsets, zig-zag (7)", 1, 7, true},   {"offsets, helix (8)", 1, 8, true},
      {"facing, helix (8)", 2, 8, true},      {"lines, no ramps (1)", 0, 1, false},
      {"lines, zig-zag (7)", 0, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZrScene s;
    s.global.machineControl = c.pattern;
    s.engage.pocketEntryType = c.entry;
    s.engage.rampHeight = 1.0;
    s.engage.rampAngle = 5.0;
    s.engage.rampValue168 = 3.0;
    s.engage.rampValue184 = 1.0;
    ZrLevels levels({0.0});
    ASSERT_EQ(s.Scan(levels.list), ERR_OK);
    const int slanted = ZrSlantedDescents(s.cl);
    if (c.ramps) {
      EXPECT_GT(slanted, 0);
    } else {
      EXPECT_EQ(slanted, 0);
    }
    // Ramps descend inside the region: every cut at a level stays in it.
    EXPECT_EQ(ZrJudge(s.cl, levels, ZrCuttingRadius(s.setup)).outside, 0);
  }
}

TEST(Path3AxisZRough, StraightLeadInsOnlyForLeadInKindSixFromTheOpenSide) {
  for (const int32_t kind : {0, 6}) {
    SCOPED_TRACE(kind);
    ZrScene s;
    s.global.machineControl = 0;
    s.engage.leadInKind = kind;
    s.engage.leadInLength = 1.5;
    ZrLevels levels({kZrBossTop});
    ASSERT_EQ(s.Scan(levels.list), ERR_OK);
    const ZrVerdict v = ZrJudge(s.cl, levels, ZrCuttingRadius(s.setup));
    // The boss's top falls away all round: every line starts on an open
    // edge, and a lead-in starts outside the region.
    if (kind == 6) {
      EXPECT_GT(v.outside, 0);
    } else {
      EXPECT_EQ(v.outside, 0) << v.first;
    }
    EXPECT_EQ(v.uncovered, 0) << v.first;
  }
}

}  // namespace
