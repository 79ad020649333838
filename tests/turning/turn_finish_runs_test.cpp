// The finishing pass offsets each run of consecutive part-side stretches as
// one trace where no stretch is lengthened or moved; stretch by stretch it
// makes the same loop. Both ways are taken through the pass's own entry on
// generated regions of the shapes turned parts have (shafts of 20 to 500
// segments with and without arcs, fine teeth, grooves narrower and wider than
// twice the offset, a groove exactly twice the offset wide, chamfers, tiny
// segments), as outsides, bores and faces, with corner radii 0.8, 0.4 and 0
// and allowances 0 and 0.3, at the chord tolerance t with R = r + allowance:
//   - both give the same result code and, on success, the same start and
//     end, and each pass's points lie within 1e-6 + t of the other pass;
//   - no point of the pass by runs comes nearer than R - t to the part side,
//     and none lies outside the region;
// and a run whose offset is taken as failed falls back to its stretches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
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
#include "turning/internal/TurnFinishRuns.h"

namespace turn_finish_runs_test {
namespace {

using namespace testsupport::xy_names;

// Points along a polyline at most step apart.
Poly Dense(const Poly& run, double step) {
  Poly out;
  for (size_t i = 0; i + 1 < run.size(); ++i) {
    const Pt& a = run[i];
    const Pt& b = run[i + 1];
    const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / step)));
    for (int j = 0; j < k; ++j) out.push_back({a.x + (b.x - a.x) * j / k, a.y + (b.y - a.y) * j / k});
  }
  if (!run.empty()) out.push_back(run.back());
  return out;
}

// Segments bucketed in square cells of 1, for distances up to a cap: beyond
// the cap the answer is only known to be larger.
class SegIndex {
 public:
  void AddRun(const Poly& run, bool closed) {
    for (size_t i = 0; i + 1 < run.size(); ++i) Add(run[i], run[i + 1]);
    if (closed && run.size() > 2) Add(run.back(), run.front());
  }
  double Dist(const Pt& p, double cap) const {
    double best = 1e300;
    for (long cx = Cell(p.x - cap); cx <= Cell(p.x + cap); ++cx) {
      for (long cy = Cell(p.y - cap); cy <= Cell(p.y + cap); ++cy) {
        const auto it = cells_.find(Key(cx, cy));
        if (it == cells_.end()) continue;
        for (const int id : it->second) {
          const auto& seg = segs_[static_cast<size_t>(id)];
          best = std::min(best, SegDist(p, seg.first, seg.second));
        }
      }
    }
    return best;
  }

 private:
  void Add(const Pt& a, const Pt& b) {
    const int id = static_cast<int>(segs_.size());
    segs_.push_back({a, b});
    for (long cx = Cell(std::min(a.x, b.x)); cx <= Cell(std::max(a.x, b.x)); ++cx) {
      for (long cy = Cell(std::min(a.y, b.y)); cy <= Cell(std::max(a.y, b.y)); ++cy) cells_[Key(cx, cy)].push_back(id);
    }
  }
  static long Cell(double v) { return static_cast<long>(std::floor(v)); }
  static long long Key(long cx, long cy) { return (static_cast<long long>(cx) << 32) ^ (cy & 0xffffffffLL); }
  std::vector<std::pair<Pt, Pt>> segs_;
  std::unordered_map<long long, std::vector<int>> cells_;
};

// Even-odd point-in-polygon, the ring's edges bucketed by the rows of y
// (a quarter high) they span.
class RingInside {
 public:
  explicit RingInside(const Poly& ring) : ring_(ring) {
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const long lo = Row(std::min(ring[i].y, ring[j].y)), hi = Row(std::max(ring[i].y, ring[j].y));
      for (long r = lo; r <= hi; ++r) rows_[r].push_back({i, j});
    }
  }
  bool operator()(const Pt& p) const {
    const auto it = rows_.find(Row(p.y));
    if (it == rows_.end()) return false;
    bool in = false;
    for (const auto& [i, j] : it->second) {
      const Pt& a = ring_[i];
      const Pt& b = ring_[j];
      if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
  }

 private:
  static long Row(double y) { return static_cast<long>(std::floor(4.0 * y)); }
  const Poly& ring_;
  std::unordered_map<long, std::vector<std::pair<size_t, size_t>>> rows_;
};

// ---- Outlines: over the top from the face at (0, r0) to the axis --------------

using Outline = std::vector<TraceVertex_t>;

Outline RandomShaft(unsigned seed, int steps, bool arcs, double minGroove, double maxGroove) {
  std::mt19937 rng(seed);
  ShaftShape shape;
  shape.minSteps = shape.maxSteps = steps;
  shape.fillets = arcs;
  shape.minGroove = minGroove;
  shape.maxGroove = maxGroove;
  shape.maxDepth = 1.5;
  return ShaftOutline(rng, shape);
}

// Gear-like teeth along a diameter: rising flank, top, falling flank, root.
Outline Teeth(int count, double pitch, double height) {
  Outline vs{ShaftVertex(0, 10)};
  double x = 2;
  vs.push_back(ShaftVertex(x, 10));
  for (int i = 0; i < count; ++i) {
    vs.push_back(ShaftVertex(x + 0.2 * pitch, 10 + height));
    vs.push_back(ShaftVertex(x + 0.5 * pitch, 10 + height));
    vs.push_back(ShaftVertex(x + 0.7 * pitch, 10));
    x += pitch;
    vs.push_back(ShaftVertex(x, 10));
  }
  vs.push_back(ShaftVertex(x + 2, 10));
  vs.push_back(ShaftVertex(x + 2, 0));
  return vs;
}

// A groove exactly `width` wide between two diameters, with 45 degree
// chamfers on the shoulders either side.
Outline GrooveOfWidth(double width) {
  return {ShaftVertex(0, 9),         ShaftVertex(1, 10),        ShaftVertex(8, 10),         ShaftVertex(8, 7.5),
          ShaftVertex(8 + width, 7.5), ShaftVertex(8 + width, 10), ShaftVertex(16, 10),       ShaftVertex(17, 11),
          ShaftVertex(25, 11),       ShaftVertex(26, 10),       ShaftVertex(26, 0)};
}

// Diameters drawn in tiny segments, with a tiny step and a tiny chamfer.
Outline TinySegments() {
  Outline vs{ShaftVertex(0, 10)};
  double x = 0;
  for (int i = 0; i < 300; ++i) {
    x += i % 3 == 0 ? 0.0005 : 0.004;
    vs.push_back(ShaftVertex(x, 10));
  }
  vs.push_back(ShaftVertex(x, 10.002));
  for (int i = 0; i < 100; ++i) {
    x += 0.003;
    vs.push_back(ShaftVertex(x, 10.002));
  }
  vs.push_back(ShaftVertex(x + 0.001, 10.003));
  vs.push_back(ShaftVertex(x + 4, 10.003));
  vs.push_back(ShaftVertex(x + 4, 8));
  vs.push_back(ShaftVertex(x + 9, 8));
  vs.push_back(ShaftVertex(x + 9, 0));
  return vs;
}

// ---- Regions of the three sides --------------------------------------------------

// A region with the pass's start and end and the part side's extent.
struct SideRegion {
  TraceOwner owned;  // the region when built here
  OwnedTraceList regions;
  Trace_t* region = nullptr;
  Vec3_t start{}, end{};
};

void Extent(const Outline& vs, double* length, double* lo, double* hi) {
  *length = 0;
  *lo = 1e300;
  *hi = -1e300;
  for (size_t i = 0; i + 1 < vs.size(); ++i) {
    *length = std::max(*length, vs[i].x);
    *lo = std::min(*lo, vs[i].y);
    *hi = std::max(*hi, vs[i].y);
  }
}

// Outside: the shaft in a stock rectangle reaching past both ends.
void OutsideRegion(const Outline& vs, double big, SideRegion* out) {
  double length = 0, lo = 0, hi = 0;
  Extent(vs, &length, &lo, &hi);
  const double top = hi + 3;
  TraceOwner part(TraceFromVertices(vs));
  TraceOwner stock(PolylineTrace({{-4, 0, 0}, {length + 4, 0, 0}, {length + 4, top, 0}, {-4, top, 0}, {-4, 0, 0}}));
  ASSERT_EQ(TurnMachiningRegions(stock.trace, part.trace, &out->regions.l), ERR_OK);
  ASSERT_NE(out->regions.l, nullptr);
  out->region = out->regions.l->trace;
  const double height = top - 1.5 * big - 0.5;
  out->start = {-4.5, height, 0};
  out->end = {length + 4.5, height, 0};
}

// Inside: the outline mirrored into a bore wall above a drilled hole, the
// region drawn past the face.
void BoreRegion(const Outline& vs, SideRegion* out) {
  double length = 0, lo = 0, hi = 0;
  Extent(vs, &length, &lo, &hi);
  const double c = hi + 8, hole = 4;
  std::vector<TraceVertex_t> ring{ShaftVertex(-3, hole), ShaftVertex(length, hole)};
  for (size_t i = vs.size() - 1; i-- > 0;) ring.push_back(ShaftVertex(vs[i].x, c - vs[i].y, vs[i].flags));
  ring.push_back(ShaftVertex(-3, c - vs[0].y));
  ring.push_back(ShaftVertex(-3, hole));
  out->owned.trace = TraceFromVertices(ring);
  out->region = out->owned.trace;
  out->start = {-3.5, hole + 1, 0};
  out->end = {length + 0.5, hole + 1, 0};
}

// Face: the outline turned about the diagonal into a face profile (radius
// as the axial coordinate), the material left of it, the stock face right.
void FaceRegion(const Outline& vs, double big, SideRegion* out) {
  double length = 0, lo = 0, hi = 0;
  Extent(vs, &length, &lo, &hi);
  const double stock = hi + 4;
  std::vector<TraceVertex_t> ring;
  for (size_t i = 0; i + 1 < vs.size(); ++i) ring.push_back(ShaftVertex(vs[i].y, vs[i].x, vs[i].flags));
  ring.push_back(ShaftVertex(stock, length));
  ring.push_back(ShaftVertex(stock, 0));
  ring.push_back(ShaftVertex(vs[0].y, 0));
  out->owned.trace = TraceFromVertices(ring);
  out->region = out->owned.trace;
  out->start = {stock - 1.5 * big - 0.5, length + 0.5, 0};
  out->end = {stock - 1.5 * big - 0.5, -0.5, 0};
}

// The pass of a copy of the region made one way; the code, and the pass.
struct PassRun {
  ErrorKind rc = ERR_OK;
  TraceOwner pass;
  TraceOwner region;  // the copy, made clockwise by the pass
};

void RunPass(TurnPassOffsets mode, int32_t side, double t, double allowance, const SideRegion& in, const TTool_t* tool,
             PassRun* out) {
  ASSERT_EQ(TraceCopy(in.region, &out->region.trace), ERR_OK);
  BorrowedRegionNode node(out->region.trace);
  out->rc = TurnProfilePassWith(mode, side, t, allowance, &in.start, &in.end, tool, node.node);
  if (out->rc == ERR_OK) {
    ASSERT_NE(node.node->traceList, nullptr);
    ASSERT_EQ(TraceCopy(node.node->traceList->trace, &out->pass.trace), ERR_OK);
  }
}

// The part side of a clockwise region: its stretches of classes 2, 3, 4.
// Every vertex of the stretch carries the stock's mark: a stretch of the
// stock's ends, which the pass goes past.
bool OnStock(const Trace_t* stretch) {
  const RingNode_t* n = stretch->nodes;
  do {
    if ((TraceNodeVertex(n)->flags & kTurnMarkBits) != kTurnMarkStock) return false;
    n = RingNodeNext(n);
  } while (n != stretch->nodes);
  return true;
}

SegIndex PartSide(int32_t side, const Trace_t* region, double chord) {
  OwnedTraceList l3, l4, l2, l1;
  EXPECT_EQ(TurnSplitByFacing(side, region, &l3.l, &l4.l, &l2.l, &l1.l), ERR_OK);
  SegIndex index;
  for (const TraceListNode_t* list : {l3.l, l4.l, l2.l}) {
    const TraceListNode_t* n = list;
    if (n == nullptr) continue;
    do {
      // The stock's ends are no part walls: the pass goes past them.
      if (!OnStock(n->trace)) index.AddRun(Flat(chord, n->trace), false);
      n = TraceListNext(n);
    } while (n != list);
  }
  return index;
}

// The points along one pass (at most 0.05 apart) farther than reach from
// the other.
int FarPoints(const Poly& from, const Poly& to, double reach) {
  SegIndex index;
  index.AddRun(to, false);
  int far = 0;
  for (const Pt& p : Dense(from, 0.05)) far += index.Dist(p, 2.0 * reach) > reach;
  return far;
}

struct Shape {
  std::string name;
  Outline outline;
  // A groove drawn for each case, this much wider than 2 R, instead of
  // the outline.
  double grooveOver2R = 0.0;
  bool relativeGroove = false;
  bool exactGroove = false;
};

std::vector<Shape> Shapes() {
  std::vector<Shape> shapes;
  for (const bool arcs : {true, false}) {
    const std::string a = arcs ? " arcs" : " plain";
    shapes.push_back({"shaft 20" + a, RandomShaft(104 + arcs, 5, arcs, 0.4, 1.2)});
    shapes.push_back({"shaft 100" + a, RandomShaft(7 + arcs, 28, arcs, 0.4, 1.2)});
    shapes.push_back({"shaft 500" + a, RandomShaft(31 + arcs, 140, arcs, 0.4, 1.2)});
    shapes.push_back({"grooves" + a, RandomShaft(11041 + arcs, 8, arcs, 0.8, 3.0)});
  }
  shapes.push_back({"teeth", Teeth(40, 0.8, 0.5)});
  shapes.push_back({"groove 2 R - 0.3", {}, -0.3, true, false});
  shapes.push_back({"groove 2 R + 0.3", {}, 0.3, true, false});
  shapes.push_back({"groove 2 R - 1e-7", {}, -1e-7, true, false});
  shapes.push_back({"groove 2 R + 1e-7", {}, 1e-7, true, false});
  shapes.push_back({"groove exactly 2 R", {}, 0.0, true, true});
  shapes.push_back({"tiny segments", TinySegments()});
  return shapes;
}

TEST(TurnFinishRuns, RunsMakeTheSameLoopAsStretches) {
  const double t = Chord();
  const std::vector<Shape> shapes = Shapes();
  struct Case {
    size_t shape;
    int32_t side;
    double nose, allowance;
  };
  std::vector<Case> cases;
  for (size_t s = 0; s < shapes.size(); ++s) {
    for (const int32_t side : {TURN_SIDE_OUTSIDE, TURN_SIDE_INSIDE, TURN_SIDE_FACE}) {
      for (const double nose : {0.8, 0.4, 0.0}) {
        for (const double allowance : {0.0, 0.3}) cases.push_back({s, side, nose, allowance});
      }
    }
  }
  // Under the sanitizers a share of the cases, the large shafts among them.
  const int count = testsupport::JudgeCases(static_cast<int>(cases.size()), 4);
  std::vector<size_t> order(cases.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 37) % cases.size();
  int passes = 0, byRuns = 0;
  for (int k = 0; k < count; ++k) {
    const Case& c = cases[order[static_cast<size_t>(k)]];
    const Shape& shape = shapes[c.shape];
    const double big = c.nose + c.allowance;
    SCOPED_TRACE(testing::Message() << shape.name << " side " << c.side << " nose " << c.nose << " allowance "
                                    << c.allowance);
    const Outline outline =
        shape.relativeGroove ? GrooveOfWidth(std::max(2.0 * big + shape.grooveOver2R, 0.2)) : shape.outline;
    SideRegion region;
    if (c.side == TURN_SIDE_OUTSIDE) OutsideRegion(outline, big, &region);
    if (c.side == TURN_SIDE_INSIDE) BoreRegion(outline, &region);
    if (c.side == TURN_SIDE_FACE) FaceRegion(outline, big, &region);
    ASSERT_NE(region.region, nullptr);
    TurnSize size;
    size.noseRadius = c.nose;
    const TToolPtr tool = MakeTurn(size);
    PassRun runs, stretches;
    RunPass(TurnPassOffsets::kRuns, c.side, t, c.allowance, region, tool.get(), &runs);
    RunPass(TurnPassOffsets::kPerStretch, c.side, t, c.allowance, region, tool.get(), &stretches);
    ASSERT_EQ(runs.rc, stretches.rc);
    if (runs.rc != ERR_OK) continue;
    ++passes;
    // The runs are taken where a corner radius or allowance is offset and
    // the insert's near corner lies within the radius.
    if (big > 1e-6 && c.nose >= 0.1 * t) ++byRuns;
    const Poly a = Flat(0.1 * t, runs.pass.trace), b = Flat(0.1 * t, stretches.pass.trace);
    ASSERT_GE(a.size(), 2u);
    ASSERT_GE(b.size(), 2u);
    EXPECT_LE(std::hypot(a.front().x - b.front().x, a.front().y - b.front().y), 1e-6);
    EXPECT_LE(std::hypot(a.back().x - b.back().x, a.back().y - b.back().y), 1e-6);
    EXPECT_EQ(FarPoints(a, b, 1e-6 + t), 0) << "points of the pass by runs farther than 1e-6 + t from the pass by stretches";
    // A groove exactly 2 R wide is where the offsets of its two walls meet
    // along its middle: the stretch-by-stretch loop runs down that line to
    // the floor and back, the offset of the run leaves the slit of no width
    // out. Everywhere else each pass lies along the other.
    if (!shape.exactGroove) {
      EXPECT_EQ(FarPoints(b, a, 1e-6 + t), 0) << "points of the pass by stretches farther than 1e-6 + t from the pass by runs";
    }
    // The judge on the pass by runs.
    const SegIndex part = PartSide(c.side, runs.region.trace, 0.1 * t);
    const Poly ring = Flat(0.1 * t, runs.region.trace);
    const RingInside inside(ring);
    SegIndex boundary;
    boundary.AddRun(ring, true);
    // Beyond the ends of a region with stock marks the pass comes in and
    // goes out past the stock.
    double lo = 1e300, hi = -1e300;
    for (const Pt& q : ring) {
      lo = std::min(lo, q.x);
      hi = std::max(hi, q.x);
    }
    int gouges = 0, outside = 0;
    for (const Pt& p : Dense(a, 0.05)) {
      if (big > 0) gouges += part.Dist(p, big) < big - t;
      outside += !inside(p) && boundary.Dist(p, 2.0 * t) > 1e-6 + 0.1 * t && p.x > lo && p.x < hi;
    }
    EXPECT_EQ(gouges, 0) << "points nearer than R - t to the part side";
    EXPECT_EQ(outside, 0) << "points outside the region over the stock";
  }
  // Most cases make a pass, and most of those by runs.
  EXPECT_GE(passes, count * 3 / 4);
  EXPECT_GE(byRuns, passes / 2);
}

// A run whose offset fails falls back to its stretches alone: the pass is
// then the stretch-by-stretch pass, with the same ends (its pieces come in
// ring order rather than by class, which moves a few points of arcs cut and
// merged again by less than 1e-4, so the loops are compared within t).
TEST(TurnFinishRuns, ARunWhoseOffsetFailsFallsBackToItsStretches) {
  const double t = Chord();
  const std::vector<Shape> shapes = Shapes();
  for (const Shape& shape : shapes) {
    if (shape.relativeGroove || shape.outline.size() > 200) continue;
    for (const int32_t side : {TURN_SIDE_OUTSIDE, TURN_SIDE_INSIDE, TURN_SIDE_FACE}) {
      SCOPED_TRACE(testing::Message() << shape.name << " side " << side);
      SideRegion region;
      if (side == TURN_SIDE_OUTSIDE) OutsideRegion(shape.outline, 0.8, &region);
      if (side == TURN_SIDE_INSIDE) BoreRegion(shape.outline, &region);
      if (side == TURN_SIDE_FACE) FaceRegion(shape.outline, 0.8, &region);
      TurnSize size;
      size.noseRadius = 0.8;
      const TToolPtr tool = MakeTurn(size);
      PassRun refused, stretches;
      RunPass(TurnPassOffsets::kRunsRefused, side, t, 0.0, region, tool.get(), &refused);
      RunPass(TurnPassOffsets::kPerStretch, side, t, 0.0, region, tool.get(), &stretches);
      ASSERT_EQ(refused.rc, stretches.rc);
      if (refused.rc != ERR_OK) continue;
      const Poly a = Flat(0.1 * t, refused.pass.trace), b = Flat(0.1 * t, stretches.pass.trace);
      EXPECT_LE(std::hypot(a.front().x - b.front().x, a.front().y - b.front().y), 1e-9);
      EXPECT_LE(std::hypot(a.back().x - b.back().x, a.back().y - b.back().y), 1e-9);
      EXPECT_EQ(FarPoints(a, b, 1e-6 + t), 0);
      EXPECT_EQ(FarPoints(b, a, 1e-6 + t), 0);
    }
  }
}

// The runs of a region in ring order: a shaft in its stock has one run from
// the stock's far wall down over the part and up the near wall (the stock
// walls face the part side's way), starting where a stock-side stretch
// ends; a run is its stretches joined end to end, and every part-side
// stretch lies in exactly one run.
TEST(TurnFinishRuns, RunsFollowTheRingAcrossItsStart) {
  const Outline outline = GrooveOfWidth(2.0);
  SideRegion region;
  OutsideRegion(outline, 0.8, &region);
  // Made clockwise and started mid-way along the part side, so that a run
  // crosses the ring's start.
  PassRun made;
  TurnSize size;
  const TToolPtr tool = MakeTurn(size);
  RunPass(TurnPassOffsets::kRuns, TURN_SIDE_OUTSIDE, Chord(), 0.0, region, tool.get(), &made);
  ASSERT_EQ(made.rc, ERR_OK);
  const std::vector<Vec3_t> points = [&] {
    std::vector<Vec3_t> v;
    RingNode_t* n = made.region.trace->nodes;
    for (int i = 0; i + 1 < RingCount(made.region.trace); ++i, n = RingNodeNext(n)) v.push_back(TraceVertexPos(TraceNodeVertex(n)));
    return v;
  }();
  for (size_t shift : {size_t{0}, size_t{3}, points.size() / 2}) {
    SCOPED_TRACE(shift);
    TraceOwner ring;
    ASSERT_EQ(TraceCreate(&ring.trace), ERR_OK);
    for (size_t i = 0; i <= points.size(); ++i) {
      const Vec3_t& p = points[(i + shift) % points.size()];
      const TraceVertex_t v = ShaftVertex(p.x, p.y);
      ASSERT_EQ(TraceAddVertex(ring.trace, &v), ERR_OK);
    }
    OwnedTraceList l3, l4, l2, l1;
    TurnPartRuns runs;
    ASSERT_EQ(TurnSplitByFacingRuns(TURN_SIDE_OUTSIDE, ring.trace, &l3.l, &l4.l, &l2.l, &l1.l, &runs), ERR_OK);
    ASSERT_EQ(runs.runs.size(), 1u);
    int stretches = 0;
    for (const TraceListNode_t* list : {l3.l, l4.l, l2.l}) stretches += BsListCount(list);
    EXPECT_EQ(BsListCount(runs.runs[0]), stretches);
    TraceOwner joined;
    ASSERT_EQ(TurnJoinRun(runs.runs[0], &joined.trace), ERR_OK);
    // The run begins and ends where the one stock-side stretch ends and
    // begins, and passes every vertex of the ring off the stock side.
    ASSERT_EQ(BsListCount(l1.l), 1);
    const Vec3_t s1 = TraceVertexPos(TraceFirstVertex(l1.l->trace)), e1 = TraceVertexPos(TraceLastVertex(l1.l->trace));
    const Vec3_t sr = TraceVertexPos(TraceFirstVertex(joined.trace)), er = TraceVertexPos(TraceLastVertex(joined.trace));
    EXPECT_NEAR(sr.x, e1.x, 1e-9);
    EXPECT_NEAR(sr.y, e1.y, 1e-9);
    EXPECT_NEAR(er.x, s1.x, 1e-9);
    EXPECT_NEAR(er.y, s1.y, 1e-9);
    EXPECT_EQ(RingCount(joined.trace) + RingCount(l1.l->trace), static_cast<int>(points.size()) + 2);
  }
}

// A region that touches itself: a tooth of the part reaching the stock's
// top at one point splits the material into two pockets joined there, and
// the part side runs into that point and out again; beside it the tooth
// stopping 1 below the top, where the nose cannot pass over it. Taken by
// runs or stretch by stretch, the pass gets the same code, the pass's own
// when refused, and a pass made is sound: nowhere nearer than R - t to the
// part side nor outside the region.
TEST(TurnFinishRuns, ARegionTouchingItselfGivesASoundPassOrAClearCode) {
  const double t = Chord();
  for (const double peak : {14.0, 13.0}) {
    SCOPED_TRACE(peak);
    // Clockwise: the stock's top from left to right, then the part back.
    SideRegion region;
    region.owned.trace = PolylineTrace({{-4, 14, 0}, {7, 14, 0}, {24, 14, 0}, {24, 10, 0}, {9, 10, 0}, {7, peak, 0},
                                        {5, 10, 0}, {-4, 10, 0}, {-4, 14, 0}});
    region.region = region.owned.trace;
    region.start = {-4.5, 11.5, 0};
    region.end = {24.5, 11.5, 0};
    TurnSize size;
    size.noseRadius = 0.8;
    const TToolPtr tool = MakeTurn(size);
    std::vector<ErrorKind> codes;
    for (const TurnPassOffsets mode : {TurnPassOffsets::kRuns, TurnPassOffsets::kPerStretch}) {
      SCOPED_TRACE(mode == TurnPassOffsets::kRuns ? "runs" : "stretches");
      PassRun made;
      RunPass(mode, TURN_SIDE_OUTSIDE, t, 0.0, region, tool.get(), &made);
      codes.push_back(made.rc);
      if (made.rc != ERR_OK) {
        EXPECT_TRUE(made.rc == TURN_ERR_NOTHING || made.rc == TURN_ERR_MANY) << made.rc;
        EXPECT_EQ(made.pass.trace, nullptr);
        continue;
      }
      const SegIndex part = PartSide(TURN_SIDE_OUTSIDE, made.region.trace, 0.1 * t);
      const Poly ring = Flat(0.1 * t, made.region.trace);
      const RingInside inside(ring);
      SegIndex boundary;
      boundary.AddRun(ring, true);
      int gouges = 0, outside = 0;
      for (const Pt& p : Dense(Flat(0.1 * t, made.pass.trace), 0.02)) {
        gouges += part.Dist(p, 0.8) < 0.8 - t;
        outside += !inside(p) && boundary.Dist(p, 2.0 * t) > 1e-6 + 0.1 * t;
      }
      EXPECT_EQ(gouges, 0);
      EXPECT_EQ(outside, 0);
    }
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], codes[1]);
  }
}

}  // namespace
}  // namespace turn_finish_runs_test
