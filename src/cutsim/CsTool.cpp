// Tools: the profile of a body of revolution split into convex bands and its
// signed distance (internal/CsShape.h), and polygon tools voxelised through
// the stock's soup path (CsStock); the inserts of turning tools (the
// polygon and its signed distance, internal/CsBody.h) and the cutting mark.
#include "cutsim/CsTool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "cutsim/CsClash.h"
#include "cutsim/CsLathe.h"
#include "cutsim/internal/CsBody.h"
#include "cutsim/internal/CsGrid.h"
#include "cutsim/internal/CsShape.h"
#include "cutsim/internal/CsStore.h"

namespace {

const char kSrc[] = "src/CsTool";

// Two profile coordinates closer than this are one (mm).
constexpr double kProfileTol = 1e-9;
// An arc's start and end may differ in radius by this share of it.
constexpr double kArcRadiusTol = 1e-6;

// A profile span with both of its ends resolved, so spans can be erased or reversed without
// consulting their neighbours. For an arc, rad is the start point's distance from the centre; for
// a line it stays 0.
struct Span {
  double r0, z0, r1, z1;
  double cr, cz, rad;
  int32_t arc;  // 0, 1 ccw, -1 cw
};

// sqrt(a^2 + b^2) without hypot's care for overflow, which coordinates
// within kCsCoordLimit never need: the distance is the engine's inner loop.
double ProfileLen(double a, double b) { return std::sqrt(a * a + b * b); }

// Positive when b lies counter-clockwise of a, negative when clockwise, zero when they are
// parallel. The convexity, arc-angle and crossing tests all rest on this sign.
double ProfileCross(double ax, double az, double bx, double bz) { return ax * bz - az * bx; }

// The signed sweep of an arc span in radians (positive counter-clockwise).
double ArcSweep(const Span& s) {
  // Each atan2 lies within half a turn of zero, so the plain difference can have the wrong sign
  // for the arc's direction, and whole turns are added until it fits. A counter-clockwise arc from
  // 135 to -135 degrees gives -270, then +90. Coincident ends give a full turn, not zero.
  const double a0 = std::atan2(s.z0 - s.cz, s.r0 - s.cr), a1 = std::atan2(s.z1 - s.cz, s.r1 - s.cr);
  double sweep = a1 - a0;
  if (s.arc > 0) {
    while (sweep <= 0) sweep += 2 * M_PI;
  } else {
    while (sweep >= 0) sweep -= 2 * M_PI;
  }
  return sweep;
}

// Twice the signed area the loop encloses: chords by the shoelace, arcs by
// their circular segments.
double TwiceArea(const std::vector<Span>& spans) {
  double a = 0;
  for (const Span& s : spans) {
    a += s.r0 * s.z1 - s.r1 * s.z0;
    if (s.arc != 0) {
      const double t = ArcSweep(s);
      // Twice a circular segment's area is rad^2 * (t - sin t). It is odd in t, so a clockwise arc
      // subtracts. A half circle of radius 1 from (0, -1) to (0, 1) has a chord term of 0 and adds
      // pi, twice the half disc's area.
      a += s.rad * s.rad * (t - std::sin(t));
    }
  }
  return a;
}

// Turns the loop the other way round: the order of the spans, the ends of each and the arc
// directions must all flip together, or the spans no longer join end to start. Centres and radii
// hold for both directions.
void Reverse(std::vector<Span>* spans) {
  std::reverse(spans->begin(), spans->end());
  for (Span& s : *spans) {
    std::swap(s.r0, s.r1);
    std::swap(s.z0, s.z1);
    s.arc = -s.arc;
  }
}

// Only a line can be the axis span: an arc with both ends at r = 0, such as a full ball's side,
// belongs to the outer chain.
bool OnAxis(const Span& s) { return s.arc == 0 && std::fabs(s.r0) <= kProfileTol && std::fabs(s.r1) <= kProfileTol; }

// Tangent direction at the start (end false) or end (end true) of a piece.
void Tangent(const CsPiece_t& p, bool end, double* tr, double* tz) {
  if (p.rad == 0) {
    *tr = p.r1 - p.r0, *tz = p.z1 - p.z0;
  } else {
    const double r = end ? p.r1 : p.r0, z = end ? p.z1 : p.z0;
    // Counter-clockwise about the centre: a convex piece of the rising side.
    *tr = -(z - p.cz), *tz = r - p.cr;
  }
  // Unit length makes the cross product of two tangents the sine of the bend between them, so the
  // threshold in CsShapeFromProfile does not depend on piece size. A zero-length piece keeps a
  // zero tangent.
  const double n = std::hypot(*tr, *tz);
  if (n > 0) *tr /= n, *tz /= n;
}

// Appends the rising outer chain as pieces: a hollow (clockwise) arc as
// chords within kCsChordTol, so that each chord starts a convex band.
void AppendPieces(const Span& s, std::vector<CsPiece_t>* out) {
  // Lines and counter-clockwise arcs become one piece each. A radius of 0 is what marks a piece as
  // straight from here on.
  if (s.arc >= 0) {
    out->push_back({s.r0, s.z0, s.r1, s.z1, s.cr, s.cz, s.arc > 0 ? s.rad : 0.0});
    return;
  }
  const double sweep = ArcSweep(s);
  // A chord spanning an angle s departs from its arc by rad * (1 - cos(s / 2)), and solving that
  // for the tolerance gives the step. With a tolerance of a hundredth of the radius the step is 2
  // * acos(0.99), about 0.283 rad, so a quarter turn takes 6 chords. A radius within the tolerance
  // would push the acos argument to zero or below, hence the fixed quarter turn.
  const double step = s.rad > kCsChordTol ? 2 * std::acos(1 - kCsChordTol / s.rad) : M_PI / 2;
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / step)));
  const double a0 = std::atan2(s.z0 - s.cz, s.r0 - s.cr);
  double pr = s.r0, pz = s.z0;
  for (int k = 1; k <= n; ++k) {
    // The last chord ends on the span's own end point rather than a computed one, so rounding
    // leaves no gap before the next piece.
    double r = s.r1, z = s.z1;
    if (k < n) {
      const double a = a0 + sweep * k / n;
      r = s.cr + s.rad * std::cos(a), z = s.cz + s.rad * std::sin(a);
    }
    out->push_back({pr, pz, r, z, 0, 0, 0});
    pr = r, pz = z;
  }
}

// An upper bound on the distance from the tool's origin to the piece, not the exact maximum. For
// an arc from (0, 0) to (5, 5) about (0, 5) the ends give 7.07, while centre distance plus radius
// gives 10, and 10 is returned.
double PieceReach(const CsPiece_t& p) {
  double reach = std::max(std::hypot(p.r0, p.z0), std::hypot(p.r1, p.z1));
  if (p.rad > 0) reach = std::max(reach, std::min(std::hypot(p.cr, p.cz) + p.rad, reach + 2 * p.rad));
  return reach;
}

double SegmentDistance(double r0, double z0, double r1, double z1, double rho, double h) {
  const double dr = r1 - r0, dz = z1 - z0, len2 = dr * dr + dz * dz;
  // Projects the point onto the segment's line and clamps to its ends. A segment of zero length
  // takes t = 0, which makes this the distance to a point; band caps that shrink to the axis rely
  // on that.
  double t = len2 > 0 ? ((rho - r0) * dr + (h - z0) * dz) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return ProfileLen(rho - (r0 + t * dr), h - (z0 + t * dz));
}

double PieceDistance(const CsPiece_t& p, double rho, double h) {
  if (p.rad == 0) return SegmentDistance(p.r0, p.z0, p.r1, p.z1, rho, h);
  const double wr = rho - p.cr, wz = h - p.cz;
  // Within the arc's angle (a convex piece turns at most half a turn).
  if (ProfileCross(p.r0 - p.cr, p.z0 - p.cz, wr, wz) >= 0 && ProfileCross(wr, wz, p.r1 - p.cr, p.z1 - p.cz) >= 0) {
    return std::fabs(ProfileLen(wr, wz) - p.rad);
  }
  // Outside the arc's angle the nearest point of the arc is one of its ends.
  return std::min(ProfileLen(rho - p.r0, h - p.z0), ProfileLen(rho - p.r1, h - p.z1));
}

// The band's outer radius at height h (z0 <= h <= z1).
double OuterRadius(const CsBand_t& band, double h) {
  for (const CsPiece_t& p : band.pieces) {
    // Pieces rise in order, so the first whose top is not below h holds that height. The last
    // piece is taken regardless, which covers an h that rounding puts just above it.
    if (h > p.z1 && &p != &band.pieces.back()) continue;
    if (p.rad == 0) {
      const double dz = p.z1 - p.z0;
      return dz > 0 ? p.r0 + (p.r1 - p.r0) * std::clamp((h - p.z0) / dz, 0.0, 1.0) : std::max(p.r0, p.r1);
    }
    const double e = h - p.cz;
    // The positive root is the right one because CsShapeFromProfile admits counter-clockwise arcs
    // only on the outer side of their centre. The clamp to zero absorbs rounding at the arc's
    // extreme heights.
    return p.cr + std::sqrt(std::max(0.0, p.rad * p.rad - e * e));
  }
  return 0;
}

}  // namespace

// Checks the loop, turns it counter-clockwise, finds the span on the axis, then walks the others
// from tip to top and cuts that chain into convex bands. The work is done on a local shape, so
// *out is written only on success.
ErrorKind CsShapeFromProfile(const CsSpan_t* in, int32_t count, CsShape_t* out) {
  if (in == nullptr || out == nullptr || count < 2) return ErrorFail(ERR_BAD_ARG, kSrc);
  std::vector<Span> spans(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const CsSpan_t& a = in[i];
    const CsSpan_t& b = in[(i + 1) % count];
    for (double v : {a.r, a.z, a.cr, a.cz}) {
      if (!std::isfinite(v) || std::fabs(v) > kCsCoordLimit) return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    if (a.r < -kProfileTol || a.arc < -1 || a.arc > 1) return ErrorFail(ERR_BAD_ARG, kSrc);
    // Radii a hair below zero passed the test above and are pulled onto the axis, so later code
    // sees no negative r at a span's end.
    Span s{std::max(a.r, 0.0), a.z, std::max(b.r, 0.0), b.z, a.cr, a.cz, 0, a.arc};
    if (s.arc != 0) {
      const double ra = std::hypot(s.r0 - s.cr, s.z0 - s.cz), rb = std::hypot(s.r1 - s.cr, s.z1 - s.cz);
      // The tolerance is relative: an arc of radius 10 may have ends that differ by 1e-5 in
      // distance from the centre. The radius must be non-zero, as a zero would later read as a
      // line.
      if (ra <= kProfileTol || std::fabs(ra - rb) > kArcRadiusTol * ra) return ErrorFail(ERR_BAD_ARG, kSrc);
      s.rad = ra;
    }
    spans[static_cast<size_t>(i)] = s;
  }
  // Zero-length spans say nothing.
  spans.erase(std::remove_if(spans.begin(), spans.end(),
                             [](const Span& s) {
                               // Arcs are kept even when their ends coincide, since that means a
                               // full turn; the sweep test further down refuses it.
                               return s.arc == 0 && std::hypot(s.r1 - s.r0, s.z1 - s.z0) <= kProfileTol;
                             }),
              spans.end());
  const double area2 = TwiceArea(spans);
  // Written as a negated comparison so that a NaN area is refused as well.
  if (spans.size() < 2 || !(std::fabs(area2) > kProfileTol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (area2 < 0) Reverse(&spans);

  // Counter-clockwise, the loop runs down the axis once; the outer chain
  // follows from the tip up to the top.
  size_t axis = spans.size();
  for (size_t i = 0; i < spans.size(); ++i) {
    if (OnAxis(spans[i])) {
      // A second axis span, or one that runs upwards, is refused. An axis given in two parts, such
      // as (0, 10) to (0, 5) to (0, 0), therefore fails too.
      if (axis != spans.size() || spans[i].z1 >= spans[i].z0) return ErrorFail(ERR_BAD_ARG, kSrc);
      axis = i;
    }
  }
  if (axis == spans.size()) return ErrorFail(ERR_BAD_ARG, kSrc);

  CsShape_t shape;
  shape.zMin = std::numeric_limits<double>::infinity();
  std::vector<CsPiece_t> pieces;
  // Starts just after the axis span and wraps round. With four spans and the axis at index 2, the
  // order is 3, 0, 1.
  for (size_t k = 1; k < spans.size(); ++k) {
    const Span& s = spans[(axis + k) % spans.size()];
    if (s.z1 < s.z0 - kProfileTol) return ErrorFail(ERR_BAD_ARG, kSrc);
    if (s.arc != 0) {
      // z rises along the arc only on the centre's outer side (counter-
      // clockwise) or inner side (clockwise), and a hollow arc must stay off
      // the far side of the axis.
      const double sweep = ArcSweep(s);
      // An arc of more than half a turn cannot rise along its whole length.
      if (std::fabs(sweep) > M_PI + 1e-9) return ErrorFail(ERR_BAD_ARG, kSrc);
      const double side = s.arc > 0 ? 1 : -1;
      if (side * (s.r0 - s.cr) < -kProfileTol * (1 + s.rad) || side * (s.r1 - s.cr) < -kProfileTol * (1 + s.rad)) {
        return ErrorFail(ERR_BAD_ARG, kSrc);
      }
      // The arc reaches its smallest radius, cr - rad, only if it passes the height of its centre.
      // With cr 3 and rad 5 that radius would be -2, across the axis.
      if (s.arc < 0 && s.cr - s.rad < -kProfileTol && s.z0 < s.cz && s.z1 > s.cz) return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    AppendPieces(s, &pieces);
  }
  if (pieces.empty()) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The chain must not fold back on itself along a level: two level pieces
  // in a row running opposite ways overlap.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    const CsPiece_t& a = pieces[i];
    const CsPiece_t& b = pieces[i + 1];
    const bool levelA = a.rad == 0 && std::fabs(a.z1 - a.z0) <= kProfileTol;
    const bool levelB = b.rad == 0 && std::fabs(b.z1 - b.z0) <= kProfileTol;
    // Going out from r = 0 to 10 and straight back to 4 on one level gives 10 * -6, which is
    // refused; two steps in the same direction pass.
    if (levelA && levelB && (a.r1 - a.r0) * (b.r1 - b.r0) < 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  }

  CsBand_t band{0, 0, {}, 0};
  // Ends the band being collected: its height range comes from its first and last pieces, so
  // pieces must be added in rising order. Bands no taller than the tolerance are dropped, and a
  // call with no pieces does nothing.
  auto close = [&]() {
    if (band.pieces.empty()) return;
    band.z0 = band.pieces.front().z0;
    band.z1 = band.pieces.back().z1;
    if (band.z1 - band.z0 > kProfileTol) shape.bands.push_back(band);
    band = CsBand_t{0, 0, {}, 0};
  };
  for (const CsPiece_t& p : pieces) {
    shape.radius = std::max({shape.radius, p.r0, p.r1});
    // An arc that crosses its centre's height bulges past both ends, so its widest point is cr +
    // rad.
    if (p.rad > 0 && p.z0 <= p.cz && p.z1 >= p.cz) shape.radius = std::max(shape.radius, p.cr + p.rad);
    shape.height = std::max({shape.height, p.z0, p.z1});
    shape.zMin = std::min({shape.zMin, p.z0, p.z1});
    shape.reach = std::max(shape.reach, PieceReach(p));
    // Level pieces join no band, because CsBandDistance supplies flat caps itself. A flat-ended
    // cylinder (0, 0), (5, 0), (5, 20), (0, 20) thus yields one band from 0 to 20 with a single
    // vertical piece.
    if (p.rad == 0 && std::fabs(p.z1 - p.z0) <= kProfileTol) {
      close();  // a step
      continue;
    }
    if (!band.pieces.empty()) {
      double ar = 0, az = 0, br = 0, bz = 0;
      Tangent(band.pieces.back(), true, &ar, &az);
      Tangent(p, false, &br, &bz);
      // On a counter-clockwise chain a left turn stays convex. A 45 degree cone running into a
      // vertical wall gives +0.707 and stays in one band; a vertical wall flaring out at 45
      // degrees gives -0.707 and starts a new one.
      if (ProfileCross(ar, az, br, bz) < -1e-12) close();  // a bend inwards
    }
    band.pieces.push_back(p);
    band.reach = std::max(band.reach, PieceReach(p));
  }
  close();
  if (shape.bands.empty()) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = std::move(shape);
  return ERR_OK;
}

// Signed distance to one band, negative inside, for a point rho from the axis at height h. The
// boundary is the two flat caps plus the outer pieces; the axis is not a wall and adds no
// distance.
double CsBandDistance(const CsBand_t& band, double rho, double h) {
  const CsPiece_t& lo = band.pieces.front();
  const CsPiece_t& hi = band.pieces.back();
  double d = std::min(SegmentDistance(0, band.z0, lo.r0, band.z0, rho, h),
                      SegmentDistance(0, band.z1, hi.r1, band.z1, rho, h));
  for (const CsPiece_t& p : band.pieces) d = std::min(d, PieceDistance(p, rho, h));
  const bool inside = h >= band.z0 && h <= band.z1 && rho <= OuterRadius(band, h);
  return inside ? -d : d;
}

// The bands form a union, so the smallest signed distance wins. Near a face shared by two bands
// the depth is understated: with radius 5 below z = 10 and radius 10 above, the point on the axis
// at 9.9 gives -0.1. A shape without bands, as a soup tool has, gives infinity.
double CsShapeDistance(const CsShape_t& shape, double rho, double h) {
  double d = std::numeric_limits<double>::infinity();
  for (const CsBand_t& b : shape.bands) d = std::min(d, CsBandDistance(b, rho, h));
  return d;
}

ErrorKind CsToolFromProfile(const CsSpan_t* spans, int32_t count, CsTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  CsShape_t shape;
  ErrorKind rc = CsShapeFromProfile(spans, count, &shape);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CsTool_t* tool = new (std::nothrow) CsTool_t;
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  tool->shape = std::move(shape);
  // The caller's spans are kept as given, because CsToolStore hands them out and CsToolFromStored
  // rebuilds the shape from them.
  tool->spans.assign(spans, spans + count);
  *out = tool;
  return ERR_OK;
}

ErrorKind CsToolFromSoup(const Vec3_t* corners, int32_t triangleCount, double voxelSize, CsTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (!(voxelSize > 0) || !std::isfinite(voxelSize)) return ErrorFail(ERR_BAD_ARG, kSrc);
  openvdb::FloatGrid::Ptr grid;
  // The loop below reads the corners without checking them, so it must stay after this call has
  // accepted them.
  ErrorKind rc = CsSoupLevelSet(corners, triangleCount, voxelSize, &grid);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CsTool_t* tool = new (std::nothrow) CsTool_t;
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  CsShape_t& s = tool->shape;
  s.zMin = std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < 3 * triangleCount; ++i) {
    const Vec3_t& p = corners[i];
    // A triangle never extends farther from the axis or the origin than its farthest corner, so
    // the corners alone bound the soup. No bands are made: the voxel grid carries the form.
    s.radius = std::max(s.radius, std::hypot(p.x, p.y));
    s.height = std::max(s.height, p.z);
    s.zMin = std::min(s.zMin, p.z);
    s.reach = std::max(s.reach, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
  }
  tool->solid = grid;
  // The voxel size and corners are what CsToolStore needs to have the same tool voxelised again.
  tool->soupVoxel = voxelSize;
  tool->corners.assign(corners, corners + 3 * static_cast<size_t>(triangleCount));
  *out = tool;
  return ERR_OK;
}

namespace {

// Whether the segments p0-p1 and q0-q1 meet (touching counts).
bool SegmentsMeet(double p0x, double p0y, double p1x, double p1y, double q0x, double q0y, double q1x, double q1y) {
  auto orient = [](double ax, double ay, double bx, double by, double cx, double cy) {
    const double c = ProfileCross(bx - ax, by - ay, cx - ax, cy - ay);
    return c > 0 ? 1 : c < 0 ? -1 : 0;
  };
  auto within = [](double ax, double ay, double bx, double by, double cx, double cy) {
    return std::min(ax, bx) <= cx && cx <= std::max(ax, bx) && std::min(ay, by) <= cy && cy <= std::max(ay, by);
  };
  const int o1 = orient(p0x, p0y, p1x, p1y, q0x, q0y), o2 = orient(p0x, p0y, p1x, p1y, q1x, q1y);
  const int o3 = orient(q0x, q0y, q1x, q1y, p0x, p0y), o4 = orient(q0x, q0y, q1x, q1y, p1x, p1y);
  // Each segment's ends fall on different sides of the other, or one end lies on its line.
  // Segments on one common line give four zeros and need the box test below: (0, 0)-(4, 0) and (2,
  // 0)-(6, 0) meet because (2, 0) lies within the first.
  if (o1 != o2 && o3 != o4) return true;
  return (o1 == 0 && within(p0x, p0y, p1x, p1y, q0x, q0y)) || (o2 == 0 && within(p0x, p0y, p1x, p1y, q1x, q1y)) ||
         (o3 == 0 && within(q0x, q0y, q1x, q1y, p0x, p0y)) || (o4 == 0 && within(q0x, q0y, q1x, q1y, p1x, p1y));
}

}  // namespace

// An insert's corners are at most this many: the crossing check is
// quadratic in them, and a real insert has a handful.
constexpr int32_t kInsertCornerCap = 4096;

// Turns a list of (a, r) corner pairs into a simple counter-clockwise polygon with its bounds and
// its low and high limits. Repeated corners are dropped first, as the area and crossing tests need
// true edges. *out is untouched on a failure.
ErrorKind CsInsertShapeMake(const CsInsert_t* insert, CsInsertShape_t* out) {
  if (insert == nullptr || out == nullptr || insert->points == nullptr || insert->count < 3 ||
      insert->count > kInsertCornerCap) {
    return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  for (double v : {insert->low, insert->high}) {
    if (!std::isfinite(v) || std::fabs(v) > kCsCoordLimit) return ErrorFail(ERR_BAD_ARG, kSrc);
  }
  if (!(insert->high > insert->low)) return ErrorFail(ERR_BAD_ARG, kSrc);
  CsInsertShape_t shape;
  for (int32_t i = 0; i < insert->count; ++i) {
    const double a = insert->points[2 * i], r = insert->points[2 * i + 1];
    if (!std::isfinite(a) || !std::isfinite(r) || std::fabs(a) > kCsCoordLimit || std::fabs(r) > kCsCoordLimit) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }
    // A repeated corner says nothing.
    if (!shape.a.empty() && std::hypot(a - shape.a.back(), r - shape.r.back()) <= kProfileTol) continue;
    shape.a.push_back(a), shape.r.push_back(r);
  }
  // A list that closes itself by repeating its first corner loses the repeat here: a square given
  // as five points becomes four.
  while (shape.a.size() > 1 && std::hypot(shape.a.front() - shape.a.back(), shape.r.front() - shape.r.back()) <= kProfileTol) {
    shape.a.pop_back(), shape.r.pop_back();
  }
  const size_t n = shape.a.size();
  if (n < 3) return ErrorFail(ERR_BAD_ARG, kSrc);
  double area2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area2 += shape.a[i] * shape.r[j] - shape.a[j] * shape.r[i];
  }
  if (!(std::fabs(area2) > kProfileTol)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Edges that are not neighbours must not meet.
  for (size_t i = 0; i < n; ++i) {
    const size_t i1 = (i + 1) % n;
    for (size_t j = i + 2; j < n; ++j) {
      const size_t j1 = (j + 1) % n;
      // The last edge ends where edge 0 starts, so that pair are neighbours too and would count as
      // touching. For a square only the pairs 0-2 and 1-3 are tested.
      if (j1 == i) continue;
      if (SegmentsMeet(shape.a[i], shape.r[i], shape.a[i1], shape.r[i1], shape.a[j], shape.r[j], shape.a[j1],
                       shape.r[j1])) {
        return ErrorFail(ERR_BAD_ARG, kSrc);
      }
    }
  }
  // Both arrays are reversed together, since a corner is the same index in each.
  if (area2 < 0) std::reverse(shape.a.begin(), shape.a.end()), std::reverse(shape.r.begin(), shape.r.end());
  shape.low = insert->low, shape.high = insert->high;
  shape.aMin = *std::min_element(shape.a.begin(), shape.a.end());
  shape.aMax = *std::max_element(shape.a.begin(), shape.a.end());
  shape.rMin = *std::min_element(shape.r.begin(), shape.r.end());
  shape.rMax = *std::max_element(shape.r.begin(), shape.r.end());
  *out = std::move(shape);
  return ERR_OK;
}

// Signed distance to a closed polygon, negative inside, in either orientation. The sign comes from
// counting the edges crossed to the right of the point: in the square from 0 to 2, the point (1,
// 1) crosses only the edge at x = 2, so it is inside and the result is -1.
double CsPolygonDistance(const double* xs, const double* ys, size_t n, double x, double y) {
  double d = std::numeric_limits<double>::infinity();
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    d = std::min(d, SegmentDistance(xs[j], ys[j], xs[i], ys[i], x, y));
    // The one-sided comparison counts a corner level with the point once, not twice, and skips
    // horizontal edges, so the division never meets a zero height difference.
    if ((ys[i] > y) != (ys[j] > y) && x < xs[j] + (xs[i] - xs[j]) * (y - ys[j]) / (ys[i] - ys[j])) inside = !inside;
  }
  return inside ? -d : d;
}

ErrorKind CsToolFromInsert(const CsInsert_t* insert, CsTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  CsInsertShape_t shape;
  ErrorKind rc = CsInsertShapeMake(insert, &shape);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  CsTool_t* tool = new (std::nothrow) CsTool_t;
  if (tool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  tool->isInsert = true;
  tool->insert = std::move(shape);
  *out = tool;
  return ERR_OK;
}

// The pointer refers into the tool and is valid only while the tool lives; other kinds of tool
// give null.
const CsInsertShape_t* CsToolInsert(const CsTool_t* tool) {
  return tool != nullptr && tool->isInsert ? &tool->insert : nullptr;
}

bool CsToolCutting(const CsTool_t* tool) { return tool != nullptr && tool->cutting; }

ErrorKind CsBodySetCutting(CsTool_t* body, bool cutting) {
  if (body == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  body->cutting = cutting;
  return ERR_OK;
}

// Saves what the makers take rather than what they derive, so voxels and bands are rebuilt on
// loading. An insert is the exception: its cleaned, counter-clockwise polygon is saved, not the
// caller's list.
ErrorKind CsToolStore(const CsTool_t* tool, CsStoredTool_t* out) {
  if (tool == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = CsStoredTool_t{};
  out->cutting = tool->cutting ? 1 : 0;
  if (tool->isInsert) {
    out->kind = kCsStoredInsert;
    for (size_t i = 0; i < tool->insert.a.size(); ++i) {
      out->points.push_back(tool->insert.a[i]);
      out->points.push_back(tool->insert.r[i]);
    }
    out->low = tool->insert.low, out->high = tool->insert.high;
  } else if (tool->solid) {
    out->kind = kCsStoredSoup;
    out->corners = tool->corners;
    out->voxel = tool->soupVoxel;
  } else {
    out->kind = kCsStoredProfile;
    out->spans = tool->spans;
  }
  return ERR_OK;
}

namespace {
// The most spans, triangles or corners a maker takes (its count is an int32).
constexpr size_t kStoredCountMax = static_cast<size_t>(std::numeric_limits<int32_t>::max());
}  // namespace

ErrorKind CsToolFromStored(const CsStoredTool_t& stored, CsTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (stored.cutting != 0 && stored.cutting != 1) return ErrorFail(ERR_BAD_ARG, kSrc);
  // An unknown kind, or an array whose length does not divide into whole triangles or corners,
  // matches no branch and leaves this error standing. The size limits are tested before the counts
  // are narrowed to int32_t.
  ErrorKind rc = ERR_BAD_ARG;
  if (stored.kind == kCsStoredProfile && stored.spans.size() <= kStoredCountMax) {
    rc = CsToolFromProfile(stored.spans.data(), static_cast<int32_t>(stored.spans.size()), out);
  } else if (stored.kind == kCsStoredSoup && stored.corners.size() % 3 == 0 &&
             stored.corners.size() / 3 <= kStoredCountMax) {
    rc = CsToolFromSoup(stored.corners.data(), static_cast<int32_t>(stored.corners.size() / 3), stored.voxel, out);
  } else if (stored.kind == kCsStoredInsert && stored.points.size() % 2 == 0 &&
             stored.points.size() / 2 <= kStoredCountMax) {
    const CsInsert_t insert{stored.points.data(), static_cast<int32_t>(stored.points.size() / 2), stored.low,
                            stored.high};
    rc = CsToolFromInsert(&insert, out);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  (*out)->cutting = stored.cutting == 1;
  return ERR_OK;
}

ErrorKind CsToolCopy(const CsTool_t* tool, CsTool_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (tool == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  return CsGuarded([&]() -> ErrorKind {
    // The copy is owned locally until it is complete, so an exception midway frees it and *out
    // stays null. Fields are copied one by one, so a field added to CsTool_t must be added here as
    // well.
    auto copy = std::make_unique<CsTool_t>();
    copy->shape = tool->shape;
    // The grid sits behind a shared pointer; copying the pointer alone would leave both tools
    // using the same voxels.
    if (tool->solid) copy->solid = tool->solid->deepCopy();
    copy->isInsert = tool->isInsert;
    copy->insert = tool->insert;
    copy->cutting = tool->cutting;
    copy->corners = tool->corners;
    copy->soupVoxel = tool->soupVoxel;
    copy->spans = tool->spans;
    *out = copy.release();
    return ERR_OK;
  });
}

void CsToolFree(CsTool_t** tool) {
  if (tool == nullptr) return;
  delete *tool;
  *tool = nullptr;
}
