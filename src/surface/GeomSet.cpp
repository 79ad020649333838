/*
 * Manages a set of traces and NURBS curves: its lifetime, its bounding box, its change stamp, and
 * the transforms and copies of its contents. The traces form a circular list and the curves a ring
 * of record pointers whose library data live in the set's NURBS context, so that context must
 * outlive the curves. Curves enter as records and become traces when stroked; the box is built
 * from the traces alone. Most transforms change the traces, and some the curves too, and then
 * renew box and stamp together. Functions that add to the list they walk take a snapshot of it
 * first.
 */
#include "surface/GeomSet.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/mopid.h"
#include "base/xform.h"
#include "trace/traceGraphJoin.h"
#include "surface/NurbsContext.h"
#include "surface/NurbsCurveConvert.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceTransform.h"

namespace {

constexpr const char* kSrc = "src/GeomSet";

// Grows box by the bounds of the trace. A trace that yields no set box leaves it as it was. The
// trace must not be null, which GeomSetUpdateBox and GeomSetAddTrace check beforehand.
void WidenBy(const Trace_t* trace, Box_t* box) {
  Box_t b;
  TraceBox(trace, &b);
  if (BoxIsSet(&b) != 0) BoxUnion(box, &b, box);
}

template <typename F>
void EachNode(TraceListNode_t* list, F f) {
  // Visits the nodes once round the circular list, starting at the head. The following node is
  // fetched before f runs, and the walk ends on coming back to the head.
  if (list == nullptr) return;
  TraceListNode_t* node = list;
  do {
    TraceListNode_t* next = TraceListNext(node);
    f(node);
    node = next;
  } while (node != list);
}

// The payload of a curve ring node is the pointer to the record, not the record itself.
NurbsCurve_t* CurveAt(const RingNode_t* node) { return *static_cast<NurbsCurve_t**>(node->payload); }

template <typename F>
void EachCurve(Ring_t* curves, F f) {
  if (curves == nullptr) return;
  RingNode_t* first = RingFirstNode(curves);
  // The end is recognised by the next node being the first one, tested after f has handled the
  // current node; a ring without nodes is not entered.
  for (RingNode_t* node = first; node != nullptr;) {
    RingNode_t* next = RingNodeNext(node);
    f(node);
    if (next == first) break;
    node = next;
  }
}

// The record and its children, told that their library curves now live in
// another context.
void Retarget(NurbsCurve_t* record, const NlibContext* from, NlibContext* to) {
  if (record == nullptr) return;
  // Only records that pointed to the old context are changed; one tied to some other context keeps
  // it. The recursion covers children of children.
  if (record->context == from) record->context = to;
  EachCurve(record->children, [&](RingNode_t* n) { Retarget(CurveAt(n), from, to); });
}

// After a transform: the box from the traces and a new stamp.
void Renew(GeomSet_t* set) {
  // The box is recomputed from the traces because turning or scaling moves its corners in ways
  // that a shift cannot express.
  GeomSetUpdateBox(set);
  set->changeStamp = MopNextId();
}

// The traces the list holds now, so that a walk is not lengthened by the
// traces it adds to the same list.
std::vector<Trace_t*> Snapshot(TraceListNode_t* list) {
  std::vector<Trace_t*> out;
  EachNode(list, [&](TraceListNode_t* n) { out.push_back(n->trace); });
  return out;
}

}  // namespace

ErrorKind GeomSetCreate(int32_t metric, int32_t sourceKind, GeomSet_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Zeroed memory makes the trace list, the curve ring and the context null, which the other
  // functions read as "none yet".
  auto* set = static_cast<GeomSet_t*>(std::calloc(1, sizeof(GeomSet_t)));
  if (set == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  set->metric = metric;
  set->sourceKind = sourceKind;
  // The box needs explicit emptying: all zeros would be a box at the origin, and the first union
  // would then draw the origin into the bounds.
  BoxInitEmpty(&set->box);
  set->changeStamp = MopNextId();
  *out = set;
  return ERR_OK;
}

void GeomSetFree(GeomSet_t** set) {
  if (set == nullptr || *set == nullptr) return;
  GeomSet_t* s = *set;
  TraceFreeList(&s->traces);
  // The curves go back to the library while the context they were made in is still open. Closing
  // the context first would leave these calls without it.
  EachCurve(s->curves, [&](RingNode_t* n) {
    if (CurveAt(n) != nullptr) NlibCurveFreeIn(s->nurbsContext, CurveAt(n));
  });
  // Releases the ring nodes; the records they pointed to were freed in the walk above.
  if (s->curves != nullptr) RingDestroy(&s->curves);
  if (s->nurbsContext != nullptr) {
    NlibContextClose(s->nurbsContext);
    delete s->nurbsContext;
  }
  std::free(s);
  *set = nullptr;
}

ErrorKind GeomSetOpenNurbsContext(GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Can be called before every use: a context that is already open is kept, since existing curves
  // refer to it.
  if (set->nurbsContext != nullptr) return ERR_OK;
  ErrorKind rc = NlibContextCreate(&set->nurbsContext);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GeomSetAddCurve(NurbsCurve_t* curve, GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve == nullptr) return ERR_OK;
  // The ring is created with the first curve, with room for one pointer per node. The pointer is
  // what gets stored, so the record must stay alive while it is in the set, and GeomSetFree
  // releases it.
  if (set->curves == nullptr) {
    ErrorKind rc = RingCreate(sizeof(NurbsCurve_t*), &set->curves);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ErrorKind rc = RingAdd(set->curves, &curve);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GeomSetAppendCurve(NurbsCurve_t* const* curveRef, GeomSet_t* set) {
  // Unlike GeomSetAddCurve this creates no ring: without one, the call reports success and stores
  // nothing.
  if (set == nullptr || curveRef == nullptr || set->curves == nullptr) return ERR_OK;
  ErrorKind rc = RingAdd(set->curves, curveRef);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Takes over the trace once the set is known not to be null: it ends up in the list or is freed on
// failure, so the caller must not use it after an error.
ErrorKind GeomSetAddTrace(Trace_t* trace, GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr) return ERR_OK;
  WidenBy(trace, &set->box);
  TraceListNode_t* node = nullptr;
  ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) {
    // No list node owns the trace yet, so it is destroyed directly. Once the node exists, freeing
    // the node's list releases both.
    RingDestroy(&trace);
    return ErrorFail(rc, kSrc);
  }
  node->changeStamp = MopNextId();
  rc = BsListAppendTyped(node, &set->traces);
  if (rc != ERR_OK) {
    TraceFreeList(&node);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int32_t GeomSetCount(const GeomSet_t* set) {
  if (set == nullptr) return 0;
  return BsListCount(set->traces) + RingCount(set->curves);
}

ErrorKind GeomSetGetBox(const GeomSet_t* set, Box_t* out) {
  if (set == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = set->box;
  return ERR_OK;
}

ErrorKind GeomSetUpdateBox(GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Starts from an empty box, so a set that has curves but no traces ends with an empty box.
  BoxInitEmpty(&set->box);
  const TraceListNode_t* node = set->traces;
  if (node == nullptr) return ERR_OK;
  do {
    if (node->trace != nullptr) WidenBy(node->trace, &set->box);
    node = TraceListNext(node);
  } while (node != set->traces);
  return ERR_OK;
}

ErrorKind GeomSetAttachTraces(GeomSet_t* set, TraceListNode_t* list) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (list == nullptr) return ERR_OK;
  // The set owns the list from here on. The old traces are freed first, unless the same list is
  // handed in again, which must survive.
  if (set->traces != list) TraceFreeList(&set->traces);
  set->traces = list;
  GeomSetUpdateBox(set);
  return ERR_OK;
}

ErrorKind GeomSetRemoveAt(int32_t index, GeomSet_t* set) {
  if (set == nullptr || index < 0) return ERR_OK;
  if (set->traces != nullptr && index < BsListCount(set->traces)) {
    TraceListNode_t* node = set->traces;
    for (int32_t i = 0; i < index; ++i) node = TraceListNext(node);
    BsListRemoveTyped(node, &set->traces);
    TraceFreeList(&node);
  }
  if (set->curves != nullptr && index < RingCount(set->curves)) {
    RingNode_t* node = RingNodeAt(set->curves, index);
    NlibCurveFreeIn(set->nurbsContext, CurveAt(node));
    RingRecycleNode(node, set->curves);
  }
  return ERR_OK;
}

ErrorKind GeomSetAbsorb(GeomSet_t** src, GeomSet_t** dst) {
  if (src == nullptr || *src == nullptr || dst == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With no destination the whole set changes hands as it is: nothing is copied, and its stamp and
  // box stay valid.
  if (*dst == nullptr) {
    *dst = *src;
    *src = nullptr;
    return ERR_OK;
  }
  GeomSet_t* s = *src;
  GeomSet_t* d = *dst;
  // The context is settled before the curves move, while s->curves still holds just the absorbed
  // records and the walk can retarget exactly those.
  if (s->nurbsContext != nullptr) {
    NlibContext* from = s->nurbsContext;
    if (d->nurbsContext != nullptr) {
      NlibContextMerge(from, d->nurbsContext);
      delete from;  // empty after the merge
    } else {
      // Freeing the block here would orphan the library records of the
      // absorbed curves: the destination takes the context instead.
      d->nurbsContext = from;
    }
    // The source gives up its pointer, so that GeomSetFree below does not close a context that now
    // serves the destination.
    s->nurbsContext = nullptr;
    EachCurve(s->curves, [&](RingNode_t* n) { Retarget(CurveAt(n), from, d->nurbsContext); });
  }
  if (s->curves != nullptr) {
    ErrorKind rc = RingMoveAll(&s->curves, &d->curves);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (s->traces != nullptr) {
    ErrorKind rc = BsListAppendListTyped(s->traces, &d->traces);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The nodes now hang in the destination's list; a pointer left here would let GeomSetFree free
    // them.
    s->traces = nullptr;
  }
  if (BoxIsSet(&s->box) != 0) BoxUnion(&d->box, &s->box, &d->box);
  // By now only the emptied shell of the source is left to free; the call also sets the caller's
  // *src to null.
  GeomSetFree(src);
  d->changeStamp = MopNextId();
  return ERR_OK;
}

void GeomSetResetStamps(GeomSet_t* set) {
  if (set == nullptr || set->traces == nullptr) return;
  set->traces->changeStamp = 1;
  set->changeStamp = 1;
}

void GeomSetBoxInFrame(const CvFrame_t* frame, const GeomSet_t* set, Box_t* box) {
  // Without traces the caller's box is not touched, not even emptied.
  if (set == nullptr || set->traces == nullptr || box == nullptr) return;
  BoxInitEmpty(box);
  EachNode(set->traces, [&](TraceListNode_t* n) {
    // Returns from the callback only, so the walk goes on with the next trace.
    if (n->trace == nullptr) return;
    Box_t b;
    TraceBoxInFrame(frame, n->trace, &b);
    if (BoxIsSet(&b) != 0) BoxUnion(box, &b, box);
  });
}

ErrorKind GeomSetMaxDistanceFromLine(const GeomSet_t* set, const Vec3_t* point, const Vec3_t* direction,
                                     double* distance) {
  if (distance == nullptr || point == nullptr || direction == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *distance = 0.0;
  if (set == nullptr) return ERR_OK;
  // The same variable is handed to every trace, so the result relies on TraceMaxDistanceFromRay
  // raising it and not resetting it.
  EachNode(set->traces, [&](TraceListNode_t* n) { TraceMaxDistanceFromRay(n->trace, point, direction, distance); });
  return ERR_OK;
}

ErrorKind GeomSetJoinTraces(GeomSet_t* set) {
  if (set == nullptr || set->traces == nullptr) return ERR_OK;
  // The head is passed by address, since joining can replace the node the list starts with.
  ErrorKind rc = TraceGraphJoinList(kGeomSetJoinGap, &set->traces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind GeomSetStrokeCurves(double tolerance, GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = NlibGeomSetCurvesToTraces(tolerance, set);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibGeomSetCurvesToTraces(double tolerance, GeomSet_t* set) {
  if (set == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (set->curves == nullptr || RingCount(set->curves) == 0) return ERR_OK;
  // The records as they are now: the traces added below do not change them.
  std::vector<const NurbsCurve_t*> records;
  EachCurve(set->curves, [&](RingNode_t* n) { records.push_back(CurveAt(n)); });
  for (const NurbsCurve_t* record : records) {
    if (record == nullptr) continue;
    Trace_t* trace = nullptr;
    ErrorKind rc = ERR_OK;
    // A record with its own library curve, or without children, is stroked as a whole. One that
    // has only children is stroked piece by piece.
    if (record->curve != nullptr || record->children == nullptr) {
      rc = NlibCurveToTrace(tolerance, record, &trace);
    } else {
      EachCurve(record->children, [&](RingNode_t* n) {
        if (rc != ERR_OK) return;
        Trace_t* piece = nullptr;
        rc = NlibCurveToTrace(tolerance, CurveAt(n), &piece);
        // Moves the points of each piece behind those already gathered, so a composite curve gives
        // one trace in the order of its children. The first failing piece makes the callback skip
        // the rest.
        if (rc == ERR_OK && piece != nullptr) rc = RingMoveAll(&piece, &trace);
        if (piece != nullptr) RingDestroy(&piece);
      });
    }
    if (rc != ERR_OK) {
      if (trace != nullptr) RingDestroy(&trace);
      return ErrorFail(rc, kSrc);
    }
    // A null trace, as from a record with an empty ring of children, is accepted and adds nothing.
    // Traces of earlier records stay in the set when a later one fails.
    rc = GeomSetAddTrace(trace, set);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind GeomSetArrayLinear(int32_t count, GeomSet_t* set, const Vec3_t* step, TraceListNode_t* list) {
  if (set == nullptr || list == nullptr || step == nullptr || count < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Count 0 means a move, not a copy: the listed traces themselves shift by one step.
  if (count == 0) {
    TraceListTranslate(list, step);
    Renew(set);
    return ERR_OK;
  }
  // The list may be the set's own, which grows with every copy. The snapshot keeps each round to
  // the original traces.
  const std::vector<Trace_t*> traces = Snapshot(list);
  Vec3_t offset = *step;
  for (int32_t round = 0; round < count; ++round) {
    for (Trace_t* t : traces) {
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(t, &copy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceTranslate(copy, &offset);
      rc = GeomSetAddTrace(copy, set);  // frees the copy when it fails
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // The offset grows by one step a round. With count 3 and step (10, 0, 0) the copies lie at 10,
    // 20 and 30 in x, while the originals stay at 0.
    offset = {offset.x + step->x, offset.y + step->y, offset.z + step->z};
  }
  return ERR_OK;
}

void GeomSetTranslate(GeomSet_t* set, const Vec3_t* v) {
  if (set == nullptr || set->traces == nullptr || v == nullptr) return;
  TraceListTranslate(set->traces, v);
  if (set->curves != nullptr) {
    Xform_t x;
    XformTranslation(v->x, v->y, v->z, &x);
    NlibCurvesTransform(&x, set->curves);
  }
  // A shift moves the box exactly, so its corners are offset without a walk over the traces. An
  // empty box is skipped, as adding to its limits would be meaningless.
  if (BoxIsSet(&set->box) != 0) {
    const double d[3] = {v->x, v->y, v->z};
    for (int32_t k = 0; k < 3; ++k) {
      set->box.min[k] += d[k];
      set->box.max[k] += d[k];
    }
  }
  set->changeStamp = MopNextId();
}

void GeomSetRotate(GeomSet_t* set, const Vec3_t* axisPoint, const Vec3_t* axisDirection, double angle) {
  if (set == nullptr || set->traces == nullptr || axisPoint == nullptr || axisDirection == nullptr) return;
  // The traces turn about a unit axis.
  Vec3_t axis = *axisDirection;
  // An axis without a direction cannot be normalized; the set then keeps its traces, box and
  // stamp.
  if (VecNormalize(&axis) != ERR_OK) return;
  TraceListRotate(set->traces, axisPoint, &axis, angle);
  Renew(set);
}

void GeomSetScale(GeomSet_t* set, double factor) {
  if (set == nullptr || std::fabs(factor - 1.0) <= kGeomSetUnitScale) return;
  // Unlike the other transforms this one also works on a set that holds curves but no traces.
  if (set->traces == nullptr && (set->curves == nullptr || RingCount(set->curves) == 0)) return;
  if (set->traces != nullptr) TraceListScale(set->traces, factor);
  if (set->curves != nullptr) {
    Xform_t x;
    XformScale(factor, factor, factor, &x);
    NlibCurvesTransform(&x, set->curves);
  }
  Renew(set);
}

void GeomSetScaleXYZ(GeomSet_t* set, double sx, double sy, double sz) {
  if (set == nullptr || set->traces == nullptr) return;
  TraceListScaleAxes(set->traces, sx, sy, sz);
  if (set->curves != nullptr) {
    Xform_t x;
    XformScale(sx, sy, sz, &x);
    NlibCurvesTransform(&x, set->curves);
  }
  Renew(set);
}

ErrorKind GeomSetMirror(int32_t addCopies, GeomSet_t* set, int32_t plane, const Vec3_t* point) {
  if (set == nullptr || set->traces == nullptr) return ERR_OK;
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (addCopies == 0) {
    TraceListMirror(set->traces, plane, point);
  } else {
    // Mirrored copies are appended to the list being read, so the walk runs over a snapshot;
    // otherwise it would meet its own copies.
    for (Trace_t* t : Snapshot(set->traces)) {
      Trace_t* copy = nullptr;
      ErrorKind rc = TraceCopy(t, &copy);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TraceMirror(copy, plane, point);
      rc = GeomSetAddTrace(copy, set);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  Renew(set);
  return ERR_OK;
}

void GeomSetToFrameXY(GeomSet_t* set, const Vec3_t* origin, const Vec3_t* xAxis, const Vec3_t* yAxis) {
  if (set == nullptr || set->traces == nullptr) return;
  TraceListToFrameXY(set->traces, origin, xAxis, yAxis);
  Renew(set);
}

void GeomSetTransformFrame(int32_t toWorld, GeomSet_t* set, const CvFrame_t* frame, int32_t renewStamp) {
  if (set == nullptr || frame == nullptr) return;
  // Any nonzero toWorld is reduced to 1 before it is passed on.
  EachNode(set->traces, [&](TraceListNode_t* n) { TraceTransform(toWorld != 0 ? 1 : 0, frame, n->trace); });
  // With renewStamp 0 the stamps stay although the traces move, so anyone comparing stamps sees no
  // change. The box is updated either way.
  if (renewStamp != 0 && set->traces != nullptr) {
    set->traces->changeStamp = MopNextId();
    set->changeStamp = MopNextId();
  }
  GeomSetUpdateBox(set);
}

void GeomSetMoveToOrigin(GeomSet_t* set, int32_t bottom, int32_t corner) {
  if (set == nullptr || set->traces == nullptr || corner < 0 || corner > 4 || BoxIsSet(&set->box) == 0) return;
  const Box_t& b = set->box;
  // Indexed by the corner code: 0 is the centre, 1 to 4 run round the rectangle from (xmin, ymin)
  // by way of (xmax, ymin). The check above keeps the index within the five entries.
  const double xs[5] = {(b.min[0] + b.max[0]) / 2, b.min[0], b.max[0], b.max[0], b.min[0]};
  const double ys[5] = {(b.min[1] + b.max[1]) / 2, b.min[1], b.min[1], b.max[1], b.max[1]};
  // The vector is the negated reference point. For a box from (10, 20, 0) to (30, 60, 5), corner 0
  // with bottom 0 gives (-20, -40, -5), which puts the middle of the top face at the origin.
  const Vec3_t v{-xs[corner], -ys[corner], bottom != 0 ? -b.min[2] : -b.max[2]};
  GeomSetTranslate(set, &v);
}
