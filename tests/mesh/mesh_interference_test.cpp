// Oriented-box-tree interference: tree shapes of small models, a model
// against itself, box models, first-contact mode, empty geometries, the
// eigen axes, and random pairs of meshes judged by a brute-force pass over
// all triangle pairs and by FCL's oriented-box models.
#include "mesh/MeshBoxTrees.h"

#include <gtest/gtest.h>

#include <fcl/narrowphase/collision.h>
#include <fcl/geometry/bvh/BVH_model.h>

#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/mesh_fixtures.h"

using namespace meshtest;

namespace {

struct ModelDeleter {
  // RapidModelFree takes the address of a pointer, so it gets the address of this parameter copy.
  // The unique_ptr itself skips the call when it holds null.
  void operator()(RapidModel_t* m) const { RapidModelFree(&m); }
};
using ModelPtr = std::unique_ptr<RapidModel_t, ModelDeleter>;
struct ResultDeleter {
  void operator()(RapidResult_t* r) const { RapidResultFree(&r); }
};
using ResultPtr = std::unique_ptr<RapidResult_t, ResultDeleter>;

// The caller owns the returned model. A failed build is recorded with EXPECT, because ASSERT can't
// return from a function that has a result, so the pointer may come back null. Tests that look
// inside the model check it first.
ModelPtr ModelOf(Mesh_t* m) {
  RapidModel_t* model = nullptr;
  EXPECT_EQ(RapidModelFromMesh(m, &model), ERR_OK);
  return ModelPtr(model);
}

const double kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const double kZero[3] = {0, 0, 0};

using PairSet = std::set<std::pair<int32_t, int32_t>>;

// Copying into a set drops the order of the contact list and merges repeated pairs. Two searches
// that walk the triangles differently can then be compared directly, but a repeated pair shows
// only by comparing the set's size with the count.
PairSet Pairs(const RapidResult_t* r) {
  PairSet s;
  for (int32_t k = 0; k < r->pairCount; ++k) s.insert({r->pairs[k].id1, r->pairs[k].id2});
  return s;
}

// Every pair of the two models' triangles that touch, model 1 placed into
// model 2's frame by the query's transform.
PairSet BruteForce(const RapidModel_t* m1, const RapidModel_t* m2, const double R[3][3], const double T[3], double s) {
  PairSet out;
  for (int32_t i = 0; i < m1->triangleCount; ++i) {
    double p[3][3];
    for (int k = 0; k < 3; ++k) {
      for (int r = 0; r < 3; ++r) {
        const double* c = m1->triangles[i].corners[k];
        // Rotation first, then scale, then translation, so T is not scaled. With R the identity, s
        // = 2 and T = (0.5, 0, 0), the corner (1, 0, 0) lands on (2.5, 0, 0).
        p[k][r] = s * (R[r][0] * c[0] + R[r][1] * c[1] + R[r][2] * c[2]) + T[r];
      }
    }
    for (int32_t j = 0; j < m2->triangleCount; ++j) {
      if (RapidTrianglesTouch(p, m2->triangles[j].corners)) out.insert({i, j});
    }
  }
  return out;
}

TEST(RapidModelBuild, OneTriangleIsASingleLeaf) {
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {2, 0, 0}, {0, 1, 0});
  ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  ModelPtr model = ModelOf(m.get());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->state, RAPID_STATE_BUILT);
  EXPECT_EQ(model->triangleCount, 1);
  // The box count is 2 although the root is itself the leaf, so boxCount can't be read as the
  // number of nodes in the tree.
  EXPECT_EQ(model->boxCount, 2);
  const RapidBox_t& root = model->boxes[0];
  EXPECT_EQ(root.upper, nullptr);
  EXPECT_EQ(root.lower, nullptr);
  EXPECT_EQ(root.leafTriangle, &model->triangles[0]);
  // A single triangle is flat, so its box has no thickness along the third axis. The comparison is
  // exact: even a rounding remainder here would fail.
  EXPECT_EQ(root.halfSize[2], 0.0);
  // The first axis runs along the longest side, of length 2 - 0 = ... its
  // half size is half that side's length.
  EXPECT_NEAR(root.halfSize[0], std::sqrt(5.0) / 2, 1e-12);
}

TEST(RapidModelBuild, TwoTrianglesSplitOnePerChild) {
  // Whatever their positions: here one lies on top of the other.
  MeshPtr m = NewMesh();
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  AddTri(m.get(), {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
  ModelPtr model = ModelOf(m.get());
  ASSERT_TRUE(model);
  const RapidBox_t& root = model->boxes[0];
  ASSERT_NE(root.lower, nullptr);
  ASSERT_NE(root.upper, nullptr);
  ASSERT_NE(root.lower->leafTriangle, nullptr);
  ASSERT_NE(root.upper->leafTriangle, nullptr);
  // Both triangles have the same centre, so no dividing plane can part them. The build must still
  // give each child one triangle instead of leaving a child empty or putting the same triangle in
  // both.
  EXPECT_NE(root.lower->leafTriangle, root.upper->leafTriangle);
}

TEST(RapidCollide, ModelAgainstItselfTouchesItsNeighbours) {
  MeshPtr box = BuiltBox();
  ModelPtr model = ModelOf(box.get());
  RapidResult_t* raw = nullptr;
  // Each model comes with its rotation, translation and scale; the argument before the result
  // selects the mode, 0 here for the full pair list. The return value is the number of pairs, or a
  // negative code when the query is refused.
  const int32_t n = RapidCollide(model.get(), kIdentity, kZero, 1, model.get(), kIdentity, kZero, 1, 0, &raw);
  ResultPtr result(raw);
  ASSERT_GT(n, 0);
  const PairSet found = Pairs(raw);
  // Both placements are the same, so the transform from one model to the other is the identity,
  // and the brute-force pass can be given it directly.
  EXPECT_EQ(found, BruteForce(model.get(), model.get(), kIdentity, kZero, 1));
  // Every triangle touches itself and the triangles that share a corner.
  for (int32_t i = 0; i < model->triangleCount; ++i) EXPECT_TRUE(found.count({i, i})) << i;
  // The set has merged any repeats, so equal sizes mean that no pair was reported twice.
  EXPECT_EQ(static_cast<size_t>(n), found.size());
}

TEST(RapidCollide, BoxModelAroundAMeshPairsEveryLeafWithoutTriangleTests) {
  MeshPtr box = BuiltBox();
  ModelPtr model = ModelOf(box.get());
  RapidModel_t* rawBox = nullptr;
  // The mesh is the unit cube. Whether 4 is read as a full or a half length, a box of that size
  // around (0.5, 0.5, 0.5) encloses it, so each of its triangles must be paired.
  const Vec3_t x{1, 0, 0}, y{0, 1, 0}, centre{0.5, 0.5, 0.5}, sizes{4, 4, 4};
  ASSERT_EQ(RapidModelFromBox(&x, &y, &centre, &sizes, &rawBox), ERR_OK);
  ModelPtr boxModel(rawBox);
  EXPECT_EQ(boxModel->fromBox, 1);
  RapidResult_t* raw = nullptr;
  const int32_t n = RapidCollide(model.get(), kIdentity, kZero, 1, boxModel.get(), kIdentity, kZero, 1, 0, &raw);
  ResultPtr result(raw);
  EXPECT_EQ(n, model->triangleCount);
  // A box model has no triangles to test against, so overlapping boxes alone decide the contact.
  // The missing second triangle is marked by id2 = -1, which must not be used as an index.
  EXPECT_EQ(raw->triangleTests, 0);
  for (int32_t k = 0; k < raw->pairCount; ++k) EXPECT_EQ(raw->pairs[k].id2, -1);
  // A box far away meets nothing.
  const Vec3_t far{10, 10, 10};
  // boxModel already owns the first box. Clearing the raw pointer keeps the next call from being
  // handed a model that has an owner.
  rawBox = nullptr;
  ASSERT_EQ(RapidModelFromBox(&x, &y, &far, &sizes, &rawBox), ERR_OK);
  ModelPtr farBox(rawBox);
  // The far box reaches down to 6 at the lowest, even if 4 is a half length, while the cube ends
  // at 1. The query goes through the same raw pointer that result owns, so it has to keep that
  // object and not replace it.
  EXPECT_EQ(RapidCollide(model.get(), kIdentity, kZero, 1, farBox.get(), kIdentity, kZero, 1, 0, &raw), 0);
}

TEST(RapidCollide, FirstContactModeStopsAfterOnePair) {
  MeshPtr a = NewMesh();
  AddSphereSoup(a.get(), 1.0, 10, 16);
  ASSERT_EQ(MeshBuildTopology(a.get()), ERR_OK);
  ModelPtr model = ModelOf(a.get());
  RapidResult_t* raw = nullptr;
  const double T[3] = {0.5, 0, 0};
  // The full query must find more than one pair; otherwise the count of 1 in first-contact mode
  // would not show that the search stopped early.
  ASSERT_GT(RapidCollide(model.get(), kIdentity, kZero, 1, model.get(), kIdentity, T, 1, 0, &raw), 1);
  EXPECT_EQ(RapidCollide(model.get(), kIdentity, kZero, 1, model.get(), kIdentity, T, 1, kRapidFirstContact, &raw), 1);
  EXPECT_EQ(raw->firstContactOnly, 1);
  RapidResultFree(&raw);
}

TEST(RapidModelCreate, GeometryWithoutVisibleTrianglesFailsWithCode5) {
  MeshPtr box = BuiltBox();
  // The flags have to be set before the geometry is made, because GeomOf takes over the mesh and
  // box is empty after the move.
  for (int32_t i = 0; i < box->triangleCount; ++i) box->triangles[i].flags |= MESH_F_HIDDEN;
  GeomPtr geom = GeomOf(std::move(box));
  RapidModel_t* model = nullptr;
  EXPECT_EQ(RapidModelCreate(geom.get(), &model), kRapidNoTriangles);
  EXPECT_EQ(model, nullptr);
  GridObb_t* holder = nullptr;
  // The holder wraps a model, so the code from the model build has to pass through it unchanged,
  // and a failure must not leave a half-made holder behind.
  EXPECT_EQ(GridObbCreate(geom.get(), &holder), kRapidNoTriangles);
  EXPECT_EQ(holder, nullptr);
}

TEST(RapidModelCreate, GeometryModelCoversEveryMesh) {
  std::vector<MeshPtr> meshes;
  meshes.push_back(BuiltBox());
  meshes.push_back(BuiltBox({3, 0, 0}, {4, 1, 1}));
  GeomPtr geom = GeomOf(std::move(meshes));
  GridObb_t* holder = nullptr;
  ASSERT_EQ(GridObbCreate(geom.get(), &holder), ERR_OK);
  // Two boxes of 12 triangles each give 24. The update below must rebuild from the same geometry
  // and stay at 24; adding to the old model would give 48.
  EXPECT_EQ(holder->model->triangleCount, 24);
  ASSERT_EQ(GridObbUpdate(geom.get(), &holder), ERR_OK);
  EXPECT_EQ(holder->model->triangleCount, 24);
  GridObbFree(&holder);
  EXPECT_EQ(holder, nullptr);
}

TEST(RapidCollide, UnbuiltModelIsRefused) {
  RapidModel_t* model = static_cast<RapidModel_t*>(calloc(1, sizeof(RapidModel_t)));
  // A zeroed block can be reset once. The second reset is refused, so the first must have changed
  // the state that the function checks.
  ASSERT_EQ(RapidModelReset(model), ERR_OK);
  EXPECT_EQ(RapidModelReset(model), ERR_BAD_ARG);
  RapidResult_t* raw = nullptr;
  EXPECT_EQ(RapidCollide(model, kIdentity, kZero, 1, model, kIdentity, kZero, 1, 0, &raw), ERR_BAD_ARG);
  // After the reset the model is open but holds no triangles. Building it fails with the same code
  // as a geometry that has nothing visible.
  EXPECT_EQ(RapidModelBuild(model), kRapidNoTriangles);
  RapidModelFree(&model);
  RapidResultFree(&raw);
}

TEST(RapidCollideCollect, ListsTheTrianglesOfEveryPair) {
  MeshPtr a = BuiltBox();
  // This box covers 0.5 to 1.5 on each axis and so contains the unit cube's corner (1, 1, 1). The
  // surfaces cross there, which guarantees some pairs to collect.
  MeshPtr b = BuiltBox({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  ModelPtr ma = ModelOf(a.get()), mb = ModelOf(b.get());
  DArrayPtr_t* l1 = nullptr;
  DArrayPtr_t* l2 = nullptr;
  ASSERT_EQ(DArrayPtrCreate(10, &l1), ERR_OK);
  ASSERT_EQ(DArrayPtrCreate(10, &l2), ERR_OK);
  RapidResult_t* raw = nullptr;
  ASSERT_EQ(RapidCollideCollect(ma.get(), mb.get(), l1, l2, &raw), ERR_OK);
  ResultPtr result(raw);
  ASSERT_GT(raw->pairCount, 0);
  EXPECT_EQ(l1->count, raw->pairCount);
  EXPECT_EQ(l2->count, raw->pairCount);
  for (int32_t k = 0; k < raw->pairCount; ++k) {
    // The two lists run parallel to the pair list: entry k of each belongs to pair k. A triangle
    // that takes part in several pairs is therefore listed several times, which is why both counts
    // equal pairCount.
    EXPECT_EQ(DArrayPtrGet(l1, k), ma->triangles[raw->pairs[k].id1].triangle);
    EXPECT_EQ(DArrayPtrGet(l2, k), mb->triangles[raw->pairs[k].id2].triangle);
  }
  DArrayPtrFree(l1);
  DArrayPtrFree(l2);
}

TEST(RapidEigen, DiagonalCovarianceNeedsNoSweep) {
  const double c[3][3] = {{3, 0, 0}, {0, 1, 0}, {0, 0, 2}};
  double v[3][3], d[3];
  // The return value is the number of sweeps. The off-diagonal terms are already zero, so the
  // rotation matrix must stay exactly the identity.
  EXPECT_EQ(RapidEigen(c, v, d), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0);
  EXPECT_EQ(d[0], 3.0);
  // The axes keep column 0 (largest eigenvalue already first).
  double axes[3][3];
  EXPECT_EQ(RapidEigenAxes(c, axes), 0);
  EXPECT_EQ(axes[0][0], 1.0);
}

TEST(RapidEigen, SymmetricMatrixIsDiagonalised) {
  const double c[3][3] = {{2, 1, 0.5}, {1, 3, 0.2}, {0.5, 0.2, 1}};
  double v[3][3], d[3];
  const int32_t sweeps = RapidEigen(c, v, d);
  EXPECT_GT(sweeps, 0);
  EXPECT_LT(sweeps, 50);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 3; ++i) {
      // The eigenvectors are the columns of v, so row i of C times column k must equal d[k] times
      // that column's entry i. Reading the rows as vectors would fail here.
      const double cv = c[i][0] * v[0][k] + c[i][1] * v[1][k] + c[i][2] * v[2][k];
      EXPECT_NEAR(cv, d[k] * v[i][k], 1e-12);
    }
  }
  double axes[3][3];
  RapidEigenAxes(c, axes);
  // Column 0 is the eigenvector of the largest eigenvalue.
  const double largest = std::max(d[0], std::max(d[1], d[2]));
  // An eigenvector's sign is arbitrary. The check holds for either sign, since both sides of the
  // equation flip together.
  for (int i = 0; i < 3; ++i) {
    const double cv = c[i][0] * axes[0][0] + c[i][1] * axes[1][0] + c[i][2] * axes[2][0];
    EXPECT_NEAR(cv, largest * axes[i][0], 1e-12);
  }
}

TEST(RapidEigen, GivingUpIsReportedOnTheMessageStream) {
  // A NaN off the diagonal can't be rotated away and compares unequal to zero, so the sweeps run
  // up to their limit of 50.
  const double c[3][3] = {{1, NAN, 0}, {NAN, 1, 0}, {0, 0, 1}};
  // The sevens are markers. They must still be there afterwards, which shows that giving up leaves
  // the outputs unwritten, so callers can't count on valid axes in that case.
  double v[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, d[3] = {7, 7, 7};
  FILE* capture = tmpfile();
  ASSERT_NE(capture, nullptr);
  RapidSetMessageStream(capture);
  EXPECT_EQ(RapidEigen(c, v, d), 50);
  // The stream is detached before the file is closed, so that no later message goes to a closed
  // file.
  RapidSetMessageStream(nullptr);
  rewind(capture);
  char line[128] = {};
  ASSERT_NE(fgets(line, sizeof(line), capture), nullptr);
  fclose(capture);
  EXPECT_EQ(std::string(line), "eigen: too many iterations in Jacobi transform (50).\n");
  EXPECT_EQ(v[0][0], 7.0);
  EXPECT_EQ(d[0], 7.0);
}

// An independent judge of two triangles in general position: they meet when
// a side of one crosses the other.
bool SegmentHitsTriangle(const double a[3], const double b[3], const double t[3][3]) {
  auto sub = [](const double* x, const double* y, double* o) {
    for (int i = 0; i < 3; ++i) o[i] = x[i] - y[i];
  };
  auto cross = [](const double* x, const double* y, double* o) {
    o[0] = x[1] * y[2] - x[2] * y[1];
    o[1] = x[2] * y[0] - x[0] * y[2];
    o[2] = x[0] * y[1] - x[1] * y[0];
  };
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  double e1[3], e2[3], d[3], p[3], s[3], q[3];
  sub(t[1], t[0], e1);
  sub(t[2], t[0], e2);
  sub(b, a, d);
  // Solves a + w·d = t0 + u·e1 + v·e2 by Cramer's rule: u and v locate the point in the triangle,
  // w along the segment. Take the segment (0.25, 0.25, -1) to (0.25, 0.25, 1) and the triangle
  // (0,0,0), (1,0,0), (0,1,0): det = -2, u = 0.25, v = 0.25, w = 0.5, a hit.
  cross(d, e2, p);
  const double det = dot(e1, p);
  // A segment parallel to the triangle's plane counts as a miss, even when it lies in that plane.
  // Coplanar triangles therefore can't be judged by this function, only ones in general position.
  if (std::fabs(det) < 1e-15) return false;
  sub(a, t[0], s);
  const double u = dot(s, p) / det;
  cross(s, e1, q);
  const double v = dot(d, q) / det, w = dot(e2, q) / det;
  return u >= 0 && v >= 0 && u + v <= 1 && w >= 0 && w <= 1;
}

TEST(RapidTrianglesTouch, AgreesWithSideCrossingsInGeneralPosition) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  int touching = 0;
  for (int round = 0; round < 3000; ++round) {
    double p[3][3], q[3][3];
    for (auto& c : p)
      for (double& x : c) x = u(rng);
    // The second triangle is drawn from a cube shifted by 0.5, so the two ranges overlap between
    // -0.5 and 1 on each axis and both outcomes occur.
    for (auto& c : q)
      for (double& x : c) x = u(rng) + 0.5;
    bool hit = false;
    // Six tests in all, three sides of each triangle against the other. One direction is not
    // enough: a small triangle can pierce a large one without any side of the large one crossing
    // it.
    for (int k = 0; k < 3; ++k) {
      hit = hit || SegmentHitsTriangle(p[k], p[(k + 1) % 3], q) || SegmentHitsTriangle(q[k], q[(k + 1) % 3], p);
    }
    touching += hit ? 1 : 0;
    EXPECT_EQ(RapidTrianglesTouch(p, q), hit ? 1 : 0) << "round " << round;
  }
  EXPECT_GT(touching, 100);
}

// ---- Random pairs against brute force and FCL --------------------------------------

using FclModel = fcl::BVHModel<fcl::OBBd>;

std::shared_ptr<FclModel> FclOf(const RapidModel_t* m) {
  auto model = std::make_shared<FclModel>();
  std::vector<fcl::Vector3d> pts;
  std::vector<fcl::Triangle> tris;
  for (int32_t i = 0; i < m->triangleCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double* c = m->triangles[i].corners[k];
      pts.emplace_back(c[0], c[1], c[2]);
    }
    // Each triangle brings its own three points and shares none, so triangle 2 uses points 6, 7
    // and 8. The numbering stays the same as in the source model.
    tris.emplace_back(3 * i, 3 * i + 1, 3 * i + 2);
  }
  // FCL needs this order: the triangles are added between begin and end, and endModel builds the
  // box hierarchy that collide walks.
  model->beginModel();
  model->addSubModel(pts, tris);
  model->endModel();
  return model;
}

void RandomRotation(std::mt19937& rng, double R[3][3]) {
  std::normal_distribution<double> g;
  // Four normal draws scaled to unit length give a unit quaternion spread evenly over all
  // rotations. Uniform draws would favour the directions of the cube's corners.
  double q[4] = {g(rng), g(rng), g(rng), g(rng)};
  const double l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& x : q) x /= l;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double m[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  // The size is taken from the local array. R is a pointer here, so sizeof(R) would copy just a
  // few bytes.
  memcpy(R, m, sizeof(m));
}

TEST(RapidCollide, RandomPairsAgreeWithBruteForceAndFcl) {
  std::vector<MeshPtr> meshes;
  meshes.push_back(NewMesh(2000));
  AddSphereSoup(meshes.back().get(), 1.0, 8, 12, 0.05);
  meshes.push_back(BuiltBox({-0.7, -0.5, -0.4}, {0.7, 0.5, 0.4}));
  meshes.push_back(NewMesh(2000));
  AddTorus(meshes.back().get(), 1.0, 0.3, 16, 8);
  for (MeshPtr& m : meshes) ASSERT_EQ(MeshBuildTopology(m.get()), ERR_OK);
  std::vector<ModelPtr> models;
  std::vector<std::shared_ptr<FclModel>> fclModels;
  for (MeshPtr& m : meshes) {
    models.push_back(ModelOf(m.get()));
    fclModels.push_back(FclOf(models.back().get()));
  }
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> offset(-2.2, 2.2), scale(0.6, 1.5);
  int contacts = 0, apart = 0;
  RapidResult_t* raw = nullptr;
  for (int round = 0; round < 60; ++round) {
    // Nine consecutive rounds go through each ordered pair of the three models; round 5, for
    // example, gives i = 2 and j = 1.
    const size_t i = static_cast<size_t>(round) % 3, j = static_cast<size_t>(round / 3) % 3;
    double R1[3][3], R2[3][3];
    RandomRotation(rng, R1);
    RandomRotation(rng, R2);
    const double T1[3] = {offset(rng), offset(rng), offset(rng)};
    const double T2[3] = {offset(rng) * 0.3, offset(rng) * 0.3, offset(rng) * 0.3};
    // Scales are drawn just in rounds divisible by 4 or 5. The other 36 of the 60 rounds keep both
    // at exactly 1.0 and so reach the FCL comparison below.
    const double s1 = round % 4 == 0 ? scale(rng) : 1.0, s2 = round % 5 == 0 ? scale(rng) : 1.0;
    const int32_t n = RapidCollide(models[i].get(), R1, T1, s1, models[j].get(), R2, T2, s2, 0, &raw);
    ASSERT_GE(n, 0);
    const PairSet found = Pairs(raw);
    // The brute-force pass uses the relative transform that the query stored, so rounding in a
    // second derivation can't flip pairs that barely touch. An error in that transform would go
    // unnoticed here; the FCL comparison catches it, because it starts from the two original
    // placements.
    EXPECT_EQ(found, BruteForce(models[i].get(), models[j].get(), raw->rotation, raw->translation, raw->scale))
        << "round " << round;
    if (s1 == 1.0 && s2 == 1.0) {
      fcl::Transform3d t1 = fcl::Transform3d::Identity(), t2 = fcl::Transform3d::Identity();
      fcl::Matrix3d r1, r2;
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
          // Copied entry by entry because Eigen stores matrices by columns; a block copy of the
          // row-ordered array would transpose the rotation.
          r1(a, b) = R1[a][b];
          r2(a, b) = R2[a][b];
        }
      }
      t1.linear() = r1;
      t1.translation() = fcl::Vector3d(T1[0], T1[1], T1[2]);
      t2.linear() = r2;
      t2.translation() = fcl::Vector3d(T2[0], T2[1], T2[2]);
      fcl::CollisionObjectd o1(fclModels[i], t1), o2(fclModels[j], t2);
      fcl::CollisionRequestd request;
      fcl::CollisionResultd result;
      fcl::collide(&o1, &o2, request, result);
      // FCL's transforms are rigid, hence the unscaled rounds. Its default request stops at the
      // first contact, so just the yes or no is comparable, not the count.
      EXPECT_EQ(result.isCollision(), n > 0) << "round " << round;
    }
    (n > 0 ? contacts : apart) += 1;
  }
  RapidResultFree(&raw);
  EXPECT_GT(contacts, 5);
  EXPECT_GT(apart, 5);
}

// A placement that is not a number (or leaves the double range) is refused
// and leaves no contact list, in every one of its 26 numbers; huge finite
// placements answer with a count their contact list holds.
TEST(RapidCollide, NonFinitePlacementsAreRefusedAndHugeOnesAnswerConsistently) {
  MeshPtr box = BuiltBox();
  ModelPtr model = ModelOf(box.get());
  RapidResult_t* raw = nullptr;
  // A first query leaves contacts in the result.
  ASSERT_GT(RapidCollide(model.get(), kIdentity, kZero, 1, model.get(), kIdentity, kZero, 1, 0, &raw), 0);
  ResultPtr result(raw);
  const double bad[] = {std::nan(""), INFINITY, -INFINITY};
  for (int slot = 0; slot < 26; ++slot) {
    for (double value : bad) {
      // Fresh values for each query, so that exactly one of the 26 numbers is bad at a time and a
      // refusal can be put down to that slot.
      double R1[3][3], R2[3][3], T1[3] = {0, 0, 0}, T2[3] = {0.5, 0.25, 0}, s1 = 1, s2 = 1;
      std::memcpy(R1, kIdentity, sizeof R1);
      std::memcpy(R2, kIdentity, sizeof R2);
      double* numbers[26];
      for (int k = 0; k < 9; ++k) numbers[k] = &R1[k / 3][k % 3];
      for (int k = 0; k < 3; ++k) numbers[9 + k] = &T1[k];
      numbers[12] = &s1;
      // The second placement follows the same layout as the first, 13 slots later: slot 17 is k =
      // 4, the middle entry of R2.
      for (int k = 0; k < 9; ++k) numbers[13 + k] = &R2[k / 3][k % 3];
      for (int k = 0; k < 3; ++k) numbers[22 + k] = &T2[k];
      numbers[25] = &s2;
      *numbers[slot] = value;
      EXPECT_EQ(RapidCollide(model.get(), R1, T1, s1, model.get(), R2, T2, s2, 0, &raw), ERR_BAD_ARG)
          << "slot " << slot << " value " << value;
      EXPECT_EQ(RapidResultPairCount(raw), 0) << "slot " << slot;
    }
  }
  // Huge but finite: far apart (no contact can exist), enormous, tiny, or
  // overflowing once combined. Whatever the answer, it is a count that the
  // contact list holds, or -2 with no list; never a contact far apart.
  struct Huge {
    double t1x, s1;
    bool farApart;
  };
  const Huge huge[] = {{1e300, 1, true},   {-1e300, 1, true}, {DBL_MAX, 1, true},
                       {0, 1e300, false},  {0, 1e-300, false}, {DBL_MAX, 1e-300, false}};
  for (const Huge& h : huge) {
    const double T1[3] = {h.t1x, 0, 0};
    // rc carries either a count or an error code, so the refusal has to be sorted out before the
    // value is compared as a count.
    const ErrorKind rc = RapidCollide(model.get(), kIdentity, T1, h.s1, model.get(), kIdentity, kZero, 1, 0, &raw);
    ASSERT_NE(raw, nullptr);
    if (rc == ERR_BAD_ARG) {
      EXPECT_EQ(RapidResultPairCount(raw), 0) << h.t1x << " " << h.s1;
      continue;
    }
    ASSERT_GE(rc, 0) << h.t1x << " " << h.s1;
    EXPECT_EQ(RapidResultPairCount(raw), rc) << h.t1x << " " << h.s1;
    if (h.farApart) {
      EXPECT_EQ(rc, 0) << h.t1x;
    }
  }
}

}  // namespace
