// The temporary-file record of a simulation state: a file that holds a saved
// cutting-simulation state of a stock, named by a wide path. Every machining
// operation owns one (stockTemp of Mop_t); it names no file until the
// simulation saves one.
#pragma once

#include <cstdint>

#include "base/error.h"

// The stock of a simulation; its record comes with the simulation.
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
