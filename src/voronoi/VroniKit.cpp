// The Voronoi kit: sites, the diagram build and its tables.
#include "voronoi/VroniKit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <unordered_map>

#include <boost/polygon/voronoi.hpp>

#include "voronoi/internal/VroniCircleEvents.h"
#include "voronoi/internal/VroniClean.h"
#include "voronoi/internal/VroniMedial.h"
#include "voronoi/internal/VroniOffset.h"

namespace {

const char kSrc[] = "src/voronoi/VroniKit";

const double kPiValue = 3.141592653589793;

// Chords per arc at most, whatever the approximation asks for: a 90 degree arc
// of radius 1 at 1e-9 needs about 11,000.
const int64_t kMaxChordsPerArc = int64_t(1) << 16;
// Approximation used when the caller gives none, as a share of the box side.
const double kDefaultApproximation = 1e-5;
// An arc's end may miss its circle by this share of the radius.
const double kArcEndSlack = 1e-3;
// A node this close to a site (kit units, a thousandth of a grid step) lies
// on it: its side is undecided.
const double kTouch = 1e-3;

// Shares of the full grid tried in turn until the builder's diagram passes
// the checks; the odd factors move every site by a different rounding.
const double kGridShares[] = {1.0, 0.9871, 0.9613};
// Failure of the checks of the builder's diagram.
const ErrorKind ERR_VRONI_BAD_DIAGRAM = ERR_DEGENERATE;
// Cells meeting at a node may disagree on its clearance by this much (kit
// units) or this share of it before the diagram counts as broken.
const double kClearanceSpread = 100.0;
const double kClearanceSpreadShare = 1e-9;

bool Finite(double v) { return std::isfinite(v); }

struct TracePoint {
  double x, y;
  int32_t arc;
};

double SegmentDistance(const VroniDiagram_t& d, int32_t s, double x, double y) {
  const VroniSegmentSite_t& g = d.segments[static_cast<size_t>(s)];
  const VroniPointSite_t& a = d.points[static_cast<size_t>(g.point0)];
  const VroniPointSite_t& b = d.points[static_cast<size_t>(g.point1)];
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double CellDistance(const VroniDiagram_t& d, const VroniCell_t& c, double x, double y) {
  if (c.kind == VRONI_SITE_SEGMENT) return SegmentDistance(d, c.site, x, y);
  const VroniPointSite_t& p = d.points[static_cast<size_t>(c.site)];
  return std::hypot(x - p.x, y - p.y);
}

// Signed side value of (x, y) seen from a cell's site: the signed distance
// from a segment's line, for a point the mean over the segments ending there,
// 0 for a point of its own.
double CellSideValue(const VroniDiagram_t& d, const VroniCell_t& c, double x, double y) {
  if (c.kind == VRONI_SITE_SEGMENT) {
    const VroniSegmentSite_t& g = d.segments[static_cast<size_t>(c.site)];
    return g.nx * x + g.ny * y + g.offset;
  }
  const int32_t from = d.pointFirst[static_cast<size_t>(c.site)];
  const int32_t to = d.pointFirst[static_cast<size_t>(c.site) + 1];
  if (from == to) return 0.0;
  double sum = 0.0;
  for (int32_t i = from; i < to; ++i) {
    const VroniSegmentSite_t& g = d.segments[static_cast<size_t>(d.pointSegments[static_cast<size_t>(i)])];
    sum += g.nx * x + g.ny * y + g.offset;
  }
  return sum / (to - from);
}

}  // namespace

CVroniKit::CVroniKit() = default;

CVroniKit* CVroniKit::Create() { return new (std::nothrow) CVroniKit(); }

void CVroniKit::Destroy(CVroniKit** kit) {
  if (!kit) return;
  delete *kit;
  *kit = nullptr;
}

void CVroniKit::Reset() {
  inputPoints_.clear();
  inputSegments_.clear();
  inputArcs_.clear();
  diagram_ = VroniDiagram_t{};
  offsetPlan_.reset();
  offsetCalls_ = 0;
  offsetVertices_.clear();
  offsetCurves_.clear();
  scale_ = 1.0;
  shiftX_ = shiftY_ = 0.0;
  micRadius_ = 0.0;
  valid_ = 0;
  lastError_ = ERR_OK;
  inputFailed_ = false;
}

void CVroniKit::AddPointSite(double x, double y) {
  valid_ = 0;
  try {
    inputPoints_.push_back(x);
    inputPoints_.push_back(y);
  } catch (const std::bad_alloc&) {
    inputFailed_ = true;
  }
}

void CVroniKit::AddSegmentSite(double x1, double y1, double x2, double y2) {
  valid_ = 0;
  try {
    inputSegments_.insert(inputSegments_.end(), {x1, y1, x2, y2});
  } catch (const std::bad_alloc&) {
    inputFailed_ = true;
  }
}

void CVroniKit::AddArcSite(double xs, double ys, double xe, double ye, double xc, double yc, int32_t orientation) {
  valid_ = 0;
  try {
    inputArcs_.push_back(InputArc{xs, ys, xe, ye, xc, yc, orientation < 0 ? -1 : 1});
  } catch (const std::bad_alloc&) {
    inputFailed_ = true;
  }
}

void CVroniKit::ComputeDiagram(double approximation, const char* dataFile, int32_t generalUse) {
  (void)dataFile;
  const double chordShare = generalUse == 0 ? kVroniOffsetChordShare : kVroniGeneralChordShare;
  valid_ = 0;
  offsetPlan_.reset();
  offsetCalls_ = 0;
  offsetVertices_.clear();
  offsetCurves_.clear();
  micRadius_ = 0.0;
  try {
    for (double share : kGridShares) {
      lastError_ = Build(approximation, chordShare, share);
      if (lastError_ != ERR_VRONI_BAD_DIAGRAM) break;
    }
  } catch (const std::bad_alloc&) {
    lastError_ = ErrorFail(ERR_NO_MEMORY, kSrc);
  } catch (...) {
    lastError_ = ErrorFail(ERR_FAILED, kSrc);
  }
  if (lastError_ == ERR_OK) {
    valid_ = 1;
  } else {
    diagram_ = VroniDiagram_t{};
  }
}

// An arc as its circle and the angle it sweeps from a0 in its orientation.
struct CVroniKit::ArcSweep {
  double xc, yc, r, a0, sweep;
  int32_t orientation;
  size_t input;
};

// The sites on the grid: points, segments (chords of arcs among them) and
// the points that stand alone; the box of the caller's sites; the chord
// error used for the arcs.
struct CVroniKit::GridSites {
  std::vector<VroniGridPoint_t> grid;
  std::vector<VroniGridSegment_t> segs;
  std::vector<int32_t> singles;
  double minX = std::numeric_limits<double>::max(), minY = std::numeric_limits<double>::max();
  double maxX = -std::numeric_limits<double>::max(), maxY = -std::numeric_limits<double>::max();
  double chordError = 0.0;

  void Grow(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
  }
};

namespace {

// Merging may have moved an arc's end points onto their representatives:
// the clean-up keeps the first point of a position, which is where every
// segment now ends.
void MoveArcEndsToKeptPoints(const std::vector<VroniGridPoint_t>& grid, std::vector<VroniArcSite_t>* arcs) {
  std::vector<int32_t> firstAt(grid.size());
  std::unordered_map<uint64_t, int32_t> at;
  at.reserve(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    const uint64_t key = (static_cast<uint64_t>(grid[i].x) << 32) | static_cast<uint64_t>(grid[i].y);
    firstAt[i] = at.emplace(key, static_cast<int32_t>(i)).first->second;
  }
  for (VroniArcSite_t& a : *arcs) {
    a.point0 = firstAt[static_cast<size_t>(a.point0)];
    a.point1 = firstAt[static_cast<size_t>(a.point1)];
  }
}

// Keeps only the points in use: merged repeats leave the table.
void KeepUsedPoints(std::vector<VroniGridPoint_t>* grid, std::vector<VroniGridSegment_t>* segs,
                    std::vector<int32_t>* singles, std::vector<VroniArcSite_t>* arcs) {
  std::vector<int32_t> renumber(grid->size(), -1);
  auto use = [&](int32_t* p) {
    int32_t& to = renumber[static_cast<size_t>(*p)];
    if (to < 0) to = 0;
  };
  for (VroniGridSegment_t& s : *segs) {
    use(&s.p0);
    use(&s.p1);
  }
  for (int32_t& q : *singles) use(&q);
  for (VroniArcSite_t& a : *arcs) {
    use(&a.point0);
    use(&a.point1);
  }
  size_t kept = 0;
  for (size_t i = 0; i < grid->size(); ++i) {
    if (renumber[i] < 0) continue;
    renumber[i] = static_cast<int32_t>(kept);
    (*grid)[kept++] = (*grid)[i];
  }
  grid->resize(kept);
  for (VroniGridSegment_t& s : *segs) {
    s.p0 = renumber[static_cast<size_t>(s.p0)];
    s.p1 = renumber[static_cast<size_t>(s.p1)];
  }
  for (int32_t& q : *singles) q = renumber[static_cast<size_t>(q)];
  for (VroniArcSite_t& a : *arcs) {
    a.point0 = renumber[static_cast<size_t>(a.point0)];
    a.point1 = renumber[static_cast<size_t>(a.point1)];
  }
}

// The point and segment tables of the diagram, and for each point the
// segments that end there.
void FillSiteTables(const std::vector<VroniGridPoint_t>& grid, const std::vector<VroniGridSegment_t>& segs,
                    VroniDiagram_t* d) {
  d->points.resize(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    d->points[i] = VroniPointSite_t{static_cast<double>(grid[i].x), static_cast<double>(grid[i].y), grid[i].arc};
  }
  d->segments.resize(segs.size());
  for (size_t i = 0; i < segs.size(); ++i) {
    const VroniPointSite_t& a = d->points[static_cast<size_t>(segs[i].p0)];
    const VroniPointSite_t& b = d->points[static_cast<size_t>(segs[i].p1)];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    d->segments[i] = VroniSegmentSite_t{segs[i].p0, segs[i].p1, nx, ny, -(nx * a.x + ny * a.y), segs[i].arc};
  }
  d->pointFirst.assign(d->points.size() + 1, 0);
  for (const VroniSegmentSite_t& s : d->segments) {
    ++d->pointFirst[static_cast<size_t>(s.point0) + 1];
    ++d->pointFirst[static_cast<size_t>(s.point1) + 1];
  }
  for (size_t i = 1; i < d->pointFirst.size(); ++i) d->pointFirst[i] += d->pointFirst[i - 1];
  d->pointSegments.resize(static_cast<size_t>(d->pointFirst.back()));
  std::vector<int32_t> fill(d->pointFirst.begin(), d->pointFirst.end() - 1);
  for (size_t i = 0; i < d->segments.size(); ++i) {
    d->pointSegments[static_cast<size_t>(fill[static_cast<size_t>(d->segments[i].point0)]++)] = static_cast<int32_t>(i);
    d->pointSegments[static_cast<size_t>(fill[static_cast<size_t>(d->segments[i].point1)]++)] = static_cast<int32_t>(i);
  }
}

namespace bp = boost::polygon;
using Vd = bp::voronoi_diagram<double>;

// The builder's diagram of single points first, then segments: Boost numbers
// its input in that order.
void RunBuilder(const std::vector<VroniGridPoint_t>& grid, const std::vector<VroniGridSegment_t>& segs,
                const std::vector<int32_t>& singles, Vd* vd) {
  vroni_circle_events::Builder builder;
  for (int32_t q : singles) {
    builder.insert_point(static_cast<int32_t>(grid[static_cast<size_t>(q)].x),
                         static_cast<int32_t>(grid[static_cast<size_t>(q)].y));
  }
  for (const VroniGridSegment_t& s : segs) {
    const VroniGridPoint_t &a = grid[static_cast<size_t>(s.p0)], &b = grid[static_cast<size_t>(s.p1)];
    builder.insert_segment(static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(b.x),
                           static_cast<int32_t>(b.y));
  }
  builder.construct(vd);
}

// One cell per builder cell, named by the site it belongs to.
ErrorKind CopyCells(const Vd& vd, const std::vector<int32_t>& singles, const std::vector<VroniGridSegment_t>& segs,
                    VroniDiagram_t* d) {
  const size_t singleCount = singles.size();
  d->cells.resize(vd.cells().size());
  for (size_t i = 0; i < vd.cells().size(); ++i) {
    const Vd::cell_type& c = vd.cells()[i];
    const size_t src = c.source_index();
    VroniCell_t& out = d->cells[i];
    out.halfEdge = -1;
    if (src < singleCount) {
      out.kind = VRONI_SITE_POINT;
      out.site = singles[src];
      continue;
    }
    const size_t s = src - singleCount;
    if (s >= segs.size()) return ErrorFail(ERR_FAILED, kSrc);
    switch (c.source_category()) {
      case bp::SOURCE_CATEGORY_SEGMENT_START_POINT:
        out.kind = VRONI_SITE_POINT;
        out.site = segs[s].p0;
        break;
      case bp::SOURCE_CATEGORY_SEGMENT_END_POINT:
        out.kind = VRONI_SITE_POINT;
        out.site = segs[s].p1;
        break;
      default:
        out.kind = VRONI_SITE_SEGMENT;
        out.site = static_cast<int32_t>(s);
        break;
    }
  }
  return ERR_OK;
}

// Half-edges renumbered so that twins are 2k and 2k + 1; *pairs the number
// of twin pairs.
ErrorKind CopyHalfEdges(const Vd& vd, VroniDiagram_t* d, int32_t* pairs) {
  const Vd::vertex_type* vbase = vd.vertices().empty() ? nullptr : &vd.vertices()[0];
  const Vd::edge_type* ebase = vd.edges().empty() ? nullptr : &vd.edges()[0];
  const Vd::cell_type* cbase = vd.cells().empty() ? nullptr : &vd.cells()[0];
  const size_t edgeCount = vd.edges().size();
  std::vector<int32_t> order(edgeCount, -1);
  *pairs = 0;
  for (size_t i = 0; i < edgeCount; ++i) {
    const size_t t = static_cast<size_t>(vd.edges()[i].twin() - ebase);
    if (t >= edgeCount || t == i) return ErrorFail(ERR_FAILED, kSrc);
    if (i < t) {
      order[i] = 2 * *pairs;
      order[t] = 2 * *pairs + 1;
      ++*pairs;
    }
  }
  d->halfEdges.resize(edgeCount);
  for (size_t i = 0; i < edgeCount; ++i) {
    const Vd::edge_type& e = vd.edges()[i];
    VroniHalfEdge_t& h = d->halfEdges[static_cast<size_t>(order[i])];
    h.node0 = e.vertex0() ? kVroniFirstIndex + static_cast<int32_t>(e.vertex0() - vbase) : -1;
    h.node1 = e.vertex1() ? kVroniFirstIndex + static_cast<int32_t>(e.vertex1() - vbase) : -1;
    h.twin = order[static_cast<size_t>(e.twin() - ebase)];
    h.next = order[static_cast<size_t>(e.next() - ebase)];
    h.cell = static_cast<int32_t>(e.cell() - cbase);
    h.linear = e.is_linear() ? 1 : 0;
    h.primary = e.is_primary() ? 1 : 0;
    VroniCell_t& c = d->cells[static_cast<size_t>(h.cell)];
    if (c.halfEdge < 0) c.halfEdge = order[i];
  }
  return ERR_OK;
}

// The checks of the builder's result: cells meeting at a node agree on its
// clearance (far: the greatest distance to them), and an edge that runs to
// infinity separates a segment from a point of its own along a line.
ErrorKind CheckBuilderDiagram(const VroniDiagram_t& d, const std::vector<double>& far) {
  for (size_t i = kVroniFirstIndex; i < d.nodes.size(); ++i) {
    const double c = d.nodes[i].clearance;
    if (far[i] - c > std::max(kClearanceSpread, kClearanceSpreadShare * c)) {
      return ErrorFail(ERR_VRONI_BAD_DIAGRAM, kSrc);
    }
  }
  for (size_t k = 0; k + 1 < d.halfEdges.size(); k += 2) {
    const VroniHalfEdge_t& h = d.halfEdges[k];
    if (h.node0 >= 0 && h.node1 >= 0) continue;
    const VroniCell_t& a = d.cells[static_cast<size_t>(h.cell)];
    const VroniCell_t& b = d.cells[static_cast<size_t>(d.halfEdges[k + 1].cell)];
    if (a.kind == VRONI_SITE_POINT && b.kind == VRONI_SITE_POINT) continue;
    const VroniCell_t& s = a.kind == VRONI_SITE_SEGMENT ? a : b;
    const VroniCell_t& p = a.kind == VRONI_SITE_SEGMENT ? b : a;
    const VroniSegmentSite_t& g = d.segments[static_cast<size_t>(s.site)];
    const bool ownEnd = p.kind == VRONI_SITE_POINT && (p.site == g.point0 || p.site == g.point1);
    if (!ownEnd || !h.linear) return ErrorFail(ERR_VRONI_BAD_DIAGRAM, kSrc);
  }
  return ERR_OK;
}

// Nodes, with the four dummies first; every node's clearance is the least
// distance to the cells meeting there, its side that of the cell farthest
// from the node's line.
ErrorKind CopyNodes(const Vd& vd, VroniDiagram_t* d) {
  const double inf = std::numeric_limits<double>::infinity();
  d->nodes.reserve(kVroniFirstIndex + vd.vertices().size());
  d->nodes.assign(kVroniFirstIndex, VroniNode_t{0.0, 0.0, 0.0, 1});
  for (const Vd::vertex_type& v : vd.vertices()) d->nodes.push_back(VroniNode_t{v.x(), v.y(), inf, 0});
  std::vector<double> sideValue(d->nodes.size(), 0.0);
  std::vector<double> far(d->nodes.size(), 0.0);
  for (const VroniHalfEdge_t& h : d->halfEdges) {
    if (h.node0 < 0) continue;
    VroniNode_t& n = d->nodes[static_cast<size_t>(h.node0)];
    const VroniCell_t& c = d->cells[static_cast<size_t>(h.cell)];
    const double distance = CellDistance(*d, c, n.x, n.y);
    n.clearance = std::min(n.clearance, distance);
    double& f = far[static_cast<size_t>(h.node0)];
    f = std::max(f, distance);
    const double s = CellSideValue(*d, c, n.x, n.y);
    double& best = sideValue[static_cast<size_t>(h.node0)];
    if (std::fabs(s) > std::fabs(best)) best = s;
  }
  const ErrorKind rc = CheckBuilderDiagram(*d, far);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  d->nodeSides.assign(d->nodes.size(), 0);
  for (size_t i = kVroniFirstIndex; i < d->nodes.size(); ++i) {
    if (!Finite(d->nodes[i].clearance)) d->nodes[i].clearance = 0.0;
    const double s = sideValue[i];
    d->nodeSides[i] = static_cast<int8_t>(s > kTouch ? 1 : (s < -kTouch ? -1 : 0));
  }
  return ERR_OK;
}

// The site an edge reports for a cell: the arc of a chord or of a point
// inside an arc, else the cell's own site.
void ReportSite(const VroniDiagram_t& d, const VroniCell_t& c, int32_t* site, int32_t* kind) {
  const int32_t arc = c.kind == VRONI_SITE_SEGMENT ? d.segments[static_cast<size_t>(c.site)].arc
                                                   : d.points[static_cast<size_t>(c.site)].arc;
  if (arc >= 0) {
    *site = arc;
    *kind = VRONI_SITE_ARC;
  } else {
    *site = c.site;
    *kind = c.kind;
  }
}

// Edges, one per twin pair, with the four dummies first.
void CopyEdges(int32_t pairs, VroniDiagram_t* d) {
  d->edges.reserve(kVroniFirstIndex + static_cast<size_t>(pairs));
  d->edges.assign(kVroniFirstIndex, VroniEdge_t{-1, -1, -1, VRONI_SITE_POINT, -1, VRONI_SITE_POINT, 1, 0});
  for (int32_t k = 0; k < pairs; ++k) {
    const VroniHalfEdge_t& h = d->halfEdges[static_cast<size_t>(2 * k)];
    const VroniHalfEdge_t& t = d->halfEdges[static_cast<size_t>(2 * k + 1)];
    VroniEdge_t e{h.node0, h.node1, 0, 0, 0, 0, 0, 0};
    ReportSite(*d, d->cells[static_cast<size_t>(h.cell)], &e.site0, &e.kind0);
    ReportSite(*d, d->cells[static_cast<size_t>(t.cell)], &e.site1, &e.kind1);
    d->edges.push_back(e);
  }
}

}  // namespace

ErrorKind CVroniKit::CheckInput(double approximation) const {
  if (inputFailed_) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (inputPoints_.empty() && inputSegments_.empty() && inputArcs_.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  if (std::isnan(approximation)) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (double v : inputPoints_) {
    if (!Finite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (double v : inputSegments_) {
    if (!Finite(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (const InputArc& a : inputArcs_) {
    if (!Finite(a.xs) || !Finite(a.ys) || !Finite(a.xe) || !Finite(a.ye) || !Finite(a.xc) || !Finite(a.yc)) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
  }
  return ERR_OK;
}

// The box of every given end point, and of the extreme points of the
// circles that arcs pass; the arcs as sweeps, a malformed arc as its chord
// (its index in arcsAsSegments).
void CVroniKit::SiteBox(GridSites* sites, std::vector<ArcSweep>* sweeps, std::vector<size_t>* arcsAsSegments) const {
  for (size_t i = 0; i < inputPoints_.size(); i += 2) sites->Grow(inputPoints_[i], inputPoints_[i + 1]);
  for (size_t i = 0; i < inputSegments_.size(); i += 4) {
    sites->Grow(inputSegments_[i], inputSegments_[i + 1]);
    sites->Grow(inputSegments_[i + 2], inputSegments_[i + 3]);
  }
  for (const InputArc& a : inputArcs_) {
    sites->Grow(a.xs, a.ys);
    sites->Grow(a.xe, a.ye);
  }
  for (size_t i = 0; i < inputArcs_.size(); ++i) {
    const InputArc& a = inputArcs_[i];
    const double r = std::hypot(a.xs - a.xc, a.ys - a.yc);
    const double re = std::hypot(a.xe - a.xc, a.ye - a.yc);
    if (!(r > 0.0) || !Finite(r) || std::fabs(re - r) > kArcEndSlack * r) {
      arcsAsSegments->push_back(i);
      continue;
    }
    const double a0 = std::atan2(a.ys - a.yc, a.xs - a.xc);
    const double a1 = std::atan2(a.ye - a.yc, a.xe - a.xc);
    double sweep = a.orientation > 0 ? a1 - a0 : a0 - a1;
    while (sweep <= 0.0) sweep += 2.0 * kPiValue;
    if (a.xs == a.xe && a.ys == a.ye) sweep = 2.0 * kPiValue;
    sweeps->push_back(ArcSweep{a.xc, a.yc, r, a0, sweep, a.orientation, i});
    // Extreme points of the circle that the arc passes.
    for (int q = 0; q < 4; ++q) {
      const double ang = q * 0.5 * kPiValue;
      double rel = a.orientation > 0 ? ang - a0 : a0 - ang;
      rel = std::fmod(rel, 2.0 * kPiValue);
      if (rel < 0.0) rel += 2.0 * kPiValue;
      if (rel < sweep) sites->Grow(a.xc + r * std::cos(ang), a.yc + r * std::sin(ang));
    }
  }
}

// Sets the grid's scale and shift from the sites' box and snaps every site
// to the grid, arcs as chords within the chord error; the arcs' records go
// to the diagram.
ErrorKind CVroniKit::SnapSites(double approximation, double chordShare, double gridShare, GridSites* sites) {
  std::vector<ArcSweep> sweeps;
  std::vector<size_t> arcsAsSegments;
  SiteBox(sites, &sweeps, &arcsAsSegments);
  const double side = std::max(sites->maxX - sites->minX, sites->maxY - sites->minY);
  if (!(side > 0.0) || !Finite(side)) return ErrorFail(ERR_DEGENERATE, kSrc);
  scale_ = gridShare * static_cast<double>(kVroniGridSize) / side;
  shiftX_ = sites->minX;
  shiftY_ = sites->minY;
  if (!Finite(scale_)) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (!(approximation > 0.0) || !Finite(approximation)) approximation = kDefaultApproximation * side;

  std::vector<VroniGridPoint_t>& grid = sites->grid;
  std::vector<VroniGridSegment_t>& segs = sites->segs;
  auto snap = [&](double x, double y, int32_t arc) {
    const double gx = std::clamp(std::round((x - shiftX_) * scale_), 0.0, static_cast<double>(kVroniGridSize));
    const double gy = std::clamp(std::round((y - shiftY_) * scale_), 0.0, static_cast<double>(kVroniGridSize));
    grid.push_back(VroniGridPoint_t{static_cast<int64_t>(gx), static_cast<int64_t>(gy), arc});
    return static_cast<int32_t>(grid.size() - 1);
  };
  for (size_t i = 0; i < inputPoints_.size(); i += 2) {
    sites->singles.push_back(snap(inputPoints_[i], inputPoints_[i + 1], -1));
  }
  auto addSegment = [&](double x1, double y1, double x2, double y2) {
    const int32_t p0 = snap(x1, y1, -1);
    const int32_t p1 = snap(x2, y2, -1);
    segs.push_back(VroniGridSegment_t{p0, p1, -1});
  };
  for (size_t i = 0; i < inputSegments_.size(); i += 4) {
    addSegment(inputSegments_[i], inputSegments_[i + 1], inputSegments_[i + 2], inputSegments_[i + 3]);
  }
  for (size_t i : arcsAsSegments) {
    const InputArc& a = inputArcs_[i];
    addSegment(a.xs, a.ys, a.xe, a.ye);
  }
  // Chords: the largest angle whose sagitta r (1 - cos(angle / 2)) stays
  // within the chord error.
  sites->chordError = chordShare * approximation;
  const double chordError = sites->chordError;
  std::vector<VroniArcSite_t>& arcs = diagram_.arcs;
  for (const ArcSweep& s : sweeps) {
    const InputArc& a = inputArcs_[s.input];
    // Never more than a quarter circle per chord, so that a full circle keeps
    // an inside.
    const double step = std::min(chordError < s.r ? 2.0 * std::acos(1.0 - chordError / s.r) : kPiValue, 0.5 * kPiValue);
    const double wanted = std::ceil(s.sweep / step);
    const int64_t count = std::clamp<int64_t>(static_cast<int64_t>(std::min(wanted, 1e9)), 1, kMaxChordsPerArc);
    const int32_t arc = static_cast<int32_t>(arcs.size());
    const int32_t first = snap(a.xs, a.ys, -1);
    int32_t from = first;
    for (int64_t k = 1; k < count; ++k) {
      const double ang = s.a0 + s.orientation * s.sweep * static_cast<double>(k) / static_cast<double>(count);
      const int32_t to = snap(s.xc + s.r * std::cos(ang), s.yc + s.r * std::sin(ang), arc);
      segs.push_back(VroniGridSegment_t{from, to, arc});
      from = to;
    }
    const int32_t last = (a.xs == a.xe && a.ys == a.ye) ? first : snap(a.xe, a.ye, -1);
    segs.push_back(VroniGridSegment_t{from, last, arc});
    arcs.push_back(VroniArcSite_t{first, last, (s.xc - shiftX_) * scale_, (s.yc - shiftY_) * scale_, s.r * scale_,
                                  s.orientation});
  }
  return ERR_OK;
}

ErrorKind CVroniKit::Build(double approximation, double chordShare, double gridShare) {
  diagram_ = VroniDiagram_t{};
  ErrorKind rc = CheckInput(approximation);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  GridSites sites;
  rc = SnapSites(approximation, chordShare, gridShare, &sites);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = VroniCleanSites(&sites.grid, &sites.segs, &sites.singles);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  VroniDiagram_t& d = diagram_;
  MoveArcEndsToKeptPoints(sites.grid, &d.arcs);
  if (sites.segs.empty() && sites.singles.size() < 2) return ErrorFail(ERR_DEGENERATE, kSrc);
  KeepUsedPoints(&sites.grid, &sites.segs, &sites.singles, &d.arcs);

  d.boxMinX = 0.0;
  d.boxMinY = 0.0;
  d.boxMaxX = (sites.maxX - sites.minX) * scale_;
  d.boxMaxY = (sites.maxY - sites.minY) * scale_;
  d.chordError = sites.chordError * scale_;
  FillSiteTables(sites.grid, sites.segs, &d);

  Vd vd;
  RunBuilder(sites.grid, sites.segs, sites.singles, &vd);
  rc = CopyCells(vd, sites.singles, sites.segs, &d);
  int32_t pairs = 0;
  if (rc == ERR_OK) rc = CopyHalfEdges(vd, &d, &pairs);
  if (rc == ERR_OK) rc = CopyNodes(vd, &d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CopyEdges(pairs, &d);
  return ERR_OK;
}

int32_t CVroniKit::IsDiagramValid() const { return valid_; }

ErrorKind CVroniKit::LastError() const { return lastError_; }

void CVroniKit::SetBoundValues(double bound0, double bound1) {
  bound_[0] = bound0;
  bound_[1] = bound1;
}

double CVroniKit::BoundValue(int32_t which) const { return (which == 0 || which == 1) ? bound_[which] : 0.0; }

void CVroniKit::SetSamplingLength(double length) { samplingLength_ = length; }

double CVroniKit::SamplingLength() const { return samplingLength_; }

void CVroniKit::API_ComputeOff(double distance, int32_t left, int32_t right) {
  if (!valid_) {
    lastError_ = ErrorFail(ERR_FAILED, kSrc);
    return;
  }
  if (!(distance > 0.0) || !Finite(distance)) {
    lastError_ = ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  try {
    // One offset walks the whole diagram; from the second one on, the plan
    // leads to the edges that can be crossed.
    if (offsetPlan_ == nullptr && ++offsetCalls_ >= 2) {
      auto plan = std::make_shared<VroniOffsetPlan_t>();
      if (VroniOffsetPlanMake(diagram_, plan.get()) == ERR_OK) offsetPlan_ = std::move(plan);
    }
    lastError_ = VroniTraceOffsets(diagram_, offsetPlan_.get(), distance * scale_, left != 0, right != 0,
                                   &offsetVertices_, &offsetCurves_);
  } catch (const std::bad_alloc&) {
    lastError_ = ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

void CVroniKit::ClearOffsetOutput() {
  offsetVertices_.clear();
  offsetCurves_.clear();
}

int32_t CVroniKit::OffsetCurveCount() const { return static_cast<int32_t>(offsetCurves_.size()); }

const VroniOffsetCurve_t* CVroniKit::OffsetCurves() const { return offsetCurves_.data(); }

int32_t CVroniKit::OffsetVertexCount() const { return static_cast<int32_t>(offsetVertices_.size()); }

const VroniOffsetVertex_t* CVroniKit::OffsetVertices() const { return offsetVertices_.data(); }

void CVroniKit::API_ComputeWMAT(int32_t automatic, double angle, double distance, int32_t left, int32_t right) {
  if (!valid_) {
    lastError_ = ErrorFail(ERR_FAILED, kSrc);
    return;
  }
  double cornerAngle = kVroniMedialCornerAngle;
  double minClearance = 0.0;
  if (!automatic) {
    if (angle > 0.0 && Finite(angle)) cornerAngle = angle;
    if (distance > 0.0 && Finite(distance)) minClearance = distance * scale_;
  }
  VroniMarkMedialAxis(&diagram_, cornerAngle, minClearance, left != 0, right != 0);
  lastError_ = ERR_OK;
}

int32_t CVroniKit::API_ComputeOutputMIC(double* centreX, double* centreY, double* radius) {
  double x = 0.0, y = 0.0, r = 0.0;
  int32_t found = 0;
  micRadius_ = 0.0;
  if (valid_) {
    double kx, ky, kr;
    if (VroniMaxInscribedCircle(diagram_, &kx, &ky, &kr) >= kVroniFirstIndex) {
      x = kx / scale_ + shiftX_;
      y = ky / scale_ + shiftY_;
      r = kr / scale_;
      micRadius_ = kr;
      found = 1;
    }
  }
  if (centreX) *centreX = x;
  if (centreY) *centreY = y;
  if (radius) *radius = r;
  return found;
}

double CVroniKit::MaxInscribedRadius() const { return micRadius_; }

double CVroniKit::Scale() const { return scale_; }

double CVroniKit::ShiftX() const { return shiftX_; }

double CVroniKit::ShiftY() const { return shiftY_; }

const VroniDiagram_t& CVroniKit::Diagram() const { return diagram_; }

int32_t CVroniKit::NodeSide(int32_t node) const {
  if (node < 0 || static_cast<size_t>(node) >= diagram_.nodeSides.size()) return 0;
  return diagram_.nodeSides[static_cast<size_t>(node)];
}
