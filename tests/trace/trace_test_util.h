// Shared helpers of the trace tests: owning handles and short builders.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "trace/trace.h"

// Owns a trace for the length of a test.
struct TraceHandle {
  Trace_t* t = nullptr;
  TraceHandle() = default;
  explicit TraceHandle(Trace_t* trace) : t(trace) {}
  TraceHandle(const TraceHandle&) = delete;
  TraceHandle& operator=(const TraceHandle&) = delete;
  ~TraceHandle() { RingDestroy(&t); }
  Trace_t* get() const { return t; }
  Trace_t** addr() { return &t; }
};

// Owns a trace list for the length of a test.
struct TraceListHandle {
  TraceListNode_t* l = nullptr;
  TraceListHandle() = default;
  TraceListHandle(const TraceListHandle&) = delete;
  TraceListHandle& operator=(const TraceListHandle&) = delete;
  ~TraceListHandle() { TraceFreeList(&l); }
  TraceListNode_t** addr() { return &l; }
};

struct TestVertex {
  double x, y, z;
  int32_t flags = 0;
};

inline Trace_t* MakeTrace(const std::vector<TestVertex>& vs) {
  Trace_t* t = nullptr;
  EXPECT_EQ(TraceCreate(&t), ERR_OK);
  for (const TestVertex& v : vs) {
    TraceVertex_t tv{};
    tv.x = v.x;
    tv.y = v.y;
    tv.z = v.z;
    tv.flags = v.flags;
    EXPECT_EQ(TraceAddVertex(t, &tv), ERR_OK);
  }
  return t;
}

// A closed polygon through the points (the first repeated at the end).
inline Trace_t* MakeClosedPolygon(const std::vector<Vec3_t>& pts) {
  std::vector<TestVertex> vs;
  for (const Vec3_t& p : pts) vs.push_back({p.x, p.y, p.z});
  vs.push_back({pts[0].x, pts[0].y, pts[0].z});
  return MakeTrace(vs);
}

// A closed counter-clockwise toothed star: vertex i at angle 2 pi i / n, at
// radius 10 for even i and 10 + h for odd i (fine gear teeth, knurls).
inline Trace_t* ToothedStar(int n, double h) {
  std::vector<Vec3_t> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2.0 * 3.141592653589793 * i / n;
    const double r = i % 2 == 0 ? 10.0 : 10.0 + h;
    pts.push_back({r * std::cos(a), r * std::sin(a), 0.0});
  }
  return MakeClosedPolygon(pts);
}

inline std::vector<TraceVertex_t> Vertices(const Trace_t* t) {
  std::vector<TraceVertex_t> out;
  if (t == nullptr || t->nodes == nullptr) return out;
  out.reserve(static_cast<size_t>(RingCount(t)));
  const RingNode_t* n = t->nodes;
  do {
    TraceVertex_t v;
    TraceVertexLoad(t, n, &v);
    out.push_back(v);
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

inline void ExpectVertex(const TraceVertex_t& v, double x, double y, double z, int32_t flags, double eps = 1e-12) {
  EXPECT_NEAR(v.x, x, eps) << "x";
  EXPECT_NEAR(v.y, y, eps) << "y";
  EXPECT_NEAR(v.z, z, eps) << "z";
  EXPECT_EQ(v.flags, flags) << "flags";
}

inline void ExpectVec(const Vec3_t& v, double x, double y, double z, double eps = 1e-12) {
  EXPECT_NEAR(v.x, x, eps) << "x";
  EXPECT_NEAR(v.y, y, eps) << "y";
  EXPECT_NEAR(v.z, z, eps) << "z";
}
