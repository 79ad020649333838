// The tool shape model and the per-shape contact solvers behind the
// dispatchers of TposShape.h (points), TposPlane.h (planes) and
// TposSegment.h (segments).
//
// Every solver works with a vertical tool whose axis passes through the
// query point (x, y) and whose tip, the lowest point of its profile, sits at
// the height being sought. A solver's position output is always
// (query x, query y, tip height); without a contact the height is -DBL_MAX
// and found (or the end code) is 0. Heights of the profile are measured
// upward from the tip, radii from the axis.
//
// The solvers read the tool only through TposShape_t, filled once from the
// tool record by TposShapeRead, so the mapping from record fields to shape
// values lives in one place.
#pragma once

#include <cmath>
#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "tools/mtool.h"

// Shape values of a milling tool as the solvers see it.
struct TposShape_t {
  int32_t kind;       // ToolKind
  double R;           // cutting radius (corner-centre radius of the tapered corner kind)
  double r;           // corner radius
  double Rl;          // radius of the lower shape of a tapered tool, 0 untapered
  double Rb;          // cone radius at its lower end
  double Rt;          // cone radius at the flute top
  double hb;          // height of the cone's lower end; also the drop height d4 of shape 4
  double Lc;          // cone length along the axis
  double Lf;          // flute length
  double tanA, sinA, cosA;  // of the taper half-angle
  double Ds;          // shank diameter
  double hs;          // height above the tip where the shank begins
  double c4;          // inner corner of shape 4: no record field holds it, always 0
  double d4;          // drop of shape 4's outer corner
  double allowance;   // growth of an enlarged tool copy
  int32_t shankWithin;  // 1: the shank can never touch before the cutting part
};

// Tolerances of the solvers.
constexpr double kTposTol = 1e-14;         // lengths, parameters and heights
constexpr double kTposTolSq = 1e-28;       // squared lengths near zero
constexpr double kTposVertical = 5e-7;     // |n.z| under which a plane counts as vertical
constexpr double kTposConvTol = 1e-6;      // the conversions' near-axis and rim tolerance
constexpr double kTposFlatRimNormal = 9.999999999999999e-6;  // the flat rim of TposContNormal
constexpr double kTposSearchTol = 1e-6;    // convergence of the corner ring searches

// The reach a search gathers elements within: the tool's largest radius R
// and the solvers' tolerance, as the solvers count a point at R touched.
inline double TposSearchReach(double R) { return R + kTposTol * std::fmax(1.0, R); }

// Length of (x, y); the solvers' inputs are finite and far from overflow.
inline double TposLenXY(double x, double y) { return std::sqrt(x * x + y * y); }

void TposShapeRead(const MTool_t* tool, TposShape_t* shape);

// 1 when the kind has a cone after its lower shape (or is the cone alone).
int TposShapeHasCone(int32_t kind);

// A lower bound on the height above the tip at which the tool's surface
// stands anywhere at XY distance d or farther from the axis: each piece of
// the profile (the lower shape, the cone with its rims, a shank wider than
// the cutter) rises with the distance, so the least of the pieces' heights
// at max(d, piece start) bounds every contact out there. A point of the part
// at height z and XY distance at least d therefore holds the tip no higher
// than z minus this. 0 for kinds whose profile is not modelled piecewise
// here (shape 4 and the kinds without a cutting shape), and at most the
// true height by a rounding error: callers keep a margin.
double TposShapeLowestHeight(const TposShape_t* s, double d);

// ---- points (TposShape.cpp) ----
ErrorKind TposPointFlat(const double query[2], double radius, const Vec3_t* p, Vec3_t* position, int32_t* found);
ErrorKind TposPointBall(const double query[2], double radius, const Vec3_t* p, Vec3_t* position, int32_t* found);
ErrorKind TposPointCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p,
                          Vec3_t* position, int32_t* found);
ErrorKind TposPointCone(const double query[2], const TposShape_t* tool, const Vec3_t* p, Vec3_t* position,
                        int32_t* found);
ErrorKind TposVertexContactShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* p,
                                  Vec3_t* position, int32_t* found);
// The outer reach of shape 4's sphere: (R - c4) + (R - c4) c4 / (r - c4), the
// second term 0 when c4 is 0 or r equals c4.
double TposShape4Reach(double R, double r, double c4);

// ---- planes (TposPlane.cpp); the normal is a unit vector, only copies are turned ----
ErrorKind TposPlaneFlat(const double query[2], double radius, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                        Vec3_t* contact, Vec3_t* position, int32_t* found);
ErrorKind TposPlaneBall(const double query[2], double radius, const Vec3_t* planePoint, const Vec3_t* planeNormal,
                        Vec3_t* contact, Vec3_t* position, int32_t* found);
ErrorKind TposPlaneCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* planePoint,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found);
ErrorKind TposPlaneCone(const double query[2], double hb, double Rt, double Rb, double tanA, double Lc,
                        const Vec3_t* planePoint, const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position,
                        int32_t* found);
ErrorKind TposPlaneShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* planePoint,
                          const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found);
// The corner formula alone, for an upward normal neither horizontal nor
// vertical; no checks.
ErrorKind TposPlaneCornerAt(const double query[2], double innerRadius, double cornerRadius, const Vec3_t* planePoint,
                            const Vec3_t* planeNormal, Vec3_t* contact, Vec3_t* position, int32_t* found);

// ---- segments (TposSegment.cpp); end codes 0 none, 1 p0, 2 p1, 3 inside ----
ErrorKind TposSegmentFlat(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact,
                          Vec3_t* position, int32_t* endCode);
ErrorKind TposSegmentBall(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact,
                          Vec3_t* position, int32_t* endCode);
ErrorKind TposSegmentCorner(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                            const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* endCode);
// The highest tip the cone flank and its rims force over the segment.
ErrorKind TposSegmentCone(const double query[2], const TposShape_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                          Vec3_t* contact, Vec3_t* position, int32_t* endCode);
ErrorKind TposSegmentShape4(const double query[2], double R, double r, double c4, double d4, const Vec3_t* p0,
                            const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* endCode);
// The corner ring alone (radii from outer - corner to outer) against the
// segment: the highest tip over the stretches of the segment that lie over
// the ring, where the tip height is concave along the segment, found by
// bisection on the sign of its slope; the stretches' ends are candidates
// too, so a contact exactly at the outer radius is kept.
ErrorKind TposSegmentTorus(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                           const Vec3_t* p1, Vec3_t* contact, Vec3_t* position, int32_t* found);
// The higher (lower) crossing of the segment's line with the vertical
// cylinder of the radius around the query axis.
ErrorKind TposSegmentCylinderHigh(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1,
                                  Vec3_t* point, Vec3_t* position, int32_t* found);
ErrorKind TposSegmentCylinderLow(const double query[2], double radius, const Vec3_t* p0, const Vec3_t* p1,
                                 Vec3_t* point, Vec3_t* position, int32_t* found);
// The cone point solver at 100 samples from the higher end (code 1).
ErrorKind TposSegmentConeSampled(const double query[2], const TposShape_t* tool, const Vec3_t* p0, const Vec3_t* p1,
                                 Vec3_t* contact, Vec3_t* position, int32_t* endCode);
// The corner ring by fixed-point iteration over corner-plane contacts.
ErrorKind TposSegmentCornerIterative(const double query[2], double outerRadius, double cornerRadius,
                                     const Vec3_t* p0, const Vec3_t* p1, Vec3_t* contact, Vec3_t* position,
                                     int32_t* found);
// The iteration's start: between the lower crossings of the outer cylinder
// and of the inner one, weighted by the segment's slope. found 0 when the
// line reaches neither.
ErrorKind TposSegmentCornerStart(const double query[2], double outerRadius, double cornerRadius, const Vec3_t* p0,
                                 const Vec3_t* p1, Vec3_t* start, int32_t* found);
// Foot of point on the line a-b in XY (dims 2) or in space (dims 3), its
// parameter and distance; a itself (parameter 0) for a line shorter than
// 1e-14.
void TposProjectOnLine(const Vec3_t* point, const Vec3_t* a, const Vec3_t* b, int32_t dims, Vec3_t* foot, double* t,
                       double* dist);
