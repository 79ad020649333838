// The finishing pass judged on stepped shafts (steps, chamfers, fillets,
// grooves narrower and wider than the tool's reach) in a stock reaching past
// both ends, and on a stepped bore, at the chord tolerance t with the nose
// radius r and the allowance (R = r + allowance):
//   - on the bore (a region without stock marks) no point of the pass comes
//     nearer the part than R - t, every point lies at R from the region's
//     boundary within t, and where it follows the part the pass and the
//     boundary of Clipper's round-join offset of the part by R coincide
//     within 2 t both ways (the offset taken inside the region, away from
//     the stock);
//   - on the shafts the pass is carried past the stock's ends: judged so
//     against the part with its end faces replaced by its end diameters
//     drawn on beyond the stock, over the stock at R from it and on Clipper's
//     offset of it, starting and ending clear of the stock's ends;
//   - with a grooving insert referenced at either corner or at its centre,
//     both corners keep R from the part and each groove wall is met at R by its corner.
#include <gtest/gtest.h>

#include <clipper.hpp>

#include <algorithm>
#include <map>
#include <cmath>
#include <random>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "tests/support/clipper_util.h"
#include "tests/support/judge_depth.h"
#include "tests/support/tool_fixtures.h"
#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tests/support/xy_polyline.h"
#include "trace/traceHandle.h"
#include "trace/tracePolyline.h"
#include "trace/tracenest.h"
#include "turning/TurnFinish.h"
#include "turning/TurnRegions.h"

namespace turn_finish_clipper_test {
namespace {

using namespace testsupport::xy_names;

// Distance to a closed polygon's edges.
double RingDist(const Pt& p, const Poly& ring) {
  double best = 1e300;
  for (size_t i = 0; i < ring.size(); ++i) best = std::min(best, SegDist(p, ring[i], ring[(i + 1) % ring.size()]));
  return best;
}

// Points along a polyline at most step apart.
Poly Dense(const Poly& run, double step, bool closed) {
  Poly out;
  const size_t n = closed ? run.size() : run.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    const Pt& a = run[i];
    const Pt& b = run[(i + 1) % run.size()];
    const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step)));
    for (int j = 0; j < k; ++j) out.push_back({a.x + (b.x - a.x) * j / k, a.y + (b.y - a.y) * j / k});
  }
  if (!closed) out.push_back(run.back());
  return out;
}

// The region's boundary segments that do not lie on the part.
void StockEdges(const Poly& region, const Poly& part, std::vector<std::pair<Pt, Pt>>* edges) {
  for (size_t i = 0; i < region.size(); ++i) {
    const Pt& a = region[i];
    const Pt& b = region[(i + 1) % region.size()];
    const Pt m{(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (RingDist(m, part) > 1e-7) edges->push_back({a, b});
  }
}

// Segments bucketed by x in cells of 1, for distances up to a cap: beyond
// the cap the answer is only known to be larger.
class SegIndex {
 public:
  void Add(const Pt& a, const Pt& b) {
    const int id = static_cast<int>(segs_.size());
    segs_.push_back({a, b});
    for (int c = Cell(std::min(a.x, b.x)); c <= Cell(std::max(a.x, b.x)); ++c) cells_[c].push_back(id);
  }
  void AddRun(const Poly& run, bool closed) {
    for (size_t i = 0; i + 1 < run.size(); ++i) Add(run[i], run[i + 1]);
    if (closed && run.size() > 2) Add(run.back(), run.front());
  }
  double Dist(const Pt& p, double cap) const {
    double best = 1e300;
    std::vector<char> seen(segs_.size(), 0);
    for (int c = Cell(p.x - cap); c <= Cell(p.x + cap); ++c) {
      const auto it = cells_.find(c);
      if (it == cells_.end()) continue;
      for (const int id : it->second) {
        if (seen[static_cast<size_t>(id)] != 0) continue;
        seen[static_cast<size_t>(id)] = 1;
        best = std::min(best, SegDist(p, segs_[static_cast<size_t>(id)].first, segs_[static_cast<size_t>(id)].second));
      }
    }
    return best;
  }

 private:
  static int Cell(double x) { return static_cast<int>(std::floor(x)); }
  std::vector<std::pair<Pt, Pt>> segs_;
  std::map<int, std::vector<int>> cells_;
};

// The judge: region and part as closed polygons, the pass as a polyline.
void JudgePass(const Poly& region, const Poly& part, const Poly& pass, double big, double t, const char* what) {
  SCOPED_TRACE(what);
  std::vector<std::pair<Pt, Pt>> stock;
  StockEdges(region, part, &stock);
  SegIndex partIndex, regionIndex, stockIndex, passIndex;
  partIndex.AddRun(part, true);
  regionIndex.AddRun(region, true);
  for (const auto& [a, b] : stock) stockIndex.Add(a, b);
  const double cap = big + 1;
  const Poly dense = Dense(pass, 0.05, false);
  passIndex.AddRun(dense, false);
  for (const Pt& p : dense) {
    EXPECT_GE(partIndex.Dist(p, cap), big - t) << p.x << " " << p.y;
    EXPECT_NEAR(regionIndex.Dist(p, cap), big, t) << p.x << " " << p.y;
  }
  // Clipper's offset of the part by R, where it lies inside the region and
  // further than R from the stock. Its arcs are flattened ten times finer
  // than ours: where two arcs meet in a narrow cusp (a groove narrower than
  // 2 R) chords at t put the meeting point several t off the true one.
  ClipperLib::Path partPath;
  for (const Pt& q : part) partPath.push_back(ClipperPoint(q.x, q.y));
  ClipperLib::ClipperOffset co(2.0, 0.1 * t * kClipperScale);
  co.AddPath(partPath, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
  ClipperLib::Paths grown;
  co.Execute(grown, big * kClipperScale);
  ClipperLib::Path regionPath;
  for (const Pt& q : region) regionPath.push_back(ClipperPoint(q.x, q.y));
  int compared = 0;
  SegIndex grownIndex;
  for (const ClipperLib::Path& g : grown) {
    Poly ring;
    for (const ClipperLib::IntPoint& q : g) ring.push_back({q.X / kClipperScale, q.Y / kClipperScale});
    grownIndex.AddRun(ring, true);
    for (const Pt& p : Dense(ring, 0.05, true)) {
      if (ClipperLib::PointInPolygon(ClipperPoint(p.x, p.y), regionPath) != 1) continue;
      if (stockIndex.Dist(p, cap) < big + 3 * t) continue;
      EXPECT_LE(passIndex.Dist(p, cap), 2 * t) << "offset point " << p.x << " " << p.y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
  // Pass points that follow the part lie on the offset's boundary.
  for (const Pt& p : dense) {
    if (partIndex.Dist(p, cap) <= big + t && stockIndex.Dist(p, cap) > big + 3 * t) {
      EXPECT_LE(grownIndex.Dist(p, cap), 2 * t) << "pass point " << p.x << " " << p.y;
    }
  }
}

// The part as the pass carried past the stock's ends finishes it: the
// shaft's outline without its end faces, its first and last diameters drawn
// on along the axis to beyond both ends of the stock (from front to back)
// and closed along the axis. The end faces lie behind stock beyond the
// part's ends, which facing and parting take off.
Poly CarriedPart(const std::vector<TraceVertex_t>& outline, double t, double front, double back) {
  std::vector<TraceVertex_t> profile(outline.begin(), outline.end() - 1);
  TraceOwner trace(TraceFromVertices(profile));
  Poly ring = Flat(t, trace.trace);
  const Pt first = ring.front(), last = ring.back();
  ring.insert(ring.begin(), Pt{front, first.y});
  ring.push_back({back, last.y});
  ring.push_back({back, 0});
  ring.push_back({front, 0});
  return ring;
}

// The judge of a pass carried past the stock's ends (the stock from front to
// back along the axis), against the carried part: no point nearer to it than
// R - t; over the stock every point at R within t, beyond it the insert
// clear of the stock's ends by R less t; the boundary of Clipper's
// round-join offset of the carried part by R on the pass within 2 t over the
// stock below the pass's ends (at height), and the pass where it follows the
// part on that boundary.
void JudgeCarriedPass(const Poly& carried, const Poly& pass, double big, double t, double front, double back,
                      double height) {
  SegIndex partIndex, passIndex;
  partIndex.AddRun(carried, true);
  const double cap = big + 1;
  const Poly dense = Dense(pass, 0.05, false);
  passIndex.AddRun(dense, false);
  for (const Pt& p : dense) {
    EXPECT_GE(partIndex.Dist(p, cap), big - t) << p.x << " " << p.y;
    if (p.x >= front && p.x <= back) {
      EXPECT_LE(partIndex.Dist(p, cap), big + t) << p.x << " " << p.y;
    }
  }
  // The insert comes down and goes up clear of the stock's ends.
  ASSERT_FALSE(dense.empty());
  EXPECT_LE(std::min(dense.front().x, dense.back().x), front - big + t);
  EXPECT_GE(std::max(dense.front().x, dense.back().x), back + big - t);
  int compared = 0;
  SegIndex grownIndex;
  if (big > 0) {
    ClipperLib::Path partPath;
    for (const Pt& q : carried) partPath.push_back(ClipperPoint(q.x, q.y));
    ClipperLib::ClipperOffset co(2.0, 0.1 * t * kClipperScale);
    co.AddPath(partPath, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
    ClipperLib::Paths grown;
    co.Execute(grown, big * kClipperScale);
    for (const ClipperLib::Path& g : grown) {
      Poly ring;
      for (const ClipperLib::IntPoint& q : g) ring.push_back({q.X / kClipperScale, q.Y / kClipperScale});
      grownIndex.AddRun(ring, true);
      for (const Pt& p : Dense(ring, 0.05, true)) {
        if (p.x < front || p.x > back || p.y > height - t || p.y < 0) continue;
        EXPECT_LE(passIndex.Dist(p, cap), 2 * t) << "offset point " << p.x << " " << p.y;
        ++compared;
      }
    }
    for (const Pt& p : dense) {
      if (partIndex.Dist(p, cap) <= big + t) {
        EXPECT_LE(grownIndex.Dist(p, cap), 2 * t) << "pass point " << p.x << " " << p.y;
      }
    }
  } else {
    for (const Pt& p : Dense(carried, 0.05, true)) {
      if (p.x < front || p.x > back || p.y > height - t || p.y < 1e-9) continue;
      EXPECT_LE(passIndex.Dist(p, 1.0), t) << "part point " << p.x << " " << p.y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// A grooving insert of corner radius r and width w with its reference
// point at the corner towards -D (0), the middle (1) or the corner towards
// +D (2).
TToolPtr GroovingTool(double r, double w, int32_t reference) {
  TurnSize size;
  size.kind = TOOL_GROOVE;
  size.noseRadius = r;
  size.insertWidth = w;
  size.cuttingDepth = 5.0;
  size.shankWidth = 4.0;
  size.insertLength = 20.0;
  size.includedAngle = 0.0;
  size.grooveOrientation = reference;
  return MakeTurn(size);
}

// A shaft outline in a stock reaching 4 past both ends and 3 above it: the
// part, the stock and the regions of stock minus part.
struct ShaftInStock {
  TraceOwner part, stock;
  OwnedTraceList regions;
  double length = 0, radius = 0, top = 0;
  explicit ShaftInStock(const std::vector<TraceVertex_t>& outline) {
    ShaftExtent(outline, &length, &radius);
    part.trace = TraceFromVertices(outline);
    top = radius + 3;
    stock.trace = PolylineTrace({{-4, 0, 0}, {length + 4, 0, 0}, {length + 4, top, 0}, {-4, top, 0}, {-4, 0, 0}});
    EXPECT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
  }
};

TEST(TurnFinishClipper, SteppedShaftsWithGrooves) {
  std::mt19937 rng(11041);
  const double t = Chord();
  ShaftShape shape;
  shape.minGroove = 0.8;  // narrower and wider than the nose's reach of 2 r
  shape.maxGroove = 3.0;
  shape.maxDepth = 1.5;
  const int rounds = testsupport::JudgeCases(24, 4);
  std::uniform_real_distribution<double> allowances(0.0, 0.4);
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    const std::vector<TraceVertex_t> outline = ShaftOutline(rng, shape);
    TurnSize size;
    size.noseRadius = 0.8;
    const TToolPtr tool = MakeTurn(size);
    const double allowance = round % 2 == 0 ? 0.0 : allowances(rng);
    const double big = 0.8 + allowance;
    const ShaftInStock job(outline);
    ASSERT_NE(job.regions.l, nullptr);
    BorrowedRegionNode r(job.regions.l->trace);
    const Vec3_t s{-4.5, job.top - 1.5 * big, 0}, e{job.length + 4.5, job.top - 1.5 * big, 0};
    ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, allowance, &s, &e, tool.get(), r.node), ERR_OK);
    JudgeCarriedPass(CarriedPart(outline, t, -4 - 2 * big - 1, job.length + 4 + 2 * big + 1),
                     Flat(t, r.node->traceList->trace), big, t, -4, job.length + 4, s.y);
  }
}

TEST(TurnFinishClipper, SteppedBore) {
  const double t = Chord();
  // Material between a drilled hole of radius 6 and a bore stepping in from
  // 15 to 12 to 9, the region drawn past the face.
  const Poly part = {{0, 15}, {12, 15}, {12, 12}, {25, 12}, {27, 10}, {27, 9}, {40, 9}, {40, 30}, {0, 30}};
  TraceOwner region(PolylineTrace({{-3, 6, 0}, {40, 6, 0}, {40, 9, 0}, {27, 9, 0}, {27, 10, 0}, {25, 12, 0},
                                   {12, 12, 0}, {12, 15, 0}, {0, 15, 0}, {-3, 15, 0}, {-3, 6, 0}}));
  const Poly regionPoly = Flat(t, region.trace);
  TurnSize size;
  size.noseRadius = 0.4;
  const TToolPtr tool = MakeTurn(size);
  BorrowedRegionNode r(region.trace);
  const Vec3_t s{-3.5, 7, 0}, e{40.5, 7, 0};
  ASSERT_EQ(TurnProfilePass(TURN_SIDE_INSIDE, t, 0.0, &s, &e, tool.get(), r.node), ERR_OK);
  JudgePass(regionPoly, part, Flat(t, r.node->traceList->trace), 0.4, t, "bore");
}

TEST(TurnFinishClipper, GroovingInsertCornersMeetBothWalls) {
  const double t = Chord();
  // A shaft of radius 10 with a groove 5 wide and 3 deep, stock to 14.
  const Poly part = {{0, 10}, {10, 10}, {10, 7}, {15, 7}, {15, 10}, {25, 10}, {25, 0}, {0, 0}};
  const double r = 0.2, w = 3.0;
  for (const int32_t reference : {0, 1, 2}) {
    SCOPED_TRACE(reference);
    const TToolPtr tool = GroovingTool(r, w, reference);
    TraceOwner region(PolylineTrace({{0, 10, 0}, {10, 10, 0}, {10, 7, 0}, {15, 7, 0}, {15, 10, 0}, {25, 10, 0},
                                     {25, 14, 0}, {0, 14, 0}, {0, 10, 0}}));
    BorrowedRegionNode node(region.trace);
    const Vec3_t s{-0.5, 12, 0}, e{25.5, 12, 0};
    ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, tool.get(), node.node), ERR_OK);
    const double a = reference == 0 ? r : reference == 1 ? w / 2 : w - r;
    const double g = reference == 0 ? w - r : reference == 1 ? w / 2 : r;
    double leftWall = 1e300, rightWall = 1e300;
    for (const Pt& p : Dense(Flat(t, node.node->traceList->trace), 0.01, false)) {
      // The corners' nose centres either side of the reference point.
      const Pt minus{p.x - (a - r), p.y}, plus{p.x + (g - r), p.y};
      EXPECT_GE(RingDist(minus, part), r - t) << p.x << " " << p.y;
      EXPECT_GE(RingDist(plus, part), r - t) << p.x << " " << p.y;
      if (minus.y < 10 && minus.y > 7.5) leftWall = std::min(leftWall, SegDist(minus, {10, 10}, {10, 7}));
      if (plus.y < 10 && plus.y > 7.5) rightWall = std::min(rightWall, SegDist(plus, {15, 10}, {15, 7}));
    }
    EXPECT_NEAR(leftWall, r, t);
    EXPECT_NEAR(rightWall, r, t);
  }
}

// A long plain shaft (square shoulders and chamfers, no arcs) and random
// shafts cut with a sharp insert and no allowance: the pass is found and
// judged as above.
TEST(TurnFinishClipper, LongPlainShaftsAndSharpInserts) {
  const double t = Chord();
  struct Case {
    int steps;
    double nose;
    unsigned seed;
  };
  // Under the sanitizers the first four: one long shaft and three sharp.
  const std::vector<Case> cases = {{100, 0.8, 7}, {0, 0.0, 1}, {0, 0.0, 2}, {0, 0.0, 3}, {160, 0.8, 7},
                                   {0, 0.0, 4},   {0, 0.0, 5}, {0, 0.0, 6}, {0, 0.0, 7}};
  const int count = testsupport::JudgeCases(static_cast<int>(cases.size()), 4);
  for (int k = 0; k < count; ++k) {
    const Case& c = cases[static_cast<size_t>(k)];
    SCOPED_TRACE(testing::Message() << "steps " << c.steps << " nose " << c.nose << " seed " << c.seed);
    std::mt19937 rng(c.seed);
    ShaftShape shape;
    if (c.steps > 0) {
      shape.minSteps = shape.maxSteps = c.steps;
      shape.fillets = false;
    }
    TurnSize size;
    size.noseRadius = c.nose;
    const TToolPtr tool = MakeTurn(size);
    const std::vector<TraceVertex_t> outline = ShaftOutline(rng, shape);
    const ShaftInStock job(outline);
    ASSERT_NE(job.regions.l, nullptr);
    BorrowedRegionNode r(job.regions.l->trace);
    const double height = job.top - 1.5 * c.nose - 0.5;
    const Vec3_t s{-4.5, height, 0}, e{job.length + 4.5, height, 0};
    ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, tool.get(), r.node), ERR_OK);
    // A sharp corner follows the carried part itself.
    JudgeCarriedPass(CarriedPart(outline, t, -4 - 2 * c.nose - 1, job.length + 4 + 2 * c.nose + 1),
                     Flat(t, r.node->traceList->trace), c.nose, t, -4, job.length + 4, height);
  }
}

// Distance between the segments ab and cd.
double SegSegDist(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
  auto orient = [](const Pt& p, const Pt& q, const Pt& r) {
    return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
  };
  const double o1 = orient(a, b, c), o2 = orient(a, b, d), o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return 0.0;
  return std::min({SegDist(a, c, d), SegDist(b, c, d), SegDist(c, a, b), SegDist(d, a, b)});
}

// A grooving insert as wide as a groove or wider, and narrower, over a
// groove in a shaft: the pass is found, and at every point of it the
// insert (its corner centres running from the reference point back by
// a - r and ahead by g - r along the axis, grown by R) keeps R from the part
// and the stock's ends, and touches them within the tolerance wherever the
// pass leaves the stock's top: it follows the part as far down as the
// insert reaches and bridges a groove it does not fit.
TEST(TurnFinishClipper, GroovingInsertsAsWideAsTheGrooveOrWider) {
  const double t = Chord();
  struct Case {
    double r, w, groove, allowance;
  };
  std::vector<Case> cases;
  for (const double r : {0.0, 0.2, 0.8}) {
    for (const double groove : {1.0, 2.0, 3.0}) {
      for (const double w : {groove, groove + 1.0, 2 * groove + 0.5, 1.6}) {
        if (w < 2 * r) continue;
        for (const double allowance : {0.0, 0.3}) cases.push_back({r, w, groove, allowance});
      }
    }
  }
  const size_t stride = static_cast<size_t>(testsupport::JudgeStride());
  for (const Case& c : cases) {
    for (const int32_t reference : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "r " << c.r << " w " << c.w << " groove " << c.groove << " allowance "
                                      << c.allowance << " reference " << reference);
      const TToolPtr tool = GroovingTool(c.r, c.w, reference);
      const double gx = 10, big = c.r + c.allowance, top = 14;
      // The region's part side and stock ends, without its top.
      const Poly walls = {{0, top}, {0, 10}, {gx, 10}, {gx, 7}, {gx + c.groove, 7}, {gx + c.groove, 10}, {25, 10},
                          {25, top}};
      TraceOwner region(PolylineTrace({{0, 10, 0}, {gx, 10, 0}, {gx, 7, 0}, {gx + c.groove, 7, 0},
                                       {gx + c.groove, 10, 0}, {25, 10, 0}, {25, top, 0}, {0, top, 0}, {0, 10, 0}}));
      BorrowedRegionNode node(region.trace);
      const Vec3_t s{-0.5, 12, 0}, e{25.5, 12, 0};
      ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, c.allowance, &s, &e, tool.get(), node.node), ERR_OK);
      const double near = std::max(c.r, 0.1 * t);
      const double a = reference == 0 ? near : reference == 1 ? c.w / 2 : c.w - c.r;
      const double g = reference == 0 ? c.w - c.r : reference == 1 ? c.w / 2 : near;
      const double back = std::max(a - c.r, 0.0), ahead = std::max(g - c.r, 0.0);
      const Poly pass = Dense(Flat(t, node.node->traceList->trace), 0.02, false);
      ASSERT_FALSE(pass.empty());
      double lowest = 1e300;
      for (size_t i = 0; i < pass.size(); ++i) {
        const Pt& p = pass[i];
        if (p.x > gx - 1 && p.x < gx + c.groove + 1) lowest = std::min(lowest, p.y);
        if (i % stride != 0) continue;
        const Pt from{p.x - back, p.y}, to{p.x + ahead, p.y};
        double d = 1e300;
        for (size_t j = 0; j + 1 < walls.size(); ++j) d = std::min(d, SegSegDist(from, to, walls[j], walls[j + 1]));
        EXPECT_GE(d, big - 2 * t) << p.x << " " << p.y;
        if (p.y < top - 1e-6) {
          EXPECT_LE(d, big + 2 * t) << p.x << " " << p.y;
        }
      }
      // The lowest the insert gets over the groove: on its floor when it
      // fits between the walls with R either side, else resting on both
      // edges, its rounded ends sinking in by as much as the gap allows. An
      // insert that fits with no room to spare may do either.
      const double gap = (c.groove - back - ahead) / 2;
      const double floor = 7 + big;
      const double bridge = gap <= 0 ? 10 + big : 10 + std::sqrt(std::max(0.0, big * big - gap * gap));
      if (std::fabs(gap - big) <= 2 * t) {
        EXPECT_TRUE(std::fabs(lowest - floor) <= 2 * t || std::fabs(lowest - bridge) <= 2 * t) << lowest;
      } else {
        EXPECT_NEAR(lowest, gap > big ? floor : bridge, 2 * t);
      }
    }
  }
}

// A shaft whose face corner is a round or a chamfer, in a stock whose face
// lies on the part's, in front of it by less than the nose or far in front:
// the pass carried past the stock's face rolls round the corner from below
// its first point, so that every point of the part but the faces at its
// ends comes within R of the pass (a lead level with the corner's first
// point leaves the start of the round or chamfer beyond the nose), and no
// point of the pass comes nearer the part than R.
TEST(TurnFinishClipper, FaceCornerFinishedWhereverTheStockFaceLies) {
  const double t = Chord(), r = 0.6, c = 1.2, k = 1 - std::sqrt(0.5);
  struct Case {
    const char* what;
    bool round;
    double front;  // the stock's face on the axis
  };
  const Case cases[] = {
      {"round, flush", true, 0.0},     {"round, within the nose", true, -0.3}, {"round, overhanging", true, -4.0},
      {"chamfer, flush", false, 0.0},  {"chamfer, within the nose", false, -0.3},
      {"chamfer, overhanging", false, -4.0},
  };
  TurnSize size;
  size.noseRadius = r;
  const TToolPtr tool = MakeTurn(size);
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.what);
    std::vector<TraceVertex_t> outline = {ShaftVertex(0, 10 - c)};
    if (cs.round) outline.push_back(ShaftVertex(c * k, 10 - c * k, TRACE_VF_ARC));
    for (const TraceVertex_t& v : {ShaftVertex(c, 10), ShaftVertex(20, 10), ShaftVertex(20, 7), ShaftVertex(30, 7),
                                   ShaftVertex(30, 0), ShaftVertex(0, 0), ShaftVertex(0, 10 - c)})
      outline.push_back(v);
    TraceOwner part(TraceFromVertices(outline));
    const double top = 13;
    TraceOwner stock(PolylineTrace({{cs.front, 0, 0}, {34, 0, 0}, {34, top, 0}, {cs.front, top, 0}, {cs.front, 0, 0}}));
    OwnedTraceList regions;
    ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &regions.l), ERR_OK);
    ASSERT_NE(regions.l, nullptr);
    BorrowedRegionNode node(regions.l->trace);
    const double level = (top + 10 + r) / 2;
    const Vec3_t s{cs.front - 2 * r, level, 0}, e{34 + 2 * r, level, 0};
    ASSERT_EQ(TurnProfilePass(TURN_SIDE_OUTSIDE, t, 0.0, &s, &e, tool.get(), node.node), ERR_OK);
    ASSERT_NE(node.node->traceList, nullptr);
    SegIndex passIndex, partIndex;
    passIndex.AddRun(Dense(Flat(t, node.node->traceList->trace), 0.01, false), false);
    const Poly partPoly = Flat(t / 10, part.trace);
    partIndex.AddRun(partPoly, true);
    for (const Pt& p : Dense(Flat(t, node.node->traceList->trace), 0.01, false)) {
      EXPECT_GE(partIndex.Dist(p, 2 * r), r - t) << "pass point " << p.x << " " << p.y;
    }
    // Every point of the part the nose can touch (its centre out along the
    // normal clear of the part: not in the step's inner corner).
    int judged = 0;
    for (size_t i = 0; i < partPoly.size(); ++i) {
      const Pt& a = partPoly[i];
      const Pt& b = partPoly[(i + 1) % partPoly.size()];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // The outline runs clockwise: outward is to the left of travel.
      const Pt n{-(b.y - a.y) / len, (b.x - a.x) / len};
      for (const Pt& p : Dense({a, b}, 0.01, false)) {
        // Not the faces at the part's ends nor the axis: facing and parting
        // take those.
        if (p.x < 1e-9 || p.x > 30 - 1e-9 || p.y < 1e-9) continue;
        if (partIndex.Dist({p.x + r * n.x, p.y + r * n.y}, 2 * r) < r - 1e-9) continue;
        EXPECT_LE(passIndex.Dist(p, 2 * r), r + t) << "part point " << p.x << " " << p.y;
        ++judged;
      }
    }
    EXPECT_GT(judged, 0);
  }
}

}  // namespace
}  // namespace turn_finish_clipper_test
