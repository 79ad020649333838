// A linear move whose work coordinates are its machine ones keeps the work
// coordinates' copies of the machine values ([CURR_X_WCS], [NEXT_X_WCS],
// [NEXT_ABS_X_WCS], [NEXT_NONMDL_X_WCS] ...) pending until something reads
// them. Generated runs of moves (fine steps, axes that stay, points repeated,
// crossings of zero), rapids and drilling cycles, on definitions whose blocks
// and comments name the twins or never do, are posted with the twins pending
// and with the twins copied on every move: the programs are the same, and so
// is the whole table read between parts of the run, also when the machine
// values are written from outside between the parts.
// Every seed runs in the Release build, a share of them under the
// sanitizers (tests/support/judge_depth.h).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "post/PostMove.h"
#include "tests/post/posting_table_trace.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/posting_moves.h"

namespace posting_test {
namespace {

const char kTwinComment[] =
    "PPRINT/W [CURR_X_WCS] [NEXT_X_WCS] [NEXT_ABS_X_WCS] [NEXT_NONMDL_X_WCS] [CURR_Y_WCS] [NEXT_Y_WCS] "
    "[NEXT_ABS_Z_WCS] [NEXT_NONMDL_Z_WCS] [CURR_Z_WCS] [NEXT_X] [CURR_X]\n";

// A run of n statements; every `every` statements (0: never) a comment names
// twins of all three axes.
std::string MakeRun(unsigned seed, int n, int every) {
  std::mt19937 rng(seed);
  std::string cl = kRunStart;
  double p[3] = {0.0, 0.0, 5.0};
  for (int i = 0; i < n; ++i) {
    if (every > 0 && i % every == 0) cl += kTwinComment;
    const unsigned k = rng() % 16;
    if (k < 11) {
      // No long moves: kind 4 is a step like kind 5.
      StepAxes(rng, p, rng() % 6, false);
      AppendGoto(cl, p);
    } else if (k < 13) {
      AppendRapid(cl, p);
    } else {
      AppendDrillCycle(rng, cl, p);
    }
  }
  cl += kTwinComment;
  cl += "FINI\n";
  return cl;
}

struct TwinCase {
  const char* name;
  const char16_t* linearBlock;  // null: the examples' block
  int modal, incremental, decimals, every;
};

const TwinCase kCases[] = {
    {"the examples' block, twins never named", nullptr, 1, 0, 4, 0},
    {"the examples' block, twins named every 5 statements", nullptr, 1, 0, 4, 5},
    {"work X written by the block", u"[G_CODE][DELIMITER][NEXT_X_WCS][DELIMITER][NEXT_Y][DELIMITER][NEXT_Z]", 1, 0,
     4, 0},
    {"all work axes written, not modal", u"[G_CODE] [NEXT_X_WCS] [NEXT_Y_WCS] [NEXT_Z_WCS]", 0, 0, 3, 9},
    {"twins as values in the block",
     u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (W[CURR_X_WCS] [NEXT_ABS_Y_WCS] [NEXT_NONMDL_Z_WCS])", 1, 0, 4, 0},
    {"incremental", u"[G_CODE] [NEXT_X] [NEXT_Y_WCS] [NEXT_Z] (W[NEXT_ABS_X_WCS])", 1, 1, 4, 7},
    {"non-modal values named, two decimals", u"[G_CODE] [NEXT_NONMDL_X_WCS] [NEXT_NONMDL_Y] [NEXT_Z]", 1, 0, 2, 3},
};

class PostingWorkTwins : public PostingFixture {
 protected:
  void TearDown() override {
    PostSetPendingWorkTwins(1);
    PostingFixture::TearDown();
  }
  void OpenCase(const TwinCase& c, int pending) {
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                quenlow_examples::SetDrillCycles(d);
                if (c.linearBlock != nullptr) UStrCopyBounded(d->Motion.LinearBlock, POST_TEXT_SIZE, c.linearBlock);
                d->General.ModalXYZ = c.modal;
                d->General.Mode = c.incremental;
                d->Motion.NumOfDecimalPlaces = c.decimals;
              }),
                   false),
              0);
    PostSetPendingWorkTwins(pending);
    std::filesystem::remove(dir_ / "out.nc");
  }
};

TEST_F(PostingWorkTwins, PendingTwinsWriteWhatTwinsCopiedOnEveryMoveWrite) {
  for (const TwinCase& c : kCases) {
    for (unsigned seed = 1; seed < 1u + unsigned(testsupport::JudgeCases(3, 1)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::string cl = MakeRun(seed, 600, c.every);
      std::string programs[2];
      std::string tables[2];
      for (int pending = 0; pending < 2; ++pending) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, pending));
        Post(cl);
        programs[pending] = Program();
        tables[pending] = TableTrace(session_.Variables);
        ResetSession();
      }
      ASSERT_EQ(programs[1], programs[0]);
      EXPECT_EQ(TraceDifference(tables[1], tables[0]), "");
      EXPECT_GT(Lines(programs[1]).size(), size_t(300));
    }
  }
}

// The run posted a few statements at a time, the whole table read between
// the parts, and now and then a machine value or a twin written from outside
// before the table is read (a twin pending on a copy must not follow the
// machine value it was copied from).
TEST_F(PostingWorkTwins, PendingTwinsLeaveTheTableTwinsCopiedOnEveryMoveLeave) {
  static const int kWritten[] = {TABSLOT_NEXT_X,     TABSLOT_NEXT_ABS_Y,     TABSLOT_NEXT_NONMDL_Z,
                                 TABSLOT_CURR_X,     TABSLOT_NEXT_Z,         TABSLOT_NEXT_X_WCS,
                                 TABSLOT_CURR_Y_WCS, TABSLOT_NEXT_ABS_Z_WCS, TABSLOT_NEXT_NONMDL_X_WCS};
  for (const TwinCase& c : kCases) {
    for (unsigned seed = 4; seed < 4u + unsigned(testsupport::JudgeCases(3, 1)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<std::string> statements = Statements(MakeRun(seed, 300, c.every));
      std::vector<std::string> tables[2];
      std::string programs[2];
      for (int pending = 0; pending < 2; ++pending) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, pending));
        std::mt19937 parts(seed);
        PostInParts(
            statements, parts, 40, [&](const std::string& part) { Post(part); },
            [&](std::mt19937& r) {
              if (r() % 3 == 0) {
                const int slot = kWritten[r() % std::size(kWritten)];
                const double v = static_cast<int>(r() % 20001 - 10000) / 1000.0;
                PostSetCoordinate(Var(slot), v, session_.Definition);
              }
              // Every kept length is its text's (the held copies take them along).
              const std::string faults = MemoFaults(session_.Variables);
              if (!faults.empty()) ADD_FAILURE() << "lengths kept wrong:\n" << faults;
              tables[pending].push_back(TableTrace(session_.Variables));
            });
        programs[pending] = Program();
        ResetSession();
      }
      ASSERT_EQ(tables[1].size(), tables[0].size());
      for (size_t i = 0; i < tables[0].size(); ++i) {
        ASSERT_EQ(TraceDifference(tables[1][i], tables[0][i]), "") << "after part " << i;
      }
      EXPECT_EQ(programs[1], programs[0]);
      EXPECT_GT(Lines(programs[1]).size(), size_t(100));
    }
  }
}

// Posted statement by statement with a machine value written from outside
// after every move, and read back only at the end: what a twin holds is the
// copy of its move, never what the machine value became later.
TEST_F(PostingWorkTwins, TwinsKeepTheirMoveAcrossLaterWritesOfTheMachineValues) {
  const TwinCase c = kCases[0];
  const std::vector<std::string> statements = Statements(MakeRun(9, 200, 0));
  std::string tables[2];
  std::string programs[2];
  for (int pending = 0; pending < 2; ++pending) {
    ASSERT_NO_FATAL_FAILURE(OpenCase(c, pending));
    std::mt19937 rng(9);
    for (const std::string& s : statements) {
      Post(s);
      static const int kMachine[] = {TABSLOT_NEXT_X, TABSLOT_NEXT_ABS_X, TABSLOT_NEXT_NONMDL_Y, TABSLOT_CURR_Z,
                                     TABSLOT_NEXT_Y};
      // The value is drawn before the variable, as first generated.
      const double value = static_cast<int>(rng() % 2001) / 100.0;
      PostSetCoordinate(Var(kMachine[rng() % std::size(kMachine)]), value, session_.Definition);
    }
    programs[pending] = Program();
    tables[pending] = TableTrace(session_.Variables);
    ResetSession();
  }
  EXPECT_EQ(programs[1], programs[0]);
  EXPECT_EQ(TraceDifference(tables[1], tables[0]), "");
}

}  // namespace
}  // namespace posting_test
