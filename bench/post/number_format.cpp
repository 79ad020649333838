// The text of a coordinate: what every changed axis word of a posted block
// costs once the value is rounded. The variable table's coordinate format
// (trimmed, with the definition's options) and the general seven-decimal
// writer it falls back on are measured beside a plain std::to_chars loop
// writing the same values with four decimals into a buffer, the bound of
// what turning a double into text costs.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/UStr.h"
#include "post/Tab.h"

namespace {

// n coordinates of a finishing pass, rounded to four decimals: a zig-zag
// over a field of rows, as the posting benchmark moves, with negative depths.
std::vector<double> Coordinates(int64_t n) {
  std::vector<double> values;
  values.reserve(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int64_t row = i / 1000;
    const int64_t col = i % 1000;
    double v = 0.0;
    switch (i % 3) {
      case 0: v = (row % 2 == 0 ? col : 999 - col) * 0.013; break;
      case 1: v = row * 0.5 + col * 0.0007; break;
      default: v = -1.0 - (row % 7) * 0.125 - col * 0.0001; break;
    }
    values.push_back(std::round(v * 1e4) / 1e4);
  }
  return values;
}

void BM_CoordinateText(benchmark::State& state) {
  const std::vector<double> values = Coordinates(state.range(0));
  TabEntry_t* entry = new TabEntry_t();
  for (auto _ : state) {
    for (const double v : values) {
      // Point on, trailing zeros off, four decimals, no plus sign: the
      // example definitions' coordinates.
      TabSetDoubleFormatted(entry, v, 1, 0, 4, 0);
      benchmark::DoNotOptimize(entry->ValueText[0]);
    }
  }
  state.counters["values_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * values.size()), benchmark::Counter::kIsRate);
  delete entry;
}

void BM_SevenDecimalText(benchmark::State& state) {
  const std::vector<double> values = Coordinates(state.range(0));
  char16_t text[64];
  for (auto _ : state) {
    for (const double v : values) {
      benchmark::DoNotOptimize(UStrFromDouble(v, 7, text, 64));
    }
  }
  state.counters["values_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * values.size()), benchmark::Counter::kIsRate);
}

void BM_ToCharsFixedBound(benchmark::State& state) {
  const std::vector<double> values = Coordinates(state.range(0));
  char text[64];
  for (auto _ : state) {
    for (const double v : values) {
      const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  state.counters["values_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * values.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_CoordinateText)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenDecimalText)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsFixedBound)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
