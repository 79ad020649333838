// Further level and contour operations on finishing stacks: the simpler
// merge, contour starts, pass groups and the output of a whole nest.
#include <cmath>
#include <vector>

#include "base/bslist.h"
#include "regions/RegionNodes.h"
#include "regions/TRACEPocketing.h"
#include "strategies/TAHScanMore.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"

namespace {

// Rearranges trees of finishing contours and passes them on to linking or output. Stacks on one
// ring can be hung under the smallest stack that encloses them, and contour starts can be moved to
// marked vertices or near the start of the parent contour. The last two functions walk the roots
// in ring order and carry state from one to the next: a position for linking, the previous stack
// for output. Most loops run over the vector from RegionRingNodes, so they do not depend on the
// ring's links while nodes or contours change.
const char kSrc[] = "src/TAHScanMore";

bool StackHasVertices(const Trace_t* t) { return t != nullptr && t->nodes != nullptr; }

}  // namespace

ErrorKind TahScanMergeStacksSimple(TraceNestNode_t** stacks) {
  if (stacks == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const std::vector<TraceNestNode_t*> all = RegionRingNodes(*stacks);
  std::vector<const Trace_t*> widest(all.size(), nullptr);
  std::vector<double> area(all.size(), 0.0);
  for (size_t k = 0; k < all.size(); ++k) {
    const TraceNestNode_t* w = TahScanStackWidest(all[k]);
    // Only a stack whose widest contour is closed has an area to compare. The others keep a null
    // entry, are neither host nor guest, and stay on the ring.
    if (w == nullptr || !StackHasVertices(w->boundary) || TraceIsClosedXY(w->boundary) == 0) continue;
    widest[k] = w->boundary;
    const ErrorKind rc = TraceArea(w->boundary, &area[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Hosts are chosen before anything moves: a host may itself go under a
  // larger one, taking its guests along.
  std::vector<int> host(all.size(), -1);
  for (size_t k = 0; k < all.size(); ++k) {
    if (widest[k] == nullptr) continue;
    for (size_t h = 0; h < all.size(); ++h) {
      // The host must be strictly larger, so two stacks can never host each other and no cycle can
      // arise.
      if (h == k || widest[h] == nullptr || !(area[h] > area[k])) continue;
      int32_t state = TRACE_NEST_OUTSIDE;
      const ErrorKind rc = TraceNestTraceInTrace(widest[k], widest[h], &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (state != TRACE_NEST_INSIDE) continue;
      // The smallest enclosing stack wins. For nested areas of 100, 60 and 20, the 20 goes under
      // the 60 and the 60 under the 100, while the 100 stays on the ring.
      if (host[k] < 0 || area[h] < area[static_cast<size_t>(host[k])]) host[k] = static_cast<int>(h);
    }
  }
  for (size_t k = 0; k < all.size(); ++k) {
    if (host[k] < 0) continue;
    BsListRemoveTyped(all[k], stacks);
    BsListAppendTyped(all[k], &all[static_cast<size_t>(host[k])]->children);
  }
  return ERR_OK;
}

// Goes down through the children pointers only, one node for each depth, without visiting
// siblings. An infinite distance is accepted and moves nothing; NaN is refused because no
// comparison with it could hold.
ErrorKind TahScanAlignPreferredStarts(double distance, TraceNestNode_t* node) {
  if (node == nullptr || std::isnan(distance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* n = node; n != nullptr; n = n->children) {
    Trace_t* t = n->boundary;
    if (!StackHasVertices(t)) continue;
    const TraceVertex_t* s = TraceFirstVertex(t);
    const RingNode_t* v = t->nodes;
    do {
      const TraceVertex_t* p = TraceNodeVertex(v);
      // All bits of the mark must be set, not just some of them.
      if ((p->flags & kTahMorePreferredStart) == kTahMorePreferredStart &&
          std::hypot(p->x - s->x, p->y - s->y) > distance) {
        // The position is copied and the walk ends here, because a new start may change the first
        // node that the loop tests against.
        const Vec3_t at = TraceVertexPos(p);
        const ErrorKind rc = TraceSetStartNearest(0, &at, t);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        break;
      }
      v = RingNodeNext(v);
    } while (v != t->nodes);
  }
  return ERR_OK;
}

ErrorKind TahScanAlignTreeStarts(TraceNestNode_t* node) {
  if (node == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Parents first, with a stack of their own: a tree is as deep as its
  // level count.
  std::vector<TraceNestNode_t*> pending{node};
  while (!pending.empty()) {
    TraceNestNode_t* parent = pending.back();
    pending.pop_back();
    for (TraceNestNode_t* child : RegionRingNodes(parent->children)) {
      if (StackHasVertices(parent->boundary) && StackHasVertices(child->boundary)) {
        const Vec3_t start = TraceVertexPos(TraceFirstVertex(parent->boundary));
        // The parent's start is already final at this point, so the alignment spreads from the
        // root down. Below a node without a contour the children keep their starts.
        const ErrorKind rc = TraceSetStartNearest(1, &start, child->boundary);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      pending.push_back(child);
    }
  }
  return ERR_OK;
}

// The roots are handled one by one and keep their own starts; only what lies below them is
// aligned.
ErrorKind TahScanAlignTreeStartsRoots(TraceNestNode_t* ring) {
  if (ring == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (TraceNestNode_t* n : RegionRingNodes(ring)) {
    const ErrorKind rc = TahScanAlignTreeStarts(n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TahScanLinkGroupPasses(double linkDistance, const Trace_t* contour, TraceNestNode_t* passTree,
                                 TraceListListNode_t** groups) {
  if (groups == nullptr || passTree == nullptr || !StackHasVertices(contour) || !std::isfinite(linkDistance))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t position = TraceVertexPos(TraceFirstVertex(contour));
  for (TraceNestNode_t* root : RegionRingNodes(passTree)) {
    // The state begins at 1 for each root, while the position is shared by the whole ring and
    // begins at the contour's start.
    int32_t state = 1;
    const ErrorKind rc = TracePocketingLinkPass(0, 0, root, nullptr, linkDistance, &position, &state, groups);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind TahScanOutputNest(double tol, int32_t freeEdgeWhole, const MopEngageRetract_t* engageRetract,
                            double clearanceZ, ProjContext_t* context, Array_t* positions, TraceNestNode_t* nest,
                            ClsDocument_t* cl) {
  if (nest == nullptr || cl == nullptr || engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Marks left from earlier work are cleared first, so that they cannot influence this output.
  ErrorKind rc = TahScanClearVisitMarks(nullptr, nest);
  const TraceNestNode_t* previous = nullptr;
  for (TraceNestNode_t* root : RegionRingNodes(nest)) {
    // Leaves the loop instead of returning, so that the clearing below is still reached.
    if (rc != ERR_OK) break;
    rc = TahScanOutputStack(tol, freeEdgeWhole, engageRetract, clearanceZ, context, positions, previous, root, cl);
    previous = root;
  }
  // The marks are cleared on every path: the nest is the caller's.
  const ErrorKind cleared = TahScanClearVisitMarks(nullptr, nest);
  // An output error takes precedence; a failure to clear is reported only when the output went
  // through.
  if (rc == ERR_OK) rc = cleared;
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
