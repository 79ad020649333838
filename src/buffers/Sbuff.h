// The scan-line buffer (Sbuff_t): a grid of nodes over a box and, through
// every grid line, a line of records marking where something changes along
// the line (a Z level crossed by the tool tip, a contact jumping from one
// face to another, a tube boundary). Column line i runs along Y at
// x = x0 + i spacingX, row line j along X at y = y0 + j spacingY. A record
// of column line i between rows j and j + 1, or of row line j between
// columns i and i + 1, belongs to cell (i, j) and carries it, so that the
// records of one cell edge are found by scanning one line.
//
// Files of the folder's scan-line part, lowest first: Sbuff (records, pool,
// set-up, line operations), SbuffScan2d (region scan conversion, capsules),
// SbuffTrace (contours), SbuffFill (the fills), SbuffTube (trace tubes),
// SbuffScan (look-up, chaining, scan passes).
//
// Ownership: the caller owns the Sbuff_t record (zeroed) and frees it with
// SbuffFree. Every line ring, its nodes and payloads come from the buffer's
// pool (an arena that grows by blocks); a set-up drops all old lines with
// the old pool. Contours traced out of the lines are heap traces of
// SbuffPoint_t payloads, owned by the caller's list. Failures are traced
// with the module name "SBUFF".
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/arena.h"
#include "base/array.h"
#include "base/box.h"
#include "base/bsstack.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "trace/trace.h"

struct ProjSetup_t;

// Record flags (the vertex flags word) and marks.
enum : int32_t {
  SBUFF_FLAG_IN_TUBE = TRACE_VF_BREAK,  // inside or on a trace tube
  SBUFF_MARK_TUBE = 0x80,               // on a tube's surface
  SBUFF_MARK_TUBE_NEW = 0x480,          // inserted where a line crosses a tube's surface
  SBUFF_MARK_REMOVE = 1024,             // removed by SbuffClearMarks
};

// One record of a line. The vertex part makes a line a valid trace for the
// trace kernel; the record's own meanings sit on the vertex's fields:
//   flags, x, y, z   flags and the record's point (as a rule the tool tip)
//   auxIndex0/1      ix, iy: the grid cell the record belongs to
//   auxPoint0        the contact point (edge handlers)
//   auxPoint1        x: cumulative XY length, y: cumulative 3D length, z: spare
//   auxDir0          the unit surface normal (below 0.99 long: invalid)
//   auxDir1          not used here
struct SbuffPoint_t {
  TraceVertex_t v;
  int32_t mark;        // SBUFF_MARK_* (0 when none)
  Trace_t* trace;      // the trace whose tube marked the record (borrowed)
  RingNode_t* segment; // start node of that trace's segment (borrowed)
};

static_assert(offsetof(SbuffPoint_t, v) == 0);
static_assert(offsetof(SbuffPoint_t, mark) == sizeof(TraceVertex_t));
static_assert(offsetof(SbuffPoint_t, trace) == 144);
static_assert(offsetof(SbuffPoint_t, segment) == 152);
static_assert(sizeof(SbuffPoint_t) == 160);

inline SbuffPoint_t* SbuffNodePoint(const RingNode_t* node) { return static_cast<SbuffPoint_t*>(node->payload); }
inline int32_t& SbuffIx(SbuffPoint_t* p) { return p->v.auxIndex0; }
inline int32_t& SbuffIy(SbuffPoint_t* p) { return p->v.auxIndex1; }
inline int32_t SbuffIx(const SbuffPoint_t* p) { return p->v.auxIndex0; }
inline int32_t SbuffIy(const SbuffPoint_t* p) { return p->v.auxIndex1; }
inline Vec3_t& SbuffContact(SbuffPoint_t* p) { return p->v.auxPoint0; }
inline double& SbuffLenXY(SbuffPoint_t* p) { return p->v.auxPoint1.x; }
inline double& SbuffLen3D(SbuffPoint_t* p) { return p->v.auxPoint1.y; }
inline Vec3_t& SbuffNormal(SbuffPoint_t* p) { return p->v.auxDir0; }
inline Vec3_t SbuffPos(const SbuffPoint_t* p) { return Vec3_t{p->v.x, p->v.y, p->v.z}; }

struct Sbuff_t {
  Box_t box;                // x0 = min x, y0 = min y; the z range is the caller's
  double spacingX, spacingY;
  int32_t nodesX, nodesY;   // column lines, row lines
  double tolerance;         // (inside + outside) / 2 of the set-up
  BsStack_t* stack;         // TposResult_t: pending positions of the walks
  Array_t* segmentWork;     // GridHit_t: elements along a record's edge
  Array_t* sliceWork;       // TposTipSegment_t: tip segments of those edges
  Array_t* positions;       // TposResult_t: one walk's positions, given to the edge handler
  ArrayPtr_t* colLines;     // Ring_t* of SbuffPoint_t, at least nodesX
  ArrayPtr_t* rowLines;     // at least nodesY
  ArrayPtr_t* colLines2;    // secondary lines (set-up flag bit 0), else null
  ArrayPtr_t* rowLines2;
  RingNode_t* spareNodes;   // spare nodes of lines made outside the pool (none are made here)
  Arena_t* pool;            // "SBUFF MemPool"
};

// Set-up flag: also make the secondary line arrays.
constexpr int32_t kSbuffSetupSecondary = 0x1;
// Lines made by SbuffSetupForTool across the longer side of the box, at least.
constexpr double kSbuffMinLinesForTool = 200.0;
// A record's normal shorter than this is invalid.
constexpr double kSbuffMinNormalLength = 0.99;
// Records per line the pool's first block has room for; it grows by blocks.
constexpr int64_t kSbuffPoolRecordsPerLine = 8;
constexpr int64_t kSbuffPoolBlockRecords = 4096;
// Lengths of one line are matched within this.
constexpr double kSbuffLengthTol = 1e-14;

// ---- Life cycle -------------------------------------------------------------

// Sizes the buffer over the box at the spacing: nodesX = round((max x - min
// x) / spacing) + 1, nodesY likewise; all lines empty, in a new pool.
// ERR_BAD_ARG for a missing buffer, set-up, part or tool, a spacing that is
// not a positive finite number, a box with a non-finite or reversed XY side
// and node counts beyond int32.
ErrorKind SbuffSetup(int32_t flags, const ProjSetup_t* setup, double spacing, const Box_t* box, Sbuff_t* buf);
// The spacing first adapted to the tool (at most the ball cut width, a fifth
// of a spacing above five widths) and to the box (at least 200 lines across
// its longer side, which must have extent); node counts truncated.
ErrorKind SbuffSetupForTool(int32_t flags, const ProjSetup_t* setup, double spacing, const Box_t* box, Sbuff_t* buf);
// The spacing and node counts SbuffSetupForTool would use.
ErrorKind SbuffSpacingForTool(const ProjSetup_t* setup, double spacing, const Box_t* box, double* adapted);
// Frees lines, pool, stack and work arrays and the record itself (allocated
// with calloc or new-zeroed by its owner: freed with free()), clears *handle.
ErrorKind SbuffFree(Sbuff_t** handle);
// Frees what the record holds and leaves it zeroed (for records the caller
// keeps on the stack or inside another record).
void SbuffRelease(Sbuff_t* buf);

// Line i of a line array; null when the array lacks it.
Ring_t* SbuffLine(const ArrayPtr_t* lines, int32_t index);
inline Ring_t* SbuffColLine(const Sbuff_t* buf, int32_t i) { return SbuffLine(buf->colLines, i); }
inline Ring_t* SbuffRowLine(const Sbuff_t* buf, int32_t j) { return SbuffLine(buf->rowLines, j); }
inline double SbuffNodeX(const Sbuff_t* buf, int32_t i) { return buf->box.min[0] + i * buf->spacingX; }
inline double SbuffNodeY(const Sbuff_t* buf, int32_t j) { return buf->box.min[1] + j * buf->spacingY; }
// Appends a copy of the record to the line.
ErrorKind SbuffLineAdd(Ring_t* line, const SbuffPoint_t* record);

// ---- Line operations --------------------------------------------------------

// Cumulative XY and 3D lengths along every primary line.
ErrorKind SbuffComputeLineLengths(Sbuff_t* buf);
// Point at len3D = s; 0 with out unwritten when no pair of records brackets s.
ErrorKind SbuffLinePointAt3DLength(Ring_t** line, double s, Vec3_t* out);
// Point and interpolated len3D at lenXY = s; ERR_OUT_OF_LINE (len3D stays
// -DBL_MAX) when no pair brackets s.
enum : ErrorKind { ERR_OUT_OF_LINE = -6 };
ErrorKind SbuffLinePointAtXYLength(Ring_t** line, double s, Vec3_t* out, double* len3D);
// out = w (a at s) + (1 - w) (b at s).
ErrorKind SbuffBlendLinesAt3DLength(Ring_t** a, Ring_t** b, double s, double w, Vec3_t* out);
ErrorKind SbuffBlendLinesAtXYLength(Ring_t** a, Ring_t** b, double s, double w, Vec3_t* out, double* len3D);
// A copy of the record into a column line, iy increasing; a record of the
// same iy is overwritten whole.
ErrorKind SbuffLineInsertSorted(Ring_t* line, const SbuffPoint_t* record);
// Nearest point of the primary lines around p; ERR_EMPTY for a null buffer.
ErrorKind SbuffNearestPoint(const Vec3_t* p, const Sbuff_t* buf, Vec3_t* out, double* distance);
// Removes records whose normal is shorter than 0.99; the box's z range
// becomes that of every record visited (DBL_MAX / -DBL_MAX when none).
ErrorKind SbuffDropBadNormals(Sbuff_t* buf);
// mark, trace and segment zeroed; records marked exactly 1024 removed.
ErrorKind SbuffClearMarks(Sbuff_t* buf);
ErrorKind SbuffResetMarks(Sbuff_t* buf);
// Visits every record, changes nothing.
ErrorKind SbuffWalkLines(const Sbuff_t* buf);
// Multiplies *value by the factor of the box's longer XY side (inch units
// when metric is 0).
void SbuffSizeFactor(int32_t metric, const Box_t* box, double* value);

// ---- Debug drawing (display hooks; nothing without hooks) ---------------------

ErrorKind SbuffDrawLines(const Sbuff_t* buf);
ErrorKind SbuffDrawSecondaryLines(const Sbuff_t* buf);
ErrorKind SbuffDrawBreakPoints(const Sbuff_t* buf);
void SbuffDrawCell(const Sbuff_t* buf, int32_t i, int32_t j);
void SbuffDrawCellColored(int32_t colour, const Sbuff_t* buf, int32_t i, int32_t j);
