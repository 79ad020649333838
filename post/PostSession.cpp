// Posting session (see PostSession.h).
#include "post/PostSession.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/stat.h>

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

// What PostSessionOpenAgain restores: the definition record and the variable
// table as an opening left them with the values a run starts from, before
// the program's name was taken, with what tells whether they still hold for
// the names and file of now.
struct PostSessionKept_t {
  bool valid = false;
  // The record's bytes. Its line-list pointers are the session record's own
  // lists, which a run does not change (it reads the blocks' lines) and only
  // a reading of a definition replaces; a run does change other fields.
  PostDefinition_t* definition = nullptr;
  Tab_t* variables = nullptr;  // the table as registered
  Tab_t* spare = nullptr;      // the table of the closed session, for its entries
  int16_t slots[TAB_SLOT_COUNT] = {};  // each slot's position in `variables`, -1 none
  char16_t definitionName[POST_NAME_SIZE] = {};
  struct stat file = {};  // the definition file when it was read
  char16_t decimalChar = 0;
};

namespace {

void FreeKept(PostSession_t* session) {
  PostSessionKept_t* kept = session->Kept;
  if (kept == nullptr) return;
  std::free(kept->definition);
  TabDestroy(&kept->variables);
  TabDestroy(&kept->spare);
  delete kept;
  session->Kept = nullptr;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool StatFile(const char16_t* name, struct stat* out) {
  return stat(UStrToSystemPath(name).c_str(), out) == 0;
}

// Whether the session's kept state holds for the definition named now.
bool KeptHolds(const PostSession_t* session, const char16_t* definition) {
  const PostSessionKept_t* kept = session->Kept;
  if (kept == nullptr || !kept->valid || session->Definition == nullptr) return false;
  if (UStrCompare(kept->definitionName, definition) != 0 || kept->decimalChar != TabGetDecimalChar()) return false;
  struct stat now = {};
  return StatFile(definition, &now) && SameFile(now, kept->file);
}

// Keeps the record and the table of an opening that has just registered its
// variables; the stat of the file is taken before it was read, so that a
// change while it was read is a change. Nothing is kept on failure.
void Keep(PostSession_t* session, const char16_t* definition, const struct stat& file, TabEntry_t* const* slots) {
  if (session->Kept == nullptr) session->Kept = new (std::nothrow) PostSessionKept_t;
  PostSessionKept_t* kept = session->Kept;
  if (kept == nullptr) return;
  kept->valid = false;
  if (kept->definition == nullptr) {
    kept->definition = static_cast<PostDefinition_t*>(std::malloc(sizeof(PostDefinition_t)));
    if (kept->definition == nullptr) return;
  }
  if (kept->variables == nullptr && TabCreate(&kept->variables) != ERR_OK) return;
  if (TabAssign(kept->variables, session->Variables) != ERR_OK) return;
  std::memcpy(static_cast<void*>(kept->definition), session->Definition, sizeof(PostDefinition_t));
  const int n = TabCount(session->Variables);
  for (int slot = 0; slot < TAB_SLOT_COUNT; ++slot) {
    kept->slots[slot] = -1;
    for (int i = 0; slots[slot] != nullptr && i < n; ++i) {
      if (TabEntryAt(session->Variables, i) == slots[slot]) {
        kept->slots[slot] = static_cast<int16_t>(i);
        break;
      }
    }
  }
  UStrCopyBounded(kept->definitionName, POST_NAME_SIZE, definition);
  kept->file = file;
  kept->decimalChar = TabGetDecimalChar();
  kept->valid = true;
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
  session->Kept = nullptr;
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

namespace {

// The values every run starts from, and its first sequence number. They
// read the definition and set variables of the table, and neither read nor
// set the program's or the listing's names: an opening may set them before
// or after the names.
void SetRunStart(PostSession_t* session) {
  QlwTabUtilUpdateVariables(session->Definition, QLW_UPDATE_POST_START, &session->Variables);
  PostSeqAdvance(session->Definition);
  QlwTabUtilUpdateVariables(session->Definition, QLW_UPDATE_POST_BLOCKS, &session->Variables);
}

// PostSessionOpen (again = false) and PostSessionOpenAgain (again = true).
ErrorKind Open(PostSession_t* session, bool again) {
  if (session == nullptr || session->Names == nullptr) return ErrorFail(ERR_BAD_ARG, kSrc);
  SessionState& state = State();
  if (PostSessionSlots::IsSet()) {
    // The slot array is process-wide: a second session would take it over.
    return ErrorFail(ERR_FAILED, kSrc);
  }
  char16_t* program = session->Names->Name[POST_NAME_PROGRAM];
  char16_t* listing = session->Names->Name[POST_NAME_LISTING];
  const char16_t* definition = session->Names->Name[POST_NAME_DEFINITION];

  if (session->Variables != nullptr) TabDestroy(&session->Variables);
  bool started = false;  // the values a run starts from are set (SetRunStart)
  if (again && KeptHolds(session, definition)) {
    // The record and the table as the reading and the run's start made
    // them: every field a run changed, every variable it added or set, goes.
    PostSessionKept_t& kept = *session->Kept;
    std::memcpy(static_cast<void*>(session->Definition), kept.definition, sizeof(PostDefinition_t));
    session->Variables = kept.spare;
    kept.spare = nullptr;
    ErrorKind rc = session->Variables != nullptr ? ERR_OK : TabCreate(&session->Variables);
    if (rc == ERR_OK) rc = TabAssign(session->Variables, kept.variables);
    if (rc != ERR_OK) return ErrorFail(rc, kSrc);
    auto** slots = static_cast<TabEntry_t**>(std::calloc(TAB_SLOT_COUNT, sizeof(TabEntry_t*)));
    if (slots == nullptr) return ErrorFail(ERR_NO_MEMORY, kSrc);
    for (int slot = 0; slot < TAB_SLOT_COUNT; ++slot) {
      if (kept.slots[slot] >= 0) slots[slot] = TabEntryAt(session->Variables, kept.slots[slot]);
    }
    PostSessionSlotsOwner::Set(slots);
    state.owner = session;
    PostSessionSetRunResult(0);
    PostIndexBuild(session->Variables);
    started = true;
  } else {
    if (session->Kept != nullptr) session->Kept->valid = false;
    struct stat file = {};
    const bool stated = again && StatFile(definition, &file);
    // A session opened again reads into the record it has: a new one is
    // fresh memory of a size whose first touch costs more than a small
    // definition's reading.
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
    if ((read != QLW_READ_CURRENT && read != QLW_READ_OLD_VERSION) || settings == 0) {
      return ErrorFail(ERR_BAD_ARG, kSrc);
    }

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
    if (stated) {
      // Kept with the run's start, which every later opening then restores
      // instead of setting it again.
      SetRunStart(session);
      Keep(session, definition, file, slots);
      started = true;
    }
  }
  QlwTabUtilSetOutputFileName(nullptr, program, &session->Variables);
  if (!started) SetRunStart(session);

  // The program name is used as given: a point in a folder name ("x.v2/part")
  // is no extension of the file, and a "." appended to mark "no extension"
  // would become part of the file's name here.
  if (listing[0] != 0 && EqualNoCase(listing, program) && !AppendName(listing, u".lis")) {
    // The listing would overwrite the program: refuse rather than mix them.
    ErrorFail(ERR_BAD_ARG, kSrc);
    listing[0] = 0;
  }
  return ERR_OK;
}

}  // namespace

ErrorKind PostSessionOpen(PostSession_t* session) { return Open(session, false); }

ErrorKind PostSessionOpenAgain(PostSession_t* session) { return Open(session, true); }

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
  if (session != nullptr && session->Variables != nullptr) {
    // A session that keeps what it read keeps its table too, for the entries.
    if (session->Kept != nullptr && session->Kept->valid && session->Kept->spare == nullptr) {
      session->Kept->spare = session->Variables;
      session->Variables = nullptr;
    } else {
      TabDestroy(&session->Variables);
    }
  }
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
  FreeKept(session);
  FreeToolNames(session);
}
