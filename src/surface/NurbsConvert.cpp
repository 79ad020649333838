/*
 * Copies, writes, reads, transforms and builds NURBS curves and surfaces as library records.
 * Storage comes from a work context, and array sizes are given as last indices, not counts, so
 * loops and byte sizes here cover last + 1 elements. The readers take the fields in the order the
 * writers put them, check sizes before allocating and check the finished record before handing it
 * out. A new record reaches the caller only on success. The transforms instead change the caller's
 * record in place.
 */
#include "surface/internal/NurbsConvert.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/stream.h"
#include "nurbs/Nlib.h"
#include "surface/NurbsContext.h"

namespace {

const char kSrc[] = "src/NurbsConvert";

// One pole in the stream is x, y, z and the weight as doubles, 32 bytes. Pole arrays are read and
// written as plain runs of doubles, so NlibPoint_t has to stay four doubles without padding.
constexpr size_t kPoleBytes = 4 * sizeof(double);

bool Write(const void* data, size_t size, size_t count, FILE* stream) {
  return count == 0 || StreamWrite(data, size, count, stream) == count;
}

bool Read(void* data, size_t size, size_t count, FILE* stream) {
  return count == 0 || StreamRead(data, size, count, stream) == count;
}

// The bytes left in the stream, or -1 when it cannot tell.
int64_t BytesLeft(FILE* stream) {
  // Measures by seeking to the end and back: at position 100 in a stream of 500 bytes the result
  // is 400. The position must be restored because the caller goes on to read the elements from
  // there.
  int32_t here = StreamTell(stream);
  if (here < 0 || StreamSeek(stream, 0, 2) != 0) return -1;
  int32_t end = StreamTell(stream);
  if (StreamSeek(stream, here, 0) != 0) return -1;
  return end < here ? -1 : int64_t(end) - here;
}

// A count read from the stream is usable for `count` elements of `size` bytes.
bool CountFits(FILE* stream, int64_t count, size_t size) {
  // The upper limit also keeps the product with the element size inside 64 bits. With 500 bytes
  // left, a count of 1000 poles would need 32000 and is refused before any allocation. When the
  // remaining length is unknown the count passes, and the short read that follows reports the
  // error.
  if (count < 0 || count > INT32_MAX) return false;
  int64_t left = BytesLeft(stream);
  return left < 0 || count * int64_t(size) <= left;
}

// The range includes last. A zero or negative weight is refused because a rational point is found
// by dividing by its weight.
bool WeightsOk(const NlibPoint_t* poles, int32_t last) {
  for (int32_t i = 0; i <= last; ++i) {
    const NlibPoint_t& p = poles[i];
    if (!(std::isfinite(p.w) && p.w > 0.0 && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) {
      return false;
    }
  }
  return true;
}

// A B-spline has as many knots as poles plus degree plus one, here expressed in last indices. A
// cubic with 4 poles has lastPole 3 and needs lastKnot 3 + 3 + 1 = 7, that is 8 knots. The sum is
// formed in 64 bits so that a lastPole near the int32 limit cannot overflow.
bool KnotsFit(int32_t lastKnot, int32_t lastPole, int16_t degree) {
  return degree >= 1 && degree <= kNlibMaxDegree && lastPole >= degree &&
         int64_t(lastKnot) == int64_t(lastPole) + degree + 1;
}

// All four row pointers are checked before the first store, so a matrix with a missing row is left
// unchanged. The code is returned bare, and the callers pass it through ErrorFail.
ErrorKind MatrixFromRows(const double rows[4][4], NlibMatrix_t* matrix) {
  for (int32_t r = 0; r < 4; ++r) {
    if (matrix->rows[r] == nullptr) return ERR_BAD_ARG;
  }
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) matrix->rows[r][c] = rows[r][c];
  }
  return ERR_OK;
}

}  // namespace

// The index last is inclusive: last = 3 copies 4 poles. The context is required here, whereas
// NlibCopyLibCurve takes null to mean the default context.
ErrorKind NlibCopyPoints(const NlibPoint_t* source, int32_t last, NlibContext* context, NlibPoint_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr || context == nullptr || last < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibPoint_t* copy = S_getc1d(last, context);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(copy, source, (size_t(last) + 1) * sizeof(NlibPoint_t));
  *out = copy;
  return ERR_OK;
}

ErrorKind NlibCopyReals(const double* source, int32_t last, NlibContext* context, double** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr || context == nullptr || last < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double* copy = S_getr1d(last, context);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(copy, source, (size_t(last) + 1) * sizeof(double));
  *out = copy;
  return ERR_OK;
}

ErrorKind NlibCopyNet(NlibPoint_t* const* source, int32_t lastU, int32_t lastV, NlibContext* context,
                      NlibPoint_t*** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (source == nullptr || context == nullptr || lastU < 0 || lastV < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  NlibPoint_t** copy = S_getc2d(lastU, lastV, context);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The source is an array of row pointers whose rows need not be adjacent in memory, so each row
  // is copied by itself. A missing row may turn up midway, and the partly filled copy is then
  // released.
  for (int32_t i = 0; i <= lastU; ++i) {
    if (source[i] == nullptr) {
      S_relblk(copy);
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    std::memcpy(copy[i], source[i], (size_t(lastV) + 1) * sizeof(NlibPoint_t));
  }
  *out = copy;
  return ERR_OK;
}

// The source has to pass the library's own input check before anything is allocated. A failure of
// U_curcop is reported as lack of memory, after the new record has been disposed of.
ErrorKind NlibCopyLibCurve(const NlibCurve_t* curve, NlibCurve_t** out, NlibContext* context) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (curve == nullptr || E_curinp(curve, "NlibCopyLibCurve") != NLIB_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (context == nullptr) context = NlibDefaultContext();
  NlibCurve_t* copy = S_getcus(context);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (U_curcop(curve, copy, context) != NLIB_OK) {
    U_kilcur(copy, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

ErrorKind NlibCopyLibSurface(const NlibSurface_t* surface, NlibSurface_t** out, NlibContext* context) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (surface == nullptr || E_surinp(surface, "NlibCopyLibSurface", 0, 0) != NLIB_OK) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (context == nullptr) context = NlibDefaultContext();
  NlibSurface_t* copy = S_getsus(context);
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // As with curves, the record is obtained first and filled second, and it is killed when filling
  // fails, so the caller never receives a half-made surface.
  if (U_surcop(surface, copy, context) != NLIB_OK) {
    U_kilsur(copy, context);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  *out = copy;
  return ERR_OK;
}

// Stores the last index as int32, then four doubles per pole. Three poles give the value 2
// followed by 12 doubles, and NlibReadPolygon adds the one back.
ErrorKind NlibWritePolygon(const NlibPolygon_t* polygon, FILE* stream) {
  if (polygon == nullptr || polygon->poles == nullptr || polygon->last < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Write(&polygon->last, sizeof(int32_t), 1, stream) ||
      !Write(polygon->poles, sizeof(double), 4 * (size_t(polygon->last) + 1), stream)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

// Neither order nor finiteness is checked on writing, but NlibReadReals refuses a decreasing or
// non-finite sequence. The knots must therefore be valid beforehand to be readable again.
ErrorKind NlibWriteReals(const NlibKnots_t* knots, FILE* stream) {
  if (knots == nullptr || knots->values == nullptr || knots->last < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!Write(&knots->last, sizeof(int32_t), 1, stream) ||
      !Write(knots->values, sizeof(double), size_t(knots->last) + 1, stream)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

// Both last indices come first, then the rows from 0 to lastU, each with the poles along v. A null
// row is noticed only when its turn comes, and by then the sizes and the earlier rows are in the
// stream.
ErrorKind NlibWriteNet(const NlibNet_t* net, FILE* stream) {
  if (net == nullptr || net->rows == nullptr || net->lastU < 0 || net->lastV < 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!Write(&net->lastU, sizeof(int32_t), 1, stream) || !Write(&net->lastV, sizeof(int32_t), 1, stream)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  for (int32_t i = 0; i <= net->lastU; ++i) {
    if (net->rows[i] == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (!Write(net->rows[i], sizeof(double), 4 * (size_t(net->lastV) + 1), stream)) {
      return ErrorFail(ERR_WRITE, kSrc);
    }
  }
  return ERR_OK;
}

// The order is polygon, int16 degree, knots, and NlibReadCurve depends on it. A cubic with 4 poles
// and 8 knots takes 132 + 2 + 68 = 202 bytes.
ErrorKind NlibWriteCurve(const NlibCurve_t* curve, FILE* stream) {
  if (curve == nullptr || curve->polygon == nullptr || curve->knots == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  ErrorKind rc = NlibWritePolygon(curve->polygon, stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!Write(&curve->degree, sizeof(int16_t), 1, stream)) return ErrorFail(ERR_WRITE, kSrc);
  rc = NlibWriteReals(curve->knots, stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibWriteSurface(const NlibSurface_t* surface, FILE* stream) {
  if (surface == nullptr || surface->knotsU == nullptr || surface->knotsV == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The net is not tested above because NlibWriteNet refuses a null one before it writes anything.
  ErrorKind rc = NlibWriteNet(surface->net, stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (!Write(&surface->degreeU, sizeof(int16_t), 1, stream) || !Write(&surface->degreeV, sizeof(int16_t), 1, stream)) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  rc = NlibWriteReals(surface->knotsU, stream);
  if (rc == ERR_OK) rc = NlibWriteReals(surface->knotsV, stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibReadPolygon(FILE* stream, NlibContext* context, int32_t* last, NlibPoint_t** out) {
  if (out == nullptr || last == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t n = 0;
  // The stored value is a last index, so one is added in 64 bits. A value of INT32_MAX becomes
  // 2147483648, which CountFits refuses, instead of wrapping to a negative count.
  if (!Read(&n, sizeof n, 1, stream) || n < 0 || !CountFits(stream, int64_t(n) + 1, kPoleBytes)) {
    return ErrorFail(ERR_READ, kSrc);
  }
  NlibPoint_t* poles = S_getc1d(n, context);
  if (poles == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (!Read(poles, sizeof(double), 4 * (size_t(n) + 1), stream)) {
    S_relblk(poles);
    return ErrorFail(ERR_READ, kSrc);
  }
  *last = n;
  *out = poles;
  return ERR_OK;
}

ErrorKind NlibReadReals(FILE* stream, NlibContext* context, int32_t* last, double** out) {
  if (out == nullptr || last == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t n = 0;
  if (!Read(&n, sizeof n, 1, stream) || n < 0 || !CountFits(stream, int64_t(n) + 1, sizeof(double))) {
    return ErrorFail(ERR_READ, kSrc);
  }
  double* values = S_getr1d(n, context);
  if (values == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  if (!Read(values, sizeof(double), size_t(n) + 1, stream)) {
    S_relblk(values);
    return ErrorFail(ERR_READ, kSrc);
  }
  // Knots must be finite and must not decrease. Equal neighbours pass, since repeated knots are
  // normal: 0, 0, 1, 1 is the vector of a single straight segment.
  for (int32_t i = 0; i <= n; ++i) {
    if (!std::isfinite(values[i]) || (i > 0 && values[i] < values[i - 1])) {
      S_relblk(values);
      return ErrorFail(ERR_READ, kSrc);
    }
  }
  *last = n;
  *out = values;
  return ERR_OK;
}

ErrorKind NlibReadNet(FILE* stream, NlibContext* context, int32_t* lastU, int32_t* lastV, NlibPoint_t*** out) {
  if (out == nullptr || lastU == nullptr || lastV == nullptr || context == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *out = nullptr;
  int32_t nu = 0, nv = 0;
  // The pole count is the product of both sizes. Each factor is at most 2^31, so the product stays
  // within 2^62 and cannot overflow before CountFits applies its own limit.
  if (!Read(&nu, sizeof nu, 1, stream) || !Read(&nv, sizeof nv, 1, stream) || nu < 0 || nv < 0 ||
      !CountFits(stream, (int64_t(nu) + 1) * (int64_t(nv) + 1), kPoleBytes)) {
    return ErrorFail(ERR_READ, kSrc);
  }
  NlibPoint_t** rows = S_getc2d(nu, nv, context);
  if (rows == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  for (int32_t i = 0; i <= nu; ++i) {
    if (!Read(rows[i], sizeof(double), 4 * (size_t(nv) + 1), stream)) {
      S_relblk(rows);
      return ErrorFail(ERR_READ, kSrc);
    }
  }
  *lastU = nu;
  *lastV = nv;
  *out = rows;
  return ERR_OK;
}

// Poles and knots are read into temporary blocks, checked, and then put into a curve of matching
// size. Each step runs only while rc is still ERR_OK, so all failures after the argument check
// meet at the one release of the temporaries near the end.
ErrorKind NlibReadCurve(FILE* stream, NlibCurve_t** out, NlibContext* context) {
  if (out == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  int32_t lastPole = 0, lastKnot = 0;
  NlibPoint_t* poles = nullptr;
  double* knots = nullptr;
  int16_t degree = 0;
  ErrorKind rc = NlibReadPolygon(stream, context, &lastPole, &poles);
  if (rc == ERR_OK && !Read(&degree, sizeof degree, 1, stream)) rc = ERR_READ;
  if (rc == ERR_OK) rc = NlibReadReals(stream, context, &lastKnot, &knots);
  // The sizes come from the stream and must agree with each other before S_getcur is called with
  // them.
  if (rc == ERR_OK && (!KnotsFit(lastKnot, lastPole, degree) || !WeightsOk(poles, lastPole))) rc = ERR_READ;
  NlibCurve_t* curve = nullptr;
  if (rc == ERR_OK) {
    curve = S_getcur(lastPole, degree, lastKnot, context);
    if (curve == nullptr) rc = ERR_NO_MEMORY;
  }
  if (rc == ERR_OK) {
    U_curspu(curve, poles, knots);
    curve->degree = degree;
    // The assembled curve must also pass the library's own check. A refused one is killed here,
    // and because rc is now an error the pointer is not handed out.
    if (E_curinp(curve, "NlibReadCurve") != NLIB_OK) {
      U_kilcur(curve, context);
      rc = ERR_READ;
    }
  }
  S_relblk(poles);
  S_relblk(knots);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = curve;
  return ERR_OK;
}

// Follows the same scheme as NlibReadCurve in two directions, but works in the default context. A
// caller that needs the surface in another context has to copy or move it there.
ErrorKind NlibReadSurface(FILE* stream, NlibSurface_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  NlibContext* context = NlibDefaultContext();
  int32_t lastU = 0, lastV = 0, lastKnotU = 0, lastKnotV = 0;
  NlibPoint_t** rows = nullptr;
  double *knotsU = nullptr, *knotsV = nullptr;
  int16_t degreeU = 0, degreeV = 0;
  ErrorKind rc = NlibReadNet(stream, context, &lastU, &lastV, &rows);
  if (rc == ERR_OK && (!Read(&degreeU, sizeof degreeU, 1, stream) || !Read(&degreeV, sizeof degreeV, 1, stream))) {
    rc = ERR_READ;
  }
  if (rc == ERR_OK) rc = NlibReadReals(stream, context, &lastKnotU, &knotsU);
  if (rc == ERR_OK) rc = NlibReadReals(stream, context, &lastKnotV, &knotsV);
  if (rc == ERR_OK && (!KnotsFit(lastKnotU, lastU, degreeU) || !KnotsFit(lastKnotV, lastV, degreeV))) rc = ERR_READ;
  // The loop condition tests rc first because rows is still null after a failed net read and must
  // not be indexed.
  for (int32_t i = 0; rc == ERR_OK && i <= lastU; ++i) {
    if (!WeightsOk(rows[i], lastV)) rc = ERR_READ;
  }
  NlibSurface_t* surface = nullptr;
  if (rc == ERR_OK) {
    surface = S_getsur(lastU, lastV, degreeU, degreeV, lastKnotU, lastKnotV, context);
    if (surface == nullptr) rc = ERR_NO_MEMORY;
  }
  if (rc == ERR_OK) {
    U_surspu(surface, rows, knotsU, knotsV);
    if (E_surinp(surface, "NlibReadSurface", 0, 0) != NLIB_OK) {
      U_kilsur(surface, context);
      rc = ERR_READ;
    }
  }
  S_relblk(rows);
  S_relblk(knotsU);
  S_relblk(knotsV);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = surface;
  return ERR_OK;
}

// The translation sits in elements 12 to 14 of the transform but in the last column of the library
// matrix, so m[12] goes to rows[0][3]. Elements 3, 7 and 11 fill the bottom row, and the upper 3
// by 3 block keeps its row and column indices.
ErrorKind NlibXformToMatrix(const Xform_t* x, NlibMatrix_t* matrix) {
  if (x == nullptr || matrix == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double rows[4][4];
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) rows[i][j] = x->m[4 * i + j];
    rows[i][3] = x->m[12 + i];
  }
  rows[3][0] = x->m[3];
  rows[3][1] = x->m[7];
  rows[3][2] = x->m[11];
  rows[3][3] = x->m[15];
  if (MatrixFromRows(rows, matrix) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Only the axes go into the matrix; the last column stays zero above the corner. The origin needs
// a separate step, as in TransformFrame.
ErrorKind NlibFrameAxesToMatrix(const CvFrame_t* frame, NlibMatrix_t* matrix) {
  if (frame == nullptr || matrix == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double rows[4][4] = {};
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) rows[i][j] = frame->axes.m[3 * i + j];
  }
  rows[3][3] = 1.0;
  if (MatrixFromRows(rows, matrix) != ERR_OK) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

namespace {

// A library matrix with storage in the context, for one operation.
struct ScratchMatrix {
  NlibMatrix_t m{};
  NlibStatus status;
  // Construction can fail without any other sign than status, so users must test it before they
  // touch m.
  explicit ScratchMatrix(NlibContext* context) {
    M_inirma(&m);
    status = M_getrma(3, 3, 0, 4, &m, context);
  }
  // Runs on each way out of the enclosing function, so early error returns need no release of
  // their own. Nothing is released when M_getrma failed. The object must not be copied, since both
  // copies would release the same block.
  ~ScratchMatrix() {
    if (status == NLIB_OK) S_relblk(m.rows[0]);
  }
};

}  // namespace

// The curve is changed in place. The transform step comes last, after the matrix has been obtained
// and completely filled, so an error return leaves the curve as it was.
ErrorKind NlibCurveApplyXform(const Xform_t* x, NlibCurve_t* curve, NlibContext* context) {
  if (curve == nullptr || x == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ScratchMatrix m(context != nullptr ? context : NlibDefaultContext());
  if (m.status != NLIB_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = NlibXformToMatrix(x, &m.m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  N_curtra(curve, &m.m, context);
  return ERR_OK;
}

ErrorKind NlibSurfaceApplyXform(const Xform_t* x, NlibSurface_t* surface, NlibContext* context) {
  if (surface == nullptr || x == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ScratchMatrix m(context != nullptr ? context : NlibDefaultContext());
  if (m.status != NLIB_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  ErrorKind rc = NlibXformToMatrix(x, &m.m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  N_surtra(surface, &m.m, context);
  return ERR_OK;
}

// Coordinates go through the matrix as they are stored; the weight is kept and not divided out,
// unlike in NlibCurveFrameMap with useWeights set. The polygon is edited in place and the caller's
// pointer is not replaced.
ErrorKind NlibPolygonTransformPoints(const double m[16], NlibPolygon_t** polygon) {
  if (m == nullptr || polygon == nullptr || *polygon == nullptr || (*polygon)->poles == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibPolygon_t* p = *polygon;
  for (int32_t i = 0; i <= p->last; ++i) {
    Vec3_t v{p->poles[i].x, p->poles[i].y, p->poles[i].z};
    Mat4TransformPoint(m, &v);
    p->poles[i].x = v.x;
    p->poles[i].y = v.y;
    p->poles[i].z = v.z;
  }
  return ERR_OK;
}

ErrorKind NlibNetTransformPoints(const double m[16], NlibNet_t** net) {
  if (m == nullptr || net == nullptr || *net == nullptr || (*net)->rows == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibNet_t* n = *net;
  for (int32_t i = 0; i <= n->lastU; ++i) {
    for (int32_t j = 0; j <= n->lastV; ++j) {
      NlibPoint_t& p = n->rows[i][j];
      Vec3_t v{p.x, p.y, p.z};
      Mat4TransformPoint(m, &v);
      p.x = v.x;
      p.y = v.y;
      p.z = v.z;
    }
  }
  return ERR_OK;
}

namespace {

// With the weight as divisor, the true point is recovered before the origin is applied and is
// weighted again afterwards. For weight 2, stored x = 4, origin x = 10 and unrotated axes, 4 / 2 =
// 2 becomes 12 in the world and is stored as 24. A divisor of 1 maps the coordinates as they
// stand.
void MapPoint(int32_t toWorld, const CvFrame_t* f, double divisor, NlibPoint_t* pole) {
  double p[3] = {pole->x / divisor, pole->y / divisor, pole->z / divisor};
  const double* ax = f->axes.m;
  double r[3];
  if (toWorld != 0) {
    for (int32_t k = 0; k < 3; ++k) r[k] = p[0] * ax[k] + p[1] * ax[3 + k] + p[2] * ax[6 + k];
    r[0] += f->origin.x;
    r[1] += f->origin.y;
    r[2] += f->origin.z;
  } else {
    // The inverse takes the origin off first, then projects the offset on each axis by a dot
    // product. This undoes the other branch when the axes are orthonormal. With origin (10, 0, 0)
    // and first axis (0, 1, 0), local (1, 0, 0) maps to (10, 1, 0); coming back, the offset (0, 1,
    // 0) gives 1 along that axis.
    double d[3] = {p[0] - f->origin.x, p[1] - f->origin.y, p[2] - f->origin.z};
    for (int32_t k = 0; k < 3; ++k) r[k] = d[0] * ax[3 * k] + d[1] * ax[3 * k + 1] + d[2] * ax[3 * k + 2];
  }
  pole->x = r[0] * divisor;
  pole->y = r[1] * divisor;
  pole->z = r[2] * divisor;
}

}  // namespace

ErrorKind NlibCurveFrameMap(int32_t toWorld, const CvFrame_t* frame, NlibCurve_t** curve, bool useWeights) {
  if (frame == nullptr || curve == nullptr || *curve == nullptr || (*curve)->polygon == nullptr ||
      (*curve)->polygon->poles == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibCurve_t* c = *curve;
  // A planar curve is raised to three dimensions first, because the frame may move its poles out
  // of the xy plane.
  if (U_iscur3(c) == 0) U_cur2t3(c);
  bool rational = useWeights && U_iscurr(c) != 0;
  for (int32_t i = 0; i <= c->polygon->last; ++i) {
    NlibPoint_t& p = c->polygon->poles[i];
    // A weight no larger in size than kNlibVanish is treated as 1, which avoids dividing by almost
    // nothing. The divisor is also 1 when the curve is not rational or useWeights is false.
    double divisor = rational && std::fabs(p.w) > kNlibVanish ? p.w : 1.0;
    MapPoint(toWorld, frame, divisor, &p);
  }
  return ERR_OK;
}

// There is no switch for the weights here: they are divided out whenever the surface is rational,
// pole by pole as in the curve version.
ErrorKind NlibSurfaceFrameMap(int32_t toWorld, const CvFrame_t* frame, NlibSurface_t** surface) {
  if (frame == nullptr || surface == nullptr || *surface == nullptr || (*surface)->net == nullptr ||
      (*surface)->net->rows == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  NlibSurface_t* s = *surface;
  bool rational = U_issurr(s) != 0;
  for (int32_t i = 0; i <= s->net->lastU; ++i) {
    for (int32_t j = 0; j <= s->net->lastV; ++j) {
      NlibPoint_t& p = s->net->rows[i][j];
      double divisor = rational && std::fabs(p.w) > kNlibVanish ? p.w : 1.0;
      MapPoint(toWorld, frame, divisor, &p);
    }
  }
  return ERR_OK;
}

namespace {

// The two steps of a frame map through library matrices, on a local copy of
// the frame whose axes are transposed (the caller's frame is never written).
template <typename Record, typename Apply>
ErrorKind TransformFrame(int32_t toWorld, const CvFrame_t* frame, Record* record, NlibContext* context,
                         Apply apply) {
  if (frame == nullptr || record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  CvFrame_t local = *frame;
  Mat3Transpose(&local.axes);
  Xform_t t{};
  XformSetIdentity(&t);
  // On the way out of the world the origin is subtracted, so the shift changes sign: with origin x
  // = 10, a world x of 11 becomes 1.
  double sign = toWorld != 0 ? 1.0 : -1.0;
  t.m[12] = sign * frame->origin.x;
  t.m[13] = sign * frame->origin.y;
  t.m[14] = sign * frame->origin.z;
  ScratchMatrix m(context != nullptr ? context : NlibDefaultContext());
  if (m.status != NLIB_OK) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // Into the world the rotation is the transposed axes (local x X + y Y +
  // z Z); out of it, its inverse, the axes as they stand.
  ErrorKind rc = toWorld != 0 ? NlibFrameAxesToMatrix(&local, &m.m) : NlibXformToMatrix(&t, &m.m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The order of the two steps matters. Into the world the record is rotated and then shifted; out
  // of it, shifted and then rotated. Swapped, the rotation would turn the origin offset as well.
  apply(record, &m.m, context);
  // The scratch matrix is used again for the second step. Both filling functions set all 16
  // elements, so nothing of the first step remains in it.
  rc = toWorld != 0 ? NlibXformToMatrix(&t, &m.m) : NlibFrameAxesToMatrix(frame, &m.m);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  apply(record, &m.m, context);
  return ERR_OK;
}

}  // namespace

// The two null checks are left to TransformFrame, which makes them before it changes the curve.
ErrorKind NlibLibCurveTransformFrame(int32_t toWorld, const CvFrame_t* frame, NlibCurve_t* curve,
                                     NlibContext* context) {
  ErrorKind rc = TransformFrame(toWorld, frame, curve, context, N_curtra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibLibSurfaceTransformFrame(int32_t toWorld, const CvFrame_t* frame, NlibSurface_t* surface,
                                       NlibContext* context) {
  ErrorKind rc = TransformFrame(toWorld, frame, surface, context, N_surtra);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibPolylineFromTrace(const Trace_t* trace, NlibContext* context, NlibCurve_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t n = RingCount(trace);
  // One point is too few: the knot step 1 / (n - 1) below would divide by zero.
  if (n < 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With n poles of degree 1 the last pole index is n - 1 and the last knot index (n - 1) + 1 + 1
  // = n + 1.
  NlibCurve_t* curve = S_getcur(n - 1, 1, n + 1, context);
  if (curve == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibPoint_t* poles = curve->polygon->poles;
  double* knots = curve->knots->values;
  int32_t i = 0;
  RingNode_t* node = RingFirstNode(trace);
  // The trace is a ring, so the walk ends on coming back to the first node, and the bound on i
  // keeps the writes inside the n poles. The first vertex is not repeated at the end, so the
  // segment that would close the ring is not part of the curve.
  do {
    const TraceVertex_t* v = TraceNodeVertex(node);
    poles[i] = {v->x, v->y, v->z, 1.0};
    ++i;
    node = RingNodeNext(node);
  } while (node != RingFirstNode(trace) && i < n);
  knots[0] = 0.0;
  // The inner knots are evenly spaced and both end values appear twice: 5 points give 0, 0, 0.25,
  // 0.5, 0.75, 1, 1.
  for (int32_t c = 0; c < n; ++c) knots[c + 1] = c * (1.0 / (n - 1));
  knots[n + 1] = 1.0;
  U_curspu(curve, poles, knots);
  *out = curve;
  return ERR_OK;
}

namespace {

// In the corner names the first digit is the row, running along u, and the second the place in
// that row, along v. All weights are 1, so the patch is not rational.
ErrorKind BilinearPatch(const double* p00, const double* p01, const double* p10, const double* p11,
                        NlibSurface_t** out, NlibContext* context) {
  *out = nullptr;
  NlibSurface_t* s = S_getsus(context);
  if (s == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  NlibPoint_t row0[2] = {{p00[0], p00[1], p00[2], 1.0}, {p01[0], p01[1], p01[2], 1.0}};
  NlibPoint_t row1[2] = {{p10[0], p10[1], p10[2], 1.0}, {p11[0], p11[1], p11[2], 1.0}};
  NlibPoint_t* rows[2] = {row0, row1};
  // Two poles of degree 1 need 1 + 1 + 1 = 3 as last knot index. The same vector serves both
  // directions, so the patch runs from 0 to 1 in u and v.
  const double knots[4] = {0.0, 0.0, 1.0, 1.0};
  if (U_maksu2(s, rows, 1, 1, 1, 1, knots, knots, 3, 3, context) != NLIB_OK) {
    U_kilsur(s, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = s;
  return ERR_OK;
}

}  // namespace

ErrorKind NlibPlaneOverBox(const Box_t* box, NlibSurface_t** out, NlibContext* context) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (box == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double* lo = box->min;
  const double* hi = box->max;
  // The sums as the stored payloads have always been computed.
  const double p00[3] = {lo[0], lo[1], lo[2]};
  // In floating point lo + (hi - lo) need not equal hi: with lo = -1e16 and hi = 1 it gives 0.
  // Shortening the expression could change the stored poles.
  const double p01[3] = {lo[0], lo[1] + (hi[1] - lo[1]), lo[2]};
  const double p10[3] = {lo[0] + (hi[0] - lo[0]), lo[1], lo[2]};
  const double p11[3] = {hi[0], hi[1], hi[2]};
  ErrorKind rc = BilinearPatch(p00, p01, p10, p11, out, context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind NlibBilinearFromCorners(const double* corners, NlibSurface_t** out, NlibContext* context) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (corners == nullptr || context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The input is four xyz points in order around the patch, 12 doubles in all, while the patch
  // wants them by row. Point 1 becomes the far end in u, point 3 the far end in v, and point 2 the
  // opposite corner. Passing them straight through would cross the edges.
  ErrorKind rc = BilinearPatch(corners, corners + 9, corners + 3, corners + 6, out, context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A missing trace gives ERR_EMPTY and a ring without vertices ERR_NURBS, so both can be told apart
// from a missing out or context, which is ERR_BAD_ARG.
ErrorKind NlibCurveThroughTracePoints(int32_t reverse, const Trace_t* trace, NlibCurve_t** out,
                                      NlibContext* context) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (context == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t n = RingCount(trace);
  if (n < 1) return ErrorFail(ERR_NURBS, kSrc);
  NlibVec_t* points = S_getp1d(n - 1, context);
  if (points == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  int32_t i = 0;
  RingNode_t* node = RingFirstNode(trace);
  do {
    const TraceVertex_t* v = TraceNodeVertex(node);
    // When reversed, the points are filled from the back: of 4 vertices the first lands in slot 3
    // and the last in slot 0.
    points[reverse != 0 ? n - 1 - i : i] = {v->x, v->y, v->z};
    ++i;
    node = RingNodeNext(node);
  } while (node != RingFirstNode(trace) && i < n);
  NlibCurve_t* curve = S_getcus(context);
  if (curve == nullptr) {
    S_relblk(points);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  U_inicur(curve);
  NlibStatus st = N_igs106(n - 1, points, 6, curve, context);
  // The points are released before the status is examined, so success and failure share the one
  // release.
  S_relblk(points);
  if (st != NLIB_OK) {
    U_kilcur(curve, context);
    return ErrorFail(ERR_NURBS, kSrc);
  }
  *out = curve;
  return ERR_OK;
}
