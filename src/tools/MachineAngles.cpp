#include "tools/MachineAngles.h"

#include <cmath>

#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MachineAngles";

// A tool axis component below this in magnitude is degenerate for the
// solvers: the axis lies in a coordinate plane.
constexpr double kDegenerate = kTolZero;
// Snap distance of the angle conventions.
constexpr double kSnap = kTolPoint;
// The magnitude of the reverse of an angle this close to 2pi makes it 0.
constexpr double kReverseSnap = kTolProduct;
// The head-head solvers treat tool axis components below this many zero
// lengths (tolerance slot 1) as zero.
constexpr double kHeadZeroLengths = 100.0;
// Turns beyond which an angle is first reduced to one turn, so that the
// turn-by-turn loops of the range types stay short.
constexpr double kManyTurns = 1024.0 * kTwoPi;

const Vec3_t kX{1, 0, 0};
const Vec3_t kY{0, 1, 0};
const Vec3_t kZ{0, 0, 1};
const Vec3_t kMinusX{-1, 0, 0};
const Vec3_t kMinusY{0, -1, 0};
const Vec3_t kMinusZ{0, 0, -1};

// angle(u, v, n): the full angle from u to v, negative sense when u x v
// points against n, in [0, 2pi); 0 for vectors too short to measure.
double Angle(const Vec3_t& u, const Vec3_t& v, const Vec3_t& n) {
  double a = 0.0;
  VecAngleBetween(&u, &v, &n, &a);
  return a;
}

// rot(axis, angle) v. The solvers turn mostly about the machine axes, which
// take a plane rotation instead of the general axis-angle matrix.
Vec3_t Rot(const Vec3_t& axis, double angle, const Vec3_t& v) {
  if (axis.y == 0.0 && axis.z == 0.0 && std::fabs(axis.x) == 1.0) {
    const double c = std::cos(angle), s = axis.x * std::sin(angle);
    return Vec3_t{v.x, v.y * c - v.z * s, v.y * s + v.z * c};
  }
  if (axis.x == 0.0 && axis.z == 0.0 && std::fabs(axis.y) == 1.0) {
    const double c = std::cos(angle), s = axis.y * std::sin(angle);
    return Vec3_t{v.x * c + v.z * s, v.y, v.z * c - v.x * s};
  }
  if (axis.x == 0.0 && axis.y == 0.0 && std::fabs(axis.z) == 1.0) {
    const double c = std::cos(angle), s = axis.z * std::sin(angle);
    return Vec3_t{v.x * c - v.y * s, v.x * s + v.y * c, v.z};
  }
  Vec3_t out;
  VecRotate(&v, &axis, angle, &out);
  return out;
}

// angle(p, r, n) for a direction p in the plane normal to the machine axis
// n, and r a machine axis in that plane: the sine and cosine of the turn from
// p to r are p's components across and along r over p's length. A direction
// not longer than kTolPoint gives 0, as the angle measure does.
double PlaneAngle(double across, double along, double length) {
  if (length <= kTolPoint) return 0.0;
  return MachineTurnAngle(across / length, along / length);
}

double Hypot(double a, double b) { return std::sqrt(a * a + b * b); }

// A turn about Z measured by PlaneAngle, with its cosine and sine, so that
// turning by it takes no trigonometry.
struct PlaneTurn {
  double angle, c, s;
};

PlaneTurn PlaneTurnOf(double across, double along, double length) {
  if (length <= kTolPoint) return PlaneTurn{0.0, 1.0, 0.0};
  const double s = across / length, c = along / length;
  const double a = MachineTurnAngle(s, c);
  if (a == 0.0) return PlaneTurn{0.0, 1.0, 0.0};
  return PlaneTurn{a, c, s};
}

Vec3_t TurnAboutZ(const PlaneTurn& r, const Vec3_t& v) {
  return Vec3_t{v.x * r.c - v.y * r.s, v.x * r.s + v.y * r.c, v.z};
}

// angle(Z, w, n) and angle(w, Z, n): the full angle between the machine's Z
// axis and w, its sense taken from n. Z x w = (-w.y, w.x, 0).
double AngleFromZ(const Vec3_t& w, const Vec3_t& n) {
  const double len = Len(w);
  if (len <= kTolPoint) return 0.0;
  double s = Hypot(w.x, w.y) / len;
  if ((n.y * w.x - n.x * w.y) / len < -kTolZero) s = -s;
  return MachineTurnAngle(s, w.z / len);
}

double AngleToZ(const Vec3_t& w, const Vec3_t& n) {
  const double len = Len(w);
  if (len <= kTolPoint) return 0.0;
  double s = Hypot(w.x, w.y) / len;
  if ((n.x * w.y - n.y * w.x) / len < -kTolZero) s = -s;
  return MachineTurnAngle(s, w.z / len);
}

// Normalised, or as it is when too short to normalise (the angle measure
// then gives 0).
Vec3_t Unit(Vec3_t v) {
  VecNormalize(&v);
  return v;
}

bool Along(double component, double tol) { return std::fabs(std::fabs(component) - 1.0) <= tol; }

double Wrap1(double a) {
  MachineWrapAngle(1, &a);
  return a;
}

double Wrap0(double a) {
  MachineWrapAngle(0, &a);
  return a;
}

void ReverseIf(bool cond, double* a) {
  if (cond) MachineReverseAngle(a);
}

// rot(Z, -pi/2) t: maps the machine's Y axis onto X, so that an arrangement
// with an axis along Y is solved as its partner along X.
Vec3_t TurnYOntoX(const Vec3_t& t) { return Rot(kZ, -kPi / 2.0, t); }

// The rotation about `axis` by `angle` or by -angle that brings component
// `comp` (0 x, 1 y) of the turned t nearer zero, with its angle.
void TurnToPlane(const Vec3_t& axis, int comp, const Vec3_t& t, double* angle, Vec3_t* turned) {
  Vec3_t r = Rot(axis, *angle, t);
  const double off = comp == 0 ? r.x : r.y;
  if (std::fabs(off) >= kDegenerate) {
    // The angle measure gives the sense from the axis; this only settles
    // the rare case in which rounding left it on the wrong side.
    const Vec3_t back = Rot(axis, -*angle, t);
    if (std::fabs(comp == 0 ? back.x : back.y) < std::fabs(off)) {
      r = back;
      *angle = -*angle;
    }
  }
  *turned = r;
}

// Turns the angle by whole turns while it lies beyond the bound, toward it.
double StepIntoSymmetricRange(double a, double bound) {
  if (!std::isfinite(a)) return a;
  if (std::fabs(a) > kManyTurns) a = std::fmod(a, kTwoPi);
  if (a > bound) {
    while (a > bound) a -= kTwoPi;
  } else if (a < -bound) {
    while (a < -bound) a += kTwoPi;
  }
  return a;
}

// The limits range: the first whole-turn step of the angle that lands within
// the limits (within kMachineRangeTol), or 1 when the steps pass over them.
int32_t NormalizeToLimits(double minDeg, double maxDeg, double* angle) {
  const double lo = minDeg * kPi / 180.0 - kMachineRangeTol;
  const double hi = maxDeg * kPi / 180.0 + kMachineRangeTol;
  double a = *angle;
  if (lo <= a && a <= hi) return 0;
  if (!std::isfinite(a) || std::isnan(lo) || std::isnan(hi)) return 1;
  const double gap = a < lo ? lo - a : a - hi;
  if (!std::isfinite(gap)) return 1;
  const double step = a < lo ? kTwoPi : -kTwoPi;
  // Far from the limits, jump most of the way at once.
  const double turns = std::floor(gap / kTwoPi);
  if (turns > 2.0) a += (turns - 1.0) * step;
  if (step > 0) {
    while (a < lo) a += step;
    if (a > hi) return 1;
  } else {
    while (a > hi) a += step;
    if (a < lo) return 1;
  }
  *angle = a;
  return 0;
}

double HeadEps() {
  double zero = 0.0;
  TolGet(TOL_SLOT_LENGTH, &zero);
  return kHeadZeroLengths * zero;
}

bool IsHeadHeadSolvable(const Machine_t* m) { return Along(m->axis1Direction.z, kMachineAxisTol); }

// The head-head solver of the machine on t.
// The head-head solver of the machine on t. `secondAlong` is the component of
// the second axis direction along the machine axis it is solved as.
ErrorKind SolveHead(const Machine_t* m, int32_t i, const Vec3_t& t, double secondAlong, double* c, double* a) {
  if (std::fabs(m->nutationAngle) <= kTolPoint) {
    MachineSolveHeadCA(i, &t, c, a);
    return ERR_OK;
  }
  // The nutating solver tilts its axis downward, as a head whose axes both
  // run in their positive senses does. With exactly one axis reversed the
  // tilted axis points upward instead: that head is the mirror image in the
  // XY plane, solved on the mirrored tool axis (-x, -y, z) with the sense of
  // the second angle turned back.
  const bool mirrored = (m->axis1Direction.z < 0) != (secondAlong < 0);
  const Vec3_t u = mirrored ? Vec3_t{-t.x, -t.y, t.z} : t;
  const ErrorKind rc = MachineSolveNutating(i, m->nutationAngle, &u, c, a);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (mirrored) MachineReverseAngle(a);
  return ERR_OK;
}

}  // namespace

// ---- angle conventions ----

double MachineTurnAngle(double sine, double cosine) {
  const auto snap = [](double v) {
    if (std::fabs(v - 1.0) <= kTolZero) return 1.0;
    if (std::fabs(v + 1.0) <= kTolZero) return -1.0;
    if (std::fabs(v) <= kTolZero) return 0.0;
    return v;
  };
  double a = std::atan2(snap(sine), snap(cosine));
  if (std::fabs(a) <= kTolPoint) {
    a = 0.0;
  } else if (a < 0.0) {
    a += kTwoPi;
  }
  return a;
}

void MachineWrapAngle(int32_t flag, double* angle) {
  double a = *angle;
  if (a > kTwoPi) a -= kTwoPi;
  if (std::fabs(a) < kSnap) {
    a = 0.0;
  } else if (std::fabs(a - kTwoPi) <= kSnap) {
    a = 0.0;
  } else if (std::fabs(a + kTwoPi) <= kSnap) {
    a = 0.0;
  } else if (std::fabs(a - kPi) <= kSnap) {
    a = kPi;
  } else if (std::fabs(a + kPi) <= kSnap) {
    a = -kPi;
  } else if (std::fabs(a - kPi / 2.0) <= kSnap) {
    a = kPi / 2.0;
  } else if (std::fabs(a + kPi / 2.0) <= kSnap) {
    a = -kPi / 2.0;
  }
  if (flag == 1) {
    if (a < -kDegenerate) a += kTwoPi;
    if (std::fabs(a - kTwoPi) <= kDegenerate) a = 0.0;
  } else if (flag == 0) {
    if (a > kPi) a -= kTwoPi;
    if (std::fabs(a - kTwoPi) <= kDegenerate) {
      a = 0.0;
    } else if (a < -kPi) {
      a += kTwoPi;
    }
  }
  *angle = a;
}

void MachineReverseAngle(double* angle) {
  double a = kTwoPi - *angle;
  if (std::fabs(std::fabs(a) - kTwoPi) <= kReverseSnap) a = 0.0;
  *angle = a;
}

int32_t MachineNormalizeAngle(int32_t type, double minDeg, double maxDeg, double* angle) {
  double a = *angle;
  switch (type) {
    case MACHINE_RANGE_0_360:
      if (a > kTwoPi + kDegenerate || a < -kDegenerate) MachineWrapAngle(1, &a);
      break;
    case MACHINE_RANGE_PM180:
      if (a > kPi + kDegenerate || a < -(kPi + kDegenerate)) MachineWrapAngle(0, &a);
      break;
    case MACHINE_RANGE_PM270: a = StepIntoSymmetricRange(a, 1.5 * kPi); break;
    case MACHINE_RANGE_PM360: a = StepIntoSymmetricRange(a, kTwoPi); break;
    case MACHINE_RANGE_LIMITS: return NormalizeToLimits(minDeg, maxDeg, angle);
    default: break;
  }
  *angle = a;
  return 0;
}

void MachineWrapSolutions(const Machine_t* m, double first[2], double second[2]) {
  if (m == nullptr) return;
  const int32_t types[2] = {m->axis1RangeType, m->axis2RangeType};
  double* angles[2] = {first, second};
  for (int axis = 0; axis < 2; ++axis) {
    if (types[axis] == MACHINE_RANGE_DEFAULT) continue;
    const int32_t flag = types[axis] == MACHINE_RANGE_PM180 || types[axis] == MACHINE_RANGE_PM270 ? 0 : 1;
    for (int i = 0; i < 2; ++i) MachineWrapAngle(flag, &angles[axis][i]);
  }
}

int32_t MachineAxisBeyondTilt(int32_t configuration, double nutationDeg, const Vec3_t* toolAxis) {
  if (configuration != MACHINE_CONFIG_HEAD_HEAD || std::fabs(nutationDeg) <= kDegenerate) return 0;
  // The head reaches tool axes whose z is at least -cos(2 nutation).
  const Vec3_t r = Rot(kY, 2.0 * (90.0 - nutationDeg) * kPi / 180.0, kMinusZ);
  return -toolAxis->z > r.z + kMachineRangeTol ? 1 : 0;
}

int32_t MachineAnglesReachAxis(const Machine_t* m, const Vec3_t* t, double first, double second) {
  if (m == nullptr || t == nullptr || m->kind != MACHINE_5AXIS) return 0;
  const Vec3_t& d1 = m->axis1Direction;
  const Vec3_t& d2 = m->axis2Direction;
  Vec3_t reached, target;
  switch (m->configuration) {
    case MACHINE_CONFIG_HEAD_HEAD: {
      // The second axis as the head carries it, tilted by the nutation about
      // axis1 x axis2.
      Vec3_t tilted = d2;
      const Vec3_t n = Cross(d1, d2);
      const double length = Len(n);
      if (std::fabs(m->nutationAngle) > kTolPoint && length > kTolPoint)
        tilted = Rot(Scale(n, 1.0 / length), m->nutationAngle * kPi / 180.0, d2);
      reached = Rot(d1, first, Rot(tilted, second, kZ));
      target = *t;
      break;
    }
    case MACHINE_CONFIG_TABLE_TABLE:
      reached = Rot(d1, first, Rot(d2, second, *t));
      target = kZ;
      break;
    default:
      reached = Rot(d1, first, *t);
      target = Rot(d2, second, kZ);
      break;
  }
  return Dist(reached, target) <= kMachineReachTol ? 1 : 0;
}

int32_t MachineAxisOutOfReach(const Machine_t* m, const CvFrame_t* toolFrame) {
  if (m == nullptr || toolFrame == nullptr || m->kind != MACHINE_5AXIS) return 0;
  const Vec3_t t = MulRows(m->frame.axes, Row(toolFrame->axes, 2));
  const Vec3_t x = MulRows(m->frame.axes, Row(toolFrame->axes, 0));
  int32_t letter1 = 0, letter2 = 0;
  double first[2] = {0.0, 0.0}, second[2] = {0.0, 0.0};
  if (Machine5AxisAngles(m, &t, &x, &letter1, &letter2, first, second) != ERR_OK) return 0;
  for (int32_t i = 0; i < 2; ++i) {
    if (MachineAnglesReachAxis(m, &t, first[i], second[i]) != 0) return 0;
  }
  return 1;
}

// ---- the solver family ----

void MachineSolveXY(int32_t i, const Vec3_t* tp, double* aboutX, double* aboutY) {
  const Vec3_t t = *tp;
  const bool degX = std::fabs(t.x) < kDegenerate, degY = std::fabs(t.y) < kDegenerate;
  double a = 0.0, b = 0.0;
  if (degX && degY) {
    if (t.z > 0) {
      a = b = i == 0 ? 0.0 : kPi;
    } else {
      a = i == 0 ? kPi : 0.0;
      b = i == 0 ? 0.0 : kPi;
    }
  } else if (degY) {
    a = i == 0 ? 0.0 : kPi;
    b = AngleFromZ(i == 0 ? t : Rot(kX, kPi, t), kY);
  } else if (degX) {
    a = Angle(t, i == 0 ? kZ : kMinusZ, kX);
    b = i == 0 ? 0.0 : kPi;
  } else {
    const Vec3_t p{0.0, t.y, t.z};
    if (Len(p) >= kDegenerate) {
      const double sg = i == 0 ? 1.0 : -1.0;
      a = PlaneAngle(sg * t.y, sg * t.z, Hypot(t.y, t.z));
      Vec3_t turned;
      TurnToPlane(kX, 1, t, &a, &turned);
      b = AngleFromZ(turned, kY);
    }
  }
  *aboutX = Wrap1(a);
  *aboutY = Wrap1(b);
}

void MachineSolveZX(int32_t i, const Vec3_t* tp, double* aboutZ, double* aboutX) {
  const Vec3_t t = *tp;
  const bool degX = std::fabs(t.x) < kDegenerate, degY = std::fabs(t.y) < kDegenerate;
  double a = 0.0, b = 0.0;
  if (degX && degY) {
    b = t.z > 0 ? 0.0 : kPi;
  } else {
    Vec3_t turned;
    if (degY) {
      a = i == 0 ? kPi / 2.0 : -kPi / 2.0;
      turned = Rot(kZ, a, t);
    } else if (degX) {
      a = i == 0 ? 0.0 : kPi;
      turned = Rot(kZ, a, t);
    } else {
      const Vec3_t p{t.x, t.y, 0.0};
      if (Len(p) <= kDegenerate) {
        *aboutZ = *aboutX = 0.0;
        return;
      }
      const double sg = i == 0 ? 1.0 : -1.0;
      const PlaneTurn r = PlaneTurnOf(sg * t.x, sg * t.y, Hypot(t.x, t.y));
      a = r.angle;
      turned = TurnAboutZ(r, t);
    }
    b = AngleFromZ(turned, kX);
  }
  *aboutZ = Wrap1(a);
  *aboutX = Wrap1(b);
}

void MachineSolveTableXZ(int32_t i, const Vec3_t* tp, double* aboutX, double* aboutZ) {
  const Vec3_t t = *tp;
  const bool degX = std::fabs(t.x) <= kDegenerate, degY = std::fabs(t.y) <= kDegenerate;
  double a = 0.0, b = 0.0;
  if (degX && degY) {
    // A tool axis along -Z needs the half turn about X as well.
    a = t.z > 0 ? 0.0 : kPi;
    b = i == 0 ? 0.0 : kPi;
  } else {
    Vec3_t turned;
    if (degY) {
      b = i == 0 ? kPi / 2.0 : -kPi / 2.0;
      turned = Rot(kZ, b, t);
    } else if (degX) {
      b = i == 0 ? 0.0 : kPi;
      turned = Rot(kZ, b, t);
    } else {
      const double sg = i == 0 ? 1.0 : -1.0;
      const PlaneTurn r = PlaneTurnOf(sg * t.x, sg * t.y, Hypot(t.x, t.y));
      b = r.angle;
      turned = TurnAboutZ(r, t);
    }
    a = AngleToZ(turned, kX);
  }
  *aboutX = Wrap1(a);
  *aboutZ = Wrap1(b);
}

void MachineSolveTableXY(int32_t i, const Vec3_t* tp, double* aboutX, double* aboutY) {
  const Vec3_t t = *tp;
  const bool degX = std::fabs(t.x) <= kDegenerate, degY = std::fabs(t.y) <= kDegenerate;
  const bool up = std::fabs(t.z - 1.0) <= kDegenerate;
  double a = 0.0, b = 0.0;
  if (degX && degY) {
    // Only the half turns about both axes keep a vertical tool axis vertical.
    a = (i == 0) == up ? 0.0 : kPi;
    b = i == 0 ? 0.0 : kPi;
  } else if (degY) {
    if (i == 0) {
      b = PlaneAngle(-t.x, t.z, Hypot(t.x, t.z));
    } else {
      a = kPi;
      b = AngleToZ(Rot(kX, kPi, t), kMinusY);
    }
  } else if (degX) {
    // In the YZ plane the axis about Y must stay at 0 or a half turn.
    b = i == 0 ? 0.0 : kPi;
    a = AngleToZ(i == 0 ? t : Rot(kY, kPi, t), kX);
  } else {
    const double sg = i == 0 ? 1.0 : -1.0;
    b = PlaneAngle(-sg * t.x, sg * t.z, Hypot(t.x, t.z));
    Vec3_t turned;
    TurnToPlane(kY, 0, t, &b, &turned);
    a = AngleToZ(turned, kX);
  }
  *aboutX = Wrap1(a);
  *aboutY = Wrap1(b);
}

void MachineSolveTableYX(int32_t i, const Vec3_t* tp, double* aboutY, double* aboutX) {
  const Vec3_t t = *tp;
  const bool degX = std::fabs(t.x) <= kDegenerate, degY = std::fabs(t.y) <= kDegenerate;
  const bool up = std::fabs(t.z - 1.0) <= kDegenerate;
  double a = 0.0, b = 0.0;
  if (degX && degY) {
    if (i == 0) {
      a = up ? 0.0 : kPi;
    } else {
      b = kPi;
      a = up ? kPi : 0.0;
    }
  } else if (degY) {
    b = i == 0 ? 0.0 : kPi;
    a = AngleToZ(i == 0 ? t : Rot(kX, kPi, t), kY);
  } else if (degX) {
    if (i == 0) {
      b = PlaneAngle(t.y, t.z, Hypot(t.y, t.z));
    } else {
      a = kPi;
      b = AngleToZ(Rot(kY, kPi, t), kMinusX);
    }
  } else {
    const double sg = i == 0 ? 1.0 : -1.0;
    b = PlaneAngle(sg * t.y, sg * t.z, Hypot(t.y, t.z));
    Vec3_t turned;
    TurnToPlane(kX, 1, t, &b, &turned);
    a = AngleToZ(turned, kY);
  }
  *aboutY = Wrap1(a);
  *aboutX = Wrap1(b);
}

void MachineSolveHeadCA(int32_t i, const Vec3_t* tp, double* c, double* a) {
  const Vec3_t t = *tp;
  const double eps = HeadEps();
  const bool smallX = std::fabs(t.x) < eps, smallY = std::fabs(t.y) < eps;
  double C = 0.0, A = 0.0;
  if (smallX && smallY) {
    // A tool axis along -Z needs the half turn of the second axis.
    *c = t.z < 0 && i == 1 ? kPi : 0.0;
    *a = t.z < 0 ? kPi : 0.0;
    return;
  }
  if (smallX) {
    const Vec3_t v = Unit(Vec3_t{0.0, t.y, t.z});
    C = i == 0 ? 0.0 : kPi;
    A = AngleFromZ(v, i == 0 ? kX : kMinusX);
  } else if (smallY) {
    const Vec3_t v = Unit(Vec3_t{t.x, 0.0, t.z});
    A = AngleFromZ(v, i == 0 ? kY : kMinusY);
    const Vec3_t w = Rot(kZ, kPi / 2.0, Rot(kX, A, kZ));
    C = std::fabs(Dot(w, v) - 1.0) <= kDegenerate ? kPi / 2.0 : -kPi / 2.0;
  } else {
    Vec3_t v = t;
    if (std::fabs(t.z) < eps) v = Unit(Vec3_t{t.x, t.y, 0.0});
    Vec3_t n = Cross(kZ, v);
    if (i == 1) n = Scale(n, -1.0);
    n = Unit(n);
    A = AngleFromZ(v, n);
    C = Angle(kX, Unit(Vec3_t{n.x, n.y, 0.0}), kZ);
  }
  *c = Wrap1(C);
  *a = Wrap1(A);
}

ErrorKind MachineNutationCentres(const Vec3_t* pivot, const Vec3_t* d, const Vec3_t* q, double theta, Vec3_t* s1,
                                 Vec3_t* s2) {
  const Vec3_t P = *pivot;
  if (std::fabs(theta - kPi / 2.0) <= kDegenerate) {
    *s1 = *s2 = P;
    return ERR_OK;
  }
  if (std::fabs(theta) <= kDegenerate || std::fabs(theta - kTwoPi) <= kDegenerate) {
    *s1 = *s2 = *d;
    return ERR_OK;
  }
  const Vec3_t A = Add(P, *d), B = Add(P, *q);
  const Vec3_t M = Scale(Add(A, B), 0.5);
  const double r = Len2(Sub(P, M));
  const double cos2 = std::cos(theta) * std::cos(theta);
  const double u = r - cos2;
  if (std::fabs(u) < kDegenerate) {
    *s1 = *s2 = M;
    return ERR_OK;
  }
  const Vec3_t e = Unit(Sub(P, M)), f = Unit(Sub(A, M));
  const Vec3_t g = Cross(e, f);
  Mat3_t check;
  const ErrorKind rc = Mat3FromAxes(&g, &e, &f, &check);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double h = (u - cos2 + r) / (2.0 * std::sqrt(r));
  const double b2 = u - h * h;
  const double b = b2 > kDegenerate ? std::sqrt(b2) : 0.0;
  *s1 = Add(Add(M, Scale(g, b)), Scale(e, h));
  *s2 = Add(Sub(M, Scale(g, b)), Scale(e, h));
  return ERR_OK;
}

ErrorKind MachineSolveNutating(int32_t i, double nutationDeg, const Vec3_t* tp, double* c, double* d) {
  const Vec3_t t = *tp;
  const double theta = kPi / 2.0 - nutationDeg * kPi / 180.0;
  const Vec3_t n{std::sin(theta), 0.0, -std::cos(theta)};
  const Vec3_t D = kMinusZ;
  const Vec3_t Q = Scale(t, -1.0);
  const double eps = HeadEps();
  if (std::fabs(t.x) < eps && std::fabs(t.y) < eps) {
    *c = *d = i == 0 ? 0.0 : kTwoPi;
    return ERR_OK;
  }
  bool beyond = MachineAxisBeyondTilt(MACHINE_CONFIG_HEAD_HEAD, nutationDeg, &t) != 0;
  Vec3_t S1{0, 0, 0}, S2{0, 0, 0};
  if (!beyond) {
    const Vec3_t pivot{0, 0, 0};
    const ErrorKind rc = MachineNutationCentres(&pivot, &D, &Q, theta, &S1, &S2);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    beyond = Dist(S1, S2) <= kTolPoint;
  }
  double dd;
  if (beyond) {
    dd = i == 0 ? kPi : -kPi;
  } else {
    const Vec3_t S = i == 0 ? S1 : S2;
    dd = Angle(Unit(Sub(Q, S)), Unit(Sub(D, S)), Unit(Scale(S, -1.0)));
  }
  const Vec3_t w = Rot(n, dd, D);
  const double cc = Angle(Vec3_t{w.x, w.y, 0.0}, Vec3_t{-t.x, -t.y, 0.0}, kZ);
  *c = dd == -kPi && i == 1 ? cc - kTwoPi : cc;
  *d = dd;
  return ERR_OK;
}

// ---- routing rows ----

void MachineSolveXYSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const Vec3_t& d1 = m->axis1Direction;
  const Vec3_t& d2 = m->axis2Direction;
  if (!Along(d1.x, kDegenerate)) {
    // The first axis lies along Y: that is the Y-X arrangement.
    MachineSolveYX(m, i, t, first, second);
    return;
  }
  MachineSolveXY(i, t, first, second);
  ReverseIf(d1.x < 0, first);
  ReverseIf(d2.y < 0, second);
}

void MachineSolveYX(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const Vec3_t u = TurnYOntoX(*t);
  MachineSolveXY(i, &u, first, second);
  MachineReverseAngle(second);
  ReverseIf(m->axis1Direction.y < 0, first);
  ReverseIf(m->axis2Direction.x < 0, second);
}

// The Z-X pair: a table about Z with a head about X, or a table about X
// with a head about Z. The latter's head only spins the tool about its own
// axis, so the table alone must bring the tool axis onto Z: its angle is the
// one that turns t onto Z, and the head keeps the spin of the Z-X solution.
void MachineSolveZXSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const Vec3_t& d1 = m->axis1Direction;
  const Vec3_t& d2 = m->axis2Direction;
  double aboutZ, aboutX;
  MachineSolveZX(i, t, &aboutZ, &aboutX);
  if (Along(d1.z, kDegenerate)) {
    *first = aboutZ;
    *second = aboutX;
    ReverseIf(d1.z < 0, first);
    ReverseIf(d2.x < 0, second);
    return;
  }
  *first = Wrap1(AngleToZ(*t, kX));
  *second = aboutZ;
  ReverseIf(d1.x < 0, first);
  ReverseIf(d2.z < 0, second);
}

// The Z-Y pair, solved as the Z-X pair on t turned so that Y lies along X.
void MachineSolveZXRotated(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const Vec3_t& d1 = m->axis1Direction;
  const Vec3_t& d2 = m->axis2Direction;
  const Vec3_t u = TurnYOntoX(*t);
  double aboutZ, aboutX;
  MachineSolveZX(i, &u, &aboutZ, &aboutX);
  if (Along(d1.z, kDegenerate)) {
    *first = aboutZ;
    *second = aboutX;
    ReverseIf(d1.z < 0, first);
    ReverseIf(d2.y < 0, second);
    return;
  }
  *first = Wrap1(AngleToZ(*t, kY));
  *second = aboutZ;
  ReverseIf(d1.y < 0, first);
  ReverseIf(d2.z < 0, second);
}

void MachineSolveTableXYSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  MachineSolveTableXY(i, t, first, second);
  ReverseIf(m->axis1Direction.x < 0, first);
  ReverseIf(m->axis2Direction.y < 0, second);
}

void MachineSolveTableYXSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  MachineSolveTableYX(i, t, first, second);
  ReverseIf(m->axis1Direction.y < 0, first);
  ReverseIf(m->axis2Direction.x < 0, second);
}

void MachineSolveTableXZSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  MachineSolveTableXZ(i, t, first, second);
  ReverseIf(m->axis1Direction.x < 0, first);
  ReverseIf(m->axis2Direction.z < 0, second);
}

void MachineSolveTableYZSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const Vec3_t u = TurnYOntoX(*t);
  MachineSolveTableXZ(i, &u, first, second);
  ReverseIf(m->axis1Direction.y < 0, first);
  ReverseIf(m->axis2Direction.z < 0, second);
}

ErrorKind MachineSolveHeadHeadA(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const ErrorKind rc = SolveHead(m, i, *t, m->axis2Direction.x, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ReverseIf(m->axis1Direction.z < 0, first);
  ReverseIf(m->axis2Direction.x < 0, second);
  return ERR_OK;
}

ErrorKind MachineSolveHeadHeadB(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second) {
  const ErrorKind rc = SolveHead(m, i, TurnYOntoX(*t), m->axis2Direction.y, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ReverseIf(m->axis1Direction.z < 0, first);
  ReverseIf(m->axis2Direction.y < 0, second);
  return ERR_OK;
}

// ---- the solvers ----

ErrorKind Machine4AxisAngle(const Machine_t* m, const Vec3_t* t, double* angle) {
  if (m == nullptr || t == nullptr || angle == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (m->kind != MACHINE_4AXIS) return ErrorFail(ERR_MACHINE_KIND, kSrc);
  double a = 0.0;
  if (m->configuration == MACHINE_CONFIG_HEAD) {
    // The head turns the tool from +Z to t.
    a = AngleFromZ(*t, m->axis1Direction);
  } else if (m->configuration == MACHINE_CONFIG_TABLE) {
    // The table turns the part so that t becomes +Z.
    a = AngleToZ(*t, m->axis1Direction);
  }
  *angle = Wrap1(a);
  return ERR_OK;
}

// The tool frame's X axis (x) does not enter: the tool axis alone fixes the
// angles of every supported arrangement.
ErrorKind Machine5AxisAngles(const Machine_t* m, const Vec3_t* t, [[maybe_unused]] const Vec3_t* x,
                             int32_t* letter1, int32_t* letter2, double first[2], double second[2]) {
  if (letter1 == nullptr || letter2 == nullptr || first == nullptr || second == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *letter1 = MACHINE_LETTER_A;
  *letter2 = MACHINE_LETTER_B;
  first[0] = first[1] = second[0] = second[1] = 0.0;
  if (m == nullptr || t == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (m->kind != MACHINE_5AXIS) return ErrorFail(ERR_MACHINE_KIND, kSrc);
  const Vec3_t& d1 = m->axis1Direction;
  const Vec3_t& d2 = m->axis2Direction;
  // Opposite directions are as parallel as equal ones: no pair of angles
  // can then reach a general tool axis.
  if (Along(Dot(d1, d2), kMachineAxisTol)) return ErrorFail(ERR_BAD_ARG, kSrc);

  const double c1[3] = {d1.x, d1.y, d1.z}, c2[3] = {d2.x, d2.y, d2.z};
  for (int32_t k = 0; k < 3; ++k) {
    if (Along(c1[k], kMachineAxisTol)) {
      *letter1 = k;
      break;
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    if (Along(c2[k], kMachineAxisTol)) {
      *letter2 = k;
      break;
    }
  }

  using Row = void (*)(const Machine_t*, int32_t, const Vec3_t*, double*, double*);
  Row row = nullptr;
  switch (m->configuration) {
    case MACHINE_CONFIG_HEAD_HEAD: {
      if (!IsHeadHeadSolvable(m)) return ERR_OK;
      const bool alongY = Along(d2.y, kMachineAxisTol);
      for (int32_t i = 0; i < 2; ++i) {
        const ErrorKind rc = alongY ? MachineSolveHeadHeadB(m, i, t, &first[i], &second[i])
                                    : MachineSolveHeadHeadA(m, i, t, &first[i], &second[i]);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      return ERR_OK;
    }
    case MACHINE_CONFIG_TABLE_TABLE: {
      const bool horizontal1 = std::fabs(d1.z) <= kMachineAxisTol;
      const bool horizontal2 = std::fabs(d2.z) <= kMachineAxisTol;
      const bool vertical2 = Along(d2.z, kMachineAxisTol);
      if (horizontal1 && vertical2) {
        row = Along(d1.y, kMachineAxisTol) ? MachineSolveTableYZSigned : MachineSolveTableXZSigned;
      } else if (Along(d1.x, kMachineAxisTol) && Along(d2.y, kMachineAxisTol)) {
        row = MachineSolveTableXYSigned;
      } else if (Along(d1.y, kMachineAxisTol) && Along(d2.x, kMachineAxisTol)) {
        row = MachineSolveTableYXSigned;
      } else if (horizontal1 && horizontal2) {
        return ErrorFail(ERR_FAILED, kSrc);
      } else {
        return ERR_OK;
      }
      for (int32_t i = 0; i < 2; ++i) {
        row(m, i, t, &first[i], &second[i]);
        first[i] = Wrap0(first[i]);
        second[i] = Wrap0(second[i]);
      }
      return ERR_OK;
    }
    case MACHINE_CONFIG_TABLE_HEAD:
    case MACHINE_CONFIG_3: {
      const bool x1 = Along(d1.x, kDegenerate), y1 = Along(d1.y, kDegenerate), z1 = Along(d1.z, kDegenerate);
      const bool x2 = Along(d2.x, kDegenerate), y2 = Along(d2.y, kDegenerate), z2 = Along(d2.z, kDegenerate);
      if (x1 && y2) {
        row = MachineSolveXYSigned;
      } else if (y1 && x2) {
        row = MachineSolveYX;
      } else if ((z1 && x2) || (x1 && z2)) {
        row = MachineSolveZXSigned;
      } else if ((z1 && y2) || (y1 && z2)) {
        row = MachineSolveZXRotated;
      }
      if (row != nullptr) {
        for (int32_t i = 0; i < 2; ++i) row(m, i, t, &first[i], &second[i]);
      }
      for (int32_t i = 0; i < 2; ++i) {
        first[i] = Wrap0(first[i]);
        second[i] = Wrap0(second[i]);
      }
      return ERR_OK;
    }
    default: return ERR_OK;
  }
}

ErrorKind MachineAxisAngles(const CvFrame_t* toolFrame, const Machine_t* m, int32_t* letter1, int32_t* letter2,
                            double first[2], double second[2]) {
  if (letter1 == nullptr || letter2 == nullptr || first == nullptr || second == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *letter1 = MACHINE_LETTER_A;
  *letter2 = MACHINE_LETTER_B;
  first[0] = first[1] = second[0] = second[1] = 0.0;
  if (toolFrame == nullptr || m == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (m->kind != MACHINE_4AXIS && m->kind != MACHINE_5AXIS) return ERR_OK;
  const Vec3_t t = MulRows(m->frame.axes, Row(toolFrame->axes, 2));
  const Vec3_t x = MulRows(m->frame.axes, Row(toolFrame->axes, 0));
  const ErrorKind rc = m->kind == MACHINE_4AXIS ? Machine4AxisAngle(m, &t, &first[0])
                                                : Machine5AxisAngles(m, &t, &x, letter1, letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind MachineRotaryAngles(const CvFrame_t* toolFrame, const Machine_t* m, int32_t* letter1, int32_t* letter2,
                              double first[2], double second[2]) {
  const ErrorKind rc = MachineAxisAngles(toolFrame, m, letter1, letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MachineWrapSolutions(m, first, second);
  return ERR_OK;
}
