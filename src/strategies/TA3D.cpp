// 3D offsets on a scan-line buffer.
#include "strategies/TA3D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/bslist.h"
#include "base/log.h"
#include "buffers/SbuffFill.h"
#include "buffers/SbuffScan.h"
#include "buffers/SbuffTrace.h"
#include "buffers/LevelRecord.h"
#include "buffers/SbuffTube.h"
#include "position/ProjContext.h"
#include "position/ProjPolyline.h"
#include "regions/TAHOffset.h"
#include "regions/TRACEPocketing.h"
#include "trace/traceChain.h"
#include "trace/traceCrossings.h"
#include "trace/traceFilters.h"
#include "trace/traceHandle.h"
#include "trace/traceListTransform.h"
#include "trace/traceMeasure.h"
#include "trace/traceNearest.h"
#include "trace/traceResample.h"
#include "trace/traceSide.h"
#include "trace/traceTransform.h"
#include "trace/traceWalk.h"
#include "trace/displayHooks.h"
#include "trace/tracenest.h"

namespace {

const char kSrc[] = "src/TA3D";

// Frees the held list when it goes out of scope, so an early return after a failure needs no
// clean-up of its own. Calls that build a list write straight into the member; Release empties the
// owner and hands the list over, and from then on the receiver has to free it.
struct ListOwner {
  TraceListNode_t* list = nullptr;
  ~ListOwner() { TraceFreeList(&list); }
  TraceListNode_t* Release() {
    TraceListNode_t* l = list;
    list = nullptr;
    return l;
  }
};

void LogLine(const char* text) {
  const std::string s(text);
  // Each char becomes one UTF-16 unit, which is right for plain ASCII text such as the message
  // built in FillOverBox.
  const std::u16string wide(s.begin(), s.end());
  LogWrite(wide.c_str());
}

// Walks every record of every line of the array.
template <typename F>
void EachRecord(const ArrayPtr_t* lines, F f) {
  // Lines are closed rings, so the inner walk ends on meeting its first node again. The step to
  // the next node is read after f has run, so f may change a record but must not unlink or free
  // it.
  for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) {
    Ring_t* line = SbuffLine(lines, i);
    if (line == nullptr || line->nodes == nullptr) continue;
    RingNode_t* n = line->nodes;
    do {
      f(SbuffNodePoint(n));
      n = RingNodeNext(n);
    } while (n != line->nodes);
  }
}

// The crossings of one primary line onto its secondary line.
ErrorKind LineCrossings(int32_t sideCode, int32_t onColumn, int32_t index, Ring_t* line, Ring_t* out) {
  // The secondary line is emptied before the primary line is looked at, so an empty primary line
  // leaves no crossings of an earlier front behind.
  ErrorKind rc = RingClear(out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (line == nullptr || line->nodes == nullptr) return ERR_OK;
  RingNode_t* node = line->nodes;
  // Stops at the last record, because the ring closes only as a data structure: records A, B, C
  // give the pairs A-B and B-C, but not C-A.
  while (RingNodeNext(node) != line->nodes) {
    RingNode_t* next = RingNodeNext(node);
    const SbuffPoint_t* p = SbuffNodePoint(node);
    const SbuffPoint_t* q = SbuffNodePoint(next);
    node = next;
    // A crossing needs one uncovered record beside a covered one whose mark has reached
    // kTa3dEdgeMark. A covered neighbour with a lower mark gives nothing, so the limits of areas
    // covered in earlier steps do not come back as part of the new front.
    const SbuffPoint_t* edge = nullptr;
    const SbuffPoint_t* open = nullptr;
    if (p->v.flags == kTa3dUncovered && q->v.flags != kTa3dUncovered && q->mark >= kTa3dEdgeMark) {
      edge = q;
      open = p;
    } else if (q->v.flags == kTa3dUncovered && p->v.flags != kTa3dUncovered && p->mark >= kTa3dEdgeMark) {
      edge = p;
      open = q;
    } else {
      continue;
    }
    // With a side asked for, the covered record must lie on that side of the trace it is tied to:
    // 1 for left, -1 for right. A record on the trace itself answers 0 and is skipped for both.
    if (sideCode == TA3D_SIDE_LEFT || sideCode == TA3D_SIDE_RIGHT) {
      if (edge->trace == nullptr || edge->segment == nullptr) continue;
      int32_t side = 0;
      rc = Ta3dCrossingSide(edge, &side);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (side != (sideCode == TA3D_SIDE_LEFT ? 1 : -1)) continue;
    }
    // The crossing sits at the covered record's position and remembers the uncovered neighbour's
    // position in auxDir1. The trace pointer travels along, since Ta3dMoveContourPoint later uses
    // it to find out which source the contour point came from.
    SbuffPoint_t c{};
    c.v = edge->v;
    c.v.flags = kTa3dCovered;
    c.v.auxDir1 = SbuffPos(open);
    c.v.auxPoint1 = Vec3_t{0.0, 0.0, 0.0};
    c.trace = edge->trace;
    // The index along the line is taken from the edge record, the index across it from the caller:
    // a crossing on column 4 whose edge record has iy 7 is stored as (4, 7).
    if (onColumn != 0) {
      SbuffIx(&c) = index;
      SbuffIy(&c) = SbuffIy(edge);
    } else {
      SbuffIx(&c) = SbuffIx(edge);
      SbuffIy(&c) = index;
    }
    rc = SbuffLineAdd(out, &c);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

int32_t IsOpen(const Trace_t* trace) { return TraceIsClosed(trace) != 0 ? 0 : 1; }

// The new front's contours from a band around the front at d: crossings
// with the side code, traced (their points naming their source in the
// table, when one is given); cancel asked after tracing; marks cleared.
ErrorKind BandContours(CProgressMonitor* monitor, Sbuff_t* buf, double d, int32_t sideCode,
                       const TraceListNode_t* front, const Ta3dSources_t* sources, TraceListNode_t** contours) {
  // The order matters: the band has to be in the buffer before the crossings are taken from it,
  // and the crossings have to be on the secondary lines before contours can be traced. Each step
  // runs only while the earlier ones succeeded.
  ErrorKind rc = SbuffAddTraces(monitor, buf, front, d);
  if (rc == ERR_OK) rc = Ta3dExtractCrossings(sideCode, buf);
  // The const_cast only satisfies the callback's void pointer; Ta3dMoveContourPoint reads the
  // table through a const pointer again.
  if (rc == ERR_OK)
    rc = SbuffTraceContoursPaired(1, buf, buf->colLines2, buf->rowLines2, const_cast<Ta3dSources_t*>(sources),
                                  Ta3dMoveContourPoint, nullptr, contours);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  // Runs after a failure or a cancel too, so that no marks of this band are left to be taken for
  // the next one's. The first error is the one reported; an error from clearing counts only when
  // nothing failed before it.
  const ErrorKind cleared = SbuffClearMarks(buf);
  if (rc == ERR_OK) rc = cleared;
  if (rc != ERR_OK) {
    TraceFreeList(contours);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Every point of the list names the source of the given index.
void SetSourceIndex(int32_t index, TraceListNode_t* list) {
  // A null list is accepted, so callers can pass the result of a step without checking it. The
  // break ends the walk when the ring comes back to its head.
  TraceListNode_t* n = list;
  while (n != nullptr) {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      RingNode_t* v = n->trace->nodes;
      do {
        TraceNodeVertex(v)->auxIndex0 = index;
        v = RingNodeNext(v);
      } while (v != n->trace->nodes);
    }
    n = TraceListNext(n);
    if (n == list) break;
  }
}

// Sets the buffer up with secondary lines over the whole box and fills it.
// One buffer, so that every later step sees the whole part: the spacing
// grows until the longer side fits the line limit (set-up makes
// round(L / g) + 1 lines), and the coarsening is logged.
ErrorKind FillOverBox(CProgressMonitor* monitor, double g, const Box_t* box, ProjSetup_t* setup, Sbuff_t* buf) {
  const double L = std::max(box->max[0] - box->min[0], box->max[1] - box->min[1]);
  // The negated comparisons also turn away NaN, and a box without extent in both X and Y is
  // refused here, before L is used in a division.
  if (!std::isfinite(L) || !(L > 0.0) || !std::isfinite(g) || !(g > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A side of L at spacing g takes round(L / g) + 1 lines, so 100 at 0.1 takes 1001. Were the
  // limit 501, coarsest would be 100 / 500 = 0.2, which gives exactly 501 lines.
  const double coarsest = L / (kTa3dMaxLines - 1);
  if (std::round(L / g) + 1.0 > kTa3dMaxLines) {
    char text[160];
    std::snprintf(text, sizeof text, "3D offsets: line spacing %.6g coarsened to %.6g (at most %d lines a side)", g,
                  coarsest, static_cast<int>(kTa3dMaxLines));
    LogLine(text);
    g = coarsest;
  }
  if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  ErrorKind rc = SbuffSetup(kSbuffSetupSecondary, setup, g, box, buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The two callbacks shape the result: Ta3dAcceptPair turns no pair down, and
  // Ta3dStoreLinePositions writes the positions to the lines as records.
  rc = SbuffFill(monitor, setup, buf, Ta3dAcceptPair, nullptr, Ta3dStoreLinePositions, nullptr);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// ---- The fill ------------------------------------------------------------------

ErrorKind Ta3dFillScanBuffer(CProgressMonitor* monitor, double spacing, double widthFactor, const Box_t* box,
                             ProjSetup_t* setup, Sbuff_t* buf) {
  if (setup == nullptr || buf == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || setup->tool == nullptr || !std::isfinite(spacing) || !std::isfinite(widthFactor))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  double g = 0.0;
  // The requested spacing is first turned into g by SbuffScanSpacing; FillOverBox can still
  // coarsen that g to keep within the line limit.
  const ErrorKind rc = SbuffScanSpacing(setup, spacing, widthFactor, box, &g);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return FillOverBox(monitor, g, box, setup, buf);
}

// The pair filter of the fill, answering 1 whatever it is given, so no position is lost at this
// point.
int32_t Ta3dAcceptPair(const TposResult_t* a, const TposResult_t* b, void* data) {
  (void)a;
  (void)b;
  (void)data;
  return 1;
}

// Turns the positions found at grid place (ix, iy) into records appended to the line in the order
// given. A failure part way leaves the records already added on the line, which stays the
// caller's.
ErrorKind Ta3dStoreLinePositions(int32_t ix, int32_t iy, const Array_t* positions, void* data, Ring_t* line) {
  (void)data;
  if (positions == nullptr || line == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t k = 0; k < positions->count; ++k) {
    const TposResult_t* pos = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    SbuffPoint_t p{};
    TraceVertexSetPos(&p.v, pos->toolPosition);
    SbuffIx(&p) = ix;
    SbuffIy(&p) = iy;
    SbuffContact(&p) = pos->contactPoint;
    // A position without valid contact is still stored, but with a zero normal, which marks it for
    // later steps. The callers that build offsets run SbuffDropBadNormals on the buffer before
    // they use it.
    SbuffNormal(&p) = TposIsValid(pos) != 0 ? pos->contactNormal : Vec3_t{0.0, 0.0, 0.0};
    const ErrorKind rc = SbuffLineAdd(line, &p);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// ---- Steps ---------------------------------------------------------------------

ErrorKind Ta3dResetLineStates(Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The trace and segment pointers are cleared along with the state, because they refer to traces
  // of an earlier run that may have been freed since. Secondary lines are not touched;
  // LineCrossings empties those itself.
  auto reset = [](SbuffPoint_t* p) {
    p->v.flags = kTa3dUncovered;
    p->mark = 0;
    p->trace = nullptr;
    p->segment = nullptr;
  };
  EachRecord(buf->colLines, reset);
  EachRecord(buf->rowLines, reset);
  return ERR_OK;
}

// Folds every state other than uncovered into plain kTa3dCovered and leaves marks and trace
// pointers as they are.
ErrorKind Ta3dMarkCoveredStates(Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto cover = [](SbuffPoint_t* p) {
    if (p->v.flags != kTa3dUncovered) p->v.flags = kTa3dCovered;
  };
  EachRecord(buf->colLines, cover);
  EachRecord(buf->rowLines, cover);
  return ERR_OK;
}

// Answers 1 for left of the record's trace, -1 for right and 0 for on it within kTa3dSideTol. A
// record below the edge mark or without a trace also gives 0 and is no error, so 0 does not prove
// that the point lies on a trace.
ErrorKind Ta3dCrossingSide(const SbuffPoint_t* point, int32_t* side) {
  if (point == nullptr || side == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *side = 0;
  if (point->mark < kTa3dEdgeMark || point->trace == nullptr) return ERR_OK;
  const Vec3_t p = SbuffPos(point);
  *side = TracePointSideTol(kTa3dSideTol, &p, point->trace, nullptr, nullptr);
  return ERR_OK;
}

// Fills both sets of secondary lines from the primary ones, columns first and then rows. It needs
// a buffer set up with secondary lines, as FillOverBox does, and the marks left by SbuffAddTraces,
// so it has to run before those are cleared.
ErrorKind Ta3dExtractCrossings(int32_t sideCode, Sbuff_t* buf) {
  if (buf == nullptr || buf->colLines2 == nullptr || buf->rowLines2 == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (int32_t i = 0; i < buf->nodesX; ++i) {
    const ErrorKind rc = LineCrossings(sideCode, 1, i, SbuffColLine(buf, i), SbuffLine(buf->colLines2, i));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  for (int32_t j = 0; j < buf->nodesY; ++j) {
    const ErrorKind rc = LineCrossings(sideCode, 0, j, SbuffRowLine(buf, j), SbuffLine(buf->rowLines2, j));
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Callback of the contour tracing: takes one crossing off its secondary line and appends it to the
// contour, which is created with its first point. A record is used up by the move, so it cannot
// turn up in a second contour.
ErrorKind Ta3dMoveContourPoint(void* data, Ring_t* line, RingNode_t* record, Ring_t** contour) {
  if (line == nullptr || record == nullptr || contour == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (*contour == nullptr) {
    rc = TraceCreate(contour);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // The vertex is copied and the source looked up before the record goes back to its ring, since
  // afterwards the record may no longer be read. Without a table auxIndex0 stays as it was; a
  // trace missing from the table gives -1.
  const SbuffPoint_t* point = SbuffNodePoint(record);
  TraceVertex_t v = point->v;
  if (data != nullptr) v.auxIndex0 = Ta3dSourceIndex(static_cast<const Ta3dSources_t*>(data), point->trace);
  rc = TraceAddVertex(*contour, &v);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Records of a ring with an arena belong to that arena and must be recycled into it. Others are
  // unlinked and freed one at a time.
  if (line->arena != nullptr) {
    rc = RingRecycleNodeUnchecked(record, line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  rc = RingUnlinkNode(record, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingFreeNode(&record);
  return ERR_OK;
}

// Makes the trace run the same way as the reference by comparing sides: a reference point is
// tested against the trace, and the point of the trace nearest to it against the reference. Two
// parallel curves running the same way see each other on opposite sides.
ErrorKind Ta3dOrientLikeSource(const Trace_t* reference, Trace_t* trace) {
  if (reference == nullptr || trace == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t m{};
  Vec3_t tangent{};
  ErrorKind rc = TraceEndTangent(2, reference, &m, &tangent);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Vec3_t nearest{};
  double distance = DBL_MAX;
  // With the reference along +X at y = 0 and the trace along +X at y = 1, the reference point is
  // right of the trace (-1) and the nearest point left of the reference (1), so nothing changes.
  // If the trace runs along -X, both answers are 1 and it is reversed.
  const int s1 = TracePointSideTol(kTa3dSideTol, &m, trace, &nearest, &distance);
  const int s2 = TracePointSideTol(kTa3dSideTol, &nearest, reference, nullptr, nullptr);
  if (s1 == s2) RingReverse(trace);
  return ERR_OK;
}

// One offset of one trace: a band of width d around it, the contours of that band, then joining,
// trimming, simplifying and orienting. The buffer keeps the new coverage, so a further call on the
// same buffer starts from there. On success *out may still be null, meaning that nothing is left
// to offset into.
ErrorKind Ta3dOffsetTraceStep(CProgressMonitor* monitor, int32_t sideTest, int32_t sideCode, Sbuff_t* buf, double d,
                              Trace_t* trace, TraceListNode_t** out) {
  if (buf == nullptr || trace == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr || !std::isfinite(d) || !(d > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  // A one-node list around the caller's trace, on the stack: nothing to free.
  TraceListNode_t front{};
  // The node links to itself because list walks here end on coming back to the head.
  front.next = &front;
  front.prev = &front;
  front.trace = trace;
  ListOwner contours;
  ErrorKind rc = BandContours(monitor, buf, d, sideTest != 0 ? sideCode : TA3D_SIDE_ANY, &front, nullptr,
                              &contours.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // No contour is a normal end and not an error; SideLevels stops adding levels on it.
  if (contours.list == nullptr) return ERR_OK;
  // Ends up to two line spacings apart are joined, as neighbouring crossings lie on lines one
  // spacing apart.
  const double gap = 2.0 * buf->spacingX;
  rc = TraceListChainNearest(gap, &contours.list);
  // The band around an open trace also runs round its two ends. Trimming comes after the chaining,
  // so that the planes cut whole contours and not loose fragments. Each step can empty the list,
  // hence the repeated null tests.
  if (rc == ERR_OK && contours.list != nullptr && IsOpen(trace) != 0) rc = Ta3dTrimOpenOffsets(trace, &contours.list);
  if (rc == ERR_OK && contours.list != nullptr)
    rc = TraceListRemoveVertices(kTa3dSimplifyTol, nullptr, nullptr, &contours.list);
  if (rc == ERR_OK && contours.list != nullptr) {
    // What is too small to be a useful pass is dropped, with limits that grow with d: for d = 2
    // they are 4 and 1.
    TraceListCloseGaps(gap, contours.list);
    rc = TraceListDropSmall3D(2.0 * d, d * d / 4.0, &contours.list);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (contours.list == nullptr) return ERR_OK;
  const int32_t sourceClosed = IsOpen(trace) == 0 ? 1 : 0;
  // For a closed contour of a closed source the start is moved to the place nearest the source's
  // own start, so that successive passes begin close together.
  const TraceVertex_t* start = TraceFirstVertex(trace);
  TraceListNode_t* n = contours.list;
  do {
    if (n->trace != nullptr && n->trace->nodes != nullptr) {
      rc = Ta3dOrientLikeSource(trace, n->trace);
      if (rc == ERR_OK && sourceClosed != 0 && TraceIsClosed(n->trace) != 0 && start != nullptr) {
        const Vec3_t s = TraceVertexPos(start);
        rc = TraceSetStartNearest(0, &s, n->trace);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != contours.list);
  // The front held a single trace, so each point names source 0. Ta3dOffsetListStep overwrites
  // this with the trace's place in its list.
  SetSourceIndex(0, contours.list);
  *out = contours.Release();
  return ERR_OK;
}

// Offsets each trace of the list on its own, without a side test, and joins the results into one
// list. All traces work on the same buffer, so what an earlier one covered is covered for those
// after it. A failure frees the results gathered so far and leaves *out null.
ErrorKind Ta3dOffsetListStep(CProgressMonitor* monitor, int32_t sideCode, Sbuff_t* buf, double d,
                             TraceListNode_t* list, TraceListNode_t** out) {
  if (buf == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = nullptr;
  if (list == nullptr) return ERR_OK;
  ListOwner all;
  TraceListNode_t* n = list;
  int32_t index = -1;
  do {
    // Nodes without a trace are counted as well, so the index stays the node's place in the list.
    // That matches the numbering of Ta3dSourcesOfFront for the same list.
    ++index;
    if (n->trace != nullptr) {
      TraceListNode_t* step = nullptr;
      ErrorKind rc = Ta3dOffsetTraceStep(monitor, 0, sideCode, buf, d, n->trace, &step);
      SetSourceIndex(index, step);
      if (rc == ERR_OK && step != nullptr) {
        // Once joined, the step belongs to the collected list; only when joining fails does it
        // have to be freed here.
        rc = BsListAppendListTyped(step, &all.list);
        if (rc != ERR_OK) TraceFreeList(&step);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    n = TraceListNext(n);
  } while (n != list);
  *out = all.Release();
  return ERR_OK;
}

// Tests whether the XY box of a fits into the XY box of b after b's has been grown by distance.
// This compares boxes, not curves: a yes does not mean that trace a lies inside trace b. When it
// does not fit, *value stays at DBL_MAX.
ErrorKind Ta3dNodeBoxInside(double distance, const TraceListNode_t* a, const TraceListNode_t* b, double* value,
                            int32_t* inside) {
  if (a == nullptr || b == nullptr || a->trace == nullptr || b->trace == nullptr || value == nullptr ||
      inside == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *value = DBL_MAX;
  *inside = 0;
  Box_t boxA{};
  Box_t boxB{};
  TraceBox(a->trace, &boxA);
  TraceBox(b->trace, &boxB);
  BoxGrowBy(&boxB, distance);
  const double lo[2] = {boxA.min[0], boxA.min[1]};
  const double hi[2] = {boxA.max[0], boxA.max[1]};
  int32_t inLo = 0;
  int32_t inHi = 0;
  // Two opposite corners are enough, since both boxes are aligned with the axes.
  BoxContainsPoint2D(lo, &boxB, &inLo);
  BoxContainsPoint2D(hi, &boxB, &inHi);
  if (inLo == 0 || inHi == 0) return ERR_OK;
  *inside = 1;
  *value = (boxB.max[1] - boxB.min[1]) - (boxB.max[0] - boxB.min[0]);
  return ERR_OK;
}

// ---- Trimming at end planes ------------------------------------------------------

namespace {

// Detaches the nodes of *list one by one and hands each to take, which owns
// it from then on; *list ends empty. The first failure frees the rest.
template <typename Take>
ErrorKind EachDetached(TraceListNode_t** list, Take take) {
  // The list is moved into a local owner first, so the caller's pointer is already null while take
  // runs and can never refer to a node that has been handed out or freed.
  ListOwner rest;
  rest.list = *list;
  *list = nullptr;
  while (rest.list != nullptr) {
    TraceListNode_t* n = nullptr;
    ErrorKind rc = BsListPopFirstTyped(&rest.list, &n);
    if (rc == ERR_OK) rc = take(n);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// Appends the chain to the list, freeing it when that fails.
ErrorKind Keep(TraceListNode_t* chain, TraceListNode_t** list) {
  const ErrorKind rc = BsListAppendListTyped(chain, list);
  if (rc != ERR_OK) {
    TraceFreeList(&chain);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

}  // namespace

// Meant for the pieces of one trace split at the plane: a piece is kept when it starts or ends on
// the plane and leads from there to the side the normal points to. Pieces touching the plane with
// neither end are dropped. On failure *list ends empty.
ErrorKind Ta3dKeepAheadOfPlane(const Vec3_t* planePoint, const Vec3_t* planeNormal, TraceListNode_t** list) {
  if (planePoint == nullptr || planeNormal == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Fewer than two pieces means that there is nothing to choose between, so the list stays as it
  // is.
  if (*list == nullptr || TraceListNext(*list) == *list) return ERR_OK;
  const Vec3_t& o = *planePoint;
  const Vec3_t& nv = *planeNormal;
  auto height = [&](const Vec3_t& p) { return (p.x - o.x) * nv.x + (p.y - o.y) * nv.y + (p.z - o.z) * nv.z; };
  auto dot = [&](const Vec3_t& t) { return t.x * nv.x + t.y * nv.y + t.z * nv.z; };
  ListOwner kept;
  const ErrorKind rc = EachDetached(list, [&](TraceListNode_t* n) -> ErrorKind {
    // Owns the detached node until Keep takes it, so a rejected piece is freed on leaving the
    // lambda.
    ListOwner node;
    node.list = n;
    if (n->trace == nullptr || n->trace->nodes == nullptr) return ERR_OK;
    Vec3_t p{};
    Vec3_t t{};
    ErrorKind r = TraceEndTangent(0, n->trace, &p, &t);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    int32_t keep = 0;
    // With the plane x = 0 and normal (1, 0, 0), a piece starting at x = 0 with tangent (1, 0, 0)
    // gives 1 and is kept; one starting there with (-1, 0, 0) gives -1 and is dropped.
    if (std::fabs(height(p)) <= kTa3dPlaneTol) {
      keep = dot(t) > kTa3dPlaneTol ? 1 : 0;
    } else {
      r = TraceEndTangent(1, n->trace, &p, &t);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
      // At the end of a piece the tangent points out of it, so it is negated to look back into the
      // piece before the same test is made.
      if (std::fabs(height(p)) <= kTa3dPlaneTol) keep = -dot(t) > kTa3dPlaneTol ? 1 : 0;
    }
    return keep != 0 ? Keep(node.Release(), &kept.list) : ERR_OK;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *list = kept.Release();
  return ERR_OK;
}

namespace {

// Every trace of the list split at the plane, the pieces ahead of it kept;
// a trace the plane does not cut stays whole.
ErrorKind TrimAtPlane(const Vec3_t& point, const Vec3_t& normal, TraceListNode_t** list) {
  ListOwner result;
  const ErrorKind rc = EachDetached(list, [&](TraceListNode_t* n) -> ErrorKind {
    ListOwner node;
    node.list = n;
    ListOwner pieces;
    if (n->trace != nullptr) {
      Vec3_t p = point;
      Vec3_t nv = normal;
      const ErrorKind r = TraceSplitAtPlane(n->trace, &p, &nv, &pieces.list);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
    }
    // No pieces means that the trace was not split, so the original goes on. Otherwise the
    // original is freed with its owner, and the pieces ahead of the plane take its place.
    if (pieces.list == nullptr) return Keep(node.Release(), &result.list);
    const ErrorKind r = Ta3dKeepAheadOfPlane(&point, &normal, &pieces.list);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    return pieces.list != nullptr ? Keep(pieces.Release(), &result.list) : ERR_OK;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *list = result.Release();
  return ERR_OK;
}

}  // namespace

// Cuts away the parts of the offsets that run round the ends of an open source. For a source from
// (0, 0) to (10, 0) the first plane keeps what lies at x > 0 and the second what lies at x < 10,
// which leaves the two long sides.
ErrorKind Ta3dTrimOpenOffsets(const Trace_t* source, TraceListNode_t** list) {
  if (source == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (*list == nullptr) return ERR_OK;
  Vec3_t s{};
  Vec3_t ts{};
  Vec3_t e{};
  Vec3_t te{};
  ErrorKind rc = TraceEndTangent(0, source, &s, &ts);
  if (rc == ERR_OK) rc = TraceEndTangent(1, source, &e, &te);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = TrimAtPlane(s, ts, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The first plane may have removed the whole list, and then there is nothing for the second one
  // to cut.
  if (*list == nullptr) return ERR_OK;
  // The end tangent points out of the source, so it is turned round to make the plane's normal
  // face back along it.
  const Vec3_t back{-te.x, -te.y, -te.z};
  rc = TrimAtPlane(e, back, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Sources of contour points ---------------------------------------------------

ErrorKind Ta3dSourcesOfFront(const TraceListNode_t* front, Ta3dSources_t* sources) {
  if (sources == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Old contents go first, so one table can be filled again for each new front.
  sources->traces.clear();
  sources->byAddress.clear();
  try {
    const TraceListNode_t* n = front;
    while (n != nullptr) {
      // Two views of the front are kept in step: traces by index, and address-index pairs sorted
      // for searching. Nodes without a trace get an entry too, so an index always equals the place
      // in the front. The addresses are borrowed, so the table is valid only while the front's
      // traces live.
      sources->byAddress.emplace_back(n->trace, static_cast<int32_t>(sources->traces.size()));
      sources->traces.push_back(n->trace);
      n = TraceListNext(n);
      if (n == front) break;
    }
    // The first of equal addresses keeps its place: the front's order wins.
    std::stable_sort(sources->byAddress.begin(), sources->byAddress.end(),
                     [](const auto& a, const auto& b) { return std::less<const Trace_t*>()(a.first, b.first); });
  } catch (const std::bad_alloc&) {
    sources->traces.clear();
    sources->byAddress.clear();
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return ERR_OK;
}

// Binary search by address, which relies on the order made in Ta3dSourcesOfFront. lower_bound
// stops at the first of equal entries, so a trace listed twice gives its earlier index. std::less
// is used because plain < has no defined order for unrelated pointers.
int32_t Ta3dSourceIndex(const Ta3dSources_t* sources, const Trace_t* trace) {
  if (sources == nullptr || trace == nullptr) return -1;
  const auto& v = sources->byAddress;
  const auto it = std::lower_bound(v.begin(), v.end(), trace, [](const auto& e, const Trace_t* t) {
    return std::less<const Trace_t*>()(e.first, t);
  });
  return it != v.end() && it->first == trace ? it->second : -1;
}

// The way back from a contour point to its source trace. The range test covers the -1 of an
// unknown source as well as an index the table does not reach.
const Trace_t* Ta3dPointSource(const Ta3dSources_t* sources, const TraceVertex_t* vertex) {
  if (sources == nullptr || vertex == nullptr) return nullptr;
  const int32_t k = vertex->auxIndex0;
  if (k < 0 || static_cast<size_t>(k) >= sources->traces.size()) return nullptr;
  return sources->traces[static_cast<size_t>(k)];
}

// ---- Sides and containment in the trace's own plane ------------------------------------

namespace {

// Twice the signed area of the trace's points joined as a polygon, in the
// plane of the two coordinates.
double PolygonArea2(const Trace_t* trace, int a, int b) {
  if (trace == nullptr || trace->nodes == nullptr) return 0.0;
  auto coord = [](const TraceVertex_t* v, int axis) { return axis == 0 ? v->x : axis == 1 ? v->y : v->z; };
  double sum = 0.0;
  const RingNode_t* n = trace->nodes;
  // Sums the cross products over the edges, including the one from the last point back to the
  // first, so an open trace is measured as if it were joined up. A unit square run
  // counter-clockwise gives 2.
  do {
    const TraceVertex_t* p = TraceNodeVertex(n);
    const TraceVertex_t* q = TraceNodeVertex(RingNodeNext(n));
    sum += coord(p, a) * coord(q, b) - coord(q, a) * coord(p, b);
    n = RingNodeNext(n);
  } while (n != trace->nodes);
  return sum;
}

// Copies of the traces, taken into the frame and flattened there when the
// frame is not the XY plane.
ErrorKind FlatCopies(const CvFrame_t& frame, const Trace_t* a, const Trace_t* b, TraceOwner* ca, TraceOwner* cb) {
  // Works on copies, as the traces belong to the caller and must keep their points. The owners
  // passed in free the copies, also after a failure half way.
  ErrorKind rc = TraceCopy(a, &ca->trace);
  if (rc == ERR_OK) rc = TraceCopy(b, &cb->trace);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // In the XY plane the copies are used as they are and keep their z. In another frame z would be
  // the distance from the plane, so it is set to 0 after the transform.
  if (FrameIsIdentity(&frame) != 0) return ERR_OK;
  for (Trace_t* t : {ca->trace, cb->trace}) {
    TraceTransform(0, &frame, t);
    if (t->nodes == nullptr) continue;
    RingNode_t* n = t->nodes;
    do {
      TraceNodeVertex(n)->z = 0.0;
      n = RingNodeNext(n);
    } while (n != t->nodes);
  }
  return ERR_OK;
}

// Frees the traces of the list for which keep answers 0.
template <typename Keep>
ErrorKind KeepIf(TraceListNode_t** list, Keep keepTest);

}  // namespace

// Picks the coordinate plane in which the trace covers the largest area, so that the XY side and
// nesting tests also work on a trace standing upright. Ties go to XY first and then to XZ, so a
// straight line, with no area at all, gets XY.
ErrorKind Ta3dPrincipalFrame(const Trace_t* trace, CvFrame_t* frame) {
  if (trace == nullptr || frame == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const double xy = std::fabs(PolygonArea2(trace, 0, 1));
  const double xz = std::fabs(PolygonArea2(trace, 0, 2));
  const double yz = std::fabs(PolygonArea2(trace, 1, 2));
  *frame = CvFrame_t{};
  double* m = frame->axes.m;
  if (xy >= xz && xy >= yz) {
    m[0] = m[4] = m[8] = 1.0;
  } else if (xz >= yz) {
    // X, Z and, for a right-handed frame, -Y.
    m[0] = 1.0;
    // The rows of the matrix are the frame's axes: X, Z and -Y. The sign is needed because X cross
    // Z is -Y; without it the frame would be mirrored and left and right would change places.
    m[5] = 1.0;
    m[7] = -1.0;
  } else {
    // Rows Y, Z and X, right-handed without a change of sign because Y cross Z is X.
    m[1] = 1.0;
    m[5] = 1.0;
    m[6] = 1.0;
  }
  return ERR_OK;
}

// Finds the side of the reference on which the trace lies by a vote of single points, so one point
// that falls on the reference does not decide the result. An empty trace gives 0.
ErrorKind Ta3dTraceSideOf(const Trace_t* reference, const Trace_t* trace, int32_t* side) {
  if (reference == nullptr || trace == nullptr || side == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *side = 0;
  if (reference->nodes == nullptr || trace->nodes == nullptr) return ERR_OK;
  CvFrame_t frame{};
  // The frame comes from the trace being judged, not from the reference, and both are then
  // flattened into it.
  ErrorKind rc = Ta3dPrincipalFrame(trace, &frame);
  TraceOwner ref;
  TraceOwner t;
  if (rc == ERR_OK) rc = FlatCopies(frame, reference, trace, &ref, &t);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t left = 0;
  int32_t right = 0;
  for (const int32_t which : {0, 2, 1}) {
    Vec3_t p{};
    Vec3_t tangent{};
    rc = TraceEndTangent(which, t.trace, &p, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const int s = TracePointSideTol(kTa3dSideTol, &p, ref.trace, nullptr, nullptr);
    left += s > 0 ? 1 : 0;
    right += s < 0 ? 1 : 0;
  }
  if (left == 0 && right == 0) {
    // All three on the reference: the starts of the segments vote.
    RingNode_t* cursor = nullptr;
    TraceSegment_t s{};
    while (TraceNextSegment(t.trace, &cursor, &s) != 0) {
      const Vec3_t p = TraceVertexPos(s.vertex[0]);
      const int v = TracePointSideTol(kTa3dSideTol, &p, ref.trace, nullptr, nullptr);
      left += v > 0 ? 1 : 0;
      right += v < 0 ? 1 : 0;
    }
  }
  *side = left > right ? 1 : right > left ? -1 : 0;
  return ERR_OK;
}

// Decides whether a closed contour lies within the source named by its first point. Open traces
// and points without a source leave the answer at 0, which callers cannot tell from a contour
// lying outside.
ErrorKind Ta3dInsideSource(const Ta3dSources_t* sources, const Trace_t* trace, int32_t* inside) {
  if (sources == nullptr || trace == nullptr || inside == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *inside = 0;
  const Trace_t* source = Ta3dPointSource(sources, TraceFirstVertex(trace));
  if (source == nullptr || TraceIsClosed(trace) == 0 || TraceIsClosed(source) == 0) return ERR_OK;
  CvFrame_t frame{};
  ErrorKind rc = Ta3dPrincipalFrame(trace, &frame);
  TraceOwner s;
  TraceOwner t;
  if (rc == ERR_OK) rc = FlatCopies(frame, source, trace, &s, &t);
  int32_t a = TRACE_NEST_OUTSIDE;
  int32_t b = TRACE_NEST_OUTSIDE;
  // Nesting is asked both ways, since one answer alone does not settle the case of curves that
  // touch.
  if (rc == ERR_OK) rc = TraceNestTraceInTrace(t.trace, s.trace, &a);
  if (rc == ERR_OK) rc = TraceNestTraceInTrace(s.trace, t.trace, &b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (a == TRACE_NEST_INSIDE && b != TRACE_NEST_ON_BOUNDARY) {
    *inside = 1;
  } else if (a == b) {
    // Equal answers both ways, as when each lies on the other's boundary, leave the decision to
    // the areas. The trace has to be smaller by more than kTa3dSideTol, so two equal areas do not
    // count as inside.
    double areaT = 0.0;
    double areaS = 0.0;
    rc = TraceArea(t.trace, &areaT);
    if (rc == ERR_OK) rc = TraceArea(s.trace, &areaS);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    *inside = areaT < areaS - kTa3dSideTol ? 1 : 0;
  }
  return ERR_OK;
}

// Keeps the traces lying on the given side of their own source. A trace whose first point names no
// source is freed, as is one whose vote ends in 0. On failure the list ends empty, because KeepIf
// has already taken it apart.
ErrorKind Ta3dKeepSideOfSource(int32_t sideCode, const Ta3dSources_t* sources, TraceListNode_t** list) {
  if ((sideCode != TA3D_SIDE_LEFT && sideCode != TA3D_SIDE_RIGHT) || sources == nullptr || list == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t wanted = sideCode == TA3D_SIDE_LEFT ? 1 : -1;
  return KeepIf(list, [&](const Trace_t* t, int32_t* keep) -> ErrorKind {
    const Trace_t* source = Ta3dPointSource(sources, TraceFirstVertex(t));
    *keep = 0;
    if (source == nullptr) return ERR_OK;
    int32_t side = 0;
    const ErrorKind rc = Ta3dTraceSideOf(source, t, &side);
    *keep = side == wanted ? 1 : 0;
    return rc;
  });
}

// The counterpart of Ta3dKeepSideOfSource for closed contours: left keeps those inside their
// source, right those that are not. Open traces are freed for either side.
ErrorKind Ta3dKeepInsideSource(int32_t sideCode, const Ta3dSources_t* sources, TraceListNode_t** list) {
  if ((sideCode != TA3D_SIDE_LEFT && sideCode != TA3D_SIDE_RIGHT) || sources == nullptr || list == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Here inside is 1 or 0, not a side of 1 or -1, so right asks for 0. A closed contour without a
  // closed source also gives 0 and is therefore kept for right.
  const int32_t wanted = sideCode == TA3D_SIDE_LEFT ? 1 : 0;
  return KeepIf(list, [&](const Trace_t* t, int32_t* keep) -> ErrorKind {
    *keep = 0;
    if (TraceIsClosed(t) == 0) return ERR_OK;
    int32_t inside = 0;
    const ErrorKind rc = Ta3dInsideSource(sources, t, &inside);
    *keep = inside == wanted ? 1 : 0;
    return rc;
  });
}

// Works in two rounds. The first drops traces that are open in XY, have orientation -1 or are not
// smaller than the boundary; the second compares the remaining ones with each other and with the
// boundary. A failure in the first round leaves the list empty.
ErrorKind Ta3dFilterNested(const Trace_t* boundary, TraceListNode_t** list) {
  if (boundary == nullptr || list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double boundaryArea = 0.0;
  // For an open boundary the area stays 0, so the test area < boundaryArea finds nothing smaller
  // to keep.
  ErrorKind rc = TraceIsClosedXY(boundary) != 0 ? TraceArea(boundary, &boundaryArea) : ERR_OK;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = KeepIf(list, [&](const Trace_t* t, int32_t* keep) -> ErrorKind {
    *keep = 0;
    if (TraceIsClosedXY(t) == 0) return ERR_OK;
    int32_t orientation = 0;
    double area = 0.0;
    ErrorKind r = TraceOrientation(t, &orientation);
    if (r == ERR_OK) r = TraceArea(t, &area);
    *keep = orientation != -1 && area < boundaryArea ? 1 : 0;
    return r;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (*list == nullptr || TraceListNext(*list) == *list) return ERR_OK;
  // Decided over the whole filtered list first, then applied.
  std::vector<const Trace_t*> traces;
  std::vector<char> keep;
  try {
    const TraceListNode_t* n = *list;
    do {
      traces.push_back(n->trace);
      n = TraceListNext(n);
    } while (n != *list);
    keep.assign(traces.size(), 1);
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  for (size_t i = 0; i < traces.size(); ++i) {
    // A trace goes as soon as another one lies inside it, so of loops nested in each other the
    // innermost is left. The comparison runs over the whole list, including traces already marked
    // for dropping, so the result does not depend on their order.
    for (size_t j = 0; j < traces.size() && keep[i] != 0; ++j) {
      if (i == j) continue;
      int32_t otherInThis = TRACE_NEST_OUTSIDE;
      rc = TraceNestTraceInTrace(traces[j], traces[i], &otherInThis);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (otherInThis == TRACE_NEST_INSIDE) keep[i] = 0;
      if (otherInThis == TRACE_NEST_ON_BOUNDARY) {
        int32_t thisInOther = TRACE_NEST_OUTSIDE;
        rc = TraceNestTraceInTrace(traces[i], traces[j], &thisInOther);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        if (thisInOther != TRACE_NEST_INSIDE) keep[i] = 0;
      }
    }
    // The boundary test comes last, as it is needed only for traces that got through the
    // comparison with the others.
    if (keep[i] != 0) {
      int32_t inBoundary = TRACE_NEST_OUTSIDE;
      rc = TraceNestTraceInTrace(traces[i], boundary, &inBoundary);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      if (inBoundary != TRACE_NEST_INSIDE) keep[i] = 0;
    }
  }
  // The flags are matched to the traces by counting. This works because KeepIf detaches nodes from
  // the head on, in the same order in which they were gathered above.
  size_t k = 0;
  return KeepIf(list, [&](const Trace_t*, int32_t* keepIt) -> ErrorKind {
    *keepIt = keep[k++];
    return ERR_OK;
  });
}

namespace {

// Runs keepTest on each trace in list order and gathers the nodes it wants in a new list. The
// caller's list is taken apart on the way, so after a failure it is empty and both the kept and
// the remaining nodes have been freed.
template <typename KeepTest>
ErrorKind KeepIf(TraceListNode_t** list, KeepTest keepTest) {
  ListOwner kept;
  const ErrorKind rc = EachDetached(list, [&](TraceListNode_t* n) -> ErrorKind {
    ListOwner node;
    node.list = n;
    int32_t keep = 0;
    const ErrorKind r = keepTest(n->trace, &keep);
    if (r != ERR_OK) return ErrorFail(r, kSrc);
    return keep != 0 ? Keep(node.Release(), &kept.list) : ERR_OK;
  });
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *list = kept.Release();
  return ERR_OK;
}

}  // namespace

// ---- Traces on the part ------------------------------------------------------------

namespace {

struct ProjectSink {
  Ring_t* ring;
};

// Every position of the projector onto the ring as a line point.
ErrorKind Ta3dPolylineSink(void* data, TposResult_t* pos) {
  ProjectSink* sink = static_cast<ProjectSink*>(data);
  SbuffPoint_t p{};
  TraceVertexSetPos(&p.v, pos->toolPosition);
  SbuffContact(&p) = pos->contactPoint;
  // The same convention as in Ta3dStoreLinePositions: no valid contact is recorded as a zero
  // normal.
  SbuffNormal(&p) = TposIsValid(pos) != 0 ? pos->contactNormal : Vec3_t{0.0, 0.0, 0.0};
  const ErrorKind rc = SbuffLineAdd(sink->ring, &p);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Fits the trace cursor to the point source callback of the projector, so points are drawn from
// the trace as the projector asks for them.
int PointSource(void* data, Vec3_t* point, int32_t* flag) {
  return TraceCursorNextPoint(static_cast<TraceVertexCursor_t*>(data), point, flag);
}

// Nodes reserved when Ta3dProjectTrace makes the ring itself.
constexpr int kProjectRingNodes = 500;

}  // namespace

// Projects the points given by the cursor onto the part and collects the positions as line
// records. With a ring in *out the records are appended to it; with null a new ring is made and
// handed over only on success.
ErrorKind Ta3dProjectTrace(ProjSetup_t* setup, TraceVertexCursor_t* cursor, Ring_t** out) {
  if (setup == nullptr || cursor == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Ring_t* created = nullptr;
  if (*out == nullptr) {
    const ErrorKind rc = RingCreateReserved(static_cast<int>(sizeof(SbuffPoint_t)), kProjectRingNodes, &created);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  ProjectSink sink{*out != nullptr ? *out : created};
  ProjPolyline_t* projector = nullptr;
  ErrorKind rc = ProjPolylineCreate(setup, cursor, PointSource, &sink, Ta3dPolylineSink, &projector);
  if (rc == ERR_OK) rc = ProjPolylineSetSource(cursor, PointSource, projector);
  if (rc == ERR_OK) rc = ProjPolylineRun(projector);
  ProjPolylineFree(&projector);
  // Only a ring made here is destroyed. A ring of the caller's survives a failure, together with
  // the records already appended to it.
  if (rc != ERR_OK) {
    RingDestroy(&created);
    return ErrorFail(rc, kSrc);
  }
  if (created != nullptr) *out = created;
  return ERR_OK;
}

namespace {

// The z of the column line's records at (x of the line, y); 0 when none.
int32_t ColumnZ(const Sbuff_t* buf, int32_t ix, double y, ArrayPtr_t* list, double* z) {
  if (ix < 0 || ix >= buf->nodesX) return 0;
  const double g = (y - buf->box.min[1]) / buf->spacingY;
  // The clamp puts y outside the box on its first or last line and also keeps the cast within
  // range.
  const int32_t iy = static_cast<int32_t>(std::floor(std::clamp(g, 0.0, static_cast<double>(buf->nodesY - 1))));
  const Vec3_t p{SbuffNodeX(buf, ix), y, 0.0};
  Vec3_t found{};
  for (const int32_t cell : {iy, iy - 1}) {
    if (cell < 0) continue;
    if (SbuffCellRecords(1, buf->colLines, buf->rowLines, ix, cell, list) != 0 &&
        SbuffInterpolateZ(&p, list, &found) != 0) {
      *z = found.z;
      return 1;
    }
  }
  return 0;
}

}  // namespace

// Walks the trace in steps of spacingX and takes each point's z from the buffer, interpolated
// between the two neighbouring column lines. An existing trace in *out is extended, otherwise one
// is created. An empty input leaves *out as it is and is no error.
ErrorKind Ta3dResampleOnBuffer(const Sbuff_t* buf, const Trace_t* trace, Trace_t** out) {
  if (buf == nullptr || trace == nullptr || out == nullptr || !(buf->spacingX > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (trace->nodes == nullptr) return ERR_OK;
  ArrayPtr_t* list = nullptr;
  ErrorKind rc = ArrayPtrCreate(8, 8, &list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  std::unique_ptr<ArrayPtr_t, void (*)(ArrayPtr_t*)> listOwner(list, [](ArrayPtr_t* l) { ArrayPtrFree(l); });
  Trace_t* created = nullptr;
  Trace_t* target = *out;
  auto add = [&](TraceVertex_t v) -> ErrorKind {
    // Position in units of the spacing from the box's left side: with the side at 0, spacing 2 and
    // x = 5, f is 2.5, which lies between columns 2 and 3.
    const double f = (v.x - buf->box.min[0]) / buf->spacingX;
    const int32_t ix = static_cast<int32_t>(std::floor(f));
    double z0 = 0.0;
    double z1 = 0.0;
    const int32_t has0 = ColumnZ(buf, ix, v.y, list, &z0);
    const int32_t has1 = ColumnZ(buf, ix + 1, v.y, list, &z1);
    if (has0 != 0 && has1 != 0) {
      // The share of the right-hand column: for f = 2.5 it is 0.5, so heights 10 and 14 give 12.
      // With one column answering, its height is used alone, and with none the point keeps the z
      // it came with.
      const double w = f - ix;
      v.z = (1.0 - w) * z0 + w * z1;
    } else if (has0 != 0) {
      v.z = z0;
    } else if (has1 != 0) {
      v.z = z1;
    }
    if (target == nullptr) {
      const ErrorKind r = TraceCreate(&created);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
      target = created;
    }
    return TraceAddVertex(target, &v);
  };
  // The start is added on its own, because the loop below adds only the points reached by a step.
  rc = add(*TraceFirstVertex(trace));
  RingNode_t* node = nullptr;
  TraceVertex_t point = *TraceFirstVertex(trace);
  RingNode_t* const last = RingLastNode(trace);
  while (rc == ERR_OK && node != last && TraceStepAlong(trace, buf->spacingX, &node, &point) != 0) rc = add(point);
  if (rc != ERR_OK) {
    // A trace passed in by the caller is not destroyed, though it may have gained points by now.
    if (created != nullptr) RingDestroy(&created);
    return ErrorFail(rc, kSrc);
  }
  if (created != nullptr) *out = created;
  return ERR_OK;
}

// Walks the given distance over the surface from start in the horizontal direction given, and
// returns 1 with the place reached or 0 when there is none. The context has to append its results
// to the very array passed as positions, as the pair made in Ta3dProfileOffsets does.
int32_t Ta3dSurfaceStep(const Vec3_t* start, const Vec3_t* direction, double distance, ProjContext_t* context,
                        Array_t* positions, Vec3_t* out) {
  if (start == nullptr || direction == nullptr || context == nullptr || positions == nullptr || out == nullptr ||
      !std::isfinite(distance) || !(distance > 0.0))
    return 0;
  const double len = std::hypot(direction->x, direction->y);
  if (!(len > 0.0)) return 0;
  // Only the XY course of the segment is set; the heights come from the projected positions. A
  // direction pointing straight up or down has no such course and was turned away above.
  Vec3_t a{start->x, start->y, 0.0};
  Vec3_t b{start->x + direction->x / len * distance, start->y + direction->y / len * distance, 0.0};
  // The array still holds the positions of an earlier call, which would otherwise be walked as
  // part of this one.
  ArrayClear(positions);
  if (ProjContextSetSegment(&a, &b, context) != ERR_OK || ProjContextProject(context) != ERR_OK) return 0;
  bool have = false;
  Vec3_t previous{};
  double walked = 0.0;
  for (int32_t k = 0; k < positions->count; ++k) {
    const TposResult_t* pos = static_cast<const TposResult_t*>(ArrayAt(positions, k));
    if (TposIsValid(pos) == 0) continue;
    const Vec3_t p = pos->toolPosition;
    if (!have) {
      previous = p;
      have = true;
      continue;
    }
    const double leg = std::sqrt((p.x - previous.x) * (p.x - previous.x) + (p.y - previous.y) * (p.y - previous.y) +
                                 (p.z - previous.z) * (p.z - previous.z));
    // The length is measured in space, so on a slope the point lies nearer in XY than distance.
    // For a distance of 5 and legs of 3 and 4, the second leg reaches 7, t is (5 - 3) / 4 = 0.5
    // and the result is the middle of that leg.
    if (walked + leg >= distance && leg > 0.0) {
      const double t = (distance - walked) / leg;
      *out = Vec3_t{previous.x + t * (p.x - previous.x), previous.y + t * (p.y - previous.y),
                    previous.z + t * (p.z - previous.z)};
      return 1;
    }
    walked += leg;
    previous = p;
  }
  // The positions ran out before the distance was reached, so the last valid one is the answer.
  // Without a single valid position there is no result.
  if (!have) return 0;
  *out = previous;
  return 1;
}

// Offsets a trace to its left by sending both ends of each segment over the surface with
// Ta3dSurfaceStep. A corner therefore gives two points, one for each adjoining segment. Ends that
// reach nothing are left out, and a trace already in *out is extended.
ErrorKind Ta3dOffsetBySurfaceSteps(double distance, double stepLength, const Trace_t* trace, ProjContext_t* context,
                                   Array_t* positions, Trace_t** out) {
  (void)stepLength;
  if (trace == nullptr || context == nullptr || positions == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Trace_t* created = nullptr;
  Trace_t* target = *out;
  auto add = [&](const TraceVertex_t* model, const Vec3_t& p) -> ErrorKind {
    if (target == nullptr) {
      const ErrorKind r = TraceCreate(&created);
      if (r != ERR_OK) return ErrorFail(r, kSrc);
      target = created;
    }
    // The new vertex is a copy of the one it came from, so its other fields carry over; only the
    // position changes and the flag is added.
    TraceVertex_t v = *model;
    TraceVertexSetPos(&v, p);
    v.flags |= kTa3dSurfaceStepFlag;
    return TraceAddVertex(target, &v);
  };
  ErrorKind rc = ERR_OK;
  bool first = true;
  TraceVertex_t firstVertex{};
  RingNode_t* cursor = nullptr;
  TraceSegment_t s{};
  while (rc == ERR_OK && TraceNextSegment(trace, &cursor, &s) != 0) {
    const TraceVertex_t* a = TraceNodeVertex(s.startNode);
    const TraceVertex_t* b = TraceNodeVertex(s.endNode);
    const double dx = b->x - a->x;
    const double dy = b->y - a->y;
    const double len = std::hypot(dx, dy);
    // A segment of next to no length in XY has no usable direction and would make the division
    // below unreliable.
    if (!(len > kTa3dSimplifyTol)) continue;
    // The horizontal direction turned a quarter to the left: a segment along (1, 0) gives (0, 1).
    const Vec3_t left{-dy / len, dx / len, 0.0};
    for (const TraceVertex_t* end : {a, b}) {
      const Vec3_t from = TraceVertexPos(end);
      Vec3_t reached{};
      if (Ta3dSurfaceStep(&from, &left, distance, context, positions, &reached) == 0) continue;
      rc = add(end, reached);
      if (rc != ERR_OK) break;
      // Read back from the target, so the copy has the moved position and the flag. It is needed
      // to close the result, which may already have had points of the caller's in front of it.
      if (first) {
        firstVertex = *TraceLastVertex(target);
        first = false;
      }
    }
  }
  // Repeats the first new point, since the loop ends with the last segment's own end and does not
  // join up by itself.
  if (rc == ERR_OK && !first && TraceIsClosed(trace) != 0) rc = TraceAddVertex(target, &firstVertex);
  if (rc != ERR_OK) {
    if (created != nullptr) RingDestroy(&created);
    return ErrorFail(rc, kSrc);
  }
  if (created != nullptr) *out = created;
  return ERR_OK;
}

// ---- Drawing ----------------------------------------------------------------------------

void Ta3dDrawLinePoints(int colour, const Sbuff_t* buf, const Ring_t* line) {
  if (buf == nullptr || line == nullptr || line->nodes == nullptr) return;
  auto onGrid = [](double value, double origin, double spacing) {
    if (!(spacing > 0.0)) return false;
    // Distance to the nearest grid line, measured in units of length: with spacing 0.5 from 0, a
    // value of 1.2 gives k = 2.4, which is 0.4 lines or 0.2 away and so not on the grid.
    const double k = (value - origin) / spacing;
    return std::fabs(k - std::round(k)) * spacing <= 1e-6;
  };
  const RingNode_t* n = line->nodes;
  do {
    const TraceVertex_t* v = TraceNodeVertex(n);
    const double p[3] = {v->x, v->y, v->z};
    int c = colour;
    // A record normally lies on a grid line in at least one direction. One that is off in both
    // gets the next colour, so it stands out.
    if (!onGrid(v->x, buf->box.min[0], buf->spacingX) && !onGrid(v->y, buf->box.min[1], buf->spacingY)) c = colour + 1;
    DisplayPointColored(c, p);
    n = RingNodeNext(n);
  } while (n != line->nodes);
}

void Ta3dDrawLines(int colour, const Sbuff_t* buf, const ArrayPtr_t* lines) {
  for (int32_t i = 0; lines != nullptr && i < lines->count; ++i) Ta3dDrawLinePoints(colour, buf, SbuffLine(lines, i));
}

// ---- Profile offsets ----------------------------------------------------------------

namespace {

struct GroupOwner {
  TraceListListNode_t* group = nullptr;
  ~GroupOwner() { TraceListListFree(&group); }
};

// Owns an array of trace lists, one for each offset level. Clear frees the lists but keeps the
// array, so it can be filled again for the next curve.
struct LevelsOwner {
  ArrayPtr_t* levels = nullptr;
  ~LevelsOwner() { Clear(); ArrayPtrFree(levels); }
  void Clear() {
    for (int32_t k = 0; levels != nullptr && k < levels->count; ++k) {
      TraceListNode_t* l = static_cast<TraceListNode_t*>(ArrayPtrAt(levels, k));
      TraceFreeList(&l);
    }
    if (levels != nullptr) ArrayPtrClear(levels);
  }
};

struct ContextOwner {
  ProjContext_t* context = nullptr;
  Array_t* positions = nullptr;
  // The context was created with the positions array as the target of its results, so it goes
  // first.
  ~ContextOwner() {
    ProjContextFree(&context);
    ArrayFree(positions);
  }
};

// Appends a pass node holding the trace (taken over) with the code.
ErrorKind AppendPass(Trace_t* trace, int32_t code, TraceListNode_t** passes) {
  TraceListNode_t* node = nullptr;
  const ErrorKind rc = TraceListNodeCreate(trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  node->segmentCode = code;
  // When linking fails, the trace is taken out of the node before that is freed. It therefore
  // stays the caller's after an error, which is what AppendLevels and Ta3dOrderProfilePasses count
  // on.
  const ErrorKind linked = BsListAppendTyped(node, passes);
  if (linked != ERR_OK) {
    node->trace = nullptr;
    TraceFreeList(&node);
    return ErrorFail(linked, kSrc);
  }
  return ERR_OK;
}

// The traces of the levels moved into the passes, levels in the order
// given; with zigzag those of odd levels reversed.
ErrorKind AppendLevels(ArrayPtr_t* levels, int32_t outermostFirst, int32_t zigzag, TraceListNode_t** passes) {
  const int32_t n = levels != nullptr ? levels->count : 0;
  for (int32_t k = 0; k < n; ++k) {
    // Levels are stored from the curve outwards. With three of them and outermostFirst set, the
    // order is 2, 1, 0; otherwise it is 0, 1, 2.
    const int32_t index = outermostFirst != 0 ? n - 1 - k : k;
    TraceListNode_t* level = static_cast<TraceListNode_t*>(ArrayPtrAt(levels, index));
    if (level == nullptr) continue;
    TraceListNode_t* t = level;
    do {
      if (t->trace != nullptr) {
        // Index 0 is the first level beside the curve, so indices 0, 2 and so on are turned and
        // the curve itself is not. The direction thus changes from each pass to its neighbour,
        // whichever end the levels are read from.
        if (zigzag != 0 && index % 2 == 0) RingReverse(t->trace);
        const ErrorKind rc = AppendPass(t->trace, 0, passes);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        // The trace now belongs to the pass. The level keeps its empty node, so LevelsOwner can
        // free it later without touching the trace.
        t->trace = nullptr;
      }
      t = TraceListNext(t);
    } while (t != level);
  }
  return ERR_OK;
}

// A straight transition between consecutive passes whose ends lie close.
ErrorKind LinkClosePasses(double d, TraceListNode_t* passes) {
  TraceListNode_t* n = passes;
  // Ends at the last pass, so no transition leads from there back to the first one.
  while (TraceListNext(n) != passes) {
    TraceListNode_t* next = TraceListNext(n);
    const TraceVertex_t* a = TraceLastVertex(n->trace);
    const TraceVertex_t* b = TraceFirstVertex(next->trace);
    // Only the XY distance counts, so two ends one above the other are joined however far apart
    // they are in height.
    if (a != nullptr && b != nullptr && std::hypot(b->x - a->x, b->y - a->y) < kTa3dLinkShare * d) {
      const Vec3_t p = TraceVertexPos(a);
      const Vec3_t q = TraceVertexPos(b);
      TraceListNode_t* link = nullptr;
      int32_t flag = 0;
      ErrorKind rc = TraceListLineCreate(&p, &q, &link, &flag);
      if (rc == ERR_OK && link != nullptr) {
        link->segmentCode = PATH_SEG_TRANSITION;
        BsListNode_t* anchor = n;
        rc = BsListInsertAfter(link, &anchor);
        if (rc != ERR_OK) TraceFreeList(&link);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // The next pass was read before the insertion, so the new transition is stepped over and not
    // linked in its turn.
    n = next;
  }
  return ERR_OK;
}

}  // namespace

// Builds one group of passes running from the outermost level of first over the curve to the
// outermost level of second. With zigzag and two levels a side that is: second level, first level
// reversed, curve, first level reversed, second level. The traces are moved out of the level
// arrays, whose empty lists stay the caller's.
ErrorKind Ta3dOrderProfilePasses(int32_t zigzag, int32_t reverse, double d, Trace_t* curve, ArrayPtr_t* first,
                                 ArrayPtr_t* second, TraceListListNode_t** out) {
  // The curve is the group's from here on, whatever happens.
  Trace_t* pending = curve;
  struct CurveOwner {
    Trace_t** trace;
    // Destroys what pending still refers to on each way out; once the pass has taken the curve,
    // pending is null. This holds for the return on a bad argument too, so a caller must not free
    // the curve after the call.
    ~CurveOwner() { RingDestroy(trace); }
  } curveOwner{&pending};
  if ((first == nullptr && second == nullptr) || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  GroupOwner group;
  group.group = static_cast<TraceListListNode_t*>(std::calloc(1, sizeof(TraceListListNode_t)));
  if (group.group == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // A single node has to form a ring with itself before it can be walked or joined to another
  // list.
  group.group->next = group.group;
  group.group->prev = group.group;
  TraceListNode_t** passes = &group.group->traces;
  ErrorKind rc = AppendLevels(first, 1, zigzag, passes);
  if (rc == ERR_OK && pending != nullptr) {
    rc = AppendPass(pending, 0, passes);
    if (rc == ERR_OK) pending = nullptr;
  }
  if (rc == ERR_OK) rc = AppendLevels(second, 0, zigzag, passes);
  if (rc == ERR_OK && *passes != nullptr) rc = LinkClosePasses(d, *passes);
  // Done after linking, so the transitions are turned along with the passes. The first node may be
  // a different one afterwards, so the head is written back.
  if (rc == ERR_OK && reverse != 0 && *passes != nullptr) {
    rc = TraceListReverse(*passes);
    BsListNode_t* head = *passes;
    if (rc == ERR_OK) rc = BsListReverse(&head);
    *passes = static_cast<TraceListNode_t*>(head);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = BsListAppendTyped(group.group, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The group hangs in the caller's list now; without this its owner would free it on return.
  group.group = nullptr;
  return ERR_OK;
}

namespace {

// The offset levels of one side: the first step with the side test, then
// list steps until count levels or nothing more.
ErrorKind SideLevels(CProgressMonitor* monitor, int32_t sideCode, Sbuff_t* buf, double d, int32_t count,
                     Trace_t* curve, ArrayPtr_t* levels) {
  TraceListNode_t* level = nullptr;
  ErrorKind rc = Ta3dOffsetTraceStep(monitor, 1, sideCode, buf, d, curve, &level);
  // An empty step ends the loop without an error, so fewer than count levels can come back. Each
  // level is handed to the array before the next one is worked out from it, so after a failure the
  // array still owns the levels finished so far.
  while (rc == ERR_OK && level != nullptr) {
    rc = ArrayPtrAdd(level, levels);
    if (rc != ERR_OK) {
      TraceFreeList(&level);
      break;
    }
    // Counts what is in the array, so the array has to be empty at the start, and count has to be
    // at least 1 for the limit to hold.
    if (levels->count >= count) break;
    TraceListNode_t* previous = level;
    level = nullptr;
    rc = Ta3dOffsetListStep(monitor, sideCode, buf, d, previous, &level);
  }
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// For a tapered tool the radius at the top is used, otherwise the plain radius.
double CuttingRadius(const MTool_t* tool) { return tool->taperAngle != 0.0 ? tool->topRadius : tool->radius; }

// Every trace of the list replaced by its points sampled on the buffer's
// lines (a trace that gives none stays as it was), then simplified.
ErrorKind LayOnBuffer(const Sbuff_t* buf, TraceListNode_t** list) {
  TraceListNode_t* n = *list;
  while (n != nullptr) {
    Trace_t* laid = nullptr;
    // The sampled trace replaces the old one inside its node, so the list's links stay as they
    // are. A failed sampling is not passed on; the original trace simply remains.
    if (n->trace != nullptr && SbuffScanPoints(n->trace, buf, &laid) == ERR_OK && laid != nullptr) {
      RingDestroy(&n->trace);
      n->trace = laid;
    }
    n = TraceListNext(n);
    if (n == *list) break;
  }
  if (*list == nullptr) return ERR_OK;
  const ErrorKind rc = TraceListRemoveVertices(kTa3dSimplifyTol, nullptr, nullptr, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Makes for each curve one group of offset passes on one or both sides and appends it to *out. The
// part is scanned once into a buffer that serves all curves; the levels are then worked out curve
// by curve. Groups appended before a failure stay in *out.
ErrorKind Ta3dProfileOffsets(CProgressMonitor* monitor, int32_t zigzag, int32_t firstSide, int32_t bothSides,
                             int32_t reverse, int32_t project, double tol, ProjSetup_t* setup, double spacing,
                             double d, int32_t count, const TraceListNode_t* curves, TraceListListNode_t** out) {
  if (out == nullptr || !std::isfinite(tol) || !std::isfinite(spacing) || !std::isfinite(d) || count < 0)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  // Nothing to do is a success that leaves *out alone: no curves, a count of 0, or an offset too
  // small to tell from the simplifying tolerance.
  if (setup == nullptr || curves == nullptr || !(d >= kTa3dSimplifyTol) || count == 0) return ERR_OK;
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ListOwner copies;
  ErrorKind rc = TraceListCopy(curves, &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (copies.list == nullptr) return ERR_OK;
  const double R = CuttingRadius(setup->tool);
  Box_t box{};
  rc = TraceListBox(copies.list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The box is grown twice. This first margin serves to choose the spacing; the one below makes
  // room for the levels. For d = 4, R = 5 and count = 3 they are 7 and then 17 more.
  BoxGrowBy(&box, d / 2.0 + R);
  double g = spacing;
  SbuffSizeFactor(setup->part->metric, &box, &g);
  g = std::min(g, kTa3dProfileSpacingShare * d);
  // A spacing finer than the tolerance is given up for three times the tolerance: tol = 0.1 with g
  // = 0.05 gives 0.3.
  if (tol > g) g = 3.0 * tol;
  BoxGrowBy(&box, count * d + R);
  int32_t inside = 0;
  BoxInsideBox2D(&box, &setup->part->box, &inside);
  // A box reaching beyond the part in XY is replaced by the part's own box and not cut down to it,
  // so the scanned area can become larger than the one asked for.
  if (inside == 0) box = setup->part->box;
  Sbuff_t* raw = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  if (raw == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::unique_ptr<Sbuff_t, void (*)(Sbuff_t*)> buf(raw, [](Sbuff_t* b) { SbuffFree(&b); });
  rc = FillOverBox(monitor, g, &box, setup, buf.get());
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Uses the filled lines, so it cannot be done before the fill. It changes the copies only; the
  // caller's curves keep their points.
  if (project != 0) {
    rc = LayOnBuffer(buf.get(), &copies.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (copies.list == nullptr) return ERR_OK;
  }
  rc = SbuffDropBadNormals(buf.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  buf->box.min[2] -= d;
  buf->box.max[2] += d;
  ContextOwner context;
  rc = ArrayCreate(static_cast<int>(sizeof(TposResult_t)), 500, 100, &context.positions);
  if (rc == ERR_OK)
    rc = ProjContextCreate(setup, nullptr, nullptr, context.positions, ProjSinkAppend, nullptr, &context.context);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  LevelsOwner left;
  LevelsOwner right;
  rc = ArrayPtrCreate(8, 8, &left.levels);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &right.levels);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // firstSide has two uses. With one side wanted it picks that side, nonzero meaning left; with
  // both it decides below whose levels come first in the group.
  const int32_t doLeft = bothSides != 0 || firstSide != 0 ? 1 : 0;
  const int32_t doRight = bothSides != 0 || firstSide == 0 ? 1 : 0;
  TraceListNode_t* n = copies.list;
  do {
    TraceListNode_t* next = TraceListNext(n);
    if (n->trace != nullptr) {
      // Each curve starts on an uncovered buffer, otherwise the bands of the curve before it would
      // block its offsets. There is no reset between the two sides, so the right one starts with
      // the coverage the left one made.
      rc = Ta3dResetLineStates(buf.get());
      if (rc == ERR_OK && doLeft != 0) rc = SideLevels(monitor, TA3D_SIDE_LEFT, buf.get(), d, count, n->trace, left.levels);
      if (rc == ERR_OK && doRight != 0)
        rc = SideLevels(monitor, TA3D_SIDE_RIGHT, buf.get(), d, count, n->trace, right.levels);
      TraceListListNode_t* group = nullptr;
      if (rc == ERR_OK) {
        // The group takes the curve over.
        Trace_t* curve = n->trace;
        // Cleared before the call, because Ta3dOrderProfilePasses takes the curve even when it
        // fails, and the list of copies would otherwise free it a second time.
        n->trace = nullptr;
        rc = firstSide != 0 ? Ta3dOrderProfilePasses(zigzag, reverse, d, curve, left.levels, right.levels, &group)
                            : Ta3dOrderProfilePasses(zigzag, reverse, d, curve, right.levels, left.levels, &group);
      }
      if (rc == ERR_OK) rc = TracePocketingProjectLinks(d, setup, context.context, &group);
      if (rc != ERR_OK) {
        TraceListListFree(&group);
        return ErrorFail(rc, kSrc);
      }
      rc = BsListAppendTyped(group, out);
      if (rc != ERR_OK) {
        TraceListListFree(&group);
        return ErrorFail(rc, kSrc);
      }
      // SideLevels compares the array's count with the limit, so levels left over from this curve
      // would cut the next one short.
      left.Clear();
      right.Clear();
    }
    n = next;
  } while (n != copies.list);
  return ERR_OK;
}

// ---- Loop trees ----------------------------------------------------------------------

namespace {

// The same ownership rule as ListOwner, for a ring of loop nodes with all that hangs below them.
struct NestOwner {
  TraceNestNode_t* ring = nullptr;
  ~NestOwner() { TraceNestFreeAll(&ring); }
  TraceNestNode_t* Release() {
    TraceNestNode_t* r = ring;
    ring = nullptr;
    return r;
  }
};

// An array of pointers to loop nodes owned by some tree. The destructor frees the array and not
// the nodes.
struct NodeArray {
  ArrayPtr_t* nodes = nullptr;
  ~NodeArray() { ArrayPtrFree(nodes); }
  TraceNestNode_t* At(int32_t k) const { return static_cast<TraceNestNode_t*>(ArrayPtrAt(nodes, k)); }
  int32_t Count() const { return nodes != nullptr ? nodes->count : 0; }
};

// A list over the traces of the nodes, borrowing them: nothing to free but
// the vector.
struct BorrowedFront {
  std::vector<TraceListNode_t> nodes;
  ErrorKind Build(const NodeArray& level) {
    try {
      // Sized once before the links are set, since the nodes point at each other inside the vector
      // and a later growth would leave those pointers dangling. Build can be called again for each
      // level.
      nodes.assign(static_cast<size_t>(level.Count()), TraceListNode_t{});
    } catch (const std::bad_alloc&) {
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    const size_t n = nodes.size();
    for (size_t k = 0; k < n; ++k) {
      nodes[k].trace = level.At(static_cast<int32_t>(k))->boundary;
      // The remainder closes the ring: with three nodes, node 2 leads to (2 + 1) % 3 = 0, and node
      // 0 back to (0 + 2) % 3 = 2. An empty level does not enter the loop, so there is no division
      // by zero.
      nodes[k].next = &nodes[(k + 1) % n];
      nodes[k].prev = &nodes[(k + n - 1) % n];
    }
    return ERR_OK;
  }
  TraceListNode_t* List() { return nodes.empty() ? nullptr : &nodes[0]; }
};

// A prepared buffer over the box at the spacing, as every loop tree needs
// it: filled with every tool position (the fill's own spacing rule when
// fillSpacing is null), positions without contact dropped, the Z range
// widened by d.
ErrorKind LoopBuffer(CProgressMonitor* monitor, ProjSetup_t* setup, const Box_t& box, double g, int32_t ownSpacing,
                     double d, std::unique_ptr<Sbuff_t, void (*)(Sbuff_t*)>* out) {
  Sbuff_t* raw = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  if (raw == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  out->reset(raw);
  // A nonzero ownSpacing uses g as it stands, which suits a caller that has worked it out already.
  // With zero, g goes through SbuffScanSpacing first.
  ErrorKind rc = ownSpacing != 0 ? FillOverBox(monitor, g, &box, setup, raw)
                                 : Ta3dFillScanBuffer(monitor, g, 1.0, &box, setup, raw);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc == ERR_OK) rc = SbuffDropBadNormals(raw);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  raw->box.min[2] -= d;
  raw->box.max[2] += d;
  return ERR_OK;
}

// A loop node taking the list node's trace over, made counter-clockwise
// when closed, appended to the ring and to the level's array.
ErrorKind TakeLoop(TraceListNode_t* contour, TraceNestNode_t** ring, NodeArray* level) {
  // Closed loops get one common direction here, so the nesting can work on them alike;
  // TahOffsetOrientTree sets the final directions when the tree is done.
  if (TraceIsClosed(contour->trace) != 0) {
    int32_t orientation = 0;
    const ErrorKind rc = TraceOrientation(contour->trace, &orientation);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (orientation < 0) RingReverse(contour->trace);
  }
  TraceNestNode_t* node = nullptr;
  ErrorKind rc = TracePocketingNodeCreate(contour->trace, &node);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The node owns the trace from here on. The emptied list node stays in its list and is freed
  // with it.
  contour->trace = nullptr;
  BsListAppendTyped(node, ring);
  // The same node goes into the ring, which owns it, and into the array, which gives the next
  // level its order. A failure here leaves it in the ring, so it is not lost.
  rc = ArrayPtrAdd(node, level->nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A limit of 0 is valid and means that the caller sets none; the level loops then stop at
// kTa3dMaxLevels at the latest.
int32_t ValidLevelLimit(int32_t limit) { return limit >= 0 && limit <= kTa3dMaxLevels ? 1 : 0; }

}  // namespace

// Hangs each fresh loop under the loop of the previous level that holds it, or on the top ring
// when none does. *fresh is used up by this, and each node is in one ring or another after each
// round, also when the nesting test fails.
ErrorKind Ta3dNestUnderLevel(const ArrayPtr_t* previous, TraceNestNode_t** fresh, TraceNestNode_t** top) {
  if (fresh == nullptr || top == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  while (*fresh != nullptr) {
    TraceNestNode_t* node = nullptr;
    ErrorKind rc = BsListPopFirstTyped(fresh, &node);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    TraceNestNode_t* parent = nullptr;
    // The first match in array order wins and ends the search. Touching the boundary counts as
    // being held, as a contour can share points with the loop it came from.
    for (int32_t k = 0; previous != nullptr && k < previous->count && parent == nullptr; ++k) {
      TraceNestNode_t* candidate = static_cast<TraceNestNode_t*>(ArrayPtrAt(previous, k));
      int32_t state = TRACE_NEST_OUTSIDE;
      rc = TraceNestNodeInNode(node, candidate, &state);
      if (rc != ERR_OK) {
        BsListAppendTyped(node, top);
        return ErrorFail(rc, kSrc);
      }
      if (state == TRACE_NEST_INSIDE || state == TRACE_NEST_ON_BOUNDARY) parent = candidate;
    }
    BsListAppendTyped(node, parent != nullptr ? &parent->children : top);
  }
  return ERR_OK;
}

// Works from a region's traces inwards, one front after another, and builds the tree of loops:
// each level's loops are the front of the next. The tree is appended to *loops only when
// everything has worked; after a failure it is freed and *loops is unchanged.
ErrorKind Ta3dRegionLoops(CProgressMonitor* monitor, double tol, ProjSetup_t* setup, double spacing, int32_t kind,
                          int32_t boundary, double d, int32_t levelLimit, TraceNestNode_t* region,
                          TraceNestNode_t** loops) {
  if (!std::isfinite(d) || !std::isfinite(tol) || !std::isfinite(spacing) || ValidLevelLimit(levelLimit) == 0 ||
      loops == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (region == nullptr || region->boundary == nullptr || !(d >= kTa3dSimplifyTol)) return ERR_OK;
  if (setup == nullptr || setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ListOwner front;
  ErrorKind rc = TraceNestCopyRegionTraces(region, &front.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (front.list == nullptr) return ERR_OK;
  Box_t box{};
  rc = TraceListBox(front.list, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Margin for choosing the spacing and for the scan alike. Unlike in Ta3dProfileOffsets, none is
  // added for the levels.
  BoxGrowBy(&box, d / 2.0 + CuttingRadius(setup->tool));
  double g = spacing;
  SbuffSizeFactor(setup->part->metric, &box, &g);
  g = std::min(g, kTa3dProfileSpacingShare * d);
  if (tol > g) g = 3.0 * tol;
  std::unique_ptr<Sbuff_t, void (*)(Sbuff_t*)> buf(nullptr, [](Sbuff_t* b) { SbuffFree(&b); });
  rc = LoopBuffer(monitor, setup, box, g, 1, d, &buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  NestOwner tree;
  NodeArray previous;
  NodeArray next;
  rc = ArrayPtrCreate(8, 8, &previous.nodes);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &next.nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (boundary != 0) {
    rc = LayOnBuffer(buf.get(), &front.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The laid traces become the outermost loops (and, through them, the
    // first front).
    while (rc == ERR_OK && front.list != nullptr) {
      TraceListNode_t* first = nullptr;
      rc = BsListPopFirstTyped(&front.list, &first);
      if (rc != ERR_OK) break;
      // Frees the detached list node at the end of each round. When the loop node could not be
      // made, it still holds the trace and frees that too.
      ListOwner one;
      one.list = first;
      TraceNestNode_t* node = nullptr;
      rc = TracePocketingNodeCreate(first->trace, &node);
      if (rc != ERR_OK) break;
      first->trace = nullptr;
      BsListAppendTyped(node, &tree.ring);
      rc = ArrayPtrAdd(node, previous.nodes);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  rc = Ta3dResetLineStates(buf.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  const int32_t limit = levelLimit == 0 ? kTa3dMaxLevels : levelLimit;
  BorrowedFront borrowed;
  const double gx = buf->spacingX;
  for (int32_t level = 0; level < limit; ++level) {
    // The first front is the region's traces, later ones the last level's
    // loops.
    const TraceListNode_t* frontList = front.list;
    // When the boundary is part of the tree, the laid traces sit in previous already, so even the
    // first front is built from there. The borrowed list points at boundaries owned by the tree,
    // which stay where they are while nodes are nested under one another.
    if (boundary != 0 || level > 0) {
      rc = borrowed.Build(previous);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      frontList = borrowed.List();
    }
    if (frontList == nullptr) break;
    ListOwner contours;
    // The side test is needed for the first front only, to choose the left side of the region's
    // traces. Later fronts have covered ground on one side already, so the open edge can lie only
    // ahead of them.
    rc = BandContours(monitor, buf.get(), d, level == 0 ? TA3D_SIDE_LEFT : TA3D_SIDE_ANY, frontList, nullptr,
                      &contours.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (contours.list == nullptr) break;
    // Joins with a growing reach of one, two and three spacings. Near ends are thus connected
    // first, before a wider reach could tie one of them to a farther partner.
    for (int k = 1; k <= 3 && rc == ERR_OK && contours.list != nullptr; ++k) {
      rc = TraceListChainNearest(k * gx, &contours.list);
      if (rc == ERR_OK && contours.list != nullptr) TraceListCloseGaps(k * gx, contours.list);
    }
    if (rc == ERR_OK && contours.list != nullptr)
      rc = TraceListRemoveVertices(kTa3dSimplifyTol, nullptr, nullptr, &contours.list);
    if (rc == ERR_OK && contours.list != nullptr) rc = TraceListDropSmall3D(2.0 * d, d * d / 4.0, &contours.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ArrayPtrClear(next.nodes);
    // Owns the new loops until they are nested, so a failure in between frees them. The array next
    // only refers to them.
    NestOwner fresh;
    TraceListNode_t* c = contours.list;
    while (c != nullptr) {
      // Open contours are not taken here; they are freed with the list at the end of the round.
      if (c->trace != nullptr && TraceIsClosed(c->trace) != 0) {
        rc = TakeLoop(c, &fresh.ring, &next);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
      c = TraceListNext(c);
      if (c == contours.list) break;
    }
    if (next.Count() == 0) break;
    // Has to come before the swap, as previous still holds the loops that the fresh ones are to
    // hang under. At the first level without a boundary it is empty, and all fresh loops go to the
    // top.
    rc = Ta3dNestUnderLevel(previous.nodes, &fresh.ring, &tree.ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The fresh loops become the next front, and the old array is emptied and used again in the
    // next round.
    std::swap(previous.nodes, next.nodes);
  }
  rc = TahOffsetOrientTree(kind, 0, tree.ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (tree.ring != nullptr) BsListAppendListTyped(tree.Release(), loops);
  return ERR_OK;
}

namespace {

// 1 when some hole of a top-level region has children of its own.
int32_t HolesHaveChildren(const TraceNestNode_t* regions) {
  // Looks two levels down and no further: it stops at the first child of a hole, which is enough
  // to know that the regions need splitting.
  const TraceNestNode_t* r = regions;
  while (r != nullptr) {
    const TraceNestNode_t* h = r->children;
    while (h != nullptr) {
      if (h->children != nullptr) return 1;
      h = TraceNestNext(h);
      if (h == r->children) break;
    }
    r = TraceNestNext(r);
    if (r == regions) break;
  }
  return 0;
}

}  // namespace

// Runs Ta3dRegionLoops on each region of the top ring and stores the loops in that region's
// innerNest. A failure stops the walk and leaves the regions already done with their loops.
ErrorKind Ta3dRegionTreeLoops(CProgressMonitor* monitor, double tol, ProjSetup_t* setup, double spacing, int32_t kind,
                              int32_t boundary, double d, int32_t levelLimit, int32_t firstOnly,
                              TraceNestNode_t** regions) {
  if (!std::isfinite(d) || ValidLevelLimit(levelLimit) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (regions == nullptr || *regions == nullptr || !(d >= kTa3dSimplifyTol)) return ERR_OK;
  ErrorKind rc = ERR_OK;
  // A region nested in a hole would be missed by the walk below, which follows the top ring only.
  // The split may change the head, so *regions is read again after it.
  if (HolesHaveChildren(*regions) != 0) {
    rc = TraceNestSplitLevels(regions);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  TraceNestNode_t* r = *regions;
  do {
    rc = Ta3dRegionLoops(monitor, tol, setup, spacing, kind, boundary, d, levelLimit, r, &r->innerNest);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (firstOnly != 0) break;
    r = TraceNestNext(r);
  } while (r != *regions);
  return ERR_OK;
}

namespace {

// Puts the node at the head of the ring.
void Prepend(TraceNestNode_t* node, TraceNestNode_t** ring) {
  BsListNode_t* head = *ring;
  BsListPrepend(node, &head);
  *ring = static_cast<TraceNestNode_t*>(head);
}

// The source index most of the loop's points name, the first counted on a
// tie; -1 when none names one of the count.
int32_t WinningSource(const Trace_t* loop, int32_t count, std::vector<int32_t>* votes, std::vector<int32_t>* order) {
  // The two vectors belong to the caller, so their storage is used again from loop to loop; both
  // are emptied here.
  votes->assign(static_cast<size_t>(count), 0);
  order->clear();
  if (loop == nullptr || loop->nodes == nullptr) return -1;
  const RingNode_t* n = loop->nodes;
  do {
    const int32_t k = TraceNodeVertex(n)->auxIndex0;
    if (k >= 0 && k < count) {
      // Notes an index when its first vote comes in, so order lists the sources as they are met
      // along the loop.
      if ((*votes)[static_cast<size_t>(k)]++ == 0) order->push_back(k);
    }
    n = RingNodeNext(n);
  } while (n != loop->nodes);
  int32_t best = -1;
  // Only a greater count replaces the best one. Points naming 2, 0, 0, 2 give two votes each, and
  // 2 wins because it was met first.
  for (const int32_t k : *order)
    if (best < 0 || (*votes)[static_cast<size_t>(k)] > (*votes)[static_cast<size_t>(best)]) best = k;
  return best;
}

// 1 when a point of a node of the ring names the source.
int32_t RingDrawsOn(const TraceNestNode_t* ring, int32_t source) {
  const TraceNestNode_t* x = ring;
  while (x != nullptr) {
    const Trace_t* t = x->boundary;
    if (t != nullptr && t->nodes != nullptr) {
      const RingNode_t* n = t->nodes;
      do {
        if (TraceNodeVertex(n)->auxIndex0 == source) return 1;
        n = RingNodeNext(n);
      } while (n != t->nodes);
    }
    x = TraceNestNext(x);
    if (x == ring) break;
  }
  return 0;
}

}  // namespace

// Nests the fresh loops by the source their points name, not by geometry. Those names have to be
// indices into previous, which holds when the front was built from that same array. Mode 0 hangs a
// fresh loop under its source; mode 1 does the reverse and puts the source under the fresh loop,
// for fronts that grow outwards.
ErrorKind Ta3dNestByVotes(int32_t mode, const ArrayPtr_t* previous, TraceNestNode_t** fresh, TraceNestNode_t** out) {
  if ((mode != 0 && mode != 1) || fresh == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int32_t count = previous != nullptr ? previous->count : 0;
  std::vector<char> withdrawn;
  std::vector<int32_t> votes;
  std::vector<int32_t> order;
  try {
    withdrawn.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc&) {
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  while (*fresh != nullptr) {
    TraceNestNode_t* x = nullptr;
    ErrorKind rc = BsListPopFirstTyped(fresh, &x);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    int32_t winner = -1;
    try {
      winner = WinningSource(x->boundary, count, &votes, &order);
    } catch (const std::bad_alloc&) {
      // The loop has been detached already, so it is put into *out to keep an owner after the
      // failure.
      Prepend(x, out);
      return ErrorFail(ERR_NO_MEMORY, kSrc);
    }
    TraceNestNode_t* p = winner >= 0 ? static_cast<TraceNestNode_t*>(ArrayPtrAt(previous, winner)) : nullptr;
    if (mode == 0) {
      // The source does not have to be in *out for this mode; a loop without a winner goes to the
      // top ring.
      BsListAppendTyped(x, p != nullptr ? &p->children : out);
      continue;
    }
    // A source is considered once only, for the first fresh loop it wins, because a node can hang
    // under one parent at most.
    if (p != nullptr && withdrawn[static_cast<size_t>(winner)] == 0) {
      withdrawn[static_cast<size_t>(winner)] = 1;
      // Asks whether a loop still waiting has points from the same source. If so, the source has
      // grown into more than one loop; it then belongs under none of them and stays on the top
      // ring.
      if (RingDrawsOn(*fresh, winner) == 0) {
        // The source must still be on the top ring of *out, where the level before put it. It has
        // to leave that ring before it can join another.
        rc = BsListRemoveTyped(p, out);
        if (rc != ERR_OK) {
          Prepend(x, out);
          return ErrorFail(rc, kSrc);
        }
        BsListAppendTyped(p, &x->children);
      }
    }
    Prepend(x, out);
  }
  return ERR_OK;
}

// Grows loops outwards and inwards from the given traces, with the traces themselves as the first
// loops, and turns the nesting round at each level by Ta3dNestByVotes. It differs from
// Ta3dRegionLoops in letting open contours in and in leaving what was built with the caller after
// a failure.
ErrorKind Ta3dTraceLoops(CProgressMonitor* monitor, ProjSetup_t* setup, double spacing, int32_t kind, double d,
                         int32_t levelLimit, int32_t closedOnly, const double* tolerance,
                         const TraceListNode_t* traces, TraceNestNode_t** out) {
  if (!std::isfinite(d) || !std::isfinite(spacing) || ValidLevelLimit(levelLimit) == 0 || out == nullptr ||
      tolerance == nullptr || !std::isfinite(*tolerance))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (setup == nullptr || traces == nullptr || !(d >= kTa3dSimplifyTol)) return ERR_OK;
  if (setup->tool == nullptr || setup->part == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  Box_t box{};
  ErrorKind rc = TraceListBox(traces, &box);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  BoxGrowBy(&box, d / 2.0 + CuttingRadius(setup->tool));
  // Room for the levels wanted plus half a step: a limit of 3 with d = 2 adds 7. Without a limit
  // the box keeps the first margin.
  if (levelLimit > 0) BoxGrowBy(&box, (levelLimit + 0.5) * d);
  ListOwner copies;
  rc = TraceListCopy(traces, &copies.list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double g = std::min(kTa3dTraceLoopSpacingShare * d, spacing);
  const double L = std::max(box.max[0] - box.min[0], box.max[1] - box.min[1]);
  // Limits the number of steps along the longer side: were the limit 400, a side of 100 would get
  // no finer spacing than 0.25.
  if (L / g > kTa3dTraceLoopMaxLines) g = L / kTa3dTraceLoopMaxLines;
  if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
  std::unique_ptr<Sbuff_t, void (*)(Sbuff_t*)> buf(nullptr, [](Sbuff_t* b) { SbuffFree(&b); });
  rc = LoopBuffer(monitor, setup, box, g, 0, d, &buf);
  if (rc == ERR_OK && ProgressMonitorCancelled(monitor) != 0) rc = ERR_CANCELLED;
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // What is attached stays the caller's, also after a failure.
  struct TreeToOut {
    TraceNestNode_t* ring = nullptr;
    TraceNestNode_t** out;
    // Hands the tree over on every way out from here on, after the orientation at the end as well
    // as after an early return.
    ~TreeToOut() {
      if (ring != nullptr) BsListAppendListTyped(ring, out);
    }
  } tree{nullptr, out};
  NodeArray previous;
  NodeArray next;
  rc = ArrayPtrCreate(8, 8, &previous.nodes);
  if (rc == ERR_OK) rc = ArrayPtrCreate(8, 8, &next.nodes);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The copies become the first level, in the ring as well as in the array. The emptied list nodes
  // stay in copies, so the walk can go on along them.
  for (TraceListNode_t* c = copies.list; c != nullptr;) {
    if (c->trace != nullptr) {
      rc = TakeLoop(c, &tree.ring, &previous);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    c = TraceListNext(c);
    if (c == copies.list) break;
  }
  rc = Ta3dResetLineStates(buf.get());
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The reach for joining is five spacings, but never more than a share of d, so that a coarse
  // buffer does not connect separate contours.
  const double gap = std::min(5.0 * buf->spacingX, kTa3dLinkShare * d);
  int32_t acceptOpen = 1;
  BorrowedFront front;
  Ta3dSources_t sources;
  for (int32_t level = 0; previous.Count() > 0; ++level) {
    if (ProgressMonitorCancelled(monitor) != 0) return ErrorFail(ERR_CANCELLED, kSrc);
    if ((levelLimit > 0 && level >= levelLimit) || level >= kTa3dMaxLevels) break;
    rc = front.Build(previous);
    // Rebuilt for each front, as the indices are places in previous, which changes with the level.
    // Through this table the contour points get the auxIndex0 that the voting reads below.
    if (rc == ERR_OK) rc = Ta3dSourcesOfFront(front.List(), &sources);
    ListOwner contours;
    if (rc == ERR_OK) rc = BandContours(monitor, buf.get(), d, TA3D_SIDE_ANY, front.List(), &sources, &contours.list);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (contours.list == nullptr) break;
    rc = TraceListChainNearest(gap, &contours.list);
    if (rc == ERR_OK && contours.list != nullptr)
      rc = TraceListRemoveVertices(*tolerance, nullptr, nullptr, &contours.list);
    if (rc == ERR_OK && contours.list != nullptr) {
      TraceListCloseGaps(gap, contours.list);
      rc = TraceListDropSmall3D(2.0 * d, d * d / 4.0, &contours.list);
    }
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    ArrayPtrClear(next.nodes);
    NestOwner fresh;
    int32_t anyClosed = 0;
    for (TraceListNode_t* c = contours.list; c != nullptr;) {
      const int32_t closed = c->trace != nullptr && TraceIsClosed(c->trace) != 0 ? 1 : 0;
      // Open contours are taken while acceptOpen is set; closed ones are taken at each level.
      if (c->trace != nullptr && (closed != 0 || acceptOpen != 0)) {
        rc = TakeLoop(c, &fresh.ring, &next);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
        anyClosed |= closed;
      }
      c = TraceListNext(c);
      if (c == contours.list) break;
    }
    // Relies on previous still being the front these contours came from, so it has to come before
    // the swap. Mode 1 puts the new loops on top, which is where the next level expects to find
    // them.
    rc = Ta3dNestByVotes(1, previous.nodes, &fresh.ring, &tree.ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    std::swap(previous.nodes, next.nodes);
    // With closedOnly a level without a closed loop is still kept and used as a front once, but
    // from then on open contours are refused. If the next level has no closed one either, previous
    // is empty and the loop ends.
    if (closedOnly != 0 && anyClosed == 0) acceptOpen = 0;
  }
  rc = TahOffsetOrientTree(kind, 0, tree.ring);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
