// Two trims at once on two threads: each keeps its state (the entry
// reversals, the top) in its own call, so each gives what it gives alone.
// A program of its own under ThreadSanitizer (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "tests/support/trace_list_fixtures.h"
#include "tests/support/turned_shaft.h"
#include "tools/TTool.h"
#include "tools/Tool.h"
#include "trace/traceHandle.h"
#include "turning/TurnTrim.h"

namespace turn_trim_threads_test {
namespace {

TTool_t Insert(double edge, double trail) {
  TTool_t tool{};
  tool.kind = TOOL_DIAMOND;
  tool.orientationAngle = edge;
  tool.includedAngle = trail - edge;
  tool.orientationCode = 1;
  return tool;
}

TEST(TurnTrims, TwoTrimsOnTwoThreadsGiveWhatEachGivesAlone) {
  std::mt19937 rng(1171);
  GrooveKinds kinds;
  kinds.dovetail = true;
  kinds.notch = true;
  TraceOwner first(TraceFromVertices(GroovedShaftOutline(rng, kinds)));
  TraceOwner second(TraceFromVertices(GroovedShaftOutline(rng, kinds)));
  // Two trims of the same kind: the one the Part's process-wide state forbade.
  const TTool_t steep = Insert(10, 45), flat = Insert(30, 65);
  // Twenty trims one after the other; the last one's points.
  auto run = [](const Trace_t* p, const TTool_t* tool, PointRun* out) {
    ErrorKind rc = ERR_OK;
    for (int i = 0; i < 20 && rc == ERR_OK; ++i) {
      TraceOwner copy;
      rc = TraceCopy(p, &copy.trace);
      if (rc == ERR_OK) rc = TurnTrimEdgeAngle(p, tool, -1, &copy.trace);
      if (rc == ERR_OK) *out = TracePoints(copy.trace);
    }
    return rc;
  };
  PointRun aloneA, aloneB, threadA, threadB;
  ASSERT_EQ(run(first.trace, &steep, &aloneA), ERR_OK);
  ASSERT_EQ(run(second.trace, &flat, &aloneB), ERR_OK);
  // Both trims have work to do.
  EXPECT_NE(aloneA.size(), TracePoints(first.trace).size());
  EXPECT_NE(aloneB.size(), TracePoints(second.trace).size());
  ErrorKind rcA = ERR_FAILED, rcB = ERR_FAILED;
  std::thread a([&] { rcA = run(first.trace, &steep, &threadA); });
  std::thread b([&] { rcB = run(second.trace, &flat, &threadB); });
  a.join();
  b.join();
  EXPECT_EQ(rcA, ERR_OK);
  EXPECT_EQ(rcB, ERR_OK);
  ExpectPoints(threadA, aloneA, 0.0);
  ExpectPoints(threadB, aloneB, 0.0);
}

}  // namespace
}  // namespace turn_trim_threads_test
