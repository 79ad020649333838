// Whole double-contact chains handled as a set: joining by end points,
// closed-looking chains, the status-pair chain engine and nesting chains
// across cut levels.
#include "strategies/TAFScanChains.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/geomath.h"
#include "base/ring.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffFill.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffTrace.h"
#include "position/Tpos.h"
#include "position/ProjContext.h"
#include "position/TposCont.h"
#include "regions/RegionNodes.h"
#include "strategies/TAFScanEngine.h"
#include "strategies/TAFTrace.h"
#include "strategies/TAHScanNest.h"
#include "tools/mtoolShape.h"
#include "trace/VRONI/traceOffset.h"
#include "trace/traceAppend.h"
#include "trace/traceChain.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceMaintain.h"
#include "mesh/MeshGridFiling.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"
#include "trace/traceResample.h"
#include "trace/tracegraph.h"

namespace {

const char kChainsSrc[] = "src/TAFScanChains";

using geo::Dist;
using geo::Dist2XY;
using geo::DistXY;
using geo::Dot;
using geo::Len;
using geo::Sub;

// The tool point alone, without contacts, normals or grid indices. Distances between chain ends
// are measured on it, so two ends can count as near while the surfaces they touch are far apart.
Vec3_t ChainsPointOf(const TraceVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }

// A chain may exist with an empty ring, for instance after a reprojection that dropped all its
// vertices. Code that reads a first or last vertex relies on this test having passed.
bool ChainsHasVertex(const Trace_t* chain) { return chain != nullptr && chain->nodes != nullptr; }

// Takes a node out of its list (the handle follows) and makes it a ring of one.
void ChainsDetach(TraceListNode_t* node, TraceListNode_t** list) {
  BsListRemoveTyped(node, list);
  // The node is linked to itself because the list operations that receive it next treat it as a
  // ring of its own. With its old links it would still point at its former neighbours.
  node->next = node;
  node->prev = node;
}

void ChainsPrepend(TraceListNode_t* node, TraceListNode_t** list) {
  // BsListPrepend works on a base-class handle, and a TraceListNode_t** does not convert to a
  // BsListNode_t**. The head therefore passes through a local variable and is cast back
  // afterwards.
  BsListNode_t* h = *list;
  BsListPrepend(node, &h);
  *list = static_cast<TraceListNode_t*>(h);
}

// Frees a detached node with its chain.
void ChainsFreeNode(TraceListNode_t* node) {
  if (node == nullptr) return;
  // Linking the node to itself limits TraceFreeList to this one node. Stale links would lead it
  // into a list that is still in use.
  node->next = node;
  node->prev = node;
  TraceFreeList(&node);
}

// Unit direction of the first (start) or last (end) step of the chain
// longer than the point tolerance; zero when none is.
Vec3_t ChainsEndTangent(const Trace_t* chain, bool atEnd) {
  if (!ChainsHasVertex(chain) || RingCount(chain) < 2) return Vec3_t{0, 0, 0};
  const RingNode_t* first = atEnd ? RingLastNode(chain) : RingFirstNode(chain);
  const Vec3_t p = ChainsPointOf(TraceNodeVertex(first));
  // Steps too short to have a direction are passed over by moving further from the end while p
  // stays fixed. The result is thus the direction from the end vertex to the first one far enough
  // away. The walk stops after one turn round the ring.
  for (const RingNode_t* n = atEnd ? RingNodePrev(first) : RingNodeNext(first); n != first;
       n = atEnd ? RingNodePrev(n) : RingNodeNext(n)) {
    // Both cases give a direction along the travel: away from p at the start, towards p at the
    // end. For a chain running from x = 0 to x = 10 both tangents are (1, 0, 0).
    const Vec3_t d = atEnd ? Sub(p, ChainsPointOf(TraceNodeVertex(n))) : Sub(ChainsPointOf(TraceNodeVertex(n)), p);
    const double l = Len(d);
    if (l > kTafScanCloseGap) return Vec3_t{d.x / l, d.y / l, d.z / l};
  }
  return Vec3_t{0, 0, 0};
}

// ---- Joining by end points: the cells of the chain ends ---------------------------

// Ends of the chains of a list in cells of the join distance, for the
// partners of a chain without testing every other chain. Entries are never
// removed: a chain whose ends moved or that left the list is filtered out by
// its state and by the exact pairing test.
struct ChainsEndCells {
  // Side of a square cell in XY. It must be set before the first Add, because the keys already
  // stored depend on it.
  double cell = 1.0;
  std::unordered_map<int64_t, std::vector<int32_t>> cells;

  int64_t Coordinate(double v) const {
    const double c = std::floor(v / cell);
    // A non-finite quotient goes to cell 0, since converting it to an integer would be undefined.
    // Clamping to 1e9 either way keeps the product in Key within 64 bits. Far points may then
    // share a cell, which only adds candidates for the exact test to reject.
    return static_cast<int64_t>(std::clamp(std::isfinite(c) ? c : 0.0, -1e9, 1e9));
  }
  // Two different cells never share a key. With the neighbour offsets, cy runs from -1000000001 to
  // 1000000001, which is 2000000003 values and fewer than the multiplier. The largest product is
  // about 2e18, well inside int64_t.
  int64_t Key(int64_t cx, int64_t cy) const { return cx * 2000000011LL + cy; }
  void Add(const Trace_t* chain, int32_t id) {
    if (!ChainsHasVertex(chain)) return;
    // Both ends are entered under the same id, so a chain whose ends share a cell appears there
    // twice. Near may therefore visit an id several times, and the caller has to filter the
    // repeats.
    for (const TraceVertex_t* v : {TraceFirstVertex(chain), TraceLastVertex(chain)})
      cells[Key(Coordinate(v->x), Coordinate(v->y))].push_back(id);
  }
  // Ids with an end in a cell next to either end of the chain.
  template <typename Visit>
  void Near(const Trace_t* chain, Visit visit) const {
    if (!ChainsHasVertex(chain)) return;
    for (const TraceVertex_t* v : {TraceFirstVertex(chain), TraceLastVertex(chain)}) {
      const int64_t cx = Coordinate(v->x), cy = Coordinate(v->y);
      // The block of three by three cells catches points that are close but lie on two sides of a
      // cell border. It is wide enough only for distances up to the cell side.
      for (int64_t i = -1; i <= 1; ++i) {
        for (int64_t j = -1; j <= 1; ++j) {
          const auto found = cells.find(Key(cx + i, cy + j));
          if (found == cells.end()) continue;
          for (const int32_t id : found->second) visit(id);
        }
      }
    }
  }
};

// A chain leaves CHAINS_IN_LIST once and never returns to it. For CHAINS_GONE the node has been
// freed, so its pointer in the table of nodes must not be followed. The state has to be tested
// before the node is read.
enum ChainsState : int8_t { CHAINS_IN_LIST = 0, CHAINS_ASIDE = 1, CHAINS_GONE = 2 };

// The pairing is the index chosen by TafScanNearestEnds: 0 and 1 meet the end of the current
// chain, 2 and 3 its start. In 0 and 2 the partner takes part with its start, in 1 and 3 with its
// end.
struct ChainsPartner {
  int32_t id;
  int32_t pairing;
};

}  // namespace

// ---- Joining by end points ------------------------------------------------------------

ErrorKind TafScanNearestEnds(const Trace_t* a, const Trace_t* b, Vec3_t* endA, Vec3_t* endB, int32_t* pairing,
                             double* distance) {
  // Without a vertex on both sides no output is written. Callers must set pairing and distance
  // beforehand, as the join does with -1 and DBL_MAX.
  if (!ChainsHasVertex(a) || !ChainsHasVertex(b)) return ERR_OK;
  const Vec3_t aStart = ChainsPointOf(TraceFirstVertex(a)), aEnd = ChainsPointOf(TraceLastVertex(a));
  const Vec3_t bStart = ChainsPointOf(TraceFirstVertex(b)), bEnd = ChainsPointOf(TraceLastVertex(b));
  const Vec3_t* pa[4] = {&aEnd, &aEnd, &aStart, &aStart};
  const Vec3_t* pb[4] = {&bStart, &bEnd, &bStart, &bEnd};
  int32_t best = -1;
  // The starting value is a squared distance that acts as a cut-off. When none of the four pairs
  // comes below it, the pairing is -1, the distance DBL_MAX, and the end points stay untouched.
  double bestD2 = kTafScanFarPairing;
  for (int32_t k = 0; k < 4; ++k) {
    const double d2 = Dist2XY(*pa[k], *pb[k]);
    // The strict comparison keeps the first of equal pairs, so end-start wins a tie. That is the
    // pairing that joins without reversing a chain. Heights play no part, since only XY is
    // measured.
    if (d2 < bestD2) {
      best = k;
      bestD2 = d2;
    }
  }
  if (pairing != nullptr) *pairing = best;
  if (best < 0) {
    if (distance != nullptr) *distance = DBL_MAX;
    return ERR_OK;
  }
  if (endA != nullptr) *endA = *pa[best];
  if (endB != nullptr) *endB = *pb[best];
  if (distance != nullptr) *distance = std::sqrt(bestD2);
  return ERR_OK;
}

// Decides whether the contact jumps between two neighbouring points. p, u and m are the tool
// point, contact and normal of the first, q, v and n those of the second. The test is directed:
// exchanging the two points can change the answer. A missing argument gives 0.
int32_t TafScanContactJump(const Vec3_t* p, const Vec3_t* u, const Vec3_t* m, const Vec3_t* q, const Vec3_t* v,
                           const Vec3_t* n) {
  if (p == nullptr || u == nullptr || m == nullptr || q == nullptr || v == nullptr || n == nullptr) return 0;
  const bool mVertical = std::fabs(m->z - 1.0) <= kTafScanVerticalNormal;
  const bool nVertical = std::fabs(n->z - 1.0) <= kTafScanVerticalNormal;
  // Stepping from an inclined normal onto a vertical one is a jump at once. The opposite step has
  // to show itself through the height test or the distance test below.
  if (!mVertical && nVertical) return 1;
  if (mVertical && std::fabs(p->z - q->z) > kTafScanJumpHeight) return 1;
  // The contact may move at most twice as far in XY as the tool. With a tool step of 1.0, a
  // contact move of 1.9 passes and one of 2.1 is a jump. When the tool points coincide in XY, any
  // contact move in XY is a jump.
  return DistXY(*u, *v) > 2.0 * DistXY(*p, *q) ? 1 : 0;
}

int32_t TafScanChainLooksClosed(const Trace_t* chain) {
  if (!ChainsHasVertex(chain)) return 0;
  if (TraceIsClosed(chain) != 0) return 1;
  if (RingCount(chain) <= 2) return 0;
  const TraceVertex_t* first = TraceFirstVertex(chain);
  const TraceVertex_t* last = TraceLastVertex(chain);
  // The gap is counted in grid steps, column and row differences added: (10, 4) and (12, 5) are 3
  // apart. Widening to 64 bits before subtracting prevents overflow for extreme indices. The
  // indices of both ends must refer to the same grid origin, or the sum means nothing.
  const int64_t cells = std::llabs(static_cast<int64_t>(first->auxIndex0) - last->auxIndex0) +
                        std::llabs(static_cast<int64_t>(first->auxIndex1) - last->auxIndex1);
  if (cells > kTafScanClosedCells) return 0;
  const Vec3_t gap = Sub(ChainsPointOf(last), ChainsPointOf(first));
  if (!(Len(gap) > kTafScanCloseGap)) return 0;
  // The ends being near is not enough, because the last vertex must also lie behind the first as
  // seen along the first step. For a chain starting at the origin along +x, a last vertex at
  // (-0.5, 0.1, 0) gives -0.5 and counts as closed, while one at (0.5, 0.1, 0) does not.
  return Dot(gap, ChainsEndTangent(chain, false)) < 0.0 ? 1 : 0;
}

ErrorKind TafScanSplitClosedChains(TraceListNode_t** source, TraceListNode_t** closed) {
  if (source == nullptr || closed == nullptr) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  // The result list is replaced, not extended: chains already in *closed are freed before the
  // source is read. The two lists must therefore be different ones.
  TraceFreeList(closed);
  TraceListNode_t* kept = nullptr;
  TraceListNode_t* node = nullptr;
  while (*source != nullptr) {
    // Taking from the front and appending at the back keeps the order within both results. Every
    // node goes to exactly one of them, so no chain is lost or copied.
    BsListPopFirstTyped(source, &node);
    if (TafScanChainLooksClosed(node->trace) != 0) {
      TraceCloseGap(kTafScanCloseGap, node->trace);
      BsListAppendTyped(node, closed);
    } else {
      BsListAppendTyped(node, &kept);
    }
  }
  *source = kept;
  return ERR_OK;
}

ErrorKind TafScanJoinChainsByEnds(double distance, TraceListNode_t** chains) {
  if (chains == nullptr || std::isnan(distance)) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  // A single chain has no partner and is returned as it came. In particular it is not closed here,
  // even when its ends would pass the closed test.
  if (*chains == nullptr || TraceListNext(*chains) == *chains) return ERR_OK;
  // Every node gets an id; the cells find the partners of a chain.
  std::vector<TraceListNode_t*> nodes;
  // The ids index nodes, state and seen, and stay fixed during the whole join. A chain that
  // absorbs others keeps its node and its id, so only the entries in the cells have to be renewed.
  std::unordered_map<const TraceListNode_t*, int32_t> ids;
  TraceListNode_t* n = *chains;
  do {
    ids[n] = static_cast<int32_t>(nodes.size());
    nodes.push_back(n);
    n = TraceListNext(n);
  } while (n != *chains);
  std::vector<int8_t> state(nodes.size(), CHAINS_IN_LIST);
  // Holds the round in which an id was last visited. This filters the repeated visits of Near
  // without clearing a table each time. Rounds count from 1, so -1 matches none.
  std::vector<int32_t> seen(nodes.size(), -1);
  ChainsEndCells cells;
  // With the cell as wide as the join distance, two ends closer than that distance differ by at
  // most one cell per axis. For distance 0.5, x = 0.49 lies in cell 0 and x = 0.98 in cell 1.
  cells.cell = distance > 0.0 && std::isfinite(distance) ? distance : 1.0;
  for (size_t k = 0; k < nodes.size(); ++k) cells.Add(nodes[k]->trace, static_cast<int32_t>(k));

  TraceListNode_t* aside = nullptr;
  auto setAside = [&](int32_t id) {
    ChainsDetach(nodes[id], chains);
    BsListAppendTyped(nodes[id], &aside);
    state[id] = CHAINS_ASIDE;
  };
  std::vector<ChainsPartner> partners;
  int32_t round = 0;
  // Each round works on the head of the list and ends in one of two ways: the head is set aside,
  // or it absorbs at least one partner and becomes the head again. Either way a chain leaves the
  // list, so the loop terminates.
  while (*chains != nullptr) {
    ++round;
    TraceListNode_t* c = *chains;
    const int32_t cid = ids[c];
    if (TafScanChainLooksClosed(c->trace) != 0) {
      TraceCloseGap(kTafScanCloseGap, c->trace);
      setAside(cid);
      continue;
    }
    partners.clear();
    int32_t atEnd = 0, atStart = 0;
    if (distance > 0.0) {
      cells.Near(c->trace, [&](int32_t id) {
        // The state test has to come before nodes[id] is used, because the cells still hold ids
        // whose nodes were freed after a join.
        if (id == cid || state[id] != CHAINS_IN_LIST || seen[id] == round) return;
        seen[id] = round;
        const Trace_t* other = nodes[id]->trace;
        if (TafScanChainLooksClosed(other) != 0) return;
        int32_t pairing = -1;
        double d = DBL_MAX;
        TafScanNearestEnds(c->trace, other, nullptr, nullptr, &pairing, &d);
        // The cells only propose candidates and may hold outdated ends, so the current ends are
        // measured here. The comparison is strict: a gap exactly equal to the distance is not
        // joined.
        if (pairing < 0 || !(d < distance)) return;
        partners.push_back(ChainsPartner{id, pairing});
        (pairing <= 1 ? atEnd : atStart) += 1;
      });
    }
    if (partners.empty()) {
      setAside(cid);
      continue;
    }
    // Neither end has exactly one partner, so there is no unambiguous join. With two partners at
    // the end and none at the start, for example, all three chains are set aside and take no
    // further part. One partner at the end and two at the start still passes, and only the end is
    // joined.
    if (atEnd != 1 && atStart != 1) {
      setAside(cid);
      for (const ChainsPartner& p : partners) setAside(p.id);
      continue;
    }
    // Joined at the ends with exactly one partner; c returns to the head.
    ChainsDetach(c, chains);
    ErrorKind rc = ERR_OK;
    // Up to two partners are joined in this loop, one at each end. The pairings stay valid in
    // between, because a join at the end of c leaves its start where it was, and the reverse.
    // Partners at an end with several candidates are skipped and stay in the list.
    for (const ChainsPartner& p : partners) {
      if (rc != ERR_OK) break;
      TraceListNode_t* other = nodes[p.id];
      if (p.pairing <= 1 && atEnd == 1) {
        ChainsDetach(other, chains);
        // The partner has to begin where c ends. In pairing 1 its end lies there, so it is turned
        // round first, while in pairing 0 it already runs the right way.
        if (p.pairing == 1) RingReverse(other->trace);
        rc = TafScanChainJoin(&other->trace, &c->trace);
        if (rc == ERR_OK) {
          state[p.id] = CHAINS_GONE;
          ChainsFreeNode(other);
        } else {
          BsListAppendTyped(other, chains);
        }
      } else if (p.pairing >= 2 && atStart == 1) {
        ChainsDetach(other, chains);
        if (p.pairing == 2) RingReverse(other->trace);
        // Here c follows the partner, so the joined ring ends up in the partner's node. It is
        // moved back into c, and the partner's handle is cleared so that freeing its node does not
        // free the joined chain.
        rc = TafScanChainJoin(&c->trace, &other->trace);
        if (rc == ERR_OK) {
          c->trace = other->trace;
          other->trace = nullptr;
          state[p.id] = CHAINS_GONE;
          ChainsFreeNode(other);
        } else {
          BsListAppendTyped(other, chains);
        }
      }
    }
    ChainsPrepend(c, chains);
    // The new ends are entered under the same id. The old entries remain and are rejected by the
    // distance test, which reads the chain's present ends.
    cells.Add(c->trace, cid);
    if (rc != ERR_OK) {
      // On a failure the chains already set aside and those still waiting are put back together,
      // so the caller gets all of them, some possibly joined already.
      BsListAppendListTyped(*chains, &aside);
      *chains = aside;
      return ErrorFail(rc, kChainsSrc);
    }
  }
  *chains = aside;
  return ERR_OK;
}

ErrorKind TafScanAttachChainEnds(double distance, TraceListNode_t** source, TraceListNode_t** target) {
  if (source == nullptr || target == nullptr || *target == nullptr) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  // With only one target chain nothing is attached, and the source keeps its chains. Otherwise the
  // source is worked through, and each chain taken from it is either attached or freed.
  if (TraceListNext(*target) == *target) return ERR_OK;
  TraceListNode_t* s = nullptr;
  std::vector<TraceListNode_t*> candidates;
  while (*source != nullptr) {
    BsListPopFirstTyped(source, &s);
    candidates.clear();
    if (ChainsHasVertex(s->trace)) {
      const Vec3_t start = ChainsPointOf(TraceFirstVertex(s->trace));
      TraceListNode_t* m = *target;
      do {
        // Only the start of the source chain is tested, against both ends of every open target
        // chain and in 3D. A target that has already taken a chain is tested with its new ends, so
        // the order of the source chains affects the result.
        if (ChainsHasVertex(m->trace) && TraceIsClosed(m->trace) == 0 &&
            (Dist(start, ChainsPointOf(TraceFirstVertex(m->trace))) <= distance ||
             Dist(start, ChainsPointOf(TraceLastVertex(m->trace))) <= distance))
          candidates.push_back(m);
        m = TraceListNext(m);
      } while (m != *target);
    }
    // No candidate, or more than one: the chain has no single place to go
    // and is freed; the candidates never left the target list.
    if (candidates.size() != 1) {
      ChainsFreeNode(s);
      continue;
    }
    TraceListNode_t* m = candidates.front();
    const Vec3_t start = ChainsPointOf(TraceFirstVertex(s->trace));
    ErrorKind rc = ERR_OK;
    // Either end may be within the distance, so the nearer one is chosen. At equal distance the
    // target's end wins, which needs no reversal.
    if (Dist(start, ChainsPointOf(TraceLastVertex(m->trace))) <= Dist(start, ChainsPointOf(TraceFirstVertex(m->trace)))) {
      rc = TraceAppend(&s->trace, &m->trace);
    } else {
      // The start meets the candidate's start: reversed, the chain ends
      // there and the candidate runs on from it.
      RingReverse(s->trace);
      rc = TraceAppend(&m->trace, &s->trace);
      if (rc == ERR_OK) {
        // The joined ring is held by the source node at this point. It moves to the target's node,
        // which keeps its place in the list, and the source handle is cleared before its node is
        // freed.
        m->trace = s->trace;
        s->trace = nullptr;
      }
    }
    ChainsFreeNode(s);
    if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  }
  return ERR_OK;
}

namespace {

// One chain end at a node of the end-point graph.
struct ChainsNodeEnd {
  int32_t chain;
  int32_t atEnd;  // 0 the chain's start, 1 its end
};

// Work record of the join at graph nodes. While it holds the chains it owns them, and the
// destructor frees whatever has not been handed out. An open chain has one entry in the ends of
// its start node and one in those of its end node, matching startNode and endNode. Each change to
// a chain must update both sides.
struct ChainsAtNodes {
  std::vector<Trace_t*> chains;             // by id; null once joined into another
  std::vector<int32_t> startNode, endNode;  // graph node of each end
  std::vector<int64_t> counts;              // vertices of each chain
  std::vector<std::vector<ChainsNodeEnd>> ends;  // by graph node
  std::vector<Trace_t*> closed;
  ~ChainsAtNodes() {
    for (Trace_t*& t : chains) RingDestroy(&t);
    for (Trace_t*& t : closed) RingDestroy(&t);
  }
};

Vec3_t ChainsEndPoint(const Trace_t* chain, int32_t atEnd) {
  return ChainsPointOf(atEnd != 0 ? TraceLastVertex(chain) : TraceFirstVertex(chain));
}

void ChainsDropEnd(std::vector<ChainsNodeEnd>* ends, int32_t chain, int32_t atEnd) {
  // Only the first match is removed, and the order of the others is kept. That order matters,
  // because it breaks ties between equal costs and decides the order in which open chains are
  // returned.
  for (size_t k = 0; k < ends->size(); ++k) {
    if ((*ends)[k].chain == chain && (*ends)[k].atEnd == atEnd) {
      ends->erase(ends->begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  }
}

// Chains whose two ends lie at node k are closed and set apart.
void ChainsCloseAtNode(ChainsAtNodes* w, int32_t k) {
  std::vector<ChainsNodeEnd>& ends = w->ends[static_cast<size_t>(k)];
  for (size_t i = 0; i < ends.size();) {
    const int32_t c = ends[i].chain;
    // Closing comes before any joining at the node. It guarantees that two remaining entries
    // belong to two different chains, which ChainsJoinEnds requires.
    if (w->startNode[static_cast<size_t>(c)] == k && w->endNode[static_cast<size_t>(c)] == k) {
      ChainsDropEnd(&ends, c, 0);
      ChainsDropEnd(&ends, c, 1);
      Trace_t* t = w->chains[static_cast<size_t>(c)];
      w->chains[static_cast<size_t>(c)] = nullptr;
      TraceCloseGap(kTafScanCloseGap, t);
      w->closed.push_back(t);
      // Two entries have gone, and either may have been in front of i, so the scan starts again
      // from the beginning.
      i = 0;
    } else {
      ++i;
    }
  }
}

// Joins the ends e and f (of different chains) at node k; the joined chain
// keeps e's id and is entered at the far nodes of both.
ErrorKind ChainsJoinEnds(ChainsAtNodes* w, int32_t k, ChainsNodeEnd e, ChainsNodeEnd f) {
  const size_t a = static_cast<size_t>(e.chain), b = static_cast<size_t>(f.chain);
  // The pairing of the ends meeting here: 0 end-start, 1 end-end,
  // 2 start-start, 3 start-end.
  const int32_t pairing = e.atEnd != 0 ? (f.atEnd != 0 ? 1 : 0) : (f.atEnd != 0 ? 3 : 2);
  // The far end is the one that does not take part in the join. Its node must be read now, since
  // startNode and endNode of the joined chain are overwritten below.
  const int32_t aFar = e.atEnd != 0 ? w->startNode[a] : w->endNode[a];
  const int32_t bFar = f.atEnd != 0 ? w->startNode[b] : w->endNode[b];
  Trace_t* first = w->chains[a];
  Trace_t* second = w->chains[b];
  ErrorKind rc = ERR_OK;
  // These values fit the cases in which a comes first in the joined chain. Where b comes first
  // they are exchanged together with the order of the join. A wrong pair here would make later
  // joins use the wrong end.
  int32_t newStart = aFar, newEnd = bFar;
  // Where one of the two must be reversed, the shorter one is: a chain
  // growing by many joins is then not turned over at every one.
  const bool reverseFirst = w->counts[a] < w->counts[b];
  switch (pairing) {
    case 0: rc = TafScanChainJoin(&second, &first); break;
    case 1:
      if (reverseFirst) {
        RingReverse(first);
        rc = TafScanChainJoin(&first, &second);
        newStart = bFar;
        newEnd = aFar;
      } else {
        RingReverse(second);
        rc = TafScanChainJoin(&second, &first);
      }
      break;
    case 2:
      if (reverseFirst) {
        RingReverse(first);
        rc = TafScanChainJoin(&second, &first);
      } else {
        RingReverse(second);
        rc = TafScanChainJoin(&first, &second);
        newStart = bFar;
        newEnd = aFar;
      }
      break;
    default:
      rc = TafScanChainJoin(&first, &second);
      newStart = bFar;
      newEnd = aFar;
      break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  // TafScanChainJoin clears the handle of the chain it consumed, so the handle that is not null
  // holds the joined ring. It is stored under a's id, and b's slot becomes null so that the ring
  // has a single owner.
  w->chains[a] = first != nullptr ? first : second;
  w->chains[b] = nullptr;
  w->counts[a] += w->counts[b];
  w->counts[b] = 0;
  std::vector<ChainsNodeEnd>& here = w->ends[static_cast<size_t>(k)];
  ChainsDropEnd(&here, e.chain, e.atEnd);
  ChainsDropEnd(&here, f.chain, f.atEnd);
  // The far entries are removed as well, because a reversal may have turned a start into an end
  // and b's id is no longer valid. They are entered again below with the new id and side. A far
  // node thus loses one entry and gets one back, so it never gains ends.
  ChainsDropEnd(&w->ends[static_cast<size_t>(aFar)], e.chain, e.atEnd != 0 ? 0 : 1);
  ChainsDropEnd(&w->ends[static_cast<size_t>(bFar)], f.chain, f.atEnd != 0 ? 0 : 1);
  w->startNode[a] = newStart;
  w->endNode[a] = newEnd;
  if (newStart == newEnd) {
    // Both far ends meet at one node: the joined chain is closed.
    TraceCloseGap(kTafScanCloseGap, w->chains[a]);
    w->closed.push_back(w->chains[a]);
    w->chains[a] = nullptr;
    return ERR_OK;
  }
  w->ends[static_cast<size_t>(newStart)].push_back(ChainsNodeEnd{e.chain, 0});
  w->ends[static_cast<size_t>(newEnd)].push_back(ChainsNodeEnd{e.chain, 1});
  return ERR_OK;
}

}  // namespace

// Joins chains wherever their ends share a node of the merged end-point graph, until fewer than
// two ends remain there or no pair has a usable cost. The cost callback is asked only when more
// than two ends meet. Open chains, closed chains and chains without vertices come back in that
// order in *chains.
ErrorKind TafScanJoinChainsAtNodes(double distance, void* costData, TafScanEndCost cost, TraceListNode_t** chains) {
  if (chains == nullptr || *chains == nullptr || cost == nullptr || std::isnan(distance))
    return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  // Chains without a vertex have no ends: they wait apart and go out last.
  TraceListNode_t* empty = nullptr;
  TraceListNode_t* withEnds = nullptr;
  TraceListNode_t* node = nullptr;
  while (*chains != nullptr) {
    // The graph is built from end points, so chains without vertices must be out of the list
    // before TraceGraphBuild runs.
    BsListPopFirstTyped(chains, &node);
    BsListAppendTyped(node, ChainsHasVertex(node->trace) ? &withEnds : &empty);
  }
  *chains = withEnds;
  if (withEnds == nullptr) {
    *chains = empty;
    return ERR_OK;
  }
  TraceGraphNode_t* graph = nullptr;
  ErrorKind rc = TraceGraphBuild(withEnds, &graph);
  if (rc == ERR_OK) rc = TraceGraphMergeNodes(distance, &graph);
  if (rc != ERR_OK) {
    TraceGraphFree(&graph);
    // Up to here the chains are still in their list, so a failure of the graph only has to put the
    // ones without vertices back.
    BsListAppendListTyped(empty, chains);
    return ErrorFail(rc, kChainsSrc);
  }
  // The chains move from the list into the work record, by id.
  ChainsAtNodes w;
  std::unordered_map<const Trace_t*, int32_t> chainIds;
  const size_t total = static_cast<size_t>(TraceListCount(*chains));
  chainIds.reserve(total);
  w.chains.reserve(total);
  w.counts.reserve(total);
  while (*chains != nullptr) {
    BsListPopFirstTyped(chains, &node);
    // The graph edges refer to chains by pointer, and this map turns that pointer into an id. The
    // pointers must stay unchanged until the edges have been read, so no chain may be joined
    // before the loop over the graph is done.
    chainIds[node->trace] = static_cast<int32_t>(w.chains.size());
    w.chains.push_back(node->trace);
    w.counts.push_back(RingCount(node->trace));
    // The ring now belongs to the work record. Clearing the handle keeps it alive when the list
    // node is freed.
    node->trace = nullptr;
    ChainsFreeNode(node);
  }
  w.startNode.assign(w.chains.size(), -1);
  w.endNode.assign(w.chains.size(), -1);
  std::vector<Vec3_t> nodePoints;
  for (TraceGraphNode_t* g = graph;;) {
    const int32_t k = static_cast<int32_t>(w.ends.size());
    w.ends.emplace_back();
    nodePoints.push_back(Vec3_t{g->x, g->y, g->z});
    for (int32_t atEnd = 0; atEnd < 2; ++atEnd) {
      // A chain leaves the node where it starts and enters the node where it ends, so outgoing
      // edges supply the starts and incoming edges the ends.
      TraceGraphEdge_t* head = atEnd == 0 ? g->outgoing : g->incoming;
      if (head == nullptr) continue;
      for (TraceGraphEdge_t* e = head;;) {
        const auto found = chainIds.find(e->trace);
        if (found != chainIds.end()) {
          const size_t c = static_cast<size_t>(found->second);
          int32_t& slot = atEnd == 0 ? w.startNode[c] : w.endNode[c];
          // Each end is entered once, at the first node that lists it. A second entry would let
          // the same end be joined twice.
          if (slot < 0) {
            slot = k;
            w.ends.back().push_back(ChainsNodeEnd{found->second, atEnd});
          }
        }
        e = TraceGraphEdgeNext(e);
        if (e == head) break;
      }
    }
    g = TraceGraphNodeNext(g);
    if (g == graph) break;
  }
  TraceGraphFree(&graph);

  // One pass over the nodes is enough. A join at node k replaces or removes entries at other nodes
  // and never adds to their number, so a node already dealt with gets no new pair to join.
  for (int32_t k = 0; k < static_cast<int32_t>(w.ends.size()); ++k) {
    std::vector<ChainsNodeEnd>& ends = w.ends[static_cast<size_t>(k)];
    for (;;) {
      ChainsCloseAtNode(&w, k);
      if (ends.size() < 2) break;
      // When exactly two ends meet they are joined without asking for the cost. With four ends the
      // cheapest pair is joined first, and the remaining two then follow through this shortcut.
      ChainsNodeEnd e = ends[0], f = ends[1];
      if (ends.size() > 2) {
        double best = DBL_MAX;
        bool found = false;
        for (size_t i = 0; i < ends.size(); ++i) {
          for (size_t j = i + 1; j < ends.size(); ++j) {
            if (ends[i].chain == ends[j].chain) continue;
            // The cost is measured between the actual chain ends. These may lie apart, because the
            // graph merges end points within the distance into one node.
            const Vec3_t p = ChainsEndPoint(w.chains[static_cast<size_t>(ends[i].chain)], ends[i].atEnd);
            const Vec3_t q = ChainsEndPoint(w.chains[static_cast<size_t>(ends[j].chain)], ends[j].atEnd);
            double c = DBL_MAX;
            rc = cost(costData, &p, &q, &c);
            if (rc != ERR_OK) break;
            // A cost of DBL_MAX can never be chosen, so the callback can use it to forbid a pair.
            // When every pair is forbidden, found stays false and the ends remain open at this
            // node.
            if (c < best) {
              best = c;
              e = ends[i];
              f = ends[j];
              found = true;
            }
          }
          if (rc != ERR_OK) break;
        }
        if (rc != ERR_OK || !found) break;
      }
      rc = ChainsJoinEnds(&w, k, e, f);
      if (rc != ERR_OK) break;
    }
    if (rc != ERR_OK) break;
  }

  // Every chain still held goes out once: open chains in the order of the
  // first node holding an end of them, then the closed ones, then those
  // without vertices. On a failure every chain still goes out.
  std::vector<int8_t> handed(w.chains.size(), 0);
  ErrorKind out = rc;
  auto handOut = [&](Trace_t** t) {
    if (*t == nullptr) return;
    const ErrorKind r = TraceListAppend(*t, chains);
    // The handle is cleared only after the list has taken the chain. If appending fails, the work
    // record still owns the chain and frees it, and the first error is the one reported.
    if (r == ERR_OK) {
      *t = nullptr;
    } else if (out == ERR_OK) {
      out = r;
    }
  };
  for (const std::vector<ChainsNodeEnd>& ends : w.ends) {
    for (const ChainsNodeEnd& e : ends) {
      if (handed[static_cast<size_t>(e.chain)] != 0) continue;
      handed[static_cast<size_t>(e.chain)] = 1;
      handOut(&w.chains[static_cast<size_t>(e.chain)]);
    }
  }
  // This picks up chains that no node entry refers to. Those already handed out have null handles
  // and are skipped.
  for (Trace_t*& t : w.chains) handOut(&t);
  for (Trace_t*& t : w.closed) handOut(&t);
  BsListAppendListTyped(empty, chains);
  if (out != ERR_OK) return ErrorFail(out, kChainsSrc);
  return ERR_OK;
}

ErrorKind TafScanFindTurn(const Trace_t* chain) {
  if (!ChainsHasVertex(chain) || RingCount(chain) < 3) return ERR_OK;
  const RingNode_t* first = RingFirstNode(chain);
  Vec3_t previous{0, 0, 0};
  bool havePrevious = false;
  for (const RingNode_t* n = first; RingNodeNext(n) != first; n = RingNodeNext(n)) {
    Vec3_t d = Sub(ChainsPointOf(TraceNodeVertex(RingNodeNext(n))), ChainsPointOf(TraceNodeVertex(n)));
    const double l = Len(d);
    if (!(l > kTafScanCloseGap)) continue;
    d = Vec3_t{d.x / l, d.y / l, d.z / l};
    if (havePrevious && Dot(previous, d) < kTafScanTurnDot) break;
    previous = d;
    havePrevious = true;
  }
  return ERR_OK;
}

ErrorKind TafScanWalkChains(const ProjSetup_t* setup, const TraceListNode_t* chains) {
  (void)setup;
  if (chains == nullptr) return ERR_OK;
  const TraceListNode_t* n = chains;
  do {
    TafScanFindTurn(n->trace);
    n = TraceListNext(n);
  } while (n != chains);
  return ERR_OK;
}

// ---- Chain engine on positioning statuses ------------------------------------------------

namespace {

// Pair filter of the fill: the contact breaks between the two positions.
int32_t ChainsStatusBreak(const TposResult_t* a, const TposResult_t* b, void*) { return TafScanPointsBreak(a, b); }

}  // namespace

// Scans the box tile by tile with one scan-line buffer, records a double contact wherever the
// positioning status shows a break, and traces the records of each tile into chains. The chains of
// all tiles are then linked, cleaned and thinned as one list. *out is written only on success.
ErrorKind TafScanTraceChainsByStatus(CProgressMonitor* monitor, double largestSpacing, double spacingFactor,
                                     const Box_t* box, int32_t unused, ProjSetup_t* setup, Sbuff_t* buf,
                                     TraceListNode_t** out) {
  (void)unused;
  double J = 0.0, n = 0.0;
  ErrorKind rc = TafScanCheckScan(setup, buf, box, out);
  if (rc == ERR_OK) rc = TafScanLineSpacing(setup, largestSpacing, spacingFactor, &J, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  const double G = std::max(box->max[0] - box->min[0], box->max[1] - box->min[1]);
  // Narrows the line spacing when the longer side of the box would get too few lines. With a
  // minimum of 10 lines, for example, a side of 4 and a spacing of 1 would give a spacing of 0.4.
  // A box without extent keeps the spacing it had.
  if (G / n < kTafScanMinLines && G > 0.0) n = G / kTafScanMinLines;
  if (!(n > 0.0) || !std::isfinite(n)) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  int32_t tilesX = 0, tilesY = 0;
  double S = 0.0, K = 0.0;
  rc = TafScanTiles(box->max[0] - box->min[0], n, &tilesX, &S);
  if (rc == ERR_OK) rc = TafScanTiles(box->max[1] - box->min[1], n, &tilesY, &K);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);

  TraceListOwner chains;
  for (int32_t u = 0; u < tilesX; ++u) {
    for (int32_t v = 0; v < tilesY; ++v) {
      Box_t tile{};
      tile.min[0] = box->min[0] + u * S;
      // A single tile takes the box edge itself, so rounding in the tile size cannot move the
      // border of the scan.
      tile.max[0] = tilesX == 1 ? box->max[0] : tile.min[0] + S;
      tile.min[1] = box->min[1] + v * K;
      tile.max[1] = tilesY == 1 ? box->max[1] : tile.min[1] + K;
      // Each tile sets the same buffer up again, so its contours must be traced before the next
      // tile starts. The chains list collects the results across tiles.
      rc = SbuffSetup(0, setup, n, &tile, buf);
      if (rc == ERR_OK)
        rc = SbuffFill(monitor, setup, buf, ChainsStatusBreak, nullptr, TafScanLineContactsByStatus, setup);
      if (rc == ERR_OK) {
        rc = SbuffTraceContoursPaired(1, buf, buf->colLines, buf->rowLines, nullptr, TafScanChainAppendPoint,
                                      TafScanChainJoin, &chains.list);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
    }
  }
  // Grid indices from the box's corner.
  if (chains.list != nullptr) {
    TraceListNode_t* node = chains.list;
    do {
      RingNode_t* first = RingFirstNode(node->trace);
      for (RingNode_t* r = first; r != nullptr;) {
        TraceVertex_t* vx = TraceNodeVertex(r);
        // Indices counted from the common corner make vertices of different tiles comparable,
        // which the grid-step test for closed chains depends on. With a corner at 10 and a spacing
        // of 0.5, x = 12.2 is 4.4 steps away and gets column 4.
        vx->auxIndex0 = static_cast<int32_t>(std::lround((vx->x - box->min[0]) / n));
        vx->auxIndex1 = static_cast<int32_t>(std::lround((vx->y - box->min[1]) / n));
        r = RingNodeNext(r);
        if (r == first) break;
      }
      node = TraceListNext(node);
    } while (node != chains.list);
  }
  // The linking distance is the diagonal of one grid cell, so ends in cells that touch only at a
  // corner can still meet. For a spacing of 0.5 it is about 0.707. Linking has to follow the
  // renumbering and comes before vertices are thinned out.
  rc = TafScanLinkChains(monitor, 1, std::sqrt(2.0) * n, &chains.list);
  if (rc == ERR_OK) rc = TraceListClean(&chains.list);
  if (rc == ERR_OK) rc = TraceListRemoveVertices(J / 4.0, nullptr, nullptr, &chains.list);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  *out = chains.list;
  // Clearing the owner's handle passes the list to the caller. On the earlier returns the owner
  // keeps it.
  chains.list = nullptr;
  return ERR_OK;
}

// ---- Nesting chains across cut levels ----------------------------------------------------

namespace {

// The node borrows the chain as its boundary and never owns it. calloc leaves the remaining
// fields, the children among them, null, and the links to itself make it a ring of one that can be
// appended. Null is returned when memory runs out.
TafScanNestNode_t* NestNew(Trace_t* chain, TafScanNestNode_t* parent) {
  auto* n = static_cast<TafScanNestNode_t*>(calloc(1, sizeof(TafScanNestNode_t)));
  if (n == nullptr) return nullptr;
  bslist_links::LinkSelf(n);
  n->boundary = chain;
  n->parent = parent;
  return n;
}

double NestLength(const Trace_t* chain) {
  double l = 0.0;
  // A missing, failed or non-finite length counts as 0. The sort and the choice of the longest
  // chain thus always compare real numbers, where a NaN would break the ordering.
  if (chain == nullptr || TraceLength(chain, &l) != ERR_OK || !std::isfinite(l)) return 0.0;
  return l;
}

double NestArea(const Trace_t* chain) {
  double a = 0.0;
  // An open chain encloses nothing and counts as 0. The absolute value makes the size independent
  // of the direction in which the chain runs.
  if (chain == nullptr || TraceIsClosedXY(chain) == 0 || TraceArea(chain, &a) != ERR_OK || !std::isfinite(a)) return 0.0;
  return std::fabs(a);
}

// Takes a node out of whatever ring holds it (the handle follows when it is
// the head).
void NestUnlink(TraceNestNode_t* node, TraceNestNode_t** ring) {
  BsListRemoveTyped(node, ring);
  bslist_links::LinkSelf(node);
}

ErrorKind NestSort(BsListCompare compare, TraceNestNode_t** ring) {
  BsListNode_t* h = *ring;
  const ErrorKind rc = BsListSort(compare, &h);
  *ring = static_cast<TraceNestNode_t*>(h);
  return rc;
}

// Frees the nodes of a ring that were never part of a tree, their children
// with them; no chain is freed.
struct NestRingOwner {
  // Guards the nodes of one level until they are moved into a tree. Every early return then frees
  // them, while their chains stay with the levels.
  TraceNestNode_t* ring = nullptr;
  ~NestRingOwner() { TraceNestFree(&ring); }
};

}  // namespace

int TafScanCompareArea(const BsListNode_t* a, const BsListNode_t* b) {
  const auto* x = static_cast<const TraceNestNode_t*>(a);
  const auto* y = static_cast<const TraceNestNode_t*>(b);
  // Strict comparison: equal areas give 0 in both directions, so neither is reported as the
  // larger. Open chains all have area 0 and are equal to each other.
  return NestArea(x->boundary) > NestArea(y->boundary) ? 1 : 0;
}

int TafScanCompareLength(const BsListNode_t* a, const BsListNode_t* b) {
  const auto* x = static_cast<const TraceNestNode_t*>(a);
  const auto* y = static_cast<const TraceNestNode_t*>(b);
  return NestLength(x->boundary) > NestLength(y->boundary) ? 1 : 0;
}

// Tests where y lies with respect to a band of the offset distance around x: 2 when it is inside
// or on a closed piece of the band, 1 when it crosses a piece, 0 otherwise. The relation is
// directed, so callers who need both directions must ask twice. A chain without vertices gives 0.
ErrorKind TafScanOffsetRelation(double offsetDistance, double offsetTolerance, const TraceNestNode_t* x,
                                const TraceNestNode_t* y, int32_t* relation) {
  if (relation == nullptr || x == nullptr || y == nullptr || !(offsetDistance > 0.0) || !std::isfinite(offsetDistance))
    return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  *relation = 0;
  if (!ChainsHasVertex(x->boundary) || !ChainsHasVertex(y->boundary)) return ERR_OK;
  // A tolerance that is zero, negative or not finite is replaced by a thousandth of the distance
  // for building the band: for a distance of 5 this is 0.005.
  const double tolerance = offsetTolerance > 0.0 && std::isfinite(offsetTolerance) ? offsetTolerance
                                                                                   : offsetDistance / 1000.0;
  // The band of the offset distance about x: one side with its end caps,
  // the other side, chained and closed.
  TraceListOwner pieces, other;
  ErrorKind rc = TraceOffsetOpenOneSide(0, offsetDistance, tolerance, nullptr, x->boundary, &pieces.list);
  if (rc == ERR_OK) rc = TraceOffsetTrace(1, offsetDistance, tolerance, nullptr, x->boundary, &other.list);
  if (rc == ERR_OK && other.list != nullptr) rc = BsListAppendListTyped(other.Release(), &pieces.list);
  // The two offsets arrive as separate open pieces. They have to be chained and their gaps closed
  // first, because the inside test below is only made on pieces closed in XY.
  if (rc == ERR_OK && pieces.list != nullptr) rc = TraceListChain(offsetDistance, &pieces.list);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  TraceListCloseGapsXY(offsetDistance, pieces.list);
  for (Trace_t* piece : [&] {
         std::vector<Trace_t*> v;
         if (pieces.list == nullptr) return v;
         TraceListNode_t* n = pieces.list;
         do {
           v.push_back(n->trace);
           n = TraceListNext(n);
         } while (n != pieces.list);
         return v;
       }()) {
    if (!ChainsHasVertex(piece)) continue;
    int32_t state = TRACE_NEST_OUTSIDE;
    if (TraceIsClosedXY(piece) != 0) {
      rc = TraceNestTraceInTrace(y->boundary, piece, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
      // The first piece with a result decides. For each piece the inside test comes before the
      // crossing test, so a chain lying on the boundary is reported as 2 and not as 1.
      if (state == TRACE_NEST_INSIDE || state == TRACE_NEST_ON_BOUNDARY) {
        *relation = 2;
        return ERR_OK;
      }
    }
    int32_t hit = 0;
    rc = TracesIntersect(offsetTolerance, y->boundary, piece, &hit);
    if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
    if (hit != 0) {
      *relation = 1;
      return ERR_OK;
    }
  }
  return ERR_OK;
}

ErrorKind TafScanRelateOpenChains(double offsetDistance, double unused, double offsetTolerance,
                                  TraceNestNode_t** current, TraceNestNode_t** previous) {
  (void)unused;
  if (current == nullptr || previous == nullptr) return ErrorFail(ERR_EMPTY, kChainsSrc);
  if (*current == nullptr || *previous == nullptr) return ERR_OK;
  std::vector<TraceNestNode_t*> xs = RegionRingNodes(*current);
  // Both rings are copied into vectors before anything is relinked. The nodes of current are then
  // taken apart completely, and each is appended either to a previous chain or back to *current.
  const std::vector<TraceNestNode_t*> ys = RegionRingNodes(*previous);
  *current = nullptr;
  for (TraceNestNode_t* x : xs) bslist_links::LinkSelf(x);
  ErrorKind rc = ERR_OK;
  size_t k = 0;
  for (; k < xs.size(); ++k) {
    TraceNestNode_t* x = xs[k];
    TraceNestNode_t* longest = nullptr;
    double longestLength = -1.0;
    for (TraceNestNode_t* y : ys) {
      int32_t relation = 0;
      // The band around the previous chain is tried first, and the band around the current one
      // only when that finds nothing. A long chain passing a short one may be related in one
      // direction only.
      rc = TafScanOffsetRelation(offsetDistance, offsetTolerance, y, x, &relation);
      if (rc == ERR_OK && relation == 0) rc = TafScanOffsetRelation(offsetDistance, offsetTolerance, x, y, &relation);
      if (rc != ERR_OK) break;
      const double l = NestLength(y->boundary);
      // Of several related previous chains the longest becomes the parent, and the first wins
      // among equals. Starting from -1 lets even a chain of measured length 0 be chosen.
      if ((relation == 1 || relation == 2) && l > longestLength) {
        longest = y;
        longestLength = l;
      }
    }
    if (rc != ERR_OK) break;
    if (longest != nullptr) {
      BsListAppendTyped(x, &longest->children);
    } else {
      BsListAppendTyped(x, current);
    }
  }
  // On a failure the chains not yet related stay current.
  for (size_t r = k; r < xs.size(); ++r) BsListAppendTyped(xs[r], current);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  // A previous chain keeps only the child nearest to it in length.
  for (TraceNestNode_t* y : ys) {
    if (y->children == nullptr || TraceNestNext(y->children) == y->children) continue;
    // Example: a previous chain of length 100 has children of length 80, 95 and 130. The
    // differences are 20, 5 and 30, so the one with 95 stays and the other two return to the
    // current ring, where they count as unrelated.
    const double own = NestLength(y->boundary);
    const std::vector<TraceNestNode_t*> children = RegionRingNodes(y->children);
    TraceNestNode_t* keep = children.front();
    for (TraceNestNode_t* c : children)
      if (std::fabs(NestLength(c->boundary) - own) < std::fabs(NestLength(keep->boundary) - own)) keep = c;
    for (TraceNestNode_t* c : children) {
      if (c == keep) continue;
      NestUnlink(c, &y->children);
      BsListAppendTyped(c, current);
    }
  }
  return ERR_OK;
}

// Builds two forests over the cut levels, one of open and one of closed chains, by relating each
// level to the one before it. The nodes borrow the chains of the levels, so the levels must
// outlive both trees. On a failure the trees keep what earlier levels contributed.
ErrorKind TafScanNestLevels(double offsetDistance, double heightTolerance, double offsetTolerance,
                            TafScanLevel_t* levels, TraceNestNode_t** closedTree, TraceNestNode_t** openTree) {
  (void)heightTolerance;
  if (closedTree == nullptr || openTree == nullptr || !(offsetDistance > 0.0) || !std::isfinite(offsetDistance) ||
      std::isnan(heightTolerance) || std::isnan(offsetTolerance))
    return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  *closedTree = nullptr;
  *openTree = nullptr;
  std::vector<TafScanLevel_t*> lv;
  if (levels != nullptr) {
    TafScanLevel_t* l = levels;
    do {
      lv.push_back(l);
      l = static_cast<TafScanLevel_t*>(l->next);
    } while (l != levels);
  }
  // The open chains of every level, moved out for the first pass and
  // handed back to their levels at the end whatever happens.
  std::vector<TraceListNode_t*> open(lv.size(), nullptr);
  struct OpenBack {
    std::vector<TafScanLevel_t*>& lv;
    std::vector<TraceListNode_t*>& open;
    ~OpenBack() {
      // The open chains are appended behind the closed ones, so a level gets all its chains back
      // but possibly in another order.
      for (size_t k = 0; k < lv.size(); ++k) BsListAppendListTyped(open[k], &lv[k]->chains);
    }
  } back{lv, open};
  for (size_t k = 0; k < lv.size(); ++k) {
    TraceListNode_t* kept = nullptr;
    TraceListNode_t* node = nullptr;
    while (lv[k]->chains != nullptr) {
      BsListPopFirstTyped(&lv[k]->chains, &node);
      // A node without a chain stays in the level's own list, where the nesting passes over it.
      BsListAppendTyped(node, node->trace != nullptr && TraceIsClosedXY(node->trace) == 0 ? &open[k] : &kept);
    }
    lv[k]->chains = kept;
  }

  // The open chains are handled first, the closed ones second. Both passes share the same steps
  // and differ in the sort key, the relation and the tree they fill.
  for (int pass = 0; pass < 2; ++pass) {
    const bool closed = pass == 1;
    TraceNestNode_t** tree = closed ? closedTree : openTree;
    std::vector<TraceNestNode_t*> previous;
    for (size_t k = 0; k < lv.size(); ++k) {
      NestRingOwner current, copies;
      std::unordered_map<const TraceNestNode_t*, TraceNestNode_t*> original;
      TraceListNode_t* list = closed ? lv[k]->chains : open[k];
      if (list != nullptr) {
        TraceListNode_t* n = list;
        do {
          if (n->trace != nullptr) {
            TafScanNestNode_t* node = NestNew(n->trace, nullptr);
            if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kChainsSrc);
            BsListAppendTyped<TraceNestNode_t>(node, &current.ring);
          }
          n = TraceListNext(n);
        } while (n != list);
      }
      for (TraceNestNode_t* p : previous) {
        // The nodes of the previous level already hang in a tree and cannot be in a second ring.
        // Copies with the same boundary stand in for them, so sorting and relating leave the links
        // of the tree alone.
        TafScanNestNode_t* copy = NestNew(p->boundary, nullptr);
        if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kChainsSrc);
        original[copy] = p;
        BsListAppendTyped<TraceNestNode_t>(copy, &copies.ring);
      }
      ErrorKind rc = ERR_OK;
      if (closed) {
        // Both rings are sorted by the same measure before they are related: area for closed
        // chains, length for open ones.
        rc = NestSort(TafScanCompareArea, &current.ring);
        if (rc == ERR_OK) rc = NestSort(TafScanCompareArea, &copies.ring);
        if (rc == ERR_OK && current.ring != nullptr && copies.ring != nullptr)
          rc = TahScanNestContours(&current.ring, &copies.ring);
      } else {
        rc = NestSort(TafScanCompareLength, &current.ring);
        if (rc == ERR_OK) rc = NestSort(TafScanCompareLength, &copies.ring);
        if (rc == ERR_OK) rc = TafScanRelateOpenChains(offsetDistance, heightTolerance, offsetTolerance, &current.ring,
                                                       &copies.ring);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
      // Merge: the children of each copy go to the node it was copied from,
      // the copy is freed; the nodes of this level left over join the tree.
      previous.clear();
      for (TraceNestNode_t* copy : RegionRingNodes(copies.ring)) {
        TraceNestNode_t* p = original[copy];
        for (TraceNestNode_t* child : RegionRingNodes(copy->children)) {
          // The child has to leave the copy before the copies are freed at the end of the
          // iteration, because they are freed together with their children. It then receives the
          // real parent, which TafScanNestOrder later follows up to the root.
          NestUnlink(child, &copy->children);
          static_cast<TafScanNestNode_t*>(child)->parent = static_cast<TafScanNestNode_t*>(p);
          BsListAppendTyped(child, &p->children);
          previous.push_back(child);
        }
      }
      for (TraceNestNode_t* node : RegionRingNodes(current.ring)) {
        NestUnlink(node, &current.ring);
        BsListAppendTyped(node, tree);
        previous.push_back(node);
      }
    }
  }
  return ERR_OK;
}

// Gives 1 or 0 for a pair of nested chains, judged by containment and orientation first and by
// height otherwise. Each node is considered together with the root of its tree. A missing node or
// boundary gives 0.
int TafScanNestOrder(const TraceNestNode_t* a, const TraceNestNode_t* b) {
  if (a == nullptr || b == nullptr || a->boundary == nullptr || b->boundary == nullptr) return 0;
  auto root = [](const TraceNestNode_t* n) {
    const TafScanNestNode_t* r = static_cast<const TafScanNestNode_t*>(n);
    while (r->parent != nullptr) r = r->parent;
    return static_cast<const TraceNestNode_t*>(r);
  };
  auto boxInside = [](const TraceNestNode_t* x, const TraceNestNode_t* y) {
    Box_t bx{}, by{};
    if (TraceNestNodeBox(x, &bx) != ERR_OK || TraceNestNodeBox(y, &by) != ERR_OK) return false;
    // Borders count as inside, so a box lies inside an equal one. Only X and Y are compared, and a
    // box that cannot be measured gives false.
    return bx.min[0] >= by.min[0] && bx.max[0] <= by.max[0] && bx.min[1] >= by.min[1] && bx.max[1] <= by.max[1];
  };
  const TraceNestNode_t* pa = root(a);
  const TraceNestNode_t* pb = root(b);
  // When the node's box lies within that of its root the two change roles: a becomes the root, and
  // pa the node passed in. All tests below use the exchanged pair.
  if (pa != a && boxInside(a, pa)) std::swap(a, pa);
  if (pb != b && boxInside(b, pb)) std::swap(b, pb);
  int32_t orientationA = 0, orientationB = 0;
  TraceOrientation(a->boundary, &orientationA);
  TraceOrientation(b->boundary, &orientationB);
  int32_t state = TRACE_NEST_OUTSIDE;
  // If b lies inside pa the answer is 1 unless one of the two orientations is -1. If instead a
  // lies inside pb, it is 1 only when both are -1. The first containment found decides, and
  // heights are then ignored.
  if (TraceNestNodeInNode(b, pa, &state) == ERR_OK && state == TRACE_NEST_INSIDE)
    return orientationA != -1 && orientationB != -1 ? 1 : 0;
  state = TRACE_NEST_OUTSIDE;
  if (TraceNestNodeInNode(a, pb, &state) == ERR_OK && state == TRACE_NEST_INSIDE)
    return orientationA == -1 && orientationB == -1 ? 1 : 0;
  auto startZ = [](const TraceNestNode_t* n) {
    const TraceVertex_t* v = TraceFirstVertex(n->boundary);
    return v == nullptr ? -HUGE_VAL : v->z;
  };
  // Without containment the higher start point of each pair counts. Starts at 2 and 5 against
  // starts at 3 and 4 compare 5 with 4 and give 0. A chain without a vertex counts as infinitely
  // low, so its partner decides.
  return std::max(startZ(a), startZ(pa)) < std::max(startZ(b), startZ(pb)) ? 1 : 0;
}

// ---- Re-projecting chains through a height buffer ---------------------------------------

namespace {

constexpr int32_t kReprojectGridKinds = 0x111000;
constexpr uint32_t kReprojectLayers = GBUFF_LAYER_HEIGHTS | GBUFF_LAYER_CELLS2;

struct ReprojectWork {
  Array_t* positions = nullptr;
  Array_t* contacts = nullptr;
  ProjContext_t* projection = nullptr;
  Gbuff_t* heights = nullptr;
  ~ReprojectWork() {
    // The projection context goes first, because it was created over the positions array and must
    // not outlive it.
    ProjContextFree(&projection);
    ArrayFree(positions);
    ArrayFree(contacts);
    GbuffFree(&heights);
  }
};

Vec3_t ReprojectUnit(const Vec3_t& v, double* length) {
  *length = Len(v);
  return *length < 1e-14 ? Vec3_t{0, 0, 0} : Vec3_t{v.x / *length, v.y / *length, v.z / *length};
}

}  // namespace

// Signed distance of a buffer node from p along s, positive on the side s points to. It is a true
// length only for a unit s: node (3, 0, 0), p (1, 0, 0) and s (1, 0, 0) give 2. A direction
// without an XY part gives the plain XY distance. The argument order is row before column.
ErrorKind TafScanGridDistance(const Vec3_t* p, const Vec3_t* s, const Gbuff_t* heights, int32_t row, int32_t column,
                              double* distance) {
  if (p == nullptr || s == nullptr || heights == nullptr || distance == nullptr) return ERR_OK;
  const Vec3_t node{GbuffNodeX(heights, column), GbuffNodeY(heights, row),
                    static_cast<double>(heights->heights[GbuffIndex(heights, column, row)])};
  if (std::hypot(s->x, s->y) < 1e-14) {
    *distance = DistXY(node, *p);
  } else {
    *distance = (node.x - p->x) * s->x + (node.y - p->y) * s->y + (node.z - p->z) * s->z;
  }
  return ERR_OK;
}

// Projects the segment start-end and writes the tool point and contact A of the best position into
// out. The other fields keep what the caller put there, so normal A does not match the new contact
// until the caller computes it again. 0 means that nothing was found and out is unchanged.
int32_t TafScanProbeNearestPoint(TafScanContext_t* context, const ContactPoint_t* reference, const void* unused1,
                                 const void* unused2, const Vec3_t* start, const Vec3_t* end, ContactPoint_t* out) {
  (void)unused1;
  (void)unused2;
  if (context == nullptr || context->projection == nullptr || context->positions == nullptr || reference == nullptr ||
      start == nullptr || end == nullptr || out == nullptr)
    return 0;
  // The sink appends, so results of an earlier probe have to be removed first. Otherwise they
  // would compete with the new ones.
  if (ArrayClear(context->positions) != ERR_OK) return 0;
  Vec3_t a = *start, b = *end;
  if (ProjContextSetSegment(&a, &b, context->projection) != ERR_OK) return 0;
  if (ProjContextProject(context->projection) != ERR_OK) return 0;
  const double J = context->tolerance;
  const Vec3_t r{reference->x, reference->y, reference->z};
  // The nearest contact first; then, of the positions whose contact lies
  // within 4 J of it, the one whose tool point lies nearest the reference's.
  double nearestContact = DBL_MAX;
  for (int k = 0; k < ArrayCount(context->positions); ++k) {
    const auto* p = static_cast<const TposResult_t*>(ArrayAt(context->positions, k));
    // Contacts are measured against the tool point of the reference, not against its own contact.
    if (TafScanPositionUsable(p) != 0) nearestContact = std::min(nearestContact, Dist(p->contactPoint, r));
  }
  const TposResult_t* best = nullptr;
  double bestTool = DBL_MAX;
  for (int k = 0; k < ArrayCount(context->positions); ++k) {
    const auto* p = static_cast<const TposResult_t*>(ArrayAt(context->positions, k));
    // The margin lets nearly equal contacts compete by tool point. With J = 0.01 and a nearest
    // contact at 0.50, those up to 0.54 take part. The nearest one itself always qualifies, so any
    // usable position yields a result.
    if (TafScanPositionUsable(p) == 0 || !(Dist(p->contactPoint, r) <= nearestContact + 4.0 * J)) continue;
    const double t = Dist(p->toolPosition, r);
    if (t < bestTool) {
      best = p;
      bestTool = t;
    }
  }
  if (best == nullptr) return 0;
  out->x = best->toolPosition.x;
  out->y = best->toolPosition.y;
  out->z = best->toolPosition.z;
  out->contactA = best->contactPoint;
  return 1;
}

// Builds a new chain by probing across the old one at every vertex, and replaces the old chain
// only once all vertices are done. A vertex without a usable direction, buffer cell or probe
// result is left out, so the result may be shorter or empty. On a failure *chain is unchanged.
ErrorKind TafScanReprojectChain(TafScanContext_t* context, Trace_t** chain) {
  if (context == nullptr || chain == nullptr || context->heights == nullptr || context->projection == nullptr ||
      context->projection->setup == nullptr)
    return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  if (!ChainsHasVertex(*chain)) return ERR_OK;
  if ((*chain)->payloadSize < static_cast<int32_t>(sizeof(ContactPoint_t))) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  const MTool_t* tool = context->projection->setup->tool;
  const Gbuff_t* gb = context->heights;
  const double W = TafScanProbeRadius(tool);
  const double J = context->tolerance;
  const double cell = std::max(gb->dx, gb->dy);
  std::vector<ContactPoint_t> points;
  for (const RingNode_t* n = RingFirstNode(*chain);;) {
    ContactPoint_t p;
    TafScanPointRead(n->payload, &p);
    // The vertices are copied before the loop, so each direction is computed from the old
    // neighbours and not from points already moved.
    points.push_back(p);
    n = RingNodeNext(n);
    if (n == RingFirstNode(*chain)) break;
  }
  TraceListOwner rebuilt;
  Trace_t* out = nullptr;
  ErrorKind rc = TraceCreateLike(*chain, &out);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  // The list serves as an owner: from here on each early return frees the unfinished chain.
  rc = TraceListAppend(out, &rebuilt.list);
  if (rc != ERR_OK) {
    RingDestroy(&out);
    return ErrorFail(rc, kChainsSrc);
  }
  std::vector<unsigned char> record(static_cast<size_t>((*chain)->payloadSize), 0);
  const size_t count = points.size();
  for (size_t k = 0; k < count; ++k) {
    const ContactPoint_t& v = points[k];
    const Vec3_t p{v.x, v.y, v.z};
    // Direction along the chain at the vertex.
    Vec3_t d{0, 0, 0};
    double l = 0.0;
    // A single vertex has no direction along the chain and is dropped.
    if (count < 2) continue;
    if (k == 0 || k + 1 == count) {
      const ContactPoint_t& o = points[k == 0 ? 1 : k - 1];
      d = ReprojectUnit(k == 0 ? Sub(Vec3_t{o.x, o.y, o.z}, p) : Sub(p, Vec3_t{o.x, o.y, o.z}), &l);
      if (l < 1e-14) continue;
    } else {
      double l0 = 0.0, l1 = 0.0;
      const Vec3_t u0 = ReprojectUnit(Sub(p, Vec3_t{points[k - 1].x, points[k - 1].y, points[k - 1].z}), &l0);
      const Vec3_t u1 = ReprojectUnit(Sub(Vec3_t{points[k + 1].x, points[k + 1].y, points[k + 1].z}, p), &l1);
      if (l0 < 1e-14 || l1 < 1e-14) continue;
      // Inner vertices use the sum of the two unit steps, so a long step does not outweigh a short
      // one. Steps of (1, 0, 0) and (0, 1, 0) give the diagonal (0.707, 0.707, 0). Where the chain
      // turns straight back the sum vanishes and the vertex is skipped.
      d = ReprojectUnit(Vec3_t{u0.x + u1.x, u0.y + u1.y, u0.z + u1.z}, &l);
    }
    if (l < 1e-14 || std::fabs(d.z) > kTafScanReprojectVertical) continue;
    double sl = 0.0;
    // Horizontal unit vector to the left of the travel: moving along +x gives +y. A nearly
    // vertical direction was rejected before, as its XY part would be too short to tell left from
    // right.
    const Vec3_t s = ReprojectUnit(Vec3_t{-d.y, d.x, 0.0}, &sl);
    if (sl < 1e-14) continue;
    // The buffer cells within W of the vertex, one more on each side.
    const int32_t i0 = std::max(0, static_cast<int32_t>(std::floor((p.x - W - gb->x0) / gb->dx)) - 1);
    const int32_t i1 = std::min(gb->nx - 1, static_cast<int32_t>(std::ceil((p.x + W - gb->x0) / gb->dx)) + 1);
    const int32_t j0 = std::max(0, static_cast<int32_t>(std::floor((p.y - W - gb->y0) / gb->dy)) - 1);
    const int32_t j1 = std::min(gb->ny - 1, static_cast<int32_t>(std::ceil((p.y + W - gb->y0) / gb->dy)) + 1);
    // The nearest stored contact first; then, of the cells whose contact
    // lies within half a cell and J of it, the one farthest to the left (a
    // larger side offset counts from half a cell on, else the nearer
    // contact).
    double nearestY = DBL_MAX;
    for (int32_t i = i0; i <= i1; ++i) {
      for (int32_t j = j0; j <= j1; ++j) {
        const int64_t at = GbuffIndex(gb, i, j);
        if (!(gb->heights[at] > gb->floorValue)) continue;  // no contact at the node
        const GbuffContactCell_t& c = gb->contacts[at];
        // The nearest contact has to be known before cells can be compared, so the window is read
        // twice.
        nearestY = std::min(nearestY, Dist(Vec3_t{c.x, c.y, c.z}, p));
      }
    }
    bool found = false;
    double bestY = DBL_MAX, bestP = -DBL_MAX;
    Vec3_t through{0, 0, 0};
    for (int32_t i = i0; i <= i1; ++i) {
      for (int32_t j = j0; j <= j1; ++j) {
        const int64_t at = GbuffIndex(gb, i, j);
        const double g = gb->heights[at];
        if (!(g > gb->floorValue)) continue;
        const GbuffContactCell_t& c = gb->contacts[at];
        const double Y = Dist(Vec3_t{c.x, c.y, c.z}, p);
        if (!(Y < nearestY + cell / 2.0 + J)) continue;
        double P = 0.0;
        TafScanGridDistance(&p, &s, gb, j, i, &P);
        // Example with a cell of 1 and a best candidate at offset 2.0, contact distance 0.30:
        // offset 2.6 replaces it at once, offset 1.7 only with a contact nearer than 0.30, and
        // offset 1.4 never. Since candidates are compared with the current best, the order of the
        // cells can matter.
        if (!found || P > bestP + cell / 2.0 || (P > bestP - cell / 2.0 && Y < bestY)) {
          found = true;
          bestY = Y;
          bestP = P;
          through = Vec3_t{GbuffNodeX(gb, i), GbuffNodeY(gb, j), g};
        }
      }
    }
    if (!found) continue;
    // The probe runs from left to right through the chosen node and reaches at least one cell and
    // one probe radius to each side. For J = 0.01, W = 3 and a cell of 0.5 the reach is 3.02.
    const double reach = 2.0 * J + std::max(W, cell);
    const Vec3_t a{through.x + reach * s.x, through.y + reach * s.y, through.z};
    const Vec3_t b{through.x - reach * s.x, through.y - reach * s.y, through.z};
    // Starting from the old vertex keeps its grid indices, contact B and normal B, since the probe
    // only replaces the tool point and contact A.
    ContactPoint_t q = v;
    if (TafScanProbeNearestPoint(context, &v, nullptr, nullptr, &a, &b, &q) == 0) continue;
    const Vec3_t tip{q.x, q.y, q.z};
    // The probe moved contact A, so its normal is derived again from the new tool point and
    // contact.
    rc = TposContNormal(tool, &tip, &q.contactA, &q.normalA);
    if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
    // The record has the chain's full payload size, and its bytes behind the contact point stay
    // zero. Extra data of a longer payload is therefore not carried over.
    TafScanPointWrite(&q, record.data());
    rc = TraceAddVertex(out, reinterpret_cast<const TraceVertex_t*>(record.data()));
    if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  }
  RingDestroy(chain);
  *chain = out;
  // The new chain now belongs to the caller, so it is detached before the owner frees its list.
  rebuilt.list->trace = nullptr;
  return ERR_OK;
}

// Resamples each chain and reprojects it through a height buffer laid over the box of all chains.
// The buffer, the positions and the projection context are shared by the chains and freed on
// return. On a failure the chains handled before stay changed.
ErrorKind TafScanReprojectChains(ProjSetup_t* setup, TraceListNode_t* chains) {
  if (chains == nullptr) return ERR_OK;
  if (setup == nullptr || setup->part == nullptr || setup->tool == nullptr) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  const double W = TafScanProbeRadius(setup->tool);
  const double J = (setup->insideTol + setup->outsideTol) / 2.0;
  if (!(W > 0.0) || !std::isfinite(W) || !(J >= 0.0)) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  // Cell size from the chord of the probe ball at the tolerance's depth.
  const double e = J <= 1e-6 ? W / 100.0 : J;
  const double f = std::sqrt(std::max(0.0, W * W - (W - e) * (W - e)));
  const double g = e / 2.0 + W;
  double h = g / 7.0;
  // Example with W = 5 and J = 0.01: the half chord f is about 0.316, g is 5.005 and the first h
  // is 0.715. As f is smaller than h but not below g / 16 = 0.313, h becomes g / 12, about 0.417.
  // A smaller chord would give g / 24.
  if (f < h) h = f >= g / 16.0 ? g / 12.0 : g / 24.0;
  if (h < 5.0 * J) h *= 2.0;
  // The chains' box, grown.
  Box_t box{{DBL_MAX, DBL_MAX, DBL_MAX}, {-DBL_MAX, -DBL_MAX, -DBL_MAX}};
  bool any = false;
  TraceListNode_t* node = chains;
  do {
    if (ChainsHasVertex(node->trace)) {
      for (const RingNode_t* r = RingFirstNode(node->trace);;) {
        const TraceVertex_t* v = TraceNodeVertex(r);
        const double c[3] = {v->x, v->y, v->z};
        // A single non-finite coordinate stops the operation before any chain is changed. It would
        // otherwise spoil the size of the buffer.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]))
          return ErrorFail(ERR_BAD_ARG, kChainsSrc);
        for (int k = 0; k < 3; ++k) {
          box.min[k] = std::min(box.min[k], c[k]);
          box.max[k] = std::max(box.max[k], c[k]);
        }
        any = true;
        r = RingNodeNext(r);
        if (r == RingFirstNode(node->trace)) break;
      }
    }
    node = TraceListNext(node);
  } while (node != chains);
  if (!any) return ERR_OK;
  const double grow = kTafScanReprojectMargin * h + W;
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(box.min[k]) || !std::isfinite(box.max[k])) return ErrorFail(ERR_BAD_ARG, kChainsSrc);
  const GbuffRange_t rect{box.min[0] - grow, box.max[0] + grow, box.min[1] - grow, box.max[1] + grow,
                          setup->part->box.min[2], setup->part->box.max[2]};
  const double side = std::max(rect.x1 - rect.x0, rect.y1 - rect.y0);
  // Limits the number of cells along the longer side. A large area gets a coarser step instead of
  // a buffer that grows without bound.
  const double step = side / h > kTafScanReprojectMaxCells ? side / kTafScanReprojectMaxCells : h;

  // The grid has to be brought up to date first, because the set-up of the buffer reads
  // setup->grid.
  ErrorKind rc = GridUpdate(kReprojectGridKinds, setup->part, &setup->part->box, W, &setup->grid);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  ReprojectWork work;
  work.heights = static_cast<Gbuff_t*>(calloc(1, sizeof(Gbuff_t)));
  if (work.heights == nullptr) return ErrorFail(ERR_NO_MEMORY, kChainsSrc);
  rc = GbuffInit(work.heights);
  if (rc == ERR_OK)
    rc = GbuffSetupForPart(kReprojectLayers, setup->grid, setup->tool, &rect, setup->part->box.min[2] - grow, step, J,
                           nullptr, work.heights);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposResult_t), 10, 100, &work.positions);
  if (rc == ERR_OK) rc = ProjContextCreate(setup, nullptr, nullptr, work.positions, nullptr, nullptr, &work.projection);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(ContactPoint_t), 100, 100, &work.contacts);
  if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
  // The step must be positive, so a tolerance of 0 falls back on the substitute depth.
  work.projection->maximumStep = J > 0.0 ? J : e;
  TafScanContext_t context{};
  context.tolerance = J;
  context.spacing = step;
  context.angleLimit = 180.0;
  context.positions = work.positions;
  context.projection = work.projection;
  context.contacts = work.contacts;
  context.heights = work.heights;

  node = chains;
  do {
    if (ChainsHasVertex(node->trace) && node->trace->payloadSize >= static_cast<int32_t>(sizeof(ContactPoint_t))) {
      Trace_t* resampled = nullptr;
      rc = TraceCreateLike(node->trace, &resampled);
      RingNode_t* cursor = nullptr;
      TraceVertex_t v{};
      // The cursor carries the position along the chain from call to call and starts at null. Any
      // return value other than 1 ends the resampling.
      while (rc == ERR_OK && TafTraceStepAlong(node->trace, setup->tool, W / 5.0, W / 10.0, 1, &cursor, &v) == 1)
        rc = TraceAddVertex(resampled, &v);
      if (rc != ERR_OK) {
        RingDestroy(&resampled);
        return ErrorFail(rc, kChainsSrc);
      }
      // The old chain is given up only after its resampled copy is complete. The reprojection then
      // replaces this copy in turn, and the list node stays the same throughout.
      RingDestroy(&node->trace);
      node->trace = resampled;
      rc = TafScanReprojectChain(&context, &node->trace);
      if (rc != ERR_OK) return ErrorFail(rc, kChainsSrc);
    }
    node = TraceListNext(node);
  } while (node != chains);
  return ERR_OK;
}
