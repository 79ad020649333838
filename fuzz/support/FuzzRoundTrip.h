// The round trip of the archive record readers: what a first read hands out
// is written, read back by the reader of the written form and written again,
// and both writes must give the same bytes. The reads and writes go through
// an archive stream over memory installed for their span; the FILE* they are
// given only has to be non-null, since the installed stream stands in for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

// `read(FILE*)` over the bytes.
template <typename ReadFn>
ErrorKind FuzzArchiveRead(const uint8_t* data, size_t size, ReadFn read) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return read(stdin);
}

// What `write(FILE*)` writes; the write must succeed.
template <typename WriteFn>
std::string FuzzArchiveWritten(WriteFn write) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  const ErrorKind rc = write(stdin);
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

// The written form must read back (`again`, the second read's result).
inline void FuzzCheckReadsBack(ErrorKind again, int reader, double version) {
  if (again != ERR_OK) {
    std::fprintf(stderr, "reader %d at version %g: the written record reads back with %d\n", reader, version,
                 static_cast<int>(again));
  }
  FUZZ_CHECK(again == ERR_OK);
}
