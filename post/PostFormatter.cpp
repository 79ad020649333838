// Block formatter for expressions between "E{" and "E}" (see PostFormatter.h).
#include "post/internal/PostFormatter.h"

#include <algorithm>
#include <string_view>
#include <vector>

// The markers enclose an expression inside ordinary block text. PostFormatExpressions replaces
// each pair and what is between them with the printed value and copies the rest unchanged.
const char16_t* const kPostExprStartMarker = u"E{";
const char16_t* const kPostExprEndMarker = u"E}";

void PostFormatterInit(PostFormatter_t* f) {
  if (f == nullptr) return;
  PostExprInit(&f->evaluator);
  f->status = 0;
  f->trim = 0;
  // No number of decimals chosen yet; a setter call or PostFormatterLearnDecimals replaces it.
  f->decimals = -1;
  f->autoDecimals = 0;
}

void PostFormatterFree(PostFormatter_t* f) { (void)f; }

int32_t PostFormatterGetStatus(const PostFormatter_t* f) { return f == nullptr ? 0 : f->status; }
int32_t PostFormatterGetDecimals(const PostFormatter_t* f) { return f == nullptr ? -1 : f->decimals; }
void PostFormatterSetDecimals(PostFormatter_t* f, int32_t decimals) {
  if (f != nullptr) f->decimals = decimals;
}
int PostFormatterGetTrim(const PostFormatter_t* f) { return f == nullptr ? 0 : f->trim; }
void PostFormatterSetTrim(PostFormatter_t* f, int trim) {
  if (f != nullptr) f->trim = trim != 0 ? 1 : 0;
}
void PostFormatterSetAutoDecimals(PostFormatter_t* f, int on) {
  if (f != nullptr) f->autoDecimals = on != 0 ? 1 : 0;
}

// A quick test that both markers occur somewhere; their order is not checked.
int PostHasExpressionMarkers(const PostFormatter_t* f, const char16_t* text) {
  (void)f;
  if (text == nullptr) return 0;
  std::u16string_view t(text);
  return t.find(kPostExprStartMarker) != std::u16string_view::npos &&
                 t.find(kPostExprEndMarker) != std::u16string_view::npos
             ? 1
             : 0;
}

// Takes the print format from the numbers as typed: "10.25*2+1.5" has 2, 0 and 1 decimals, so
// values print with 2 and trimming on.
void PostFormatterLearnDecimals(PostFormatter_t* f, const std::u16string& expression) {
  std::u16string work = expression;
  for (char16_t& c : work) {
    // Operators and brackets become spaces so that each number is a piece of its own; a decimal
    // comma is read as a point.
    if (PostExprIsOperator(c) || c == u'(' || c == u')') {
      c = u' ';
    } else if (c == u',') {
      c = u'.';
    }
  }
  std::vector<std::u16string> pieces;
  PostExprSplit(work, u' ', &pieces);
  int largest = 0;
  int smallest = 0;
  bool first = true;
  bool endsWithZero = false;
  for (const std::u16string& piece : pieces) {
    int count = 0;
    size_t point = piece.find(u'.');
    if (point != std::u16string::npos) {
      count = static_cast<int>(piece.size() - point - 1);
      // A typed zero at the end, as in "1.50", asks for fixed places and turns trimming off. The
      // zero of a whole number such as "10" does not count.
      if (piece.back() == u'0') endsWithZero = true;
    }
    if (first || count > largest) largest = count;
    if (first || count < smallest) smallest = count;
    first = false;
  }
  f->decimals = largest;
  f->trim = (!endsWithZero && smallest != largest) ? 1 : 0;
}

namespace {

std::u16string PrintValue(const PostFormatter_t* f, double value) {
  std::u16string number = PostExprFormatFixed(value, f->decimals);
  // The test for a point protects whole numbers: "2.500" becomes "2.5" and "3.000" becomes "3",
  // but "100" keeps its zeros.
  if (f->trim && number.find(u'.') != std::u16string::npos) {
    while (!number.empty() && number.back() == u'0') number.pop_back();
    if (!number.empty() && number.back() == u'.') number.pop_back();
  }
  return number;
}

}  // namespace

int PostFormatExpressions(PostFormatter_t* f, char16_t* text, size_t bufferSize) {
  if (f == nullptr || text == nullptr || bufferSize == 0) return -1;
  f->status = 0;
  std::u16string result;
  std::u16string rest(text);
  std::u16string before;
  std::u16string inside;
  std::u16string after;
  while (PostExprSplitMarkers(rest, kPostExprStartMarker, kPostExprEndMarker, &before, &inside,
                              &after)) {
    result += before;
    double value = 0.0;
    if (!PostExprEvaluate(&f->evaluator, inside.c_str(), &value)) {
      // A failed expression prints as 0 and the loop goes on. A later success does not clear the
      // status, so the call still returns -1.
      value = 0.0;
      f->status = PostExprGetStatus(&f->evaluator);
      if (f->status == 0) f->status = POST_EXPR_SYNTAX;
    } else if (f->autoDecimals) {
      // Must run before PrintValue so that the expression is printed with its own decimals. The
      // learned format stays in f for later values.
      PostFormatterLearnDecimals(f, inside);
    }
    result += PrintValue(f, value);
    rest = std::move(after);
  }
  result += rest;
  // Equality is already too long, since the terminator needs a place: a buffer of 8 holds 7
  // characters.
  if (result.size() >= bufferSize) {
    // A value printed into a cut block would be a wrong value: keep the text.
    f->status = POST_FORMAT_TOO_LONG;
    return -1;
  }
  std::copy(result.begin(), result.end(), text);
  text[result.size()] = 0;
  // After a failed expression text has still been rewritten; only the too-long case leaves it as
  // it was.
  return f->status == 0 ? 0 : -1;
}
