// Merging 10,000 one-placement holes of 20 shapes into groups, each hole
// tried against the first hole of every group so far in turn, as a
// recogniser's holes are merged before they are drilled; against the same
// walk asking only CMachHoleFeature::HasSameShape, in the same run. No goal:
// the counters report the cost per pair tried ("merge_us_per_pair",
// "shape_us_per_pair") and their ratio ("mergeOverShape"). Two inputs: every
// top in one plane (each pair reaches the shape comparison), and the tops
// in two planes, half the pairs refused by the plane before the shapes are
// compared.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <random>
#include <vector>

#include "features/MachHoleFeature.h"
#include "tests/support/hole_patterns.h"
#include "tests/support/thread_cpu_clock.h"

namespace {

constexpr int kMergeHoles = 10000;
constexpr int kMergeShapes = 20;

// Twenty shapes: counterbores, countersinks and drilled holes with a point,
// of different sizes.
std::vector<holepattern::Profile> MergeShapes() {
  std::vector<holepattern::Profile> out;
  for (int i = 0; i < kMergeShapes; ++i) {
    const double r = 2.0 + 0.5 * (i / 3);
    switch (i % 3) {
      case 0: out.push_back({{r + 2, 0}, {r + 2, -4}, {r, -4}, {r, -12}}); break;
      case 1: out.push_back({{r + 1.5, 0}, {r, -1.5}, {r, -10}}); break;
      default: out.push_back({{r, 0}, {r, -15}, {0, -15 - 0.6 * r}}); break;
    }
  }
  return out;
}

std::vector<std::unique_ptr<CMachHoleFeature>> MergeHoles(const std::vector<holepattern::Profile>& shapes,
                                                          bool twoPlanes) {
  std::mt19937 rng(15124);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::unique_ptr<CMachHoleFeature>> holes;
  for (int i = 0; i < kMergeHoles; ++i) {
    const double top = twoPlanes && i % 2 == 1 ? -5.0 : 0.0;
    const Vec3_t at{500 * unit(rng), 300 * unit(rng), top};
    holes.push_back(holepattern::HoleAt(shapes[rng() % kMergeShapes], {at}));
  }
  return holes;
}

void BM_HoleMergeIntoGroups(benchmark::State& state) {
  const bool twoPlanes = state.range(0) != 0;
  const std::vector<holepattern::Profile> shapes = MergeShapes();
  double mergeSeconds = 0.0, shapeSeconds = 0.0;
  double mergePairs = 0.0, shapePairs = 0.0;
  size_t groupCount = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<CMachHoleFeature>> holes = MergeHoles(shapes, twoPlanes);
    state.ResumeTiming();

    // Only the shape comparison: a hole joins the first group whose first
    // hole has its shape (and nothing moves).
    double start = testsupport::ThreadCpuSeconds();
    std::vector<CMachHoleFeature*> groups;
    for (const auto& hole : holes) {
      bool joined = false;
      for (CMachHoleFeature* group : groups) {
        shapePairs += 1;
        if ((joined = hole->HasSameShape(group->profile))) break;
      }
      if (!joined) groups.push_back(hole.get());
    }
    shapeSeconds += testsupport::ThreadCpuSeconds() - start;

    start = testsupport::ThreadCpuSeconds();
    groups.clear();
    for (const auto& hole : holes) {
      bool merged = false;
      for (CMachHoleFeature* group : groups) {
        mergePairs += 1;
        if ((merged = hole->MergeInto(group))) break;
      }
      if (!merged) groups.push_back(hole.get());
    }
    mergeSeconds += testsupport::ThreadCpuSeconds() - start;
    groupCount = groups.size();

    state.PauseTiming();
    holes.clear();
    state.ResumeTiming();
  }
  state.counters["groups"] = static_cast<double>(groupCount);
  state.counters["pairs_per_run"] = mergePairs / static_cast<double>(state.iterations());
  state.counters["merge_us_per_pair"] = mergePairs > 0 ? 1e6 * mergeSeconds / mergePairs : 0.0;
  state.counters["shape_us_per_pair"] = shapePairs > 0 ? 1e6 * shapeSeconds / shapePairs : 0.0;
  state.counters["mergeOverShape"] =
      shapePairs > 0 && shapeSeconds > 0 ? (mergeSeconds / mergePairs) / (shapeSeconds / shapePairs) : 0.0;
}
// {tops: 0 one plane, 1 two planes}
BENCHMARK(BM_HoleMergeIntoGroups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
