// Inline vector arithmetic shared by the geometry modules: the allocation-free
// building blocks (sums, products, lengths) their hot paths are made of.
#pragma once

#include <cmath>
#include <cstddef>

#include "base/vec.h"

namespace geo {

inline Vec3_t V(double x, double y, double z) { return Vec3_t{x, y, z}; }
inline Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3_t Scale(const Vec3_t& a, double s) { return Vec3_t{a.x * s, a.y * s, a.z * s}; }
// a + s*b
inline Vec3_t AddScaled(const Vec3_t& a, const Vec3_t& b, double s) {
  return Vec3_t{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}
inline double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Len(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
inline double Len2(const Vec3_t& a) { return Dot(a, a); }
inline double Dist(const Vec3_t& a, const Vec3_t& b) { return Len(Sub(a, b)); }
inline double LenXY(const Vec3_t& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double DistXY(const Vec3_t& a, const Vec3_t& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}
inline double Dist2XY(const Vec3_t& a, const Vec3_t& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
// Whether (x, y) lies inside the polygon through n points (any type with x
// and y), by the even-odd rule in XY; a point on an edge falls either way.
template <class P>
bool InsidePolygonXY(const P* pts, size_t n, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const P& a = pts[i];
    const P& b = pts[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}
// The product of an axis matrix with a column vector: v's components along
// the rows.
inline Vec3_t MulRows(const Mat3_t& m, const Vec3_t& v) {
  return Vec3_t{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
// The transposed product: the combination of the rows with v's components.
inline Vec3_t MulTransposed(const Mat3_t& m, const Vec3_t& v) {
  return Vec3_t{m.m[0] * v.x + m.m[3] * v.y + m.m[6] * v.z, m.m[1] * v.x + m.m[4] * v.y + m.m[7] * v.z,
                m.m[2] * v.x + m.m[5] * v.y + m.m[8] * v.z};
}
inline Vec3_t Row(const Mat3_t& m, int r) { return Vec3_t{m.m[3 * r], m.m[3 * r + 1], m.m[3 * r + 2]}; }
inline void SetRow(Mat3_t* m, int r, const Vec3_t& v) {
  m->m[3 * r] = v.x;
  m->m[3 * r + 1] = v.y;
  m->m[3 * r + 2] = v.z;
}
// Frame coordinates of a world point, and back, without rounding.
inline Vec3_t ToFrame(const CvFrame_t& f, const Vec3_t& p) { return MulRows(f.axes, Sub(p, f.origin)); }
inline Vec3_t FromFrame(const CvFrame_t& f, const Vec3_t& p) { return Add(f.origin, MulTransposed(f.axes, p)); }
inline Vec3_t DirFromFrame(const CvFrame_t& f, const Vec3_t& d) { return MulTransposed(f.axes, d); }

}  // namespace geo
