// Parts with valleys for the double-contact tests: sections in the XZ plane
// extruded along Y (a V-groove, a wall standing on a floor with a fillet
// between them, a slot with vertical walls, a roof ridge), and the exact
// tips of tools resting in the V-groove on both flanks at once.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/mesh.h"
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

}  // namespace valley
