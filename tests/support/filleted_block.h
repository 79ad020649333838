// A filleted block for the double-contact tests, benchmarks and end-to-end
// checks: a block whose inner floor is walled on three sides (left, right
// and back; open at the front, y 0), the walls standing on the floor with
// fillets of a radius between them, and V-grooves cut across the floor (up
// to the walls' faces). Its top surface is a height field over a
// rectilinear grid holding every break line (the wall faces twice: the
// wall's top and the fillet's foot, so the faces are vertical), written as
// binary STL facets in shuffled order. Beside it the exact double-contact
// lines of a ball wider than the fillets, computed from the dimensions:
// where it touches wall and floor at once (on the floor at the tool radius
// from the wall, not on the fillet) and over each groove's crease.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "base/UStr.h"
#include "base/vec.h"
#include "surface/Geom.h"
#include "surface/GeomStlImport.h"
#include "tests/support/stl_fixture.h"

namespace filleted {

// A groove along Y (at x = at) or along X (at y = at), flanks rising at the
// slope out to halfWidth from the crease, which lies halfWidth x tan(slope)
// below the floor.
struct Groove {
  bool alongY = true;
  double at = 40.0;
  double halfWidth = 4.0;
  double slopeDeg = 30.0;
  double Depth() const { return halfWidth * std::tan(slopeDeg * M_PI / 180.0); }
};

struct Block {
  double sizeX = 80.0, sizeY = 60.0;  // footprint from the origin
  double wall = 10.0;                 // wall thickness
  double height = 10.0;               // wall top above the floor (z 0)
  double fillet = 1.5;                // between wall and floor
  int filletSteps = 12;               // facets of a fillet's quarter circle
  double step = 0.5;                  // grid lines at most this far apart
  std::vector<Groove> grooves;

  double InnerX0() const { return wall; }
  double InnerX1() const { return sizeX - wall; }
  double InnerY1() const { return sizeY - wall; }
};

// The height of the fillet's profile at distance d from its wall (the
// fillet's height at the wall, 0 from the radius on).
inline double FilletHeight(double radius, double d) {
  if (d >= radius) return 0.0;
  const double u = radius - d;
  return radius - std::sqrt(std::max(0.0, radius * radius - u * u));
}

// The height of the top surface at (x, y): the wall top outside the inner
// floor, inside it the higher of the floor and the fillets, less the grooves.
inline double Height(const Block& b, double x, double y) {
  const bool inner = x > b.InnerX0() && x < b.InnerX1() && y < b.InnerY1();
  if (!inner) return b.height;
  const double dx = std::min(x - b.InnerX0(), b.InnerX1() - x), dy = b.InnerY1() - y;
  double z = std::max(FilletHeight(b.fillet, dx), FilletHeight(b.fillet, dy));
  for (const Groove& g : b.grooves) {
    const double off = std::fabs((g.alongY ? x : y) - g.at);
    if (off < g.halfWidth) z = std::min(z, -g.Depth() + off * std::tan(g.slopeDeg * M_PI / 180.0));
  }
  return z;
}

// A grid line: where it lies and where the height along it is read (a hair
// to one side of a wall face, so that the face's two lines hold its top
// and its foot).
struct GridLine {
  double at, read;
};

inline std::vector<GridLine> GridLines(double size, double step, std::vector<double> breaks,
                                       const std::vector<double>& faces) {
  for (int k = 0; k * step < size; ++k) breaks.push_back(k * step);
  breaks.push_back(size);
  for (double f : faces) breaks.push_back(f);
  std::sort(breaks.begin(), breaks.end());
  std::vector<GridLine> out;
  const double hair = 1e-9;
  for (double v : breaks) {
    if (v < 0.0 || v > size) continue;
    if (!out.empty() && std::fabs(v - out.back().at) < 1e-6) continue;
    const bool face = std::any_of(faces.begin(), faces.end(), [&](double f) { return std::fabs(f - v) < 1e-6; });
    if (face) {
      out.push_back({v, v - hair});
      out.push_back({v, v + hair});
    } else {
      out.push_back({v, v});
    }
  }
  return out;
}

// The facets of the top surface, two a grid cell, counter-clockwise seen
// from above (the normals point into the air); cells of a face's two lines
// that have no area are left out.
inline std::vector<testsupport::StlFacet> Facets(const Block& b) {
  std::vector<double> bx, by;
  for (int k = 0; k <= b.filletSteps; ++k) {
    const double phi = M_PI / 2 * k / b.filletSteps;
    const double d = b.fillet - b.fillet * std::sin(phi);
    bx.push_back(b.InnerX0() + d);
    bx.push_back(b.InnerX1() - d);
    by.push_back(b.InnerY1() - d);
  }
  for (const Groove& g : b.grooves) {
    std::vector<double>& v = g.alongY ? bx : by;
    for (double o : {-g.halfWidth, 0.0, g.halfWidth}) v.push_back(g.at + o);
  }
  const std::vector<GridLine> xs = GridLines(b.sizeX, b.step, bx, {b.InnerX0(), b.InnerX1()});
  const std::vector<GridLine> ys = GridLines(b.sizeY, b.step, by, {b.InnerY1()});
  std::vector<double> z(xs.size() * ys.size());
  for (size_t i = 0; i < xs.size(); ++i)
    for (size_t j = 0; j < ys.size(); ++j) z[i * ys.size() + j] = Height(b, xs[i].read, ys[j].read);
  std::vector<testsupport::StlFacet> out;
  const auto P = [&](size_t i, size_t j) { return Vec3_t{xs[i].at, ys[j].at, z[i * ys.size() + j]}; };
  const auto add = [&](const Vec3_t& p, const Vec3_t& q, const Vec3_t& r) {
    const Vec3_t u{q.x - p.x, q.y - p.y, q.z - p.z}, v{r.x - p.x, r.y - p.y, r.z - p.z};
    const Vec3_t n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    if (std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) < 1e-12) return;
    out.push_back(testsupport::MakeFacet(p.x, p.y, p.z, q.x, q.y, q.z, r.x, r.y, r.z));
  };
  for (size_t i = 0; i + 1 < xs.size(); ++i)
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      add(P(i, j), P(i + 1, j), P(i + 1, j + 1));
      add(P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  return out;
}

// The block with one groove along Y across the floor, the part the pencil
// passes are proved on end to end.
inline Block PencilBlock() {
  Block b;
  b.grooves.push_back(Groove{true, 40.0, 4.0, 30.0});
  return b;
}

// The block with two grooves crossing on the floor.
inline Block CrossingBlock() {
  Block b;
  b.grooves.push_back(Groove{true, 40.0, 4.0, 30.0});
  b.grooves.push_back(Groove{false, 25.0, 4.0, 30.0});
  return b;
}

// One exact double-contact line of a ball: its tips from `from` to `to`.
struct ContactLine {
  Vec3_t from, to;
  const char* what;
};

// The double-contact lines of a ball of radius r (wider than the fillets
// and narrower than the grooves' reach): along each wall the tips on the
// floor r from it, cut where a groove crosses (at the groove's edges);
// over each groove's crease the tips resting on both flanks, from the open
// front or the wall face to the wall face. Where lines meet (the inner
// corners, the grooves' ends and crossing) each line simply ends; a judge
// spares the radius at a line's ends.
inline std::vector<ContactLine> BallContactLines(const Block& b, double r) {
  std::vector<ContactLine> out;
  const double x0 = b.InnerX0() + r, x1 = b.InnerX1() - r, y1 = b.InnerY1() - r;
  // A wall line from p to q along one axis, split at the grooves across it.
  const auto wallLine = [&](Vec3_t p, Vec3_t q, bool alongY, const char* what) {
    std::vector<std::pair<double, double>> cuts;
    for (const Groove& g : b.grooves)
      if (g.alongY != alongY) cuts.push_back({g.at - g.halfWidth, g.at + g.halfWidth});
    std::sort(cuts.begin(), cuts.end());
    double lo = alongY ? p.y : p.x;
    const double hi = alongY ? q.y : q.x;
    const auto at = [&](double t) { return alongY ? Vec3_t{p.x, t, 0.0} : Vec3_t{t, p.y, 0.0}; };
    for (const auto& [c0, c1] : cuts) {
      if (c1 <= lo || c0 >= hi) continue;
      if (c0 > lo) out.push_back({at(lo), at(c0), what});
      lo = c1;
    }
    if (hi > lo) out.push_back({at(lo), at(hi), what});
  };
  wallLine({x0, 0.0, 0.0}, {x0, y1, 0.0}, true, "left wall");
  wallLine({x1, 0.0, 0.0}, {x1, y1, 0.0}, true, "right wall");
  wallLine({x0, y1, 0.0}, {x1, y1, 0.0}, false, "back wall");
  for (const Groove& g : b.grooves) {
    const double a = g.slopeDeg * M_PI / 180.0;
    const double tip = -g.Depth() + r / std::cos(a) - r;
    // The crease ends at every crossing groove's crease.
    std::vector<double> stops{g.alongY ? 0.0 : b.InnerX0(), g.alongY ? b.InnerY1() : b.InnerX1()};
    for (const Groove& h : b.grooves)
      if (h.alongY != g.alongY) stops.push_back(h.at);
    std::sort(stops.begin(), stops.end());
    for (size_t k = 0; k + 1 < stops.size(); ++k) {
      if (g.alongY) {
        out.push_back({{g.at, stops[k], tip}, {g.at, stops[k + 1], tip}, "groove along y"});
      } else {
        out.push_back({{stops[k], g.at, tip}, {stops[k + 1], g.at, tip}, "groove along x"});
      }
    }
  }
  return out;
}

struct GeomRelease {
  void operator()(Geom_t* g) const { GeomFree(&g); }
};
using ImportedGeom = std::unique_ptr<Geom_t, GeomRelease>;

// The block's facets shuffled (seed), written as a binary STL file into the
// folder and read back through the kernel's STL import; null (with a
// failure recorded) when it cannot be.
inline ImportedGeom ReadAsStl(const Block& b, const std::string& folder, uint32_t seed) {
  std::vector<testsupport::StlFacet> facets = Facets(b);
  testsupport::StlShuffle(&facets, seed);
  const std::string path = folder + "/filleted_block.stl";
  EXPECT_TRUE(testsupport::WriteFileBytes(path, testsupport::StlBinaryBytes(facets)));
  Geom_t* geom = nullptr;
  EXPECT_EQ(StlImportBinary(UStrFromSystemPath(path.c_str()).c_str(), &geom), ERR_OK);
  return ImportedGeom(geom);
}

// The XY distance from (x, y) to the segment a-b.
inline double DistanceXY(double x, double y, const Vec3_t& a, const Vec3_t& b) {
  const double ux = b.x - a.x, uy = b.y - a.y, len2 = ux * ux + uy * uy;
  const double t = len2 > 0.0 ? std::clamp(((x - a.x) * ux + (y - a.y) * uy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(a.x + t * ux - x, a.y + t * uy - y);
}

}  // namespace filleted
