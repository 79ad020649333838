// The scan-line buffer's records, pool, set-up and line operations.
#include "buffers/Sbuff.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <limits>

#include "base/cv.h"
#include "base/tol.h"
#include "position/Proj.h"
#include "position/Tpos.h"
#include "position/TposStrip.h"
#include "mesh/MeshGridFiling.h"
#include "tools/mtoolShape.h"
#include "trace/displayHooks.h"
#include "trace/traceNearest.h"

namespace {

// Passed to ErrorFail on the failing paths, also where a method only hands on the code of a
// callee, so one failure goes through ErrorFail once per level.
const char kSrc[] = "src/SBUFF";

// Capacity and growth step of the three work arrays; line arrays are sized from the node counts
// instead.
constexpr int32_t kWorkCapacity = 500;
constexpr int32_t kWorkGrowth = 100;
constexpr int32_t kLineArrayGrowth = 10;
// Bytes one record takes in the pool: its node and its payload.
constexpr int64_t kPoolRecordBytes =
    static_cast<int64_t>(sizeof(RingNode_t) + sizeof(SbuffPoint_t) + 2 * kArenaAlign);
// One line's ring header with its alignment, plus one record; SetupCommon adds
// kSbuffPoolRecordsPerLine further records on top.
constexpr int64_t kPoolLineBytes = static_cast<int64_t>(sizeof(Ring_t) + kArenaAlign) + kPoolRecordBytes;
// The first block is capped; the pool grows by blocks past it.
constexpr int64_t kPoolFirstBlockMax = int64_t{64} << 20;
// Colours of the debug drawing.
constexpr int32_t kColourBreak = 3;

// Node count along one side: the extent over the spacing, rounded or
// truncated, plus one; ERR_BAD_ARG beyond int32.
ErrorKind NodeCount(double extent, double spacing, int32_t rounded, int32_t* out) {
  // With an extent of 11 and a spacing of 3 the quotient is 3.67: rounded it gives 4 + 1 = 5
  // nodes, truncated 3 + 1 = 4. An extent of zero gives a single node.
  const double q = extent / spacing;
  const double n = (rounded != 0 ? MathRoundNearest(q) : std::trunc(q)) + 1.0;
  // The range is tested while the count is still a double, because casting a value that does not
  // fit int32 is undefined behaviour. *out stays untouched on failure.
  if (!std::isfinite(n) || n < 1.0 || n > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = static_cast<int32_t>(n);
  return ERR_OK;
}

// Only x and y are tested. z may hold anything here, since SbuffDropBadNormals later writes it
// from the records. A side of zero length passes.
int32_t BoxXYValid(const Box_t* box) {
  if (box == nullptr) return 0;
  for (int k = 0; k < 2; ++k) {
    if (!std::isfinite(box->min[k]) || !std::isfinite(box->max[k]) || box->max[k] < box->min[k]) return 0;
  }
  return 1;
}

// Infinity and NaN are refused too, so the divisions by the spacing start from a finite, positive
// number.
int32_t SpacingValid(double spacing) { return std::isfinite(spacing) && spacing > 0.0 ? 1 : 0; }

// Runs before anything in the buffer changes, so a refused call leaves an earlier set-up as it
// was.
ErrorKind SetupChecks(const ProjSetup_t* setup, double spacing, const Box_t* box, const Sbuff_t* buf) {
  if (buf == nullptr || setup == nullptr || setup->part == nullptr || setup->tool == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  if (SpacingValid(spacing) == 0 || BoxXYValid(box) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  return ERR_OK;
}

// Creates the array at the first set-up and only clears it at later ones. elemSize counts at
// creation alone, so each array must be asked for with the same size every time.
ErrorKind EnsureWork(Array_t** array, int elemSize) {
  if (*array == nullptr) {
    const ErrorKind rc = ArrayCreate(elemSize, kWorkCapacity, kWorkGrowth, array);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  const ErrorKind rc = ArrayClear(*array);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// A new line array of max(old count, n) empty rings in the pool; the old
// array's rings went with the old pool.
ErrorKind MakeLines(ArrayPtr_t** lines, int32_t n, Arena_t* pool) {
  // The array never shrinks: a set-up with 20 lines after one with 50 makes 50 rings. The array's
  // count can therefore exceed nodesX or nodesY, and the surplus rings simply stay empty.
  int32_t count = n;
  if (*lines != nullptr) {
    count = std::max(count, (*lines)->count);
    ArrayPtrFree(*lines);
    *lines = nullptr;
  }
  ErrorKind rc = ArrayPtrCreate(count, kLineArrayGrowth, lines);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Every slot gets a ring, even if no record ever reaches it, so users of a line test its nodes
  // pointer for emptiness.
  for (int32_t i = 0; i < count; ++i) {
    Ring_t* ring = nullptr;
    rc = RingCreateInArena(static_cast<int>(sizeof(SbuffPoint_t)), pool, &ring);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = ArrayPtrAdd(ring, *lines);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  return ERR_OK;
}

// With inPool set only the pointer array is freed, because the rings go with the pool. Otherwise
// each ring is destroyed on its own first.
void FreeLines(ArrayPtr_t** lines, int32_t inPool) {
  if (*lines == nullptr) return;
  if (inPool == 0) {
    for (int32_t i = 0; i < (*lines)->count; ++i) {
      Ring_t* ring = static_cast<Ring_t*>((*lines)->items[i]);
      RingDestroy(&ring);
    }
  }
  ArrayPtrFree(*lines);
  *lines = nullptr;
}

// The common steps after the node counts: pool, stack, work arrays, lines.
ErrorKind SetupCommon(int32_t flags, const ProjSetup_t* setup, double spacing, const Box_t* box, int32_t nx,
                      int32_t ny, Sbuff_t* buf) {
  // Ends the life of every ring and record of an earlier set-up, so pointers to them must not be
  // kept across this call. The stack and work arrays live outside the pool and are reused.
  ArenaDestroy(&buf->pool);
  // Summed in 64 bits, as two int32 counts can overflow together.
  const int64_t lines = static_cast<int64_t>(nx) + ny;
  const int64_t perLine = kPoolLineBytes + kSbuffPoolRecordsPerLine * kPoolRecordBytes;
  // For 100 columns and 50 rows this asks for 150 times perLine, or 300 times with secondary
  // lines. The cap applies to that product; the arena's own headers are added after it.
  const int64_t first = std::min(kPoolFirstBlockMax, lines * perLine * ((flags & kSbuffSetupSecondary) != 0 ? 2 : 1)) +
                        static_cast<int64_t>(sizeof(Arena_t) + sizeof(ArenaBlock_t));
  buf->pool = ArenaCreate("SBUFF MemPool", static_cast<size_t>(first),
                          static_cast<size_t>(kSbuffPoolBlockRecords * kPoolRecordBytes));
  if (buf->pool == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  // The stack survives from one set-up to the next and is only emptied, like the work arrays.
  if (buf->stack == nullptr) {
    const ErrorKind rc = BsStackCreate(static_cast<int>(sizeof(TposResult_t)), &buf->stack);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  }
  BsStackClear(buf->stack);
  ErrorKind rc = EnsureWork(&buf->positions, static_cast<int>(sizeof(TposResult_t)));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = EnsureWork(&buf->segmentWork, static_cast<int>(sizeof(GridHit_t)));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = EnsureWork(&buf->sliceWork, static_cast<int>(sizeof(TposTipSegment_t)));
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Column lines are indexed along x and row lines along y, which is how SbuffNearestPoint picks
  // them.
  rc = MakeLines(&buf->colLines, nx, buf->pool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = MakeLines(&buf->rowLines, ny, buf->pool);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Secondary lines mirror the primary ones in number and share the same pool, hence the doubled
  // first block.
  if ((flags & kSbuffSetupSecondary) != 0) {
    rc = MakeLines(&buf->colLines2, nx, buf->pool);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    rc = MakeLines(&buf->rowLines2, ny, buf->pool);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    // Secondary lines of an earlier set-up lived in the old pool.
    FreeLines(&buf->colLines2, 1);
    FreeLines(&buf->rowLines2, 1);
  }
  // Grid geometry is stored only once all the lines exist. Both axes take the same spacing, though
  // readers use the two fields separately.
  buf->spacingX = spacing;
  buf->spacingY = spacing;
  buf->box = *box;
  buf->nodesX = nx;
  buf->nodesY = ny;
  // The middle of the two tolerances: 0.01 inside and 0.03 outside give 0.02. SbuffSpacingForTool
  // uses the same mean.
  buf->tolerance = (setup->insideTol + setup->outsideTol) / 2.0;
  return ERR_OK;
}

// Point of the line at the length held by the record field at `offset`
// (lenXY or len3D); the other length interpolated into *other when given.
// 1 when found.
int32_t PointAtLength(const Ring_t* line, double s, int32_t xy, Vec3_t* out, double* other) {
  // Relies on lengths that do not fall along the line, as SbuffComputeLineLengths writes them.
  // When nothing is found, *out and *other keep their values.
  if (line == nullptr || line->nodes == nullptr) return 0;
  RingNode_t* node = line->nodes;
  // The walk stops at the last node so that the closing link back to the first is not taken as a
  // segment. A line with one record has no segment and yields nothing, even for length 0.
  RingNode_t* last = RingLastNode(line);
  while (node != last) {
    SbuffPoint_t* p = SbuffNodePoint(node);
    SbuffPoint_t* q = SbuffNodePoint(RingNodeNext(node));
    const double lp = xy != 0 ? SbuffLenXY(p) : SbuffLen3D(p);
    const double lq = xy != 0 ? SbuffLenXY(q) : SbuffLen3D(q);
    // The window is widened by the tolerance at both ends, so a length that misses the start or
    // end of the line by rounding is still found.
    if (lp - kSbuffLengthTol < s && s < lq + kSbuffLengthTol) {
      // Lengths close to a record snap to it. This also guards the division below: it is reached
      // only when s is more than the tolerance away from both ends, so lq - lp cannot be zero,
      // even with coincident records.
      if (std::fabs(lp - s) <= kSbuffLengthTol) {
        *out = SbuffPos(p);
        // *other receives the 3D length, whichever length was searched for.
        if (other != nullptr) *other = SbuffLen3D(p);
      } else if (std::fabs(lq - s) <= kSbuffLengthTol) {
        *out = SbuffPos(q);
        if (other != nullptr) *other = SbuffLen3D(q);
      } else {
        // With lp = 2, lq = 6 and s = 3, t is 0.25; a z going from 10 to 14 becomes 11, and 3D
        // lengths of 3 and 8 become 4.25.
        const double t = (s - lp) / (lq - lp);
        *out = Vec3_t{p->v.x + t * (q->v.x - p->v.x), p->v.y + t * (q->v.y - p->v.y), p->v.z + t * (q->v.z - p->v.z)};
        if (other != nullptr) *other = SbuffLen3D(p) + t * (SbuffLen3D(q) - SbuffLen3D(p));
      }
      return 1;
    }
    node = RingNodeNext(node);
  }
  return 0;
}

// Calls visit(record node, line) for every record of the lines; a visit may
// recycle the node it is given.
template <typename Visit>
ErrorKind ForEachRecord(const ArrayPtr_t* lines, Visit visit) {
  // Absent lines count as empty, which lets the secondary lines be walked without a check by the
  // caller.
  if (lines == nullptr) return ERR_OK;
  for (int32_t i = 0; i < lines->count; ++i) {
    Ring_t* line = static_cast<Ring_t*>(lines->items[i]);
    if (line == nullptr || line->nodes == nullptr) continue;
    RingNode_t* node = line->nodes;
    // The count is taken before the walk. Comparing with the first node would not do as an end
    // test, because a visit may recycle that very node.
    int32_t left = RingCount(line);
    while (left-- > 0) {
      // Read before the visit, since the node's links cannot be relied on once it has been
      // recycled.
      RingNode_t* next = RingNodeNext(node);
      const ErrorKind rc = visit(node, line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      node = next;
    }
  }
  return ERR_OK;
}

// The window [lo, hi] of lines around index i of n lines: two lines when
// there are two.
void Window(int32_t i, int32_t n, int32_t* lo, int32_t* hi) {
  *lo = i;
  *hi = i;
  if (i + 1 < n) {
    *hi = i + 1;
  } else if (i > 0) {
    *lo = i - 1;
  }
}

// Nearest point of one line family; the running result walks from line to
// line by projecting p onto the chord between results.
void NearestInFamily(const Vec3_t* p, const ArrayPtr_t* lines, int32_t lo, int32_t hi, Vec3_t* out, double* dist) {
  // Until a line with records turns up, *out and *dist are left alone, so a family without records
  // keeps the caller's DBL_MAX.
  int32_t have = 0;
  for (int32_t k = lo; k <= hi; ++k) {
    const Ring_t* line = SbuffLine(lines, k);
    if (line == nullptr || line->nodes == nullptr) continue;
    Vec3_t nearest{0, 0, 0};
    double d = DBL_MAX;
    TraceNearestPoint3D(p, line, &nearest, &d, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (have == 0) {
      *out = nearest;
      *dist = d;
      have = 1;
      continue;
    }
    Vec3_t foot{0, 0, 0};
    double t = -1.0;
    double dxy = DBL_MAX;
    const Vec3_t from = *out;
    // From the second line on, the result moves to the projection of p onto the chord between the
    // two nearest points, and the distance becomes the one measured in xy. If the projection
    // fails, the earlier result stands.
    if (CvProjectOnSegment2D(p, &from, &nearest, &foot, &t, &dxy) == ERR_OK) {
      *out = foot;
      *dist = dxy;
    }
  }
}

// Draws the segments between neighbouring records but not the ring's closing link, so a line stays
// open and a single record draws nothing.
void DrawTraceLines(const ArrayPtr_t* lines) {
  if (lines == nullptr) return;
  for (int32_t i = 0; i < lines->count; ++i) {
    const Ring_t* line = SbuffLine(lines, i);
    if (line == nullptr || line->nodes == nullptr) continue;
    const RingNode_t* node = line->nodes;
    while (RingNodeNext(node) != line->nodes) {
      const SbuffPoint_t* a = SbuffNodePoint(node);
      const SbuffPoint_t* b = SbuffNodePoint(RingNodeNext(node));
      const double from[3] = {a->v.x, a->v.y, a->v.z};
      const double to[3] = {b->v.x, b->v.y, b->v.z};
      DisplayHookLine(from, to);
      node = RingNodeNext(node);
    }
  }
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------

ErrorKind SbuffSetup(int32_t flags, const ProjSetup_t* setup, double spacing, const Box_t* box, Sbuff_t* buf) {
  // The buffer must be zero-filled or left by an earlier set-up, because SetupCommon decides by
  // its pointers what to free, reuse or create.
  ErrorKind rc = SetupChecks(setup, spacing, box, buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t nx = 0;
  int32_t ny = 0;
  // Rounded counts can carry the last line past the box: 11 over a spacing of 3 gives 5 lines, the
  // last at 12 from the box minimum.
  rc = NodeCount(box->max[0] - box->min[0], spacing, 1, &nx);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NodeCount(box->max[1] - box->min[1], spacing, 1, &ny);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SetupCommon(flags, setup, spacing, box, nx, ny, buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffSpacingForTool(const ProjSetup_t* setup, double spacing, const Box_t* box, double* adapted) {
  if (setup == nullptr || setup->tool == nullptr || adapted == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (SpacingValid(spacing) == 0 || BoxXYValid(box) == 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  double w = 0.0;
  ErrorKind rc = MToolBallCutWidth(setup->tool, (setup->insideTol + setup->outsideTol) / 2.0, &w);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double h = spacing;
  // The spacing is brought towards the cut width w, but by no more than a factor of 5. For w = 1,
  // a spacing of 3 becomes 1, 10 becomes 2, and 0.8 stays. A width that is zero or not finite
  // changes nothing.
  if (std::isfinite(w) && w > 0.0 && h > w) h = h > 5.0 * w ? h / 5.0 : w;
  const double longer = std::max(std::fabs(box->max[0] - box->min[0]), std::fabs(box->max[1] - box->min[1]));
  // The line rule divides by the longer side.
  if (!(longer > 0.0)) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Makes the grid finer until the longer side holds at least kSbuffMinLinesForTool spacings. It
  // never coarsens, and the shorter side gets correspondingly fewer lines.
  if (longer / h < kSbuffMinLinesForTool) h = longer / kSbuffMinLinesForTool;
  *adapted = h;
  return ERR_OK;
}

ErrorKind SbuffSetupForTool(int32_t flags, const ProjSetup_t* setup, double spacing, const Box_t* box, Sbuff_t* buf) {
  // Needed besides the checks in SbuffSpacingForTool, which looks at neither the buffer nor the
  // part.
  ErrorKind rc = SetupChecks(setup, spacing, box, buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  double h = 0.0;
  rc = SbuffSpacingForTool(setup, spacing, box, &h);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t nx = 0;
  int32_t ny = 0;
  // Truncated, unlike in SbuffSetup: 11 over an adapted spacing of 3 gives 4 lines, the last at 9,
  // inside the box.
  rc = NodeCount(box->max[0] - box->min[0], h, 0, &nx);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = NodeCount(box->max[1] - box->min[1], h, 0, &ny);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // The buffer records the adapted spacing h rather than the one requested, so later index
  // arithmetic must read it from the buffer.
  rc = SetupCommon(flags, setup, h, box, nx, ny, buf);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void SbuffRelease(Sbuff_t* buf) {
  if (buf == nullptr) return;
  // Must be read before the pool is destroyed: it tells FreeLines whether the rings are separate
  // allocations or part of the pool.
  const int32_t inPool = buf->pool != nullptr ? 1 : 0;
  FreeLines(&buf->colLines, inPool);
  FreeLines(&buf->rowLines, inPool);
  FreeLines(&buf->colLines2, inPool);
  FreeLines(&buf->rowLines2, inPool);
  ArenaDestroy(&buf->pool);
  if (buf->stack != nullptr) BsStackFree(&buf->stack);
  ArrayFree(buf->positions);
  ArrayFree(buf->segmentWork);
  ArrayFree(buf->sliceWork);
  // Zeroed fields put the buffer back in the state a first set-up expects. The Sbuff_t itself is
  // not freed here.
  std::memset(buf, 0, sizeof(*buf));
}

// For buffers whose own memory came from malloc or calloc, as it ends in std::free; a buffer
// embedded elsewhere takes SbuffRelease. A null handle is an error here, while SbuffRelease
// ignores null.
ErrorKind SbuffFree(Sbuff_t** handle) {
  if (handle == nullptr || *handle == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SbuffRelease(*handle);
  std::free(*handle);
  *handle = nullptr;
  return ERR_OK;
}

Ring_t* SbuffLine(const ArrayPtr_t* lines, int32_t index) {
  // Bounded by the array's count rather than by nodesX or nodesY, so surplus lines kept from a
  // larger set-up can be reached as well.
  if (lines == nullptr || index < 0 || index >= lines->count) return nullptr;
  return static_cast<Ring_t*>(lines->items[index]);
}

// Appends at the end without looking at the record's index. Callers that do not produce records in
// order use SbuffLineInsertSorted.
ErrorKind SbuffLineAdd(Ring_t* line, const SbuffPoint_t* record) {
  if (line == nullptr || record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const ErrorKind rc = RingAdd(line, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

// ---- Line operations --------------------------------------------------------

ErrorKind SbuffComputeLineLengths(Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // Only the primary lines get lengths. They are stored values, so inserting, moving or dropping
  // records afterwards calls for another run before any lookup by length.
  for (const ArrayPtr_t* lines : {buf->colLines, buf->rowLines}) {
    if (lines == nullptr) continue;
    for (int32_t i = 0; i < lines->count; ++i) {
      Ring_t* line = SbuffLine(lines, i);
      if (line == nullptr || line->nodes == nullptr) continue;
      RingNode_t* node = line->nodes;
      SbuffPoint_t* prev = nullptr;
      do {
        SbuffPoint_t* p = SbuffNodePoint(node);
        // Each length is the previous record's plus the new step: (0,0,0) followed by (3,0,4)
        // gives 3 in xy and 5 in 3D.
        if (prev == nullptr) {
          SbuffLenXY(p) = 0.0;
          SbuffLen3D(p) = 0.0;
        } else {
          const double dx = p->v.x - prev->v.x;
          const double dy = p->v.y - prev->v.y;
          const double dz = p->v.z - prev->v.z;
          SbuffLenXY(p) = SbuffLenXY(prev) + std::sqrt(dx * dx + dy * dy);
          SbuffLen3D(p) = SbuffLen3D(prev) + std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        prev = p;
        node = RingNodeNext(node);
      } while (node != line->nodes);
    }
  }
  return ERR_OK;
}

ErrorKind SbuffLinePointAt3DLength(Ring_t** line, double s, Vec3_t* out) {
  if (line == nullptr || *line == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The found flag is not passed on: for a length off the line the call returns ERR_OK and *out
  // keeps what the caller put there. SbuffLinePointAtXYLength reports ERR_OUT_OF_LINE instead.
  PointAtLength(*line, s, 0, out, nullptr);
  return ERR_OK;
}

ErrorKind SbuffLinePointAtXYLength(Ring_t** line, double s, Vec3_t* out, double* len3D) {
  if (line == nullptr || *line == nullptr || out == nullptr || len3D == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *len3D = -DBL_MAX;
  if (PointAtLength(*line, s, 1, out, len3D) == 0) return ErrorFail(ERR_OUT_OF_LINE, kSrc);
  return ERR_OK;
}

// w is the weight of line a and 1 - w that of line b: with w = 0.25, heights of 8 and 4 blend to
// 5. The weight is not clamped, so values outside 0 to 1 extrapolate.
ErrorKind SbuffBlendLinesAt3DLength(Ring_t** a, Ring_t** b, double s, double w, Vec3_t* out) {
  if (a == nullptr || *a == nullptr || b == nullptr || *b == nullptr || out == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  Vec3_t pa{0, 0, 0};
  Vec3_t pb{0, 0, 0};
  ErrorKind rc = SbuffLinePointAt3DLength(a, s, &pa);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SbuffLinePointAt3DLength(b, s, &pb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = Vec3_t{w * pa.x + (1.0 - w) * pb.x, w * pa.y + (1.0 - w) * pb.y, w * pa.z + (1.0 - w) * pb.z};
  return ERR_OK;
}

// Both lines must reach s; otherwise the error is returned with *out unwritten and *len3D at
// -DBL_MAX. The resulting 3D length is the weighted mean of the two lines' lengths at s, not a
// length measured along a blended curve.
ErrorKind SbuffBlendLinesAtXYLength(Ring_t** a, Ring_t** b, double s, double w, Vec3_t* out, double* len3D) {
  if (a == nullptr || *a == nullptr || b == nullptr || *b == nullptr || out == nullptr || len3D == nullptr)
    return ErrorFail(ERR_BAD_ARG, kSrc);
  *len3D = -DBL_MAX;
  Vec3_t pa{0, 0, 0};
  Vec3_t pb{0, 0, 0};
  double la = -DBL_MAX;
  double lb = -DBL_MAX;
  ErrorKind rc = SbuffLinePointAtXYLength(a, s, &pa, &la);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = SbuffLinePointAtXYLength(b, s, &pb, &lb);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  *out = Vec3_t{w * pa.x + (1.0 - w) * pb.x, w * pa.y + (1.0 - w) * pb.y, w * pa.z + (1.0 - w) * pb.z};
  *len3D = w * la + (1.0 - w) * lb;
  return ERR_OK;
}

// Keeps the line ascending by SbuffIy with one record per index, provided it was so before. With
// 2, 5, 9 present, 7 goes in after 5, 12 goes to the end, and another 5 replaces the old one.
ErrorKind SbuffLineInsertSorted(Ring_t* line, const SbuffPoint_t* record) {
  if (line == nullptr || record == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  ErrorKind rc = ERR_OK;
  if (line->nodes == nullptr) {
    rc = RingAdd(line, record);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    return ERR_OK;
  }
  RingNode_t* node = line->nodes;
  do {
    SbuffPoint_t* p = SbuffNodePoint(node);
    if (SbuffIy(p) == SbuffIy(record)) {
      // Overwrites the payload only; the node and its links stay in place. Marks and lengths of
      // the old record are replaced too.
      std::memcpy(p, record, sizeof(SbuffPoint_t));
      return ERR_OK;
    }
    if (SbuffIy(p) > SbuffIy(record)) {
      // In a ring the node before the first is the last one, so inserting after it would put the
      // record at the end. A new smallest index has to become the first node instead.
      if (node == line->nodes) {
        rc = RingAddFirst(line, record);
      } else {
        rc = RingInsertAfter(RingNodePrev(node), line, record);
      }
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
      return ERR_OK;
    }
    node = RingNodeNext(node);
  } while (node != line->nodes);
  rc = RingAdd(line, record);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffNearestPoint(const Vec3_t* p, const Sbuff_t* buf, Vec3_t* out, double* distance) {
  // The outputs are set before the arguments are checked, so even a failed call leaves a defined
  // point and DBL_MAX as the distance.
  if (out != nullptr) *out = Vec3_t{0, 0, 0};
  if (distance != nullptr) *distance = DBL_MAX;
  if (buf == nullptr) return ErrorFail(ERR_EMPTY, kSrc);
  if (p == nullptr || out == nullptr || distance == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // A buffer with no nodes is not an error; a distance of DBL_MAX tells the caller that nothing
  // was found.
  if (buf->nodesX < 1 || buf->nodesY < 1) return ERR_OK;
  auto index = [](double v, double origin, double spacing, int32_t n) {
    // Clamped as a double before the cast, with the negated test also sending NaN to 0. For origin
    // 0, spacing 2 and 6 nodes, 7.2 gives 4, -3 gives 0 and 50 gives 5.
    double k = MathRoundNearest((v - origin) / spacing);
    if (!(k >= 0.0)) k = 0.0;
    if (k > n - 1) k = n - 1;
    return static_cast<int32_t>(k);
  };
  int32_t lo = 0;
  int32_t hi = 0;
  Vec3_t colOut{0, 0, 0};
  double colDist = DBL_MAX;
  Window(index(p->x, buf->box.min[0], buf->spacingX, buf->nodesX), buf->nodesX, &lo, &hi);
  NearestInFamily(p, buf->colLines, lo, hi, &colOut, &colDist);
  Vec3_t rowOut{0, 0, 0};
  double rowDist = DBL_MAX;
  Window(index(p->y, buf->box.min[1], buf->spacingY, buf->nodesY), buf->nodesY, &lo, &hi);
  NearestInFamily(p, buf->rowLines, lo, hi, &rowOut, &rowDist);
  // Equal distances go to the row result. A family without records still has DBL_MAX and so loses
  // to any found point.
  if (colDist < rowDist) {
    *out = colOut;
    *distance = colDist;
  } else {
    *out = rowOut;
    *distance = rowDist;
  }
  return ERR_OK;
}

ErrorKind SbuffDropBadNormals(Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  double zMin = DBL_MAX;
  double zMax = -DBL_MAX;
  auto visit = [&](RingNode_t* node, Ring_t* line) -> ErrorKind {
    SbuffPoint_t* p = SbuffNodePoint(node);
    // The height range is widened before the normal is judged, so dropped records count in it as
    // well.
    zMin = std::min(zMin, p->v.z);
    zMax = std::max(zMax, p->v.z);
    const Vec3_t& n = SbuffNormal(p);
    // Written as a negated comparison so that a normal with NaN components is dropped along with
    // the short ones.
    if (!(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z) >= kSbuffMinNormalLength)) {
      const ErrorKind rc = RingRecycleNodeUnchecked(node, line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  };
  ErrorKind rc = ForEachRecord(buf->colLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachRecord(buf->rowLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  // Only z of the box changes; x and y still define the grid. Without any record the range is
  // inverted, with min above max.
  buf->box.min[2] = zMin;
  buf->box.max[2] = zMax;
  return ERR_OK;
}

namespace {
ErrorKind ResetMarks(Sbuff_t* buf, int32_t remove) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto visit = [remove](RingNode_t* node, Ring_t* line) -> ErrorKind {
    SbuffPoint_t* p = SbuffNodePoint(node);
    // The mark is saved first because it is cleared before the removal test. Records that stay
    // also lose their trace and segment pointers, so nothing refers to traces from an earlier
    // marking.
    const int32_t mark = p->mark;
    p->mark = 0;
    p->trace = nullptr;
    p->segment = nullptr;
    if (remove != 0 && mark == SBUFF_MARK_REMOVE) {
      const ErrorKind rc = RingRecycleNodeUnchecked(node, line);
      if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    }
    return ERR_OK;
  };
  ErrorKind rc = ForEachRecord(buf->colLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachRecord(buf->rowLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}
}  // namespace

ErrorKind SbuffClearMarks(Sbuff_t* buf) {
  // Deletes the records marked SBUFF_MARK_REMOVE and resets the others; SbuffResetMarks resets
  // without deleting.
  const ErrorKind rc = ResetMarks(buf, 1);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffResetMarks(Sbuff_t* buf) {
  const ErrorKind rc = ResetMarks(buf, 0);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffWalkLines(const Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The visit does nothing, so this only follows the links of the primary lines and changes no
  // record.
  auto visit = [](RingNode_t*, Ring_t*) -> ErrorKind { return ERR_OK; };
  ErrorKind rc = ForEachRecord(buf->colLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachRecord(buf->rowLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void SbuffSizeFactor(int32_t metric, const Box_t* box, double* value) {
  if (box == nullptr || value == nullptr) return;
  // One inch in the units of the box, 25.4 when metric; the size steps below are all multiples of
  // it.
  const double u = metric != 0 ? 25.4 : 1.0;
  const double L = std::max(std::fabs(box->max[0] - box->min[0]), std::fabs(box->max[1] - box->min[1]));
  double factor = 1.0;
  if (!std::isfinite(L)) {
    factor = 4.0;
  } else if (L < u) {
    // For u = 1 and a longer side of 0.37, k is 3 and the factor 0.4. The clamp keeps k at 9 if
    // the division rounds up to 10 just below one unit.
    const int32_t k = std::clamp(static_cast<int32_t>(std::floor(L / (u / 10.0))), 0, 9);
    factor = (k + 1) / 10.0;
  } else if (L < 10.0 * u) {
    // A side of 3.5 units gives k = 3 and a factor of 1.4; the range runs from 1.2 to 2.0.
    const int32_t k = std::clamp(static_cast<int32_t>(std::floor(L / u)), 1, 9);
    factor = 1.0 + (k + 1) / 10.0;
  } else {
    factor = 2.0;
    for (int32_t k = 1; k <= 10; ++k) {
      // Adds 0.2 for each ten units exceeded: 35 units pass 10, 20 and 30 and give 2.6. Above 100
      // units the factor stops at about 4, the value also used for a size that is not finite.
      if (L > k * 10.0 * u) factor += 0.2;
    }
  }
  *value *= factor;
}

// ---- Debug drawing ----------------------------------------------------------

ErrorKind SbuffDrawLines(const Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // With no display hooks installed, drawing succeeds without walking the lines.
  if (DisplayHooksGet() == nullptr) return ERR_OK;
  DrawTraceLines(buf->colLines);
  DrawTraceLines(buf->rowLines);
  return ERR_OK;
}

ErrorKind SbuffDrawSecondaryLines(const Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (DisplayHooksGet() == nullptr) return ERR_OK;
  auto visit = [](RingNode_t* node, Ring_t*) -> ErrorKind {
    const SbuffPoint_t* p = SbuffNodePoint(node);
    int32_t colour = -1;
    // The whole flags value is compared, not single bits, so a record carrying two of these flags
    // at once gets no point.
    switch (p->v.flags) {
      case 0x20: colour = 7; break;
      case 0x40: colour = 4; break;
      case 0x80: colour = 6; break;
      case 0x100: colour = 2; break;
      case 0x200: colour = 3; break;
      default: break;
    }
    if (colour >= 0) {
      const double q[3] = {p->v.x, p->v.y, p->v.z};
      DisplayHookPointColored(colour, q);
    }
    return ERR_OK;
  };
  ErrorKind rc = ForEachRecord(buf->colLines2, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachRecord(buf->rowLines2, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

ErrorKind SbuffDrawBreakPoints(const Sbuff_t* buf) {
  if (buf == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  if (DisplayHooksGet() == nullptr) return ERR_OK;
  auto visit = [](RingNode_t* node, Ring_t*) -> ErrorKind {
    const SbuffPoint_t* p = SbuffNodePoint(node);
    // Again an exact match: a record with any further flag set is not drawn.
    if (p->v.flags == SBUFF_FLAG_IN_TUBE) {
      const double q[3] = {p->v.x, p->v.y, p->v.z};
      DisplayHookPointColored(kColourBreak, q);
    }
    return ERR_OK;
  };
  ErrorKind rc = ForEachRecord(buf->colLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  rc = ForEachRecord(buf->rowLines, visit);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  return ERR_OK;
}

void SbuffDrawCellColored(int32_t colour, const Sbuff_t* buf, int32_t i, int32_t j) {
  if (buf == nullptr || DisplayHooksGet() == nullptr) return;
  const double x0 = SbuffNodeX(buf, i);
  const double y0 = SbuffNodeY(buf, j);
  const double x1 = x0 + buf->spacingX;
  const double y1 = y0 + buf->spacingY;
  // Corners in order around the cell, starting at node (i, j) and lying at z = 0 whatever the
  // heights of the records. The indices are not checked against the grid.
  const double c[4][3] = {{x0, y0, 0.0}, {x1, y0, 0.0}, {x1, y1, 0.0}, {x0, y1, 0.0}};
  for (int k = 0; k < 4; ++k) DisplayHookLineColored(colour, c[k], c[(k + 1) % 4]);
}

void SbuffDrawCell(const Sbuff_t* buf, int32_t i, int32_t j) {
  if (buf == nullptr || DisplayHooksGet() == nullptr) return;
  const double x0 = SbuffNodeX(buf, i);
  const double y0 = SbuffNodeY(buf, j);
  const double x1 = x0 + buf->spacingX;
  const double y1 = y0 + buf->spacingY;
  const double c[4][3] = {{x0, y0, 0.0}, {x1, y0, 0.0}, {x1, y1, 0.0}, {x0, y1, 0.0}};
  // The modulo joins the fourth corner back to the first, closing the outline.
  for (int k = 0; k < 4; ++k) DisplayHookLine(c[k], c[(k + 1) % 4]);
}
