// The generated parts of the positioning benchmarks and of the judges of the
// positioning tests, as STL files deliver them: a triangle soup in shuffled
// order, welded by the mesh topology, of a jittered height field over
// 100 x 100 mm with steep walls, a pocket and bosses. Parts are made once
// per size and kept for the process.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "base/mopid.h"
#include "base/ring.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"

namespace {

struct Part {
  Geom_t* geom = nullptr;
  ~Part() {
    if (geom != nullptr) {
      MeshFreeRing(&geom->meshes);
      delete geom;
    }
  }
};

double Height(double x, double y) {
  double z = 2.0 * std::sin(x * 0.11) * std::cos(y * 0.07) + 0.3 * std::sin(x * 1.3 + y * 0.9);
  if (x > 20 && x < 45 && y > 30 && y < 70) z -= 8.0;                        // a pocket
  if ((x - 70) * (x - 70) + (y - 30) * (y - 30) < 100.0) z += 6.0;           // a round boss
  if (x > 60 && x < 85 && y > 60 && y < 80) z += 4.0;                        // a block boss
  return z;
}

// A part of one mesh welded from a triangle soup.
std::unique_ptr<Part> PartOfSoup(const std::vector<std::array<Vec3_t, 3>>& soup) {
  int32_t capacity = static_cast<int32_t>(soup.size());
  Mesh_t* mesh = nullptr;
  if (MeshCreate(u"bench", &capacity, &mesh) != ERR_OK) return nullptr;
  const Vec3_t zero{0, 0, 0};
  for (const auto& t : soup) MeshAddTriangle(t.data(), &zero, mesh);
  MeshBuildTopology(mesh);
  auto part = std::make_unique<Part>();
  part->geom = new Geom_t{};
  RingCreate(sizeof(Mesh_t*), &part->geom->meshes);
  RingAdd(part->geom->meshes, &mesh);
  part->geom->box = mesh->box;
  part->geom->changeStamp = MopNextId();
  return part;
}

// A height field of about `triangles` triangles, shuffled and welded.
std::unique_ptr<Part> MakePart(int64_t triangles) {
  const int n = std::max(2, static_cast<int>(std::sqrt(static_cast<double>(triangles) / 2.0)));
  const double step = 100.0 / n;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> jitter(-0.02, 0.02);
  std::vector<double> h(static_cast<size_t>(n + 1) * (n + 1));
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) h[static_cast<size_t>(i) * (n + 1) + j] = Height(i * step, j * step) + jitter(rng);
  auto P = [&](int i, int j) { return Vec3_t{i * step, j * step, h[static_cast<size_t>(i) * (n + 1) + j]}; };
  std::vector<std::array<Vec3_t, 3>> soup;
  soup.reserve(static_cast<size_t>(2) * n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      soup.push_back({P(i, j), P(i + 1, j), P(i + 1, j + 1)});
      soup.push_back({P(i, j), P(i + 1, j + 1), P(i, j + 1)});
    }
  std::shuffle(soup.begin(), soup.end(), rng);
  return PartOfSoup(soup);
}

Part* CachedPart(int64_t triangles) {
  static std::map<int64_t, std::unique_ptr<Part>> parts;
  auto& p = parts[triangles];
  if (!p) p = MakePart(triangles);
  return p.get();
}

}  // namespace
