// Field-by-field reading and writing of the binary tool records that have no
// version-dependent layout (turning, specific and knife tools): little-endian
// numbers and fixed text fields through the archive stream wrappers. A reader
// or writer remembers its first failure and does nothing after it, so a
// record's fields are listed once, in order, and the result checked at the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/stream.h"

// Largest text field of a tool record, in units.
constexpr int32_t kToolFieldMaxUnits = 1024;

struct ToolFieldReader {
  FILE* f;
  bool ok = true;

  void I32(int32_t* v);
  void F64(double* v);
  // count fields of size bytes, read and dropped.
  void Skip(int32_t count, size_t size);
  // A field of `units` UTF-16 units; it need not hold a terminator: it is
  // cut to the field and zero past its end.
  void Text(char16_t* field, int32_t units);
  // A field of `bytes` Windows-1252 bytes into a field of `units` units.
  void Ansi(char16_t* field, int32_t units, int32_t bytes);
};

struct ToolFieldWriter {
  FILE* f;
  bool ok = true;

  void I32(int32_t v);
  void F64(double v);
  void Zeros(int32_t count, size_t size);
  // The whole field, terminator and what follows it included.
  void Text(const char16_t* field, int32_t units);
};
