// Expression evaluator and the expressions in output blocks.
#include <gtest/gtest.h>

#include <string>

#include "post/internal/PostExpr.h"
#include "post/internal/PostFormatter.h"

namespace {

// Checks expression arithmetic on UTF-16 text, then the replacement of marked expressions inside
// output blocks. The evaluator tests initialise a state, pass it text and read back a result flag,
// a value and a status that stays in the state between calls. The formatter tests put a block into
// a caller-owned buffer, which is rewritten in place, and compare text, return value and status.
// Both tables run row by row with a new state or formatter, so a failure in one row cannot colour
// the next.
struct ExprCase {
  const char16_t* text;
  int ok;
  double value;
  int32_t status;
};

TEST(PostingExpr, EvaluatesTheTableOfExpressions) {
  // Powers group from the right, so 2^3^2 is 2^9 = 512 and not 8^2 = 64, while minus and division
  // group from the left: 10-4-3 is 3, not 9. A minus sign is accepted only as part of a number at
  // the start or just after an opening bracket, which is why 2*(-3) passes and 2*-3 fails.
  const ExprCase cases[] = {
      {u"2+3*4", 1, 14, 0},
      {u"(2+3)*4", 1, 20, 0},
      {u"2^3^2", 1, 512, 0},
      {u"10-4-3", 1, 3, 0},
      {u"-5+2", 1, -3, 0},
      {u"2*(-3)", 1, -6, 0},
      {u"2*-3", 0, 0, POST_EXPR_SYNTAX},
      {u"-(2+3)", 0, 0, POST_EXPR_SYNTAX},
      {u" 2 +\t3 ", 1, 5, 0},
      {u"1/0", 0, 0, POST_EXPR_DIV_ZERO},
      {u"2+", 0, 0, POST_EXPR_SYNTAX},
      {u"(2+3", 0, 0, POST_EXPR_SYNTAX},
      {u"2+3)", 0, 0, POST_EXPR_SYNTAX},
      {u"1e3+1", 0, 0, POST_EXPR_SYNTAX},
      {u"1.2.3+1", 0, 0, POST_EXPR_SYNTAX},
      {u"8/2/2", 1, 2, 0},
      {u"10^400", 0, 0, POST_EXPR_RANGE},
      {u"(0-4)^0.5", 0, 0, POST_EXPR_RANGE},
      // Double precision keeps the fourth decimal of a four-digit value.
      {u"1234.5678+1", 1, 1235.5678, 0},
  };
  for (const ExprCase& c : cases) {
    PostExprState_t st;
    PostExprInit(&st);
    // No row expects -99, so a success that never stored its result would show.
    double r = -99;
    int ok = PostExprEvaluate(&st, c.text, &r);
    std::u16string t(c.text);
    SCOPED_TRACE(std::string(t.begin(), t.end()));
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(PostExprGetStatus(&st), c.status);
    if (c.ok) {
      EXPECT_DOUBLE_EQ(r, c.value);
    }
  }
}

TEST(PostingExpr, SumOfTenthsIsTheNearestDouble) {
  PostExprState_t st;
  PostExprInit(&st);
  double r = 0;
  ASSERT_EQ(PostExprEvaluate(&st, u"0.1+0.2", &r), 1);
  // Exact comparison on purpose: the sum is the double just above 0.3, and a tolerant check would
  // accept 0.3 as well.
  EXPECT_EQ(r, 0.1 + 0.2);
}

TEST(PostingExpr, PlainNumberLeavesTheStatusAndLettersFail) {
  PostExprState_t st;
  PostExprInit(&st);
  double r = 0;
  ASSERT_EQ(PostExprEvaluate(&st, u"1/0", &r), 0);
  ASSERT_EQ(PostExprGetStatus(&st), POST_EXPR_DIV_ZERO);
  // A plain number succeeds and does not touch the status of the last failure.
  ASSERT_EQ(PostExprEvaluate(&st, u"5", &r), 1);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(PostExprGetStatus(&st), POST_EXPR_DIV_ZERO);
  // Letters are no number and must not print as 0.
  PostExprInit(&st);
  EXPECT_EQ(PostExprEvaluate(&st, u"abc", &r), 0);
  EXPECT_EQ(PostExprGetStatus(&st), POST_EXPR_SYNTAX);
  EXPECT_EQ(PostExprEvaluate(&st, u"", &r), 0);
}

TEST(PostingExpr, PostfixTextHasOneBlankAfterEveryToken) {
  PostExprState_t st;
  PostExprInit(&st);
  std::u16string post;
  ASSERT_EQ(PostExprToPostfix(&st, u"2+3*4", &post), 1);
  EXPECT_EQ(post, u"2 3 4 * + ");
  ASSERT_EQ(PostExprToPostfix(&st, u"-1.5^2", &post), 1);
  // The leading minus belongs to the number, so this squares -1.5 to 2.25 instead of negating
  // 1.5^2.
  EXPECT_EQ(post, u"-1.5 2 ^ ");
}

TEST(PostingExpr, SplitMarkersFindsTheFirstExpression) {
  std::u16string b, i, a;
  ASSERT_EQ(PostExprSplitMarkers(u"X E{1+2E} Y E{3E}", u"E{", u"E}", &b, &i, &a), 1);
  EXPECT_EQ(b, u"X ");
  EXPECT_EQ(i, u"1+2");
  // The second pair of markers stays unsplit in the rest.
  EXPECT_EQ(a, u" Y E{3E}");
  EXPECT_EQ(PostExprSplitMarkers(u"E{E}", u"E{", u"E}", &b, &i, &a), 0);
  EXPECT_EQ(PostExprSplitMarkers(u"E}1E{", u"E{", u"E}", &b, &i, &a), 0);
}

struct BlockCase {
  const char16_t* in;
  int autoDecimals;
  const char16_t* out;
  int result;
  int32_t status;
};

TEST(PostingFormatter, ReplacesExpressionsInBlocks) {
  // With automatic decimals the operands set the places: 1.50+2 gives 3.50, and 9/4 gives 2
  // because neither operand has any. A whole result drops them, so 2.5*4 gives 10. A failed
  // expression still becomes 0.000000, whereas incomplete, empty or reversed markers leave the
  // block as it was and count as success.
  const BlockCase cases[] = {
      {u"X E{1.5+2.25E} Y", 1, u"X 3.75 Y", 0, 0},
      {u"E{1.50+2E}", 1, u"3.50", 0, 0},
      {u"E{9/4E}", 1, u"2", 0, 0},
      {u"E{2.5*4E}", 1, u"10", 0, 0},
      {u"E{1+1E}", 0, u"2.000000", 0, 0},
      {u"E{5E}", 1, u"5", 0, 0},
      {u"A E{1/0E} B", 1, u"A 0.000000 B", -1, POST_EXPR_DIV_ZERO},  // current format: six decimals
      {u"E{1+1E}E{2.5*2E}", 1, u"25", 0, 0},
      {u"X E{E} Y", 1, u"X E{E} Y", 0, 0},
      {u"X E{1+2 without end", 1, u"X E{1+2 without end", 0, 0},
      {u"E}1+2E{", 1, u"E}1+2E{", 0, 0},
      {u"Z E{1234.5678+1E}", 1, u"Z 1235.5678", 0, 0},
      {u"E{abcE}", 1, u"0.000000", -1, POST_EXPR_SYNTAX},
  };
  for (const BlockCase& c : cases) {
    std::u16string in(c.in);
    SCOPED_TRACE(std::string(in.begin(), in.end()));
    // The copy below brings no terminator; the zeroed buffer supplies it.
    char16_t buf[POST_LINE_SIZE] = {};
    std::copy(in.begin(), in.end(), buf);
    PostFormatter_t f;
    PostFormatterInit(&f);
    PostFormatterSetAutoDecimals(&f, c.autoDecimals);
    EXPECT_EQ(PostFormatExpressions(&f, buf), c.result);
    EXPECT_EQ(std::u16string(buf), std::u16string(c.out));
    EXPECT_EQ(PostFormatterGetStatus(&f), c.status);
    PostFormatterFree(&f);
  }
}

TEST(PostingFormatter, MarkersAndNullText) {
  PostFormatter_t f;
  PostFormatterInit(&f);
  EXPECT_EQ(PostFormatterGetDecimals(&f), -1);
  EXPECT_EQ(PostHasExpressionMarkers(&f, u"G01 E{1+1E}"), 1);
  EXPECT_EQ(PostHasExpressionMarkers(&f, u"G01 E{1+1"), 0);
  EXPECT_EQ(PostHasExpressionMarkers(&f, nullptr), 0);
  EXPECT_EQ(PostFormatExpressions(&f, nullptr), -1);
}

TEST(PostingFormatter, RefusesAResultLongerThanTheBuffer) {
  char16_t buf[16] = {};
  std::u16string in = u"E{1+1E}";
  std::copy(in.begin(), in.end(), buf);
  PostFormatter_t f;
  PostFormatterInit(&f);  // six decimals: "2.000000" fits, eight characters
  EXPECT_EQ(PostFormatExpressions(&f, buf, 16), 0);
  EXPECT_EQ(std::u16string(buf), u"2.000000");
  std::u16string big = u"E{10^15E}";
  std::fill(buf, buf + 16, 0);
  std::copy(big.begin(), big.end(), buf);
  // 10^15 has 16 digits, so with the point and six decimals it needs 23 characters. The refusal
  // must leave the original block whole, not cut short.
  EXPECT_EQ(PostFormatExpressions(&f, buf, 16), -1);
  EXPECT_EQ(std::u16string(buf), big);
  EXPECT_EQ(PostFormatterGetStatus(&f), POST_FORMAT_TOO_LONG);
}

}  // namespace
