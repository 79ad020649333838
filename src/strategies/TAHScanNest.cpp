// Orientation of level contours and their stacks across levels.
#include "strategies/TAHScanNest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "base/box.h"
#include "base/ring.h"
#include "base/tol.h"
#include "base/vec.h"
#include "strategies/internal/NestAcross.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePredicates.h"

namespace {

const char kSrc[] = "src/TAHScanNest";

// The half-width of the side probe is at least this many chord tolerances.
constexpr double kSideProbeTols = 3.0;

struct TraceFree {
  void operator()(Trace_t* t) const { RingDestroy(&t); }
};

double AreaOf(const Trace_t* trace) {
  double area = 0.0;
  if (trace == nullptr || TraceIsClosedXY(trace) == 0 || TraceArea(trace, &area) != ERR_OK) return 0.0;
  return area;
}

// The side of one segment: 1, -1, or 0 to go on.
ErrorKind SegmentSide(const TraceVertex_t* a, const TraceVertex_t* b, double halfWidth, ProjContext_t* context,
                      Array_t* positions, int32_t* side) {
  *side = 0;
  const double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
  if (std::sqrt(dx * dx + dy * dy + dz * dz) < kTolPoint) return ERR_OK;
  const double lxy = std::hypot(dx, dy);
  if (!(lxy > 0.0)) return ERR_OK;  // vertical: no direction across it
  const Vec3_t n{-dy / lxy, dx / lxy, 0.0};
  const Vec3_t m{(a->x + b->x) / 2, (a->y + b->y) / 2, 0.0};
  Vec3_t left{m.x + halfWidth * n.x, m.y + halfWidth * n.y, 0.0};
  Vec3_t right{m.x - halfWidth * n.x, m.y - halfWidth * n.y, 0.0};
  ErrorKind rc = ProjContextSetSegment(&left, &right, context);
  if (rc == ERR_OK) rc = ProjContextProject(context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int count = ArrayCount(positions);
  if (count == 0) return ERR_OK;
  const auto* l = static_cast<const TposResult_t*>(ArrayAt(positions, 0));
  const auto* r = static_cast<const TposResult_t*>(ArrayAt(positions, count - 1));
  const bool lv = TposIsValid(l) != 0, rv = TposIsValid(r) != 0;
  if (lv && rv) {
    const double lz = l->toolPosition.z, rz = r->toolPosition.z;
    if (std::fabs(rz - lz) <= kTahScanSideSameHeight) return ERR_OK;
    *side = rz > lz ? 1 : -1;
  } else if (lv) {
    *side = -1;
  } else if (rv) {
    *side = 1;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanTraceSideTest(double halfWidth, ProjContext_t* context, Array_t* positions, const Trace_t* trace,
                               int32_t* side) {
  if (side == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *side = 0;
  if (context == nullptr || positions == nullptr || trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double chord = 0.0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  halfWidth = std::max(halfWidth, kSideProbeTols * chord);
  std::unique_ptr<Trace_t, TraceFree> polyline;
  if (TraceHasArcs(trace) != 0) {
    Trace_t* copy = nullptr;
    rc = TraceToPolyline(chord, trace, &copy);
    polyline.reset(copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    trace = copy;
  }
  const int32_t count = trace->nodes == nullptr ? 0 : RingCount(trace);
  if (count < 2) return ERR_OK;
  // The longest segment in XY, first of equals.
  const RingNode_t* start = trace->nodes;
  double longest = -1.0;
  const RingNode_t* n = trace->nodes;
  for (int32_t i = 0; i + 1 < count; ++i, n = RingNodeNext(n)) {
    const TraceVertex_t *a = TraceNodeVertex(n), *b = TraceNodeVertex(RingNodeNext(n));
    const double l = std::hypot(b->x - a->x, b->y - a->y);
    if (l > longest) {
      longest = l;
      start = n;
    }
  }
  // Forward from there, wrapping round the ring, at most count - 1 segments;
  // the pair across the ring's seam is no segment of an open trace.
  n = start;
  for (int32_t tried = 0; tried + 1 < count; ++tried, n = RingNodeNext(n)) {
    if (RingNodeNext(n) == trace->nodes) continue;
    rc = SegmentSide(TraceNodeVertex(n), TraceNodeVertex(RingNodeNext(n)), halfWidth, context, positions, side);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*side != 0) return ERR_OK;
  }
  return ERR_OK;
}

ErrorKind TahScanOrientTraces(int32_t mode, double halfWidth, Array_t* positions, ProjContext_t* context,
                              TraceListNode_t* traces) {
  if (traces == nullptr) return ERR_OK;
  TraceListNode_t* n = traces;
  do {
    if (n->trace != nullptr) {
      int32_t side = 0;
      const ErrorKind rc = TahScanTraceSideTest(halfWidth, context, positions, n->trace, &side);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (side == -1) RingReverse(n->trace);
    }
    n = TraceListNext(n);
  } while (n != traces);
  if (mode == 1) {
    do {
      if (n->trace != nullptr) RingReverse(n->trace);
      n = TraceListNext(n);
    } while (n != traces);
  }
  return ERR_OK;
}

int TahScanCompareArea(const BsListNode_t* a, const BsListNode_t* b) {
  const double aa = AreaOf(static_cast<const TraceNestNode_t*>(a)->boundary);
  const double ab = AreaOf(static_cast<const TraceNestNode_t*>(b)->boundary);
  return aa > ab ? 1 : (aa < ab ? -1 : 0);
}

namespace {

// A boundary can lie inside or on another only when its XY box does: the
// boxes settle most pairs of a level's contours without a look at the
// vertices.
constexpr double kBoxSlack = 1e-9;

// The areas and boxes of the nodes met by one nesting, read once.
struct Shapes {
  struct Shape {
    double area;
    Box_t box;
  };
  // By boundary: a proxy node reads the shape of the node it stands for.
  std::unordered_map<const Trace_t*, Shape> cache;
  const Shape& Of(const TraceNestNode_t* n) {
    auto [it, added] = cache.try_emplace(n->boundary, Shape{});
    if (added) Measure(n->boundary, &it->second);
    return it->second;
  }
  // Box and area in one walk over the vertices of a polyline; a trace with
  // arcs is measured by the trace kernel.
  static void Measure(const Trace_t* t, Shape* shape) {
    BoxInitEmpty(&shape->box);
    shape->area = 0.0;
    if (t == nullptr || t->nodes == nullptr) return;
    double twice = 0.0;
    const RingNode_t* n = t->nodes;
    bool arcs = false;
    do {
      const TraceVertex_t* v = TraceNodeVertex(n);
      const TraceVertex_t* w = TraceNodeVertex(RingNodeNext(n));
      arcs = arcs || (v->flags & TRACE_VF_ARC) != 0;
      const Vec3_t p = TraceVertexPos(v);
      BoxAddPoint(&p, &shape->box);
      if (RingNodeNext(n) != t->nodes) twice += v->x * w->y - w->x * v->y;
      n = RingNodeNext(n);
    } while (n != t->nodes);
    if (arcs) {
      // An arc bulges past its vertices: the kernel's box is the trace's.
      TraceBox(t, &shape->box);
      shape->area = AreaOf(t);
    } else if (TraceIsClosedXY(t) != 0) {
      shape->area = std::fabs(twice) / 2;
    }
  }
  double Area(const TraceNestNode_t* n) { return Of(n).area; }
  // Neither box can hold the other: no containment either way.
  static bool BoxesApart(const Box_t& a, const Box_t& b) {
    return a.max[0] < b.min[0] - kBoxSlack || b.max[0] < a.min[0] - kBoxSlack || a.max[1] < b.min[1] - kBoxSlack ||
           b.max[1] < a.min[1] - kBoxSlack;
  }
  // a inside b (or on it, when asked).
  bool Inside(const TraceNestNode_t* a, const TraceNestNode_t* b, bool orOn, ErrorKind* rc) {
    *rc = ERR_OK;
    const Box_t &ba = Of(a).box, &bb = Of(b).box;
    if (ba.min[0] < bb.min[0] - kBoxSlack || ba.max[0] > bb.max[0] + kBoxSlack || ba.min[1] < bb.min[1] - kBoxSlack ||
        ba.max[1] > bb.max[1] + kBoxSlack)
      return false;
    // b's box is the one measured here: the test does not walk b again for it.
    int32_t state = TRACE_NEST_OUTSIDE;
    *rc = a->boundary == nullptr || b->boundary == nullptr
              ? TraceNestNodeInNode(a, b, &state)
              : TraceNestTraceInTraceBoxed(a->boundary, b->boundary, &bb, &state);
    return state == TRACE_NEST_INSIDE || (orOn && state == TRACE_NEST_ON_BOUNDARY);
  }
  ErrorKind HasBetween(const TraceNestNode_t* e, const TraceNestNode_t* u, const std::vector<TraceNestNode_t*>& lower,
                       int32_t* between) {
    *between = 0;
    for (const TraceNestNode_t* p : lower) {
      if (p == e || p == u) continue;
      ErrorKind rc = ERR_OK;
      bool yes = Inside(e, p, false, &rc) && rc == ERR_OK && Inside(p, u, false, &rc);
      if (rc == ERR_OK && !yes) yes = Inside(u, p, false, &rc) && rc == ERR_OK && Inside(p, e, false, &rc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (yes) {
        *between = 1;
        return ERR_OK;
      }
    }
    return ERR_OK;
  }
};

// The nodes of a circular list in order; empty for null.
template <typename Node = TraceNestNode_t>
std::vector<Node*> Nodes(Node* ring) {
  std::vector<Node*> out;
  if (ring == nullptr) return out;
  Node* n = ring;
  do {
    out.push_back(n);
    n = static_cast<Node*>(n->next);
  } while (n != ring);
  return out;
}

}  // namespace

ErrorKind TahScanNestHasBetween(const TraceNestNode_t* e, const TraceNestNode_t* u,
                                const std::vector<TraceNestNode_t*>& lower, int32_t* between) {
  if (between == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Shapes shapes;
  const ErrorKind rc = shapes.HasBetween(e, u, lower, between);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

ErrorKind NestContoursWith(Shapes* shapes, TraceNestNode_t** lower, TraceNestNode_t** upper) {
  if (*lower == nullptr || *upper == nullptr) return ERR_OK;
  const std::vector<TraceNestNode_t*> all = Nodes(*lower);
  const std::vector<TraceNestNode_t*> betweenSet = all.size() >= 2 ? all : std::vector<TraceNestNode_t*>{};
  const std::vector<TraceNestNode_t*> uppers = Nodes(*upper);
  Shapes& areas = *shapes;
  // The boxes of the upper contours side by side: most pairs are told apart
  // by their boxes alone, without a look-up per pair.
  std::vector<Box_t> upperBoxes;
  upperBoxes.reserve(uppers.size());
  for (const TraceNestNode_t* u : uppers) upperBoxes.push_back(areas.Of(u).box);
  ErrorKind rc = ERR_OK;
  for (size_t k = 0; k < all.size(); ++k) {
    TraceNestNode_t* e = nullptr;
    BsListPopFirstTyped(lower, &e);
    const Box_t eBox = areas.Of(e).box;
    TraceNestNode_t *container = nullptr, *contained = nullptr;
    for (size_t j = 0; j < uppers.size(); ++j) {
      if (Shapes::BoxesApart(eBox, upperBoxes[j])) continue;
      TraceNestNode_t* u = uppers[j];
      int32_t between = 0;
      if (areas.Inside(e, u, true, &rc) && rc == ERR_OK) {
        rc = areas.HasBetween(e, u, betweenSet, &between);
        if (rc == ERR_OK && between == 0 && (container == nullptr || areas.Area(u) < areas.Area(container)))
          container = u;
      } else if (rc == ERR_OK && areas.Inside(u, e, false, &rc) && rc == ERR_OK) {
        rc = areas.HasBetween(e, u, betweenSet, &between);
        if (rc == ERR_OK && between == 0 && (contained == nullptr || areas.Area(u) > areas.Area(contained)))
          contained = u;
      }
      if (rc != ERR_OK) {
        BsListAppendTyped(e, lower);
        return ErrorFail(rc, kSrc);
      }
    }
    TraceNestNode_t* parent = container != nullptr ? container : contained;
    if (container != nullptr && contained != nullptr) {
      const double a = areas.Area(e);
      parent = std::fabs(areas.Area(container) - a) < std::fabs(areas.Area(contained) - a) ? container : contained;
    }
    BsListAppendTyped(e, parent != nullptr ? &parent->children : lower);
  }
  // An upper node keeps the child nearest to it in area.
  for (TraceNestNode_t* u : uppers) {
    if (u->children == nullptr || u->children->next == u->children) continue;
    const std::vector<TraceNestNode_t*> children = Nodes(u->children);
    TraceNestNode_t* keep = children.front();
    const double a = areas.Area(u);
    for (TraceNestNode_t* c : children)
      if (std::fabs(areas.Area(c) - a) < std::fabs(areas.Area(keep) - a)) keep = c;
    for (TraceNestNode_t* c : children) {
      if (c == keep) continue;
      BsListRemoveTyped(c, &u->children);
      BsListAppendTyped(c, lower);
    }
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TahScanNestContours(TraceNestNode_t** lower, TraceNestNode_t** upper) {
  if (lower == nullptr || upper == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Shapes shapes;
  const ErrorKind rc = NestContoursWith(&shapes, lower, upper);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

TraceNestNode_t* MakeNode(void*) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (n != nullptr) bslist_links::LinkSelf(n);
  return n;
}

// The nodes of one stacking, each made by the maker.
struct NodeSource {
  TahScanNestNodeMaker make;
  void* context;

  ErrorKind New(Trace_t* trace, TraceNestNode_t** out) const {
    TraceNestNode_t* n = make(context);
    if (n == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    n->boundary = trace;
    *out = n;
    return ERR_OK;
  }
};

// Nest nodes in ascending area, relinked as a list.
void SortByArea(TraceNestNode_t** ring, Shapes* areas) {
  std::vector<TraceNestNode_t*> nodes = Nodes(*ring);
  std::stable_sort(nodes.begin(), nodes.end(),
                   [&](const TraceNestNode_t* a, const TraceNestNode_t* b) { return areas->Area(a) < areas->Area(b); });
  *ring = nullptr;
  for (TraceNestNode_t* n : nodes) BsListAppendTyped(n, ring);
}

}  // namespace

ErrorKind TahScanNestAcrossWith(TahScanNestNodeMaker make, void* context, bool all, TahLevel_t* levels,
                                TraceNestNode_t** nestOut, TraceNestNode_t** openOut) {
  if (make == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const NodeSource source{make, context};
  if (levels == nullptr || nestOut == nullptr || (!all && openOut == nullptr)) return ErrorFail(ERR_EMPTY, kSrc);
  std::vector<TraceNestNode_t*> previous;
  Shapes shapes;  // each level's contours are met again as the next level's proxies
  TahLevel_t* level = levels;
  do {
    ErrorKind rc = ERR_OK;
    TraceNestNode_t* made = nullptr;
    // Open contours leave the level in nodes of their own.
    if (!all && level->traces != nullptr) {
      TraceListNode_t* kept = nullptr;
      while (level->traces != nullptr) {
        TraceListNode_t* ln = nullptr;
        BsListPopFirstTyped(&level->traces, &ln);
        TraceNestNode_t* open = nullptr;
        if (ln->trace != nullptr && TraceIsClosedXY(ln->trace) == 0) rc = source.New(ln->trace, &open);
        if (rc != ERR_OK || open == nullptr) {
          BsListAppendTyped(ln, &kept);
          if (rc != ERR_OK) break;
          continue;
        }
        ln->trace = nullptr;
        TraceFreeList(&ln);
        BsListAppendTyped(open, openOut);
      }
      BsListAppendListTyped(level->traces, &kept);
      level->traces = kept;
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    for (TraceListNode_t* ln : Nodes<TraceListNode_t>(level->traces)) {
      TraceNestNode_t* n = nullptr;
      rc = source.New(ln->trace, &n);
      if (rc != ERR_OK) {
        TraceNestFree(&made);
        return ErrorFail(rc, kSrc);
      }
      BsListAppendTyped(n, &made);
    }
    const std::vector<TraceNestNode_t*> current = Nodes(made);
    if (*nestOut == nullptr || previous.empty()) {
      BsListAppendListTyped(made, nestOut);
    } else {
      // Proxies of the level above, so that its nodes stay where they hang.
      std::unordered_map<TraceNestNode_t*, TraceNestNode_t*> real;
      TraceNestNode_t* proxies = nullptr;
      for (TraceNestNode_t* p : previous) {
        TraceNestNode_t* proxy = nullptr;
        rc = source.New(p->boundary, &proxy);
        if (rc != ERR_OK) break;
        real[proxy] = p;
        BsListAppendTyped(proxy, &proxies);
      }
      if (rc == ERR_OK) {
        SortByArea(&made, &shapes);
        SortByArea(&proxies, &shapes);
        rc = NestContoursWith(&shapes, &made, &proxies);
      }
      // The level's nodes left over become roots; each proxy hands its
      // child to the real node above and goes.
      BsListAppendListTyped(made, nestOut);
      while (proxies != nullptr) {
        TraceNestNode_t* proxy = nullptr;
        BsListPopFirstTyped(&proxies, &proxy);
        BsListAppendListTyped(proxy->children, &real[proxy]->children);
        proxy->children = nullptr;
        TraceNestFree(&proxy);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    previous = current;
    level = TahLevelNext(level);
  } while (level != levels);
  return ERR_OK;
}

ErrorKind TahScanNestAcrossLevels(TahLevel_t* levels, TraceNestNode_t** nestOut, TraceNestNode_t** openOut) {
  const ErrorKind rc = TahScanNestAcrossWith(MakeNode, nullptr, false, levels, nestOut, openOut);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TahScanNestLevelsAll(TahLevel_t* levels, TraceNestNode_t** nestOut) {
  const ErrorKind rc = TahScanNestAcrossWith(MakeNode, nullptr, true, levels, nestOut, nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
