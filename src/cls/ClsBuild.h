// CL record builders: the one way drivers, the toolpath output and the
// readers put records into a CL document.
//
// Each builder makes one record (or a short fixed group) with ClsNewRecord,
// fills its payload from the arguments (fields not named stay zero) and links
// it into the document:
// - Add builders append at the tail of the record list;
// - Insert builders link the record right after *current and make it the new
//   current record, so successive calls lay records down in call order. When
//   *current is null the record is not linked into the document: it only
//   becomes *current (a chain of its own, owned by the caller).
// Builders taking a move kind put the kind's MARKER first. Every builder
// returns 0 or the first failure code; records linked before a failure stay.
// Tool-axis arguments of plain GOTO builders are accepted and not used.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// The rotation settings a ROTABL record is made from (the operation's
// rotary-table values).
struct ClsRotationSettings_t {
  double angle;       // degrees
  int32_t clockwise;  // 1 CLW
  int32_t hasMode;    // the settings carry an absolute/incremental mode
  int32_t absolute;   // that mode: 1 absolute, 0 incremental
};

// Linear moves.
ErrorKind ClsAddGoto(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc);
// Adds nothing when the nearest linear move before *current (the current
// record itself not included) lies within 1e-14 of the point.
ErrorKind ClsInsertGoto(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc, CLSToolOp_t** current);
ErrorKind ClsAddGotoFlagged(int32_t moveFlags, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc);
ErrorKind ClsAddMove(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc);
ErrorKind ClsInsertMove(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc,
                        CLSToolOp_t** current);
ErrorKind ClsAddGotoAxis(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc);
ErrorKind ClsInsertGotoAxis(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc, CLSToolOp_t** current);
ErrorKind ClsAddMoveAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc);
ErrorKind ClsInsertMoveAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc,
                            CLSToolOp_t** current);
// Angles in radians; directions +1, -1 or undetermined.
ErrorKind ClsAddGotoMultiAxis(const Vec3_t* point, const Vec3_t* toolAxis, const Vec3_t* solvedPoint,
                              const Vec3_t* solvedAxis, double angle1, int32_t direction1, double angle2,
                              int32_t direction2, ClsDocument_t* doc);
ErrorKind ClsAddMoveMultiAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis,
                              const Vec3_t* solvedPoint, const Vec3_t* solvedAxis, double angle1,
                              int32_t direction1, double angle2, int32_t direction2, ClsDocument_t* doc);
ErrorKind ClsInsertMoveMultiAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis,
                                 const Vec3_t* solvedPoint, const Vec3_t* solvedAxis, double angle1,
                                 int32_t direction1, double angle2, int32_t direction2, ClsDocument_t* doc,
                                 CLSToolOp_t** current);
ErrorKind ClsInsertGotoMultiAxis(const Vec3_t* point, const Vec3_t* toolAxis, const Vec3_t* solvedPoint,
                                 const Vec3_t* solvedAxis, double angle1, int32_t direction1, double angle2,
                                 int32_t direction2, ClsDocument_t* doc, CLSToolOp_t** current);

// Markers.
ErrorKind ClsAddMarker(int32_t marker, ClsDocument_t* doc);
ErrorKind ClsInsertMarker(int32_t marker, ClsDocument_t* doc, CLSToolOp_t** current);
ErrorKind ClsAddMoveKindMarker(int32_t moveKind, ClsDocument_t* doc);
ErrorKind ClsInsertMoveKindMarker(int32_t moveKind, ClsDocument_t* doc, CLSToolOp_t** current);

// Arcs. The three-point forms make the CIRCLE through the points, its axis
// the unit normal along (second - first) x (third - second); collinear or
// coincident points add nothing and return the construction's code.
ErrorKind ClsAddCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc);
ErrorKind ClsInsertCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc,
                          CLSToolOp_t** current);
// Appended when current is null, else inserted after *current.
ErrorKind ClsAddCircleCentre(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc,
                             CLSToolOp_t** current);
// CIRCLE, GOTO diametrically opposite the first point, the same CIRCLE again;
// the caller adds the closing GOTO.
ErrorKind ClsAddFullCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc);
ErrorKind ClsAddHelix(double lead, double totalDepth, ClsDocument_t* doc);
ErrorKind ClsAddSpiral(double lead, double totalLength, ClsDocument_t* doc);
ErrorKind ClsAddHelixParams(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc);
ErrorKind ClsAddSpiralParams(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc);

// Settings and commands. Texts longer than their fields are cut.
ErrorKind ClsAddFedrat(const char16_t* unit, double value, ClsDocument_t* doc);
ErrorKind ClsAddDwell(double time, ClsDocument_t* doc);
// A hole cycle (code 100, 110, 120 or 130), switched on, without nested
// document.
ErrorKind ClsAddCycle(int32_t code, int32_t variant, int32_t tapKind, double depth, double tpi, double feed,
                      double clearance, double increment, double dwell, double orient, ClsDocument_t* doc);
ErrorKind ClsAddCommand(const char16_t* major, const char16_t* minor, ClsDocument_t* doc);
ErrorKind ClsInsertCommand(const char16_t* major, const char16_t* minor, ClsDocument_t* doc, CLSToolOp_t** current);
// Rewrites both texts of a COMMAND payload; -9 for a null payload.
ErrorKind ClsSetCommand(ClsCommand_t* command, const char16_t* major, const char16_t* minor);
ErrorKind ClsAddRotabl(int32_t axis, const Vec3_t* point, const ClsRotationSettings_t* settings, ClsDocument_t* doc);
ErrorKind ClsInsertRotabl(int32_t axis, const Vec3_t* point, const ClsRotationSettings_t* settings,
                          ClsDocument_t* doc, CLSToolOp_t** current);
// ROTAXIS; appended when current is null, else inserted after *current (at
// the tail when *current is null) and made the current record.
ErrorKind ClsAddRotAxis(int32_t twoAxes, const char16_t* primaryName, double primaryAngle, int32_t primaryClockwise,
                        const char16_t* secondaryName, double secondaryAngle, int32_t secondaryClockwise,
                        int32_t status, ClsDocument_t* doc, CLSToolOp_t** current);

// Composite builders.
// RETRACT + GOTO up to the clearance, TRANSFER + GOTO over the target,
// ENGAGE + GOTO down to it; nothing when start and target are within 1e-6 in
// XY.
ErrorKind ClsAddTransferLink(const Vec3_t* start, const Vec3_t* target, double clearanceZ, ClsDocument_t* doc);
// Appends a GOTO when the new point is more than 1e-6 from *current (and a
// document is given); *current becomes the new point in every case.
ErrorKind ClsAddGotoIfMoved(Vec3_t* current, const Vec3_t* newPoint, ClsDocument_t* doc);
// After the first "MOTION"/"START" command: MARKER(kind), GOTO at the point
// with z, GOTO at the point. -9 when the document has no such command.
ErrorKind ClsInsertApproachAtStart(int32_t moveKind, const Vec3_t* point, double z, ClsDocument_t* doc);
// Puts a FEED CHANGE with the factor at a distance along the motion that
// follows a GOTO or GOTO with axis (splitting an arc there). -2 for another
// record.
ErrorKind ClsSplitMoveForFeedChange(CLSToolOp_t* move, double distance, double factor, ClsDocument_t* doc);
