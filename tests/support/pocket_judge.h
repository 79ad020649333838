// A pocket judged as a machinist judges it, knowing nothing of the code that
// cut it: the region handed to the pocketing is the tool-centre region (its
// outline and its islands, Clipper paths), and the passes and links of its
// groups are walked as the tool walks them.
//   - no tool centre outside the region grown by the tolerance (nearer than
//     r - tol to a wall or island); cuts and links are counted apart, with
//     the depth of the deepest;
//   - the raster of the material the tool can reach (the region grown by
//     r - tol) swept by a disc of the tool radius along every move: the
//     cells left, those inside the region itself, and the width of the
//     widest stripe left (twice the deepest step from a cut cell).
// Moves are sampled at the raster's cell, so a straight pass across an
// island is caught between its two ends.
#pragma once

#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/array.h"
#include "tests/support/clipper_util.h"
#include "tests/support/flat_points.h"
#include "trace/trace.h"
#include "trace/tracenest.h"
#include "trace/tracePolyline.h"

namespace pocketjudge {

// Moves of the group list carrying this segment code are links; every other
// code cuts (the value of PATH_SEG_TRANSITION, kept here so that the judge
// reads no header of the code it judges beyond the records).
constexpr int32_t kLinkCode = 102;

// The closed paths offset by delta (round joins, chord tolerance chord).
inline ClipperLib::Paths Offset(const ClipperLib::Paths& in, double delta, double chord) {
  ClipperLib::ClipperOffset o;
  o.ArcTolerance = chord * kClipperScale;
  o.AddPaths(in, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths out;
  o.Execute(out, delta * kClipperScale);
  return out;
}

// The area enclosed by the paths (non-zero filling), in the traces' units.
inline double Area(const ClipperLib::Paths& paths) {
  ClipperLib::Paths u;
  ClipperLib::SimplifyPolygons(paths, u, ClipperLib::pftNonZero);
  double a = 0;
  for (const auto& p : u) a += ClipperLib::Area(p);
  return a / (kClipperScale * kClipperScale);
}

// The mean of a path's points (in the judge's units): where a small piece
// left uncut lies.
inline void MeanPoint(const ClipperLib::Path& path, double* x, double* y) {
  *x = *y = 0.0;
  for (const ClipperLib::IntPoint& q : path) {
    *x += static_cast<double>(q.X) / kClipperScale / static_cast<double>(path.size());
    *y += static_cast<double>(q.Y) / kClipperScale / static_cast<double>(path.size());
  }
}

// a clipped by b with the operation (non-zero filling).
inline ClipperLib::Paths Clip(ClipperLib::ClipType operation, const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  ClipperLib::Clipper c;
  c.AddPaths(a, ClipperLib::ptSubject, true);
  c.AddPaths(b, ClipperLib::ptClip, true);
  ClipperLib::Paths out;
  c.Execute(operation, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
  return out;
}

// a less b (non-zero filling).
inline ClipperLib::Paths Difference(const ClipperLib::Paths& a, const ClipperLib::Paths& b) {
  return Clip(ClipperLib::ctDifference, a, b);
}

// The region's outline: its boundary counter-clockwise and its islands
// clockwise, flattened at the chord.
inline ClipperLib::Paths RegionPaths(const TraceNestNode_t* region, double chord) {
  ClipperLib::Paths outline;
  outline.push_back(ClipperPathOf(chord, region->boundary));
  if (!ClipperLib::Orientation(outline.back())) ClipperLib::ReversePath(outline.back());
  if (region->children != nullptr) {
    const TraceNestNode_t* c = region->children;
    do {
      outline.push_back(ClipperPathOf(chord, c->boundary));
      if (ClipperLib::Orientation(outline.back())) ClipperLib::ReversePath(outline.back());
      c = TraceNestNext(c);
    } while (c != region->children);
  }
  return outline;
}

inline bool InsidePaths(const ClipperLib::Paths& paths, double x, double y) {
  const ClipperLib::IntPoint p = ClipperPoint(x, y);
  int winding = 0;
  for (const auto& path : paths) {
    const int in = ClipperLib::PointInPolygon(p, path);
    if (in == -1) return true;
    if (in != 0) winding += ClipperLib::Orientation(path) ? 1 : -1;
  }
  return winding != 0;
}

// The distance from the point to the nearest edge of the paths.
inline double DistanceToPaths(const ClipperLib::Paths& paths, double x, double y) {
  double best = HUGE_VAL;
  for (const auto& path : paths)
    for (size_t k = 0; k < path.size(); ++k) {
      const double ax = static_cast<double>(path[k].X) / kClipperScale;
      const double ay = static_cast<double>(path[k].Y) / kClipperScale;
      const auto& q = path[(k + 1) % path.size()];
      const double dx = static_cast<double>(q.X) / kClipperScale - ax, dy = static_cast<double>(q.Y) / kClipperScale - ay;
      const double l2 = dx * dx + dy * dy;
      const double t = l2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / l2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(x - ax - t * dx, y - ay - t * dy));
    }
  return best;
}

// Cells of a raster: bit 1 required, bit 2 swept, bit 4 inside the region,
// bit 8 well inside the allowed region.
struct Raster {
  double x0, y0, cell;
  int nx, ny;
  std::vector<char> v;
  Raster(double ax, double ay, double bx, double by, double c)
      : x0(ax), y0(ay), cell(c), nx(static_cast<int>(std::ceil((bx - ax) / c))),
        ny(static_cast<int>(std::ceil((by - ay) / c))), v(static_cast<size_t>(nx) * ny, 0) {}
  double X(int i) const { return x0 + (i + 0.5) * cell; }
  double Y(int j) const { return y0 + (j + 0.5) * cell; }
  char& At(int i, int j) { return v[static_cast<size_t>(j) * nx + i]; }
  // Cells inside the paths (non-zero winding) by scan lines.
  void FillInside(const ClipperLib::Paths& paths, char value) {
    std::vector<std::pair<double, int>> xs;
    for (int j = 0; j < ny; ++j) {
      const double y = Y(j) * kClipperScale;
      xs.clear();
      for (const auto& p : paths)
        for (size_t k = 0; k < p.size(); ++k) {
          const auto& a = p[k];
          const auto& b = p[(k + 1) % p.size()];
          const double ay = static_cast<double>(a.Y), by = static_cast<double>(b.Y);
          if ((ay <= y) == (by <= y)) continue;
          const double t = (y - ay) / (by - ay);
          xs.push_back({(static_cast<double>(a.X) + t * static_cast<double>(b.X - a.X)) / kClipperScale,
                        by > ay ? 1 : -1});
        }
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t k = 0; k + 1 < xs.size(); ++k) {
        winding += xs[k].second;
        if (winding == 0) continue;
        const int i0 = std::max(0, static_cast<int>(std::ceil((xs[k].first - x0) / cell - 0.5)));
        const int i1 = std::min(nx - 1, static_cast<int>(std::floor((xs[k + 1].first - x0) / cell - 0.5)));
        for (int i = i0; i <= i1; ++i) At(i, j) |= value;
      }
    }
  }
  // Marks (bit 2) the cells within r of the segment (a cell already marked
  // is not measured again: consecutive sweeps overlap by most of a disc).
  void Sweep(const Vec3_t& a, const Vec3_t& b, double r) {
    const int i0 = std::max(0, static_cast<int>((std::min(a.x, b.x) - r - x0) / cell) - 1);
    const int i1 = std::min(nx - 1, static_cast<int>((std::max(a.x, b.x) + r - x0) / cell) + 1);
    const int j0 = std::max(0, static_cast<int>((std::min(a.y, b.y) - r - y0) / cell) - 1);
    const int j1 = std::min(ny - 1, static_cast<int>((std::max(a.y, b.y) + r - y0) / cell) + 1);
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) {
        if ((At(i, j) & 2) != 0) continue;
        const double px = X(i) - a.x, py = Y(j) - a.y;
        const double t = l2 > 0 ? std::clamp((px * dx + py * dy) / l2, 0.0, 1.0) : 0.0;
        const double ex = px - t * dx, ey = py - t * dy;
        if (ex * ex + ey * ey <= r * r) At(i, j) |= 2;
      }
  }
};

struct Verdict {
  // Samples of cuts and of links outside the region grown by the tolerance,
  // and how far outside the deepest lies.
  int cutsOutside = 0;
  int linksOutside = 0;
  double deepestOutside = 0;
  // Required cells the tool never reached; those inside the region itself
  // (less the tolerance); their area; the widest stripe left.
  int uncovered = 0;
  int uncoveredInside = 0;
  double uncoveredArea = 0;
  double largestSpike = 0;
  int centresOutside() const { return cutsOutside + linksOutside; }
};

// Every move of the region's groups: f(a, b, isLink, lastOfPass) per
// flattened segment.
template <typename F>
void ForEachMove(const TraceNestNode_t* region, double chord, F&& f) {
  const TraceListListNode_t* g = region->traceLists;
  if (g == nullptr) return;
  do {
    const TraceListNode_t* p = g->traces;
    if (p != nullptr) {
      do {
        Array_t* pts = nullptr;
        EXPECT_EQ(testsupport::FlatPolylinePoints(chord, p->trace, &pts), ERR_OK);
        const int n = ArrayCount(pts);
        for (int k = 0; k < n; ++k) {
          const Vec3_t& a = *static_cast<const Vec3_t*>(ArrayAt(pts, k));
          const Vec3_t& b = *static_cast<const Vec3_t*>(ArrayAt(pts, k + 1 < n ? k + 1 : k));
          f(a, b, p->segmentCode == kLinkCode, k + 2 >= n);
        }
        ArrayFree(pts);
        p = TraceListNext(p);
      } while (p != g->traces);
    }
    g = static_cast<const TraceListListNode_t*>(g->next);
  } while (g != region->traceLists);
}

// The region's groups judged with tool radius r (swept by `sweep`, r when
// not above 0) at the tolerance, on a raster of the given cell.
inline Verdict Judge(const TraceNestNode_t* region, double r, double tol, double cell, double sweep = 0) {
  if (sweep <= 0) sweep = r;
  const double chord = tol / 4;
  const ClipperLib::Paths outline = RegionPaths(region, chord);
  const ClipperLib::Paths required = Offset(outline, r - tol, chord);
  const ClipperLib::Paths allowed = Offset(outline, tol, chord);
  ClipperLib::IntRect box{};
  {
    ClipperLib::Clipper c;
    c.AddPaths(required, ClipperLib::ptSubject, true);
    box = c.GetBounds();
  }
  Raster raster(box.left / kClipperScale - 1, box.top / kClipperScale - 1, box.right / kClipperScale + 1,
                box.bottom / kClipperScale + 1, cell);
  raster.FillInside(required, 1);
  raster.FillInside(Offset(outline, -tol, chord), 4);
  // Cells whose centre lies a cell inside the allowed region hold only
  // allowed points: samples there take no exact test.
  raster.FillInside(Offset(outline, tol - cell, chord), 8);
  Verdict res;
  EXPECT_NE(region->traceLists, nullptr);
  // The disc is swept from the last swept point on once the walk has gone a
  // cell's length (or the pass ends): arcs flattened at the chord give
  // segments far shorter than a cell, each of which would sweep a whole disc.
  bool fresh = true;
  Vec3_t swept{};
  ForEachMove(region, chord, [&](const Vec3_t& a, const Vec3_t& b, bool link, bool last) {
    if (fresh) swept = a;
    fresh = last;
    if (last || std::hypot(b.x - swept.x, b.y - swept.y) >= cell) {
      raster.Sweep(swept, b, sweep);
      swept = b;
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const int steps = std::max(1, static_cast<int>(std::ceil(len / cell)));
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / steps;
      const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
      const int ci = static_cast<int>(std::floor((x - raster.x0) / cell));
      const int cj = static_cast<int>(std::floor((y - raster.y0) / cell));
      if (ci >= 0 && cj >= 0 && ci < raster.nx && cj < raster.ny && (raster.At(ci, cj) & 8) != 0) continue;
      if (InsidePaths(allowed, x, y)) continue;
      ++(link ? res.linksOutside : res.cutsOutside);
      res.deepestOutside = std::max(res.deepestOutside, DistanceToPaths(outline, x, y));
    }
  });
  // The widest stripe left: twice the largest step count from a cell left
  // to a cell that is cut or not required (breadth first from those).
  std::vector<int> dist(raster.v.size(), -1);
  // Every cell enters the front once at most.
  std::vector<std::pair<int, int>> front;
  front.reserve(raster.v.size());
  for (int j = 0; j < raster.ny; ++j)
    for (int i = 0; i < raster.nx; ++i) {
      const size_t at = static_cast<size_t>(j) * raster.nx + i;
      if ((raster.v[at] & 3) == 1) {
        ++res.uncovered;
        if ((raster.v[at] & 4) != 0) ++res.uncoveredInside;
      } else {
        dist[at] = 0;
        front.push_back({i, j});
      }
    }
  int deepest = 0;
  for (size_t k = 0; k < front.size(); ++k) {
    const auto [ci, cj] = front[k];
    const int d = dist[static_cast<size_t>(cj) * raster.nx + ci];
    const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
    for (int m = 0; m < 4; ++m) {
      const int ni = ci + di[m], nj = cj + dj[m];
      if (ni < 0 || nj < 0 || ni >= raster.nx || nj >= raster.ny) continue;
      const size_t nat = static_cast<size_t>(nj) * raster.nx + ni;
      if (dist[nat] >= 0) continue;
      dist[nat] = d + 1;
      deepest = std::max(deepest, d + 1);
      front.push_back({ni, nj});
    }
  }
  res.largestSpike = 2.0 * deepest * cell;
  res.uncoveredArea = res.uncovered * cell * cell;
  return res;
}

// Rest machining judged against the pocket's walls (the region's outline
// and islands, not a tool-centre region): the tool-centre contours of the
// new tool of radius r after a tool of radius d.
struct RestVerdict {
  // Contour samples nearer than r - tol to a wall or island, or outside
  // the pocket, and how near the nearest comes.
  int centresTooNear = 0;
  double nearest = HUGE_VAL;
  // The rest material (Clipper: the opening by r less the opening by d,
  // each a tolerance to the safe side),
  // the part of it the contours grown by r leave, and the rest's perimeter.
  double restArea = 0;
  double missedArea = 0;
  double restPerimeter = 0;
};

// The opening of the closed paths by the radius: what a tool of that
// radius reaches.
inline ClipperLib::Paths Opening(const ClipperLib::Paths& walls, double radius, double chord) {
  return Offset(Offset(walls, -radius, chord), radius, chord);
}

inline double Perimeter(const ClipperLib::Paths& paths) {
  double len = 0;
  for (const auto& p : paths)
    for (size_t k = 0; k < p.size(); ++k) {
      const auto& a = p[k];
      const auto& b = p[(k + 1) % p.size()];
      len += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y)) / kClipperScale;
    }
  return len;
}

// The contours (closed tool-centre loops, holes among them nested inside
// their outlines) judged against the walls.
inline RestVerdict JudgeRest(const TraceNestNode_t* walls, const TraceListNode_t* contours, double r, double d,
                             double tol) {
  const double chord = tol / 4;
  const ClipperLib::Paths outline = RegionPaths(walls, chord);
  RestVerdict v;
  // A channel exactly a tool's diameter wide opens to nothing by that tool's
  // radius: what the new tool must reach is taken a tolerance narrower and
  // what the previous one reached a tolerance wider, so that neither tool
  // is held to a channel it fits only exactly.
  const ClipperLib::Paths rest = Difference(Opening(outline, r + tol, chord), Opening(outline, d - tol, chord));
  v.restArea = Area(rest);
  v.restPerimeter = Perimeter(rest);
  ClipperLib::Paths loops;
  if (contours != nullptr) {
    const TraceListNode_t* n = contours;
    do {
      Array_t* pts = nullptr;
      EXPECT_EQ(testsupport::FlatPolylinePoints(chord, n->trace, &pts), ERR_OK);
      ClipperLib::Path path;
      for (int k = 0; k < ArrayCount(pts); ++k) {
        const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, k));
        path.push_back(ClipperPoint(p.x, p.y));
        if (!InsidePaths(outline, p.x, p.y)) {
          ++v.centresTooNear;
          v.nearest = std::min(v.nearest, -DistanceToPaths(outline, p.x, p.y));
          continue;
        }
        const double dist = DistanceToPaths(outline, p.x, p.y);
        v.nearest = std::min(v.nearest, dist);
        if (dist < r - tol) ++v.centresTooNear;
      }
      ArrayFree(pts);
      loops.push_back(path);
      n = TraceListNext(n);
    } while (n != contours);
  }
  // Loops inside loops are holes (even-odd), then every area counter-clockwise
  // and every hole clockwise for the growing.
  ClipperLib::Paths areas;
  ClipperLib::SimplifyPolygons(loops, areas, ClipperLib::pftEvenOdd);
  v.missedArea = Area(Difference(rest, Offset(areas, r, chord)));
  return v;
}

}  // namespace pocketjudge
