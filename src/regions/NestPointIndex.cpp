// Point classification against a nest with its boxes worked out once.
#include "regions/internal/NestPointIndex.h"

#include "trace/traceMeasure.h"

namespace {

const char kSrc[] = "src/NestPointIndex";

// The same test as TraceNestPointInNode's box check: outside when the point
// lies beyond the box in X or Y.
bool OutsideBox(const Vec3_t& p, const Box_t& b) {
  return p.x > b.max[0] || p.x < b.min[0] || p.y > b.max[1] || p.y < b.min[1];
}

ErrorKind Classify(const NestPointRing_t& ring, const Vec3_t* point, int32_t* state) {
  for (const NestPointEntry_t& e : ring.entries) {
    if (!OutsideBox(*point, e.box)) {
      const ErrorKind rc = TraceNestPointInNode(point, e.node, e.node->children, state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
    }
    for (const NestPointRing_t& inner : e.inner) {
      const ErrorKind rc = Classify(inner, point, state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (*state != TRACE_NEST_OUTSIDE) return ERR_OK;
    }
  }
  return ERR_OK;
}

}  // namespace

void NestPointIndexBuild(const TraceNestNode_t* ring, NestPointRing_t* index) {
  index->entries.clear();
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    NestPointEntry_t e{};
    e.node = n;
    BoxInitEmpty(&e.box);
    TraceBox(n->boundary, &e.box);
    if (n->children != nullptr) {
      const TraceNestNode_t* c = n->children;
      do {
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

ErrorKind NestPointIndexClassify(const NestPointRing_t* index, const Vec3_t* point, int32_t* state) {
  if (index == nullptr || point == nullptr || state == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *state = TRACE_NEST_OUTSIDE;
  const ErrorKind rc = Classify(*index, point, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
