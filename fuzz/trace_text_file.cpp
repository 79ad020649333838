// The text trace file and the points file through their path readers: bit 0
// of the first byte chooses the reader (clear: TraceReadTextFile, set:
// TraceReadPointsFile); the rest of the input is the file.
//
// What the text reader reads is written with TraceWriteTextFile and read
// again; writing that gives the same bytes. The first write settles what the
// format changes (six decimals, arc marks of a file without a version line,
// blocks that print alike and are dropped), so the second read changes
// nothing.
//
// libFuzzer: -max_len=8192
// Libraries: qlw_trace
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "base/UStr.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "trace/traceTextFile.h"

namespace {

struct List {
  TraceListNode_t* l = nullptr;
  ~List() { TraceFreeList(&l); }
};

std::string Written(const TraceListNode_t* list) {
  const std::u16string path = FuzzFilePath("written.txt");
  FUZZ_CHECK(!path.empty());
  FUZZ_CHECK(TraceWriteTextFile(path.c_str(), list) == ERR_OK);
  std::ifstream in(UStrToUtf8(path.c_str()), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool points = (data[0] & 1) != 0;
  const std::u16string path = FuzzWriteFile("input.txt", data + 1, size - 1);
  if (path.empty()) return 0;
  List first;
  if (points) {
    FUZZ_CHECK(TraceReadPointsFile(path.c_str(), &first.l) == ERR_OK);
    return 0;
  }
  int32_t dropped = 0;
  const ErrorKind rc = TraceReadTextFile(path.c_str(), &first.l, &dropped);
  FUZZ_CHECK(rc == ERR_OK || rc == ERR_READ);
  if (rc != ERR_OK) return 0;

  const std::string once = Written(first.l);
  const std::u16string again = FuzzWriteFile("again.txt", reinterpret_cast<const uint8_t*>(once.data()), once.size());
  FUZZ_CHECK(!again.empty());
  List second;
  FUZZ_CHECK(TraceReadTextFile(again.c_str(), &second.l, &dropped) == ERR_OK);
  FUZZ_CHECK_EQUAL_TEXT(once, Written(second.l));
  return 0;
}
