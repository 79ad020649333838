// The two halves of a height buffer's set-up: the layers made ready
// (GBUFF.cpp) and the part scanned into them (GbuffSetup.cpp, above the
// rasteriser).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error.h"
#include "buffers/GBUFF.h"

// The reuse test, the node counts, the record's fields and the layers asked
// for. ready: true when nothing is left to do (the request was reused, or
// only a stamp was asked for); false when the heights are still to be
// scanned and the stamp drawn.
ErrorKind GbuffPrepareLayers(uint32_t layers, const Geom_t* part, const GbuffRange_t* rect, double floorValue,
                             double step, double tolerance, Gbuff_t* gb, bool* ready);

// A set-up that failed leaves the buffer reset and marked invalid; rc is
// passed back.
ErrorKind GbuffFailSetup(ErrorKind rc, Gbuff_t* gb);

// Zero-filled array of count elements of size bytes, or null (also for a
// count of 0 or one whose size does not fit).
void* GbuffAllocZero(int64_t count, size_t size);

// Frees the per-node arrays (heights, cells, spare layer, flag words).
void GbuffReleaseNodeArrays(Gbuff_t* gb);
