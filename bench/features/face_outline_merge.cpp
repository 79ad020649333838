// FaceOutlineMerge of a face (an octagon) widened by 10, 50 and 200 outlines
// of 24 vertices with arcs straddling its edge, beside, in the same run, the
// bare sequence of trace-kernel calls the merge is made of (on copies of the
// same traces) and Clipper's union of the same outlines flattened. Goal: the
// merge at most 1.3 times the bare sequence; Clipper is reported beside it
// as a ratio, without a goal (the trace kernel's crossing split is most of
// the sequence). CMachPlanarFaceFeature::GetOutline with the outlines as
// 3D pockets that widen the face: goal at most 1.5 times the merge alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <clipper.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/ring.h"
#include "base/vec.h"
#include "features/Mach3DPocketFeature.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/internal/FaceOutlineUnion.h"
#include "trace/trace.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceGraphChain.h"
#include "trace/traceListTransform.h"
#include "trace/traceListUtil.h"
#include "trace/traceMaintain.h"
#include "trace/tracePolyline.h"
#include "trace/traceTransform.h"

namespace {

constexpr double kMergeBenchPi = 3.14159265358979323846;
constexpr double kMergeBenchTol = 1e-3;
constexpr double kMergeBenchScale = 1e6;

// A closed trace of n corners about (cx, cy) at radius r (alternately r and
// 0.8 r), every fourth edge an arc bulging out; z given.
Trace_t* MergeBenchStar(double cx, double cy, double r, int n, double z, double turn) {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= n; ++i) {
    const double a = turn + 2 * kMergeBenchPi * (i % n) / n;
    const double rr = i % 2 == 0 ? r : 0.8 * r;
    TraceVertex_t v{};
    v.x = cx + rr * std::cos(a);
    v.y = cy + rr * std::sin(a);
    v.z = z;
    v.flags = (i % 4 == 3) ? TRACE_VF_ARC : 0;
    if (v.flags != 0) {
      v.x = cx + 1.05 * rr * std::cos(a);
      v.y = cy + 1.05 * rr * std::sin(a);
    }
    TraceAddVertex(t, &v);
  }
  return t;
}

// The face: a regular octagon of radius 100 at z 0.
Trace_t* MergeBenchFace() {
  Trace_t* t = nullptr;
  TraceCreate(&t);
  for (int i = 0; i <= 8; ++i) {
    TraceVertex_t v{};
    v.x = 100 * std::cos(2 * kMergeBenchPi * (i % 8) / 8);
    v.y = 100 * std::sin(2 * kMergeBenchPi * (i % 8) / 8);
    TraceAddVertex(t, &v);
  }
  return t;
}

// The widening outlines: 24-vertex stars centred on the octagon's edges,
// evenly along its perimeter, below the face (they count in plan).
std::vector<Trace_t*> MergeBenchOutlines(int count) {
  std::vector<Trace_t*> out;
  for (int k = 0; k < count; ++k) {
    const double s = 8.0 * (k + 0.37) / count;  // position along the perimeter in edges
    const int edge = static_cast<int>(s);
    const double f = s - edge;
    const double a0 = 2 * kMergeBenchPi * edge / 8, a1 = 2 * kMergeBenchPi * (edge + 1) / 8;
    const double x = 100 * ((1 - f) * std::cos(a0) + f * std::cos(a1));
    const double y = 100 * ((1 - f) * std::sin(a0) + f * std::sin(a1));
    const double r = std::min(6.0, 0.45 * 800.0 * 0.77 / count);
    out.push_back(MergeBenchStar(x, y, r, 24, -2.0, 0.1 * k));
  }
  return out;
}

// Every side keeps its heap: glibc handing the top of the heap back between
// runs makes the next one pay page faults by where its lists happen to lie.
void MergeBenchKeepHeap() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }

TraceListNode_t* MergeBenchList(int count) {
  TraceListNode_t* list = nullptr;
  TraceListAppend(MergeBenchFace(), &list);
  for (Trace_t* t : MergeBenchOutlines(count)) TraceListAppend(t, &list);
  return list;
}

void BM_FaceOutlineMerge(benchmark::State& state) {
  MergeBenchKeepHeap();
  TraceListNode_t* list = MergeBenchList(static_cast<int>(state.range(0)));
  const Vec3_t up{0, 0, 1};
  for (auto _ : state) {
    Trace_t* out = nullptr;
    if (FaceOutlineMerge(list, kMergeBenchTol, &up, &out) != ERR_OK) state.SkipWithError("merge");
    RingDestroy(&out);
  }
  TraceFreeList(&list);
}

// The calls the merge is made of, one after another on a copy.
void BM_FaceMergeBareSequence(benchmark::State& state) {
  MergeBenchKeepHeap();
  TraceListNode_t* list = MergeBenchList(static_cast<int>(state.range(0)));
  const Vec3_t up{0, 0, 1};
  for (auto _ : state) {
    TraceListNode_t* work = nullptr;
    TraceListCopy(list, &work);
    CvFrame_t local{};
    TraceListToLocalFrame(work, &up, &local);
    TraceListSetZ(0.0, work);
    TraceListOrientTo(1, work);
    TraceListNode_t* outlines = nullptr;
    TraceListCopy(work, &outlines);
    TraceListSplitAtCrossings(&work);
    TraceListDropDegenerate(&work);
    FaceOutlineKeepUnionBoundary(outlines, kMergeBenchTol / 10, &work);
    TraceFreeList(&outlines);
    TraceGraphChain(1e-6, 1, &work);
    TraceListCloseGapsXY(kMergeBenchTol, work);
    TraceListKeepClosed(&work);
    Trace_t* out = nullptr;
    if (TraceListTakeLargestBox(&work, &out) != ERR_OK) state.SkipWithError("sequence");
    TraceTransform(1, &local, out);
    RingDestroy(&out);
    TraceFreeList(&work);
  }
  TraceFreeList(&list);
}

// Clipper's union of the same outlines flattened at the tolerance.
void BM_FaceMergeClipperUnion(benchmark::State& state) {
  MergeBenchKeepHeap();
  TraceListNode_t* list = MergeBenchList(static_cast<int>(state.range(0)));
  ClipperLib::Paths paths;
  for (const TraceListNode_t* n = list;;) {
    Array_t* pts = nullptr;
    TracePolylinePoints(kMergeBenchTol, n->trace, &pts);
    ClipperLib::Path p;
    for (int i = 0; i + 1 < ArrayCount(pts); ++i) {
      const Vec3_t& v = *static_cast<const Vec3_t*>(ArrayAt(pts, i));
      p.emplace_back(static_cast<ClipperLib::cInt>(std::llround(v.x * kMergeBenchScale)),
                     static_cast<ClipperLib::cInt>(std::llround(v.y * kMergeBenchScale)));
    }
    ArrayFree(pts);
    paths.push_back(p);
    n = TraceListNext(n);
    if (n == list) break;
  }
  for (auto _ : state) {
    ClipperLib::Clipper c;
    c.AddPaths(paths, ClipperLib::ptSubject, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctUnion, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    benchmark::DoNotOptimize(out.data());
  }
  TraceFreeList(&list);
}

// The face with the outlines as 3D pockets that widen it.
void BM_FaceGetOutline(benchmark::State& state) {
  MergeBenchKeepHeap();
  const Vec3_t up{0, 0, 1};
  CMachPlanarFaceFeature face(new CPlanarFaceFeatureBoundary(kMergeBenchTol, -1.0, MergeBenchFace(), 2), up);
  for (Trace_t* t : MergeBenchOutlines(static_cast<int>(state.range(0)))) {
    face.AddSubFeature(new CMach3DPocketFeature(t, nullptr, &up, true));
  }
  for (auto _ : state) {
    Trace_t* out = nullptr;
    if (face.GetOutline(&out) != ERR_OK) state.SkipWithError("outline");
    RingDestroy(&out);
  }
}

BENCHMARK(BM_FaceOutlineMerge)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceMergeBareSequence)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceMergeClipperUnion)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FaceGetOutline)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
