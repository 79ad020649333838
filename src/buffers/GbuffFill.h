// Height buffers of tool-tip heights over a part: the set-ups for a part and
// a tool (reused while grid, tool and arguments are unchanged), the fill
// from tool positions row by row through the mesh grid's offset pieces, the
// refill of one row or node after the part changed, the tool kernel and its
// sweep over another buffer, rest depths against a new drop of the tool, a
// check for pits, and the section members of a buffer.
//
// The grid must carry the offset pieces of the buffer's tool (vertex, edge
// and triangle offsets, mesh/Moff.h); the drop reads them through one
// positioning strip per node row (position/TposStrip.h), so a fill visits
// only the pieces near each row. Heights include the tool's stock allowance.
// Grid, tool and source buffer are borrowed and must outlive the buffer.
//
// Failures: ERR_BAD_ARG for a null buffer, a step not above kGbuffMinStep,
// ranges that are not finite or reversed, node counts beyond the record's
// counts, and a fill without grid or tool or with layers the buffer did not
// allocate; ERR_NO_MEMORY; codes of the grid, strip and drop passed up. A
// failed set-up leaves the buffer reset with layers GBUFF_LAYERS_INVALID.
//
// A fill stopped by the abort poll (base/progress.h) returns 0, since its
// callers learn of the abort from the progress state, but the buffer is
// marked failed (layers GBUFF_LAYERS_INVALID, the unfilled rows zeroed) and
// its stamp is not renewed, so that no set-up reuses it as complete.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/box.h"
#include "base/error.h"
#include "buffers/GBUFF.h"
#include "mesh/MeshGridFiling.h"

struct Geom_t;
struct MTool_t;
struct ProjSetup_t;
struct TposStrip_t;

// The grid elements a fill drops on.
constexpr int32_t kGbuffFillKinds = MESH_GRID_TRIANGLE_OFFSETS | MESH_GRID_EDGE_OFFSETS | MESH_GRID_VERTEX_OFFSETS;
// Kernel entries farther than the tool's reach.
constexpr float kGbuffKernelOut = -3.4e38f;
// A kernel entry plus the tool's length at or below this is out of reach in
// the sweep.
constexpr double kGbuffSweepOut = -1.7e38;
// The squared reach gets this slack in the kernel.
constexpr double kGbuffKernelSlack = 1e-12;
// Kernel entries this close to the tool's lowest reach are tilted by d^2 times
// this factor, so that the rim of a flat tool does not tie with its centre.
constexpr double kGbuffKernelTilt = 1e-6;
// Grid elements, tip segments and positions: capacity and growth of the work
// arrays of a fill and of the section members.
constexpr int32_t kGbuffWorkCapacity = 500;
constexpr int32_t kGbuffWorkGrowth = 100;
// Growth of the section trace arrays; most node rows or columns a section
// set-up keeps a trace for.
constexpr int32_t kGbuffSectionTraceGrowth = 10;
constexpr int32_t kGbuffMaxSections = 1 << 20;
// A section set-up keeps at least this many steps along the longer box side.
constexpr double kGbuffMinSectionSteps = 100.0;
// Visit state a rest depth leaves in a node it changed (the tracer's visit
// bits GBUFF_CELL_VISITS above 0x20 cleared).
constexpr int32_t kGbuffRestVisit = 0x20;
constexpr int32_t kGbuffRestVisitClear = 0x1FC0;

// ---- Set-ups ---------------------------------------------------------------------

// Grid over rect grown by 2 step on every side, base height rect.z0. Filled
// from tool positions (tool and grid, no source buffer), by rasterising the
// grid's part (grid with no tool or with a source buffer), by sweeping the
// tool over the source buffer (no grid; the source is then stored), or not
// at all. Returns at once when GbuffNeedsRebuild says the buffer is current.
ErrorKind GbuffSetupForPart(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, const GbuffRange_t* rect,
                            double floorValue, double step, double tolerance, Gbuff_t* source, Gbuff_t* gb);
// The same with the lower corner snapped to the node lattice of the
// reference range (its x0 and y0). During the fill nodes without contact
// get the source buffer's base height (-DBL_MAX without one); afterwards the
// floor value is the argument and zMin / zMax span all heights.
ErrorKind GbuffSetupAligned(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, double step, const GbuffRange_t* rect,
                            const GbuffRange_t* reference, double floorValue, double tolerance, Gbuff_t* source,
                            Gbuff_t* gb);
// Node counts rounded, spacing fitted exactly to rect (ERR_BAD_ARG when
// fewer than two nodes or unequal spacing); from tool positions with a tool,
// else the highest part point under each node (SposHighestPoint).
ErrorKind GbuffSetupHighestPoints(uint32_t layers, MeshGrid_t* grid, MTool_t* tool, const GbuffRange_t* rect,
                                  double step, double tolerance, Gbuff_t* gb);

// ---- Fills ----------------------------------------------------------------------

// Every node from tool positions, one strip per row; polls the abort once
// per row.
ErrorKind GbuffFill(uint32_t layers, Gbuff_t* gb);
// One node through a strip prepared for its row. A node without contact
// gets the floor value, normal (0, 0, 1) and contact (0, 0, floor value)
// and loses GBUFF_CELL_VALID; a contact on a silhouette edge (or a vertex of
// one) sets GBUFF_CELL_EDGE, which is never cleared here.
ErrorKind GbuffFillNode(uint32_t layers, Gbuff_t* gb, Geom_t* part, TposStrip_t* strip, int32_t row, int32_t col);
// One row or one node again, with a strip of their own; an index outside
// the grid does nothing.
ErrorKind GbuffRefillRow(uint32_t layers, Gbuff_t* gb, int32_t row);
ErrorKind GbuffRefillNode(uint32_t layers, Gbuff_t* gb, int32_t row, int32_t col);

// ---- Kernel and sweep -------------------------------------------------------------

// The (2n + 1)^2 tip heights, n = trunc(radius / cell), of the tool whose
// axis stands at (i cell, j cell) touching a point at the origin; entry
// (n + i) (2n + 1) + (n + j); kGbuffKernelOut beyond the radius. The caller
// frees *out (free). side: 2n + 1. ERR_BAD_ARG for a radius or cell that is
// not finite or not positive; ERR_NO_MEMORY when the kernel has more than
// INT32_MAX entries or cannot be had.
ErrorKind GbuffToolKernel(const MTool_t* tool, double radius, double cell, float** out, int32_t* side);
// The tool's cutting radius: its top radius when tapered, else its radius.
double GbuffToolCuttingRadius(const MTool_t* tool);
// Target heights: the tool's kernel, raised by the tool's overall length,
// over every source node above the source's floor value; nodes nothing
// reaches keep that floor value without GBUFF_CELL_VALID.
ErrorKind GbuffSweepTool(const MTool_t* tool, const Gbuff_t* source, Gbuff_t* target);

// ---- Rest depths, pits, sections -----------------------------------------------------

// Drops the buffer's tool again at every node and compares with the stored
// height H (limit a, allowance b). Without rest: each node gets drop - H - b
// where the drop is valid, H above the floor value and the value >= -a, else
// the floor value (which first becomes min(floor value, -b)). With rest
// (set to 0 first): only nodes whose drop is more than b above H change, to
// drop - H - b, with the rest visit state; *rest is the largest such value.
ErrorKind GbuffRestDepths(double limit, double allowance, double* rest, Gbuff_t* gb);
// Writes "Spike Detected at section %d and pos %d\n" for every inner node
// more than threshold below both its column neighbours (all three valid).
ErrorKind GbuffCheckSpikes(const Gbuff_t* gb, double threshold);
// The same into a stream of the caller's.
ErrorKind GbuffCheckSpikesTo(const Gbuff_t* gb, double threshold, FILE* out);
// The section members for a set-up's part and tool over the box: the stack
// and arrays of positions, grid elements and tip segments emptied, one empty
// trace per node row and per column; step (at least a hundredth of the
// longer box side), ranges, counts and the mean tolerance stored. Heights,
// flags and stamp are kept; per-node arrays too small for the new counts are
// released (capacity 0, layers 0) rather than left to be read past.
ErrorKind GbuffSetupSections(const ProjSetup_t* setup, double step, const Box_t* box, Gbuff_t* gb);
