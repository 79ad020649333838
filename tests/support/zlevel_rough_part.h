// The roughing part of the Z-level driver tests: a base plate of 60 x 40
// (top at z 0, 5 deep), a boss of radius 7 about (30, 20) rising to z 8 out
// of a concave fillet of radius 2, and two box plateaus, A over
// [4, 18] x [4, 16] at z 4 and B over [42, 56] x [24, 36] at z 6; in a box
// stock over the plate up to z 10. With a step-down of 2 from the top the
// levels fall on the plateaus; the part's flats are at 8, 6, 4 and 0.
//
// ZlevelScene holds the part and stock set-ups (flat tool, the part's grown
// by the allowance), their scan-line buffers, the stock record and the
// operation's blocks, as the drivers take them; this part by default, or
// any part in a box stock.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "base/box.h"
#include "buffers/Sbuff.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "surface/GeomBuild.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"
#include "tools/mtool.h"

namespace zlevelpart {

constexpr double kBossX = 30, kBossY = 20, kBossR = 7, kBossTop = 8, kFillet = 2;
const Box_t kPlateauA{{4, 4, 0}, {18, 16, 4}};
const Box_t kPlateauB{{42, 24, 0}, {56, 36, 6}};
const Box_t kPlate{{0, 0, -5}, {60, 40, 0}};
const Box_t kStockBox{{0, 0, -5}, {60, 40, 10}};

inline Vec3_t Corner(const double* p) { return Vec3_t{p[0], p[1], p[2]}; }
inline void AddBoxOf(Mesh_t* m, const Box_t& b) { meshtest::AddBox(m, Corner(b.min), Corner(b.max)); }

inline meshtest::MeshPtr PartMesh(double chord = 0.002) {
  meshtest::MeshPtr m = meshtest::NewMesh(8192);
  AddBoxOf(m.get(), kPlate);
  AddBoxOf(m.get(), kPlateauA);
  AddBoxOf(m.get(), kPlateauB);
  // Fillet from the plate (r = R + f) up the wall (r = R), then the top.
  std::vector<levelparts::RZ> profile;
  const int steps = 12;
  for (int k = 0; k <= steps; ++k) {
    const double t = (M_PI / 2) * k / steps;
    profile.push_back({kBossR + kFillet - kFillet * std::sin(t), kFillet - kFillet * std::cos(t)});
  }
  profile.push_back({kBossR, kBossTop});
  profile.push_back({0, kBossTop});
  levelparts::AddRevolution(m.get(), profile, levelparts::SegmentsFor(kBossR + kFillet, chord), kBossX, kBossY);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

struct GeomFree_ {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};

// The operation's blocks as the Z-level drivers' tests set them: the
// tolerances, the stepover, step-down levels of the distance with the flat
// levels, passes both ways and a plunge entry.
inline void ZlevelSettings(double tol, double stepDown, double step, MopGlobalParams_t* global,
                           MopEngageRetract_t* engage) {
  global->intol = global->outol = tol;
  global->stepType = 1;
  global->stepDist = step;
  global->spacingFactor = 1.0;
  global->stepDownSwitch = 1;
  global->stepDownType = 1;
  global->stepDownDist = stepDown;
  global->flatLevels = 1;
  global->passMode = 2;
  engage->pocketEntryType = 1;
}

struct ZlevelScene {
  meshtest::GeomPtr part;
  std::unique_ptr<Geom_t, GeomFree_> stockGeom;
  ProjSetup_t* partSetup = nullptr;
  ProjSetup_t* stockSetup = nullptr;
  Sbuff_t* partSbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  Sbuff_t* stockSbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  MToolPtr tool;
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocument_t* cl = nullptr;

  // A flat tool of the radius; the part set-up grown by the allowance.
  ZlevelScene(double toolRadius, double tol, double allowance, double stepDown, double step)
      : ZlevelScene(meshtest::GeomOf(PartMesh()), kStockBox, toolRadius, tol, allowance, stepDown, step) {}
  // The same over another part in a box stock.
  ZlevelScene(meshtest::GeomPtr partGeom, const Box_t& stockBox, double toolRadius, double tol, double allowance,
              double stepDown, double step) {
    part = std::move(partGeom);
    const Vec3_t none{0, 0, 0};
    Geom_t* sg = nullptr;
    EXPECT_EQ(GeomCreateStockBox(&stockBox, &none, &sg), ERR_OK);
    stockGeom.reset(sg);
    tool = toolpart::Flat(2 * toolRadius);
    EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, tol, tol, allowance, tool.get(), part.get(), &partSetup),
              ERR_OK);
    EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, toolpart::Flat(2 * toolRadius).release(),
                              stockGeom.get(), &stockSetup),
              ERR_OK);
    stock.box = stockBox;
    ZlevelSettings(tol, stepDown, step, &global, &engage);
    clearance.mode = 3;
    clearance.absoluteZ = 20.0;
    EXPECT_EQ(ClsCreate(&cl), 0);
    // The operation's document as the operation hands it over: its motion start written.
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", cl), ERR_OK);
  }
  ~ZlevelScene() {
    ClsDestroy(&cl);
    SbuffFree(&partSbuff);
    SbuffFree(&stockSbuff);
    ProjSetupFree(&partSetup);
    ProjSetupFree(&stockSetup);
  }
  ZlevelScene(const ZlevelScene&) = delete;
  ZlevelScene& operator=(const ZlevelScene&) = delete;
};

}  // namespace zlevelpart
