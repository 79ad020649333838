/*
 * Projects a tool down onto a part along a straight segment in plan. A context is created over a
 * borrowed set-up and given a segment; setting it flattens the ends to z 0 and builds one of two
 * structures, a strip or a small triangle grid. A prepare step fills that structure with the
 * part's pieces near the segment. The walks then drop the tool at path points and hand the
 * positions to the sink, while the bisections drop at points of their own. Drops read whatever
 * structure was last prepared, so the order is set segment, prepare, then drop, walk or bisect.
 */
#include "position/ProjContext.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/tol.h"
#include "mesh/MeshBoxTrees.h"
#include "position/TposDrop.h"
#include "position/TposShape.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "Proj";

constexpr int32_t kPieceKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;
// A segment shorter than this has no direction of its own.
constexpr double kZeroLength = 1e-14;
// A new segment longer than the previous one by more than this needs a new strip.
constexpr double kLongerSegment = 1e-14;
// The temporary array of ProjPositionAtPoint.
constexpr int kPointArrayBlock = 5;
// A strip shorter than this has no parameter to place points by.
constexpr double kStripShortest = 1e-6;

double DistXY(const Vec3_t& a, const Vec3_t& b) { return std::hypot(a.x - b.x, a.y - b.y); }
bool Valid(const TposResult_t* r) { return (r->flags & TPOS_F_VALID) != 0; }
bool Finite(const Vec3_t& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The strip path: a tool whose shank lies within the cutter over a set-up
// that holds the grid of offset pieces.
bool StripPath(const ProjSetup_t* s) { return MToolShankWithinCutter(s->tool) != 0 && s->grid != nullptr; }

// The tolerance the walk works to: an inside tolerance of 0.01 and an outside one of 0.03 give
// 0.02.
double MeanTolerance(const ProjSetup_t* s) { return (s->insideTol + s->outsideTol) / 2.0; }

Vec3_t Midpoint(const Vec3_t& a, const Vec3_t& b) {
  return Vec3_t{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
}

// Drops the tool at the record's path point through the prepared structures.
ErrorKind DropAt(ProjContext_t* c, TposResult_t* r) {
  // The flag goes down before anything can return, so a record used before does not keep an old
  // valid mark. With neither structure built the answer is a position that is not valid together
  // with ERR_OK, so callers have to look at the flag as well as at the return code.
  r->flags &= ~TPOS_F_VALID;
  r->status = TPOS_STATUS_POINT;
  if (c->strip == nullptr && c->segmentGrid == nullptr) return ERR_OK;
  const double q[2] = {r->pathPoint.x, r->pathPoint.y};
  // The strip takes precedence: when there is one, the grid is passed as null and the drop works
  // from the strip alone.
  MeshGrid_t* grid = c->strip != nullptr ? nullptr : c->segmentGrid;
  const ErrorKind rc = c->visits != nullptr
                           ? TposDropAtXYInSet(c->visits->drop, c->setup->tool, q, grid, c->strip, r)
                           : TposDropAtXY(c->setup->tool, q, c->setup->part, grid, c->strip, r);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The segment the strip is prepared over: the context's own, or, when it
// is shorter than the strip search can use, one of kProjShortStrip centred
// on it along its direction (X for a point).
void StripSegment(const ProjContext_t* c, Vec3_t* a, Vec3_t* b) {
  *a = c->start->pathPoint;
  *b = c->end->pathPoint;
  // A segment that is long enough is used as it stands. Otherwise both ends move out from the
  // midpoint by half of kProjShortStrip, so a point at (5, 5) becomes a segment along X whose
  // middle is still (5, 5).
  if (c->length >= kProjShortStrip) return;
  double ux = 1.0, uy = 0.0;
  if (c->length > kZeroLength) {
    ux = c->direction.x;
    uy = c->direction.y;
  }
  const Vec3_t m = Midpoint(*a, *b);
  const double h = kProjShortStrip / 2.0;
  *a = Vec3_t{m.x - h * ux, m.y - h * uy, 0.0};
  *b = Vec3_t{m.x + h * ux, m.y + h * uy, 0.0};
}

// The place of a path point along the strip, in its parameter.
double StripParam(const TposStrip_t* strip, double length, const Vec3_t& p) {
  // The projection of the point on the strip's line, divided by the length squared, gives 0 at the
  // start and 1 at the end. For a strip from (0, 0) to (10, 0) the point (4, 3) gives 40 / 100 =
  // 0.4; its sideways offset does not count. Points beyond an end give values below 0 or above 1.
  // The length must not be zero.
  return ((p.x - strip->start.x) * (strip->end.x - strip->start.x) +
          (p.y - strip->start.y) * (strip->end.y - strip->start.y)) /
         (length * length);
}

// The tool position on the vertex at the point of the segment nearest it,
// its highest there, when that point lies strictly between the parameters
// lo and hi; false when it does not or the tool does not reach the vertex.
bool VertexPeak(const ProjContext_t* c, double L, double lo, double hi, const MeshVertex_t* vertex, double* t,
                Vec3_t* position) {
  const TposStrip_t* strip = c->strip;
  const Vec3_t v = MeshVertexPoint(vertex);
  *t = StripParam(strip, L, v);
  // The ends are excluded, since the tool has already been dropped there. Written as a negation,
  // the test also turns away a parameter that is not a number.
  if (!(*t > lo && *t < hi)) return false;
  const double query[2] = {strip->start.x + *t * (strip->end.x - strip->start.x),
                           strip->start.y + *t * (strip->end.y - strip->start.y)};
  // The drop is made at the foot of the vertex on the segment, not at the vertex itself. A reach
  // of 0 means the tool passes beside the vertex; the shank result is required by the call and not
  // used.
  int32_t reach = 0, shank = 0;
  return TposVertexContact(query, c->setup->tool, &v, position, &reach, &shank) == ERR_OK && reach != 0;
}

// Whether a vertex of the part near the segment (one of a vertex or edge
// piece of the strip) holds the tool above the chord P-N by more than the
// deviation allowed, between P and N: the tool grazes a corner over a
// stretch of the segment shorter than the walk's step, which the drops at
// the steps and the midpoint can all miss. The tool on a vertex stands
// highest at the point of the segment nearest it; the part holds the tool
// at least that high there, so a chord below it cuts into the part.
bool VertexAboveChord(const ProjContext_t* c, double deviation, const TposResult_t* P, const TposResult_t* N) {
  const TposStrip_t* strip = c->strip;
  // Without a filled strip there are no bins to search and the answer is no, so a set-up that
  // works through the segment grid gets the walk's own test only.
  if (!StripPath(c->setup) || strip == nullptr || strip->bins == nullptr || strip->binCount < 1 ||
      !(strip->binWidth > 0.0))
    return false;
  const double L = DistXY(strip->start, strip->end);
  if (!(L > kStripShortest)) return false;
  const double tP = StripParam(strip, L, P->pathPoint), tN = StripParam(strip, L, N->pathPoint);
  // P and N may lie either way round along the strip, so the range is sorted. Equal parameters are
  // refused just below, which also keeps the chord's division by tN - tP from dividing by zero.
  const double lo = std::min(tP, tN), hi = std::max(tP, tN);
  if (!(hi - lo > 0.0)) return false;
  auto above = [&](const MeshVertex_t* vertex) {
    double t = 0.0;
    Vec3_t position;
    if (vertex == nullptr || !VertexPeak(c, L, lo, hi, vertex, &t, &position)) return false;
    // The chord's height at the vertex by linear interpolation. With P at parameter 0.2 and height
    // 1, and N at 0.4 and height 2, a vertex at 0.3 meets the chord at 1.5; for a deviation of
    // 0.01 a tool height of 1.52 there counts as above.
    const double chord = P->toolPosition.z + (t - tP) / (tN - tP) * (N->toolPosition.z - P->toolPosition.z);
    return position.z > chord + deviation;
  };
  // The bin width is measured in the strip's parameter, not in length. Ten bins of width 0.1 and a
  // range from 0.25 to 0.47 give bins 2 to 4. Clamping comes before the conversion to an integer,
  // so parameters outside the strip fall into the first or last bin instead of indexing past the
  // array.
  const double last = strip->binCount - 1.0;
  const auto b0 = static_cast<int32_t>(std::clamp(std::floor(lo / strip->binWidth), 0.0, last));
  const auto b1 = static_cast<int32_t>(std::clamp(std::floor(hi / strip->binWidth), 0.0, last));
  for (int32_t b = b0; b <= b1; ++b) {
    const ArrayPtr_t* list = strip->bins[b];
    const int n = ArrayPtrCount(list);
    for (int k = 0; k < n; ++k) {
      const auto* s = static_cast<const TposTipSegment_t*>(ArrayPtrAt(list, k));
      // Pieces whose stretch only touches the range at an end, or lies outside it, cannot matter
      // inside it. A corner shared by two edges may be tested twice, which costs time but does not
      // alter the answer.
      if (s == nullptr || s->element == nullptr || s->highParam <= lo || s->lowParam >= hi) continue;
      if (s->kind == MESH_GRID_VERTICES && above(static_cast<const MeshVertex_t*>(s->element))) return true;
      if (s->kind == MESH_GRID_EDGES) {
        // A corner may be represented here only through an edge that ends in it, so both ends of
        // an edge piece are tried.
        const auto* edge = static_cast<const MeshEdge_t*>(s->element);
        if (above(edge->end0) || above(edge->end1)) return true;
      }
    }
  }
  return false;
}

// The walk's subdivision test, which also splits an interval over a corner
// the tool grazes between its positions.
ErrorKind ContextNeedsSubdivision(void* data, double tolerance, double step, const TposResult_t* P,
                                  const TposResult_t* M, const TposResult_t* N, double t, int32_t* split,
                                  int32_t* emitMid) {
  // The walk's own test decides first. The corner search is extra work and runs only when that
  // test would leave the interval whole.
  const ErrorKind rc = ProjNeedsSubdivision(data, tolerance, step, P, M, N, t, split, emitMid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const auto* c = static_cast<const ProjContext_t*>(data);
  // The corner search needs a chord between real tool heights, so an interval with a position that
  // is not valid is left to the answer already given.
  if (*split != 0 || c == nullptr || !Valid(P) || !Valid(M) || !Valid(N)) return ERR_OK;
  // Halving ends where the walk's own test stops halving.
  if (DistXY(P->pathPoint, M->pathPoint) < kProjWalkMinSpacingShare * tolerance ||
      DistXY(M->pathPoint, N->pathPoint) < kProjWalkMinSpacingShare * tolerance)
    return ERR_OK;
  // The midpoint is requested together with the split, and the corner is measured against the
  // chord from P to N, not against M.
  if (VertexAboveChord(c, kProjWalkDeviationShare * tolerance, P, N)) *split = *emitMid = 1;
  return ERR_OK;
}

ErrorKind Walk(ProjContext_t* c) {
  double tolerance = MeanTolerance(c->setup);
  // The override can only tighten. With a mean tolerance of 0.02 an override of 0.01 gives 0.01,
  // one of 0.05 leaves 0.02, and 0 or less means there is none.
  if (c->toleranceOverride > 0.0) tolerance = std::min(tolerance, c->toleranceOverride);
  const ErrorKind rc =
      ProjWalkSegment(tolerance, c->start, c->end, c->maximumStep, c->setup->tool, c->pending, c, ProjContextPositionPoint,
                      c->filterData, c->filter, ContextNeedsSubdivision, ProjContactChanged, c->sinkData, c->sink);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

bool Usable(const ProjContext_t* c) { return c != nullptr && c->setup != nullptr && c->setup->tool != nullptr; }

}  // namespace

// The sink used when the caller names none. The array must have been created for TposResult_t
// elements, as ProjPositionAtPoint does.
ErrorKind ProjSinkAppend(void* array, TposResult_t* position) {
  if (array == nullptr || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = ArrayAdd(position, static_cast<Array_t*>(array));
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Has the form of a segment-start callback and empties the output before a new segment. A null
// array counts as nothing to empty, unlike in ProjSinkAppend, where it is an error.
ErrorKind ProjSinkClear(void* array, TposResult_t* /*start*/) {
  if (array == nullptr) return ERR_OK;
  const ErrorKind rc = ArrayClear(static_cast<Array_t*>(array));
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The set-up, the filter data and the sink data stay the caller's and must outlive the context. On
// failure the half-built context is released and out is not written; the zeroed allocation lets
// ProjContextFree tell which members exist.
ErrorKind ProjContextCreate(ProjSetup_t* setup, void* filterData, ProjFilter_t filter, void* sinkData, ProjSink_t sink,
                            ProjSegmentStart_t segmentStart, ProjContext_t** out) {
  if (out == nullptr || setup == nullptr || setup->part == nullptr || setup->tool == nullptr ||
      (setup->grid == nullptr && setup->boxModel == nullptr))
    return ERR_BAD_ARG;
  ProjContext_t* c = static_cast<ProjContext_t*>(calloc(1, sizeof(ProjContext_t)));
  if (c == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  c->setup = setup;
  c->filterData = filterData;
  c->filter = filter;
  c->sinkData = sinkData;
  c->sink = sink != nullptr ? sink : ProjSinkAppend;
  c->segmentStart = segmentStart;
  ErrorKind rc = BsStackCreate(sizeof(TposResult_t), &c->pending);
  // The work arrays are made only if the set-up takes the strip path at this moment. The same test
  // is repeated for each segment, so a set-up changed later to qualify would get a strip but be
  // refused by ProjContextPrepareStrip for want of these arrays.
  if (rc == ERR_OK && StripPath(setup)) {
    rc = ArrayCreate(sizeof(GridHit_t), kProjContextBlock, kProjContextBlock, &c->gridPieces);
    if (rc == ERR_OK) rc = ArrayCreate(sizeof(TposTipSegment_t), kProjContextBlock, kProjContextBlock, &c->tipSegments);
  }
  if (rc == ERR_OK) {
    c->start = static_cast<TposResult_t*>(calloc(1, sizeof(TposResult_t)));
    c->end = static_cast<TposResult_t*>(calloc(1, sizeof(TposResult_t)));
    if (c->start == nullptr || c->end == nullptr) rc = ERR_NO_MEMORY;
  }
  if (rc != ERR_OK) {
    ProjContextFree(&c);
    return ErrorFail(rc, kSrc);
  }
  // The tool axis of every position: drops are from above.
  c->start->direction = c->end->direction = Vec3_t{0, 0, 1};
  *out = c;
  return ERR_OK;
}

// Working storage that belongs to one context: a visit set for drops, another for collecting
// pieces, and a candidate list that replaces the one in the set-up's box model. Without a store,
// contexts over one set-up write their candidates into the same list.
ErrorKind ProjVisitStoreCreate(ProjVisitStore_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* store = static_cast<ProjVisitStore_t*>(calloc(1, sizeof(ProjVisitStore_t)));
  if (store == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = MeshVisitSetCreate(&store->drop);
  if (rc == ERR_OK) rc = MeshVisitSetCreate(&store->collection);
  if (rc == ERR_OK) rc = DArrayPtrCreate(kProjContextBlock, &store->candidates);
  if (rc != ERR_OK) {
    ProjVisitStoreFree(&store);
    return ErrorFail(rc, kSrc);
  }
  *out = store;
  return ERR_OK;
}

void ProjVisitStoreFree(ProjVisitStore_t** storeHandle) {
  if (storeHandle == nullptr || *storeHandle == nullptr) return;
  ProjVisitStore_t* store = *storeHandle;
  MeshVisitSetFree(&store->drop);
  MeshVisitSetFree(&store->collection);
  if (store->candidates != nullptr) DArrayPtrFree(store->candidates);
  free(store);
  *storeHandle = nullptr;
}

// The context takes ownership of the store. If the grid's piece copies cannot be made, the store
// is freed and the context keeps its previous one, so the caller must not use the store after that
// failure. Only with a null context does the store stay with the caller. A null store removes the
// present one.
ErrorKind ProjContextSetVisitStore(ProjVisitStore_t* store, ProjContext_t* context) {
  if (context == nullptr) return ERR_BAD_ARG;
  if (store != nullptr && context->setup != nullptr && context->setup->grid != nullptr) {
    const ErrorKind rc = GridMakePieceCopies(context->setup->grid);
    if (rc != ERR_OK) {
      ProjVisitStoreFree(&store);
      return ErrorFail(rc, kSrc);
    }
  }
  ProjVisitStoreFree(&context->visits);
  context->visits = store;
  return ERR_OK;
}

// Releases what the context owns and leaves the set-up, the filter data and the sink data alone.
// It also serves a context whose creation stopped half way.
void ProjContextFree(ProjContext_t** contextHandle) {
  if (contextHandle == nullptr || *contextHandle == nullptr) return;
  ProjContext_t* c = *contextHandle;
  ProjVisitStoreFree(&c->visits);
  BsStackFree(&c->pending);
  if (c->gridPieces != nullptr) ArrayFree(c->gridPieces);
  if (c->tipSegments != nullptr) ArrayFree(c->tipSegments);
  TposStripFree(&c->strip);
  GridFree(&c->segmentGrid);
  free(c->start);
  free(c->end);
  free(c);
  *contextHandle = nullptr;
}

// Stores a new segment and readies an empty structure for it; the part's pieces come in only with
// a prepare call, so positions must not be dropped before that.
ErrorKind ProjContextSetSegment(Vec3_t* start, Vec3_t* end, ProjContext_t* context) {
  if (context == nullptr || context->setup == nullptr || start == nullptr || end == nullptr) return ERR_BAD_ARG;
  if (!Finite(*start) || !Finite(*end)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ProjSetup_t* s = context->setup;
  if (s->tool == nullptr || s->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The caller's own points are rounded in place, so the caller sees the coordinates actually
  // used. Length and direction come from the rounded values with z left out.
  VecRoundDecimals(start, kProjSegmentDecimals);
  VecRoundDecimals(end, kProjSegmentDecimals);
  Vec3_t a{start->x, start->y, 0.0}, b{end->x, end->y, 0.0};
  const double length = DistXY(a, b);
  if (StripPath(s)) {
    // A new strip is built before the old one goes, so that a failure
    // leaves the context as it was.
    TposStrip_t* fresh = nullptr;
    // The comparison is with the previous segment, not with the longest so far. For lengths 10, 8
    // and 9 the strip is built for 10, cleared and reused for 8, and built again for 9.
    if (context->strip == nullptr || length > context->length + kLongerSegment) {
      const double cell = s->grid->cellSize;
      double bin = cell;
      if (context->strip == nullptr) {
        // The first strip gets bins of a share of the grid's cell. If that makes more than
        // kProjStripMaxFirstBins, the bin is widened until the length divides into just that many.
        // Later strips use the whole cell.
        bin = kProjStripBinShare * cell;
        if (length / bin > kProjStripMaxFirstBins) bin = length / kProjStripMaxFirstBins;
      }
      const ErrorKind rc = TposStripCreate(&a, &b, bin, &fresh);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      TposStripFree(&context->strip);
      context->strip = fresh;
    } else {
      const ErrorKind rc = TposStripClear(context->strip);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // Emptied of the previous segment's pieces and tip segments; only the
    // slots those filled are zeroed (the spare ones are zero already), as
    // the work arrays keep the capacity of the longest segment.
    ErrorKind rc = ERR_OK;
    for (Array_t* work : {context->gridPieces, context->tipSegments})
      if (rc == ERR_OK && work != nullptr && work->count > 0) rc = ArrayTruncate(work, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    // Off the strip path the grid is made afresh for each segment, to the segment's ends and the
    // tool's largest radius. The old one is freed only after the new one exists, so a failure
    // leaves the former segment usable.
    MeshGrid_t* grid = nullptr;
    const ErrorKind rc =
        GridCreateForPoints(MESH_GRID_TRIANGLES, s->part, &a, &b, MToolMaxRadius(0.0, s->tool), &grid);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    GridFree(&context->segmentGrid);
    context->segmentGrid = grid;
  }
  context->start->pathPoint = a;
  context->end->pathPoint = b;
  context->length = length;
  context->direction = Vec3_t{b.x - a.x, b.y - a.y, 0.0};
  // Unit length is possible only for a segment that has one. For a single point the vector stays
  // zero, and the code that needs a direction checks the length first and takes X instead.
  if (length > kZeroLength) context->direction = Vec3_t{(b.x - a.x) / length, (b.y - a.y) / length, 0.0};
  // A caller that supplies a segment-start callback decides what happens to its sink data. Without
  // one, sink data that is not null is taken to be an Array_t and emptied, so any other kind of
  // sink data needs a callback.
  if (context->segmentStart != nullptr) {
    context->segmentStart(context->sinkData, context->start);
  } else if (context->sinkData != nullptr) {
    ArrayClear(static_cast<Array_t*>(context->sinkData));
  }
  return ERR_OK;
}

// Fills the strip in three steps, each feeding the next: the grid's offset pieces near the segment
// are collected, sliced into tip segments, and sorted into the strip's bins.
ErrorKind ProjContextPrepareStrip(ProjContext_t* context) {
  if (!Usable(context) || context->strip == nullptr || context->setup->grid == nullptr ||
      context->gridPieces == nullptr || context->tipSegments == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t a, b;
  // The same two ends, lengthened if the segment is very short, go to all three steps, so that the
  // parameters made by slicing agree with the strip they are assigned to.
  StripSegment(context, &a, &b);
  // As in ProjContextSetSegment, only the slots in use are zeroed.
  ErrorKind rc = context->gridPieces->count > 0 ? ArrayTruncate(context->gridPieces, 0) : ERR_OK;
  if (rc == ERR_OK) {
    MeshGrid_t* grid = context->setup->grid;
    rc = context->visits != nullptr
             ? GridCollectAlongSegmentInSet(kPieceKinds, &a, &b, grid, context->visits->collection,
                                            context->gridPieces)
             : GridCollectAlongSegment(kPieceKinds, &a, &b, grid, context->gridPieces);
  }
  if (rc == ERR_OK) rc = TposStripSliceEdges(&a, &b, context->setup->tool, context->gridPieces, context->tipSegments);
  if (rc == ERR_OK) rc = TposStripAssign(&a, &b, context->tipSegments, context->strip);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Fills the segment grid with the triangles that a box around the swept tool meets. The box is
// tested against the part's box tree, and the triangles found become the only ones later drops can
// see.
ErrorKind ProjContextPrepareBoxModel(ProjContext_t* context) {
  if (!Usable(context) || context->setup->part == nullptr || context->setup->boxModel == nullptr ||
      context->setup->boxModel->model == nullptr || context->setup->boxModel->candidates == nullptr ||
      context->segmentGrid == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const ProjSetup_t* s = context->setup;
  const Box_t& box = s->part->box;
  const double R = MToolMaxRadius(0.0, s->tool);
  // The width is the tool's diameter plus a margin, and the same amount is added to the length,
  // half at each end. A segment of 10 with a radius of 3 gives a box of 16 by 6 before the margin,
  // which holds the tool at both ends.
  const double w = 2.0 * R + kProjBoxToleranceShare * MeanTolerance(s);
  const Vec3_t& a = context->start->pathPoint;
  const Vec3_t& b = context->end->pathPoint;
  Vec3_t x{1.0, 0.0, 0.0};
  if (context->length > kZeroLength) x = context->direction;
  const Vec3_t y{-x.y, x.x, 0.0};  // Z x X
  // Vertically the box is centred on the part and taller than it by a share of the radius, so that
  // a flat part, whose own height is 0, still gets a box with thickness.
  const Vec3_t centre{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (box.min[2] + box.max[2]) / 2.0};
  const Vec3_t sizes{context->length + w, w, (box.max[2] - box.min[2]) + kProjBoxHeightShare * R};
  RapidModel_t* segmentBox = nullptr;
  RapidResult_t* result = nullptr;
  DArrayPtr_t* candidates = context->visits != nullptr ? context->visits->candidates : s->boxModel->candidates;
  // Emptied first, so that preparing the same segment twice does not list its triangles twice.
  ErrorKind rc = GridClearLists(MESH_GRID_TRIANGLES, context->segmentGrid);
  if (rc == ERR_OK) rc = RapidModelFromBox(&x, &y, &centre, &sizes, &segmentBox);
  if (rc == ERR_OK) rc = RapidCollideCollect(segmentBox, s->boxModel->model, nullptr, candidates, &result);
  if (rc == ERR_OK) rc = GridAddTriangles(candidates, context->segmentGrid);
  // Both pointers start as null and are released on success and failure alike; the grid has taken
  // in the candidates by now.
  RapidResultFree(&result);
  RapidModelFree(&segmentBox);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ProjContextPrepare(ProjContext_t* context) {
  if (!Usable(context)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // This is the test ProjContextSetSegment used to choose what to build, so the structure filled
  // here is the one that exists.
  const ErrorKind rc =
      StripPath(context->setup) ? ProjContextPrepareStrip(context) : ProjContextPrepareBoxModel(context);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind ProjContextProject(ProjContext_t* context) {
  ErrorKind rc = ProjContextPrepare(context);
  if (rc == ERR_OK) rc = Walk(context);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Insists on the strip whatever the set-up would choose. It works only if setting the segment
// built a strip; otherwise the preparation answers ERR_BAD_ARG.
ErrorKind ProjContextProjectByStrip(ProjContext_t* context) {
  ErrorKind rc = ProjContextPrepareStrip(context);
  if (rc == ERR_OK) rc = Walk(context);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Insists on the box model, and in the same way needs the segment grid that is built only off the
// strip path.
ErrorKind ProjContextProjectByBoxModel(ProjContext_t* context) {
  ErrorKind rc = ProjContextPrepareBoxModel(context);
  if (rc == ERR_OK) rc = Walk(context);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Steps evenly and uses neither the filter nor the subdivision test, so a corner grazed between
// two steps is not looked for.
ErrorKind ProjContextProjectStep(double step, ProjContext_t* context) {
  ErrorKind rc = ProjContextPrepare(context);
  if (rc == ERR_OK)
    rc = ProjWalkFixedStep(step, context->start, context->end, context, ProjContextPositionPoint, context->sinkData,
                           context->sink);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Prepares the segment and drops only at its start. The result is written into the context's own
// start record, and the sink receives nothing.
ErrorKind ProjContextPositionStart(ProjContext_t* context) {
  if (!Usable(context) || context->start == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ProjContextPrepare(context);
  if (rc == ERR_OK) rc = DropAt(context, context->start);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The position callback of the walks. It takes the path point from the record and does no
// preparing, so a caller outside the walks must have prepared the segment first.
ErrorKind ProjContextPositionPoint(void* context, TposResult_t* position) {
  auto* c = static_cast<ProjContext_t*>(context);
  if (!Usable(c) || position == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = DropAt(c, position);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Finds one position by laying a short segment through the point. The segment, its context and the
// output array last only for this call, and out is marked not valid at the start, so a failure
// cannot leave an old result looking good.
ErrorKind ProjPositionAtPoint(ProjSetup_t* setup, const Vec3_t* point, const Vec3_t* direction, TposResult_t* out) {
  if (setup == nullptr || point == nullptr || direction == nullptr || out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  out->flags &= ~TPOS_F_VALID;
  out->pathPoint = *point;
  Array_t* positions = nullptr;
  ErrorKind rc = ArrayCreate(sizeof(TposResult_t), kPointArrayBlock, kPointArrayBlock, &positions);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  ProjContext_t* c = nullptr;
  rc = ProjContextCreate(setup, nullptr, nullptr, positions, ProjSinkAppend, nullptr, &c);
  if (rc == ERR_OK) {
    // The segment reaches the sum of both tolerances to each side: 0.01 and 0.03 give 0.04, so
    // with a unit direction it is 0.08 long. The z of the direction has no effect, as setting the
    // segment drops it.
    const double e = setup->insideTol + setup->outsideTol;
    Vec3_t a{point->x + e * direction->x, point->y + e * direction->y, point->z + e * direction->z};
    Vec3_t b{point->x - e * direction->x, point->y - e * direction->y, point->z - e * direction->z};
    rc = ProjContextSetSegment(&a, &b, c);
    if (rc == ERR_OK) rc = ProjContextProject(c);
    // The walked positions are discarded with the array. The answer is a separate drop at the
    // point exactly as given, which need not be among the positions walked.
    if (rc == ERR_OK) rc = ProjContextPositionPoint(c, out);
  }
  ProjContextFree(&c);
  ArrayFree(positions);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// Looks for the last valid position between a known valid one and an end of the segment, by
// halving. If the end is valid too, lies within the tolerance, or a drop fails, found stays 0 and
// out is a copy of the known position. The tolerance must be above 0 for the halving to end.
void ProjContextFindValidLimit(int32_t atEnd, double tolerance, ProjContext_t* context, const TposResult_t* valid,
                               TposResult_t* out, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (!Usable(context) || valid == nullptr || out == nullptr || found == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return;
  }
  *out = *valid;
  // A copy, so the trial drop leaves the context's own end record unchanged.
  TposResult_t E = atEnd != 0 ? *context->end : *context->start;
  if (!(DistXY(E.pathPoint, valid->pathPoint) >= tolerance)) return;
  if (DropAt(context, &E) != ERR_OK) return;  // traced by the drop
  if (Valid(&E)) return;
  TposResult_t A = *valid, B = E;
  // A stays valid and B stays not valid. With A at 0, B at 8, validity up to 5 and a tolerance of
  // 1, the midpoints 4, 6, 5 and 5.5 leave A at 5 and B at 5.5, and 5 is returned.
  while (DistXY(A.pathPoint, B.pathPoint) >= tolerance) {
    TposResult_t M = A;
    M.pathPoint = Midpoint(A.pathPoint, B.pathPoint);
    if (DropAt(context, &M) != ERR_OK) return;
    if (Valid(&M)) {
      A = M;
    } else {
      B.pathPoint = M.pathPoint;
    }
  }
  *out = A;
  *found = 1;
}

// Narrows two positions around a change, as judged by the caller's test, until they are closer
// than the tolerance. Both records are overwritten on the way, so even with found at 0 they may
// have moved. The tolerance must be above 0.
ErrorKind ProjContextBisectChange(double tolerance, ProjContext_t* context, void* data, ProjChangeTest_t changed,
                                  TposResult_t* first, TposResult_t* second, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (!Usable(context) || changed == nullptr || first == nullptr || second == nullptr || found == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  for (;;) {
    if (!(DistXY(first->pathPoint, second->pathPoint) >= tolerance)) {
      *found = 1;
      return ERR_OK;
    }
    TposResult_t M = *first;
    M.pathPoint = Midpoint(first->pathPoint, second->pathPoint);
    const ErrorKind rc = DropAt(context, &M);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // A midpoint that is not valid cannot be compared, so the search ends without an error and
    // with found at 0.
    if (!Valid(&M)) return ERR_OK;
    // The half next to first is tried first, so when the midpoint differs from both ends the
    // change nearer to first is followed. A midpoint that differs from neither leaves nothing to
    // narrow.
    if (changed(data, first, &M) != 0) {
      *second = M;
    } else if (changed(data, second, &M) != 0) {
      *first = M;
    } else {
      return ERR_OK;
    }
  }
}

// Narrows two positions around the place where the tool's height crosses a level, or where
// validity ends. Both are dropped afresh in place, so only their path points need to be right on
// entry. A height equal to the level counts as below it.
ErrorKind ProjContextBisectLevel(double level, double tolerance, ProjContext_t* context, TposResult_t* first,
                                 TposResult_t* second, int32_t* found) {
  if (found != nullptr) *found = 0;
  if (!Usable(context) || first == nullptr || second == nullptr || found == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposResult_t* A = first;
  TposResult_t* B = second;
  ErrorKind rc = DropAt(context, A);
  if (rc == ERR_OK) rc = DropAt(context, B);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!Valid(A) && !Valid(B)) return ERR_OK;
  // Both on one side: no crossing to narrow (the halving would close in on
  // one end and report it as found).
  if (Valid(A) && Valid(B) && (A->toolPosition.z > level) == (B->toolPosition.z > level)) return ERR_OK;
  auto above = [level](const TposResult_t* r) { return Valid(r) && r->toolPosition.z > level; };
  auto below = [level](const TposResult_t* r) { return Valid(r) && r->toolPosition.z <= level; };
  while (DistXY(A->pathPoint, B->pathPoint) >= tolerance) {
    TposResult_t M = *A;
    M.pathPoint = Midpoint(A->pathPoint, B->pathPoint);
    rc = DropAt(context, &M);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The midpoint replaces the end on its own side, which keeps the crossing between the two. For
    // level 5, with A at height 2 and B at 8, a midpoint at height 6 replaces B. If neither end is
    // on its side, the search stops with found at 0.
    if (Valid(&M) && M.toolPosition.z > level) {
      if (above(A)) {
        *A = M;
      } else if (above(B)) {
        *B = M;
      } else {
        return ERR_OK;
      }
    } else if (Valid(&M)) {
      if (below(A)) {
        *A = M;
      } else if (below(B)) {
        *B = M;
      } else {
        return ERR_OK;
      }
    } else if (Valid(A) != Valid(B)) {
      if (Valid(A)) {
        *B = M;
      } else {
        *A = M;
      }
    } else {
      return ERR_OK;
    }
  }
  if (Valid(A) && Valid(B)) {
    *found = 1;
  } else if (!Valid(B)) {
    *A = *B;  // kept as it stands: no caller reads this case
    *found = 1;
  }
  return ERR_OK;
}

// Tells whether two valid positions are the two sides of one step, in either order, and lie close
// together. Null or not valid records answer 0.
int32_t ProjPositionsNearPair(const TposResult_t* first, const TposResult_t* second, double distance) {
  if (first == nullptr || second == nullptr || !Valid(first) || !Valid(second)) return 0;
  const bool pair = (first->status == TPOS_STATUS_STEP_BEFORE && second->status == TPOS_STATUS_STEP_AFTER) ||
                    (first->status == TPOS_STATUS_STEP_AFTER && second->status == TPOS_STATUS_STEP_BEFORE);
  if (!pair) return 0;
  const double dx = first->pathPoint.x - second->pathPoint.x, dy = first->pathPoint.y - second->pathPoint.y,
               dz = first->pathPoint.z - second->pathPoint.z;
  // Here z counts as well, unlike in the plan distances above. Equality is not near enough: an
  // offset of (3, 4, 0) against a distance of 5 gives 0.
  return std::sqrt(dx * dx + dy * dy + dz * dz) < distance ? 1 : 0;
}
