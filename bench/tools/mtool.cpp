// Cost of the milling tool queries the strategies call per tool position:
// the radius at a height for the kinds with a closed formula and for the
// form kinds answered from their outline, and reading a list of milling
// records from an archive with their outlines rebuilt, over growing lists.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/ToolArchive.h"
#include "tools/mtool.h"
#include "tools/mtoolShape.h"

namespace {

MToolPtr Make(int32_t kind, double diameter, double corner, double taper, double shoulderDiameter) {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench", 1, diameter, corner, 20.0, 50.0, taper, 0.0, 0, 0.0, kind, shoulderDiameter, 0.0, 30.0,
              0.0, nullptr, &t);
  return MToolPtr(t);
}

// Heights spread over the cutting part and the shoulder.
std::vector<double> Heights(int n) {
  std::vector<double> h(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) h[static_cast<size_t>(i)] = 32.0 * (i + 0.5) / n;
  return h;
}

void RunRadius(benchmark::State& state, const std::vector<MToolPtr>& tools) {
  const std::vector<double> heights = Heights(1000);
  double sum = 0.0;
  for (auto _ : state) {
    for (const MToolPtr& t : tools) {
      for (double h : heights) {
        double r = 0.0;
        MToolRadiusAtHeight(t.get(), h, &r, 0);
        sum += r;
      }
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(tools.size() * heights.size()));
}

void BM_MToolRadiusAtHeightFormula(benchmark::State& state) {
  std::vector<MToolPtr> tools;
  tools.push_back(Make(-1, 10, 0, 0, 0));        // flat
  tools.push_back(Make(-1, 10, 5, 0, 0));        // ball
  tools.push_back(Make(-1, 10, 1, 0, 0));        // corner radius
  tools.push_back(Make(-1, 4, 1, 10, 0));        // tapered corner radius
  tools.push_back(Make(-1, 0, 2, 10, 0));        // tapered ball
  tools.push_back(Make(TOOL_VEE, 0, 0, 30, 0));  // vee
  RunRadius(state, tools);
}
BENCHMARK(BM_MToolRadiusAtHeightFormula);

void BM_MToolRadiusAtHeightOutline(benchmark::State& state) {
  std::vector<MToolPtr> tools;
  tools.push_back(Make(TOOL_FACE, 10, 0, 0, 14));
  tools.push_back(Make(TOOL_LOLLIPOP, 10, 0, 0, 6));
  tools.push_back(Make(TOOL_FILLET, 6, 2, 0, 0));
  tools.push_back(Make(TOOL_DOVETAIL, 20, 1, 45, 0));
  RunRadius(state, tools);
}
BENCHMARK(BM_MToolRadiusAtHeightOutline);

void BM_MToolListArchiveRead(benchmark::State& state) {
  const int64_t n = state.range(0);
  FILE* f = std::tmpfile();
  {
    MToolListNode_t* list = nullptr;
    const double corners[] = {0.0, 5.0, 1.0};
    for (int64_t i = 0; i < n; ++i) {
      auto* node = static_cast<MToolListNode_t*>(std::calloc(1, sizeof(MToolListNode_t)));
      node->next = node->prev = node;
      MToolCreate(u"Tool", 1, 10.0, corners[i % 3], 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr,
                  &node->tool);
      BsListAppendTyped(node, &list);
    }
    MToolListArchiveWrite(f, list);
    MToolListFree(&list);
  }
  for (auto _ : state) {
    std::rewind(f);
    MToolListNode_t* list = nullptr;
    if (MToolListArchiveRead(7.0, f, &list) != ERR_OK) state.SkipWithError("read failed");
    MToolListFree(&list);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MToolListArchiveRead)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
