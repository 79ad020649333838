// Clean-up of the kit's sites on its integer grid, before the diagram is built.
//
// The diagram builder needs sites that meet only at shared end points: no
// point on the inside of a segment, no two segments crossing or overlapping,
// no segment of length zero, no point given twice. VroniCleanSites makes the
// site set so, working only with exact integer tests: coincident points are
// merged, zero-length and repeated segments dropped, and every segment split
// at the crossings, touching end points, single points and overlaps it has
// with the others. A crossing is rounded to the grid, which may bend the
// pieces onto new crossings, so the pieces are tested again until none is
// left; after a fixed number of rounds the set counts as unresolvable.
//
// The caller owns the tables; the function rewrites them in place.
#pragma once

#include <cstdint>
#include <vector>

#include "base/error.h"

// A point of the grid; coordinates lie in 0 to 2^30 so that every product of
// two coordinate differences fits a 64-bit integer.
struct VroniGridPoint_t {
  int64_t x, y;
  int32_t arc;  // arc whose chords meet here (not at the arc's ends), else -1
};

// A segment between two points of the point table, in its given direction.
struct VroniGridSegment_t {
  int32_t p0, p1;
  int32_t arc;  // arc this segment is a chord of, else -1
};

// Largest grid coordinate.
constexpr int64_t kVroniGridSize = int64_t(1) << 30;

// Rewrites the tables as described above. `singles` lists the points that are
// sites of their own; on return it holds each remaining single point once and
// none that is a segment's end point. Points keep their indices (merged ones
// stay in the table unused) and split points are appended. Answers
// ERR_DEGENERATE when the crossings do not settle, ERR_BAD_ARG for an index
// or coordinate outside the grid, ERR_NO_MEMORY when a table cannot grow.
ErrorKind VroniCleanSites(std::vector<VroniGridPoint_t>* points, std::vector<VroniGridSegment_t>* segments,
                          std::vector<int32_t>* singles);
