// Height fields of the CGBuffer family for the tests: a grid laid out over a
// rectangle and filled from a function of the node point, the vertices of a
// trace as points, a one-trace region node, and a cancelling monitor.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "base/progressMonitor.h"
#include "buffers/GBuffer.h"
#include "tests/support/cancel_monitor.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace gbuffertest {

// Lays g out over [x0, x1] x [y0, y1] at the cell size and fills every node
// from f(x, y).
inline void Fill(CGBuffer* g, double x0, double x1, double y0, double y1, double cell,
                 const std::function<double(double, double)>& f) {
  const Box_t box{{x0, y0, 0}, {x1, y1, 0}};
  const Vec3_t margin{0, 0, 0};
  ASSERT_EQ(g->GbufSetup(&box, &margin, 1e-3, cell, cell), ERR_OK);
  for (int32_t i = 0; i < g->nx; ++i) {
    for (int32_t j = 0; j < g->ny; ++j) {
      const Vec3_t p = g->NodePoint(i, j);
      g->SetHeight(i, j, static_cast<float>(f(p.x, p.y)));
    }
  }
}

inline std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  const RingNode_t* n = t->nodes;
  do {
    out.push_back(*TraceNodeVertex(n));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

inline std::vector<Trace_t*> Traces(TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// A closed polyline trace through the points (the first repeated at the end).
inline Trace_t* Polygon(const std::vector<Vec3_t>& pts, bool close = true) {
  Trace_t* t = nullptr;
  for (const Vec3_t& p : pts) TraceAddPoint(&p, &t);
  if (close && !pts.empty()) TraceAddPoint(&pts.front(), &t);
  return t;
}

// A region node (zeroed, linked to itself) with the boundary and the given
// holes as its children. Free with FreeRegion.
inline TraceNestNode_t* Region(Trace_t* boundary, const std::vector<Trace_t*>& holes = {}) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  n->next = n->prev = n;
  n->boundary = boundary;
  for (Trace_t* h : holes) {
    auto* c = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
    c->next = c->prev = c;
    c->boundary = h;
    BsListAppend(c, reinterpret_cast<BsListNode_t**>(&n->children));
  }
  return n;
}

inline void FreeRegion(TraceNestNode_t* n) {
  if (n == nullptr) return;
  if (n->children != nullptr) {
    TraceNestNode_t* c = n->children;
    do {
      TraceNestNode_t* next = TraceNestNext(c);
      RingDestroy(&c->boundary);
      free(c);
      c = next;
    } while (c != n->children);
  }
  RingDestroy(&n->boundary);
  free(n);
}

// Answers "cancel" from the given call on.
using testsupport::CancelAfter;

}  // namespace gbuffertest
