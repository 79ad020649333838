// Turning: the lathe's axis line and spindle angle, and the insert's cuts as
// fields the engine's cut reads (internal/CsBody.h): the revolved swept
// polygon of a smooth cut, the posed prisms of a cut with a spindle angle.
#include "cutsim/CsLathe.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "base/geomath.h"
#include "cutsim/CsCut.h"
#include "cutsim/CsStock.h"
#include "cutsim/CsTool.h"
#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsStore.h"

struct CsLathe_t {
  Vec3_t origin, axial, radial;  // unit, square to each other
  double degrees = 0;            // the spindle's angle, [0, 360)
};

namespace {

const char kSrc[] = "src/CsLathe";

// Directions shorter than this, or radial ones this near the axis after the
// axial part is taken away, give no direction.
constexpr double kDirectionTol = 1e-9;

using geo::Add;
using geo::AddScaled;
using geo::Cross;
using geo::Dot;
using geo::Len;
using geo::Scale;
using geo::Sub;

void Grow(const Vec3_t& p, Vec3_t* lo, Vec3_t* hi) {
  *lo = {std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
  *hi = {std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
}

// Signed distance from (x, y) to the rectangle: never more than the signed
// distance to anything inside it, so a bound below a polygon's.
double RectDistance(double x0, double x1, double y0, double y1, double x, double y) {
  const double dx = std::max(x0 - x, x - x1), dy = std::max(y0 - y, y - y1);
  if (dx <= 0 && dy <= 0) return std::max(dx, dy);
  return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
}

struct Polygon {
  std::vector<double> x, y;
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  void Add(double px, double py) {
    x.push_back(px), y.push_back(py);
    x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
  }
};

// A smooth cut: the insert's polygon swept along the move in the (axial,
// radial) half plane, revolved about the axis. The sweep is the union of the
// polygon at both ends and each side swept (a parallelogram): the least of
// their signed distances is the exact distance outside, and inside never of
// the wrong sign. A polygon reaching past the axis revolves its far side
// too, read as its mirror.
class Revolved : public CsField_t {
 public:
  Revolved(const CsLathe_t& lathe, const CsInsertShape_t& ins, const CsTurnMove_t& m) : lathe_(lathe) {
    const size_t n = ins.a.size();
    Polygon p0, p1;
    for (size_t i = 0; i < n; ++i) {
      p0.Add(ins.a[i] + m.axial0, ins.r[i] + m.radial0);
      p1.Add(ins.a[i] + m.axial1, ins.r[i] + m.radial1);
    }
    const double da = m.axial1 - m.axial0, dr = m.radial1 - m.radial0;
    if (std::hypot(da, dr) > 0) {
      for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        // A side along the move sweeps no area.
        if (std::fabs((p0.x[j] - p0.x[i]) * dr - (p0.y[j] - p0.y[i]) * da) <= 1e-12) continue;
        Polygon q;
        q.Add(p0.x[i], p0.y[i]), q.Add(p0.x[j], p0.y[j]), q.Add(p1.x[j], p1.y[j]), q.Add(p1.x[i], p1.y[i]);
        pieces_.push_back(q);
      }
      pieces_.push_back(p1);
    }
    pieces_.push_back(p0);
    for (const Polygon& q : pieces_) {
      a0_ = std::min(a0_, q.x0), a1_ = std::max(a1_, q.x1), r0_ = std::min(r0_, q.y0), r1_ = std::max(r1_, q.y1);
    }
  }

  void Box(Vec3_t* lo, Vec3_t* hi) const override {
    const Vec3_t& o = lathe_.origin;
    const Vec3_t& x = lathe_.axial;
    const double reach = std::max(std::fabs(r0_), std::fabs(r1_));
    *lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, *hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const Vec3_t e{reach * std::sqrt(std::max(0.0, 1 - x.x * x.x)), reach * std::sqrt(std::max(0.0, 1 - x.y * x.y)),
                   reach * std::sqrt(std::max(0.0, 1 - x.z * x.z))};
    for (double a : {a0_, a1_}) {
      Grow(Sub(AddScaled(o, x, a), e), lo, hi);
      Grow(Add(AddScaled(o, x, a), e), lo, hi);
    }
  }

  double Distance(const Vec3_t& p, double cap) const override {
    const Vec3_t q = Sub(p, lathe_.origin);
    const double a = Dot(q, lathe_.axial);
    const double rho = Len(AddScaled(q, lathe_.axial, -a));
    double best = cap;
    Near(a, rho, &best);
    if (r0_ < 0) Near(a, -rho, &best);
    return best;
  }

 private:
  void Near(double a, double r, double* best) const {
    if (RectDistance(a0_, a1_, r0_, r1_, a, r) >= *best) return;
    for (const Polygon& q : pieces_) {
      if (RectDistance(q.x0, q.x1, q.y0, q.y1, a, r) >= *best) continue;
      *best = std::min(*best, CsPolygonDistance(q.x.data(), q.y.data(), q.x.size(), a, r));
    }
  }

  const CsLathe_t& lathe_;
  std::vector<Polygon> pieces_;
  double a0_ = HUGE_VAL, a1_ = -HUGE_VAL, r0_ = HUGE_VAL, r1_ = -HUGE_VAL;
};

// The frame of the insert at a spindle angle: the stock turned by the angle
// is the tool turned back by it about the axis.
CsFrame_t InsertFrame(const CsLathe_t& lathe, double axial, double radial, double degrees) {
  const double t = -degrees * M_PI / 180, c = std::cos(t), s = std::sin(t);
  const Vec3_t& x = lathe.axial;
  const Vec3_t v = Add(Scale(lathe.radial, c), Scale(Cross(x, lathe.radial), s));  // the radial direction turned about x
  const Vec3_t w = Cross(x, v);
  return CsFrame_t{AddScaled(AddScaled(lathe.origin, x, axial), v, radial), x, v, w};
}

// The insert at one pose: a prism, the polygon's signed distance combined
// with the depth range's.
class Posed : public CsField_t {
 public:
  Posed(const CsInsertShape_t& ins, const CsFrame_t& f) : ins_(ins), f_(f) {
    centre_ = At((ins.aMin + ins.aMax) / 2, (ins.rMin + ins.rMax) / 2, (ins.low + ins.high) / 2);
    radius_ = 0.5 * std::sqrt((ins.aMax - ins.aMin) * (ins.aMax - ins.aMin) +
                              (ins.rMax - ins.rMin) * (ins.rMax - ins.rMin) + (ins.high - ins.low) * (ins.high - ins.low));
  }

  void Box(Vec3_t* lo, Vec3_t* hi) const override {
    *lo = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, *hi = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int c = 0; c < 8; ++c) {
      Grow(At(c & 1 ? ins_.aMax : ins_.aMin, c & 2 ? ins_.rMax : ins_.rMin, c & 4 ? ins_.high : ins_.low), lo, hi);
    }
  }

  double Distance(const Vec3_t& p, double cap) const override {
    if (Len(Sub(p, centre_)) - radius_ >= cap) return cap;
    const Vec3_t q = Sub(p, f_.origin);
    const double a = Dot(q, f_.u), r = Dot(q, f_.v), t = Dot(q, f_.w);
    const double dp = CsPolygonDistance(ins_.a.data(), ins_.r.data(), ins_.a.size(), a, r);
    const double dt = std::max(ins_.low - t, t - ins_.high);
    return dp > 0 && dt > 0 ? std::hypot(dp, dt) : std::max(dp, dt);
  }

 private:
  Vec3_t At(double a, double r, double t) const {
    return AddScaled(AddScaled(AddScaled(f_.origin, f_.u, a), f_.v, r), f_.w, t);
  }
  const CsInsertShape_t& ins_;
  CsFrame_t f_;
  Vec3_t centre_{0, 0, 0};
  double radius_ = 0;
};

}  // namespace

ErrorKind CsLatheCreate(const Vec3_t* origin, const Vec3_t* axial, const Vec3_t* radial, CsLathe_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (origin == nullptr || axial == nullptr || radial == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!CsPointUsable(*origin) || !CsPointUsable(*axial) || !CsPointUsable(*radial)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double lx = Len(*axial);
  if (!(lx > kDirectionTol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t x = Scale(*axial, 1 / lx);
  const double lr = Len(*radial);
  if (!(lr > kDirectionTol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t r = Scale(*radial, 1 / lr);
  r = AddScaled(r, x, -Dot(r, x));
  const double across = Len(r);
  if (!(across > kDirectionTol)) return ErrorFail(ERR_BAD_ARG, kSrc);  // parallel to the axis
  CsLathe_t* lathe = new (std::nothrow) CsLathe_t;
  if (lathe == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  lathe->origin = *origin;
  lathe->axial = x;
  lathe->radial = Scale(r, 1 / across);
  *out = lathe;
  return ERR_OK;
}

void CsLatheFree(CsLathe_t** lathe) {
  if (lathe == nullptr) return;
  delete *lathe;
  *lathe = nullptr;
}

ErrorKind CsLatheStore(const CsLathe_t* lathe, CsStoredLathe_t* out) {
  if (lathe == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = CsStoredLathe_t{lathe->origin, lathe->axial, lathe->radial, lathe->degrees};
  return ERR_OK;
}

ErrorKind CsLatheFromStored(const CsStoredLathe_t& stored, CsLathe_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!CsPointUsable(stored.origin) || !CsPointUsable(stored.axial) || !CsPointUsable(stored.radial)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (std::fabs(Len(stored.axial) - 1) > kCsLatheUnitTol || std::fabs(Len(stored.radial) - 1) > kCsLatheUnitTol ||
      std::fabs(Dot(stored.axial, stored.radial)) > kCsLatheUnitTol) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!(stored.degrees >= 0 && stored.degrees < 360)) return ErrorFail(ERR_BAD_ARG, kSrc);
  CsLathe_t* lathe = new (std::nothrow) CsLathe_t;
  if (lathe == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  lathe->origin = stored.origin;
  lathe->axial = stored.axial;
  lathe->radial = stored.radial;
  lathe->degrees = stored.degrees;
  *out = lathe;
  return ERR_OK;
}

ErrorKind CsLatheSpindleAngle(const CsLathe_t* lathe, double* degrees) {
  if (lathe == nullptr || degrees == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *degrees = lathe->degrees;
  return ERR_OK;
}

ErrorKind CsCutTurning(CsStock_t* stock, CsLathe_t* lathe, const CsTool_t* tool, const CsTurnMove_t* move,
                       const double* spindleDegrees) {
  if (stock == nullptr || lathe == nullptr || tool == nullptr || move == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const CsInsertShape_t* ins = CsToolInsert(tool);
  if (ins == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (double v : {move->axial0, move->radial0, move->axial1, move->radial1}) {
    if (!CsCoordUsable(v)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const bool cutting = CsToolCutting(tool);
  if (spindleDegrees == nullptr) {
    const Revolved field(*lathe, *ins, *move);
    if (!cutting) {
      const ErrorKind rc = CsClashField(stock, tool, &field);
      return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
    }
    const ErrorKind rc = CsCutFields(stock, {&field});
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  const double turn = *spindleDegrees;
  if (!std::isfinite(turn)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // How far an insert point travels: the feed, and the turn at the farthest
  // the insert reaches from the axis.
  const double voxel = CsStockVoxel(stock);
  double reach = 0;
  for (double r : {move->radial0, move->radial1}) {
    for (double rc : {ins->rMin, ins->rMax}) {
      for (double t : {ins->low, ins->high}) reach = std::max(reach, std::hypot(r + rc, t));
    }
  }
  const double travel =
      std::hypot(move->axial1 - move->axial0, move->radial1 - move->radial0) + reach * std::fabs(turn) * M_PI / 180;
  const double steps = std::ceil(travel / (kCsSampleTravel * voxel));
  if (!(steps < kCsSampleCap)) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int count = 1 + static_cast<int>(steps);
  std::vector<CsFrame_t> frames;
  try {
    frames.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
      const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
      frames.push_back(InsertFrame(*lathe, move->axial0 + (move->axial1 - move->axial0) * t,
                                   move->radial0 + (move->radial1 - move->radial0) * t, lathe->degrees + turn * t));
    }
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  ErrorKind rc = ERR_OK;
  if (!cutting) {
    rc = CsClashAlong(stock, tool, frames);
  } else {
    try {
      std::vector<Posed> posed;
      posed.reserve(frames.size());
      std::vector<const CsField_t*> fields;
      fields.reserve(frames.size());
      for (const CsFrame_t& f : frames) posed.emplace_back(*ins, f);
      for (const Posed& p : posed) fields.push_back(&p);
      rc = CsCutFields(stock, fields);
    } catch (const std::bad_alloc&) {
      rc = ERR_NO_MEMORY;
    }
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  lathe->degrees = std::fmod(lathe->degrees + std::fmod(turn, 360.0) + 360.0, 360.0);
  return ERR_OK;
}
