// Extraction: the stock's surface triangles (CsStock, internal/CsSurface.h)
// built into a mesh, and the binary STL written around the mesh module's
// facet writer.
#include "cutsim/CsExtract.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/UStr.h"
#include "cutsim/CsStock.h"
#include "cutsim/internal/CsSurface.h"
#include "mesh/MeshStl.h"

namespace {

const char kSrc[] = "src/CsExtract";

constexpr size_t kStlHeaderBytes = 80;

}  // namespace

ErrorKind CsExtractMesh(CsStock_t* stock, double tolerance, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stock == nullptr || !std::isfinite(tolerance) || !(tolerance > 0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double adaptivity = std::min(1.0, tolerance / CsStockVoxel(stock));
  std::vector<Vec3_t> points;
  std::vector<std::array<uint32_t, 3>> triangles;
  try {
    ErrorKind rc = CsStockSurface(stock, adaptivity, &points, &triangles);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (triangles.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 3)) {
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    const int32_t capacity = std::max<int32_t>(1, static_cast<int32_t>(triangles.size()));
    Mesh_t* mesh = nullptr;
    rc = MeshCreate(u"stock", &capacity, &mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    auto same = [](const Vec3_t& a, const Vec3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    for (const std::array<uint32_t, 3>& t : triangles) {
      const Vec3_t c[3] = {points[t[0]], points[t[1]], points[t[2]]};
      // The adaptive mesher collapses a polygon's corners into one point
      // now and then: such a triangle bounds nothing, and the STL writer
      // would pass it on.
      if (same(c[0], c[1]) || same(c[1], c[2]) || same(c[0], c[2])) continue;
      const Vec3_t e1 = {c[1].x - c[0].x, c[1].y - c[0].y, c[1].z - c[0].z};
      const Vec3_t e2 = {c[2].x - c[0].x, c[2].y - c[0].y, c[2].z - c[0].z};
      const Vec3_t n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
      rc = MeshAddTriangle(c, &n, mesh);
      if (rc != ERR_OK) break;
    }
    // The mesher shares corners by index; the weld joins them back exactly.
    if (rc == ERR_OK && !triangles.empty()) rc = MeshBuildTopology(mesh);
    if (rc != ERR_OK) {
      MeshFree(&mesh);
      return ErrorFail(rc, kSrc);
    }
    *out = mesh;
    return ERR_OK;
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
}

ErrorKind CsWriteStl(const Mesh_t* mesh, const char16_t* path, const char* solidName) {
  if (mesh == nullptr || path == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  FILE* file = UStrOpenFile(path, u"wb");
  if (file == nullptr) return ErrorFail(ERR_WRITE, kSrc);
  uint8_t header[kStlHeaderBytes + 4] = {};
  if (solidName != nullptr) memcpy(header, solidName, strnlen(solidName, kStlHeaderBytes));
  const uint32_t count = static_cast<uint32_t>(std::max<int32_t>(0, mesh->triangleCount));
  for (int k = 0; k < 4; ++k) header[kStlHeaderBytes + k] = static_cast<uint8_t>(count >> (8 * k));
  ErrorKind rc = fwrite(header, 1, sizeof header, file) == sizeof header ? ERR_OK : ERR_WRITE;
  if (rc == ERR_OK && count > 0) rc = MeshWriteStlBinaryFacets(file, mesh) == ERR_OK ? ERR_OK : ERR_WRITE;
  if (fclose(file) != 0) rc = ERR_WRITE;
  if (rc != ERR_OK) {
    // No half-written file stays behind.
    FileRemoveIfExists(path);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}
