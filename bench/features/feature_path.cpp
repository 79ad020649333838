// The feature-to-path functions over an operation of 10, 100 and 1,000
// references (prismatic pockets with islands, stepped pockets, planar faces
// and, giving nothing, holes): FeaturePathBuildPocketBoundaries and then
// FeaturePathBuildLevels for every reference that gave traces, beside, in
// the same run, the same features' own trace and Z-range calls made
// directly (top traces, regions, regions at the top, Z range, and the island
// and step levels read for flat levels). Goal: at most 1.5 times the direct
// calls; the growth from 10 to 1,000 references is reported (linear).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "cls/MopRecord.h"
#include "features/FeatureBasedPathHelper.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachHoleFeature.h"
#include "features/MachPlanarFaceFeature.h"
#include "features/MachPrismaticPocketFeature.h"
#include "features/MachSteppedPocketFeature.h"
#include "features/MopMachFeature.h"
#include "regions/TAH.h"
#include "tests/support/rect_trace.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

CMachFeature* PathBenchFeature(int k) {
  const double x = 100.0 * k;
  const Vec3_t up{0, 0, 1};
  switch (k % 4) {
    case 0: {
      auto* p = new CMachPrismaticPocketFeature(new CPocketFeatureBoundary(1e-6, -1, ClosedRectTrace(x, 0, 60, 40, 0), 1),
                                                12.0, up);
      p->AddIsland(new CPocketFeatureBoundary(1e-6, -1, ClosedRectTrace(x + 10, 10, 10, 10, -12), 1));
      p->AddIsland(new CPocketFeatureBoundary(1e-6, 5.0, ClosedRectTrace(x + 35, 10, 10, 10, -12), 1));
      return p;
    }
    case 1: {
      auto* upper = new CMachPrismaticPocketFeature(
          new CPocketFeatureBoundary(1e-6, -1, ClosedRectTrace(x, 0, 60, 40, 0), 1), 4.0, up);
      upper->AddSubFeature(new CMachPrismaticPocketFeature(
          new CPocketFeatureBoundary(1e-6, -1, ClosedRectTrace(x + 10, 10, 30, 20, -4), 1), 5.0, up));
      return new CMachSteppedPocketFeature(upper);
    }
    case 2: {
      auto* face = new CMachPlanarFaceFeature(
          new CPlanarFaceFeatureBoundary(1e-6, -1, ClosedRectTrace(x, 0, 60, 40, 0), 2), up);
      face->AddIsland(new CPlanarFaceFeatureBoundary(1e-6, -1, ClosedRectTrace(x + 10, 10, 10, 10, 0), 2));
      return face;
    }
    default: {
      const Vec3_t centre{x, 0, 0};
      return new CMachHoleFeature(&centre, &up, 4.0, 12.0);
    }
  }
}

// Both sides keep their heap (see the face outline benchmark).
void PathBenchKeepHeap() { mallopt(M_TRIM_THRESHOLD, 1 << 30); }

struct PathBenchOperation {
  std::vector<std::unique_ptr<CMachFeature>> features;
  std::vector<std::unique_ptr<CMopMachFeature>> owned;
  std::vector<CMopMachFeature*> refs;
  MopGlobalParams_t global{};
  explicit PathBenchOperation(int count) {
    for (int k = 0; k < count; ++k) {
      features.emplace_back(PathBenchFeature(k));
      owned.emplace_back(CMopMachFeature::CreateForFeature(features.back().get()));
      refs.push_back(owned.back().get());
    }
    global.stepDownDist = 3.0;
    global.finishDepth = 0.5;
    MopSetFinishStepDown(&global, 0.5);
    global.flatLevels = 1;
  }
};

void BM_FeaturePathBoundariesAndLevels(benchmark::State& state) {
  PathBenchKeepHeap();
  PathBenchOperation op(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TraceListNode_t* traces = nullptr;
    FeaturePathAttachments attachments;
    if (FeaturePathBuildPocketBoundaries(&op.refs, 0.01, &op.global, &traces, &attachments) != ERR_OK) {
      state.SkipWithError("boundaries");
    }
    // One node per trace that starts a reference's run: its levels.
    TraceNestNode_t node{};
    node.next = node.prev = &node;
    const FeaturePathAttachment* last = nullptr;
    for (TraceListNode_t* n = traces; n != nullptr;) {
      const auto* a = static_cast<const FeaturePathAttachment*>(n->trace->items->object);
      if (a != last) {
        last = a;
        node.boundary = n->trace;
        TahLevel_t* levels = nullptr;
        if (FeaturePathBuildLevels(&node, &op.global, &levels) != ERR_OK) state.SkipWithError("levels");
        TahFreeLevels(&levels);
      }
      n = TraceListNext(n);
      if (n == traces) break;
    }
    TraceFreeList(&traces);
    for (FeaturePathAttachment* a : attachments) delete a;
  }
  state.SetComplexityN(state.range(0));
}

// The same features' own calls, made directly.
void BM_FeaturePathDirectCalls(benchmark::State& state) {
  PathBenchKeepHeap();
  PathBenchOperation op(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (CMopMachFeature* ref : op.refs) {
      const CvFrame_t* frame = &ref->frame;
      TraceListNode_t* list = nullptr;
      double bottom = 0, top = 0;
      if (CMachPrismaticPocketFeature* pocket = ref->GetPrismaticPocketFeature()) {
        pocket->GetTopTraces(frame, &list, true);
        pocket->GetZRange(frame, &bottom, &top);
        benchmark::DoNotOptimize(pocket->GetIslandLevels(frame));
      } else if (CMachPlanarFaceFeature* face = ref->GetPlanarFaceFeature()) {
        face->GetRegionTraces(frame, &list);
        face->GetZRange(frame, &bottom, &top);
      } else if (CMachSteppedPocketFeature* stepped = ref->GetSteppedPocketFeature()) {
        stepped->GetZRange(frame, &bottom, &top);
        stepped->GetRegionsAtLevel(frame, top, &list);
        stepped->GetZRange(frame, &bottom, &top);
        benchmark::DoNotOptimize(stepped->GetNestedTopLevels(frame));
        benchmark::DoNotOptimize(stepped->GetStepLevels(frame));
      }
      benchmark::DoNotOptimize(top);
      TraceFreeList(&list);
    }
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_FeaturePathBoundariesAndLevels)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeaturePathDirectCalls)->Arg(10)->Arg(100)->Arg(1000)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
