// Reading a filled scan-line buffer back and post-processing its contours:
// z values of a 2D trace from the buffer's lines, chaining open contour
// pieces end to end, closing contours that come back to their start, and
// the scan pass that tiles a box, fills and traces a buffer per tile.
//
// Traces handed in stay the caller's; the list operations consume and
// rebuild the lists they are given. Failures are traced with the module
// name "SBUFFScan".
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffTrace.h"
#include "trace/trace.h"

// Records within this in XY of a point give its z directly; pairs of
// records closer than this give none.
constexpr double kSbuffScanPointTol = 1e-6;
// Interpolation parameters are accepted within these bounds.
constexpr double kSbuffScanParamLow = -1e-14;
constexpr double kSbuffScanParamHigh = 1.00000000000001;
// Chaining: traces closable within this go to the result unchanged; gaps
// within it count as equal.
constexpr double kSbuffChainTol = 1e-6;
constexpr double kSbuffChainFar = 1e21;
// Contours whose end records lie within this many cells are closed by
// SbuffScanCloseContours when they turn back towards their start.
constexpr int32_t kSbuffScanCloseCells = 3;

// End-gap flags of traces A and B: the pair of ends at the smallest XY gap
// is the highest bit set.
enum : int32_t {
  SBUFF_GAP_END_START = 1,
  SBUFF_GAP_END_END = 2,
  SBUFF_GAP_START_START = 4,
  SBUFF_GAP_START_END = 8,
};

// The records of column line ix whose iy equals iy (onColumnLine non-zero)
// or of row line iy whose ix equals ix, in line order, into list (cleared
// first); 1 when there are any.
int32_t SbuffCellRecords(int32_t onColumnLine, const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines, int32_t ix,
                         int32_t iy, ArrayPtr_t* list);
// 1 with out = (p.x, p.y, z) from the records (ring nodes of one line, one
// cell) around p; 0 when they give no z.
int32_t SbuffInterpolateZ(const Vec3_t* p, const ArrayPtr_t* list, Vec3_t* out);
// The crossings of the trace with the buffer's grid lines, each with its z
// from the lines where records bracket it; *out null when there is no
// crossing. ERR_EMPTY for a missing trace or buffer.
ErrorKind SbuffScanPoints(const Trace_t* trace, const Sbuff_t* buf, Trace_t** out);
// The smallest XY gap between the ends of A and B and its flags; DBL_MAX
// and 0 when either is missing.
ErrorKind SbuffScanEndGap(const Trace_t* a, const Trace_t* b, double* distance, int32_t* flags);
// 1 when the trace has more than 2 vertices, its ends lie within the
// distance in XY and it is longer than the distance.
int32_t SbuffScanIsClosable(double distance, const Trace_t* trace);
// Joins open pieces whose ends lie within the distance, nearest first, and
// closes what comes back to its start. The list is rebuilt in place.
ErrorKind SbuffScanChainTraces(double distance, TraceListNode_t** list);
// Closes contours of scan-line records that end near their start and turn
// back towards it.
ErrorKind SbuffScanCloseContours(TraceListNode_t* list);

// ---- Scan passes ---------------------------------------------------------------

// A scan pass never sets up more lines than this per direction per tile.
constexpr double kSbuffScanMaxLines = 1000.0;
// At least this many lines across the longer side of the box.
constexpr double kSbuffScanMinLines = 100.0;
// Vertices within this share of the mean tolerance of the chord are dropped
// from the contours of a scan pass.
constexpr double kSbuffScanVertexShare = 0.1;

// The spacing of a scan pass: the width factor times the ball cut width,
// at most the maximum spacing, at least the mean tolerance, and at least
// 100 lines across the longer side of the box (which must have extent).
ErrorKind SbuffScanSpacing(const ProjSetup_t* setup, double maximumSpacing, double widthFactor, const Box_t* box,
                           double* spacing);
// Tiles of a scan pass along x and y: one tile along a side that needs at
// most 1000 lines, else n tiles of whole spacings.
ErrorKind SbuffScanTiles(const Box_t* box, double spacing, int32_t* countX, int32_t* countY, double* widthX,
                         double* widthY);
// Tiles the box, sets up, fills (SbuffFill) and traces the buffer per tile,
// then chains, closes and cleans the contours, whose records carry their
// cell indices over the whole box; the contours are appended to *out.
// ERR_EMPTY for a missing set-up or buffer.
ErrorKind SbuffScanContours(CProgressMonitor* monitor, double maximumSpacing, double widthFactor, const Box_t* box,
                            ProjSetup_t* setup, Sbuff_t* buf, void* testData, SbuffEdgeTest test, void* handlerData,
                            SbuffEdgeHandler handler, void* takeData, SbuffTakeRecord take, SbuffJoinContours join,
                            TraceListNode_t** out);
