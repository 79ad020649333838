#include "simulation/Stock.h"

#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "surface/Geom.h"

namespace {

constexpr const char* kSrc = "src/Stock";

void DeleteFile(const StockTempFile_t* file) {
  if (file->path[0] != u'\0') FileRemove(file->path);
}

}  // namespace

ErrorKind StockTempFileCreate(StockTempFile_t** out) {
  if (out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  *out = static_cast<StockTempFile_t*>(std::calloc(1, sizeof(StockTempFile_t)));
  return *out == nullptr ? ErrorFail(ERR_NO_MEMORY, kSrc) : ERR_OK;
}

void StockTempFileFree(StockTempFile_t** file) {
  if (file == nullptr || *file == nullptr) return;
  DeleteFile(*file);
  std::free(*file);
  *file = nullptr;
}

int32_t StockTempFileExists(const StockTempFile_t* file) {
  if (file == nullptr || file->owner == nullptr || file->path[0] == u'\0') return 0;
  return FileExists(file->path) != 0 ? 1 : 0;
}

void StockTempFileClear(StockTempFile_t* file) {
  if (file == nullptr) return;
  if (file->path[0] != u'\0' && FileExists(file->path) != 0) DeleteFile(file);
  file->owner = nullptr;
  file->stamp = 0;
}

ErrorKind StockGetBox(const CvFrame_t* frame, const Box_t* partBox, const Stock_t* stock, Box_t* out) {
  if (stock == nullptr || out == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  BoxInitEmpty(out);
  if (stock->type != kStockTypeOffset) {
    if (stock->geometry == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
    const ErrorKind rc = GeomBoxInFrame(frame, stock->geometry, out);
    return rc == ERR_OK ? ERR_OK : ErrorFail(rc, kSrc);
  }
  if (partBox != nullptr) {
    *out = *partBox;
  } else if (stock->geometry != nullptr) {
    const ErrorKind rc = GeomBoxInFrame(frame, stock->geometry, out);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  } else {
    return ERR_OK;
  }
  for (int a = 0; a < 3; ++a) {
    out->min[a] -= stock->offset;
    out->max[a] += stock->offset;
  }
  return ERR_OK;
}

int32_t StockIsValid(const Stock_t* stock) { return stock == nullptr ? 0 : stock->valid; }
