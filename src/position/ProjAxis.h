// The tool-axis projection for rotary (4-axis) work: the tool is dropped
// along a tool axis that is not vertical. An axis context holds the rotary
// axis (a point and a unit direction) and either takes each position's tool
// axis from the caller (axis mode non-zero) or makes it radial, from the
// rotary axis out to the path point (axis mode 0). It walks segments with the
// adaptive walk (ProjWalk.h) and its tool-axis tests below, dropping the tool
// through the oriented-box model of a set-up in PROJ_MODE_OBB (Proj.h) with
// TposDropAlongAxis (Tpos.h). An axis polyline feeds it from a source of
// positions. The rotary unwrap projects one segment by carrying the part's
// triangles near it into a local frame whose Z is the radial direction at
// the segment start, running an ordinary 3-axis projection there
// (ProjContext.h) and carrying the positions back.
//
// The floor of every drop is the foot of the path point on the rotary axis:
// the tool never goes past the axis. A path point on the axis gets the
// direction (0, 0, 1). A line along the tool axis that misses the set-up's
// bounding sphere gives a position that is not valid, not a failure.
//
// Failures are traced with the module name "Proj"; bad arguments of the
// create calls are returned untraced. Single-threaded.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/bsstack.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "base/vec.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/MeshBoxTrees.h"
#include "position/Proj.h"
#include "position/ProjWalk.h"
#include "position/Tpos.h"

struct ProjAxisContext_t {
  TposResult_t* start;      // owned; path point and direction of the segment start
  TposResult_t* end;        // owned; the same of its end
  double maximumStep;       // 0; above 0 it limits the walk's step
  Vec3_t axisPoint;         // a point of the rotary axis
  Vec3_t axisDirection;     // unit direction of the rotary axis
  double storedLength;      // kept for the source's owner, read by nothing
  ProjSetup_t* setup;       // borrowed
  BsStack_t* pending;       // owned; TposResult_t
  Ring_t* cells;            // owned; MeshGridCell_t pointers of one drop
  void* sinkData;
  ProjSink_t sink;
  MeshGrid_t* rotaryGrid;   // owned; the rotary unwrap's grid in the local frame (Grid4Ax.h)
  CvFrame_t frame;          // origin on the axis, X the axis, Z radial at the segment start
  int32_t axisMode;         // 0: radial directions; else the caller's
};

// Writes the path point and direction (the first six doubles) of the next
// position; non-zero while it delivered one, 0 (nothing delivered) at the end.
typedef int (*ProjAxisSource_t)(void* data, TposResult_t* record);

struct ProjAxisPolyline_t {
  ProjAxisContext_t* context;  // owned; the output array as sink data, ProjSinkAppend as sink
  Array_t* output;             // owned; TposResult_t
  void* sourceData;
  ProjAxisSource_t source;
  void* sinkData;
  ProjSink_t sink;
};

// Capacity and growth of the polyline's output.
constexpr int kProjAxisBlock = 500;
// A path point this close to the rotary axis gets the direction (0, 0, 1).
constexpr double kProjAxisOnAxis = 1e-6;
// Consecutive path points this close (3D) make no segment.
constexpr double kProjAxisSameLength = 1e-14;

// The tool-axis tests of the walk (positionData: the axis context).
constexpr double kProjAxisDirectionDot = 0.8;
constexpr double kProjAxisNormalDot = 0.95;
constexpr double kProjAxisChordShare = 2.0;

// ERR_BAD_ARG (untraced) unless the set-up has part and tool and a grid or a
// box model, the axis is a finite direction longer than 1e-6 and out is
// given; ERR_NO_MEMORY; nothing stays allocated on failure.
ErrorKind ProjAxisContextCreate(int32_t axisMode, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                                ProjSetup_t* setup, void* sinkData, ProjSink_t sink, ProjAxisContext_t** out);
void ProjAxisContextFree(ProjAxisContext_t** handle);
// Stores both path points as given (z kept) and, when given, both
// directions; empties the cell ring. ERR_BAD_ARG (untraced) without context
// or set-up.
ErrorKind ProjAxisContextSetSegment(const Vec3_t* start, const Vec3_t* startDirection, const Vec3_t* end,
                                    const Vec3_t* endDirection, ProjAxisContext_t* context);
// The adaptive walk over the segment with the mean tolerance, dropping
// through the box model, into the sink.
ErrorKind ProjAxisContextProject(ProjAxisContext_t* context);

// The radial direction at a point: unit vector from its foot on the rotary
// axis, (0, 0, 1) within kProjAxisOnAxis of the axis; foot may be null.
void ProjAxisRadial(const ProjAxisContext_t* context, const Vec3_t* point, Vec3_t* foot, Vec3_t* direction);
// Drops (position callbacks): through the set-up's box model (ERR_BAD_ARG
// without one), through the set-up's grid (ERR_BAD_ARG unless it holds
// triangle lists) and through the rotary grid (ERR_BAD_ARG without one).
ErrorKind ProjAxisPosition(void* context, TposResult_t* position);
ErrorKind ProjAxisPositionInGrid(void* context, TposResult_t* position);
ErrorKind ProjAxisPositionInRotaryGrid(void* context, TposResult_t* position);

ErrorKind ProjAxisNeedsSubdivision(void* context, double tolerance, double step, const TposResult_t* P,
                                   const TposResult_t* M, const TposResult_t* N, double t, int32_t* split,
                                   int32_t* emitMid);
int32_t ProjAxisContactChanged(const TposResult_t* a, const TposResult_t* b);

// The axis polyline. ERR_BAD_ARG (untraced) as the context's create, and for
// a null sink.
ErrorKind ProjAxisPolylineCreate(int32_t axisMode, const Vec3_t* axisPoint, const Vec3_t* axisDirection,
                                 ProjSetup_t* setup, void* sourceData, ProjAxisSource_t source, void* sinkData,
                                 ProjSink_t sink, ProjAxisPolyline_t** out);
void ProjAxisPolylineFree(ProjAxisPolyline_t** handle);
// ERR_BAD_ARG without projector, context or set-up; the length is stored.
ErrorKind ProjAxisPolylineSetSource(double length, void* sourceData, ProjAxisSource_t source,
                                    ProjAxisPolyline_t* polyline);
// Drops every delivered position (those within kProjAxisSameLength of the
// previous one skipped) and hands it to the sink; ERR_CANCELLED when the
// monitor's cancel query answers yes between two positions.
ErrorKind ProjAxisPolylinePositionPoints(CProgressMonitor* progress, ProjAxisPolyline_t* polyline);
// Walks every segment between delivered positions, then hands the collected
// positions to the sink.
ErrorKind ProjAxisPolylineRun(CProgressMonitor* progress, ProjAxisPolyline_t* polyline);

// The rotary unwrap of the next two delivered positions; step (null for the
// adaptive walk) a fixed step of the 3-axis walk.
ErrorKind ProjRotaryProjectSegment(CProgressMonitor* progress, const double* step, ProjAxisPolyline_t* polyline);
// Local frame and rotary grid of the segment (cell R / 2); stores the ends.
ErrorKind ProjRotarySetSegment(const TposResult_t* start, const TposResult_t* end, ProjAxisContext_t* context);
// Collects the set-up's triangles near the segment into its box model's
// candidates, then ProjRotaryProjectUnwrapped.
ErrorKind ProjRotaryProject(CProgressMonitor* progress, const double* step, ProjAxisContext_t* context);
// Projects the segment over the candidates of the box model carried into the
// local frame; the positions, carried back, go to the context's sink.
// ERR_EMPTY without box model or context.
ErrorKind ProjRotaryProjectUnwrapped(CProgressMonitor* progress, const double* step, GridObb_t* boxModel,
                                     ProjAxisContext_t* context);
