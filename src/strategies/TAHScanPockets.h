// Pockets of tool centres smaller than a cell of the part's scan. Where the
// tool fits between walls with a little to spare, the centres from which it
// reaches a level form a patch narrower than the scan's spacing: no line of
// the scan crosses it, or one does in a chord of no area, and the level's
// contours have nothing there. The nodes of the scan still show such a gap:
// round a cell whose corners all stand above the level, the tool at two of
// them rests on contacts on opposite sides, each holding it off the way the
// other lies. Each contact is material above the level that no centre
// within the tool's radius at that height of it may reach, so the search
// drops the tool only where no known contact forbids it, adding the contact
// of every drop that stands too high, until it finds a centre that reaches
// the level or the cell is covered. Round a centre found, the pocket's edge
// is bisected along rays (at most three cells long) to within a share of
// the tolerance; the polygon is kept when each chord's middle reaches the
// level too, it is wider on average than the tolerance and it stays clear
// of the level's regions and the pockets found before. A slot too narrow
// for the rays to see along (chords between them longer than two steps
// down to the least turn), or whose polygon from the rays runs into the
// level's regions, is followed along its length instead: its walls are
// bisected across it at stations a step apart, both ways to where it
// closes, meets a region or
// leaves the regions of the level above, and its outline stops at the last
// station clear of the regions and within the level above's (a level's
// regions lie within those of the level above: a slot the level above saw
// shorter is cut where that level's stopped, or the level would take the
// column over the rest in one feed); a pocket from the rays that leaves
// the level above's regions is followed as a slot too. The drops look for
// a centre outside the level's regions: a centre inside a region would
// leave a slot's tail past the region's end unseen.
// A pocket round a single node that reaches the level, its four neighbours
// standing above it, is searched from that node the same way: the contours
// enclose it in four crossings, a chord across each of its corners, and may
// drop it with the scan's crumbs.
//
// The grid holds the nodes of the scan the level contours were made from
// (TahScanLevelContoursKeepingNodes), or of the height grid a flat builder
// contoured.
// The caller owns the lists and the context (its sink array is cleared by
// the segments set).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "base/error.h"
#include "base/vec.h"
#include "position/ProjContext.h"
#include "strategies/TAHScanContours.h"
#include "trace/trace.h"

// Two contacts hold the tool off each other's side when their directions
// from the nodes make at least this angle's cosine below zero.
constexpr double kTahPocketOpposedCos = -0.3;
// A contact nearer its node than this share of the cell holds nothing off.
constexpr double kTahPocketHoldShare = 0.05;
// The cell's samples per side when choosing where to drop, and the drops
// per cell.
constexpr int32_t kTahPocketSamples = 13;
constexpr int32_t kTahPocketDrops = 6;
// The rays round a centre found, their reach in cells, their step in
// cells and the bisection's end in tolerances.
constexpr int32_t kTahPocketRays = 32;
constexpr double kTahPocketReachCells = 3.0;
constexpr double kTahPocketStepCells = 0.125;
constexpr double kTahPocketEdgeTols = 0.25;
// Rays added between two whose chord fails: no nearer in angle than this
// (radians), no more in all than this.
constexpr double kTahPocketMinTurn = 2 * 3.14159265358979323846 / 1024;
constexpr size_t kTahPocketMaxVertices = 512;
// A pocket's point counts as within the level above's regions this many
// tolerances outside their edges (each level's edges stand within the
// tolerance of the level).
constexpr double kTahPocketAboveTols = 2.0;
// A pocket whose area over its length is less than this many tolerances
// is a sliver.
constexpr double kTahPocketWidthTols = 1.0;

// The tool-tip heights that count as reaching the level z: from z - below
// to z + above, a drop that meets nothing only with no lower end. Roughing
// takes every centre whose tip comes down to the level
// (kTahPocketDownToLevel); a flat builder only the centres that sit on the
// flat, within its tolerance either side. A cell is searched when its
// corners stand above the band. With followSlots set, a slot the rays
// cannot see along is followed along its length (roughing); a flat
// builder keeps the pockets the rays outline alone.
struct TahPocketBand {
  double above, below;
  int32_t followSlots;
};
inline constexpr TahPocketBand kTahPocketDownToLevel{0.0, std::numeric_limits<double>::infinity(), 1};

// Appends to *regions (closed traces at z, counter-clockwise) the pockets of
// the level the grid's cells hide that lie inside the stock's closed traces
// (null: anywhere) and outside every closed trace of *regions; *added
// counts them. `above`, the regions of the level above (null for none: the
// first level, or a flat), bounds the slots followed.
ErrorKind TahScanAddSmallPockets(const TahScanNodeGrid& grid, double z, const TahPocketBand& band,
                                 const TraceListNode_t* stock, const TraceListNode_t* above, ProjContext_t* context,
                                 TraceListNode_t** regions, int32_t* added);
