// Wave-front pocketing of regions: the medial axis of a region from the
// Voronoi kit, cut into branches from its widest node, and the fronts of
// every branch. Above the wave-front pieces (TAWaveFront.cpp).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/tol.h"
#include "spatial/BoxCellGrid.h"
#include "strategies/TAWaveFront.h"
#include "strategies/TRACEPocketSpiral.h"
#include "trace/VRONI/VRONIKitObject.h"
#include "trace/VRONI/VRONIMedial.h"
#include "trace/displayHooks.h"
#include "trace/traceAppend.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceListTransform.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/traceRegionIndex.h"
#include "trace/traceResample.h"
#include "trace/traceWalk.h"

namespace {

const char kSrc[] = "src/TAWaveFrontPocket";

// A graph node stands on the diagram node its attribute names when their
// points lie this close in XY; edge lengths this close count as equal.
constexpr double kPocketSameNode = 1e-6;
// The axis is thinned at this share of the tolerance.
constexpr double kPocketAxisThinning = 0.1;
// Trials of the search for the next front centre, and the factors that
// shrink or grow the step between them.
constexpr int32_t kPocketCentreTrials = 25;
constexpr double kPocketStepShrink = 0.9;
constexpr double kPocketStepGrow = 1.1;
// A channel not wider than this many tolerances, or an advance not above
// this share of the tolerance, ends a branch.
constexpr double kPocketNarrowest = 2.0;
constexpr double kPocketLeastAdvance = 0.1;
// A branch array starts with room for this many steps; the list of
// branches with room for this many branches.
constexpr int kPocketBranchRoom = 5;
constexpr int kPocketListRoom = 10;
// The most nodes of two edges walked to tell whether an edge of the axis
// leads on or into a dead end.
constexpr int32_t kPocketChainWalk = 64;
// A dead end of the axis reaching less than this share of the stepover
// beyond the circle of the node it leaves is walked after the edges that
// lead on from that node.
constexpr double kPocketShortDeadEnd = 0.125;

// Colours of the debug drawing (displayHooks.h): the clipped axis, the
// root circle, the front circles and their centres.
constexpr int kPocketAxisColour = 1;
constexpr int kPocketRootColour = 0;
constexpr int kPocketFrontColour = 2;
constexpr int kPocketCentreColour = 6;

bool PocketPositive(double v) { return std::isfinite(v) && v > 0.0; }

// The circle about the centre through three points a third of a turn apart,
// drawn when a host has installed display hooks.
void PocketDrawCircle(int colour, const Vec3_t& centre, double radius) {
  if (DisplayHooksGet() == nullptr) return;
  Vec3_t p[3];
  for (int i = 0; i < 3; ++i) {
    const double a = 2.0 * M_PI * i / 3.0;
    p[i] = Vec3_t{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
  }
  DisplayArc4(colour, &p[0].x, &p[1].x, &p[2].x);
}

// Every segment of the axis pieces (arcs by their chords through the arc
// points), drawn when a host has installed display hooks.
void PocketDrawAxis(const TraceListNode_t* axis) {
  if (DisplayHooksGet() == nullptr || axis == nullptr) return;
  const TraceListNode_t* l = axis;
  do {
    const Trace_t* t = l->trace;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* n = t->nodes;
      while (RingNodeNext(n) != t->nodes) {
        const TraceVertex_t* a = TraceNodeVertex(n);
        n = RingNodeNext(n);
        DisplayHookLineColored(kPocketAxisColour, &a->x, &TraceNodeVertex(n)->x);
      }
    }
    l = TraceListNext(l);
  } while (l != axis);
}

Vec3_t PocketNodePoint(const TraceGraphNode_t* n) { return Vec3_t{n->x, n->y, 0.0}; }

// The clearance of the diagram node the graph node stands on; -1 when the
// node stands on none (an end made by clipping) or the kit has no answer.
double PocketNodeClearance(const CVroniKit* kit, const TraceGraphNode_t* n) {
  Vec3_t p{};
  double r = 0.0;
  if (VroniNodePoint(kit, n->attribute, &p, &r) != ERR_OK) return -1.0;
  if (!(geo::DistXY(p, PocketNodePoint(n)) <= kPocketSameNode) || !std::isfinite(r)) return -1.0;
  return r;
}

double PocketEdgeLength(const TraceGraphEdge_t* e) {
  double l = 0.0;
  if (e->trace == nullptr || TraceLength(e->trace, &l) != ERR_OK) return 0.0;
  return l;
}

bool PocketHasUnvisitedEdge(const TraceGraphNode_t* n) {
  for (const TraceGraphEdge_t* ring : {n->outgoing, n->incoming}) {
    const TraceGraphEdge_t* e = ring;
    if (e == nullptr) continue;
    do {
      if (e->visited == 0) return true;
      e = TraceGraphEdgeNext(e);
    } while (e != ring);
  }
  return false;
}

// How far the axis along the edge, from a node of the given clearance to
// the node n, reaches beyond that node's circle when it runs into a dead
// end: walked on through nodes of two edges to a node of one edge, its
// length plus that end's clearance less the given one. -1 when it leads on
// (to a node of three edges or more, back round a loop, or on for more than
// kPocketChainWalk nodes).
double PocketDeadEndReach(const CVroniKit* kit, double clearance, const TraceGraphNode_t* n,
                          const TraceGraphEdge_t* edge) {
  double length = PocketEdgeLength(edge);
  for (int32_t walked = 0; walked < kPocketChainWalk; ++walked) {
    const TraceGraphEdge_t* other = nullptr;
    const TraceGraphNode_t* next = nullptr;
    int32_t count = 0;
    for (int32_t incoming = 0; incoming < 2; ++incoming) {
      const TraceGraphEdge_t* ring = incoming != 0 ? n->incoming : n->outgoing;
      const TraceGraphEdge_t* e = ring;
      if (e == nullptr) continue;
      do {
        ++count;
        if (e != edge && e != edge->twin) {
          other = e;
          next = incoming != 0 ? e->start : e->end;
        }
        e = TraceGraphEdgeNext(e);
      } while (e != ring);
    }
    if (count <= 1) return std::max(0.0, length + std::max(0.0, PocketNodeClearance(kit, n)) - clearance);
    if (count > 2 || next == nullptr) return -1.0;
    length += PocketEdgeLength(other);
    n = next;
    edge = other;
  }
  return -1.0;
}

TaWaveFrontStep_t* PocketFirstStep(const Array_t* branch) {
  if (branch == nullptr || ArrayCount(branch) == 0) return nullptr;
  return static_cast<TaWaveFrontStep_t*>(ArrayAt(branch, 0));
}

const Array_t* PocketBranchAt(const ArrayPtr_t* branches, int32_t i) {
  return static_cast<const Array_t*>(ArrayPtrAt(branches, i));
}

// Appends the step, doubling the branch's room when it is full, so that a
// long branch costs its length, not its square.
ErrorKind PocketAddStep(const TaWaveFrontStep_t& step, Array_t** branch) {
  if (*branch == nullptr) {
    const ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TaWaveFrontStep_t)), kPocketBranchRoom,
                                     kPocketBranchRoom, branch);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Array_t* b = *branch;
  if (b->count == b->capacity) {
    const ErrorKind rc = ArrayReserve(b, 2 * b->capacity);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = ArrayAdd(&step, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Hands the branch being built (possibly none) to the list.
ErrorKind PocketEndBranch(Array_t** branch, ArrayPtr_t* branches) {
  const ErrorKind rc = ArrayPtrAdd(*branch, branches);
  if (rc != ERR_OK) {
    ArrayFree(*branch);
    *branch = nullptr;
    return ErrorFail(rc, kSrc);
  }
  *branch = nullptr;
  return ERR_OK;
}

}  // namespace

// ---- Prepared walls and the working region -------------------------------------

// The walls' traces each prepared for nearest-distance questions, their
// boxes filed in a cell grid so that a point asks only the traces about it
// (a region of a thousand islands asks a handful).
struct TaWaveFrontClearance_t {
  struct Entry {
    Box_t box;
  };
  std::vector<TracePreparedNearest_t*> traces;
  std::vector<Entry> boxes;
  BoxCellGrid grid;
  // Scratch of the questions: traces asked (by stamp) and the order of the
  // boxes where no grid is made.
  mutable std::vector<uint32_t> seen;
  mutable uint32_t stamp = 0;
  mutable std::vector<std::pair<double, size_t>> order;
  ~TaWaveFrontClearance_t() {
    for (TracePreparedNearest_t*& t : traces) TracePreparedNearestFree(&t);
  }
};

namespace {

// The XY distance from the point to the box (0 inside).
double PocketBoxDistance(const Box_t& b, const Vec3_t& p) {
  const double dx = std::max({b.min[0] - p.x, 0.0, p.x - b.max[0]});
  const double dy = std::max({b.min[1] - p.y, 0.0, p.y - b.max[1]});
  return std::hypot(dx, dy);
}

// Cells of the clearance grid per trace, and the fewest traces worth one.
constexpr BoxCellGrid::Limits kPocketClearanceGrid{1.0, 256, 64, 8};

}  // namespace

ErrorKind TaWaveFrontClearanceCreate(const TraceListNode_t* walls, TaWaveFrontClearance_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  auto* c = new (std::nothrow) TaWaveFrontClearance_t;
  if (c == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  const TraceListNode_t* n = walls;
  if (n != nullptr) {
    do {
      if (n->trace != nullptr && n->trace->nodes != nullptr) {
        TracePreparedNearest_t* p = nullptr;
        const ErrorKind rc = TracePreparedNearestCreate(n->trace, &p);
        if (rc != ERR_OK) {
          delete c;
          return ErrorFail(rc, kSrc);
        }
        c->traces.push_back(p);
        TaWaveFrontClearance_t::Entry e{};
        TraceBox(n->trace, &e.box);
        c->boxes.push_back(e);
      }
      n = TraceListNext(n);
    } while (n != walls);
  }
  c->grid.Build(c->boxes, kPocketClearanceGrid);
  c->seen.assign(c->traces.size(), 0);
  *out = c;
  return ERR_OK;
}

void TaWaveFrontClearanceFree(TaWaveFrontClearance_t** clearance) {
  if (clearance == nullptr) return;
  delete *clearance;
  *clearance = nullptr;
}

double TaWaveFrontClearanceAt(const TaWaveFrontClearance_t* clearance, const Vec3_t* point) {
  double best = DBL_MAX;
  if (clearance == nullptr || point == nullptr) return best;
  const Vec3_t& p = *point;
  auto ask = [&](size_t i) {
    if (PocketBoxDistance(clearance->boxes[i].box, p) > best) return;
    best = std::min(best, TracePreparedNearestDistanceXY(point, clearance->traces[i]));
  };
  const BoxCellGrid& grid = clearance->grid;
  if (!grid.Empty() && grid.Holds(p.x, p.y)) {
    // Ring by ring about the point's cell; a trace filed in several cells
    // is asked once. A cell k rings out lies at least k - 1 cells away.
    if (++clearance->stamp == 0) {
      std::fill(clearance->seen.begin(), clearance->seen.end(), 0);
      clearance->stamp = 1;
    }
    int i0 = 0, j0 = 0;
    grid.CellOf(p.x, p.y, &i0, &j0);
    const int rings = std::max(grid.CellsX(), grid.CellsY());
    for (int k = 0; k <= rings; ++k) {
      if (k > 0 && (k - 1) * grid.CellSize() > best) break;
      grid.ForRing(i0, j0, k, [&](int i, int j) {
        for (const int* e = grid.CellBegin(i, j); e != grid.CellEnd(i, j); ++e) {
          uint32_t& mark = clearance->seen[static_cast<size_t>(*e)];
          if (mark == clearance->stamp) continue;
          mark = clearance->stamp;
          ask(static_cast<size_t>(*e));
        }
      });
    }
    return best;
  }
  // Nearest boxes first; a trace whose box lies farther than the best
  // distance found cannot be nearer.
  std::vector<std::pair<double, size_t>>& order = clearance->order;
  order.clear();
  for (size_t i = 0; i < clearance->traces.size(); ++i) order.emplace_back(PocketBoxDistance(clearance->boxes[i].box, p), i);
  for (size_t done = 0; done < order.size(); ++done) {
    const auto nearest = std::min_element(order.begin() + static_cast<std::ptrdiff_t>(done), order.end());
    if (nearest->first > best) break;
    std::iter_swap(order.begin() + static_cast<std::ptrdiff_t>(done), nearest);
    ask(order[done].second);
  }
  return best;
}

namespace {

// A polyline copy of the trace at z 0, turned to run the wanted way round
// (+1 counter-clockwise, -1 clockwise), appended to the list.
ErrorKind PocketWallCopy(double tolerance, const Trace_t* trace, int32_t wanted, TraceListNode_t** list) {
  Trace_t* poly = nullptr;
  ErrorKind rc = TraceToPolyline(tolerance, trace, &poly);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (poly == nullptr) return ERR_OK;
  TraceSetHeight(0.0, poly);
  int32_t orientation = 0;
  rc = TraceOrientation(poly, &orientation);
  if (rc == ERR_OK && orientation == -wanted) RingReverse(poly);
  if (rc == ERR_OK) {
    rc = TraceListAppend(poly, list);
    if (rc == ERR_OK) return ERR_OK;
  }
  RingDestroy(&poly);
  return ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind TaWaveFrontRegionCreate(double tolerance, const Trace_t* boundary, const TraceNestNode_t* islands,
                                  TaWaveFrontRegion_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (boundary == nullptr || boundary->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  auto* region = static_cast<TaWaveFrontRegion_t*>(calloc(1, sizeof(TaWaveFrontRegion_t)));
  if (region == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = PocketWallCopy(tolerance, boundary, 1, &region->walls);
  if (rc == ERR_OK && region->walls == nullptr) rc = ERR_EMPTY;
  const TraceNestNode_t* island = islands;
  if (rc == ERR_OK && island != nullptr) {
    do {
      if (island->boundary != nullptr && island->boundary->nodes != nullptr) {
        rc = PocketWallCopy(tolerance, island->boundary, -1, &region->walls);
      }
      island = TraceNestNext(island);
    } while (rc == ERR_OK && island != islands);
  }
  // The outer copy's node, with one child per island copy.
  if (rc == ERR_OK) rc = TraceNestFromList(region->walls, &region->nest);
  if (rc == ERR_OK) {
    TraceNestNode_t* outer = nullptr;
    rc = BsListPopFirstTyped(&region->nest, &outer);
    if (rc == ERR_OK) {
      outer->children = region->nest;
      region->nest = outer;
    }
  }
  if (rc == ERR_OK) rc = TaWaveFrontWallsFromNest(region->nest, &region->index);
  if (rc == ERR_OK) rc = TaWaveFrontClearanceCreate(region->walls, &region->clearance);
  if (rc != ERR_OK) {
    TaWaveFrontRegionFree(&region);
    return ErrorFail(rc, kSrc);
  }
  *out = region;
  return ERR_OK;
}

void TaWaveFrontRegionFree(TaWaveFrontRegion_t** region) {
  if (region == nullptr || *region == nullptr) return;
  TaWaveFrontRegion_t* r = *region;
  TaWaveFrontClearanceFree(&r->clearance);
  TaWaveFrontWallsFree(&r->index);
  TraceNestFree(&r->nest);
  TraceFreeList(&r->walls);
  free(r);
  *region = nullptr;
}

ErrorKind TaWaveFrontClipAxis(const TaWaveFrontRegion_t* region, TraceListNode_t** axis) {
  if (region == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*axis == nullptr || region->walls == nullptr || region->nest == nullptr) return ERR_OK;
  ErrorKind rc = TraceListSplitByListTagged(region->walls, axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceRegionIndexOwner inside;
  rc = TraceRegionIndexCreate(region->nest, region->nest->children, &inside.index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Every piece whose middle lies outside the region goes.
  TraceListNode_t* kept = nullptr;
  while (*axis != nullptr && rc == ERR_OK) {
    TraceListNode_t* piece = nullptr;
    rc = BsListPopFirstTyped(axis, &piece);
    if (rc != ERR_OK || piece == nullptr) break;
    Vec3_t middle{}, tangent{};
    int32_t state = TRACE_NEST_OUTSIDE;
    bool keep = piece->trace != nullptr && TraceEndTangent(2, piece->trace, &middle, &tangent) == ERR_OK;
    if (keep) rc = TraceRegionIndexPointIn(inside.index, &middle, &state);
    keep = keep && rc == ERR_OK && state != TRACE_NEST_OUTSIDE;
    if (keep) {
      BsListAppendTyped(piece, &kept);
    } else {
      TraceFreeList(&piece);
    }
  }
  if (kept != nullptr) BsListAppendListTyped(kept, axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontAxisGraph(double tolerance, const TaWaveFrontRegion_t* region, CVroniKit* kit,
                               TraceListNode_t** axis, TraceGraphNode_t** graph) {
  if (axis == nullptr || graph == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region == nullptr || kit == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = VroniLoadTraceList(kit, tolerance, region->walls);
  TraceListNode_t* pieces = nullptr;
  if (rc == ERR_OK) rc = VroniMedialAxis(kit, 1, tolerance, &pieces, 0);
  if (rc == ERR_OK && pieces != nullptr) {
    rc = TraceListRemoveVertices(kPocketAxisThinning * tolerance, nullptr, nullptr, &pieces);
  }
  if (rc == ERR_OK) rc = TaWaveFrontClipAxis(region, &pieces);
  if (rc == ERR_OK && pieces != nullptr) rc = TraceListSetHeight(0.0, pieces);
  TraceGraphNode_t* g = nullptr;
  if (rc == ERR_OK && pieces != nullptr) rc = TraceGraphBuild(pieces, &g);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(kPocketSameNode, &g);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(tolerance, &g);
  if (rc != ERR_OK) {
    TraceGraphFree(&g);
    TraceFreeList(&pieces);
    return ErrorFail(rc, kSrc);
  }
  // Marks start clear: they carry the roots of the walks.
  if (g != nullptr) {
    TraceGraphNode_t* n = g;
    do {
      n->mark = 0;
      n = TraceGraphNodeNext(n);
    } while (n != g);
  }
  PocketDrawAxis(pieces);
  if (pieces != nullptr) BsListAppendListTyped(pieces, axis);
  *graph = g;
  return ERR_OK;
}

// ---- Branches of the axis graph ---------------------------------------------------

ErrorKind TaWaveFrontNextEdge(const CVroniKit* kit, TraceGraphNode_t* node, TraceGraphNode_t** to,
                              TraceGraphEdge_t** edge, int32_t* reversed, double shortDeadEnd) {
  if (to == nullptr || edge == nullptr || reversed == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *to = nullptr;
  *edge = nullptr;
  *reversed = 0;
  if (kit == nullptr || node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Outgoing entries first, then incoming ones; a later candidate replaces
  // the best only when longer by more than kPocketSameNode, so equal lengths
  // keep the ring order whatever the standard library. An edge that leads
  // on beats one into a short dead end: beside a wall of fine teeth every
  // gap between two teeth hangs a branch on the axis longer than the axis's
  // step to the next gap but reaching hardly beyond the channel's circle,
  // and the gaps taken first would cut the axis into pieces too short for
  // a front.
  const double here = shortDeadEnd > 0.0 ? PocketNodeClearance(kit, node) : 0.0;
  double best = -1.0;
  bool bestLeadsOn = false;
  for (int32_t incoming = 0; incoming < 2; ++incoming) {
    TraceGraphEdge_t* ring = incoming != 0 ? node->incoming : node->outgoing;
    TraceGraphEdge_t* e = ring;
    if (e == nullptr) continue;
    do {
      TraceGraphNode_t* m = incoming != 0 ? e->start : e->end;
      if (e->visited == 0 && m != nullptr && PocketNodeClearance(kit, m) >= 0.0) {
        const double l = PocketEdgeLength(e);
        bool leadsOn = true;
        if (shortDeadEnd > 0.0) {
          const double reach = PocketDeadEndReach(kit, here, m, e);
          leadsOn = reach < 0.0 || reach >= shortDeadEnd;
        }
        if (*edge == nullptr || (leadsOn && !bestLeadsOn) ||
            (leadsOn == bestLeadsOn && l > best + kPocketSameNode)) {
          best = l;
          bestLeadsOn = leadsOn;
          *edge = e;
          *to = m;
          *reversed = incoming;
        }
      }
      e = TraceGraphEdgeNext(e);
    } while (e != ring);
  }
  return ERR_OK;
}

int TaWaveFrontCompareEdgeRadius(const void* a, const void* b) {
  const auto* x = static_cast<const TaWaveFrontStep_t*>(a);
  const auto* y = static_cast<const TaWaveFrontStep_t*>(b);
  if (std::fabs(x->toClearance - y->toClearance) > kPocketSameNode) return x->toClearance > y->toClearance ? -1 : 1;
  const double lx = x->edge != nullptr ? PocketEdgeLength(x->edge) : 0.0;
  const double ly = y->edge != nullptr ? PocketEdgeLength(y->edge) : 0.0;
  if (std::fabs(lx - ly) > kPocketSameNode) return lx > ly ? -1 : 1;
  return 0;
}

ErrorKind TaWaveFrontEdgesByRadius(const CVroniKit* kit, TraceGraphNode_t* node, Array_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (kit == nullptr || node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Collected as TaWaveFrontNextEdge walks them, then sorted stably: equal
  // candidates keep the ring order whatever the standard library.
  std::vector<TaWaveFrontStep_t> steps;
  const double here = PocketNodeClearance(kit, node);
  try {
    for (int32_t incoming = 0; incoming < 2; ++incoming) {
      TraceGraphEdge_t* ring = incoming != 0 ? node->incoming : node->outgoing;
      TraceGraphEdge_t* e = ring;
      if (e == nullptr) continue;
      do {
        TraceGraphNode_t* m = incoming != 0 ? e->start : e->end;
        const double there = m != nullptr ? PocketNodeClearance(kit, m) : -1.0;
        if (e->visited == 0 && there >= 0.0) steps.push_back(TaWaveFrontStep_t{node, here, m, there, e, incoming});
        e = TraceGraphEdgeNext(e);
      } while (e != ring);
    }
    std::stable_sort(steps.begin(), steps.end(), [](const TaWaveFrontStep_t& a, const TaWaveFrontStep_t& b) {
      return TaWaveFrontCompareEdgeRadius(&a, &b) < 0;
    });
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  if (steps.empty()) return ERR_OK;
  Array_t* sorted = nullptr;
  const int room = static_cast<int>(steps.size());
  ErrorKind rc = ArrayCreate(static_cast<int>(sizeof(TaWaveFrontStep_t)), room, room, &sorted);
  for (size_t i = 0; rc == ERR_OK && i < steps.size(); ++i) rc = ArrayAdd(&steps[i], sorted);
  if (rc != ERR_OK) {
    ArrayFree(sorted);
    return ErrorFail(rc, kSrc);
  }
  *out = sorted;
  return ERR_OK;
}

ErrorKind TaWaveFrontWalkBranch(const CVroniKit* kit, TraceGraphNode_t* node, Array_t** branch,
                                ArrayPtr_t* branches, double shortDeadEnd) {
  if (branch == nullptr || branches == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kit == nullptr || node == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The walk's own stack: the nodes whose loops are open, innermost last.
  // Every turn either walks an unvisited edge or closes a node, so the walk
  // ends after at most twice the edge count plus one turns.
  std::vector<std::pair<TraceGraphNode_t*, double>> open;
  open.emplace_back(node, PocketNodeClearance(kit, node));
  while (!open.empty()) {
    TraceGraphNode_t* n = open.back().first;
    const double clearance = open.back().second;
    TraceGraphNode_t* m = nullptr;
    TraceGraphEdge_t* e = nullptr;
    int32_t reversed = 0;
    ErrorKind rc = TaWaveFrontNextEdge(kit, n, &m, &e, &reversed, shortDeadEnd);
    if (rc == ERR_OK && e == nullptr) {
      rc = PocketEndBranch(branch, branches);
      open.pop_back();
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (reversed != 0) TraceGraphEdgeReverse(e);
    TraceGraphEdgeSetVisited(e, 1);
    const double toClearance = PocketNodeClearance(kit, m);
    const TaWaveFrontStep_t step{n, clearance, m, toClearance, e, reversed};
    rc = PocketAddStep(step, branch);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (m == PocketFirstStep(*branch)->from) {
      // The walk has closed a loop (around an island): the branch ends and
      // so does the walk from n.
      rc = PocketEndBranch(branch, branches);
      open.pop_back();
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      continue;
    }
    open.emplace_back(m, toClearance);
  }
  return ERR_OK;
}

ErrorKind TaWaveFrontBuildBranches(double tolerance, const CVroniKit* kit, TraceGraphNode_t* graph,
                                   ArrayPtr_t* branches, double shortDeadEnd) {
  if (branches == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (kit == nullptr || graph == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // The root: the widest node standing on its diagram node; a later node
  // wins only when wider by more than the tolerance.
  TraceGraphNode_t* root = nullptr;
  double widest = -DBL_MAX;
  std::vector<TraceGraphNode_t*> nodes;
  TraceGraphNode_t* n = graph;
  do {
    nodes.push_back(n);
    const double c = PocketNodeClearance(kit, n);
    if (c >= 0.0 && c > widest + tolerance) {
      widest = c;
      root = n;
    }
    n = TraceGraphNodeNext(n);
  } while (n != graph);
  if (root == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  PocketDrawCircle(kPocketRootColour, PocketNodePoint(root), widest);
  Array_t* branch = nullptr;
  ErrorKind rc = TaWaveFrontWalkBranch(kit, root, &branch, branches, shortDeadEnd);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  root->mark = -1;
  // Further walks from the last node in ring order that still has an
  // unvisited edge. A node passed over never gains one again, so the search
  // goes on backwards from where it stopped.
  for (size_t i = nodes.size(); i > 0;) {
    TraceGraphNode_t* start = nodes[i - 1];
    if (start->mark != 0 || !PocketHasUnvisitedEdge(start)) {
      --i;
      continue;
    }
    rc = TaWaveFrontWalkBranch(kit, start, &branch, branches, shortDeadEnd);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    start->mark = 1;
  }
  return ERR_OK;
}

void TaWaveFrontBranchesFree(ArrayPtr_t** branches) {
  if (branches == nullptr || *branches == nullptr) return;
  for (int i = 0; i < ArrayPtrCount(*branches); ++i) ArrayFree(static_cast<Array_t*>(ArrayPtrAt(*branches, i)));
  ArrayPtrFree(*branches);
  *branches = nullptr;
}

ErrorKind TaWaveFrontBranchPath(const Array_t* branch, Trace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (branch == nullptr) return ERR_OK;
  Trace_t* path = nullptr;
  for (int i = 0; i < ArrayCount(branch); ++i) {
    const auto* step = static_cast<const TaWaveFrontStep_t*>(ArrayAt(branch, i));
    if (step->edge == nullptr || step->edge->trace == nullptr || step->edge->trace->nodes == nullptr) continue;
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(step->edge->trace, &copy);
    if (rc == ERR_OK && step->edge->reversed != 0) RingReverse(copy);
    if (rc == ERR_OK) {
      if (path == nullptr) {
        path = copy;
        copy = nullptr;
      } else {
        // Joined in place: the joint's repeated vertex goes.
        const Vec3_t e = TraceVertexPos(TraceLastVertex(path));
        const Vec3_t s = TraceVertexPos(TraceFirstVertex(copy));
        rc = geo::Dist(e, s) <= kTraceSamePoint ? TraceJoin(&copy, &path) : RingMoveAll(&copy, &path);
      }
    }
    RingDestroy(&copy);
    if (rc != ERR_OK) {
      RingDestroy(&path);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = path;
  return ERR_OK;
}

// ---- Fronts along a branch --------------------------------------------------------

int TaWaveFrontNextCentre(double tolerance, const TaWaveFrontClearance_t* walls, const Trace_t* path,
                          RingNode_t** cursor, double previousRadius, double step, double* advance,
                          TraceVertex_t* centre, double* radius) {
  if (path == nullptr || path->nodes == nullptr || cursor == nullptr || advance == nullptr || centre == nullptr ||
      radius == nullptr || !PocketPositive(step) || !std::isfinite(previousRadius)) {
    return 0;
  }
  RingNode_t* const last = RingLastNode(path);
  const TraceVertex_t* v = TraceNodeVertex(*cursor != nullptr ? *cursor : path->nodes);
  const Vec3_t from = TraceVertexPos(v);
  double d = step;
  bool shrinking = false, growing = false;
  TraceVertex_t point{};
  RingNode_t* at = nullptr;
  double f = DBL_MAX, e = 0.0;
  for (int32_t trial = 0; trial < kPocketCentreTrials; ++trial) {
    at = *cursor;
    point = *v;
    if (TraceStepAlong(path, d, &at, &point) == 0 || at == last) return 0;
    const Vec3_t q = TraceVertexPos(&point);
    f = TaWaveFrontClearanceAt(walls, &q);
    const double u = geo::DistXY(from, q);
    e = f + u - previousRadius;
    if (u > previousRadius) break;
    if (e > step + tolerance) {
      if (growing) break;
      shrinking = true;
      d *= kPocketStepShrink;
    } else if (e < step - tolerance) {
      if (shrinking) break;
      growing = true;
      d *= kPocketStepGrow;
    } else {
      break;
    }
  }
  if (kPocketNarrowest * tolerance >= f || kPocketLeastAdvance * tolerance >= e) return 0;
  *advance = e;
  *radius = f;
  *centre = *v;
  centre->x = point.x;
  centre->y = point.y;
  centre->z = point.z;
  *cursor = at;
  return 1;
}

int TaWaveFrontInEarlierStart(const ArrayPtr_t* branches, int32_t index, const Vec3_t* point, double radius,
                              double margin) {
  if (branches == nullptr || point == nullptr) return 0;
  const int32_t before = std::min(index, static_cast<int32_t>(ArrayPtrCount(branches)));
  for (int32_t j = 0; j < before; ++j) {
    const TaWaveFrontStep_t* first = PocketFirstStep(PocketBranchAt(branches, j));
    if (first == nullptr || first->from == nullptr) continue;
    const Vec3_t centre = PocketNodePoint(first->from);
    if (TaWaveFrontCircleNotInside(&centre, first->fromClearance, point, radius, margin) == 0) return 1;
  }
  return 0;
}

const Array_t* TaWaveFrontBranchJoinsAt(const ArrayPtr_t* branches, const TraceGraphEdge_t* edge) {
  if (branches == nullptr || edge == nullptr || edge->trace == nullptr || ArrayPtrCount(branches) == 0) return nullptr;
  const Array_t* last = PocketBranchAt(branches, ArrayPtrCount(branches) - 1);
  if (last == nullptr || ArrayCount(last) == 0) return nullptr;
  const auto* step = static_cast<const TaWaveFrontStep_t*>(ArrayAt(last, ArrayCount(last) - 1));
  if (step->edge == nullptr || step->edge->trace == nullptr) return nullptr;
  const TraceVertex_t* end = TraceLastVertex(step->edge->trace);
  const TraceVertex_t* start = TraceFirstVertex(edge->trace);
  if (end == nullptr || start == nullptr) return nullptr;
  return geo::DistXY(TraceVertexPos(end), TraceVertexPos(start)) <= kWaveFrontSame ? last : nullptr;
}

TraceGraphNode_t* TaWaveFrontFindOpenNode(TraceGraphNode_t* graph) {
  if (graph == nullptr) return nullptr;
  TraceGraphNode_t* n = static_cast<TraceGraphNode_t*>(graph->prev);
  while (true) {
    if (n->mark == 0 && PocketHasUnvisitedEdge(n)) return n;
    if (n == graph) return nullptr;
    n = static_cast<TraceGraphNode_t*>(n->prev);
  }
}

namespace {

// The path's tangent at the front centre and the two wall contacts of its
// circle; false when either is missing (the fronts end there).
bool PocketFrontSides(double tolerance, const TaWaveFrontRegion_t* region, const Trace_t* path, const Vec3_t& p,
                      double k, Vec3_t* m, Vec3_t sides[2]) {
  if (TaWaveFrontTangentAt(&p, path, m) != ERR_OK) return false;
  int32_t count = 0;
  TaWaveFrontFindSidePoints(tolerance, &p, m, region->index, k, sides, &count);
  return count >= 2;
}

// 1 when every point of the link lies within one of the two clearance
// circles (grown by the tolerance), which hold no wall. The link's lines are
// walked at steps short enough that a line between two points inside
// leaves the circles by less than the tolerance (a chord of sagitta
// tolerance on the smaller circle).
bool PocketLinkInCircles(double tolerance, const TraceListNode_t* link, const Vec3_t& c1, double r1, const Vec3_t& c2,
                         double r2) {
  const double step = std::max(tolerance, std::sqrt(8.0 * tolerance * std::max(std::min(r1, r2), 0.0)));
  Array_t* points = nullptr;
  if (TracePolylinePoints(tolerance, link->trace, &points) != ERR_OK || points == nullptr) {
    ArrayFree(points);
    return false;
  }
  auto inside = [&](const Vec3_t& q) {
    return geo::DistXY(q, c1) <= r1 + tolerance || geo::DistXY(q, c2) <= r2 + tolerance;
  };
  bool ok = true;
  const int n = ArrayCount(points);
  for (int k = 0; ok && k < n; ++k) {
    const Vec3_t a = *static_cast<const Vec3_t*>(ArrayAt(points, k));
    const Vec3_t b = *static_cast<const Vec3_t*>(ArrayAt(points, k + 1 < n ? k + 1 : k));
    const double length = geo::DistXY(a, b);
    const double steps = std::min(std::ceil(length / step), 1e6);
    for (double i = 0; ok && i <= steps; i += 1.0) {
      const double t = steps > 0 ? i / steps : 0.0;
      ok = inside(Vec3_t{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), 0.0});
    }
  }
  ArrayFree(points);
  return ok;
}

// The link that stays inside the region whatever the walls between two
// fronts: in along the radius to the previous centre, along the path to the
// next centre, out along its radius to the front's start.
ErrorKind PocketCentreLink(const Vec3_t& from, const Trace_t* path, RingNode_t* previous, RingNode_t* next,
                           const Vec3_t& to, TraceListNode_t** out) {
  Trace_t* t = nullptr;
  ErrorKind rc = TraceAddPoint(&from, &t);
  for (RingNode_t* n = previous; rc == ERR_OK; n = RingNodeNext(n)) {
    const Vec3_t q = TraceVertexPos(TraceNodeVertex(n));
    rc = TraceAddPoint(&q, &t);
    if (n == next || RingNodeNext(n) == path->nodes) break;
  }
  if (rc == ERR_OK) rc = TraceAddPoint(&to, &t);
  if (rc == ERR_OK) TraceSetHeight(0.0, t);
  if (rc == ERR_OK) rc = TraceListAppend(t, out);
  if (rc != ERR_OK) {
    RingDestroy(&t);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

ErrorKind TaWaveFrontBranchFronts(double tolerance, int32_t flag, double stepover, const TaWaveFrontRegion_t* region,
                                  const ArrayPtr_t* branches, int32_t index, Trace_t* path,
                                  TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (path == nullptr || path->nodes == nullptr || branches == nullptr || region == nullptr || index < 0 ||
      index >= ArrayPtrCount(branches)) {
    return ERR_OK;
  }
  if (!PocketPositive(tolerance) || !PocketPositive(stepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const TaWaveFrontStep_t* first = PocketFirstStep(PocketBranchAt(branches, index));
  if (first == nullptr || first->from == nullptr) return ERR_OK;
  const double s = stepover;
  const Vec3_t c0 = PocketNodePoint(first->from);
  // A start off the diagram's nodes has its clearance measured.
  const double r0 = first->fromClearance >= 0.0 ? first->fromClearance
                                                 : TaWaveFrontClearanceAt(region->clearance, &c0);
  RingNode_t* cursor = nullptr;
  TraceVertex_t centre{};
  double advance = 0.0, k = 0.0;
  const double firstAdvance = first->from->mark != 0 ? s : s / 2.0;
  if (TaWaveFrontNextCentre(tolerance, region->clearance, path, &cursor, r0, firstAdvance, &advance, &centre, &k) ==
      0) {
    return ERR_OK;
  }
  Vec3_t lastCentre = c0;
  double lastRadius = r0;
  RingNode_t* lastNode = path->nodes;
  bool haveEnd = false;
  Vec3_t d{};
  double sum = 0.0;
  bool leftStart = false;
  // The fronts of a branch mostly make one long pass: it is joined in
  // place and handed to the groups once.
  TaWaveFrontRun_t* run = nullptr;
  ErrorKind rc = TaWaveFrontRunCreate(tolerance, groups, &run);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (;;) {
    sum += s;
    rc = TraceInsertVertexAfter(cursor != nullptr ? cursor : path->nodes, path, &centre);
    if (rc != ERR_OK) break;
    cursor = RingNodeNext(cursor != nullptr ? cursor : path->nodes);
    const Vec3_t p{centre.x, centre.y, 0.0};
    Vec3_t m{};
    Vec3_t sides[2];
    if (!PocketFrontSides(tolerance, region, path, p, k, &m, sides)) break;
    bool skip = index > 0 && TaWaveFrontInEarlierStart(branches, index, &p, k, s) != 0;
    TraceListNode_t* arc = nullptr;
    if (!skip) {
      rc = TaWaveFrontArc(flag, &p, &m, k, sides, &arc);
      if (rc != ERR_OK || arc == nullptr) break;
      const double c = geo::DistXY(p, c0);
      if (sum > r0 && c > r0) {
        leftStart = true;
      } else if (leftStart && r0 - s > c + k) {
        skip = true;
      }
    }
    if (!skip) {
      const Vec3_t fs = TraceVertexPos(TraceFirstVertex(arc->trace));
      const Vec3_t fe = TraceVertexPos(TraceLastVertex(arc->trace));
      TraceListNode_t* back = nullptr;
      TraceListNode_t* link = nullptr;
      rc = TaWaveFrontReturn(flag, s, &p, &m, &fs, &fe, k, &back);
      if (rc == ERR_OK && haveEnd) {
        rc = TaWaveFrontWallLinkIndexed(s, &d, &fs, region->index, &link);
        if (rc == ERR_OK && link == nullptr) {
          rc = TaWaveFrontCircleLink(flag, s, &d, &lastCentre, lastRadius, &fs, &p, k, &link);
          // Between islands the link around the circles may cut a corner
          // of a wall it does not know of: the way by the centres does not.
          if (rc == ERR_OK && link != nullptr &&
              !PocketLinkInCircles(tolerance, link, lastCentre, lastRadius, p, k)) {
            TraceFreeList(&link);
            rc = PocketCentreLink(d, path, lastNode, cursor, fs, &link);
          }
        }
      }
      if (rc == ERR_OK) rc = TaWaveFrontRunTake(run, &link);
      if (rc == ERR_OK) rc = TaWaveFrontRunTake(run, &arc);
      if (rc == ERR_OK) rc = TaWaveFrontRunTake(run, &back);
      if (rc == ERR_OK) rc = TaWaveFrontRunLastPoint(run, &d);
      TraceFreeList(&link);
      TraceFreeList(&back);
      if (rc != ERR_OK) {
        TraceFreeList(&arc);
        break;
      }
      PocketDrawCircle(kPocketFrontColour, p, k);
      if (DisplayHooksGet() != nullptr) DisplayHookPointColored(kPocketCentreColour, &p.x);
      haveEnd = true;
      lastCentre = p;
      lastRadius = k;
      lastNode = cursor;
    }
    TraceFreeList(&arc);
    if (TaWaveFrontNextCentre(tolerance, region->clearance, path, &cursor, lastRadius, s, &advance, &centre, &k) ==
        0) {
      break;
    }
  }
  // Passes already made stay with the groups, also on a failure.
  const ErrorKind flushed = TaWaveFrontRunFlush(run);
  TaWaveFrontRunFree(&run);
  if (rc == ERR_OK) rc = flushed;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontBranches(double tolerance, double z, int32_t flag, double stepover, const double* entryRadius,
                              const TaWaveFrontRegion_t* region, const TraceListNode_t* startPoints,
                              ArrayPtr_t* branches, TraceListListNode_t** groups, CProgressMonitor* monitor) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region == nullptr || branches == nullptr || region->nest == nullptr || region->walls == nullptr) return ERR_OK;
  for (int32_t i = 0; i < ArrayPtrCount(branches); ++i) {
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    Array_t* branch = static_cast<Array_t*>(ArrayPtrAt(branches, i));
    if (branch == nullptr) continue;
    Trace_t* path = nullptr;
    ErrorKind rc = TaWaveFrontBranchPath(branch, &path);
    if (rc == ERR_OK) rc = TaWaveFrontBranchFronts(tolerance, flag, stepover, region, branches, i, path, groups);
    // A root no wider than the narrowest channel has no circle to open.
    TaWaveFrontStep_t* first = PocketFirstStep(branch);
    if (rc == ERR_OK && first != nullptr && first->fromClearance > kPocketNarrowest * tolerance) {
      rc = TaWaveFrontOpening(tolerance, flag, z, stepover, entryRadius, region->nest, region->walls, region->index,
                              first, startPoints, groups);
    }
    RingDestroy(&path);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Further front generators -------------------------------------------------------

ErrorKind TaWaveFrontCircleOutsideInRegion(const Trace_t* trace, const Trace_t* closed, TraceListNode_t* walls,
                                           const TraceNestNode_t* node, TraceListNode_t** out, int32_t* crossings) {
  ErrorKind rc = TaWaveFrontCircleOutside(trace, closed, out, crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (walls == nullptr || node == nullptr || *out == nullptr) return ERR_OK;
  rc = TraceListSplitByListTagged(walls, out);
  // A piece stays when its half-length point lies in the region or on a wall.
  TraceListNode_t* n = *out;
  while (rc == ERR_OK && n != nullptr) {
    TraceListNode_t* next = TraceListNext(n) != *out ? TraceListNext(n) : nullptr;
    Vec3_t mid{}, tangent{};
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceEndTangent(2, n->trace, &mid, &tangent);
    if (rc == ERR_OK) rc = TraceNestPointInNode(&mid, node, node->children, &state);
    if (rc == ERR_OK && state == TRACE_NEST_OUTSIDE) {
      TraceListNode_t* one = n;
      BsListRemoveTyped(one, out);
      TraceFreeList(&one);
    }
    n = next;
  }
  if (rc != ERR_OK) {
    TraceFreeList(out);
    *crossings = 0;
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// The full circle about the centre of the radius, turning the flag's way and
// starting at centre + radius x the unit XY vector `from` (three points a
// third of a turn apart).
ErrorKind PocketFullCircle(int32_t flag, const Vec3_t& centre, double radius, const Vec3_t& from, Trace_t** out) {
  const double sense = flag == 0 ? 1.0 : -1.0;
  const double a0 = std::atan2(from.y, from.x);
  Vec3_t p[3];
  for (int i = 0; i < 3; ++i) {
    const double a = a0 + sense * 2.0 * M_PI * i / 3.0;
    p[i] = Vec3_t{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z};
  }
  const ErrorKind rc = TraceCircleFrom3Points(&p[0], &p[1], &p[2], out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Every trace of the list through its chord polyline, drawn when a host has
// installed display hooks.
void PocketDrawPieces(int colour, const TraceListNode_t* list) {
  if (DisplayHooksGet() == nullptr || list == nullptr) return;
  const TraceListNode_t* l = list;
  do {
    Array_t* points = nullptr;
    if (l->trace != nullptr && TracePolylinePoints(kPocketSameNode, l->trace, &points) == ERR_OK && points != nullptr) {
      for (int k = 0; k + 1 < ArrayCount(points); ++k) {
        DisplayHookLineColored(colour, &static_cast<const Vec3_t*>(ArrayAt(points, k))->x,
                               &static_cast<const Vec3_t*>(ArrayAt(points, k + 1))->x);
      }
    }
    ArrayFree(points);
    l = TraceListNext(l);
  } while (l != list);
}

Vec3_t PocketStartOf(const TraceListNode_t* list) { return TraceVertexPos(TraceFirstVertex(list->trace)); }
Vec3_t PocketEndOf(const TraceListNode_t* list) { return TraceVertexPos(TraceLastVertex(TraceListPrev(list)->trace)); }

// The last point of the groups' output: the end of the last group's last
// pass; false when the groups hold none.
bool PocketGroupsLastPoint(const TraceListListNode_t* groups, Vec3_t* point) {
  if (groups == nullptr) return false;
  const TraceListListNode_t* last = static_cast<const TraceListListNode_t*>(groups->prev);
  if (last->traces == nullptr) return false;
  const Trace_t* t = TraceListPrev(last->traces)->trace;
  if (t == nullptr || t->nodes == nullptr) return false;
  *point = TraceVertexPos(TraceLastVertex(t));
  return true;
}

}  // namespace

ErrorKind TaWaveFrontFixedCircles(int32_t flag, double radius, double stepover, const Trace_t* path,
                                  TraceListNode_t* walls, const TraceNestNode_t* node) {
  if (path == nullptr || path->nodes == nullptr || !PocketPositive(radius) || !PocketPositive(stepover))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (DisplayHooksGet() == nullptr) return ERR_OK;
  Trace_t* samples = nullptr;
  ErrorKind rc = TraceResample(path, &stepover, nullptr, &samples);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* previous = nullptr;
  const Vec3_t east{1.0, 0.0, 0.0};
  for (const RingNode_t* v = samples->nodes; rc == ERR_OK;) {
    const Vec3_t c = TraceVertexPos(TraceNodeVertex(v));
    Trace_t* circle = nullptr;
    rc = PocketFullCircle(flag, Vec3_t{c.x, c.y, 0.0}, radius, east, &circle);
    if (rc == ERR_OK && previous != nullptr) {
      TraceListNode_t* pieces = nullptr;
      int32_t crossings = 0;
      rc = TaWaveFrontCircleOutsideInRegion(circle, previous, walls, node, &pieces, &crossings);
      if (rc == ERR_OK && pieces != nullptr) rc = TaWaveFrontKeepCrossing(samples, &pieces);
      if (rc == ERR_OK) PocketDrawPieces(kPocketFrontColour, pieces);
      TraceFreeList(&pieces);
    }
    RingDestroy(&previous);
    previous = circle;
    v = RingNodeNext(v);
    if (v == samples->nodes) break;
  }
  RingDestroy(&previous);
  RingDestroy(&samples);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontBranchCircleDiff(double tolerance, int32_t flag, double stepover,
                                      const TaWaveFrontRegion_t* region, const ArrayPtr_t* branches, int32_t index,
                                      Trace_t* path, TraceListListNode_t** groups) {
  if (groups == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!PocketPositive(tolerance) || !PocketPositive(stepover)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (path == nullptr || path->nodes == nullptr || branches == nullptr || region == nullptr || index < 0 ||
      index >= ArrayPtrCount(branches)) {
    return ERR_OK;
  }
  const TaWaveFrontStep_t* first = PocketFirstStep(PocketBranchAt(branches, index));
  if (first == nullptr || first->from == nullptr) return ERR_OK;
  Vec3_t previousCentre = PocketNodePoint(first->from);
  double previousRadius = first->fromClearance >= 0.0 ? first->fromClearance
                                                      : TaWaveFrontClearanceAt(region->clearance, &previousCentre);
  if (!PocketPositive(previousRadius)) return ERR_OK;
  int32_t previousCrossings = 0;
  Trace_t* previousCircle = nullptr;
  ErrorKind rc = PocketFullCircle(flag, previousCentre, previousRadius, Vec3_t{1.0, 0.0, 0.0}, &previousCircle);
  RingNode_t* cursor = nullptr;
  bool haveEnd = false;
  Vec3_t end{};
  while (rc == ERR_OK) {
    TraceVertex_t centre{};
    double advance = 0.0, k = 0.0;
    if (TaWaveFrontNextCentre(tolerance, region->clearance, path, &cursor, previousRadius, stepover, &advance, &centre,
                              &k) == 0) {
      break;
    }
    RingNode_t* at = cursor != nullptr ? cursor : path->nodes;
    rc = TraceInsertVertexAfter(at, path, &centre);
    if (rc != ERR_OK) break;
    cursor = RingNodeNext(at);
    const Vec3_t p{centre.x, centre.y, 0.0};
    // The circle starts where it lies deepest inside the previous one, so
    // that the part outside comes as one piece.
    Trace_t* circle = nullptr;
    const Vec3_t back = geo::DistXY(previousCentre, p) > kPocketSameNode
                            ? geo::Sub(previousCentre, p)
                            : Vec3_t{-1.0, 0.0, 0.0};
    rc = PocketFullCircle(flag, p, k, back, &circle);
    TraceListNode_t* pieces = nullptr;
    int32_t crossings = 0;
    if (rc == ERR_OK) rc = TaWaveFrontCircleOutside(circle, previousCircle, &pieces, &crossings);
    if (rc != ERR_OK || pieces == nullptr) {
      RingDestroy(&circle);
      break;
    }
    TraceListNode_t* link = nullptr;
    // With neither circle crossing its predecessor and one holding the
    // other there is no tangent to link along: the front follows unlinked.
    const bool holds = previousCrossings == 0 && crossings == 0 &&
                       geo::DistXY(previousCentre, p) <= std::fabs(previousRadius - k) + kPocketSameNode;
    if (haveEnd && !holds) {
      const Vec3_t to = PocketStartOf(pieces);
      rc = TaWaveFrontCircleLinkChoose(flag, stepover, &end, &previousCentre, previousRadius, previousCrossings, &to,
                                       &p, k, crossings, &link);
      if (rc == ERR_OK && link != nullptr) rc = TracePocketSpiralAddPassList(tolerance, link, groups);
    }
    if (rc == ERR_OK) {
      if (crossings != 0 || link == nullptr) {
        rc = TracePocketSpiralAddPassList(tolerance, pieces, groups);
        if (rc == ERR_OK) end = PocketEndOf(pieces);
      } else {
        // The link ends with the whole next circle: it is the front.
        end = PocketEndOf(link);
      }
    }
    TraceFreeList(&pieces);
    TraceFreeList(&link);
    RingDestroy(&previousCircle);
    previousCircle = circle;
    previousCentre = p;
    previousRadius = k;
    previousCrossings = crossings;
    haveEnd = true;
  }
  RingDestroy(&previousCircle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TaWaveFrontBranchFrontsSplit(double tolerance, int32_t flag, double stepover,
                                       const TaWaveFrontRegion_t* region, Trace_t* path, RingNode_t** cursor,
                                       double previousRadius, double secondRadius, const Trace_t* obstacle,
                                       TraceListListNode_t** groups, int32_t* done, double* radius) {
  if (region == nullptr || path == nullptr || path->nodes == nullptr || cursor == nullptr || obstacle == nullptr ||
      groups == nullptr || done == nullptr || radius == nullptr || !PocketPositive(tolerance) ||
      !PocketPositive(stepover) || !PocketPositive(previousRadius) || !PocketPositive(secondRadius)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *done = 0;
  *radius = previousRadius;
  const double corner = std::min({secondRadius, previousRadius, stepover}) / 2.0;
  const int32_t opposite = flag == 0 ? 1 : 0;
  TraceListNode_t* firstSide = nullptr;
  TraceListNode_t* secondSide = nullptr;
  Vec3_t lastCentre{}, lastDirection{};
  double lastRadius = previousRadius;
  ErrorKind rc = ERR_OK;
  while (rc == ERR_OK) {
    TraceVertex_t centre{};
    double advance = 0.0, k = 0.0;
    if (TaWaveFrontNextCentre(tolerance, region->clearance, path, cursor, lastRadius, stepover, &advance, &centre,
                              &k) == 0) {
      break;
    }
    RingNode_t* at = *cursor != nullptr ? *cursor : path->nodes;
    rc = TraceInsertVertexAfter(at, path, &centre);
    if (rc != ERR_OK) break;
    *cursor = RingNodeNext(at);
    const Vec3_t p{centre.x, centre.y, 0.0};
    Vec3_t m{};
    Vec3_t sides[2];
    if (!PocketFrontSides(tolerance, region, path, p, k, &m, sides)) break;
    TraceListNode_t* arc = nullptr;
    rc = TaWaveFrontArc(flag, &p, &m, k, sides, &arc);
    if (rc != ERR_OK || arc == nullptr || TraceListCount(arc) != 1) {
      TraceFreeList(&arc);
      break;
    }
    int32_t meets = 0;
    rc = TracesIntersect(kTolZero, arc->trace, obstacle, &meets);
    if (rc == ERR_OK && meets == 0) {
      // Past the obstacle: ordinary fronts go on from the vertex before
      // this centre with the radius before it.
      *done = 1;
      *cursor = at;
      *radius = lastRadius;
      TraceFreeList(&arc);
      break;
    }
    TraceListNode_t* pieces = nullptr;
    int32_t crossings = 0;
    if (rc == ERR_OK) rc = TaWaveFrontCircleOutside(arc->trace, obstacle, &pieces, &crossings);
    TraceFreeList(&arc);
    if (rc != ERR_OK || TraceListCount(pieces) != 2) {
      TraceFreeList(&pieces);
      break;
    }
    // Each piece with its return inside the front.
    TraceListNode_t* one = pieces;
    TraceListNode_t* two = TraceListNext(pieces);
    TraceListNode_t* backOne = nullptr;
    TraceListNode_t* backTwo = nullptr;
    const Vec3_t s1 = PocketStartOf(one), e1 = PocketEndOf(one);
    const Vec3_t s2 = TraceVertexPos(TraceFirstVertex(two->trace));
    const Vec3_t e2 = TraceVertexPos(TraceLastVertex(two->trace));
    rc = TaWaveFrontReturn(flag, corner, &p, &m, &s1, &e1, k, &backOne);
    if (rc == ERR_OK) rc = TaWaveFrontReturn(flag, corner, &p, &m, &s2, &e2, k, &backTwo);
    // The first side: a wall link from where it ends, the piece, its return.
    TraceListNode_t* link = nullptr;
    if (rc == ERR_OK && firstSide != nullptr) {
      const Vec3_t from = PocketEndOf(firstSide);
      rc = TaWaveFrontWallLinkIndexed(stepover, &from, &s1, region->index, &link);
    }
    BsListRemoveTyped(two, &pieces);
    if (rc == ERR_OK) {
      if (link != nullptr) BsListAppendListTyped(link, &firstSide);
      BsListAppendListTyped(pieces, &firstSide);
      if (backOne != nullptr) BsListAppendListTyped(backOne, &firstSide);
      link = nullptr;
      pieces = nullptr;
      backOne = nullptr;
    }
    // The second side, built from the far end back: the piece, its return
    // and the wall link to what was its head.
    TraceListNode_t* head = nullptr;
    if (rc == ERR_OK) {
      BsListAppendListTyped(two, &head);
      two = nullptr;
      if (backTwo != nullptr) BsListAppendListTyped(backTwo, &head);
      backTwo = nullptr;
      if (secondSide != nullptr) {
        const Vec3_t from = PocketEndOf(head);
        const Vec3_t to = PocketStartOf(secondSide);
        rc = TaWaveFrontWallLinkIndexed(stepover, &from, &to, region->index, &link);
        if (rc == ERR_OK && link != nullptr) BsListAppendListTyped(link, &head);
        link = nullptr;
      }
      if (rc == ERR_OK) {
        if (secondSide != nullptr) BsListAppendListTyped(secondSide, &head);
        secondSide = head;
        head = nullptr;
      }
    }
    TraceFreeList(&head);
    TraceFreeList(&link);
    TraceFreeList(&two);
    TraceFreeList(&pieces);
    TraceFreeList(&backOne);
    TraceFreeList(&backTwo);
    if (rc != ERR_OK) break;
    lastCentre = p;
    lastDirection = m;
    lastRadius = k;
    if (*done == 0) *radius = k;
  }
  if (rc == ERR_OK && firstSide != nullptr && secondSide != nullptr) {
    // The turn-around from the first side's end to the second's start: the
    // return about the last centre with the opposite flag, walked backwards.
    const Vec3_t a = PocketEndOf(firstSide), b = PocketStartOf(secondSide);
    TraceListNode_t* turn = nullptr;
    TraceListNode_t* pass = nullptr;
    rc = TaWaveFrontReturn(opposite, corner, &lastCentre, &lastDirection, &a, &b, lastRadius, &turn);
    if (rc == ERR_OK && turn != nullptr) rc = TraceListReverse(turn);
    Vec3_t from{};
    if (rc == ERR_OK && PocketGroupsLastPoint(*groups, &from)) {
      const Vec3_t to = PocketStartOf(firstSide);
      rc = TaWaveFrontWallLinkIndexed(stepover, &from, &to, region->index, &pass);
    }
    if (rc == ERR_OK) {
      BsListAppendListTyped(firstSide, &pass);
      firstSide = nullptr;
      if (turn != nullptr) BsListAppendListTyped(turn, &pass);
      turn = nullptr;
      BsListAppendListTyped(secondSide, &pass);
      secondSide = nullptr;
      rc = TracePocketSpiralAddPassList(tolerance, pass, groups);
    }
    TraceFreeList(&pass);
    TraceFreeList(&turn);
  }
  TraceFreeList(&firstSide);
  TraceFreeList(&secondSide);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Regions ------------------------------------------------------------------------

namespace {

// The kit, the axis, its graph and the branches of one region call, freed
// on every way out.
struct PocketWork {
  TaWaveFrontRegion_t* region = nullptr;
  CVroniKit* kit = nullptr;
  TraceListNode_t* axis = nullptr;
  TraceGraphNode_t* graph = nullptr;
  ArrayPtr_t* branches = nullptr;
  TraceListListNode_t* groups = nullptr;
  ~PocketWork() {
    TraceListListFree(&groups);
    TaWaveFrontBranchesFree(&branches);
    TraceGraphFree(&graph);
    TraceFreeList(&axis);
    VroniDestroy(&kit);
    TaWaveFrontRegionFree(&region);
  }
};

// The walls as passes: copies of the working boundaries, turned for
// direction word 0 (outer boundary clockwise, islands counter-clockwise).
ErrorKind PocketBoundaryPasses(double tolerance, int32_t directionWord, const TraceListNode_t* walls,
                               TraceListListNode_t** groups) {
  TraceListNode_t* copies = nullptr;
  ErrorKind rc = TraceListCopy(walls, &copies);
  if (rc == ERR_OK && directionWord == 0) {
    TraceListNode_t* n = copies;
    do {
      RingReverse(n->trace);
      n = TraceListNext(n);
    } while (n != copies);
  }
  if (rc == ERR_OK) rc = TracePocketSpiralAddPassList(tolerance, copies, groups);
  TraceFreeList(&copies);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

bool PocketArgumentsSound(double tolerance, double z, double stepover, const double* entryRadius) {
  return PocketPositive(tolerance) && PocketPositive(stepover) && std::isfinite(z) &&
         (entryRadius == nullptr || std::isfinite(*entryRadius));
}

}  // namespace

ErrorKind TaWaveFrontPocketRegion(double tolerance, double z, int32_t directionWord, int32_t boundaryFlag,
                                  double stepover, const double* entryRadius, const TraceListNode_t* startPoints,
                                  TraceNestNode_t* node, TraceNestNode_t* islands, TraceListListNode_t** out,
                                  CProgressMonitor* monitor) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (node == nullptr || node->boundary == nullptr || node->boundary->nodes == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (!PocketArgumentsSound(tolerance, z, stepover, entryRadius)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t flag = directionWord == 0 ? 1 : 0;
  PocketWork w;
  double circleRadius = 0.0;
  Vec3_t circleCentre{};
  if (islands == nullptr && TraceAsCircle(node->boundary, &circleRadius, &circleCentre) != 0) {
    const ErrorKind rc = TaWaveFrontCircleRegion(tolerance, flag, z, stepover, entryRadius, startPoints,
                                                 node->boundary, &w.groups);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (w.groups != nullptr) BsListAppendListTyped(w.groups, out);
    w.groups = nullptr;
    return ERR_OK;
  }
  ErrorKind rc = TaWaveFrontRegionCreate(tolerance, node->boundary, islands, &w.region);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  w.kit = VroniCreate();
  if (w.kit == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  rc = TaWaveFrontAxisGraph(tolerance, w.region, w.kit, &w.axis, &w.graph);
  if (rc == ERR_OK) rc = ArrayPtrCreate(kPocketListRoom, kPocketListRoom, &w.branches);
  // A dead end reaching less than kPocketShortDeadEnd stepovers beyond the
  // circle it leaves (a gap between teeth, not a corner) makes no front of
  // its own: the fronts about it take it.
  if (rc == ERR_OK) {
    rc = TaWaveFrontBuildBranches(tolerance, w.kit, w.graph, w.branches, kPocketShortDeadEnd * stepover);
  }
  if (rc == ERR_OK) {
    rc = TaWaveFrontBranches(tolerance, z, flag, stepover, entryRadius, w.region, startPoints, w.branches, &w.groups,
                             monitor);
  }
  if (rc == ERR_OK && boundaryFlag != 0 && w.groups != nullptr) {
    rc = PocketBoundaryPasses(tolerance, directionWord, w.region->walls, &w.groups);
  }
  if (rc == ERR_OK) rc = TaWaveFrontCleanGroups(tolerance, z, &w.groups);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (w.groups != nullptr) BsListAppendListTyped(w.groups, out);
  w.groups = nullptr;
  return ERR_OK;
}

namespace {

// The groups of every region of the ring, and of the regions inside their
// islands, staged beside their nodes until the whole tree has succeeded.
ErrorKind PocketTree(double tolerance, double z, int32_t directionWord, int32_t boundaryFlag, double stepover,
                     const double* entryRadius, const TraceListNode_t* startPoints, TraceNestNode_t* ring,
                     CProgressMonitor* monitor, std::vector<std::pair<TraceNestNode_t*, TraceListListNode_t*>>* staged) {
  TraceNestNode_t* n = ring;
  do {
    TraceListListNode_t* groups = nullptr;
    ErrorKind rc = TaWaveFrontPocketRegion(tolerance, z, directionWord, boundaryFlag, stepover, entryRadius,
                                           startPoints, n, n->children, &groups, monitor);
    if (rc == ERR_OK && groups != nullptr) staged->emplace_back(n, groups);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* island = n->children;
    if (island != nullptr) {
      do {
        if (island->children != nullptr) {
          rc = PocketTree(tolerance, z, directionWord, boundaryFlag, stepover, entryRadius, startPoints,
                          island->children, monitor, staged);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        island = TraceNestNext(island);
      } while (island != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

}  // namespace

ErrorKind WaveFrontPocket(double tolerance, double z, int32_t directionWord, int32_t boundaryFlag, double stepover,
                          const double* entryRadius, const TraceListNode_t* startPoints, TraceNestNode_t* tree,
                          CProgressMonitor* monitor) {
  if (tree == nullptr || !PocketArgumentsSound(tolerance, z, stepover, entryRadius)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  std::vector<std::pair<TraceNestNode_t*, TraceListListNode_t*>> staged;
  const ErrorKind rc = PocketTree(tolerance, z, directionWord, boundaryFlag, stepover, entryRadius, startPoints, tree,
                                  monitor, &staged);
  for (auto& [node, groups] : staged) {
    if (rc == ERR_OK) {
      BsListAppendListTyped(groups, &node->traceLists);
    } else {
      TraceListListFree(&groups);
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
