// Arithmetic evaluator for the expressions that output blocks may carry.
//
// An expression is an infix text of decimal numbers, + - * / ^ and
// parentheses. It is converted to a postfix text (tokens each followed by one
// blank) and evaluated with a value stack. Arithmetic is done in double
// precision: a post-processor writes coordinates with four or more decimals,
// and single precision would already change the fourth decimal of a
// four-digit value. The caller owns the state and reuses it for every
// expression of a block; the value and status of the last call stay in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Status of the last evaluation.
enum PostExprStatus : int32_t {
  POST_EXPR_OK = 0,
  POST_EXPR_SYNTAX = 1,    // character outside the alphabet, unbalanced or misplaced operator
  POST_EXPR_DIV_ZERO = 2,  // division by zero
  POST_EXPR_RANGE = 3,     // the result is not a finite number (overflow, root of a negative value)
};

struct PostExprState_t {
  double value;    // last result
  int32_t status;  // PostExprStatus of the last evaluation
};

void PostExprInit(PostExprState_t* state);
int32_t PostExprGetStatus(const PostExprState_t* state);

// Evaluates one expression text. 1 and *result on success, 0 otherwise (the
// status says why). A text without any operator character is read as a plain
// number without touching the status; a text that is not a number then fails
// with POST_EXPR_SYNTAX.
int PostExprEvaluate(PostExprState_t* state, const char16_t* text, double* result);

// Resets value and status, removes white space, converts and evaluates.
int PostExprParseAndEvaluate(PostExprState_t* state, const char16_t* text);

int PostExprToPostfix(PostExprState_t* state, const std::u16string& infix, std::u16string* postfix);
int PostExprEvalPostfix(PostExprState_t* state, const std::u16string& postfix, double* value);

// Reads the token at *pos (up to and including the next blank) and moves *pos
// past it. 1 with *number for a number token, 0 with *op for an operator (the
// blank " " for an empty token). A token that is neither a one-character
// operator nor a well-formed number is returned as the operator '?', which the
// evaluator rejects as a syntax failure.
int PostExprReadToken(PostExprState_t* state, const std::u16string& postfix, size_t* pos,
                      double* number, char16_t* op);

// Character classes of the infix alphabet.
bool PostExprIsNumberChar(char16_t c);
bool PostExprIsOperator(char16_t c);
bool PostExprIsRightAssoc(char16_t c);
int PostExprPrecedence(char16_t c);
bool PostExprHasOperator(const char16_t* text);
bool PostExprIsSpace(char16_t c);

// Reads a whole text as a decimal number of the infix alphabet (digits with at
// most one "."; a leading "-" or "+" when signAllowed). White space around it
// is ignored. 1 and *value when the whole text is such a number, else 0.
int PostExprParseNumber(const char16_t* text, size_t len, bool signAllowed, double* value);

// Text helpers of the evaluator.
void PostExprRemoveBlanks(char16_t* text);
std::u16string PostExprTrim(const std::u16string& text);
size_t PostExprSplit(const std::u16string& text, char16_t separator,
                     std::vector<std::u16string>* pieces);

// Splits text at the first start marker and the first end marker after it.
// 1 when there is an expression (the end marker follows, and not directly);
// before, inside and after then hold the three parts. 0 otherwise.
int PostExprSplitMarkers(const std::u16string& text, const char16_t* startMarker,
                         const char16_t* endMarker, std::u16string* before,
                         std::u16string* inside, std::u16string* after);

// Locale-independent number texts. PostExprFormatFixed prints like "%.*f";
// decimals below 0 mean six decimals ("%f").
std::u16string PostExprFormatFixed(double value, int decimals);
std::u16string PostExprFormatInt(int64_t value);
std::u16string PostExprFormatUnsigned(uint64_t value);
