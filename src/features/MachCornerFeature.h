// Corner features: material along an edge chain of the part that a fillet
// or a chamfer forms, a strip of arc-shaped or bevelled cross-section. A
// corner is a list of parts, one per edge piece; each part holds the strip's
// two edge curves (lower and upper), the two end curves across it, two side
// flags and the faces or meshes of the part model it lies on. The fillet and
// the chamfer (MachFilletFeature, MachChamferFeature) give the parts their
// cross-section and with it their heights, widths and Z ranges.
//
// The corner builds whole curves from its parts: the lower and upper edge
// curves chained at chainGap and oriented alike, the strip's outline, its
// plan outline seen along the axis, and the edge curves offset for a tool.
// Every curve handed out is new and the caller's; a failed operation hands
// out nothing.
//
// Corner record (after the kind's int32 class version): int32 version 1, the
// base record, uint64 part count, each part as an int32 kind word 1 and the
// part record, the axis (3 doubles) and chainGap (double). Part record
// (version 3): int32 version, then upper, lower, start and end curve, each an
// int32 flag (1 when the curve has vertices) and the trace (trace-archive
// version 8) when set; int32 boundary-part count and per boundary part its
// int32 type (1 mesh, 2 face) and record; int32 lower-side flag, int32
// upper-side flag. Version 1 holds the lower curve and one boundary part,
// version 2 the four curves, one boundary part and the flags. Counts read
// allocate nothing ahead: parts are made as their records arrive.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/box.h"
#include "base/vec.h"
#include "features/MachFeature3DBoundary.h"
#include "features/MachiningFeature.h"
#include "trace/trace.h"

constexpr int32_t kMachCornerRecordVersion = 1;
constexpr int32_t kMachCornerPartVersion = 3;
// The chain gap of a corner made without one, until Read sets it.
constexpr double kMachCornerDefaultChainGap = 1e-6;
// Vertices of handed-out edge curves within this of their neighbours' chord
// go (flat arcs become lines).
constexpr double kMachCornerRemoveTolerance = 1e-6;
// The word before every part record.
constexpr int32_t kMachCornerPartKind = 1;

class CMachCornerFeaturePart {
 public:
  // No curves, flags clear, no boundary parts.
  CMachCornerFeaturePart();
  // Takes the four curves and every boundary part of the list over (the
  // caller's list keeps its pointers, which it must not destroy).
  CMachCornerFeaturePart(Trace_t* lower, bool lowerSide, Trace_t* upper, bool upperSide, Trace_t* start,
                         Trace_t* end, const std::vector<CMachFeature3DBoundaryPart*>& boundary);
  virtual ~CMachCornerFeaturePart();
  CMachCornerFeaturePart(const CMachCornerFeaturePart&) = delete;
  CMachCornerFeaturePart& operator=(const CMachCornerFeaturePart&) = delete;

  // The cross-section's extent along the axis and across it.
  virtual double GetHeight(const Vec3_t& axis) = 0;
  virtual double GetMinWidth(const Vec3_t& axis) = 0;
  virtual double GetWidth(const Vec3_t& axis) = 0;
  // The part's extent along the frame's Z (a frame with Z along the axis at
  // the origin when null). A part with neither edge curve gives bottom
  // DBL_MAX and top -DBL_MAX, which leave a feature's range as it is.
  virtual ErrorKind GetZRange(const CvFrame_t* frame, const Vec3_t& axis, double* bottom, double* top) = 0;
  // The part record of version 3. Read takes versions 1 to 3; ERR_READ for
  // another version, a short read, a negative count or a boundary-part type
  // other than 1 and 2, the part keeping what it read.
  virtual ErrorKind Write(FILE* stream);
  virtual ErrorKind Read(FILE* stream);

  // Widens the box by the boxes of the four curves in the frame.
  ErrorKind GetBox(const CvFrame_t* frame, Box_t* box) const;

  Trace_t* lowerCurve;  // owned, may be null
  Trace_t* upperCurve;
  Trace_t* startCurve;
  Trace_t* endCurve;
  std::vector<CMachFeature3DBoundaryPart*> boundaryParts;  // owned
  bool upperSideFlag;
  bool lowerSideFlag;  // stored, archived and carried by a merge only

 protected:
  // The Z range of a part from its lower curve (bottom at its lowest point,
  // top at its highest plus the height), else its upper curve (top at its
  // highest point, bottom at its lowest less the height).
  ErrorKind RangeFromCurves(const CvFrame_t* frame, const Vec3_t& axis, double height, double* bottom,
                            double* top) const;
};

class CMachCornerFeature : public CMachFeature {
 public:
  // Axis (0, 0, 0), no parts, the default chain gap.
  CMachCornerFeature();
  CMachCornerFeature(const Vec3_t& axis, double chainGap);
  // Takes every part of the list over in order and nulls the list's entries.
  CMachCornerFeature(std::vector<CMachCornerFeaturePart*>* parts, const Vec3_t& axis, double chainGap);
  ~CMachCornerFeature() override;

  // The corner record (the kinds write their class version first).
  // ERR_READ for a version other than 1; a failed part ends the read, the
  // parts read before it staying.
  ErrorKind Write(FILE* stream) override;
  ErrorKind Read(FILE* stream) override;
  // The box of the parts' curves in the frame; the tolerance is not used.
  ErrorKind GetBodyBox(double tolerance, const CvFrame_t* frame, Box_t* box) override;
  // The union of the parts' ranges; (DBL_MAX, -DBL_MAX) without parts.
  ErrorKind GetZRange(const CvFrame_t* frame, double* bottom, double* top) override;
  void GetAxis(Vec3_t* direction) override;
  // The not-raised outline traces without frame.
  ErrorKind BuildCurves(double tolerance) override;

  // The kind word, then the part's record. ERR_BAD_ARG for a null part.
  virtual ErrorKind WritePart(FILE* stream, CMachCornerFeaturePart* part);
  // A new part of the kind read from its record (the caller's); ERR_READ for
  // a kind word other than 1; a part that fails to read is destroyed.
  virtual ErrorKind ReadPart(FILE* stream, CMachCornerFeaturePart** part);

  // Takes the part over; the new number of parts.
  size_t AddPart(CMachCornerFeaturePart* part);
  // Largest height and width over the parts at the axis, from 0; smallest
  // minimum width, from DBL_MAX.
  double GetMaxHeight();
  double GetMaxWidth();
  double GetMinWidth();
  // 1 when every part (no part) has its upper-side flag set; 1 for no parts.
  int AllPartsUpperSideFlag() const;
  int NoPartUpperSideFlag() const;

  // The parts' lower, upper and raised lower curves (moved along the axis by
  // the height of the Z range), chained at chainGap into one trace in the
  // frame; ERR_FAILED unless they make exactly one.
  ErrorKind GetLowerCurve(const CvFrame_t* frame, Trace_t** out);
  ErrorKind GetUpperCurve(const CvFrame_t* frame, Trace_t** out);
  ErrorKind GetRaisedLowerCurve(const CvFrame_t* frame, Trace_t** out);
  // Both edge curves running alike: closed loops turned the same way about
  // the axis (counter-clockwise when the lower loop is the longer), the
  // upper one started nearest the lower start; open curves turned so that
  // the upper start lies on the lower curve's side 1. ERR_FAILED when only
  // one is closed.
  ErrorKind GetEdgeCurves(const CvFrame_t* frame, Trace_t** lower, Trace_t** upper, bool raised);
  // Both closed: the two loops. Both open: raised, the lower curve, the upper
  // reversed and the lower start (one closed trace); not raised, the lower
  // curve with at most two end curves joined at chainGap and then the upper
  // curve, which must join.
  ErrorKind GetOutlineTraces(const CvFrame_t* frame, TraceListNode_t** out, bool raised);
  // The raised outline as one trace: the longer loop of two (the upper one
  // at equal length).
  ErrorKind GetPlanOutline(const CvFrame_t* frame, Trace_t** out);
  // The edge curves offset to the right of their run by the distance (the
  // upper one only when some part has its upper-side flag), each of which
  // must give one trace. ERR_BAD_ARG for a distance or tolerance that is not
  // finite and positive.
  ErrorKind GetOffsetEdgeCurves(const CvFrame_t* frame, Trace_t** lower, Trace_t** upper, double distance,
                                double tolerance);
  // The outline of the offset edge curves, as the raised outline is made.
  ErrorKind GetOffsetOutline(const CvFrame_t* frame, TraceListNode_t** out, double distance, double tolerance);
  // *notLonger 1 when the upper curve is at most as long as the raised lower.
  ErrorKind UpperCurveNotLonger(int* notLonger);

  Vec3_t axis;
  std::vector<CMachCornerFeaturePart*> parts;  // owned
  double chainGap;

 protected:
  // A default part of the kind.
  virtual CMachCornerFeaturePart* NewPart() = 0;

 private:
  enum class Chained { kLower, kUpper, kRaisedLower };
  ErrorKind ChainedCurve(Chained which, const CvFrame_t* frame, Trace_t** out);
};

// Makes the trace's orientation seen along the axis the sign (1 or -1),
// reversing it when it differs (also when it is 0). ERR_BAD_ARG for a null
// trace.
ErrorKind TraceOrientAboutAxis(Trace_t* trace, int32_t sign, const Vec3_t& axis);
