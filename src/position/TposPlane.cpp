/*
 * Finds the tip height at which a vertical tool lowered at one XY point first touches an infinite
 * plane. TposPlane checks and normalises the input, reads the tool's shape, and asks the solver
 * for the cutting end, then the cone, then the shank. Each solver picks the tool point that meets
 * the plane first, takes the plane's height there and subtracts that point's height above the tip.
 * The highest tip height wins, since going lower would push that part of the tool through the
 * plane. The contact point is meaningful only when found is 1.
 */
#include "position/internal/TposPlane.h"

#include <cfloat>
#include <cmath>

#include "position/internal/TposSolvers.h"
#include "tools/Tool.h"

namespace {

constexpr const char* kSrc = "TposPlane";

// No contact is -DBL_MAX here, so a real height beats it when the largest is sought; the drop's
// own result uses +DBL_MAX. The contact is left unwritten, so callers must test found first.
void NoContact(const double query[2], Vec3_t* position, int32_t* found) {
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *found = 0;
}

// The normal turned upward (a copy: the caller's record is never written).
Vec3_t Upward(const Vec3_t* n) { return n->z < 0.0 ? Vec3_t{-n->x, -n->y, -n->z} : *n; }

// Height of the plane at (x, y); n.z is not 0.
double PlaneZ(const Vec3_t* p0, const Vec3_t& n, double x, double y) {
  // Scaling or flipping n cancels in the quotient, so the height needs no unit normal; the contact
  // offsets in the solvers do.
  return p0->z + ((p0->x - x) * n.x + (p0->y - y) * n.y) / n.z;
}

// The rim of a flat disc of the radius touching on the uphill side; n is
// upward and not vertical.
void FlatRim(const double query[2], double radius, const Vec3_t* planePoint, const Vec3_t& n, Vec3_t* contact,
             Vec3_t* position, int32_t* found) {
  const double m = TposLenXY(n.x, n.y);
  // Without a usable XY direction the division by m would blow up; the disc then lies flat on the
  // plane and the point under the axis stands for it.
  if (m <= kTposTol) {
    *contact = Vec3_t{query[0], query[1], PlaneZ(planePoint, n, query[0], query[1])};
  } else {
    // Uphill is against the XY part of an upward normal. With radius 5 and n = (0.6, 0, 0.8) the
    // contact lies at x - 5, where the plane is 5 * 0.6 / 0.8 = 3.75 higher than under the axis.
    const double x = query[0] - radius * n.x / m, y = query[1] - radius * n.y / m;
    *contact = Vec3_t{x, y, PlaneZ(planePoint, n, x, y)};
  }
  position->z = contact->z;
  *found = 1;
}

}  // namespace

ErrorKind TposPlaneFlat(const double query[2], double radius, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                        Vec3_t* contact, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  // A plane this close to vertical gives a disc no usable height, because PlaneZ divides by n.z.
  if (std::fabs(planeNormal->z) <= kTposVertical) return ERR_OK;
  FlatRim(query, radius, planePoint, Upward(planeNormal), contact, position, found);
  return ERR_OK;
}

ErrorKind TposPlaneBall(const double query[2], double radius, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                        Vec3_t* contact, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  if (std::fabs(planeNormal->z) <= kTposTol) return ERR_OK;
  const Vec3_t n = Upward(planeNormal);
  const double x = query[0] - radius * n.x, y = query[1] - radius * n.y;
  *contact = Vec3_t{x, y, PlaneZ(planePoint, n, x, y)};
  // The ball's centre is radius * n.z above the contact and the tip is radius below the centre.
  // With radius 5, n = (0.6, 0, 0.8), and the plane and axis through the origin, the contact is at
  // x = -3, z = 2.25, and the tip at 2.25 - 1 = 1.25.
  position->z = contact->z + (n.z - 1.0) * radius;
  *found = 1;
  return ERR_OK;
}

// Takes the normal as given, so the caller must pass a unit normal that points up; a downward one
// would put the contact on the downhill side.
ErrorKind TposPlaneCornerAt(const double query[2], double innerRadius, double cornerRadius, const Vec3_t* planePoint,
                            const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found) {
  const Vec3_t& n = *planeNormal;
  const double m = TposLenXY(n.x, n.y);
  *position = Vec3_t{query[0], query[1], -DBL_MAX};
  *found = 0;
  // Written as a negation so that a NaN length is refused too.
  if (!(m > 0.0) || n.z == 0.0) return ERR_OK;  // outside the formula's domain
  // The corner's circle centre sits innerRadius uphill of the axis, and the contact is
  // cornerRadius from it against n. Radii 4 and 1 with n = (0.6, 0, 0.8) give an offset of -4 -
  // 0.6 = -4.6.
  const double x = query[0] - innerRadius * n.x / m - cornerRadius * n.x;
  const double y = query[1] - innerRadius * n.y / m - cornerRadius * n.y;
  *contact = Vec3_t{x, y, PlaneZ(planePoint, n, x, y)};
  position->z = contact->z + (n.z - 1.0) * cornerRadius;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposPlaneCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* planePoint,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  if (std::fabs(planeNormal->z) <= kTposVertical) return ERR_OK;
  const Vec3_t n = Upward(planeNormal);
  // A nearly horizontal plane still rises towards the flat's rim: only a
  // normal without XY part has its contact under the axis.
  if (TposLenXY(n.x, n.y) <= kTposTol) {
    *contact = Vec3_t{query[0], query[1], PlaneZ(planePoint, n, query[0], query[1])};
    position->z = contact->z;
    *found = 1;
    return ERR_OK;
  }
  return TposPlaneCornerAt(query, outerRadius - cornerRadius, cornerRadius, planePoint, &n, contact, position, found);
}

ErrorKind TposPlaneCone(const double query[2], double hb, double Rt, double Rb, double tanA, double Lc,
                        const Vec3_t* planePoint, const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position,
                        int32_t* found) {
  NoContact(query, position, found);
  const Vec3_t n = Upward(planeNormal);
  if (std::fabs(n.z) <= kTposVertical) return ERR_OK;
  const double s = tanA / std::sqrt(tanA * tanA + 1.0);  // sine of the half-angle
  // A plane parallel to the flank has n.z equal to s. Flatter planes meet the lower rim Rb first,
  // steeper ones the upper rim Rt. For tanA = 1, s is about 0.707: n.z = 0.8 takes Rb, n.z = 0.6
  // takes Rt.
  if (std::fabs(n.z - s) <= kTposVertical || n.z > s) {
    FlatRim(query, Rb, planePoint, n, contact, position, found);  // not steeper than the flank
    position->z -= hb;
  } else {
    FlatRim(query, Rt, planePoint, n, contact, position, found);
    // The upper rim is hb + Lc above the tip, so the tip is that much below the contact.
    position->z -= hb + Lc;
  }
  return ERR_OK;
}

ErrorKind TposPlaneShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* planePoint,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found) {
  NoContact(query, position, found);
  // Solves the outer part as a tool of its own, whose lowest point is d4 above the real tip. The
  // shift applies only to a found contact, so the no-contact height stays exactly -DBL_MAX.
  auto outer = [&]() {
    if (c4 > 0.0)
      TposPlaneCorner(query, R, c4, planePoint, planeNormal, contact, position, found);
    else
      TposPlaneFlat(query, R, planePoint, planeNormal, contact, position, found);
    if (*found != 0) position->z -= d4;
  };
  if (std::fabs(planeNormal->z) <= kTposTol) {
    outer();
    return ERR_OK;
  }
  const Vec3_t n = Upward(planeNormal);
  const double x = query[0] - r * n.x, y = query[1] - r * n.y;
  const double reach = TposShape4Reach(R, r, c4);
  // The central ball contact counts only while it lies on the ball's part of the profile. With r =
  // 10 and n = (0.6, 0, 0.8) it is 6 from the axis, so a reach of 5 hands the plane to the outer
  // part.
  if (TposLenXY(x - query[0], y - query[1]) > reach) {
    outer();
    return ERR_OK;
  }
  *contact = Vec3_t{x, y, PlaneZ(planePoint, n, x, y)};
  position->z = contact->z + (n.z - 1.0) * r;
  *found = 1;
  return ERR_OK;
}

ErrorKind TposPlane(const double query[2], const MTool_t* tool, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                    Vec3_t* contact, Vec3_t* position, int32_t* found, int32_t* shank) {
  if (query == nullptr || tool == nullptr || planePoint == nullptr || planeNormal == nullptr || contact == nullptr ||
      position == nullptr || found == nullptr || shank == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *shank = 0;
  NoContact(query, position, found);
  const double len2 = planeNormal->x * planeNormal->x + planeNormal->y * planeNormal->y +
                     planeNormal->z * planeNormal->z;
  // A unit normal (as a mesh stores it) is taken as it is.
  const double len = std::fabs(len2 - 1.0) <= kTposTol ? 1.0 : std::sqrt(len2);
  // Rejects NaN, infinite and zero-length input as no contact rather than as an error. A normal
  // whose squared length overflows or underflows to zero ends here too.
  if (!std::isfinite(query[0]) || !std::isfinite(query[1]) || !std::isfinite(planePoint->x) ||
      !std::isfinite(planePoint->y) || !std::isfinite(planePoint->z) || !std::isfinite(len) || !(len > 0.0))
    return ERR_OK;
  const Vec3_t n = len == 1.0 ? *planeNormal : Vec3_t{planeNormal->x / len, planeNormal->y / len, planeNormal->z / len};
  TposShape_t s;
  TposShapeRead(tool, &s);

  ErrorKind rc = ERR_OK;
  // Only the cutting end is solved here; tapered shapes use their lower radius Rl and get their
  // flank below. A kind not listed leaves found at 0, and the cone or shank can still supply a
  // contact.
  switch (s.kind) {
    case TOOL_FLAT: rc = TposPlaneFlat(query, s.R, planePoint, &n, contact, position, found); break;
    case TOOL_BALL: rc = TposPlaneBall(query, s.R, planePoint, &n, contact, position, found); break;
    case TOOL_CRAD: rc = TposPlaneCorner(query, s.R, s.r, planePoint, &n, contact, position, found); break;
    case 4: rc = TposPlaneShape4(query, s.R, s.r, s.c4, s.d4, planePoint, &n, contact, position, found); break;
    case TOOL_TAPER_FLAT:
    case TOOL_CHAMFER: rc = TposPlaneFlat(query, s.Rl, planePoint, &n, contact, position, found); break;
    case TOOL_TAPER_BALL: rc = TposPlaneBall(query, s.Rl, planePoint, &n, contact, position, found); break;
    case TOOL_TAPER_CRAD: rc = TposPlaneCorner(query, s.Rl, s.r, planePoint, &n, contact, position, found); break;
    default: break;
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (TposShapeHasCone(s.kind)) {
    Vec3_t coneContact, conePos;
    int32_t coneFound = 0;
    rc = TposPlaneCone(query, s.hb, s.Rt, s.Rb, s.tanA, s.Lc, planePoint, &n, &coneContact, &conePos, &coneFound);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // On equal heights the contact of the cutting end is kept.
    if (coneFound != 0 && (*found == 0 || conePos.z > position->z)) {
      *contact = coneContact;
      *position = conePos;
      *found = 1;
    }
  }
  // The shank's lower face is treated as a flat disc of diameter Ds, hs above the tip. It is
  // skipped when the shape reports the shank as within the rest of the tool.
  if (s.shankWithin == 0) {
    Vec3_t shankContact, shankPos;
    int32_t shankFound = 0;
    rc = TposPlaneFlat(query, s.Ds / 2.0, planePoint, &n, &shankContact, &shankPos, &shankFound);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const double zs = shankPos.z - s.hs;
    // The shank must win by more than the tolerance, so a near tie is reported as a cutter contact
    // and shank stays 0.
    if (shankFound != 0 && (*found == 0 || zs > position->z + kTposTol)) {
      *contact = shankContact;
      *position = shankPos;
      position->z = zs;
      *found = 1;
      *shank = 1;
    }
  }
  // A very small n.z can still overflow the plane height. Such a contact is withdrawn together
  // with the shank flag, though the contact point keeps its unusable values.
  if (*found != 0 && (!std::isfinite(position->z) || !std::isfinite(contact->x) || !std::isfinite(contact->y) ||
                      !std::isfinite(contact->z))) {
    NoContact(query, position, found);
    *shank = 0;
  }
  return ERR_OK;
}

ErrorKind TposPlanePoints(const double query[2], const MTool_t* tool, const double* planeRecord,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found,
                          int32_t* shank) {
  // Tested here because the record is read before TposPlane can check anything; the other pointers
  // are left to its checks. Only the first three doubles are used, as a point on the plane.
  if (planeRecord == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const Vec3_t p{planeRecord[0], planeRecord[1], planeRecord[2]};
  const ErrorKind rc = TposPlane(query, tool, &p, planeNormal, contact, position, found, shank);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}
