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
#include "base/bslist.h"
#include "base/cv.h"
#include "base/geomath.h"
#include "buffers/GBUFF.h"
#include "buffers/GbuffBuild.h"
#include "buffers/GbuffFill.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "position/TposDrop.h"
#include "strategies/Path3Axis.h"
#include "tools/mtool.h"
#include "trace/displayHooks.h"
#include "trace/trace.h"
#include "trace/traceMeasure.h"
#include "trace/traceSide.h"
#include "trace/tracenest.h"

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
// The trim extends an end off the edges to the segment's valid limit within this.
constexpr double kExtendEndTolerance = 1e-7;
// The uniform window of the height buffer decides a refinement's midpoints
// only while the bracket is at most this many buffer steps wide.
constexpr double kBufferRefineSteps = 3.0;
// The box of an earlier region is grown by this before the inner test.
constexpr double kInnerBoxGrowth = 0.001;
// The least half-width of the interior point of an inner region.
constexpr double kInnerPointHalfWidth = 0.001;
// Settings and results at or below these are no setting.
constexpr double kTinyValue = 1e-14;
constexpr double kMinStepLength = 1e-6;
constexpr double kPercentOf = 100.0;
// The region states a clip records beside the containment states: an
// outside position refined onto the boundary, and an on-boundary one.
constexpr int32_t kClipRefinedOutside = 2;
constexpr int32_t kClipRefinedOnBoundary = 3;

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

namespace {

// The next position after from, up to last, whose status is not -1.
int NextKeptUpTo(const Array_t* positions, int from, int last) {
  for (int i = from + 1; i <= last; ++i)
    if (At(positions, i)->status != -1) return i;
  return -1;
}

// The thinning rule over positions first..last (a run of valid positions).
void SimplifyRun(double distance, int first, int last, Array_t* positions) {
  const double proofDistance = distance * (1.0 - kProofShrink);
  int anchor = first;
  DirectionCap cap;
  int capUpTo = anchor;  // positions anchor+1 .. capUpTo are in the cap
  // Whether K goes or becomes the anchor, the next K is this L: the walk
  // never looks back over removed positions.
  int k = NextKeptUpTo(positions, anchor, last);
  while (k >= 0) {
    const int l = NextKeptUpTo(positions, k, last);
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
}

}  // namespace

void Path3AxisSimplifyPositions(double distance, Array_t* positions) {
  if (!IsPositionArray(positions) || ArrayCount(positions) <= 2) return;
  const int n = ArrayCount(positions);
  // Each run of valid positions is thinned by itself: an invalid position is
  // a gap the output links across, and thinning it away would join the runs
  // on both sides into one cut straight over what lies between.
  for (int first = 0; first < n;) {
    if (!Valid(At(positions, first))) {
      ++first;
      continue;
    }
    int last = first;
    while (last + 1 < n && Valid(At(positions, last + 1))) ++last;
    if (last - first >= 2) SimplifyRun(distance, first, last, positions);
    first = last + 1;
  }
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

// ---- Pass ends and region boundaries ---------------------------------------------

namespace {

bool LengthUsable(double length) { return std::isfinite(length) && length > kPath3AxisMinRefineLength; }

// The change test of a pass end's bisection with the bisection cap: after
// kPath3AxisMaxBisections midpoints it sees no change, which ends the
// bisection without a result.
struct CappedChange {
  const TposResult_t* first;
  int32_t halvings;
};

int32_t CappedFlaggedEdgeChange(void* data, const TposResult_t* a, const TposResult_t* b) {
  auto* cap = static_cast<CappedChange*>(data);
  // Each midpoint is first compared with the first position.
  if (a == cap->first) ++cap->halvings;
  if (cap->halvings > kPath3AxisMaxBisections) return 0;
  return Path3AxisFlaggedEdgeChange(nullptr, a, b);
}

// The containment state of a contact point: the buffer's uniform window when
// it agrees, else the nest.
ErrorKind ContactState(bool useBuffer, const TraceNestNode_t* nest, const Gbuff_t* buffer, const TposResult_t* p,
                       int32_t* state) {
  if (useBuffer && buffer != nullptr) {
    const double xy[2] = {p->contactPoint.x, p->contactPoint.y};
    int32_t uniform = 0;
    if (GbuffWindowUniformFlag(buffer, xy, &uniform) != 0) {
      *state = uniform != 0 ? TRACE_NEST_INSIDE : TRACE_NEST_OUTSIDE;
      return ERR_OK;
    }
  }
  *state = TRACE_NEST_OUTSIDE;
  if (nest == nullptr) return ERR_OK;
  const ErrorKind rc = TraceNestClassifyPoint(&p->contactPoint, nest, state);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void Invalidate(TposResult_t* p) { p->flags &= ~static_cast<uint32_t>(TPOS_F_VALID); }
void Validate(TposResult_t* p) { p->flags |= TPOS_F_VALID; }

// Drops the leading and trailing invalid positions.
void TrimInvalidEnds(Array_t* positions) {
  int n = ArrayCount(positions);
  int last = n - 1;
  while (last >= 0 && !Valid(At(positions, last))) --last;
  if (last < 0) {
    ArrayClear(positions);
    return;
  }
  if (last + 1 < n) ArrayTruncate(positions, last + 1);
  int first = 0;
  while (!Valid(At(positions, first))) ++first;
  if (first > 0) ArrayRemoveFirst(positions, first - 1);
}

bool OnEdge(const Array_t* positions, int i) { return TposContactOnFlaggedEdge(At(positions, i)) != 0; }

// The index where a trim scan from one end stops: -1 when it stops within
// length without having met an edge (nothing to cut), n when it runs
// through (the pass goes), else the first valid position off the edges
// after an edge.
int TrimScan(const Array_t* positions, double length, bool backwards) {
  const int n = ArrayCount(positions);
  bool metEdge = false;
  double run = 0.0;
  for (int s = 0; s < n; ++s) {
    const int i = backwards ? n - 1 - s : s;
    if (s > 0) {
      const int before = backwards ? i + 1 : i - 1;
      run += geo::DistXY(At(positions, before)->toolPosition, At(positions, i)->toolPosition);
    }
    if (!metEdge) {
      if (run > length) return -1;
      if (OnEdge(positions, i)) metEdge = true;
    } else if (Valid(At(positions, i)) && !OnEdge(positions, i)) {
      return i;
    }
  }
  return n;
}

}  // namespace

ErrorKind Path3AxisRefinePassEnd(int32_t atEnd, double length, ProjContext_t* context, Array_t* positions) {
  if (!LengthUsable(length) || context == nullptr || !IsPositionArray(positions)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = ArrayCount(positions);
  if (n < 2) return ERR_OK;
  const int end = atEnd != 0 ? n - 1 : 0;
  const int neighbour = atEnd != 0 ? n - 2 : 1;
  TposResult_t first = *At(positions, end);
  TposResult_t second = *At(positions, neighbour);
  CappedChange cap{&first, 0};
  int32_t found = 0;
  const ErrorKind rc =
      ProjContextBisectChange(length, context, &cap, CappedFlaggedEdgeChange, &first, &second, &found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (found != 0) *At(positions, end) = first;
  return ERR_OK;
}

ErrorKind Path3AxisRefineRegionBoundary(double length, ProjContext_t* context, const TraceNestNode_t* nest,
                                        const Gbuff_t* buffer, TposResult_t* inside, TposResult_t* outside) {
  if (!LengthUsable(length) || context == nullptr || inside == nullptr || outside == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t halvings = 0; halvings < kPath3AxisMaxBisections; ++halvings) {
    const double gap = geo::DistXY(inside->pathPoint, outside->pathPoint);
    if (!(gap >= length)) break;
    TposResult_t m = *inside;
    m.pathPoint = geo::Scale(geo::Add(inside->pathPoint, outside->pathPoint), 0.5);
    m.toolPosition.z = 0.5 * (inside->toolPosition.z + outside->toolPosition.z);
    ErrorKind rc = ProjContextPositionPoint(context, &m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t state = TRACE_NEST_OUTSIDE;
    if (Valid(&m)) {
      const bool near = buffer != nullptr && gap <= kBufferRefineSteps * buffer->step;
      rc = ContactState(near, nest, buffer, &m, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (state == TRACE_NEST_INSIDE) *inside = m;
    else *outside = m;
  }
  *outside = *inside;
  return ERR_OK;
}

ErrorKind Path3AxisTrimPassAtPartEdges(double length, ProjContext_t* context, Array_t* positions) {
  if (!LengthUsable(length) || context == nullptr || !IsPositionArray(positions)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int n = ArrayCount(positions);
  // A lone position off the edges between a gap and an edge stretch.
  for (int q = 1; q + 1 < n; ++q) {
    TposResult_t* pq = At(positions, q);
    if (!Valid(pq) || OnEdge(positions, q)) continue;
    const bool pValid = Valid(At(positions, q - 1)), rValid = Valid(At(positions, q + 1));
    if ((!pValid && rValid && OnEdge(positions, q + 1)) || (pValid && OnEdge(positions, q - 1) && !rValid))
      Invalidate(pq);
  }
  TrimInvalidEnds(positions);
  n = ArrayCount(positions);
  if (n == 0) return ERR_OK;
  for (int32_t atEnd = 0; atEnd <= 1; ++atEnd) {
    const int i = atEnd != 0 ? ArrayCount(positions) - 1 : 0;
    if (OnEdge(positions, i)) continue;
    TposResult_t extended;
    int32_t found = 0;
    ProjContextFindValidLimit(atEnd, kExtendEndTolerance, context, At(positions, i), &extended, &found);
    if (found != 0) *At(positions, i) = extended;
  }
  const int head = TrimScan(positions, length, false);
  if (head == ArrayCount(positions)) return ArrayClear(positions);
  // Keep the position before the one found: the last one on the edge side.
  if (head > 1) ArrayRemoveFirst(positions, head - 2);
  ErrorKind rc = Path3AxisRefinePassEnd(0, length, context, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  n = ArrayCount(positions);
  const int tail = TrimScan(positions, length, true);
  if (tail == n) return ArrayClear(positions);
  if (tail >= 0 && tail + 2 < n) ArrayTruncate(positions, tail + 2);
  rc = Path3AxisRefinePassEnd(1, length, context, positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (ArrayCount(positions) <= 2) return ArrayClear(positions);
  return ERR_OK;
}

ErrorKind Path3AxisClipPassToRegion(double length, ProjContext_t* context, const TraceNestNode_t* nest,
                                    const Gbuff_t* buffer, Array_t* positions) {
  if (!LengthUsable(length) || context == nullptr || !IsPositionArray(positions)) return ErrorFail(ERR_BAD_ARG, kSrc);
  TrimInvalidEnds(positions);
  if (ArrayCount(positions) <= 2) return ArrayClear(positions);
  const bool withBuffer = buffer != nullptr;
  int32_t k = TRACE_NEST_OUTSIDE;
  ErrorKind rc = ContactState(withBuffer, nest, buffer, At(positions, 0), &k);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  bool c = k == TRACE_NEST_INSIDE;
  int previous = 0;
  int n = ArrayCount(positions);
  // The outside position an exit was refined from: when the pass comes back
  // in at the next position, the exit keeps its place and the entry is a new
  // position behind a gap, so that the pass does not bridge what lies outside.
  TposResult_t exitFrom{};
  // refine(inside, outside) leaves the boundary position in the second one.
  // The inside position is bisected on a copy: it keeps its place on the pass.
  auto refine = [&](const TposResult_t* in, TposResult_t* out) {
    TposResult_t bracket = *in;
    return Path3AxisRefineRegionBoundary(length, context, nest, buffer, &bracket, out);
  };
  for (int i = 1; i < n; ++i) {
    TposResult_t* cur = At(positions, i);
    if (!Valid(cur)) continue;
    TposResult_t* prev = At(positions, previous);
    int32_t g = TRACE_NEST_OUTSIDE;
    rc = ContactState(withBuffer, nest, buffer, cur, &g);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t code = g;
    switch (k) {
      case TRACE_NEST_OUTSIDE:
        if (g == TRACE_NEST_OUTSIDE) {
          Invalidate(prev);
          Invalidate(cur);
        } else if (g == TRACE_NEST_INSIDE) {
          Invalidate(prev);
          rc = refine(cur, prev);
          Validate(prev);
          c = true;
        } else {
          Invalidate(prev);
        }
        break;
      case kClipRefinedOutside:
        if (g == TRACE_NEST_OUTSIDE) {
          Invalidate(cur);
        } else if (g == TRACE_NEST_INSIDE) {
          TposResult_t gap = exitFrom, entry = exitFrom;
          Invalidate(&gap);
          rc = refine(cur, &entry);
          Validate(&entry);
          if (rc == ERR_OK) rc = ArrayInsertAt(&gap, i, positions);
          if (rc == ERR_OK) rc = ArrayInsertAt(&entry, i + 1, positions);
          if (rc == ERR_OK) {
            i += 2;
            n += 2;
          }
          c = true;
        }
        break;
      case TRACE_NEST_INSIDE:
        if (g == TRACE_NEST_OUTSIDE) {
          exitFrom = *cur;
          rc = refine(prev, cur);
          Validate(cur);
          code = kClipRefinedOutside;
          c = false;
        } else if (g == TRACE_NEST_INSIDE) {
          c = true;
        } else {
          rc = refine(prev, cur);
          Validate(cur);
          code = kClipRefinedOnBoundary;
        }
        break;
      case TRACE_NEST_ON_BOUNDARY:
      case kClipRefinedOnBoundary: {
        // A position on the boundary as it came, or one refined onto it.
        const bool asCame = k == TRACE_NEST_ON_BOUNDARY;
        if (g == TRACE_NEST_OUTSIDE) {
          if (asCame && !c) Invalidate(prev);
          Invalidate(cur);
          c = false;
        } else if (g == TRACE_NEST_INSIDE) {
          rc = refine(cur, prev);
          c = true;
        } else if (c) {
          Invalidate(cur);
          c = false;
        } else if (asCame) {
          Invalidate(prev);
        }
        break;
      }
      default: break;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    k = code;
    previous = i;
  }
  if (!c && k < TRACE_NEST_INSIDE) Invalidate(At(positions, n - 1));
  if (!Valid(At(positions, 1))) Invalidate(At(positions, 0));
  if (!Valid(At(positions, n - 2))) Invalidate(At(positions, n - 1));
  TrimInvalidEnds(positions);
  if (ArrayCount(positions) <= 2) return ArrayClear(positions);
  return ERR_OK;
}

// ---- Small routines of the driver module --------------------------------------------

ErrorKind Path3AxisMarkInnerTraces(int32_t index, Array_t* regions) {
  if (regions == nullptr || regions->elemSize != static_cast<int32_t>(sizeof(Path3AxisRegionEntry_t)) || index < 0 ||
      index >= ArrayCount(regions))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  auto entry = [&](int i) { return static_cast<Path3AxisRegionEntry_t*>(ArrayAt(regions, i)); };
  const Path3AxisRegionEntry_t* outer = entry(index);
  if (outer->region == nullptr || outer->region->trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  TraceBox(outer->region->trace, &box);
  for (int d = 0; d < 2; ++d) {
    box.min[d] -= kInnerBoxGrowth;
    box.max[d] += kInnerBoxGrowth;
  }
  const int n = ArrayCount(regions);
  for (int i = index + 1; i < n; ++i) {
    Path3AxisRegionEntry_t* e = entry(i);
    if (e->region == nullptr || e->region->trace == nullptr) continue;
    Box_t inner;
    TraceBox(e->region->trace, &inner);
    if (inner.min[0] < box.min[0] || inner.max[0] > box.max[0] || inner.min[1] < box.min[1] ||
        inner.max[1] > box.max[1])
      continue;
    Vec3_t point{0.0, 0.0, 0.0};
    int32_t found = 0;
    ErrorKind rc = TraceInteriorPoint(kInnerPointHalfWidth, e->region->trace, &point, &found);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (found == 0) continue;
    int32_t state = TRACE_NEST_OUTSIDE;
    rc = TraceContainsPoint(&point, outer->region->trace, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state == TRACE_NEST_INSIDE) e->mark = -1;
  }
  return ERR_OK;
}

void Path3AxisDrawRegionTree(const TraceNestNode_t* nest) {
  if (nest == nullptr || DisplayHooksGet() == nullptr) return;
  const TraceNestNode_t* node = nest;
  do {
    const RingNode_t* first = node->boundary != nullptr ? RingFirstNode(node->boundary) : nullptr;
    for (const RingNode_t* r = first; r != nullptr && RingNodeNext(r) != first; r = RingNodeNext(r)) {
      TraceVertex_t a, b;
      TraceVertexLoad(node->boundary, r, &a);
      TraceVertexLoad(node->boundary, RingNodeNext(r), &b);
      DisplayHookLine(&a.x, &b.x);
    }
    Path3AxisDrawRegionTree(node->children);
    node = TraceNestNext(node);
  } while (node != nest);
}

void Path3AxisDrawPositionLinks(const Array_t* positions) {
  if (!IsPositionArray(positions) || DisplayHooksGet() == nullptr) return;
  const int n = ArrayCount(positions);
  for (int i = 0; i + 1 < n; ++i)
    DisplayHookLine(&At(positions, i)->toolPosition.x, &At(positions, i + 1)->toolPosition.x);
}

void Path3AxisFreeRegionHolder(Path3AxisRegionHolder_t* holder) {
  if (holder == nullptr) return;
  TraceFreeList(&holder->traces);
  holder->traces = nullptr;
  Path3AxisBlockNode_t* node = nullptr;
  while (holder->blocks != nullptr && BsListPopFirstTyped(&holder->blocks, &node) == ERR_OK && node != nullptr) {
    std::free(node->block);
    std::free(node);
    node = nullptr;
  }
  holder->blocks = nullptr;
}

namespace {

// The radius a step in percent of the diameter is taken of: the tool's
// radius, or for a pointed tool its largest cutting radius less the
// allowance.
double StepRadius(const MTool_t* tool) {
  if (tool->radius > kTinyValue) return tool->radius;
  return GbuffToolCuttingRadius(tool) - tool->allowance;
}

}  // namespace

ErrorKind Path3AxisComputeStepLength(const Path3AxisStepLength_t* params, const MTool_t* tool, const void* /*ignored1*/,
                                     const void* /*ignored2*/, double* length) {
  if (params == nullptr || tool == nullptr || length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double value = 0.0;
  switch (params->type) {
    case 1:
      if (!(params->value > kTinyValue)) return ErrorFail(ERR_STEPOVER, kSrc);
      value = params->value;
      break;
    case 2:
      if (!(params->percentOfDiameter > kTinyValue)) return ErrorFail(ERR_STEPOVER, kSrc);
      value = params->percentOfDiameter * 2.0 * StepRadius(tool) / kPercentOf;
      break;
    default: return ErrorFail(ERR_STEPOVER, kSrc);
  }
  if (!std::isfinite(value)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!(value >= kMinStepLength)) return ErrorFail(ERR_STEPOVER, kSrc);
  *length = value;
  return ERR_OK;
}

ErrorKind Path3AxisStepDownCountAndDistance(const MopGlobalParams_t* global, const MTool_t* tool, double low,
                                            double high, int32_t* count, double* distance) {
  if (global == nullptr || tool == nullptr || count == nullptr || distance == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double depth = high - low;
  double n = 0.0, d = 0.0;
  switch (global->stepDownType) {
    case TVTAX_STEPDOWNNUM:
      if (global->stepDownCount < 1) return ErrorFail(ERR_BAD_ARG, kSrc);
      n = global->stepDownCount;
      d = depth / n;
      break;
    case TVTAX_STEPDOWNDIST:
    case TVTAX_STEPDOWNPERCENTDIA:
      d = global->stepDownType == TVTAX_STEPDOWNDIST ? global->stepDownDist
                                                     : global->stepDownPercentDia * 2.0 * StepRadius(tool) / kPercentOf;
      if (!(d > kTinyValue)) return ErrorFail(ERR_BAD_ARG, kSrc);
      n = std::trunc(depth / d);
      break;
    default: return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!std::isfinite(n) || !std::isfinite(d) || n > kPath3AxisMaxLevels || n < -kPath3AxisMaxLevels)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *count = static_cast<int32_t>(n);
  *distance = d;
  return ERR_OK;
}
