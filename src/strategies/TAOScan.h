// Slope regions on scan-line buffers: the parts of the part whose surface
// under the tool falls in one slope class (flat areas, steep areas facing a
// direction, the hill area around the flat areas), returned as closed 2D
// traces at z 0 with the region on their left.
//
// Tool positions are classed by the slope test of the height buffers
// (TaoClassifyPosition, buffers/TAO.h; class 0 is the region, a position
// without contact is class 1). A scan-line buffer laid over the part's box
// (in tiles of at most 1000 lines a side) is filled with the class changes
// along its lines; its contours are chained across tile borders, refined by
// projections across them, oriented by a probe across each, cleaned and,
// for the hill area, grown and shrunk around the flat areas inside the
// box's rectangle.
//
// Boundary points: at a class change between two consecutive positions the
// position on the region side in mode 0 (and 256), in the other modes the
// one on the class-1 side when it has contact, else the region side's.
//
// Ownership: the settings, the positions array, the projection context and
// the working list live for one call of TaoScanRegions. The scan buffer is
// the caller's (set up again per tile, left set up for the last one); the
// traces appended to the caller's list are the caller's (TraceFreeList). A
// failure leaves the caller's list as it was. Failures are traced with the
// module name "TAOScan".
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "buffers/TAO.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// Modes of TaoScanRegions (class 0 is the region).
enum TaoScanMode : int32_t {
  TAO_SCAN_FLAT = 0,          // normal within the angle of vertical
  TAO_SCAN_WALL_ALONG = 1,    // steep, in the Z range, facing within 45 degrees of the direction
  TAO_SCAN_WALL_ACROSS = 16,  // steep, in the Z range, facing 45 degrees or more off it
  TAO_SCAN_STEEP = 17,        // steep, in the Z range
  TAO_SCAN_HILL = 256,        // the area around the flat areas
};

// Mode 256: an offset of the flat regions left nothing.
enum : ErrorKind { ERR_TAO_SCAN_NO_FLAT = -34 };

// At most this many lines a side per tile, at least this many along the
// box's longer side.
constexpr double kTaoScanMaxTileLines = 1000.0;
constexpr double kTaoScanMinLines = 100.0;
// Segments shorter than this (squared 3D length) decide no side.
constexpr double kTaoScanMinSegment2 = 1e-6;
// Gaps closed around the containment clip, in line spacings.
constexpr double kTaoScanGapSpacings = 3.0;
// Hill area: offset tolerance and final simplification, in mean tolerances.
constexpr double kTaoScanOffsetTols = 5.0;
constexpr double kTaoScanHillCleanShare = 0.1;

// The class of a position for the side test (0 the region, 1 not).
typedef int32_t (*TaoScanClassifyFn)(void* data, const TposResult_t* pos);

// The regions of the mode's class 0 over the part of the set-up, appended
// to *out (or becoming it). angle in radians; direction read whole in
// modes 1 and 16 (null: none); levels stored for the slope test;
// containment, when given, is oriented in place and the result clipped to
// it. ERR_EMPTY for a null set-up, a set-up without tool or part, or a null
// buffer; ERR_BAD_ARG for a null out, an angle that is not a number or a
// part box without extent in X and Y; ERR_CANCELLED; ERR_TAO_SCAN_NO_FLAT
// (mode 256) when the flat regions vanish. No class change anywhere gives
// success with nothing appended.
ErrorKind TaoScanRegions(CProgressMonitor* progress, int32_t mode, double angle, double zMin, double zMax,
                         const Vec3_t* direction, TahLevel_t* levels, ProjSetup_t* setup, double maxSpacing,
                         Sbuff_t* sbuff, TraceNestNode_t* containment, TraceListNode_t** out);

// The scan over the box: spacing, tiles, fill and contour tracing per tile,
// whole-box cell indices, chaining across tile borders and clean-up. The
// contours (TraceVertex_t payloads) are appended to *out; *spacing gets the
// line spacing used.
ErrorKind TaoScanTraceBoundaries(CProgressMonitor* progress, double maxSpacing, const Box_t* box, ProjSetup_t* setup,
                                 Sbuff_t* sbuff, TaoSettings_t* settings, double* spacing, TraceListNode_t** out);

// +1 when the region lies left of the trace, -1 when right, 0 undecided:
// the first segment whose probe (half-length h, horizontal, through its
// midpoint) starts in one class and ends in the other decides.
ErrorKind TaoScanTraceSide(double h, ProjContext_t* context, Array_t* positions, TaoSettings_t* settings,
                           const Trace_t* trace, int32_t* side);
// The same with any position class.
ErrorKind TaoScanTraceSideBy(double h, ProjContext_t* context, Array_t* positions, TaoScanClassifyFn classify,
                             void* classData, const Trace_t* trace, int32_t* side);
// Every trace of the list: reversed on -1, freed on 0, kept on +1, the
// order kept.
ErrorKind TaoScanOrientTraces(double h, TaoSettings_t* settings, Array_t* positions, ProjContext_t* context,
                              TraceListNode_t** list);
ErrorKind TaoScanOrientTracesBy(double h, TaoScanClassifyFn classify, void* classData, Array_t* positions,
                                ProjContext_t* context, TraceListNode_t** list);

// 1 with the boundary point (by the side rule) of the first class change
// projecting from a to b; 0 without a change, context or projection. a and
// b get the heights of valid end positions.
int32_t TaoScanFindCrossing(TaoSettings_t* settings, Vec3_t* a, Vec3_t* b, Vec3_t* out);

// ---- Callbacks of the scan buffer ------------------------------------------------

// The fill's edge test (settings as data): 1 when the classes differ.
int32_t TaoScanPairDiffers(const TposResult_t* a, const TposResult_t* b, void* settings);
// The fill's edge handler: one record (boundary point, flags 0, the cell)
// per class change along the positions.
ErrorKind TaoScanAddCrossing(int32_t column, int32_t row, const Array_t* positions, void* settings, Ring_t* line);
// The tracer's take: the record's vertex (flags 1) moves into the contour, a
// ring of TraceVertex_t created when *contour is null.
ErrorKind TaoScanMoveContourPoint(void* data, Ring_t* line, RingNode_t* node, Ring_t** contour);

// ---- Callbacks of the contour refinement (GbuffTraceRefine) -----------------------

ErrorKind TaoScanRefineTest(void* settings, const void* a, const void* b, int32_t* out);
int32_t TaoScanRefinePoint(void* settings, const Vec3_t* chordStart, const Vec3_t* chordEnd, const Vec3_t* probeStart,
                           const Vec3_t* probeEnd, void* vertex);
ErrorKind TaoScanRefineInsert(void* settings, Ring_t** trace, const void* vertex, RingNode_t* node);
