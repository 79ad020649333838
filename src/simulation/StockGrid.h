// The stock grid file: the Z-map back end's saved state, the heights and
// flag words of the session's Z-map with its stamp and, when the Z-map has a
// display triangulation, that triangulation's texture coordinates. Binary,
// little-endian, no header: the cell counts are those of the live Z-map,
// which a file read back must match exactly.
//
//   int32 stamp | nx*ny float32 heights | nx*ny int32 flag words |
//   int32 triangulation flag (0 or 1) | when 1: 6*nx*ny (float32, float32)
//   top coordinates, the same for the floor, float64 lowest and highest
//   height, int32 stamp of the triangulation | trailer: the bytes "QZC1",
//   uint64 checksum of everything before the trailer
//
// Cell (ix, iy) is at index ix * ny + iy. A file is written beside its
// target and renamed over it once complete, so a failed write never leaves
// a half-written file under the target's name. A file's length is checked
// against the live counts first; it is read into the session's reader arrays
// (CutSimScratch_t), which change places with the Z-map's own only once
// every part has been read and judged, so a failed read leaves the live
// Z-map as it was. A saved state is refused when its checksum does not
// match (any one byte changed anywhere is found), or when a height is not
// finite or lies above the stock's top (the Z-map's zMax): no cut raises a
// cell. A file of the length without the trailer (written before it) is
// read as before, its heights judged all the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"

struct Stock_t;

// The longest path (UTF-16 units) a grid or temp file may have.
constexpr int kStockGridMaxPath = 1023;

// The folder of a system (UTF-8) path, where a file beside it is made: "."
// for a bare name, "/" for a name in the root.
std::string StockGridFolder(const std::string& path);

// Bytes of a grid file for a Z-map of `cells` nodes, without and with the
// triangulation part (the trailer included).
int64_t StockGridFileBytes(int64_t cells, bool withTriangulation);

// Writes the session Z-map's grid file to path. 0 for a null stock;
// ERR_BAD_ARG without session Z-map (or heights), for an empty path or one
// longer than kStockGridMaxPath; ERR_WRITE when the file cannot be made or a
// write falls short (the target is then as it was).
ErrorKind StockGridWriteFile(Stock_t* stock, const char16_t* path);
// Reads a grid file into the session's Z-map. 0 for a null stock;
// ERR_BAD_ARG without session Z-map or when the file does not exist;
// ERR_READ when it cannot be opened, its length is not that of the live
// counts (with or without the triangulation its flag announces, with or
// without the trailer), the flag is neither 0 nor 1, a read comes short,
// the checksum or its mark does not match or a height is out of range: the
// Z-map is then unchanged. A triangulation in the file read into a Z-map
// without one is passed over after the flag (summed all the same; heights,
// flags and stamp restored; 0).
ErrorKind StockGridReadFile(Stock_t* stock, const char16_t* path);

// Stamp, heights and flag words alone on a stream the caller opened, with
// no trailer. 0 for a null stock; ERR_BAD_ARG for a null stream or no
// session Z-map; ERR_WRITE / ERR_READ on short transfers and, reading,
// heights out of range (a failed read changes nothing).
ErrorKind StockGridWrite(Stock_t* stock, FILE* f);
ErrorKind StockGridRead(Stock_t* stock, FILE* f);
