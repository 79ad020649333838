// The chain engine of double contacts: scan lines in X and Y laid over a box
// in tiles of the scan-line buffer, each line projected over the part and
// its double contacts kept as scan points, the buffer's blocked cell walker
// stringing the points of neighbouring lines into chains; then the ends that
// stopped in cells with several ways on joined, open ends probed forward,
// pieces of one valley linked by the classes of their contact normals, and
// the chains oriented, refined and ordered.
//
// Chains are traces of ContactPoint_t records (strategies/TAFScan.h); those
// made by the walker carry the scan buffer's longer payload. Lists are
// TraceListNode_t lists owning one chain per node. Every operation here that
// builds a new list hands it out only on success: on a failure or a cancel
// the chains it made are freed and the caller's list is as it was.
// Failures are traced once with the module name "TAFScanEngine".
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/box.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "buffers/SbuffTrace.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// No chain at all was found by the scan.
enum : ErrorKind { ERR_TAF_SCAN_NO_CHAIN = -34 };

// A grid cell in which the walker found more than one way on: the blocked
// cell of the scan buffer read as column, row, x and y of the lower corner,
// its z the spare value (0, never read) and its count.
using TafScanCell_t = SbuffBlockedCell_t;

// A chain end lying in a cell with several ways on.
struct TafScanChainEnd_t {
  int32_t column, row;   // of the cell
  int32_t count;         // vertices of the chain; -1 once the end was used by a join
  Vec3_t point;          // the end's tool point
  Vec3_t tangent;        // unit, outward
  Vec3_t normalA, normalB;
  double extension;      // base length of the end's extension
};

// Lines per direction and tile, at most; tiles per direction, at most.
constexpr int32_t kTafScanTileLines = 1000;
constexpr int32_t kTafScanMaxTiles = 1000;
// At least this many lines across the longer side of the box.
constexpr double kTafScanMinLines = 100.0;
// Linking is quadratic in the chains: skipped from this many on.
constexpr int32_t kTafScanLinkMaxChains = 7000;
// Normals of two ends agree when their dot products reach this.
constexpr double kTafScanNormalsMatchDot = 0.9;
// Extension: contacts of a probed point continue the end when their normals
// agree this well; points inserted per attempt, at most.
constexpr double kTafScanExtendNormalDot = 0.985;
constexpr int32_t kTafScanExtendMaxPoints = 10;
// Join classes: a normal this steep is level ground.
constexpr double kTafScanFlatNormalZ = 0.98;

// ---- Spacing and tiles -----------------------------------------------------------

// The arguments of a chain tracer: ERR_EMPTY without set-up or buffer (or a
// set-up without part or tool); ERR_BAD_ARG without box or output, or for a
// box whose X or Y range is not finite or reversed.
ErrorKind TafScanCheckScan(const ProjSetup_t* setup, const Sbuff_t* buf, const Box_t* box, const void* out);
// The scan-line spacing of the chain tracers over a set-up: the tolerance
// J, the mean of its inside and outside tolerances, and the spacing
// max(J, min(cut width at depth J x spacingFactor (1 unless positive),
// largestSpacing (unless NaN))), J where that is not finite.
ErrorKind TafScanLineSpacing(const ProjSetup_t* setup, double largestSpacing, double spacingFactor,
                             double* tolerance, double* spacing);
// Tiles along one side of a box at the spacing: one tile of the whole side
// up to kTafScanTileLines lines, else as many as that many lines per tile
// need, each a whole number of spacings long (*extent). ERR_BAD_ARG for a
// side the spacing cannot divide or more than kTafScanMaxTiles tiles.
ErrorKind TafScanTiles(double side, double spacing, int32_t* count, double* extent);

// ---- Engine -------------------------------------------------------------------

// Traces the double-contact chains over the box (widened in place off the
// grid) at the spacing N = max(J, min(cut width x spacingFactor,
// largestSpacing)), at least kTafScanMinLines lines across the longer side
// but never below J. chainFlag 0 subdivides the projection at J / 10, any
// other value keeps the projection's subdivision and also chains the chains
// end to end. Chains not longer than minLength are dropped. -9 without set-up
// or buffer (or a set-up without part); -2 for a box needing more than
// kTafScanMaxTiles tiles per direction (before any projection) or not finite;
// ERR_TAF_SCAN_NO_CHAIN when the walker finds no chain; -20 on a cancel.
ErrorKind TafScanTraceChains(CProgressMonitor* monitor, double largestSpacing, double spacingFactor, Box_t* box,
                             int32_t chainFlag, double minLength, double angleLimit, int32_t linkMode,
                             ProjSetup_t* setup, Sbuff_t* buf, TraceListNode_t** out);
// The chains of the region (or of the whole part), clamped, clipped to the
// region, reversed when climb is 0, appended to *chains. 0 and nothing done
// without set-up or tool; -9 without part or buffer.
ErrorKind TafScanContactChains(CProgressMonitor* monitor, ProjSetup_t* setup, double minLength, int32_t chainFlag,
                               double angleLimit, int32_t linkMode, int32_t climb, double largestSpacing, Sbuff_t* buf,
                               const TraceNestNode_t* region, TraceListNode_t** chains);

// ---- End joining and extension ----------------------------------------------------

// 1 when A matches A and B matches B (kTafScanNormalsMatchDot), or, when A
// does not match A, A matches B crosswise both ways.
ErrorKind TafScanNormalsMatch(const Vec3_t* a1, const Vec3_t* b1, const Vec3_t* a2, const Vec3_t* b2, int32_t* out);
// Joins the chains whose ends lie in one cell within distance (XY) with
// matching normals; a chain meeting itself is closed. Ends when a pass
// joins nothing.
ErrorKind TafScanJoinAtCells(double distance, Array_t* ends, TraceListNode_t** chains);
// Joins at the cells (cells: Array_t of TafScanCell_t with their columns and
// rows on the spacing N), then probes every open end forward (probe data:
// the context). -9 for an empty list.
ErrorKind TafScanExtendChainEnds(double spacing, int32_t chainFlag, const Array_t* cells, TafScanContext_t* context,
                                 TraceListNode_t** chains);

// ---- Linking by contact-normal classes --------------------------------------------

// Class of two ends from their normals: 0 none, 1 sloped, 2 vertical (mean
// normal level), 3 horizontal valley (mean normal upright); *flat 3 when a
// normal is level ground, else 1 (untouched when the valley angles differ
// too much); *meanZ the z of the matched mean normal.
ErrorKind TafScanJoinClass(const Vec3_t* pA, const Vec3_t* pB, const Vec3_t* qA, const Vec3_t* qB, int32_t* flat,
                           int32_t* joinClass, double* meanZ);
// The best pairing of the ends of a and b (0 end-start, 1 end-end, 2
// start-start, 3 start-end) within link distance: its 3D distance (1e10
// when none), class (-1 when none) and mean z.
ErrorKind TafScanJoinTest(const Trace_t* a, const Trace_t* b, int32_t mode, double link, int32_t* pairing,
                          double* distance, int32_t* joinClass, double* meanZ);
// Joins chains end to end by TafScanJoinClass (mode 1) or
// TafScanNormalsMatch (mode 0). -2 for a missing or empty list.
ErrorKind TafScanLinkChains(CProgressMonitor* monitor, int32_t mode, double link, TraceListNode_t** chains);
