// Lead geometry of the pass output: the short paths that carry the tool
// from the link height into a pass (entry) or out of it up to the link
// height (exit) instead of straight down or up.
//
// A lead polyline is an Array_t of Vec3_t whose first point is the pass
// point P and whose last point is the lead's outer end, for entries too
// (they are written backwards). D is the direction of motion at P (at the
// end of the pass for an exit, at its start for an entry); leads run along D
// at an exit and against it at an entry, so the tool arrives and leaves
// tangentially. A direction is vertical when | |D.z| - 1 | <= 1e-6; a
// vertical or non-finite direction gives no lead. The point above is where
// the link move goes (exit) or comes from (entry): over the lead's outer end
// (or the lift's top) at the link height h or higher.
//
// Arcs are refined by halving every chord whose arc midpoint lies at least
// the chord tolerance away from it; a tolerance that is not positive, or an
// arc that would need more than kPathOutputLeadMaxPoints points, is refused
// with ERR_BAD_ARG.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/MopRecord.h"

// Leads shorter than this, and arcs of a smaller radius, are not built.
constexpr double kPathOutputLeadMinimum = 1e-6;
// A direction within this of (0, 0, +-1) is vertical.
constexpr double kPathOutputVerticalTol = 1e-6;
// Lifts of this height or less are not built.
constexpr double kPathOutputLiftMinimum = 0.001;
// The most points an arc lead may take.
constexpr int32_t kPathOutputLeadMaxPoints = 1 << 21;

// The angled line: from P along D (against it at an entry) turned up by
// `angle` degrees over `length`. outerEnd = P and above = (P.x, P.y, h) when
// the length is below 1e-6 or not finite, D is vertical or the angle is not
// finite.
void PathOutputLeadAngledLine(int32_t atExit, const Vec3_t* P, const Vec3_t* D, double h, double angle, double length,
                              Vec3_t* above, Vec3_t* outerEnd);
// The quarter circle of `radius` in the vertical plane of the path, tangent
// to the path at P and vertical at its outer end F, refined to the
// tolerance; above = F raised to h. No points (above unchanged) for a radius
// below 1e-6 or a vertical D.
ErrorKind PathOutputLeadVerticalArc(int32_t atExit, double tolerance, const Vec3_t* P, const Vec3_t* D, double h,
                                    double radius, Vec3_t* above, Array_t* points);
// The vertical lift above the lead's outer end (P without lead) when the
// operation's engage (exit: retract) lift flag is 1 and its height exceeds
// 0.001: liftPoints = base, top; above = (top.x, top.y, h), h raised to
// top.z when the top is higher. liftPoints is cleared first.
ErrorKind PathOutputEntryLift(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Array_t* leadPoints,
                              double* h, Vec3_t* above, Array_t* liftPoints);
ErrorKind PathOutputExitLift(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Array_t* leadPoints,
                             double* h, Vec3_t* above, Array_t* liftPoints);
// The arc from A to B on the sphere whose diameter is A-B, bulging along the
// mean of the two lead directions, refined to the tolerance. dA and dB are
// normalised in place; no points when either is shorter than 1e-6, when A
// and B lie within 1e-6 or when the mean direction is shorter than 1e-6.
ErrorKind PathOutputLeadConnector(double tolerance, const Vec3_t* A, Vec3_t* dA, const Vec3_t* B, Vec3_t* dB,
                                  Array_t* points);
// 1 when the rotated retries of a blocked lead can change it: the first
// non-empty list (lead, else lift) has its first and last points more than
// the chord tolerance apart in XY. 0 for lists of fewer than two points.
int32_t PathOutputLeadRetryGate(const Array_t* leadPoints, const Array_t* liftPoints);
// Turns every point about the vertical through the pivot by the angle
// (radians, counter-clockwise seen from above); points at the pivot stay.
void PathOutputRotateAboutVertical(const Vec3_t* pivot, double angle, Array_t* points);
