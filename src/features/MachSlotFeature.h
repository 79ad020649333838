// The slot base: a groove of a width and a depth along a centre curve on the
// part's top, with an axis pointing out of the material, and the machining
// boundary it is cut within. The three slot kinds (prismatic, T and V) derive
// from it. The base owns the common fields and record, the boundary trace,
// the flat mesh, the Z range, and the merging of two pieces of one straight
// slot into a new slot (the pieces a recogniser finds), which each kind's
// MergeWith drives.
//
// The end flags mark ends of the centre curve at which the slot may be
// entered or joined: merging needs a flag on each slot and, in three of its
// four cases, the flag on the joined end.
//
// Slot record (after the kind's int32 class version): int32 slot record
// version (2 written; 1 and 2 read), the base record, int32 has-curve flag
// and the centre curve (trace-archive version 8) when 1, width, depth and
// axis (5 doubles), int32 start flag, int32 end flag (each set when 1), int32
// has-boundary flag and, when not 0, the boundary: version 2 its record,
// version 1 a trace record wrapped into a boundary of tolerance
// kMachSlotV1BoundaryTolerance, depth 0 and part kind 2.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/record.h"
#include "base/vec.h"
#include "features/MachFeatureBoundary.h"
#include "features/MachiningFeature.h"
#include "mesh/mesh.h"
#include "trace/trace.h"

constexpr int32_t kMachSlotRecordVersion = 2;
// The tolerance a boundary read from a version-1 slot record gets: the double
// just below 1e-5.
constexpr double kMachSlotV1BoundaryTolerance = 9.999999999999999e-6;
// Straightness of a centre curve (on 1 - cos of its segments' directions) and
// parallel lines (on ||u . v| - 1|).
constexpr double kMachSlotStraightTolerance = 5e-7;
// Sizes of two slots that merge differ by at most this.
constexpr double kMachSlotSizeTolerance = 1e-14;
// A slot's start lies at most this far from the other slot's line to merge.
constexpr double kMachSlotLineTolerance = 1e-6;
// Facing ends closer than this are joined directly, without a connecting line.
constexpr double kMachSlotTouchingEnds = 1e-6;
// The gap at which a joined piece meets the connecting line.
constexpr double kMachSlotJoinGap = 1e-14;
// Decimals the Z range is rounded to.
constexpr int32_t kMachSlotZDecimals = 14;

// The frame at the start of the centre curve that sections and outlines are
// built in: start point S, unit tangent T, axis A, Nr = unit(T x A) to the
// right of the curve seen from +A, Nl = unit(A x T), curve length L and half
// width w.
struct MachSlotFrame {
  Vec3_t start;
  Vec3_t tangent;
  Vec3_t axis;
  Vec3_t right;
  Vec3_t left;
  double length;
  double halfWidth;
};

class CMachSlotFeature : public CMachFeature {
 public:
  // Everything zero, no curve, no boundary, flags clear.
  CMachSlotFeature();
  // Takes the curve and the boundary over.
  CMachSlotFeature(const Vec3_t& axis, Trace_t* centreCurve, CSlotFeatureBoundary* boundary, double width,
                   double depth, bool startFlag, bool endFlag);
  ~CMachSlotFeature() override;

  // The slot record (see the header comment); the kinds write their class
  // version first and their own sizes after it.
  ErrorKind Write(FILE* stream) override;
  // ERR_FAILED for a slot record version other than 1 and 2; what was read
  // before a failure stays.
  ErrorKind Read(FILE* stream) override;
  // The flat mesh of the boundary trace (arcs made lines within the
  // tolerance). ERR_BAD_ARG for a null out, ERR_EMPTY without boundary.
  ErrorKind BuildMesh(double tolerance, Mesh_t** mesh) override;
  // top: z of the curve's start (in the frame when one is given), bottom: top
  // - depth, both rounded to 14 decimals. ERR_EMPTY without curve.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  MachFeatureType GetType() override = 0;
  int GetCategory() override = 0;

  // A new feature (the caller's) joining this slot and the other, each kind
  // under its own rules; status 0 and no feature when they do not merge. The
  // sub-features of this slot move to the new one. -100 in the base.
  virtual ErrorKind MergeWith(CMachSlotFeature* other, CMachSlotFeature** merged);
  // The open cross-section at the start of the centre curve (the caller's);
  // -100 in the base.
  virtual ErrorKind GetSideCurves(Trace_t** out);

  // The boundary's machining trace, in the frame when one is given (the
  // caller's). ERR_BAD_ARG for a null out, ERR_EMPTY without boundary.
  ErrorKind GetBoundaryTrace(const CvFrame_t* frame, Trace_t** out, bool mark);
  // The ends of the centre curve; ERR_EMPTY without curve.
  ErrorKind GetStartPoint(Vec3_t* point);
  ErrorKind GetEndPoint(Vec3_t* point);
  // 1 with the start and the vector to the end when the centre curve is
  // straight, else 0.
  int GetLine(Vec3_t* start, Vec3_t* vector);
  // Equal sizes, a flag on each, one axis, both straight, parallel either
  // way and on one line.
  bool CanMerge(CMachSlotFeature* other);
  // The two centre curves joined by which ends are nearest (see the source);
  // status 0 and no curve when the flags do not allow the join.
  ErrorKind JoinCentreCurves(CMachSlotFeature* other, Trace_t** curve, bool* startFlag, bool* endFlag);
  // Copies of A and B, reversed as asked, joined end to start: directly when
  // the ends touch, else through a connecting line; a joint that lies inside
  // a straight run of lines is dropped. ERR_BAD_ARG for a null argument.
  static ErrorKind JoinCurves(const Trace_t* a, const Trace_t* b, bool reverseA, bool reverseB, Trace_t** out);
  // A new boundary (the caller's): the convex hull of both boundary traces in
  // their plane, with this boundary's tolerance and depth and part kind 2.
  // ERR_BAD_ARG for a null other or out, ERR_EMPTY when a slot has no
  // boundary.
  ErrorKind MergeBoundaries(CMachSlotFeature* other, CSlotFeatureBoundary** out);
  // Moves every sub-feature of this slot to the new feature.
  ErrorKind HandOverSubFeatures(CMachFeature* newFeature);
  // The frame at the start of the centre curve. ERR_EMPTY without curve or
  // for a curve of zero length, ERR_BAD_ARG for a width that is not finite
  // and positive or an axis along the tangent.
  ErrorKind GetStartFrame(MachSlotFrame* frame);

  Trace_t* centreCurve;  // owned, may be null
  double width;
  double depth;
  bool startFlag;
  bool endFlag;
  Vec3_t axis;
  CSlotFeatureBoundary* boundary;  // owned, may be null
  int32_t slotRecordVersion;

 protected:
  // The merge skeleton the kinds share once they have checked the other's
  // class and their own sizes: join the curves, merge the boundaries, make
  // the new feature (MakeMerged), give it this slot's class version and hand
  // the sub-features over. Status 0 and no output when the flags do not
  // allow the join; a failed join or boundary merge is returned.
  ErrorKind MergeSkeleton(CMachSlotFeature* other, CMachSlotFeature** merged);
  // A new slot of this kind with this slot's axis, sizes and own values and
  // the given curve, boundary and flags, which it takes over (freed when it
  // cannot be made: null).
  virtual CMachSlotFeature* MakeMerged(Trace_t* curve, CSlotFeatureBoundary* mergedBoundary, bool joinedStart,
                                       bool joinedEnd) = 0;
  // Width and depth finite and positive.
  bool SizesUsable() const;

  // A kind's record: its int32 class version, the slot record, then its own
  // fields by `tail` (none when null).
  ErrorKind WriteKindRecord(FILE* stream, int32_t version, const RecordDesc_t* tail, const void* values);
  // ERR_FAILED for a class version outside oldest to newest (classVersion
  // becomes the version read).
  ErrorKind ReadKindRecord(FILE* stream, int32_t oldest, int32_t newest, const RecordDesc_t* tail, void* values);

  // What the V-slot and the T-slot share: the side lines (the centre curve
  // moved by w Nl, then by w Nr), the display curves (the section at the
  // start, the section moved along the start tangent by the curve length,
  // the side lines) and the body mesh (the section extruded along the start
  // tangent by the curve length, kept once built).
  ErrorKind SideLines(TraceListNode_t** out);
  ErrorKind SweptSectionCurves();
  Mesh_t* SweptSectionMesh();
};
