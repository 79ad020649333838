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
#include "cls/MopRecord.h"
#include "tools/Machine.h"

struct Tool_t;

// What the CL header and the writers take of a tool, by its family: the
// APT cutter values, the numbers and registers of its LOADTL and TLDATA
// statements, its length and its comment. One table for every family, so
// the header, ClsSetTool and the writers agree.
struct ClsToolValues_t {
  int32_t family;        // ToolFamily
  const char16_t* name;  // borrowed from the tool
  // d, r, e, f, a, b, h of the CUTTER statement: diameter, corner radius,
  // the two corner offsets, bottom angle, side value and height.
  double cutter[7];
  int32_t toolNumber;
  int32_t loadLength;  // 1: LOADTL names the length (milling and hole-making tools)
  double length;       // total length of the tool; 0 for turning tools
  int32_t registerMode;
  int32_t adjustRegister;
  int32_t cutcomRegister;
  double zOffset;
  const char16_t* comment;  // borrowed; null for specific tools
};

// Values of a tool; ERR_BAD_ARG for a null tool, an unknown family or a
// missing family record.
ErrorKind ClsGetToolValues(const Tool_t* tool, ClsToolValues_t* out);
// The minor texts of the CUTTER ("%f" x 7, each rounded to 5 decimals),
// LOADTL ("%d,LENGTH,%f" or "%d") and TLDATA ("%d,%d,%d,%d,%f") statements.
void ClsCutterText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]);
void ClsLoadToolText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]);
void ClsToolDataText(const ClsToolValues_t* v, char16_t out[kClsMinorCapacity]);
// The document's cutter slots from a tool: radius, corner radius, bottom
// angle, side value and height, as the text reader fills them from the
// CUTTER statement; slot 5 stays.
void ClsSetCutterSlots(const ClsToolValues_t* v, ClsDocument_t* doc);

// Brings the document in line with the tool: its toolName and cutter slots,
// and the texts of its first CUTTER, LOADTL and TLDATA commands (commands it
// does not hold are not made); with a name, its first PPRINT holding
// "OPERATION" becomes "OPERATION: <name>". -9 for a null document; a
// command text that cannot be stored gives -7 (the others are kept).
ErrorKind ClsSetTool(const char16_t* name, const Tool_t* tool, ClsDocument_t* doc);

// Operation types of set-up frames: the Z axis up, or tilted.
enum : int32_t {
  CLS_SETUP_TYPE_VERTICAL = 301,
  CLS_SETUP_TYPE_TILTED = 302,
};

// The SETUP document of a set-up (null setup: *out null and 0): commands
// SETUP with its name, MSYS with its frame and SETUPTYPE; for type 0 the
// ROTAXIS of the machine's rotary position for the frame, for type 1 (with
// homeMove) the move to the machine's home point and, on a 4-axis machine,
// a ROTAXIS with the set-up's angle (the computed one when it asks for it)
// and direction. The angles become the machine's last angles. On failure
// *out is null and nothing is left.
ErrorKind ClsCreateSetup(Machine_t* machine, const MopGroup_t* setup, int32_t homeMove, ClsDocument_t** out);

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
