/*
 * Drops the tool at chosen points of one segment through a position callback and hands the results
 * to a sink in path order. The adaptive walk keeps P, the last position emitted, and takes the
 * next candidate N from the stack or, when that is empty, one step further along the segment. It
 * first tries to narrow a contact change between the two to a before/after pair, and otherwise
 * drops a middle M and lets the subdivision test decide whether the halves need a closer look.
 * Positions put off this way wait on the stack, nearest on top. The fixed-step walk shares the
 * stepping but emits each drop as it comes.
 */
#include "position/ProjWalk.h"

#include <algorithm>
#include <cmath>

#include "base/cv.h"
#include "base/tol.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "Proj";

// Path points closer than this are the same; a segment shorter is a point.
constexpr double kPathTol = 1e-6;
// The interpolation parameter's slack.
constexpr double kParamSlack = kTolZero;
// Subdivision: normals closer than this dot product are the same surface.
constexpr double kNormalDot = 0.98;
// Contact change: normals within this dot product are one surface; level
// contacts this far apart in z are a step.
constexpr double kSameSurfaceDot = 0.95;
constexpr double kLevelNormalZ = 0.999999;
constexpr double kLevelStep = 0.001;

double Len3(const Vec3_t& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return Vec3_t{a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool Valid(const TposResult_t* r) { return (r->flags & TPOS_F_VALID) != 0; }

// A position to be dropped: the copy's drop outputs are left for the drop.
void Fresh(TposResult_t* r) {
  // The records are copied from positions already dropped, so a flag left set could pass for
  // contact at the new point.
  r->flags &= ~TPOS_F_VALID;
  r->status = TPOS_STATUS_POINT;
}

bool Bracketing(const TposResult_t* a, const TposResult_t* b) {
  return (a->status == TPOS_STATUS_STEP_BEFORE && b->status == TPOS_STATUS_STEP_AFTER) ||
         (a->status == TPOS_STATUS_STEP_AFTER && b->status == TPOS_STATUS_STEP_BEFORE);
}

}  // namespace

// Writes just the path point and direction of out; its other fields keep what they held. Returns 0
// for a t outside 0 to 1 beyond the slack, or not a number.
int32_t ProjInterpolatePositions(const TposResult_t* a, const TposResult_t* b, double t, TposResult_t* out) {
  if (a == nullptr || b == nullptr || out == nullptr || !(t > -kParamSlack && t < 1.0 + kParamSlack)) return 0;
  const double s = 1.0 - t;
  out->pathPoint = Vec3_t{a->pathPoint.x * s + b->pathPoint.x * t, a->pathPoint.y * s + b->pathPoint.y * t,
                          a->pathPoint.z * s + b->pathPoint.z * t};
  Vec3_t d{a->direction.x * s + b->direction.x * t, a->direction.y * s + b->direction.y * t,
           a->direction.z * s + b->direction.z * t};
  const double len = Len3(d);
  // Opposite directions cancel at t 0.5; the zero vector is then stored as it is instead of being
  // divided by 0.
  if (len > 0.0) d = Vec3_t{d.x / len, d.y / len, d.z / len};
  out->direction = d;
  return 1;
}

// Keeps no state of its own: progress is read back from the previous path point, so the walk can
// go on from wherever subdivision or a bracket left P. The direction must have unit length. With
// length 10 and step 3 the points lie at 3, 6, 9 and 10, after which it returns 0.
int32_t ProjNextAlongSegment(const TposResult_t* segmentStart, const TposResult_t* segmentEnd,
                             const Vec3_t* direction, double length, double step, const TposResult_t* previous,
                             TposResult_t* next) {
  if (segmentStart == nullptr || segmentEnd == nullptr || direction == nullptr || previous == nullptr ||
      next == nullptr || !(length > kTolZero))
    return 0;
  // The distance travelled: the previous point's place along the direction.
  const double e = Dot(Sub(previous->pathPoint, segmentStart->pathPoint), *direction);
  if (!(e < length - kPathTol)) return 0;  // at the end, beyond it, or not a number
  const double e2 = e + step;
  // A step that would land beyond the end or within 1e-6 of it takes the end's own point instead,
  // so the walk finishes exactly there and leaves no sliver behind.
  if (e2 <= length - kPathTol) {
    const Vec3_t& o = segmentStart->pathPoint;
    next->pathPoint = Vec3_t{o.x + e2 * direction->x, o.y + e2 * direction->y, o.z + e2 * direction->z};
    const double w = e2 / length;
    Vec3_t d{segmentStart->direction.x * (1 - w) + segmentEnd->direction.x * w,
             segmentStart->direction.y * (1 - w) + segmentEnd->direction.y * w,
             segmentStart->direction.z * (1 - w) + segmentEnd->direction.z * w};
    const double len = Len3(d);
    if (len > 0.0) d = Vec3_t{d.x / len, d.y / len, d.z / len};
    next->direction = d;
  } else {
    next->pathPoint = segmentEnd->pathPoint;
    next->direction = segmentEnd->direction;
  }
  return 1;
}

// Gives the same answer with a and b swapped, so callers need not care about their order. The
// normals are taken as unit vectors.
int32_t ProjContactChanged(const TposResult_t* a, const TposResult_t* b) {
  if (a == nullptr || b == nullptr) return 0;
  const Vec3_t& na = a->contactNormal;
  const Vec3_t& nb = b->contactNormal;
  // Nearly parallel normals count as one surface unless both face straight up at different
  // heights: level contacts at z 5 and 5.2 are a change, at 5 and 5.0005 they are not.
  if (Dot(na, nb) > kSameSurfaceDot)
    return na.z > kLevelNormalZ && nb.z > kLevelNormalZ && std::fabs(a->contactPoint.z - b->contactPoint.z) > kLevelStep
               ? 1
               : 0;
  const Vec3_t v = Sub(a->contactPoint, b->contactPoint);
  const double len = Len3(v);
  // One shared contact point counts as unchanged even when the normals differ, and has no
  // direction to divide out.
  if (len <= kTolZero) return 0;
  const Vec3_t u{v.x / len, v.y / len, v.z / len};
  // The normals lean away from each other, as over a ridge: contacts at x 1 and -1 with normals
  // (0.7, 0, 0.7) and (-0.7, 0, 0.7) give dots of 0.7 and -0.7, so no change. With the normals
  // swapped, as in a valley, the signs turn and it is a change.
  if (Dot(u, na) >= kTolZero && Dot(u, nb) <= -kTolZero) return 0;
  return 1;
}

// Judges whether M, dropped at share t between P and N, shows more than a straight move from P to
// N would. The walk reads emitMid only when split stays 0, so it counts for a middle with contact
// beside a neighbour without.
ErrorKind ProjNeedsSubdivision(void* /*data*/, double tolerance, double step, const TposResult_t* P,
                               const TposResult_t* M, const TposResult_t* N, double t, int32_t* split,
                               int32_t* emitMid) {
  if (P == nullptr || M == nullptr || N == nullptr || split == nullptr || emitMid == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *split = 0;
  *emitMid = 0;
  const bool p = Valid(P), m = Valid(M), n = Valid(N);
  if (!p && !m && !n) return ERR_OK;
  const double l = DistXY(P->pathPoint, M->pathPoint), o = DistXY(M->pathPoint, N->pathPoint);
  // This lower limit on the spacing ends the halving, whatever the surface does, for example at a
  // vertical wall where the heights never come together.
  if (l < kProjWalkMinSpacingShare * tolerance || o < kProjWalkMinSpacingShare * tolerance) return ERR_OK;
  if (!(p && m && n)) {
    // The squared tolerance against a length, as the walk always compared.
    if (l + o > tolerance * tolerance) *split = 1;
    if (*split == 0 && m) *emitMid = 1;
    return ERR_OK;
  }
  const double C = Len3(Sub(M->toolPosition, P->toolPosition)), D = Len3(Sub(N->toolPosition, M->toolPosition));
  if (C + D <= tolerance) return ERR_OK;
  // The tool's own 3D travel is held to the step too: a path move of 1 on which the tool climbs 3
  // is split when the step is 2, even if the climb is straight.
  if (C + D > step) {
    *split = *emitMid = 1;
    return ERR_OK;
  }
  // The height M would have on the straight line from P to N; with z 0 and 4 and t 0.5 that is 2.
  const double z = (1.0 - t) * P->toolPosition.z + t * N->toolPosition.z;
  if (std::fabs(M->toolPosition.z - z) > kProjWalkDeviationShare * tolerance) {
    *split = *emitMid = 1;
    return ERR_OK;
  }
  Vec3_t foot;
  double s = 0, d = 0;
  CvProjectOnSegment3D(&M->contactPoint, &P->contactPoint, &N->contactPoint, &foot, &s, &d);
  // The contact can move to another surface while the tool height stays on the line, so normals
  // and contact points are compared as well. A dot of 0.98 is about 11.5 degrees; the absolute
  // value treats opposite normals as equal.
  if (std::fabs(Dot(M->contactNormal, P->contactNormal)) < kNormalDot ||
      std::fabs(Dot(M->contactNormal, N->contactNormal)) < kNormalDot)
    *split = *emitMid = 1;
  if (d > kProjWalkDeviationShare * tolerance) *split = *emitMid = 1;
  return ERR_OK;
}

// Narrows a contact change between P and N by halving. The kind is 0 when there is nothing to
// bracket or the search gives up, 1 when P and N already are such a pair, and 2 when M and X hold
// a new one. M and X may be overwritten even when the kind is 0.
ErrorKind ProjBracketContactChange(double tolerance, const MTool_t* /*tool*/, const TposResult_t* P, TposResult_t* M,
                                   TposResult_t* X, const TposResult_t* N, void* positionData,
                                   ProjPosition_t position, void* filterData, ProjFilter_t filter,
                                   ProjContactChanged_t contactChanged, int32_t* kind) {
  if (P == nullptr || M == nullptr || X == nullptr || N == nullptr || position == nullptr ||
      contactChanged == nullptr || kind == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *kind = 0;
  if (!Valid(P) || !Valid(N)) return ERR_OK;
  // Recognises the pair an earlier call made once the walk comes back to it; without this the same
  // change would be bisected again.
  if (Bracketing(P, N) && Len3(Sub(P->pathPoint, N->pathPoint)) < tolerance) {
    *kind = 1;
    return ERR_OK;
  }
  if (contactChanged(N, P) == 0) return ERR_OK;
  *M = *P;
  *X = *N;
  // M and X close in on the change from both sides: a gap of 1 with tolerance 0.01 needs seven
  // halvings, to 1/128, before the width test can pass.
  for (int32_t k = 0; k < kProjBracketHalvings; ++k) {
    TposResult_t T = *M;
    Fresh(&T);
    ProjInterpolatePositions(M, X, 0.5, &T);
    position(positionData, &T);  // a failing drop counts as no contact
    if (!Valid(&T)) return ERR_OK;
    // A pair the filter refuses is not given up: the halving goes on, and the narrower pair is
    // offered again.
    if (Len3(Sub(X->pathPoint, M->pathPoint)) < tolerance &&
        (filter == nullptr || filter(filterData, M, X) != 0)) {
      M->flags |= TPOS_F_VALID;
      M->status = TPOS_STATUS_STEP_BEFORE;
      X->flags |= TPOS_F_VALID;
      X->status = TPOS_STATUS_STEP_AFTER;
      *kind = 2;
      return ERR_OK;
    }
    const int32_t f = contactChanged(&T, M), g = contactChanged(X, &T);
    // Neither half shows a change by itself, as on a surface that turns gradually, so there is no
    // place to bracket.
    if (f == 0 && g == 0) return ERR_OK;
    // The half that holds the change is kept. When both do, T sits on something between the two,
    // and the half whose end normals differ more is kept: a T closer to X's normal replaces X.
    if (f != 0 && g == 0) {
      *X = T;
    } else if (g != 0 && f == 0) {
      *M = T;
    } else if (Dot(T.contactNormal, X->contactNormal) > Dot(T.contactNormal, M->contactNormal)) {
      *X = T;
    } else {
      *M = T;
    }
  }
  // The halvings ran out; the kind stays 0 and the walk falls back on subdivision.
  return ERR_OK;
}

namespace {

// The walk; placed: the start holds position()'s own result at its path
// point, which a second drop there would only repeat.
ErrorKind WalkSegment(bool placed, double tolerance, const TposResult_t* start, const TposResult_t* end,
                      double maximumStep, const MTool_t* tool, BsStack_t* stack, void* positionData,
                      ProjPosition_t position, void* filterData, ProjFilter_t filter,
                      ProjSubdivisionTest_t subdivisionTest, ProjContactChanged_t contactChanged, void* sinkData,
                      ProjSink_t sink) {
  if (!(tolerance >= kProjWalkMinTolerance) || !std::isfinite(tolerance) || start == nullptr || end == nullptr ||
      stack == nullptr || position == nullptr || subdivisionTest == nullptr || contactChanged == nullptr ||
      sink == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // A walk that ended in a failure can leave records behind, and they would be taken for positions
  // of this segment.
  BsStackClear(stack);
  auto call = [](ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); };
  // P is the last position given to the sink: each branch below emits a position before it makes
  // it P.
  TposResult_t P = *start;
  ErrorKind rc = ERR_OK;
  if (!placed || !Valid(&P)) {
    Fresh(&P);
    rc = position(positionData, &P);
  }
  if (rc == ERR_OK) rc = sink(sinkData, &P);
  if (rc != ERR_OK) return call(rc);
  const Vec3_t d = Sub(end->pathPoint, start->pathPoint);
  const double L = Len3(d);
  // A segment this short still gives two positions, its start and its end.
  if (!(L >= kPathTol)) {
    P = *end;
    Fresh(&P);
    rc = position(positionData, &P);
    if (rc == ERR_OK) rc = sink(sinkData, &P);
    return call(rc);
  }
  const Vec3_t direction{d.x / L, d.y / L, d.z / L};
  // At most half the length, so that at least one point inside the segment is dropped: a walk step
  // of 4 stays 4 on a length of 10 and becomes 2.5 on a length of 5.
  double s = std::min(MToolWalkStep(tool), L / 2.0);
  if (maximumStep > 0.0) s = std::min(s, maximumStep);
  if (!(s > 0.0)) s = L / 2.0;  // a tool without a walk step still advances
  TposResult_t N, M, X;
  for (;;) {
    // Records on the stack were dropped before they were pushed, so only a newly stepped N needs
    // the callback.
    if (BsStackPop(stack, &N) == 0) {
      N = P;
      if (ProjNextAlongSegment(start, end, &direction, L, s, &P, &N) == 0) return ERR_OK;
      Fresh(&N);
      rc = position(positionData, &N);
      if (rc != ERR_OK) return call(rc);
    }
    // With no contact at either end there is nothing to bracket or refine, and no middle drop is
    // spent.
    if (!Valid(&P) && !Valid(&N)) {
      rc = sink(sinkData, &N);
      if (rc != ERR_OK) return call(rc);
      P = N;
      continue;
    }
    int32_t kind = 0;
    rc = ProjBracketContactChange(tolerance, tool, &P, &M, &X, &N, positionData, position, filterData, filter,
                                  contactChanged, &kind);
    if (rc != ERR_OK) return call(rc);
    if (kind == 0) {
      // Starts again from P, since a bracket search that gave up may have left its own narrowing
      // in M.
      M = P;
      Fresh(&M);
      ProjInterpolatePositions(&P, &N, 0.5, &M);
      rc = position(positionData, &M);
      int32_t split = 0, emitMid = 0;
      if (rc == ERR_OK) rc = subdivisionTest(positionData, tolerance, s, &P, &M, &N, 0.5, &split, &emitMid);
      if (rc != ERR_OK) return call(rc);
      if (split != 0) {
        // N goes in first so that M comes out next: P to M is settled before M to N, which keeps
        // the sink in path order. Neither is emitted yet, as each half may split again.
        rc = BsStackPush(stack, &N);
        if (rc == ERR_OK) rc = BsStackPush(stack, &M);
        if (rc != ERR_OK) return call(rc);
        continue;
      }
      if (emitMid != 0) rc = sink(sinkData, &M);
      if (rc == ERR_OK) rc = sink(sinkData, &N);
      if (rc != ERR_OK) return call(rc);
      P = N;
    } else if (kind == 1) {
      // N is the other side of the pair whose first side is P, so it follows directly with no
      // middle between them.
      rc = sink(sinkData, &N);
      if (rc != ERR_OK) return call(rc);
      P = N;
    } else {
      // When X lies at N's place, X stands for N, and pushing both would emit the point twice.
      if (Len3(Sub(N.pathPoint, X.pathPoint)) > kPathTol) rc = BsStackPush(stack, &N);
      if (rc == ERR_OK && Len3(Sub(M.pathPoint, P.pathPoint)) <= kPathTol) {
        // A bracket that starts at P itself: P, already emitted, stands for
        // M (emitting M again would repeat a point), and X follows it.
        rc = sink(sinkData, &X);
        if (rc != ERR_OK) return call(rc);
        P = X;
        continue;
      }
      // They come out as M, X, N. The stretch from P to M is examined like any other; once M has
      // become P, X completes the pair as kind 1.
      if (rc == ERR_OK) rc = BsStackPush(stack, &X);
      if (rc == ERR_OK) rc = BsStackPush(stack, &M);
      if (rc != ERR_OK) return call(rc);
    }
  }
}

}  // namespace

ErrorKind ProjWalkSegment(double tolerance, const TposResult_t* start, const TposResult_t* end, double maximumStep,
                          const MTool_t* tool, BsStack_t* stack, void* positionData, ProjPosition_t position,
                          void* filterData, ProjFilter_t filter, ProjSubdivisionTest_t subdivisionTest,
                          ProjContactChanged_t contactChanged, void* sinkData, ProjSink_t sink) {
  // The start is dropped here whatever its flag says.
  return WalkSegment(false, tolerance, start, end, maximumStep, tool, stack, positionData, position, filterData,
                     filter, subdivisionTest, contactChanged, sinkData, sink);
}

ErrorKind ProjWalkSegmentFromPlaced(double tolerance, const TposResult_t* start, const TposResult_t* end,
                                    double maximumStep, const MTool_t* tool, BsStack_t* stack, void* positionData,
                                    ProjPosition_t position, void* filterData, ProjFilter_t filter,
                                    ProjSubdivisionTest_t subdivisionTest, ProjContactChanged_t contactChanged,
                                    void* sinkData, ProjSink_t sink) {
  // Spares the first drop when the start is valid; one without contact is dropped all the same.
  return WalkSegment(true, tolerance, start, end, maximumStep, tool, stack, positionData, position, filterData,
                     filter, subdivisionTest, contactChanged, sinkData, sink);
}

// Emits the start, each step and the end, with or without contact, and looks for no contact
// changes: step 3 over length 10 gives 0, 3, 6, 9 and 10.
ErrorKind ProjWalkFixedStep(double step, const TposResult_t* start, const TposResult_t* end, void* positionData,
                            ProjPosition_t position, void* sinkData, ProjSink_t sink) {
  if (!(step > 0.0) || !std::isfinite(step) || start == nullptr || end == nullptr || position == nullptr ||
      sink == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  auto call = [](ErrorKind rc) { return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc); };
  TposResult_t P = *start;
  Fresh(&P);
  ErrorKind rc = position(positionData, &P);
  if (rc == ERR_OK) rc = sink(sinkData, &P);
  if (rc != ERR_OK) return call(rc);
  const double L = DistXY(start->pathPoint, end->pathPoint);
  if (!(L >= kPathTol)) {
    P = *end;
    Fresh(&P);
    rc = position(positionData, &P);
    if (rc == ERR_OK) rc = sink(sinkData, &P);
    return call(rc);
  }
  // Length and direction are XY alone, so the step counts in the plane: points on the way keep the
  // start's z, and the last one takes the end's.
  const Vec3_t direction{(end->pathPoint.x - start->pathPoint.x) / L, (end->pathPoint.y - start->pathPoint.y) / L, 0};
  for (;;) {
    TposResult_t N = P;
    if (ProjNextAlongSegment(start, end, &direction, L, step, &P, &N) == 0) return ERR_OK;
    Fresh(&N);
    rc = position(positionData, &N);
    if (rc == ERR_OK) rc = sink(sinkData, &N);
    if (rc != ERR_OK) return call(rc);
    P = N;
  }
}
