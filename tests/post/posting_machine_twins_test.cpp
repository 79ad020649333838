// A linear move whose work coordinates are its machine ones keeps the
// machine side's copies of [NEXT_X] ([CURR_X], [NEXT_ABS_X], [NEXT_NONMDL_X]
// and the same for Y and Z) pending until something reads them, beside the
// work coordinates' twins; the move's own tests (where an axis was, the
// polar angle and length) read the held values. Generated runs (fine steps,
// axes that stay, repeated points, lines through the origin and along an
// axis, fans of moves from one point, long moves, crossings of zero, arcs,
// rapids and drilling cycles) on definitions that name the machine and work
// twins in the linear block, in expressions and in comments between the
// moves, with polar values, modal and non-modal words, sequence numbers and
// a listing, are posted with every combination of the two switches, and
// with both on with and without the short way of an axis whose copies all
// pend as the move before left them, with the polar angle's turns kept for
// a while or added on every move, and with its turn decided by the near
// arctangent where it can be or always by the library's (alone, and with
// all the others): the program, the listing and the whole
// table read after every statement are those of copying on every move, also
// when the machine values or the angle are written from outside between
// statements.
// Every seed runs in the Release build, a share of them under the
// sanitizers (tests/support/judge_depth.h).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "post/PostMove.h"
#include "post/internal/PostTurn.h"
#include "tests/post/posting_table_trace.h"
#include "tests/support/judge_depth.h"
#include "tests/support/posting_fixture.h"
#include "tests/support/posting_moves.h"

namespace posting_test {
namespace {

const char kMachineComment[] =
    "PPRINT/M [CURR_X] [NEXT_ABS_X] [NEXT_NONMDL_X] [CURR_Y] [NEXT_ABS_Y] [NEXT_NONMDL_Y] [CURR_Z] [NEXT_ABS_Z] "
    "[NEXT_NONMDL_Z] [CURR_X_WCS] [NEXT_ABS_Y_WCS] [NEXT_NONMDL_E] [NEXT_NONMDL_L]\n";

// A run of n statements; every `every` statements (0: never) a comment names
// the machine twins of all three axes.
std::string MakeRun(unsigned seed, int n, int every) {
  std::mt19937 rng(seed);
  std::string cl = kRunStart;
  double p[3] = {2.0, 1.0, 5.0};
  for (int i = 0; i < n; ++i) {
    if (every > 0 && i % every == 0) cl += kMachineComment;
    const unsigned k = rng() % 20;
    if (k < 12) {
      AppendLineMove(rng, cl, p, rng() % 9);
    } else if (k < 14) {
      AppendQuarterCircle(rng, cl, p);
    } else if (k < 16) {
      AppendRapid(cl, p);
    } else {
      AppendDrillCycle(rng, cl, p);
    }
  }
  cl += kMachineComment;
  cl += "FINI\n";
  return cl;
}

struct TwinCase {
  const char* name;
  const char16_t* linearBlock;  // null: the examples' block
  int modal, incremental, decimals, every, numbered;
};

const TwinCase kCases[] = {
    {"the examples' block, twins never named", nullptr, 1, 0, 4, 0, 1},
    {"the examples' block, twins named every 7 statements", nullptr, 1, 0, 4, 7, 1},
    {"machine twins and polar values in the block",
     u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (M[CURR_X] [NEXT_ABS_Y] [NEXT_NONMDL_Z] [CURR_Z] E[NEXT_NONMDL_E] "
     u"L[NEXT_NONMDL_L])",
     1, 0, 4, 0, 1},
    {"machine and work twins in an expression, unnumbered",
     u"[G_CODE] [NEXT_X_WCS] [NEXT_Y] [NEXT_Z] (D E{[NEXT_ABS_X]-[CURR_X]E} [NEXT_NONMDL_Y_WCS] [CURR_Y])", 1, 0,
     3, 11, 0},
    {"non-modal words, three decimals",
     u"[G_CODE] [NEXT_NONMDL_X] [NEXT_NONMDL_Y] [NEXT_NONMDL_Z] L[NEXT_NONMDL_L]", 0, 0, 3, 5, 1},
    {"incremental", u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (A[NEXT_ABS_X] C[CURR_Y] N[NEXT_NONMDL_Z])", 1, 1, 4, 9,
     1},
    {"the current position only, two decimals", u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] (FROM [CURR_X] [CURR_Y])", 1,
     0, 2, 0, 1},
};

class PostingMachineTwins : public PostingFixture {
 protected:
  void TearDown() override {
    PostSetPendingMachineTwins(1);
    PostSetPendingWorkTwins(1);
    PostSetWholeAxisShortcut(1);
    PostSetAngleSteps(1);
    PostSetPlainMoves(1);
    PostSetFastTurn(1);
    PostingFixture::TearDown();
  }
  // mode: bit 0 the machine twins pending, bit 1 the work twins pending,
  // bit 2 an axis whose copies all pend as the last move left them takes
  // the short way, bit 3 the polar angle's turns are kept until it is
  // reached, bit 4 its turn is decided by the near arctangent where it can
  // be; mode 0 also takes every move of a run the general way.
  void OpenCase(const TwinCase& c, int mode) {
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                ArcCycleMill(d);
                if (c.linearBlock != nullptr) UStrCopyBounded(d->Motion.LinearBlock, POST_TEXT_SIZE, c.linearBlock);
                d->General.ModalXYZ = c.modal;
                d->General.Mode = c.incremental;
                d->General.UseSequencNo = c.numbered;
                d->Motion.NumOfDecimalPlaces = c.decimals;
              })),
              0);
    PostSetPendingMachineTwins(mode & 1);
    PostSetPendingWorkTwins((mode >> 1) & 1);
    PostSetWholeAxisShortcut((mode >> 2) & 1);
    PostSetAngleSteps((mode >> 3) & 1);
    PostSetFastTurn((mode >> 4) & 1);
    PostSetPlainMoves(mode != 0 ? 1 : 0);
    std::filesystem::remove(dir_ / "out.nc");
    std::filesystem::remove(dir_ / "out.lis");
  }
};

// Every combination of the switches against copying on every move (mode 0).
TEST_F(PostingMachineTwins, PendingTwinsWriteWhatCopiesOnEveryMoveWrite) {
  static const int kModes[] = {0, 1, 2, 3, 7, 8, 16, 31};
  constexpr size_t kCount = std::size(kModes);
  for (const TwinCase& c : kCases) {
    for (unsigned seed = 1; seed < 1u + unsigned(testsupport::JudgeCases(3, 1)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::string cl = MakeRun(seed, 500, c.every);
      std::string programs[kCount];
      std::string listings[kCount];
      std::string tables[kCount];
      for (size_t m = 0; m < kCount; ++m) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, kModes[m]));
        Post(cl);
        programs[m] = Program();
        listings[m] = Listing();
        tables[m] = TableTrace(session_.Variables);
        ResetSession();
      }
      for (size_t m = 1; m < kCount; ++m) {
        SCOPED_TRACE("mode " + std::to_string(kModes[m]));
        ASSERT_EQ(programs[m], programs[0]);
        EXPECT_EQ(listings[m], listings[0]);
        EXPECT_EQ(TraceDifference(tables[m], tables[0]), "");
      }
      EXPECT_GT(Lines(programs[0]).size(), size_t(300));
    }
  }
}

// Writes from outside between statements that a pending [CURR_X] must see:
// a machine value or twin set to another number, [NEXT_X] set to the same
// number in another format, as text or with the other decimal character,
// its number changed behind its text (as the step values are), and the
// decimal character changed.
void WriteFromOutside(std::mt19937& rng, TabEntry_t* (*var)(int), const PostDefinition_t* def) {
  static const int kWritten[] = {TABSLOT_NEXT_X,     TABSLOT_NEXT_ABS_Y,    TABSLOT_NEXT_NONMDL_Z, TABSLOT_CURR_X,
                                 TABSLOT_NEXT_Z,     TABSLOT_NEXT_X_WCS,    TABSLOT_CURR_Y_WCS,    TABSLOT_NEXT_Y,
                                 TABSLOT_NEXT_ABS_X, TABSLOT_NEXT_NONMDL_X, TABSLOT_CURR_Z,     TABSLOT_NEXT_NONMDL_E};
  const int slot = kWritten[rng() % std::size(kWritten)];
  TabEntry_t* e = var(slot);
  if (e == nullptr) return;
  switch (rng() % 7) {
    case 0:
    case 1:
      PostSetCoordinate(e, static_cast<int>(rng() % 20001 - 10000) / 1000.0, def);
      break;
    case 2:
      // The same number with one decimal more.
      TabSetDoubleFormatted(e, e->DoubleValue, 1, 1, def->Motion.NumOfDecimalPlaces + 1, 0);
      break;
    case 3:
      TabSetText(e, e->ValueText);
      break;
    case 4:
      e->DoubleValue += 0.5;
      break;
    case 5:
      TabSetDecimalChar(rng() % 2 == 0 ? u"," : u".");
      break;
    default:
      // The same number in the same format with the other decimal character.
      TabSetDecimalChar(TabGetDecimalChar() == u'.' ? u"," : u".");
      PostSetCoordinate(e, e->DoubleValue, def);
      break;
  }
}

TabEntry_t* SlotVar(int slot) { return PostSessionSlot(slot); }

// Posted a few statements at a time, the whole table read after every part,
// and now and then a value written from outside before it is.
TEST_F(PostingMachineTwins, PendingTwinsLeaveTheTableCopiesOnEveryMoveLeave) {
  static const int kModes[] = {0, 1, 3, 7, 31};
  constexpr int kCount = static_cast<int>(std::size(kModes));
  for (const TwinCase& c : kCases) {
    for (unsigned seed = 4; seed < 4u + unsigned(testsupport::JudgeCases(2, 1)); ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<std::string> statements = Statements(MakeRun(seed, 220, c.every));
      std::vector<std::string> tables[kCount];
      std::string programs[kCount];
      std::string listings[kCount];
      for (int m = 0; m < kCount; ++m) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, kModes[m]));
        std::mt19937 rng(seed);
        PostInParts(
            statements, rng, 16, [&](const std::string& part) { Post(part); },
            [&](std::mt19937& r) {
              if (r() % 2 == 0) WriteFromOutside(r, SlotVar, session_.Definition);
              // Every kept length is its text's (the held copies take them along).
              const std::string faults = MemoFaults(session_.Variables);
              if (!faults.empty()) ADD_FAILURE() << "lengths kept wrong:\n" << faults;
              tables[m].push_back(TableTrace(session_.Variables));
            });
        programs[m] = Program();
        listings[m] = Listing();
        ResetSession();
        TabResetDecimalChar();
      }
      for (int m = 1; m < kCount; ++m) {
        SCOPED_TRACE("mode " + std::to_string(kModes[m]));
        ASSERT_EQ(tables[m].size(), tables[0].size());
        for (size_t i = 0; i < tables[0].size(); ++i) {
          ASSERT_EQ(TraceDifference(tables[m][i], tables[0][i]), "") << "after part " << i;
        }
        EXPECT_EQ(programs[m], programs[0]);
        EXPECT_EQ(listings[m], listings[0]);
      }
      EXPECT_GT(Lines(programs[0]).size(), size_t(100));
    }
  }
}

// The table read only at the end of statement-by-statement runs with writes
// from outside after every statement: a pending twin holds the copy of its
// own move, never what the machine value became later.
TEST_F(PostingMachineTwins, TwinsKeepTheirMoveAcrossLaterWrites) {
  for (const TwinCase& c : {kCases[0], kCases[2]}) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> statements = Statements(MakeRun(13, 120, 0));
    std::string tables[2];
    std::string programs[2];
    for (int pending = 0; pending < 2; ++pending) {
      ASSERT_NO_FATAL_FAILURE(OpenCase(c, pending != 0 ? 31 : 0));
      std::mt19937 rng(13);
      for (const std::string& s : statements) {
        Post(s);
        WriteFromOutside(rng, SlotVar, session_.Definition);
      }
      programs[pending] = Program();
      tables[pending] = TableTrace(session_.Variables);
      ResetSession();
      TabResetDecimalChar();
    }
    EXPECT_EQ(programs[1], programs[0]);
    EXPECT_EQ(TraceDifference(tables[1], tables[0]), "");
  }
}

// Switching the pending copies off in the middle of a run settles them: the
// rest of the run and the table are those of copying throughout.
TEST_F(PostingMachineTwins, SwitchingOffMidRunSettlesThePendingCopies) {
  const TwinCase& c = kCases[2];
  const std::vector<std::string> statements = Statements(MakeRun(21, 300, 0));
  std::string tables[2];
  std::string programs[2];
  for (int pending = 0; pending < 2; ++pending) {
    ASSERT_NO_FATAL_FAILURE(OpenCase(c, pending != 0 ? 31 : 0));
    // Two runs: the switch turns between them.
    const size_t half = statements.size() / 2;
    std::string first;
    std::string second;
    for (size_t i = 0; i < statements.size(); ++i) (i < half ? first : second) += statements[i];
    Post(first);
    if (pending != 0) {
      PostSetPendingMachineTwins(0);
      PostSetAngleSteps(0);
    }
    Post(second);
    programs[pending] = Program();
    tables[pending] = TableTrace(session_.Variables);
    ResetSession();
  }
  EXPECT_EQ(programs[1], programs[0]);
  EXPECT_EQ(TraceDifference(tables[1], tables[0]), "");
}

}  // namespace
}  // namespace posting_test
