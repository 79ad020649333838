// The NURBS library as the kernel calls it: every record, context and call
// (NlibTypes.h lists the files and the rules they share).
#pragma once

#include "nurbs/NlibBox.h"
#include "nurbs/NlibEdit.h"
#include "nurbs/NlibEval.h"
#include "nurbs/NlibFit.h"
#include "nurbs/NlibInvert.h"
#include "nurbs/NlibMeasure.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibOffset.h"
#include "nurbs/NlibPrimitive.h"
#include "nurbs/NlibRecord.h"
#include "nurbs/NlibShape.h"
#include "nurbs/NlibTess.h"
#include "nurbs/NlibTypes.h"
#include "nurbs/NlibXform.h"
