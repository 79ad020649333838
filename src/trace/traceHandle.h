// Owning handles for traces and trace lists held across the failure exits of
// the kernel's own C++ code: whatever a handle still holds when it goes out
// of scope is destroyed; Release hands the record on.
#pragma once

#include "trace/trace.h"

struct TraceOwner {
  Trace_t* trace = nullptr;
  TraceOwner() = default;
  explicit TraceOwner(Trace_t* t) : trace(t) {}
  TraceOwner(const TraceOwner&) = delete;
  TraceOwner& operator=(const TraceOwner&) = delete;
  ~TraceOwner() { RingDestroy(&trace); }
  Trace_t* Release() {
    Trace_t* t = trace;
    trace = nullptr;
    return t;
  }
};

struct TraceListOwner {
  TraceListNode_t* list = nullptr;
  TraceListOwner() = default;
  explicit TraceListOwner(TraceListNode_t* l) : list(l) {}
  TraceListOwner(const TraceListOwner&) = delete;
  TraceListOwner& operator=(const TraceListOwner&) = delete;
  ~TraceListOwner() { TraceFreeList(&list); }
  TraceListNode_t* Release() {
    TraceListNode_t* l = list;
    list = nullptr;
    return l;
  }
};
