/*
 * Turns traces, and the rings of nodes that hold them, into point, line and arc calls on the
 * installed display hooks. The list, list-of-lists and nest walkers end in DisplayTraceColored,
 * which marks the start vertex and passes each segment to DisplayTraceSegment. The kind,
 * side-point and direction walkers read vertices straight from the trace's ring instead. Every
 * ring must be closed, since a walk stops only on returning to the node it entered by. Nothing is
 * kept between calls, and the traces are only read.
 */
#include "display/displayTrace.h"

namespace {

// Colours of the drawing by edge kind.
constexpr int kColourKind1 = 4;
constexpr int kColourOtherKind = 6;

// The display calls read a point as consecutive doubles, so x, y and z must stay adjacent and in
// that order in the vertex.
const double* At(const TraceVertex_t* v) { return &v->x; }

template <typename Fn>
void EachTrace(const TraceListNode_t* list, Fn fn) {
  if (list == nullptr) return;
  const TraceListNode_t* n = list;
  do {
    fn(n->trace);
    // The link is read after fn has run, so fn must not free or unlink the node whose trace it is
    // given.
    n = TraceListNext(n);
  } while (n != list);
}

void NestNodes(const TraceNestNode_t* ring) {
  if (ring == nullptr) return;
  const TraceNestNode_t* n = ring;
  do {
    DisplayTraceColored(kDisplayDefaultColour, n->boundary);
    // Children are drawn right after their own boundary and before the next sibling; a null child
    // ring ends the recursion.
    NestNodes(n->children);
    n = TraceNestNext(n);
  } while (n != ring);
}

// The vertices of a trace, whole, in order.
template <typename Fn>
void EachVertexPair(const Trace_t* trace, Fn fn) {
  if (trace == nullptr || trace->nodes == nullptr) return;
  const RingNode_t* n = trace->nodes;
  TraceVertex_t previous;
  TraceVertexLoad(trace, n, &previous);
  // The ring is walked as an open polyline: vertices 0, 1, 2, 3 give the pairs (0,1), (1,2) and
  // (2,3) but not (3,0), and a single vertex gives none.
  for (n = RingNodeNext(n); n != trace->nodes; n = RingNodeNext(n)) {
    TraceVertex_t v;
    TraceVertexLoad(trace, n, &v);
    fn(previous, v);
    previous = v;
  }
}

void SidePoints(bool coloured, int colour, const Trace_t* trace) {
  EachVertexPair(trace, [&](const TraceVertex_t& a, const TraceVertex_t& b) {
    if (coloured) {
      DisplayLineColored(colour, &a.auxPoint0.x, &b.auxPoint0.x);
      DisplayLineColored(colour, &a.auxPoint1.x, &b.auxPoint1.x);
    } else {
      DisplayLine(&a.auxPoint0.x, &b.auxPoint0.x);
      DisplayLine(&a.auxPoint1.x, &b.auxPoint1.x);
    }
  });
}

}  // namespace

void DisplayTraceSegment(int colour, const TraceSegment_t* segment) {
  if (segment == nullptr || DisplayHooksGet() == nullptr) return;
  switch (segment->kind) {
    case TRACE_SEG_LINE:
      DisplayLineColored(colour, At(segment->vertex[0]), At(segment->vertex[1]));
      break;
    case TRACE_SEG_ARC:
      DisplayArc3(colour, At(segment->vertex[0]), At(segment->vertex[1]), At(segment->vertex[2]));
      break;
    case TRACE_SEG_ARC2:
      DisplayArc4(colour, At(segment->vertex[0]), At(segment->vertex[1]), At(segment->vertex[2]));
      break;
    default:
      break;
  }
}

void DisplayTraceColored(int colour, const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr || DisplayHooksGet() == nullptr) return;
  // This mark appears even when the trace yields no segment.
  DisplayPointColored(colour, At(TraceFirstVertex(trace)));
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (TraceNextSegment(trace, &cursor, &s)) DisplayTraceSegment(colour, &s);
}

void DisplayTrace(int colour, const Trace_t* trace) { DisplayTraceColored(colour, trace); }

void DisplayTraceDefault(const Trace_t* trace) { DisplayTraceColored(kDisplayDefaultColour, trace); }

void DisplayTraceList(int colour, const TraceListNode_t* list) {
  if (DisplayHooksGet() == nullptr) return;
  EachTrace(list, [&](const Trace_t* t) { DisplayTraceColored(colour, t); });
}

void DisplayTraceListDefault(const TraceListNode_t* list) { DisplayTraceList(kDisplayDefaultColour, list); }

void DisplayTraceListListColored(int colour, const TraceListListNode_t* lists) {
  if (lists == nullptr || DisplayHooksGet() == nullptr) return;
  const TraceListListNode_t* n = lists;
  do {
    DisplayTraceList(colour, n->traces);
    n = static_cast<const TraceListListNode_t*>(n->next);
  } while (n != lists);
}

void DisplayTraceListListDefault(const TraceListListNode_t* lists) {
  DisplayTraceListListColored(kDisplayDefaultColour, lists);
}

void DisplayNestColored(int colour, const TraceNestNode_t* nest) {
  if (nest == nullptr || DisplayHooksGet() == nullptr) return;
  // A single top-level node goes straight to NestNodes, and colour is then unused. With nodes A
  // and B, both are first drawn in colour, then A, A's children, B and B's children follow in the
  // default colour, so the second pass repeats the top level.
  if (TraceNestNext(nest) != nest) {
    const TraceNestNode_t* n = nest;
    do {
      DisplayTraceColored(colour, n->boundary);
      n = TraceNestNext(n);
    } while (n != nest);
  }
  NestNodes(nest);
}

void DisplayNestDefault(const TraceNestNode_t* nest) { DisplayNestColored(kDisplayDefaultColour, nest); }

void DisplayTraceByKind(const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr || DisplayHooksGet() == nullptr) return;
  const RingNode_t* first = trace->nodes;
  const TraceVertex_t* v0 = TraceNodeVertex(first);
  DisplayPointColored((v0->flags & TRACE_VF_KIND1) != 0 ? kColourKind1 : kColourOtherKind, At(v0));
  // Set by an arc and cleared by the next vertex, the arc's end. For vertices S, A, E, L with only
  // A flagged as an arc point, A draws the arc S-A-E, E draws nothing and L draws the line E-L.
  bool arcDrawn = false;
  for (const RingNode_t* n = RingNodeNext(first); n != first; n = RingNodeNext(n)) {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const TraceVertex_t* prev = TraceNodeVertex(RingNodePrev(n));
    // Either end's flag is enough. For an arc the two are its start and its arc point, so a flag
    // on the arc's end vertex does not affect its colour.
    const int colour = ((v->flags | prev->flags) & TRACE_VF_KIND1) != 0 ? kColourKind1 : kColourOtherKind;
    if ((v->flags & TRACE_VF_ARC) != 0) {
      // An arc point in the last node takes the first vertex as its end, because the ring wraps.
      DisplayArc3(colour, At(prev), At(v), At(TraceNodeVertex(RingNodeNext(n))));
      arcDrawn = true;
    } else {
      if (!arcDrawn) DisplayLineColored(colour, At(v), At(prev));
      arcDrawn = false;
    }
  }
}

void DisplayTraceListByKind(const TraceListNode_t* list) {
  if (DisplayHooksGet() == nullptr) return;
  EachTrace(list, [](const Trace_t* t) { DisplayTraceByKind(t); });
}

void DisplayVertexSidePoints(int colour, const Trace_t* trace) {
  if (DisplayHooksGet() == nullptr) return;
  SidePoints(true, colour, trace);
}

void DisplayVertexSidePointsPlain(const Trace_t* trace) {
  if (DisplayHooksGet() == nullptr) return;
  SidePoints(false, 0, trace);
}

void DisplayTraceListSidePoints(int colour, const TraceListNode_t* list) {
  if (DisplayHooksGet() == nullptr) return;
  EachTrace(list, [&](const Trace_t* t) { DisplayVertexSidePoints(colour, t); });
}

void DisplayTraceDirections(int colour, double length, const Trace_t* trace) {
  if (trace == nullptr || trace->nodes == nullptr || DisplayHooksGet() == nullptr) return;
  auto direction = [&](const TraceVertex_t& v) {
    // auxDir0 is scaled as stored, not normalised: from (1,2,0) along (0,1,0) with length 5 the
    // tip is (1,7,0). A negative length points the other way.
    const Vec3_t tip{v.x + length * v.auxDir0.x, v.y + length * v.auxDir0.y, v.z + length * v.auxDir0.z};
    DisplayLineColored(colour, &v.x, &tip.x);
  };
  TraceVertex_t first;
  TraceVertexLoad(trace, trace->nodes, &first);
  // The pair walk below draws a direction only for the second vertex of each pair, so the first
  // vertex gets its own here, and a one-vertex trace still shows one.
  direction(first);
  EachVertexPair(trace, [&](const TraceVertex_t& a, const TraceVertex_t& b) {
    DisplayLineColored(colour, &a.x, &b.x);
    direction(b);
  });
}

void DisplayPointArray(const Array_t* array) {
  if (array == nullptr || DisplayHooksGet() == nullptr) return;
  // Smaller records cannot hold three doubles and would be read past their end.
  if (array->elemSize < static_cast<int32_t>(3 * sizeof(double))) return;
  for (int i = 1; i < ArrayCount(array); ++i) {
    DisplayLine(static_cast<const double*>(ArrayAt(array, i - 1)), static_cast<const double*>(ArrayAt(array, i)));
  }
}

void DisplayPointArrayColored(int colour, const Array_t* array) {
  if (array == nullptr || DisplayHooksGet() == nullptr) return;
  // Four doubles are the leading one, which the + 1 below steps over, and the point's three.
  if (array->elemSize < static_cast<int32_t>(4 * sizeof(double))) return;
  for (int i = 1; i < ArrayCount(array); ++i) {
    DisplayLineColored(colour, static_cast<const double*>(ArrayAt(array, i - 1)) + 1,
                       static_cast<const double*>(ArrayAt(array, i)) + 1);
  }
}
