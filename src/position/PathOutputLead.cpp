// Lead geometry of the pass output (PathOutputLead.h).
#include "position/PathOutputLead.h"

#include <cmath>
#include <vector>

#include "base/cv.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsMarker.h"
#include "position/PathOutput.h"
#include "position/PathOutputClearance.h"

namespace {

constexpr const char* kSrc = "src\\PathOutput";

Vec3_t Add(const Vec3_t& a, const Vec3_t& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3_t Sub(const Vec3_t& a, const Vec3_t& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3_t Scale(double s, const Vec3_t& a) { return {s * a.x, s * a.y, s * a.z}; }
double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vec3_t& a) { return std::sqrt(Dot(a, a)); }
bool Finite(const Vec3_t& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Expects a unit direction, since only |z| is compared with 1: (0, 0, -1) is vertical, while (0,
// 0, 2) would not be. A non-finite direction counts as vertical, which sends the lead builders to
// their no-lead result.
bool IsVertical(const Vec3_t& d) { return !Finite(d) || std::fabs(std::fabs(d.z) - 1.0) <= kPathOutputVerticalTol; }

// The unit vector along a, or a itself when it is not longer than kTolZero.
Vec3_t UnitOrSame(const Vec3_t& a) {
  // Leaving a zero vector as it is avoids a division by zero; callers that need a real direction
  // test the length themselves or rule the case out beforehand.
  const double l = Length(a);
  return l > kTolZero ? Scale(1.0 / l, a) : a;
}

// Rodrigues: v turned about the unit axis k by the angle (right-handed).
Vec3_t Rotate(const Vec3_t& v, const Vec3_t& k, double angle) {
  // The angle is in radians. Turning (1, 0, 0) about (0, 0, 1) by a quarter turn gives (0, 1, 0).
  const double c = std::cos(angle), s = std::sin(angle);
  return Add(Add(Scale(c, v), Scale(s, Cross(k, v))), Scale(Dot(k, v) * (1.0 - c), k));
}

// Points of an arc of `radius` about `centre` from a over mid to b, each
// chord halved while its arc midpoint lies the tolerance or more away from
// it (in 3D, or in XY when flat), appended to out after a.
class ArcRefiner {
 public:
  ArcRefiner(const Vec3_t& centre, double radius, double tolerance, bool flat)
      : centre_(centre), radius_(radius), tolerance_(tolerance), flat_(flat) {}

  // The output starts with a and contains mid and b exactly. Points are collected privately first,
  // so a failed split adds nothing to out; a failed ArrayAdd can leave part of the arc there,
  // which is why the callers clear the array on error.
  ErrorKind Run(const Vec3_t& a, const Vec3_t& mid, const Vec3_t& b, Array_t* out) {
    points_.clear();
    points_.push_back(a);
    ErrorKind rc = Split(a, mid);
    if (rc == ERR_OK) rc = Split(mid, b);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    for (const Vec3_t& p : points_) {
      rc = ArrayAdd(&p, out);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }

 private:
  // Appends the points after q up to s.
  ErrorKind Split(const Vec3_t& q, const Vec3_t& s) {
    struct Pending {
      Vec3_t q, s;
    };
    // An explicit stack takes the place of recursion. The half pushed last is handled first, so
    // points come out in order from q to s.
    std::vector<Pending> stack{{q, s}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      // The arc midpoint is the mean of the two radius vectors stretched back to the radius. This
      // needs a piece shorter than a half turn: at exactly a half turn the vectors cancel and the
      // result falls on the centre, so Run is given a mid point to cut the arc first.
      const Vec3_t k =
          Add(centre_, Scale(radius_, UnitOrSame(Scale(0.5, Add(Sub(p.q, centre_), Sub(p.s, centre_))))));
      Vec3_t foot{};
      double t = 0.0, d = 0.0;
      const ErrorKind rc = flat_ ? CvProjectOnLine2D(&k, &p.q, &p.s, &foot, &t, &d)
                                 : CvProjectOnLine3D(&k, &p.q, &p.s, &foot, &t, &d);
      // A chord is kept only when the deviation is below the tolerance, or when the foot cannot be
      // computed. For radius 10 and tolerance 0.1, a 45 degree piece deviates by 0.76 and its
      // halves by 0.19, so both levels split; 11.25 degrees deviates by 0.05 and stays. A quarter
      // turn thus ends as 8 chords and 9 points.
      if (rc != ERR_OK || tolerance_ > std::fabs(d)) {
        points_.push_back(p.s);
        continue;
      }
      // Counts the points already made, the pieces still waiting and the two about to be pushed,
      // so a very small tolerance ends in an error instead of unbounded growth.
      if (static_cast<int64_t>(points_.size() + stack.size()) + 2 > kPathOutputLeadMaxPoints) return ERR_BAD_ARG;
      stack.push_back({k, p.s});  // the second half after the first
      stack.push_back({p.q, k});
    }
    return ERR_OK;
  }

  Vec3_t centre_;
  double radius_;
  double tolerance_;
  bool flat_;
  std::vector<Vec3_t> points_;
};

// Shared by the entry and the exit lift. It writes two points, the base and the base raised along
// TOOL_AXIS, and h is both input and output: it grows when the lift ends above it.
ErrorKind Lift(int32_t flag, double height, const Vec3_t* P, const Array_t* leadPoints, double* h, Vec3_t* above,
               Array_t* liftPoints) {
  if (P == nullptr || h == nullptr || above == nullptr || liftPoints == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A flag other than 1, or a height that is too small, NaN or infinite, is not an error: the list
  // stays empty, and above and h keep their values.
  if (flag != 1 || !(height > kPathOutputLiftMinimum) || !std::isfinite(height)) return ERR_OK;
  const int n = leadPoints != nullptr ? ArrayCount(leadPoints) : 0;
  // Lead lists run from P outwards, so their last point is the outer end where the lift begins;
  // without a lead it begins at P.
  const Vec3_t base = n > 0 ? *static_cast<const Vec3_t*>(ArrayAt(leadPoints, n - 1)) : *P;
  const Vec3_t top = Add(base, Scale(height, TOOL_AXIS));
  rc = ArrayAdd(&base, liftPoints);
  if (rc == ERR_OK) rc = ArrayAdd(&top, liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *above = Vec3_t{top.x, top.y, *h};
  // With TOOL_AXIS along +Z, a base at z 2 and a height of 5 put the top at 7. An h of 6 is raised
  // to 7, while an h of 10 stays and above keeps 10.
  if (top.z > *h) {
    *h = top.z;
    above->z = top.z;
  }
  return ERR_OK;
}

}  // namespace

// Reports no errors. For an unusable length, angle or direction, outerEnd stays at P and above
// stays over P at height h.
void PathOutputLeadAngledLine(int32_t atExit, const Vec3_t* P, const Vec3_t* D, double h, double angle, double length,
                              Vec3_t* above, Vec3_t* outerEnd) {
  if (P == nullptr || D == nullptr || above == nullptr || outerEnd == nullptr) return;
  *outerEnd = *P;
  *above = Vec3_t{P->x, P->y, h};
  if (!(length >= kPathOutputLeadMinimum) || !std::isfinite(length) || IsVertical(*D) || !std::isfinite(angle))
    return;
  // Dropping z measures the angle from the horizontal whatever the slope of D. An entry reverses
  // the heading because the lead is built from P outwards and lies behind the motion.
  Vec3_t v{D->x, D->y, 0.0};
  if (atExit == 0) v = Scale(-1.0, v);
  v = UnitOrSame(v);
  // Turning about v x TOOL_AXIS moves v towards the tool axis, so a positive angle climbs. At an
  // exit with D (1, 0, 0), TOOL_AXIS +Z, angle 30 and length 10, the end lies at P + (8.66, 0, 5).
  const Vec3_t w = UnitOrSame(Cross(v, TOOL_AXIS));
  v = Rotate(v, w, angle * kPi / 180.0);
  *outerEnd = Add(*P, Scale(length, v));
  *above = Vec3_t{outerEnd->x, outerEnd->y, std::fmax(outerEnd->z, h)};
}

// Builds an arc in the vertical plane of D that leaves P along D and ends where its radius is
// horizontal. An unusable radius or a vertical D gives an empty list and leaves above as the
// caller set it.
ErrorKind PathOutputLeadVerticalArc(int32_t atExit, double tolerance, const Vec3_t* P, const Vec3_t* D, double h,
                                    double radius, Vec3_t* above, Array_t* points) {
  if (P == nullptr || D == nullptr || above == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(radius >= kPathOutputLeadMinimum) || !std::isfinite(radius) || IsVertical(*D)) return ERR_OK;
  // Checked after the radius, so a call that makes no arc does not need a tolerance.
  if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t v = atExit != 0 ? *D : Scale(-1.0, *D);
  const Vec3_t N = Cross(TOOL_AXIS, v);
  const double nl = Length(N);
  if (!(nl > kTolZero)) return ERR_OK;
  // Perpendicular to v within the vertical plane and on the TOOL_AXIS side, so the centre lies
  // above the path.
  const Vec3_t u = Cross(v, Scale(1.0 / nl, N));
  const double ul = Length(u);
  if (!(ul > kTolZero)) {
    *above = Vec3_t{P->x, P->y, h};
    return ERR_OK;
  }
  const Vec3_t c = Add(*P, Scale(radius / ul, u));
  const double hl = std::hypot(v.x, v.y);
  // For a level v of (1, 0, 0), P at the origin and radius 10, the centre is (0, 0, 10) and the
  // arc ends at (10, 0, 10), a quarter turn. A rising v gives a shorter arc and a falling one a
  // longer arc.
  const Vec3_t f = Add(c, Scale(radius / hl, Vec3_t{v.x, v.y, 0.0}));
  const Vec3_t mid = Add(c, Scale(radius, UnitOrSame(Sub(Scale(0.5, Add(*P, f)), c))));
  // Deviation is measured in 3D: seen in XY this arc is a straight line, and no chord would be
  // split.
  ArcRefiner refiner(c, radius, tolerance, false);
  rc = refiner.Run(*P, mid, f, points);
  if (rc != ERR_OK) {
    ArrayClear(points);
    return ErrorFail(rc, kSrc);
  }
  *above = Vec3_t{f.x, f.y, std::fmax(f.z, h)};
  return ERR_OK;
}

// Takes the engage flag and height; everything else, including the raising of h, is done by Lift.
ErrorKind PathOutputEntryLift(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Array_t* leadPoints,
                              double* h, Vec3_t* above, Array_t* liftPoints) {
  if (engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Lift(engageRetract->engageLiftFlag, engageRetract->engageLiftHeight, P, leadPoints, h, above,
                            liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind PathOutputExitLift(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Array_t* leadPoints,
                             double* h, Vec3_t* above, Array_t* liftPoints) {
  if (engageRetract == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = Lift(engageRetract->retractLiftFlag, engageRetract->retractLiftHeight, P, leadPoints, h,
                            above, liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Joins A to B by a half circle over the chord AB that bulges towards the mean of the two
// directions. Both directions are normalised in place, even when no arc follows.
ErrorKind PathOutputLeadConnector(double tolerance, const Vec3_t* A, Vec3_t* dA, const Vec3_t* B, Vec3_t* dB,
                                  Array_t* points) {
  if (A == nullptr || dA == nullptr || B == nullptr || dB == nullptr || points == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The lengths are taken before normalising, because the test below has to judge the directions
  // as they were passed in.
  const double la = Length(*dA), lb = Length(*dB);
  if (la > kTolZero) *dA = Scale(1.0 / la, *dA);
  if (lb > kTolZero) *dB = Scale(1.0 / lb, *dB);
  if (!(la >= kPathOutputLeadMinimum) || !(lb >= kPathOutputLeadMinimum) || !Finite(*A) || !Finite(*B)) return ERR_OK;
  const double chord = Length(Sub(*A, *B));
  const Vec3_t m = Scale(0.5, Add(*dA, *dB));
  const double ml = Length(m);
  // Coinciding points leave no circle, and opposite directions cancel in m and give no side to
  // bulge to; both end with an empty list and no error.
  if (!(chord >= kPathOutputLeadMinimum) || !(ml >= kPathOutputLeadMinimum)) return ERR_OK;
  if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t centre = Scale(0.5, Add(*A, *B));
  const double r = 0.5 * chord;
  // With A (0, 0, 0), B (10, 0, 0) and both directions (0, 1, 0), the centre is (5, 0, 0) and mid
  // is (5, 5, 0).
  const Vec3_t mid = Add(centre, Scale(r / ml, m));
  ArcRefiner refiner(centre, r, tolerance, false);
  rc = refiner.Run(*A, mid, *B, points);
  if (rc != ERR_OK) {
    ArrayClear(points);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Turning about a vertical changes only what extends sideways, so a retry is worth making only if
// the ends are further apart in XY than the chord tolerance. A lift straight up on its own gives
// 0, and so does a tolerance that cannot be read.
int32_t PathOutputLeadRetryGate(const Array_t* leadPoints, const Array_t* liftPoints) {
  const Array_t* list = leadPoints != nullptr && ArrayCount(leadPoints) > 0 ? leadPoints : liftPoints;
  if (list == nullptr || ArrayCount(list) < 2) return 0;
  double chord = 0.0;
  if (TolGet(TOL_SLOT_CHORD, &chord) != ERR_OK) return 0;
  const auto* first = static_cast<const Vec3_t*>(ArrayAt(list, 0));
  const auto* last = static_cast<const Vec3_t*>(ArrayAt(list, ArrayCount(list) - 1));
  return std::hypot(first->x - last->x, first->y - last->y) > chord ? 1 : 0;
}

// The angle is in radians and heights are kept: about the origin, a quarter turn takes (10, 0, 3)
// to (0, 10, 3).
void PathOutputRotateAboutVertical(const Vec3_t* pivot, double angle, Array_t* points) {
  if (pivot == nullptr || points == nullptr || !std::isfinite(angle)) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const int n = ArrayCount(points);
  for (int i = 0; i < n; ++i) {
    auto* q = static_cast<Vec3_t*>(ArrayAt(points, i));
    const Vec3_t d = Sub(*q, *pivot);
    // A point on the pivot stays untouched, so the lead's start does not drift through rounding.
    if (!(Length(d) >= kTolZero)) continue;
    *q = Vec3_t{pivot->x + c * d.x - s * d.y, pivot->y + s * d.x + c * d.y, pivot->z + d.z};
  }
}

ErrorKind PathOutputLeadSide(const Vec3_t* P, const Vec3_t* D, ProjContext_t* context, const int32_t* sideWord,
                             Array_t* positions, int32_t* side) {
  if (side == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A context takes precedence over sideWord: the side is then probed and the word is not read.
  // Without a context or a word the side is 1, the right.
  if (context != nullptr) {
    const ErrorKind rc = PathOutputProbeSide(P, D, context, positions, side);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  *side = sideWord != nullptr ? *sideWord : 1;
  return ERR_OK;
}

// Goes out at 45 degrees between the path direction and the chosen side. An unusable length or a
// vertical D returns P as the outer end and does not probe.
ErrorKind PathOutputLeadDiagonal(int32_t atExit, const CLSToolOp_t* /*pointRecord*/, const Vec3_t* P, const Vec3_t* D,
                                 ProjContext_t* context, const int32_t* sideWord, Array_t* positions, double h,
                                 double length, Vec3_t* above, Vec3_t* outerEnd) {
  if (P == nullptr || D == nullptr || above == nullptr || outerEnd == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *outerEnd = *P;
  *above = Vec3_t{P->x, P->y, h};
  if (!(length >= kPathOutputLeadMinimum) || !std::isfinite(length) || IsVertical(*D)) return ERR_OK;
  int32_t side = 1;
  const ErrorKind rc = PathOutputLeadSide(P, D, context, sideWord, positions, &side);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Taken from D and not from the reversed direction, so left means left of the motion at an entry
  // as well as at an exit.
  const Vec3_t l = UnitOrSame(Cross(TOOL_AXIS, *D));
  const Vec3_t t = atExit != 0 ? *D : Scale(-1.0, *D);
  // For an exit from the origin with D (1, 0, 0), TOOL_AXIS +Z, length 10 and side 0, the end is
  // (7.07, 7.07, 0); side 1 gives (7.07, -7.07, 0).
  const double c = std::cos(kPi / 4.0), sn = std::sin(kPi / 4.0);
  *outerEnd = Add(Add(*P, Scale(length * c, t)), Scale(side == 0 ? length * sn : -length * sn, l));
  *above = Vec3_t{outerEnd->x, outerEnd->y, h};
  return ERR_OK;
}

// Builds a quarter turn beside the path that is tangent to D at P. Unlike the vertical arc, an
// unusable radius also resets above to the point over P.
ErrorKind PathOutputLeadSideArc(int32_t atExit, double tolerance, const CLSToolOp_t* /*pointRecord*/, const Vec3_t* P,
                                const Vec3_t* D, ProjContext_t* context, const int32_t* sideWord, Array_t* positions,
                                double h, double radius, Vec3_t* above, Array_t* points) {
  if (P == nullptr || D == nullptr || above == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(radius >= kPathOutputLeadMinimum) || !std::isfinite(radius) || IsVertical(*D)) {
    *above = Vec3_t{P->x, P->y, h};
    return ERR_OK;
  }
  if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t side = 1;
  rc = PathOutputLeadSide(P, D, context, sideWord, positions, &side);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t t = atExit != 0 ? *D : Scale(-1.0, *D);
  const Vec3_t axis = Cross(TOOL_AXIS, *D);
  // The side vector is flattened, so the centre has the height of P even when D slopes.
  Vec3_t l = UnitOrSame(Vec3_t{axis.x, axis.y, 0.0});
  if (side != 0) l = Scale(-1.0, l);
  const Vec3_t c = Add(*P, Scale(radius, l));
  const Vec3_t f = Add(c, Scale(radius, t));
  // P lies at -l from the centre and the far end at t, so the middle lies along t - l. At an exit
  // from the origin with D (1, 0, 0), side 1 and radius 10, the centre is (0, -10, 0), the end
  // (10, -10, 0) and mid (7.07, -2.93, 0).
  const Vec3_t mid = Add(c, Scale(radius, UnitOrSame(Scale(0.5, Sub(t, l)))));
  // Flat: chords are judged by their XY deviation, so the height that a sloping D adds does not
  // cause extra splits.
  ArcRefiner refiner(c, radius, tolerance, true);
  rc = refiner.Run(*P, mid, f, points);
  if (rc != ERR_OK) {
    ArrayClear(points);
    return ErrorFail(rc, kSrc);
  }
  // A successful run leaves at least the start, the middle and the end, so there is a last point
  // to read.
  const Vec3_t& last = *static_cast<const Vec3_t*>(ArrayAt(points, ArrayCount(points) - 1));
  *above = Vec3_t{last.x, last.y, h};
  return ERR_OK;
}

namespace {

// A missing list counts as empty, which lets callers pass null for a lead or lift they do not
// have.
int Count(const Array_t* a) { return a != nullptr ? ArrayCount(a) : 0; }
const Vec3_t& Point(const Array_t* a, int k) { return *static_cast<const Vec3_t*>(ArrayAt(a, k)); }

// blocked 1 when the first list with points that the context finds blocked.
ErrorKind ListsBlocked(int32_t ignoreNearStart, ProjContext_t* context, Array_t* first, Array_t* second,
                       int32_t* blocked) {
  *blocked = 0;
  auto* positions = static_cast<Array_t*>(context->sinkData);
  for (Array_t* list : {first, second}) {
    // Empty lists have to be skipped here, because PathOutputLinkBlocked reports an empty list as
    // blocked.
    if (Count(list) == 0) continue;
    const ErrorKind rc = PathOutputLinkBlocked(ignoreNearStart, list, context, positions, blocked);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*blocked != 0) return ERR_OK;
  }
  return ERR_OK;
}

// The test of a lead and its lift, with the turned retries the gate allows:
// blocked stays 1 when neither the lists as they are nor turned by +5 or -5
// degrees about the vertical through the lead's first point (the lift's
// when the lead is empty) are clear; the lists are left as last tested.
ErrorKind LeadBlocked(int32_t ignoreNearStart, ProjContext_t* context, Array_t* first, Array_t* second,
                      Array_t* leadPoints, Array_t* liftPoints, Vec3_t* above, int32_t* blocked) {
  ErrorKind rc = ListsBlocked(ignoreNearStart, context, first, second, blocked);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*blocked == 0 || PathOutputLeadRetryGate(leadPoints, liftPoints) == 0) return ERR_OK;
  // A copy, because the turns below move the list that the point comes from. The gate has already
  // made sure that the chosen list has points.
  const Vec3_t pivot = Count(leadPoints) > 0 ? Point(leadPoints, 0) : Point(liftPoints, 0);
  // Turns add up because the lists are changed in place: +5 degrees, then -10 from there, which is
  // -5 from the original position.
  for (double turn : {kPathOutputRetryAngle, -2.0 * kPathOutputRetryAngle}) {
    PathOutputRotateAboutVertical(&pivot, turn, leadPoints);
    PathOutputRotateAboutVertical(&pivot, turn, liftPoints);
    // The point above the outer end turns with it.
    const double c = std::cos(turn), sn = std::sin(turn);
    // Only x and y turn; the height of above is kept.
    const Vec3_t d = Sub(*above, pivot);
    *above = Vec3_t{pivot.x + c * d.x - sn * d.y, pivot.y + sn * d.x + c * d.y, above->z};
    rc = ListsBlocked(ignoreNearStart, context, first, second, blocked);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (*blocked == 0) return ERR_OK;
  }
  return ERR_OK;
}

// Lists are stored from P outwards. An exit writes them in that order, and an entry writes them
// backwards so that the motion arrives at P.
ErrorKind InsertPoints(const Array_t* points, bool backwards, ClsDocument_t* doc, CLSToolOp_t** cursor) {
  const int n = Count(points);
  for (int k = 0; k < n; ++k) {
    const Vec3_t& q = Point(points, backwards ? n - 1 - k : k);
    const ErrorKind rc = ClsInsertGoto(&q, &TOOL_AXIS, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// An exit without a lead: straight to the point over P. Overwriting x and y also discards any turn
// that LeadBlocked gave above, while its height is kept.
ErrorKind PlainExit(const Vec3_t* P, Vec3_t* above, CLSToolOp_t** cursor, ClsDocument_t* doc) {
  above->x = P->x;
  above->y = P->y;
  ErrorKind rc = ClsInsertMarker(CLS_MK_TRANSFER, doc, cursor);
  if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_RETRACT, doc, cursor);
  if (rc == ERR_OK) rc = ClsInsertGoto(above, &TOOL_AXIS, doc, cursor);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// An entry without a lead: a transfer to the point over P, then a plunge to P.
ErrorKind PlainEntry(const Vec3_t* P, Vec3_t* above, CLSToolOp_t** cursor, ClsDocument_t* doc) {
  above->x = P->x;
  above->y = P->y;
  ErrorKind rc = ClsInsertMove(CLS_MOVE_TRANSFER, above, &TOOL_AXIS, doc, cursor);
  if (rc == ERR_OK) rc = ClsInsertMove(CLS_MOVE_PLUNGE, P, &TOOL_AXIS, doc, cursor);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind PathOutputInsertExit(int32_t ignoreNearStart, ProjContext_t* context,
                               const MopEngageRetract_t* /*engageRetract*/, const Vec3_t* P, Vec3_t* above,
                               Array_t* leadPoints, Array_t* liftPoints, CLSToolOp_t** cursor, ClsDocument_t* doc) {
  if (P == nullptr || above == nullptr || cursor == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (Count(leadPoints) == 0 && Count(liftPoints) == 0) {
    rc = PlainExit(P, above, cursor, doc);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // The test runs before anything is inserted, so a blocked lead can be replaced by the plain exit
  // with no records to take back. Without a context no test is made.
  if (context != nullptr) {
    int32_t blocked = 0;
    // The lift is tested before the lead here and the lead before the lift at an entry. The start
    // exception applies to the first point of each list separately.
    rc = LeadBlocked(ignoreNearStart, context, liftPoints, leadPoints, leadPoints, liftPoints, above, &blocked);
    if (rc == ERR_OK && blocked != 0) rc = PlainExit(P, above, cursor, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (blocked != 0) return ERR_OK;
  }
  // Follows the outermost point written so far; the final point above is placed over it.
  Vec3_t last = *P;
  if (Count(leadPoints) > 0) {
    rc = ClsInsertMoveKindMarker(CLS_MOVE_RETRACT, doc, cursor);
    if (rc == ERR_OK) rc = ClsInsertMarker(CLS_MK_RETRACT, doc, cursor);
    if (rc == ERR_OK) rc = InsertPoints(leadPoints, false, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    last = Point(leadPoints, Count(leadPoints) - 1);
  }
  if (Count(liftPoints) > 0) {
    rc = ClsInsertMarker(CLS_MK_DEPART, doc, cursor);
    if (rc == ERR_OK) rc = InsertPoints(liftPoints, false, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    last = Point(liftPoints, Count(liftPoints) - 1);
  }
  *above = Vec3_t{last.x, last.y, std::fmax(last.z, above->z)};
  rc = ClsInsertMarker(CLS_MK_TRANSFER, doc, cursor);
  if (rc == ERR_OK) rc = ClsInsertGoto(above, &TOOL_AXIS, doc, cursor);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind PathOutputInsertEntry(int32_t ignoreNearStart, ProjContext_t* context,
                                const MopEngageRetract_t* engageRetract, const Vec3_t* P, Vec3_t* above,
                                Array_t* liftPoints, Array_t* leadPoints, CLSToolOp_t** cursor, ClsDocument_t* doc) {
  if (P == nullptr || above == nullptr || cursor == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (Count(leadPoints) == 0 && Count(liftPoints) == 0) {
    rc = PlainEntry(P, above, cursor, doc);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (context != nullptr) {
    int32_t blocked = 0;
    rc = LeadBlocked(ignoreNearStart, context, leadPoints, liftPoints, leadPoints, liftPoints, above, &blocked);
    if (rc == ERR_OK && blocked != 0) rc = PlainEntry(P, above, cursor, doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (blocked != 0) return ERR_OK;
  }
  rc = ClsInsertMove(CLS_MOVE_TRANSFER, above, &TOOL_AXIS, doc, cursor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The outermost point, where the written entry begins: the top of the lift or, without one, the
  // outer end of the lead.
  const Vec3_t& q = Count(liftPoints) > 0 ? Point(liftPoints, Count(liftPoints) - 1)
                                          : Point(leadPoints, Count(leadPoints) - 1);
  // The transfer already ends at this height when the two agree, and a plunge would have no
  // length.
  if (std::fabs(above->z - q.z) > kPathOutputSamePoint) {
    rc = ClsInsertMove(CLS_MOVE_PLUNGE, &q, &TOOL_AXIS, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (Count(liftPoints) > 0) {
    rc = ClsInsertMarker(CLS_MK_APPROACH, doc, cursor);
    if (rc == ERR_OK) rc = InsertPoints(liftPoints, true, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (Count(leadPoints) > 0) {
    // Type 2 is the angled line of kLeadKinds; every other type, and a missing engageRetract, gets
    // the radial marker.
    const bool ramp = engageRetract != nullptr && engageRetract->engageType == 2;
    rc = ClsInsertMarker(CLS_MK_ENGAGE, doc, cursor);
    if (rc == ERR_OK) rc = ClsInsertMarker(ramp ? CLS_MK_RAMP_ENGAGE : CLS_MK_RADIAL_ENGAGE, doc, cursor);
    if (rc == ERR_OK) rc = InsertPoints(leadPoints, true, doc, cursor);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

enum LeadShape { LEAD_NONE, LEAD_ANGLED, LEAD_VERTICAL_ARC, LEAD_DIAGONAL, LEAD_SIDE_ARC };

// The lead kinds of engageType and retractType: the builder, the values it
// reads at an entry and at an exit, and whether a lift follows the lead.
struct LeadKind {
  int32_t kind;
  LeadShape shape;
  double MopEngageRetract_t::*entrySize;
  double MopEngageRetract_t::*exitSize;
  double MopEngageRetract_t::*entryAngle;
  double MopEngageRetract_t::*exitAngle;
  bool lift;
};

using ER = MopEngageRetract_t;
// A null member means that the shape does not read that value, so LeadByKind must not follow it.
// At an entry both arcs use engageRadius, while at an exit the side arc has a radius of its own.
// Kinds not listed, such as 1, get plain moves.
constexpr LeadKind kLeadKinds[] = {
    {0, LEAD_NONE, nullptr, nullptr, nullptr, nullptr, true},
    {2, LEAD_ANGLED, &ER::engageLength, &ER::retractLength, &ER::engageAngle, &ER::retractAngle, true},
    {3, LEAD_VERTICAL_ARC, &ER::engageRadius, &ER::retractRadius, nullptr, nullptr, true},
    {4, LEAD_DIAGONAL, &ER::engageDiagonalLength, &ER::retractDiagonalLength, nullptr, nullptr, false},
    {5, LEAD_SIDE_ARC, &ER::engageRadius, &ER::retractSideArcRadius, nullptr, nullptr, false},
};

const LeadKind* FindLeadKind(int32_t kind) {
  for (const LeadKind& k : kLeadKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// One entry or exit by its lead kind.
ErrorKind LeadByKind(bool atExit, const MopEngageRetract_t* er, const Vec3_t* P, const Vec3_t* D, double* h,
                     ProjContext_t* context, const int32_t* sideWord, PathOutputLeadArrays_t* arrays,
                     CLSToolOp_t** cursor, ClsDocument_t* doc) {
  if (er == nullptr || P == nullptr || D == nullptr || h == nullptr || arrays == nullptr ||
      arrays->leadPoints == nullptr || arrays->liftPoints == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t above{P->x, P->y, *h};
  Array_t* lead = arrays->leadPoints;
  Array_t* lift = arrays->liftPoints;
  // The arrays are reused between calls, and an old lift would otherwise be written with a kind
  // that builds none.
  ErrorKind rc = ArrayClear(lead);
  if (rc == ERR_OK) rc = ArrayClear(lift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const LeadKind* k = FindLeadKind(atExit ? er->retractType : er->engageType);
  const int32_t exitFlag = atExit ? 1 : 0;
  auto makeLift = [&](const Array_t* from) {
    return atExit ? PathOutputExitLift(er, P, from, h, &above, lift) : PathOutputEntryLift(er, P, from, h, &above, lift);
  };
  // The start exception is on for both ways, so positions near the first point of each list do not
  // block. The entry function takes the lift before the lead, hence the swapped order.
  auto insert = [&](Array_t* leadList, Array_t* liftList) {
    return atExit ? PathOutputInsertExit(1, context, er, P, &above, leadList, liftList, cursor, doc)
                  : PathOutputInsertEntry(1, context, er, P, &above, liftList, leadList, cursor, doc);
  };
  auto plain = [&]() {
    rc = ClsInsertMove(CLS_MOVE_TRANSFER, &above, &TOOL_AXIS, doc, cursor);
    // An exit ends over P, while an entry still has to go down to it.
    if (rc == ERR_OK && !atExit) rc = ClsInsertMove(CLS_MOVE_PLUNGE, P, &TOOL_AXIS, doc, cursor);
    return rc;
  };
  if (k == nullptr) {
    rc = plain();
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  double tolerance = 0.0;
  // Only the arcs need a tolerance. A positive chordTolerance from the caller is preferred to the
  // global chord setting.
  if ((k->shape == LEAD_VERTICAL_ARC || k->shape == LEAD_SIDE_ARC) && arrays->chordTolerance > 0.0) {
    tolerance = arrays->chordTolerance;
  } else if (k->shape == LEAD_VERTICAL_ARC || k->shape == LEAD_SIDE_ARC) {
    rc = TolGet(TOL_SLOT_CHORD, &tolerance);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // LEAD_NONE has null member pointers in the table, so the size must not be read for it.
  const double size = k->shape == LEAD_NONE ? 0.0 : er->*(atExit ? k->exitSize : k->entrySize);
  Vec3_t outerEnd = *P;
  switch (k->shape) {
    case LEAD_NONE: {
      if ((atExit ? er->retractLiftFlag : er->engageLiftFlag) != 1) {
        rc = plain();
        return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
      }
      // The lift alone: at an entry it is written as the lead.
      rc = makeLift(nullptr);
      if (rc == ERR_OK) rc = atExit ? insert(nullptr, lift) : insert(lift, nullptr);
      return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
    }
    case LEAD_ANGLED:
      PathOutputLeadAngledLine(exitFlag, P, D, *h, er->*(atExit ? k->exitAngle : k->entryAngle), size, &above,
                               &outerEnd);
      break;
    case LEAD_VERTICAL_ARC:
      rc = PathOutputLeadVerticalArc(exitFlag, tolerance, P, D, *h, size, &above, lead);
      break;
    case LEAD_DIAGONAL:
      rc = PathOutputLeadDiagonal(exitFlag, nullptr, P, D, context, sideWord, arrays->positions, *h, size, &above,
                                  &outerEnd);
      break;
    case LEAD_SIDE_ARC:
      rc = PathOutputLeadSideArc(exitFlag, tolerance, nullptr, P, D, context, sideWord, arrays->positions, *h, size,
                                 &above, lead);
      break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The straight builders return only their far end, so the two-point list is made here. P goes
  // first, because the lift starts from the last point and the turns pivot on the first.
  if (k->shape == LEAD_ANGLED || k->shape == LEAD_DIAGONAL) {
    rc = ArrayAdd(P, lead);
    if (rc == ERR_OK) rc = ArrayAdd(&outerEnd, lead);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (k->lift) {
    rc = makeLift(lead);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // For the diagonal and the side arc no lift is passed, whatever the lift flags say.
  rc = insert(lead, k->lift ? lift : nullptr);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

}  // namespace

ErrorKind PathOutputEntryByKind(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Vec3_t* D, double* h,
                                ProjContext_t* context, const int32_t* sideWord, PathOutputLeadArrays_t* arrays,
                                CLSToolOp_t** cursor, ClsDocument_t* doc) {
  const ErrorKind rc = LeadByKind(false, engageRetract, P, D, h, context, sideWord, arrays, cursor, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Selects the shape by retractType and reads the retract values, where the entry uses engageType
// and the engage values.
ErrorKind PathOutputExitByKind(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Vec3_t* D, double* h,
                               ProjContext_t* context, const int32_t* sideWord, PathOutputLeadArrays_t* arrays,
                               CLSToolOp_t** cursor, ClsDocument_t* doc) {
  const ErrorKind rc = LeadByKind(true, engageRetract, P, D, h, context, sideWord, arrays, cursor, doc);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
