// Progress and cancel polling.
//
// Long kernel computations report progress and ask whether the user wants to
// stop without knowing the user interface. They do it through one
// process-wide state: a step counter whose steps become a progress message to
// a sink the host registered (per thread, or one global sink), a message pump
// the host may install to keep its interface alive during the computation,
// and an abort flag the host sets and the computation polls.
//
// A computation calls ProgressStart, then ProgressStep and ProgressPollAbort
// at regular points, stops with ERR_CANCELLED when the poll returns nonzero,
// and calls ProgressReset when done. Without a registered sink nothing is
// sent; without a pump polling only reads the flag.
//
// Sinks and the pump are called synchronously on the calling thread; the
// kernel never owns or deletes them. The flags and counters are shared by all
// threads (atomics, so a host thread may request the abort while a worker
// polls); the sink registry is guarded by a lock.
#pragma once

#include <cstdint>
#include <thread>

// The progress message a step sends (the host's window message WM_USER + 5).
constexpr uint32_t kProgressStepMessage = 0x405;

// Receiver of progress messages, the host's progress window.
class CProgressSink {
 public:
  virtual ~CProgressSink() = default;
  // Called synchronously; returns when the host has handled the message.
  virtual void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

// The host's message loop, pumped while polling is enabled.
class CProgressMessagePump {
 public:
  virtual ~CProgressMessagePump() = default;
  // True while a message waits (without taking it).
  virtual bool HasPendingMessage() = 0;
  // Handles one message; false when it was the quit message.
  virtual bool PumpMessage() = 0;
  // Posts the quit message again, so that the host's own loop sees it.
  virtual void PostQuit(int exitCode) = 0;
};

// pollingEnabled = 1, abortRequested = 0, stepCount = 0.
void ProgressStart();
int ProgressStartEx();  // the same; returns 0
int ProgressIsEnabled();
// progressMode = -1, abortRequested = 0, stepCount = 0; polling unchanged.
int ProgressResetCounters();
// Back to idle: progressMode = -1, polling off, no abort, no steps.
void ProgressReset();
// ProgressReset and the global sink removed; returns 0.
int ProgressResetAll();
int32_t ProgressGetMode();
void ProgressSetMode(int32_t mode);
void ProgressRequestAbort();
// Pumps the host's messages while polling is enabled and a pump is installed.
void ProgressPumpMessages();
// Pumps, then returns abortRequested.
int ProgressPollAbort();
int ProgressCheckAbort();
// 1 when a global sink is set and polling is enabled.
int ProgressHasWindow();
// Counts a step; from the second step after a start or reset on, sends the
// progress message to the global sink, else to the calling thread's sink.
void ProgressStep();
int32_t ProgressStepCount();

// Registers the sink of a thread; an existing entry is kept. A default
// (non-joinable) thread id is ignored.
void ProgressRegisterWindow(std::thread::id thread, CProgressSink* sink);
void ProgressUnregisterWindow(std::thread::id thread);
// The sink for all threads (null removes it).
void ProgressSetGlobalWindow(CProgressSink* sink);
// The host's message pump (null removes it).
void ProgressSetMessagePump(CProgressMessagePump* pump);

// Back to the start-up state: idle, no sinks, no pump, for tests.
void ProgressResetForTests();
