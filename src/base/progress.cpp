/*
 * Keeps one process-wide progress state through which a computation counts steps, lets the host
 * handle its messages and learns whether to stop. Flags and counters are atomics that need no
 * lock, while sink and pump pointers are copied under the lock and called after it is released.
 * Starting turns polling on and drops any earlier abort request; the reset functions go back in
 * widening scope, from the counters alone to the registered sinks and the pump.
 */
#include "base/progress.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

struct ProgressState_t {
  std::atomic<int32_t> progressMode{-1};
  std::atomic<int32_t> abortRequested{0};
  std::atomic<int32_t> pollingEnabled{0};
  std::atomic<int32_t> stepCount{0};
  std::mutex lock;  // guards the sinks and the pump
  CProgressSink* globalWindow = nullptr;
  std::map<std::thread::id, CProgressSink*> threadWindows;
  CProgressMessagePump* pump = nullptr;
};

// A function-local static is built on first use, so calls from other static initialisers find it
// ready.
ProgressState_t& State() {
  static ProgressState_t state;
  return state;
}

}  // namespace

void ProgressStart() {
  ProgressState_t& s = State();
  s.pollingEnabled = 1;
  s.abortRequested = 0;
  s.stepCount = 0;
}

int ProgressStartEx() {
  ProgressStart();
  return 0;
}

int ProgressIsEnabled() { return State().pollingEnabled; }

int ProgressResetCounters() {
  ProgressState_t& s = State();
  s.progressMode = -1;
  s.abortRequested = 0;
  s.stepCount = 0;
  return 0;
}

void ProgressReset() {
  ProgressResetCounters();
  State().pollingEnabled = 0;
}

// Sinks registered per thread and the message pump survive this call.
int ProgressResetAll() {
  ProgressReset();
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.globalWindow = nullptr;
  return 0;
}

int32_t ProgressGetMode() { return State().progressMode; }

void ProgressSetMode(int32_t mode) { State().progressMode = mode; }

void ProgressRequestAbort() { State().abortRequested = 1; }

void ProgressPumpMessages() {
  ProgressState_t& s = State();
  // Tested before the lock is taken, so an idle state costs one atomic read.
  if (s.pollingEnabled == 0) return;
  CProgressMessagePump* pump = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    pump = s.pump;
  }
  if (pump == nullptr) return;
  while (pump->HasPendingMessage()) {
    if (!pump->PumpMessage()) {
      // The pump took the quit message: hand it back to the host's own loop.
      pump->PostQuit(0);
      break;
    }
  }
}

// Pumping comes first, so an abort requested by a message handled here is returned by this same
// poll.
int ProgressPollAbort() {
  ProgressPumpMessages();
  return State().abortRequested;
}

int ProgressCheckAbort() { return ProgressPollAbort(); }

int ProgressHasWindow() {
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.globalWindow != nullptr && s.pollingEnabled == 1 ? 1 : 0;
}

void ProgressStep() {
  ProgressState_t& s = State();
  // fetch_add returns the value before the increment: after a start, three calls see 0, 1 and 2,
  // and the last two send.
  if (s.stepCount.fetch_add(1) == 0) return;  // the first step sends nothing
  CProgressSink* target = nullptr;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.globalWindow != nullptr) {
      target = s.globalWindow;
    } else {
      const auto entry = s.threadWindows.find(std::this_thread::get_id());
      if (entry != s.threadWindows.end()) target = entry->second;
    }
  }
  // Called outside the lock, so that the sink may register or unregister.
  if (target != nullptr) target->OnProgressMessage(kProgressStepMessage, 0, 0);
}

int32_t ProgressStepCount() { return State().stepCount; }

void ProgressRegisterWindow(std::thread::id thread, CProgressSink* sink) {
  if (thread == std::thread::id()) return;
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.threadWindows.emplace(thread, sink);  // an existing entry is kept
}

void ProgressUnregisterWindow(std::thread::id thread) {
  if (thread == std::thread::id()) return;
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.threadWindows.erase(thread);
}

void ProgressSetGlobalWindow(CProgressSink* sink) {
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.globalWindow = sink;
}

void ProgressSetMessagePump(CProgressMessagePump* pump) {
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.pump = pump;
}

void ProgressResetForTests() {
  // Must run before the guard below, because it locks the same non-recursive mutex.
  ProgressResetAll();
  ProgressState_t& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.threadWindows.clear();
  s.pump = nullptr;
}
