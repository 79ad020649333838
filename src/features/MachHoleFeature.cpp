/*
 * Describes a hole by one profile trace, radius in x and height in z, which each placement puts
 * into the part and turns about its own Z axis. Radii, steps, circles and meshes are derived from
 * that trace on demand. The feature owns the trace and caches a wall mesh over the whole placement
 * list and one mesh per placement. Building curves or meshes needs both a profile and a placement.
 * The analysis half cuts the profile into steps and levels, compares it with other profiles and,
 * on a match, moves this hole's placements into another hole.
 */
#include "features/MachHoleFeature.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/cv.h"
#include "base/error.h"
#include "base/geomath.h"
#include "base/mopid.h"
#include "base/vec.h"
#include "base/record.h"
#include "base/stream.h"
#include "features/internal/FeatureMeshOwners.h"
#include "mesh/Tri.h"
#include "surface/Geom.h"
#include "surface/MeshPlanarRegion.h"
#include "trace/TraceArchive.h"
#include "trace/traceHandle.h"
#include "trace/traceCrossings.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/tracePositions.h"

namespace {

constexpr const char* kSrc = "src/MachHoleFeature";

// Crossing records of the radius query: room for two, growing by two.
constexpr int32_t kRadiusCrossingCapacity = 2;

// The hole's fields after the base record.
struct HoleFields {
  int32_t classVersion;
  // 1 when a trace record follows these fields, 0 when the hole record ends here.
  int32_t hasProfile;
};
constexpr RecordField_t kHoleFields[] = {
    RECORD_I32(HoleFields, classVersion),
    RECORD_I32(HoleFields, hasProfile),
};
// The count must match the entries of kHoleFields; the static_assert below checks the descriptor
// at compile time.
constexpr RecordDesc_t kHoleDesc = {"CMachHoleFeature", kHoleFields, 2, sizeof(HoleFields)};
static_assert(RecordDescValid(kHoleDesc));
// One layout; the class version is its first field.
constexpr double kHoleLayout = 0.0;

// The degrees of a radian, as the first-segment angle converts them.
constexpr double kHolePi = 3.141592653589793;

// A placement's local point q in the part: M^T (o + q).
Vec3_t PlacementPoint(const MachFeaturePlacement& placement, const Vec3_t& local) {
  // Multiplying by the transpose undoes the axes matrix, whose rows are the placement's X, Y and Z
  // directions in the part. The origin is therefore stored in the placement's own rotated
  // coordinates, not in part coordinates.
  return geo::MulTransposed(placement.frame.axes, geo::Add(placement.frame.origin, local));
}

using feature_meshes::OwnedGeom;
using feature_meshes::OwnedMesh;

// Cached body meshes serve tolerances this close to the one they were made at.
constexpr double kHoleBodyMeshTolerance = 1e-14;
constexpr double kHoleTwoPi = 6.283185307179586;

// The profile turned about the local Z axis by the angle, in the part:
// (x cos + y sin, -x sin + y cos, z) placed by M^T (o + q).
void TurnedRing(const std::vector<Vec3_t>& profile, double angle, const MachFeaturePlacement& placement,
                std::vector<Vec3_t>* ring) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  ring->clear();
  for (const Vec3_t& v : profile) {
    // The angle turns clockwise seen from above: at a quarter turn the point (5, 0, z) goes to (0,
    // -5, z). HoleStitchRings and CloseRing choose their corner order for this direction.
    ring->push_back(PlacementPoint(placement, Vec3_t{v.x * c + v.y * s, -v.x * s + v.y * c, v.z}));
  }
}

// Exact comparison is enough here, because points meant to coincide come from the same values and
// the same arithmetic.
bool SamePoint(const Vec3_t& a, const Vec3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Skips a triangle with two equal corners and still reports success. A profile point on the axis
// stays put as it turns, so the quad that touches it shrinks to one real triangle and one that is
// dropped here.
ErrorKind AddFacing(const Vec3_t& p0, const Vec3_t& p1, const Vec3_t& p2, Mesh_t* mesh) {
  if (SamePoint(p0, p1) || SamePoint(p1, p2) || SamePoint(p0, p2)) return ERR_OK;
  const Vec3_t corners[3] = {p0, p1, p2};
  Vec3_t normal{};
  TriNormal(&p0, &p1, &p2, &normal);
  const ErrorKind rc = MeshAddTriangle(corners, &normal, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// The profile's vertices, each finite and not behind the axis; ERR_BAD_ARG
// otherwise, ERR_EMPTY for fewer than two.
ErrorKind ProfilePoints(const Trace_t* profile, std::vector<Vec3_t>* points) {
  points->clear();
  if (profile == nullptr || profile->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  const RingNode_t* n = profile->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) || v->x < 0.0) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    points->push_back(Vec3_t{v->x, v->y, v->z});
    // The nodes form a ring, so the walk stops on coming back to the first node, not at a null.
    n = RingNodeNext(n);
  } while (n != profile->nodes);
  if (points->size() < 2) return ErrorFail(ERR_EMPTY, kSrc);
  return ERR_OK;
}

// A disk closing a ring of the revolution: a fan from its first point, made
// of the ring's own points, facing up the axis (`up`) or down it. The rings
// turn clockwise about the axis as the index grows.
ErrorKind CloseRing(const std::vector<Vec3_t>& ring, bool up, Mesh_t* mesh) {
  // Needs three points to make a triangle; a shorter ring adds nothing and succeeds. Four ring
  // points facing up give (0, 2, 1) and (0, 3, 2), and facing down the same triangles with the
  // last two corners exchanged.
  for (size_t k = 1; k + 1 < ring.size(); ++k) {
    const ErrorKind rc = up ? AddFacing(ring[0], ring[k + 1], ring[k], mesh) : AddFacing(ring[0], ring[k], ring[k + 1], mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// A copy of the profile with its height as the plane's y, (x, y, z) -> (x,
// z, -y): the plane the radius query crosses and the shapes are compared
// in. *xmax (optional) receives the largest x.
ErrorKind RadiusPlaneCopy(const Trace_t* profile, Trace_t** copy, double* xmax) {
  // Works on a copy, which the caller must destroy. The mapping is a rotation, so lengths and
  // distances in the copy equal those of the profile. The largest x starts from 0 and so is not
  // reported below it.
  if (profile == nullptr || profile->nodes == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* made = nullptr;
  const ErrorKind rc = TraceCopy(profile, &made);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double largest = 0.0;
  RingNode_t* node = made->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    const double y = v->y;
    v->y = v->z;
    v->z = -y;
    largest = std::max(largest, v->x);
    node = RingNodeNext(node);
  } while (node != made->nodes);
  *copy = made;
  if (xmax != nullptr) *xmax = largest;
  return ERR_OK;
}

// A part point in the frame when one is given.
Vec3_t IntoFrame(const CvFrame_t* frame, const Vec3_t& p) { return frame != nullptr ? geo::ToFrame(*frame, p) : p; }

}  // namespace

CMachHoleFeature::CMachHoleFeature() : profile(nullptr) {
  classVersion = 1;
  tag = 1;
}

// Takes the profile over; the destructor destroys it. The profile arrives in coordinates that
// include the origin, so it is moved back by the origin, which the placement then adds again. With
// an origin at z = 10, a profile from 10 down to 4 becomes 0 down to -6. Without an origin the
// profile stays as given and no placement is made.
CMachHoleFeature::CMachHoleFeature(Trace_t* profileIn, const CvFrame_t* frame, const Vec3_t* origin)
    : profile(profileIn) {
  classVersion = 1;
  tag = 1;
  if (origin != nullptr) {
    const Vec3_t back{-origin->x, -origin->y, -origin->z};
    if (profile != nullptr) TraceTranslate(profile, &back);
    AddPlacement(frame, origin);
  }
}

// Builds a plain cylinder whose profile is one vertical segment, from (radius, 0, 0) down to
// (radius, 0, -depth). A radius or depth that is not finite and positive leaves the profile null,
// yet the placement is still added. A constructor cannot return an error, so callers find a
// failure by looking at the profile and the placements.
CMachHoleFeature::CMachHoleFeature(const Vec3_t* centre, const Vec3_t* axis, double radius, double depth)
    : profile(nullptr) {
  classVersion = 1;
  tag = 1;
  if (centre == nullptr || axis == nullptr) return;
  if (std::isfinite(radius) && std::isfinite(depth) && radius > 0.0 && depth > 0.0) {
    const Vec3_t top{radius, 0.0, 0.0};
    const Vec3_t bottom{radius, 0.0, -depth};
    if (TraceLineCreate(&top, &bottom, &profile) != ERR_OK) profile = nullptr;
  }
  CvFrame_t frame{};
  if (Mat3FromZAxis(axis, &frame.axes) != ERR_OK) return;
  // Rotating the centre into the axes makes PlacementPoint return the centre again for the local
  // point (0, 0, 0).
  const Vec3_t origin = geo::MulRows(frame.axes, *centre);
  if (AddPlacement(&frame, &origin) != ERR_OK) ErrorFail(ERR_FAILED, kSrc);
}

CMachHoleFeature::~CMachHoleFeature() {
  if (profile != nullptr) RingDestroy(&profile);
  // Meshes handed out by GetPlacementMesh belong to this map, so their pointers end with the
  // feature.
  for (auto& entry : placementMeshes) MeshFree(&entry.second);
  placementMeshes.clear();
}

// The height of the profile's box, never negative; 0 without a profile.
double CMachHoleFeature::GetDepth() {
  if (profile == nullptr || RingCount(profile) == 0) return 0.0;
  Box_t box;
  TraceBox(profile, &box);
  return box.max[2] - box.min[2];
}

// Finds the radius by crossing the profile with a horizontal line that starts on the axis and
// measuring how far each crossing lies from the axis. Where the profile meets that height at
// several radii, `largest` selects the outermost, otherwise the innermost. If no radius is found
// the matching kMachHoleNoRadius value comes back, which callers must test for.
double CMachHoleFeature::GetRadiusAtDepth(int32_t largest, double z) {
  double result = largest != 0 ? kMachHoleNoRadiusLargest : kMachHoleNoRadiusSmallest;
  if (profile == nullptr || RingCount(profile) == 0) return result;
  Box_t box;
  TraceBox(profile, &box);
  // Heights outside the profile are pulled to its nearest end: with a profile from 0 to -10, a
  // query at -12 is answered at -10.
  z = z > box.max[2] ? box.max[2] : std::max(box.min[2], z);

  Trace_t* copy = nullptr;
  double xmax = 0.0;
  // The copy puts the height into y, because the crossing is done in the XY plane.
  ErrorKind rc = RadiusPlaneCopy(profile, &copy, &xmax);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return result;
  }

  const Vec3_t from{0.0, z, 0.0};
  // Twice the largest radius puts the line's end well past the widest wall, so that wall is
  // crossed inside the line and not at its end point.
  const Vec3_t to{2.0 * xmax, z, 0.0};
  Trace_t* line = nullptr;
  Array_t* crossings = nullptr;
  rc = TraceLineCreate(&from, &to, &line);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kRadiusCrossingCapacity, kRadiusCrossingCapacity, &crossings);
  if (rc == ERR_OK && line != nullptr) rc = TraceIntersect(copy, line, crossings);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
  } else if (ArrayCount(crossings) == 0) {
    ErrorFail(ERR_FAILED, kSrc);
  } else {
    for (int i = 0; i < ArrayCount(crossings); ++i) {
      const auto* c = static_cast<const TraceCrossing_t*>(ArrayAt(crossings, i));
      // The line starts on the axis, so the distance from its start is the radius.
      const double d = std::hypot(c->first.x - from.x, c->first.y - from.y);
      result = largest != 0 ? std::max(result, d) : std::min(result, d);
    }
  }
  ArrayFree(crossings);
  if (line != nullptr) RingDestroy(&line);
  RingDestroy(&copy);
  return result;
}

// True when the first segment changes radius, as a cone or a shoulder does; false for a straight
// wall or a profile of fewer than two points. The two first-segment queries below depend on this
// test for their two nodes.
bool CMachHoleFeature::HasRadius(double tolerance) {
  if (profile == nullptr || RingCount(profile) < 2) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  return std::fabs(v0->x - v1->x) > tolerance;
}

// Each output pointer may be null, and none is written when the result is false.
bool CMachHoleFeature::GetFirstSegment(double tolerance, double* lowerZ, double* upperRadius, double* lowerRadius) {
  if (!HasRadius(tolerance)) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  if (lowerZ != nullptr) *lowerZ = v1->z;
  if (upperRadius != nullptr) *upperRadius = v0->x;
  if (lowerRadius != nullptr) *lowerRadius = v1->x;
  return true;
}

bool CMachHoleFeature::GetFirstSegmentAngle(double tolerance, double* degrees) {
  if (!HasRadius(tolerance)) return false;
  const TraceVertex_t* v0 = TraceNodeVertex(profile->nodes);
  const TraceVertex_t* v1 = TraceNodeVertex(RingNodeNext(profile->nodes));
  // The segment's height is taken from the second point alone, so this counts on the profile
  // starting at z = 0. A hole narrowing from radius 5 to 3 at z = -2 gives atan(2 / -2), which is
  // -45 degrees. A flat shoulder at z = 0 divides by zero and comes out as 90 degrees with a sign.
  if (degrees != nullptr) *degrees = std::atan((v0->x - v1->x) / v1->z) * 180.0 / kHolePi;
  return true;
}

// The placement's local origin in the part, which is the centre of the hole's top when the profile
// starts at z = 0.
ErrorKind CMachHoleFeature::GetFirstPlacementPoint(Vec3_t* point) {
  if (point == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MachFeaturePlacement* first = GetFirstPlacement();
  if (first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *point = PlacementPoint(*first, Vec3_t{0.0, 0.0, 0.0});
  return ERR_OK;
}

// Makes one circle per placement, with the smallest profile radius at height d. The caller
// receives the list and must free it. Null means a failure, a missing profile or no radius;
// without placements the list is empty. The callers here pass 0 for the top and -GetDepth() for
// the bottom.
TraceListNode_t* CMachHoleFeature::GetTracesAtDepth(const CvFrame_t* frame, double d) {
  if (!std::isfinite(d)) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  if (profile == nullptr) return nullptr;
  const double r = GetRadiusAtDepth(0, d);
  if (r == kMachHoleNoRadiusSmallest) return nullptr;
  // The owner frees the circles made so far when a later placement fails.
  TraceListOwner circles;
  for (const MachFeaturePlacement* placement : placements) {
    const Vec3_t centre = IntoFrame(frame, PlacementPoint(*placement, Vec3_t{0.0, 0.0, -std::fabs(d)}));
    const Vec3_t xAxis = geo::Row(placement->frame.axes, 0);
    const Vec3_t normal = geo::Row(placement->frame.axes, 2);
    Trace_t* circle = nullptr;
    ErrorKind rc = TraceCircleCreate(&centre, r, &xAxis, &normal, &circle);
    if (rc == ERR_OK) {
      rc = TraceListAppend(circle, &circles.list);
      // The list has not taken the circle when the append fails, so it is destroyed here.
      if (rc != ERR_OK) RingDestroy(&circle);
    }
    if (rc != ERR_OK) {
      ErrorFail(rc, kSrc);
      return nullptr;
    }
  }
  return circles.Release();
}

// Makes one point per placement on its axis. Here d counts downwards from the placement point: d =
// 5 gives the local height -5. The profile has to exist but its shape plays no part, and d is not
// limited to the hole's depth.
TraceListNode_t* CMachHoleFeature::GetCenterPointsAtDepth(const CvFrame_t* frame, double d) {
  if (!std::isfinite(d)) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return nullptr;
  }
  if (profile == nullptr || placements.empty()) return nullptr;
  TraceListOwner points;
  for (const MachFeaturePlacement* placement : placements) {
    const Vec3_t point = IntoFrame(frame, PlacementPoint(*placement, Vec3_t{0.0, 0.0, -d}));
    TraceListNode_t* node = nullptr;
    ErrorKind rc = TraceListPointCreate(&point, &node, nullptr);
    if (rc == ERR_OK) rc = BsListAppendListTyped(node, &points.list);
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      ErrorFail(rc, kSrc);
      return nullptr;
    }
  }
  return points.Release();
}

// Covers the first placement only. The depth is subtracted straight from the frame's z, so the
// result holds for a hole whose axis runs up that Z.
ErrorKind CMachHoleFeature::GetZRange(const CvFrame_t* frame, double* bottom, double* top) {
  if (bottom == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const MachFeaturePlacement* first = GetFirstPlacement();
  if (profile == nullptr || first == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  *top = IntoFrame(frame, PlacementPoint(*first, Vec3_t{0.0, 0.0, 0.0})).z;
  *bottom = *top - GetDepth();
  return ERR_OK;
}

// The first placement's Z direction, or the zero vector when there is none; callers that need a
// direction must rule that case out first.
void CMachHoleFeature::GetAxis(Vec3_t* direction) {
  if (direction == nullptr) return;
  const MachFeaturePlacement* first = GetFirstPlacement();
  *direction = first != nullptr ? geo::Row(first->frame.axes, 2) : Vec3_t{0.0, 0.0, 0.0};
}

// Appends to `curves` without clearing it, first the circles of all placements at the top, then
// those at the bottom. The tolerance is unused because the circles are exact. If the bottom fails,
// the top circles are already in the list.
ErrorKind CMachHoleFeature::BuildCurves(double) {
  if (profile == nullptr || placements.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  for (const double d : {0.0, -GetDepth()}) {
    TraceListNode_t* circles = GetTracesAtDepth(nullptr, d);
    if (circles == nullptr) return ErrorFail(ERR_FAILED, kSrc);
    const ErrorKind rc = BsListAppendListTyped(circles, &curves);
    if (rc != ERR_OK) {
      TraceFreeList(&circles);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Takes the angle at which r (1 - cos angle) equals the tolerance as the step of one sector. For
// tolerance 0.01 and radius 1 that is acos(0.99) = 0.1415, and 6.283 / 0.1415 = 44.4 is cut to 44
// before the limits apply. A chord strays from its arc by the cosine of half the step, so the real
// error is about a quarter of the tolerance, here 0.0025.
ErrorKind HoleSectorCount(double tolerance, double radius, int32_t* count) {
  if (count == nullptr || !std::isfinite(tolerance) || !(tolerance > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(radius) || !(radius > 0.0)) return ErrorFail(ERR_EMPTY, kSrc);
  // A tolerance beyond the diameter would take acos outside [-1, 1].
  const double angle = std::acos(std::max(-1.0, 1.0 - tolerance / radius));
  // A tolerance tiny against the radius rounds the cosine to 1 and the angle to 0; the maximum
  // then stands in for a division by zero.
  const double sectors = angle > 0.0 ? kHoleTwoPi / angle : static_cast<double>(kMachHoleMaxSectors);
  *count = sectors >= kMachHoleMaxSectors ? kMachHoleMaxSectors
                                          : std::max(kMachHoleMinSectors, static_cast<int32_t>(sectors));
  return ERR_OK;
}

// Joins two neighbouring positions of the turned profile with two triangles per profile segment,
// split along the diagonal from a[j - 1] to b[j]. `b` must be the next ring in the clockwise turn:
// for a profile that runs downwards the walls then face away from the axis, in keeping with disks
// that face up at the top and down at the bottom.
ErrorKind HoleStitchRings(const std::vector<Vec3_t>& a, const std::vector<Vec3_t>& b, Mesh_t* mesh) {
  if (mesh == nullptr || a.size() != b.size()) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (size_t j = 1; j < a.size(); ++j) {
    ErrorKind rc = AddFacing(a[j - 1], b[j - 1], b[j], mesh);
    if (rc == ERR_OK) rc = AddFacing(a[j - 1], b[j], a[j], mesh);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Turns the profile through a full circle in the given number of sectors. With a null *mesh a new
// mesh is made and handed out only on success. An existing *mesh is extended in place, so after a
// failure it may hold some of the new triangles.
ErrorKind HoleRevolveProfile(const Trace_t* profile, int32_t sectors, const MachFeaturePlacement& placement, bool top,
                             bool bottom, Mesh_t** mesh) {
  if (mesh == nullptr || sectors < kMachHoleMinSectors || sectors > kMachHoleMaxSectors) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  std::vector<Vec3_t> local;
  ErrorKind rc = ProfilePoints(profile, &local);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  OwnedMesh made;
  Mesh_t* target = *mesh;
  if (target == nullptr) {
    rc = MeshCreate(u"mesh", nullptr, &made.m);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    target = made.m;
  }
  const double step = kHoleTwoPi / sectors;
  // Ring i at angle i * step; the last sector closes on ring 0 itself, so the
  // seam's points are the same bits on both sides.
  std::vector<Vec3_t> first;
  std::vector<Vec3_t> a;
  std::vector<Vec3_t> b;
  TurnedRing(local, 0.0, placement, &first);
  a = first;
  std::vector<Vec3_t> topRing;
  std::vector<Vec3_t> bottomRing;
  for (int32_t i = 0; i < sectors; ++i) {
    // Each sector adds the first and last point of its starting ring, so both rims get every
    // position once and the disks reuse the wall's exact points.
    topRing.push_back(a.front());
    bottomRing.push_back(a.back());
    if (i + 1 < sectors) {
      TurnedRing(local, (i + 1) * step, placement, &b);
    } else {
      b = first;
    }
    rc = HoleStitchRings(a, b, target);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The ring just built starts the next sector, so neighbouring sectors share identical points.
    a.swap(b);
  }
  // A profile that ends on the axis, such as a drill tip, already closes itself and needs no disk.
  if (top && local.front().x > 0.0) rc = CloseRing(topRing, true, target);
  if (rc == ERR_OK && bottom && local.back().x > 0.0) rc = CloseRing(bottomRing, false, target);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (made.m != nullptr) {
    *mesh = made.m;
    made.m = nullptr;
  }
  return ERR_OK;
}

// Builds the chosen parts for every placement in one geom and merges them into a single mesh.
// *mesh is set only on success, and an earlier mesh in it is neither extended nor freed. One
// sector count, taken from the radius at the top, serves the whole profile at all its depths. A
// missing profile passes radius 0 and ends as ERR_EMPTY.
ErrorKind CMachHoleFeature::BuildMeshParts(double tolerance, bool top, bool walls, bool bottom, Mesh_t** mesh) {
  if (mesh == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t sectors = 0;
  ErrorKind rc = HoleSectorCount(tolerance, profile != nullptr ? GetTopRadius() : 0.0, &sectors);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (placements.empty()) return ErrorFail(ERR_EMPTY, kSrc);
  OwnedGeom geom;
  rc = GeomCreate(0, 0, &geom.g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (walls) {
    // The disks are closed from the walls' own rings: they share the rims.
    for (const MachFeaturePlacement* placement : placements) {
      OwnedMesh piece;
      rc = HoleRevolveProfile(profile, sectors, *placement, top, bottom, &piece.m);
      if (rc == ERR_OK) rc = GeomAddMesh(piece.m, geom.g);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      // The geom holds the piece once it is added; clearing the pointer keeps the owner from
      // freeing it a second time.
      piece.m = nullptr;
    }
  } else {
    Vec3_t axis{};
    GetAxis(&axis);
    // Without walls there are no rings to close, so each wanted disk is meshed as a planar region
    // bounded by the circles of all placements at that height.
    for (const double d : {0.0, -GetDepth()}) {
      if ((d == 0.0 && !top) || (d != 0.0 && !bottom)) continue;
      TraceListOwner circles(GetTracesAtDepth(nullptr, d));
      if (circles.list == nullptr) return ErrorFail(ERR_FAILED, kSrc);
      OwnedMesh face;
      rc = MeshFromPlanarRegion(circles.list, &axis, tolerance, &face.m);
      if (rc == ERR_OK) rc = GeomAddMesh(face.m, geom.g);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      face.m = nullptr;
    }
  }
  Mesh_t* merged = nullptr;
  rc = GeomMergeMeshes(geom.g, &merged);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *mesh = merged;
  return ERR_OK;
}

// Returns the walls without disks for all placements. The feature keeps the mesh: callers must not
// free it, and a request at another tolerance frees it and builds anew. After a failed build the
// cache is empty and null is returned.
Mesh_t* CMachHoleFeature::GetBodyMesh(double tolerance) {
  if (bodyMesh != nullptr && std::fabs(bodyMeshTolerance - tolerance) <= kHoleBodyMeshTolerance) return bodyMesh;
  MeshFree(&bodyMesh);
  Mesh_t* built = nullptr;
  if (BuildMeshParts(tolerance, false, true, false, &built) != ERR_OK) return nullptr;
  bodyMesh = built;
  bodyMeshTolerance = tolerance;
  return bodyMesh;
}

ErrorKind CMachHoleFeature::BuildMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildMeshParts(tolerance, true, false, false, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind CMachHoleFeature::BuildClosedMesh(double tolerance, Mesh_t** mesh) {
  const ErrorKind rc = BuildMeshParts(tolerance, true, true, true, mesh);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Returns the walls of one placement, kept by the feature and looked up by the placement's
// address. An address alone proves little, so a stored mesh is served only if the placement is
// still in the list and its frame has the same bytes as when the mesh was made.
Mesh_t* CMachHoleFeature::GetPlacementMesh(double tolerance, const MachFeaturePlacement* placement) {
  if (placement == nullptr) return nullptr;
  const auto stored = placementMeshes.find(placement);
  if (stored != placementMeshes.end()) {
    // The pointer may refer to a freed placement, so the list is searched before anything is read
    // through it; the && below relies on this order.
    const bool listed = std::find(placements.begin(), placements.end(), placement) != placements.end();
    const auto frame = placementMeshFrames.find(placement);
    if (listed && frame != placementMeshFrames.end() &&
        std::memcmp(&frame->second, &placement->frame, sizeof(CvFrame_t)) == 0) {
      return stored->second;
    }
    // A placement freed and another made at its address, or one moved.
    MeshFree(&stored->second);
    placementMeshes.erase(stored);
    placementMeshFrames.erase(placement);
  }
  // Repeats the list test for a placement with no stored mesh, since the code below reads its
  // frame.
  if (std::find(placements.begin(), placements.end(), placement) == placements.end()) return nullptr;
  int32_t sectors = 0;
  ErrorKind rc = HoleSectorCount(tolerance, profile != nullptr ? GetTopRadius() : 0.0, &sectors);
  OwnedMesh built;
  if (rc == ERR_OK) rc = HoleRevolveProfile(profile, sectors, *placement, false, false, &built.m);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    return nullptr;
  }
  placementMeshes[placement] = built.m;
  placementMeshFrames[placement] = placement->frame;
  Mesh_t* out = built.m;
  // The map holds the mesh from here on, so the local owner lets go of it.
  built.m = nullptr;
  return out;
}

double CMachHoleFeature::GetTopRadius() { return GetRadiusAtDepth(1, 0.0); }

// Asks for the smallest radius at the lowest height, while GetTopRadius asks for the largest at
// height 0. A drill tip on the axis therefore gives a bottom radius of 0.
double CMachHoleFeature::GetBottomRadius() { return GetRadiusAtDepth(0, -GetDepth()); }

// Writes the base record, the two hole fields and then the profile trace if there is one. A
// profile without nodes counts as none, because Read expects a trace whenever the flag is not 0.
ErrorKind CMachHoleFeature::Write(FILE* stream) {
  ErrorKind rc = CMachFeature::Write(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const HoleFields fields{kMachHoleRecordVersion, profile != nullptr && RingCount(profile) > 0 ? 1 : 0};
  rc = RecordWrite(&kHoleDesc, kHoleLayout, stream, &fields);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (fields.hasProfile != 0) {
    rc = TraceArchiveWrite(kMachHoleProfileTraceVersion, stream, profile);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

ErrorKind CMachHoleFeature::Read(FILE* stream) {
  ErrorKind rc = CMachFeature::Read(stream);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  HoleFields fields{};
  rc = RecordRead(&kHoleDesc, kHoleLayout, RECORD_FORM_WIDE, stream, &fields);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Another class version cannot be skipped: what follows is unknown.
  if (fields.classVersion != kMachHoleRecordVersion) return ErrorFail(ERR_READ, kSrc);
  classVersion = fields.classVersion;
  if (fields.hasProfile != 0) {
    Trace_t* read = nullptr;
    rc = TraceArchiveRead(kMachHoleProfileTraceVersion, stream, &read);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The old profile goes only after the new one has been read completely, so a failed trace read
    // leaves it in place.
    if (profile != nullptr) RingDestroy(&profile);
    profile = read;
  }
  return ERR_OK;
}

// ---- Profile analysis --------------------------------------------------------

double HoleStep::GetDepth() const { return upper.z - lower.z; }

// Fraction 0 is the upper end and 1 the lower: on a step from 0 to -10, 0.3 gives -3. Any fraction
// outside that range by more than the margin, negative ones included, gives the lower end.
double HoleStep::GetZAtFraction(double t) const {
  if (t > -kHoleStepMargin && t < 1.0 + kHoleStepMargin) return upper.z - (upper.z - lower.z) * t;
  return lower.z;
}

// The inverse of GetZAtFraction for the height a: on a step from 0 to -10, a = -3 gives 0.3. The
// result is -1 when the stretch from a down to b is longer than the step, as for a = 2 and b =
// -10, where 12 exceeds 10. The step must have a height, which GetSteps ensures for the steps it
// makes.
double HoleStep::GetFraction(double a, double b) const {
  if (lower.z - b > upper.z - a) return -1.0;
  return (upper.z - a) / (upper.z - lower.z);
}

// The margin makes both ends belong to the step, so a height shared by two steps is contained in
// both.
bool HoleStep::ContainsZ(double z) const { return z < upper.z + kHoleStepMargin && z > lower.z - kHoleStepMargin; }

bool HoleStep::IsStraight(double tolerance) const { return std::fabs(lower.x - upper.x) <= tolerance; }

// Compares the two end points only; the step's number is ignored.
bool HoleStep::IsEqual(const HoleStep* other, double tolerance) const {
  if (other == nullptr) return false;
  return geo::Dist(upper, other->upper) <= tolerance && geo::Dist(lower, other->lower) <= tolerance;
}

namespace {

Vec3_t NodePoint(const RingNode_t* node) { return TraceVertexPos(TraceNodeVertex(node)); }

// The step list's entry of that number, taken out of the list.
std::unique_ptr<HoleStep> TakeStep(HoleStepList* steps, size_t at) {
  if (at >= steps->size()) return nullptr;
  return std::move((*steps)[at]);
}

}  // namespace

// Walks from the first node to the last and never joins the last back to the first, as the profile
// is an open line stored in a ring. Level segments make no step. The points (5, 0), (5, -2), (3,
// -2), (3, -10), given as radius and height, yield step 0 from 0 to -2 and step 1 from -2 to -10.
// `upper` is simply the earlier point, so a profile running downwards is expected.
HoleStepList CMachHoleFeature::GetSteps(const Trace_t* profile) {
  HoleStepList steps;
  if (profile == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return steps;
  }
  if (profile->nodes == nullptr) return steps;
  const RingNode_t* node = profile->nodes;
  Vec3_t previous = NodePoint(node);
  for (node = RingNodeNext(node); node != profile->nodes; node = RingNodeNext(node)) {
    const Vec3_t p = NodePoint(node);
    if (std::fabs(previous.z - p.z) > kHoleStepHeightTolerance) {
      steps.push_back(std::make_unique<HoleStep>(HoleStep{previous, p, static_cast<int32_t>(steps.size())}));
    }
    // Moves on past a shoulder too, so the next step starts at the shoulder's far radius.
    previous = p;
  }
  return steps;
}

// At a height where two steps meet, the first in profile order wins, which is the upper one in a
// profile running downwards. The caller owns the returned step.
std::unique_ptr<HoleStep> CMachHoleFeature::GetStepAtDepth(double z) {
  if (!std::isfinite(z)) return nullptr;
  HoleStepList steps = GetSteps(profile);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i]->ContainsZ(z)) return TakeStep(&steps, i);
  }
  return nullptr;
}

std::unique_ptr<HoleStep> CMachHoleFeature::GetStep(int32_t index) {
  if (index < 0) return nullptr;
  HoleStepList steps = GetSteps(profile);
  return TakeStep(&steps, static_cast<size_t>(index));
}

// Compares each height with the last one kept only, so a shoulder counts once, while a profile
// that returns to an earlier height lists it again. Heights 0, -2, -2, -10 give the three levels
// 0, -2 and -10.
std::vector<double> CMachHoleFeature::GetZLevels(const Trace_t* profile) {
  std::vector<double> levels;
  if (profile == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return levels;
  }
  if (profile->nodes == nullptr) return levels;
  const RingNode_t* node = profile->nodes;
  do {
    const double z = TraceNodeVertex(node)->z;
    if (levels.empty() || std::fabs(levels.back() - z) > kHoleLevelTolerance) levels.push_back(z);
    node = RingNodeNext(node);
  } while (node != profile->nodes);
  return levels;
}

// Takes the least of the radii at both ends and at the profile points between them, which is where
// straight segments have their smallest radius. With radius 5 down to -2 and 3 below that, the
// range 0 to -2 gives 5 and the range 0 to -5 gives 3. The heights may come in either order and
// are cut to the profile; without a profile or with a height that is not finite the result is
// DBL_MAX.
double CMachHoleFeature::GetMinRadiusBetween(double z1, double z2) {
  if (profile == nullptr || profile->nodes == nullptr || !std::isfinite(z1) || !std::isfinite(z2)) return DBL_MAX;
  Box_t box;
  TraceBox(profile, &box);
  double lo = std::max(std::min(z1, z2), box.min[2]);
  double hi = std::min(std::max(z1, z2), box.max[2]);
  // A range this thin could turn inside out when both ends are moved inwards, so it is answered at
  // its middle.
  if (std::fabs(lo - hi) <= kHoleProfileTolerance) return GetRadiusAtDepth(0, (lo + hi) / 2.0);
  // Just inside both heights, so that a shoulder at either one counts only
  // with the radius below (above) it.
  lo += kHoleShapeTolerance;
  hi -= kHoleShapeTolerance;
  double result = std::min(GetRadiusAtDepth(0, lo), GetRadiusAtDepth(0, hi));
  const Vec3_t from{0.0, lo, 0.0};
  const Vec3_t to{0.0, hi, 0.0};
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(profile, &cursor, &s) != 0) {
    const TraceVertex_t* v = TraceNodeVertex(s.startNode);
    // Strictly between the ends, so a shoulder lying at a requested height is left out, as
    // intended by the inward shift.
    if (!(v->z > lo && v->z < hi)) continue;
    const Vec3_t q{v->x, v->z, 0.0};
    Vec3_t foot{};
    double t = 0.0;
    double d = 0.0;
    if (CvProjectOnSegment2D(&q, &from, &to, &foot, &t, &d) == ERR_OK) result = std::min(result, d);
  }
  return result;
}

// Compares point by point in ring order, so the same outline started at another node or run
// backwards does not match. The offset is taken from the other profile: with an offset of z = -5,
// its point at -5 is held against this profile's point at 0. Two empty profiles are equal.
bool CMachHoleFeature::IsSameProfile(double tolerance, const Vec3_t* offset, const Trace_t* otherProfile) {
  if (otherProfile == nullptr) return false;
  const int count = profile != nullptr ? RingCount(profile) : 0;
  if (count != RingCount(otherProfile)) return false;
  if (count == 0) return true;
  const Vec3_t shift = offset != nullptr ? *offset : Vec3_t{0.0, 0.0, 0.0};
  const RingNode_t* a = profile->nodes;
  const RingNode_t* b = otherProfile->nodes;
  for (int i = 0; i < count; ++i, a = RingNodeNext(a), b = RingNodeNext(b)) {
    // Written as a negated <= so that a distance that is not a number counts as a difference.
    if (!(geo::Dist(NodePoint(a), geo::Sub(NodePoint(b), shift)) <= tolerance)) return false;
  }
  return true;
}

namespace {

// The first segment's radius change: false when the profile has no segment.
bool FirstSegmentChange(const Trace_t* profile, double* change) {
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  if (profile == nullptr || TraceNextSegment(profile, &cursor, &s) == 0 || s.kind == TRACE_SEG_POINT) return false;
  *change = std::fabs(TraceNodeVertex(s.startNode)->x - TraceNodeVertex(s.endNode)->x);
  return true;
}

}  // namespace

// A coarse likeness test that ignores actual sizes: equal numbers of levels and, beyond two
// levels, agreement on whether the first segment changes radius. A countersink (5 to 3, then 3)
// and a counterbore (5, shoulder, 3) both have three levels; the first changes by 2 and the second
// by 0, so they differ.
bool CMachHoleFeature::HasSameLevels(const Trace_t* otherProfile) {
  if (otherProfile == nullptr) {
    ErrorFail(ERR_BAD_ARG, kSrc);
    return false;
  }
  const size_t levels = GetZLevels(otherProfile).size();
  if (profile == nullptr || GetZLevels(profile).size() != levels) return false;
  if (levels == 2) return true;
  double mine = 0.0;
  double theirs = 0.0;
  if (!FirstSegmentChange(profile, &mine) || !FirstSegmentChange(otherProfile, &theirs)) return true;
  return (mine <= kHoleProfileTolerance) == (theirs <= kHoleProfileTolerance);
}

// Compares total length, bounding box and then the steps one by one, in local coordinates with no
// shift allowed. Equal length and box alone could still hide steps in different places, which the
// last test finds.
bool CMachHoleFeature::HasSameShape(const Trace_t* otherProfile) {
  if (profile == nullptr || otherProfile == nullptr) return false;
  TraceOwner mine;
  TraceOwner theirs;
  if (RadiusPlaneCopy(profile, &mine.trace, nullptr) != ERR_OK ||
      RadiusPlaneCopy(otherProfile, &theirs.trace, nullptr) != ERR_OK) {
    return false;
  }
  double lengthMine = 0.0;
  double lengthTheirs = 0.0;
  if (TraceLength(mine.trace, &lengthMine) != ERR_OK || TraceLength(theirs.trace, &lengthTheirs) != ERR_OK) {
    return false;
  }
  if (!(std::fabs(lengthMine - lengthTheirs) <= kHoleShapeTolerance)) return false;
  Box_t boxMine;
  Box_t boxTheirs;
  TraceBox(mine.trace, &boxMine);
  TraceBox(theirs.trace, &boxTheirs);
  if (BoxEqual(&boxMine, &boxTheirs, kHoleProfileTolerance) == 0) return false;
  const HoleStepList a = GetSteps(profile);
  const HoleStepList b = GetSteps(otherProfile);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i]->IsEqual(b[i].get(), kHoleShapeTolerance)) return false;
  }
  return true;
}

// Hands this hole's placements to the other when both describe the same hole: axes in the same
// direction, tops of the first placements at one height along the axis, and equal profiles. All
// tests come before the first change, so a false result leaves both holes as they were. Afterwards
// this hole still has its profile but no placements.
bool CMachHoleFeature::MergeInto(CMachHoleFeature* other) {
  // Into itself the list would be emptied and its placements lost.
  if (other == nullptr || other == this || placements.empty() || other->placements.empty()) return false;
  Vec3_t axisOther{};
  Vec3_t axisThis{};
  other->GetAxis(&axisOther);
  GetAxis(&axisThis);
  // The dot product must be close to +1, so holes drilled from opposite sides are not merged.
  if (!(std::fabs(geo::Dot(axisOther, axisThis) - 1.0) <= kMachFeatureAxisTolerance)) return false;
  Mat3_t frame{};
  if (Mat3FromZAxis(&axisOther, &frame) != ERR_OK) return false;
  Vec3_t across = geo::Row(frame, 2);
  if (VecNormalize(&across) != ERR_OK) return false;
  Vec3_t topThis{};
  Vec3_t topOther{};
  if (GetFirstPlacementPoint(&topThis) != ERR_OK || other->GetFirstPlacementPoint(&topOther) != ERR_OK) return false;
  if (!(std::fabs(geo::Dot(across, topThis) - geo::Dot(across, topOther)) <= kHoleProfileTolerance)) return false;
  if (!HasSameShape(other->profile)) return false;

  for (MachFeaturePlacement* placement : placements) {
    // A record the other already lists stays with it alone.
    if (other->AppendPlacement(placement)) placement->owner = other;
  }
  placements.clear();
  // Both features get new ids because both placement lists have changed.
  serialId = MopNextId();
  other->serialId = MopNextId();
  // The body meshes and curves were built from the old placement lists and must go. The other's
  // placement meshes may stay, since each depends on a single placement that has not moved.
  MeshFree(&other->bodyMesh);
  TraceFreeList(&other->curves);
  MeshFree(&bodyMesh);
  TraceFreeList(&curves);
  for (auto& entry : placementMeshes) MeshFree(&entry.second);
  placementMeshes.clear();
  placementMeshFrames.clear();
  return true;
}

// Appends a profile vertex found from a part point on the axis, lowered by `offset` along it and
// set out by `radius`. It needs exactly one placement, because with several the part point would
// have no single local position.
bool CMachHoleFeature::AppendAxisPoint(const Vec3_t* point, double radius, double offset) {
  if (point == nullptr || profile == nullptr || profile->nodes == nullptr || placements.size() != 1) return false;
  if (!std::isfinite(radius) || radius < 0.0 || !std::isfinite(offset)) return false;
  if (!std::isfinite(point->x) || !std::isfinite(point->y) || !std::isfinite(point->z)) return false;
  if (radius > GetRadiusAtDepth(0, GetDepth())) return false;
  const MachFeaturePlacement& placement = *placements.front();
  const Vec3_t position = PlacementPoint(placement, Vec3_t{0.0, 0.0, 0.0});
  const Vec3_t x = geo::Row(placement.frame.axes, 0);
  const Vec3_t y = geo::Row(placement.frame.axes, 1);
  const Vec3_t z = geo::Row(placement.frame.axes, 2);
  Vec3_t toward = geo::Sub(position, *point);
  if (VecNormalize(&toward) != ERR_OK) return false;
  // The point must lie up the axis from the placement point; one below it or off to the side is
  // refused.
  if (!(std::fabs(geo::Dot(z, toward) + 1.0) <= kMachFeatureAxisTolerance)) return false;
  // For a point 5 above the placement point and an offset of 12, w is 7 down the axis, so the new
  // vertex is (radius, 0, -7).
  const Vec3_t w = geo::Sub(geo::AddScaled(*point, z, -offset), position);
  TraceVertex_t v{};
  v.x = geo::Dot(x, w) + radius;
  v.y = geo::Dot(y, w);
  v.z = geo::Dot(z, w);
  // Finite inputs can still overflow in the sums, so the result is tested again before it enters
  // the profile.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return TraceAddVertex(profile, &v) == ERR_OK;
}

// Evens out small radius differences by pulling each point to the radius before it. With tolerance
// 0.01 and radius 2 the reach is min(0.1, 0.04) = 0.04, so 1.97 becomes 2 while 1.95 stays.
ErrorKind CMachHoleFeature::SnapRadii(double tolerance) {
  if (profile == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (!std::isfinite(tolerance)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (profile->nodes == nullptr) return ERR_OK;
  double previous = TraceNodeVertex(profile->nodes)->x;
  for (RingNode_t* node = RingNodeNext(profile->nodes); node != profile->nodes; node = RingNodeNext(node)) {
    TraceVertex_t* v = TraceNodeVertex(node);
    // A radius of 0 (a point on the axis) or a tolerance of 0 snaps only
    // what already equals it: a drill point keeps its cone.
    const double reach = std::min(10.0 * tolerance, previous / 50.0);
    if (std::fabs(previous - v->x) <= reach) v->x = previous;
    // Carries the snapped value on, so small differences cannot add up: after 2 and 1.97, a radius
    // of 1.94 is measured against 2 and stays.
    previous = v->x;
  }
  return ERR_OK;
}
