// The geometry, minimum-distance and silhouette grids of the height-field
// family.
#include "buffers/GBufferGeom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/tol.h"
#include "mesh/mesh.h"
#include "position/Spos.h"
#include "trace/traceNearest.h"
#include "trace/tracePolyline.h"
#include "trace/tracePositions.h"
#include "trace/tracePredicates.h"

namespace {

// Raises grid nodes to the part's top surface, then reads those heights back as section lengths,
// draped trace pieces and a two-valued part indicator. ComputeGrid must run on a laid-out grid
// before DrapeTrace, which refuses to work until the rasterised flag is set. SurfaceLength and
// DrapeTrace share one scratch array of section points, created on demand. The distance and
// silhouette grids read another grid through a borrowed source pointer, by node index, so both
// grids must have the same layout. The silhouette answers node queries from the source's heights,
// but arbitrary points from a triangle cell grid that exists only while contour points are placed.
const char kSrc[] = "src/GBufferGeom";

// The empty value of a rasterised grid lies this many cells below its box.
constexpr double kEmptyCellsBelow = 20.0;
// The silhouette indicator's two values lie this many cells outside the box.
constexpr double kIndicatorCells = 10.0;
// A source height within this of its empty value means no part.
constexpr double kNoPartSlack = 2e-6;
// A triangle whose unit normal's z is below this is vertical.
constexpr double kVerticalNz = 1e-14;
// Profile scratch array: initial capacity and growth.
constexpr int32_t kProfileCapacity = 100;
// Triangle cell grid of the silhouette placement: 8 mm, or a quarter inch.
constexpr double kSilhouetteCellMetric = 8.0;
constexpr double kSilhouetteCellInch = 0.25;

}  // namespace

// ---- CGBufferGeom ------------------------------------------------------------------

CGBufferGeom::CGBufferGeom(Geom_t* geometry) : geom(geometry), rasterised(false), profile(nullptr) {}

CGBufferGeom::~CGBufferGeom() {
  ArrayFree(profile);
  profile = nullptr;
  geom = nullptr;
  rasterised = false;
}

// Axis 0 selects x and any other number selects y. A stretch that covers no node comes back with
// last below first.
void CGBufferGeom::SpanIndexRange(int32_t axis, double a, double b, int32_t* first, int32_t* last) const {
  SpanNodes(axis == 0 ? box.min[0] : box.min[1], axis == 0 ? dx : dy, axis == 0 ? nx : ny, a, b, first, last);
}

// Starts from an empty grid and lets each usable triangle raise the nodes under it, so the result
// does not depend on triangle order. An error in mid-scan leaves some heights written, while the z
// range and the rasterised flag keep their previous state.
ErrorKind CGBufferGeom::ComputeGrid() {
  if (geom == nullptr || heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Must be derived before the box's z range is replaced below. With a box minimum of 0 and cells
  // of 2 by 3 the larger side counts, giving 0 - 20*3 = -60, well under the part.
  emptyValue = static_cast<float>(box.min[2] - kEmptyCellsBelow * std::max(dx, dy));
  FillHeights(emptyValue);
  double lowest = DBL_MAX, highest = -DBL_MAX;
  const Ring_t* meshes = geom->meshes;
  if (meshes != nullptr && meshes->nodes != nullptr) {
    const RingNode_t* mn = meshes->nodes;
    do {
      const Mesh_t* mesh = *static_cast<Mesh_t* const*>(mn->payload);
      // Advanced before the null test, because continue jumps straight to the loop condition and
      // would otherwise test the same node again forever.
      mn = RingNodeNext(mn);
      if (mesh == nullptr) continue;
      for (int32_t t = 0; t < mesh->triangleCount; ++t) {
        const MeshTriangle_t* tri = &mesh->triangles[t];
        // A vertical triangle has no area seen from above, so it covers no nodes. The negated
        // comparison also drops a normal whose z is not a number.
        if (MeshIsHidden(tri->flags) != 0 || !(std::fabs(tri->normal.z) >= kVerticalNz)) continue;
        MeshVertex_t* v[3];
        ErrorKind rc = MeshTriangleVertices(tri, v);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        const Vec3_t c[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
        // Passing true restricts writing to nodes within the triangle's spans. Raising the nearest
        // nodes instead would push heights past the part's outline and widen the silhouette.
        rc = ScanTriangle(c, true, &lowest, &highest);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    } while (mn != meshes->nodes);
  }
  box.min[2] = lowest;
  box.max[2] = highest;
  rasterised = true;
  return ERR_OK;
}

// Adds up the straight 3D distances between neighbouring section points. Points (0,0,0), (3,0,4)
// and (3,0,6) give 5 + 2 = 7; a section of no points or one point gives 0.
ErrorKind CGBufferGeom::SurfaceLength(const Vec3_t* a, const Vec3_t* b, double* length) {
  if (length == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *length = 0;
  ErrorKind rc = ERR_OK;
  // The array is kept for the next call. DrapeTrace frees it and clears the pointer, so it may
  // have to be made again here.
  if (profile == nullptr) {
    rc = ArrayCreate(sizeof(TracePosition_t), kProfileCapacity, kProfileCapacity, &profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = ProfileAlongSegment(a, b, profile);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t k = 1; k < ArrayCount(profile); ++k) {
    const auto* p = static_cast<const TracePosition_t*>(ArrayAt(profile, k - 1));
    const auto* q = static_cast<const TracePosition_t*>(ArrayAt(profile, k));
    *length += std::sqrt((q->x - p->x) * (q->x - p->x) + (q->y - p->y) * (q->y - p->y) + (q->z - p->z) * (q->z - p->z));
  }
  return ERR_OK;
}

ErrorKind CGBufferGeom::BuildMinDistance(Trace_t* trace) {
  CGBuffer3DMinDist distance;
  const Vec3_t margin{0, 0, 0};
  ErrorKind rc = distance.GbufSetup(&box, &margin, tolerance, dx, dy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto* node = static_cast<TraceNestNode_t*>(calloc(1, sizeof(TraceNestNode_t)));
  if (node == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Linking the node to itself makes a ring of one, so a walk round the ring ends after this
  // region. The zeroed allocation leaves it without children.
  node->next = node->prev = node;
  node->boundary = trace;
  rc = distance.MarkRegions(node);
  // Only the temporary node is freed; the trace it points to stays with the caller. Freeing before
  // the status test covers success and failure alike.
  free(node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Cuts the trace edge by edge against the grid and collects the section points into an open piece,
// which carries on across edges until a point falls on empty grid or an edge misses the grid. The
// caller's pointer is written only on success or for an empty trace.
ErrorKind CGBufferGeom::DrapeTrace(const Trace_t* trace, TraceListNode_t** out) {
  if (geom == nullptr || heights == nullptr || !rasterised || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace == nullptr || trace->nodes == nullptr) {
    *out = nullptr;
    return ERR_OK;
  }
  Trace_t* polyline = nullptr;
  const Trace_t* walk = trace;
  ErrorKind rc = ERR_OK;
  // Sections are taken along straight segments, so arcs are first replaced by chords within the
  // grid's tolerance. The polyline belongs to this call and is destroyed at the end.
  if (TraceHasArcs(trace) != 0) {
    rc = TraceToPolyline(tolerance, trace, &polyline);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    walk = polyline;
  }
  if (profile == nullptr) rc = ArrayCreate(sizeof(TracePosition_t), kProfileCapacity, kProfileCapacity, &profile);
  if (rc == ERR_OK) rc = ArrayClear(profile);
  TraceListNode_t* result = nullptr;
  Trace_t* piece = nullptr;
  // Hands the open piece to the result list. The pointer is cleared after a successful append
  // because the list then owns the piece, and the clean-up below would otherwise destroy it a
  // second time.
  auto closePiece = [&]() -> ErrorKind {
    if (piece == nullptr) return ERR_OK;
    const ErrorKind r = TraceListAppend(piece, &result);
    if (r != ERR_OK) {
      RingDestroy(&piece);
      return ERR_NO_MEMORY;
    }
    piece = nullptr;
    return ERR_OK;
  };
  const RingNode_t* first = walk != nullptr ? walk->nodes : nullptr;
  // Starts at the second vertex and stops on returning to the first, so the edge from the last
  // vertex back to the first is not draped. A closed trace must repeat its first vertex at its end
  // to be covered completely.
  for (const RingNode_t* n = first != nullptr ? RingNodeNext(first) : nullptr; rc == ERR_OK && n != nullptr && n != first;
       n = RingNodeNext(n)) {
    const Vec3_t a = TraceVertexPos(TraceNodeVertex(RingNodePrev(n)));
    const Vec3_t b = TraceVertexPos(TraceNodeVertex(n));
    rc = ProfileAlongSegment(&a, &b, profile);
    if (rc != ERR_OK) break;
    if (ArrayCount(profile) == 0) {
      rc = closePiece();
      continue;
    }
    for (int32_t k = 0; rc == ERR_OK && k < ArrayCount(profile); ++k) {
      const auto* p = static_cast<const TracePosition_t*>(ArrayAt(profile, k));
      // An empty node's height marks the absence of part, so the point is dropped and the stretch
      // before it ends here. The next point above the part opens a new piece.
      if (p->z <= emptyValue + kTolZero) {
        rc = closePiece();
        continue;
      }
      if (piece == nullptr) rc = RingCreate(sizeof(TraceVertex_t), &piece);
      if (rc != ERR_OK) break;
      TraceVertex_t v{};
      v.x = p->x;
      v.y = p->y;
      v.z = p->z;
      rc = RingAdd(piece, &v);
    }
  }
  if (rc == ERR_OK) rc = closePiece();
  // Has work only after a failure, when a half-built piece is still open; on success closePiece
  // has already cleared it.
  RingDestroy(&piece);
  ArrayFree(profile);
  profile = nullptr;
  RingDestroy(&polyline);
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  *out = result;
  return ERR_OK;
}

// ---- CGBuffer3DMinDist -------------------------------------------------------------

CGBuffer3DMinDist::CGBuffer3DMinDist() : source(nullptr) {}

// Takes the smallest distance over the region's outer trace and its direct children; deeper
// descendants are not visited. With 5 to the boundary and 2 to a child, the answer is 2.
double CGBuffer3DMinDist::EvaluateAt(void* context, const Vec3_t* point) {
  const auto* node = static_cast<const TraceNestNode_t*>(context);
  if (node == nullptr) return emptyValue;
  double best = DBL_MAX;
  auto measure = [&](const Trace_t* t) {
    if (t == nullptr || t->nodes == nullptr) return;
    Vec3_t nearest{0, 0, 0};
    double d = DBL_MAX, param = 0;
    TraceVertex_t* v0 = nullptr;
    TraceVertex_t* v1 = nullptr;
    RingNode_t* s0 = nullptr;
    RingNode_t* s1 = nullptr;
    TraceNearestPoint3D(point, t, &nearest, &d, &param, &v0, &v1, &s0, &s1);
    // A distance at or beyond the far limit means no nearest point was found. Since d starts at
    // DBL_MAX, a query that leaves it alone is discarded too.
    if (d < kTraceFarDistance) best = std::min(best, d);
  };
  measure(node->boundary);
  if (node->children != nullptr) {
    const TraceNestNode_t* c = node->children;
    do {
      measure(c->boundary);
      c = TraceNestNext(c);
    } while (c != node->children);
  }
  return best == DBL_MAX ? emptyValue : best;
}

double CGBuffer3DMinDist::EvaluateNode(void* context, int32_t i, int32_t j) {
  if (context == nullptr || source == nullptr) return emptyValue;
  const Vec3_t p = source->NodePoint(i, j);
  return EvaluateAt(context, &p);
}

// ---- CGBufferSilhoutte -------------------------------------------------------------

CGBufferSilhoutte::CGBufferSilhoutte() : source(nullptr), meshGrid(nullptr) {}

CGBufferSilhoutte::~CGBufferSilhoutte() { GridFree(&meshGrid); }

// Maps part and no part to two values on either side of the box's middle height. With z from 0 to
// 50 and cells of 1 they are 60 and -10, so a contour at 25 separates them. Heights come from the
// source because MarkRegions overwrites this grid's own. The empty value must match the source's,
// which CopyFrom arranges.
double CGBufferSilhoutte::EvaluateNode(void* context, int32_t i, int32_t j) {
  if (context == nullptr || source == nullptr) return emptyValue;
  const double m = std::max(dx, dy);
  const double h = source->Height(i, j);
  return h <= emptyValue + kNoPartSlack ? box.min[2] - kIndicatorCells * m : box.max[2] + kIndicatorCells * m;
}

// Looks for a part surface at the point's XY and gives the same two values as EvaluateNode. A
// failed query counts as no part. The context is only tested for null.
double CGBufferSilhoutte::EvaluateAt(void* context, const Vec3_t* point) {
  if (context == nullptr || source == nullptr || meshGrid == nullptr) return emptyValue;
  const double m = std::max(dx, dy);
  Vec3_t top{0, 0, 0};
  int32_t found = 0;
  if (SposHighestPoint(point, meshGrid, &top, &found) != ERR_OK) found = 0;
  return found != 0 ? box.max[2] + kIndicatorCells * m : box.min[2] - kIndicatorCells * m;
}

// Without a source geometry the call succeeds and leaves the tracer's points as they are.
ErrorKind CGBufferSilhoutte::PlaceContourPointsList(void* context, double level, TraceListNode_t* list) {
  if (source == nullptr || source->geom == nullptr) return ERR_OK;
  GridFree(&meshGrid);
  const Geom_t* g = source->geom;
  const double cell = TolIsMetric() != 0 ? kSilhouetteCellMetric : kSilhouetteCellInch;
  // Without a grid EvaluateAt answers emptyValue and the bisection keeps the
  // tracer's points.
  (void)GridUpdate(MESH_GRID_TRIANGLES, g, &g->box, cell, &meshGrid);
  // The base bisection calls back into EvaluateAt of this class, so the cell grid has to stay
  // alive until it returns.
  const ErrorKind rc = CGBuffer::PlaceContourPointsList(context, level, list);
  GridFree(&meshGrid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
