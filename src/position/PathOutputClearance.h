// Path clearance tests of the pass output: does a path stay clear of the
// part? Each test projects the path with a projection context
// (ProjContext.h) and compares the tool heights found with the path's own
// heights, allowing a margin m = 2 x (inside + outside tolerance) of the
// context's set-up: point lists (PathOutputLinkBlocked), traces (arcs
// through their polylines at chord tolerance m), the highest tool position
// along a segment, and the freer of two opposite directions.
//
// Segments are set through ProjContextSetSegment, which rounds the points it
// is given in place to 8 decimals: the list points and the trace vertices
// handed to these tests come back rounded. positions is the context's sink
// array (TposResult_t). A failure of setting or projecting a segment is
// returned (traced, "src\PathOutput") with blocked left at 1.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "trace/trace.h"

// The margin's factor over inside + outside tolerance.
constexpr double kPathOutputMarginFactor = 2.0;
// Pairs of points closer than this in XY are not tested.
constexpr double kPathOutputMinLinkLength = 1e-14;
// Near its reference point the away-from-end test ignores this many margins
// and allows this many above the path.
constexpr double kPathOutputAwayNear = 3.0;
constexpr double kPathOutputAwayAllowance = 2.0;
// The direction probe reaches this many mean tolerances.
constexpr double kPathOutputProbeReach = 5.0;
// Probe heights within this are a tie.
constexpr double kPathOutputProbeTie = 1e-6;
// The colour of the drawn side probe.
constexpr int kPathOutputProbeColour = 4;

// points: an Array_t of Vec3_t. blocked 1 when a valid position lies more
// than the margin above the straight line between two consecutive points;
// with ignoreNearStart, positions within the margin (XY, inclusive) of the
// first point are not looked at. A null or empty list gives blocked 1.
ErrorKind PathOutputLinkBlocked(int32_t ignoreNearStart, Array_t* points, ProjContext_t* context, Array_t* positions,
                                int32_t* blocked);
// The same test over every segment of the trace, without the start
// exception. A null trace gives blocked 1.
ErrorKind PathOutputTraceBlocked(Trace_t* trace, ProjContext_t* context, Array_t* positions, int32_t* blocked);
// The same with the trace's start (atStart non-zero) or end as reference:
// positions within 3 margins of it are ignored, and a position blocks when
// it lies more than 2 margins above the path.
ErrorKind PathOutputTraceBlockedAwayFromEnd(int32_t atStart, Trace_t* trace, ProjContext_t* context,
                                            Array_t* positions, int32_t* blocked);
// The largest tool height of the valid positions along the segment
// (-DBL_MAX when none); a, b and c are not read.
ErrorKind PathOutputHighestAlongSegment(Vec3_t* start, Vec3_t* end, const void* a, ProjContext_t* context,
                                        const void* b, const void* c, double* highest);
// Probes 5 mean tolerances along the direction and against it from the
// point and reverses the direction in place when the other way is freer
// (lower); a tie is settled by which way the probe's contact lies. a is not
// read.
ErrorKind PathOutputProbeDirection(const Vec3_t* point, const Vec3_t* a, ProjContext_t* context, Array_t* positions,
                                   Vec3_t* direction);
// The side a side lead turns to: 0 left of D (TOOL_AXIS x D), 1 right. The
// lead goes right when the left is higher and left when the right is
// higher; a tie is settled by which way the left probe's contact lies.
ErrorKind PathOutputProbeSide(const Vec3_t* P, const Vec3_t* D, ProjContext_t* context, Array_t* positions,
                              int32_t* side);
