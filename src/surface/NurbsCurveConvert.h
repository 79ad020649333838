// Curve records as traces (exact arcs and lines where the curve is circular
// or straight, stroked otherwise), transforms of curve and surface records by
// a transform, a frame or a translation, and the repair of a face's closed
// parameter loops.
//
// The transforms by an Xform_t work in the process-wide default context and
// run on one thread at a time.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "base/xform.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsSurface.h"
#include "trace/trace.h"

// A straight curve whose ends lie closer than this is one point.
constexpr double kLineCurvePointGap = 1e-6;

// Circular: NlibCircularCurveToTrace; straight: NlibLineCurveToTrace; else
// stroked. A composite: its children's traces in ring order appended to the
// first (shared end points twice).
ErrorKind NlibCurveToTrace(double tolerance, const NurbsCurve_t* curve, Trace_t** out);
// The exact arc (three vertices, the middle flagged TRACE_VF_ARC) or the full
// circle. ERR_EMPTY without output, record or library curve; ERR_BAD_ARG when
// the curve is not circular at the tolerance; ERR_DEGENERATE for a degenerate
// arc plane; library statuses of the end points as they are.
ErrorKind NlibCircularCurveToTrace(double tolerance, const NurbsCurve_t* curve, Trace_t** out);
// The line between the end points, or one vertex when they lie closer than
// kLineCurvePointGap. ERR_BAD_ARG for NULL, ERR_EMPTY without library curve,
// ERR_NURBS when evaluation fails.
ErrorKind NlibLineCurveToTrace(const NurbsCurve_t* curve, Trace_t** out);

// In the default context, with the cached trace by the same matrix. A
// composite is ERR_EMPTY.
ErrorKind NlibCurveTransform(const Xform_t* x, NurbsCurve_t* curve);
// Every curve of the ring (of NurbsCurve_t pointers); the first failure is
// returned after all were tried. Nothing for a NULL ring.
ErrorKind NlibCurvesTransform(const Xform_t* x, Ring_t* curves);
// toWorld 1 out of the frame, 0 into it; composites child by child; the
// cached trace too.
ErrorKind NlibCurveTransformFrame(int32_t toWorld, const CvFrame_t* frame, NurbsCurve_t* curve, bool useWeights);
// x, y, z of every stored pole mapped, weights untouched.
ErrorKind NlibCurvePolygonFrameMap(int32_t toWorld, const CvFrame_t* frame, NurbsCurve_t* curve);
ErrorKind NlibSurfaceTransform(const Xform_t* x, NurbsSurface_t* surface);
ErrorKind NlibSurfaceTransformFrame(int32_t toWorld, const CvFrame_t* frame, NurbsSurface_t* surface);
// Nothing for the zero vector; the two arguments are passed to N_curtrl.
ErrorKind NlibCurveTranslate(const Vec3_t* v, NurbsCurve_t* curve, int32_t argument1, int32_t argument2);

// Closed, simple parameter loops from a face's loop traces; the input list is
// not changed. -25 when self-intersections cannot be resolved.
ErrorKind NlibRepairParamLoops(double tolerance, const TraceListNode_t* loops, TraceListNode_t** out);
