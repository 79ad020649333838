// Small parts of the positioning tests: a level plate, a block standing on
// a plate (two walls the tool jumps at), a faceted dome and a sloped plate.
#pragma once

#include <algorithm>
#include <cmath>

#include "tests/support/mesh_fixtures.h"

namespace parts {

inline meshtest::GeomPtr Plate(double x0, double y0, double x1, double y1, double z) {
  meshtest::MeshPtr m = meshtest::NewMesh();
  meshtest::AddTri(m.get(), {x0, y0, z}, {x1, y0, z}, {x1, y1, z});
  meshtest::AddTri(m.get(), {x0, y0, z}, {x1, y1, z}, {x0, y1, z});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A plate at z 0 over [-20, 20]^2 with a block 3 high over [0, 10] x [-10, 10].
inline meshtest::GeomPtr SteppedBlock() {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {-20, -20, 0}, {40, 0, 0}, {0, 40, 0});
  meshtest::AddBox(m.get(), {0, -10, 0}, {10, 10, 3});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The height field z(x, y) over the square [lo, hi]^2 in n x n cells, two
// triangles a cell, welded.
template <class Z>
meshtest::GeomPtr HeightField(int n, double lo, double hi, Z z) {
  meshtest::MeshPtr m = meshtest::NewMesh(4 * n * n + 16);
  auto P = [&](int i, int j) {
    const double x = lo + (hi - lo) * i / n, y = lo + (hi - lo) * j / n;
    return Vec3_t{x, y, z(x, y)};
  };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      meshtest::AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A hemisphere of the radius centred on the origin on a plate at z 0 over
// [-half, half]^2: n x n quads whose vertices lie exactly on the sphere (or
// on the plate).
inline meshtest::GeomPtr HemispherePlate(int n, double half, double radius) {
  return HeightField(n, -half, half, [radius](double x, double y) {
    const double r2 = x * x + y * y;
    return r2 < radius * radius ? std::sqrt(radius * radius - r2) : 0.0;
  });
}

// A faceted dome of radius 10 (top at z 5) on a plate at z -5 over [-12, 12]^2.
inline meshtest::GeomPtr Dome(int n = 24) {
  return HeightField(n, -12.0, 12.0, [](double x, double y) {
    const double r2 = x * x + y * y;
    return r2 < 100 ? std::sqrt(100 - r2) - 5 : -5.0;
  });
}

// The plane z = slope * x over [-20, 20]^2.
inline meshtest::GeomPtr Slope(double slope) {
  meshtest::MeshPtr m = meshtest::NewMesh();
  meshtest::AddQuad(m.get(), {-20, -20, -20 * slope}, {40, 0, 40 * slope}, {0, 40, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

}  // namespace parts

namespace parts {

// A plate at z 0 over [-30, 30]^2 with a boss 5 high over [0, 10]^2.
inline meshtest::GeomPtr PlateWithBoss() {
  meshtest::MeshPtr m = meshtest::NewMesh(256);
  meshtest::AddQuad(m.get(), {-30, -30, 0}, {60, 0, 0}, {0, 60, 0});
  meshtest::AddBox(m.get(), {0, 0, 0}, {10, 10, 5});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A roof (ridge, slope -1 away from x = 0) or a groove (slope +1) along Y
// over [-20, 20]^2, each half one quad.
inline meshtest::GeomPtr Roof(bool groove) {
  const double s = groove ? 1.0 : -1.0;
  meshtest::MeshPtr m = meshtest::NewMesh();
  meshtest::AddQuad(m.get(), {-20, -20, 20 * s}, {20, 0, -20 * s}, {0, 40, 0});
  meshtest::AddQuad(m.get(), {0, -20, 0}, {20, 0, 20 * s}, {0, 40, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A plate's top face at z = 2 over the square +-20 with two holes: a round
// one of radius 5 about (-8, 0) drawn as a 128-gon, and a square one
// (+-2 about (10, 0)). The face runs from each hole's outline out to its half
// of the square, so that it is one flat area with three boundaries.
inline meshtest::MeshPtr PlateWithHoles() {
  meshtest::MeshPtr m = meshtest::NewMesh(1024);
  const int n = 128;
  const double z = 2.0;
  // Left half: the ring between the round hole and the square's left half
  // (x <= 0 side, mapped radially from the hole's centre onto x in [-20, 0]).
  auto onSquare = [](double cx, double a, double xl, double xh) {
    const double c = std::cos(a), s = std::sin(a);
    double t = 1e300;
    if (c > 1e-12) t = std::min(t, (xh - cx) / c);
    if (c < -1e-12) t = std::min(t, (xl - cx) / c);
    if (s > 1e-12) t = std::min(t, 20.0 / s);
    if (s < -1e-12) t = std::min(t, -20.0 / s);
    return Vec3_t{cx + t * c, t * s, 2.0};
  };
  for (int i = 0; i < n; ++i) {
    const double a0 = 2 * 3.141592653589793 * i / n, a1 = 2 * 3.141592653589793 * (i + 1) / n;
    const Vec3_t c0{-8 + 5 * std::cos(a0), 5 * std::sin(a0), z}, c1{-8 + 5 * std::cos(a1), 5 * std::sin(a1), z};
    const Vec3_t s0 = onSquare(-8, a0, -20, 0), s1 = onSquare(-8, a1, -20, 0);
    meshtest::AddTri(m.get(), c0, s0, s1, {0, 0, 1});
    meshtest::AddTri(m.get(), c0, s1, c1, {0, 0, 1});
  }
  // Right half: the ring between the square hole and the square's right
  // half, corner to corner.
  const Vec3_t hole[4] = {{8, -2, z}, {12, -2, z}, {12, 2, z}, {8, 2, z}};
  const Vec3_t outer[4] = {{0, -20, z}, {20, -20, z}, {20, 20, z}, {0, 20, z}};
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4;
    meshtest::AddTri(m.get(), hole[i], outer[i], outer[j], {0, 0, 1});
    meshtest::AddTri(m.get(), hole[i], outer[j], hole[j], {0, 0, 1});
  }
  if (MeshBuildTopology(m.get()) != ERR_OK) return meshtest::MeshPtr();
  return m;
}

}  // namespace parts
