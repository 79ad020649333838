// Slope boundaries on a height buffer of tool positions (heights and
// contact normals, GBUFF_LAYER_CELLS): nodes are classed by the slope of
// the part under the tool (steeper or flatter than an angle, steep walls by
// their direction against a reference, heights outside a range, heights on
// given levels), and the boundary tracer (GBUFFTrace.h) walks the classes.
// Each boundary point is placed on its cell side by projecting the tool
// along that side and taking the position where the class changes; sides
// without a located change get their midpoint. The result is a list of
// closed traces around the class-1 areas, small ones dropped, optionally
// refined and flattened to z 0.
//
// Invalid positions and nodes count as class 1. Boundary rings are traces:
// their payloads are whole trace vertices whose leading fields are a
// TaoPoint_t, the rest zero. Settings, work array and projection context
// live for one entry call; the trace list is the caller's (TraceFreeList).
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/ring.h"
#include "base/vec.h"
#include "buffers/GBUFF.h"
#include "buffers/LevelRecord.h"
#include "position/Proj.h"
#include "position/ProjContext.h"
#include "position/Tpos.h"
#include "trace/trace.h"

enum TaoMode : int32_t {
  TAO_MODE_STEEP = 0,           // nz < cosAngle
  TAO_MODE_WALL_ALONG = 1,      // shallow, out of range, or a wall at least 45 degrees off the direction
  TAO_MODE_WALL_ACROSS = 16,    // shallow, out of range, or a wall within 45 degrees of the direction
  TAO_MODE_SHALLOW = 256,       // nz > cosAngle
  TAO_MODE_LEVELS = 4096,       // height on one of the levels
};

struct TaoSettings_t {
  int32_t mode;  // TaoMode
  double tolerance;
  double cosAngle;
  double angle;      // radians; carried for callers
  Vec3_t direction;  // wall modes: x and y
  Array_t* positions;       // TposResult_t work array, owned by the entry call
  ProjContext_t* context;   // null: no crossings are searched
  TahLevel_t* levels;       // borrowed ring of levels, mode TAO_MODE_LEVELS
  double zMin, zMax;        // height range of the wall modes
};

// The boundary point: the leading fields of a trace vertex, then the cell
// side (1 to 4) and the cell.
struct TaoPoint_t {
  int32_t flags;  // 1: the trace vertex's line kind
  double x, y, z;
  int32_t side;
  int32_t row, col;
};
static_assert(sizeof(TaoPoint_t) <= sizeof(TraceVertex_t));

// A height within this of a level is on it.
constexpr double kTaoLevelTol = 1e-6;
// A wall normal whose horizontal part lies within 45 degrees of the
// direction: |cos| above this.
constexpr double kTaoWallCos = 0.707;
// Horizontal parts of normals shorter than this give no wall direction.
constexpr double kTaoFlatNormal = 1e-14;
// Work array of positions: capacity and growth.
constexpr int kTaoPositionsBlock = 100;
// Areas at or below max((kTaoAreaRadiusShare r)^2, kTaoAreaSteps s^2) are
// dropped (r the tool's cutting radius, s the buffer's step).
constexpr double kTaoAreaRadiusShare = 0.1;
constexpr double kTaoAreaSteps = 5.0;
// Vertex clean-up of the refined traces.
constexpr double kTaoCleanTol = 1e-6;

// 0 or 1 by the mode; only p.z is read of the point.
int32_t TaoSlopeTest(const TaoSettings_t* settings, const Vec3_t* p, const Vec3_t* n);
// 1 for an invalid position, else the slope test at its tool point.
int32_t TaoClassifyPosition(const TaoSettings_t* settings, const TposResult_t* pos);
// Classifier of the tracer (settings as context): 1 for a node without
// GBUFF_CELL_VALID, with GBUFF_CELL_EDGE or in a buffer without normals.
int32_t TaoClassifyNode(void* settings, Gbuff_t* gb, int32_t row, int32_t col);
// Point callback of the tracer: the crossing on the cell side, or its
// midpoint. 0 for a side other than 1 to 4 or a ring failure.
int32_t TaoAddCrossing(void* settings, Gbuff_t* gb, int32_t row, int32_t col, int32_t side, Ring_t** ring);
// 1 with out's point where the class changes along start-end (start.z and
// end.z set from the end positions when valid); 0 without a context, on a
// projection failure or without a change.
int32_t TaoFindCrossing(TaoSettings_t* settings, Vec3_t* start, Vec3_t* end, TaoPoint_t* out);
// Refinement callbacks (GbuffTraceRefine).
ErrorKind TaoPairChanges(void* settings, const void* a, const void* b, int32_t* out);
int32_t TaoCrossingOrMidpoint(void* settings, const Vec3_t* chordStart, const Vec3_t* chordEnd, const Vec3_t* a,
                              const Vec3_t* b, void* record);
ErrorKind TaoInsertPoint(void* context, Ring_t** ring, const void* record, RingNode_t* after);

// The boundaries of the class-1 areas. ERR_EMPTY for a null set-up or
// buffer; ERR_BAD_ARG for a null out, an angle that is not between 0 and 90
// degrees (radians) or a buffer without normals.
ErrorKind TaoBoundaries(int32_t mode, double angle, const Vec3_t* direction, ProjSetup_t* setup, Gbuff_t* gb,
                        TraceListNode_t** out);
// The same, each trace refined by further projections, then flattened to
// z 0 and cleaned of coincident vertices.
ErrorKind TaoBoundariesRefined(int32_t mode, double angle, const Vec3_t* direction, ProjSetup_t* setup, Gbuff_t* gb,
                               TraceListNode_t** out);
// GBUFF_CELL_CLASS on every node of class 1, without tracing.
ErrorKind TaoClassifyBuffer(int32_t mode, double angle, const Vec3_t* direction, const ProjSetup_t* setup,
                            Gbuff_t* gb);
