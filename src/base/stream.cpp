/*
 * Sends seek, tell, read and write calls to the installed replacement stream or, without one, to
 * the C library on the given FILE*. The four field helpers go through the read and write wrappers,
 * so they follow the same switch. The pointer is process-wide and unlocked, so a change in
 * mid-record would split that record between two streams.
 */
#include "base/stream.h"

#include <cstring>

#include <climits>

namespace {
// Plain process-wide pointer: installed once by a host before archive work.
CArchiveStream* g_override = nullptr;
}  // namespace

int StreamSeek(FILE* file, int32_t offset, int32_t origin) {
  if (g_override != nullptr) return g_override->Seek(offset, origin);
  if (file == nullptr) return -1;
  return std::fseek(file, offset, origin);
}

int32_t StreamTell(FILE* file) {
  if (g_override != nullptr) return g_override->Tell();
  if (file == nullptr) return -1;
  const long position = std::ftell(file);
  // Positions are 32-bit in the archive; a larger one cannot be reported.
  if (position < 0 || position > INT32_MAX) return -1;
  return static_cast<int32_t>(position);
}

size_t StreamRead(void* buffer, size_t elementSize, size_t count, FILE* file) {
  if (g_override != nullptr) return g_override->Read(buffer, elementSize, count);
  // Null arguments are caught only on this path; a replacement stream gets them unchecked.
  if (file == nullptr || buffer == nullptr) return 0;
  return std::fread(buffer, elementSize, count, file);
}

size_t StreamWrite(const void* data, size_t elementSize, size_t count, FILE* file) {
  if (g_override != nullptr) return g_override->Write(data, elementSize, count);
  if (file == nullptr || data == nullptr) return 0;
  return std::fwrite(data, elementSize, count, file);
}

CArchiveStream* StreamGetOverride() { return g_override; }

void StreamSetOverride(CArchiveStream* stream) { g_override = stream; }

void StreamResetForTests() { g_override = nullptr; }

bool StreamPutI32(FILE* file, int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  // Shifting fixes the byte order whatever the machine: 258 (0x102) is stored as 02 01 00 00.
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  return StreamWrite(b, sizeof b, 1, file) == 1;
}

bool StreamPutF64(FILE* file, double value) {
  uint64_t u;
  std::memcpy(&u, &value, sizeof u);
  unsigned char b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
  // The field counts as one element, so a partly written one gives 0 and false.
  return StreamWrite(b, sizeof b, 1, file) == 1;
}

bool StreamGetI32(FILE* file, int32_t* value) {
  unsigned char b[4];
  if (StreamRead(b, sizeof b, 1, file) != 1) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
  *value = static_cast<int32_t>(u);
  return true;
}

bool StreamGetF64(FILE* file, double* value) {
  unsigned char b[8];
  // On a short read *value keeps its old content.
  if (StreamRead(b, sizeof b, 1, file) != 1) return false;
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
  std::memcpy(value, &u, sizeof u);
  return true;
}
