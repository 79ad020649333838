// Arc builders and splitting into pieces: arcs given by a record in its
// frame, through three points, about a centre with a sweep or with start and
// end points; a rectangle with filleted corners and a flat spiral; cutting a
// trace into pieces that are each one arc, one full circle or one run of
// lines; and subdividing long lines.
//
// Every builder hands out a new trace (or list node) only on success; on
// failure the partial trace is destroyed and the out pointer is left alone.
// Splitting never consumes its source: pieces are new traces.
#pragma once

#include <cstdint>

#include "base/cvArc.h"
#include "base/vec.h"
#include "trace/trace.h"

// The arc (or full circle, when the record's sweep is a full turn within
// tolerance slot 6) of the record in the frame; the frame's origin is the
// centre and the start lies on its X axis.
ErrorKind TraceArcFromFrame(const CvArc_t* arc, const CvFrame_t* frame, Trace_t** out);
// ERR_NO_INTERSECTION for collinear points.
ErrorKind TraceArcThrough3Points(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, Trace_t** out);
// A positive sweep (degrees) runs counter-clockwise about the normal;
// ERR_BAD_ARG when |sweep| >= 360 or the start lies on the centre.
ErrorKind TraceArcFromCentre(const Vec3_t* centre, const Vec3_t* start, double sweepDeg, const Vec3_t* normal,
                             Trace_t** out);
ErrorKind TraceArcFromCentreXY(const Vec3_t* centre, const Vec3_t* start, double sweepDeg, Trace_t** out);
// Start and end are kept as given; the arc point lies a quarter of the sweep
// from the start. Without a normal, direction 0 is the shorter arc and 1 the
// longer one.
ErrorKind TraceArcCentreStartEndNormal(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start,
                                       const Vec3_t* end, const Vec3_t* normal, Trace_t** out);
ErrorKind TraceArcCentreStartEndDir(int32_t clockwise, const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end,
                                    Trace_t** out);
ErrorKind TraceArcCentreStartEnd(const Vec3_t* centre, const Vec3_t* start, const Vec3_t* end, Trace_t** out);

// The closed rectangle p0..p3 with corners rounded by the radius (cut to
// half the shorter side); a radius below kTraceMinSegment gives the plain
// rectangle.
ErrorKind TraceListFilletRectCreate(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3,
                                    double radius, TraceListNode_t** out);
// A flat spiral at height z whose radius shrinks by `decrease` per turn;
// counterClockwise 0 turns clockwise.
ErrorKind TraceSpiralCreate(double tolerance, int32_t turns, double startRadius, double decrease, const Vec3_t* centre,
                            double z, int32_t counterClockwise, Trace_t** out);

// A new list of pieces: each arc, each full circle, each single point and
// each maximal run of lines.
ErrorKind TraceSplitArcsAndLines(const Trace_t* trace, TraceListNode_t** out);
// Every trace of the list replaced by its pieces, appended at the end.
ErrorKind TraceListSplitArcsAndLines(TraceListNode_t** list);
// As TraceSplitArcsAndLines, appending to *list and keeping every vertex of
// the line runs whole; point segments are dropped. On failure the whole list
// is freed.
ErrorKind TraceSplitAtArcs(const Trace_t* trace, TraceListNode_t** list);

// Lines longer than the step (in XY) get vertices every step along them.
ErrorKind TraceSubdivideLines(double step, Trace_t* trace);
ErrorKind TraceListSubdivideLines(double step, TraceListNode_t* list);
