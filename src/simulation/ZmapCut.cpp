#include "simulation/ZmapCut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/mopid.h"
#include "buffers/GBUFF.h"
#include "tools/DTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "tools/mtool.h"

namespace {

constexpr const char* kSrc = "src/ZmapCut";

// An unset cache entry.
constexpr double kUnset = -1e301 - 100;
// Below this a z change or an XY distance is no motion.
constexpr double kMotionTol = 1e-6;
// A slope below this is x-dominant.
constexpr double kOrientationThreshold = 1.00000000000001;
// Relative difference of dx and dy a Z-map may have.
constexpr double kCellSizeTol = 1e-12;
// The smallest radius of a hole-making, turning or specific tool.
constexpr double kMinToolRadius = 0.001;
// Cells lying this close to the tool surface are touched, not cut.
constexpr double kTouchBand = 1e-6;
// Square-root arguments at or below this have no root.
constexpr double kRootTol = 1e-6;
// A projection parameter this far inside (0, 1) is inside whatever the
// rounding of its division.
constexpr double kClearlyInside = 1e-9;

// What the tool surface height rules need of a tool.
struct Shape {
  int32_t family = -1;
  int32_t kind = 0;
  double R = 0, R2 = 0;    // effective radius
  double rc = 0, rc2 = 0;  // corner radius
  double rt = 0, rt2 = 0;  // tip radius: where the taper starts
  double rl = 0, rl2 = 0;  // largest cutting radius
  double taperStartHeight = 0;
  double taperTan = 0;
  double cornerOuter = 0;  // TAPER CRAD: corner-centre radius plus corner radius
  // DRILL and CENTER DRILL: the point rises by pointSlope per unit of radius
  // over the pilot (a drill's pilot is its whole radius); a centre drill's
  // shoulder stands flat at pilotTop from the pilot out to R.
  double pointSlope = 0;
  double pilotRadius = 0, pilotRadius2 = 0, pilotTop = 0;
};

// The segment constants of one swept move, in grid units along the main
// axis (u) and the cross axis (v) where named so.
struct Segment {
  Vec3_t a, b;   // ends in world coordinates, a with the smaller main coordinate
  double dx, dy, dz;
  double lenXY2, lenXY;
  double f;      // 1 / cos of the tilt
  double J, J2;  // strip half-width (flat-disc radius)
  // The tilt: rise per unit of XY length (|dz| / lenXY), its sine, and the
  // side the move descends towards along the segment (+1 towards b).
  double slope, sinTilt, down;
};

}  // namespace

struct ZmapCutter_t {
  const Tool_t* tool;
  int32_t moveKind;
  bool needSetup;
  // What the constants were made for.
  const Tool_t* madeTool;
  const void* madeRecord;
  int32_t madeStamp;
  const Gbuff_t* madeZmap;
  int32_t madeNx, madeNy;
  double madeC, madeX0, madeY0;
  // Grid and tool constants.
  Shape shape;
  int32_t h;
  double c;
  double halfInvR;  // 1 / 2R, 0 for a tool without radius
  // Cross-profile cache of horizontal axis-parallel sweeps, 3h + 1 entries.
  double* cache;
  int32_t cacheSize;
  // Candidate heights of one row of cells (the longer grid side), and the
  // float thresholds of a cross profile (three runs of rowSize).
  double* row;
  float* profile;
  int32_t* index;  // cells of a row picked for a stamp
  int64_t rowSize;
  int32_t prevClass, prevOrientation;
  int64_t moveCount;
  // The end of the cutter's last move, and whether the tool's whole disc
  // there was cut into the Z-map as it stands (its stamp and top then):
  // a move from that point needs no stamp behind its start.
  bool endCut;
  Vec3_t lastEnd;
  int32_t lastStamp, lastKind;
  double lastTop;
};

namespace {

ZmapCutter_t gDefault = {nullptr, 1,       true,    nullptr, nullptr, 0, nullptr, 0,      0,
                         0,       0,       0,       Shape{}, 0,       0, 0,       nullptr, 0,
                         nullptr, nullptr, nullptr, 0,       0,       -1, 0,      false,   Vec3_t{},
                         0,       0,       0};

int32_t RecordStamp(const Tool_t* tool) {
  if (const MTool_t* m = ToolMillRecord(tool)) return m->changeStamp;
  if (const DTool_t* d = ToolDrillRecord(tool)) return d->changeStamp;
  if (const TTool_t* t = ToolTurnRecord(tool)) return t->changeStamp;
  return 0;
}

bool IsTaperedKind(int32_t kind) {
  return kind == TOOL_TAPER_FLAT || kind == TOOL_TAPER_BALL || kind == TOOL_TAPER_CRAD || kind == TOOL_VEE ||
         kind == TOOL_CHAMFER;
}

Shape ShapeOf(const Tool_t* tool) {
  Shape s;
  s.family = tool->family;
  if (const MTool_t* m = ToolMillRecord(tool)) {
    s.kind = m->kind;
    const bool tapered = IsTaperedKind(m->kind) && m->topRadius > 0;
    s.rl = tapered ? m->topRadius : m->radius;
    s.rt = tapered ? m->taperStartRadius : m->radius;
    s.R = s.rl;
    s.rc = m->cornerRadius;
    s.taperStartHeight = m->taperStartHeight;
    s.taperTan = m->taperTan;
    s.cornerOuter = m->cornerOuterRadius > 0 ? m->cornerOuterRadius : s.rt;
  } else if (const DTool_t* d = ToolDrillRecord(tool)) {
    s.kind = d->kind;
    s.R = std::max(d->radius, kMinToolRadius);
    s.rc = d->cornerRadius;
    s.rt = s.rl = s.R;
    if (d->kind == TOOL_DRILL || d->kind == TOOL_CENTER_DRILL) {
      // The point as the tool's outline draws it: its length over a radius
      // r is r / tan(point angle / 2). An angle outside (0, 180) is no
      // point: the tool cuts flat.
      const double half = d->tipAngle / 2 * kPi / 180;
      s.pointSlope = d->tipAngle > 0 && d->tipAngle < 180 ? 1 / std::tan(half) : 0;
      if (!std::isfinite(s.pointSlope)) s.pointSlope = 0;
      // A centre drill's pilot, as its outline: the point over the pilot's
      // radius, the pilot's wall up to its top (at least the flute length),
      // the shoulder out to the radius there.
      const double pilot = d->tipDiameter / 2;
      const bool stepped = d->kind == TOOL_CENTER_DRILL && pilot > 0 && pilot < s.R;
      s.pilotRadius = stepped ? pilot : s.R;
      s.pilotTop = s.pilotRadius * s.pointSlope;
      if (stepped && d->fluteLength > s.pilotTop) s.pilotTop = d->fluteLength;
      s.pilotRadius2 = s.pilotRadius * s.pilotRadius;
    }
  } else if (const TTool_t* t = ToolTurnRecord(tool)) {
    s.kind = -1;
    s.R = std::max(t->noseRadius, kMinToolRadius);
    s.rt = s.rl = s.R;
  } else {
    s.kind = -1;
    s.R = kMinToolRadius;
    s.rt = s.rl = s.R;
  }
  if (!std::isfinite(s.R) || s.R < 0) s.R = 0;
  s.R2 = s.R * s.R;
  s.rc2 = s.rc * s.rc;
  s.rt2 = s.rt * s.rt;
  s.rl2 = s.rl * s.rl;
  return s;
}

bool StaleSetup(const ZmapCutter_t* k, const Gbuff_t* z) {
  const Tool_t* t = k->tool;
  return k->needSetup || k->madeTool != t || k->madeRecord != t->record || k->madeStamp != RecordStamp(t) ||
         k->madeZmap != z || k->madeNx != z->nx || k->madeNy != z->ny || k->madeC != z->dx || k->madeX0 != z->x0 ||
         k->madeY0 != z->y0;
}

ErrorKind Setup(ZmapCutter_t* k, const Gbuff_t* z) {
  if (!StaleSetup(k, z)) return ERR_OK;
  const Shape shape = ShapeOf(k->tool);
  const double cells = shape.R / z->dx;
  // The window is the tool's reach in cells (kept within the int range; a
  // wider tool covers every cell of any grid anyway).
  const int32_t h = static_cast<int32_t>(std::min(std::floor(cells) + 1, 1.0e9));
  // The cache holds the cross offsets a sweep can meet inside the grid; an
  // offset beyond it is computed without the cache.
  const int64_t size = 3 * std::min<int64_t>(h, std::max(z->nx, z->ny) + 2) + 1;
  if (k->cache == nullptr || k->cacheSize != size) {
    double* cache = static_cast<double*>(std::malloc(static_cast<size_t>(size) * sizeof(double)));
    if (cache == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    std::free(k->cache);
    k->cache = cache;
    k->cacheSize = static_cast<int32_t>(size);
  }
  const int64_t rowSize = std::max<int64_t>(z->nx, z->ny);
  if (k->row == nullptr || k->rowSize < rowSize) {
    double* row = static_cast<double*>(std::malloc(static_cast<size_t>(rowSize) * sizeof(double)));
    float* profile = static_cast<float*>(std::malloc(static_cast<size_t>(rowSize) * 3 * sizeof(float)));
    int32_t* index = static_cast<int32_t*>(std::malloc(static_cast<size_t>(rowSize) * sizeof(int32_t)));
    if (row == nullptr || profile == nullptr || index == nullptr) {
      std::free(row);
      std::free(profile);
      std::free(index);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    std::free(k->row);
    std::free(k->profile);
    std::free(k->index);
    k->row = row;
    k->profile = profile;
    k->index = index;
    k->rowSize = rowSize;
  }
  k->shape = shape;
  k->halfInvR = shape.R > 0 ? 0.5 / shape.R : 0;
  k->h = h;
  k->c = z->dx;
  k->madeTool = k->tool;
  k->madeRecord = k->tool->record;
  k->madeStamp = RecordStamp(k->tool);
  k->madeZmap = z;
  k->madeNx = z->nx;
  k->madeNy = z->ny;
  k->madeC = z->dx;
  k->madeX0 = z->x0;
  k->madeY0 = z->y0;
  k->needSetup = false;
  k->endCut = false;
  return ERR_OK;
}

// ---- Tool surface heights ---------------------------------------------------------

double CradHeight(double z, double s, double outer, double rc) {
  const double a = outer - rc;
  if (s < a * a) return z;
  const double e = std::sqrt(s) - a;
  const double arg = rc * rc - e * e;
  return arg > kRootTol ? z + rc - std::sqrt(arg) : -kZmapBig;
}

double BallHeight(double z, double s, double r) {
  const double arg = r * r - s;
  return arg > kRootTol ? z + r - std::sqrt(arg) : z + r;
}

double TaperRow(const Shape& t, double z, double s) {
  if (s > t.rl2 || !(t.taperTan > 0)) return -kZmapBig;
  return z + t.taperStartHeight + (std::sqrt(s) - t.rt) / t.taperTan;
}

// The height of the tool surface over a point at squared XY distance s from
// the axis, tip at z; -kZmapBig for none.
double SurfaceHeight(const Shape& t, double z, double s) {
  if (t.family == TOOL_FAMILY_MILL) {
    switch (t.kind) {
      case TOOL_FLAT:
      case TOOL_THREAD:
      case TOOL_FACE:
        return z;
      case TOOL_BALL:
        return BallHeight(z, s, t.R);
      case TOOL_CRAD:
        return CradHeight(z, s, t.R, t.rc);
      case TOOL_TAPER_FLAT:
      case TOOL_VEE:
      case TOOL_CHAMFER:
        return s < t.rt2 ? z : TaperRow(t, z, s);
      case TOOL_TAPER_BALL:
        // The tip zone is the ball of the corner radius, which meets the
        // taper line at the taper start radius.
        return s < t.rt2 ? BallHeight(z, s, t.rc) : TaperRow(t, z, s);
      case TOOL_TAPER_CRAD:
        // The tip zone is the corner arc about the corner-centre radius,
        // which meets the taper line at the taper start radius.
        return s < t.rt2 ? CradHeight(z, s, t.cornerOuter, t.rc) : TaperRow(t, z, s);
      default:
        return -kZmapBig;
    }
  }
  if (t.family == TOOL_FAMILY_DRILL) {
    switch (t.kind) {
      case TOOL_DRILL:
      case TOOL_CENTER_DRILL:
        return s <= t.pilotRadius2 ? z + std::sqrt(s) * t.pointSlope : z + t.pilotTop;
      case TOOL_TAP:
      case TOOL_BORE:
      case TOOL_RBORE:
      case TOOL_REAMER:
        return z;
      default:
        return -kZmapBig;
    }
  }
  return -kZmapBig;
}

// ---- Cell update ------------------------------------------------------------------

void LowerCell(Gbuff_t* zmap, int64_t ix, int64_t iy, double z, int32_t moveKind) {
  if (ix < 0 || iy < 0 || ix >= zmap->nx || iy >= zmap->ny || !(z > -kZmapBig)) return;
  const int64_t i = ix * zmap->ny + iy;
  const double d = static_cast<double>(zmap->heights[i]) - z;
  if (d < -kTouchBand) return;
  if (d > kTouchBand) zmap->heights[i] = GbuffToFloat(z);
  if (zmap->cellFlags != nullptr) {
    int32_t w = zmap->cellFlags[i] & ~kZmapCellClearMask;
    w |= ZMAP_CELL_TOUCHED;
    if (moveKind == kZmapMoveTransfer) {
      w |= ZMAP_CELL_TRANSFER;
    } else {
      w &= ~ZMAP_CELL_TRANSFER;
    }
    zmap->cellFlags[i] = w;
  }
}

// ---- Runs of cells --------------------------------------------------------------------
//
// A sweep row and a stamp row are runs of cells, each lowered by the cell
// update with a cell passed over when it lies below a floor (the tip, or the
// move's lower end). The runs are written as plain loops over the heights
// and flag words so that the compiler vectorises them; each gives what the
// cell update gives cell by cell.

#if defined(__SSE2__)
// Lane by lane a where the mask is set, else b.
inline __m128d Pick(__m128d mask, __m128d a, __m128d b) {
  return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}
#endif

// The largest float, as the height store clamps to it.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// The flag word of a touched cell.
inline int32_t TouchedFlags(int32_t w, int32_t set) { return (w & ~(kZmapCellClearMask | ZMAP_CELL_TRANSFER)) | set; }

int32_t FlagsSet(int32_t moveKind) {
  return ZMAP_CELL_TOUCHED | (moveKind == kZmapMoveTransfer ? ZMAP_CELL_TRANSFER : 0);
}

// The run with its own candidate height per cell (-kZmapBig or below for
// none); cells step apart in memory.
template <bool kFlags, bool kUnit>
void LowerRunTo(float* h, int32_t* flags, int64_t step, const double* z, int64_t n, double floor, int32_t set) {
  if (kUnit) step = 1;
  // Written without branches, flag words first (they read the heights
  // before the cut), so that both loops vectorise.
  auto skip = [&](double cd, double zj) { return (cd < floor) | !(zj > -kZmapBig) | (cd - zj < -kTouchBand); };
  if (kFlags) {
    for (int64_t j = 0; j < n; ++j) {
      const int32_t w = flags[j * step];
      flags[j * step] = skip(h[j * step], z[j]) ? w : TouchedFlags(w, set);
    }
  }
  int64_t j = 0;
#if defined(__SSE2__)
  // The compiler does not vectorise the mixed float and double selects:
  // four cells at a time by hand, the same operations in the same order.
  if (kUnit) {
    const __m128d vFloor = _mm_set1_pd(floor), vNone = _mm_set1_pd(-kZmapBig);
    const __m128d vBand = _mm_set1_pd(kTouchBand), vLowBand = _mm_set1_pd(-kTouchBand);
    const __m128d vMax = _mm_set1_pd(kFloatMax), vMin = _mm_set1_pd(-kFloatMax);
    auto half = [&](__m128d cd, __m128d zj) {
      const __m128d d = _mm_sub_pd(cd, zj);
      const __m128d keep =
          _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(cd, vFloor), _mm_cmpngt_pd(zj, vNone)), _mm_cmplt_pd(d, vLowBand));
      const __m128d cut = _mm_andnot_pd(keep, _mm_cmpgt_pd(d, vBand));
      const __m128d to = _mm_min_pd(_mm_max_pd(zj, vMin), vMax);
      return _mm_cvtpd_ps(Pick(cut, to, cd));
    };
    for (; j + 4 <= n; j += 4) {
      const __m128 cur = _mm_loadu_ps(h + j);
      const __m128 lo = half(_mm_cvtps_pd(cur), _mm_loadu_pd(z + j));
      const __m128 hi = half(_mm_cvtps_pd(_mm_movehl_ps(cur, cur)), _mm_loadu_pd(z + j + 2));
      _mm_storeu_ps(h + j, _mm_movelh_ps(lo, hi));
    }
  }
#endif
  for (; j < n; ++j) {
    const double cd = h[j * step], zj = z[j];
    const double d = cd - zj;
    const bool keep = (cd < floor) | !(zj > -kZmapBig) | (d < -kTouchBand);
    const double to = std::min(std::max(zj, -kFloatMax), kFloatMax);
    h[j * step] = static_cast<float>((!keep & (d > kTouchBand)) ? to : cd);
  }
}

// Ball heights (radius r, tip at z) over the squared distances s, in
// place: (z + r) - sqrt(r^2 - s), or z + r where the root's argument is at
// most kRootTol.
void BallHeights(double z, double r, double* s, int64_t n) {
  const double zr = z + r, rr = r * r;
  int64_t j = 0;
#if defined(__SSE2__)
  const __m128d vZr = _mm_set1_pd(zr), vRr = _mm_set1_pd(rr), vTol = _mm_set1_pd(kRootTol);
  for (; j + 2 <= n; j += 2) {
    const __m128d arg = _mm_sub_pd(vRr, _mm_loadu_pd(s + j));
    const __m128d root = _mm_cmpgt_pd(arg, vTol);
    const __m128d deep = _mm_sub_pd(vZr, _mm_sqrt_pd(_mm_and_pd(root, arg)));
    _mm_storeu_pd(s + j, Pick(root, deep, vZr));
  }
#endif
  for (; j < n; ++j) {
    const double arg = rr - s[j];
    s[j] = arg > kRootTol ? zr - std::sqrt(arg) : zr;
  }
}

// Point heights of a DRILL or CENTER DRILL (tip at z) over the squared
// distances s, in place: z + sqrt(s) * pointSlope over the pilot, the
// shoulder's pilotTop beyond it.
void PointHeights(const Shape& t, double z, double* s, int64_t n) {
  int64_t j = 0;
#if defined(__SSE2__)
  const __m128d vZ = _mm_set1_pd(z), vK = _mm_set1_pd(t.pointSlope), vP2 = _mm_set1_pd(t.pilotRadius2);
  const __m128d vTop = _mm_set1_pd(z + t.pilotTop);
  for (; j + 2 <= n; j += 2) {
    const __m128d sv = _mm_loadu_pd(s + j);
    const __m128d pilot = _mm_cmple_pd(sv, vP2);
    const __m128d point = _mm_add_pd(vZ, _mm_mul_pd(_mm_sqrt_pd(_mm_and_pd(pilot, sv)), vK));
    _mm_storeu_pd(s + j, Pick(pilot, point, vTop));
  }
#endif
  for (; j < n; ++j) s[j] = s[j] <= t.pilotRadius2 ? z + std::sqrt(s[j]) * t.pointSlope : z + t.pilotTop;
}

// Corner-radius heights (outer radius outer, corner rc, tip at z) over the
// squared distances s, in place: z inside the flat bottom, else
// (z + rc) - sqrt(rc^2 - (sqrt(s) - (outer - rc))^2) where that root's
// argument is above kRootTol, else none.
void CradHeights(double z, double outer, double rc, double* s, int64_t n) {
  const double a = outer - rc, a2 = a * a, zrc = z + rc, rc2 = rc * rc;
  int64_t j = 0;
#if defined(__SSE2__)
  const __m128d vZ = _mm_set1_pd(z), vA = _mm_set1_pd(a), vA2 = _mm_set1_pd(a2), vZrc = _mm_set1_pd(zrc);
  const __m128d vRc2 = _mm_set1_pd(rc2), vTol = _mm_set1_pd(kRootTol), vNone = _mm_set1_pd(-kZmapBig);
  for (; j + 2 <= n; j += 2) {
    const __m128d sv = _mm_loadu_pd(s + j);
    const __m128d bottom = _mm_cmplt_pd(sv, vA2);
    const __m128d e = _mm_sub_pd(_mm_sqrt_pd(sv), vA);
    const __m128d arg = _mm_sub_pd(vRc2, _mm_mul_pd(e, e));
    const __m128d root = _mm_cmpgt_pd(arg, vTol);
    const __m128d corner = _mm_sub_pd(vZrc, _mm_sqrt_pd(_mm_and_pd(root, arg)));
    const __m128d edge = Pick(root, corner, vNone);
    _mm_storeu_pd(s + j, Pick(bottom, vZ, edge));
  }
#endif
  for (; j < n; ++j) s[j] = CradHeight(z, s[j], outer, rc);
}

// The tool surface heights over the squared distances s (in place), tip at
// z.
void SurfaceHeights(const Shape& t, double z, double* s, int64_t n) {
  if (t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL) {
    BallHeights(z, t.R, s, n);
  } else if (t.family == TOOL_FAMILY_MILL && t.kind == TOOL_CRAD) {
    CradHeights(z, t.R, t.rc, s, n);
  } else if (t.family == TOOL_FAMILY_DRILL && (t.kind == TOOL_DRILL || t.kind == TOOL_CENTER_DRILL)) {
    PointHeights(t, z, s, n);
  } else {
    for (int64_t j = 0; j < n; ++j) s[j] = SurfaceHeight(t, z, s[j]);
  }
}

// Floats in their order as integers: -infinity -kFloatKeyTop, both zeros
// 0, +infinity kFloatKeyTop; every integer between is a float.
constexpr int64_t kFloatKeyTop = 0x7f800000;

int64_t FloatKey(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits >= 0 ? bits : -static_cast<int64_t>(bits & 0x7fffffff);
}

float FloatOfKey(int64_t key) {
  const uint32_t bits = key >= 0 ? static_cast<uint32_t>(key) : (static_cast<uint32_t>(-key) | 0x80000000u);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The smallest float f for which pass(f) holds, pass being false below and
// true above some value near guess: steps doubling from the guess bracket
// it, a bisection finds it (near zero a few units of the guess can be
// millions of floats). +infinity when no float passes.
template <typename Pass>
float SmallestPassing(double guess, Pass pass) {
  const int64_t start = FloatKey(GbuffToFloat(guess));
  int64_t lo, hi;  // pass fails at lo and holds at hi
  if (pass(FloatOfKey(start))) {
    hi = start;
    for (int64_t step = 1;; step *= 2) {
      lo = std::max(hi - step, -kFloatKeyTop);
      if (!pass(FloatOfKey(lo))) break;
      if (lo == -kFloatKeyTop) return FloatOfKey(lo);
      hi = lo;
    }
  } else {
    lo = start;
    for (int64_t step = 1;; step *= 2) {
      hi = std::min(lo + step, kFloatKeyTop);
      if (pass(FloatOfKey(hi))) break;
      if (hi == kFloatKeyTop) return FloatOfKey(hi);
      lo = hi;
    }
  }
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (pass(FloatOfKey(mid))) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return FloatOfKey(hi);
}

// The cell update with one height z for a whole run, as two float
// thresholds: a cell is touched unless it lies below touchFrom, and cut when
// it lies at or above cutFrom (a NaN height is touched and not cut, as the
// cell update has it).
struct LevelRun {
  float touchFrom, cutFrom, to;
  bool none;
};

LevelRun LevelRunOf(double z, double floor) {
  LevelRun r{};
  r.none = !(z > -kZmapBig);
  if (r.none) return r;
  const float onFloor = SmallestPassing(floor, [&](float f) { return !(static_cast<double>(f) < floor); });
  const float inBand =
      SmallestPassing(z - kTouchBand, [&](float f) { return !(static_cast<double>(f) - z < -kTouchBand); });
  const float above = SmallestPassing(z + kTouchBand, [&](float f) { return static_cast<double>(f) - z > kTouchBand; });
  r.touchFrom = std::max(onFloor, inBand);
  r.cutFrom = std::max(r.touchFrom, above);
  r.to = GbuffToFloat(z);
  return r;
}

template <bool kFlags, bool kUnit>
void LowerRunLevel(float* h, int32_t* flags, int64_t step, const LevelRun& r, int64_t n, int32_t set) {
  if (kUnit) step = 1;
  for (int64_t j = 0; j < n; ++j) {
    const float cur = h[j * step];
    h[j * step] = cur >= r.cutFrom ? r.to : cur;
    if (kFlags) {
      const int32_t w = flags[j * step];
      flags[j * step] = cur < r.touchFrom ? w : TouchedFlags(w, set);
    }
  }
}

// The run with a level-run threshold pair per cell (touchFrom, cutFrom and
// the height to, each n floats): a cross profile met by every row of a move.
template <bool kFlags, bool kUnit>
void LowerRunProfile(float* h, int32_t* flags, int64_t step, const float* touchFrom, const float* cutFrom,
                     const float* to, int64_t n, int32_t set) {
  if (kUnit) step = 1;
  for (int64_t j = 0; j < n; ++j) {
    const float cur = h[j * step];
    h[j * step] = cur >= cutFrom[j] ? to[j] : cur;
    if (kFlags) {
      const int32_t w = flags[j * step];
      flags[j * step] = cur < touchFrom[j] ? w : TouchedFlags(w, set);
    }
  }
}

void LowerRunProfile(Gbuff_t* zmap, int64_t first, int64_t step, const float* profile, int64_t size, int64_t n,
                     int32_t moveKind) {
  float* h = zmap->heights + first;
  const int32_t set = FlagsSet(moveKind);
  const float *touchFrom = profile, *cutFrom = profile + size, *to = profile + 2 * size;
  int32_t* f = zmap->cellFlags != nullptr ? zmap->cellFlags + first : nullptr;
  if (f == nullptr && step == 1) {
    LowerRunProfile<false, true>(h, f, 1, touchFrom, cutFrom, to, n, set);
  } else if (f == nullptr) {
    LowerRunProfile<false, false>(h, f, step, touchFrom, cutFrom, to, n, set);
  } else if (step == 1) {
    LowerRunProfile<true, true>(h, f, 1, touchFrom, cutFrom, to, n, set);
  } else {
    LowerRunProfile<true, false>(h, f, step, touchFrom, cutFrom, to, n, set);
  }
}

// A run of n cells from cell index first, step apart in memory.
void LowerRun(Gbuff_t* zmap, int64_t first, int64_t step, const double* z, int64_t n, double floor, int32_t moveKind) {
  float* h = zmap->heights + first;
  const int32_t set = FlagsSet(moveKind);
  if (zmap->cellFlags == nullptr) {
    if (step == 1) {
      LowerRunTo<false, true>(h, nullptr, 1, z, n, floor, set);
    } else {
      LowerRunTo<false, false>(h, nullptr, step, z, n, floor, set);
    }
    return;
  }
  int32_t* f = zmap->cellFlags + first;
  if (step == 1) {
    LowerRunTo<true, true>(h, f, 1, z, n, floor, set);
  } else {
    LowerRunTo<true, false>(h, f, step, z, n, floor, set);
  }
}

void LowerRunLevel(Gbuff_t* zmap, int64_t first, int64_t step, const LevelRun& r, int64_t n, int32_t moveKind) {
  if (r.none || n <= 0) return;
  float* h = zmap->heights + first;
  const int32_t set = FlagsSet(moveKind);
  if (zmap->cellFlags == nullptr) {
    if (step == 1) {
      LowerRunLevel<false, true>(h, nullptr, 1, r, n, set);
    } else {
      LowerRunLevel<false, false>(h, nullptr, step, r, n, set);
    }
    return;
  }
  int32_t* f = zmap->cellFlags + first;
  if (step == 1) {
    LowerRunLevel<true, true>(h, f, 1, r, n, set);
  } else {
    LowerRunLevel<true, false>(h, f, step, r, n, set);
  }
}

// Shapes whose surface is the tip's plane wherever the tool reaches.
bool LevelShape(const Shape& t) {
  if (t.family == TOOL_FAMILY_MILL) return t.kind == TOOL_FLAT || t.kind == TOOL_THREAD || t.kind == TOOL_FACE;
  if (t.family == TOOL_FAMILY_DRILL) {
    return t.kind == TOOL_TAP || t.kind == TOOL_BORE || t.kind == TOOL_RBORE || t.kind == TOOL_REAMER;
  }
  return false;
}

// ---- Stamp -----------------------------------------------------------------------------

// The main-axis or cross-axis index of a coordinate, rounded, clamped to a
// range well outside any grid so that the conversion is defined.
double ClampIndex(double v) { return std::max(-4.0e9, std::min(4.0e9, v)); }

// The stamp scans each row of the window outwards from the centre column
// and ends a direction at the first cell beyond R that is not already below
// the tip; the cells within R of a row are contiguous, so the scan is the
// row's range within R (one square root per row), cells below the tip passed
// over.
// The part of a stamp a move's sweep leaves to it: the cells on the side of
// the half-plane (x - P) . u >= -behind (u the move's unit XY direction).
struct StampSide {
  bool on = false;
  double ux = 0, uy = 0, behind = 0;
};

void StampTool(ZmapCutter_t* k, Gbuff_t* zmap, const Vec3_t* p, int64_t h, const StampSide& side = StampSide{}) {
  const Shape& t = k->shape;
  const double c = zmap->dx;
  const int64_t ix0 = static_cast<int64_t>(ZmapRound(ClampIndex((p->x - zmap->x0) / c)));
  const int64_t iy0 = static_cast<int64_t>(ZmapRound(ClampIndex((p->y - zmap->y0) / c)));
  const double vy = (p->y - zmap->y0) / c;
  const bool level = LevelShape(t);
  const bool ball = t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL;
  const LevelRun run = LevelRunOf(p->z, p->z);
  const int64_t ixLo = std::max<int64_t>(ix0 - h, 0), ixHi = std::min<int64_t>(ix0 + h, zmap->nx - 1);
  for (int64_t ix = ixLo; ix <= ixHi; ++ix) {
    const double x = zmap->x0 + static_cast<double>(ix) * c;
    const double dx2 = (x - p->x) * (x - p->x);
    if (dx2 > t.R2) continue;
    const double half = std::sqrt(t.R2 - dx2) / c;
    int64_t lo = std::max<int64_t>({static_cast<int64_t>(std::ceil(ClampIndex(vy - half))), iy0 - h, 0});
    int64_t hi = std::min<int64_t>({static_cast<int64_t>(std::floor(ClampIndex(vy + half))), iy0 + h, zmap->ny - 1});
    if (side.on) {
      // The row's cells on the stamp's side, a cell to spare at the edge.
      const double along = (x - p->x) * side.ux + side.behind;
      if (std::fabs(side.uy) < kClearlyInside) {
        if (along < 0) continue;
      } else {
        const double edge = (p->y + -along / side.uy - zmap->y0) / c;
        if (side.uy > 0) {
          lo = std::max(lo, static_cast<int64_t>(std::floor(ClampIndex(edge))) - 1);
        } else {
          hi = std::min(hi, static_cast<int64_t>(std::ceil(ClampIndex(edge))) + 1);
        }
      }
    }
    auto s2 = [&](int64_t iy) {
      const double y = zmap->y0 + static_cast<double>(iy) * c;
      return dx2 + (y - p->y) * (y - p->y);
    };
    // The range was found with one square root: its end cells may lie just
    // beyond R.
    while (lo <= hi && s2(lo) > t.R2) ++lo;
    while (hi >= lo && s2(hi) > t.R2) --hi;
    if (lo > hi) continue;
    const int64_t first = ix * zmap->ny + lo;
    if (level) {
      LowerRunLevel(zmap, first, 1, run, hi - lo + 1, k->moveKind);
      continue;
    }
    // The cells the tool can reach: not below the tip, and for a ball not
    // below its least height s / 2R over the tip (on a surface already cut
    // most cells are passed over here, before any square root).
    const float* row = zmap->heights + first;
    int64_t m = 0;
    int64_t iy = lo;
#if defined(__SSE2__)
    {
      const __m128d vPz = _mm_set1_pd(p->z), vHalf = _mm_set1_pd(k->halfInvR), vBand = _mm_set1_pd(kTouchBand);
      const __m128d vDx2 = _mm_set1_pd(dx2), vPy = _mm_set1_pd(p->y), vY0 = _mm_set1_pd(zmap->y0);
      const __m128d vC = _mm_set1_pd(c), two = _mm_set1_pd(2.0);
      __m128d jd = _mm_set_pd(static_cast<double>(lo + 1), static_cast<double>(lo));
      for (; iy + 1 <= hi; iy += 2, jd = _mm_add_pd(jd, two)) {
        const __m128d current =
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + (iy - lo)))));
        const __m128d dy = _mm_sub_pd(_mm_add_pd(vY0, _mm_mul_pd(jd, vC)), vPy);
        const __m128d sq = _mm_add_pd(vDx2, _mm_mul_pd(dy, dy));
        __m128d take = _mm_cmpnlt_pd(current, vPz);
        if (ball) {
          take = _mm_and_pd(take, _mm_cmpnlt_pd(current, _mm_sub_pd(_mm_add_pd(vPz, _mm_mul_pd(sq, vHalf)), vBand)));
        }
        const int bits = _mm_movemask_pd(take);
        if (bits == 0) continue;
        double pair[2];
        _mm_storeu_pd(pair, sq);
        for (int b = 0; b < 2; ++b) {
          if ((bits >> b & 1) == 0) continue;
          k->row[m] = pair[b];
          k->index[m++] = static_cast<int32_t>(iy + b - lo);
        }
      }
    }
#endif
    for (; iy <= hi; ++iy) {
      const double current = row[iy - lo];
      if (current < p->z) continue;
      const double s = s2(iy);
      if (ball && current < p->z + s * k->halfInvR - kTouchBand) continue;
      k->row[m] = s;
      k->index[m++] = static_cast<int32_t>(iy - lo);
    }
    if (m == 0) continue;
    SurfaceHeights(t, p->z, k->row, m);
    if (m == hi - lo + 1) {
      LowerRun(zmap, first, 1, k->row, m, p->z, k->moveKind);
    } else {
      for (int64_t i = 0; i < m; ++i) LowerCell(zmap, ix, lo + k->index[i], k->row[i], k->moveKind);
    }
  }
}

}  // namespace

// ---- Public cutter ---------------------------------------------------------------------

ErrorKind ZmapCutterCreate(ZmapCutter_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ZmapCutter_t* k = static_cast<ZmapCutter_t*>(std::calloc(1, sizeof(ZmapCutter_t)));
  if (k == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  k->moveKind = 1;
  k->needSetup = true;
  k->prevOrientation = -1;
  *out = k;
  return ERR_OK;
}

void ZmapCutterFree(ZmapCutter_t** cutter) {
  if (cutter == nullptr || *cutter == nullptr) return;
  std::free((*cutter)->cache);
  std::free((*cutter)->row);
  std::free((*cutter)->profile);
  std::free((*cutter)->index);
  std::free(*cutter);
  *cutter = nullptr;
}

ErrorKind ZmapCutterSetTool(ZmapCutter_t* cutter, const Tool_t* tool, int32_t moveKind) {
  if (cutter == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  cutter->tool = tool;
  cutter->moveKind = moveKind;
  return ERR_OK;
}

namespace {

ErrorKind CheckCut(ZmapCutter_t* k, Gbuff_t* zmap) {
  if (k == nullptr || k->tool == nullptr || zmap == nullptr || zmap->heights == nullptr || zmap->nx <= 0 ||
      zmap->ny <= 0) {
    return ErrorFail(ERR_EMPTY, kSrc);
  }
  const double c = zmap->dx;
  if (!(c > kGbuffMinStep) || !std::isfinite(c) ||
      !(std::fabs(zmap->dx - zmap->dy) <= kCellSizeTol * std::max(std::fabs(zmap->dx), std::fabs(zmap->dy)))) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = Setup(k, zmap);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

bool FinitePoint(const Vec3_t* p) { return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z); }

}  // namespace

ErrorKind ZmapCutterStamp(ZmapCutter_t* cutter, Gbuff_t* zmap, const Vec3_t* tip) {
  if (tip == nullptr || !FinitePoint(tip)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CheckCut(cutter, zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  StampTool(cutter, zmap, tip, cutter->h);
  return ERR_OK;
}

// ---- Sweep ------------------------------------------------------------------------------

namespace {

// The swept move in the walk's own axes: main (u) and cross (v), in cells.
struct Walk {
  int32_t orientation;  // 0: main axis x; 1: main axis y
  int64_t nMain, nCross;
  double c;
};

// The world point of main cell i and cross cell j, and its grid indices.
inline void CellOf(const Walk& w, const Gbuff_t* z, int64_t i, int64_t j, double* x, double* y, int64_t* ix,
                   int64_t* iy) {
  if (w.orientation == 0) {
    *ix = i, *iy = j;
  } else {
    *ix = j, *iy = i;
  }
  *x = z->x0 + static_cast<double>(*ix) * w.c;
  *y = z->y0 + static_cast<double>(*iy) * w.c;
}

// The flat-disc rule: the lowest height of a disc of squared radius rho2
// moved along the segment over the point; -kZmapBig for none or outside the
// segment's z span.
double FlatDisc(const Segment& s, double x, double y, double rho2) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double fx = s.a.x + t * s.dx, fy = s.a.y + t * s.dy, fz = s.a.z + t * s.dz;
  const double b = (x - fx) * (x - fx) + (y - fy) * (y - fy);
  double height;
  if (std::fabs(b - rho2) <= 1e-13) {
    height = fz;
  } else if (rho2 < b) {
    return -kZmapBig;
  } else {
    const double r = std::sqrt((rho2 - b) / s.lenXY2);
    height = fz - std::fabs(s.dz) * r;
  }
  const double lo = std::min(s.a.z, s.b.z), hi = std::max(s.a.z, s.b.z);
  return height >= lo && height <= hi ? height : -kZmapBig;
}

#if defined(__SSE2__)
// Two cells of a row at a time, cross cells first, first + 1, ... of main
// cell i (world points as CellOf gives them): the points, the projection
// parameter t on the segment and the squared XY distance b from the foot,
// by the operations of the scalar rules.
struct CellPairs {
  __m128d fixed, base, c, ax, ay, dx, dy, len2, jd;
  bool mainX;
  CellPairs(const Segment& s, const Gbuff_t* z, const Walk& w, int64_t i, int64_t first)
      : fixed(_mm_set1_pd(w.orientation == 0 ? z->x0 + static_cast<double>(i) * w.c
                                             : z->y0 + static_cast<double>(i) * w.c)),
        base(_mm_set1_pd(w.orientation == 0 ? z->y0 : z->x0)),
        c(_mm_set1_pd(w.c)),
        ax(_mm_set1_pd(s.a.x)),
        ay(_mm_set1_pd(s.a.y)),
        dx(_mm_set1_pd(s.dx)),
        dy(_mm_set1_pd(s.dy)),
        len2(_mm_set1_pd(s.lenXY2)),
        jd(_mm_set_pd(static_cast<double>(first + 1), static_cast<double>(first))),
        mainX(w.orientation == 0) {}
  void Next(__m128d* x, __m128d* y, __m128d* t, __m128d* b) {
    const __m128d along = _mm_add_pd(base, _mm_mul_pd(jd, c));
    *x = mainX ? fixed : along;
    *y = mainX ? along : fixed;
    *t = _mm_div_pd(_mm_add_pd(_mm_mul_pd(_mm_sub_pd(*x, ax), dx), _mm_mul_pd(_mm_sub_pd(*y, ay), dy)), len2);
    const __m128d bx = _mm_sub_pd(*x, _mm_add_pd(ax, _mm_mul_pd(*t, dx)));
    const __m128d by = _mm_sub_pd(*y, _mm_add_pd(ay, _mm_mul_pd(*t, dy)));
    *b = _mm_add_pd(_mm_mul_pd(bx, bx), _mm_mul_pd(by, by));
    jd = _mm_add_pd(jd, _mm_set1_pd(2.0));
  }
};
#endif

// The flat-disc rule over a run of n cells of one row: cross cells first,
// first + 1, ... of main cell i (the row's cells in world coordinates as
// CellOf gives them), into out.
void FlatDiscs(const Segment& s, const Gbuff_t* z, const Walk& w, int64_t i, int64_t first, int64_t n, double rho2,
               double* out) {
  int64_t j = 0;
#if defined(__SSE2__)
  CellPairs cells(s, z, w, i, first);
  const __m128d az = _mm_set1_pd(s.a.z), dz = _mm_set1_pd(s.dz);
  const __m128d len2 = _mm_set1_pd(s.lenXY2), vRho2 = _mm_set1_pd(rho2);
  const __m128d adz = _mm_set1_pd(std::fabs(s.dz)), vNear = _mm_set1_pd(1e-13);
  const __m128d sign = _mm_set1_pd(-0.0), vNone = _mm_set1_pd(-kZmapBig);
  const __m128d zLo = _mm_set1_pd(std::min(s.a.z, s.b.z)), zHi = _mm_set1_pd(std::max(s.a.z, s.b.z));
  for (; j + 2 <= n; j += 2) {
    __m128d x, y, t, b;
    cells.Next(&x, &y, &t, &b);
    const __m128d fz = _mm_add_pd(az, _mm_mul_pd(t, dz));
    const __m128d onRim = _mm_cmple_pd(_mm_andnot_pd(sign, _mm_sub_pd(b, vRho2)), vNear);
    const __m128d inside = _mm_cmpnlt_pd(vRho2, b);
    const __m128d r = _mm_sqrt_pd(_mm_and_pd(inside, _mm_div_pd(_mm_sub_pd(vRho2, b), len2)));
    const __m128d deep = _mm_sub_pd(fz, _mm_mul_pd(adz, r));
    const __m128d height = Pick(onRim, fz, deep);
    const __m128d inSpan = _mm_and_pd(_mm_cmpge_pd(height, zLo), _mm_cmple_pd(height, zHi));
    const __m128d ok = _mm_and_pd(_mm_or_pd(onRim, inside), inSpan);
    _mm_storeu_pd(out + j, Pick(ok, height, vNone));
  }
#endif
  for (; j < n; ++j) {
    double x, y;
    int64_t ix, iy;
    CellOf(w, z, i, first + j, &x, &y, &ix, &iy);
    out[j] = FlatDisc(s, x, y, rho2);
  }
}

// Squared XY distance of the point from the segment's line.
double LineDistance2(const Segment& s, double x, double y) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double fx = s.a.x + t * s.dx, fy = s.a.y + t * s.dy;
  return (x - fx) * (x - fx) + (y - fy) * (y - fy);
}

// Along a sloped move the height of every convex tool over a point is
// convex in the move's parameter; each rule below gives its least, and the
// foot parameter of the tip where the tool reaches it. Where that tip lies
// beyond an end of the segment the least along the segment is at that end,
// where the stamps of the moves' ends cut it: the rule gives none.
constexpr double kEndTol = 1e-12;
// The corner root's accuracy (a sine): the height, stationary at the root,
// is then known to the last bits.
constexpr double kTorusTol = 1e-8;

// The parameter of the tip `along` (XY length) past the foot parameter t
// towards the lower end, or none when it lies off the segment.
inline bool TipOnSegment(const Segment& s, double t, double along) {
  const double tc = t + s.down * along / s.lenXY;
  return tc >= -kEndTol && tc <= 1 + kEndTol;
}

// The swept ball of radius r over the point at squared XY distance q from
// the line: the ball's centre runs r above the segment; off the equator
// band the ball reaches the point lowest with its centre sin(tilt)
// sqrt(r^2 - q) past the foot towards the lower end, at the foot's line
// height + r - sqrt(r^2 - q) / cos(tilt). In the band the height table
// gives z + r all round, lowest with the tip at the far end of its reach
// sqrt(r^2 - q).
double SweptBall(const Segment& s, double x, double y, double r) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double arg = r * r - LineDistance2(s, x, y);
  if (arg < 0) return -kZmapBig;
  const double root = std::sqrt(arg);
  const bool band = !(arg > kRootTol);
  const double line = s.a.z + t * s.dz;
  const double height = band ? line + r - s.slope * root : line + r - root * s.f;
  return TipOnSegment(s, t, band ? root : root * s.sinTilt) ? height : -kZmapBig;
}

// The swept ball of radius r (BALL tools, reach r / 2r = halfInvR) over a
// run of n cells of one row, as FlatDiscs walks them, into out: none for a
// cell whose height (current, step apart) lies below floor or, off the
// equator band, below the ball's least height over it, else SweptBall.
void SweptBalls(const Segment& s, const Gbuff_t* z, const Walk& w, int64_t i, int64_t first, int64_t n, double r,
                double halfInvR, const float* current, int64_t step, double floor, double* out) {
  int64_t j = 0;
#if defined(__SSE2__)
  CellPairs cells(s, z, w, i, first);
  const __m128d az = _mm_set1_pd(s.a.z), dz = _mm_set1_pd(s.dz), zero = _mm_setzero_pd();
  const __m128d vR = _mm_set1_pd(r), vRr = _mm_set1_pd(r * r), vSlope = _mm_set1_pd(s.slope);
  const __m128d vF = _mm_set1_pd(s.f), vTol = _mm_set1_pd(kRootTol), vNone = _mm_set1_pd(-kZmapBig);
  const __m128d alongBall = _mm_set1_pd(s.down * s.sinTilt / s.lenXY), alongBand = _mm_set1_pd(s.down / s.lenXY);
  const __m128d tLo = _mm_set1_pd(-kEndTol), tHi = _mm_set1_pd(1 + kEndTol);
  const __m128d vLift = _mm_set1_pd(r * (s.f - 1)), vHalf = _mm_set1_pd(halfInvR), vBand = _mm_set1_pd(kTouchBand);
  const __m128d vFloor = _mm_set1_pd(floor);
  for (; j + 2 <= n; j += 2) {
    __m128d x, y, t, q;
    cells.Next(&x, &y, &t, &q);
    const __m128d arg = _mm_sub_pd(vRr, q);
    const __m128d reach = _mm_cmpge_pd(arg, zero);
    const __m128d root = _mm_sqrt_pd(_mm_and_pd(reach, arg));
    const __m128d ball = _mm_cmpgt_pd(arg, vTol);
    const __m128d line = _mm_add_pd(az, _mm_mul_pd(t, dz));
    const __m128d sunk = _mm_mul_pd(root, Pick(ball, vF, vSlope));
    const __m128d height = _mm_sub_pd(_mm_add_pd(line, vR), sunk);
    const __m128d tc = _mm_add_pd(t, _mm_mul_pd(root, Pick(ball, alongBall, alongBand)));
    const __m128d onSegment = _mm_and_pd(_mm_cmpge_pd(tc, tLo), _mm_cmple_pd(tc, tHi));
    const __m128d cur = _mm_set_pd(current[(j + 1) * step], current[j * step]);
    const __m128d least =
        _mm_sub_pd(_mm_add_pd(_mm_sub_pd(line, vLift), _mm_mul_pd(_mm_mul_pd(vF, q), vHalf)), vBand);
    const __m128d skip = _mm_or_pd(_mm_cmplt_pd(cur, vFloor), _mm_and_pd(ball, _mm_cmplt_pd(cur, least)));
    const __m128d ok = _mm_andnot_pd(skip, _mm_and_pd(reach, onSegment));
    _mm_storeu_pd(out + j, Pick(ok, height, vNone));
  }
#endif
  for (; j < n; ++j) {
    double x, y;
    int64_t ix, iy;
    CellOf(w, z, i, first + j, &x, &y, &ix, &iy);
    const double cur = current[j * step];
    out[j] = -kZmapBig;
    if (cur < floor) continue;
    const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
    const double q = LineDistance2(s, x, y);
    if (r * r - q > kRootTol && cur < s.a.z + tt * s.dz - r * (s.f - 1) + s.f * q * halfInvR - kTouchBand) continue;
    out[j] = SweptBall(s, x, y, r);
  }
}

// ---- Least heights of the profile pieces ------------------------------------
//
// Over a point at squared XY distance q from the line of a sloped move
// (rise `slope` per unit of XY length), a piece of the tool's profile
// (a function P of the distance d from the axis, convex in d over the
// piece) reaches lowest with its tip `along` past the point's foot towards
// the lower end, at the foot's line height - slope along + rise, rise =
// P(sqrt(along^2 + q)). Each rule gives along and rise; false when the piece
// does not reach the point.
struct Least {
  double along, rise;
};

// A level disc of radius rho: lowest at the far end of its reach.
bool DiscLeast(double rho2, double q, Least* out) {
  if (q > rho2) return false;
  *out = Least{std::sqrt(rho2 - q), 0};
  return true;
}

// A ball of radius r (the height table's ball: z + r in its equator band).
// Off the band its least lies where the ball's normal is square to the
// move: sin(tilt) sqrt(r^2 - q) ahead, P = r - cos(tilt) sqrt(r^2 - q); in the
// band at the far end of its reach.
bool BallLeast(const Segment& s, double r, double q, Least* out) {
  const double arg = r * r - q;
  if (arg < 0) return false;
  const double root = std::sqrt(arg);
  if (!(arg > kRootTol)) {
    *out = Least{root, r};
  } else {
    *out = Least{root * s.sinTilt, r - root / s.f};
  }
  return true;
}

// The line P(d) = base + k (d - dLo) over dLo <= d <= dHi (a point, a
// taper): along the move base + k sqrt(delta^2 + q) - slope delta is least
// where the line's flank, leaning against the descent, lies level, at
// delta = sqrt(q) slope / sqrt(k^2 - slope^2); held to the piece's reach.
bool LineLeast(const Segment& s, double base, double k, double dLo, double dHi, double q, Least* out) {
  if (q > dHi * dHi) return false;
  const double near = std::sqrt(std::max(dLo * dLo - q, 0.0)), far = std::sqrt(dHi * dHi - q);
  const double rest = k * k - s.slope * s.slope;
  double along = far;
  if (rest > 0) along = std::max(near, std::min(far, std::sqrt(q) * s.slope / std::sqrt(rest)));
  *out = Least{along, base + k * (std::sqrt(along * along + q) - dLo)};
  return true;
}

// The corner-radius profile (flat out to a = outer - rc, the corner arc of
// radius rc beyond, none within kRootTol of its rim as the height table
// has it). The least lies where the arc's slope, seen along the move,
// matches the descent: at the arc point of sine tau (d = a + rc tau) where
// tan(asin tau) sqrt(1 - q / d^2) = slope. tau is found by Newton steps held
// inside a bracket on the sign of g(tau) = tau sqrt(d^2 - q) - slope d
// sqrt(1 - tau^2) (that of the height's derivative), bisecting where they
// leave it, from *tau (a guess, which receives the root); a root beyond the
// rim's edge gives the edge.
bool TorusLeast(const Segment& s, double outer, double rc, double q, double* tau, Least* out) {
  const double a = outer - rc;
  const double edge2 = 1 - kRootTol / (rc * rc);
  if (!(edge2 > 0)) return a > 0 && DiscLeast(a * a, q, out);
  const double tauMax = std::sqrt(edge2), dMax = a + rc * tauMax;
  if (q >= dMax * dMax) return false;
  const double w = std::sqrt(q), mu = s.slope;
  auto g = [&](double u) {
    const double d = a + rc * u;
    return u * std::sqrt(std::max(d * d - q, 0.0)) - mu * d * std::sqrt(1 - u * u);
  };
  // g < 0 at lo (the arc's first point over the cell) and > 0 at hi: the
  // root lies between them.
  double lo = w > a ? (w - a) / rc : 0, hi = tauMax;
  double u = hi;
  if (g(hi) > 0) {
    u = *tau > lo && *tau < hi ? *tau : 0.5 * (lo + hi);
    for (int it = 0; it < 200 && hi - lo > kTorusTol; ++it) {
      const double d = a + rc * u, se = std::sqrt(std::max(d * d - q, 0.0)), cu = std::sqrt(1 - u * u);
      const double gv = u * se - mu * d * cu;
      if (gv > 0) {
        hi = u;
      } else {
        lo = u;
      }
      // Where the arc starts over the cell (se 0) g's slope is unbounded
      // and a Newton step there says nothing.
      const double gSlope = se + (se > 0 ? u * d * rc / se : kZmapBig) + mu * (d * u / cu - rc * cu);
      const double next = u - gv / gSlope;
      if (!(next > lo && next < hi)) {
        u = 0.5 * (lo + hi);
        continue;
      }
      const double step = next - u;
      if (std::fabs(step) > kTorusTol) {
        u = next;
        continue;
      }
      // A step this small ends the search once g changes sign just past
      // next: the root then lies within twice the step of it (an unbounded
      // slope makes a step small however far the root is).
      const double probe = next + (step > 0 ? 1 : -1) * (std::fabs(step) + kTorusTol);
      if (!(probe > lo && probe < hi) || (g(probe) > 0) != (gv > 0)) {
        u = next;
        break;
      }
      if (gv > 0) {
        hi = probe;
      } else {
        lo = probe;
      }
      u = 0.5 * (lo + hi);
    }
  }
  *tau = u;
  const double d = a + rc * u;
  *out = Least{std::sqrt(std::max(d * d - q, 0.0)), rc - rc * std::sqrt(1 - u * u)};
  return true;
}

// A piece whose profile holds only inside radius rb: a least beyond it is
// held to the piece's rim, at the far end of its reach there, where the
// profile rises to rimRise.
bool HeldInside(double rb, double rimRise, double q, Least* least) {
  if (!(q < rb * rb)) return false;
  if (least->along * least->along + q > rb * rb) *least = Least{std::sqrt(rb * rb - q), rimRise};
  return true;
}

// ---- Swept heights of sloped moves -------------------------------------------------

// The height of the piece's least over the point of foot parameter t, or
// none when its tip lies off the segment.
double PieceHeight(const Segment& s, double t, const Least& least) {
  if (!TipOnSegment(s, t, least.along)) return -kZmapBig;
  return s.a.z + t * s.dz - s.slope * least.along + least.rise;
}

// DRILL and CENTER DRILL: the point over the pilot, a centre drill's level
// shoulder beyond it.
double SweptPoint(const Shape& t, const Segment& s, double x, double y) {
  const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double q = LineDistance2(s, x, y);
  double best = -kZmapBig;
  Least least{};
  if (LineLeast(s, 0, t.pointSlope, 0, t.pilotRadius, q, &least)) best = PieceHeight(s, tt, least);
  if (t.pilotRadius < t.R && DiscLeast(t.R2, q, &least)) {
    least.rise = t.pilotTop;
    const double shoulder = PieceHeight(s, tt, least);
    if (shoulder > -kZmapBig && (best == -kZmapBig || shoulder < best)) best = shoulder;
  }
  return best;
}

// The tapered kinds: the tip zone inside the taper start radius (a flat
// disc, the ball of the corner radius, the corner arc about the
// corner-centre radius), the taper line from there to the top radius.
double SweptTapered(const Shape& t, const Segment& s, double x, double y, double* tau) {
  const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double q = LineDistance2(s, x, y);
  double best = -kZmapBig;
  Least least{};
  bool tip = false;
  if (t.kind == TOOL_TAPER_BALL) {
    tip = BallLeast(s, t.rc, q, &least) && HeldInside(t.rt, BallHeight(0, t.rt2, t.rc), q, &least);
  } else if (t.kind == TOOL_TAPER_CRAD) {
    tip = TorusLeast(s, t.cornerOuter, t.rc, q, tau, &least) &&
          HeldInside(t.rt, CradHeight(0, t.rt2, t.cornerOuter, t.rc), q, &least);
  } else {
    tip = DiscLeast(t.rt2, q, &least) && q < t.rt2;
  }
  // The table gives the tip zone none past its corner's rim.
  if (tip && least.rise > -kZmapBig) best = PieceHeight(s, tt, least);
  if (t.taperTan > 0 && LineLeast(s, t.taperStartHeight, 1 / t.taperTan, t.rt, t.rl, q, &least)) {
    const double taper = PieceHeight(s, tt, least);
    if (taper > -kZmapBig && (best == -kZmapBig || taper < best)) best = taper;
  }
  return best;
}

// The swept height of a sloped move over the point, by shape; tau carries
// the corner root from cell to cell of a row.
double SweptHeight(const Shape& t, const Segment& s, double x, double y, double* tau) {
  if (t.family == TOOL_FAMILY_DRILL) {
    return t.kind == TOOL_DRILL || t.kind == TOOL_CENTER_DRILL ? SweptPoint(t, s, x, y) : FlatDisc(s, x, y, s.J2);
  }
  if (t.family != TOOL_FAMILY_MILL) return -kZmapBig;
  switch (t.kind) {
    case TOOL_FLAT:
    case TOOL_THREAD:
    case TOOL_FACE:
      return FlatDisc(s, x, y, s.J2);
    case TOOL_BALL:
      return SweptBall(s, x, y, t.R);
    case TOOL_CRAD: {
      const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
      Least least{};
      return TorusLeast(s, t.R, t.rc, LineDistance2(s, x, y), tau, &least) ? PieceHeight(s, tt, least)
                                                                           : -kZmapBig;
    }
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
    case TOOL_TAPER_BALL:
    case TOOL_TAPER_CRAD:
      return SweptTapered(t, s, x, y, tau);
    default:
      return -kZmapBig;
  }
}

// Strip half-width of a move (the flat disc's radius) and its tilt.
void StripOf(const Shape& t, int32_t moveClass, Segment* s) {
  const double alpha = std::atan2(std::fabs(s->dz), s->lenXY);
  s->f = 1.0 / std::cos(alpha);
  s->slope = std::fabs(s->dz) / s->lenXY;
  s->sinTilt = std::sin(alpha);
  s->down = s->dz < 0 ? 1 : -1;
  s->J = 0;
  if (moveClass == 2) {
    s->J = t.family == TOOL_FAMILY_MILL || t.family == TOOL_FAMILY_DRILL ? t.rl : 0;
  } else if (LevelShape(t)) {
    s->J = t.R;
  }
  s->J2 = s->J * s->J;
}

// Clips the parameter range [t0, t1] of p(t) = p0 + t (p1 - p0) to lo <= p <= hi.
bool ClipSlab(double p0, double p1, double lo, double hi, double* t0, double* t1) {
  const double d = p1 - p0;
  if (d == 0) return p0 >= lo && p0 <= hi;
  double ta = (lo - p0) / d, tb = (hi - p0) / d;
  if (ta > tb) std::swap(ta, tb);
  *t0 = std::max(*t0, ta);
  *t1 = std::min(*t1, tb);
  return *t0 <= *t1;
}

// Kept a function of its own: inlined into its one caller, its runs of
// cells no longer vectorised and a level move took twice as long.
[[gnu::noinline]] void SweepSegment(ZmapCutter_t* k, Gbuff_t* zmap, const Vec3_t& a0, const Vec3_t& b0,
                                    int32_t moveClass,
                  int32_t orientation) {
  const Shape& t = k->shape;
  Walk w{orientation, orientation == 0 ? zmap->nx : zmap->ny, orientation == 0 ? zmap->ny : zmap->nx, zmap->dx};
  const double c = w.c;
  auto uOf = [&](const Vec3_t& p) { return (orientation == 0 ? p.x - zmap->x0 : p.y - zmap->y0) / c; };
  auto vOf = [&](const Vec3_t& p) { return (orientation == 0 ? p.y - zmap->y0 : p.x - zmap->x0) / c; };
  const double uA0 = uOf(a0), uB0 = uOf(b0), vA0 = vOf(a0), vB0 = vOf(b0);
  const double k0 = (vB0 - vA0) / (uB0 - uA0);
  double cosv = 1, hc = c;
  double E = k->h;
  if (std::fabs(k0) >= 1e-14) {
    const double du = uB0 - uA0, dv = vB0 - vA0, len = std::hypot(du, dv);
    cosv = du / len;
    E = std::floor(k->h / cosv) + 1;
    hc = std::fabs(cosv * c);
  }
  // Only the part of the segment that can reach the grid is walked.
  const double reach = E + 2 + (t.rl + k->shape.R) / c;
  double t0 = 0, t1 = 1;
  if (!ClipSlab(uA0, uB0, -reach, static_cast<double>(w.nMain) + reach, &t0, &t1) ||
      !ClipSlab(vA0, vB0, -reach, static_cast<double>(w.nCross) + reach, &t0, &t1)) {
    return;
  }
  auto at = [&](double tt) {
    return Vec3_t{a0.x + tt * (b0.x - a0.x), a0.y + tt * (b0.y - a0.y), a0.z + tt * (b0.z - a0.z)};
  };
  Segment s{};
  s.a = t0 > 0 ? at(t0) : a0;
  s.b = t1 < 1 ? at(t1) : b0;
  s.dx = s.b.x - s.a.x, s.dy = s.b.y - s.a.y, s.dz = s.b.z - s.a.z;
  s.lenXY2 = s.dx * s.dx + s.dy * s.dy;
  s.lenXY = std::sqrt(s.lenXY2);
  if (!(s.lenXY2 > 0)) return;
  StripOf(t, moveClass, &s);
  const double uA = uOf(s.a), uB = uOf(s.b), vA = vOf(s.a);
  const double slope = k0;
  int32_t mode = 3;
  if (std::fabs(slope) < 0.0001) {
    mode = 1;
  } else if (std::fabs(std::fabs(slope) - 1) <= 1e-14) {
    mode = 2;
  }
  double startMargin = 0, endMargin = 0;
  // A cell whose foot lies on the segment can lie R |sin| beyond an end
  // along the main axis (sin of the line's angle to it): the walk reaches
  // those rows too, and each cell's own rule decides whether it is cut.
  const double beyond = t.R * std::fabs(slope) / std::sqrt(1 + slope * slope) / c;
  const bool ballSweep = moveClass == 3 && t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL;
  if (moveClass == 3) {
    // The tip that reaches a cell lowest lies up to `ahead` along the line
    // from the cell's foot: R sin(tilt) for a ball (sqrt(kRootTol) in its
    // equator band), R for the other shapes.
    const double ahead = ballSweep ? t.R * s.sinTilt + std::sqrt(kRootTol) : t.R;
    const double margin = ahead / std::sqrt(1 + slope * slope) / c + beyond + 1;
    startMargin = -margin, endMargin = margin;
  } else if (mode != 1) {
    // A level move cuts the cells whose foot lies on the segment.
    startMargin = -beyond - 1, endMargin = beyond + 1;
  } else {
    startMargin = -beyond, endMargin = beyond;
  }
  const double lowZ = std::min(s.a.z, s.b.z);
  // The horizontal axis-parallel sweep reads one height per cross offset.
  const bool cacheOn = moveClass == 2 && std::fabs(slope) < 1e-14;
  const int64_t centre = k->cacheSize / 2;
  if (cacheOn) std::fill(k->cache, k->cache + k->cacheSize, kUnset);
  // Rows outside the grid hold no cells: the walk is clamped to it.
  const double iFirst = std::max(std::floor(uA + startMargin), 0.0);
  const double iLast = std::min(std::ceil(uB + endMargin), static_cast<double>(w.nMain) - 1);
  const int64_t E64 = static_cast<int64_t>(E);
  // A row's cells lie step apart in memory along the cross axis.
  const int64_t crossStep = orientation == 0 ? 1 : zmap->ny;
  const int64_t mainStep = orientation == 0 ? zmap->ny : 1;
  // Exactly axis-parallel level moves give every row the same cross
  // profile, so the cache is the profile itself; a slope below 1e-14 but
  // not 0 moves the rows' cross offsets, and the cache keeps the first
  // value met per offset, cell by cell.
  const bool cellByCell = cacheOn && slope != 0;
  const bool level = moveClass == 2 && LevelShape(t);
  // Sloped moves of the level shapes sweep a flat disc of the tool's radius.
  const bool flatDisc = moveClass == 3 && LevelShape(t);
  const LevelRun levelRun = LevelRunOf(s.a.z, s.a.z);
  const double floor = moveClass == 2 ? s.a.z : lowZ - kTouchBand;
  // The perpendicular offset of cross cell j from the line in a row of
  // nearest cell K at offset S.
  auto offsetAt = [&](int64_t K, double S, int64_t j) { return cosv * S + static_cast<double>(j - K) * hc; };
  // A row's cells: outwards from K in each direction (at most E cells,
  // inside the grid) up to the first beyond R. The offset grows with j, so
  // each direction is a range, found from an estimate.
  auto RowSpan = [&](int64_t K, double S, int64_t* loOut, int64_t* hiOut) {
    int64_t lo = std::max<int64_t>(K, 0), hi = lo - 1;
    const int64_t upEnd = std::min<int64_t>(K + E64, w.nCross - 1);
    if (lo <= upEnd && std::fabs(offsetAt(K, S, lo)) <= t.R) {
      const double guess = static_cast<double>(K) + std::floor((t.R - cosv * S) / hc);
      hi = static_cast<int64_t>(std::max(static_cast<double>(lo), std::min(static_cast<double>(upEnd), guess)));
      while (hi < upEnd && offsetAt(K, S, hi + 1) <= t.R) ++hi;
      while (offsetAt(K, S, hi) > t.R) --hi;
    }
    const int64_t downStart = std::min<int64_t>(K - 1, w.nCross - 1), downEnd = std::max<int64_t>(K - E64, 0);
    if (downStart >= downEnd && std::fabs(offsetAt(K, S, downStart)) <= t.R) {
      const double guess = static_cast<double>(K) + std::ceil((-t.R - cosv * S) / hc);
      int64_t d =
          static_cast<int64_t>(std::max(static_cast<double>(downEnd), std::min(static_cast<double>(downStart), guess)));
      while (d > downEnd && offsetAt(K, S, d - 1) >= -t.R) --d;
      while (offsetAt(K, S, d) < -t.R) ++d;
      if (hi < lo) hi = downStart;
      lo = d;
    }
    *loOut = lo, *hiOut = hi;
  };
  int64_t flatLo = 0, flatHi = -1;
  // The corner root of the first cell of the row before: the next row's
  // first cell lies about as far from the line.
  double rowTau = -1;
  // The cross profile of level moves: offset S, cells K + profLo .. K + profHi.
  bool profiled = false, thresholds = false, profileRuns = false;
  double profS = 0;
  int64_t profLo = 0, profHi = -1;
  for (int64_t i = static_cast<int64_t>(iFirst); i <= static_cast<int64_t>(iLast); ++i) {
    const double vLine = vA + (static_cast<double>(i) - uA) * slope;
    const double Kd = std::max(-E - 2, std::min(static_cast<double>(w.nCross) + E + 1, std::floor(vLine + 0.5)));
    const int64_t K = static_cast<int64_t>(Kd);
    const double S = (Kd - vLine) * c;
    // The perpendicular offset of cross cell j from the line.
    auto offset = [&](int64_t j) { return cosv * S + static_cast<double>(j - K) * hc; };
    // The row's cells: outwards from K in each direction (at most E cells,
    // inside the grid) up to the first beyond R. The offset grows with j,
    // so each direction is a range, found from an estimate. Rows of an
    // exactly axis-parallel move all have the same.
    int64_t lo, hi;
    if (slope == 0 && i > static_cast<int64_t>(iFirst)) {
      lo = flatLo, hi = flatHi;
    } else {
      RowSpan(K, S, &lo, &hi);
      flatLo = lo, flatHi = hi;
    }
    if (lo > hi) continue;
    auto pointOf = [&](int64_t j, double* x, double* y) {
      int64_t ix, iy;
      CellOf(w, zmap, i, j, x, y, &ix, &iy);
    };
    if (cellByCell) {
      for (int64_t j = lo; j <= hi; ++j) {
        double x, y;
        pointOf(j, &x, &y);
        const int64_t at = i * mainStep + j * crossStep;
        if (zmap->heights[at] < s.a.z) continue;
        const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
        if (!(tt > -1e-14 && tt < kOrientationThreshold)) continue;
        const int64_t slot = centre + (j - K);
        double height;
        if (slot >= 0 && slot < k->cacheSize && k->cache[slot] != kUnset) {
          height = k->cache[slot];
        } else {
          const double F = offset(j);
          height = SurfaceHeight(t, s.a.z, F * F);
          if (slot >= 0 && slot < k->cacheSize) k->cache[slot] = height;
        }
        k->row[0] = height;
        LowerRun(zmap, at, 1, k->row, 1, s.a.z, k->moveKind);
      }
      continue;
    }
    if (moveClass == 2) {
      // Only cells whose centre projects onto the segment: the projection
      // parameter is monotone along the row, so they are a range.
      // A cell well inside needs no division; near an end the test is
      // the exact one.
      auto inside = [&](int64_t j) {
        double x, y;
        pointOf(j, &x, &y);
        const double along = (x - s.a.x) * s.dx + (y - s.a.y) * s.dy;
        if (along > kClearlyInside * s.lenXY2 && along < (1 - kClearlyInside) * s.lenXY2) return true;
        const double tt = along / s.lenXY2;
        return tt > -1e-14 && tt < kOrientationThreshold;
      };
      if (!inside(lo) || !inside(hi)) {
        const double along = orientation == 0 ? s.dy : s.dx;
        if (along == 0) continue;
        // The parameter rises along the row when along > 0: the cells
        // before the range lie below -1e-14, those after above the end.
        auto before = [&](int64_t j) {
          double x, y;
          pointOf(j, &x, &y);
          const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
          return along > 0 ? !(tt > -1e-14) : !(tt < kOrientationThreshold);
        };
        auto after = [&](int64_t j) {
          double x, y;
          pointOf(j, &x, &y);
          const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
          return along > 0 ? !(tt < kOrientationThreshold) : !(tt > -1e-14);
        };
        // First cell not before, last cell not after (binary searches over
        // monotone tests).
        int64_t a = lo, b = hi + 1;
        while (a < b) {
          const int64_t m = a + (b - a) / 2;
          if (before(m)) {
            a = m + 1;
          } else {
            b = m;
          }
        }
        int64_t e = a - 1;
        b = hi;
        while (e < b) {
          const int64_t m = e + (b - e + 1) / 2;
          if (after(m)) {
            b = m - 1;
          } else {
            e = m;
          }
        }
        lo = a, hi = e;
        if (lo > hi) continue;
      }
    }
    const int64_t first = i * mainStep + lo * crossStep;
    const int64_t n = hi - lo + 1;
    if (level) {
      LowerRunLevel(zmap, first, crossStep, levelRun, n, k->moveKind);
      continue;
    }
    const float* heights = zmap->heights + first;
    const double* candidates = k->row;
    if (moveClass == 2) {
      // Rows at the same offset S from their nearest cell K have the same
      // cross profile about K (every row of an exactly axis-parallel move,
      // most rows of a diagonal one); a row may keep only part of it where
      // the move's ends cut it. A profile met again is cut through float
      // thresholds when the tool reaches every cell of it. A row of another
      // profile gets the heights of its cells on the segment alone (a short
      // move at an angle has a few in each row).
      if (!profiled || !(S == profS) || lo - K < profLo || hi - K > profHi) {
        for (int64_t j = lo; j <= hi; ++j) {
          const double F = offset(j);
          k->row[j - lo] = F * F;
        }
        SurfaceHeights(t, s.a.z, k->row, hi - lo + 1);
        profiled = true, thresholds = false;
        profS = S, profLo = lo - K, profHi = hi - K;
      } else if (!thresholds) {
        thresholds = true;
        profileRuns = true;
        for (int64_t j = 0; profileRuns && j <= profHi - profLo; ++j) {
          const LevelRun r = LevelRunOf(k->row[j], s.a.z);
          profileRuns = !r.none;
          k->profile[j] = r.touchFrom;
          k->profile[k->rowSize + j] = r.cutFrom;
          k->profile[2 * k->rowSize + j] = r.to;
        }
      }
      const int64_t shift = lo - K - profLo;
      if (thresholds && profileRuns) {
        LowerRunProfile(zmap, first, crossStep, k->profile + shift, k->rowSize, n, k->moveKind);
        continue;
      }
      candidates = k->row + shift;
    } else if (flatDisc) {
      FlatDiscs(s, zmap, w, i, lo, n, s.J2, k->row);
    } else if (ballSweep) {
      SweptBalls(s, zmap, w, i, lo, n, t.R, k->halfInvR, heights, crossStep, floor, k->row);
    } else {
      // The tip that reaches a cell lowest lies at most R past its foot
      // towards the lower end, and the tool stands no lower there than the
      // tip: a cell whose foot lies farther from the segment, or that lies
      // lower already, is passed over before its rule.
      const double ahead = t.R / s.lenXY;
      const double tFirst = s.down > 0 ? -ahead : 0, tLast = s.down > 0 ? 1 : 1 + ahead;
      const double dropR = s.slope * t.R + kTouchBand;
      // The corner roots of the two cells before: the cells lie evenly
      // along the row, where the root changes smoothly.
      double tau1 = rowTau, tau2 = -1;
      for (int64_t j = lo; j <= hi; ++j) {
        const double current = heights[(j - lo) * crossStep];
        double height = -kZmapBig;
        double x, y;
        pointOf(j, &x, &y);
        const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
        if (!(current < floor) && tt >= tFirst && tt <= tLast && !(current < s.a.z + tt * s.dz - dropR)) {
          double tau = tau2 >= 0 && tau1 >= 0 ? 2 * tau1 - tau2 : tau1;
          height = SweptHeight(t, s, x, y, &tau);
          tau2 = tau1, tau1 = tau;
          if (j == lo) rowTau = tau;
        } else {
          tau2 = -1;
        }
        k->row[j - lo] = height;
      }
    }
    LowerRun(zmap, first, crossStep, candidates, n, floor, k->moveKind);
  }
}

}  // namespace

namespace {

// The part of the end stamp that the sweep before it and the stamp at its
// start leave: every cell whose lowest tool lies ahead of the end. On a
// level move the sweep cuts each cell whose foot lies on the segment as low
// as the tool anywhere over it (the tool's height over a cell grows with its
// distance), the start's stamp each cell whose foot lies before the start,
// so the end stamp cuts the cells ahead of the end; on a sloped move the
// tool may reach a cell lowest up to R sin(tilt) (a ball) or R (other
// shapes) past its foot, and the stamp reaches back that far. A cell to
// spare either way.
StampSide EndStampSide(const Shape& t, const Vec3_t& p0, const Vec3_t& p1, int32_t moveClass, double c) {
  StampSide side;
  const double dx = p1.x - p0.x, dy = p1.y - p0.y, len = std::hypot(dx, dy);
  // A ball's: over a cell behind the end it stands higher than where the
  // sweep or the start's stamp cut it, by more than the touch band, so that
  // the full stamp would neither cut nor mark it. (A level shape stands
  // level with them there and would mark them.)
  const bool ball = t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL;
  if (!ball || !(len > 0)) return side;
  double behind = c;
  if (moveClass == 3) behind += t.R * std::fabs(p1.z - p0.z) / std::hypot(len, p1.z - p0.z) + std::sqrt(kRootTol);
  side.on = true;
  side.ux = dx / len, side.uy = dy / len, side.behind = behind;
  return side;
}

}  // namespace

ErrorKind ZmapCutterMove(ZmapCutter_t* cutter, Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to) {
  if (from == nullptr || to == nullptr || !FinitePoint(from) || !FinitePoint(to)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = CheckCut(cutter, zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t p0 = *from, p1 = *to;
  // The end's disc is cut when the move ends: by the stamp, or (above the
  // stock) as there is nothing to cut.
  auto endCut = [&](const Vec3_t& end) {
    cutter->endCut = true;
    cutter->lastEnd = end;
    cutter->lastStamp = zmap->stamp;
    cutter->lastKind = cutter->moveKind;
    cutter->lastTop = zmap->zMax;
  };
  if (zmap->zMax < std::min(p0.z, p1.z)) {
    cutter->prevOrientation = -1;
    endCut(p1);
    return ERR_OK;
  }
  Vec3_t direction{};
  int32_t moveClass = 0;
  ZmapMoveClass(&p0, &p1, &direction, &moveClass);
  if (moveClass == 0) return ERR_OK;
  if (moveClass == 1) {
    StampTool(cutter, zmap, &p1, cutter->h);
    zmap->stamp = MopNextId();
    endCut(p1);
    return ERR_OK;
  }
  const double ax = std::fabs(p1.x - p0.x), ay = std::fabs(p1.y - p0.y);
  const int32_t orientation = ay / ax < kOrientationThreshold ? 0 : 1;
  if (moveClass == 2) p0.z = p1.z = (p0.z + p1.z) / 2;
  // The sweep cuts every cell whose least lies along the move; the stamps of
  // its ends cut those whose least lies at an end. The start's disc is cut
  // when the cutter's last move ended there (no higher), of the same kind,
  // on the Z-map as it stands; then the end stamp need only reach the cells
  // beyond the end (no cell it passes over would it have cut or marked
  // otherwise).
  const bool startCut = cutter->endCut && cutter->lastStamp == zmap->stamp && cutter->lastTop == zmap->zMax &&
                        cutter->lastKind == cutter->moveKind && cutter->lastEnd.x == p0.x &&
                        cutter->lastEnd.y == p0.y && cutter->lastEnd.z <= p0.z + kTouchBand;
  const bool p0First = orientation == 0 ? p0.x <= p1.x : p0.y <= p1.y;
  SweepSegment(cutter, zmap, p0First ? p0 : p1, p0First ? p1 : p0, moveClass, orientation);
  StampTool(cutter, zmap, &p1, cutter->h,
            startCut ? EndStampSide(cutter->shape, p0, p1, moveClass, zmap->dx) : StampSide{});
  cutter->prevClass = moveClass;
  cutter->prevOrientation = orientation;
  ++cutter->moveCount;
  zmap->stamp = MopNextId();
  endCut(p1);
  return ERR_OK;
}

// ---- The default cutter -----------------------------------------------------------------

void ZmapCutSetTool(const Tool_t* tool, int32_t moveKind) { ZmapCutterSetTool(&gDefault, tool, moveKind); }

int32_t ZmapCutMove(Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to) {
  return ZmapCutterMove(&gDefault, zmap, from, to) == ERR_OK ? 1 : 0;
}

void ZmapCutReset() {
  gDefault.needSetup = true;
  gDefault.endCut = false;
  gDefault.prevClass = 0;
  gDefault.prevOrientation = -1;
  gDefault.moveCount = 0;
}

void ZmapFreeBuffers() {
  std::free(gDefault.cache);
  gDefault.cache = nullptr;
  gDefault.cacheSize = 0;
  std::free(gDefault.row);
  std::free(gDefault.profile);
  std::free(gDefault.index);
  gDefault.row = nullptr;
  gDefault.profile = nullptr;
  gDefault.index = nullptr;
  gDefault.rowSize = 0;
  gDefault.needSetup = true;
}

ErrorKind ZmapStampTool(const Vec3_t* tip, Gbuff_t* zmap, int32_t h) {
  if (tip == nullptr || !FinitePoint(tip)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = CheckCut(&gDefault, zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  StampTool(&gDefault, zmap, tip, h);
  return ERR_OK;
}

void ZmapLowerCell(Gbuff_t* zmap, int32_t ix, int32_t iy, double z) {
  if (zmap == nullptr || zmap->heights == nullptr) return;
  LowerCell(zmap, ix, iy, z, gDefault.moveKind);
}

int32_t ZmapRound(double v) {
  if (!(v == v)) return 0;
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(r);
}

void ZmapMoveClass(const Vec3_t* from, const Vec3_t* to, Vec3_t* direction, int32_t* moveClass) {
  const double dx = to->x - from->x, dy = to->y - from->y, dz = to->z - from->z;
  const double xy = std::hypot(dx, dy);
  int32_t cls = 0;
  if (std::fabs(dz) > kMotionTol) cls += 1;
  if (xy > kMotionTol) cls += 2;
  if (moveClass != nullptr) *moveClass = cls;
  if (direction == nullptr) return;
  if (xy > kMotionTol) {
    const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    *direction = Vec3_t{dx / len, dy / len, dz / len};
  } else {
    *direction = Vec3_t{dx, dy, 0};
  }
}
