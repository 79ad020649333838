// Contact boundaries on a height buffer of tool positions (heights and
// contact normals, GBUFF_LAYER_CELLS): the places where the tool's contact
// with the part jumps from one surface to another (a valley, a step between
// flat areas) instead of rolling on. The module supplies the callbacks of the
// boundary tracer and its refiners (GBUFFTrace.h): a side-crossing test
// between nodes, a point callback that locates the contact change along a
// cell side by projecting the tool along it, a chord-distance test and an
// insertion callback; and it orients and joins the traced rings so that each
// boundary point carries its two contacts in one consistent order.
//
// There is no entry operation: the caller creates the settings (a work
// array of positions and a projection context whose sink appends to it),
// runs the tracer with these callbacks and frees both. The traced rings'
// payloads are TafCrossing_t records, whose leading fields are a trace
// vertex's flags and point; trace operations that read only those (and copy
// by the ring's payload size) apply to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"

struct TafSettings_t {
  Array_t* positions;      // TposResult_t work array, the context's sink
  ProjContext_t* context;  // projection over the caller's set-up
};

// The contact of one position: the part's point touched, its normal (turned
// towards the tool), the mesh element and its kind (TposContactKind).
struct TafContact_t {
  Vec3_t point;
  Vec3_t normal;
  const void* element;
  int32_t kind;
};

// A boundary point: the leading fields of a trace vertex (flags 0, then x,
// y and the lower of the two tool heights), then the contacts before and
// after the change.
struct TafCrossing_t {
  int32_t flags;
  double x, y, z;
  TafContact_t contactA;
  TafContact_t contactB;
};
static_assert(offsetof(TafCrossing_t, x) == offsetof(TraceVertex_t, x));
static_assert(offsetof(TafCrossing_t, z) == offsetof(TraceVertex_t, z));

// Tool points this close are one point: the contact cannot break.
constexpr double kTafSamePoint = 1e-14;
// Normals whose dot product exceeds this lie on one surface...
constexpr double kTafSameSurfaceDot = 0.99;
// ...unless both are level (z above this) and the tool heights differ by
// more than the step below.
constexpr double kTafLevelNormalZ = 0.999999;
constexpr double kTafLevelStep = 0.005;
// A normal's part along the way counts as turned forward or back beyond this.
constexpr double kTafTurnTol = 1e-14;
// Contacts of a trace count as level when their summed heights differ by no
// more than this per step.
constexpr double kTafLevelPerStep = 0.001;

// 1 when the contact breaks between tool point pA with contact normal nA and
// tool point pB with normal nB: a step between two level areas, or normals
// apart that do not open over a ridge.
int32_t TafContactBreakTest(const Vec3_t* pA, const Vec3_t* nA, const Vec3_t* pB, const Vec3_t* nB);
// Side-crossing test of the tracer between nodes A and B: 0 when both carry
// GBUFF_CELL_MARK, either lacks GBUFF_CELL_VALID or the buffer has no
// normals; else the break test on the nodes' (x, y, height) and normals.
int32_t TafNodesCross(void* context, Gbuff_t* gb, int32_t rowA, int32_t colA, int32_t rowB, int32_t colB);
// The number of contact changes (valid neighbours with the step statuses 2
// and 3) among the positions projected along start-end; out holds the last.
// 0 without a context or when the projection fails.
int32_t TafFindContactChange(TafSettings_t* settings, Vec3_t* start, Vec3_t* end, TafCrossing_t* out);
// Point callback of the tracer: appends the one contact change of the cell
// side, turned to agree with the ring's last record. 0 (the walk stops) for
// a cell already closed, a side other than 1 to 4, a side without a change,
// a side with several (the cell is then closed) and a ring failure.
int32_t TafAddCrossing(void* settings, Gbuff_t* gb, int32_t row, int32_t col, int32_t side, Ring_t** ring);
// Triple test of GbuffContourRefineTriples (context: a double limit): *out 1
// when the point of b lies farther than the limit from the segment a-c.
ErrorKind TafChordDistanceTest(void* limit, const void* a, const void* c, const void* b, int32_t* out);
// Insert callback of the refiners: the record (a TafCrossing_t), turned to
// agree with the record of the node after which it goes, inserted there.
ErrorKind TafInsertPoint(void* context, Ring_t** ring, const void* record, RingNode_t* after);
// For a contact change between a and b: 1 when a stands higher, else 0; -1
// when the two are no such change.
int32_t TafPairHigher(const TposResult_t* a, const TposResult_t* b);
// 1 when the position touches a silhouette-flagged mesh edge (MESH_F_
// SILHOUETTE): its contact edge, or an edge at its contact vertex.
int32_t TafContactOnFlaggedEdge(const TposResult_t* pos);
// Two records agree when their vectors contactB - contactA do not point
// against each other.
int32_t TafRecordsAgree(const TafCrossing_t* a, const TafCrossing_t* b);
// Exchanges contactA and contactB.
void TafSwapRecord(TafCrossing_t* record);
// Turns every trace (ring of TafCrossing_t) so that contactA lies on the
// right of the direction of travel and is the higher contact; level
// contacts leave the trace running upward. Always 0.
ErrorKind TafOrientTraces(TraceListNode_t* list);
// Appends the source's records to the destination (every destination record
// swapped first when the joint disagrees); the source ring is released and
// its pointer cleared. ERR_BAD_ARG when either ring is missing or empty.
ErrorKind TafJoinTraces(Ring_t** source, Ring_t** destination);
