// Archive records of milling and hole-making tools, single and as lists, in
// both text forms, through the archive stream. The first byte chooses: its
// value modulo 7 the reader (milling, milling 8-bit, hole-making, hole-making
// 8-bit, milling list, milling list 8-bit, hole-making list), its value
// divided by 7, modulo 6, the archive version (2.0, 2.5, 4, 5, 6, 7); the
// rest of the input is the stream.
//
// Whatever reads is written (the writer always writes the newest layout in
// the UTF-16 form), read back at the newest version and written again: both
// writes must give the same bytes.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_tools
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzRoundTrip.h"
#include "tools/ToolArchive.h"

namespace {

constexpr double kVersions[] = {2.0, 2.5, 4.0, 5.0, 6.0, 7.0};
constexpr double kNewest = 7.0;

enum Reader { kMill, kMillNarrow, kDrill, kDrillNarrow, kMillList, kMillListNarrow, kDrillList, kReaderCount };

struct Tools {
  MTool_t* mill = nullptr;
  DTool_t* drill = nullptr;
  MToolListNode_t* millList = nullptr;
  DToolListNode_t* drillList = nullptr;
  ~Tools() {
    MToolFree(&mill);
    DToolFree(&drill);
    MToolListFree(&millList);
    DToolListFree(&drillList);
  }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, double version, Tools* out) {
  return FuzzArchiveRead(data, size, [&](FILE* stream) -> ErrorKind {
    switch (reader) {
      case kMill: return MToolArchiveRead(version, stream, &out->mill);
      case kMillNarrow: return MToolArchiveReadNarrow(version, stream, &out->mill);
      case kDrill: return DToolArchiveRead(version, stream, &out->drill);
      case kDrillNarrow: return DToolArchiveReadNarrow(version, stream, &out->drill);
      case kMillList: return MToolListArchiveRead(version, stream, &out->millList);
      case kMillListNarrow: return MToolListArchiveReadNarrow(version, stream, &out->millList);
      default: return DToolListArchiveRead(version, stream, &out->drillList);
    }
  });
}

// The form the writer gives, and the reader of the newest version that
// reads it back.
int WideReader(int reader) {
  switch (reader) {
    case kMillNarrow: return kMill;
    case kDrillNarrow: return kDrill;
    case kMillListNarrow: return kMillList;
    default: return reader;
  }
}

std::string Written(const Tools& tools) {
  return FuzzArchiveWritten([&](FILE* stream) {
    ErrorKind rc = ERR_OK;
    if (tools.mill != nullptr) rc = MToolArchiveWrite(stream, tools.mill);
    if (tools.drill != nullptr) rc = DToolArchiveWrite(stream, tools.drill);
    if (tools.millList != nullptr) rc = MToolListArchiveWrite(stream, tools.millList);
    if (tools.drillList != nullptr) rc = DToolListArchiveWrite(stream, tools.drillList);
    return rc;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % kReaderCount;
  const double version = kVersions[(data[0] / kReaderCount) % 6];
  Tools first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, reader, version, &first);
  // A record the reader cannot take (short, or one whose outline cannot be
  // rebuilt) gives its failure code and hands nothing out.
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) {
    FUZZ_CHECK(first.mill == nullptr && first.drill == nullptr && first.millList == nullptr &&
               first.drillList == nullptr);
    return 0;
  }

  const std::string written = Written(first);
  if (written.empty()) return 0;  // an empty list: nothing was read
  Tools second;
  const ErrorKind again =
      ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(), WideReader(reader), kNewest, &second);
  FuzzCheckReadsBack(again, reader, version);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second));
  return 0;
}
