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
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "position/ProjContext.h"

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

// ---- Side leads ----------------------------------------------------------------

// The side of a side lead: with a context the probe of PathOutputProbeSide
// (PathOutputClearance.h), else *sideWord when given, else 1 (right).
ErrorKind PathOutputLeadSide(const Vec3_t* P, const Vec3_t* D, ProjContext_t* context, const int32_t* sideWord,
                             Array_t* positions, int32_t* side);
// The diagonal line: from P at 45 degrees between D (against it at an
// entry) and the side over `length`; above = (outerEnd.x, outerEnd.y, h).
// outerEnd = P and above = (P.x, P.y, h) for a length below 1e-6 (or not
// finite) or a vertical D. pointRecord is not read. The probe's failures
// are returned.
ErrorKind PathOutputLeadDiagonal(int32_t atExit, const CLSToolOp_t* pointRecord, const Vec3_t* P, const Vec3_t* D,
                                 ProjContext_t* context, const int32_t* sideWord, Array_t* positions, double h,
                                 double length, Vec3_t* above, Vec3_t* outerEnd);
// The quarter circle of `radius` in the horizontal plane, tangent to the
// path at P and turning to the side, refined to the tolerance in XY; above
// = (last point.x, last point.y, h). No points and above = (P.x, P.y, h)
// for a radius below 1e-6 (or not finite) or a vertical D.
ErrorKind PathOutputLeadSideArc(int32_t atExit, double tolerance, const CLSToolOp_t* pointRecord, const Vec3_t* P,
                                const Vec3_t* D, ProjContext_t* context, const int32_t* sideWord, Array_t* positions,
                                double h, double radius, Vec3_t* above, Array_t* points);

// ---- Inserting entries and exits -------------------------------------------------

// Turn of the rotated retries of a blocked lead (5 degrees).
constexpr double kPathOutputRetryAngle = 0.08726646259971647;

// Inserts an exit after the cursor: the lead (RETRACT move-kind marker and
// RETRACT marker, then its points), the lift (DEPART, its points), and a
// TRANSFER to the point above the last point written, raised to above.z.
// Without lead and lift, or when the context finds both blocked even turned
// by +5 and -5 degrees (when the retry gate allows turning), only TRANSFER,
// RETRACT and a GOTO to (P.x, P.y, above.z). Turned lists are written turned.
ErrorKind PathOutputInsertExit(int32_t ignoreNearStart, ProjContext_t* context,
                               const MopEngageRetract_t* engageRetract, const Vec3_t* P, Vec3_t* above,
                               Array_t* leadPoints, Array_t* liftPoints, CLSToolOp_t** cursor, ClsDocument_t* doc);
// Inserts an entry after the cursor: TRANSFER to above, PLUNGE down to the
// lift's top (or the lead's outer end) when it lies more than 1e-6 lower,
// the lift backwards under APPROACH, the lead backwards under ENGAGE and
// RAMP_ENGAGE (engage type 2) or RADIAL_ENGAGE. Without lists, or blocked,
// TRANSFER to (P.x, P.y, above.z) and PLUNGE to P. Note the order of the
// lists.
ErrorKind PathOutputInsertEntry(int32_t ignoreNearStart, ProjContext_t* context,
                                const MopEngageRetract_t* engageRetract, const Vec3_t* P, Vec3_t* above,
                                Array_t* liftPoints, Array_t* leadPoints, CLSToolOp_t** cursor, ClsDocument_t* doc);

// The scratch arrays of one entry or exit: the context's sink array, the
// lead and the lift.
struct PathOutputLeadArrays_t {
  Array_t* positions;
  Array_t* leadPoints;
  Array_t* liftPoints;
  double chordTolerance = 0.0;  // of arc leads; 0: the tolerance table's chord
};

// The entry at the pass start P (direction D) by the operation's engage
// type, and the exit at the pass end by its retract type, inserted after
// the cursor; one table of lead kinds drives both. h is the link height,
// raised by an exit lift that reaches above it. Arcs are refined to the
// arrays' chord tolerance (that of the tolerance table when 0). context and
// sideWord may be null.
ErrorKind PathOutputEntryByKind(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Vec3_t* D, double* h,
                                ProjContext_t* context, const int32_t* sideWord, PathOutputLeadArrays_t* arrays,
                                CLSToolOp_t** cursor, ClsDocument_t* doc);
ErrorKind PathOutputExitByKind(const MopEngageRetract_t* engageRetract, const Vec3_t* P, const Vec3_t* D, double* h,
                               ProjContext_t* context, const int32_t* sideWord, PathOutputLeadArrays_t* arrays,
                               CLSToolOp_t** cursor, ClsDocument_t* doc);
