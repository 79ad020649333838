/*
 * Stores an operation's display colour as a small versioned record and reads it back, accepting
 * only the one version it writes.
 */
#include "operations/MopVisualSettings.h"

#include "base/record.h"
#include "base/stream.h"
#include "operations/internal/MopChunk.h"

namespace {

constexpr const char* kSrc = "src/MopVisualSettings";

// The colour behind the version, a byte a component.
using V = MopVisualSettings_t;
// With one byte for each component the whole record takes 4 + 3 = 7 bytes.
constexpr RecordField_t kColourFields[] = {RECORD_INT(V, red, 1), RECORD_INT(V, green, 1), RECORD_INT(V, blue, 1)};
constexpr RecordDesc_t kColourDesc = {"MopVisualSettings_t", kColourFields, 3, sizeof(V)};
static_assert(RecordDescValid(kColourDesc));

}  // namespace

ErrorKind MopVisualSettingsWrite(const MopVisualSettings_t* settings, FILE* stream) {
  if (!MopChunkHasStream(stream) || settings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  // The version serves twice: as the stored number and as the layout the colour is written with.
  if (!StreamPutI32(stream, kMopVisualSettingsVersion) ||
      RecordWrite(&kColourDesc, kMopVisualSettingsVersion, stream, settings) != ERR_OK) {
    return ErrorFail(ERR_WRITE, kSrc);
  }
  return ERR_OK;
}

ErrorKind MopVisualSettingsRead(MopVisualSettings_t* settings, FILE* stream) {
  if (!MopChunkHasStream(stream) || settings == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  int32_t version = 0;
  if (!StreamGetI32(stream, &version)) return ErrorFail(ERR_READ, kSrc);
  if (version != kMopVisualSettingsVersion) return ErrorFail(ERR_FAILED, kSrc);
  MopVisualSettings_t colour;
  // Reading into a local keeps the caller's colour intact when the stream ends between two
  // components.
  if (RecordRead(&kColourDesc, version, RECORD_FORM_WIDE, stream, &colour) != ERR_OK) return ErrorFail(ERR_READ, kSrc);
  *settings = colour;
  return ERR_OK;
}
