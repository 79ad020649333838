/*
 * Turns the CL records of an operation, and the rotary positions of a machine, into text CL
 * statements. Most entry points wrap the caller's stream in a ClsTextOut, add statements to it and
 * end with Finish, whose error outranks an error of the computation. An operation goes through one
 * OperationWriter: header, MSYS and feed table first, then the ring of records in order, with
 * feed, position and helix state carried from record to record. The rotary functions share the
 * last angles kept in Machine_t; each new position is compared with them for its turning direction
 * before it replaces them, so positions must be handled in tool path order.
 */
#include "cls/ClsTextWrite.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "base/tol.h"
#include "cls/ClsCycles.h"
#include "cls/ClsMarker.h"
#include "cls/ClsMultiAxis.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsTextOut.h"
#include "cls/ClsToolData.h"
#include "tools/MachineAngles.h"
#include "tools/MachineMotion.h"

namespace {

const char kSrc[] = "src/ClsTextWrite";

// ROTAXIS status bits of the rotary axes that failed their range.
constexpr int32_t kRotAxisFirstOut = 32;
constexpr int32_t kRotAxisSecondOut = 64;

// Angles are held in radians in Machine_t and in the solutions, and are multiplied by this only
// where a statement or a ROTAXIS record is filled: pi / 2 becomes 90.
constexpr double kRadToDeg = 180.0 / kPi;

// Operation types whose text is their header alone, or their header with
// the origin or machine-control statement.
enum : int32_t {
  kTypeOriginA = 151,
  kTypeOriginB = 152,
  // The three pattern types are also compared with the type of an operation's owner: any of them
  // brings the instance line before the tool, the fixture pattern an offset, and A and B the
  // placement of the points.
  kTypePatternFixture = 300,
  kTypePatternA = 301,
  kTypeMachineControl = 302,
  kTypeHeaderOnly = 303,
  kTypePatternB = 304,
};

// Whole-word comparison of a 16-bit text with a plain word, case included. Both must end together:
// "START" against "STARTS" leaves the loop with a character over and gives false. A null text
// equals nothing, not even an empty word.
bool Is(const char16_t* text, const char* word) {
  if (text == nullptr) return false;
  // The cast keeps a char above 127 from being sign-extended, which would make it differ from its
  // 16-bit counterpart.
  while (*word != 0 && *text == static_cast<unsigned char>(*word)) {
    ++text;
    ++word;
  }
  return *word == 0 && *text == 0;
}

// Prefix test: only the word has to be used up, so "OPERATION" accepts "OPERATION,3" as well as
// the bare word. A null text has no prefix.
bool StartsWith(const char16_t* text, const char* word) {
  if (text == nullptr) return false;
  while (*word != 0 && *text == static_cast<unsigned char>(*word)) {
    ++text;
    ++word;
  }
  return *word == 0;
}

// Takes the sign that MachineCompareAngles gives: above zero is counter-clockwise, below zero
// clockwise, and zero means no turn.
const char* DirectionWord(int32_t direction) {
  return direction > 0 ? "CCLW" : direction < 0 ? "CLW" : "NONE";
}

// The comma belongs to the word, so that an axis number outside 0 to 2 leaves out the whole field
// instead of an empty one.
const char* AxisWord(int32_t axis) {
  switch (axis) {
    case 0: return "AAXIS,";
    case 1: return "BAXIS,";
    case 2: return "CAXIS,";
    default: return "";
  }
}

// Writes the three coordinates and then last, which is either the comma before further fields or
// the line end. Callers pass the stream returned by o.Text("GOTO/"), so the major word is out
// before the first number.
ClsTextOut& Point(ClsTextOut& o, const Vec3_t& p, const char* last) {
  o.Num(p.x).Char(',').Num(p.y).Char(',').Num(p.z).Text(last);
  return o;
}

// A direction through the rows of an axis matrix.
Vec3_t Turn(const Mat3_t& m, const Vec3_t& v) {
  // Each component of v weighs one row of the matrix, so (0, 0, 1) gives the third row, m[6] to
  // m[8]. No origin is added; this serves directions, not points.
  return {v.x * m.m[0] + v.y * m.m[3] + v.z * m.m[6], v.x * m.m[1] + v.y * m.m[4] + v.z * m.m[7],
          v.x * m.m[2] + v.y * m.m[5] + v.z * m.m[8]};
}

CvFrame_t DocFrame(const ClsDocument_t* doc) {
  CvFrame_t f;
  f.origin = doc->origin;
  f.axes = doc->axes;
  return f;
}

// Twelve numbers: the origin, then the nine matrix elements in storage order, which is row by row.
// ClsWriteMsys relies on the same order for its array.
void WriteMsys(ClsTextOut& o, const Vec3_t& origin, const Mat3_t& axes) {
  o.Text("MSYS/");
  Point(o, origin, ",");
  for (int i = 0; i < 9; ++i) {
    if (i > 0) o.Char(',');
    o.Num(axes.m[i]);
  }
  o.Char('\n');
}

// PARTNO is left out for an empty part name, whereas MOPNM is written even when the name is empty.
void WriteOperationHeader(ClsTextOut& o, const Mop_t* mop) {
  if (mop->partName[0] != 0) o.Text("PARTNO/").Wide(mop->partName, kMopNameCapacity).Char('\n');
  o.Text("MOPNM/").Wide(mop->name, kMopNameCapacity).Char('\n');
  // Every line of the comment becomes a PPRINT statement of its own.
  bool lineStart = true;
  int n = 0;
  // The capacity bounds the loop too, so notes that fill their array without a closing zero still
  // end.
  for (; n < kMopNotesCapacity && mop->notes[n] != 0; ++n) {
    // The prefix is put before the first character of a line and not after a line end, so "A\nB"
    // gives PPRINT/A and PPRINT/B, and a line end at the very end starts no empty third statement.
    if (lineStart) o.Text("PPRINT/");
    o.Wide(&mop->notes[n], 1);
    lineStart = mop->notes[n] == u'\n';
  }
  // Closes a last line that came without its own line end; otherwise the next statement would run
  // on in the PPRINT text. Empty notes write nothing at all.
  if (n > 0 && !lineStart) o.Char('\n');
}

void WriteOriginHeader(ClsTextOut& o, const Mop_t* mop, int32_t* lastInstance) {
  WriteOperationHeader(o, mop);
  // Without milling data the text ends after the header, and *lastInstance keeps the value the
  // caller gave it.
  if (mop->mill == nullptr) return;
  Point(o.Text("ORIGIN/"), mop->mill->global.originPoint, "\n");
  int32_t number = -1;
  int32_t last = 0;
  // The offset is asked for instance 0, and the statement depends on the call's result, not on the
  // number.
  if (MopGetFixtureOffset(mop, 0, &number, &last) != 0) o.Text("FOFFSET/ON,").Int(number).Char('\n');
  if (lastInstance != nullptr) *lastInstance = last;
}

// Leaves out a GOTO that stays within kTolPoint of *last. In either case *last becomes p, so the
// next call measures from the point of this one.
void WriteGotoIfMoved(ClsTextOut& o, Vec3_t* last, const Vec3_t& p) {
  if (!VecDistanceWithin(kTolPoint, last, &p)) Point(o.Text("GOTO/"), p, "\n");
  *last = p;
}

void WriteRapidToPoint(ClsTextOut& o, const Machine_t* m) {
  const Vec3_t& p = m->toolChangePoint;
  // A zero tool change point counts as none: neither the RAPID nor the GOTO is written.
  if (VecIsZero(&p)) return;
  o.Text("RAPID\n");
  // Ten times the point lies away from it, so the GOTO is always written.
  Vec3_t from = {10.0 * p.x, 10.0 * p.y, 10.0 * p.z};
  WriteGotoIfMoved(o, &from, p);
}

// ---- Rotary statements --------------------------------------------------

int32_t NormalizeTest(int32_t type, double minDeg, double maxDeg, double angle) {
  // The angle is a copy, so the normalised value is lost on purpose and only the range result goes
  // back; the caller keeps its unwrapped angle.
  return MachineNormalizeAngle(type, minDeg, maxDeg, &angle);
}

// The four-axis angle of a tool frame: the first solution, or the second
// when only that one lies in the axis range; the angle becomes the last
// angle. *firstOut is 1 when the first solution was out of range.
ErrorKind FourAxisAngle(Machine_t* m, const CvFrame_t* frame, double* angle, int32_t* direction,
                        int32_t* firstOut) {
  int32_t letter1 = 0, letter2 = 0;
  double first[2] = {0, 0}, second[2] = {0, 0};
  // Both solutions of the first axis come back in first[0] and first[1]; the angles in second play
  // no part on a four-axis machine.
  const ErrorKind rc = MachineRotaryAngles(frame, m, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double a = first[0];
  *firstOut = MachineNormalizeAngle(m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg, &a);
  // The second solution is tried on a copy and taken only if it lies in range. When both fail, a
  // remains the first solution as the normalising left it, and the caller still gets an angle to
  // write.
  if (*firstOut != 0) {
    double b = first[1];
    if (MachineNormalizeAngle(m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg, &b) == 0) a = b;
  }
  int32_t dir2 = 0;
  // Must run before MachineSetLastAngles: afterwards the new angle would be compared with itself
  // and the direction of the turn would be lost.
  MachineCompareAngles(m, m->lastAngle1, m->lastAngle2, a, 0.0, direction, &dir2);
  MachineSetLastAngles(m, a, 0.0);
  *angle = a;
  return ERR_OK;
}

// The chosen five-axis pair of a tool frame, stored as the last angles.
// *status receives the rotary result code (0 or CLS_ERR_ROTARY_*).
ErrorKind FiveAxisAngles(Machine_t* m, const CvFrame_t* frame, ClsTextOut* o, double* angle1, double* angle2,
                         int32_t* dir1, int32_t* dir2, ErrorKind* status) {
  int32_t letter1 = 0, letter2 = 0;
  double first[2] = {0, 0}, second[2] = {0, 0};
  ErrorKind rc = MachineRotaryAngles(frame, m, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Both candidate pairs are written before the choice is made, so the text shows them even when
  // the choice fails. ClsAddRotAxisFromFrame5 passes no stream and so leaves these lines out.
  if (o != nullptr) {
    for (int i = 0; i < 2; ++i) {
      o->Text(i == 0 ? "5AXANGS0/" : "5AXANGS1/").Text(AxisWord(letter1)).Num(first[i] * kRadToDeg).Char(',');
      o->Text(AxisWord(letter2)).Num(second[i] * kRadToDeg).Char('\n');
    }
  }
  int32_t index = 0, fail1 = 0, fail2 = 0;
  // Picks one pair by index; fail1 and fail2 tell which axis of the pair is out of range. They do
  // not end the function but are turned into *status below.
  rc = MachineChooseSolution(frame, m, first, second, &index, &fail1, &fail2);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *angle1 = first[index];
  *angle2 = second[index];
  // Compared before stored, as in FourAxisAngle, since the directions are measured from the old
  // angles.
  MachineCompareAngles(m, m->lastAngle1, m->lastAngle2, *angle1, *angle2, dir1, dir2);
  MachineSetLastAngles(m, *angle1, *angle2);
  // The third row of the axes is the frame's Z axis, which is the tool axis.
  const Vec3_t toolAxis = {frame->axes.m[6], frame->axes.m[7], frame->axes.m[8]};
  // One code is reported, by rank: range failures first, then tilt, then reach. The return value
  // stays ERR_OK for them all, which lets callers tell a finding from a computation that gave no
  // angles.
  if (fail1 != 0)
    *status = fail2 != 0 ? CLS_ERR_ROTARY_BOTH : CLS_ERR_ROTARY_FIRST;
  else if (fail2 != 0)
    *status = CLS_ERR_ROTARY_SECOND;
  else if (MachineAxisBeyondTilt(m->configuration, m->nutationAngle, &toolAxis) != 0)
    *status = CLS_ERR_ROTARY_TILT;
  else if (MachineAxisOutOfReach(m, frame) != 0)
    *status = CLS_ERR_ROTARY_REACH;
  else
    *status = ERR_OK;
  return ERR_OK;
}

// Without a stream the angle is still computed, handed out and stored as the machine's last angle;
// only the text is missing. A machine of another kind is refused before its angles are touched.
ErrorKind Rot4Axis(ClsTextOut* o, Machine_t* m, const CvFrame_t* frame, double* angle) {
  if (m == nullptr || frame == nullptr || m->kind != MACHINE_4AXIS) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t direction = 0, firstOut = 0;
  double a = 0;
  const ErrorKind rc = FourAxisAngle(m, frame, &a, &direction, &firstOut);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (angle != nullptr) *angle = a;
  if (o != nullptr) o->Text("ROT4AXIS/").Num(a * kRadToDeg).Char(',').Text(DirectionWord(direction)).Char('\n');
  // Returned after the statement is written and *angle is set, so CLS_ERR_ROTARY_FIRST comes with
  // usable results. It speaks of the first solution, even where the second one was taken instead.
  return firstOut != 0 ? ErrorKind{CLS_ERR_ROTARY_FIRST} : ErrorKind{ERR_OK};
}

// Writes up to three lines: the two candidate pairs from FiveAxisAngles, then the chosen pair with
// its directions. A finding is returned as the result only after the angles are handed out.
ErrorKind Rot5Axis(ClsTextOut* o, Machine_t* m, const CvFrame_t* frame, double* angle1, double* angle2) {
  if (m == nullptr || frame == nullptr || m->kind != MACHINE_5AXIS) return ErrorFail(ERR_BAD_ARG, kSrc);
  double a1 = 0, a2 = 0;
  int32_t d1 = 0, d2 = 0;
  ErrorKind status = ERR_OK;
  const ErrorKind rc = FiveAxisAngles(m, frame, o, &a1, &a2, &d1, &d2, &status);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (angle1 != nullptr) *angle1 = a1;
  if (angle2 != nullptr) *angle2 = a2;
  if (o != nullptr) {
    o->Text("ROT5AXIS/").Num(a1 * kRadToDeg).Char(',').Text(DirectionWord(d1)).Char(',');
    o->Num(a2 * kRadToDeg).Char(',').Text(DirectionWord(d2)).Char('\n');
  }
  return status;
}

// A tool frame whose Z axis is the tool axis taken through the document
// frame's axes.
ErrorKind ToolFrameOf(const Vec3_t* toolAxis, const CvFrame_t* docFrame, CvFrame_t* out) {
  // The origin is fixed at zero, so the frame carries a direction and no position. With identity
  // axes in docFrame the Z axis is the tool axis unchanged.
  out->origin = {0, 0, 0};
  const Vec3_t z = Turn(docFrame->axes, *toolAxis);
  const ErrorKind rc = Mat3FromZAxis(&z, &out->axes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes one position as point, angle and direction. *point is input and output: it comes in as
// the programmed point and leaves as the transformed one that was written. Outputs and statement
// are complete even when CLS_ERR_ROTARY_FIRST is returned.
ErrorKind Goto4Ax(ClsTextOut* o, Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* docFrame, double* angle,
                  double toolLength, Vec3_t* point) {
  if (m == nullptr || toolAxis == nullptr || docFrame == nullptr || point == nullptr || m->kind != MACHINE_4AXIS)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t frame;
  ErrorKind rc = ToolFrameOf(toolAxis, docFrame, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t letter1 = 0, letter2 = 0;
  double first[2] = {0, 0}, second[2] = {0, 0};
  rc = MachineRotaryAngles(&frame, m, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double a = first[0];
  // The angle runs on from the last one (it may pass 2 pi); the range is
  // only tested.
  if (m->lastAngle1 != -DBL_MAX) MachineUnwrapAngle(m->lastAngle1, &a);
  // Tested after unwrapping, on the angle that is really written, and before the last angle
  // changes.
  const int32_t out = NormalizeTest(m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg, a);
  int32_t d1 = 0, d2 = 0;
  MachineCompareAngles(m, m->lastAngle1, m->lastAngle2, a, 0.0, &d1, &d2);
  // Stored before the point is transformed, so a failing transform returns with the machine
  // already at the new angle.
  MachineSetLastAngles(m, a, 0.0);
  // The transform takes the axis through a writable pointer; the copy keeps the caller's tool axis
  // as it was.
  Vec3_t axis = *toolAxis;
  rc = MachineTransformPoint4Axis(m, docFrame, toolLength, a, point, &axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (angle != nullptr) *angle = a;
  if (o != nullptr) {
    Point(o->Text("GOTO4AX/"), *point, ",").Num(a * kRadToDeg).Char(',').Text(DirectionWord(d1)).Char('\n');
  }
  return out != 0 ? ErrorKind{CLS_ERR_ROTARY_FIRST} : ErrorKind{ERR_OK};
}

// Five-axis counterpart of Goto4Ax. first and second receive both solutions as computed, before
// unwrapping, so the angles written can differ from them by whole turns; the chosen index is not
// handed out.
ErrorKind Goto5Ax(ClsTextOut* o, Machine_t* m, const Vec3_t* toolAxis, const CvFrame_t* docFrame, double first[2],
                  double second[2], double toolLength, Vec3_t* point) {
  if (m == nullptr || toolAxis == nullptr || docFrame == nullptr || point == nullptr || first == nullptr ||
      second == nullptr || m->kind != MACHINE_5AXIS)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t frame;
  ErrorKind rc = ToolFrameOf(toolAxis, docFrame, &frame);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t letter1 = 0, letter2 = 0;
  rc = MachineRotaryAngles(&frame, m, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t index = 0;
  // Here the solution is chosen by the last angles, to keep the path going, whereas FiveAxisAngles
  // uses MachineChooseSolution, which is not given them as arguments.
  rc = MachineChooseNearest(m, m->lastAngle1, m->lastAngle2, first, second, &index);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double a1 = first[index], a2 = second[index];
  // A last angle of -DBL_MAX means that the axis has no position yet. Unwrapping against it would
  // be meaningless, so the solution then stands as computed; each axis is tested for itself.
  if (m->lastAngle1 != -DBL_MAX) MachineUnwrapAngle(m->lastAngle1, &a1);
  if (m->lastAngle2 != -DBL_MAX) MachineUnwrapAngle(m->lastAngle2, &a2);
  const int32_t out1 = NormalizeTest(m->axis1RangeType, m->axis1MinDeg, m->axis1MaxDeg, a1);
  const int32_t out2 = NormalizeTest(m->axis2RangeType, m->axis2MinDeg, m->axis2MaxDeg, a2);
  int32_t d1 = 0, d2 = 0;
  // The unwrapped angles are compared, and only then stored, so the directions follow the turn
  // that the written angles describe.
  MachineCompareAngles(m, m->lastAngle1, m->lastAngle2, a1, a2, &d1, &d2);
  MachineSetLastAngles(m, a1, a2);
  // Unless output in the machine frame is asked for, *point is written as it came in. The
  // four-axis function has no such test and transforms every point.
  if (m->outputInMachineFrame != 0) {
    Vec3_t axis = *toolAxis;
    rc = MachineTransformPoint5Axis(m, docFrame, toolLength, a1, a2, point, &axis);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (o != nullptr) {
    Point(o->Text("GOTO5AX/"), *point, ",").Num(a1 * kRadToDeg).Char(',').Text(DirectionWord(d1)).Char(',');
    o->Num(a2 * kRadToDeg).Char(',').Text(DirectionWord(d2)).Char('\n');
  }
  const Vec3_t z = {frame.axes.m[6], frame.axes.m[7], frame.axes.m[8]};
  // Same ranking as in FiveAxisAngles: range, tilt, reach. By now the statement is written and the
  // last angles are stored, so these results describe a finished position.
  if (out1 != 0) return out2 != 0 ? CLS_ERR_ROTARY_BOTH : CLS_ERR_ROTARY_FIRST;
  if (out2 != 0) return CLS_ERR_ROTARY_SECOND;
  if (MachineAxisBeyondTilt(m->configuration, m->nutationAngle, &z) != 0) return CLS_ERR_ROTARY_TILT;
  if (MachineAxisOutOfReach(m, &frame) != 0) return CLS_ERR_ROTARY_REACH;
  return ERR_OK;
}

// A rotary result is a finding about the position, not a failure of the
// writer: only a stream failure or a failed computation ends a call.
bool IsRotaryFinding(ErrorKind rc) {
  // The codes that Goto4Ax and Goto5Ax return after writing their statement. A new rotary code has
  // to be added here too, or WriteGotoAxis would end the operation at the first position that has
  // it.
  return rc == CLS_ERR_ROTARY_BOTH || rc == CLS_ERR_ROTARY_FIRST || rc == CLS_ERR_ROTARY_SECOND ||
         rc == CLS_ERR_ROTARY_TILT || rc == CLS_ERR_ROTARY_REACH;
}

// Cuts the word to the field and closes it with a zero in each case; the loop stops one short of
// the capacity to leave room for it.
void CopyWord(char16_t* out, const char* word) {
  int n = 0;
  for (; word[n] != 0 && n < kClsShortWordCapacity - 1; ++n) out[n] = static_cast<unsigned char>(word[n]);
  out[n] = 0;
}

// ---- The operation writer -----------------------------------------------

class OperationWriter {
 public:
  // One writer serves one Write call: the feed, position and helix state starts from the initial
  // values below and is not reset by Write. The machine may be null; it belongs to the caller, and
  // its last angles carry over to the next operation.
  OperationWriter(ClsTextOut& out, const Mop_t* mop, Machine_t* machine) : o_(out), mop_(mop), m_(machine) {}

  ErrorKind Write(int32_t writeTool, int32_t metric, int32_t options, int32_t plainToolAxis, int32_t diameterMode,
                  int32_t instance, const Mop_t* owner, const CvFrame_t* placement);

 private:
  // Moves a point from the pattern's own place to that of the instance. The result goes through q
  // so that FrameToWorld does not read and write the same point.
  void Place(Vec3_t* p) const {
    if (placement_ == nullptr) return;
    Vec3_t q;
    FrameToWorld(p, placement_, &q);
    *p = q;
  }
  // Directions are turned but not shifted, so only the axes of the placement are used.
  void PlaceDirection(Vec3_t* d) const {
    if (placement_ != nullptr) *d = Turn(placement_->axes, *d);
  }
  // Point and direction into machine coordinates when a conversion is on
  // and the machine wants them there.
  ErrorKind Convert(Vec3_t* p, Vec3_t* d) const;
  // Ends the reduced feed of the first cut: once an output after a CUT marker has called this, the
  // next CUT marker gets the full cut feed.
  void CutWritten() {
    if (lastKind_ == CLS_MOVE_CUT) cutWritten_ = true;
  }

  void WriteSpindle();
  void WriteLoadTool(const CLSToolOp_t* r);
  void WriteCycle(const ClsCycle_t* c);
  void WriteMarker(int32_t marker);
  void WriteRotabl(const ClsRotabl_t* r);
  ErrorKind WriteCircle(const ClsCircle_t* c);
  ErrorKind WriteGotoAxis(const ClsGotoAxis_t* g);
  void WriteMultiAxis(const ClsGotoMultiAxis_t* g);
  ErrorKind WriteRecord(const CLSToolOp_t* r);

  ClsTextOut& o_;
  const Mop_t* mop_;
  Machine_t* m_;
  const ClsDocument_t* doc_ = nullptr;
  // May stay null. Then no SPINDL or FEDSET is written, each marker becomes RAPID, and cycles
  // carry a feed of -1.
  const ToolFeedsSpeeds_t* feeds_ = nullptr;
  const Mop_t* owner_ = nullptr;
  // Stays null unless the operation is an instance of a pattern of type A or B; Place and
  // PlaceDirection then do nothing.
  const CvFrame_t* placement_ = nullptr;
  CvFrame_t docFrame_{};
  int32_t writeTool_ = 0;
  int32_t options_ = 0;
  int32_t plainToolAxis_ = 0;
  int32_t instance_ = 0;
  const char* unit_ = "IPM";
  double firstCutFactor_ = 1;
  double feedFactor_ = 1;
  // Distance from pivot to tool tip for heads that carry the tool; 0 for all other machines.
  double toolLength_ = 0;
  // Which records are let through. At the start GOTO and CIRCLE are written and helix and spiral
  // records are not; the HELIX and SPIRAL commands switch this in WriteRecord.
  bool linear_ = true, arcs_ = true, helix_ = false, spiral_ = false;
  int32_t lastKind_ = -1;
  // Feed set by the last marker that was not a rapid; a marker of kind CLS_MOVE_NONE goes on with
  // it.
  double lastMarkerFeed_ = -1;
  // Feed of the last FEDRAT that a marker wrote. DBL_MAX is put here after a rapid so that the
  // next feed differs and is written again.
  double lastPrintedFeed_ = -1;
  bool cutWritten_ = false;
  // No point has been written yet: the first GOTO is always written.
  Vec3_t last_ = {DBL_MAX, DBL_MAX, DBL_MAX};
  // At most one is true, and only with a machine of that kind, so a set flag also guarantees that
  // m_ is not null.
  bool conv4_ = false, conv5_ = false;
  // Filled by MopGetFixtureOffset when the tool is loaded; if it is not zero, Write closes the
  // operation with FOFFSET/OFF.
  int32_t lastInstanceFlag_ = 0;
};

ErrorKind OperationWriter::Convert(Vec3_t* p, Vec3_t* d) const {
  // The flags are tested first, which guards the use of m_ when there is no machine. The point is
  // then transformed at the machine's last angles, those of the latest rotary position, since a
  // plain GOTO or CIRCLE has none of its own.
  if ((!conv4_ && !conv5_) || m_->outputInMachineFrame == 0) return ERR_OK;
  const ErrorKind rc = conv5_ ? MachineTransformPoint5Axis(m_, &docFrame_, toolLength_, m_->lastAngle1,
                                                           m_->lastAngle2, p, d)
                              : MachineTransformPoint4Axis(m_, &docFrame_, toolLength_, m_->lastAngle1, p, d);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void OperationWriter::WriteSpindle() {
  if (feeds_ == nullptr) return;
  const double speed = feeds_->spindleSpeed;
  // Converting a double beyond the integer range is undefined, so speeds of 2e9 and more, and NaN,
  // become 0. The fraction is dropped and the sign goes into the direction word: -500.7 is written
  // as 500 with CCLW.
  const int64_t s = static_cast<int64_t>(std::fabs(speed) < 2e9 ? std::fabs(speed) : 0);
  const int64_t maxRpm = static_cast<int64_t>(std::fabs(feeds_->maxSpindleSpeed) < 2e9 ? feeds_->maxSpindleSpeed : 0);
  const char* direction = speed < 0 || feeds_->spindleDirection == 1 ? "CCLW" : "CLW";
  // Constant surface speed carries the MAXRPM limit in each operation class; a speed in RPM
  // carries it for turning only.
  if (feeds_->constantSurfaceSpeed != 0)
    o_.Text("SPINDL/CSS,").Int(s).Char(',').Text(direction).Text(",MAXRPM,").Int(maxRpm).Char('\n');
  else if (MopTypeGetClass(mop_->type) == MOP_CLASS_TURNING)
    o_.Text("SPINDL/RPM,").Int(s).Char(',').Text(direction).Text(",MAXRPM,").Int(maxRpm).Char('\n');
  else
    o_.Text("SPINDL/RPM,").Int(s).Char(',').Text(direction).Char('\n');
}

// Instance number and fixture offset come before the tool statement, coolant after it. writeTool_
// suppresses only the tool statement itself.
void OperationWriter::WriteLoadTool(const CLSToolOp_t* r) {
  if (owner_ != nullptr &&
      (owner_->type == kTypePatternFixture || owner_->type == kTypePatternA || owner_->type == kTypePatternB)) {
    // Instances count from 0 and are shown from 1. The value is widened before 1 is added, so the
    // largest 32-bit instance does not overflow.
    o_.Text("PPRINT/INSTANCE #: ").Int(static_cast<int64_t>(instance_) + 1).Char('\n');
    int32_t number = -1;
    if (owner_->type == kTypePatternFixture && MopGetFixtureOffset(owner_, instance_, &number, &lastInstanceFlag_) != 0)
      o_.Text("FOFFSET/ON,").Int(number).Char('\n');
  }
  const auto* c = static_cast<const ClsCommand_t*>(r->payload);
  if (writeTool_ != 0) o_.Wide(c->major).Char('/').Wide(c->minor).Char('\n');
  const int32_t mode = MopGetCoolant(mop_);
  static const char* const kCoolant[] = {"NONE\n", "FLOOD\n", "MIST\n", "THROUGH\n"};
  // COOLNT is written only where the operation's mode differs from the one ClsCoolantMode gives
  // for this record. The range test keeps the index within the four words of the table.
  if (mode != ClsCoolantMode(doc_, r) && mode >= 0 && mode <= 3) o_.Text("COOLNT/").Text(kCoolant[mode]);
}

void OperationWriter::WriteCycle(const ClsCycle_t* c) {
  const double feed = feeds_ != nullptr ? feeds_->cutFeed : -1.0;
  o_.Text("CYCLE/");
  // The cases leave the line open and share the line end after the switch; OFF has its own and
  // returns early.
  switch (c->code) {
    case CLS_CYCLE_OFF:
      // The reader knows no bare "CYCLE/".
      o_.Text("OFF\n");
      CutWritten();
      return;
    case CLS_CYCLE_DRILL: {
      o_.Text("DRILL,");
      switch (c->variant) {
        case CLS_CYCLE_VARIANT_DEEP: o_.Text("DEEP,"); break;
        case CLS_CYCLE_VARIANT_CSINK:
          // The countersink angle is not in the cycle record; it comes from the cutter slots of
          // the document.
          o_.Text("CSINK,").Num(doc_->cutter[CLS_CUTTER_BOTTOM_ANGLE]).Char(',');
          break;
        case CLS_CYCLE_VARIANT_BREAK_CHIP: o_.Text("BRKCHP,"); break;
        case CLS_CYCLE_VARIANT_UD_DRILL1: o_.Text("UD1,"); break;
        case CLS_CYCLE_VARIANT_UD_DRILL2: o_.Text("UD2,"); break;
        case CLS_CYCLE_VARIANT_UD_DRILL3: o_.Text("UD3,"); break;
        case CLS_CYCLE_VARIANT_UD_DRILL4: o_.Text("UD4,"); break;
        default: break;
      }
      const int32_t v = c->variant;
      // Depth is written for the listed variants only. For another variant the field stays empty,
      // and the text goes on with the comma before IPM.
      if ((v >= CLS_CYCLE_VARIANT_DRILL && v <= CLS_CYCLE_VARIANT_BREAK_CHIP) || v == CLS_CYCLE_VARIANT_UD_DRILL1 ||
          v == CLS_CYCLE_VARIANT_UD_DRILL2 || v == CLS_CYCLE_VARIANT_UD_DRILL3 || v == CLS_CYCLE_VARIANT_UD_DRILL4)
        o_.Num(c->depth);
      o_.Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance);
      // The step per peck matters only to deep and chip-breaking drilling, so other variants have
      // no INCR field.
      if (v == CLS_CYCLE_VARIANT_DEEP || v == CLS_CYCLE_VARIANT_BREAK_CHIP) o_.Text(",INCR,").Num(c->increment);
      o_.Text(",DWELL,").Num(c->dwell);
      break;
    }
    case CLS_CYCLE_TAP: {
      // A record read from a CL file keeps its user-defined tap kind in
      // the variant.
      const int32_t kind = c->tapKind != 0 ? c->tapKind : c->variant;
      switch (kind) {
        case CLS_CYCLE_VARIANT_UD_TAP1: o_.Text("TAP,UD1,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP2: o_.Text("TAP,UD2,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP3: o_.Text("TAP,UD3,"); break;
        case CLS_CYCLE_VARIANT_UD_TAP4: o_.Text("TAP,UD4,"); break;
        case CLS_TAP_KIND_PECK: o_.Text("PECK TAPPING,"); break;
        default: o_.Text("TAP,"); break;
      }
      // Only the left-hand variant gives LEFT. A record whose variant holds a user-defined tap
      // kind is therefore written as RIGHT.
      o_.Text(c->variant == CLS_CYCLE_VARIANT_TAP_LEFT ? "LEFT," : "RIGHT,");
      o_.Num(c->depth).Text(",TPI,").Num(c->tpi).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
      break;
    }
    case CLS_CYCLE_BORE:
      switch (c->variant) {
        case CLS_CYCLE_VARIANT_BORE_NO_DRAG: o_.Text("BORE,NODRAG,"); break;
        case CLS_CYCLE_VARIANT_BORE_MANUAL: o_.Text("BORE,MANUAL,"); break;
        // Back boring reads back as code 130, whose variant word comes
        // before the depth: without one the depth would be taken for it.
        case CLS_CYCLE_VARIANT_BORE_BACK: o_.Text("BORE,BACK,BACK,"); break;
        case CLS_CYCLE_VARIANT_UD_BORE1: o_.Text("BORE,UD1,"); break;
        case CLS_CYCLE_VARIANT_UD_BORE2: o_.Text("BORE,UD2,"); break;
        default: o_.Text("BORE,DRAG,"); break;
      }
      o_.Num(c->depth).Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
      // Stopping the spindle at an angle concerns the bore without drag here; the back bore cases
      // below write ORIENT for each variant.
      if (c->variant == CLS_CYCLE_VARIANT_BORE_NO_DRAG) o_.Text(",ORIENT,").Num(c->orient);
      break;
    case CLS_CYCLE_BACK_BORE:
      o_.Text(c->variant == CLS_CYCLE_VARIANT_UD_BACK_BORE1   ? "BORE,BACK,UD1,"
              : c->variant == CLS_CYCLE_VARIANT_UD_BACK_BORE2 ? "BORE,BACK,UD2,"
                                                              : "BORE,BACK,BACK,");
      o_.Num(c->depth).Text(",IPM,").Num(feed).Text(",CLEAR,").Num(c->clearance).Text(",DWELL,").Num(c->dwell);
      o_.Text(",ORIENT,").Num(c->orient);
      break;
    default: break;
  }
  o_.Char('\n');
  CutWritten();
}

// Turns a marker into the feed of the moves that follow. FEDRAT is written only when that feed
// differs from the last one printed, so a run of markers with one feed gives a single statement.
void OperationWriter::WriteMarker(int32_t marker) {
  const int32_t k = ClsMoveKindFromMarker(marker);
  lastKind_ = k;
  if (feeds_ == nullptr) {
    o_.Text("RAPID\n");
    lastPrintedFeed_ = DBL_MAX;
    return;
  }
  double feed = feeds_->cutFeed;
  switch (k) {
    // With a cut feed of 20 and a first-cut factor of 0.5 the first CUT marker gives 10; after a
    // cut has been written, the next CUT marker gives 20.
    case CLS_MOVE_CUT: feed = cutWritten_ ? feeds_->cutFeed : firstCutFactor_ * feeds_->cutFeed; break;
    case CLS_MOVE_ENGAGE: feed = feeds_->engageFeed; break;
    case CLS_MOVE_TRANSFER:
      // Returns without touching lastMarkerFeed_, so a CLS_MOVE_NONE marker after the rapid goes
      // back to the feed before it: cut at 20, rapid transfer, then none writes 20 again.
      if (feeds_->rapidTransfer != 0) {
        o_.Text("RAPID\n");
        lastPrintedFeed_ = DBL_MAX;
        return;
      }
      feed = feeds_->transferFeed;
      break;
    case CLS_MOVE_RETRACT: feed = feeds_->retractFeed; break;
    case CLS_MOVE_APPROACH: feed = feeds_->approachFeed; break;
    case CLS_MOVE_PLUNGE: feed = feeds_->plungeFeed; break;
    case CLS_MOVE_DEPART: feed = feeds_->departFeed; break;
    case CLS_MOVE_FEEDFACTOR_CUT: feed = feedFactor_ * feeds_->cutFeed; break;
    // While both remembered feeds are still -1 they are equal, and such a marker writes nothing.
    case CLS_MOVE_NONE: feed = lastMarkerFeed_; break;
    default: break;
  }
  lastMarkerFeed_ = feed;
  // Exact comparison is enough, because the same marker kind yields the same stored or computed
  // value each time.
  if (feed != lastPrintedFeed_) {
    o_.Text("FEDRAT/").Text(unit_).Char(',').Num(feed).Char('\n');
    lastPrintedFeed_ = feed;
  }
}

void OperationWriter::WriteRotabl(const ClsRotabl_t* r) {
  o_.Text("ROTABL/").Text(AxisWord(r->axis));
  // Only an incremental angle takes the operation's rotary sign; an absolute one names a position
  // and is written as stored. Neither is converted to degrees, and the direction word does not
  // depend on the sign.
  if (r->absolute == 1)
    o_.Text("ABS,").Num(r->angle).Char(',');
  else
    o_.Text("INC,").Num(r->angle * mop_->rotarySign).Char(',');
  o_.Text(r->clockwise != 0 ? "CLW\n" : "CCLW\n");
}

// Serves CIRCLE as well as HPARMS and SPARMS, whose payload has the same layout. The pattern
// placement is applied before the machine conversion, since that starts from the document's frame;
// the radius is the same in both.
ErrorKind OperationWriter::WriteCircle(const ClsCircle_t* c) {
  Vec3_t centre = c->centre;
  Vec3_t axis = c->axis;
  Place(&centre);
  PlaceDirection(&axis);
  const ErrorKind rc = Convert(&centre, &axis);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Point(o_.Text("CIRCLE/"), centre, ",");
  Point(o_, axis, ",").Num(c->radius).Char('\n');
  CutWritten();
  return ERR_OK;
}

ErrorKind OperationWriter::WriteGotoAxis(const ClsGotoAxis_t* g) {
  Vec3_t p = g->point;
  Vec3_t axis = g->axis;
  Place(&p);
  PlaceDirection(&axis);
  if (conv5_) {
    double first[2], second[2];
    const ErrorKind rc = Goto5Ax(&o_, m_, &axis, &docFrame_, first, second, toolLength_, &p);
    // p now holds the point as written. A rotary finding is dropped, because the statement is
    // already out and the rest of the path must follow; other errors end the operation.
    if (rc != ERR_OK && !IsRotaryFinding(rc)) return ErrorFail(rc, kSrc);
  } else if (conv4_) {
    double angle = 0;
    const ErrorKind rc = Goto4Ax(&o_, m_, &axis, &docFrame_, &angle, toolLength_, &p);
    if (rc != ERR_OK && !IsRotaryFinding(rc)) return ErrorFail(rc, kSrc);
  } else {
    // Without a rotary conversion the tool axis itself is written, as three more fields after the
    // point.
    Point(o_.Text("GOTO/"), p, ",");
    Point(o_, axis, "\n");
  }
  // The tool stands here now: a following GOTO back to the point written
  // before must not be taken for a repeat.
  last_ = p;
  return ERR_OK;
}

// Writes a position whose angles were solved beforehand. With plainToolAxis_ the original point
// and axis are used and placed; otherwise the solved point and angles are written as stored, with
// neither placement nor conversion.
void OperationWriter::WriteMultiAxis(const ClsGotoMultiAxis_t* g) {
  if (plainToolAxis_ != 0) {
    Vec3_t p = g->point;
    Vec3_t axis = g->axis;
    Place(&p);
    PlaceDirection(&axis);
    Point(o_.Text("GOTO/"), p, ",");
    Point(o_, axis, "\n");
    last_ = p;
    CutWritten();
    return;
  }
  int32_t computed1 = 0, computed2 = 0;
  // Directions are computed for four-axis machines only. On another machine computed1 and
  // computed2 stay 0, so a direction that is not stored reads NONE.
  if (m_ != nullptr && m_->kind == MACHINE_4AXIS) {
    MachineCompareAngles(m_, m_->lastAngle1, m_->lastAngle2, g->angle1, 0.0, &computed1, &computed2);
    MachineSetLastAngles(m_, g->angle1, 0.0);
  }
  // A stored direction wins; an undetermined one is the computed one, whose
  // word always carries its comma (the reader takes the empty field after
  // the second one as no field).
  auto word = [](int32_t stored, int32_t computed, const char* storedEnd) {
    if (stored == 1) return std::string("CCLW") + storedEnd;
    if (stored == -1) return std::string("CLW") + storedEnd;
    return std::string(DirectionWord(computed)) + ",";
  };
  // Stored directions 1 and 0 on a four-axis machine give "CCLW," for the first angle and "NONE,"
  // for the second, whose computed direction compares against the 0.0 passed above.
  Point(o_.Text("GOTO5AX/"), g->solvedPoint, ",");
  o_.Num(g->angle1 * kRadToDeg).Char(',').Text(word(g->direction1, computed1, ",").c_str());
  o_.Num(g->angle2 * kRadToDeg).Char(',').Text(word(g->direction2, computed2, "").c_str()).Char('\n');
  last_ = g->solvedPoint;
  CutWritten();
}

// Writes the statements of one record, or none if its type has no text or is switched off at the
// moment. The cases share state: markers and rapids set the feed memory, motions set last_, and
// commands switch the helix and spiral output.
ErrorKind OperationWriter::WriteRecord(const CLSToolOp_t* r) {
  switch (r->type) {
    case CLS_REC_RAPID:
      // The poster keeps the rapid in force until the next FEDRAT, so the
      // feed of the next move must be written again even when it is the
      // one printed last: otherwise every cut after the rapid is posted as
      // a traverse.
      o_.Text("RAPID\n");
      lastPrintedFeed_ = DBL_MAX;
      break;
    case CLS_REC_FEDRAT: {
      const auto* f = static_cast<const ClsFedrat_t*>(r->payload);
      o_.Text("FEDRAT/");
      if (f->unit[0] != 0) o_.Wide(f->unit, kClsUnitCapacity).Char(',');
      o_.Num(f->value).Char('\n');
      break;
    }
    case CLS_REC_GOTO: {
      // Inside a helix or spiral that is written as such, the GOTO points that approximate it are
      // left out.
      if (!linear_) break;
      Vec3_t p = static_cast<const ClsGoto_t*>(r->payload)->point;
      // A GOTO has no axis, but Convert needs one to transform; the turned axis is not used.
      Vec3_t axis = {0, 0, 1};
      Place(&p);
      const ErrorKind rc = Convert(&p, &axis);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      WriteGotoIfMoved(o_, &last_, p);
      CutWritten();
      break;
    }
    case CLS_REC_CIRCLE:
      if (arcs_) {
        const ErrorKind rc = WriteCircle(static_cast<const ClsCircle_t*>(r->payload));
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      break;
    case CLS_REC_HPARMS:
    case CLS_REC_SPARMS:
      // These records hold the circle of a helix or spiral, so each follows the switch of its own
      // kind and not arcs_.
      if (r->type == CLS_REC_HPARMS ? helix_ : spiral_) {
        const ErrorKind rc = WriteCircle(static_cast<const ClsCircle_t*>(r->payload));
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      break;
    case CLS_REC_COMMAND: {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      const bool start = Is(c->minor, "START");
      const bool end = Is(c->minor, "END");
      // START with the option set turns helix output on, keeps arcs and stops the GOTO points.
      // START without it does the reverse: no helix, no arcs, points only. END restores points and
      // arcs. The START and END commands themselves are not written; SPIRAL below works alike.
      if (Is(c->major, "HELIX") && (start || end)) {
        const bool keep = (options_ & CLS_WRITE_HELICES) != 0;
        helix_ = start && keep;
        arcs_ = !start || keep;
        linear_ = !start || !keep;
      } else if (Is(c->major, "SPIRAL") && (start || end)) {
        const bool keep = (options_ & CLS_WRITE_SPIRALS) != 0;
        spiral_ = start && keep;
        arcs_ = !start || keep;
        linear_ = !start || !keep;
      } else if (Is(c->major, "MOTION") && start) {
        WriteSpindle();
      } else if (Is(c->major, "LOADTL")) {
        WriteLoadTool(r);
      } else if (!StartsWith(c->minor, "OPERATION") && !Is(c->major, "MODE")) {
        o_.Wide(c->major).Char('/').Wide(c->minor).Char('\n');
      }
      break;
    }
    case CLS_REC_CYCLE: WriteCycle(static_cast<const ClsCycle_t*>(r->payload)); break;
    case CLS_REC_MARKER: WriteMarker(r->marker); break;
    case CLS_REC_ROTABL: WriteRotabl(static_cast<const ClsRotabl_t*>(r->payload)); break;
    case CLS_REC_GOTO_AXIS: {
      const ErrorKind rc = WriteGotoAxis(static_cast<const ClsGotoAxis_t*>(r->payload));
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      break;
    }
    case CLS_REC_HELIX:
    case CLS_REC_SPIRAL: {
      // Lead and total are written only while the matching switch is on, that is between a START
      // and its END with the option set.
      if (r->type == CLS_REC_HELIX ? !helix_ : !spiral_) break;
      const auto* h = static_cast<const ClsHelix_t*>(r->payload);
      o_.Text(r->type == CLS_REC_HELIX ? "HELIX/" : "SPIRAL/").Num(h->lead).Char(',').Num(h->total).Char('\n');
      if (r->type == CLS_REC_SPIRAL) CutWritten();
      break;
    }
    case CLS_REC_DWELL: o_.Text("DWELL/").Num(static_cast<const ClsDwell_t*>(r->payload)->time).Char('\n'); break;
    case CLS_REC_GOTO_MULTIAXIS: WriteMultiAxis(static_cast<const ClsGotoMultiAxis_t*>(r->payload)); break;
    default: break;
  }
  return ERR_OK;
}

// Writes the whole operation. mop must not be null; machine, owner and placement may be. Order
// matters: header, MSYS, start angles and feeds have to be set before the first record, because
// WriteRecord reads them.
ErrorKind OperationWriter::Write(int32_t writeTool, int32_t metric, int32_t options, int32_t plainToolAxis,
                                 int32_t diameterMode, int32_t instance, const Mop_t* owner,
                                 const CvFrame_t* placement) {
  switch (mop_->type) {
    // These types carry no tool path: their text ends here, even if the operation has CL records.
    case kTypeOriginA:
    case kTypeOriginB: WriteOriginHeader(o_, mop_, nullptr); return ERR_OK;
    case kTypeMachineControl:
      WriteOperationHeader(o_, mop_);
      if (mop_->mill != nullptr) o_.Text("MACHCTRL/").Int(mop_->mill->global.machineControl).Char('\n');
      return ERR_OK;
    case kTypeHeaderOnly: WriteOperationHeader(o_, mop_); return ERR_OK;
    default: break;
  }
  const int32_t opClass = MopTypeGetClass(mop_->type);
  // Goes before the header so that diameter values are in force from the first line of a turning
  // operation.
  if (opClass == MOP_CLASS_TURNING && diameterMode != 0) o_.Text("DIAMODE/ON\n");
  WriteOperationHeader(o_, mop_);

  writeTool_ = writeTool;
  options_ = options;
  plainToolAxis_ = plainToolAxis;
  instance_ = instance;
  owner_ = owner;
  feeds_ = mop_->feeds;
  // An operation that is its own owner is already in place, so only an operation owned by another
  // one is moved.
  if (owner != nullptr && owner != mop_ && (owner->type == kTypePatternA || owner->type == kTypePatternB))
    placement_ = placement;

  if (opClass == MOP_CLASS_MILLING && feeds_ != nullptr) {
    auto factor = [](double percent) {
      // The sign of the percentage is ignored: 50 and -50 both give 0.5. A value of practically
      // zero counts as not set and gives 1.0, and 150 is held at 1.0, so the factor can only slow
      // a cut down.
      const double f = std::fabs(percent) / 100.0;
      return f <= 0.001 ? 1.0 : f > 1.0 ? 1.0 : f;
    };
    firstCutFactor_ = factor(feeds_->firstCutPercent);
    feedFactor_ = factor(feeds_->feedFactorPercent);
  }

  doc_ = mop_->cl;
  // An operation without CL data ends after its header and is no error.
  if (doc_ == nullptr) return ERR_OK;
  docFrame_ = DocFrame(doc_);
  // The frame is written from the document, not from the placement; placed points are given
  // relative to it.
  WriteMsys(o_, doc_->origin, doc_->axes);

  // A rotary head carries the tool: points are converted about the pivot,
  // the gauge length plus the tool's length above the tip.
  if (m_ != nullptr && mop_->tool != nullptr && m_->gaugeLength > kTolZero &&
      ((m_->kind == MACHINE_5AXIS && m_->configuration != MACHINE_CONFIG_TABLE_TABLE) ||
       (m_->kind == MACHINE_4AXIS && m_->configuration == MACHINE_CONFIG_HEAD))) {
    ClsToolValues_t tool;
    // If the tool's values cannot be read, the length stays 0 and the operation is written all the
    // same.
    if (ClsGetToolValues(mop_->tool, &tool) == ERR_OK) toolLength_ = m_->gaugeLength + tool.length;
  }

  // Puts the machine at the angles of the document's frame before the first record, so the first
  // rotary move has a position to turn from and Convert has angles for points that come before it.
  // With plainToolAxis no conversion is switched on.
  if (m_ != nullptr && plainToolAxis == 0 && (m_->kind == MACHINE_4AXIS || m_->kind == MACHINE_5AXIS)) {
    int32_t letter1 = 0, letter2 = 0;
    double first[2] = {0, 0}, second[2] = {0, 0};
    ErrorKind rc = MachineRotaryAngles(&docFrame_, m_, &letter1, &letter2, first, second);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t d1 = 0, d2 = 0;
    if (m_->kind == MACHINE_5AXIS) {
      int32_t index = 0, fail1 = 0, fail2 = 0;
      // The range flags are not used: this is only the starting position, and no statement is
      // written for it.
      rc = MachineChooseSolution(&docFrame_, m_, first, second, &index, &fail1, &fail2);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      MachineCompareAngles(m_, m_->lastAngle1, m_->lastAngle2, first[index], second[index], &d1, &d2);
      MachineSetLastAngles(m_, first[index], second[index]);
      conv5_ = true;
    } else {
      double a = first[0];
      // The result is ignored for the same reason; the angle is wanted in its normalised form, in
      // range or not.
      MachineNormalizeAngle(m_->axis1RangeType, m_->axis1MinDeg, m_->axis1MaxDeg, &a);
      MachineCompareAngles(m_, m_->lastAngle1, m_->lastAngle2, a, 0.0, &d1, &d2);
      MachineSetLastAngles(m_, a, 0.0);
      conv4_ = true;
    }
  }

  // Four combinations: feed per revolution gives MMPR or IPR, feed per minute MMPM or IPM. Without
  // feeds the per-minute words apply. It must precede the FEDSET table and the first marker, as
  // both write it.
  unit_ = feeds_ != nullptr && feeds_->feedPerRevolution != 0 ? (metric != 0 ? "MMPR" : "IPR")
                                                               : (metric != 0 ? "MMPM" : "IPM");
  if (feeds_ != nullptr) {
    const struct {
      const char* word;
      double value;
    } sets[] = {{"PLUNGE", feeds_->plungeFeed},   {"APPROACH", feeds_->approachFeed}, {"ENGAGE", feeds_->engageFeed},
                {"CUT", feeds_->cutFeed},         {"RETRACT", feeds_->retractFeed},   {"DEPART", feeds_->departFeed},
                {"TRANSFER", feeds_->transferFeed}};
    for (const auto& s : sets) o_.Text("FEDSET/").Text(s.word).Char(',').Num(s.value).Char(',').Text(unit_).Char('\n');
  }

  const CLSToolOp_t* r = doc_->records;
  // The records form a ring, so the loop ends on coming back to the first one; testing at the
  // bottom lets that first record through. A failed stream stops it early, and the error itself is
  // reported by Finish in ClsWriteText.
  if (r != nullptr) do {
      const ErrorKind rc = WriteRecord(r);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      r = ClsNext(r);
    } while (r != doc_->records && !o_.Failed());
  // Cancels the fixture offset switched on at the tool change, after the last motion that used it.
  if (lastInstanceFlag_ != 0) o_.Text("FOFFSET/OFF\n");
  return ERR_OK;
}

}  // namespace

ErrorKind ClsWriteText(int32_t writeToolStatement, int32_t metric, int32_t options, Machine_t* machine,
                       int32_t plainToolAxis, int32_t diameterMode, int32_t instance, const Mop_t* patternOwner,
                       const CvFrame_t* placement, const Mop_t* mop, FILE* file) {
  // Nothing to write or nowhere to write it counts as success, here and in most of the stream
  // functions below.
  if (mop == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  OperationWriter writer(out, mop, machine);
  const ErrorKind rc = writer.Write(writeToolStatement, metric, options, plainToolAxis, diameterMode, instance,
                                    patternOwner, placement);
  // Finish runs even when Write failed, so the text made so far is completed; a stream error then
  // hides the error of the computation.
  const ErrorKind wrc = out.Finish();
  if (wrc != ERR_OK) return ErrorFail(wrc, kSrc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWriteOperationHeader(FILE* file, const Mop_t* mop) {
  if (mop == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  WriteOperationHeader(out, mop);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Same function with the arguments in the order that the other header functions use.
ErrorKind ClsWriteOperationHeader(const Mop_t* mop, FILE* file) { return ClsWriteOperationHeader(file, mop); }

// *lastInstance is cleared first, so the caller finds 0 also when the operation is null or has no
// milling data.
ErrorKind ClsWriteOriginHeader(const Mop_t* mop, FILE* file, int32_t* lastInstance) {
  if (lastInstance != nullptr) *lastInstance = 0;
  if (mop == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  WriteOriginHeader(out, mop, lastInstance);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Gives the text that Write produces for kTypeMachineControl, without looking at the operation's
// type.
ErrorKind ClsWriteMachineControlHeader(const Mop_t* mop, FILE* file) {
  if (mop == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  WriteOperationHeader(out, mop);
  if (mop->mill != nullptr) out.Text("MACHCTRL/").Int(mop->mill->global.machineControl).Char('\n');
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWriteDiameterMode(FILE* file) {
  if (file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  out.Text("DIAMODE/ON\n");
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// values holds the origin in 0 to 2 and the axis matrix, row by row, in 3 to 11.
ErrorKind ClsWriteMsys(const double values[12], FILE* file) {
  if (values == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  Mat3_t axes;
  for (int i = 0; i < 9; ++i) axes.m[i] = values[3 + i];
  WriteMsys(out, {values[0], values[1], values[2]}, axes);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// MACHINE/0, 1 and 2 stand for three, four and five axes. Rotary machines add the centre and
// direction of the first axis only; a machine of another kind gets no MACHINE line.
ErrorKind ClsWriteToolChangePoint(FILE* file, const Machine_t* machine) {
  if (machine == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  Point(out.Text("TLCHPT/"), machine->toolChangePoint, "\n");
  if (machine->kind == MACHINE_3AXIS) {
    out.Text("MACHINE/0\n");
  } else if (machine->kind == MACHINE_4AXIS || machine->kind == MACHINE_5AXIS) {
    out.Text(machine->kind == MACHINE_4AXIS ? "MACHINE/1\n" : "MACHINE/2\n");
    Point(out.Text("ROTCTR/"), machine->axis1Centre, "\n");
    Point(out.Text("ROTAXS/"), machine->axis1Direction, "\n");
  }
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWriteGotoIfMoved(FILE* file, Vec3_t* last, const Vec3_t* p) {
  if (last == nullptr || p == nullptr) return ERR_OK;
  // Without a stream the position is still followed, so that a later call with one compares with
  // the right point.
  if (file == nullptr) {
    *last = *p;
    return ERR_OK;
  }
  ClsTextOut out(file);
  WriteGotoIfMoved(out, last, *p);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind ClsWriteRapidToPoint(FILE* file, const Machine_t* machine) {
  if (machine == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  WriteRapidToPoint(out, machine);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

namespace {

// Runs a rotary writer with or without a stream; a stream failure wins over
// the rotary finding.
template <typename F>
ErrorKind WithOptionalStream(FILE* file, F write) {
  // The writer gets a null stream and only computes. The arguments are checked by the writer
  // itself, with or without a file.
  if (file == nullptr) return write(nullptr);
  ClsTextOut out(file);
  const ErrorKind rc = write(&out);
  const ErrorKind wrc = out.Finish();
  if (wrc != ERR_OK) return ErrorFail(wrc, kSrc);
  return rc;
}

}  // namespace

ErrorKind ClsWriteRot4Axis(FILE* file, Machine_t* machine, const CvFrame_t* toolFrame, double* angle) {
  return WithOptionalStream(file, [&](ClsTextOut* o) { return Rot4Axis(o, machine, toolFrame, angle); });
}

ErrorKind ClsWriteRot5Axis(FILE* file, Machine_t* machine, const CvFrame_t* toolFrame, double* angle1,
                           double* angle2) {
  return WithOptionalStream(file, [&](ClsTextOut* o) { return Rot5Axis(o, machine, toolFrame, angle1, angle2); });
}

ErrorKind ClsWriteGoto4Ax(FILE* file, Machine_t* machine, const Vec3_t* toolAxis, const CvFrame_t* docFrame,
                          double* angle, double toolLength, Vec3_t* point) {
  return WithOptionalStream(
      file, [&](ClsTextOut* o) { return Goto4Ax(o, machine, toolAxis, docFrame, angle, toolLength, point); });
}

ErrorKind ClsWriteGoto5Ax(FILE* file, Machine_t* machine, const Vec3_t* toolAxis, const CvFrame_t* docFrame,
                          double first[2], double second[2], double toolLength, Vec3_t* point) {
  return WithOptionalStream(file, [&](ClsTextOut* o) {
    return Goto5Ax(o, machine, toolAxis, docFrame, first, second, toolLength, point);
  });
}

// Stores the angle that Rot4Axis would write as a ROTAXIS record. An angle out of range is no
// error here: the function returns ERR_OK and the finding stands in the record's status.
ErrorKind ClsAddRotAxisFromFrame4(Machine_t* machine, const CvFrame_t* toolFrame, double* angle,
                                  ClsDocument_t* doc) {
  if (machine == nullptr || toolFrame == nullptr || doc == nullptr || machine->kind != MACHINE_4AXIS)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_ROTAXIS, doc, &r);
  if (rc != ERR_OK) {
    // A ROTAXIS record may come without its payload.
    ClsFreeRecordAndNode(&r);
    return ErrorFail(rc, kSrc);
  }
  double a = 0;
  int32_t direction = 0, firstOut = 0;
  rc = FourAxisAngle(machine, toolFrame, &a, &direction, &firstOut);
  if (rc != ERR_OK) {
    // The record is complete but not yet in the ring, so it is released and the document stays as
    // it was.
    ClsFreeRecord(doc, &r);
    return ErrorFail(rc, kSrc);
  }
  auto* p = static_cast<ClsRotAxis_t*>(r->payload);
  p->secondary = 0;
  p->primaryAngle = a * kRadToDeg;
  CopyWord(p->primaryDirection, DirectionWord(direction));
  p->status = firstOut != 0 ? kRotAxisFirstOut : 0;
  // Appended only when fully filled, so no failure leaves a half-made record in the document.
  ClsAppendRecord(doc, r);
  if (angle != nullptr) *angle = a;
  return ERR_OK;
}

// Five-axis form of the function above, with both angles and directions in one record. The
// machine's last angles move on as they do when text is written.
ErrorKind ClsAddRotAxisFromFrame5(Machine_t* machine, const CvFrame_t* toolFrame, double* angle1, double* angle2,
                                  ClsDocument_t* doc) {
  if (machine == nullptr || toolFrame == nullptr || doc == nullptr || machine->kind != MACHINE_5AXIS)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  CLSToolOp_t* r = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_ROTAXIS, doc, &r);
  if (rc != ERR_OK) {
    // A ROTAXIS record may come without its payload.
    ClsFreeRecordAndNode(&r);
    return ErrorFail(rc, kSrc);
  }
  double a1 = 0, a2 = 0;
  int32_t d1 = 0, d2 = 0;
  ErrorKind status = ERR_OK;
  rc = FiveAxisAngles(machine, toolFrame, nullptr, &a1, &a2, &d1, &d2, &status);
  if (rc != ERR_OK) {
    ClsFreeRecord(doc, &r);
    return ErrorFail(rc, kSrc);
  }
  auto* p = static_cast<ClsRotAxis_t*>(r->payload);
  p->secondary = 1;
  p->primaryAngle = a1 * kRadToDeg;
  CopyWord(p->primaryDirection, DirectionWord(d1));
  p->secondaryAngle = a2 * kRadToDeg;
  CopyWord(p->secondaryDirection, DirectionWord(d2));
  // Two bits have to express five findings: both axes out gives 32 + 64 = 96, and tilt and reach
  // are entered as a failure of the second axis.
  switch (status) {
    case CLS_ERR_ROTARY_BOTH: p->status = kRotAxisFirstOut + kRotAxisSecondOut; break;
    case CLS_ERR_ROTARY_FIRST: p->status = kRotAxisFirstOut; break;
    case CLS_ERR_ROTARY_SECOND:
    case CLS_ERR_ROTARY_TILT:
    case CLS_ERR_ROTARY_REACH: p->status = kRotAxisSecondOut; break;
    default: p->status = 0; break;
  }
  ClsAppendRecord(doc, r);
  if (angle1 != nullptr) *angle1 = a1;
  if (angle2 != nullptr) *angle2 = a2;
  return ERR_OK;
}

// Writes the bare motion of a document: rapids, points, arcs and marker names, with coordinates as
// stored. Unlike the operation writer it neither converts points nor leaves out repeated ones, and
// feeds, commands and cycles are skipped.
ErrorKind ClsWriteMotionText(const ClsDocument_t* doc, int32_t sequenceNumbers, FILE* file) {
  if (doc == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  if (sequenceNumbers == 0) out.Text("SEQNO/OFF\n");
  const CLSToolOp_t* r = doc->records;
  // The same ring walk as in the operation writer; the test for null is needed because the body
  // runs before the first comparison.
  if (r != nullptr) do {
      switch (r->type) {
        case CLS_REC_RAPID: out.Text("RAPID\n"); break;
        case CLS_REC_GOTO: Point(out.Text("GOTO/"), static_cast<const ClsGoto_t*>(r->payload)->point, "\n"); break;
        case CLS_REC_GOTO_AXIS: {
          const auto* g = static_cast<const ClsGotoAxis_t*>(r->payload);
          Point(out.Text("GOTO/"), g->point, ",");
          Point(out, g->axis, "\n");
          break;
        }
        case CLS_REC_CIRCLE: {
          const auto* c = static_cast<const ClsCircle_t*>(r->payload);
          Point(out.Text("CIRCLE/"), c->centre, ",");
          Point(out, c->axis, ",").Num(c->radius).Char('\n');
          break;
        }
        case CLS_REC_MARKER: {
          char16_t name[kClsMarkerNameCapacity];
          ClsMarkerName(r->marker, name);
          out.Text("MARKER/").Wide(name, kClsMarkerNameCapacity).Char('\n');
          break;
        }
        default: break;
      }
      r = ClsNext(r);
    } while (r != doc->records);
  const ErrorKind rc = out.Finish();
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Writes the set-up's name, frame and rotary position. Type 0 lets the rotary writers choose angle
// and direction, type 1 takes them from the set-up; other types end after MSYS.
ErrorKind ClsWriteSetupText(Machine_t* machine, const MopGroup_t* setup, int32_t moveToToolChange, FILE* file) {
  if (setup == nullptr || file == nullptr) return ERR_OK;
  ClsTextOut out(file);
  out.Text("SETUP/").Wide(setup->name, kMopNameCapacity).Char('\n');
  out.Text("PPRINT/").Wide(setup->name, kMopNameCapacity).Char('\n');
  WriteMsys(out, setup->frameOrigin, setup->axes);
  const CvFrame_t frame = {setup->frameOrigin, setup->axes};
  ErrorKind rc = ERR_OK;
  if (setup->setupType == 0) {
    out.Text("SETUPTYPE/0\n");
    // At most one of the two calls runs, as the machine has a single kind, so rc is not
    // overwritten.
    if (machine != nullptr && machine->kind == MACHINE_5AXIS) rc = Rot5Axis(&out, machine, &frame, nullptr, nullptr);
    if (machine != nullptr && machine->kind == MACHINE_4AXIS) rc = Rot4Axis(&out, machine, &frame, nullptr);
  } else if (setup->setupType == 1) {
    out.Text("SETUPTYPE/1\n");
    if (moveToToolChange != 0 && machine != nullptr) WriteRapidToPoint(out, machine);
    if (machine != nullptr && machine->kind == MACHINE_4AXIS) {
      double computed = 0;
      // An angle out of range is written all the same, as the set-up asks.
      rc = ClsMachineAngles(machine, &frame, &computed);
      // The computed angle is remembered even when the set-up's own angle is written, so the next
      // operation measures its first turn from the computed one.
      MachineSetLastAngles(machine, computed, 0.0);
      // The computed angle is in radians and converted, pi / 2 to 90; the angle entered in the
      // set-up is taken as degrees already.
      const double degrees = setup->autoAngle != 0 ? computed * kRadToDeg : setup->angle;
      out.Text("ROT4AXIS/").Num(degrees).Char(',').Text(setup->rotaryDirection == 1 ? "CLW\n" : "CCLW\n");
    }
  }
  const ErrorKind wrc = out.Finish();
  if (wrc != ERR_OK) return ErrorFail(wrc, kSrc);
  // A rotary finding does not fail the set-up, because its statement has been written; other
  // errors are passed on, after a stream error.
  if (rc != ERR_OK && !IsRotaryFinding(rc)) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
