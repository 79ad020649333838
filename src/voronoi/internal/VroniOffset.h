// Offset curves read from the kit's Voronoi diagram.
//
// Along every Voronoi edge the distance to the two sites is known in closed
// form and has at most one minimum, so the places where it equals the offset
// distance follow from the signs of the end nodes (at or above the distance,
// or below) and, where both are above, the edge's lowest point: none, one or
// two crossings per edge. Going counter-clockwise around a cell, the
// distance along the boundary rises through the offset distance at one
// crossing and falls at the next; the offset piece of the cell joins each
// falling crossing to the rising one before it, clockwise about the cell's
// site, and continues in the neighbouring cell at that crossing. The pieces
// close into curves that keep their sites on the right.
#pragma once

#include <limits>
#include <vector>

#include "base/error.h"
#include "voronoi/VroniKit.h"

// What the curves at many distances of one diagram need of it, made once:
// for every edge the distances at which it can be crossed, for every cell
// the first node of its boundary, for every point the sum of the left
// normals of the segments ending there.
struct VroniOffsetPlan_t {
  // Edge k (half-edges 2k, 2k + 1) has a crossing at distance d only where
  // pairFrom[k] < d <= pairTo[k].
  std::vector<double> pairFrom, pairTo;
  // First node met walking the cell's boundary (-1 none), and whether the
  // boundary can be walked at all (else the cell is always walked, which
  // reports the broken ring).
  std::vector<int32_t> cellNode;
  std::vector<uint8_t> cellWalkable;
  std::vector<double> normalX, normalY;
  std::vector<uint8_t> degree;  // segments ending at the point, at most 255
  // The edges that some positive distance can cross, by pairFrom rising: a
  // rising run of distances takes in each edge once.
  std::vector<int32_t> pairsByFrom;
  // Walkable point cells that may hold a full circle at a positive distance,
  // by circleLow falling: the lowest clearance of the cell's nodes (a cell
  // whose nodes do not chain, or that has none, is listed at infinity). Only
  // cells at or above a distance can be a circle there.
  std::vector<int32_t> circleCells;
  std::vector<double> circleLow;
  std::vector<int32_t> unwalkableCells;  // by index
  enum : uint8_t { kSideEither = 0, kSideLeft = 1, kSideRight = 2 };
  // The tracing's tables of edges and cells, kept from one distance to the
  // next so that a distance costs only the edges it crosses: allocated and
  // cleared once, then only the entries of the edges crossed last are
  // cleared. A plan serves one tracing at a time.
  struct Scratch {
    std::vector<int32_t> crossFirst;
    std::vector<uint8_t> crossCount, riseAlong;
    std::vector<uint8_t> crossed;       // per cell: beside a crossed edge
    std::vector<int32_t> crossedPairs;  // edges with crossings at the last distance
    std::vector<int32_t> crossedCells;  // cells marked in `crossed` at the last distance
    // The sweep over pairsByFrom: the distance it stands at (not-a-number
    // before the first), how far it has read, and the edges that can be
    // crossed there, a bit each. A lower distance starts it again.
    double sweptTo = std::numeric_limits<double>::quiet_NaN();
    size_t readFrom = 0;
    std::vector<uint64_t> liveBits;
    std::vector<uint64_t> visitBits;  // cells to read at a distance; clear between distances
    // For every edge, the side of every curve that any distance of a grid
    // step or more can trace through its group (the edges joined through
    // nodes that keep off the sites, where the distance can stay beyond
    // the offset distance): kSideLeft or kSideRight when that is certain,
    // else kSideEither. A request for one side does not read the groups of
    // the other. Made when the first such request comes (sidesMade).
    bool sidesMade = false;
    std::vector<uint8_t> pairSide;
  };
  mutable Scratch scratch;
};

// Fills the plan of the diagram.
ErrorKind VroniOffsetPlanMake(const VroniDiagram_t& diagram, VroniOffsetPlan_t* plan);

// Appends the closed curves at `distance` (kit units) to the vertex and curve
// tables, with the side selection and the folding of chord runs into arcs that
// CVroniKit::API_ComputeOff describes. A diagram whose crossings do not pair
// up adds nothing and answers ERR_DEGENERATE. With the diagram's plan only
// the edges and cells that can hold a crossing are examined, and over a
// rising run of distances each reads only the edges it crosses and those
// that start or stop being crossed: the same curves as without.
ErrorKind VroniTraceOffsets(const VroniDiagram_t& diagram, double distance, bool left, bool right,
                            std::vector<VroniOffsetVertex_t>* vertices, std::vector<VroniOffsetCurve_t>* curves);
ErrorKind VroniTraceOffsets(const VroniDiagram_t& diagram, const VroniOffsetPlan_t* plan, double distance, bool left,
                            bool right, std::vector<VroniOffsetVertex_t>* vertices,
                            std::vector<VroniOffsetCurve_t>* curves);
