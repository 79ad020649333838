// Mesh measures and element queries.
#include "mesh/MeshMeasure.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/tol.h"
#include "base/ring.h"
#include "mesh/MeshCheck.h"
#include "mesh/Tri.h"

using namespace geo;

namespace {

const char kSrc[] = "src/MeshMeasure";

constexpr double kNearDot = 0.8;   // shallow crease for smooth vertex normals
// Smallest gap, in length units, between half the perimeter and a side at which TriAreaHeron still
// gives an area; below it the corners count as lying on one line.
constexpr double kHeronSlack = 1e-6;
constexpr double kPointTol = kTolPoint;

Vec3_t P(const MeshVertex_t* v) { return MeshVertexPoint(v); }

// Calls f(triangle, corners) for every visible triangle; a triangle whose
// corners cannot be taken ends the walk with that code unless skip is set.
template <typename F>
ErrorKind ForEachVisible(const Mesh_t* mesh, bool skipBroken, F f) {
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    MeshVertex_t* v[3];
    const ErrorKind rc = MeshTriangleVertices(t, v);
    if (rc != ERR_OK) {
      if (skipBroken) continue;
      return rc;
    }
    f(t, v);
  }
  return ERR_OK;
}

// Each ring payload holds a pointer, copied out bytewise so the payload needs no particular
// alignment. The successor is read after f returns, so f must not unlink the node it was called
// for. An empty ring makes no call.
template <typename F>
void ForEachRingPointer(const Ring_t* ring, F f) {
  const RingNode_t* first = RingFirstNode(ring);
  if (first == nullptr) return;
  const RingNode_t* node = first;
  do {
    void* p = nullptr;
    memcpy(&p, node->payload, sizeof(p));
    f(p);
    node = RingNodeNext(node);
  } while (node != first);
}

// The six characters that isspace accepts in the C locale, spelled out so that the program's
// locale cannot change how words split.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

// ---- Boxes and extents ------------------------------------------------------------

ErrorKind MeshBoundingBox(const CvFrame_t* frame, const Mesh_t* mesh, Box_t* out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  const ErrorKind rc = ForEachVisible(mesh, false, [&](MeshTriangle_t*, MeshVertex_t* v[3]) {
    for (int k = 0; k < 3; ++k) {
      // A visible triangle may still have hidden corners, and these do not widen the box here.
      // MeshUpdateBox does take them, so the two boxes can differ for the same mesh.
      if (v[k]->flags & MESH_F_HIDDEN) continue;
      const Vec3_t p = frame != nullptr ? ToFrame(*frame, P(v[k])) : P(v[k]);
      BoxAddPoint(&p, &box);
    }
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = box;
  return ERR_OK;
}

// Refreshes the box that MeshGetBox hands out without recomputing. Call it after moving, hiding or
// adding geometry; on failure the stored box keeps its earlier value.
ErrorKind MeshUpdateBox(Mesh_t* mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  const ErrorKind rc = ForEachVisible(mesh, false, [&](MeshTriangle_t*, MeshVertex_t* v[3]) {
    for (int k = 0; k < 3; ++k) {
      const Vec3_t p = P(v[k]);
      BoxAddPoint(&p, &box);
    }
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  mesh->box = box;
  return ERR_OK;
}

ErrorKind MeshRingBoundingBox(const CvFrame_t* frame, const Ring_t* ring, Box_t* out) {
  if (ring == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  BoxInitEmpty(&box);
  ErrorKind rc = ERR_OK;
  ForEachRingPointer(ring, [&](void* p) {
    Box_t b;
    // The ring walk cannot be cut short from in here, so after the first failure the remaining
    // meshes are passed over and that first code is the one reported. Null payloads are skipped
    // without error.
    if (rc != ERR_OK || p == nullptr) return;
    rc = MeshBoundingBox(frame, static_cast<const Mesh_t*>(p), &b);
    if (rc == ERR_OK) BoxUnion(&box, &b, &box);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = box;
  return ERR_OK;
}

ErrorKind MeshGetBox(const Mesh_t* mesh, Box_t* out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = mesh->box;
  return ERR_OK;
}

// Ignores the hidden flag, so a hidden triangle gets a box too. The result is untouched when the
// corners cannot be taken.
ErrorKind MeshTriangleBox(const MeshTriangle_t* triangle, Box_t* out) {
  if (triangle == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  MeshVertex_t* v[3];
  const ErrorKind rc = MeshTriangleVertices(triangle, v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BoxInitEmpty(out);
  for (int k = 0; k < 3; ++k) {
    const Vec3_t p = P(v[k]);
    BoxAddPoint(&p, out);
  }
  return ERR_OK;
}

// Widens the bounds the caller passes in rather than resetting them, so they must be initialised
// first, for instance minima to DBL_MAX and maxima to -DBL_MAX. In return, one set of bounds can
// be carried over several meshes. Hidden vertices are measured as well.
void MeshVertexRange(const Mesh_t* mesh, MeshVertexMeasure measure, double* minA, double* minB, double* maxA,
                     double* maxB) {
  if (mesh == nullptr || measure == nullptr || minA == nullptr || minB == nullptr || maxA == nullptr ||
      maxB == nullptr)
    return;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    double a = 0, b = 0;
    measure(&mesh->vertices[i], &a, &b);
    *minA = std::fmin(*minA, a);
    *maxA = std::fmax(*maxA, a);
    *minB = std::fmin(*minB, b);
    *maxB = std::fmax(*maxB, b);
  }
}

void MeshMaxDistanceFromLine(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* direction, double* out) {
  if (out == nullptr) return;
  *out = 0;
  if (mesh == nullptr || point == nullptr || direction == nullptr) return;
  // The projection takes two points on the line, so the direction is turned into a second point.
  const Vec3_t b = Add(*point, *direction);
  // Triangles whose corners cannot be taken are skipped, as the function has no error code to
  // return. A result of 0 can therefore also mean that nothing was measured.
  ForEachVisible(mesh, true, [&](MeshTriangle_t*, MeshVertex_t* v[3]) {
    for (int k = 0; k < 3; ++k) {
      const Vec3_t q = P(v[k]);
      Vec3_t foot;
      double t = 0, d = 0;
      CvProjectOnLine3D(&q, point, &b, &foot, &t, &d);
      *out = std::fmax(*out, d);
    }
  });
}

// With no usable triangle minParam stays DBL_MAX and maxParam -DBL_MAX, so a minimum above the
// maximum tells the caller that the range is empty.
void MeshExtentAlongLine(const Mesh_t* mesh, const Vec3_t* point, const Vec3_t* direction, double* maxDistance,
                         double* minParam, double* maxParam) {
  if (maxDistance == nullptr || minParam == nullptr || maxParam == nullptr) return;
  *maxDistance = 0;
  *minParam = DBL_MAX;
  *maxParam = -DBL_MAX;
  if (mesh == nullptr || point == nullptr || direction == nullptr) return;
  const Vec3_t b = Add(*point, *direction);
  ForEachVisible(mesh, true, [&](MeshTriangle_t*, MeshVertex_t* v[3]) {
    for (int k = 0; k < 3; ++k) {
      const Vec3_t q = P(v[k]);
      Vec3_t foot;
      double t = 0, d = 0;
      CvProjectOnLine3D(&q, point, &b, &foot, &t, &d);
      *maxDistance = std::fmax(*maxDistance, d);
      *minParam = std::fmin(*minParam, t);
      *maxParam = std::fmax(*maxParam, t);
    }
  });
}

// ---- Centroids and normals -----------------------------------------------------------

ErrorKind MeshVertexCentroid(const Mesh_t* mesh, Vec3_t* out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = V(0, 0, 0);
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t sum = V(0, 0, 0);
  int64_t n = 0;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    if (mesh->vertices[i].flags & MESH_F_HIDDEN) continue;
    sum = Add(sum, P(&mesh->vertices[i]));
    ++n;
  }
  if (n > 0) *out = Scale(sum, 1.0 / static_cast<double>(n));
  return ERR_OK;
}

ErrorKind MeshTriangleCentroid(const MeshTriangle_t* triangle, Vec3_t* out) {
  if (triangle == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = TriCentroid(triangle, out);
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Sums the stored normals of the visible triangles on both sides of each listed edge. A triangle
// with two edges in the list is added twice; when that holds for all of them, the scaling to unit
// length cancels it.
ErrorKind MeshVertexNormal(const MeshVertex_t* vertex, Vec3_t* out) {
  if (vertex == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Vec3_t sum = V(0, 0, 0);
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    const MeshEdge_t* e = vertex->edgeList[k];
    if (e == nullptr) continue;
    if (e->t0 != nullptr && !(e->t0->flags & MESH_F_HIDDEN)) sum = Add(sum, e->t0->normal);
    if (e->t1 != nullptr && !(e->t1->flags & MESH_F_HIDDEN)) sum = Add(sum, e->t1->normal);
  }
  const double len = Len(sum);
  *out = len > kTolZero ? Scale(sum, 1 / len) : sum;
  return ERR_OK;
}

// Blends in just the neighbours that face nearly the same way, which keeps sharp edges sharp. With
// unit normals the limit of 0.8 is about 37 degrees: a neighbour tilted by 30 degrees (dot 0.87)
// joins, one at 45 degrees (0.71) does not.
ErrorKind MeshVertexNormalNear(const MeshVertex_t* vertex, const MeshTriangle_t* triangle, Vec3_t* out) {
  if (vertex == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (triangle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t n = triangle->normal;
  Vec3_t sum = n;
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    const MeshEdge_t* e = vertex->edgeList[k];
    if (e == nullptr) continue;
    const MeshTriangle_t* ts[2] = {e->t0, e->t1};
    for (const MeshTriangle_t* t : ts)
      if (t != nullptr && t != triangle && !(t->flags & MESH_F_HIDDEN) && Dot(t->normal, n) >= kNearDot)
        sum = Add(sum, t->normal);
  }
  const double len = Len(sum);
  *out = len > kTolZero ? Scale(sum, 1 / len) : n;
  return ERR_OK;
}

// Shoots a ray from the triangle's centroid along its normal and counts the surface crossings. On
// a closed surface an even count means that the normal leaves the solid, an odd count that it
// points inside and must be flipped. On a cube, an outward normal meets 0 faces and an inward one
// meets 1.
ErrorKind MeshOutwardNormal(const Mesh_t* mesh, const MeshTriangle_t* triangle, Vec3_t* out) {
  if (mesh == nullptr || triangle == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t centre;
  ErrorKind rc = TriCentroid(triangle, &centre);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const Vec3_t dir = triangle->normal;
  // Distances of the hits counted so far: a ray through a shared edge or
  // vertex meets two triangles at one distance and crosses the surface once.
  double* seen = nullptr;
  int32_t seenCount = 0, seenCapacity = 0;
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (t == triangle || (t->flags & MESH_F_HIDDEN)) continue;
    double s = 0;
    Vec3_t hit;
    // Hits behind the centroid or at it do not count, as the parity holds for one direction of the
    // ray.
    if (!TriRayHitInPlane(&centre, &dir, t, &s, &hit) || !(s > 0)) continue;
    bool counted = false;
    for (int32_t k = 0; k < seenCount && !counted; ++k) counted = std::fabs(seen[k] - s) <= kTolZero;
    if (counted) continue;
    if (seenCount == seenCapacity) {
      const int32_t cap = seenCapacity == 0 ? 16 : 2 * seenCapacity;
      // Capacity goes 16, 32, 64 and so on. The result is held apart from seen because a failed
      // realloc leaves the old block allocated, and the free below must still release it.
      double* grown = static_cast<double*>(realloc(seen, sizeof(double) * static_cast<size_t>(cap)));
      if (grown == nullptr) {
        rc = ERR_NO_MEMORY;
        break;
      }
      seen = grown;
      seenCapacity = cap;
    }
    seen[seenCount++] = s;
  }
  free(seen);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = seenCount % 2 == 1 ? Scale(dir, -1) : dir;
  return ERR_OK;
}

// ---- Areas and volume -------------------------------------------------------------------

ErrorKind MeshLargestTriangle(const Mesh_t* mesh, MeshTriangle_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // Starting below zero lets a triangle of zero area win when there is nothing larger. On equal
  // areas the first one is kept, and a mesh without visible triangles gives null with ERR_OK.
  double best = -1;
  const ErrorKind rc = ForEachVisible(mesh, false, [&](MeshTriangle_t* t, MeshVertex_t* v[3]) {
    const Vec3_t a = P(v[0]), b = P(v[1]), c = P(v[2]);
    const double area = TriArea(&a, &b, &c);
    if (area > best) {
      best = area;
      *out = t;
    }
  });
  return rc == ERR_OK ? rc : ErrorFail(rc, kSrc);
}

// Adds the areas of the triangles in the ring whether hidden or not. The result is written on
// success alone.
ErrorKind MeshRingArea(const Ring_t* ring, double* out) {
  if (ring == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double sum = 0;
  ErrorKind rc = ERR_OK;
  ForEachRingPointer(ring, [&](void* p) {
    MeshVertex_t* v[3];
    if (rc != ERR_OK || p == nullptr) return;
    rc = MeshTriangleVertices(static_cast<const MeshTriangle_t*>(p), v);
    if (rc != ERR_OK) return;
    const Vec3_t a = P(v[0]), b = P(v[1]), c = P(v[2]);
    sum += TriArea(&a, &b, &c);
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = sum;
  return ERR_OK;
}

// Area from the side lengths. Sides 3, 4 and 5 give s = 6 and gaps 3, 2 and 1, so the area is
// sqrt(6 * 3 * 2 * 1) = 6.
double TriAreaHeron(const Vec3_t* p, const Vec3_t* q, const Vec3_t* r) {
  const double a = Dist(*q, *p), b = Dist(*r, *q), c = Dist(*p, *r);
  const double s = (a + b + c) / 2;
  // Also keeps rounding from making a factor negative, which would turn the square root into NaN.
  if (s - a < kHeronSlack || s - b < kHeronSlack || s - c < kHeronSlack) return 0;
  return std::sqrt(s * (s - a) * (s - b) * (s - c));
}

// One sixth of the triple product of the edges meeting at d, without sign, so the caller decides
// whether to add or subtract. The three legs of a unit cube's corner give 1/6.
double TetraVolume(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* d) {
  if (VecEqual(d, a) || VecEqual(d, b) || VecEqual(d, c)) return 0;
  return std::fabs(Dot(Sub(*d, *a), Cross(Sub(*d, *b), Sub(*d, *c)))) / 6;
}

// Sums the volume between each triangle and the plane z = 0, adding for triangles that face up and
// subtracting for those that face down, which leaves the solid between them. This relies on a
// closed mesh whose stored normals point outward.
ErrorKind MeshVolume(const Mesh_t* mesh, double* out) {
  if (mesh == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t closed = 0;
  ErrorKind rc = MeshIsClosed(mesh, &closed);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!closed) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box;
  rc = MeshBoundingBox(nullptr, mesh, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The columns below need heights that are not negative, so a solid reaching under z = 0 is
  // raised first; a lowest z of -3 gives a lift of 3. Shifting does not change the volume.
  const double lift = box.min[2] < 0 ? -box.min[2] : 0;
  double sum = 0;
  rc = ForEachVisible(mesh, false, [&](MeshTriangle_t* t, MeshVertex_t* v[3]) {
    Vec3_t p[3];
    for (int k = 0; k < 3; ++k) p[k] = V(v[k]->x, v[k]->y, v[k]->z + lift);
    // A triangle lying in the base plane has no column under it.
    if (p[0].z < kTolZero && p[1].z < kTolZero && p[2].z < kTolZero) return;
    // Picks the lowest corner, with ties going to corner 0 when it is among the lowest. Heights 5,
    // 2, 4 give k = 1, heights 5, 4, 2 give k = 2, and 2, 2, 7 stay at 0.
    int k = 0;
    if (p[1].z < p[2].z && p[0].z > p[1].z) {
      k = 1;
    } else if (p[1].z >= p[2].z && p[0].z > p[2].z) {
      k = 2;
    }
    const Vec3_t& pk = p[k];
    const Vec3_t& pa = p[(k + 1) % 3];
    const Vec3_t& pb = p[(k + 2) % 3];
    // Prism over the shadow up to the lowest corner, then the pyramid from
    // the lowest corner over the vertical quad below the other two.
    const Vec3_t s0 = V(p[0].x, p[0].y, 0), s1 = V(p[1].x, p[1].y, 0), s2 = V(p[2].x, p[2].y, 0);
    // The other two corners dropped to the lowest height. The quad they close is split into two
    // tetrahedra with their apex at pk. For corners (0,0,1), (1,0,1) and (0,1,4) the prism is 0.5
    // * 1 and the tetrahedra are 0.5 and 0, in all 1, which equals the shadow area 0.5 times the
    // mean height 2.
    const Vec3_t pa2 = V(pa.x, pa.y, pk.z), pb2 = V(pb.x, pb.y, pk.z);
    const double volume =
        TriAreaHeron(&s0, &s1, &s2) * pk.z + TetraVolume(&pa, &pb, &pb2, &pk) + TetraVolume(&pa, &pb2, &pa2, &pk);
    // A vertical wall casts no shadow and its tetrahedra are flat, so its sign does not matter.
    sum += t->normal.z >= 0 ? volume : -volume;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The downward-facing part outweighs the upward one, as happens when the normals point inward.
  // The caller gets -1 along with the error.
  if (sum < 0) {
    *out = -1;
    return ErrorFail(ERR_FAILED, kSrc);
  }
  *out = sum;
  return ERR_OK;
}

// ---- Search and import -------------------------------------------------------------------

ErrorKind MeshNearestTriangle(const Mesh_t* mesh, const Vec3_t* point, Vec3_t* outPoint, MeshTriangle_t** outTriangle,
                              double* outDistance) {
  if (mesh == nullptr || point == nullptr || outPoint == nullptr || outTriangle == nullptr || outDistance == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *outDistance = DBL_MAX;
  *outTriangle = nullptr;
  *outPoint = V(0, 0, 0);
  for (int32_t i = 0; i < mesh->triangleCount; ++i) {
    MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    double d = 0;
    Vec3_t q;
    // A triangle that gives no closest point is passed over; the search fails only if no triangle
    // yields one.
    if (TriMeshClosestPoint(t, point, &d, &q) != ERR_OK) continue;
    // The strict comparison keeps the first of several equally near triangles, such as those
    // sharing the nearest edge.
    if (d < *outDistance) {
      *outDistance = d;
      *outTriangle = t;
      *outPoint = q;
    }
  }
  if (*outTriangle == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  return ERR_OK;
}

// Scans the stored points in order and returns the first within the tolerance on each axis. The
// array must have room for one more point, and the returned pointer points into it, so it dies if
// the caller reallocates. A point is compared with stored points, not with those merged earlier:
// at 0, 0.8 and 1.6 tolerances along x, the second joins the first and the third is added.
ErrorKind MeshFindOrAddPoint(Vec3_t* points, int32_t* count, const Vec3_t* point, Vec3_t** out) {
  if (points == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (count == nullptr || point == nullptr || out == nullptr || *count < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t k = 0; k < *count; ++k) {
    if (std::fabs(points[k].x - point->x) <= kPointTol && std::fabs(points[k].y - point->y) <= kPointTol &&
        std::fabs(points[k].z - point->z) <= kPointTol) {
      *out = &points[k];
      return ERR_OK;
    }
  }
  points[*count] = *point;
  *out = &points[*count];
  *count += 1;
  return ERR_OK;
}

// Text STL has one "outer loop" per facet, so counting that word counts the facets. Reading runs
// from the current position to the end of the file, and the caller must rewind before parsing.
ErrorKind MeshStlCountFacets(FILE* file, int32_t* count) {
  if (count == nullptr) return ERR_OK;
  *count = 0;
  if (file == nullptr) return ERR_OK;
  // Only the first characters of a word are kept: "OUTER" and "outer" are
  // five long, so a word's length and its first five bytes decide.
  char head[5];
  int64_t length = 0;
  for (;;) {
    const int c = fgetc(file);
    // End of file closes a word just as a space does, so a last word without a trailing newline
    // still counts.
    if (c == EOF || IsSpace(c)) {
      // The length test comes first, so head is compared only once all five bytes are set. The
      // count stops at INT32_MAX instead of overflowing.
      if (length == 5 && (memcmp(head, "OUTER", 5) == 0 || memcmp(head, "outer", 5) == 0) && *count < INT32_MAX)
        *count += 1;
      length = 0;
      if (c == EOF) break;
      continue;
    }
    if (length < 5) head[length] = static_cast<char>(c);
    // Counting goes on past the five kept characters, so a longer word that merely begins with
    // "outer" is not taken for it.
    ++length;
  }
  return ERR_OK;
}
