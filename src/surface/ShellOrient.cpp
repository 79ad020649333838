/*
 * Turns the loops and faces of a shell the right way round. Loops are stroked into traces piece by
 * piece, and those traces feed both the nesting that tells outer from inner loops and the
 * orientation test that decides whether a loop is reversed. ShellFaceOrientLoops reads the loop
 * types that ShellFaceClassifyLoops writes, so classification has to come first for loops whose
 * type is not yet set. Faces are judged separately from their meshes: a ray from the largest
 * triangle counts crossings with the shell, and a face found pointing inward goes to
 * TopoFaceReverse.
 */
#include "surface/ShellOrient.h"

#include <cmath>
#include <utility>
#include <vector>

#include "mesh/MeshMeasure.h"
#include "mesh/Tri.h"
#include "surface/NurbsCurveConvert.h"
#include "surface/NurbsCurveEdit.h"
#include "surface/TopoCopy.h"
#include "trace/traceAppend.h"
#include "trace/traceMaintain.h"
#include "trace/traceMeasure.h"
#include "trace/tracenest.h"
#include "surface/internal/RingItems.h"

namespace {

constexpr const char* kSrc = "src/Shell";

// One piece of the loop's trace: the trim's parameter curve as it is, or its
// edge's curve in the trim's direction.
ErrorKind TrimPiece(double tolerance, const ShellTrim_t* trim, int32_t parameterSpace, Trace_t** piece) {
  *piece = nullptr;
  if (trim == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (parameterSpace != 0) {
    if (trim->parCurve == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    ErrorKind rc = NlibCurveToTrace(tolerance, trim->parCurve, piece);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (trim->counterpartEdge == nullptr || trim->counterpartEdge->edgeCurve == nullptr) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  ErrorKind rc = NlibCurveToTrace(tolerance, trim->counterpartEdge->edgeCurve, piece);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // An edge's curve has one direction of its own while a trim may run against it, so the stroked
  // piece is turned here; the curve itself stays as it is.
  if (trim->reversed3D != 0 && *piece != nullptr) RingReverse(*piece);
  return ERR_OK;
}

// Strokes the trims in ring order and joins the pieces end to end. The first piece becomes the
// result and later ones are appended to it. The output is written only on success, and on failure
// the partial trace is destroyed, so the caller has nothing to free.
ErrorKind LoopTrace(double tolerance, const ShellLoop_t* loop, int32_t parameterSpace, Trace_t** trace) {
  Trace_t* result = nullptr;
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    Trace_t* piece = nullptr;
    ErrorKind rc = TrimPiece(tolerance, trim, parameterSpace, &piece);
    if (rc == ERR_OK && piece != nullptr) {
      if (result == nullptr) {
        result = piece;
        piece = nullptr;
      } else {
        rc = TraceAppend(&piece, &result);
      }
    }
    // Whatever is still held in piece after an append, successful or not, belongs to this loop and
    // is freed before the error check.
    if (piece != nullptr) RingDestroy(&piece);
    if (rc != ERR_OK) {
      if (result != nullptr) RingDestroy(&result);
      return ErrorFail(rc, kSrc);
    }
  }
  *trace = result;
  return ERR_OK;
}

// The loop whose trace is the given one; null when the trace is not there.
ShellLoop_t* LoopByTrace(const Trace_t* trace, const std::vector<std::pair<ShellLoop_t*, Trace_t*>>& map) {
  // The match is by pointer, not by shape: the nest nodes have to carry the very traces stored in
  // the map.
  for (const auto& entry : map) {
    if (entry.second == trace) return entry.first;
  }
  return nullptr;
}

// Types one nest node's boundary as outer and its direct children as inner. Grandchildren are not
// visited. Boundaries that match no loop are passed over.
void ClassifyNestLoops(const TraceNestNode_t* node, const std::vector<std::pair<ShellLoop_t*, Trace_t*>>& map) {
  ShellLoop_t* outer = LoopByTrace(node->boundary, map);
  if (outer != nullptr) outer->type = SHELL_LOOP_OUTER;
  const TraceNestNode_t* first = node->children;
  for (const TraceNestNode_t* child = first; child != nullptr;) {
    ShellLoop_t* inner = LoopByTrace(child->boundary, map);
    if (inner != nullptr) inner->type = SHELL_LOOP_INNER;
    child = TraceNestNext(child);
    // Siblings form a ring, so the walk ends on coming back to the first child; a null link ends
    // it too.
    if (child == first) break;
  }
}

Vec3_t Centroid(MeshVertex_t* const corners[3]) {
  return Vec3_t{(corners[0]->x + corners[1]->x + corners[2]->x) / 3.0,
                (corners[0]->y + corners[1]->y + corners[2]->y) / 3.0,
                (corners[0]->z + corners[1]->z + corners[2]->z) / 3.0};
}

}  // namespace

ErrorKind ShellLoopTrace(double tolerance, const ShellLoop_t* loop, Trace_t** trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *trace = nullptr;
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The space is chosen once for the whole loop. A single trim without a parameter curve puts all
  // pieces in model space, since pieces from the two spaces could not be joined.
  ErrorKind rc = LoopTrace(tolerance, loop, ShellLoopHasParCurves(loop), trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ShellLoopParTrace(double tolerance, const ShellLoop_t* loop, Trace_t** trace) {
  if (trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *trace = nullptr;
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = LoopTrace(tolerance, loop, 1, trace);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

int32_t ShellLoopHasParCurves(const ShellLoop_t* loop) {
  if (loop == nullptr) return 0;
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    if (trim == nullptr || trim->parCurve == nullptr) return 0;
  }
  return 1;
}

ErrorKind ShellLoopReverse(ShellLoop_t* loop) {
  if (loop == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (RingCount(loop->trims) == 0) return ErrorFail(ERR_EMPTY, kSrc);
  for (ShellTrim_t* trim : RingItems<ShellTrim_t>(loop->trims)) {
    if (trim == nullptr || trim->parCurve == nullptr) continue;
    ErrorKind rc = NlibCurveReverse(trim->parCurve);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The edge curve is not reversed, so a trim that ran along its edge (0) now runs against it
    // (1), and the other way round. The flag and the swapped vertices must change together with
    // the parameter curve.
    trim->reversed3D = trim->reversed3D == 0 ? 1 : 0;
    std::swap(trim->startVertex, trim->endVertex);
  }
  // Turning each curve is not enough: trims a, b, c must also be walked as c, b, a for the end of
  // one to meet the start of the next.
  RingReverse(loop->trims);
  if (loop->edges != nullptr) RingReverse(loop->edges);
  return ERR_OK;
}

ErrorKind ShellFaceClassifyLoops(double tolerance, ShellFace_t* face) {
  if (face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<ShellLoop_t*> loops = RingItems<ShellLoop_t>(face->loops);
  if (loops.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  if (loops.size() == 1) {
    if (loops[0] != nullptr) loops[0]->type = SHELL_LOOP_OUTER;
    return ERR_OK;
  }
  std::vector<std::pair<ShellLoop_t*, Trace_t*>> map;
  TraceListNode_t* list = nullptr;
  TraceNestNode_t* nest = nullptr;
  ErrorKind rc = ERR_OK;
  for (ShellLoop_t* loop : loops) {
    if (loop == nullptr) continue;
    Trace_t* trace = nullptr;
    rc = ShellLoopTrace(tolerance, loop, &trace);
    if (rc != ERR_OK) break;
    if (trace == nullptr) continue;
    TraceCloseGap(kShellLoopGap, trace);
    // From here the list owns the trace and the map only borrows it. If the append fails the trace
    // is in no list and is destroyed on the spot.
    rc = TraceListAppend(trace, &list);
    if (rc != ERR_OK) {
      RingDestroy(&trace);
      break;
    }
    map.emplace_back(loop, trace);
  }
  if (rc == ERR_OK && list != nullptr) rc = TraceNestFromList(list, &nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestBuild(&nest);
  if (rc == ERR_OK && nest != nullptr) rc = TraceNestSplitLevels(&nest);
  // Types are written only after the whole nest has been built, so a failure in any step above
  // leaves the types of all loops as they were.
  if (rc == ERR_OK) {
    for (const TraceNestNode_t* node = nest; node != nullptr;) {
      ClassifyNestLoops(node, map);
      node = TraceNestNext(node);
      if (node == nest) break;
    }
  }
  // The nest and the list are released on success and failure alike; the pointers in the map must
  // not be followed after this.
  if (nest != nullptr) TraceNestFree(&nest);
  if (list != nullptr) TraceFreeList(&list);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ShellFaceOrientLoops(double tolerance, ShellFace_t* face) {
  if (face == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<ShellLoop_t*> loops = RingItems<ShellLoop_t>(face->loops);
  if (loops.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  for (ShellLoop_t* loop : loops) {
    // Without this test ShellLoopTrace would fall back to model space, where clockwise has no
    // meaning for the face's parameter plane.
    if (loop == nullptr || ShellLoopHasParCurves(loop) == 0) continue;
    Trace_t* trace = nullptr;
    ErrorKind rc = ShellLoopTrace(tolerance, loop, &trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (trace == nullptr) continue;
    int32_t orientation = 0;
    rc = TraceOrientation(trace, &orientation);
    RingDestroy(&trace);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // An orientation of 1 is counter-clockwise and -1 clockwise. An inner loop that gives 1 is
    // reversed, an outer loop that gives 1 is kept, and 0 matches neither case.
    if ((loop->type == SHELL_LOOP_OUTER && orientation == -1) ||
        (loop->type == SHELL_LOOP_INNER && orientation == 1)) {
      rc = ShellLoopReverse(loop);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

ErrorKind ShellTriangleOutwardNormal(const ShellFace_t* face, const MeshTriangle_t* triangle, Vec3_t* normal) {
  if (face == nullptr || triangle == nullptr || normal == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (face->shell == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  MeshVertex_t* corners[3] = {nullptr, nullptr, nullptr};
  int32_t count = 0;
  ErrorKind rc = MeshTriangleCorners(triangle, corners, &count);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The centroid below is that of three corners, so a facet with any other corner count is
  // refused.
  if (count != 3) return ErrorFail(ERR_DEGENERATE, kSrc);
  const Vec3_t origin = Centroid(corners);
  const Vec3_t direction = triangle->normal;
  std::vector<double> hits;
  for (ShellFace_t* other : RingItems<ShellFace_t>(face->shell->faces)) {
    // Parity is only meaningful when the whole shell is tested; a face without a mesh could hide a
    // crossing, so the call fails instead.
    if (other == nullptr || other->mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
    const Mesh_t* mesh = other->mesh;
    for (int32_t i = 0; i < mesh->triangleCount; ++i) {
      const MeshTriangle_t* t = &mesh->triangles[i];
      // The ray starts on the triangle itself, which must not count as a crossing. Hidden
      // triangles do not count either.
      if (t == triangle || (t->flags & MESH_F_HIDDEN) != 0) continue;
      double along = 0.0;
      if (TriRayHit(&origin, &direction, t, &along) == 0) continue;
      bool seen = false;
      // Compared with the hits of all faces so far, because two triangles sharing an edge may lie
      // in different faces. Two hits at distance 2.0 count once; counted twice they would flip the
      // parity.
      for (double h : hits) {
        if (std::fabs(h - along) <= kShellRayHitSame) {
          seen = true;
          break;
        }
      }
      if (!seen) hits.push_back(along);
    }
  }
  *normal = direction;
  // In a closed cube a normal pointing inward meets the opposite wall once, which is odd, so it is
  // negated; one pointing outward meets nothing, which is even, and is kept.
  if (hits.size() % 2 == 1) *normal = Vec3_t{-direction.x, -direction.y, -direction.z};
  return ERR_OK;
}

ErrorKind ShellOrientFaces(Shell_t* shell) {
  if (shell == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // One triangle, the largest, decides for its whole face, so the mesh triangles of a face must
  // agree in direction.
  for (ShellFace_t* face : RingItems<ShellFace_t>(shell->faces)) {
    if (face == nullptr || face->mesh == nullptr) continue;
    MeshTriangle_t* largest = nullptr;
    if (MeshLargestTriangle(face->mesh, &largest) != ERR_OK || largest == nullptr) continue;
    Vec3_t outward{};
    ErrorKind rc = ShellTriangleOutwardNormal(face, largest, &outward);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    Vec3_t own = largest->normal;
    rc = VecNormalize(&outward);
    if (rc == ERR_OK) rc = VecNormalize(&own);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double dot = outward.x * own.x + outward.y * own.y + outward.z * own.z;
    // Outward is the triangle's normal or its negation, so the dot product is close to 1 or -1.
    // With own (0, 0, 1) and outward (0, 0, -1) it is -1, the sum is 0 and the face is reversed.
    if (std::fabs(dot + 1.0) <= kShellInwardDot) {
      rc = TopoFaceReverse(face);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}
