/*
 * Checks that an error code passes unchanged up a call chain while a hook sees one trace per
 * level. Inner fails, Outer traces again and returns the same code, and Record collects the traces
 * in the shared g_traces. The hook is global, so a test that installs it also removes it.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Trace {
  int32_t code;
  std::string source;
  int32_t line;
};
std::vector<Trace> g_traces;
void Record(int32_t code, const char* source, int32_t line) { g_traces.push_back({code, source, line}); }

const char kSrc[] = "src/test";

ErrorKind Inner() {
  ErrorTrace(ERR_DEGENERATE, kSrc, __LINE__);
  return ERR_DEGENERATE;
}
ErrorKind Outer() {
  ErrorKind rc = Inner();
  if (rc != 0) {
    ErrorTrace(rc, kSrc, __LINE__);
    return rc;
  }
  return 0;
}

}  // namespace

TEST(ErrorTrace, OneTracePerLevelWithTheSameCode) {
  g_traces.clear();
  ErrorTraceSetHook(Record);
  EXPECT_EQ(Outer(), ERR_DEGENERATE);
  // Removed before the ASSERT below, which would leave the test early and keep the hook installed.
  ErrorTraceSetHook(nullptr);
  ASSERT_EQ(g_traces.size(), 2u);
  EXPECT_EQ(g_traces[0].code, ERR_DEGENERATE);
  EXPECT_EQ(g_traces[1].code, ERR_DEGENERATE);
  EXPECT_EQ(g_traces[0].source, "src/test");
  // Holds because Inner stands above Outer in the source; keep that order.
  EXPECT_LT(g_traces[0].line, g_traces[1].line);
}

TEST(ErrorTrace, WithoutHookTheResultIsTheSame) {
  g_traces.clear();
  EXPECT_EQ(Outer(), ERR_DEGENERATE);
  EXPECT_TRUE(g_traces.empty());
}

namespace {
// The ErrorFail call must stay on the line directly after the assignment, since the expected line
// is computed as the next one.
ErrorKind FailsHere(int32_t* line) {
  *line = __LINE__ + 1;
  return ErrorFail(ERR_BAD_ARG, kSrc);
}
}  // namespace

TEST(ErrorFail, TracesTheCallersLineAndReturnsTheCodeUnchanged) {
  g_traces.clear();
  ErrorTraceSetHook(Record);
  int32_t line = 0;
  EXPECT_EQ(FailsHere(&line), ERR_BAD_ARG);
  ErrorTraceSetHook(nullptr);
  ASSERT_EQ(g_traces.size(), 1u);
  EXPECT_EQ(g_traces[0].code, ERR_BAD_ARG);
  EXPECT_EQ(g_traces[0].source, "src/test");
  EXPECT_EQ(g_traces[0].line, line);
}
