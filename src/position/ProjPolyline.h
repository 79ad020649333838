// The polyline projector: projects a whole 2D or 3D polyline onto the part.
// It pulls the points from a caller's source, walks every segment between
// consecutive points with its own projection context (ProjContext.h) and
// hands the positions to the caller's sink, segment by segment; positions at
// the junction of two segments are emitted twice (the sink decides what to
// keep). Where both ends of a segment carry the height-floor flag, no
// position of that segment lies below the straight line between the two
// points' heights.
//
// Segments shorter than 1e-6 in XY are dropped (the later point's flag
// replaces the earlier one's); a segment with a point that is not finite is
// skipped and the next one starts again from the last good point. Failures
// of the context and the sink end the run (traced once, "Proj").
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/ProjWalk.h"

// Writes the next point and its height-floor flag (0 or 1); non-zero when
// more points follow, 0 with the last point. TraceCursorNextPoint fits.
typedef int (*ProjPointSource_t)(void* data, Vec3_t* point, int32_t* flag);

struct ProjPolyline_t {
  ProjContext_t* context;  // owned; no filter, the output array as sink data
  Array_t* output;         // owned; TposResult_t of the current segment
  void* sourceData;
  ProjPointSource_t source;
  void* sinkData;
  ProjSink_t sink;
};

// Capacity and growth of the output array.
constexpr int kProjPolylineBlock = 500;
// Consecutive points closer than this in XY make no segment.
constexpr double kProjPolylineMinSegment = 1e-6;

// ERR_BAD_ARG (untraced) unless the set-up has part, tool and a grid or box
// model, and for a null out or sink; nothing stays allocated on failure.
ErrorKind ProjPolylineCreate(ProjSetup_t* setup, void* sourceData, ProjPointSource_t source, void* sinkData,
                             ProjSink_t sink, ProjPolyline_t** out);
void ProjPolylineFree(ProjPolyline_t** handle);
// ERR_BAD_ARG (untraced) for a null projector, one without context or a
// context without set-up.
ErrorKind ProjPolylineSetSource(void* sourceData, ProjPointSource_t source, ProjPolyline_t* polyline);
// Consumes the source completely; 0, or the first failure.
ErrorKind ProjPolylineRun(ProjPolyline_t* polyline);
// Draws a line through the display hooks between the tool positions of
// every two consecutive valid positions of an Array_t of TposResult_t.
void ProjDrawPositions(const Array_t* array);
