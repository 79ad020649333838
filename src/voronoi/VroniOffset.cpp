// Offset curves read from the kit's Voronoi diagram.
#include "voronoi/internal/VroniOffset.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <utility>

namespace {

const char kSrc[] = "src/voronoi/VroniOffset";

const double kInf = std::numeric_limits<double>::infinity();
// A parabola's focus this close to its directrix (kit units) has no usable
// parabola; the clean-up leaves no such pair, so this only guards the maths.
const double kFlatFocus = 1e-9;
// Vertices this close (kit units, a thousandth of a grid step) are one.
const double kSameVertex = 1e-3;
const double kPiValue = 3.141592653589793;
// Below this distance (kit units, a grid step) no group of edges is passed
// over for its side: the crossings' rounding stays far below the distance
// from the sites that fixes their side.
const double kSideFrom = 1.0;
// The least cosine between a corner vote's normals' sum and the direction
// from the corner to a point of its cell for the vote's sign to count as
// certain, and the least length of the normals' sum.
const double kVoteMargin = 0.05;

struct Pt {
  double x, y;
};

Pt Sub(Pt a, Pt b) { return Pt{a.x - b.x, a.y - b.y}; }
double Dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
double Len(Pt a) { return std::hypot(a.x, a.y); }

// Whether hypot(dx, dy) > kSameVertex: the squared length decides away from
// the bound (its rounding is far below the margin), the length itself near
// it and for what is not a number.
bool FartherThanSameVertex(double dx, double dy) {
  const double squared = dx * dx + dy * dy;
  const double bound = kSameVertex * kSameVertex;
  if (squared > bound * (1.0 + 1e-9)) return true;
  if (squared < bound * (1.0 - 1e-9)) return false;
  return std::hypot(dx, dy) > kSameVertex;
}

enum class Shape { kLinePoint, kLineSegments, kParabola, kNone };

// The distance to the sites along one edge, as a function of a parameter t
// that grows from the edge's start node to its end node.
struct EdgeFunction {
  Shape shape = Shape::kNone;
  Pt o{0, 0}, u{1, 0};  // line o + t u; parabola foot q + t w with w = u
  Pt n{0, 1};           // parabola: unit normal towards the focus
  double ta = 0.0;      // parameter of the lowest point (point edges)
  double rho2 = 0.0;    // line: squared distance of the point from the line
  double h = 0.0;       // parabola: distance of the focus from the directrix
  double alpha = 0.0, beta = 0.0;  // two segments: distance alpha + beta t
  double t0 = 0.0, t1 = 0.0;

  double F(double t) const {
    switch (shape) {
      case Shape::kLinePoint:
        return std::sqrt((t - ta) * (t - ta) + rho2);
      case Shape::kParabola:
        return ((t - ta) * (t - ta) + h * h) / (2.0 * h);
      case Shape::kLineSegments:
        return alpha + beta * t;
      case Shape::kNone:
        break;
    }
    return 0.0;
  }
  bool HasLowest() const { return shape == Shape::kLinePoint || shape == Shape::kParabola; }
  // Parameter where the distance is d, on the falling (-1) or rising (+1)
  // side of the lowest point; NaN when there is none.
  double Solve(double d, int branch) const {
    switch (shape) {
      case Shape::kLinePoint:
        return ta + branch * std::sqrt(std::max(0.0, d * d - rho2));
      case Shape::kParabola:
        return ta + branch * std::sqrt(std::max(0.0, 2.0 * h * d - h * h));
      case Shape::kLineSegments:
        return beta != 0.0 ? (d - alpha) / beta : std::numeric_limits<double>::quiet_NaN();
      case Shape::kNone:
        break;
    }
    return std::numeric_limits<double>::quiet_NaN();
  }
  Pt At(double t) const {
    if (shape == Shape::kParabola) {
      const double y = F(t);
      return Pt{o.x + t * u.x + y * n.x, o.y + t * u.y + y * n.y};
    }
    return Pt{o.x + t * u.x, o.y + t * u.y};
  }
};

struct Crossing {
  int32_t id;
  bool rise;  // the distance rises through the offset distance here
};

struct Piece {
  int32_t start, end;  // crossings
  int32_t cell;
};

struct Record {
  double x, y;
  int32_t kind;  // VRONI_ELEMENT_LINE or VRONI_ELEMENT_POINT_ARC_CW
  int32_t site;  // segment or point
};

// The sides a group of edges may lie on, as bits: left, right, and open
// (undecided, always read).
constexpr uint8_t kSideBitLeft = 1, kSideBitRight = 2, kSideBitOpen = 4;

// Edges joined into groups (union-find over the edge pairs).
class EdgeGroups {
 public:
  explicit EdgeGroups(size_t pairs) : group_(pairs) { std::iota(group_.begin(), group_.end(), 0); }
  int32_t Root(int32_t k) {
    while (group_[static_cast<size_t>(k)] != k) {
      group_[static_cast<size_t>(k)] = group_[static_cast<size_t>(group_[static_cast<size_t>(k)])];
      k = group_[static_cast<size_t>(k)];
    }
    return k;
  }
  void Join(int32_t a, int32_t b) {
    a = Root(a);
    b = Root(b);
    if (a != b) group_[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
  }

 private:
  std::vector<int32_t> group_;
};

class Tracer {
 public:
  Tracer(const VroniDiagram_t& d, const VroniOffsetPlan_t* plan, double distance)
      : d_(d), plan_(plan), dist_(distance) {}

  ErrorKind Run(bool left, bool right, std::vector<VroniOffsetVertex_t>* vertices,
                std::vector<VroniOffsetCurve_t>* curves);
  ErrorKind MakePlan(VroniOffsetPlan_t* plan) const;
  void SideGroups(const VroniOffsetPlan_t& plan, std::vector<uint8_t>* pairSide) const;

 private:
  const VroniDiagram_t& d_;
  const VroniOffsetPlan_t* plan_;
  double dist_;
  std::vector<Pt> crossings_;
  // Per edge: its first crossing, how many (0 to 2), and for a single
  // crossing whether it rises along the even half-edge. The tracer's own
  // tables, or with a plan the plan's, kept from one distance to the next.
  std::vector<int32_t> ownCrossFirst_;
  std::vector<uint8_t> ownCrossCount_, ownRiseAlong_;
  std::vector<int32_t>* crossFirst_ = &ownCrossFirst_;
  std::vector<uint8_t>* crossCount_ = &ownCrossCount_;
  std::vector<uint8_t>* riseAlong_ = &ownRiseAlong_;
  std::vector<Piece> pieces_;
  std::vector<int32_t> pieceAt_;  // piece starting at a crossing
  // The steps of Run.
  ErrorKind AllPieces(std::vector<Crossing>* list, std::vector<std::vector<Record>>* circles);
  ErrorKind PlanPieces(bool left, bool right, std::vector<Crossing>* list, std::vector<std::vector<Record>>* circles);
  void ResetScratch(VroniOffsetPlan_t::Scratch& t);
  void SweepLivePairs(VroniOffsetPlan_t::Scratch& t) const;
  uint8_t SkippedSide(VroniOffsetPlan_t::Scratch& t, bool left, bool right) const;
  void CrossLivePairs(VroniOffsetPlan_t::Scratch& t, uint8_t skip);
  ErrorKind VisitCells(VroniOffsetPlan_t::Scratch& t, std::vector<Crossing>* list,
                       std::vector<std::vector<Record>>* circles);
  void PointNormals(std::vector<Pt>* sum, std::vector<uint8_t>* degree) const;
  ErrorKind TraceCurve(size_t s, bool left, bool right, const std::vector<uint8_t>& degree,
                       const std::vector<Pt>& ownSum, std::vector<uint8_t>* visited, std::vector<Record>* recs,
                       bool* keep) const;

  Pt PointOf(int32_t p) const {
    const VroniPointSite_t& s = d_.points[static_cast<size_t>(p)];
    return Pt{s.x, s.y};
  }
  Pt NodeOf(int32_t n) const {
    const VroniNode_t& v = d_.nodes[static_cast<size_t>(n)];
    return Pt{v.x, v.y};
  }
  Pt SegmentDir(int32_t s) const {
    const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(s)];
    return Pt{g.ny, -g.nx};
  }
  bool Above(int32_t node) const {
    return node < 0 || d_.nodes[static_cast<size_t>(node)].clearance >= dist_;
  }
  bool InfiniteLine(const VroniCell_t& a, const VroniCell_t& b, Pt* through, Pt* dir) const;
  bool Function(int32_t pair, EdgeFunction* f) const;
  void Crossings(int32_t pair);
  // Whether Crossings places the edge's crossings by its function, not on
  // one of its nodes.
  bool Placed(int32_t pair) const {
    const VroniHalfEdge_t& h = d_.halfEdges[static_cast<size_t>(2 * pair)];
    if (h.linear && h.node0 >= 0 && h.node1 >= 0) return true;
    EdgeFunction f;
    return Function(pair, &f);
  }
  bool BesidePoint(int32_t pair) const {
    return d_.cells[static_cast<size_t>(d_.halfEdges[static_cast<size_t>(2 * pair)].cell)].kind == VRONI_SITE_POINT ||
           d_.cells[static_cast<size_t>(d_.halfEdges[static_cast<size_t>(2 * pair + 1)].cell)].kind == VRONI_SITE_POINT;
  }
  ErrorKind CellPieces(int32_t cell, std::vector<Crossing>* list, std::vector<std::vector<Record>>* circles);
  // The full circle of a point cell whose boundary lies beyond the distance.
  void Circle(const VroniCell_t& c, std::vector<std::vector<Record>>* circles) const {
    const Pt p = PointOf(c.site);
    circles->push_back({Record{p.x, p.y + dist_, VRONI_ELEMENT_POINT_ARC_CW, c.site},
                        Record{p.x, p.y - dist_, VRONI_ELEMENT_POINT_ARC_CW, c.site}});
  }
  void Emit(std::vector<Record>& recs, std::vector<VroniOffsetVertex_t>* vertices,
            std::vector<VroniOffsetCurve_t>* curves) const;
  // The steps of SideGroups.
  void MarkCellOpen(int32_t start, std::vector<uint8_t>* sides, EdgeGroups* groups, bool join) const;
  uint8_t WalkCell(const VroniOffsetPlan_t& plan, size_t c, EdgeGroups* groups, std::vector<uint8_t>* sides) const;
  uint8_t SegmentCellSide(int32_t pair, const VroniCell_t& c) const;
  uint8_t PairSides(const VroniOffsetPlan_t& plan, size_t k, const std::vector<uint8_t>& circleCell,
                    const std::vector<uint8_t>& cellSide) const;
};

// The line of an edge that reaches infinity, running with cell a on its left:
// the bisector of two points, or the normal of a segment at its end point.
bool Tracer::InfiniteLine(const VroniCell_t& a, const VroniCell_t& b, Pt* through, Pt* dir) const {
  if (a.kind == VRONI_SITE_POINT && b.kind == VRONI_SITE_POINT) {
    const Pt pa = PointOf(a.site), pb = PointOf(b.site);
    const Pt v = Sub(pb, pa);
    const double len = Len(v);
    if (!(len > 0.0)) return false;
    *through = Pt{0.5 * (pa.x + pb.x), 0.5 * (pa.y + pb.y)};
    *dir = Pt{-v.y / len, v.x / len};
    return true;
  }
  const bool segmentLeft = a.kind == VRONI_SITE_SEGMENT;
  const VroniCell_t& s = segmentLeft ? a : b;
  const VroniCell_t& p = segmentLeft ? b : a;
  if (s.kind != VRONI_SITE_SEGMENT || p.kind != VRONI_SITE_POINT) return false;
  const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(s.site)];
  const Pt w = SegmentDir(s.site);
  bool atStart;
  if (p.site == g.point0) {
    atStart = true;
  } else if (p.site == g.point1) {
    atStart = false;
  } else {
    return false;
  }
  // With the segment's cell on the left the normal at its start turns
  // clockwise from the segment's direction, at its end counter-clockwise.
  const bool clockwise = atStart == segmentLeft;
  *dir = clockwise ? Pt{w.y, -w.x} : Pt{-w.y, w.x};
  *through = PointOf(p.site);
  return true;
}

bool Tracer::Function(int32_t pair, EdgeFunction* f) const {
  const VroniHalfEdge_t& h = d_.halfEdges[static_cast<size_t>(2 * pair)];
  const VroniHalfEdge_t& t = d_.halfEdges[static_cast<size_t>(2 * pair + 1)];
  const VroniCell_t& a = d_.cells[static_cast<size_t>(h.cell)];
  const VroniCell_t& b = d_.cells[static_cast<size_t>(t.cell)];
  auto line = [&]() {
    if (h.node0 >= 0 && h.node1 >= 0) {
      // Measured from the node of smaller clearance, near which the
      // crossings lie: the other node may be very far away (nearly parallel
      // sites), and parameters of that size would lose the crossings' digits.
      const Pt p0 = NodeOf(h.node0), p1 = NodeOf(h.node1);
      const Pt v = Sub(p1, p0);
      const double len = Len(v);
      f->u = len > 0.0 ? Pt{v.x / len, v.y / len} : Pt{1.0, 0.0};
      if (d_.nodes[static_cast<size_t>(h.node1)].clearance < d_.nodes[static_cast<size_t>(h.node0)].clearance) {
        f->o = p1;
        f->t0 = -len;
        f->t1 = 0.0;
      } else {
        f->o = p0;
        f->t0 = 0.0;
        f->t1 = len;
      }
      return true;
    }
    Pt through, dir;
    if (!InfiniteLine(a, b, &through, &dir)) return false;
    f->u = dir;
    if (h.node0 >= 0) {
      f->o = NodeOf(h.node0);
      f->t0 = 0.0;
      f->t1 = kInf;
    } else if (h.node1 >= 0) {
      f->o = NodeOf(h.node1);
      f->t0 = -kInf;
      f->t1 = 0.0;
    } else {
      f->o = through;
      f->t0 = -kInf;
      f->t1 = kInf;
    }
    return true;
  };
  if (a.kind == VRONI_SITE_POINT || b.kind == VRONI_SITE_POINT) {
    const VroniCell_t& pc = a.kind == VRONI_SITE_POINT ? a : b;
    const VroniCell_t& other = a.kind == VRONI_SITE_POINT ? b : a;
    const Pt p = PointOf(pc.site);
    if (h.linear) {
      if (!line()) return false;
      f->shape = Shape::kLinePoint;
      const Pt r = Sub(p, f->o);
      f->ta = Dot(r, f->u);
      const double across = f->u.x * r.y - f->u.y * r.x;
      f->rho2 = across * across;
      return true;
    }
    if (other.kind != VRONI_SITE_SEGMENT || h.node0 < 0 || h.node1 < 0) return false;
    const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(other.site)];
    const Pt q = PointOf(g.point0);
    Pt w = SegmentDir(other.site);
    const double hs = g.nx * p.x + g.ny * p.y + g.offset;
    if (std::fabs(hs) < kFlatFocus) return false;
    f->shape = Shape::kParabola;
    f->n = hs > 0.0 ? Pt{g.nx, g.ny} : Pt{-g.nx, -g.ny};
    f->h = std::fabs(hs);
    double s0 = Dot(Sub(NodeOf(h.node0), q), w), s1 = Dot(Sub(NodeOf(h.node1), q), w);
    double sa = Dot(Sub(p, q), w);
    if (s0 > s1) {
      w = Pt{-w.x, -w.y};
      s0 = -s0;
      s1 = -s1;
      sa = -sa;
    }
    f->o = q;
    f->u = w;
    f->ta = sa;
    f->t0 = s0;
    f->t1 = s1;
    return true;
  }
  if (!h.linear || !line()) return false;
  const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(a.site)];
  f->shape = Shape::kLineSegments;
  f->alpha = g.nx * f->o.x + g.ny * f->o.y + g.offset;
  f->beta = g.nx * f->u.x + g.ny * f->u.y;
  double mid;
  if (std::isfinite(f->t0) && std::isfinite(f->t1)) {
    mid = 0.5 * (f->t0 + f->t1);
  } else if (std::isfinite(f->t0)) {
    mid = f->t0 + 1.0;
  } else if (std::isfinite(f->t1)) {
    mid = f->t1 - 1.0;
  } else {
    mid = 0.0;
  }
  if (f->alpha + f->beta * mid < 0.0) {
    f->alpha = -f->alpha;
    f->beta = -f->beta;
  }
  return true;
}

// The crossings of one edge, in the direction of its even half-edge. Which
// crossings exist follows from the node signs alone, so the cells on both
// sides of the edge see the same ones; the functions only place them.
void Tracer::Crossings(int32_t pair) {
  const VroniHalfEdge_t& h = d_.halfEdges[static_cast<size_t>(2 * pair)];
  const bool above0 = Above(h.node0), above1 = Above(h.node1);
  (*crossFirst_)[static_cast<size_t>(pair)] = static_cast<int32_t>(crossings_.size());
  // An edge with both nodes below the distance has no crossing, nor has one
  // with both above unless its distance dips between them, which only an
  // edge beside a point's cell does: the edge's function is needed for
  // neither (at most distances that is most edges).
  if (above0 == above1) {
    if (!above0 || !BesidePoint(pair)) {
      (*crossCount_)[static_cast<size_t>(pair)] = 0;
      return;
    }
  }
  EdgeFunction f;
  const bool known = Function(pair, &f);
  if (above0 != above1) {
    Pt at;
    if (known) {
      double t = f.Solve(dist_, above1 ? 1 : -1);
      if (std::isnan(t)) t = std::isfinite(f.t0) ? (std::isfinite(f.t1) ? 0.5 * (f.t0 + f.t1) : f.t0) : f.t1;
      at = f.At(std::clamp(t, f.t0, f.t1));
    } else {
      // Only for edges the maths above does not cover: the finite node of
      // the edge, the nearer one to the distance when both are known.
      const int32_t n0 = h.node0, n1 = h.node1;
      int32_t pick = n0 >= 0 ? n0 : n1;
      if (n0 >= 0 && n1 >= 0 &&
          std::fabs(d_.nodes[static_cast<size_t>(n1)].clearance - dist_) <
              std::fabs(d_.nodes[static_cast<size_t>(n0)].clearance - dist_)) {
        pick = n1;
      }
      at = NodeOf(pick);
    }
    crossings_.push_back(at);
    (*crossCount_)[static_cast<size_t>(pair)] = 1;
    (*riseAlong_)[static_cast<size_t>(pair)] = above1 ? 1 : 0;
    return;
  }
  if (above0 && known && f.HasLowest() && f.ta > f.t0 && f.ta < f.t1 && f.F(f.ta) < dist_) {
    crossings_.push_back(f.At(std::clamp(f.Solve(dist_, -1), f.t0, f.ta)));
    crossings_.push_back(f.At(std::clamp(f.Solve(dist_, 1), f.ta, f.t1)));
    (*crossCount_)[static_cast<size_t>(pair)] = 2;
    return;
  }
  (*crossCount_)[static_cast<size_t>(pair)] = 0;
}

// The pieces of one cell; a point cell whose whole boundary lies beyond the
// distance holds a full circle, kept aside.
ErrorKind Tracer::CellPieces(int32_t cell, std::vector<Crossing>* list, std::vector<std::vector<Record>>* circles) {
  const VroniCell_t& c = d_.cells[static_cast<size_t>(cell)];
  list->clear();
  bool above = true;
  if (c.halfEdge >= 0) {
    // The tables are read through local pointers: the list's growth could
    // otherwise be taken to change them, and each would be read again per
    // edge.
    const VroniHalfEdge_t* const halfEdges = d_.halfEdges.data();
    const size_t halfCount = d_.halfEdges.size();
    const int32_t* const crossFirst = crossFirst_->data();
    const uint8_t* const crossCount = crossCount_->data();
    const uint8_t* const riseAlong = riseAlong_->data();
    const int32_t start = c.halfEdge;
    int32_t h = start;
    size_t guard = 0;
    bool nodeSeen = false;
    do {
      const VroniHalfEdge_t& e = halfEdges[static_cast<size_t>(h)];
      const size_t pair = static_cast<size_t>(h >> 1);
      const bool even = (h & 1) == 0;
      const uint8_t count = crossCount[pair];
      if (count == 1) {
        list->push_back(Crossing{crossFirst[pair], even == (riseAlong[pair] != 0)});
      } else if (count == 2) {
        // Falling then rising in either direction.
        const int32_t first = crossFirst[pair];
        list->push_back(Crossing{even ? first : first + 1, false});
        list->push_back(Crossing{even ? first + 1 : first, true});
      }
      if (!nodeSeen && e.node0 >= 0) {
        nodeSeen = true;
        above = Above(e.node0);
      }
      h = e.next;
      // A negative index turns into a large one: one comparison covers both.
      if (static_cast<size_t>(static_cast<uint32_t>(h)) >= halfCount || ++guard > halfCount) {
        return ErrorFail(ERR_DEGENERATE, kSrc);
      }
    } while (h != start);
  }
  const size_t m = list->size();
  if (m == 0) {
    // A cell without edges has no region (several sites are always given):
    // a point where segments meet at angles below a straight one.
    if (c.kind == VRONI_SITE_POINT && c.halfEdge >= 0 && above) Circle(c, circles);
    return ERR_OK;
  }
  if (m % 2 != 0) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Crossing* const at = list->data();
  for (size_t i = 1; i < m; ++i) {
    if (at[i - 1].rise == at[i].rise) return ErrorFail(ERR_DEGENERATE, kSrc);
  }
  if (at[m - 1].rise == at[0].rise) return ErrorFail(ERR_DEGENERATE, kSrc);
  for (size_t i = 0; i < m; ++i) {
    if (at[i].rise) continue;
    const int32_t before = at[i == 0 ? m - 1 : i - 1].id;
    const int32_t id = at[i].id;
    if (pieceAt_[static_cast<size_t>(id)] >= 0) return ErrorFail(ERR_DEGENERATE, kSrc);
    pieceAt_[static_cast<size_t>(id)] = static_cast<int32_t>(pieces_.size());
    pieces_.push_back(Piece{id, before, cell});
  }
  return ERR_OK;
}

// The folding of an offset curve's records into arcs: a run of records about
// one arc's chords and joints folds into one arc when it keeps to the offset
// circle of its arc within the arc's sweep. The records are taken as a
// closed curve (indices modulo their count).
class ArcFolder {
 public:
  ArcFolder(const VroniDiagram_t& d, double dist, const std::vector<Record>& recs)
      : d_(d), dist_(dist), recs_(recs), m_(recs.size()), slack_(2.0 * d.chordError + 2.0) {}

  // The arc whose chord or joint the record lies about, else -1.
  int32_t Owner(const Record& r) const {
    return r.kind == VRONI_ELEMENT_LINE ? d_.segments[static_cast<size_t>(r.site)].arc
                                        : d_.points[static_cast<size_t>(r.site)].arc;
  }
  bool Foldable(size_t from, size_t count, int32_t arc, bool ends) const;
  // The arc starts where the run starts. Moving that vertex onto the exact
  // offset circle would gain at most the chord error, but could carry it past
  // the end of a short neighbouring element and turn that element round.
  VroniOffsetVertex_t ArcRecord(const Record& r, int32_t arc) const {
    bool outside;
    Target(r, arc, &outside);
    return VroniOffsetVertex_t{r.x, r.y, outside ? VRONI_ELEMENT_ARC_CW : VRONI_ELEMENT_ARC_CCW, arc};
  }

 private:
  // The arc's sweep as seen from its centre: the angle of the end it is
  // measured from and the sweep; a full circle (one point for both ends)
  // has none.
  struct Sweep {
    bool full;
    double from, sweep;
  };
  // A junction with a neighbour beyond the sweep: the sweep end (0 start, 1
  // end, -1 none), the widening in radians, and how far the arc's circle
  // bends off the neighbour's line within the kink (kit units).
  struct Junction {
    int wideAt;
    double wide, kinkSag;
  };

  const VroniDiagram_t& d_;
  double dist_;
  const std::vector<Record>& recs_;
  size_t m_;
  // A run folds into an arc when it keeps to the offset circle of its arc;
  // the slack adds two grid steps for the snapping of the chords' ends.
  double slack_;

  Pt PointOf(int32_t p) const {
    const VroniPointSite_t& s = d_.points[static_cast<size_t>(p)];
    return Pt{s.x, s.y};
  }
  // The offset circle's radius for the record's side of the arc.
  double Target(const Record& r, int32_t arc, bool* outside) const {
    const VroniArcSite_t& a = d_.arcs[static_cast<size_t>(arc)];
    *outside = std::hypot(r.x - a.cx, r.y - a.cy) > a.radius;
    return *outside ? a.radius + dist_ : a.radius - dist_;
  }
  static double Ccw(double from, double to) {
    double v = std::fmod(to - from, 2.0 * kPiValue);
    return v < 0.0 ? v + 2.0 * kPiValue : v;
  }
  Sweep SweepOf(const VroniArcSite_t& a) const {
    if (a.point0 == a.point1) return Sweep{true, 0.0, 0.0};
    const VroniPointSite_t &p0 = d_.points[static_cast<size_t>(a.point0)], &p1 = d_.points[static_cast<size_t>(a.point1)];
    const double t0 = std::atan2(p0.y - a.cy, p0.x - a.cx), t1 = std::atan2(p1.y - a.cy, p1.x - a.cx);
    return a.orientation > 0 ? Sweep{false, t0, Ccw(t0, t1)} : Sweep{false, t1, Ccw(t1, t0)};
  }
  // Seen from the centre, (x, y) lies within the arc's sweep widened by
  // `margin` radians at both ends, and at the end `wideAt` (0 at the sweep's
  // start, 1 at its end, else none) by `wide` radians more. Beyond the sweep
  // the pieces follow the lines of the end chords, no circle.
  static bool InSweep(const VroniArcSite_t& a, const Sweep& s, double x, double y, double margin, int wideAt,
                      double wide) {
    if (s.full) return true;
    const double at = Ccw(s.from, std::atan2(y - a.cy, x - a.cx));
    return at <= s.sweep + margin + (wideAt == 1 ? wide : 0.0) ||
           at >= 2.0 * kPiValue - margin - (wideAt == 0 ? wide : 0.0);
  }
  Junction JunctionOf(const Record& chordRec, const Record& nextRec, int32_t arc, double want) const;
};

// Where the run's end chord meets a neighbouring element's piece directly
// (on the side of the arc's centre, a corner with no joint cell between),
// the junction lies on the bisector of the two lines, d tan(phi / 2) along
// the end chord's offset beyond the normal at the arc's end, phi the turn
// from the neighbour into the chord. When the neighbour runs on tangent to the arc
// (its direction, or its own arc's tangent, within the end chord's half
// angle of the arc's tangent) the arc's offset circle continues into the
// neighbour's offset there, so that overshoot is the chords', not a corner:
// the junction may lie that far beyond the sweep. A real corner keeps the
// plain margin, its pieces beyond the sweep following the end chord's line.
// The kink's sag is taken in by the fold's radius check as well.
ArcFolder::Junction ArcFolder::JunctionOf(const Record& chordRec, const Record& nextRec, int32_t arc,
                                          double want) const {
  const Junction none{-1, 0.0, 0.0};
  if (chordRec.kind != VRONI_ELEMENT_LINE || nextRec.kind != VRONI_ELEMENT_LINE) return none;
  const VroniArcSite_t& a = d_.arcs[static_cast<size_t>(arc)];
  const VroniSegmentSite_t& chord = d_.segments[static_cast<size_t>(chordRec.site)];
  const VroniSegmentSite_t& other = d_.segments[static_cast<size_t>(nextRec.site)];
  if (chord.arc != arc || other.arc == arc || a.point0 == a.point1) return none;
  int32_t end = -1;
  for (int32_t p : {a.point0, a.point1}) {
    const bool onChord = chord.point0 == p || chord.point1 == p;
    const bool onOther = other.point0 == p || other.point1 == p;
    if (onChord && onOther) end = p;
  }
  if (end < 0) return none;
  const Pt p = PointOf(end);
  auto away = [&](const VroniSegmentSite_t& g) {
    const Pt v = Sub(PointOf(g.point0 == end ? g.point1 : g.point0), p);
    const double len = Len(v);
    return len > 0.0 ? Pt{v.x / len, v.y / len} : Pt{0.0, 0.0};
  };
  // The tangent at p of a circle about (cx, cy), turned to run along `along`.
  auto tangent = [&](double cx, double cy, Pt along) {
    const Pt r = Sub(p, Pt{cx, cy});
    const double len = Len(r);
    if (!(len > 0.0)) return Pt{0.0, 0.0};
    const Pt t{-r.y / len, r.x / len};
    return Dot(t, along) >= 0.0 ? t : Pt{-t.x, -t.y};
  };
  const Pt c = away(chord);
  Pt n = away(other);
  if (other.arc >= 0) {
    const VroniArcSite_t& b = d_.arcs[static_cast<size_t>(other.arc)];
    n = tangent(b.cx, b.cy, n);
  }
  const Pt t = tangent(a.cx, a.cy, c);
  // Tangent: the neighbour leaves p against the arc's tangent within the
  // angle between the arc's tangent and its end chord.
  const double cosKink = -Dot(n, t), cosChord = Dot(c, t);
  if (!(cosKink >= cosChord) || !(cosChord > 0.0)) return none;
  const double phi = std::acos(std::clamp(-Dot(n, c), -1.0, 1.0));
  const double along = dist_ * std::tan(0.5 * phi);
  const int wideAt = (end == a.point0) == (a.orientation > 0) ? 0 : 1;
  return Junction{wideAt, std::atan2(along, want), a.radius * (1.0 - std::min(cosKink, 1.0))};
}

// Records from `from` on, `count` of them and the one after, keep to the
// offset circle within the sweep. With neighbours (`ends`), the first and
// the one after are the junctions with them.
bool ArcFolder::Foldable(size_t from, size_t count, int32_t arc, bool ends) const {
  const VroniArcSite_t& a = d_.arcs[static_cast<size_t>(arc)];
  bool outside0;
  const double want = Target(recs_[from % m_], arc, &outside0);
  if (!(want > 0.0)) return false;
  const double margin = std::min(slack_ / want, kPiValue);
  // Measured when a record first needs it.
  Sweep sweep{true, 0.0, 0.0};
  bool swept = false;
  // The radius of the folded arc: the first record's distance from the
  // centre; and whether the first record lies beyond the sweep.
  double radius = 0.0;
  bool widened = false;
  for (size_t i = 0; i <= count; ++i) {
    const Record& r = recs_[(from + i) % m_];
    // The record's distance from the centre, as Target measures it.
    const double fromCentre = std::hypot(r.x - a.cx, r.y - a.cy);
    if (i == 0) radius = fromCentre;
    if (i < count && (fromCentre > a.radius) != outside0) return false;
    if (std::fabs(fromCentre - want) > slack_) return false;
    if (!swept) {
      sweep = SweepOf(a);
      swept = true;
    }
    // A run that starts beyond the sweep ends within the slack of the
    // arc's radius: the arc runs from its first record to the one after
    // the run about the centre.
    if (widened && i == count && std::fabs(fromCentre - radius) > slack_) return false;
    if (InSweep(a, sweep, r.x, r.y, margin, -1, 0.0)) continue;
    // Only a junction on the centre's side with a tangent neighbour may lie
    // farther out. Between it and the sweep the folded arc, of the first
    // record's radius, runs beside the neighbour: where that radius lies
    // beyond the offset circle, and where the neighbour bends off the
    // tangent, the arc comes nearer to it, and at the junction the arc's
    // radius stands in for the junction's own.
    if (!ends || outside0 || (i != 0 && i != count)) return false;
    const Junction j = i == 0 ? JunctionOf(r, recs_[(from + m_ - 1) % m_], arc, want)
                              : JunctionOf(recs_[(from + count - 1) % m_], r, arc, want);
    if (j.wideAt < 0 || radius - want + j.kinkSag > slack_ || std::fabs(fromCentre - radius) > slack_) return false;
    if (!InSweep(a, sweep, r.x, r.y, margin, j.wideAt, j.wide)) return false;
    widened = true;
  }
  return true;
}

// Folds the runs of one arc's chords and joints into arcs and appends the
// curve.
void Tracer::Emit(std::vector<Record>& recs, std::vector<VroniOffsetVertex_t>* vertices,
                  std::vector<VroniOffsetCurve_t>* curves) const {
  const size_t m = recs.size();
  if (m == 0) return;
  const ArcFolder fold(d_, dist_, recs);
  auto plain = [&](const Record& r) { vertices->push_back(VroniOffsetVertex_t{r.x, r.y, r.kind, r.site}); };
  const int32_t first = static_cast<int32_t>(vertices->size());
  size_t begin = 0;
  while (begin < m && fold.Owner(recs[begin]) == fold.Owner(recs[(begin + m - 1) % m])) ++begin;
  if (begin == m) {
    // The whole curve lies about one site or one arc.
    const int32_t arc = fold.Owner(recs[0]);
    if (arc < 0 || m < 2 || !fold.Foldable(0, m, arc, false)) {
      for (const Record& r : recs) plain(r);
    } else {
      vertices->push_back(fold.ArcRecord(recs[0], arc));
      vertices->push_back(fold.ArcRecord(recs[m / 2], arc));
    }
  } else {
    for (size_t i = 0; i < m;) {
      const Record& r = recs[(begin + i) % m];
      const int32_t arc = fold.Owner(r);
      if (arc < 0) {
        plain(r);
        ++i;
        continue;
      }
      size_t count = 0;
      while (i + count < m && fold.Owner(recs[(begin + i + count) % m]) == arc) ++count;
      if (fold.Foldable(begin + i, count, arc, true)) {
        vertices->push_back(fold.ArcRecord(r, arc));
      } else {
        for (size_t k = 0; k < count; ++k) plain(recs[(begin + i + k) % m]);
      }
      i += count;
    }
  }
  curves->push_back(VroniOffsetCurve_t{first, static_cast<int32_t>(vertices->size()) - 1});
}

// An element that ends where it starts (a piece through a cell that is only
// a ray, as where a segment runs straight through a split point) goes: as an
// arc its direction would be left to rounding.
void DropEmptyElements(std::vector<Record>* recs) {
  size_t w = 0;
  for (size_t i = 0; i < recs->size(); ++i) {
    const Record& r = (*recs)[i];
    const Record& n = (*recs)[(i + 1) % recs->size()];
    if (FartherThanSameVertex(n.x - r.x, n.y - r.y)) (*recs)[w++] = r;
  }
  recs->resize(w);
}

ErrorKind Tracer::Run(bool left, bool right, std::vector<VroniOffsetVertex_t>* vertices,
                      std::vector<VroniOffsetCurve_t>* curves) {
  if (!left && !right) return ERR_OK;
  std::vector<Crossing> list;
  std::vector<std::vector<Record>> circles;
  const ErrorKind rc = plan_ == nullptr ? AllPieces(&list, &circles) : PlanPieces(left, right, &list, &circles);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The curves go straight into the caller's tables (which keep their room
  // from one distance to the next); a failure part way takes back what this
  // distance added, so that the tables then hold what they held before.
  struct Added {
    std::vector<VroniOffsetVertex_t>* vertices;
    std::vector<VroniOffsetCurve_t>* curves;
    size_t vertexCount, curveCount;
    bool kept = false;
    ~Added() {
      if (kept) return;
      vertices->resize(vertexCount);
      curves->resize(curveCount);
    }
  } added{vertices, curves, vertices->size(), curves->size()};
  for (std::vector<Record>& circle : circles) Emit(circle, vertices, curves);
  std::vector<Pt> ownSum;
  std::vector<uint8_t> ownDegree;
  if (plan_ == nullptr) PointNormals(&ownSum, &ownDegree);
  const std::vector<uint8_t>& degree = plan_ != nullptr ? plan_->degree : ownDegree;
  std::vector<uint8_t> visited(pieces_.size(), 0);
  std::vector<Record> recs;
  for (size_t s = 0; s < pieces_.size(); ++s) {
    if (visited[s]) continue;
    bool keep = false;
    const ErrorKind traced = TraceCurve(s, left, right, degree, ownSum, &visited, &recs, &keep);
    if (traced != ERR_OK) return ErrorFail(traced, kSrc);
    if (!keep) continue;
    DropEmptyElements(&recs);
    if (recs.size() >= 2) Emit(recs, vertices, curves);
  }
  added.kept = true;
  return ERR_OK;
}

// The pieces of every cell, from the crossings of every edge.
ErrorKind Tracer::AllPieces(std::vector<Crossing>* list, std::vector<std::vector<Record>>* circles) {
  const size_t pairs = d_.halfEdges.size() / 2;
  ownCrossFirst_.assign(pairs, 0);
  ownCrossCount_.assign(pairs, 0);
  ownRiseAlong_.assign(pairs, 0);
  for (size_t k = 0; k < pairs; ++k) Crossings(static_cast<int32_t>(k));
  pieceAt_.assign(crossings_.size(), -1);
  for (size_t c = 0; c < d_.cells.size(); ++c) {
    const ErrorKind rc = CellPieces(static_cast<int32_t>(c), list, circles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// With a plan: only the edges that can be crossed at this distance, in the
// same order; only the cells beside a crossing hold pieces, the others at
// most a full circle.
ErrorKind Tracer::PlanPieces(bool left, bool right, std::vector<Crossing>* list,
                             std::vector<std::vector<Record>>* circles) {
  VroniOffsetPlan_t::Scratch& t = plan_->scratch;
  ResetScratch(t);
  SweepLivePairs(t);
  CrossLivePairs(t, SkippedSide(t, left, right));
  pieceAt_.assign(crossings_.size(), -1);
  return VisitCells(t, list, circles);
}

// The tables are the plan's, sized once; only the entries the last distance
// set are cleared (at the start, so that a distance that failed half-way
// leaves nothing behind either). An edge's first crossing and rise are read
// only where its count says so.
void Tracer::ResetScratch(VroniOffsetPlan_t::Scratch& t) {
  const size_t pairs = d_.halfEdges.size() / 2;
  if (t.crossCount.size() != pairs || t.crossed.size() != d_.cells.size()) {
    t.crossFirst.assign(pairs, 0);
    t.crossCount.assign(pairs, 0);
    t.riseAlong.assign(pairs, 0);
    t.crossed.assign(d_.cells.size(), 0);
    t.liveBits.assign((pairs + 63) / 64, 0);
    t.visitBits.assign((d_.cells.size() + 63) / 64, 0);
    t.sweptTo = std::numeric_limits<double>::quiet_NaN();
  } else {
    for (int32_t k : t.crossedPairs) t.crossCount[static_cast<size_t>(k)] = 0;
    for (int32_t c : t.crossedCells) t.crossed[static_cast<size_t>(c)] = 0;
  }
  t.crossedPairs.clear();
  t.crossedCells.clear();
  crossFirst_ = &t.crossFirst;
  crossCount_ = &t.crossCount;
  riseAlong_ = &t.riseAlong;
}

// The edges with pairFrom < d <= pairTo. From the last distance on, when
// this one is not below it, an edge leaves for good once pairTo falls below
// and joins once pairFrom does: only the edges crossed now and those that
// start or stop are read, not the whole diagram. They are kept as bits by
// index, so that they are met in index order, as the walk over all edges
// meets them: the crossings are numbered in that order.
void Tracer::SweepLivePairs(VroniOffsetPlan_t::Scratch& t) const {
  if (!(dist_ >= t.sweptTo)) {
    std::fill(t.liveBits.begin(), t.liveBits.end(), 0);
    t.readFrom = 0;
  }
  t.sweptTo = dist_;
  while (t.readFrom < plan_->pairsByFrom.size()) {
    const size_t k = static_cast<size_t>(plan_->pairsByFrom[t.readFrom]);
    if (!(plan_->pairFrom[k] < dist_)) break;
    if (dist_ <= plan_->pairTo[k]) t.liveBits[k / 64] |= uint64_t{1} << (k % 64);
    ++t.readFrom;
  }
}

// A request for one side passes over the groups whose curves all lie on the
// other: they would be traced and then dropped. Their crossings are not
// numbered, which leaves the other curves, their pieces and their order as
// they were.
uint8_t Tracer::SkippedSide(VroniOffsetPlan_t::Scratch& t, bool left, bool right) const {
  if (left != right && dist_ >= kSideFrom) {
    if (!t.sidesMade) {
      SideGroups(*plan_, &t.pairSide);
      t.sidesMade = true;
    }
    return left ? VroniOffsetPlan_t::kSideRight : VroniOffsetPlan_t::kSideLeft;
  }
  return VroniOffsetPlan_t::kSideEither;
}

// The crossings of the live edges (but those of the skipped side), each
// crossed edge and the cells beside it noted for the next distance's reset
// and for the visit.
void Tracer::CrossLivePairs(VroniOffsetPlan_t::Scratch& t, uint8_t skip) {
  std::vector<uint8_t>& crossed = t.crossed;
  for (size_t w = 0; w < t.liveBits.size(); ++w) {
    for (uint64_t bits = t.liveBits[w]; bits != 0; bits &= bits - 1) {
      const size_t k = w * 64 + static_cast<size_t>(std::countr_zero(bits));
      if (!(dist_ <= plan_->pairTo[k])) {
        t.liveBits[w] &= ~(uint64_t{1} << (k % 64));
        continue;
      }
      if (skip != VroniOffsetPlan_t::kSideEither && t.pairSide[k] == skip) continue;
      Crossings(static_cast<int32_t>(k));
      if ((*crossCount_)[k] == 0) continue;
      t.crossedPairs.push_back(static_cast<int32_t>(k));
      for (size_t h : {2 * k, 2 * k + 1}) {
        const size_t c = static_cast<size_t>(d_.halfEdges[h].cell);
        if (crossed[c] == 0) {
          t.crossedCells.push_back(static_cast<int32_t>(c));
          t.visitBits[c / 64] |= uint64_t{1} << (c % 64);
        }
        crossed[c] = 1;
      }
    }
  }
}

// The cells that hold pieces or a circle, read in index order as the walk
// over all cells reads them: the cells beside a crossing, those that cannot
// be walked, and the point cells whose nodes all lie at or above the
// distance. Their bits are cleared as they are read, and all of them when a
// cell fails.
ErrorKind Tracer::VisitCells(VroniOffsetPlan_t::Scratch& t, std::vector<Crossing>* list,
                             std::vector<std::vector<Record>>* circles) {
  const std::vector<uint8_t>& crossed = t.crossed;
  for (int32_t c : plan_->unwalkableCells) t.visitBits[static_cast<size_t>(c) / 64] |= uint64_t{1} << (c % 64);
  for (size_t i = 0; i < plan_->circleCells.size() && plan_->circleLow[i] >= dist_; ++i) {
    const size_t c = static_cast<size_t>(plan_->circleCells[i]);
    t.visitBits[c / 64] |= uint64_t{1} << (c % 64);
  }
  for (size_t w = 0; w < t.visitBits.size(); ++w) {
    const uint64_t word = t.visitBits[w];
    t.visitBits[w] = 0;
    for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
      const size_t c = w * 64 + static_cast<size_t>(std::countr_zero(bits));
      if (crossed[c] != 0 || plan_->cellWalkable[c] == 0) {
        const ErrorKind rc = CellPieces(static_cast<int32_t>(c), list, circles);
        if (rc != ERR_OK) {
          std::fill(t.visitBits.begin() + static_cast<std::ptrdiff_t>(w), t.visitBits.end(), 0);
          return ErrorFail(rc, kSrc);
        }
        continue;
      }
      const VroniCell_t& vc = d_.cells[c];
      if (vc.kind == VRONI_SITE_POINT && vc.halfEdge >= 0 && Above(plan_->cellNode[c])) Circle(vc, circles);
    }
  }
  return ERR_OK;
}

// The side of a point site: the sum of the left normals of the two segments
// that meet there points into the side the point's cell lies on at a
// corner, so the pieces about the point tell a curve's side where it runs
// about corners only (fine teeth: every piece about a point). Without a
// plan the sums and the segment count at each point are made here.
void Tracer::PointNormals(std::vector<Pt>* sum, std::vector<uint8_t>* degree) const {
  sum->assign(d_.points.size(), Pt{0.0, 0.0});
  degree->assign(d_.points.size(), 0);
  for (const VroniSegmentSite_t& g : d_.segments) {
    for (int32_t end : {g.point0, g.point1}) {
      if (end < 0 || static_cast<size_t>(end) >= d_.points.size()) continue;
      (*sum)[static_cast<size_t>(end)].x += g.nx;
      (*sum)[static_cast<size_t>(end)].y += g.ny;
      if ((*degree)[static_cast<size_t>(end)] < 255) ++(*degree)[static_cast<size_t>(end)];
    }
  }
}

// The records of the closed curve through piece s into *recs, its pieces
// marked visited, and whether the curve lies on a side the request keeps:
// segment pieces tell the side; where there are none, the pieces about
// points of two segments vote.
ErrorKind Tracer::TraceCurve(size_t s, bool left, bool right, const std::vector<uint8_t>& degree,
                             const std::vector<Pt>& ownSum, std::vector<uint8_t>* visited,
                             std::vector<Record>* recs, bool* keep) const {
  recs->clear();
  bool onLeft = false, onRight = false;
  bool aboutLeft = false, aboutRight = false;  // votes of the pieces about points
  size_t p = s;
  while (!(*visited)[p]) {
    (*visited)[p] = 1;
    const Piece& piece = pieces_[p];
    const VroniCell_t& c = d_.cells[static_cast<size_t>(piece.cell)];
    const Pt a = crossings_[static_cast<size_t>(piece.start)];
    const bool line = c.kind == VRONI_SITE_SEGMENT;
    recs->push_back(Record{a.x, a.y, line ? VRONI_ELEMENT_LINE : VRONI_ELEMENT_POINT_ARC_CW, c.site});
    if (line) {
      const Pt b = crossings_[static_cast<size_t>(piece.end)];
      const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(c.site)];
      const double side = g.nx * 0.5 * (a.x + b.x) + g.ny * 0.5 * (a.y + b.y) + g.offset;
      (side >= 0.0 ? onLeft : onRight) = true;
    } else if (c.kind == VRONI_SITE_POINT && static_cast<size_t>(c.site) < degree.size() &&
               degree[static_cast<size_t>(c.site)] == 2) {
      const Pt b = crossings_[static_cast<size_t>(piece.end)];
      const Pt q = PointOf(c.site);
      const size_t at = static_cast<size_t>(c.site);
      const Pt ns = plan_ != nullptr ? Pt{plan_->normalX[at], plan_->normalY[at]} : ownSum[at];
      const Pt toward{a.x + b.x - 2.0 * q.x, a.y + b.y - 2.0 * q.y};
      const double vote = Dot(toward, ns);
      if (vote > 0.0) aboutLeft = true;
      if (vote < 0.0) aboutRight = true;
    }
    const int32_t next = pieceAt_[static_cast<size_t>(piece.end)];
    if (next < 0) return ErrorFail(ERR_DEGENERATE, kSrc);
    p = static_cast<size_t>(next);
  }
  if (p != s) return ErrorFail(ERR_DEGENERATE, kSrc);
  if (!onLeft && !onRight) {
    onLeft = aboutLeft;
    onRight = aboutRight;
  }
  if (onLeft && onRight) {
    *keep = left && right;
  } else if (onLeft) {
    *keep = left;
  } else if (onRight) {
    *keep = right;
  } else {
    *keep = true;
  }
  return ERR_OK;
}

ErrorKind Tracer::MakePlan(VroniOffsetPlan_t* plan) const {
  const size_t pairs = d_.halfEdges.size() / 2;
  plan->pairFrom.assign(pairs, kInf);
  plan->pairTo.assign(pairs, -kInf);
  // A node's clearance as Above reads it: none (infinity) is above every
  // distance, not-a-number below every one.
  auto clearance = [&](int32_t node) {
    if (node < 0) return kInf;
    const double c = d_.nodes[static_cast<size_t>(node)].clearance;
    return std::isnan(c) ? -kInf : c;
  };
  for (size_t k = 0; k < pairs; ++k) {
    const VroniHalfEdge_t& h = d_.halfEdges[2 * k];
    const double c0 = clearance(h.node0), c1 = clearance(h.node1);
    const double lo = std::min(c0, c1), hi = std::max(c0, c1);
    // One crossing where lo < d <= hi; two where both nodes are above d and
    // the edge beside a point dips below it (Crossings' own test).
    double dip = kInf;
    if (BesidePoint(static_cast<int32_t>(k))) {
      EdgeFunction f;
      if (Function(static_cast<int32_t>(k), &f) && f.HasLowest() && f.ta > f.t0 && f.ta < f.t1) {
        const double low = f.F(f.ta);
        if (!std::isnan(low)) dip = low;
      }
    }
    plan->pairFrom[k] = std::min(lo, dip);
    plan->pairTo[k] = hi;
  }
  // Edges by the lowest distance that crosses them; those no positive
  // distance crosses are left out. The order among equal bounds does not
  // matter (the tracing meets edges by index), and the edges that every
  // positive distance takes in (those ending at a site) need no order at all.
  plan->pairsByFrom.clear();
  std::vector<std::pair<double, int32_t>> later;
  for (size_t k = 0; k < pairs; ++k) {
    if (!(plan->pairFrom[k] < plan->pairTo[k]) || !(plan->pairTo[k] > 0.0)) continue;
    if (plan->pairFrom[k] <= 0.0) {
      plan->pairsByFrom.push_back(static_cast<int32_t>(k));
    } else {
      later.emplace_back(plan->pairFrom[k], static_cast<int32_t>(k));
    }
  }
  std::sort(later.begin(), later.end());
  for (const auto& [from, k] : later) plan->pairsByFrom.push_back(k);
  // A point cell beside no crossing holds a circle when its first node lies
  // at or above the distance. Beside no crossing every edge has both nodes
  // on one side, and where the nodes chain (each edge ends where the next
  // starts) all of them do: the first node lies at or above the distance
  // exactly when the lowest does. Cells whose nodes do not chain are read at
  // every distance.
  plan->cellNode.assign(d_.cells.size(), -1);
  plan->cellWalkable.assign(d_.cells.size(), 1);
  plan->unwalkableCells.clear();
  std::vector<std::pair<double, int32_t>> circles;
  for (size_t c = 0; c < d_.cells.size(); ++c) {
    const int32_t start = d_.cells[c].halfEdge;
    if (start < 0) continue;
    double low = kInf;
    bool chained = true;
    int32_t h = start;
    size_t guard = 0;
    do {
      const VroniHalfEdge_t& e = d_.halfEdges[static_cast<size_t>(h)];
      if (e.node0 >= 0) {
        if (plan->cellNode[c] < 0) plan->cellNode[c] = e.node0;
        low = std::min(low, clearance(e.node0));
      }
      h = e.next;
      if (h < 0 || static_cast<size_t>(h) >= d_.halfEdges.size() || ++guard > d_.halfEdges.size()) {
        plan->cellWalkable[c] = 0;
        break;
      }
      if (e.node1 != d_.halfEdges[static_cast<size_t>(h)].node0) chained = false;
    } while (h != start);
    if (plan->cellWalkable[c] == 0) {
      plan->unwalkableCells.push_back(static_cast<int32_t>(c));
    } else if (d_.cells[c].kind == VRONI_SITE_POINT && (!chained || low > 0.0)) {
      // A point cell with a node on a site (most: the point itself) holds
      // no circle at any positive distance.
      circles.emplace_back(chained ? low : kInf, static_cast<int32_t>(c));
    }
  }
  std::sort(circles.begin(), circles.end(), std::greater<>());
  plan->circleCells.resize(circles.size());
  plan->circleLow.resize(circles.size());
  for (size_t i = 0; i < circles.size(); ++i) {
    plan->circleLow[i] = circles[i].first;
    plan->circleCells[i] = circles[i].second;
  }
  plan->normalX.assign(d_.points.size(), 0.0);
  plan->normalY.assign(d_.points.size(), 0.0);
  plan->degree.assign(d_.points.size(), 0);
  for (const VroniSegmentSite_t& g : d_.segments) {
    for (int32_t end : {g.point0, g.point1}) {
      if (end < 0 || static_cast<size_t>(end) >= d_.points.size()) continue;
      plan->normalX[static_cast<size_t>(end)] += g.nx;
      plan->normalY[static_cast<size_t>(end)] += g.ny;
      if (plan->degree[static_cast<size_t>(end)] < 255) ++plan->degree[static_cast<size_t>(end)];
    }
  }
  plan->scratch.sidesMade = false;
  plan->scratch.pairSide.clear();
  return ERR_OK;
}

// The side of every group of edges (see VroniOffsetPlan_t::Scratch::pairSide).
//
// A curve's piece in a cell joins a crossing where the distance falls to the
// one where it rose before it about the cell, and between the two the cell's
// boundary stays at or beyond the distance: through nodes of at least that
// clearance or through infinity. So at a distance of a grid step or more a
// curve keeps to edges joined through nodes of that much clearance or more
// (or infinity), one group, and its side follows from the cells beside the
// group:
// - A piece in a segment's cell takes the side of its chord's middle. Along
//   an edge of the cell, off the segment, the cell keeps to one side of the
//   segment's line (within the cell the line is the segment itself), and
//   both crossings lie at the distance from it, so the middle lies on the
//   side of the edges it joins, at about the distance from the line.
// - A piece in the cell of a point where exactly two segments end votes by
//   the sum of its ends' directions from the point against the sum of the
//   segments' normals. Its ends lie on the cell's boundary, at the distance
//   from the point, so where the whole boundary lies within a fixed angle of
//   one side of the line across the normals' sum every vote has that sign,
//   never zero.
// Every other cell, an edge whose twin does not run back along it, one whose
// crossings fall back on a node, a cell whose nodes do not chain or that
// cannot be walked, and a cell that may hold a circle leave their group's
// side open: such a group is always read. A curve lying on one side only, by
// its chords or else by its votes, is kept exactly when that side is asked
// for.
void Tracer::SideGroups(const VroniOffsetPlan_t& plan, std::vector<uint8_t>* pairSide) const {
  const size_t pairs = d_.halfEdges.size() / 2;
  // The point cells that may hold a circle where groups are passed over.
  std::vector<uint8_t> circleCell(d_.cells.size(), 0);
  for (size_t i = 0; i < plan.circleCells.size() && plan.circleLow[i] >= kSideFrom; ++i) {
    circleCell[static_cast<size_t>(plan.circleCells[i])] = 1;
  }
  EdgeGroups groups(pairs);
  std::vector<uint8_t> sides(pairs, 0);
  std::vector<uint8_t> cellSide(d_.cells.size(), kSideBitOpen);
  for (size_t c = 0; c < d_.cells.size(); ++c) cellSide[c] = WalkCell(plan, c, &groups, &sides);
  for (size_t k = 0; k < pairs; ++k) sides[k] |= PairSides(plan, k, circleCell, cellSide);
  std::vector<uint8_t> groupSide(pairs, 0);
  for (size_t k = 0; k < pairs; ++k) groupSide[static_cast<size_t>(groups.Root(static_cast<int32_t>(k)))] |= sides[k];
  pairSide->assign(pairs, VroniOffsetPlan_t::kSideEither);
  for (size_t k = 0; k < pairs; ++k) {
    const uint8_t g = groupSide[static_cast<size_t>(groups.Root(static_cast<int32_t>(k)))];
    if (g == kSideBitLeft) (*pairSide)[k] = VroniOffsetPlan_t::kSideLeft;
    if (g == kSideBitRight) (*pairSide)[k] = VroniOffsetPlan_t::kSideRight;
  }
}

// Leaves every edge about the cell starting at half-edge `start` open and,
// with `join`, joins them all into one group.
void Tracer::MarkCellOpen(int32_t start, std::vector<uint8_t>* sides, EdgeGroups* groups, bool join) const {
  int32_t h = start;
  size_t guard = 0;
  do {
    const int32_t next = d_.halfEdges[static_cast<size_t>(h)].next;
    if (!join) (*sides)[static_cast<size_t>(h >> 1)] |= kSideBitOpen;
    if (next < 0 || static_cast<size_t>(next) >= d_.halfEdges.size() || ++guard > d_.halfEdges.size()) break;
    if (join) {
      groups->Join(h >> 1, next >> 1);
      (*sides)[static_cast<size_t>(h >> 1)] |= kSideBitOpen;
    }
    h = next;
  } while (h != start);
}

// One walk about a cell joins its edges into groups and answers the side of
// a point cell where two segments end (else open).
// - Edges join through nodes of a grid step's clearance or more (or
//   infinity). A cell whose nodes do not chain may pair its crossings
//   across groups: all of its edges go into one group, left open; a cell
//   that cannot be walked leaves its edges open.
// - The point cell's side: where every point of its boundary lies clearly
//   on one side of the line across the sum of the segments' normals, seen
//   from the point, so does every piece's vote. A linear edge lies between
//   its nodes (or along its ray), and a parabola's arc about the point, its
//   focus, lies on one side of a line through the focus when its ends and
//   its lowest point (where within the arc) do: so the nodes, the rays'
//   directions and the lowest points tell.
uint8_t Tracer::WalkCell(const VroniOffsetPlan_t& plan, size_t c, EdgeGroups* groups,
                         std::vector<uint8_t>* sides) const {
  const VroniCell_t& cell = d_.cells[c];
  const int32_t start = cell.halfEdge;
  if (start < 0) return kSideBitOpen;
  if (plan.cellWalkable[c] == 0) {
    MarkCellOpen(start, sides, groups, false);
    return kSideBitOpen;
  }
  // The point and the normals' sum when the cell can vote; else its side
  // stays open from the start.
  uint8_t side = kSideBitOpen;
  Pt p{0.0, 0.0}, sum{0.0, 0.0};
  double sumLen = 0.0;
  if (cell.kind == VRONI_SITE_POINT && cell.site >= 0 && static_cast<size_t>(cell.site) < d_.points.size()) {
    const size_t q = static_cast<size_t>(cell.site);
    if (plan.degree[q] == 2) {
      p = PointOf(cell.site);
      sum = Pt{plan.normalX[q], plan.normalY[q]};
      sumLen = Len(sum);
      if (sumLen >= kVoteMargin) side = 0;
    }
  }
  // The side of a direction from the point; none for a point on it.
  auto direction = [&](Pt v) {
    const double len = Len(v);
    if (!(len > kSameVertex)) {
      side |= len <= kSameVertex ? 0 : kSideBitOpen;
      return;
    }
    const double along = Dot(v, sum) / (len * sumLen);
    side |= along >= kVoteMargin ? kSideBitLeft : (along <= -kVoteMargin ? kSideBitRight : kSideBitOpen);
  };
  bool chained = true;
  int32_t h = start;
  size_t guard = 0;
  do {
    const VroniHalfEdge_t& e = d_.halfEdges[static_cast<size_t>(h)];
    const int32_t next = e.next;
    if (next < 0 || static_cast<size_t>(next) >= d_.halfEdges.size() || ++guard > d_.halfEdges.size()) {
      (*sides)[static_cast<size_t>(h >> 1)] |= kSideBitOpen;
      side = kSideBitOpen;
      break;
    }
    const bool chains = e.node1 == d_.halfEdges[static_cast<size_t>(next)].node0;
    chained = chained && chains;
    if (e.node1 < 0 || !(d_.nodes[static_cast<size_t>(e.node1)].clearance < kSideFrom)) groups->Join(h >> 1, next >> 1);
    if (side != kSideBitOpen) {
      // The edge's parameter runs along its even half-edge. A line between
      // two nodes needs no more than its nodes.
      const VroniHalfEdge_t& even = d_.halfEdges[static_cast<size_t>(h & ~1)];
      const bool between = even.linear && even.node0 >= 0 && even.node1 >= 0;
      EdgeFunction f;
      if (!chains || (!between && !Function(h >> 1, &f))) {
        side = kSideBitOpen;
      } else {
        if (even.node0 >= 0) direction(Sub(NodeOf(even.node0), p));
        if (even.node1 >= 0) direction(Sub(NodeOf(even.node1), p));
        if (!between && f.shape == Shape::kParabola) {
          if (f.ta > f.t0 && f.ta < f.t1) direction(Sub(f.At(f.ta), p));
        } else if (!between) {
          if (!std::isfinite(f.t0)) direction(Pt{-f.u.x, -f.u.y});
          if (!std::isfinite(f.t1)) direction(f.u);
        }
      }
    }
    h = next;
  } while (h != start);
  if (!chained) MarkCellOpen(start, sides, groups, true);
  return side == kSideBitLeft || side == kSideBitRight ? side : kSideBitOpen;
}

// The side of the edge `pair` seen from the segment of the cell c beside it:
// a point of the edge clear of the segment tells, a node of a grid step's
// clearance or more, else one along the edge.
uint8_t Tracer::SegmentCellSide(int32_t pair, const VroniCell_t& c) const {
  const VroniHalfEdge_t& h0 = d_.halfEdges[2 * static_cast<size_t>(pair)];
  auto clearance = [&](int32_t node) { return node < 0 ? kInf : d_.nodes[static_cast<size_t>(node)].clearance; };
  Pt at;
  const double c0 = clearance(h0.node0), c1 = clearance(h0.node1);
  if (h0.node0 >= 0 && c0 >= kSideFrom) {
    at = NodeOf(h0.node0);
  } else if (h0.node1 >= 0 && c1 >= kSideFrom) {
    at = NodeOf(h0.node1);
  } else {
    EdgeFunction f;
    if (!Function(pair, &f)) return kSideBitOpen;
    double t;
    if (std::isfinite(f.t0) && std::isfinite(f.t1)) {
      t = 0.5 * (f.t0 + f.t1);
    } else if (std::isfinite(f.t0)) {
      t = f.t0 + 1.0;
    } else if (std::isfinite(f.t1)) {
      t = f.t1 - 1.0;
    } else {
      t = 0.0;
    }
    at = f.At(t);
  }
  const VroniSegmentSite_t& g = d_.segments[static_cast<size_t>(c.site)];
  const double side = g.nx * at.x + g.ny * at.y + g.offset;
  return side >= kSameVertex ? kSideBitLeft : (side <= -kSameVertex ? kSideBitRight : kSideBitOpen);
}

// The sides the cells beside the edge pair k give it. Only edges that a
// distance of a grid step or more crosses hold pieces where groups are
// passed over.
uint8_t Tracer::PairSides(const VroniOffsetPlan_t& plan, size_t k, const std::vector<uint8_t>& circleCell,
                          const std::vector<uint8_t>& cellSide) const {
  if (!(plan.pairFrom[k] < plan.pairTo[k]) || !(plan.pairTo[k] >= kSideFrom)) return 0;
  const VroniHalfEdge_t& h0 = d_.halfEdges[2 * k];
  const VroniHalfEdge_t& h1 = d_.halfEdges[2 * k + 1];
  if (h1.node0 != h0.node1 || h1.node1 != h0.node0 || !Placed(static_cast<int32_t>(k))) return kSideBitOpen;
  uint8_t sides = 0;
  for (int32_t cell : {h0.cell, h1.cell}) {
    if (cell < 0 || static_cast<size_t>(cell) >= d_.cells.size() || circleCell[static_cast<size_t>(cell)] != 0) {
      sides |= kSideBitOpen;
      continue;
    }
    const VroniCell_t& c = d_.cells[static_cast<size_t>(cell)];
    if (c.kind == VRONI_SITE_SEGMENT) {
      sides |= SegmentCellSide(static_cast<int32_t>(k), c);
    } else if (c.kind == VRONI_SITE_POINT) {
      sides |= cellSide[static_cast<size_t>(cell)];
    } else {
      sides |= kSideBitOpen;
    }
  }
  return sides;
}

}  // namespace

ErrorKind VroniOffsetPlanMake(const VroniDiagram_t& diagram, VroniOffsetPlan_t* plan) {
  if (plan == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Tracer tracer(diagram, nullptr, 0.0);
  const ErrorKind rc = tracer.MakePlan(plan);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniTraceOffsets(const VroniDiagram_t& diagram, const VroniOffsetPlan_t* plan, double distance, bool left,
                            bool right, std::vector<VroniOffsetVertex_t>* vertices,
                            std::vector<VroniOffsetCurve_t>* curves) {
  if (!vertices || !curves || !(distance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Tracer tracer(diagram, plan, distance);
  const ErrorKind rc = tracer.Run(left, right, vertices, curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind VroniTraceOffsets(const VroniDiagram_t& diagram, double distance, bool left, bool right,
                            std::vector<VroniOffsetVertex_t>* vertices, std::vector<VroniOffsetCurve_t>* curves) {
  const ErrorKind rc = VroniTraceOffsets(diagram, nullptr, distance, left, right, vertices, curves);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
