// Posing a six-axis machine model 1,000,000 times at random axis values: the
// values set on the axes, then the tool chain and the workpiece chain
// accumulated axis by axis (CMachineToolAxis::Accumulate), as the drawing
// and the workpiece frame pose it. Beside it, in the same run, the same pose
// written plainly: each axis's matrix built from the same value with
// XformTranslation and XformRotation (a turn about its pivot as translation,
// rotation, translation back) and the chains multiplied with XformMultiply.
// Counters: poses per second of both ("model_poses_per_s",
// "plain_poses_per_s") by this thread's CPU time, and the model's time over
// the plain loop's ("ratio"; the goal is at most 1.5). Three machines: head
// and table ("XZB+ | YAC*"), every axis on the tool side ("XYZABC+ | *",
// one long chain), and a head with two tables, one of them turning about a
// slanted direction (the general rotation).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/vec.h"
#include "base/xform.h"
#include "simulation/MachineTool.h"
#include "tests/support/machine_plain_pose.h"
#include "tests/support/machine_tool_models.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

constexpr int kPoses = 1000000;
// Value sets drawn once and cycled through, so that neither side pays for
// the random numbers.
constexpr int kValueSets = 4096;
// Poses per turn of each side.
constexpr int kBlock = 10000;

std::unique_ptr<CMachineToolModel> PoseMachine(int shape) {
  switch (shape) {
    case 0: return machine_model::ModelFromChains("XZB+", "YAC*");
    case 1: return machine_model::ModelFromChains("XYZABC+", "*");
    default: {
      auto model = machine_model::ModelFromChains("XYZB+", "");
      model->AddAxis(machine_model::RotaryAxis('A', 0, 1, 1, Vec3_t{3, -4, 20}), 1);
      model->AddAxis(machine_model::RotaryAxis('C', 0, 0, 1, Vec3_t{-10, 5, 0}), 1);
      machine_model::AddChain(model.get(), "*", 1);
      return model;
    }
  }
}

using machine_model::PlainAxis;
using machine_model::PlainChain;

void PlainPose(const std::vector<PlainAxis>& chain, const double* values, Xform_t* M) {
  XformSetIdentity(M);
  Xform_t a;
  for (size_t i = 0; i < chain.size(); ++i) {
    if (machine_model::PlainAxisMatrix(chain[i], values[i], &a)) XformMultiply(M, &a, M);
  }
}

void BM_PoseSixAxisModel(benchmark::State& state) {
  const std::unique_ptr<CMachineToolModel> model = PoseMachine(static_cast<int>(state.range(0)));
  const MachineToolChain* toolChain = model->FindToolChain();
  const MachineToolChain* workpieceChain = model->FindWorkpieceChain();
  if (toolChain == nullptr || workpieceChain == nullptr || model->CountMovingAxes() != 6) {
    state.SkipWithError("not a six-axis machine with both mounts");
    return;
  }

  // Random values per axis of each chain, in chain order; mounts get 0.
  std::mt19937 rng(6606);
  std::uniform_real_distribution<double> length(-400, 400);
  std::uniform_real_distribution<double> angle(-360, 360);
  auto draw = [&](const MachineToolChain& chain) {
    std::vector<double> out;
    for (int s = 0; s < kValueSets; ++s) {
      for (const auto& axis : chain) {
        double v = 0;
        if (axis->GetType() == MACHINETOOL_AXIS_LINEAR) v = length(rng);
        if (axis->GetType() == MACHINETOOL_AXIS_ROTARY) v = angle(rng);
        out.push_back(v);
      }
    }
    return out;
  };
  const std::vector<double> toolValues = draw(*toolChain);
  const std::vector<double> workpieceValues = draw(*workpieceChain);
  const std::vector<PlainAxis> plainTool = PlainChain(*toolChain);
  const std::vector<PlainAxis> plainWorkpiece = PlainChain(*workpieceChain);
  const size_t nTool = toolChain->size(), nWorkpiece = workpieceChain->size();

  double modelSeconds = 0, plainSeconds = 0, checksum = 0;
  for (auto _ : state) {
    // The two sides take turns in blocks, so that a change of load on the
    // machine falls on both alike.
    for (int first = 0; first < kPoses; first += kBlock) {
      double start = testsupport::ThreadCpuSeconds();
      for (int pose = first; pose < first + kBlock; ++pose) {
        const size_t set = static_cast<size_t>(pose % kValueSets);
        const double* tv = &toolValues[set * nTool];
        const double* wv = &workpieceValues[set * nWorkpiece];
        for (size_t i = 0; i < nTool; ++i) (*toolChain)[i]->SetCurrentValue(tv[i]);
        for (size_t i = 0; i < nWorkpiece; ++i) (*workpieceChain)[i]->SetCurrentValue(wv[i]);
        Xform_t tool, workpiece;
        XformSetIdentity(&tool);
        for (const auto& axis : *toolChain) axis->Accumulate(&tool);
        XformSetIdentity(&workpiece);
        for (const auto& axis : *workpieceChain) axis->Accumulate(&workpiece);
        benchmark::DoNotOptimize(tool);
        benchmark::DoNotOptimize(workpiece);
        checksum += tool.m[12] - workpiece.m[13];
      }
      modelSeconds += testsupport::ThreadCpuSeconds() - start;

      start = testsupport::ThreadCpuSeconds();
      for (int pose = first; pose < first + kBlock; ++pose) {
        const size_t set = static_cast<size_t>(pose % kValueSets);
        Xform_t tool, workpiece;
        PlainPose(plainTool, &toolValues[set * nTool], &tool);
        PlainPose(plainWorkpiece, &workpieceValues[set * nWorkpiece], &workpiece);
        benchmark::DoNotOptimize(tool);
        benchmark::DoNotOptimize(workpiece);
        checksum -= tool.m[12] - workpiece.m[13];
      }
      plainSeconds += testsupport::ThreadCpuSeconds() - start;
    }
  }
  // Both sides posed the same machine: their sums cancel.
  if (!(std::fabs(checksum) <= 1e-6 * kPoses * static_cast<double>(state.iterations()))) {
    state.SkipWithError("the model and the plain pose disagree");
  }
  const double poses = static_cast<double>(kPoses) * static_cast<double>(state.iterations());
  state.counters["model_poses_per_s"] = modelSeconds > 0 ? poses / modelSeconds : 0;
  state.counters["plain_poses_per_s"] = plainSeconds > 0 ? poses / plainSeconds : 0;
  state.counters["ratio"] = plainSeconds > 0 ? modelSeconds / plainSeconds : 0;
}

BENCHMARK(BM_PoseSixAxisModel)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
