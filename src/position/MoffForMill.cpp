#include "position/MoffForMill.h"

#include <cmath>

#include "base/tol.h"
#include "position/TposCont.h"

namespace {

constexpr const char* kSrc = "MoffForMill";

}  // namespace

ErrorKind MoffTriangleTipOffset(const MTool_t* tool, const MeshTriangle_t* triangle, Vec3_t* out) {
  if (tool == nullptr || triangle == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (MeshIsHidden(triangle->flags)) return ERR_OK;
  MeshVertex_t* v[3];
  ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t n = triangle->normal;
  if (n.z < -kTolZero) {
    n = Vec3_t{-n.x, -n.y, -n.z};
  } else if (std::fabs(n.z) < kTolZero) {
    const double m = std::sqrt(n.x * n.x + n.y * n.y);
    n = m > 0.0 ? Vec3_t{n.x / m, n.y / m, 0.0} : Vec3_t{0.0, 0.0, 1.0};
  }
  const Vec3_t c = MeshVertexPoint(v[0]);
  Vec3_t tip = c;  // the tool over the contact: the contact is never the shank's
  rc = TposContTipFromContact(tool, &c, &n, &tip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = Vec3_t{tip.x - c.x, tip.y - c.y, tip.z - c.z};
  return ERR_OK;
}
