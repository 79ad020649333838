// Stock mesh builders.
#include "mesh/MeshStock.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "base/geomath.h"
#include "base/ring.h"
#include "base/tol.h"
#include "mesh/MeshOrient.h"
#include "mesh/MeshXform.h"
#include "mesh/Tri.h"
#include "trace/tracePolyline.h"
#include "trace/traceResample.h"

using namespace geo;

namespace {

// Builds simple meshes: flat rectangles, blocks, single faces, disks, cylinders, frustums, swept
// walls and surfaces of revolution. A creator checks its arguments, fills a Builder triangle by
// triangle, has the topology built and hands the mesh out as its last step, so that an early
// return frees the half-made mesh and the traces held by a TraceOwner. Traces are first turned
// into lists of points, and ChordCount bounds the sectors of the round shapes. Errors are passed
// up through ErrorFail at each level.
const char kSrc[] = "src/MeshStock";

constexpr double kStockTopologyTol = 1e-6;
constexpr double kRingPointGap = 1e-12;   // consecutive ring points closer than this make no wall
constexpr double kWallPointGap = 1e-6;    // trace vertices closer than this make no wall
constexpr double kOnAxis = 1e-6;
constexpr int32_t kMinSectors = 10;

bool Finite(double v) { return std::isfinite(v); }
bool Finite(const Vec3_t& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

// A mesh under construction; freed unless handed out.
class Builder {
 public:
  // Runs on the early returns too; HandOut clears the pointer first, so a delivered mesh is not
  // freed.
  ~Builder() {
    if (mesh_ != nullptr) MeshFree(&mesh_);
  }
  // The capacity is 64-bit so that callers can multiply point counts without overflow; it is
  // clamped to 1..67108863 before narrowing. Zero or less passes no capacity at all, as
  // MeshCreateProfileWalls does.
  ErrorKind Create(const char16_t* name, int64_t capacity) {
    int32_t cap = static_cast<int32_t>(std::clamp<int64_t>(capacity, 1, INT32_MAX / 32));
    const ErrorKind rc = MeshCreate(name, capacity > 0 ? &cap : nullptr, &mesh_);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  ErrorKind Add(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
    const Vec3_t corners[3] = {a, b, c};
    // The same +Z goes along as the normal argument whatever way the corners face.
    // MeshCreateTriangle calls MeshAddTriangle itself because it has a normal of its own to give.
    const Vec3_t up{0, 0, 1};
    const ErrorKind rc = MeshAddTriangle(corners, &up, mesh_);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  // Only a triangle whose normal can be formed.
  ErrorKind AddFormed(const Vec3_t& a, const Vec3_t& b, const Vec3_t& c) {
    // A collapsed triangle is dropped and counts as success, which lets the frustum and revolve
    // loops emit full quads even where an edge shrinks to a point.
    Vec3_t n{};
    if (!TriNormal(&a, &b, &c, &n)) return ERR_OK;
    return Add(a, b, c);
  }
  ErrorKind Finish(double tolerance) {
    const ErrorKind rc = MeshBuildTopologyTol(tolerance, mesh_);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  Mesh_t* mesh() const { return mesh_; }
  void HandOut(Mesh_t** out) {
    *out = mesh_;
    mesh_ = nullptr;
  }

 private:
  Mesh_t* mesh_ = nullptr;
};

// Owns a trace for one scope, so that error returns after its creation need no cleanup of their
// own.
struct TraceOwner {
  Trace_t* trace = nullptr;
  ~TraceOwner() { RingDestroy(&trace); }
};

std::vector<Vec3_t> TracePoints(const Trace_t* trace) {
  std::vector<Vec3_t> pts;
  const int32_t n = RingCount(trace);
  RingNode_t* node = RingFirstNode(trace);
  // The walk goes by the count, not by an end node. Only vertex positions are read, so a curve
  // between two vertices is lost unless the trace was made a polyline first.
  for (int32_t i = 0; i < n; ++i, node = RingNodeNext(node)) pts.push_back(TraceVertexPos(TraceNodeVertex(node)));
  return pts;
}

struct Extent {
  double xl, yl, zl, xh, yh, zh;
};

// Takes two opposite corners in either order: {5,0,2, 1,3,0} gives x 1..5, y 0..3, z 0..2. Nothing
// is written to e unless all six numbers are finite.
bool ReadBox(const double* box, Extent* e) {
  for (int i = 0; i < 6; ++i) {
    if (!Finite(box[i])) return false;
  }
  *e = Extent{std::min(box[0], box[3]), std::min(box[1], box[4]), std::min(box[2], box[5]),
              std::max(box[0], box[3]), std::max(box[1], box[4]), std::max(box[2], box[5])};
  return true;
}

// The triangles share the diagonal from (xl, yl) to (xh, yh). With xl < xh and yl < yh both run
// counter-clockwise seen from +Z.
ErrorKind FlatPair(const char16_t* name, double xl, double yl, double xh, double yh, double z, Mesh_t** out) {
  Builder b;
  ErrorKind rc = b.Create(name, 2);
  if (rc == ERR_OK) rc = b.Add({xl, yl, z}, {xh, yl, z}, {xh, yh, z});
  if (rc == ERR_OK) rc = b.Add({xl, yl, z}, {xh, yh, z}, {xl, yh, z});
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

// Number of chords of length 2c that cover an arc of `sweep` radians on
// radius r within tolerance t, at least kMinSectors. ERR_TOL_TOO_SMALL past
// kMeshMaxSectors, and for a tolerance so far below the radius that the
// chord rounds to 0 (it would ask for the finest ring, not the coarsest).
ErrorKind ChordCount(double sweep, double r, double t, int32_t* count) {
  // Half the chord whose midpoint lies t inside the circle, by Pythagoras. With r = 10 and t =
  // 0.1, c = sqrt(100 - 98.01) = 1.41, and a full turn gives 62.83 / 2.82 = 22.27, so 22 sectors.
  // With r = 1 the count would be 7 and is raised to 10.
  const double c = std::sqrt(r * r - (r - t) * (r - t));
  if (!(c > 0)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  const double n = std::trunc(sweep * r / (2 * c));
  // The limit is tested on the double, before the cast, because a value too large for int32_t
  // cannot be converted.
  if (!(n <= kMeshMaxSectors)) return ErrorFail(ERR_TOL_TOO_SMALL, kSrc);
  *count = n < kMinSectors ? kMinSectors : static_cast<int32_t>(n);
  return ERR_OK;
}

// Cylinders and frustums: the bottom ring from the circle, the top ring
// scaled about the axis and carried to the top centre.
ErrorKind Frustum(const char16_t* name, const Vec3_t& c, const Vec3_t& cTop, const Vec3_t* xDirection,
                  const Vec3_t* axis, double bottomRadius, double topRadius, bool cylinder, const Vec3_t& lift,
                  int32_t caps, double tolerance, Mesh_t** out) {
  // The ring's sector count is capped as the disk's is, before any stroking.
  int32_t sectors = 0;
  // Only the check matters here: the count is not used again, and the ring's points come from
  // TraceToPolyline.
  ErrorKind rc = ChordCount(2 * kPi, bottomRadius, tolerance, &sectors);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceOwner circle, ring;
  rc = TraceCircleCreate(&c, bottomRadius, xDirection, axis, &circle.trace);
  if (rc == ERR_OK) rc = TraceToPolyline(tolerance, circle.trace, &ring.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const std::vector<Vec3_t> pts = TracePoints(ring.trace);
  Builder b;
  rc = b.Create(name, 4 * static_cast<int64_t>(pts.size()));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const double scale = topRadius / bottomRadius;
  // A cylinder adds one fixed vector. A frustum scales the offset from c, so radii 4 and 2 turn an
  // offset of 4 into 2. A top radius of 0 puts the top points on cTop, and AddFormed drops the
  // triangles that collapse there.
  auto top = [&](const Vec3_t& p) { return cylinder ? Add(p, lift) : Add(cTop, Scale(Sub(p, c), scale)); };
  // There is no wrap from the last point to the first: the ring closes only if the polyline ends
  // on the point it began with.
  for (size_t i = 0; i + 1 < pts.size() && rc == ERR_OK; ++i) {
    const Vec3_t& A = pts[i];
    const Vec3_t& B = pts[i + 1];
    if (Dist(A, B) <= kRingPointGap) continue;
    const Vec3_t At = top(A), Bt = top(B);
    if (caps) {
      // The bottom fan runs A, centre, B and the top fan At, Bt, centre, so that the two caps face
      // opposite ways.
      rc = b.AddFormed(A, c, B);
      if (rc == ERR_OK) rc = b.AddFormed(At, Bt, cylinder ? Add(c, lift) : cTop);
    }
    // The two wall triangles run along their common edge B-At in opposite directions, which keeps
    // them facing alike.
    if (rc == ERR_OK) rc = b.AddFormed(A, B, At);
    if (rc == ERR_OK) rc = b.AddFormed(At, B, Bt);
  }
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

bool GoodRound(double radius, double tolerance) { return Finite(radius) && radius > 0 && Finite(tolerance) && tolerance > 0; }

}  // namespace

ErrorKind MeshCreateStockBox(const double* box, const double* margins, Mesh_t** out) {
  Extent e{};
  if (box == nullptr || margins == nullptr || out == nullptr || !ReadBox(box, &e) || !Finite(margins[0]) ||
      !Finite(margins[1])) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Two margins are read, and each widens the rectangle on both sides: x 0..10 with margin 2
  // becomes -2..12. The sheet lies at the low z of the box.
  const ErrorKind rc = FlatPair(u"Stock Mesh", e.xl - margins[0], e.yl - margins[1], e.xh + margins[0],
                                e.yh + margins[1], e.zl, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshCreatePartingPlane(const double* box, Mesh_t** out) {
  Extent e{};
  if (box == nullptr || out == nullptr || !ReadBox(box, &e)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The plane lies halfway up: z from 2 to 6 puts it at 4.
  const ErrorKind rc = FlatPair(u"Parting Plane Mesh", e.xl, e.yl, e.xh, e.yh, (e.zl + e.zh) / 2, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshCreateStockBlock(const double* box, const double* margins, Mesh_t** out) {
  Extent e{};
  if (box == nullptr || margins == nullptr || out == nullptr || !ReadBox(box, &e) || !Finite(margins[0]) ||
      !Finite(margins[1]) || !Finite(margins[2])) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double XL = e.xl - margins[0], XH = e.xh + margins[0], YL = e.yl - margins[1], YH = e.yh + margins[1];
  // The third margin raises the top only; the underside stays at the low z of the box.
  const double ZL = e.zl, ZH = e.zh + margins[2];
  // Two triangles a side, in the order top, bottom, low y, high y, low x, high x. They wind
  // counter-clockwise seen from outside as long as the high limits stay above the low ones, so an
  // edit must keep the corner order within each triple.
  const Vec3_t tri[12][3] = {
      {{XL, YL, ZH}, {XH, YL, ZH}, {XH, YH, ZH}}, {{XL, YL, ZH}, {XH, YH, ZH}, {XL, YH, ZH}},
      {{XH, YH, ZL}, {XH, YL, ZL}, {XL, YL, ZL}}, {{XL, YH, ZL}, {XH, YH, ZL}, {XL, YL, ZL}},
      {{XL, YL, ZL}, {XH, YL, ZH}, {XL, YL, ZH}}, {{XH, YL, ZH}, {XL, YL, ZL}, {XH, YL, ZL}},
      {{XL, YH, ZH}, {XH, YH, ZH}, {XL, YH, ZL}}, {{XH, YH, ZL}, {XL, YH, ZL}, {XH, YH, ZH}},
      {{XL, YL, ZH}, {XL, YH, ZH}, {XL, YL, ZL}}, {{XL, YH, ZL}, {XL, YL, ZL}, {XL, YH, ZH}},
      {{XH, YL, ZL}, {XH, YH, ZH}, {XH, YL, ZH}}, {{XH, YH, ZH}, {XH, YL, ZL}, {XH, YH, ZL}},
  };
  Builder b;
  ErrorKind rc = b.Create(u"Stock Mesh", 12);
  for (int i = 0; i < 12 && rc == ERR_OK; ++i) rc = b.Add(tri[i][0], tri[i][1], tri[i][2]);
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

// Reads five points, not four: the triangles are 0-1-2 and 2-3-4. For a plain quad the caller
// repeats points[0] as points[4].
ErrorKind MeshCreateQuad(const Vec3_t* points, Mesh_t** out) {
  if (points == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < 5; ++i) {
    if (!Finite(points[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Builder b;
  ErrorKind rc = b.Create(u"Stock Mesh", 2);
  if (rc == ERR_OK) rc = b.Add(points[0], points[1], points[2]);
  if (rc == ERR_OK) rc = b.Add(points[2], points[3], points[4]);
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

ErrorKind MeshCreateTriangle(const Vec3_t* corners, const Vec3_t* normal, Mesh_t** out) {
  if (corners == nullptr || normal == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int i = 0; i < 3; ++i) {
    if (!Finite(corners[i])) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  Builder b;
  ErrorKind rc = b.Create(u"Stock Mesh", 3);
  if (rc == ERR_OK) {
    const Vec3_t c[3] = {corners[0], corners[1], corners[2]};
    rc = MeshAddTriangle(c, normal, b.mesh());
  }
  // This goes past Finish, so the 1e-6 tolerance of the other builders is not passed on.
  if (rc == ERR_OK) rc = MeshBuildTopology(b.mesh());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

ErrorKind MeshCreateDisk(double tolerance, const Vec3_t* centre, double radius, Mesh_t** out) {
  if (centre == nullptr || out == nullptr || !Finite(*centre) || !GoodRound(radius, tolerance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // A tolerance equal to the radius still passes: the chord is then the diameter, which gives 3
  // sectors, raised to 10.
  if (tolerance > radius) return ErrorFail(ERR_FAILED, kSrc);
  int32_t n = 0;
  ErrorKind rc = ChordCount(2 * kPi, radius, tolerance, &n);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Builder b;
  rc = b.Create(u"Circluar", static_cast<int64_t>(n) + 1);
  auto point = [&](int32_t i) {
    // P_n closes the circle on P_0 exactly.
    const double a = (i % n) * 2 * kPi / n;
    return Vec3_t{radius * std::cos(a), -radius * std::sin(a), 0};
  };
  const Vec3_t origin{0, 0, 0};
  for (int32_t i = 1; i <= n && rc == ERR_OK; ++i) rc = b.Add(origin, point(i - 1), point(i));
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CvFrame_t frame{};
  // The disk is made about the origin and then moved. The identity axes keep it parallel to the XY
  // plane, so the move is a pure shift.
  frame.origin = *centre;
  frame.axes.m[0] = frame.axes.m[4] = frame.axes.m[8] = 1;
  MeshTransformFrame(1, &frame, b.mesh());
  b.HandOut(out);
  return ERR_OK;
}

ErrorKind MeshCreateStockCylinder(const Vec3_t* centre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                                  double radius, Mesh_t** out, int32_t caps, double tolerance) {
  if (centre == nullptr || xDirection == nullptr || axis == nullptr || out == nullptr || !Finite(*centre) ||
      !Finite(*xDirection) || !Finite(*axis) || !Finite(height) || height <= 0 || !GoodRound(radius, tolerance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The axis is not normalised here: a length of 2 with height 5 lifts the top by 10, so a true
  // height needs a unit vector.
  const Vec3_t lift = Scale(*axis, height);
  // For a cylinder, Frustum takes the top from lift and does not look at the top centre.
  const ErrorKind rc = Frustum(u"Cylinder Stock Mesh", *centre, Add(*centre, lift), xDirection, axis, radius, radius,
                               true, lift, caps, tolerance, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

// The axis only orients the bottom circle; the top centre may lie off it, which gives a slanted
// shape. A top radius of 0 makes a cone, while the bottom radius must be positive because Frustum
// divides by it.
ErrorKind MeshCreateFrustumBetween(const Vec3_t* bottomCentre, const Vec3_t* topCentre, const Vec3_t* xDirection,
                                   const Vec3_t* axis, double bottomRadius, double topRadius, Mesh_t** out,
                                   int32_t caps, double tolerance) {
  if (bottomCentre == nullptr || topCentre == nullptr || xDirection == nullptr || axis == nullptr || out == nullptr ||
      !Finite(*bottomCentre) || !Finite(*topCentre) || !Finite(*xDirection) || !Finite(*axis) ||
      !GoodRound(bottomRadius, tolerance) || !Finite(topRadius) || topRadius < 0 ||
      Dist(*bottomCentre, *topCentre) <= 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = Frustum(u"Mesh", *bottomCentre, *topCentre, xDirection, axis, bottomRadius, topRadius, false,
                               Vec3_t{0, 0, 0}, caps, tolerance, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshCreateFrustum(const Vec3_t* bottomCentre, const Vec3_t* xDirection, const Vec3_t* axis, double height,
                            double bottomRadius, double topRadius, Mesh_t** out, int32_t caps, double tolerance) {
  // Covers what is needed to compute the top centre; the radii, xDirection, out and tolerance are
  // checked by MeshCreateFrustumBetween.
  if (bottomCentre == nullptr || axis == nullptr || !Finite(height) || height <= 0 || !Finite(*axis)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const Vec3_t top = Add(*bottomCentre, Scale(*axis, height));
  const ErrorKind rc =
      MeshCreateFrustumBetween(bottomCentre, &top, xDirection, axis, bottomRadius, topRadius, out, caps, tolerance);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

namespace {

// Walls between consecutive kept points; `outward` picks the corner order of
// the profile walls, otherwise the extrusion's.
ErrorKind Walls(const char16_t* name, const std::vector<Vec3_t>& pts, const Vec3_t& h, int64_t capacity,
                bool profileOrder, Mesh_t** out) {
  Builder b;
  ErrorKind rc = b.Create(name, capacity);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  size_t a = 0;
  for (size_t i = 1; i < pts.size() && rc == ERR_OK; ++i) {
    const Vec3_t& A = pts[a];
    const Vec3_t& B = pts[i];
    // The index a stays on the last kept point, so short steps add up: points at 0, 6e-7 and
    // 1.2e-6 along a line give one wall from 0 to 1.2e-6 rather than none.
    if (Dist(A, B) <= kWallPointGap) continue;
    const Vec3_t At = Add(A, h), Bt = Add(B, h);
    if (profileOrder) {
      // For A = (0,0,0), B = (1,0,0), h = (0,0,1) these two triangles wind toward -Y; the other
      // branch winds toward +Y.
      rc = b.Add(A, B, At);
      if (rc == ERR_OK) rc = b.Add(Bt, At, B);
    } else {
      rc = b.Add(A, At, B);
      if (rc == ERR_OK) rc = b.Add(Bt, B, At);
    }
    a = i;
  }
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}

}  // namespace

ErrorKind MeshCreateExtrusion(const Trace_t* trace, const Vec3_t* direction, double distance, Mesh_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (trace == nullptr || direction == nullptr || !Finite(*direction) || !Finite(distance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // The trace's own vertices are taken as they are; curves are not sampled here, unlike in
  // MeshCreateProfileWalls.
  const std::vector<Vec3_t> pts = TracePoints(trace);
  // A trace without vertices is a success with a null mesh, since *out was cleared above.
  if (pts.empty()) return ERR_OK;
  for (const Vec3_t& p : pts) {
    if (!Finite(p)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const ErrorKind rc = Walls(u"ExtrusionMesh", pts, Scale(*direction, distance), 4 * static_cast<int64_t>(pts.size()),
                             false, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshCreateProfileWalls(const Trace_t* trace, const Vec3_t* direction, double distance, Mesh_t** out) {
  // A null trace counts as nothing to build: it succeeds before out is looked at and leaves *out
  // untouched.
  if (trace == nullptr) return ERR_OK;
  if (direction == nullptr || out == nullptr || !Finite(*direction) || !Finite(distance)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  double chord = 0;
  ErrorKind rc = TolGet(TOL_SLOT_CHORD, &chord);
  TraceOwner poly;
  // The chord tolerance comes from TolGet, not from the caller, so the number of walls for a
  // curved trace follows that setting.
  if (rc == ERR_OK) rc = TraceToPolyline(chord, trace, &poly.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const std::vector<Vec3_t> pts = TracePoints(poly.trace);
  for (const Vec3_t& p : pts) {
    if (!Finite(p)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  rc = Walls(u"Cylinder Stock Mesh", pts, Scale(*direction, distance), 0, true, out);
  return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
}

ErrorKind MeshCreateRevolved(double tolerance, const Trace_t* profile, const Vec3_t* axisPoint,
                             const Vec3_t* axisDirection, double angle0, double angle1, Mesh_t** out) {
  if (profile == nullptr) return ERR_OK;
  if (axisPoint == nullptr || axisDirection == nullptr || out == nullptr || !Finite(*axisPoint) ||
      !Finite(*axisDirection) || !Finite(angle0) || !Finite(angle1) || !Finite(tolerance) || tolerance <= 0 ||
      Len(*axisDirection) <= 0) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  TraceOwner poly;
  ErrorKind rc = TraceToPolyline(tolerance, profile, &poly.trace);
  if (rc == ERR_OK) rc = TraceRemoveVertices(kOnAxis, nullptr, nullptr, poly.trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::vector<Vec3_t> pts = TracePoints(poly.trace);
  if (pts.empty()) return ERR_OK;
  const Vec3_t z = Scale(*axisDirection, 1 / Len(*axisDirection));
  // Foot of the perpendicular on the axis. It needs z at unit length, or the projection would be
  // scaled.
  auto foot = [&](const Vec3_t& p) { return Add(*axisPoint, Scale(z, Dot(Sub(p, *axisPoint), z))); };
  auto reach = [&](const Vec3_t& p) { return Dist(p, foot(p)); };
  for (const Vec3_t& p : pts) {
    if (!Finite(p)) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  // Kept before an axis point may be put in front, since the frame's X direction needs the
  // profile's own first point.
  const Vec3_t start = pts.front();
  const bool closed = pts.size() > 1 && Dist(pts.front(), pts.back()) <= kTolZero;
  if (!closed) {
    // An open profile has each end that lies off the axis joined to it at the same height: a start
    // at radius 5, height 3 gains a flat disk at height 3 in a full turn.
    if (reach(pts.front()) > kOnAxis) pts.insert(pts.begin(), foot(pts.front()));
    if (reach(pts.back()) > kOnAxis) pts.push_back(foot(pts.back()));
  }
  double m = 0;
  // The widest point sets the sector count, because a given angle step strays furthest from its
  // arc there.
  for (const Vec3_t& p : pts) m = std::max(m, reach(p));
  if (tolerance > m) return ErrorFail(ERR_FAILED, kSrc);
  const double sweep = std::fabs(angle1 - angle0);
  // The order of the angles does not matter: 3 and 1, either way round, give start 1 and sweep 2.
  const double u = std::min(angle0, angle1);
  int32_t w = 0;
  rc = ChordCount(sweep, m, tolerance, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);

  CvFrame_t frame{};
  frame.origin = *axisPoint;
  // A start on the axis would give an X direction of no length, so in that case Z alone fixes the
  // frame.
  if (reach(start) > kOnAxis) {
    const Vec3_t x = Sub(start, foot(start));
    rc = Mat3FromXZAxes(&x, &z, &frame.axes);
  } else {
    rc = Mat3FromZAxis(&z, &frame.axes);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // From here on the axis is local Z, which turn relies on; MeshTransformFrame carries the
  // finished mesh back.
  for (Vec3_t& p : pts) p = ToFrame(frame, p);

  Builder b;
  rc = b.Create(u"Revolved", (static_cast<int64_t>(w) + 1) * 2 * static_cast<int64_t>(pts.size()));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto turn = [](const Vec3_t& p, double a) {
    const double c = std::cos(a), s = std::sin(a);
    // Clockwise seen from +Z: (1,0) turned by a quarter goes to (0,-1).
    return Vec3_t{p.x * c + p.y * s, p.y * c - p.x * s, p.z};
  };
  for (int32_t L = 0; L < w && rc == ERR_OK; ++L) {
    // Both angles are computed from L rather than summed up, so a sector's end angle is exactly
    // the next one's start and their shared corners match.
    const double a0 = u + L * sweep / w, a1 = u + (L + 1) * sweep / w;
    for (size_t i = 0; i + 1 < pts.size() && rc == ERR_OK; ++i) {
      const Vec3_t A0 = turn(pts[i], a0), A1 = turn(pts[i], a1);
      const Vec3_t B0 = turn(pts[i + 1], a0), B1 = turn(pts[i + 1], a1);
      // Where one end of the segment lies on the axis, two corners fall together and one of the
      // two triangles shrinks to nothing; AddFormed is there to drop it.
      rc = b.AddFormed(A0, B0, B1);
      if (rc == ERR_OK) rc = b.AddFormed(B1, A1, A0);
    }
  }
  if (rc == ERR_OK) rc = b.Finish(kStockTopologyTol);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  MeshTransformFrame(1, &frame, b.mesh());
  // Which way the walls face so far depends on the direction in which the profile runs, so the
  // mesh is oriented as a whole at the end, once its topology exists.
  rc = MeshOrientConsistent(b.mesh());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  b.HandOut(out);
  return ERR_OK;
}
