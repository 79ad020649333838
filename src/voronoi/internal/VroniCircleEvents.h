// The circle events of the kit's diagram builder: Boost.Polygon's predicates
// with the common cases decided without its high-precision arithmetic.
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
// the event bit for bit as the exact formula gives it.
//
// The chords of an arc are short and nearly parallel, so the events of three
// chords (segment-segment-segment), of a chord joint and two further chords
// (point-segment-segment) and of two joints and a chord (point-point-segment)
// cancel most of the bits of Boost's double formulas as well, and nearly all
// of them go to the 2048-bit path too. Those are computed here by the same
// formulas in double-double arithmetic (about 104 bits), each value carrying
// a bound on its absolute error; an event is taken when the bound puts every
// coordinate within a small part of a double's last place of its exact value
// (so it is within one step of it once rounded) and otherwise left to Boost.
// Unlike the corner events these may differ from Boost's in the last bits
// (its exact path itself lands several steps from the exact value). On a
// processor with fused multiply-add the double-double products take their
// error from it (exact, like Dekker's splitting, so the same values) in a
// copy of the events compiled for it, chosen once per builder.
//
// Only VroniKit builds diagrams with these predicates; the header is internal
// to the kit and its tests.
#pragma once

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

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

// Double-double numbers: hi + lo with |lo| at most half a step of hi's last
// place. The operations are the usual error-free transformations (Knuth's
// two-sum, Dekker's or the hardware's fused two-product); each result is
// within kStep of the exact operation on its arguments, relative. The small
// operations are always inlined: an event takes some forty of them, and
// their calls cost as much as their work.
namespace dd {

struct Dd {
  double hi, lo;
};

// A bound on the relative error of every operation below (their analyses
// give about 2^-104; the bound leaves room).
constexpr double kStep = 0x1p-100;

[[gnu::always_inline]] inline Dd TwoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

[[gnu::always_inline]] inline Dd QuickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// With kFma the product's error comes from one fused multiply-add, which
// only the fused-multiply-add variants of the events below (compiled for
// processors that have it) use; otherwise from Dekker's splitting. Both give
// the error exactly, so both give the same pair.
template <bool kFma>
[[gnu::always_inline]] inline Dd TwoProd(double a, double b) {
  const double p = a * b;
  if constexpr (kFma) {
    return {p, __builtin_fma(a, b, -p)};
  }
#ifdef __FMA__
  return {p, std::fma(a, b, -p)};
#else
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ta = kSplit * a, tb = kSplit * b;
  const double ah = ta - (ta - a), al = a - ah;
  const double bh = tb - (tb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
#endif
}

[[gnu::always_inline]] inline Dd Add(Dd a, Dd b) {
  Dd s = TwoSum(a.hi, b.hi);
  const Dd t = TwoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = QuickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return QuickTwoSum(s.hi, s.lo);
}

[[gnu::always_inline]] inline Dd Neg(Dd a) { return {-a.hi, -a.lo}; }

template <bool kFma>
[[gnu::always_inline]] inline Dd Mul(Dd a, Dd b) {
  Dd p = TwoProd<kFma>(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

template <bool kFma>
[[gnu::always_inline]] inline Dd Div(Dd a, Dd b) {
  const double q1 = a.hi / b.hi;
  Dd r = Add(a, Neg(Mul<kFma>({q1, 0.0}, b)));
  const double q2 = r.hi / b.hi;
  r = Add(r, Neg(Mul<kFma>({q2, 0.0}, b)));
  const double q3 = r.hi / b.hi;
  return Add(QuickTwoSum(q1, q2), {q3, 0.0});
}

// One Newton step from the double square root; a.hi > 0.
template <bool kFma>
[[gnu::always_inline]] inline Dd Sqrt(Dd a) {
  const double s = std::sqrt(a.hi);
  const Dd r = Add(a, Neg(TwoProd<kFma>(s, s)));
  return QuickTwoSum(s, r.hi / (2.0 * s));
}

// A 128-bit integer as a double-double, from three limbs that are each a
// double exactly (the top one signed): exact below 2^105 (the two-sums are
// exact, and what the last addition rounds is an integer of at most 2^53),
// within kStep (relative) above, which *err bounds.
inline Dd FromInt(__int128 v, double* err) {
  constexpr int64_t kLimbMask = (int64_t{1} << 52) - 1;
  const double top = static_cast<double>(static_cast<int64_t>(v >> 104));
  const double mid = static_cast<double>(static_cast<int64_t>(v >> 52) & kLimbMask);
  const double low = static_cast<double>(static_cast<int64_t>(v) & kLimbMask);
  const Dd d = Add(TwoSum(top * 0x1p104, mid * 0x1p52), {low, 0.0});
  constexpr __int128 kExact = __int128{1} << 105;
  *err = v > -kExact && v < kExact ? 0.0 : std::fabs(d.hi) * kStep;
  return d;
}

// A double-double and a bound on its absolute distance from the value it
// stands for. The bounds are worked in doubles; their own rounding (a few
// dozen steps of 2^-53, relative) is covered by the margin of the test that
// reads them (Certain). The mode says how its products are worked (see
// TwoProd).
template <bool kFma>
struct TrackedOf {
  Dd v;
  double err;
};
using Tracked = TrackedOf<false>;

// An upper bound on |v|.
[[gnu::always_inline]] inline double Mag(const Dd& v) { return std::fabs(v.hi) * (1.0 + 0x1p-50); }

template <bool kFma = false>
[[gnu::always_inline]] inline TrackedOf<kFma> Exact(__int128 v) {
  // Most of the integers fit 62 bits: the rounded high part and the rest
  // (at most 2^9) are then found without 128-bit conversions.
  constexpr __int128 kSmall = __int128{1} << 62;
  if (v > -kSmall && v < kSmall) {
    const int64_t w = static_cast<int64_t>(v);
    const double hi = static_cast<double>(w);
    return {QuickTwoSum(hi, static_cast<double>(w - static_cast<int64_t>(hi))), 0.0};
  }
  double err = 0.0;
  const Dd d = FromInt(v, &err);
  return {d, err};
}

template <bool kFma>
[[gnu::always_inline]] inline TrackedOf<kFma> operator+(const TrackedOf<kFma>& a, const TrackedOf<kFma>& b) {
  const Dd v = Add(a.v, b.v);
  return {v, a.err + b.err + Mag(v) * kStep};
}

template <bool kFma>
[[gnu::always_inline]] inline TrackedOf<kFma> operator-(const TrackedOf<kFma>& a) {
  return {Neg(a.v), a.err};
}

template <bool kFma>
[[gnu::always_inline]] inline TrackedOf<kFma> operator-(const TrackedOf<kFma>& a, const TrackedOf<kFma>& b) {
  return a + (-b);
}

template <bool kFma>
[[gnu::always_inline]] inline TrackedOf<kFma> operator*(const TrackedOf<kFma>& a, const TrackedOf<kFma>& b) {
  const Dd v = Mul<kFma>(a.v, b.v);
  return {v, Mag(a.v) * b.err + Mag(b.v) * a.err + a.err * b.err + Mag(v) * kStep};
}

// False when the divisor's bound does not keep it away from zero.
template <bool kFma>
[[gnu::always_inline]] inline bool Divide(const TrackedOf<kFma>& a, const TrackedOf<kFma>& b, TrackedOf<kFma>* q) {
  const double below = std::fabs(b.v.hi) * (1.0 - 0x1p-50) - b.err;
  if (!(below > 0.0)) return false;
  const Dd v = Div<kFma>(a.v, b.v);
  *q = {v, (a.err + Mag(v) * (1.0 + 0x1p-50) * b.err) / below + Mag(v) * kStep};
  return true;
}

// False when the bound leaves the argument's sign open; an exact zero gives
// zero.
template <bool kFma>
[[gnu::always_inline]] inline bool Root(const TrackedOf<kFma>& a, TrackedOf<kFma>* r) {
  if (a.v.hi == 0.0 && a.err == 0.0) {
    *r = {{0.0, 0.0}, 0.0};
    return true;
  }
  const double below = a.v.hi * (1.0 - 0x1p-50) - a.err;
  if (!(below > 0.0)) return false;
  const Dd v = Sqrt<kFma>(a.v);
  // |sqrt(x) - sqrt(y)| = |x - y| / (sqrt(x) + sqrt(y)).
  *r = {v, a.err / std::sqrt(below) + Mag(v) * kStep};
  return true;
}

// Whether the value rounds to a double within a quarter step of its exact
// value's last place, with a factor of two for the rounding of the bounds;
// zero (whose sign Boost's formulas decide) is never certain.
template <bool kFma>
[[gnu::always_inline]] inline bool Certain(const TrackedOf<kFma>& a) {
  return a.v.hi != 0.0 && std::isfinite(a.v.hi) && 2.0 * a.err <= std::fabs(a.v.hi) * 0x1p-56;
}

[[gnu::always_inline]] inline double ToDouble(const Dd& v) { return v.hi + v.lo; }

}  // namespace dd

// The lengths of the segment sites as the events below work them out: the
// double-double root of the squared length of the segment's direction. A
// segment takes part in many events (every chord of an arc in a dozen or
// more), and its length is the same in each, so it is worked out once. An
// entry is kept at the site's place in the builder's sorted input and holds
// the squared length it came from: it is read only for that same squared
// length, so a builder used again, or sites that share a place, never read
// another segment's value (and a value read is the one the root gives).
class SegmentLengths {
 public:
  template <bool kFma>
  [[gnu::always_inline]] bool Get(size_t place, __int128 norm, dd::TrackedOf<kFma>* len) {
    if (place < entries_.size() && entries_[place].norm == norm) {
      *len = {entries_[place].len, entries_[place].err};
      return entries_[place].taken;
    }
    // A root the bound cannot certify sets nothing; its entry keeps zeros.
    dd::TrackedOf<kFma> root{{0.0, 0.0}, 0.0};
    const bool taken = dd::Root(dd::Exact<kFma>(norm), &root);
    Put(place, norm, root.v, root.err, taken);
    *len = root;
    return taken;
  }

 private:
  [[gnu::noinline]] void Put(size_t place, __int128 norm, dd::Dd len, double err, bool taken) {
    if (place >= entries_.size()) entries_.resize(std::max(place + 1, 2 * entries_.size()));
    entries_[place] = Entry{norm, len, err, taken};
  }

  struct Entry {
    __int128 norm = -1;  // no squared length is negative: an empty entry
    dd::Dd len{};
    double err = 0.0;
    bool taken = false;
  };
  std::vector<Entry> entries_;
};

// The root of a segment site's squared length, through `lengths` when given.
template <typename Site, bool kFma>
[[gnu::always_inline]] inline bool LengthOf(const Site& site, __int128 norm, SegmentLengths* lengths,
                                            dd::TrackedOf<kFma>* len) {
  if (lengths == nullptr) return dd::Root(dd::Exact<kFma>(norm), len);
  return lengths->Get(site.sorted_index(), norm, len);
}

// Largest distance, along either axis, of any end point of the event's
// segments from the point the event is worked around: with it every
// direction component stays within 2^31, every line constant within 2^62,
// and every integer product below within 2^127.
constexpr int64_t kLocalCoordLimit = int64_t{1} << 30;

struct Local {
  int64_t x, y;
};

template <typename Point>
bool ToLocal(const Point& q, int64_t ox, int64_t oy, Local* out) {
  out->x = static_cast<int64_t>(q.x()) - ox;
  out->y = static_cast<int64_t>(q.y()) - oy;
  return out->x >= -kLocalCoordLimit && out->x <= kLocalCoordLimit && out->y >= -kLocalCoordLimit &&
         out->y <= kLocalCoordLimit;
}

// The event of three segment sites by Boost's formula for it, worked around
// the first segment's first end: 1 with the circle set when every value is
// certain, 0 (nothing set) otherwise.
template <bool kFma, typename Site>
[[gnu::always_inline]] inline int SegmentsEventOf(const Site& site1, const Site& site2, const Site& site3, double* cx,
                                                 double* cy, double* lowerX, SegmentLengths* lengths) {
  using Tracked = dd::TrackedOf<kFma>;
  const int64_t ox = site1.x0(), oy = site1.y0();
  Local p0[3], p1[3];
  const Site* sites[3] = {&site1, &site2, &site3};
  for (int i = 0; i < 3; ++i) {
    if (!ToLocal(sites[i]->point0(), ox, oy, &p0[i]) || !ToLocal(sites[i]->point1(), ox, oy, &p1[i])) return 0;
  }
  __int128 a[3], b[3], c[3];
  Tracked len[3];
  for (int i = 0; i < 3; ++i) {
    a[i] = p1[i].x - p0[i].x;
    b[i] = p1[i].y - p0[i].y;
    c[i] = static_cast<__int128>(p0[i].x) * p1[i].y - static_cast<__int128>(p0[i].y) * p1[i].x;
    if (!LengthOf(*sites[i], a[i] * a[i] + b[i] * b[i], lengths, &len[i])) return 0;
  }
  // cross[k] for the pair (i, j) = (k + 1, k + 2): Boost's cross_23,
  // cross_31, cross_12, each weighed by the third segment's length.
  Tracked denom{{0.0, 0.0}, 0.0}, numX{{0.0, 0.0}, 0.0}, numY{{0.0, 0.0}, 0.0};
  __int128 r = 0;
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const __int128 cross = a[i] * b[j] - b[i] * a[j];
    denom = denom + dd::Exact<kFma>(cross) * len[k];
    r -= cross * c[k];
    numX = numX + dd::Exact<kFma>(a[i] * c[j] - a[j] * c[i]) * len[k];
    numY = numY + dd::Exact<kFma>(b[i] * c[j] - b[j] * c[i]) * len[k];
  }
  const Tracked lower = numX + dd::Exact<kFma>(r);
  Tracked inverse;
  if (!dd::Divide(dd::Exact<kFma>(1), denom, &inverse)) return 0;
  const Tracked x = numX * inverse + dd::Exact<kFma>(ox);
  const Tracked y = numY * inverse + dd::Exact<kFma>(oy);
  const Tracked l = lower * inverse + dd::Exact<kFma>(ox);
  if (!dd::Certain(x) || !dd::Certain(y) || !dd::Certain(l)) return 0;
  *cx = dd::ToDouble(x.v);
  *cy = dd::ToDouble(y.v);
  *lowerX = dd::ToDouble(l.v);
  return 1;
}

// The event of a point site and two segment sites that are not parallel, by
// Boost's formula for it, worked around the point (where the formula's
// terms in the point's coordinates vanish): 1 with the circle set when every
// value is certain, 0 (nothing set) otherwise. The sites and `point_index`
// are as Boost's pss takes them.
template <bool kFma, typename Site>
[[gnu::always_inline]] inline int PointSegmentsEventOf(const Site& site1, const Site& site2, const Site& site3,
                                                      int point_index, double* cx, double* cy, double* lowerX,
                                                      SegmentLengths* lengths) {
  using Tracked = dd::TrackedOf<kFma>;
  const int64_t ox = site1.x(), oy = site1.y();
  Local start1, end1, start2, end2;
  if (!ToLocal(site2.point1(), ox, oy, &start1) || !ToLocal(site2.point0(), ox, oy, &end1) ||
      !ToLocal(site3.point0(), ox, oy, &start2) || !ToLocal(site3.point1(), ox, oy, &end2)) {
    return 0;
  }
  const __int128 a1 = end1.x - start1.x, b1 = end1.y - start1.y;
  const __int128 a2 = end2.x - start2.x, b2 = end2.y - start2.y;
  const __int128 orientation = b1 * a2 - a1 * b2;
  if (orientation == 0) return 0;
  Tracked len1, len2;
  if (!LengthOf(site2, a1 * a1 + b1 * b1, lengths, &len1) || !LengthOf(site3, a2 * a2 + b2 * b2, lengths, &len2)) {
    return 0;
  }
  const __int128 dot = a1 * a2 + b1 * b2;
  Tracked a;
  if (dot >= 0) {
    a = dd::Exact<kFma>(dot) + len1 * len2;
  } else {
    const Tracked o = dd::Exact<kFma>(orientation);
    if (!dd::Divide(o * o, len1 * len2 - dd::Exact<kFma>(dot), &a)) return 0;
  }
  // The point's side of each segment's line, which are also the lines'
  // constants with the point at the origin.
  const __int128 or1 = b1 * end1.x - a1 * end1.y;
  const __int128 or2 = a2 * end2.y - b2 * end2.x;
  Tracked root{{0.0, 0.0}, 0.0};
  if (or1 != 0 && or2 != 0) {
    if (!dd::Root(dd::Exact<kFma>(2) * a * dd::Exact<kFma>(or1) * dd::Exact<kFma>(or2), &root)) return 0;
  }
  // The meeting point of the lines, and the bisector's direction.
  const Tracked orient = dd::Exact<kFma>(orientation);
  Tracked inverse;
  if (!dd::Divide(dd::Exact<kFma>(1), orient, &inverse)) return 0;
  const Tracked ix = dd::Exact<kFma>(a2 * or1 + a1 * or2) * inverse;
  const Tracked iy = dd::Exact<kFma>(b1 * or2 + b2 * or1) * inverse;
  const Tracked sx = dd::Exact<kFma>(a1) * len2 + dd::Exact<kFma>(a2) * len1;
  const Tracked sy = dd::Exact<kFma>(b1) * len2 + dd::Exact<kFma>(b2) * len1;
  const Tracked bterm = ix * sx + iy * sy;
  Tracked t = point_index == 2 ? root - bterm : -bterm - root;
  if (!dd::Divide(t, a * a, &t)) return 0;
  Tracked x = ix + t * sx;
  Tracked y = iy + t * sy;
  // The radius, |t| |orientation|: the bound on t holds for |t| too.
  const Tracked tAbs = t.v.hi < 0.0 ? -t : t;
  Tracked l = x + tAbs * (orientation < 0 ? -orient : orient);
  x = x + dd::Exact<kFma>(ox);
  y = y + dd::Exact<kFma>(oy);
  l = l + dd::Exact<kFma>(ox);
  if (!dd::Certain(x) || !dd::Certain(y) || !dd::Certain(l)) return 0;
  *cx = dd::ToDouble(x.v);
  *cy = dd::ToDouble(y.v);
  *lowerX = dd::ToDouble(l.v);
  return 1;
}

// The event of two point sites and a segment site by Boost's formula for
// it, worked around the first point: 1 with the circle set when every value
// is certain, 0 (nothing set) otherwise. The sites and `segment_index` are
// as Boost's pps takes them.
template <bool kFma, typename Site>
[[gnu::always_inline]] inline int PointsSegmentEventOf(const Site& site1, const Site& site2, const Site& site3,
                                                      int segment_index, double* cx, double* cy, double* lowerX,
                                                      SegmentLengths* lengths) {
  using Tracked = dd::TrackedOf<kFma>;
  const int64_t ox = site1.x(), oy = site1.y();
  Local p2, s0, s1;
  if (!ToLocal(site2.point0(), ox, oy, &p2) || !ToLocal(site3.point0(), ox, oy, &s0) ||
      !ToLocal(site3.point1(), ox, oy, &s1)) {
    return 0;
  }
  const __int128 lineA = s1.y - s0.y, lineB = s0.x - s1.x;
  // The first point is the origin.
  const __int128 vecX = p2.y, vecY = -p2.x;
  const __int128 teta = lineA * p2.y - lineB * p2.x;
  const __int128 a = -lineA * s1.x - lineB * s1.y;
  const __int128 b = -lineA * (s1.x - p2.x) - lineB * (s1.y - p2.y);
  const __int128 denom = -p2.y * (s1.x - s0.x) + p2.x * (s1.y - s0.y);
  Tracked t;
  if (denom == 0) {
    Tracked first, second;
    if (!dd::Divide(dd::Exact<kFma>(teta), dd::Exact<kFma>(8 * a), &first) ||
        !dd::Divide(dd::Exact<kFma>(a), dd::Exact<kFma>(2 * teta), &second)) {
      return 0;
    }
    t = first - second;
  } else {
    const Tracked et = dd::Exact<kFma>(teta), ed = dd::Exact<kFma>(denom);
    const Tracked d2 = ed * ed;
    Tracked root;
    if (!dd::Root((et * et + d2) * dd::Exact<kFma>(a) * dd::Exact<kFma>(b), &root)) return 0;
    Tracked lead;
    if (!dd::Divide(et * dd::Exact<kFma>(a + b) + (segment_index == 2 ? -(root + root) : root + root), d2 + d2, &lead)) {
      return 0;
    }
    t = lead;
  }
  Tracked x = Tracked{{0.5 * static_cast<double>(p2.x), 0.0}, 0.0} + dd::Exact<kFma>(vecX) * t;
  Tracked y = Tracked{{0.5 * static_cast<double>(p2.y), 0.0}, 0.0} + dd::Exact<kFma>(vecY) * t;
  // The distance to the segment's line times its length.
  const Tracked r = dd::Exact<kFma>(lineA) * (x - dd::Exact<kFma>(s0.x)) + dd::Exact<kFma>(lineB) * (y - dd::Exact<kFma>(s0.y));
  Tracked len, radius;
  if (!LengthOf(site3, lineA * lineA + lineB * lineB, lengths, &len) ||
      !dd::Divide(r.v.hi < 0.0 ? -r : r, len, &radius)) {
    return 0;
  }
  Tracked l = x + radius;
  x = x + dd::Exact<kFma>(ox);
  y = y + dd::Exact<kFma>(oy);
  l = l + dd::Exact<kFma>(ox);
  if (!dd::Certain(x) || !dd::Certain(y) || !dd::Certain(l)) return 0;
  *cx = dd::ToDouble(x.v);
  *cy = dd::ToDouble(y.v);
  *lowerX = dd::ToDouble(l.v);
  return 1;
}

// The events above as every processor runs them, and as those with fused
// multiply-add run them (the same values: see TwoProd). The second are for
// callers that have asked the processor (FmaAtHand). Their products and sums
// must not be fused by the compiler either: the library and its tests are
// built with -ffp-contract=off.
template <typename Site>
int SegmentsEvent(const Site& site1, const Site& site2, const Site& site3, double* cx, double* cy, double* lowerX,
                  SegmentLengths* lengths = nullptr) {
  return SegmentsEventOf<false>(site1, site2, site3, cx, cy, lowerX, lengths);
}

template <typename Site>
[[gnu::target("fma")]] int SegmentsEventFma(const Site& site1, const Site& site2, const Site& site3, double* cx,
                                            double* cy, double* lowerX, SegmentLengths* lengths = nullptr) {
  return SegmentsEventOf<true>(site1, site2, site3, cx, cy, lowerX, lengths);
}

template <typename Site>
int PointSegmentsEvent(const Site& site1, const Site& site2, const Site& site3, int point_index, double* cx,
                       double* cy, double* lowerX, SegmentLengths* lengths = nullptr) {
  return PointSegmentsEventOf<false>(site1, site2, site3, point_index, cx, cy, lowerX, lengths);
}

template <typename Site>
[[gnu::target("fma")]] int PointSegmentsEventFma(const Site& site1, const Site& site2, const Site& site3,
                                                 int point_index, double* cx, double* cy, double* lowerX,
                                                 SegmentLengths* lengths = nullptr) {
  return PointSegmentsEventOf<true>(site1, site2, site3, point_index, cx, cy, lowerX, lengths);
}

template <typename Site>
int PointsSegmentEvent(const Site& site1, const Site& site2, const Site& site3, int segment_index, double* cx,
                       double* cy, double* lowerX, SegmentLengths* lengths = nullptr) {
  return PointsSegmentEventOf<false>(site1, site2, site3, segment_index, cx, cy, lowerX, lengths);
}

template <typename Site>
[[gnu::target("fma")]] int PointsSegmentEventFma(const Site& site1, const Site& site2, const Site& site3,
                                                 int segment_index, double* cx, double* cy, double* lowerX,
                                                 SegmentLengths* lengths = nullptr) {
  return PointsSegmentEventOf<true>(site1, site2, site3, segment_index, cx, cy, lowerX, lengths);
}

// Whether this processor has fused multiply-add.
inline bool FmaAtHand() { return __builtin_cpu_supports("fma") != 0; }

// Boost's lazy circle formation with the events above taken first; with
// `kRememberLengths` the segments' lengths are worked out once per builder,
// and with `kFmaWhereThere` the events run with fused multiply-add where the
// processor has it (both the same values, so the same events, as the plain
// path).
template <typename Site, typename Circle, bool kRememberLengths = true, bool kFmaWhereThere = true>
class CircleFormation : public BoostPredicates::lazy_circle_formation_functor<Site, Circle> {
  using Base = BoostPredicates::lazy_circle_formation_functor<Site, Circle>;

 public:
  void pss(const Site& site1, const Site& site2, const Site& site3, int point_index, Circle& c_event) {
    double cx = 0.0, cy = 0.0;
    if (CornerEvent(site1.point0(), site2.point1(), site2.point0(), site3.point0(), site3.point1(), &cx, &cy)) {
      c_event = Circle(cx, cy, cx);
      return;
    }
    double lowerX = 0.0;
    if (fma_ ? PointSegmentsEventFma(site1, site2, site3, point_index, &cx, &cy, &lowerX, Lengths())
             : PointSegmentsEvent(site1, site2, site3, point_index, &cx, &cy, &lowerX, Lengths())) {
      c_event = Circle(cx, cy, lowerX);
      return;
    }
    Base::pss(site1, site2, site3, point_index, c_event);
  }

  void pps(const Site& site1, const Site& site2, const Site& site3, int segment_index, Circle& c_event) {
    double cx = 0.0, cy = 0.0, lowerX = 0.0;
    if (fma_ ? PointsSegmentEventFma(site1, site2, site3, segment_index, &cx, &cy, &lowerX, Lengths())
             : PointsSegmentEvent(site1, site2, site3, segment_index, &cx, &cy, &lowerX, Lengths())) {
      c_event = Circle(cx, cy, lowerX);
      return;
    }
    Base::pps(site1, site2, site3, segment_index, c_event);
  }

  void sss(const Site& site1, const Site& site2, const Site& site3, Circle& c_event) {
    double cx = 0.0, cy = 0.0, lowerX = 0.0;
    if (fma_ ? SegmentsEventFma(site1, site2, site3, &cx, &cy, &lowerX, Lengths())
             : SegmentsEvent(site1, site2, site3, &cx, &cy, &lowerX, Lengths())) {
      c_event = Circle(cx, cy, lowerX);
      return;
    }
    Base::sss(site1, site2, site3, c_event);
  }

 private:
  SegmentLengths* Lengths() { return kRememberLengths ? &lengths_ : nullptr; }

  SegmentLengths lengths_;
  bool fma_ = kFmaWhereThere && FmaAtHand();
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
