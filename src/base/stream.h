// Archive stream wrappers.
//
// The part-archive records are written and read field by field through these
// four calls instead of the C library's. Each forwards to the C library on the
// given FILE*, or, while a host has installed a replacement stream for the
// whole process, to that object, which then stands in for the file (the FILE*
// is ignored and may be null). The replacement is not owned here: the host
// keeps it alive while it is installed and removes it with
// StreamSetOverride(nullptr).
//
// Values pass in the machine's byte order (little-endian), with no tags and
// nothing between fields. Record readers compare the count StreamRead returns
// with the count asked for and report ERR_READ on a shortfall; writers do the
// same with ERR_WRITE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class CArchiveStream {
 public:
  virtual ~CArchiveStream() = default;
  // origin: 0 start, 1 current, 2 end (as for fseek); 0 on success.
  virtual int Seek(int32_t offset, int32_t origin) = 0;
  virtual int32_t Tell() = 0;
  // Number of whole elements read / written.
  virtual size_t Read(void* buffer, size_t elementSize, size_t count) = 0;
  virtual size_t Write(const void* data, size_t elementSize, size_t count) = 0;
};

int StreamSeek(FILE* file, int32_t offset, int32_t origin);
int32_t StreamTell(FILE* file);
size_t StreamRead(void* buffer, size_t elementSize, size_t count, FILE* file);
size_t StreamWrite(const void* data, size_t elementSize, size_t count, FILE* file);

// One little-endian field of an archive record, whole or not at all: false
// when the stream gives or takes fewer bytes than the field has.
bool StreamPutI32(FILE* file, int32_t value);
bool StreamPutF64(FILE* file, double value);
bool StreamGetI32(FILE* file, int32_t* value);
bool StreamGetF64(FILE* file, double* value);

CArchiveStream* StreamGetOverride();
// Installs the replacement (null removes it); takes effect for every
// following wrapper call. Meant to be set before archive work starts.
void StreamSetOverride(CArchiveStream* stream);
// Back to the start-up state (no replacement), for tests.
void StreamResetForTests();
