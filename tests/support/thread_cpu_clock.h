// The CPU time the calling thread has used, for benchmarks that compare two
// libraries on a shared machine: the wall time of either side swings with
// the load, the thread's CPU time much less.
#pragma once

#include <time.h>

namespace testsupport {

// This thread's CPU time, in seconds.
inline double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

}  // namespace testsupport
