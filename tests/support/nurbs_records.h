// Shared fixtures of the NURBS record tests: the process-wide default work
// context closed after every test (so the leak check sees no block left),
// counting the nodes of a context's lists, and traces from point lists.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "surface/NurbsContext.h"
#include "trace/trace.h"

namespace nurbstest {

class DefaultContextTest : public ::testing::Test {
 protected:
  void TearDown() override { NlibDefaultContextClose(); }
};

// Every node listed in a context, library list markers included.
inline int32_t NodeCount(const NlibContext* ctx) {
  int32_t n = 0;
  for (void* head : ctx->heads) {
    for (void* node = head; node != nullptr; node = static_cast<void**>(node)[1]) ++n;
  }
  return n;
}

inline Trace_t* TraceOf(const std::vector<Vec3_t>& points) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (const Vec3_t& p : points) {
    TraceVertex_t v{};
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    TraceAddVertex(t, &v);
  }
  return t;
}

}  // namespace nurbstest
