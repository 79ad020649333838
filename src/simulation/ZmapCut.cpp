#include "simulation/ZmapCut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
  double coneFactor = 0;   // DRILL and CENTER DRILL
};

// The segment constants of one swept move, in grid units along the main
// axis (u) and the cross axis (v) where named so.
struct Segment {
  Vec3_t a, b;   // ends in world coordinates, a with the smaller main coordinate
  double dx, dy, dz;
  double lenXY2, lenXY;
  double f;      // 1 / cos of the tilt
  double J, J2;  // strip half-width (flat-disc radius)
  double lift;   // contact lift I
  double ballMargin;
  double m;      // main-axis shift of the ball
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
  int32_t prevClass, prevOrientation;
  int64_t moveCount;
};

namespace {

ZmapCutter_t gDefault = {nullptr, 1,       true, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, Shape{},
                         0,       0,       0,    nullptr, 0,       0, -1,      0};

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
      s.coneFactor = std::sin((180.0 - d->tipAngle) / 2.0 * 3.141592653589793 / 180.0) * s.R;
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
        return s > 1e-6 ? z + std::sqrt(s) * t.coneFactor / t.R : z;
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

// ---- Stamp -----------------------------------------------------------------------------

// The main-axis or cross-axis index of a coordinate, rounded, clamped to a
// range well outside any grid so that the conversion is defined.
double ClampIndex(double v) { return std::max(-4.0e9, std::min(4.0e9, v)); }

// The stamp scans each row of the window outwards from the centre column
// and ends a direction at the first cell beyond R that is not already below
// the tip; the cells within R of a row are contiguous, so the scan is the
// row's range within R (one square root per row), cells below the tip passed
// over.
void StampTool(const ZmapCutter_t* k, Gbuff_t* zmap, const Vec3_t* p, int64_t h) {
  const Shape& t = k->shape;
  const double c = zmap->dx;
  const int64_t ix0 = static_cast<int64_t>(ZmapRound(ClampIndex((p->x - zmap->x0) / c)));
  const int64_t iy0 = static_cast<int64_t>(ZmapRound(ClampIndex((p->y - zmap->y0) / c)));
  const double vy = (p->y - zmap->y0) / c;
  const bool ball = t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL;
  const int64_t ixLo = std::max<int64_t>(ix0 - h, 0), ixHi = std::min<int64_t>(ix0 + h, zmap->nx - 1);
  for (int64_t ix = ixLo; ix <= ixHi; ++ix) {
    const double x = zmap->x0 + static_cast<double>(ix) * c;
    const double dx2 = (x - p->x) * (x - p->x);
    if (dx2 > t.R2) continue;
    const double half = std::sqrt(t.R2 - dx2) / c;
    const int64_t lo = std::max<int64_t>({static_cast<int64_t>(std::ceil(ClampIndex(vy - half))), iy0 - h, 0});
    const int64_t hi =
        std::min<int64_t>({static_cast<int64_t>(std::floor(ClampIndex(vy + half))), iy0 + h, zmap->ny - 1});
    float* row = zmap->heights + ix * zmap->ny;
    for (int64_t iy = lo; iy <= hi; ++iy) {
      const double current = row[iy];
      if (current < p->z) continue;
      const double y = zmap->y0 + static_cast<double>(iy) * c;
      const double s = dx2 + (y - p->y) * (y - p->y);
      if (s > t.R2) continue;
      // A ball lies at least s / 2R above its tip: a cell already below
      // that is passed over before any square root.
      if (ball && current < p->z + s * k->halfInvR - kTouchBand) continue;
      const double height = SurfaceHeight(t, p->z, s);
      if (height > -kZmapBig) LowerCell(zmap, ix, iy, height, k->moveKind);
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
// moved along the segment (lifted by lift) over the point; -kZmapBig for
// none or outside the segment's z span.
double FlatDisc(const Segment& s, double x, double y, double rho2, double lift) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double fx = s.a.x + t * s.dx, fy = s.a.y + t * s.dy, fz = s.a.z + t * s.dz + lift;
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
  const double lo = std::min(s.a.z, s.b.z) + lift, hi = std::max(s.a.z, s.b.z) + lift;
  return height >= lo && height <= hi ? height : -kZmapBig;
}

// Squared XY distance of the point from the segment's line.
double LineDistance2(const Segment& s, double x, double y) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double fx = s.a.x + t * s.dx, fy = s.a.y + t * s.dy;
  return (x - fx) * (x - fx) + (y - fy) * (y - fy);
}

double SweptBall(const Segment& s, double x, double y, double r) {
  const double t = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
  const double q = LineDistance2(s, x, y);
  if (q > r * r) return -kZmapBig;
  // In the band at the ball's equator the ball reaches the point with its
  // equator over the foot, as the height table's z + r says; the cylinder
  // formula has no root there.
  const double height = s.a.z + t * s.dz + r - (r * r - q > kRootTol ? std::sqrt(r * r - q) * s.f : 0);
  const Vec3_t& lo = s.a.z <= s.b.z ? s.a : s.b;
  const Vec3_t& hi = s.a.z <= s.b.z ? s.b : s.a;
  if (height >= lo.z + s.ballMargin && height <= hi.z - s.ballMargin) return height;
  const double ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
  const double dot = (x - lo.x) * ex + (y - lo.y) * ey + (height - lo.z) * ez;
  const double len2 = ex * ex + ey * ey + ez * ez;
  return dot >= -1e-14 && dot <= len2 + 1e-14 ? height : -kZmapBig;
}

double SweptCrad(const Segment& s, double x, double y, double outer, double rc) {
  const double first = FlatDisc(s, x, y, s.J2, s.lift);
  if (first > -kZmapBig) return first;
  const double b = LineDistance2(s, x, y);
  const double e = std::sqrt(b) - (outer - rc);
  const double arg = rc * rc - e * e;
  if (arg < 0) return -kZmapBig;
  return FlatDisc(s, x, y, b, rc - std::sqrt(arg));
}

double SweptTaper(const Shape& t, const Segment& s, double x, double y) {
  const double b = LineDistance2(s, x, y);
  const double a = std::sqrt(b);
  if (a > t.rl || !(t.taperTan > 0)) return -kZmapBig;
  return FlatDisc(s, x, y, b, (a - t.rt) / t.taperTan + t.taperStartHeight);
}

// The exact swept height of a sloped move over the point, by shape.
double SweptHeight(const Shape& t, const Segment& s, double x, double y) {
  if (t.family == TOOL_FAMILY_DRILL) return FlatDisc(s, x, y, s.J2, 0);
  if (t.family != TOOL_FAMILY_MILL) return -kZmapBig;
  switch (t.kind) {
    case TOOL_FLAT:
    case TOOL_THREAD:
    case TOOL_FACE:
      return FlatDisc(s, x, y, s.J2, 0);
    case TOOL_BALL:
      return SweptBall(s, x, y, t.R);
    case TOOL_CRAD:
      return SweptCrad(s, x, y, t.R, t.rc);
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
      return LineDistance2(s, x, y) < t.rt2 ? FlatDisc(s, x, y, s.J2, 0) : SweptTaper(t, s, x, y);
    case TOOL_TAPER_BALL:
      return LineDistance2(s, x, y) < t.rt2 ? SweptBall(s, x, y, t.rc) : SweptTaper(t, s, x, y);
    case TOOL_TAPER_CRAD:
      return LineDistance2(s, x, y) < t.rt2 ? SweptCrad(s, x, y, t.cornerOuter, t.rc) : SweptTaper(t, s, x, y);
    default:
      return -kZmapBig;
  }
}

// Strip half-width, lift, main-axis shift and ball end margin of a move.
void StripOf(const Shape& t, int32_t moveClass, Segment* s) {
  s->J = 0, s->lift = 0, s->m = 0, s->ballMargin = 0;
  const double alpha = std::atan2(std::fabs(s->dz), s->lenXY);
  s->f = 1.0 / std::cos(alpha);
  const double sh = std::sin(alpha / 2), ch = std::cos(alpha / 2);
  if (moveClass == 2) {
    s->J = t.family == TOOL_FAMILY_MILL || t.family == TOOL_FAMILY_DRILL ? t.rl : 0;
  } else if (t.family == TOOL_FAMILY_DRILL) {
    s->J = t.R;
  } else if (t.family == TOOL_FAMILY_MILL) {
    switch (t.kind) {
      case TOOL_FLAT:
      case TOOL_THREAD:
      case TOOL_FACE:
        s->J = t.R;
        break;
      case TOOL_BALL:
        s->J = 2 * t.R * sh * ch;
        s->m = t.R * std::tan(alpha / 2);
        s->ballMargin = 2 * t.R * sh * sh;
        break;
      case TOOL_CRAD:
        s->J = t.R - t.rc + 2 * t.rc * sh * ch;
        s->lift = 2 * t.rc * sh * sh;
        break;
      case TOOL_TAPER_FLAT:
      case TOOL_VEE:
      case TOOL_CHAMFER:
        s->J = std::max(t.rt, kMinToolRadius);
        break;
      case TOOL_TAPER_BALL:
        s->J = 2 * t.rc * sh * ch;
        s->ballMargin = 2 * t.rc * sh * sh;
        break;
      case TOOL_TAPER_CRAD:
        s->J = t.rt + 2 * t.rc * sh * ch;
        s->lift = 2 * t.rc * sh * sh;
        break;
      default:
        break;
    }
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

void SweepSegment(ZmapCutter_t* k, Gbuff_t* zmap, const Vec3_t& a0, const Vec3_t& b0, int32_t moveClass,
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
  if (mode != 1) {
    s.ballMargin = kZmapBig;
    startMargin = -std::max(s.J / c, beyond) - 1;
    endMargin = std::max(s.J / c, beyond) + 1;
  } else if (moveClass == 3) {
    if (s.a.z <= s.b.z) {
      startMargin = s.m / c, endMargin = s.J / c;
    } else {
      startMargin = -s.J / c, endMargin = -s.m / c;
    }
  }
  const double lowZ = std::min(s.a.z, s.b.z);
  const bool ballFloor = moveClass == 3 && t.family == TOOL_FAMILY_MILL && t.kind == TOOL_BALL;
  // The horizontal axis-parallel sweep reads one height per cross offset.
  const bool cacheOn = moveClass == 2 && std::fabs(slope) < 1e-14;
  const int64_t centre = k->cacheSize / 2;
  if (cacheOn) std::fill(k->cache, k->cache + k->cacheSize, kUnset);
  if (mode == 1) {
    startMargin -= beyond;
    endMargin += beyond;
  }
  // Rows outside the grid hold no cells: the walk is clamped to it.
  const double iFirst = std::max(std::floor(uA + startMargin), 0.0);
  const double iLast = std::min(std::ceil(uB + endMargin), static_cast<double>(w.nMain) - 1);
  const int64_t E64 = static_cast<int64_t>(E);
  for (int64_t i = static_cast<int64_t>(iFirst); i <= static_cast<int64_t>(iLast); ++i) {
    const double vLine = vA + (static_cast<double>(i) - uA) * slope;
    const double Kd = std::max(-E - 2, std::min(static_cast<double>(w.nCross) + E + 1, std::floor(vLine + 0.5)));
    const int64_t K = static_cast<int64_t>(Kd);
    const double S = (Kd - vLine) * c;
    auto cell = [&](int64_t j, double F) {
      double x, y;
      int64_t ix, iy;
      CellOf(w, zmap, i, j, &x, &y, &ix, &iy);
      const double current = zmap->heights[ix * zmap->ny + iy];
      double height;
      if (moveClass == 2) {
        if (current < s.a.z) return;
        const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
        if (!(tt > -1e-14 && tt < kOrientationThreshold)) return;
        const int64_t slot = centre + (j - K);
        if (cacheOn && slot >= 0 && slot < k->cacheSize && k->cache[slot] != kUnset) {
          height = k->cache[slot];
        } else {
          height = SurfaceHeight(t, s.a.z, F * F);
          if (cacheOn && slot >= 0 && slot < k->cacheSize) k->cache[slot] = height;
        }
      } else {
        if (current < lowZ - kTouchBand) return;
        if (ballFloor) {
          // The swept ball lies at least z_line - r (f - 1) + f q / 2r over
          // the cell (sqrt(r^2 - q) <= r - q / 2r): a cell already below
          // is passed over before any square root.
          const double tt = ((x - s.a.x) * s.dx + (y - s.a.y) * s.dy) / s.lenXY2;
          const double q = LineDistance2(s, x, y);
          if (current < s.a.z + tt * s.dz - t.R * (s.f - 1) + s.f * q * k->halfInvR - kTouchBand) return;
        }
        height = SweptHeight(t, s, x, y);
      }
      LowerCell(zmap, ix, iy, height, k->moveKind);
    };
    // Each direction starts at the first cell inside the grid: the offset
    // grows by Hc per cell, so the cells skipped outside lie nearer the line.
    for (int64_t j = std::max<int64_t>(K, 0); j <= std::min<int64_t>(K + E64, w.nCross - 1); ++j) {
      const double F = cosv * S + static_cast<double>(j - K) * hc;
      if (std::fabs(F) > t.R) break;
      cell(j, F);
    }
    for (int64_t j = std::min<int64_t>(K - 1, w.nCross - 1); j >= std::max<int64_t>(K - E64, 0); --j) {
      const double F = cosv * S + static_cast<double>(j - K) * hc;
      if (std::fabs(F) > t.R) break;
      cell(j, F);
    }
  }
}

}  // namespace

ErrorKind ZmapCutterMove(ZmapCutter_t* cutter, Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to) {
  if (from == nullptr || to == nullptr || !FinitePoint(from) || !FinitePoint(to)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = CheckCut(cutter, zmap);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t p0 = *from, p1 = *to;
  if (zmap->zMax < std::min(p0.z, p1.z)) {
    cutter->prevOrientation = -1;
    return ERR_OK;
  }
  Vec3_t direction{};
  int32_t moveClass = 0;
  ZmapMoveClass(&p0, &p1, &direction, &moveClass);
  if (moveClass == 0) return ERR_OK;
  if (moveClass == 1) {
    StampTool(cutter, zmap, &p1, cutter->h);
    zmap->stamp = MopNextId();
    return ERR_OK;
  }
  const double ax = std::fabs(p1.x - p0.x), ay = std::fabs(p1.y - p0.y);
  const int32_t orientation = ay / ax < kOrientationThreshold ? 0 : 1;
  if (moveClass == 2) p0.z = p1.z = (p0.z + p1.z) / 2;
  const bool p0First = orientation == 0 ? p0.x <= p1.x : p0.y <= p1.y;
  SweepSegment(cutter, zmap, p0First ? p0 : p1, p0First ? p1 : p0, moveClass, orientation);
  StampTool(cutter, zmap, &p1, cutter->h);
  cutter->prevClass = moveClass;
  cutter->prevOrientation = orientation;
  ++cutter->moveCount;
  zmap->stamp = MopNextId();
  return ERR_OK;
}

// ---- The default cutter -----------------------------------------------------------------

void ZmapCutSetTool(const Tool_t* tool, int32_t moveKind) { ZmapCutterSetTool(&gDefault, tool, moveKind); }

int32_t ZmapCutMove(Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to) {
  return ZmapCutterMove(&gDefault, zmap, from, to) == ERR_OK ? 1 : 0;
}

void ZmapCutReset() {
  gDefault.needSetup = true;
  gDefault.prevClass = 0;
  gDefault.prevOrientation = -1;
  gDefault.moveCount = 0;
}

void ZmapFreeBuffers() {
  std::free(gDefault.cache);
  gDefault.cache = nullptr;
  gDefault.cacheSize = 0;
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
