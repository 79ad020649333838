// Posting session: one definition, one variable table and one pair of output
// files (controller program and listing) for the time it takes to post one
// or more CL documents.
//
// The session owns the definition record and the variable table. The slot
// array of the 225 well-known variables, the index beside the table, the
// decimal character and the run's result are process-wide, so one session
// can be open at a time; a second PostSessionOpen while one is open is
// refused. Calling order: PostSessionInit, PostSessionCreateNames, fill the
// three names, PostSessionOpen, PostRun any number of times, PostEmitProgramEnd,
// PostSessionClose, PostSessionFreeNames, PostSessionFree. A closed session
// may be opened again (PostSessionReset first gives it a new tool list): it
// keeps its definition record from PostSessionClose to the next
// PostSessionOpen, which reads the definition into it again, or to
// PostSessionFree. A caller that posts one CL document after another with
// one definition opens the session again with PostSessionOpenAgain, which
// reads the definition once and restores what the reading made for every
// later post.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "post/PostDefinition.h"
#include "post/Tab.h"

struct ArrayPtr_t;
struct PostSessionKept_t;

enum : int32_t {
  POST_NAME_SIZE = 2056,      // one file name, terminator included
  POST_NAME_PROGRAM = 0,      // controller program (output) file
  POST_NAME_LISTING = 1,      // listing file
  POST_NAME_DEFINITION = 2,   // post-processor definition (*.spm)
  POST_NAME_COUNT = 3,
};

// The names block: three file names.
struct PostSessionNames_t {
  char16_t Name[POST_NAME_COUNT][POST_NAME_SIZE];
};

struct PostSession_t {
  PostSessionNames_t* Names;       // made by PostSessionCreateNames, filled by the caller
  PostDefinition_t* Definition;    // owned
  Tab_t* Variables;                // owned
  ArrayPtr_t* ToolNames;           // malloc'd wide names for the tool list; owned
  uint8_t ForceCoordinates;        // the next motion writes every coordinate
  PostSessionKept_t* Kept;         // what PostSessionOpenAgain restores; owned
};

PostSession_t* PostSessionInit(PostSession_t* session);
ErrorKind PostSessionReset(PostSession_t* session);
ErrorKind PostSessionCreateNames(PostSessionNames_t** names, PostSessionNames_t** second);
ErrorKind PostSessionFreeNames(PostSessionNames_t** names);
// 1 for a null name, 0 when added or already present, -7 on no memory.
int PostSessionAddToolName(PostSession_t* session, const char16_t* name);
// 0; -2 when the definition fails the header check, yields no setting or is
// cut off in a macro block (or the session has no names); -7 when the slot array cannot be allocated; -1 when a session is
// already open.
ErrorKind PostSessionOpen(PostSession_t* session);
// PostSessionOpen without reading the definition again, for a session that
// posts with one definition again and again: when its last opening was by
// this function, the definition named now is the file it read then, and
// that file and the decimal character are unchanged since, the definition
// record and the variable table are brought back to what that opening made
// of them before it took the program's name, and the opening goes on from
// there as PostSessionOpen does. A post then writes what it writes in a
// session opened afresh: nothing a run changed in the record or the table
// stays. Otherwise it opens as PostSessionOpen and keeps what it read for
// the next time. Results as PostSessionOpen.
ErrorKind PostSessionOpenAgain(PostSession_t* session);
// The error count (0 when none), or -1 when the program file cannot be opened
// or the counts cannot be written to the listing.
int PostSessionClose(PostSession_t* session);
void PostSessionFree(PostSession_t* session);

// The engine's own header test: the three flags end 0 for a definition file.
void PostCheckDefinitionHeader(const char16_t* fileName, int32_t* cannotOpen, int32_t* cannotRead,
                               int32_t* wrongHeader);

// ---- process-wide state of the open session ----

// 1 while a session is open.
int PostSessionIsOpen();
// The slot array of the open session (TAB_SLOT_COUNT entries), null while
// none is open. Every block reaches its variables through At, so it is
// inline; only the session's opening and closing (PostSession.cpp) set it.
// While no session is open the accessors read an array that holds null
// everywhere, so that a slot known to the compiler costs no test but the
// entry's own.
class PostSessionSlots {
 public:
  static constexpr int kCount = 225;
  static bool IsSet() { return slots_ != none_; }
  static TabEntry_t* At(int slot) {
    if (slot < 0 || slot >= kCount) return nullptr;
    TabEntry_t* e = slots_[slot];
    TabSettle(e);
    return e;
  }
  // The entry as it stands, pending or not: for the code that keeps a
  // pending value (see TabEntry_t::Settle), which must not settle it.
  static TabEntry_t* Unsettled(int slot) {
    if (slot < 0 || slot >= kCount) return nullptr;
    return slots_[slot];
  }
  // The whole array, kCount entries, to index without a test per slot: the
  // open session's, or while none is open one that holds null everywhere.
  // For code that reaches many slots at a time (a move's axes).
  static TabEntry_t* const* Table() { return slots_; }

 private:
  friend class PostSessionSlotsOwner;
  static inline TabEntry_t* none_[kCount] = {};
  static inline TabEntry_t** slots_ = none_;
};

// The well-known variable of a slot (TABSLOT_*), or null when no session is
// open or the variable is not registered.
inline TabEntry_t* PostSessionSlot(int slot) { return PostSessionSlots::At(slot); }
// The double value of a slot's variable, or `fallback` when there is none.
inline double PostSessionSlotDouble(int slot, double fallback) {
  TabEntry_t* e = PostSessionSlot(slot);
  return e != nullptr ? e->DoubleValue : fallback;
}
// The run's result: 0, or -1 after an expression failure. Process-wide and
// inline like the slot array: the emitter records a failure where it happens,
// the session reads it after the run.
inline int g_postSessionRunResult = 0;
inline int PostSessionGetRunResult() { return g_postSessionRunResult; }
inline void PostSessionSetRunResult(int result) { g_postSessionRunResult = result; }
