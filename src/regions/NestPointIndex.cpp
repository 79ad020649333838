// Point classification against a nest with its boxes worked out once.
#include "regions/internal/NestPointIndex.h"

namespace {

const char kSrc[] = "src/NestPointIndex";

// Tests of one boundary after which it is prepared: a loop met by a few
// points is cheaper to walk than to prepare.
constexpr int kNestPointPrepareAfter = 3;

// The same test as TraceNestPointInNode's box check: outside when the point
// lies beyond the box in X or Y.
bool OutsideBox(const Vec3_t& p, const Box_t& b) {
  return p.x > b.max[0] || p.x < b.min[0] || p.y > b.max[1] || p.y < b.min[1];
}

// Tests one boundary and writes to the loop as it goes: tests counts up until a prepared form
// exists, so even a query changes the index, and one index must not be queried from two threads at
// once.
ErrorKind ContainsPoint(const Vec3_t* point, NestPointLoop_t* loop, int32_t* state) {
  ErrorKind rc = ERR_OK;
  // With the limit at 3, tests 1 to 3 walk the trace and the fourth prepares it; later tests skip
  // the count and reuse the prepared form, which the loop owns.
  if (loop->prepared == nullptr && ++loop->tests > kNestPointPrepareAfter) {
    TraceContainment_t* c = nullptr;
    rc = TraceContainmentCreate(loop->trace, &c);
    loop->prepared.reset(c);
  }
  if (rc == ERR_OK) {
    rc = loop->prepared != nullptr ? TraceContainmentTest(point, loop->prepared.get(), state)
                                   : TraceContainsPoint(point, loop->trace, state);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// TraceNestPointInNode with the node's box taken from the entry.
ErrorKind PointInNode(const Vec3_t* point, NestPointEntry_t* e, int32_t* state) {
  *state = TRACE_NEST_OUTSIDE;
  // A point exactly on the box's edge passes on to the boundary test, since it may lie on the
  // boundary itself.
  if (OutsideBox(*point, e->box)) return ERR_OK;
  ErrorKind rc = ContainsPoint(point, &e->boundary, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*state != TRACE_NEST_INSIDE || e->children.empty()) return ERR_OK;
  for (NestPointLoop_t& child : e->children) {
    int32_t s = TRACE_NEST_OUTSIDE;
    rc = ContainsPoint(point, &child, &s);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (s == TRACE_NEST_ON_BOUNDARY) {
      *state = TRACE_NEST_ON_BOUNDARY;
      return ERR_OK;
    }
    // Inside a child means in a hole of this node, so the first such child settles the answer
    // without testing the rest.
    if (s == TRACE_NEST_INSIDE) {
      *state = TRACE_NEST_OUTSIDE;
      return ERR_OK;
    }
  }
  *state = TRACE_NEST_INSIDE;
  return ERR_OK;
}

// Depth first, stopping at the first entry that does not answer outside. An empty ring leaves
// state as the caller set it.
ErrorKind Classify(NestPointRing_t& ring, const Vec3_t* point, int32_t* state) {
  for (NestPointEntry_t& e : ring.entries) {
    ErrorKind rc = PointInNode(point, &e, state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
    // Outside may also mean in a hole, where a deeper node can still hold the point. With squares
    // 0 to 10, hole 2 to 8 and island 4 to 6, the centre (5, 5) is outside the first entry but
    // inside the island's.
    for (NestPointRing_t& inner : e.inner) {
      rc = Classify(inner, point, state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
    }
  }
  return ERR_OK;
}

}  // namespace

// Nodes and traces are borrowed, so the nest must outlive the index. Rebuilding drops the counts
// and prepared forms.
void NestPointIndexBuild(const TraceNestNode_t* ring, NestPointRing_t* index) {
  index->entries.clear();
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    NestPointEntry_t e{};
    e.node = n;
    BoxInitEmpty(&e.box);
    TraceBox(n->boundary, &e.box);
    e.boundary.trace = n->boundary;
    if (n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
        e.children.emplace_back();
        e.children.back().trace = c->boundary;
        // A hole's own children are filled nodes again, so they become a ring of entries two
        // levels down.
        if (c->children != nullptr) {
          e.inner.emplace_back();
          NestPointIndexBuild(c->children, &e.inner.back());
        }
        c = TraceNestNext(c);
      } while (c != n->children);
    }
    index->entries.push_back(std::move(e));
    n = TraceNestNext(n);
  } while (n != ring);
}

ErrorKind NestPointIndexClassify(NestPointRing_t* index, const Vec3_t* point, int32_t* state) {
  if (index == nullptr || point == nullptr || state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = Classify(*index, point, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The holes come from the ring passed in, not from node->children, and inner stays empty: islands
// within holes count as outside.
void NestPointEntryBuild(const TraceNestNode_t* node, const TraceNestNode_t* children, NestPointEntry_t* entry) {
  *entry = NestPointEntry_t{};
  entry->node = node;
  BoxInitEmpty(&entry->box);
  // The entry keeps a null node, which NestPointInNodeTest answers with ERR_EMPTY.
  if (node == nullptr) return;
  TraceBox(node->boundary, &entry->box);
  entry->boundary.trace = node->boundary;
  if (children == nullptr) return;
  const TraceNestNode_t* c = children;
  do {
    entry->children.emplace_back();
    entry->children.back().trace = c->boundary;
    c = TraceNestNext(c);
  } while (c != children);
}

ErrorKind NestPointInNodeTest(NestPointEntry_t* entry, const Vec3_t* point, int32_t* state) {
  if (entry == nullptr || entry->node == nullptr || point == nullptr || state == nullptr)
    return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = PointInNode(point, entry, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
