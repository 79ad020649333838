// CL motion stepping, every figure beside a peer in the same run: record
// mode over a 1,000,000-GOTO document beside a loop doing the per-record
// work the walk must do (clear the scratch document, copy the GOTO into it,
// build its frame), and beside a bare loop copying each GOTO's point (for
// scale); fixed-length mode at a tenth of the mean move; a document of
// 10,000 arcs beside a loop that expands the same arcs with ClsArcToPoints
// and writes each point's ROTAXIS and GOTO into a cleared scratch document,
// and ClsArcToPoints alone (for scale).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "base/array.h"
#include "base/tol.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsBuild.h"
#include "cls/ClsLinearize.h"
#include "simulation/Sim.h"

namespace {

ClsDocument_t* Gotos(int n) {
  static ClsDocument_t* doc = [n] {
    ClsDocument_t* d = nullptr;
    ClsCreate(&d);
    for (int i = 0; i < n; ++i) {
      const Vec3_t p{std::fmod(i * 0.37, 200.0), std::fmod(i * 0.011, 150.0), 5 + std::sin(i * 0.01)};
      ClsAddGoto(&p, nullptr, d);
    }
    return d;
  }();
  return doc;
}

ClsDocument_t* Arcs(int n) {
  static ClsDocument_t* doc = [n] {
    ClsDocument_t* d = nullptr;
    ClsCreate(&d);
    const Vec3_t up{0, 0, 1};
    for (int i = 0; i < n; ++i) {
      const double x = (i % 100) * 20.0, y = (i / 100) * 20.0;
      const Vec3_t a{x, y, 0}, c{x + 5, y, 0}, b{x + 10, y, 0};
      ClsAddGoto(&a, nullptr, d);
      ClsAddCircleCentre(&c, &up, 5, d, nullptr);
      ClsAddGoto(&b, nullptr, d);
    }
    return d;
  }();
  return doc;
}

constexpr int kGotos = 1000000;
constexpr int kArcs = 10000;

// Steps the whole document (after a reset) per iteration.
void StepAll(benchmark::State& state, ClsDocument_t* d) {
  ClsStepper_t* s = nullptr;
  ClsStepperCreate(d, &s);
  int64_t steps = 0;
  for (auto _ : state) {
    ClsStepperReset(s);
    while (ClsStepperAdvance(s) == 1) ++steps;
  }
  state.SetItemsProcessed(steps);
  ClsStepperDestroy(&s);
}

void BM_RecordMode(benchmark::State& state) { StepAll(state, Gotos(kGotos)); }

void BM_PerRecordWork(benchmark::State& state) {
  ClsDocument_t* d = Gotos(kGotos);
  ClsDocument_t* scratch = nullptr;
  ClsCreate(&scratch);
  const Vec3_t x{1, 0, 0}, z{0, 0, 1};
  int64_t steps = 0;
  for (auto _ : state) {
    const CLSToolOp_t* r = d->records;
    do {
      ClsClear(scratch);
      ClsAddGoto(ClsMovePoint(r), nullptr, scratch);
      Mat3_t f;
      Mat3FromXZAxes(&x, &z, &f);
      benchmark::DoNotOptimize(f);
      ++steps;
      r = ClsNext(r);
    } while (r != d->records);
  }
  state.SetItemsProcessed(steps);
  ClsDestroy(&scratch);
}

void BM_BarePointCopy(benchmark::State& state) {
  ClsDocument_t* d = Gotos(kGotos);
  int64_t steps = 0;
  for (auto _ : state) {
    Vec3_t p{};
    const CLSToolOp_t* r = d->records;
    do {
      p = *ClsMovePoint(r);
      benchmark::DoNotOptimize(p);
      ++steps;
      r = ClsNext(r);
    } while (r != d->records);
  }
  state.SetItemsProcessed(steps);
}

void BM_FixedLengthMode(benchmark::State& state) {
  ClsDocument_t* d = Gotos(kGotos);
  // The mean move length, for a step of a tenth of it.
  double total = 0;
  const CLSToolOp_t* r = d->records;
  Vec3_t prev = *ClsMovePoint(r);
  for (r = ClsNext(r); r != d->records; r = ClsNext(r)) {
    const Vec3_t& p = *ClsMovePoint(r);
    total += std::hypot(p.x - prev.x, p.y - prev.y, p.z - prev.z);
    prev = p;
  }
  ClsStepper_t* s = nullptr;
  ClsStepperCreate(d, &s);
  SimStepModeOn(ClsStepperMotion(s), total / (kGotos - 1) / 10);
  int64_t steps = 0;
  for (auto _ : state) {
    ClsStepperReset(s);
    while (ClsStepperAdvance(s) == 1) ++steps;
  }
  state.SetItemsProcessed(steps);
  state.SetLabel("poses");
  ClsStepperDestroy(&s);
}

void BM_ArcsStepped(benchmark::State& state) { StepAll(state, Arcs(kArcs)); }

template <bool kWrite>
void ArcLoop(benchmark::State& state) {
  ClsDocument_t* d = Arcs(kArcs);
  ClsDocument_t* scratch = nullptr;
  ClsCreate(&scratch);
  Array_t* pts = nullptr;
  ArrayCreate(sizeof(Vec3_t), 25, 25, &pts);
  double chord = 0;
  TolGet(TOL_SLOT_CHORD, &chord);
  int64_t points = 0;
  for (auto _ : state) {
    for (const CLSToolOp_t* r = d->records;;) {
      if (r->type == CLS_REC_CIRCLE) {
        const Vec3_t& a = *ClsMovePoint(ClsPrev(r));
        const Vec3_t& b = *ClsMovePoint(ClsNext(r));
        ClsArcToPoints(chord, static_cast<const ClsCircle_t*>(r->payload), &a, &b, pts);
        if (kWrite) {
          ClsClear(scratch);
          for (int i = 0; i < ArrayCount(pts); ++i) {
            ClsAddRotAxis(0, u"C", 0, 0, nullptr, 0, 0, 0, scratch, nullptr);
            ClsAddGoto(static_cast<const Vec3_t*>(ArrayAt(pts, i)), nullptr, scratch);
          }
        }
        points += ArrayCount(pts);
      }
      r = ClsNext(r);
      if (r == d->records) break;
    }
  }
  state.SetItemsProcessed(points);
  ArrayFree(pts);
  ClsDestroy(&scratch);
}

void BM_ArcExpandAndWrite(benchmark::State& state) { ArcLoop<true>(state); }
void BM_ArcToPointsAlone(benchmark::State& state) { ArcLoop<false>(state); }

BENCHMARK(BM_RecordMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerRecordWork)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarePointCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedLengthMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcsStepped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcExpandAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArcToPointsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
