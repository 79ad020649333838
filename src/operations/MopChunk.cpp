/*
 * Overwrites a 32-bit value at an earlier stream position and moves 16-bit values as two bytes,
 * low byte first.
 */
#include "operations/internal/MopChunk.h"

bool MopChunkPatchCount(FILE* file, int32_t position, int32_t value) {
  const int32_t end = StreamTell(file);
  if (end < 0 || StreamSeek(file, position, SEEK_SET) != 0) return false;
  const bool written = StreamPutI32(file, value);
  // Runs even after a failed write, so the stream returns to its entry position.
  const bool back = StreamSeek(file, end, SEEK_SET) == 0;
  return written && back;
}

bool MopChunkPutU16(FILE* file, int32_t value) {
  // Keeps the low 16 bits: -1 reads back as 65535.
  const uint16_t low = static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu);
  const uint8_t bytes[2] = {static_cast<uint8_t>(low & 0xFFu), static_cast<uint8_t>(low >> 8)};
  return StreamWrite(bytes, 1, 2, file) == 2;
}

bool MopChunkGetU16(FILE* file, int32_t* value) {
  uint8_t bytes[2];
  if (StreamRead(bytes, 1, 2, file) != 2) return false;
  *value = static_cast<int32_t>(bytes[0]) | (static_cast<int32_t>(bytes[1]) << 8);
  return true;
}
