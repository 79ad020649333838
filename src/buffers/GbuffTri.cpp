// Grid routines of the height buffer's triangle module.
#include "buffers/GbuffTri.h"

#include <cfloat>
#include <cmath>

#include "base/cvX.h"

namespace {

const char kSrc[] = "src/GbuffTri";

}  // namespace

ErrorKind GbuffTriCrossSpan(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* p, const Vec3_t* q,
                            double* tMin, double* tMax, Vec3_t* atMin, Vec3_t* atMax) {
  if (a == nullptr || b == nullptr || c == nullptr || p == nullptr || q == nullptr || tMin == nullptr ||
      tMax == nullptr || atMin == nullptr || atMax == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *tMin = DBL_MAX;
  *tMax = -DBL_MAX;
  const Vec3_t* corners[3] = {a, b, c};
  ErrorKind last = ERR_OK;
  for (int k = 0; k < 3; ++k) {
    const Vec3_t* s = corners[k];
    const Vec3_t* e = corners[(k + 1) % 3];
    const double dx = e->x - s->x, dy = e->y - s->y;
    if (dx * dx + dy * dy <= kGbuffShortEdge2) continue;
    Vec3_t x{}, x2{};
    double onEdge = 0, onLine = 0, t2 = 0, u2 = 0;
    int32_t state = CVX_NONE;
    last = CvXLineLine(s, e, p, q, &x, &onEdge, &onLine, &x2, &t2, &u2, &state);
    if (last != ERR_OK || (state != CVX_MEET && state != CVX_OUTSIDE)) continue;
    if (onEdge < -kGbuffEdgeParamTol || onEdge > 1 + kGbuffEdgeParamTol) continue;
    const Vec3_t point{x.x, x.y, s->z + (e->z - s->z) * onEdge};
    if (onLine < *tMin) {
      *tMin = onLine;
      *atMin = point;
    }
    if (onLine > *tMax) {
      *tMax = onLine;
      *atMax = point;
    }
  }
  return last == ERR_OK ? ERR_OK : ErrorFail(last, kSrc);
}

ErrorKind GbuffCellRange(int32_t axis, const Gbuff_t* gb, const double a[2], const double b[2], int32_t* first,
                         int32_t* last) {
  if (gb == nullptr || a == nullptr || b == nullptr || first == nullptr || last == nullptr || axis < 0 || axis > 1 ||
      !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double origin = axis == 0 ? gb->x0 : gb->y0;
  const int32_t count = axis == 0 ? gb->nx : gb->ny;
  const double lo = std::fmin(a[axis], b[axis]), hi = std::fmax(a[axis], b[axis]);
  const double f = GbuffCeilIndex((lo - origin) / gb->step);
  const double l = std::trunc((hi - origin) / gb->step + kGbuffIndexTol);
  // Clamped while still doubles; a range wholly outside gives first > last.
  *first = f > static_cast<double>(count) ? count : (f > 0 ? static_cast<int32_t>(f) : 0);
  *last = l < 0 ? -1 : GbuffClampIndex(l, count);
  return ERR_OK;
}
