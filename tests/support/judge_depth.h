// How many generated cases a heavy judge runs (a brute-force or reference
// library comparison, an interpreter run per case), and how densely a judge
// over a fixed list of shapes samples each shape. An optimised build runs
// every case. Under AddressSanitizer every case costs several times as much,
// and the judges of all modules together would make the sanitized test run
// grow with each module, so there a judge runs a fixed share of its cases:
// the same generator, the first cases of the same sequence, each judged as
// fully. The Release build still runs them all. QUENLOW_FULL_JUDGES=1 in the
// environment runs every case under the sanitizers too.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define QUENLOW_JUDGE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENLOW_JUDGE_SANITIZED 1
#endif
#endif

namespace testsupport {

// The share of a judge's cases run under the sanitizers.
inline constexpr int kSanitizedJudgeShare = 8;

// True when the judges run every case in this build.
inline bool FullJudges() {
#ifdef QUENLOW_JUDGE_SANITIZED
  const char* full = ::getenv("QUENLOW_FULL_JUDGES");
  return full != nullptr && std::strcmp(full, "1") == 0;
#else
  return true;
#endif
}

// The number of cases to run of a judge's `full`: all of them, or under the
// sanitizers an eighth of them, never fewer than `least` (nor than `full`
// when that is smaller).
inline int JudgeCases(int full, int least = 8) {
  if (FullJudges()) return full;
  return std::min(full, std::max(least, full / kSanitizedJudgeShare));
}

// The step through a fixed list that a judge checks item by item (the
// sample points along a path, the points of an offset curve, the nodes of a
// buffer): every item in an optimised build; under the sanitizers every
// kSanitizedJudgeShare-th, so that each shape of the judge's list is still
// judged, at a share of its points.
inline int JudgeStride() { return FullJudges() ? 1 : kSanitizedJudgeShare; }

}  // namespace testsupport
