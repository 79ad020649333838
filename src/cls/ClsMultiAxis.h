// Multi-axis conversion of an operation's CL document for a 4- or 5-axis
// machine: GOTO-with-axis records become multi-axis GOTOs carrying the rotary
// angles of the machine (and the point and axis its kinematics give), and the
// checks of tool axes and tool positions against the machine. The kinematics
// are the machine record's (tools/MachineAngles.h, tools/MachineMotion.h).
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
#include "tools/Machine.h"

// Tolerances of the tool-axis check: a tool axis must be a unit vector, and
// on a 4-axis machine perpendicular to the rotary axis.
constexpr double kClsMinToolAxisLengthSq = 0.999;
constexpr double kClsMaxToolAxisDot = 0.001;

// Replaces every GOTO with axis of the operation's document, in place, by a
// multi-axis GOTO with the angles of the machine's step (the chosen solution
// first, the other after it) and the point and axis it gives; the pivot is
// the head's gauge length plus the tool's length where the machine turns the
// tool. Machines of other kinds give zero angles and keep the point and axis.
// Turning and hole-making operations and the types 151, 152, 302 and 303 are
// left as they are. -2 for an operation without a document or tool. The
// records are all made before any is replaced; on failure the document and
// the machine's last angles are as they were.
ErrorKind ClsToMultiAxis(Machine_t* machine, const Mop_t* mop);

// -19 when a tool axis of a GOTO with axis or multi-axis GOTO is not of unit
// length or, on a 4-axis machine, not perpendicular to the rotary axis. 0 for
// machines that are neither 4- nor 5-axis and for operations that the
// conversion leaves alone.
ErrorKind ClsCheckToolAxes(const Machine_t* machine, const Mop_t* mop);

// The tool-position checks answer with the rotary results of the text
// writer (CLS_ERR_ROTARY_*).
// The first rotary angle of the first solution for the tool frame, brought
// into the first axis's range; -1102 when no turn of it lands inside.
ErrorKind ClsMachineAngles(const Machine_t* machine, const CvFrame_t* toolFrame, double* angle);
// Both angles of the solution the machine chooses for the tool frame;
// -1101, -1102 or -1103 when angles fail their ranges, -1105 when the tool
// axis tilts beyond the head's reach, -1106 when no angles of the machine's
// arrangement reach it. The angles are written in every case.
ErrorKind ClsMachineAnglesChosen(const Machine_t* machine, const CvFrame_t* toolFrame, double* first,
                                 double* second);
