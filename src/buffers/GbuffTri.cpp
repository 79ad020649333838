// The height buffer's triangle module: grid routines, block triangulation,
// ASCII STL export and the texture record.
#include "buffers/GbuffTri.h"

#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "base/cvX.h"
#include "mesh/Tri.h"

namespace {

const char kSrc[] = "src/GbuffTri";

// Coordinate pairs of the texture record per node.
constexpr int64_t kTexPairsPerNode = 6;

double Height(const Gbuff_t* gb, GbuffNode_t n) {
  return static_cast<double>(gb->heights[static_cast<int64_t>(n.i) * gb->ny + n.j]);
}

// The bend of three nodes in a line, compared with the limit.
bool Flat(const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t m, GbuffNode_t b, double f) {
  const double hm = Height(gb, m);
  return std::fabs((hm - Height(gb, a)) - (Height(gb, b) - hm)) < f;
}

bool InGrid(const Gbuff_t* gb, GbuffNode_t n) { return n.i >= 0 && n.i < gb->nx && n.j >= 0 && n.j < gb->ny; }

// The C locale for the numbers of the export, made once.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// The calling thread in the C locale for the life of the object.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(CLocale() != static_cast<locale_t>(nullptr) ? uselocale(CLocale()) : nullptr) {}
  ~CLocaleScope() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

ErrorKind WriteFacet(FILE* out, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  const Vec3_t p[3] = {GbuffTriPoint(gb, a), GbuffTriPoint(gb, b), GbuffTriPoint(gb, c)};
  if (!(p[0].z > gb->baseHeight || p[1].z > gb->baseHeight || p[2].z > gb->baseHeight)) return ERR_OK;
  Vec3_t n{};
  if (TriNormal(&p[0], &p[1], &p[2], &n) != 1) return ERR_OK;
  bool ok = fprintf(out, "  FACET NORMAL %e %e %e\n", n.x, n.y, n.z) > 0 && fputs("    OUTER LOOP\n", out) >= 0;
  for (int k = 0; ok && k < 3; ++k) ok = fprintf(out, "      VERTEX   %e %e %e\n", p[k].x, p[k].y, p[k].z) > 0;
  ok = ok && fputs("    ENDLOOP\n", out) >= 0 && fputs("  ENDFACET\n", out) >= 0;
  return ok && ferror(out) == 0 ? ERR_OK : ERR_WRITE;
}

ErrorKind WriteStl(FILE* out, const Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (fputs("SOLID\n", out) < 0) return ERR_WRITE;
  const double f = gb->tolerance / kGbuffTriFlatDivisor;
  GbuffNode_t tris[8][3];
  for (int32_t i = r0 + 1; i < r1; i += 2) {
    for (int32_t j = c0 + 1; j < c1; j += 2) {
      const int32_t count = GbuffTriBlock(gb, i, j, f, tris);
      for (int32_t k = 0; k < count; ++k) {
        const ErrorKind e = WriteFacet(out, gb, tris[k][0], tris[k][1], tris[k][2]);
        if (e != ERR_OK) return e;
      }
    }
  }
  // The cells the blocks leave: the last row of cells when r1 - r0 is odd,
  // the last column when c1 - c0 is odd, the corner cell with the row.
  const bool oddRows = (r1 - r0) % 2 == 1, oddCols = (c1 - c0) % 2 == 1;
  if (oddRows) {
    for (int32_t j = c0; j < c1; ++j) {
      const GbuffNode_t a{r1 - 1, j}, b{r1, j}, c{r1, j + 1}, d{r1 - 1, j + 1};
      ErrorKind e = WriteFacet(out, gb, a, b, c);
      if (e == ERR_OK) e = WriteFacet(out, gb, c, d, a);
      if (e != ERR_OK) return e;
    }
  }
  if (oddCols) {
    const int32_t last = oddRows ? r1 - 1 : r1;
    for (int32_t i = r0; i < last; ++i) {
      const GbuffNode_t a{i, c1 - 1}, b{i + 1, c1 - 1}, c{i + 1, c1}, d{i, c1};
      ErrorKind e = WriteFacet(out, gb, a, b, c);
      if (e == ERR_OK) e = WriteFacet(out, gb, c, d, a);
      if (e != ERR_OK) return e;
    }
  }
  return fputs("ENDSOLID\n", out) >= 0 && ferror(out) == 0 ? ERR_OK : ERR_WRITE;
}

}  // namespace

ErrorKind GbuffTriCrossSpan(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, const Vec3_t* p, const Vec3_t* q,
                            double* tMin, double* tMax, Vec3_t* atMin, Vec3_t* atMax) {
  if (a == nullptr || b == nullptr || c == nullptr || p == nullptr || q == nullptr || tMin == nullptr ||
      tMax == nullptr || atMin == nullptr || atMax == nullptr) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  *tMin = DBL_MAX;
  *tMax = -DBL_MAX;
  const Vec3_t* corners[3] = {a, b, c};
  ErrorKind last = ERR_OK;
  for (int k = 0; k < 3; ++k) {
    const Vec3_t* s = corners[k];
    const Vec3_t* e = corners[(k + 1) % 3];
    const double dx = e->x - s->x, dy = e->y - s->y;
    if (dx * dx + dy * dy <= kGbuffShortEdge2) continue;
    Vec3_t x{}, x2{};
    double onEdge = 0, onLine = 0, t2 = 0, u2 = 0;
    int32_t state = CVX_NONE;
    last = CvXLineLine(s, e, p, q, &x, &onEdge, &onLine, &x2, &t2, &u2, &state);
    if (last != ERR_OK || (state != CVX_MEET && state != CVX_OUTSIDE)) continue;
    if (onEdge < -kGbuffEdgeParamTol || onEdge > 1 + kGbuffEdgeParamTol) continue;
    const Vec3_t point{x.x, x.y, s->z + (e->z - s->z) * onEdge};
    if (onLine < *tMin) {
      *tMin = onLine;
      *atMin = point;
    }
    if (onLine > *tMax) {
      *tMax = onLine;
      *atMax = point;
    }
  }
  return last == ERR_OK ? ERR_OK : ErrorFail(last, kSrc);
}

ErrorKind GbuffCellRange(int32_t axis, const Gbuff_t* gb, const double a[2], const double b[2], int32_t* first,
                         int32_t* last) {
  if (gb == nullptr || a == nullptr || b == nullptr || first == nullptr || last == nullptr || axis < 0 || axis > 1 ||
      !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double origin = axis == 0 ? gb->x0 : gb->y0;
  const int32_t count = axis == 0 ? gb->nx : gb->ny;
  const double lo = std::fmin(a[axis], b[axis]), hi = std::fmax(a[axis], b[axis]);
  const double f = GbuffCeilIndex((lo - origin) / gb->step);
  const double l = std::trunc((hi - origin) / gb->step + kGbuffIndexTol);
  // Clamped while still doubles; a range wholly outside gives first > last.
  *first = f > static_cast<double>(count) ? count : (f > 0 ? static_cast<int32_t>(f) : 0);
  *last = l < 0 ? -1 : GbuffClampIndex(l, count);
  return ERR_OK;
}

// ---- Adaptive block triangulation ----------------------------------------------

int32_t GbuffTriBlock(const Gbuff_t* gb, int32_t i, int32_t j, double f, GbuffNode_t out[8][3]) {
  const GbuffNode_t tl{i - 1, j - 1}, tc{i - 1, j}, tr{i - 1, j + 1};
  const GbuffNode_t ml{i, j - 1}, mc{i, j}, mr{i, j + 1};
  const GbuffNode_t bl{i + 1, j - 1}, bc{i + 1, j}, br{i + 1, j + 1};
  int32_t n = 0;
  auto put = [&](GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
    out[n][0] = a, out[n][1] = b, out[n][2] = c;
    ++n;
  };
  const bool colR = Flat(gb, tr, mr, br, f), colL = Flat(gb, bl, ml, tl, f);
  if (colR && colL && Flat(gb, br, bc, bl, f) && Flat(gb, tl, tc, tr, f)) {
    if (Flat(gb, tr, mc, bl, f)) {
      put(tr, bl, br), put(tr, tl, bl);
      return n;
    }
    if (Flat(gb, tl, mc, br, f)) {
      put(tl, br, tr), put(tl, bl, br);
      return n;
    }
  } else if (Flat(gb, tc, mc, bc, f)) {
    if (colR) {
      put(tr, bc, br), put(tr, tc, bc);
    } else {
      put(tr, mc, mr), put(tr, tc, mc), put(mr, bc, br), put(mr, mc, bc);
    }
    if (colL) {
      put(tc, bl, bc), put(tc, tl, bl);
    } else {
      put(tc, ml, mc), put(tc, tl, ml), put(mc, bl, bc), put(mc, ml, bl);
    }
    return n;
  }
  put(tr, mc, mr), put(tr, tc, mc), put(mr, bc, br), put(mr, mc, bc);
  put(tc, ml, mc), put(tc, tl, ml), put(mc, bl, bc), put(mc, ml, bl);
  return n;
}

int32_t GbuffTriRegionValid(const Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (gb == nullptr || gb->heights == nullptr) return 0;
  return r0 >= 0 && r0 <= r1 && r1 < gb->nx && c0 >= 0 && c0 <= c1 && c1 < gb->ny ? 1 : 0;
}

// ---- ASCII STL export -----------------------------------------------------------

ErrorKind GbuffTriWriteStlAscii(FILE* out, Gbuff_t* gb, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  if (out == nullptr || !GbuffTriRegionValid(gb, r0, r1, c0, c1)) return ErrorFail(ERR_BAD_ARG, kSrc);
  GbuffSetInHand(gb);
  const CLocaleScope c;
  const ErrorKind e = WriteStl(out, gb, r0, r1, c0, c1);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

ErrorKind GbuffTriStlFacet(FILE* out, const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  if (out == nullptr || gb == nullptr || gb->heights == nullptr || !InGrid(gb, a) || !InGrid(gb, b) ||
      !InGrid(gb, c)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const CLocaleScope scope;
  const ErrorKind e = WriteFacet(out, gb, a, b, c);
  if (e != ERR_OK) return ErrorFail(e, kSrc);
  return ERR_OK;
}

// ---- Texture record ----------------------------------------------------------------

ErrorKind GbuffTriAllocTexture(Gbuff_t* gb) {
  if (gb == nullptr) return ERR_OK;
  GbuffTriFree(gb);
  const int64_t nodes = static_cast<int64_t>(gb->nx > 0 ? gb->nx : 0) * (gb->ny > 0 ? gb->ny : 0);
  const size_t floats = static_cast<size_t>(nodes) * kTexPairsPerNode * 2;
  auto* t = static_cast<GbuffTriTexture_t*>(calloc(1, sizeof(GbuffTriTexture_t)));
  if (t != nullptr && floats > 0) {
    t->topCoords = static_cast<float*>(calloc(floats, sizeof(float)));
    t->floorCoords = static_cast<float*>(calloc(floats, sizeof(float)));
  }
  if (t == nullptr || (floats > 0 && (t->topCoords == nullptr || t->floorCoords == nullptr))) {
    if (t != nullptr) {
      free(t->topCoords);
      free(t->floorCoords);
      free(t);
    }
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  t->capacity = nodes;
  gb->triangulation = t;
  return ERR_OK;
}

ErrorKind GbuffTriFree(Gbuff_t* gb) {
  if (gb == nullptr) return ERR_OK;
  if (GbuffInHand() == gb) GbuffSetInHand(nullptr);
  auto* t = static_cast<GbuffTriTexture_t*>(gb->triangulation);
  if (t == nullptr) return ERR_OK;
  free(t->topCoords);
  free(t->floorCoords);
  free(t);
  gb->triangulation = nullptr;
  return ERR_OK;
}

int32_t GbuffTriNodesValid(const Gbuff_t* gb, GbuffNode_t a, GbuffNode_t b, GbuffNode_t c) {
  if (gb == nullptr || gb->heights == nullptr || !InGrid(gb, a) || !InGrid(gb, b) || !InGrid(gb, c)) return 0;
  for (GbuffNode_t n : {a, b, c}) {
    if (!(gb->floorValue <= Height(gb, n) - kGbuffTriValidTol)) return 0;  // NaN is no height
  }
  return 1;
}
