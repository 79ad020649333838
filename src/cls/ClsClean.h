// Clean-up steps a toolpath passes through after it is built: repeated PAINT
// and MARKER records, moves with coordinates that are not numbers, the Z
// ceiling, PAINT/COLOR records turned into move-kind markers, CYCLE records
// replaced by their nested moves, and the release of one record.
//
// Each step keeps the relative order of the records it does not touch.
// Replacements are built aside and spliced in once complete, so a failure
// part-way loses and duplicates no record.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "cls/CLS.h"

// Drops a PAINT whose value repeats the last PAINT's, a MARKER repeating the
// last marker (a TRANSFER only right after a kept TRANSFER), then every
// move-kind marker followed by another (the list read as a ring). -9 for null.
ErrorKind ClsRemoveRepeats(ClsDocument_t* doc);
// Frees GOTO, GOTO with axis, multi-axis GOTO and CIRCLE records with a
// coordinate that is not a number. -9 for null.
ErrorKind ClsRemoveInvalidMoves(ClsDocument_t* doc);
// Replaces each arc that rises above the ceiling by GOTOs at its chord
// points (from the GOTO before it to the linear move after it), then lowers
// every linear move above the ceiling onto it. -9 for null.
ErrorKind ClsClampZ(double ceiling, ClsDocument_t* doc);
// Every PAINT "COLOR" record becomes the marker of its colour's move kind.
// -9 for null.
ErrorKind ClsColorFeedsToMarkers(ClsDocument_t* doc);
// Replaces each CYCLE by copies of its nested document's records (nothing
// for a cycle without one). When a copy fails the cycle stays whole and the
// code is returned. 0 for a null or empty document.
ErrorKind ClsExpandCycles(ClsDocument_t* doc);
// Unlinks the record, releases its payload into the document's pool; *record
// becomes null.
void ClsRecycleRecord(ClsDocument_t* doc, CLSToolOp_t** record);
