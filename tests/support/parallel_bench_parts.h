// The parts, tool, settings and clocks of the parallel finishing
// benchmarks (bench/strategies/parallel.cpp, parallel_threads.cpp): the
// generated part of the positioning benchmarks and a hemisphere of radius 40
// on a 100 x 100 plate, a ball of 6 mm, tolerances 0.01 and a stepover of
// 0.1 in zigzag at cut angle 0 with the box mesh (about 1,000 passes).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cls/CLS.h"
#include "cls/ClsStream.h"
#include "cls/MopRecord.h"
#include "strategies/Path3Axis.h"
#include "tests/support/generated_part.h"
#include "tools/mtool.h"

namespace {

constexpr double kParallelTol = 0.01;
constexpr double kParallelStep = 0.1;

inline double ParallelSeconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the process since start (the benchmark runs on one
// thread): on a loaded machine the ratios of these are steadier than those
// of wall time, which counts the time the thread waited for a core.
inline double ParallelCpuSeconds(std::clock_t start) {
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// FNV-1a over the records of the document's binary stream (its header,
// which holds the document's id and stamp, left out), in hex; empty when the
// stream cannot be written.
inline std::string ParallelClFingerprint(const ClsDocument_t* cl) {
  FILE* f = std::tmpfile();
  if (f == nullptr) return {};
  std::string out;
  if (ClsWriteStream(cl, f) == ERR_OK && std::fflush(f) == 0 && std::fseek(f, kClsStreamHeaderBytes, SEEK_SET) == 0) {
    uint64_t h = 1469598103934665603ull;
    char buffer[1 << 16];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
      for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, h);
    out = text;
  }
  std::fclose(f);
  return out;
}

// A hemisphere of radius 40 centred on a 100 x 100 plate, about `triangles`
// triangles as a welded height field whose vertices lie on the sphere.
inline std::unique_ptr<Part> MakeHemispherePlate(int64_t triangles) {
  const int n = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0)));
  const double step = 100.0 / n;
  auto P = [&](int i, int j) {
    const double x = i * step, y = j * step, dx = x - 50, dy = y - 50, r2 = dx * dx + dy * dy;
    return Vec3_t{x, y, r2 < 1600.0 ? std::sqrt(1600.0 - r2) : 0.0};
  };
  std::vector<std::array<Vec3_t, 3>> soup;
  soup.reserve(static_cast<size_t>(2) * n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      soup.push_back({P(i, j), P(i + 1, j), P(i + 1, j + 1)});
      soup.push_back({P(i, j), P(i + 1, j + 1), P(i, j + 1)});
    }
  return PartOfSoup(soup);
}

inline Part* PartOfShape(int64_t triangles, int64_t shape) {
  if (shape == 0) return CachedPart(triangles);
  static std::unique_ptr<Part> hemisphere[2];
  auto& p = hemisphere[triangles > 100000 ? 1 : 0];
  if (!p) p = MakeHemispherePlate(triangles);
  return p.get();
}

inline MToolPtr ParallelBall() {
  MTool_t* t = nullptr;
  MToolCreate(u"Bench ball", 1, 6.0, 3.0, 20.0, 50.0, 0.0, 0.0, 0, 0.0, -1, 0.0, 0.0, 0.0, 0.0, nullptr, &t);
  return MToolPtr(t);
}

inline MopGlobalParams_t ParallelGlobals() {
  MopGlobalParams_t g;
  std::memset(&g, 0, sizeof(g));
  g.intol = g.outol = kParallelTol;
  g.stepType = 1;
  g.stepDist = kParallelStep;
  g.cutAngle = 0.0;
  g.passMode = 2;
  g.parallelOptions = kPath3AxisParallelBoxMesh;
  return g;
}

}  // namespace
