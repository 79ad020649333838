// The Z-map record of the part archive: a Gbuff_t's header, its heights and
// its cell flag words, embedded in the stock record and the session record.
// Little-endian, no padding, through the archive stream wrappers.
//
//   int32 stamp, int32 mode word (source), int32 layer flags,
//   float64 x0, x1, y0, y1, lowest and highest height, float64 cell size,
//   float64 cell size along x and along y, int32 nx, ny, float64 tolerance,
//   float64 base height, float64 floor value,
//   nx*ny heights (float64 in the double form, float32 in the float form),
//   cell (ix, iy) at index ix*ny + iy, then nx*ny int32 cell flag words.
//
// No display triangulation and no layer other than heights and flags is
// stored. Readers check the stored counts, ranges and cell size before they
// allocate anything (ERR_READ for a grid that is empty, beyond
// kZmapMaxCells, not finite, not ordered or not consistent with its cell
// size); stored heights are kept as they are, NaN included. A reader hands
// out a new buffer only on success; on failure everything read is freed.
#pragma once

#include <cstdio>

#include "base/error.h"

struct Gbuff_t;

// Writers: nothing (and 0) for a null buffer; ERR_WRITE on a short write.
ErrorKind StockArchiveWriteGbuffDouble(FILE* stream, const Gbuff_t* zmap);
ErrorKind StockArchiveWriteGbuffFloat(FILE* stream, const Gbuff_t* zmap);
// Readers: ERR_READ on a short read or a refused header, ERR_NO_MEMORY.
ErrorKind StockArchiveReadGbuffDouble(FILE* stream, Gbuff_t** out);
ErrorKind StockArchiveReadGbuffFloat(FILE* stream, Gbuff_t** out);
