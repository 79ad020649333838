// Writer of APT-style text CL files.
//
// The operation-list output writes a file header and then one operation at a
// time: ClsWriteText for a machining operation, ClsWriteSetupText for a
// set-up, the header writers for the operations that carry no toolpath. The
// statements are those the text CL reader (cls/ClsTextRead.h) and the posting
// engine read: GOTO, CIRCLE, FEDRAT, FEDSET, CYCLE, SPINDL, ROTABL, the
// rotary statements of 4- and 5-axis machines, and every COMMAND record as
// "major/minor".
//
// Output is narrow text, one byte per character (a character above U+00FF
// becomes "?"), numbers as C's "%f" in the C locale whatever the process
// locale, lines ended by "\n". Every writer that takes a stream returns
// ERR_WRITE (-17) when the stream reports a failed write, and writes nothing
// (ERR_OK) without a stream or without the record it writes. The rotary
// writers also run without a stream: they then only update the machine's
// last angles.
//
// Rotary angles of kernel-built records are radians and are printed in
// degrees. The machine record is changed by the writers: its last angles
// follow every rotary statement written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "tools/Machine.h"

// Results of the rotary statements: the first rotary axis out of its range
// (with the second also out), only the first, only the second, a tool axis
// tilted beyond the reach of the machine's head, and a tool axis no angles
// of the machine's arrangement reach (MachineAxisOutOfReach). The statement
// is written all the same.
enum : ErrorKind {
  CLS_ERR_ROTARY_BOTH = -1101,
  CLS_ERR_ROTARY_FIRST = -1102,
  CLS_ERR_ROTARY_SECOND = -1103,
  CLS_ERR_ROTARY_TILT = -1105,
  CLS_ERR_ROTARY_REACH = -1106,
};

// Option bits of ClsWriteText.
enum : int32_t {
  CLS_WRITE_HELICES = 0x2,  // keep HELIX/HPARMS statements instead of their linear moves
  CLS_WRITE_SPIRALS = 0x4,  // keep SPIRAL/SPARMS statements instead of their linear moves
};

// One machining operation. writeToolStatement 0 leaves out the LOADTL
// statement (the operation uses the tool of the one before); metric selects
// the millimetre feed words; options are the bits above; machine (may be
// null) selects the rotary statements of a 4- or 5-axis machine, which
// plainToolAxis replaces by plain six-value GOTO statements; diameterMode
// asks for "DIAMODE/ON" on turning operations. For a pattern instance,
// patternOwner is the operation that owns the pattern (types 300, 301, 304),
// instance its index and placement (points p -> origin + p.x X + p.y Y +
// p.z Z with the rows of its axes) where the instance lies.
ErrorKind ClsWriteText(int32_t writeToolStatement, int32_t metric, int32_t options, Machine_t* machine,
                       int32_t plainToolAxis, int32_t diameterMode, int32_t instance, const Mop_t* patternOwner,
                       const CvFrame_t* placement, const Mop_t* mop, FILE* file);

// PARTNO (when the part name is not empty), MOPNM, and one PPRINT per line
// of the operation's comment.
ErrorKind ClsWriteOperationHeader(FILE* file, const Mop_t* mop);
ErrorKind ClsWriteOperationHeader(const Mop_t* mop, FILE* file);
// The operation header, then for an operation with parameters ORIGIN with
// its origin point and FOFFSET/ON with its fixture offset when it uses one;
// *lastInstance (may be null) receives the fixture query's last-instance flag.
ErrorKind ClsWriteOriginHeader(const Mop_t* mop, FILE* file, int32_t* lastInstance);
// The operation header and MACHCTRL with the operation's machine-control
// number when it has parameters.
ErrorKind ClsWriteMachineControlHeader(const Mop_t* mop, FILE* file);
ErrorKind ClsWriteDiameterMode(FILE* file);
// MSYS/ox,oy,oz,x1,...,z3 from twelve values.
ErrorKind ClsWriteMsys(const double values[12], FILE* file);
// TLCHPT with the tool-change point, then MACHINE/<kind> and, for a 4- or
// 5-axis machine, ROTCTR and ROTAXS of its rotary axis.
ErrorKind ClsWriteToolChangePoint(FILE* file, const Machine_t* machine);

// GOTO to p when it lies more than 1e-6 from *last; *last becomes p either
// way.
ErrorKind ClsWriteGotoIfMoved(FILE* file, Vec3_t* last, const Vec3_t* p);
// RAPID and a GOTO to the machine's tool-change point; nothing when that
// point is the zero vector.
ErrorKind ClsWriteRapidToPoint(FILE* file, const Machine_t* machine);

// Rotary statements for a tool frame (its Z axis is the tool axis). The
// four-axis angle, and the chosen five-axis pair, become the machine's last
// angles. The results are 0 or the CLS_ERR_ROTARY_* codes; a stream failure
// gives ERR_WRITE, a machine of another kind or no machine ERR_BAD_ARG.
ErrorKind ClsWriteRot4Axis(FILE* file, Machine_t* machine, const CvFrame_t* toolFrame, double* angle);
ErrorKind ClsWriteRot5Axis(FILE* file, Machine_t* machine, const CvFrame_t* toolFrame, double* angle1,
                           double* angle2);
// GOTO4AX/GOTO5AX of a point with its tool axis, both given in the
// document frame; the angles are continued from the machine's last angles;
// *point receives the machine point (machine coordinates when the machine
// outputs in its own frame). toolLength is the pivot-to-tool-tip allowance.
ErrorKind ClsWriteGoto4Ax(FILE* file, Machine_t* machine, const Vec3_t* toolAxis, const CvFrame_t* docFrame,
                          double* angle, double toolLength, Vec3_t* point);
ErrorKind ClsWriteGoto5Ax(FILE* file, Machine_t* machine, const Vec3_t* toolAxis, const CvFrame_t* docFrame,
                          double first[2], double second[2], double toolLength, Vec3_t* point);
// ROTAXIS records computed as the ROT4AXIS and ROT5AXIS statements,
// appended to the document; the angles are stored in degrees, the status is
// 32 for the first axis out of its range, 64 for the second (or a tilt
// beyond reach). ERR_NO_MEMORY when the record cannot be made.
ErrorKind ClsAddRotAxisFromFrame4(Machine_t* machine, const CvFrame_t* toolFrame, double* angle,
                                  ClsDocument_t* doc);
ErrorKind ClsAddRotAxisFromFrame5(Machine_t* machine, const CvFrame_t* toolFrame, double* angle1, double* angle2,
                                  ClsDocument_t* doc);

// The statements of a set-up: SETUP, PPRINT and MSYS of its frame, its
// SETUPTYPE and the rotary position of the machine for it.
ErrorKind ClsWriteSetupText(Machine_t* machine, const MopGroup_t* setup, int32_t moveToToolChange, FILE* file);

// The moves of a document for a simulation listing: RAPID, GOTO, CIRCLE and
// MARKER statements only; "SEQNO/OFF" first when sequenceNumbers is 0.
ErrorKind ClsWriteMotionText(const ClsDocument_t* doc, int32_t sequenceNumbers, FILE* file);
