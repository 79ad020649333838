// Mesh transforms and their inverses: translation, mirroring, rotation,
// scaling with single-precision rounding, frames, 4x4 matrices, normals and
// change stamps.
#include "mesh/MeshXform.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh/MeshCheck.h"
#include "mesh/MeshMeasure.h"
#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

// Largest coordinate difference between two meshes of the same layout.
double MaxVertexDiff(const Mesh_t* a, const Mesh_t* b) {
  // Vertices are paired by index and the loop runs to the count of a, so b needs at least as many
  // vertices in the same order. The result is the largest gap along a single axis, not a distance
  // between points.
  double d = 0;
  for (int i = 0; i < a->vertexCount; ++i) {
    d = std::fmax(d, std::fabs(a->vertices[i].x - b->vertices[i].x));
    d = std::fmax(d, std::fabs(a->vertices[i].y - b->vertices[i].y));
    d = std::fmax(d, std::fabs(a->vertices[i].z - b->vertices[i].z));
  }
  return d;
}

// Pairs triangles by index, as MaxVertexDiff does with vertices. A triangle hidden in a is left
// out of the comparison; the flags of b are not read.
double MaxNormalDiff(const Mesh_t* a, const Mesh_t* b) {
  double d = 0;
  for (int i = 0; i < a->triangleCount; ++i) {
    if (a->triangles[i].flags & MESH_F_HIDDEN) continue;
    d = std::fmax(d, std::fabs(a->triangles[i].normal.x - b->triangles[i].normal.x));
    d = std::fmax(d, std::fabs(a->triangles[i].normal.y - b->triangles[i].normal.y));
    d = std::fmax(d, std::fabs(a->triangles[i].normal.z - b->triangles[i].normal.z));
  }
  return d;
}

// The arguments are fixed, so two calls build the same layout. The round-trip tests rely on this:
// they transform one sphere and compare it index by index with a second one left as built.
MeshPtr Sphere() {
  MeshPtr m = NewMesh(1000);
  AddSphereSoup(m.get(), 3, 10, 16, 0.05);
  MeshBuildTopology(m.get());
  return m;
}

// The box spans 0 to 1 on each axis before the move, so the shift (1.5, -2, 3) puts its lowest y
// at -2 and its highest z at 1 + 3 = 4. These numbers are exact in binary, which allows plain
// equality.
TEST(MeshTranslate, MovesVerticesAndBoxAndDrawsAStamp) {
  MeshPtr m = BuiltBox();
  int32_t stamp = m->stamp;
  const Vec3_t zero{0, 0, 0}, v{1.5, -2, 3};
  // A zero shift changes nothing and must keep the stamp, so that holders of the old stamp do not
  // see a change.
  MeshTranslate(m.get(), &zero);
  EXPECT_EQ(m->stamp, stamp);
  MeshTranslate(m.get(), &v);
  EXPECT_NE(m->stamp, stamp);
  EXPECT_EQ(m->vertices[0].x, 1.5);
  EXPECT_EQ(m->box.min[1], -2.0);
  EXPECT_EQ(m->box.max[2], 4.0);
  // A shift leaves directions alone, so the normal still has unit length along z.
  EXPECT_DOUBLE_EQ(m->triangles[2].normal.z, 1.0);
  ASSERT_EQ(MeshMoveToOrigin(m.get()), ERR_OK);
  Box_t box;
  ASSERT_EQ(MeshBoundingBox(nullptr, m.get(), &box), ERR_OK);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box.min[k], 0.0);
  EXPECT_EQ(MeshMoveToOrigin(nullptr), ERR_EMPTY);
  // There is no result to check here: the call on a null mesh just has to return.
  MeshTranslate(nullptr, &v);
}

// The angle is in radians and turns counter-clockwise about z, so (1, 0, 0) goes to (0, 1, 0). The
// cosine of M_PI / 2 is about 6e-17 in doubles rather than zero, hence the tolerance.
TEST(MeshRotate, QuarterTurnAndBack) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {1, 0, 0}, {1, 1, 0}, {0, 1, 1});
  MeshComputeNormals(m.get());
  const Vec3_t origin{0, 0, 0}, z{0, 0, 1};
  const int32_t stamp = m->stamp;
  MeshRotate(m.get(), &origin, &z, 0);
  EXPECT_EQ(m->stamp, stamp);
  MeshRotate(m.get(), &origin, &z, M_PI / 2);
  EXPECT_NE(m->stamp, stamp);
  EXPECT_NEAR(m->vertices[0].x, 0.0, 1e-15);
  EXPECT_NEAR(m->vertices[0].y, 1.0, 1e-15);
  // About an axis through another point, there and back.
  MeshPtr s = Sphere(), ref = Sphere();
  const Vec3_t p{1, 2, 3};
  Vec3_t axis{1, 1, 1};
  // The axis (1, 1, 1) has length sqrt(3) and is brought to unit length before it is used for the
  // rotation.
  VecNormalize(&axis);
  MeshRotate(s.get(), &p, &axis, 0.7);
  // Shows that the first turn really moved the sphere; a rotation that did nothing would also pass
  // the there-and-back check below.
  EXPECT_GT(MaxVertexDiff(s.get(), ref.get()), 0.1);
  MeshRotate(s.get(), &p, &axis, -0.7);
  EXPECT_LT(MaxVertexDiff(s.get(), ref.get()), 1e-12);
  EXPECT_LT(MaxNormalDiff(s.get(), ref.get()), 1e-9);
}

// Mirroring replaces one coordinate c by 2p - c. With the point (0.5, 1, 2) and the vertex (1, 0,
// 0), z becomes 4 - 0 = 4, y becomes 2 - 0 = 2 and x becomes 1 - 1 = 0. The unknown kind 7 must
// leave the vertex as it was.
TEST(MeshMirror, AboutAPointAndTwiceBack) {
  const struct {
    int32_t kind;
    double x, y, z;
  } cases[] = {{MESH_MIRROR_Z, 1, 0, 4}, {MESH_MIRROR_Y, 1, 2, 0}, {MESH_MIRROR_X, 0, 0, 0}, {7, 1, 0, 0}};
  for (const auto& c : cases) {
    MeshPtr m = NewMesh();
    AddTri(m.get(), {1, 0, 0}, {2, 0, 0}, {1, 1, 0});
    MeshComputeNormals(m.get());
    const Vec3_t p{0.5, 1, 2};
    MeshMirror(m.get(), c.kind, &p);
    EXPECT_DOUBLE_EQ(m->vertices[0].x, c.x) << c.kind;
    EXPECT_DOUBLE_EQ(m->vertices[0].y, c.y) << c.kind;
    EXPECT_DOUBLE_EQ(m->vertices[0].z, c.z) << c.kind;
  }
  MeshPtr s = Sphere(), ref = Sphere();
  const Vec3_t p{0.3, -1, 2};
  MeshMirror(s.get(), MESH_MIRROR_X, &p);
  MeshMirror(s.get(), MESH_MIRROR_X, &p);
  EXPECT_LT(MaxVertexDiff(s.get(), ref.get()), 1e-12);
  // The winding is kept, so the normals of a mirrored closed mesh point in.
  MeshPtr box = BuiltBox();
  const Vec3_t o{0, 0, 0};
  MeshMirror(box.get(), MESH_MIRROR_Z, &o);
  // With the normals pointing in, MeshVolume reports ERR_FAILED instead of a volume. Flipping the
  // orientation makes the unit box measurable again, with volume 1.
  double vol = 0;
  EXPECT_EQ(MeshVolume(box.get(), &vol), ERR_FAILED);
  ASSERT_EQ(MeshFlipOrientation(box.get()), ERR_OK);
  ASSERT_EQ(MeshVolume(box.get(), &vol), ERR_OK);
  EXPECT_NEAR(vol, 1.0, 1e-12);
}

TEST(MeshScale, RoundsToSinglePrecisionAndIgnoresBadFactors) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0.1, 0, 0}, {1, 0, 0}, {0, 1, 0});
  MeshComputeNormals(m.get());
  const int32_t stamp = m->stamp;
  // Negative, zero and unit factors are all ignored without an error, and none of them draws a new
  // stamp.
  for (double bad : {-1.0, 0.0, 1.0}) {
    MeshScale(m.get(), bad);
    EXPECT_EQ(m->stamp, stamp);
    // This is 0.1 rounded to a float and widened back, not the double 0.1 that was passed to
    // AddTri.
    EXPECT_EQ(m->vertices[0].x, 0.10000000149011612);
  }
  MeshScale(m.get(), 2);
  // Doubling a float is exact, so the result is twice the rounded value above, which is also 0.2
  // as a float.
  EXPECT_EQ(m->vertices[0].x, 0.20000000298023224);
  EXPECT_NE(m->stamp, stamp);
  MeshScaleXYZ(m.get(), 1, 1, 1);
  // Halving x brings back the earlier float exactly. The y of the third vertex was doubled before
  // and is doubled again here: 1 * 2 * 2 = 4, which the box must follow.
  MeshScaleXYZ(m.get(), 0.5, 2, 3);
  EXPECT_EQ(m->vertices[0].x, 0.10000000149011612);
  EXPECT_EQ(m->vertices[2].y, 4.0);
  EXPECT_DOUBLE_EQ(m->triangles[0].normal.z, 1.0);
  EXPECT_EQ(m->box.max[1], 4.0);
}

// Direction 0 takes the mesh into the frame and 1 brings it back. The x axis passed in has length
// sqrt(2), so the frame relies on Mat3FromXZAxes to make the axes orthonormal.
TEST(MeshTransformFrame, ToAFrameAndBack) {
  MeshPtr s = Sphere(), ref = Sphere();
  CvFrame_t frame;
  frame.origin = {5, -3, 2};
  const Vec3_t x{1, 1, 0}, z{0, 0, 1};
  ASSERT_EQ(Mat3FromXZAxes(&x, &z, &frame.axes), ERR_OK);
  const int32_t stamp = s->stamp;
  MeshTransformFrame(0, &frame, s.get());
  EXPECT_NE(s->stamp, stamp);
  EXPECT_GT(MaxVertexDiff(s.get(), ref.get()), 1);
  MeshTransformFrame(1, &frame, s.get());
  EXPECT_LT(MaxVertexDiff(s.get(), ref.get()), 1e-12);
  EXPECT_LT(MaxNormalDiff(s.get(), ref.get()), 1e-12);
  Box_t box;
  MeshBoundingBox(nullptr, ref.get(), &box);
  // The box stored in the mesh has to come back along with the vertices; it is compared with one
  // computed from the untouched sphere.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->box.min[k], box.min[k], 1e-12);
  // A frame that is not orthonormal keeps the normals.
  CvFrame_t skew{{0, 0, 0}, {{2, 0, 0, 0, 1, 0, 0, 0, 1}}};
  MeshPtr b = BuiltBox();
  const Vec3_t before = b->triangles[10].normal;
  MeshTransformFrame(1, &skew, b.get());
  EXPECT_EQ(b->triangles[10].normal.x, before.x);
  // Direction 1 multiplies x by the frame's axis of length 2, so the box side at 1 moves to 2.
  EXPECT_EQ(b->box.max[0], 2.0);
}

TEST(MeshTransformMat4, MatrixAndItsInverse) {
  MeshPtr s = Sphere(), ref = Sphere();
  // Row layout: a quarter turn about z, then a shift.
  const double m[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1};
  // The first three entries of a row give one output coordinate and the last row holds the shift:
  // x' = -y + 4, y' = x + 5, z' = z + 6. Solving for the old point gives x = y' - 5, y = 4 - x', z
  // = z' - 6, hence the shift (-5, 4, -6).
  const double inv[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, -5, 4, -6, 1};
  MeshTransformMat4(m, s.get());
  EXPECT_NEAR(s->box.min[2], ref->box.min[2] + 6, 1e-12);
  MeshTransformMat4(inv, s.get());
  EXPECT_LT(MaxVertexDiff(s.get(), ref.get()), 1e-12);
  EXPECT_LT(MaxNormalDiff(s.get(), ref.get()), 1e-12);
}

TEST(MeshNormals, NormalizeAndSetAll) {
  MeshPtr m = BuiltBox();
  // On the faces across z the normal becomes three units long; on the other faces z is zero and
  // nothing changes.
  for (int i = 0; i < m->triangleCount; ++i) m->triangles[i].normal.z *= 3;
  ASSERT_EQ(MeshNormalizeNormals(m.get()), ERR_OK);
  EXPECT_DOUBLE_EQ(m->triangles[2].normal.z, 1.0);
  // A zero normal has no direction to scale, so it is reported as degenerate.
  m->triangles[4].normal = {0, 0, 0};
  EXPECT_EQ(MeshNormalizeNormals(m.get()), ERR_DEGENERATE);
  EXPECT_EQ(MeshNormalizeNormals(nullptr), ERR_BAD_ARG);
  // The loop below also covers this hidden triangle: setting all normals must not skip it, unlike
  // MaxNormalDiff.
  m->triangles[0].flags |= MESH_F_HIDDEN;
  const Vec3_t up{0, 0, 1};
  ASSERT_EQ(MeshSetAllNormals(&up, m.get()), ERR_OK);
  for (int i = 0; i < m->triangleCount; ++i) EXPECT_EQ(m->triangles[i].normal.z, 1.0);
  EXPECT_EQ(MeshSetAllNormals(&up, nullptr), ERR_EMPTY);
}

}  // namespace
