// Slices: the extracted surface cut by the mesh module's plane section, each
// loop cleaned and turned so that the material lies on its left.
#include "cutsim/CsSlice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "base/ring.h"
#include "cutsim/CsExtract.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsStore.h"
#include "mesh/MeshSection.h"
#include "mesh/mesh.h"
#include "trace/trace.h"
#include "trace/traceHandle.h"

namespace {

// Cuts a stock's surface with a plane and returns the closed loops, turned by what the level set
// says about their two sides. CsStockSlice meshes the stock, sections the mesh, and passes each
// trace of the resulting ring through LoopPoints and MaterialOnLeft. The loops that survive are
// then flattened into one C record of counts and points. Mesh and traces belong to owners that
// free them on return, and the record is handed over last, so a failure leaves *out null.
// CsSliceFree releases the record, half-built ones included.
const char kSrc[] = "src/CsSlice";

// The extraction's tolerance, in voxels: nearly every voxel's polygon kept.
constexpr double kSliceTolerance = 0.1;
// Points nearer than this (in voxels) to the one before are the same.
constexpr double kSameVoxels = 1e-6;

Vec3_t Sub(const Vec3_t &a, const Vec3_t &b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3_t Cross(const Vec3_t &a, const Vec3_t &b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3_t &a) {
  return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

// Frees the mesh when the scope ends, so the early returns of CsStockSlice need no cleanup of
// their own.
struct MeshHolder {
  Mesh_t *mesh = nullptr;
  ~MeshHolder() { MeshFree(&mesh); }
};

// The loop's points once round, near repeats dropped.
std::vector<Vec3_t> LoopPoints(const Trace_t *trace, double same) {
  std::vector<Vec3_t> loop;
  const int32_t n = RingCount(trace);
  for (int32_t k = 0; k < n; ++k) {
    const Vec3_t p = TraceVertexPos(
        static_cast<const TraceVertex_t *>(RingDataAt(trace, k)));
    if (!loop.empty() && Length(Sub(p, loop.back())) <= same)
      continue;
    loop.push_back(p);
  }
  // The loop is closed, so its end is compared with its start too: points A, B, C, A come out as
  // A, B, C. The size test keeps one point of a loop that collapses.
  while (loop.size() > 1 && Length(Sub(loop.front(), loop.back())) <= same)
    loop.pop_back();
  return loop;
}

// Whether the material lies on the loop's left seen against the normal: a
// point half a voxel to the left of the loop's longest segment, read in the
// level set.
bool MaterialOnLeft(CsStock_t *stock, const std::vector<Vec3_t> &loop,
                    const Vec3_t &normal, double voxel) {
  size_t best = 0;
  double longest = -1;
  // The modulo brings in the closing segment from the last point to the first. A long segment's
  // middle lies away from the corners, where a sideways step could land on the wrong side.
  for (size_t k = 0; k < loop.size(); ++k) {
    const double len = Length(Sub(loop[(k + 1) % loop.size()], loop[k]));
    if (len > longest)
      longest = len, best = k;
  }
  const Vec3_t a = loop[best], b = loop[(best + 1) % loop.size()];
  const Vec3_t along = Sub(b, a);
  Vec3_t left = Cross(normal, along);
  const double l = Length(left);
  // A longest segment of no length, or one along the normal, has no left; the loop then keeps its
  // order.
  if (!(l > 0))
    return true;
  left = {left.x / l, left.y / l, left.z / l};
  const Vec3_t mid = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
  const double step = 0.5 * voxel;
  const double inLeft =
      CsStockSample(stock, mid.x + step * left.x, mid.y + step * left.y,
                    mid.z + step * left.z);
  const double inRight =
      CsStockSample(stock, mid.x - step * left.x, mid.y - step * left.y,
                    mid.z - step * left.z);
  // The two sides are compared with each other rather than with zero, so the deeper side wins even
  // when both samples have the same sign: -0.2 on the left against 0.3 on the right keeps the
  // order, and so does -0.2 against -0.1.
  return inLeft <= inRight;
}

} // namespace

void CsSliceFree(CsSliceLoops_t **loops) {
  if (loops == nullptr || *loops == nullptr)
    return;
  std::free((*loops)->counts);
  std::free((*loops)->points);
  std::free(*loops);
  *loops = nullptr;
}

ErrorKind CsStockSlice(CsStock_t *stock, const Vec3_t *point,
                       const Vec3_t *normal, CsSliceLoops_t **out) {
  if (out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stock == nullptr || point == nullptr || normal == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  for (double v :
       {point->x, point->y, point->z, normal->x, normal->y, normal->z}) {
    if (!CsCoordUsable(v))
      return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double nl = Length(*normal);
  if (!(nl > 1e-12))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t unit = {normal->x / nl, normal->y / nl, normal->z / nl};
  const double voxel = CsStockVoxel(stock);
  MeshHolder held;
  ErrorKind rc = CsExtractMesh(stock, kSliceTolerance * voxel, &held.mesh);
  if (rc != ERR_OK)
    return ErrorFail(rc, kSrc);
  TraceListOwner traces;
  // A mesh without triangles skips the section and ends as a record of no loops with ERR_OK.
  if (held.mesh->triangleCount > 0) {
    rc = MeshPlaneSection(point, nullptr, &unit, held.mesh, 0.0, 0, 0,
                          &traces.list);
    if (rc != ERR_OK)
      return ErrorFail(rc, kSrc);
  }
  std::vector<std::vector<Vec3_t>> loops;
  try {
    if (traces.list != nullptr) {
      TraceListNode_t *node = traces.list;
      do {
        std::vector<Vec3_t> loop = LoopPoints(node->trace, kSameVoxels * voxel);
        // Fewer than three distinct points enclose no area; such loops are dropped, not reported.
        if (loop.size() >= 3) {
          if (!MaterialOnLeft(stock, loop, unit, voxel))
            std::reverse(loop.begin(), loop.end());
          loops.push_back(std::move(loop));
        }
        node = TraceListNext(node);
      } while (node != traces.list);
    }
  } catch (const std::bad_alloc &) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  size_t total = 0;
  for (const std::vector<Vec3_t> &l : loops)
    total += l.size();
  if (loops.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Plain allocations: a C record the caller frees with CsSliceFree.
  CsSliceLoops_t *made =
      static_cast<CsSliceLoops_t *>(std::calloc(1, sizeof(CsSliceLoops_t)));
  if (made == nullptr)
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  // malloc of zero bytes may return null, which would read as out of memory below; asking for at
  // least one element keeps a plane that misses the stock a success.
  made->counts = static_cast<int32_t *>(
      std::malloc(std::max<size_t>(1, loops.size()) * sizeof(int32_t)));
  made->points = static_cast<Vec3_t *>(
      std::malloc(std::max<size_t>(1, total) * sizeof(Vec3_t)));
  if (made->counts == nullptr || made->points == nullptr) {
    // calloc left both pointers null, so this frees whichever of the two arrays was obtained.
    CsSliceFree(&made);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  size_t at = 0;
  for (size_t k = 0; k < loops.size(); ++k) {
    made->counts[k] = static_cast<int32_t>(loops[k].size());
    // The loops lie end to end without separators: with counts 4 and 3 the second begins at
    // points[4].
    std::memcpy(made->points + at, loops[k].data(),
                loops[k].size() * sizeof(Vec3_t));
    at += loops[k].size();
  }
  made->loopCount = static_cast<int32_t>(loops.size());
  *out = made;
  return ERR_OK;
}
