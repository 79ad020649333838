// The weighted medial axis mark and the maximum inscribed circle.
#include "voronoi/internal/VroniMedial.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A node this close to the sites (kit units, a thousandth of a grid step)
// touches them.
const double kTouch = 1e-3;
// Nodes whose clearance falls short of the largest by this share of it still
// count as largest: a channel of parallel sides has its largest clearance all
// along its middle.
const double kTieShare = 1e-9;

// The kind picks the table to index, since a site number means different things in each; *arc is
// -1 for a site that belongs to no arc.
bool PartOfArc(const VroniDiagram_t& d, const VroniCell_t& c, int32_t* arc) {
  *arc = c.kind == VRONI_SITE_SEGMENT ? d.segments[static_cast<size_t>(c.site)].arc
                                      : d.points[static_cast<size_t>(c.site)].arc;
  return *arc >= 0;
}

// The end of segment s other than point p.
int32_t OtherEnd(const VroniSegmentSite_t& s, int32_t p) { return s.point0 == p ? s.point1 : s.point0; }

// The angle at a corner node between two segments that meet there, or a
// straight angle when the sites do not form such a corner.
double CornerAngle(const VroniDiagram_t& d, const VroniCell_t& a, const VroniCell_t& b, const VroniNode_t& n) {
  // The caller drops a touching node's edge when this angle exceeds its threshold, so answering a
  // straight angle for "no corner" prunes the edge under any threshold below pi.
  const double straight = 3.141592653589793;
  if (a.kind != VRONI_SITE_SEGMENT || b.kind != VRONI_SITE_SEGMENT) return straight;
  const VroniSegmentSite_t& s = d.segments[static_cast<size_t>(a.site)];
  const VroniSegmentSite_t& t = d.segments[static_cast<size_t>(b.site)];
  int32_t shared = -1;
  if (s.point0 == t.point0 || s.point0 == t.point1) shared = s.point0;
  if (s.point1 == t.point0 || s.point1 == t.point1) shared = s.point1;
  if (shared < 0) return straight;
  const VroniPointSite_t& p = d.points[static_cast<size_t>(shared)];
  // Sharing an end point is not enough: the node itself has to sit on that point, or the angle
  // there says nothing about this node.
  if (std::hypot(p.x - n.x, p.y - n.y) > kTouch) return straight;
  const VroniPointSite_t& e = d.points[static_cast<size_t>(OtherEnd(s, shared))];
  const VroniPointSite_t& f = d.points[static_cast<size_t>(OtherEnd(t, shared))];
  const double ux = e.x - p.x, uy = e.y - p.y, vx = f.x - p.x, vy = f.y - p.y;
  // Taking the cross product's magnitude gives an unsigned angle from 0 to pi that does not depend
  // on the segments' lengths: directions (1, 0) and (0, 1) give atan2(1, 0), 90 degrees; (1, 0)
  // and (-1, 0) give 180.
  return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}

}  // namespace

// Thresholds are compared directly with the tables, so minClearance is in kit units and
// cornerAngle in radians.
void VroniMarkMedialAxis(VroniDiagram_t* diagram, double cornerAngle, double minClearance, bool left, bool right) {
  VroniDiagram_t& d = *diagram;
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    VroniEdge_t& edge = d.edges[e];
    // Cleared before the tests, so that each continue below leaves the edge unmarked whatever an
    // earlier call set.
    edge.medial = 0;
    // Edge 7, for example, is pair 3 and owns half-edges 6 and 7.
    const size_t pair = e - kVroniFirstIndex;
    const VroniHalfEdge_t& h = d.halfEdges[2 * pair];
    if (edge.deleted || h.node0 < 0 || h.node1 < 0 || !h.primary) continue;
    const VroniCell_t& a = d.cells[static_cast<size_t>(h.cell)];
    const VroniCell_t& b = d.cells[static_cast<size_t>(d.halfEdges[2 * pair + 1].cell)];
    int32_t arcA, arcB;
    // Both calls must succeed before the arcs are compared: two sites without an arc would
    // otherwise match on -1, and arcB is not set when the first call fails.
    if (PartOfArc(d, a, &arcA) && PartOfArc(d, b, &arcB) && arcA == arcB) continue;
    const VroniNode_t& n0 = d.nodes[static_cast<size_t>(h.node0)];
    const VroniNode_t& n1 = d.nodes[static_cast<size_t>(h.node1)];
    // The higher node decides the side because the lower one may lie on a site, where its side is
    // 0.
    const int32_t high = n0.clearance >= n1.clearance ? h.node0 : h.node1;
    const int side = d.nodeSides[static_cast<size_t>(high)];
    if (side > 0 && !left) continue;
    if (side < 0 && !right) continue;
    if (side == 0 && !left && !right) continue;
    if (std::max(n0.clearance, n1.clearance) < minClearance) continue;
    bool keep = true;
    for (const VroniNode_t* n : {&n0, &n1}) {
      if (n->clearance <= kTouch && CornerAngle(d, a, b, *n) > cornerAngle) keep = false;
    }
    edge.medial = keep ? 1 : 0;
  }
}

// Answers 0, a dummy index, when no node qualifies. The strict comparison from radius 0 passes
// over nodes of zero clearance and keeps the lowest index among equals.
int32_t VroniMaxInscribedNode(const VroniDiagram_t& d) {
  int32_t best = 0;
  double radius = 0.0;
  for (size_t i = kVroniFirstIndex; i < d.nodes.size(); ++i) {
    const VroniNode_t& n = d.nodes[i];
    if (n.deleted || d.nodeSides[i] < 0) continue;
    if (n.clearance > radius) {
      radius = n.clearance;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// Many nodes can share the largest clearance, so the centre is taken from the middle of their
// connected ridge rather than from whichever node came first. Results are in kit units; on a
// return of 0 the outputs are left untouched.
int32_t VroniMaxInscribedCircle(const VroniDiagram_t& d, double* x, double* y, double* radius) {
  const int32_t best = VroniMaxInscribedNode(d);
  if (best < kVroniFirstIndex) return 0;
  const double r = d.nodes[static_cast<size_t>(best)].clearance;
  // The relative share covers rounding at large radii, the fixed part small ones: r = 1e9 gives a
  // bound 1.001 below r.
  const double low = r - kTieShare * r - kTouch;
  auto onRidge = [&](int32_t n) {
    // The index test comes first because an edge running to infinity has node -1, which must not
    // reach the tables.
    return n >= kVroniFirstIndex && d.nodeSides[static_cast<size_t>(n)] >= 0 &&
           d.nodes[static_cast<size_t>(n)].clearance >= low;
  };
  // The ridge: nodes of the largest clearance joined by edges that keep it.
  std::vector<int32_t> ridgeEdges, nodes{best};
  std::vector<uint8_t> seen(d.nodes.size(), 0);
  seen[static_cast<size_t>(best)] = 1;
  // Incident edges are packed in one array, node n's from first[n] up to first[n + 1]. Counts go
  // in one place higher so that the running sum turns them into starts: a single edge joining
  // nodes 4 and 6 gives first[4] = 0, first[5] = 1, first[6] = 1 and first[7] = 2.
  std::vector<int32_t> first(d.nodes.size() + 1, 0), incident;
  for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
    const VroniEdge_t& edge = d.edges[e];
    if (edge.deleted || !onRidge(edge.node0) || !onRidge(edge.node1)) continue;
    ++first[static_cast<size_t>(edge.node0) + 1];
    ++first[static_cast<size_t>(edge.node1) + 1];
  }
  for (size_t i = 1; i < first.size(); ++i) first[i] += first[i - 1];
  incident.resize(static_cast<size_t>(first.back()));
  {
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (size_t e = kVroniFirstIndex; e < d.edges.size(); ++e) {
      const VroniEdge_t& edge = d.edges[e];
      // Must stay the same test as in the counting pass, or the writes would overrun the slots
      // reserved for each node.
      if (edge.deleted || !onRidge(edge.node0) || !onRidge(edge.node1)) continue;
      incident[static_cast<size_t>(fill[static_cast<size_t>(edge.node0)]++)] = static_cast<int32_t>(e);
      incident[static_cast<size_t>(fill[static_cast<size_t>(edge.node1)]++)] = static_cast<int32_t>(e);
    }
  }
  // Breadth-first from the best node; the list grows while it is read, hence the index loop. Nodes
  // of equal clearance that no ridge edge connects to it stay out, so separate pockets are not
  // averaged together.
  for (size_t k = 0; k < nodes.size(); ++k) {
    const int32_t n = nodes[k];
    for (int32_t i = first[static_cast<size_t>(n)]; i < first[static_cast<size_t>(n) + 1]; ++i) {
      const int32_t e = incident[static_cast<size_t>(i)];
      const VroniEdge_t& edge = d.edges[static_cast<size_t>(e)];
      const int32_t other = edge.node0 == n ? edge.node1 : edge.node0;
      if (seen[static_cast<size_t>(other)]) continue;
      seen[static_cast<size_t>(other)] = 1;
      nodes.push_back(other);
      ridgeEdges.push_back(e);
    }
  }
  double cx = 0.0, cy = 0.0;
  for (int32_t n : nodes) {
    cx += d.nodes[static_cast<size_t>(n)].x;
    cy += d.nodes[static_cast<size_t>(n)].y;
  }
  cx /= static_cast<double>(nodes.size());
  cy /= static_cast<double>(nodes.size());
  // The ridge point nearest to the nodes' centre.
  const VroniNode_t& b = d.nodes[static_cast<size_t>(best)];
  // Starting from the best node makes it the answer when the ridge has no edges. On a bent ridge
  // the mean can lie off the ridge, so it is only a target to get near.
  double px = b.x, py = b.y, near = std::hypot(cx - b.x, cy - b.y);
  for (int32_t e : ridgeEdges) {
    const VroniNode_t& p = d.nodes[static_cast<size_t>(d.edges[static_cast<size_t>(e)].node0)];
    const VroniNode_t& q = d.nodes[static_cast<size_t>(d.edges[static_cast<size_t>(e)].node1)];
    const double dx = q.x - p.x, dy = q.y - p.y, len2 = dx * dx + dy * dy;
    // Projects the mean onto the edge and clamps to its ends; an edge of no length uses its first
    // node. For nodes (0, 0) and (10, 0) the mean is (5, 0), t = 50 / 100 = 0.5, and the centre
    // becomes (5, 0).
    const double t = len2 > 0.0 ? std::clamp(((cx - p.x) * dx + (cy - p.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double fx = p.x + t * dx, fy = p.y + t * dy;
    const double dist = std::hypot(cx - fx, cy - fy);
    if (dist < near) {
      near = dist;
      px = fx;
      py = fy;
    }
  }
  *x = px;
  *y = py;
  *radius = r;
  // The node index goes with the radius; the centre written above may lie between nodes.
  return best;
}
