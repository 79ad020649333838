// Traces: the kernel's contours of lines and circular arcs in 3D.
//
// A trace (Trace_t) is a ring whose payloads are TraceVertex_t records stored
// by value. Consecutive vertices are joined by a line unless the later one
// carries TRACE_VF_ARC: start, one arc point, end is an arc through the three;
// start, two arc points, start again is a full circle. A closed trace repeats
// its first vertex at its end. The ring's tag is a caller code and its items
// are attachments (kind 4 borrowed, every other kind freed with the trace).
//
// Later modules keep ring payloads laid out as a vertex or as a shorter prefix
// of one (flags and position at least), so vertices are always copied by the
// ring's payload size, never by sizeof(TraceVertex_t).
//
// A trace list is a circular list of TraceListNode_t, each owning its trace;
// a list of trace lists is a list of TraceListListNode_t, each owning one
// trace list. Free operations take the address of the owning pointer and
// clear it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"

// A trace without vertices given to an end-point query.
enum : ErrorKind { ERR_NO_VERTICES = -19 };

// ---- Vertices ----------------------------------------------------------------

enum TraceVertexFlag : int32_t {
  TRACE_VF_KIND1 = 0x01,
  TRACE_VF_KIND2 = 0x02,
  TRACE_VF_MARK = 0x08,
  TRACE_VF_ARC = 0x10,
  TRACE_VF_COPIED = 0x20,
  TRACE_VF_BREAK = 0x40,
  TRACE_VF_FILL0 = 0x80,
  TRACE_VF_FILL1 = 0x100,
  TRACE_VF_REVERSED = 0x200,
  TRACE_VF_FLUTE_TOP = 0x800,
};

// The two low bits and the break bit: replacing the edge kind of a vertex
// clears these before or-ing the new kind in.
constexpr int32_t kTraceVertexKindMask = 0x43;

struct TraceVertex_t {
  int32_t flags;  // TraceVertexFlag bits
  double x, y, z;
  int32_t auxIndex0;  // caller data: grid or line indices that produced the vertex
  int32_t auxIndex1;
  Vec3_t auxPoint0;  // caller data: points that produced the vertex
  Vec3_t auxPoint1;
  Vec3_t auxDir0;  // caller data: directions belonging to those points
  Vec3_t auxDir1;
};

static_assert(offsetof(TraceVertex_t, flags) == 0);
static_assert(offsetof(TraceVertex_t, x) == 8);
static_assert(offsetof(TraceVertex_t, y) == 16);
static_assert(offsetof(TraceVertex_t, z) == 24);
static_assert(offsetof(TraceVertex_t, auxIndex0) == 32);
static_assert(offsetof(TraceVertex_t, auxIndex1) == 36);
static_assert(offsetof(TraceVertex_t, auxPoint0) == 40);
static_assert(offsetof(TraceVertex_t, auxPoint1) == 64);
static_assert(offsetof(TraceVertex_t, auxDir0) == 88);
static_assert(offsetof(TraceVertex_t, auxDir1) == 112);
static_assert(sizeof(TraceVertex_t) == 136);

// The shortest payload a trace operation accepts: flags and position.
constexpr int32_t kTraceVertexMinPayload = static_cast<int32_t>(offsetof(TraceVertex_t, auxIndex0));

using Trace_t = Ring_t;

// Two points are the same point of a trace (closedness, end matching) within
// this distance.
constexpr double kTraceSamePoint = 1e-14;
// Lines shorter than this are not built; intersection and containment tests
// ignore segments shorter than this.
constexpr double kTraceMinSegment = 1e-6;

inline TraceVertex_t* TraceNodeVertex(const RingNode_t* node) { return static_cast<TraceVertex_t*>(node->payload); }
inline Vec3_t TraceVertexPos(const TraceVertex_t* v) { return Vec3_t{v->x, v->y, v->z}; }
inline void TraceVertexSetPos(TraceVertex_t* v, const Vec3_t& p) {
  v->x = p.x;
  v->y = p.y;
  v->z = p.z;
}
inline int TraceVertexIsArc(const TraceVertex_t* v) { return (v->flags & TRACE_VF_ARC) != 0 ? 1 : 0; }
// 1 when the trace's payloads reach the field that ends at byte `end`.
inline int TraceHasField(const Trace_t* trace, size_t end) {
  return trace != nullptr && static_cast<size_t>(trace->payloadSize) >= end ? 1 : 0;
}
inline TraceVertex_t* TraceFirstVertex(const Trace_t* trace) {
  return trace == nullptr || trace->nodes == nullptr ? nullptr : TraceNodeVertex(trace->nodes);
}
inline TraceVertex_t* TraceLastVertex(const Trace_t* trace) {
  return trace == nullptr || trace->nodes == nullptr ? nullptr : TraceNodeVertex(RingLastNode(trace));
}

// The vertex held by a node of the trace, whole: the payload's bytes followed
// by zeros where the trace's payload is shorter than a vertex.
void TraceVertexLoad(const Trace_t* trace, const RingNode_t* node, TraceVertex_t* out);
// Appends a copy of the vertex, as many bytes as the trace's payload holds.
ErrorKind TraceAddVertex(Trace_t* trace, const TraceVertex_t* vertex);
// Inserts a copy of the vertex right after the node, as many bytes as the
// trace's payload holds; the new node is the node's next.
ErrorKind TraceInsertVertexAfter(RingNode_t* node, Trace_t* trace, const TraceVertex_t* vertex);
// An empty trace with whole vertices as payloads.
ErrorKind TraceCreate(Trace_t** out);
// An empty trace whose payloads have the size of the model's.
ErrorKind TraceCreateLike(const Trace_t* model, Trace_t** out);
// A new trace holding the trace's vertices with payloads of the model's
// size (fields the model's payload lacks are dropped, fields it adds are
// zero): traces from builders with vertex records of different sizes can
// then be joined. Its items are not copied. On failure nothing is handed out.
ErrorKind TraceCopyLike(const Trace_t* model, const Trace_t* trace, Trace_t** out);

// ---- Lists -------------------------------------------------------------------

// Bits of TraceListNode_t::regionFlags: the role of a trace in an operation's
// machining-region list, set by whoever builds the list.
enum TraceRegionFlag : int32_t {
  REGION_AVOID = 1,  // avoid region: nothing is cut inside it
  REGION_START = 2,  // start-point curve: its first vertex is where machining begins
  REGION_PASS_THROUGH = 4,  // curve handed on unchanged; its attached trace is handed out apart
};

struct TraceListNode_t : BsListNode_t {
  Trace_t* trace;  // owned, may be null
  int32_t changeStamp;  // written into the first node by whole-list transforms
  int32_t segmentCode;  // producer's code: pass code, run kind; -1 leaves the node out of valid copies
  int32_t entryKind;  // entry kind of a linking pass (203, 204), else 0
  int32_t regionFlags;  // machining-region role bits (REGION_AVOID, REGION_START, REGION_PASS_THROUGH), else 0
};

struct TraceListListNode_t : BsListNode_t {
  TraceListNode_t* traces;  // owned trace list
};

inline TraceListNode_t* TraceListNext(const TraceListNode_t* node) { return static_cast<TraceListNode_t*>(node->next); }
inline TraceListNode_t* TraceListPrev(const TraceListNode_t* node) { return static_cast<TraceListNode_t*>(node->prev); }

// ---- Segments ----------------------------------------------------------------

enum TraceSegmentKind : int32_t {
  TRACE_SEG_POINT = 1,  // the trace has a single vertex
  TRACE_SEG_LINE = 2,
  TRACE_SEG_ARC = 3,
  TRACE_SEG_ARC2 = 4,  // full circle
};

// One segment of a trace. vertex[0] is the start; a line's end is vertex[1],
// an arc's arc point vertex[1] and end vertex[2], a full circle's arc points
// vertex[1] and vertex[2] and its end vertex[3]. A point segment has its
// vertex in slots 0 and 1. Unused slots are not written.
struct TraceSegment_t {
  int32_t kind;  // TraceSegmentKind
  int32_t index;  // 0-based position in the trace
  RingNode_t* startNode;
  RingNode_t* endNode;
  TraceVertex_t* vertex[4];
};

struct TraceVertexCursor_t {
  Trace_t* trace;
  RingNode_t* current;  // the next vertex to return; the first node to start
  RingNode_t* previous;  // the vertex returned last
};

// The three-point arc routines take an arc flag: 1 the arc, 0 its full circle.
inline int32_t TraceSegmentArcFlag(const TraceSegment_t* s) { return s->kind == TRACE_SEG_ARC ? 1 : 0; }
inline int TraceSegmentIsArc(const TraceSegment_t* s) {
  return s->kind == TRACE_SEG_ARC || s->kind == TRACE_SEG_ARC2 ? 1 : 0;
}
// The segment's last vertex.
inline TraceVertex_t* TraceSegmentEnd(const TraceSegment_t* s) {
  switch (s->kind) {
    case TRACE_SEG_ARC: return s->vertex[2];
    case TRACE_SEG_ARC2: return s->vertex[3];
    default: return s->vertex[1];
  }
}

// 1 with the next segment in *segment, 0 when none is left. *cursor is null
// before the first call; the same record must be passed on every call, its
// index is advanced in place.
int TraceNextSegment(const Trace_t* trace, RingNode_t** cursor, TraceSegment_t* segment);
int TraceSegmentCount(const Trace_t* trace);
int TraceArcSegmentCount(const Trace_t* trace);
ErrorKind TraceSegmentLength(const TraceSegment_t* segment, double* length);
// For comparisons with a positive limit only: the segment's length as
// TraceSegmentLength gives it, or for an arc (not a circle) whose chord is
// over twice the limit that chord, which lies on the same side of the limit
// (an arc is never shorter than its chord), with no arc built.
double TraceSegmentLengthAgainst(const TraceSegment_t* segment, double limit);
ErrorKind TraceSegmentMidPoint(const TraceSegment_t* segment, Vec3_t* point);
// Full-circle mode when c carries TRACE_VF_ARC.
ErrorKind TraceSegmentArcMidPoint(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                  Vec3_t* point);
// Unit tangents and left normals in XY; all zero for a point or a
// degenerate segment.
void TraceSegmentTangents(const TraceSegment_t* segment, Vec3_t* startNormal, Vec3_t* endNormal, Vec3_t* startTangent,
                          Vec3_t* endTangent);
ErrorKind TraceSegmentQuadrantPoints(const TraceSegment_t* segment, Vec3_t points[4], int32_t* count);
ErrorKind TraceArcQuadrantPoints(const TraceVertex_t* a, const TraceVertex_t* b, const TraceVertex_t* c,
                                 Vec3_t points[4], int32_t* count);
// Appends copies of the segment's vertices to *trace (created when null); the
// copied start vertex carries startDir and the copied end vertex endDir as
// auxDir0.
void TraceSegmentAppendWithDirs(const TraceSegment_t* segment, const Vec3_t* startDir, const Vec3_t* endDir,
                                Trace_t** trace);
int TraceCursorNextPoint(TraceVertexCursor_t* cursor, Vec3_t* point, int32_t* mark);

// ---- Builders ----------------------------------------------------------------

ErrorKind TraceAddPoint(const Vec3_t* point, Trace_t** trace);
// Points closer than kTraceMinSegment build nothing and leave *out alone.
ErrorKind TraceLineCreate(const Vec3_t* a, const Vec3_t* b, Trace_t** out);
ErrorKind TraceArcCreate(const Vec3_t* start, const Vec3_t* arcPoint, const Vec3_t* end, Trace_t** out);
ErrorKind TraceCircleFrom3Points(const Vec3_t* a, const Vec3_t* b, const Vec3_t* c, Trace_t** out);
ErrorKind TraceCircleCreate(const Vec3_t* centre, double radius, const Vec3_t* xAxis, const Vec3_t* normal,
                            Trace_t** out);
ErrorKind TracePolygonCreate(const Vec3_t* centre, double radius, const Vec3_t* xAxis, const Vec3_t* normal,
                             int32_t count, Trace_t** out);
ErrorKind TraceHelixCreate(double tolerance, int32_t turns, double pitch, double radius, const Vec3_t* centre,
                           int32_t counterClockwise, Trace_t** out);

ErrorKind TraceListNodeCreate(Trace_t* trace, TraceListNode_t** out);
ErrorKind TraceListAppend(Trace_t* trace, TraceListNode_t** list);
ErrorKind TraceListLineCreate(const Vec3_t* a, const Vec3_t* b, TraceListNode_t** out, int32_t* flag);
ErrorKind TraceListPointCreate(const Vec3_t* point, TraceListNode_t** out, int32_t* flag);
ErrorKind TraceListQuadCreate(const Vec3_t* p0, const Vec3_t* p1, const Vec3_t* p2, const Vec3_t* p3,
                              TraceListNode_t** out, int32_t* flag);
ErrorKind TraceListRectCreate(const Box_t* box, TraceListNode_t** out);
ErrorKind TraceListFromPointArray(int32_t close, const double* z, const Array_t* points, TraceListNode_t** out,
                                  int32_t* flag);
// Moves the list (one node or many, in order) to the end of the last group,
// starting a group when there is none; *node is emptied.
ErrorKind TraceListGroupAppend(TraceListNode_t** node, TraceListListNode_t** groups);

// ---- Copy, attach, free ------------------------------------------------------

// Tag 0 on the copy; of the attachments only the owned traces
// (TraceAttachOwnedTrace) come along, as copies of their own.
ErrorKind TraceCopy(const Trace_t* trace, Trace_t** out);
ErrorKind TraceListCopy(const TraceListNode_t* list, TraceListNode_t** out);
ErrorKind TraceAttachItem(Trace_t* trace, int32_t kind, void* object);
// The hooks of a trace attached to another as its own: released with
// RingDestroy, copied with TraceCopy.
extern const RingItemHooks_t kTraceOwnedTraceHooks;
// Hangs the trace `object` on the trace as an item of the kind that the
// trace owns: it goes wherever the trace goes (destroyed with it, copied
// into its copies) until detached (RingDetachItem). The object is taken
// over in every case, freed on a failure; a null object hangs an empty item.
ErrorKind TraceAttachOwnedTrace(Trace_t* trace, int32_t kind, Trace_t* object);
ErrorKind TraceListAttachItem(TraceListNode_t* list, int32_t kind, void* object);
ErrorKind TraceListSetTag(int32_t tag, TraceListNode_t* list);
ErrorKind TraceFreeList(TraceListNode_t** list);
ErrorKind TraceListListFree(TraceListListNode_t** lists);
ErrorKind TraceListHolderFree(TraceListListNode_t** holder);

// ---- Closedness --------------------------------------------------------------

int TraceIsClosed(const Trace_t* trace);
int TraceIsClosedXY(const Trace_t* trace);
