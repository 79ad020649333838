// Drilling-cycle expansion: the moves of a CYCLE record's drilling cycle at
// one hole, written into the record's nested document for consumers that
// cannot interpret the compact cycle (simulation, machine-command output).
//
// The cycle fields used are variant, tapKind, depth, clearance (the height of
// the R plane above the hole point) and increment (the peck step). A cycle
// pecks when its variant is 2 or 4 or its tapKind 24; between pecks variant 4
// and tapKind 24 retract by one step (chip breaking), variant 2 to the R plane
// (deep pecking). The sequence is TRANSFER to the clearance point, TRANSFER
// to the R plane, CUT down to the bottom (by pecks) and back to the R plane,
// TRANSFER to the retract point.
//
// The new nested document is built aside and replaces the old one only when
// complete: a failure leaves the record as it was.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "cls/CLS.h"

// A cycle asking for more pecks than this is refused (-2): its moves could
// not be held.
constexpr int32_t kClsMaxPecks = 1 << 20;

// Along Z: the clearance point C and retract point R give the heights above
// the hole point H. The frame is copied into the nested document.
ErrorKind ClsCycleExpand(const CvFrame_t* frame, const Vec3_t* clearance, const Vec3_t* hole, const Vec3_t* retract,
                         CLSToolOp_t* cycle);
// Radially about the axis line through A along V (holes on a turned part):
// GOTO-with-axis moves along u, the unit vector from the line to H. The first
// and last positions lie on the rays along u at the distances of C and R from
// the line. -3 when H lies on the line.
ErrorKind ClsCycleExpandAxis(const Vec3_t* axisPoint, const Vec3_t* axisVector, const CvFrame_t* frame,
                             const Vec3_t* clearance, const Vec3_t* hole, const Vec3_t* retract, CLSToolOp_t* cycle);

// True for a CYCLE record that opens a run of hole cycles as CL text gives
// them: a hole cycle (onFlag 1) without moves of its own; the linear moves
// after it up to the next CYCLE record are its holes.
bool ClsCycleOpensHoles(const CLSToolOp_t* record);
// The moves of such a cycle at the hole of one of those moves, into a new
// document (*out, the caller's): clearance and retract points at the R
// plane above the hole point, the frame copied in. -2 for a null argument
// or numbers no cycle can be drilled with (not finite, more pecks than
// kClsMaxPecks); *out is then untouched.
ErrorKind ClsCycleHoleMoves(const CvFrame_t* frame, const ClsCycle_t* cycle, const Vec3_t* hole, ClsDocument_t** out);

// The hole cycles of a document as CL text gives them: a CYCLE that starts
// a hole cycle, the linear moves to its holes, and the CYCLE/OFF record
// after them. Before each such move a copy of the cycle is put, expanded at
// that hole (clearance and retract points at the R plane above it, the
// document's MSYS frame), and the move becomes a cycle point
// (CLS_MOVEFLAG_CYCLE_POINT): a consumer that walks straight moves (the
// simulation) then drills every hole and never moves to a hole point at
// the top. A cycle that already has a nested document, and the moves after
// it, are left as they are. The new record list is built aside and replaces
// the old only when complete. -9 for a null document.
ErrorKind ClsCycleExpandHoles(ClsDocument_t* doc);
