// Posting: a fuzzed definition posting a fixed CL document, or a fuzzed CL
// document posted with an example definition, through a whole session as
// the command-line poster runs it. The first byte chooses: bit 0 clear, the
// rest of the input is the definition and examples/arc_cycle_4axis.cl the CL
// document; bit 0 set, the rest is the CL document and the definition is
// examples/fanuc_mill.spm or examples/linuxcnc_mill.spm (bit 1). The byte
// divided by 4, modulo 3, is the rotary mode of the run.
//
// libFuzzer: -max_len=32768
// Libraries: qlw_post
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/qlw.h"
#include "support/FuzzCheck.h"
#include "support/FuzzInput.h"
#include "support/FuzzPostSession.h"
#include "support/FuzzSmallQuarantine.h"

namespace {

FILE* Discard() {
  static FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

// Posts with a session of its own for each definition: 0 for fuzzed
// definitions, read for every input; 1 and 2 for the examples, read once and
// restored for every later post (PostSessionOpenAgain).
void Post(int which, const std::u16string& definition, const std::u16string& clFile, int rotaryMode) {
  ClsDocument_t* doc = PostOpenClFile(clFile.c_str());
  if (doc == nullptr) return;
  PostSession_t& session = FuzzPostSession(which);
  UStrCopyBounded(session.Names->Name[POST_NAME_DEFINITION], POST_NAME_SIZE, definition.c_str());
  // The session appends to its program file when it closes.
  UStrCopyBounded(session.Names->Name[POST_NAME_PROGRAM], POST_NAME_SIZE, u"/dev/null");
  if ((which == 0 ? PostSessionOpen(&session) : PostSessionOpenAgain(&session)) == 0) {
    PostSessionAddToolName(&session, doc->toolName);
    ArrayPtr_t* documents = nullptr;
    if (ArrayPtrCreate(1, 1, &documents) == 0 && ArrayPtrAdd(doc, documents) == 0) {
      const int rc = PostRun(&session, documents, rotaryMode, 0, session.Definition, &session.Variables, Discard(),
                             Discard());
      FUZZ_CHECK(rc == 0 || rc == -1);
      PostEmitProgramEnd(session.Definition, &session.Variables, Discard(), Discard());
    }
    ArrayPtrFree(documents);
  }
  PostSessionClose(&session);
  FUZZ_CHECK(PostSessionIsOpen() == 0);
  // A fuzzed definition's lines would stay until the next opening: freed now,
  // an input frees what it allocated, and libFuzzer's leak check (which runs
  // an input again whenever it allocated more than it freed) lets it be.
  if (which == 0 && session.Definition != nullptr) FUZZ_CHECK(QlwClearDefinition(session.Definition) == 0);
  ClsDestroy(&doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int choice = data[0];
  const int rotaryMode = (choice / 4) % 3;
  const std::string examples = FuzzSourceDir() + "/examples/";
  if ((choice & 1) == 0) {
    const std::u16string definition = FuzzWriteFile("posted.spm", data + 1, size - 1);
    if (definition.empty()) return 0;
    Post(0, definition, UStrFromUtf8((examples + "arc_cycle_4axis.cl").c_str()), rotaryMode);
  } else {
    const std::u16string clFile = FuzzWriteFile("posted.cl", data + 1, size - 1);
    if (clFile.empty()) return 0;
    const int which = (choice & 2) == 0 ? 1 : 2;
    Post(which, UStrFromUtf8((examples + (which == 1 ? "fanuc_mill.spm" : "linuxcnc_mill.spm")).c_str()), clFile,
         rotaryMode);
  }
  return 0;
}
