// Valley passes from a strip mesh: each group of valley traces (in order
// across one valley band) spans a triangle mesh named "ToolPath Mesh", which
// is cut by a family of planes; the cuts become passes. ValleyMeshAlong
// replaces every trace by the mesh's cut in the plane through its two ends
// and blends passes between those cuts (strategies/TA2Curves.h).
//
// The group list is replaced by the pass groups; on a failure it keeps the
// groups not yet taken and the groups made are freed.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/progressMonitor.h"
#include "mesh/mesh.h"
#include "position/Proj.h"
#include "trace/trace.h"

// The name of the strip mesh.
inline constexpr char16_t kValleyMeshName[] = u"ToolPath Mesh";
// A plane normal at or below this length cuts nothing: the trace is skipped.
constexpr double kValleyMinNormal = 1e-15;
// An end segment at most this many mean tolerances long (3D) and this
// steep (|dz| / length) is folded into its neighbour.
constexpr double kValleyShortEndTols = 0.01;
constexpr double kValleySteepEnd = 0.99;
// Traces whose ends lie closer than this many mean tolerances (XY) get a
// vertex this far along their end segments when those are longer than
// kValleySplitLongerTols tolerances.
constexpr double kValleyNearEndsTols = 2.0;
constexpr double kValleySplitLongerTols = 2.01;

// Cleans every group (tolerance m = the setup's mean tolerance): traces of
// one vertex and traces whose XY chord meets the chord of the previous kept
// trace (ends included) or overlaps it go; steep tiny end segments are
// folded; traces whose ends meet the previous trace's get a vertex 2 x m
// along their end segments. ERR_CANCELLED when the monitor asks first.
ErrorKind ValleyMeshPrepare(CProgressMonitor* progress, double m, TraceListListNode_t* groups);
// The largest, over the groups, of 2 x the sum of (vertex count - 1).
int32_t ValleyMeshTriangleEstimate(const TraceListListNode_t* groups);
// Rows of matched vertices between neighbouring traces P and Q: *rowA gets
// for every vertex of Q the nearest vertex of P (3D, the first of equals),
// then every vertex of P; *rowB for every vertex of P the nearest of Q, then
// every vertex of Q. Each entry is a vertex copy whose flags word holds its
// index in its own trace; both rows are sorted (stably) by that index. The
// rows are created here (Array_t of TraceVertex_t); the caller frees them.
ErrorKind ValleyMeshMatchRows(const Trace_t* p, const Trace_t* q, Array_t** rowA, Array_t** rowB);
// Triangles (A[i-1], B[i-1], A[i]) and (B[i-1], B[i], A[i]) for i from 1,
// those that are not degenerate, added to the mesh. ERR_BAD_ARG for rows of
// unequal length.
ErrorKind ValleyMeshStrip(const Array_t* rowA, const Array_t* rowB, Mesh_t* mesh);
// The mesh cleared and refilled with the strips between every two
// neighbouring traces of the list, then its topology built.
ErrorKind ValleyMeshBuild(CProgressMonitor* progress, const TraceListNode_t* traces, Mesh_t* mesh);
// Passes along the band: every trace replaced by the mesh's cut in the
// plane through its first vertex with normal auxDir0(first) x
// auxDir1(last); the cuts of a group blended (TwoCurvesBlendLines), zig-zag
// reversed for linking kind 2, joined (TwoCurvesJoinPasses).
ErrorKind ValleyMeshAlong(CProgressMonitor* progress, int32_t linking, double stepover, ProjSetup_t* setup,
                          TraceListListNode_t** groups);
// The band's sides (a closed band, whose first and last traces meet at both
// ends within 2 m: the last vertices in order and the first vertices back;
// an open band: one trace round it) appended to *sides, and a crossing for
// every end of the cuts (lists of the pointer array, may be null) whose
// nearest side point lies within m in height (the point takes the end's
// height).
ErrorKind ValleyMeshSides(double m, const TraceListNode_t* traces, ArrayPtr_t* cuts, TraceListNode_t** sides,
                          Array_t* crossings);
// Passes at Z levels: n = trunc(H / stepover) + 1 with H the group's height
// range less m, levels from m / 2 below the top to m / 2 above the bottom;
// the level cuts (open ones not longer than the stepover and closed ones of
// area up to stepover squared dropped, oriented for the cut direction)
// chained through the pieces of the sides whose height range exceeds m
// (zig-zag for linking kind 2), then joined. `unused` is not read.
ErrorKind ValleyMeshHorizontal(CProgressMonitor* progress, int32_t linking, int32_t unused, double stepover,
                               ProjSetup_t* setup, TraceListListNode_t** groups);
// Passes in vertical planes at the angle (degrees) one stepover apart across
// the band, from the right-most extent of the traces' ends to the left-most
// (side 0) or back, with equal margins; the cuts chained through the pieces
// of all sides, then joined.
ErrorKind ValleyMeshParallel(CProgressMonitor* progress, int32_t linking, double stepover, double angle, int32_t side,
                             ProjSetup_t* setup, TraceListListNode_t** groups);
