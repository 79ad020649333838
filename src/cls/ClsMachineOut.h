// Direct machine-command output: an operation's CL document in the compact,
// semicolon-terminated command language of a small machine controller.
//
// Coordinates are written as value x scale rounded to the nearest whole
// unit, feeds in the controller's unit (the integer part of feed / 60 for
// millimetre parts, feed x 25.4 / 60 for inch parts), the spindle speed as
// one of sixteen speed classes, and rotary-table and 4-axis positions with
// their angles in degrees. A hole of a cycle ends at its R plane: the move
// after a hole list first rises over the last hole to the height it travels
// at, so that it never cuts a corner through the part beside the hole. The
// operation-list output opens the file, writes its header once and calls
// ClsWriteMachineSetup for a set-up and ClsWriteMachineCommands for every
// other operation, passing the last feed and spindle speed written so
// far, which these functions update.
//
// Every writer returns ERR_WRITE (-17) when the stream reports a failed
// write; without an operation, a document or a stream nothing is written.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/error.h"
#include "cls/CLS.h"
#include "cls/MopRecord.h"
#include "tools/Machine.h"

// Spindle speed class 0-15 of a speed in revolutions per minute (the sense
// of rotation does not count).
int32_t ClsSpindleClass(double speed);

// One operation. newTool 0 leaves out the tool statement (no tool, or the
// tool of the operation before); lastFeed and lastSpindle hold the feed and
// spindle speed written last, compared by their integer parts. The machine
// (may be null) is needed for moves with a tool axis; without it they are
// not written.
ErrorKind ClsWriteMachineCommands(int32_t newTool, const Mop_t* mop, const Tool_t* tool, const ClsDocument_t* doc,
                                  int32_t metric, double scale, const ToolFeedsSpeeds_t* feeds, double* lastFeed,
                                  double* lastSpindle, const Machine_t* machine, FILE* file);
// The rotation of a set-up of type 1; nothing for other set-ups.
ErrorKind ClsWriteMachineSetup(const Machine_t* machine, const MopGroup_t* setup, double scale,
                               int32_t moveToToolChange, FILE* file);
// The rotary-table statements of a rotary set-up operation (type 101) alone.
ErrorKind ClsWriteRotaryTableCommands(const Mop_t* mop, const ClsDocument_t* doc, double scale, FILE* file);
