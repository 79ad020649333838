/*
 * Converts kernel meshes and milling tools into the kit's objects, in metric or inch units. A mesh
 * is read triangle by triangle into the caller's point and face lists, where degenerate triangles
 * are dropped, and the kit mesh is then filled from those lists. A tool becomes a cutter with a
 * cylindrical holder and arbor, its class chosen by the mill's kind. Both conversions set the out
 * pointer to null first and fill it only on success; the new object then belongs to the caller.
 */
#include "simulation/MwConvert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "mesh/mesh.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

constexpr const char* kSrc = "src/MwConvert";

// The kit's triangle test: corners this close in every coordinate are one.
constexpr float kMwcSamePoint = 1e-6f;
// Coordinates beyond this are the kit's infinity.
constexpr float kMwcInfinity = 3e38f;

using MwcPoint = cadcam::mwTPoint3d<float>;

// Compares coordinate by coordinate, not by distance: points 5e-7 apart in all three are the same,
// points 2e-6 apart in x alone are not.
bool MwcSame(const MwcPoint& a, const MwcPoint& b) {
  return std::fabs(a.x - b.x) <= kMwcSamePoint && std::fabs(a.y - b.y) <= kMwcSamePoint &&
         std::fabs(a.z - b.z) <= kMwcSamePoint;
}

// The comparisons are negated so that a NaN, for which every <= is false, counts as infinite too.
bool MwcInfinite(const MwcPoint& p) {
  return !(std::fabs(p.x) <= kMwcInfinity) || !(std::fabs(p.y) <= kMwcInfinity) ||
         !(std::fabs(p.z) <= kMwcInfinity);
}

// Keeps the float's bit pattern rather than its rounded value, so a normal can travel in an
// integer face record: 1.0f becomes 1065353216, not 1.
int32_t MwcBits(float v) {
  int32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// Appends the triangle when the kit's test keeps it; throws its infinity
// exception.
void MwcAppend(const MwcPoint p[3], MwMeshLists_t* lists) {
  for (int k = 0; k < 3; ++k) {
    if (MwcInfinite(p[k])) {
      throw misc::mwException(kMwErrInfinityPoints, "Operation failed because meshes have infinity points");
    }
  }
  if (MwcSame(p[0], p[1]) || MwcSame(p[1], p[2]) || MwcSame(p[0], p[2])) return;
  // The cross product of two edges, not normalised: corners (0, 0, 0), (1, 0, 0) and (0, 1, 0)
  // give (0, 0, 1). Its length is twice the triangle's area, so it also shows corners in one line.
  const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
  const float bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
  const float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  // About 1.08e-19; the square of anything smaller falls below the normal float range. The
  // triangle is dropped only if all three components are that small.
  const float small = std::sqrt(FLT_MIN);
  if (std::fabs(n[0]) < small && std::fabs(n[1]) < small && std::fabs(n[2]) < small) return;
  for (int k = 0; k < 3; ++k) lists->points.push_back(p[k]);
  // Corners are not shared between triangles: each kept one adds three points and refers to them,
  // so the first uses 0, 1, 2 and the second 3, 4, 5.
  const int32_t last = static_cast<int32_t>(lists->points.size());
  const int32_t face[cadcam::mwTMesh<float>::kFaceInts] = {last - 3, last - 2,      last - 1,      -1, -1, -1,
                                                          MwcBits(n[0]), MwcBits(n[1]), MwcBits(n[2])};
  lists->faces.insert(lists->faces.end(), face, face + cadcam::mwTMesh<float>::kFaceInts);
}

}  // namespace

// Any value but 1 means inch, the same rule as in the wrapper's ReducedTolerance.
measures::mwUnitsFactory::Units MwUnitsOf(int32_t metric) {
  return metric == 1 ? measures::mwUnitsFactory::METRIC : measures::mwUnitsFactory::INCH;
}

ErrorKind MwMeshFromKernel(MwMeshLists_t* lists, const Mesh_t* mesh, int32_t metric,
                           cadcam::mwTMesh<float>** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (mesh == nullptr || lists == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The lists are scratch: whatever an earlier call left, even one that stopped halfway, is
  // dropped here.
  lists->points.clear();
  lists->faces.clear();
  try {
    for (int32_t t = 0; t < mesh->triangleCount; ++t) {
      MeshVertex_t* v[3] = {nullptr, nullptr, nullptr};
      // One triangle without its three vertices ends the whole conversion; it is not skipped like
      // a degenerate one.
      if (MeshTriangleVertices(&mesh->triangles[t], v) != ERR_OK || v[0] == nullptr || v[1] == nullptr ||
          v[2] == nullptr) {
        return ErrorFail(ERR_EMPTY, kSrc);
      }
      MwcPoint p[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = {static_cast<float>(v[k]->x), static_cast<float>(v[k]->y), static_cast<float>(v[k]->z)};
      }
      MwcAppend(p, lists);
    }
    // Covers a mesh without triangles as well as one whose triangles were all dropped.
    if (lists->faces.empty()) return ErrorFail(ERR_FAILED, kSrc);
    auto* made = new cadcam::mwTMesh<float>(MwUnitsOf(metric));
    try {
      made->SetPointsAndFaces(lists->points, lists->faces);
    } catch (...) {
      // The raw pointer has no other owner yet, so it is freed before the exception goes on to the
      // handlers below.
      delete made;
      throw;
    }
    *out = made;
  } catch (const misc::mwException&) {
    // The exception for an infinite corner ends here too, so a single such point refuses the whole
    // mesh.
    return ErrorFail(ERR_FAILED, kSrc);
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}

ErrorKind MwToolFromKernel(const Tool_t* tool, int32_t metric, cadcam::mwTool** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MTool_t* m = ToolMillRecord(tool);
  // Success with no cutter: a tool without a mill record leaves the out pointer null, and the
  // caller has to expect that.
  if (m == nullptr) return ERR_OK;
  const measures::mwUnitsFactory::Units units = MwUnitsOf(metric);
  const double r = m->radius, rc = m->cornerRadius, cut = m->fluteLength;
  try {
    // Holder and arbor are built before the kind is looked at, so if the kit rejects their sizes,
    // even a kind without a cutter fails.
    const cadcam::mwHolderDefinition holder =
        mwToolHelper::CreateHolderAsCylinder(tool->holderDiameter, tool->holderLength, units);
    // The arbor takes what the flutes leave: a total length of 80 with 30 of flute gives 50.
    const cadcam::mwArborDefinition arbor =
        mwToolHelper::CreateArborAsCylinder(m->shankDiameter, m->totalLength - cut, units);
    switch (m->kind) {
      case TOOL_FLAT:
        *out = new cadcam::mwEndMill(2 * r, holder, cut, cut, arbor, units);
        break;
      case TOOL_BALL:
        *out = new cadcam::mwSpherMill(2 * r, holder, cut, cut, arbor, units);
        break;
      case TOOL_CRAD:
        *out = new cadcam::mwBullMill(2 * r, holder, cut, cut, arbor, rc, units);
        break;
      // Five kinds share the taper cutter. The corner radius enters only through the diameter:
      // radius 2 and corner radius 1 give 2 * (2 + 1) = 6.
      case TOOL_TAPER_FLAT:
      case TOOL_TAPER_BALL:
      case TOOL_TAPER_CRAD:
      case TOOL_VEE:
      case TOOL_CHAMFER:
        *out = new cadcam::mwTaperMill(2 * (r + rc), holder, cut, cut, arbor, 0.0, m->taperAngle, 0, units);
        break;
      // Other mill kinds also end in ERR_OK with a null cutter, and SetTool then hands the
      // simulator an empty reference.
      default:
        break;
    }
  } catch (const misc::mwException&) {
    return ErrorFail(ERR_FAILED, kSrc);
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_FAILED, kSrc);
  }
  return ERR_OK;
}
