// Shapes and list readers shared by the offset tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "trace/traceMeasure.h"
#include "tests/trace/trace_test_util.h"

// A closed axis-parallel rectangle starting at its lower left corner,
// counter-clockwise unless told otherwise.
inline Trace_t* MakeRect(double x0, double y0, double x1, double y1, bool ccw = true) {
  if (ccw) return MakeClosedPolygon({{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
  return MakeClosedPolygon({{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}});
}

// A full circle about (cx, cy), counter-clockwise.
inline Trace_t* MakeCircle(double cx, double cy, double r) {
  return MakeTrace({{cx + r, cy, 0}, {cx, cy + r, 0, TRACE_VF_ARC}, {cx - r, cy, 0, TRACE_VF_ARC}, {cx + r, cy, 0}});
}

inline std::vector<Trace_t*> ListTraces(TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  if (list == nullptr) return out;
  TraceListNode_t* n = list;
  do {
    out.push_back(n->trace);
    n = TraceListNext(n);
  } while (n != list);
  return out;
}

// The level lists of a many-distance offset (an ArrayPtr_t of trace lists),
// freed with their traces at the end of a test.
struct LevelLists {
  ArrayPtr_t* a = nullptr;
  LevelLists() = default;
  LevelLists(const LevelLists&) = delete;
  LevelLists& operator=(const LevelLists&) = delete;
  ~LevelLists() {
    if (a == nullptr) return;
    for (int i = 0; i < ArrayPtrCount(a); ++i) {
      auto* l = static_cast<TraceListNode_t*>(ArrayPtrAt(a, i));
      TraceFreeList(&l);
    }
    ArrayPtrFree(a);
  }
  int Count() const { return a == nullptr ? 0 : ArrayPtrCount(a); }
  std::vector<Trace_t*> At(int i) const { return ListTraces(static_cast<TraceListNode_t*>(ArrayPtrAt(a, i))); }
};

// Appends a trace to a list owned by the test.
inline void Append(TraceListHandle& list, Trace_t* t) { ASSERT_EQ(TraceListAppend(t, list.addr()), ERR_OK); }

inline int CountFlag(const Trace_t* t, int32_t flag) {
  int n = 0;
  for (const TraceVertex_t& v : Vertices(t)) n += (v.flags & flag) != 0 ? 1 : 0;
  return n;
}

inline Box_t BoxOfVertices(const Trace_t* t) {
  Box_t b;
  BoxInitEmpty(&b);
  for (const TraceVertex_t& v : Vertices(t)) {
    const Vec3_t p{v.x, v.y, v.z};
    BoxAddPoint(&p, &b);
  }
  return b;
}

inline double AreaOf(const Trace_t* t) {
  double a = 0;
  EXPECT_EQ(TraceArea(t, &a), ERR_OK);
  return a;
}

inline int OrientationOf(const Trace_t* t) {
  int32_t o = 0;
  EXPECT_EQ(TraceOrientation(t, &o), ERR_OK);
  return o;
}

// A vertex of flags and position only.
inline TraceVertex_t Vx(int32_t flags, double x, double y, double z) {
  TraceVertex_t v{};
  v.flags = flags;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}
