// Bridges of the profile operations: span placement on level boundaries and
// the pass groups rebuilt with tabs over the spans.
#include "strategies/Path2AxisProfileBridges.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/tol.h"
#include "regions/TRACEProfile.h"
#include "regions/TRACETabs.h"
#include "trace/traceAppend.h"
#include "trace/traceFilters.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/traceSplit.h"

namespace {

const char kSrc[] = "src/Path2AxisProfileBridges";

// Spacings and counts within this are none.
constexpr double kBridgeTiny = 1e-6;
constexpr int kSpanGrowth = 10;

double ChordTolerance() {
  double chord = 0.0;
  TolGet(TOL_SLOT_CHORD, &chord);
  return chord;
}

// An arc point whose turn has a sine below this lies on the line through
// the arc's ends.
constexpr double kBridgeStraightArc = 1e-9;

// Arcs of no turn (their arc point on a line with their ends, or on one of
// them: the offsets leave such slivers at fine teeth) are the lines through
// their points: their arc flag is cleared. Other arcs stay.
void StraightenFlatArcs(Trace_t* trace) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    if (s.kind != TRACE_SEG_ARC) continue;
    const Vec3_t p0 = TraceVertexPos(s.vertex[0]), p1 = TraceVertexPos(s.vertex[1]),
                 p2 = TraceVertexPos(s.vertex[2]);
    const double ax = p1.x - p0.x, ay = p1.y - p0.y, bx = p2.x - p1.x, by = p2.y - p1.y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (la > 0.0 && lb > 0.0 && std::fabs(ax * by - ay * bx) > kBridgeStraightArc * la * lb) continue;
    s.vertex[1]->flags &= ~TRACE_VF_ARC;
  }
}

// A polyline copy of the trace (arcs as lines at the chord tolerance).
ErrorKind PolylineCopy(const Trace_t* trace, Trace_t** out) {
  ErrorKind rc = TraceCopy(trace, out);
  if (rc == ERR_OK && *out != nullptr && TraceArcSegmentCount(*out) > 0) {
    StraightenFlatArcs(*out);
    rc = TraceArcsToLines(ChordTolerance(), *out);
  }
  if (rc != ERR_OK) {
    RingDestroy(out);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The vertices of a polyline and the XY length run up to each.
struct Walk {
  std::vector<Vec3_t> points;
  std::vector<double> run;
  bool closed = false;
  double Length() const { return run.empty() ? 0.0 : run.back(); }
};

Walk WalkOf(const Trace_t* poly) {
  Walk w;
  if (poly == nullptr || poly->nodes == nullptr) return w;
  RingNode_t* n = poly->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const Vec3_t p{v->x, v->y, v->z};
    w.run.push_back(w.points.empty() ? 0.0
                                     : w.run.back() + std::hypot(p.x - w.points.back().x, p.y - w.points.back().y));
    w.points.push_back(p);
    n = RingNodeNext(n);
  } while (n != poly->nodes);
  w.closed = TraceIsClosedXY(poly) != 0;
  return w;
}

// The point at XY length s along the walk; closed walks take s round the
// ring, open ones clamp it to their ends.
Vec3_t PointAt(const Walk& w, double s) {
  const double length = w.Length();
  if (w.closed && length > 0.0) {
    s = std::fmod(s, length);
    if (s < 0.0) s += length;
  }
  s = std::clamp(s, 0.0, length);
  const auto it = std::upper_bound(w.run.begin(), w.run.end(), s);
  const size_t i = it == w.run.begin() ? 0 : std::min<size_t>(static_cast<size_t>(it - w.run.begin()) - 1,
                                                               w.points.size() - 1);
  if (i + 1 >= w.points.size()) return w.points.back();
  const double seg = w.run[i + 1] - w.run[i];
  const double t = seg > 0.0 ? (s - w.run[i]) / seg : 0.0;
  const Vec3_t &a = w.points[i], &b = w.points[i + 1];
  return Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

// The XY length along the walk of the point of the polyline nearest p; the
// distance to it through *distance.
double LengthAtNearest(const Trace_t* poly, const Walk& w, const Vec3_t& p, double* distance) {
  double d = kTraceFarDistance, param = 0.0;
  RingNode_t* start = nullptr;
  TraceNearestPointXY(&p, poly, nullptr, &d, &param, nullptr, nullptr, &start, nullptr);
  if (distance != nullptr) *distance = d;
  if (start == nullptr) return 0.0;
  size_t i = 0;
  for (RingNode_t* n = poly->nodes; n != start && i + 1 < w.points.size(); n = RingNodeNext(n)) ++i;
  if (i + 1 >= w.points.size()) return w.run[i];
  return w.run[i] + param * (w.run[i + 1] - w.run[i]);
}

ErrorKind AddSpan(const Walk& w, double startLength, double width, Trace_t* contour, Array_t* spans) {
  const TraceProfileBridgeSpan_t span{PointAt(w, startLength), PointAt(w, startLength + width / 2.0),
                                      PointAt(w, startLength + width), contour};
  return ArrayAdd(&span, spans);
}

ErrorKind FreshSpanArray(int capacity, Array_t** out) {
  if (*out != nullptr) return ArrayClear(*out);
  return ArrayCreate(static_cast<int>(sizeof(TraceProfileBridgeSpan_t)), std::max(capacity, 1), kSpanGrowth, out);
}

// The position of the point of the trace nearest p, for splitting.
TracePosition_t NearestPosition(Trace_t* trace, const Vec3_t& p) {
  TracePosition_t pos{};
  Vec3_t q{p};
  double d = kTraceFarDistance, param = 0.0;
  RingNode_t* start = nullptr;
  TraceNearestPointXY(&p, trace, &q, &d, &param, nullptr, nullptr, &start, nullptr);
  pos.trace = trace;
  pos.node = start != nullptr ? start : trace->nodes;
  pos.x = q.x;
  pos.y = q.y;
  pos.z = q.z;
  pos.param = param;
  int32_t index = 0;
  for (RingNode_t* n = trace->nodes; n != pos.node; n = RingNodeNext(n)) ++index;
  pos.index = index;
  return pos;
}

double NearestDistance(const Trace_t* trace, const Vec3_t& p) {
  double d = kTraceFarDistance;
  TraceNearestPointXY(&p, trace, nullptr, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
  return d;
}

ErrorKind MakeTab(int32_t separate, int32_t shape, double passZ, double tabHeight, const Trace_t* piece,
                  TraceListNode_t** out) {
  if (shape == kBridgeShapeRamp) return TraceTabsRamp(separate, passZ, tabHeight, piece, out);
  if (shape == kBridgeShapeFlat) return TraceTabsFlat(separate, passZ, tabHeight, piece, out);
  return ERR_OK;
}

}  // namespace

ErrorKind TraceProfileBridgeSpansEven(const Trace_t* contour, int32_t spacingMode, int32_t count, double spacing,
                                      double width, Array_t** out) {
  if (contour == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* poly = nullptr;
  ErrorKind rc = PolylineCopy(contour, &poly);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Walk w = WalkOf(poly);
  RingDestroy(&poly);
  const double length = w.Length();
  // A width that is not a number, or longer than the contour, fits nowhere.
  if (!(width >= 0.0 && width <= length) || w.points.size() < 2) return FreshSpanArray(1, out);
  double step = 0.0;
  long n = 0;
  if (spacingMode == 0 || !(spacing >= kBridgeTiny)) {
    // A count of none asks for no bridges.
    if (spacingMode == 0 && count <= 0) return FreshSpanArray(1, out);
    n = std::max<long>(count, 1);
    step = length / static_cast<double>(n + 1);
  } else {
    const double q = length / spacing;
    if (q >= 2.0) {
      n = static_cast<long>(std::min(q, 1e9)) - 1;
      step = spacing;
    } else {
      n = 2;
      step = length / 3.0;
    }
  }
  // No more spans than the contour holds side by side.
  if (width > 0.0) n = std::min<long>(n, static_cast<long>(length / width));
  n = std::max<long>(n, 0);
  if (w.closed) step = n == 1 ? length / 2.0 : length / static_cast<double>(std::max<long>(n, 1));
  rc = FreshSpanArray(static_cast<int>(n), out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double start = (w.closed ? step / 2.0 : step) - width / 2.0;
  for (long k = 0; k < n; ++k, start += step) {
    // Spans that would pass an open contour's end are dropped.
    if (!w.closed && (start < -kBridgeTiny || start + width > length + kBridgeTiny)) continue;
    rc = AddSpan(w, start, width, const_cast<Trace_t*>(contour), *out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TraceProfileBridgeSpansAtPoints(const Trace_t* contour, const TraceListNode_t* points, double width,
                                          Array_t** out) {
  if (contour == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = FreshSpanArray(20, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* poly = nullptr;
  rc = PolylineCopy(contour, &poly);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Walk w = WalkOf(poly);
  const double length = w.Length();
  std::vector<double> places;
  if (points != nullptr && width >= 0.0 && length >= width + kBridgeFitSlack && w.points.size() >= 2) {
    const double reach = kBridgePickReach * ChordTolerance();
    const TraceListNode_t* n = points;
    do {
      const Trace_t* t = n->trace;
      if (t != nullptr && t->nodes != nullptr) {
        RingNode_t* v = t->nodes;
        do {
          const TraceVertex_t* p = TraceNodeVertex(v);
          double d = kTraceFarDistance;
          const double s = LengthAtNearest(poly, w, Vec3_t{p->x, p->y, p->z}, &d);
          if (d <= reach) places.push_back(s);
          v = RingNodeNext(v);
        } while (v != t->nodes);
      }
      n = TraceListNext(n);
    } while (n != points);
  }
  RingDestroy(&poly);
  std::sort(places.begin(), places.end());
  double taken = 0.0;
  bool any = false;
  for (const double s : places) {
    // A place within one span of the last taken one would overlap it.
    if (any && s - taken < width + kBridgeFitSlack) continue;
    if (!w.closed && (s - width / 2.0 < 0.0 || s + width / 2.0 > length)) continue;
    rc = AddSpan(w, s - width / 2.0, width, const_cast<Trace_t*>(contour), *out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    taken = s;
    any = true;
  }
  return ERR_OK;
}

ErrorKind Path2AxisBridgesApplySpan(int32_t separate, const TraceProfileBridgeSpan_t* span, double passZ,
                                    double tabHeight, int32_t shape, Trace_t** element, TraceListNode_t** out) {
  if (span == nullptr || element == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* e = *element;
  if (e == nullptr || e->nodes == nullptr) return ERR_OK;
  Array_t* positions = nullptr;
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TracePosition_t)), 2, 2, &positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TracePosition_t a = NearestPosition(e, span->start), b = NearestPosition(e, span->end);
  rc = ArrayAdd(&a, positions);
  if (rc == ERR_OK) rc = ArrayAdd(&b, positions);
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK) rc = TraceSplitAtPositions(0, positions, e, &pieces);
  ArrayFree(positions);
  if (rc != ERR_OK) {
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  int count = 0;
  if (pieces != nullptr) {
    const TraceListNode_t* n = pieces;
    do {
      ++count;
      n = TraceListNext(n);
    } while (n != pieces);
  }
  if (count != 3) {
    TraceFreeList(&pieces);
    return ERR_OK;
  }
  TraceListNode_t* n0 = pieces;
  TraceListNode_t* n1 = TraceListNext(n0);
  TraceListNode_t* n2 = TraceListNext(n1);
  Trace_t* p0 = n0->trace;
  Trace_t* p1 = n1->trace;
  Trace_t* p2 = n2->trace;
  n0->trace = n1->trace = n2->trace = nullptr;
  TraceFreeList(&pieces);
  Trace_t* tab = nullptr;
  Trace_t* rest = nullptr;
  TraceListNode_t* made = nullptr;
  if (NearestDistance(p0, span->middle) < NearestDistance(p1, span->middle)) {
    // The span covers the element's start: the tab runs across it.
    rc = TraceAppend(&p0, &p2);
    tab = p2;
    p2 = nullptr;
    rest = p1;
    p1 = nullptr;
    if (rc == ERR_OK && tab != nullptr && rest != nullptr) {
      const TraceVertex_t* s = TraceFirstVertex(rest);
      const TraceVertex_t* ts = TraceFirstVertex(tab);
      const TraceVertex_t* te = TraceLastVertex(tab);
      if (std::hypot(ts->x - s->x, ts->y - s->y) < std::hypot(te->x - s->x, te->y - s->y)) RingReverse(tab);
    }
    if (rc == ERR_OK && tab != nullptr) rc = MakeTab(separate, shape, passZ, tabHeight, tab, &made);
  } else {
    rc = TraceTabsAddPiece(PATH_SEG_TAB_CUT, p0, &made);
    if (rc == ERR_OK) rc = MakeTab(separate, shape, passZ, tabHeight, p1, &made);
    rest = p2;
    p2 = nullptr;
  }
  RingDestroy(&p0);
  RingDestroy(&p1);
  RingDestroy(&p2);
  RingDestroy(&tab);
  if (rc != ERR_OK) {
    RingDestroy(&rest);
    TraceFreeList(&made);
    return ErrorFail(rc, kSrc);
  }
  if (made != nullptr) BsListAppendListTyped(made, out);
  RingDestroy(element);
  *element = rest;
  return ERR_OK;
}

namespace {

struct PlacedSpan {
  TraceProfileBridgeSpan_t span;
  double along;  // where the span begins along the element
  bool wraps;
};

// A span moved onto the element it lifts: centred on the element's point
// nearest the span's middle and `width` long along the element, clamped to
// the ends of an open element. The boundary's span is measured along the
// boundary, which on fine teeth is several times the length of the pass
// that bridges them; the tool must hold the tab's height over the width
// along its own path. False when the element does not run along the span
// (the span's ends meet it at one place) or it is too short to carry one.
bool SpanOnElement(const Trace_t* element, const Walk& walk, const TraceProfileBridgeSpan_t& span, double width,
                   PlacedSpan* placed) {
  const double length = walk.Length();
  if (!(length > kBridgeTiny)) return false;
  const double a0 = LengthAtNearest(element, walk, span.start, nullptr);
  const double b0 = LengthAtNearest(element, walk, span.end, nullptr);
  if (std::fabs(b0 - a0) <= kBridgeTiny) return false;
  const double m = LengthAtNearest(element, walk, span.middle, nullptr);
  double a = m - width / 2.0, b = m + width / 2.0;
  if (walk.closed) {
    if (width >= length - kBridgeTiny) return false;
  } else {
    a = std::max(a, 0.0);
    b = std::min(b, length);
    if (b - a <= kBridgeTiny) return false;
  }
  placed->span = TraceProfileBridgeSpan_t{PointAt(walk, a), PointAt(walk, (a + b) / 2.0), PointAt(walk, b), span.trace};
  placed->wraps = walk.closed && (a < 0.0 || b > length);
  placed->along = placed->wraps ? 0.0 : a;
  return true;
}

// Between two spans spaced along pass pieces, and between a span and a
// piece's end, the pass keeps its level for at least this many chord
// tolerances: the tool comes down to the level there, so each tab leaves a
// web of its own, apart from the next and from the uncut stock beyond the
// piece's end.
constexpr double kBridgeLowStretch = 10.0;

// The pieces of the first passes (those nearest the boundary) of a closed
// boundary whose passes were cut into open pieces (beside a neighbour
// nearer than the tool the pass stops where it would reach the neighbour's
// allowance, and the boundary between stays uncut). The pieces come in
// one group or several (a link that would pass too near the neighbour
// splits the group), and further passes, a step further out, are not
// among them. Links are no pieces. Empty when the first passes are whole.
void FirstPassPieces(const TraceNestNode_t* node, std::vector<const Trace_t*>* pieces) {
  std::vector<std::pair<const Trace_t*, double>> elements;
  double nearest = kTraceFarDistance;
  const TraceListListNode_t* group = node->traceLists;
  do {
    if (group->traces != nullptr) {
      const TraceListNode_t* n = group->traces;
      do {
        if (n->trace != nullptr && n->trace->nodes != nullptr && n->segmentCode != PATH_SEG_TRANSITION) {
          const TraceVertex_t* v = TraceFirstVertex(n->trace);
          const double d = NearestDistance(node->boundary, Vec3_t{v->x, v->y, v->z});
          elements.emplace_back(n->trace, d);
          nearest = std::min(nearest, d);
        }
        n = TraceListNext(n);
      } while (n != group->traces);
    }
    group = static_cast<const TraceListListNode_t*>(group->next);
  } while (group != node->traceLists);
  bool open = false;
  const double slack = ChordTolerance();
  for (const auto& [trace, d] : elements) {
    if (d > nearest + slack) continue;
    pieces->push_back(trace);
    open = open || TraceIsClosedXY(trace) == 0;
  }
  if (!open) pieces->clear();
}

// Spans evenly spaced along the pieces of the first passes where they were
// cut into open pieces (FirstPassPieces). Spacing them along the boundary
// would put some where no pass runs, or across a piece's end, where they
// carry no tab; along the pieces every span carries one. Each span's trace
// is the piece it lies on. On an open piece the spans leave equal stretches
// at the pass's level between them and at the piece's ends, each at least
// kBridgeLowStretch chord tolerances; a closed piece spreads them round its
// ring. The count asked is shared among the pieces by their lengths, and
// what a short piece cannot carry goes to the others, each further span to
// the piece where the stretches between stay longest. *placed is false
// (and *spans untouched) when the passes are whole, the boundary is open,
// or no piece holds a span: the boundary spacing then stands.
ErrorKind SpansAlongPieces(const std::vector<const Trace_t*>& pieces, int32_t spacingMode, int32_t count,
                           double spacing, double width, Array_t** spans, bool* placed) {
  *placed = false;
  if (pieces.empty() || !(width > kBridgeTiny)) return ERR_OK;
  // A count of none asks for no bridges.
  if (spacingMode == 0 && count <= 0) return ERR_OK;
  std::vector<Walk> walks;
  std::vector<const Trace_t*> sources;
  for (const Trace_t* piece : pieces) {
    Trace_t* poly = nullptr;
    ErrorKind rc = PolylineCopy(piece, &poly);
    if (rc == ERR_OK && poly != nullptr) rc = TraceRemoveZeroSegments(&poly);
    if (rc != ERR_OK) {
      RingDestroy(&poly);
      return ErrorFail(rc, kSrc);
    }
    if (poly != nullptr) {
      walks.push_back(WalkOf(poly));
      sources.push_back(piece);
    }
    RingDestroy(&poly);
  }
  const double low = kBridgeLowStretch * ChordTolerance();
  // The stretch at the level left between the spans when a piece carries
  // n of them.
  auto stretch = [&](size_t i, long n) {
    const double length = walks[i].Length();
    if (walks[i].closed) return length / static_cast<double>(n) - width;
    return (length - static_cast<double>(n) * width) / static_cast<double>(n + 1);
  };
  // What each piece holds: as many spans as leave the stretches at the
  // level their least length.
  std::vector<long> room(walks.size(), 0), taken(walks.size(), 0);
  std::vector<double> share(walks.size(), 0.0);
  double total = 0.0, shareTotal = 0.0;
  long roomTotal = 0;
  for (size_t i = 0; i < walks.size(); ++i) {
    const double length = walks[i].Length();
    total += length;
    if (walks[i].points.size() < 2) continue;
    const double fit = walks[i].closed ? length / (width + low) : (length - low) / (width + low);
    room[i] = fit >= 1.0 ? static_cast<long>(std::min(fit, 1e6)) : 0;
    // The rounding of the fit may allow one span too many.
    while (room[i] > 0 && stretch(i, room[i]) < low - kBridgeTiny) --room[i];
    if (room[i] == 0) continue;
    share[i] = walks[i].closed ? length : length - width;
    shareTotal += share[i];
    roomTotal += room[i];
  }
  if (roomTotal == 0) return ERR_OK;
  long wanted = 0;
  if (spacingMode == 0 || !(spacing >= kBridgeTiny))
    wanted = std::max<long>(count, 1);
  else
    wanted = std::max<long>(static_cast<long>(std::min(total / spacing, 1e6)), 1);
  wanted = std::min(wanted, roomTotal);
  // Shares by the pieces' lengths, each within its piece's room; the rest
  // one by one to the piece whose stretches stay longest with one more.
  long given = 0;
  for (size_t i = 0; i < walks.size(); ++i) {
    if (room[i] == 0) continue;
    taken[i] = std::min(room[i], static_cast<long>(static_cast<double>(wanted) * share[i] / shareTotal));
    given += taken[i];
  }
  while (given < wanted) {
    size_t best = walks.size();
    double bestStretch = -kTraceFarDistance;
    for (size_t i = 0; i < walks.size(); ++i) {
      if (taken[i] >= room[i]) continue;
      const double s = stretch(i, taken[i] + 1);
      if (s > bestStretch) bestStretch = s, best = i;
    }
    if (best == walks.size()) break;
    ++taken[best];
    ++given;
  }
  ErrorKind rc = FreshSpanArray(static_cast<int>(given), spans);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (size_t i = 0; i < walks.size(); ++i) {
    if (taken[i] == 0) continue;
    const double gap = stretch(i, taken[i]);
    for (long k = 0; k < taken[i]; ++k) {
      const double start = walks[i].closed
                               ? (static_cast<double>(k) + 0.5) * walks[i].Length() / static_cast<double>(taken[i]) -
                                     width / 2.0
                               : gap + static_cast<double>(k) * (width + gap);
      rc = AddSpan(walks[i], start, width, const_cast<Trace_t*>(sources[i]), *spans);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  *placed = true;
  return ERR_OK;
}

// The pieces of one element with tabs over the spans, appended to *out.
ErrorKind BridgeElement(int32_t shape, int32_t separate, double bottomZ, double bridgeHeight, double width,
                        const std::vector<const TraceProfileBridgeSpan_t*>& spans, const Trace_t* source,
                        TraceListNode_t** out) {
  Trace_t* e = nullptr;
  ErrorKind rc = PolylineCopy(source, &e);
  if (rc == ERR_OK && e != nullptr) rc = TraceRemoveZeroSegments(&e);
  if (rc != ERR_OK) {
    RingDestroy(&e);
    return ErrorFail(rc, kSrc);
  }
  if (e == nullptr) return ERR_OK;
  const double passZ = TraceFirstVertex(e)->z;
  const double tabHeight = bottomZ + bridgeHeight - passZ;
  // The spans moved onto the element, in the order the element meets them;
  // one over a closed element's start is applied first.
  const Walk walk = WalkOf(e);
  std::vector<PlacedSpan> placed;
  for (const TraceProfileBridgeSpan_t* s : spans) {
    PlacedSpan p{};
    if (SpanOnElement(e, walk, *s, width, &p)) placed.push_back(p);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const PlacedSpan& x, const PlacedSpan& y) {
    if (x.wraps != y.wraps) return x.wraps;
    return x.along < y.along;
  });
  TraceListNode_t* pieces = nullptr;
  bool wrapped = false;
  for (const PlacedSpan& p : placed) {
    if (p.wraps && wrapped) continue;
    wrapped = wrapped || p.wraps;
    rc = Path2AxisBridgesApplySpan(separate, &p.span, passZ, tabHeight, shape, &e, &pieces);
    if (rc != ERR_OK || e == nullptr) break;
  }
  if (rc == ERR_OK && e != nullptr) rc = TraceTabsAddPiece(PATH_SEG_TAB_CUT, e, &pieces);
  RingDestroy(&e);
  if (rc == ERR_OK && separate == 0 && pieces != nullptr) {
    rc = TraceListJoinAll(&pieces);
    if (rc == ERR_OK && pieces != nullptr) pieces->segmentCode = PATH_SEG_TAB_CUT;
  }
  if (rc != ERR_OK) {
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  if (pieces != nullptr) BsListAppendListTyped(pieces, out);
  return ERR_OK;
}

}  // namespace

ErrorKind Path2AxisBridgesAddToNode(int32_t shape, int32_t separate, double bottomZ, double passDistance,
                                    int32_t spacingMode, int32_t count, double spacing, double bridgeLength,
                                    double bridgeHeight, const TraceListNode_t* points, TraceNestNode_t* node) {
  if (node == nullptr || node->traceLists == nullptr || node->boundary == nullptr) return ERR_OK;
  const double width = bridgeLength + 2.0 * passDistance;
  Array_t* spans = nullptr;
  ErrorKind rc = ERR_OK;
  if (points != nullptr) rc = TraceProfileBridgeSpansAtPoints(node->boundary, points, width, &spans);
  bool alongPieces = false;
  std::vector<const Trace_t*> pieces;
  if (rc == ERR_OK && ArrayCount(spans) == 0 && TraceIsClosedXY(node->boundary) != 0) FirstPassPieces(node, &pieces);
  if (rc == ERR_OK && ArrayCount(spans) == 0)
    rc = SpansAlongPieces(pieces, spacingMode, count, spacing, width, &spans, &alongPieces);
  if (rc == ERR_OK && !alongPieces && ArrayCount(spans) == 0)
    rc = TraceProfileBridgeSpansEven(node->boundary, spacingMode, count, spacing, width, &spans);
  if (rc != ERR_OK) {
    ArrayFree(spans);
    return ErrorFail(rc, kSrc);
  }
  // The elements of every group and the spans each lifts, settled before
  // any group is rebuilt. A span goes to the element of a group nearest
  // its middle: the pieces of a cut pass each take their own, not those of
  // another piece their ends happen to face. A span spaced along a piece
  // of the first passes is that piece's alone; the further passes take it
  // by their nearest element.
  std::vector<std::vector<const Trace_t*>> elements;
  std::vector<std::vector<std::vector<const TraceProfileBridgeSpan_t*>>> own;
  TraceListListNode_t* group = node->traceLists;
  do {
    std::vector<const Trace_t*> list;
    if (group->traces != nullptr) {
      TraceListNode_t* n = group->traces;
      do {
        if (n->trace != nullptr && n->trace->nodes != nullptr) list.push_back(n->trace);
        n = TraceListNext(n);
      } while (n != group->traces);
    }
    std::vector<std::vector<const TraceProfileBridgeSpan_t*>> lifts(list.size());
    for (int i = 0; i < ArrayCount(spans) && !list.empty(); ++i) {
      const auto* s = static_cast<const TraceProfileBridgeSpan_t*>(ArrayAt(spans, i));
      size_t best = list.size();
      double bestDistance = kTraceFarDistance;
      for (size_t k = 0; k < list.size(); ++k) {
        if (alongPieces) {
          if (list[k] == s->trace) {
            best = k;
            break;
          }
          if (std::find(pieces.begin(), pieces.end(), list[k]) != pieces.end()) continue;
        }
        const double d = NearestDistance(list[k], s->middle);
        if (d < bestDistance) bestDistance = d, best = k;
      }
      if (best < list.size()) lifts[best].push_back(s);
    }
    elements.push_back(std::move(list));
    own.push_back(std::move(lifts));
    group = static_cast<TraceListListNode_t*>(group->next);
  } while (group != node->traceLists);
  size_t g = 0;
  group = node->traceLists;
  do {
    TraceListNode_t* rebuilt = nullptr;
    if (group->traces != nullptr) {
      for (size_t k = 0; k < elements[g].size() && rc == ERR_OK; ++k)
        rc = BridgeElement(shape, separate, bottomZ, bridgeHeight, width, own[g][k], elements[g][k], &rebuilt);
    }
    if (rc != ERR_OK) {
      TraceFreeList(&rebuilt);
      ArrayFree(spans);
      return ErrorFail(rc, kSrc);
    }
    TraceFreeList(&group->traces);
    group->traces = rebuilt;
    group = static_cast<TraceListListNode_t*>(group->next);
    ++g;
  } while (group != node->traceLists);
  ArrayFree(spans);
  return ERR_OK;
}

ErrorKind Path2AxisBridgesAdd(const MopGlobalParams_t* global, const MTool_t* tool, const TraceListNode_t* points,
                              TahLevel_t* levels) {
  if (levels == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (global == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double height = MopBridgeHeight(global), length = MopBridgeLength(global);
  // Settings that are not numbers leave no bridges.
  if (!std::isfinite(height) || !std::isfinite(length)) return ERR_OK;
  const int32_t options = MopBridgeOptions(global);
  const int32_t shape = options & ~kBridgeSeparate;
  const int32_t separate = (options & kBridgeSeparate) != 0 ? 1 : 0;
  const double bottom = static_cast<TahLevel_t*>(levels->prev)->z;
  TahLevel_t* level = levels;
  do {
    if (level->z <= bottom + height - kBridgeLevelTol && level->regions != nullptr) {
      double d = 0.0;
      if (level->traces != nullptr && level->traces->trace != nullptr) {
        const ErrorKind rc = TraceProfileOffsetDistance(level->traces->trace, tool, level->z, 0.0, 0.0, &d);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      TraceNestNode_t* node = level->regions;
      do {
        const ErrorKind rc = Path2AxisBridgesAddToNode(shape, separate, bottom, d, MopBridgeSpacingMode(global),
                                                       MopBridgeCount(global), MopBridgeSpacing(global), length,
                                                       height, points, node);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        node = TraceNestNext(node);
      } while (node != level->regions);
    }
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}
