// Plane sections and point queries: a box cut at mid-height, an open strip,
// a plane through a face, the selecting form, section lines, rays from
// inside a box and meshes inside a trace.
#include "mesh/MeshSection.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/geomath.h"
#include "tests/support/mesh_fixtures.h"
#include "trace/traceMeasure.h"

using namespace meshtest;

namespace {

// Builds small meshes whose plane sections, ray hits and containment can be worked out by hand,
// runs the mesh functions on them and checks the curves, hits and flags that come back. Curves are
// judged by how many there are, their length and where their points lie, not by the order of the
// points. A section hands back its list through an out pointer; most tests check the return code
// first and then give the list to a unique_ptr with this deleter, so a later assertion that leaves
// the test early still frees it.
struct ListDeleter {
  // TraceFreeList wants the address of the pointer, so it gets that of the local parameter.
  // unique_ptr does not call its deleter on null, so a section that gave no curve needs no special
  // case.
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};

// Needs a trace with at least one node, since the first is read before any test. A closed curve
// shows up as a first and last point that lie together, which is what the loop tests compare.
std::vector<Vec3_t> Points(const Trace_t* t) {
  std::vector<Vec3_t> out;
  const RingNode_t* n = t->nodes;
  // The nodes form a ring, so the start node is also the end mark; testing for it at the top would
  // stop before the first point.
  do {
    out.push_back(TraceVertexPos(TraceNodeVertex(n)));
    n = RingNodeNext(n);
  } while (n != t->nodes);
  return out;
}

// A strip of triangles along x from 0 to n, y from 0 to 1, in z = 0.
MeshPtr Strip(int n) {
  MeshPtr m = NewMesh();
  // Quad i spans x from i to i + 1, so neighbours repeat their common side; topology is built
  // once, after the last quad.
  for (int i = 0; i < n; ++i) AddQuad(m.get(), {double(i), 0, 0}, {1, 0, 0}, {0, 1, 0});
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  EXPECT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  return m;
}

TEST(MeshPlaneSection, BoxAtMidHeightGivesOneClosedLoop) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 1});
  const Vec3_t point{0.3, 0.3, 0.5}, normal{0, 0, 1};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, box.get(), 0.001, 0, 0, &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  ASSERT_EQ(BsListCount(out), 1);
  const std::vector<Vec3_t> pts = Points(out->trace);
  // The closing gap is held to the same 0.001 that was passed to the section call.
  EXPECT_LE(geo::Dist(pts.front(), pts.back()), 0.001);
  double length = 0;
  ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
  // The cut is a 2 by 1 rectangle, so the outline measures 2 * (2 + 1) = 6.
  EXPECT_NEAR(length, 6.0, 1e-6);
  for (const Vec3_t& p : pts) {
    EXPECT_NEAR(p.z, 0.5, 1e-7);
    // On the outline of the box's side faces.
    const bool onSide = std::fabs(p.x) < 1e-7 || std::fabs(p.x - 2) < 1e-7 || std::fabs(p.y) < 1e-7 ||
                        std::fabs(p.y - 1) < 1e-7;
    EXPECT_TRUE(onSide) << p.x << " " << p.y;
  }
  // Every vertex keeps its class.
  for (int32_t i = 0; i < box->vertexCount; ++i) {
    const MeshVertex_t& v = box->vertices[i];
    if (v.flags & MESH_F_HIDDEN) continue;
    // The visible corners have z of 0 or 1 and the plane is at 0.5, so each must carry exactly one
    // of the two flags. The mark must be clear again by the time the call returns.
    EXPECT_EQ((v.flags & MESH_F_ABOVE_PLANE) != 0, v.z > 0.5);
    EXPECT_EQ((v.flags & MESH_F_BELOW_PLANE) != 0, v.z < 0.5);
    EXPECT_FALSE(v.flags & MESH_F_MARK);
  }
}

TEST(MeshPlaneSection, BoxGivesOneLoopWhereverTheWalkStarts) {
  // Inward and outward boxes number and orient their triangles differently,
  // so the walks start at different places.
  for (int inward = 0; inward < 2; ++inward) {
    for (double z : {0.1, 0.37, 0.5, 0.93}) {
      // Each cut gets a newly built box, so flags set on the vertices by one section cannot
      // influence the next.
      MeshPtr box = BuiltBox({-1, 0, 0}, {1, 3, 1}, true, inward != 0);
      const Vec3_t point{0, 0, z}, normal{0, 0, 1};
      TraceListNode_t* out = nullptr;
      ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, box.get(), 0.001, 0, 0, &out), ERR_OK);
      std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
      ASSERT_EQ(BsListCount(out), 1) << inward << " " << z;
      double length = 0;
      ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
      // The box is 2 by 3 in plan at every height, so each cut measures 2 * (2 + 3) = 10.
      EXPECT_NEAR(length, 10.0, 1e-6) << inward << " " << z;
      const std::vector<Vec3_t> pts = Points(out->trace);
      EXPECT_LE(geo::Dist(pts.front(), pts.back()), 0.001);
    }
  }
}

TEST(MeshPlaneSection, SphereGivesOneCircleOfItsLatitude) {
  MeshPtr sphere = NewMesh(4000);
  AddSphereSoup(sphere.get(), 1.0, 24, 36);
  ASSERT_EQ(MeshBuildTopology(sphere.get()), ERR_OK);
  const Vec3_t point{0, 0, 0.3}, normal{0, 0, 1};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, sphere.get(), 0.001, 0, 0, &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  ASSERT_EQ(BsListCount(out), 1);
  double length = 0;
  ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
  // A polygon inscribed in the circle of radius sqrt(1 - 0.09).
  const double circle = 2 * M_PI * std::sqrt(1 - 0.09);
  EXPECT_LT(length, circle);
  EXPECT_GT(length, 0.98 * circle);
  for (const Vec3_t& p : Points(out->trace)) EXPECT_NEAR(p.z, 0.3, 1e-6);
}

TEST(MeshPlaneSection, OpenStripAcrossItsWidthGivesOneChain) {
  MeshPtr strip = Strip(3);
  // Cuts the middle quad halfway, from y = 0 to y = 1. Both ends lie on the strip's border, so the
  // chain has length 1 and must not be reported as closed.
  const Vec3_t point{1.5, 0, 0}, normal{1, 0, 0};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, strip.get(), 0.001, 0, 0, &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  ASSERT_EQ(BsListCount(out), 1);
  double length = 0;
  ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
  EXPECT_NEAR(length, 1.0, 1e-9);
  EXPECT_FALSE(TraceIsClosed(out->trace));
}

TEST(MeshPlaneSection, StripAlongItsLengthGivesOneChainThroughAllTriangles) {
  MeshPtr strip = Strip(4);
  // y = 0.3 passes between the two rows of corners and crosses both triangles of all four quads. A
  // count of 1 with length 4 shows that the pieces were joined end to end.
  const Vec3_t point{0, 0.3, 0}, normal{0, 1, 0};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, strip.get(), 0.001, 0, 0, &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  ASSERT_EQ(BsListCount(out), 1);
  double length = 0;
  ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
  EXPECT_NEAR(length, 4.0, 1e-6);
}

TEST(MeshPlaneSection, PlaneThroughTheTopFaceStaysOnIt) {
  // Each rim edge lies in the plane; only its first triangle is walked, so
  // what comes out (if anything) lies on the top face, and no mark is left.
  MeshPtr box = BuiltBox();
  const Vec3_t point{0, 0, 1}, normal{0, 0, 1};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSection(&point, nullptr, &normal, box.get(), 0.001, 0, 0, &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  // TraceListNext leads from the last entry back to the first, so that step is turned into null to
  // end after one round. An empty list is null at once and skips the loop, which this test
  // accepts.
  for (const TraceListNode_t* n = out; n != nullptr; n = TraceListNext(n) == out ? nullptr : TraceListNext(n)) {
    for (const Vec3_t& p : Points(n->trace)) {
      EXPECT_NEAR(p.z, 1.0, 1e-9);
      EXPECT_GE(p.x, -1e-9);
      EXPECT_LE(p.x, 1 + 1e-9);
    }
  }
  for (int32_t i = 0; i < box->triangleCount; ++i) EXPECT_FALSE(box->triangles[i].flags & MESH_F_MARK);
  for (int32_t i = 0; i < box->edgeCount; ++i) EXPECT_FALSE(box->edges[i].flags & MESH_F_MARK);
  for (int32_t i = 0; i < box->vertexCount; ++i) {
    const MeshVertex_t& v = box->vertices[i];
    if (v.flags & MESH_F_HIDDEN) continue;
    // Corners at z = 1 lie in the plane and must not count as below it; those at z = 0 must.
    EXPECT_EQ((v.flags & MESH_F_BELOW_PLANE) != 0, v.z < 1);
  }
}

TEST(MeshPlaneSection, SelectingFormKeepsTheCurveBetweenTwoPoints) {
  MeshPtr strip = Strip(3);
  const Vec3_t normal{1, 0, 0};
  const Vec3_t start{1.5, 0, 0}, end{1.5, 1, 0};
  TraceListNode_t* out = nullptr;
  // The 1 after the tolerance asks for the selecting form; the other tests pass 0. Here out is
  // freed by hand between calls because the same variable is used again.
  ASSERT_EQ(MeshPlaneSection(&start, &end, &normal, strip.get(), 0.001, 1, 0, &out), ERR_OK);
  ASSERT_EQ(BsListCount(out), 1);
  TraceFreeList(&out);
  // No end near the plane point: nothing, and still success.
  const Vec3_t away{1.5, 0.5, 3};
  ASSERT_EQ(MeshPlaneSection(&away, &end, &normal, strip.get(), 0.001, 1, 0, &out), ERR_OK);
  EXPECT_EQ(out, nullptr);
  // Without a second point, a curve that starts at the plane point is still kept.
  ASSERT_EQ(MeshPlaneSection(&start, nullptr, &normal, strip.get(), 0.001, 1, 0, &out), ERR_OK);
  EXPECT_EQ(BsListCount(out), 1);
  TraceFreeList(&out);
  EXPECT_EQ(MeshPlaneSection(&start, nullptr, &normal, nullptr, 0.001, 0, 0, &out), ERR_BAD_ARG);
}

TEST(MeshPlaneSectionLines, BoxAtMidHeightJoinsIntoOneLoop) {
  MeshPtr box = BuiltBox({0, 0, 0}, {2, 1, 1});
  const Vec3_t point{0, 0, 0.5}, normal{0, 0, 1};
  TraceListNode_t* out = nullptr;
  ASSERT_EQ(MeshPlaneSectionLines(&point, &normal, box.get(), &out), ERR_OK);
  std::unique_ptr<TraceListNode_t, ListDeleter> owned(out);
  ASSERT_EQ(BsListCount(out), 1);
  double length = 0;
  ASSERT_EQ(TraceLength(out->trace, &length), ERR_OK);
  EXPECT_NEAR(length, 6.0, 1e-6);
  // owned has its own copy of the pointer, so the first list is freed whatever this call does to
  // out.
  EXPECT_EQ(MeshPlaneSectionLines(&point, &normal, nullptr, &out), ERR_BAD_ARG);
}

TEST(MeshRayFirstHit, RayFromInsideABoxHitsTheFaceInFront) {
  MeshPtr box = BuiltBox();
  // The directions need not have unit length: {0, 0, 2} from z = 0.3 must hit z = 1 at distance
  // 0.7, not at the ray parameter 0.35.
  const struct {
    Vec3_t dir;
    double x, y, z;
  } cases[] = {
      {{1, 0, 0}, 1, 0.4, 0.3}, {{-1, 0, 0}, 0, 0.4, 0.3}, {{0, 0, 2}, 0.5, 0.4, 1}, {{0, -1, 0}, 0.5, 0, 0.3}};
  for (const auto& c : cases) {
    const Vec3_t origin{0.5, 0.4, 0.3};
    Vec3_t hit{};
    MeshTriangle_t* t = nullptr;
    double distance = 0;
    ASSERT_EQ(MeshRayFirstHit(box.get(), &origin, &c.dir, &hit, &t, &distance), ERR_OK);
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(hit.x, c.x, 1e-9);
    EXPECT_NEAR(hit.y, c.y, 1e-9);
    EXPECT_NEAR(hit.z, c.z, 1e-9);
    EXPECT_NEAR(distance, geo::Dist(origin, hit), 1e-12);
    // From inside, the face in front has its outward normal along the ray. Dividing by the length
    // of dir leaves the cosine, which is 1 for these axis directions.
    EXPECT_NEAR(geo::Dot(t->normal, c.dir) / geo::Len(c.dir), 1.0, 1e-9);
  }
  // A ray beside the box meets nothing.
  const Vec3_t origin{5, 5, 5}, dir{1, 0, 0};
  // Starts as a non-null dummy that is never dereferenced, so the null check below proves that a
  // miss resets it.
  MeshTriangle_t* t = reinterpret_cast<MeshTriangle_t*>(1);
  Vec3_t hit{};
  EXPECT_EQ(MeshRayFirstHit(box.get(), &origin, &dir, &hit, &t, nullptr), ERR_OK);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(MeshRayFirstHit(nullptr, &origin, &dir, &hit, &t, nullptr), ERR_BAD_ARG);
}

TEST(MeshRayFirstHit, CoincidentTrianglesLowerIndexWins) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  AddTri(m.get(), {0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  ASSERT_EQ(MeshBuildTopologyTol(-1, m.get()), ERR_OK);
  const Vec3_t origin{0.2, 0.2, 0}, dir{0, 0, 1};
  MeshTriangle_t* t = nullptr;
  Vec3_t hit{};
  ASSERT_EQ(MeshRayFirstHit(m.get(), &origin, &dir, &hit, &t, nullptr), ERR_OK);
  ASSERT_NE(t, nullptr);
  // Hidden triangles cannot win, so the expected one is the lowest index still visible. The
  // pointer is compared because the hit point and distance are the same for both triangles.
  int32_t first = 0;
  while (m->triangles[first].flags & MESH_F_HIDDEN) ++first;
  EXPECT_EQ(t, &m->triangles[first]);
}

// The first corner is repeated as the fifth point to close the outline. The caller owns the trace
// and frees it with RingDestroy.
Trace_t* Square(double lo, double hi) {
  Trace_t* t = nullptr;
  const Vec3_t pts[5] = {{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}, {lo, lo, 0}};
  for (const Vec3_t& p : pts) TraceAddPoint(&p, &t);
  return t;
}

TEST(MeshInsideTrace, BoundaryCountsAsInside) {
  MeshPtr box = BuiltBox();
  CvFrame_t frame{};
  // Ones on the diagonal make the frame's axes the world axes, so the box is seen as the unit
  // square in x and y.
  frame.axes.m[0] = frame.axes.m[4] = frame.axes.m[8] = 1;
  // 0 to 1 coincides with the box outline and -1 to 2 surrounds it. 0.1 to 1 leaves out the strip
  // below 0.1, and 0.5 to 3 covers only one quarter of the box, so both give 0.
  const struct {
    double lo, hi;
    int32_t expected;
  } cases[] = {{0, 1, 1}, {-1, 2, 1}, {0.1, 1, 0}, {0.5, 3, 0}};
  for (const auto& c : cases) {
    Trace_t* t = Square(c.lo, c.hi);
    int32_t inside = -1;
    ASSERT_EQ(MeshInsideTrace(&frame, t, box.get(), &inside), ERR_OK);
    EXPECT_EQ(inside, c.expected) << c.lo << " " << c.hi;
    // The trace is back in world coordinates.
    EXPECT_NEAR(TraceFirstVertex(t)->x, c.lo, 1e-12);
    RingDestroy(&t);
  }
  // Starts at 7 so that the 0 must have been written by the call: a null trace holds nothing, yet
  // is no error.
  int32_t inside = 7;
  EXPECT_EQ(MeshInsideTrace(&frame, nullptr, box.get(), &inside), ERR_OK);
  EXPECT_EQ(inside, 0);
}

}  // namespace
