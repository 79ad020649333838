// Parts with valleys for the double-contact tests: sections in the XZ plane
// extruded along Y (a V-groove, a wall standing on a floor with a fillet
// between them, a slot with vertical walls, a roof ridge), and the exact
// tips of tools resting in the V-groove on both flanks at once; a small
// walled and grooved block (tests/support/filleted_block.h) built in memory.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/mesh.h"
#include "tests/support/filleted_block.h"
#include "tests/support/mesh_fixtures.h"

namespace valley {

struct XZ {
  double x, z;
};

// The section (points in order of falling x) extruded over y in [-half, half],
// each span one face whose normal points to the side of rising x or z, the air.
inline meshtest::GeomPtr Extrusion(const std::vector<XZ>& section, double half) {
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(4 * section.size() + 16));
  for (size_t k = 0; k + 1 < section.size(); ++k) {
    const XZ a = section[k], b = section[k + 1];
    meshtest::AddQuad(m.get(), {b.x, -half, b.z}, {a.x - b.x, 0, a.z - b.z}, {0, 2 * half, 0});
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// Two flanks rising at slope degrees from a crease along the Y axis at z 0,
// out to x = +-width.
inline std::vector<XZ> VGrooveSection(double slopeDeg, double width) {
  const double t = std::tan(slopeDeg * M_PI / 180.0);
  return {{width, width * t}, {0, 0}, {-width, width * t}};
}

// A floor at z 0 for x > 0, a wall x = 0 up to height, a level top beyond;
// a quarter circle of the radius (faceted in steps) joins floor and wall.
inline std::vector<XZ> FilletSection(double radius, int steps, double height, double width) {
  std::vector<XZ> s{{width, 0}};
  for (int k = 0; k <= steps; ++k) {
    const double phi = M_PI / 2 * k / steps;
    s.push_back({radius - radius * std::sin(phi), radius - radius * std::cos(phi)});
  }
  s.push_back({0, height});
  s.push_back({-width, height});
  return s;
}

// A slot of the given half width and depth below a level top at z depth,
// its floor at z 0.
inline std::vector<XZ> SlotSection(double halfWidth, double depth, double width) {
  return {{width, depth}, {halfWidth, depth}, {halfWidth, 0}, {-halfWidth, 0}, {-halfWidth, depth}, {-width, depth}};
}

// A ridge along the Y axis at the height, flanks falling at slope degrees.
inline std::vector<XZ> RoofSection(double slopeDeg, double height, double width) {
  const double t = std::tan(slopeDeg * M_PI / 180.0);
  return {{width, height - width * t}, {0, height}, {-width, height - width * t}};
}

// The tip height over the crease of a V-groove of the slope for a tool of
// radius r whose corner has radius c (0 flat, r ball) touching both flanks:
// the corner circle's centre, (r - c) from the axis, lies c from the flank.
inline double VGrooveTip(double slopeDeg, double r, double c) {
  const double a = slopeDeg * M_PI / 180.0;
  return (c + std::sin(a) * (r - c)) / std::cos(a) - c;
}

// A 45-degree V-groove along Y whose crease is level for y < 0 and climbs
// at 20 degrees beyond, over [-half, half]^2: a height field of n x n cells
// (n even, so that grid lines hold crease and kink).
inline meshtest::GeomPtr RampGroove(int n, double half) {
  const double ta = 1.0, tb = std::tan(20.0 * M_PI / 180.0);
  meshtest::MeshPtr m = meshtest::NewMesh(2 * n * n + 16);
  meshtest::AddHeightField(m.get(), n, -half, half,
                           [&](double x, double y) { return std::fabs(x) * ta + std::max(0.0, y * tb); });
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The block's top surface as a part built in memory (no STL round trip),
// small enough for the driver tests: 24 x 20, walls 4 thick and 5 high,
// fillets of the radius, one 30-degree groove along Y at x 12 reaching 2.5
// either side of its crease.
inline filleted::Block SmallBlock(double fillet) {
  filleted::Block b;
  b.sizeX = 24.0;
  b.sizeY = 20.0;
  b.wall = 4.0;
  b.height = 5.0;
  b.fillet = fillet;
  b.filletSteps = 6;
  b.step = 0.5;
  b.grooves.push_back(filleted::Groove{true, 12.0, 2.5, 30.0});
  return b;
}

inline meshtest::GeomPtr BlockGeom(const filleted::Block& b) {
  const std::vector<testsupport::StlFacet> facets = filleted::Facets(b);
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(facets.size() + 16));
  for (const testsupport::StlFacet& f : facets) {
    Vec3_t c[3];
    for (int k = 0; k < 3; ++k) c[k] = {f.v[k][0], f.v[k][1], f.v[k][2]};
    EXPECT_EQ(meshtest::AddTri(m.get(), c[0], c[1], c[2]), ERR_OK);
  }
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

}  // namespace valley
