/*
 * Builds NURBS surfaces by checking the arguments, preparing frames, radii or boundary curves, and
 * leaving the construction itself to one library call. Each builder passes that call as a lambda
 * to one of two helpers: BuildRecord makes a surface in the caller's context and wraps it in a new
 * record, while BuildHolder makes one in the default context and stores it in a record the caller
 * already has. Both helpers kill the surface when the call fails, so the lambdas need no cleanup.
 * The builders that start from traces first turn them into polylines, which live only until the
 * builder returns.
 */
#include "surface/NurbsPrimitive.h"

#include <cmath>

#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "trace/traceChain.h"

namespace {

const char kSrc[] = "src/NurbsPrimitive";

constexpr double kFullTurnDegrees = 360.0;
constexpr int16_t kAroundDegree = 2;
constexpr int16_t kAxialDegree = 1;
// A torus axis shorter than this has no frame.
constexpr double kAxisMin = 1e-14;

// The second argument of U_issurc picks the direction, 1 for U and 2 for V. A closed surface is
// still recorded as not periodic. record->surface must be set before this runs.
void SetFlags(NurbsSurface_t* record) {
  record->rational = U_issurr(record->surface);
  record->closedU = U_issurc(record->surface, 1);
  record->closedV = U_issurc(record->surface, 2);
  record->periodicU = 0;
  record->periodicV = 0;
}

// A new empty library surface of the context, filled by `build`; wrapped into
// a new record with the library's flags (or none when `flags` is false).
template <typename F>
ErrorKind BuildRecord(NlibContext* context, bool flags, F build, NurbsSurface_t** out) {
  NlibSurface_t* surface = nullptr;
  ErrorKind rc = NlibSurfaceAllocate(context, &surface);
  // A null surface counts as out of memory even if the allocator returned ERR_OK, so `build` never
  // receives null.
  if (rc != ERR_OK || surface == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibStatus st = build(surface);
  if (st != NLIB_OK) {
    // The surface is not in a record yet, so it has to be released here.
    U_kilsur(surface, context);
    return st == NLIB_NO_MEMORY ? ErrorFail(ERR_NO_MEMORY, kSrc) : ERR_NURBS;
  }
  rc = NlibSurfaceRecordNew(surface, out);
  if (rc != ERR_OK) {
    // Without a record the finished surface has no owner and must go as well.
    U_kilsur(surface, context);
    return ErrorFail(rc, kSrc);
  }
  if (flags) SetFlags(*out);
  return ERR_OK;
}

// A surface of the default context for a holder.
template <typename F>
ErrorKind BuildHolder(NurbsSurface_t* holder, F build) {
  NlibContext* ctx = NlibDefaultContext();
  NlibSurface_t* surface = S_getsus(ctx);
  if (surface == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibStatus st = build(surface, ctx);
  if (st != NLIB_OK) {
    U_kilsur(surface, ctx);
    return ErrorFail(ErrorKind(st), kSrc);
  }
  // Assigned only after `build` succeeded, so a failed call leaves the holder's surface and flags
  // as they were. SetFlags reads the new surface and therefore comes second.
  holder->surface = surface;
  SetFlags(holder);
  return ERR_OK;
}

}  // namespace

ErrorKind NlibSurfaceBilinear(const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3, const Vec3_t* p4,
                              NurbsSurface_t* holder) {
  if (p1 == nullptr || p2 == nullptr || p3 == nullptr || p4 == nullptr || holder == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The library takes the corners row by row, so p4 goes last but one: for p1 (0,0), p2 (1,0), p3
  // (1,1), p4 (0,1) it receives (0,0), (1,0), (0,1), (1,1). Passing &p->x relies on x, y and z
  // lying side by side in Vec3_t.
  ErrorKind rc = BuildHolder(holder, [&](NlibSurface_t* s, NlibContext* ctx) {
    return N_cmsbil(&p1->x, &p2->x, &p4->x, &p3->x, s, ctx);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind NlibSurfaceCone(NlibContext* context, const Vec3_t* origin, const Vec3_t* axis, const Vec3_t* xDirection,
                          double radius, double height, double halfAngle, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || origin == nullptr || axis == nullptr || xDirection == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t& a = *axis;
  const Vec3_t& x = *xDirection;
  // The cross product of axis and xDirection completes a right-handed frame: axis (0,0,1) and x
  // (1,0,0) give y (0,1,0). Nothing is normalised or made perpendicular here; the library gets the
  // caller's directions as they are.
  Vec3_t y{a.y * x.z - a.z * x.y, a.z * x.x - a.x * x.z, a.x * x.y - a.y * x.x};
  // With radius 5, height 10 and tan(halfAngle) 0.2 the top radius is 5 - 2 = 3. A negative half
  // angle makes the top wider than the base. The result is not range-checked here.
  double top = radius - std::tan(halfAngle) * height;
  return BuildRecord(context, true,
                     [&](NlibSurface_t* s) {
                       return N_cmsccp(&origin->x, &x.x, &y.x, radius, top, 0.0, kFullTurnDegrees, height,
                                       kAroundDegree, kAxialDegree, s, context);
                     },
                     out);
}

ErrorKind NlibSurfaceCylinder(NlibContext* context, const Vec3_t* origin, const Vec3_t* axis,
                              const Vec3_t* xDirection, double radius, double height, NurbsSurface_t** out) {
  // A half angle of 0 has a tangent of exactly 0, so the top radius equals the base radius without
  // rounding.
  return NlibSurfaceCone(context, origin, axis, xDirection, radius, height, 0.0, out);
}

ErrorKind NlibSurfaceSphere(NlibContext* context, const Vec3_t* centre, double radius, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || centre == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Passing false skips SetFlags, so the record keeps the flags it was created with.
  return BuildRecord(context, false,
                     [&](NlibSurface_t* s) {
                       return N_cmssph(&centre->x, radius, 0.0, 180.0, kFullTurnDegrees, 2, 2, s, context);
                     },
                     out);
}

ErrorKind NlibSurfaceTorus(NlibContext* context, const Vec3_t* centre, const Vec3_t* axis, double majorRadius,
                           double minorRadius, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || centre == nullptr || axis == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Written as a negated >= so that a NaN component is refused along with a short axis.
  if (!(std::sqrt(axis->x * axis->x + axis->y * axis->y + axis->z * axis->z) >= kAxisMin)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t a, b;
  ErrorKind rc = NlibPerpendicularAxes(axis, &a, &b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The negated comparison refuses NaN too. The minor radius is not tested here; it goes to the
  // library as given.
  if (!(majorRadius > 0.0)) return ERR_NURBS;
  // A point on the spine circle: centre (1,2,3), majorRadius 4 and a = (1,0,0) give (5,2,3). The
  // major radius reaches the library only through this point, as the call has no separate argument
  // for it.
  Vec3_t spine{centre->x + majorRadius * a.x, centre->y + majorRadius * a.y, centre->z + majorRadius * a.z};
  return BuildRecord(context, true,
                     [&](NlibSurface_t* s) {
                       return N_cmstor(&centre->x, &axis->x, &spine.x, minorRadius, 0.0, kFullTurnDegrees,
                                       kFullTurnDegrees, 2, 2, s, context);
                     },
                     out);
}

ErrorKind NlibSurfaceTabulated(const NurbsCurve_t* curve, const Vec3_t* endPoint, NurbsSurface_t* holder) {
  if (curve == nullptr || curve->curve == nullptr || endPoint == nullptr || holder == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = BuildHolder(holder, [&](NlibSurface_t* s, NlibContext* ctx) {
    return N_igs122(curve->curve, &endPoint->x, s, ctx);
  });
  // Unlike the other holder builders, this one folds every failure, even lack of memory, into
  // ERR_NURBS.
  if (rc != ERR_OK) return ErrorFail(ERR_NURBS, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceRevolved(const NurbsCurve_t* generatrix, double startAngle, double endAngle,
                              const Vec3_t* axisStart, const Vec3_t* axisEnd, NurbsSurface_t* holder) {
  if (generatrix == nullptr || generatrix->curve == nullptr || axisStart == nullptr || axisEnd == nullptr ||
      holder == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The angles go through unconverted in radians, whereas the full turns of the other builders are
  // given in degrees.
  ErrorKind rc = BuildHolder(holder, [&](NlibSurface_t* s, NlibContext* ctx) {
    return N_igs120(&axisStart->x, &axisEnd->x, generatrix->curve, startAngle, endAngle, s, ctx);
  });
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// Degree-1 polylines of the default context, released together.
struct Polylines {
  // An unfilled slot stays null and is skipped by the destructor, so a builder may return after
  // any conversion. The curves must come from the default context, because that is where they are
  // released.
  NlibCurve_t* curves[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Polylines() {
    for (NlibCurve_t* c : curves) {
      if (c != nullptr) U_kilcur(c, NlibDefaultContext());
    }
  }
};

// Takes the node out of the list and hands it over.
TraceListNode_t* TakeNode(TraceListNode_t* node, TraceListNode_t** list) {
  // BsListRemove works on the base node type, so the head passes through a local of that type and
  // is cast back after the removal.
  BsListNode_t* head = *list;
  BsListRemove(node, &head);
  *list = static_cast<TraceListNode_t*>(head);
  return node;
}

// The node of the list with an end nearest to the point, taken out and
// oriented to start at that end.
ErrorKind TakeNearest(const Vec3_t& point, TraceListNode_t** list, TraceListNode_t** out) {
  TraceListNode_t* node = nullptr;
  int32_t isStart = 0;
  ErrorKind rc = TraceListNearestEnd(&point, *list, &node, &isStart);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Checked before the node is taken out, so a refused node stays in *list and is released with
  // it.
  if (node == nullptr || node->trace == nullptr || RingCount(node->trace) < 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = TakeNode(node, list);
  // isStart 0 means the trace's last vertex is the near one, and reversing makes it the first. The
  // trace is changed in place, so the list passed in should be a copy.
  if (isStart == 0) RingReverse((*out)->trace);
  return ERR_OK;
}

Vec3_t StartOf(const Trace_t* t) { return TraceVertexPos(TraceFirstVertex(t)); }
Vec3_t EndOf(const Trace_t* t) { return TraceVertexPos(TraceLastVertex(t)); }

}  // namespace

ErrorKind NlibSurfaceRuled(const Trace_t* trace1, const Trace_t* trace2, NurbsSurface_t* holder) {
  if (trace1 == nullptr || trace2 == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (holder == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibContext* ctx = NlibDefaultContext();
  Polylines lines;
  ErrorKind rc = NlibCurvePolylineFromTrace(trace1, &lines.curves[0], ctx);
  if (rc == ERR_OK) rc = NlibCurvePolylineFromTrace(trace2, &lines.curves[1], ctx);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = BuildHolder(holder, [&](NlibSurface_t* s, NlibContext* c) {
    return N_igs118(lines.curves[0], lines.curves[1], s, c, c);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceFromBoundaryTraces(const TraceListNode_t* list, NurbsSurface_t* holder) {
  if (list == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (holder == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t count = 0;
  // Stops on returning to the first node or on null, so circular and open lists are both counted.
  for (const TraceListNode_t* n = list;;) {
    ++count;
    n = TraceListNext(n);
    if (n == list || n == nullptr) break;
  }
  if (count != 4) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* copy = nullptr;
  ErrorKind rc = TraceListCopy(list, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A, then B at P1, D at P0 and C at D's end, each taken out of the copy.
  TraceListNode_t* sides[4] = {nullptr, nullptr, nullptr, nullptr};  // A, B, C, D
  // The order matters: each search sees only the traces still in the copy, so B cannot be picked
  // again as D. On a unit square with A from (0,0) to (1,0), B starts at (1,0), D at (0,0) and C
  // at D's end (0,1).
  sides[0] = TakeNode(copy, &copy);
  if (sides[0]->trace == nullptr || RingCount(sides[0]->trace) < 2) rc = ERR_BAD_ARG;
  if (rc == ERR_OK) rc = TakeNearest(EndOf(sides[0]->trace), &copy, &sides[1]);
  if (rc == ERR_OK) rc = TakeNearest(StartOf(sides[0]->trace), &copy, &sides[3]);
  // Only one trace is left by now, so this search just settles its direction.
  if (rc == ERR_OK) rc = TakeNearest(EndOf(sides[3]->trace), &copy, &sides[2]);
  Polylines lines;
  NlibContext* ctx = NlibDefaultContext();
  for (int32_t k = 0; k < 4 && rc == ERR_OK; ++k) rc = NlibCurvePolylineFromTrace(sides[k]->trace, &lines.curves[k], ctx);
  // The polylines are made or rc is set, so the copied traces are released on success and failure
  // alike.
  for (TraceListNode_t*& side : sides) {
    if (side != nullptr) TraceFreeList(&side);  // each left linked to itself
  }
  TraceFreeList(&copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = BuildHolder(holder, [&](NlibSurface_t* s, NlibContext* c) {
    // Opposite sides go in pairs, A with C and then D with B, which is why the curves are not
    // passed in index order.
    return N_ascblc(lines.curves[0], lines.curves[2], lines.curves[3], lines.curves[1], s, c, c);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibSurfaceType(const NurbsSurface_t* record, double tolerance, int32_t* type) {
  if (record == nullptr || type == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (record->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  int16_t found = NLIB_SURFACE_FREE, flag = 1;
  const NlibStatus st = N_surtyp(record->surface, tolerance, &found, &flag, NlibDefaultContext());
  if (st != NLIB_OK) return ErrorFail(ErrorKind(st), kSrc);
  *type = found;
  return ERR_OK;
}
