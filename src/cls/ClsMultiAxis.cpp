#include "cls/ClsMultiAxis.h"

#include <cmath>

#include "cls/ClsOpType.h"
#include "cls/ClsQuery.h"
#include "tools/MachineAngles.h"
#include "tools/MachineMotion.h"

namespace {

const char kSrc[] = "src/CLS";

// Operation types whose documents hold no tool positions to convert.
bool LeftAlone(const Mop_t* mop) {
  const int32_t c = MopTypeGetClass(mop->type);
  if (c == MOP_CLASS_TURNING || c == MOP_CLASS_HOLE) return true;
  switch (mop->type) {
    case 151:
    case 152:
    case 302:
    case 303: return true;
    default: return false;
  }
}

double Dot(const Vec3_t& a, const Vec3_t& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

ErrorKind ClsCheckToolAxes(const Machine_t* machine, const Mop_t* mop) {
  if (machine == nullptr || mop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (machine->kind != MACHINE_4AXIS && machine->kind != MACHINE_5AXIS) return ERR_OK;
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
    if (axis != nullptr) {
      // A 4-axis machine turns the tool axis about its rotary axis only, so
      // the axis must stay perpendicular to it; a 5-axis machine reaches any
      // direction.
      if (!(Dot(*axis, *axis) > kClsMinToolAxisLengthSq)) return ErrorFail(kClsErrNoMove, kSrc);
      if (machine->kind == MACHINE_4AXIS && std::fabs(Dot(*axis, machine->axis1Direction)) >= kClsMaxToolAxisDot)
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
  if (rc == ERR_OK) rc = MachineChooseSolution(toolFrame, machine, a, b, &index, nullptr, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The ranges are judged on the solution chosen: the machine switches to
  // the other one when only that one fits.
  *first = a[index];
  *second = b[index];
  const int32_t fail1 =
      MachineNormalizeAngle(machine->axis1RangeType, machine->axis1MinDeg, machine->axis1MaxDeg, first);
  const int32_t fail2 =
      MachineNormalizeAngle(machine->axis2RangeType, machine->axis2MinDeg, machine->axis2MaxDeg, second);
  if (fail1 != 0) return ErrorFail(fail2 != 0 ? CLS_ERR_ROTARY_BOTH : CLS_ERR_ROTARY_FIRST, kSrc);
  if (fail2 != 0) return ErrorFail(CLS_ERR_ROTARY_SECOND, kSrc);
  const Vec3_t toolAxis{toolFrame->axes.m[6], toolFrame->axes.m[7], toolFrame->axes.m[8]};
  if (MachineAxisBeyondTilt(machine->configuration, machine->nutationAngle, &toolAxis) != 0)
    return ErrorFail(CLS_ERR_ROTARY_TILT, kSrc);
  return ERR_OK;
}
