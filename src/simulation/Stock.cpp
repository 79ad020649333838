#include "simulation/Stock.h"

#include <cstdlib>
#include <cstring>

#include "base/UStr.h"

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
