// The stock record and the temporary-file record of a simulation state.
//
// The stock is the raw material the operations cut: its kind, box, triangle
// geometry and simulation settings; the drivers ask it for its box. The
// temporary-file record names a file that holds a saved cutting-simulation
// state of a stock; every machining operation owns one (stockTemp of Mop_t),
// and it names no file until the simulation saves one.
#pragma once

#include <cstdint>

#include "base/box.h"
#include "base/error.h"
#include "base/vec.h"
#include "trace/trace.h"

struct Stock_t;

constexpr int kStockTempPathCapacity = 1024;

struct StockTempFile_t {
  Stock_t* owner;  // not owned; null until a state is saved
  int32_t stamp;   // session stamp when the file was written or read
  char16_t path[kStockTempPathCapacity];
};

// A zero-filled record: no owner, no path.
ErrorKind StockTempFileCreate(StockTempFile_t** out);
// Deletes the named file when there is a path, frees the record and nulls
// the handle.
void StockTempFileFree(StockTempFile_t** file);
// 1 when the record has an owner and a path and the file can be read.
int32_t StockTempFileExists(const StockTempFile_t* file);
// Deletes the file when it exists; owner and stamp become null and 0, the
// path stays.
void StockTempFileClear(StockTempFile_t* file);

struct Geom_t;
struct CutSim_t;
struct Gbuff_t;

// Stock types that build no geometry of their own: the offset stock.
constexpr int32_t kStockTypeOffset = 4;
constexpr int kStockNameCapacity = 1024;

// The stock the operations cut (its building, session and Z-map come with
// the simulation): its kind, box, triangle geometry and settings.
struct Stock_t {
  int32_t type;
  int32_t metric;
  int32_t quality;
  int32_t fixedResolution;
  double resolution;
  Box_t box;
  Vec3_t margins;   // type 1
  double offset;    // type 4: distance around the part
  Geom_t* geometry;  // owned
  double extrusionZ[2];  // type 6
  CutSim_t* session;     // owned
  int32_t stamp;
  int32_t valid;  // 1 once built
  char16_t name[kStockNameCapacity];
  Trace_t* profile;  // types 9-12; owned
  Gbuff_t* zmap;
  int32_t ownsZmap;
  StockTempFile_t* tempFile;         // owned
  StockTempFile_t* currentTempFile;  // not owned
};

// The box of the stock's geometry in the frame (null: as stored); -2 for a
// stock other than the offset stock without geometry. The offset stock
// takes the part box when given, else its geometry's box (nothing without
// either), grown by its offset on all six sides.
ErrorKind StockGetBox(const CvFrame_t* frame, const Box_t* partBox, const Stock_t* stock, Box_t* out);
// valid; 0 for null.
int32_t StockIsValid(const Stock_t* stock);
