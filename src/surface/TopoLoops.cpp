/*
 * Turns parameter curves or parameter traces into loops: each curve gets a trim, the same curve
 * carried through the surface gets an edge with its vertices, and the two lists are paired into a
 * loop at the end. Trims and edges gather in two separate rings, so a failure midway can leave one
 * list longer than the other. Ownership moves step by step, from curve to trim or edge, then to
 * the rings, then to the loop, and each failure path frees what is held at that point. Refilling a
 * loop's edge list and wrapping a single trim stand apart from this path and build no loop.
 */
#include "surface/TopoLoops.h"

#include <cstdlib>

#include "base/tol.h"
#include "nurbs/NlibEval.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsFaceLoop.h"
#include "surface/TopoEdit.h"

namespace {

// A failure passes through ErrorFail at each level it crosses, so one inside EdgeOnCurve is raised
// there and again in the builder, both times with this tag.
constexpr const char* kSrc = "src/TopoLoops";

// The table is read at each call, so a changed tolerance takes effect with the next loop. Builders
// that handle several curves read it once before their loop, which gives all edges of one loop the
// same tolerance.
double ChordTolerance() {
  double tol = 0.0;
  TolGet(TOL_SLOT_CHORD, &tol);
  return tol;
}

// Frees edges and trims never paired into a loop, their curves, and the
// vertex records the edges leave without incident edges.
void FreeUnpaired(Ring_t** edges, Ring_t** trims) {
  // The two lists are handled independently: either may be null, and their lengths may differ, as
  // when a trim was appended but its edge could not be made.
  if (edges != nullptr && *edges != nullptr) {
    for (int32_t i = 0; i < RingCount(*edges); ++i) {
      auto* edge = static_cast<ShellEdge_t*>(TopoListAt(*edges, i));
      if (edge == nullptr) continue;
      // The vertices are read before the edge is freed, as they are reachable only through it. On
      // a closed edge vertex2 is vertex1 again, and b is then null so that the one record is not
      // freed twice.
      ShellVertex_t* a = edge->vertex1;
      ShellVertex_t* b = edge->vertex2 == a ? nullptr : edge->vertex2;
      TopoEdgeDetach(edge, nullptr);
      TopoEdgeFree(&edge, nullptr);
      // A vertex goes only when no other edge lists it. If two edges meet at it, it survives the
      // first edge and is freed with the second.
      if (a != nullptr && RingCount(a->incidentEdges) == 0) TopoVertexFree(&a);
      if (b != nullptr && RingCount(b->incidentEdges) == 0) TopoVertexFree(&b);
    }
    // Until here the ring still holds the pointers of freed edges, since TopoEdgeFree clears only
    // the local variable. Nothing may read the elements between the loop and this call.
    RingDestroy(edges);
  }
  if (trims != nullptr && *trims != nullptr) {
    for (int32_t i = 0; i < RingCount(*trims); ++i) {
      auto* trim = static_cast<ShellTrim_t*>(TopoListAt(*trims, i));
      TopoTrimFree(&trim, nullptr);
    }
    RingDestroy(trims);
  }
}

// Makes the ring on first use, so callers start from a null list. On failure the item still
// belongs to the caller, and the list may exist but be empty.
ErrorKind Append(Ring_t** list, void* item) {
  if (*list == nullptr) {
    ErrorKind rc = RingCreate(sizeof(void*), list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The ring's elements are pointers, so the address of the pointer is passed, not the record's
  // own address.
  ErrorKind rc = RingAdd(*list, &item);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The edge on an edge curve, with vertices at its ends: one vertex for a
// closed curve unless two are asked for. The edge takes the curve over; on
// failure the curve is released.
ErrorKind EdgeOnCurve(NurbsCurve_t* curve, bool twoVertices, ShellEdge_t** out) {
  *out = nullptr;
  Vec3_t start{}, end{};
  ErrorKind rc = NlibCurveEndPoints(curve, &start, &end);
  ShellVertex_t* v1 = nullptr;
  ShellVertex_t* v2 = nullptr;
  if (rc == ERR_OK) rc = TopoVertexCreate(&start, nullptr, &v1);
  if (rc == ERR_OK) {
    // A curve the library calls closed starts and ends at one point, so both ends use one record
    // and TopoEdgeCreate enters the edge there once. With twoVertices set the test is skipped and
    // even a closed curve gets two records.
    if (!twoVertices && curve->curve != nullptr && U_iscurc(curve->curve) != 0) {
      v2 = v1;
    } else {
      rc = TopoVertexCreate(&end, nullptr, &v2);
    }
  }
  if (rc == ERR_OK) rc = TopoEdgeCreate(curve, v1, v2, out);
  if (rc != ERR_OK) {
    // v2 may be the same record as v1, which must be freed once only. If creation stopped early,
    // either pointer is still null here.
    if (v2 != v1) TopoVertexFree(&v2);
    TopoVertexFree(&v1);
    NlibCurveFree(curve);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Pairs the lists into a loop; on failure everything goes.
ErrorKind MakeLoop(Ring_t** edges, Ring_t** trims, ShellLoop_t** loop) {
  // Checked first because TopoLoopCreate pairs by index and needs equal lengths. Here the lists
  // are still the caller's, so they are freed with their records.
  if (RingCount(*edges) != RingCount(*trims)) {
    FreeUnpaired(edges, trims);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = TopoLoopCreate(*edges, *trims, loop);
  if (rc != ERR_OK) {
    // A failure while pairing has freed the lists with the loop; only a loop
    // record that could not be had leaves them (out of memory), and they are
    // then left rather than risk freeing them twice.
    *edges = nullptr;
    *trims = nullptr;
    return ErrorFail(rc, kSrc);
  }
  *edges = nullptr;
  *trims = nullptr;
  return ERR_OK;
}

}  // namespace

ErrorKind TopoLoopFromParCurve(NlibContext* context, NurbsCurve_t* parCurve, const NurbsSurface_t* surface,
                               ShellLoop_t** loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *loop = nullptr;
  if (parCurve == nullptr || parCurve->curve == nullptr || surface == nullptr || surface->surface == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibContext* ctx = context != nullptr ? context : NlibDefaultContext();
  NurbsCurve_t* edgeCurve = nullptr;
  // From this call on the parameter curve is consumed: later failures release it, whereas the
  // argument checks above leave it with the caller.
  ErrorKind rc = NlibCurveOnSurface(ChordTolerance(), parCurve, surface, ctx, &edgeCurve);
  if (rc != ERR_OK) {
    NlibCurveFree(parCurve);
    return ErrorFail(rc, kSrc);
  }
  ShellTrim_t* trim = nullptr;
  rc = TopoTrimCreate(parCurve, &trim);
  if (rc != ERR_OK) {
    NlibCurveFree(parCurve);
    NlibCurveFree(edgeCurve);
    return ErrorFail(rc, kSrc);
  }
  Ring_t* trims = nullptr;
  Ring_t* edges = nullptr;
  rc = Append(&trims, trim);
  if (rc != ERR_OK) {
    // The trim never reached the list, so it is freed directly. It is not registered with a shell,
    // so its parameter curve goes with it, and only the edge curve needs its own release.
    TopoTrimFree(&trim, nullptr);
    NlibCurveFree(edgeCurve);
    RingDestroy(&trims);
    return ErrorFail(rc, kSrc);
  }
  ShellEdge_t* edge = nullptr;
  rc = EdgeOnCurve(edgeCurve, false, &edge);
  if (rc == ERR_OK) {
    rc = Append(&edges, edge);
    if (rc != ERR_OK) {
      // The edge is in no list yet, so FreeUnpaired below cannot reach it. It goes here with its
      // vertices, leaving only the trim for that call. When EdgeOnCurve itself fails, it has
      // already released the edge curve.
      ShellVertex_t* v = edge->vertex1;
      ShellVertex_t* w = edge->vertex2 == v ? nullptr : edge->vertex2;
      TopoEdgeFree(&edge, nullptr);
      TopoVertexFree(&v);
      TopoVertexFree(&w);
    }
  }
  if (rc != ERR_OK) {
    FreeUnpaired(&edges, &trims);
    return ErrorFail(rc, kSrc);
  }
  rc = MakeLoop(&edges, &trims, loop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoLoopFromParCurves(NlibContext* context, NurbsCurve_t** parCurves, int32_t count,
                                const NurbsSurface_t* surface, ShellLoop_t** loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *loop = nullptr;
  if (parCurves == nullptr || count < 1 || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibContext* ctx = context != nullptr ? context : NlibDefaultContext();
  const double tol = ChordTolerance();
  Ring_t* edges = nullptr;
  Ring_t* trims = nullptr;
  ErrorKind rc = ERR_OK;
  for (int32_t i = 0; i < count && rc == ERR_OK; ++i) {
    NurbsCurve_t* edgeCurve = nullptr;
    // A failure here leaves this slot and the later ones with the caller. If the third of four
    // curves fails, slots 0 and 1 are null and their curves are freed with their trims, while
    // slots 2 and 3 still hold theirs.
    rc = NlibCurveOnSurface(tol, parCurves[i], surface, ctx, &edgeCurve);
    if (rc != ERR_OK) break;
    ShellTrim_t* trim = nullptr;
    rc = TopoTrimCreate(parCurves[i], &trim);
    if (rc == ERR_OK) {
      rc = Append(&trims, trim);
      if (rc != ERR_OK) {
        // Plain free releases the record alone. TopoTrimFree would take the curve too, although
        // the slot still names it and the caller would free it again.
        std::free(trim);  // the curve stays in its slot
      } else {
        parCurves[i] = nullptr;
      }
    }
    if (rc != ERR_OK) {
      NlibCurveFree(edgeCurve);
      break;
    }
    ShellEdge_t* edge = nullptr;
    // Neighbouring edges share no vertex at this stage: three curves forming a triangle give six
    // vertex records at three corners. Registering the face with a shell merges those that
    // coincide.
    rc = EdgeOnCurve(edgeCurve, true, &edge);
    if (rc == ERR_OK) {
      rc = Append(&edges, edge);
      if (rc != ERR_OK) {
        ShellVertex_t* v = edge->vertex1;
        // No test for a shared vertex is needed, as EdgeOnCurve was asked for two records.
        ShellVertex_t* w = edge->vertex2;
        TopoEdgeFree(&edge, nullptr);
        TopoVertexFree(&v);
        TopoVertexFree(&w);
      }
    }
  }
  if (rc != ERR_OK) {
    FreeUnpaired(&edges, &trims);
    return ErrorFail(rc, kSrc);
  }
  rc = MakeLoop(&edges, &trims, loop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoLoopFromTrace(const Trace_t* trace, const NurbsSurface_t* surface, ShellLoop_t** loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *loop = nullptr;
  if (trace == nullptr || surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The curves live in the default context, which the topology frees release
  // through; a context of the loop's own would have no owner to close it.
  NlibContext* ctx = NlibDefaultContext();
  NlibCurve_t* lib = nullptr;
  NurbsCurve_t* parCurve = nullptr;
  ErrorKind rc = NlibPolylineFromTrace(trace, ctx, &lib);
  if (rc == ERR_OK) rc = NlibCurveWrap(lib, ctx, &parCurve);
  // A wrap can succeed without yielding a record. A loop needs its curve, so that counts as a
  // failure here, unlike in NlibTrimFromCurve.
  if (rc == ERR_OK && parCurve == nullptr) rc = ERR_FAILED;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* model = nullptr;
  // The conversion to model space works on the trace it is given, so it gets a copy and the
  // caller's parameter trace stays as it was.
  rc = RingCopy(trace, &model);
  if (rc == ERR_OK) rc = NlibParamTraceToModel(surface, &model);
  NlibCurve_t* edgeLib = nullptr;
  NurbsCurve_t* edgeCurve = nullptr;
  if (rc == ERR_OK) rc = NlibPolylineFromTrace(model, ctx, &edgeLib);
  // Released before rc is examined, so the copy goes on success and failure alike.
  RingDestroy(&model);
  if (rc == ERR_OK) rc = NlibCurveWrap(edgeLib, ctx, &edgeCurve);
  if (rc == ERR_OK && edgeCurve == nullptr) rc = ERR_FAILED;
  if (rc != ERR_OK) {
    NlibCurveFree(parCurve);
    return ErrorFail(rc, kSrc);
  }
  ShellTrim_t* trim = nullptr;
  rc = TopoTrimCreate(parCurve, &trim);
  if (rc != ERR_OK) {
    NlibCurveFree(parCurve);
    NlibCurveFree(edgeCurve);
    return ErrorFail(rc, kSrc);
  }
  Ring_t* trims = nullptr;
  Ring_t* edges = nullptr;
  rc = Append(&trims, trim);
  if (rc != ERR_OK) {
    TopoTrimFree(&trim, nullptr);
    NlibCurveFree(edgeCurve);
    RingDestroy(&trims);
    return ErrorFail(rc, kSrc);
  }
  ShellEdge_t* edge = nullptr;
  rc = EdgeOnCurve(edgeCurve, false, &edge);
  if (rc == ERR_OK) rc = Append(&edges, edge);
  if (rc != ERR_OK) {
    // Tells the two failures apart: after a failed EdgeOnCurve the edge is null, while after a
    // failed Append it exists but the list is empty, and it must be freed here.
    if (edge != nullptr && RingCount(edges) == 0) {
      ShellVertex_t* v = edge->vertex1;
      ShellVertex_t* w = edge->vertex2 == v ? nullptr : edge->vertex2;
      TopoEdgeFree(&edge, nullptr);
      TopoVertexFree(&v);
      TopoVertexFree(&w);
    }
    FreeUnpaired(&edges, &trims);
    return ErrorFail(rc, kSrc);
  }
  rc = MakeLoop(&edges, &trims, loop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TopoLoopsFromTraces(const TraceListNode_t* list, const ShellFace_t* face, Ring_t** loops) {
  if (loops == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *loops = nullptr;
  if (list == nullptr || face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* out = nullptr;
  ErrorKind rc = RingCreate(sizeof(void*), &out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const TraceListNode_t* node = list;
  do {
    // A node without a trace adds no loop, so loop positions can differ from node positions. If no
    // node has a trace, the result is an empty ring and success.
    if (node->trace != nullptr) {
      ShellLoop_t* loop = nullptr;
      rc = TopoLoopFromTrace(node->trace, face->surface, &loop);
      if (rc == ERR_OK) {
        rc = RingAdd(out, &loop);
        if (rc != ERR_OK) TopoLoopFree(&loop);
      }
      if (rc != ERR_OK) {
        // The loops already made go too, so the caller gets either all of them or a null list.
        TopoLoopListFree(&out);
        return ErrorFail(rc, kSrc);
      }
    }
    // The list may be circular, so the walk ends on returning to its first node as well as on
    // null. Testing after the step lets a single node that links to itself be handled once.
    node = TraceListNext(node);
  } while (node != list && node != nullptr);
  *loops = out;
  return ERR_OK;
}

ErrorKind TopoLoopBuildEdges(const ShellFace_t* face, NlibContext* context, ShellLoop_t* loop) {
  if (face == nullptr || loop == nullptr || face->surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  NlibContext* ctx = context != nullptr ? context : NlibDefaultContext();
  ErrorKind rc = ERR_OK;
  if (loop->edges == nullptr) {
    rc = RingCreate(sizeof(void*), &loop->edges);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    RingClear(loop->edges);
  }
  const double tol = ChordTolerance();
  for (int32_t i = 0; i < RingCount(loop->trims); ++i) {
    auto* trim = static_cast<ShellTrim_t*>(TopoListAt(loop->trims, i));
    // Skipped trims leave no gap in the edge list. With three trims of which the second has no
    // curve, edge 1 belongs to trim 2, so the two lists must not be matched by index then.
    if (trim == nullptr || trim->parCurve == nullptr) continue;
    NurbsCurve_t* edgeCurve = nullptr;
    rc = NlibCurveOnSurface(tol, trim->parCurve, face->surface, ctx, &edgeCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ShellEdge_t* edge = nullptr;
    rc = EdgeOnCurve(edgeCurve, false, &edge);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = RingAdd(loop->edges, &edge);
    if (rc != ERR_OK) {
      ShellVertex_t* v = edge->vertex1;
      ShellVertex_t* w = edge->vertex2 == v ? nullptr : edge->vertex2;
      TopoEdgeFree(&edge, nullptr);
      TopoVertexFree(&v);
      TopoVertexFree(&w);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind NlibTrimFromCurve(NlibCurve_t* curve, NlibContext* context, ShellTrim_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curve == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  NurbsCurve_t* record = nullptr;
  ErrorKind rc = NlibCurveWrap(curve, context, &record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Success with a null output, so callers must test the trim as well as the return code.
  if (record == nullptr) return ERR_OK;
  auto* trim = static_cast<ShellTrim_t*>(std::calloc(1, sizeof(ShellTrim_t)));
  if (trim == nullptr) {
    // The record was wrapped in the given context, which need not be the default one, so it is
    // released through that same context.
    NlibCurveFreeIn(context, record);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  trim->parCurve = record;
  trim->reserved[0] = 0.0;
  trim->reserved[1] = 1.0;
  *out = trim;
  return ERR_OK;
}
