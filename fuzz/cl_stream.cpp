// Binary toolpath streams through the archive stream. The first byte modulo
// 6 chooses the reader: version 3, 2, 1, the 8-bit layout, the 8-bit layout
// read raw, the legacy layout; the rest of the input is the stream. A
// document read is walked, copied and freed; a failed read hands nothing out.
//
// A document read is written in the version-3 layout (the only one written),
// read back and written again: both writes must give the same bytes (for a
// document of another layout, once it has been through the version-3 reader).
// Records the version-3 layout has no code for (the legacy layout's dwell and
// old commands) are left out by the writer, so the document read back may
// hold fewer records, never more; the copy holds as many as the document.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cls
#include <cstdint>
#include <string>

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

ErrorKind ReadFrom(Reader read, const uint8_t* data, size_t size, ClsDocument_t** doc) {
  FuzzArchive in(data, size);
  FuzzArchiveInstall installed(&in);
  return read(nullptr, doc);
}

std::string Written(const ClsDocument_t* doc) {
  FuzzArchive out(nullptr, 0);
  FuzzArchiveInstall installed(&out);
  FUZZ_CHECK(ClsWriteStream(doc, nullptr) == ERR_OK);
  return out.written();
}

ClsDocument_t* ReadBack(const std::string& written) {
  ClsDocument_t* doc = nullptr;
  FUZZ_CHECK(ReadFrom(ClsReadStreamV3, reinterpret_cast<const uint8_t*>(written.data()), written.size(), &doc) ==
             ERR_OK);
  FUZZ_CHECK(doc != nullptr);
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Reader read = kReaders[data[0] % 6];
  ClsDocument_t* doc = nullptr;
  const ErrorKind rc = ReadFrom(read, data + 1, size - 1, &doc);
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
  // Read back in the version-3 layout, a document of another layout takes
  // that reader's forms (a paint colour becomes a move-kind marker): it is
  // written once more, and from then on nothing may change.
  std::string written = Written(doc);
  ClsDocument_t* again = ReadBack(written);
  FUZZ_CHECK(CountRecords(again) <= n);
  if (read != ClsReadStreamV3) {
    written = Written(again);
    ClsDestroy(&again);
    again = ReadBack(written);
  }
  FUZZ_CHECK_EQUAL_TEXT(written, Written(again));
  ClsDestroy(&again);
  ClsDestroy(&doc);
  return 0;
}
