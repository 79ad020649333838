// The scan-line buffer's set-up, pool and line operations: node counts and
// spacing rules, the pool's reuse of removed records, lengths, points at a
// length, blends, sorted insertion, the nearest point against brute force,
// marks and bad normals.
#include "buffers/Sbuff.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

#include "tests/support/recording_display_hooks.h"
#include "tests/support/sbuff_fixture.h"
#include "tools/mtoolShape.h"

using namespace sbufftest;

namespace {

// The counts follow from side over spacing plus one, as both end lines belong to the grid: 10 / 1
// + 1 = 11 column lines and 4 / 1 + 1 = 5 row lines. Flag 0 leaves the secondary arrays null, and
// a further set-up of the same buffer with the secondary flag adds them.
TEST(SbuffSetup, BoxTenByFourAtSpacingOneHasElevenAndFiveLines) {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 4);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  EXPECT_EQ(b->nodesX, 11);
  EXPECT_EQ(b->nodesY, 5);
  EXPECT_EQ(b->colLines->count, 11);
  EXPECT_EQ(b->rowLines->count, 5);
  EXPECT_EQ(b->colLines2, nullptr);
  EXPECT_DOUBLE_EQ(b->spacingX, 1.0);
  EXPECT_DOUBLE_EQ(b->spacingY, 1.0);
  EXPECT_DOUBLE_EQ(b->tolerance, 0.1);
  EXPECT_STREQ(ArenaGetName(b->pool), "SBUFF MemPool");
  // Lines exist from set-up on, each an empty ring that already has the record's payload size, so
  // records can be added to a line without creating it first.
  for (int32_t i = 0; i < 11; ++i) {
    ASSERT_NE(SbuffColLine(b.get(), i), nullptr);
    EXPECT_EQ(SbuffColLine(b.get(), i)->payloadSize, static_cast<int>(sizeof(SbuffPoint_t)));
    EXPECT_EQ(RingCount(SbuffColLine(b.get(), i)), 0);
  }
  // The buffer is set up again without being freed in between; repeated set-up on one buffer is
  // part of the contract.
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &f.setup, 1.0, &box, b.get()), ERR_OK);
  ASSERT_NE(b->colLines2, nullptr);
  EXPECT_EQ(b->colLines2->count, 11);
  EXPECT_EQ(b->rowLines2->count, 5);
}

// The requested spacing of 1.0 is below the cut width and so passes the width rule, but the line
// rule is finer: 10 / 200 = 0.05. That gives 10 / 0.05 + 1 = 201 columns and 4 / 0.05 + 1 = 81
// rows.
TEST(SbuffSetup, ForToolMakesTwoHundredLinesAcrossTheLongerSide) {
  FakeSetup f(5.0, 0.1);  // ball cut width about 1.99
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 4);
  ASSERT_EQ(SbuffSetupForTool(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  EXPECT_DOUBLE_EQ(b->spacingX, 0.05);
  EXPECT_EQ(b->nodesX, 201);
  EXPECT_EQ(b->nodesY, 81);
}

TEST(SbuffSetup, ForToolSpacingRulesAgainstTheCutWidth) {
  FakeSetup f(0.6, 0.1);
  double w = 0;
  ASSERT_EQ(MToolBallCutWidth(f.tool.get(), 0.1, &w), ERR_OK);
  // These bounds keep the table clear of the line rule: with w below 1 the largest expected
  // spacing, 2 w, stays below 2, while 1000 / 200 allows 5.
  ASSERT_GT(w, 0.5);
  ASSERT_LT(w, 1.0);
  const Box_t box = MakeBox(0, 0, 1000, 10);  // the 200-line rule leaves spacings up to 5
  struct Case {
    double spacing;
    double expected;
  } cases[] = {
      {10.0 * w, 2.0 * w},  // above five widths: a fifth
      {3.0 * w, w},         // between one and five widths: the width
      {5.0 * w, w},         // exactly five widths: the width
      {0.5 * w, 0.5 * w},   // below the width: kept
  };
  for (const Case& c : cases) {
    double h = 0;
    ASSERT_EQ(SbuffSpacingForTool(&f.setup, c.spacing, &box, &h), ERR_OK);
    EXPECT_NEAR(h, c.expected, 1e-12) << c.spacing;
  }
  // The tool's own case on a box of side 1000: width 1 rules.
  FakeSetup g(5.0, 0.1);
  // With a width of about 1.99, five widths are about 9.95. A request of 10.0 is just above that
  // and becomes a fifth, 2.0, while 3.0 lies between one and five widths and becomes the width
  // itself.
  double w5 = 0;
  ASSERT_EQ(MToolBallCutWidth(g.tool.get(), 0.1, &w5), ERR_OK);
  double h = 0;
  ASSERT_EQ(SbuffSpacingForTool(&g.setup, 10.0, &box, &h), ERR_OK);
  EXPECT_NEAR(h, 2.0, 1e-12);
  ASSERT_EQ(SbuffSpacingForTool(&g.setup, 3.0, &box, &h), ERR_OK);
  EXPECT_NEAR(h, w5, 1e-12);
}

// The line arrays do not shrink: after the 3 by 2 box only 4 columns and 3 rows are in use, yet
// the arrays still hold 11 and 5 rings. Loops over the grid must therefore stop at nodesX and
// nodesY and not at the arrays' counts.
TEST(SbuffSetup, SecondSetupWithFewerNodesKeepsTheLargerRingCounts) {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  Box_t box = MakeBox(0, 0, 10, 4);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  // Column 3 is the last column still in use after the smaller set-up, so the zero total below
  // shows that lines kept in use are emptied as well.
  AddOnColumn(b.get(), 3, 1.5);
  box = MakeBox(0, 0, 3, 2);
  ASSERT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, b.get()), ERR_OK);
  EXPECT_EQ(b->nodesX, 4);
  EXPECT_EQ(b->nodesY, 3);
  EXPECT_EQ(b->colLines->count, 11);
  EXPECT_EQ(b->rowLines->count, 5);
  EXPECT_EQ(TotalRecords(b->colLines), 0);
}

// Both set-up forms must refuse the same input with the same code. Two rows overflow the node
// count and not the spacing itself: 10 / 1e-300 and 1e10 / 1 both lie far beyond the int32 maximum
// of 2147483647.
TEST(SbuffSetup, BadInputIsRefused) {
  FakeSetup f;
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Case {
    const char* what;
    Box_t box;
    double spacing;
  } cases[] = {
      {"NaN corner", MakeBox(nan, 0, 10, 4), 1.0},
      {"infinite corner", MakeBox(0, 0, inf, 4), 1.0},
      {"reversed", MakeBox(10, 0, 0, 4), 1.0},
      {"spacing 0", MakeBox(0, 0, 10, 4), 0.0},
      {"spacing 1e-300", MakeBox(0, 0, 10, 4), 1e-300},
      {"spacing NaN", MakeBox(0, 0, 10, 4), nan},
      {"negative spacing", MakeBox(0, 0, 10, 4), -1.0},
      {"counts beyond int32", MakeBox(0, 0, 1e10, 4), 1.0},
  };
  for (const Case& c : cases) {
    // A new buffer for each row keeps one refused set-up from influencing the next.
    SbuffPtr b = NewSbuff();
    EXPECT_EQ(SbuffSetup(0, &f.setup, c.spacing, &c.box, b.get()), ERR_BAD_ARG) << c.what;
    EXPECT_EQ(SbuffSetupForTool(0, &f.setup, c.spacing, &c.box, b.get()), ERR_BAD_ARG) << c.what;
  }
  SbuffPtr b = NewSbuff();
  // A box without extent is still a grid for the plain set-up, 0 / 1 + 1 = 1 node each way. The
  // tool form derives a spacing from the longer side and has nothing to derive it from here.
  const Box_t flat = MakeBox(3, 3, 3, 3);
  EXPECT_EQ(SbuffSetup(0, &f.setup, 1.0, &flat, b.get()), ERR_OK);  // one node
  EXPECT_EQ(b->nodesX, 1);
  EXPECT_EQ(SbuffSetupForTool(0, &f.setup, 1.0, &flat, b.get()), ERR_BAD_ARG);  // the line rule divides by 0
  const Box_t box = MakeBox(0, 0, 10, 4);
  // The setups are copied before a member is nulled, so f.setup stays complete for the calls after
  // them.
  ProjSetup_t noTool = f.setup;
  noTool.tool = nullptr;
  ProjSetup_t noPart = f.setup;
  noPart.part = nullptr;
  EXPECT_EQ(SbuffSetup(0, &noTool, 1.0, &box, b.get()), ERR_BAD_ARG);
  EXPECT_EQ(SbuffSetup(0, &noPart, 1.0, &box, b.get()), ERR_BAD_ARG);
  EXPECT_EQ(SbuffSetup(0, nullptr, 1.0, &box, b.get()), ERR_BAD_ARG);
  EXPECT_EQ(SbuffSetup(0, &f.setup, 1.0, &box, nullptr), ERR_BAD_ARG);
  // A handle that holds null is refused just like a null handle. As a successful SbuffFree nulls
  // the handle, a second call through the same handle ends in this case.
  Sbuff_t* none = nullptr;
  EXPECT_EQ(SbuffFree(&none), ERR_BAD_ARG);
  EXPECT_EQ(SbuffFree(nullptr), ERR_BAD_ARG);
}

TEST(SbuffSetup, FreeClearsTheHandle) {
  FakeSetup f;
  // The buffer is held by a raw pointer because SbuffFree nulls the caller's own variable; a smart
  // pointer would keep the old address and release it again.
  Sbuff_t* b = static_cast<Sbuff_t*>(std::calloc(1, sizeof(Sbuff_t)));
  const Box_t box = MakeBox(0, 0, 10, 4);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &f.setup, 0.5, &box, b), ERR_OK);
  AddOnRow(b, 2, 3.5);
  EXPECT_EQ(SbuffFree(&b), ERR_OK);
  EXPECT_EQ(b, nullptr);
}

// The factor moves in steps. The bounds 10 and 20 belong to the step below them (10.0 gives 2.0,
// 10.5 gives 2.2), but 1.0 already belongs to the step above 0.95. Metric sides are judged in
// inches: 254 / 25.4 = 10 gives 2.0 again.
TEST(SbuffSizeFactor, Table) {
  struct Case {
    int32_t metric;
    double side;
    double factor;
  } cases[] = {
      {0, 0.05, 0.1}, {0, 0.95, 1.0}, {0, 1.0, 1.2},   {0, 9.0, 2.0},   {0, 9.99, 2.0},
      {0, 10.0, 2.0}, {0, 10.5, 2.2}, {0, 20.0, 2.2},  {0, 20.5, 2.4},  {0, 150.0, 4.0},
      {1, 0.95 * 25.4, 1.0}, {1, 25.4, 1.2}, {1, 254.0, 2.0}, {1, 10.5 * 25.4, 2.2}, {1, 150 * 25.4, 4.0},
  };
  for (const Case& c : cases) {
    const Box_t box = MakeBox(0, 0, c.side, c.side / 2);
    // The value is scaled in place, so it starts at 3.0 and not at 1: side 0.05 must leave 0.3,
    // which tells multiplying from overwriting.
    double v = 3.0;
    SbuffSizeFactor(c.metric, &box, &v);
    EXPECT_NEAR(v, 3.0 * c.factor, 1e-12) << c.metric << " " << c.side;
  }
}

// A grid of 11 columns and 5 rows by default, whose lines hold no records until a test adds them.
// The setup is declared before the buffer, so it is destroyed after it.
struct Filled {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  Filled(double x1 = 10, double y1 = 4, double spacing = 1.0) {
    const Box_t box = MakeBox(0, 0, x1, y1);
    EXPECT_EQ(SbuffSetup(0, &f.setup, spacing, &box, b.get()), ERR_OK);
  }
};

// Removed records must give their nodes back for reuse. The first fill takes 41 * 30 = 1230 nodes,
// SbuffClearMarks removes them all, and the second fill needs the same number, so neither the used
// nor the total size of the pool may change.
TEST(SbuffPool, RefillingAfterClearMarksReusesSpareNodes) {
  Filled s(40, 40, 1.0);
  auto fill = [&](int32_t mark) {
    for (int32_t i = 0; i < s.b->nodesX; ++i) {
      for (int32_t k = 0; k < 30; ++k) {
        SbuffPoint_t p = Record(i, 0.5 + k, 0, i, k);
        p.mark = mark;
        ASSERT_EQ(SbuffLineAdd(SbuffColLine(s.b.get(), i), &p), ERR_OK);
      }
    }
  };
  fill(SBUFF_MARK_REMOVE);
  // The sizes are read after the first fill, so they already include its nodes; any node newly
  // taken by the second fill would show as growth.
  const uint64_t used = ArenaGetUsedSize(s.b->pool);
  const uint64_t total = ArenaGetTotalSize(s.b->pool);
  ASSERT_EQ(SbuffClearMarks(s.b.get()), ERR_OK);
  EXPECT_EQ(TotalRecords(s.b->colLines), 0);
  // Mark 0 is not the removal mark.
  fill(0);
  EXPECT_EQ(TotalRecords(s.b->colLines), 41 * 30);
  EXPECT_EQ(ArenaGetUsedSize(s.b->pool), used);
  EXPECT_EQ(ArenaGetTotalSize(s.b->pool), total);
}

TEST(SbuffPool, GrowsByBlocksPastTheFirst) {
  Filled s(4, 4, 1.0);
  const uint64_t total = ArenaGetTotalSize(s.b->pool);
  // The ring is looked up once and used through all 20000 additions, so the pool may grow only by
  // adding blocks, never by moving the rings and records it already holds.
  Ring_t* line = SbuffColLine(s.b.get(), 2);
  for (int32_t k = 0; k < 20000; ++k) {
    const SbuffPoint_t p = Record(2, k * 1e-4, 0, 2, 0);
    ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
  }
  EXPECT_GT(ArenaGetTotalSize(s.b->pool), total);
  EXPECT_EQ(RingCount(line), 20000);
}

TEST(SbuffLines, LengthsAndPointsAtALength) {
  Filled s;
  Ring_t* line = SbuffColLine(s.b.get(), 3);
  // The first step covers 3 in XY and 4 in z, so 5 in space. The repeated point adds a segment of
  // length 0, which the look-ups must pass without dividing by it, and the last step adds 1 to
  // both sums: 4 in XY, 6 in space.
  const Vec3_t pts[] = {{3, 0, 0}, {3, 3, 4}, {3, 3, 4}, {3, 4, 4}};
  for (const Vec3_t& p : pts) {
    const SbuffPoint_t r = Record(p.x, p.y, p.z, 3, 0);
    ASSERT_EQ(SbuffLineAdd(line, &r), ERR_OK);
  }
  ASSERT_EQ(SbuffComputeLineLengths(s.b.get()), ERR_OK);
  const std::vector<SbuffPoint_t> r = Records(line);
  const double xy[] = {0, 3, 3, 4};
  const double d3[] = {0, 5, 5, 6};
  for (int k = 0; k < 4; ++k) {
    SbuffPoint_t p = r[k];
    EXPECT_DOUBLE_EQ(SbuffLenXY(&p), xy[k]);
    EXPECT_DOUBLE_EQ(SbuffLen3D(&p), d3[k]);
  }
  struct Case {
    double s;
    Vec3_t expect;
  } at3d[] = {{0, {3, 0, 0}}, {2.5, {3, 1.5, 2}}, {5, {3, 3, 4}}, {5.5, {3, 3.5, 4}}, {6, {3, 4, 4}}};
  for (const Case& c : at3d) {
    Vec3_t out{-1, -1, -1};
    ASSERT_EQ(SbuffLinePointAt3DLength(&line, c.s, &out), ERR_OK);
    EXPECT_NEAR(out.x, c.expect.x, 1e-12);
    EXPECT_NEAR(out.y, c.expect.y, 1e-12) << c.s;
    EXPECT_NEAR(out.z, c.expect.z, 1e-12) << c.s;
  }
  // Past the end, 6.5 against a length of 6, the 3D look-up returns ERR_OK and leaves the output
  // as it was, so a caller can't learn from the code that nothing was found. The XY look-up below
  // reports ERR_OUT_OF_LINE and sets the length to -DBL_MAX.
  Vec3_t untouched{7, 7, 7};
  EXPECT_EQ(SbuffLinePointAt3DLength(&line, 6.5, &untouched), ERR_OK);
  EXPECT_EQ(untouched.x, 7);
  Vec3_t out{};
  double l3 = 0;
  // An XY length of 1.5 is half of the first segment's 3, so z is 2 and the matching length in
  // space 2.5.
  ASSERT_EQ(SbuffLinePointAtXYLength(&line, 1.5, &out, &l3), ERR_OK);
  EXPECT_NEAR(out.z, 2, 1e-12);
  EXPECT_NEAR(l3, 2.5, 1e-12);
  EXPECT_EQ(SbuffLinePointAtXYLength(&line, 4.5, &out, &l3), ERR_OUT_OF_LINE);
  EXPECT_EQ(l3, -DBL_MAX);
  // One record makes no segment, so even length 0 is out of the line. The lengths are computed
  // again because the record was added after the first pass.
  Ring_t* one = SbuffColLine(s.b.get(), 5);
  const SbuffPoint_t single = Record(5, 1, 0, 5, 1);
  ASSERT_EQ(SbuffLineAdd(one, &single), ERR_OK);
  ASSERT_EQ(SbuffComputeLineLengths(s.b.get()), ERR_OK);
  EXPECT_EQ(SbuffLinePointAtXYLength(&one, 0.0, &out, &l3), ERR_OUT_OF_LINE);
  Ring_t* null = nullptr;
  EXPECT_EQ(SbuffLinePointAtXYLength(&null, 0.0, &out, &l3), ERR_BAD_ARG);
  EXPECT_EQ(SbuffLinePointAt3DLength(nullptr, 0.0, &out), ERR_BAD_ARG);
}

// The weight belongs to the first line: at 0.25 the result is x = 0.25 * 1 + 0.75 * 2 = 1.75 and z
// = 0.75 * 2 = 1.5. Both lines are straight at constant z, so their XY and 3D lengths equal y.
TEST(SbuffLines, BlendsOfTwoLines) {
  Filled s;
  Ring_t* a = SbuffColLine(s.b.get(), 1);
  Ring_t* c = SbuffColLine(s.b.get(), 2);
  for (int k = 0; k <= 4; ++k) {
    const SbuffPoint_t ra = Record(1, k, 0, 1, k);
    const SbuffPoint_t rc = Record(2, k, 2, 2, k);
    ASSERT_EQ(SbuffLineAdd(a, &ra), ERR_OK);
    ASSERT_EQ(SbuffLineAdd(c, &rc), ERR_OK);
  }
  ASSERT_EQ(SbuffComputeLineLengths(s.b.get()), ERR_OK);
  Vec3_t out{};
  ASSERT_EQ(SbuffBlendLinesAt3DLength(&a, &c, 2.5, 0.25, &out), ERR_OK);
  EXPECT_NEAR(out.x, 0.25 * 1 + 0.75 * 2, 1e-12);
  EXPECT_NEAR(out.y, 2.5, 1e-12);
  EXPECT_NEAR(out.z, 1.5, 1e-12);
  double len = 0;
  ASSERT_EQ(SbuffBlendLinesAtXYLength(&a, &c, 1.0, 0.5, &out, &len), ERR_OK);
  EXPECT_NEAR(out.x, 1.5, 1e-12);
  EXPECT_NEAR(len, 1.0, 1e-12);
  EXPECT_EQ(SbuffBlendLinesAtXYLength(&a, &c, 9.0, 0.5, &out, &len), ERR_OUT_OF_LINE);
  EXPECT_EQ(len, -DBL_MAX);
  Ring_t* null = nullptr;
  EXPECT_EQ(SbuffBlendLinesAt3DLength(&a, &null, 1.0, 0.5, &out), ERR_BAD_ARG);
}

TEST(SbuffLines, SortedInsertionOverwritesTheSameRow) {
  Filled s;
  Ring_t* line = SbuffColLine(s.b.get(), 4);
  const int32_t rows[] = {2, 0, 3, 1, 2};
  for (int32_t k = 0; k < 5; ++k) {
    // The z holds the insertion number, so the record that survives for row 2 can be told apart: 0
    // for the first, 4 for the last.
    SbuffPoint_t p = Record(4, rows[k] + 0.5, k, 4, rows[k]);
    ASSERT_EQ(SbuffLineInsertSorted(line, &p), ERR_OK);
  }
  const std::vector<SbuffPoint_t> r = Records(line);
  ASSERT_EQ(r.size(), 4u);
  for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(SbuffIy(&r[k]), k);
  EXPECT_EQ(r[2].v.z, 4);  // the later record of row 2 replaced the first whole
}

TEST(SbuffLines, NearestPointAgainstBruteForce) {
  Filled s(20, 20, 1.0);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int32_t i = 0; i < s.b->nodesX; ++i) {
    for (int32_t k = 0; k < 20; ++k) {
      const double y = k + u(rng);
      // Each y lies in its own unit interval from k to k + 1, so the records are added in rising
      // order.
      const SbuffPoint_t p = Record(i, y, std::sin(i + y), i, k);
      ASSERT_EQ(SbuffLineAdd(SbuffColLine(s.b.get(), i), &p), ERR_OK);
    }
  }
  // A point on a column line between two records: the nearest point of that
  // line's chord is the nearest, as brute force over the line's segments says.
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t i = static_cast<int32_t>(u(rng) * 20);
    // Spacing 1 puts p exactly on column line i. Its z of 2 to 3 stays above the records, whose z
    // is a sine, so the distance is never 0.
    const Vec3_t p{static_cast<double>(i), 1 + 18 * u(rng), 2 + u(rng)};
    Vec3_t out{};
    double d = 0;
    ASSERT_EQ(SbuffNearestPoint(&p, s.b.get(), &out, &d), ERR_OK);
    const std::vector<SbuffPoint_t> r = Records(SbuffColLine(s.b.get(), i));
    double best = DBL_MAX;
    for (size_t k = 0; k + 1 < r.size(); ++k) {
      const Vec3_t a = SbuffPos(&r[k]);
      const Vec3_t c = SbuffPos(&r[k + 1]);
      const Vec3_t ab{c.x - a.x, c.y - a.y, c.z - a.z};
      double t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) /
                 (ab.x * ab.x + ab.y * ab.y + ab.z * ab.z);
      // Clamping to 0 and 1 keeps the foot of the perpendicular on the segment; without it, a
      // point of the endless line could give a distance that is too small.
      t = std::fmin(1, std::fmax(0, t));
      const double dx = a.x + t * ab.x - p.x, dy = a.y + t * ab.y - p.y, dz = a.z + t * ab.z - p.z;
      best = std::fmin(best, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // The window's second line can only pull the answer toward p in XY.
    EXPECT_LE(d, best + 1e-9);
    EXPECT_GE(d, 0.0);
  }
  // Without a buffer the outputs are still written: the point is zeroed and the distance is
  // DBL_MAX, which loses against any real distance.
  Vec3_t out{1, 1, 1};
  double d = 0;
  const Vec3_t p{0, 0, 0};
  EXPECT_EQ(SbuffNearestPoint(&p, nullptr, &out, &d), ERR_EMPTY);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(d, DBL_MAX);
}

// SbuffResetMarks keeps the records and zeroes their mark and trace. SbuffClearMarks removes
// records, but only those whose mark equals 1024: 1025 contains that bit and stays, so the mark is
// compared whole and not tested as a bit.
TEST(SbuffLines, MarksClearedAndRemoved) {
  Filled s;
  Ring_t* line = SbuffRowLine(s.b.get(), 2);
  const int32_t marks[] = {1024, 1025, 0x80, 1024};
  // Its address only serves as a trace pointer that is not null; it must not be read as a trace.
  int dummy = 0;
  for (int32_t k = 0; k < 4; ++k) {
    SbuffPoint_t p = Record(k + 0.5, 2, 0, k, 2);
    p.mark = marks[k];
    p.trace = reinterpret_cast<Trace_t*>(&dummy);
    ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
  }
  ASSERT_EQ(SbuffResetMarks(s.b.get()), ERR_OK);
  EXPECT_EQ(RingCount(line), 4);
  for (const SbuffPoint_t& p : Records(line)) {
    EXPECT_EQ(p.mark, 0);
    EXPECT_EQ(p.trace, nullptr);
  }
  // The reset has wiped the marks, so the line is filled afresh for the removing pass.
  RingClear(line);
  for (int32_t k = 0; k < 4; ++k) {
    SbuffPoint_t p = Record(k + 0.5, 2, 0, k, 2);
    p.mark = marks[k];
    ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
  }
  ASSERT_EQ(SbuffClearMarks(s.b.get()), ERR_OK);
  const std::vector<SbuffPoint_t> r = Records(line);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(SbuffIx(&r[0]), 1);  // 1025 kept
  EXPECT_EQ(SbuffIx(&r[1]), 2);
  EXPECT_EQ(SbuffWalkLines(s.b.get()), ERR_OK);
  EXPECT_EQ(SbuffClearMarks(nullptr), ERR_BAD_ARG);
}

// A record stays only if its normal has unit length: 0.36 + 0.64 = 1 passes, while 0.98, zero and
// NaN do not. The z range covers the removed records too, as both -3.0 and 7.0 come from records
// that are dropped.
TEST(SbuffLines, BadNormalsRemovedAndZRangeRewritten) {
  Filled s;
  struct Case {
    Vec3_t normal;
    double z;
    bool kept;
  } cases[] = {
      {{0, 0, 1}, 2.0, true},  {{0, 0, 0}, -3.0, false}, {{0, 0.6, 0.8}, 1.0, true},
      {{0, 0, 0.98}, 7.0, false}, {{std::nan(""), 0, 1}, 0.5, false},
  };
  Ring_t* line = SbuffColLine(s.b.get(), 1);
  for (const Case& c : cases) {
    SbuffPoint_t p = Record(1, 1, c.z, 1, 1);
    SbuffNormal(&p) = c.normal;
    ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
  }
  ASSERT_EQ(SbuffDropBadNormals(s.b.get()), ERR_OK);
  EXPECT_EQ(RingCount(line), 2);
  EXPECT_EQ(s.b->box.min[2], -3.0);
  EXPECT_EQ(s.b->box.max[2], 7.0);
  // All zero normals: every line empties, the range is that of the removed.
  RingClear(line);
  SbuffPoint_t p = Record(1, 1, 4.0, 1, 1);
  ASSERT_EQ(SbuffLineAdd(line, &p), ERR_OK);
  ASSERT_EQ(SbuffDropBadNormals(s.b.get()), ERR_OK);
  EXPECT_EQ(TotalRecords(s.b->colLines), 0);
  EXPECT_EQ(s.b->box.min[2], 4.0);
  EXPECT_EQ(s.b->box.max[2], 4.0);
  // With no records left the range is inverted, minimum DBL_MAX and maximum -DBL_MAX. It is built
  // anew on each call, so nothing remains of the 4.0 before.
  ASSERT_EQ(SbuffDropBadNormals(s.b.get()), ERR_OK);
  EXPECT_EQ(s.b->box.min[2], DBL_MAX);
  EXPECT_EQ(s.b->box.max[2], -DBL_MAX);
}

}  // namespace

// ---- Debug drawing -----------------------------------------------------------

namespace {

TEST(SbuffDraw, LinesPointsAndCellsThroughTheHooks) {
  FakeSetup f;
  SbuffPtr b = NewSbuff();
  const Box_t box = MakeBox(0, 0, 10, 4);
  ASSERT_EQ(SbuffSetup(kSbuffSetupSecondary, &f.setup, 1.0, &box, b.get()), ERR_OK);
  // Nothing installed: nothing drawn, no failure.
  EXPECT_EQ(SbuffDrawLines(b.get()), ERR_OK);
  InstalledRecordingHooks rec;
  AddOnColumn(b.get(), 2, 1.5, 3);
  AddOnColumn(b.get(), 2, 2.5, 4);
  SbuffPoint_t inTube = Record(5.5, 1, 0, 5, 1);
  inTube.v.flags = SBUFF_FLAG_IN_TUBE;
  ASSERT_EQ(SbuffLineAdd(SbuffRowLine(b.get(), 1), &inTube), ERR_OK);
  ASSERT_EQ(SbuffDrawLines(b.get()), ERR_OK);
  // The log shows whole numbers, so y 1.5 and 2.5 appear as 1 and 2. Two records on a line make
  // one segment; the single record on row 1 makes none.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"line 2,1,3 2,2,4"}));
  rec.log.clear();
  // Only the record flagged as in the tube is drawn; the two on column 2 carry no such flag.
  ASSERT_EQ(SbuffDrawBreakPoints(b.get()), ERR_OK);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"point 3 5,1,0"}));
  rec.log.clear();
  // Secondary records in the colours of their flags; other flags not drawn.
  const int32_t flags[] = {0x20, 0x40, 0x80, 0x100, 0x200, 0x1};
  for (int32_t k = 0; k < 6; ++k) {
    SbuffPoint_t p = Record(k, 3, 0, k, 3);
    p.v.flags = flags[k];
    ASSERT_EQ(SbuffLineAdd(SbuffLine(b->rowLines2, 3), &p), ERR_OK);
  }
  ASSERT_EQ(SbuffDrawSecondaryLines(b.get()), ERR_OK);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"point 7 0,3,0", "point 4 1,3,0", "point 6 2,3,0", "point 2 3,3,0",
                                                "point 3 4,3,0"}));
  rec.log.clear();
  // The arguments after the buffer are the cell's column and row. The outline starts at the lower
  // left node (3, 1), runs counterclockwise and returns to it.
  SbuffDrawCellColored(5, b.get(), 3, 1);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"line 5 3,1,0 4,1,0", "line 5 4,1,0 4,2,0", "line 5 4,2,0 3,2,0",
                                                "line 5 3,2,0 3,1,0"}));
  rec.log.clear();
  SbuffDrawCell(b.get(), 0, 0);
  EXPECT_EQ(rec.log.size(), 4u);
  EXPECT_EQ(SbuffDrawLines(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(SbuffDrawSecondaryLines(nullptr), ERR_BAD_ARG);
  EXPECT_EQ(SbuffDrawBreakPoints(nullptr), ERR_BAD_ARG);
}

// A tool whose ball cut width sits at its floor (a radius below the chord
// tolerance): the spacing rules still give a positive spacing.
TEST(SbuffSetup, ToolAtTheCutWidthFloor) {
  FakeSetup f(1e-7, 1e-6);
  double w = 0;
  ASSERT_EQ(MToolBallCutWidth(f.tool.get(), 1e-6, &w), ERR_OK);
  ASSERT_GT(w, 0.0);
  const Box_t box = MakeBox(0, 0, 10, 4);
  double h = 0;
  // Only bounds are checked, since the floor's value is not fixed here: the spacing must be
  // positive and no coarser than requested.
  ASSERT_EQ(SbuffSpacingForTool(&f.setup, 1.0, &box, &h), ERR_OK);
  EXPECT_GT(h, 0.0);
  EXPECT_LE(h, 1.0);
}

}  // namespace
