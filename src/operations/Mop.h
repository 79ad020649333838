// The machining operation record Mop_t. Its layout, its parameter blocks and
// the queries the CL writers ask of it (coolant, fixture offset, origin
// point) are declared with the CL output that reads them (cls/MopRecord.h);
// this module owns the operations. The classification of an operation by its
// type code applies the tables of cls/ClsOpType.h.
#pragma once

#include <cstdint>

#include "cls/ClsOpType.h"
#include "cls/MopRecord.h"

// Classification of the operation's type code (the operation must be valid).
int32_t MopGetClass(const Mop_t* mop);
int32_t MopTypeGroup(const Mop_t* mop);
int32_t MopIsSurfaceType(const Mop_t* mop);

