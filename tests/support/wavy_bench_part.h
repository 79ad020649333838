// The parts the Z-level benchmarks share: a wavy height field
// z = 5 sin(x / 8) cos(y / 8) + 10 over 100 x 100 mm, n x n quads (2 n^2
// triangles; 224 gives 100,352), and the same surface terraced (its height
// rounded down to whole millimetres: flat steps with steep walls, as a
// machined CAD part has), with a ball of radius 3 set up over it at
// tolerance 0.01. Parts live for the whole benchmark program.
#pragma once

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "mesh/mesh.h"
#include "position/Proj.h"
#include "surface/Geom.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"

namespace wavybench {

constexpr double kSide = 100.0;
constexpr double kBallRadius = 3.0;
constexpr double kTol = 0.01;

inline double Height(double x, double y) { return 5 * std::sin(x / 8) * std::cos(y / 8) + 10; }
inline double TerracedHeight(double x, double y) { return std::floor(Height(x, y)); }

enum Shape : int { kWavy = 0, kTerraced = 1 };

struct Part {
  Geom_t* geom = nullptr;
  ProjSetup_t* setup = nullptr;
  double zLow = 0, zHigh = 0;
  explicit Part(int n, int shape = kWavy) {
    meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
    if (shape == kTerraced)
      meshtest::AddHeightField(m.get(), n, 0.0, kSide, TerracedHeight);
    else
      meshtest::AddHeightField(m.get(), n, 0.0, kSide, Height);
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m)).release();
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Ball", 1, 2 * kBallRadius, kBallRadius, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) !=
        ERR_OK)
      std::abort();
    if (ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool, geom, &setup) != ERR_OK) std::abort();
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

}  // namespace wavybench
