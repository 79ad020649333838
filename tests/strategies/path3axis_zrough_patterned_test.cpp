// The patterned Z-level roughing engine (stock less part at every level)
// judged from the CL document it writes, against the part's own geometry
// rather than the regions the engine built: no tool centre at a level
// nearer than r' - tol to part material standing above it, every piece of
// stock at a level that the tool can reach swept by a disc of r' along a
// cut (corner spikes narrower than the stepover aside), every cut inside
// the level's region and at the level's height, links at the clearance, one
// ZLEVEL marker per region, and the regions written in the order the
// level-ordering rules give (computed here from boxes, half-length points
// and point-in-polygon tests).
#include "strategies/Path3AxisZRough.h"

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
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
#include "tests/support/clipper_point.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/level_order_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/pocket_judge.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_sections.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kZpTol = 0.01;
constexpr double kZpToolRadius = 2.0;
constexpr double kZpStep = 2.5;
constexpr double kZpClearance = 30.0;
constexpr double kZpMaxSpacing = 1.0;

// The part as prisms standing on the XY plane: a floor slab, a pocket
// [10, 50]^2 in a frame up to z 0, a round boss of radius 6 about (30, 30)
// up to z 4 in the pocket, and a step up to z -3 in the pocket's corner
// [10, 22]^2 (an island met along two sides of the pocket). The levels lie
// above the frame, exactly on the frame's top and on the step's top, and
// in the pocket.
struct ZpPrism {
  bool disc;
  double x0, y0, x1, y1;  // a rectangle, or the disc's centre (x0, y0) and radius x1
  double bottom, top;
};

const std::vector<ZpPrism> kZpPart{
    {false, -10, -10, 70, 70, -10, -6},                                 // floor
    {false, 0, 0, 60, 10, -6, 0},      {false, 0, 50, 60, 60, -6, 0},   // frame
    {false, 0, 10, 10, 50, -6, 0},     {false, 50, 10, 60, 50, -6, 0},  //
    {true, 30, 30, 6, 0, -6, 4},                                        // boss
    {false, 10, 10, 22, 22, -6, -3},                                    // step
};
constexpr double kZpStockTop = 6.0;
const std::vector<double> kZpLevels{3.0, 0.0, -3.0, -5.0};
const std::vector<double> kZpAboveBoss{5.0};

meshtest::MeshPtr ZpMesh() {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  for (const ZpPrism& p : kZpPart) {
    if (p.disc) {
      const std::vector<levelparts::RZ> profile{{p.x1, p.bottom}, {p.x1, p.top}, {0, p.top}};
      levelparts::AddRevolution(m.get(), profile, levelparts::SegmentsFor(p.x1, 0.001), p.x0, p.y0);
    } else {
      meshtest::AddBox(m.get(), {p.x0, p.y0, p.bottom}, {p.x1, p.y1, p.top});
    }
  }
  return m;
}

// A mesh with a flat tool set up over it.
struct ZpSetUp {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  explicit ZpSetUp(meshtest::MeshPtr m) {
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Flat(2 * kZpToolRadius);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kZpTol, kZpTol, 0.0, tool.release(), geom.get(), &setup),
              ERR_OK);
  }
  ~ZpSetUp() { ProjSetupFree(&setup); }
  ZpSetUp(const ZpSetUp&) = delete;
  ZpSetUp& operator=(const ZpSetUp&) = delete;
};

meshtest::MeshPtr ZpStockMesh() {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddBox(m.get(), {0, 0, -6}, {60, 60, kZpStockTop});
  return m;
}

struct ZpSbuff {
  Sbuff_t* buf = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~ZpSbuff() { SbuffFree(&buf); }
  ZpSbuff() = default;
  ZpSbuff(const ZpSbuff&) = delete;
  ZpSbuff& operator=(const ZpSbuff&) = delete;
};

// The part and stock set up, the operation's blocks (lines at the stepover,
// no ramps, no lead-ins, no rounding) and a CL document.
struct ZpScene {
  ZpSetUp part;
  ZpSetUp stockPart{ZpStockMesh()};
  ZpSbuff partBuf, stockBuf;
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  ClsDocument_t* cl = nullptr;
  TraceListNode_t* startPoints = nullptr;
  explicit ZpScene(meshtest::MeshPtr partMesh = ZpMesh()) : part(std::move(partMesh)) {
    stock.box = Box_t{{0, 0, -6}, {60, 60, kZpStockTop}};
    global.stepType = 1;
    global.stepDist = kZpStep;
    global.spacingFactor = 1.0;
    global.lineMode = 1;
    engage.pocketEntryType = 1;
    engage.linkChoice = 1;
    EXPECT_EQ(ClsCreate(&cl), 0);
  }
  ~ZpScene() {
    TraceFreeList(&startPoints);
    ClsDestroy(&cl);
  }
  ZpScene(const ZpScene&) = delete;
  ZpScene& operator=(const ZpScene&) = delete;
  // The flat-region set: facing at the main stepover given as a distance.
  void SetFlatFacing() {
    MopFlatRegionParams_t flat{};
    flat.pattern = 1;
    flat.stepType = 1;
    flat.stepDistance = kZpStep;
    std::memcpy(global.flatRegionParams, &flat, sizeof flat);
  }
  ErrorKind Run(TahLevel_t* levels, CProgressMonitor* monitor = nullptr) {
    return Path3AxisRoughLevelsPatterned(monitor, nullptr, 0, kZpMaxSpacing, &global, &engage, &stock,
                                         stockPart.setup, stockBuf.buf, part.setup, partBuf.buf, kZpClearance,
                                         startPoints, levels, cl);
  }
};

// ---- The judge -------------------------------------------------------------------

ClipperLib::Path ZpPrismPath(const ZpPrism& p, double grow) {
  ClipperLib::Path path;
  if (p.disc) {
    const double r = p.x1 + grow;
    const int n = 720;
    for (int k = 0; k < n; ++k)
      path.push_back(ClipperPoint(p.x0 + r * std::cos(2 * M_PI * k / n), p.y0 + r * std::sin(2 * M_PI * k / n)));
    return path;
  }
  return {ClipperPoint(p.x0 - grow, p.y0 - grow), ClipperPoint(p.x1 + grow, p.y0 - grow),
          ClipperPoint(p.x1 + grow, p.y1 + grow), ClipperPoint(p.x0 - grow, p.y1 + grow)};
}

// The XY distance from the point to the prism (0 inside).
double ZpPrismDistance(const ZpPrism& p, double x, double y) {
  if (p.disc) return std::max(0.0, std::hypot(x - p.x0, y - p.y0) - p.x1);
  const double dx = std::max({p.x0 - x, 0.0, x - p.x1}), dy = std::max({p.y0 - y, 0.0, y - p.y1});
  return std::hypot(dx, dy);
}

// The prisms whose top is above z + above, as Clipper paths grown by grow.
ClipperLib::Paths ZpPartAbove(double z, double above, double grow) {
  ClipperLib::Paths out;
  for (const ZpPrism& p : kZpPart)
    if (p.top > z + above) out.push_back(ZpPrismPath(p, grow));
  ClipperLib::Paths u;
  ClipperLib::SimplifyPolygons(out, u, ClipperLib::pftNonZero);
  return u;
}

// The region builder restores a region's convex corners as polylines whose
// vertices lie up to 0.001 outside the tool's reach and whose chords sag by
// the tolerance: a centre on such a chord comes up to this much nearer the
// part than r' - tol.
constexpr double kZpChordSlack = 0.001;

struct ZpVerdict {
  int sections = 0;
  int misplacedMoves = 0;   // neither at the clearance, at a level, nor a vertical move between them
  int sectionsMixed = 0;    // a section cutting at two levels
  int outsideRegion = 0;    // cut samples outside the builder's region grown by tol
  int gouges = 0;           // cut samples nearer the part above the level than r' - tol
  int uncovered = 0;        // reachable stock cells no disc swept
  int required = 0;
  std::vector<int> sectionLevel;                  // level index of each section (-1: none)
  std::vector<std::vector<Vec3_t>> sectionCuts;   // cut vertices of each section
  std::vector<std::vector<std::pair<Vec3_t, Vec3_t>>> levelCuts;  // the cut moves of each level
  std::string first;
};

void ZpNote(ZpVerdict* v, const std::string& what) {
  if (v->first.empty()) v->first = what;
}

constexpr double kZpJudgeChord = 0.0005;

// The stock at level z that a tool of radius rPrime can reach: the stock
// less the part reaching up to the level, within rPrime of a centre clear
// of the part above the level; corner spikes narrower than the stepover and
// a cell along the edge left out. It depends on the level and the radius
// alone, and the tests judge many runs over the same levels: each is made
// once a process.
const ClipperLib::Paths& ZpRequired(double z, double rPrime) {
  static std::map<std::pair<double, double>, ClipperLib::Paths> made;
  const auto key = std::make_pair(z, rPrime);
  const auto found = made.find(key);
  if (found != made.end()) return found->second;
  const double cell = kZpStep / 10.0;
  const ClipperLib::Paths stockRect{ZpPrismPath({false, 0, 0, 60, 60, 0, 0}, 0.0)};
  const ClipperLib::Paths material = pocketjudge::Difference(stockRect, ZpPartAbove(z, -kZpTol, 0.0));
  const ClipperLib::Paths big{ZpPrismPath({false, -20, -20, 80, 80, 0, 0}, 0.0)};
  const ClipperLib::Paths centres = pocketjudge::Difference(big, ZpPartAbove(z, kZpTol, rPrime));
  const ClipperLib::Paths reach = pocketjudge::Offset(centres, rPrime, kZpJudgeChord);
  return made[key] = pocketjudge::Offset(
             pocketjudge::Opening(pocketjudge::Clip(ClipperLib::ctIntersection, material, reach), kZpStep / 2.0,
                                  kZpJudgeChord),
             -cell, kZpJudgeChord);
}

ZpVerdict ZpJudge(const ClsDocument_t* doc, const zrough::Levels& levels, double rPrime, bool coverage = true) {
  ZpVerdict v;
  int arcs = 0;
  const std::vector<zrough::Section> sections = zrough::Sections(doc, &arcs);
  v.sections = static_cast<int>(sections.size());
  const std::vector<TahLevel_t*> all = levels.All();
  std::vector<std::vector<std::pair<Vec3_t, Vec3_t>>>& cuts = v.levelCuts;
  cuts.resize(all.size());
  for (const zrough::Section& s : sections) {
    int level = -1;
    v.sectionCuts.emplace_back();
    for (size_t k = 0; k < s.moves.size(); ++k) {
      const Vec3_t& p = s.moves[k];
      if (std::fabs(p.z - kZpClearance) < 1e-6) continue;
      int at = -1;
      for (size_t l = 0; l < all.size(); ++l)
        if (std::fabs(p.z - all[l]->z) < 1e-6) at = static_cast<int>(l);
      if (at < 0) {
        const bool vertical = k > 0 && std::hypot(p.x - s.moves[k - 1].x, p.y - s.moves[k - 1].y) < 1e-9;
        if (!vertical) {
          ++v.misplacedMoves;
          ZpNote(&v, "move to (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
                         ") at no level");
        }
        continue;
      }
      if (level >= 0 && at != level) ++v.sectionsMixed;
      level = at;
      v.sectionCuts.back().push_back(p);
      if (k > 0 && std::fabs(s.moves[k - 1].z - p.z) < 1e-9)
        cuts[static_cast<size_t>(at)].push_back({s.moves[k - 1], p});
      else
        cuts[static_cast<size_t>(at)].push_back({p, p});
    }
    v.sectionLevel.push_back(level);
  }
  const int stride = testsupport::JudgeStride();
  const double cell = kZpStep / 10.0;
  for (size_t l = 0; l < all.size(); ++l) {
    const double z = all[l]->z;
    const ClipperLib::Paths region = zrough::LevelPaths(all[l]);
    const ClipperLib::Paths band = pocketjudge::Offset(region, kZpTol, kZpJudgeChord);
    pocketjudge::Raster raster(-4, -4, 64, 64, cell);
    if (coverage) raster.FillInside(ZpRequired(z, rPrime), 1);
    for (const auto& [a, b] : cuts[l]) {
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      const int n = std::max(1, static_cast<int>(std::ceil(len / cell)));
      for (int k = 0; k <= n; ++k) {
        if (k % stride != 0) continue;
        const double t = static_cast<double>(k) / n;
        const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
        if (region.empty() || !pocketjudge::InsidePaths(band, x, y)) {
          ++v.outsideRegion;
          ZpNote(&v, "cut at (" + std::to_string(x) + ", " + std::to_string(y) + ") outside the region at " +
                         std::to_string(z));
        }
        for (const ZpPrism& p : kZpPart)
          if (p.top > z + kZpTol && ZpPrismDistance(p, x, y) < rPrime - kZpTol - kZpChordSlack) {
            ++v.gouges;
            ZpNote(&v, "tool centre (" + std::to_string(x) + ", " + std::to_string(y) + ") at " +
                           std::to_string(z) + " within " + std::to_string(ZpPrismDistance(p, x, y)) +
                           " of the part above");
          }
      }
      if (coverage) raster.Sweep(a, b, rPrime);
    }
    if (!coverage) continue;
    for (int j = 0; j < raster.ny; ++j)
      for (int i = 0; i < raster.nx; ++i) {
        const char c = raster.At(i, j);
        if ((c & 1) == 0) continue;
        ++v.required;
        if ((c & 2) == 0) {
          ++v.uncovered;
          ZpNote(&v, "stock at (" + std::to_string(raster.X(i)) + ", " + std::to_string(raster.Y(j)) + ", " +
                         std::to_string(z) + ") left uncut");
        }
      }
  }
  return v;
}

int ZpRegionCount(const zrough::Levels& levels) {
  int n = 0;
  for (const TahLevel_t* l : levels.All()) n += zrough::OuterCount(zrough::LevelPaths(l));
  return n;
}

// ---- The order of the regions ------------------------------------------------------

// The levels' region traces as the ordering reference's outlines.
std::vector<levelorder::LevelPolys> ZpOrderLevels(const zrough::Levels& levels) {
  std::vector<levelorder::LevelPolys> levelPolys;
  for (const TahLevel_t* l : levels.All()) {
    levelorder::LevelPolys atZ{l->z, {}};
    if (const TraceListNode_t* n = l->traces; n != nullptr) {
      do {
        levelorder::Poly poly;
        const RingNode_t* v = n->trace->nodes;
        do {
          const Vec3_t p = TraceVertexPos(TraceNodeVertex(v));
          poly.push_back({p.x, p.y});
          v = RingNodeNext(v);
        } while (v != n->trace->nodes);
        atZ.polys.push_back(poly);
        n = TraceListNext(n);
      } while (n != l->traces);
    }
    levelPolys.push_back(atZ);
  }
  return levelPolys;
}

// The region each section cut: the deepest outer region of its level (an
// outline at even depth) holding most of its cut vertices, within 2 tol.
std::vector<levelorder::Element> ZpSectionRegions(const ZpVerdict& v,
                                                  const std::vector<levelorder::LevelPolys>& levelPolys) {
  std::vector<levelorder::Element> out;
  for (size_t s = 0; s < v.sectionLevel.size(); ++s) {
    const int l = v.sectionLevel[s];
    if (l < 0) {
      out.push_back({-1, -1, 0});
      continue;
    }
    const std::vector<levelorder::Poly>& polys = levelPolys[static_cast<size_t>(l)].polys;
    const levelorder::Nest nest(polys);
    std::map<int, int> votes;
    for (const Vec3_t& p : v.sectionCuts[s]) {
      int best = -1;
      for (int k = 0; k < static_cast<int>(polys.size()); ++k) {
        if (nest.depth[static_cast<size_t>(k)] % 2 != 0) continue;
        const bool in = levelorder::PointInPoly({p.x, p.y}, polys[static_cast<size_t>(k)]) != 0 ||
                        levelorder::OutlineDistance({p.x, p.y}, polys[static_cast<size_t>(k)]) <= 2 * kZpTol;
        if (in && (best < 0 || nest.depth[static_cast<size_t>(k)] > nest.depth[static_cast<size_t>(best)]))
          best = k;
      }
      ++votes[best];
    }
    int poly = -1, most = 0;
    for (const auto& [k, n] : votes)
      if (n > most) {
        most = n;
        poly = k;
      }
    out.push_back({l, poly, 0});
  }
  return out;
}

std::string ZpDescribe(const std::vector<levelorder::Element>& v) {
  std::string s;
  for (const levelorder::Element& e : v) s += "(" + std::to_string(e.level) + ":" + std::to_string(e.poly) + ") ";
  return s;
}

// The sections' regions against the reference order (the stack marks left
// out: the document shows no stacks).
void ZpExpectOrder(const ZpVerdict& v, const zrough::Levels& levels, bool byRegion) {
  const std::vector<levelorder::LevelPolys> levelPolys = ZpOrderLevels(levels);
  std::vector<levelorder::Element> want =
      byRegion ? levelorder::ByRegion(levelPolys, true) : levelorder::ByLevel(levelPolys);
  for (levelorder::Element& e : want) e.first = 0;
  const std::vector<levelorder::Element> got = ZpSectionRegions(v, levelPolys);
  EXPECT_EQ(got, want) << "written " << ZpDescribe(got) << "\nwanted  " << ZpDescribe(want);
}

// ---- Patterns and orders -------------------------------------------------------------

struct ZpPatternCase {
  const char* name;
  int32_t pattern, cutDirection, passMode;
  int32_t ordering = 1;       // region by region
  int32_t cornerCleanup = 0;  // offset pocketing's corner clean-up kind
  int32_t radialSpiralWord = 0;
  int32_t linkRounding = 0;
  // Offset loops of a round region meet in a pip at its centre and facing
  // leaves slivers where loops from two walls meet; spirals and rays leave
  // the boundary's far corners between their ends. The slack (in the part's
  // unit) widens the discs of the coverage check by that much.
  double slack = 0.0;
  int32_t lineMode = 1;
  std::vector<double> levels = kZpLevels;
};

TEST(Path3AxisRoughLevelsPatterned, EveryPatternClearsTheReachableStockWithoutTouchingThePart) {
  const std::vector<ZpPatternCase> cases{
      {"lines one way, by region", 0, 0, 0},
      {"lines zig-zag, by level", 0, 1, 2, 0},
      {"offset outside-in, by region", 1, 0, 0},
      {"offset inside-out, by level", 1, 1, 1, 0},
      {"offset, arc corner clean-up", 1, 0, 0, 1, 1},
      {"offset, corner-point clean-up", 1, 0, 0, 1, 2},
      {"offset, links rounded", 1, 0, 0, 1, 0, 0, 1},
      {"spiral inward", 2, 1, 0},
      {"spiral outward, by level", 2, 0, 1, 0},
      {"radial one way", 3, 0, 0},
      {"radial zig-zag, by level", 3, 1, 2, 0},
      {"offset spiral", 4, 0, 0},
      {"offset spiral walking back, by level", 4, 1, 0, 0, 0, 1},
      {"offset spiral above the boss", 4, 0, 0, 1, 0, 0, 0, 0.0, 1, kZpAboveBoss},
      {"wave front", 5, 0, 0},
      {"wave front, pass mode 1, by level", 5, 0, 1, 0},
      // The whole stock's square with nothing in it: the first front starts
      // off the middle and leaves the opening round its start.
      {"wave front above the boss", 5, 0, 0, 1, 0, 0, 0, 0.0, 1, kZpAboveBoss},
      {"wave front above the boss, pass mode 1", 5, 0, 1, 1, 0, 0, 0, 0.0, 1, kZpAboveBoss},
  };
  for (size_t k = 0; k < cases.size(); k += static_cast<size_t>(testsupport::JudgeStride())) {
    const ZpPatternCase& c = cases[k];
    SCOPED_TRACE(c.name);
    ZpScene s;
    s.global.machineControl = c.pattern;
    s.global.cutDirection = c.cutDirection;
    s.global.passMode = c.passMode;
    s.global.orderingSwitch = c.ordering;
    s.global.cornerCleanupKind = c.cornerCleanup;
    s.global.radialWord = c.radialSpiralWord;
    s.global.regionRounding = c.linkRounding;
    s.global.lineMode = c.lineMode;
    zrough::Levels levels(c.levels);
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    for (const TahLevel_t* l : levels.All()) EXPECT_EQ(l->regions, nullptr) << "region trees freed";
    const int regions = ZpRegionCount(levels);
    ASSERT_GE(regions, static_cast<int>(c.levels.size()));
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius + c.slack);
    EXPECT_EQ(v.sections, regions) << "one ZLEVEL marker per region";
    EXPECT_EQ(v.misplacedMoves, 0) << v.first;
    EXPECT_EQ(v.sectionsMixed, 0);
    EXPECT_EQ(v.outsideRegion, 0) << v.first;
    EXPECT_EQ(v.gouges, 0) << v.first;
    EXPECT_GT(v.required, 0);
    EXPECT_EQ(v.uncovered, 0) << v.first << " of " << v.required;
    ZpExpectOrder(v, levels, c.ordering != 0);
  }
}

// The stock along the walls at every level, each pattern without its
// boundary or leftover passes: passes that end at a wall a stepover apart
// leave the sliver between their discs, as deep as the fin the stepover
// implies, and a level that leaves it leaves the level below a stack of
// them to take at once. Judged by Clipper: the stock the tool can reach at
// the level (the stock less the part above it, within r' of a centre clear
// of the part), its outline against the walls walked in steps of a tenth of
// a millimetre, and every point must lie within r' and the tolerances of a
// cut move of that level (the centres keep r' less the inside tolerance
// from the part and run on chords of the tolerance).
TEST(Path3AxisRoughLevelsPatterned, EveryPatternClearsTheStockAlongTheWallsAtEachLevel) {
  struct Case {
    const char* name;
    int32_t pattern;
  };
  const std::vector<Case> cases{
      {"lines", 0}, {"offset", 1}, {"spiral", 2}, {"radial", 3}, {"offset spiral", 4}, {"wave front", 5},
  };
  constexpr double kSample = 0.1;
  constexpr double kNearWall = 0.05;
  const double reachSlack = 3 * kZpTol + kZpChordSlack;
  for (size_t k = 0; k < cases.size(); k += static_cast<size_t>(testsupport::JudgeStride())) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ZpScene s;
    s.global.machineControl = c.pattern;
    s.global.lineMode = 0;
    zrough::Levels levels(kZpLevels);
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, false);
    EXPECT_EQ(v.gouges, 0) << v.first;
    const std::vector<TahLevel_t*> all = levels.All();
    const double chord = 0.0005;
    const ClipperLib::Paths stockRect{ZpPrismPath({false, 0, 0, 60, 60, 0, 0}, 0.0)};
    const ClipperLib::Paths big{ZpPrismPath({false, -20, -20, 80, 80, 0, 0}, 0.0)};
    int walked = 0, left = 0;
    double worst = 0;
    std::string first;
    for (size_t l = 0; l < all.size(); ++l) {
      const double z = all[l]->z;
      const ClipperLib::Paths material = pocketjudge::Difference(stockRect, ZpPartAbove(z, -kZpTol, 0.0));
      const ClipperLib::Paths centres = pocketjudge::Difference(big, ZpPartAbove(z, kZpTol, kZpToolRadius));
      const ClipperLib::Paths reach = pocketjudge::Clip(ClipperLib::ctIntersection, material,
                                                        pocketjudge::Offset(centres, kZpToolRadius, chord));
      const std::vector<std::pair<Vec3_t, Vec3_t>>& cuts = v.levelCuts[l];
      for (const ClipperLib::Path& path : reach)
        for (size_t i = 0; i < path.size(); ++i) {
          const ClipperLib::IntPoint& a = path[i];
          const ClipperLib::IntPoint& b = path[(i + 1) % path.size()];
          const double ax = a.X / kClipperScale, ay = a.Y / kClipperScale;
          const double bx = b.X / kClipperScale, by = b.Y / kClipperScale;
          const int n = std::max(1, static_cast<int>(std::ceil(std::hypot(bx - ax, by - ay) / kSample)));
          for (int j = 0; j < n; ++j) {
            const double x = ax + (bx - ax) * j / n, y = ay + (by - ay) * j / n;
            bool wall = false;
            for (const ZpPrism& p : kZpPart) wall = wall || (p.top > z + kZpTol && ZpPrismDistance(p, x, y) < kNearWall);
            if (!wall) continue;
            ++walked;
            double nearest = 1e300;
            for (const auto& [from, to] : cuts)
              nearest = std::min(nearest, levelorder::SegmentDistance({x, y}, {from.x, from.y}, {to.x, to.y}));
            worst = std::max(worst, nearest - kZpToolRadius);
            if (nearest > kZpToolRadius + reachSlack) {
              ++left;
              if (first.empty())
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ") " +
                        std::to_string(nearest - kZpToolRadius) + " beyond the tool";
            }
          }
        }
    }
    EXPECT_GT(walked, 0);
    EXPECT_EQ(left, 0) << "of " << walked << " points along the walls, first " << first << ", the worst " << worst;
  }
}

// Offset loops around the boss joined into a spiral run: the laps from a
// loop onto the loops nested in it, and the straight returns between them,
// stay out of the boss (they once cut up to about 1 inside its grown
// outline at z 3), and the loops the laps no longer join still clear the
// stock between them.
TEST(Path3AxisRoughLevelsPatterned, OffsetSpiralLapsKeepOutOfAnIsland) {
  ZpScene s;
  s.global.machineControl = 4;
  zrough::Levels levels(kZpLevels);
  ASSERT_EQ(s.Run(levels.list), ERR_OK);
  const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius);
  EXPECT_EQ(v.outsideRegion, 0) << v.first;
  EXPECT_EQ(v.gouges, 0) << v.first;
  EXPECT_EQ(v.uncovered, 0) << v.first;
}

// A ring standing on the floor slab about (30, 30) up to z -1, its hole
// narrower than the tool and a stepover each side: below the ring's top the
// hole is a region of its own, a small disc of centres inside an island.
// Every pattern clears it at each level down to the floor, whether or not
// it lays passes of its own there (lines a stepover apart may all miss it).
TEST(Path3AxisRoughLevelsPatterned, EveryPatternClearsTheHoleOfARing) {
  constexpr double kRingTop = -1.0;
  constexpr double kOuter = 12.0;
  struct Case {
    const char* name;
    int32_t pattern;
    double inner;  // the hole's radius
  };
  const std::vector<Case> cases{
      {"lines", 0, 3.0},          {"offset", 1, 3.0},      {"spiral", 2, 3.0},
      {"radial", 3, 3.0},         {"offset spiral", 4, 3.0}, {"wave front", 5, 3.0},
      {"wave front, a wider hole", 5, 4.0},
  };
  const std::vector<double> below{-3.0, -5.0};
  for (size_t k = 0; k < cases.size(); k += static_cast<size_t>(testsupport::JudgeStride())) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    meshtest::MeshPtr m = meshtest::NewMesh(4096);
    meshtest::AddBox(m.get(), {-10, -10, -10}, {70, 70, -6});
    const std::vector<levelparts::RZ> ring{{kOuter, -6}, {kOuter, kRingTop}, {c.inner, kRingTop}, {c.inner, -6}};
    levelparts::AddRevolution(m.get(), ring, levelparts::SegmentsFor(kOuter, 0.001), 30, 30);
    ZpScene s(std::move(m));
    s.global.machineControl = c.pattern;
    zrough::Levels levels(below);
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, false);
    // The hole's floor sampled on a grid a tenth of a millimetre short of
    // its wall: every point within r' (and the tolerances) of a cut move of
    // the level.
    const double reach = kZpToolRadius + 3 * kZpTol + kZpChordSlack;
    for (size_t l = 0; l < below.size(); ++l) {
      // The cut moves that come near the hole.
      std::vector<std::pair<Vec3_t, Vec3_t>> near;
      for (const auto& [from, to] : v.levelCuts[l])
        if (levelorder::SegmentDistance({30, 30}, {from.x, from.y}, {to.x, to.y}) < c.inner + reach)
          near.push_back({from, to});
      int sampled = 0, left = 0;
      std::string first;
      for (double x = -c.inner; x <= c.inner; x += 0.1)
        for (double y = -c.inner; y <= c.inner; y += 0.1) {
          if (std::hypot(x, y) > c.inner - 0.1) continue;
          ++sampled;
          double nearest = 1e300;
          for (const auto& [from, to] : near)
            nearest = std::min(nearest, levelorder::SegmentDistance({30 + x, 30 + y}, {from.x, from.y}, {to.x, to.y}));
          if (nearest <= reach) continue;
          if (++left == 1) first = std::to_string(30 + x) + ", " + std::to_string(30 + y);
        }
      EXPECT_GT(sampled, 0);
      EXPECT_EQ(left, 0) << "of " << sampled << " points of the hole's floor at z " << below[l] << ", the first ("
                         << first << ")";
    }
  }
}

}  // namespace

namespace {

// ---- Flat areas -------------------------------------------------------------------

// The cut moves of a section parallel to X (axis 0) or Y (axis 1) and
// longer than a stepover: the lines of a line pattern.
std::vector<std::pair<Vec3_t, Vec3_t>> ZpAxisCuts(const ClsDocument_t* doc, int section, int axis) {
  int arcs = 0;
  const std::vector<zrough::Section> sections = zrough::Sections(doc, &arcs);
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  const std::vector<Vec3_t>& m = sections[static_cast<size_t>(section)].moves;
  for (size_t k = 1; k < m.size(); ++k) {
    const Vec3_t& a = m[k - 1];
    const Vec3_t& b = m[k];
    if (std::fabs(a.z - b.z) > 1e-9 || std::fabs(a.z - kZpClearance) < 1e-6) continue;
    const double along = axis == 0 ? std::fabs(b.x - a.x) : std::fabs(b.y - a.y);
    const double across = axis == 0 ? std::fabs(b.y - a.y) : std::fabs(b.x - a.x);
    if (across < 1e-9 && along > kZpStep) out.push_back({a, b});
  }
  return out;
}

// The median gap between neighbouring lines (their positions across the
// axis), 0 without two lines.
double ZpLineSpacing(const std::vector<std::pair<Vec3_t, Vec3_t>>& lines, int axis) {
  std::vector<double> at;
  for (const auto& [a, b] : lines) at.push_back(axis == 0 ? a.y : a.x);
  std::sort(at.begin(), at.end());
  std::vector<double> gaps;
  for (size_t k = 1; k < at.size(); ++k)
    if (at[k] - at[k - 1] > 1e-3) gaps.push_back(at[k] - at[k - 1]);
  if (gaps.empty()) return 0.0;
  std::sort(gaps.begin(), gaps.end());
  return gaps[gaps.size() / 2];
}

// 1 when the outline of the region (an outer region of the level) carries
// a free-edge vertex (edge kind 2): an edge of the stock.
bool ZpRegionIsOpen(const TahLevel_t* level, int poly) {
  const TraceListNode_t* n = level->traces;
  for (int k = 0; k < poly; ++k) n = TraceListNext(n);
  const RingNode_t* v = n->trace->nodes;
  do {
    if ((TraceNodeVertex(v)->flags & TRACE_VF_KIND2) != 0) return true;
    v = RingNodeNext(v);
  } while (v != n->trace->nodes);
  return false;
}

// The cuts that do not run along an outline of the level's regions (a
// wall pass follows them): the pattern's own.
std::vector<std::pair<Vec3_t, Vec3_t>> ZpOffOutlines(const std::vector<std::pair<Vec3_t, Vec3_t>>& cuts,
                                                     const std::vector<levelorder::Poly>& outlines) {
  std::vector<std::pair<Vec3_t, Vec3_t>> out;
  for (const auto& [a, b] : cuts) {
    bool along = false;
    for (const levelorder::Poly& poly : outlines)
      along = along || (levelorder::OutlineDistance({a.x, a.y}, poly) <= 2 * kZpTol &&
                        levelorder::OutlineDistance({b.x, b.y}, poly) <= 2 * kZpTol &&
                        levelorder::OutlineDistance({(a.x + b.x) / 2, (a.y + b.y) / 2}, poly) <= 2 * kZpTol);
    if (!along) out.push_back({a, b});
  }
  return out;
}

std::atomic<int> gZpStepoverTraces{0};
void ZpCountStepoverTraces(int32_t code, const char*, int32_t) {
  if (code == ERR_STEPOVER) ++gZpStepoverTraces;
}

// Main lines along X at 2.5; the flat set's lines along Y (no boundary
// passes, so that every long straight cut is a line of the pattern). With the switch
// on, the regions open to the stock's edge take the flat set at its own
// stepover (a distance, a percentage of the diameter 4, or, for a step type
// it does not know, the main stepover with ERR_STEPOVER traced once per
// region); the pocket regions, walled in all round, keep the main pattern.
TEST(Path3AxisRoughLevelsPatterned, FlatAreasTakeTheFlatSetAtItsOwnStepover) {
  struct Case {
    const char* name;
    int32_t flatSwitch, stepType;
    double distance, percent;
    double wantSpacing;
    bool traced;
  };
  const std::vector<Case> cases{
      {"switch off", 0, 1, 1.5, 0, kZpStep, false},
      {"a distance", 1, 1, 1.5, 0, 1.5, false},
      {"a percentage of the diameter", 1, 2, 0, 40, 1.6, false},
      {"step type 5 falls back", 1, 5, 1.5, 0, kZpStep, true},
      {"a distance of 0 falls back", 1, 1, 0.0, 0, kZpStep, true},
  };
  // Under the sanitizers every other case (the switch off, a percentage, a
  // fallback).
  for (size_t k = 0; k < cases.size(); k += testsupport::FullJudges() ? 1 : 2) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ZpScene s;
    s.global.machineControl = 0;
    s.global.cutAngle = 0;
    s.global.lineMode = 0;
    s.global.flatRegionSwitch = c.flatSwitch;
    MopFlatRegionParams_t flat{};
    flat.pattern = 0;
    flat.lineMode = 0;
    flat.stepType = c.stepType;
    flat.angle = 90;
    flat.stepDistance = c.distance;
    std::memcpy(s.global.flatRegionParams, &flat, sizeof flat);
    const double percent = c.percent;
    std::memcpy(reinterpret_cast<unsigned char*>(&s.global) + kMopFlatStepPercentAt, &percent, sizeof percent);
    ASSERT_EQ(MopFlatStepPercent(&s.global), c.percent);
    zrough::Levels levels(kZpLevels);
    gZpStepoverTraces = 0;
    ErrorTraceSetHook(ZpCountStepoverTraces);
    const ErrorKind rc = s.Run(levels.list);
    ErrorTraceSetHook(nullptr);
    ASSERT_EQ(rc, ERR_OK);
    // Lines without boundary passes leave scallops along the boss: only the
    // part is judged here, the coverage of lines is the table's.
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, false);
    EXPECT_EQ(v.gouges, 0) << v.first;
    EXPECT_EQ(v.outsideRegion, 0) << v.first;
    const std::vector<levelorder::LevelPolys> levelPolys = ZpOrderLevels(levels);
    const std::vector<levelorder::Element> regions = ZpSectionRegions(v, levelPolys);
    const std::vector<TahLevel_t*> all = levels.All();
    int open = 0, walled = 0;
    for (int k = 0; k < static_cast<int>(regions.size()); ++k) {
      const levelorder::Element& e = regions[static_cast<size_t>(k)];
      ASSERT_GE(e.poly, 0);
      const bool isOpen = ZpRegionIsOpen(all[static_cast<size_t>(e.level)], e.poly);
      const bool flatSet = isOpen && c.flatSwitch != 0;
      (isOpen ? open : walled)++;
      const std::string what = "section " + std::to_string(k) + " at " + std::to_string(all[static_cast<size_t>(e.level)]->z);
      const int axis = flatSet ? 1 : 0;
      const auto lines = ZpAxisCuts(s.cl, k, axis);
      EXPECT_GT(lines.size(), 2u) << what;
      // Across them only the walls' runs a walled region's level follows.
      const auto& outlines = levelPolys[static_cast<size_t>(e.level)].polys;
      EXPECT_TRUE(ZpOffOutlines(ZpAxisCuts(s.cl, k, 1 - axis), outlines).empty()) << what;
      EXPECT_NEAR(ZpLineSpacing(lines, axis), flatSet ? c.wantSpacing : kZpStep, 1e-6) << what;
    }
    EXPECT_GT(open, 0) << "the region above the frame is open to the stock's edge";
    EXPECT_GT(walled, 0) << "the pocket's regions are walled in";
    EXPECT_EQ(gZpStepoverTraces.load(), c.traced ? open : 0);
  }
}

// ---- Links, ramps, lead-ins, rounding --------------------------------------------

// Descents from the clearance that land on a cut made earlier in the same
// section: entries on a pass already cut.
int ZpEntriesOnCuts(const ClsDocument_t* doc) {
  int arcs = 0, n = 0;
  for (const zrough::Section& s : zrough::Sections(doc, &arcs)) {
    std::vector<std::pair<Vec3_t, Vec3_t>> cut;
    for (size_t k = 1; k < s.moves.size(); ++k) {
      const Vec3_t& a = s.moves[k - 1];
      const Vec3_t& b = s.moves[k];
      if (std::fabs(a.z - b.z) < 1e-9 && std::fabs(a.z - kZpClearance) > 1e-6) {
        cut.push_back({a, b});
        continue;
      }
      if (b.z >= a.z || std::hypot(b.x - a.x, b.y - a.y) > 1e-9 || std::fabs(a.z - kZpClearance) > 1e-6) continue;
      for (const auto& [p, q] : cut) {
        if (std::fabs(p.z - b.z) > 1e-9) continue;
        const double dx = q.x - p.x, dy = q.y - p.y, l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((b.x - p.x) * dx + (b.y - p.y) * dy) / l2, 0.0, 1.0) : 0.0;
        if (std::hypot(b.x - p.x - t * dx, b.y - p.y - t * dy) < 1e-3) {
          ++n;
          break;
        }
      }
    }
  }
  return n;
}

// The cut moves of the document, in order.
std::vector<Vec3_t> ZpAllMoves(const ClsDocument_t* doc) {
  int arcs = 0;
  std::vector<Vec3_t> out;
  for (const zrough::Section& s : zrough::Sections(doc, &arcs)) out.insert(out.end(), s.moves.begin(), s.moves.end());
  return out;
}

bool ZpSameMoves(const std::vector<Vec3_t>& a, const std::vector<Vec3_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].x != b[k].x || a[k].y != b[k].y || a[k].z != b[k].z) return false;
  return true;
}

// The link flag (link choice 0 with cut direction 1) lets offset loops that
// start away from the last one enter from the loop cut before them: with
// cut direction 1, link choice 0 enters on cut passes more often than any
// other link choice, which all write the same document; with cut direction
// 0 the link choice changes nothing.
TEST(Path3AxisRoughLevelsPatterned, LinkFlagOnlyForLinkChoiceZeroAndCutDirectionOne) {
  for (const int32_t cutDirection : {1, 0}) {
    SCOPED_TRACE("cut direction " + std::to_string(cutDirection));
    std::vector<std::vector<Vec3_t>> moves;
    std::vector<int> onCuts;
    // Under the sanitizers link choices 0 and 1 only.
    for (const int32_t linkChoice : {0, 1, 2}) {
      if (linkChoice == 2 && !testsupport::FullJudges()) continue;
      ZpScene s;
      s.global.machineControl = 1;
      s.global.cutDirection = cutDirection;
      s.engage.linkChoice = linkChoice;
      zrough::Levels levels(kZpLevels);
      ASSERT_EQ(s.Run(levels.list), ERR_OK);
      const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, false);
      EXPECT_EQ(v.gouges, 0) << v.first;
      EXPECT_EQ(v.outsideRegion, 0) << v.first;
      moves.push_back(ZpAllMoves(s.cl));
      onCuts.push_back(ZpEntriesOnCuts(s.cl));
    }
    if (moves.size() > 2) {
      EXPECT_TRUE(ZpSameMoves(moves[1], moves[2])) << "link choices 1 and 2";
    }
    if (cutDirection == 1) {
      EXPECT_GT(onCuts[0], onCuts[1]);
      EXPECT_FALSE(ZpSameMoves(moves[0], moves[1]));
    } else {
      EXPECT_TRUE(ZpSameMoves(moves[0], moves[1])) << "link choices 0 and 1";
    }
  }
}

int ZpSlantedDescents(const ClsDocument_t* doc) { return zrough::SlantedDescents(doc, kZpClearance); }

TEST(Path3AxisRoughLevelsPatterned, RampsOnlyForEntryKindsTwoSevenAndEight) {
  struct Case {
    const char* name;
    int32_t pattern, entry, flatSwitch;
    bool ramps;
    std::vector<double> levels = {3.0, -5.0};
  };
  const std::vector<Case> cases{
      {"lines, none (1)", 0, 1, 0, false},        {"lines, zig-zag (7)", 0, 7, 0, true},
      {"offsets, none (1)", 1, 1, 0, false},      {"offsets, contour (2)", 1, 2, 0, true},
      {"offsets, helix (8)", 1, 8, 0, true},      {"offset spiral, contour (2)", 4, 2, 0, true},
      {"wave front, helix (8)", 5, 8, 0, true},   {"wave front, none (1)", 5, 1, 0, false},
      {"flat facing, zig-zag (7)", 0, 7, 1, true},
  };
  for (size_t k = 0; k < cases.size(); k += static_cast<size_t>(testsupport::JudgeStride() > 1 ? 2 : 1)) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    ZpScene s;
    s.global.machineControl = c.pattern;
    s.global.flatRegionSwitch = c.flatSwitch;
    s.SetFlatFacing();
    s.engage.pocketEntryType = c.entry;
    s.engage.rampHeight = 1.0;
    s.engage.rampAngle = 5.0;
    s.engage.rampValue168 = 3.0;
    s.engage.rampValue184 = 1.0;
    zrough::Levels levels(c.levels);
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    const int slanted = ZpSlantedDescents(s.cl);
    if (c.ramps) {
      EXPECT_GT(slanted, 0);
    } else {
      EXPECT_EQ(slanted, 0);
    }
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, false);
    EXPECT_EQ(v.gouges, 0) << v.first;
  }
}

// Straight lead-ins start the lines on the stock's open edge from outside
// the region; the pocket's regions have no open edge.
TEST(Path3AxisRoughLevelsPatterned, StraightLeadInsOnlyForLeadInKindSix) {
  for (const int32_t kind : {0, 6}) {
    SCOPED_TRACE(kind);
    ZpScene s;
    s.global.machineControl = 0;
    s.engage.leadInKind = kind;
    s.engage.leadInLength = 1.5;
    zrough::Levels levels({3.0, -5.0});
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius);
    if (kind == 6) {
      EXPECT_GT(v.outsideRegion, 0);
    } else {
      EXPECT_EQ(v.outsideRegion, 0) << v.first;
    }
    EXPECT_EQ(v.gouges, 0) << v.first;
    EXPECT_EQ(v.uncovered, 0) << v.first;
  }
}

// Link rounding turns the straight links between offset loops into arcs;
// the lines pattern is never rounded.
TEST(Path3AxisRoughLevelsPatterned, LinkRoundingOnlyForPatternsOtherThanLines) {
  for (const int32_t pattern : {0, 1}) {
    int arcsOff = 0, arcsOn = 0;
    for (const int32_t rounding : {0, 1}) {
      ZpScene s;
      s.global.machineControl = pattern;
      s.global.regionRounding = rounding;
      zrough::Levels levels({3.0, -5.0});
      ASSERT_EQ(s.Run(levels.list), ERR_OK);
      int arcs = 0;
      zrough::Sections(s.cl, &arcs);
      (rounding != 0 ? arcsOn : arcsOff) = arcs;
      EXPECT_EQ(ZpJudge(s.cl, levels, kZpToolRadius, false).gouges, 0);
    }
    if (pattern == 0) {
      EXPECT_EQ(arcsOn, arcsOff);
    } else {
      EXPECT_GT(arcsOn, arcsOff);
    }
  }
}

// Corner clean-up puts moves into the corners the offset loops leave (the
// pocket's and the step's): both kinds add cut moves to the loops of kind
// 0, and neither leaves the region or touches the part.
TEST(Path3AxisRoughLevelsPatterned, CornerCleanUpAddsMovesIntoTheCorners) {
  std::vector<size_t> moves;
  for (const int32_t kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    ZpScene s;
    s.global.machineControl = 1;
    s.global.cornerCleanupKind = kind;
    zrough::Levels levels({-5.0});
    ASSERT_EQ(s.Run(levels.list), ERR_OK);
    const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius);
    EXPECT_EQ(v.gouges, 0) << v.first;
    EXPECT_EQ(v.outsideRegion, 0) << v.first;
    EXPECT_EQ(v.uncovered, 0) << v.first;
    moves.push_back(ZpAllMoves(s.cl).size());
  }
  EXPECT_GT(moves[1], moves[0]) << "arc-piece clean-up";
  EXPECT_GT(moves[2], moves[0]) << "corner-point clean-up";
}

// ---- Bad input, empty levels, cancel -------------------------------------------------

TEST(Path3AxisRoughLevelsPatterned, BadInputIsRefusedBeforeTheDocumentOrTheLevelsAreTouched) {
  struct Case {
    const char* name;
    ErrorKind want;
    std::function<void(ZpScene&)> spoil;
    bool nullLevels = false;
    bool nullPartSetup = false;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto flatAngle = [](ZpScene& s, double angle) {
    MopFlatRegionParams_t flat = MopFlatRegionParams(&s.global);
    flat.angle = angle;
    std::memcpy(s.global.flatRegionParams, &flat, sizeof flat);
  };
  const std::vector<Case> cases{
      {"null levels", ERR_BAD_ARG, [](ZpScene&) {}, true, false},
      {"null part set-up", ERR_BAD_ARG, [](ZpScene&) {}, false, true},
      {"pattern word 6", ERR_BAD_ARG, [](ZpScene& s) { s.global.machineControl = 6; }},
      {"pattern word -1", ERR_BAD_ARG, [](ZpScene& s) { s.global.machineControl = -1; }},
      {"spacing factor NaN", ERR_BAD_ARG, [nan](ZpScene& s) { s.global.spacingFactor = nan; }},
      {"ramp angle NaN", ERR_BAD_ARG, [nan](ZpScene& s) { s.engage.rampAngle = nan; }},
      {"spiral centre NaN", ERR_BAD_ARG,
       [nan](ZpScene& s) {
         s.global.machineControl = 2;
         s.global.patternCentre.y = nan;
       }},
      {"radial centre infinite", ERR_BAD_ARG,
       [inf](ZpScene& s) {
         s.global.machineControl = 3;
         s.global.patternCentre.x = inf;
       }},
      {"flat angle NaN with the switch on", ERR_BAD_ARG,
       [nan, flatAngle](ZpScene& s) {
         s.global.flatRegionSwitch = 1;
         flatAngle(s, nan);
       }},
      {"tolerance below 1e-6", ERR_TOL_TOO_SMALL,
       [](ZpScene& s) { s.part.setup->insideTol = s.part.setup->outsideTol = 1e-7; }},
      {"stepover of 0", ERR_STEPOVER, [](ZpScene& s) { s.global.stepDist = 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZpScene s;
    const double tol = s.part.setup->insideTol;
    c.spoil(s);
    ASSERT_EQ(ClsAddMarker(7, s.cl), 0);
    zrough::Levels levels(kZpLevels);
    const ErrorKind rc = Path3AxisRoughLevelsPatterned(
        nullptr, nullptr, 0, kZpMaxSpacing, &s.global, &s.engage, &s.stock, s.stockPart.setup, s.stockBuf.buf,
        c.nullPartSetup ? nullptr : s.part.setup, s.partBuf.buf, kZpClearance, nullptr,
        c.nullLevels ? nullptr : levels.list, s.cl);
    EXPECT_EQ(rc, c.want);
    EXPECT_EQ(zrough::RecordCount(s.cl), 1) << "the caller's document as it was";
    for (const TahLevel_t* l : levels.All()) {
      EXPECT_EQ(l->traces, nullptr);
      EXPECT_EQ(l->regions, nullptr);
    }
    s.part.setup->insideTol = s.part.setup->outsideTol = tol;
  }
  // Bytes the pattern does not read are not judged: a NaN flat angle with
  // the switch off, a NaN centre for lines.
  ZpScene s;
  flatAngle(s, nan);
  s.global.patternCentre.x = nan;
  zrough::Levels levels({-5.0});
  EXPECT_EQ(s.Run(levels.list), ERR_OK);
  EXPECT_GT(zrough::RecordCount(s.cl), 0);
}

TEST(Path3AxisRoughLevelsPatterned, LevelsAboveTheStockWriteNothing) {
  ZpScene s;
  ASSERT_EQ(ClsAddMarker(7, s.cl), 0);
  zrough::Levels levels({20.0, 10.0});
  EXPECT_EQ(s.Run(levels.list), ERR_OK);
  EXPECT_EQ(zrough::RecordCount(s.cl), 1);
  for (const TahLevel_t* l : levels.All()) {
    EXPECT_EQ(l->traces, nullptr);
    EXPECT_EQ(l->regions, nullptr);
  }
}

using ZpCancelAt = zrough::CancelAt;

// Cancels at queries spread over the run: ERR_CANCELLED, no region tree
// left on a level and the region traces still the levels' (nothing leaked,
// under the sanitizers). The document is the caller's to clear.
TEST(Path3AxisRoughLevelsPatterned, CancelAnywhereFreesTheRegionTrees) {
  for (const int32_t pattern : {0, 1, 2, 3, 4, 5}) {
    // Under the sanitizers the patterns that cancel inside their builders:
    // offsets, radial rays and wave fronts.
    if (!testsupport::FullJudges() && pattern % 2 == 0) continue;
    bool finished = false;
    for (int n = 0; n < 100000 && !finished; n += (testsupport::FullJudges() ? n / 2 : 2 * n) + 1) {
      const std::string what = "pattern " + std::to_string(pattern) + " cancelled at query " + std::to_string(n);
      ZpScene s;
      s.global.machineControl = pattern;
      s.global.regionRounding = 1;
      s.engage.leadInKind = 6;
      s.engage.leadInLength = 1.0;
      zrough::Levels levels({3.0, -5.0});
      ZpCancelAt monitor(n);
      const ErrorKind rc = s.Run(levels.list, &monitor);
      ASSERT_TRUE(rc == ERR_OK || rc == ERR_CANCELLED) << what << ": " << rc;
      finished = rc == ERR_OK;
      for (const TahLevel_t* l : levels.All()) EXPECT_EQ(l->regions, nullptr) << what;
    }
    EXPECT_TRUE(finished) << "pattern " << pattern;
  }
}

// ---- Start points ---------------------------------------------------------------------

// A user's start point inside a region: the region's cuts begin there
// (linked to its first pass inside the region), with the main set and with
// the flat set; the wave fronts reach their opening from it (near the
// pocket's widest place, so that the way to the opening is clear).
TEST(Path3AxisRoughLevelsPatterned, RegionsStartAtTheUsersStartPoint) {
  struct Case {
    const char* name;
    int32_t pattern, flatSwitch;
    double z, x, y;
  };
  const std::vector<Case> cases{
      {"lines in the pocket", 0, 0, -5.0, 40, 40},
      {"offsets in the pocket", 1, 0, -5.0, 40, 40},
      {"offsets above the frame", 1, 0, 3.0, 5, 5},
      {"flat facing above the frame", 1, 1, 3.0, 5, 5},
      {"wave fronts in the pocket", 5, 0, -5.0, 20, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3_t> without;
    for (const bool withStart : {false, true}) {
      ZpScene s;
      s.global.machineControl = c.pattern;
      s.global.flatRegionSwitch = c.flatSwitch;
      s.SetFlatFacing();
      const Vec3_t a{c.x, c.y, c.z}, b{c.x + 0.5, c.y, c.z};
      if (withStart) {
        ASSERT_EQ(TraceListLineCreate(&a, &b, &s.startPoints, nullptr), ERR_OK);
      }
      zrough::Levels levels({c.z});
      ASSERT_EQ(s.Run(levels.list), ERR_OK);
      const ZpVerdict v = ZpJudge(s.cl, levels, kZpToolRadius, c.flatSwitch == 0);
      EXPECT_EQ(v.gouges, 0) << v.first;
      EXPECT_EQ(v.outsideRegion, 0) << v.first;
      EXPECT_EQ(v.uncovered, 0) << v.first;
      if (!withStart) {
        without = ZpAllMoves(s.cl);
        continue;
      }
      EXPECT_FALSE(ZpSameMoves(ZpAllMoves(s.cl), without)) << "the start point changed nothing";
      if (c.pattern == 5) continue;
      // The section of the region holding the start point begins its cuts
      // there.
      const std::vector<levelorder::LevelPolys> levelPolys = ZpOrderLevels(levels);
      const std::vector<levelorder::Element> regions = ZpSectionRegions(v, levelPolys);
      const levelorder::Nest nest(levelPolys[0].polys);
      int found = 0;
      for (size_t k = 0; k < regions.size(); ++k) {
        const levelorder::Poly& outer = levelPolys[0].polys[static_cast<size_t>(regions[k].poly)];
        if (levelorder::PointInPoly({c.x, c.y}, outer) != 1) continue;
        bool inIsland = false;
        for (int child : nest.children[static_cast<size_t>(regions[k].poly)])
          inIsland = inIsland || levelorder::PointInPoly({c.x, c.y}, levelPolys[0].polys[static_cast<size_t>(child)]) == 1;
        if (inIsland) continue;
        ++found;
        ASSERT_FALSE(v.sectionCuts[k].empty());
        const Vec3_t first = v.sectionCuts[k].front();
        EXPECT_LT(std::hypot(first.x - c.x, first.y - c.y), 1e-6)
            << "first cut at (" << first.x << ", " << first.y << ")";
      }
      EXPECT_EQ(found, 1);
    }
  }
}

}  // namespace
