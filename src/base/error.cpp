/*
 * Passes failure traces to an observer held in one atomic pointer, loaded once so test and call
 * agree.
 */
#include "base/error.h"

#include <atomic>

namespace {
std::atomic<ErrorTraceHook> g_hook{nullptr};
}

void ErrorTrace(int32_t code, const char* source, int32_t line) {
  ErrorTraceHook hook = g_hook.load(std::memory_order_acquire);
  if (hook != nullptr) hook(code, source, line);
}

void ErrorTraceSetHook(ErrorTraceHook hook) { g_hook.store(hook, std::memory_order_release); }
