// 2D feature boundaries: the outline of a pocket, a planar face or a slot in
// the feature's own plane as parts, each an open or closed trace with a kind
// that says whether the feature's wall runs along it or whether it is an open
// side towards the stock. A boundary gives the one closed machining boundary
// trace the 2-axis strategies cut along, the part classes travelling into it
// as vertex edge kinds (TRACE_VF_KIND1 wall, TRACE_VF_KIND2 open side).
//
// Each class maps part kinds to the two classes by its own table:
//   pocket, slot:  kind 4 is open (class 2), every other kind a wall (1);
//                  HasClass2Part: some kind 4; HasClass1Part: some other kind
//   planar face:   kind 2 is a wall (1), every other kind open (2);
//                  HasClass2Part: some kind 1 or 3 (not 4); HasClass1Part:
//                  some kind 2
//
// Record (little-endian, through the archive stream wrappers): int32 subclass
// version 1, int32 boundary version 3, int32 part count, per part int32 part
// version 1, int32 kind, int32 has-trace and the trace (trace-archive version
// 8) when 1, then double tolerance (from version 2) and double depth (from
// version 3). A version-1 boundary reads with the default tolerance.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

constexpr double kMachFeatureBoundaryTolerance = 1e-6;
constexpr double kMachFeatureBoundaryDepth = -1.0;
constexpr int32_t kMachFeatureBoundaryVersion = 3;
// The part kind of a part made without one.
constexpr int32_t kMachFeatureBoundaryDefaultKind = 2;
// Ends of a trace within this of each other make it closed (or a point) for
// the joining walk.
constexpr double kMachFeatureBoundaryClosedGap = 1e-6;

struct MachFeatureBoundaryPart {
  Trace_t* trace = nullptr;  // owned, may be null
  int32_t kind = kMachFeatureBoundaryDefaultKind;
};

// The kinds-to-classes table of a boundary class: the class of kinds 1 to 4
// and of every other kind, and which kinds count for HasClass1Part and
// HasClass2Part.
struct MachFeatureBoundaryKinds {
  int32_t classOf[5];  // [0]: every kind outside 1 to 4
  bool countsForClass1[5];
  bool countsForClass2[5];
};

class C2DMachFeatureBoundary {
 public:
  C2DMachFeatureBoundary();
  C2DMachFeatureBoundary(double tolerance, double depth);
  // Takes the trace over as the one part, of the given kind.
  C2DMachFeatureBoundary(double tolerance, double depth, Trace_t* trace, int32_t kind);
  virtual ~C2DMachFeatureBoundary();
  C2DMachFeatureBoundary(const C2DMachFeatureBoundary&) = delete;
  C2DMachFeatureBoundary& operator=(const C2DMachFeatureBoundary&) = delete;

  virtual ErrorKind Write(FILE* stream);
  // Versions 1 to 3; parts read are appended. ERR_FAILED for a subclass,
  // boundary or part version it does not know, ERR_READ for a short read or
  // a negative count; a part whose record fails is not appended.
  virtual ErrorKind Read(FILE* stream);
  // 1 (wall) or 2 (open side); -1 for null.
  virtual int ClassifyPart(const MachFeatureBoundaryPart* part) = 0;
  virtual bool HasClass2Part() = 0;
  virtual bool HasClass1Part() = 0;

  // Takes the part over; appended.
  void AddPart(MachFeatureBoundaryPart* part);

  // The one closed machining boundary trace, in the frame when one is given
  // (world to local); with mark, every vertex carries its part's class and a
  // straight wall part an inner vertex at its midpoint. With a closed part,
  // a copy of the first closed part. ERR_BAD_ARG for a null out or a part
  // with a coordinate that is not finite, ERR_FAILED when the parts do not
  // join into one trace; *out only on success.
  ErrorKind BuildBoundaryTrace(const CvFrame_t* frame, Trace_t** out, bool mark);
  // Copies of the class-1 part traces joined and chained at the tolerance,
  // in the frame when one is given; *out (released first) receives the list.
  // ERR_BAD_ARG, *out untouched, for a null out or a part with a coordinate
  // that is not finite.
  ErrorKind GetClass1Traces(const CvFrame_t* frame, TraceListNode_t** out);
  // Joins traces of the list by nearest ends closer than the gap: the walk
  // takes each trace in turn, passes over closed ones and points, and joins
  // it with the nearest later open trace (the first of equal distances).
  // After a join at its end the trace is examined again, after one at its
  // start the walk starts again. ERR_BAD_ARG for a null or empty list.
  static ErrorKind JoinPartsByNearestEnds(TraceListNode_t** list, double gap);
  // The traces of the second list join those of the first (the second list is
  // emptied) by the same walk; ERR_FAILED when more than one trace remains.
  static ErrorKind JoinListOntoList(TraceListNode_t** first, TraceListNode_t** second, double gap);
  // Reorders (and reverses) the parts into one chain; ERR_FAILED when a part
  // fits nowhere and ERR_EMPTY for a part without trace, the parts then as
  // they were.
  ErrorKind OrderParts(double gap);

  bool HasClosedPart() const;
  bool HasClass1PartByClassify();
  bool HasKind2Part() const;
  void Translate(const Vec3_t* vector);
  void Translate(MachFeatureBoundaryPart* part, const Vec3_t* vector);
  void ReversePart(MachFeatureBoundaryPart* part);
  // ERR_EMPTY for a part without trace.
  ErrorKind GetPartStartPoint(const MachFeatureBoundaryPart* part, Vec3_t* point) const;
  ErrorKind GetPartEndPoint(const MachFeatureBoundaryPart* part, Vec3_t* point) const;
  void ResetTolerance();

  std::vector<MachFeatureBoundaryPart*> parts;  // owned
  double tolerance;
  double depth;  // not above 0: the owning feature's depth applies

 protected:
  static int ClassifyBy(const MachFeatureBoundaryKinds& kinds, const MachFeatureBoundaryPart* part);
  bool AnyPartCounts(const bool (&counts)[5]) const;
};

class CPocketFeatureBoundary : public C2DMachFeatureBoundary {
 public:
  using C2DMachFeatureBoundary::C2DMachFeatureBoundary;
  int ClassifyPart(const MachFeatureBoundaryPart* part) override;
  bool HasClass2Part() override;
  bool HasClass1Part() override;
};

class CPlanarFaceFeatureBoundary : public C2DMachFeatureBoundary {
 public:
  using C2DMachFeatureBoundary::C2DMachFeatureBoundary;
  int ClassifyPart(const MachFeatureBoundaryPart* part) override;
  bool HasClass2Part() override;
  bool HasClass1Part() override;
};

class CSlotFeatureBoundary : public C2DMachFeatureBoundary {
 public:
  using C2DMachFeatureBoundary::C2DMachFeatureBoundary;
  int ClassifyPart(const MachFeatureBoundaryPart* part) override;
  bool HasClass2Part() override;
  bool HasClass1Part() override;
};
