// Z-map cutting: lowers the cells of a stock Z-map (Gbuff_t) that a tool
// passes over to the lowest height the tool's surface reaches above them,
// and marks them (ZMAP_CELL_TOUCHED, ZMAP_CELL_TRANSFER inside the visit
// mask). A move is a sweep along the segment plus a stamp of the tool at its
// end point; both read the tool surface height by shape. On a sloped move
// the height over a cell is convex along the move, and the sweep gives each
// cell its least: in closed form for flat, ball, drill-point and taper
// pieces of the profile, by a bracketed Newton search for a corner radius;
// where the least lies beyond an end, that end's stamp cuts it. A ball's
// move from where the cutter's last move ended (on the Z-map as that move
// left it) stamps only the cells its sweep and that move leave: those
// beyond its end. DRILL and
// CENTER DRILL cut with their point as the tool's outline draws it (rising
// 1 / tan(point angle / 2) per unit of radius; a centre drill's pilot and
// shoulder).
//
// The cutter record (ZmapCutter_t) holds every constant of a cut: the tool's
// radii, the grid constants and the cross-profile cache. It sets itself up
// again whenever the tool (pointer or change stamp), the tool's family record
// or the Z-map (pointer, counts, cell size, origin) differs from what its
// constants were made for, so a new tool or a new Z-map never cuts with old
// constants. A session owns one cutter; the functions without a cutter
// argument act on one process-wide default cutter (one cut at a time).
//
// Bounds: a segment is clipped to the cells that can reach the grid before
// it is walked, and all index arithmetic is done in doubles clamped before
// conversion, so no move loops over cells far outside the grid and no cell
// outside it is read or written. Coordinates are the Z-map's; a tip point is
// the tool's lowest point on its axis.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"

struct Gbuff_t;
struct Tool_t;

// Bits of a cell's flag word written by the cutter (inside the visit mask).
enum ZmapCellFlag : int32_t {
  ZMAP_CELL_TRANSFER = 0x20,  // reached during a transfer move
  ZMAP_CELL_TOUCHED = 0x40,   // reached by the tool
};
// The bits a cut clears before it marks a cell.
constexpr int32_t kZmapCellClearMask = 0x1f80;
// The move kind that follows a TRANSFER marker.
constexpr int32_t kZmapMoveTransfer = 5;
// No height.
constexpr double kZmapBig = 1e301;

struct ZmapCutter_t;

ErrorKind ZmapCutterCreate(ZmapCutter_t** out);
// Frees the cutter and its cache; nulls the handle.
void ZmapCutterFree(ZmapCutter_t** cutter);
// The tool (borrowed; it must outlive the cuts) and the move kind of the next
// moves. A null tool leaves the cutter without a tool.
ErrorKind ZmapCutterSetTool(ZmapCutter_t* cutter, const Tool_t* tool, int32_t moveKind);
// Cuts the move from -> to into the Z-map. ERR_EMPTY without a tool or a
// Z-map (or a Z-map without heights), ERR_BAD_ARG for an end that is not
// finite or a Z-map whose dx and dy differ, ERR_NO_MEMORY when the cache
// cannot be had; nothing changes on a failure.
ErrorKind ZmapCutterMove(ZmapCutter_t* cutter, Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to);
// Stamps the tool with its tip at the point (window of int(R / c) + 1 cells).
ErrorKind ZmapCutterStamp(ZmapCutter_t* cutter, Gbuff_t* zmap, const Vec3_t* tip);

// ---- The process-wide default cutter --------------------------------------------

// Sets the default cutter's tool and move kind.
void ZmapCutSetTool(const Tool_t* tool, int32_t moveKind);
// Cuts one move with the default cutter: 1 when it was cut or there was
// nothing to cut, 0 without a tool or Z-map, for bad input or when a cache
// cannot be allocated.
int32_t ZmapCutMove(Gbuff_t* zmap, const Vec3_t* from, const Vec3_t* to);
// Forces a new set-up of the default cutter and forgets its previous move.
void ZmapCutReset();
// Frees the default cutter's cache.
void ZmapFreeBuffers();
// Stamps the default cutter's tool at the tip with a window of h cells.
ErrorKind ZmapStampTool(const Vec3_t* tip, Gbuff_t* zmap, int32_t h);
// The cell update with the default cutter's move kind: the cell is lowered
// to z when it lies more than 1e-6 above it, and marked when it lies at most
// 1e-6 below it. Cells outside the grid and z at or below -kZmapBig are
// ignored.
void ZmapLowerCell(Gbuff_t* zmap, int32_t ix, int32_t iy, double z);
// The int nearest to v, halves away from zero; clamped to the int range.
int32_t ZmapRound(double v);
// Move class: 1 for a z change above 1e-6, plus 2 for an XY distance above
// 1e-6; the unit 3D direction of the move, or the XY difference with z 0
// when there is no XY motion.
void ZmapMoveClass(const Vec3_t* from, const Vec3_t* to, Vec3_t* direction, int32_t* moveClass);
