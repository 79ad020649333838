// Trace archive records through the archive stream: bit 0 of the first byte
// chooses the reader (clear: one trace, TraceArchiveRead; set: a trace list,
// TraceArchiveReadList), bit 1 the archive version (clear 3, without vertex
// flags; set 4, with them); the rest of the input is the stream.
//
// Whatever reads is written at the same version, read back and written
// again: both writes must give the same bytes. The reader's own changes
// (a vertex without a height gets z 0, empty records of a list are dropped,
// a list trace whose ends nearly meet is closed) are made by the first read,
// so the second read has nothing left to change.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_trace
#include <cstdint>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "trace/TraceArchive.h"

namespace {

// What a reader made: one trace or one list; either may be null (nothing read).
struct Read {
  Trace_t* trace = nullptr;
  TraceListNode_t* list = nullptr;
  ~Read() {
    if (trace != nullptr) RingDestroy(&trace);
    TraceFreeList(&list);
  }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, bool isList, double version, Read* out) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return isList ? TraceArchiveReadList(version, nullptr, &out->list) : TraceArchiveRead(version, nullptr, &out->trace);
}

std::string Written(const Read& read, bool isList, double version) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  const ErrorKind rc = isList ? TraceArchiveWriteList(version, nullptr, read.list)
                              : TraceArchiveWrite(version, nullptr, read.trace);
  FUZZ_CHECK(rc == ERR_OK);
  return out.written();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool isList = (data[0] & 1) != 0;
  const double version = (data[0] & 2) != 0 ? 4.0 : 3.0;
  Read first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, isList, version, &first);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ || rc == ERR_NO_MEMORY);
  if (rc != ERR_OK) return 0;

  const std::string written = Written(first, isList, version);
  Read second;
  FUZZ_CHECK(ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), isList, version, &second) ==
             ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second, isList, version));
  return 0;
}
