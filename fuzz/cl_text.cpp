// Text CL files: the reader on a stream, then what the posting run does with
// every record it reads: a deep copy of the document and the listing line of
// each record.
//
// A document read is written as a machining operation by the text writer and
// read back; from then on a write, a read and a write again must give the
// same text twice.
//
// libFuzzer: -max_len=16384
// Libraries: qlw_cls
// Seeds: examples/*.cl tests/data/cl/*.cl
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/UStr.h"

#include "cls/CLS.h"
#include "cls/ClsPrint.h"
#include "cls/ClsTextRead.h"
#include "cls/ClsTextWrite.h"
#include "cls/MopRecord.h"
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

// The text the writer makes of the document as the toolpath of a milling
// operation without a tool statement.
std::string WrittenText(ClsDocument_t* doc) {
  ToolFeedsSpeeds_t feeds{};
  MopMillParams_t mill{};
  Mop_t mop{};
  mop.type = 1;
  mop.feeds = &feeds;
  mop.mill = &mill;
  mop.cl = doc;
  mop.rotarySign = 1;
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  if (f == nullptr) return {};
  const ErrorKind rc = ClsWriteText(0, 1, CLS_WRITE_HELICES | CLS_WRITE_SPIRALS, nullptr, 0, 0, 0, nullptr, nullptr,
                                    &mop, f);
  std::fclose(f);
  FUZZ_CHECK(rc == ERR_OK);
  std::string text(data, size);
  std::free(data);
  return text;
}

// True when the reader stood a line it could not take as a statement in for
// a marker record. Such a document is no program to write back: the marker
// holds the number of the line in the text it was read from, which the
// written text does not keep, and a written marker line reads back as an
// ordinary command.
bool HasUnreadableLine(const ClsDocument_t* doc) {
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return false;
  do {
    if (r->type == CLS_REC_COMMAND && r->payload != nullptr) {
      const auto* c = static_cast<const ClsCommand_t*>(r->payload);
      if (c->major != nullptr && UStrCompare(c->major, kClsUnreadableLine) == 0) return true;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return false;
}

bool HasRotary(const ClsDocument_t* doc) {
  const CLSToolOp_t* r = doc->records;
  if (r == nullptr) return false;
  do {
    switch (r->type) {
      case CLS_REC_ROTABL:
      case CLS_REC_ROTABL_TEXT:
      case CLS_REC_GOTO_AXIS:
      case CLS_REC_GOTO_MULTIAXIS:
      case CLS_REC_ROTAXIS: return true;
      default: break;
    }
    r = ClsNext(r);
  } while (r != doc->records);
  return false;
}

// The reader keeps an MSYS statement both as the document's frame and as a
// command, which the writer writes besides the frame's own MSYS: each round
// adds one. Everything else must come back as it was.
std::string WithoutFrames(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 5, "MSYS/") != 0) out.append(text, at, end - at);
    at = end;
  }
  return out;
}

ClsDocument_t* ReadBack(const std::string& text) {
  FILE* in = FuzzOpenMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (in == nullptr) return nullptr;
  ClsDocument_t* doc = nullptr;
  FUZZ_CHECK(ClsReadText(in, &doc) == ERR_OK);
  std::fclose(in);
  return doc;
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

  // The first read settles what the reader gives any text it reads (the
  // document's frame, defaults of statements left out), so the round trip
  // starts from what it reads back of the first write.
  // Rotary statements are left out of the round trip: the reader keeps their
  // angles in degrees as the file gives them, the writer takes the kernel's
  // radians.
  // Documents with unreadable lines are left out too (see HasUnreadableLine);
  // the settled read is checked for them as well, since a written document
  // may hold a line its reader cannot take.
  ClsDocument_t* settled = HasRotary(doc) || HasUnreadableLine(doc) ? nullptr : ReadBack(WrittenText(doc));
  if (settled != nullptr && HasUnreadableLine(settled)) ClsDestroy(&settled);
  if (settled != nullptr) {
    const std::string written = WrittenText(settled);
    ClsDocument_t* again = ReadBack(written);
    if (again != nullptr) FUZZ_CHECK_EQUAL_TEXT(WithoutFrames(written), WithoutFrames(WrittenText(again)));
    ClsDestroy(&again);
  }
  ClsDestroy(&settled);
  ClsDestroy(&doc);
  return 0;
}
