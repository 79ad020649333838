// Tool and set-up data in CL documents.
//
// A document carries its tool twice: in its header (toolName and the cutter
// values) and in the texts of its CUTTER, LOADTL and TLDATA commands, which
// the posting engine and the text writer pass on. ClsSetTool brings both in
// line with a tool after an operation's tool has changed. The set-up
// functions make the small documents of set-up steps: the SETUP document of a
// set-up with its MSYS frame and rotary position, the move to the machine's
// home point, the names and frames of pattern instances, and the operation
// type of a set-up frame.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "cls/CLS.h"
#include "tools/Machine.h"

// Operation types of set-up frames: the Z axis up, or tilted.
enum : int32_t {
  CLS_SETUP_TYPE_VERTICAL = 301,
  CLS_SETUP_TYPE_TILTED = 302,
};

// RAPID and a GOTO to the machine's home point (its tool-change point);
// nothing when that point is the origin.
ErrorKind ClsAddHomeMove(const Machine_t* machine, ClsDocument_t* doc);
// Document i of the array is named "<base name><i>" and takes the base's id
// and stamp, and the frame of its own MSYS command (identity without one).
// Nothing for a null base or array.
ErrorKind ClsNameInstances(const ClsDocument_t* base, ArrayPtr_t* instances);
// CLS_SETUP_TYPE_VERTICAL when the document's MSYS Z axis is (0, 0, 1),
// else CLS_SETUP_TYPE_TILTED.
int32_t ClsSetupTypeFromFrame(const ClsDocument_t* doc);
