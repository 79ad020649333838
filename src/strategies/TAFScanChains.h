// Whole double-contact chains handled as a set: chains joined by their end
// points without probing the part (nearest ends, ends attached to other
// chains, ends meeting at the nodes of an end-point graph), closed-looking
// chains split off, a second chain engine that takes its contacts from the
// positioning statuses of neighbouring projected positions, and the chains
// of a sequence of cut levels arranged into a closed and an open tree.
//
// Chains are traces of ContactPoint_t records (strategies/TAFScan.h); a
// chain list is a TraceListNode_t list owning one chain per node. Every
// chain handed to an operation that joins is handed out again exactly once
// (joined into another, in the list, or freed where the operation says);
// a failure leaves the chains already joined joined and every chain in one
// of the lists. Failures are traced once with the module name "TAFScanChains".
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/bslist.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "base/vec.h"
#include "buffers/Sbuff.h"
#include "position/Proj.h"
#include "strategies/TAFScan.h"
#include "tools/mtool.h"
#include "trace/trace.h"
#include "trace/tracenest.h"

// ---- Joining by end points ---------------------------------------------------------

// Squared XY distances of end pairings at or above this never pair.
constexpr double kTafScanFarPairing = 1e10;
// Closed-looking chains: first and last grid cells at most this many cells
// apart (sum of the column and row differences).
constexpr int32_t kTafScanClosedCells = 3;
// Gaps closed when a chain is taken as closed.
constexpr double kTafScanCloseGap = 1e-6;
// A contact normal is vertical when its z lies this close to 1; contact
// points of vertical normals differing this much in height jump.
constexpr double kTafScanVerticalNormal = 1e-14;
constexpr double kTafScanJumpHeight = 0.001;
// A turn: consecutive unit directions with a dot product below this.
constexpr double kTafScanTurnDot = 0.75;

// The pairing of the ends of a and b nearest in XY: 0 end of a with start
// of b, 1 end with end, 2 start with start, 3 start with end (the first of
// equals); the two points (of a, of b) and their XY distance. 0 and nothing
// written when a chain is missing or has no vertex; pairing -1 and distance
// DBL_MAX (points not written) when no pairing lies nearer than
// kTafScanFarPairing squared.
ErrorKind TafScanNearestEnds(const Trace_t* a, const Trace_t* b, Vec3_t* endA, Vec3_t* endB, int32_t* pairing,
                             double* distance);
// 1 when the contacts jump between two chain points: p and q their contact
// points, u and v (XY only) their tool points, m and n the contact normals.
// A normal n after a non-vertical m jumps; two vertical-normal contacts
// jump across more than kTafScanJumpHeight in height; otherwise the tool
// points moving more than twice as far in XY as the contacts jump.
int32_t TafScanContactJump(const Vec3_t* p, const Vec3_t* u, const Vec3_t* m, const Vec3_t* q, const Vec3_t* v,
                           const Vec3_t* n);
// 1 for a closed chain, or a chain of more than two vertices whose first and
// last grid cells lie within kTafScanClosedCells and whose gap from start to
// end (longer than 1e-6) points against its start tangent.
int32_t TafScanChainLooksClosed(const Trace_t* chain);
// Moves every chain of *source that is closed or looks closed into
// *closed (emptied first, freed if it held anything), its gap closed up to
// kTafScanCloseGap; the others stay in order. -2 for a missing handle.
ErrorKind TafScanSplitClosedChains(TraceListNode_t** source, TraceListNode_t** closed);
// Joins chains whose nearest ends lie closer than distance in XY, a chain
// with exactly one partner at an end joining it there; chains with several
// partners at both ends and closed-looking chains are set aside. The list
// is replaced by the chains set aside, in that order. -2 for a missing list
// or a distance that is not a number.
ErrorKind TafScanJoinChainsByEnds(double distance, TraceListNode_t** chains);
// Each chain of *source (consumed: the list is emptied) is attached to the
// one open chain of *target with an end within distance (3D) of its start:
// after it when that start lies no farther from the target's end than from
// its start, else reversed and before it. A chain with no such target or
// with two or more is freed. With one target chain nothing happens and
// *source stays the caller's. -2 for a missing or empty target list.
ErrorKind TafScanAttachChainEnds(double distance, TraceListNode_t** source, TraceListNode_t** target);
// The cost of joining two ends at the given points; DBL_MAX never joins.
using TafScanEndCost = ErrorKind (*)(void* data, const Vec3_t* a, const Vec3_t* b, double* cost);
// Ends within distance (XY) of one another meet at a node of the end-point
// graph. A chain whose ends meet at one node is closed there; at every node
// with two ends they are joined, with more the least-cost pair is joined
// while one costs less than DBL_MAX. Each resulting chain is handed out
// once: open ones in the order of the first graph node holding them, then
// the closed ones. Chains without vertices are handed out unchanged at the
// end. -2 for a missing or empty list, or a missing cost.
ErrorKind TafScanJoinChainsAtNodes(double distance, void* costData, TafScanEndCost cost, TraceListNode_t** chains);
// Walk a chain (or every chain) to its first turn; nothing changes. Always 0.
ErrorKind TafScanFindTurn(const Trace_t* chain);
ErrorKind TafScanWalkChains(const ProjSetup_t* setup, const TraceListNode_t* chains);

// ---- Re-projecting chains through a height buffer ----------------------------------------

// Height buffers of the re-projection have at most this many cells per side.
constexpr int32_t kTafScanReprojectMaxCells = 503;
// Margin of the buffer about the chains, in cells (plus the probe radius).
constexpr double kTafScanReprojectMargin = 2.11;
// A direction this close to vertical has no side.
constexpr double kTafScanReprojectVertical = 0.9999;

// The probe radius of a tool is TafScanProbeRadius (strategies/TAFScan.h).
// Rebuilds every chain of the list for the set-up's tool: resampled along
// itself (TafTraceStepAlong, flat step W / 5, steep W / 10, keeping its
// vertices) and re-projected through a height buffer of the part made for
// this call (TafScanReprojectChain). 0 for an empty list; -2 for a missing
// set-up, part or tool, a probe radius that is not positive, or chains whose
// box is not finite; -7 when the buffer cannot be had. Chains already
// rebuilt stay rebuilt on a failure.
ErrorKind TafScanReprojectChains(ProjSetup_t* setup, TraceListNode_t* chains);
// Moves every vertex sideways to the buffer cell within the probe radius
// whose stored contact lies nearest its tool point (of those near enough, the
// one farthest to the chain's left) and probes across the chain through it
// (TafScanProbeNearestPoint); the vertex takes the position found, its
// contact A and normal A; vertices with no side (steep or without direction)
// or no position found are dropped. *chain is replaced.
ErrorKind TafScanReprojectChain(TafScanContext_t* context, Trace_t** chain);
// Projects start-end and copies into out the tool point and contact of the
// usable position whose contact lies nearest the reference's tool point (a
// position within 4 J of that distance wins by its tool point nearer the
// reference's); 1 when any was found.
int32_t TafScanProbeNearestPoint(TafScanContext_t* context, const ContactPoint_t* reference, const void* unused1,
                                 const void* unused2, const Vec3_t* start, const Vec3_t* end, ContactPoint_t* out);
// The side offset of a buffer node from p along s: the XY distance when s
// has no XY length, else (node - p) . s with the node's height for z. Always 0.
ErrorKind TafScanGridDistance(const Vec3_t* p, const Vec3_t* s, const Gbuff_t* heights, int32_t row, int32_t column,
                              double* distance);

// ---- Chain engine on positioning statuses --------------------------------------------

// The double contacts of neighbouring positions whose statuses are
// STEP_BEFORE and STEP_AFTER, strung through tiled scan-line buffers by
// the paired contour walk, linked by normal classes at sqrt(2) spacings,
// cleaned and thinned at a quarter of the mean tolerance. The spacing is
// that of TafScanTraceChains; the box is not widened. -9 without set-up,
// part, tool or buffer; -2 for a box that is not finite or needs more than
// kTafScanMaxTiles tiles per direction; the linking's -2 when no chain was
// found. *out is written only on success.
ErrorKind TafScanTraceChainsByStatus(CProgressMonitor* monitor, double largestSpacing, double spacingFactor,
                                     const Box_t* box, int32_t unused, ProjSetup_t* setup, Sbuff_t* buf,
                                     TraceListNode_t** out);

// ---- Nesting chains across cut levels ------------------------------------------------

// One cut level: its height and its chains (owned by the caller).
struct TafScanLevel_t : BsListNode_t {
  double height;
  TraceListNode_t* chains;
};

// A node of the trees of TafScanNestLevels: a nest node (its boundary the
// borrowed chain) that knows its parent (null at the top).
struct TafScanNestNode_t : TraceNestNode_t {
  TafScanNestNode_t* parent;
};

// Arranges the chains of the levels (in level order) into *closedTree
// (chains closed in XY nested under the closed chains of the level before)
// and *openTree (open chains under the open chain of the level before they
// relate to by an offset of offsetDistance). The nodes borrow the chains
// (free the trees with TraceNestFree); each level's open chains move to the
// end of its list. -2 for a missing level list or handle, an offset
// distance that is not positive and finite or a tolerance that is not a
// number; -7 when a node cannot be allocated.
ErrorKind TafScanNestLevels(double offsetDistance, double heightTolerance, double offsetTolerance,
                            TafScanLevel_t* levels, TraceNestNode_t** closedTree, TraceNestNode_t** openTree);
// Relates every current open chain to the previous ones (TafScanOffsetRelation
// both ways); a related chain becomes a child of the longest related previous
// chain, which keeps only the child nearest to it in length; the others stay
// in *current. -9 for a missing handle, 0 for an empty list.
ErrorKind TafScanRelateOpenChains(double offsetDistance, double unused, double offsetTolerance,
                                  TraceNestNode_t** current, TraceNestNode_t** previous);
// 0 when y's chain lies apart from the offsets of x's chain by the distance,
// 1 when it crosses one of them, 2 when it lies inside or on one.
ErrorKind TafScanOffsetRelation(double offsetDistance, double offsetTolerance, const TraceNestNode_t* x,
                                const TraceNestNode_t* y, int32_t* relation);
// Sort order of the nodes of a tree of TafScanNestLevels: with pa and pb
// their outermost parents (a node whose box lies inside its root's trades
// places with it), 1 when pa contains b and neither orientation is
// clockwise, when pb contains a and both are, or else when the higher start
// of a and pa lies below the higher start of b and pb.
int TafScanNestOrder(const TraceNestNode_t* a, const TraceNestNode_t* b);
// BsListSort predicates: 1 when a's chain has the larger XY area / length.
int TafScanCompareArea(const BsListNode_t* a, const BsListNode_t* b);
int TafScanCompareLength(const BsListNode_t* a, const BsListNode_t* b);
