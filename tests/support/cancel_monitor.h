// A progress monitor that answers "cancel" from a given query on: the
// cancel paths of the drivers and writers, one query at a time.
#pragma once

#include "base/progressMonitor.h"

namespace testsupport {

// Answers no to the first n queries, yes to every later one.
struct CancelAfter : CProgressMonitor {
  int calls = 0;
  int after = 0;
  explicit CancelAfter(int n) : after(n) {}
  int IsCancelled() override { return ++calls > after ? 1 : 0; }
};

}  // namespace testsupport
