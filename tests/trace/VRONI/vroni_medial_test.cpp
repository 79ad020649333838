/*
 * Checks the path from loaded traces through the Voronoi diagram to lists of axis traces, on
 * shapes whose answer can be worked out by hand. Traces are loaded into a kit, the diagram is
 * computed, medial edges are marked, and a filter then picks the edges to be written as traces and
 * chained; the VroniMedialAxis tests hand over a kit that is merely loaded, while the edge tests
 * take the steps one by one. Diagram nodes are in the kit's own shifted and scaled units, while
 * VroniNodePoint and finished traces use the units of the input. Vertices carry the index of their
 * diagram node in auxIndex0, which is how the tests look up a clearance. The last tests need no
 * kit and step through small graphs linked by hand.
 */
#include "trace/VRONI/VRONIMedial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/trace/trace_test_util.h"
#include "tests/voronoi/vroni_test_util.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/traceMeasure.h"
#include "voronoi/VroniKit.h"

namespace {

// Used both for computing the diagram and for sampling curves, in the units of the input traces.
constexpr double kTol = 1e-3;

// A kit with the traces loaded and the diagram computed.
KitPtr ComputedKit(const std::vector<const Trace_t*>& traces, double tolerance = kTol) {
  KitPtr kit(VroniCreate());
  // A failed load is recorded but does not stop the helper, so the caller still gets a kit.
  for (const Trace_t* t : traces) EXPECT_EQ(VroniLoadTrace(t, kit.get()), ERR_OK);
  kit->ComputeDiagram(tolerance, "test1.dat", VRONI_COMPUTE_GENERAL);
  EXPECT_EQ(kit->IsDiagramValid(), 1);
  return kit;
}

// Takes the corners without repeating the first. Their order matters: counter-clockwise puts the
// inside on the left, the side the axis tests ask for with 1. The caller owns the result and puts
// it in a handle or appends it to a list.
Trace_t* Polygon(const std::vector<std::pair<double, double>>& corners) {
  std::vector<Vec3_t> pts;
  for (const auto& c : corners) pts.push_back({c.first, c.second, 0.0});
  return MakeClosedPolygon(pts);
}

// The edges between two segments with a node at the point.
std::vector<int32_t> SegmentEdgesAt(const CVroniKit* kit, double x, double y) {
  std::vector<int32_t> out;
  const VroniDiagram_t& d = kit->Diagram();
  // Entries below kVroniFirstIndex are not real edges; the filters refuse them too.
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const VroniEdge_t& e = d.edges[i];
    // Negative node indexes mark edges that run to infinity, which have no point to compare at
    // that end.
    if (e.kind0 != VRONI_SITE_SEGMENT || e.kind1 != VRONI_SITE_SEGMENT || e.node0 < 0 || e.node1 < 0) continue;
    for (int32_t n : {e.node0, e.node1}) {
      Vec3_t p{};
      double r = 0.0;
      EXPECT_EQ(VroniNodePoint(kit, n, &p, &r), ERR_OK);
      // Sites sit on the kit's grid: a corner moves by a few 1e-9.
      if (std::hypot(p.x - x, p.y - y) < 1e-6) out.push_back(static_cast<int32_t>(i));
    }
  }
  return out;
}

std::vector<const TraceListNode_t*> Nodes(const TraceListNode_t* list) {
  std::vector<const TraceListNode_t*> out;
  // The loop below visits a node before testing for the end, so an empty list has to be caught
  // here.
  if (list == nullptr) return out;
  const TraceListNode_t* n = list;
  // The list is circular: the walk ends on returning to the head, and a list of one node gives one
  // entry.
  do {
    out.push_back(n);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

}  // namespace

// ---- Whole diagrams ----------------------------------------------------------------

namespace {

// Distance from a point to a closed polygon's sides.
double PolygonDistance(double x, double y, const std::vector<std::pair<double, double>>& corners) {
  double best = 1e300;
  for (size_t i = 0; i < corners.size(); ++i) {
    const auto& a = corners[i];
    // The index wraps, so the last side runs from the last corner back to the first.
    const auto& b = corners[(i + 1) % corners.size()];
    best = std::min(best, TestSites::SegmentDistance({x, y}, {a.first, a.second}, {b.first, b.second}));
  }
  return best;
}

// The outer square runs counter-clockwise and the hole clockwise, so the ring's material lies to
// the left of both and one side argument selects it.
const std::vector<std::pair<double, double>> kOuter = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const std::vector<std::pair<double, double>> kHole = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};

// The square ring between kOuter and kHole as a trace list.
void RingList(TraceListHandle* list) {
  ASSERT_EQ(TraceListAppend(Polygon(kOuter), list->addr()), ERR_OK);
  ASSERT_EQ(TraceListAppend(Polygon(kHole), list->addr()), ERR_OK);
}

// The ring's axis: a branch into each outer corner and, between the four
// branch points, chains through the straight middles and the parabolas about
// the hole's corners, every point as far from the hole as from the outside.
void ExpectRingAxis(const TraceListNode_t* axis, const CVroniKit* kit) {
  const std::vector<const TraceListNode_t*> nodes = Nodes(axis);
  // Near the outer corner (0, 0) the branch point is about (1.757, 1.757), equally far from two
  // sides and from the hole's corner (3, 3). The chain from there follows a parabola to (3, 1.5),
  // a straight piece to (7, 1.5) and a second parabola to the next branch point. Four corners and
  // four such chains make eight traces.
  ASSERT_EQ(nodes.size(), 8u);
  int branches = 0, chains = 0;
  for (const TraceListNode_t* n : nodes) {
    const std::vector<TraceVertex_t> vs = Vertices(n->trace);
    ASSERT_GE(vs.size(), 2u);
    // A corner branch is straight and needs just its two ends, while a chain holds the samples of
    // two parabolas, so the vertex count tells them apart.
    if (vs.size() == 2) {
      ++branches;
      continue;
    }
    ++chains;
    EXPECT_GT(vs.size(), 10u) << "parabolas sampled";
    for (const TraceVertex_t& v : vs) {
      EXPECT_NEAR(PolygonDistance(v.x, v.y, kOuter), PolygonDistance(v.x, v.y, kHole), 1e-6);
    }
    for (const TraceVertex_t* end : {&vs.front(), &vs.back()}) {
      // Node indexes mean something only together with the kit they came from.
      // VroniMedialAxisOfList does not hand its kit out, so its caller passes null and this part
      // is skipped.
      if (kit == nullptr) continue;
      Vec3_t p{};
      double r = 0.0;
      ASSERT_EQ(VroniNodePoint(kit, end->auxIndex0, &p, &r), ERR_OK);
      ExpectVec(p, end->x, end->y, 0.0, 1e-9);
      // A node's clearance is its distance from the nearest site, which at a branch point equals
      // the distance from the outer square.
      EXPECT_NEAR(r, PolygonDistance(p.x, p.y, kOuter), 1e-6);
    }
  }
  EXPECT_EQ(branches, 4);
  EXPECT_EQ(chains, 4);
}

}  // namespace

TEST(VroniMedialAxis, RectangleWithTheInscribedCircleGivesItsMiddle) {
  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit(VroniCreate());
  ASSERT_EQ(VroniLoadTrace(rect.get(), kit.get()), ERR_OK);
  TraceListHandle out;
  // The kit is only loaded here; no separate diagram or medial step is needed before this call.
  // The last argument turns on the inscribed circle filter.
  ASSERT_EQ(VroniMedialAxis(kit.get(), 1, kTol, out.addr(), 1), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
  ASSERT_EQ(vs.size(), 2u);
  // Corner bisectors of the 10 by 2 rectangle meet at (1, 1) and (9, 1), so the middle is 8 long
  // with a clearance of 1 throughout. The difference is taken as an absolute value because the
  // direction of the trace is left open.
  EXPECT_NEAR(std::fabs(vs[0].x - vs[1].x), 8.0, 1e-6);
  for (const TraceVertex_t& v : vs) {
    EXPECT_NEAR(v.y, 1.0, 1e-6);
    Vec3_t p{};
    double r = 0.0;
    ASSERT_EQ(VroniNodePoint(kit.get(), v.auxIndex0, &p, &r), ERR_OK);
    EXPECT_NEAR(r, 1.0, 1e-6);
  }

  // Without the filter: the middle and the four corner branches, chained
  // apart at the two branch points.
  TraceListHandle all;
  ASSERT_EQ(VroniMedialAxis(kit.get(), 1, kTol, all.addr(), 0), ERR_OK);
  EXPECT_EQ(BsListCount(all.l), 5);
}

TEST(VroniMedialAxis, RingChainsThroughNodesOfTwoEdges) {
  TraceListHandle list;
  RingList(&list);
  KitPtr kit(VroniCreate());
  ASSERT_EQ(VroniLoadTraceList(kit.get(), kTol, list.l), ERR_OK);
  TraceListHandle axis;
  ASSERT_EQ(VroniMedialAxis(kit.get(), 1, kTol, axis.addr(), 0), ERR_OK);
  ExpectRingAxis(axis.l, kit.get());
}

TEST(VroniMedialAxis, OtherSideAndFailures) {
  TraceListHandle out;
  // A missing kit is an error, in contrast to the kit without sites below.
  EXPECT_EQ(VroniMedialAxis(nullptr, 1, kTol, out.addr(), 0), ERR_EMPTY);
  // No sites: no diagram, no axis, no failure.
  KitPtr empty(VroniCreate());
  EXPECT_EQ(VroniMedialAxis(empty.get(), 1, kTol, out.addr(), 1), ERR_OK);
  EXPECT_EQ(out.l, nullptr);

  // The right of a counter-clockwise rectangle is its outside.
  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit(VroniCreate());
  ASSERT_EQ(VroniLoadTrace(rect.get(), kit.get()), ERR_OK);
  ASSERT_EQ(VroniMedialAxis(kit.get(), 0, kTol, out.addr(), 0), ERR_OK);
  for (const TraceListNode_t* n : Nodes(out.l)) {
    for (const TraceVertex_t& v : Vertices(n->trace)) {
      // The margin of 1e-9 lets vertices on the outline pass; a point further in than that fails.
      EXPECT_FALSE(v.x > 1e-9 && v.x < 10.0 - 1e-9 && v.y > 1e-9 && v.y < 2.0 - 1e-9) << v.x << ", " << v.y;
    }
  }
}

TEST(VroniMedialAxisOfList, RingInAKitOfItsOwn) {
  TraceListHandle list;
  RingList(&list);
  TraceListHandle axis;
  ASSERT_EQ(VroniMedialAxisOfList(list.l, 1, kTol, axis.addr()), ERR_OK);
  ExpectRingAxis(axis.l, nullptr);
}

TEST(VroniVoronoiEdges, KeptEdgesJoinedAndTheBoundSet) {
  TraceListHandle out;
  EXPECT_EQ(VroniVoronoiEdges(nullptr, kTol, nullptr, out.addr()), ERR_EMPTY);

  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit(VroniCreate());
  ASSERT_EQ(VroniLoadTrace(rect.get(), kit.get()), ERR_OK);
  const double bound = 4.5;
  ASSERT_EQ(VroniVoronoiEdges(kit.get(), kTol, &bound, out.addr()), ERR_OK);
  // The one bound passed in must read back exactly from both entries.
  EXPECT_EQ(kit->BoundValue(0), bound);
  EXPECT_EQ(kit->BoundValue(1), bound);
  // The middle and the four corner bisectors (the outside runs to infinity),
  // joined by the default rule, which goes on through a branch point along
  // its one outgoing entry.
  EXPECT_LT(BsListCount(out.l), 5);
  // The total length does not depend on how the pieces are joined: 8 for the middle and the square
  // root of 2 for each corner bisector, about 13.657 together.
  double total = 0.0;
  for (const TraceListNode_t* n : Nodes(out.l)) {
    double length = 0.0;
    ASSERT_EQ(TraceLength(n->trace, &length), ERR_OK);
    total += length;
    for (const TraceVertex_t& v : Vertices(n->trace)) {
      EXPECT_GE(v.y, -1e-6);
      EXPECT_LE(v.y, 2.0 + 1e-6);
    }
  }
  EXPECT_NEAR(total, 8.0 + 4.0 * std::sqrt(2.0), 1e-6);
}

// ---- Edges to traces -----------------------------------------------------------------

TEST(VroniMedialEdgesToTraces, InscribedCircleKeepsTheMiddleOfARectangle) {
  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit = ComputedKit({rect.get()});
  // Has to run before the medial filter is used, since that filter accepts an edge only if its
  // medial flag is set.
  kit->API_ComputeWMAT(1, 0.0, 0.0, 1, 0);

  TraceListHandle all;
  ASSERT_EQ(VroniMedialEdgesToTraces(kit.get(), kTol, VroniMedialEdgeFilter, all.addr(), 0), ERR_OK);
  EXPECT_EQ(BsListCount(all.l), 5) << "the middle piece and a branch into each corner";

  TraceListHandle middle;
  ASSERT_EQ(VroniMedialEdgesToTraces(kit.get(), kTol, VroniMedialEdgeFilter, middle.addr(), 1), ERR_OK);
  ASSERT_EQ(BsListCount(middle.l), 1);
  // Code 0 stands for a straight piece; sampled parabolas carry kVroniBisectorCode instead.
  EXPECT_EQ(middle.l->segmentCode, 0);
  const std::vector<TraceVertex_t> vs = Vertices(middle.l->trace);
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_NEAR(std::fabs(vs[0].x - vs[1].x), 8.0, 1e-6);
  for (const TraceVertex_t& v : vs) {
    EXPECT_NEAR(v.y, 1.0, 1e-6);
    EXPECT_EQ(v.z, 0.0);
    EXPECT_EQ(v.flags, 0);
    // The node index resolves to the vertex and its clearance.
    Vec3_t p{};
    double r = 0.0;
    ASSERT_EQ(VroniNodePoint(kit.get(), v.auxIndex0, &p, &r), ERR_OK);
    ExpectVec(p, v.x, v.y, 0.0, 1e-9);
    EXPECT_NEAR(r, 1.0, 1e-6);
  }
}

TEST(VroniMedialEdgesToTraces, NullKitAndFilter) {
  TraceListHandle out;
  EXPECT_EQ(VroniMedialEdgesToTraces(nullptr, kTol, VroniMedialEdgeFilter, out.addr(), 0), ERR_EMPTY);
  EXPECT_EQ(VroniEdgesToTraces(nullptr, kTol, out.addr()), ERR_EMPTY);
  KitPtr kit(VroniCreate());
  // The filter is a required callback, and its absence is reported differently from a missing kit.
  EXPECT_EQ(VroniMedialEdgesToTraces(kit.get(), kTol, nullptr, out.addr(), 0), ERR_BAD_ARG);
  // A kit without a diagram has no edges.
  EXPECT_EQ(VroniMedialEdgesToTraces(kit.get(), kTol, VroniEdgeFilter, out.addr(), 0), ERR_OK);
  EXPECT_EQ(out.l, nullptr);
}

TEST(VroniEdgeFilters, DeletedAndOpenEdgesAreRefused) {
  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit = ComputedKit({rect.get()});
  kit->API_ComputeWMAT(1, 0.0, 0.0, 1, 0);
  const VroniDiagram_t& d = kit->Diagram();
  // The filters must answer 0 for indexes outside the real edges, both below the first one and, as
  // checked next, one past the last.
  for (int32_t i = 0; i < kVroniFirstIndex; ++i) {
    EXPECT_EQ(VroniEdgeFilter(kit.get(), i), 0);
    EXPECT_EQ(VroniMedialEdgeFilter(kit.get(), i), 0);
  }
  EXPECT_EQ(VroniEdgeFilter(kit.get(), static_cast<int32_t>(d.edges.size())), 0);
  int open = 0, medial = 0;
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const VroniEdge_t& e = d.edges[i];
    // The expected answer is worked out from the edge's own fields: two nodes and not deleted. The
    // medial filter asks for the medial flag on top of that.
    const int both = e.node0 >= 0 && e.node1 >= 0 && !e.deleted ? 1 : 0;
    open += both ? 0 : 1;
    EXPECT_EQ(VroniEdgeFilter(kit.get(), static_cast<int32_t>(i)), both);
    EXPECT_EQ(VroniMedialEdgeFilter(kit.get(), static_cast<int32_t>(i)), both && e.medial ? 1 : 0);
    medial += VroniMedialEdgeFilter(kit.get(), static_cast<int32_t>(i));
  }
  EXPECT_GT(open, 0) << "the outside of the rectangle runs to infinity";
  // The middle and one branch into each of the four corners.
  EXPECT_EQ(medial, 5);
}

TEST(VroniEdgeBisectorTrace, SampledPointsLieOnTheParabola) {
  // A point inside a square: the edges between it and the sides are
  // parabolas.
  const XY c{3.0, 2.0};
  TraceHandle square(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  TraceHandle point(MakeTrace({{c.x, c.y, 0}}));
  KitPtr kit = ComputedKit({square.get(), point.get()});
  TraceListHandle out;
  ASSERT_EQ(VroniEdgesToTraces(kit.get(), kTol, out.addr()), ERR_OK);
  int sampled = 0;
  for (const TraceListNode_t* n : Nodes(out.l)) {
    // Edges between two sides of the square are straight and carry another code, so they are
    // passed over.
    if (n->segmentCode != kVroniBisectorCode) continue;
    ++sampled;
    const std::vector<TraceVertex_t> vs = Vertices(n->trace);
    ASSERT_GE(vs.size(), 3u);
    // Zero on the curve, positive nearer to the sides and negative nearer to the point. At (3, 1)
    // the point and the bottom side are both 1 away, so the gap is 0. The formula for the sides
    // holds only inside the square, where the parabolas lie.
    auto gap = [&](double x, double y) {
      const double toSides = std::min(std::min(x, 10.0 - x), std::min(y, 10.0 - y));
      return std::hypot(x - c.x, y - c.y) - toSides;
    };
    for (size_t i = 0; i < vs.size(); ++i) {
      EXPECT_NEAR(gap(vs[i].x, vs[i].y), 0.0, 1e-6);
      // Only the two ends are diagram nodes and carry an index; samples in between keep 0, which
      // is no valid node index.
      EXPECT_EQ(vs[i].auxIndex0 != 0, i == 0 || i + 1 == vs.size());
      if (i > 0) {
        // The chord's mid point lies within the tolerance of the curve: the
        // gap over its gradient is the distance to first order.
        const double mx = 0.5 * (vs[i - 1].x + vs[i].x), my = 0.5 * (vs[i - 1].y + vs[i].y), h = 1e-7;
        const double gx = (gap(mx + h, my) - gap(mx - h, my)) / (2.0 * h);
        const double gy = (gap(mx, my + h) - gap(mx, my - h)) / (2.0 * h);
        EXPECT_LE(std::fabs(gap(mx, my)) / std::hypot(gx, gy), kTol);
      }
    }
    // From the node of smaller clearance to the larger.
    Vec3_t p{};
    double r0 = 0.0, r1 = 0.0;
    ASSERT_EQ(VroniNodePoint(kit.get(), vs.front().auxIndex0, &p, &r0), ERR_OK);
    ExpectVec(p, vs.front().x, vs.front().y, 0.0, 1e-9);
    ASSERT_EQ(VroniNodePoint(kit.get(), vs.back().auxIndex0, &p, &r1), ERR_OK);
    ExpectVec(p, vs.back().x, vs.back().y, 0.0, 1e-9);
    // Strictly smaller, because an edge with equal clearances is written straight and never
    // reaches this check.
    EXPECT_LT(r0, r1);
  }
  // At least one parabola towards each side of the square.
  EXPECT_GE(sampled, 4);
}

TEST(VroniBisectorSetup, EqualClearancesGiveAStraightEdge) {
  // The point sits on the square's axis: the parabola towards the bottom
  // side runs between two nodes of equal clearance and is written straight.
  TraceHandle square(Polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}}));
  // The nodes of that parabola are (2, 2) and (6, 2), each 2 away from the point, the bottom side
  // and one upright side.
  TraceHandle point(MakeTrace({{4, 2, 0}}));
  KitPtr kit = ComputedKit({square.get(), point.get()});
  const VroniDiagram_t& d = kit->Diagram();
  int straight = 0;
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const VroniEdge_t& e = d.edges[i];
    // Differing kinds leave the edges between a point and a segment, the ones that can be
    // parabolas.
    if (e.node0 < 0 || e.node1 < 0 || e.kind0 == e.kind1) continue;
    const double r0 = d.nodes[static_cast<size_t>(e.node0)].clearance;
    const double r1 = d.nodes[static_cast<size_t>(e.node1)].clearance;
    VroniBisector_t b{};
    const int curved = VroniBisectorSetup(kit.get(), static_cast<int32_t>(i), &b);
    // The clearances are compared in kit units, and a difference up to 1e-13 counts as equal, for
    // which the setup returns 0.
    EXPECT_EQ(curved, std::fabs(r0 - r1) <= 1e-13 ? 0 : 1);
    if (curved == 0) {
      ++straight;
      TraceListHandle out;
      // Node positions go in as the diagram stores them, in kit units, and are not converted
      // first.
      const Vec3_t p0{d.nodes[static_cast<size_t>(e.node0)].x, d.nodes[static_cast<size_t>(e.node0)].y, 0.0};
      const Vec3_t p1{d.nodes[static_cast<size_t>(e.node1)].x, d.nodes[static_cast<size_t>(e.node1)].y, 0.0};
      ASSERT_EQ(VroniEdgeBisectorTrace(kit.get(), kTol, static_cast<int32_t>(i), e.node0, e.node1, r0, r1, &p0, &p1,
                                       out.addr()),
                ERR_OK);
      ASSERT_EQ(BsListCount(out.l), 1);
      EXPECT_EQ(out.l->segmentCode, 0);
      EXPECT_EQ(RingCount(out.l->trace), 2);
      // With equal clearances there is no smaller end to start from, so the order of the arguments
      // is kept.
      EXPECT_EQ(TraceFirstVertex(out.l->trace)->auxIndex0, e.node0);
      EXPECT_EQ(TraceLastVertex(out.l->trace)->auxIndex0, e.node1);
    }
  }
  EXPECT_GE(straight, 1);
}

TEST(VroniBisectorPoint, PointAndSegmentAtAClearance) {
  // Through the setup of a real edge: every point at clearance r lies at r
  // from the point site and from the segment's line.
  TraceHandle square(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  TraceHandle point(MakeTrace({{3, 2, 0}}));
  KitPtr kit = ComputedKit({square.get(), point.get()});
  const VroniDiagram_t& d = kit->Diagram();
  int checked = 0;
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    VroniBisector_t b{};
    // A result of 0 means there is no curve to evaluate, so b must not be used after it.
    if (VroniBisectorSetup(kit.get(), static_cast<int32_t>(i), &b) == 0) continue;
    const VroniEdge_t& e = d.edges[i];
    const double r0 = d.nodes[static_cast<size_t>(e.node0)].clearance;
    const double r1 = d.nodes[static_cast<size_t>(e.node1)].clearance;
    // From the parabola's apex, half the point's distance from the line, up.
    const double low = std::max(std::min(r0, r1), 0.5 * std::fabs(b.w)), high = std::max(r0, r1);
    for (int k = 0; k <= 10; ++k) {
      const double r = low + (high - low) * k / 10.0;
      Vec3_t p{};
      VroniBisectorPoint(&b, r, &p);
      // The clearance goes in as kit units but the point comes out in trace units, hence the
      // division by the scale.
      EXPECT_NEAR(std::hypot(p.x - 3.0, p.y - 2.0), r / kit->Scale(), 1e-6);
      // Back to kit units by subtracting the shift and then scaling, the inverse of the conversion
      // used for the far node below.
      const double kx = (p.x - kit->ShiftX()) * kit->Scale(), ky = (p.y - kit->ShiftY()) * kit->Scale();
      EXPECT_NEAR(std::fabs(b.nx * kx + b.ny * ky - (b.nx * b.fx + b.ny * b.fy)), r, 1e-6 * kit->Scale());
    }
    // The root reaches the node of larger clearance.
    const VroniNode_t& far = d.nodes[static_cast<size_t>(r1 > r0 ? e.node1 : e.node0)];
    Vec3_t p{};
    VroniBisectorPoint(&b, far.clearance, &p);
    ExpectVec(p, far.x / kit->Scale() + kit->ShiftX(), far.y / kit->Scale() + kit->ShiftY(), 0.0, 1e-6);
    ++checked;
  }
  EXPECT_GE(checked, 4);
}

TEST(VroniBisectorPolyline, StartSamplesAndEnd) {
  TraceHandle square(Polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  TraceHandle point(MakeTrace({{3, 2, 0}}));
  KitPtr kit = ComputedKit({square.get(), point.get()});
  const VroniDiagram_t& d = kit->Diagram();
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    VroniBisector_t b{};
    if (VroniBisectorSetup(kit.get(), static_cast<int32_t>(i), &b) == 0) continue;
    const VroniEdge_t& e = d.edges[i];
    const VroniNode_t& a = d.nodes[static_cast<size_t>(e.node0)];
    const VroniNode_t& z = d.nodes[static_cast<size_t>(e.node1)];
    const Vec3_t pa{a.x, a.y, 0.0}, pz{z.x, z.y, 0.0};
    // Even steps in clearance, not in length: from 1 to 4 they would be 1, 2, 3 and 4.
    const double clearances[4] = {a.clearance, a.clearance + (z.clearance - a.clearance) / 3.0,
                                  a.clearance + 2.0 * (z.clearance - a.clearance) / 3.0, z.clearance};
    TraceHandle out;
    ASSERT_EQ(VroniBisectorPolyline(kit.get(), &b, &pa, &pz, clearances, 4, out.addr()), ERR_OK);
    const std::vector<TraceVertex_t> vs = Vertices(out.get());
    ASSERT_EQ(vs.size(), 4u);
    ExpectVertex(vs[0], a.x / kit->Scale() + kit->ShiftX(), a.y / kit->Scale() + kit->ShiftY(), 0.0, 0, 1e-9);
    ExpectVertex(vs[3], z.x / kit->Scale() + kit->ShiftX(), z.y / kit->Scale() + kit->ShiftY(), 0.0, 0, 1e-9);
    Vec3_t p{};
    // Inner vertices must be the very points VroniBisectorPoint gives, so the tolerance is tighter
    // than for the ends.
    VroniBisectorPoint(&b, clearances[1], &p);
    ExpectVertex(vs[1], p.x, p.y, 0.0, 0, 1e-12);
    TraceHandle bad;
    EXPECT_EQ(VroniBisectorPolyline(kit.get(), &b, &pa, &pz, nullptr, 4, bad.addr()), ERR_BAD_ARG);
    // One curved edge is enough; the failure after the loop is reached only if there was none.
    return;
  }
  FAIL() << "no curved edge";
}

TEST(VroniEdgeLineTrace, TwoPointsWithTheirNodes) {
  TraceHandle rect(Polygon({{0, 0}, {10, 0}, {10, 2}, {0, 2}}));
  KitPtr kit = ComputedKit({rect.get()});
  // Given in kit units, so that b comes out exactly 1 and 2 trace units away from the shift.
  const Vec3_t a{0.0, 0.0, 0.0}, b{kit->Scale(), 2.0 * kit->Scale(), 0.0};
  TraceListHandle out;
  // The indexes 7 and 9 are arbitrary: they are copied to the vertices and not used to look up the
  // positions.
  ASSERT_EQ(VroniEdgeLineTrace(kit.get(), 7, &a, 9, &b, out.addr()), ERR_OK);
  ASSERT_EQ(BsListCount(out.l), 1);
  const std::vector<TraceVertex_t> vs = Vertices(out.l->trace);
  ASSERT_EQ(vs.size(), 2u);
  ExpectVertex(vs[0], kit->ShiftX(), kit->ShiftY(), 0.0, 0, 1e-12);
  ExpectVertex(vs[1], kit->ShiftX() + 1.0, kit->ShiftY() + 2.0, 0.0, 0, 1e-12);
  EXPECT_EQ(vs[0].auxIndex0, 7);
  EXPECT_EQ(vs[1].auxIndex0, 9);
  EXPECT_EQ(VroniEdgePoints(kit.get(), &a, &b, nullptr), ERR_BAD_ARG);
}

// ---- Keeping edges --------------------------------------------------------------------

TEST(VroniEdgeKeep, CornersOfTwoSegments) {
  // These are the turns at the corner, so the angles between the sides are 170 and 150 degrees.
  // The first is flat enough for its bisector to be dropped, the second is not.
  const double d10 = 10.0 * kTestPi / 180.0, d30 = 30.0 * kTestPi / 180.0;
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> corners;
    double x, y;  // the corner judged
    double tolerance;
    int keep;
  } cases[] = {
      {"square corner", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 10, 0, kTol, 1},
      {"150 degrees", {{0, 0}, {10, 0}, {10 + 10 * std::cos(d30), 10 * std::sin(d30)}, {10, 10}, {0, 10}}, 10, 0,
       kTol, 1},
      {"170 degrees", {{0, 0}, {10, 0}, {10 + 10 * std::cos(d10), 10 * std::sin(d10)}, {10, 10}, {0, 10}}, 10, 0,
       kTol, 0},
      // A triangle so small that its sides lie within three tolerances of
      // their circle: a flattened arc, unless the tolerance is finer.
      {"flattened arc", {{0, 0}, {0.008, 0}, {0.004, 0.008 * 0.8660254037844386}}, 0.008, 0, kTol, 0},
      {"small triangle", {{0, 0}, {0.008, 0}, {0.004, 0.008 * 0.8660254037844386}}, 0.008, 0, 1e-4, 1},
  };
  // For the small triangle, the circle through its corners has a radius of about 0.0046 and its
  // sides pass about 0.0023 from the centre, so they lie 0.0023 inside the circle. That is below
  // three tolerances of 0.001 but well above three of 0.0001, hence the two opposite answers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TraceHandle shape(Polygon(c.corners));
    KitPtr kit = ComputedKit({shape.get()}, c.tolerance);
    const std::vector<int32_t> edges = SegmentEdgesAt(kit.get(), c.x, c.y);
    // Only the inner bisector separates the two segments at a convex corner. On the outside the
    // corner point itself lies between them as a site of its own.
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(VroniEdgeKeep(kit.get(), c.tolerance, edges[0]), c.keep);
  }
}

TEST(VroniEdgeKeep, SegmentsWithoutCommonEndsPointsAndOwnEnds) {
  // Two parallel segments: the edge between them is kept.
  TraceHandle a(MakeTrace({{0, 0, 0}, {10, 0, 0}}));
  TraceHandle b(MakeTrace({{10, 2, 0}, {0, 2, 0}}));
  // The lone point halfway between the segments adds parabolas towards segments it is not an end
  // of.
  TraceHandle p(MakeTrace({{5, 1, 0}}));
  KitPtr kit = ComputedKit({a.get(), b.get(), p.get()});
  const VroniDiagram_t& d = kit->Diagram();
  int pointPoint = 0, segSeg = 0, ownEnd = 0, pointSeg = 0;
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const VroniEdge_t& e = d.edges[i];
    const int keep = VroniEdgeKeep(kit.get(), kTol, static_cast<int32_t>(i));
    if (e.kind0 == VRONI_SITE_SEGMENT && e.kind1 == VRONI_SITE_SEGMENT) {
      ++segSeg;
      EXPECT_EQ(keep, 1);
    } else if (e.kind0 == VRONI_SITE_POINT && e.kind1 == VRONI_SITE_POINT) {
      ++pointPoint;
      // Beyond the ends of the segments it is their end points that face each other, such as (0,
      // 0) and (0, 2), and the edge between two distinct points is kept.
      EXPECT_EQ(keep, e.site0 != e.site1 ? 1 : 0);
    } else {
      const int32_t pt = e.kind0 == VRONI_SITE_POINT ? e.site0 : e.site1;
      const VroniSegmentSite_t& s = d.segments[static_cast<size_t>(e.kind0 == VRONI_SITE_POINT ? e.site1 : e.site0)];
      // The edge between a segment and its own end is just the normal through that end and
      // separates no two shapes, so it is dropped.
      const bool own = pt == s.point0 || pt == s.point1;
      ownEnd += own ? 1 : 0;
      pointSeg += own ? 0 : 1;
      EXPECT_EQ(keep, own ? 0 : 1);
    }
  }
  // Makes sure that each of the cases above really occurred, since the loop would pass without
  // them.
  EXPECT_GT(segSeg, 0);
  EXPECT_GT(pointPoint, 0);
  EXPECT_GT(ownEnd, 0);
  EXPECT_GT(pointSeg, 0);
  // The keep test answers 0 for a reserved index and for a missing kit; it has no error code to
  // return.
  EXPECT_EQ(VroniEdgeKeep(kit.get(), kTol, 0), 0);
  EXPECT_EQ(VroniEdgeKeep(nullptr, kTol, 4), 0);
}

TEST(VroniEdgesToTraces, NothingThroughTheJointOfCollinearSegments) {
  TraceHandle shape(MakeTrace({{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {0, 5, 0}, {0, 0, 0}}));
  KitPtr kit = ComputedKit({shape.get()});
  TraceListHandle out;
  ASSERT_EQ(VroniEdgesToTraces(kit.get(), kTol, out.addr()), ERR_OK);
  // Without any trace the loop below would check nothing.
  ASSERT_NE(out.l, nullptr);
  for (const TraceListNode_t* n : Nodes(out.l)) {
    // The joint at (5, 0) is a site, but the boundary runs straight on there, so no vertex may
    // come near it.
    for (const TraceVertex_t& v : Vertices(n->trace)) EXPECT_GT(std::hypot(v.x - 5.0, v.y), 1e-6);
  }
}

// ---- Chaining ---------------------------------------------------------------------------

namespace {

// A graph built by hand: nodes at points, traces between them.
struct HandGraph {
  std::vector<TraceGraphNode_t*> nodes;
  std::vector<Trace_t*> traces;
  // The graph does not free the traces put on its edges, so both are released here, the nodes
  // first because their edges refer to the traces.
  ~HandGraph() {
    for (TraceGraphNode_t* n : nodes) TraceGraphFree(&n);
    for (Trace_t* t : traces) RingDestroy(&t);
  }
  TraceGraphNode_t* Node(double x) {
    const Vec3_t p{x, 0.0, 0.0};
    TraceGraphNode_t* n = nullptr;
    EXPECT_EQ(TraceGraphNodeCreate(&p, 0, &n), ERR_OK);
    nodes.push_back(n);
    return n;
  }
  // The outgoing entry of the new trace from a to b.
  TraceGraphEdge_t* Edge(TraceGraphNode_t* a, TraceGraphNode_t* b) {
    traces.push_back(MakeTrace({{a->x, 0, 0}, {b->x, 0, 0}}));
    EXPECT_EQ(TraceGraphAddEdge(a, b, traces.back(), 0), ERR_OK);
    // A new entry goes to the end of the circular list, which is the one before its head. This
    // finds the right entry only directly after adding it.
    return static_cast<TraceGraphEdge_t*>(a->outgoing->prev);
  }
};

// A trace has an entry at each of its two nodes. Both are marked, or the chain could go back along
// the trace it came by.
void Visit(TraceGraphEdge_t* e) {
  e->visited = 1;
  e->twin->visited = 1;
}

}  // namespace

TEST(VroniMedialChainNext, ThroughNodesOfTwoEntriesOnly) {
  {
    // a -> n -> b: on along the outgoing entry.
    HandGraph g;
    TraceGraphNode_t *a = g.Node(0), *n = g.Node(1), *b = g.Node(2);
    TraceGraphEdge_t* in = g.Edge(a, n);
    TraceGraphEdge_t* out = g.Edge(n, b);
    // The trace the chain arrived by must be marked before asking for the next one.
    Visit(in);
    TraceGraphEdge_t* next = nullptr;
    // Starts from a value that is no valid answer, so that the 0 below must have been written by
    // the call.
    int32_t turn = 7;
    VroniMedialChainNext(in, &next, &turn);
    EXPECT_EQ(next, out);
    EXPECT_EQ(turn, 0);
    Visit(out);
    // next still holds the earlier entry here, so the call has to clear it.
    VroniMedialChainNext(in, &next, &turn);
    EXPECT_EQ(next, nullptr) << "visited already";
  }
  {
    // a -> n <- b: on along the other trace, turned.
    HandGraph g;
    TraceGraphNode_t *a = g.Node(0), *n = g.Node(1), *b = g.Node(2);
    TraceGraphEdge_t* in = g.Edge(a, n);
    TraceGraphEdge_t* other = g.Edge(b, n);
    Visit(in);
    TraceGraphEdge_t* next = nullptr;
    int32_t turn = 0;
    VroniMedialChainNext(in, &next, &turn);
    // The twin is the entry that leaves n towards b. The trace itself runs from b to n, so a turn
    // of 1 tells the caller to reverse it when joining.
    EXPECT_EQ(next, other->twin);
    EXPECT_EQ(turn, 1);
  }
  {
    // Three traces meet at n: the chain ends.
    HandGraph g;
    TraceGraphNode_t *a = g.Node(0), *n = g.Node(1), *b = g.Node(2), *c = g.Node(3);
    TraceGraphEdge_t* in = g.Edge(a, n);
    g.Edge(n, b);
    g.Edge(n, c);
    Visit(in);
    // Both outputs start with wrong values, which shows that they are reset even when the chain
    // ends.
    TraceGraphEdge_t* next = in;
    int32_t turn = 1;
    VroniMedialChainNext(in, &next, &turn);
    EXPECT_EQ(next, nullptr);
    EXPECT_EQ(turn, 0);
  }
  {
    // An end of the axis.
    HandGraph g;
    TraceGraphNode_t *a = g.Node(0), *n = g.Node(1);
    TraceGraphEdge_t* in = g.Edge(a, n);
    Visit(in);
    // The one entry at n is the twin of the arriving one, already visited, so nothing is left to
    // follow.
    TraceGraphEdge_t* next = in;
    int32_t turn = 0;
    VroniMedialChainNext(in, &next, &turn);
    EXPECT_EQ(next, nullptr);
  }
}
