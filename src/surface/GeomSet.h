// The geometry set (GeomSet_t): the curve counterpart of the part geometry, a
// container of 3D traces (and, with the NURBS library, of NURBS curves) with
// one box and a change stamp. It holds the curves of a machining operation;
// the clearance plane of the drivers takes the top of the curves from its
// box.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "trace/trace.h"

struct NlibContext;

constexpr int kGeomSetTextUnits = 256;

struct GeomSet_t {
  int32_t leadingValue;                 // read and written by no operation of the set
  char16_t leadingText[kGeomSetTextUnits];  // read and written by no operation of the set
  int32_t sourceKind;
  int32_t metric;
  TraceListNode_t* traces;   // owned, in insertion order
  Ring_t* curves;            // NURBS curve pointers; null until the first curve
  NlibContext* nurbsContext;  // null until opened
  Box_t box;                 // covers the traces
  int32_t changeStamp;
};

ErrorKind GeomSetCreate(int32_t metric, int32_t sourceKind, GeomSet_t** out);
// Frees the traces, the curve ring and the record; nulls the handle.
void GeomSetFree(GeomSet_t** set);
// Takes the trace over: widens the box and appends a node with a new stamp.
ErrorKind GeomSetAddTrace(Trace_t* trace, GeomSet_t* set);
// Traces plus curves; 0 for null.
int32_t GeomSetCount(const GeomSet_t* set);
ErrorKind GeomSetGetBox(const GeomSet_t* set, Box_t* out);
// The box becomes the union of the traces' boxes (empty without traces).
ErrorKind GeomSetUpdateBox(GeomSet_t* set);
