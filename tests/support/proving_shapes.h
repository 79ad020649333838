// The shapes of the proving ground: the parts machinists meet, generated
// from a seed, as the drivers take them and as the judges read them.
//
// A milling shape has two views. The 2-axis view is a pocket outline
// (counter-clockwise, empty when the parts stand free) with the islands or
// parts standing in it (clockwise), a top and a floor; walls may carry arcs
// (three-point arcs: start, arc point, end). The solid view is the material
// as prisms (a flattened outline with holes between two heights) and
// reliefs (surfaces of revolution standing on the prisms, with their exact
// heights), from which the part mesh of the 3-axis drivers is built and
// against which the judges measure. Every shape has its stock box.
//
// A turning shape is a profile in the turning plane (x axial, y radial)
// over the top from the face to the axis, and its stock rectangle.
//
// Shapes are drawn in millimetres for a tool of the given radius (gaps
// narrower than its diameter are drawn against it) and scaled as a whole
// for inch jobs. The random numbers are drawn one to a statement, so that
// both compilers draw the same shapes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/vec.h"
#include "mesh/GeomRecord.h"
#include "mesh/MeshPolygon.h"
#include "mesh/mesh.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/trace.h"

namespace proving {

constexpr double kMmPerInch = 25.4;
constexpr double kPi = 3.14159265358979323846;

// ---- Plane geometry --------------------------------------------------------

struct Pt {
  double x = 0, y = 0;
};
// A closed polygon, its first point not repeated.
using Poly = std::vector<Pt>;

// A wall vertex; an arc point makes the arc through its neighbours.
struct Vtx {
  double x = 0, y = 0;
  bool arc = false;
};
// A closed wall: the last vertex repeats the first.
using Loop = std::vector<Vtx>;

inline double Cross(const Pt& o, const Pt& a, const Pt& b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

inline double SignedArea(const Poly& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt& u = p[i];
    const Pt& v = p[(i + 1) % p.size()];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

// The squared distance from p to the segment ab, and the distance.
inline double SegmentDistance2(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
  return ex * ex + ey * ey;
}
inline double SegmentDistance(const Pt& p, const Pt& a, const Pt& b) { return std::sqrt(SegmentDistance2(p, a, b)); }

// True when the segments ab and cd cross properly.
inline bool SegmentsCross(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// The distance between the segments ab and cd (0 when they meet): the
// least of the ends' distances to the other segment, unless they cross.
inline double SegmentSegmentDistance(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  if (SegmentsCross(a, b, c, d)) return 0;
  return std::sqrt(std::min(std::min(SegmentDistance2(a, c, d), SegmentDistance2(b, c, d)),
                            std::min(SegmentDistance2(c, a, b), SegmentDistance2(d, a, b))));
}

// Even-odd containment.
inline bool Inside(const Poly& poly, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const Pt& a = poly[i];
    const Pt& b = poly[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// The circle through three points; false when they are in line.
inline bool CircleThrough(const Pt& a, const Pt& b, const Pt& c, Pt* centre, double* radius) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  if (std::fabs(d) < 1e-300) return false;
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  centre->x = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
  centre->y = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
  *radius = std::hypot(a.x - centre->x, a.y - centre->y);
  return true;
}

// The wall flattened: arcs as chords whose sagitta is at most `sagitta`
// (chords lie inside their arc), every other vertex as it stands.
inline Poly Flatten(const Loop& loop, double sagitta) {
  Poly out;
  const size_t n = loop.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const Vtx& v = loop[i];
    if (!v.arc) {
      out.push_back({v.x, v.y});
      continue;
    }
    // The arc from the vertex before through this one to the one after.
    const Pt a{loop[i - 1].x, loop[i - 1].y}, m{v.x, v.y}, b{loop[i + 1].x, loop[i + 1].y};
    Pt c;
    double r = 0;
    if (i == 0 || !CircleThrough(a, m, b, &c, &r)) {
      out.push_back(m);
      continue;
    }
    const double a0 = std::atan2(a.y - c.y, a.x - c.x);
    double am = std::atan2(m.y - c.y, m.x - c.x) - a0, ab = std::atan2(b.y - c.y, b.x - c.x) - a0;
    while (am < 0) am += 2 * kPi;
    while (ab < 0) ab += 2 * kPi;
    const double sweep = am < ab ? ab : ab - 2 * kPi;  // through m
    const double step = sagitta >= r ? kPi / 2 : 2 * std::acos(1 - sagitta / r);
    const int k = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
    for (int j = 1; j < k; ++j) {
      const double t = a0 + sweep * j / k;
      out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t)});
    }
  }
  return out;
}

inline Loop PolyLoop(const Poly& p) {
  Loop out;
  for (const Pt& q : p) out.push_back({q.x, q.y, false});
  if (!p.empty()) out.push_back({p.front().x, p.front().y, false});
  return out;
}

inline Loop Reversed(Loop loop) {
  std::reverse(loop.begin(), loop.end());
  return loop;
}

inline bool CounterClockwise(const Loop& loop) { return SignedArea(Flatten(loop, 1e-3)) > 0; }

// A circle as two half arcs, counter-clockwise or clockwise.
inline Loop CircleLoop(double cx, double cy, double r, bool ccw) {
  const double s = ccw ? 1 : -1;
  return {{cx + r, cy, false}, {cx, cy + s * r, true}, {cx - r, cy, false}, {cx, cy - s * r, true}, {cx + r, cy, false}};
}

inline Poly RectPoly(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// A rectangle of w x h about (x, y) turned by the angle, counter-clockwise.
inline Poly TurnedRect(double x, double y, double w, double h, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  Poly out;
  for (const Pt& q : Poly{{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
    out.push_back({x + q.x * c - q.y * s, y + q.x * s + q.y * c});
  return out;
}

inline Poly RegularPoly(double cx, double cy, double r, int n, double turn) {
  Poly out;
  for (int i = 0; i < n; ++i) out.push_back({cx + r * std::cos(turn + 2 * kPi * i / n), cy + r * std::sin(turn + 2 * kPi * i / n)});
  return out;
}

// A closed trace of the wall at the height (arc points flagged).
inline Trace_t* LoopTrace(const Loop& loop, double z) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) return nullptr;
  for (const Vtx& v : loop) {
    TraceVertex_t tv{};
    tv.x = v.x;
    tv.y = v.y;
    tv.z = z;
    tv.flags = v.arc ? TRACE_VF_ARC : 0;
    if (TraceAddVertex(t, &tv) != ERR_OK) {
      RingDestroy(&t);
      return nullptr;
    }
  }
  return t;
}

// ---- Solids --------------------------------------------------------------

// Material over a region between two heights.
struct Prism {
  Poly outline;
  std::vector<Poly> holes;
  double bottom = 0, top = 0;
  // A floor the 2-axis drivers cut down to (no allowance above it).
  bool floor = false;
};

inline bool InsidePrism(const Prism& p, double x, double y) {
  if (!Inside(p.outline, x, y)) return false;
  for (const Poly& h : p.holes)
    if (Inside(h, x, y)) return false;
  return true;
}

// A surface standing on the prisms: its exact height over a point (-inf
// where it has none) and its mesh.
struct Relief {
  std::function<double(double, double)> height;
  std::function<void(Mesh_t*)> mesh;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // its footprint
  // The ring about the footprint's centre where the surface overhangs
  // itself (a torus's outer belly): a tool's drop jumps at its shadow.
  double overhangFrom = 0, overhangTo = 0;
};

struct Box3 {
  double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
};

// How the random draws of a shape are made: at most one in a call's
// arguments, whose order the two compilers evaluate apart (the draws then
// stand in their own declarations, in the order GCC took them).
class Draw {
 public:
  explicit Draw(uint32_t seed) : rng_(seed) {}
  double U(double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    return d(rng_);
  }
  int I(int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    return d(rng_);
  }
  bool Coin() { return I(0, 1) == 1; }

 private:
  std::mt19937 rng_;
};

struct MillShape {
  std::string family;
  // The 2-axis view.
  Loop outline;               // the pocket wall, counter-clockwise; empty when the parts stand free
  std::vector<Loop> islands;  // islands or parts, clockwise
  double top = 0, floor = -6;
  // The solid view.
  std::vector<Prism> prisms;
  std::vector<Relief> reliefs;
  Box3 stock;
  // Chord of the judges' flattening of walls (a hundredth of the
  // tolerance: they see an island's arc that much smaller) and of the
  // reliefs' meshes.
  double sagitta = 1e-4;
  double meshChord = 1e-2;
  // Number of wall vertices and relief triangles, for the time bound.
  size_t size = 0;
  // Holes of the drilling and hole pocketing jobs: centre, top, radius.
  struct Hole {
    double x, y, top, radius;
  };
  std::vector<Hole> holes;
  double holeDepth = 0, holeStep = 0;
  // Slots of the slot jobs: each outline as the driver takes it, closed
  // (the last vertex repeats the first) or a U open across its two ends;
  // a ring slot's island stands in `islands`.
  std::vector<Loop> slots;
  // Millimetres to the shape's units: 1, or 1 / 25.4 for an inch job.
  double unit = 1;
  // A shape with nothing to cut (a stock beside or under it): a driver may
  // answer so instead of cutting.
  bool nothingToCut = false;
  // The stock's top where it is not the box's (a plate already faced to
  // the part's levels); empty for the box.
  std::function<double(double, double)> stockTop;

  // The part's height over a point: the top of the topmost material
  // (-inf where none).
  double Height(double x, double y) const {
    double h = -std::numeric_limits<double>::infinity();
    for (const Prism& p : prisms)
      if (p.top > h && InsidePrism(p, x, y)) h = p.top;
    for (const Relief& r : reliefs) h = std::max(h, r.height(x, y));
    return h;
  }
};

// What a shape is drawn for.
struct ShapeInput {
  double toolRadius = 3;  // mm
  double stepDown = 2;    // mm, for the families with flats at level heights
};

// ---- The 2-axis view made solid ------------------------------------------

// Material of a 2-axis layout: the walls of the pocket (a frame around the
// outline), the islands up to the top, and the floor slab; without an
// outline the parts stand on a plate whose top is the floor. The stock
// box covers it all, `margin` beyond the walls and parts.
inline void SolidOfLayout(double margin, MillShape* s) {
  const double base = s->floor - 5;
  Poly all;
  for (const Loop& l : s->islands)
    for (const Pt& p : Flatten(l, s->sagitta)) all.push_back(p);
  const Poly outline = s->outline.empty() ? Poly() : Flatten(s->outline, s->sagitta);
  for (const Pt& p : outline) all.push_back(p);
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Pt& p : all) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
  const Poly frame = RectPoly(x0, y0, x1, y1);
  if (!outline.empty()) {
    s->prisms.push_back({frame, {outline}, base, s->top, false});
    s->prisms.push_back({outline, {}, base, s->floor, true});
  } else {
    s->prisms.push_back({frame, {}, base, s->floor, true});
  }
  for (const Loop& l : s->islands) s->prisms.push_back({Flatten(l, s->sagitta), {}, s->floor, s->top, false});
  s->stock = {x0, y0, base, x1, y1, s->top};
  s->size = all.size();
}

// ---- Milling families ----------------------------------------------------

// An irregular pocket with one island standing on its wall, one nearer the
// opposite wall than the tool's diameter, and two nearer each other than it.
inline MillShape IslandsOnWall(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "islands-on-wall";
  const double W = d.U(85, 100), H = d.U(50, 60);
  const double bulgeRight = d.U(2, 6), slantTop = d.U(0, 4), leftTop = d.U(0, 5), bulgeLeft = d.U(2, 6);
  s.outline = PolyLoop({{0, 0}, {W, 0}, {W + bulgeRight, H / 2}, {W - slantTop, H}, {leftTop, H}, {-bulgeLeft, H / 2}});
  // On the bottom wall.
  const double ax = d.U(0.55, 0.6) * W, aw = d.U(12, 18), ah = d.U(12, 18);
  s.islands.push_back(Reversed(PolyLoop(RectPoly(ax, 0, ax + aw, ah))));
  // Near the top wall.
  const double gap = d.U(0.2, 1.8) * R, bx = d.U(0.58, 0.62) * W, bw = d.U(10, 14), bh = d.U(8, 12);
  s.islands.push_back(Reversed(PolyLoop(RectPoly(bx, H - gap - bh, bx + bw, H - gap))));
  // Two near each other.
  const double r1 = d.U(4, 7), r2 = d.U(3, 6), between = d.U(0.2, 1.8) * R, cy = d.U(0.4, 0.6) * H;
  const double cx = 0.1 * W + r1 + 3;
  s.islands.push_back(CircleLoop(cx, cy, r1, false));
  s.islands.push_back(CircleLoop(cx + r1 + between + r2, cy + d.U(-2, 2), r2, false));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// Two rooms joined by a neck narrower than the tool, an island in one.
inline MillShape Neck(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "neck";
  const double a = d.U(25, 35), b = d.U(26, 35), L = d.U(6, 14), a2 = d.U(20, 35), b2 = d.U(26, 35);
  const double y2 = d.U(-5, 0), w = d.U(0.8, 1.9) * R, c = d.U(0.35, 0.65) * std::min(b, b2);
  s.outline = PolyLoop({{0, 0},
                        {a, 0},
                        {a, c - w / 2},
                        {a + L, c - w / 2},
                        {a + L, y2},
                        {a + L + a2, y2},
                        {a + L + a2, y2 + b2},
                        {a + L, y2 + b2},
                        {a + L, c + w / 2},
                        {a, c + w / 2},
                        {a, b},
                        {0, b}});
  const double r = d.U(3, 6);
  const double cy = b / 2 + d.U(-2, 2), cx = a / 2 + d.U(-2, 2);
  s.islands.push_back(CircleLoop(cx, cy, r, false));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// Three parts standing free, nearer each other than the tool's diameter: a
// block, a round boss and a hexagon.
inline MillShape CloseParts(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "close-parts";
  const double w1 = d.U(20, 30), h1 = d.U(15, 25);
  const double g1 = d.U(0.2, 1.8) * R, r2 = d.U(8, 14), y2 = d.U(0.3, 0.7) * h1;
  const double g2 = d.U(0.2, 1.8) * R, r3 = d.U(7, 11);
  double x3 = d.U(0.3, 0.7) * w1;
  const double y3 = h1 + g2 + r3 * std::cos(kPi / 6);
  const Pt c2{w1 + g1 + r2, y2};
  // The hexagon kept clear of the round boss.
  while (std::hypot(x3 - c2.x, y3 - c2.y) < r2 + r3 + 1) x3 -= 1;
  s.islands.push_back(Reversed(PolyLoop(RectPoly(0, 0, w1, h1))));
  s.islands.push_back(CircleLoop(c2.x, c2.y, r2, false));
  // A flat side faces the block, g2 above it (y3 less the hexagon's
  // apothem); a corner there would reach into the block.
  s.islands.push_back(Reversed(PolyLoop(RegularPoly(x3, y3, r3, 6, 0))));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// A gear of a hundred to two hundred fine teeth, triangular or flat-topped.
inline MillShape FineTeeth(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "fine-teeth";
  const int n = d.I(100, 200);
  const double pitch = d.U(1.0, 1.5), height = d.U(0.8, 1.5);
  const bool flat = d.Coin();
  const double rho = n * pitch / (2 * kPi);
  Poly gear;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / n, da = 2 * kPi / n;
    if (flat) {
      for (const auto& [f, r] : {std::pair{0.0, rho}, {0.25, rho + height}, {0.5, rho + height}, {0.75, rho}})
        gear.push_back({r * std::cos(a + f * da), r * std::sin(a + f * da)});
    } else {
      gear.push_back({rho * std::cos(a), rho * std::sin(a)});
      gear.push_back({(rho + height) * std::cos(a + da / 2), (rho + height) * std::sin(a + da / 2)});
    }
  }
  s.islands.push_back(Reversed(PolyLoop(gear)));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// A star pocket with sharp corners and a turned square island in it.
inline MillShape Star(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "star";
  const int k = d.I(5, 8);
  const double outer = d.U(30, 40), inner = d.U(0.5, 0.65) * outer, turn = d.U(0, 2 * kPi / k);
  Poly star;
  for (int i = 0; i < 2 * k; ++i) {
    const double r = i % 2 == 0 ? outer : inner, a = turn + kPi * i / k;
    star.push_back({r * std::cos(a), r * std::sin(a)});
  }
  s.outline = PolyLoop(star);
  const double side = std::max(3.0, std::min(d.U(6, 12), (inner - 2 * R - 2) * std::sqrt(2.0)));
  const double sx = d.U(-2, 2), sy = d.U(-2, 2), angle = d.U(0, kPi / 2);
  s.islands.push_back(Reversed(PolyLoop(TurnedRect(sx, sy, side, side, angle))));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// A rectangular pocket holding a hundred to two hundred small islands,
// the tool passing between them (a tool wider than their gaps finds
// nothing to cut).
inline MillShape ManyIslands(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "many-islands";
  const double size = d.U(0.4, 1.0), spacing = 2 * R + d.U(0.5, 0.9) * R + size + 1, W = d.U(10, 16) * spacing,
               H = d.U(10, 13) * spacing;
  s.outline = PolyLoop(RectPoly(0, 0, W, H));
  for (double y = spacing / 2; y + spacing / 2 < H; y += spacing) {
    for (double x = spacing / 2; x + spacing / 2 < W; x += spacing) {
      const double jx = d.U(-0.1, 0.1) * R, jy = d.U(-0.1, 0.1) * R;
      s.islands.push_back(Reversed(PolyLoop(TurnedRect(x + jx, y + jy, size, size, d.U(0, kPi / 2)))));
    }
  }
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// An L-shaped pocket (its inner corner a convex wall corner) with turned
// bars, one of them nearer a wall than the tool's diameter.
inline MillShape ConvexWalls(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "convex-walls";
  const double W = d.U(70, 90), H = d.U(45, 60), w1 = d.U(0.4, 0.6) * W, h1 = d.U(0.4, 0.6) * H;
  s.outline = PolyLoop({{0, 0}, {W, 0}, {W, h1}, {w1, h1}, {w1, H}, {0, H}});
  const double l1 = d.U(14, 20), t1 = d.U(4, 7), gap = d.U(0.2, 1.8) * R;
  s.islands.push_back(Reversed(PolyLoop(TurnedRect(w1 / 2, H - gap - t1 / 2, l1, t1, 0))));
  const double l2 = d.U(12, 18), t2 = d.U(4, 7), a2 = d.U(0.2, 1.3);
  const double y2 = h1 / 2 + d.U(-3, 3), x2 = w1 / 2 + d.U(-3, 3);
  s.islands.push_back(Reversed(PolyLoop(TurnedRect(x2, y2, l2, t2, a2))));
  const double l3 = d.U(10, 14), t3 = d.U(4, 6), a3 = d.U(-0.6, 0.6);
  s.islands.push_back(Reversed(PolyLoop(TurnedRect(w1 + (W - w1) / 2, h1 / 2, l3, t3, a3))));
  SolidOfLayout(2 * R + 8, &s);
  return s;
}

// The holes' material: a plate whose first holes stand at the top and the
// rest a step lower (the step between two holes), each hole a wall of its
// radius (`radius` > 0 gives every hole that radius) and a floor at its
// depth below its top, `extra` lower at its axis (a drill's point).
inline void HolePrisms(double radius, double extra, MillShape* s) {
  s->prisms.clear();
  const double base = -s->holeDepth - s->holeStep - 8 * s->unit - extra;
  const size_t half = s->holes.size() / 2;
  const MillShape::Hole& l = s->holes[half - 1];
  const MillShape::Hole& r = s->holes[half];
  const double split = (l.x + l.radius + r.x - r.radius) / 2;
  std::vector<Poly> left, right;
  for (size_t i = 0; i < s->holes.size(); ++i) {
    const MillShape::Hole& h = s->holes[i];
    const double rh = radius > 0 ? radius : h.radius;
    const int k = std::max(64, static_cast<int>(std::ceil(kPi / std::acos(1 - s->sagitta / rh))));
    // The wall as a polygon round the circle, so that the judge's walls
    // never stand inside the true hole.
    const double out = rh / std::cos(kPi / k);
    Poly c;
    for (int j = 0; j < k; ++j) c.push_back({h.x + out * std::cos(2 * kPi * j / k), h.y + out * std::sin(2 * kPi * j / k)});
    (i < half ? left : right).push_back(c);
    s->prisms.push_back({c, {}, base, h.top - s->holeDepth - extra, true});
  }
  s->prisms.push_back({RectPoly(s->stock.x0, s->stock.y0, split, s->stock.y1), left, base, s->top, false});
  s->prisms.push_back({RectPoly(split, s->stock.y0, s->stock.x1, s->stock.y1), right, base, s->top - s->holeStep, false});
  s->stock.z0 = base;
  // The plate comes faced to its two levels; the holes are to be made.
  const double top = s->top, low = s->top - s->holeStep;
  s->stockTop = [split, top, low](double x, double) { return x < split ? top : low; };
}

// A plate with holes of several diameters, some nearer each other than the
// tool's diameter, on two levels (the drilling and hole pocketing jobs).
inline MillShape Holes(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "holes";
  const double H = d.U(40, 50);
  s.holeStep = d.U(3, 8);
  s.holeDepth = d.U(6, 12);
  const int n = d.I(4, 7);
  double x = 2 * R + 4;
  for (int i = 0; i < n; ++i) {
    const double r = d.U(1.6, 3.0) * R + 0.6, y = d.U(0.35, 0.65) * H;
    s.holes.push_back({x + r, y, 0, r});
    x += 2 * r + d.U(0.2, 1.8) * R;
  }
  for (size_t i = s.holes.size() / 2; i < s.holes.size(); ++i) s.holes[i].top = -s.holeStep;
  s.top = 0;
  s.floor = -s.holeDepth;
  s.stock = {-2, -2, 0, x + 2 * R + 4, H + 2, 0};
  HolePrisms(0, 0, &s);
  s.size = s.holes.size() * 64;
  return s;
}

// ---- Slots ---------------------------------------------------------------------

// A slot outline left open across its ends (a U), not closed on itself.
inline bool OpenSlot(const Loop& l) {
  return l.size() > 1 && (l.front().x != l.back().x || l.front().y != l.back().y);
}

// The area of a slot as a polygon: an open slot closed across its ends.
inline Poly SlotArea(const Loop& l, double sagitta) {
  Loop closed = l;
  if (OpenSlot(l)) closed.push_back(l.front());
  return Flatten(closed, sagitta);
}

// A slot of half width w along the segment ab, counter-clockwise: square
// ends through a and b, or round ends (half circles about a and b).
inline Loop SlotLoop(const Pt& a, const Pt& b, double w, bool round) {
  const double len = std::hypot(b.x - a.x, b.y - a.y), tx = (b.x - a.x) / len, ty = (b.y - a.y) / len;
  const double nx = -ty * w, ny = tx * w;
  Loop l{{a.x - nx, a.y - ny, false}, {b.x - nx, b.y - ny, false}};
  if (round) l.push_back({b.x + tx * w, b.y + ty * w, true});
  l.push_back({b.x + nx, b.y + ny, false});
  l.push_back({a.x + nx, a.y + ny, false});
  if (round) l.push_back({a.x - tx * w, a.y - ty * w, true});
  l.push_back(l.front());
  return l;
}

// The slots' material: a plate (its outline given, notched where open
// slots leave it) from the base to the top with the closed slots as holes,
// every slot's floor, and the ring slots' islands up to the top. The stock
// is the plate's box.
inline void SlotPlate(const Poly& plate, MillShape* s) {
  const double base = s->floor - 5;
  std::vector<Poly> holes;
  for (const Loop& l : s->slots) {
    const Poly area = SlotArea(l, s->sagitta);
    if (!OpenSlot(l)) holes.push_back(area);
    s->prisms.push_back({area, {}, base, s->floor, true});
  }
  s->prisms.push_back({plate, holes, base, s->top, false});
  for (const Loop& l : s->islands) s->prisms.push_back({Flatten(l, s->sagitta), {}, s->floor, s->top, false});
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const Pt& p : plate) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  s->stock = {x0, y0, base, x1, y1, s->top};
  s->size = plate.size();
  for (const Loop& l : s->slots) s->size += l.size();
}

// The box of loops.
inline void LoopsBox(const std::vector<Loop>& loops, double* x0, double* y0, double* x1, double* y1) {
  *x0 = *y0 = 1e300, *x1 = *y1 = -1e300;
  for (const Loop& l : loops)
    for (const Pt& p : SlotArea(l, 1e-3))
      *x0 = std::min(*x0, p.x), *y0 = std::min(*y0, p.y), *x1 = std::max(*x1, p.x), *y1 = std::max(*y1, p.y);
}

// The slots in a plate of their box grown by two tool radii and 8 mm.
inline void SlotPlateAround(double R, MillShape* s) {
  double x0, y0, x1, y1;
  LoopsBox(s->slots, &x0, &y0, &x1, &y1);
  const double m = 2 * R + 8;
  SlotPlate(RectPoly(x0 - m, y0 - m, x1 + m, y1 + m), s);
}

// A slot's width in tool diameters: the first exactly the tool's (one pass
// along the centre), the others wider (wave fronts).
inline double SlotHalfWidth(Draw& d, double R, size_t i) { return i == 0 ? R : d.U(1.15, 2.2) * R; }

// Closed slots in a plate, of several widths and lengths, square or round
// ended, the first two side by side nearer each other than the tool's
// diameter, the others turned.
inline MillShape Slots(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "slots";
  const int n = d.I(3, 5);
  double y = 0;
  for (int i = 0; i < n; ++i) {
    const double w = SlotHalfWidth(d, R, static_cast<size_t>(i)), len = d.U(3, 9) * R + 4;
    const bool round = d.Coin();
    const double angle = i < 2 ? 0.0 : d.U(-0.6, 0.6), gap = i == 1 ? d.U(0.2, 1.8) * R : 2 * R + 4;
    const double c = std::cos(angle) * len / 2, sn = std::sin(angle) * len / 2;
    Loop l = SlotLoop({-c, -sn}, {c, sn}, w, round);
    double x0, y0, x1, y1;
    LoopsBox({l}, &x0, &y0, &x1, &y1);
    const double shift = i == 0 ? -y0 : y + gap - y0;
    for (Vtx& v : l) v.y += shift;
    y = y1 + shift;
    s.slots.push_back(l);
  }
  SlotPlateAround(R, &s);
  return s;
}

// U slots open at the plate's right edge, square or round at their inner
// ends, the first two nearer each other than the tool's diameter.
inline MillShape OpenSlots(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "open-slots";
  const int n = d.I(2, 4);
  const double W = d.U(12, 16) * R + 20;
  Poly plate{{0, 0}, {W, 0}};
  double y = 2 * R + 8;
  for (int i = 0; i < n; ++i) {
    const double w = SlotHalfWidth(d, R, static_cast<size_t>(i)), len = d.U(0.3, 0.7) * W;
    const bool round = d.Coin();
    const double yl = y, yh = y + 2 * w, x = W - len;
    // The notch in the plate's outline (counter-clockwise), and the slot's
    // outline as the driver takes it: from the open side round its end.
    Loop l{{W, yh, false}, {x, yh, false}};
    if (round) l.push_back({x - w, yl + w, true});
    l.push_back({x, yl, false});
    l.push_back({W, yl, false});
    Loop notch = Reversed(l);
    notch.push_back(notch.front());
    for (const Pt& p : Flatten(notch, s.sagitta)) plate.push_back(p);
    s.slots.push_back(l);
    y = yh + (i == 0 ? d.U(0.2, 1.8) * R : 2 * R + 4);
  }
  y += 4;
  plate.push_back({W, y});
  plate.push_back({0, y});
  SlotPlate(plate, &s);
  return s;
}

// Ring slots round islands: a round groove and a racetrack, each as wide
// as the tool or wider; the ring's outline and its island given as two
// curves.
inline MillShape RingSlots(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "ring-slots";
  const double w1 = SlotHalfWidth(d, R, 0), w2 = SlotHalfWidth(d, R, 1);
  const bool wideFirst = d.Coin();
  const double wr = wideFirst ? w2 : w1, wt = wideFirst ? w1 : w2;
  const double ri = d.U(2, 4) * R + 2, ro = ri + 2 * wr;
  s.slots.push_back(CircleLoop(0, 0, ro, true));
  s.islands.push_back(CircleLoop(0, 0, ri, false));
  const double hi = d.U(1, 3) * R + 1, len = d.U(3, 8) * R + 4, cy = ro + 2 * R + 4 + hi + 2 * wt;
  s.slots.push_back(SlotLoop({-len / 2, cy}, {len / 2, cy}, hi + 2 * wt, true));
  s.islands.push_back(Reversed(SlotLoop({-len / 2, cy}, {len / 2, cy}, hi, true)));
  SlotPlateAround(R, &s);
  return s;
}

// Slots narrower than the tool beside one it fits: nothing the slot
// operation may cut (it refuses a tool wider than a slot).
inline MillShape NarrowSlots(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "narrow-slots";
  const double w = d.U(0.5, 0.95) * R, len = d.U(3, 8) * R + 4, wide = d.U(1.15, 2) * R;
  s.slots.push_back(SlotLoop({0, 0}, {len, 0}, w, d.Coin()));
  s.slots.push_back(SlotLoop({0, w + 2 * R + 4 + wide}, {len, w + 2 * R + 4 + wide}, wide, d.Coin()));
  SlotPlateAround(R, &s);
  s.nothingToCut = true;
  return s;
}

// The block of the 3-axis families: a pocket with islands and floors of
// several heights, walls vertical; the step and one island meet the wall.
inline MillShape SteppedFloors(Draw& d, const ShapeInput& in) {
  const double R = in.toolRadius;
  MillShape s;
  s.family = "stepped-floors";
  const double W = d.U(60, 75), H = d.U(45, 55), top = 20, floor = d.U(3, 6);
  const double px0 = d.U(6, 10), py0 = d.U(6, 10), px1 = W - d.U(6, 10), py1 = H - d.U(6, 10);
  const Poly pocket = RectPoly(px0, py0, px1, py1);
  s.prisms.push_back({RectPoly(0, 0, W, H), {}, -5, floor, false});
  s.prisms.push_back({RectPoly(0, 0, W, H), {pocket}, floor, top, false});
  // A step along the left wall, a raised floor.
  const double stepTop = d.U(7, 11), stepW = d.U(8, 14);
  s.prisms.push_back({RectPoly(px0, py0, px0 + stepW, py1), {}, floor, stepTop, false});
  // Islands: one of mid height, one flush with the block, one low, the
  // first two nearer each other than the tool's diameter.
  const double gap = d.U(0.2, 1.8) * R;
  const double ix = d.U(0.45, 0.55) * W, iy = d.U(0.35, 0.45) * H;
  const double i1 = d.U(5, 8), i2 = d.U(4, 7);
  s.prisms.push_back({RegularPoly(ix, iy, i1, 40, 0), {}, floor, d.U(12, 16), false});
  s.prisms.push_back({RectPoly(ix + i1 + gap, iy - i2, ix + i1 + gap + 2 * i2, iy + i2), {}, floor, top, false});
  const double lx = d.U(0.45, 0.6) * W, ly = py1 - d.U(6, 9);
  const double la = d.U(0, kPi), lh = d.U(4, 6), lw = d.U(8, 12);
  s.prisms.push_back({TurnedRect(lx, ly, lw, lh, la), {}, floor, floor + d.U(1.5, 3.5), false});
  s.top = top;
  s.floor = floor;
  s.stock = {0, 0, -5, W, H, top + d.U(0, 2)};
  s.size = 200;
  return s;
}

// A cap wider than its stem (an overhang all round or on some sides) and
// a wall leaning back under a lip, on a plate.
inline MillShape Overhang(Draw& d, const ShapeInput&) {
  MillShape s;
  s.family = "overhang";
  const double W = d.U(60, 75), H = d.U(45, 55);
  s.prisms.push_back({RectPoly(0, 0, W, H), {}, -5, 0, false});
  const double sx0 = d.U(12, 18), sy0 = d.U(12, 18), sx1 = sx0 + d.U(14, 20), sy1 = sy0 + d.U(12, 18);
  const double hs = d.U(8, 12), cap = d.U(3, 5);
  const double o1 = d.U(0, 5), o2 = d.U(2, 5), o3 = d.U(0, 5), o4 = d.U(2, 5);
  s.prisms.push_back({RectPoly(sx0, sy0, sx1, sy1), {}, 0, hs, false});
  s.prisms.push_back({RectPoly(sx0 - o1, sy0 - o2, sx1 + o3, sy1 + o4), {}, hs, hs + cap, false});
  // A lip over a recess: an L in section.
  const double lx = sx1 + o3 + d.U(8, 12), lw = d.U(8, 12), lh = d.U(6, 10), lip = d.U(2, 4);
  s.prisms.push_back({RectPoly(lx + lip, 6, lx + lw, H - 6), {}, 0, lh, false});
  s.prisms.push_back({RectPoly(lx, 6, lx + lw, H - 6), {}, lh, lh + d.U(2, 4), false});
  s.stock = {0, 0, -5, W, H, hs + cap + d.U(0.5, 2)};
  s.top = s.stock.z1;
  s.floor = 0;
  s.size = 100;
  return s;
}

// A surface of revolution about (cx, cy) from its profile (r falling, z).
inline Relief RevolutionRelief(double cx, double cy, std::vector<levelparts::RZ> profile,
                               std::function<double(double)> heightAt, double chord) {
  double rmax = 0;
  for (const levelparts::RZ& p : profile) rmax = std::max(rmax, p.r);
  Relief r;
  r.x0 = cx - rmax, r.y0 = cy - rmax, r.x1 = cx + rmax, r.y1 = cy + rmax;
  r.height = [cx, cy, heightAt](double x, double y) { return heightAt(std::hypot(x - cx, y - cy)); };
  r.mesh = [cx, cy, profile, rmax, chord](Mesh_t* m) {
    levelparts::AddRevolution(m, profile, levelparts::SegmentsFor(rmax, chord), cx, cy);
  };
  return r;
}

// A torus lying on the plate at 0 about (tx, ty): major radius Rm, minor
// rm, its centre circle rm / 2 above the plate, so that its belly overhangs
// the plate outside and its hole inside; the height is the upper half's.
inline Relief TorusRelief(double tx, double ty, double Rm, double rm, double chord) {
  const double zc = rm / 2;
  std::vector<levelparts::RZ> torus;
  const int steps = static_cast<int>(std::ceil(kPi / std::sqrt(8 * chord / rm)));
  for (int k = 0; k <= 2 * steps; ++k) {
    const double a = -kPi + kPi * k / steps;  // from the inside bottom round the top
    torus.push_back({Rm - rm * std::cos(a), zc - rm * std::sin(a)});
  }
  // The profile from the outer side over the top inwards.
  std::vector<levelparts::RZ> top;
  for (int k = 0; k <= steps; ++k) {
    const double a = kPi * k / steps;
    top.push_back({Rm + rm * std::cos(a), zc + rm * std::sin(a)});
  }
  Relief r = RevolutionRelief(tx, ty, top, [Rm, rm, zc](double q) {
    const double e = q - Rm;
    return std::fabs(e) <= rm ? zc + std::sqrt(rm * rm - e * e) : -std::numeric_limits<double>::infinity();
  }, chord);
  r.overhangFrom = Rm + rm * std::cos(kPi / 6);
  r.overhangTo = Rm + rm;
  // The torus's lower half, seen by nothing from above but part of the solid.
  r.mesh = [tx, ty, torus, Rm, rm, chord](Mesh_t* m) {
    levelparts::AddRevolution(m, torus, levelparts::SegmentsFor(Rm + rm, chord), tx, ty);
  };
  return r;
}

// A Gaussian bump of height a and width sigma about (bx, by), cut off at
// 2.5 sigma (a sheet: nothing stands under it beyond the plate).
inline Relief GaussianBump(double bx, double by, double a, double sigma, double chord) {
  const double reach = 2.5 * sigma;
  const int n = static_cast<int>(std::ceil(reach / std::sqrt(8 * chord * sigma * sigma / std::max(a, 1e-9))));
  std::vector<levelparts::RZ> profile;
  for (int k = 0; k <= n; ++k) {
    const double r = reach * (n - k) / n;
    profile.push_back({r, a * std::exp(-r * r / (sigma * sigma))});
  }
  return RevolutionRelief(bx, by, profile, [a, sigma, reach](double r) {
    return r <= reach ? a * std::exp(-r * r / (sigma * sigma)) : -std::numeric_limits<double>::infinity();
  }, chord);
}

// A torus lying on a plate (its outer belly an undercut) and Gaussian bumps.
inline MillShape TorusBumps(Draw& d, const ShapeInput&) {
  MillShape s;
  s.family = "torus-bumps";
  const double W = d.U(70, 85), H = d.U(55, 65);
  s.prisms.push_back({RectPoly(0, 0, W, H), {}, -5, 0, false});
  const double chord = s.meshChord;
  const double Rm = d.U(10, 14), rm = d.U(3, 5), tx = d.U(0.25, 0.3) * W, ty = d.U(0.4, 0.6) * H;
  s.reliefs.push_back(TorusRelief(tx, ty, Rm, rm, chord));
  const int bumps = d.I(2, 3);
  for (int b = 0; b < bumps; ++b) {
    const double a = d.U(4, 9), sigma = d.U(5, 8), bx = d.U(0.55, 0.85) * W, by = d.U(0.2, 0.8) * H;
    s.reliefs.push_back(GaussianBump(bx, by, a, sigma, chord));
  }
  s.stock = {0, 0, -5, W, H, d.U(10, 12)};
  s.top = s.stock.z1;
  s.floor = 0;
  s.size = 60000;
  return s;
}

// Plateaus whose tops lie exactly at the step-down levels below the stock's
// top, one a hair above one, and a round boss at a level.
inline MillShape LevelFlats(Draw& d, const ShapeInput& in) {
  MillShape s;
  s.family = "level-flats";
  const double W = d.U(60, 75), H = d.U(45, 55), top = 16, sd = in.stepDown;
  s.prisms.push_back({RectPoly(0, 0, W, H), {}, -5, 0, false});
  const int k1 = d.I(1, 3), k2 = d.I(2, 4), k3 = d.I(1, 4);
  const double ax = d.U(4, 8), ay = d.U(4, 8);
  const double ay1 = ay + d.U(12, 16), ax1 = ax + d.U(14, 20);
  s.prisms.push_back({RectPoly(ax, ay, ax1, ay1), {}, 0, top - k1 * sd, false});
  const double bx = d.U(0.55, 0.65) * W, by = d.U(0.5, 0.6) * H;
  const double by1 = by + d.U(10, 14), bx1 = bx + d.U(12, 16);
  s.prisms.push_back({RectPoly(bx, by, bx1, by1), {}, 0, top - k2 * sd + 1e-7, false});
  const double cr = d.U(5, 8), cy = d.U(0.65, 0.75) * H, cx = d.U(0.3, 0.4) * W;
  s.prisms.push_back({RegularPoly(cx, cy, cr, 48, 0), {}, 0, top - k3 * sd, false});
  s.stock = {0, 0, -5, W, H, top};
  s.top = top;
  s.floor = 0;
  s.size = 100;
  return s;
}

// A block with a boss in a stock smaller than the part, flush with it,
// beside it, larger, or lying below it.
inline MillShape StockVariants(Draw& d, const ShapeInput&) {
  MillShape s;
  const int variant = d.I(0, 4);
  static const char* const kNames[] = {"stock-flush", "stock-smaller", "stock-beside", "stock-larger",
                                       "stock-below"};
  s.family = kNames[variant];
  const double W = d.U(50, 65), H = d.U(40, 50), top = d.U(10, 14);
  s.prisms.push_back({RectPoly(0, 0, W, H), {}, -5, 0, false});
  s.prisms.push_back({RegularPoly(W / 2, H / 2, d.U(8, 12), 48, 0), {}, 0, top, false});
  const double shrink = d.U(2, 8), lower = d.U(1, 3), shift = d.U(0.4, 0.7) * W, grow = d.U(3, 6);
  switch (variant) {
    case 0: s.stock = {0, 0, -5, W, H, top}; break;
    case 1: s.stock = {shrink, shrink, -5, W - shrink, H - shrink, top - lower}; break;
    case 2: s.stock = {shift, 0, -5, W + shift, H, top}; break;
    case 3: s.stock = {-grow, -grow, -5, W + grow, H + grow, top + grow}; break;
    default:
      s.stock = {0, 0, -15, W, H, -6};
      s.nothingToCut = true;
      break;
  }
  s.top = top;
  s.floor = 0;
  s.size = 100;
  return s;
}

// The shape in a few lines of text: its stock, every prism's box and
// heights (and its holes' boxes), every relief's footprint, the 2-axis walls' vertex counts.
inline std::string DescribeShape(const MillShape& s) {
  std::string out;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: stock %.4f %.4f %.4f to %.4f %.4f %.4f\n", s.family.c_str(), s.stock.x0, s.stock.y0,
                s.stock.z0, s.stock.x1, s.stock.y1, s.stock.z1);
  out += buf;
  for (const Prism& p : s.prisms) {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const Pt& q : p.outline) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
    std::snprintf(buf, sizeof buf, "prism %zu corners, %zu holes, box %.4f %.4f to %.4f %.4f, from %.4f to %.4f%s\n",
                  p.outline.size(), p.holes.size(), x0, y0, x1, y1, p.bottom, p.top, p.floor ? " (floor)" : "");
    out += buf;
    for (const Poly& h : p.holes) {
      x0 = y0 = 1e300, x1 = y1 = -1e300;
      for (const Pt& q : h) x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
      std::snprintf(buf, sizeof buf, "  hole %zu corners, box %.4f %.4f to %.4f %.4f\n", h.size(), x0, y0, x1, y1);
      out += buf;
    }
  }
  for (const Relief& r : s.reliefs) {
    std::snprintf(buf, sizeof buf, "relief over %.4f %.4f to %.4f %.4f\n", r.x0, r.y0, r.x1, r.y1);
    out += buf;
  }
  std::snprintf(buf, sizeof buf, "walls: outline %zu vertices, %zu islands, %zu slots\n", s.outline.size(), s.islands.size(),
                s.slots.size());
  out += buf;
  for (const MillShape::Hole& h : s.holes) {
    std::snprintf(buf, sizeof buf, "hole at %.4f %.4f, top %.4f, radius %.4f\n", h.x, h.y, h.top, h.radius);
    out += buf;
  }
  return out;
}

// The part's meshes for the 3-axis drivers: every prism as a closed solid
// (caps triangulated, walls as quads) and every relief. Null when a cap
// cannot be triangulated.
inline meshtest::GeomPtr PartGeom(const MillShape& s) {
  meshtest::MeshPtr m = meshtest::NewMesh(4096);
  if (!m) return nullptr;
  for (const Prism& p : s.prisms) {
    std::vector<Vec3_t> points;
    std::vector<std::vector<int32_t>> rings;
    auto ring = [&](const Poly& poly, bool ccw) {
      Poly q = poly;
      if ((SignedArea(q) > 0) != ccw) std::reverse(q.begin(), q.end());
      std::vector<int32_t> idx;
      for (const Pt& v : q) {
        idx.push_back(static_cast<int32_t>(points.size()));
        points.push_back({v.x, v.y, 0});
      }
      rings.push_back(idx);
      // The wall: outward normals (counter-clockwise outline, clockwise holes).
      for (size_t i = 0; i < q.size(); ++i) {
        const Pt& a = q[i];
        const Pt& b = q[(i + 1) % q.size()];
        meshtest::AddQuad(m.get(), {a.x, a.y, p.bottom}, {b.x - a.x, b.y - a.y, 0}, {0, 0, p.top - p.bottom});
      }
    };
    ring(p.outline, true);
    for (const Poly& h : p.holes) ring(h, false);
    std::vector<int32_t> tris;
    if (PolygonTriangulateRegion(points, rings, &tris) != ERR_OK) return nullptr;
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const Vec3_t& a = points[static_cast<size_t>(tris[i])];
      const Vec3_t& b = points[static_cast<size_t>(tris[i + 1])];
      const Vec3_t& c = points[static_cast<size_t>(tris[i + 2])];
      meshtest::AddTri(m.get(), {a.x, a.y, p.top}, {b.x, b.y, p.top}, {c.x, c.y, p.top});
      meshtest::AddTri(m.get(), {a.x, a.y, p.bottom}, {c.x, c.y, p.bottom}, {b.x, b.y, p.bottom});
    }
  }
  for (const Relief& r : s.reliefs) r.mesh(m.get());
  if (MeshBuildTopology(m.get()) != ERR_OK) return nullptr;
  return meshtest::GeomOf(std::move(m));
}

// The milling families by name, each with the kinds of driver it serves.
enum FamilyView : int { kView2Axis = 1, kViewSolid = 2, kViewHoles = 4, kViewSlots = 8 };

struct MillFamily {
  const char* name;
  int views;
  MillShape (*make)(Draw&, const ShapeInput&);
};

inline const std::vector<MillFamily>& MillFamilies() {
  static const std::vector<MillFamily> kFamilies = {
      {"islands-on-wall", kView2Axis | kViewSolid, IslandsOnWall},
      {"neck", kView2Axis, Neck},
      {"close-parts", kView2Axis, CloseParts},
      {"fine-teeth", kView2Axis, FineTeeth},
      {"star", kView2Axis | kViewSolid, Star},
      {"many-islands", kView2Axis, ManyIslands},
      {"convex-walls", kView2Axis | kViewSolid, ConvexWalls},
      {"holes", kViewHoles, Holes},
      {"slots", kViewSlots, Slots},
      {"open-slots", kViewSlots, OpenSlots},
      {"ring-slots", kViewSlots, RingSlots},
      {"narrow-slots", kViewSlots, NarrowSlots},
      {"stepped-floors", kViewSolid, SteppedFloors},
      {"overhang", kViewSolid, Overhang},
      {"torus-bumps", kViewSolid, TorusBumps},
      {"level-flats", kViewSolid, LevelFlats},
      {"stock-variants", kViewSolid, StockVariants},
  };
  return kFamilies;
}

// The shape scaled by k (millimetres to inches: 1 / 25.4).
inline void ScaleShape(double k, MillShape* s) {
  auto loop = [k](Loop& l) {
    for (Vtx& v : l) v.x *= k, v.y *= k;
  };
  auto poly = [k](Poly& p) {
    for (Pt& v : p) v.x *= k, v.y *= k;
  };
  loop(s->outline);
  for (Loop& l : s->islands) loop(l);
  for (Loop& l : s->slots) loop(l);
  s->top *= k;
  s->floor *= k;
  for (Prism& p : s->prisms) {
    poly(p.outline);
    for (Poly& h : p.holes) poly(h);
    p.bottom *= k;
    p.top *= k;
  }
  for (Relief& r : s->reliefs) {
    auto height = r.height;
    r.height = [height, k](double x, double y) { return height(x / k, y / k) * k; };
    auto mesh = r.mesh;
    r.mesh = [mesh, k](Mesh_t* m) {
      meshtest::MeshPtr unscaled = meshtest::NewMesh(4096);
      mesh(unscaled.get());
      for (int32_t i = 0; i < unscaled->triangleCount; ++i) {
        MeshVertex_t* v[3];
        if (MeshTriangleVertices(&unscaled->triangles[i], v) != ERR_OK) continue;
        Vec3_t q[3];
        for (int j = 0; j < 3; ++j) {
          const Vec3_t p = MeshVertexPoint(v[j]);
          q[j] = {p.x * k, p.y * k, p.z * k};
        }
        meshtest::AddTri(m, q[0], q[1], q[2]);
      }
    };
    r.x0 *= k, r.y0 *= k, r.x1 *= k, r.y1 *= k;
    r.overhangFrom *= k, r.overhangTo *= k;
  }
  s->stock = {s->stock.x0 * k, s->stock.y0 * k, s->stock.z0 * k, s->stock.x1 * k, s->stock.y1 * k, s->stock.z1 * k};
  if (s->stockTop) {
    auto top = s->stockTop;
    s->stockTop = [top, k](double x, double y) { return top(x / k, y / k) * k; };
  }
  for (MillShape::Hole& h : s->holes) h = {h.x * k, h.y * k, h.top * k, h.radius * k};
  s->holeDepth *= k;
  s->holeStep *= k;
  s->unit *= k;
  s->sagitta *= k;
  s->meshChord *= k;
}

// ---- Turning families ----------------------------------------------------

// A turned part: its profile (x axial, y radial) from the face over the top
// down to the axis at its end, the stock rectangle, and whether it is
// judged as an undercut part (a wall leaning back under a larger diameter).
struct TurnShape {
  std::string family;
  std::vector<TraceVertex_t> profile;  // from (0, r0) over the top to (L, 0)
  double stock0 = 0, stock1 = 0, stockRadius = 0;
  double sagitta = 1e-5;
  double unit = 1;
  size_t size = 0;
};

// The turned shape as text: its stock and the profile's vertices.
inline std::string DescribeTurnShape(const TurnShape& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s: stock from %.4f to %.4f, radius %.4f\nprofile (axial, radial):\n", s.family.c_str(),
                s.stock0, s.stock1, s.stockRadius);
  std::string out = buf;
  for (const TraceVertex_t& v : s.profile) {
    std::snprintf(buf, sizeof buf, "%.4f %.4f%s\n", v.x, v.y, (v.flags & TRACE_VF_ARC) != 0 ? " (arc point)" : "");
    out += buf;
  }
  return out;
}

inline TraceVertex_t TurnVertex(double x, double y, bool arc = false) {
  TraceVertex_t v{};
  v.x = x;
  v.y = y;
  v.flags = arc ? TRACE_VF_ARC : 0;
  return v;
}

// The part's boundary in the turning plane, closed along the axis and the
// face, flattened for the judges.
inline Poly TurnPartPolygon(const TurnShape& s) {
  Loop loop;
  loop.push_back({0, 0, false});
  for (const TraceVertex_t& v : s.profile) loop.push_back({v.x, v.y, (v.flags & TRACE_VF_ARC) != 0});
  loop.push_back({0, 0, false});
  return Flatten(loop, s.sagitta);
}

// The diameters of a shaft from the face: steps up and down with square
// shoulders, chamfers and quarter-arc fillets, each diameter of a length.
struct ShaftStep {
  double length, radius;
  int corner;  // 0 square, 1 chamfer, 2 fillet to the next diameter
};

inline void AppendShaft(const std::vector<ShaftStep>& steps, double* x, std::vector<TraceVertex_t>* vs) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const ShaftStep& st = steps[i];
    *x += st.length;
    vs->push_back(TurnVertex(*x, st.radius));
    if (i + 1 == steps.size()) break;
    const double next = steps[i + 1].radius, h = std::fabs(next - st.radius);
    if (st.corner == 1) {
      *x += h;
      vs->push_back(TurnVertex(*x, next));
    } else if (st.corner == 2) {
      const double sgn = next > st.radius ? -1.0 : 1.0;
      vs->push_back(TurnVertex(*x + h / std::sqrt(2.0), next + sgn * h / std::sqrt(2.0), true));
      *x += h;
      vs->push_back(TurnVertex(*x, next));
    } else {
      vs->push_back(TurnVertex(*x, next));
    }
  }
}

inline std::vector<ShaftStep> RandomSteps(Draw& d, int n, double rmin, double rmax) {
  std::vector<ShaftStep> out;
  double r = d.U(rmin, rmax);
  for (int i = 0; i < n; ++i) {
    const double len = d.U(5, 12);
    const int corner = d.I(0, 2);
    out.push_back({len, r, corner});
    double next = d.U(rmin, rmax);
    if (std::fabs(next - r) < 1.0) next = r + (next > r ? 1.0 : -1.0);
    r = std::clamp(next, rmin, rmax + 1.0);
  }
  return out;
}

// The face corner: square, a chamfer of c or a round of c.
inline void FaceCorner(int kind, double c, double r0, std::vector<TraceVertex_t>* vs, double* x) {
  if (kind == 0) {
    vs->push_back(TurnVertex(0, r0));
  } else if (kind == 1) {
    vs->push_back(TurnVertex(0, r0 - c));
    vs->push_back(TurnVertex(c, r0));
    *x = c;
  } else {
    vs->push_back(TurnVertex(0, r0 - c));
    vs->push_back(TurnVertex(c * (1 - std::sqrt(0.5)), r0 - c * (1 - std::sqrt(0.5)), true));
    vs->push_back(TurnVertex(c, r0));
    *x = c;
  }
}

struct TurnInput {
  double noseRadius = 0.8;
};

inline TurnShape TurnFlushFace(Draw& d, const TurnInput&) {
  TurnShape s;
  s.family = "flush-face";
  const double r0 = d.U(8, 14), c = d.U(0.5, 1.5);
  const int corner = d.I(0, 2);
  double x = 0;
  FaceCorner(corner, c, r0, &s.profile, &x);
  std::vector<ShaftStep> steps = RandomSteps(d, d.I(2, 4), 6, 16);
  steps.front().radius = r0;
  AppendShaft(steps, &x, &s.profile);
  s.profile.push_back(TurnVertex(x, 0));
  double top = 0;
  for (const TraceVertex_t& v : s.profile) top = std::max(top, v.y);
  s.stock0 = 0;
  s.stock1 = x + d.U(0, 3);
  s.stockRadius = top + d.U(1, 4);
  return s;
}

inline TurnShape TurnNearFace(Draw& d, const TurnInput& in) {
  TurnShape s = TurnFlushFace(d, in);
  s.family = "near-face";
  s.stock0 = -d.U(0.1, 0.9) * in.noseRadius;
  return s;
}

inline TurnShape TurnOverhang(Draw& d, const TurnInput& in) {
  TurnShape s = TurnFlushFace(d, in);
  s.family = "overhang-ends";
  s.stock0 = -d.U(0, 15);
  s.stock1 = s.profile.back().x + d.U(0, 15);
  return s;
}

// A wall leaning back under a larger diameter: the face of a shoulder that
// goes down and towards the face of the part.
inline TurnShape TurnUndercut(Draw& d, const TurnInput&) {
  TurnShape s;
  s.family = "undercut";
  const double r0 = d.U(7, 10), big = r0 + d.U(3, 6), lean = d.U(1, 3);
  double x = 0;
  s.profile.push_back(TurnVertex(0, r0));
  x += d.U(8, 14);
  s.profile.push_back(TurnVertex(x, r0));
  s.profile.push_back(TurnVertex(x - lean, r0 + d.U(1, 2)));  // leaning back
  s.profile.push_back(TurnVertex(x - lean + d.U(0.5, 1), big));
  x = x - lean + d.U(8, 12);
  s.profile.push_back(TurnVertex(x, big));
  s.profile.push_back(TurnVertex(x, big - d.U(1, 3)));
  x += d.U(6, 10);
  s.profile.push_back(TurnVertex(x, s.profile.back().y));
  s.profile.push_back(TurnVertex(x, 0));
  s.stock0 = -d.U(0, 2);
  s.stock1 = x + d.U(0, 2);
  s.stockRadius = big + d.U(1, 3);
  return s;
}

// Arcs smaller than the nose: a concave fillet in a shoulder's inner corner
// and convex rounds on its outer corners, each of a radius below the nose's.
inline TurnShape TurnSmallArcs(Draw& d, const TurnInput& in) {
  TurnShape s;
  s.family = "small-arcs";
  const double r0 = d.U(8, 12), small = d.U(0.4, 0.9) * in.noseRadius, inner = d.U(0.4, 0.9) * in.noseRadius;
  const double up = d.U(2, 4), k = 1 - std::sqrt(0.5);
  double x = d.U(6, 10);
  s.profile.push_back(TurnVertex(0, r0));
  s.profile.push_back(TurnVertex(x - inner, r0));
  s.profile.push_back(TurnVertex(x - inner * k, r0 + inner * k, true));
  s.profile.push_back(TurnVertex(x, r0 + inner));
  s.profile.push_back(TurnVertex(x, r0 + up - small));
  s.profile.push_back(TurnVertex(x + small * k, r0 + up - small * k, true));
  s.profile.push_back(TurnVertex(x + small, r0 + up));
  x += small + d.U(6, 10);
  s.profile.push_back(TurnVertex(x - small, r0 + up));
  s.profile.push_back(TurnVertex(x - small * k, r0 + up - small * k, true));
  s.profile.push_back(TurnVertex(x, r0 + up - small));
  s.profile.push_back(TurnVertex(x, r0));
  x += d.U(6, 10);
  s.profile.push_back(TurnVertex(x, r0));
  s.profile.push_back(TurnVertex(x, 0));
  s.stock0 = -d.U(0, 2);
  s.stock1 = x + d.U(0, 2);
  s.stockRadius = r0 + up + d.U(1, 3);
  return s;
}

// Grooves narrower than the insert's nose.
inline TurnShape TurnNarrowGroove(Draw& d, const TurnInput& in) {
  TurnShape s;
  s.family = "narrow-groove";
  const double r0 = d.U(8, 14);
  double x = 0;
  s.profile.push_back(TurnVertex(0, r0));
  const int grooves = d.I(1, 3);
  for (int g = 0; g < grooves; ++g) {
    x += d.U(4, 8);
    const double w = d.U(0.5, 1.8) * in.noseRadius, depth = d.U(0.5, 2);
    s.profile.push_back(TurnVertex(x, r0));
    s.profile.push_back(TurnVertex(x, r0 - depth));
    s.profile.push_back(TurnVertex(x + w, r0 - depth));
    s.profile.push_back(TurnVertex(x + w, r0));
    x += w;
  }
  x += d.U(4, 8);
  s.profile.push_back(TurnVertex(x, r0));
  s.profile.push_back(TurnVertex(x, 0));
  s.stock0 = -d.U(0, 2);
  s.stock1 = x + d.U(0, 2);
  s.stockRadius = r0 + d.U(1, 3);
  return s;
}

struct TurnFamily {
  const char* name;
  TurnShape (*make)(Draw&, const TurnInput&);
};

inline const std::vector<TurnFamily>& TurnFamilies() {
  static const std::vector<TurnFamily> kFamilies = {
      {"flush-face", TurnFlushFace},   {"near-face", TurnNearFace},   {"overhang-ends", TurnOverhang},
      {"undercut", TurnUndercut},      {"small-arcs", TurnSmallArcs}, {"narrow-groove", TurnNarrowGroove},
  };
  return kFamilies;
}

inline void ScaleTurnShape(double k, TurnShape* s) {
  for (TraceVertex_t& v : s->profile) v.x *= k, v.y *= k;
  s->stock0 *= k;
  s->stock1 *= k;
  s->stockRadius *= k;
  s->sagitta *= k;
  s->unit *= k;
}

}  // namespace proving
