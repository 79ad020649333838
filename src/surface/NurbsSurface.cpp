/*
 * Builds library surfaces, wraps them in kernel records that own them, and answers small questions
 * about their knots and parameter range. The constructors follow one path: a library surface is
 * obtained from a context, filled, and handed to a new record; until that record exists, the
 * failure exits have to release the surface themselves. The context matters for the whole life of
 * a surface: copies and mesh-box planes live in the default context, the others in the one the
 * caller passed, and the release should name the same one.
 */
#include "surface/NurbsSurface.h"

#include <cmath>
#include <new>
#include <vector>

#include "mesh/MeshMeasure.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"
#include "surface/internal/NurbsConvert.h"

namespace {

const char kSrc[] = "src/NurbsSurface";

// Reads the flags back from the finished surface, with library direction 1 for u and 2 for v. The
// periodic flags are not touched, so they keep the zero of a new record.
void SetFlagsFromSurface(NurbsSurface_t* record) {
  record->rational = U_issurr(record->surface);
  record->closedU = U_issurc(record->surface, 1);
  record->closedV = U_issurc(record->surface, 2);
}

Vec3_t Cross(const Vec3_t& a, const Vec3_t& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Vec3_t& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

ErrorKind NlibSurfaceAllocate(NlibContext* context, NlibSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = S_getsus(context);
  if (*out == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  U_inisur(*out);
  return ERR_OK;
}

// Ownership passes to the record only on success; after a failure the caller still holds the
// surface and must release it. All flags start at zero.
ErrorKind NlibSurfaceRecordNew(NlibSurface_t* surface, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* record = new (std::nothrow) NurbsSurface_t{};
  if (record == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  record->surface = surface;
  *out = record;
  return ERR_OK;
}

ErrorKind NlibSurfaceCopy(NlibContext* /*context*/, const NurbsSurface_t* source, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* record = new (std::nothrow) NurbsSurface_t(*source);
  if (record == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The member-wise copy above also took the source's pointer. Clearing it keeps two records from
  // owning one surface, and a source without a surface gives a copy without one.
  record->surface = nullptr;
  if (source->surface != nullptr) {
    ErrorKind rc = NlibCopyLibSurface(source->surface, &record->surface, nullptr);
    if (rc != ERR_OK) {
      delete record;
      return ErrorFail(rc, kSrc);
    }
  }
  *out = record;
  return ERR_OK;
}

void NlibSurfaceFree(NlibContext* context, NurbsSurface_t* record) {
  if (record == nullptr) return;
  if (record->surface != nullptr) U_kilsur(record->surface, context != nullptr ? context : NlibDefaultContext());
  delete record;
}

// The closed, periodic and rational flags are stored as the caller gives them, not computed from
// the geometry.
ErrorKind NlibSurfaceFromArrays(NlibContext* context, int32_t degreeU, int32_t degreeV, int32_t knotCountU,
                                const double* knotsU, int32_t knotCountV, const double* knotsV, int32_t countU,
                                int32_t countV, const double* points, const double* weights, const int32_t* closed,
                                const int32_t* periodic, int32_t rational, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || degreeU < 1 || degreeV < 1 || knotCountU < 1 || knotCountV < 1 || countU < 1 ||
      countV < 1 || knotsU == nullptr || knotsV == nullptr || points == nullptr || weights == nullptr ||
      closed == nullptr || periodic == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (degreeU > kNlibMaxDegree || degreeV > kNlibMaxDegree) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibSurface_t* surface = S_getsus(context);
  if (surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  U_inisur(surface);
  // The library sizes nets and knot vectors by their last index, not by a count: 4 x 3 poles ask
  // for (3, 2).
  surface->net = S_getnet(countU - 1, countV - 1, context);
  surface->knotsU = S_getknt(knotCountU - 1, context);
  surface->knotsV = S_getknt(knotCountV - 1, context);
  if (surface->net == nullptr || surface->knotsU == nullptr || surface->knotsV == nullptr) {
    U_kilsur(surface, context);
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  for (int32_t v = 0; v < countV; ++v) {
    for (int32_t u = 0; u < countU; ++u) {
      // With countU = 3, the pole u = 2, v = 1 has k = 5: it reads points[15] to points[17] and
      // weights[5] and lands in rows[2][1]. The 64-bit index keeps the products from overflowing
      // for large nets.
      int64_t k = int64_t(v) * countU + u;
      surface->net->rows[u][v] = {points[3 * k], points[3 * k + 1], points[3 * k + 2], weights[k]};
    }
  }
  surface->degreeU = int16_t(degreeU);
  surface->degreeV = int16_t(degreeV);
  for (int32_t i = 0; i < knotCountU; ++i) surface->knotsU->values[i] = knotsU[i];
  for (int32_t i = 0; i < knotCountV; ++i) surface->knotsV->values[i] = knotsV[i];
  auto* record = new (std::nothrow) NurbsSurface_t{};
  if (record == nullptr) {
    U_kilsur(surface, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  record->surface = surface;
  record->rational = rational;
  record->closedU = closed[0];
  record->closedV = closed[1];
  record->periodicU = periodic[0];
  record->periodicV = periodic[1];
  *out = record;
  return ERR_OK;
}

ErrorKind NlibSurfaceRectangle(NlibContext* context, const Box_t* box, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (context == nullptr || box == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The net and the knot array are scratch blocks for U_maksu2 and are released on every path,
  // whether or not the surface gets built.
  NlibPoint_t** net = S_getc2d(1, 1, context);
  double* knots = S_getr1d(3, context);
  NlibSurface_t* surface = S_getsus(context);
  if (net == nullptr || knots == nullptr || surface == nullptr) {
    S_relblk(net);
    S_relblk(knots);
    if (surface != nullptr) U_kilsur(surface, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  const double* lo = box->min;
  const double* hi = box->max;
  net[0][0] = {lo[0], lo[1], lo[2], 1.0};
  net[0][1] = {lo[0], hi[1], lo[2], 1.0};
  net[1][0] = {hi[0], lo[1], lo[2], 1.0};
  net[1][1] = {hi[0], hi[1], hi[2], 1.0};
  // Two poles of degree 1 need 2 + 1 + 1 = 4 knots. The doubled ends make the patch start and end
  // on its corner poles over the range 0 to 1, and the same array serves both directions.
  knots[0] = knots[1] = 0.0;
  knots[2] = knots[3] = 1.0;
  NlibStatus st = U_maksu2(surface, net, 1, 1, 1, 1, knots, knots, 3, 3, context);
  S_relblk(net);
  S_relblk(knots);
  if (st != NLIB_OK) {
    U_kilsur(surface, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  NurbsSurface_t* record = nullptr;
  ErrorKind rc = NlibSurfaceRecordNew(surface, &record);
  if (rc != ERR_OK) {
    U_kilsur(surface, context);
    return ErrorFail(rc, kSrc);
  }
  SetFlagsFromSurface(record);
  *out = record;
  return ERR_OK;
}

// Each output may be NULL when it is not wanted, and none is written on failure. The library
// reports last indices and degrees, so one is added: last knot 7 gives a count of 8, degree 3
// gives order 4. The knot pointer is passed on as the library returns it, without a copy made
// here.
ErrorKind NlibSurfaceKnotInfo(const NlibSurface_t* surface, int32_t /*a*/, int32_t* countU, int32_t /*b*/,
                              int32_t* countV, double** knots, int32_t* orderU, int32_t* orderV) {
  if (surface == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double* ku = nullptr;
  int32_t lastU = 0, lastV = 0;
  int16_t du = 0, dv = 0;
  if (U_surpku(surface, nullptr, nullptr, nullptr, &ku, &lastU, nullptr, &lastV) != NLIB_OK ||
      U_surdeg(surface, &du, &dv) != NLIB_OK) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  if (countU != nullptr) *countU = lastU + 1;
  if (countV != nullptr) *countV = lastV + 1;
  if (knots != nullptr) *knots = ku;
  if (orderU != nullptr) *orderU = du + 1;
  if (orderV != nullptr) *orderV = dv + 1;
  return ERR_OK;
}

ErrorKind NlibSurfaceParamDiagonal(const NlibSurface_t* surface, double* out) {
  if (surface == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  double u0, u1, v0, v1;
  if (U_surpar(surface, &u0, &u1, &v0, &v1) != NLIB_OK) return ErrorFail(ERR_EMPTY, kSrc);
  *out = std::hypot(u1 - u0, v1 - v0);
  return ERR_OK;
}

// Crosses the direction with a coordinate axis for A, then with A for B. For (0, 0, 2) the helper
// is (1, 0, 0), the products are (0, 2, 0) and (-4, 0, 0), and the result is A = (0, 1, 0), B =
// (-1, 0, 0). The outputs are cleared before the direction is read, so neither may share its
// storage.
ErrorKind NlibPerpendicularAxes(const Vec3_t* direction, Vec3_t* a, Vec3_t* b) {
  if (direction == nullptr || a == nullptr || b == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *a = Vec3_t{0, 0, 0};
  *b = Vec3_t{0, 0, 0};
  const Vec3_t& v = *direction;
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(Length(v) >= kNurbsAxisTol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t h{0, 0, 0};
  // The helper must not be parallel to the direction: y is used only when there is an x component,
  // x only when there is almost none. If no component passes, as for (1e-12, 0, 0), the helper
  // stays zero and the length test below returns ERR_NO_PERPENDICULAR.
  if (std::fabs(v.x) > kNurbsAxisComponentTol) {
    h = Vec3_t{0, 1, 0};
  } else if (std::fabs(v.y) > kNurbsAxisComponentTol || std::fabs(v.z) > kNurbsAxisComponentTol) {
    h = Vec3_t{1, 0, 0};
  }
  Vec3_t pa = Cross(v, h);
  Vec3_t pb = Cross(v, pa);
  double la = Length(pa), lb = Length(pb);
  if (!(la > kNurbsAxisTol) || !(lb > kNurbsAxisTol)) return ErrorFail(ERR_NO_PERPENDICULAR, kSrc);
  pa = Vec3_t{pa.x / la, pa.y / la, pa.z / la};
  pb = Vec3_t{pb.x / lb, pb.y / lb, pb.z / lb};
  Vec3_t c = Cross(pa, pb);
  if (c.x * v.x + c.y * v.y + c.z * v.z < 0) pb = Vec3_t{-pb.x, -pb.y, -pb.z};
  *a = pa;
  *b = pb;
  return ERR_OK;
}

ErrorKind NlibPlaneRecordOverMeshBox(const Mesh_t* mesh, NurbsSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box{};
  ErrorKind rc = MeshGetBox(mesh, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The plane is built in a private context that lasts only for this call, so what the
  // construction allocates stays out of the default context.
  NlibContext priv{};
  N_inurbs(&priv);
  NlibSurface_t* plane = nullptr;
  NlibSurface_t* copy = nullptr;
  rc = NlibPlaneOverBox(&box, &plane, &priv);
  // The copy into the default context has to come before N_enurbs, which ends the context the
  // plane belongs to. N_enurbs runs after a failure as well.
  if (rc == ERR_OK) rc = NlibCopyLibSurface(plane, &copy, nullptr);
  N_enurbs(&priv);
  if (rc == ERR_OK) {
    rc = NlibSurfaceRecordNew(copy, out);
    // The record did not take the copy, so it is released here, through the default context it was
    // made in.
    if (rc != ERR_OK) U_kilsur(copy, nullptr);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
