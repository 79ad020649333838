/*
 * Moves tool record fields between memory and the archive stream, one fixed-size piece at a time.
 * The methods take no position: fields follow each other in the stream, so the order of calls is
 * the layout of the record. Texts pass through stack buffers of kToolFieldMaxUnits, so a size
 * outside that limit fails before the stream is touched.
 */
#include "tools/ToolFields.h"

#include "base/UStr.h"
#include "tools/Tool.h"

void ToolFieldReader::I32(int32_t* v) {
  if (ok && !StreamGetI32(f, v)) ok = false;
}

void ToolFieldReader::F64(double* v) {
  if (ok && !StreamGetF64(f, v)) ok = false;
}

void ToolFieldReader::Skip(int32_t count, size_t size) {
  unsigned char b[8];
  for (int32_t i = 0; ok && i < count; ++i) {
    // The scratch buffer holds 8 bytes, so a wider field fails instead of overrunning it; a count
    // of 0 or less reads nothing.
    if (size > sizeof b || StreamRead(b, size, 1, f) != 1) ok = false;
  }
}

void ToolFieldReader::Text(char16_t* field, int32_t units) {
  if (!ok) return;
  if (units < 1 || units > kToolFieldMaxUnits) {
    ok = false;
    return;
  }
  unsigned char bytes[2 * kToolFieldMaxUnits];
  const size_t n = 2 * static_cast<size_t>(units);
  if (StreamRead(bytes, 1, n, f) != n) {
    ok = false;
    return;
  }
  char16_t text[kToolFieldMaxUnits + 1] = {};
  // Low byte first: the bytes 0xAC 0x20 give 0x20AC. The extra zeroed unit in the buffer ends a
  // text that fills its whole field.
  for (int32_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  ToolTextCopy(field, static_cast<size_t>(units), text);
}

void ToolFieldReader::Ansi(char16_t* field, int32_t units, int32_t bytes) {
  if (!ok) return;
  if (units < 1 || bytes < 1 || bytes > kToolFieldMaxUnits) {
    ok = false;
    return;
  }
  char raw[kToolFieldMaxUnits];
  if (StreamRead(raw, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
    ok = false;
    return;
  }
  char16_t text[kToolFieldMaxUnits + 1] = {};
  UStrFromAnsiN(raw, bytes, text, kToolFieldMaxUnits + 1);
  ToolTextCopy(field, static_cast<size_t>(units), text);
}

void ToolFieldWriter::I32(int32_t v) {
  if (ok && !StreamPutI32(f, v)) ok = false;
}

void ToolFieldWriter::F64(double v) {
  if (ok && !StreamPutF64(f, v)) ok = false;
}

void ToolFieldWriter::Zeros(int32_t count, size_t size) {
  const unsigned char zero[8] = {};
  for (int32_t i = 0; ok && i < count; ++i) {
    if (size > sizeof zero || StreamWrite(zero, size, 1, f) != 1) ok = false;
  }
}

void ToolFieldWriter::Text(const char16_t* field, int32_t units) {
  if (!ok) return;
  if (units < 1 || units > kToolFieldMaxUnits) {
    ok = false;
    return;
  }
  unsigned char bytes[2 * kToolFieldMaxUnits];
  // Splits each unit low byte first, the inverse of ToolFieldReader::Text.
  for (int32_t i = 0; i < units; ++i) {
    bytes[2 * i] = static_cast<unsigned char>(field[i] & 0xff);
    bytes[2 * i + 1] = static_cast<unsigned char>(field[i] >> 8);
  }
  const size_t n = 2 * static_cast<size_t>(units);
  if (StreamWrite(bytes, 1, n, f) != n) ok = false;
}
