// Parts whose slope regions, outlines and check-surface regions are known in
// closed form, for the region finders of the 3-axis drivers and their
// benchmarks: a floor, a 45-degree ramp and a plateau; a sphere half sunk
// in a plate; a plate with a through-hole; a plate with a check box; random
// towers. Also a grid-mode set-up over a part with a mill of given radius
// and corner, the traces of a list as points, and Clipper's union of a
// mesh's triangles projected onto XY, and the judge of an outline against it.
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "mesh/mesh.h"
#include "position/Proj.h"
#include "tests/support/clipper_point.h"
#include "tests/support/clipper_util.h"
#include "tests/support/mesh_fixtures.h"
#include "tests/support/tool_fixtures.h"
#include "trace/trace.h"

namespace slopeparts {

struct SetupFree {
  void operator()(ProjSetup_t* s) const { ProjSetupFree(&s); }
};
using SetupPtr = std::unique_ptr<ProjSetup_t, SetupFree>;
struct ListFree {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};
using ListPtr = std::unique_ptr<TraceListNode_t, ListFree>;

// A grid-mode set-up of a mill (corner = radius: a ball; 0: flat end) over
// the part, which must outlive it.
inline SetupPtr MillSetup(Geom_t* part, double radius, double corner, double tol) {
  MillSize s;
  s.diameter = 2 * radius;
  s.corner = corner;
  MTool_t* tool = nullptr;
  EXPECT_EQ(CreateMill(s, &tool), ERR_OK);
  ProjSetup_t* out = nullptr;
  EXPECT_EQ(ProjSetupCreate(nullptr, PROJ_MODE_GRID, tol, tol, 0.0, tool, part, &out), ERR_OK);
  return SetupPtr(out);
}

// Floor z 0 over x in [0, foot], a 45-degree ramp facing -x up to x = foot +
// rise, a plateau at z = rise up to x = end; y in [0, width].
inline meshtest::GeomPtr RampPart(double foot, double rise, double end, double width) {
  meshtest::MeshPtr m = meshtest::NewMesh(64);
  meshtest::AddQuad(m.get(), {0, 0, 0}, {foot, 0, 0}, {0, width, 0});
  meshtest::AddQuad(m.get(), {foot, 0, 0}, {rise, 0, rise}, {0, width, 0});
  meshtest::AddQuad(m.get(), {foot + rise, 0, rise}, {end - foot - rise, 0, 0}, {0, width, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// A sphere of radius R about the origin (its lower half under the plate)
// and the square plate z 0 of half-side half.
inline meshtest::GeomPtr SunkSphere(double R, double half, int nLat, int nLon) {
  meshtest::MeshPtr m = meshtest::NewMesh(2 * nLat * nLon + 8);
  meshtest::AddSphereSoup(m.get(), R, nLat, nLon);
  meshtest::AddQuad(m.get(), {-half, -half, 0}, {2 * half, 0, 0}, {0, 2 * half, 0});
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return meshtest::GeomOf(std::move(m));
}

// The top of a plate [x0, x1] x [y0, y1] at z top over z bottom, with a
// square through-hole [hx0, hx1] x [hy0, hy1]: faces up, down and the walls.
inline void AddHoledPlate(Mesh_t* m, double x0, double y0, double x1, double y1, double hx0, double hy0, double hx1,
                          double hy1, double bottom, double top) {
  for (double z : {bottom, top}) {
    const bool up = z == top;
    auto quad = [&](double a0, double b0, double a1, double b1) {
      if (up)
        meshtest::AddQuad(m, {a0, b0, z}, {a1 - a0, 0, 0}, {0, b1 - b0, 0});
      else
        meshtest::AddQuad(m, {a0, b0, z}, {0, b1 - b0, 0}, {a1 - a0, 0, 0});
    };
    quad(x0, y0, x1, hy0);
    quad(x0, hy1, x1, y1);
    quad(x0, hy0, hx0, hy1);
    quad(hx1, hy0, x1, hy1);
  }
  const double h = top - bottom;
  // Outer walls facing out, hole walls facing into the hole.
  meshtest::AddQuad(m, {x0, y0, bottom}, {x1 - x0, 0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {x1, y1, bottom}, {x0 - x1, 0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {x1, y0, bottom}, {0, y1 - y0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {x0, y1, bottom}, {0, y0 - y1, 0}, {0, 0, h});
  meshtest::AddQuad(m, {hx0, hy1, bottom}, {hx1 - hx0, 0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {hx1, hy0, bottom}, {hx0 - hx1, 0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {hx0, hy0, bottom}, {0, hy1 - hy0, 0}, {0, 0, h});
  meshtest::AddQuad(m, {hx1, hy1, bottom}, {0, hy0 - hy1, 0}, {0, 0, h});
}

// Every triangle and edge of the mesh marked as check surface.
inline void MarkCheck(Mesh_t* m) {
  for (int32_t i = 0; i < m->triangleCount; ++i) m->triangles[i].flags |= MESH_F_CHECK;
  for (int32_t i = 0; i < m->edgeCount; ++i) m->edges[i].flags |= MESH_F_CHECK;
}

// The union of the mesh's triangles projected onto XY (vertical ones add
// nothing), as Clipper paths.
inline ClipperLib::Paths ProjectedUnion(const Geom_t* part) {
  ClipperLib::Clipper c;
  const Ring_t* meshes = part->meshes;
  const RingNode_t* n = meshes->nodes;
  do {
    const Mesh_t* m = *static_cast<Mesh_t* const*>(n->payload);
    for (int32_t i = 0; i < m->triangleCount; ++i) {
      MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
      if (MeshTriangleVertices(&m->triangles[i], v) != ERR_OK) continue;
      ClipperLib::Path p;
      for (int k = 0; k < 3; ++k) p.push_back(ClipperPoint(v[k]->x, v[k]->y));
      if (ClipperLib::Area(p) == 0) continue;
      if (!ClipperLib::Orientation(p)) ClipperLib::ReversePath(p);
      c.AddPath(p, ClipperLib::ptSubject, true);
    }
    n = RingNodeNext(n);
  } while (n != meshes->nodes);
  ClipperLib::Paths out;
  c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// The closed traces of a list as XY points (the closing repeat left out),
// with their signed areas.
struct Loop {
  std::vector<Vec3_t> points;
  double area = 0;
  bool closed = false;
};
inline std::vector<Loop> Loops(const TraceListNode_t* list) {
  std::vector<Loop> out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    Loop l;
    const Trace_t* t = n->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* v = t->nodes;
      do {
        const TraceVertex_t* p = TraceNodeVertex(v);
        l.points.push_back({p->x, p->y, p->z});
        v = RingNodeNext(v);
      } while (v != t->nodes);
      l.closed = TraceIsClosedXY(t) != 0;
      // Signed (counter-clockwise positive), by the shoelace over the points.
      for (size_t k = 0; k < l.points.size(); ++k) {
        const Vec3_t& a = l.points[k];
        const Vec3_t& b = l.points[(k + 1) % l.points.size()];
        l.area += (a.x * b.y - b.x * a.y) / 2;
      }
    }
    out.push_back(l);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// Where the loops' sides cross the line y = const, as X values.
inline std::vector<double> CrossingsAtY(const std::vector<Loop>& loops, double y) {
  std::vector<double> xs;
  for (const Loop& l : loops)
    for (size_t k = 0; k + 1 < l.points.size(); ++k) {
      const Vec3_t& a = l.points[k];
      const Vec3_t& b = l.points[k + 1];
      if ((a.y - y) * (b.y - y) > 0 || a.y == b.y) continue;
      xs.push_back(a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
    }
  return xs;
}

inline ClipperLib::Path PathOf(const Loop& l) {
  ClipperLib::Path p;
  for (const Vec3_t& v : l.points) p.push_back(ClipperPoint(v.x, v.y));
  return p;
}

// The judge of a part outline against the union of its projected
// triangles (ProjectedUnion): every outline point within a cell (and the
// tolerance) of the union's boundary, every union vertex within a cell of
// the outline, and the areas apart by at most a cell's width along the
// union's boundary.
inline void ExpectOutlineOfUnion(const std::vector<Loop>& loops, const ClipperLib::Paths& want, double cell,
                                 double tol) {
  ClipperLib::Paths got;
  for (const Loop& l : loops) got.push_back(PathOf(l));
  for (const Loop& l : loops)
    for (const Vec3_t& p : l.points) EXPECT_LE(ClipperDistanceToPaths(p.x, p.y, want), cell + tol) << p.x << "," << p.y;
  double perimeter = 0;
  for (const ClipperLib::Path& w : want) {
    perimeter += ClipperPathPerimeter(w);
    for (const ClipperLib::IntPoint& q : w) {
      const double x = q.X / kClipperScale, y = q.Y / kClipperScale;
      EXPECT_LE(ClipperDistanceToPaths(x, y, got), cell * std::sqrt(2.0) + tol) << x << "," << y;
    }
  }
  EXPECT_LE(ClipperXorArea(got, want), perimeter * cell);
}

}  // namespace slopeparts
