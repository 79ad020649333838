/*
 * Finds the tip height of a tool at query points along one straight segment, using bins so that
 * each query looks at few mesh elements. TposStripCreate divides the segment into bins of equal
 * parameter width, TposStripSliceEdges cuts the offset pieces hit by the segment into tip
 * segments, and TposStripAssign files these into the bins they overlap. TposDropOnStrip then picks
 * the query's bin and tries faces, edges and vertices in that order, sharing one best height and
 * one set of visit marks. The bins point into the tips array, so it must not change between
 * assigning and dropping.
 */
#include "position/TposStrip.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/cv.h"
#include "base/cvX.h"
#include "base/tol.h"
#include "mesh/MeshGridFiling.h"
#include "mesh/Moff.h"
#include "position/internal/TposMarks.h"
#include "position/internal/TposSegment.h"
#include "position/internal/TposSolvers.h"
#include "position/TposShape.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "TposStrip";

constexpr int kBinCapacity = 20;
// Slack of the bin index of a tip segment's ends.
constexpr double kBinSlack = kTolZero;
// Slack of the bin index of a query point and of the coverage test, in length.
constexpr double kQuerySlack = 1e-6;
// A segment shorter than this in XY is not dropped on.
constexpr double kShortSegment = 1e-6;
// Side parameters of the triangle cut, and the factor of its second pass.
constexpr double kSliceTol = kTolZero;
constexpr double kSliceRetry = 10.0;
// A triangle this close to vertical gives no face contact.
constexpr double kVerticalNormal = 5e-7;
// The upper end of a side parameter in the edge-piece cut.
constexpr double kSideHigh = 1.00000000000001;
// A side whose direction makes a smaller sine than this with the segment is
// parallel to it: the line intersection's zero tests are absolute, so a side
// off by a rounding error would be cut at the segment's start instead.
constexpr double kSliceParallelSine = 1e-12;
// Margin of the edge bound, in length and relative height: far above the
// solvers' rounding, far below any height difference that matters.
constexpr double kEdgeBoundMargin = 1e-9;

bool Finite(const Vec3_t& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

double LenXY(double x, double y) { return std::sqrt(x * x + y * y); }

// Also runs on a half-built strip: calloc left the slots not yet reached null, so none of them
// holds garbage.
void FreeBins(TposStrip_t* s) {
  if (s->bins != nullptr) {
    for (int32_t k = 0; k < s->binCount; ++k) ArrayPtrFree(s->bins[k]);
    free(s->bins);
  }
  s->bins = nullptr;
}

// Records a crossing as tip 0 (lowest) or tip 1 (highest); true when it
// changed one of them.
bool Record(double t, const Vec3_t& position, const Vec3_t& contact, const void* element, double* low, double* high,
            TposResult_t* tip0, TposResult_t* tip1) {
  bool changed = false;
  // Both tests are made for each crossing, so the first one becomes tip 0 and tip 1 at once. A
  // later crossing with an equal parameter, as at a shared corner, changes nothing and is not
  // counted by the caller.
  if (t < *low) {
    *low = t;
    tip0->toolPosition = position;
    tip0->contactPoint = contact;
    tip0->contactElement = element;
    changed = true;
  }
  if (t > *high) {
    *high = t;
    tip1->toolPosition = position;
    tip1->contactPoint = contact;
    tip1->contactElement = element;
    changed = true;
  }
  return changed;
}

// Whether a tip segment's element carries the check mark.
bool OnCheck(const void* element, int32_t kind) {
  if (element == nullptr) return false;
  switch (kind) {
    case MESH_GRID_TRIANGLES: return (static_cast<const MeshTriangle_t*>(element)->flags & MESH_F_CHECK) != 0;
    case MESH_GRID_EDGES: return (static_cast<const MeshEdge_t*>(element)->flags & MESH_F_CHECK) != 0;
    // Vertices carry the mark in a bit of their own, unlike triangles and edges.
    case MESH_GRID_VERTICES: return (static_cast<const MeshVertex_t*>(element)->flags & MESH_F_VERTEX_CHECK) != 0;
    default: return false;
  }
}

// Whether the result's contact element carries the check mark.
bool BestOnCheck(const TposResult_t* r) {
  switch (r->contactKind) {
    case TPOS_CONTACT_FACE: return OnCheck(r->contactElement, MESH_GRID_TRIANGLES);
    case TPOS_CONTACT_EDGE: return OnCheck(r->contactElement, MESH_GRID_EDGES);
    case TPOS_CONTACT_VERTEX: return OnCheck(r->contactElement, MESH_GRID_VERTICES);
    default: return false;
  }
}

// Overlap test with slack e at both ends. Bins are wider than many tip segments, so being in the
// query's bin does not yet mean that the segment reaches the query.
bool Covers(const TposTipSegment_t* s, double t, double e) { return s->lowParam <= t + e && s->highParam >= t - e; }

// XY distance from the query to the segment a-b.
double DistToSegmentXY(const double query[2], const MeshVertex_t* a, const MeshVertex_t* b) {
  const double dx = b->x - a->x, dy = b->y - a->y;
  const double qx = query[0] - a->x, qy = query[1] - a->y;
  const double L2 = dx * dx + dy * dy;
  // The clamp picks an end when the foot of the perpendicular falls outside the segment. An edge
  // with no XY length gives u = 0, so the distance is measured to its first end.
  const double u = L2 > 0.0 ? std::clamp((qx * dx + qy * dy) / L2, 0.0, 1.0) : 0.0;
  return LenXY(qx - u * dx, qy - u * dy);
}

// Whether no point of the edge can hold the tip as high as floor: its
// higher end lowered by the least height the tool's surface stands at over
// the edge's nearest XY distance (a margin on both for the solvers'
// rounding). Most edges near a steep or tapered tool's reach are passed
// over by this before their exact solve.
bool EdgeBelow(const TposShape_t* shape, const double query[2], const MeshEdge_t* e, double floor) {
  const double top = std::max(e->end0->z, e->end1->z);
  // The bound on the surface height is never negative, so the tip cannot stand above the edge's
  // higher end; this settles many edges without any distance.
  if (top < floor) return true;
  const double d = DistToSegmentXY(query, e->end0, e->end1) - kEdgeBoundMargin;
  const double h = TposShapeLowestHeight(shape, d);
  // With top 10 and h 3 the tip can reach about 7, so a floor of 8 passes the edge over. While
  // nothing has been found the floor is -DBL_MAX and an edge of ordinary height always goes on to
  // the solver.
  return top - h + kEdgeBoundMargin * (1.0 + std::fabs(top)) < floor;
}

// Used both by the full drop and by TposStripBinEdges. It raises best and sets found as contacts
// are accepted but never resets found, so the caller decides what the starting state means.
ErrorKind EdgePass(TposMarks& marks, const MTool_t* tool, const double query[2], double t, double* best, double heightTol,
                   double paramTol, const ArrayPtr_t* bin, TposResult_t* result, int32_t* found) {
  const int n = ArrayPtrCount(bin);
  TposShape_t shape;
  TposShapeRead(tool, &shape);
  for (int k = 0; k < n; ++k) {
    auto* s = static_cast<TposTipSegment_t*>(ArrayPtrAt(bin, k));
    if (s == nullptr || s->kind != MESH_GRID_EDGES) continue;
    auto* e = static_cast<MeshEdge_t*>(s->element);
    // An edge marked earlier in the same drop, for example by a face that covers the query, is not
    // solved again.
    if (e == nullptr || e->end0 == nullptr || e->end1 == nullptr || marks.Seen(&e->visit, e)) continue;
    if (!Covers(s, t, paramTol)) continue;
    // The floor lies heightTol under the best height, because TposAcceptContact may prefer an
    // element with the check mark that is slightly lower.
    if (EdgeBelow(&shape, query, e, *best - heightTol)) continue;
    const Vec3_t a = MeshVertexPoint(e->end0), b = MeshVertexPoint(e->end1);
    Vec3_t contact, position;
    int32_t code = 0, shank = 0;
    const ErrorKind rc = TposSegment(query, tool, &a, &b, &contact, &position, &code, &shank);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (code == 0) continue;
    // The exact solve covers the edge's ends too, so the vertex pass need not repeat them. They
    // are marked before the acceptance test, since a rejected edge has dealt with its ends just
    // the same.
    marks.Mark(&e->end0->visit, e->end0);
    marks.Mark(&e->end1->visit, e->end1);
    if (!TposAcceptContact(*best, result, position.z, s)) continue;
    result->toolPosition = position;
    result->contactPoint = contact;
    // Codes 1 and 2 mean that the contact is at an end of the edge; it is then reported as that
    // vertex, so the element matches the contact point.
    if (code == 1) {
      result->contactKind = TPOS_CONTACT_VERTEX;
      result->contactElement = e->end0;
    } else if (code == 2) {
      result->contactKind = TPOS_CONTACT_VERTEX;
      result->contactElement = e->end1;
    } else {
      result->contactKind = TPOS_CONTACT_EDGE;
      result->contactElement = e;
    }
    // The old shank bit is cleared first, otherwise it would outlive the contact it described when
    // a cutter contact replaces it.
    result->flags = (result->flags & ~TPOS_F_SHANK) | (shank != 0 ? TPOS_F_SHANK : 0u);
    *best = position.z;
    *found = 1;
  }
  return ERR_OK;
}

}  // namespace

// The number of bins is the 3D length over binLength, rounded up. A length of 10 with binLength 3
// gives 3.33, hence 4 bins, each 0.25 wide in parameter. A segment of zero length still gets one
// bin.
ErrorKind TposStripCreate(const Vec3_t* start, const Vec3_t* end, double binLength, TposStrip_t** out) {
  if (start == nullptr || end == nullptr || out == nullptr || !Finite(*start) || !Finite(*end) ||
      !(binLength > 0.0) || !std::isfinite(binLength))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double length = std::sqrt((end->x - start->x) * (end->x - start->x) + (end->y - start->y) * (end->y - start->y) +
                                  (end->z - start->z) * (end->z - start->z));
  const double n = length / binLength;
  double whole = std::floor(n);
  // A remainder within the tolerance is rounding, so a length that is a whole multiple of
  // binLength does not gain an extra bin.
  if (n - whole > kTolZero) whole += 1.0;
  // The value is limited while still a double, because converting one too large for int64_t is
  // undefined. A length that overflowed to infinity falls back to one bin.
  const int64_t count = std::clamp<int64_t>(std::isfinite(whole) ? static_cast<int64_t>(std::min(whole, 1e18)) : 1,
                                            1, kTposStripMaxBins);
  TposStrip_t* s = static_cast<TposStrip_t*>(calloc(1, sizeof(TposStrip_t)));
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  s->binLength = binLength;
  s->start = *start;
  s->end = *end;
  s->binCount = static_cast<int32_t>(count);
  s->binWidth = 1.0 / static_cast<double>(count);
  s->bins = static_cast<ArrayPtr_t**>(calloc(static_cast<size_t>(count), sizeof(ArrayPtr_t*)));
  if (s->bins == nullptr) {
    free(s);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  for (int32_t k = 0; k < s->binCount; ++k) {
    const ErrorKind rc = ArrayPtrCreate(kBinCapacity, kBinCapacity, &s->bins[k]);
    if (rc != ERR_OK) {
      // The strip is handed out only when complete; until then it is released here and out stays
      // unchanged.
      FreeBins(s);
      free(s);
      return ErrorFail(rc, kSrc);
    }
  }
  *out = s;
  return ERR_OK;
}

// Clearing the caller's handle makes a second call return at once.
void TposStripFree(TposStrip_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  FreeBins(*handle);
  free(*handle);
  *handle = nullptr;
}

// Empties the bins but keeps their number and width, so one strip can serve one segment after
// another. A missing strip counts as already empty.
ErrorKind TposStripClear(TposStrip_t* strip) {
  if (strip == nullptr || strip->bins == nullptr) return ERR_OK;
  for (int32_t k = 0; k < strip->binCount; ++k) {
    const ErrorKind rc = ArrayPtrClear(strip->bins[k]);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

namespace {

// |P x Q| <= sine |P| |Q|, compared squared (both sides are not negative).
bool ParallelSide(const double P0[2], const double P1[2], const double Q0[2], const double Q1[2]) {
  const double px = P1[0] - P0[0], py = P1[1] - P0[1], qx = Q1[0] - Q0[0], qy = Q1[1] - Q0[1];
  const double cross = px * qy - py * qx;
  return cross * cross <= kSliceParallelSine * kSliceParallelSine * (px * px + py * py) * (qx * qx + qy * qy);
}

}  // namespace

// The crossings are found on the shifted triangle, which gives the tool positions, and the same
// side parameter s is applied to the real corners for the contact points. Without a crossing low
// and high keep their opposite extremes, which the caller must test for.
ErrorKind TposSliceTriangle(MeshEdge_t* const edges[3], const Vec3_t corners[3], const Vec3_t shifted[3],
                            const Vec3_t* start, const Vec3_t* end, double* low, double* high, TposResult_t* tip0,
                            TposResult_t* tip1) {
  if (edges == nullptr || corners == nullptr || shifted == nullptr || start == nullptr || end == nullptr ||
      low == nullptr || high == nullptr || tip0 == nullptr || tip1 == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *low = DBL_MAX;
  *high = -DBL_MAX;
  const double P0[2] = {start->x, start->y}, P1[2] = {end->x, end->y};
  double tol = kSliceTol;
  for (int pass = 0; pass < 2; ++pass) {
    int changed = 0;
    for (int i = 0; i < 3; ++i) {
      const Vec3_t& a = shifted[i];
      const Vec3_t& b = shifted[(i + 1) % 3];
      const double Q0[2] = {a.x, a.y}, Q1[2] = {b.x, b.y};
      if (ParallelSide(P0, P1, Q0, Q1)) continue;
      double X[2], t = 0, s = 0;
      int32_t state = 0;
      const ErrorKind rc = CvXLineLineSimple(P0, P1, Q0, Q1, X, &t, &s, &state);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // Only the side's parameter is limited. The segment's parameter t may lie outside 0 to 1,
      // and TposStripAssign cuts the range to the bins later.
      if (state < 0 || s < -tol || s > 1.0 + tol) continue;
      const Vec3_t& ca = corners[i];
      const Vec3_t& cb = corners[(i + 1) % 3];
      const Vec3_t position{X[0], X[1], a.z + s * (b.z - a.z)};
      const Vec3_t contact{ca.x + s * (cb.x - ca.x), ca.y + s * (cb.y - ca.y), ca.z + s * (cb.z - ca.z)};
      // Entry i of edges has to be the side from corner i to corner i + 1, as it is stored as the
      // element of this crossing.
      if (Record(t, position, contact, edges[i], low, high, tip0, tip1)) ++changed;
    }
    // A line that passes through the triangle normally changes the extremes twice, once on
    // entering and once on leaving. An odd count suggests a missed side, so the sides are tried
    // once more with a wider tolerance, keeping the extremes found so far.
    if (changed % 2 == 0) break;
    tol *= kSliceRetry;  // a crossing lost at a corner
  }
  return ERR_OK;
}

// Only the parameter range and the XY positions are of use here: heights are set to zero and no
// element is stored, because EdgePass solves the edge itself exactly.
ErrorKind TposSliceQuad(const Vec3_t corners[4], const Vec3_t* start, const Vec3_t* end, double* low, double* high,
                        TposResult_t* tip0, TposResult_t* tip1) {
  if (corners == nullptr || start == nullptr || end == nullptr || low == nullptr || high == nullptr ||
      tip0 == nullptr || tip1 == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *low = DBL_MAX;
  *high = -DBL_MAX;
  const double P0[2] = {start->x, start->y}, P1[2] = {end->x, end->y};
  // The corners come as two pairs, so the way round the outline is 0, 1, 3, 2; taking them in
  // index order would cut along the diagonals.
  static const int kSides[4][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}};
  for (const auto& side : kSides) {
    const Vec3_t& a = corners[side[0]];
    const Vec3_t& b = corners[side[1]];
    const double Q0[2] = {a.x, a.y}, Q1[2] = {b.x, b.y};
    if (ParallelSide(P0, P1, Q0, Q1)) continue;
    double X[2], t = 0, s = 0;
    int32_t state = 0;
    const ErrorKind rc = CvXLineLineSimple(P0, P1, Q0, Q1, X, &t, &s, &state);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (state < 0 || s < -kSliceTol || s > kSideHigh) continue;
    const Vec3_t position{X[0], X[1], 0.0};
    Record(t, position, position, nullptr, low, high, tip0, tip1);
  }
  return ERR_OK;
}

// Takes the circle's whole extent along the segment, not the chord the line cuts from it, so the
// range may be too wide but not too narrow. From (0,0) to (10,0), a circle at (4,1) with radius 2
// gives 0.2 to 0.6. The exact vertex solve sorts out the rest.
ErrorKind TposSliceCircle(const double centre[2], double radius, const Vec3_t* start, const Vec3_t* end, double* low,
                          double* high, TposResult_t* tip0, TposResult_t* tip1) {
  if (centre == nullptr || start == nullptr || end == nullptr || low == nullptr || high == nullptr ||
      tip0 == nullptr || tip1 == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *low = DBL_MAX;
  *high = -DBL_MAX;
  const double dx = end->x - start->x, dy = end->y - start->y;
  const double L = LenXY(dx, dy);
  // Without a direction there is nothing to project on; low and high keep the extremes that mean
  // no crossing.
  if (!(L > kTolZero)) return ERR_OK;
  const double ux = dx / L, uy = dy / L;
  const double c = (centre[0] - start->x) * ux + (centre[1] - start->y) * uy;
  *low = (c - radius) / L;
  *high = (c + radius) / L;
  tip0->toolPosition = Vec3_t{start->x + *low * dx, start->y + *low * dy, start->z};
  tip1->toolPosition = Vec3_t{start->x + *high * dx, start->y + *high * dy, start->z};
  tip0->contactPoint = tip0->toolPosition;
  tip1->contactPoint = tip1->toolPosition;
  return ERR_OK;
}

// Turns each hit into at most one tip segment, which names the mesh element behind the offset
// piece. Null arrays mean no work, not an error.
ErrorKind TposStripSliceEdges(const Vec3_t* start, const Vec3_t* end, const MTool_t* tool, Array_t* hits,
                              Array_t* tips) {
  if (hits == nullptr || tips == nullptr) return ERR_OK;
  if (start == nullptr || end == nullptr || tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double R = TposSearchReach(MToolMaxRadius(0.0, tool));
  // One hit adds at most one tip segment, so room for as many as the hits can hold keeps the adds
  // below from outgrowing the array.
  if (tips->capacity < hits->capacity) {
    const ErrorKind rc = ArrayReserve(tips, hits->capacity);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Only the tip segments cut last are zeroed (the spare slots are zero
  // already): the array keeps the capacity of the longest segment's hits.
  if (tips->count > 0) {
    const ErrorKind rc = ArrayTruncate(tips, 0);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // This comes after the truncation, so a segment without XY length leaves tips empty instead of
  // holding the previous segment's cuts.
  if (!(LenXY(end->x - start->x, end->y - start->y) > kTolZero)) return ERR_OK;
  for (int k = 0; k < hits->count; ++k) {
    auto* hit = static_cast<GridHit_t*>(ArrayAt(hits, k));
    if (hit == nullptr || hit->element == nullptr) continue;
    // The hit's value is a double that carries flag bits, so it is converted to an integer and
    // back. The bit is set before the cut, so a hit that yields nothing is not tried again either.
    const int32_t marks = static_cast<int32_t>(hit->value);
    if (marks & kTposHitCut) continue;
    hit->value = static_cast<double>(marks | kTposHitCut);
    TposTipSegment_t s{};
    TposReset(&s.tip0);
    TposReset(&s.tip1);
    s.lowParam = DBL_MAX;
    s.highParam = -DBL_MAX;
    s.piece = hit->element;
    ErrorKind rc = ERR_OK;
    switch (hit->kind) {
      case MESH_GRID_TRIANGLE_OFFSETS: {
        auto* piece = static_cast<MoffTriangle_t*>(hit->element);
        Vec3_t corners[3], shifted[3];
        // A piece whose corners cannot be had is left out and the remaining hits are still cut;
        // only errors from the slicing stop the loop.
        if (MoffTriangleCorners(piece, corners, shifted) != ERR_OK) continue;
        MeshEdge_t* const edges[3] = {piece->triangle->e0, piece->triangle->e1, piece->triangle->e2};
        rc = TposSliceTriangle(edges, corners, shifted, start, end, &s.lowParam, &s.highParam, &s.tip0, &s.tip1);
        // From here on the tip segment stands for the mesh triangle, not its offset piece. The
        // kind changes with it, because OnCheck and the drop passes cast element according to
        // kind.
        s.element = piece->triangle;
        s.kind = MESH_GRID_TRIANGLES;
        break;
      }
      case MESH_GRID_EDGE_OFFSETS: {
        auto* piece = static_cast<MoffEdge_t*>(hit->element);
        double dx, dy, length;
        if (piece->edge == nullptr || (piece->edge->flags & MESH_F_EDGE_OFFSET) == 0 ||
            MoffEdgeFrame(piece->edge, &dx, &dy, &length) == 0)
          continue;
        Vec3_t c[4];
        MoffEdgeCorners(piece, c);
        rc = TposSliceQuad(c, start, end, &s.lowParam, &s.highParam, &s.tip0, &s.tip1);
        s.element = piece->edge;
        s.kind = MESH_GRID_EDGES;
        break;
      }
      case MESH_GRID_VERTEX_OFFSETS: {
        auto* piece = static_cast<MoffVertex_t*>(hit->element);
        if (piece->vertex == nullptr) continue;
        const Vec3_t v = MeshVertexPoint(piece->vertex);
        Vec3_t foot;
        double t = 0, d = 0;
        // A vertex farther than the tool's reach from the segment in XY cannot be touched from any
        // query on it.
        if (CvProjectOnSegment2D(&v, start, end, &foot, &t, &d) != ERR_OK || d > R) continue;
        const double centre[2] = {piece->centreX, piece->centreY};
        rc = TposSliceCircle(centre, piece->radius, start, end, &s.lowParam, &s.highParam, &s.tip0, &s.tip1);
        s.element = piece->vertex;
        s.kind = MESH_GRID_VERTICES;
        break;
      }
      default: continue;
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // Drops pieces that were not crossed, and those touched at a single parameter, which have no
    // width to interpolate over. The negated comparisons also reject NaN.
    if (!(s.lowParam < DBL_MAX) || !(s.highParam > -DBL_MAX) || s.lowParam == s.highParam) continue;
    rc = ArrayAdd(&s, tips);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Stores the segment's ends in the strip as well, since the drop computes the query's parameter
// from them. The bin count stays, so the bins stretch or shrink with the new segment.
ErrorKind TposStripAssign(const Vec3_t* start, const Vec3_t* end, Array_t* tips, TposStrip_t* strip) {
  if (tips == nullptr) return ERR_OK;
  if (start == nullptr || end == nullptr || strip == nullptr || strip->bins == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TposStripClear(strip);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  strip->start = *start;
  strip->end = *end;
  const double w = strip->binWidth;
  const double last = strip->binCount - 1.0;
  for (int k = 0; k < tips->count; ++k) {
    auto* s = static_cast<TposTipSegment_t*>(ArrayAt(tips, k));
    // With a bin width of 0.25, a range of 0.3 to 0.6 becomes 1.2 to 2.4 and goes into bins 1 and
    // 2. The slack adds the neighbouring bin when an end lies on a border, and the limits are
    // applied before the cast to an integer.
    const double lo = std::max(0.0, std::trunc(s->lowParam / w - kBinSlack));
    const double hi = std::min(last, std::trunc(s->highParam / w + kBinSlack));
    if (!(lo <= hi)) continue;  // wholly outside the segment, or not a number
    for (int32_t b = static_cast<int32_t>(lo); b <= static_cast<int32_t>(hi); ++b) {
      rc = ArrayPtrAdd(s, strip->bins[b]);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Decides whether height h replaces best, preferring elements with the check mark when heights
// nearly tie. The best height passed in must belong to the contact in result, because that
// contact's own mark counts too.
int32_t TposAcceptContact(double best, const TposResult_t* result, double h, const TposTipSegment_t* tip) {
  if (best <= -DBL_MAX) return 1;
  if (result == nullptr || tip == nullptr) return h > best ? 1 : 0;
  const bool candidate = OnCheck(tip->element, tip->kind);
  const bool held = BestOnCheck(result);
  // An unmarked element must beat a marked one by more than the tie width, but an unmarked one by
  // any amount.
  if (!candidate) return (h > best + kTposCheckTie || (h > best && !held)) ? 1 : 0;
  if (held) return h > best ? 1 : 0;
  // A marked element may replace an unmarked one from up to the tie width below, so best can go
  // down slightly here.
  return h >= best - kTposCheckTie ? 1 : 0;
}

// Makes the visit marks from key, for callers that hold no TposMarks of their own.
ErrorKind TposDropOnStrip(int32_t key, const MTool_t* tool, const double query[2], TposStrip_t* strip,
                          TposResult_t* result, int32_t* found) {
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = TposDropOnStripMarked(marks, tool, query, strip, result, found);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TposDropOnStripMarked(TposMarks& marks, const MTool_t* tool, const double query[2], TposStrip_t* strip,
                                TposResult_t* result, int32_t* found) {
  if (strip == nullptr) return ERR_OK;
  if (tool == nullptr || query == nullptr || result == nullptr || found == nullptr || strip->bins == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // A contact already in result is the height to beat, so drops on several strips can be gathered
  // in one result. The caller must set found to 0 before the first.
  double best = *found != 0 ? result->toolPosition.z : -DBL_MAX;
  const double L = LenXY(strip->end.x - strip->start.x, strip->end.y - strip->start.y);
  if (!(L >= kShortSegment) || !std::isfinite(query[0]) || !std::isfinite(query[1])) return ERR_OK;
  // This is a plain distance without a sign, so the query must lie on the segment's line and not
  // before its start.
  const double t = LenXY(query[0] - strip->start.x, query[1] - strip->start.y) / L;
  // The slack moves a query just short of a border into the next bin: with width 0.25, t =
  // 0.499999999 gives 1.999999996, and adding 1e-6 makes it bin 2.
  const double b = std::trunc(t / strip->binWidth + kQuerySlack);
  const int32_t bin = b <= 0 ? 0 : (b >= strip->binCount - 1 ? strip->binCount - 1 : static_cast<int32_t>(b));
  const double e = kQuerySlack / L;
  const double R = TposSearchReach(MToolMaxRadius(0.0, tool));
  const ArrayPtr_t* list = strip->bins[bin];
  const int n = ArrayPtrCount(list);

  // Faces: one interpolation along the tip segment.
  for (int k = 0; k < n; ++k) {
    auto* s = static_cast<TposTipSegment_t*>(ArrayPtrAt(list, k));
    if (s == nullptr || s->kind != MESH_GRID_TRIANGLES) continue;
    auto* tri = static_cast<MeshTriangle_t*>(s->element);
    if (tri == nullptr || marks.Seen(&tri->visit, tri)) continue;
    if (!Covers(s, t, e) || std::fabs(tri->normal.z) <= kVerticalNormal) continue;
    // Height is linear between the tips, so if both are too low no point between them can win.
    if (s->tip0.toolPosition.z < best - kTposCheckTie && s->tip1.toolPosition.z < best - kTposCheckTie) continue;
    // The fraction c comes from the tips' XY positions and not from the parameters. With tip
    // heights 4 and 6, a query a quarter of the way along gets 4.5.
    const double u = LenXY(query[0] - s->tip0.toolPosition.x, query[1] - s->tip0.toolPosition.y);
    const double w = LenXY(s->tip1.toolPosition.x - s->tip0.toolPosition.x,
                           s->tip1.toolPosition.y - s->tip0.toolPosition.y);
    if (w <= kTolZero) continue;
    const double c = u / w;
    if (c > 1.0 + e) continue;
    // A face covering the query hides its own edges and corners.
    MeshEdge_t* edges[3] = {tri->e0, tri->e1, tri->e2};
    // The marking comes before the acceptance test, so the edges and corners are hidden even when
    // the face itself loses to a higher contact.
    for (MeshEdge_t* edge : edges) {
      if (edge == nullptr) continue;
      marks.Mark(&edge->visit, edge);
      if (edge->end0 != nullptr) marks.Mark(&edge->end0->visit, edge->end0);
      if (edge->end1 != nullptr) marks.Mark(&edge->end1->visit, edge->end1);
    }
    const double h = s->tip0.toolPosition.z + c * (s->tip1.toolPosition.z - s->tip0.toolPosition.z);
    if (!TposAcceptContact(best, result, h, s)) continue;
    const Vec3_t& a = s->tip0.contactPoint;
    const Vec3_t& d = s->tip1.contactPoint;
    result->contactPoint = Vec3_t{a.x + c * (d.x - a.x), a.y + c * (d.y - a.y), a.z + c * (d.z - a.z)};
    // The query's own XY is stored instead of an interpolated one, so the position does not drift
    // off the query by rounding.
    result->toolPosition = Vec3_t{query[0], query[1], h};
    result->contactNormal = tri->normal;
    result->contactKind = TPOS_CONTACT_FACE;
    result->contactElement = tri;
    *found = 1;
    best = h;
  }

  // Edges: solved exactly.
  ErrorKind rc = EdgePass(marks, tool, query, t, &best, kTposCheckTie, e, list, result, found);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  // Vertices: solved exactly.
  for (int k = 0; k < n; ++k) {
    auto* s = static_cast<TposTipSegment_t*>(ArrayPtrAt(list, k));
    if (s == nullptr || s->kind != MESH_GRID_VERTICES) continue;
    auto* v = static_cast<MeshVertex_t*>(s->element);
    if (v == nullptr || marks.Seen(&v->visit, v)) continue;
    // The tip does not stand above the point it touches, so a vertex clearly under the best height
    // needs no solve.
    if (!Covers(s, t, e) || v->z < best - kTposCheckTie) continue;
    const double dx = v->x - query[0], dy = v->y - query[1];
    // The box test is cheap and discards most far vertices before the squares are formed.
    if (std::fabs(dx) > R + kQuerySlack || std::fabs(dy) > R + kQuerySlack) continue;
    if (dx * dx + dy * dy > R * R + kQuerySlack) continue;
    const Vec3_t p = MeshVertexPoint(v);
    Vec3_t position;
    int32_t reach = 0, shank = 0;
    rc = TposVertexContact(query, tool, &p, &position, &reach, &shank);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (reach == 0 || !TposAcceptContact(best, result, position.z, s)) continue;
    result->toolPosition = position;
    result->contactPoint = p;
    result->contactKind = TPOS_CONTACT_VERTEX;
    result->contactElement = v;
    *found = 1;
    best = position.z;
  }
  // The vertex pass does not keep the shank bit up to date, so the bit is removed whichever pass
  // supplied the contact.
  result->flags &= ~TPOS_F_SHANK;
  // Marking reports no error on the spot; a failure is only seen here, when result may already
  // hold a contact.
  if (marks.Status() != ERR_OK) return ErrorFail(marks.Status(), kSrc);
  return ERR_OK;
}

// Lengthens the tip segment at both ends along its own slope and then recomputes its parameters.
// The length is meant in XY: with dx 3, dz 4 and length 1 the cosine is 0.6, so each end moves
// 1.667 in space, which is 1 in XY and 1.333 in height.
ErrorKind TposTipSegmentExtend(const Vec3_t* start, const Vec3_t* end, double length, TposTipSegment_t* tip) {
  if (start == nullptr || end == nullptr || tip == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t& a = tip->tip0.toolPosition;
  Vec3_t& b = tip->tip1.toolPosition;
  const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  const double xy = LenXY(dx, dy);
  // A segment without XY length has no slope to follow and would divide by zero; its ends stay,
  // but its parameters are still recomputed.
  if (xy > kTolZero) {
    const double len3 = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double cosine = xy / len3;
    const double move = std::fabs(length / cosine);
    const double ux = dx / len3, uy = dy / len3, uz = dz / len3;
    a = Vec3_t{a.x - move * ux, a.y - move * uy, a.z - move * uz};
    b = Vec3_t{b.x + move * ux, b.y + move * uy, b.z + move * uz};
  }
  const double sx = end->x - start->x, sy = end->y - start->y, sz = end->z - start->z;
  const double whole = std::sqrt(sx * sx + sy * sy + sz * sz);
  // With coinciding start and end no parameter can be formed, so the old ones remain although the
  // ends may have moved.
  if (!(whole > 0.0)) return ERR_OK;
  auto dist = [&](const Vec3_t& p) {
    return std::sqrt((p.x - start->x) * (p.x - start->x) + (p.y - start->y) * (p.y - start->y) +
                     (p.z - start->z) * (p.z - start->z));
  };
  tip->lowParam = dist(a) / whole;
  tip->highParam = dist(b) / whole;
  return ERR_OK;
}

// Comparator for an array of pointers, hence the double indirection. It sorts by the higher of the
// two tips, lowest first, so the tip segment that reaches highest comes last.
int TposCompareTipSegments(const void* a, const void* b) {
  const auto* x = *static_cast<const TposTipSegment_t* const*>(a);
  const auto* y = *static_cast<const TposTipSegment_t* const*>(b);
  const double hx = std::max(x->tip0.toolPosition.z, x->tip1.toolPosition.z);
  const double hy = std::max(y->tip0.toolPosition.z, y->tip1.toolPosition.z);
  return hx < hy ? -1 : (hx > hy ? 1 : 0);
}

// Runs the edge pass alone on one bin, with tolerances chosen by the caller. Unlike found in the
// full drop, accepted is reset here and tells only about this call, while best carries over; the
// shank bit also stays in the result.
ErrorKind TposStripBinEdges(int32_t key, const MTool_t* tool, const double query[2], double t, double* best,
                            double heightTol, double paramTol, ArrayPtr_t* bin, TposResult_t* result,
                            int32_t* accepted) {
  if (tool == nullptr || query == nullptr || best == nullptr || result == nullptr || accepted == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *accepted = 0;
  if (bin == nullptr) return ERR_OK;
  TposMarks marks = TposStampMarks(key);
  const ErrorKind rc = EdgePass(marks, tool, query, t, best, heightTol, paramTol, bin, result, accepted);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
