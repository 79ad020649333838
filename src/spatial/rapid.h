// Interference of triangle sets through oriented-bounding-box trees: a model
// is a binary tree of boxes fitted to its triangles by their second moments;
// a query descends two models at once with the separating-axis test for box
// pairs and the 17-axis test for triangle pairs, and collects the pairs of
// triangles that touch.
//
// A model borrows its triangles: it keeps, per triangle, the element
// pointers its caller gave (opaque here; mesh/MeshBoxTrees.h files mesh triangles)
// and the corners the build reads through the caller's corner function.
// Each box stores its placement relative to its parent, so a query composes
// one 3 x 3 product per step. A model made of a single box stands for a
// swept tool volume; its box pairs carry the id -1.
//
// In the vocabulary of the spatial indexes: build RapidModelNew,
// RapidModelAddTriangle and RapidModelBuildWith (or RapidModelFromBox);
// query by box RapidCollide and its forms (a model against a model: the
// pairs whose boxes and triangles meet); release RapidModelFree and
// RapidResultFree.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/darray.h"
#include "base/error.h"
#include "base/vec.h"

// The elements a model's triangles point at, borrowed and opaque here.
struct Mesh_t;
struct MeshTriangle_t;

// The build's answer for a model without visible triangles; callers treat
// any nonzero result as failure.
constexpr ErrorKind kRapidNoTriangles = 5;
// Query flag: stop at the first contact.
constexpr int32_t kRapidFirstContact = 2;

enum : int32_t {
  RAPID_STATE_NEW = 0,
  RAPID_STATE_RESET = 1,
  RAPID_STATE_BUILT = 3,
};

struct RapidTriangle_t {
  Mesh_t* mesh;
  MeshTriangle_t* triangle;
  int32_t id;          // index in the model's table
  double corners[3][3];  // taken when the model is built, in winding order
};

struct RapidBox_t {
  RapidBox_t* upper;  // both null for a leaf
  RapidBox_t* lower;
  double rotation[3][3];  // columns: the box axes in the parent's frame
  double centre[3];       // in the parent's frame
  double halfSize[3];     // along the box axes
  RapidTriangle_t* leafTriangle;  // null for inner boxes and a box model
};

struct RapidModel_t {
  int32_t fromBox;
  RapidBox_t* boxes;  // entry 0 is the root
  int32_t boxCount;
  RapidTriangle_t* triangles;
  int32_t triangleCount;
  int32_t triangleCapacity;
  int32_t state;
};

struct RapidMoment_t {
  double area;
  double centroid[3];  // accumulated: the sum of area x centroid
  double second[3][3];
};

struct RapidPair_t {
  int32_t id1;  // -1: the box of a box model
  int32_t id2;
};

struct RapidResult_t {
  double rotation[3][3];  // model 1's frame into model 2's, last query
  double translation[3];
  double scale;
  int32_t firstContactOnly;
  int32_t boxTests;
  int32_t triangleTests;
  int32_t pairCount;
  int32_t pairCapacity;
  RapidPair_t* pairs;
};

// The corners of a model's triangle, in winding order, written to corners;
// false (corners untouched) when it has none.
using RapidCornersFn = bool (*)(const RapidTriangle_t* triangle, double corners[3][3]);

// ---- Models ------------------------------------------------------------------

// An empty model in state 1; an existing model at the handle is freed first.
ErrorKind RapidModelNew(RapidModel_t** handle);
// One box: axes X, Y and X x Y, the centre, half sizes sizes / 2.
ErrorKind RapidModelFromBox(const Vec3_t* axisX, const Vec3_t* axisY, const Vec3_t* centre, const Vec3_t* sizes,
                            RapidModel_t** handle);
void RapidModelFree(RapidModel_t** handle);
// Frees boxes and triangles, state 1; ERR_BAD_ARG when already in state 1.
ErrorKind RapidModelReset(RapidModel_t* model);
// Adds a triangle by its element pointers (the triangle must not be null).
ErrorKind RapidModelAddTriangle(RapidModel_t* model, Mesh_t* mesh, MeshTriangle_t* triangle);
// Takes every triangle's corners through the function and builds the tree;
// kRapidNoTriangles for a model without triangles. A box model needs no
// corners (the function may be null).
ErrorKind RapidModelBuildWith(RapidModel_t* model, RapidCornersFn corners);

// ---- Queries -------------------------------------------------------------------

// Model k placed by x -> sk Rk x + Tk (R row-major). Answers the number of
// contact pairs, ERR_BAD_ARG for an unbuilt model or a placement that is not
// finite (or leaves the double range when the two are combined; the result
// then holds no pairs), ERR_NO_MEMORY. flag 2
// stops at the first contact. *resultHandle is created on first use and
// reset by every call.
ErrorKind RapidCollide(const RapidModel_t* model1, const double R1[3][3], const double T1[3], double s1,
                       const RapidModel_t* model2, const double R2[3][3], const double T2[3], double s2, int32_t flag,
                       RapidResult_t** resultHandle);
ErrorKind RapidCollideUnitScale(const RapidModel_t* model1, const double R1[3][3], const double T1[3],
                                const RapidModel_t* model2, const double R2[3][3], const double T2[3], int32_t flag,
                                RapidResult_t** resultHandle);
// Both models in their own frames, all contacts; list1 and list2 (either may
// be null) are emptied and receive the triangles of each pair.
ErrorKind RapidCollideCollect(const RapidModel_t* model1, const RapidModel_t* model2, DArrayPtr_t* list1,
                              DArrayPtr_t* list2, RapidResult_t** resultHandle);
void RapidResultFree(RapidResult_t** handle);
const RapidPair_t* RapidResultPairs(const RapidResult_t* result);
int32_t RapidResultPairCount(const RapidResult_t* result);
int32_t RapidResultBoxTests(const RapidResult_t* result);

// ---- Building blocks --------------------------------------------------------------

// 1 when the triangles touch: no axis of the 17 separates their projections
// (touching intervals overlap; a zero axis never separates).
int32_t RapidTrianglesTouch(const double p[3][3], const double q[3][3]);
void RapidTriangleMoment(const double p[3], const double q[3], const double r[3], RapidMoment_t* out);
// Eigenvectors (columns) and eigenvalues of a symmetric matrix by cyclic
// Jacobi rotations; answers the sweeps done, 50 (outputs untouched) when it
// gives up, after reporting that on the message stream.
int32_t RapidEigen(const double a[3][3], double vectors[3][3], double values[3]);
// The eigenvectors with that of the largest eigenvalue moved to column 0;
// answers the sweep count of RapidEigen.
int32_t RapidEigenAxes(const double covariance[3][3], double axes[3][3]);
// The stream the build's messages go to: standard error unless a test sets
// another (null restores standard error).
void RapidSetMessageStream(FILE* stream);

