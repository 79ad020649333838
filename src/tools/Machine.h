// The machine record (Machine_t): how many axes the machine tool has, where
// its rotary axes lie and which of them turn the tool or the part, the limits
// and range conventions of the rotary angles, the tool change point, the
// machine coordinate system in part coordinates, and the last rotary angles
// that were output. This module creates, copies and frees the record, reads
// and writes its two archive forms, and keeps the last-angle bookkeeping.
//
// Ownership: a record owns its machine-tool holder (machineTool), which the
// simulation attaches to the record; it copies and frees it through the
// hooks of MachineSetToolHooks. The
// CL writers update the last angles and the range-violation count; storing
// -DBL_MAX as a last angle marks "no previous angle" and restarts the count.
//
// Angles are radians except the axis limits and the nutation angle, which are
// degrees as in files and user texts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/error.h"
#include "base/tol.h"
#include "base/vec.h"

class CMachineTool;

// A 4-axis or 5-axis solver called for a machine of another kind.
enum : ErrorKind { ERR_MACHINE_KIND = -1100 };

// MachineKind: the number of axes.
enum : int32_t {
  MACHINE_3AXIS = 0,
  MACHINE_4AXIS = 1,
  MACHINE_5AXIS = 2,
  // No rotary axis; created with machine Z along part X and machine X along
  // part Y, otherwise a 3-axis machine.
  MACHINE_KIND_3 = 3,
};

// MachineConfiguration of a 4-axis machine.
enum : int32_t {
  MACHINE_CONFIG_TABLE = 0,  // the rotary axis turns the part
  MACHINE_CONFIG_HEAD = 1,   // the rotary axis turns the tool
};

// MachineConfiguration of a 5-axis machine.
enum : int32_t {
  MACHINE_CONFIG_HEAD_HEAD = 0,    // both axes turn the tool
  MACHINE_CONFIG_TABLE_TABLE = 1,  // both axes turn the part
  MACHINE_CONFIG_TABLE_HEAD = 2,   // the first turns the part, the second the tool
  MACHINE_CONFIG_3 = 3,            // table-head, scored differently when choosing
};

// MachineRangeType: the range a rotary angle must lie in. Other values
// behave like MACHINE_RANGE_DEFAULT.
enum : int32_t {
  MACHINE_RANGE_DEFAULT = 0,  // any angle
  MACHINE_RANGE_0_360 = 1,
  MACHINE_RANGE_PM180 = 2,
  MACHINE_RANGE_PM270 = 3,
  MACHINE_RANGE_PM360 = 4,
  MACHINE_RANGE_LIMITS = 5,  // the axis's own limits in degrees
};

// Bytes of the two archive forms.
enum : int32_t {
  MACHINE_ARCHIVE_RECORD_SIZE = 244,
  MACHINE_ARCHIVE_RECORD_OLD_SIZE = 152,
};

// Rotary angles within this of a range bound count as inside it.
constexpr double kMachineRangeTol = kTolPoint;
// A rotary axis direction whose component is within this of 1 in magnitude
// lies along that machine axis.
constexpr double kMachineAxisTol = kTolPoint;

struct Machine_t {
  int32_t kind;        // MachineKind
  int32_t hostOption;  // kept for the host and archived
  Vec3_t toolChangePoint;
  Vec3_t axis1Centre;     // a point on the first rotary axis
  Vec3_t axis1Direction;  // unit direction of the first rotary axis
  Vec3_t axis2Centre;
  Vec3_t axis2Direction;
  int32_t configuration;  // MachineConfiguration of the kind
  // Nonzero: the point transforms leave their results in machine coordinates.
  int32_t outputInMachineFrame;
  double gaugeLength;  // pivot-to-gauge length of a rotary head
  double lastAngle1;   // -DBL_MAX: none
  int32_t rangeViolations;
  double lastAngle2;
  double axis1MinDeg, axis1MaxDeg;
  double axis2MinDeg, axis2MaxDeg;
  int32_t axis1RangeType, axis2RangeType;  // MachineRangeType
  CMachineTool* machineTool;               // owned; null while none is attached
  Vec3_t travelMin, travelMax;             // not archived
  int32_t hostValueA, hostValueB;          // kept for the host and archived
  // The machine coordinate system in part coordinates; not archived.
  CvFrame_t frame;
  double nutationAngle;  // degrees; 0: no nutating head
};

// The machine-tool holder lives in the simulation, above this module; the
// record owns one it cannot copy or free itself. The simulation installs
// these when it makes a holder (so a record holding one always finds them).
struct MachineToolHooks_t {
  // Makes a copy of the holder, attached to the target record; on failure
  // the target is left without a holder.
  ErrorKind (*copy)(const CMachineTool* holder, Machine_t* target);
  // Destroys the holder; it clears its record's machineTool.
  void (*destroy)(CMachineTool* holder);
};
// Null removes them. The table is kept by pointer.
void MachineSetToolHooks(const MachineToolHooks_t* hooks);

// Record lifetime. MachineCopy creates the target (3-axis, inch) when
// *target is null; the target's own holder is released first, and the
// source's holder copied and attached to the target; a holder that cannot
// be copied leaves the target without one and its failure is returned
// (ERR_BAD_ARG when no hooks are installed). MachineFree frees the holder too.
ErrorKind MachineCreate(int32_t metric, int32_t kind, Machine_t** out);
ErrorKind MachineCopy(const Machine_t* source, Machine_t** target);
void MachineFree(Machine_t** m);

// Archive records. A reader hands out a new record, or on any failure leaves
// *out null with nothing allocated.
ErrorKind MachineWrite(FILE* stream, const Machine_t* m);
ErrorKind MachineRead(FILE* stream, Machine_t** out);
ErrorKind MachineReadOld(FILE* stream, Machine_t** out);

// 1 when the angle (radians) lies in the range of the type, else 0.
int32_t MachineAngleInRange(int32_t type, double minDeg, double maxDeg, double angle);

// Last-angle bookkeeping; a null record is ignored.
void MachineSetLastAngles(Machine_t* m, double angle1, double angle2);
void MachineSetLastAngle1(Machine_t* m, double angle);
void MachineSetLastAngle2(Machine_t* m, double angle);

// *out = 0 when the first rotary axis is vertical, else 1 when the second is,
// else -1.
ErrorKind MachineVerticalAxis(const Machine_t* m, int32_t* out);
// The machine frame axis a 4-axis machine's rotary axis lies along: Y for an
// axis along Y, else X. ERR_BAD_ARG, untraced, for any other kind.
ErrorKind MachineRotaryAxisFrameAxis(const Machine_t* m, Vec3_t* out);

// Owning handle for C++ callers.
struct MachineDeleter {
  void operator()(Machine_t* m) const { MachineFree(&m); }
};
using MachinePtr = std::unique_ptr<Machine_t, MachineDeleter>;
