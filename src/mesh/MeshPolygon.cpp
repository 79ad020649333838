// Ear clipping of closed traces.
#include "mesh/MeshPolygon.h"

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/cvX.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceRestart.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MeshPolygon";

Vec3_t Pos(const RingNode_t* n) { return TraceVertexPos(TraceNodeVertex(n)); }
int32_t IndexOf(const RingNode_t* n) { return TraceNodeVertex(n)->auxIndex0; }

ErrorKind AddTriple(int32_t a, int32_t b, int32_t c, Array_t* out) {
  const int32_t v[3] = {a, b, c};
  for (int32_t x : v) {
    const ErrorKind rc = ArrayAdd(&x, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Whether a vertex of the loop other than the three corners lies on the
// diagonal from the vertex's previous neighbour to its next one, by the
// measure of PolygonVertexTurn: cutting the ear there would leave that
// vertex on a straight run, to be cut off later as a triangle of no area.
bool VertexOnDiagonal(const RingNode_t* vertex, const Trace_t* loop) {
  const RingNode_t* prev = RingNodePrev(vertex);
  const RingNode_t* next = RingNodeNext(vertex);
  const Vec3_t a = Pos(prev), b = Pos(next);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const RingNode_t* s = loop->nodes;
  do {
    if (s != vertex && s != prev && s != next) {
      const Vec3_t p = Pos(s);
      const double px = p.x - a.x, py = p.y - a.y;
      const double along = px * dx + py * dy;
      if (std::fabs(dx * py - dy * px) <= kTolZero && along > 0 && along < length2) return true;
    }
    s = RingNodeNext(s);
  } while (s != loop->nodes);
  return false;
}

// Whether the vertex can be cut off as a triangle of some area that leaves
// no vertex on its closing side.
bool ProperEar(const RingNode_t* vertex, Trace_t* loop) {
  return PolygonVertexTurn(vertex) == POLY_TURN_CONVEX && !VertexOnDiagonal(vertex, loop);
}

}  // namespace

int32_t PolygonVertexTurn(const RingNode_t* vertex) {
  if (vertex == nullptr) return POLY_TURN_DEGENERATE;
  const Vec3_t p = Pos(vertex), a = Pos(RingNodePrev(vertex)), b = Pos(RingNodeNext(vertex));
  if (Dist(p, b) < kTolZero || Dist(p, a) < kTolZero) return POLY_TURN_DEGENERATE;
  const Vec3_t u = Sub(b, p), w = Sub(a, p);
  const double c = u.x * w.y - u.y * w.x;
  if (std::fabs(c) <= kTolZero) return POLY_TURN_COLLINEAR;
  return c < 0 ? POLY_TURN_REFLEX : POLY_TURN_CONVEX;
}

int32_t PolygonIsEar(const RingNode_t* vertex, Trace_t* loop) {
  if (vertex == nullptr || loop == nullptr || loop->nodes == nullptr) return 0;
  const RingNode_t* prev = RingNodePrev(vertex);
  const RingNode_t* next = RingNodeNext(vertex);
  const Vec3_t a = Pos(prev), b = Pos(next);
  if (DistXY(a, b) < kTolZero) return 0;
  auto isCorner = [&](const RingNode_t* n) { return n == vertex || n == prev || n == next; };
  // Every edge of the loop is tested against the diagonal, the one that ends
  // at the first vertex included: the midpoint test below cannot see a
  // diagonal that crosses that edge twice.
  const RingNode_t* s = loop->nodes;
  do {
    const RingNode_t* r = RingNodePrev(s);
    if (!isCorner(s) && !isCorner(r)) {
      const Vec3_t rp = Pos(r), sp = Pos(s);
      Vec3_t x{}, x2{};
      double t = 0, u = 0, t2 = 0, u2 = 0;
      int32_t state = CVX_NONE;
      CvXLineLine(&a, &b, &rp, &sp, &x, &t, &u, &x2, &t2, &u2, &state);
      if (state == CVX_MEET && std::fabs(t) > kTolZero && std::fabs(t - 1) > kTolZero) return 0;
    }
    s = RingNodeNext(s);
  } while (s != loop->nodes);
  const Vec3_t mid = Scale(Add(a, b), 0.5);
  if (TraceClose(loop) != ERR_OK) return 0;
  int32_t state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = TraceContainsPoint(&mid, loop, &state);
  TraceDropClosingVertex(loop);
  return rc == ERR_OK && state != TRACE_NEST_OUTSIDE ? 1 : 0;
}

ErrorKind PolygonClipEar(RingNode_t* vertex, Trace_t* loop, Array_t* out, int32_t* clipped) {
  if (clipped != nullptr) *clipped = 0;
  if (vertex == nullptr || loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!PolygonIsEar(vertex, loop)) return ERR_OK;
  ErrorKind rc = AddTriple(IndexOf(vertex), IndexOf(RingNodeNext(vertex)), IndexOf(RingNodePrev(vertex)), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingRecycleNodeUnchecked(vertex, loop);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (clipped != nullptr) *clipped = 1;
  return ERR_OK;
}

ErrorKind PolygonTriangulate(Trace_t* loop, Array_t* out) {
  if (loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  while (RingCount(loop) > 2) {
    ErrorKind rc = TraceDropClosingVertex(loop);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (RingCount(loop) <= 2) break;
    // The first walk takes only ears of some area whose closing side passes
    // no vertex, so that a vertex on a straight run ends as the corner of
    // triangles with area (a triangle of no area has no facing: one that
    // rounding moved folds over). Only when no such ear is left does the
    // second walk cut a collinear vertex off as a triangle of no area.
    int32_t clipped = 0;
    for (int walk = 0; walk < 2 && !clipped; ++walk) {
      RingNode_t* n = loop->nodes;
      do {
        RingNode_t* next = RingNodeNext(n);
        const int32_t turn = PolygonVertexTurn(n);
        const bool tried = walk == 0 ? ProperEar(n, loop) : turn == POLY_TURN_COLLINEAR || turn == POLY_TURN_CONVEX;
        if (tried) {
          rc = PolygonClipEar(n, loop, out, &clipped);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (clipped) break;
        }
        n = next;
      } while (n != loop->nodes);
    }
    if (!clipped) return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind PolygonTriangulateTrace(const Trace_t* loop, Array_t** out) {
  if (loop == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(loop) < 3) return ERR_OK;
  *out = nullptr;
  Trace_t* copy = nullptr;
  ErrorKind rc = TraceCopy(loop, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t count = RingCount(copy);
  if (count > 2) {
    rc = ArrayCreate(sizeof(int32_t), 3 * count - 6, 3, out);
    if (rc == ERR_OK) {
      int32_t orientation = 0;
      rc = TraceOrientation(copy, &orientation);
      if (rc == ERR_OK && orientation < 0) RingReverse(copy);
    }
    if (rc == ERR_OK && TraceHasField(copy, offsetof(TraceVertex_t, auxIndex0) + sizeof(int32_t))) {
      int32_t i = 0;
      RingNode_t* n = copy->nodes;
      do {
        TraceNodeVertex(n)->auxIndex0 = i++;
        n = RingNodeNext(n);
      } while (n != copy->nodes);
      rc = PolygonTriangulate(copy, *out);
    } else if (rc == ERR_OK) {
      rc = ERR_BAD_ARG;  // payloads too short to carry the numbers
    }
  }
  RingDestroy(&copy);
  if (rc != ERR_OK) {
    ArrayFree(*out);
    *out = nullptr;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Regions with holes -------------------------------------------------------

namespace {

struct RegionNode {
  double x, y;
  int32_t index;  // the caller's point number
  int32_t prev, next;
  bool removed;
};

// (b - a) x (c - a): positive when a, b, c turn counter-clockwise.
double Turn(const RegionNode& a, const RegionNode& b, const RegionNode& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool SamePlace(const RegionNode& a, const RegionNode& b) { return a.x == b.x && a.y == b.y; }

// The clipping loop: one linked ring of nodes, holes bridged in.
class RegionLoop {
 public:
  explicit RegionLoop(const std::vector<Vec3_t>& points) : points_(points) {}

  // Links the ring, counter-clockwise or clockwise as asked; the first node.
  int32_t AddRing(const std::vector<int32_t>& ring, bool counterClockwise) {
    double area = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
      const Vec3_t& p = points_[static_cast<size_t>(ring[i])];
      const Vec3_t& q = points_[static_cast<size_t>(ring[(i + 1) % ring.size()])];
      area += p.x * q.y - q.x * p.y;
    }
    const bool keep = (area > 0) == counterClockwise;
    const int32_t first = static_cast<int32_t>(nodes_.size());
    const int32_t count = static_cast<int32_t>(ring.size());
    for (int32_t k = 0; k < count; ++k) {
      const int32_t at = ring[static_cast<size_t>(keep ? k : count - 1 - k)];
      const Vec3_t& p = points_[static_cast<size_t>(at)];
      nodes_.push_back(RegionNode{p.x, p.y, at, first + (k + count - 1) % count, first + (k + 1) % count, false});
    }
    return first;
  }

  // Bridges the hole starting at `hole` into the loop starting at `outer`.
  // A hole meeting the loop at a corner joins it there instead, without a
  // cut, when it lies in that corner's inside.
  bool Bridge(int32_t outer, int32_t hole) {
    if (JoinAtCorner(outer, hole)) return true;
    int32_t m = hole;
    for (int32_t p = nodes_[static_cast<size_t>(hole)].next; p != hole; p = nodes_[static_cast<size_t>(p)].next) {
      if (nodes_[static_cast<size_t>(p)].x > nodes_[static_cast<size_t>(m)].x) m = p;
    }
    const int32_t to = Visible(outer, m);
    if (to < 0) return false;
    Splice(to, m);
    return true;
  }

  // The rightmost x of the ring starting at `start`.
  double RightX(int32_t start) const {
    double x = nodes_[static_cast<size_t>(start)].x;
    for (int32_t p = Next(start); p != start; p = Next(p)) x = std::max(x, nodes_[static_cast<size_t>(p)].x);
    return x;
  }

  ErrorKind Clip(int32_t start, std::vector<int32_t>* out) {
    FileNodes();
    int32_t live = 1;
    for (int32_t p = Next(start); p != start; p = Next(p)) ++live;
    int32_t ear = start;
    int32_t stop = ear;
    while (live > 2) {
      const int32_t prev = Prev(ear), next = Next(ear);
      if (IsEar(ear)) {
        out->insert(out->end(), {At(prev).index, At(ear).index, At(next).index});
        nodes_[static_cast<size_t>(prev)].next = next;
        nodes_[static_cast<size_t>(next)].prev = prev;
        nodes_[static_cast<size_t>(ear)].removed = true;
        --live;
        ear = Next(next);
        stop = ear;
        continue;
      }
      ear = next;
      if (ear == stop) {
        // A full round without an ear: drop repeated and collinear corners
        // (a cut run both ways, a hole meeting the outline along a side) and
        // go round again while that removes any.
        const int32_t dropped = DropFlatCorners(&ear, &live);
        stop = ear;
        if (dropped > 0) continue;
        // What is left may be a cut run both ways (no area): nothing to fill.
        double area = 0, scale = 0;
        int32_t p = ear;
        do {
          const RegionNode& a = At(p);
          const RegionNode& b = At(Next(p));
          area += a.x * b.y - b.x * a.y;
          scale = std::max({scale, std::fabs(a.x), std::fabs(a.y)});
          p = Next(p);
        } while (p != ear);
        if (std::fabs(area) <= 1e-12 * std::max(1.0, scale * scale)) return ERR_OK;
        return ERR_FAILED;
      }
    }
    return ERR_OK;
  }

 private:
  const RegionNode& At(int32_t i) const { return nodes_[static_cast<size_t>(i)]; }
  int32_t Next(int32_t i) const { return At(i).next; }
  int32_t Prev(int32_t i) const { return At(i).prev; }

  // Whether the direction from corner x to d lies strictly inside the angle
  // from y to z (counter-clockwise, under 180 degrees).
  static bool InCorner(const RegionNode& x, const RegionNode& y, const RegionNode& z, const RegionNode& d) {
    return Turn(x, y, d) > 0 && Turn(x, d, z) > 0;
  }

  // Unlinks every corner that repeats its successor or lies on the line
  // through its neighbours; *at is left on a live corner. The count dropped.
  int32_t DropFlatCorners(int32_t* at, int32_t* live) {
    int32_t dropped = 0, seen = 0, k = *at;
    while (*live > 2 && seen < *live) {
      const RegionNode& n = At(k);
      if (SamePlace(n, At(n.next)) || Turn(At(n.prev), n, At(n.next)) == 0) {
        const int32_t next = n.next, prev = n.prev;
        nodes_[static_cast<size_t>(prev)].next = next;
        nodes_[static_cast<size_t>(next)].prev = prev;
        nodes_[static_cast<size_t>(k)].removed = true;
        --*live;
        ++dropped;
        k = next;
        seen = 0;
      } else {
        k = n.next;
        ++seen;
      }
    }
    *at = k;
    return dropped;
  }

  // Joins the hole at a corner it shares with the loop, its inside there
  // holding the hole's two sides: ... loop corner's predecessor -> hole
  // corner -> around the hole -> loop corner -> ... No node is added.
  bool JoinAtCorner(int32_t outer, int32_t hole) {
    double xl = INFINITY, xh = -INFINITY, yl = INFINITY, yh = -INFINITY;
    int32_t h = hole;
    do {
      xl = std::min(xl, At(h).x);
      xh = std::max(xh, At(h).x);
      yl = std::min(yl, At(h).y);
      yh = std::max(yh, At(h).y);
      h = Next(h);
    } while (h != hole);
    int32_t m = outer;
    do {
      const RegionNode& o = At(m);
      if (o.x >= xl && o.x <= xh && o.y >= yl && o.y <= yh) {
        h = hole;
        do {
          if (SamePlace(o, At(h)) && LocallyInside(m, At(Next(h))) && LocallyInside(m, At(Prev(h)))) {
            const int32_t mp = Prev(m), hp = Prev(h);
            nodes_[static_cast<size_t>(mp)].next = h;
            nodes_[static_cast<size_t>(h)].prev = mp;
            nodes_[static_cast<size_t>(hp)].next = m;
            nodes_[static_cast<size_t>(m)].prev = hp;
            return true;
          }
          h = Next(h);
        } while (h != hole);
      }
      m = Next(m);
    } while (m != outer);
    return false;
  }

  static bool InTriangle(const RegionNode& a, const RegionNode& b, const RegionNode& c, const RegionNode& p) {
    return Turn(a, b, p) >= 0 && Turn(b, c, p) >= 0 && Turn(c, a, p) >= 0;
  }

  // The interior of the loop at node a lies towards point m.
  bool LocallyInside(int32_t a, const RegionNode& m) const {
    const RegionNode& p = At(Prev(a));
    const RegionNode& x = At(a);
    const RegionNode& n = At(Next(a));
    if (Turn(p, x, n) >= 0) return Turn(p, x, m) >= 0 && Turn(x, n, m) >= 0;
    return Turn(p, x, m) >= 0 || Turn(x, n, m) >= 0;
  }

  bool IsEar(int32_t ear) const {
    const RegionNode& a = At(Prev(ear));
    const RegionNode& b = At(ear);
    const RegionNode& c = At(Next(ear));
    if (Turn(a, b, c) <= 0) return false;
    const double xl = std::min({a.x, b.x, c.x}), xh = std::max({a.x, b.x, c.x});
    const double yl = std::min({a.y, b.y, c.y}), yh = std::max({a.y, b.y, c.y});
    const int32_t prevId = Prev(ear), nextId = Next(ear);
    const int32_t cx0 = CellX(xl), cx1 = CellX(xh), cy0 = CellY(yl), cy1 = CellY(yh);
    for (int32_t cy = cy0; cy <= cy1; ++cy) {
      for (int32_t cx = cx0; cx <= cx1; ++cx) {
        const size_t cell = static_cast<size_t>(cy) * static_cast<size_t>(cells_) + static_cast<size_t>(cx);
        for (int32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
          const int32_t i = cellNodes_[static_cast<size_t>(k)];
          if (i == ear || i == prevId || i == nextId || At(i).removed) continue;
          if (Blocks(a, b, c, xl, xh, yl, yh, At(i))) return false;
        }
      }
    }
    return true;
  }

  // Whether node p keeps (a, b, c) from being cut off.
  bool Blocks(const RegionNode& a, const RegionNode& b, const RegionNode& c, double xl, double xh, double yl, double yh,
              const RegionNode& p) const {
    if (p.x < xl || p.x > xh || p.y < yl || p.y > yh) return false;
    // A second visit of a corner (the ends of a cut): its edges must not run
    // into the triangle.
    const RegionNode* corner[3][3] = {{&a, &b, &c}, {&b, &c, &a}, {&c, &a, &b}};
    bool twin = false;
    for (const auto& k : corner) {
      if (!SamePlace(p, *k[0])) continue;
      twin = true;
      if (InCorner(*k[0], *k[1], *k[2], At(p.prev)) || InCorner(*k[0], *k[1], *k[2], At(p.next))) return true;
    }
    return !twin && InTriangle(a, b, c, p);
  }

  // Files every node in a grid of about one node per cell over the loop's
  // box, so that an ear is tested against the nodes near it only.
  void FileNodes() {
    xl_ = yl_ = INFINITY;
    double xh = -INFINITY, yh = -INFINITY;
    for (const RegionNode& n : nodes_) {
      xl_ = std::min(xl_, n.x);
      yl_ = std::min(yl_, n.y);
      xh = std::max(xh, n.x);
      yh = std::max(yh, n.y);
    }
    cells_ = std::max<int32_t>(1, static_cast<int32_t>(std::sqrt(static_cast<double>(nodes_.size()))));
    const double wx = xh - xl_, wy = yh - yl_;
    scaleX_ = wx > 0 ? cells_ / wx : 0;
    scaleY_ = wy > 0 ? cells_ / wy : 0;
    const size_t total = static_cast<size_t>(cells_) * static_cast<size_t>(cells_);
    cellStart_.assign(total + 1, 0);
    for (const RegionNode& n : nodes_) ++cellStart_[Cell(n) + 1];
    for (size_t i = 0; i < total; ++i) cellStart_[i + 1] += cellStart_[i];
    cellNodes_.assign(nodes_.size(), 0);
    std::vector<int32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t i = 0; i < nodes_.size(); ++i) {
      cellNodes_[static_cast<size_t>(fill[Cell(nodes_[i])]++)] = static_cast<int32_t>(i);
    }
  }
  int32_t CellX(double x) const { return std::clamp(static_cast<int32_t>((x - xl_) * scaleX_), 0, cells_ - 1); }
  int32_t CellY(double y) const { return std::clamp(static_cast<int32_t>((y - yl_) * scaleY_), 0, cells_ - 1); }
  size_t Cell(const RegionNode& n) const {
    return static_cast<size_t>(CellY(n.y)) * static_cast<size_t>(cells_) + static_cast<size_t>(CellX(n.x));
  }

  // An outline vertex that hole vertex m sees: the ray from m towards +x
  // meets the nearest edge; its right end, or the reflex vertex in the
  // triangle (m, hit, end) nearest the ray in angle.
  int32_t Visible(int32_t outer, int32_t hm) const {
    const RegionNode& m = At(hm);
    double qx = INFINITY;
    int32_t best = -1;
    int32_t p = outer;
    do {
      const RegionNode& a = At(p);
      const RegionNode& b = At(Next(p));
      if (a.y != b.y && ((a.y <= m.y && b.y >= m.y) || (a.y >= m.y && b.y <= m.y))) {
        const double x = a.x + (m.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x >= m.x && x < qx) {
          qx = x;
          best = a.x > b.x ? p : Next(p);
        }
      }
      p = Next(p);
    } while (p != outer);
    if (best < 0) return -1;
    const RegionNode hit{qx, m.y, -1, -1, -1, false};
    const RegionNode end = At(best);
    const bool up = end.y >= m.y;
    double tanMin = INFINITY;
    const int32_t first = best;
    p = first;
    do {
      const RegionNode& v = At(p);
      if (p != first && v.x > m.x && v.x <= end.x &&
          (up ? InTriangle(m, hit, end, v) : InTriangle(m, end, hit, v))) {
        const double tangent = std::fabs(v.y - m.y) / (v.x - m.x);
        if (LocallyInside(p, m) && (tangent < tanMin || (tangent == tanMin && v.x > At(best).x))) {
          best = p;
          tanMin = tangent;
        }
      }
      p = Next(p);
    } while (p != first);
    return best;
  }

  // Outline node a ... hole node b: a -> b -> (around the hole) -> b' -> a'
  // -> the outline after a.
  void Splice(int32_t a, int32_t b) {
    const int32_t a2 = static_cast<int32_t>(nodes_.size());
    const int32_t b2 = a2 + 1;
    nodes_.push_back(At(a));
    nodes_.push_back(At(b));
    const int32_t an = Next(a), bp = Prev(b);
    nodes_[static_cast<size_t>(a)].next = b;
    nodes_[static_cast<size_t>(b)].prev = a;
    nodes_[static_cast<size_t>(a2)].next = an;
    nodes_[static_cast<size_t>(an)].prev = a2;
    nodes_[static_cast<size_t>(b2)].next = a2;
    nodes_[static_cast<size_t>(a2)].prev = b2;
    nodes_[static_cast<size_t>(bp)].next = b2;
    nodes_[static_cast<size_t>(b2)].prev = bp;
  }

  const std::vector<Vec3_t>& points_;
  std::vector<RegionNode> nodes_;
  // The grid of FileNodes: cells_ x cells_ cells, their nodes in cellNodes_
  // from cellStart_[cell] on.
  int32_t cells_ = 1;
  double xl_ = 0, yl_ = 0, scaleX_ = 0, scaleY_ = 0;
  std::vector<int32_t> cellStart_;
  std::vector<int32_t> cellNodes_;
};

}  // namespace

ErrorKind PolygonTriangulateRegion(const std::vector<Vec3_t>& points, const std::vector<std::vector<int32_t>>& rings,
                                   std::vector<int32_t>* triangles) {
  if (triangles == nullptr || rings.empty()) return ErrorFail(ERR_BAD_ARG, kSrc);
  triangles->clear();
  for (const std::vector<int32_t>& ring : rings) {
    if (ring.size() < 3) return ErrorFail(ERR_BAD_ARG, kSrc);
    for (int32_t i : ring) {
      if (i < 0 || static_cast<size_t>(i) >= points.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
      const Vec3_t& p = points[static_cast<size_t>(i)];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return ErrorFail(ERR_BAD_ARG, kSrc);
    }
  }
  RegionLoop loop(points);
  const int32_t outer = loop.AddRing(rings[0], true);
  std::vector<std::pair<double, int32_t>> holes;
  for (size_t r = 1; r < rings.size(); ++r) {
    const int32_t start = loop.AddRing(rings[r], false);
    holes.emplace_back(loop.RightX(start), start);
  }
  std::sort(holes.begin(), holes.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (const auto& hole : holes) {
    if (!loop.Bridge(outer, hole.second)) return ErrorFail(ERR_FAILED, kSrc);
  }
  triangles->reserve(3 * (points.size() + 2 * holes.size()));
  const ErrorKind rc = loop.Clip(outer, triangles);
  if (rc != ERR_OK) {
    triangles->clear();
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
