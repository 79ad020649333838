// Lead geometry of the pass output (PathOutputLead.h).
#include "position/PathOutputLead.h"

#include <cmath>
#include <vector>

#include "base/cv.h"
#include "base/tol.h"
#include "position/PathOutput.h"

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

bool IsVertical(const Vec3_t& d) { return !Finite(d) || std::fabs(std::fabs(d.z) - 1.0) <= kPathOutputVerticalTol; }

// The unit vector along a, or a itself when it is not longer than kTolZero.
Vec3_t UnitOrSame(const Vec3_t& a) {
  const double l = Length(a);
  return l > kTolZero ? Scale(1.0 / l, a) : a;
}

// Rodrigues: v turned about the unit axis k by the angle (right-handed).
Vec3_t Rotate(const Vec3_t& v, const Vec3_t& k, double angle) {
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
    std::vector<Pending> stack{{q, s}};
    while (!stack.empty()) {
      const Pending p = stack.back();
      stack.pop_back();
      const Vec3_t k =
          Add(centre_, Scale(radius_, UnitOrSame(Scale(0.5, Add(Sub(p.q, centre_), Sub(p.s, centre_))))));
      Vec3_t foot{};
      double t = 0.0, d = 0.0;
      const ErrorKind rc = flat_ ? CvProjectOnLine2D(&k, &p.q, &p.s, &foot, &t, &d)
                                 : CvProjectOnLine3D(&k, &p.q, &p.s, &foot, &t, &d);
      if (rc != ERR_OK || tolerance_ > std::fabs(d)) {
        points_.push_back(p.s);
        continue;
      }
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

ErrorKind Lift(int32_t flag, double height, const Vec3_t* P, const Array_t* leadPoints, double* h, Vec3_t* above,
               Array_t* liftPoints) {
  if (P == nullptr || h == nullptr || above == nullptr || liftPoints == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (flag != 1 || !(height > kPathOutputLiftMinimum) || !std::isfinite(height)) return ERR_OK;
  const int n = leadPoints != nullptr ? ArrayCount(leadPoints) : 0;
  const Vec3_t base = n > 0 ? *static_cast<const Vec3_t*>(ArrayAt(leadPoints, n - 1)) : *P;
  const Vec3_t top = Add(base, Scale(height, TOOL_AXIS));
  rc = ArrayAdd(&base, liftPoints);
  if (rc == ERR_OK) rc = ArrayAdd(&top, liftPoints);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *above = Vec3_t{top.x, top.y, *h};
  if (top.z > *h) {
    *h = top.z;
    above->z = top.z;
  }
  return ERR_OK;
}

}  // namespace

void PathOutputLeadAngledLine(int32_t atExit, const Vec3_t* P, const Vec3_t* D, double h, double angle, double length,
                              Vec3_t* above, Vec3_t* outerEnd) {
  if (P == nullptr || D == nullptr || above == nullptr || outerEnd == nullptr) return;
  *outerEnd = *P;
  *above = Vec3_t{P->x, P->y, h};
  if (!(length >= kPathOutputLeadMinimum) || !std::isfinite(length) || IsVertical(*D) || !std::isfinite(angle))
    return;
  Vec3_t v{D->x, D->y, 0.0};
  if (atExit == 0) v = Scale(-1.0, v);
  v = UnitOrSame(v);
  const Vec3_t w = UnitOrSame(Cross(v, TOOL_AXIS));
  v = Rotate(v, w, angle * kPi / 180.0);
  *outerEnd = Add(*P, Scale(length, v));
  *above = Vec3_t{outerEnd->x, outerEnd->y, std::fmax(outerEnd->z, h)};
}

ErrorKind PathOutputLeadVerticalArc(int32_t atExit, double tolerance, const Vec3_t* P, const Vec3_t* D, double h,
                                    double radius, Vec3_t* above, Array_t* points) {
  if (P == nullptr || D == nullptr || above == nullptr || points == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!(radius >= kPathOutputLeadMinimum) || !std::isfinite(radius) || IsVertical(*D)) return ERR_OK;
  if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t v = atExit != 0 ? *D : Scale(-1.0, *D);
  const Vec3_t N = Cross(TOOL_AXIS, v);
  const double nl = Length(N);
  if (!(nl > kTolZero)) return ERR_OK;
  const Vec3_t u = Cross(v, Scale(1.0 / nl, N));
  const double ul = Length(u);
  if (!(ul > kTolZero)) {
    *above = Vec3_t{P->x, P->y, h};
    return ERR_OK;
  }
  const Vec3_t c = Add(*P, Scale(radius / ul, u));
  const double hl = std::hypot(v.x, v.y);
  const Vec3_t f = Add(c, Scale(radius / hl, Vec3_t{v.x, v.y, 0.0}));
  const Vec3_t mid = Add(c, Scale(radius, UnitOrSame(Sub(Scale(0.5, Add(*P, f)), c))));
  ArcRefiner refiner(c, radius, tolerance, false);
  rc = refiner.Run(*P, mid, f, points);
  if (rc != ERR_OK) {
    ArrayClear(points);
    return ErrorFail(rc, kSrc);
  }
  *above = Vec3_t{f.x, f.y, std::fmax(f.z, h)};
  return ERR_OK;
}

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

ErrorKind PathOutputLeadConnector(double tolerance, const Vec3_t* A, Vec3_t* dA, const Vec3_t* B, Vec3_t* dB,
                                  Array_t* points) {
  if (A == nullptr || dA == nullptr || B == nullptr || dB == nullptr || points == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ArrayClear(points);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double la = Length(*dA), lb = Length(*dB);
  if (la > kTolZero) *dA = Scale(1.0 / la, *dA);
  if (lb > kTolZero) *dB = Scale(1.0 / lb, *dB);
  if (!(la >= kPathOutputLeadMinimum) || !(lb >= kPathOutputLeadMinimum) || !Finite(*A) || !Finite(*B)) return ERR_OK;
  const double chord = Length(Sub(*A, *B));
  const Vec3_t m = Scale(0.5, Add(*dA, *dB));
  const double ml = Length(m);
  if (!(chord >= kPathOutputLeadMinimum) || !(ml >= kPathOutputLeadMinimum)) return ERR_OK;
  if (!(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t centre = Scale(0.5, Add(*A, *B));
  const double r = 0.5 * chord;
  const Vec3_t mid = Add(centre, Scale(r / ml, m));
  ArcRefiner refiner(centre, r, tolerance, false);
  rc = refiner.Run(*A, mid, *B, points);
  if (rc != ERR_OK) {
    ArrayClear(points);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int32_t PathOutputLeadRetryGate(const Array_t* leadPoints, const Array_t* liftPoints) {
  const Array_t* list = leadPoints != nullptr && ArrayCount(leadPoints) > 0 ? leadPoints : liftPoints;
  if (list == nullptr || ArrayCount(list) < 2) return 0;
  double chord = 0.0;
  if (TolGet(TOL_SLOT_CHORD, &chord) != ERR_OK) return 0;
  const auto* first = static_cast<const Vec3_t*>(ArrayAt(list, 0));
  const auto* last = static_cast<const Vec3_t*>(ArrayAt(list, ArrayCount(list) - 1));
  return std::hypot(first->x - last->x, first->y - last->y) > chord ? 1 : 0;
}

void PathOutputRotateAboutVertical(const Vec3_t* pivot, double angle, Array_t* points) {
  if (pivot == nullptr || points == nullptr || !std::isfinite(angle)) return;
  const double c = std::cos(angle), s = std::sin(angle);
  const int n = ArrayCount(points);
  for (int i = 0; i < n; ++i) {
    auto* q = static_cast<Vec3_t*>(ArrayAt(points, i));
    const Vec3_t d = Sub(*q, *pivot);
    if (!(Length(d) >= kTolZero)) continue;
    *q = Vec3_t{pivot->x + c * d.x - s * d.y, pivot->y + s * d.x + c * d.y, pivot->z + d.z};
  }
}
