/*
 * Converts GOTO-with-axis records into multi-axis GOTOs for a machine, and checks tool axes and
 * tool frames against it. The conversion works out one pivot for the operation, solves the records
 * in list order and only then swaps the new ones in. The order matters because the machine record
 * keeps its last angles from step to step, and these also tell which of two solutions was chosen.
 * The checks take the machine as const and leave the document alone.
 */
#include "cls/ClsMultiAxis.h"

#include <cmath>
#include <vector>

#include "base/bslist.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "cls/ClsMeasure.h"
#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "cls/ClsToolData.h"
#include "tools/MachineAngles.h"
#include "tools/MachineMotion.h"

namespace {

const char kSrc[] = "src/CLS";

// Operation types whose documents hold no tool positions to convert.
bool LeftAlone(const Mop_t* mop) {
  const int32_t c = MopTypeGetClass(mop->type);
  if (c == MOP_CLASS_TURNING || c == MOP_CLASS_HOLE) return true;
  // These codes are listed singly because their classes are too wide: 303 shares its class with
  // 300, 301 and 304, and 151, 152 and 302 share theirs with 101, and those others are converted.
  switch (mop->type) {
    case 151:
    case 152:
    case 302:
    case 303: return true;
    default: return false;
  }
}

// The pivot of the kinematic step: the gauge length and the tool's length
// (0 for turning tools) where the machine's rotary axes turn the tool (a
// 4-axis head, and every 5-axis configuration but table-table).
ErrorKind Pivot(const Machine_t* m, const Tool_t* tool, double* pivot) {
  *pivot = 0.0;
  const bool turnsTool = (m->kind == MACHINE_5AXIS && m->configuration != MACHINE_CONFIG_TABLE_TABLE) ||
                         (m->kind == MACHINE_4AXIS && m->configuration == MACHINE_CONFIG_HEAD);
  // Without a gauge length the pivot stays 0, whatever the tool's length. With a gauge length of
  // 150 and a tool length of 80 it is 230. Written as a negated comparison, the test also sends a
  // NaN gauge length down the zero path.
  if (!turnsTool || !(m->gaugeLength > kTolZero)) return ERR_OK;
  ClsToolValues_t values{};
  const ErrorKind rc = ClsGetToolValues(tool, &values);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *pivot = m->gaugeLength + values.length;
  return ERR_OK;
}

// The multi-axis payload for a GOTO with axis.
ErrorKind Solve(Machine_t* m, const CvFrame_t& frame, double pivot, const ClsGotoAxis_t& g, ClsGotoMultiAxis_t* out) {
  out->point = g.point;
  out->axis = g.axis;
  // Bit 0 is cleared for a 4-axis machine and set for the other kinds, with the remaining bits
  // kept: 7 becomes 6 on a 4-axis machine, and 6 becomes 7 elsewhere.
  out->moveFlags = m->kind == MACHINE_4AXIS ? (g.moveFlags & ~1) : (g.moveFlags | 1);
  out->status = 0;
  // The machine step gets these two by pointer and works on them in place, so they must hold the
  // programmed values first. Machines of other kinds keep them unchanged.
  out->solvedPoint = g.point;
  out->solvedAxis = g.axis;
  if (m->kind == MACHINE_4AXIS) {
    double angle = 0.0;
    int32_t outOfRange = 0;
    const ErrorKind rc = Machine4AxisStep(m, &out->solvedAxis, &frame, &angle, pivot, &out->solvedPoint, &outOfRange);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    out->angle1 = angle;
    // There is a single solution here, so the alternative repeats it.
    out->otherAngle1 = angle;
  } else if (m->kind == MACHINE_5AXIS) {
    double first[2] = {0.0, 0.0}, second[2] = {0.0, 0.0};
    int32_t outOfRange[2] = {0, 0};
    const ErrorKind rc = Machine5AxisStep(m, &out->solvedAxis, &frame, first, second, pivot, &out->solvedPoint,
                                          outOfRange);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The step keeps the pair it chose as the machine's last angles.
    const int32_t chosen = first[0] == m->lastAngle1 && second[0] == m->lastAngle2 ? 0 : 1;
    out->angle1 = first[chosen];
    out->angle2 = second[chosen];
    out->otherAngle1 = first[1 - chosen];
    out->otherAngle2 = second[1 - chosen];
  }
  return ERR_OK;
}

}  // namespace

ErrorKind ClsToMultiAxis(Machine_t* machine, const Mop_t* mop) {
  if (machine == nullptr || mop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Asked before the document and tool are tested, so an operation that is left alone succeeds
  // even without them.
  if (LeftAlone(mop)) return ERR_OK;
  if (mop->cl == nullptr || mop->tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ClsDocument_t* doc = mop->cl;
  if (doc->records == nullptr) return ERR_OK;
  double pivot = 0.0;
  ErrorKind rc = Pivot(machine, mop->tool, &pivot);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame = ClsWorldFrame(doc);
  // Solving changes these fields of the machine, so they are saved for the failure path.
  const double last1 = machine->lastAngle1, last2 = machine->lastAngle2;
  const int32_t violations = machine->rangeViolations;

  // Every replacement is made first: (old record, new record).
  std::vector<std::pair<CLSToolOp_t*, CLSToolOp_t*>> swaps;
  CLSToolOp_t* r = doc->records;
  do {
    if (r->type == CLS_REC_GOTO_AXIS && r->payload != nullptr) {
      CLSToolOp_t* multi = nullptr;
      rc = ClsNewRecord(CLS_REC_GOTO_MULTIAXIS, doc, &multi);
      if (rc == ERR_OK) {
        // Noted before solving, so a record whose solution fails is released with the others.
        swaps.emplace_back(r, multi);
        multi->flags = r->flags;
        rc = Solve(machine, frame, pivot, *static_cast<const ClsGotoAxis_t*>(r->payload),
                   static_cast<ClsGotoMultiAxis_t*>(multi->payload));
      }
    }
    if (rc != ERR_OK) break;
    r = ClsNext(r);
  } while (r != doc->records);
  if (rc != ERR_OK) {
    // The new records are not linked into the document yet, so freeing them is enough to leave its
    // list as it was.
    for (auto& [old, multi] : swaps) ClsFreeRecord(doc, &multi);
    machine->lastAngle1 = last1;
    machine->lastAngle2 = last2;
    machine->rangeViolations = violations;
    return ErrorFail(rc, kSrc);
  }
  for (auto& [old, multi] : swaps) {
    // The new record goes in behind the old one before the old one leaves, which keeps the
    // position in the list and means the list does not run empty when it holds a single record.
    BsListNode_t* anchor = old;
    BsListInsertAfter(multi, &anchor);
    // Has to be asked before the removal, which is given the head pointer and can change it. When
    // the old record was the head, its replacement becomes the head, so the document still starts
    // at the same place.
    const bool head = old == doc->records;
    BsListRemoveTyped(old, &doc->records);
    if (head) doc->records = multi;
    ClsFreeRecord(doc, &old);
  }
  return ERR_OK;
}

ErrorKind ClsCheckToolAxes(const Machine_t* machine, const Mop_t* mop) {
  if (machine == nullptr || mop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (machine->kind != MACHINE_4AXIS && machine->kind != MACHINE_5AXIS) return ERR_OK;
  // A missing document or tool passes this check with 0, whereas ClsToMultiAxis reports it as an
  // error.
  if (mop->cl == nullptr || mop->tool == nullptr || LeftAlone(mop)) return ERR_OK;
  const ClsDocument_t* doc = mop->cl;
  if (doc->records == nullptr) return ERR_OK;
  const CLSToolOp_t* r = doc->records;
  do {
    const Vec3_t* axis = nullptr;
    if (r->payload != nullptr && r->type == CLS_REC_GOTO_AXIS)
      axis = &static_cast<const ClsGotoAxis_t*>(r->payload)->axis;
    else if (r->payload != nullptr && r->type == CLS_REC_GOTO_MULTIAXIS)
      axis = &static_cast<const ClsGotoMultiAxis_t*>(r->payload)->axis;
    // The limit applies to the squared length, so axes shorter than about 0.9995 fail; the negated
    // comparison rejects NaN as well.
    if (axis != nullptr) {
      // A 4-axis machine turns the tool axis about its rotary axis only, so
      // the axis must stay perpendicular to it; a 5-axis machine reaches any
      // direction.
      if (!(geo::Dot(*axis, *axis) > kClsMinToolAxisLengthSq)) return ErrorFail(kClsErrNoMove, kSrc);
      // For unit vectors a dot product of 0.001 is about 0.06 degrees away from perpendicular. The
      // absolute value treats a lean to either side alike.
      if (machine->kind == MACHINE_4AXIS && std::fabs(geo::Dot(*axis, machine->axis1Direction)) >= kClsMaxToolAxisDot)
        return ErrorFail(kClsErrNoMove, kSrc);
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return ERR_OK;
}

ErrorKind ClsMachineAngles(const Machine_t* machine, const CvFrame_t* toolFrame, double* angle) {
  if (machine == nullptr || toolFrame == nullptr || angle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t letter1 = 0, letter2 = 0;
  double first[2] = {0.0, 0.0}, second[2] = {0.0, 0.0};
  const ErrorKind rc = MachineRotaryAngles(toolFrame, machine, &letter1, &letter2, first, second);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *angle = first[0];
  // The angle is passed in and out: the solution is stored first and then brought into the range
  // in place.
  if (MachineNormalizeAngle(machine->axis1RangeType, machine->axis1MinDeg, machine->axis1MaxDeg, angle) != 0)
    return ErrorFail(CLS_ERR_ROTARY_FIRST, kSrc);
  return ERR_OK;
}

ErrorKind ClsMachineAnglesChosen(const Machine_t* machine, const CvFrame_t* toolFrame, double* first,
                                 double* second) {
  if (machine == nullptr || toolFrame == nullptr || first == nullptr || second == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t letter1 = 0, letter2 = 0;
  double a[2] = {0.0, 0.0}, b[2] = {0.0, 0.0};
  ErrorKind rc = MachineRotaryAngles(toolFrame, machine, &letter1, &letter2, a, b);
  int32_t index = 0;
  // Picks the index of one pair, and both angles are then read at that same index; mixing the
  // pairs would describe a different tool direction.
  if (rc == ERR_OK) rc = MachineChooseSolution(toolFrame, machine, a, b, &index, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The ranges are judged on the solution chosen: the machine switches to
  // the other one when only that one fits.
  *first = a[index];
  *second = b[index];
  // Both axes are normalised before either result is judged. Returning after the first failure
  // would leave the second angle outside its range and make the combined code impossible.
  const int32_t fail1 =
      MachineNormalizeAngle(machine->axis1RangeType, machine->axis1MinDeg, machine->axis1MaxDeg, first);
  const int32_t fail2 =
      MachineNormalizeAngle(machine->axis2RangeType, machine->axis2MinDeg, machine->axis2MaxDeg, second);
  if (fail1 != 0) return ErrorFail(fail2 != 0 ? CLS_ERR_ROTARY_BOTH : CLS_ERR_ROTARY_FIRST, kSrc);
  if (fail2 != 0) return ErrorFail(CLS_ERR_ROTARY_SECOND, kSrc);
  // The last three entries of the axes are the frame's third axis, which is the tool direction.
  // Tilt and reach are tested after the ranges, so a range error is the one reported when several
  // checks fail.
  const Vec3_t toolAxis{toolFrame->axes.m[6], toolFrame->axes.m[7], toolFrame->axes.m[8]};
  if (MachineAxisBeyondTilt(machine->configuration, machine->nutationAngle, &toolAxis) != 0)
    return ErrorFail(CLS_ERR_ROTARY_TILT, kSrc);
  if (MachineAxisOutOfReach(machine, toolFrame) != 0) return ErrorFail(CLS_ERR_ROTARY_REACH, kSrc);
  return ERR_OK;
}
