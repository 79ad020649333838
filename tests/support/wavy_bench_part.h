// The parts the Z-level benchmarks share: a wavy height field
// z = 5 sin(x / 8) cos(y / 8) + 10 over 100 x 100 mm, n x n quads (2 n^2
// triangles; 224 gives 100,352), and the same surface terraced (its height
// rounded down to whole millimetres: flat steps with steep walls, as a
// machined CAD part has), and a boss in a pocketed block on the same grid (a
// rim at 20, a pocket floor at 5 inside [10, 90]^2, a round boss of radius
// 15 up to 15 at the centre), with a ball of radius 3 set up over it at
// tolerance 0.01; a box stock 1 mm beyond a part on every side with the
// same ball over a box mesh. Parts and stocks live for the whole benchmark
// program.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "mesh/mesh.h"
#include "position/Proj.h"
#include "simulation/Stock.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"

namespace wavybench {

constexpr double kSide = 100.0;
constexpr double kBallRadius = 3.0;
constexpr double kTol = 0.01;

inline double Height(double x, double y) { return 5 * std::sin(x / 8) * std::cos(y / 8) + 10; }
inline double TerracedHeight(double x, double y) { return std::floor(Height(x, y)); }

inline double BossInBlockHeight(double x, double y) {
  if (std::hypot(x - kSide / 2, y - kSide / 2) < 15.0) return 15.0;
  if (std::fabs(x - kSide / 2) < 40.0 && std::fabs(y - kSide / 2) < 40.0) return 5.0;
  return 20.0;
}

// The ball of radius kBallRadius set up over the geometry at kTol.
inline ProjSetup_t* BallSetUp(Geom_t* geom) {
  MTool_t* tool = nullptr;
  if (MToolCreate(u"Ball", 1, 2 * kBallRadius, kBallRadius, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) !=
      ERR_OK)
    std::abort();
  ProjSetup_t* setup = nullptr;
  if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool, geom, &setup) != ERR_OK) std::abort();
  return setup;
}

enum Shape : int { kWavy = 0, kTerraced = 1, kBossInBlock = 2 };

struct Part {
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  double zLow = 0, zHigh = 0;
  explicit Part(int n, int shape = kWavy) {
    meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
    if (shape == kTerraced)
      meshtest::AddHeightField(m.get(), n, 0.0, kSide, TerracedHeight);
    else if (shape == kBossInBlock)
      meshtest::AddHeightField(m.get(), n, 0.0, kSide, BossInBlockHeight);
    else
      meshtest::AddHeightField(m.get(), n, 0.0, kSide, Height);
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m)).release();
    setup = BallSetUp(geom);
    zLow = geom->box.min[2];
    zHigh = geom->box.max[2];
  }
  // Level k of count, strictly between the lowest and highest point.
  double LevelZ(int k, int count) const { return zLow + (zHigh - zLow) * (k + 0.5) / count; }
};

// The part of n x n quads of the shape, built once.
inline Part& ThePart(int n, int shape = kWavy) {
  static std::map<std::pair<int, int>, Part*> parts;
  Part*& p = parts[{n, shape}];
  if (p == nullptr) p = new Part(n, shape);
  return *p;
}

// A box stock over the part, 1 mm beyond it on every side, with its own
// set-up (the same ball) over a box mesh.
struct StockOver {
  Stock_t stock{};
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  explicit StockOver(const Part& p) {
    const Box_t& b = p.geom->box;
    stock.box = Box_t{{b.min[0] - 1, b.min[1] - 1, b.min[2] - 1}, {b.max[0] + 1, b.max[1] + 1, b.max[2] + 1}};
    meshtest::MeshPtr m = meshtest::NewMesh(64);
    meshtest::AddBox(m.get(), {stock.box.min[0], stock.box.min[1], stock.box.min[2]},
                     {stock.box.max[0], stock.box.max[1], stock.box.max[2]});
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m)).release();
    setup = BallSetUp(geom);
  }
};

// The stock over the part of n x n quads of the shape, built once.
inline StockOver& TheStock(int n, int shape) {
  static std::map<std::pair<int, int>, StockOver*> stocks;
  StockOver*& s = stocks[{n, shape}];
  if (s == nullptr) s = new StockOver(ThePart(n, shape));
  return *s;
}

}  // namespace wavybench
