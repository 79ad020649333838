// A region for tests: a trace nest built from closed traces, the first the
// outer boundary and the others its holes; the list owns the traces.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

struct NestRegion {
  OwnedTraceList traces;
  TraceNestNode_t* nest = nullptr;
  explicit NestRegion(const std::vector<Trace_t*>& boundaries) {
    for (Trace_t* t : boundaries) EXPECT_EQ(TraceListAppend(t, &traces.l), ERR_OK);
    EXPECT_EQ(TraceNestFromList(traces.l, &nest), ERR_OK);
    EXPECT_EQ(TraceNestBuild(&nest), ERR_OK);
  }
  NestRegion(const NestRegion&) = delete;
  NestRegion& operator=(const NestRegion&) = delete;
  ~NestRegion() { TraceNestFree(&nest); }
  // The outer boundary, then the holes in child order.
  std::vector<Trace_t*> Boundaries() const {
    std::vector<Trace_t*> out{nest->boundary};
    const TraceNestNode_t* h = nest->children;
    if (h == nullptr) return out;
    do {
      out.push_back(h->boundary);
      h = TraceNestNext(h);
    } while (h != nest->children);
    return out;
  }
};
