// The posting sessions of a target that posts for every input (posting,
// posting_rs274). Each session is made once for the process and opened and
// closed for every post as the poster opens and closes one: opened again, it
// reads the definition into the record it already has, where a new
// session's 224 KB record would be fresh memory for every input. A target
// that posts with a fixed definition opens its session with
// PostSessionOpenAgain, which reads that definition once and brings the
// record and the variable table back to what the reading made for every
// later post; a session per definition keeps each one's reading. Included by
// targets that link qlw_post.
#pragma once

#include "post/PostSession.h"
#include "support/FuzzCheck.h"

// Sessions a target may keep apart (one per definition it posts with).
inline constexpr int kFuzzPostSessions = 3;

// Session `which` (0 to kFuzzPostSessions - 1), with its names block made and
// a new tool list (PostSessionReset); the caller fills the names, opens and
// closes it.
inline PostSession_t& FuzzPostSession(int which = 0) {
  static PostSession_t* sessions = [] {
    auto* made = new PostSession_t[kFuzzPostSessions];
    for (int i = 0; i < kFuzzPostSessions; ++i) {
      PostSessionInit(&made[i]);
      FUZZ_CHECK(PostSessionCreateNames(&made[i].Names, nullptr) == 0);
    }
    return made;
  }();
  FUZZ_CHECK(which >= 0 && which < kFuzzPostSessions);
  PostSession_t& session = sessions[which];
  FUZZ_CHECK(PostSessionReset(&session) == 0);
  return session;
}
