// Text CL files: the reader on a stream, then what the posting run does with
// every record it reads: a deep copy of the document and the listing line of
// each record.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cls
// Seeds: examples/*.cl tests/data/cl/*.cl
#include <cstdint>
#include <cstdio>

#include "cls/CLS.h"
#include "cls/ClsPrint.h"
#include "cls/ClsTextRead.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"

namespace {

bool Terminated(const char16_t* text, int capacity) {
  for (int i = 0; i < capacity; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

// What holds for every record the reader makes, whatever the input.
void CheckRecord(const CLSToolOp_t* r) {
  FUZZ_CHECK(r->type >= CLS_REC_RAPID && r->type <= CLS_REC_FEED_CHANGE);
  if (r->type != CLS_REC_RAPID && r->type != CLS_REC_MARKER) FUZZ_CHECK(r->payload != nullptr);
  switch (r->type) {
    case CLS_REC_COMMAND: {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      FUZZ_CHECK(Terminated(c->major, kClsWordCapacity));
      FUZZ_CHECK(Terminated(c->minor, kClsMinorCapacity));
      break;
    }
    case CLS_REC_FEDRAT:
    case CLS_REC_FEDSET:
      FUZZ_CHECK(Terminated(static_cast<const ClsFedrat_t*>(r->payload)->unit, kClsUnitCapacity));
      break;
    case CLS_REC_ROTAXIS: {
      const auto* a = static_cast<const ClsRotAxis_t*>(r->payload);
      FUZZ_CHECK(Terminated(a->primaryDirection, kClsShortWordCapacity));
      FUZZ_CHECK(Terminated(a->secondaryDirection, kClsShortWordCapacity));
      break;
    }
    default:
      break;
  }
}

int CountRecords(const ClsDocument_t* doc) {
  int n = 0;
  const CLSToolOp_t* r = doc->records;
  if (r != nullptr) {
    do {
      ++n;
      r = ClsNext(r);
    } while (r != doc->records);
  }
  return n;
}

FILE* Discard() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* in = FuzzOpenMemory(data, size);
  if (in == nullptr) return 0;
  ClsDocument_t* doc = nullptr;
  const ErrorKind rc = ClsReadText(in, &doc);
  std::fclose(in);
  FUZZ_CHECK(rc == 0 || rc == ERR_NO_MEMORY);
  if (rc == 0) FUZZ_CHECK(doc != nullptr);
  if (doc == nullptr) return 0;

  FUZZ_CHECK(Terminated(doc->name, kClsNameCapacity));
  FUZZ_CHECK(Terminated(doc->toolName, kClsToolNameCapacity));
  const CLSToolOp_t* r = doc->records;
  if (r != nullptr) {
    do {
      CheckRecord(r);
      ClsPrintRecord(r, Discard());
      r = ClsNext(r);
    } while (r != doc->records);
  }

  ClsDocument_t* copy = nullptr;
  if (ClsCopy(doc, &copy) == 0) FUZZ_CHECK(CountRecords(copy) == CountRecords(doc));
  ClsDestroy(&copy);
  ClsDestroy(&doc);
  return 0;
}
