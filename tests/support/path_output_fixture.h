// Shared by the tests of the pass output: traces with arcs, pass nodes with
// path and compensation codes, pass-list holders and nest nodes built by
// hand, tool positions, and a document's records as short tokens with the
// texts of its COMMAND records.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "position/Tpos.h"
#include "tests/support/cls_records.h"
#include "tests/support/trace_list_fixtures.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace path_output_test {

// One vertex of a hand-made trace; arc marks the interior point of an arc.
struct V {
  double x, y, z;
  bool arc = false;
};

inline Trace_t* MakeTrace(const std::vector<V>& vertices) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const V& v : vertices) {
    TraceVertex_t tv{};
    tv.x = v.x, tv.y = v.y, tv.z = v.z;
    tv.flags = v.arc ? TRACE_VF_ARC : 0;
    EXPECT_EQ(TraceAddVertex(t, &tv), ERR_OK);
  }
  return t;
}

// A pass node appended to *list, owning the trace.
inline TraceListNode_t* AddPass(TraceListNode_t** list, Trace_t* trace, int32_t pathCode = 101, int32_t comp = 0) {
  TraceListNode_t* n = nullptr;
  if (trace != nullptr) {
    EXPECT_EQ(TraceListNodeCreate(trace, &n), ERR_OK);
  } else {  // a node without trace, as the list operations allocate them
    n = static_cast<TraceListNode_t*>(calloc(1, sizeof(TraceListNode_t)));
    n->next = n;
    n->prev = n;
  }
  n->segmentCode = pathCode;
  n->entryKind = comp;
  BsListAppendTyped(n, list);
  return n;
}

// A new holder of the pass list appended to *holders (which take the list).
inline void AddHolder(TraceListListNode_t** holders, TraceListNode_t* passes) {
  auto* h = static_cast<TraceListListNode_t*>(calloc(1, sizeof(TraceListListNode_t)));
  h->next = h;
  h->prev = h;
  h->traces = passes;
  BsListAppendTyped(h, holders);
}

// A nest node owning its boundary (may be null), appended to *ring; freed
// with TraceNestFreeAll.
inline TraceNestNode_t* AddNode(TraceNestNode_t** ring, Trace_t* boundary) {
  auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  n->next = n;
  n->prev = n;
  n->boundary = boundary;
  BsListAppendTyped(n, ring);
  return n;
}

struct OwnedNest {
  TraceNestNode_t* nest = nullptr;
  OwnedNest() = default;
  OwnedNest(const OwnedNest&) = delete;
  OwnedNest& operator=(const OwnedNest&) = delete;
  ~OwnedNest() { TraceNestFreeAll(&nest); }
};

struct OwnedHolders {
  TraceListListNode_t* holders = nullptr;
  OwnedHolders() = default;
  OwnedHolders(const OwnedHolders&) = delete;
  OwnedHolders& operator=(const OwnedHolders&) = delete;
  ~OwnedHolders() { TraceListListFree(&holders); }
};

inline TposResult_t Position(double x, double y, double z, bool valid = true) {
  TposResult_t r{};
  TposReset(&r);
  r.pathPoint = {x, y, z};
  r.toolPosition = {x, y, z};
  if (valid) r.flags |= TPOS_F_VALID;
  return r;
}

inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s != nullptr && *s != 0; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// "G(x,y,z)" for a linear move, "M<code>" for a MARKER, "C" for a CIRCLE,
// "<major>:<minor>" for a COMMAND, "T<type>" for every other record.
inline std::string Describe(const ClsDocument_t* doc) {
  std::string s;
  for (const CLSToolOp_t* r : Records(doc)) {
    if (!s.empty()) s += ' ';
    char buf[160];
    if (ClsIsLinearType(r->type) != 0) {
      const Vec3_t* p = ClsMovePoint(r);
      // Round-off below 1e-9 prints as 0.
      auto r = [](double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; };
      std::snprintf(buf, sizeof buf, "G(%g,%g,%g)", r(p->x), r(p->y), r(p->z));
    } else if (r->type == CLS_REC_MARKER) {
      std::snprintf(buf, sizeof buf, "M%d", r->marker);
    } else if (r->type == CLS_REC_CIRCLE) {
      std::snprintf(buf, sizeof buf, "C");
    } else if (r->type == CLS_REC_COMMAND) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      std::snprintf(buf, sizeof buf, "%s:%s", Narrow(c->major).c_str(), Narrow(c->minor).c_str());
    } else {
      std::snprintf(buf, sizeof buf, "T%d", r->type);
    }
    s += buf;
  }
  return s;
}

}  // namespace path_output_test
