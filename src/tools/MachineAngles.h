// Rotary angles of a machine (Machine_t): for a tool orientation, the angle
// of the rotary axis of a 4-axis machine, or the two alternative angle pairs
// of a 5-axis machine, for every configuration and every pairing of the
// rotary axes with the machine's X, Y and Z axes that is supported; and the
// angle conventions the machine operations share (wrapping, reversing and
// normalising by a range type).
//
// Rotation senses: a table angle turns the part, so the tool axis t turned
// by the table rotations must equal the machine's Z axis turned by the head
// rotations. Table-table: rot(axis1, first) rot(axis2, second) t = Z.
// Head-head: t = rot(axis1, first) rot(axis2', second) Z, axis2' being the
// second axis tilted by the nutation angle. Table-head: rot(axis1, first) t =
// rot(axis2, second) Z. A 4-axis table: rot(axis1, angle) t = Z; a head:
// t = rot(axis1, angle) Z. rot is the right-hand rule about the axis.
//
// A 5-axis result is two arrays of two doubles: first[i] and second[i] are
// solution i. Angles are radians. Nothing here changes the machine record.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/Machine.h"

// Axis letters of the rotary axes.
enum : int32_t {
  MACHINE_LETTER_A = 0,  // along X
  MACHINE_LETTER_B = 1,  // along Y
  MACHINE_LETTER_C = 2,  // along Z
};

// The angles of the tool frame's Z axis (and X axis) in part coordinates.
// Letters start as A and B and all four angles as 0; a 3-axis machine keeps
// them. ERR_EMPTY for a null frame or machine.
ErrorKind MachineAxisAngles(const CvFrame_t* toolFrame, const Machine_t* m, int32_t* letter1, int32_t* letter2,
                            double first[2], double second[2]);
// MachineAxisAngles, then the coarse wrap of MachineWrapSolutions.
ErrorKind MachineRotaryAngles(const CvFrame_t* toolFrame, const Machine_t* m, int32_t* letter1, int32_t* letter2,
                              double first[2], double second[2]);
// Per axis and for both solutions: range type 0 keeps the angles, types 2
// and 3 wrap into [-pi, pi], every other type into [0, 2pi).
void MachineWrapSolutions(const Machine_t* m, double first[2], double second[2]);

// The solvers on a tool axis t (and tool X axis x) in machine coordinates.
// ERR_MACHINE_KIND for a machine of another kind; Machine5AxisAngles also
// ERR_BAD_ARG for parallel rotary axes and ERR_FAILED for two horizontal
// table axes that are not an X-Y pair. Unsupported arrangements of the other
// configurations give zero angles and no failure.
ErrorKind Machine4AxisAngle(const Machine_t* m, const Vec3_t* t, double* angle);
ErrorKind Machine5AxisAngles(const Machine_t* m, const Vec3_t* t, const Vec3_t* x, int32_t* letter1,
                             int32_t* letter2, double first[2], double second[2]);

// The angle measure of the turn between two unit directions from its sine
// and cosine: in [0, 2pi), 0 within 1e-6 of 0, sine and cosine first snapped
// onto 0 and +-1 within 1e-14.
double MachineTurnAngle(double sine, double cosine);

// Angle conventions. flag 1 wraps into [0, 2pi), flag 0 into [-pi, pi];
// values within 1e-6 of 0, +-pi/2, +-pi and +-2pi snap onto them.
void MachineWrapAngle(int32_t flag, double* angle);
// Brings the angle into the range of the type; 1 when a limits-range angle
// cannot be brought inside the limits (the angle is then unchanged), else 0.
int32_t MachineNormalizeAngle(int32_t type, double minDeg, double maxDeg, double* angle);
// angle = 2pi - angle; a result of magnitude 2pi becomes 0.
void MachineReverseAngle(double* angle);

// 1 when a head-head machine's nutating head of nutationDeg degrees cannot
// reach the tool axis, else 0 (any other configuration or no nutation).
int32_t MachineAxisBeyondTilt(int32_t configuration, double nutationDeg, const Vec3_t* toolAxis);

// Largest distance between the unit tool axis asked for and the one an
// angle pair gives that still counts as reaching it. The solvers settle a
// tool axis a few 1e-5 off a coordinate plane onto that plane, so a reached
// axis may miss by that much; an axis out of reach misses by far more.
constexpr double kMachineReachTol = 1e-3;
// 1 when the 5-axis machine turned by the angle pair (first about axis 1,
// second about axis 2, the senses of the header comment) carries its tool
// onto the tool axis t (machine coordinates) within kMachineReachTol.
int32_t MachineAnglesReachAxis(const Machine_t* m, const Vec3_t* t, double first, double second);
// 1 when neither solution of Machine5AxisAngles for the tool frame's axis
// reaches it: the arrangement cannot turn its tool onto that axis, though
// the solver still answers with angles. 0 otherwise, and for every machine
// that is not 5-axis or whose solver fails.
int32_t MachineAxisOutOfReach(const Machine_t* m, const CvFrame_t* toolFrame);

// The solver family: solution i (0 or 1) for a tool axis t, as the angle
// about the first named axis and the angle about the second.
void MachineSolveXY(int32_t i, const Vec3_t* t, double* aboutX, double* aboutY);
void MachineSolveZX(int32_t i, const Vec3_t* t, double* aboutZ, double* aboutX);
void MachineSolveTableXZ(int32_t i, const Vec3_t* t, double* aboutX, double* aboutZ);
void MachineSolveTableXY(int32_t i, const Vec3_t* t, double* aboutX, double* aboutY);
void MachineSolveTableYX(int32_t i, const Vec3_t* t, double* aboutY, double* aboutX);
// Head-head without nutation: C about Z, A about X.
void MachineSolveHeadCA(int32_t i, const Vec3_t* t, double* c, double* a);
// Head-head with a nutating head: C about Z, d about the tilted axis.
ErrorKind MachineSolveNutating(int32_t i, double nutationDeg, const Vec3_t* t, double* c, double* d);
// The two points at distance |cos theta| from the pivot and equally far from
// pivot + d and pivot + q: the centres of the nutation axis that carry d onto q.
ErrorKind MachineNutationCentres(const Vec3_t* pivot, const Vec3_t* d, const Vec3_t* q, double theta, Vec3_t* s1,
                                 Vec3_t* s2);

// The routing rows of Machine5AxisAngles on one solution, with their sign
// rules: the solution's (first, second) pair for the machine's axes.
void MachineSolveXYSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveYX(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveZXSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveZXRotated(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveTableXYSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveTableYXSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveTableXZSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
void MachineSolveTableYZSigned(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
ErrorKind MachineSolveHeadHeadA(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
ErrorKind MachineSolveHeadHeadB(const Machine_t* m, int32_t i, const Vec3_t* t, double* first, double* second);
