// The projection context: drops the tool of a projection set-up (Proj.h)
// along one 2D segment at a time. The caller sets a segment; the context
// prepares the search structures for the part under it and then walks the
// segment adaptively (ProjWalk.h), walks it with a fixed step, or positions
// the tool at single points of it. Every position goes to the sink callback
// in order along the segment; the optional filter can refuse the pairing of
// two positions that bracket a contact change.
//
// Two preparation paths, chosen by the set-up's tool: with the shank within
// the cutter and a set-up grid, a strip of bins along the segment filled
// with the offset pieces the set-up's grid holds near it (TposStrip.h); the
// strip lives across segments and is rebuilt only for a longer one. With a
// wider shank (or a set-up holding only its box model), a triangle grid over
// the segment, filled with the part triangles that an oriented box around
// the segment meets in the set-up's box model, rebuilt for every segment.
//
// Segments are 2D: both points are rounded to 8 decimals in place and stored
// with z 0; the tool is dropped from above. A context reads its set-up's
// tool, part, grid and box model at every call: the set-up outlives it.
// Failures are traced with the module name "Proj".
//
// Threads: a context belongs to one thread. Without a visit store a context
// marks what it visits in the part's mesh elements and offset pieces and
// collects the box model's candidates into the set-up, so it projects alone.
// With a visit store (ProjContextSetVisitStore) those marks and candidates
// are the store's: contexts with stores of their own may project side by
// side over one set-up on several threads, and give exactly what each gives
// alone, while the set-up stays as Proj.h says.
#pragma once

#include <cstdint>

#include "base/array.h"
#include "base/bsstack.h"
#include "base/error.h"
#include "base/darray.h"
#include "base/vec.h"
#include "mesh/MeshVisit.h"
#include "mesh/MeshGridFiling.h"
#include "position/Proj.h"
#include "position/ProjWalk.h"
#include "position/Tpos.h"
#include "position/TposStrip.h"

// Called by every segment change with the sink data and the start record;
// its result is not examined.
typedef ErrorKind (*ProjSegmentStart_t)(void* data, TposResult_t* start);
// A change between two positions, for the change bisection.
typedef int32_t (*ProjChangeTest_t)(void* data, const TposResult_t* a, const TposResult_t* b);

// A projection context's own visit marks and candidate list.
struct ProjVisitStore_t {
  MeshVisitSet_t* drop;        // owned; the elements one drop has examined
  MeshVisitSet_t* collection;  // owned; the elements and offset pieces one strip collection took or passed over
  DArrayPtr_t* candidates;     // owned; the box model's triangles near one segment
};

struct ProjContext_t {
  TposResult_t* start;  // owned; path point: the segment start, z 0
  TposResult_t* end;    // owned; the segment end, z 0
  Vec3_t direction;     // unit XY direction, or the raw difference of a segment shorter than 1e-14
  double maximumStep;   // counts above 0: the walk never steps further
  double toleranceOverride;  // counts above 0 when below the set-up's mean tolerance
  double length;        // XY length of the segment
  ProjSetup_t* setup;   // borrowed
  BsStack_t* pending;   // owned; TposResult_t records of the walk
  Array_t* gridPieces;  // owned; GridHit_t of the offset kinds; strip path
  Array_t* tipSegments; // owned; TposTipSegment_t; strip path
  TposStrip_t* strip;   // owned; strip path
  MeshGrid_t* segmentGrid;  // owned; triangles near the segment; box-model path
  void* filterData;
  ProjFilter_t filter;  // optional
  void* sinkData;       // usually an Array_t of TposResult_t
  ProjSink_t sink;      // ProjSinkAppend when none was given
  ProjSegmentStart_t segmentStart;  // optional; without it the sink data is cleared as an Array_t
  ProjVisitStore_t* visits;  // owned; optional: without it the marks are the mesh's and the candidates the set-up's
};

// Capacity and growth of the grid-piece and tip-segment arrays.
constexpr int kProjContextBlock = 500;
// Segment points keep this many decimals.
constexpr int32_t kProjSegmentDecimals = 8;
// A strip's first bins: a tenth of the grid cell, at most this many along the segment.
constexpr double kProjStripBinShare = 0.1;
constexpr double kProjStripMaxFirstBins = 150;
// A strip is prepared over at least this length around a shorter segment.
constexpr double kProjShortStrip = 1e-3;
// The segment box's width over the tool: this many mean tolerances; its
// height over the part: this share of the tool's radius.
constexpr double kProjBoxToleranceShare = 5.0;
constexpr double kProjBoxHeightShare = 0.2;

// ERR_BAD_ARG (untraced) unless the set-up has part, tool and a grid or box
// model, and for a null out. sink null: ProjSinkAppend into sinkData.
ErrorKind ProjContextCreate(ProjSetup_t* setup, void* filterData, ProjFilter_t filter, void* sinkData, ProjSink_t sink,
                            ProjSegmentStart_t segmentStart, ProjContext_t** out);
void ProjContextFree(ProjContext_t** contextHandle);
// A new visit store: ERR_BAD_ARG for a null out, ERR_NO_MEMORY.
ErrorKind ProjVisitStoreCreate(ProjVisitStore_t** out);
void ProjVisitStoreFree(ProjVisitStore_t** storeHandle);
// Gives the store to the context (a store it held before is freed; null
// takes the context back to the marks of the mesh). Attaching also makes
// what the set-up's grid would otherwise make on a context's first use (its
// cells' piece copies), so stores are attached on one thread before the
// contexts project side by side. ERR_BAD_ARG for a null context (the store
// then stays the caller's); when the copies cannot be made the store is
// freed and the context keeps what it held (ERR_NO_MEMORY).
ErrorKind ProjContextSetVisitStore(ProjVisitStore_t* store, ProjContext_t* context);
// Rounds both points in place, builds the strip or the segment grid and
// stores the segment. ERR_BAD_ARG for a null context, point or set-up and
// for a point that is not finite (nothing changed, the points untouched).
// A failed build leaves the previous segment and structures in place.
ErrorKind ProjContextSetSegment(Vec3_t* start, Vec3_t* end, ProjContext_t* context);
// Prepares the search structures of the current segment (the path the tool
// chooses, or the one named).
ErrorKind ProjContextPrepare(ProjContext_t* context);
ErrorKind ProjContextPrepareStrip(ProjContext_t* context);
ErrorKind ProjContextPrepareBoxModel(ProjContext_t* context);
// Prepares, then walks the segment adaptively with the mean tolerance (or
// the smaller override) into the sink.
ErrorKind ProjContextProject(ProjContext_t* context);
ErrorKind ProjContextProjectByStrip(ProjContext_t* context);
ErrorKind ProjContextProjectByBoxModel(ProjContext_t* context);
// Prepares, then walks the segment with a fixed XY step into the sink.
ErrorKind ProjContextProjectStep(double step, ProjContext_t* context);
// Prepares and positions the context's start record; nothing goes to the sink.
ErrorKind ProjContextPositionStart(ProjContext_t* context);
// Drops the tool at the position's path point through the prepared
// structures: status TPOS_STATUS_POINT, TPOS_F_VALID set on contact; with
// neither strip nor segment grid the position is left unpositioned (0).
// The position callback of the walk (data: the context).
ErrorKind ProjContextPositionPoint(void* context, TposResult_t* position);
// One position at a point, through a temporary context over a short
// segment along the direction.
ErrorKind ProjPositionAtPoint(ProjSetup_t* setup, const Vec3_t* point, const Vec3_t* direction, TposResult_t* out);

// The last valid position between a valid one and the segment's end
// (atEnd non-zero) or start, within tolerance in XY; out = valid and
// found 0 when the end is near or valid itself.
void ProjContextFindValidLimit(int32_t atEnd, double tolerance, ProjContext_t* context, const TposResult_t* valid,
                               TposResult_t* out, int32_t* found);
// Narrows first and second (both valid) to closer than tolerance in XY
// around a change that changed(data, ...) sees; found 0 when a midpoint has
// no contact or the change vanishes.
ErrorKind ProjContextBisectChange(double tolerance, ProjContext_t* context, void* data, ProjChangeTest_t changed,
                                  TposResult_t* first, TposResult_t* second, int32_t* found);
// Narrows first and second to closer than tolerance in XY around the place
// where the tool height crosses the level.
ErrorKind ProjContextBisectLevel(double level, double tolerance, ProjContext_t* context, TposResult_t* first,
                                 TposResult_t* second, int32_t* found);
// 1 when both are valid, their statuses are STEP_BEFORE and STEP_AFTER in
// either order and their path points are closer than distance in 3D.
int32_t ProjPositionsNearPair(const TposResult_t* first, const TposResult_t* second, double distance);
// The default sink: appends a copy of the position to the Array_t of
// TposResult_t given as data.
ErrorKind ProjSinkAppend(void* array, TposResult_t* position);
// A segment-start callback: clears the Array_t given as data (when not null).
ErrorKind ProjSinkClear(void* array, TposResult_t* start);
