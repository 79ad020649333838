// Edge and vertex classes (convex, feature, flat border, sides opposite) and
// the triangle and vertex selections.
#include "mesh/MeshEdgeClass.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/ring.h"
#include "mesh/MeshFaceSet.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// Builds small meshes with known geometry and checks the answers of the edge, vertex and triangle
// queries against values worked out by hand. Meshes come from index triples, from two-triangle
// hinges or from the box fixture. Edges are then looked up by position or by having two triangles,
// and selections come back as rings of pointers. The flag bits on edges, vertices and triangles
// are shared state: the tests set them to steer a query, and several checks look at which marks a
// call leaves behind. Where a query may find nothing, the output pointer is preset so that an
// untouched result can be told from an empty ring.
MeshPtr FromTriples(const std::vector<double>& pts, const std::vector<int32_t>& idx) {
  Mesh_t* m = nullptr;
  EXPECT_EQ(MeshFaceSetBuildTemp(pts.data(), static_cast<int32_t>(pts.size() / 3), idx.data(),
                                 static_cast<int32_t>(idx.size() / 3), &m),
            ERR_OK);
  return MeshPtr(m);
}

// Two triangles on the edge from (0,0,z0) to (1,0,z0) whose third corners
// are (0,-1,zs) and (0,1,zs).
MeshPtr Hinge(double z0, double zs) {
  return FromTriples({0, 0, z0, 1, 0, z0, 0, -1, zs, 0, 1, zs}, {0, 1, 2, 1, 0, 3});
}

// Returns the first edge with a triangle on both sides. A hinge has exactly one such edge; its
// other four are borders with a single triangle.
MeshEdge_t* SharedEdge(Mesh_t* m) {
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    if (m->edges[i].t0 != nullptr && m->edges[i].t1 != nullptr) return &m->edges[i];
  }
  return nullptr;
}

// Destroys the ring when the scope ends, also when a failed ASSERT returns early. A test that
// parks a placeholder pointer here has to null it again before the scope closes, because the
// destructor hands whatever is stored to RingDestroy.
struct RingGuard {
  Ring_t* ring = nullptr;
  ~RingGuard() { RingDestroy(&ring); }
};

// Each ring slot holds a pointer, so the slot address is read as T** and dereferenced once. The
// ring's order is kept, which lets a test check what came first.
template <typename T>
std::vector<T*> Items(const Ring_t* ring) {
  std::vector<T*> out;
  for (int i = 0; i < RingCount(ring); ++i) out.push_back(*static_cast<T**>(RingDataAt(ring, i)));
  return out;
}

// The edge of the mesh between the two points, or null.
MeshEdge_t* EdgeBetween(Mesh_t* m, Vec3_t a, Vec3_t b) {
  // Compares with exact equality, which works because the corners looked up here are whole numbers
  // that are stored without rounding.
  auto at = [](const MeshVertex_t* v, Vec3_t p) { return v->x == p.x && v->y == p.y && v->z == p.z; };
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    MeshEdge_t* e = &m->edges[i];
    if (e->flags & MESH_F_HIDDEN) continue;
    if ((at(e->end0, a) && at(e->end1, b)) || (at(e->end0, b) && at(e->end1, a))) return e;
  }
  return nullptr;
}

TEST(MeshEdgeClass, ConvexRidgeValleyAndFlat) {
  struct Case {
    const char* what;
    double z0, zs;
    int32_t convex;
  };
  // The shared edge lies at z0 and the outer corners at zs. The ridge has its edge at 1 above
  // corners at 0, the groove has it at 0 below corners at 1, and two coplanar triangles count as
  // convex.
  for (const Case& c : {Case{"roof ridge", 1, 0, 1}, Case{"V-groove", 0, 1, 0}, Case{"coplanar", 0, 0, 1}}) {
    MeshPtr m = Hinge(c.z0, c.zs);
    ASSERT_TRUE(m);
    MeshEdge_t* e = SharedEdge(m.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(MeshEdgeIsConvex(e), c.convex) << c.what;
  }
  MeshPtr m = Hinge(0, 1);
  MeshEdge_t* e = SharedEdge(m.get());
  // Starts from the groove, which answers 0 with both triangles visible. Hiding one leaves a
  // single visible triangle and the answer turns to 1; hiding the second leaves none and it drops
  // to 0.
  e->t1->flags |= MESH_F_HIDDEN;
  EXPECT_EQ(MeshEdgeIsConvex(e), 1);
  e->t0->flags |= MESH_F_HIDDEN;
  EXPECT_EQ(MeshEdgeIsConvex(e), 0);
  // Only t1 set: as for one triangle.
  e->t0 = nullptr;
  e->t1->flags &= ~MESH_F_HIDDEN;
  EXPECT_EQ(MeshEdgeIsConvex(e), 1);
  // A hidden edge answers 0 even though its remaining triangle is visible again.
  e->flags |= MESH_F_HIDDEN;
  EXPECT_EQ(MeshEdgeIsConvex(e), 0);
  EXPECT_EQ(MeshEdgeIsConvex(nullptr), 0);
}

TEST(MeshEdgeClass, FeatureEdgesOfACube) {
  MeshPtr box = BuiltBox();
  ASSERT_TRUE(box);
  MeshEdge_t* crease = EdgeBetween(box.get(), {0, 0, 1}, {1, 0, 1});
  ASSERT_NE(crease, nullptr);
  EXPECT_EQ(MeshEdgeIsFeature(crease), 1);
  int32_t flatDiagonals = 0, features = 0;
  for (int32_t i = 0; i < box->edgeCount; ++i) {
    if (box->edges[i].flags & MESH_F_HIDDEN) continue;
    (MeshEdgeIsFeature(&box->edges[i]) ? features : flatDiagonals) += 1;
  }
  // Twelve triangles with three sides each, every side shared by two, make 18 edges: the 12 edges
  // of the cube and one diagonal on each of its 6 faces.
  EXPECT_EQ(features, 12);
  EXPECT_EQ(flatDiagonals, 6);
  EXPECT_EQ(MeshVertexOnFeature(crease->end0), 1);
  // The same hinge laid flat separates the two reasons for a feature: its inner edge has no angle
  // and answers 0, while an edge with only one triangle answers 1.
  MeshPtr flat = Hinge(0, 0);
  EXPECT_EQ(MeshEdgeIsFeature(SharedEdge(flat.get())), 0);
  EXPECT_EQ(MeshEdgeIsFeature(flat->triangles[0].e1), 1);  // a border edge
}

TEST(MeshEdgeClass, FlatBorderSides) {
  MeshPtr box = BuiltBox();
  ASSERT_TRUE(box);
  MeshEdge_t* top = EdgeBetween(box.get(), {0, 0, 1}, {1, 0, 1});
  int32_t side = 0;
  EXPECT_EQ(MeshEdgeFlatBorder(top, &side), 1);
  EXPECT_EQ(side, 1);
  // A marked edge is refused, so a caller can mark the borders it has already used and not get
  // them twice.
  top->flags |= MESH_F_MARK;
  EXPECT_EQ(MeshEdgeFlatBorder(top, &side), 0);
  EXPECT_EQ(MeshEdgeFlatBorder(EdgeBetween(box.get(), {0, 0, 1}, {1, 1, 1}), &side), 0);  // both flat
  EXPECT_EQ(MeshEdgeFlatBorder(EdgeBetween(box.get(), {0, 0, 0}, {0, 0, 1}), &side), 0);  // neither
  // A pocket floor meeting its wall: the wall rises above the floor.
  MeshPtr pocket = FromTriples({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 2, 1, 0, 3});
  // Reset so that the 1 left by the box edge cannot be mistaken for an answer. On the box the
  // neighbouring wall drops away from the flat triangle and side is 1; here it rises and side is
  // 2.
  side = 0;
  EXPECT_EQ(MeshEdgeFlatBorder(SharedEdge(pocket.get()), &side), 1);
  EXPECT_EQ(side, 2);
  // A lone horizontal triangle's border: nothing on the other side.
  side = 0;
  EXPECT_EQ(MeshEdgeFlatBorder(pocket->triangles[0].e1, &side), 1);
  EXPECT_EQ(side, 1);
}

TEST(MeshEdgeClass, SidesOppositeAlongADirection) {
  MeshPtr roof = Hinge(1, 0);
  MeshEdge_t* e = SharedEdge(roof.get());
  // Seen along Z, the third corners fall at y = -1 and y = 1, on either side of the edge. Seen
  // along Y, both fall at z = 0, below the edge at z = 1.
  const Vec3_t up{0, 0, 1}, side{0, 1, 0};
  EXPECT_EQ(MeshEdgeSidesOpposite(e, &up), 1);
  EXPECT_EQ(MeshEdgeSidesOpposite(e, &side), 0);
  EXPECT_EQ(MeshEdgeSidesOpposite(roof->triangles[0].e1, &side), 1);  // one triangle
  // The plane through the edge and the first point is y = 0, which parts the two corners. The
  // plane through the edge and the second point is z = 1, and both corners lie below it.
  const Vec3_t above{0.5, 0, 5}, beside{0.5, -5, 1};
  EXPECT_EQ(MeshEdgeSidesOppositeFromPoint(e, &above), 1);
  EXPECT_EQ(MeshEdgeSidesOppositeFromPoint(e, &beside), 0);
  EXPECT_EQ(MeshVertexAnySidesOpposite(e->end0, &side), 1);  // its border edge answers
  EXPECT_EQ(MeshVertexAnySidesOppositeFromPoint(e->end0, &above), 1);
}

TEST(MeshEdgeClass, BadTrianglesByTest) {
  MeshPtr box = BuiltBox({0, 0, 0}, {1, 1, 4});
  ASSERT_TRUE(box);
  // Any non-null address serves as a placeholder, since it is only compared. With no test bit set
  // the call must succeed and leave it in place.
  Ring_t* sentinel = reinterpret_cast<Ring_t*>(&box);
  Ring_t* out = sentinel;
  ASSERT_EQ(MeshSelectBadTriangles(box.get(), 0, 10, 0, 0, 0, &out), ERR_OK);
  EXPECT_EQ(out, sentinel);
  struct Case {
    int32_t tests;
    double shortLength, longLength, ratio, angle;
    int count;
  };
  // Side triangles have edges 1, 4 and about 4.12, cap triangles 1, 1 and about 1.41. So all 12
  // have an edge under 2, only the 8 side triangles exceed length 3 or ratio 3.5, and the right
  // angle in every triangle exceeds 89 degrees.
  for (const Case& c : {Case{MESH_BAD_SHORT_EDGE, 2, 0, 0, 0, 12}, Case{MESH_BAD_SHORT_EDGE, 0.5, 0, 0, 0, 0},
                        Case{MESH_BAD_LONG_EDGE, 0, 3, 0, 0, 8}, Case{MESH_BAD_EDGE_RATIO, 0, 0, 3.5, 0, 8},
                        Case{MESH_BAD_WIDE_ANGLE, 0, 0, 0, 89, 12}}) {
    RingGuard g;
    g.ring = sentinel;
    ASSERT_EQ(MeshSelectBadTriangles(box.get(), c.tests, c.shortLength, c.longLength, c.ratio, c.angle, &g.ring),
              ERR_OK);
    if (c.count == 0) {
      EXPECT_EQ(g.ring, sentinel);
      // Nothing was selected, so the guard still holds the placeholder and must not pass it to
      // RingDestroy.
      g.ring = nullptr;
    } else {
      ASSERT_NE(g.ring, sentinel);
      EXPECT_EQ(RingCount(g.ring), c.count) << c.tests;
    }
  }
  EXPECT_EQ(MeshSelectBadTriangles(nullptr, 1, 0, 0, 0, 0, &out), ERR_BAD_ARG);
}

TEST(MeshEdgeClass, OverhangsOfABox) {
  MeshPtr box = BuiltBox({0, 0, 0}, {1, 1, 1});
  ASSERT_TRUE(box);
  RingGuard g;
  ASSERT_EQ(MeshSelectOverhangs(box.get(), 0, nullptr, &g.ring, 0), ERR_OK);
  ASSERT_EQ(RingCount(g.ring), 2);
  for (MeshTriangle_t* t : Items<MeshTriangle_t>(g.ring)) EXPECT_LT(t->normal.z, 0);
  RingGuard far;
  ASSERT_EQ(MeshSelectOverhangs(box.get(), 0, nullptr, &far.ring, 0.5), ERR_OK);
  EXPECT_EQ(RingCount(far.ring), 0);  // every bottom corner lies in z = 0
  // About a frame whose Z axis is world X, the -X face overhangs.
  CvFrame_t frame{};
  // The rows are the frame's axes in world coordinates. With world -X as its Z, the box side whose
  // normal is +X faces down in this frame, and its two triangles are the ones expected.
  frame.axes.m[2] = 1;   // row 0: world Z
  frame.axes.m[4] = 1;   // row 1: world Y
  frame.axes.m[6] = -1;  // row 2 (Z axis): world -X
  RingGuard side;
  ASSERT_EQ(MeshSelectOverhangs(box.get(), 10, &frame, &side.ring, 0), ERR_OK);
  ASSERT_EQ(RingCount(side.ring), 2);
  for (MeshTriangle_t* t : Items<MeshTriangle_t>(side.ring)) EXPECT_GT(t->normal.x, 0.99);
  Ring_t* out = nullptr;
  // The angle has limits on both ends: 91 and -1 are refused, while 0 and 10 were accepted above.
  EXPECT_EQ(MeshSelectOverhangs(box.get(), 91, nullptr, &out, 0), ERR_BAD_ARG);
  EXPECT_EQ(MeshSelectOverhangs(box.get(), -1, nullptr, &out, 0), ERR_BAD_ARG);
}

TEST(MeshEdgeClass, CoplanarRegionOfACubeFace) {
  MeshPtr box = BuiltBox();
  ASSERT_TRUE(box);
  RingGuard g;
  MeshTriangle_t* seed = &box->triangles[2];
  ASSERT_EQ(MeshCoplanarRegion(box.get(), seed, &g.ring), ERR_OK);
  const std::vector<MeshTriangle_t*> tris = Items<MeshTriangle_t>(g.ring);
  ASSERT_EQ(tris.size(), 2u);
  EXPECT_EQ(tris[0], seed);
  EXPECT_NEAR(tris[1]->normal.y, seed->normal.y, 1e-12);
  // The region search leaves no triangle marked, so a following call starts from a clean state.
  for (int32_t i = 0; i < box->triangleCount; ++i) EXPECT_FALSE(box->triangles[i].flags & MESH_F_MARK);
  // A flat strip of many triangles is one region.
  std::vector<double> pts;
  std::vector<int32_t> idx;
  // Column i adds points 2i at y = 0 and 2i + 1 at y = 1. The first square therefore becomes the
  // triples (0, 2, 1) and (1, 2, 3), both wound counterclockwise.
  for (int i = 0; i <= 6; ++i) pts.insert(pts.end(), {static_cast<double>(i), 0, 0, static_cast<double>(i), 1, 0});
  for (int32_t i = 0; i < 6; ++i) idx.insert(idx.end(), {2 * i, 2 * i + 2, 2 * i + 1, 2 * i + 1, 2 * i + 2, 2 * i + 3});
  MeshPtr strip = FromTriples(pts, idx);
  RingGuard s;
  // Triangle 5 lies in the middle of the strip, so the region has to grow in both directions to
  // reach all 12.
  ASSERT_EQ(MeshCoplanarRegion(strip.get(), &strip->triangles[5], &s.ring), ERR_OK);
  EXPECT_EQ(RingCount(s.ring), 12);
  Ring_t* out = nullptr;
  EXPECT_EQ(MeshCoplanarRegion(nullptr, seed, &out), ERR_EMPTY);
}

TEST(MeshEdgeClass, TrianglesInsideMarkedVertices) {
  MeshPtr box = BuiltBox();
  ASSERT_TRUE(box);
  RingGuard verts;
  ASSERT_EQ(RingCreate(sizeof(void*), &verts.ring), ERR_OK);
  for (int32_t i = 0; i < box->vertexCount; ++i) {
    MeshVertex_t* v = &box->vertices[i];
    if (!(v->flags & MESH_F_HIDDEN) && v->z == 1) {
      // The vertex is both marked and put in the ring. A side triangle has at least one corner at
      // z = 0 and so falls outside the set; only the two top triangles have all three corners in
      // it.
      v->flags |= MESH_F_MARK;
      RingAdd(verts.ring, &v);
    }
  }
  ASSERT_EQ(RingCount(verts.ring), 4);
  RingGuard g;
  ASSERT_EQ(MeshTrianglesInsideVertexSet(verts.ring, &g.ring), ERR_OK);
  ASSERT_EQ(RingCount(g.ring), 2);
  for (MeshTriangle_t* t : Items<MeshTriangle_t>(g.ring)) EXPECT_NEAR(t->normal.z, 1, 1e-12);
  for (int32_t i = 0; i < box->triangleCount; ++i) EXPECT_FALSE(box->triangles[i].flags & MESH_F_MARK);
  Ring_t* out = nullptr;
  EXPECT_EQ(MeshTrianglesInsideVertexSet(nullptr, &out), ERR_BAD_ARG);
}

TEST(MeshEdgeClass, VertexTrianglesAndFlatCorners) {
  // A corner where three faces meet, each one triangle: a tetrahedron corner.
  MeshPtr tet = FromTriples({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
  ASSERT_TRUE(tet);
  RingGuard g;
  ASSERT_EQ(MeshVertexTriangles(&tet->vertices[0], &g.ring), ERR_OK);
  EXPECT_EQ(RingCount(g.ring), 3);
  // Unlike the region search, this call leaves its result marked. Triangle 3 does not touch vertex
  // 0 and stays unmarked.
  for (MeshTriangle_t* t : Items<MeshTriangle_t>(g.ring)) EXPECT_TRUE(t->flags & MESH_F_MARK);
  EXPECT_FALSE(tet->triangles[3].flags & MESH_F_MARK);
  // At every corner two of the three faces are coordinate planes, whose
  // normals meet at 90 degrees; the slanted face meets them at about 125.
  struct Case {
    double angle;
    int count;
  };
  // A corner is selected when two of its faces meet at less than the limit. The smallest angle at
  // each of the four corners is 90, so 45 and 85 select none and 95 selects all.
  for (const Case& c : {Case{45, 0}, Case{85, 0}, Case{95, 4}}) {
    Ring_t* sentinel = reinterpret_cast<Ring_t*>(&g);
    RingGuard corners;
    corners.ring = sentinel;
    ASSERT_EQ(MeshSelectFlatCornerVertices(tet.get(), &corners.ring, c.angle), ERR_OK);
    if (c.count == 0) {
      EXPECT_EQ(corners.ring, sentinel);
      corners.ring = nullptr;
    } else {
      ASSERT_NE(corners.ring, sentinel) << c.angle;
      EXPECT_EQ(RingCount(corners.ring), c.count) << c.angle;
    }
  }
  // A vertex without edges gives ERR_FAILED, whereas a null vertex gives ERR_BAD_ARG.
  MeshVertex_t lonely{};
  Ring_t* out = nullptr;
  EXPECT_EQ(MeshVertexTriangles(&lonely, &out), ERR_FAILED);
  EXPECT_EQ(MeshVertexTriangles(nullptr, &out), ERR_BAD_ARG);
  EXPECT_EQ(MeshSelectFlatCornerVertices(nullptr, &out, 10), ERR_FAILED);
}

}  // namespace
