// Housekeeping on traces and trace lists between geometric steps: closing
// traces whose ends nearly meet, setting heights, rounding coordinates so
// that later equality tests are stable, keeping only closed traces, a node's
// place in a list, counts and change stamps, copies without the nodes marked
// invalid, the end point of a group of traces, and removing attachments.
//
// Attachment kinds interpreted here: kTraceItemList (an owned trace list) and
// kTraceItemTrace (an owned trace); an item with hooks is released by them;
// other kinds are only unhooked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/vec.h"
#include "trace/trace.h"

constexpr int32_t kTraceItemList = 1;
constexpr int32_t kTraceItemTrace = 3;

// Up to this gap the end vertex is moved onto the start; a wider gap gets a
// closing segment.
constexpr double kTraceGapMoveEnd = 1e-6;

// Closes the trace when its ends lie apart in XY by more than kTraceSamePoint
// and at most the gap.
void TraceCloseGapXY(double gap, Trace_t* trace);
// Closes the trace in 3D (the end becomes a copy of the start) when its ends
// lie apart by more than kTraceSamePoint and at most the gap, unless the trace
// is straight or not longer than twice the gap.
void TraceCloseGap(double gap, Trace_t* trace);
void TraceListCloseGapsXY(double gap, TraceListNode_t* list);

void TraceSetHeight(double z, Trace_t* trace);
ErrorKind TraceListSetHeight(double z, TraceListNode_t* list);

// The fractional part of each non-zero coordinate rounded to 9 decimals.
void TraceVertexRoundCoords(TraceVertex_t* vertex);
void TraceRoundCoords(Trace_t* trace);
void TraceListRoundCoords(TraceListNode_t* list);

// Rounds the coordinates of the traces handed to it as TraceRoundCoords
// does, bit for bit, gathering their fractions in batches that the rounding
// works together (MathRoundDecimalsMany): traces handed in one after another
// share batches, so short traces cost no more per coordinate than long ones,
// and a trace handed in as soon as it is made is rounded while still in the
// cache. A coordinate equal to the same coordinate of the vertex before (the
// height of a flat trace, X along a wall parallel to Y) takes that one's
// result; integers and zeros stay as they are. A batch may be rounded while
// traces are still handed in; Flush rounds what is left, and every trace
// handed in must live until it returns. A rounder that ends without Flush
// drops what is left and writes nothing more, so a failure path may free its
// traces first.
class TraceRounder {
 public:
  TraceRounder() = default;
  TraceRounder(const TraceRounder&) = delete;
  TraceRounder& operator=(const TraceRounder&) = delete;
  ~TraceRounder() = default;

  void Add(Trace_t* trace);
  void Flush();

 private:
  void AddVertex(TraceVertex_t* vertex);

  static constexpr size_t kBatch = 96;
  double fraction_[kBatch];
  double whole_[kBatch];
  double* target_[kBatch];
  size_t count_ = 0;
  double* copyTarget_[kBatch];
  size_t copySlot_[kBatch];
  size_t copies_ = 0;
  double last_[3] = {0.0, 0.0, 0.0};
  size_t lastSlot_[3] = {kBatch, kBatch, kBatch};
};

// Keeps the nodes whose trace is closed in XY; the others are freed.
ErrorKind TraceListKeepClosed(TraceListNode_t** list);
// 0-based position of the node, -1 when it is not in the list.
int TraceListIndexOf(TraceListNode_t* const* list, const TraceListNode_t* node);
int TraceListCount(const TraceListNode_t* list);
int TraceListListCount(const TraceListListNode_t* lists);
// -1 for an empty list.
int32_t TraceListMaxStamp(const TraceListNode_t* list);
// Copies of the nodes whose segmentCode is not -1 (kTraceNodeInvalid).
constexpr int32_t kTraceNodeInvalid = -1;
ErrorKind TraceListCopyValid(const TraceListNode_t* list, TraceListNode_t** out);
// which 0: start of the group's first trace; else end of its last trace.
ErrorKind TraceGroupEndPoint(int32_t which, const TraceListListNode_t* group, Vec3_t* point, Vec3_t* tangent);

// Removes the trace's attachments of the kind, keeping the order of the
// others; owned trace lists and traces among them are freed.
ErrorKind TraceDetachItems(Trace_t* trace, int32_t kind);
ErrorKind TraceListDetachItems(TraceListNode_t* list, int32_t kind);
// The names the strategy code calls them by.
inline ErrorKind TraceFreeItemsOfKind(Trace_t* trace, int32_t kind) { return TraceDetachItems(trace, kind); }
inline ErrorKind TraceListFreeItemsOfKind(TraceListNode_t* list, int32_t kind) {
  return TraceListDetachItems(list, kind);
}
