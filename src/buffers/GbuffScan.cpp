// Rasterisation of a part's triangles into the heights of a height buffer.
#include "buffers/GbuffScan.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/ring.h"
#include "buffers/GbuffTri.h"
#include "mesh/GeomRecord.h"
#include "mesh/mesh.h"

namespace {

// Turns triangles into node heights as seen from above, keeping the greatest height at a node.
// GbuffScanMeshes resets the heights and hands the triangles it accepts to RasteriseTriangle,
// which picks the direction of the grid lines and asks LineCrossings for two crossings on each.
// FillBetween then interpolates between the crossings and writes the nodes. GbuffScanTriangle uses
// the same FillBetween for one triangle, but takes the crossings from GbuffTriCrossSpan and builds
// on the heights already there.
const char kSrc[] = "src/GbuffScan";

// The grid seen along one axis: lines of constant u (index i over nu), and
// the parameter v along them (index k over nv). For x lines u is x, v is y.
struct Axes {
  int uAxis;         // 0: x lines, 1: y lines
  double u0, v0, step;
  int32_t nu, nv;
  double vLength;    // length of a grid line
};

double Coord(const Vec3_t& p, int axis) { return axis == 0 ? p.x : p.y; }

// Running least and greatest written height.
struct Written {
  // The start values are reversed, so the first height sets both, and a run without writes leaves
  // zMin above zMax. Heights covered later still count: writing 0 and then 5 at one node gives
  // zMin 0 and zMax 5.
  double zMin = DBL_MAX, zMax = -DBL_MAX;
  void Add(float v) {
    zMin = std::min(zMin, static_cast<double>(v));
    zMax = std::max(zMax, static_cast<double>(v));
  }
};

// Writes the values between the crossings P (height c) and Q (height d) on
// line i; x lines replace on >=, y lines on >.
void FillBetween(const Axes& ax, int32_t i, const Vec3_t& P, const Vec3_t& Q, Gbuff_t* gb, Written* written) {
  const int vAxis = 1 - ax.uAxis;
  const double pv = Coord(P, vAxis), qv = Coord(Q, vAxis);
  const double c = P.z, d = Q.z;
  // The range is clamped while still in double, because a crossing far off the grid could give an
  // index that does not fit int32_t.
  const double k0d = std::max(GbuffCeilIndex((std::min(pv, qv) - ax.v0) / ax.step), 0.0);
  const double k1d = std::min(std::trunc((std::max(pv, qv) - ax.v0) / ax.step + kGbuffIndexTol), ax.nv - 1.0);
  // Negated so that a NaN bound also ends here, before the casts.
  if (!(k0d <= k1d)) return;
  const int32_t k0 = static_cast<int32_t>(k0d), k1 = static_cast<int32_t>(k1d);
  const double span = qv - pv;
  // Crossings that coincide along the line leave no span to divide by; a node there gets the mean
  // of the two heights.
  const bool sloped = std::fabs(span) > kGbuffEdgeParamTol;
  const double rise = d - c, limit = std::fabs(d - c), middle = (c + d) / 2;
  // Row-major index of node k on line i: consecutive k are 1 apart on x
  // lines and ny apart on y lines.
  const int64_t stride = ax.uAxis == 0 ? 1 : gb->ny;
  int64_t index = ax.uAxis == 0 ? static_cast<int64_t>(i) * gb->ny + k0 : static_cast<int64_t>(k0) * gb->ny + i;
  for (int32_t k = k0; k <= k1; ++k, index += stride) {
    double value = middle;
    if (sloped) {
      // t is a height above P, not a fraction. With P at v = 0, height 2, and Q at v = 4, height
      // 10, the node at v = 1 gets t = 1 / 4 * 8 = 2 and the value 4.
      const double t = ((ax.v0 + k * ax.step) - pv) / span * rise;
      value = t > limit ? middle : c + t;
    }
    const float v = GbuffToFloat(value);
    float& h = gb->heights[index];
    // Compared after rounding to float, the precision the buffer stores. An equal height on an x
    // line counts as written, so it also enters zMin and zMax.
    if (ax.uAxis == 0 ? v >= h : v > h) {
      h = v;
      written->Add(v);
    }
  }
}

// The crossings of grid line u = value with the triangle's edges: the ones
// with the least and greatest parameter along the line.
bool LineCrossings(const Axes& ax, double u, const Vec3_t t[3], Vec3_t* P, Vec3_t* Q) {
  const int vAxis = 1 - ax.uAxis;
  // Without any crossing these stay reversed, and the test at the end returns false.
  double sMin = DBL_MAX, sMax = -DBL_MAX;
  for (int k = 0; k < 3; ++k) {
    const Vec3_t& s = t[k];
    const Vec3_t& e = t[(k + 1) % 3];
    const double dx = e.x - s.x, dy = e.y - s.y;
    if (dx * dx + dy * dy <= kGbuffShortEdge2) continue;
    const double du = Coord(e, ax.uAxis) - Coord(s, ax.uAxis);
    if (du == 0) continue;  // along the line: no single crossing
    const double onEdge = (u - Coord(s, ax.uAxis)) / du;
    if (!(onEdge >= -kGbuffEdgeParamTol && onEdge <= 1 + kGbuffEdgeParamTol)) continue;
    Vec3_t x{s.x + dx * onEdge, s.y + dy * onEdge, s.z + (e.z - s.z) * onEdge};
    // Interpolation can miss the line by a rounding error, so the coordinate across it is set to
    // the exact value.
    if (ax.uAxis == 0) {
      x.x = u;
    } else {
      x.y = u;
    }
    const double along = Coord(x, vAxis) - ax.v0;
    // Measured in lengths of the grid line, which makes the tolerance of the final test relative.
    // A line of a single node has length 0 and uses the plain distance.
    const double param = ax.vLength > 0 ? along / ax.vLength : along;
    if (param < sMin) {
      sMin = param;
      *P = x;
    }
    // Not an else branch: the first crossing has to set both ends, so that a single crossing gives
    // P equal to Q.
    if (param > sMax) {
      sMax = param;
      *Q = x;
    }
  }
  return sMin <= 1 + kGbuffEdgeParamTol && sMax >= -kGbuffEdgeParamTol;
}

void RasteriseTriangle(const Vec3_t t[3], Gbuff_t* gb, Written* written) {
  const double minX = std::min({t[0].x, t[1].x, t[2].x}), maxX = std::max({t[0].x, t[1].x, t[2].x});
  const double minY = std::min({t[0].y, t[1].y, t[2].y}), maxY = std::max({t[0].y, t[1].y, t[2].y});
  Axes ax{};
  // The lines cut across the longer side of the box, which puts more of them through the triangle:
  // 6 wide in x and 2 in y gives x lines.
  ax.uAxis = (maxX - minX) > (maxY - minY) ? 0 : 1;
  ax.step = gb->step;
  if (ax.uAxis == 0) {
    ax.u0 = gb->x0, ax.v0 = gb->y0, ax.nu = gb->nx, ax.nv = gb->ny;
    ax.vLength = (gb->ny - 1) * gb->dy;
  } else {
    ax.u0 = gb->y0, ax.v0 = gb->x0, ax.nu = gb->ny, ax.nv = gb->nx;
    ax.vLength = (gb->nx - 1) * gb->dx;
  }
  const double lo = ax.uAxis == 0 ? minX : minY, hi = ax.uAxis == 0 ? maxX : maxY;
  const double i0d = std::max(std::trunc((lo - ax.u0) / ax.step - kGbuffLineSlack), 0.0);
  const double i1d = std::min(std::trunc((hi - ax.u0) / ax.step + kGbuffLineSlack), ax.nu - 1.0);
  if (!(i0d <= i1d)) return;
  for (int32_t i = static_cast<int32_t>(i0d); i <= static_cast<int32_t>(i1d); ++i) {
    Vec3_t P{}, Q{};
    if (LineCrossings(ax, ax.u0 + i * ax.step, t, &P, &Q)) FillBetween(ax, i, P, Q, gb, written);
  }
}

}  // namespace

ErrorKind GbuffScanMeshes(uint32_t, const Geom_t* part, Gbuff_t* gb) {
  if (gb == nullptr || gb->heights == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (!std::isfinite(gb->x0) || !std::isfinite(gb->y0) || !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const int64_t nodes = static_cast<int64_t>(gb->nx) * gb->ny;
  const float floorValue = GbuffToFloat(gb->floorValue);
  std::fill(gb->heights, gb->heights + nodes, floorValue);
  Written written;
  const RingNode_t* first = part != nullptr ? RingFirstNode(part->meshes) : nullptr;
  const RingNode_t* node = first;
  while (node != nullptr) {
    Mesh_t* mesh = nullptr;
    // The payload holds a pointer to the mesh, not the mesh itself.
    memcpy(&mesh, node->payload, sizeof mesh);
    for (int32_t i = 0; mesh != nullptr && i < mesh->triangleCount; ++i) {
      const MeshTriangle_t& tri = mesh->triangles[i];
      // The negated comparison also skips a triangle whose normal is NaN.
      if ((tri.flags & MESH_F_HIDDEN) || !(std::fabs(tri.normal.z) >= kGbuffVerticalNormal)) continue;
      MeshVertex_t* v[3];
      if (MeshTriangleVertices(&tri, v) != ERR_OK) continue;
      const Vec3_t t[3] = {MeshVertexPoint(v[0]), MeshVertexPoint(v[1]), MeshVertexPoint(v[2])};
      RasteriseTriangle(t, gb, &written);
    }
    node = RingNodeNext(node);
    if (node == first) break;
  }
  gb->zMin = written.zMin;
  gb->zMax = written.zMax;
  if (part != nullptr && BoxIsSet(&part->box)) gb->baseHeight = part->box.min[2];
  return ERR_OK;
}

// The heights are not reset first, so successive calls build up one surface. An error from the
// crossings returns at once and leaves the lines filled so far.
ErrorKind GbuffScanTriangle(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, Gbuff_t* gb) {
  if (a == nullptr || b == nullptr || c == nullptr || gb == nullptr || gb->heights == nullptr ||
      !(gb->step > kGbuffMinStep)) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  const double minX = std::min({a->x, b->x, c->x}), maxX = std::max({a->x, b->x, c->x});
  const double minY = std::min({a->y, b->y, c->y}), maxY = std::max({a->y, b->y, c->y});
  const bool xLines = (maxX - minX) > (maxY - minY);
  const double u0 = xLines ? gb->x0 : gb->y0, v0 = xLines ? gb->y0 : gb->x0;
  const int32_t nu = xLines ? gb->nx : gb->ny, nv = xLines ? gb->ny : gb->nx;
  const double lo = xLines ? minX : minY, hi = xLines ? maxX : maxY;
  const double i0d = std::max(std::trunc((lo - u0) / gb->step), 0.0);
  const double i1d = std::min(std::trunc((hi - u0) / gb->step), nu - 1.0);
  if (!(i0d <= i1d)) return ERR_OK;
  // The values follow the field order of Axes; reordering the struct means changing this line too.
  Axes ax{xLines ? 0 : 1, u0, v0, gb->step, nu, nv, (nv - 1) * gb->step};
  Written unused;
  for (int32_t i = static_cast<int32_t>(i0d); i <= static_cast<int32_t>(i1d); ++i) {
    const double u = u0 + i * gb->step;
    const Vec3_t p = xLines ? Vec3_t{u, v0, 0} : Vec3_t{v0, u, 0};
    const Vec3_t q = xLines ? Vec3_t{u, v0 + (nv - 1) * gb->step, 0} : Vec3_t{v0 + (nv - 1) * gb->step, u, 0};
    double tMin = 0, tMax = 0;
    Vec3_t P{}, Q{};
    const ErrorKind rc = GbuffTriCrossSpan(a, b, c, &p, &q, &tMin, &tMax, &P, &Q);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (tMin <= 1 + kGbuffEdgeParamTol && tMax >= -kGbuffEdgeParamTol) FillBetween(ax, i, P, Q, gb, &unused);
  }
  return ERR_OK;
}
