/*
 * Exercises the progress module as a host and a computation would use it together: sinks receive
 * step messages, an abort request is seen by polling, and a scripted pump stands in for the host's
 * message queue. The module keeps its state outside the tests, so the fixture resets it around
 * each one. Most tests register their sink or pump first, then call ProgressStart, since stepping
 * and polling act on an enabled module.
 */
#include "base/progress.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct RecordingSink : CProgressSink {
  void OnProgressMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    messages.push_back(message);
    // Step messages carry no payload, so both parameters are checked on every delivery rather than
    // recorded.
    EXPECT_EQ(wParam, 0u);
    EXPECT_EQ(lParam, 0);
  }
  std::vector<uint32_t> messages;
};

// A host loop holding `pending` messages, the quit message at position
// `quitAt` (or none).
struct ScriptedPump : CProgressMessagePump {
  bool HasPendingMessage() override {
    ++peeks;
    return pending > 0;
  }
  // Returns false when the message just taken is the quit message. The count is raised before the
  // comparison, so positions start at 1 and the default quitAt of -1 never matches.
  bool PumpMessage() override {
    --pending;
    ++pumped;
    return pumped != quitAt;
  }
  void PostQuit(int exitCode) override {
    ++quitsPosted;
    lastExitCode = exitCode;
  }
  int pending = 0;
  int quitAt = -1;
  int peeks = 0;
  int pumped = 0;
  int quitsPosted = 0;
  int lastExitCode = -1;
};

// Sinks and pumps are locals of the test bodies, so nothing registered by one test may still be in
// use when the next one steps or polls.
class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override { ProgressResetForTests(); }
  void TearDown() override { ProgressResetForTests(); }
};

TEST_F(ProgressTest, FirstStepSendsNothingSecondSendsToThreadSink) {
  RecordingSink sink;
  ProgressRegisterWindow(std::this_thread::get_id(), &sink);
  ProgressStart();
  ProgressStep();
  EXPECT_TRUE(sink.messages.empty());
  ProgressStep();
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], 0x405u);
  ProgressStep();
  EXPECT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(ProgressStepCount(), 3);

  // A reset makes the next step a first step again.
  ProgressResetCounters();
  ProgressStep();
  EXPECT_EQ(sink.messages.size(), 2u);
}

TEST_F(ProgressTest, WithoutSinkStepsOnlyCount) {
  ProgressStart();
  for (int i = 0; i < 5; ++i) ProgressStep();
  EXPECT_EQ(ProgressStepCount(), 5);
  EXPECT_EQ(ProgressHasWindow(), 0);
}

TEST_F(ProgressTest, GlobalSinkWinsOverThreadSink) {
  RecordingSink threadSink, globalSink;
  ProgressRegisterWindow(std::this_thread::get_id(), &threadSink);
  ProgressSetGlobalWindow(&globalSink);
  EXPECT_EQ(ProgressHasWindow(), 0);  // not polling yet
  ProgressStart();
  EXPECT_EQ(ProgressHasWindow(), 1);
  ProgressStep();
  ProgressStep();
  EXPECT_EQ(globalSink.messages.size(), 1u);
  EXPECT_TRUE(threadSink.messages.empty());
  // ResetAll disables the module and drops the global sink but keeps the thread registrations:
  // after a restart the second step reaches threadSink.
  EXPECT_EQ(ProgressResetAll(), 0);
  EXPECT_EQ(ProgressIsEnabled(), 0);
  ProgressStart();
  ProgressStep();
  ProgressStep();
  EXPECT_EQ(globalSink.messages.size(), 1u);  // the global sink is gone
  EXPECT_EQ(threadSink.messages.size(), 1u);
}

TEST_F(ProgressTest, SinksArePerThread) {
  RecordingSink mine, other;
  ProgressRegisterWindow(std::this_thread::get_id(), &mine);
  ProgressRegisterWindow(std::this_thread::get_id(), &other);  // the first one stays
  ProgressStart();
  std::thread worker([] {
    ProgressStep();
    ProgressStep();  // no sink for this thread
  });
  worker.join();
  EXPECT_TRUE(mine.messages.empty());
  // One step here is enough to send, although a first step sends nothing: the worker's two steps
  // already counted, so the step count is shared between threads while the sinks are not.
  ProgressStep();
  EXPECT_EQ(mine.messages.size(), 1u);
  EXPECT_TRUE(other.messages.empty());

  ProgressUnregisterWindow(std::this_thread::get_id());
  ProgressUnregisterWindow(std::thread::id());  // ignored
  ProgressStep();
  EXPECT_EQ(mine.messages.size(), 1u);
  ProgressRegisterWindow(std::this_thread::get_id(), nullptr);  // an entry without sink sends nothing
  ProgressStep();
  EXPECT_EQ(mine.messages.size(), 1u);
}

TEST_F(ProgressTest, AbortIsPolledUntilReset) {
  EXPECT_EQ(ProgressPollAbort(), 0);
  ProgressStart();
  ProgressRequestAbort();
  // Two queries in a row both see the request, so asking does not consume it; it takes a reset to
  // clear it.
  EXPECT_EQ(ProgressPollAbort(), 1);
  EXPECT_EQ(ProgressCheckAbort(), 1);
  ProgressReset();
  EXPECT_EQ(ProgressPollAbort(), 0);

  // The host may ask from another thread while the computation polls.
  ProgressStart();
  std::thread host([] { ProgressRequestAbort(); });
  host.join();
  EXPECT_EQ(ProgressPollAbort(), 1);
}

TEST_F(ProgressTest, ModeIsStoredAndReset) {
  EXPECT_EQ(ProgressGetMode(), -1);
  ProgressSetMode(3);
  EXPECT_EQ(ProgressGetMode(), 3);
  ProgressStart();
  EXPECT_EQ(ProgressResetCounters(), 0);
  EXPECT_EQ(ProgressGetMode(), -1);
  EXPECT_EQ(ProgressIsEnabled(), 1);  // counters only
  EXPECT_EQ(ProgressStartEx(), 0);
}

TEST_F(ProgressTest, PumpRunsOnlyWhilePolling) {
  ScriptedPump pump;
  pump.pending = 3;
  ProgressSetMessagePump(&pump);
  EXPECT_EQ(ProgressPollAbort(), 0);
  EXPECT_EQ(pump.peeks, 0);  // disabled: the queue is not touched
  ProgressStart();
  ProgressPollAbort();
  EXPECT_EQ(pump.pumped, 3);
  EXPECT_EQ(pump.quitsPosted, 0);
}

TEST_F(ProgressTest, QuitMessageIsPostedAgain) {
  ScriptedPump pump;
  pump.pending = 5;
  // Of five pending messages the second is the quit message, so pumping must stop after two and
  // leave three queued. Quit is then posted once more, with exit code 0, so that the host's own
  // loop still sees it.
  pump.quitAt = 2;
  ProgressSetMessagePump(&pump);
  ProgressStart();
  ProgressPumpMessages();
  EXPECT_EQ(pump.pumped, 2);
  EXPECT_EQ(pump.quitsPosted, 1);
  EXPECT_EQ(pump.lastExitCode, 0);
}

// How a long computation uses the module.
ErrorKind Computation(int steps, int abortAt) {
  // Both ways out call ProgressReset, so a cancelled run leaves no abort request behind for the
  // next one. An abortAt of -1 never equals the loop index and lets all steps run.
  ProgressStart();
  for (int i = 0; i < steps; ++i) {
    if (i == abortAt) ProgressRequestAbort();
    ProgressStep();
    if (ProgressPollAbort() != 0) {
      ProgressReset();
      return ERR_CANCELLED;
    }
  }
  ProgressReset();
  return ERR_OK;
}

TEST_F(ProgressTest, ComputationStopsWhenCancelled) {
  EXPECT_EQ(Computation(10, -1), ERR_OK);
  EXPECT_EQ(Computation(10, 4), ERR_CANCELLED);
  EXPECT_EQ(ProgressIsEnabled(), 0);
}

}  // namespace
