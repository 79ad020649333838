// quenlow-post DEFINITION.spm INPUT.cl OUTPUT [--listing FILE]
//
// Posts a text CL file with a post-processor definition, as the kernel's host
// does: reads the CL file, opens a posting session, runs it, writes the
// program end and closes the session. Prints the error and warning counts.
// Exit status: 0 no errors, 1 the listing counts errors, 2 nothing could be
// posted (bad arguments, unreadable definition or CL file, output not
// writable).
#include <cstdio>
#include <cstring>
#include <string>

#include "base/UStr.h"
#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostRun.h"
#include "post/PostSession.h"
#include "post/QlwTabUtil.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: quenlow-post DEFINITION.spm INPUT.cl OUTPUT [--listing FILE]\n");
  return 2;
}

bool SetName(char16_t* dst, const char* utf8) {
  return UStrFromUtf8Buffer(utf8, dst, POST_NAME_SIZE) > 0;
}

// Empties a file, creating it when needed.
bool Truncate(const char16_t* name) {
  FILE* f = UStrOpenFile(name, u"w");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* defPath = nullptr;
  const char* clPath = nullptr;
  const char* outPath = nullptr;
  const char* listPath = nullptr;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--listing") == 0) {
      if (i + 1 >= argc) return Usage();
      listPath = argv[++i];
    } else if (positional == 0) {
      defPath = argv[i], ++positional;
    } else if (positional == 1) {
      clPath = argv[i], ++positional;
    } else if (positional == 2) {
      outPath = argv[i], ++positional;
    } else {
      return Usage();
    }
  }
  if (positional != 3) return Usage();

  PostSession_t session;
  PostSessionInit(&session);
  if (PostSessionCreateNames(&session.Names, nullptr) != 0) {
    std::fprintf(stderr, "quenlow-post: out of memory\n");
    return 2;
  }
  PostSessionNames_t* names = session.Names;
  if (!SetName(names->Name[POST_NAME_DEFINITION], defPath) || !SetName(names->Name[POST_NAME_PROGRAM], outPath) ||
      (listPath != nullptr && !SetName(names->Name[POST_NAME_LISTING], listPath))) {
    std::fprintf(stderr, "quenlow-post: file name too long\n");
    PostSessionFreeNames(&session.Names);
    PostSessionFree(&session);
    return 2;
  }
  std::u16string clName = UStrFromUtf8(clPath);
  ClsDocument_t* doc = PostOpenClFile(clName.c_str());
  if (doc == nullptr) {
    std::fprintf(stderr, "quenlow-post: cannot read CL file %s\n", clPath);
    PostSessionFreeNames(&session.Names);
    PostSessionFree(&session);
    return 2;
  }
  if (PostSessionOpen(&session) != 0) {
    std::fprintf(stderr, "quenlow-post: %s is not a readable post-processor definition\n", defPath);
    PostSessionClose(&session);
    PostSessionFreeNames(&session.Names);
    PostSessionFree(&session);
    ClsDestroy(&doc);
    return 2;
  }
  // The session may have adjusted the names (a listing named like the program
  // gets ".lis"): use them as it left them.
  const char16_t* programName = names->Name[POST_NAME_PROGRAM];
  const char16_t* listingName = names->Name[POST_NAME_LISTING];
  FILE* program = Truncate(programName) ? UStrOpenFile(programName, u"a") : nullptr;
  FILE* listing = nullptr;
  if (program != nullptr && listingName[0] != 0) {
    listing = Truncate(listingName) ? UStrOpenFile(listingName, u"a") : nullptr;
  }
  if (program == nullptr || (listingName[0] != 0 && listing == nullptr)) {
    std::fprintf(stderr, "quenlow-post: cannot write %s\n", program == nullptr ? outPath : listPath);
    if (program != nullptr) std::fclose(program);
    PostSessionClose(&session);
    PostSessionFreeNames(&session.Names);
    PostSessionFree(&session);
    ClsDestroy(&doc);
    return 2;
  }
  PostSessionAddToolName(&session, doc->toolName);

  ArrayPtr_t* documents = nullptr;
  int runResult = -2;
  if (ArrayPtrCreate(1, 1, &documents) == 0 && ArrayPtrAdd(doc, documents) == 0) {
    runResult = PostRun(&session, documents, 0, 0, session.Definition, &session.Variables, program, listing);
    PostEmitProgramEnd(session.Definition, &session.Variables, program, listing);
  }
  ArrayPtrFree(documents);
  const bool writeFailed = std::ferror(program) != 0 || (listing != nullptr && std::ferror(listing) != 0);
  const bool closeFailed = std::fclose(program) != 0 || (listing != nullptr && std::fclose(listing) != 0);

  TabEntry_t* errorsVar = PostSessionSlot(TABSLOT_TRANS_ERROR);
  TabEntry_t* warningsVar = PostSessionSlot(TABSLOT_TRANS_WARNING);
  const int errors = errorsVar != nullptr ? errorsVar->IntValue : 0;
  const int warnings = warningsVar != nullptr ? warningsVar->IntValue : 0;
  const int closed = PostSessionClose(&session);
  PostSessionFreeNames(&session.Names);
  PostSessionFree(&session);
  ClsDestroy(&doc);

  std::printf("errors: %d, warnings: %d\n", errors, warnings);
  if (runResult == -2 || writeFailed || closeFailed || closed < 0) {
    std::fprintf(stderr, "quenlow-post: the program could not be written completely\n");
    return 2;
  }
  return errors > 0 ? 1 : 0;
}
