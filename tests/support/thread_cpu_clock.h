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

// The thread's CPU time spent between laps, summed by slot: the sides of a
// benchmark timed one after the other in the same iteration. Set `last`
// to ThreadCpuSeconds() at the start of each iteration.
template <int kSlots>
struct ThreadCpuLaps {
  double spent[kSlots] = {};
  double last = ThreadCpuSeconds();
  void Lap(int slot) {
    const double now = ThreadCpuSeconds();
    spent[slot] += now - last;
    last = now;
  }
};

}  // namespace testsupport
