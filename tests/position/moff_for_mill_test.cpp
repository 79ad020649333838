/*
 * Checks the pieces built from a mesh for a given tool: shifted triangles, strips beside edges and
 * circles around vertices. The mesh needs its topology first; then MoffBuildMesh fills a record,
 * whose arrays are copied out and compared with hand-worked values. Further tests cover refused
 * arguments, a cancelled rebuild and the single-edge helpers. The broadest one drops several tools
 * on a random surface by brute force and asks that the element touched has a piece over the query
 * point.
 */
#include "position/MoffForMill.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "base/progress.h"
#include "mesh/MeshEdgeClass.h"
#include "tests/support/contact_tools.h"
#include "tests/support/drop_reference.h"
#include "tests/support/mesh_fixtures.h"
#include "tools/mtoolShape.h"

namespace {

using meshtest::AddTri;
using meshtest::MeshPtr;
using meshtest::NewMesh;

struct RecordOwner {
  // Starting at null lets the first build create the record and later builds refill it; the
  // destructor frees it also when an ASSERT leaves the test early.
  MoffMesh_t* r = nullptr;
  ~RecordOwner() { MoffMeshFree(&r); }
};

template <class T>
std::vector<T> Items(const DArray_t* a) {
  // The elements are copied, but pointers inside them still refer to the mesh. T must be the
  // array's real element type, since the cast is unchecked; a null array gives an empty vector.
  std::vector<T> out;
  for (int i = 0; a != nullptr && i < a->count; ++i) out.push_back(*static_cast<const T*>(DArrayGetElement(a, i)));
  return out;
}

MeshPtr LevelSquare(double z) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{0, 0, z}, Vec3_t{10, 0, z}, Vec3_t{10, 10, z});
  AddTri(m.get(), Vec3_t{0, 0, z}, Vec3_t{10, 10, z}, Vec3_t{0, 10, z});
  // An ASSERT returns without a value, so it cannot be used in a function that returns the mesh.
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

TEST(MoffBuildMesh, LevelMeshGetsPiecesOnlyOnItsBoundary) {
  MeshPtr m = LevelSquare(2.0);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  RecordOwner rec;
  ASSERT_EQ(MoffBuildMesh(0.01, ball.get(), m.get(), &rec.r), ERR_OK);
  for (const MoffTriangle_t& t : Items<MoffTriangle_t>(rec.r->triangles)) {
    // A ball touches a level face with its lowest point, so contact and tip have the same x. The
    // count after the loop shows that it did not run over an empty list.
    EXPECT_NEAR(t.offset.x, 0.0, 1e-12);
    EXPECT_NEAR(t.offset.z, 0.0, 1e-12);
  }
  EXPECT_EQ(static_cast<int>(Items<MoffTriangle_t>(rec.r->triangles).size()), 2);
  const auto edges = Items<MoffEdge_t>(rec.r->edges);
  EXPECT_EQ(static_cast<int>(edges.size()), 4);  // the diagonal between coinciding faces has none
  for (const MoffEdge_t& e : edges) {
    // One side without a face marks an edge of the outer boundary.
    EXPECT_EQ(e.edge->t1 == nullptr || e.edge->t0 == nullptr, true);
    Vec3_t c[4];
    MoffEdgeCorners(&e, c);
    EXPECT_NEAR(std::fabs(e.acrossMax - e.acrossMin), 10.0, 1e-5);  // the tips for +n and -n, 2 R apart
  }
  EXPECT_GT(Items<MoffVertex_t>(rec.r->vertices).size(), 0u);
  // Copied before the rebuild, which works on the same record and changes the stamp.
  const int32_t stamp = rec.r->stamp;
  ASSERT_EQ(MoffBuildMesh(0.01, ball.get(), m.get(), &rec.r), ERR_OK);  // a rebuild refills
  EXPECT_EQ(static_cast<int>(Items<MoffEdge_t>(rec.r->edges).size()), 4);
  EXPECT_NE(rec.r->stamp, stamp);
}

TEST(MoffBuildMesh, BadArguments) {
  MeshPtr m = LevelSquare(0.0);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  RecordOwner rec;
  EXPECT_EQ(MoffBuildMesh(0.01, nullptr, m.get(), &rec.r), ERR_EMPTY);
  EXPECT_EQ(MoffBuildMesh(0.01, ball.get(), nullptr, &rec.r), ERR_EMPTY);
  EXPECT_EQ(MoffBuildMesh(0.0, ball.get(), m.get(), &rec.r), ERR_BAD_ARG);
  // NaN compares false with every number, so a check written as tol <= 0 alone would let it
  // through.
  EXPECT_EQ(MoffBuildMesh(std::nan(""), ball.get(), m.get(), &rec.r), ERR_BAD_ARG);
  MeshPtr empty = NewMesh();
  EXPECT_EQ(MoffBuildMesh(0.01, ball.get(), empty.get(), &rec.r), ERR_BAD_ARG);
}

struct CancelAtPoll : CProgressMessagePump {
  // Requests the abort while the build asks for messages and reports none waiting, so the build
  // meets the request during its own polling.
  bool HasPendingMessage() override {
    ProgressRequestAbort();
    return false;
  }
  bool PumpMessage() override { return true; }
  void PostQuit(int) override {}
};

TEST(MoffBuildMesh, CancelledBuildFailsAndKeepsTheOldStamp) {
  MeshPtr m = LevelSquare(0.0);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  RecordOwner rec;
  ASSERT_EQ(MoffBuildMesh(0.01, ball.get(), m.get(), &rec.r), ERR_OK);
  // Both stamps are taken after a good build, to show that the failed one moves neither.
  const int32_t stamp = rec.r->stamp, meshStamp = m->stamp;
  ProgressResetForTests();
  CancelAtPoll pump;
  ProgressSetMessagePump(&pump);
  EXPECT_EQ(MoffBuildMesh(0.01, ball.get(), m.get(), &rec.r), ERR_CANCELLED);
  // Progress state is shared by the whole process; an abort request left standing could cancel
  // builds in later tests.
  ProgressResetForTests();
  EXPECT_EQ(rec.r->stamp, stamp);
  EXPECT_EQ(m->stamp, meshStamp);
}

TEST(MoffEdgePiece, VerticalEdgeGetsNoneAndTheFrameIsTheLeftOne) {
  MeshPtr m = NewMesh();
  // A wall along +x: the edge at its foot and its top.
  meshtest::AddQuad(m.get(), Vec3_t{0, 0, 0}, Vec3_t{10, 0, 0}, Vec3_t{0, 0, 5});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  // The angle whose cosine is (R - tolerance) / R, here 4.990001 / 5.000001 = 0.998, so an arc cut
  // into such steps stays within the tolerance of its chords.
  const double step = std::acos((5.000001 - 0.01) / 5.000001);
  EXPECT_NEAR(step, 0.06326, 1e-5);
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    MeshEdge_t* e = &m->edges[i];
    if (MeshIsHidden(e->flags)) continue;
    float f[4];
    // Both ends have the same x and y, so the edge has no direction seen from above and no strip
    // can be laid beside it.
    const bool vertical = e->end0->x == e->end1->x && e->end0->y == e->end1->y;
    const int32_t made = MoffEdgePiece(step, ball.get(), e, f);
    if (vertical) {
      EXPECT_EQ(made, 0);
    }
  }
  // The corners of a piece lie left (across > 0) of the edge direction.
  MoffEdge_t piece{nullptr, 0.0f, 1.0f, 0.5f, 2.0f, 0, {}};
  // Finds the wall's foot, the visible edge with both ends at z = 0.
  for (int32_t i = 0; i < m->edgeCount; ++i)
    if (!MeshIsHidden(m->edges[i].flags) && m->edges[i].end0->z == 0 && m->edges[i].end1->z == 0)
      piece.edge = &m->edges[i];
  ASSERT_NE(piece.edge, nullptr);
  Vec3_t c[4];
  MoffEdgeCorners(&piece, c);
  const double dx = piece.edge->end1->x - piece.edge->end0->x;  // +10 or -10 along x
  // From corner 0 to corner 1 the piece runs across from 0.5 to 2.0, which is 1.5 to the left.
  // Left of +x is +y and left of -x is -y, so the sign follows the direction the mesh gave the
  // edge.
  EXPECT_NEAR(c[1].y - c[0].y, dx > 0 ? 1.5 : -1.5, 1e-6);
}

TEST(MoffVertexCircle, CappedAtTheReach) {
  MeshPtr m = LevelSquare(0.0);
  MToolPtr flat = MakeContactTool(TOOL_FLAT, false);
  RecordOwner rec;
  ASSERT_EQ(MoffBuildMesh(0.01, flat.get(), m.get(), &rec.r), ERR_OK);
  for (const MoffVertex_t& v : Items<MoffVertex_t>(rec.r->vertices)) {
    EXPECT_LE(v.radius, MToolMaxRadius(1e-6, flat.get()) + 1e-6);
    // A circle that has grown to the cap must sit on the vertex itself; smaller ones may have
    // their centre elsewhere and are not checked for it.
    if (std::fabs(v.radius - (MToolMaxRadius(1e-6, flat.get()) + 4e-7)) < 1e-5) {
      EXPECT_NEAR(v.centreX, v.vertex->x, 1e-5);
      EXPECT_NEAR(v.centreY, v.vertex->y, 1e-5);
    }
  }
}

// The element of every brute-force contact has a piece whose footprint,
// grown by the build's tolerance, holds the query point.
TEST(MoffBuildMesh, PiecesCoverEveryContact) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  MeshPtr m = NewMesh(2048);
  const int n = 8;
  std::vector<double> h((n + 1) * (n + 1));
  for (double& z : h) z = 1.5 * u(rng);
  // Grid points lie 2 apart, from -8 at index 0 to 8 at index 8; the heights are stored with j
  // running fastest, nine to a row.
  auto P = [&](int i, int j) { return Vec3_t{i * 2.0 - 8.0, j * 2.0 - 8.0, h[i * (n + 1) + j]}; };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // Both triangles of a square use the same diagonal and neighbours use the same corner
      // points, so the topology can join them along shared edges.
      AddTri(m.get(), P(i, j), P(i + 1, j), P(i + 1, j + 1));
      AddTri(m.get(), P(i, j), P(i + 1, j + 1), P(i, j + 1));
    }
  meshtest::AddBox(m.get(), Vec3_t{-3, -3, 1.0}, Vec3_t{1, 2, 4.0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  const double tol = 0.01;
  for (int32_t kind : {TOOL_BALL, TOOL_CRAD, TOOL_FLAT, TOOL_VEE, TOOL_TAPER_BALL, TOOL_CHAMFER}) {
    MToolPtr tool = MakeContactTool(kind, false);
    RecordOwner rec;
    ASSERT_EQ(MoffBuildMesh(tol, tool.get(), m.get(), &rec.r), ERR_OK);
    // The judge works from the tool's profile and the mesh alone, not from the record under test.
    const ref::Profile pr = ref::ProfileOf(*tool);
    int checked = 0;
    for (int k = 0; k < 300; ++k) {
      // Queries reach 9, one beyond the surface, so that contacts on its outer edges and corners
      // occur too.
      const double qx = 9.0 * u(rng), qy = 9.0 * u(rng);
      ref::Drop d;
      ref::BruteDropMesh(pr, m.get(), qx, qy, &d);
      if (!d.found) continue;
      bool covered = false;
      // The contact's kind selects the pieces to search: 1 for a face, 2 for an edge, otherwise a
      // vertex.
      if (d.kind == 1) {
        for (const MoffTriangle_t& t : Items<MoffTriangle_t>(rec.r->triangles)) {
          if (t.triangle != d.element) continue;
          Vec3_t v[3], s[3];
          // The second set of corners is the shifted triangle, the places of the tool's axis at
          // which it touches this face, so the query is tested against that one.
          ASSERT_EQ(MoffTriangleCorners(&t, v, s), ERR_OK);
          covered = ref::InsideXY(s[0], s[1], s[2], qx, qy, 1e-6);
        }
      } else if (d.kind == 2) {
        const auto* e = static_cast<const MeshEdge_t*>(d.element);
        if (MeshEdgeIsConvex(e) == 0) continue;  // a valley's contact is also a face's
        // An edge inside a plane face ties with the face's boundary edges,
        // whose pieces hold the query; the brute force names either.
        if (e->t0 != nullptr && e->t1 != nullptr && std::fabs(e->t0->normal.x - e->t1->normal.x) <= 1e-12 &&
            std::fabs(e->t0->normal.y - e->t1->normal.y) <= 1e-12 && std::fabs(e->t0->normal.z - e->t1->normal.z) <= 1e-12)
          continue;
        for (const MoffEdge_t& p : Items<MoffEdge_t>(rec.r->edges)) {
          if (p.edge != e) continue;
          double dx, dy, L;
          ASSERT_EQ(MoffEdgeFrame(e, &dx, &dy, &L), 1);
          const double rx = qx - e->end0->x, ry = qy - e->end0->y;
          // Turns the query into the edge's own frame, with across positive to the left. For
          // direction (1, 0) and an offset of (3, 2) from the edge's start, along is 3 and across
          // is 2.
          const double along = rx * dx + ry * dy, across = -rx * dy + ry * dx;
          covered = along >= p.alongMin - tol && along <= p.alongMax + tol && across >= p.acrossMin - tol &&
                    across <= p.acrossMax + tol;
        }
        // A contact at an end of the edge is its vertex's: the circles cover it.
        for (const MoffVertex_t& c : Items<MoffVertex_t>(rec.r->vertices))
          if (!covered && (c.vertex == e->end0 || c.vertex == e->end1))
            covered = std::hypot(qx - c.centreX, qy - c.centreY) <= c.radius + tol;
      } else {
        const auto* v = static_cast<const MeshVertex_t*>(d.element);
        for (const MoffVertex_t& c : Items<MoffVertex_t>(rec.r->vertices))
          if (c.vertex == v) covered = std::hypot(qx - c.centreX, qy - c.centreY) <= c.radius + tol;
      }
      // Reached only by contacts that were really judged; the skipped ones do not count towards
      // the minimum below.
      ++checked;
      EXPECT_TRUE(covered) << "kind " << kind << " element kind " << d.kind << " q " << qx << " " << qy;
    }
    // Required for each tool separately, so that no shape passes with too few contacts.
    EXPECT_GT(checked, 100);
  }
}

TEST(MoffEdgeQuad, RidgeGivesFourTips) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), Vec3_t{0, 0, 0}, Vec3_t{10, 0, 0}, Vec3_t{5, 5, 5});
  // The shared ends are listed in reverse order here, which makes both normals point up.
  AddTri(m.get(), Vec3_t{10, 0, 0}, Vec3_t{0, 0, 0}, Vec3_t{5, -5, 5});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  MToolPtr ball = MakeContactTool(TOOL_BALL, false);
  int quads = 0;
  for (int32_t i = 0; i < m->edgeCount; ++i) {
    Vec3_t c[4];
    // The result is the number of corners. Boundary edges are tried as well, and one edge with all
    // four is enough for the test.
    if (MoffEdgeQuad(ball.get(), &m->edges[i], c) == 4) ++quads;
  }
  EXPECT_GT(quads, 0);
}

}  // namespace
