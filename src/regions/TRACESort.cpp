// Ordering of traces and regions.
#include "regions/TRACESort.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "base/cv.h"
#include "base/tol.h"
#include "regions/RegionNodes.h"

namespace {

const char kSrc[] = "src/TRACESort";

// Rows are this many chord tolerances (slot 7) wide.
constexpr double kRowBandChords = 5.0;
// A later candidate must be nearer by more than this to win.
constexpr double kNearerBy = kTolZero;
// A point lies right of the direction when the cross product is below this.
constexpr double kRightSide = -kTolZero;
// packedOptions carries two four-bit fields that TraceSort unpacks: the sort kind in the low bits
// and the nesting mode in the next four. A value of 0x12, for example, gives kind 2 and nesting 1.
constexpr int32_t kFieldBits = 4;
constexpr int32_t kFieldMask = 15;

// The tolerance is read again on each call, so a changed chord setting takes effect at the next
// sort. A chord of 0.01 gives a band of 0.05.
double RowBand() {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  return kRowBandChords * chord;
}

// This pair of overloads lets the templates below work on trace lists and region rings alike; a
// region is represented by its boundary trace.
const Trace_t* TraceOf(const TraceListNode_t* n) { return n->trace; }
const Trace_t* TraceOf(const TraceNestNode_t* n) { return n->boundary; }

// A node with no trace or no vertices counts as lying at the origin, so it still takes part in the
// ordering and is not dropped from the ring.
Vec3_t StartOf(const Trace_t* t) {
  return t == nullptr || t->nodes == nullptr ? Vec3_t{0, 0, 0} : TraceVertexPos(TraceFirstVertex(t));
}
Vec3_t EndOf(const Trace_t* t) {
  return t == nullptr || t->nodes == nullptr ? Vec3_t{0, 0, 0} : TraceVertexPos(TraceLastVertex(t));
}

// Relinks the nodes into one circular list in the given order.
template <typename Node>
Node* Relink(const std::vector<Node*>& order) {
  // The order must hold all nodes of the old ring, since a node left out would keep links into the
  // new one.
  if (order.empty()) return nullptr;
  const size_t n = order.size();
  for (size_t i = 0; i < n; ++i) {
    // The modulo closes the ring, and a single node ends up linked to itself. Adding n before
    // subtracting 1 keeps the unsigned index from wrapping: with n = 3, i = 0 gives 2.
    order[i]->next = order[(i + 1) % n];
    order[i]->prev = order[(i + n - 1) % n];
  }
  return order[0];
}

// The corner is taken from the XY box around the start points, not around the whole traces. Bit 0
// picks the larger x and bit 1 the larger y, so corner 1 is (max x, min y) and corner 2 is (min x,
// max y). A corner outside 0 to 3 falls back to the origin.
Vec3_t CornerPoint(int32_t corner, const std::vector<Vec3_t>& starts) {
  if (corner < 0 || corner > 3 || starts.empty()) return Vec3_t{0, 0, 0};
  double x0 = starts[0].x, x1 = x0, y0 = starts[0].y, y1 = y0;
  for (const Vec3_t& p : starts) {
    x0 = std::fmin(x0, p.x);
    x1 = std::fmax(x1, p.x);
    y0 = std::fmin(y0, p.y);
    y1 = std::fmax(y1, p.y);
  }
  return Vec3_t{(corner & 1) != 0 ? x1 : x0, (corner & 2) != 0 ? y1 : y0, 0};
}

// Distance is measured in XY, and the strict comparison lets the earliest node win a tie. For no
// nodes the result is 0 and *point stays unwritten, so callers must rule out an empty list before
// indexing with it.
template <typename Node>
size_t NearestToCorner(int32_t corner, const std::vector<Node*>& nodes, Vec3_t* point) {
  std::vector<Vec3_t> starts;
  for (Node* n : nodes) starts.push_back(StartOf(TraceOf(n)));
  const Vec3_t c = CornerPoint(corner, starts);
  size_t best = 0;
  double bestD = DBL_MAX;
  for (size_t i = 0; i < starts.size(); ++i) {
    const double d = std::hypot(starts[i].x - c.x, starts[i].y - c.y);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  if (point != nullptr && !starts.empty()) *point = starts[best];
  return best;
}

// Greedy ordering: it begins with the trace starting nearest the corner, then repeatedly takes the
// unplaced trace whose start is nearest to the end of the one just placed. Traces keep their
// direction, and the search is quadratic in the number of nodes.
template <typename Node>
ErrorKind FromCorner(int32_t corner, Node** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Node*> nodes = RegionCircleNodes(*list);
  if (nodes.empty()) return ERR_OK;
  const size_t n = nodes.size();
  std::vector<Vec3_t> starts(n), ends(n);
  for (size_t i = 0; i < n; ++i) {
    starts[i] = StartOf(TraceOf(nodes[i]));
    ends[i] = EndOf(TraceOf(nodes[i]));
  }
  // Indices of the nodes still to place, in list order.
  std::vector<size_t> left;
  left.reserve(n);
  const size_t first = NearestToCorner(corner, nodes, nullptr);
  for (size_t i = 0; i < n; ++i)
    if (i != first) left.push_back(i);
  std::vector<Node*> order{nodes[first]};
  size_t last = first;
  while (!left.empty()) {
    const Vec3_t e = ends[last];
    size_t bestK = 0;
    double bestD = DBL_MAX;
    for (size_t k = 0; k < left.size(); ++k) {
      const Vec3_t& s = starts[left[k]];
      const double d = std::sqrt((s.x - e.x) * (s.x - e.x) + (s.y - e.y) * (s.y - e.y) + (s.z - e.z) * (s.z - e.z));
      // Taking k = 0 unconditionally gives a valid first choice. The margin after that keeps near
      // ties with the candidate found earlier, so rounding noise does not reshuffle the list.
      if (k == 0 || d < bestD - kNearerBy) {
        bestD = d;
        bestK = k;
      }
    }
    last = left[bestK];
    order.push_back(nodes[last]);
    // Erasing in place, rather than swapping with the last element, keeps the remaining indices in
    // list order, which the tie rule above depends on.
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(bestK));
  }
  *list = Relink(order);
  return ERR_OK;
}

// Builds one record per node in list order. The record borrows its node pointer, so the nodes must
// outlive the array's use. An empty list succeeds with *out null.
template <typename Node>
ErrorKind PointsFrom(Node* list, Array_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  const std::vector<Node*> nodes = RegionCircleNodes(list);
  if (nodes.empty()) return ERR_OK;
  ErrorKind e = ArrayCreate(sizeof(TraceSortPoint), static_cast<int>(nodes.size()), 1, out);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  for (Node* n : nodes) {
    TraceSortPoint p{};
    p.point = StartOf(TraceOf(n));
    p.across = DBL_MAX;
    p.along = DBL_MAX;
    p.node = n;
    e = ArrayAdd(&p, *out);
    if (e != ERR_OK) {
      ArrayFree(*out);
      *out = nullptr;
      return ErrorFail(e, kSrc);
    }
  }
  return ERR_OK;
}

// Sorts records standing for the nodes and relinks the nodes afterwards, so a failure before that
// leaves the ring as it was. The cast back from the record's node pointer relies on the records
// having been made from the same Node type.
template <typename Node>
ErrorKind Chain(const TraceSortOptions* options, Node** list) {
  if (options == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  Array_t* points = nullptr;
  ErrorKind e = PointsFrom(*list, &points);
  if (e == ERR_OK) e = TraceSortPointsByRows(options, points);
  if (e != ERR_OK) {
    ArrayFree(points);
    return ErrorFail(e, kSrc);
  }
  std::vector<Node*> order;
  for (int i = 0; i < ArrayCount(points); ++i)
    order.push_back(static_cast<Node*>(static_cast<TraceSortPoint*>(ArrayAt(points, i))->node));
  ArrayFree(points);
  *list = Relink(order);
  return ERR_OK;
}

}  // namespace

// A result of 0 means within one band in both keys, not equal. With a band of 0.05, across values
// 1.00 and 1.04 count as the same row, and along then decides.
int TraceSortPointCompare(const void* a, const void* b) {
  const auto* p = static_cast<const TraceSortPoint*>(a);
  const auto* q = static_cast<const TraceSortPoint*>(b);
  const double band = RowBand();
  if (std::fabs(p->across - q->across) > band) return p->across > q->across ? 1 : -1;
  if (std::fabs(p->along - q->along) > band) return p->along > q->along ? 1 : -1;
  return 0;
}

// Works on copies of the records and writes them back at the end, so an error return leaves the
// caller's array unchanged. Along is the position on a line through the origin at the given angle,
// across the signed distance from that line.
ErrorKind TraceSortPointsByRows(const TraceSortOptions* options, Array_t* points) {
  if (options == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = ArrayCount(points);
  if (count == 0) return ERR_OK;
  double angle = options->angle;
  if (!std::isfinite(angle)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // fmod keeps the sign of its argument, hence the correction that follows: -450 becomes -90 and
  // then 270. The finite check has to come first, because fmod of an infinity is NaN.
  angle = std::fmod(angle, 360.0);
  if (angle <= -kTolZero) angle += 360.0;  // a negative angle (degrees) turns up by a full turn
  const double rad = angle * 3.141592653589793 / 180.0;
  const Vec3_t origin{0, 0, 0}, d{std::cos(rad), std::sin(rad), 0};
  double rightMost = 0.0, leftMost = 0.0;
  std::vector<TraceSortPoint> recs(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    TraceSortPoint& r = recs[static_cast<size_t>(i)];
    r = *static_cast<const TraceSortPoint*>(ArrayAt(points, i));
    double t = 0.0, dist = 0.0;
    ErrorKind e = CvProjectOnLine2D(&r.point, &origin, &d, &r.foot, &t, &dist);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    r.along = t;
    r.across = dist;
    const double ux = r.point.x - r.foot.x, uy = r.point.y - r.foot.y;
    const double len = std::hypot(ux, uy);
    // The cross product of the direction and the unit offset is negative on the right. At angle 0
    // the point (2, -3) has foot (2, 0) and offset (0, -3), giving -1 and across = -3. The length
    // test avoids dividing by zero for points on the line, which count as left.
    if (len > 0.0 && (d.x * uy - d.y * ux) / len < kRightSide) {
      r.across = -dist;
      rightMost = std::fmax(rightMost, dist);
    } else {
      leftMost = std::fmax(leftMost, dist);
    }
  }
  // Makes the chosen side sort first. Across values -3, 0 and 5 become 0, 3 and 8 for rowStart 0,
  // and 8, 5 and 0 for rowStart 1. Other values keep the signed distances, which also run from
  // right to left.
  for (TraceSortPoint& r : recs) {
    if (options->rowStart == 0) r.across += rightMost;
    else if (options->rowStart == 1) r.across = std::fabs(r.across - leftMost);
  }
  // Rows: sorted across the direction, cut where a record lies more than a
  // band from its row's first, each row sorted along the direction. Exact
  // keys keep the sort a strict ordering; the band decides only the rows.
  std::stable_sort(recs.begin(), recs.end(),
                   [](const TraceSortPoint& a, const TraceSortPoint& b) { return a.across < b.across; });
  const double band = RowBand();
  size_t start = 0;
  int32_t row = 0;
  while (start < recs.size()) {
    // The row's first record is taken without a test, so the loop advances even with a zero band.
    // Measuring from that record stops rows from drifting: with a band of 0.05, across values 0,
    // 0.04 and 0.08 form two rows, the last value alone in the second.
    size_t end = start + 1;
    while (end < recs.size() && recs[end].across - recs[start].across <= band) ++end;
    std::stable_sort(recs.begin() + static_cast<std::ptrdiff_t>(start), recs.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const TraceSortPoint& a, const TraceSortPoint& b) { return a.along < b.along; });
    // Unless oneWay is set, odd rows are reversed to give a back-and-forth path: row 0 runs along
    // 1, 2, 3 and row 1 runs 3, 2, 1.
    if (options->oneWay == 0 && row % 2 == 1)
      std::reverse(recs.begin() + static_cast<std::ptrdiff_t>(start), recs.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
    ++row;
  }
  for (int32_t i = 0; i < count; ++i) *static_cast<TraceSortPoint*>(ArrayAt(points, i)) = recs[static_cast<size_t>(i)];
  return ERR_OK;
}

ErrorKind TraceSortPointsFromList(TraceListNode_t* list, Array_t** out) { return PointsFrom(list, out); }

ErrorKind TraceSortPointsFromRegions(TraceNestNode_t* ring, Array_t** out) { return PointsFrom(ring, out); }

ErrorKind TraceSortChain(const TraceSortOptions* options, TraceListNode_t** list) { return Chain(options, list); }

ErrorKind TraceSortRegionsChain(const TraceSortOptions* options, TraceNestNode_t** ring) {
  return Chain(options, ring);
}

ErrorKind TraceSortFromCorner(int32_t corner, TraceListNode_t** list) { return FromCorner(corner, list); }

ErrorKind TraceSortRegionsFromCorner(int32_t corner, TraceNestNode_t** ring) { return FromCorner(corner, ring); }

// Looks up a node without reordering the list; the returned node still belongs to it. The null
// check comes before the search because nodes[i] needs at least one entry.
ErrorKind TraceSortNearestCorner(int32_t corner, TraceListNode_t* list, TraceListNode_t** node, Vec3_t* point) {
  if (list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const std::vector<TraceListNode_t*> nodes = RegionCircleNodes(list);
  const size_t i = NearestToCorner(corner, nodes, point);
  if (node != nullptr) *node = nodes[i];
  return ERR_OK;
}

ErrorKind TraceSortRegionNearestCorner(int32_t corner, TraceNestNode_t* ring, TraceNestNode_t** node,
                                       Vec3_t* point) {
  if (ring == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  const std::vector<TraceNestNode_t*> nodes = RegionCircleNodes(ring);
  const size_t i = NearestToCorner(corner, nodes, point);
  if (node != nullptr) *node = nodes[i];
  return ERR_OK;
}

// Missing options, an empty list or a first node without a trace counts as nothing to do and
// returns success. An unrecognised sort kind leaves the order to the list itself or, with nesting,
// to the nest steps.
ErrorKind TraceSort(const TraceSortOptions* options, TraceListNode_t** list) {
  if (options == nullptr || list == nullptr || *list == nullptr || (*list)->trace == nullptr) return ERR_OK;
  const int32_t kind = options->packedOptions & kFieldMask;
  const int32_t nesting = (options->packedOptions >> kFieldBits) & kFieldMask;
  ErrorKind e = ERR_OK;
  if (nesting == 0) {
    if (kind == TRACE_SORT_NEAREST) e = TraceSortFromCorner(options->corner, list);
    else if (kind == TRACE_SORT_ROWS) e = TraceSortChain(options, list);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
    return ERR_OK;
  }
  // With nesting, whole regions are sorted instead of single traces. The steps depend on each
  // other: nest nodes are made from the list, built into a nest and split into levels before the
  // ring is ordered and its traces are taken out into a new list.
  TraceNestNode_t* ring = nullptr;
  e = TraceNestFromList(*list, &ring);
  if (e == ERR_OK) e = TraceNestBuild(&ring);
  if (e == ERR_OK) e = TraceNestSplitLevels(&ring);
  if (e == ERR_OK && kind == TRACE_SORT_NEAREST) e = TraceSortRegionsFromCorner(options->corner, &ring);
  if (e == ERR_OK && kind == TRACE_SORT_ROWS) e = TraceSortRegionsChain(options, &ring);
  TraceListNode_t* out = nullptr;
  if (e == ERR_OK) {
    e = nesting == 1 ? TraceNestTakeTracesChildrenFirst(ring, &out) : TraceNestTakeRegionTraces(ring, &out);
  }
  if (e != ERR_OK) {
    // The traces still belong to the list; only the nest's nodes go, and
    // whatever was taken out already is handed back by dropping its nodes.
    for (TraceListNode_t* n : RegionCircleNodes(out)) n->trace = nullptr;
    TraceFreeList(&out);
    TraceNestFree(&ring);
    return ErrorFail(e, kSrc);
  }
  // The new list now holds these traces, so the old nodes must let go of them before being freed;
  // otherwise TraceFreeList would reach traces still in use.
  for (TraceListNode_t* n : RegionCircleNodes(*list)) n->trace = nullptr;
  TraceFreeList(list);
  *list = out;
  TraceNestFree(&ring);
  return ERR_OK;
}
