// Finishing contours of horizontal finishing written by the two builders
// (height buffer, scan-line buffers) over a hemisphere on a plate, judged
// against the ball's analytic waterlines; the chords round convex corners
// and columns judged by the tool's exact clearance from the part; the
// switches of stacking, free edges and leads; bad input and cancel.
#include "strategies/TAHScanFinish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsMarker.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "regions/TAH.h"
#include "tests/support/cls_records.h"
#include "tests/support/cls_writer.h"
#include "tests/support/judge_depth.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"
#include "tests/support/zrough_prism_parts.h"
#include "trace/trace.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kSphere = 10.0;
constexpr double kBall = 1.5;
constexpr double kClearance = 30.0;

// The ball's waterline on the sphere at tip height z.
double WaterlineRadius(double z) {
  return std::sqrt((kSphere + kBall) * (kSphere + kBall) - (z + kBall) * (z + kBall));
}

struct Hemisphere {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  int32_t meshes = 0;
  Hemisphere() {
    meshtest::MeshPtr m = meshtest::NewMesh(8192);
    levelparts::AddRevolution(m.get(), levelparts::HemisphereProfile(kSphere, 64), 256, 0, 0);
    levelparts::AddPlate(m.get(), -20, 20);
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    geom = meshtest::GeomOf(std::move(m));
    MToolPtr tool = toolpart::Ball(2 * kBall);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool.release(), geom.get(), &setup), ERR_OK);
    meshes = MeshCount();
  }
  ~Hemisphere() { ProjSetupFree(&setup); }
  int32_t MeshCount() const { return RingCount(geom->meshes); }
};

struct Levels {
  TahLevel_t* ring = nullptr;
  explicit Levels(const std::vector<double>& zs) {
    for (double z : zs) BsListAppendTyped(TahLevelCreate(z), &ring);
  }
  ~Levels() { TahFreeLevels(&ring); }
};

struct SbuffOwner {
  Sbuff_t* b = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  ~SbuffOwner() { SbuffFree(&b); }
};

// Levels from just below the top of the sphere down to the plate.
std::vector<double> WallLevels(int count) {
  std::vector<double> zs;
  for (int i = 0; i < count; ++i) zs.push_back(9.5 - 9.0 * i / (count - 1));
  return zs;
}

enum class Builder { kHeightBuffer, kScan };

ErrorKind Build(Builder b, Hemisphere* part, const MopGlobalParams_t& g, const MopEngageRetract_t& er, Levels* levels,
                ClsDocument_t* doc, CProgressMonitor* progress = nullptr, TraceNestNode_t* containment = nullptr) {
  if (b == Builder::kHeightBuffer)
    return TahScanFinishLevelsFromHeightBuffer(progress, nullptr, &g, &er, kClearance, 1.0, part->setup, 0.25,
                                               containment, levels->ring, doc);
  SbuffOwner sbuff;
  return TahScanBuildFinishContours(progress, nullptr, &g, &er, kClearance, 1.0, part->setup, 0.25, sbuff.b,
                                    containment, levels->ring, doc);
}

// The GOTOs of each contour cut (after a CUT marker, up to the next
// marker), with the number of ZLEVEL markers.
struct Written {
  std::vector<std::vector<Vec3_t>> cuts;
  int zlevels = 0;
  int links = 0;
};

Written Read(const ClsDocument_t* doc) {
  Written w;
  int32_t marker = 0;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (r->type == CLS_REC_MARKER) {
      marker = r->marker;
      if (marker == CLS_MK_ZLEVEL) ++w.zlevels;
      if (marker == CLS_MK_CUT) w.cuts.emplace_back();
      if (marker == CLS_MK_FEEDFACTOR_CUT) ++w.links;
      continue;
    }
    if (r->type == CLS_REC_GOTO && marker == CLS_MK_CUT) w.cuts.back().push_back(*ClsMovePoint(r));
  }
  return w;
}

// Every cut point on its level's waterline, and every level cut all round.
void ExpectWaterlines(const Written& w, const std::vector<double>& zs, const std::string& what) {
  std::vector<TraceListNode_t*> byLevel(zs.size(), nullptr);
  for (const std::vector<Vec3_t>& cut : w.cuts) {
    if (cut.size() < 2) continue;
    size_t li = 0;
    while (li < zs.size() && std::fabs(zs[li] - cut.front().z) > 1e-6) ++li;
    ASSERT_LT(li, zs.size()) << what << ": a cut at no level, z " << cut.front().z;
    Trace_t* t = nullptr;
    ASSERT_EQ(TraceCreate(&t), ERR_OK);
    for (const Vec3_t& p : cut) {
      EXPECT_NEAR(p.z, zs[li], 1e-6);
      EXPECT_NEAR(std::hypot(p.x, p.y), WaterlineRadius(zs[li]), kTol) << what << " at " << p.x << "," << p.y;
      TraceVertex_t v{};
      TraceVertexSetPos(&v, p);
      ASSERT_EQ(TraceAddVertex(t, &v), ERR_OK);
    }
    ASSERT_EQ(TraceListAppend(t, &byLevel[li]), ERR_OK);
  }
  for (size_t li = 0; li < zs.size(); ++li) {
    levelparts::ExpectContoursMatch(byLevel[li], zs[li], {levelparts::Circle(0, 0, WaterlineRadius(zs[li]))}, 1,
                                    kTol, kTol, what + " level " + std::to_string(zs[li]));
    TraceFreeList(&byLevel[li]);
  }
}

struct BuilderCase {
  Builder builder;
  int32_t stacking;
  const char* name;
};

// Both builders, stacked and in level order: one contour per level on the
// waterline, a ZLEVEL per contour, step links down the wall only when
// stacked, and the part's meshes as they were.
TEST(TahScanFinish, EveryLevelCutOnItsWaterlineByBothBuildersStackedOrNot) {
  const std::vector<BuilderCase> cases = {BuilderCase{Builder::kHeightBuffer, 1, "height buffer stacked"},
                                          BuilderCase{Builder::kScan, 1, "scan stacked"},
                                          BuilderCase{Builder::kHeightBuffer, 0, "height buffer level order"},
                                          BuilderCase{Builder::kScan, 0, "scan level order"}};
  // Under the sanitizers both builders stacked only.
  const size_t run = static_cast<size_t>(testsupport::JudgeCases(static_cast<int>(cases.size()), 2));
  for (size_t i = 0; i < run; ++i) {
    const BuilderCase& c = cases[i];
    SCOPED_TRACE(c.name);
    Hemisphere part;
    const std::vector<double> zs = WallLevels(8);
    Levels levels(zs);
    MopGlobalParams_t g{};
    g.stacking = c.stacking;
    MopEngageRetract_t er{};
    ClsDocPtr doc = NewDoc();
    ASSERT_EQ(Build(c.builder, &part, g, er, &levels, doc.get()), ERR_OK);
    EXPECT_EQ(part.MeshCount(), part.meshes);
    const Written w = Read(doc.get());
    // A ZLEVEL per node: one per contour, or one for the holder of the
    // height buffer's level-ordered contours.
    const bool holder = c.builder == Builder::kHeightBuffer && c.stacking == 0;
    EXPECT_EQ(w.zlevels, holder ? 1 : static_cast<int>(zs.size()));
    ExpectWaterlines(w, zs, c.name);
    // The scan builder links every stacked contour down to the next; the
    // height buffer's links join only contours that run along walls, which
    // its contours do not mark.
    if (c.builder == Builder::kScan && c.stacking != 0) {
      EXPECT_EQ(w.links, static_cast<int>(zs.size()) - 1);
    }
  }
}

TEST(TahScanFinish, BadInputIsRefusedBeforeAnythingIsWritten) {
  Hemisphere part;
  Levels levels(WallLevels(3));
  MopGlobalParams_t g{};
  MopEngageRetract_t er{};
  ClsDocPtr doc = NewDoc();
  SbuffOwner sbuff;
  for (Builder b : {Builder::kHeightBuffer, Builder::kScan}) {
    SCOPED_TRACE(b == Builder::kScan ? "scan" : "height buffer");
    auto run = [&](ProjSetup_t* setup, double cell, TahLevel_t* lv, const MopGlobalParams_t* gp, Sbuff_t* sb,
                   double stepover = 1.0) {
      return b == Builder::kHeightBuffer
                 ? TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, gp, &er, kClearance, stepover, setup, cell,
                                                       nullptr, lv, doc.get())
                 : TahScanBuildFinishContours(nullptr, nullptr, gp, &er, kClearance, stepover, setup, cell, sb,
                                              nullptr, lv, doc.get());
    };
    EXPECT_EQ(run(nullptr, 0.25, levels.ring, &g, sbuff.b), ERR_EMPTY);
    EXPECT_EQ(run(part.setup, 0.25, nullptr, &g, sbuff.b), ERR_BAD_ARG);
    EXPECT_EQ(run(part.setup, 0.25, levels.ring, nullptr, sbuff.b), ERR_BAD_ARG);
    for (double cell : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
      EXPECT_EQ(run(part.setup, cell, levels.ring, &g, sbuff.b), ERR_BAD_ARG) << cell;
    // Clearing flats by a stepover of nothing (or none at all) would never
    // end: refused before anything is built.
    MopGlobalParams_t flats{};
    flats.radialWord = 1;  // the clear-flats switch
    flats.stacking = 1;
    for (double stepover : {0.0, 1e-7, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
      EXPECT_EQ(run(part.setup, 0.25, levels.ring, &flats, sbuff.b, stepover), ERR_BAD_ARG) << stepover;
    if (b == Builder::kScan) {
      EXPECT_EQ(run(part.setup, 0.25, levels.ring, &g, nullptr), ERR_EMPTY);
    }
    EXPECT_EQ(Records(doc.get()).size(), 0u);
    EXPECT_EQ(part.MeshCount(), part.meshes);
  }
}

// A part of upright walls for the chord judge: boxes (a stepped boss, a
// post under a cap: convex corners at every level) or a column of `around`
// sides on a plate, with a flat end mill of the drawn radius.
struct WallPart {
  prismparts::PrismPart boxes;
  double columnX = 0, columnY = 0, columnR = 0, columnTop = 0;
  int around = 0;
  double radius = 0;
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  WallPart() = default;
  WallPart(const WallPart&) = delete;
  WallPart& operator=(const WallPart&) = delete;
  ~WallPart() { ProjSetupFree(&setup); }
  bool Column() const { return around > 0; }
  // The least clearance of the tool from the part along the level move
  // a -> e: exact for the boxes; for the column, from the circle its
  // corners stand on, less the sides' sag (the column lies within the
  // circle by at most that much, so a move clear of the column by the
  // clearance is clear of the circle by at least it less the sag).
  double Clearance(const Vec3_t& a, const Vec3_t& e) const {
    if (!Column()) return prismparts::LevelMoveClearance(boxes, radius, a, e);
    const double dx = e.x - a.x, dy = e.y - a.y, l2 = dx * dx + dy * dy;
    const double t = l2 > 0 ? std::clamp(((columnX - a.x) * dx + (columnY - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    const double d = std::hypot(a.x + t * dx - columnX, a.y + t * dy - columnY);
    return d - columnR - radius + Sag();
  }
  double Sag() const { return Column() ? columnR * (1 - std::cos(M_PI / around)) : 0.0; }
};

// The wall part of a case: kind 0 a stepped boss, 1 a capped post, 2 a
// column, drawn from the engine.
void MakeWallPart(int kind, std::mt19937* rng, WallPart* part) {
  part->radius = prismparts::Draw(rng, 1.0, 4.0);
  if (kind < 2) {
    part->boxes = kind == 0 ? prismparts::SteppedBoss(rng) : prismparts::CappedPost(rng);
    part->geom = prismparts::Geometry(part->boxes);
  } else {
    part->columnX = prismparts::Draw(rng, -1.0, 1.0);
    part->columnY = prismparts::Draw(rng, -1.0, 1.0);
    part->columnR = prismparts::Draw(rng, 1.0, 12.0);
    part->columnTop = 10.0;
    part->around = levelparts::SegmentsFor(part->columnR, 2e-4);
    meshtest::MeshPtr m = meshtest::NewMesh(8 * part->around + 16);
    levelparts::AddRevolution(m.get(), {{part->columnR, 0}, {part->columnR, part->columnTop}, {0, part->columnTop}},
                              part->around, part->columnX, part->columnY);
    levelparts::AddPlate(m.get(), -30, 30);
    EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
    part->geom = meshtest::GeomOf(std::move(m));
  }
  MToolPtr tool = toolpart::Flat(2 * part->radius);
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool.release(), part->geom.get(), &part->setup),
            ERR_OK);
}

// The levels of a wall part: from above the plate to below the highest
// top (the judge takes every box at every level).
std::vector<double> WallPartLevels(const WallPart& part, int count) {
  double top = part.columnTop;
  if (!part.Column()) {
    top = 0;
    for (const prismparts::Prism& b : part.boxes.prisms) top = std::max(top, b.z1);
  }
  std::vector<double> zs;
  for (int i = 0; i < count; ++i) zs.push_back(top - 0.25 - (top - 0.5) * i / (count - 1));
  return zs;
}

// Round a convex corner of the part or a column the grid joins the
// tool's positions by chords about a cell long, which lie inside the curve
// the tool's centre follows by their sag; the chords' ends themselves stand
// within the tolerance of it. Every chord of every cut of both builders,
// on generated stepped bosses, capped posts and columns, flat end mills of
// 1 to 4 mm radius and cells of a quarter and a half millimetre, keeps the
// tool out of the part but for the tolerance.
TEST(TahScanFinish, ChordsRoundConvexCornersAndColumnsKeepTheToolOutOfThePart) {
  struct Case {
    Builder builder;
    int kind;
    double cell;
  };
  std::vector<Case> cases;
  for (Builder b : {Builder::kHeightBuffer, Builder::kScan})
    for (int draw = 0; draw < 4; ++draw)
      for (int kind = 0; kind < 3; ++kind) cases.push_back({b, kind, draw % 2 == 0 ? 0.5 : 0.25});
  // Under the sanitizers every kind of part and both builders still.
  const int run = testsupport::JudgeCases(static_cast<int>(cases.size()), 6);
  const int stride = static_cast<int>(cases.size()) / run;
  for (size_t i = 0; i < cases.size(); ++i) {
    if (static_cast<int>(i) % stride != 0) continue;
    const Case& c = cases[i];
    std::mt19937 rng(static_cast<uint32_t>(155 + i));
    WallPart part;
    MakeWallPart(c.kind, &rng, &part);
    const std::string what = std::string(c.builder == Builder::kScan ? "scan" : "height buffer") + " kind " +
                             std::to_string(c.kind) + " cell " + std::to_string(c.cell) + " radius " +
                             std::to_string(part.radius) + " case " + std::to_string(i);
    SCOPED_TRACE(what);
    const std::vector<double> zs = WallPartLevels(part, 4);
    Levels levels(zs);
    MopGlobalParams_t g{};
    g.stacking = 1;
    MopEngageRetract_t er{};
    ClsDocPtr doc = NewDoc();
    SbuffOwner sbuff;
    const ErrorKind rc = c.builder == Builder::kHeightBuffer
                             ? TahScanFinishLevelsFromHeightBuffer(nullptr, nullptr, &g, &er, kClearance, 1.0,
                                                                   part.setup, c.cell, nullptr, levels.ring, doc.get())
                             : TahScanBuildFinishContours(nullptr, nullptr, &g, &er, kClearance, 1.0, part.setup,
                                                          c.cell, sbuff.b, nullptr, levels.ring, doc.get());
    ASSERT_EQ(rc, ERR_OK);
    const Written w = Read(doc.get());
    size_t chords = 0;
    double worst = HUGE_VAL;
    Vec3_t worstAt{};
    for (const std::vector<Vec3_t>& cut : w.cuts)
      for (size_t k = 0; k + 1 < cut.size(); ++k) {
        if (std::fabs(cut[k].z - cut[k + 1].z) > 1e-9) continue;
        ++chords;
        const double clear = part.Clearance(cut[k], cut[k + 1]);
        if (clear < worst) worst = clear, worstAt = cut[k];
      }
    EXPECT_GT(chords, 50u * zs.size());
    EXPECT_GE(worst, -kTol - 1e-9) << "the tool comes into the part by " << -worst << " at " << worstAt.x << ", "
                                   << worstAt.y << ", " << worstAt.z;
  }
}

// Levels entirely above the part: the scan builder in level order finds no
// contour at all (-52); stacked, nothing is written.
TEST(TahScanFinish, LevelsAboveThePartGiveNoContours) {
  Hemisphere part;
  MopGlobalParams_t g{};
  MopEngageRetract_t er{};
  {
    Levels levels({15.0, 12.0});
    ClsDocPtr doc = NewDoc();
    EXPECT_EQ(Build(Builder::kScan, &part, g, er, &levels, doc.get()), ERR_NO_CONTOURS);
  }
  g.stacking = 1;
  for (Builder b : {Builder::kHeightBuffer, Builder::kScan}) {
    Levels levels({15.0, 12.0});
    ClsDocPtr doc = NewDoc();
    EXPECT_EQ(Build(b, &part, g, er, &levels, doc.get()), ERR_OK);
    EXPECT_EQ(Read(doc.get()).cuts.size(), 0u);
  }
}

}  // namespace
