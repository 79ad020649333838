// Point classification against a nest of many regions with the box of every
// node worked out once: TraceNestClassifyPoint works out the box of each
// top-level boundary again for every point, which dominates when many points
// are tested against a nest of many loops. The answers are those of
// TraceNestClassifyPoint; nodes whose box does not hold the point are passed
// without looking at their boundary, and a boundary tested often is prepared
// for containment tests (TraceContainmentCreate), which give the states
// TraceContainsPoint gives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"

struct NestPointEntry_t;

struct NestPointContainmentFree {
  void operator()(TraceContainment_t* c) const { TraceContainmentFree(&c); }
};

// A boundary tested through the index: by TraceContainsPoint for its first
// tests, prepared once it has been tested kNestPointPrepareAfter times.
struct NestPointLoop_t {
  const Trace_t* trace = nullptr;
  int tests = 0;
  std::unique_ptr<TraceContainment_t, NestPointContainmentFree> prepared;
};

// One ring of the nest: its nodes in order with their boxes.
struct NestPointRing_t {
  std::vector<NestPointEntry_t> entries;
};

struct NestPointEntry_t {
  const TraceNestNode_t* node;
  Box_t box;  // of the node's boundary (XY read)
  NestPointLoop_t boundary;
  std::vector<NestPointLoop_t> children;  // the node's children, in order
  // The rings TraceNestClassifyPoint descends into after this node: the
  // children rings of its children that have children, in order.
  std::vector<NestPointRing_t> inner;
};

// The index of the nest ring (null ring: an empty index). The nest must stay
// as it is while the index is used.
void NestPointIndexBuild(const TraceNestNode_t* ring, NestPointRing_t* index);
// As TraceNestClassifyPoint on the indexed ring, *state starting outside.
// The index prepares boundaries as it goes: one index serves one thread.
ErrorKind NestPointIndexClassify(NestPointRing_t* index, const Vec3_t* point, int32_t* state);

// One node with the children to leave out of it, for many points: the
// node's box worked out once and its loops prepared as they are tested
// often. NestPointInNodeTest answers as TraceNestPointInNode(point, node,
// children). The node and children must stay as they are while the entry is
// used; one entry serves one thread.
void NestPointEntryBuild(const TraceNestNode_t* node, const TraceNestNode_t* children, NestPointEntry_t* entry);
ErrorKind NestPointInNodeTest(NestPointEntry_t* entry, const Vec3_t* point, int32_t* state);
