// The Voronoi diagram of the kit as traces: the weighted medial axis of the
// loaded sites (the centre lines of a region) or every usable edge of the
// diagram. Straight edges become two-point traces; an edge between a segment
// and a point is a parabola, sampled by clearance.
//
// The end vertices of every edge trace carry the index of their diagram node
// in auxIndex0 (sampled vertices 0), through which VroniNodePoint gives the
// node's clearance while the kit object lives and is not reloaded. A sampled
// edge's list node has segmentCode kVroniBisectorCode, a straight one 0.
// Positions are in the caller's coordinates, z 0.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"
#include "trace/tracegraph.h"
#include "trace/tracenest.h"

class CVroniKit;

// segmentCode of the list node of a sampled bisector.
constexpr int32_t kVroniBisectorCode = 10;

// Accepts a diagram edge (1) or not (0).
using VroniEdgeFilterFn = int (*)(const CVroniKit* kit, int32_t edge);

// The parabola of points at equal distance from a segment site and a point
// (or circle) site, as VroniBisectorPoint evaluates it. Kit coordinates,
// with the kit's mapping to give points back.
struct VroniBisector_t {
  double nx, ny;      // the segment's unit normal
  double fx, fy;      // foot of the other site's centre on the segment's line
  double dx, dy;      // the line's direction (n.y, -n.x)
  double w;           // signed distance of the centre from the line
  double e;           // radius of the other site, 0 for a point
  double tau, sigma;  // sides chosen by the edge's nodes
  double root;        // +1 or -1: which of the two points at a clearance
  double scale, shiftX, shiftY;
};

// ---- Whole diagrams ----------------------------------------------------------------

// The weighted medial axis of the kit's sites on the left (side flag
// non-zero) or the right (0): the diagram computed at the tolerance, the axis
// marked, its edges joined into chains that end at branch points and at the
// axis' ends, cleaned, traces shorter than the tolerance dropped; appended
// to *out. With the inscribed-circle flag only edges whose two nodes are as
// far from the sites as the largest inscribed circle (within a tenth of the
// tolerance). ERR_EMPTY for a null kit.
ErrorKind VroniMedialAxis(CVroniKit* kit, int32_t side, double tolerance, TraceListNode_t** out, int32_t inscribed);
// The medial axis of a trace list in a kit object of its own (computed at a
// fifth of the tolerance, no inscribed-circle filter). The node indices of
// the result name nodes of that object, which is gone when this returns.
// ERR_NO_MEMORY when no kit object can be made.
ErrorKind VroniMedialAxisOfList(const TraceListNode_t* list, int32_t side, double tolerance, TraceListNode_t** out);
// Every kept diagram edge (VroniEdgeKeep), joined end to end within 1e-6 and
// cleaned, appended to *out; the bound value, when given, is set first.
// ERR_EMPTY for a null kit.
ErrorKind VroniVoronoiEdges(CVroniKit* kit, double tolerance, const double* bound, TraceListNode_t** out);

// ---- Edges to traces -----------------------------------------------------------------

// One trace per edge the filter accepts (edges between arc sites are
// skipped), appended to *out; with the inscribed-circle flag only edges whose
// two nodes have a clearance of at least the inscribed radius less a tenth of
// the tolerance.
ErrorKind VroniMedialEdgesToTraces(CVroniKit* kit, double tolerance, VroniEdgeFilterFn filter, TraceListNode_t** out,
                                   int32_t inscribed);
// One trace per usable edge that VroniEdgeKeep keeps.
ErrorKind VroniEdgesToTraces(CVroniKit* kit, double tolerance, TraceListNode_t** out);
// 1 for an edge that is not deleted, has both nodes and carries the medial
// axis mark.
int VroniMedialEdgeFilter(const CVroniKit* kit, int32_t edge);
// 1 for an edge that is not deleted and has both nodes.
int VroniEdgeFilter(const CVroniKit* kit, int32_t edge);
// 1 when the edge belongs to the diagram's edges as VroniEdgesToTraces gives
// them: between two different points, between a segment and a point that is
// not its end, between two segments that share no end, and between two
// segments meeting at a corner that is no flattened arc, not nearly
// straight and at most kVroniCornerAngle wide on the edge's side.
int VroniEdgeKeep(const CVroniKit* kit, double tolerance, int32_t edge);

// Corner angle (radians) up to which an edge out of a corner of two segments
// is kept: 155 degrees.
constexpr double kVroniCornerAngle = 2.705260340591211;

// ---- Single edges ----------------------------------------------------------------------

// A trace of the two kit positions, the start vertex carrying the start node,
// the end vertex the end node; appended in a new list node.
ErrorKind VroniEdgeLineTrace(const CVroniKit* kit, int32_t startNode, const Vec3_t* startPosition, int32_t endNode,
                             const Vec3_t* endPosition, TraceListNode_t** out);
// Both kit positions appended to the trace, mapped back, z 0.
ErrorKind VroniEdgePoints(const CVroniKit* kit, const Vec3_t* a, const Vec3_t* b, Trace_t* trace);
// The edge between a segment and a point (or circle) site: straight when the
// point is an end of the segment or the two nodes' clearances are equal, else
// sampled from the node of smaller clearance to the other with steps growing
// by a tenth, thinned at a quarter of the tolerance.
ErrorKind VroniEdgeBisectorTrace(CVroniKit* kit, double tolerance, int32_t edge, int32_t startNode, int32_t endNode,
                                 double startClearance, double endClearance, const Vec3_t* startPosition,
                                 const Vec3_t* endPosition, TraceListNode_t** out);
// Fills the bisector of the edge's two sites; 0 when the two nodes'
// clearances differ by at most 1e-13 (the edge is straight), else 1. Also 0
// for an edge that is no segment beside a point or an arc.
int VroniBisectorSetup(const CVroniKit* kit, int32_t edge, VroniBisector_t* bisector);
// The bisector's point at the clearance (kit units), mapped back, z 0.
void VroniBisectorPoint(const VroniBisector_t* bisector, double clearance, Vec3_t* point);
// A trace through the start position, the bisector's points at
// clearances[1] to clearances[count - 2] and the end position (kit
// positions).
ErrorKind VroniBisectorPolyline(const CVroniKit* kit, const VroniBisector_t* bisector, const Vec3_t* startPosition,
                                const Vec3_t* endPosition, const double* clearances, int32_t count, Trace_t** out);

// ---- Chaining ---------------------------------------------------------------------------

// Next rule of the medial axis join: through a node of exactly two entries
// the chain goes on along the one unvisited outgoing entry, or along the
// other of two incoming entries, turned; it ends at branch points and ends.
void VroniMedialChainNext(TraceGraphEdge_t* current, TraceGraphEdge_t** next, int32_t* turn);

// Centre (z 0) and radius of the maximum inscribed circle of the region of a
// nest node (its boundary counter-clockwise, its direct children clockwise),
// computed in a kit object of its own. ERR_BAD_ARG for a null node,
// ERR_FAILED when no diagram can be built.
ErrorKind VroniMaxInscribedCircleOfRegion(double tolerance, TraceNestNode_t* node, Vec3_t* centre, double* radius);
