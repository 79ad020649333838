// Result codes and the failure hook shared by every kernel module.
//
// A kernel function returns an ErrorKind: 0 for success, a negative code for a
// failure. Every site that detects a failure calls ErrorTrace once with the
// code, its module's source path and the line, and every level that passes the
// failure up traces it again with its own line, so a failure leaves one trace
// per level. ErrorTrace has no effect on any result; a test or a debug build
// can observe the traces through ErrorTraceSetHook.
#pragma once

#include <cstdint>

using ErrorKind = int32_t;

enum : ErrorKind {
  ERR_OK = 0,
  ERR_FAILED = -1,
  ERR_BAD_ARG = -2,
  ERR_DEGENERATE = -3,
  ERR_NOT_ORTHOGONAL = -4,
  ERR_NO_MEMORY = -7,
  ERR_NO_VARIABLE = -8,
  ERR_EMPTY = -9,
  ERR_NO_INTERSECTION = -12,
  ERR_WRITE = -17,
  ERR_READ = -18,
  ERR_CANCELLED = -20,
  ERR_TOL_TOO_SMALL = -33,
  ERR_NURBS = -53,
  ERR_NOTHING_TO_CUT = -79,
  ERR_SIM_KERNEL = -300,
};

// The failure hook. `source` is the reporting module's source path relative to
// the source root ("src/array", "src/ring", ...), `line` the line of the report.
void ErrorTrace(int32_t code, const char* source, int32_t line);

// Observer of the failure traces, for tests and diagnostic builds. It must be
// thread-safe: failures are traced from worker threads too. Null removes it.
using ErrorTraceHook = void (*)(int32_t code, const char* source, int32_t line);
void ErrorTraceSetHook(ErrorTraceHook hook);

// Traces a failure at the caller's line and hands the code back, so that a
// failure site, and every level that passes a failure up, reads
//   return ErrorFail(ERR_BAD_ARG, kSrc);
// The code is returned unchanged: callers pass the first failure up as it is.
// The line comes from __builtin_LINE() in the default argument, which GCC and
// clang both evaluate at the call site; clang 14 with GCC's standard library
// has no std::source_location.
inline ErrorKind ErrorFail(ErrorKind code, const char* source, int32_t line = __builtin_LINE()) {
  ErrorTrace(code, source, line);
  return code;
}
