/*
 * Builds the records of a CLS document: moves, move-kind markers, arcs, helices, feeds, cycles,
 * commands and rotations. Public functions check their arguments and hand them to makers, which
 * create a record, fill its payload and only then link it. Without a current pointer the record
 * goes to the tail of the document; with one it goes after that record, and the pointer steps on
 * to the new one, so inserts in a row come out in calling order. Functions that lay down several
 * records do not roll back: after a failure the records already linked stay in the document.
 */
#include "cls/ClsBuild.h"

#include <cmath>

#include "base/UStr.h"
#include "base/cvArc.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsMarker.h"

namespace {

// Tag given to ErrorFail. Callers report a failed code again with the same tag and return it, so
// an error passes through ErrorFail at each level on its way out.
const char kSrc[] = "src/ClsBuild";

// Points closer than this are one point for the repeat test of the Insert
// builders.
constexpr double kRepeatTol = kTolZero;
// XY distance below which a transfer link or a moved point is no move.
constexpr double kMoveTol = kTolPoint;

// Takes the arguments in the same order as InsertAfterCurrent, record first, so that the two ways
// of linking read alike in Link and ClsAddRotAxis.
ErrorKind Append(CLSToolOp_t* r, ClsDocument_t* doc) { return ClsAppendRecord(doc, r); }

// Links r behind *current and makes r the new *current. On failure *current stays where it was, so
// the caller still holds a record of the list.
ErrorKind InsertAfterCurrent(CLSToolOp_t* r, CLSToolOp_t** current) {
  // A CLSToolOp_t** does not convert to a BsListNode_t**, hence the local base pointer. Whatever
  // the list call does to it does not reach *current.
  BsListNode_t* anchor = *current;
  const ErrorKind rc = BsListInsertAfter(r, &anchor);
  if (rc == ERR_OK) *current = r;
  return rc;
}

// Makes a record of the type; on failure traces and returns the code.
ErrorKind Make(int32_t type, ClsDocument_t* doc, CLSToolOp_t** r) {
  *r = nullptr;
  // The record comes back unlinked; until Link succeeds it is no part of the path, which lets the
  // makers fill the payload first.
  const ErrorKind rc = ClsNewRecord(type, doc, r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Links a finished record: appended when current is null, else inserted.
ErrorKind Link(CLSToolOp_t* r, ClsDocument_t* doc, CLSToolOp_t** current) {
  // The test is on current itself, not on *current: a null pointer argument is what selects the
  // append.
  ErrorKind rc;
  if (current == nullptr) {
    if (doc == nullptr) {
      // There is no list to append to, and the caller's r is a copy of the pointer, so the record
      // is freed here before returning.
      ClsFreeRecordAndNode(&r);
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    rc = Append(r, doc);
  } else {
    rc = InsertAfterCurrent(r, current);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes a void pointer so that one test serves points and axes alike. It reports by itself; the
// callers that test two pointers with || stop at the first failure.
ErrorKind CheckArgs(const void* a, ClsDocument_t* doc) {
  if (a == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// 1 when the nearest linear move before *current repeats the point.
int32_t RepeatsPreviousMove(const Vec3_t* point, const ClsDocument_t* doc, const CLSToolOp_t* current) {
  // Without a current record there is nothing to compare with, so the point counts as new.
  if (current == nullptr) return 0;
  const CLSToolOp_t* r = ClsPrev(current);
  while (r != current) {
    // Markers, commands, arcs and other records that are no linear moves are passed over. The
    // first linear move found decides: when its point differs the answer is 0, even if an older
    // move has the same point.
    if (ClsIsLinearType(r->type) && r->payload != nullptr) {
      return geo::Dist(*ClsMovePoint(r), *point) <= kRepeatTol ? 1 : 0;
    }
    // The records form a ring. The head has been tested by now, and stepping back from it would
    // lead to the tail, which does not precede it in the path.
    if (doc != nullptr && r == doc->records) break;
    r = ClsPrev(r);
  }
  return 0;
}

// Shared by the plain GOTO builders and by the functions that need a point written without the
// repeat test. point must not be null here; the callers check it.
ErrorKind MakeGoto(int32_t moveFlags, const Vec3_t* point, ClsDocument_t* doc, CLSToolOp_t** current) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_GOTO, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsGoto_t* g = static_cast<ClsGoto_t*>(r->payload);
  g->point = *point;
  g->moveFlags = moveFlags;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Dereferences point and toolAxis unchecked, so both public callers test them first. The axis is
// stored as given, without being brought to unit length.
ErrorKind MakeGotoAxis(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc, CLSToolOp_t** current) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_GOTO_AXIS, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsGotoAxis_t* g = static_cast<ClsGotoAxis_t*>(r->payload);
  g->point = *point;
  g->axis = *toolAxis;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Stores the point and axis next to their solved counterparts and the two angles with their
// directions. Nothing is computed or compared here, so the caller has to pass values that belong
// together.
ErrorKind MakeGotoMulti(const Vec3_t* point, const Vec3_t* toolAxis, const Vec3_t* solvedPoint,
                        const Vec3_t* solvedAxis, double angle1, int32_t direction1, double angle2,
                        int32_t direction2, ClsDocument_t* doc, CLSToolOp_t** current) {
  // Tested before Make, so a refused call creates no record.
  if (point == nullptr || toolAxis == nullptr || solvedPoint == nullptr || solvedAxis == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_GOTO_MULTIAXIS, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsGotoMultiAxis_t* g = static_cast<ClsGotoMultiAxis_t*>(r->payload);
  g->point = *point;
  g->axis = *toolAxis;
  g->angle1 = angle1;
  g->direction1 = direction1;
  g->angle2 = angle2;
  g->direction2 = direction2;
  g->solvedPoint = *solvedPoint;
  g->solvedAxis = *solvedAxis;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The marker value is a field of the record itself, unlike the values of the other makers, which
// go into the payload.
ErrorKind MakeMarker(int32_t marker, ClsDocument_t* doc, CLSToolOp_t** current) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_MARKER, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  r->marker = marker;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Serves CIRCLE, HPARMS and SPARMS, which share the ClsCircle_t payload; type selects which one is
// written. Axis and radius are stored as passed, without a check that they fit the moves around
// the record.
ErrorKind MakeCircle(int32_t type, const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc,
                     CLSToolOp_t** current) {
  if (centre == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(type, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsCircle_t* c = static_cast<ClsCircle_t*>(r->payload);
  c->centre = *centre;
  c->axis = *axis;
  c->radius = radius;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Centre, unit axis and radius of the circle through three points, the axis
// turning the points counter-clockwise.
ErrorKind CircleThrough(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, Vec3_t* centre, Vec3_t* axis,
                        double* radius) {
  // The arc routine yields only centre and axis; the radius is then measured from the centre to
  // p1. When it fails, *radius keeps the caller's value.
  if (p1 == nullptr || p2 == nullptr || p3 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CvArcCentre3D(p1, p2, p3, centre, axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *radius = geo::Dist(*centre, *p1);
  return ERR_OK;
}

// Sets the texts before linking, so a command whose texts could not be stored never gets into the
// path.
ErrorKind MakeCommand(const char16_t* major, const char16_t* minor, ClsDocument_t* doc, CLSToolOp_t** current) {
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_COMMAND, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsSetCommand(static_cast<ClsCommand_t*>(r->payload), major, minor);
  if (rc != ERR_OK) {
    // The record is still unlinked and nobody else holds it, so it is released here before the
    // code is passed up.
    ClsFreeRecord(doc, &r);
    return ErrorFail(rc, kSrc);
  }
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes direction and angle from settings but the absolute mode as a separate argument, because
// the Add and Insert variants choose the mode differently.
ErrorKind MakeRotabl(int32_t axis, const Vec3_t* point, const ClsRotationSettings_t* settings, int32_t absolute,
                     ClsDocument_t* doc, CLSToolOp_t** current) {
  if (point == nullptr || settings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_ROTABL, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsRotabl_t* t = static_cast<ClsRotabl_t*>(r->payload);
  t->axis = axis;
  t->point = *point;
  t->absolute = absolute;
  t->clockwise = settings->clockwise;
  t->angle = settings->angle;
  rc = Link(r, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// The second parameter is unnamed because a plain GOTO holds no tool axis. It lets ClsAddMove pass
// its axis through, and null is fine there.
ErrorKind ClsAddGoto(const Vec3_t* point, const Vec3_t*, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeGoto(0, point, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Success does not mean that a record was made: a point that repeats the previous move is dropped
// with ERR_OK, and *current is left as it was. A caller that needs the new record has to compare
// *current before and after.
ErrorKind ClsInsertGoto(const Vec3_t* point, const Vec3_t*, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (point == nullptr || current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RepeatsPreviousMove(point, doc, *current)) return ERR_OK;
  const ErrorKind rc = MakeGoto(0, point, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The only public builder here that sets moveFlags; the other GOTO builders write 0.
ErrorKind ClsAddGotoFlagged(int32_t moveFlags, const Vec3_t* point, const Vec3_t*, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeGoto(moveFlags, point, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes two records, the marker first, so that it stands in front of the move it describes. The
// arguments are checked before that, so a null point leaves no lone marker behind.
ErrorKind ClsAddMove(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsAddMoveKindMarker(moveKind, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGoto(point, toolAxis, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Both steps share current: the marker goes after it, then the GOTO after the marker. The repeat
// test then looks back from the marker, which covers the record the caller stood on. For a
// repeated point the marker stays in the path and *current ends on it.
ErrorKind ClsInsertMove(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc,
                        CLSToolOp_t** current) {
  if (point == nullptr || current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsInsertMoveKindMarker(moveKind, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsInsertGoto(point, toolAxis, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddGotoAxis(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK || CheckArgs(toolAxis, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeGotoAxis(point, toolAxis, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A repeat is judged by the point alone, within kRepeatTol; the axis takes no part in the test.
ErrorKind ClsInsertGotoAxis(const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (point == nullptr || toolAxis == nullptr || current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RepeatsPreviousMove(point, doc, *current)) return ERR_OK;
  const ErrorKind rc = MakeGotoAxis(point, toolAxis, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// As ClsAddMove, but the axis is kept in the record and therefore must not be null.
ErrorKind ClsAddMoveAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK || CheckArgs(toolAxis, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsAddMoveKindMarker(moveKind, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGotoAxis(point, toolAxis, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The axis is tested before the marker is linked, since ClsInsertGotoAxis would refuse a null one
// only afterwards.
ErrorKind ClsInsertMoveAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis, ClsDocument_t* doc,
                            CLSToolOp_t** current) {
  if (point == nullptr || toolAxis == nullptr || current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsInsertMoveKindMarker(moveKind, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsInsertGotoAxis(point, toolAxis, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Only point and doc are tested here; MakeGotoMulti tests the other three pointers.
ErrorKind ClsAddGotoMultiAxis(const Vec3_t* point, const Vec3_t* toolAxis, const Vec3_t* solvedPoint,
                              const Vec3_t* solvedAxis, double angle1, int32_t direction1, double angle2,
                              int32_t direction2, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc =
      MakeGotoMulti(point, toolAxis, solvedPoint, solvedAxis, angle1, direction1, angle2, direction2, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddMoveMultiAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis,
                              const Vec3_t* solvedPoint, const Vec3_t* solvedAxis, double angle1,
                              int32_t direction1, double angle2, int32_t direction2, ClsDocument_t* doc) {
  if (CheckArgs(point, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsAddMoveKindMarker(moveKind, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGotoMultiAxis(point, toolAxis, solvedPoint, solvedAxis, angle1, direction1, angle2, direction2, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertMoveMultiAxis(int32_t moveKind, const Vec3_t* point, const Vec3_t* toolAxis,
                                 const Vec3_t* solvedPoint, const Vec3_t* solvedAxis, double angle1,
                                 int32_t direction1, double angle2, int32_t direction2, ClsDocument_t* doc,
                                 CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ClsInsertMoveKindMarker(moveKind, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsInsertGotoMultiAxis(point, toolAxis, solvedPoint, solvedAxis, angle1, direction1, angle2, direction2, doc,
                              current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Has no repeat test, unlike the other GOTO inserts: a record is linked even when the point is
// that of the previous move, so a turn of the axes in place is kept.
ErrorKind ClsInsertGotoMultiAxis(const Vec3_t* point, const Vec3_t* toolAxis, const Vec3_t* solvedPoint,
                                 const Vec3_t* solvedAxis, double angle1, int32_t direction1, double angle2,
                                 int32_t direction2, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc =
      MakeGotoMulti(point, toolAxis, solvedPoint, solvedAxis, angle1, direction1, angle2, direction2, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddMarker(int32_t marker, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeMarker(marker, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertMarker(int32_t marker, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeMarker(marker, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ClsMarkerFromMoveKind turns the move kind into the marker value. The insert variant uses the
// same mapping, so appended and inserted moves carry the same markers.
ErrorKind ClsAddMoveKindMarker(int32_t moveKind, ClsDocument_t* doc) {
  const ErrorKind rc = ClsAddMarker(ClsMarkerFromMoveKind(moveKind), doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertMoveKindMarker(int32_t moveKind, ClsDocument_t* doc, CLSToolOp_t** current) {
  const ErrorKind rc = ClsInsertMarker(ClsMarkerFromMoveKind(moveKind), doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes the CIRCLE alone. The points only define centre, axis and radius; the moves at the arc's
// start and end are the caller's to add around it. If no circle can be found, the document is
// unchanged.
ErrorKind ClsAddCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t centre, axis;
  double radius = 0.0;
  ErrorKind rc = CircleThrough(p1, p2, p3, &centre, &axis, &radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MakeCircle(CLS_REC_CIRCLE, &centre, &axis, radius, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc,
                          CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t centre, axis;
  double radius = 0.0;
  ErrorKind rc = CircleThrough(p1, p2, p3, &centre, &axis, &radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MakeCircle(CLS_REC_CIRCLE, &centre, &axis, radius, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Despite its name it can insert: a null current appends, otherwise the CIRCLE goes after
// *current, which then moves to it. Centre and axis are tested in MakeCircle.
ErrorKind ClsAddCircleCentre(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc,
                             CLSToolOp_t** current) {
  const ErrorKind rc = MakeCircle(CLS_REC_CIRCLE, centre, axis, radius, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes a full turn as two half circles with a GOTO between them at the point opposite p1, so
// that each arc has two distinct ends. The moves to p1 before the first half and after the second
// are not written here.
ErrorKind ClsAddFullCircle(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t centre, axis;
  double radius = 0.0;
  ErrorKind rc = CircleThrough(p1, p2, p3, &centre, &axis, &radius);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MakeCircle(CLS_REC_CIRCLE, &centre, &axis, radius, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Direction from p1 through the centre. With p1 at (5,0,0) and the centre at the origin it is
  // (-5,0,0), scaled to (-1,0,0); one radius of 5 beyond the centre gives (-5,0,0).
  Vec3_t away = geo::Sub(centre, *p1);
  const double len = geo::Len(away);
  // The test avoids a division by zero when p1 falls on the centre.
  if (len > kTolZero) away = geo::Scale(away, 1.0 / len);
  const Vec3_t opposite = geo::AddScaled(centre, away, radius);
  rc = MakeGoto(0, &opposite, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The same centre, axis and radius again: the second half turns the same way and leads back to
  // p1.
  rc = MakeCircle(CLS_REC_CIRCLE, &centre, &axis, radius, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// HELIX and SPIRAL share one payload: a goes to lead and b to total, which is a depth for the
// helix and a length for the spiral. It can only append.
ErrorKind MakeHelix(int32_t type, double a, double b, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(type, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsHelix_t* h = static_cast<ClsHelix_t*>(r->payload);
  h->lead = a;
  h->total = b;
  rc = Link(r, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind ClsAddHelix(double lead, double totalDepth, ClsDocument_t* doc) {
  const ErrorKind rc = MakeHelix(CLS_REC_HELIX, lead, totalDepth, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddSpiral(double lead, double totalLength, ClsDocument_t* doc) {
  const ErrorKind rc = MakeHelix(CLS_REC_SPIRAL, lead, totalLength, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// centre and doc are tested here and axis in MakeCircle. The HPARMS record has the same payload as
// a CIRCLE and differs from it only by type.
ErrorKind ClsAddHelixParams(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc) {
  if (CheckArgs(centre, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeCircle(CLS_REC_HPARMS, centre, axis, radius, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddSpiralParams(const Vec3_t* centre, const Vec3_t* axis, double radius, ClsDocument_t* doc) {
  if (CheckArgs(centre, doc) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeCircle(CLS_REC_SPARMS, centre, axis, radius, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddFedrat(const char16_t* unit, double value, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_FEDRAT, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsFedrat_t* f = static_cast<ClsFedrat_t*>(r->payload);
  f->value = value;
  // The copy is bounded by the size of the unit field. With a null unit the field keeps what
  // ClsNewRecord put there.
  if (unit != nullptr) UStrCopyBounded(f->unit, kClsUnitCapacity, unit);
  rc = Link(r, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddDwell(double time, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_DWELL, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  static_cast<ClsDwell_t*>(r->payload)->time = time;
  rc = Link(r, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The values are stored as they come, with no check of their ranges or of whether they fit the
// code.
ErrorKind ClsAddCycle(int32_t code, int32_t variant, int32_t tapKind, double depth, double tpi, double feed,
                      double clearance, double increment, double dwell, double orient, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = Make(CLS_REC_CYCLE, doc, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsCycle_t* c = static_cast<ClsCycle_t*>(r->payload);
  c->code = code;
  c->variant = variant;
  c->tapKind = tapKind;
  c->depth = depth;
  c->tpi = tpi;
  c->feed = feed;
  c->clearance = clearance;
  c->increment = increment;
  c->dwell = dwell;
  c->orient = orient;
  // A cycle built here drills: with the flag at 0 the posting engine would
  // take it for CYCLE/OFF.
  c->onFlag = 1;
  rc = Link(r, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddCommand(const char16_t* major, const char16_t* minor, ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeCommand(major, minor, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertCommand(const char16_t* major, const char16_t* minor, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = MakeCommand(major, minor, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Also used by MakeCommand on a record not yet linked. A null command gives ERR_EMPTY here, not
// the ERR_BAD_ARG that the builders return for null arguments.
ErrorKind ClsSetCommand(ClsCommand_t* command, const char16_t* major, const char16_t* minor) {
  if (command == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const ErrorKind rc = ClsSetCommandTexts(command, major, minor);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddRotabl(int32_t axis, const Vec3_t* point, const ClsRotationSettings_t* settings,
                       ClsDocument_t* doc) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Settings without a mode of their own mean absolute, so hasMode 0 gives 1 whatever the absolute
  // field holds. Null settings also pass this line and are then refused by MakeRotabl.
  const int32_t absolute = settings != nullptr && settings->hasMode ? settings->absolute : 1;
  const ErrorKind rc = MakeRotabl(axis, point, settings, absolute, doc, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsInsertRotabl(int32_t axis, const Vec3_t* point, const ClsRotationSettings_t* settings,
                          ClsDocument_t* doc, CLSToolOp_t** current) {
  if (current == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An inserted ROTABL is written as absolute; hasMode and absolute of the settings are not read
  // on this way.
  const ErrorKind rc = MakeRotabl(axis, point, settings, 1, doc, current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsAddRotAxis(int32_t twoAxes, const char16_t* primaryName, double primaryAngle, int32_t primaryClockwise,
                        const char16_t* secondaryName, double secondaryAngle, int32_t secondaryClockwise,
                        int32_t status, ClsDocument_t* doc, CLSToolOp_t** current) {
  if (doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  // Calls ClsNewRecord directly instead of Make, because the record pointer is still needed after
  // a failure to free what came back.
  ErrorKind rc = ClsNewRecord(CLS_REC_ROTAXIS, doc, &r);
  if (rc != ERR_OK) {
    // The record may come without payload; it is not worth keeping.
    ClsFreeRecordAndNode(&r);
    return ErrorFail(rc, kSrc);
  }
  ClsRotAxis_t* a = static_cast<ClsRotAxis_t*>(r->payload);
  // Nonzero twoAxes marks the record as having a second axis. With 0 the secondary name, angle and
  // direction are not written, whatever the caller passed for them.
  a->secondary = twoAxes;
  if (primaryName != nullptr) UStrCopyBounded(a->primaryName, kClsShortWordCapacity, primaryName);
  a->primaryAngle = primaryAngle;
  UStrCopyBounded(a->primaryDirection, kClsShortWordCapacity, primaryClockwise ? u"CLW" : u"CCLW");
  if (twoAxes) {
    if (secondaryName != nullptr) UStrCopyBounded(a->secondaryName, kClsShortWordCapacity, secondaryName);
    a->secondaryAngle = secondaryAngle;
    UStrCopyBounded(a->secondaryDirection, kClsShortWordCapacity, secondaryClockwise ? u"CLW" : u"CCLW");
  }
  a->status = status;
  // Three cases: no pointer appends, a pointer to null appends and receives the new record, a
  // pointer to a record inserts after it. Two of them need the document's tail, which is why doc
  // is required throughout.
  if (current == nullptr) {
    rc = Append(r, doc);
  } else if (*current == nullptr) {
    // Without a current record the new one goes to the tail rather than
    // being left unlinked and lost.
    rc = Append(r, doc);
    if (rc == ERR_OK) *current = r;
  } else {
    rc = InsertAfterCurrent(r, current);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Lifts from start to clearanceZ, crosses at that height and goes down to target, each move behind
// its own marker. From (0,0,-2) to (10,0,-2) at clearance 5 the points are (0,0,5), (10,0,5) and
// (10,0,-2). start itself is not written; the path is expected to stand there already.
ErrorKind ClsAddTransferLink(const Vec3_t* start, const Vec3_t* target, double clearanceZ, ClsDocument_t* doc) {
  if (start == nullptr || target == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only XY counts: two points above one another need no link, so nothing is written even when
  // their Z values differ.
  if (geo::DistXY(*start, *target) <= kMoveTol) return ERR_OK;
  const Vec3_t up = geo::V(start->x, start->y, clearanceZ);
  const Vec3_t over = geo::V(target->x, target->y, clearanceZ);
  ErrorKind rc = ClsAddMove(CLS_MOVE_RETRACT, &up, nullptr, doc);
  // Each step runs only if the one before it succeeded, so rc holds the first failure.
  if (rc == ERR_OK) rc = ClsAddMove(CLS_MOVE_TRANSFER, &over, nullptr, doc);
  if (rc == ERR_OK) rc = ClsAddMove(CLS_MOVE_ENGAGE, target, nullptr, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Keeps the caller's idea of the current point and writes a GOTO only when the point really moved.
// *current takes the new point in each case past the null check: after a small step, without a
// document, and when the GOTO failed.
ErrorKind ClsAddGotoIfMoved(Vec3_t* current, const Vec3_t* newPoint, ClsDocument_t* doc) {
  if (current == nullptr || newPoint == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  // Here the full 3D distance is measured, so a pure Z move beyond the tolerance is written. A
  // null doc only turns the writing off and is no error.
  if (doc != nullptr && geo::Dist(*current, *newPoint) > kMoveTol) rc = MakeGoto(0, newPoint, doc, nullptr);
  *current = *newPoint;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Puts a marker, a GOTO at height z above point and a GOTO at point right behind the first
// MOTION/START command. One marker stands before both moves.
ErrorKind ClsInsertApproachAtStart(int32_t moveKind, const Vec3_t* point, double z, ClsDocument_t* doc) {
  if (point == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* start = nullptr;
  CLSToolOp_t* r = doc->records;
  if (r != nullptr) {
    // One turn around the ring, ending back at the head; the first match wins, so a later
    // MOTION/START is not considered.
    do {
      if (r->type == CLS_REC_COMMAND && r->payload != nullptr) {
        const ClsCommand_t* c = static_cast<const ClsCommand_t*>(r->payload);
        if (UStrCompare(c->major, u"MOTION") == 0 && UStrCompare(c->minor, u"START") == 0) {
          start = r;
          break;
        }
      }
      r = ClsNext(r);
    } while (r != doc->records);
  }
  // Without the start of motion there is no place for the approach; records
  // made anyway would belong to nobody.
  if (start == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  CLSToolOp_t* current = start;
  const Vec3_t above = geo::V(point->x, point->y, z);
  ErrorKind rc = MakeMarker(ClsMarkerFromMoveKind(moveKind), doc, &current);
  // MakeGoto is used rather than ClsInsertGoto so that both points are written without a repeat
  // test, even when z equals the height of point.
  if (rc == ERR_OK) rc = MakeGoto(0, &above, doc, &current);
  if (rc == ERR_OK) rc = MakeGoto(0, point, doc, &current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Divides the stretch from move to the next GOTO at distance from its start and puts a FEED_CHANGE
// with the factor at the division. A straight stretch becomes move, GOTO, FEED_CHANGE, next; an
// arc becomes move, CIRCLE, GOTO, FEED_CHANGE, CIRCLE, next.
ErrorKind ClsSplitMoveForFeedChange(CLSToolOp_t* move, double distance, double factor, ClsDocument_t* doc) {
  if (move == nullptr || doc == nullptr || (move->type != CLS_REC_GOTO && move->type != CLS_REC_GOTO_AXIS) ||
      move->payload == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t from = *ClsMovePoint(move);
  CLSToolOp_t* lastPassed = nullptr;
  CLSToolOp_t* next = ClsNext(move);
  while (next != move && next->type != CLS_REC_GOTO && next->type != CLS_REC_GOTO_AXIS) {
    // The new records must come after the CIRCLE that leads to the split point, and after a
    // FEED_CHANGE already there, so that the earlier change stays in front of the later one.
    if (next->type == CLS_REC_CIRCLE || next->type == CLS_REC_FEED_CHANGE) lastPassed = next;
    next = ClsNext(next);
  }
  // The search went round the ring and back, so there is no second point to end the stretch.
  if (next == move) return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* current = lastPassed != nullptr ? lastPassed : move;
  Vec3_t split;
  const bool onArc = lastPassed != nullptr && lastPassed->type == CLS_REC_CIRCLE && lastPassed->payload != nullptr;
  if (onArc) {
    const ClsCircle_t* c = static_cast<const ClsCircle_t*>(lastPassed->payload);
    // Written as a negated comparison so that a NaN radius is refused along with 0, before it is
    // used as a divisor.
    if (!(std::fabs(c->radius) > 0.0)) return ErrorFail(ERR_DEGENERATE, kSrc);
    // Arc length over radius is the angle in radians: a distance of 5 on a radius of 10 turns the
    // start point by 0.5 about the circle's axis.
    VecRotateAboutLine(&from, &c->centre, &c->axis, distance / c->radius, &split);
  } else {
    Vec3_t dir = geo::Sub(*ClsMovePoint(next), from);
    const double len = geo::Len(dir);
    // Two equal points leave dir at zero, which puts the split on the start point instead of
    // dividing by zero. distance is used as given; keeping it within the stretch is up to the
    // caller.
    if (len > 0.0) dir = geo::Scale(dir, 1.0 / len);
    split = geo::AddScaled(from, dir, distance);
  }
  // From here on current walks along the new records, so the order of the Link calls is the order
  // in the path.
  ErrorKind rc = MakeGoto(0, &split, doc, &current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CLSToolOp_t* fc = nullptr;
  rc = Make(CLS_REC_FEED_CHANGE, doc, &fc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  static_cast<ClsFeedChange_t*>(fc->payload)->factor = factor;
  rc = Link(fc, doc, &current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // On a straight stretch the next move already ends the second part. On an arc it would become a
  // straight cut from the split point, so the circle is repeated below.
  if (!onArc) return ERR_OK;
  CLSToolOp_t* copy = nullptr;
  rc = Make(CLS_REC_CIRCLE, doc, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Centre, axis and radius hold for both parts, since the split point lies on the same circle;
  // only the moves around each CIRCLE tell the parts apart.
  ClsCopyRecord(lastPassed, copy);
  rc = Link(copy, doc, &current);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
