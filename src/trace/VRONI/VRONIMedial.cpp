#include "trace/VRONI/VRONIMedial.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/cvArc.h"
#include "base/geomath.h"
#include "trace/VRONI/internal/VRONIInterface.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphJoin.h"
#include "trace/traceHandle.h"
#include "trace/traceResample.h"
#include "voronoi/VroniKit.h"

namespace {

const char kSrc[] = "VRONI\\VRONIMedial";

// The computation's file argument; the kit writes nothing.
const char kDataFile[] = "test1.dat";

// Sampling length along curved edges as a share of the kit's box, and the
// least box side it is taken of.
const double kSamplingShare = 1e-4;
const double kSamplingMinSide = 1e-13;
// Bisector samples: each step a tenth longer than the one before; the last
// sample stays this share of a step short of the far node.
const double kStepGrowth = 1.1;
const double kLastStepShare = 0.1;
// Sampled edges are thinned at this share of the tolerance.
const double kThinShare = 0.25;
// Clearances (kit units) closer than this make an edge straight.
const double kEqualClearance = 1e-13;
// A centre this close to the segment's line (kit units) lies on it.
const double kOnLine = 1e-13;
// Two candidate points this close (squared, kit units) to a node both fit.
const double kRootTie = 1e-9;
// An inscribed-circle filter keeps nodes within this share of the
// tolerance below the circle's radius.
const double kInscribedSlack = 0.1;
// Corner tests of VroniEdgeKeep, in tolerances: a corner this close to the
// chord of its neighbours is flat, chords this close to their circle are a
// flattened arc, a corner this close to the line through its neighbours is
// nearly straight.
const double kFlatCornerPad = 1e-6;
const double kArcChordTolerances = 3.0;
const double kStraightCornerTolerances = 10.0;
// Nodes closer than this share of the edge's length to the parabola's apex
// (along the segment) lie on its branch through the apex.
const double kApexShare = 1e-9;
// Edge traces are joined where their ends lie this close.
const double kJoinGap = 1e-6;
// The medial axis is computed at this share of a trace list's tolerance.
const double kListToleranceShare = 0.2;
// Cells of the welding table: coordinates beyond this many cells are
// clamped (they only share cells, the distance test still decides).
const double kWeldCellLimit = 1e15;
// A node this close to the corner is the corner.
const double kNodeOnCorner = 1e-14;

Vec3_t Back(const CVroniKit* kit, double x, double y) {
  return Vec3_t{x / kit->Scale() + kit->ShiftX(), y / kit->Scale() + kit->ShiftY(), 0.0};
}

Vec3_t PointSite(const CVroniKit* kit, int32_t p) {
  const VroniPointSite_t& s = kit->Diagram().points[static_cast<size_t>(p)];
  return Back(kit, s.x, s.y);
}

bool ValidEdge(const VroniDiagram_t& d, int32_t edge) {
  return edge >= kVroniFirstIndex && static_cast<size_t>(edge) < d.edges.size();
}

bool ValidNode(const VroniDiagram_t& d, int32_t node) {
  return node >= kVroniFirstIndex && static_cast<size_t>(node) < d.nodes.size();
}

void SetSamplingLength(CVroniKit* kit) {
  const VroniDiagram_t& d = kit->Diagram();
  const double side = std::max(d.boxMaxX - d.boxMinX, d.boxMaxY - d.boxMinY);
  kit->SetSamplingLength(kSamplingShare * std::max(kSamplingMinSide, side));
}

// The straight trace of an edge from its start node to its end node.
ErrorKind StraightEdge(const CVroniKit* kit, const VroniEdge_t& e, TraceListNode_t** out) {
  const VroniDiagram_t& d = kit->Diagram();
  const VroniNode_t& a = d.nodes[static_cast<size_t>(e.node0)];
  const VroniNode_t& b = d.nodes[static_cast<size_t>(e.node1)];
  const Vec3_t pa{a.x, a.y, 0.0}, pb{b.x, b.y, 0.0};
  const ErrorKind rc = VroniEdgeLineTrace(kit, e.node0, &pa, e.node1, &pb, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The trace of a usable edge: straight between two segments or two points,
// sampled between a segment and a point; nothing for arc sites.
ErrorKind EdgeTrace(CVroniKit* kit, double tolerance, int32_t edge, TraceListNode_t** out) {
  const VroniDiagram_t& d = kit->Diagram();
  const VroniEdge_t& e = d.edges[static_cast<size_t>(edge)];
  const bool sameKind = e.kind0 == e.kind1 && (e.kind0 == VRONI_SITE_SEGMENT || e.kind0 == VRONI_SITE_POINT);
  const bool mixed = (e.kind0 == VRONI_SITE_SEGMENT && e.kind1 == VRONI_SITE_POINT) ||
                     (e.kind0 == VRONI_SITE_POINT && e.kind1 == VRONI_SITE_SEGMENT);
  ErrorKind rc = ERR_OK;
  if (sameKind) {
    rc = StraightEdge(kit, e, out);
  } else if (mixed) {
    const VroniNode_t& a = d.nodes[static_cast<size_t>(e.node0)];
    const VroniNode_t& b = d.nodes[static_cast<size_t>(e.node1)];
    const Vec3_t pa{a.x, a.y, 0.0}, pb{b.x, b.y, 0.0};
    rc = VroniEdgeBisectorTrace(kit, tolerance, edge, e.node0, e.node1, a.clearance, b.clearance, &pa, &pb, out);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The clearances at which a bisector is sampled from r1 up to r2 (both
// included): about one step per sampling length of the edge's length u at
// first, each step a tenth longer than the one before.
void SampleClearances(double r1, double r2, double u, double L, std::vector<double>* out) {
  const double ratio = L > 0.0 ? u / L : 1.0;
  const double m = ratio < 1.0 ? 1.0 : (ratio < 2.0 ? 2.0 : ratio);
  double step = (r2 - r1) / m;
  double r = r1 + step;
  const double limit = r2 - kLastStepShare * step;
  out->push_back(r1);
  while (r < limit) {
    out->push_back(r);
    step *= kStepGrowth;
    r += step;
  }
  out->push_back(r2);
}

// Builds the graph of the edge traces with their end points welded within
// the tolerance (in 3D, to the first node near enough), nodes and entries in
// list order. Points are bucketed in square cells of the tolerance's side,
// so a weld partner lies in one of the nine cells around a point.
ErrorKind WeldedGraph(double tolerance, const TraceListNode_t* list, TraceGraphNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const double cell = std::max(tolerance, kJoinGap);
  auto cellOf = [cell](double v) {
    return static_cast<int64_t>(std::floor(std::clamp(v / cell, -kWeldCellLimit, kWeldCellLimit)));
  };
  auto key = [](int64_t i, int64_t j) {
    return static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(j);
  };
  // Every node with its place in the graph's order.
  std::unordered_map<uint64_t, std::vector<std::pair<size_t, TraceGraphNode_t*>>> cells;
  size_t made = 0;
  TraceGraphNode_t* graph = nullptr;
  auto findOrAdd = [&](const Vec3_t& p, int32_t attribute, TraceGraphNode_t** node) -> ErrorKind {
    const int64_t ci = cellOf(p.x), cj = cellOf(p.y);
    size_t first = 0;
    for (int64_t i = ci - 1; i <= ci + 1; ++i) {
      for (int64_t j = cj - 1; j <= cj + 1; ++j) {
        const auto it = cells.find(key(i, j));
        if (it == cells.end()) continue;
        for (const auto& [order, n] : it->second) {
          const Vec3_t q{n->x, n->y, n->z};
          if (geo::Dist(p, q) <= tolerance && (*node == nullptr || order < first)) {
            *node = n;
            first = order;
          }
        }
      }
    }
    if (*node != nullptr) return ERR_OK;
    ErrorKind rc = TraceGraphNodeCreate(&p, attribute, node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    BsListAppendTyped(*node, &graph);
    cells[key(ci, cj)].push_back({made++, *node});
    return ERR_OK;
  };
  ErrorKind rc = ERR_OK;
  if (list != nullptr) {
    const TraceListNode_t* n = list;
    do {
      if (n->trace != nullptr) {
        Vec3_t a{}, b{};
        int32_t attrA = 0, attrB = 0;
        TraceGraphNode_t* start = nullptr;
        TraceGraphNode_t* end = nullptr;
        rc = TraceGraphEndPoint(0, n->trace, &a, &attrA);
        if (rc == ERR_OK) rc = TraceGraphEndPoint(1, n->trace, &b, &attrB);
        if (rc == ERR_OK) rc = findOrAdd(a, attrA, &start);
        if (rc == ERR_OK) rc = findOrAdd(b, attrB, &end);
        if (rc == ERR_OK) rc = TraceGraphAddEdge(start, end, n->trace, 0);
        if (rc != ERR_OK) break;
      }
      n = TraceListNext(n);
    } while (n != list);
  }
  if (rc != ERR_OK) {
    TraceGraphFree(&graph);
    return ErrorFail(rc, kSrc);
  }
  *out = graph;
  return ERR_OK;
}

}  // namespace

// ---- Whole diagrams ----------------------------------------------------------------

ErrorKind VroniMedialAxis(CVroniKit* kit, int32_t side, double tolerance, TraceListNode_t** out, int32_t inscribed) {
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_GENERAL);
  kit->API_ComputeWMAT(1, 0.0, 0.0, side != 0 ? 1 : 0, side == 0 ? 1 : 0);
  TraceListOwner edges;
  ErrorKind rc = VroniMedialEdgesToTraces(kit, tolerance, VroniMedialEdgeFilter, &edges.list, inscribed);
  if (rc == ERR_OK) {
    rc = TraceGraphJoinListBuiltBy(WeldedGraph, kJoinGap, nullptr, VroniMedialChainNext, &edges.list);
  }
  if (rc == ERR_OK) rc = TraceListClean(&edges.list);
  if (rc == ERR_OK) rc = TraceListDropShorterThan(&edges.list, tolerance);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(edges.Release(), out);
  return ERR_OK;
}

ErrorKind VroniMedialAxisOfList(const TraceListNode_t* list, int32_t side, double tolerance, TraceListNode_t** out) {
  CVroniKit* kit = VroniCreate();
  if (kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = VroniLoadTraceList(kit, tolerance, list);
  if (rc == ERR_OK) rc = VroniMedialAxis(kit, side, kListToleranceShare * tolerance, out, 0);
  VroniDestroy(&kit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniVoronoiEdges(CVroniKit* kit, double tolerance, const double* bound, TraceListNode_t** out) {
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (bound != nullptr) kit->SetBoundValues(*bound, *bound);
  kit->ComputeDiagram(tolerance, kDataFile, VRONI_COMPUTE_GENERAL);
  TraceListOwner edges;
  ErrorKind rc = VroniEdgesToTraces(kit, tolerance, &edges.list);
  if (rc == ERR_OK) rc = TraceGraphJoinListBuiltBy(WeldedGraph, kJoinGap, nullptr, nullptr, &edges.list);
  if (rc == ERR_OK) rc = TraceListClean(&edges.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendListTyped(edges.Release(), out);
  return ERR_OK;
}

// ---- Edges to traces -----------------------------------------------------------------

int VroniEdgeFilter(const CVroniKit* kit, int32_t edge) {
  if (kit == nullptr || !kit->IsDiagramValid()) return 0;
  const VroniDiagram_t& d = kit->Diagram();
  if (!ValidEdge(d, edge)) return 0;
  const VroniEdge_t& e = d.edges[static_cast<size_t>(edge)];
  return !e.deleted && ValidNode(d, e.node0) && ValidNode(d, e.node1) ? 1 : 0;
}

int VroniMedialEdgeFilter(const CVroniKit* kit, int32_t edge) {
  if (VroniEdgeFilter(kit, edge) == 0) return 0;
  return kit->Diagram().edges[static_cast<size_t>(edge)].medial != 0 ? 1 : 0;
}

ErrorKind VroniMedialEdgesToTraces(CVroniKit* kit, double tolerance, VroniEdgeFilterFn filter, TraceListNode_t** out,
                                   int32_t inscribed) {
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (filter == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetSamplingLength(kit);
  // Without a diagram there are no edges.
  if (!kit->IsDiagramValid()) return ERR_OK;
  double least = 0.0;
  if (inscribed != 0) {
    Vec3_t centre{};
    double radius = 0.0;
    const ErrorKind rc = VroniMaxInscribedCircle(kit, &centre, &radius);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    least = kit->MaxInscribedRadius() - kInscribedSlack * tolerance * kit->Scale();
  }
  const VroniDiagram_t& d = kit->Diagram();
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const int32_t edge = static_cast<int32_t>(i);
    if (filter(kit, edge) == 0) continue;
    const VroniEdge_t& e = d.edges[i];
    if (!ValidNode(d, e.node0) || !ValidNode(d, e.node1)) continue;
    if (inscribed != 0 && (d.nodes[static_cast<size_t>(e.node0)].clearance < least ||
                           d.nodes[static_cast<size_t>(e.node1)].clearance < least)) {
      continue;
    }
    const ErrorKind rc = EdgeTrace(kit, tolerance, edge, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind VroniEdgesToTraces(CVroniKit* kit, double tolerance, TraceListNode_t** out) {
  if (kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetSamplingLength(kit);
  const VroniDiagram_t& d = kit->Diagram();
  for (size_t i = kVroniFirstIndex; i < d.edges.size(); ++i) {
    const int32_t edge = static_cast<int32_t>(i);
    if (VroniEdgeFilter(kit, edge) == 0 || VroniEdgeKeep(kit, tolerance, edge) == 0) continue;
    const ErrorKind rc = EdgeTrace(kit, tolerance, edge, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int VroniEdgeKeep(const CVroniKit* kit, double tolerance, int32_t edge) {
  if (kit == nullptr || !kit->IsDiagramValid()) return 0;
  const VroniDiagram_t& d = kit->Diagram();
  if (!ValidEdge(d, edge)) return 0;
  const VroniEdge_t& e = d.edges[static_cast<size_t>(edge)];
  if (e.kind0 == VRONI_SITE_POINT && e.kind1 == VRONI_SITE_POINT) return e.site0 != e.site1 ? 1 : 0;
  if ((e.kind0 == VRONI_SITE_POINT && e.kind1 == VRONI_SITE_SEGMENT) ||
      (e.kind0 == VRONI_SITE_SEGMENT && e.kind1 == VRONI_SITE_POINT)) {
    const int32_t point = e.kind0 == VRONI_SITE_POINT ? e.site0 : e.site1;
    const VroniSegmentSite_t& s = d.segments[static_cast<size_t>(e.kind0 == VRONI_SITE_SEGMENT ? e.site0 : e.site1)];
    return point != s.point0 && point != s.point1 ? 1 : 0;
  }
  if (e.kind0 != VRONI_SITE_SEGMENT || e.kind1 != VRONI_SITE_SEGMENT) return 0;

  // Two segments: D and E are the far ends of the edge's left and right
  // segment, F the end they share.
  const VroniSegmentSite_t& s0 = d.segments[static_cast<size_t>(e.site0)];
  const VroniSegmentSite_t& s1 = d.segments[static_cast<size_t>(e.site1)];
  int32_t f = -1, dp = -1, ep = -1;
  if (s0.point0 == s1.point0 || s0.point0 == s1.point1) {
    f = s0.point0;
    dp = s0.point1;
  } else if (s0.point1 == s1.point0 || s0.point1 == s1.point1) {
    f = s0.point1;
    dp = s0.point0;
  }
  if (f < 0) return 1;
  ep = s1.point0 == f ? s1.point1 : s1.point0;
  const Vec3_t D = PointSite(kit, dp), E = PointSite(kit, ep), F = PointSite(kit, f);

  CvArc_t circle{};
  if (CvCircleFrom3Points2D(&D, &F, &E, &circle) != ERR_OK) return 0;
  const Vec3_t de = geo::Sub(E, D);
  const double len2 = geo::Len2(de);
  const double u = len2 > 0.0 ? std::clamp(geo::Dot(geo::Sub(F, D), de) / len2, 0.0, 1.0) : 0.0;
  if (geo::DistXY(F, geo::AddScaled(D, de, u)) <= tolerance + kFlatCornerPad) return 0;
  const Vec3_t midDF = geo::Scale(geo::Add(D, F), 0.5), midEF = geo::Scale(geo::Add(E, F), 0.5);
  const double R = circle.radius;
  if (std::fabs(R - geo::DistXY(midDF, circle.centre)) <= kArcChordTolerances * tolerance &&
      std::fabs(R - geo::DistXY(midEF, circle.centre)) <= kArcChordTolerances * tolerance) {
    return 0;
  }

  const VroniNode_t& start = d.nodes[static_cast<size_t>(e.node0 >= 0 ? e.node0 : 0)];
  const bool startOnF = e.node0 >= 0 && geo::DistXY(Back(kit, start.x, start.y), F) <= kNodeOnCorner;
  const Vec3_t a = geo::Sub(F, D), b = geo::Sub(F, E), up{0.0, 0.0, 1.0};
  double angle = 0.0;
  const ErrorKind rc = startOnF ? VecAngleBetween(&b, &a, &up, &angle) : VecAngleBetween(&a, &b, &up, &angle);
  if (rc != ERR_OK) return 0;
  // F's distance from the infinite line through D and E.
  const double lineDistance = std::fabs(de.x * (F.y - D.y) - de.y * (F.x - D.x)) / std::sqrt(len2);
  if (lineDistance <= kStraightCornerTolerances * tolerance) return 0;
  return angle <= kVroniCornerAngle ? 1 : 0;
}

// ---- Single edges ----------------------------------------------------------------------

ErrorKind VroniEdgePoints(const CVroniKit* kit, const Vec3_t* a, const Vec3_t* b, Trace_t* trace) {
  if (kit == nullptr || a == nullptr || b == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (const Vec3_t* p : {a, b}) {
    TraceVertex_t v{};
    TraceVertexSetPos(&v, Back(kit, p->x, p->y));
    const ErrorKind rc = TraceAddVertex(trace, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind VroniEdgeLineTrace(const CVroniKit* kit, int32_t startNode, const Vec3_t* startPosition, int32_t endNode,
                             const Vec3_t* endPosition, TraceListNode_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner owner(trace);
  rc = VroniEdgePoints(kit, startPosition, endPosition, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFirstVertex(trace)->auxIndex0 = startNode;
  TraceLastVertex(trace)->auxIndex0 = endNode;
  rc = TraceListAppend(trace, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  return ERR_OK;
}

int VroniBisectorSetup(const CVroniKit* kit, int32_t edge, VroniBisector_t* bisector) {
  if (kit == nullptr || bisector == nullptr || !kit->IsDiagramValid()) return 0;
  const VroniDiagram_t& d = kit->Diagram();
  if (!ValidEdge(d, edge)) return 0;
  const VroniEdge_t& ed = d.edges[static_cast<size_t>(edge)];
  if (!ValidNode(d, ed.node0) || !ValidNode(d, ed.node1)) return 0;
  const bool segment0 = ed.kind0 == VRONI_SITE_SEGMENT, segment1 = ed.kind1 == VRONI_SITE_SEGMENT;
  if (segment0 == segment1) return 0;
  const int32_t seg = segment0 ? ed.site0 : ed.site1;
  const int32_t other = segment0 ? ed.site1 : ed.site0;
  const int32_t otherKind = segment0 ? ed.kind1 : ed.kind0;
  const VroniNode_t* n0 = &d.nodes[static_cast<size_t>(ed.node0)];
  const VroniNode_t* n1 = &d.nodes[static_cast<size_t>(ed.node1)];
  if (std::fabs(n0->clearance - n1->clearance) <= kEqualClearance) return 0;
  const VroniNode_t* high = n0->clearance > n1->clearance ? n0 : n1;
  const VroniNode_t* low = high == n0 ? n1 : n0;

  const VroniSegmentSite_t& s = d.segments[static_cast<size_t>(seg)];
  double cx = 0.0, cy = 0.0, e = 0.0;
  if (otherKind == VRONI_SITE_POINT) {
    const VroniPointSite_t& p = d.points[static_cast<size_t>(other)];
    cx = p.x;
    cy = p.y;
  } else {
    const VroniArcSite_t& a = d.arcs[static_cast<size_t>(other)];
    cx = a.cx;
    cy = a.cy;
    e = a.radius;
  }
  VroniBisector_t& b = *bisector;
  b = VroniBisector_t{};
  b.nx = s.nx;
  b.ny = s.ny;
  b.w = s.nx * cx + s.ny * cy + s.offset;
  b.fx = cx - b.w * s.nx;
  b.fy = cy - b.w * s.ny;
  b.dx = s.ny;
  b.dy = -s.nx;
  b.e = e;
  b.scale = kit->Scale();
  b.shiftX = kit->ShiftX();
  b.shiftY = kit->ShiftY();
  const double highSide = s.nx * high->x + s.ny * high->y + s.offset;
  double A = 0.0;
  if (otherKind == VRONI_SITE_POINT) {
    A = std::fabs(b.w) <= kOnLine ? highSide : b.w;
    b.sigma = -1.0;
  } else {
    A = highSide;
    b.sigma = std::hypot(high->x - cx, high->y - cy) > e ? 1.0 : -1.0;
  }
  b.tau = A > 0.0 ? -1.0 : 1.0;

  // The root is chosen once, by the node it must reach.
  auto dist2 = [&](double root, double clearance, const VroniNode_t* node) {
    b.root = root;
    Vec3_t p{};
    VroniBisectorPoint(&b, clearance, &p);
    const double px = (p.x - b.shiftX) * b.scale, py = (p.y - b.shiftY) * b.scale;
    return (px - node->x) * (px - node->x) + (py - node->y) * (py - node->y);
  };
  const double plusHigh = dist2(1.0, high->clearance, high), minusHigh = dist2(-1.0, high->clearance, high);
  double root = 1.0;
  if (plusHigh > kRootTie || minusHigh > kRootTie) {
    root = plusHigh <= minusHigh ? 1.0 : -1.0;
  } else {
    const double plusLow = dist2(1.0, low->clearance, low), minusLow = dist2(-1.0, low->clearance, low);
    if (plusLow > kRootTie || minusLow > kRootTie) {
      root = plusLow <= minusLow ? 1.0 : -1.0;
    } else {
      root = std::max(plusHigh, plusLow) > std::max(minusHigh, minusLow) ? -1.0 : 1.0;
    }
  }
  b.root = root;
  return 1;
}

void VroniBisectorPoint(const VroniBisector_t* b, double clearance, Vec3_t* point) {
  const double r = clearance;
  const double D = 2.0 * r * (b->sigma * b->e - b->tau * b->w) + b->e * b->e - b->w * b->w;
  const double root = D > 0.0 ? b->root * std::sqrt(D) : 0.0;
  const double x = b->fx - b->tau * r * b->nx + root * b->dx;
  const double y = b->fy - b->tau * r * b->ny + root * b->dy;
  *point = Vec3_t{x / b->scale + b->shiftX, y / b->scale + b->shiftY, 0.0};
}

ErrorKind VroniBisectorPolyline(const CVroniKit* kit, const VroniBisector_t* bisector, const Vec3_t* startPosition,
                                const Vec3_t* endPosition, const double* clearances, int32_t count, Trace_t** out) {
  if (kit == nullptr || bisector == nullptr || startPosition == nullptr || endPosition == nullptr || out == nullptr ||
      (count > 2 && clearances == nullptr)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Trace_t* trace = nullptr;
  ErrorKind rc = TraceCreate(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner owner(trace);
  TraceVertex_t v{};
  TraceVertexSetPos(&v, Back(kit, startPosition->x, startPosition->y));
  rc = TraceAddVertex(trace, &v);
  for (int32_t i = 1; rc == ERR_OK && i + 1 < count; ++i) {
    Vec3_t p{};
    VroniBisectorPoint(bisector, clearances[i], &p);
    v = TraceVertex_t{};
    TraceVertexSetPos(&v, p);
    rc = TraceAddVertex(trace, &v);
  }
  if (rc == ERR_OK) {
    v = TraceVertex_t{};
    TraceVertexSetPos(&v, Back(kit, endPosition->x, endPosition->y));
    rc = TraceAddVertex(trace, &v);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = owner.Release();
  return ERR_OK;
}

ErrorKind VroniEdgeBisectorTrace(CVroniKit* kit, double tolerance, int32_t edge, int32_t startNode, int32_t endNode,
                                 double startClearance, double endClearance, const Vec3_t* startPosition,
                                 const Vec3_t* endPosition, TraceListNode_t** out) {
  if (kit == nullptr || startPosition == nullptr || endPosition == nullptr || out == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const VroniDiagram_t& d = kit->Diagram();
  if (!ValidEdge(d, edge)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const VroniEdge_t& e = d.edges[static_cast<size_t>(edge)];
  auto straight = [&]() -> ErrorKind {
    const ErrorKind rc = VroniEdgeLineTrace(kit, startNode, startPosition, endNode, endPosition, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  };
  if (e.kind0 != VRONI_SITE_SEGMENT && e.kind1 != VRONI_SITE_SEGMENT) return straight();
  const int32_t seg = e.kind0 == VRONI_SITE_SEGMENT ? e.site0 : e.site1;
  const int32_t other = e.kind0 == VRONI_SITE_SEGMENT ? e.site1 : e.site0;
  const int32_t otherKind = e.kind0 == VRONI_SITE_SEGMENT ? e.kind1 : e.kind0;
  const VroniSegmentSite_t& s = d.segments[static_cast<size_t>(seg)];
  if (otherKind == VRONI_SITE_POINT && (other == s.point0 || other == s.point1)) return straight();
  VroniBisector_t bisector{};
  if (VroniBisectorSetup(kit, edge, &bisector) == 0) return straight();

  // From the node of smaller clearance to the other.
  const bool forward = startClearance <= endClearance;
  const double r1 = forward ? startClearance : endClearance, r2 = forward ? endClearance : startClearance;
  const int32_t node1 = forward ? startNode : endNode, node2 = forward ? endNode : startNode;
  const Vec3_t* p1 = forward ? startPosition : endPosition;
  const Vec3_t* p2 = forward ? endPosition : startPosition;
  const double u = std::hypot(p2->x - p1->x, p2->y - p1->y);
  const double L = kit->SamplingLength();

  // The builder's edges are not split where the clearance is least: an edge
  // may run over the parabola's apex, with its nodes on the two branches.
  // The branch of each node is then sampled on its own, down from the node
  // of smaller clearance to the apex and up again to the other node.
  const double t1 = (p1->x - bisector.fx) * bisector.dx + (p1->y - bisector.fy) * bisector.dy;
  const double t2 = (p2->x - bisector.fx) * bisector.dx + (p2->y - bisector.fy) * bisector.dy;
  const double apexGap = kApexShare * u;
  const bool overApex = (t1 < -apexGap && t2 > apexGap) || (t1 > apexGap && t2 < -apexGap);
  const double denominator = 2.0 * (bisector.sigma * bisector.e - bisector.tau * bisector.w);
  const double apex = overApex && denominator != 0.0
                          ? (bisector.w * bisector.w - bisector.e * bisector.e) / denominator
                          : r1;
  std::vector<double> clearances;
  std::vector<double> roots;
  if (overApex && apex < r1) {
    // Down the first node's branch (its samples taken upwards from the apex
    // and then reversed), the apex, up the second node's.
    std::vector<double> down;
    SampleClearances(apex, r1, u, L, &down);
    for (size_t i = down.size(); i-- > 0;) {
      clearances.push_back(down[i]);
      roots.push_back(t1 < 0.0 ? -1.0 : 1.0);
    }
    std::vector<double> up;
    SampleClearances(apex, r2, u, L, &up);
    for (size_t i = 1; i < up.size(); ++i) {
      clearances.push_back(up[i]);
      roots.push_back(t2 < 0.0 ? -1.0 : 1.0);
    }
  } else {
    SampleClearances(r1, r2, u, L, &clearances);
    roots.assign(clearances.size(), bisector.root);
  }

  Trace_t* trace = nullptr;
  ErrorKind rc = ERR_OK;
  if (overApex && apex < r1) {
    rc = TraceCreate(&trace);
  } else {
    rc = VroniBisectorPolyline(kit, &bisector, p1, p2, clearances.data(), static_cast<int32_t>(clearances.size()),
                               &trace);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner owner(trace);
  if (overApex && apex < r1) {
    VroniBisector_t branch = bisector;
    for (size_t i = 0; rc == ERR_OK && i < clearances.size(); ++i) {
      TraceVertex_t v{};
      Vec3_t p{};
      if (i == 0) {
        p = Back(kit, p1->x, p1->y);
      } else if (i + 1 == clearances.size()) {
        p = Back(kit, p2->x, p2->y);
      } else {
        branch.root = roots[i];
        VroniBisectorPoint(&branch, clearances[i], &p);
      }
      TraceVertexSetPos(&v, p);
      rc = TraceAddVertex(trace, &v);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = TraceRemoveVertices(kThinShare * tolerance, nullptr, nullptr, trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceFirstVertex(trace)->auxIndex0 = node1;
  TraceLastVertex(trace)->auxIndex0 = node2;
  TraceListNode_t* node = nullptr;
  rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  owner.Release();
  node->segmentCode = kVroniBisectorCode;
  BsListAppendTyped(node, out);
  return ERR_OK;
}

// ---- Chaining ---------------------------------------------------------------------------

void VroniMedialChainNext(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn) {
  if (next != nullptr) *next = nullptr;
  if (turn != nullptr) *turn = 0;
  if (current == nullptr || current->end == nullptr || next == nullptr || turn == nullptr) return;
  const TraceGraphNode_t* n = current->end;
  const int outgoing = BsListCount(n->outgoing), incoming = BsListCount(n->incoming);
  if (outgoing + incoming != 2) return;
  if (outgoing == 1) {
    if (!n->outgoing->visited) *next = n->outgoing;
    return;
  }
  if (incoming != 2) return;
  TraceGraphEdge_t* e = n->incoming;
  for (int i = 0; i < 2; ++i, e = TraceGraphEdgeNext(e)) {
    if (!e->visited && e != current) {
      *next = e;
      *turn = 1;
      return;
    }
  }
}
