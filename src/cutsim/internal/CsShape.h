// The geometry of a tool of revolution, free of any grid: its profile split
// into convex bands, and the signed distance of a point given by its radial
// and axial coordinates in the tool's frame.
//
// A band holds the part of the profile between two heights z0 < z1 where the
// outer side is one convex chain r = f(z) (lines and arcs bulging outwards):
// the band's solid of revolution is convex, so the distance to it from a point
// moving along a line is convex along the line and a bracketing search finds
// its least. Consecutive pieces join one band while the solid stays convex; a
// step, a bend inwards or a hollow arc (cut into chords within kCsChordTol)
// starts a new one. Outside the tool the least over the bands is the exact
// distance; inside, a point near the plane between two bands reads the nearer
// band's distance, never the wrong sign.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

struct CsSpan_t;

// Hollow arcs are cut into chords deviating at most this much (mm).
constexpr double kCsChordTol = 1e-3;

struct CsPiece_t {
  double r0, z0, r1, z1;  // from the lower end to the upper end
  double cr, cz, rad;     // an arc's centre and radius; rad 0 for a line
};

struct CsBand_t {
  double z0, z1;
  std::vector<CsPiece_t> pieces;  // the outer chain, rising
  double reach;                   // the largest distance of a band point from the tip
};

struct CsShape_t {
  std::vector<CsBand_t> bands;
  double radius = 0;  // the largest r
  double height = 0;  // the top of the body above the tip
  double reach = 0;   // the largest distance of a body point from the tip
  double zMin = 0;    // the body's lowest point along the axis (the tip: 0 for most)
};

// The profile's bands. ERR_BAD_ARG for the profiles CsToolFromProfile refuses.
ErrorKind CsShapeFromProfile(const CsSpan_t* spans, int32_t count, CsShape_t* out);
// Signed distance (negative inside) of the point at radial distance rho >= 0
// and height h above the tip from the band's solid.
double CsBandDistance(const CsBand_t& band, double rho, double h);
// The least over the bands.
double CsShapeDistance(const CsShape_t& shape, double rho, double h);
