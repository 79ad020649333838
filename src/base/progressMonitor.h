// The caller's progress and cancel object handed to long kernel operations.
//
// Unlike the process-wide progress state of base/progress.h, a monitor is
// owned by the caller of one operation and passed down as an optional
// pointer. Operations ask its cancel query at their own points and end with
// ERR_CANCELLED when it answers non-zero; the range and position calls let a
// host show how far the operation got. Every call happens synchronously on
// the operation's thread; the kernel never stores or deletes a monitor.
#pragma once

#include <cstdint>

class CProgressMonitor {
 public:
  virtual ~CProgressMonitor() = default;
  // Called once when an operation that reports its start begins its work.
  virtual void Start() {}
  // Non-zero when the caller wants the operation to stop.
  virtual int IsCancelled() = 0;
  // The progress range (low, high) and the size of one step.
  virtual void SetRange(int32_t low, int32_t high, int32_t step) {
    (void)low;
    (void)high;
    (void)step;
  }
  virtual void SetPosition(int32_t position) { (void)position; }
  // Advances the position by one step.
  virtual void StepIt() {}
};

// 1 when a monitor is given and its cancel query answers non-zero.
inline int ProgressMonitorCancelled(CProgressMonitor* monitor) {
  return monitor != nullptr && monitor->IsCancelled() != 0 ? 1 : 0;
}
