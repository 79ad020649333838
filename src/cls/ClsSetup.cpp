// The set-up of a CL document for a machine: the SETUP, MSYS and SETUPTYPE
// commands with the rotary axis angles of the set-up's frame, the home move,
// and the names and frames of a document's instances. It builds on the tool
// data, the header frames and the machine angles below it.
#include <cmath>
#include <string>

#include "base/UStr.h"
#include "base/tol.h"
#include "cls/ClsBuild.h"
#include "cls/ClsHeader.h"
#include "cls/ClsMultiAxis.h"
#include "cls/ClsTextOut.h"
#include "cls/ClsTextWrite.h"
#include "cls/ClsToolData.h"
#include "cls/internal/ClsMinorText.h"
#include "tools/Machine.h"

namespace {

const char kSrc[] = "src/CLS";

}  // namespace

// Appends a RAPID record followed by a GOTO to the machine's tool change point, so the move home
// is made at rapid. The caller owns the document and has to discard it on failure, since a failed
// GOTO leaves the RAPID already in the list.
ErrorKind ClsAddHomeMove(const Machine_t* machine, ClsDocument_t* doc) {
  if (machine == nullptr || doc == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t& home = machine->toolChangePoint;
  // A point within kTolZero of zero on all three coordinates counts as not set and adds nothing,
  // with success. (0, 0, 250) differs on z alone and still gives a move.
  if (std::fabs(home.x) <= kTolZero && std::fabs(home.y) <= kTolZero && std::fabs(home.z) <= kTolZero) return ERR_OK;
  CLSToolOp_t* rapid = nullptr;
  ErrorKind rc = ClsNewRecord(CLS_REC_RAPID, doc, &rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAppendRecord(doc, rapid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ClsAddGoto(&home, nullptr, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Gives each document the base's name with its index behind it, plus the base's id and stamp. From
// the base name "OP" the entries become "OP0", "OP1" and so on; a null entry is skipped but still
// uses up its index.
ErrorKind ClsNameInstances(const ClsDocument_t* base, ArrayPtr_t* instances) {
  if (base == nullptr || instances == nullptr) return ERR_OK;
  for (int i = 0; i < ArrayPtrCount(instances); ++i) {
    ClsDocument_t* d = static_cast<ClsDocument_t*>(ArrayPtrAt(instances, i));
    if (d == nullptr) continue;
    std::u16string name;
    for (int n = 0; n < kClsNameCapacity && base->name[n] != 0; ++n) name += base->name[n];
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    UStrCopyBounded(d->name, kClsNameCapacity, name.c_str());
    d->id = base->id;
    d->stamp = base->stamp;
    // The frame is reset to the identity first, so a document for which ClsMsysFrame returns 0
    // doesn't keep an old frame.
    d->origin = {0, 0, 0};
    d->axes = Mat3_t{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Vec3_t origin;
    Mat3_t axes;
    if (ClsMsysFrame(d, &origin, &axes) != 0) {
      d->origin = origin;
      d->axes = axes;
    }
  }
  return ERR_OK;
}

// Looks only at the third row of the axes, the z direction. (0, 0, 1) within kTolZero is vertical
// even when x and y are turned about it; (0, 0, -1) is off by 2 and therefore tilted, as is a null
// document.
int32_t ClsSetupTypeFromFrame(const ClsDocument_t* doc) {
  if (doc == nullptr) return CLS_SETUP_TYPE_TILTED;
  const double* z = &doc->axes.m[6];
  const bool up = std::fabs(z[0]) <= kTolZero && std::fabs(z[1]) <= kTolZero && std::fabs(z[2] - 1.0) <= kTolZero;
  return up ? CLS_SETUP_TYPE_VERTICAL : CLS_SETUP_TYPE_TILTED;
}

namespace {

// Writes SETUP, MSYS and SETUPTYPE in that order, then the rotary record that fits the machine. A
// setupType other than 0 or 1 ends after MSYS, and a null machine gets the commands without
// angles.
ErrorKind AppendSetup(Machine_t* machine, const MopGroup_t* setup, int32_t homeMove, ClsDocument_t* doc) {
  ErrorKind rc = ClsAddCommand(u"SETUP", setup->name, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ClsTextOut msys(nullptr);
  // The MSYS text is twelve values parted by commas, the origin and then the nine axis entries in
  // array order. Origin (0, 0, 50) with identity axes gives 0, 0, 50, 1, 0, 0, 0, 1, 0, 0, 0, 1.
  msys.Num(setup->frameOrigin.x).Char(',').Num(setup->frameOrigin.y).Char(',').Num(setup->frameOrigin.z);
  for (double v : setup->axes.m) msys.Char(',').Num(v);
  char16_t text[kClsMinorCapacity];
  ClsStoreMinorText(msys.Buffer(), text);
  rc = ClsAddCommand(u"MSYS", text, doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const CvFrame_t frame = {setup->frameOrigin, setup->axes};
  if (setup->setupType == 0) {
    rc = ClsAddCommand(u"SETUPTYPE", u"0", doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (machine != nullptr && machine->kind == MACHINE_5AXIS) {
      double a1 = 0, a2 = 0;
      rc = ClsAddRotAxisFromFrame5(machine, &frame, &a1, &a2, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The machine is changed here as well as the document: it remembers the angles that were
      // just written.
      MachineSetLastAngles(machine, a1, a2);
    } else if (machine != nullptr && machine->kind == MACHINE_4AXIS) {
      double a = 0;
      rc = ClsAddRotAxisFromFrame4(machine, &frame, &a, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      MachineSetLastAngles(machine, a, 0.0);
    }
  } else if (setup->setupType == 1) {
    rc = ClsAddCommand(u"SETUPTYPE", u"1", doc);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The home move goes in before the rotary record, so the tool has left the part when the axis
    // turns.
    if (homeMove != 0 && machine != nullptr) {
      rc = ClsAddHomeMove(machine, doc);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    if (machine != nullptr && machine->kind == MACHINE_4AXIS) {
      double computed = 0;
      // An angle out of range is kept as the record's status.
      const ErrorKind status = ClsMachineAngles(machine, &frame, &computed);
      MachineSetLastAngles(machine, computed, 0.0);
      // The record takes degrees, so only the computed angle is converted: a computed pi/2 becomes
      // 90, while a given angle of 45 passes through as it is.
      const double degrees = setup->autoAngle != 0 ? AngleRadToDeg(computed) : setup->angle;
      rc = ClsAddRotAxis(0, nullptr, degrees, setup->rotaryDirection == 1 ? 1 : 0, nullptr, 0, 0, status, doc,
                         nullptr);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

// A null setup is no error and leaves the output null. On failure the half-built document is
// destroyed and the output stays null; on success the caller owns the document.
ErrorKind ClsCreateSetup(Machine_t* machine, const MopGroup_t* setup, int32_t homeMove, ClsDocument_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (setup == nullptr) return ERR_OK;
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = ClsCreate(&doc);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  doc->id = 0;
  rc = AppendSetup(machine, setup, homeMove, doc);
  if (rc != ERR_OK) {
    ClsDestroy(&doc);
    return ErrorFail(rc, kSrc);
  }
  *out = doc;
  return ERR_OK;
}
