// Look-up and contour post-processing of the scan-line buffer.
#include "buffers/SbuffScan.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <initializer_list>

#include "base/bslist.h"
#include "base/tol.h"
#include "buffers/GbuffScan2d.h"
#include "trace/traceMeasure.h"
#include "trace/traceFilters.h"
#include "trace/traceResample.h"
#include "trace/traceRestart.h"
#include "tools/mtoolShape.h"

namespace {

const char kSrc[] = "src/SBUFFScan";

constexpr int32_t kCellListCapacity = 10;
// Measured in cells, not length units: OnLine gets coordinates already divided by the grid
// spacing.
constexpr double kGridLineTol = 1e-6;

double DistXY(const TraceVertex_t* a, const TraceVertex_t* b) { return std::hypot(a->x - b->x, a->y - b->y); }

// 1 when v lies within kGridLineTol of a whole number, with it in *k.
int32_t OnLine(double v, double* k) {
  *k = MathRoundNearest(v);
  // *k is written even when the answer is 0. A NaN v fails the comparison and so counts as off the
  // line.
  return std::fabs(v - *k) <= kGridLineTol ? 1 : 0;
}

// Callers pass rounded or floored values, so the cast drops no fraction. The negated range test
// also catches NaN; casting such a value to int32_t would be undefined, so -1 is returned instead.
int32_t ToIndex(double v) {
  if (!(v > -2147483648.0 && v < 2147483647.0)) return -1;
  return static_cast<int32_t>(v);
}

// Joins b into a as the flag says; b's list node is freed.
ErrorKind JoinPiece(int32_t flag, TraceListNode_t* bNode, TraceListNode_t** list, Trace_t** a) {
  // b has to leave the list before its node is freed. Its trace pointer is then cleared so that
  // freeing the node does not take the vertices along; from there on b belongs to this function
  // until the two rings are merged.
  ErrorKind rc = BsListRemoveTyped(bNode, list);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  Trace_t* b = bNode->trace;
  bNode->trace = nullptr;
  TraceFreeList(&bNode);
  // Turns b round when like ends meet. For START_START the old start of b becomes its end and can
  // run into the start of a; for END_END the old end becomes its start and can follow the end of
  // a.
  if (flag == SBUFF_GAP_START_START || flag == SBUFF_GAP_END_END) RingReverse(b);
  if (flag == SBUFF_GAP_START_END || flag == SBUFF_GAP_START_START) {
    // B followed by A.
    rc = RingMoveAll(a, &b);
    if (rc != ERR_OK) {
      RingDestroy(&b);
      return ErrorFail(rc, kSrc);
    }
    *a = b;
    return ERR_OK;
  }
  // The remaining flags put b behind a, so *a keeps its ring. In the branch above b is the ring
  // that survives, and *a is redirected to it.
  rc = RingMoveAll(&b, a);
  if (rc != ERR_OK) {
    RingDestroy(&b);
    return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// SbuffScanEndGap leaves a bit for every improvement it met, so the last bit set belongs to the
// smallest gap. The bits are tried here in the reverse of its order, which finds that one. Gaps of
// 5, 3, 4 and 1 set END_START, END_END and START_END; START_END, the gap of 1, is returned.
// Changing one order without the other would join the wrong ends.
int32_t HighestFlag(int32_t flags) {
  for (int32_t bit : {SBUFF_GAP_START_END, SBUFF_GAP_START_START, SBUFF_GAP_END_END, SBUFF_GAP_END_START}) {
    if ((flags & bit) != 0) return bit;
  }
  return 0;
}

}  // namespace

// Collects the ring nodes, not copies, of the records lying in one cell of a line, and returns 1
// when there are some. The pointers stay the line's property and hold as long as its nodes do. The
// list is emptied first, so it can be reused from call to call.
int32_t SbuffCellRecords(int32_t onColumnLine, const ArrayPtr_t* colLines, const ArrayPtr_t* rowLines, int32_t ix,
                         int32_t iy, ArrayPtr_t* list) {
  if (list == nullptr) return 0;
  ArrayPtrClear(list);
  const Ring_t* line = onColumnLine != 0 ? SbuffLine(colLines, ix) : SbuffLine(rowLines, iy);
  if (line == nullptr || line->nodes == nullptr) return 0;
  const int32_t cell = onColumnLine != 0 ? iy : ix;
  RingNode_t* node = line->nodes;
  do {
    const SbuffPoint_t* p = SbuffNodePoint(node);
    const int32_t k = onColumnLine != 0 ? SbuffIy(p) : SbuffIx(p);
    // Stopping early relies on the records being sorted by cell index. With cells 2, 5, 5, 9 and
    // cell 5 wanted, 2 is passed over, both 5s are collected and 9 ends the walk.
    if (k > cell) break;
    if (k == cell && ArrayPtrAdd(node, list) != ERR_OK) break;
    node = RingNodeNext(node);
  } while (node != line->nodes);
  return list->count > 0 ? 1 : 0;
}

// Finds the height at p from the records of one cell: first by a match with the first or last
// record, then by linear interpolation between neighbouring records. When it returns 0, out is
// untouched and the caller keeps its own height.
int32_t SbuffInterpolateZ(const Vec3_t* p, const ArrayPtr_t* list, Vec3_t* out) {
  if (p == nullptr || list == nullptr || out == nullptr || list->count == 0) return 0;
  const int32_t n = list->count;
  auto rec = [&](int32_t k) { return SbuffNodePoint(static_cast<RingNode_t*>(list->items[k])); };
  auto near = [&](const SbuffPoint_t* r) { return std::hypot(r->v.x - p->x, r->v.y - p->y) <= kSbuffScanPointTol; };
  const SbuffPoint_t* r0 = rec(0);
  const SbuffPoint_t* rn = rec(n - 1);
  // One record gives no segment to interpolate on, so it answers for a point on top of it and for
  // no other.
  if (n == 1) {
    if (near(r0) == 0) return 0;
    *out = Vec3_t{p->x, p->y, r0->v.z};
    return 1;
  }
  if (near(r0) != 0) {
    *out = Vec3_t{p->x, p->y, r0->v.z};
    return 1;
  }
  if (near(rn) != 0) {
    *out = Vec3_t{p->x, p->y, rn->v.z};
    return 1;
  }
  // The direction is read from the first and last record, and p must lie on that same line. If
  // neither or both directions fit, there is no clear axis to measure along and the function gives
  // up.
  const int32_t column = std::fabs(r0->v.x - rn->v.x) <= kSbuffScanPointTol &&
                                 std::fabs(p->x - r0->v.x) <= kSbuffScanPointTol
                             ? 1
                             : 0;
  const int32_t row = std::fabs(r0->v.y - rn->v.y) <= kSbuffScanPointTol &&
                              std::fabs(p->y - r0->v.y) <= kSbuffScanPointTol
                          ? 1
                          : 0;
  if (column + row != 1) return 0;
  const SbuffPoint_t* s = r0;
  double best = -DBL_MAX;
  int32_t any = 0;
  for (int32_t k = 1; k < n; ++k) {
    const SbuffPoint_t* r = rec(k);
    const double d = std::hypot(r->v.x - s->v.x, r->v.y - s->v.y);
    // A record on top of s is skipped; s stays.
    if (!(d >= kSbuffScanPointTol)) continue;
    // d is unsigned, so t runs from 0 to 1 between s and r when the records ascend along the line.
    // With s at y = 2, z = 1, r at y = 4, z = 5 and p at y = 3, d is 2, t is 0.5 and the height is
    // 3.
    const double t = column != 0 ? (p->y - s->v.y) / d : (p->x - s->v.x) / d;
    if (t >= kSbuffScanParamLow && t <= kSbuffScanParamHigh) {
      const double z = s->v.z + t * (r->v.z - s->v.z);
      // More than one pair can bracket p, for instance where two segments meet; the highest result
      // is kept.
      if (z > best) best = z;
      any = 1;
    }
    // The next pair starts at r, whether or not this one bracketed p: a
    // pair of s with a later record would interpolate across the records
    // between them.
    s = r;
  }
  if (any == 0) return 0;
  *out = Vec3_t{p->x, p->y, best};
  return 1;
}

// Cuts the trace at the grid lines and gives the new vertices the heights stored in the buffer. A
// vertex for which no record answers keeps the height it got from the cut. The input trace is not
// changed, and the result is the caller's.
ErrorKind SbuffScanPoints(const Trace_t* trace, const Sbuff_t* buf, Trace_t** out) {
  if (out != nullptr) *out = nullptr;
  if (trace == nullptr || buf == nullptr || out == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  Trace_t* result = nullptr;
  // The cutter takes a single spacing, so the mean of both is passed; the look-up below divides by
  // each axis's own spacing.
  ErrorKind rc = GbuffTraceAtGridLines(trace, buf->box.min[0], buf->box.min[1], (buf->spacingX + buf->spacingY) / 2.0,
                                       buf->nodesX, buf->nodesY, &result);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // A trace that yields no vertices is not an error: *out stays null and the code is ERR_OK.
  if (result == nullptr || result->nodes == nullptr) {
    RingDestroy(&result);
    return ERR_OK;
  }
  ArrayPtr_t* list = nullptr;
  rc = ArrayPtrCreate(kCellListCapacity, kCellListCapacity, &list);
  if (rc != ERR_OK) {
    RingDestroy(&result);
    return ErrorFail(rc, kSrc);
  }
  RingNode_t* node = result->nodes;
  do {
    TraceVertex_t* v = TraceNodeVertex(node);
    const double f = (v->x - buf->box.min[0]) / buf->spacingX;
    const double g = (v->y - buf->box.min[1]) / buf->spacingY;
    double fk = 0.0;
    double gk = 0.0;
    const int32_t onCol = OnLine(f, &fk);
    const int32_t onRow = OnLine(g, &gk);
    const Vec3_t p{v->x, v->y, v->z};
    Vec3_t z{0, 0, 0};
    if (onCol != 0 && onRow != 0) {
      if (SbuffCellRecords(1, buf->colLines, buf->rowLines, ToIndex(fk), ToIndex(gk), list) != 0)
        v->z = SbuffNodePoint(static_cast<RingNode_t*>(list->items[0]))->v.z;
    } else if (onCol != 0) {
      // Between two row lines the floor names the cell below the point: g = 3.4 looks in cell 3 of
      // the column line. The row case mirrors this with the floor of f.
      if (SbuffCellRecords(1, buf->colLines, buf->rowLines, ToIndex(fk), ToIndex(std::floor(g)), list) != 0 &&
          SbuffInterpolateZ(&p, list, &z) != 0)
        v->z = z.z;
    } else if (onRow != 0) {
      if (SbuffCellRecords(0, buf->colLines, buf->rowLines, ToIndex(std::floor(f)), ToIndex(gk), list) != 0 &&
          SbuffInterpolateZ(&p, list, &z) != 0)
        v->z = z.z;
    }
    node = RingNodeNext(node);
  } while (node != result->nodes);
  ArrayPtrFree(list);
  *out = result;
  return ERR_OK;
}

// Measures the four end-to-end distances between two traces in XY; height plays no part. If either
// trace is empty the distance stays DBL_MAX and the flags 0, still with ERR_OK, so callers have to
// look at the distance.
ErrorKind SbuffScanEndGap(const Trace_t* a, const Trace_t* b, double* distance, int32_t* flags) {
  if (distance == nullptr || flags == nullptr) return ERR_OK;
  *distance = DBL_MAX;
  *flags = 0;
  const TraceVertex_t* as = TraceFirstVertex(a);
  const TraceVertex_t* ae = TraceLastVertex(a);
  const TraceVertex_t* bs = TraceFirstVertex(b);
  const TraceVertex_t* be = TraceLastVertex(b);
  if (as == nullptr || bs == nullptr) return ERR_OK;
  const double gaps[4] = {DistXY(ae, bs), DistXY(ae, be), DistXY(as, bs), DistXY(as, be)};
  const int32_t bits[4] = {SBUFF_GAP_END_START, SBUFF_GAP_END_END, SBUFF_GAP_START_START, SBUFF_GAP_START_END};
  // Flags accumulate instead of being replaced, and HighestFlag depends on the order of this
  // table. The strict comparison lets the earlier pairing win a tie, so END_START, which needs no
  // reversal, comes first.
  for (int32_t k = 0; k < 4; ++k) {
    if (gaps[k] < *distance) {
      *distance = gaps[k];
      *flags |= bits[k];
    }
  }
  return ERR_OK;
}

// The length test keeps a short scrap from passing as a loop merely because its ends are near. For
// a distance of 1 and ends 0.5 apart, a length of 0.8 gives 0 and a length of 6 gives 1.
int32_t SbuffScanIsClosable(double distance, const Trace_t* trace) {
  if (trace == nullptr || RingCount(trace) <= 2) return 0;
  if (DistXY(TraceFirstVertex(trace), TraceLastVertex(trace)) > distance) return 0;
  double length = 0.0;
  if (TraceLength(trace, &length) != ERR_OK) return 0;
  return length > distance ? 1 : 0;
}

// Greedy chaining: takes a piece off the list, keeps joining the nearest open piece to either of
// its ends until none is within distance, then moves it to the result. The input pieces are
// consumed. On success *list holds the chains; on failure the finished chains are freed and *list
// keeps what had not yet been taken.
ErrorKind SbuffScanChainTraces(double distance, TraceListNode_t** list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* result = nullptr;
  ErrorKind rc = ERR_OK;
  while (*list != nullptr && rc == ERR_OK) {
    TraceListNode_t* aNode = nullptr;
    rc = BsListPopFirstTyped(list, &aNode);
    if (rc != ERR_OK) break;
    Trace_t* a = aNode->trace;
    aNode->trace = nullptr;
    TraceFreeList(&aNode);
    // A piece whose ends already meet within the small chain tolerance is a finished contour and
    // goes to the result without looking for partners.
    if (SbuffScanIsClosable(kSbuffChainTol, a) == 0) {
      for (;;) {
        TraceListNode_t* best = nullptr;
        int32_t bestFlags = 0;
        double bestGap = kSbuffChainFar;
        if (*list != nullptr) {
          TraceListNode_t* n = *list;
          do {
            if (SbuffScanIsClosable(kSbuffChainTol, n->trace) == 0) {
              double d = DBL_MAX;
              int32_t flags = 0;
              SbuffScanEndGap(a, n->trace, &d, &flags);
              // The window reaches slightly beyond the best gap so that near ties are still
              // considered below.
              if (d <= distance && d < bestGap + kSbuffChainTol) {
                const int32_t tie = std::fabs(d - bestGap) <= kSbuffChainTol ? 1 : 0;
                // Among equal gaps the piece with fewer vertices wins: at the same gap, one of 12
                // vertices replaces one of 40. Otherwise a candidate has to be closer than the
                // best so far.
                if ((tie != 0 && best != nullptr && RingCount(n->trace) < RingCount(best->trace)) ||
                    (tie == 0 && d < bestGap) || best == nullptr) {
                  best = n;
                  bestGap = d;
                  bestFlags = flags;
                }
              }
            }
            n = TraceListNext(n);
          } while (n != *list);
        }
        if (best == nullptr) break;
        const int32_t flag = HighestFlag(bestFlags);
        rc = JoinPiece(flag, best, list, &a);
        if (rc != ERR_OK) break;
        // Tested after joins at the end of a. After a join at its start the search goes on, and
        // the pass over the result closes the chain if its ends are near enough.
        if ((flag == SBUFF_GAP_END_END || flag == SBUFF_GAP_END_START) && SbuffScanIsClosable(distance, a) != 0) {
          rc = TraceClose(a);
          break;
        }
      }
    }
    // The result list owns the trace once the append succeeds, so the pointer is cleared and the
    // destroy below acts on failures alone.
    if (rc == ERR_OK) {
      rc = TraceListAppend(a, &result);
      if (rc == ERR_OK) a = nullptr;
    }
    RingDestroy(&a);
  }
  // Reaches chains that the loop above left open, such as single pieces that found no partner but
  // whose own ends lie within distance.
  if (rc == ERR_OK && result != nullptr) {
    TraceListNode_t* n = result;
    do {
      if (SbuffScanIsClosable(distance, n->trace) != 0) {
        rc = TraceClose(n->trace);
        if (rc != ERR_OK) break;
      }
      n = TraceListNext(n);
    } while (n != result);
  }
  if (rc != ERR_OK) {
    TraceFreeList(&result);
    return ErrorFail(rc, kSrc);
  }
  // *list was emptied by the loop above, so after this it holds just the chains.
  if (result != nullptr) {
    rc = BsListAppendListTyped(result, list);
    if (rc != ERR_OK) {
      TraceFreeList(&result);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}

// Closes contours whose ends are a few cells apart by adding the first vertex again. It compares
// the cell indices stored in the vertices, so these must refer to one common grid before the call.
// An error returns at once, with the contours handled earlier already closed.
ErrorKind SbuffScanCloseContours(TraceListNode_t* list) {
  if (list == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  TraceListNode_t* n = list;
  do {
    Trace_t* t = n->trace;
    // Vertices can be stored in shortened form; a trace whose vertices do not reach through
    // auxIndex1 has no cell indices to compare and is skipped.
    if (t != nullptr && t->nodes != nullptr && TraceHasField(t, offsetof(TraceVertex_t, auxIndex1) + sizeof(int32_t))) {
      Vec3_t start{0, 0, 0};
      Vec3_t tangent{0, 0, 0};
      Vec3_t end{0, 0, 0};
      Vec3_t endTangent{0, 0, 0};
      ErrorKind rc = TraceEndTangent(0, t, &start, &tangent);
      if (rc == ERR_OK) rc = TraceEndTangent(1, t, &end, &endTangent);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      const Vec3_t v{end.x - start.x, end.y - start.y, end.z - start.z};
      const double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      const TraceVertex_t* a = TraceFirstVertex(t);
      const TraceVertex_t* z = TraceLastVertex(t);
      // Column and row steps are added: ends in cells (3, 7) and (4, 6) are 2 apart.
      const int32_t cells = std::abs(z->auxIndex1 - a->auxIndex1) + std::abs(z->auxIndex0 - a->auxIndex0);
      // Unless the gap is tiny, the end must lie behind the start as seen along the start tangent,
      // so the closing step does not double back. With the start at 0 and tangent +x, an end at x
      // = -0.5 gives -1 and closes; one at x = 0.5 gives +1 and stays open. The first test also
      // keeps len from being zero in the division.
      if (len > kTraceSamePoint && cells <= kSbuffScanCloseCells && RingCount(t) > 2 &&
          (len <= kSbuffScanPointTol || (v.x * tangent.x + v.y * tangent.y + v.z * tangent.z) / len < 0.0)) {
        rc = RingAdd(t, a);
        if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      }
    }
    n = TraceListNext(n);
  } while (n != list);
  return ERR_OK;
}

namespace {

struct ListDeleter {
  void operator()(TraceListNode_t* l) const { TraceFreeList(&l); }
};

// Tiles along one side: their count and width.
void Tiles(double side, double h, int32_t* count, double* width) {
  // Were the limit 100 lines, a side of 250.5 with h = 1 would need 251 lines, giving 3 tiles of
  // width 84. Rounding the width up to a multiple of h keeps all tiles on one common grid, at the
  // price of the last one reaching past the side, here to 252.
  const double lines = std::ceil(side / h);
  if (lines > kSbuffScanMaxLines) {
    const double n = std::ceil(side / (kSbuffScanMaxLines * h));
    *count = static_cast<int32_t>(n);
    *width = std::ceil(side / n / h) * h;
  } else {
    *count = 1;
    *width = side;
  }
}

// Rounds to the nearest grid line instead of flooring, so a point at 2.9999999 through rounding
// error still gets 3. Values that do not fit, NaN included, give -1.
int32_t GridIndexOf(double v) {
  const double k = MathRoundNearest(v);
  if (!(k > -2147483648.0 && k < 2147483647.0)) return -1;
  return static_cast<int32_t>(k);
}

}  // namespace

ErrorKind SbuffScanSpacing(const ProjSetup_t* setup, double maximumSpacing, double widthFactor, const Box_t* box,
                           double* spacing) {
  if (setup == nullptr || setup->tool == nullptr || box == nullptr || spacing == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  const double c = (setup->insideTol + setup->outsideTol) / 2.0;
  double w = 0.0;
  ErrorKind rc = MToolBallCutWidth(setup->tool, c, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The mean tolerance is a lower bound that outranks maximumSpacing. With c = 0.01, a width of
  // 0.4 and a factor of 0.5, a maximum of 0.15 gives 0.15, while a maximum of 0.005 gives 0.01.
  double h = std::max(c, std::min(widthFactor * w, maximumSpacing));
  const double L = std::max(std::fabs(box->max[0] - box->min[0]), std::fabs(box->max[1] - box->min[1]));
  // The 100-line rule divides by the longer side.
  if (!(L > 0.0) || !std::isfinite(L) || !(h > 0.0) || !std::isfinite(h)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Refines a grid too coarse for a small box: at a minimum of 100 lines, L = 50 and h = 1 become
  // h = 0.5. This comes after the clamp, so the result may fall below the mean tolerance.
  if (L / h < kSbuffScanMinLines) h = L / kSbuffScanMinLines;
  *spacing = h;
  return ERR_OK;
}

// The two sides are split independently, so a long narrow box may be cut along one axis alone.
ErrorKind SbuffScanTiles(const Box_t* box, double spacing, int32_t* countX, int32_t* countY, double* widthX,
                         double* widthY) {
  if (box == nullptr || countX == nullptr || countY == nullptr || widthX == nullptr || widthY == nullptr ||
      !(spacing > 0.0))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Tiles(box->max[0] - box->min[0], spacing, countX, widthX);
  Tiles(box->max[1] - box->min[1], spacing, countY, widthY);
  return ERR_OK;
}

// Runs set-up, fill and contour tracing tile by tile through the one buffer, then joins the pieces
// across tile borders. Contours are appended to *out, which is left as it was when an earlier step
// fails; buf ends up holding the last tile.
ErrorKind SbuffScanContours(CProgressMonitor* monitor, double maximumSpacing, double widthFactor, const Box_t* box,
                            ProjSetup_t* setup, Sbuff_t* buf, void* testData, SbuffEdgeTest test, void* handlerData,
                            SbuffEdgeHandler handler, void* takeData, SbuffTakeRecord take, SbuffJoinContours join,
                            TraceListNode_t** out) {
  if (setup == nullptr || buf == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (box == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double h = 0.0;
  ErrorKind rc = SbuffScanSpacing(setup, maximumSpacing, widthFactor, box, &h);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t nx = 1;
  int32_t ny = 1;
  double wx = 0.0;
  double wy = 0.0;
  rc = SbuffScanTiles(box, h, &nx, &ny, &wx, &wy);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  TraceListNode_t* raw = nullptr;
  std::unique_ptr<TraceListNode_t, ListDeleter> contours;
  for (int32_t i = 0; i < nx; ++i) {
    for (int32_t j = 0; j < ny; ++j) {
      Box_t tile{};
      // Both borders come from the same expression, so the upper edge of one tile equals the lower
      // edge of the next exactly and no gap opens between them.
      tile.min[0] = box->min[0] + i * wx;
      tile.max[0] = box->min[0] + (i + 1) * wx;
      tile.min[1] = box->min[1] + j * wy;
      tile.max[1] = box->min[1] + (j + 1) * wy;
      rc = SbuffSetup(0, setup, h, &tile, buf);
      if (rc == ERR_OK) rc = SbuffFill(monitor, setup, buf, test, testData, handler, handlerData);
      // Tracing may change the list head, so the owner lets go before the call and takes the new
      // head afterwards, even on failure; the early return then frees everything collected so far.
      raw = contours.release();
      if (rc == ERR_OK) rc = SbuffTraceContours(1, buf, buf->colLines, buf->rowLines, takeData, take, join, &raw);
      contours.reset(raw);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
  }
  raw = contours.release();
  if (raw != nullptr) {
    TraceListNode_t* n = raw;
    do {
      Trace_t* t = n->trace;
      if (t != nullptr && t->nodes != nullptr && TraceHasField(t, sizeof(SbuffPoint_t)) != 0) {
        RingNode_t* node = t->nodes;
        do {
          SbuffPoint_t* p = SbuffNodePoint(node);
          // Each tile counted its cells from its own corner. Recounting from the box corner lets
          // SbuffScanCloseContours compare ends that came from different tiles: with the corner at
          // 0 and h = 0.5, x = 12.5 becomes 25.
          SbuffIx(p) = GridIndexOf((p->v.x - box->min[0]) / h);
          SbuffIy(p) = GridIndexOf((p->v.y - box->min[1]) / h);
          node = RingNodeNext(node);
        } while (node != t->nodes);
      }
      n = TraceListNext(n);
    } while (n != raw);
    // The reach is one cell diagonal, about 0.707 for h = 0.5. Chaining comes before closing,
    // since a contour cut by tile borders has to be whole before its own two ends can be compared.
    rc = SbuffScanChainTraces(std::sqrt(2.0) * h, &raw);
    if (rc == ERR_OK && raw != nullptr) rc = SbuffScanCloseContours(raw);
    if (rc == ERR_OK) rc = TraceListClean(&raw);
    if (rc == ERR_OK && raw != nullptr)
      rc = TraceListRemoveVertices(kSbuffScanVertexShare * (setup->insideTol + setup->outsideTol) / 2.0, nullptr,
                                   nullptr, &raw);
    if (rc != ERR_OK) {
      TraceFreeList(&raw);
      return ErrorFail(rc, kSrc);
    }
  }
  if (raw != nullptr) {
    rc = BsListAppendListTyped(raw, out);
    if (rc != ERR_OK) {
      TraceFreeList(&raw);
      return ErrorFail(rc, kSrc);
    }
  }
  return ERR_OK;
}
