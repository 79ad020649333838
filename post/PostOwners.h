// Owners of the kernel's C records for its C++ callers (the command-line
// poster, the editor, tests and benchmarks).
//
// The kernel API stays C-style: a record is made by its create function and
// released by its free function. A C++ caller holds it in the unique_ptr of
// this header, so that every way out of a scope releases it once, and a
// posting session in a PostSessionGuard, which closes an open session and
// frees its names and records.
#pragma once

#include <memory>

#include "base/array.h"
#include "cls/CLS.h"
#include "post/PostSession.h"
#include "post/Tab.h"
#include "post/qlw.h"

struct ClsDocumentFree {
  void operator()(ClsDocument_t* doc) const { ClsDestroy(&doc); }
};
using ClsDocumentPtr = std::unique_ptr<ClsDocument_t, ClsDocumentFree>;

struct PostDefinitionFree {
  void operator()(PostDefinition_t* def) const { QlwDestroyDefinition(&def); }
};
using PostDefinitionPtr = std::unique_ptr<PostDefinition_t, PostDefinitionFree>;

struct TabFree {
  void operator()(Tab_t* tab) const { TabDestroy(&tab); }
};
using TabPtr = std::unique_ptr<Tab_t, TabFree>;

struct ArrayPtrFreeList {
  void operator()(ArrayPtr_t* array) const { ArrayPtrFree(array); }
};
using ArrayPtrPtr = std::unique_ptr<ArrayPtr_t, ArrayPtrFreeList>;

// A new definition record, or null when it cannot be made (the failure is
// traced by QlwCreateDefinition).
inline PostDefinitionPtr PostMakeDefinition() {
  PostDefinition_t* def = nullptr;
  if (QlwCreateDefinition(&def) != ERR_OK) return {};
  return PostDefinitionPtr(def);
}

// A new, empty variable table, or null when it cannot be made.
inline TabPtr PostMakeTab() {
  Tab_t* tab = nullptr;
  if (TabCreate(&tab) != ERR_OK) return {};
  return TabPtr(tab);
}

// A posting session from its initialisation to its release: Open and Close
// pair themselves, and the destructor closes a session still open before it
// frees the names, the definition and the variable table.
class PostSessionGuard {
 public:
  PostSessionGuard() { PostSessionInit(&session_); }
  ~PostSessionGuard() { Release(); }
  PostSessionGuard(const PostSessionGuard&) = delete;
  PostSessionGuard& operator=(const PostSessionGuard&) = delete;

  PostSession_t& Session() { return session_; }
  PostSession_t* operator->() { return &session_; }

  // Makes the names block; 0 or PostSessionCreateNames's failure.
  ErrorKind CreateNames() { return PostSessionCreateNames(&session_.Names, nullptr); }
  // PostSessionOpen's result; the session is closed later only when it opened.
  ErrorKind Open() {
    const ErrorKind rc = PostSessionOpen(&session_);
    open_ = rc == ERR_OK;
    return rc;
  }
  // PostSessionOpenAgain's result, as Open.
  ErrorKind OpenAgain() {
    const ErrorKind rc = PostSessionOpenAgain(&session_);
    open_ = rc == ERR_OK;
    return rc;
  }
  bool IsOpen() const { return open_; }
  // PostSessionClose's result for an open session, 0 when none is open.
  int Close() {
    if (!open_) return 0;
    open_ = false;
    return PostSessionClose(&session_);
  }
  // Closes, releases and initialises the session again.
  void Reset() {
    Release();
    session_ = PostSession_t{};
    PostSessionInit(&session_);
  }

 private:
  void Release() {
    Close();
    PostSessionFreeNames(&session_.Names);
    PostSessionFree(&session_);
  }

  PostSession_t session_{};
  bool open_ = false;
};
