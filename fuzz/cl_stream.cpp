// Binary toolpath streams through the archive stream. The first byte modulo
// 6 chooses the reader: version 3, 2, 1, the 8-bit layout, the 8-bit layout
// read raw, the legacy layout; the rest of the input is the stream. A
// document read is walked, copied and freed; a failed read hands nothing out.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cls
#include <cstdint>

#include "cls/CLS.h"
#include "cls/ClsStream.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

using Reader = ErrorKind (*)(FILE*, ClsDocument_t**);
constexpr Reader kReaders[] = {ClsReadStreamV3,     ClsReadStreamV2,        ClsReadStreamV1,
                               ClsReadStreamNarrow, ClsReadStreamNarrowRaw, ClsReadStreamLegacy};

int CountRecords(const ClsDocument_t* doc) {
  int n = 0;
  const CLSToolOp_t* r = doc->records;
  if (r != nullptr) {
    do {
      FUZZ_CHECK(r->type >= CLS_REC_RAPID && r->type <= CLS_REC_FEED_CHANGE);
      ++n;
      r = ClsNext(r);
    } while (r != doc->records);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader read = kReaders[data[0] % 6];
  ClsDocument_t* doc = nullptr;
  ErrorKind rc = 0;
  {
    FuzzArchive in(data + 1, size - 1);
    FuzzArchiveInstall installed(&in);
    rc = read(nullptr, &doc);
  }
  FUZZ_CHECK(rc <= ERR_OK);
  if (rc != ERR_OK) {
    FUZZ_CHECK(doc == nullptr);
    return 0;
  }
  if (doc == nullptr) return 0;
  const int n = CountRecords(doc);
  ClsDocument_t* copy = nullptr;
  if (ClsCopy(doc, &copy) == ERR_OK) FUZZ_CHECK(CountRecords(copy) == n);
  ClsDestroy(&copy);
  ClsDestroy(&doc);
  return 0;
}
