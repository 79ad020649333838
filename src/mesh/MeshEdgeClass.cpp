// Edge and vertex classes and triangle selections.
#include "mesh/MeshEdgeClass.h"

#include <cmath>
#include <initializer_list>

#include "base/cv.h"
#include "base/geomath.h"
#include "base/pln.h"
#include "base/ring.h"
#include "mesh/MeshMeasure.h"
#include "mesh/Tri.h"

using namespace geo;

namespace {

// Classifies the edges and vertices of a mesh by the triangles beside them, and gathers triangles
// or vertices into rings. The vertex predicates put an edge predicate to the edges of the vertex
// and stop at the first yes. The selections build a private ring of pointers and hand it out only
// on success; a failure destroys it and leaves the caller's pointer untouched. Three of the walks
// share MESH_F_MARK on triangles as their "already met" flag, so they must not be nested on one
// mesh. Ring entries point at mesh elements and do not own them.
const char kSrc[] = "src/MeshEdgeClass";

constexpr double kTiny = 1e-14;
constexpr double kLean = 1e-6;           // normal components that count as leaning
constexpr double kFeatureDot = 0.5;      // |na . nb| of a crease of 60 degrees
constexpr double kHorizontal = 0.999999; // |normal z| of a horizontal triangle
constexpr double kOppositeProduct = 1e-6;
// Slack on |cos|: 1 - 5e-7 corresponds to about 0.057 degrees between unit normals.
constexpr double kParallel = 5e-7;

bool Visible(const MeshTriangle_t* t) { return t != nullptr && !(t->flags & MESH_F_HIDDEN); }

// Removes the effect of winding, so the valley test can compare two faces whose stored normals
// point to different sides.
Vec3_t Up(Vec3_t n) { return n.z < 0 ? Scale(n, -1) : n; }

bool IsHorizontal(const MeshTriangle_t* t) { return std::fabs(t->normal.z) >= kHorizontal; }

// The corner of a triangle that is not an end of the edge.
const MeshVertex_t* ThirdCorner(const MeshTriangle_t* t, const MeshEdge_t* e) {
  MeshVertex_t* c[3];
  int32_t n = 0;
  if (MeshTriangleCorners(t, c, &n) != ERR_OK) return nullptr;
  for (int32_t i = 0; i < n && i < 3; ++i) {
    if (c[i] != e->end0 && c[i] != e->end1) return c[i];
  }
  return nullptr;
}

ErrorKind NewRing(Ring_t** ring) {
  const ErrorKind rc = RingCreate(sizeof(void*), ring);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// RingAdd is given the address of the local pointer, because the payload is the pointer itself;
// Item reads it back with the same indirection.
ErrorKind Append(Ring_t* ring, const void* element) {
  const ErrorKind rc = RingAdd(ring, &element);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// T must be the type that was appended to this ring, since the cast checks nothing.
template <typename T>
T* Item(const RingNode_t* node) {
  return *static_cast<T**>(node->payload);
}

// Hands a ring out, or destroys it when it is empty.
void HandOutIfAny(Ring_t* ring, Ring_t** out) {
  // An empty result leaves *out as it was, so a caller that wants to recognise it must set the
  // pointer to null beforehand.
  if (RingIsEmpty(ring)) {
    RingDestroy(&ring);
  } else {
    *out = ring;
  }
}

}  // namespace

int32_t MeshEdgeIsConvex(const MeshEdge_t* edge) {
  if (edge == nullptr || (edge->flags & MESH_F_HIDDEN)) return 0;
  const MeshTriangle_t* a = edge->t0;
  const MeshTriangle_t* b = edge->t1;
  if (a == nullptr && b == nullptr) return 1;
  // With one triangle missing or hidden there is no fold to judge, so the answer depends only on
  // whether a visible triangle remains.
  if (a == nullptr || b == nullptr) return Visible(a != nullptr ? a : b) ? 1 : 0;
  if (!Visible(a)) return Visible(b) ? 1 : 0;
  if (!Visible(b)) return 1;
  Vec3_t c0{}, c1{};
  if (MeshTriangleCentroid(a, &c0) != ERR_OK || MeshTriangleCentroid(b, &c1) != ERR_OK) return 1;
  const Vec3_t p = MeshVertexPoint(edge->end0), q = MeshVertexPoint(edge->end1);
  Vec3_t f0{}, f1{};
  double t = 0;
  CvProjectOnLine2D(&c0, &p, &q, &f0, &t, nullptr);
  CvProjectOnLine2D(&c1, &p, &q, &f1, &t, nullptr);
  // Both feet take the height of end0, so the product below counts height differences as well as
  // offsets in plan.
  f0.z = f1.z = p.z;
  // A positive product means both centroids lie on the same side of the edge. For an edge along y
  // at z 0 with centroids (-1,0,0.5) and (1,0,0.5) it is -1 + 0.25 = -0.75, and the test goes on.
  if (Dot(Sub(f0, c0), Sub(f1, c1)) > kTiny) return 1;
  const Vec3_t d = Sub(c1, c0);
  const double len = Len(d);
  if (len <= kTiny) return 0;
  const Vec3_t na = Up(a->normal), nb = Up(b->normal);
  const Vec3_t u = Scale(d, 1 / len);
  // A valley needs both upward normals to lean towards the other face. In the example above u is
  // (1,0,0), and the normals give 0.447 and -0.447, so it stays a candidate; with the centroids at
  // z -0.5 the signs swap and the edge is convex.
  if (!(Dot(na, u) > kLean && Dot(nb, u) < -kLean)) return 1;
  const double lxy = LenXY(d);
  if (lxy <= kTiny) return 1;
  // The lean is tested again along the horizontal part of the centroid direction, so a height
  // difference between the centroids cannot make a valley by itself.
  const Vec3_t w{d.x / lxy, d.y / lxy, 0};
  return Dot(na, w) > kLean && Dot(nb, w) < -kLean ? 0 : 1;
}

int32_t MeshEdgeIsFeature(const MeshEdge_t* edge) {
  if (edge == nullptr || (edge->flags & MESH_F_HIDDEN)) return 0;
  const int32_t n = (edge->t0 != nullptr ? 1 : 0) + (edge->t1 != nullptr ? 1 : 0);
  // A lone triangle makes the edge a feature before any visibility test, so the triangle's own
  // hidden flag plays no part here.
  if (n == 1) return 1;
  if (n == 0 || !Visible(edge->t0) || !Visible(edge->t1)) return 0;
  // The absolute value ignores winding, so unit normals 60 to 120 degrees apart count: 90 degrees
  // gives 0 and passes, while 30 and 150 both give 0.87 and do not.
  return std::fabs(Dot(edge->t0->normal, edge->t1->normal)) <= kFeatureDot ? 1 : 0;
}

int32_t MeshVertexOnFeature(const MeshVertex_t* vertex) {
  if (vertex == nullptr) return 0;
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    if (MeshEdgeIsFeature(vertex->edgeList[k])) return 1;
  }
  return 0;
}

int32_t MeshEdgeFlatBorder(const MeshEdge_t* edge, int32_t* side) {
  if (edge == nullptr || (edge->flags & MESH_F_MARK)) return 0;
  const MeshTriangle_t* a = edge->t0;
  const MeshTriangle_t* b = edge->t1;
  const bool ha = a != nullptr && IsHorizontal(a);
  const bool hb = b != nullptr && IsHorizontal(b);
  // Equal answers cover two horizontal triangles as well as none, including an edge without
  // triangles; past this point exactly one side is flat.
  if (ha == hb) return 0;
  const MeshTriangle_t* flat = ha ? a : b;
  const MeshTriangle_t* other = ha ? b : a;
  int32_t s = 1;
  if (other != nullptr) {
    Vec3_t cf{}, co{};
    MeshTriangleCentroid(flat, &cf);
    MeshTriangleCentroid(other, &co);
    // Centroid heights decide: with the flat triangle at z 5, a neighbour at 3 gives side 1, and
    // one at 5 or 7 gives side 2.
    s = co.z < cf.z ? 1 : 2;
  }
  if (side != nullptr) *side = s;
  return 1;
}

// Tells whether the two triangles fall on opposite sides of the edge when seen along the
// direction. An answer of 0 therefore marks an outline edge, where both fall on the same side; a
// border edge answers 1 without this test.
int32_t MeshEdgeSidesOpposite(const MeshEdge_t* edge, const Vec3_t* direction) {
  if (edge == nullptr || direction == nullptr) return 0;
  const int32_t n = (edge->t0 != nullptr ? 1 : 0) + (edge->t1 != nullptr ? 1 : 0);
  if (n == 0) return 0;
  if (n == 1) return 1;
  const Vec3_t p = MeshVertexPoint(edge->end0), q = MeshVertexPoint(edge->end1);
  double dots[2];
  const MeshTriangle_t* ts[2] = {edge->t0, edge->t1};
  for (int k = 0; k < 2; ++k) {
    const MeshVertex_t* c = ThirdCorner(ts[k], edge);
    if (c == nullptr) return 0;
    const Vec3_t r = MeshVertexPoint(c);
    Vec3_t normal{};
    // Both normals start from the same p and q, whatever the stored winding, so their signs depend
    // only on which side the third corner lies.
    TriNormal(&p, &q, &r, &normal);
    dots[k] = Dot(*direction, normal);
  }
  // For an edge along x seen along z, third corners (0,1,0) and (0,-1,0) give dots of opposite
  // sign and the answer 1. Moving the second to (0,1,-1) gives equal signs and 0. A triangle seen
  // edge-on brings the product near zero and counts as opposite.
  return dots[0] * dots[1] <= kOppositeProduct ? 1 : 0;
}

int32_t MeshEdgeSidesOppositeFromPoint(const MeshEdge_t* edge, const Vec3_t* point) {
  if (edge == nullptr || point == nullptr) return 0;
  const Vec3_t mid = Scale(Add(MeshVertexPoint(edge->end0), MeshVertexPoint(edge->end1)), 0.5);
  // The view direction is taken once, at the middle of the edge, so each edge gets its own
  // direction from the point.
  Vec3_t d = Sub(mid, *point);
  const double l = Len(d);
  // A point exactly on the midpoint leaves d at zero instead of dividing by zero.
  if (l > 0) d = Scale(d, 1 / l);
  return MeshEdgeSidesOpposite(edge, &d);
}

int32_t MeshVertexAnySidesOpposite(const MeshVertex_t* vertex, const Vec3_t* direction) {
  if (vertex == nullptr) return 0;
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    if (MeshEdgeSidesOpposite(vertex->edgeList[k], direction)) return 1;
  }
  return 0;
}

int32_t MeshVertexAnySidesOppositeFromPoint(const MeshVertex_t* vertex, const Vec3_t* point) {
  if (vertex == nullptr) return 0;
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    if (MeshEdgeSidesOppositeFromPoint(vertex->edgeList[k], point)) return 1;
  }
  return 0;
}

ErrorKind MeshSelectBadTriangles(const Mesh_t* mesh, int32_t tests, double shortLength, double longLength,
                                 double ratioLimit, double angleLimit, Ring_t** out) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    int32_t found = 0;
    // Each test runs only while nothing has been found, so a triangle failing several tests enters
    // the ring once.
    if (rc == ERR_OK && !found && (tests & MESH_BAD_SHORT_EDGE)) rc = TriHasShortEdge(shortLength, t, &found, nullptr);
    if (rc == ERR_OK && !found && (tests & MESH_BAD_LONG_EDGE)) rc = TriHasLongEdge(longLength, t, &found, nullptr);
    if (rc == ERR_OK && !found && (tests & MESH_BAD_WIDE_ANGLE)) {
      rc = TriHasWideAngle(angleLimit, t, &found, nullptr, nullptr);
    }
    if (rc == ERR_OK && !found && (tests & MESH_BAD_EDGE_RATIO)) {
      rc = TriHasEdgeRatio(ratioLimit, t, &found, nullptr, nullptr);
    }
    if (rc == ERR_OK && found) rc = Append(ring, t);
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  HandOutIfAny(ring, out);
  return ERR_OK;
}

ErrorKind MeshSelectOverhangs(const Mesh_t* mesh, double angle, const CvFrame_t* frame, Ring_t** out,
                              double minDistance) {
  // Writing the range test in negated form also rejects a NaN angle.
  if (mesh == nullptr || out == nullptr || !(angle >= 0 && angle <= 90)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t axis = frame != nullptr ? Row(frame->axes, 2) : Vec3_t{0, 0, 1};
  const Vec3_t origin = frame != nullptr ? frame->origin : Vec3_t{0, 0, 0};
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < mesh->triangleCount && rc == ERR_OK; ++i) {
    const MeshTriangle_t* t = &mesh->triangles[i];
    if (t->flags & MESH_F_HIDDEN) continue;
    // Rounding can push the dot product of unit vectors just past 1, where acos would return NaN.
    const double dot = std::fmax(-1.0, std::fmin(1.0, Dot(t->normal, axis)));
    const double c = std::acos(dot) * 180 / kPi;
    // c is the angle between normal and axis: 90 for a wall, 180 for a face looking straight down.
    // With angle 45 a face needs more than 135 to be taken.
    if (!(c > 90 + angle)) continue;
    MeshVertex_t* corners[3];
    if (MeshTriangleVertices(t, corners) != ERR_OK) continue;
    bool far = false;
    for (MeshVertex_t* v : corners) {
      const Vec3_t p = MeshVertexPoint(v);
      double d = 0;
      Vec3_t foot{};
      PlnProjectPoint(&origin, &axis, &p, &d, &foot);
      // One corner far enough away on either side of the plane keeps the triangle, so only faces
      // lying wholly near the plane drop out. A minDistance of 0 disables this filter.
      if (std::fabs(d) >= minDistance) far = true;
    }
    if (far) rc = Append(ring, t);
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

// Clears the triangle marks of the whole mesh both before and after the walk, so marks a caller
// has set on triangles are lost.
ErrorKind MeshCoplanarRegion(Mesh_t* mesh, MeshTriangle_t* seed, Ring_t** out) {
  if (mesh == nullptr || seed == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  auto clearMarks = [mesh] {
    for (int32_t i = 0; i < mesh->triangleCount; ++i) mesh->triangles[i].flags &= ~MESH_F_MARK;
  };
  clearMarks();
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  seed->flags |= MESH_F_MARK;
  rc = Append(ring, seed);
  // The result ring is the queue: nodes are visited in the order they join.
  for (RingNode_t* node = RingFirstNode(ring); rc == ERR_OK && node != nullptr;) {
    MeshTriangle_t* t = Item<MeshTriangle_t>(node);
    // Neighbours are compared with the current triangle, not the seed, so small turns can add up:
    // ten steps of 0.05 degrees each pass, yet end 0.5 degrees from the start.
    Vec3_t n = t->normal;
    rc = VecNormalize(&n);
    for (MeshEdge_t* e : {t->e0, t->e1, t->e2}) {
      if (rc != ERR_OK) break;
      if (e == nullptr || e->t0 == nullptr || e->t1 == nullptr) continue;
      MeshTriangle_t* o = e->t0 == t ? e->t1 : e->t0;
      if (o->flags & MESH_F_MARK) continue;
      Vec3_t m = o->normal;
      rc = VecNormalize(&m);
      if (rc == ERR_OK && std::fabs(std::fabs(Dot(n, m)) - 1) <= kParallel) {
        // Marking at the moment of joining keeps a triangle reachable over several edges from
        // entering the ring twice.
        o->flags |= MESH_F_MARK;
        rc = Append(ring, o);
      }
    }
    node = RingNodeNext(node);
    // The ring is circular, so returning to the first node means the end. The test comes after the
    // neighbours were appended; otherwise the walk would stop before visiting them.
    if (node == RingFirstNode(ring)) node = nullptr;
  }
  clearMarks();
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

// The caller must set MESH_F_MARK on the vertices first: the ring only says where to look, and the
// corner flags decide. Triangles already marked on entry are skipped as if met.
ErrorKind MeshTrianglesInsideVertexSet(const Ring_t* vertices, Ring_t** out) {
  if (vertices == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Ring_t* met = nullptr;
  rc = NewRing(&met);
  const int32_t count = RingCount(vertices);
  RingNode_t* node = RingFirstNode(vertices);
  for (int32_t i = 0; i < count && rc == ERR_OK; ++i, node = RingNodeNext(node)) {
    const MeshVertex_t* v = Item<MeshVertex_t>(node);
    for (int32_t k = 0; k < v->edgeListCount && rc == ERR_OK; ++k) {
      const MeshEdge_t* e = v->edgeList[k];
      if (e == nullptr) continue;
      for (MeshTriangle_t* t : {e->t0, e->t1}) {
        if (!Visible(t) || (t->flags & MESH_F_MARK)) continue;
        t->flags |= MESH_F_MARK;
        // Every triangle met is recorded, not just the accepted ones, so that the marks can be
        // removed afterwards without access to the mesh.
        rc = Append(met, t);
        MeshVertex_t* c[3];
        if (rc != ERR_OK || MeshTriangleVertices(t, c) != ERR_OK) continue;
        if ((c[0]->flags & MESH_F_MARK) && (c[1]->flags & MESH_F_MARK) && (c[2]->flags & MESH_F_MARK)) {
          rc = Append(ring, t);
        }
      }
    }
  }
  if (met != nullptr) {
    const int32_t n = RingCount(met);
    RingNode_t* m = RingFirstNode(met);
    for (int32_t i = 0; i < n; ++i, m = RingNodeNext(m)) Item<MeshTriangle_t>(m)->flags &= ~MESH_F_MARK;
    RingDestroy(&met);
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

ErrorKind MeshVertexTriangles(const MeshVertex_t* vertex, Ring_t** out) {
  if (vertex == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (vertex->edgeListCount <= 0) return ErrorFail(ERR_FAILED, kSrc);
  auto visibleEdge = [](const MeshEdge_t* e) { return e != nullptr && !(e->flags & MESH_F_HIDDEN); };
  // Old marks are cleared around the vertex first, since a leftover one would make the second pass
  // skip its triangle.
  for (int32_t k = 0; k < vertex->edgeListCount; ++k) {
    const MeshEdge_t* e = vertex->edgeList[k];
    if (!visibleEdge(e)) continue;
    for (MeshTriangle_t* t : {e->t0, e->t1}) {
      if (t != nullptr) t->flags &= ~MESH_F_MARK;
    }
  }
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t k = 0; k < vertex->edgeListCount && rc == ERR_OK; ++k) {
    const MeshEdge_t* e = vertex->edgeList[k];
    if (!visibleEdge(e)) continue;
    for (MeshTriangle_t* t : {e->t0, e->t1}) {
      if (t == nullptr || (t->flags & MESH_F_MARK) || rc != ERR_OK) continue;
      // A triangle at the vertex normally lies on two of its edges; the mark lets only the first
      // meeting add it.
      t->flags |= MESH_F_MARK;
      rc = Append(ring, t);
    }
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  *out = ring;
  return ERR_OK;
}

ErrorKind MeshSelectFlatCornerVertices(const Mesh_t* mesh, Ring_t** out, double angle) {
  if (mesh == nullptr || out == nullptr) return ErrorFail(ERR_FAILED, kSrc);
  // Turns the angle into a cosine, so closer normals mean a larger dot product: for 10 degrees the
  // limit is 0.985, and unit normals 5 degrees apart give 0.996 and pass.
  const double limit = std::cos(angle * kPi / 180);
  Ring_t* ring = nullptr;
  ErrorKind rc = NewRing(&ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  for (int32_t i = 0; i < mesh->vertexCount && rc == ERR_OK; ++i) {
    const MeshVertex_t* v = &mesh->vertices[i];
    int32_t visibleEdges = 0;
    for (int32_t k = 0; k < v->edgeListCount; ++k) {
      if (v->edgeList[k] != nullptr && !(v->edgeList[k]->flags & MESH_F_HIDDEN)) ++visibleEdges;
    }
    if (visibleEdges != 3) continue;
    Ring_t* tris = nullptr;
    // A vertex whose triangles cannot be gathered is passed over without failing the whole
    // selection.
    if (MeshVertexTriangles(v, &tris) != ERR_OK) continue;
    if (RingCount(tris) == 3) {
      auto normalAt = [tris](int index) { return (*static_cast<MeshTriangle_t**>(RingDataAt(tris, index)))->normal; };
      const Vec3_t na = normalAt(0), nb = normalAt(1), nc = normalAt(2);
      // One close pair is enough. The corner of a box, with three perpendicular normals, gives
      // dots of 0 and is not taken for an angle below 90.
      if (Dot(na, nb) > limit || Dot(nc, na) > limit || Dot(nc, nb) > limit) rc = Append(ring, v);
    }
    RingDestroy(&tris);
  }
  if (rc != ERR_OK) {
    RingDestroy(&ring);
    return ErrorFail(rc, kSrc);
  }
  HandOutIfAny(ring, out);
  return ERR_OK;
}
