/*
 * Builds boundary shells and faces from library curves and surfaces, and from closed traces.
 * Planar outlines are sorted into a nest whose top nodes are outer boundaries and whose children
 * are holes; each top node then becomes a shell with one trimmed planar face. Extrusion sweeps
 * each curve into a side face first, then moves two such planar faces out of a local frame and
 * sews them on as bottom and top. A separate path trims a given surface with nested traces and
 * returns loose faces. Library geometry lives in a context, so geometry made in one context is
 * copied before a shell or face with another context keeps it.
 */
#include "surface/ShellBuild.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/tol.h"
#include "nurbs/NlibEval.h"
#include "nurbs/NlibMemory.h"
#include "nurbs/NlibRecord.h"
#include "surface/NlibMesh.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"
#include "surface/NurbsCurve.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/NurbsEval.h"
#include "surface/NurbsFaceLoop.h"
#include "surface/NurbsPrimitive.h"
#include "surface/NurbsStroke.h"
#include "surface/Shell.h"
#include "surface/ShellTransform.h"
#include "surface/TopoCopy.h"
#include "surface/TopoEdit.h"
#include "surface/TopoLoops.h"
#include "trace/tracePolyline.h"
#include "trace/traceMeasure.h"
#include "trace/traceRegions.h"
#include "trace/traceSide.h"
#include "trace/traceTransform.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/NlibShell";
// Slot of the working chord tolerance in the tolerance table.
constexpr int32_t kChordTolSlot = 7;

// Takes a snapshot of a circular node list, so callers may relink or extend the list while they
// walk the result. A null ring gives an empty vector, and the walk ends either at a null successor
// or on coming back to the start. The const is cast away for the callers' convenience; the nodes
// themselves are not changed here.
std::vector<TraceNestNode_t*> NestRing(const TraceNestNode_t* ring) {
  std::vector<TraceNestNode_t*> out;
  for (const TraceNestNode_t* n = ring; n != nullptr;) {
    out.push_back(const_cast<TraceNestNode_t*>(n));
    n = TraceNestNext(n);
    if (n == ring) break;
  }
  return out;
}

// Elements of these rings are pointer sized: destroying such a ring releases the slots, while the
// objects pointed to need their own free call, as the cleanup paths below do.
ErrorKind PointerRing(Ring_t** out) { return RingCreate(static_cast<int>(sizeof(void*)), out); }

ErrorKind AddPointer(Ring_t* ring, void* p) { return RingAdd(ring, &p); }

// A new shell owning a new work context.
ErrorKind NewShell(Shell_t** out) {
  *out = nullptr;
  Shell_t* shell = nullptr;
  ErrorKind rc = TopoShellCreate(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NlibContextCreate(&shell->context);
  // The shell has no context yet, so it is freed alone and the caller's pointer stays null.
  if (rc != ERR_OK) {
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

// The degree-1 parameter line from a to b over [0, 1].
ErrorKind ParLine(NlibContext* context, const Vec3_t& a, const Vec3_t& b, NurbsCurve_t** out) {
  *out = nullptr;
  // A clamped line needs 2 points + degree 1 + 1 = 4 knots. With both weights 1 the point at t is
  // a + t(b - a), so t = 0.5 gives the middle. The parameters u and v travel in x and y, and z
  // stays 0.
  const double knots[4] = {0.0, 0.0, 1.0, 1.0};
  const double points[6] = {a.x, a.y, 0.0, b.x, b.y, 0.0};
  const double weights[2] = {1.0, 1.0};
  NlibCurve_t* lib = nullptr;
  ErrorKind rc = NLIBFormulateNlibCurve(context, 1, 4, knots, 2, points, weights, &lib);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NlibCurveWrap(lib, context, out);
  if (rc != ERR_OK) {
    // Until the wrap succeeds no record holds the library curve, so it has to be killed here.
    U_kilcur(lib, context);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The edge curve of a side of the natural loop: through the image of the
// parameter line on the surface; a side that collapses to one point (a pole)
// becomes the straight curve between the corner points.
ErrorKind SideEdgeCurve(NlibContext* context, double chord, const NurbsSurface_t* surface, const NurbsCurve_t* par,
                        const Vec3_t& from, const Vec3_t& to, NurbsCurve_t** out) {
  *out = nullptr;
  Trace_t* trace = nullptr;
  ErrorKind rc = NlibTrimToModelTrace(chord, surface, par, &trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibCurve_t* lib = nullptr;
  double length = 0.0;
  // The length stays 0 when there is no trace or it has fewer than two points, which sends those
  // cases to the straight curve below together with the collapsed sides.
  if (trace != nullptr && RingCount(trace) >= 2) rc = TraceLength(trace, &length);
  if (rc == ERR_OK && length > kTraceSamePoint) {
    rc = NlibCurveThroughTracePoints(0, trace, &lib, context);
  } else if (rc == ERR_OK) {
    // A side collapsed into one point (the pole of a sphere): the straight
    // curve between its corner points, which may coincide.
    const double knots[4] = {0.0, 0.0, 1.0, 1.0};
    const double points[6] = {from.x, from.y, from.z, to.x, to.y, to.z};
    const double weights[2] = {1.0, 1.0};
    rc = NLIBFormulateNlibCurve(context, 1, 4, knots, 2, points, weights, &lib);
  }
  // The trace is needed just to fit the curve, and it is released before the error check so that
  // both outcomes drop it.
  if (trace != nullptr) RingDestroy(&trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NlibCurveWrap(lib, context, out);
  if (rc != ERR_OK) {
    U_kilcur(lib, context);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Looks for a vertex at the point before creating one, so sides and faces that meet at a corner
// share a vertex of the shell. A successful search that leaves the result null means there was no
// match.
ErrorKind ShellVertexAt(const Vec3_t& p, Shell_t* shell, ShellVertex_t** out) {
  ErrorKind rc = TopoShellFindVertex(&p, shell, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*out != nullptr) return ERR_OK;
  rc = TopoVertexCreate(&p, shell, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Frees a face that did not get into the shell, whose loops' vertices are
// the shell's (they stay with the shell); the surface record is freed too,
// its library surface left to the shell's context.
void FreeFaceOutsideShell(ShellFace_t* face, NurbsSurface_t* surface, Shell_t* shell) {
  if (face != nullptr) {
    // The loops go first, by the call that knows the shell, because their vertices belong to the
    // shell and must outlive the face.
    for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) TopoLoopFreeInShell(&loop, shell);
    TopoFaceFree(&face);
  }
  if (surface != nullptr) {
    // Clearing the pointer before the free keeps the library surface out of it; the shell's
    // context still holds that surface.
    surface->surface = nullptr;
    NlibSurfaceFree(shell->context, surface);
  }
}

// The loop of one boundary trace of a planar region on the plane: the edge
// through the trace's points (reversed on request), the trim the same curve
// in the plane's parameters.
ErrorKind RegionLoop(NlibContext* context, const NlibSurface_t* plane, const Trace_t* trace, int32_t reverse,
                     int32_t type, Shell_t* shell, ShellLoop_t** out) {
  *out = nullptr;
  NlibCurve_t* lib = nullptr;
  ErrorKind rc = NlibCurveThroughTracePoints(reverse, trace, &lib, context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsCurve_t* edgeCurve = nullptr;
  rc = NlibCurveWrap(lib, context, &edgeCurve);
  if (rc != ERR_OK) {
    U_kilcur(lib, context);
    return ErrorFail(rc, kSrc);
  }
  NlibCurve_t* parLib = nullptr;
  // The conversion to plane parameters rewrites its curve in place, so it works on a copy and the
  // edge keeps its curve in model coordinates.
  rc = NlibCopyLibCurve(lib, &parLib, context);
  if (rc == ERR_OK) rc = NlibCurveToPlaneParams(plane, parLib);
  NurbsCurve_t* parCurve = nullptr;
  if (rc == ERR_OK) rc = NlibCurveWrap(parLib, context, &parCurve);
  if (rc != ERR_OK) {
    // At this point the parameter curve is still a bare library curve, while the edge curve
    // already has a record, hence the two different ways of freeing them.
    if (parLib != nullptr) U_kilcur(parLib, context);
    NlibCurveFreeIn(context, edgeCurve);
    return ErrorFail(rc, kSrc);
  }
  rc = NlibLoopFromCurves(parCurve, edgeCurve, shell, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->type = type;
  return ERR_OK;
}

// Builds a shell with one planar face from a nest node: its boundary gives the outer loop and its
// direct children give the holes. Deeper levels are not visited, so islands inside holes must be
// made top nodes beforehand. A node without a boundary is an error, whereas a child without one is
// skipped.
ErrorKind RegionShell(const TraceNestNode_t* node, const Box_t* box, Shell_t** out) {
  *out = nullptr;
  if (node->boundary == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Shell_t* shell = nullptr;
  ErrorKind rc = NewShell(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The plane, the curves and the loops below are made in the shell's own context, so they share
  // the shell's lifetime.
  NlibContext* ctx = shell->context;
  NlibSurface_t* plane = nullptr;
  NurbsSurface_t* surface = nullptr;
  ShellFace_t* face = nullptr;
  rc = NlibPlaneOverBox(box, &plane, ctx);
  if (rc == ERR_OK) rc = NlibSurfaceRecordNew(plane, &surface);
  if (rc == ERR_OK) rc = TopoFaceCreate(surface, &face);
  // The face is bounded by trimming loops and not by the edges of the plane patch, so it is not
  // natural.
  if (rc == ERR_OK) face->natural = 0;
  int32_t orientation = 0;
  if (rc == ERR_OK) rc = TraceOrientation(node->boundary, &orientation);
  ShellLoop_t* loop = nullptr;
  // The outer loop must not run with orientation -1: such a trace is reversed and others are used
  // as they are. Holes below follow the opposite rule, so an outer and a hole that both have
  // orientation 1 end up with the hole reversed.
  if (rc == ERR_OK) rc = RegionLoop(ctx, plane, node->boundary, orientation == -1 ? 1 : 0, SHELL_LOOP_OUTER, shell, &loop);
  if (rc == ERR_OK) {
    rc = TopoFaceAddLoop(loop, face);
    // A loop the face did not accept has no owner yet and is freed here; loops added earlier are
    // released through the face.
    if (rc != ERR_OK) TopoLoopFreeInShell(&loop, shell);
  }
  for (TraceNestNode_t* child : NestRing(node->children)) {
    if (rc != ERR_OK) break;
    if (child->boundary == nullptr) continue;
    rc = TraceOrientation(child->boundary, &orientation);
    if (rc == ERR_OK) rc = RegionLoop(ctx, plane, child->boundary, orientation != -1 ? 1 : 0, SHELL_LOOP_INNER, shell, &loop);
    if (rc == ERR_OK) {
      rc = TopoFaceAddLoop(loop, face);
      if (rc != ERR_OK) TopoLoopFreeInShell(&loop, shell);
    }
  }
  if (rc == ERR_OK) rc = TopoShellAddFace(face, shell);
  if (rc != ERR_OK) {
    // A face in the shell's list goes with the shell.
    if (face == nullptr || face->shell == nullptr) FreeFaceOutsideShell(face, surface, shell);
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

// The curve's trace, stroked at the tolerance, when it has none.
ErrorKind GiveTrace(double tolerance, NurbsCurve_t* curve) {
  // Gives the curve a trace that the tangent, orientation and containment steps rely on. An
  // existing trace is kept whatever tolerance it was stroked at, and the closed flag is then left
  // as it stands too.
  if (curve == nullptr || curve->curve == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (curve->trace != nullptr) return ERR_OK;
  curve->closed = U_iscurc(curve->curve) == 1 ? 1 : 0;
  ErrorKind rc = CurveToTrace(curve->closed, tolerance, curve->curve, &curve->trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The side face of one curve swept along the vector, added to the shell.
ErrorKind SideFace(NurbsCurve_t* curve, const Vec3_t& vector, Shell_t* shell) {
  // Sweeps the curve into a tabulated surface and bounds it by its natural loop. The curve must
  // already have a trace, which GiveTrace provides, because the sweep starts from the trace's end
  // point.
  Vec3_t start{}, tangent{};
  ErrorKind rc = TraceEndTangent(0, curve->trace, &start, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The sweep is given the end point of the ruling, not the vector: a start at (1, 2, 0) with
  // vector (0, 0, 5) gives (1, 2, 5).
  const Vec3_t end{start.x + vector.x, start.y + vector.y, start.z + vector.z};
  NurbsSurface_t holder{};
  rc = NlibSurfaceTabulated(curve, &end, &holder);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NlibContext* ctx = shell->context;
  NlibSurface_t* lib = nullptr;
  // The swept surface belongs to the default context, as the kill below shows. The face needs one
  // in the shell's context, so it is copied there and the original is killed whether or not the
  // copy worked.
  rc = NlibCopyLibSurface(holder.surface, &lib, ctx);
  U_kilsur(holder.surface, NlibDefaultContext());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NurbsSurface_t* surface = nullptr;
  rc = NlibSurfaceRecordNew(lib, &surface);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ShellFace_t* face = nullptr;
  rc = TopoFaceCreate(surface, &face);
  ShellLoop_t* loop = nullptr;
  // The corner vertices are looked up in the shell first, so neighbouring side faces can meet at
  // common vertices.
  if (rc == ERR_OK) rc = NlibFaceNaturalLoop(ctx, surface, shell, &loop);
  if (rc == ERR_OK) {
    rc = TopoFaceAddLoop(loop, face);
    if (rc != ERR_OK) TopoLoopFreeInShell(&loop, shell);
  }
  // Bounded by its natural loop only, the face stays natural.
  if (rc == ERR_OK) face->natural = 1;
  if (rc == ERR_OK) rc = TopoShellAddFace(face, shell);
  if (rc != ERR_OK) {
    // A face in the shell's list goes with the shell.
    if (face == nullptr || face->shell == nullptr) FreeFaceOutsideShell(face, surface, shell);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The first face of the first shell of the list, moved out of the frame (and
// along the vector for the top), copied into the shell and sewn.
ErrorKind Cap(Ring_t* planar, const CvFrame_t& frame, const Vec3_t* shift, bool reverse, double tolerance,
              Shell_t* shell) {
  // The source shell is moved in place, so each cap needs a planar shell list of its own; that is
  // why the extrusion builds the same region twice.
  auto* source = static_cast<Shell_t*>(TopoListAt(planar, 0));
  if (source == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ErrorKind rc = ShellFrameTransform(1, source, &frame);
  // The shift is given in model coordinates, so it is applied after the shell has left the local
  // frame. In the other order the frame's rotation would turn the vector as well.
  if (rc == ERR_OK && shift != nullptr) rc = ShellTranslate(source, shift);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto* face = static_cast<ShellFace_t*>(TopoListAt(source->faces, 0));
  if (face == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  ShellFace_t* copy = nullptr;
  // The copy is made in the target shell's context, because the source shell is released after
  // capping together with its own geometry.
  rc = TopoFaceCopy(shell->context, face, &copy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Bottom and top come from the same region with the same sense, so one of them is turned round
  // to make the two caps face opposite ways.
  if (reverse) rc = TopoFaceReverse(copy);
  if (rc == ERR_OK) rc = TopoShellSewFace(copy, shell, tolerance);
  if (rc != ERR_OK) {
    // Without a shell link the copy was not taken over, so the face and its surface are freed
    // here. Otherwise the caller releases them with the shell.
    if (copy->shell == nullptr) {
      NurbsSurface_t* surface = copy->surface;
      TopoFaceFree(&copy);
      NlibSurfaceFree(shell->context, surface);
    }
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Regions of a list of closed traces: made into regions, turned into
// polylines and nested; *polylines owns the traces the nest refers to.
ErrorKind RegionNest(double tolerance, const TraceListNode_t* list, bool orient, TraceListNode_t** polylines,
                     TraceNestNode_t** nest, Box_t* box) {
  *polylines = nullptr;
  *nest = nullptr;
  // This list is an intermediate step, freed as soon as the polylines exist. On success the caller
  // gets both results and must free the nest as well as the polylines, keeping the polylines alive
  // as long as the nest is in use.
  TraceListNode_t* regions = nullptr;
  ErrorKind rc = TraceListMakeRegions(0, tolerance, list, &regions);
  if (rc == ERR_OK) rc = TraceListToPolyline(tolerance, regions, polylines);
  if (regions != nullptr) TraceFreeList(&regions);
  // A successful call can still yield no region, which is reported as empty so that the nest is
  // not built from a null list.
  if (rc == ERR_OK && *polylines == nullptr) rc = ERR_EMPTY;
  if (rc == ERR_OK) rc = TraceNestFromList(*polylines, nest);
  if (rc == ERR_OK) rc = TraceNestBuild(nest);
  if (rc == ERR_OK && orient) rc = TraceNestOrient(*nest);
  if (rc == ERR_OK) rc = TraceNestBox(*nest, box);
  if (rc != ERR_OK) {
    // The nest refers to traces in the polyline list, so it is freed before the list that owns
    // them.
    if (*nest != nullptr) TraceNestFree(nest);
    if (*polylines != nullptr) TraceFreeList(polylines);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Takes the first node off the nest as a ring of its own.
TraceNestNode_t* PopFirst(TraceNestNode_t** nest) {
  // The list call works on the base node type, so the head passes through a local and is cast
  // back. On failure the caller's nest pointer is unchanged.
  BsListNode_t* head = *nest;
  BsListNode_t* node = nullptr;
  if (BsListPopFirst(&head, &node) != ERR_OK) return nullptr;
  *nest = static_cast<TraceNestNode_t*>(head);
  return static_cast<TraceNestNode_t*>(node);
}

// A trim whose parameter curve is the polyline of the boundary trace and
// keeps a copy of it, in a new loop of the face with edges built from it.
ErrorKind NestLoop(const Trace_t* boundary, NlibContext* context, ShellFace_t* face) {
  NlibCurve_t* lib = nullptr;
  ErrorKind rc = NlibCurvePolylineFromTrace(boundary, &lib, context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ShellTrim_t* trim = nullptr;
  rc = NlibTrimFromCurve(lib, context, &trim);
  if (rc != ERR_OK || trim == nullptr) {
    // The library curve passes to the trim when the trim is made, so it is killed separately just
    // on this path.
    U_kilcur(lib, context);
    return ErrorFail(rc != ERR_OK ? rc : ERR_NURBS, kSrc);
  }
  // The trim gets a copy of its own, because the boundary belongs to the nest, which FromNest
  // frees while the faces live on.
  rc = TraceCopy(boundary, &trim->parCurve->trace);
  // Zeroed memory leaves the fields that are not set here null or 0.
  auto* loop = static_cast<ShellLoop_t*>(std::calloc(1, sizeof(ShellLoop_t)));
  if (rc == ERR_OK && loop == nullptr) rc = ERR_NO_MEMORY;
  if (rc == ERR_OK) rc = TopoLoopAddTrim(trim, loop);
  if (rc != ERR_OK) {
    TopoTrimFree(&trim, nullptr);
    std::free(loop);
    return ErrorFail(rc, kSrc);
  }
  loop->face = face;
  rc = AddPointer(face->loops, loop);
  if (rc != ERR_OK) {
    // The face did not take the loop, so the link back to it is cleared before the loop is freed.
    loop->face = nullptr;
    TopoLoopFree(&loop);
    return ErrorFail(rc, kSrc);
  }
  // From here the face owns the loop, so a failure to build edges frees nothing here; FromNest
  // discards the whole face instead.
  rc = TopoLoopBuildEdges(face, context, loop);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// A face outside any shell on the surface record, with an empty loop ring.
ErrorKind NestFace(NurbsSurface_t* surface, ShellFace_t** out) {
  *out = nullptr;
  // The face starts zeroed and gets no default attributes here. On failure the surface record
  // remains the caller's to free.
  auto* face = static_cast<ShellFace_t*>(std::calloc(1, sizeof(ShellFace_t)));
  if (face == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = PointerRing(&face->loops);
  if (rc != ERR_OK) {
    std::free(face);
    return ErrorFail(rc, kSrc);
  }
  face->surface = surface;
  *out = face;
  return ERR_OK;
}

// Frees a face made from a nest; the library surface is the caller's when
// `own` is false.
void FreeNestFace(ShellFace_t* face, bool own, NlibContext* context) {
  // The record is read before the face goes, since the face pointer cannot be used afterwards and
  // the surface is freed as a separate step.
  NurbsSurface_t* surface = face->surface;
  TopoFaceFree(&face);
  if (surface == nullptr) return;
  if (!own) surface->surface = nullptr;
  NlibSurfaceFree(context, surface);
}

// Trims a surface with nested traces. With perOuter each top node gets a face of its own; without
// it one face collects the loops of the whole nest. For two separate squares, the second with one
// hole, that means two faces with 1 and 2 loops, or one face with 3 loops. The first face uses the
// caller's surface itself and further faces use copies.
ErrorKind FromNest(double tolerance, const TraceListNode_t* traces, NlibSurface_t* surface, Ring_t* faces,
                   NlibContext* context, bool perOuter) {
  if (traces == nullptr || surface == nullptr || faces == nullptr || context == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The nest is built on copies: orienting and merging change boundaries.
  TraceListNode_t* copies = nullptr;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = TraceListCopy(traces, &copies);
  if (rc == ERR_OK) rc = TraceNestFromList(copies, &nest);
  if (copies != nullptr) {
    if (rc == ERR_OK) {
      for (TraceListNode_t* n = copies;;) {
        // Once the nest exists it owns the copied traces. They are detached from the list so that
        // freeing the list leaves them alone; if the nest could not be built, they are still
        // attached and go with the list.
        n->trace = nullptr;
        n = TraceListNext(n);
        if (n == copies) break;
      }
    }
    TraceFreeList(&copies);
  }
  if (rc == ERR_OK) rc = TraceNestBuild(&nest);
  // The loop below reads top nodes and their direct children, so deeper levels have to be split
  // off before it runs.
  if (rc == ERR_OK) rc = TraceNestSplitLevels(&nest);
  if (rc == ERR_OK) rc = TraceNestOrient(nest);
  if (rc == ERR_OK) rc = NlibMergeTouchingHoles(nest, tolerance);
  // The flag records whether a face has its own surface copy. It is false for the first face, so
  // undoing a failure leaves the caller's surface intact.
  std::vector<std::pair<ShellFace_t*, bool>> made;
  ShellFace_t* single = nullptr;
  bool first = true;
  for (TraceNestNode_t* node : NestRing(rc == ERR_OK ? nest : nullptr)) {
    if (rc != ERR_OK) break;
    // Null for the first node, and for each node when perOuter is set, which makes a new face;
    // otherwise the loops go to the face made first.
    ShellFace_t* face = single;
    if (face == nullptr) {
      NlibSurface_t* lib = surface;
      if (!first) {
        lib = S_getsus(context);
        if (lib == nullptr) {
          rc = ERR_NURBS;
          break;
        }
        U_inisur(lib);
        if (U_surcop(surface, lib, context) != NLIB_OK) {
          rc = ERR_NURBS;
          break;
        }
      }
      NurbsSurface_t* record = nullptr;
      rc = NlibSurfaceRecordNew(lib, &record);
      if (rc == ERR_OK) rc = NestFace(record, &face);
      if (rc != ERR_OK) {
        if (record != nullptr) {
          // Detaches the library surface, which may be the caller's, so that only the record is
          // freed.
          record->surface = nullptr;
          NlibSurfaceFree(context, record);
        }
        break;
      }
      made.emplace_back(face, !first);
      first = false;
      if (!perOuter) single = face;
    }
    rc = NestLoop(node->boundary, context, face);
    for (TraceNestNode_t* child : NestRing(node->children)) {
      if (rc != ERR_OK) break;
      rc = NestLoop(child->boundary, context, face);
    }
  }
  // The nest took over the traces, so they are freed with it. The trims are unaffected because
  // they hold copies.
  if (nest != nullptr) TraceNestFreeWithTraces(&nest);
  if (rc != ERR_OK) {
    for (auto& entry : made) FreeNestFace(entry.first, entry.second, context);
    return ErrorFail(rc, kSrc);
  }
  // Faces reach the caller's ring after the whole nest has been built, so an error while building
  // leaves the ring as it was.
  for (auto& entry : made) {
    rc = AddPointer(faces, entry.first);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Bounds a surface by the four sides of its parameter rectangle, with one edge and one trim for
// each side. Edge k and trim k describe the same side, in model space and in parameters, and the
// loop is marked as outer. Vertices go to the shell and stay there even if a later step fails.
ErrorKind NlibFaceNaturalLoop(NlibContext* context, const NurbsSurface_t* surface, Shell_t* shell,
                              ShellLoop_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || surface == nullptr || surface->surface == nullptr || shell == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const NlibSurface_t* lib = surface->surface;
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  if (U_surpar(lib, &u0, &u1, &v0, &v1) != NLIB_OK) return ErrorFail(ERR_NURBS, kSrc);
  double chord = 0.0;
  ErrorKind rc = TolGet(kChordTolSlot, &chord);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double paramTol = 0.0;
  rc = NlibSurfaceParamTolerance(lib, &paramTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The corners run counter-clockwise in the u, v plane. For u in 0..2 and v in 0..1 they are
  // (0,0), (2,0), (2,1), (0,1).
  const Vec3_t corner[4] = {{u0, v0, 0}, {u1, v0, 0}, {u1, v1, 0}, {u0, v1, 0}};
  Vec3_t point[4];
  ShellVertex_t* vertex[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int k = 0; k < 4; ++k) {
    rc = NlibSurfaceEvaluate(surface, corner[k].x, corner[k].y, &point[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  Ring_t* edges = nullptr;
  Ring_t* trims = nullptr;
  rc = PointerRing(&edges);
  if (rc == ERR_OK) rc = PointerRing(&trims);
  // Corners with the same image share a vertex: on a cylinder closed in u, corners 0 and 1 meet at
  // the seam, and so do 2 and 3.
  for (int k = 0; k < 4 && rc == ERR_OK; ++k) rc = ShellVertexAt(point[k], shell, &vertex[k]);
  for (int k = 0; k < 4 && rc == ERR_OK; ++k) {
    // Wraps round, so side 3 runs from corner 3 back to corner 0 and closes the loop.
    const int next = (k + 1) % 4;
    NurbsCurve_t* par = nullptr;
    NurbsCurve_t* edgeCurve = nullptr;
    rc = ParLine(context, corner[k], corner[next], &par);
    if (rc == ERR_OK) rc = SideEdgeCurve(context, chord, surface, par, point[k], point[next], &edgeCurve);
    ShellEdge_t* edge = nullptr;
    if (rc == ERR_OK) rc = TopoEdgeCreate(edgeCurve, vertex[k], vertex[next], &edge);
    if (rc == ERR_OK) {
      // The edge now owns its curve. Clearing the local keeps the cleanup at the end of the pass
      // from freeing it a second time; the parameter curve is handled the same way once the trim
      // has it.
      edgeCurve = nullptr;
      rc = AddPointer(edges, edge);
      if (rc != ERR_OK) TopoEdgeFree(&edge, nullptr);
    }
    ShellTrim_t* trim = nullptr;
    if (rc == ERR_OK) rc = TopoTrimCreate(par, &trim);
    if (rc == ERR_OK) {
      par = nullptr;
      rc = AddPointer(trims, trim);
      if (rc != ERR_OK) TopoTrimFree(&trim, nullptr);
    }
    if (par != nullptr) NlibCurveFreeIn(context, par);
    if (edgeCurve != nullptr) NlibCurveFreeIn(context, edgeCurve);
  }
  ShellLoop_t* loop = nullptr;
  if (rc == ERR_OK) {
    rc = TopoLoopCreate(edges, trims, &loop);
    // The rings count as handed over whether or not the loop was created, so the cleanup below
    // finds null pointers and does not free their contents again.
    edges = trims = nullptr;
  }
  if (rc != ERR_OK) {
    for (ShellEdge_t* e : RingItems<ShellEdge_t>(edges)) TopoEdgeFree(&e, nullptr);
    for (ShellTrim_t* t : RingItems<ShellTrim_t>(trims)) TopoTrimFree(&t, nullptr);
    RingDestroy(&edges);
    RingDestroy(&trims);
    return ErrorFail(rc, kSrc);
  }
  loop->type = SHELL_LOOP_OUTER;
  *out = loop;
  return ERR_OK;
}

// Makes a loop of one edge and one trim from a curve given in both spaces. Each end gets a vertex
// without a search for an existing one, even if the curve is closed and both ends coincide. The
// loop type is not set here; RegionLoop sets it afterwards.
ErrorKind NlibLoopFromCurves(NurbsCurve_t* parCurve, NurbsCurve_t* edgeCurve, Shell_t* shell, ShellLoop_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (parCurve == nullptr || parCurve->curve == nullptr || edgeCurve == nullptr || edgeCurve->curve == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Vec3_t a{}, b{};
  ErrorKind rc = NlibCurveEndPoints(edgeCurve, &a, &b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ShellVertex_t* v1 = nullptr;
  ShellVertex_t* v2 = nullptr;
  rc = TopoVertexCreate(&a, shell, &v1);
  if (rc == ERR_OK) rc = TopoVertexCreate(&b, shell, &v2);
  ShellEdge_t* edge = nullptr;
  if (rc == ERR_OK) rc = TopoEdgeCreate(edgeCurve, v1, v2, &edge);
  ShellTrim_t* trim = nullptr;
  if (rc == ERR_OK) rc = TopoTrimCreate(parCurve, &trim);
  Ring_t* edges = nullptr;
  Ring_t* trims = nullptr;
  if (rc == ERR_OK) rc = PointerRing(&edges);
  if (rc == ERR_OK) rc = PointerRing(&trims);
  if (rc == ERR_OK) rc = AddPointer(edges, edge);
  if (rc == ERR_OK) rc = AddPointer(trims, trim);
  if (rc != ERR_OK) {
    // Destroying the rings drops just the pointers, so the trim and the edge are freed separately
    // after them.
    RingDestroy(&edges);
    RingDestroy(&trims);
    if (trim != nullptr) TopoTrimFree(&trim, nullptr);
    if (edge != nullptr) TopoEdgeFree(&edge, nullptr);
    // With a shell the vertices are left to it; without one they have no other owner and are freed
    // here, after the edge that uses them.
    if (shell == nullptr) {
      TopoVertexFree(&v1);
      TopoVertexFree(&v2);
    }
    return ErrorFail(rc, kSrc);
  }
  rc = TopoLoopCreate(edges, trims, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Makes one shell for each top node of the region ring, in the coordinates of the traces. The
// result is complete or absent: if one node fails, the shells already made are freed and the
// output stays null.
ErrorKind NlibShellsFromPlanarRegion(const TraceNestNode_t* region, const Box_t* box, Ring_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (region == nullptr || box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* list = nullptr;
  ErrorKind rc = PointerRing(&list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (TraceNestNode_t* node : NestRing(region)) {
    Shell_t* shell = nullptr;
    rc = RegionShell(node, box, &shell);
    if (rc == ERR_OK) {
      rc = AddPointer(list, shell);
      if (rc != ERR_OK) TopoShellFree(&shell);
    }
    if (rc != ERR_OK) {
      ShellListFree(&list);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = list;
  return ERR_OK;
}

// Makes a capped shell from one outer curve and its holes. The first curve in the ring must be the
// outer one, as the orientation rule below goes by position. The caller's curves are changed: they
// may gain a trace and may be reversed.
ErrorKind NlibShellExtrude(double tolerance, Ring_t* curves, const Vec3_t* vector, Shell_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curves == nullptr || vector == nullptr || RingCount(curves) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Just the axes are filled in, so the frame's origin stays at zero. Local z runs along the
  // vector, which lays outlines perpendicular to it flat in the local x, y plane.
  CvFrame_t frame{};
  Vec3_t axis = *vector;
  // A vector that cannot be normalized, such as one of zero length, gives no direction and is
  // reported as degenerate.
  ErrorKind rc = VecNormalize(&axis);
  if (rc == ERR_OK) rc = Mat3FromZAxis(&axis, &frame.axes);
  if (rc != ERR_OK) return ErrorFail(ERR_DEGENERATE, kSrc);
  Shell_t* shell = nullptr;
  rc = NewShell(&shell);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* local = nullptr;
  int index = 0;
  for (NurbsCurve_t* curve : RingItems<NurbsCurve_t>(curves)) {
    rc = GiveTrace(tolerance, curve);
    Trace_t* copy = nullptr;
    if (rc == ERR_OK) rc = TraceCopy(curve->trace, &copy);
    if (rc == ERR_OK) {
      // A copy is moved into the frame because SideFace still needs the curve's own trace in model
      // coordinates.
      TraceTransform(0, &frame, copy);
      rc = TraceListAppend(copy, &local);
      if (rc != ERR_OK) RingDestroy(&copy);
    }
    int32_t orientation = 0;
    if (rc == ERR_OK) rc = TraceOrientation(copy, &orientation);
    // The outer curve is turned if it has orientation -1, later ones if they have orientation 1.
    // With an outer of -1 and a hole of -1, the outer alone is reversed.
    if (rc == ERR_OK && ((index == 0 && orientation == -1) || (index > 0 && orientation == 1))) {
      rc = NlibCurveReverse(curve);
    }
    if (rc == ERR_OK) rc = SideFace(curve, *vector, shell);
    if (rc != ERR_OK) break;
    ++index;
  }
  TraceListNode_t* polylines = nullptr;
  TraceNestNode_t* nest = nullptr;
  Box_t box{};
  if (rc == ERR_OK) rc = RegionNest(tolerance, local, true, &polylines, &nest, &box);
  if (local != nullptr) TraceFreeList(&local);
  Ring_t* bottom = nullptr;
  Ring_t* top = nullptr;
  if (rc == ERR_OK) {
    // Islands in the first hole of a region are regions of their own.
    for (TraceNestNode_t* node : NestRing(nest)) {
      // NestRing took its snapshot before islands were appended, so the added nodes are not
      // visited by this loop.
      TraceNestNode_t* hole = node->children;
      if (hole == nullptr || hole->children == nullptr) continue;
      BsListNode_t* head = nest;
      rc = BsListAppendList(hole->children, &head);
      nest = static_cast<TraceNestNode_t*>(head);
      // The islands now hang in the top ring; leaving them under the hole as well would give them
      // two owners.
      hole->children = nullptr;
      if (rc != ERR_OK) break;
    }
    // Every region makes its planar shells in turn; the caps come from the
    // last one, the lists replaced are released.
    const int count = rc == ERR_OK ? BsListCount(nest) : 0;
    for (int i = 0; i < count && rc == ERR_OK; ++i) {
      TraceNestNode_t* node = PopFirst(&nest);
      if (node == nullptr) break;
      // The box is taken again for the single region, so the plane is sized to that region and not
      // to the whole nest.
      rc = TraceNestBox(node, &box);
      Ring_t* shells = nullptr;
      if (rc == ERR_OK) rc = NlibShellsFromPlanarRegion(node, &box, &shells);
      if (rc == ERR_OK) {
        NlibShellListRelease(&bottom);
        bottom = shells;
        shells = nullptr;
        rc = NlibShellsFromPlanarRegion(node, &box, &shells);
      }
      if (rc == ERR_OK) {
        NlibShellListRelease(&top);
        top = shells;
      }
      TraceNestFree(&node);
    }
  }
  if (rc == ERR_OK && (bottom == nullptr || top == nullptr)) rc = ERR_EMPTY;
  if (rc == ERR_OK) rc = Cap(bottom, frame, nullptr, true, tolerance, shell);
  // The top is shifted by the vector and sewn with a tolerance scaled by its own factor, unlike
  // the bottom.
  if (rc == ERR_OK) rc = Cap(top, frame, vector, false, kTopCapSewFactor * tolerance, shell);
  NlibShellListRelease(&bottom);
  NlibShellListRelease(&top);
  if (nest != nullptr) TraceNestFree(&nest);
  if (polylines != nullptr) TraceFreeList(&polylines);
  if (rc != ERR_OK) {
    TopoShellFree(&shell);
    return ErrorFail(rc, kSrc);
  }
  *out = shell;
  return ERR_OK;
}

// Sorts curves into groups of one outer with the curves inside it, and extrudes each group to a
// shell of its own. The caller's curves stay the caller's, though they may gain traces or be
// reversed.
ErrorKind NlibShellsExtrude(double tolerance, Ring_t* curves, const Vec3_t* vector, Ring_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curves == nullptr || vector == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<NurbsCurve_t*> slots = RingItems<NurbsCurve_t>(curves);
  // Every curve gets its trace before any containment test needs it.
  for (NurbsCurve_t* c : slots) {
    ErrorKind rc = GiveTrace(tolerance, c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  std::vector<std::vector<NurbsCurve_t*>> groups;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] == nullptr) continue;
    NurbsCurve_t* outer = slots[i];
    // Climbs outwards: when the containment test names the present outer as the inner trace, the
    // other curve takes its place. For B, A, C with B inside A and C apart, the search starts at B
    // and moves to A, giving the groups {A, B} and {C}.
    for (size_t j = 0; j < slots.size(); ++j) {
      NurbsCurve_t* other = slots[j];
      if (other == nullptr || other == outer) continue;
      Trace_t* inner = nullptr;
      ErrorKind rc = TraceContainment(outer->trace, other->trace, &inner);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (inner == outer->trace) outer = other;
    }
    // The outer goes first because NlibShellExtrude treats the first curve as the outer boundary.
    std::vector<NurbsCurve_t*> group = {outer};
    for (size_t j = 0; j < slots.size(); ++j) {
      if (slots[j] == outer) {
        // Used slots are cleared, so later passes neither start from a curve that is already
        // grouped nor test against it.
        slots[j] = nullptr;
        continue;
      }
      if (slots[j] == nullptr) continue;
      Trace_t* inner = nullptr;
      ErrorKind rc = TraceContainment(outer->trace, slots[j]->trace, &inner);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (inner == slots[j]->trace) {
        group.push_back(slots[j]);
        slots[j] = nullptr;
      }
    }
    groups.push_back(group);
  }
  Ring_t* shells = nullptr;
  ErrorKind rc = PointerRing(&shells);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (const auto& group : groups) {
    Ring_t* list = nullptr;
    rc = PointerRing(&list);
    for (NurbsCurve_t* c : group) {
      if (rc == ERR_OK) rc = AddPointer(list, c);
    }
    Shell_t* shell = nullptr;
    if (rc == ERR_OK) rc = NlibShellExtrude(tolerance, list, vector, &shell);
    // The ring was a temporary list of pointers, so the curves outlive it.
    RingDestroy(&list);
    if (rc == ERR_OK) {
      rc = AddPointer(shells, shell);
      if (rc != ERR_OK) TopoShellFree(&shell);
    }
    if (rc != ERR_OK) {
      ShellListFree(&shells);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = shells;
  return ERR_OK;
}

// Makes a loose planar face with a mesh from traces given in the frame's coordinates. The closed
// and flat tests look at the first trace. Only the first region of the nest ends up in the result,
// even if there are more.
ErrorKind NlibPlanarFace(double tolerance, const CvFrame_t* frame, const TraceListNode_t* traces, ShellFace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (frame == nullptr || traces == nullptr || traces->trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t planar = 0;
  Vec3_t normal{};
  if (TraceIsClosed(traces->trace) == 0 ||
      TracePlaneNormal(kPlanarFaceFlatTol, traces->trace, &planar, &normal) != ERR_OK || planar == 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceListNode_t* polylines = nullptr;
  TraceNestNode_t* nest = nullptr;
  Box_t box{};
  ErrorKind rc = RegionNest(tolerance, traces, false, &polylines, &nest, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* shells = nullptr;
  rc = NlibShellsFromPlanarRegion(nest, &box, &shells);
  Shell_t* shell = rc == ERR_OK ? static_cast<Shell_t*>(TopoListAt(shells, 0)) : nullptr;
  ShellFace_t* face = shell != nullptr ? static_cast<ShellFace_t*>(TopoListAt(shell->faces, 0)) : nullptr;
  if (rc == ERR_OK && face == nullptr) rc = ERR_EMPTY;
  // The face covers exactly the first region of the nest: its mesh is that
  // region's.
  if (rc == ERR_OK) rc = NlibMeshPlanarRegion(kPlanarFaceMeshTol, nest, &box, &face->mesh);
  if (rc == ERR_OK) rc = ShellToFrameWithMeshes(1, frame, shell);
  // The shells are released next, so the result is copied into the default context to outlive
  // them.
  if (rc == ERR_OK) rc = TopoFaceCopy(NlibDefaultContext(), face, out);
  NlibShellListRelease(&shells);
  TraceNestFree(&nest);
  TraceFreeList(&polylines);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Gives each outer boundary its own face, so separate regions can be handled separately; faces
// after the first get copies of the surface.
ErrorKind NlibFacesFromNest(double tolerance, const TraceListNode_t* traces, NlibSurface_t* surface, Ring_t* faces,
                            NlibContext* context) {
  ErrorKind rc = FromNest(tolerance, traces, surface, faces, context, true);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Puts the loops of all regions on a single face, which uses the given surface directly with no
// copies.
ErrorKind NlibFaceFromNest(double tolerance, const TraceListNode_t* traces, NlibSurface_t* surface, Ring_t* faces,
                           NlibContext* context) {
  ErrorKind rc = FromNest(tolerance, traces, surface, faces, context, false);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Replaces the trace of each trim's parameter curve by its image on the surface, so afterwards
// those traces hold model points and not u, v values. If a trim fails, the ones before it keep
// their new traces.
ErrorKind NlibFacesStrokeTrims(double tolerance, Geom_t* geom) {
  if (geom == nullptr || geom->faces == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  for (ShellFace_t* face : RingItems<ShellFace_t>(geom->faces)) {
    if (face == nullptr) continue;
    for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
      if (loop == nullptr) continue;
      for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
        if (trim == nullptr || trim->parCurve == nullptr) continue;
        Trace_t* trace = nullptr;
        ErrorKind rc = NlibTrimToModelTrace(tolerance, face->surface, trim->parCurve, &trace);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // The old trace is dropped only after the new one has been made, so a failed stroke leaves
        // this trim unchanged.
        if (trim->parCurve->trace != nullptr) RingDestroy(&trim->parCurve->trace);
        trim->parCurve->trace = trace;
      }
    }
  }
  return ERR_OK;
}

// Reports stroked trims as line segments, in model space if NlibFacesStrokeTrims ran before. The
// points passed to the callback are locals and are valid just during the call.
void NlibFacesWalkTrimTraces(const Geom_t* geom, NlibTrimSegmentFn callback) {
  if (geom == nullptr || callback == nullptr) return;
  for (ShellFace_t* face : RingItems<ShellFace_t>(geom->faces)) {
    if (face == nullptr) continue;
    for (ShellLoop_t* loop : RingItems<ShellLoop_t>(face->loops)) {
      if (loop == nullptr) continue;
      for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
        if (trim == nullptr || trim->parCurve == nullptr || trim->parCurve->trace == nullptr) continue;
        const Trace_t* trace = trim->parCurve->trace;
        RingNode_t* first = RingFirstNode(trace);
        if (first == nullptr) continue;
        // Starts at the second node and stops on returning to the first, so points p0, p1, p2 give
        // p0-p1 and p1-p2 with no closing segment. A trace of one point gives no call.
        for (RingNode_t* node = RingNodeNext(first); node != first; node = RingNodeNext(node)) {
          const Vec3_t previous = TraceVertexPos(TraceNodeVertex(RingNodePrev(node)));
          const Vec3_t point = TraceVertexPos(TraceNodeVertex(node));
          callback(1, &previous, &point);
        }
      }
    }
  }
}

// The face is zeroed and then given default attributes. Its loop ring is still null, unlike that
// of a face from NestFace.
ErrorKind NlibFaceAllocate(ShellFace_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = static_cast<ShellFace_t*>(std::calloc(1, sizeof(ShellFace_t)));
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibFaceAttrDefaults(&(*out)->attributes);
  return ERR_OK;
}

// Sets the byte colour, the table of colour components and the two surface constants, overwriting
// what was there; a colour of one's own must therefore be set afterwards.
void NlibFaceAttrDefaults(ShellFaceAttr_t* attributes) {
  if (attributes == nullptr) return;
  attributes->red = kFaceDefaultRed;
  attributes->green = 0;
  attributes->blue = 0;
  for (auto& colour : attributes->colours) {
    for (double& c : colour) c = 1.0;
  }
  attributes->shininess = kFaceDefaultShininess;
  attributes->opacity = kFaceDefaultOpacity;
}

// Changes the three colour bytes and leaves the colour table, shininess and opacity as they were.
// A null argument makes it do nothing.
void NlibFaceAttrSetColour(const uint8_t rgb[3], ShellFaceAttr_t* attributes) {
  if (rgb == nullptr || attributes == nullptr) return;
  attributes->red = rgb[0];
  attributes->green = rgb[1];
  attributes->blue = rgb[2];
}
