// NURBS work contexts as the kernel holds them: create and close, the
// process-wide default context, and the merge that moves every block of one
// context into another when one geometry absorbs another.
//
// Every library record lives in a work context (nurbs/NlibMemory.h). Part
// geometries, geometry sets and shells own one each; parallel workers and
// single jobs open their own; code without an owner at hand uses the default
// context, which is opened on first use and stays open until
// NlibDefaultContextClose (the reset the test fixtures call, so that no block
// is left at exit). Nothing here locks: the default context serves one thread
// at a time, and a merge needs both contexts idle.
#pragma once

#include "base/error.h"
#include "nurbs/NlibTypes.h"

// A new zero-filled context, opened; ERR_NO_MEMORY when it cannot be had.
// The caller closes it with NlibContextClose and frees it with delete.
ErrorKind NlibContextCreate(NlibContext** out);
// Closes the context (every block still listed is released); the block
// itself stays with its owner. NULL does nothing.
void NlibContextClose(NlibContext* context);

void NlibDefaultContextOpen();
NlibContext* NlibDefaultContext();
void NlibDefaultContextClose();

// Moves every block of `source` onto the end of the lists of `target`; the
// source is left empty and open. Nothing happens unless both are given.
void NlibContextMerge(NlibContext* source, NlibContext* target);
// The move itself: both given and different, else nothing.
void NlibContextMoveLists(NlibContext* source, NlibContext* target);
