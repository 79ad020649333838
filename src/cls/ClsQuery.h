// Read-only questions asked of a CL document, and a few small in-place edits:
// first and last moves, the move next to a record, start and end points with
// their directions, the motion-start command, the coolant mode in force,
// counts, arc and path lengths, the Z levels of a level-by-level toolpath,
// record status codes, translation and the document's change stamp.
//
// Forward walks follow next from the head of the record list, backward walks
// follow prev from the tail; every walk stops where the list closes, so no
// record is visited twice. Directions are unit vectors between points more
// than 1e-14 apart; closer points count as equal.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// A query that needs a linear move in a document without one.
constexpr ErrorKind kClsErrNoMove = -19;
// The version of the CL records.
constexpr int32_t kClsVersion = 3;
// Z of a level without cutting moves.
constexpr double kClsNoLevelZ = -1.7976931348623157e308;

CLSToolOp_t* ClsFirstMove(const ClsDocument_t* doc);
CLSToolOp_t* ClsLastMove(const ClsDocument_t* doc);
// The first linear move after the record, not past the end of the document
// (with a null document, not past the record itself).
CLSToolOp_t* ClsNextMove(const ClsDocument_t* doc, const CLSToolOp_t* record);
// The first linear move before the record, not before the head.
CLSToolOp_t* ClsPrevMove(const ClsDocument_t* doc, const CLSToolOp_t* record);
CLSToolOp_t* ClsLastRecordOfType(int32_t type, const ClsDocument_t* doc);
// The last RAPID or FEDRAT record.
CLSToolOp_t* ClsLastFeedRecord(const ClsDocument_t* doc);
// Code of the last MARKER; -1 when none.
int32_t ClsLastMarkerCode(const ClsDocument_t* doc);
// Move kind of the last move-kind marker; -1 when none.
int32_t ClsLastMoveKind(const ClsDocument_t* doc);
// The first COMMAND "MOTION"/"START", and the record just before it.
CLSToolOp_t* ClsFindMotionStart(const ClsDocument_t* doc);
CLSToolOp_t* ClsFindBeforeMotionStart(const ClsDocument_t* doc);
int32_t ClsContainsRecord(const ClsDocument_t* doc, const CLSToolOp_t* record);
// The mode of the nearest COOLANT command before the record (0 NONE, 1
// FLOOD, 2 MIST, 3 THROUGH; other texts passed over); -1 when none; 0 for a
// null document. A null record asks at the end of the document.
int32_t ClsCoolantMode(const ClsDocument_t* doc, const CLSToolOp_t* record);
// GOTO, CIRCLE, GOTO with axis and multi-axis GOTO records.
int32_t ClsCountMoves(const ClsDocument_t* doc);
// Status of a linear move, CIRCLE, HPARMS, SPARMS, CYCLE or ROTAXIS; 0 for
// other records and for records flagged CLS_FLAG_NO_STATUS.
int32_t ClsRecordStatus(const CLSToolOp_t* record);
// Marks a linear move, CIRCLE, HPARMS, SPARMS or CYCLE as colliding and
// draws a fresh stamp into *stamp.
void ClsMarkCollision(int32_t* stamp, CLSToolOp_t* record);
// The clockwise flag (0 or 1) of the first ROTABL record.
void ClsSetRotaryDirection(int32_t direction, ClsDocument_t* doc);
// (cos a, sin a, 0), a the primary angle of the nearest ROTAXIS before the
// record; (1, 0, 0) without one. -9 for a null document or record.
ErrorKind ClsRotAxisDirection(const ClsDocument_t* doc, const CLSToolOp_t* record, Vec3_t* out);
// Re-stamps the document (and zeroes *count) unless check is set and its
// stamp is newer than both its id and the caller's stamp. 1 when re-stamped.
int32_t ClsTouch(ClsDocument_t* doc, const int32_t* callerStamp, int32_t check, int32_t* count);
int32_t ClsGetVersion();

// Point of the first linear move and the unit direction to the next distinct
// point ((0, 0, 0) without one). -2 for a null or empty document, -19 without
// a linear move.
ErrorKind ClsStartPointAndDirection(const ClsDocument_t* doc, const Vec3_t** pointRef, Vec3_t* point,
                                    Vec3_t* direction);
// Point of the last linear move (the earliest of a run of equal last points)
// and the direction of arrival from the previous distinct point.
ErrorKind ClsEndPointAndDirection(const ClsDocument_t* doc, const Vec3_t** pointRef, Vec3_t* point,
                                  Vec3_t* direction);

// Arc measures from S to E; 0 for a radius of at most 1e-14.
ErrorKind ClsArcAngle(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end, double* angle);
double ClsArcLength(const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end);
// trunc(sweep / min(sweep, 2 acos((r - t) / r))), capped at kClsMaxArcSegments.
int32_t ClsArcStepCount(double chordTol, const ClsCircle_t* circle, const Vec3_t* start, const Vec3_t* end);
// The in-plane point halfway along a CIRCLE record's arc between the GOTOs
// around it; -1 when either is missing.
ErrorKind ClsArcMidPoint(const CLSToolOp_t* circleRecord, Vec3_t* out);
// Length of the motion from first to last inclusive; 0 for null records.
double ClsPathLength(const CLSToolOp_t* first, const CLSToolOp_t* last);

// Z levels: a level starts at a ZLEVEL marker and ends before the next one.
// The n-th level's marker and its last record. -2 for null arguments, -19
// when there are not n + 1 levels.
ErrorKind ClsFindLevelRange(const ClsDocument_t* doc, int32_t index, CLSToolOp_t** first, CLSToolOp_t** last);

// The line from which the depth of axial operations is measured.
struct ClsLine_t {
  Vec3_t point;
  Vec3_t direction;
};
// The next level after *cursor (from the head when null) and its lowest
// cutting Z. For operation types of group 1 (mopType, -1 for none), cutting
// moves with a tool axis measure their distance from the line instead. 1
// when a level was found.
int32_t ClsNextLevel(int32_t mopType, const ClsLine_t* line, const ClsDocument_t* doc, CLSToolOp_t** levelMarker,
                     int32_t* flag, CLSToolOp_t** cursor, double* z);
// Appends the lowest cutting Z of every level that has one (doubles).
ErrorKind ClsLevelZs(int32_t mopType, const ClsLine_t* line, const ClsDocument_t* doc, Array_t* zs);

// Moves every linear move, arc centre and nested cycle document by v.
ErrorKind ClsTranslate(ClsDocument_t* doc, const Vec3_t* v);
// Folds the frame into the records with the document first lowered by d
// and then raised by d along the frame's former Z axis; nothing for |d| at
// most 1e-6.
ErrorKind ClsBakeFrameShifted(double d, ClsDocument_t* doc);

// The pass links marked by the toolpath output. Both walk forward from
// *cursor (the head when null) and leave *cursor where the next search
// starts; a cursor that has come round to the head means the end. Start:
// the linear move before the stretch and its direction of arrival; end: the
// linear move after it and its direction of departure (zero when missing).
// 1 when a stretch was found.
struct ClsLinkEnds_t {
  const Vec3_t* startRef;
  Vec3_t start;
  Vec3_t startDirection;
  const Vec3_t* endRef;
  Vec3_t end;
  Vec3_t endDirection;
};
// Cut transitions: a CUT_TRANSITION (102 or 103) marker and the next marker
// with another code.
int32_t ClsNextTransition(const ClsDocument_t* doc, ClsLinkEnds_t* ends, CLSToolOp_t** cursor,
                          CLSToolOp_t** firstMarker, CLSToolOp_t** secondMarker);
// Retract-to-engage links: a RETRACT marker followed (through TRANSFER
// markers only) by an ENGAGE marker; any other marker, a second RETRACT
// included, drops the opening and the search goes on after it. The second
// record is the first linear move after the ENGAGE marker.
int32_t ClsNextRetractEngage(const ClsDocument_t* doc, ClsLinkEnds_t* ends, CLSToolOp_t** cursor,
                             CLSToolOp_t** firstMarker, CLSToolOp_t** secondRecord);

// The move kind of the first MARKER at or after the record (not past the
// end of the document) that maps to one; -1 when none.
int32_t ClsMoveKindAfter(const ClsDocument_t* doc, const CLSToolOp_t* record);

// One entry of a pair list: a record and its point. A pair list is an
// Array_t of entries read two at a time: the first of a pair ends a stretch
// of motion, the second starts the next.
struct ClsPairEntry_t {
  CLSToolOp_t* record;
  Vec3_t point;
};
// The entries *index and *index + 1 of the list and *index advanced by 2;
// 0 when the list holds no further pair. With nonNull set, pairs with a null
// record are passed over.
int32_t ClsNextPair(const Array_t* pairs, int32_t nonNull, Vec3_t* firstPoint, Vec3_t* secondPoint,
                    CLSToolOp_t** firstRecord, CLSToolOp_t** secondRecord, int32_t* index);

struct TraceListNode_t;
struct Array_t;
// The motion as polylines in part coordinates, one trace per stretch of one
// move kind, with the kinds (int32) appended to kinds when given. On failure
// every trace made is freed.
ErrorKind ClsMotionToTraces(const ClsDocument_t* doc, TraceListNode_t** traces, Array_t* kinds);
