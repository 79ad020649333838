// The hole feature: one hole shape, a profile curve in the hole's own frame
// from the top down, standing at one or more placements.
//
// The hole profile lies in the hole's local XZ plane: x is the distance from
// the axis, z the height along it, y 0; it runs from the top downwards and its
// depth is the height of its box. A placement's origin o and axis rows M map a
// local point q to the part as M^T (o + q).
//
// The profile analysis reads the profile as steps (two consecutive vertices
// whose heights differ) and levels (its distinct heights); holes of the same
// shape, axis and top plane merge into one hole standing at every placement.
// Steps are handed out as owned objects: whoever receives a list or a single
// step owns it.
//
// Record (after the typed header): the base record, then int32 class version
// (1), int32 has-profile flag, and when 1 the profile as a trace record of
// trace-archive version 8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "base/vec.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

// The hole's record version, and the trace version of its profile.
constexpr int32_t kMachHoleRecordVersion = 1;
constexpr double kMachHoleProfileTraceVersion = 8.0;

// The most sectors a revolved hole mesh takes, whatever the tolerance.
constexpr int32_t kMachHoleMaxSectors = 10000;
// The fewest: a triangle's worth.
constexpr int32_t kMachHoleMinSectors = 3;

// The no-radius values of CMachHoleFeature::GetRadiusAtDepth: where the
// smallest (largest) radius was asked and none was found.
constexpr double kMachHoleNoRadiusSmallest = 3.4e38;
constexpr double kMachHoleNoRadiusLargest = -3.4e38;

// Vertices whose heights differ by more than this make a step.
constexpr double kHoleStepHeightTolerance = 1e-8;
// Heights more than this apart are different levels.
constexpr double kHoleLevelTolerance = 1e-6;
// The margin of a step's height range and of its fractions.
constexpr double kHoleStepMargin = 1e-7;
// Lengths, step ends and the band of the smallest radius: the double just
// below 1e-5, as the hole comparisons have always used it.
constexpr double kHoleShapeTolerance = 9.999999999999999e-6;
// Boxes of two shapes, tops in one plane, a first segment that keeps its
// radius, and a band of heights too narrow to hold a vertex.
constexpr double kHoleProfileTolerance = 1e-6;

// One step of a hole profile: the earlier vertex (the upper end of a profile
// that runs downwards), the later one, and its number among the steps of its
// profile.
struct HoleStep {
  Vec3_t upper;
  Vec3_t lower;
  int32_t index;

  double GetDepth() const;
  // The height at the fraction t of the step from its upper end; the lower
  // end's height for a t outside (-1e-7, 1.0000001).
  double GetZAtFraction(double t) const;
  // The fraction of the step above height a; -1 when the step ends below b
  // by more than it starts below a.
  double GetFraction(double a, double b) const;
  // z within the step's heights, 1e-7 beyond either end counting.
  bool ContainsZ(double z) const;
  // The step keeps its radius within the tolerance.
  bool IsStraight(double tolerance) const;
  // Both ends within the tolerance of the other's; false for null.
  bool IsEqual(const HoleStep* other, double tolerance) const;
};
using HoleStepList = std::vector<std::unique_ptr<HoleStep>>;

class CMachHoleFeature : public CMachFeature {
 public:
  CMachHoleFeature();
  // Takes the profile over, moves it by -origin and places the hole once with
  // the frame's axes at the origin.
  CMachHoleFeature(Trace_t* profile, const CvFrame_t* frame, const Vec3_t* origin);
  // A straight hole of the radius down to the depth, its top at the centre
  // and its axis the given one. The placement's origin is M * centre, so that
  // its position M^T o, which every query reads, is the centre whatever the
  // axis. An axis of no length leaves the hole without placement, a radius or
  // depth that is not finite and positive without profile.
  CMachHoleFeature(const Vec3_t* centre, const Vec3_t* axis, double radius, double depth);
  ~CMachHoleFeature() override;

  // The base record and the hole's own fields; a class version other than 1
  // is ERR_READ. A profile read replaces the one the hole had.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;

  MachFeatureType GetType() override { return MACHFEATURE_HOLE; }
  // zmax - zmin of the profile's box; 0 without a profile.
  double GetDepth() override;
  // The profile's radius at height z (clamped into the profile's height
  // range): the smallest (largest = 0) or largest (largest = 1) distance of
  // the profile from the axis there; the no-radius value when none is found.
  double GetRadiusAtDepth(int32_t largest, double z);
  // True when the profile's first segment changes radius by more than the
  // tolerance.
  bool HasRadius(double tolerance);
  double GetTopRadius();
  double GetBottomRadius();
  // HasRadius, and then z of the profile's second vertex and x of its first
  // and second.
  bool GetFirstSegment(double tolerance, double* lowerZ, double* upperRadius, double* lowerRadius);
  // HasRadius, and then the first segment's angle atan((x0 - x1) / z1) in
  // degrees.
  bool GetFirstSegmentAngle(double tolerance, double* degrees);
  // The first placement's position M^T o; ERR_EMPTY without placement.
  ErrorKind GetFirstPlacementPoint(Vec3_t* point);

  // One closed circle per placement, in placement order, owned by the
  // caller: radius GetRadiusAtDepth(0, d) (d clamped into the profile), the
  // centre |d| below the placement's top, mapped into the frame when one is
  // given, the circle's plane the placement's own axes (not mapped). Null
  // without profile, without a radius there, for a d that is not finite
  // (traced ERR_BAD_ARG) or on a failure (nothing half made is kept).
  TraceListNode_t* GetTracesAtDepth(const CvFrame_t* frame, double d);
  // One single-vertex trace per placement at M^T (o - d z): d measured
  // downwards from the top. Null without profile or placements, for a d that
  // is not finite, or on a failure.
  TraceListNode_t* GetCenterPointsAtDepth(const CvFrame_t* frame, double d);

  // The first placement's top and the profile's depth below it, along the
  // frame's Z when one is given; ERR_EMPTY without profile or placement.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  // The first placement's Z axis; (0, 0, 0) without placement.
  void GetAxis(Vec3_t* direction) override;
  // The circles at the top and at the bottom of every placement.
  ErrorKind BuildCurves(double tolerance) override;

  // Meshes. The sector count of the revolution is int(2 pi / acos(1 -
  // tolerance / r)), r the top radius, within kMachHoleMinSectors and
  // kMachHoleMaxSectors; a tolerance that is not finite and positive is
  // ERR_BAD_ARG, a hole without positive top radius, profile or placement
  // ERR_EMPTY, a profile vertex that is not finite or lies behind the axis
  // ERR_BAD_ARG. Nothing is handed out on a failure.
  //
  // The revolved walls of every placement (borrowed, kept while the
  // tolerance stays within 1e-14); null on a failure.
  Mesh_t* GetBodyMesh(double tolerance) override;
  // The top disks, meshed from the top circles as planar regions.
  ErrorKind BuildMesh(double tolerance, Mesh_t** mesh) override;
  // The watertight body of every placement: walls, and disks at the top and
  // the bottom made from the walls' own first and last rings (none for a
  // ring of radius 0), facing out of the hole.
  ErrorKind BuildClosedMesh(double tolerance, Mesh_t** mesh) override;
  // The pieces asked for, merged into one new mesh.
  ErrorKind BuildMeshParts(double tolerance, bool top, bool walls, bool bottom, Mesh_t** mesh);
  // The revolved walls of one placement, owned by the hole and kept for
  // every tolerance while the placement is in the list with the frame the
  // mesh was made for; a stale entry is freed and the mesh made again. Null
  // for a null placement or on a failure.
  Mesh_t* GetPlacementMesh(double tolerance, const MachFeaturePlacement* placement);

  // Profile analysis. The steps of a profile (this hole's or another's) in
  // profile order; none, traced ERR_BAD_ARG, for a null profile.
  static HoleStepList GetSteps(const Trace_t* profile);
  // The first step of this hole's profile that contains z; null when none
  // does or z is not finite.
  std::unique_ptr<HoleStep> GetStepAtDepth(double z);
  // The step of that number; null when there is none.
  std::unique_ptr<HoleStep> GetStep(int32_t index);
  // The distinct heights of a profile in profile order, each more than
  // kHoleLevelTolerance from the last kept; none, traced ERR_BAD_ARG, for a
  // null profile.
  static std::vector<double> GetZLevels(const Trace_t* profile);
  // The smallest radius of the hole between the two heights, clamped into
  // the profile: at a band narrower than kHoleProfileTolerance the radius at
  // its middle, else the radii kHoleShapeTolerance inside both heights and
  // every vertex strictly between them. DBL_MAX without a profile or for a
  // height that is not finite.
  double GetMinRadiusBetween(double z1, double z2);

  // Comparisons. The same vertex count and every vertex within the
  // tolerance of the other's moved back by the offset (none when null);
  // true for a hole without vertices and an other of none.
  bool IsSameProfile(double tolerance, const Vec3_t* offset, const Trace_t* otherProfile);
  // As many levels; with two each that is enough, with more the first
  // segments must both keep their radius or both change it.
  bool HasSameLevels(const Trace_t* otherProfile);
  // The same length and box (in the plane of the radius query) and the same
  // steps within kHoleShapeTolerance.
  bool HasSameShape(const Trace_t* otherProfile);
  // Moves every placement, in order, to the end of the other hole's list
  // when both have placements, their axes are one direction
  // (kMachFeatureAxisTolerance), their first placements' tops lie in one
  // plane across the other's axis (kHoleProfileTolerance) and the shapes are
  // the same. Both holes then draw new serial ids; the other drops its body
  // mesh and display curves (it stands at more places), this hole frees its
  // caches and placement meshes. False, and nothing changed, otherwise, and
  // for a null other or this hole itself.
  bool MergeInto(CMachHoleFeature* other);

  // Profile edits. Appends the point, met on the axis of the single
  // placement on its +Z side and lowered by offset along the axis, as a
  // profile vertex at the radius (in the placement's frame, its position M^T
  // o). False when the radius is not finite, negative or larger than the
  // hole's radius at its depth, without a profile, without exactly one
  // placement, or for a point off the axis or below the top.
  bool AppendAxisPoint(const Vec3_t* point, double radius, double offset);
  // Each vertex after the first takes the radius of the one before it (as
  // snapped) when it lies within min(10 tolerance, that radius / 50) of it.
  // ERR_EMPTY without a profile, ERR_BAD_ARG for a tolerance that is not
  // finite.
  ErrorKind SnapRadii(double tolerance);

  Trace_t* profile;  // owned, may be null
  // The revolved wall mesh per placement, filled on request, and the frame
  // each was made for.
  std::map<const MachFeaturePlacement*, Mesh_t*> placementMeshes;
  std::map<const MachFeaturePlacement*, CvFrame_t> placementMeshFrames;
};

// The number of sectors of a revolution at the tolerance about a hole of the
// top radius (see CMachHoleFeature's meshes).
ErrorKind HoleSectorCount(double tolerance, double radius, int32_t* count);
// Revolves the profile in `sectors` equal steps about the placement's axis
// into *mesh (made when null), the walls facing away from the axis; with
// `top` and `bottom` the first and last rings are closed with disks facing
// up and down the axis. Triangles with two coinciding corners (a vertex on
// the axis) are left out. On a failure a mesh made here is freed and *mesh
// stays as it was.
ErrorKind HoleRevolveProfile(const Trace_t* profile, int32_t sectors, const MachFeaturePlacement& placement, bool top,
                             bool bottom, Mesh_t** mesh);
// The wall triangles between two rings of as many points: (a[j-1], b[j-1],
// b[j]) and (a[j-1], b[j], a[j]) for each j from 1 on, each with its normal,
// those with two coinciding corners left out.
ErrorKind HoleStitchRings(const std::vector<Vec3_t>& a, const std::vector<Vec3_t>& b, Mesh_t* mesh);
