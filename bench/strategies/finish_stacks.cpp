// Z-level finishing stacks and their output. Stacking, merging and sorting
// 10,000 contours over 100 levels (a 10 x 10 grid of nested ring pairs of
// 500 vertices, round or toothed) beside the nesting of each level alone
// (TraceNestBuild, the floor); and the output of 100 levels x 100 contours
// of 1,000 points round a grid of drafted bosses with arc leads and their
// collision tests, beside its floor measured in the same run: the same
// traces written by PathOutputTraceRing without leads plus the free-side
// probes and collision walks (PathOutputProbeDirection,
// PathOutputTraceBlockedAwayFromEnd) called directly on the same leads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/array.h"
#include "base/bslist.h"
#include "base/ring.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "mesh/mesh.h"
#include "position/PathOutput.h"
#include "position/PathOutputClearance.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "regions/TAH.h"
#include "strategies/TAHScanNest.h"
#include "strategies/TAHScanOutput.h"
#include "strategies/TAHScanStacks.h"
#include "tests/support/level_analytic_parts.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtool.h"
#include "tests/support/level_nest_floor.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

namespace {

constexpr double kTol = 0.01;
constexpr double kBall = 1.0;
constexpr double kLead = 0.5;
constexpr double kDraft = 0.02;  // a millimetre of radius per 50 of height

Trace_t* RingTrace(double cx, double cy, double r, double z, int n, bool toothed) {
  Trace_t* t = nullptr;
  if (TraceCreate(&t) != ERR_OK) std::abort();
  for (int k = 0; k <= n; ++k) {
    const double a = 2 * M_PI * (k % n) / n, rr = toothed && k % 10 < 5 ? r * 0.97 : r;
    TraceVertex_t v{};
    v.flags = TRACE_VF_KIND1;
    TraceVertexSetPos(&v, Vec3_t{cx + rr * std::cos(a), cy + rr * std::sin(a), z});
    if (TraceAddVertex(t, &v) != ERR_OK) std::abort();
  }
  return t;
}

// 100 levels of 100 contours: 50 ring pairs (an outer ring and one nested
// in it), widening downwards.
TahLevel_t* StackLevels(bool toothed) {
  TahLevel_t* ring = nullptr;
  for (int l = 0; l < 100; ++l) {
    TahLevel_t* level = TahLevelCreate(-0.1 * l);
    BsListAppendTyped(level, &ring);
    for (int c = 0; c < 50; ++c) {
      const double cx = 40.0 * (c % 10), cy = 40.0 * (c / 10);
      if (TraceListAppend(RingTrace(cx, cy, 12.0 + 0.02 * l, level->z, 500, toothed), &level->traces) != ERR_OK ||
          TraceListAppend(RingTrace(cx, cy, 6.0 + 0.02 * l, level->z, 500, toothed), &level->traces) != ERR_OK)
        std::abort();
    }
  }
  return ring;
}

void BM_StackMergeSort(benchmark::State& state) {
  TahLevel_t* levels = StackLevels(state.range(0) != 0);
  for (auto _ : state) {
    TraceNestNode_t* nest = nullptr;
    if (TahScanNestLevelsAll(levels, &nest) != ERR_OK || TahScanMergeStacks(&nest) != ERR_OK ||
        TahScanSortByStackTop(&nest) != ERR_OK)
      state.SkipWithError("stacking failed");
    state.PauseTiming();
    TraceNestFree(&nest);
    state.ResumeTiming();
  }
  TahFreeLevels(&levels);
}

// The share of this module alone: merging and sorting stacks already made.
void BM_StackMergeSortOnly(benchmark::State& state) {
  TahLevel_t* levels = StackLevels(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    TraceNestNode_t* nest = nullptr;
    if (TahScanNestLevelsAll(levels, &nest) != ERR_OK) state.SkipWithError("stacking failed");
    state.ResumeTiming();
    if (TahScanMergeStacks(&nest) != ERR_OK || TahScanSortByStackTop(&nest) != ERR_OK)
      state.SkipWithError("merging failed");
    state.PauseTiming();
    TraceNestFree(&nest);
    state.ResumeTiming();
  }
  TahFreeLevels(&levels);
}

void BM_StackFloorNestEachLevel(benchmark::State& state) {
  TahLevel_t* levels = StackLevels(state.range(0) != 0);
  for (auto _ : state) levelfloor::NestEachLevel(levels, state);
  TahFreeLevels(&levels);
}

// A 10 x 10 grid of drafted bosses of radius 4 and height 12 on a plate, a
// ball of radius 1, and one waterline per boss at each of `levels` levels.
struct OutputScene {
  meshtest::GeomPtr geom;
  ProjSetup_t* setup = nullptr;
  Array_t* positions = nullptr;
  ProjContext_t* context = nullptr;
  TraceNestNode_t* stacks = nullptr;  // one stack per boss, owning its traces
  std::vector<Trace_t*> contours;
  std::vector<Trace_t*> leads;  // lead-in and lead-out of every contour

  explicit OutputScene(int levels) {
    meshtest::MeshPtr m = meshtest::NewMesh(1 << 16);
    for (int b = 0; b < 100; ++b)
      levelparts::AddRevolution(m.get(), {{4 + 12 * kDraft, 0}, {4, 12}, {0, 12}}, 120, 12.0 * (b % 10),
                                12.0 * (b / 10));
    levelparts::AddPlate(m.get(), -10, 120);
    if (MeshBuildTopology(m.get()) != ERR_OK) std::abort();
    geom = meshtest::GeomOf(std::move(m));
    MTool_t* tool = nullptr;
    if (MToolCreate(u"Ball", 1, 2 * kBall, kBall, 40, 80, 0, 0, 0, 0, -1, 0, 0, 0, 0, nullptr, &tool) != ERR_OK ||
        ProjSetupCreate(nullptr, PROJ_MODE_GRID, kTol, kTol, 0.0, tool, geom.get(), &setup) != ERR_OK ||
        ArrayCreate(sizeof(TposResult_t), 500, 500, &positions) != ERR_OK ||
        ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &context) != ERR_OK)
      std::abort();
    for (int b = 0; b < 100; ++b) {
      TraceNestNode_t* last = nullptr;
      for (int l = 0; l < levels; ++l) {
        const double z = 10.0 - 9.0 * l / levels;
        const double r = 4 + kDraft * (12 - z - kBall) + kBall;
        Trace_t* t = RingTrace(12.0 * (b % 10), 12.0 * (b / 10), r, z, 1000, false);
        auto* n = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
        bslist_links::LinkSelf(n);
        n->boundary = t;
        if (last == nullptr) BsListAppendTyped(n, &stacks);
        else BsListAppendTyped(n, &last->children);
        last = n;
        contours.push_back(t);
        // The arc leads the output makes: quarter circles on the free side
        // (outwards) of the start, which is also the end.
        const Vec3_t S = TraceVertexPos(TraceFirstVertex(t));
        const Vec3_t C{S.x + kLead, S.y, z};
        const double h = kLead / std::sqrt(2.0);
        const Vec3_t inStart{C.x, C.y - kLead, z}, inMid{C.x - h, C.y - h, z};
        const Vec3_t outEnd{C.x, C.y + kLead, z}, outMid{C.x - h, C.y + h, z};
        Trace_t* in = nullptr;
        Trace_t* out = nullptr;
        if (TraceArcCreate(&inStart, &inMid, &S, &in) != ERR_OK || TraceArcCreate(&S, &outMid, &outEnd, &out) != ERR_OK)
          std::abort();
        leads.push_back(in);
        leads.push_back(out);
      }
    }
  }
  ~OutputScene() {
    for (Trace_t* t : leads) RingDestroy(&t);
    TraceNestFreeAll(&stacks);
    ProjContextFree(&context);
    ArrayFree(positions);
    ProjSetupFree(&setup);
  }
};

void BM_OutputStacksWithLeads(benchmark::State& state) {
  OutputScene scene(static_cast<int>(state.range(0)));
  MopEngageRetract_t er{};
  er.engageType = 5;
  er.engageRadius = kLead;
  er.retractType = 5;
  er.retractRadius = kLead;
  er.noLeads = 1;  // every contour its lead-in and lead-out
  for (auto _ : state) {
    ClsDocument_t* doc = nullptr;
    if (ClsCreate(&doc) != 0) std::abort();
    TraceNestNode_t* root = scene.stacks;
    do {
      if (TahScanOutputStack(kTol, 0, &er, 30, scene.context, scene.positions, nullptr, root, doc) != ERR_OK)
        state.SkipWithError("output failed");
      root = TraceNestNext(root);
    } while (root != scene.stacks);
    state.PauseTiming();
    ClsDestroy(&doc);
    state.ResumeTiming();
  }
  state.counters["contours"] = static_cast<double>(scene.contours.size());
}

void BM_OutputFloorTracesProbesCollisions(benchmark::State& state) {
  OutputScene scene(static_cast<int>(state.range(0)));
  TraceListNode_t* list = nullptr;
  std::vector<TraceListNode_t*> borrowed;
  for (Trace_t* t : scene.contours) {
    TraceListNode_t* ln = nullptr;
    if (TraceListNodeCreate(t, &ln) != ERR_OK) std::abort();
    BsListAppendTyped(ln, &list);
    borrowed.push_back(ln);
  }
  for (auto _ : state) {
    ClsDocument_t* doc = nullptr;
    if (ClsCreate(&doc) != 0) std::abort();
    if (PathOutputTraceRing(30, list, doc) != ERR_OK) state.SkipWithError("output failed");
    for (size_t i = 0; i < scene.leads.size(); ++i) {
      Vec3_t p = TraceVertexPos(TraceFirstVertex(scene.contours[i / 2]));
      Vec3_t d{1, 0, 0};
      int32_t blocked = 0;
      if (PathOutputProbeDirection(&p, nullptr, scene.context, scene.positions, &d) != ERR_OK ||
          PathOutputTraceBlockedAwayFromEnd(static_cast<int32_t>(i % 2), scene.leads[i], scene.context,
                                            scene.positions, &blocked) != ERR_OK)
        state.SkipWithError("probe failed");
      benchmark::DoNotOptimize(blocked);
    }
    state.PauseTiming();
    ClsDestroy(&doc);
    state.ResumeTiming();
  }
  // The list borrowed the contours.
  for (TraceListNode_t* n : borrowed) n->trace = nullptr;
  TraceFreeList(&list);
  state.counters["contours"] = static_cast<double>(scene.contours.size());
}

}  // namespace

BENCHMARK(BM_StackMergeSort)->Arg(0)->Arg(1)->ArgName("toothed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackMergeSortOnly)->Arg(0)->Arg(1)->ArgName("toothed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackFloorNestEachLevel)->Arg(0)->Arg(1)->ArgName("toothed")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputStacksWithLeads)->Arg(10)->Arg(100)->ArgName("levels")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutputFloorTracesProbesCollisions)->Arg(10)->Arg(100)->ArgName("levels")->Unit(benchmark::kMillisecond);
