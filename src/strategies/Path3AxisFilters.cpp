// The routines over rows of projected tool positions that the parallel-pass
// engine cleans a pass with before writing it: raising to a floor and cutting
// at a ceiling, dropping the stretches that ride on a check mesh, thinning
// within a distance, and the small look-ups of valid and kept positions.
// Every routine works in place on one Array_t of TposResult_t.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/array.h"
#include "base/cv.h"
#include "base/geomath.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"

namespace {

using geo::Add;
using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Scale;
using geo::Sub;

constexpr const char* kSrc = "src/Path3Axis";

// A crossing is looked for at the height less this, so a position already at
// the height is not split again.
constexpr double kCrossingSlack = 1e-14;
// Positions above the ceiling by more than this lose their valid flag.
constexpr double kCeilingMargin = 1e-6;
// The thinning's proof shrinks the distance by this share, so that a proof
// never keeps a removal the exact test would refuse by a rounding.
constexpr double kProofShrink = 1e-6;
// The temporary mark of the check-mesh drop.
constexpr uint32_t kTempMark = 0x2;

TposResult_t* At(Array_t* a, int i) { return static_cast<TposResult_t*>(ArrayAt(a, i)); }
const TposResult_t* At(const Array_t* a, int i) { return static_cast<const TposResult_t*>(ArrayAt(a, i)); }

bool IsPositionArray(const Array_t* a) {
  return a != nullptr && a->elemSize == static_cast<int32_t>(sizeof(TposResult_t));
}

bool Valid(const TposResult_t* p) { return (p->flags & TPOS_F_VALID) != 0; }

// Inserts a position at every crossing of the height less kCrossingSlack
// between neighbours (XY by the height fraction, height z, valid only when
// both neighbours are). The array is rebuilt once, so the cost stays linear
// however many crossings there are.
ErrorKind InsertCrossings(double z, Array_t* positions) {
  const double a = z - kCrossingSlack;
  const int n = ArrayCount(positions);
  auto crossing = [&](const TposResult_t* p, const TposResult_t* q, TposResult_t* out) {
    const double h1 = p->toolPosition.z, h2 = q->toolPosition.z;
    if (!((h1 < a && h2 > a) || (h1 > a && h2 < a))) return false;
    const double dh = h2 - h1;
    if (!(std::fabs(dh) >= kCrossingSlack) || !std::isfinite(dh)) return false;
    const double t = (z - h1) / dh;
    TposResult_t r = *p;
    r.toolPosition.x = p->toolPosition.x + t * (q->toolPosition.x - p->toolPosition.x);
    r.toolPosition.y = p->toolPosition.y + t * (q->toolPosition.y - p->toolPosition.y);
    r.toolPosition.z = z;
    if (!std::isfinite(r.toolPosition.x) || !std::isfinite(r.toolPosition.y)) return false;
    if (!(Valid(p) && Valid(q))) r.flags &= ~static_cast<uint32_t>(TPOS_F_VALID);
    if (out != nullptr) *out = r;
    return true;
  };
  int added = 0;
  for (int i = 0; i + 1 < n; ++i)
    if (crossing(At(positions, i), At(positions, i + 1), nullptr)) ++added;
  if (added == 0) return ERR_OK;
  if (added > INT32_MAX - n) return ErrorFail(ERR_NO_MEMORY, kSrc);
  Array_t* rebuilt = nullptr;
  ErrorKind rc = ArrayCreateUncleared(static_cast<int>(sizeof(TposResult_t)), n + added, positions->growStep,
                                      &rebuilt);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int i = 0; i < n && rc == ERR_OK; ++i) {
    rc = ArrayAdd(At(positions, i), rebuilt);
    TposResult_t r;
    if (rc == ERR_OK && i + 1 < n && crossing(At(positions, i), At(positions, i + 1), &r)) rc = ArrayAdd(&r, rebuilt);
  }
  if (rc != ERR_OK) {
    ArrayFree(rebuilt);
    return ErrorFail(rc, kSrc);
  }
  std::swap(*positions, *rebuilt);
  ArrayFree(rebuilt);
  return ERR_OK;
}

// ---- Thinning ----
//
// The exact rule tests every position between the anchor and the candidate
// against the segment anchor-candidate, so on a straight pass, where the
// anchor never moves, each step re-tests all the positions behind it. The
// proof below avoids that: a position p at distance r > d from the anchor
// lies within d of the segment to any candidate whose direction is within
// asin(d / r) of p's direction and which is at least r from the anchor (the
// foot of p then falls inside the segment). The caps of allowed directions
// of all positions seen are kept as one cap inside their intersection; a
// candidate inside that cap and far enough passes without a scan. Positions
// within d of the anchor constrain nothing. Whenever the proof fails the
// exact scan decides, so the kept set is the exact rule's.

struct DirectionCap {
  bool full = true;    // every direction allowed
  bool empty = false;  // no proof possible any more
  Vec3_t axis{0.0, 0.0, 0.0};
  double half = 0.0;   // half-angle in radians
  double reach = 0.0;  // the farthest constraining position from the anchor
};

double AngleBetween(const Vec3_t& u, const Vec3_t& v) {
  const Vec3_t c = Cross(u, v);
  return std::atan2(Len(c), Dot(u, v));
}

void CapAdd(const Vec3_t& anchor, const Vec3_t& p, double d, DirectionCap* cap) {
  if (cap->empty) return;
  const Vec3_t v = Sub(p, anchor);
  const double r = Len(v);
  if (!std::isfinite(r) || !(d > 0.0)) {
    cap->empty = true;
    return;
  }
  if (r <= d) return;
  const Vec3_t u = Scale(v, 1.0 / r);
  const double theta = std::asin(d / r);
  cap->reach = std::max(cap->reach, r);
  if (cap->full) {
    cap->full = false;
    cap->axis = u;
    cap->half = theta;
    return;
  }
  const double phi = AngleBetween(cap->axis, u);
  if (phi + theta <= cap->half) {
    cap->axis = u;
    cap->half = theta;
    return;
  }
  if (phi + cap->half <= theta) return;
  if (phi >= cap->half + theta) {
    cap->empty = true;
    return;
  }
  // The largest cap inside both: centred on the arc between the two axes.
  const double half = 0.5 * (cap->half + theta - phi);
  const double alpha = cap->half - half;
  const Vec3_t w0 = Sub(u, Scale(cap->axis, Dot(cap->axis, u)));
  const double wl = Len(w0);
  if (!(wl > 0.0) || !std::isfinite(wl)) {
    cap->empty = true;
    return;
  }
  const Vec3_t w = Scale(w0, 1.0 / wl);
  const Vec3_t m = Add(Scale(cap->axis, std::cos(alpha)), Scale(w, std::sin(alpha)));
  const double ml = Len(m);
  cap->axis = Scale(m, 1.0 / ml);
  // The renormalised axis may drift by a rounding; give that back.
  cap->half = half - 1e-15;
  if (!(cap->half > 0.0)) cap->empty = true;
}

bool CapProves(const Vec3_t& anchor, const Vec3_t& candidate, const DirectionCap& cap) {
  if (cap.empty) return false;
  if (cap.full) return true;  // every position seen lies within d of the anchor
  const Vec3_t v = Sub(candidate, anchor);
  const double r = Len(v);
  if (!std::isfinite(r) || r < cap.reach || !(r > 0.0)) return false;
  return AngleBetween(cap.axis, Scale(v, 1.0 / r)) <= cap.half;
}

bool AllWithin(const Array_t* positions, int anchor, int last, double distance) {
  const Vec3_t& a = At(positions, anchor)->toolPosition;
  const Vec3_t& b = At(positions, last)->toolPosition;
  for (int i = anchor + 1; i < last; ++i) {
    Vec3_t foot;
    double t = 0.0, d = 0.0;
    CvProjectOnSegment3D(&At(positions, i)->toolPosition, &a, &b, &foot, &t, &d);
    if (!(d <= distance)) return false;
  }
  return true;
}

int NextKept(const Array_t* positions, int from) {
  const int n = ArrayCount(positions);
  for (int i = from + 1; i < n; ++i)
    if (At(positions, i)->status != -1) return i;
  return -1;
}

int32_t CopyOrZero(int32_t got, const TposResult_t* found, TposResult_t* out) {
  if (out != nullptr) {
    if (got != 0) *out = *found;
    else std::memset(out, 0, sizeof(*out));
  }
  return got;
}

}  // namespace

ErrorKind Path3AxisRaisePositionsToHeight(double z, Array_t* positions) {
  if (!IsPositionArray(positions) || !std::isfinite(z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = InsertCrossings(z, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double a = z - kCrossingSlack;
  const int n = ArrayCount(positions);
  for (int i = 0; i < n; ++i) {
    TposResult_t* p = At(positions, i);
    if (p->toolPosition.z < a) p->toolPosition.z = z;
  }
  return ERR_OK;
}

ErrorKind Path3AxisCutPositionsAboveHeight(double z, Array_t* positions) {
  if (!IsPositionArray(positions) || !std::isfinite(z)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = InsertCrossings(z, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int n = ArrayCount(positions);
  for (int i = 0; i < n; ++i) {
    TposResult_t* p = At(positions, i);
    if (p->toolPosition.z > z + kCeilingMargin) p->flags &= ~static_cast<uint32_t>(TPOS_F_VALID);
  }
  return ERR_OK;
}

void Path3AxisSimplifyPositions(double distance, Array_t* positions) {
  if (!IsPositionArray(positions) || ArrayCount(positions) <= 2) return;
  const double proofDistance = distance * (1.0 - kProofShrink);
  int anchor = 0;
  DirectionCap cap;
  int capUpTo = anchor;  // positions anchor+1 .. capUpTo are in the cap
  // Whether K goes or becomes the anchor, the next K is this L: the walk
  // never looks back over removed positions.
  int k = NextKept(positions, anchor);
  while (k >= 0) {
    const int l = NextKept(positions, k);
    if (l < 0) break;
    const Vec3_t& a = At(positions, anchor)->toolPosition;
    for (int i = capUpTo + 1; i < l; ++i) CapAdd(a, At(positions, i)->toolPosition, proofDistance, &cap);
    capUpTo = std::max(capUpTo, l - 1);
    const bool pass = CapProves(a, At(positions, l)->toolPosition, cap) || AllWithin(positions, anchor, l, distance);
    if (pass) {
      At(positions, k)->status = -1;
    } else {
      anchor = k;
      cap = DirectionCap{};
      capUpTo = anchor;
    }
    k = l;
  }
  const int n = ArrayCount(positions);
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (At(positions, i)->status == -1) continue;
    if (kept != i) std::memcpy(At(positions, kept), At(positions, i), sizeof(TposResult_t));
    ++kept;
  }
  ArrayTruncate(positions, kept);
}

void Path3AxisDropCheckMeshPositions(double /*tolerance*/, Array_t* positions) {
  if (!IsPositionArray(positions)) return;
  const int n = ArrayCount(positions);
  for (int i = 0; i < n; ++i) At(positions, i)->flags &= ~kTempMark;
  auto on = [&](int i) { return TposContactOnCheck(At(positions, i)) != 0; };
  auto valid = [&](int i) { return Valid(At(positions, i)); };
  for (int q = 1; q + 1 < n; ++q) {
    const int p = q - 1, r = q + 1;
    bool mark = false;
    if (valid(p) && valid(q) && valid(r)) mark = on(p) && on(q) && on(r);
    else if (valid(p) && valid(q)) mark = on(q) && on(p);
    else if (!valid(p) && valid(q) && valid(r)) mark = on(q) && on(r);
    if (mark) At(positions, q)->flags |= kTempMark;
  }
  if (n > 2) {
    if (valid(0) && valid(1) && on(0) && on(1)) At(positions, 0)->flags |= kTempMark;
    if (valid(n - 1) && valid(n - 2) && on(n - 1) && on(n - 2)) At(positions, n - 1)->flags |= kTempMark;
  }
  for (int i = 0; i < n; ++i) {
    TposResult_t* p = At(positions, i);
    if ((p->flags & kTempMark) == 0) continue;
    p->flags &= ~(kTempMark | static_cast<uint32_t>(TPOS_F_VALID));
    p->toolPosition.z = -DBL_MAX;
  }
}

void Path3AxisNextKeptPosition(const Array_t* positions, int32_t index, int32_t* out) {
  if (out == nullptr) return;
  *out = -1;
  if (!IsPositionArray(positions)) return;
  *out = NextKept(positions, std::max(index, -1));
}

int32_t Path3AxisFirstValidPosition(Array_t* positions, TposResult_t** out) {
  if (out != nullptr) *out = nullptr;
  if (!IsPositionArray(positions)) return 0;
  const int n = ArrayCount(positions);
  for (int i = 0; i < n; ++i)
    if (Valid(At(positions, i))) {
      if (out != nullptr) *out = At(positions, i);
      return 1;
    }
  return 0;
}

int32_t Path3AxisLastValidPosition(Array_t* positions, TposResult_t** out) {
  if (out != nullptr) *out = nullptr;
  if (!IsPositionArray(positions)) return 0;
  for (int i = ArrayCount(positions) - 1; i >= 0; --i)
    if (Valid(At(positions, i))) {
      if (out != nullptr) *out = At(positions, i);
      return 1;
    }
  return 0;
}

int32_t Path3AxisFirstValidPositionCopy(const Array_t* positions, TposResult_t* out) {
  TposResult_t* found = nullptr;
  const int32_t got = Path3AxisFirstValidPosition(const_cast<Array_t*>(positions), &found);
  return CopyOrZero(got, found, out);
}

int32_t Path3AxisLastValidPositionCopy(const Array_t* positions, TposResult_t* out) {
  TposResult_t* found = nullptr;
  const int32_t got = Path3AxisLastValidPosition(const_cast<Array_t*>(positions), &found);
  return CopyOrZero(got, found, out);
}

void Path3AxisPatternCodes(int32_t a, int32_t b, int32_t* code, int32_t* flag) {
  if (code == nullptr || flag == nullptr || (a != 0 && a != 1)) return;
  *code = (a == 0 ? 0 : 2) + (b != 0 ? 1 : 0);
  *flag = b != 0 ? (b == 1 ? 1 : 0) : 1;
}

int32_t Path3AxisFlaggedEdgeChange(void* /*ignored*/, const TposResult_t* a, const TposResult_t* b) {
  if (a == nullptr || b == nullptr || !Valid(a) || !Valid(b)) return 0;
  return (TposContactOnFlaggedEdge(a) != 0) != (TposContactOnFlaggedEdge(b) != 0) ? 1 : 0;
}

void Path3AxisFillPositionGaps(Array_t* positions) {
  if (!IsPositionArray(positions)) return;
  const int n = ArrayCount(positions);
  int lastValid = -1;
  for (int i = 0; i < n; ++i) {
    if (!Valid(At(positions, i))) continue;
    if (lastValid >= 0 && i > lastValid + 1) {
      const TposResult_t a = *At(positions, lastValid);
      const TposResult_t b = *At(positions, i);
      // The gap is spread by XY length along the path points.
      double total = 0.0;
      for (int j = lastValid; j < i; ++j)
        total += geo::DistXY(At(positions, j)->pathPoint, At(positions, j + 1)->pathPoint);
      double run = 0.0;
      for (int j = lastValid + 1; j < i; ++j) {
        TposResult_t* p = At(positions, j);
        run += geo::DistXY(At(positions, j - 1)->pathPoint, p->pathPoint);
        const double t = total > kCrossingSlack ? run / total : 0.5;
        p->toolPosition.x = p->pathPoint.x;
        p->toolPosition.y = p->pathPoint.y;
        p->toolPosition.z = a.toolPosition.z + t * (b.toolPosition.z - a.toolPosition.z);
        p->contactNormal = Add(a.contactNormal, Scale(Sub(b.contactNormal, a.contactNormal), t));
        p->flags |= TPOS_F_VALID;
      }
    }
    lastValid = i;
  }
}

ErrorKind Path3AxisBoxInFrameXY(const Box_t* box, const CvFrame_t* frame, Box_t* out) {
  if (box == nullptr || frame == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t ax, ay, az;
  Mat3GetRows(&frame->axes, &ax, &ay, &az);
  const double z = box->min[2];
  Box_t r;
  r.min[0] = r.min[1] = DBL_MAX;
  r.max[0] = r.max[1] = -DBL_MAX;
  for (int c = 0; c < 4; ++c) {
    const Vec3_t corner{(c & 1) != 0 ? box->max[0] : box->min[0], (c & 2) != 0 ? box->max[1] : box->min[1], z};
    const Vec3_t d = Sub(corner, frame->origin);
    const double u = Dot(d, ax), v = Dot(d, ay);
    r.min[0] = std::min(r.min[0], u);
    r.max[0] = std::max(r.max[0], u);
    r.min[1] = std::min(r.min[1], v);
    r.max[1] = std::max(r.max[1], v);
  }
  r.min[2] = r.max[2] = z;
  *out = r;
  return ERR_OK;
}
