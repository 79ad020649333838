// Check-surface regions: where in the XY plane the tool, dropped onto the
// part, rests on ordinary part geometry, not on a check surface (elements
// marked MESH_F_CHECK, geometry the tool must not touch) and not beside the
// part. The regions come back as closed traces with the region on their
// left (outer boundaries counter-clockwise), ready to be nested.
//
// Tool positions on the lines of a scan-line buffer are classed (0 on
// ordinary geometry, 1 without contact or on a check element), the class
// boundaries traced through the buffer's cells, oriented by a probe across
// each (TaoScanOrientTracesBy, strategies/TAOScan.h), snapped back onto the
// boundary along their grid lines and refined by searches along short
// segments sampled in 4 to 24 even steps, from the middle outward.
//
// Ownership: the buffer, the positions array, the projection context and
// the working list live for one call; the traces appended to the caller's
// list are the caller's (TraceFreeList). A failure or a cancel leaves the
// caller's list as it was. Failures are traced with the module name
// "CheckSurface".
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"

struct CheckSurfaceSettings_t {
  double tolerance;         // the buffer's tolerance (halved while points are snapped)
  double nudge;             // kCheckSurfaceNudge
  int32_t flaggedEdgeMode;  // non-zero: contacts on silhouette edges count as check contacts
  Array_t* positions;       // TposResult_t, filled by the context's sink
  ProjContext_t* context;   // over the caller's set-up, filtered by the buffer's cells
  Sbuff_t* buffer;
};

// The box is grown by this many cutting radii in X and Y.
constexpr double kCheckSurfaceBoxRadii = 1.67;
// Requested line spacing, in mean tolerances (refined by the tool's cut width).
constexpr double kCheckSurfaceSpacingTols = 500.0;
// Boundary points on a grid node move off it by this, towards class 1.
constexpr double kCheckSurfaceNudge = 2e-6;
// Points on a grid line or node within this.
constexpr double kCheckSurfaceOnLine = 1e-6;
// Segment searches: steps per segment, even, between these.
constexpr int32_t kCheckSurfaceMinSteps = 4;
constexpr int32_t kCheckSurfaceMaxSteps = 24;
// Probe mode: any change, or only from check to ordinary.
enum : int32_t { CHECK_SURFACE_PROBE_BOTH = 1, CHECK_SURFACE_PROBE_ENTERING = 2 };
// Refinement by insertion, in buffer tolerances: the least gap skipped
// (share), the pair length asking for a point, the least distances of a new
// point, its direction cosine, and the pair length beyond which a point
// near the chord's middle is still taken.
constexpr double kCheckSurfaceSkipShare = 0.01;
constexpr double kCheckSurfaceMinShare = 0.1;
constexpr double kCheckSurfaceInsertCos = 0.7;
constexpr double kCheckSurfaceLongPair = 10.0;
// A pair of points is split at most this many times (a boundary that keeps
// moving under the probes would otherwise be split without end).
constexpr int32_t kCheckSurfaceMaxSplits = 64;

// The regions over the box (null: the part's box) for the set-up's tool and
// part, appended to *out (or becoming it). ERR_EMPTY for a null set-up or a
// set-up without tool or part; ERR_BAD_ARG for a null out; ERR_NO_MEMORY;
// ERR_CANCELLED. No class boundary gives success with nothing appended.
ErrorKind CheckSurfaceRegions(CProgressMonitor* progress, ProjSetup_t* setup, const Box_t* box,
                              int32_t flaggedEdgeMode, TraceListNode_t** out);

// 1 without contact or on a check element (or, in flagged-edge mode, on a
// silhouette edge), else 0.
int32_t CheckSurfaceClassify(const CheckSurfaceSettings_t* settings, const TposResult_t* pos);

// Callbacks of the buffer's fill: the edge test and the edge handler (the
// class-0 position's tool point at every change, nudged off grid nodes).
int32_t CheckSurfacePairDiffers(const TposResult_t* a, const TposResult_t* b, void* settings);
ErrorKind CheckSurfaceAddCrossing(int32_t column, int32_t row, const Array_t* positions, void* settings, Ring_t* line);

// 1 with *out (x, y, z) the boundary point between a and b; 0 when none
// (mode CHECK_SURFACE_PROBE_BOTH or _ENTERING). a and b get the heights of
// valid end positions.
int32_t CheckSurfaceFindCrossing(int32_t mode, CheckSurfaceSettings_t* settings, Vec3_t* a, Vec3_t* b,
                                 TraceVertex_t* out);
// Probes of the refinement: the crossing from probe start to end, else the
// probe's midpoint and 0.
int32_t CheckSurfaceProbeBoth(void* settings, const Vec3_t* chordStart, const Vec3_t* chordEnd,
                              const Vec3_t* probeStart, const Vec3_t* probeEnd, void* vertex);
int32_t CheckSurfaceProbeEntering(void* settings, const Vec3_t* chordStart, const Vec3_t* chordEnd,
                                  const Vec3_t* probeStart, const Vec3_t* probeEnd, void* vertex);
// Flag 1 when the points lie more than *tolerance apart in XY.
ErrorKind CheckSurfaceFarApart(void* tolerance, const void* a, const void* b, int32_t* out);
// Snaps the trace's points back onto the boundary along their grid lines,
// then inserts points where neighbours lie far apart and the boundary
// leaves their chord; flags 1.
ErrorKind CheckSurfaceRefineTrace(CheckSurfaceSettings_t* settings, Trace_t* trace);
