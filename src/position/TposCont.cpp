/*
 * Turns any two of the contact point, the normal and the tip of a vertical tool into the third.
 * Each conversion reads the tool's measures into a TposShape_t and picks its case by the tool
 * kind. TposContTipFromContact and TposContContactFromTip hold the same table of cases with
 * opposite signs, so a limit or radius changed in one belongs in the other too. TposContNormal
 * chooses by the XY distance between contact and axis instead and takes the flank's normal from
 * TposContConeNormal. TposContConeSegment stands apart: it screens its input and hands the flank
 * to the segment solver.
 */
#include "position/TposCont.h"

#include <cfloat>
#include <cmath>

#include "position/internal/TposSolvers.h"
#include "tools/Tool.h"

namespace {

constexpr const char* kSrc = "TposCont";

// The XY part of the normal: its length m and direction u (from the contact
// towards the tool axis); u is (0, 0) when m is 0.
struct Horizontal {
  double m, ux, uy;
};

// With u at (0, 0) the formulas that shift by a radius along u need no branch for a level surface:
// the shift falls away.
Horizontal HorizontalOf(const Vec3_t* n) {
  const double m = TposLenXY(n->x, n->y);
  return m > 0.0 ? Horizontal{m, n->x / m, n->y / m} : Horizontal{0.0, 0.0, 0.0};
}

// The contact lies on the shank's lower face: the shank is wider than the
// cutter and the contact lies beyond the top radius from the axis through T.
bool ShankContact(const TposShape_t& s, const Vec3_t* tip, const Vec3_t* contact) {
  return s.shankWithin == 0 && TposLenXY(contact->x - tip->x, contact->y - tip->y) > s.Rt + kTposConvTol;
}

// A zero, infinite or NaN length gives (0, 0, 1), so the caller gets a unit vector even when its
// two points coincide.
void UnitOrUp(double x, double y, double z, Vec3_t* out) {
  const double len = std::sqrt(x * x + y * y + z * z);
  *out = len > 0.0 && std::isfinite(len) ? Vec3_t{x / len, y / len, z / len} : Vec3_t{0.0, 0.0, 1.0};
}

}  // namespace

ErrorKind TposContTipFromContact(const MTool_t* tool, const Vec3_t* contact, const Vec3_t* normal, Vec3_t* tip) {
  if (tool == nullptr || contact == nullptr || normal == nullptr || tip == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposShape_t s;
  TposShapeRead(tool, &s);
  const Vec3_t C = *contact;
  const Vec3_t& n = *normal;
  const Horizontal h = HorizontalOf(normal);
  // This must come before the cases overwrite the tip: the incoming x and y tell how far the
  // contact lies from the axis.
  if (ShankContact(s, tip, contact)) {
    // On a level surface the axis stands over the contact, otherwise Ds / 2 away along u.
    if (h.m <= kTposConvTol) *tip = Vec3_t{C.x, C.y, C.z - s.hs};
    else *tip = Vec3_t{C.x + h.ux * s.Ds / 2.0, C.y + h.uy * s.Ds / 2.0, C.z - s.hs};
    return ERR_OK;
  }
  // The contact is on a horizontal circle of the tool. For a flat tool with R = 5, contact (10, 0,
  // 0) and normal (1, 0, 0) the tip is (15, 0, 0).
  auto rim = [&](double radius, double drop) {
    *tip = Vec3_t{C.x + radius * h.ux, C.y + radius * h.uy, C.z - drop};
  };
  // Goes r along n to the centre of the rounding, inner further to the axis, then r down. With R =
  // 5, r = 1 and normal (1, 0, 0) the tip is 1 + 4 = 5 beside the contact and 1 below it.
  auto corner = [&](double inner, double r) {
    *tip = Vec3_t{C.x + r * n.x + inner * h.ux, C.y + r * n.y + inner * h.uy, C.z + r * n.z - r};
  };
  switch (s.kind) {
    case TOOL_FLAT:
      if (h.m <= kTposConvTol) *tip = C;
      else rim(s.R, 0.0);
      break;
    // With R = 5 and normal (0.6, 0, 0.8) the tip is 3 beside the contact, and 5 * 0.8 - 5 = -1
    // puts it 1 below.
    case TOOL_BALL: *tip = Vec3_t{C.x + s.R * n.x, C.y + s.R * n.y, C.z + s.R * n.z - s.R}; break;
    case TOOL_CRAD:
      if (h.m <= kTposTol) *tip = C;
      else corner(s.R - s.r, s.r);
      break;
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
      // sinA is the z of the flank's own normal. A surface less steep than the flank meets the
      // lower rim, a steeper one the upper rim: with sinA = 0.5, a normal of z 0.8 uses Rb and one
      // of z 0.3 uses Rt. A surface parallel to the flank counts for the lower rim.
      if (n.z >= s.sinA - kTposTol) {
        if (h.m <= kTposConvTol) *tip = C;
        else rim(s.Rb, 0.0);  // the lower rim
      } else {
        rim(s.Rt, s.Lf);  // the upper rim
      }
      break;
    case TOOL_TAPER_BALL:
      // A surface parallel to the flank touches along a line; the joint at Rb, hb above the tip,
      // stands for it. Testing this first keeps rounding in n.z from choosing between ball and
      // upper rim.
      if (std::fabs(n.z - s.sinA) <= kTposTol) rim(s.Rb, s.hb);
      else if (n.z > s.sinA) *tip = Vec3_t{C.x + s.Rl * n.x, C.y + s.Rl * n.y, C.z + (n.z - 1.0) * s.r};
      else rim(s.Rt, s.Lf);
      break;
    case TOOL_TAPER_CRAD:
      if (std::fabs(n.z - s.sinA) <= kTposTol) rim(s.Rb, s.hb);
      else if (n.z > s.sinA) {
        if (h.m <= kTposTol) *tip = C;
        else corner(s.Rl - s.r, s.r);
      } else {
        rim(s.Rt, s.Lf);
      }
      break;
    default: *tip = C; break;  // no rule of its own: the tip is the contact
  }
  return ERR_OK;
}

// Undoes TposContTipFromContact for the cutting part: the flat tool with tip (15, 0, 0), R = 5 and
// normal (1, 0, 0) gives back (10, 0, 0). The incoming contact is not read, so there is no shank
// test here.
ErrorKind TposContContactFromTip(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* normal, Vec3_t* contact) {
  if (tool == nullptr || contact == nullptr || normal == nullptr || tip == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposShape_t s;
  TposShapeRead(tool, &s);
  const Vec3_t T = *tip;
  const Vec3_t& n = *normal;
  const Horizontal h = HorizontalOf(normal);
  auto rim = [&](double radius, double rise) {
    *contact = Vec3_t{T.x - radius * h.ux, T.y - radius * h.uy, T.z + rise};
  };
  auto corner = [&](double inner, double r) {
    *contact = Vec3_t{T.x - r * n.x - inner * h.ux, T.y - r * n.y - inner * h.uy, T.z - (n.z - 1.0) * r};
  };
  switch (s.kind) {
    case TOOL_FLAT:
      if (h.m <= kTposConvTol) *contact = T;
      else rim(s.R, 0.0);
      break;
    case TOOL_BALL: *contact = Vec3_t{T.x - s.R * n.x, T.y - s.R * n.y, T.z - s.R * n.z + s.R}; break;
    case TOOL_CRAD:
      if (h.m <= kTposTol) *contact = T;
      else corner(s.R - s.r, s.r);
      break;
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
      if (n.z >= s.sinA - kTposTol) {
        if (h.m <= kTposConvTol) *contact = T;
        else rim(s.Rb, 0.0);
      } else {
        rim(s.Rt, s.Lf);
      }
      break;
    case TOOL_TAPER_BALL:
      if (std::fabs(n.z - s.sinA) <= kTposTol) rim(s.Rb, s.hb);
      else if (n.z > s.sinA) *contact = Vec3_t{T.x - s.Rl * n.x, T.y - s.Rl * n.y, T.z - (n.z - 1.0) * s.r};
      else rim(s.Rt, s.Lf);
      break;
    case TOOL_TAPER_CRAD:
      if (std::fabs(n.z - s.sinA) <= kTposTol) rim(s.Rb, s.hb);
      else if (n.z > s.sinA) {
        if (h.m <= kTposTol) *contact = T;
        else corner(s.Rl - s.r, s.r);
      } else {
        rim(s.Rt, s.Lf);
      }
      break;
    default: *contact = T; break;
  }
  return ERR_OK;
}

double TposContConeNormal(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact, Vec3_t* normal) {
  if (tool == nullptr || tip == nullptr || contact == nullptr || normal == nullptr) return 0.0;
  const double vx = tip->x - contact->x, vy = tip->y - contact->y;
  const double d = TposLenXY(vx, vy);
  // Written as a negation so that a NaN distance ends here too.
  if (!(d > 0.0)) {
    *normal = Vec3_t{0.0, 0.0, 1.0};
    return 1.0;
  }
  // u has length 1, so (u, t) has length sqrt(1 + t * t): t = 0.75 gives 1.25 and the normal (0.8
  // u, 0.6).
  const double t = tool->taperTan;
  const double len = std::sqrt(1.0 + t * t);
  *normal = Vec3_t{vx / d / len, vy / d / len, t / len};
  return len;
}

ErrorKind TposContNormal(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact, Vec3_t* normal) {
  if (tool == nullptr || contact == nullptr || normal == nullptr || tip == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  TposShape_t s;
  TposShapeRead(tool, &s);
  const Vec3_t T = *tip, C = *contact;
  const Vec3_t up{0.0, 0.0, 1.0};
  // The shank's lower face is level, whatever the kind of the cutter, so this goes before the
  // cases.
  if (ShankContact(s, tip, contact)) {
    *normal = up;
    return ERR_OK;
  }
  const double vx = T.x - C.x, vy = T.y - C.y;
  const double d = TposLenXY(vx, vy);
  // The unit vector from C towards the corner circle of the inner radius at height r.
  auto towardsCorner = [&](double inner, double r) {
    // With the contact under the axis there is no direction to shift in, and the centre is taken
    // on the axis.
    const double cx = T.x - (d > 0.0 ? inner * vx / d : 0.0), cy = T.y - (d > 0.0 ? inner * vy / d : 0.0);
    UnitOrUp(cx - C.x, cy - C.y, T.z + r - C.z, normal);
  };
  switch (s.kind) {
    case TOOL_FLAT:
      *normal = std::fabs(d - s.R) <= kTposFlatRimNormal && d > 0.0 ? Vec3_t{vx / d, vy / d, 0.0} : up;
      break;
    case TOOL_BALL: UnitOrUp(vx, vy, T.z + s.R - C.z, normal); break;
    case TOOL_CRAD:
      // The wall is tested before the flat bottom, so it wins when r is 0 and both limits meet.
      // With R = 5 and r = 1, a contact at d = 4.6 and 0.2 above the tip has its circle point 0.6
      // nearer the axis and 0.8 higher: the normal is (0.6 u, 0.8).
      if (std::fabs(d - s.R) <= kTposConvTol && d > 0.0) *normal = Vec3_t{vx / d, vy / d, 0.0};
      else if (d <= s.R - s.r + kTposTol) *normal = up;
      else towardsCorner(s.R - s.r, s.r);
      break;
    case TOOL_TAPER_FLAT:
    case TOOL_VEE:
    case TOOL_CHAMFER:
      if (d <= s.Rb + kTposConvTol) *normal = up;
      else TposContConeNormal(tool, tip, contact, normal);
      break;
    case TOOL_TAPER_BALL:
      if (d <= s.Rb + kTposConvTol) {
        // e is the height of the ball's centre over the contact. A contact at the centre itself
        // has no direction and gets the vertical.
        const double e = s.r + T.z - C.z;
        const double f = std::sqrt(e * e + d * d);
        *normal = f <= kTposConvTol ? up : Vec3_t{vx / f, vy / f, e / f};
      } else {
        TposContConeNormal(tool, tip, contact, normal);
      }
      break;
    case TOOL_TAPER_CRAD:
      if (d <= s.Rb + kTposConvTol) {
        // Within Rb the underside is a flat of radius Rl - r and the rounding around it; beyond Rb
        // the flank begins.
        if (d < s.Rl - s.r) *normal = up;
        else towardsCorner(s.Rl - s.r, s.r);
      } else {
        TposContConeNormal(tool, tip, contact, normal);
      }
      break;
    default: *normal = up; break;
  }
  return ERR_OK;
}

ErrorKind TposContNormalOfResult(const MTool_t* tool, const Vec3_t* tip, const Vec3_t* contact,
                                 int32_t /*contactKind*/, const void* /*contactElement*/, Vec3_t* normal) {
  const ErrorKind rc = TposContNormal(tool, tip, contact, normal);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind TposContConeSegment(const double query[2], const MTool_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                              Vec3_t* contact, Vec3_t* position, int32_t* found) {
  if (query == nullptr || tool == nullptr || p0 == nullptr || p1 == nullptr || contact == nullptr ||
      position == nullptr || found == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *found = 0;
  // Coordinates that are not finite count as no contact, not as an error: found stays 0 and the
  // contact is left as it came in.
  const bool finite = std::isfinite(query[0]) && std::isfinite(query[1]) && std::isfinite(p0->x) &&
                      std::isfinite(p0->y) && std::isfinite(p0->z) && std::isfinite(p1->x) && std::isfinite(p1->y) &&
                      std::isfinite(p1->z);
  if (!finite) return ERR_OK;
  TposShape_t s;
  TposShapeRead(tool, &s);
  if (!TposShapeHasCone(s.kind)) return ERR_OK;
  int32_t code = 0;
  const ErrorKind rc = TposSegmentCone(query, &s, p0, p1, contact, position, &code);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *found = code != 0 && std::isfinite(position->z) ? 1 : 0;
  // The solver may have written the position, so the height that means no contact is put back.
  if (*found == 0) position->z = -DBL_MAX;
  return ERR_OK;
}
