// Multi-axis moves and the rotary set-up: word filters, wrapping about the
// rotary axis, four-axis angles with and without modal angles and with
// positive-only angles, multi-axis GOTO angles and the set-up block.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "post/internal/PostFormatter.h"
#include "base/ring.h"
#include "post/internal/PostMultiAxis.h"
#include "post/PostRun.h"
#include "tests/support/posting_fixture.h"

namespace posting_test {
namespace {

using PostingMultiAxis = MillFixture;
using quenlow_examples::SetLines;
using quenlow_examples::SetText;

void FourAxisMill(PostDefinition_t* d) {
  PostAxisMotionSection_t& g = d->AxisMotion;
  SetText(g.Aaxis, u"A");
  SetText(g.Baxis, u"B");
  SetText(g.Caxis, u"C");
  SetText(g.ClockwiseRotation, u"M15");
  SetText(g.CClockwiseRotation, u"M16");
  g.NumOfDecimalPlaces = 3;
  g.ShowTrailingZeros = 0;
  g.IgnoreRotationDirMacro = 0;
  SetLines(g.LinearBlock, {u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [ROTATION_AXIS][ANGLE] [ROTATION_DIR]"});
  SetLines(g.RapidBlock, {u"[G_CODE] [NEXT_X] [NEXT_Y] [NEXT_Z] [ROTATION_AXIS][ANGLE]"});
}

std::u16string Filtered(const char16_t* in, const std::function<void(char16_t*)>& f) {
  char16_t b[POST_LINE_SIZE];
  UStrCopyBounded(b, POST_LINE_SIZE, in);
  f(b);
  return b;
}

TEST(PostingMultiAxisFilters, WordFiltersKeepOnlyTheWordsThatApply) {
  const char16_t* block = u"[G_CODE] X[NEXT_X] Y[NEXT_Y] [NEXT_Z] [ROTATION_AXIS][ANGLE] [ROTATION_DIR] F[ROTATION_FEEDVALUE];";
  const Vec3_t x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterFourAxisWords(t, 0, 0, &x); }),
            u"[G_CODE] X[NEXT_X] [NEXT_Z] [ROTATION_AXIS][ANGLE] F[ROTATION_FEEDVALUE]");
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterFourAxisWords(t, 0, 0, &y); }),
            u"[G_CODE] Y[NEXT_Y] [NEXT_Z] [ROTATION_AXIS][ANGLE] F[ROTATION_FEEDVALUE]");
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterFourAxisWords(t, 0, 0, &z); }),
            u"[G_CODE] X[NEXT_X] Y[NEXT_Y] [NEXT_Z]");
  // Unchanged angle with modal angles: no rotary words.
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterFourAxisWords(t, 1, 1, &x); }),
            u"[G_CODE] X[NEXT_X] [NEXT_Z] F[ROTATION_FEEDVALUE]");
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterFourAxisWords(t, 1, 0, &x); }),
            u"[G_CODE] X[NEXT_X] [NEXT_Z] [ROTATION_AXIS][ANGLE] F[ROTATION_FEEDVALUE]");
  const char16_t* five = u"[G_CODE] [NEXT_X] [ROTATION_AXIS][ANGLE] [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY] [ROTATION_DIR]";
  EXPECT_EQ(Filtered(five, [](char16_t* t) { PostFilterFiveAxisWords(t, 0, 1); }),
            u"[G_CODE] [NEXT_X] [ROTATION_AXIS][ANGLE]");
  EXPECT_EQ(Filtered(five, [](char16_t* t) { PostFilterFiveAxisWords(t, 1, 0); }),
            u"[G_CODE] [NEXT_X] [ROTATION_AXIS][ANGLE] [ROTATION_AXIS_SECONDARY][ANGLE_SECONDARY] [ROTATION_DIR]");
  EXPECT_EQ(Filtered(block, [](char16_t* t) { PostFilterRotationBlock(t); }),
            u" [ROTATION_AXIS][ANGLE] [ROTATION_DIR] F[ROTATION_FEEDVALUE]");
  EXPECT_EQ(Filtered(five, [](char16_t* t) { PostFilterRotationWords(t, 0); }),
            u"[G_CODE] [ROTATION_AXIS][ANGLE] [ROTATION_DIR]");
  EXPECT_EQ(Filtered(block, [&](char16_t* t) { PostFilterAxisWords(t, &y); }),
            u"[G_CODE] Y[NEXT_Y] [NEXT_Z] [ROTATION_AXIS][ANGLE] [ROTATION_DIR] F[ROTATION_FEEDVALUE]");
}

// A filter of its own: words of more than ten characters stay with the text
// before them, "[B]" stays bare, every other word goes with its text.
int32_t LongWordsAndBareB(const char16_t* word, const void*) {
  if (std::u16string_view(word) == u"[B]") return POST_WORD_KEEP_BARE;
  return std::u16string_view(word).size() > 10 ? POST_WORD_KEEP : POST_WORD_DROP;
}

TEST(PostingMultiAxisFilters, TheFilterRewritesInPlaceWordsOfAnyLength) {
  // Words around the filter's copy on the stack (63 and 64 units with their
  // brackets) and far beyond it; the text kept is written over the text read.
  const std::u16string w63 = u"[" + std::u16string(61, u'L') + u"]";
  const std::u16string w64 = u"[" + std::u16string(62, u'M') + u"]";
  const std::u16string w500 = u"[" + std::u16string(498, u'N') + u"]";
  const std::u16string in = u"a[A] b" + w63 + u" c[B] d" + w64 + u"e[SHORT]f" + w500 + u" tail[UNCLOSED";
  const std::u16string out = Filtered(in.c_str(), [](char16_t* t) { PostFilterWords(t, LongWordsAndBareB, nullptr); });
  EXPECT_EQ(out, u" b" + w63 + u"[B] d" + w64 + u"f" + w500);
  // A text without words, and one with nothing kept.
  EXPECT_EQ(Filtered(u"G1 X", [](char16_t* t) { PostFilterWords(t, LongWordsAndBareB, nullptr); }), u"");
  EXPECT_EQ(Filtered(u"[A][C]x", [](char16_t* t) { PostFilterWords(t, LongWordsAndBareB, nullptr); }), u"");
}

TEST(PostingMultiAxisFilters, WrapAboutTheRotaryAxisAndArcSide) {
  const Vec3_t x = {1, 0, 0}, y = {0, 1, 0}, origin = {0, 0, 0}, lifted = {0, 0, 2};
  const Vec3_t p = {5, 3, 4};
  Vec3_t w;
  PostWrapPoint(&p, &origin, &x, &w);
  EXPECT_DOUBLE_EQ(w.x, 5);
  EXPECT_DOUBLE_EQ(w.y, 0);
  EXPECT_DOUBLE_EQ(w.z, 5);
  PostWrapPoint(&p, &lifted, &y, &w);
  EXPECT_DOUBLE_EQ(w.x, 0);
  EXPECT_DOUBLE_EQ(w.y, 3);
  EXPECT_DOUBLE_EQ(w.z, std::sqrt(25.0 + 4.0) + 2);
  const Vec3_t q = {1, -1, 1}, xy = {1, 1, 0};
  EXPECT_EQ(PostArcSideFlag(&xy, &q), 1);
  EXPECT_EQ(PostArcSideFlag(&x, &q), 1);  // y·z < 0
  const Vec3_t r = {1, 1, 1};
  EXPECT_EQ(PostArcSideFlag(&y, &r), 0);
}

TEST_F(PostingMultiAxis, FourAxisAnglesFromTheToolAxisWithModalAngles) {
  OpenMill(FourAxisMill);
  const Vec3_t dir = {1, 0, 0}, point = {0, 0, 0};
  auto move = [&](Vec3_t p, Vec3_t axis, int angleModal, FILE* program, FILE* listing, int notFirst = 1) {
    ClsGotoAxis_t g{};
    g.point = p;
    g.axis = axis;
    int unchanged = -1;
    PostSetFourAxisMove(&g, nullptr, notFirst, Def(), &point, &dir, &unchanged, nullptr, nullptr);
    PostEmitFourAxisBlock(unchanged, angleModal, &dir, Def(), &session_.Variables, program, listing);
    return unchanged;
  };
  Emit([&](FILE* program, FILE* listing) {
    EXPECT_EQ(move({5, 0, 10}, {0, 0, 1}, 1, program, listing, 0), 1);
    EXPECT_EQ(Text(TABSLOT_PREV_K), "1.");
    // The tool axis turns a quarter about +X: the table turns the other way.
    EXPECT_EQ(move({6, 10, 0}, {0, 1, 0}, 1, program, listing), 0);
    EXPECT_EQ(Text(TABSLOT_ANGLE), "90.");
    // Same axis: modal angles leave the rotary words out, else they repeat.
    EXPECT_EQ(move({7, 10, 0}, {0, 1, 0}, 1, program, listing), 1);
    EXPECT_EQ(move({8, 10, 0}, {0, 1, 0}, 0, program, listing), 1);
  });
  const std::vector<std::string> expected = {
      "G01 X5. Z10.",  // Y is the rotary point's Y and left out for an X axis; A unchanged
      "X6. A90.",
      "X7.",
      "X8. A90.",
  };
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingMultiAxis, PositiveOnlyAnglesTurnTheLongWayRoundNever) {
  OpenMill([](PostDefinition_t* d) {
    FourAxisMill(d);
    d->AxisMotion.RestrictToPositiveAngles = 1;
  });
  const Vec3_t dir = {1, 0, 0}, point = {0, 0, 0};
  auto angle = [&](Vec3_t axis) {
    ClsGotoAxis_t g{};
    g.point = {0, 0, 10};
    g.axis = axis;
    int unchanged = 0;
    PostSetFourAxisMove(&g, nullptr, 1, Def(), &point, &dir, &unchanged, nullptr, nullptr);
    return Var(TABSLOT_ANGLE)->DoubleValue;
  };
  angle({0, 0, 1});
  EXPECT_NEAR(angle({0, -1, 0}), 90.0, 1e-9);  // (0,0,1) to (0,-1,0) is +90° about +X
  EXPECT_NEAR(angle({0, 0, -1}), 180.0, 1e-9);
  EXPECT_NEAR(angle({0, 1, 0}), 270.0, 1e-9);
}

TEST_F(PostingMultiAxis, MultiAxisGotoCarriesItsAngles) {
  OpenMill(FourAxisMill);
  ClsGotoMultiAxis_t g{};
  g.point = {1, 2, 3};
  g.angle1 = 30;
  g.direction1 = 1;
  Emit([&](FILE* program, FILE* listing) {
    EXPECT_EQ(PostSetMultiAxisMove(&g, 0, Def(), nullptr, nullptr), 5);  // first motion: all of them
    EXPECT_EQ(Text(TABSLOT_ANGLE), "30.");
    EXPECT_EQ(Text(TABSLOT_ROTATION_DIR), "M16");
    EXPECT_EQ(Var(TABSLOT_ANGLE)->Info, TAB_INFO_DUE);
    PostEmitFiveAxisBlock(0, Def(), &session_.Variables, program, listing);
    g.angle1 = -45;
    g.direction1 = -1;
    EXPECT_EQ(PostSetMultiAxisMove(&g, 1, Def(), nullptr, nullptr), 1);
    PostEmitFiveAxisBlock(0, Def(), &session_.Variables, program, listing);
  });
  const std::vector<std::string> expected = {"G01 X1. Y2. Z3. A30. M16", "A-45. M15"};
  EXPECT_EQ(Blocks(), expected);
}

TEST_F(PostingMultiAxis, RotarySetupWritesTheRotationWordsWhenItHasNoBlock) {
  OpenMill(FourAxisMill);
  ClsRotAxis_t r{};
  r.primaryAngle = 45;
  UStrCopyBounded(r.primaryDirection, kClsShortWordCapacity, u"CLW");
  Var(TABSLOT_START_X)->Info = TAB_INFO_WRITTEN;
  EXPECT_EQ(PostSetRotarySetup(0, &r, Def()), 0);
  EXPECT_EQ(Var(TABSLOT_START_X)->Info, TAB_INFO_DUE);
  EXPECT_EQ(PostSetRotarySetup(1, &r, Def()), 1);
  EXPECT_EQ(Text(TABSLOT_ANGLE), "45.");
  EXPECT_EQ(Text(TABSLOT_ROTATION_AXIS), "A");
  EXPECT_EQ(Text(TABSLOT_ROTATION_DIR), "M15");
  Emit([&](FILE* program, FILE* listing) {
    EXPECT_EQ(PostEmitRotarySetup(0, Def(), &session_.Variables, program, listing), 1);
    SetLines(Def()->Setup.Setup1Block, {u"G00 [ROTATION_AXIS][ANGLE] (INDEX)"});
    EXPECT_EQ(PostEmitRotarySetup(0, Def(), &session_.Variables, program, listing), 1);
  });
  const std::vector<std::string> expected = {"A45. M15", "G00 A45. (INDEX)"};
  EXPECT_EQ(Blocks(), expected);
}

TEST(PostingMultiAxisFilters, SubdivisionKeepsWrappedMovesWithinTheTolerance) {
  Ring_t* ring = nullptr;
  ASSERT_EQ(RingCreate(sizeof(Vec3_t), &ring), 0);
  const Vec3_t a = {10, 0, 0}, b = {0, 10, 0};
  const double tol = 0.01;
  ASSERT_EQ(PostSubdivideSegment(tol, &a, &b, ring), 0);
  const int n = RingCount(ring);
  ASSERT_GT(n, 2);
  Vec3_t last = a;
  for (int i = 0; i < n; ++i) {
    const Vec3_t p = *static_cast<Vec3_t*>(RingDataAt(ring, i));
    const double r = std::hypot(last.x, last.y);
    // No step is longer than the chord that keeps the tolerance at its start.
    EXPECT_LE(std::hypot(p.x - last.x, p.y - last.y), 2 * std::sqrt(2 * r * tol) + 1e-9);
    EXPECT_DOUBLE_EQ(p.z, 0.0);
    last = p;
  }
  EXPECT_DOUBLE_EQ(last.x, 0.0);
  EXPECT_DOUBLE_EQ(last.y, 10.0);
  // From the point nearer the axis, the order is still first to second.
  const Vec3_t c = {1, 1, 0}, d = {20, 1, 0};
  ASSERT_EQ(PostSubdivideSegment(0.001, &d, &c, ring), 0);
  const Vec3_t p0 = *static_cast<Vec3_t*>(RingDataAt(ring, 0));
  EXPECT_GT(p0.x, 10.0);
  // A move that changes Z, or a radial one, is not split.
  const Vec3_t e = {0, 10, 1}, f = {20, 0, 0};
  ASSERT_EQ(PostSubdivideSegment(tol, &a, &e, ring), 0);
  EXPECT_EQ(RingCount(ring), 1);
  ASSERT_EQ(PostSubdivideSegment(tol, &a, &f, ring), 0);
  EXPECT_EQ(RingCount(ring), 1);
  // An absurd tolerance cannot make an unbounded number of points.
  ASSERT_EQ(PostSubdivideSegment(1e-300, &a, &b, ring), 0);
  EXPECT_LE(RingCount(ring), POST_SUBDIVIDE_MAX_POINTS);
  RingDestroy(&ring);
}

TEST_F(PostingMultiAxis, SubdivisionOfADocumentEndsEachMoveAtItsOwnPoint) {
  posting_test::WriteFile(dir_ / "s.cl", "GOTO/10,0,0\nFEDRAT/100\nGOTO/0,10,0\nPPRINT/X\nGOTO/0,10,5\n");
  ClsDocument_t* doc = PostOpenClFile(posting_test::Wide((dir_ / "s.cl").string()).c_str());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(PostSubdivideLinearMoves(0.01, nullptr), ERR_EMPTY);
  ASSERT_EQ(PostSubdivideLinearMoves(0.01, &doc), 0);
  int gotos = 0;
  CLSToolOp_t* r = doc->records;
  CLSToolOp_t* lastBeforeCommand = nullptr;
  do {
    if (r->type == CLS_REC_GOTO) ++gotos;
    if (r->type == CLS_REC_COMMAND) lastBeforeCommand = ClsPrev(r);
    r = ClsNext(r);
  } while (r != doc->records);
  EXPECT_GT(gotos, 4);
  ASSERT_NE(lastBeforeCommand, nullptr);
  const Vec3_t* end = ClsMovePoint(lastBeforeCommand);
  EXPECT_DOUBLE_EQ(end->x, 0.0);
  EXPECT_DOUBLE_EQ(end->y, 10.0);
  EXPECT_EQ(ClsPrev(doc->records)->type, CLS_REC_GOTO);  // the move after the command is not split
  ClsDestroy(&doc);
}

}  // namespace
}  // namespace posting_test
