/*
 * Takes a 4- or 5-axis machine from one tool position to the next: a tool axis given in frame F
 * becomes rotary angles that follow on from the last ones and, on request, a point and direction
 * in machine coordinates. A step solves the angles, continues them from lastAngle1 and lastAngle2,
 * picks one of the two 5-axis solutions, fits it to the axis ranges and stores it. Those stored
 * angles link successive calls, so steps must run in path order. The transforms apply table turns,
 * pivot length and head offset; the untransforms undo them in reverse order.
 */
#include "tools/MachineMotion.h"

#include <cfloat>
#include <cmath>
#include <utility>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "tools/MachineAngles.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MachineMotion";

// Directions closer than this (cosine) count as the same when continuing.
constexpr double kSameDirection = 0.001;
// Previous angles this far below zero mean "none".
constexpr double kNoAngle = -3.4e38;
// Two candidate angles within this are the same when choosing a solution.
constexpr double kSameCandidate = 0.001;
// A head-head axis offset shorter than this is no offset.
constexpr double kOffsetTol = kTolPoint;
// Angles closer than this do not move.
constexpr double kMotionTol = kTolPoint;
// Turns beyond which an angle is first reduced to one turn.
constexpr double kManyTurns = 1024.0 * kTwoPi;

// The tool at rest, and the machine's own Z axis. It has this value in machine coordinates only;
// MachineZInF gives the same direction in F.
const Vec3_t kZ{0, 0, 1};

double Angle(const Vec3_t& u, const Vec3_t& v, const Vec3_t& n) {
  double a = 0.0;
  VecAngleBetween(&u, &v, &n, &a);
  return a;
}

Vec3_t Rot(const Vec3_t& axis, double angle, const Vec3_t& v) {
  Vec3_t out;
  VecRotate(&v, &axis, angle, &out);
  return out;
}

double Wrap1(double a) {
  MachineWrapAngle(1, &a);
  return a;
}

// Shortest distance round the circle. Both values must already lie in [0, 2pi), as Wrap1 leaves
// them: 0.1 and 6.2 differ by 6.1 directly, but by 2pi - 6.1 = 0.183 across zero.
double Cyclic(double x, double y) {
  const double d = std::fabs(x - y);
  return std::fmin(d, kTwoPi - d);
}

bool IsHead4(const Machine_t* m) { return m->kind == MACHINE_4AXIS && m->configuration == MACHINE_CONFIG_HEAD; }

bool IsTable4(const Machine_t* m) { return m->kind == MACHINE_4AXIS && m->configuration == MACHINE_CONFIG_TABLE; }

// Configurations whose tool hangs from a rotary head.
bool HasHead5(const Machine_t* m) {
  // Configuration 3 goes with table-head throughout the transforms: the pivot length applies and
  // the part still turns about axis 1.
  return m->configuration == MACHINE_CONFIG_HEAD_HEAD || m->configuration == MACHINE_CONFIG_TABLE_HEAD ||
         m->configuration == MACHINE_CONFIG_3;
}

// Between F, part and machine coordinates.
Vec3_t PointFToMachine(const Machine_t* m, const CvFrame_t* F, const Vec3_t& p) {
  // F and the machine frame share one outer coordinate system, so each conversion goes out of one
  // frame and into the other. Points take the frame origins into account, while the direction
  // versions below use the axes alone.
  return ToFrame(m->frame, FromFrame(*F, p));
}
Vec3_t PointMachineToF(const Machine_t* m, const CvFrame_t* F, const Vec3_t& p) {
  return ToFrame(*F, FromFrame(m->frame, p));
}
Vec3_t DirFToMachine(const Machine_t* m, const CvFrame_t* F, const Vec3_t& d) {
  return MulRows(m->frame.axes, DirFromFrame(*F, d));
}
Vec3_t DirMachineToF(const Machine_t* m, const CvFrame_t* F, const Vec3_t& d) {
  return MulRows(F->axes, DirFromFrame(m->frame, d));
}

// The machine's Z axis expressed in F.
Vec3_t MachineZInF(const Machine_t* m, const CvFrame_t* F) { return DirMachineToF(m, F, kZ); }

// The axis centres and directions are used in machine coordinates, so the point has to be
// converted before it is turned and converted back only afterwards.
void TurnPoint(const Vec3_t& centre, const Vec3_t& axis, double angle, Vec3_t* p) {
  VecRotateAboutLine(p, &centre, &axis, angle, p);
}

ErrorKind TurnDirection(const Vec3_t& centre, const Vec3_t& axis, double angle, Vec3_t* d) {
  return VecRotateDirectionAboutLine(d, &centre, &axis, angle, d);
}

// The offset vector of MachineHeadOffset, or false when there is none.
bool HeadOffsetVector(const Machine_t* m, Vec3_t* offset, Vec3_t* foot1) {
  // Only a head-head machine has this offset; callers treat false as nothing to add or remove.
  if (m->kind != MACHINE_5AXIS || m->configuration != MACHINE_CONFIG_HEAD_HEAD) return false;
  const Vec3_t origin{0, 0, 0};
  const Vec3_t far1 = Add(m->axis1Centre, m->axis1Direction);
  const Vec3_t far2 = Add(m->axis2Centre, m->axis2Direction);
  Vec3_t f1, f2;
  double t;
  // The feet of the perpendiculars from the machine origin onto the two axis lines stand for the
  // axes. The vector from the second foot to the first is the offset while axis 1 is at zero.
  CvProjectOnLine3D(&origin, &m->axis1Centre, &far1, &f1, &t, nullptr);
  CvProjectOnLine3D(&origin, &m->axis2Centre, &far2, &f2, &t, nullptr);
  Vec3_t w = Sub(f1, f2);
  const double c = Len(w);
  if (c <= kOffsetTol) return false;
  w = Scale(w, 1.0 / c);
  // The offset swings with the first head axis, by the stored last angle and not by an argument.
  // Whoever applies the offset must therefore have stored the current angle first. The length c is
  // divided out for the turn and put back after it.
  VecRotateDirectionAboutLine(&w, &f1, &m->axis1Direction, m->lastAngle1, &w);
  *offset = Scale(w, c);
  *foot1 = f1;
  return true;
}

// The rotary angles of the tool axis (in F) for both solutions.
ErrorKind StepAngles(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double first[2],
                     double second[2]) {
  const Vec3_t t = DirFromFrame(*F, *toolAxis);
  CvFrame_t toolFrame{{0, 0, 0}, {}};
  // Only the tool axis is known here, so the frame's X and Y axes are merely some pair square to
  // it, and the origin plays no part.
  ErrorKind rc = Mat3FromZAxis(&t, &toolFrame.axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t letter1, letter2;
  // The variant without the coarse wrap is used because the callers fold and continue the angles
  // themselves.
  rc = MachineAxisAngles(&toolFrame, m, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Steps 1 to 4 of a 5-axis step: both solutions continued from the last
// angles and the nearer one chosen and unwrapped.
ErrorKind NearAngles(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double first[2],
                     double second[2], int32_t* index) {
  const ErrorKind rc = StepAngles(m, toolAxis, F, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both solutions are continued before the choice, so they are compared in the form they would be
  // used in. Continuing leaves a turn of 90 degrees or more folded into one revolution; the
  // unwrapping below then moves the chosen pair to within half a turn of the last angles. With a
  // last angle of 6.2 and a solved 2.0, continuing keeps 2.0 and unwrapping gives 8.283.
  for (int i = 0; i < 2; ++i) {
    MachineContinueAngle(m->lastAngle1, &first[i]);
    MachineContinueAngle(m->lastAngle2, &second[i]);
  }
  MachineChooseNearest(m, m->lastAngle1, m->lastAngle2, first, second, index);
  MachineUnwrapAngle(m->lastAngle1, &first[*index]);
  MachineUnwrapAngle(m->lastAngle2, &second[*index]);
  return ERR_OK;
}

int32_t Normalize1(const Machine_t* m, double* a) {
  return MachineNormalizeAngle(m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg, a);
}
int32_t Normalize2(const Machine_t* m, double* a) {
  return MachineNormalizeAngle(m->axis2RangeType, m->axis2MinDeg, m->axis2MaxDeg, a);
}

}  // namespace

// ---- angles from one position to the next ----

void MachineFoldAngle(double* angle) {
  // Folds into the closed range [0, 2pi]: unlike MachineWrapAngle, a full turn stays 2pi and does
  // not become 0. So -1 becomes 5.283 and 7 becomes 0.717. Infinite and NaN values pass through
  // unchanged, as the loops below could not bring them into range.
  double a = *angle;
  if (std::fabs(a) <= kTolZero) {
    a = 0.0;
  } else if (std::fabs(a - kTwoPi) <= kTolZero) {
    a = kTwoPi;
  } else if (std::isfinite(a) && (a < 0.0 || a > kTwoPi)) {
    // Keeps the subtraction loops short for huge angles. fmod keeps the sign, so a negative
    // remainder still needs the last loop.
    if (std::fabs(a) > kManyTurns) a = std::fmod(a, kTwoPi);
    while (a > kTwoPi) a -= kTwoPi;
    while (a < 0.0) a += kTwoPi;
  }
  *angle = a;
}

// Rewrites the angle as the reference plus a signed turn when that turn is under 90 degrees, so
// the axis runs on through zero and does not jump back a revolution. With reference 6.2 and angle
// 0.1 the turn is 0.183 and the result 6.383, past 2pi. A larger turn gives the folded angle
// instead.
void MachineContinueAngle(double reference, double* angle) {
  if (reference <= kNoAngle) {
    MachineFoldAngle(angle);
    return;
  }
  // Only the copies are folded. The result is built on the unfolded reference, so whole turns
  // already made are kept.
  double r = reference, a = *angle;
  MachineFoldAngle(&r);
  MachineFoldAngle(&a);
  // u = (cos r, sin r), v = (cos a, sin a): u x v = (0, 0, sin(a - r)) and
  // u . v = cos(a - r).
  const double s = std::sin(a - r), c = std::cos(a - r);
  // The sine vanishes for equal and for opposite directions, and the cosine tells them apart.
  // Equal ones take over the reference exactly, which stops rounding from creeping in over many
  // steps; opposite ones leave the angle as it was passed in.
  if (std::fabs(s) <= kTolZero) {
    if (c > kSameDirection) *angle = reference;
    return;
  }
  // Measured about u x v itself, the turn lies in [0, pi].
  const double d = MachineTurnAngle(std::fabs(s), c);
  if (d >= kPi / 2.0) {
    *angle = a;
  } else {
    *angle = s < 0.0 ? reference - d : reference + d;
  }
}

// Like MachineContinueAngle but without the 90 degree limit: the result lies within half a turn of
// the previous angle whatever the size of the move. Exactly -DBL_MAX means there is no previous
// angle, and the angle then stays as it is.
void MachineUnwrapAngle(double previous, double* angle) {
  if (previous == -DBL_MAX) return;
  const double a = *angle;
  // Sine and cosine of angle minus previous. The sign of the sine gives the direction of the
  // shorter turn: negative runs down from the previous angle, positive up.
  const double s = std::sin(a) * std::cos(previous) - std::cos(a) * std::sin(previous);
  const double c = std::cos(a) * std::cos(previous) + std::sin(a) * std::sin(previous);
  if (std::fabs(s) <= kTolZero) {
    if (c > kSameDirection) *angle = previous;
  } else {
    // Measured about -Z for a clockwise turn and about Z otherwise, the
    // turn is the unsigned one.
    const double d = MachineTurnAngle(std::fabs(s), c);
    *angle = s < 0.0 ? previous - d : previous + d;
  }
}

// Gives each axis a direction: -1 falling, 1 rising, 0 for no movement. Since 0 and 2pi are the
// same position, an end lying on one of them is moved to the side nearer the other end. From 0 to
// 6.0 counts as 2pi to 6.0 and gives -1; from 2pi to 0.5 counts as 0 to 0.5 and gives 1. Either
// output may be null.
void MachineCompareAngles(const Machine_t*, double prev1, double prev2, double new1, double new2, int32_t* dir1,
                          int32_t* dir2) {
  // Only angles on 0 or 2pi take part in the wrap-around.
  if (std::fabs(prev1) <= kTolZero && new1 > kPi) {
    prev1 = kTwoPi;
  } else if (std::fabs(new1) <= kTolZero && prev1 > kPi) {
    new1 = kTwoPi;
  }
  if (std::fabs(prev1 - kTwoPi) <= kTolZero && new1 < kPi) {
    prev1 = 0.0;
  } else if (std::fabs(new1 - kTwoPi) <= kTolZero && prev1 < kPi) {
    new1 = 0.0;
  }
  if (dir1 != nullptr) *dir1 = std::fabs(prev1 - new1) <= kMotionTol ? 0 : prev1 > new1 ? -1 : 1;
  if (dir2 != nullptr) *dir2 = std::fabs(prev2 - new2) <= kMotionTol ? 0 : prev2 > new2 ? -1 : 1;
}

// ---- choosing a solution ----

ErrorKind MachineSolutionScore(const CvFrame_t* toolFrame, const Machine_t* m, const double first[2],
                               const double second[2], int32_t* index) {
  if (toolFrame == nullptr || m == nullptr || first == nullptr || second == nullptr || index == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *index = 0;
  // A solution must score below a full turn to be taken, and the second must beat the first
  // outright. Otherwise index stays 0.
  double best = kTwoPi;
  const Vec3_t tx = Row(toolFrame->axes, 0), ty = Row(toolFrame->axes, 1), tz = Row(toolFrame->axes, 2);
  for (int32_t i = 0; i < 2; ++i) {
    double turn2, turn1;
    // A table angle turns the part, so seen from the part the tool turns the opposite way and the
    // angle enters negated. A head angle turns the tool itself and keeps its sign.
    switch (m->configuration) {
      case MACHINE_CONFIG_TABLE_TABLE:
        turn2 = -second[i];
        turn1 = -first[i];
        break;
      case MACHINE_CONFIG_HEAD_HEAD:
        turn2 = second[i];
        turn1 = first[i];
        break;
      case MACHINE_CONFIG_TABLE_HEAD:
        turn2 = second[i];
        turn1 = -first[i];
        break;
      // Other configurations are not scored, which leaves index at 0.
      default: continue;
    }
    CvFrame_t g = m->frame;
    FrameRotateAboutLine(&g, &m->axis2Centre, &m->axis2Direction, turn2, &g);
    FrameRotateAboutLine(&g, &m->axis1Centre, &m->axis1Direction, turn1, &g);
    // The misfit is the turn about the tool axis between the X axes plus that between the Y axes.
    // Each is wrapped into [0, 2pi), so a small negative turn counts as nearly a full one and not
    // as a small misfit.
    const double score = Wrap1(Angle(tx, Row(g.axes, 0), tz)) + Wrap1(Angle(ty, Row(g.axes, 1), tz));
    if (score < best) {
      best = score;
      *index = i;
    }
  }
  return ERR_OK;
}

ErrorKind MachineChooseSolution(const CvFrame_t* toolFrame, const Machine_t* m, double first[2], double second[2],
                                int32_t* index, int32_t* fail1, int32_t* fail2) {
  const ErrorKind rc = MachineSolutionScore(toolFrame, m, first, second, index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t i = *index;
  // Normalising writes into the arrays, so the caller's pair is already in its range form. The
  // other pair is normalised only if it has to be tried, and it wins only when both of its angles
  // fit.
  const int32_t f1 = Normalize1(m, &first[i]);
  const int32_t f2 = Normalize2(m, &second[i]);
  if (f1 != 0 || f2 != 0) {
    const int32_t other = 1 - i;
    const int32_t g1 = Normalize1(m, &first[other]);
    const int32_t g2 = Normalize2(m, &second[other]);
    if (g1 == 0 && g2 == 0) *index = other;
  }
  if (fail1 != nullptr) *fail1 = f1;
  if (fail2 != nullptr) *fail2 = f2;
  return ERR_OK;
}

ErrorKind MachineNearestSolution(const Machine_t*, double prev1, double prev2, const double first[2],
                                 const double second[2], int32_t* index) {
  if (first == nullptr || second == nullptr || index == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *index = 0;
  // Without a previous angle both solutions are as near.
  if (!(std::fabs(prev1) < -kNoAngle) || !(std::fabs(prev2) < -kNoAngle)) return ERR_OK;
  // Everything is compared on one circle, so the whole turns gathered by continuing do not make a
  // solution look far away.
  const double p1 = Wrap1(prev1), p2 = Wrap1(prev2);
  const double a0 = Wrap1(first[0]), a1 = Wrap1(first[1]);
  const double b0 = Wrap1(second[0]), b1 = Wrap1(second[1]);
  double c0, c1;
  // When solution 0 leaves an axis where it was, that decides: if solution 1 does not, both costs
  // are 0 and the tie goes to solution 0, even if its other axis moves further. If both leave the
  // axis in place, the travel of the other axis decides. Axis 1 is tested before axis 2, and with
  // neither at rest the two travels are added.
  if (std::fabs(p1 - a0) <= kSameCandidate) {
    const bool both = std::fabs(p1 - a1) <= kSameCandidate;
    c0 = both ? Cyclic(p2, b0) : 0.0;
    c1 = both ? Cyclic(p2, b1) : 0.0;
  } else if (std::fabs(p2 - b0) <= kSameCandidate) {
    const bool both = std::fabs(p2 - b1) <= kSameCandidate;
    c0 = both ? Cyclic(p1, a0) : 0.0;
    c1 = both ? Cyclic(p1, a1) : 0.0;
  } else {
    c0 = Cyclic(p2, b0) + Cyclic(p1, a0);
    c1 = Cyclic(p2, b1) + Cyclic(p1, a1);
  }
  *index = c1 < c0 - kMotionTol ? 1 : 0;
  return ERR_OK;
}

ErrorKind MachineChooseNearest(const Machine_t* m, double prev1, double prev2, double first[2], double second[2],
                               int32_t* index) {
  if (m == nullptr || first == nullptr || second == nullptr || index == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const bool previous = std::fabs(prev1) < -kNoAngle && std::fabs(prev2) < -kNoAngle;
  // The absolute values are summed so that angles of opposite sign cannot cancel out; the test
  // passes only when all four are practically zero.
  const double sum = std::fabs(first[0]) + std::fabs(first[1]) + std::fabs(second[0]) + std::fabs(second[1]);
  if (previous && sum <= kTolZero) {
    // All-zero solutions leave a vertical axis free: it stays where it was.
    if (std::fabs(std::fabs(m->axis1Direction.z) - 1.0) <= kMachineAxisTol) {
      // Both solutions get the held angle, so it does not matter which one the caller reads. The
      // absolute value in the test accepts an axis pointing up or down, and axis 1 has priority if
      // both are vertical.
      first[0] = first[1] = prev1;
      *index = 0;
      return ERR_OK;
    }
    if (std::fabs(std::fabs(m->axis2Direction.z) - 1.0) <= kMachineAxisTol) {
      second[0] = second[1] = prev2;
      *index = 0;
      return ERR_OK;
    }
  }
  const ErrorKind rc = MachineNearestSolution(m, prev1, prev2, first, second, index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- steps ----

ErrorKind Machine4AxisStep(Machine_t* m, Vec3_t* toolAxis, const CvFrame_t* F, double* angle, double pivot,
                           Vec3_t* point, int32_t* outOfRange) {
  if (m == nullptr || toolAxis == nullptr || F == nullptr || angle == nullptr || point == nullptr ||
      outOfRange == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The order matters: the angle is fitted to its range before the point is turned, so the point
  // and the reported angle agree.
  ErrorKind rc = Machine4AxisAngleNear(m, toolAxis, F, angle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *outOfRange = Normalize1(m, angle);
  if (m->outputInMachineFrame != 0) {
    rc = MachineTransformPoint4Axis(m, F, pivot, *angle, point, toolAxis);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Stored last, so a failed transform leaves the previous angle as the reference. The single
  // angle goes in as axis 1, with 0 for the unused second axis.
  MachineSetLastAngles(m, *angle, 0.0);
  return ERR_OK;
}

ErrorKind Machine5AxisStep(Machine_t* m, Vec3_t* toolAxis, const CvFrame_t* F, double first[2], double second[2],
                           double pivot, Vec3_t* point, int32_t outOfRange[2]) {
  if (m == nullptr || toolAxis == nullptr || F == nullptr || first == nullptr || second == nullptr ||
      point == nullptr || outOfRange == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t index = 0;
  ErrorKind rc = NearAngles(m, toolAxis, F, first, second, &index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  outOfRange[0] = Normalize1(m, &first[index]);
  outOfRange[1] = Normalize2(m, &second[index]);
  if (outOfRange[0] != 0 || outOfRange[1] != 0) {
    const int32_t other = 1 - index;
    outOfRange[0] = Normalize1(m, &first[other]);
    outOfRange[1] = Normalize2(m, &second[other]);
    // The nearer solution gives way only to one with both angles inside their ranges, so a move is
    // never traded for another that does not fit either.
    if (outOfRange[0] == 0 && outOfRange[1] == 0) index = other;
  }
  // This must come before the transform: on a head-head machine the head offset is turned by the
  // stored first angle, and would otherwise use the one from the previous position.
  MachineSetLastAngles(m, first[index], second[index]);
  if (m->outputInMachineFrame != 0) {
    rc = MachineTransformPoint5Axis(m, F, pivot, first[index], second[index], point, toolAxis);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind Machine4AxisAngleNear(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double* angle) {
  if (m == nullptr || toolAxis == nullptr || F == nullptr || angle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double first[2], second[2];
  const ErrorKind rc = StepAngles(m, toolAxis, F, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *angle = first[0];
  // A 4-axis machine has one solution, read from entry 0, so continuing is enough and no choice is
  // needed.
  MachineContinueAngle(m->lastAngle1, angle);
  return ERR_OK;
}

ErrorKind Machine5AxisAnglesNear(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double first[2],
                                 double second[2]) {
  if (m == nullptr || toolAxis == nullptr || F == nullptr || first == nullptr || second == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  int32_t index = 0;
  const ErrorKind rc = NearAngles(m, toolAxis, F, first, second, &index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The nearer solution is moved to entry 0, where callers can rely on finding it. Unlike
  // Machine5AxisStep, this neither fits the ranges nor stores the angles, so it can be called to
  // look ahead.
  if (index == 1) {
    std::swap(first[0], first[1]);
    std::swap(second[0], second[1]);
  }
  return ERR_OK;
}

// ---- directions and transforms ----

void MachineNutatedAxes(const Machine_t* m, Vec3_t* axis1, Vec3_t* axis2) {
  *axis1 = m->axis1Direction;
  *axis2 = m->axis2Direction;
  // The nutation angle is in degrees, unlike the rotary angles. The tilt is about the common
  // normal of both axes and leads axis 2 further away from axis 1: with axis 1 along Z, axis 2
  // along X and 30 degrees, axis 2 becomes (0.866, 0, -0.5). Parallel axes have no such normal and
  // stay as they are.
  if (m->kind != MACHINE_5AXIS || m->configuration != MACHINE_CONFIG_HEAD_HEAD ||
      std::fabs(m->nutationAngle) <= kTolZero) {
    return;
  }
  Vec3_t k = Cross(*axis1, *axis2);
  if (VecNormalize(&k) != ERR_OK) return;
  *axis2 = Rot(k, m->nutationAngle * kPi / 180.0, *axis2);
}

ErrorKind MachineToolDirection(const Machine_t* m, const CvFrame_t* F, double angle1, double angle2, Vec3_t* out) {
  if (m == nullptr || F == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t a1, a2;
  MachineNutatedAxes(m, &a1, &a2);
  Vec3_t v = kZ;
  // Heads turn the tool from Z; tables turn the part, so the tool axis in
  // part terms is Z turned back through them, the last table first.
  if (m->kind == MACHINE_4AXIS) {
    if (m->configuration == MACHINE_CONFIG_HEAD) {
      v = Rot(a1, angle1, v);
    } else if (m->configuration == MACHINE_CONFIG_TABLE) {
      // With a table about X at 90 degrees, Z turned by -90 gives +Y, the part direction that the
      // table then carries up onto Z. A head at the same angle gives -Y.
      v = Rot(a1, -angle1, v);
    }
  } else if (m->kind == MACHINE_5AXIS) {
    switch (m->configuration) {
      // The inner turn comes first, about axis 2 in its rest position; the outer turn about axis 1
      // then carries the result along. Swapping them would need axis 2 already turned by angle1.
      case MACHINE_CONFIG_HEAD_HEAD: v = Rot(a1, angle1, Rot(a2, angle2, v)); break;
      case MACHINE_CONFIG_TABLE_TABLE: v = Rot(a2, -angle2, Rot(a1, -angle1, v)); break;
      case MACHINE_CONFIG_TABLE_HEAD:
      case MACHINE_CONFIG_3: v = Rot(a1, -angle1, Rot(a2, angle2, v)); break;
      default: break;
    }
  }
  *out = DirMachineToF(m, F, v);
  return ERR_OK;
}

ErrorKind MachineTransformPoint4Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle,
                                     Vec3_t* point, Vec3_t* direction) {
  if (m == nullptr || F == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Any other machine is not an error: point and direction are returned as they came, still in F.
  if (!IsTable4(m) && !IsHead4(m)) return ERR_OK;
  const bool head = IsHead4(m);
  // The head's pivot lies the pivot length up the machine's Z axis.
  if (head) *point = AddScaled(*point, MachineZInF(m, F), pivot);
  *point = PointFToMachine(m, F, *point);
  *direction = DirFToMachine(m, F, *direction);
  ErrorKind rc = ERR_OK;
  // Only a table moves the part, so the angle has no effect on a head machine's point or
  // direction.
  if (!head) {
    TurnPoint(m->axis1Centre, m->axis1Direction, angle, point);
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle, direction);
  }
  if (head) point->z -= pivot;
  if (m->outputInMachineFrame == 0) {
    *point = PointMachineToF(m, F, *point);
    *direction = DirMachineToF(m, F, *direction);
  }
  return rc;
}

ErrorKind MachineUntransformPoint4Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle,
                                       Vec3_t* point, Vec3_t* direction) {
  if (m == nullptr || F == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!IsTable4(m) && !IsHead4(m)) return ERR_OK;
  const bool head = IsHead4(m);
  if (m->outputInMachineFrame == 0) {
    *point = PointFToMachine(m, F, *point);
    *direction = DirFToMachine(m, F, *direction);
  }
  if (head) point->z += pivot;
  ErrorKind rc = ERR_OK;
  if (!head) {
    // The opposite angle about the same line undoes the table turn, and it must happen before
    // leaving machine coordinates.
    TurnPoint(m->axis1Centre, m->axis1Direction, -angle, point);
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, -angle, direction);
  }
  *point = PointMachineToF(m, F, *point);
  *direction = DirMachineToF(m, F, *direction);
  if (head) *point = AddScaled(*point, MachineZInF(m, F), -pivot);
  return rc;
}

ErrorKind MachineTransformPoint5Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle1,
                                     double angle2, Vec3_t* point, Vec3_t* direction) {
  if (m == nullptr || F == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (m->kind != MACHINE_5AXIS) return ERR_OK;
  const bool head = HasHead5(m);
  // Heads follow the tool tip to the pivot along the tool direction, and this is done first
  // because point and direction are then both still in F. With frames aligned, no head offset,
  // pivot 100, tip (0, 0, 0) and tool along X, the pivot is (100, 0, 0) and the point given out
  // (100, 0, -100).
  if (!head && m->configuration != MACHINE_CONFIG_TABLE_TABLE) return ERR_OK;
  // From the tool tip up the tool axis to the head's pivot.
  if (head) *point = AddScaled(*point, *direction, pivot);
  *point = PointFToMachine(m, F, *point);
  *direction = DirFToMachine(m, F, *direction);
  ErrorKind rc = ERR_OK;
  if (m->configuration == MACHINE_CONFIG_TABLE_TABLE) {
    // The second table rides on the first, so its turn is applied first, while its axis is still
    // where the record puts it.
    TurnPoint(m->axis2Centre, m->axis2Direction, angle2, point);
    rc = TurnDirection(m->axis2Centre, m->axis2Direction, angle2, direction);
    if (rc == ERR_OK) {
      TurnPoint(m->axis1Centre, m->axis1Direction, angle1, point);
      rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle1, direction);
    }
  } else if (m->configuration != MACHINE_CONFIG_HEAD_HEAD) {
    TurnPoint(m->axis1Centre, m->axis1Direction, angle1, point);
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle1, direction);
  }
  if (head) {
    // Depends on the last angles held in the machine, not on angle1, so both must describe the
    // same position.
    MachineHeadOffset(m, point);
    point->z -= pivot;
  }
  if (m->outputInMachineFrame == 0) {
    *point = PointMachineToF(m, F, *point);
    *direction = DirMachineToF(m, F, *direction);
  }
  return rc;
}

ErrorKind MachineUntransformPoint5Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle1,
                                       double angle2, Vec3_t* point, Vec3_t* direction) {
  if (m == nullptr || F == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (m->kind != MACHINE_5AXIS) return ERR_OK;
  const bool head = HasHead5(m);
  if (!head && m->configuration != MACHINE_CONFIG_TABLE_TABLE) return ERR_OK;
  if (m->outputInMachineFrame == 0) {
    *point = PointFToMachine(m, F, *point);
    *direction = DirFToMachine(m, F, *direction);
  }
  // The last steps of the forward transform are undone first. The offset cancels only if the
  // stored first angle is still the one used then.
  if (head) {
    point->z += pivot;
    Vec3_t offset, foot1;
    if (HeadOffsetVector(m, &offset, &foot1)) *point = Add(Sub(*point, offset), foot1);
  }
  ErrorKind rc = ERR_OK;
  if (m->configuration == MACHINE_CONFIG_TABLE_TABLE) {
    // Reverse order of the forward turns: the first table is turned back before the second, so
    // each turn is undone about the axis it was made about.
    TurnPoint(m->axis1Centre, m->axis1Direction, -angle1, point);
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, -angle1, direction);
    if (rc == ERR_OK) {
      TurnPoint(m->axis2Centre, m->axis2Direction, -angle2, point);
      rc = TurnDirection(m->axis2Centre, m->axis2Direction, -angle2, direction);
    }
  } else if (m->configuration != MACHINE_CONFIG_HEAD_HEAD) {
    TurnPoint(m->axis1Centre, m->axis1Direction, -angle1, point);
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, -angle1, direction);
  }
  *point = PointMachineToF(m, F, *point);
  *direction = DirMachineToF(m, F, *direction);
  // Done last because the direction has to be back in F, where the pivot was added. In the example
  // of the forward transform, (100, 0, -100) rises to (100, 0, 0) and returns to the tip (0, 0,
  // 0).
  if (head) *point = AddScaled(*point, *direction, -pivot);
  return rc;
}

ErrorKind MachineTransformDirection4Axis(const Machine_t* m, const CvFrame_t* F, double angle, Vec3_t* direction) {
  if (m == nullptr || F == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!IsTable4(m) && !IsHead4(m)) return ERR_OK;
  *direction = DirFToMachine(m, F, *direction);
  ErrorKind rc = ERR_OK;
  // A direction needs neither pivot nor offset, so for a head machine this is a mere change of
  // coordinates.
  if (IsTable4(m)) rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle, direction);
  if (m->outputInMachineFrame == 0) *direction = DirMachineToF(m, F, *direction);
  return rc;
}

ErrorKind MachineTransformDirection5Axis(const Machine_t* m, const CvFrame_t* F, double angle1, double angle2,
                                         Vec3_t* direction) {
  if (m == nullptr || F == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (m->kind != MACHINE_5AXIS) return ERR_OK;
  if (!HasHead5(m) && m->configuration != MACHINE_CONFIG_TABLE_TABLE) return ERR_OK;
  *direction = DirFToMachine(m, F, *direction);
  ErrorKind rc = ERR_OK;
  if (m->configuration == MACHINE_CONFIG_TABLE_TABLE) {
    // Same turn order as for points, so that a direction stays consistent with a point transformed
    // separately.
    rc = TurnDirection(m->axis2Centre, m->axis2Direction, angle2, direction);
    if (rc == ERR_OK) rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle1, direction);
  } else if (m->configuration != MACHINE_CONFIG_HEAD_HEAD) {
    rc = TurnDirection(m->axis1Centre, m->axis1Direction, angle1, direction);
  }
  if (m->outputInMachineFrame == 0) *direction = DirMachineToF(m, F, *direction);
  return rc;
}

void MachineToMachineFrame(const Machine_t* m, const CvFrame_t* F, Vec3_t* point, Vec3_t* direction) {
  // Changes coordinates only, without any rotary turn, and does nothing when output stays in F.
  // Point and direction are independent, and either may be null.
  if (m == nullptr || F == nullptr || m->outputInMachineFrame == 0) return;
  if (point != nullptr) *point = PointFToMachine(m, F, *point);
  if (direction != nullptr) *direction = DirFToMachine(m, F, *direction);
}

void MachineHeadOffset(const Machine_t* m, Vec3_t* point) {
  if (m == nullptr || point == nullptr) return;
  Vec3_t offset, foot1;
  // The forward form of the offset; MachineUntransformPoint5Axis applies the exact opposite, so
  // the two must be changed together.
  if (HeadOffsetVector(m, &offset, &foot1)) *point = Sub(Add(*point, offset), foot1);
}
