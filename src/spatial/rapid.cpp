// Oriented-box-tree interference: models, their build, the queries.
#include "spatial/rapid.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "base/box.h"

namespace {

// Builds binary trees of oriented boxes over triangle sets and finds which triangles of two placed
// sets touch. A build turns corners into area-weighted moments and splits recursively: the mean
// and the dominant eigen axis of a group decide where it is divided, and a single triangle becomes
// a leaf. Frames are held in model coordinates on the way down and rewritten relative to the
// parent on the way back up. A query reduces the two placements to one relative placement, walks
// both trees from their roots, and appends contact pairs to a result whose buffer later queries
// reuse.
const char kSrc[] = "src/rapid";

// Sweeps of the Jacobi method before it gives up, and above which a child
// box keeps the identity instead of its group's eigen axes.
constexpr int32_t kJacobiMaxSweeps = 50;
constexpr int32_t kJacobiTrustedSweeps = 30;
// Sweeps in which small off-diagonal elements are left alone, and from which
// negligible ones are cleared without a rotation.
constexpr int32_t kJacobiThresholdSweeps = 3;
constexpr int32_t kJacobiClearFromSweep = 4;
constexpr int32_t kPairInitialCapacity = 100;

// One stream for the whole process, borrowed: it is written to but not closed here, so it must
// stay open while models are built.
FILE* gMessageStream = nullptr;

using M3 = double[3][3];

void Identity(M3 m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = i == j ? 1.0 : 0.0;
}
void CopyM(M3 out, const M3 a) { memcpy(out, a, sizeof(double) * 9); }
// out = a x b
void MxM(M3 out, const M3 a, const M3 b) {
  // The product is formed in a local array, so out may be the same matrix as a or b.
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  CopyM(out, r);
}
// out = aT x b
void MTxM(M3 out, const M3 a, const M3 b) {
  double r[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = a[0][i] * b[0][j] + a[1][i] * b[1][j] + a[2][i] * b[2][j];
  CopyM(out, r);
}
void MxV(double out[3], const M3 a, const double v[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = a[i][0] * v[0] + a[i][1] * v[1] + a[i][2] * v[2];
  memcpy(out, r, sizeof(r));
}
// For an orthonormal matrix the transpose is the inverse, so this undoes MxV. The tree code relies
// on that to move points from a parent's frame into a box's frame.
void MTxV(double out[3], const M3 a, const double v[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = a[0][i] * v[0] + a[1][i] * v[1] + a[2][i] * v[2];
  memcpy(out, r, sizeof(r));
}
void CrossV(double out[3], const double a[3], const double b[3]) {
  const double r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  memcpy(out, r, sizeof(r));
}
double DotV(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Returns the length from before the division. A zero vector stays zero and answers 0, which is
// how MakeLeaf recognises degenerate sides and normals.
double NormalizeV(double v[3]) {
  const double l = std::sqrt(DotV(v, v));
  if (l > 0) {
    v[0] /= l;
    v[1] /= l;
    v[2] /= l;
  }
  return l;
}
void SubV(double out[3], const double a[3], const double b[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void MomentClear(RapidMoment_t* m) { memset(m, 0, sizeof(*m)); }
// The accumulator's centroid field holds a sum of area times centroid, not a point; MomentMean
// divides it back. The second moments of a single triangle already carry its area, so they are
// added unweighted.
void MomentAccumulate(RapidMoment_t* acc, const RapidMoment_t& m) {
  acc->area += m.area;
  for (int i = 0; i < 3; ++i) {
    acc->centroid[i] += m.area * m.centroid[i];
    for (int j = 0; j < 3; ++j) acc->second[i][j] += m.second[i][j];
  }
}
void MomentMean(const RapidMoment_t& acc, double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = acc.centroid[i] / acc.area;
}
// Shifts the second moments from the origin to the mean. The result keeps the factor of total
// area, which scales the eigenvalues but leaves the eigenvectors as they are. The area must not be
// zero, which the build ensures before it accumulates.
void MomentCovariance(const RapidMoment_t& acc, M3 out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = acc.second[i][j] - acc.centroid[i] * acc.centroid[j] / acc.area;
}

void ReportJacobi(int32_t sweeps) {
  fprintf(gMessageStream != nullptr ? gMessageStream : stderr, "eigen: too many iterations in Jacobi transform (%d).\n",
          sweeps);
}

// Applies one plane rotation to a pair of elements. With tau = s / (1 + c), g - s * (h + g * tau)
// equals c * g - s * h, written as a small correction to g to limit round-off. Both elements are
// read before either is written.
void Rotate(M3 a, int i, int j, int k, int l, double s, double tau) {
  const double g = a[i][j], h = a[k][l];
  a[i][j] = g - s * (h + g * tau);
  a[k][l] = h + s * (g - h * tau);
}

}  // namespace

void RapidSetMessageStream(FILE* stream) { gMessageStream = stream; }

// Reads the diagonal and the elements above it; those below are ignored, so the input must be
// symmetric. Example: diagonal 2, 2, 0 with 1 at [0][1] gives theta 0 and t 1 in the first sweep,
// hence eigenvalues 1, 3, 0, and the next sweep finds nothing left and returns 1.
int32_t RapidEigen(const double ain[3][3], double vout[3][3], double dout[3]) {
  double a[3][3], v[3][3], b[3], d[3], z[3] = {0, 0, 0};
  CopyM(a, ain);
  Identity(v);
  // d holds the running eigenvalues, b their values at the start of the sweep, and z the changes
  // made during it.
  for (int i = 0; i < 3; ++i) b[i] = d[i] = a[i][i];
  for (int32_t sweep = 0; sweep < kJacobiMaxSweeps; ++sweep) {
    const double sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    // The exact comparison with zero can succeed because rotated elements are set to 0.0 outright
    // and negligible ones are cleared in later sweeps. A matrix holding a NaN above the diagonal
    // never gets here and runs into the sweep limit.
    if (sm == 0.0) {
      CopyM(vout, v);
      memcpy(dout, d, sizeof(d));
      return sweep;
    }
    const double tresh = sweep < kJacobiThresholdSweeps ? 0.2 * sm / 9 : 0.0;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        const double g = 100.0 * std::fabs(a[p][q]);
        // Adding g leaves both diagonal entries unchanged in double precision, so the element is
        // too small to affect them even when multiplied by 100.
        if (sweep >= kJacobiClearFromSweep && std::fabs(d[p]) + g == std::fabs(d[p]) &&
            std::fabs(d[q]) + g == std::fabs(d[q])) {
          a[p][q] = 0.0;
        } else if (std::fabs(a[p][q]) > tresh) {
          double h = d[q] - d[p];
          double t;
          // When the element is negligible beside the difference h, theta squared could overflow,
          // so t uses the limit 1 / (2 * theta), which is a[p][q] / h. Otherwise the smaller root
          // is taken, keeping the rotation within 45 degrees.
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a[p][q] / h;
          } else {
            const double theta = 0.5 * h / a[p][q];
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1 + t * t), s = t * c, tau = s / (1.0 + c);
          h = t * a[p][q];
          z[p] -= h;
          z[q] += h;
          d[p] -= h;
          d[q] += h;
          a[p][q] = 0.0;
          // Three loops cover the elements that share an index with p or q, ordered so that the
          // row index stays below the column index and the lower half is never touched.
          for (int j = 0; j < p; ++j) Rotate(a, j, p, j, q, s, tau);
          for (int j = p + 1; j < q; ++j) Rotate(a, p, j, j, q, s, tau);
          for (int j = q + 1; j < 3; ++j) Rotate(a, p, j, q, j, s, tau);
          for (int j = 0; j < 3; ++j) Rotate(v, j, p, j, q, s, tau);
        }
      }
    }
    // The eigenvalues are rebuilt from the sweep's start value plus the summed changes, so that
    // round-off from the single updates in d does not pile up.
    for (int p = 0; p < 3; ++p) {
      b[p] += z[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }
  ReportJacobi(kJacobiMaxSweeps);
  return kJacobiMaxSweeps;
}

// Column 0 matters most to the callers: Recurse splits along it and CollideRecurse compares half
// sizes on it. The order of the other two columns is left open.
int32_t RapidEigenAxes(const double covariance[3][3], double axes[3][3]) {
  double vectors[3][3], s[3];
  Identity(vectors);
  // RapidEigen leaves its outputs alone when it gives up, so identity and zeros are set first and
  // the axes stay orthonormal in that case too.
  s[0] = s[1] = s[2] = 0;
  const int32_t sweeps = RapidEigen(covariance, vectors, s);
  auto swapColumns = [&](int c0, int c1) {
    for (int r = 0; r < 3; ++r) std::swap(vectors[r][c0], vectors[r][c1]);
  };
  // Finds the largest of three with two comparisons. For values 1, 3, 2 the third beats the first
  // but not the second, so column 1 moves to the front. A swap makes the frame left-handed, but it
  // stays orthonormal.
  if (s[2] > s[0]) {
    swapColumns(0, s[2] > s[1] ? 2 : 1);
  } else if (!(s[0] > s[1])) {
    swapColumns(0, 1);
  }
  CopyM(axes, vectors);
  return sweeps;
}

// Second moments are integrals over the triangle's surface about the origin. For corners (0,0,0),
// (1,0,0), (0,1,0) the area is 0.5 and the centroid's x is 1/3, so the xx entry is (9 / 9 + 1) *
// 0.5 / 12 = 1/12. With zero area the bare corner sums are stored, so that a degenerate triangle
// still contributes a direction.
void RapidTriangleMoment(const double p[3], const double q[3], const double r[3], RapidMoment_t* out) {
  double u[3], w[3], n[3];
  SubV(u, q, p);
  SubV(w, r, p);
  CrossV(n, u, w);
  out->area = std::sqrt(DotV(n, n)) / 2;
  for (int i = 0; i < 3; ++i) out->centroid[i] = (p[i] + q[i] + r[i]) / 3;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double corners = p[i] * p[j] + q[i] * q[j] + r[i] * r[j];
      out->second[i][j] =
          out->area != 0 ? (9 * out->centroid[i] * out->centroid[j] + corners) * out->area / 12 : corners;
    }
  }
}

// ---- Models ------------------------------------------------------------------

namespace {

// Frees what the model owns, the boxes and the triangle table. The meshes and mesh triangles the
// table points at are borrowed and stay.
void FreeParts(RapidModel_t* m) {
  free(m->boxes);
  free(m->triangles);
  m->boxes = nullptr;
  m->triangles = nullptr;
  m->boxCount = m->triangleCount = m->triangleCapacity = 0;
}

}  // namespace

ErrorKind RapidModelNew(RapidModel_t** handle) {
  if (handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The handle must hold null or a live model, never an uninitialised pointer, because whatever it
  // holds is freed here.
  RapidModelFree(handle);
  RapidModel_t* m = static_cast<RapidModel_t*>(calloc(1, sizeof(RapidModel_t)));
  if (m == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  RapidModelReset(m);
  *handle = m;
  return ERR_OK;
}

ErrorKind RapidModelReset(RapidModel_t* model) {
  if (model == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The contents are freed before the state is looked at, so a call that answers ERR_BAD_ARG for
  // an already reset model has still dropped any triangles added since.
  FreeParts(model);
  if (model->state == RAPID_STATE_RESET) return ErrorFail(ERR_BAD_ARG, kSrc);
  model->state = RAPID_STATE_RESET;
  return ERR_OK;
}

void RapidModelFree(RapidModel_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  FreeParts(*handle);
  free(*handle);
  *handle = nullptr;
}

ErrorKind RapidModelAddTriangle(RapidModel_t* model, Mesh_t* mesh, MeshTriangle_t* triangle) {
  if (model == nullptr || triangle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (model->triangleCount >= model->triangleCapacity) {
    // Capacity grows 1, 2, 4, 8 and so on. The bound of INT32_MAX / 2 also keeps the build's box
    // count, twice the number of triangles, within int32_t.
    const int64_t cap = model->triangleCapacity < 1 ? 1 : 2 * static_cast<int64_t>(model->triangleCapacity);
    if (cap > INT32_MAX / 2) return ErrorFail(ERR_NO_MEMORY, kSrc);
    // The result goes into a separate pointer so that a failed realloc leaves the old table, still
    // owned by the model, intact.
    void* block = realloc(model->triangles, static_cast<size_t>(cap) * sizeof(RapidTriangle_t));
    if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    model->triangles = static_cast<RapidTriangle_t*>(block);
    model->triangleCapacity = static_cast<int32_t>(cap);
  }
  RapidTriangle_t& t = model->triangles[model->triangleCount];
  memset(&t, 0, sizeof(t));
  t.mesh = mesh;
  t.triangle = triangle;
  t.id = model->triangleCount++;
  return ERR_OK;
}

// The third axis is the plain cross product and nothing is normalised, so the two axes given must
// be unit vectors at right angles. The model comes out already built and can go straight to
// RapidCollide.
ErrorKind RapidModelFromBox(const Vec3_t* axisX, const Vec3_t* axisY, const Vec3_t* centre, const Vec3_t* sizes,
                            RapidModel_t** handle) {
  if (handle == nullptr || axisX == nullptr || axisY == nullptr || centre == nullptr || sizes == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = RapidModelNew(handle);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RapidModel_t* m = *handle;
  // The zeroed box has null children and a null triangle, which is how the query recognises the
  // leaf of a box model.
  m->boxes = static_cast<RapidBox_t*>(calloc(1, sizeof(RapidBox_t)));
  if (m->boxes == nullptr) {
    RapidModelFree(handle);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  const double x[3] = {axisX->x, axisX->y, axisX->z}, y[3] = {axisY->x, axisY->y, axisY->z};
  double z[3];
  CrossV(z, x, y);
  RapidBox_t& b = m->boxes[0];
  for (int r = 0; r < 3; ++r) {
    b.rotation[r][0] = x[r];
    b.rotation[r][1] = y[r];
    b.rotation[r][2] = z[r];
  }
  b.centre[0] = centre->x;
  b.centre[1] = centre->y;
  b.centre[2] = centre->z;
  b.halfSize[0] = sizes->x / 2;
  b.halfSize[1] = sizes->y / 2;
  b.halfSize[2] = sizes->z / 2;
  m->fromBox = 1;
  m->state = RAPID_STATE_BUILT;
  return ERR_OK;
}

namespace {

// State shared by the recursion. Moments are looked up by triangle id, while index is a
// permutation that Recurse reorders, so the triangle table itself never moves and ids stay equal
// to table positions. next is the first unused entry of the box array.
struct Builder {
  RapidModel_t* model;
  std::vector<RapidMoment_t> moments;
  std::vector<int32_t> index;
  int32_t next;
};

// Builds a flat box in model coordinates: X along the longest side, N along the normal, Y
// completing a right-handed frame. The leaf keeps a pointer into the model's table, not a copy of
// the corners.
void MakeLeaf(RapidBox_t* box, RapidTriangle_t* t) {
  const double* p0 = t->corners[0];
  const double* p1 = t->corners[1];
  const double* p2 = t->corners[2];
  double e01[3], e12[3], e20[3];
  SubV(e01, p0, p1);
  SubV(e12, p1, p2);
  SubV(e20, p2, p0);
  const double l01 = DotV(e01, e01), l12 = DotV(e12, e12), l20 = DotV(e20, e20);
  double X[3], N[3], Y[3];
  // Ties are settled by the mix of strict and loose comparisons: if the first two sides tie for
  // longest the second is taken, and three equal sides fall through to the last.
  if (l01 > l12 && l01 > l20) {
    memcpy(X, e01, sizeof(X));
  } else if (l12 >= l01 && l12 > l20) {
    memcpy(X, e12, sizeof(X));
  } else {
    memcpy(X, e20, sizeof(X));
  }
  CrossV(N, e01, e12);
  // A degenerate triangle still gets an orthonormal frame along its longest
  // side (or the model's axes for a point), so its box has finite numbers.
  if (NormalizeV(X) == 0) X[0] = 1, X[1] = 0, X[2] = 0;
  if (NormalizeV(N) == 0) {
    // NormalizeV answers the length before scaling, here the sine of the angle between X and the
    // trial axis. If that is 0.5 or less for the z axis, X lies within 30 degrees of z, and the x
    // axis then gives a length of at least 0.86.
    const double trial[2][3] = {{0, 0, 1}, {1, 0, 0}};
    for (const auto& t2 : trial) {
      CrossV(N, X, t2);
      if (NormalizeV(N) > 0.5) break;
    }
  }
  CrossV(Y, N, X);
  for (int r = 0; r < 3; ++r) {
    box->rotation[r][0] = X[r];
    box->rotation[r][1] = Y[r];
    box->rotation[r][2] = N[r];
  }
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  for (int k = 0; k < 3; ++k) {
    double q[3];
    MTxV(q, box->rotation, t->corners[k]);
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::fmin(lo[i], q[i]);
      hi[i] = std::fmax(hi[i], q[i]);
    }
  }
  double mid[3];
  for (int i = 0; i < 3; ++i) {
    mid[i] = (lo[i] + hi[i]) / 2;
    box->halfSize[i] = (hi[i] - lo[i]) / 2;
  }
  // A triangle has no thickness along its normal, so the round-off left by the projections is
  // dropped.
  box->halfSize[2] = 0;
  MxV(box->centre, box->rotation, mid);
  box->upper = box->lower = nullptr;
  box->leafTriangle = t;
}

// Fits the child's own frame: the group's mean and eigen axes.
void FitChild(RapidBox_t* child, const RapidMoment_t& acc) {
  MomentMean(acc, child->centre);
  double cov[3][3];
  MomentCovariance(acc, cov);
  // A slow convergence is not relied on: the child then gets the model's axes, which give a valid
  // box, if perhaps a looser one.
  if (RapidEigenAxes(cov, child->rotation) > kJacobiTrustedSweeps) Identity(child->rotation);
}

// Fits one box to the triangles index[first .. first + count) and builds its subtree. On entry the
// rotation and centre are in model coordinates and, for more than one triangle, the centre is the
// group's mean. On return the box itself is still in model coordinates; the caller makes it
// relative.
void Recurse(Builder* b, RapidBox_t* box, int32_t first, int32_t count) {
  RapidModel_t* m = b->model;
  if (count == 1) {
    MakeLeaf(box, &m->triangles[b->index[static_cast<size_t>(first)]]);
    return;
  }
  const double axis[3] = {box->rotation[0][0], box->rotation[1][0], box->rotation[2][0]};
  // The splitting plane passes through the mean, so it has to be computed before the centre is
  // overwritten with the middle of the box.
  const double split = DotV(axis, box->centre);
  double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
  RapidMoment_t lower, upper;
  MomentClear(&lower);
  MomentClear(&upper);
  int32_t nLower = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = b->index[static_cast<size_t>(first + i)];
    const RapidTriangle_t& t = m->triangles[id];
    for (int k = 0; k < 3; ++k) {
      double q[3];
      MTxV(q, box->rotation, t.corners[k]);
      for (int j = 0; j < 3; ++j) {
        lo[j] = std::fmin(lo[j], q[j]);
        hi[j] = std::fmax(hi[j], q[j]);
      }
    }
    const RapidMoment_t& mo = b->moments[static_cast<size_t>(id)];
    // With two triangles the first goes lower and the second upper whatever their centroids, which
    // guarantees one leaf on each side.
    const bool goesLower = count == 2 ? i == 0 : DotV(axis, mo.centroid) < split;
    if (goesLower) {
      // Keeps the lower group packed at the front of the range. The entry swapped out to position
      // i was already handled and belongs to the upper group.
      std::swap(b->index[static_cast<size_t>(first + i)], b->index[static_cast<size_t>(first + nLower)]);
      ++nLower;
      MomentAccumulate(&lower, mo);
    } else {
      MomentAccumulate(&upper, mo);
    }
  }
  // No plane divided the group, for instance because the centroids coincide. The range is halved
  // by position instead, 5 triangles into 2 and 3, so both children are non-empty and the
  // recursion ends. The moments are summed again to match.
  if (nLower == 0 || nLower == count) {
    nLower = count / 2;
    MomentClear(&lower);
    MomentClear(&upper);
    for (int32_t i = 0; i < count; ++i) {
      MomentAccumulate(i < nLower ? &lower : &upper, b->moments[static_cast<size_t>(b->index[static_cast<size_t>(first + i)])]);
    }
  }
  double mid[3];
  for (int j = 0; j < 3; ++j) {
    mid[j] = (lo[j] + hi[j]) / 2;
    box->halfSize[j] = (hi[j] - lo[j]) / 2;
  }
  // The middle was found in box coordinates; rotating it gives the model coordinates that the
  // children are measured against below.
  MxV(box->centre, box->rotation, mid);
  // Children are taken in pairs from the array, which must not be reallocated during the build
  // because boxes point into it.
  box->lower = &m->boxes[b->next];
  box->upper = &m->boxes[b->next + 1];
  b->next += 2;
  struct {
    RapidBox_t* child;
    const RapidMoment_t* acc;
    int32_t first, count;
  } children[2] = {{box->lower, &lower, first, nLower}, {box->upper, &upper, first + nLower, count - nLower}};
  for (auto& c : children) {
    // A single triangle needs no fitted frame, since MakeLeaf sets its own.
    if (c.count > 1) FitChild(c.child, *c.acc);
    Recurse(b, c.child, c.first, c.count);
    // The child is made relative only after its own subtree is finished, because the recursion
    // below it projects corners with the child's model-space frame. Doing this earlier would fit
    // those boxes in the wrong frame.
    double rel[3][3], d[3];
    MTxM(rel, box->rotation, c.child->rotation);
    CopyM(c.child->rotation, rel);
    SubV(d, c.child->centre, box->centre);
    MTxV(c.child->centre, box->rotation, d);
  }
}

}  // namespace

// A model can be built again: the old boxes are released and the corners read anew through the
// function. A box model has nothing to compute.
ErrorKind RapidModelBuildWith(RapidModel_t* model, RapidCornersFn corners) {
  if (model == nullptr || (corners == nullptr && !model->fromBox)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (model->fromBox) {
    model->state = RAPID_STATE_BUILT;
    return ERR_OK;
  }
  const int32_t n = model->triangleCount;
  if (n <= 0) return kRapidNoTriangles;
  free(model->boxes);
  // A tree with n leaves has n - 1 inner boxes, 2n - 1 in all, so 2n entries suffice. Entry 0 is
  // the root, and the builder hands out children from entry 1.
  model->boxes = static_cast<RapidBox_t*>(calloc(2 * static_cast<size_t>(n), sizeof(RapidBox_t)));
  if (model->boxes == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  model->boxCount = 2 * n;
  Builder b{model, {}, {}, 1};
  // An allocation exception from the vectors is turned into an error code, with the boxes
  // released, so that it does not leave this function.
  try {
    b.moments.resize(static_cast<size_t>(n));
    b.index.resize(static_cast<size_t>(n));
  } catch (...) {
    free(model->boxes);
    model->boxes = nullptr;
    model->boxCount = 0;
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  double smallest = 0;
  for (int32_t i = 0; i < n; ++i) {
    RapidTriangle_t& t = model->triangles[i];
    corners(&t, t.corners);
    RapidTriangleMoment(t.corners[0], t.corners[1], t.corners[2], &b.moments[static_cast<size_t>(i)]);
    const double a = b.moments[static_cast<size_t>(i)].area;
    if (a != 0 && (smallest == 0 || a < smallest)) smallest = a;
    b.index[static_cast<size_t>(i)] = i;
  }
  // Zero areas would make the means divide by zero, so they take the smallest positive area
  // present, or 1 if there is none. Areas 0, 2 and 0.5 become 0.5, 2 and 0.5. This has to follow
  // the loop above, since the smallest area is known only at its end.
  for (RapidMoment_t& mo : b.moments) {
    if (mo.area == 0) mo.area = smallest != 0 ? smallest : 1;
  }
  RapidMoment_t all;
  MomentClear(&all);
  for (const RapidMoment_t& mo : b.moments) MomentAccumulate(&all, mo);
  RapidBox_t* root = &model->boxes[0];
  MomentMean(all, root->centre);
  double cov[3][3];
  MomentCovariance(all, cov);
  RapidEigenAxes(cov, root->rotation);
  Recurse(&b, root, 0, n);
  model->state = RAPID_STATE_BUILT;
  return ERR_OK;
}

// ---- Queries ---------------------------------------------------------------------

namespace {

// The interval of the three projections of a triangle on an axis.
void Project(const double axis[3], const double a[3], const double b[3], const double c[3], double* lo, double* hi) {
  const double pa = DotV(axis, a), pb = DotV(axis, b), pc = DotV(axis, c);
  *lo = std::fmin(pa, std::fmin(pb, pc));
  *hi = std::fmax(pa, std::fmax(pb, pc));
}

bool Separates(const double axis[3], const double P[3][3], const double Q[3][3]) {
  // Parallel edges, or a degenerate triangle's normal, give a zero axis that carries no
  // information.
  if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) return false;
  double p0, p1, q0, q1;
  Project(axis, P[0], P[1], P[2], &p0, &p1);
  Project(axis, Q[0], Q[1], Q[2], &q0, &q1);
  return p0 > q1 || q0 > p1;
}

ErrorKind AddPair(RapidResult_t* r, int32_t id1, int32_t id2) {
  if (r->pairCount >= r->pairCapacity) {
    // The pair buffer grows 100, 200, 400 and so on, and keeps its size between queries because a
    // new query resets only the count.
    const int64_t cap = r->pairCapacity < 1 ? kPairInitialCapacity : 2 * static_cast<int64_t>(r->pairCapacity);
    if (cap > INT32_MAX / 2) return ErrorFail(ERR_NO_MEMORY, kSrc);
    void* block = realloc(r->pairs, static_cast<size_t>(cap) * sizeof(RapidPair_t));
    if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    r->pairs = static_cast<RapidPair_t*>(block);
    r->pairCapacity = static_cast<int32_t>(cap);
  }
  r->pairs[r->pairCount++] = RapidPair_t{id1, id2};
  return ERR_OK;
}

// Decides a pair of overlapping leaves. If either side is a box model's box, the overlap itself
// counts as the contact and no triangle test is made.
ErrorKind LeafTest(RapidResult_t* r, const RapidBox_t* A, const RapidBox_t* B) {
  const RapidTriangle_t* a = A->leafTriangle;
  const RapidTriangle_t* b = B->leafTriangle;
  if (a == nullptr && b == nullptr) return ERR_OK;
  if (a == nullptr) return AddPair(r, -1, b->id);
  if (b == nullptr) return AddPair(r, a->id, -1);
  double p[3][3];
  for (int k = 0; k < 3; ++k) {
    // Corners are stored in model coordinates, not in the leaf's frame, so the model-to-model
    // placement kept in the result is used here rather than the R and T of the box recursion.
    MxV(p[k], r->rotation, a->corners[k]);
    for (int i = 0; i < 3; ++i) p[k][i] = r->scale * p[k][i] + r->translation[i];
  }
  ++r->triangleTests;
  if (RapidTrianglesTouch(p, b->corners)) return AddPair(r, a->id, b->id);
  return ERR_OK;
}

ErrorKind CollideRecurse(RapidResult_t* r, const RapidBox_t* A, const RapidBox_t* B, const M3 R, const double T[3],
                         double s) {
  // Tested on entry, so once a first contact is recorded the calls still pending return without
  // testing boxes.
  if (r->firstContactOnly && r->pairCount > 0) return ERR_OK;
  ++r->boxTests;
  const Vec3_t Tv{T[0], T[1], T[2]};
  const Vec3_t a{A->halfSize[0], A->halfSize[1], A->halfSize[2]};
  // T and A's half sizes are in model 1's units, so B's sizes are multiplied by s, the scale of
  // model 2 relative to model 1.
  const Vec3_t b{B->halfSize[0] * s, B->halfSize[1] * s, B->halfSize[2] * s};
  if (BoxObbDisjoint(R, &Tv, &a, &b) != 0) return ERR_OK;
  const bool aLeaf = A->upper == nullptr, bLeaf = B->upper == nullptr;
  if (aLeaf && bLeaf) return LeafTest(r, A, B);
  // A leaf cannot be descended, so the other box is; otherwise the one with the larger first half
  // size. The choice steers the amount of work, not which pairs are reachable.
  const bool descendA = bLeaf || (!aLeaf && A->halfSize[0] > B->halfSize[0]);
  if (!descendA) {
    const RapidBox_t* children[2] = {B->upper, B->lower};
    for (const RapidBox_t* c : children) {
      double Rc[3][3], Tc[3];
      // B's child is given relative to B: its rotation is appended to R, and its centre is
      // rotated, scaled and added to T.
      MxM(Rc, R, c->rotation);
      MxV(Tc, R, c->centre);
      for (int i = 0; i < 3; ++i) Tc[i] = s * Tc[i] + T[i];
      const ErrorKind rc = CollideRecurse(r, A, c, Rc, Tc, s);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  } else {
    const RapidBox_t* children[2] = {A->upper, A->lower};
    for (const RapidBox_t* c : children) {
      double Rc[3][3], Tc[3], d[3];
      // A's child becomes the new reference frame, so its placement is undone: the centre is
      // subtracted, then the transpose is applied.
      MTxM(Rc, c->rotation, R);
      SubV(d, T, c->centre);
      MTxV(Tc, c->rotation, d);
      const ErrorKind rc = CollideRecurse(r, c, B, Rc, Tc, s);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

int32_t RapidTrianglesTouch(const double p[3][3], const double q[3][3]) {
  double P[3][3], Q[3][3];
  for (int k = 0; k < 3; ++k) {
    // Both triangles are shifted so that the first corner of p is the origin, which keeps digits
    // when they lie far from it but close together.
    SubV(P[k], p[k], p[0]);
    SubV(Q[k], q[k], p[0]);
  }
  double e[3][3], f[3][3], n[3], m[3], axis[3];
  SubV(e[0], P[1], P[0]);
  SubV(e[1], P[2], P[1]);
  SubV(e[2], P[0], P[2]);
  SubV(f[0], Q[1], Q[0]);
  SubV(f[1], Q[2], Q[1]);
  SubV(f[2], Q[0], Q[2]);
  CrossV(n, e[0], e[1]);
  CrossV(m, f[0], f[1]);
  if (Separates(n, P, Q) || Separates(m, P, Q)) return 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      CrossV(axis, e[i], f[j]);
      if (Separates(axis, P, Q)) return 0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    CrossV(axis, e[i], n);
    if (Separates(axis, P, Q)) return 0;
  }
  // For coplanar triangles the edge cross products all run along the common normal and separate
  // nothing. The in-plane edge normals of the two triangles, six in all, then decide.
  for (int i = 0; i < 3; ++i) {
    CrossV(axis, f[i], m);
    if (Separates(axis, P, Q)) return 0;
  }
  return 1;
}

namespace {

bool PlacementFinite(const double R[3][3], const double T[3], double s) {
  for (int i = 0; i < 3; ++i) {
    if (!std::isfinite(T[i])) return false;
    for (int j = 0; j < 3; ++j)
      if (!std::isfinite(R[i][j])) return false;
  }
  return std::isfinite(s);
}

// Accepts null because the caller may not have a result yet.
void ClearResult(RapidResult_t* r) {
  if (r != nullptr) r->boxTests = r->triangleTests = r->pairCount = 0;
}

}  // namespace

// R1 and R2 must be orthonormal, since their transposes serve as inverses.
ErrorKind RapidCollide(const RapidModel_t* model1, const double R1[3][3], const double T1[3], double s1,
                       const RapidModel_t* model2, const double R2[3][3], const double T2[3], double s2, int32_t flag,
                       RapidResult_t** resultHandle) {
  if (model1 == nullptr || model2 == nullptr || model1->state != RAPID_STATE_BUILT ||
      model2->state != RAPID_STATE_BUILT || R1 == nullptr || T1 == nullptr || R2 == nullptr || T2 == nullptr ||
      resultHandle == nullptr || model1->boxes == nullptr || model2->boxes == nullptr || s1 == 0 || s2 == 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!PlacementFinite(R1, T1, s1) || !PlacementFinite(R2, T2, s2)) {
    // A placement that is not a number would make every box test pass.
    ClearResult(*resultHandle);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (*resultHandle == nullptr) {
    *resultHandle = static_cast<RapidResult_t*>(calloc(1, sizeof(RapidResult_t)));
    if (*resultHandle == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  RapidResult_t* r = *resultHandle;
  // Counters start afresh, while the pair buffer and its capacity are kept from earlier queries.
  r->boxTests = r->triangleTests = r->pairCount = 0;
  r->firstContactOnly = flag == kRapidFirstContact ? 1 : 0;
  const RapidBox_t* root1 = &model1->boxes[0];
  const RapidBox_t* root2 = &model2->boxes[0];
  double tR1[3][3], tR2[3][3], tT1[3], tT2[3];
  MxM(tR1, R1, root1->rotation);
  MxV(tT1, R1, root1->centre);
  MxM(tR2, R2, root2->rotation);
  MxV(tT2, R2, root2->centre);
  for (int i = 0; i < 3; ++i) {
    tT1[i] = s1 * tT1[i] + T1[i];
    tT2[i] = s2 * tT2[i] + T2[i];
  }
  double R[3][3], T[3], d[3];
  MTxM(R, tR1, tR2);
  SubV(d, tT2, tT1);
  MTxV(T, tR1, d);
  // Lengths are expressed in model 1's units. With s1 = 2 and s2 = 6, a world distance of 10
  // becomes 5 and model 2's boxes are taken 3 times as large.
  for (double& t : T) t /= s1;
  // A second relative placement, from model 1's frame to model 2's, serves the triangle tests. It
  // uses the models' frames rather than the root boxes', because corners are stored in the former.
  MTxM(r->rotation, R2, R1);
  SubV(d, T1, T2);
  MTxV(r->translation, R2, d);
  for (double& t : r->translation) t /= s2;
  r->scale = s1 / s2;
  // Finite placements can still leave the double range once combined.
  if (!PlacementFinite(R, T, s2 / s1) || !PlacementFinite(r->rotation, r->translation, r->scale)) {
    ClearResult(r);
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = CollideRecurse(r, root1, root2, R, T, s2 / s1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Contact counts and errors share the return value, which is why the callers below test for a
  // negative result and not for a difference from ERR_OK.
  return r->pairCount;
}

ErrorKind RapidCollideUnitScale(const RapidModel_t* model1, const double R1[3][3], const double T1[3],
                                const RapidModel_t* model2, const double R2[3][3], const double T2[3], int32_t flag,
                                RapidResult_t** resultHandle) {
  const ErrorKind rc = RapidCollide(model1, R1, T1, 1.0, model2, R2, T2, 1.0, flag, resultHandle);
  if (rc < 0) return ErrorFail(rc, kSrc);
  return rc;
}

// The lists are emptied before the query, so an error from RapidCollide leaves them empty. A
// triangle is appended once for each pair it is in, and a failed append ends the call with the
// lists partly filled.
ErrorKind RapidCollideCollect(const RapidModel_t* model1, const RapidModel_t* model2, DArrayPtr_t* list1,
                              DArrayPtr_t* list2, RapidResult_t** resultHandle) {
  if (list1 != nullptr) DArrayPtrClear(list1);
  if (list2 != nullptr) DArrayPtrClear(list2);
  double I[3][3];
  Identity(I);
  const double zero[3] = {0, 0, 0};
  const ErrorKind rc = RapidCollide(model1, I, zero, 1.0, model2, I, zero, 1.0, 0, resultHandle);
  if (rc < 0) return ErrorFail(rc, kSrc);
  const RapidResult_t* r = *resultHandle;
  for (int32_t k = 0; k < r->pairCount; ++k) {
    const RapidPair_t& p = r->pairs[k];
    ErrorKind e = ERR_OK;
    // The id -1 stands for a box model, which has no triangle to look up, so that side's list
    // receives nothing for the pair.
    if (list1 != nullptr && p.id1 >= 0) e = DArrayPtrAppend(model1->triangles[p.id1].triangle, list1);
    if (e == ERR_OK && list2 != nullptr && p.id2 >= 0) e = DArrayPtrAppend(model2->triangles[p.id2].triangle, list2);
    if (e != ERR_OK) return ErrorFail(e, kSrc);
  }
  return ERR_OK;
}

void RapidResultFree(RapidResult_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  free((*handle)->pairs);
  free(*handle);
  *handle = nullptr;
}

// The pointer leads into the result's own buffer and can be invalidated by the next query on that
// result, which may reallocate it.
const RapidPair_t* RapidResultPairs(const RapidResult_t* result) { return result != nullptr ? result->pairs : nullptr; }
int32_t RapidResultPairCount(const RapidResult_t* result) { return result != nullptr ? result->pairCount : 0; }
int32_t RapidResultBoxTests(const RapidResult_t* result) { return result != nullptr ? result->boxTests : 0; }
