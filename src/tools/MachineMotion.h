// Motion of a 4-axis or 5-axis machine (Machine_t) while CL data is made:
// continuing a rotary angle from the previous one, comparing two positions,
// choosing between the two 5-axis solutions, the per-step operations that
// tie these together and store the last angles, and the transforms of a
// point and a direction between a caller's frame F and machine coordinates
// through the rotary axes.
//
// Points and directions come in the coordinates of F; F to part coordinates
// uses F's origin and axes, part to machine coordinates the machine frame.
// Rotations about a rotary axis use the line through its centre along its
// direction. A previous angle of -DBL_MAX means there is none. The step
// operations and MachineChooseNearest may change the angles they are given;
// only the steps change the record (its last angles and violation count).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/Machine.h"

// Angles continuing from a previous one.
void MachineFoldAngle(double* angle);  // into [0, 2pi]
// The angle rewritten as a continuation of the reference when it lies within
// a quarter turn of it, else folded.
void MachineContinueAngle(double reference, double* angle);
// The angle continued from the previous one by the shortest signed
// difference; the result may lie outside any 2pi window.
void MachineUnwrapAngle(double previous, double* angle);
// Directions of motion of both axes: -1, 0 or 1 (the first axis with the
// wrap-around at 0 and 2pi taken into account). m is not read.
void MachineCompareAngles(const Machine_t* m, double prev1, double prev2, double new1, double new2, int32_t* dir1,
                          int32_t* dir2);

// Choosing a 5-axis solution. first and second hold the two solutions.
// MachineChooseSolution normalises the chosen pair by the axis ranges and
// switches to the other solution when only that one fits; fail1 and fail2
// (may be null) get the preferred solution's normalisation results.
ErrorKind MachineChooseSolution(const CvFrame_t* toolFrame, const Machine_t* m, double first[2], double second[2],
                                int32_t* index, int32_t* fail1, int32_t* fail2);
// The solution whose turned machine frame is least twisted against the tool
// frame (0 on a tie, and for configurations that are not scored).
ErrorKind MachineSolutionScore(const CvFrame_t* toolFrame, const Machine_t* m, const double first[2],
                               const double second[2], int32_t* index);
// The solution nearer to the previous angles.
ErrorKind MachineNearestSolution(const Machine_t* m, double prev1, double prev2, const double first[2],
                                 const double second[2], int32_t* index);
// MachineNearestSolution, except that all-zero solutions keep a vertical
// axis at its previous angle (written into both solutions).
ErrorKind MachineChooseNearest(const Machine_t* m, double prev1, double prev2, double first[2], double second[2],
                               int32_t* index);

// One step of CL output for the tool axis (in F): the angle or angle pair
// continued from the machine's last angles, normalised by the axis ranges,
// stored as the last angles with violation counting, and, when the machine
// outputs in its own frame, the point and tool axis taken into machine
// coordinates. outOfRange reports the normalisation results; the 5-axis step
// leaves both solutions in first and second, the chosen pair being the one
// stored as the machine's last angles.
ErrorKind Machine4AxisStep(Machine_t* m, Vec3_t* toolAxis, const CvFrame_t* F, double* angle, double pivot,
                           Vec3_t* point, int32_t* outOfRange);
ErrorKind Machine5AxisStep(Machine_t* m, Vec3_t* toolAxis, const CvFrame_t* F, double first[2], double second[2],
                           double pivot, Vec3_t* point, int32_t outOfRange[2]);
// The angles a step would give, continued near the last angles, with nothing
// stored; the 5-axis solution a step would choose comes first.
ErrorKind Machine4AxisAngleNear(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double* angle);
ErrorKind Machine5AxisAnglesNear(const Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* F, double first[2],
                                 double second[2]);

// The tool axis in F that the rotary angles give, with the rotation senses of
// the angle solvers and of the transforms below.
ErrorKind MachineToolDirection(const Machine_t* m, const CvFrame_t* F, double angle1, double angle2, Vec3_t* out);

// F to machine coordinates through the rotary axes, point and direction in
// place; results stay in machine coordinates when the machine outputs in its
// own frame, else they return into F. The untransforms are their exact
// inverses. The direction-only forms return the code of the last direction
// turn (0 when nothing turns).
ErrorKind MachineTransformPoint4Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle,
                                     Vec3_t* point, Vec3_t* direction);
ErrorKind MachineTransformPoint5Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle1,
                                     double angle2, Vec3_t* point, Vec3_t* direction);
ErrorKind MachineTransformDirection4Axis(const Machine_t* m, const CvFrame_t* F, double angle, Vec3_t* direction);
ErrorKind MachineTransformDirection5Axis(const Machine_t* m, const CvFrame_t* F, double angle1, double angle2,
                                         Vec3_t* direction);
ErrorKind MachineUntransformPoint4Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle,
                                       Vec3_t* point, Vec3_t* direction);
ErrorKind MachineUntransformPoint5Axis(const Machine_t* m, const CvFrame_t* F, double pivot, double angle1,
                                       double angle2, Vec3_t* point, Vec3_t* direction);
// When the machine outputs in its own frame: both from F into machine
// coordinates without rotation; otherwise nothing.
void MachineToMachineFrame(const Machine_t* m, const CvFrame_t* F, Vec3_t* point, Vec3_t* direction);
// The head-head correction for rotary axis lines that do not meet: the
// offset between them, turned by the last first-axis angle, moves the point.
void MachineHeadOffset(const Machine_t* m, Vec3_t* point);
// Both axis directions, the second tilted by the nutation angle about
// axis1 x axis2 on a head-head machine with a nutating head.
void MachineNutatedAxes(const Machine_t* m, Vec3_t* axis1, Vec3_t* axis2);
