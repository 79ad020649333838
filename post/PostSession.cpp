// Posting session (see PostSession.h).
#include "post/PostSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/UStr.h"
#include "base/array.h"
#include "post/internal/PostEmit.h"
#include "post/PostEnv.h"
#include "post/QlwTabUtil.h"
#include "post/qlw.h"

// The one writer of the process-wide slot array.
class PostSessionSlotsOwner {
 public:
  // The open session's array, or null while none is open.
  static TabEntry_t** Get() { return PostSessionSlots::IsSet() ? PostSessionSlots::slots_ : nullptr; }
  static void Set(TabEntry_t** slots) {
    PostSessionSlots::slots_ = slots != nullptr ? slots : PostSessionSlots::none_;
  }
};

namespace {

constexpr const char* kSrc = "post/PostSession";

static_assert(PostSessionSlots::kCount == TAB_SLOT_COUNT, "one slot per well-known variable");

// Process-wide state of the one open session besides the slot array.
struct SessionState {
  const PostSession_t* owner = nullptr;  // the session that opened the slots
};

SessionState& State() {
  static SessionState state;
  return state;
}

void SetDecimalCharFromEnvironment() {
  const char16_t* dot = PostEnvGet(u"QJPOST_DOT_CHAR");
  // An empty value would end every number at its decimal point: keep ".".
  if (dot != nullptr && dot[0] != 0) TabSetDecimalChar(dot);
}

ErrorKind CreateToolNames(PostSession_t* session) {
  session->ToolNames = nullptr;
  ErrorKind rc = ArrayPtrCreate(25, 5, &session->ToolNames);
  if (rc != ERR_OK) {
    ErrorFail(rc, kSrc);
    session->ToolNames = nullptr;
    return rc;
  }
  session->ForceCoordinates = 0;
  return ERR_OK;
}

void FreeToolNames(PostSession_t* session) {
  if (session->ToolNames == nullptr) return;
  const int n = ArrayPtrCount(session->ToolNames);
  for (int i = 0; i < n; ++i) std::free(ArrayPtrAt(session->ToolNames, i));
  ArrayPtrFree(session->ToolNames);
  session->ToolNames = nullptr;
}

bool EqualNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = *a;
    char16_t y = *b;
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool AppendName(char16_t* name, const char16_t* suffix) {
  size_t n = UStrLength(name);
  size_t s = UStrLength(suffix);
  if (n + s >= POST_NAME_SIZE) return false;
  std::memcpy(name + n, suffix, (s + 1) * sizeof(char16_t));
  return true;
}

}  // namespace

// ---- process-wide state ------------------------------------------------------

int PostSessionIsOpen() { return PostSessionSlots::IsSet() ? 1 : 0; }

// ---- lifecycle ---------------------------------------------------------------

PostSession_t* PostSessionInit(PostSession_t* session) {
  if (session == nullptr) return nullptr;
  session->Names = nullptr;
  session->Definition = nullptr;
  session->Variables = nullptr;
  SetDecimalCharFromEnvironment();
  if (CreateToolNames(session) != ERR_OK) ErrorFail(ERR_NO_MEMORY, kSrc);
  return session;
}

ErrorKind PostSessionReset(PostSession_t* session) {
  if (session == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SetDecimalCharFromEnvironment();
  FreeToolNames(session);
  ErrorKind rc = CreateToolNames(session);
  if (rc != ERR_OK) ErrorFail(rc, kSrc);
  return rc;
}

ErrorKind PostSessionCreateNames(PostSessionNames_t** names, PostSessionNames_t** second) {
  if (names == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  auto* block = static_cast<PostSessionNames_t*>(std::calloc(1, sizeof(PostSessionNames_t)));
  if (block == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  *names = block;
  if (second != nullptr) *second = block;
  return ERR_OK;
}

ErrorKind PostSessionFreeNames(PostSessionNames_t** names) {
  if (names == nullptr || *names == nullptr) return ERR_OK;
  std::free(*names);
  *names = nullptr;
  return ERR_OK;
}

int PostSessionAddToolName(PostSession_t* session, const char16_t* name) {
  if (name == nullptr) return 1;
  if (session == nullptr || session->ToolNames == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  const int n = ArrayPtrCount(session->ToolNames);
  for (int i = 0; i < n; ++i) {
    const auto* existing = static_cast<const char16_t*>(ArrayPtrAt(session->ToolNames, i));
    if (existing != nullptr && UStrCompare(existing, name) == 0) return 0;
  }
  const size_t len = UStrLength(name);
  auto* copy = static_cast<char16_t*>(std::malloc((len + 1) * sizeof(char16_t)));
  if (copy == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  std::memcpy(copy, name, (len + 1) * sizeof(char16_t));
  if (ArrayPtrAdd(copy, session->ToolNames) != ERR_OK) {
    std::free(copy);
    return ErrorFail(ERR_NO_MEMORY, kSrc);
  }
  return 0;
}

void PostCheckDefinitionHeader(const char16_t* fileName, int32_t* cannotOpen, int32_t* cannotRead,
                               int32_t* wrongHeader) {
  int32_t dummy[3];
  if (cannotOpen == nullptr) cannotOpen = &dummy[0];
  if (cannotRead == nullptr) cannotRead = &dummy[1];
  if (wrongHeader == nullptr) wrongHeader = &dummy[2];
  *cannotOpen = *cannotRead = *wrongHeader = 1;
  if (fileName == nullptr || FileExists(fileName) == 0) return;
  *cannotOpen = 0;
  FILE* f = UStrOpenFile(fileName, u"r");
  if (f == nullptr) return;
  *cannotRead = 0;
  char16_t line[1000];
  if (UStrReadLine(line, 1000, f) != nullptr) {
    const size_t h = UStrLength(QLW_HEADER_LINE);
    if (UStrLength(line) >= h && std::memcmp(line, QLW_HEADER_LINE, h * sizeof(char16_t)) == 0) {
      *wrongHeader = 0;
    }
  }
  std::fclose(f);
}

ErrorKind PostSessionOpen(PostSession_t* session) {
  if (session == nullptr || session->Names == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SessionState& state = State();
  if (PostSessionSlots::IsSet()) {
    // The slot array is process-wide: a second session would take it over.
    return ErrorFail(ERR_FAILED, kSrc);
  }
  char16_t* program = session->Names->Name[POST_NAME_PROGRAM];
  char16_t* listing = session->Names->Name[POST_NAME_LISTING];
  const char16_t* definition = session->Names->Name[POST_NAME_DEFINITION];

  // A session opened again reads into the record it has: a new one is
  // fresh memory of a size whose first touch costs more than a small
  // definition's reading.
  if (session->Variables != nullptr) TabDestroy(&session->Variables);
  ErrorKind rc = session->Definition != nullptr ? QlwClearDefinition(session->Definition)
                                                : QlwCreateDefinition(&session->Definition);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  int32_t cannotOpen = 1, cannotRead = 1, wrongHeader = 1;
  QlwCheckHeader(definition, &cannotOpen, &cannotRead, &wrongHeader);
  if (cannotOpen != 0 || cannotRead != 0 || wrongHeader != 0) return ErrorFail(ERR_BAD_ARG, kSrc);
  QlwSetDefaults(session->Definition);
  // An old version is posted as read; a file from which no setting (or not
  // every block) was read would post defaults as if they were the machine's.
  int32_t settings = 0;
  const int32_t read = QlwReadDefinitionCounted(definition, 1, session->Definition, &settings);
  if ((read != QLW_READ_CURRENT && read != QLW_READ_OLD_VERSION) || settings == 0) return ErrorFail(ERR_BAD_ARG, kSrc);

  rc = TabCreate(&session->Variables);
  if (rc != ERR_OK) return ErrorFail(rc, kSrc);
  auto** slots = static_cast<TabEntry_t**>(std::calloc(TAB_SLOT_COUNT, sizeof(TabEntry_t*)));
  if (slots == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
  PostSessionSlotsOwner::Set(slots);
  state.owner = session;
  PostSessionSetRunResult(0);
  QlwTabUtilRegisterVariables(session->Definition, &session->Variables, slots);
  QlwTabUtilRegisterRuntimeVariables(session->Definition, &session->Variables, slots);
  PostIndexBuild(session->Variables);
  QlwTabUtilSetPostName(definition, &session->Variables);
  QlwTabUtilSetOutputFileName(nullptr, program, &session->Variables);
  QlwTabUtilUpdateVariables(session->Definition, 0, &session->Variables);
  PostSeqAdvance(session->Definition);

  // The program name is used as given: a point in a folder name ("x.v2/part")
  // is no extension of the file, and a "." appended to mark "no extension"
  // would become part of the file's name here.
  if (listing[0] != 0 && EqualNoCase(listing, program) && !AppendName(listing, u".lis")) {
    // The listing would overwrite the program: refuse rather than mix them.
    ErrorFail(ERR_BAD_ARG, kSrc);
    listing[0] = 0;
  }
  QlwTabUtilUpdateVariables(session->Definition, 1, &session->Variables);
  return ERR_OK;
}

int PostSessionClose(PostSession_t* session) {
  SessionState& state = State();
  int result = 0;
  bool writeFailed = false;  // a count or a close failed
  FILE* program = nullptr;
  FILE* listing = nullptr;
  if (session != nullptr && session->Names != nullptr) {
    program = UStrOpenFile(session->Names->Name[POST_NAME_PROGRAM], u"a");
    if (program == nullptr) {
      ErrorFail(ERR_FAILED, kSrc);
      result = -1;
    }
    if (session->Names->Name[POST_NAME_LISTING][0] != 0) {
      listing = UStrOpenFile(session->Names->Name[POST_NAME_LISTING], u"a");
    }
  }
  // Only the session that opened the process-wide state may count and free it.
  const bool owner = session != nullptr && state.owner == session && PostSessionSlots::IsSet();
  TabEntry_t* errors = owner ? PostSessionSlot(TABSLOT_TRANS_ERROR) : nullptr;
  TabEntry_t* warnings = owner ? PostSessionSlot(TABSLOT_TRANS_WARNING) : nullptr;
  if (errors != nullptr && warnings != nullptr) {
    // The counts reach the listing even when the program file is gone, and
    // the result reports errors even without a listing.
    if (errors->IntValue > 0) {
      if (listing != nullptr && std::fprintf(listing, "# of error is %d\n", errors->IntValue) < 0) writeFailed = true;
      if (result == 0) result = errors->IntValue;
    }
    if (warnings->IntValue > 0 && listing != nullptr &&
        std::fprintf(listing, "# of warning is %d\n\n", warnings->IntValue) < 0) {
      writeFailed = true;
    }
  }
  // The definition record stays for the next PostSessionOpen or
  // PostSessionFree.
  if (session != nullptr && session->Variables != nullptr) TabDestroy(&session->Variables);
  if (program != nullptr && std::fclose(program) != 0) writeFailed = true;
  if (listing != nullptr && std::fclose(listing) != 0) writeFailed = true;
  if (writeFailed) {
    ErrorFail(ERR_FAILED, kSrc);
    result = -1;
  }
  if (owner) {
    PostIndexClear();
    std::free(PostSessionSlotsOwner::Get());
    PostSessionSlotsOwner::Set(nullptr);
    state.owner = nullptr;
  }
  return result;
}

void PostSessionFree(PostSession_t* session) {
  if (session == nullptr) return;
  if (session->Definition != nullptr) QlwDestroyDefinition(&session->Definition);
  if (session->Variables != nullptr) TabDestroy(&session->Variables);
  FreeToolNames(session);
}
