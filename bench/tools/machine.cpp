// Cost of the rotary-axis kinematics per tool position, as the CL writers pay
// it: one 5-axis step (angles of both solutions, continuation, choice, range
// normalisation, last-angle bookkeeping and the point transform) on a
// table-head and a head-head machine, and the rotary-angle solver alone, over
// tool paths of growing length.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "base/vec.h"
#include "tools/Machine.h"
#include "tools/MachineAngles.h"
#include "tools/MachineMotion.h"

namespace {

// Tool axes of a path that tilts the tool around a cone whose opening
// breathes, so that both rotary axes move all the time.
std::vector<Vec3_t> ToolAxes(int64_t n) {
  std::vector<Vec3_t> axes(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const double phi = 0.001 * static_cast<double>(i);
    const double tilt = 0.3 + 0.25 * std::sin(0.37 * phi);
    axes[static_cast<size_t>(i)] =
        Vec3_t{std::sin(tilt) * std::cos(phi), std::sin(tilt) * std::sin(phi), std::cos(tilt)};
  }
  return axes;
}

MachinePtr MakeMachine(int32_t configuration, const Vec3_t& axis1, const Vec3_t& axis2) {
  Machine_t* m = nullptr;
  MachineCreate(0, MACHINE_5AXIS, &m);
  m->configuration = configuration;
  m->axis1Direction = axis1;
  m->axis2Direction = axis2;
  m->axis1Centre = Vec3_t{0, 0, -100};
  m->axis2Centre = Vec3_t{0, 0, 150};
  m->axis2RangeType = MACHINE_RANGE_LIMITS;
  m->axis2MinDeg = -120;
  m->axis2MaxDeg = 120;
  m->outputInMachineFrame = 1;
  return MachinePtr(m);
}

void RunSteps(benchmark::State& state, int32_t configuration, const Vec3_t& axis1, const Vec3_t& axis2) {
  const std::vector<Vec3_t> axes = ToolAxes(state.range(0));
  MachinePtr m = MakeMachine(configuration, axis1, axis2);
  const CvFrame_t F{{0, 0, 0}, {{1, 0, 0, 0, 1, 0, 0, 0, 1}}};
  int64_t outside = 0;
  for (auto _ : state) {
    MachineSetLastAngles(m.get(), -DBL_MAX, -DBL_MAX);
    for (const Vec3_t& a : axes) {
      Vec3_t axis = a, point{10, 20, 30};
      double first[2], second[2];
      int32_t out[2];
      Machine5AxisStep(m.get(), &axis, &F, first, second, 25.0, &point, out);
      outside += out[0] + out[1];
      benchmark::DoNotOptimize(point);
    }
  }
  benchmark::DoNotOptimize(outside);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Machine5AxisStepTableHead(benchmark::State& state) {
  RunSteps(state, MACHINE_CONFIG_TABLE_HEAD, Vec3_t{0, 0, 1}, Vec3_t{1, 0, 0});
}
BENCHMARK(BM_Machine5AxisStepTableHead)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_Machine5AxisStepHeadHead(benchmark::State& state) {
  RunSteps(state, MACHINE_CONFIG_HEAD_HEAD, Vec3_t{0, 0, 1}, Vec3_t{0, 1, 0});
}
BENCHMARK(BM_Machine5AxisStepHeadHead)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

void BM_MachineRotaryAngles(benchmark::State& state) {
  const std::vector<Vec3_t> axes = ToolAxes(state.range(0));
  std::vector<CvFrame_t> frames(axes.size());
  for (size_t i = 0; i < axes.size(); ++i) {
    frames[i].origin = Vec3_t{0, 0, 0};
    Mat3FromZAxis(&axes[i], &frames[i].axes);
  }
  MachinePtr m = MakeMachine(MACHINE_CONFIG_TABLE_HEAD, Vec3_t{0, 0, 1}, Vec3_t{1, 0, 0});
  double sum = 0;
  for (auto _ : state) {
    for (const CvFrame_t& f : frames) {
      double first[2], second[2];
      int32_t l1, l2;
      MachineRotaryAngles(&f, m.get(), &l1, &l2, first, second);
      sum += first[0] + second[1];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MachineRotaryAngles)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
