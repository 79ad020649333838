// Parts made of upright boxes (prisms with vertical walls) for the judges of
// Z-level roughing, and their exact geometry for a flat end mill: a pocketed
// block with islands of different heights (some closer to each other or to
// the pocket's wall than the tool is wide), a stepped boss with convex and
// concave corners, and a post under an overhanging cap beside a wall. The
// generators draw from a seeded engine, one number a statement, so that
// both compilers build the same parts.
//
// The tool is a flat end mill of radius R standing with its tip at p, its
// body the solid cylinder from p up; the part is the union of its boxes.
// Distances are exact: the clearance between the tool and a box, the
// lowest a tool centre can stand over the part grown by a ball of the
// allowance (the tool resting on the rounded top edges), and the same
// along a level move.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "tests/support/mesh_fixtures.h"

namespace prismparts {

struct Prism {
  double x0, y0, x1, y1, z0, z1;
};

struct PrismPart {
  const char* kind = "";
  std::vector<Prism> prisms;
  Box_t stock{};
};

// The XY distance from the point to the box's footprint (0 over it).
inline double FootprintDistance(const Prism& b, double x, double y) {
  const double dx = std::max({b.x0 - x, 0.0, x - b.x1});
  const double dy = std::max({b.y0 - y, 0.0, y - b.y1});
  return std::hypot(dx, dy);
}

// The XY distance from the segment a-b to the box's footprint: 0 when it
// crosses the footprint, else the least of the ends to the footprint and
// the footprint's corners to the segment.
inline double SegmentFootprintDistance(const Prism& b, const Vec3_t& a, const Vec3_t& e) {
  auto inside = [&](double x, double y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; };
  if (inside(a.x, a.y) || inside(e.x, e.y)) return 0.0;
  // Liang-Barsky: does the segment meet the footprint?
  double t0 = 0.0, t1 = 1.0;
  const double dx = e.x - a.x, dy = e.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - b.x0, b.x1 - a.x, a.y - b.y0, b.y1 - a.y};
  bool meets = true;
  for (int k = 0; k < 4 && meets; ++k) {
    if (p[k] == 0.0) {
      meets = q[k] >= 0.0;
    } else {
      const double t = q[k] / p[k];
      if (p[k] < 0.0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      meets = t0 <= t1;
    }
  }
  if (meets) return 0.0;
  double best = std::min(FootprintDistance(b, a.x, a.y), FootprintDistance(b, e.x, e.y));
  const double len2 = dx * dx + dy * dy;
  for (const double cx : {b.x0, b.x1}) {
    for (const double cy : {b.y0, b.y1}) {
      const double u = len2 > 0.0 ? std::clamp(((cx - a.x) * dx + (cy - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
      best = std::min(best, std::hypot(a.x + u * dx - cx, a.y + u * dy - cy));
    }
  }
  return best;
}

// The clearance between the tool at tip p and the box: 0 when they meet.
inline double ToolClearance(const Prism& b, double radius, const Vec3_t& p, double footprint) {
  const double side = std::max(0.0, footprint - radius);
  const double over = std::max(0.0, p.z - b.z1);
  return std::hypot(side, over);
}

// The least clearance between the tool and the part, the tool at p.
inline double ToolClearance(const PrismPart& part, double radius, const Vec3_t& p) {
  double best = HUGE_VAL;
  for (const Prism& b : part.prisms) best = std::min(best, ToolClearance(b, radius, p, FootprintDistance(b, p.x, p.y)));
  return best;
}

// The least clearance along a level move from a to e (a.z = e.z).
inline double LevelMoveClearance(const PrismPart& part, double radius, const Vec3_t& a, const Vec3_t& e) {
  double best = HUGE_VAL;
  for (const Prism& b : part.prisms) best = std::min(best, ToolClearance(b, radius, a, SegmentFootprintDistance(b, a, e)));
  return best;
}

// The least clearance along any straight move: level and vertical moves
// exactly (a vertical move comes nearest at its lower end, the tool's body
// reaching up), others sampled every `step` of their length.
inline double MoveClearance(const PrismPart& part, double radius, const Vec3_t& a, const Vec3_t& e, double step) {
  if (a.z == e.z) return LevelMoveClearance(part, radius, a, e);
  if (a.x == e.x && a.y == e.y) return ToolClearance(part, radius, a.z < e.z ? a : e);
  const double len = std::sqrt((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y) + (e.z - a.z) * (e.z - a.z));
  const int n = std::max(1, static_cast<int>(std::ceil(len / step)));
  double best = HUGE_VAL;
  for (int k = 0; k <= n; ++k) {
    const double u = static_cast<double>(k) / n;
    best = std::min(best, ToolClearance(part, radius, {a.x + u * (e.x - a.x), a.y + u * (e.y - a.y), a.z + u * (e.z - a.z)}));
  }
  return best;
}

// The lowest tip of the tool centred over (x, y) that keeps the allowance
// from the part: on each box grown by a ball of the allowance, the rounded
// top edge where the tool's rim overhangs it, the top where it stands on it.
inline double StandHeight(const PrismPart& part, double radius, double allowance, double x, double y) {
  double best = -HUGE_VAL;
  for (const Prism& b : part.prisms) {
    const double side = std::max(0.0, FootprintDistance(b, x, y) - radius);
    if (side >= allowance) continue;
    best = std::max(best, b.z1 + std::sqrt(allowance * allowance - side * side));
  }
  return best;
}

inline meshtest::GeomPtr Geometry(const PrismPart& part) {
  meshtest::MeshPtr m = meshtest::NewMesh(static_cast<int32_t>(12 * part.prisms.size() + 16));
  for (const Prism& b : part.prisms) meshtest::AddBox(m.get(), {b.x0, b.y0, b.z0}, {b.x1, b.y1, b.z1});
  if (MeshBuildTopology(m.get()) != ERR_OK) return meshtest::GeomPtr();
  return meshtest::GeomOf(std::move(m));
}

inline double Draw(std::mt19937* rng, double lo, double hi) {
  return std::uniform_real_distribution<double>(lo, hi)(*rng);
}

// An 80 x 60 block, top 20, with a pocket over [10, 70] x [10, 50] down to
// a floor at 5 and two islands on the floor, tops 15 and 10; the stock is
// the block's box.
inline PrismPart PocketIslandsFixed() {
  PrismPart p;
  p.kind = "pocket with two islands";
  p.prisms = {{0, 0, 80, 60, 0, 5},      {0, 0, 10, 60, 5, 20},    {70, 0, 80, 60, 5, 20},
              {10, 0, 70, 10, 5, 20},    {10, 50, 70, 60, 5, 20},  {24, 20, 36, 38, 5, 15},
              {46, 24, 58, 36, 5, 10}};
  p.stock = Box_t{{0, 0, 0}, {80, 60, 20}};
  return p;
}

// The pocketed block with its islands moved and resized at random: one
// island may come closer to the other or to a wall than the tool is wide;
// the stock is flush with the block's top or stands over it.
inline PrismPart PocketIslands(std::mt19937* rng) {
  PrismPart p = PocketIslandsFixed();
  p.kind = "pocket with islands";
  const double ax = Draw(rng, 16.0, 30.0);
  const double ay = Draw(rng, 14.0, 24.0);
  const double aw = Draw(rng, 6.0, 14.0);
  const double ah = Draw(rng, 8.0, 20.0);
  const double gap = Draw(rng, 2.0, 14.0);
  const double bw = Draw(rng, 5.0, 12.0);
  const double by = Draw(rng, 14.0, 34.0);
  const double bh = Draw(rng, 6.0, 14.0);
  const double aTop = Draw(rng, 12.0, 17.0);
  const double bTop = Draw(rng, 7.0, 11.0);
  const double over = Draw(rng, 0.0, 1.5);
  p.prisms[5] = {ax, ay, ax + aw, std::min(ay + ah, 46.0), 5, aTop};
  const double bx = std::min(ax + aw + gap, 62.0);
  p.prisms[6] = {bx, by, std::min(bx + bw, 66.0), std::min(by + bh, 47.0), 5, bTop};
  p.stock.max[2] = 20 + over;
  return p;
}

// A stepped boss on a plate: an L of two boxes (convex corners and one
// concave corner), a lower step against one of its sides and a low pad
// apart; the stock is the plate's footprint up over the boss.
inline PrismPart SteppedBoss(std::mt19937* rng) {
  PrismPart p;
  p.kind = "stepped boss";
  const double x0 = Draw(rng, 18.0, 24.0);
  const double y0 = Draw(rng, 12.0, 18.0);
  const double w = Draw(rng, 22.0, 32.0);
  const double d = Draw(rng, 9.0, 14.0);
  const double armW = Draw(rng, 8.0, 14.0);
  const double armD = Draw(rng, 10.0, 18.0);
  const double top = Draw(rng, 10.0, 16.0);
  const double stepTop = Draw(rng, 3.0, 7.0);
  const double padX = Draw(rng, 56.0, 62.0);
  const double padTop = Draw(rng, 1.5, 4.0);
  p.prisms = {{0, 0, 75, 60, -5, 0},
              {x0, y0, x0 + w, y0 + d, 0, top},
              {x0, y0 + d, x0 + armW, y0 + d + armD, 0, top},
              {x0 + armW, y0 + d, x0 + w, y0 + d + 6, 0, stepTop},
              {padX, 6, padX + 8, 14, 0, padTop}};
  p.stock = Box_t{{0, 0, -5}, {75, 60, top + Draw(rng, 0.0, 1.5)}};
  return p;
}

// A post under an overhanging cap, beside a wall along the plate's far
// side: under the cap the tool cannot reach, and the cap's convex corners
// are met at every level below its top.
inline PrismPart CappedPost(std::mt19937* rng) {
  PrismPart p;
  p.kind = "capped post";
  const double cx = Draw(rng, 28.0, 36.0);
  const double cy = Draw(rng, 22.0, 28.0);
  const double post = Draw(rng, 3.0, 5.0);
  const double cap = Draw(rng, 8.0, 12.0);
  const double capBottom = Draw(rng, 6.0, 10.0);
  const double capTop = capBottom + Draw(rng, 3.0, 5.0);
  const double wallTop = Draw(rng, 8.0, 14.0);
  p.prisms = {{0, 0, 70, 60, -5, 0},
              {cx - post, cy - post, cx + post, cy + post, 0, capBottom},
              {cx - cap, cy - cap, cx + cap, cy + cap, capBottom, capTop},
              {0, 50, 70, 60, 0, wallTop}};
  p.stock = Box_t{{0, 0, -5}, {70, 60, std::max(capTop, wallTop) + Draw(rng, 0.0, 1.5)}};
  return p;
}

}  // namespace prismparts
