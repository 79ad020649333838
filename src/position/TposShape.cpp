/*
 * Computes how high the tip of a vertical tool stands when the tool touches one point, by solving
 * the point against each part of the tool and keeping the highest answer. The tool record is first
 * copied into a TposShape_t, from which the solvers get their radii and heights. The lower shape
 * is solved first, then the cone, then the shank, and a later part replaces the answer only when
 * it gives a higher tip. The same shape also yields a bound on the surface height at a given
 * distance, so that callers can skip elements without solving them.
 */
#include "position/TposShape.h"

#include <cfloat>
#include <cmath>

#include "position/internal/TposSolvers.h"
#include "tools/Tool.h"
#include "tools/mtoolShape.h"

namespace {

constexpr const char* kSrc = "TposShape";

// Every point solver starts with this, so an early return already leaves a complete "no contact"
// answer and the outputs never keep values of an earlier call.
void NoContact(const double query[2], Vec3_t* position, int32_t* found) {
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *found = 0;
}

double DistXY(const double query[2], const Vec3_t* p) { return TposLenXY(p->x - query[0], p->y - query[1]); }

bool Finite(const Vec3_t* p) { return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z); }

}  // namespace

void TposShapeRead(const MTool_t* tool, TposShape_t* s) {
  s->kind = tool->kind;
  s->R = tool->radius;
  s->r = tool->cornerRadius;
  s->Rl = tool->cornerOuterRadius;
  s->Rb = tool->taperStartRadius;
  s->Rt = tool->topRadius;
  s->hb = tool->taperStartHeight;
  s->Lc = tool->taperLength;
  s->Lf = tool->fluteLength;
  s->tanA = tool->taperTan;
  s->sinA = tool->taperSin;
  s->cosA = tool->taperCos;
  s->Ds = tool->shankDiameter;
  s->hs = tool->shoulderHeight;
  s->c4 = 0.0;
  s->d4 = tool->taperStartHeight;
  s->allowance = tool->allowance;
  s->shankWithin = MToolShankWithinCutter(tool);
}

namespace {

bool PositiveFinite(double v) { return std::isfinite(v) && v > 0.0; }
bool NotNegativeFinite(double v) { return std::isfinite(v) && v >= 0.0; }

// A corner of radius r rounding a cutter of radius R.
bool CornerFits(double r, double R) { return NotNegativeFinite(r) && r <= R + kTposTol * std::fmax(1.0, R); }

}  // namespace

// Checks the same TposShape_t the solvers use, not the raw record, so both see equal values. Tests
// common to all kinds come first, then those of the lower shape, then those of the cone; one
// failure is enough to refuse the tool.
ErrorKind TposShapeCheck(const MTool_t* tool) {
  if (tool == nullptr) return ERR_BAD_ARG;
  TposShape_t s;
  TposShapeRead(tool, &s);
  bool sound = NotNegativeFinite(s.R) && NotNegativeFinite(s.r) && NotNegativeFinite(s.Ds) && std::isfinite(s.hs) &&
               std::isfinite(s.allowance) && PositiveFinite(MToolMaxRadius(0.0, tool));
  switch (s.kind) {
    case TOOL_FLAT:
    case TOOL_BALL: sound = sound && PositiveFinite(s.R) && CornerFits(s.r, s.R); break;
    case TOOL_CRAD: sound = sound && PositiveFinite(s.R) && CornerFits(s.r, s.R); break;
    // This kind uses r as the radius of a ball, not as a corner rounding R, so r must be positive
    // but may be larger than R.
    case 4: sound = sound && PositiveFinite(s.R) && PositiveFinite(s.r); break;
    case TOOL_TAPER_CRAD: sound = sound && PositiveFinite(s.Rl) && CornerFits(s.r, s.Rl); break;
    case TOOL_TAPER_BALL: sound = sound && PositiveFinite(s.Rl) && CornerFits(s.r, s.Rl); break;
    default: break;
  }
  // Rb may be zero, which is a pointed cone, but Rt must be positive and not smaller than Rb,
  // since the flank is interpolated outwards from Rb to Rt.
  if (TposShapeHasCone(s.kind))
    sound = sound && NotNegativeFinite(s.Rl) && NotNegativeFinite(s.Rb) && PositiveFinite(s.Rt) && s.Rb <= s.Rt &&
            NotNegativeFinite(s.Lc) && std::isfinite(s.hb) && std::isfinite(s.tanA);
  return sound ? ERR_OK : ERR_BAD_ARG;
}

int TposShapeHasCone(int32_t kind) {
  return kind == TOOL_TAPER_FLAT || kind == TOOL_TAPER_BALL || kind == TOOL_TAPER_CRAD || kind == TOOL_VEE ||
         kind == TOOL_CHAMFER;
}

namespace {

// The height of the lower shape at distance d within its reach, as the
// point solvers measure it; DBL_MAX beyond the reach.
double LowerShapeHeight(int32_t kind, double R, double r, double d) {
  // The slack keeps a point on the rim within reach despite rounding. DBL_MAX works as "nothing
  // here", because the caller combines the parts with fmin.
  if (d > R + kTposTol * std::fmax(1.0, R)) return DBL_MAX;
  switch (kind) {
    case TOOL_BALL:
    // Within the slack d can exceed R slightly; the fmax then keeps the root's argument from going
    // negative, which would give NaN.
    case TOOL_TAPER_BALL: return R - std::sqrt(std::fmax(0.0, R * R - d * d));
    case TOOL_CRAD:
    case TOOL_TAPER_CRAD: {
      const double w = d - (R - r);
      return w <= 0.0 ? 0.0 : r - std::sqrt(std::fmax(0.0, r * r - w * w));
    }
    default: return 0.0;  // the flat bottom
  }
}

}  // namespace

// Takes the minimum over the lower shape, the cone and the shank, so the result is the height of
// whichever part hangs lowest at distance d.
double TposShapeLowestHeight(const TposShape_t* s, double d) {
  // The negated test also catches NaN and the negative distances that arise when a caller
  // subtracts a margin. Zero is the weakest bound: it excludes nothing that reaches up to the
  // height asked for.
  if (s == nullptr || !(d > 0.0)) return 0.0;
  double h = DBL_MAX;
  switch (s->kind) {
    case TOOL_FLAT:
    case TOOL_BALL:
    case TOOL_CRAD: h = LowerShapeHeight(s->kind, s->R, s->r, d); break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER:
    case TOOL_TAPER_BALL:
    case TOOL_TAPER_CRAD: h = LowerShapeHeight(s->kind, s->Rl, s->r, d); break;
    case TOOL_VEE: break;  // the cone alone
    default: return 0.0;
  }
  if (TposShapeHasCone(s->kind)) {
    const double span = s->Rt - s->Rb;
    if (d <= s->Rb) {
      h = std::fmin(h, s->hb);  // the lower rim, and the flank above it
    } else if (d <= s->Rt + kTposTol) {
      // Linear along the flank: with Rb 2, Rt 6, hb 1 and Lc 8, a distance of 4 gives 1 + 2 * 8 /
      // 4 = 5. A cone with almost no span would divide by about zero, so its top height is taken
      // instead.
      h = std::fmin(h, span > kTposTol ? s->hb + (std::fmin(d, s->Rt) - s->Rb) * s->Lc / span : s->hb + s->Lc);
    }
  }
  if (s->shankWithin == 0 && d <= s->Ds / 2.0 + kTposTol) h = std::fmin(h, s->hs);
  // Nothing reaches that far: no contact at all, which no bound need cover;
  // the callers only skip what cannot rise above a height.
  if (h == DBL_MAX) return DBL_MAX;
  return std::fmax(0.0, h);
}

ErrorKind TposPointFlat(const double query[2], double radius, const Vec3_t* p, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  if (DistXY(query, p) <= radius + kTposTol) {
    position->z = p->z;
    *found = 1;
  }
  return ERR_OK;
}

// The tip lies below the point by the height of the ball's surface there. With radius 5 and a
// point at XY distance 3 and z 10, q is 25 - 9 = 16 and the tip stands at 10 - (5 - 4) = 9.
ErrorKind TposPointBall(const double query[2], double radius, const Vec3_t* p, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  const double dx = p->x - query[0], dy = p->y - query[1];
  const double q = radius * radius - (dx * dx + dy * dy);
  if (q > kTposTolSq) {
    position->z = p->z - (radius - std::sqrt(q));
    *found = 1;
  } else if (q >= -kTposTol) {  // at the equator, or beyond it by rounding only
    position->z = p->z - radius;
    *found = 1;
  }
  return ERR_OK;
}

ErrorKind TposPointCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p,
                          Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  const double dx = p->x - query[0], dy = p->y - query[1];
  const double d2 = dx * dx + dy * dy;
  const double d = std::fabs(d2) <= kTposTolSq ? 0.0 : std::sqrt(d2);
  // The limit is tested on squared distances; a point let through by the slack alone is brought
  // back onto the rim where q is clamped below.
  if (d2 > outerRadius * outerRadius + kTposTol) return ERR_OK;
  const double inner = outerRadius - cornerRadius;
  // Under the flat bottom the tip is level with the point. The second test keeps a point on the
  // axis here even when the corner radius exceeds the outer radius and inner is negative.
  if (d < inner + kTposTol || d <= 0.0) {
    position->z = p->z;
    *found = 1;
    return ERR_OK;
  }
  // XY distance from the nearest corner centre to P.
  const double w = d - inner;
  // Example with outer radius 10 and corner radius 2: a point at distance 9.2 has w = 1.2, q = 4 -
  // 1.44 = 2.56 with root 1.6, so the tip stands 0.4 below the point.
  double q = cornerRadius * cornerRadius - w * w;
  if (q < 0.0) q = 0.0;  // just beyond the rim by rounding
  if (std::fabs(q) > kTposTol) q = std::sqrt(q);
  position->z = p->z + q - cornerRadius;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposPointCone(const double query[2], const TposShape_t* tool, const Vec3_t* p, Vec3_t* position,
                        int32_t* found) {
  NoContact(query, position, found);
  const double dx = p->x - query[0], dy = p->y - query[1];
  const double d2 = dx * dx + dy * dy;
  const double c = d2 <= kTposTolSq ? 0.0 : std::sqrt(d2);
  double h;
  // The rims are matched with a tolerance before the range test, so that a point on a rim is not
  // lost when rounding puts c just outside the cone.
  if (std::fabs(c - tool->Rt) <= kTposTol) {
    h = tool->Lc + tool->hb;  // the top rim
  } else if (std::fabs(c - tool->Rb) <= kTposTol) {
    h = tool->hb;  // the lower rim
  } else if (c > tool->Rt || c < tool->Rb || tool->Rt - tool->Rb <= kTposTol) {
    // Outside the ring between the rims the cone has no surface to touch, and a ring of no width
    // would make the division below meaningless.
    return ERR_OK;
  } else {
    h = (c - tool->Rb) * tool->Lc / (tool->Rt - tool->Rb) + tool->hb;
  }
  position->z = p->z - h;
  *found = 1;
  return ERR_OK;
}

// Gives the XY radius at which the ball of radius r passes into the corner of radius c4. With R 6,
// r 10 and c4 2, inner is 4 and the result 4 + 4 * 2 / 8 = 5. The early return also avoids
// dividing by zero when r equals c4.
double TposShape4Reach(double R, double r, double c4) {
  const double inner = R - c4;
  if (c4 == 0.0 || r - c4 == 0.0) return inner;
  return inner + inner * c4 / (r - c4);
}

ErrorKind TposVertexContactShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* p,
                                  Vec3_t* position, int32_t* found) {
  TposPointBall(query, r, p, position, found);
  if (*found == 0) return ERR_OK;
  const double f = TposShape4Reach(R, r, c4);
  const double dx = p->x - query[0], dy = p->y - query[1];
  if (dx * dx + dy * dy > f * f && c4 > 0.0) {
    // This overwrites the ball's answer completely, including found, so a point beyond the corner
    // ends as no contact. The corner is solved as if its bottom were the tip; d4 then accounts for
    // its height above the tip.
    TposPointCorner(query, R, c4, p, position, found);
    if (*found != 0) position->z -= d4;
  }
  return ERR_OK;
}

// The outputs are reset once the pointers are known to be valid, so on a null argument they stay
// untouched.
ErrorKind TposVertexContact(const double query[2], const MTool_t* tool, const Vec3_t* p, Vec3_t* position,
                            int32_t* found, int32_t* shank) {
  if (query == nullptr || tool == nullptr || p == nullptr || position == nullptr || found == nullptr ||
      shank == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *shank = 0;
  NoContact(query, position, found);
  if (!std::isfinite(query[0]) || !std::isfinite(query[1]) || !Finite(p)) return ERR_OK;
  TposShape_t s;
  TposShapeRead(tool, &s);

  ErrorKind rc = ERR_OK;
  switch (s.kind) {
    case TOOL_FLAT: rc = TposPointFlat(query, s.R, p, position, found); break;
    case TOOL_BALL: rc = TposPointBall(query, s.R, p, position, found); break;
    case TOOL_CRAD: rc = TposPointCorner(query, s.R, s.r, p, position, found); break;
    case 4: rc = TposVertexContactShape4(query, s.R, s.r, s.c4, s.d4, p, position, found); break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: rc = TposPointFlat(query, s.Rl, p, position, found); break;
    case TOOL_TAPER_BALL: rc = TposPointBall(query, s.Rl, p, position, found); break;
    case TOOL_TAPER_CRAD: rc = TposPointCorner(query, s.Rl, s.r, p, position, found); break;
    // A vee has no lower shape and is left to its cone; the other kinds that end here can only be
    // touched by the shank below.
    default: break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TposShapeHasCone(s.kind)) {
    Vec3_t conePos;
    int32_t coneFound = 0;
    rc = TposPointCone(query, &s, p, &conePos, &coneFound);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The strict comparison lets the lower shape keep a tie with the cone.
    if (coneFound != 0 && (*found == 0 || conePos.z > position->z)) {
      *position = conePos;
      *found = 1;
    }
  }

  if (s.shankWithin == 0 && DistXY(query, p) <= s.Ds / 2.0 + kTposTol) {
    const double zs = p->z - s.hs;
    // The shank must win by more than the tolerance, so a contact at equal height is reported as
    // the cutter's and shank stays 0.
    if (*found == 0 || zs > position->z + kTposTol) {
      position->z = zs;
      *found = 1;
      *shank = 1;
    }
  }
  // Finite input can still overflow in the arithmetic, and such a height is turned into no contact
  // rather than handed on.
  if (*found != 0 && !std::isfinite(position->z)) {
    NoContact(query, position, found);
    *shank = 0;
  }
  return ERR_OK;
}

ErrorKind TposVertexContactAtPoint(const Vec3_t* point, const MTool_t* tool, const void* /*unused*/,
                                   Vec3_t* position, int32_t* found, int32_t* shank) {
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double query[2] = {point->x, point->y};
  const ErrorKind rc = TposVertexContact(query, tool, point, position, found, shank);
  // The other pointers are checked inside TposVertexContact; point alone is tested here because
  // its coordinates are read first.
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
