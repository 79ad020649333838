// The heights a drilling cycle reads ([CYCL_Z+DEPTH] ...) follow every move;
// they are computed when something reads them. Generated runs of moves,
// rapids and drilling cycles whose heights are named by comments every few
// statements (or never) are posted with the heights pending (the moves that
// leave them as they were, outside a cycle, told first or not) and with the
// heights formatted on every move: the programs are the same, the comments
// show the heights changing, and the holes carry them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "post/internal/PostCycleHeights.h"
#include "tests/post/posting_table_trace.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

// A run of n statements; every `every` statements (0: never) a comment names
// the six heights. With `fewHeights` the cycles take one of two depths and
// clearances and only their increments differ.
std::string MakeRun(unsigned seed, int n, int every, bool fewHeights = false) {
  std::mt19937 rng(seed);
  std::string cl = "LOADTL/1,LENGTH,50\nSPINDL/RPM,8000,CLW\nCOOLNT/FLOOD\nFEDRAT/MMPM,1200\n";
  double x = 0.0, y = 0.0, z = 5.0;
  char buf[160];
  for (int i = 0; i < n; ++i) {
    if (every > 0 && i % every == 0) {
      cl += "PPRINT/H [CYCL_Z+DEPTH] [CYCL_Z+CLEAR] [CYCL_Z-DEPTH] [CYCL_Z+DEPTH+CLEAR] [CYCL_CLEAR+INCR] "
            "[CYCL_DEPTH]\n";
    }
    const unsigned k = rng() % 10;
    if (k < 6) {
      // Z mostly stays, now and then a step down or up (fine steps too).
      x += static_cast<int>(rng() % 2001 - 1000) / 1000.0;
      y += static_cast<int>(rng() % 2001 - 1000) / 1000.0;
      if (rng() % 4 == 0) z = -static_cast<int>(rng() % 4000) / 1000.0 + 1.0;
      std::snprintf(buf, sizeof buf, "GOTO/%.4f,%.4f,%.4f\n", x, y, z);
      cl += buf;
    } else if (k < 7) {
      cl += "RAPID\n";
      z = 10.0;
      std::snprintf(buf, sizeof buf, "GOTO/%.4f,%.4f,%.4f\n", x, y, z);
      cl += buf;
    } else {
      // Depths and clearances in thousandths, or in eighths: halfway between
      // two hundredths, where rounding before formatting decides.
      const bool eighths = rng() % 2 == 0;
      double depth = eighths ? (1 + rng() % 60) * 0.125 : static_cast<int>(rng() % 9000 + 500) / 1000.0;
      double clear = eighths ? (rng() % 20) * 0.125 : static_cast<int>(rng() % 3000) / 1000.0;
      if (fewHeights) {
        depth = eighths ? 1.25 : 0.5;
        clear = eighths ? 0.125 : 0.0;
      }
      if (!fewHeights && rng() % 2 == 0) {
        std::snprintf(buf, sizeof buf, "CYCLE/DRILL,%.3f,CLEAR,%.3f,IPM,100\n", depth, clear);
      } else {
        std::snprintf(buf, sizeof buf, "CYCLE/DRILL,DEEP,%.3f,INCR,%.3f,CLEAR,%.3f,IPM,100\n", depth,
                      0.5 + (rng() % 5) * 0.25, clear);
      }
      cl += buf;
      const int holes = 1 + static_cast<int>(rng() % 4);
      for (int h = 0; h < holes; ++h) {
        x += 1.0 + (rng() % 900) / 100.0;
        z = -static_cast<int>(rng() % 9) * 0.125;
        std::snprintf(buf, sizeof buf, "GOTO/%.4f,%.4f,%.4f\n", x, y, z);
        cl += buf;
      }
      cl += "CYCLE/OFF\n";
    }
  }
  cl += "PPRINT/END [CYCL_Z+DEPTH] [CYCL_DEPTH]\nFINI\n";
  return cl;
}

struct HeightCase {
  const char* name;
  int decimals, trailingZeros, plusSign, every;
};

const HeightCase kCases[] = {
    {"named every statement", 4, 0, 0, 1},
    {"named every 7 statements", 4, 0, 0, 7},
    {"named every 64 statements", 3, 1, 1, 64},
    {"never named outside the holes", 3, 0, 1, 0},
    {"two decimals, trailing zeros", 2, 1, 0, 5},
};

class PostingCycleHeights : public PostingFixture {
 protected:
  void TearDown() override {
    PostSetCycleHeightsPending(1);
    PostSetQuietCyclePoints(1);
    PostSetPlainMoves(1);
    PostingFixture::TearDown();
  }
  // Opens the drilling definition with the case's number format and no
  // program written yet; mode 0: the cycle heights formatted on every move,
  // and every move of a run taken the general way, 1: pending, 2: pending,
  // and the moves that leave them as they were with no cycle selected told
  // first.
  void OpenCase(const HeightCase& c, int mode) {
    ASSERT_EQ(Open(WriteDefinition([&](PostDefinition_t* d) {
                quenlow_examples::SetDrillCycles(d);
                d->Motion.NumOfDecimalPlaces = c.decimals;
                d->Motion.ShowMotionTrailingZeros = c.trailingZeros;
                d->General.OutputPlusSign = c.plusSign;
              }),
                   false),
              0);
    PostSetCycleHeightsPending(mode >= 1 ? 1 : 0);
    PostSetQuietCyclePoints(mode == 2 ? 1 : 0);
    PostSetPlainMoves(mode >= 1 ? 1 : 0);
    std::filesystem::remove(dir_ / "out.nc");
  }
};

TEST_F(PostingCycleHeights, PendingHeightsWriteWhatHeightsFormattedOnEveryMoveWrite) {
  for (const HeightCase& c : kCases) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::string cl = MakeRun(seed, 700, c.every);
      std::string programs[3];
      for (int mode = 0; mode < 3; ++mode) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, mode));
        Post(cl);
        programs[mode] = Program();
        ResetSession();
      }
      ASSERT_EQ(programs[1], programs[0]);
      ASSERT_EQ(programs[2], programs[0]);
      // The comments and the holes show the heights, and they change.
      std::set<std::string> comments;
      int holes = 0;
      for (const std::string& line : Lines(programs[1])) {
        if (line.find("(H") != std::string::npos) comments.insert(line.substr(line.find("(H")));
        if (line.find(" R") != std::string::npos && line.find(" G98") != std::string::npos) ++holes;
      }
      if (c.every > 0) {
        EXPECT_GT(comments.size(), size_t(10));
      }
      EXPECT_GT(holes, 20);
    }
  }
}

// The run posted a few statements at a time (runs of moves that leave the
// heights as they were stay pending within a part), the whole table read
// between the parts: the same tables with the heights pending as with the
// heights formatted on every move, whether or not the moves that leave them
// as they were are told first.
TEST_F(PostingCycleHeights, PendingHeightsLeaveTheTableHeightsFormattedOnEveryMoveLeave) {
  for (const HeightCase& c : kCases) {
    for (unsigned seed = 4; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const std::vector<std::string> statements = Statements(MakeRun(seed, 250, c.every, seed % 2 == 1));
      std::vector<std::string> tables[3];
      std::string programs[3];
      for (int mode = 0; mode < 3; ++mode) {
        ASSERT_NO_FATAL_FAILURE(OpenCase(c, mode));
        std::mt19937 parts(seed);
        size_t at = 0;
        while (at < statements.size()) {
          // Parts of 1 to 40 statements, the same in both runs.
          const size_t n = std::min(statements.size() - at, static_cast<size_t>(1 + parts() % 40));
          std::string part;
          for (size_t i = at; i < at + n; ++i) part += statements[i];
          at += n;
          Post(part);
          tables[mode].push_back(TableTrace(session_.Variables));
        }
        programs[mode] = Program();
        ResetSession();
      }
      for (int mode = 1; mode < 3; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_EQ(tables[mode].size(), tables[0].size());
        for (size_t i = 0; i < tables[0].size(); ++i) {
          ASSERT_EQ(TraceDifference(tables[mode][i], tables[0][i]), "") << "after part " << i;
        }
        EXPECT_EQ(programs[mode], programs[0]);
      }
      EXPECT_GT(Lines(programs[2]).size(), size_t(100));
    }
  }
}

}  // namespace
}  // namespace posting_test
