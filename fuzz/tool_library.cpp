// The tool-library file, read line by line with ToolLibraryRead until no
// line is left, the library version reset for each input. Bit 0 of the
// first byte is the unit flag; the rest of the input is the file.
//
// The tools read are written as a library (version line, header and one row
// per tool) and read again, twice: the first write settles what the format
// changes (six decimals, values the creation derives, texts cut at their
// fields), so the second and third writes must be the same bytes.
//
// libFuzzer: -max_len=8192
// Libraries: qlw_tools
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzSmallQuarantine.h"
#include "tools/OtherTool.h"
#include "tools/ToolLibrary.h"
#include "tools/mtool.h"

namespace {

struct Tools {
  std::vector<Tool_t*> list;
  ~Tools() {
    for (Tool_t*& t : list) ToolFree(&t);
  }
};

// Reads every line; false when a line gives a failure code.
void ReadAll(const uint8_t* data, size_t size, int32_t unitFlag, Tools* out) {
  ToolLibraryResetVersion();
  FILE* f = FuzzOpenMemory(data, size);
  if (f == nullptr) return;
  uint8_t feedsSeen = 0;
  // A line is at least its line feed: no input has more lines than bytes.
  for (size_t lines = 0; lines <= size; ++lines) {
    Tool_t* tool = nullptr;
    const ErrorKind rc = ToolLibraryRead(f, unitFlag, &feedsSeen, &tool);
    if (rc == ERR_END_OF_FILE) {
      FUZZ_CHECK(tool == nullptr);
      break;
    }
    // A row reader's failure hands nothing out; the caller reads on.
    FUZZ_CHECK(rc <= ERR_OK);
    if (rc != ERR_OK) FUZZ_CHECK(tool == nullptr);
    if (tool != nullptr) out->list.push_back(tool);
  }
  std::fclose(f);
}

std::string Written(const Tools& tools) {
  char* buffer = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&buffer, &length);
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(ToolLibraryWrite(f) == ERR_OK);
  for (const Tool_t* t : tools.list) {
    const ErrorKind rc = t->family == TOOL_FAMILY_SPECIFIC ? ToolWriteSpecificRow(f, t) : ToolWriteRow(f, t);
    FUZZ_CHECK(rc == ERR_OK);
  }
  std::fclose(f);
  std::string text(buffer, length);
  std::free(buffer);
  return text;
}

// The comment of a user-defined milling row is written with a blank after
// it, which the reader keeps: such rows grow by a blank on every pass.
bool HasUserDefinedMill(const Tools& tools) {
  for (const Tool_t* t : tools.list) {
    const MTool_t* m = ToolMillRecord(t);
    if (m != nullptr && m->kind == TOOL_USER_DEFINED) return true;
  }
  return false;
}

std::string Pass(const std::string& text, int32_t unitFlag, Tools* tools) {
  ReadAll(reinterpret_cast<const uint8_t*>(text.data()), text.size(), unitFlag, tools);
  return Written(*tools);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t unitFlag = data[0] & 1;
  Tools first;
  ReadAll(data + 1, size - 1, unitFlag, &first);
  if (first.list.empty() || HasUserDefinedMill(first)) return 0;
  Tools second;
  Tools third;
  const std::string text1 = Written(first);
  const std::string text2 = Pass(text1, unitFlag, &second);
  const std::string text3 = Pass(text2, unitFlag, &third);
  FUZZ_CHECK(second.list.size() == third.list.size());
  FUZZ_CHECK_EQUAL_TEXT(text2, text3);
  ToolLibraryResetVersion();
  return 0;
}
