// Turning and knife tool records and the binary tool lists, through the
// archive stream. The first byte chooses: its value modulo 5 the reader
// (turning record, turning record in the older 8-bit form, knife record,
// tool list, milling-only tool list), its value divided by 5, modulo 6, the
// record version of the tool list (2.0, 2.5, 4, 5, 6, 7); the rest of the
// input is the stream.
//
// Whatever reads is written (the turning writer has one form, the list
// writer the newest milling and hole-making layout), read back by the
// matching reader of that form and written again: both writes must give
// the same bytes.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_tools
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzRoundTrip.h"
#include "tools/KnifeTool.h"
#include "tools/TTool.h"
#include "tools/Tool.h"

namespace {

constexpr double kVersions[] = {2.0, 2.5, 4.0, 5.0, 6.0, 7.0};
constexpr double kNewest = 7.0;

enum Reader { kTurn, kTurnAnsi, kKnife, kList, kMillingList, kReaderCount };

struct Read {
  TTool_t* turn = nullptr;
  std::unique_ptr<CKnifeTool> knife;
  ToolListNode_t* list = nullptr;
  bool any() const { return turn != nullptr || knife != nullptr || list != nullptr; }
  ~Read() {
    if (turn != nullptr) TToolFree(&turn);
    ToolListFree(&list);
  }
};

ErrorKind ReadFrom(const uint8_t* data, size_t size, int reader, double version, Read* out) {
  return FuzzArchiveRead(data, size, [&](FILE* stream) -> ErrorKind {
    switch (reader) {
      case kTurn: return TToolRead(version, stream, &out->turn);
      case kTurnAnsi: return TToolReadAnsi(version, stream, &out->turn);
      case kKnife: {
        out->knife = std::make_unique<CKnifeTool>();
        const ErrorKind rc = out->knife->Read(stream);
        if (rc != ERR_OK) out->knife.reset();
        return rc;
      }
      case kList: return ToolListRead(version, stream, nullptr, 0, &out->list);
      default: return ToolListReadMilling(stream, nullptr, 0, &out->list);
    }
  });
}

// The reader that takes back what the writer gives.
int WrittenFormReader(int reader) {
  switch (reader) {
    case kTurnAnsi: return kTurn;
    case kMillingList: return kList;
    default: return reader;
  }
}

std::string Written(const Read& r) {
  return FuzzArchiveWritten([&](FILE* stream) {
    ErrorKind rc = ERR_OK;
    if (r.turn != nullptr) rc = TToolWrite(stream, r.turn);
    if (r.knife != nullptr) rc = r.knife->Write(stream);
    if (r.list != nullptr) rc = ToolListWrite(stream, r.list);
    return rc;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % kReaderCount;
  const double version = kVersions[(data[0] / kReaderCount) % 6];
  Read first;
  const ErrorKind rc = ReadFrom(data + 1, size - 1, reader, version, &first);
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) {
    FUZZ_CHECK(!first.any());
    return 0;
  }
  if (!first.any()) return 0;  // an empty list, or a list of dropped entries
  const std::string written = Written(first);
  Read second;
  const ErrorKind again = ReadFrom(reinterpret_cast<const uint8_t*>(written.data()), written.size(),
                                   WrittenFormReader(reader), kNewest, &second);
  FuzzCheckReadsBack(again, reader, version);
  FUZZ_CHECK_EQUAL_TEXT(written, Written(second));
  return 0;
}
