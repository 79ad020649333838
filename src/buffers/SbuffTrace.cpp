// Contour tracing through the scan-line buffer.
#include "buffers/SbuffTrace.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/bslist.h"
#include "trace/traceCrossings.h"
#include "trace/traceMeasure.h"
#include "trace/traceSplit.h"

namespace {

// Links the crossing records on the buffer's row and column lines into contours, and clips one
// list of contours against another inside a nest. RunTracer drives the three tracing entry points:
// it finds a remaining record, walks from cell to cell in both directions from it, joins the two
// halves, closes the contour where its ends qualify and appends it to a list. Each record used is
// taken off its line, so the lines are consumed, and this is also what brings the search to an
// end. The tracer kind decides how a cell with several records is handled. Clipping uses no
// buffer; it splits traces at their crossings and keeps pieces by their middle point.
const char kSrc[] = "src/SBUFFTrace";

constexpr int32_t kCandidateCapacity = 4;
constexpr int32_t kCandidateGrowth = 10;
constexpr int32_t kClipCrossings = 25;
constexpr int32_t kClipCrossingsB = 50;

// The kinds differ in cells with several records left: TRACER_LEFT takes the nearer of two or the
// sharpest left turn, TRACER_PAIRED the record best aligned with the contour's end, and
// TRACER_BLOCKED stops and notes the cell.
enum TracerKind : int32_t { TRACER_LEFT = 0, TRACER_PAIRED = 1, TRACER_BLOCKED = 2 };

// The line is kept with the node because taking a record must unlink it from the ring that holds
// it; side tells through which side of the cell the walk leaves.
struct Candidate {
  RingNode_t* node;
  Ring_t* line;
  int32_t side;
};

struct Tracer {
  int32_t kind;
  // Non-zero makes Close test the direction even when the ends are near; the blocked kind does so
  // regardless of this value.
  int32_t closeByDirection;
  const Sbuff_t* buf;
  const ArrayPtr_t* colLines;
  const ArrayPtr_t* rowLines;
  void* takeData;
  SbuffTakeRecord take;
  SbuffJoinContours join;
  // May be null, also for TRACER_BLOCKED; ambiguous cells then still stop the walk but are not
  // noted.
  Array_t* blocked;
  // Scratch lists, refilled for each cell visited. A Candidate copies what it needs out of them
  // and so survives the next CollectCell.
  ArrayPtr_t* sides[4];  // candidates of sides 1 to 4
  Ring_t* sideLines[4];
  int32_t rowPos;        // resume positions of the start search
  int32_t colPos;
};

// A grid of n lines has n - 1 cells, so with 5 nodes the valid cell indices are 0 to 3.
int32_t CellInside(const Sbuff_t* buf, int32_t i, int32_t j) {
  return i >= 0 && j >= 0 && i <= buf->nodesX - 2 && j <= buf->nodesY - 2 ? 1 : 0;
}

// Records of the line whose index along it equals cell, in line order; the
// scan stops at the first record past the cell.
int32_t LineRecords(Ring_t* line, int32_t onColumn, int32_t cell, ArrayPtr_t* list) {
  // Clearing comes before the test of the line, so a missing line leaves an empty list and not the
  // records of the previous cell.
  ArrayPtrClear(list);
  if (line == nullptr || line->nodes == nullptr) return 0;
  RingNode_t* node = line->nodes;
  do {
    SbuffPoint_t* p = SbuffNodePoint(node);
    const int32_t k = onColumn != 0 ? SbuffIy(p) : SbuffIx(p);
    // Stopping early relies on the records being sorted by their index along the line; an unsorted
    // line would lose records.
    if (k > cell) break;
    if (k == cell && ArrayPtrAdd(node, list) != ERR_OK) break;
    node = RingNodeNext(node);
  } while (node != line->nodes);
  return list->count > 0 ? 1 : 0;
}

// The line and cell index of side s of cell (i, j).
void SideLine(const Tracer* t, int32_t i, int32_t j, int32_t side, Ring_t** line, int32_t* onColumn, int32_t* cell) {
  switch (side) {
    case SBUFF_SIDE_BOTTOM: *line = SbuffLine(t->rowLines, j); *onColumn = 0; *cell = i; break;
    case SBUFF_SIDE_RIGHT: *line = SbuffLine(t->colLines, i + 1); *onColumn = 1; *cell = j; break;
    case SBUFF_SIDE_TOP: *line = SbuffLine(t->rowLines, j + 1); *onColumn = 0; *cell = i; break;
    default: *line = SbuffLine(t->colLines, i); *onColumn = 1; *cell = j; break;
  }
}

// Fills the four side lists of cell (i, j); the total count.
int32_t CollectCell(Tracer* t, int32_t i, int32_t j) {
  int32_t total = 0;
  for (int32_t s = 1; s <= 4; ++s) {
    Ring_t* line = nullptr;
    int32_t onColumn = 0;
    int32_t cell = 0;
    SideLine(t, i, j, s, &line, &onColumn, &cell);
    t->sideLines[s - 1] = line;
    LineRecords(line, onColumn, cell, t->sides[s - 1]);
    total += t->sides[s - 1]->count;
  }
  return total;
}

// Coincident records give the zero vector, which scores 0 in the direction comparisons of Walker.
Vec3_t UnitTo(const SbuffPoint_t* from, const SbuffPoint_t* to) {
  Vec3_t v{to->v.x - from->v.x, to->v.y - from->v.y, to->v.z - from->v.z};
  const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (n > 0.0) v = Vec3_t{v.x / n, v.y / n, v.z / n};
  return v;
}

double Dist3(const SbuffPoint_t* a, const SbuffPoint_t* b) {
  const double dx = a->v.x - b->v.x;
  const double dy = a->v.y - b->v.y;
  const double dz = a->v.z - b->v.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Sides are numbered round the cell, so opposite ones are two apart: 1 gives 3, 2 gives 4, 3 gives
// 1 and 4 gives 2.
int32_t Opposite(int32_t side) { return (side + 1) % 4 + 1; }

// The walker: the next record of cell (i, j) after record R entered
// through side s; 0 when none. contour is the contour being built (the
// paired walker's tangent).
ErrorKind Walker(Tracer* t, int32_t i, int32_t j, const SbuffPoint_t* R, int32_t s, const Ring_t* contour,
                 Candidate* out, int32_t* found) {
  *found = 0;
  if (CellInside(t->buf, i, j) == 0) return ERR_OK;
  // A cell once noted ends every later walk that reaches it, even when only one record is left
  // there. Cells already in the caller's array act the same way.
  if (t->kind == TRACER_BLOCKED && t->blocked != nullptr) {
    for (int32_t k = 0; k < t->blocked->count; ++k) {
      const SbuffBlockedCell_t* b = static_cast<const SbuffBlockedCell_t*>(ArrayAt(t->blocked, k));
      if (b->ix == i && b->iy == j) return ERR_OK;
    }
  }
  // R has already been taken off its line, so it is not among the candidates.
  const int32_t total = CollectCell(t, i, j);
  if (total == 0) return ERR_OK;
  auto pick = [&](int32_t side, int32_t k) {
    out->node = static_cast<RingNode_t*>(t->sides[side - 1]->items[k]);
    out->line = t->sideLines[side - 1];
    out->side = side;
    *found = 1;
  };
  if (total == 1) {
    for (int32_t side = 1; side <= 4; ++side) {
      if (t->sides[side - 1]->count == 1) pick(side, 0);
    }
    return ERR_OK;
  }
  // Two or more candidates are ambiguous for this kind. The walk ends here, and the records left
  // behind become starts of contours of their own.
  if (t->kind == TRACER_BLOCKED) {
    if (t->blocked != nullptr) {
      SbuffBlockedCell_t cell{};
      cell.ix = i;
      cell.iy = j;
      cell.x = SbuffNodeX(t->buf, i);
      cell.y = SbuffNodeY(t->buf, j);
      cell.z = 0.0;
      // The entering record R counts too: with two candidates left the cell is noted with 3.
      cell.count = total + 1;
      const ErrorKind rc = ArrayAdd(&cell, t->blocked);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  }
  if (t->kind == TRACER_PAIRED) {
    Vec3_t end{0, 0, 0};
    Vec3_t tangent{0, 0, 0};
    // With no contour yet the tangent stays zero, every candidate scores 0 and the first in side
    // order wins. This happens on the first step of the second walk in TraceOne.
    if (contour != nullptr && contour->nodes != nullptr) {
      const ErrorKind rc = TraceEndTangent(1, contour, &end, &tangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    double best = -DBL_MAX;
    for (int32_t side = 1; side <= 4; ++side) {
      for (int32_t k = 0; k < t->sides[side - 1]->count; ++k) {
        SbuffPoint_t* c = SbuffNodePoint(static_cast<RingNode_t*>(t->sides[side - 1]->items[k]));
        c->trace = nullptr;
        const Vec3_t u = UnitTo(R, c);
        const double d = u.x * tangent.x + u.y * tangent.y + u.z * tangent.z;
        if (d > best) {
          best = d;
          pick(side, k);
        }
      }
    }
    return ERR_OK;
  }
  // Two candidates on different sides are decided by distance in space, with ties going to the
  // lower side number. Two on the same side go on to the turn rule, as do three or more.
  if (total == 2) {
    int32_t sideA = 0;
    int32_t sideB = 0;
    for (int32_t side = 1; side <= 4; ++side) {
      if (t->sides[side - 1]->count == 1) (sideA == 0 ? sideA : sideB) = side;
    }
    if (sideA != 0 && sideB != 0) {
      const double da = Dist3(R, SbuffNodePoint(static_cast<RingNode_t*>(t->sides[sideA - 1]->items[0])));
      const double db = Dist3(R, SbuffNodePoint(static_cast<RingNode_t*>(t->sides[sideB - 1]->items[0])));
      pick(db < da ? sideB : sideA, 0);
      return ERR_OK;
    }
  }
  // The sharpest left turn: the smallest component along the right-hand
  // normal of the direction of travel into the cell.
  static const Vec3_t kRight[4] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  // Entering through the bottom means travelling along +y with +x on the right: a candidate
  // straight to the left scores -1, one ahead 0 and one to the right 1, so the left one is taken.
  const Vec3_t ref = kRight[(s >= 1 && s <= 4 ? s : 1) - 1];
  double best = DBL_MAX;
  for (int32_t side = 1; side <= 4; ++side) {
    for (int32_t k = 0; k < t->sides[side - 1]->count; ++k) {
      const SbuffPoint_t* c = SbuffNodePoint(static_cast<RingNode_t*>(t->sides[side - 1]->items[k]));
      const Vec3_t u = UnitTo(R, c);
      const double d = u.x * ref.x + u.y * ref.y + u.z * ref.z;
      if (d < best) {
        best = d;
        pick(side, k);
      }
    }
  }
  return ERR_OK;
}

// Copies the record before handing it over, because the take function may recycle its node. A take
// function supplied by the caller must remove the record from the line, or FindStart would return
// it again and again.
ErrorKind Take(Tracer* t, const Candidate& c, Ring_t** contour, SbuffPoint_t* taken) {
  *taken = *SbuffNodePoint(c.node);
  const ErrorKind rc = t->take != nullptr ? t->take(t->takeData, c.line, c.node, contour)
                                          : SbuffTraceTakeRecord(nullptr, c.line, c.node, contour);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Walks from cell (i, j) entered through side s after record R, taking
// every record picked into *contour.
ErrorKind Walk(Tracer* t, int32_t i, int32_t j, int32_t s, SbuffPoint_t R, Ring_t** contour) {
  for (;;) {
    Candidate c{};
    int32_t found = 0;
    ErrorKind rc = Walker(t, i, j, &R, s, *contour, &c, &found);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (found == 0) return ERR_OK;
    // R becomes the record just taken, so the next choice is measured from there.
    rc = Take(t, c, contour, &R);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The record is taken before the grid border is checked, so a contour that leaves the grid
    // still ends with its record on the border.
    if (SbuffTraceNextCell(t->buf, &i, &j, c.side) == 0) return ERR_OK;
    // Leaving through the right side of one cell is entering the next through its left side.
    s = Opposite(c.side);
  }
}

// The next start: its candidate, cell and side; 0 when none is left.
int32_t FindStart(Tracer* t, Candidate* start, int32_t* ci, int32_t* cj) {
  const Sbuff_t* buf = t->buf;
  // The position does not advance when a start is returned, so a line is searched again until it
  // is empty and then left behind for good. The last row line is not searched, as it is the bottom
  // of no cell.
  for (; t->rowPos < buf->nodesY - 1; ++t->rowPos) {
    const Ring_t* line = SbuffLine(t->rowLines, t->rowPos);
    if (line == nullptr || line->nodes == nullptr) continue;
    // The first record on the line names the cell, whose bottom side therefore holds at least that
    // record.
    const int32_t i = SbuffIx(SbuffNodePoint(line->nodes));
    const int32_t j = t->rowPos;
    CollectCell(t, i, j);
    for (int32_t side = 1; side <= 4; ++side) {
      if (t->sides[side - 1]->count == 0) continue;
      *start = Candidate{static_cast<RingNode_t*>(t->sides[side - 1]->items[0]), t->sideLines[side - 1], side};
      *ci = i;
      *cj = j;
      return 1;
    }
  }
  // Columns come after the rows to pick up contours that cross column lines only. Here the start
  // may lie on the right or top side, since those are tried before the left one.
  for (; t->colPos < buf->nodesX - 1; ++t->colPos) {
    const Ring_t* line = SbuffLine(t->colLines, t->colPos);
    if (line == nullptr || line->nodes == nullptr) continue;
    const int32_t i = t->colPos;
    const int32_t j = SbuffIy(SbuffNodePoint(line->nodes));
    CollectCell(t, i, j);
    for (int32_t side = 1; side <= 4; ++side) {
      if (t->sides[side - 1]->count == 0) continue;
      *start = Candidate{static_cast<RingNode_t*>(t->sides[side - 1]->items[0]), t->sideLines[side - 1], side};
      *ci = i;
      *cj = j;
      return 1;
    }
  }
  return 0;
}

ErrorKind AppendCopyOfFirst(Ring_t* contour) {
  SbuffPoint_t first = *SbuffNodePoint(contour->nodes);
  const ErrorKind rc = RingAdd(contour, &first);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Closing means repeating the first record at the end. Contours of two records or fewer stay open,
// as do those whose ends are too many cells apart.
ErrorKind Close(const Tracer* t, Ring_t* contour) {
  if (contour == nullptr || contour->nodes == nullptr || RingCount(contour) <= 2) return ERR_OK;
  const SbuffPoint_t* a = SbuffNodePoint(contour->nodes);
  const SbuffPoint_t* z = SbuffNodePoint(RingLastNode(contour));
  // Counts the index steps in both directions together: ends at (4, 7) and (5, 9) are 3 cells
  // apart.
  const int32_t cells = std::abs(SbuffIy(z) - SbuffIy(a)) + std::abs(SbuffIx(z) - SbuffIx(a));
  int32_t direct = 0;
  switch (t->kind) {
    case TRACER_LEFT:
      if (cells > kSbuffCloseCells) return ERR_OK;
      direct = t->closeByDirection == 0 ? 1 : 0;
      break;
    case TRACER_PAIRED:
      if (cells > kSbuffCloseCells) return ERR_OK;
      // Within kSbuffCloseCellsPaired the paired kind closes outright even when the direction test
      // is asked for.
      direct = t->closeByDirection == 0 || cells <= kSbuffCloseCellsPaired ? 1 : 0;
      break;
    default:
      if (cells > kSbuffCloseCellsBlocked) return ERR_OK;
      break;
  }
  if (direct == 0) {
    Vec3_t start{0, 0, 0};
    Vec3_t tangent{0, 0, 0};
    Vec3_t end{0, 0, 0};
    Vec3_t endTangent{0, 0, 0};
    ErrorKind rc = TraceEndTangent(0, contour, &start, &tangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = TraceEndTangent(1, contour, &end, &endTangent);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    const Vec3_t v{end.x - start.x, end.y - start.y, end.z - start.z};
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // The contour closes when its end lies behind its start, seen along the start tangent. With
    // the start at the origin and tangent (1, 0), an end at (-0.5, 0.1) closes and one at (0.5,
    // 0.1) stays open, because it has already run past the start.
    direct = n <= kSbuffCloseGap || (v.x * tangent.x + v.y * tangent.y + v.z * tangent.z) / n < 0.0 ? 1 : 0;
  }
  if (direct == 0) return ERR_OK;
  const ErrorKind rc = AppendCopyOfFirst(contour);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// Both halves lead away from the start, so b is turned round and f follows it: f = S, 1, 2 and b =
// -1, -2 give -2, -1, S, 1, 2. The start is only in f and so appears once. A join function from
// the caller must also leave the result in *b.
ErrorKind Join(const Tracer* t, Ring_t** f, Ring_t** b) {
  RingReverse(*b);
  const ErrorKind rc = t->join != nullptr ? t->join(f, b) : RingMoveAll(f, b);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind TraceOne(Tracer* t, const Candidate& start, int32_t i, int32_t j, Ring_t** f, Ring_t** b) {
  SbuffPoint_t r{};
  ErrorKind rc = Take(t, start, f, &r);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t ni = i;
  int32_t nj = j;
  // A start record lies between two cells. The neighbour across its side is where the second half
  // runs; on the grid border there is none.
  const int32_t hasNeighbour = CellInside(t->buf, i, j) != 0 ? SbuffTraceNextCell(t->buf, &ni, &nj, start.side) : 0;
  if (t->kind == TRACER_PAIRED) {
    // The neighbour first, into the contour holding the start.
    if (hasNeighbour != 0) {
      rc = Walk(t, ni, nj, Opposite(start.side), r, f);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    // r is passed by value, so this walk sets out from the start record again and not from where
    // the first one ended.
    rc = Walk(t, i, j, start.side, r, b);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    // On a loop the first walk usually takes the whole round, the second finds nothing and b stays
    // null, so no join is needed.
    rc = Walk(t, i, j, start.side, r, f);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    if (hasNeighbour != 0) {
      rc = Walk(t, ni, nj, Opposite(start.side), r, b);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  if (*b != nullptr && (*b)->nodes != nullptr) {
    rc = Join(t, f, b);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    // The joined contour is in *b.
    Ring_t* joined = *b;
    *b = *f;
    *f = joined;
  }
  return ERR_OK;
}

// Contours gather in a private list and reach *out only when the whole pass succeeds. After a
// failure *out is unchanged, but the records already taken are gone from their lines.
ErrorKind RunTracer(Tracer* t, TraceListNode_t** out) {
  if (t->buf == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  for (auto& side : t->sides) side = nullptr;
  ErrorKind rc = ERR_OK;
  for (auto& side : t->sides) {
    rc = ArrayPtrCreate(kCandidateCapacity, kCandidateGrowth, &side);
    if (rc != ERR_OK) break;
  }
  TraceListNode_t* result = nullptr;
  Ring_t* f = nullptr;
  Ring_t* b = nullptr;
  while (rc == ERR_OK) {
    Candidate start{};
    int32_t i = 0;
    int32_t j = 0;
    if (FindStart(t, &start, &i, &j) == 0) break;
    rc = TraceOne(t, start, i, j, &f, &b);
    if (rc != ERR_OK) break;
    // After a join b holds the emptied first half. It must be gone before the next contour, since
    // the take function creates a ring only where the pointer is null.
    RingDestroy(&b);
    if (f == nullptr) continue;
    rc = Close(t, f);
    if (rc != ERR_OK) break;
    TraceListNode_t* node = nullptr;
    rc = TraceListNodeCreate(f, &node);
    if (rc != ERR_OK) break;
    // The list node owns the ring from here on; clearing f keeps the clean-up below from
    // destroying it a second time.
    f = nullptr;
    rc = BsListAppendTyped(node, &result);
    if (rc != ERR_OK) {
      TraceFreeList(&node);
      break;
    }
  }
  for (auto& side : t->sides) ArrayPtrFree(side);
  RingDestroy(&f);
  RingDestroy(&b);
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  if (result != nullptr) {
    rc = BsListAppendListTyped(result, out);
    if (rc != ERR_OK) {
      TraceFreeList(&result);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

}  // namespace

// Default take function: moves one record from its line to the end of the contour, creating the
// contour on first use with the line's payload size.
ErrorKind SbuffTraceTakeRecord(void* data, Ring_t* line, RingNode_t* record, Ring_t** contour) {
  (void)data;
  if (line == nullptr || record == nullptr || contour == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (*contour == nullptr) {
    rc = RingCreate(line->payloadSize, contour);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  // Nodes of a line with an arena cannot change rings, so the payload is added to the contour and
  // the node goes back to the line for reuse. Without an arena the node itself moves over.
  if (line->arena != nullptr) {
    rc = RingAdd(*contour, record->payload);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = RingRecycleNodeUnchecked(record, line);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  rc = RingUnlinkNode(record, line);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if ((*contour)->nodes == nullptr) {
    (*contour)->nodes = record;
    return ERR_OK;
  }
  rc = RingLinkAfter(record, RingLastNode(*contour));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffTraceContours(int32_t closeByDirection, const Sbuff_t* buf, const ArrayPtr_t* colLines,
                             const ArrayPtr_t* rowLines, void* takeData, SbuffTakeRecord take,
                             SbuffJoinContours join, TraceListNode_t** out) {
  Tracer t{TRACER_LEFT, closeByDirection, buf, colLines, rowLines, takeData, take, join, nullptr, {}, {}, 0, 0};
  const ErrorKind rc = RunTracer(&t, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffTraceContoursPaired(int32_t closeByDirection, const Sbuff_t* buf, const ArrayPtr_t* colLines,
                                   const ArrayPtr_t* rowLines, void* takeData, SbuffTakeRecord take,
                                   SbuffJoinContours join, TraceListNode_t** out) {
  Tracer t{TRACER_PAIRED, closeByDirection, buf, colLines, rowLines, takeData, take, join, nullptr, {}, {}, 0, 0};
  const ErrorKind rc = RunTracer(&t, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffTraceContoursBlocked(const Sbuff_t* buf, const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines,
                                    void* distanceData, SbuffDistanceFn distance, void* takeData,
                                    SbuffTakeRecord take, SbuffJoinContours join, Array_t* blocked,
                                    TraceListNode_t** out) {
  (void)distanceData;
  (void)distance;
  // The direction flag has no effect for this kind, because Close tests the direction for it in
  // any case.
  Tracer t{TRACER_BLOCKED, 1, buf, colLines, rowLines, takeData, take, join, blocked, {}, {}, 0, 0};
  const ErrorKind rc = RunTracer(&t, out);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

int32_t SbuffEdgeRecords(const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines, const int32_t a[2],
                         const int32_t b[2], Ring_t** line, ArrayPtr_t* list) {
  if (a == nullptr || b == nullptr || line == nullptr || list == nullptr) return 0;
  *line = nullptr;
  if (a[1] == b[1]) {
    *line = SbuffLine(rowLines, a[1]);
    return LineRecords(*line, 0, a[0] < b[0] ? a[0] : b[0], list);
  }
  if (a[0] == b[0]) {
    *line = SbuffLine(colLines, a[0]);
    return LineRecords(*line, 1, a[1] < b[1] ? a[1] : b[1], list);
  }
  ArrayPtrClear(list);
  return 0;
}

// i and j change only when the neighbour exists, so after a 0 the caller still has the cell it
// came from.
int32_t SbuffTraceNextCell(const Sbuff_t* buf, int32_t* i, int32_t* j, int32_t side) {
  int32_t ni = *i;
  int32_t nj = *j;
  switch (side) {
    case SBUFF_SIDE_BOTTOM: --nj; break;
    case SBUFF_SIDE_RIGHT: ++ni; break;
    case SBUFF_SIDE_TOP: ++nj; break;
    case SBUFF_SIDE_LEFT: --ni; break;
    default: return 0;
  }
  if (CellInside(buf, ni, nj) == 0) return 0;
  *i = ni;
  *j = nj;
  return 1;
}

// One point can stand for a whole piece only if the piece does not cross the nest's border, so cut
// first. Lying on the boundary counts as inside. A failure to find or classify the middle reads as
// outside, and CutAndKeep then frees the piece.
int32_t SbuffTraceMidInside(const Trace_t* trace, const TraceNestNode_t* nest) {
  if (trace == nullptr || trace->nodes == nullptr || nest == nullptr) return 0;
  RingNode_t* node = nullptr;
  Vec3_t mid{0, 0, 0};
  Vec3_t tangent{0, 0, 0};
  if (TraceMidPointBetween(trace, trace->nodes, nullptr, RingLastNode(trace), nullptr, &node, &mid, &tangent) !=
      ERR_OK)
    return 0;
  int32_t state = TRACE_NEST_OUTSIDE;
  if (TraceNestClassifyPoint(&mid, nest, &state) != ERR_OK) return 0;
  return state == TRACE_NEST_INSIDE || state == TRACE_NEST_ON_BOUNDARY ? 1 : 0;
}

namespace {

// Cuts the trace at its crossings with every trace of list; its pieces whose
// middle lies inside the nest are appended to kept, the others freed. A trace
// without crossings stays in *trace; a cut one is destroyed (*trace null).
ErrorKind CutAndKeep(const TraceNestNode_t* nest, TraceListNode_t* list, Trace_t** trace, Array_t* crossings,
                     TraceListNode_t** kept, int32_t* keptAny) {
  ErrorKind rc = ArrayClear(crossings);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  if (list != nullptr) {
    TraceListNode_t* n = list;
    do {
      // Crossings with the whole list are gathered before splitting, because they refer to the
      // uncut trace.
      rc = TraceIntersect(*trace, n->trace, crossings);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      n = TraceListNext(n);
    } while (n != list);
  }
  if (crossings->count == 0) return ERR_OK;
  TraceListNode_t* pieces = nullptr;
  rc = TraceSplitAtCrossings(crossings, *trace, &pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  RingDestroy(trace);
  // Each piece is popped before it is judged, so it belongs either to kept or to nobody and is
  // freed. After an error the rest are freed below.
  while (pieces != nullptr) {
    TraceListNode_t* piece = nullptr;
    rc = BsListPopFirstTyped(&pieces, &piece);
    if (rc != ERR_OK) break;
    if (SbuffTraceMidInside(piece->trace, nest) != 0) {
      *keptAny = 1;
      rc = BsListAppendTyped(piece, kept);
      if (rc != ERR_OK) {
        TraceFreeList(&piece);
        break;
      }
    } else {
      TraceFreeList(&piece);
    }
  }
  TraceFreeList(&pieces);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

}  // namespace

// Replaces *b by the pieces of both lists that survive. If nothing of b is kept, *b ends up empty
// and a is left as it was; otherwise a is used up. After an error the lists may hold nodes without
// traces, since traces are detached as they are processed.
ErrorKind SbuffClipContours(const TraceNestNode_t* nest, TraceListNode_t** a, TraceListNode_t** b) {
  if (nest == nullptr || a == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (b == nullptr || *b == nullptr) return ERR_OK;
  Array_t* crossings = nullptr;
  Array_t* crossingsB = nullptr;
  TraceListNode_t* originalB = nullptr;
  TraceListNode_t* kept = nullptr;
  int32_t keptAny = 0;
  ErrorKind rc = TraceCrossingArrayCreate(kClipCrossings, kClipCrossings, &crossings);
  if (rc == ERR_OK) rc = TraceCrossingArrayCreate(kClipCrossingsB, kClipCrossingsB, &crossingsB);
  // a's traces are cut where they meet b as it was.
  if (rc == ERR_OK) rc = TraceListCopy(*b, &originalB);
  if (rc == ERR_OK) {
    TraceListNode_t* n = *b;
    do {
      Trace_t* trace = n->trace;
      // Detaching the trace gives it a single owner: it is moved to kept, or destroyed below, and
      // freeing the list later does not touch it.
      n->trace = nullptr;
      if (trace != nullptr) rc = CutAndKeep(nest, *a, &trace, crossingsB, &kept, &keptAny);
      if (rc == ERR_OK && trace != nullptr) {
        // Not cut: one piece.
        if (SbuffTraceMidInside(trace, nest) != 0) {
          keptAny = 1;
          rc = TraceListAppend(trace, &kept);
          if (rc == ERR_OK) trace = nullptr;
        }
      }
      RingDestroy(&trace);
      if (rc != ERR_OK) break;
      n = TraceListNext(n);
    } while (n != *b);
  }
  // a is only worked on once some of b has been kept.
  if (rc == ERR_OK && keptAny != 0 && *a != nullptr) {
    TraceListNode_t* n = *a;
    do {
      Trace_t* trace = n->trace;
      n->trace = nullptr;
      // By now the nodes of *b have lost their traces, so the crossings come from the copy made at
      // the start.
      if (trace != nullptr) rc = CutAndKeep(nest, originalB, &trace, crossings, &kept, &keptAny);
      if (rc == ERR_OK && trace != nullptr) {
        // No crossing: moved whole.
        rc = TraceListAppend(trace, &kept);
        if (rc == ERR_OK) trace = nullptr;
      }
      RingDestroy(&trace);
      if (rc != ERR_OK) break;
      n = TraceListNext(n);
    } while (n != *a);
    if (rc == ERR_OK) TraceFreeList(a);
  }
  if (rc == ERR_OK) {
    TraceFreeList(b);
    *b = kept;
    // The caller owns the list now; without this the clean-up below would free it.
    kept = nullptr;
  }
  TraceFreeList(&kept);
  TraceFreeList(&originalB);
  ArrayFree(crossings);
  ArrayFree(crossingsB);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
