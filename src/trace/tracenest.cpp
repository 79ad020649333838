/*
 * Sorts traces into a nest of circular sibling rings, in which a node's children are the traces
 * found to lie within its boundary, and then queries, reorients, restructures, empties and frees
 * such nests. Builds and single insertions run through Inserter, which sends a node down into the
 * first sibling that holds it, or else puts it on top and gathers siblings under it; a BoxCache
 * serves the geometry tests for that one run, so boundaries must not change meanwhile. Region
 * functions read the levels in pairs: a node with its direct children as holes, and the holes'
 * children as new regions. Records and boundaries are owned separately, so the way traces are
 * taken out decides which free function fits afterwards.
 */
#include "trace/tracenest.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/cv.h"
#include "base/cvArc.h"
#include "trace/internal/traceSegmentTest.h"
#include "trace/traceNearest.h"

namespace {

const char kSrc[] = "src/tracenest";

using Node = TraceNestNode_t;

// ---- Ring helpers ------------------------------------------------------------

Node* PopFirst(Node** ring) {
  Node* n = nullptr;
  // An empty ring gives null; otherwise the node *ring points at leaves the ring and the handle
  // moves on.
  if (*ring == nullptr) return nullptr;
  BsListPopFirstTyped(ring, &n);
  return n;
}

void Append(Node* node, Node** ring) { BsListAppendTyped(node, ring); }

// Splices a whole ring in at the end, and an empty chain is allowed, so callers pass children
// without checking. The caller's own pointer still refers to the moved nodes afterwards and must
// be cleared or dropped.
void AppendRing(Node* chain, Node** ring) {
  if (chain != nullptr) BsListAppendListTyped(chain, ring);
}

int CountRing(const Node* ring) { return BsListCount(ring); }

// calloc leaves children and attachments null. The node starts as a ring of one, linked to itself,
// so it can be installed directly as a ring or as a node's children. The boundary pointer is
// stored as given, without a copy.
ErrorKind AllocNode(Trace_t* boundary, Node** out) {
  auto* n = static_cast<Node*>(calloc(1, sizeof(Node)));
  if (n == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  n->next = n;
  n->prev = n;
  n->boundary = boundary;
  *out = n;
  return ERR_OK;
}

// The node record with its attachments; its boundary and children are the
// caller's business.
void FreeNodeRecord(Node* n) {
  TraceListListFree(&n->traceLists);
  // The inner nest's nodes carry attachments of their own (pass trees hang
  // passes on their loops): freed with them.
  TraceNestFreeAll(&n->innerNest);
  TraceFreeList(&n->traceList);
  free(n);
}

// Appends a new list node holding the trace.
ErrorKind Emit(Trace_t* trace, TraceListNode_t** list) {
  TraceListNode_t* ln = nullptr;
  // A failed create leaves the list as it was, so the trace still belongs to the caller, who must
  // free it if nobody else holds it.
  const ErrorKind rc = TraceListNodeCreate(trace, &ln);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BsListAppendTyped(ln, list);
  return ERR_OK;
}

// ---- Boxes -------------------------------------------------------------------

// A boundary tested this many times for containment is prepared for the
// tests after (TraceContainmentCreate): one walk over it, then each test
// reads only the segments near its point's ray.
constexpr int kPrepareAfterTests = 2;
// A point this far outside a boundary's XY box is outside it for the
// containment test (which allows kTraceSamePoint), with room to spare.
constexpr double kOutsideBoxMargin = 4.0 * kTraceSamePoint;

// XY boxes of the boundaries, computed once per insertion or build: a build
// compares every pair of top-level boxes, so the look-up is an open-addressed
// table keyed by the trace's address. Boxes are handed out by value (the
// table moves its slots when it grows). A boundary that many points are
// tested against also keeps its prepared containment here; the boundaries
// stay unchanged while the cache lives.
class BoxCache {
 public:
  BoxCache() = default;
  BoxCache(const BoxCache&) = delete;
  BoxCache& operator=(const BoxCache&) = delete;
  ~BoxCache() {
    for (Slot& slot : slots_) TraceContainmentFree(&slot.prepared);
  }

  Box_t Get(const Trace_t* t) {
    // Null marks a free slot in the table, so a null trace cannot be a key and is measured anew on
    // each call.
    if (t == nullptr) return Measure(t);
    return Find(t)->box;
  }

  // Takes box, TraceBox of t measured by the caller, as t's box.
  void Seed(const Trace_t* t, const Box_t& box) {
    if (t == nullptr) return;
    // The slot is claimed without measuring, which saves the walk over t. If t is already present,
    // its box is replaced.
    Slot* slot = Find(t, false);
    slot->box = Normalised(box);
  }

  // TraceContainsPointInBox of the point against boundary b in the box the
  // cache holds for it.
  ErrorKind Contains(const Vec3_t* p, const Trace_t* b, int32_t* state) {
    // Null cannot be looked up, so this case runs the plain test with a box that is not stored and
    // never gets a prepared containment.
    if (b == nullptr) {
      const Box_t none = Measure(b);
      const ErrorKind rc = TraceContainsPointInBox(p, b, &none, state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    // The pointer is good only until the next Find, which may grow the table and move the slots.
    // Nothing below looks up another trace.
    Slot* slot = Find(b);
    // Counting comes before comparing: tests 1 and 2 on a boundary run plain, the third makes the
    // count 3 > 2 and prepares it. From then on the first condition is false and the count stands
    // still.
    if (slot->prepared == nullptr && ++slot->tests > kPrepareAfterTests) {
      const ErrorKind rc = TraceContainmentCreate(b, &slot->prepared);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    const ErrorKind rc = slot->prepared != nullptr ? TraceContainmentTest(p, slot->prepared, state)
                                                   : TraceContainsPointInBox(p, b, &slot->box, state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }

 private:
  // A null key means a free slot. The prepared containment is owned by the cache and released in
  // its destructor; Slot itself has no destructor, so slots can be copied while the table grows
  // without freeing it.
  struct Slot {
    const Trace_t* key = nullptr;
    Box_t box{};
    int tests = 0;
    TraceContainment_t* prepared = nullptr;
  };

  // The slot of trace t (not null), measured on first use unless measure
  // is false.
  Slot* Find(const Trace_t* t, bool measure = true) {
    // Keeps the table at most half full, so the probe below always meets a free slot and ends. An
    // empty table gives 2 > 0 and grows to 64; with 32 traces stored, 66 > 64 doubles it to 128,
    // even if the look-up is for a known trace.
    if (2 * (used_ + 1) > slots_.size()) Grow();
    // The size is 64 doubled some number of times, always a power of two, so size - 1 works as a
    // bit mask in place of a remainder.
    const size_t mask = slots_.size() - 1;
    // Linear probing that wraps at the end of the table. Entries are never removed, so reaching a
    // free slot proves that the trace is not stored.
    for (size_t i = Hash(t) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.key == t) return &slot;
      if (slot.key == nullptr) {
        slot.key = t;
        if (measure) slot.box = Measure(t);
        ++used_;
        return &slot;
      }
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;

  // Multiplicative hash of the address. The low bits of the product depend only on the low bits of
  // the address, which alignment tends to make equal, so they are shifted away before the mask is
  // applied.
  static size_t Hash(const Trace_t* t) {
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(t)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 17);
  }
  static Box_t Measure(const Trace_t* t) {
    Box_t b;
    BoxInitEmpty(&b);
    TraceBox(t, &b);
    return Normalised(b);
  }
  // The XY box the tests read: z dropped.
  static Box_t Normalised(Box_t b) {
    // An unset box is returned as it is, so that BoxIsSet can still tell it from a measured one;
    // TraceInTraceOnce relies on that.
    if (BoxIsSet(&b)) {
      b.min[2] = 0.0;
      b.max[2] = 0.0;
    }
    return b;
  }
  // Moves each stored slot to its place under the new mask; used_ stays the same because no entry
  // is added or lost. Slot pointers handed out earlier are invalid afterwards.
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == nullptr) continue;
      size_t i = Hash(slot.key) & mask;
      while (slots_[i].key != nullptr) i = (i + 1) & mask;
      // The copy carries the prepared pointer along, and the old vector goes without freeing it,
      // so each containment keeps one owner.
      slots_[i] = slot;
    }
  }
};

// Whether the boxes of two boundaries, both present, lie apart: such a pair
// is outside each other whatever TraceInTrace would walk.
bool BoxesApart(BoxCache* cache, const Box_t& aBox, const Trace_t* b) {
  int32_t overlap = 0;
  // This look-up may grow the table, so aBox must not refer into a slot. Get returns by value,
  // which gives the callers a box of their own.
  const Box_t bBox = cache->Get(b);
  BoxOverlap(&aBox, &bBox, &overlap);
  return overlap == 0;
}

// The vertices of a against b in turn (a has vertices, the boxes are not
// apart): the first not on b's boundary decides.
ErrorKind VerticesInTrace(BoxCache* cache, const Trace_t* a, const Trace_t* b, int32_t* state) {
  // One vertex off b's boundary speaks for the whole of a, which holds as long as the two
  // boundaries do not cross. If a square's first two corners lie on b and the third is inside, the
  // answer is inside after three tests; on-boundary needs every vertex to lie on b.
  const RingNode_t* n = a->nodes;
  do {
    const Vec3_t p = TraceVertexPos(TraceNodeVertex(n));
    int32_t s = TRACE_NEST_OUTSIDE;
    const ErrorKind rc = cache->Contains(&p, b, &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (s != TRACE_NEST_ON_BOUNDARY) {
      *state = s;
      return ERR_OK;
    }
    n = RingNodeNext(n);
  } while (n != a->nodes);
  *state = TRACE_NEST_ON_BOUNDARY;
  return ERR_OK;
}

// State is outside unless something below says otherwise, also after an error. A missing trace is
// an error, whereas a trace without nodes has no vertex to test and counts as on the boundary
// unless the boxes are apart.
ErrorKind TraceInTrace(BoxCache* cache, const Trace_t* a, const Trace_t* b, int32_t* state) {
  *state = TRACE_NEST_OUTSIDE;
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (BoxesApart(cache, cache->Get(a), b)) return ERR_OK;
  if (a->nodes == nullptr) {
    *state = TRACE_NEST_ON_BOUNDARY;
    return ERR_OK;
  }
  const ErrorKind rc = VerticesInTrace(cache, a, b, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A trace tested once against another: a's box is taken only when its first
// vertex cannot tell. That vertex inside b's box puts the boxes together;
// clearly outside it, it answers outside as the boxes apart would (the
// containment test finds it outside b's box too).
// bBox: b's box measured by the caller, or null.
ErrorKind TraceInTraceOnce(const Trace_t* a, const Trace_t* b, const Box_t* bBox, int32_t* state) {
  // The cache lives for this one call, so repeated calls against the same b neither share its box
  // nor reach a prepared containment.
  BoxCache cache;
  if (bBox != nullptr) cache.Seed(b, *bBox);
  *state = TRACE_NEST_OUTSIDE;
  if (a == nullptr || b == nullptr || a->nodes == nullptr) return TraceInTrace(&cache, a, b, state);
  const Box_t box = cache.Get(b);
  // An unset box has no limits to compare a point with, so the full test decides.
  if (!BoxIsSet(&box)) return TraceInTrace(&cache, a, b, state);
  const Vec3_t p = TraceVertexPos(TraceNodeVertex(a->nodes));
  const double margin = kOutsideBoxMargin;
  // Along x with a box from 0 to 10, a vertex at 10 + 5 * kTraceSamePoint ends here as outside.
  // One at 10 + 2 * kTraceSamePoint falls in the margin, where the boxes must be compared, and one
  // at 9 goes straight to the vertex tests.
  if (p.x < box.min[0] - margin || p.x > box.max[0] + margin || p.y < box.min[1] - margin ||
      p.y > box.max[1] + margin)
    return ERR_OK;
  if (p.x < box.min[0] || p.x > box.max[0] || p.y < box.min[1] || p.y > box.max[1])
    return TraceInTrace(&cache, a, b, state);
  return VerticesInTrace(&cache, a, b, state);
}

// ---- Insertion ---------------------------------------------------------------

enum InsertKind {
  INSERT_PLAIN,  // closed nodes only in the descent; containment decides
  INSERT_CONTAINED,  // every node in the descent; containment decides
  INSERT_BOXED,  // every node in the descent; boxes decide who moves under N
};

// Places nodes in a nest one at a time. One Inserter can serve a whole build, so that boxes and
// prepared containments carry over between insertions, and its kind may be switched in between, as
// BuildMixed does.
struct Inserter {
  InsertKind kind;
  // When set, a trace whose vertices all lie on another's boundary gets a second test the other
  // way round. When not set, such traces stay side by side.
  bool touching;
  BoxCache cache;

  // When every vertex of N's boundary lies on Y's, Y stays beside N;
  // otherwise Y goes under N.
  ErrorKind TouchingGoesUnder(const Node* n, const Node* y, bool* under) {
    *under = false;
    const Trace_t* nb = n->boundary;
    if (nb == nullptr || nb->nodes == nullptr) return ERR_OK;
    // Called when every vertex of Y already lies on N. With Y a triangle on three corners of a
    // square N, the fourth corner is off Y, so Y goes under. With two equal squares no vertex is
    // off, and they stay siblings.
    const RingNode_t* v = nb->nodes;
    do {
      const Vec3_t p = TraceVertexPos(TraceNodeVertex(v));
      int32_t s = TRACE_NEST_OUTSIDE;
      const ErrorKind rc = cache.Contains(&p, y->boundary, &s);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (s != TRACE_NEST_ON_BOUNDARY) {
        *under = true;
        return ERR_OK;
      }
      v = RingNodeNext(v);
    } while (v != nb->nodes);
    return ERR_OK;
  }

  // Whether top-level node Y moves under the new node N.
  // nBox: N's box when N has a boundary, else null.
  ErrorKind GoesUnder(const Node* n, const Box_t* nBox, const Node* y, bool nClosed, bool* under) {
    *under = false;
    // Only the two boxes are compared here: no vertex is tested, and it does not matter whether N
    // is closed.
    if (kind == INSERT_BOXED) {
      int32_t inside = 0;
      const Box_t yBox = cache.Get(y->boundary), nOwnBox = cache.Get(n->boundary);
      BoxInsideBox2D(&yBox, &nOwnBox, &inside);
      *under = inside != 0;
      return ERR_OK;
    }
    // Under INSERT_PLAIN an open trace can be held by others but holds nothing itself.
    if (kind == INSERT_PLAIN && !nClosed) return ERR_OK;
    // Boxes apart: Y is outside N and stays beside it.
    if (nBox != nullptr && y->boundary != nullptr && BoxesApart(&cache, *nBox, y->boundary)) return ERR_OK;
    int32_t s = TRACE_NEST_OUTSIDE;
    // A node without a boundary gets ERR_EMPTY here, which ends the insertion.
    ErrorKind rc = TraceInTrace(&cache, y->boundary, n->boundary, &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (s == TRACE_NEST_INSIDE) {
      *under = true;
    } else if (s == TRACE_NEST_ON_BOUNDARY && touching) {
      rc = TouchingGoesUnder(n, y, under);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // A node on N's boundary otherwise stays at the top level.
    return ERR_OK;
  }

  // N must be a ring of its own on entry, since it is installed without relinking. *handle tells
  // who has N afterwards, on failure too: null means that it is in the nest, non-null that it was
  // not placed and is still the caller's.
  ErrorKind Insert(Node** handle, Node** ring) {
    Node* n = *handle;
    if (n == nullptr) return ERR_OK;
    if (*ring == nullptr) {
      *ring = n;
      *handle = nullptr;
      return ERR_OK;
    }
    // Descent into the first node that holds N. A node whose box lies apart
    // from N's cannot hold it and is passed without a look at its boundary.
    Box_t nBoxValue{};
    const Box_t* nBox = nullptr;
    if (n->boundary != nullptr) {
      nBoxValue = cache.Get(n->boundary);
      nBox = &nBoxValue;
    }
    Node* x = *ring;
    do {
      // A sibling without a boundary, or N without one, is never judged apart and goes on to the
      // checks below.
      const bool apart = nBox != nullptr && x->boundary != nullptr && BoxesApart(&cache, *nBox, x->boundary);
      if (!apart && (kind != INSERT_PLAIN || TraceIsClosed(x->boundary))) {
        int32_t s = TRACE_NEST_OUTSIDE;
        ErrorKind rc = TraceInTrace(&cache, n->boundary, x->boundary, &s);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // All of N's vertices lie on X, so X is tested against N. For a triangle N on three
        // corners of a square X, the fourth corner is outside N, and N counts as inside X. Equal
        // traces answer on-boundary both ways, and N is not put under X.
        if (s == TRACE_NEST_ON_BOUNDARY && touching) {
          int32_t back = TRACE_NEST_OUTSIDE;
          rc = TraceInTrace(&cache, x->boundary, n->boundary, &back);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (back == TRACE_NEST_OUTSIDE) s = TRACE_NEST_INSIDE;
        }
        if (s == TRACE_NEST_INSIDE) {
          // N is sorted among X's children by the same rules, so it may sink further or gather
          // some of them. The first holder wins: siblings after X are not looked at.
          if (x->children != nullptr) {
            rc = Insert(handle, &x->children);
            if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          } else {
            x->children = n;
          }
          *handle = nullptr;
          return ERR_OK;
        }
      }
      x = TraceNestNext(x);
    } while (x != *ring);

    // N becomes a top-level node over the nodes it holds.
    const bool nClosed = TraceIsClosed(n->boundary) != 0;
    Node* remaining = nullptr;
    ErrorKind rc = ERR_OK;
    while (*ring != nullptr) {
      Node* y = *ring;
      bool under = false;
      rc = GoesUnder(n, nBox, y, nClosed, &under);
      if (rc != ERR_OK) break;
      // Y leaves the ring only once its answer is known, so when GoesUnder fails Y is still there
      // and is put back with the rest.
      PopFirst(ring);
      Append(y, under ? &n->children : &remaining);
    }
    // After a failure the nodes not yet looked at follow the others.
    AppendRing(*ring, &remaining);
    *ring = n;
    // N becomes the head and the siblings it did not gather follow in their old order. New
    // top-level nodes therefore stand before older ones, which Build undoes at the end.
    AppendRing(remaining, ring);
    *handle = nullptr;
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
};

// Sorts a ring in place under INSERT_PLAIN. Input order need not put holders first, because a
// later node gathers the earlier ones it holds. Empty rings are accepted, and after a failure the
// nodes are still reachable from *ring, partly sorted.
ErrorKind Build(bool touching, Node** ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*ring == nullptr) return ERR_OK;
  // One cache serves the whole build, which works because inserting moves nodes but leaves
  // boundaries untouched.
  Inserter ins{INSERT_PLAIN, touching, {}};
  Node* nest = PopFirst(ring);
  ErrorKind rc = ERR_OK;
  while (*ring != nullptr) {
    Node* n = PopFirst(ring);
    rc = ins.Insert(&n, &nest);
    if (rc != ERR_OK) {
      // The node not placed and those not reached stay at the top level.
      if (n != nullptr) Append(n, &nest);
      AppendRing(*ring, &nest);
      *ring = nullptr;
      break;
    }
  }
  BsListNode_t* h = nest;
  // Three disjoint traces A, B, C come out of the insertions as C, B, A, and reversing restores
  // the input order. Only the top level is turned round, not the rings of children. This runs
  // after a failure as well, so the caller gets the ring back.
  BsListReverse(&h);
  *ring = static_cast<Node*>(h);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Sorts closed and open traces in two passes over one nest, closed ones first, so that each open
// trace meets the complete nest of closed ones.
ErrorKind BuildMixed(bool touching, Node** ring) {
  if (ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // A single node has nothing to be sorted against.
  if (*ring == nullptr || (*ring)->next == *ring) return ERR_OK;
  Node* closed = nullptr;
  Node* open = nullptr;
  while (*ring != nullptr) {
    Node* n = PopFirst(ring);
    // Splitting keeps the input order within each group.
    Append(n, TraceIsClosedXY(n->boundary) ? &closed : &open);
  }
  Inserter ins{INSERT_CONTAINED, touching, {}};
  Node* nest = nullptr;
  ErrorKind rc = ERR_OK;
  auto insertAll = [&](Node** from) {
    // Stops at the first failure. What is left in the source ring is appended to the nest after
    // both passes, and the failed node is added here if Insert did not place it.
    while (rc == ERR_OK && *from != nullptr) {
      Node* n = PopFirst(from);
      rc = ins.Insert(&n, &nest);
      if (rc != ERR_OK && n != nullptr) Append(n, &nest);
    }
  };
  if (closed != nullptr) {
    nest = PopFirst(&closed);
    insertAll(&closed);
    // From here only the gathering goes by boxes; the descent still tests containment. An open
    // trace with a box from 0 to 10 that no node holds takes a closed square with a box from 2 to
    // 4 under it, even though it does not enclose the square.
    ins.kind = INSERT_BOXED;
    insertAll(&open);
  } else {
    // With no closed traces, the first open one starts the nest.
    nest = PopFirst(&open);
    ins.kind = INSERT_BOXED;
    insertAll(&open);
  }
  // After success both rings are empty and these calls do nothing. After a failure they bring back
  // the nodes not reached, so none is lost. Unlike in Build, the top level is not reversed.
  AppendRing(closed, &nest);
  AppendRing(open, &nest);
  *ring = nest;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Each call starts with an empty cache and measures again the boxes it needs; a build shares one
// cache across all its insertions.
ErrorKind InsertWith(InsertKind kind, bool touching, Node** node, Node** ring) {
  if (node == nullptr || ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Inserter ins{kind, touching, {}};
  const ErrorKind rc = ins.Insert(node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Only 1 selects containment for the gathering; every other value selects boxes. INSERT_PLAIN
// cannot be reached through a mode.
InsertKind ModeKind(int32_t mode) { return mode == 1 ? INSERT_CONTAINED : INSERT_BOXED; }

// ---- Orientation ---------------------------------------------------------------

ErrorKind OrientationOf(const Node* n, int32_t* o) {
  *o = 0;
  const ErrorKind rc = TraceOrientation(n->boundary, o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Reverses the node's boundary unless its orientation is the wanted one.
ErrorKind OrientTo(Node* n, int32_t wanted) {
  if (n->boundary == nullptr) return ERR_OK;
  int32_t o = 0;
  const ErrorKind rc = OrientationOf(n, &o);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A boundary of orientation 0 differs from both 1 and -1, so it is reversed as well.
  if (o != wanted) RingReverse(n->boundary);
  return ERR_OK;
}

// Frees a node, its subtree and every boundary in it.
void DestroySubtree(Node* n) {
  // The children go first, because freeing the record drops the only pointer to them.
  TraceNestFreeAll(&n->children);
  RingDestroy(&n->boundary);
  FreeNodeRecord(n);
}

// ---- Taking traces out ---------------------------------------------------------

enum TakeHow { TAKE_MOVE, TAKE_SHARE, TAKE_COPY };

// A move leaves the node without a boundary and the list as the trace's holder. After a share both
// point to the same trace, so only one side may free it. A copy gives the list a trace of its own.
// A node without a boundary adds nothing and is no error.
ErrorKind TakeOne(TakeHow how, Node* n, TraceListNode_t** list) {
  if (n->boundary == nullptr) return ERR_OK;
  if (how == TAKE_COPY) {
    Trace_t* copy = nullptr;
    ErrorKind rc = TraceCopy(n->boundary, &copy);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = Emit(copy, list);
    if (rc != ERR_OK) {
      // The list did not take the copy, so this is the last pointer to it.
      RingDestroy(&copy);
      return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  const ErrorKind rc = Emit(n->boundary, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Cleared only after the list has the trace; on a failed Emit the node keeps it.
  if (how == TAKE_MOVE) n->boundary = nullptr;
  return ERR_OK;
}

// Takes one region: the node's boundary first, then those of its direct children. Deeper levels
// are left alone. If it fails partway, the traces already taken stay in the list.
ErrorKind TakeRegion(TakeHow how, Node* node, TraceListNode_t** list) {
  if (node == nullptr || list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = TakeOne(how, node, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (node->children == nullptr) return ERR_OK;
  Node* c = node->children;
  do {
    rc = TakeOne(how, c, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    c = TraceNestNext(c);
  } while (c != node->children);
  return ERR_OK;
}

ErrorKind TakeRegions(TakeHow how, Node* ring, TraceListNode_t** list) {
  if (ring == nullptr) return ERR_OK;
  Node* n = ring;
  do {
    ErrorKind rc = TakeRegion(how, n, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (n->children != nullptr) {
      Node* c = n->children;
      do {
        if (c->children != nullptr) {
          rc = TakeRegions(how, c->children, list);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        }
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

}  // namespace

// ---- Building ----------------------------------------------------------------

ErrorKind TraceNestFromList(TraceListNode_t* list, TraceNestNode_t** ring) {
  // Makes a flat ring that a build function can then sort. New nodes are appended to *ring, which
  // must therefore be null or a valid ring on entry. The list is left unchanged and shares its
  // traces with the nodes. On a failed allocation the nodes made so far remain in *ring for the
  // caller to free.
  if (list == nullptr || ring == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  TraceListNode_t* ln = list;
  do {
    Node* n = nullptr;
    const ErrorKind rc = AllocNode(ln->trace, &n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Append(n, ring);
    ln = TraceListNext(ln);
  } while (ln != list);
  return ERR_OK;
}

// Only closed boundaries come to hold others here, and traces whose vertices all lie on each other
// stay siblings.
ErrorKind TraceNestBuild(TraceNestNode_t** ring) {
  const ErrorKind rc = Build(false, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Differs from TraceNestBuild only for a trace whose vertices all lie on another: it goes under
// that one if the reverse test shows the two are not the same outline.
ErrorKind TraceNestBuildTouching(TraceNestNode_t** ring) {
  const ErrorKind rc = Build(true, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// *node becomes null once the node is in the nest. If it is still set after an error, the caller
// keeps the node and must free it.
ErrorKind TraceNestInsert(TraceNestNode_t** node, TraceNestNode_t** ring) {
  const ErrorKind rc = InsertWith(INSERT_PLAIN, false, node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceNestInsertTouching(TraceNestNode_t** node, TraceNestNode_t** ring) {
  const ErrorKind rc = InsertWith(INSERT_PLAIN, true, node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Whether a trace counts as closed is judged in XY here, so ends that differ only in z do not by
// themselves make it open.
ErrorKind TraceNestBuildMixed(TraceNestNode_t** ring) {
  const ErrorKind rc = BuildMixed(false, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceNestBuildMixedTouching(TraceNestNode_t** ring) {
  const ErrorKind rc = BuildMixed(true, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// See ModeKind for the values of mode. Ownership of *node is told the same way as in
// TraceNestInsert.
ErrorKind TraceNestInsertMode(int32_t mode, TraceNestNode_t** node, TraceNestNode_t** ring) {
  const ErrorKind rc = InsertWith(ModeKind(mode), false, node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceNestInsertModeTouching(int32_t mode, TraceNestNode_t** node, TraceNestNode_t** ring) {
  const ErrorKind rc = InsertWith(ModeKind(mode), true, node, ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Tests -------------------------------------------------------------------

ErrorKind TraceNestTraceInTrace(const Trace_t* a, const Trace_t* b, int32_t* state) {
  if (state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TraceInTraceOnce(a, b, nullptr, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// bBox replaces the measurement of b and is not checked against it, so it has to be the box
// TraceBox gives for b in its present shape. Its z range is ignored.
ErrorKind TraceNestTraceInTraceBoxed(const Trace_t* a, const Trace_t* b, const Box_t* bBox, int32_t* state) {
  if (state == nullptr || bBox == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TraceInTraceOnce(a, b, bBox, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Compares the two boundaries only, so a node a lying in a hole of b still counts as inside b.
ErrorKind TraceNestNodeInNode(const TraceNestNode_t* a, const TraceNestNode_t* b, int32_t* state) {
  if (a == nullptr || b == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = TraceNestTraceInTrace(a->boundary, b->boundary, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The region is what lies inside the node's boundary but in none of the children. For a square
// from 0 to 10 with a hole from 4 to 6, the point (2, 5) is inside, (4, 5) on the boundary and (5,
// 5) outside. Passing null for children tests the outer boundary alone.
ErrorKind TraceNestPointInNode(const Vec3_t* point, const TraceNestNode_t* node, const TraceNestNode_t* children,
                               int32_t* state) {
  if (point == nullptr || node == nullptr || state == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  Box_t box;
  BoxInitEmpty(&box);
  TraceBox(node->boundary, &box);
  // The comparisons are strict, so a point exactly on the edge of the box still gets the full
  // test.
  if (point->x > box.max[0] || point->x < box.min[0] || point->y > box.max[1] || point->y < box.min[1]) {
    return ERR_OK;
  }
  ErrorKind rc = TraceContainsPoint(point, node->boundary, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Outside or on the outer boundary is final; holes matter only for a point inside.
  if (*state != TRACE_NEST_INSIDE || children == nullptr) return ERR_OK;
  const TraceNestNode_t* c = children;
  do {
    int32_t s = TRACE_NEST_OUTSIDE;
    rc = TraceContainsPoint(point, c->boundary, &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (s == TRACE_NEST_ON_BOUNDARY) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return ERR_OK;
    }
    // In a hole means outside this region. An island in that hole may still contain the point,
    // which TraceNestClassifyPoint looks into.
    if (s == TRACE_NEST_INSIDE) {
      *state = TRACE_NEST_OUTSIDE;
      return ERR_OK;
    }
    c = TraceNestNext(c);
  } while (c != children);
  *state = TRACE_NEST_INSIDE;
  return ERR_OK;
}

// *state is read as well as written: set it to outside before the call, because inside or
// on-boundary counts as already decided and returns at once. An empty ring leaves it unchanged.
ErrorKind TraceNestClassifyPoint(const Vec3_t* point, const TraceNestNode_t* ring, int32_t* state) {
  if (ring == nullptr || state == nullptr || *state == TRACE_NEST_INSIDE || *state == TRACE_NEST_ON_BOUNDARY) {
    return ERR_OK;
  }
  const TraceNestNode_t* n = ring;
  do {
    ErrorKind rc = TraceNestPointInNode(point, n, n->children, state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
    if (n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
        // The node reported outside for a point in one of its holes, so the islands within the
        // holes are asked next, each as a region with its own children.
        if (c->children != nullptr) {
          rc = TraceNestClassifyPoint(point, c->children, state);
          if (rc != ERR_OK) return ErrorFail(rc, kSrc);
          if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
        }
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Searches the node and the children given, not deeper levels. The node's result goes straight to
// the outputs, and a child replaces it only when strictly nearer, so on a tie the node or the
// earlier child stays the winner. A null point or node leaves the outputs untouched.
void TraceNestNodeNearestPoint(const Vec3_t* point, TraceNestNode_t* node, TraceNestNode_t* children,
                               TraceNestNode_t** winner, Vec3_t* nearest, double* distance, TraceVertex_t** vertex0,
                               TraceVertex_t** vertex1, RingNode_t** startNode, RingNode_t** nextNode, double* param) {
  if (point == nullptr || node == nullptr) return;
  double best = kTraceFarDistance;
  TraceNearestPointXY(point, node->boundary, nearest, &best, param, vertex0, vertex1, startNode, nextNode);
  if (winner != nullptr) *winner = node;
  if (children != nullptr) {
    TraceNestNode_t* c = children;
    do {
      // Each child is measured into locals, so that a child farther away does not overwrite the
      // best result so far.
      Vec3_t p{};
      double d = kTraceFarDistance, t = 0.0;
      TraceVertex_t* v0 = nullptr;
      TraceVertex_t* v1 = nullptr;
      RingNode_t* s = nullptr;
      RingNode_t* x = nullptr;
      TraceNearestPointXY(point, c->boundary, &p, &d, &t, &v0, &v1, &s, &x);
      if (d < best) {
        best = d;
        if (winner != nullptr) *winner = c;
        if (nearest != nullptr) *nearest = p;
        if (param != nullptr) *param = t;
        if (vertex0 != nullptr) *vertex0 = v0;
        if (vertex1 != nullptr) *vertex1 = v1;
        if (startNode != nullptr) *startNode = s;
        if (nextNode != nullptr) *nextNode = x;
      }
      c = TraceNestNext(c);
    } while (c != children);
  }
  if (distance != nullptr) *distance = best;
}

int TraceIsNearPointXY(const Vec3_t* point, double distance, const Trace_t* trace) {
  if (point == nullptr || trace == nullptr) return 0;
  // A null cursor starts the walk at the first segment; TraceNextSegment moves it on and ends the
  // loop after the last.
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) {
    const Vec3_t a = TraceVertexPos(s.vertex[0]);
    const Vec3_t b = TraceVertexPos(s.vertex[1]);
    Vec3_t foot{};
    double t = 0.0, d = DBL_MAX;
    if (s.kind == TRACE_SEG_LINE) {
      CvProjectOnSegment2D(point, &a, &b, &foot, &t, &d);
    } else if (TraceSegmentIsArc(&s)) {
      const Vec3_t c = TraceVertexPos(s.vertex[2]);
      CvArcNearestPoint2D(TraceSegmentArcFlag(&s), point, &a, &b, &c, &foot, &t, &d);
    } else {
      // A single vertex is near when the point is.
      const double dx = point->x - a.x, dy = point->y - a.y;
      d = std::sqrt(dx * dx + dy * dy);
    }
    // Strictly nearer is required: with a distance of 2, a point 1.9 away counts and one exactly 2
    // away does not, so a distance of 0 never finds anything.
    if (distance > d) return 1;
  }
  return 0;
}

// Looks at the top level and its direct children only; islands inside holes are not measured. What
// counts is the distance to a boundary, so a point deep inside a region is not near.
int TraceNestIsNearPointXY(const Vec3_t* point, double distance, const TraceNestNode_t* ring) {
  if (ring == nullptr) return 0;
  const TraceNestNode_t* n = ring;
  do {
    if (TraceIsNearPointXY(point, distance, n->boundary)) return 1;
    if (n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
        if (TraceIsNearPointXY(point, distance, c->boundary)) return 1;
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return 0;
}

// ---- Orientation, boxes, walks ---------------------------------------------------

ErrorKind TraceNestNodeOrient(TraceNestNode_t* node) {
  if (node == nullptr) return ERR_OK;
  // Outer boundaries get orientation 1 and the direct children -1. Deeper levels are left to
  // TraceNestOrient.
  ErrorKind rc = OrientTo(node, 1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (node->children == nullptr) return ERR_OK;
  Node* c = node->children;
  do {
    rc = OrientTo(c, -1);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    c = TraceNestNext(c);
  } while (c != node->children);
  return ERR_OK;
}

// Each step orients two levels and then goes on with the children of the holes, so the signs
// alternate with depth: levels 0, 2, 4 get 1 and levels 1, 3 get -1.
ErrorKind TraceNestOrient(TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  Node* n = ring;
  do {
    ErrorKind rc = TraceNestNodeOrient(n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (n->children != nullptr) {
      Node* c = n->children;
      do {
        rc = TraceNestOrient(c->children);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Reverses every level, so a nest with alternating orientations still alternates, with the signs
// exchanged.
void TraceNestReverse(TraceNestNode_t* ring) {
  if (ring == nullptr) return;
  Node* n = ring;
  do {
    if (n->boundary != nullptr) RingReverse(n->boundary);
    TraceNestReverse(n->children);
    n = TraceNestNext(n);
  } while (n != ring);
}

// Adds to *box rather than starting afresh, so the caller must initialise it first.
// TraceNestNodeBox uses this to extend the node's own box.
ErrorKind TraceNestSubtreeBox(const TraceNestNode_t* ring, Box_t* box) {
  if (ring == nullptr || box == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const Node* n = ring;
  do {
    Box_t b;
    BoxInitEmpty(&b);
    TraceBox(n->boundary, &b);
    BoxUnion(box, &b, box);
    if (n->children != nullptr) {
      const ErrorKind rc = TraceNestSubtreeBox(n->children, box);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

ErrorKind TraceNestNodeBox(const TraceNestNode_t* node, Box_t* box) {
  if (node == nullptr || box == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  BoxInitEmpty(box);
  TraceBox(node->boundary, box);
  if (node->children != nullptr) {
    const ErrorKind rc = TraceNestSubtreeBox(node->children, box);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Takes in the top-level boundaries only, whereas TraceNestNodeBox covers all levels below its
// node.
ErrorKind TraceNestBox(const TraceNestNode_t* ring, Box_t* box) {
  if (ring == nullptr || box == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  BoxInitEmpty(box);
  const Node* n = ring;
  do {
    Box_t b;
    BoxInitEmpty(&b);
    TraceBox(n->boundary, &b);
    BoxUnion(box, &b, box);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// Visits a parent before its children. The first nonzero result stops the walk at every level and
// is returned. The visitor must not unlink or free the node, since its children and its next
// pointer are read after the call.
int TraceNestVisit(TraceNestNode_t* ring, void* context, TraceNestVisitor visit) {
  if (ring == nullptr || visit == nullptr) return 0;
  Node* n = ring;
  do {
    int r = visit(context, n);
    if (r != 0) return r;
    r = TraceNestVisit(n->children, context, visit);
    if (r != 0) return r;
    n = TraceNestNext(n);
  } while (n != ring);
  return 0;
}

// The counter holds the level above the ring: starting from 0, the top level gets 1 and its
// children 2. Each call undoes its own increment, so the counter ends at its starting value.
void TraceNestSetDepth(TraceNestNode_t* ring, int32_t* counter) {
  if (ring == nullptr || counter == nullptr) return;
  ++*counter;
  Node* n = ring;
  do {
    n->depth = *counter;
    TraceNestSetDepth(n->children, counter);
    n = TraceNestNext(n);
  } while (n != ring);
  --*counter;
}

// Removes each child that has the same orientation as its parent and puts its children in its
// place, then goes one level down. A node of orientation 1 holding a 1 that holds a -1 ends up
// holding the -1 directly.
ErrorKind TraceNestMergeSameOrientation(TraceNestNode_t* ring) {
  if (ring == nullptr) return ERR_OK;
  Node* n = ring;
  do {
    int32_t o = 0;
    ErrorKind rc = OrientationOf(n, &o);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Node* kept = nullptr;
    while (n->children != nullptr) {
      Node* c = PopFirst(&n->children);
      int32_t co = 0;
      rc = OrientationOf(c, &co);
      if (rc != ERR_OK) {
        // Puts the child and those not yet looked at back under the node, so the nest stays whole;
        // merges already made are not undone.
        Append(c, &kept);
        AppendRing(n->children, &kept);
        n->children = kept;
        return ErrorFail(rc, kSrc);
      }
      if (co == o) {
        // The lifted children join the ring this loop is emptying, so they are compared with the
        // node too.
        AppendRing(c->children, &n->children);
        c->children = nullptr;
        // Only the record goes. The merged child's boundary is not freed and stays with whoever
        // else holds the trace.
        FreeNodeRecord(c);
      } else {
        Append(c, &kept);
      }
    }
    n->children = kept;
    rc = TraceNestMergeSameOrientation(n->children);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

// ---- Taking traces out ---------------------------------------------------------

ErrorKind TraceNestMoveRegionTraces(TraceNestNode_t* node, TraceListNode_t** list) {
  const ErrorKind rc = TakeRegion(TAKE_MOVE, node, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The nest keeps pointing at the traces now in the list. If the list is to own them, free the nest
// with TraceNestFree, which leaves boundaries alone.
ErrorKind TraceNestShareRegionTraces(TraceNestNode_t* node, TraceListNode_t** list) {
  const ErrorKind rc = TakeRegion(TAKE_SHARE, node, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The list gets traces of its own, so it and the nest can be freed independently.
ErrorKind TraceNestCopyRegionTraces(TraceNestNode_t* node, TraceListNode_t** list) {
  const ErrorKind rc = TakeRegion(TAKE_COPY, node, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Empties the whole nest region by region. The nodes remain, without boundaries, and still have to
// be freed.
ErrorKind TraceNestTakeRegionTraces(TraceNestNode_t* ring, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = TakeRegions(TAKE_MOVE, ring, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Same order as TraceNestTakeRegionTraces, but the nodes keep their boundaries and share them with
// the list.
ErrorKind TraceNestListRegionTraces(TraceNestNode_t* ring, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = TakeRegions(TAKE_SHARE, ring, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceNestCopyToList(TraceNestNode_t* ring, TraceListNode_t** list) {
  if (ring == nullptr) return ERR_OK;
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Node* n = ring;
  do {
    ErrorKind rc = TakeOne(TAKE_COPY, n, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceNestCopyToList(n->children, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

ErrorKind TraceNestTakeTracesChildrenFirst(TraceNestNode_t* ring, TraceListNode_t** list) {
  if (ring == nullptr) return ERR_OK;
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Node* n = ring;
  do {
    ErrorKind rc = TraceNestTakeTracesChildrenFirst(n->children, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TakeOne(TAKE_MOVE, n, list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    n = TraceNestNext(n);
  } while (n != ring);
  return ERR_OK;
}

namespace {

// The common loop of the two orientation flattenings; `inner` selects the
// variant in which a parent of the wanted orientation with a like child
// gives way to its children.
ErrorKind FlattenByOrientation(int32_t wanted, bool inner, Node** nest, TraceListNode_t** list) {
  if (nest == nullptr || list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (*nest == nullptr) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // The count is fixed first because nodes go back to the end of the same ring. Each original
  // top-level node is looked at once; children lifted here are not themselves compared with
  // wanted.
  const int count = CountRing(*nest);
  for (int i = 0; i < count; ++i) {
    Node* n = PopFirst(nest);
    int32_t o = 0;
    rc = OrientationOf(n, &o);
    if (rc != ERR_OK) {
      // A failure uses up the nest. The node goes back first so that it is freed along with the
      // others; traces already in the list stay there.
      Append(n, nest);
      TraceNestFreeAll(nest);
      return ErrorFail(rc, kSrc);
    }
    if (o == wanted) {
      Append(n, nest);
    } else {
      // A top-level node of another orientation is dropped with its boundary, and its children
      // move up to the top level.
      AppendRing(n->children, nest);
      n->children = nullptr;
      RingDestroy(&n->boundary);
      FreeNodeRecord(n);
    }
  }
  while (*nest != nullptr) {
    Node* p = PopFirst(nest);
    int32_t o = 0;
    rc = OrientationOf(p, &o);
    bool gaveWay = false;
    int pending = rc == ERR_OK ? CountRing(p->children) : 0;
    for (int i = 0; i < pending && rc == ERR_OK; ++i) {
      Node* c = PopFirst(&p->children);
      int32_t co = 0;
      rc = OrientationOf(c, &co);
      if (rc != ERR_OK) {
        Append(c, &p->children);
        break;
      }
      if (co != o) {
        Append(c, &p->children);
        continue;
      }
      // With wanted 1, a parent of 1 holding a child of 1 is discarded in favour of that child.
      // The child and the parent's other children join the nest and are handled later as parents
      // themselves, and the parent's trace never reaches the list.
      if (inner && o == wanted) {
        Append(c, nest);
        AppendRing(p->children, nest);
        p->children = nullptr;
        gaveWay = true;
        break;
      }
      pending += CountRing(c->children);
      AppendRing(c->children, &p->children);
      c->children = nullptr;
      RingDestroy(&c->boundary);
      FreeNodeRecord(c);
    }
    if (rc != ERR_OK) {
      Append(p, nest);
      TraceNestFreeAll(nest);
      return ErrorFail(rc, kSrc);
    }
    if (gaveWay) {
      RingDestroy(&p->boundary);
      FreeNodeRecord(p);
      continue;
    }
    if (p->boundary != nullptr) {
      rc = Emit(p->boundary, list);
      if (rc != ERR_OK) {
        // The trace was not handed over, so it is still the node's and is freed with the nest.
        Append(p, nest);
        TraceNestFreeAll(nest);
        return ErrorFail(rc, kSrc);
      }
      p->boundary = nullptr;
    }
    // The remaining children are queued behind the nodes already waiting, so a parent's trace
    // stands in the list before theirs.
    AppendRing(p->children, nest);
    p->children = nullptr;
    FreeNodeRecord(p);
  }
  return ERR_OK;
}

}  // namespace

// Uses up the nest either way: after success *nest is null and the surviving traces are in the
// list, after a failure the rest has been freed.
ErrorKind TraceNestFlattenByOrientation(int32_t wanted, TraceNestNode_t** nest, TraceListNode_t** list) {
  const ErrorKind rc = FlattenByOrientation(wanted, false, nest, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Keeps the inner of two like-oriented boundaries when they have the wanted orientation, where
// TraceNestFlattenByOrientation keeps the outer one.
ErrorKind TraceNestFlattenByOrientationInner(int32_t wanted, TraceNestNode_t** nest, TraceListNode_t** list) {
  const ErrorKind rc = FlattenByOrientation(wanted, true, nest, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceNestFlattenAlternating(TraceNestNode_t** nest, TraceListNode_t** list) {
  if (nest == nullptr || list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  // Finished nodes wait here until the whole nest is sorted, so a failed orientation test leaves
  // the list untouched.
  Node* finished = nullptr;
  ErrorKind rc = ERR_OK;
  while (*nest != nullptr && rc == ERR_OK) {
    Node* p = PopFirst(nest);
    int32_t o = 0;
    rc = OrientationOf(p, &o);
    if (rc != ERR_OK) {
      Append(p, nest);
      break;
    }
    // Without an orientation there is nothing to compare the children with, so the node is dropped
    // together with everything below it.
    if (o == 0) {
      DestroySubtree(p);
      continue;
    }
    int pending = CountRing(p->children);
    for (int i = 0; i < pending; ++i) {
      Node* c = PopFirst(&p->children);
      int32_t co = 0;
      rc = OrientationOf(c, &co);
      if (rc != ERR_OK) {
        Append(c, &p->children);
        break;
      }
      // A child of the opposite orientation survives and is queued as a parent of its own. One of
      // the same orientation or of 0 is dropped below, and its children move up to p.
      if (co != o && co != 0) {
        Append(c, nest);
        continue;
      }
      // The lifted children are added to the rounds, so they are tested as well. Two children, one
      // of them dropped with three of its own, make five rounds, after which p has no children
      // left.
      pending += CountRing(c->children);
      AppendRing(c->children, &p->children);
      c->children = nullptr;
      RingDestroy(&c->boundary);
      FreeNodeRecord(c);
    }
    if (rc != ERR_OK) {
      Append(p, nest);
      break;
    }
    Append(p, &finished);
  }
  if (rc != ERR_OK) {
    AppendRing(finished, nest);
    TraceNestFreeAll(nest);
    return ErrorFail(rc, kSrc);
  }
  while (finished != nullptr) {
    Node* p = PopFirst(&finished);
    if (p->boundary != nullptr) {
      rc = Emit(p->boundary, list);
      if (rc != ERR_OK) {
        // Traces already emitted stay in the list; this node and those still waiting are freed
        // with their boundaries.
        Append(p, &finished);
        TraceNestFreeAll(&finished);
        return ErrorFail(rc, kSrc);
      }
      p->boundary = nullptr;
    }
    FreeNodeRecord(p);
  }
  return ERR_OK;
}

// ---- Restructuring ---------------------------------------------------------------

void TraceNestFlattenNodes(TraceNestNode_t** nest, TraceNestNode_t** out) {
  if (nest == nullptr || out == nullptr) return;
  while (*nest != nullptr) {
    Node* n = PopFirst(nest);
    // Once the children are detached, the node can join the flat ring alone. Parents come before
    // their children, and *nest ends up empty.
    Node* kids = n->children;
    n->children = nullptr;
    Append(n, out);
    TraceNestFlattenNodes(&kids, out);
  }
}

ErrorKind TraceNestFlattenInPlace(TraceNestNode_t* first) {
  if (first == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // The first node is taken out first and appended first to an empty ring, so it is still the
  // head. The caller's pointer then stands for the flat ring, which is why no new head is
  // returned.
  Node* ring = first;
  Node* out = nullptr;
  TraceNestFlattenNodes(&ring, &out);
  return ERR_OK;
}

ErrorKind TraceNestSplitLevels(TraceNestNode_t** nest) {
  if (nest == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Node* out = nullptr;
  while (*nest != nullptr) {
    Node* n = PopFirst(nest);
    if (n->children != nullptr) {
      Node* h = n->children;
      do {
        if (h->children != nullptr) {
          // The islands queue behind the nodes still waiting and are split in their turn, so all
          // regions of one level come before those of the next.
          AppendRing(h->children, nest);
          h->children = nullptr;
        }
        h = TraceNestNext(h);
      } while (h != n->children);
    }
    Append(n, &out);
  }
  *nest = out;
  return ERR_OK;
}

ErrorKind TraceNestSplitLevelsInto(TraceNestNode_t** ring, TraceNestNode_t** out) {
  if (ring == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  while (*ring != nullptr) {
    Node* n = PopFirst(ring);
    Node* collected = nullptr;
    if (n->children != nullptr) {
      Node* h = n->children;
      do {
        if (h->children != nullptr) {
          Node* islands = h->children;
          h->children = nullptr;
          // The result can be dropped, because a null argument is the only error and both
          // addresses are those of locals.
          TraceNestSplitLevelsInto(&islands, &collected);
        }
        h = TraceNestNext(h);
      } while (h != n->children);
    }
    Append(n, out);
    AppendRing(collected, out);
  }
  return ERR_OK;
}

ErrorKind TraceNestSplitLevelsDepthFirst(TraceNestNode_t** nest) {
  if (nest == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Node* out = nullptr;
  TraceNestSplitLevelsInto(nest, &out);
  *nest = out;
  return ERR_OK;
}

// ---- Freeing ---------------------------------------------------------------------

namespace {

// Frees every node of the nest, however deep, with the given release of
// one node: each node's children join the ring before it goes, so nothing
// recurses along the nesting.
template <typename Release>
void FreeNestNodes(TraceNestNode_t** nest, Release release) {
  while (*nest != nullptr) {
    Node* n = PopFirst(nest);
    if (n->children != nullptr) BsListAppendListTyped(n->children, nest);
    n->children = nullptr;
    release(n);
  }
}

}  // namespace

// Frees records and attachments but leaves the boundaries alone, as needed when the traces were
// moved to a list or are shared with one.
ErrorKind TraceNestFree(TraceNestNode_t** nest) {
  if (nest == nullptr) return ERR_OK;
  FreeNestNodes(nest, [](Node* n) { FreeNodeRecord(n); });
  return ERR_OK;
}

// Frees boundaries and bare records. The attachments traceLists, innerNest and traceList are not
// released, so they must be empty or held elsewhere.
ErrorKind TraceNestFreeWithTraces(TraceNestNode_t** nest) {
  if (nest == nullptr) return ERR_OK;
  FreeNestNodes(nest, [](Node* n) {
    RingDestroy(&n->boundary);
    free(n);
  });
  return ERR_OK;
}

// Frees boundaries, attachments and records, which is how the flattening functions discard a nest
// after a failure. It calls itself only for the inner nests hung on nodes, through FreeNodeRecord.
ErrorKind TraceNestFreeAll(TraceNestNode_t** nest) {
  if (nest == nullptr) return ERR_OK;
  FreeNestNodes(nest, [](Node* n) {
    RingDestroy(&n->boundary);
    FreeNodeRecord(n);
  });
  return ERR_OK;
}
