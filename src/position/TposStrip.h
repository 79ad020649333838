// Positioning strips: the tool drop along one straight pass segment when the
// tool's shank lies within the cutter. The offset pieces of the part (mesh/
// Moff.h) that the grid collects along the segment are cut by the vertical
// plane through the segment into tip segments, each described by its range
// of the segment's parameter (0 at the start, 1 at the end); the tip
// segments are sorted into equal bins of that parameter. A drop at a point
// of the segment looks only at the bin under it: a triangle's tip segment
// gives the tip height by interpolation, an edge or a vertex is solved
// exactly.
//
// Order of use: TposStripCreate (or TposStripClear for a following segment
// not longer than the strip was made for), GridCollectAlongSegment with the
// offset kinds, TposStripSliceEdges, TposStripAssign, then TposDropAtXY
// with the strip for each point. The strip owns its bins and their pointer
// lists, not the tip segments, which live in the caller's Array_t of
// TposTipSegment_t and stay valid until the next slicing.
//
// The strip search stamps the mesh elements it visits with the drop's key,
// and slicing marks the grid hits (bit 0x2 of GridHit_t.value): one strip
// and its tip segments belong to one thread.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/error.h"
#include "base/vec.h"
#include "mesh/mesh.h"
#include "position/Tpos.h"
#include "tools/mtool.h"

struct TposStrip_t {
  double binLength;  // the length asked for one bin
  double binWidth;   // 1 / binCount, in segment parameter
  Vec3_t start, end;
  ArrayPtr_t** bins;  // binCount lists of TposTipSegment_t pointers, owned
  int32_t binCount;   // at least 1
};

struct TposTipSegment_t {
  TposResult_t tip0, tip1;  // tool positions at the ends; for faces also contact point and edge
  double lowParam, highParam;
  void* element;  // MeshTriangle_t, MeshEdge_t or MeshVertex_t
  int16_t kind;   // MESH_GRID_TRIANGLES, MESH_GRID_EDGES or MESH_GRID_VERTICES
  void* piece;    // the offset piece it was cut from
};

// The most bins a strip gets; a longer segment gets longer bins.
constexpr int64_t kTposStripMaxBins = 100000;
// Mark of a grid hit already cut, in the hit's value.
constexpr int32_t kTposHitCut = 0x2;
// Check surfaces win ties within this against ordinary surfaces.
constexpr double kTposCheckTie = 0.001;

// ERR_BAD_ARG for a null point or out, a point that is not finite or a bin
// length that is not a positive finite number; ERR_NO_MEMORY.
ErrorKind TposStripCreate(const Vec3_t* start, const Vec3_t* end, double binLength, TposStrip_t** out);
void TposStripFree(TposStrip_t** handle);
// Empties every bin; segment, bin count and width stay.
ErrorKind TposStripClear(TposStrip_t* strip);
// Cuts the grid hits (GridHit_t of the offset kinds) into tip segments,
// appended to tips (an Array_t of TposTipSegment_t, emptied first and
// reserved to the hits' capacity so that it never moves while filled).
ErrorKind TposStripSliceEdges(const Vec3_t* start, const Vec3_t* end, const MTool_t* tool, Array_t* hits,
                              Array_t* tips);
// Stores the segment and sorts pointers to the tip segments into the bins.
ErrorKind TposStripAssign(const Vec3_t* start, const Vec3_t* end, Array_t* tips, TposStrip_t* strip);
// The strip search; found tells on entry whether the result holds a height
// to beat and on return whether it holds a contact. Never leaves
// TPOS_F_SHANK set.
ErrorKind TposDropOnStrip(int32_t key, const MTool_t* tool, const double query[2], TposStrip_t* strip,
                          TposResult_t* result, int32_t* found);
// 1 when the candidate height h from the tip segment replaces the best b
// held in the result: check surfaces win ties within kTposCheckTie.
int32_t TposAcceptContact(double best, const TposResult_t* result, double h, const TposTipSegment_t* tip);

// The cut of a triangle piece by the segment's line: the lowest and highest
// parameters (+DBL_MAX / -DBL_MAX when the line misses it) and the tips at
// them, with the contact point on the triangle and the edge crossed.
ErrorKind TposSliceTriangle(MeshEdge_t* const edges[3], const Vec3_t corners[3], const Vec3_t shifted[3],
                            const Vec3_t* start, const Vec3_t* end, double* low, double* high, TposResult_t* tip0,
                            TposResult_t* tip1);
// The cut of four corners (sides 0-1, 1-3, 3-2, 2-0); tips with z 0.
ErrorKind TposSliceQuad(const Vec3_t corners[4], const Vec3_t* start, const Vec3_t* end, double* low, double* high,
                        TposResult_t* tip0, TposResult_t* tip1);
// The parameter range of a circle's shadow on the segment; tips on the
// segment at the start's z.
ErrorKind TposSliceCircle(const double centre[2], double radius, const Vec3_t* start, const Vec3_t* end, double* low,
                          double* high, TposResult_t* tip0, TposResult_t* tip1);
// Lengthens a tip segment at both ends along its own direction by length
// in XY and recomputes its parameters.
ErrorKind TposTipSegmentExtend(const Vec3_t* start, const Vec3_t* end, double length, TposTipSegment_t* tip);
// Pointers to tip segments by the higher of their tip heights, ascending.
int TposCompareTipSegments(const void* a, const void* b);
// The edge pass of the strip search over one bin with a given parameter,
// parameter tolerance and height tolerance.
ErrorKind TposStripBinEdges(int32_t key, const MTool_t* tool, const double query[2], double t, double* best,
                            double heightTol, double paramTol, ArrayPtr_t* bin, TposResult_t* result,
                            int32_t* accepted);
