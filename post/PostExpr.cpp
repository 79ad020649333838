// Arithmetic evaluator for output-block expressions (see PostExpr.h).
#include "post/internal/PostExpr.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace {

// Longest number token the evaluator reads; a longer run of digits is not a
// number any controller block could mean.
constexpr size_t kMaxNumberChars = 400;

// Largest decimal count printed; doubles carry no more significant digits.
constexpr int kMaxDecimals = 15;

// Widens byte by byte, which is enough for the ASCII digits, sign and point that std::to_chars
// writes. The detour through unsigned char keeps a byte above 0x7F from being sign-extended.
std::u16string Widen(const char* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
  return out;
}

}  // namespace

void PostExprInit(PostExprState_t* state) {
  if (state == nullptr) return;
  state->value = 0.0;
  state->status = POST_EXPR_OK;
}

// A null state reads as POST_EXPR_OK, so success has to be judged by the return value of the
// evaluating call, not by the status alone.
int32_t PostExprGetStatus(const PostExprState_t* state) {
  return state == nullptr ? POST_EXPR_OK : state->status;
}

bool PostExprIsNumberChar(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'.'; }

bool PostExprIsOperator(char16_t c) {
  return c == u'*' || c == u'+' || c == u'-' || c == u'/' || c == u'^';
}

bool PostExprIsRightAssoc(char16_t c) { return c == u'^'; }

// Higher binds tighter. Everything else, "(" above all, gets 0, below every operator, so the
// popping loop in PostExprToPostfix stops at an open parenthesis.
int PostExprPrecedence(char16_t c) {
  switch (c) {
    case u'+':
    case u'-':
      return 2;
    case u'*':
    case u'/':
      return 3;
    case u'^':
      return 4;
    default:
      return 0;
  }
}

// A leading sign counts too: "-5" has an operator, which sends it through the full evaluator in
// PostExprEvaluate.
bool PostExprHasOperator(const char16_t* text) {
  if (text == nullptr) return false;
  for (const char16_t* p = text; *p != 0; ++p) {
    if (PostExprIsOperator(*p)) return true;
  }
  return false;
}

// The C library's narrow white-space set: blank, tab, newline, vertical tab,
// form feed, carriage return.
bool PostExprIsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Accepts digits with at most one point, such as "5", ".5" or "5.", between optional blanks. A
// comma, an exponent or a blank inside makes it fail, and *value is written only on success.
int PostExprParseNumber(const char16_t* text, size_t len, bool signAllowed, double* value) {
  if (text == nullptr) return 0;
  size_t b = 0;
  size_t e = len;
  while (b < e && PostExprIsSpace(text[b])) ++b;
  while (e > b && PostExprIsSpace(text[e - 1])) --e;
  if (b == e || e - b > kMaxNumberChars) return 0;

  char buf[kMaxNumberChars + 1];
  size_t n = 0;
  bool negative = false;
  size_t i = b;
  // The sign is taken off here and applied at the end because std::from_chars does not accept a
  // leading "+".
  if (signAllowed && (text[i] == u'-' || text[i] == u'+')) {
    negative = text[i] == u'-';
    ++i;
  }
  int digits = 0;
  int points = 0;
  for (; i < e; ++i) {
    char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      ++digits;
    } else if (c == u'.') {
      ++points;
    } else {
      return 0;
    }
    buf[n++] = static_cast<char>(c);
  }
  // Refuses a lone sign or point as well as "1.2.3", which std::from_chars would read only as far
  // as "1.2".
  if (digits == 0 || points > 1) return 0;
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(buf, buf + n, v, std::chars_format::fixed);
  // A run of digits within the length limit can still exceed the range of a double; it is reported
  // as an error and so fails here.
  if (ec != std::errc() || ptr != buf + n || !std::isfinite(v)) return 0;
  if (value != nullptr) *value = negative ? -v : v;
  return 1;
}

void PostExprRemoveBlanks(char16_t* text) {
  if (text == nullptr) return;
  char16_t* w = text;
  // The write position never overtakes the read position, so the text can be compacted in place.
  for (const char16_t* r = text; *r != 0; ++r) {
    if (!PostExprIsSpace(*r)) *w++ = *r;
  }
  *w = 0;
}

std::u16string PostExprTrim(const std::u16string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && PostExprIsSpace(text[b])) ++b;
  while (e > b && PostExprIsSpace(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Empty pieces are dropped: "a,,b," split at "," gives "a" and "b". The count returned can
// therefore be smaller than the number of separators suggests.
size_t PostExprSplit(const std::u16string& text, char16_t separator,
                     std::vector<std::u16string>* pieces) {
  if (pieces == nullptr) return 0;
  pieces->clear();
  size_t start = 0;
  // When no separator is left, end becomes the text size and start moves one past it, which ends
  // the loop.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) pieces->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces->size();
}

// Shunting-yard conversion: numbers go straight to the output, operators wait on the stack until
// one of lower or equal precedence, a ")" or the end releases them. Each token is followed by a
// blank: "2+3*4" becomes "2 3 4 * + ". Blanks in the infix text are a syntax error, so the caller
// removes them first.
int PostExprToPostfix(PostExprState_t* state, const std::u16string& infix, std::u16string* postfix) {
  std::u16string out;
  std::u16string stack;  // operators and "(" waiting for output
  const size_t n = infix.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = infix[i];
    // A minus is a sign only at the start or right after "(". It is then written without a blank,
    // so "(-5+2)" yields the token "-5" and the postfix text "-5 2 + ".
    const bool unaryMinus = c == u'-' && (i == 0 || infix[i - 1] == u'(');
    if (PostExprIsNumberChar(c) || unaryMinus) {
      out.push_back(c);
      if (i + 1 < n) {
        const char16_t next = infix[i + 1];
        // The number goes on with the next character, so no blank yet. A stray letter also gets
        // here and is refused on the next turn.
        if (!PostExprIsOperator(next) && next != u'(' && next != u')') continue;
      }
      out.push_back(u' ');
    } else if (c == u'(') {
      stack.push_back(c);
    } else if (c == u')') {
      bool open = false;
      while (!stack.empty()) {
        char16_t top = stack.back();
        stack.pop_back();
        if (top == u'(') {
          open = true;
          break;
        }
        out.push_back(top);
        out.push_back(u' ');
      }
      if (!open) {
        if (state != nullptr) state->status = POST_EXPR_SYNTAX;
        return 0;
      }
    } else if (PostExprIsOperator(c)) {
      // Popping equal precedence makes "8-3-2" group from the left, "8 3 - 2 - ", which is 3. "^"
      // skips the popping, so "2^3^2" becomes "2 3 2 ^ ^ ", which is 512.
      if (!PostExprIsRightAssoc(c)) {
        while (!stack.empty() && PostExprPrecedence(stack.back()) >= PostExprPrecedence(c)) {
          out.push_back(stack.back());
          out.push_back(u' ');
          stack.pop_back();
        }
      }
      stack.push_back(c);
    } else {
      if (state != nullptr) state->status = POST_EXPR_SYNTAX;
      return 0;
    }
  }
  // An unclosed "(" is written out here as well; PostExprReadToken finds it unreadable and the
  // evaluation ends with POST_EXPR_SYNTAX.
  while (!stack.empty()) {
    out.push_back(stack.back());
    out.push_back(u' ');
    stack.pop_back();
  }
  if (postfix != nullptr) *postfix = std::move(out);
  return 1;
}

// Returns 1 with *number set, or 0 with *op set to the operator, to a blank for an empty token or
// to "?" for an unreadable one. *pos moves past the separator in every case, so the caller's loop
// advances.
int PostExprReadToken(PostExprState_t* state, const std::u16string& postfix, size_t* pos,
                      double* number, char16_t* op) {
  (void)state;
  size_t p = *pos;
  size_t end = postfix.find(u' ', p);
  size_t next = end == std::u16string::npos ? postfix.size() : end + 1;
  if (end == std::u16string::npos) end = postfix.size();
  *pos = next;
  size_t b = p;
  size_t e = end;
  while (b < e && PostExprIsSpace(postfix[b])) ++b;
  while (e > b && PostExprIsSpace(postfix[e - 1])) --e;
  if (b == e) {
    *op = u' ';
    return 0;
  }
  // Length tells the two uses of a minus apart: a lone "-" is the operator, "-5" is a signed
  // number.
  if (e - b == 1 && PostExprIsOperator(postfix[b])) {
    *op = postfix[b];
    return 0;
  }
  double v = 0.0;
  if (!PostExprParseNumber(postfix.data() + b, e - b, true, &v)) {
    *op = u'?';
    return 0;
  }
  *number = v;
  return 1;
}

// Runs the postfix text on a stack of numbers. The state must not be null here; its value is set
// only when exactly one number remains, so an empty text is a syntax error.
int PostExprEvalPostfix(PostExprState_t* state, const std::u16string& postfix, double* value) {
  std::vector<double> stack;
  size_t pos = 0;
  while (pos < postfix.size()) {
    double number = 0.0;
    char16_t op = 0;
    if (PostExprReadToken(state, postfix, &pos, &number, &op)) {
      stack.push_back(number);
      continue;
    }
    if (op == u' ') continue;  // an empty token carries nothing
    if (stack.size() < 2 || !PostExprIsOperator(op)) {
      state->status = POST_EXPR_SYNTAX;
      return 0;
    }
    // The right operand was pushed last and comes off first: for "8 3 - " b is 3 and a is 8.
    double b = stack.back();
    stack.pop_back();
    double a = stack.back();
    stack.pop_back();
    double r = 0.0;
    switch (op) {
      case u'+': r = a + b; break;
      case u'-': r = a - b; break;
      case u'*': r = a * b; break;
      case u'/':
        if (b == 0.0) {
          state->status = POST_EXPR_DIV_ZERO;
          return 0;
        }
        r = a / b;
        break;
      // Only "^" can arrive here, since the check above has refused everything that is no
      // operator.
      default: r = std::pow(a, b); break;
    }
    // Catches overflow as well as powers without a real result, such as a negative base with a
    // fractional exponent.
    if (!std::isfinite(r)) {
      state->status = POST_EXPR_RANGE;
      return 0;
    }
    stack.push_back(r);
  }
  if (stack.size() != 1) {
    state->status = POST_EXPR_SYNTAX;
    return 0;
  }
  state->value = stack.back();
  if (value != nullptr) *value = stack.back();
  return 1;
}

int PostExprParseAndEvaluate(PostExprState_t* state, const char16_t* text) {
  if (state == nullptr) return 0;
  state->status = POST_EXPR_OK;
  state->value = 0.0;
  if (text == nullptr) {
    state->status = POST_EXPR_SYNTAX;
    return 0;
  }
  std::u16string infix;
  for (const char16_t* p = text; *p != 0; ++p) {
    // Blanks must go before the conversion, whose sign test looks at the character directly in
    // front of the minus. Digits parted by blanks join up: "1 2+3" evaluates as 12+3.
    if (!PostExprIsSpace(*p)) infix.push_back(*p);
  }
  std::u16string postfix;
  if (!PostExprToPostfix(state, infix, &postfix)) {
    state->status = POST_EXPR_SYNTAX;
    return 0;
  }
  return PostExprEvalPostfix(state, postfix, nullptr);
}

// A text without operators is read directly as a number and leaves state->value as it was, so the
// caller takes the number from *result. On failure *result is not written.
int PostExprEvaluate(PostExprState_t* state, const char16_t* text, double* result) {
  if (state == nullptr || text == nullptr) return 0;
  if (!PostExprHasOperator(text)) {
    size_t len = 0;
    while (text[len] != 0) ++len;
    double v = 0.0;
    if (!PostExprParseNumber(text, len, false, &v)) {
      // Letters or stray characters are no number: writing 0 in their place
      // would put a wrong value into the program.
      state->status = POST_EXPR_SYNTAX;
      return 0;
    }
    if (result != nullptr) *result = v;
    return 1;
  }
  if (!PostExprParseAndEvaluate(state, text)) return 0;
  if (result != nullptr) *result = state->value;
  return 1;
}

std::u16string PostExprFormatFixed(double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (value == 0.0) value = 0.0;  // no "-0.000" for a negative zero
  char buf[400];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return u"0";
  // A value that rounds to zero is zero: "-0.000" loses its sign.
  const char* start = buf;
  // Example: -0.0004 with 3 decimals prints as "-0.000" and is returned as "0.000", while -0.0006
  // keeps its sign as "-0.001".
  if (buf[0] == '-') {
    bool zero = true;
    for (const char* p = buf + 1; p < ptr && zero; ++p) zero = *p == '0' || *p == '.';
    if (zero) start = buf + 1;
  }
  return Widen(start, static_cast<size_t>(ptr - start));
}

std::u16string PostExprFormatInt(int64_t value) {
  char buf[32];
  // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run out
  // of room.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return Widen(buf, static_cast<size_t>(ptr - buf));
}

std::u16string PostExprFormatUnsigned(uint64_t value) {
  char buf[32];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  return Widen(buf, static_cast<size_t>(ptr - buf));
}

// Cuts at the first start marker and the first end marker behind it: "a[b]c" gives "a", "b" and
// "c". A missing marker or nothing between the two returns 0 with the outputs untouched. No output
// may be the text itself, as the later pieces are still cut from it.
int PostExprSplitMarkers(const std::u16string& text, const char16_t* startMarker,
                         const char16_t* endMarker, std::u16string* before,
                         std::u16string* inside, std::u16string* after) {
  if (startMarker == nullptr || endMarker == nullptr) return 0;
  const std::u16string start(startMarker);
  const std::u16string end(endMarker);
  if (start.empty() || end.empty()) return 0;
  size_t s = text.find(start);
  if (s == std::u16string::npos) return 0;
  size_t innerBegin = s + start.size();
  // Searching behind the start marker lets both markers be the same text, as in "x%y%z".
  size_t e = text.find(end, innerBegin);
  if (e == std::u16string::npos || e == innerBegin) return 0;
  if (before != nullptr) *before = text.substr(0, s);
  if (inside != nullptr) *inside = text.substr(innerBegin, e - innerBegin);
  if (after != nullptr) *after = text.substr(e + end.size());
  return 1;
}
