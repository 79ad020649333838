#include "operations/MopVisualSettings.h"

#include "base/stream.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/MopVisualSettings";

}  // namespace

ErrorKind MopVisualSettingsWrite(const MopVisualSettings_t* settings, FILE* stream) {
  if (!MopChunkHasStream(stream) || settings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const uint8_t bytes[3] = {settings->red, settings->green, settings->blue};
  if (!StreamPutI32(stream, kMopVisualSettingsVersion) || StreamWrite(bytes, 1, 3, stream) != 3) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind MopVisualSettingsRead(MopVisualSettings_t* settings, FILE* stream) {
  if (!MopChunkHasStream(stream) || settings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kMopVisualSettingsVersion) return ErrorFail(ERR_FAILED, kSrc);
  uint8_t bytes[3];
  if (StreamRead(bytes, 1, 3, stream) != 3) return ErrorFail(ERR_READ, kSrc);
  settings->red = bytes[0];
  settings->green = bytes[1];
  settings->blue = bytes[2];
  return ERR_OK;
}
