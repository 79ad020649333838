// The parameter fix-up the caller runs after loading or editing an
// operation: values derived from others (2-axis depths from top and bottom,
// step-downs from level counts, the stepover of several profile passes),
// older codes of the cut direction and of the lead kinds moved into their
// current meaning, and the colour commands of the toolpath turned into move
// kinds. It lives above the operations because it asks the 3-axis frame for
// the stepover; it changes values in place and reports nothing.
#pragma once

#include <cstdint>

#include "cls/MopRecord.h"

// metric: nonzero for millimetre operations (the step-down of type 102).
void MopNormalizeParams(int32_t metric, Mop_t* mop);
