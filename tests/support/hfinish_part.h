// The part of the horizontal finishing tests: a plate of 100 x 55 (top at
// z 0, 5 deep) carrying a hemisphere of radius 20 about (25, 25), a cone of
// 45 degrees (base radius 14, apex at z 14) about (68, 18) and a raised pad
// over [58, 40] x [92, 50] up to z 3; in a box stock over the plate up to
// z 21. Its surface is known in closed form: HfpSlope gives the slope under
// a point and HfpConcaveDistance the distance in XY to the nearest concave
// edge (plate to hemisphere, plate to cone, plate to pad), from which the
// judges draw their masks.
//
// HfpScene holds the part, a ball-end set-up of it, a scan-line buffer, the
// stock record and the operation's blocks as the finishing drivers take
// them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_height_part.h"
#include "tools/mtool.h"

namespace hfinishpart {

constexpr double kHemiX = 25, kHemiY = 25, kHemiR = 20;
constexpr double kConeX = 68, kConeY = 18, kConeR = 14;  // 45 degrees: the apex at z kConeR
const Box_t kPad{{58, 40, 0}, {92, 50, 3}};
const Box_t kPlate{{0, 0, -5}, {100, 55, 0}};
const Box_t kStockBox{{0, 0, -5}, {100, 55, 21}};

inline Vec3_t HfpCorner(const double* p) { return Vec3_t{p[0], p[1], p[2]}; }

// The part; chord is the largest chord error of the round faces.
inline meshtest::MeshPtr HfpMesh(double chord = 0.002) {
  meshtest::MeshPtr m = meshtest::NewMesh(16384);
  meshtest::AddBox(m.get(), HfpCorner(kPlate.min), HfpCorner(kPlate.max));
  meshtest::AddBox(m.get(), HfpCorner(kPad.min), HfpCorner(kPad.max));
  // Rings close enough that the sagitta along the meridian stays under the chord.
  const int rings = std::max(16, static_cast<int>(std::ceil((M_PI / 2) / std::sqrt(8.0 * chord / kHemiR))));
  levelparts::AddRevolution(m.get(), levelparts::HemisphereProfile(kHemiR, rings),
                            levelparts::SegmentsFor(kHemiR, chord), kHemiX, kHemiY);
  levelparts::AddRevolution(m.get(), levelparts::ConeProfile(kConeR, kConeR), levelparts::SegmentsFor(kConeR, chord),
                            kConeX, kConeY);
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

inline bool HfpOnPad(double x, double y) {
  return x >= kPad.min[0] && x <= kPad.max[0] && y >= kPad.min[1] && y <= kPad.max[1];
}

// The slope of the surface seen from above at (x, y), degrees: the steepest
// face there (the pad's and the plate's walls count 90 on their lines).
inline double HfpSlope(double x, double y) {
  const double rh = std::hypot(x - kHemiX, y - kHemiY);
  if (rh < kHemiR) return std::asin(rh / kHemiR) * 180.0 / M_PI;
  if (std::hypot(x - kConeX, y - kConeY) < kConeR) return 45.0;
  return 0.0;
}

// The distance in XY to the nearest concave edge of the part: the foot
// circles of the hemisphere and the cone, the pad's foot rectangle.
inline double HfpConcaveDistance(double x, double y) {
  const double hemi = std::fabs(std::hypot(x - kHemiX, y - kHemiY) - kHemiR);
  const double cone = std::fabs(std::hypot(x - kConeX, y - kConeY) - kConeR);
  const double dx = std::max({kPad.min[0] - x, 0.0, x - kPad.max[0]});
  const double dy = std::max({kPad.min[1] - y, 0.0, y - kPad.max[1]});
  double pad = std::hypot(dx, dy);
  if (dx == 0 && dy == 0) pad = std::min({x - kPad.min[0], kPad.max[0] - x, y - kPad.min[1], kPad.max[1] - y});
  return std::min({hemi, cone, pad});
}

inline double HfpApexDistance(double x, double y) { return std::hypot(x - kConeX, y - kConeY); }

// The operation's blocks as the finishing tests set them: tolerances, the
// stepover, step-down levels of the distance, flat levels, links at the
// absolute clearance.
inline void HfpSettings(double tol, double stepDown, double step, MopGlobalParams_t* global,
                        MopEngageRetract_t* engage, MopClearance_t* clearance) {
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
  clearance->mode = 3;
  clearance->absoluteZ = 30.0;
}

struct HfpGeomFree {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};

struct HfpScene {
  meshtest::GeomPtr part;
  ProjSetup_t* setup = nullptr;
  Sbuff_t* sbuff = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  MToolPtr tool;
  Stock_t stock{};
  MopGlobalParams_t global{};
  MopEngageRetract_t engage{};
  MopClearance_t clearance{};
  ClsDocument_t* cl = nullptr;

  // A ball of the radius over the part (this part by default).
  HfpScene(double radius, double tol, double stepDown, double step, meshtest::GeomPtr partGeom = nullptr)
      : part(partGeom != nullptr ? std::move(partGeom) : meshtest::GeomOf(HfpMesh())) {
    tool = toolpart::Ball(2 * radius);
    EXPECT_EQ(ProjSetupUpdate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool.get(), part.get(), &setup), ERR_OK);
    stock.box = kStockBox;
    HfpSettings(tol, stepDown, step, &global, &engage, &clearance);
    EXPECT_EQ(ClsCreate(&cl), 0);
    EXPECT_EQ(ClsAddCommand(u"MOTION", u"START", cl), ERR_OK);
  }
  ~HfpScene() {
    ClsDestroy(&cl);
    SbuffFree(&sbuff);
    ProjSetupFree(&setup);
  }
  HfpScene(const HfpScene&) = delete;
  HfpScene& operator=(const HfpScene&) = delete;
};

}  // namespace hfinishpart
