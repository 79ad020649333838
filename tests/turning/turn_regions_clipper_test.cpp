// The turning regions judged by Clipper on stepped shafts (grooves,
// chamfers, fillets) in rectangular stocks (from the origin, reaching past
// the face, drawn clockwise) and in a stepped stock, and on bore-like parts
// in a stock ring off the axis.
//   - TurnMachiningRegions against Clipper's difference of the stock polygon
//     minus the part closed through the origin, both flattened at the chord
//     tolerance t: the same loop count (Clipper's loops of area at most t²
//     not counted), symmetric difference at most 2 t x perimeter, and every
//     vertex marked as the part's on the part and as the stock's on the stock.
//   - The same judge, and the region area against the stock's minus the
//     part's, on shafts of many shoulders (200 to 1,000 segments, shoulders
//     of 2 and of 0.2 mm, fillets or straight rises).
//   - TurnIntersectRegion against Clipper's intersection with a bounding
//     rectangle, TurnListRemoveInside against Clipper's open-path difference.
//   - TurnLinkIsClear, one call and prepared, on random pass pairs against a
//     brute-force oracle over the flat polygon (arc-free shafts, so the
//     polygon is the trace): the link within 1e-6 of a segment, else
//     Clipper's PointInPolygon of the next pass's start.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/shoulder_shaft.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "trace/traceHandle.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "turning/TurnLocate.h"
#include "turning/TurnRegions.h"

namespace turn_regions_clipper_test {
namespace {

using ClipperLib::IntPoint;
using ClipperLib::Path;
using ClipperLib::Paths;

double Chord() {
  double t = 0;
  EXPECT_EQ(TolGet(TOL_SLOT_CHORD, &t), ERR_OK);
  return t;
}

struct Pt {
  double x, y;
};

std::vector<Pt> FlatPoints(double chord, const Trace_t* t) {
  Array_t* pts = nullptr;
  EXPECT_EQ(TracePolylinePoints(chord, t, &pts), ERR_OK);
  std::vector<Pt> out;
  for (int i = 0; i < ArrayCount(pts); ++i) {
    const Vec3_t& p = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
    out.push_back({p.x, p.y});
  }
  ArrayFree(pts);
  return out;
}

Path ToPath(const std::vector<Pt>& pts) {
  Path p;
  for (const Pt& q : pts) p.push_back(ClipperPoint(q.x, q.y));
  return p;
}

double SegDist(const Pt& p, const Pt& a, const Pt& b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  double u = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return std::hypot(p.x - a.x - u * dx, p.y - a.y - u * dy);
}

// Distance from the point to a closed polygon's edges.
double RingDist(const Pt& p, const std::vector<Pt>& ring) {
  double best = 1e300;
  for (size_t i = 0; i < ring.size(); ++i) best = std::min(best, SegDist(p, ring[i], ring[(i + 1) % ring.size()]));
  return best;
}

double PathsPerimeter(const Paths& paths) {
  double sum = 0;
  for (const Path& p : paths) {
    for (size_t i = 0; i < p.size(); ++i) {
      const IntPoint& a = p[i];
      const IntPoint& b = p[(i + 1) % p.size()];
      sum += std::hypot(double(b.X - a.X), double(b.Y - a.Y)) / kClipperScale;
    }
  }
  return sum;
}

int LoopsAbove(const Paths& paths, double area) {
  int n = 0;
  for (const Path& p : paths) n += std::fabs(ClipperLib::Area(p)) / (kClipperScale * kClipperScale) > area ? 1 : 0;
  return n;
}

Paths ListPaths(double chord, const TraceListNode_t* list) {
  Paths out;
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  do {
    out.push_back(ClipperPathOf(chord, n->trace));
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

int ListCount(const TraceListNode_t* list) {
  int n = 0;
  if (list == nullptr) return 0;
  const TraceListNode_t* m = list;
  do {
    ++n;
    m = TraceListNext(m);
  } while (m != list);
  return n;
}

// A closed polygon trace through the points, in their order.
Trace_t* Polygon(const std::vector<Pt>& pts) {
  std::vector<TraceVertex_t> vs;
  for (const Pt& p : pts) vs.push_back(ShaftVertex(p.x, p.y));
  vs.push_back(vs.front());
  return TraceFromVertices(vs);
}

// The stocks a shaft of the extent is turned from.
struct StockCase {
  const char* name;
  std::vector<Pt> corners;
};

std::vector<StockCase> StocksFor(double length, double radius) {
  const double l = length + 3, h = radius + 2;
  return {
      {"rectangle from the origin", {{0, 0}, {l, 0}, {l, h}, {0, h}}},
      {"rectangle past the face", {{-1, 0}, {l, 0}, {l, h}, {-1, h}}},
      {"clockwise rectangle", {{0, 0}, {0, h}, {l, h}, {l, 0}}},
      {"stepped stock", {{-0.5, 0}, {l, 0}, {l, radius * 0.6 + 1}, {length * 0.55, radius * 0.6 + 1},
                         {length * 0.45, h}, {-0.5, h}}},
      {"ring off the axis", {{-0.5, 1.5}, {l, 1.5}, {l, h}, {-0.5, h}}},
  };
}

// A bore-like part: the outline of a bore from the face down to the axis,
// stepping inwards with depth.
std::vector<TraceVertex_t> BoreOutline(std::mt19937& rng) {
  std::uniform_real_distribution<double> r0(8, 12), len(3, 8), drop(0.8, 2.0);
  std::vector<TraceVertex_t> vs;
  double x = 0, r = r0(rng);
  vs.push_back(ShaftVertex(0, r));
  for (int i = 0; i < 3; ++i) {
    x += len(rng);
    vs.push_back(ShaftVertex(x, r));
    const double next = r - drop(rng);
    if (i % 2 == 0) {
      vs.push_back(ShaftVertex(x, next));
    } else {
      x += r - next;
      vs.push_back(ShaftVertex(x, next));
    }
    r = next;
  }
  x += len(rng);
  vs.push_back(ShaftVertex(x, r));
  vs.push_back(ShaftVertex(x, 0));
  return vs;
}

void JudgeRegionsOf(const Trace_t* part, const StockCase& stock) {
  const double t = Chord();
  TraceOwner s(Polygon(stock.corners));
  OwnedTraceList regions;
  ASSERT_EQ(TurnMachiningRegions(s.trace, part, &regions.l), ERR_OK);

  // The part closed through the origin, as Clipper sees it.
  std::vector<Pt> partRing = FlatPoints(t, part);
  partRing.push_back({0, 0});
  std::vector<Pt> stockRing = stock.corners;
  ClipperLib::Clipper c;
  c.AddPath(ToPath(stockRing), ClipperLib::ptSubject, true);
  c.AddPath(ToPath(partRing), ClipperLib::ptClip, true);
  Paths want;
  c.Execute(ClipperLib::ctDifference, want, ClipperLib::pftNonZero, ClipperLib::pftNonZero);

  const Paths got = ListPaths(t, regions.l);
  EXPECT_EQ(ListCount(regions.l), LoopsAbove(want, t * t));
  const double perimeter = std::max(PathsPerimeter(want), PathsPerimeter(got));
  EXPECT_LE(ClipperXorArea(got, want), 2 * t * perimeter);
  double gotArea = 0, wantArea = 0;
  for (const Path& q : got) gotArea += std::fabs(ClipperLib::Area(q));
  for (const Path& q : want) wantArea += std::fabs(ClipperLib::Area(q));
  EXPECT_NEAR(gotArea / (kClipperScale * kClipperScale), wantArea / (kClipperScale * kClipperScale), 2 * t * perimeter);

  // Every vertex tells the boundary it lies on.
  if (regions.l == nullptr) return;
  const TraceListNode_t* n = regions.l;
  do {
    const RingNode_t* v = n->trace->nodes;
    do {
      const TraceVertex_t* tv = TraceNodeVertex(v);
      const int mark = tv->flags & (TRACE_VF_KIND1 | TRACE_VF_KIND2);
      const Pt p{tv->x, tv->y};
      if (mark == kTurnMarkPart) {
        EXPECT_LE(RingDist(p, partRing), t) << "part vertex " << p.x << " " << p.y;
      } else if (mark == kTurnMarkStock) {
        EXPECT_LE(RingDist(p, stockRing), t) << "stock vertex " << p.x << " " << p.y;
      } else {
        ADD_FAILURE() << "vertex without a mark at " << p.x << " " << p.y;
      }
      v = RingNodeNext(v);
    } while (v != n->trace->nodes);
    n = TraceListNext(n);
  } while (n != regions.l);
}

void JudgeRegions(const std::vector<TraceVertex_t>& outline, const StockCase& stock, int round) {
  SCOPED_TRACE(testing::Message() << stock.name << " round " << round);
  TraceOwner part(TraceFromVertices(outline));
  JudgeRegionsOf(part.trace, stock);
}

TEST(TurnRegionsClipper, StockMinusPartForShaftsAndBores) {
  std::mt19937 rng(11021);
  const int rounds = testsupport::JudgeCases(30, 4);
  for (int round = 0; round < rounds; ++round) {
    const std::vector<TraceVertex_t> outline = ShaftOutline(rng);
    double length = 0, radius = 0;
    ShaftExtent(outline, &length, &radius);
    for (const StockCase& stock : StocksFor(length, radius)) JudgeRegions(outline, stock, round);
    const std::vector<TraceVertex_t> bore = BoreOutline(rng);
    ShaftExtent(bore, &length, &radius);
    for (const StockCase& stock : StocksFor(length, radius)) JudgeRegions(bore, stock, round);
  }
}

// Shafts of many shoulders (a rise, a flat, a chamfer down per period, each
// period climbing 0.2 mm), down to the axis at the chuck end, in rectangles
// reaching past both ends.
struct ShoulderCase {
  int segments;
  double height;
  bool arcs;
};

TEST(TurnRegionsClipper, StockMinusPartForShaftsOfManyShoulders) {
  const ShoulderCase cases[] = {
      {200, 2.0, true}, {500, 2.0, true}, {1000, 2.0, true}, {1000, 2.0, false},
      {200, 0.2, true}, {500, 0.2, true}, {1000, 0.2, true}, {1000, 0.2, false},
  };
  for (const ShoulderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.segments << " segments, shoulders of " << c.height
                                    << (c.arcs ? " with fillets" : " straight"));
    TraceOwner part(ShoulderShaft(c.segments / 3, c.arcs, 10.0, 0.2, c.height));
    const Vec3_t last = TraceVertexPos(TraceLastVertex(part.trace));
    ShoulderVertex(part.trace, last.x, 0.0);
    Box_t box;
    TraceBox(part.trace, &box);
    const double l = box.max[0], h = box.max[1] + 3.0;
    JudgeRegionsOf(part.trace, {"rectangle past both ends", {{-2.5, 0}, {l + 2.5, 0}, {l + 2.5, h}, {-2.5, h}}});
    JudgeRegionsOf(part.trace, {"rectangle from the origin", {{0, 0}, {l + 2.5, 0}, {l + 2.5, h}, {0, h}}});
  }
}

TEST(TurnRegionsClipper, IntersectionWithABoundingRectangle) {
  std::mt19937 rng(11022);
  const double t = Chord();
  const int rounds = testsupport::JudgeCases(30, 4);
  std::uniform_real_distribution<double> share(0.1, 0.45);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::vector<TraceVertex_t> outline = ShaftOutline(rng);
    double length = 0, radius = 0;
    ShaftExtent(outline, &length, &radius);
    TraceOwner part(TraceFromVertices(outline));
    const StockCase stock = StocksFor(length, radius)[1];
    TraceOwner s(Polygon(stock.corners));
    OwnedTraceList regions;
    ASSERT_EQ(TurnMachiningRegions(s.trace, part.trace, &regions.l), ERR_OK);
    const Paths before = ListPaths(t, regions.l);
    const double x0 = share(rng) * length, x1 = length - share(rng) * length;
    const double y0 = share(rng) * radius * 0.5, y1 = radius + 3;
    const std::vector<Pt> box = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    TraceOwner bound(Polygon(box));
    ASSERT_EQ(TurnIntersectRegion(bound.trace, &regions.l), ERR_OK);

    ClipperLib::Clipper c;
    c.AddPaths(before, ClipperLib::ptSubject, true);
    c.AddPath(ToPath(box), ClipperLib::ptClip, true);
    Paths want;
    c.Execute(ClipperLib::ctIntersection, want, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    const Paths got = ListPaths(t, regions.l);
    EXPECT_EQ(ListCount(regions.l), LoopsAbove(want, t * t));
    const double perimeter = std::max(PathsPerimeter(want), PathsPerimeter(got));
    EXPECT_LE(ClipperXorArea(got, want), 2 * t * perimeter);
    // Vertices of the bounding rectangle carry the stock's mark.
    if (regions.l == nullptr) continue;
    const TraceListNode_t* n = regions.l;
    do {
      const RingNode_t* v = n->trace->nodes;
      do {
        const TraceVertex_t* tv = TraceNodeVertex(v);
        if ((tv->flags & (TRACE_VF_KIND1 | TRACE_VF_KIND2)) == kTurnMarkStock) {
          const Pt p{tv->x, tv->y};
          EXPECT_TRUE(RingDist(p, box) <= t || RingDist(p, stock.corners) <= t) << p.x << " " << p.y;
        }
        v = RingNodeNext(v);
      } while (v != n->trace->nodes);
      n = TraceListNext(n);
    } while (n != regions.l);
  }
}

// Samples of a polyline: its vertices and the middles of its segments.
std::vector<Pt> Samples(const std::vector<Pt>& run) {
  std::vector<Pt> s;
  for (size_t i = 0; i < run.size(); ++i) {
    s.push_back(run[i]);
    if (i + 1 < run.size()) s.push_back({(run[i].x + run[i + 1].x) / 2, (run[i].y + run[i + 1].y) / 2});
  }
  return s;
}

double RunsDist(const Pt& p, const std::vector<std::vector<Pt>>& runs) {
  double best = 1e300;
  for (const auto& r : runs) {
    for (size_t i = 0; i + 1 < r.size(); ++i) best = std::min(best, SegDist(p, r[i], r[i + 1]));
  }
  return best;
}

TEST(TurnRegionsClipper, RemoveInsideAgainstOpenPathDifference) {
  std::mt19937 rng(11023);
  const double t = Chord();
  const int rounds = testsupport::JudgeCases(40, 6);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    TraceOwner star(RandomStarTrace(rng, RandomStarShape{}));
    std::uniform_real_distribution<double> coord(-12, 12);
    OwnedTraceList curves;
    std::vector<std::vector<Pt>> inputs;
    for (int k = 0; k < 3; ++k) {
      PointRun pts;
      std::vector<Pt> flat;
      for (int i = 0; i < 5; ++i) {
        const Pt p{coord(rng), coord(rng)};
        pts.push_back({p.x, p.y, 0});
        flat.push_back(p);
      }
      AppendPolyline(pts, &curves.l);
      inputs.push_back(flat);
    }
    ASSERT_EQ(TurnListRemoveInside(star.trace, &curves.l), ERR_OK);

    ClipperLib::Clipper c;
    for (const auto& in : inputs) c.AddPath(ToPath(in), ClipperLib::ptSubject, false);
    c.AddPath(ClipperPathOf(t, star.trace), ClipperLib::ptClip, true);
    ClipperLib::PolyTree tree;
    c.Execute(ClipperLib::ctDifference, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    Paths open;
    ClipperLib::OpenPathsFromPolyTree(tree, open);
    std::vector<std::vector<Pt>> want;
    for (const Path& p : open) {
      std::vector<Pt> r;
      for (const IntPoint& q : p) r.push_back({q.X / kClipperScale, q.Y / kClipperScale});
      want.push_back(r);
    }
    std::vector<std::vector<Pt>> got;
    if (curves.l != nullptr) {
      const TraceListNode_t* n = curves.l;
      do {
        got.push_back(FlatPoints(t, n->trace));
        n = TraceListNext(n);
      } while (n != curves.l);
    }
    // The kept stretches cover each other within the flattening.
    for (const auto& r : got) {
      for (const Pt& p : Samples(r)) EXPECT_LE(RunsDist(p, want), 2 * t) << p.x << " " << p.y;
    }
    for (const auto& r : want) {
      for (const Pt& p : Samples(r)) EXPECT_LE(RunsDist(p, got), 2 * t) << p.x << " " << p.y;
    }
  }
}

// ---- The link test ------------------------------------------------------------

// The oracle: 0 when the link from b to a comes within 1e-6 of an edge or b
// is not strictly outside; also gives the link's distance to the ring.
int OracleLink(const std::vector<Pt>& ring, const Path& ringPath, const Pt& a, const Pt& b, double gap,
               double* linkDistance) {
  *linkDistance = 1e300;
  if (!(gap > 0) || std::hypot(a.x - b.x, a.y - b.y) > gap) return 0;
  for (size_t i = 0; i < ring.size(); ++i) {
    const Pt& p = ring[i];
    const Pt& q = ring[(i + 1) % ring.size()];
    // Segment-to-segment distance: zero when they cross, else the least of
    // the four end distances.
    const double d1 = (q.x - p.x) * (a.y - p.y) - (q.y - p.y) * (a.x - p.x);
    const double d2 = (q.x - p.x) * (b.y - p.y) - (q.y - p.y) * (b.x - p.x);
    const double d3 = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const double d4 = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    double d = 0;
    if (!((d1 > 0) != (d2 > 0) && (d3 > 0) != (d4 > 0))) {
      d = std::min({SegDist(a, p, q), SegDist(b, p, q), SegDist(p, a, b), SegDist(q, a, b)});
    }
    *linkDistance = std::min(*linkDistance, d);
  }
  if (*linkDistance <= kTurnLinkTouch) return 0;
  return ClipperLib::PointInPolygon(ClipperPoint(b.x, b.y), ringPath) == 0 ? 1 : 0;
}

TEST(TurnRegionsClipper, LinkTestAgainstBruteForceOracle) {
  std::mt19937 rng(11024);
  ShaftShape shape;
  shape.fillets = false;
  const int shafts = 4;
  const int pairs = testsupport::JudgeCases(2500, 200);
  int clear = 0, blocked = 0;
  for (int k = 0; k < shafts; ++k) {
    const std::vector<TraceVertex_t> outline = ShaftOutline(rng, shape);
    double length = 0, radius = 0;
    ShaftExtent(outline, &length, &radius);
    TraceOwner part(TraceFromVertices(outline));
    TraceOwner stock(Polygon(StocksFor(length, radius)[0].corners));
    OwnedTraceList regions;
    ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
    ASSERT_NE(regions.l, nullptr);
    const Trace_t* region = regions.l->trace;
    std::vector<Pt> ring = FlatPoints(Chord(), region);
    ring.pop_back();
    // Scaled integer ring for PointInPolygon.
    const Path ringPath = ToPath(ring);
    TurnLinkPrepared_t* prepared = nullptr;
    ASSERT_EQ(TurnLinkPrepare(region, &prepared), ERR_OK);
    std::uniform_real_distribution<double> xs(-1, length + 4), ys(-1, radius + 3), step(-3, 3), gaps(0.5, 4);
    for (int i = 0; i < pairs; ++i) {
      const Pt a{xs(rng), ys(rng)};
      const Pt b{a.x + step(rng), a.y + step(rng)};
      const double gap = gaps(rng);
      TraceOwner prev(PolylineTrace({{a.x - 1, a.y, 0}, {a.x, a.y, 0}}));
      TraceOwner next(PolylineTrace({{b.x, b.y, 0}, {b.x + 1, b.y, 0}}));
      double d = 0;
      const int want = OracleLink(ring, ringPath, a, b, gap, &d);
      if (std::fabs(d - kTurnLinkTouch) < 1e-9) continue;
      const int got = TurnLinkIsClear(region, gap, prev.trace, next.trace);
      EXPECT_EQ(got, want) << "a " << a.x << " " << a.y << " b " << b.x << " " << b.y << " gap " << gap;
      EXPECT_EQ(TurnLinkIsClearPrepared(prepared, gap, prev.trace, next.trace), got);
      (want == 1 ? clear : blocked) += 1;
    }
    TurnLinkPreparedFree(&prepared);
  }
  // Both answers must be exercised.
  EXPECT_GT(clear, 0);
  EXPECT_GT(blocked, 0);
}

}  // namespace
}  // namespace turn_regions_clipper_test
