// The fillet: a corner whose parts carry a circular cross-section through
// three points (start, a middle point, end). A part's height is the rise from
// arc start to arc end along the axis, its width the distance of the arc
// start from the line up the axis through the arc end. Parts that a
// recogniser split along one edge merge (Merge).
//
// Record (after the typed header): int32 class version (1 or 2), the corner
// record (features/MachCornerFeature.h), and in version 2 the int32 fillet
// flag. Part record: int32 version 2, the corner part record, then arc start,
// middle and end (3 doubles each); version 1 has two discarded doubles in
// their place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "features/MachCornerFeature.h"

constexpr int32_t kMachFilletVersion = 2;
constexpr int32_t kMachFilletPartVersion = 2;
// Arc ends within this of each other give a part no height.
constexpr double kMachFilletSamePoint = 1e-14;
// An arc start whose parameter along the axis from the arc end is at most
// this lies at the arc end's height or below it.
constexpr double kMachFilletSnapParameter = 1e-14;

class CMachFilletFeaturePart : public CMachCornerFeaturePart {
 public:
  // Points zero.
  CMachFilletFeaturePart();
  CMachFilletFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide, Trace_t* start,
                         Trace_t* end, const std::vector<CMachFeature3DBoundaryPart*>& boundary,
                         const Vec3_t& arcStart, const Vec3_t& arcMid, const Vec3_t& arcEnd);

  // |(arcEnd - arcStart) . axis|.
  double GetHeight(const Vec3_t& axis) override;
  double GetMinWidth(const Vec3_t& axis) override;
  // The distance from arcStart to the line up the axis from arcEnd, taken
  // not below arcEnd (the straight distance when arcStart is not above it).
  double GetWidth(const Vec3_t& axis) override;
  ErrorKind GetZRange(const CvFrame_t* frame, const Vec3_t& axis, double* bottom, double* top) override;
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;

  // The radius of the arc through the three points; 0 when they make none.
  double GetRadius() const;
  // Joins the other part's end curves onto this part's (start with start and
  // end with end when the start curves meet within the gap, else crosswise),
  // takes over its lower curve, lower-side flag and boundary parts (the
  // other's entries become null) and moves arcEnd to the other's, projected
  // onto this part's arc plane. Works on copies: on any failure this part
  // is as it was. ERR_BAD_ARG for a missing part or end curve, ERR_FAILED for
  // end curves farther apart than the gap.
  ErrorKind Merge(CMachFilletFeaturePart* other, double gap);

  Vec3_t arcStart;
  Vec3_t arcMid;
  Vec3_t arcEnd;
};

class CMachFilletFeature : public CMachCornerFeature {
 public:
  // Fillet flag 1.
  CMachFilletFeature();
  CMachFilletFeature(int32_t filletFlag, const Vec3_t& axis, double chainGap);
  // Takes every part of the list over and nulls the list's entries.
  CMachFilletFeature(int32_t filletFlag, std::vector<CMachCornerFeaturePart*>* parts, const Vec3_t& axis,
                     double chainGap);

  // A fillet read from a version-1 record writes version 1 (no flag).
  ErrorKind Write(FILE* stream) override;
  // ERR_READ for a class version other than 1 and 2.
  ErrorKind Read(FILE* stream) override;
  MachFeatureType GetType() override { return MACHFEATURE_FILLET; }
  int GetCategory() override { return 2; }

  // The largest part radius, from 0.
  double GetMaxRadius();

  int32_t filletFlag;

 protected:
  CMachCornerFeaturePart* NewPart() override;
};

// The trace functions of the fillet merge. `kind` is the pairing of
// TraceNearestEnds: 0 end of first at start of second, 1 end at end, 2 start
// at start, 3 start of first at end of second; the joint's repeated vertex
// goes. The result is handed out in *out and both handles are emptied (any
// other kind: the first is the result, the second left alone). ERR_BAD_ARG
// for a missing handle or trace.
ErrorKind TraceJoinAtEnds(int32_t kind, Trace_t** first, Trace_t** second, Trace_t** out);
// *endIsNearer 1 when the second trace's end lies at most as far from the
// first trace as its start. ERR_BAD_ARG for a null trace.
ErrorKind TraceEndIsNearer(const Trace_t* first, const Trace_t* second, int* endIsNearer);
// The second trace's start when its end is nearer the first trace, else its
// end. ERR_BAD_ARG for a null trace.
ErrorKind TraceFarEndPoint(const Trace_t* first, const Trace_t* second, Vec3_t* point);
