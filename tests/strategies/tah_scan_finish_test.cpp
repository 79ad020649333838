// Finishing contours of horizontal finishing written by the two builders
// (height buffer, scan-line buffers) over a hemisphere on a plate, judged
// against the ball's analytic waterlines; the switches of stacking, free
// edges and leads; bad input and cancel.
#include "strategies/TAHScanFinish.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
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
