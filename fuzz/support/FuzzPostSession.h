// The posting session of a target that posts for every input (posting,
// posting_rs274). The session is made once for the process and opened and
// closed for every post as the poster opens and closes one: opened again, it
// reads the definition into the record it already has, where a new
// session's 224 KB record would be fresh memory for every input. Included by
// targets that link qlw_post.
#pragma once

#include "post/PostSession.h"
#include "support/FuzzCheck.h"

// The session, with its names block made and a new tool list
// (PostSessionReset); the caller fills the names, opens and closes it.
inline PostSession_t& FuzzPostSession() {
  static PostSession_t* session = [] {
    auto* made = new PostSession_t;
    PostSessionInit(made);
    FUZZ_CHECK(PostSessionCreateNames(&made->Names, nullptr) == 0);
    return made;
  }();
  FUZZ_CHECK(PostSessionReset(session) == 0);
  return *session;
}
