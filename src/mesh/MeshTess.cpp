// Planar polygon tessellator.
#include "mesh/internal/MeshTess.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/geomath.h"
#include "base/tol.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MeshTess";

constexpr int32_t kTessTurnConvex = 2;
constexpr int32_t kTessTurnReflex = -1;
constexpr int32_t kTessTurnFlat = 0;
// Initial room of the triangle array: the triples of a full record.
constexpr int32_t kTessTriangleCapacity = 3 * (kTessMaxCorners - 2);

struct P2 {
  double u, v;
};

// Values within kTolZero become an exact 0, so the == 0, < 0 and > 0 tests on the helpers below
// carry the tolerance with them.
double TessSnapZero(double x) { return std::fabs(x) <= kTolZero ? 0.0 : x; }
P2 TessSub2D(P2 a, P2 b) { return P2{TessSnapZero(a.u - b.u), TessSnapZero(a.v - b.v)}; }
double TessCross2D(P2 a, P2 b) { return TessSnapZero(a.u * b.v - a.v * b.u); }
double TessDot2D(P2 a, P2 b) { return TessSnapZero(a.u * b.u + a.v * b.v); }

TessVertex_t* V(const RingNode_t* n) { return static_cast<TessVertex_t*>(n->payload); }
P2 At(const RingNode_t* n) { return P2{V(n)->u, V(n)->v}; }

// The cross product of (next - p) and (previous - p), positive at a convex corner of a
// counter-clockwise outline: p (0,0), next (1,0) and previous (0,1) give 1 * 1 - 0 * 0 = 1.
double RawTurn(const RingNode_t* p) {
  const P2 pp = At(p), a = At(RingNodePrev(p)), b = At(RingNodeNext(p));
  return TessCross2D(TessSub2D(b, pp), TessSub2D(a, pp));
}

// Flips the sign for a clockwise outline, so convex and reflex mean the same in both directions.
// Turns stored before TessClassify has set t->clockwise are provisional and get overwritten there.
int32_t TessTurn(const TessPolygon_t* t, const RingNode_t* p) {
  double x = RawTurn(p);
  if (x == 0) return kTessTurnFlat;
  if (t->clockwise) x = -x;
  return x < 0 ? kTessTurnReflex : kTessTurnConvex;
}

// Stores the corners' index values, not their ring positions. With front set, the triple goes in
// at places 0, 1 and 2, which keeps its own order and puts it ahead of the earlier triples.
ErrorKind AddTriple(TessPolygon_t* t, const RingNode_t* a, const RingNode_t* b, const RingNode_t* c, bool front) {
  const int32_t v[3] = {V(a)->index, V(b)->index, V(c)->index};
  for (int k = 0; k < 3; ++k) {
    ErrorKind rc;
    if (front && t->triangles->count > 0) {
      rc = ArrayInsertAt(&v[k], k, t->triangles);
    } else {
      rc = ArrayAdd(&v[k], t->triangles);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Removes a degenerate corner as the zero-area triple (P, B, A).
ErrorKind TessDropVertex(TessPolygon_t* t, RingNode_t* p) {
  RingNode_t* a = RingNodePrev(p);
  RingNode_t* b = RingNodeNext(p);
  // Appended, while ears go in at the front, so the last droppedCount triples of the array are the
  // zero-area ones.
  ErrorKind rc = AddTriple(t, p, b, a, false);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingRecycleNodeUnchecked(p, t->ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  --t->vertexCount;
  ++t->droppedCount;
  // Each neighbour has just gained a new neighbour itself, so its stored turn no longer fits the
  // outline.
  V(a)->turn = TessTurn(t, a);
  V(b)->turn = TessTurn(t, b);
  return ERR_OK;
}

// Two corners left: nothing more to triangulate.
bool Exhausted(TessPolygon_t* t) {
  if (RingCount(t->ring) > 2) return false;
  // The zero count ends the loops of TessSimplify and TessClipEars, although the ring still holds
  // its last nodes.
  t->vertexCount = 0;
  return true;
}

// Drops the second corner of a coinciding pair and keeps the first. After a drop the scan starts
// again from the ring's head, until a whole pass removes nothing.
ErrorKind TessDropDuplicates(TessPolygon_t* t) {
  bool removed = true;
  while (removed && !Exhausted(t)) {
    removed = false;
    RingNode_t* n = t->ring->nodes;
    const int32_t count = RingCount(t->ring);
    for (int32_t i = 0; i < count && RingCount(t->ring) > 2; ++i) {
      RingNode_t* q = RingNodeNext(n);
      const P2 d = TessSub2D(At(q), At(n));
      // TessSub2D has already snapped each component, so this holds only when both are 0. Offsets
      // of 0.9 kTolZero in u and in v count as a duplicate, though the distance is about 1.27
      // kTolZero.
      if (std::sqrt(d.u * d.u + d.v * d.v) < kTolZero) {
        const ErrorKind rc = TessDropVertex(t, q);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        removed = true;
        break;
      }
      n = q;
    }
  }
  return ERR_OK;
}

// True when p lies on the segment from q to r, ends excluded. For q (0,0) and r (4,0), p (2,0)
// gives dot products 8 and -8 and passes; p (5,0) gives 20 and 4 and fails, so a spike is left to
// TessDropFlatRun.
bool StrictlyBetween(P2 q, P2 p, P2 r) {
  P2 pq = TessSub2D(p, q), rq = TessSub2D(r, q);
  const double lp = std::sqrt(pq.u * pq.u + pq.v * pq.v), lr = std::sqrt(rq.u * rq.u + rq.v * rq.v);
  if (lp == 0 || lr == 0) return false;
  // Unit vectors make the collinearity test depend on the angle alone, not on how long the sides
  // are.
  const P2 up{pq.u / lp, pq.v / lp}, ur{rq.u / lr, rq.v / lr};
  return TessCross2D(up, ur) == 0 && TessDot2D(pq, rq) > 0 && TessDot2D(TessSub2D(p, r), rq) < 0;
}

ErrorKind TessDropCollinear(TessPolygon_t* t) {
  bool removed = true;
  while (removed && !Exhausted(t)) {
    removed = false;
    RingNode_t* p = t->ring->nodes;
    const int32_t count = RingCount(t->ring);
    for (int32_t i = 0; i < count; ++i) {
      if (StrictlyBetween(At(RingNodePrev(p)), At(p), At(RingNodeNext(p)))) {
        const ErrorKind rc = TessDropVertex(t, p);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        removed = true;
        break;
      }
      p = RingNodeNext(p);
    }
  }
  return ERR_OK;
}

// Removes one run of flat corners, going by the stored turns, so TessClassify must have run.
// Further runs are left to the repeat in TessSimplify.
ErrorKind TessDropFlatRun(TessPolygon_t* t) {
  if (Exhausted(t)) return ERR_OK;
  RingNode_t* first = t->ring->nodes;
  bool anyFlat = false;
  RingNode_t* n = first;
  do {
    anyFlat = anyFlat || V(n)->turn == kTessTurnFlat;
    n = RingNodeNext(n);
  } while (n != first);
  if (!anyFlat) return ERR_OK;
  RingNode_t* turning = first;
  // Walks back to a corner that turns, so that the run is entered at its start even when the
  // ring's head lies in the middle of it. An outline with no turning corner has no area and fails.
  while (V(turning)->turn == kTessTurnFlat) {
    turning = RingNodePrev(turning);
    if (turning == first) return ErrorFail(ERR_FAILED, kSrc);
  }
  RingNode_t* run = RingNodeNext(turning);
  while (V(run)->turn != kTessTurnFlat) run = RingNodeNext(run);
  // TessDropVertex recomputes the turn of the following corner, so this test sees the outline as
  // it is after each drop. The successor is fetched first because the drop recycles the node.
  while (V(run)->turn == kTessTurnFlat && !Exhausted(t)) {
    RingNode_t* next = RingNodeNext(run);
    const ErrorKind rc = TessDropVertex(t, run);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    run = next;
  }
  return ERR_OK;
}

// One removal can make another corner flat, duplicate or collinear, so the three passes repeat
// until the corner count holds still or reaches 0.
ErrorKind TessSimplify(TessPolygon_t* t) {
  int32_t before;
  do {
    before = t->vertexCount;
    ErrorKind rc = TessDropFlatRun(t);
    if (rc == ERR_OK) rc = TessDropDuplicates(t);
    if (rc == ERR_OK) rc = TessDropCollinear(t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } while (t->vertexCount != before && t->vertexCount > 0);
  return ERR_OK;
}

// Finds the direction of the outline from its lowest corner, which is convex in a simple polygon,
// then stores the turn of each corner. Unless plain is set, flat corners are passed over, as their
// turn has no sign.
ErrorKind TessClassify(TessPolygon_t* t, bool plain) {
  // TessTurn flips its sign on this flag, so it has to be 0 while the direction is being measured.
  t->clockwise = 0;
  RingNode_t* lowest = nullptr;
  RingNode_t* n = t->ring->nodes;
  do {
    if (plain || RawTurn(n) != 0) {
      if (lowest == nullptr || V(n)->v < V(lowest)->v - kTolZero) lowest = n;
    }
    n = RingNodeNext(n);
  } while (n != t->ring->nodes);
  if (lowest == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // With the lowest corner at (0,0), next (0,1) and previous (1,0), the raw turn is 0 * 0 - 1 * 1
  // = -1, which reads as reflex, so the outline is clockwise.
  t->clockwise = TessTurn(t, lowest) == kTessTurnReflex ? 1 : 0;
  n = t->ring->nodes;
  do {
    V(n)->turn = n == lowest ? kTessTurnConvex : TessTurn(t, n);
    n = RingNodeNext(n);
  } while (n != t->ring->nodes);
  return ERR_OK;
}

// Sign of the side test of s against the directed line x -> y.
int Side(P2 x, P2 y, P2 s) {
  const double c = TessCross2D(TessSub2D(y, x), TessSub2D(s, x));
  return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// On the line and strictly between x and y: a point at either end gives a zero dot product and is
// not inside.
bool InsideSide(P2 x, P2 y, P2 s) {
  return Side(x, y, s) == 0 && TessDot2D(TessSub2D(s, x), TessSub2D(y, x)) > 0 &&
         TessDot2D(TessSub2D(s, y), TessSub2D(x, y)) > 0;
}

// The triangle at p is an ear unless the rest of the outline reaches into it. A corner strictly
// inside blocks it; a corner on a side blocks it only when the outline goes inward from there. One
// that coincides with a corner of the triangle does not block.
bool TessIsEar(const TessPolygon_t* t, RingNode_t* p) {
  RingNode_t* a = RingNodePrev(p);
  RingNode_t* b = RingNodeNext(p);
  const P2 pa = At(a), pp = At(p), pb = At(b);
  // Each side with the corner opposite it: that corner's side of the line is
  // the triangle's.
  const P2 sides[3][3] = {{pa, pp, pb}, {pp, pb, pa}, {pb, pa, pp}};
  RingNode_t* s = t->ring->nodes;
  do {
    if (s != p && s != a && s != b) {
      const P2 ps = At(s);
      const int s1 = Side(pa, pp, ps), s2 = Side(pp, pb, ps), s3 = Side(pb, pa, ps);
      // Three equal signs mean inside for either winding of the triangle, so t->clockwise is not
      // needed here.
      if (s1 != 0 && s1 == s2 && s2 == s3) return false;
      for (const auto& side : sides) {
        if (!InsideSide(side[0], side[1], ps)) continue;
        const int inner = Side(side[0], side[1], side[2]);
        // For the side (0,0) to (4,0) with the opposite corner (0,4), inner is 1. A corner at
        // (2,0) with a neighbour at (2,1) also gives 1 and blocks the ear; with both neighbours at
        // v <= 0 it only touches.
        if (inner != 0 && (Side(side[0], side[1], At(RingNodePrev(s))) == inner ||
                           Side(side[0], side[1], At(RingNodeNext(s))) == inner)) {
          return false;
        }
      }
    }
    s = RingNodeNext(s);
  } while (s != t->ring->nodes);
  return true;
}

ErrorKind TessClipEar(TessPolygon_t* t, RingNode_t* p) {
  RingNode_t* a = RingNodePrev(p);
  RingNode_t* b = RingNodeNext(p);
  // The order previous, next, p runs against the outline, so the triangles wind opposite to the
  // input corners.
  ErrorKind rc = AddTriple(t, a, b, p, true);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = RingRecycleNodeUnchecked(p, t->ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  --t->vertexCount;
  // Cutting the ear narrows the angle at both neighbours, and a reflex one may become convex and
  // so a candidate for the next round.
  V(a)->turn = TessTurn(t, a);
  V(b)->turn = TessTurn(t, b);
  return ERR_OK;
}

// Cuts one ear per round, searching from the ring's head, until three corners are left for the
// closing triple. Five corners with nothing dropped give two ears and that triple, nine indices in
// all, with the closing triple first in the array.
ErrorKind TessClipEars(TessPolygon_t* t, bool plain) {
  while (t->vertexCount > 3 && RingCount(t->ring) > 3) {
    RingNode_t* ear = nullptr;
    RingNode_t* n = t->ring->nodes;
    do {
      if (V(n)->turn == kTessTurnConvex && TessIsEar(t, n)) {
        ear = n;
        break;
      }
      n = RingNodeNext(n);
    } while (n != t->ring->nodes);
    // Stops with ERR_OK and the triples found so far; vertexCount is then still above 3.
    if (ear == nullptr) return ERR_OK;
    ErrorKind rc = TessClipEar(t, ear);
    // The cut joins two corners that were not adjacent before, which may now coincide or lie in
    // line with others.
    if (rc == ERR_OK && !plain) rc = TessDropDuplicates(t);
    if (rc == ERR_OK && !plain) rc = TessDropCollinear(t);
    if (rc == ERR_OK && !plain) rc = TessSimplify(t);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  if (RingCount(t->ring) == 3) {
    RingNode_t* p = t->ring->nodes;
    const ErrorKind rc = AddTriple(t, RingNodePrev(p), RingNodeNext(p), p, true);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// The plane frame at the first corner whose neighbours span a plane, and the
// corners loaded in plane coordinates.
ErrorKind TessLoad(TessPolygon_t* t, const std::vector<Vec3_t>& corners, const std::vector<int32_t>& index) {
  const size_t n = corners.size();
  Vec3_t X{}, Y{}, origin{};
  bool found = false;
  for (size_t j = 0; j < n && !found; ++j) {
    const Vec3_t c = corners[j];
    const Vec3_t a = Sub(corners[(j + 1) % n], c), b = Sub(corners[(j + n - 1) % n], c);
    const Vec3_t z = Cross(a, b);
    const double lz = Len(z);
    // Neighbours in line or coinciding give no normal. Skipping them also keeps Len(a) from being
    // 0 in the division below.
    if (lz <= kTolZero) continue;
    X = Scale(a, 1 / Len(a));
    const Vec3_t Z = Scale(z, 1 / lz);
    Y = Cross(Z, X);
    origin = c;
    found = true;
  }
  if (!found) return ErrorFail(ERR_FAILED, kSrc);
  for (size_t i = 0; i < n; ++i) {
    // Only the X and Y parts are kept, so a corner off the plane is projected onto it.
    const Vec3_t d = Sub(corners[i], origin);
    TessVertex_t& v = t->vertexStore[i];
    v = TessVertex_t{TessSnapZero(Dot(d, X)), TessSnapZero(Dot(d, Y)), index[i], 0};
    const ErrorKind rc = RingAdd(t->ring, &v);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ++t->vertexCount;
  }
  return ERR_OK;
}

// Cleans up duplicates and collinear corners, classifies, simplifies, then clips. TessSimplify has
// to follow TessClassify because it reads the stored turns, and the ring is counted again before
// each later stage since a cleanup may leave only two corners.
ErrorKind TessRun(std::vector<Vec3_t>& corners, std::vector<int32_t>& index, bool plain, TessPolygon_t** tess) {
  if (corners.size() > static_cast<size_t>(kTessMaxCorners)) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = TessCreate(static_cast<int32_t>(corners.size()), tess);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TessPolygon_t* t = *tess;
  // Too few corners is no error: the caller gets an emptied record without triples.
  if (corners.size() < 3) return ERR_OK;
  rc = TessLoad(t, corners, index);
  if (rc == ERR_OK && !plain) rc = TessDropDuplicates(t);
  if (rc == ERR_OK && !plain) rc = TessDropCollinear(t);
  if (rc == ERR_OK && RingCount(t->ring) > 2) rc = TessClassify(t, plain);
  if (rc == ERR_OK && !plain && RingCount(t->ring) > 2) rc = TessSimplify(t);
  if (rc == ERR_OK && RingCount(t->ring) > 2) rc = TessClipEars(t, plain);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind Indexed(const Array_t* points, const Array_t* indices, bool plain, TessPolygon_t** tess) {
  if (points == nullptr || indices == nullptr || tess == nullptr || points->count <= 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (points->elemSize != sizeof(Vec3_t) || indices->elemSize != sizeof(int32_t)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Plain mode takes as many corners as there are points, still through the index list, which must
  // be at least that long. Otherwise the index list alone sets the corner count.
  const int32_t n = plain ? points->count : indices->count;
  if (n > kTessMaxCorners || n > indices->count) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Vec3_t> corners;
  std::vector<int32_t> index;
  for (int32_t i = 0; i < n; ++i) {
    int32_t k = 0;
    memcpy(&k, ArrayAt(indices, i), sizeof(k));
    if (k < 0 || k >= points->count) return ErrorFail(ERR_BAD_ARG, kSrc);
    Vec3_t p{};
    memcpy(&p, ArrayAt(points, k), sizeof(p));
    corners.push_back(p);
    index.push_back(k);
  }
  const ErrorKind rc = TessRun(corners, index, plain, tess);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

ErrorKind TessCreate(int32_t count, TessPolygon_t** tess) {
  if (tess == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (count > kTessMaxCorners) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A non-null *tess is taken as an earlier record and emptied for reuse, so callers must start
  // with null. Its size need not be checked, because the vertex store has room for kTessMaxCorners
  // whatever count was asked for.
  if (*tess != nullptr) {
    TessPolygon_t* t = *tess;
    ArrayClear(t->triangles);
    RingClear(t->ring);
    t->vertexCount = 0;
    t->droppedCount = 0;
    t->clockwise = 0;
    return ERR_OK;
  }
  // Zeroed memory keeps the members null until they are made, so TessFree can be given a
  // half-built record.
  TessPolygon_t* t = static_cast<TessPolygon_t*>(calloc(1, sizeof(TessPolygon_t)));
  if (t == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  t->vertexStore = static_cast<TessVertex_t*>(calloc(kTessMaxCorners, sizeof(TessVertex_t)));
  ErrorKind rc = t->vertexStore == nullptr ? ERR_NO_MEMORY : ERR_OK;
  if (rc == ERR_OK) rc = RingCreate(sizeof(TessVertex_t), &t->ring);
  if (rc == ERR_OK) rc = ArrayCreate(sizeof(int32_t), kTessTriangleCapacity, 3, &t->triangles);
  if (rc != ERR_OK) {
    TessFree(&t);
    return ErrorFail(rc, kSrc);
  }
  *tess = t;
  return ERR_OK;
}

// Nulls the caller's handle at the end, so a second call does nothing.
void TessFree(TessPolygon_t** tess) {
  if (tess == nullptr || *tess == nullptr) return;
  TessPolygon_t* t = *tess;
  free(t->vertexStore);
  RingDestroy(&t->ring);
  ArrayFree(t->triangles);
  free(t);
  *tess = nullptr;
}

ErrorKind TessTriangulateIndexed(const Array_t* points, const Array_t* indices, TessPolygon_t** tess) {
  const ErrorKind rc = Indexed(points, indices, false, tess);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Skips all the cleanup steps, so no corner is dropped and droppedCount stays 0.
ErrorKind TessTriangulateIndexedPlain(const Array_t* points, const Array_t* indices, TessPolygon_t** tess) {
  const ErrorKind rc = Indexed(points, indices, true, tess);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TessTriangulateTrace(const Trace_t* trace, TessPolygon_t** tess) {
  if (trace == nullptr || tess == nullptr || trace->nodes == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Vec3_t> corners;
  std::vector<int32_t> index;
  const RingNode_t* n = trace->nodes;
  // Each vertex contributes its position and its auxIndex0, which becomes the index in the
  // triples. The loop ends at most one corner past kTessMaxCorners, enough for TessRun to refuse
  // the trace without walking the rest.
  do {
    TraceVertex_t v{};
    TraceVertexLoad(trace, n, &v);
    corners.push_back(TraceVertexPos(&v));
    index.push_back(v.auxIndex0);
    n = RingNodeNext(n);
  } while (n != trace->nodes && corners.size() <= static_cast<size_t>(kTessMaxCorners));
  const ErrorKind rc = TessRun(corners, index, false, tess);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
