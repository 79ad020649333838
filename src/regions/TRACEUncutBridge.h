// V-carve bridges: the Voronoi edge traces of a region cut where the depth
// offsets cross them. A piece between the crossings of two offsets is a
// bridge from the deeper offset (lower) up to the other (upper), attached
// to the lower offset as an item of kind kUncutBridgeItem; a piece beyond
// the last crossing is a tip from an offset to the edge's free end; an edge
// trace no offset crosses is a loose bridge, kept in a caller's array.
//
// A bridge owns its piece. Offsets carrying bridges are freed through
// TraceUncutFreeBridges first (the ring's own release frees the records
// but not their pieces).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

enum TraceUncutBridgeKind : int32_t {
  UNCUT_BRIDGE_SPAN = 0,   // between offsets of two depths
  UNCUT_BRIDGE_TIP = 1,    // from an offset to the free end (lower fields only)
  UNCUT_BRIDGE_LOOSE = 2,  // an edge trace no offset crosses (piece only)
  UNCUT_BRIDGE_LEVEL = 3,  // between offsets of one height
};

// The item kind of a bridge attached to an offset trace.
constexpr int32_t kUncutBridgeItem = 2;

struct TraceUncutBridge {
  Trace_t* piece;           // owned
  RingNode_t* lowerVertex;  // segment start on the lower trace at the crossing
  RingNode_t* upperVertex;
  Trace_t* lowerTrace;
  Trace_t* upperTrace;
  double lowerParam;
  double upperParam;
  double lowerZ;  // highest z of the lower trace
  double upperZ;
  Vec3_t lowerPoint;  // the crossing at lowerZ
  Vec3_t upperPoint;
  int32_t used;  // 1 once a step has consumed it
  int32_t kind;  // TraceUncutBridgeKind
};

// The largest vertex z. ERR_EMPTY without a trace or vertex.
ErrorKind TraceUncutMaxZ(const Trace_t* trace, double* z);
// Every trace of a against every trace of b, crossings appended. Nothing
// when either list is missing.
ErrorKind TraceUncutIntersectRings(TraceListNode_t* a, TraceListNode_t* b, Array_t* crossings);
// Every edge trace of *edges split at the crossings (the list is consumed);
// loose bridges are added to the array (an Array_t of TraceUncutBridge).
// Nothing when the crossings or the list are missing.
ErrorKind TraceUncutSplitRing(const Array_t* crossings, TraceListNode_t** edges, Array_t* loose);
// One edge trace split at the crossings that name it.
ErrorKind TraceUncutSplitAtCrossings(const Array_t* crossings, const Trace_t* edge, Array_t* loose);
// *found 1 when a bridge attached to the trace has the node as its lower
// vertex.
ErrorKind TraceUncutHasBridgeAt(const RingNode_t* node, const Trace_t* trace, int32_t* found);
// An array for loose bridges, and its release with their pieces.
ErrorKind TraceUncutBridgeArrayCreate(Array_t** out);
void TraceUncutBridgeArrayFree(Array_t** array);
// Detaches and frees the bridges attached to the trace (other items stay).
void TraceUncutFreeBridges(Trace_t* trace);
