// The circle events of the kit's diagram builder: Boost.Polygon's predicates
// with one common case decided without its high-precision arithmetic.
//
// Every corner of a contour, and every joint of two chords of an arc, is a
// point site shared as an end point by two segment sites. The builder meets
// that point and its two segments as a circle event of radius zero at the
// point itself. Boost's floating-point filter cannot certify that event (the
// terms of its formula cancel to nothing), so it recomputes it with its exact
// formula over 2048-bit integers. That formula reduces in this case to the
// meeting point of the two segments' lines, (ix / o, iy / o) with o the cross
// product of their directions; ix, iy and o fit 128-bit integers on the kit's
// grid (coordinates 0 to 2^30), so the event is computed here from the same
// integers and turned into doubles as Boost's big integers are, which gives
// the event bit for bit as the exact formula gives it. Every other event goes
// to Boost's own functors unchanged.
//
// Only VroniKit builds diagrams with these predicates; the header is internal
// to the kit and its tests.
#pragma once

#include <cmath>
#include <cstdint>

#include <boost/polygon/voronoi_builder.hpp>

namespace vroni_circle_events {

namespace bpd = boost::polygon::detail;

// Largest coordinate magnitude for which the products below fit: every
// direction component stays within 2^31, every line constant within 2^63,
// every meeting-point numerator within 2^95.
constexpr int64_t kCornerCoordLimit = int64_t{1} << 30;

// A 128-bit integer turned into a double the way Boost's extended integers
// are (extended_int::d): the magnitude's top three 32-bit chunks summed in
// doubles from the most significant one, then scaled by the dropped chunks.
inline double BigIntegerToDouble(__int128 value) {
  const bool negative = value < 0;
  unsigned __int128 m = negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
  uint32_t chunks[4];
  int size = 0;
  for (int i = 0; i < 4; ++i) {
    chunks[i] = static_cast<uint32_t>(m & 0xffffffffu);
    m >>= 32;
    if (chunks[i] != 0) size = i + 1;
  }
  double result = 0.0;
  int exponent = 0;
  if (size == 1) {
    result = static_cast<double>(chunks[0]);
  } else if (size == 2) {
    result = static_cast<double>(chunks[1]) * 4294967296.0 + static_cast<double>(chunks[0]);
  } else if (size >= 3) {
    for (int i = 1; i <= 3; ++i) {
      result *= 4294967296.0;
      result += static_cast<double>(chunks[size - i]);
    }
    exponent = (size - 3) * 32;
  }
  if (negative) result = -result;
  return std::ldexp(result, exponent);
}

using BoostPredicates = bpd::voronoi_predicates<bpd::voronoi_ctype_traits<int32_t>>;

// The event of a point site and two segment sites of which it is an end
// point of both, as Boost's exact formula gives it: 1 with the circle set,
// 0 (nothing set) when the case does not apply. `s1` is the segment Boost's
// formula reads from its second end to its first, `s2` from its first to its
// second.
template <typename Point>
int CornerEvent(const Point& p, const Point& s1From, const Point& s1To, const Point& s2From, const Point& s2To,
                double* cx, double* cy) {
  const bool onFirst = (p.x() == s1From.x() && p.y() == s1From.y()) || (p.x() == s1To.x() && p.y() == s1To.y());
  const bool onSecond = (p.x() == s2From.x() && p.y() == s2From.y()) || (p.x() == s2To.x() && p.y() == s2To.y());
  if (!onFirst || !onSecond) return 0;
  // A corner on an axis gives a zero whose sign depends on the path Boost
  // takes (its filter answers +0, its exact formula 0 / o, -0 for o < 0):
  // those few are left to Boost.
  if (p.x() == 0 || p.y() == 0) return 0;
  for (const Point* q : {&s1From, &s1To, &s2From, &s2To}) {
    const int64_t x = q->x(), y = q->y();
    if (x < -kCornerCoordLimit || x > kCornerCoordLimit || y < -kCornerCoordLimit || y > kCornerCoordLimit) return 0;
  }
  const __int128 a0 = static_cast<int64_t>(s1To.x()) - static_cast<int64_t>(s1From.x());
  const __int128 b0 = static_cast<int64_t>(s1To.y()) - static_cast<int64_t>(s1From.y());
  const __int128 a1 = static_cast<int64_t>(s2To.x()) - static_cast<int64_t>(s2From.x());
  const __int128 b1 = static_cast<int64_t>(s2To.y()) - static_cast<int64_t>(s2From.y());
  const __int128 orientation = a1 * b0 - a0 * b1;
  if (orientation == 0) return 0;
  const __int128 c0 = b0 * s1To.x() - a0 * s1To.y();
  const __int128 c1 = a1 * s2To.y() - b1 * s2To.x();
  const __int128 ix = a0 * c1 + a1 * c0;
  const __int128 iy = b0 * c1 + b1 * c0;
  // The point is on both lines, so it is their meeting point; the check
  // keeps the shortcut honest should the grid ever change.
  if (ix != orientation * p.x() || iy != orientation * p.y()) return 0;
  const double denom = BigIntegerToDouble(orientation);
  *cx = BigIntegerToDouble(ix) / denom;
  *cy = BigIntegerToDouble(iy) / denom;
  return 1;
}

// Boost's lazy circle formation with the corner events taken first.
template <typename Site, typename Circle>
class CircleFormation : public BoostPredicates::lazy_circle_formation_functor<Site, Circle> {
  using Base = BoostPredicates::lazy_circle_formation_functor<Site, Circle>;

 public:
  void pss(const Site& site1, const Site& site2, const Site& site3, int point_index, Circle& c_event) {
    double cx = 0.0, cy = 0.0;
    if (CornerEvent(site1.point0(), site2.point1(), site2.point0(), site3.point0(), site3.point1(), &cx, &cy)) {
      c_event = Circle(cx, cy, cx);
      return;
    }
    Base::pss(site1, site2, site3, point_index, c_event);
  }
};

// Boost's predicates with the circle formation above.
struct Predicates : BoostPredicates {
  template <typename Site, typename Circle>
  class circle_formation_predicate
      : public BoostPredicates::circle_formation_predicate<
            Site, Circle, BoostPredicates::circle_existence_predicate<Site>, CircleFormation<Site, Circle>> {};
};

using Builder = boost::polygon::voronoi_builder<int32_t, bpd::voronoi_ctype_traits<int32_t>, Predicates>;

}  // namespace vroni_circle_events
