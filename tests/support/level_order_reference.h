// The machining orders of cut-level regions computed from the ordering
// rules alone, for judging an ordering and the engines that write regions
// in its order: it nests axis-parallel or any simple outlines itself and
// decides every test with bounding boxes, half-length points, point-in-
// polygon tests and point-to-outline distances, calling nothing of the code
// it judges (the chord tolerance comes from the tolerance table, as the
// ordering reads it).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/tol.h"

namespace levelorder {

using Pt = std::pair<double, double>;
using Poly = std::vector<Pt>;  // closed, first vertex not repeated

// An ordering names a level by its index in the list and an outline by its index in polys.
// ByRegion reads z only to tell which earlier levels lie strictly higher.
struct LevelPolys {
  double z;
  std::vector<Poly> polys;
};

inline double ChordTol() {
  double tol = 0.0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &tol), ERR_OK);
  return tol;
}

struct Box {
  double x0, y0, x1, y1;
};

inline Box BoxOf(const Poly& p) {
  Box b{p[0].first, p[0].second, p[0].first, p[0].second};
  for (const Pt& q : p) {
    b.x0 = std::min(b.x0, q.first);
    b.y0 = std::min(b.y0, q.second);
    b.x1 = std::max(b.x1, q.first);
    b.y1 = std::max(b.y1, q.second);
  }
  return b;
}

// Walks the closed outline from its first vertex until half the perimeter is used up, so the
// result depends on where the outline starts. For the 2 x 1 rectangle (0,0), (2,0), (2,1), (0,1)
// half is 3: the first edge uses 2, the second the remaining 1, giving (2,1).
inline Pt HalfLengthPoint(const Poly& p) {
  double total = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt &a = p[i], &b = p[(i + 1) % p.size()];
    total += std::hypot(b.first - a.first, b.second - a.second);
  }
  double left = total / 2;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt &a = p[i], &b = p[(i + 1) % p.size()];
    const double len = std::hypot(b.first - a.first, b.second - a.second);
    if (len >= left && len > 0) {
      const double t = left / len;
      return {a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)};
    }
    left -= len;
  }
  // Reached when no edge qualifies, as when all vertices coincide and the perimeter is zero.
  return p[0];
}

inline double SegmentDistance(Pt q, Pt a, Pt b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  const double len2 = dx * dx + dy * dy;
  // A zero-length edge is measured as its point a, which avoids dividing by zero.
  double t = len2 > 0 ? ((q.first - a.first) * dx + (q.second - a.second) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(q.first - (a.first + t * dx), q.second - (a.second + t * dy));
}

inline double OutlineDistance(Pt q, const Poly& p) {
  double d = 1e300;
  for (size_t i = 0; i < p.size(); ++i) d = std::min(d, SegmentDistance(q, p[i], p[(i + 1) % p.size()]));
  return d;
}

// 1 inside, 0 outside, -1 on the outline; exact for axis-parallel outlines.
inline int PointInPoly(Pt q, const Poly& p) {
  // Tested first because the crossing count below gives no dependable answer for a point on an
  // edge.
  if (OutlineDistance(q, p) == 0.0) return -1;
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    const Pt &a = p[i], &b = p[j];
    // Counts crossings to the right of q. Comparing both ends with the same strict test counts a
    // vertex shared by two edges consistently and skips horizontal edges, so the division below
    // never has a zero divisor.
    if ((a.second > q.second) != (b.second > q.second)) {
      const double x = a.first + (q.second - a.second) * (b.first - a.first) / (b.second - a.second);
      if (q.first < x) in = !in;
    }
  }
  return in ? 1 : 0;
}

// Compares only box corners, first vertices and half-length points, each within four chord
// tolerances (0.04 at a tolerance of 0.01). The same shape started at a distant vertex therefore
// does not match.
inline bool SameOutline(const Poly& a, const Poly& b, double tol) {
  const Box ba = BoxOf(a), bb = BoxOf(b);
  const double lim = 4 * tol;
  const Pt ma = HalfLengthPoint(a), mb = HalfLengthPoint(b);
  return std::hypot(ba.x0 - bb.x0, ba.y0 - bb.y0) < lim && std::hypot(ba.x1 - bb.x1, ba.y1 - bb.y1) < lim &&
         std::hypot(a[0].first - b[0].first, a[0].second - b[0].second) < lim &&
         std::hypot(ma.first - mb.first, ma.second - mb.second) < lim;
}

// Whether a lies in b: a's box may overhang b's by two tolerances, then a's half-length point
// alone decides. Equal outlines count as inside each other.
inline bool Inside(const Poly& a, const Poly& b, double tol) {
  const Box ba = BoxOf(a), bb = BoxOf(b);
  const double g = 2 * tol;
  if (ba.x0 < bb.x0 - g || ba.y0 < bb.y0 - g || ba.x1 > bb.x1 + g || ba.y1 > bb.y1 + g) return false;
  const Pt m = HalfLengthPoint(a);
  // Nonzero takes in -1, so a point on b's outline counts as inside.
  if (PointInPoly(m, b) != 0) return true;
  return OutlineDistance(m, b) <= tol;
}

// The field first is 1 where ByRegion starts a new descent and 0 where it continues one; ByLevel
// writes 0 throughout.
struct Element {
  int level, poly, first;
  bool operator==(const Element& o) const { return level == o.level && poly == o.poly && first == o.first; }
};

inline std::string Describe(const std::vector<Element>& v) {
  std::string s;
  for (const Element& e : v)
    s += "(" + std::to_string(e.level) + ":" + std::to_string(e.poly) + "," + std::to_string(e.first) + ") ";
  return s;
}

// The nesting of one level: parents by exact containment of a vertex (the
// outlines of a level never touch).
struct Nest {
  std::vector<int> depth, parent;
  std::vector<std::vector<int>> children;  // in input order

  explicit Nest(const std::vector<Poly>& polys) {
    const int n = static_cast<int>(polys.size());
    depth.assign(n, 0);
    parent.assign(n, -1);
    children.assign(n, {});
    auto contains = [&](int outer, int inner) {
      return outer != inner && PointInPoly(polys[inner][0], polys[outer]) == 1;
    };
    // Depth is the number of outlines around this one: even for a region, odd for an island. All
    // depths must be known before the parents are sought, since the parent is the container
    // exactly one level shallower.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (contains(j, i)) ++depth[i];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (contains(j, i) && depth[j] == depth[i] - 1) parent[i] = j;
    for (int i = 0; i < n; ++i)
      if (parent[i] >= 0) children[parent[i]].push_back(i);
  }
};

// Finishes each level before the next, going depth first: a region is followed by the regions
// within its islands before its next neighbour. With B an island in A, C a region in B, and D
// apart, the order is A, C, D.
inline std::vector<Element> ByLevel(const std::vector<LevelPolys>& levels) {
  std::vector<Element> out;
  for (int l = 0; l < static_cast<int>(levels.size()); ++l) {
    const Nest nest(levels[l].polys);
    std::vector<int> pending;  // a stack, reversed lists pushed
    for (int i = static_cast<int>(levels[l].polys.size()) - 1; i >= 0; --i)
      if (nest.depth[i] == 0) pending.push_back(i);
    while (!pending.empty()) {
      const int p = pending.back();
      pending.pop_back();
      out.push_back({l, p, 0});
      std::vector<int> inner;
      for (int island : nest.children[p])
        for (int c : nest.children[island]) inner.push_back(c);
      for (auto it = inner.rbegin(); it != inner.rend(); ++it) pending.push_back(*it);
    }
  }
  return out;
}

// Follows a region down through the levels as far as it can, then starts again at the first level
// with regions left. The flag contained selects matching by Inside instead of SameOutline.
inline std::vector<Element> ByRegion(const std::vector<LevelPolys>& levels, bool contained) {
  const double tol = ChordTol();
  const int n = static_cast<int>(levels.size());
  std::vector<std::vector<int>> waiting(n);  // outer regions still in each level, in order
  for (int l = 0; l < n; ++l) {
    const Nest nest(levels[l].polys);
    std::vector<int>& list = waiting[l];
    for (int i = 0; i < static_cast<int>(levels[l].polys.size()); ++i)
      if (nest.depth[i] == 0) list.push_back(i);
    // The list grows while it is walked, hence the index. Regions queue breadth first, so the
    // example of ByLevel waits here as A, D, C.
    for (size_t k = 0; k < list.size(); ++k)
      for (int island : nest.children[list[k]])
        for (int c : nest.children[island]) list.push_back(c);
  }
  auto poly = [&](int l, int i) -> const Poly& { return levels[l].polys[i]; };
  auto test = [&](bool inside, int la, int a, int lb, int b) {
    return inside ? Inside(poly(la, a), poly(lb, b), tol) : SameOutline(poly(la, a), poly(lb, b), tol);
  };
  // Region s is held back while a region d waiting on a higher level also matches it, unless the
  // current region c matches d too. The scan stops at the first level that is not strictly higher.
  auto isFree = [&](int lower, int lc, int c, int s) {
    for (int l = 0; l < lower && levels[l].z > levels[lower].z; ++l)
      for (int d : waiting[l])
        if (test(contained, lower, s, l, d) && !test(contained, lc, c, l, d)) return false;
    return true;
  };
  std::vector<Element> out;
  for (;;) {
    int l = 0;
    while (l < n && waiting[l].empty()) ++l;
    if (l == n) return out;
    int c = waiting[l].front(), lc = l;
    // Removed before the search below, so that a region never blocks its own descent.
    waiting[l].erase(waiting[l].begin());
    out.push_back({l, c, 1});
    for (int lower = l + 1; lower < n; ++lower) {
      int taken = -1;
      for (size_t k = 0; k < waiting[lower].size() && taken < 0; ++k) {
        const int s = waiting[lower][k];
        if (test(contained, lower, s, lc, c) && isFree(lower, lc, c, s)) taken = static_cast<int>(k);
      }
      // Second chance for a lower region that is wider than c: it is taken only once no region
      // waiting on the level directly above lies in it. With A and B above a wide S, the descent
      // from A stops, and S follows B.
      if (taken < 0 && contained) {
        for (size_t k = 0; k < waiting[lower].size() && taken < 0; ++k) {
          const int s = waiting[lower][k];
          if (!Inside(poly(lc, c), poly(lower, s), tol)) continue;
          bool none = true;
          for (int r : waiting[lower - 1])
            if (Inside(poly(lower - 1, r), poly(lower, s), tol)) none = false;
          if (none) taken = static_cast<int>(k);
        }
      }
      // A descent never skips a level; what remains below waits for a later start.
      if (taken < 0) break;
      c = waiting[lower][taken];
      lc = lower;
      waiting[lower].erase(waiting[lower].begin() + taken);
      out.push_back({lower, c, 0});
    }
  }
}

}  // namespace levelorder
