// The level contours of a part at many Z levels from one scan: the tool is
// dropped along the two families of lines of a scan-line buffer (Sbuff_t),
// refined only where some level of the list is crossed between two node
// positions, and every level's crossings are cut out of the same profiles,
// traced into contours and appended to that level's trace list.
//
// TahScanRefineFilter and TahScanLineSink are the edge test and the edge
// handler this module hands to SbuffFill; TahScanLevelCrossings fills the
// buffer's secondary lines with one level's crossings. Level lists are rings
// of TahLevel_t, highest first (buffers/LevelRecord.h), borrowed: contours
// are appended to each level's traces, closed ones counter-clockwise.
// Contours and are the level's afterwards, also
// when a later level or tile fails.
#pragma once

#include <cstdint>
#include <vector>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/ring.h"
#include "buffers/LevelRecord.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "position/Tpos.h"

// Heights within this of a level count as at it.
constexpr double kTahScanLevelBand = 1e-14;
// A scan never needs more line spacings than this along a side of its box.
constexpr double kTahScanMaxSpacings = 1e6;
// Positions without a height lie this far below the lowest level.
constexpr double kTahScanInvalidDrop = 1.0;
// Positions within this share of the spacing of a node are the node.
constexpr double kTahScanNodeShare = 1e-6;
// Contours at most this long are kept out of the chaining.
constexpr double kTahScanShortTrace = 1e-6;
// Open contours are chained and closed in up to this many passes of
// growing reach after all tiles.
constexpr int32_t kTahScanClosePasses = 3;
// Vertices within these shares of the mean tolerance are dropped: per tile
// and level, and at the end.
constexpr double kTahScanTileVertexShare = 0.1;
constexpr double kTahScanFinalVertexShare = 0.25;

// What the filter and the sink read. mode is written into the kind (the
// vertex flags) of every line point; levels may be null (the fill alone).
// floorZ is the bottom of the part's box, set by TahScanLevelContours: it
// stands in for the lowest level when there is no level list.
struct TahScanFillContext {
  int32_t mode;
  TahLevel_t* levels;
  double floorZ;
};

// One node of a scan: the tool's tip height and its contact; the height is
// -infinity where the tool meets no part there.
struct TahScanNode {
  double z;
  Vec3_t contact;
};

// The nodes of a whole scan (every tile), column by column (nx x ny, node
// (i, j) at x0 + i spacing, y0 + j spacing); nodes the fill did not reach
// stand at -infinity too.
struct TahScanNodeGrid {
  double x0, y0, spacing;
  int32_t nx, ny;
  std::vector<TahScanNode> nodes;
};

// 1 when some level of the context (in list order) lies between the two
// positions' tool heights (see the rules in the source), else 0; 0 for an
// empty or missing list.
int32_t TahScanRefineFilter(const TposResult_t* previous, const TposResult_t* current, void* fillContext);
// Appends the positions as line points of cell edge (ix, iy): the tool tip
// with the contact as second point, or for a position without height its
// query point at the lowest level - 1.0. A first position that repeats the
// line's last point (XY within 1e-14) only gives that point the edge's
// indices.
ErrorKind TahScanLineSink(int32_t ix, int32_t iy, const Array_t* positions, void* fillContext, Ring_t* line);
// The crossings of level z with the primary lines into the secondary lines
// (cleared first), in line order. ERR_EMPTY without a buffer, ERR_BAD_ARG
// without secondary lines.
ErrorKind TahScanLevelCrossings(double z, Sbuff_t* sbuff);
// Fills the buffer over the box (tiled at 1000 lines per side) and appends
// every level's contours to its traces. Spacing: the ball cut width at the
// mean tolerance times spacingFactor, at most maxSpacing, at least the mean
// tolerance and at least 100 lines across the longer side. ERR_EMPTY for a
// missing setup or buffer; ERR_BAD_ARG for a missing box or context, a box
// or factor that is not finite, a box without XY extent, a missing tool or
// part, and a side needing more than kTahScanMaxSpacings spacings (before
// the buffer is touched); ERR_CANCELLED. The context's levels and floorZ
// are set here; its mode is the caller's.
ErrorKind TahScanLevelContours(CProgressMonitor* progress, double maxSpacing, double spacingFactor, const Box_t* box,
                               ProjSetup_t* setup, Sbuff_t* sbuff, TahScanFillContext* fillContext,
                               TahLevel_t* levels);
// The same, keeping every node's position in *nodes (the edge test sees
// them all; the lines keep only the edges it flags).
ErrorKind TahScanLevelContoursKeepingNodes(CProgressMonitor* progress, double maxSpacing, double spacingFactor,
                                           const Box_t* box, ProjSetup_t* setup, Sbuff_t* sbuff,
                                           TahScanFillContext* fillContext, TahLevel_t* levels,
                                           TahScanNodeGrid* nodes);
