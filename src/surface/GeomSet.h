// The geometry set (GeomSet_t): the curve counterpart of the part geometry, a
// container of 3D traces and of NURBS curves with one box and a change stamp.
// It holds the curves of a machining operation; the clearance plane of the
// drivers takes the top of the curves from its box, and the curves are
// stroked into traces of the set to be cut along.
//
// The set owns its traces, its curves, their ring and its work context;
// GeomSetFree releases them all. The box covers the traces only: widened by
// GeomSetAddTrace, recomputed by GeomSetAttachTraces and the transforms,
// merged by GeomSetAbsorb, left alone by the curve operations and by
// GeomSetRemoveAt. The change stamp (MopNextId) is renewed at creation, on
// the destination of GeomSetAbsorb, by GeomSetArrayLinear with count 0 and
// by the transforms; not by adding, attaching, removing, joining or
// stroking. Translation and scaling move the curves with the traces;
// rotation, mirroring and the frame transforms move the traces only.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "surface/NurbsCurve.h"
#include "trace/trace.h"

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

// End points of traces closer than this are joined by GeomSetJoinTraces.
constexpr double kGeomSetJoinGap = 1e-6;
// A scale factor this close to 1 changes nothing.
constexpr double kGeomSetUnitScale = 1e-14;

ErrorKind GeomSetCreate(int32_t metric, int32_t sourceKind, GeomSet_t** out);
// Frees the traces, every curve (in the set's context), the curve ring,
// closes and frees the context, frees the record; nulls the handle.
void GeomSetFree(GeomSet_t** set);
// Gives the set a work context of its own (nothing when it has one).
ErrorKind GeomSetOpenNurbsContext(GeomSet_t* set);
// Takes the curve over (a NULL curve changes nothing). ERR_BAD_ARG for a
// NULL set.
ErrorKind GeomSetAddCurve(NurbsCurve_t* curve, GeomSet_t* set);
// Appends the curve stored at curveRef only when the set, the reference and
// the curve ring all exist; otherwise nothing.
ErrorKind GeomSetAppendCurve(NurbsCurve_t* const* curveRef, GeomSet_t* set);
// Takes the trace over: widens the box and appends a node with a new stamp
// (a NULL trace changes nothing); on a failure the trace is freed.
ErrorKind GeomSetAddTrace(Trace_t* trace, GeomSet_t* set);
// The list replaces the set's traces (the traces held before are freed) and
// the box is recomputed; a NULL list changes nothing.
ErrorKind GeomSetAttachTraces(GeomSet_t* set, TraceListNode_t* list);
// Frees the trace and the curve at the position (0-based) of each list; a
// position beyond a list leaves that list alone. Always 0.
ErrorKind GeomSetRemoveAt(int32_t index, GeomSet_t* set);
// Moves the source's traces, curves and library records into the
// destination and frees the source (*src NULL after). A NULL *dst takes
// the source as it is. The source's context is merged into the
// destination's, or handed over when the destination has none, and the
// moved curves are told their new context. ERR_BAD_ARG for NULL handles.
ErrorKind GeomSetAbsorb(GeomSet_t** src, GeomSet_t** dst);
// The stamps of the first trace node and of the set become 1; nothing
// without traces.
void GeomSetResetStamps(GeomSet_t* set);

// Traces plus curves; 0 for null.
int32_t GeomSetCount(const GeomSet_t* set);
ErrorKind GeomSetGetBox(const GeomSet_t* set, Box_t* out);
// The box becomes the union of the traces' boxes (empty without traces).
ErrorKind GeomSetUpdateBox(GeomSet_t* set);
// The union of the traces' boxes in the frame (world for NULL) into box,
// which is emptied first; nothing for a NULL set or one without traces.
void GeomSetBoxInFrame(const CvFrame_t* frame, const GeomSet_t* set, Box_t* box);
// The largest distance of a trace point from the line (arcs as polylines at
// the working chord tolerance); 0 without traces.
ErrorKind GeomSetMaxDistanceFromLine(const GeomSet_t* set, const Vec3_t* point, const Vec3_t* direction,
                                     double* distance);
// Joins the traces end to end where their ends meet within
// kGeomSetJoinGap; 0 for a NULL set or no traces.
ErrorKind GeomSetJoinTraces(GeomSet_t* set);
// Strokes every curve into a trace at the tolerance and adds it to the set
// (NlibGeomSetCurvesToTraces). ERR_BAD_ARG for a NULL set.
ErrorKind GeomSetStrokeCurves(double tolerance, GeomSet_t* set);
// For each curve in ring order: its trace (NlibCurveToTrace), or for a
// composite the traces of its children joined in order, added with
// GeomSetAddTrace; the first failure ends the walk.
ErrorKind NlibGeomSetCurvesToTraces(double tolerance, GeomSet_t* set);

// Count 0 translates the list's traces by step and renews the set's box and
// stamp. Otherwise `count` rounds at offsets step, 2 step, ...: every trace
// the list held at the start is copied, moved by the offset and added to
// the set. ERR_BAD_ARG for a NULL set or list or a negative count.
ErrorKind GeomSetArrayLinear(int32_t count, GeomSet_t* set, const Vec3_t* step, TraceListNode_t* list);

// Transforms; nothing without traces (GeomSetScale: without traces and
// curves). Rotation turns about the line through axisPoint along
// axisDirection (any length but zero). Mirror plane 0 mirrors z, 1 y, 2 x
// through the point; with addCopies the mirrored copies are added instead.
void GeomSetTranslate(GeomSet_t* set, const Vec3_t* v);
void GeomSetRotate(GeomSet_t* set, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle);
void GeomSetScale(GeomSet_t* set, double factor);
void GeomSetScaleXYZ(GeomSet_t* set, double sx, double sy, double sz);
ErrorKind GeomSetMirror(int32_t addCopies, GeomSet_t* set, int32_t plane, const Vec3_t* point);
void GeomSetToFrameXY(GeomSet_t* set, const Vec3_t* origin, const Vec3_t* xAxis, const Vec3_t* yAxis);
// toWorld 0: world to the frame's local coordinates; else local to world.
// The box is recomputed in any case; the stamps (first node and set) only
// with renewStamp.
void GeomSetTransformFrame(int32_t toWorld, GeomSet_t* set, const CvFrame_t* frame, int32_t renewStamp);
// Moves the set so that a point of its box lies at the origin: z the lower
// (bottom nonzero) or upper box z; x, y by corner 0 the centre, 1 (xmin,
// ymin), 2 (xmax, ymin), 3 (xmax, ymax), 4 (xmin, ymax). Through
// GeomSetTranslate; nothing for another corner.
void GeomSetMoveToOrigin(GeomSet_t* set, int32_t bottom, int32_t corner);
